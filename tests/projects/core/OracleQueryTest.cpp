// The Oracle query window's routines without a window, on the SQLite test
// driver: paged runs into the grid, cell typing, both JSON exports, the
// template file and the data-source description.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/grid/GridModel.h"
#include "platform/oracle/OraDriver.h"
#include "platform/oracle/TOraQuery.h"
#include "platform/oracle/TOraSQL.h"
#include "platform/oracle/TOraSession.h"
#include "projects/core/OracleQuery.h"
#include "support/FileSizeLimit.h"
#include "support/FullDevice.h"
#include "support/TestPaths.h"
#include "support/oracle/TSqliteOraDriver.h"

namespace {

namespace fs = std::filesystem;

// Reads in binary, so line ends and raw bytes compare exactly. A file that can't be opened gives
// an empty string, so a test that cares about existence must ask for it separately.
std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Records what a command reported and cancels after a given number of checks.
struct Progress : IOraProgress {
  std::vector<std::string> texts;
  // Counts the calls of cancelled(), not the rows or the reports.
  int checks = 0;
  // With -1 the run is never cancelled, because the count of checks starts at 1.
  int cancelAfter = -1;
  void showProgress(int, const std::string& text) override { texts.push_back(text); }
  // The left side always runs and does the counting; the right side keeps the answer true
  // afterwards. With cancelAfter 4, checks 1 to 3 say no, the fourth says yes by equality, and
  // later ones say yes because the count is above 4.
  bool cancelled() override { return ++checks == cancelAfter || (cancelAfter >= 0 && checks > cancelAfter); }
};

// Gives each test a connected session on a database folder of its own. The tables are made by the
// tests that need them, through exec, fillNumbers and fillTypes.
class OracleQueryTest : public ::testing::Test {
 protected:
  // The driver has to be installed and its folder has to exist before Connect, which is therefore
  // the last step.
  void SetUp() override {
    driver = std::make_shared<TSqliteOraDriver>(dir.path() / "db");
    fs::create_directories(dir.path() / "db");
    previous = setOraDriver(driver);
    session.Username = "scott";
    session.Password = "tiger";
    session.Server = "testdb";
    session.Connect();
  }
  // The session is a plain member and outlives this call, so it is disconnected by hand while the
  // test driver is still installed.
  void TearDown() override {
    session.Disconnect();
    setOraDriver(previous);
  }
  // For statements without a result set; a failure comes out as an exception and ends the test.
  void exec(const std::string& sql) {
    TOraSQL s(&session);
    s.setSQL(sql);
    s.Execute();
  }
  // Fills ids 1 to rows with names "row 1", "row 2" and so on. The recursive query adds x + 1
  // while x is below rows: for 3 it gives 1, then 2, then 3. It starts with a row of its own, so
  // rows must be at least 1.
  void fillNumbers(int rows) {
    exec("create table nums (id number(6), name varchar2(20))");
    exec("insert into nums (id, name) with recursive c(x) as (select 1 union all select x + 1 from c where x < " +
         std::to_string(rows) + ") select x, 'row ' || x from c");
  }
  // Makes one row with a column for each kind of field, on which the grid and export tests base
  // their expected values.
  void fillTypes() {
    exec("create table types (n number(6), f number(10,2), s varchar2(40), d date, ts timestamp(6), r raw(8), "
         "b blob, c clob)");
    TOraSQL ins(&session);
    ins.setSQL("insert into types (n, f, s, d, ts, r, b, c) values (:n, :f, :s, :d, :ts, :r, :b, :c)");
    ins.ParamByName("n").setAsInteger(7);
    ins.ParamByName("f").setAsFloat(2.5);
    // The outer blanks and the quote entities are there on purpose: the grid is expected to show
    // the text without the blanks and with real quotes.
    ins.ParamByName("s").setAsString(" say &quot;hi&quot; ");
    ins.ParamByName("d").setAsDateTime(oraEncodeDateTime(2020, 5, 17, 8, 30, 0));
    ins.ParamByName("ts").setAsString("2020-05-17 08:30:00.123456");
    // The two bytes are 0x41 and 0x42, so the RAW column shows as 4142.
    ins.ParamByName("r").setAsBlob(std::string("AB", 2));
    ins.ParamByName("b").setDataType(TFieldType::ftOraBlob);
    // The length is passed explicitly, and 0xff is no valid UTF-8, so these three bytes can't pass
    // as text. In base64 they are AQL/.
    ins.ParamByName("b").setAsBlob(std::string("\x01\x02\xff", 3));
    ins.ParamByName("c").setDataType(TFieldType::ftOraClob);
    // The CLOB holds a JSON object, so that the tests can see whether it is embedded as an object
    // or written as a string.
    ins.ParamByName("c").setAsString("{\"a\":1}");
    ins.Execute();
  }
  // Works for queries that select the id first. Rows count from 0, so in a list ordered by id, row
  // 99 holds id 100.
  int idAt(const GridModel& grid, int row) const { return static_cast<int>(grid.topRow(row)->value(0).asInt64()); }

  // Declared ahead of the driver and the session, so the folder is removed after both are gone.
  rudo::test::TempDir dir;
  std::shared_ptr<TSqliteOraDriver> driver;
  std::shared_ptr<IOraDriver> previous;
  TOraSession session;
};

TEST_F(OracleQueryTest, QueryTextIsTheTrimmedSelectionOrTheWholeText) {
  EXPECT_EQ(oracleQueryText("  select 1 from dual \r\n", ""), "select 1 from dual");
  // A selection takes the place of the whole text and is trimmed like it. A selection of blanks
  // and line ends alone, as in the next check, counts as none.
  EXPECT_EQ(oracleQueryText("select a from t; select b from t", " select b from t "), "select b from t");
  EXPECT_EQ(oracleQueryText("select a from t", " \r\n "), "select a from t");
  // The line break before the closing bracket matters: a statement ending in a "--" comment would
  // otherwise swallow the bracket.
  EXPECT_EQ(countQuerySql("select b from t"), "select count(*) from ( \r\nselect b from t\r\n )");
}

TEST_F(OracleQueryTest, PagesThroughTheRowsByTheRowLimit) {
  // With a limit of 100, 250 rows make two full pages and a short one of 50.
  fillNumbers(250);
  GridModel grid;
  const std::string sql = "select id, name from nums order by id";
  // The status tells how many rows the grid now holds, not how many this page brought, next to the
  // total for the whole query.
  EXPECT_EQ(runOracleQuery(session, sql, grid, GridPageMode::Refresh, 100, nullptr),
            "Query Status :: 100 of total 250 rows loaded. ");
  ASSERT_EQ(grid.topRowCount(), 100);
  EXPECT_EQ(idAt(grid, 99), 100);
  // The hidden change-status column follows the field columns.
  ASSERT_EQ(grid.columnCount(), 3);
  // Field columns are read-only and come first, so a field's index in the query is also its column
  // index in the grid.
  EXPECT_EQ(grid.column(0).caption, "id");
  EXPECT_TRUE(grid.column(0).readOnly);
  EXPECT_EQ(grid.column(2).caption, "$ChangeStatus$");
  EXPECT_FALSE(grid.column(2).visible);

  EXPECT_EQ(runOracleQuery(session, sql, grid, GridPageMode::NextPage, 100, nullptr),
            "Query Status :: 200 of total 250 rows loaded. ");
  // The page seam: row 99 held id 100 and row 100 holds id 101, so nothing is repeated or left
  // out. This relies on the query's order by, since without one the order could differ between
  // runs.
  EXPECT_EQ(idAt(grid, 100), 101);
  EXPECT_EQ(idAt(grid, 199), 200);
  runOracleQuery(session, sql, grid, GridPageMode::NextPage, 100, nullptr);
  ASSERT_EQ(grid.topRowCount(), 250);
  EXPECT_EQ(idAt(grid, 249), 250);
  // Later pages add rows only; the columns built by the first run are neither repeated nor moved.
  EXPECT_EQ(grid.columnCount(), 3);
  EXPECT_EQ(grid.column(2).caption, "$ChangeStatus$");

  // From the first page, "all" adds every remaining row.
  runOracleQuery(session, sql, grid, GridPageMode::Refresh, 100, nullptr);
  // The 100 rows already loaded stay and 150 follow. The row limit of 100 is still passed, but
  // does not apply in this mode.
  EXPECT_EQ(runOracleQuery(session, sql, grid, GridPageMode::All, 100, nullptr),
            "Query Status :: 250 of total 250 rows loaded. ");
  EXPECT_EQ(idAt(grid, 100), 101);
  EXPECT_EQ(idAt(grid, 249), 250);

  // No limit: one run reads everything.
  GridModel all;
  // A limit of 0 stands for no limit.
  runOracleQuery(session, sql, all, GridPageMode::Refresh, 0, nullptr);
  EXPECT_EQ(all.topRowCount(), 250);
}

TEST_F(OracleQueryTest, ReportsEveryTenthRowAndStopsWhenCancelled) {
  fillNumbers(35);
  GridModel grid;
  Progress p;
  runOracleQuery(session, "select id from nums", grid, GridPageMode::Refresh, 0, &p);
  // Reports come at rows 10, 20 and 30. The last 5 of the 35 rows bring no report of their own.
  ASSERT_EQ(p.texts.size(), 3u);
  EXPECT_EQ(p.texts[0], "Load Progress :: 10 of 35 rows loaded.");

  Progress cancel;
  // Stopping is no error: the rows read up to the fourth check stay in the grid, and the status
  // gives 4 against the full total of 35.
  cancel.cancelAfter = 4;
  EXPECT_EQ(runOracleQuery(session, "select id from nums", grid, GridPageMode::Refresh, 0, &cancel),
            "Query Status :: 4 of total 35 rows loaded. ");
}

TEST_F(OracleQueryTest, AFailedRunKeepsTheGridAndRaises) {
  fillNumbers(20);
  GridModel grid;
  // Loads half of the 20 rows first, so that a change made by either failing run below would show.
  runOracleQuery(session, "select id from nums", grid, GridPageMode::Refresh, 10, nullptr);
  ASSERT_EQ(grid.topRowCount(), 10);
  EXPECT_THROW(runOracleQuery(session, "select nothing from nowhere", grid, GridPageMode::NextPage, 10, nullptr),
               EOraError);
  EXPECT_EQ(grid.topRowCount(), 10);
  // A refresh normally replaces the rows, so the old ones may go only once the new query is known
  // to work. Clearing first would leave an empty grid here.
  EXPECT_THROW(runOracleQuery(session, "select nothing from nowhere", grid, GridPageMode::Refresh, 10, nullptr),
               EOraError);
  EXPECT_EQ(grid.topRowCount(), 10);
  // The two columns are id and the hidden change-status column.
  EXPECT_EQ(grid.columnCount(), 2);
  // An update of the grid must be closed even when the run ends with an exception.
  EXPECT_FALSE(grid.isUpdating());
  EXPECT_EQ(grid.column(grid.columnCount() - 1).caption, "$ChangeStatus$");
  // A query without rows leaves an empty grid with its columns reset.
  EXPECT_EQ(runOracleQuery(session, "select id from nums where id < 0", grid, GridPageMode::Refresh, 10, nullptr), "");
  // A result without rows is told by an empty status text, and unlike after a failure the 10 old
  // rows are gone.
  EXPECT_EQ(grid.topRowCount(), 0);
}

TEST_F(OracleQueryTest, CellsAreTypedByFieldType) {
  fillTypes();
  GridModel grid;
  // SQLite accepts plain columns beside COUNT(*) without a group by and returns a single row.
  // Oracle itself would refuse the statement.
  runOracleQuery(session, "select n, f, s, d, ts, r, b, c, COUNT(*) from types", grid, GridPageMode::Refresh, 100,
                 nullptr);
  ASSERT_EQ(grid.topRowCount(), 1);
  const GridRow* row = grid.topRow(0);
  // NUMBER(6) has no decimals and gives a 64-bit integer, while NUMBER(10,2) gives a double.
  EXPECT_EQ(row->value(0).kind(), varInt64);
  EXPECT_EQ(row->value(0).asInt64(), 7);
  EXPECT_DOUBLE_EQ(row->value(1).asDouble(), 2.5);
  EXPECT_EQ(row->value(2).text(), "say \"hi\"");  // unescapeValue
  EXPECT_EQ(row->value(3).text(), "2020-05-17 08:30:00");
  EXPECT_EQ(row->value(4).text(), "2020-05-17 08:30:00.123456");
  EXPECT_EQ(row->value(5).text(), "4142");  // RAW as upper-case hexadecimal
  // BLOB bytes are shown as base64 after a marker, unlike RAW, which is shown in hexadecimal.
  EXPECT_EQ(row->value(6).text(), "&base64;AQL/");
  EXPECT_EQ(row->value(7).text(), "{\"a\":1}");
  EXPECT_EQ(grid.column(8).caption, "COUNT(*)");
  EXPECT_EQ(row->value(8).asInt64(), 1);
  // The grid caption stays COUNT(*), but the member name in the document is cut before the
  // bracket.
  EXPECT_EQ(oracleRowDocument(grid, row)["COUNT"], 1);
  // CLOB text that parses as JSON is nested as an object in the document, though the cell itself
  // holds it as plain text.
  EXPECT_EQ(oracleRowDocument(grid, row)["c"], nlohmann::ordered_json::parse("{\"a\":1}"));
}

TEST_F(OracleQueryTest, GridJsonExportWritesOneDocumentPerRow) {
  fillTypes();
  GridModel grid;
  runOracleQuery(session, "select n, s, b, c, COUNT(*) from types", grid, GridPageMode::Refresh, 100, nullptr);
  const fs::path file = dir.path() / "grid.jsn";
  Progress p;
  // An empty string means success; otherwise the call returns the error text.
  ASSERT_EQ(exportGridRowsToJson(grid, file.string(), &p), "");
  const std::string text = fileText(file);
  EXPECT_NE(text.find("\"b\": \"&base64;AQL/\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"COUNT\": 1"), std::string::npos) << text;
  // This text can only match if the CLOB was embedded as an object, because inside a JSON string
  // its quotes would be written with backslashes.
  EXPECT_NE(text.find("\"a\": 1"), std::string::npos) << text;  // the CLOB's object embedded
  // The hidden change-status column belongs to the grid and must not reach the file.
  EXPECT_EQ(text.find("ChangeStatus"), std::string::npos);
  // Members in reverse column order.
  EXPECT_LT(text.find("\"COUNT\""), text.find("\"n\""));
  // A single exported row already brings a report, whereas the query run above was silent between
  // its tens.
  ASSERT_EQ(p.texts.size(), 1u);
  EXPECT_EQ(p.texts[0], "Export Progress :: 1 of 1 rows exported.");
}

TEST_F(OracleQueryTest, ResultSetExportHonoursColumnsRowsAndCancel) {
  fillTypes();
  fillNumbers(30);
  const fs::path file = dir.path() / "out.jsn";

  TOraResultExport typed;
  typed.path = file.string();
  // Column names are matched without regard to letter case: the query gives n and r in lower case,
  // and the members are written that way. The missing S is the unchecked column.
  typed.columns = {"N", "R", "B", "D", "COUNT(*)"};
  ASSERT_EQ(exportResultSetToJson(session, "select n, s, r, b, d, COUNT(*) from types", typed, nullptr),
            TOraExportOutcome::Written);
  std::string text = fileText(file);
  EXPECT_NE(text.find("\"r\": \"4142\""), std::string::npos) << text;  // RAW as the grid shows it
  EXPECT_NE(text.find("\"b\": \"&base64;AQL/\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"COUNT\": 1"), std::string::npos) << text;
  EXPECT_EQ(text.find("\"s\""), std::string::npos) << "unchecked column written";

  TOraResultExport rows;
  rows.path = file.string();
  rows.columns = {"ID"};
  // Caps the export at 12 of the 30 rows.
  rows.exportRows = 12;
  Progress p;
  exportResultSetToJson(session, "select id, name from nums order by id", rows, &p);
  text = fileText(file);
  // These rows contain no nested objects, so each closing brace stands for one document.
  EXPECT_EQ(std::count(text.begin(), text.end(), '}'), 12);
  // The total in the progress text is the number of rows to be exported, 12, rather than the 30
  // the query would return.
  EXPECT_EQ(p.texts.back(), "Export Progress :: 12 of 12 rows exported.");
  EXPECT_EQ(text.find("name"), std::string::npos);

  // A cancelled export leaves the file as the export before left it.
  rows.exportRows = 0;
  Progress cancel;
  // Stops at the third row, when part of the output has been produced already.
  cancel.cancelAfter = 3;
  EXPECT_EQ(exportResultSetToJson(session, "select id from nums", rows, &cancel), TOraExportOutcome::Cancelled);
  // The variable still holds the text of the 12-row export. Writing straight into the target would
  // have destroyed it before the cancel came.
  EXPECT_EQ(fileText(file), text);
  // With exportRows at 0 the total is all 30 rows. A row is reported before the cancel check, so
  // the third one still shows up in the texts.
  EXPECT_EQ(cancel.texts.front(), "Export Progress :: 1 of 30 rows exported.");
  EXPECT_EQ(cancel.texts.back(), "Export Progress :: 3 of 30 rows exported.");

  const fs::path none = dir.path() / "none.jsn";
  rows.path = none.string();
  // An empty result has an outcome of its own and creates no file, whereas a query that fails, as
  // in the last check, raises.
  EXPECT_EQ(exportResultSetToJson(session, "select id from nums where id < 0", rows, nullptr),
            TOraExportOutcome::NoRows);
  EXPECT_FALSE(fs::exists(none));
  EXPECT_THROW(exportResultSetToJson(session, "select x from missing", rows, nullptr), EOraError);
}

// A statement that changes data, run as the user's statement, is carried
// out once and told as done: the grid and the query of its rows stay. Where
// only rows are read (the result-set export's fields and its rows, a data
// source's fields, a load's source query) it is refused before it runs, and
// the table is as it was.
TEST_F(OracleQueryTest, AStatementThatChangesDataRunsOnceAsTheUsersAndNowhereElse) {
  fillNumbers(5);
  // Gives the count and the sum of the ids that match. An insert carried out twice would show as 2
  // and 200 instead of 1 and 100. The coalesce is needed because a sum over no rows is null.
  const auto rowsOf = [&](const std::string& where) {
    TOraQuery q(&session);
    q.setSQL("select count(*), coalesce(sum(id), 0) from nums where " + where);
    q.Open();
    return std::make_pair(q.Fields(0).AsInteger(), q.Fields(1).AsInteger());
  };
  struct Case {
    std::string statement;
    std::string changed;  // the rows it changes, once carried out
    // Pairs of count and id sum, as rowsOf returns them.
    std::pair<std::int64_t, std::int64_t> before, after;
  };
  // The cases share one table and build on each other, so each condition has to pick rows the
  // earlier statements left alone: the update leads to id 1002, above the inserted 100, and the
  // delete takes id 3.
  for (const Case& c : std::vector<Case>{
           {"insert into nums (id, name) values (100, 'new')", "id >= 100", {0, 0}, {1, 100}},
           {"update nums set id = id + 1000 where id = 2", "id > 1000", {0, 0}, {1, 1002}},
           {"delete from nums where id = 3", "id = 3", {1, 3}, {0, 0}},
       }) {
    SCOPED_TRACE(c.statement);
    // Checks the starting point with ASSERT, since the later comparisons mean nothing if it is
    // wrong.
    ASSERT_EQ(rowsOf(c.changed), c.before);

    const fs::path file = dir.path() / "refused.jsn";
    // The three read-only ways follow: field names, export, and a query opened directly.
    EXPECT_THROW(oracleResultFieldNames(session, c.statement), EOraNoRows);
    TOraResultExport options;
    options.path = file.string();
    EXPECT_THROW(exportResultSetToJson(session, c.statement, options, nullptr), EOraError);
    EXPECT_FALSE(fs::exists(file));
    TOraQuery read(&session);
    read.setSQL(c.statement);
    EXPECT_THROW(read.Open(), EOraNoRows);
    // One comparison after all three attempts is enough, because a single execution by any of them
    // would have changed the rows.
    EXPECT_EQ(rowsOf(c.changed), c.before) << "changed where only rows are read";

    // The grid is filled by a normal query first, so there are rows and a remembered query that
    // the statement could disturb.
    GridModel grid;
    std::string rowsQuery;
    runOracleQuery(session, "select id from nums order by id", grid, GridPageMode::Refresh, 100, nullptr,
                   &rowsQuery);
    const int shown = grid.topRowCount();
    // The same rowsQuery variable is passed again. A statement that returns no rows must leave it
    // alone, because the grid still shows the rows of the earlier query.
    EXPECT_EQ(runOracleQuery(session, c.statement, grid, GridPageMode::Refresh, 100, nullptr, &rowsQuery),
              kOraStatementDone);
    // This is the first time the statement may take effect, after three refusals.
    EXPECT_EQ(rowsOf(c.changed), c.after) << "carried out once";
    EXPECT_EQ(grid.topRowCount(), shown);
    EXPECT_EQ(rowsQuery, "select id from nums order by id");
  }

  // One whose answer is lost with the connection is told as of unknown
  // outcome, not as a refusal: the server carried it out.
  driver->loseAnswerTo("lost");
  GridModel grid;
  // Uses try and catch instead of EXPECT_THROW because the message has to be examined too.
  try {
    runOracleQuery(session, "insert into nums (id, name) values (300, 'lost')", grid, GridPageMode::Refresh,
                   100, nullptr);
    ADD_FAILURE() << "no error";
  } catch (const EOraError& e) {
    EXPECT_NE(std::string(e.what()).find(kOraStatementOutcomeUnknown), std::string::npos) << e.what();
  }
  // The connection was lost with the answer, so the session has to be reconnected before the table
  // can be read.
  session.Disconnect();
  session.Connect();
  // Finding the row once proves that the insert was carried out although the caller got an error.
  // Running it again on that error would have inserted a second one.
  EXPECT_EQ(rowsOf("id = 300"), std::make_pair(std::int64_t{1}, std::int64_t{300}));
}

// A column name is cut before its bracket and trimmed, but only where the result is not empty and
// no other column ends up with it. Otherwise the whole name is kept, and names that are still
// equal get _2, _3 and so on.
TEST(OracleMemberNames, CutWhereUniqueElseWholeElseNumbered) {
  struct Case {
    std::vector<std::string> columns, members;
  };
  // MIN(A) becomes MIN, while the two MAX columns stay whole. COUNT(*) stays whole beside a real
  // COUNT, and "a" and "A" count as different. In the last case the second A(1) takes A(1)_2, so
  // the column already called that has to move on to A(1)_2_2.
  const Case cases[] = {
      {{"ID", "COUNT(*)", "MAX( A )"}, {"ID", "COUNT", "MAX"}},
      {{"COUNT(*)", "COUNT(X)"}, {"COUNT(*)", "COUNT(X)"}},
      {{"MAX(A)", "MAX(B)", "MIN(A)"}, {"MAX(A)", "MAX(B)", "MIN"}},
      {{"COUNT", "COUNT(*)"}, {"COUNT", "COUNT(*)"}},
      {{"X", "X", "X"}, {"X", "X_2", "X_3"}},
      {{"a", "A"}, {"a", "A"}},
      {{"(X)", "Y"}, {"(X)", "Y"}},
      {{"A(1)", "A(1)", "A(1)_2"}, {"A(1)", "A(1)_2", "A(1)_2_2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(oracleMemberNames(c.columns), c.members) << c.columns.front();
}

// Result columns whose names cut before "(" meet ("count(*)" and
// "count(s)", a name given twice) keep a member each in the grid's JSON
// export, the JSON view and the result set's export.
TEST_F(OracleQueryTest, ColumnsThatCutToOneNameKeepAMemberEach) {
  fillTypes();
  // Both counts cut to "count", both maxima to "max", and n is selected twice, so all the ways of
  // clashing meet in one query.
  const std::string sql = "select count(*), count(s), max(n), max(f), n, n from types";
  GridModel grid;
  runOracleQuery(session, sql, grid, GridPageMode::Refresh, 100, nullptr);
  ASSERT_EQ(grid.topRowCount(), 1);
  // The comparison with the row document also covers the order of members, which is the order of
  // the columns.
  const nlohmann::ordered_json expected = {{"count(*)", 1}, {"count(s)", 1}, {"max(n)", 7}, {"max(f)", 2.5},
                                           {"n", 7},        {"n_2", 7}};
  EXPECT_EQ(oracleRowDocument(grid, grid.topRow(0)), expected);
  const fs::path gridFile = dir.path() / "grid.jsn", resultFile = dir.path() / "result.jsn";
  ASSERT_EQ(exportGridRowsToJson(grid, gridFile.string(), nullptr), "");
  TOraResultExport all;
  all.path = resultFile.string();
  // Takes the column list from the query itself, so that every column is checked and repeated
  // names are covered as well.
  all.columns = oracleResultFieldNames(session, sql);
  ASSERT_EQ(exportResultSetToJson(session, sql, all, nullptr), TOraExportOutcome::Written);
  for (const fs::path& file : {gridFile, resultFile}) {
    // One row makes the file a single JSON object, which is why it can be parsed whole.
    const auto written = nlohmann::ordered_json::parse(fileText(file));
    EXPECT_EQ(written.size(), expected.size()) << written.dump();
    // Looks members up by name, because the grid export writes them in reverse order. A missing
    // member gives null and fails the comparison.
    for (const auto& [name, value] : expected.items()) EXPECT_EQ(written.value(name, nlohmann::json()), value) << name;
  }
  // A column left unchecked leaves only its own member out.
  all.columns = {"count(*)", "max(f)", "n"};
  ASSERT_EQ(exportResultSetToJson(session, sql, all, nullptr), TOraExportOutcome::Written);
  const auto some = nlohmann::ordered_json::parse(fileText(resultFile));
  // Three names give four members: "n" selects both columns of that name, which are written as n
  // and n_2.
  EXPECT_EQ(some.size(), 4u) << some.dump();
  EXPECT_FALSE(some.contains("count(s)"));
  EXPECT_FALSE(some.contains("max(n)"));
}

// Whole numbers beyond a double's 53 bits (keys of NUMBER(18) columns) keep
// every digit in the grid, "View as JSON Document", the grid's JSON export
// and the result set's export.
TEST_F(OracleQueryTest, LargeWholeNumbersKeepEveryDigitOnEveryPath) {
  exec("create table keys (id number(18), f number(10,2))");
  // The negative id is 2 to the power of 53, plus 1, with a minus sign: the first whole number a
  // double can't hold. Going through a double would turn its last digit from 3 into 2.
  exec("insert into keys (id, f) values (123456789012345678, 0.5), (-9007199254740993, -2.25)");
  GridModel grid;
  runOracleQuery(session, "select id, f from keys order by f", grid, GridPageMode::Refresh, 100, nullptr);
  ASSERT_EQ(grid.topRowCount(), 2);
  // Ordering by f puts -2.25 before 0.5, so the rows come in the reverse of the order they were
  // inserted.
  EXPECT_EQ(grid.topRow(0)->value(0).asInt64(), -9007199254740993LL);
  EXPECT_EQ(grid.topRow(1)->value(0).asInt64(), 123456789012345678LL);
  const fs::path gridFile = dir.path() / "grid.jsn", resultFile = dir.path() / "result.jsn";
  ASSERT_EQ(exportGridRowsToJson(grid, gridFile.string(), nullptr), "");
  TOraResultExport all;
  all.path = resultFile.string();
  all.columns = {"ID", "F"};
  ASSERT_EQ(exportResultSetToJson(session, "select id, f from keys order by f", all, nullptr),
            TOraExportOutcome::Written);
  // "View as JSON Document" of both rows.
  EXPECT_EQ(oracleRowDocument(grid, grid.topRow(0)).dump(), R"({"id":-9007199254740993,"f":-2.25})");
  EXPECT_EQ(oracleRowDocument(grid, grid.topRow(1)).dump(), R"({"id":123456789012345678,"f":0.5})");
  for (const fs::path& file : {gridFile, resultFile}) {
    // The files are searched as text and not parsed, so that the parser can't hide how the numbers
    // were written.
    const std::string text = fileText(file);
    EXPECT_NE(text.find("\"id\": -9007199254740993"), std::string::npos) << text;
    EXPECT_NE(text.find("\"id\": 123456789012345678"), std::string::npos) << text;
    EXPECT_NE(text.find("\"f\": -2.25"), std::string::npos) << text;
  }
}

// Whole numbers of NUMBER columns without a fraction (no precision, or 19
// to 38 digits as INTEGER columns are) keep every digit in the grid and both
// exports; other values of them, and of NUMBER(p,s), are doubles.
TEST_F(OracleQueryTest, WholeNumbersOfWideNumberColumnsKeepEveryDigit) {
  // Column k is there only to fix the row order. The others are a NUMBER without precision, one
  // with 38 digits and one with decimals.
  exec("create table wide (k number(3), n number, p number(38), f number(10,2))");
  exec(
      "insert into wide values (1, 9007199254740993, -9223372036854775807, 3), (2, 2.5, 12345678901234567, "
      "0.25)");
  GridModel grid;
  runOracleQuery(session, "select n, p, f from wide order by k", grid, GridPageMode::Refresh, 100, nullptr);
  ASSERT_EQ(grid.topRowCount(), 2);
  const Variant& n = grid.topRow(0)->value(0);
  // Asserted first, because asInt64 on a double could still give a number that looks right.
  ASSERT_TRUE(n.isInteger()) << n.asString();
  EXPECT_EQ(n.asInt64(), 9007199254740993LL);
  EXPECT_EQ(grid.topRow(0)->value(1).asInt64(), -9223372036854775807LL);
  EXPECT_TRUE(grid.topRow(0)->value(1).isInteger());
  // The value is 3, a whole number, yet it is a double: for NUMBER(10,2) the column decides, not
  // the value.
  EXPECT_TRUE(grid.topRow(0)->value(2).isFloat()) << "NUMBER(10,2) gives doubles";
  // In a NUMBER without precision the value decides: 2.5 is a double here, while the row above
  // gave an integer in the same column.
  EXPECT_TRUE(grid.topRow(1)->value(0).isFloat());
  EXPECT_EQ(grid.topRow(1)->value(0).asDouble(), 2.5);
  EXPECT_EQ(grid.topRow(1)->value(1).asInt64(), 12345678901234567LL);
  const fs::path gridFile = dir.path() / "wide-grid.jsn", resultFile = dir.path() / "wide-result.jsn";
  ASSERT_EQ(exportGridRowsToJson(grid, gridFile.string(), nullptr), "");
  TOraResultExport all;
  all.path = resultFile.string();
  all.columns = {"N", "P", "F"};
  ASSERT_EQ(exportResultSetToJson(session, "select n, p, f from wide order by k", all, nullptr),
            TOraExportOutcome::Written);
  for (const fs::path& file : {gridFile, resultFile}) {
    const std::string text = fileText(file);
    EXPECT_NE(text.find("\"n\": 9007199254740993"), std::string::npos) << text;
    EXPECT_NE(text.find("\"p\": -9223372036854775807"), std::string::npos) << text;
    EXPECT_NE(text.find("\"p\": 12345678901234567"), std::string::npos) << text;
    EXPECT_NE(text.find("\"n\": 2.5"), std::string::npos) << text;
  }
}

TEST_F(OracleQueryTest, TemplatesKeepOrderAndDropBlankAndInitialRows) {
  const fs::path file = dir.path() / "oracle.tpl";
  // Three of the six entries are dropped: the blank one and both forms of the initial "select *
  // from", one of which matches only after trimming. Being selected does not save an initial row.
  ASSERT_EQ(writeQueryTemplates(file.string(), {{"select a from t", false},
                                                {"  ", false},
                                                {"select * from", true},
                                                {" select * from \r\n", false},
                                                {"SELECT * FROM", false},
                                                {"select b\r\nfrom t", true}}),
            "");
  const auto read = readQueryTemplates(file.string());
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].text, "select a from t");
  EXPECT_FALSE(read[0].selected);
  EXPECT_EQ(read[1].text, "SELECT * FROM");  // letter case counts
  // Line breaks inside a template have to survive, as the file holds more than one template.
  EXPECT_EQ(read[2].text, "select b\r\nfrom t");
  EXPECT_TRUE(read[2].selected);
  // A file that does not exist simply gives no templates, so a first start needs no special case.
  EXPECT_TRUE(readQueryTemplates((dir.path() / "missing.tpl").string()).empty());
  // A file that cannot be written is reported.
  EXPECT_NE(writeQueryTemplates((dir.path() / "no/such/folder/oracle.tpl").string(), read), "");
  EXPECT_EQ(readQueryTemplates(file.string()).size(), 3u);
}

TEST_F(OracleQueryTest, AFailedTemplateWriteKeepsTheSavedTemplates) {
  const fs::path file = dir.path() / "oracle.tpl";
  ASSERT_EQ(writeQueryTemplates(file.string(), {{"select a from t", true}}), "");
  const std::string before = fileText(file);
  // Files may not grow beyond 1 KiB while the longer list is written.
  std::string error;
  {
    // The limit lasts as long as this object, so the block ends it before the file is read back.
    // The 8192 characters are well beyond the 1024 bytes allowed.
    rudo::test::FileSizeLimit small(1024);
    error = writeQueryTemplates(file.string(), {{std::string(8192, 'x'), false}});
  }
  EXPECT_NE(error, "");
  // Byte for byte the old content. A save that first emptied the existing file would have lost it
  // here.
  EXPECT_EQ(fileText(file), before);
}

// A template file that is a device taking no bytes (itself, or a link to
// it) is neither read for ever nor replaced: the save says it failed.
TEST_F(OracleQueryTest, ATemplateSaveToAFullDeviceFailsAndKeepsTheDevice) {
  // An empty path means that the device could not be made on this system, and the test is skipped.
  const fs::path device = rudo::test::makeFullDevice(dir.path());
  if (device.empty()) GTEST_SKIP() << "no device nodes here";
  const fs::path link = dir.path() / "oracle.tpl";
  fs::create_symlink(device, link);
  // The device itself and the link to it are tried in turn, because a save could treat a link
  // differently from its target.
  for (const fs::path& file : {device, link}) {
    EXPECT_TRUE(readQueryTemplates(file.string()).empty()) << file;
    const std::string error = writeQueryTemplates(file.string(), {{"select a from t", true}});
    // This is the system's own text for a full device, so the real cause has to reach the caller.
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << file << ": " << error;
    // Saving by renaming a new file over the old name would leave a plain file where the device or
    // the link had been; both must still be what they were.
    EXPECT_TRUE(rudo::test::isCharDevice(device)) << file;
    EXPECT_TRUE(fs::is_symlink(link)) << file;
  }
}

TEST_F(OracleQueryTest, DataSourceDescription) {
  // The query is trimmed before it is put into the JSON, and quotes in it are escaped.
  EXPECT_EQ(oracleDataSourceText("  select * from \r\n"), R"({"query":"select * from"})");
  EXPECT_EQ(oracleDataSourceText("select \"a\" from t"), R"({"query":"select \"a\" from t"})");
  // Text that is not JSON gives no result at all. An empty object gives a result with hasMembers
  // false, so callers can tell the two apart.
  EXPECT_FALSE(parseOracleDataSource("MDIChildType"));
  auto empty = parseOracleDataSource("{}");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->hasMembers);
  auto ds = parseOracleDataSource(R"({"other":1,"query":"  select 1 from dual "})");
  ASSERT_TRUE(ds);
  EXPECT_TRUE(ds->hasMembers);
  // Other members are ignored and the query is trimmed on reading as well.
  EXPECT_EQ(ds->query, "select 1 from dual");
  // A null query is read as an empty one and raises no error.
  EXPECT_EQ(parseOracleDataSource(R"({"query":null})")->query, "");
}

// Dates at their edges, also before 1899-12-30 with a time of day, reach the
// result set's export as the grid shows them.
TEST_F(OracleQueryTest, DatesAtTheirEdgesKeepTheirDayAndTime) {
  exec("create table dd (id number(3), d date)");
  // Where dates are counted in days from 1899-12-30, earlier days are negative and their time of
  // day is easily added in the wrong direction. Noon in 1850 and the second before day 0 cover
  // that, and the first and last entries are the ends of the range.
  const char* const dates[] = {"0001-01-01", "1850-06-15 12:00:00", "1899-12-29 23:59:59", "1899-12-30",
                               "1899-12-30 00:00:01", "1970-01-01", "9999-12-31 23:59:59"};
  int id = 0;
  // The ids rise with the list, so ordering by id brings the dates back in the same sequence.
  for (const char* d : dates) exec("insert into dd values (" + std::to_string(++id) + ", '" + d + "')");
  GridModel grid;
  runOracleQuery(session, "select d from dd order by id", grid, GridPageMode::Refresh, 100, nullptr);
  ASSERT_EQ(grid.topRowCount(), 7);
  // The grid shows the inserted text unchanged, which includes leaving out the time when it is
  // midnight.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(grid.topRow(i)->value(0).text(), dates[i]);
  TOraResultExport all;
  all.path = (dir.path() / "dates.jsn").string();
  all.columns = {"d"};
  ASSERT_EQ(exportResultSetToJson(session, "select d from dd order by id", all, nullptr), TOraExportOutcome::Written);
  const std::string text = fileText(dir.path() / "dates.jsn");
  std::vector<std::string> written;
  // The search text is 6 characters long, so each value starts at at + 6 and runs to the next
  // quote. Starting the next search at at + 1 moves past the current match.
  for (size_t at = text.find("\"d\": \""); at != std::string::npos; at = text.find("\"d\": \"", at + 1))
    written.push_back(text.substr(at + 6, text.find('"', at + 6) - at - 6));
  // The export writes dates in another form than the grid, with the month as a word and no leading
  // zero on the day. Midnight is again left out, and the year keeps four digits.
  EXPECT_EQ(written, (std::vector<std::string>{"1 Jan 0001", "15 Jun 1850 12:00:00", "29 Dec 1899 23:59:59",
                                                "30 Dec 1899", "30 Dec 1899 00:00:01", "1 Jan 1970",
                                                "31 Dec 9999 23:59:59"}));
}

}  // namespace
