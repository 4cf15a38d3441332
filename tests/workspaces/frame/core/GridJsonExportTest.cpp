/*
 * Drives the JSON export of a grid and the store of query templates, and compares what they return
 * with the bytes they leave on disk. Grid builds the input in a fixed order: captions, rows with a
 * hidden copy, then the status column through finish(), so a value's position is its column index.
 * Recorder listens to an export and can stop it, and FileSizeLimit makes a write break off part
 * way. An export or save that does not finish has to leave the earlier file as it was. The limit
 * holds for the whole process, so its block ends before the files are compared.
 */
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "access/bson/RegionalFormat.h"
#include "shell/core/CellTyping.h"
#include "shell/core/QueryTemplates.h"
#include "support/FullDevice.h"
#include "support/TestPaths.h"
#include "workspaces/frame/core/GridJsonExport.h"

namespace {

using json = nlohmann::ordered_json;

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Lowers the process's file size limit for one scope (a write past it fails
// as on a full disk).
struct FileSizeLimit {
  rlimit old{};
  explicit FileSizeLimit(rlim_t bytes) {
    // The default action of SIGXFSZ ends the process. With the signal ignored, a write past the
    // limit returns the error EFBIG instead, which the code under test can report.
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit lim = old;
    // Lowers the soft limit alone: an unprivileged process may raise that again up to the hard
    // limit, so the destructor can put the old value back.
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
};

// A grid as the workspace windows hold it: rows with hidden copies, a
// hidden status column.
struct Grid {
  GridModel grid;
  explicit Grid(const std::vector<std::string>& captions) {
    for (const auto& c : captions) grid.addColumn(c);
    grid.enableChangeList();
  }
  // Fills the row before its copy is taken, so that both start with the same values. Fewer values
  // than columns are allowed: the cells past the last value are left unset.
  GridRow* add(const std::vector<Variant>& values) {
    GridRow* r = grid.addRow();
    for (size_t i = 0; i < values.size(); ++i) grid.setValue(r, static_cast<int>(i), values[i]);
    grid.keepRowCopy(r);
    return r;
  }
  void finish() { grid.addChangeStatusColumn(); }
};

Variant text(const std::string& s) { return Variant::ansiText(s); }

TEST(ExactNumberOfText, OnlyTextsThatAreTheirNumbersWrittenBack) {
  RegionalFormat f = regionalFormat();
  f.decimalSeparator = '.';
  setRegionalFormat(f);
  // A text passes when its number, written out again, gives the same characters: 007 would come
  // back as 7, 1.50 as 1.5 and +5 as 5, so these stay texts.
  struct Case {
    const char* text;
    bool number;
  } cases[] = {{"12", true},    {"-3", true},   {"2.5", true},   {"9007199254740993", true},
               {"007", false},  {"1.50", false}, {"+5", false},  {"1e3", false},
               {" 12", false},  {"12 ", false},  {"abc", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(exactNumberOfText(c.text).has_value(), c.number) << c.text;
  // 64-bit integers stay exact.
  EXPECT_EQ(exactNumberOfText("9007199254740993")->rawInt(), 9007199254740993LL);
}

TEST(RowJsonDocument, NumbersNestedObjectsAndKeysThatStayText) {
  // The type in brackets is cut from the key, so id(text) becomes id, while (nameless) has nothing
  // before its bracket and gives no member.
  Grid g({"id(text)", "n", "doc", "key", "flag", "(nameless)", "list"});
  GridRow* r = g.add({text("a"), text("12"), text(R"({"x":{"y":1}})"), text("007"), text("true"), text("z"),
                      text("[1,2]")});
  g.finish();
  const json doc = rowJsonDocument(g.grid, *r);
  EXPECT_EQ(doc, json::parse(R"({"id":"a","n":12,"doc":{"x":{"y":1}},"key":"007","flag":true,"list":[1,2]})"));
}

TEST(RowJsonDocument, WholeFloatingPointCellsAreIntegers) {
  Grid g({"whole", "big", "half", "exact"});
  GridRow* r = g.add({Variant(5000000000.0), Variant(int64_t(9007199254740993)), Variant(2.5), Variant(7.0)});
  g.finish();
  const json doc = rowJsonDocument(g.grid, *r);
  // Compares the written text because json treats 7 and 7.0 as equal, while dump() would show a
  // floating-point member as 7.0.
  EXPECT_EQ(doc.dump(), R"({"whole":5000000000,"big":9007199254740993,"half":2.5,"exact":7})");
}

struct Recorder : IExportProgress {
  std::vector<std::string> lines;
  std::vector<int> percents;
  // Below zero the export runs to its end. With 2, the call for the first row returns true and the
  // call for the second returns false, which cancels.
  int stopAfter = -1;
  bool exportProgress(int64_t rows, int64_t, int percent, const std::string& status) override {
    lines.push_back(status);
    percents.push_back(percent);
    return stopAfter < 0 || rows < stopAfter;
  }
};

TEST(GridJsonExport, ShownRowsOnlyWithProgressToTheEnd) {
  rudo::test::TempDir dir;
  Grid g({"id", "name", "tags(map<text, int>)", "doc(text)", "gone"});
  g.add({Variant(int64_t(1)), text("é 中"), text(R"({ "a" : 1 })"), text(R"({"b":{"c":"d"}})"), Variant::Null()});
  GridRow* deleted = g.add({Variant(int64_t(2)), text("old")});
  g.add({Variant(int64_t(3)), text("say \"hi\""), Variant::Null(), text("{broken"), text("  ")});
  g.add({Variant(int64_t(4)), text("FALSE")});
  g.finish();
  g.grid.markRowDeleted(deleted);

  TGridJsonRules rules;
  rules.collectionsAsText = true;
  Recorder progress;
  const auto path = dir.path() / "out.jsn";
  const TGridJsonExportResult r = exportGridJson(g.grid, path.string(), rules, &progress);
  EXPECT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.rows, 3);
  EXPECT_EQ(r.documents, 3);
  ASSERT_EQ(progress.lines.size(), 3u);
  EXPECT_EQ(progress.lines.back(), "Export Progress :: 3 of 3 documents exported.");
  EXPECT_EQ(progress.percents.back(), 100);

  const std::string out = readFile(path);
  // The outer brace is the first one that follows a line end directly, as nested ones are
  // indented, so this cuts out the first document. The 5 is the length of the searched text.
  EXPECT_EQ(out.substr(0, out.find("\r\n}\r\n") + 5),
            "{\r\n    \"id\":1,\r\n    \"name\":\"é 中\",\r\n    \"tags\":\"{ \\\"a\\\" : 1 }\",\r\n"
            "    \"doc\":{\r\n        \"b\":{\r\n            \"c\":\"d\"\r\n        }\r\n    }\r\n}\r\n");
  // A quote inside a value is written as &quot;, a text that does not parse as JSON stays a text,
  // and the null tags cell between the two leaves no member.
  EXPECT_NE(out.find("\"name\":\"say &quot;hi&quot;\",\r\n    \"doc\":\"{broken\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"name\":false"), std::string::npos);
  EXPECT_EQ(out.find("old"), std::string::npos);
  // The column is null, blank or unset in each shown row, and such cells are left out together
  // with their key.
  EXPECT_EQ(out.find("gone"), std::string::npos);

  // Without the Cassandra rule a map text that parses is nested.
  const TGridJsonExportResult plain = exportGridJson(g.grid, path.string(), TGridJsonRules{});
  EXPECT_EQ(plain.documents, 3);
  EXPECT_NE(readFile(path).find("\"tags\":{\r\n        \"a\":1"), std::string::npos);
}

TEST(GridJsonExport, CouchRulesCancelAndErrors) {
  rudo::test::TempDir dir;
  Grid g({"_id", "_rev", "n"});
  // The ids run from 000 to 004. They stay texts under numbersFromText because of the leading
  // zeros, while 0, 10 and so on turn into numbers.
  for (int i = 0; i < 5; ++i)
    g.add({text(std::string("00").append(std::to_string(i))), text("1-a"), text(std::to_string(i * 10))});
  g.finish();
  TGridJsonRules rules;
  rules.numbersFromText = true;
  rules.leftOut = {"_rev"};
  rules.noun = "rows";
  const auto path = dir.path() / "couch.jsn";
  // A cancelled export leaves the file as it was: here, none is made.
  Recorder progress;
  progress.stopAfter = 2;
  const TGridJsonExportResult r = exportGridJson(g.grid, path.string(), rules, &progress);
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(r.rows, 2);
  EXPECT_EQ(progress.lines.back(), "Export Progress :: 2 of 5 rows exported.");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  ASSERT_EQ(exportGridJson(g.grid, path.string(), rules).rows, 5);
  EXPECT_EQ(readFile(path).rfind("{\r\n    \"_id\":\"000\",\r\n    \"n\":0\r\n}\r\n{\r\n    \"_id\":\"001\",\r\n    \"n\":10\r\n}\r\n", 0), 0u);

  // A folder that is not there, and a write that fails part way (a full
  // disk): the error, and the file under the name as it was (no part of the
  // new export, no temporary file left beside it).
  EXPECT_FALSE(exportGridJson(g.grid, (dir.path() / "no" / "x.jsn").string(), rules).error.empty());
  const std::string before = readFile(path);
  TGridJsonExportResult full;
  {
    // The first document takes 35 bytes and the five together 179, so 40 bytes break the export
    // off inside the second.
    FileSizeLimit limit(40);
    full = exportGridJson(g.grid, path.string(), rules);
  }
  EXPECT_NE(full.error.find("cannot be written"), std::string::npos);
  EXPECT_NE(full.error.find("File too large"), std::string::npos) << full.error;
  EXPECT_LT(full.documents, 5);
  EXPECT_EQ(readFile(path), before);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"couch.jsn"});
}

TEST(QueryTemplates, FindAddSelectAndCleanUp) {
  TQueryTemplateList list;
  EXPECT_EQ(addQueryTemplate(list, "  select * from t  "), 0);
  EXPECT_EQ(addQueryTemplate(list, "select 1"), 1);
  EXPECT_EQ(addQueryTemplate(list, "SELECT * FROM T"), 0);  // the same query, other case and blanks
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].text, "select * from t");
  EXPECT_EQ(selectedQueryTemplate(list), 0);
  EXPECT_EQ(addQueryTemplate(list, "   "), -1);
  list.push_back({kTemplatePlaceholder, false});
  list.push_back({" \r\n", false});
  list.push_back({std::string(" ") + kTemplatePlaceholder + "\r\n", false});
  list.push_back({"{\n\n\n}", false});
  removeEmptyQueryTemplates(list);
  // The four entries just added count as empty: the placeholder with or without blanks around it,
  // a blank text, and braces around bare line ends.
  EXPECT_EQ(list.size(), 2u);
}

TEST(QueryTemplates, FileRoundTripEmptyListAndFailedWrite) {
  rudo::test::TempDir dir;
  const std::string path = (dir.path() / "templates" / "cassandra.tpl").string();
  TQueryTemplateList list{{"select *\r\nfrom a", false}, {"é", true}};
  ASSERT_TRUE(saveQueryTemplates(path, list));
  TQueryTemplateList back;
  ASSERT_TRUE(loadQueryTemplates(path, back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].text, "select *\r\nfrom a");
  EXPECT_EQ(selectedQueryTemplate(back), 1);

  // A failing write leaves the old file whole.
  const std::string before = readFile(path);
  // 200 texts of 100 characters are at least 20000 bytes, far past the limit of 1000.
  TQueryTemplateList big(200, TQueryTemplate{std::string(100, 'q'), false});
  {
    FileSizeLimit limit(1000);
    std::string error;
    EXPECT_FALSE(saveQueryTemplates(path, big, &error));
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(readFile(path), before);

  // An empty list still writes its file.
  ASSERT_TRUE(saveQueryTemplates(path, {}));
  ASSERT_TRUE(loadQueryTemplates(path, back));
  EXPECT_TRUE(back.empty());

  // Unreadable content gives an empty list.
  std::ofstream(path, std::ios::trunc) << "not a template file";
  back = list;
  std::string error;
  EXPECT_FALSE(loadQueryTemplates(path, back, &error));
  EXPECT_TRUE(back.empty());
  EXPECT_FALSE(error.empty());
}

}  // namespace

// A template file that is a device taking no bytes (itself, or a link to
// it) is neither read for ever nor replaced: the save says it failed.
TEST(QueryTemplates, ASaveToAFullDeviceFailsAndKeepsTheDevice) {
  rudo::test::TempDir dir;
  const std::filesystem::path device = rudo::test::makeFullDevice(dir.path());
  if (device.empty()) GTEST_SKIP() << "no device nodes here";
  const std::filesystem::path link = dir.path() / "templates" / "couchdb.tpl";
  std::filesystem::create_directories(link.parent_path());
  // Saving by writing a new file and renaming it would replace the link here, or the device itself
  // in the other round; the last two checks of the loop would show it.
  std::filesystem::create_symlink(device, link);
  for (const std::filesystem::path& file : {device, link}) {
    TQueryTemplateList back{{"kept", false}};
    std::string error;
    EXPECT_FALSE(loadQueryTemplates(file.string(), back, &error)) << file;
    EXPECT_TRUE(back.empty()) << file;
    EXPECT_FALSE(saveQueryTemplates(file.string(), {{"function(doc) {}", true}}, &error)) << file;
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << file << ": " << error;
    EXPECT_TRUE(rudo::test::isCharDevice(device)) << file;
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << file;
  }
}
