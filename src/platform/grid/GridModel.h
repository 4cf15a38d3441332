#pragma once

// The document grid every database window shows: an ordered tree of rows (in
// practice a flat list of top-level rows, one per document) with one typed
// cell (a Variant) per column, hidden columns, column bands, a row limit, and
// the change tracking that lets a user edit rows and then post or undo them.
//
// Rows are GridRow objects owned by the model. A GridRow* stays valid until
// the row is freed (freeRow, clearRows, undo); all changes go through the
// model so that attached views hear of them.
//
// Change tracking, shared by every editable grid:
//  - The hidden last column "$ChangeStatus$" holds a row's mark: Null or
//    empty text for an unchanged row, "Inserted", "Changed" or "Deleted".
//  - Every row as read from the database, and every row whose changes were
//    accepted, has a hidden copy of its values standing right after it
//    (keepRowCopy); row->copy() refers to it. Rows and copies alternate, so
//    the grid holds topRowCount() / 2 documents (documentCount()).
//  - A grid that tracks changes has a change list (enableChangeList): the
//    marked rows, in the order they were marked, each once.
//  - undoChanges() puts every marked row back to its copy (an inserted row,
//    having none, goes); acceptChanges() unmarks the visible marked rows after
//    a successful post and gives them fresh copies. Both walk the change list,
//    or every top-level row of a grid without one.
//  - A grid without a "$ChangeStatus$" column has no marked rows.
//
// The Qt item-model interface shows only what a user sees: hidden rows (the
// copies, deleted rows) and the children of hidden rows are not part of it,
// so any view, proxy or export reading the model sees the visible rows only.
// Hidden columns stay in it (column numbers are the grid's column indexes);
// views hide them (GridView does, from GridColumn::visible).
//
// Focus and selection live in the model's QItemSelectionModel, which a view
// shares (GridView does), so windows and tests use them without a view.
//
// beginUpdate()/endUpdate() suspend all notifications, as for loading many
// rows; at the outermost endUpdate attached views hear of everything at once
// (a model reset when shown rows or columns changed, keeping the focused and
// selected rows that are still shown; else one dataChanged). Rows freed
// meanwhile are only destroyed then, so a view never sees a dangling row.
//
// The model may live in any thread (the load workers keep a hidden layout
// grid of their own), but one thread uses it at a time.

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QMetaType>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "access/bson/Variant.h"

class GridModel;

// Caption of the hidden column that holds a row's change mark.
inline constexpr const char* kChangeStatusCaption = "$ChangeStatus$";
// The marks the windows write into that column.
inline constexpr const char* kStatusInserted = "Inserted";
inline constexpr const char* kStatusChanged = "Changed";
inline constexpr const char* kStatusDeleted = "Deleted";

// The three ways a database window fills its grid: "refresh" starts over with
// at most one page (rowLimit rows), "nextPage" reads one more page after the
// rows already shown, "all" reads every remaining row whatever the limit.
enum class GridPageMode { Refresh, NextPage, All };

// A band: a captioned group of columns drawn above their headers (the HBase
// window shows one band per column family).
struct GridBand {
  std::string caption;
  bool visible = true;
};

struct GridColumn {
  std::string caption;
  bool visible = true;
  int band = -1;          // index of the band the column belongs to, -1 for none
  bool readOnly = false;  // the user cannot edit its cells
  int width = 0;          // pixels; 0 leaves the width to the view
  // The name of the document member the column stands for, where the
  // caption does not give it back (see memberNameOfColumn); empty: none.
  std::string memberName = {};
};

class GridRow {
 public:
  GridRow(const GridRow&) = delete;
  GridRow& operator=(const GridRow&) = delete;

  GridModel* model() const { return FModel; }
  // The parent row; nullptr for a top-level row.
  GridRow* parent() const;
  // Position among the parent's children (hidden rows counted).
  int index() const;
  int childCount() const { return static_cast<int>(FChildren.size()); }
  GridRow* child(int i) const;

  bool isVisible() const { return FVisible; }
  // The cell of a column; Null for a column the row has no value for.
  const Variant& value(int column) const;

  // The hidden copy of the row's values as read (the row's reference slot),
  // or nullptr. A copy itself refers to no copy.
  GridRow* copy() const { return FCopy; }
  // For a hidden copy, the row it belongs to; otherwise nullptr.
  GridRow* copyOf() const { return FCopyOf; }

 private:
  friend class GridModel;
  explicit GridRow(GridModel* model, GridRow* parent) : FModel(model), FParent(parent) {}

  void refreshPositions() const;  // of this row's children
  int visibleIndex() const;       // position among the parent's visible children

  GridModel* FModel;
  GridRow* FParent;  // the model's root for top-level rows
  std::vector<std::unique_ptr<GridRow>> FChildren;
  std::vector<Variant> FValues;  // may be shorter than the column count
  bool FVisible = true;
  bool FFreed = false;
  GridRow* FCopy = nullptr;
  GridRow* FCopyOf = nullptr;

  // Position caches, rebuilt from FChildren when FPositionsDirty is set.
  mutable int FPos = 0;
  mutable int FVisiblePos = -1;
  mutable std::vector<GridRow*> FVisibleChildren;
  mutable bool FPositionsDirty = false;
};

Q_DECLARE_METATYPE(Variant)
Q_DECLARE_METATYPE(GridRow*)

class GridModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  // The cell's Variant itself (QVariant::fromValue<Variant>); display and
  // edit roles carry its text.
  static constexpr int CellValueRole = Qt::UserRole + 1;

  explicit GridModel(QObject* parent = nullptr);
  ~GridModel() override;

  // ---- Columns and bands -------------------------------------------------
  int columnCount() const { return static_cast<int>(FColumns.size()); }
  const GridColumn& column(int i) const { return FColumns.at(static_cast<size_t>(i)); }
  // Appends a column and returns its index.
  int addColumn(const std::string& caption, int band = -1);
  void insertColumn(int index, const GridColumn& column);
  // Removes a column and its cell in every row.
  void removeColumn(int index);
  // Removes every column (and every cell); the rows stay, without values.
  void clearColumns();
  void setColumnCaption(int index, const std::string& caption);
  void setColumnVisible(int index, bool visible);
  void setColumnBand(int index, int band);
  void setColumnReadOnly(int index, bool readOnly);
  void setColumnMemberName(int index, const std::string& name) {
    FColumns.at(static_cast<size_t>(index)).memberName = name;
    FColumnIndexValid = false;
  }
  // Lookups that take constant time however many columns there are (an
  // index kept with the columns):
  // the first column captioned exactly so, or -1;
  int columnOfCaption(const std::string& caption) const;
  // the columns, in column order, whose member name is the name, or that
  // have none and are captioned so;
  const std::vector<int>& columnsOfMemberKey(const std::string& name) const;
  // the columns, in column order, that have no member name and whose
  // caption holds "(" or begins or ends with a blank or control character
  // (the member they stand for is read from the caption).
  const std::vector<int>& columnsWithNotedCaptions() const;
  void setColumnWidth(int index, int width);
  // Indexes of the visible columns, in column order.
  std::vector<int> visibleColumns() const;
  // Short forms, as the band-layout routines of the HBase helpers read them.
  const std::string& columnCaption(int i) const { return column(i).caption; }
  int columnBand(int i) const { return column(i).band; }
  const std::string& bandCaption(int i) const { return band(i).caption; }

  int bandCount() const { return static_cast<int>(FBands.size()); }
  const GridBand& band(int i) const { return FBands.at(static_cast<size_t>(i)); }
  int addBand(const std::string& caption);
  // Removes a band; its columns belong to no band afterwards, later bands
  // move one place down.
  void removeBand(int index);
  void setBandCaption(int index, const std::string& caption);
  void setBandVisible(int index, bool visible);

  // ---- Rows --------------------------------------------------------------
  int topRowCount() const { return static_cast<int>(FRoot->FChildren.size()); }
  GridRow* topRow(int i) const;
  // Appends a row at the end of the top level, or of a row's children.
  GridRow* addRow(GridRow* parent = nullptr);
  // Inserts a row at a position among the top-level rows or a row's children.
  GridRow* insertRow(int position, GridRow* parent = nullptr);
  // Moves a row (with its children) among its siblings so that it stands at
  // `position` (clamped to the siblings' range); it keeps its parent.
  void moveRow(GridRow* row, int position);
  // Frees a row with its children. References to it are dropped: from the
  // change list, from the row it is the copy of, from its own copy.
  void freeRow(GridRow* row);
  // Frees every row and empties the change list; the columns stay.
  void clearRows();
  // Frees every row (as clearRows) and takes every row of another model in
  // their place, as they are: nothing is copied, and the other model is
  // left without rows or change list. Both models have the same columns. A
  // model made on another thread hands its rows over this way once that
  // thread has let it go.
  void takeRowsOf(GridModel& other);

  void setValue(GridRow* row, int column, const Variant& value);
  void setValue(GridRow* row, int column, Variant&& value);
  // Gives a row all values of another row.
  void assignValues(GridRow* row, const GridRow* from);
  void setRowVisible(GridRow* row, bool visible);

  // ---- Focus and selection ----------------------------------------------
  QItemSelectionModel* selectionModel() const { return FSelection; }
  GridRow* focusedRow() const;
  // Focuses (and selects only) a shown row; nullptr takes the focus away.
  void setFocusedRow(GridRow* row);
  // The selected rows in display order.
  std::vector<GridRow*> selectedRows() const;
  void setRowSelected(GridRow* row, bool selected);

  // ---- Updates -----------------------------------------------------------
  void beginUpdate();
  void endUpdate();
  bool isUpdating() const { return FUpdateLevel > 0; }

  // ---- Row limit ---------------------------------------------------------
  // Rows per page of the window's loads; 0 means no limit.
  int64_t rowLimit() const { return FRowLimit; }
  void setRowLimit(int64_t limit) { FRowLimit = limit < 0 ? 0 : limit; }

  // ---- Change tracking ---------------------------------------------------
  // Index of the first column captioned "$ChangeStatus$" (letter case
  // ignored); the last column's index when there is none (-1 without columns).
  int changeStatusColumn() const;
  bool hasChangeStatusColumn() const;
  // Frees the first hidden column captioned exactly "$ChangeStatus$", if any.
  void removeChangeStatusColumn();
  // Replaces the hidden "$ChangeStatus$" column by a new one at the end, as a
  // window does whenever it rebuilds its columns. Returns its index.
  int addChangeStatusColumn();
  // The mark of a row: its cell in the change-status column (Null when
  // there is no column).
  Variant rowStatus(const GridRow* row) const;
  void setRowStatus(GridRow* row, const Variant& status);

  // A grid tracks its changes once it has a change list.
  void enableChangeList();
  bool hasChangeList() const { return FHasChangeList; }
  const std::vector<GridRow*>& changeList() const { return FChangeList; }
  // Appends a row to the change list unless it is already listed.
  void addToChangeList(GridRow* row);
  void clearChangeList() {
    FChangeList.clear();
    FListed.clear();
  }

  // Gives a row its hidden copy (see above); nothing when the row is absent or
  // already has one. Returns the copy.
  GridRow* keepRowCopy(GridRow* row);
  // Documents in a tracked grid: top-level rows / 2, rounded down.
  int documentCount() const { return topRowCount() / 2; }
  // Whether a row still holds a mark that a post would write or an undo
  // would take back (the rows the change list holds, or every top-level
  // row of a grid without one).
  bool hasUnpostedChanges() const;
  // Returns every marked row to its state as read; empties the change list.
  // A marked row `keep` names stays as it is, marked and listed.
  void undoChanges(const std::function<bool(const GridRow*)>& keep = {});
  // After a successful post: unmarks the visible marked rows and renews their
  // copies; hidden (deleted) rows stay as they are. Empties the change list.
  void acceptChanges();

  // The marking convention of the windows' commands:
  // "add a row": a new first top-level row, focused, marked "Inserted" and
  // listed; every column whose caption contains "(boolean)" (any letter case)
  // gets the text "False".
  GridRow* addInsertedRow();
  // An edit of a row: an unmarked row becomes "Changed" and is listed; a
  // marked row keeps its mark.
  void markRowChanged(GridRow* row);
  // A row written back from the JSON viewer: marked "Inserted" or "Changed"
  // unless it already has a mark, and listed.
  void markRowEdited(GridRow* row, bool inserted);
  // Deleting a row: a visible row is hidden, marked "Deleted" and listed (a
  // row already listed keeps its place in the list). Wrap the deletion of
  // many rows in beginUpdate()/endUpdate().
  void markRowDeleted(GridRow* row);

  // ---- Item-model interface ----------------------------------------------
  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // The shown row of an index (nullptr for an invalid one), and back; an
  // invalid index for a row that is not shown.
  GridRow* rowAt(const QModelIndex& index) const;
  QModelIndex indexOf(const GridRow* row, int column = 0) const;
  // Whether the row and all its ancestors are visible.
  bool isShown(const GridRow* row) const;

 signals:
  // A user edited a cell through the item-model interface (a view's editor);
  // the windows mark the row from here.
  void cellEdited(GridRow* row, int column);
  // Captions, visibility, bands or widths of columns, or the bands, changed.
  void columnLayoutChanged();
  void updateBegun();
  void updateEnded();

 private:
  GridRow* newRow(GridRow* parent, int position, bool visible);
  void detachRow(GridRow* row);
  void dropReferences(GridRow* row);
  void destroyLater(std::unique_ptr<GridRow> row);
  void forEachRow(GridRow* from, const std::function<void(GridRow*)>& f);
  void columnsStructureChanged(int first, int last, bool inserted);
  void emitColumnLayout(int first, int last);
  void noteStructureChange();
  bool hasChildRows() const;
  void resetKeepingFocus(const std::function<void()>& change);
  bool isMarkedForUndo(const Variant& status) const;
  bool isMarkedForAccept(const Variant& status) const;
  GridRow* checked(GridRow* row) const;
  std::vector<GridRow*> selectionRows() const;
  std::vector<GridRow*> takeRowsToWalk();
  std::vector<GridRow*> parentsOf(const std::unordered_set<GridRow*>& rows) const;
  GridRow* makeCopy(GridRow* row);
  GridRow* focusedRowOutsideUpdate() const;

  std::unique_ptr<GridRow> FRoot;
  std::vector<GridColumn> FColumns;
  // The column lookups' index, made again on first use after a change that
  // is not an append.
  void indexColumn(int index) const;
  void validateColumnIndex() const;
  mutable bool FColumnIndexValid = false;
  mutable std::unordered_map<std::string, int> FCaptionIndex;
  mutable std::unordered_map<std::string, std::vector<int>> FMemberIndex;
  mutable std::vector<int> FNotedCaptions;
  std::vector<GridBand> FBands;
  QItemSelectionModel* FSelection;
  int FUpdateLevel = 0;
  bool FResetPending = false;  // shown rows or columns changed while updating
  bool FDataPending = false;   // only values of shown rows changed
  bool FColumnLayoutPending = false;
  GridRow* FSavedFocus = nullptr;  // focus and selection while updating
  bool FFocusChanged = false;
  std::vector<GridRow*> FSavedSelection;
  std::vector<std::unique_ptr<GridRow>> FGraveyard;
  int64_t FRowLimit = 0;
  bool FHasChangeList = false;
  std::vector<GridRow*> FChangeList;
  std::unordered_set<GridRow*> FListed;  // the rows of FChangeList
};
