/*
 * Exercises the HBase table view against a live Thrift server: scanners fill a grid page by page,
 * grid rows become mutations and JSON documents, and edits are posted back. The fixture gives each
 * test its own connection and table name, and its loaders fetch the table and filter through
 * callbacks, so a test steers the next load by assigning to those members. A counting client sits
 * between the tested code and the server, while the fixture's read-back helper goes round the
 * counters. The posting tests load first, since a post works on rows and keys the grid has read.
 */
#include <gtest/gtest.h>

#include <hbase/Hbase.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>

#include <chrono>
#include <fstream>

#include "support/PeerEnv.h"
#include "support/TestPaths.h"
#include "access/thrift/HBaseHelpers.h"
#include "access/bson/BSONArray.h"
#include "access/bson/BSONItem.h"
#include "access/bson/BSONObject.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/GridRows.h"
#include "workspaces/frame/core/WorkspaceGrid.h"
#include "workspaces/frame/core/WorkspaceKind.h"
#include "workspaces/frame/core/GridJsonExport.h"
#include "workspaces/widecolumn/core/HBaseJsonTransfer.h"
#include "workspaces/widecolumn/core/HBaseViewCore.h"

namespace {

namespace hb = apache::hadoop::hbase::thrift;
using namespace apache::thrift;
using namespace hbase_view;

// Counts the scanner calls it passes on to the server.
class CountingClient : public hb::HbaseClient {
 public:
  using hb::HbaseClient::HbaseClient;
  // Both ways of opening a scanner raise the same counter, so the tests do not depend on which one
  // the loader picks.
  int32_t scannerOpen(const std::string& t, const std::string& s, const std::vector<std::string>& c,
                      const std::map<std::string, std::string>& a) override {
    ++opens;
    return hb::HbaseClient::scannerOpen(t, s, c, a);
  }
  int32_t scannerOpenWithScan(const std::string& t, const hb::TScan& scan,
                              const std::map<std::string, std::string>& a) override {
    ++opens;
    return hb::HbaseClient::scannerOpenWithScan(t, scan, a);
  }
  void scannerClose(const int32_t id) override {
    // Counted before the call goes out, so a close that throws still shows up as attempted.
    ++closes;
    hb::HbaseClient::scannerClose(id);
  }
  void mutateRow(const std::string& t, const std::string& row, const std::vector<hb::Mutation>& ms,
                 const std::map<std::string, std::string>& a) override {
    mutated.push_back(row);
    hb::HbaseClient::mutateRow(t, row, ms, a);
  }
  void deleteAllRow(const std::string& t, const std::string& row, const std::map<std::string, std::string>& a) override {
    deleted.push_back(row);
    hb::HbaseClient::deleteAllRow(t, row, a);
  }
  int opens = 0;
  int closes = 0;
  // The keys stand in call order. The fixture's own put also passes through mutateRow, so a test
  // must clear the list before the post it wants to observe.
  std::vector<std::string> mutated, deleted;
};

// GoogleTest builds a new fixture object for each test, so counters, reports and load state start
// fresh. Loaders and their callbacks point into this object and must not outlive it.
class HBaseCore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto socket = std::make_shared<transport::TSocket>("127.0.0.1", rudo::test::peerPort("hbase"));
    transport = std::make_shared<transport::TFramedTransport>(socket);
    transport->open();
    api = std::make_unique<CountingClient>(std::make_shared<protocol::TBinaryProtocol>(transport));
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    // The test name plus a clock count keeps a run from colliding with tables left by earlier
    // runs, as TearDown only closes the connection.
    table = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
            std::string("_").append(std::to_string(now));
  }
  void TearDown() override {
    // A test may have closed the transport itself, as the paging test does.
    if (transport->isOpen()) transport->close();
  }

  void create(const std::vector<std::string>& families) {
    std::vector<hb::ColumnDescriptor> ds;
    for (const auto& f : families) {
      hb::ColumnDescriptor d;
      // The descriptor name carries the colon that ends a family name: "f" is created as "f:".
      d.name = f + ":";
      ds.push_back(d);
    }
    api->createTable(table, ds);
  }
  // Cells are named "family:qualifier", with nothing after the colon for the family's own value,
  // and go to the server as one call for the whole row.
  void put(const std::string& row, const std::vector<std::pair<std::string, std::string>>& cells) {
    std::vector<hb::Mutation> ms;
    for (const auto& [c, v] : cells) {
      hb::Mutation m;
      m.column = c;
      m.value = v;
      ms.push_back(m);
    }
    api->mutateRow(table, row, ms, {});
  }
  // Rows "r000".. with the value "v<i>" in f:q.
  void fill(int rows) {
    // The family is created here, so a test using fill must not call create as well. Padding keys
    // to three digits makes HBase's byte order match the numeric order: "r009" comes before
    // "r010", whereas "r10" would come before "r9".
    create({"f"});
    for (int i = 0; i < rows; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "r%03d", i);
      put(key, {{"f:q", std::string("v").append(std::to_string(i))}});
    }
  }

  // The callbacks read the members when they are called, not when the loader is made. A table or
  // filter changed between two loads therefore takes effect without a new loader.
  std::unique_ptr<THBaseGridLoader> loader(bool query) {
    auto l = std::make_unique<THBaseGridLoader>(*api, transport, TTextEncoding::UTF8, query);
    l->table = [this] { return table; };
    l->filter = [this] { return filter; };
    l->report = [this](const std::string& m) { reports.push_back(m); };
    l->progressText = [this](int64_t, const std::string& t, int p) {
      progress = t;
      percent = p;
    };
    return l;
  }
  // Returns the rows now in the grid, not those just added: a second page of 100 gives 200. The
  // load state is the fixture's, so a second grid used side by side needs its own.
  int64_t load(GridModel& grid, THBaseGridLoader& l, GridPageMode mode, int64_t limit) {
    runGridLoad(grid, l, mode, limit, state);
    return gridRowCount(&grid);
  }
  // The cells of a row as the server holds them; empty without the row.
  std::map<std::string, std::string> stored(const std::string& row) {
    std::vector<hb::TRowResult> rows;
    // The qualified calls skip the overrides of the counting client, so looking at the stored data
    // changes neither opens nor closes.
    const int32_t id = api->hb::HbaseClient::scannerOpen(table, row, {}, {});
    api->hb::HbaseClient::scannerGet(rows, id);
    api->hb::HbaseClient::scannerClose(id);
    std::map<std::string, std::string> cells;
    // A scan begins at the first key at or after the one given, so a missing row yields its
    // successor. Asking for "k" when only "r1" follows returns "r1", and the key comparison turns
    // that into an empty result.
    if (!rows.empty() && rows[0].row == row)
      for (const auto& [name, c] : rows[0].columns) cells[name] = c.value;
    return cells;
  }
  GridRow* rowWithKey(const GridModel& grid, const std::string& key) {
    // Top rows include copies that carry the same key; skipping them makes sure that the row
    // handed out is the original, which is the one to edit.
    for (int r = 0; r < grid.topRowCount(); ++r)
      if (!grid.topRow(r)->copyOf() && grid.topRow(r)->value(hbaseKeyColumn(grid)).asString() == key)
        return grid.topRow(r);
    return nullptr;
  }
  // The cell is named as the grid shows it, by band and caption: band "f" with caption "a" stands
  // for the server's column "f:a".
  void edit(GridModel& grid, GridRow* row, const std::string& band, const std::string& caption,
            const std::string& value) {
    grid.setValue(row, findGridBandColumn(grid, band, caption), Variant::wideText(value));
    grid.markRowChanged(row);
  }
  std::string cell(const GridModel& grid, int row, const std::string& band, const std::string& caption) {
    const int c = findGridBandColumn(grid, band, caption);
    // An unknown column yields a readable text, so the comparison fails with a clear message
    // instead of reading at a negative index.
    if (c < 0) return "<no column>";
    // Each loaded row takes up two top rows, itself and its copy, so loaded row 249 is found at
    // top row 498.
    return grid.topRow(row * 2)->value(c).asString();
  }

  std::shared_ptr<transport::TTransport> transport;
  std::unique_ptr<CountingClient> api;
  std::string table;
  std::string filter;
  std::vector<std::string> reports;
  std::string progress;
  // Starts at -1 because 0 is a real result of a full load; a 0 thus proves that the callback ran.
  int percent = -1;
  TGridLoadState state;
};

TEST_F(HBaseCore, PagesThroughTheTableWithOneScannerPerGrid) {
  fill(250);
  GridModel grid;
  auto view = loader(false);
  EXPECT_EQ(load(grid, *view, GridPageMode::Refresh, 100), 100);
  EXPECT_EQ(progress, "Load Progress :: 100 of 100 rows loaded.");
  EXPECT_EQ(percent, 100);
  EXPECT_EQ(load(grid, *view, GridPageMode::NextPage, 100), 200);
  EXPECT_EQ(hbaseStatusText(gridRowCount(&grid)), "Table Status :: 200 rows loaded. ");
  EXPECT_EQ(progress, "Load Progress :: 200 of 200 rows loaded.");
  // Loading all goes on from row 200 and adds the remaining 50 instead of starting over. With no
  // target count to measure against, the text names none and the percentage is 0.
  EXPECT_EQ(load(grid, *view, GridPageMode::All, 100), 250);
  EXPECT_EQ(progress, "Load Progress :: 250 of full table load.");
  EXPECT_EQ(percent, 0);
  EXPECT_EQ(cell(grid, 249, "Column Families/Attributes", "rowkey"), "r249");
  EXPECT_EQ(cell(grid, 249, "f", "q"), "v249");
  // After the end the rows stay.
  EXPECT_EQ(load(grid, *view, GridPageMode::NextPage, 100), 250);
  // Four loads, the last one past the end of the table, shared a single scanner.
  EXPECT_EQ(api->opens, 1);
  EXPECT_FALSE(view->hint.empty());

  // The query grid has a scanner of its own; a refresh of one leaves the other.
  GridModel qgrid;
  auto query = loader(true);
  TGridLoadState qstate;
  runGridLoad(qgrid, *query, GridPageMode::Refresh, 10, qstate);
  EXPECT_EQ(gridRowCount(&qgrid), 10);  // a blank filter reads the whole table
  EXPECT_EQ(api->opens, 2);
  EXPECT_NE(query->hint, view->hint);
  const std::string viewHint = view->hint;
  runGridLoad(qgrid, *query, GridPageMode::Refresh, 10, qstate);
  // The one close belongs to the query grid's first scanner, which its refresh replaced. The
  // view's unchanged hint shows that its own scanner was left alone.
  EXPECT_EQ(api->closes, 1);
  EXPECT_EQ(view->hint, viewHint);
  EXPECT_EQ(cell(qgrid, 0, "f", "q"), "v0");

  // Closing: both scanners, then nothing more.
  closeHBaseScanners(*view, *query);
  // One close came from the refresh, and one each from the view and the query grid. This has to
  // happen before the transport is closed, because closing a scanner is itself a call to the
  // server.
  EXPECT_EQ(api->closes, 3);
  EXPECT_TRUE(view->hint.empty());
  EXPECT_TRUE(query->hint.empty());
  closeHBaseTransport(transport.get());
  EXPECT_FALSE(transport->isOpen());
}

// Rows come in batches; a cancelled load still shows the rows its last call
// read, so the next page goes on right after them.
TEST_F(HBaseCore, ACancelledLoadLosesNoRowOfItsBatch) {
  fill(250);
  GridModel grid;
  auto view = loader(false);
  // The callback returns false to stop, here once 15 rows are reached. Where the load really ends
  // depends on the batch size, hence the range checked below instead of an exact count.
  runGridLoad(grid, *view, GridPageMode::Refresh, 100, state, [](int64_t rows) { return rows < 15; });
  const int64_t shown = gridRowCount(&grid);
  EXPECT_GE(shown, 15);
  EXPECT_LE(shown, 100);
  EXPECT_EQ(load(grid, *view, GridPageMode::NextPage, 100), shown + 100);
  // At most 200 of the 250 rows are expected here, so the second page is always full. Comparing
  // every key catches both a gap and a repeated row, as either would shift all later keys.
  for (int r = 0; r < shown + 100; ++r) {
    char key[16];
    std::snprintf(key, sizeof key, "r%03d", r);
    ASSERT_EQ(cell(grid, r, "Column Families/Attributes", "rowkey"), key);
  }
}

TEST_F(HBaseCore, ALimitOfZeroAddsOneRowPerLoad) {
  fill(5);
  GridModel grid;
  auto view = loader(false);
  EXPECT_EQ(load(grid, *view, GridPageMode::Refresh, 0), 1);
  EXPECT_EQ(load(grid, *view, GridPageMode::NextPage, 0), 2);
}

TEST_F(HBaseCore, FiltersAreNormalisedAndRefusedOnesReported) {
  create({"f"});
  put("r1a", {{"f:q", "v"}});
  put("r1b", {{"f:q", "w"}});
  put("r2", {{"f:q", "v"}});
  GridModel grid;
  auto query = loader(true);
  // The filter-language words are raised and line breaks become blanks; the
  // filter names are the server's business.
  filter = "PrefixFilter('r1') and\nSingleColumnValueFilter('f', 'q', =, 'binary:v')";
  // Only "r1a" passes both conditions: "r1b" has the prefix but holds "w", and "r2" has the value
  // but not the prefix.
  EXPECT_EQ(load(grid, *query, GridPageMode::Refresh, 100), 1);
  EXPECT_EQ(cell(grid, 0, "Column Families/Attributes", "rowkey"), "r1a");
  // The last-record button on a filtered page counts the rows first.
  EXPECT_EQ(scanWholeTable(*api, table, "PrefixFilter('r1') AND SingleColumnValueFilter('f', 'q', =, 'binary:v')",
                           TTextEncoding::UTF8),
            1);
  // A blank filter is not counted; the function returns its marker for a full load instead.
  EXPECT_EQ(scanWholeTable(*api, table, "  ", TTextEncoding::UTF8), kFullTableLoad);

  filter = "NoSuchFilter('x')";
  EXPECT_EQ(load(grid, *query, GridPageMode::Refresh, 100), 0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("Invalid filter expression.\n", 0), 0u) << reports[0];
  // Something must follow the fixed first line, so that the user also sees the reason for the
  // refusal.
  EXPECT_GT(reports[0].size(), std::string("Invalid filter expression.\n").size());
  EXPECT_TRUE(query->hint.empty());
  EXPECT_TRUE(transport->isOpen());  // reopened
  // Only the row-key column and the status column remain.
  ASSERT_EQ(grid.columnCount(), 2);
  // The "f" columns of the earlier successful load are gone, so a refused filter does not leave
  // old data on show.
  EXPECT_EQ(grid.columnCaption(0), "rowkey");
  EXPECT_EQ(grid.columnCaption(1), "$ChangeStatus$");
  // The next run opens a new scanner over the reopened transport.
  filter = "";
  EXPECT_EQ(load(grid, *query, GridPageMode::Refresh, 100), 3);
  EXPECT_FALSE(query->hint.empty());

  // A missing table is no bad filter: the server's own error reaches the
  // caller, and the grid keeps its status column.
  table += "_gone";
  EXPECT_THROW(load(grid, *query, GridPageMode::Refresh, 100), hb::IOError);
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(grid.columnCaption(grid.columnCount() - 1), "$ChangeStatus$");
}

TEST_F(HBaseCore, ADisabledTableIsReportedAndNotRead) {
  fill(3);
  api->disableTable(table);
  GridModel grid;
  auto view = loader(false);
  // The table holds three rows, so the zero comes from the disabled state and not from an empty
  // table. No scanner is opened at all.
  EXPECT_EQ(load(grid, *view, GridPageMode::Refresh, 100), 0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "Table " + table + " is disabled.");
  EXPECT_EQ(api->opens, 0);
}

TEST_F(HBaseCore, ScanWholeTableClosesItsScannerWhenACallFails) {
  fill(3);
  // A client whose list call fails once the scanner is open.
  struct Failing : CountingClient {
    using CountingClient::CountingClient;
    // Throws before anything is sent, so no unread reply is left on the shared connection and the
    // closing call can still go through.
    void scannerGetList(std::vector<hb::TRowResult>&, const int32_t, const int32_t) override {
      hb::IOError e;
      e.message = "lost";
      throw e;
    }
  } failing(std::make_shared<protocol::TBinaryProtocol>(transport));
  EXPECT_THROW(scanWholeTable(failing, table, "PrefixFilter('r')", TTextEncoding::UTF8), hb::IOError);
  EXPECT_EQ(failing.opens, 1);
  // The scanner is closed even though the exception travels on to the caller; otherwise it would
  // stay open on the server.
  EXPECT_EQ(failing.closes, 1);
}

TEST_F(HBaseCore, RowsMapToBandsAndBack) {
  create({"f", "g"});
  // The literal is split because a hex escape takes as many digits as follow: "\x01b" would be the
  // single character 0x1b instead of 0x01 and a "b".
  const std::string control = std::string("a\x01") + "b";
  put("r", {{"f:", "own"},
            {"f:f", "qualifier f"},
            {"f:q", " {\"a\": 1} "},
            {"g:x", "  padded  "},
            {"g:bin", control},
            {"g:text", "tab\there\r\nline"}});
  put("007", {{"g:", "[1, 2]"}});
  GridModel grid;
  auto view = loader(false);
  ASSERT_EQ(load(grid, *view, GridPageMode::Refresh, 100), 2);
  // The descriptors "f:" and "g:" give their bands and own columns.
  EXPECT_EQ(findGridBand(grid, "f"), 1);
  // The key band takes index 0, so the families start at 1.
  EXPECT_EQ(findGridBand(grid, "g"), 2);
  EXPECT_EQ(grid.columnCaption(1), "f");
  EXPECT_EQ(grid.columnCaption(2), "g");
  // Row "007" comes first in key order.
  EXPECT_EQ(cell(grid, 0, "Column Families/Attributes", "rowkey"), "007");
  EXPECT_EQ(cell(grid, 0, "g", "g"), "[1, 2]");
  EXPECT_EQ(cell(grid, 1, "f", "f"), "own");
  // A qualifier equal to its family's name gets the full name as caption, because the plain "f"
  // already belongs to the family's own column.
  EXPECT_EQ(cell(grid, 1, "f", "f:f"), "qualifier f");
  EXPECT_EQ(cell(grid, 1, "f", "q"), " {\"a\": 1} ");
  EXPECT_EQ(cell(grid, 1, "g", "x"), "  padded  ");  // kept as read: an edit changes only what is typed
  // The control byte makes the value unfit for display as text, so its bytes 61 01 62 are shown in
  // base64. Tabs and line breaks do not cause this, as the next check shows.
  EXPECT_EQ(cell(grid, 1, "g", "bin"), "&base64;YQFi");
  EXPECT_EQ(cell(grid, 1, "g", "text"), "tab\there\r\nline");

  // Mutations: every visible column, each under its own name.
  std::string key, error;
  std::vector<hb::Mutation> ms;
  // Top row 2 is the second loaded row, "r", since the copy of "007" lies between them.
  ASSERT_TRUE(hbaseRowMutations(grid, grid.topRow(2), TTextEncoding::UTF8, key, ms, error));
  EXPECT_EQ(key, "r");
  std::map<std::string, std::string> written;
  for (const auto& m : ms) written[m.column] = m.value;
  EXPECT_EQ(written.at("f:"), "own");
  EXPECT_EQ(written.at("f:f"), "qualifier f");
  EXPECT_EQ(written.at("g:bin"), control);
  EXPECT_EQ(written.at("g:"), "");  // empty cells write empty values
  // The seven are "f:", "f:f", "f:q", "g:", "g:x", "g:bin" and "g:text". The row key is handed
  // back separately and is not a mutation.
  EXPECT_EQ(written.size(), 7u);
  // Writing the row back reads back the same cells.
  api->mutateRow(table, key, ms, {});
  std::vector<hb::TRowResult> back;
  const int32_t id = api->scannerOpen(table, "r", {}, {});
  api->scannerGet(back, id);
  api->scannerClose(id);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].columns.at("f:").value, "own");
  EXPECT_EQ(back[0].columns.at("f:f").value, "qualifier f");
  EXPECT_EQ(back[0].columns.at("g:bin").value, control);

  // A row without its key is not written.
  GridRow* added = grid.addRow();
  EXPECT_FALSE(hbaseRowMutations(grid, added, TTextEncoding::UTF8, key, ms, error));
  EXPECT_EQ(error, "rowkey value is not provided.");
  grid.freeRow(added);

  // Documents: "007" stays a text; a family with one own value is a top-level
  // member; a family with several, or with a qualifier value, a sub-document.
  IBSONObject doc0 = hbaseRowDocument(grid, grid.topRow(0));
  // The value "[1, 2]" is parsed into an array while the key keeps its leading zeros as text.
  // Family "f" is absent because this row has no value in it.
  EXPECT_EQ(doc0->AsJson(), R"({"rowkey" : "007", "g" : [1, 2]})");
  IBSONObject doc1 = hbaseRowDocument(grid, grid.topRow(2));
  ASSERT_NE(doc1->Find("f"), nullptr);
  IBSONObject f = doc1->Find("f")->GetAsBSONObject();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Count(), 3);
  EXPECT_NE(f->Find("f:f"), nullptr);
  ASSERT_NE(f->Find("q"), nullptr);
  // The blanks around the stored text do not stop it from being read as an object.
  EXPECT_TRUE(f->Find("q")->GetAsBSONObject());
  // Unlike the document above, this form lists empty columns as null. "g" therefore becomes a
  // sub-document here, although the row holds just one value in it.
  const nlohmann::ordered_json json0 = hbaseRowJson(grid, grid.topRow(0));
  // The JSON view leaves nothing out.
  EXPECT_EQ(json0.dump(),
            R"({"rowkey":"007","f":{"f":null,"f:f":null,"q":null},"g":{"g":[1,2],"bin":null,"text":null,"x":null}})");

  // A family with a single qualifier value goes into a sub-document.
  GridModel one;
  // This grid is built by hand without a server. The key band has to be there before a row is
  // added.
  addHBaseKeyBand(one, true);
  hb::TRowResult r;
  r.row = "k";
  r.columns["h:q"].value = "5";
  GridRow* row = addHBaseRow(one, r, TTextEncoding::UTF8, true);
  EXPECT_EQ(hbaseRowDocument(one, row)->AsJson(), R"({"rowkey" : "k", "h" : {"q" : "5"}})");
}

TEST_F(HBaseCore, ColumnCaptionsAreOneToOne) {
  struct Case {
    std::string family, qualifier, caption, column;
  };
  // The qualifier alone is the caption unless that would be ambiguous: when it equals the family
  // name in any letter case, or begins with the family and a colon. Without the prefix, qualifier
  // "f:x" would be taken for column "f:x", which is qualifier "x".
  for (const Case& c : std::vector<Case>{{"f", "", "f", "f:"},
                                         {"f", "q", "q", "f:q"},
                                         {"f", "F", "f:F", "f:F"},
                                         {"f", "f:x", "f:f:x", "f:f:x"},
                                         {"f", "a:b", "a:b", "f:a:b"}}) {
    EXPECT_EQ(hbaseColumnCaption(c.family, c.qualifier), c.caption);
    EXPECT_EQ(hbaseMutationColumn(c.family, c.caption), c.column);
  }
}

// A post writes what the user changed, under the keys the rows were read
// with, inserts before deletions, each row once.
TEST_F(HBaseCore, PostWritesOnlyTheChangedCells) {
  create({"f", "g"});
  // These values are traps for a post that rewrites untouched cells: an entity that must not be
  // decoded and blanks that must not be trimmed.
  put("r1", {{"f:a", "1"}, {"f:b", "x&quot;y"}, {"f:c", " a "}, {"g:", "own"}});
  put("r2", {{"f:a", "2"}});
  put(" k ", {{"f:a", "k"}});
  put("r4", {{"f:a", "4"}});
  GridModel grid;
  auto view = loader(false);
  ASSERT_EQ(load(grid, *view, GridPageMode::Refresh, 100), 4);

  GridRow* r1 = rowWithKey(grid, "r1");
  GridRow* r2 = rowWithKey(grid, "r2");
  GridRow* k = rowWithKey(grid, "&base64;IGsg");  // blanks at its ends: shown by its bytes
  GridRow* r4 = rowWithKey(grid, "r4");
  ASSERT_TRUE(r1 && r2 && k && r4);
  edit(grid, r1, "f", "a", "one");
  // Clearing empties the family's own value, and the post below stores it as an empty cell. The
  // key column refuses to be cleared.
  ASSERT_TRUE(clearWorkspaceCell(grid, r1, findGridBandColumn(grid, "g", "g"), hbaseWorkspaceKind()));
  EXPECT_FALSE(clearWorkspaceCell(grid, r1, hbaseKeyColumn(grid), hbaseWorkspaceKind()));
  edit(grid, r2, "f", "a", "two");
  edit(grid, k, "f", "a", "kk");
  edit(grid, r4, "f", "a", "gone anyway");
  // The row carries both an edit and a deletion; only the deletion may reach the server.
  grid.markRowDeleted(r4);
  // A new row in an attribute column added to f and in g's own column,
  // edited again after it was added.
  ASSERT_EQ(hbaseNewAttributeError(grid, "f", " n "), "");
  // The name is trimmed, so the column is captioned "n" and written as "f:n".
  const int n = addHBaseAttributeColumn(grid, "f", " n ");
  EXPECT_EQ(grid.columnCaption(n), "n");
  GridRow* added = addWorkspaceRow(grid, false);
  grid.setValue(added, hbaseKeyColumn(grid), Variant::wideText("r3"));
  grid.setValue(added, n, Variant::wideText("nv"));
  grid.markRowChanged(added);
  grid.setValue(added, findGridBandColumn(grid, "g", "g"), Variant::wideText("gv"));
  grid.markRowChanged(added);
  // Marking a new row as changed must not turn it into "Changed": it stays one insertion and is
  // written once, with the values of both edits.
  EXPECT_EQ(grid.rowStatus(added).asString(), "Inserted");

  // Drops the keys recorded while the test rows were being stored.
  api->mutated.clear();
  postHBaseChanges(*api, grid, table, TTextEncoding::UTF8);
  std::vector<std::string> mutated = api->mutated;
  // Sorting leaves the order of the writes out of the check, but a row written twice would still
  // show.
  std::sort(mutated.begin(), mutated.end());
  EXPECT_EQ(mutated, (std::vector<std::string>{" k ", "r1", "r2", "r3"}));
  EXPECT_EQ(api->deleted, std::vector<std::string>{"r4"});
  using Cells = std::map<std::string, std::string>;
  EXPECT_EQ(stored("r1"), (Cells{{"f:a", "one"}, {"f:b", "x&quot;y"}, {"f:c", " a "}, {"g:", ""}}));
  // The grid now has columns "n" and "b" that "r2" never had. Their empty cells are not written,
  // because only changed cells go out.
  EXPECT_EQ(stored("r2"), (Cells{{"f:a", "two"}}));
  EXPECT_EQ(stored(" k "), (Cells{{"f:a", "kk"}}));
  EXPECT_TRUE(stored("k").empty());
  EXPECT_EQ(stored("r3"), (Cells{{"f:n", "nv"}, {"g:", "gv"}}));
  EXPECT_TRUE(stored("r4").empty());

  // Only a new row's key can be typed.
  EXPECT_FALSE(hbaseCellEditable(grid, r1, hbaseKeyColumn(grid)));
  EXPECT_TRUE(hbaseCellEditable(grid, r1, n));
  EXPECT_TRUE(hbaseCellEditable(grid, added, hbaseKeyColumn(grid)));
  acceptGridChanges(&grid);
  // Once the changes are accepted the row counts as stored, and its key becomes fixed like that of
  // a loaded row.
  EXPECT_FALSE(hbaseCellEditable(grid, added, hbaseKeyColumn(grid)));
  // Nothing marked: nothing written.
  api->mutated.clear();
  postHBaseChanges(*api, grid, table, TTextEncoding::UTF8);
  EXPECT_TRUE(api->mutated.empty());
}

TEST_F(HBaseCore, ANewRowWithoutAKeyStopsThePost) {
  create({"f"});
  put("r1", {{"f:a", "1"}});
  put("r2", {{"f:a", "2"}});
  GridModel grid;
  auto view = loader(false);
  ASSERT_EQ(load(grid, *view, GridPageMode::Refresh, 100), 2);
  edit(grid, rowWithKey(grid, "r1"), "f", "a", "one");
  GridRow* added = addWorkspaceRow(grid, false);
  edit(grid, added, "f", "a", "no key");
  // The rows are posted in the order they were edited, so the row without a key stands between a
  // good one before it and a good one after it.
  edit(grid, rowWithKey(grid, "r2"), "f", "a", "two");
  try {
    postHBaseChanges(*api, grid, table, TTextEncoding::UTF8);
    FAIL() << "no error";
  } catch (const EHBasePost& e) {
    EXPECT_STREQ(e.what(), "rowkey value is not provided.");
  }
  EXPECT_EQ(stored("r1").at("f:a"), "one");
  EXPECT_EQ(stored("r2").at("f:a"), "2");
  // A failed post clears no marks: even "r1", already written, stays in the list, so the next post
  // covers all three rows again.
  EXPECT_EQ(grid.changeList().size(), 3u);
  EXPECT_EQ(grid.rowStatus(rowWithKey(grid, "r2")).asString(), "Changed");
}

TEST_F(HBaseCore, NewAttributeColumnsAreChecked) {
  GridModel grid;
  addHBaseKeyBand(grid, false);
  hb::TRowResult r;
  r.row = "k";
  r.columns["f:"].value = "own";
  r.columns["f:q"].value = "q";
  r.columns["g:x"].value = "x";
  addHBaseRow(grid, r, TTextEncoding::UTF8, false);
  // The key band is not offered as a family that can take new attributes.
  EXPECT_EQ(hbaseAttributeFamilies(grid), (std::vector<std::string>{"f", "g"}));
  struct Case {
    std::string family, name, error;
  };
  // The name is trimmed and compared without regard to letter case, so " Q " meets "q". The check
  // covers one family only: "q" is taken in "f" but free in "g".
  for (const Case& c : std::vector<Case>{{"", "x", "Parent column family is not specified."},
                                         {"f", "  ", "Atribute name is not specified."},
                                         {"f", " Q ", "Attrubute already exists in column family f"},
                                         {"f", "f", "Attrubute already exists in column family f"},
                                         {"g", "q", ""},
                                         {"f", "x", ""}})
    EXPECT_EQ(hbaseNewAttributeError(grid, c.family, c.name), c.error) << c.family << "/" << c.name;
}

// A qualifier holding "(" is its whole name: an edit of another cell leaves
// it as stored, an edit of it is written to it, and the row's JSON document
// and the grid's JSON export keep it.
TEST_F(HBaseCore, AQualifierWithABracketStaysWhole) {
  create({"f"});
  const std::vector<std::string> qualifiers = {"q (x)", "(y)", "g(", "h (int)(*)"};
  std::vector<std::pair<std::string, std::string>> cells = {{"f:n", "1"}};
  for (const std::string& q : qualifiers) cells.push_back({"f:" + q, "1"});
  put("r1", cells);
  GridModel grid;
  auto view = loader(false);
  ASSERT_EQ(load(grid, *view, GridPageMode::Refresh, 100), 1);
  std::map<std::string, std::string> expected(cells.begin(), cells.end());
  edit(grid, rowWithKey(grid, "r1"), "f", "n", "2");
  postHBaseChanges(*api, grid, table, TTextEncoding::UTF8);
  acceptGridChanges(&grid);  // as the window does after a post
  expected["f:n"] = "2";
  EXPECT_EQ(stored("r1"), expected);
  for (const std::string& q : qualifiers) {
    SCOPED_TRACE(q);
    ASSERT_GE(findGridBandColumn(grid, "f", q), 0);
    edit(grid, rowWithKey(grid, "r1"), "f", q, "3");
    postHBaseChanges(*api, grid, table, TTextEncoding::UTF8);
    acceptGridChanges(&grid);
    // The expected row is carried along from one pass to the next, so each comparison also proves
    // that qualifiers edited earlier kept their value.
    expected["f:" + q] = "3";
    EXPECT_EQ(stored("r1"), expected);
  }

  const nlohmann::ordered_json shown = hbaseRowJson(grid, rowWithKey(grid, "r1"));
  const rudo::test::TempDir folder;
  const std::string path = (folder.path() / (table + ".json")).string();
  ASSERT_EQ(exportGridJson(grid, path, *hbaseGridJsonRules()).error, "");
  std::ifstream in(path);
  // With exceptions turned off, a broken file parses to a discarded value, which the object check
  // below then reports.
  const nlohmann::ordered_json exported = nlohmann::ordered_json::parse(in, nullptr, false);
  for (const nlohmann::ordered_json& doc : {shown, exported}) {
    ASSERT_TRUE(doc.contains("f") && doc["f"].is_object()) << doc.dump();
    size_t values = 0;  // the family's own empty cell may show as null
    for (const auto& member : doc["f"]) values += member.is_null() ? 0 : 1;
    // The four bracketed qualifiers and "n" make five values.
    EXPECT_EQ(values, qualifiers.size() + 1) << doc.dump();
    // The quotes in the expected text require a string, not the number 3. A qualifier that was cut
    // short would be missing under its full name and come out as null.
    for (const std::string& q : qualifiers) EXPECT_EQ(doc["f"].value(q, nlohmann::ordered_json()).dump(), "\"3\"") << doc.dump();
  }
}

}  // namespace
