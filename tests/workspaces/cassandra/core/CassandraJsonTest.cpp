// The Cassandra window's JSON import and column-family export, against the
// servers of both generations.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "access/bson/Base64.h"
#include "access/thrift/TCassandraConnection.h"
#include "access/thrift/ThriftPeers.h"
#include "shell/core/JSONFileReader.h"
#include "support/TestPaths.h"
#include "workspaces/widecolumn/core/CassandraJson.h"

using json = nlohmann::ordered_json;
using rudo::test::cql;
using rudo::test::openCassandra;
using rudo::test::uniqueName;

namespace {

// Keeps the status text and the percentage of each report it gets. Both vectors grow in the same
// call, so equal indexes belong to one report, and back() is the last thing a run told its user.
// The two row counts are dropped.
struct Progress : IExportProgress {
  std::vector<std::string> texts;
  std::vector<int> percents;
  bool exportProgress(int64_t, int64_t, int percent, const std::string& status) override {
    texts.push_back(status);
    percents.push_back(percent);
    return true;
  }
};

// The parameter names the server generation to connect to. Each test works in a keyspace with a
// name of its own, so several tests can create a table called t without meeting each other's rows.
class CassandraJson : public ::testing::TestWithParam<const char*> {
 protected:
  // The order matters: the keyspace has to exist before set_keyspace can select it, and only after
  // that do statements with a bare table name, such as "create table t", find their keyspace.
  void SetUp() override {
    conn = openCassandra(GetParam());
    ks = uniqueName("json");
    cql(*conn,
        "create keyspace " + ks + " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
    conn->RawAPI().set_keyspace(ks);
  }
  // Every call writes the same in.jsn, so an import must be finished before the next input is
  // made. The stream is a temporary that closes at the end of its statement, which puts the text
  // on disk before the path is returned. Binary mode keeps line ends and UTF-8 bytes as given.
  std::string file(const std::string& text) {
    const std::string path = (dir.path() / "in.jsn").string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // An export is a run of documents one after another, not one JSON array, so the file is split
  // before parsing. A piece that is not valid JSON makes json::parse throw, which fails the
  // calling test.
  static std::vector<json> fileDocuments(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    TJSONFileSplitter splitter(in, 0, TTextEncoding::UTF8, 1 << 16, 1 << 16);
    std::vector<json> out;
    std::string text;
    while (splitter.next(text)) out.push_back(json::parse(text));
    return out;
  }
  // Reads the table back through a plain select, so what an import claims in its result is checked
  // against what the server holds.
  size_t rows(const std::string& table) {
    return cql(*conn, "select * from " + ks + "." + table).rows.size();
  }

  std::unique_ptr<TCassandraConnection> conn;
  std::string ks;
  rudo::test::TempDir dir;
  // With a replication factor of 1 each row has a single replica, so a read at ONE sees the writes
  // already acknowledged.
  static constexpr TConsistencyLevel kOne = cassandra::ConsistencyLevel::ONE;
};

// An empty message means the import may go ahead. A blank table name counts as none, and "System"
// is refused in spite of its capital, while system_schema passes this check.
TEST(CassandraJsonChecks, ImportTargets) {
  struct Case {
    const char *keyspace, *table, *message;
  } cases[] = {{"", "t", "Keyspace is not specified."},
               {"ks", " ", "Column family is not selected."},
               {"system_traces", "events", "Unable to load data to system keyspace."},
               {"System", "t", "Unable to load data to system keyspace."},
               {"system_schema", "tables", ""},
               {"ks", "t", ""}};
  for (const Case& c : cases) EXPECT_EQ(cassandraImportCheck(c.keyspace, c.table), c.message) << c.keyspace;
  EXPECT_EQ(cassandraImportDoneText(3, "ks", "t"), "3 rows have been imported to column family  ks.t");
}

TEST_P(CassandraJson, ImportsEveryObjectAndNamesTheRecordsRefused) {
  cql(*conn, "create table t (id int primary key, name text)");
  Progress progress;
  // A space parts the first two objects and nothing parts the last two, so the end of an object
  // has to be found from its own text. A null name still makes a row.
  TCassandraJsonResult r = importCassandraJsonFile(
      *conn, ks, "t", TTextEncoding::UTF8, kOne,
      file(R"({"id":1,"name":"é"} {"id":2,"name":null}{"id":3,"name":"中"})"), &progress, 7);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.done, 3);
  EXPECT_EQ(rows("t"), 3u);
  EXPECT_EQ(progress.texts.back(), "Import Progress :: 3 rows imported.");
  EXPECT_EQ(progress.percents.back(), 100);

  // A member in another letter case is bound to its column; one that names
  // no column is left out, counted and named.
  r = importCassandraJsonFile(*conn, ks, "t", TTextEncoding::UTF8, kOne,
                              file("{\"id\":4}\n{\"ID\":5,\"nope\":1,\"Name\":\"five\"}\n{\"id\":6,\"nope\":2}"),
                              nullptr);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.done, 3);
  // The count is of occurrences, the list is of distinct names: "nope" stands in records 5 and 6,
  // which gives 2 and one entry.
  EXPECT_EQ(r.unknownCount, 2);
  EXPECT_EQ(r.unknownMembers, std::vector<std::string>{"nope"});
  EXPECT_EQ(cassandraImportDoneText(r, "ks", "t"),
            "3 rows have been imported to column family  ks.t\r\n2 members were left out because no column of the "
            "column family has its name: nope");
  const auto five = cql(*conn, "select name from t where id = 5").rows;
  ASSERT_EQ(five.size(), 1u);
  EXPECT_EQ(five[0].columns.at(0).value, "five");
  // Text that is no object and a row the server refuses are refused records:
  // named, and the import goes on.
  r = importCassandraJsonFile(*conn, ks, "t", TTextEncoding::UTF8, kOne,
                              file("{\"id\":7} [1, 2] {\"name\":\"no key\"} {\"id\":8}"), nullptr);
  EXPECT_EQ(r.done, 2);
  EXPECT_EQ(r.error, "");
  ASSERT_EQ(r.refusals.count(), 2);
  // Records are numbered from 1 over everything in the file, refused or not: id 7 is record 1, the
  // array is 2, the object without a key is 3 and id 8 is 4.
  EXPECT_EQ(r.refusals.lines()[0], "Record 2: Unable to parse text [1, 2] ");
  // rfind with position 0 tests for a prefix. What follows it is left open and shown if the check
  // fails.
  EXPECT_EQ(r.refusals.lines()[1].rfind("Record 3 (id = null): ", 0), 0u) << r.refusals.lines()[1];
  EXPECT_EQ(cassandraImportDoneText(r, "ks", "t")
                .rfind("2 rows have been imported to column family  ks.t\r\n2 records "
                       "were refused:\r\nRecord 2: ",
                       0),
            0u);
  // The three imports share one table: 3 + 3 + 2 rows.
  EXPECT_EQ(rows("t"), 8u);
}

// An import whose read of the column list before the first record's write
// gets the server's own time-out: nothing of that record was sent, so it is
// told as not stored (not as of unknown outcome), nor the records after it.
TEST_P(CassandraJson, AnImportWhoseReadBeforeAWriteTimesOutSaysTheRecordWasNotStored) {
  if (std::string(GetParam()) != "cassandra") GTEST_SKIP() << "one server generation is enough";
  cql(*conn, "create table t (id int primary key, name text)");
  // Has to run after the table is made and before the import. The keyspace name ties it to this
  // test's own read of the columns.
  cql(*conn, "-- time out: select column_name, kind from system_schema.columns && " + ks);
  const TCassandraJsonResult r = importCassandraJsonFile(*conn, ks, "t", TTextEncoding::UTF8, kOne,
                                                         file(R"({"id":1,"name":"a"}{"id":2})"), nullptr);
  // A stopped import leaves error empty; the stop is told by the done text alone.
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.done, 0);
  const std::string told = cassandraImportDoneText(r, "ks", "t");
  EXPECT_EQ(
      told.rfind("0 rows have been imported to column family  ks.t\r\nThe import stopped here:\r\nRecord 1 "
                 "(id = 1): ",
                 0),
      0u)
      << told;
  EXPECT_TRUE(told.ends_with("\r\nIt was not stored, nor were the records after it.")) << told;
  EXPECT_EQ(rows("t"), 0u);
}

TEST_P(CassandraJson, ExportsTheChosenRowsAndColumns) {
  cql(*conn, "create table items (id int primary key, name text, doc text, data blob, attrs map<text, int>)");
  for (int i = 0; i < 250; ++i)
    cql(*conn, std::string("insert into items (id, name, doc) values (").append(std::to_string(i)) +
                   std::string(", 'n").append(std::to_string(i)) +
                   std::string("', '{\"a\":").append(std::to_string(i)) + "}')");
  // The bytes hold a zero, one that is invalid in UTF-8 and a CR LF pair, which handling as text
  // would damage.
  cql(*conn, "update items set data = 0x00ff0d0a41, attrs = {'x': 1} where id = 7");
  const std::string path = (dir.path() / "out.jsn").string();
  TCassandraExportOptions options;
  options.path = path;
  options.columns = {{"id", true}, {"NAME", true}, {"doc", true}, {"data", true}, {"attrs", true}};
  // 0 asks for all rows, 10 sets a limit. Both runs write to the same path, so the second must
  // replace the 250 documents, not add to them.
  for (int64_t wanted : {0, 10}) {
    SCOPED_TRACE(wanted);
    options.rows = wanted;
    Progress progress;
    const TCassandraJsonResult r =
        exportCassandraColumnFamily(*conn, ks, "items", TTextEncoding::UTF8, kOne, options, &progress);
    EXPECT_EQ(r.error, "");
    const int64_t expected = wanted ? wanted : 250;
    EXPECT_EQ(r.written, expected);
    EXPECT_EQ(progress.texts.back(), exportProgressText(expected, expected));
    EXPECT_EQ(fileDocuments(path).size(), static_cast<size_t>(expected));
  }
  options.rows = 0;
  options.columns[1].second = false;  // "NAME" unchecked
  exportCassandraColumnFamily(*conn, ks, "items", TTextEncoding::UTF8, kOne, options, nullptr);
  const std::vector<json> docs = fileDocuments(path);
  ASSERT_EQ(docs.size(), 250u);
  const json* seven = nullptr;
  for (const json& d : docs) {
    EXPECT_FALSE(d.contains("name"));
    // Rows come back in the order of their partition tokens, not of id, so row 7 is searched for.
    // The int column is exported as a string, hence "7". The pointer stays good because docs is
    // not changed afterwards.
    if (d["id"] == "7") seven = &d;
  }
  ASSERT_NE(seven, nullptr);
  // Text that is itself JSON is written as a nested object, not as a quoted string.
  EXPECT_EQ((*seven)["doc"], json({{"a", 7}}));
  const std::string blob = (*seven)["data"].get<std::string>();
  ASSERT_EQ(blob.rfind("&base64;", 0), 0u) << blob;
  // The mark "&base64;" is 8 characters long; the encoded bytes start after it.
  const std::vector<uint8_t> bytes = base64Decode(blob.substr(8));
  // The length 5 is needed: without it the string would end at the leading zero byte.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("\0\xff\r\nA", 5));
  EXPECT_TRUE((*seven)["attrs"].is_string());
  EXPECT_NE((*seven)["attrs"].get<std::string>().find("x"), std::string::npos);

  // Every column unchecked: nothing is written.
  for (auto& c : options.columns) c.second = false;
  const TCassandraJsonResult none =
      exportCassandraColumnFamily(*conn, ks, "items", TTextEncoding::UTF8, kOne, options, nullptr);
  // done still counts the 250 rows gone through, while the file left by the export before is
  // emptied.
  EXPECT_EQ(none.done, 250);
  EXPECT_EQ(std::filesystem::file_size(path), 0u);

  // A count that fails gives 0 (an export then reads without a limit).
  EXPECT_EQ(cassandraRowCount(*conn, ks, "no_such_table", kOne), 0);
  EXPECT_EQ(cassandraRowCount(*conn, ks, "items", kOne), 250);
}

// Another client adds a row between the count that gives the export its
// total and the select that reads the rows (the test server adds it right
// after the count): every row that was there all along is written, and the
// added one too, not only as many rows as were counted.
TEST_P(CassandraJson, AnExportOfAllRowsIsNotCutAtTheCountTakenBeforeIt) {
  cql(*conn, "create table grows_after_count (k text primary key, v text)");
  for (int i = 1; i <= 5; ++i)
    cql(*conn,
        std::string("insert into grows_after_count (k, v) values ('k").append(std::to_string(i)) + "', 'x')");
  // rows keeps its default here, and the expected six rows need that to mean no limit.
  TCassandraExportOptions options;
  options.path = (dir.path() / "grows.jsn").string();
  options.columns = {{"k", true}, {"v", true}};
  const TCassandraJsonResult r = exportCassandraColumnFamily(*conn, ks, "grows_after_count",
                                                             TTextEncoding::UTF8, kOne, options, nullptr);
  EXPECT_EQ(r.error, "");
  // The five rows inserted above and the server's own a0.
  EXPECT_EQ(r.written, 6);
  std::vector<std::string> keys;
  for (const json& d : fileDocuments(options.path)) keys.push_back(d["k"].get<std::string>());
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"a0", "k1", "k2", "k3", "k4", "k5"}));
}

// Runs each TEST_P once per name; the plain TEST above needs no server and runs once.
INSTANTIATE_TEST_SUITE_P(Generations, CassandraJson, ::testing::Values("cassandra", "cassandra2"));

}  // namespace
