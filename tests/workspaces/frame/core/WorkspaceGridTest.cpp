/*
 * Runs page loads, edits, deletions and posts on a GridModel against a server held in memory, and
 * checks the rows shown, the change list and where the next page begins. runGridLoad hands the
 * loader a request; the server records it and answers from request.skip on. state.storedRows
 * carries the position from one load to the next, so accepting a post has to adjust it, or the
 * next page would skip or repeat rows. The FrameRows tests need no server and build their own
 * grids.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "MemoryServer.h"
#include "access/bson/DocumentConversions.h"
#include "platform/grid/GridRows.h"
#include "workspaces/frame/core/WorkspaceGrid.h"
#include "workspaces/frame/core/WorkspaceKind.h"

namespace {

// Half open: range(0, 3) gives 0, 1, 2. A to below from would turn into a huge size, so callers
// keep from <= to.
std::vector<int> range(int from, int to) {
  std::vector<int> v(static_cast<size_t>(to - from));
  std::iota(v.begin(), v.end(), from);
  return v;
}

// Every shown row has its hidden copy right after it; the status column is
// the last one, hidden, and the only one.
void expectContract(const GridModel& grid) {
  ASSERT_GT(grid.columnCount(), 0);
  const int last = grid.columnCount() - 1;
  EXPECT_EQ(grid.column(last).caption, "$ChangeStatus$");
  EXPECT_FALSE(grid.column(last).visible);
  for (int c = 0; c < last; ++c) EXPECT_NE(grid.column(c).caption, "$ChangeStatus$");
  for (int i = 0; i < grid.topRowCount(); ++i) {
    const GridRow* r = grid.topRow(i);
    if (r->copyOf()) continue;
    ASSERT_NE(r->copy(), nullptr) << "row " << i;
    EXPECT_EQ(grid.topRow(i + 1), r->copy());
  }
}

// Copies carry the same id and are passed over, so this finds the row itself, even when it is
// hidden by a deletion. The search runs from the top, so a new row placed there is found before a
// stored one with the same id.
GridRow* rowWithId(const GridModel& grid, int id) {
  for (int i = 0; i < grid.topRowCount(); ++i) {
    GridRow* r = grid.topRow(i);
    if (!r->copyOf() && r->value(0).isInteger() && r->value(0).asInt64() == id) return r;
  }
  return nullptr;
}

class FrameGrid : public ::testing::Test {
 protected:
  void load(GridPageMode mode) { runGridLoad(grid, server, mode, 100, state); }
  GridModel grid;
  MemoryServer server{250};
  TGridLoadState state;
};

TEST_F(FrameGrid, RefreshNextPageAndAllReadPagesAfterTheStoredRows) {
  load(GridPageMode::Refresh);
  EXPECT_EQ(shownIds(grid), range(0, 100));
  // Three columns from the server and the status column. The later pages must keep this count, as
  // the server adds columns on a refresh alone.
  EXPECT_EQ(grid.columnCount(), 4);
  expectContract(grid);
  EXPECT_EQ(state.storedRows, 100);

  load(GridPageMode::NextPage);
  EXPECT_EQ(server.requests.back().skip, 100);
  EXPECT_EQ(server.requests.back().rowsLeft(0), 100);
  EXPECT_EQ(shownIds(grid), range(0, 200));
  EXPECT_EQ(grid.columnCount(), 4);
  expectContract(grid);

  load(GridPageMode::All);
  EXPECT_EQ(server.requests.back().skip, 200);
  // -1 stands for no limit; a 0 would end the loader's loop before its first row.
  EXPECT_EQ(server.requests.back().rowsLeft(1000), -1);
  EXPECT_EQ(shownIds(grid), range(0, 250));
  expectContract(grid);
  EXPECT_EQ(gridRowCount(&grid), 250);

  // A refresh starts over: rows, changes and columns.
  grid.markRowChanged(rowWithId(grid, 3));
  load(GridPageMode::Refresh);
  EXPECT_EQ(server.requests.back().skip, 0);
  EXPECT_EQ(shownIds(grid), range(0, 100));
  EXPECT_TRUE(grid.changeList().empty());
  EXPECT_EQ(grid.columnCount(), 4);
  expectContract(grid);
}

TEST_F(FrameGrid, ARowLimitOfZeroReadsEverything) {
  runGridLoad(grid, server, GridPageMode::Refresh, 0, state);
  EXPECT_EQ(shownIds(grid).size(), 250u);
}

TEST_F(FrameGrid, AFailedOrCancelledLoadKeepsItsRowsUnderTheContract) {
  // The server throws before it adds the row with index 30, so the ids 0 to 29 are in the grid.
  // Their copies and the status column must still be made, or the next load would build on a
  // half-finished grid.
  server.failAfter = 30;
  EXPECT_THROW(load(GridPageMode::Refresh), std::runtime_error);
  EXPECT_EQ(shownIds(grid), range(0, 30));
  expectContract(grid);
  EXPECT_EQ(state.storedRows, 30);
  EXPECT_FALSE(grid.isUpdating());

  server.failAfter = -1;
  // The callback is asked after a row was added, so its false at 20 keeps that row: 30 + 20 = 50.
  runGridLoad(grid, server, GridPageMode::NextPage, 100, state, [](int64_t rows) { return rows < 20; });
  EXPECT_EQ(shownIds(grid), range(0, 50));
  expectContract(grid);
}

TEST_F(FrameGrid, AfterAPostedDeletionTheNextPageBeginsAtTheFirstRowNotShown) {
  load(GridPageMode::Refresh);
  grid.setFocusedRow(rowWithId(grid, 5));
  EXPECT_EQ(deleteWorkspaceRows(grid), 1);
  // A new row, posted too, is stored but was never read by a load.
  GridRow* added = addWorkspaceRow(grid, true);
  grid.setValue(added, 0, Variant(1000));
  // The post reads the change list, so it has to run before the accept. This server carries out
  // deletions alone, so row 1000 does not enter its table.
  server.post(grid);
  acceptPostedChanges(grid, state);
  // 100 rows read, less the deleted one. The added row is not counted, since no load read it.
  EXPECT_EQ(state.storedRows, 99);

  load(GridPageMode::NextPage);
  // With id 5 gone, id 100 has moved to index 99 of the table. A skip of 100 would pass over it.
  EXPECT_EQ(server.requests.back().skip, 99);
  std::vector<int> expected = {1000};
  for (int id : range(0, 200))
    if (id != 5) expected.push_back(id);
  EXPECT_EQ(shownIds(grid), expected);

  // The deletion counts once: accepting again changes nothing.
  acceptPostedChanges(grid, state);
  EXPECT_EQ(state.storedRows, 199);
}

TEST_F(FrameGrid, AStoppedPostAcceptsTheRowsItWroteInAnyOrder) {
  load(GridPageMode::Refresh);
  GridRow* changed = rowWithId(grid, 3);
  grid.setValue(changed, 1, Variant::ansiText("edited"));
  grid.markRowChanged(changed);
  grid.setFocusedRow(rowWithId(grid, 5));
  deleteWorkspaceRows(grid);
  GridRow* deleted = rowWithId(grid, 5);
  GridRow* added = addWorkspaceRow(grid, true);
  grid.setValue(added, 0, Variant(1000));
  ASSERT_EQ(grid.changeList().size(), 3u);

  // The new row and the deletion were written (a window's own order), the change was not.
  acceptWrittenRows(grid, state, {added, deleted});
  ASSERT_EQ(grid.changeList().size(), 1u);
  EXPECT_EQ(grid.changeList().front(), changed);
  EXPECT_EQ(grid.rowStatus(changed).text(), "Changed");
  ASSERT_NE(added->copy(), nullptr);  // stored now: a later delete reaches the server
  EXPECT_FALSE(grid.rowStatus(added).isText() && grid.rowStatus(added).text() == "Inserted");
  EXPECT_EQ(state.storedRows, 99);
}

TEST_F(FrameGrid, AddMakesAnEditableFirstRowWithTheWindowsDefaults) {
  GridModel empty;
  EXPECT_EQ(addWorkspaceRow(empty, true), nullptr);
  EXPECT_EQ(empty.topRowCount(), 0);

  load(GridPageMode::Refresh);
  grid.setColumnReadOnly(0, true);  // a key column
  GridRow* row = addWorkspaceRow(grid, true);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(grid.topRow(0), row);
  EXPECT_EQ(grid.focusedRow(), row);
  EXPECT_EQ(grid.rowStatus(row).text(), "Inserted");
  EXPECT_EQ(grid.changeList(), std::vector<GridRow*>{row});
  // Adding the row lifts the read-only mark set above, because the key of a new row has to be
  // typed in.
  for (int c : grid.visibleColumns()) EXPECT_FALSE(grid.column(c).readOnly) << c;
  // The second argument asks for defaults in boolean columns: the cell under active (boolean)
  // starts as False, while the name cell stays empty.
  EXPECT_EQ(row->value(2).text(), "False");
  EXPECT_TRUE(row->value(1).isNull() || row->value(1).isEmpty());

  GridRow* plain = addWorkspaceRow(grid, false);
  EXPECT_TRUE(plain->value(2).isNull() || plain->value(2).isEmpty());
}

TEST_F(FrameGrid, AnEditedThenDeletedRowIsListedOnceAndUndoneOnce) {
  load(GridPageMode::Refresh);
  GridRow* row = rowWithId(grid, 7);
  grid.setValue(row, 1, Variant::ansiText("renamed"));
  grid.markRowChanged(row);
  grid.setFocusedRow(row);
  EXPECT_EQ(deleteWorkspaceRows(grid), 1);
  ASSERT_EQ(grid.changeList().size(), 1u);
  EXPECT_EQ(grid.changeList()[0], row);
  EXPECT_EQ(grid.rowStatus(row).text(), "Deleted");

  undoGridChanges(&grid);
  EXPECT_EQ(shownIds(grid), range(0, 100));
  EXPECT_EQ(rowWithId(grid, 7)->value(1).text(), "row 7");
  expectContract(grid);
}

TEST_F(FrameGrid, DeletingANewRowTakesItOutOfTheGridAndTheChangeList) {
  load(GridPageMode::Refresh);
  GridRow* added = addWorkspaceRow(grid, true);
  grid.setValue(added, 0, Variant(42));  // the key of a stored row
  grid.setRowSelected(rowWithId(grid, 9), true);
  grid.setRowSelected(added, true);
  // A selected row that is already hidden is skipped.
  GridRow* gone = rowWithId(grid, 11);
  grid.markRowDeleted(gone);
  EXPECT_EQ(deleteWorkspaceRows(grid), 2);
  // The new row alone leaves the grid: 100 rows and their 100 copies remain, with rows 9 and 11
  // hidden among them.
  EXPECT_EQ(grid.topRowCount(), 200);
  EXPECT_EQ(grid.changeList(), (std::vector<GridRow*>{gone, rowWithId(grid, 9)}));
  server.post(grid);
  // Rows 9 and 11 are gone, 250 - 2. Had the new row been listed as a deletion, the stored row 42
  // would have gone with it.
  EXPECT_EQ(server.table.size(), 248u);
  EXPECT_NE(std::find_if(server.table.begin(), server.table.end(), [](const MemoryRow& r) { return r.id == 42; }),
            server.table.end());
}

// A new row whose add was sent without an answer may be stored: Delete and
// Undo leave it as it is, marked and listed (an undo takes back the other
// rows), and say how many they kept; a new row never sent still goes.
TEST_F(FrameGrid, DeleteAndUndoKeepANewRowWhoseAddGotNoAnswer) {
  struct Case {
    const char* what;
    bool undo;
  };
  for (const Case& c : {Case{"delete", false}, Case{"undo", true}}) {
    SCOPED_TRACE(c.what);
    load(GridPageMode::Refresh);
    GridRow* unsent = addWorkspaceRow(grid, true);
    grid.setValue(unsent, 0, Variant(300));
    GridRow* sent = addWorkspaceRow(grid, true);
    grid.setValue(sent, 0, Variant(301));
    GridRow* changed = rowWithId(grid, 5);
    grid.setValue(changed, 1, Variant::ansiText("renamed"));
    grid.markRowChanged(changed);
    // Stands for what a window knows about its own sends; here one fixed row counts as unanswered.
    const TAddSentUnanswered sentUnanswered = [sent](const GridRow* row) { return row == sent; };
    int kept = -1;
    if (c.undo) {
      kept = undoWorkspaceChanges(grid, sentUnanswered);
      EXPECT_EQ(rowWithId(grid, 5)->value(1).text(), "row 5");
    } else {
      // The new row added last is focused.
      grid.setRowSelected(unsent, true);
      grid.setRowSelected(sent, true);
      // The 2 covers both selected rows: unsent is taken out, sent is left in place and reported
      // through kept. Row 5 is not selected, so its change stays listed.
      EXPECT_EQ(deleteWorkspaceRows(grid, sentUnanswered, &kept), 2);
      EXPECT_EQ(grid.changeList(), (std::vector<GridRow*>{sent, changed}));
    }
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(rowWithId(grid, 300), nullptr);
    ASSERT_EQ(rowWithId(grid, 301), sent);
    EXPECT_TRUE(grid.isShown(sent));
    EXPECT_EQ(grid.rowStatus(sent).text(), "Inserted");
    EXPECT_NE(std::find(grid.changeList().begin(), grid.changeList().end(), sent), grid.changeList().end());
  }
  EXPECT_EQ(addSentUnansweredText(1).rfind("The added row was sent without an answer", 0), 0u);
  EXPECT_EQ(addSentUnansweredText(2).rfind("2 added rows were sent without an answer", 0), 0u);
}

TEST(FrameRows, ClearLeavesTheProtectedCellsOfEachKindAlone) {
  struct Case {
    const TWorkspaceKind& kind;
    std::string caption;
    bool cleared;
  };
  // Protected names differ by kind: id is fixed for Couchbase but free for CouchDB, where _id and
  // _rev are fixed. Both kinds match them without regard to case. For HBase the whole caption has
  // to match, so cf:rowkey is an ordinary cell.
  const std::vector<Case> cases = {
      {cassandraWorkspaceKind(), "id (*) (int)", false}, {cassandraWorkspaceKind(), "name (text)", true},
      {hbaseWorkspaceKind(), "RowKey", false},           {hbaseWorkspaceKind(), "cf:rowkey", true},
      {couchdbWorkspaceKind(), "_id", false},            {couchdbWorkspaceKind(), "_rev", false},
      {couchbaseWorkspaceKind(), "_REV", false},         {couchbaseWorkspaceKind(), "name", true},
      {couchbaseWorkspaceKind(), "id", false},           {couchbaseWorkspaceKind(), "ID", false},
      {couchdbWorkspaceKind(), "_ID", false},            {couchdbWorkspaceKind(), "id", true},
  };
  for (const Case& c : cases) {
    GridModel grid;
    grid.addColumn(c.caption);
    grid.addChangeStatusColumn();
    GridRow* row = grid.addRow();
    grid.setValue(row, 0, Variant::ansiText("v"));
    keepRowCopy(row);
    // A refused clear must leave no trace: the cell keeps its value and the change list stays
    // empty, so a later post has nothing to write for it.
    EXPECT_EQ(clearWorkspaceCell(grid, row, 0, c.kind), c.cleared) << c.caption;
    EXPECT_EQ(row->value(0).isNull(), c.cleared) << c.caption;
    EXPECT_EQ(grid.changeList().size(), c.cleared ? 1u : 0u) << c.caption;
    if (c.cleared) {
      EXPECT_EQ(grid.rowStatus(row).text(), "Changed");
    }
  }
}

TEST(FrameRows, ClearEmptiesTheKeyOfARowNotYetStored) {
  // The key the user typed into a new row may be cleared again; a stored
  // row's key never (it is the document the row is written to).
  GridModel grid;
  grid.addColumn("id");
  grid.addColumn("name");
  grid.addChangeStatusColumn();
  GridRow* row = addWorkspaceRow(grid, couchbaseWorkspaceKind().booleanDefaults);
  ASSERT_NE(row, nullptr);
  grid.setValue(row, 0, Variant::ansiText("k1"));
  EXPECT_TRUE(clearWorkspaceCell(grid, row, 0, couchbaseWorkspaceKind()));
  EXPECT_TRUE(row->value(0).isNull());
}

TEST_F(FrameGrid, ChangedColumnsAreTheVisibleCellsThatDifferFromTheCopy) {
  load(GridPageMode::Refresh);
  GridRow* row = rowWithId(grid, 4);
  EXPECT_TRUE(changedColumns(grid, row).empty());
  grid.setValue(row, 0, Variant(4));                     // the same value again
  grid.setValue(row, 1, Variant::wideText("row 4"));     // the same text in another text kind
  grid.setValue(row, 2, Variant::ansiText("False"));
  grid.markRowChanged(row);                              // the hidden status column changes too
  EXPECT_EQ(changedColumns(grid, row), std::vector<int>{2});
  // 4.0 equals 4 in value but is another kind of number and counts as a change, unlike the two
  // text kinds above.
  grid.setValue(row, 0, Variant(4.0));
  EXPECT_EQ(changedColumns(grid, row), (std::vector<int>{0, 2}));

  GridRow* added = addWorkspaceRow(grid, false);
  grid.setValue(added, 1, Variant::ansiText("new"));
  EXPECT_EQ(changedColumns(grid, added), std::vector<int>{1});
  EXPECT_TRUE(changedColumns(grid, nullptr).empty());
}

TEST(FrameRows, SmallRoutines) {
  EXPECT_STREQ(loadModeName(GridPageMode::Refresh), "refresh");
  EXPECT_STREQ(loadModeName(GridPageMode::NextPage), "nextPage");
  EXPECT_STREQ(loadModeName(GridPageMode::All), "all");

  GridModel grid;
  EXPECT_EQ(selectionStatusText(grid), "Selected :: 0 of total 0");
  grid.addColumn("a");
  // Each row takes two places, itself and its copy, so topRow(0) and topRow(2) below are the first
  // and second row, and the total stays 3.
  for (int i = 0; i < 3; ++i) keepRowCopy(grid.addRow());
  grid.setRowSelected(grid.topRow(0), true);
  grid.setRowSelected(grid.topRow(2), true);
  EXPECT_EQ(selectionStatusText(grid), "Selected :: 2 of total 3");

  // Loads once position plus page reaches the end: 79 + 20 is 99 and does not, 80 + 20 is 100 and
  // does.
  EXPECT_FALSE(nextPageLoads(19, 20, 100));
  EXPECT_FALSE(nextPageLoads(79, 20, 100));
  EXPECT_TRUE(nextPageLoads(80, 20, 100));
  EXPECT_EQ(topBelowDock(0, 40), 45);
  EXPECT_EQ(topBelowDock(40, 40), 45);
  EXPECT_EQ(topBelowDock(41, 40), 41);

  const Variant binary = Variant::ansiText("&base64;AAEC");
  const Variant json = Variant::ansiText("{\"a\": 1}");
  // With false the content decides. With true the column type has to be blob, in upper or lower
  // case, and then a non-empty text that is not JSON takes the editor.
  EXPECT_TRUE(takesButtonsOnlyEditor(binary, "data", false));
  EXPECT_FALSE(takesButtonsOnlyEditor(Variant::ansiText("plain"), "data", false));
  EXPECT_FALSE(takesButtonsOnlyEditor(json, "data (blob)", true));
  EXPECT_TRUE(takesButtonsOnlyEditor(Variant::ansiText("plain"), "data (BLOB)", true));
  EXPECT_FALSE(takesButtonsOnlyEditor(Variant::ansiText(""), "data (blob)", true));
  EXPECT_FALSE(takesButtonsOnlyEditor(Variant::Null(), "data (blob)", true));
  EXPECT_FALSE(takesButtonsOnlyEditor(binary, "data (text)", true));

  // Valid JSON is not enough: an array, a string or a number gives the discarded value as well, so
  // callers have one condition to test.
  EXPECT_TRUE(parseDataSource(R"({"database":"d"})").is_object());
  for (const char* bad : {"", "[1]", "\"text\"", "{broken", "42"}) EXPECT_TRUE(parseDataSource(bad).is_discarded()) << bad;
}

}  // namespace
