// The CQL runner and the posting of row changes against servers of both
// schema generations (2-byte and 4-byte collections).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>

#include "access/bson/Base64.h"
#include "access/thrift/CassandraHelpers.h"
#include "access/thrift/ThriftPeers.h"
#include "platform/grid/GridModel.h"
#include "access/thrift/RowWriters.h"
#include "platform/grid/GridRows.h"
#include "workspaces/frame/core/GridJsonExport.h"
#include "workspaces/widecolumn/core/CassandraJson.h"
#include "workspaces/widecolumn/core/CassandraQuery.h"
#include "support/TestPaths.h"

using rudo::test::cql;
using rudo::test::openCassandra;
using rudo::test::uniqueName;

namespace {
// The cast to unsigned char is needed because std::toupper is undefined for negative values other
// than EOF, and a plain char above 0x7F can be negative.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

TEST(CassandraStatement, TakingAndClassifying) {
  // Outer white space and trailing semicolons go, even two in a row as in the last case, while a
  // semicolon inside single or double quotes belongs to the statement. The doubled quote in
  // 'it''s;' does not end the literal, so the semicolon after it stays too.
  struct {
    const char* text;
    const char* statement;
  } takes[] = {
      {"  select * from ks.cf;  \r\n", "select * from ks.cf"},
      {"insert into t (k, v) values (1, 'a;b');", "insert into t (k, v) values (1, 'a;b')"},
      {"insert into t (k, v) values (1, 'it''s;');", "insert into t (k, v) values (1, 'it''s;')"},
      {"select \"a;b\" from t;;", "select \"a;b\" from t"},
  };
  for (const auto& t : takes) EXPECT_EQ(takeCqlStatement(t.text), t.statement) << t.text;

  // Case and the kind of white space between the two words do not matter, line breaks included.
  // "keyspaces" fails because the second word has to match whole.
  EXPECT_TRUE(isCqlCreateKeyspace("CREATE  KEYSPACE ks with replication = {}"));
  EXPECT_TRUE(isCqlCreateKeyspace(" create\r\nkeyspace if not exists ks"));
  EXPECT_FALSE(isCqlCreateKeyspace("create table ks.t (id int primary key)"));
  EXPECT_FALSE(isCqlCreateKeyspace("drop keyspace ks"));
  EXPECT_FALSE(isCqlCreateKeyspace("create keyspaces"));
  EXPECT_TRUE(isCqlSelect("SELECT * from t"));
  EXPECT_TRUE(isCqlSelect("  select count(*) from t"));
  // The first word decides, and it has to be whole: "selected" neither counts inside a literal nor
  // as the start of a statement.
  EXPECT_FALSE(isCqlSelect("insert into t (k, v) values (1, 'selected')"));
  EXPECT_FALSE(isCqlSelect("selected"));

  EXPECT_TRUE(cqlHasWord("select * from t LIMIT 5", "limit"));
  // An underscore is part of a word, so speed_limit does not hold the word limit, nor account the
  // word count. Text inside either kind of quotes is passed over, which the next two lines check.
  EXPECT_FALSE(cqlHasWord("select account, speed_limit from t", "count"));
  EXPECT_FALSE(cqlHasWord("select account, speed_limit from t", "limit"));
  EXPECT_FALSE(cqlHasWord("select * from t where a = 'no limit'", "limit"));
  EXPECT_FALSE(cqlHasWord("select \"limit\" from t", "limit"));
  EXPECT_TRUE(cqlHasWord("select count(*) from t", "count"));

  EXPECT_EQ(cqlPageText("select * from t", 100, GridPageMode::Refresh, 0), "select * from t limit 100");
  // The statement has no offset, so a next page is asked for by reading again from the start with
  // a larger limit: the 100 rows already there and 100 more give limit 200.
  EXPECT_EQ(cqlPageText("select * from t", 100, GridPageMode::NextPage, 100), "select * from t limit 200");
  // Loading everything, or a page size of 0, leaves the statement without a limit.
  EXPECT_EQ(cqlPageText("select * from t", 100, GridPageMode::All, 100), "select * from t");
  EXPECT_EQ(cqlPageText("select * from t", 0, GridPageMode::Refresh, 0), "select * from t");
  // A statement with its own limit keeps it, since a second limit clause would be a syntax error.
  // A count goes out unlimited as well.
  EXPECT_EQ(cqlPageText("select * from t LIMIT 5", 100, GridPageMode::Refresh, 0), "select * from t LIMIT 5");
  EXPECT_EQ(cqlPageText("select count(*) from t", 100, GridPageMode::Refresh, 0), "select count(*) from t");
  EXPECT_EQ(cqlPageText("select speed_limit from t", 100, GridPageMode::Refresh, 0),
            "select speed_limit from t limit 100");
  // CQL wants ALLOW FILTERING at the very end, so the limit has to go in front of it. The next two
  // cases hold the same words in a literal, or as a quoted name and a column, where the limit goes
  // to the end as usual.
  EXPECT_EQ(cqlPageText("select * from t where a = 1 ALLOW FILTERING", 100, GridPageMode::Refresh, 0),
            "select * from t where a = 1 limit 100 ALLOW FILTERING");
  EXPECT_EQ(cqlPageText("select * from t where a = 'allow filtering'", 100, GridPageMode::Refresh, 0),
            "select * from t where a = 'allow filtering' limit 100");
  EXPECT_EQ(
      cqlPageText("select * from t where \"allow\" = 1 and filtering = 2", 100, GridPageMode::Refresh, 0),
      "select * from t where \"allow\" = 1 and filtering = 2 limit 100");

  // Unquoted names fold to lower case as the server does it, so KS.CF gives ks and cf, while the
  // quoted "MyKs" keeps its case. The result has to match the names in the schema.
  const TCqlTarget t = cqlStatementTarget("SELECT * FROM KS.CF", "");
  EXPECT_EQ(t.keyspace, "ks");
  EXPECT_EQ(t.columnFamily, "cf");
  const TCqlTarget q = cqlStatementTarget("SELECT * FROM \"MyKs\".Items", "");
  EXPECT_EQ(q.keyspace, "MyKs");
  EXPECT_EQ(q.columnFamily, "items");
}

// Which selects read stored columns as stored (their rows can be written
// back) and which give columns that hold or are named after something else.
TEST(CassandraStatement, SelectsOfStoredColumnsAsStored) {
  // One entry that is not a bare column name makes the whole select unfit: an alias with or
  // without "as", a function, an element of a map, an expression or a trailing comma. The words
  // distinct and json depend on what follows them: before a comma or "from" they are column names,
  // before another name they are modifiers. Distinct still reads columns as stored, json does not.
  struct {
    const char* statement;
    bool stored;
  } cases[] = {
      {"select * from ks.cf", true},
      {"SELECT k, a FROM KS.CF where k = 1", true},
      {"select \"Key\", \"Va\"\"l\", \"from\" from \"Ks\".\"Cf\"", true},
      {"select distinct k from cf", true},
      {"select distinct, k from cf", true},  // a column named distinct
      {"select json from cf", true},          // a column named json
      {"select\r\nk ,\ta\r\nfrom cf", true},
      {"select k, a as b from cf", false},
      {"select k, a b from cf", false},
      {"select k, writetime(a) from cf", false},
      {"select k, ttl(a) from cf", false},
      {"select token(k), k, a from cf", false},
      {"select count(*) from cf", false},
      {"select k, cast(a as text) from cf", false},
      {"select k, toJson(a) from cf", false},
      {"select json * from cf", false},
      {"select json k, a from cf", false},
      {"select distinct json k from cf", false},
      {"select k, \"a\" as \"b\" from cf", false},
      {"select k, m['x'] from cf", false},
      {"select k, 1 + a from cf", false},
      {"select k, from cf", false},
      {"update cf set a = 'x' where k = 1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(cqlSelectReadsStoredColumns(c.statement), c.stored) << c.statement;
}

// Gives each test a keyspace of its own on the server named by the parameter. A test sets editor
// and selected, calls run() to load the grid through the loader, changes cells, and calls post()
// to write them back; stored() then reads the raw bytes past the grid. What the loader reports is
// gathered in messages.
class CassandraQuery : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    conn = openCassandra(GetParam());
    ks = uniqueName("query");
    cql(*conn,
        "create keyspace " + ks + " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
    // Sets the keyspace of the connection, so that the tests' own statements can name tables
    // without one. The loader does not go by this: it asks for the selected keyspace, which stays
    // empty until a test sets it.
    cql(*conn, "use " + ks);
    loader.conn = conn.get();
    loader.jsonConfig = config;
    // The callbacks capture this and read the members when called, so a test can change editor or
    // selected between two runs without setting up the loader again.
    loader.editorText = [this] { return editor; };
    loader.selectedKeyspace = [this] { return selected; };
    loader.showError = [this](const std::string& m) { messages.push_back("error: " + m); };
    loader.showInfo = [this](const std::string& m) { messages.push_back("info: " + m); };
  }
  // Grid and state live on between calls, which lets a NextPage run carry on from the load before
  // it.
  void run(const std::string& text, GridPageMode mode = GridPageMode::Refresh, int64_t limit = 100) {
    editor = text;
    runGridLoad(grid, loader, mode, limit, state);
  }
  std::vector<std::string> captions() const {
    std::vector<std::string> out;
    for (int c : grid.visibleColumns()) out.push_back(grid.column(c).caption);
    return out;
  }
  // Captions hold the type after the name, as in "count (bigint)", so the name is parsed out
  // before comparing. The result is -1 for a column that is not shown; callers use it as an index
  // unchecked, so they have to name a visible column.
  int column(const std::string& name) const {
    for (int c : grid.visibleColumns())
      if (parseCassandraCaption(grid.column(c).caption).name == name) return c;
    return -1;
  }
  // Compares the text as the grid shows it, not the stored value, and gives the first match or
  // null. Rows that are copies of another are passed over, so that the row handed out for editing
  // is the one in the grid itself.
  GridRow* rowWhere(const std::string& name, const std::string& text) const {
    const int c = column(name);
    for (int i = 0; i < grid.topRowCount(); ++i) {
      GridRow* r = grid.topRow(i);
      if (!r->copyOf() && r->value(c).text() == text) return r;
    }
    return nullptr;
  }
  void edit(GridRow* row, const std::string& name, const Variant& value) {
    grid.setValue(row, column(name), value);
    grid.markRowChanged(row);
  }
  // Keys are checked before anything is written, and the changes are accepted last, which empties
  // the change list so that a later post does not send them again. Keyspace and column family are
  // those the last run() found in its statement. A failed assertion here leaves this method but
  // not the calling test.
  void post() {
    ASSERT_EQ(checkCassandraPostKeys(*conn, grid, loader.keyspace, loader.columnFamily, config), "");
    postCassandraChanges(*conn, grid, loader.keyspace, loader.columnFamily, TTextEncoding::UTF8,
                         cassandra::ConsistencyLevel::ONE);
    acceptPostedChanges(grid, state);
  }
  // The raw bytes of one column of the rows a select returns.
  std::vector<std::string> stored(const std::string& select, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& row : cql(*conn, select).rows)
      for (const auto& c : row.columns)
        if (c.name == name) out.push_back(c.value);
    return out;
  }

  const std::string config = R"({"host":"127.0.0.1","readlevel":"ONE"})";
  // Owns the connection that loader.conn points to. It is declared before the loader, so it is
  // destroyed after it.
  std::unique_ptr<TCassandraConnection> conn;
  std::string ks, editor, selected;
  std::vector<std::string> messages;
  TCassandraQueryLoader loader;
  GridModel grid;
  TGridLoadState state;
};

TEST_P(CassandraQuery, RunnerPagesCountsAndLimits) {
  cql(*conn, "create table items (id int primary key, name text)");
  // 250 rows are more than two pages of 100, so neither the first load nor the next page reaches
  // the end of the table.
  for (int i = 0; i < 250; ++i)
    cql(*conn, std::string("insert into items (id, name) values (").append(std::to_string(i)) +
                   std::string(", 'n").append(std::to_string(i)) + "')");
  run("select * from " + ks + ".items");
  EXPECT_EQ(cassandraQueryStatusText(grid, loader.rowsReturned), "Execute CQL Query :: 100 of 100 rows loaded.");
  EXPECT_TRUE(loader.writable);
  // The second page replaces the first and does not add to it: limit 200 returns rows 1 to 200
  // again, and the grid ends with 200 rows, not 300.
  run("select * from " + ks + ".items", GridPageMode::NextPage);
  EXPECT_EQ(loader.sentText, "select * from " + ks + ".items limit 200");
  EXPECT_EQ(gridRowCount(&grid), 200);
  EXPECT_EQ(cassandraQueryStatusText(grid, loader.rowsReturned), "Execute CQL Query :: 200 of 200 rows loaded.");

  // The count covers all 250 rows although run() passes a page size of 100, as no limit is added
  // to it.
  run("select count(*) from " + ks + ".items");
  EXPECT_EQ(captions(), std::vector<std::string>{"count (bigint)"});
  EXPECT_EQ(grid.topRow(0)->value(column("count")).text(), "250");

  run("select * from " + ks + ".items LIMIT 5");
  EXPECT_EQ(loader.sentText, "select * from " + ks + ".items LIMIT 5");
  EXPECT_EQ(gridRowCount(&grid), 5);

  // The selection of a script, with its ";".
  run("select * from " + ks + ".items where id = 7;");
  EXPECT_EQ(gridRowCount(&grid), 1);

  // A system table can be read but not edited: the load is marked as not writable and its visible
  // columns are read-only. No keyspace is selected here, yet a select that names its own raises no
  // message.
  run("select * from system.local");
  EXPECT_FALSE(loader.writable);
  EXPECT_GE(gridRowCount(&grid), 1);
  for (int c : grid.visibleColumns()) EXPECT_TRUE(grid.column(c).readOnly);
  EXPECT_TRUE(messages.empty());
}

TEST_P(CassandraQuery, StatementsNeedTheSelectedKeyspace) {
  // A statement other than a select needs a selected keyspace even when its text names one. The
  // same text goes through below once selected is set.
  run("create table " + ks + ".notes (id int primary key, body text)");
  EXPECT_EQ(messages, std::vector<std::string>{"error: Unable to determine the keyspace for this CQL statement."});
  messages.clear();
  selected = ks;
  run("create table " + ks + ".notes (id int primary key, body text)");
  EXPECT_EQ(messages, std::vector<std::string>{"info: CQL statement has been executed."});
  // The last semicolon is cut off, the one in the literal is stored. The second insert holds the
  // text "selected", which must not turn it into a select, so the grid is left without columns.
  run("insert into notes (id, body) values (1, 'a;b');");
  run("insert into notes (id, body) values (2, 'selected')");
  EXPECT_EQ(grid.visibleColumns().size(), 0u);
  EXPECT_EQ(stored("select body from " + ks + ".notes where id = 1", "body"), std::vector<std::string>{"a;b"});
  EXPECT_EQ(stored("select body from " + ks + ".notes where id = 2", "body"), std::vector<std::string>{"selected"});
  // A select of an empty table shows the schema's columns.
  cql(*conn, "create table empty_cf (id int primary key, v text)");
  run("select * from empty_cf");
  EXPECT_EQ(gridRowCount(&grid), 0);
  EXPECT_EQ(grid.visibleColumns().size(), 2u);
}

TEST_P(CassandraQuery, PostsOnlyChangedCellsInServerOrder) {
  cql(*conn, "create table cf (k int, c text, a text, d double, b blob, s set<int>, primary key (k, c))");
  cql(*conn, "insert into cf (k, c, a, d) values (1, 'x', 'old', 3.14159265)");
  cql(*conn, "insert into cf (k, c, a, d) values (2, 'y', 'two', 1.5)");
  // Posting has to match cells to columns by name, not by position, and find the schema's
  // lower-case names for the upper-case ones typed here.
  run("SELECT d, a, c, k FROM " + upper(ks) + ".CF");  // the columns in another order, upper case
  ASSERT_EQ(loader.columnFamily, "cf");
  ASSERT_EQ(loader.keyspace, ks);
  GridRow* one = rowWhere("k", "1");
  ASSERT_NE(one, nullptr);
  // The grid's text has lost digits. Were the untouched cell written back with the edited one, the
  // stored double would change, which the comparison of the full value below would show.
  EXPECT_NE(one->value(column("d")).text(), "3.14159265");  // shown rounded
  edit(one, "a", Variant::wideText("new"));
  post();
  EXPECT_EQ(stored("select a from cf where k = 1 and c = 'x'", "a"), std::vector<std::string>{"new"});
  const auto d = stored("select d from cf where k = 1 and c = 'x'", "d");
  ASSERT_EQ(d.size(), 1u);
  double back = 0;
  // Cassandra sends a double as 8 bytes, highest first. Reversing them gives the order of a
  // little-endian host, so the copy yields the number.
  std::string be(d[0].rbegin(), d[0].rend());
  std::memcpy(&back, be.data(), 8);
  EXPECT_EQ(back, 3.14159265);
  EXPECT_TRUE(grid.changeList().empty());

  // New rows with a blob from a file, an empty text and sets in both forms;
  // a deletion of row 2.
  selected = ks;
  run("select * from cf");
  // The length is given because the first byte is zero, where a plain C string would end.
  const std::string blob("\x00\x01\xfe\xff", 4);
  const struct {
    const char* k;
    const char* set;
  } rows[] = {{"10", "[1, 2, 3]"}, {"11", "{ 1 , 2 , 3 }"}};
  for (const auto& r : rows) {
    GridRow* row = addWorkspaceRow(grid, false);
    grid.setValue(row, column("k"), Variant::wideText(r.k));
    grid.setValue(row, column("c"), Variant::wideText("z"));
    grid.setValue(row, column("a"), Variant::wideText(""));
    grid.setValue(row, column("d"), Variant::wideText("2.5"));
    // The prefix marks the text as base64 content, so that the blob receives the four decoded
    // bytes and not the text itself.
    grid.setValue(row, column("b"),
                  Variant::wideText("&base64;" + base64Encode(reinterpret_cast<const uint8_t*>(blob.data()), 4)));
    grid.setValue(row, column("s"), Variant::wideText(r.set));
  }
  // The deletion goes by the focused row. It waits in the grid with the two new rows, and a single
  // post writes all three.
  grid.setFocusedRow(rowWhere("k", "2"));
  EXPECT_EQ(deleteWorkspaceRows(grid), 1);
  post();
  for (const char* k : {"10", "11"}) {
    const std::string where = std::string("select * from cf where k = ") + k + " and c = 'z'";
    EXPECT_EQ(stored(where, "b"), std::vector<std::string>{blob}) << k;
    EXPECT_EQ(stored(where, "a"), std::vector<std::string>{""}) << k;
    const auto s = stored(where, "s");
    ASSERT_EQ(s.size(), 1u);
    // Both spellings of the set must give the same bytes. The expected ones are built with the
    // connection's field width, because the lengths inside a collection take 2 or 4 bytes
    // depending on the server.
    EXPECT_EQ(s[0], getSetData("int", Variant::wideText("[1,2,3]"), TTextEncoding::UTF8, conn->collectionFieldWidth()))
        << k;
  }
  EXPECT_TRUE(cql(*conn, "select * from cf where k = 2 and c = 'y'").rows.empty());
}

TEST_P(CassandraQuery, KeyColumnsAndKeyOnlyTables) {
  cql(*conn, "create table cf (k int, c int, v text, primary key (k, c))");
  cql(*conn, "insert into cf (k, c, v) values (1, 2, 'a')");
  // The clustering column c is left out, so a row of this grid cannot be told from others with the
  // same k. The check has to refuse before anything is posted.
  run("select k, v from " + ks + ".cf");
  EXPECT_EQ(checkCassandraPostKeys(*conn, grid, ks, "cf", config),
            "Not all primary key columns can be found for column family " + ks +
                ".cf data change. Please select all primary key columns.");

  // With no column outside the key, an insert has nothing but key cells to write, and it must
  // still create the row.
  cql(*conn, "create table keys_only (k int, c int, primary key (k, c))");
  cql(*conn, "insert into keys_only (k, c) values (1, 1)");
  selected = ks;
  run("select * from keys_only");
  GridRow* row = addWorkspaceRow(grid, false);
  grid.setValue(row, column("k"), Variant::wideText("5"));
  grid.setValue(row, column("c"), Variant::wideText("6"));
  grid.setFocusedRow(rowWhere("k", "1"));
  deleteWorkspaceRows(grid);
  post();
  const auto rows = cql(*conn, "select * from keys_only").rows;
  // One row at the start, (5, 6) added and (1, 1) deleted: 1 + 1 - 1 = 1.
  ASSERT_EQ(rows.size(), 1u);
}

// A quoted column name holding "(" is its whole name: an edit of another
// column leaves it as stored, an edit of it is written to it, and the grid's
// JSON export keeps it with its type.
TEST_P(CassandraQuery, AColumnNameWithABracketStaysWhole) {
  // These names look like the type part that a caption carries after the name. Parsing must take
  // off what the caption added and no bracket of the name itself.
  const std::vector<std::string> names = {"f (x)", "(y)", "g(", "h (int)(*)"};
  // The three lists grow in step, so position i means the same column in each. After the loop the
  // values read 1, 'n', 1, 1, 1, 1.
  std::string columns = "\"k (*)\" int primary key, n text", quoted = "\"k (*)\", n", values = "1, 'n'";
  for (const std::string& name : names) {
    columns += ", \"" + name + "\" int";
    quoted += ", \"" + name + "\"";
    values += ", 1";
  }
  cql(*conn, "create table cf (" + columns + ")");
  cql(*conn, "insert into cf (" + quoted + ") values (" + values + ")");
  selected = ks;
  run("select * from cf");
  ASSERT_EQ(gridRowCount(&grid), 1);
  ASSERT_GE(column("k (*)"), 0);
  EXPECT_TRUE(parseCassandraCaption(grid.column(column("k (*)")).caption).key);
  const std::string where = "select * from cf where \"k (*)\" = 1";
  // Reads the whole row by its key, so a write that went to a wrong column shows up as a
  // difference too.
  auto storedRow = [&] {
    std::map<std::string, std::string> cells;
    for (const auto& row : cql(*conn, where).rows)
      for (const auto& c : row.columns) cells[c.name] = c.value;
    return cells;
  };
  std::map<std::string, std::string> expected = storedRow();
  ASSERT_EQ(expected.size(), names.size() + 2);
  edit(grid.topRow(0), "n", Variant::wideText("m"));
  post();
  expected["n"] = "m";
  EXPECT_EQ(storedRow(), expected);
  // The int 3 as stored: four bytes, highest first. The length is needed because of the leading
  // zeros.
  const std::string three("\0\0\0\3", 4);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_GE(column(name), 0);
    edit(grid.topRow(0), name, Variant::wideText("3"));
    post();
    // The expected row gathers the edits so far, so each round also checks that earlier columns
    // kept their 3.
    expected[name] = three;
    EXPECT_EQ(storedRow(), expected);
  }

  const rudo::test::TempDir folder;
  const std::string path = (folder.path() / (ks + ".json")).string();
  ASSERT_EQ(exportGridJson(grid, path, *cassandraGridJsonRules()).error, "");
  std::ifstream in(path);
  // With exceptions off, a file that is not JSON gives a discarded value, which the size check
  // reports with its dump.
  const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(in, nullptr, false);
  // The four bracketed names, the key and n make 6 members. The int columns are read back as
  // numbers, so they must not have been exported as text.
  EXPECT_EQ(doc.size(), names.size() + 2) << doc.dump();
  EXPECT_EQ(doc.value("k (*)", 0), 1) << doc.dump();
  EXPECT_EQ(doc.value("n", ""), "m") << doc.dump();
  for (const std::string& name : names) EXPECT_EQ(doc.value(name, 0), 3) << doc.dump();
}

// Runs the whole fixture once against each of the two servers.
INSTANTIATE_TEST_SUITE_P(Layouts, CassandraQuery, ::testing::Values("cassandra", "cassandra2"));
