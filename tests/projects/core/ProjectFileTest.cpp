// The project document, its file and the reader.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

#include "ProjectTestSupport.h"
#include "access/bson/DocumentConversions.h"
#include "platform/crypto/TCodec.h"
#include "projects/core/ProjectFile.h"
#include "shell/core/JSONText.h"
#include "shell/core/PrivateFile.h"
#include "support/TestPaths.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using project_test::addRow;
using project_test::crlf;

// Read in binary, since the tests check the carriage return and line feed at the end of a project
// file.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: it would be found at every position and the loop would
// not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The document expected for the nested project, before crlf() changes its line ends and @SRC@
// becomes the path of the source file. Rows that the test does not set, such as the fetch limit of
// 100, show the values of a new model. A top mapping row without a type is written as "String", a
// nested one as null.
const char* const kSaved = R"({
  "vgGeneralProjectName":"Orders",
  "vgGeneralProjectComment":"",
  "vgGeneralSourceFetchLimit":100,
  "vgGeneralBulkInsert":100,
  "vgGeneralTargetDegree":1,
  "vgGeneralLoadNum":0,
  "vgGeneralIgnoreNulls":true,
  "vgGeneralNestedPLSQL":false,
  "vgGeneralSkipCount":false,
  "vgGeneralDiscNum":0,
  "vgGeneralSkipNum":0,
  "vgGeneralLogFile":"/logs/log.txt",
  "vgGeneralDiscFile":"/logs/discard.txt",
  "vgGeneralCategorySourceDB":{
    "vgGeneralSourceDBType":"JSON File",
    "vgGeneralSourceConn":"@SRC@"
  },
  "vgGeneralCategoryTargetDB":{
    "vgGeneralTargetDBType":"Couchbase",
    "vgGeneralTargetConn":{
      "dbtype":"Couchbase",
      "host":"127.0.0.1",
      "port":8091,
      "user":"admin"
    }
  },
  "datasourcelist":[
    {
      "name":"orders",
      "datasource":"@SRC@",
      "count":1234
    }
  ],
  "datatargetlist":[
    {
      "name":"people",
      "datatarget":"bucket1",
      "saslpwd":" pwd "
    }
  ],
  "datamaplist":[
    {
      "target":"people",
      "source":"orders",
      "children":[
        {
          "target":"name",
          "source":"name",
          "targettype":"String"
        },
        {
          "target":"address",
          "source":null,
          "children":[
            {
              "target":"city",
              "source":"city",
              "targettype":null
            }
          ],
          "targettype":"JSON Object"
        }
      ],
      "targettype":"String"
    }
  ]
})";

// Gives each test a folder of its own and one codec, so a file sealed by one step can be opened by
// the next.
class ProjectFile : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return (tmp.path() / name).string(); }

  // Writes a document text as a project file of `codec`.
  std::string projectOf(const std::string& documentText, const std::string& name = "p.kvx") {
    // Bypasses writeProjectFile, so a test can seal texts that the program would not build itself,
    // such as an array or something that is no JSON, and still get past decryption.
    const std::string p = path(name);
    std::ofstream(p, std::ios::binary) << codec.EncryptString(documentText) << "\r\n";
    return p;
  }

  rudo::test::TempDir tmp;
  TCodec codec{"project test password"};
};

// Goes from model to document to file and back. The first half compares the decrypted file with
// the expected text character by character; the second fills a new model and checks that trimming,
// omitted rows and the order of children hold there too.
TEST_F(ProjectFile, NestedProjectSavesToTheExactLayoutAndReadsBackLeavesFirst) {
  const std::string source = path("orders.jsn");
  // The content does not matter, but its length does: these 1234 bytes are the "count" of the data
  // source in the expected text.
  std::ofstream(source, std::ios::binary) << std::string(1234, 'x');

  ProjectModel p;
  p.setValue("vgGeneralProjectName", "  Orders ");
  p.setValue("vgGeneralSourceDBType", "JSON File");
  p.setValue("vgGeneralSourceConn", " " + source + " ");
  p.setValue("vgGeneralTargetDBType", "Couchbase");
  // The text is stored in the file as a JSON object, so the leading blank disappears and the port
  // stays a number. The members keep their order, which lets the text be compared exactly after
  // reading.
  p.setValue("vgGeneralTargetConn", R"( {"dbtype":"Couchbase","host":"127.0.0.1","port":8091,"user":"admin"})");
  p.setValue("vgGeneralLogFile", "/logs/log.txt");
  p.setValue("vgGeneralDiscFile", "/logs/discard.txt");
  addRow(p.ds(), {"orders", source.c_str()});
  addRow(p.ds(), {"pending", " {} "});      // not configured yet: left out
  addRow(p.ds(), {"  ", "x"});              // blank name: left out
  addRow(p.dt(), {"people", "bucket1", " pwd "});
  addRow(p.dt(), {"blank", "  ", nullptr});  // blank target: left out
  GridRow* people = addRow(p.map(), {"people", "orders", nullptr});
  // The branch is added before the leaf "name" but is saved after it: among the children of a row,
  // leaves come first.
  GridRow* address = addRow(p.map(), {"address", nullptr, "JSON Object"}, people);
  addRow(p.map(), {"city", "city", nullptr}, address);
  addRow(p.map(), {"name", "name", "String"}, people);
  GridRow* unnamed = addRow(p.map(), {" ", "x", nullptr});  // left out with its subtree
  addRow(p.map(), {"child", "y", nullptr}, unnamed);

  const std::string file = path("orders.kvx");
  writeProjectFile(file, buildProjectDocument(p), codec);

  const std::string content = fileText(file);
  ASSERT_GE(content.size(), 2u);
  EXPECT_EQ(content.substr(content.size() - 2), "\r\n");
  // The first line break found is the one at the end, so the encrypted text has no break inside.
  EXPECT_EQ(content.find_first_of("\r\n"), content.size() - 2);  // one line
  EXPECT_EQ(codec.DecryptString(content), crlf(replaceAll(kSaved, "@SRC@", source)));
  // After a successful save nothing is left under the temporary name.
  EXPECT_FALSE(fs::exists(privateFileTemporary(file)));

  const auto document = readProjectFile(file, codec);
  ASSERT_TRUE(document);
  ProjectModel back;
  fillProjectModel(back, *document);
  EXPECT_EQ(back.text("vgGeneralProjectName"), "Orders");
  EXPECT_EQ(back.text("vgGeneralSourceConn"), source);
  EXPECT_EQ(back.text("vgGeneralTargetConn"), R"({"dbtype":"Couchbase","host":"127.0.0.1","port":8091,"user":"admin"})");
  // The column is hidden in a new model; filling the model has to show it, because the target kind
  // read from the file is Couchbase.
  EXPECT_TRUE(back.dt().column(tlDTSaslPWD).visible);
  ASSERT_EQ(back.ds().topRowCount(), 1);
  EXPECT_EQ(back.ds().topRow(0)->value(tlDSJSON).asString(), source);
  ASSERT_EQ(back.dt().topRowCount(), 1);
  EXPECT_EQ(back.dt().topRow(0)->value(tlDTSaslPWD).asString(), " pwd ");  // a bucket password as typed
  ASSERT_EQ(back.map().topRowCount(), 1);
  const GridRow* top = back.map().topRow(0);
  ASSERT_EQ(top->childCount(), 2);
  // The order of the file is also the order of the rows after opening, so the model differs here
  // from the one that was saved, while the documents of both are equal.
  EXPECT_EQ(top->child(0)->value(tlMapTarget).asString(), "name");  // the leaf above the branch
  EXPECT_EQ(top->child(1)->value(tlMapTarget).asString(), "address");
  EXPECT_TRUE(top->child(1)->value(tlMapSource).isNull());
  ASSERT_EQ(top->child(1)->childCount(), 1);
  EXPECT_TRUE(top->child(1)->child(0)->value(tlMapType).isNull());
  // Saved again, the read-back project gives the same document.
  EXPECT_EQ(buildProjectDocument(back), *document);
}

// Texts of every kind in every cell: saved, opened and saved again, the
// project is the same, cell by cell, and so is the file's text.
TEST_F(ProjectFile, TextsOfEveryKindSurviveSaveOpenAndSaveAgain) {
  // Several of these are valid JSON by themselves. A reader that parsed them would turn "null"
  // into no value, "1.50" into a number and "[1,2]" into an array, where the cell must hold the
  // same text again. The last one is 70000 bytes long and ends in a character of several bytes, so
  // length and encoding are tried together.
  const std::vector<std::string> texts = {
      R"(a "quoted" 'name')",
      R"(back\slash \\ \" \u0041 /)",
      "ü€☃ 𝄞 多字节",
      "line 1\r\nline 2\nline 3\rend",
      "tab\there\x01\x1f nbsp\u00a0 ls\u2028 end",
      "{\"looks\":\"like JSON\"}",
      "[1,2]",
      "12",
      "\"quoted whole\"",
      "null",
      "1.50",
      "  blanks at both ends ",
      std::string(70000, 'L') + "€",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 60));
    // The two kinds store the source differently: a JSON file side holds a path, which is a plain
    // text, and a Couchbase side holds an object.
    for (const char* sourceKind : {"JSON File", "Couchbase"}) {
      SCOPED_TRACE(sourceKind);
      ProjectModel p;
      p.setValue("vgGeneralProjectName", text);
      p.setValue("vgGeneralProjectComment", text);
      p.setValue("vgGeneralLogFile", text);
      p.setValue("vgGeneralDiscFile", text);
      p.setValue("vgGeneralSourceDBType", sourceKind);
      // dump() escapes the text, so it is a valid member value whatever it contains.
      const std::string description = json{{"bucket", text}, {"query", text}, {"parameters", text}}.dump();
      p.setValue("vgGeneralSourceConn", std::string(sourceKind) == "JSON File" ? text : description);
      p.setValue("vgGeneralTargetDBType", "Couchbase");
      p.setValue("vgGeneralTargetConn",
                 json{{"dbtype", "Couchbase"}, {"host", text}, {"user", text}, {"password", text}}.dump());
      addRow(p.ds(),
             {text.c_str(), std::string(sourceKind) == "JSON File" ? text.c_str() : description.c_str()});
      addRow(p.dt(), {text.c_str(), text.c_str(), text.c_str()});
      GridRow* top = addRow(p.map(), {text.c_str(), text.c_str(), text.c_str()});
      GridRow* branch = addRow(p.map(), {text.c_str(), nullptr, "JSON Object"}, top);
      addRow(p.map(), {text.c_str(), text.c_str(), nullptr}, branch);
      // Empty cells, as opposed to the null ones above. This leaf stands after the branch here but
      // before it in the saved document, so the children are compared through the documents and
      // not row by row.
      addRow(p.map(), {text.c_str(), "", ""}, top);

      const json saved = buildProjectDocument(p);
      const std::string first = path("first.kvx");
      writeProjectFile(first, saved, codec);
      const auto opened = readProjectFile(first, codec);
      ASSERT_TRUE(opened);
      EXPECT_EQ(*opened, saved);
      ProjectModel back;
      fillProjectModel(back, *opened);
      // Outer blanks are dropped when a cell is saved. Of the texts above this changes just "
      // blanks at both ends ", which comes back as "blanks at both ends".
      const std::string trimmed = detail::trimText(text);
      for (const char* row :
           {"vgGeneralProjectName", "vgGeneralProjectComment", "vgGeneralLogFile", "vgGeneralDiscFile"})
        EXPECT_EQ(back.text(row), trimmed) << row;
      ASSERT_EQ(back.dt().topRowCount(), 1);
      for (int column : {tlDTName, tlDTTarget})
        EXPECT_EQ(back.dt().topRow(0)->value(column).asString(), trimmed) << column;
      // A bucket password is kept exactly as typed.
      EXPECT_EQ(back.dt().topRow(0)->value(tlDTSaslPWD).asString(), text);
      ASSERT_EQ(back.map().topRowCount(), 1);
      for (int column : {tlMapTarget, tlMapSource, tlMapType})
        EXPECT_EQ(back.map().topRow(0)->value(column).asString(), trimmed) << column;
      // A text inside a description is not a cell of its own, so it keeps its outer blanks.
      EXPECT_EQ(json::parse(back.text("vgGeneralTargetConn"))["password"], text);
      // A JSON file's path is a text, whatever it looks like.
      const std::string sourceText = std::string(sourceKind) == "JSON File" ? trimmed : description;
      EXPECT_EQ(back.text("vgGeneralSourceConn"), sourceText);
      ASSERT_EQ(back.ds().topRowCount(), 1);
      EXPECT_EQ(back.ds().topRow(0)->value(tlDSJSON).asString(), sourceText);

      // Trimming has happened in the first save, so a second one has nothing left to change and
      // must give an equal document.
      const json again = buildProjectDocument(back);
      EXPECT_EQ(again, saved);
      const std::string second = path("second.kvx");
      writeProjectFile(second, again, codec);
      const auto reopened = readProjectFile(second, codec);
      ASSERT_TRUE(reopened);
      // Compares the layout as text as well, since that is the form in which a project is stored.
      EXPECT_EQ(readableJsonLayout(*reopened), readableJsonLayout(saved));
    }
  }
}

// The source connection is "{}" and the target connection was not set; both are saved as an empty
// object. The lists are written as empty arrays and not left out, and the layout puts no line
// break between their brackets.
TEST_F(ProjectFile, AnEmptyProjectHasEmptyListsAndEmptyConnections) {
  ProjectModel p;
  p.setValue("vgGeneralSourceConn", "{}");
  const json doc = buildProjectDocument(p);
  EXPECT_EQ(doc["vgGeneralCategorySourceDB"]["vgGeneralSourceConn"], json::object());
  EXPECT_EQ(doc["vgGeneralCategoryTargetDB"]["vgGeneralTargetConn"], json::object());
  const std::string text = readableJsonLayout(doc);
  for (const char* member : {R"("datasourcelist":[])", R"("datatargetlist":[])", R"("datamaplist":[])",
                             R"("vgGeneralSourceConn":{})"})
    EXPECT_NE(text.find(member), std::string::npos) << member;
}

// Every document is opened into a model that already holds values, so a row that was kept can be
// told from one that was reset.
TEST_F(ProjectFile, OpeningTakesDbtypeKeysAndKeepsRowsForAbsentOrMistypedMembers) {
  struct Case {
    const char* document;
    std::vector<std::pair<const char*, const char*>> rows;  // expected texts; nullptr: no value
  };
  // Absent and mistyped numbers are treated differently: an absent "vgGeneralBulkInsert" becomes
  // 0, while "abc" for the fetch limit leaves the 100 of a new model. Booleans are kept in both
  // cases. A fraction is cut, so 7.9 gives 7, and 123456789012345 has to pass although it does not
  // fit in 32 bits.
  const std::vector<Case> cases = {
      {R"({"vgGeneralProjectName":"P","vgGeneralProjectComment":"c","vgGeneralSourceFetchLimit":50,
           "vgGeneralTargetDegree":2,"vgGeneralLoadNum":123456789012345,"vgGeneralIgnoreNulls":false,
           "vgGeneralDiscNum":3,"vgGeneralLogFile":"l","vgGeneralDiscFile":"d",
           "vgGeneralCategorySourceDB":{"dbtype":"Oracle","vgGeneralSourceConn":{"dbtype":"Oracle","user":"scott"}},
           "vgGeneralCategoryTargetDB":{"dbtype":"JSON File","vgGeneralTargetConn":{}}})",
       {{"vgGeneralProjectName", "P"},
        {"vgGeneralSourceFetchLimit", "50"},
        {"vgGeneralTargetDegree", "2"},
        {"vgGeneralLoadNum", "123456789012345"},
        {"vgGeneralIgnoreNulls", "False"},
        {"vgGeneralBulkInsert", "0"},    // absent: 0
        {"vgGeneralSkipNum", "0"},       // absent: 0
        {"vgGeneralSkipCount", "True"},  // absent: kept
        {"vgGeneralNestedPLSQL", "True"},
        {"vgGeneralSourceDBType", "Oracle"},
        {"vgGeneralSourceConn", R"({"dbtype":"Oracle","user":"scott"})"},
        {"vgGeneralTargetDBType", "JSON File"},
        {"vgGeneralTargetConn", ""}}},
      // The named keys win over "dbtype"; a database side's text connection reads back quoted.
      {R"({"vgGeneralCategorySourceDB":{"vgGeneralSourceDBType":"Couchbase","dbtype":"Oracle",
           "vgGeneralSourceConn":"text"},"vgGeneralSkipCount":false,"vgGeneralNestedPLSQL":false,
           "vgGeneralBulkInsert":7.9})",
       {{"vgGeneralSourceDBType", "Couchbase"},
        {"vgGeneralSourceConn", R"("text")"},
        {"vgGeneralSkipCount", "False"},
        {"vgGeneralNestedPLSQL", "False"},
        {"vgGeneralBulkInsert", "7"}}},
      // Members of other types leave the rows as the new window holds them.
      {R"({"vgGeneralProjectName":null,"vgGeneralSourceFetchLimit":"abc","vgGeneralIgnoreNulls":"yes",
           "vgGeneralLogFile":5,"vgGeneralCategorySourceDB":[1],"vgGeneralCategoryTargetDB":{"dbtype":7},
           "datasourcelist":{"name":"x"},"datatargetlist":[1,"a"],"datamaplist":[null,{"target":5}]})",
       {{"vgGeneralProjectName", "before"},
        {"vgGeneralSourceFetchLimit", "100"},
        {"vgGeneralIgnoreNulls", "True"},
        {"vgGeneralLogFile", "before.log"},
        {"vgGeneralSourceDBType", "MongoDB"},
        {"vgGeneralTargetDBType", nullptr}}},
  };
  for (const Case& c : cases) {
    const auto document = readProjectFile(projectOf(c.document), codec);
    ASSERT_TRUE(document) << c.document;
    ProjectModel p;
    // These values stand for what the window held before opening. The two flags are set to True
    // because a new model has them False, and keeping them would otherwise not show.
    p.setValue("vgGeneralProjectName", "before");
    p.setValue("vgGeneralLogFile", "before.log");
    p.setValue("vgGeneralSkipCount", "True");
    p.setValue("vgGeneralNestedPLSQL", "True");
    p.setValue("vgGeneralSourceDBType", "MongoDB");
    // The target kind is not set above, so a mistyped "dbtype" leaves it without a value.
    fillProjectModel(p, *document);
    for (const auto& [row, expected] : c.rows) {
      if (expected) {
        EXPECT_EQ(p.value(row), std::optional<std::string>(expected)) << row << " in " << c.document;
      } else {
        // No value is not the same as an empty text, which the first case expects for its target
        // connection.
        EXPECT_FALSE(p.value(row)) << row << " in " << c.document;
      }
    }
  }
}

// Cells that held an object come back as compact JSON text, and cells that held a text come back
// as that text. A password of null becomes an empty text, while a missing one leaves the cell
// null, and the checks below tell the two apart.
TEST_F(ProjectFile, ListsReadBackWithTheirCells) {
  const auto document = readProjectFile(
      projectOf(R"({"datasourcelist":[{"name":"a","datasource":{"query":"select 1"},"count":5},{"name":"b","datasource":"/f.jsn"}],
                   "datatargetlist":[{"name":"t","datatarget":{"bucket":"b"},"saslpwd":null},{"name":"u","datatarget":"x"}],
                   "datamaplist":[{"target":"t","source":null,"targettype":null,"children":[]}]})"),
      codec);
  ASSERT_TRUE(document);
  ProjectModel p;
  fillProjectModel(p, *document);
  ASSERT_EQ(p.ds().topRowCount(), 2);
  EXPECT_EQ(p.ds().topRow(0)->value(tlDSJSON).asString(), R"({"query":"select 1"})");
  EXPECT_EQ(p.ds().topRow(1)->value(tlDSJSON).asString(), "/f.jsn");
  ASSERT_EQ(p.dt().topRowCount(), 2);
  EXPECT_EQ(p.dt().topRow(0)->value(tlDTTarget).asString(), R"({"bucket":"b"})");
  EXPECT_EQ(p.dt().topRow(0)->value(tlDTSaslPWD).asString(), "");
  EXPECT_FALSE(p.dt().topRow(0)->value(tlDTSaslPWD).isNull());
  EXPECT_TRUE(p.dt().topRow(1)->value(tlDTSaslPWD).isNull());  // absent: stays empty
  // The document names no target kind, so the password column stays hidden.
  EXPECT_FALSE(p.dt().column(tlDTSaslPWD).visible);
  ASSERT_EQ(p.map().topRowCount(), 1);
  // A null source stays null, and an empty list of children gives a row without children.
  EXPECT_TRUE(p.map().topRow(0)->value(tlMapSource).isNull());
  EXPECT_EQ(p.map().topRow(0)->childCount(), 0);
}

// Each file fails at a different stage: size, permitted bytes, decryption, or the shape of the
// decrypted text. The last two share one message, since a wrong password and a foreign file cannot
// be told apart from the result.
TEST_F(ProjectFile, BadInputsAreRefused) {
  const std::string plain = path("plain.kvx");
  // The braces and quotes of plain JSON do not occur in Base64, so this file is refused by its
  // bytes. The next one consists of letters, blanks and line breaks, passes that check and fails
  // at decryption.
  std::ofstream(plain) << R"({"vgGeneralProjectName":"P"})";
  const std::string text = path("text.kvx");
  std::ofstream(text) << "just some text\r\nover two lines\r\n";
  const std::string empty = path("empty.kvx");
  // The braces matter: with parentheses the statement would declare a variable named `empty`
  // instead of creating the file.
  std::ofstream{empty};
  const std::string other = path("other.kvx");
  std::ofstream(other) << TCodec("another password").EncryptString(R"({"vgGeneralProjectName":"P"})") << "\r\n";
  // Sealed with the right password and valid as JSON, but a project has to be an object.
  const std::string list = projectOf("[1,2]", "list.kvx");
  const std::string garbage = projectOf("not json", "garbage.kvx");
  // A binary file, and one beyond the largest project file (sparse: it
  // takes no room): refused by their form and size.
  const std::string binary = path("binary.kvx");
  // The length is given because the text contains zero bytes, at which a plain literal would end:
  // 4 bytes, 2 zeros and 6 letters make 12.
  std::ofstream(binary, std::ios::binary) << std::string("PK\x03\x04\0\0binary", 12);
  const std::string huge = path("huge.kvx");
  { std::ofstream(huge) << "AAAA"; }
  // 300 * 1024 * 1024 is 314572800 bytes, above the limit of 67108864. The added space reads as
  // zero bytes, which are not permitted either, so the expected message also shows that the size
  // is checked first.
  std::filesystem::resize_file(huge, 300u * 1024 * 1024);
  const std::string notAProject =
      "the file does not decrypt to a project (not a project file, or one saved with another codec password).";
  const std::pair<std::string, std::string> cases[] = {
      {plain, "the file is not a project file: it holds bytes that a project file never holds."},
      {text, notAProject},
      {empty, "the file is empty."},
      {other, notAProject},
      {list, notAProject},
      {garbage, notAProject},
      {binary, "the file is not a project file: it holds bytes that a project file never holds."},
      {huge, "the file is too large for a project file (314572800 bytes; a project file holds at most 67108864 "
             "bytes)."}};
  // The two outputs divide the failures: `readError` is for a file that cannot be read, `invalid`
  // for one that was read and refused. Here the first must stay empty.
  for (const auto& [f, reason] : cases) {
    std::string readError, invalid;
    EXPECT_FALSE(readProjectFile(f, codec, &readError, &invalid)) << f;
    EXPECT_EQ(readError, "") << f;
    EXPECT_EQ(invalid, reason) << f;
    EXPECT_EQ(invalidProjectFileMessage(f, invalid), "Invalid project file. " + f + ": " + reason);
  }
  // The opposite case: the system's error text is given, and nothing is said about the content.
  std::string readError, invalid;
  EXPECT_FALSE(readProjectFile(path("missing.kvx"), codec, &readError, &invalid));
  EXPECT_EQ(readError, "No such file or directory");
  EXPECT_EQ(invalid, "");
  // Line breaks inside the Base64 text are joined.
  std::string sealed = codec.EncryptString(R"({"a":1})");
  // Position 10 lies inside a group of four Base64 characters, so the text has to be joined before
  // it is decoded. The blanks in front and the empty line at the end must not matter either.
  sealed.insert(10, "\r\n");
  const std::string split = path("split.kvx");
  std::ofstream(split, std::ios::binary) << "  " << sealed << "\r\n\r\n";
  EXPECT_TRUE(readProjectFile(split, codec));
}

// A project file that another program replaces by a named pipe while it is
// being opened: what the name holds when it is opened is what is read. The
// name holds the project and a named pipe in turn, as fast as they can be
// put there; every reading ends at once, with the project or with the
// refusal of the pipe, and none waits for a writer of the pipe.
TEST_F(ProjectFile, AFileReplacedByANamedPipeWhileItIsOpenedIsRefusedWithoutWaiting) {
  // Project and pipe keep names of their own throughout; the name that is opened gets further hard
  // links to them.
  const std::string project = projectOf(R"({"vgGeneralProjectName":"P"})", "project.kvx");
  const std::string pipe = path("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // `put` is where the next link is prepared. It is then renamed over `file`, which replaces the
  // name in one step, so a reading finds the project or the pipe but not a missing file.
  const std::string file = path("opened.kvx"), put = path("put.kvx");
  ASSERT_EQ(::link(project.c_str(), file.c_str()), 0);
  std::atomic<bool> swapping{true};
  std::thread swapper([&] {
    // Starts with the pipe, because the name already holds the project. Renaming one link of a
    // file onto another link of the same file does nothing, so the two have to alternate.
    for (bool asPipe = true; swapping; asPipe = !asPipe) {
      ::unlink(put.c_str());
      if (::link(asPipe ? pipe.c_str() : project.c_str(), put.c_str()) == 0)
        ::rename(put.c_str(), file.c_str());
    }
  });
  // Successful and refused readings are counted separately, because the test shows something only
  // if both have occurred.
  int read = 0, refused = 0;
  bool waited = false;
  // Two seconds of readings, and on until both outcomes were seen.
  const auto start = std::chrono::steady_clock::now();
  // Runs for at least two seconds. If one of the outcomes is still missing it goes on, but for no
  // more than thirty seconds, so a machine with unlucky timing gets more tries and the test still
  // ends.
  for (const auto since = [&start] { return std::chrono::steady_clock::now() - start; };
       since() < std::chrono::seconds(2) ||
       ((read == 0 || refused == 0) && since() < std::chrono::seconds(30));) {
    // The promise is shared with the thread, because the thread is detached and may still be
    // inside set_value when this round is over.
    auto reading = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    std::future<std::pair<bool, std::string>> outcome = reading->get_future();
    // A reading that hangs on the pipe could not be joined in bounded time, so it runs detached
    // and its result is awaited with a limit.
    std::thread([reading, file, this] {
      std::string why;
      const bool opened = readProjectFile(file, codec, &why).has_value();
      reading->set_value({opened, why});
    }).detach();
    if (outcome.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      waited = true;
      // The pipe stays under its own name: a writer that comes and goes
      // lets the waiting reading end.
      const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      // With O_NONBLOCK the open fails at once if nobody has the pipe open for reading, so there
      // may be nothing to close.
      if (writer >= 0) ::close(writer);
      // The thread uses the codec of the fixture, so it must have finished before the test is
      // left.
      outcome.wait();
      break;
    }
    // get() empties the future, so both values are taken out in one call.
    const auto [opened, why] = outcome.get();
    if (opened) {
      ++read;
    } else {
      // Any other failure, such as a name that was missing for a moment, would show here by its
      // different text.
      EXPECT_EQ(why, "it is not a regular file (a named pipe, a device or a socket)");
      ++refused;
    }
  }
  // The swapping thread uses local variables by reference and has to be joined before they go out
  // of scope.
  swapping = false;
  swapper.join();
  EXPECT_FALSE(waited) << "a reading waited for a writer of the named pipe after " << read + refused
                       << " readings";
  EXPECT_GT(read, 0);
  EXPECT_GT(refused, 0);
}

// Five GiB do not fit in 32 bits: a count cut to that width would be 1073741824 and not
// 5368709120.
TEST_F(ProjectFile, JsonFileCountIsTheSizeAlsoBeyondFourGiB) {
  const std::string big = path("big.jsn");
  { std::ofstream{big}; }
  // The ull suffix makes the multiplication run in 64 bits; in int the product would overflow.
  fs::resize_file(big, 5ull * 1024 * 1024 * 1024);  // sparse
  ProjectModel p;
  p.setValue("vgGeneralSourceDBType", "JSON File");
  addRow(p.ds(), {"big", big.c_str()});
  // A source whose file is missing stays in the list with a count of 0 and raises no error.
  addRow(p.ds(), {"missing", path("none.jsn").c_str()});
  // The sizes of files are filled in even though counting is switched off by the second argument.
  const json list = buildDataSourceList(p, false);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["count"].get<std::int64_t>(), 5ll * 1024 * 1024 * 1024);
  EXPECT_EQ(list[1]["count"], 0);
}

// The counter gets the trimmed kind and the parsed description, and returns a count with an error
// text that is empty on success.
TEST_F(ProjectFile, CountingAsksTheCounterAndStopsAtItsError) {
  ProjectModel p;
  p.setValue("vgGeneralSourceDBType", " Oracle ");
  addRow(p.ds(), {" emp ", R"({"query":"select * from emp"})"});
  addRow(p.ds(), {"dept", "not json"});
  std::vector<std::string> asked;
  const json counted = buildDataSourceList(p, true, [&](const std::string& kind, const json& ds) {
    asked.push_back(kind + " " + ds.dump());
    return std::pair<std::int64_t, std::string>{42, ""};
  });
  // "dept" has no JSON object to pass on, so the counter is asked once and that row gets 0.
  EXPECT_EQ(asked, (std::vector<std::string>{R"(Oracle {"query":"select * from emp"})"}));
  EXPECT_EQ(counted[0]["count"], 42);
  EXPECT_EQ(counted[1]["count"], 0);
  // With counting switched off the result is 0, although this counter would answer 1 together with
  // an error.
  EXPECT_EQ(buildDataSourceList(p, false, [](auto&&...) { return std::pair<std::int64_t, std::string>{1, "x"}; })[0]["count"], 0);
  try {
    // The first error ends the building of the list with an exception, whose message holds the
    // trimmed name of the source.
    buildDataSourceList(p, true, [](auto&&...) { return std::pair<std::int64_t, std::string>{0, "ORA-00942"}; });
    FAIL() << "no error";
  } catch (const EProjectError& e) {
    EXPECT_STREQ(e.what(), "Data source emp caused the following error: ORA-00942");
  }
}

// The new content goes to a temporary file first, so a failure at that step must not touch the
// file that is already there.
TEST_F(ProjectFile, AFailedWriteLeavesTheOldFileWhole) {
  ProjectModel p;
  const std::string file = path("kept.kvx");
  writeProjectFile(file, buildProjectDocument(p), codec);
  const std::string before = fileText(file);
  // A folder with something in it cannot be opened as a file or taken away by a simple remove, so
  // the save has to fail at its first step.
  fs::create_directories(privateFileTemporary(file) + "/blocker");  // the new file cannot be created
  // Without a change to the project, a file that was overwritten after all could hold the same
  // content and go unnoticed.
  p.setValue("vgGeneralProjectName", "Changed");
  EXPECT_THROW(writeProjectFile(file, buildProjectDocument(p), codec), EProjectError);
  EXPECT_EQ(fileText(file), before);
  // A save does not create missing folders; it reports them by the same exception.
  EXPECT_THROW(writeProjectFile(path("no/such/folder/x.kvx"), buildProjectDocument(p), codec), EProjectError);
}

}  // namespace
