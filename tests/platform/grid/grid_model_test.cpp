/*
 * Drives a grid model whose loaded rows each keep a hidden copy of their values, and checks what
 * undo and accept make of edited, inserted and deleted rows. Rows are loaded and copied first,
 * then edited and marked; undo brings the copied values back, while accept makes the edited values
 * the new copies. The later tests cover the same model as an item model, with trees, hidden rows,
 * columns, bands and row moves. Where a Qt model tester is attached, its warnings go through a
 * message handler that turns them into test failures, so the handler must outlive tester and grid.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <memory>
#include <string>
#include <vector>

#include "platform/grid/GridModel.h"
#include "platform/grid/GridRows.h"

namespace {

// Every warning the model tester raises fails the running test.
void failOnWarning(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg) ADD_FAILURE() << message.toStdString();
}

// Null and empty values both read as "<null>", so expectations built on this cannot tell them
// apart; a test that cares asks isNull() itself.
std::string text(const Variant& v) { return v.isNull() || v.isEmpty() ? "<null>" : v.asString(); }

// A tracked grid of documents as a database window loads it: columns "name",
// "age (Integer)" and the hidden "$ChangeStatus$", a change list, and after
// each row its hidden copy. A model tester watches every change.
class TrackedGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler goes in before the tester exists, and the tester is attached to a grid that is
    // still empty, so that adding the columns is watched too. The order of the calls below fixes
    // the indexes used throughout: name 0, age 1, status 2.
    previousHandler = qInstallMessageHandler(failOnWarning);
    grid = std::make_unique<GridModel>();
    tester = std::make_unique<QAbstractItemModelTester>(
        grid.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
    grid->addColumn("name");
    grid->addColumn("age (Integer)");
    grid->addChangeStatusColumn();
    grid->enableChangeList();
  }
  void TearDown() override {
    // Taken down in reverse: the tester goes before the model it watches, and the old handler
    // returns last, so warnings raised while both are destroyed still count.
    tester.reset();
    grid.reset();
    qInstallMessageHandler(previousHandler);
  }

  // Ages count up from 20 in the order of the names, so ann, bob and cy get 20, 21 and 22. The
  // copy is made after both values are set, since it has to hold them as loaded.
  void load(const std::vector<std::string>& names) {
    grid->beginUpdate();
    int age = 20;
    for (const auto& n : names) {
      GridRow* r = grid->addRow();
      grid->setValue(r, 0, Variant::ansiText(n));
      grid->setValue(r, 1, Variant(age++));
      keepRowCopy(r);
    }
    grid->endUpdate();
  }

  // The visible top-level rows, each as "name/age/status".
  std::vector<std::string> shown() const {
    std::vector<std::string> r;
    for (int i = 0; i < grid->topRowCount(); ++i) {
      GridRow* row = grid->topRow(i);
      if (row->isVisible())
        r.push_back(text(row->value(0)) + "/" + text(row->value(1)) + "/" + text(grid->rowStatus(row)));
    }
    return r;
  }

  // Every visible row is followed by its own hidden, unmarked copy with the
  // same values (rows marked "Inserted" excepted: they have none yet).
  void expectCopiesBehindRows() const {
    for (int i = 0; i < grid->topRowCount(); ++i) {
      GridRow* row = grid->topRow(i);
      // Skips hidden rows, which are the copies themselves and the rows marked as deleted.
      if (!row->isVisible() || text(grid->rowStatus(row)) == "Inserted") continue;
      // Guards the topRow(i + 1) below. A failed ASSERT leaves only this helper; the calling test
      // goes on.
      ASSERT_LT(i + 1, grid->topRowCount()) << "row " << i << " has no copy";
      GridRow* copy = grid->topRow(i + 1);
      // The link runs both ways, and a copy has no copy of its own.
      EXPECT_EQ(row->copy(), copy) << "row " << i;
      EXPECT_EQ(copy->copyOf(), row);
      EXPECT_FALSE(copy->isVisible());
      EXPECT_EQ(copy->copy(), nullptr);
      EXPECT_EQ(text(grid->rowStatus(copy)), "<null>");
      EXPECT_EQ(text(copy->value(0)), text(row->value(0)));
      EXPECT_EQ(text(copy->value(1)), text(row->value(1)));
    }
  }

  // Finds the n-th visible top-level row, counted from 0, or null when there are fewer. The count
  // goes down only on visible rows, because && stops before n-- on a hidden one: after loading
  // three names, visibleRow(2) is topRow(4).
  GridRow* visibleRow(int n) const {
    for (int i = 0; i < grid->topRowCount(); ++i)
      if (grid->topRow(i)->isVisible() && n-- == 0) return grid->topRow(i);
    return nullptr;
  }

  QtMessageHandler previousHandler = nullptr;
  std::unique_ptr<GridModel> grid;
  std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(TrackedGrid, LoadedRowsAlternateWithHiddenCopies) {
  load({"ann", "bob", "cy"});
  // Three rows and three copies make six top-level rows; the document count is half of that.
  EXPECT_EQ(grid->topRowCount(), 6);
  EXPECT_EQ(gridRowCount(grid.get()), 3);
  EXPECT_EQ(grid->rowCount(), 3);  // the item model shows only the visible rows
  EXPECT_EQ(grid->data(grid->index(1, 0)).toString(), "bob");
  expectCopiesBehindRows();
  // A second keepRowCopy keeps the first copy.
  GridRow* r = visibleRow(0);
  GridRow* copy = r->copy();
  keepRowCopy(r);
  // A null row is accepted and adds nothing, as the unchanged count of 6 shows.
  keepRowCopy(nullptr);
  EXPECT_EQ(r->copy(), copy);
  EXPECT_EQ(grid->topRowCount(), 6);
}

TEST_F(TrackedGrid, UndoRestoresChangedDeletedAndDropsInsertedRows) {
  load({"ann", "bob", "cy"});
  // Change ann, delete cy, insert a row (it comes first), then edit ann again.
  GridRow* ann = visibleRow(0);
  // Setting a value does not mark the row: load() sets values the same way and its rows stay
  // unmarked. The mark is a call of its own after the edit.
  grid->setValue(ann, 0, Variant::ansiText("anne"));
  grid->markRowChanged(ann);
  GridRow* cy = visibleRow(2);
  grid->markRowDeleted(cy);
  GridRow* added = grid->addInsertedRow();
  grid->setValue(added, 0, Variant::ansiText("dee"));
  grid->markRowChanged(added);  // an inserted row keeps its mark
  grid->setValue(ann, 1, Variant(99));
  grid->markRowChanged(ann);  // listed once
  EXPECT_EQ(shown(), (std::vector<std::string>{"dee/<null>/Inserted", "anne/99/Changed", "bob/21/<null>"}));
  // The list follows the order in which rows were first marked, not their order in the grid, where
  // the added row comes first.
  EXPECT_EQ(grid->changeList(), (std::vector<GridRow*>{ann, cy, added}));
  EXPECT_EQ(grid->focusedRow(), added);

  undoGridChanges(grid.get());

  // Both edits of ann are gone, the marked one of the name and the later one of the age from 99
  // back to 20, because undo takes the whole row from its copy.
  EXPECT_EQ(shown(), (std::vector<std::string>{"ann/20/<null>", "bob/21/<null>", "cy/22/<null>"}));
  EXPECT_TRUE(grid->changeList().empty());
  EXPECT_EQ(grid->topRowCount(), 6);
  EXPECT_EQ(gridRowCount(grid.get()), 3);
  // The focus was on the inserted row, which undo frees, so the model must let go of it. The
  // pointer "added" must not be used from here on either.
  EXPECT_EQ(grid->focusedRow(), nullptr);
  EXPECT_EQ(grid->rowCount(), 3);
  expectCopiesBehindRows();
}

TEST_F(TrackedGrid, AcceptUnmarksShownRowsAndKeepsDeletedOnesHidden) {
  load({"ann", "bob", "cy"});
  GridRow* ann = visibleRow(0);
  grid->setValue(ann, 0, Variant::ansiText("anne"));
  grid->markRowChanged(ann);
  GridRow* bob = visibleRow(1);
  grid->markRowDeleted(bob);
  GridRow* added = grid->addInsertedRow();
  grid->setValue(added, 0, Variant::ansiText("dee"));

  acceptGridChanges(grid.get());

  EXPECT_EQ(shown(), (std::vector<std::string>{"dee/<null>/<null>", "anne/20/<null>", "cy/22/<null>"}));
  EXPECT_TRUE(grid->changeList().empty());
  expectCopiesBehindRows();
  EXPECT_FALSE(bob->isVisible());
  EXPECT_EQ(text(grid->rowStatus(bob)), "Deleted");
  EXPECT_NE(bob->copy(), nullptr);
  // Six loaded rows plus dee and the copy that accept made for her; bob and his copy are still
  // there, only hidden.
  EXPECT_EQ(grid->topRowCount(), 8);

  // An undo now has nothing to restore: the accepted values are the new "as read".
  grid->setValue(ann, 0, Variant::ansiText("annie"));
  grid->markRowChanged(ann);
  undoGridChanges(grid.get());
  // The name goes back to "anne", the accepted value, not to the loaded "ann". Bob stays hidden
  // although he is still marked "Deleted", since accept emptied the change list.
  EXPECT_EQ(shown(), (std::vector<std::string>{"dee/<null>/<null>", "anne/20/<null>", "cy/22/<null>"}));
  expectCopiesBehindRows();
}

TEST_F(TrackedGrid, DeletingAnInsertedOrChangedRowListsItOnce) {
  load({"ann", "bob"});
  GridRow* ann = visibleRow(0);
  grid->markRowChanged(ann);
  grid->markRowDeleted(ann);
  GridRow* added = grid->addInsertedRow();
  grid->markRowDeleted(added);
  grid->markRowDeleted(added);  // already hidden: nothing
  // Ann was marked twice, first as changed and then as deleted, and the added row was deleted
  // after its insertion; a second mark replaces the first without a second entry.
  EXPECT_EQ(grid->changeList(), (std::vector<GridRow*>{ann, added}));
  EXPECT_EQ(text(grid->rowStatus(added)), "Deleted");
  // The added row is marked "Deleted" by now, but it has no copy to go back to, so undo drops it
  // instead of showing it again.
  undoGridChanges(grid.get());
  EXPECT_EQ(shown(), (std::vector<std::string>{"ann/20/<null>", "bob/21/<null>"}));
  expectCopiesBehindRows();
}

TEST_F(TrackedGrid, WithoutChangeListTheWholeGridIsWalked) {
  // A grid of its own, apart from the fixture's, on which enableChangeList() is never called. Undo
  // and accept then have to find the marked rows by their status alone.
  GridModel plain;
  plain.addColumn("v");
  plain.addChangeStatusColumn();
  for (const char* v : {"a", "b", "c"}) {
    GridRow* r = plain.addRow();
    plain.setValue(r, 0, Variant::ansiText(v));
    keepRowCopy(r);
  }
  GridRow* a = plain.topRow(0);
  plain.setValue(a, 0, Variant::ansiText("A"));
  plain.setRowStatus(a, Variant::ansiText("Changed"));
  // Copies sit between the rows (a, copy, b, copy, c, copy), which puts c at index 4.
  GridRow* c = plain.topRow(4);
  plain.setRowStatus(c, Variant::ansiText(""));  // empty text: unmarked for undo, marked for accept
  plain.setValue(c, 0, Variant::ansiText("C"));
  undoGridChanges(&plain);
  EXPECT_EQ(plain.topRowCount(), 6);
  EXPECT_EQ(plain.topRow(0)->value(0).asString(), "a");
  // Undo left the edit in place, because the empty status did not count as a mark.
  EXPECT_EQ(plain.topRow(4)->value(0).asString(), "C");
  acceptGridChanges(&plain);
  // Accept did count it: the copy now holds "C" as well, and the status is reset to null.
  EXPECT_EQ(plain.topRow(4)->copy()->value(0).asString(), "C");
  EXPECT_TRUE(plain.rowStatus(plain.topRow(4)).isNull());
  // All three functions take a null grid: the first two do nothing, and the count is 0.
  undoGridChanges(nullptr);
  acceptGridChanges(nullptr);
  EXPECT_EQ(gridRowCount(nullptr), 0);
}

TEST_F(TrackedGrid, ClearRowsEmptiesTheChangeListAndKeepsColumns) {
  load({"ann", "bob"});
  grid->markRowChanged(visibleRow(0));
  clearGridRows(grid.get());
  EXPECT_EQ(grid->topRowCount(), 0);
  EXPECT_TRUE(grid->changeList().empty());
  EXPECT_EQ(grid->columnCount(), 3);
  EXPECT_EQ(gridRowCount(grid.get()), 0);
}

TEST_F(TrackedGrid, ItemEditsReportChangedCellsOnly) {
  load({"ann"});
  QSignalSpy edited(grid.get(), &GridModel::cellEdited);
  const QModelIndex name = grid->index(0, 0);
  // True means the value was taken, not that it differed; whether anything changed shows only in
  // the cellEdited signal.
  EXPECT_TRUE(grid->setData(name, "ann"));  // unchanged text: no edit
  EXPECT_EQ(edited.count(), 0);
  EXPECT_TRUE(grid->setData(name, "anne"));
  ASSERT_EQ(edited.count(), 1);
  // The first argument of the signal is the edited row, carried in a QVariant.
  GridRow* row = edited.at(0).at(0).value<GridRow*>();
  EXPECT_EQ(row, visibleRow(0));
  EXPECT_EQ(varTypeName(row->value(0)), "varString");
  // A read-only column refuses setData() and loses the editable flag, and its value stays as
  // loaded.
  grid->setColumnReadOnly(1, true);
  EXPECT_FALSE(grid->setData(grid->index(0, 1), "5"));
  EXPECT_FALSE(grid->flags(grid->index(0, 1)).testFlag(Qt::ItemIsEditable));
  EXPECT_EQ(grid->data(grid->index(0, 1)).toString(), "20");
  // The display role gives text, whereas CellValueRole hands out the Variant itself, here still an
  // integer.
  EXPECT_EQ(grid->data(grid->index(0, 1), GridModel::CellValueRole).value<Variant>().kind(), varInteger);
}

TEST_F(TrackedGrid, UpdatesKeepFocusAndSelectionOfRowsStillShown) {
  load({"ann", "bob", "cy", "dee"});
  GridRow* bob = visibleRow(1);
  GridRow* cy = visibleRow(2);
  GridRow* dee = visibleRow(3);
  grid->setFocusedRow(cy);
  grid->setRowSelected(dee, true);
  // Selected after dee although bob comes first in the grid. The expected lists below are in grid
  // order, and cy is in them only through having the focus.
  grid->setRowSelected(bob, true);
  grid->beginUpdate();
  grid->freeRow(bob);
  for (int i = 0; i < 3; ++i) keepRowCopy(grid->addRow());
  // Asked in the middle of the update: the freed row has already left the selection, and the other
  // two must still be in it.
  EXPECT_EQ(grid->selectedRows(), (std::vector<GridRow*>{cy, dee}));
  grid->endUpdate();
  EXPECT_EQ(grid->focusedRow(), cy);
  EXPECT_EQ(grid->selectedRows(), (std::vector<GridRow*>{cy, dee}));
  // Four rows less bob plus three new ones; the copies of the new rows are hidden and do not
  // count. With bob gone, cy moves up from row 2 to row 1.
  EXPECT_EQ(grid->rowCount(), 6);
  EXPECT_EQ(grid->indexOf(cy).row(), 1);
}

TEST(GridModel, HiddenRowsAndTreesThroughTheItemModel) {
  // No fixture here, so the handler is set by hand. The inner block destroys tester and grid
  // before the old handler is put back.
  QtMessageHandler previous = qInstallMessageHandler(failOnWarning);
  {
    GridModel grid;
    QAbstractItemModelTester tester(&grid, QAbstractItemModelTester::FailureReportingMode::Warning);
    grid.addColumn("Document Attribute");
    grid.addColumn("Value");
    GridRow* a = grid.addRow();
    GridRow* b = grid.addRow();
    GridRow* c = grid.insertRow(1);  // a, c, b
    grid.setValue(a, 0, Variant("a"));
    grid.setValue(b, 0, Variant("b"));
    grid.setValue(c, 0, Variant("c"));
    GridRow* a1 = grid.addRow(a);
    grid.addRow(a1);
    grid.setValue(a1, 0, Variant("a1"));
    EXPECT_EQ(grid.rowCount(grid.indexOf(a)), 1);
    EXPECT_EQ(grid.parent(grid.indexOf(a1)), grid.indexOf(a));

    grid.setRowVisible(c, false);
    EXPECT_EQ(grid.rowCount(), 2);
    // With c hidden, b takes its place as item row 1, while its own place among the top-level rows
    // is still 2. Item rows count only what is visible.
    EXPECT_EQ(grid.data(grid.index(1, 0)).toString(), "b");
    EXPECT_FALSE(grid.indexOf(c).isValid());
    EXPECT_EQ(c->index(), 1);  // still the second top-level row
    grid.setRowVisible(a, false);
    EXPECT_FALSE(grid.indexOf(a1).isValid());  // children of hidden rows are not shown
    grid.setRowVisible(c, true);
    grid.setRowVisible(a, true);
    EXPECT_EQ(grid.indexOf(c).row(), 1);

    // Columns in a tree: values move with their column.
    grid.insertColumn(0, GridColumn{"Type", false});
    // The new first column pushes the value of a1 from column 0 to 1, and removing that column
    // brings it back to 0. The row in question is a child, so the shift has to reach every level
    // of the tree.
    EXPECT_EQ(grid.data(grid.indexOf(a1, 1)).toString(), "a1");
    grid.removeColumn(0);
    EXPECT_EQ(a1->value(0).asString(), "a1");

    grid.freeRow(a);  // with its children
    // Only c and b remain; a1 and its own child went with a, so none of these three pointers may
    // be used below.
    EXPECT_EQ(grid.topRowCount(), 2);
    grid.addChangeStatusColumn();
    grid.addChangeStatusColumn();  // replaces the previous one
    // Two data columns and a single status column, which is hidden from the start.
    EXPECT_EQ(grid.columnCount(), 3);
    EXPECT_FALSE(grid.column(2).visible);
    grid.clearColumns();
    EXPECT_EQ(grid.columnCount(), 0);
    // Removing the columns leaves the rows in place.
    EXPECT_EQ(grid.topRowCount(), 2);
  }
  qInstallMessageHandler(previous);
}

TEST(GridModel, ChangeStatusColumnIndex) {
  // The caption is matched without regard to case and at any position. Without a match the last
  // column is returned, so {"a", "b"} gives 1, and with no columns at all the result is -1. An
  // index of 0 or more is therefore no proof that the grid has a status column.
  struct Case {
    std::vector<std::string> captions;
    int expected;
  } cases[] = {
      {{"a", "b", "$ChangeStatus$"}, 2},
      {{"a", "b", "$CHANGESTATUS$"}, 2},
      {{"$changestatus$", "b", "c"}, 0},
      {{"a", "b"}, 1},
      {{}, -1},
  };
  for (const auto& c : cases) {
    GridModel grid;
    for (const auto& caption : c.captions) grid.addColumn(caption);
    EXPECT_EQ(grid.changeStatusColumn(), c.expected);
    GridRow* r = grid.addRow();
    // The free function starts from a row and must agree with the model's own answer; a null row
    // gives -1.
    EXPECT_EQ(changeStatusColumn(r), c.expected);
  }
  EXPECT_EQ(changeStatusColumn(nullptr), -1);
}

TEST(GridModel, WithoutStatusColumnNothingCountsAsMarked) {
  // Reading the last data column as marks would free rows on undo.
  GridModel grid;
  grid.addColumn("a");
  grid.addColumn("b");
  GridRow* r = grid.addRow();
  grid.setValue(r, 1, Variant::ansiText("x"));
  undoGridChanges(&grid);
  acceptGridChanges(&grid);
  EXPECT_EQ(grid.topRowCount(), 1);
  EXPECT_EQ(r->value(1).asString(), "x");
  // The throw has to come before the row is added, as the count below is still 1.
  EXPECT_THROW(grid.addInsertedRow(), std::logic_error);
  EXPECT_EQ(grid.topRowCount(), 1);
}

TEST(GridModel, RowCountIsHalfTheTopLevelRows) {
  // The count is a plain integer division, so 5 rows give 2. These rows have no copies at all,
  // which shows that only the number of top-level rows matters.
  for (auto [rows, documents] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{5, 2}, std::pair{6, 3}}) {
    GridModel grid;
    grid.addColumn("a");
    for (int i = 0; i < rows; ++i) grid.addRow();
    EXPECT_EQ(gridRowCount(&grid), documents) << rows;
  }
}

TEST(GridModel, ColumnIndexByName) {
  GridModel grid;
  for (const char* c : {"Name (String)", " age ", "Weight(kg)", "COUNT(*)", "Größe"}) grid.addColumn(c);
  // A name or caption with a parenthesis is cut there and trimmed before comparing, so "NAME
  // (Text)" finds "Name (String)" and "weight" finds "Weight(kg)". The caption " age " has none
  // and keeps its blanks, which is why "age (int)", cut to "age", misses it. Case is ignored, but
  // "SS" does not match "ß".
  struct Case {
    const char* name;
    int expected;
  } cases[] = {
      {"NAME (Text)", 0}, {"name", 0},   {" age ", 1},    {"AGE", -1},  // a plain name is not trimmed
      {"age (int)", -1},  {"weight", 2}, {"count", 3},    {"COUNT(*)", 3},
      {"GRÖSSE", -1},     {"größe", 4},  {"missing", -1}, {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(columnIndexByName(&grid, c.name), c.expected) << c.name;
  EXPECT_EQ(columnIndexByName(nullptr, "a"), -1);
}

TEST(GridModel, InsertedRowGetsFalseInBooleanColumns) {
  GridModel grid;
  grid.addColumn("flag (Boolean)");
  grid.addColumn("name");
  grid.addColumn("on (BOOLEAN)");
  grid.addChangeStatusColumn();
  // A row that is already there makes the next check mean something: the inserted row must come
  // before it.
  grid.addRow();
  GridRow* r = grid.addInsertedRow();
  EXPECT_EQ(grid.topRow(0), r);
  // The type in the caption is matched without regard to case, so "(BOOLEAN)" is filled too, while
  // the column without a type stays null.
  EXPECT_EQ(r->value(0).asString(), "False");
  EXPECT_TRUE(r->value(1).isNull());
  EXPECT_EQ(r->value(2).asString(), "False");
  EXPECT_EQ(grid.rowStatus(r).asString(), "Inserted");
  EXPECT_EQ(grid.focusedRow(), r);
  EXPECT_TRUE(grid.changeList().empty());  // this grid keeps no change list
}

TEST(GridModel, BandsAndColumnLayout) {
  GridModel grid;
  const int rowKey = grid.addBand("");
  const int info = grid.addBand("info");
  const int data = grid.addBand("data");
  grid.addColumn("Row Key", rowKey);
  grid.addColumn("name", info);
  grid.addColumn("name", data);
  grid.addColumn("age", info);
  QSignalSpy layout(&grid, &GridModel::columnLayoutChanged);
  // Columns of the removed band lose their band (-1), and the bands behind it move up: "data" goes
  // from 2 to 1, and column 2 must follow it there.
  grid.removeBand(info);
  // At least one signal; how many the model sends for one removal is left open.
  EXPECT_GE(layout.count(), 1);
  EXPECT_EQ(grid.bandCount(), 2);
  EXPECT_EQ(grid.column(1).band, -1);
  EXPECT_EQ(grid.column(2).band, 1);
  EXPECT_EQ(grid.band(1).caption, "data");
  EXPECT_EQ(grid.bandCaption(1), "data");
  EXPECT_EQ(grid.columnBand(2), 1);
  EXPECT_EQ(grid.columnCaption(2), "name");
  grid.setColumnVisible(0, false);
  EXPECT_EQ(grid.visibleColumns(), (std::vector<int>{1, 2, 3}));
  // Header sections count hidden columns too: section 2 is still the second "name", although it is
  // now only the second visible column.
  EXPECT_EQ(grid.headerData(2, Qt::Horizontal).toString(), "name");
  // A negative limit is stored as 0.
  grid.setRowLimit(-5);
  EXPECT_EQ(grid.rowLimit(), 0);
  grid.setRowLimit(100);
  EXPECT_EQ(grid.rowLimit(), 100);
}

}  // namespace

namespace {

TEST(GridModel, MoveRowAmongItsSiblings) {
  QtMessageHandler previous = qInstallMessageHandler(failOnWarning);
  {
    GridModel grid;
    QAbstractItemModelTester tester(&grid, QAbstractItemModelTester::FailureReportingMode::Warning);
    grid.addColumn("name");
    GridRow* parent = grid.addRow();
    std::vector<GridRow*> rows;
    for (const char* n : {"a", "b", "c", "d"}) {
      rows.push_back(grid.addRow(parent));
      grid.setValue(rows.back(), 0, Variant(std::string(n)));
    }
    grid.addRow(rows[1]);  // b has a child, which goes with it
    grid.setRowVisible(rows[2], false);
    // Reads the rows directly rather than through the item model, so the hidden c shows up in the
    // string.
    auto names = [&] {
      std::string r;
      for (int i = 0; i < parent->childCount(); ++i) r += parent->child(i)->value(0).asString();
      return r;
    };
    grid.setFocusedRow(rows[1]);
    QSignalSpy moved(&grid, &QAbstractItemModel::rowsMoved);
    // The target is the place the row has after the move, among all siblings: b goes from 1 to 3
    // and "abcd" becomes "acdb".
    grid.moveRow(rows[1], 3);  // past the hidden c, to the end
    EXPECT_EQ(names(), "acdb");
    EXPECT_EQ(rows[1]->childCount(), 1);
    EXPECT_EQ(grid.focusedRow(), rows[1]);
    // Visible siblings are now a, d and b, so b is item row 2 though it is the fourth child.
    EXPECT_EQ(grid.indexOf(rows[1]).row(), 2);
    grid.moveRow(rows[1], 0);
    EXPECT_EQ(names(), "bacd");
    grid.moveRow(rows[1], -5);  // clamped: already first, nothing moves
    grid.moveRow(rows[2], 3);   // a hidden row moves without the views hearing of it
    EXPECT_EQ(names(), "badc");
    // Only the two moves of b were announced; the clamped move and that of the hidden row sent
    // nothing.
    EXPECT_EQ(moved.count(), 2);
    grid.beginUpdate();
    // Inside an update the move must give the same order, and the item model must agree once the
    // update has ended.
    grid.moveRow(rows[3], 0);
    grid.endUpdate();
    EXPECT_EQ(names(), "dbac");
    EXPECT_EQ(grid.rowAt(grid.index(0, 0, grid.indexOf(parent))), rows[3]);
  }
  qInstallMessageHandler(previous);
}

}  // namespace
