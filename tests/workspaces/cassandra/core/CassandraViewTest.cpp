// The window-free routines of the Cassandra window: statement targets, the
// picker's description, captions and editors, and the view loader against
// servers of both schema generations.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "access/thrift/ThriftPeers.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/GridRows.h"
#include "workspaces/widecolumn/core/CassandraView.h"

using rudo::test::cql;
using rudo::test::openCassandra;
using rudo::test::uniqueName;

// A keyspace written in the statement wins over the selected one, which serves only as the
// fallback: "other.users" with "demo" selected gives "other", plain "users" gives "demo". The word
// that introduces the table must be a whole "from" outside quotes, so "fromage", a column named
// "from" in double quotes and a literal holding "from x" are all passed over. Quoted names keep
// their case and blanks. Without a table the selected keyspace still comes back, with an empty
// column family.
TEST(CassandraTarget, ParseCqlTarget) {
  struct Case {
    const char* cql;
    const char* selected;
    const char* keyspace;
    const char* columnFamily;
  } cases[] = {
      {"select * from users", "demo", "demo", "users"},
      {"select * from other.users", "demo", "other", "users"},
      {"select * from users", "", "", "users"},
      {"select * from ks.cf limit 10", "", "ks", "cf"},
      {"select * from ks.cf\rwhere a = 1", "", "ks", "cf"},
      {"select * from ks.cf\twhere a = 1", "", "ks", "cf"},
      {"select * from ks.cf\nwhere a = 1", "", "ks", "cf"},
      {"select * from ks.cf;", "", "ks", "cf"},
      {"select fromage from ks.cf", "", "ks", "cf"},
      {"select \"from\" from ks.cf", "", "ks", "cf"},
      {"select * from ks.cf where a = 'from x'", "", "ks", "cf"},
      {"select * from \"MyKs\".\"My Table\" limit 1", "", "MyKs", "My Table"},
      {"select *   from    ks.cf", "", "ks", "cf"},
      {"select now()", "demo", "demo", ""},
      {"select * from", "", "", ""},
  };
  for (const Case& c : cases) {
    const TCqlTarget t = parseCqlTarget(c.cql, c.selected);
    EXPECT_EQ(t.keyspace, c.keyspace) << c.cql;
    EXPECT_EQ(t.columnFamily, c.columnFamily) << c.cql;
  }
}

// The query is stored with its outer blanks and line end removed but its letter case kept, while
// the unquoted names KS.CF are folded to lower case, as CQL itself does.
TEST(CassandraTarget, PickerDescription) {
  std::string description, error;
  ASSERT_TRUE(buildCassandraDataSource("  Select * From KS.CF limit 10 \r\n", "", description, error));
  // Compared as text, so the order of the JSON members is fixed here too.
  EXPECT_EQ(description, R"({"keyspace":"ks","columnfamily":"cf","query":"Select * From KS.CF limit 10"})");
  EXPECT_FALSE(buildCassandraDataSource("select * from users", "", description, error));
  EXPECT_EQ(error, "Unable to determine keyspace from CQL statement.");
  EXPECT_FALSE(buildCassandraDataSource("select now()", "demo", description, error));
  EXPECT_EQ(error, "Unable to determine column family from CQL statement.");
  // The description string is shared by all the calls, so the test stops here on failure rather
  // than parse text left by an earlier call.
  ASSERT_TRUE(buildCassandraDataSource("select * from users", "demo", description, error));
  EXPECT_EQ(nlohmann::json::parse(description)["keyspace"], "demo");
}

// The integer cases sit on both sides of a limit: 2^31 - 1 passes as int and 2^31 does not, and
// the same holds for bigint at 2^63. A varint has no range limit but takes no fraction. A float
// ends near 3.403e38, so 3.4e38 fits and 3.5e38 does not; 1e400 is beyond a double. A blank text
// is accepted for a number column.
TEST(CassandraColumns, NumberEditorTexts) {
  struct {
    const char* type;
    const char* text;
    bool accepted;
  } cases[] = {{"int", "2147483647", true},
               {"int", "2147483648", false},
               {"bigint", "9223372036854775807", true},
               {"bigint", "9223372036854775808", false},
               {"varint", "-123456789012345678901234567890", true},
               {"varint", "1.5", false},
               {"decimal", "1234567890.1234567890", true},
               {"decimal", "-1e-30", true},
               {"decimal", "1,5", false},
               {"double", "3.141592653589793", true},
               {"double", "1e400", false},
               {"float", "3.4e38", true},
               {"float", "3.5e38", false},
               {"bigint", "  ", true},
               {"int", "seven", false}};
  // An empty error text means the number was accepted.
  for (const auto& c : cases) {
    const std::string error = cqlNumberTextError(c.type, c.text);
    EXPECT_EQ(error.empty(), c.accepted) << c.type << " " << c.text << ": " << error;
  }
  // The message quotes the text without its outer blanks.
  EXPECT_EQ(cqlNumberTextError("bigint", " 12abc "), "'12abc' is not a valid bigint number.");

  // The same value, whatever the text.
  EXPECT_TRUE(sameCqlValueText("double", "3.141593", "3.1415930"));
  // For whole numbers a plus sign and leading zeros do not count as a change.
  EXPECT_TRUE(sameCqlValueText("bigint", "+7", "7"));
  EXPECT_TRUE(sameCqlValueText("varint", "007", "7"));
  // Both numbers lie above 2^53, where a double holds only even integers: ...213 would round to
  // ...212, so a comparison by way of double would call them equal and lose the user's edit.
  EXPECT_FALSE(sameCqlValueText("bigint", "9007199254741213", "9007199254741212"));
  // These two texts also parse to the same double, so decimals have to be compared by their
  // digits.
  EXPECT_FALSE(sameCqlValueText("decimal", "0.1", "0.10000000000000001"));
  EXPECT_FALSE(sameCqlValueText("decimal", "1.5", "1.50"));  // another scale
  // Two blank texts are the same value, but blank and zero are not.
  EXPECT_TRUE(sameCqlValueText("int", "", " "));
  EXPECT_FALSE(sameCqlValueText("int", "", "0"));
}

// A caption carries the column's name, its type in brackets and "(*)" for a key, and parsing it
// must give the three parts back. The type may itself hold commas, blanks and angle brackets, as
// "map<text, int>" does.
TEST(CassandraColumns, CaptionsEditorsAndKeyspaces) {
  EXPECT_EQ(cassandraColumnCaption("id", "uuid", true), "id (uuid)(*)");
  EXPECT_EQ(cassandraColumnCaption("tags", "list<int>", false), "tags (list<int>)");
  const TCassandraCaption c = parseCassandraCaption("attrs (map<text, int>)(*)");
  EXPECT_EQ(c.name, "attrs");
  EXPECT_EQ(c.cqlType, "map<text, int>");
  EXPECT_TRUE(c.key);
  // A caption without a bracketed type is a plain name.
  EXPECT_FALSE(parseCassandraCaption("count").typed);

  // Type names match whatever their case ("Decimal"). Collections go to the value panel whatever
  // their element type, and "text" goes there while "varchar" gets the plain text editor.
  struct {
    const char* type;
    TCqlEditorKind kind;
  } editors[] = {{"bigint", TCqlEditorKind::Spin},     {"Decimal", TCqlEditorKind::Spin},
                 {"float", TCqlEditorKind::Spin},      {"varint", TCqlEditorKind::Spin},
                 {"text", TCqlEditorKind::ValuePanel}, {"ascii", TCqlEditorKind::ValuePanel},
                 {"list<int>", TCqlEditorKind::ValuePanel}, {"map<text, int>", TCqlEditorKind::ValuePanel},
                 {"set<text>", TCqlEditorKind::ValuePanel}, {"blob", TCqlEditorKind::ValuePanel},
                 {"boolean", TCqlEditorKind::CheckBox}, {"timestamp", TCqlEditorKind::DateTime},
                 {"uuid", TCqlEditorKind::Text},       {"varchar", TCqlEditorKind::Text}};
  for (const auto& e : editors) EXPECT_EQ(cqlEditorKind(e.type), e.kind) << e.type;

  // In these four calls a key cell follows the first flag and any other cell the second, so
  // swapping the flags turns each answer round.
  EXPECT_TRUE(cassandraCellEditable("id (int)(*)", true, false));
  EXPECT_FALSE(cassandraCellEditable("id (int)(*)", false, true));
  EXPECT_TRUE(cassandraCellEditable("name (text)", false, true));
  EXPECT_FALSE(cassandraCellEditable("name (text)", true, false));

  // Letter case is ignored, but the prefix "system_" is not enough: "system_schema" and
  // "system_distributed" do not count as system keyspaces.
  for (const char* k : {"system", "SYSTEM_AUTH", "system_traces"}) EXPECT_TRUE(isSystemKeyspace(k)) << k;
  for (const char* k : {"system_schema", "system_distributed", "demo"}) EXPECT_FALSE(isSystemKeyspace(k)) << k;

  const std::string config = R"({"host":"127.0.0.1","port":9160})";
  EXPECT_EQ(cassandraLoadingCaption(config), "Cassandra :: (127.0.0.1:9160)");
  EXPECT_EQ(cassandraHeaderCaption("ks", "cf", config), "Cassandra :: ks.cf (127.0.0.1:9160)");
}

// The view loader against a server of each generation.
class CassandraViewLoad : public ::testing::TestWithParam<std::string> {
 protected:
  // The keyspace is created and then made current with "use", so the tests can create their tables
  // without naming it. The loader starts out pointed at that same keyspace.
  void SetUp() override {
    conn = openCassandra(GetParam());
    ks = uniqueName("view");
    cql(*conn,
        "create keyspace " + ks + " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
    cql(*conn, "use " + ks);
    loader.conn = conn.get();
    loader.jsonConfig = R"({"host":"127.0.0.1","readlevel":"ONE"})";
    // The callback reads the fixture's fields when it is called, so a test redirects the next load
    // by assigning keyspace or columnFamily.
    loader.target = [this](std::string& k, std::string& cf) {
      k = keyspace;
      cf = columnFamily;
    };
    loader.showError = [this](const std::string& m) { errors.push_back(m); };
    keyspace = ks;
  }
  // The load state lives in the fixture, which lets a NextPage call go on from where the previous
  // load stopped.
  int64_t load(GridPageMode mode, int64_t limit) {
    return runGridLoad(grid, loader, mode, limit, state);
  }
  // Takes the visible columns only, which leaves out the change status column that the grid also
  // holds.
  std::vector<std::string> captions() const {
    std::vector<std::string> out;
    for (int c : grid.visibleColumns()) out.push_back(grid.column(c).caption);
    return out;
  }
  // Matches the start of the caption, so callers pass "l " or "s " with the blank to keep a short
  // name from matching a longer one. The row must exist; a missing column gives a marker text that
  // shows up in the failed comparison.
  std::string cellOf(int row, const std::string& captionStart) const {
    for (int c = 0; c < grid.columnCount(); ++c)
      if (grid.column(c).caption.rfind(captionStart, 0) == 0) return grid.topRow(row)->value(c).text();
    return "<no column>";
  }

  // The loader holds a plain pointer to this connection. Declared first, the connection is
  // destroyed after the loader.
  std::unique_ptr<TCassandraConnection> conn;
  // "ks" is the keyspace the test created; "keyspace" is the one the loader is told to read, and
  // tests change it.
  std::string ks, keyspace, columnFamily;
  std::vector<std::string> errors;
  TCassandraViewLoader loader;
  GridModel grid;
  TGridLoadState state;
};

// 250 rows read by hundreds give 100, 200 and then 250 rows, the last page being a partial one.
TEST_P(CassandraViewLoad, PagesAllAndNoLimit) {
  cql(*conn, "create table items (id int primary key, name text, flag boolean)");
  for (int i = 0; i < 250; ++i)
    cql(*conn, std::string("insert into items (id, name, flag) values (").append(std::to_string(i)) +
                   std::string(", 'n").append(std::to_string(i)) + "', true)");
  columnFamily = "items";
  load(GridPageMode::Refresh, 100);
  EXPECT_EQ(gridRowCount(&grid), 100);
  EXPECT_EQ(loader.rowsReturned, 100);
  load(GridPageMode::NextPage, 100);
  EXPECT_EQ(gridRowCount(&grid), 200);
  // Kept to show that neither later pages nor "all" add the columns a second time.
  const int columns = grid.columnCount();
  load(GridPageMode::NextPage, 100);
  EXPECT_EQ(gridRowCount(&grid), 250);
  EXPECT_EQ(cassandraViewStatusText(grid, loader.rowsReturned), "View Data :: 250 of 250 rows loaded.");
  EXPECT_EQ(grid.columnCount(), columns);

  // Goes back to 100 rows first, so the 250 that follow come from the "all" load itself, without
  // duplicates.
  load(GridPageMode::Refresh, 100);
  load(GridPageMode::All, 100);
  EXPECT_EQ(gridRowCount(&grid), 250);
  EXPECT_EQ(grid.columnCount(), columns);  // "all" adds no columns

  // A limit of 0 reads every row.
  load(GridPageMode::Refresh, 0);
  EXPECT_EQ(gridRowCount(&grid), 250);
  EXPECT_EQ(cellOf(0, "flag"), "True");
  EXPECT_TRUE(loader.writable);
  // The key comes first and the others follow by name, not in the order of the create statement.
  EXPECT_EQ(captions(), (std::vector<std::string>{"id (int)(*)", "flag (boolean)", "name (text)"}));
}

TEST_P(CassandraViewLoad, CollectionsAndQuotedNames) {
  cql(*conn, "create table \"MyTable\" (id int, seq int, l list<int>, s set<int>, primary key (id, seq))");
  cql(*conn, "insert into \"MyTable\" (id, seq, l, s) values (1, 2, [1, 2], {1, 2})");
  // The name is given without quotes. CQL folds an unquoted name to lower case, so the select
  // finds the table only if the loader quotes it.
  columnFamily = "MyTable";  // as the server lists it
  load(GridPageMode::Refresh, 100);
  // The cell checks below read row 0, so the test must stop if it is not there.
  ASSERT_EQ(gridRowCount(&grid), 1);
  EXPECT_EQ(cellOf(0, "l "), "[ 1 , 2 ]");
  EXPECT_EQ(cellOf(0, "s "), "{ 1 , 2 }");
  EXPECT_EQ(cellOf(0, "seq "), "2");
  EXPECT_NE(grid.column(0).caption.find("(*)"), std::string::npos);
  EXPECT_EQ(parseCassandraCaption(grid.column(1).caption).key, true);  // clustering
  EXPECT_EQ(readCassandraColumnFamilies(*conn, ks, cassandra::ConsistencyLevel::ONE),
            std::vector<std::string>{"MyTable"});
}

// With no rows to take columns from, the captions have to come from the schema. Both parts of the
// partition key (device, day) and the clustering column seq carry the key mark.
TEST_P(CassandraViewLoad, EmptyColumnFamilyShowsSchemaColumns) {
  cql(*conn, "create table events (device text, day int, seq bigint, note text, primary key ((device, day), seq))");
  columnFamily = "events";
  load(GridPageMode::Refresh, 100);
  EXPECT_EQ(gridRowCount(&grid), 0);
  std::vector<std::string> got = captions();
  // Sorted so that the check does not depend on the order in which the schema lists the columns.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"day (int)(*)", "device (text)(*)", "note (text)", "seq (bigint)(*)"}));
  EXPECT_TRUE(grid.hasChangeStatusColumn());
}

TEST_P(CassandraViewLoad, KeyspacesSystemAndErrors) {
  const auto keyspaces = readCassandraKeyspaces(*conn, cassandra::ConsistencyLevel::ONE);
  EXPECT_NE(std::find(keyspaces.begin(), keyspaces.end(), ks), keyspaces.end());
  EXPECT_NE(std::find(keyspaces.begin(), keyspaces.end(), "system"), keyspaces.end());

  // A missing keyspace is told through showError exactly once and does not throw; the grid still
  // gets its change status column.
  keyspace = "";
  columnFamily = "whatever";
  load(GridPageMode::Refresh, 10);
  EXPECT_EQ(errors, std::vector<std::string>{"Keyspace is not specified."});
  EXPECT_TRUE(grid.hasChangeStatusColumn());

  // A system keyspace can be read, but the loader reports it as not writable and each visible
  // column is read-only.
  keyspace = "system";
  columnFamily = "local";
  load(GridPageMode::Refresh, 10);
  EXPECT_FALSE(loader.writable);
  EXPECT_GE(gridRowCount(&grid), 1);
  for (int c : grid.visibleColumns()) EXPECT_TRUE(grid.column(c).readOnly);

  // A failed select reaches the caller after the final steps.
  keyspace = ks;
  columnFamily = "missing";
  EXPECT_ANY_THROW(load(GridPageMode::Refresh, 10));
  // Only the change status column is left: the columns of the "system.local" load before it are
  // gone.
  EXPECT_EQ(grid.columnCount(), 1);
  EXPECT_TRUE(grid.hasChangeStatusColumn());
}

// Runs each of the load tests once per server, as the name given here is what SetUp hands to
// openCassandra.
INSTANTIATE_TEST_SUITE_P(Layouts, CassandraViewLoad, ::testing::Values("cassandra", "cassandra2"));
