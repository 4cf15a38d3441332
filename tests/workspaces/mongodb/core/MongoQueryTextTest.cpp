// The "Query Data" page's routines without the window: classification,
// comments, shell output, shell runs through the stand-in shell, Format,
// templates, the server's command list and the completion lists.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "access/bson/BSONItem.h"
#include "access/bson/RegionalFormat.h"
#include "access/mongo/MongoTestSupport.h"
#include "platform/grid/GridRows.h"
#include "shell/core/DataFolder.h"
#include "shell/core/MongoShellRunner.h"
#include "shell/core/Settings.h"
#include "support/TestPaths.h"
#include "workspaces/mongodb/core/MongoQueryText.h"

namespace fs = std::filesystem;

namespace {

// Cutting the comment together with its break joins the next line to the kept code: in the first
// case the blank before the slashes stays and ".limit(2)" follows it directly. A comment that runs
// to the end of the text has no break to take along.
TEST(MongoQueryText, CommentsGoWithTheirLineBreakButNotInsideQuotes) {
  // Slashes between quotes of either kind are text, so the URL cases lose nothing there. In the
  // "say" case the escaped quotes must not end the string early; otherwise its inner slashes would
  // start a comment and take the closing brace with them.
  const std::pair<const char*, const char*> cases[] = {
      {"db.a.find() // all\r\n.limit(2)", "db.a.find() .limit(2)"},
      {"db.a.find() // to the end", "db.a.find() "},
      {R"({"url": "http://a"})", R"({"url": "http://a"})"},
      {"db.a.find({u: 'http://x'}) // c\r\n", "db.a.find({u: 'http://x'}) "},
      {R"({"q": "say \"//\" //"} // c)", R"({"q": "say \"//\" //"} )"},
      {"// a\r\n// b\r\nx", "x"},
      // The editor's text as typed breaks its lines with LF.
      {"db.a.find() // all\n.limit(2)", "db.a.find() .limit(2)"},
      {"// a\n// b\nx\ny", "x\ny"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(stripLineComments(in), out) << in;
}

// Several texts fit more than one kind, and the table settles which one wins: "db.log.find({msg:
// 'select from'})" holds SQL words and is still shell code, while a JSON object with a URL in it
// is still JSON.
TEST(MongoQueryText, ClassificationInItsOrder) {
  // Letter case counts for the refused cursor method: "toArray()" is refused, "toarray()" goes to
  // the shell. "[1, 2]" and "42" are valid JSON too, but go to the shell as well, since they are
  // no objects.
  const std::pair<const char*, TMongoQueryKind> cases[] = {
      {R"({"age": {"$gt": 30}, "column_list": {"name": 1}})", TMongoQueryKind::Json},
      {R"({"url": "http://a"})", TMongoQueryKind::Json},
      {"select * from people where age > 30", TMongoQueryKind::Sql},
      {"UPDATE t SET a = 1", TMongoQueryKind::Sql},
      {"delete from t", TMongoQueryKind::Sql},
      {"db.log.find({msg: 'select from'})", TMongoQueryKind::Shell},
      // "db." in a literal is no shell code; outside one it is.
      {"delete from people where t = 'db.x'", TMongoQueryKind::Sql},
      {"update people set \"db.x\" = 'DB.y' where t <> 'a''db.'", TMongoQueryKind::Sql},
      {"delete from people where t = 'x' and db.x = 1", TMongoQueryKind::Shell},
      {"db.people.remove({t: \"select from\"})", TMongoQueryKind::Shell},
      {"insert into t values (1)", TMongoQueryKind::RefusedInsert},
      {"db.t.find().toArray()", TMongoQueryKind::RefusedToArray},
      {"db.t.find().toarray()", TMongoQueryKind::Shell},
      {"[1, 2]", TMongoQueryKind::Shell},
      {"42", TMongoQueryKind::Shell},
  };
  for (const auto& [text, kind] : cases) EXPECT_EQ(classifyMongoQuery(text), kind) << text;
  // A refused kind carries its own sentence, compared whole, so a change of wording has to be made
  // here too.
  EXPECT_EQ(mongoQueryRefusal(TMongoQueryKind::RefusedInsert), "Parsing of INSERT SQL statement is not supported.");
  EXPECT_EQ(mongoQueryRefusal(TMongoQueryKind::RefusedToArray), "toArray() cursor method is not supported.");
}

TEST(MongoQueryText, JsonQueryAndItsFieldList) {
  // Two keys go in. "column_list" holds an object, so it leaves the query and comes back as the
  // field list, and the query keeps "age" alone.
  TMongoJsonQuery q = splitMongoJsonQuery(R"({"age": {"$gt": 30}, "column_list": {"name": 1}})");
  ASSERT_TRUE(q.fieldList);
  EXPECT_EQ(q.query->Count(), 1);
  EXPECT_EQ(q.fieldList->Find("name")->GetAsInt64(), 1);
  // As a plain string "column_list" is no field list. It stays in the query as a condition on a
  // field of that name, and the field list is null.
  TMongoJsonQuery kept = splitMongoJsonQuery(R"({"column_list": "name"})");
  EXPECT_FALSE(kept.fieldList);
  EXPECT_EQ(kept.query->Find("column_list")->GetAsString(), "name");
}

TEST(MongoQueryText, UseLineDatabaseAndScript) {
  EXPECT_EQ(mongoQueryUseDatabase("use other\r\ndb.a.find()"), "other");
  // The keyword is matched in either letter case, extra blanks before the name are skipped, and
  // the name ends at the next blank, so "more" is no part of it.
  EXPECT_EQ(mongoQueryUseDatabase("USE  other more"), "other");
  EXPECT_FALSE(mongoQueryUseDatabase("db.a.find()"));
  // The script's order matters: the database switch, the batch size and the read preference must
  // stand before the query they apply to. The quote and the line break in the name are escaped, so
  // the name stays one literal; the query's CRLF becomes LF and a last LF is added.
  EXPECT_EQ(buildMongoQueryScript("x\");quit(\n", 20, "secondary", "db.a.find()\r\n.limit(2)"),
            "db = db.getSiblingDB(\"x\\\");quit(\\n\")\nDBQuery.shellBatchSize = 20\n"
            "db.getMongo().setReadPref('secondary')\ndb.a.find()\n.limit(2)\n");
  EXPECT_EQ(mongoQueryCollection("db.people.find()"), "people");
  // A text that names no collection gives an empty string, whereas a text without a "use" line
  // gives an empty optional.
  EXPECT_EQ(mongoQueryCollection("show dbs"), "");
}

// A "use" or a "db." inside a quoted text is text: only a line that begins
// with "use" chooses the database, only a "db." of the code the collection.
TEST(MongoQueryText, QuotedTextsNameNoDatabaseAndNoCollection) {
  // The refused cases try the ways a search for "use" could go wrong: after a break inside a
  // quoted text, at the end of "because" or "abuse", past an escaped quote, inside backticks that
  // span lines, and after a semicolon on the same line. The accepted ones allow blanks or a tab
  // before the word and a tab after it. In "it's" the apostrophe must not open a literal that
  // swallows the next line.
  const std::vector<std::pair<std::string, std::optional<std::string>>> uses = {
      {"db.people.remove( \r{\r\n  \"note\":\"use other\"\r\n}\r);", std::nullopt},
      {"db.people.find({why: 'because other'})", std::nullopt},
      {"db.people.find({a: \"x\\\"\",\n  b: \"use other\"})", std::nullopt},
      {"db.people.find({a: `x\nuse other`})", std::nullopt},
      {"db.people.find({note: \"x\"}); use other", std::nullopt},
      {"abuse other", std::nullopt},
      {"db.a.count()\n\t use other\ndb.a.find()", "other"},
      {"db.a.find({t: 'x'})\r\nuse\tother", "other"},
      {"db.a.find({t: \"it's\"})\nuse other", "other"},
  };
  for (const auto& [query, database] : uses) EXPECT_EQ(mongoQueryUseDatabase(query), database) << query;
  // A quoted "db." is passed over and the search goes on to the next one in the code. The "db"
  // that ends "mydb" does not count either, so that case gives "orders". Names given as a literal
  // lose their quotes and escapes: 'it\'s' becomes it's.
  for (const auto& [query, collection] : std::vector<std::pair<std::string, std::string>>{
           {"print(\"db.orders\"); db.people.find()", "people"},
           {"db.people.find({note: 'db.orders'})", "people"},
           {"var x = 'db.orders'", ""},
           {"db.getCollection(\"a.b\").find()", "a.b"},
           {"db.getCollection( 'it\\'s' ).find()", "it's"},
           {"db[\"people\"].find()", "people"},
           {"mydb.people.find(); db.orders.find()", "orders"},
       })
    EXPECT_EQ(mongoQueryCollection(query), collection) << query;
  // The two functions work as a pair here: whatever the first takes from the text, the second must
  // turn down when it is a method call such as getSiblingDB("x") or a name computed at run time
  // such as db[name].
  for (const auto& [query, plain] : std::vector<std::pair<std::string, bool>>{
           {"db.people.find()", true},
           {"db.getSiblingDB(\"x\").people.find()", false},
           {"db.getCollectionNames()", false},
           {"db[name].find()", false},
           {"print(1)", false},
       })
    EXPECT_EQ(mongoPlainCollectionName(mongoQueryCollection(query)), plain) << query;
}

// Rows are a collection's documents as stored only when one statement
// reads them with find() or findOne() and cursor methods that keep them.
TEST(MongoQueryText, RowsOfStoredDocumentsOrComputedOnes) {
  // The accepted cases show what may vary: blanks around dots and parentheses, stray CRs, a
  // closing semicolon, a "use" line in front, and parentheses inside quotes, which must not upset
  // the matching. The rest fail for one reason each, among them a method that computes new values,
  // a field read off findOne(), a second statement, a "use" after the query, a call wrapped around
  // it, or a parenthesis left open.
  for (const auto& [query, stored] : std::vector<std::pair<std::string, bool>>{
           {"db.people.find()", true},
           {"db.people.find({a: 1}, {b: 1}).sort({a: -1}).skip(2).limit(5);", true},
           {"db.fs.files . find ( { n : \"x)\" } ) . pretty ( )", true},
           {"db.getCollection('a(b').findOne({_id: 1})", true},
           {"db['people'].find()", true},
           {"use other\r\ndb.people.find()", true},
           {"db.people.find( \r{},\r{\r\n  \"name\":1\r\n}\r).sort({ age: -1 }).limit(10);", true},
           {"db.people.aggregate([{$match: {}}])", false},
           {"db.people.find().map(function (d) { return d; })", false},
           {"db.people.find().showRecordId()", false},
           {"db.people.findOne().name", false},
           {"db.people.distinct('name')", false},
           {"db.people.group({initial: {n: 0}}).concat([{n: 0}]).slice(0, 1);", false},
           {"db.people.find(); db.other.find()", false},
           {"db.people.find()\nuse other", false},
           {"db.people.count()\nuse other\ndb.people.find()", false},
           {"var c = db.people.find(); c", false},
           {"printjson(db.people.findOne())", false},
           {"db.people.find(", false},
           {"db.people", false},
           {"use other", false},
       })
    EXPECT_EQ(mongoQueryReadsStoredDocuments(query), stored) << query;
}

TEST(MongoQueryText, ShellNotationBecomesJson) {
  // The format is shared by the whole process, so the old one is kept here and put back at the end
  // of the test.
  const RegionalFormat saved = regionalFormat();
  // Dates are written in this format. Fixing it makes the expected "2015-03-04 05:06:07"
  // independent of the machine's settings.
  setRegionalFormat({"yyyy-MM-dd", "HH:mm:ss", '.'});
  // Type calls shrink to their values: NumberLong("5") loses its quotes and becomes 5, ObjectId
  // keeps its string, and BinData drops its subtype and puts "&base64;" before the data. NaN and
  // infinity become quoted strings because JSON has no such numbers.
  EXPECT_EQ(shellOutputToJson(R"( { "n" : NumberLong("5"), "i" : NumberInt(3), "o" : ObjectId("ab"), )"
                              R"("b" : BinData(0,"AAEC"), "d" : ISODate("2015-03-04T05:06:07Z"), )"
                              R"("x" : NaN, "y" : infinity } )"),
            R"({ "n" : 5, "i" : 3, "o" : "ab", "b" : "&base64;AAEC", "d" : "2015-03-04 05:06:07", )"
            R"("x" :"NaN", "y" :"Infinity" })");
  setRegionalFormat(saved);
}

// The output loop over texts as the shell prints them (two echo lines first).
TEST(MongoQueryText, ShellOutputBecomesRowsOrText) {
  // One run's raw output and what the loader must make of it: a row count, a text, and the way the
  // run ended.
  struct Case {
    std::string output;
    int rows;
    std::string text;  // empty: no text
    TMongoShellOutcome::Ending ending;
  };
  // The first two lines echo the database name and the batch size and are no output. So "test",
  // "100", "100" leaves one "100" as text, and with nothing after the echo the text is "No output
  // data.". A list gives one row per element, but a list inside a list ends the run as NestedList.
  // The shell's hint about "it" adds no row.
  const Case cases[] = {
      {"test\n100\n{ \"_id\" : 1, \"a\" : 1 }\n{ \"_id\" : 2, \"a\" : 2 }\n{ \"_id\" : 3 }\n", 3, "",
       TMongoShellOutcome::Completed},
      {"test\n100\n100\n", 0, "100", TMongoShellOutcome::Completed},
      {"test\n100\n", 0, "No output data.", TMongoShellOutcome::Completed},
      {"test\n100\n2016-05-01T10:00:00.000+0000 E QUERY    [thread1] SyntaxError: missing ; @(shell):1:4\n", 0,
       "2016-05-01T10:00:00.000+0000 E QUERY    [thread1] SyntaxError: missing ; @(shell):1:4",
       TMongoShellOutcome::Completed},
      {"test\n20\n[ 20, 21 ]\n", 2, "", TMongoShellOutcome::Completed},
      {"test\n100\n[ [ 1 ] ]\n", 0, "", TMongoShellOutcome::NestedList},
      {"test\n100\n{ \"_id\" : 1 }\nType \"it\" for more\n", 1, "", TMongoShellOutcome::Completed},
  };
  for (const Case& c : cases) {
    GridModel grid;
    TMongoShellOutcome r = loadMongoShellOutput(grid, c.output, "test", 100, nullptr);
    EXPECT_EQ(gridRowCount(&grid), c.rows) << c.output;
    EXPECT_EQ(r.ending, c.ending) << c.output;
    if (!c.text.empty()) {
      EXPECT_EQ(r.text, c.text) << c.output;
    }
    // With rows expected, a text may come along with them but must not take their place.
    if (c.text.empty() && c.ending == TMongoShellOutcome::Completed && c.rows > 0) {
      EXPECT_FALSE(r.hasText && grid.topRowCount() == 0) << c.output;
    }
  }
  GridModel grid;
  // Three elements meet a cap of two: 20 and 21 become rows, 22 is dropped.
  loadMongoShellOutput(grid, "test\n20\n[ 20, 21, 22 ]\n", "test", 2, nullptr);
  EXPECT_EQ(gridRowCount(&grid), 2);  // the row cap
  // Plain values have no field names, so they share one column called "Value". The assertion stops
  // the test before column 0 is read as that column.
  ASSERT_EQ(columnIndexByName(&grid, "Value"), 0);
  EXPECT_EQ(grid.topRow(0)->value(0).asString(), "20");  // a leading batch size stays
  GridModel utf8;
  // The escapes are the UTF-8 bytes of an accented e and of the euro sign, two and three bytes
  // long. They must come out of the grid unchanged.
  loadMongoShellOutput(utf8, "test\n20\n{ \"name\" : \"Jos\xc3\xa9 \xe2\x82\xac\" }\n", "test", 20, nullptr);
  ASSERT_EQ(gridRowCount(&utf8), 1);
  EXPECT_EQ(utf8.topRow(0)->value(0).asString(), "Jos\xc3\xa9 \xe2\x82\xac");  // read as UTF-8
}

// Shell runs through the stand-in shell.
class MongoQueryShell : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("RUDO_DATA_DIR", (tmp.path() / "common").c_str(), 1);
    ::setenv("RUDO_SETTINGS_FILE", (tmp.path() / "settings.ini").c_str(), 1);
    // The shell's path is a global, so the old value is kept for TearDown to put back.
    saved = MongoDBshellExe;
    MongoDBshellExe = (rudo::test::sourceDir() / "tests/shell/core/mongo-shell-stand-in.sh").string();
    record = (tmp.path() / "record.txt").string();
    ::setenv("STANDIN_RECORD", record.c_str(), 1);
  }
  void TearDown() override {
    // The STANDIN_ variables hold one test's canned answers. They are cleared even where a test
    // set none, so that no answer reaches the next test.
    for (const char* v : {"RUDO_DATA_DIR", "RUDO_SETTINGS_FILE", "STANDIN_RECORD", "STANDIN_FIND", "STANDIN_COUNT",
                          "STANDIN_COLLECTIONS"})
      ::unsetenv(v);
    MongoDBshellExe = saved;
  }
  TMongoShellOutcome run(const std::string& database, const std::string& query, GridModel& grid) {
    std::string error;
    std::optional<std::string> out = runMongoShellText(description, buildMongoQueryScript(database, 100, "primary", query), error);
    // A failed run is reported but does not stop here, since ASSERT_ macros need a function that
    // returns void. The loader then gets an empty text.
    EXPECT_TRUE(out) << error;
    return loadMongoShellOutput(grid, out ? *out : "", database, 100, nullptr);
  }
  std::string recorded() {
    std::ifstream in(record);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  rudo::test::TempDir tmp;
  std::string saved, record;
  // The password is given here so that a test can look for it among the recorded arguments.
  std::string description =
      R"({"host":"127.0.0.1","port":27017,"database":"test","user":"ann","password":"s3cr3t!"})";
};

TEST_F(MongoQueryShell, FindCountNamesAndErrors) {
  const RegionalFormat savedFormat = regionalFormat();
  setRegionalFormat({"yyyy-MM-dd", "HH:mm:ss", '.'});
  ::setenv("STANDIN_FIND",
           R"({ "_id" : ObjectId("5f0c1e2d3a4b5c6d7e8f9012"), "n" : NumberLong("5"), "b" : BinData(0,"AAEC"), "x" : NaN }\n)"
           R"({ "_id" : 2, "name" : "b" }\n{ "_id" : 3, "name" : "c" })",
           1);
  // In the raw strings above, the "\n" between documents is a backslash and an n, not a line
  // break. The answer must still arrive as three rows.
  GridModel grid;
  TMongoShellOutcome r = run("test", "db.people.find()", grid);
  EXPECT_EQ(r.ending, TMongoShellOutcome::Completed);
  ASSERT_EQ(gridRowCount(&grid), 3);
  GridRow* first = grid.topRow(0);
  EXPECT_EQ(first->value(columnIndexByName(&grid, "n")).asString(), "5");
  // The quotes of NumberLong("5") are gone, and the cell holds a number, not a text that looks
  // like one.
  EXPECT_TRUE(first->value(columnIndexByName(&grid, "n")).isNumber());
  EXPECT_EQ(first->value(columnIndexByName(&grid, "b")).asString(), "&base64;AAEC");
  EXPECT_EQ(first->value(columnIndexByName(&grid, "x")).asString(), "NaN");
  setRegionalFormat(savedFormat);

  GridModel count;
  ::setenv("STANDIN_COUNT", "100", 1);
  // The output now holds 100 twice, first as the echoed batch size and then as the count. Dropping
  // both would leave no result.
  r = run("test", "db.people.count()", count);
  EXPECT_EQ(r.text, "100");  // the row limit 100 leaves the count whole
  EXPECT_EQ(gridRowCount(&count), 0);

  GridModel names;
  ::setenv("STANDIN_COLLECTIONS", R"(["people","orders"])", 1);
  run("test", "db.getCollectionNames()", names);
  ASSERT_EQ(gridRowCount(&names), 2);
  EXPECT_EQ(names.column(0).caption, "Value");

  GridModel syntax;
  // A script error is ordinary output to the runner: run() still gets a text, and the message
  // shows up there instead of as a failed call. Only the part without the time stamp is compared.
  r = run("test", "this is no script", syntax);
  EXPECT_NE(r.text.find("[thread1] SyntaxError: unexpected input: this is no script"), std::string::npos) << r.text;

  // No password among the arguments, no run file left behind.
  const std::string said = recorded();
  EXPECT_EQ(said.find("arg:--password"), std::string::npos);
  EXPECT_EQ(said.find("arg:s3cr3t!"), std::string::npos);
  // The credentials travel inside the script. This line also proves that the record was written,
  // which the two checks before it need to mean anything.
  EXPECT_NE(said.find("script:var __rudoAuth"), std::string::npos);
  const fs::path data = getDataFolder() + "data";
  // is_empty() throws on a missing path, so existence is asserted first.
  ASSERT_TRUE(fs::exists(data));
  EXPECT_TRUE(fs::is_empty(data));
}

TEST_F(MongoQueryShell, TheDatabaseIsOneStringLiteral) {
  // Pasted in raw, these names would end the literal early, add a statement or start a new script
  // line.
  for (const std::string& name : {std::string("a\"b"), std::string("x;quit()"), std::string("l1\nprint(1)")}) {
    ::unlink(record.c_str());
    GridModel grid;
    TMongoShellOutcome r = run(name, "db.getCollectionNames()", grid);
    EXPECT_EQ(gridRowCount(&grid), 2) << name;  // the echo was one line
    const std::string said = recorded();
    EXPECT_NE(said.find("script:db = db.getSiblingDB(" + mongoShellString(name) + ")\n"), std::string::npos)
        << said;
    // With a raw break in the third name, "print(1)" would stand on a script line of its own and
    // be recorded as one.
    EXPECT_EQ(said.find("script:print(1)"), std::string::npos);
  }
}

TEST(MongoQueryText, FormatLayout) {
  EXPECT_EQ(formatJsonQuery(" [] "), "[]");
  // Nesting indents by two blanks, lines break with CRLF, and no blank follows a colon. The empty
  // object inside the list stays "{}" on one line.
  EXPECT_EQ(formatJsonQuery(R"({"a":{"b":[1,{}]},"c":"x"})"),
            "{\r\n  \"a\":{\r\n    \"b\":[\r\n      1,\r\n      {}\r\n    ]\r\n  },\r\n  \"c\":\"x\"\r\n}");
  // A lone number or string is valid JSON but has no layout, so it gives no result, just as
  // unreadable text does.
  EXPECT_FALSE(formatJsonQuery("42"));
  EXPECT_FALSE(formatJsonQuery("\"text\""));
  EXPECT_FALSE(formatJsonQuery("{nope"));
}

TEST(MongoQueryText, TheSixBuiltInTemplates) {
  TQueryTemplateList list = mongoBuiltInTemplates();
  ASSERT_EQ(list.size(), 6u);
  EXPECT_TRUE(list[0].selected);
  // The texts are compared to the last character, so the blanks after this one and the final CRLF
  // of the next are part of the templates.
  EXPECT_EQ(list[0].text, "{\r\n  \"_id\" : { \"$in\": [ \"VALUE1\", \"VALUE2\" ] }\r\n}   ");
  EXPECT_EQ(list[1].text, "{\r\n  \"doc_attribute\" : { \"$gt\" : 123 }\r\n}\r\n");
  EXPECT_EQ(list[2].text, "{\r\n  \"doc_attribute\" : { \"$lt\" : 123 }\r\n}");
  EXPECT_EQ(list[3].text, "{\r\n  \"doc_attribute.nested_attr\" : { \"$lte\" : 123 }\r\n}");
  EXPECT_EQ(list[4].text, "{\r\n  \"doc_attribute\" : \"value1\"\r\n}");
  EXPECT_EQ(list[5].text, "db.collection.find();");
}

// TEST_F takes its suite name from a class, and gtest does not let one suite mix TEST with TEST_F.
// The tests that need a server therefore get this name of their own, with nothing added to the
// base.
class MongoQueryServer : public mongotest::MongoPeerTest {};

TEST_F(MongoQueryServer, CommandsWithoutInternalOnes) {
  std::string error;
  std::optional<std::vector<TMongoCommandRow>> rows = listMongoCommands(*db, error);
  ASSERT_TRUE(rows) << error;
  std::vector<std::string> names;
  for (const TMongoCommandRow& r : *rows) names.push_back(r.name);
  // The comparison covers the order as well as the names, and the indexes used below rely on it: 3
  // is "listDatabases", 0 "aggregate" and 2 "count".
  EXPECT_EQ(names, (std::vector<std::string>{"aggregate", "buildInfo", "count", "listDatabases", "ping",
                                             "serverStatus"}));
  EXPECT_TRUE((*rows)[3].adminOnly);
  EXPECT_FALSE((*rows)[0].adminOnly);
  EXPECT_EQ((*rows)[2].help, "count objects in collection");
  // The filter loses its outer blanks but keeps its letter case, so " Data " finds "listDatabases"
  // and "data" does not. A filter of blanks lets a command through.
  EXPECT_TRUE(mongoCommandShown("listDatabases", " Data "));
  EXPECT_FALSE(mongoCommandShown("listDatabases", "data"));
  EXPECT_TRUE(mongoCommandShown("ping", "  "));
}

TEST(MongoQueryText, ACommandUsedTwiceSelectsTheSecondInsertion) {
  const std::string c = R"(db.runCommand( { "ping" : <Command parameters> } ))";
  TMongoCommandInsertion one = insertMongoCommand("x\n", 2, "ping");
  EXPECT_EQ(one.text, "x\n" + c);
  EXPECT_EQ(one.start, 2u);
  EXPECT_EQ(one.length, c.size());
  // The same text now stands twice. The selection must start at the new one, after the two
  // characters of "x\n", the first command and one more break, which makes 3 + c.size(). A search
  // for the text from the start would find 2. The blanks around the name are dropped.
  TMongoCommandInsertion two = insertMongoCommand(one.text + "\n", one.text.size() + 1, " ping ");
  EXPECT_EQ(two.text, "x\n" + c + "\n" + c);
  EXPECT_EQ(two.start, 3 + c.size());
  // Inserted in front of an equal text, the new command is the first of the two, so the start is
  // 0.
  TMongoCommandInsertion before = insertMongoCommand(c, 0, "ping");
  EXPECT_EQ(before.start, 0u);
  EXPECT_EQ(before.text, c + c);
}

TEST_F(MongoQueryServer, CompletionLists) {
  IBSONObject d = TBSONObject::Create();
  d->Put("_id", 1);
  d->Put("name", "ann");
  d->Put("age", 30);
  db->GetCollection("people")->Insert(d);
  TMongoCompletionSource source;
  // "People" differs from the stored "people" in its first letter, which lets the checks below
  // tell the listed spelling from the typed one.
  source.collections = {"People", "orders"};
  std::vector<std::string> asked;
  // Notes the names it is asked for, then reads the field names of the first document stored on
  // the server.
  source.firstDocumentNames = [&](const std::string& c) {
    asked.push_back(c);
    return mongoFirstDocumentNames(*db, c == "People" ? "people" : c);
  };
  // The list starts with a marker, so a call that leaves it alone (still "arrived") can be told
  // from one that empties it. Without a second argument the word also serves as the whole text.
  auto list = [&](const std::string& word, const std::string& whole = "") {
    std::vector<std::string> l = {"arrived"};
    mongoCompletionList(word, whole.empty() ? word : whole, source, l);
    return l;
  };
  std::vector<std::string> dbList = list("db.");
  // The two collections come first and the methods follow, so index 2 is the first method.
  ASSERT_EQ(dbList.size(), 2 + mongoDbMethods().size());
  EXPECT_EQ(dbList[0], "db.People");
  EXPECT_EQ(dbList[2], "db.cloneCollection({})");
  EXPECT_EQ(mongoDbMethods().size(), 67u);
  EXPECT_EQ(mongoCollectionMethods().size(), 33u);
  EXPECT_EQ(mongoCursorMethods().size(), 23u);
  EXPECT_EQ(mongoReplicaSetMethods().size(), 14u);
  EXPECT_EQ(mongoShardingMethods().size(), 21u);

  // The collection is found whatever its letter case, and the entries take the listed spelling,
  // "People".
  std::vector<std::string> coll = list("db.PEOPLE.");
  ASSERT_EQ(coll.size(), 33u);
  EXPECT_EQ(coll[0], "db.People.aggregate({})");
  // Inside find( the list holds the first document's fields in stored order: "_id", "name", "age".
  EXPECT_EQ(list("db.people.find(")[1], "name");
  EXPECT_EQ(list("db.people.find(").size(), 3u);
  // The callback was handed the name as typed, not as listed.
  EXPECT_EQ(asked.back(), "people");
  EXPECT_EQ(list("db.people.find({a:1},").size(), 3u);
  EXPECT_TRUE(list("db.orders.find(").empty());  // an empty collection
  std::vector<std::string> cursor = list("db.people.find().");
  ASSERT_EQ(cursor.size(), 23u);
  EXPECT_EQ(cursor[0], "addOption({})");
  EXPECT_EQ(list("rs.").front(), "rs.add({})");
  EXPECT_EQ(list("sh.").back(), "sh.stopBalancer({})");
  EXPECT_EQ(list("db.a.find(//"), std::vector<std::string>{"arrived"});
  // The word alone says nothing about "x.". The whole text shows it at the end of a find() chain,
  // so the cursor methods are offered; the next line, without that chain, leaves the list alone.
  EXPECT_EQ(list("x.", "db.people.find().x."), cursor);
  EXPECT_EQ(list("x.", "x."), std::vector<std::string>{"arrived"});
  // The comment goes with its break first, and the word is then the bare method name, without the
  // path before it or the parentheses after it.
  EXPECT_EQ(completionWord("db.people.find // c\r\n()"), "find");

  // What is inserted differs from what is listed: a field name becomes a quoted key with an empty
  // value, a collection method loses its "db.People." prefix, and a cursor method goes in as it
  // is.
  EXPECT_EQ(mongoCompletionEntry("name"), "\"name\" : \"\", ");
  EXPECT_EQ(mongoCompletionEntry("db.People.aggregate({})"), "aggregate({})");
  EXPECT_EQ(mongoCompletionEntry("limit({})"), "limit({})");
}

}  // namespace
