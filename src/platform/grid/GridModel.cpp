/*
 * Serves a tree of rows to Qt views and tracks edits that can be undone or accepted. All rows hang
 * below a hidden root; views see visible rows only, numbered through position caches that are
 * rebuilt on demand. Outside an update, a change is wrapped in the matching Qt signals; between
 * beginUpdate and endUpdate it just sets pending flags, and endUpdate sends the signals once. Rows
 * freed during an update stay allocated until it ends, so saved pointers can still be tested.
 * Change marks live in a "$ChangeStatus$" column, and earlier values in hidden copies placed right
 * after their rows.
 */
#include "platform/grid/GridModel.h"

#include <QString>
#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace {

// A static object, so that GridRow::value can return a reference even for a cell that has no
// stored value.
const Variant& nullValue() {
  static const Variant v = Variant::Null();
  return v;
}

// Pure ASCII texts that match are settled without building QStrings. Everything else, including an
// ASCII mismatch, goes on to Qt's comparison, which knows the case rules of other letters.
bool sameTextIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return (x & 0x80) == 0 && (y & 0x80) == 0 && std::tolower(x) == std::tolower(y);
      }))
    return true;
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// The text a cell shows and edits; values without a text form show nothing.
QString cellText(const Variant& v) {
  try {
    return QString::fromStdString(v.asString());
  } catch (const std::exception&) {
    return QString();
  }
}

// The text a cell shows: a long text (a large document or list shown as its
// JSON) is cut to its first kDisplayLimit bytes, at a character boundary,
// and "..." added. Painting, eliding and measuring a cell then cost the same
// for a 16 MB value as for a small one; the editors still get the whole
// value (EditRole, CellValueRole).
constexpr size_t kDisplayLimit = 4096;

QString cellDisplayText(const Variant& v) {
  if (!v.isText() || v.text().size() <= kDisplayLimit) return cellText(v);
  const std::string& text = v.text();
  // text is longer than the limit, so text[end] exists. If a three-byte character starts at byte
  // 4095, the bytes at 4096 and 4095 are looked at, end stops at 4095 and the character is left
  // out whole.
  size_t end = kDisplayLimit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(end)) + QStringLiteral("...");
}

}  // namespace

// ---- GridRow ----------------------------------------------------------------

GridRow* GridRow::parent() const { return FParent && FParent->FParent ? FParent : nullptr; }

GridRow* GridRow::child(int i) const {
  if (i < 0 || i >= childCount()) throw std::out_of_range("grid row index out of range");
  return FChildren[static_cast<size_t>(i)].get();
}

const Variant& GridRow::value(int column) const {
  // Rows store values just up to the last column that was set, so a missing tail is normal and
  // reads as Null.
  if (column < 0 || static_cast<size_t>(column) >= FValues.size()) return nullValue();
  return FValues[static_cast<size_t>(column)];
}

// Renumbers the children after a change. With A visible, B hidden and C visible, FPos becomes 0,
// 1, 2 and FVisiblePos 0, -1, 1. It is const because it fills caches; code that changes FChildren
// or FVisible must set FPositionsDirty or keep the caches right itself.
void GridRow::refreshPositions() const {
  if (!FPositionsDirty) return;
  FVisibleChildren.clear();
  int i = 0;
  for (const auto& c : FChildren) {
    c->FPos = i++;
    if (c->FVisible) {
      c->FVisiblePos = static_cast<int>(FVisibleChildren.size());
      FVisibleChildren.push_back(c.get());
    } else {
      c->FVisiblePos = -1;
    }
  }
  FPositionsDirty = false;
}

int GridRow::index() const {
  if (!FParent) return 0;
  FParent->refreshPositions();
  return FPos;
}

// Gives -1 for the root and for a hidden row. A hidden ancestor does not matter here; isShown
// tests for that.
int GridRow::visibleIndex() const {
  if (!FParent) return -1;
  FParent->refreshPositions();
  return FVisiblePos;
}

// ---- GridModel: construction ---------------------------------------------

GridModel::GridModel(QObject* parent)
    : QAbstractItemModel(parent),
      FRoot(new GridRow(this, nullptr)),
      FSelection(new QItemSelectionModel(this, this)) {}

GridModel::~GridModel() = default;

// Guards the public row methods against null, another grid's rows and freed rows. FFreed is read
// from the row object itself, so the test works while the row waits in FGraveyard, not after it
// has been destroyed.
GridRow* GridModel::checked(GridRow* row) const {
  if (!row || row->FModel != this || row->FFreed)
    throw std::invalid_argument("the row does not belong to this grid");
  return row;
}

void GridModel::noteStructureChange() { FResetPending = true; }

// Looking at the top rows is enough, since deeper rows need a top row with children. Hidden
// children count too. Column changes use it to choose a reset, because Qt's column signals name a
// single parent.
bool GridModel::hasChildRows() const {
  return std::any_of(FRoot->FChildren.begin(), FRoot->FChildren.end(),
                     [](const auto& r) { return !r->FChildren.empty(); });
}

// Visits a row before its children and leaves out from itself. f must not add or remove rows,
// since the loop runs over the live child lists.
void GridModel::forEachRow(GridRow* from, const std::function<void(GridRow*)>& f) {
  for (const auto& c : from->FChildren) {
    f(c.get());
    forEachRow(c.get(), f);
  }
}

// Wraps a change that is too broad for exact signals: beginUpdate saves focus and selection by
// row, and endUpdate resets the views and puts both back.
void GridModel::resetKeepingFocus(const std::function<void()>& change) {
  beginUpdate();
  change();
  noteStructureChange();
  endUpdate();
}

// ---- Columns ---------------------------------------------------------------

int GridModel::addColumn(const std::string& caption, int band) {
  GridColumn c;
  c.caption = caption;
  c.band = band;
  insertColumn(columnCount(), c);
  return columnCount() - 1;
}

// Adds one column to the three lookups. Columns must come in ascending order, so that the first of
// several equal captions wins and the member lists stay sorted.
void GridModel::indexColumn(int index) const {
  const GridColumn& c = FColumns[static_cast<size_t>(index)];
  FCaptionIndex.emplace(c.caption, index);  // the first keeps its place
  FMemberIndex[c.memberName.empty() ? c.caption : c.memberName].push_back(index);
  const auto blank = [](char ch) { return static_cast<unsigned char>(ch) <= 32; };
  // Notes columns without a member name whose caption holds "(" or has a blank at either end, such
  // as "Total (int)".
  if (c.memberName.empty() && (c.caption.find('(') != std::string::npos ||
                               (!c.caption.empty() && (blank(c.caption.front()) || blank(c.caption.back())))))
    FNotedCaptions.push_back(index);
}

void GridModel::validateColumnIndex() const {
  if (FColumnIndexValid) return;
  FCaptionIndex.clear();
  FMemberIndex.clear();
  FNotedCaptions.clear();
  for (int i = 0; i < columnCount(); ++i) indexColumn(i);
  FColumnIndexValid = true;
}

// Gives the first column with the caption, or -1.
int GridModel::columnOfCaption(const std::string& caption) const {
  validateColumnIndex();
  auto it = FCaptionIndex.find(caption);
  return it == FCaptionIndex.end() ? -1 : it->second;
}

// The reference points into the index, so it must not be kept across a change of the columns.
// Several columns may share a key; an unknown key gives an empty list.
const std::vector<int>& GridModel::columnsOfMemberKey(const std::string& name) const {
  static const std::vector<int> none;
  validateColumnIndex();
  auto it = FMemberIndex.find(name);
  return it == FMemberIndex.end() ? none : it->second;
}

const std::vector<int>& GridModel::columnsWithNotedCaptions() const {
  validateColumnIndex();
  return FNotedCaptions;
}

void GridModel::insertColumn(int index, const GridColumn& column) {
  if (index < 0 || index > columnCount()) throw std::out_of_range("grid column index out of range");
  auto apply = [&] {
    FColumns.insert(FColumns.begin() + index, column);
    // An appended column joins the index; any other insertion moves
    // columns, and the index is made again when next used.
    if (FColumnIndexValid && index == columnCount() - 1)
      indexColumn(index);
    else
      FColumnIndexValid = false;
    // Moves the values behind the new column: with index 1, a row [a, b, c] becomes [a, Null, b,
    // c]. A row that holds no value at or after index stays as it is, since missing values read as
    // Null.
    forEachRow(FRoot.get(), [index](GridRow* r) {
      if (static_cast<size_t>(index) < r->FValues.size())
        r->FValues.insert(r->FValues.begin() + index, Variant::Null());
    });
  };
  // One of three ways to tell the views: a pending reset inside an update, a reset of its own when
  // rows have children, or exact column signals for a flat grid.
  if (isUpdating()) {
    apply();
    noteStructureChange();
  } else if (hasChildRows()) {
    resetKeepingFocus(apply);
  } else {
    beginInsertColumns(QModelIndex(), index, index);
    apply();
    endInsertColumns();
  }
  // The empty range 0 to -1 leaves out headerDataChanged and announces just the new layout.
  emitColumnLayout(0, -1);
}

void GridModel::removeColumn(int index) {
  if (index < 0 || index >= columnCount()) throw std::out_of_range("grid column index out of range");
  auto apply = [&] {
    FColumns.erase(FColumns.begin() + index);
    FColumnIndexValid = false;
    // The values must shift together with the columns, or every later cell would show its
    // neighbour's value.
    forEachRow(FRoot.get(), [index](GridRow* r) {
      if (static_cast<size_t>(index) < r->FValues.size()) r->FValues.erase(r->FValues.begin() + index);
    });
  };
  if (isUpdating()) {
    apply();
    noteStructureChange();
  } else if (hasChildRows()) {
    resetKeepingFocus(apply);
  } else {
    beginRemoveColumns(QModelIndex(), index, index);
    apply();
    endRemoveColumns();
  }
  emitColumnLayout(0, -1);
}

void GridModel::clearColumns() {
  if (FColumns.empty()) return;
  auto apply = [&] {
    FColumns.clear();
    FColumnIndexValid = false;
    forEachRow(FRoot.get(), [](GridRow* r) { r->FValues.clear(); });
  };
  if (isUpdating()) {
    apply();
    noteStructureChange();
  } else if (hasChildRows()) {
    resetKeepingFocus(apply);
  } else {
    // The last index is computed before apply empties FColumns, as Qt wants the old range.
    beginRemoveColumns(QModelIndex(), 0, columnCount() - 1);
    apply();
    endRemoveColumns();
  }
  emitColumnLayout(0, -1);
}

void GridModel::emitColumnLayout(int first, int last) {
  // Inside an update the call is only remembered; endUpdate then announces the headers of all
  // columns once.
  if (isUpdating()) {
    FColumnLayoutPending = true;
    return;
  }
  if (first <= last) emit headerDataChanged(Qt::Horizontal, first, last);
  emit columnLayoutChanged();
}

void GridModel::setColumnCaption(int index, const std::string& caption) {
  FColumns.at(static_cast<size_t>(index)).caption = caption;
  // The caption feeds the lookups, also as the member key when there is no member name, so they
  // have to be rebuilt.
  FColumnIndexValid = false;
  emitColumnLayout(index, index);
}

void GridModel::setColumnVisible(int index, bool visible) {
  // The column stays in the model and keeps its index; hiding it is left to whoever listens to
  // columnLayoutChanged.
  FColumns.at(static_cast<size_t>(index)).visible = visible;
  emitColumnLayout(index, index);
}

void GridModel::setColumnBand(int index, int band) {
  FColumns.at(static_cast<size_t>(index)).band = band;
  emitColumnLayout(index, index);
}

void GridModel::setColumnReadOnly(int index, bool readOnly) {
  FColumns.at(static_cast<size_t>(index)).readOnly = readOnly;
  emitColumnLayout(index, index);
}

void GridModel::setColumnWidth(int index, int width) {
  FColumns.at(static_cast<size_t>(index)).width = width;
  emitColumnLayout(index, index);
}

std::vector<int> GridModel::visibleColumns() const {
  std::vector<int> r;
  for (int i = 0; i < columnCount(); ++i)
    if (FColumns[static_cast<size_t>(i)].visible) r.push_back(i);
  return r;
}

int GridModel::addBand(const std::string& caption) {
  FBands.push_back(GridBand{caption, true});
  emitColumnLayout(0, -1);
  return bandCount() - 1;
}

void GridModel::removeBand(int index) {
  if (index < 0 || index >= bandCount()) throw std::out_of_range("grid band index out of range");
  FBands.erase(FBands.begin() + index);
  // Columns refer to bands by number, so the numbers must follow. Removing band 1 turns column
  // bands 0, 1, 2 into 0, -1, 1, where -1 means no band.
  for (auto& c : FColumns) {
    if (c.band == index)
      c.band = -1;
    else if (c.band > index)
      --c.band;
  }
  emitColumnLayout(0, -1);
}

void GridModel::setBandCaption(int index, const std::string& caption) {
  FBands.at(static_cast<size_t>(index)).caption = caption;
  emitColumnLayout(0, -1);
}

void GridModel::setBandVisible(int index, bool visible) {
  FBands.at(static_cast<size_t>(index)).visible = visible;
  emitColumnLayout(0, -1);
}

// ---- Rows ------------------------------------------------------------------

GridRow* GridModel::topRow(int i) const {
  // i counts hidden rows as well, unlike the row numbers of a QModelIndex.
  if (i < 0 || i >= topRowCount()) throw std::out_of_range("grid row index out of range");
  return FRoot->FChildren[static_cast<size_t>(i)].get();
}

bool GridModel::isShown(const GridRow* row) const {
  if (!row || row->FModel != this || row->FFreed) return false;
  // The row and all its ancestors must be visible. The loop stops at the root, whose own flag is
  // not asked.
  for (const GridRow* r = row; r->FParent; r = r->FParent)
    if (!r->FVisible) return false;
  return true;
}

// Creates a row at a position that counts hidden siblings; a null parent means the top level. It
// throws before anything has changed if the parent or position is bad.
GridRow* GridModel::newRow(GridRow* parent, int position, bool visible) {
  GridRow* p = parent ? checked(parent) : FRoot.get();
  const int count = static_cast<int>(p->FChildren.size());
  if (position < 0 || position > count) throw std::out_of_range("grid row position out of range");
  std::unique_ptr<GridRow> owned(new GridRow(this, p));
  GridRow* row = owned.get();
  row->FVisible = visible;

  auto insert = [&] {
    // An append to a list with valid caches keeps them valid, so filling a grid row by row does
    // not renumber all siblings each time.
    if (position == count && !p->FPositionsDirty) {
      row->FPos = position;
      row->FVisiblePos = visible ? static_cast<int>(p->FVisibleChildren.size()) : -1;
      if (visible) p->FVisibleChildren.push_back(row);
    } else {
      p->FPositionsDirty = true;
    }
    p->FChildren.insert(p->FChildren.begin() + position, std::move(owned));
  };

  const bool shown = visible && (p == FRoot.get() || isShown(p));
  if (isUpdating()) {
    insert();
    if (shown) noteStructureChange();
  } else if (shown) {
    // The search below reads FPos and FVisibleChildren, so both must be current. With A visible at
    // 0, B hidden at 1 and C visible at 2, inserting at position 2 gives the shown position 1.
    p->refreshPositions();
    // Visible siblings before the position: they are sorted by position.
    auto it = std::lower_bound(p->FVisibleChildren.begin(), p->FVisibleChildren.end(), position,
                               [](const GridRow* r, int pos) { return r->FPos < pos; });
    const int vpos = static_cast<int>(it - p->FVisibleChildren.begin());
    beginInsertRows(indexOf(p == FRoot.get() ? nullptr : p), vpos, vpos);
    insert();
    endInsertRows();
  } else {
    // The views do not know this place in the tree, so no signal may be sent.
    insert();
  }
  return row;
}

GridRow* GridModel::addRow(GridRow* parent) {
  GridRow* p = parent ? checked(parent) : FRoot.get();
  return newRow(parent, static_cast<int>(p->FChildren.size()), true);
}

GridRow* GridModel::insertRow(int position, GridRow* parent) { return newRow(parent, position, true); }

// position is the place the row has afterwards, hidden siblings counted, and is limited to the
// valid range: moving A to 2 in A, B, C, D gives B, C, A, D.
void GridModel::moveRow(GridRow* row, int position) {
  checked(row);
  GridRow* p = row->FParent;
  const int from = row->index();
  const int last = static_cast<int>(p->FChildren.size()) - 1;
  const int to = std::clamp(position, 0, last);
  if (to == from) return;
  auto move = [p](int a, int b) {
    std::unique_ptr<GridRow> owned = std::move(p->FChildren[static_cast<size_t>(a)]);
    p->FChildren.erase(p->FChildren.begin() + a);
    p->FChildren.insert(p->FChildren.begin() + b, std::move(owned));
    p->FPositionsDirty = true;
  };
  if (isUpdating() || !isShown(row)) {
    move(from, to);
    if (isUpdating() && isShown(row)) noteStructureChange();
    return;
  }
  // The shown positions before and after, for the views.
  const int vfrom = row->visibleIndex();
  // Qt must hear of the move before it happens, but the new shown position is known only
  // afterwards. So the row is moved on trial, its position read, and the move taken back.
  move(from, to);
  const int vto = row->visibleIndex();
  move(to, from);
  const QModelIndex parentIndex = indexOf(p == FRoot.get() ? nullptr : p);
  // Qt wants the row before which the moved one lands, in the old numbering: a move down from 0 to
  // 2 is announced as 3. If only hidden siblings were passed, vto equals vfrom, nothing changes on
  // screen and no signal is sent.
  if (vto == vfrom || !beginMoveRows(parentIndex, vfrom, vfrom, parentIndex, vto > vfrom ? vto + 1 : vto)) {
    move(from, to);
    return;
  }
  move(from, to);
  endMoveRows();
}

// Marks a row and its whole subtree as freed, cuts the links between rows and copies from both
// ends and takes the rows off the change list. It does not delete anything.
void GridModel::dropReferences(GridRow* row) {
  auto drop = [this](GridRow* r) {
    r->FFreed = true;
    if (r->FCopyOf && !r->FCopyOf->FFreed) r->FCopyOf->FCopy = nullptr;
    if (r->FCopy && !r->FCopy->FFreed) r->FCopy->FCopyOf = nullptr;
    r->FCopyOf = nullptr;
    r->FCopy = nullptr;
    // The linear search through FChangeList is done just for rows that FListed knows to be in it.
    if (FListed.erase(r))
      FChangeList.erase(std::remove(FChangeList.begin(), FChangeList.end(), r), FChangeList.end());
  };
  drop(row);
  forEachRow(row, drop);
}

// Keeps the object alive until endUpdate: the saved focus, the saved selection and the views'
// indexes may still point to it, and its FFreed flag must stay readable.
void GridModel::destroyLater(std::unique_ptr<GridRow> row) { FGraveyard.push_back(std::move(row)); }

void GridModel::freeRow(GridRow* row) {
  checked(row);
  GridRow* p = row->FParent;
  const int pos = row->index();
  auto detach = [&] {
    std::unique_ptr<GridRow> owned = std::move(p->FChildren[static_cast<size_t>(pos)]);
    p->FChildren.erase(p->FChildren.begin() + pos);
    p->FPositionsDirty = true;
    return owned;
  };
  if (isUpdating()) {
    // isShown must be asked before dropReferences, since a freed row no longer counts as shown.
    if (isShown(row)) noteStructureChange();
    dropReferences(row);
    destroyLater(detach());
  } else if (isShown(row)) {
    const int vpos = row->visibleIndex();
    beginRemoveRows(indexOf(p == FRoot.get() ? nullptr : p), vpos, vpos);
    // owned keeps the row alive until the views have let go of it. The row is marked as freed
    // after the signals, because parent() gives no valid index for a freed row.
    auto owned = detach();
    endRemoveRows();
    dropReferences(row);
  } else {
    dropReferences(row);
    // The returned pointer is not kept, so the row is destroyed here.
    detach();
  }
}

void GridModel::clearRows() {
  clearChangeList();
  if (FRoot->FChildren.empty()) return;
  for (auto& r : FRoot->FChildren) dropReferences(r.get());
  if (isUpdating()) {
    // Moved to the graveyard rather than deleted, so that endUpdate can still test the saved focus
    // and selection.
    for (auto& r : FRoot->FChildren) destroyLater(std::move(r));
    FRoot->FChildren.clear();
    FRoot->FPositionsDirty = true;
    noteStructureChange();
  } else {
    beginResetModel();
    FRoot->FChildren.clear();
    // The list of visible children holds plain pointers to the rows just destroyed, so it must be
    // emptied with them.
    FRoot->FVisibleChildren.clear();
    FRoot->FPositionsDirty = false;
    endResetModel();
  }
}

// Moves the rows of another grid into this one without copying values; this grid's own rows go
// first. Columns are not touched, so the caller must see to it that both grids have matching ones.
void GridModel::takeRowsOf(GridModel& other) {
  if (&other == this) return;
  clearRows();
  std::vector<std::unique_ptr<GridRow>> taken = std::move(other.FRoot->FChildren);
  other.FRoot->FChildren.clear();
  other.FRoot->FVisibleChildren.clear();
  other.FRoot->FPositionsDirty = false;
  other.clearChangeList();
  if (taken.empty()) return;
  for (auto& r : taken) {
    // Only the top rows get a new parent, as deeper rows move along with theirs. The model pointer
    // has to change in every row, or checked() would refuse it.
    r->FParent = FRoot.get();
    r->FModel = this;
    forEachRow(r.get(), [this](GridRow* c) { c->FModel = this; });
  }
  resetKeepingFocus([&] {
    FRoot->FChildren = std::move(taken);
    FRoot->FPositionsDirty = true;
  });
}

void GridModel::setValue(GridRow* row, int column, const Variant& value) { setValue(row, column, Variant(value)); }

// Stores a value and tells the views if the row is shown. It sets no change mark and does not ask
// whether the column is read-only; setData does the latter for editors.
void GridModel::setValue(GridRow* row, int column, Variant&& value) {
  checked(row);
  if (column < 0 || column >= columnCount()) throw std::out_of_range("grid column index out of range");
  // Grows the row up to this column; cells skipped over become Null.
  if (row->FValues.size() <= static_cast<size_t>(column))
    row->FValues.resize(static_cast<size_t>(column) + 1, Variant::Null());
  row->FValues[static_cast<size_t>(column)] = std::move(value);
  if (isUpdating()) {
    if (isShown(row)) FDataPending = true;
  } else if (isShown(row)) {
    const QModelIndex i = indexOf(row, column);
    emit dataChanged(i, i);
  }
}

// The source row may belong to another grid. Values beyond this grid's columns are cut off; a
// shorter row leaves its last cells Null. The status column is copied like the others.
void GridModel::assignValues(GridRow* row, const GridRow* from) {
  checked(row);
  if (!from) throw std::invalid_argument("no row to take values from");
  row->FValues = from->FValues;
  if (row->FValues.size() > FColumns.size()) row->FValues.resize(FColumns.size());
  if (isUpdating()) {
    if (isShown(row)) FDataPending = true;
  } else if (isShown(row) && columnCount() > 0) {
    emit dataChanged(indexOf(row, 0), indexOf(row, columnCount() - 1));
  }
}

void GridModel::setRowVisible(GridRow* row, bool visible) {
  checked(row);
  if (row->FVisible == visible) return;
  GridRow* p = row->FParent;
  const bool parentShown = p == FRoot.get() || isShown(p);
  if (isUpdating()) {
    row->FVisible = visible;
    p->FPositionsDirty = true;
    // Below a hidden parent the change is not seen, so it needs no reset.
    if (parentShown) noteStructureChange();
  } else if (!parentShown) {
    row->FVisible = visible;
    p->FPositionsDirty = true;
  } else if (!visible) {
    // The old shown position is read while the row is still visible; afterwards it would be -1.
    const int vpos = row->visibleIndex();
    beginRemoveRows(indexOf(p == FRoot.get() ? nullptr : p), vpos, vpos);
    row->FVisible = false;
    p->FPositionsDirty = true;
    endRemoveRows();
  } else {
    // The row is not among the visible children yet, so the search finds the place where it will
    // appear, and the views hear of it before the flag changes.
    p->refreshPositions();
    const int pos = row->FPos;
    auto it = std::lower_bound(p->FVisibleChildren.begin(), p->FVisibleChildren.end(), pos,
                               [](const GridRow* r, int x) { return r->FPos < x; });
    const int vpos = static_cast<int>(it - p->FVisibleChildren.begin());
    beginInsertRows(indexOf(p == FRoot.get() ? nullptr : p), vpos, vpos);
    row->FVisible = true;
    p->FPositionsDirty = true;
    endInsertRows();
  }
}

// ---- Focus and selection ---------------------------------------------------
//
// While an update runs the selection model is not told about changes, so its
// ranges may name stale positions: the focused and selected rows are taken
// by row when the update begins and kept here until it ends.

GridRow* GridModel::focusedRow() const {
  if (isUpdating()) return FSavedFocus && !FSavedFocus->FFreed ? FSavedFocus : nullptr;
  GridRow* r = rowAt(FSelection->currentIndex());
  return r && !r->FFreed ? r : nullptr;
}

void GridModel::setFocusedRow(GridRow* row) {
  if (row) checked(row);
  if (isUpdating()) {
    FSavedFocus = row;
    FFocusChanged = true;
    // Focusing a row also makes it the whole selection, as ClearAndSelect does outside an update.
    // Clearing the focus leaves the saved selection alone.
    if (row) FSavedSelection.assign(1, row);
    return;
  }
  // A hidden row, or a grid without columns, has no index to make current, so the focus is cleared
  // instead.
  if (row && isShown(row) && columnCount() > 0)
    FSelection->setCurrentIndex(indexOf(row, 0),
                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  else
    FSelection->clearCurrentIndex();
}

std::vector<GridRow*> GridModel::selectionRows() const {
  std::vector<GridRow*> rows;
  // Qt lists one index per selected cell, so a row comes up once for each of its columns and is
  // taken only the first time.
  for (const QModelIndex& i : FSelection->selectedIndexes()) {
    GridRow* r = rowAt(i);
    if (r && !r->FFreed && std::find(rows.begin(), rows.end(), r) == rows.end()) rows.push_back(r);
  }
  return rows;
}

std::vector<GridRow*> GridModel::selectedRows() const {
  std::vector<GridRow*> rows;
  if (isUpdating()) {
    for (GridRow* r : FSavedSelection)
      if (!r->FFreed) rows.push_back(r);
  } else {
    rows = selectionRows();
  }
  // Display order: compare the rows' paths of positions from the top.
  auto path = [](const GridRow* r) {
    std::vector<int> p;
    for (; r->FParent; r = r->FParent) p.push_back(r->index());
    std::reverse(p.begin(), p.end());
    return p;
  };
  // Paths compare number by number: a child at [2, 0] comes after its parent [2] and before [3].
  std::sort(rows.begin(), rows.end(), [&](const GridRow* a, const GridRow* b) { return path(a) < path(b); });
  return rows;
}

void GridModel::setRowSelected(GridRow* row, bool selected) {
  checked(row);
  if (isUpdating()) {
    auto it = std::find(FSavedSelection.begin(), FSavedSelection.end(), row);
    if (selected && it == FSavedSelection.end()) FSavedSelection.push_back(row);
    if (!selected && it != FSavedSelection.end()) FSavedSelection.erase(it);
    return;
  }
  if (!isShown(row) || columnCount() == 0) return;
  // Selects from the first to the last column, so that the selection covers whole rows.
  QItemSelection s(indexOf(row, 0), indexOf(row, columnCount() - 1));
  FSelection->select(s, selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

// ---- Updates ---------------------------------------------------------------

void GridModel::beginUpdate() {
  // Updates nest; only the outermost one saves the state and emits updateBegun.
  if (FUpdateLevel++ > 0) return;
  // The level has already been raised, so focusedRow() would return the old saved row here; the
  // helper reads the selection model instead.
  FSavedFocus = focusedRowOutsideUpdate();
  FSavedSelection = selectionRows();
  FFocusChanged = false;
  emit updateBegun();
}

GridRow* GridModel::focusedRowOutsideUpdate() const {
  GridRow* r = rowAt(FSelection->currentIndex());
  return r && !r->FFreed ? r : nullptr;
}

void GridModel::endUpdate() {
  // A call without a matching beginUpdate does nothing.
  if (FUpdateLevel == 0) return;
  if (FUpdateLevel > 1) {
    --FUpdateLevel;
    return;
  }
  // Freed rows are sorted out now, while FGraveyard still holds them and FFreed can be read.
  GridRow* focus = FSavedFocus && !FSavedFocus->FFreed ? FSavedFocus : nullptr;
  std::vector<GridRow*> selected;
  for (GridRow* r : FSavedSelection)
    if (!r->FFreed) selected.push_back(r);
  const bool focusChanged = FFocusChanged;
  FSavedFocus = nullptr;
  FSavedSelection.clear();
  // Set before any signal goes out, so that the calls below, and slots that call back, act on the
  // views directly instead of recording more pending work.
  FUpdateLevel = 0;

  // dataChanged covers cells under a single parent, so changed values in a tree are announced by a
  // reset.
  if (FDataPending && hasChildRows()) FResetPending = true;  // one signal per parent would do; rare
  if (FResetPending) {
    // The rows have changed already; the empty reset makes the views read everything again.
    beginResetModel();
    FResetPending = false;
    endResetModel();
    // Emptied only after the reset, when the views no longer hold indexes to the freed rows.
    FGraveyard.clear();
    // The reset cleared focus and selection. NoUpdate moves the focus without selecting, and the
    // saved rows are then selected one by one; setRowSelected passes over those not shown.
    if (focus && isShown(focus) && columnCount() > 0)
      FSelection->setCurrentIndex(indexOf(focus, 0), QItemSelectionModel::NoUpdate);
    for (GridRow* r : selected) setRowSelected(r, true);
  } else {
    if (FDataPending) {
      const int rows = rowCount();
      if (rows > 0 && columnCount() > 0) emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
    }
    // Without a reset, the rows waiting here were not shown when they were freed, so the views
    // have nothing to forget.
    FGraveyard.clear();
    // Without a reset the views kept their focus, so it is set only if it was changed during the
    // update.
    if (focusChanged) setFocusedRow(focus);
  }
  FDataPending = false;
  if (FColumnLayoutPending) {
    FColumnLayoutPending = false;
    if (columnCount() > 0) emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    emit columnLayoutChanged();
  }
  emit updateEnded();
}

// ---- Change tracking -------------------------------------------------------

int GridModel::changeStatusColumn() const {
  for (int i = 0; i < columnCount(); ++i)
    if (sameTextIgnoringCase(FColumns[static_cast<size_t>(i)].caption, kChangeStatusCaption)) return i;
  // Falls back to the last column, or -1 without columns. That column may hold data, so rowStatus,
  // setRowStatus and acceptChanges ask hasChangeStatusColumn first.
  return columnCount() - 1;
}

bool GridModel::hasChangeStatusColumn() const {
  return std::any_of(FColumns.begin(), FColumns.end(), [](const GridColumn& c) {
    return sameTextIgnoringCase(c.caption, kChangeStatusCaption);
  });
}

void GridModel::removeChangeStatusColumn() {
  for (int i = 0; i < columnCount(); ++i) {
    const GridColumn& c = FColumns[static_cast<size_t>(i)];
    // Takes only a hidden column with the exact caption, so a visible data column of that name
    // stays.
    if (!c.visible && c.caption == kChangeStatusCaption) {
      removeColumn(i);
      return;
    }
  }
}

// Starts with a fresh status column at the end: removing an existing hidden one also drops the
// marks stored in it. The new column is read-only to setData, while setRowStatus still writes to
// it through setValue.
int GridModel::addChangeStatusColumn() {
  removeChangeStatusColumn();
  GridColumn c;
  c.caption = kChangeStatusCaption;
  c.visible = false;
  c.readOnly = true;
  insertColumn(columnCount(), c);
  return columnCount() - 1;
}

// Without a "$ChangeStatus$" column a grid has no marks: reading the last
// data column as marks would make undo free rows and accept clear values.
Variant GridModel::rowStatus(const GridRow* row) const {
  if (!row || !hasChangeStatusColumn()) return Variant::Null();
  return row->value(changeStatusColumn());
}

void GridModel::setRowStatus(GridRow* row, const Variant& status) {
  checked(row);
  if (!hasChangeStatusColumn()) throw std::logic_error("the grid has no \"$ChangeStatus$\" column");
  setValue(row, changeStatusColumn(), status);
}

// An empty text is no mark for undo, whereas isMarkedForAccept takes it as one, so accept can
// clear it.
bool GridModel::isMarkedForUndo(const Variant& status) const {
  if (status.isNull() || status.isEmpty()) return false;
  return !(status.isText() && status.text().empty());
}

bool GridModel::isMarkedForAccept(const Variant& status) const {
  return !status.isNull() && !status.isEmpty();
}

void GridModel::enableChangeList() { FHasChangeList = true; }

void GridModel::addToChangeList(GridRow* row) {
  checked(row);
  if (!FHasChangeList) return;
  // FListed keeps a row from being listed twice, while FChangeList keeps the order in which rows
  // were first changed.
  if (FListed.insert(row).second) FChangeList.push_back(row);
}

// Saves the row's current values in a hidden copy right after it, for undoChanges to bring back.
// It must be called before the edit; a second call returns the first copy, so the oldest values
// are kept.
GridRow* GridModel::keepRowCopy(GridRow* row) {
  if (!row) return nullptr;
  checked(row);
  if (row->FCopy) return row->FCopy;
  GridRow* copy = newRow(row->parent(), row->index() + 1, false);
  copy->FValues = row->FValues;
  copy->FCopyOf = row;
  row->FCopy = copy;
  return copy;
}

// Undo and accept handle all their rows in one pass over each parent's
// children, so that their cost grows with the grid, not with the grid times
// the number of marked rows. The effect is that of the row-by-row walk from
// the last marked row to the first.

bool GridModel::hasUnpostedChanges() const {
  auto marked = [this](const GridRow* r) { return !r->FFreed && isMarkedForUndo(rowStatus(r)); };
  // With a change list, listed rows at any level count; without one, only top rows are looked at.
  if (FHasChangeList) return std::any_of(FChangeList.begin(), FChangeList.end(), marked);
  return std::any_of(FRoot->FChildren.begin(), FRoot->FChildren.end(),
                     [&marked](const std::unique_ptr<GridRow>& r) { return marked(r.get()); });
}

// Hands over the rows that undo or accept must look at and empties the change list, so a row that
// has to stay listed must be added again. Without a change list these are the top rows, hidden
// copies included.
std::vector<GridRow*> GridModel::takeRowsToWalk() {
  std::vector<GridRow*> rows;
  if (FHasChangeList) {
    rows.swap(FChangeList);
    FListed.clear();
  } else {
    for (const auto& r : FRoot->FChildren) rows.push_back(r.get());
  }
  return rows;
}

// Names each parent once, so that its children are rebuilt in a single pass however many of them
// are affected.
std::vector<GridRow*> GridModel::parentsOf(const std::unordered_set<GridRow*>& rows) const {
  std::vector<GridRow*> parents;
  std::unordered_set<GridRow*> seen;
  for (GridRow* r : rows)
    if (seen.insert(r->FParent).second) parents.push_back(r->FParent);
  return parents;
}

// Links a new hidden copy to the row but puts it into no list: the caller must take ownership and
// place it after the row. An existing link in FCopy is overwritten, so the old copy must be dealt
// with first.
GridRow* GridModel::makeCopy(GridRow* row) {
  auto* copy = new GridRow(this, row->FParent);
  copy->FVisible = false;
  copy->FValues = row->FValues;
  copy->FCopyOf = row;
  row->FCopy = copy;
  return copy;
}

// Takes marked rows back, except those that keep wants left. A changed row R with copy C turns
// from R, C into C, C', with C shown and C' a new hidden copy; an inserted row without a copy just
// disappears. The focus is cleared.
void GridModel::undoChanges(const std::function<bool(const GridRow*)>& keep) {
  beginUpdate();
  setFocusedRow(nullptr);
  std::unordered_set<GridRow*> marked;
  std::vector<GridRow*> kept;
  for (GridRow* r : takeRowsToWalk()) {
    if (r->FFreed || !isMarkedForUndo(rowStatus(r))) continue;
    if (keep && keep(r))
      kept.push_back(r);
    else
      marked.insert(r);
  }
  // takeRowsToWalk emptied the list, so rows left marked must be listed again for the next undo or
  // accept.
  for (GridRow* r : kept) addToChangeList(r);
  // The copies of marked rows take their rows' places: shown, unmarked, with
  // a fresh copy of their own. A marked row itself always goes.
  std::unordered_set<GridRow*> restored;
  for (GridRow* r : marked) {
    GridRow* copy = r->FCopy;
    if (!copy) continue;
    // The link is cut now, so that dropping the marked row later does not reach the copy that
    // replaces it.
    r->FCopy = nullptr;
    copy->FCopyOf = nullptr;
    if (!marked.count(copy)) restored.insert(copy);
  }
  for (GridRow* p : parentsOf(marked)) {
    std::vector<std::unique_ptr<GridRow>> kids;
    kids.reserve(p->FChildren.size() + restored.size());
    // An earlier round may have dropped p along with a marked ancestor. Its object still waits in
    // FGraveyard, so its children can be walked, and isShown answers false for it.
    const bool parentShown = p == FRoot.get() || isShown(p);
    for (auto& owned : p->FChildren) {
      GridRow* r = owned.get();
      if (marked.count(r)) {
        if (parentShown && r->FVisible) noteStructureChange();
        dropReferences(r);
        destroyLater(std::move(owned));
      } else if (restored.count(r)) {
        r->FVisible = true;
        if (parentShown) noteStructureChange();
        kids.push_back(std::move(owned));
        kids.emplace_back(makeCopy(r));
      } else {
        kids.push_back(std::move(owned));
      }
    }
    // kids now owns the remaining rows, and the old list holds just emptied pointers.
    p->FChildren.swap(kids);
    p->FPositionsDirty = true;
  }
  endUpdate();
}

// Makes the current values of marked visible rows the new base: the mark is cleared, the old copy
// goes and a fresh one follows the row. Hidden rows, such as those hidden by markRowDeleted, are
// passed over and keep their status.
void GridModel::acceptChanges() {
  beginUpdate();
  const int status = hasChangeStatusColumn() ? changeStatusColumn() : -1;
  std::unordered_set<GridRow*> accepted;
  for (GridRow* r : takeRowsToWalk())
    if (!r->FFreed && r->FVisible && isMarkedForAccept(rowStatus(r))) accepted.insert(r);
  // Their old copies go; each gets a new one right after it.
  std::unordered_set<GridRow*> oldCopies;
  for (GridRow* r : accepted) {
    if (GridRow* copy = r->FCopy) {
      r->FCopy = nullptr;
      copy->FCopyOf = nullptr;
      oldCopies.insert(copy);
    }
  }
  for (GridRow* p : parentsOf(accepted)) {
    std::vector<std::unique_ptr<GridRow>> kids;
    kids.reserve(p->FChildren.size() + accepted.size());
    const bool parentShown = p == FRoot.get() || isShown(p);
    for (auto& owned : p->FChildren) {
      GridRow* r = owned.get();
      if (oldCopies.count(r)) {
        if (parentShown && r->FVisible) noteStructureChange();
        dropReferences(r);
        destroyLater(std::move(owned));
        continue;
      }
      kids.push_back(std::move(owned));
      if (accepted.count(r)) {
        if (status >= 0 && static_cast<size_t>(status) < r->FValues.size()) {
          // Cleared before makeCopy, so that the new copy carries no mark either and a later undo
          // brings back an unmarked row.
          r->FValues[static_cast<size_t>(status)] = Variant::Null();
          if (parentShown) FDataPending = true;
        }
        kids.emplace_back(makeCopy(r));
      }
    }
    p->FChildren.swap(kids);
    p->FPositionsDirty = true;
  }
  endUpdate();
}

GridRow* GridModel::addInsertedRow() {
  if (!hasChangeStatusColumn()) throw std::logic_error("the grid has no \"$ChangeStatus$\" column");
  // The row is put first at the top level, hidden rows counted, so it appears above all others.
  GridRow* row = insertRow(0);
  for (int i = 0; i < columnCount(); ++i) {
    std::string caption = FColumns[static_cast<size_t>(i)].caption;
    std::transform(caption.begin(), caption.end(), caption.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Cells whose caption holds "(boolean)" in any letter case start as "False"; the others stay
    // Null.
    if (caption.find("(boolean)") != std::string::npos) setValue(row, i, Variant::ansiText("False"));
  }
  setRowStatus(row, Variant::ansiText(kStatusInserted));
  addToChangeList(row);
  setFocusedRow(row);
  return row;
}

void GridModel::markRowChanged(GridRow* row) {
  checked(row);
  // A row that has a mark keeps it, so an inserted row that is edited afterwards still counts as
  // inserted.
  if (isMarkedForUndo(rowStatus(row))) return;
  setRowStatus(row, Variant::ansiText(kStatusChanged));
  addToChangeList(row);
}

void GridModel::markRowEdited(GridRow* row, bool inserted) {
  checked(row);
  if (!isMarkedForUndo(rowStatus(row)))
    setRowStatus(row, Variant::ansiText(inserted ? kStatusInserted : kStatusChanged));
  // Unlike markRowChanged, this lists the row even if it was marked before, which matters when its
  // mark was set without the list.
  addToChangeList(row);
}

void GridModel::markRowDeleted(GridRow* row) {
  checked(row);
  // A hidden row is left alone, which covers rows already deleted and the hidden copies.
  if (!row->FVisible) return;
  // The row stays in the grid, just hidden, so that undo can find it. Its new status replaces any
  // earlier one, even that of an inserted row.
  setRowVisible(row, false);
  setRowStatus(row, Variant::ansiText(kStatusDeleted));
  addToChangeList(row);
}

// ---- Item-model interface --------------------------------------------------

GridRow* GridModel::rowAt(const QModelIndex& index) const {
  // index and indexOf store the row's address in each index they create; an index from another
  // model holds something else and must not be cast.
  if (!index.isValid() || index.model() != this) return nullptr;
  return static_cast<GridRow*>(index.internalPointer());
}

QModelIndex GridModel::indexOf(const GridRow* row, int column) const {
  if (!row || !isShown(row) || column < 0 || column >= columnCount()) return QModelIndex();
  // Model row numbers are shown positions, so a row that is not shown has no index at all.
  return createIndex(row->visibleIndex(), column, const_cast<GridRow*>(row));
}

QModelIndex GridModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= columnCount()) return QModelIndex();
  const GridRow* p = FRoot.get();
  if (parent.isValid()) {
    // By Qt's convention only column 0 has children; rowCount follows the same rule.
    if (parent.column() != 0) return QModelIndex();
    p = rowAt(parent);
    if (!p || p->FFreed) return QModelIndex();
  }
  p->refreshPositions();
  if (static_cast<size_t>(row) >= p->FVisibleChildren.size()) return QModelIndex();
  return createIndex(row, column, p->FVisibleChildren[static_cast<size_t>(row)]);
}

QModelIndex GridModel::parent(const QModelIndex& child) const {
  const GridRow* r = rowAt(child);
  if (!r || r->FFreed || !r->FParent || r->FParent == FRoot.get()) return QModelIndex();
  const GridRow* p = r->FParent;
  if (p->FFreed) return QModelIndex();
  // The parent index must be in column 0, or it would not equal the index that index() gives for
  // the same row.
  return createIndex(p->visibleIndex(), 0, const_cast<GridRow*>(p));
}

int GridModel::rowCount(const QModelIndex& parent) const {
  const GridRow* p = FRoot.get();
  if (parent.isValid()) {
    if (parent.column() != 0) return 0;
    p = rowAt(parent);
    if (!p || p->FFreed) return 0;
  }
  p->refreshPositions();
  return static_cast<int>(p->FVisibleChildren.size());
}

int GridModel::columnCount(const QModelIndex& parent) const { return columnCount(); }

QVariant GridModel::data(const QModelIndex& index, int role) const {
  const GridRow* r = rowAt(index);
  if (!r || r->FFreed || index.column() >= columnCount()) return QVariant();
  const Variant& v = r->value(index.column());
  // DisplayRole may be shortened, so editors read EditRole for the full text or CellValueRole for
  // the value with its type.
  switch (role) {
    case Qt::DisplayRole:
      return cellDisplayText(v);
    case Qt::EditRole:
      return cellText(v);
    case CellValueRole:
      return QVariant::fromValue(v);
    default:
      return QVariant();
  }
}

// Takes an edit from a view. Freed rows, other roles and read-only columns are refused. A Variant
// is stored as it is, a null QVariant becomes Null and anything else becomes text; text equal to
// what the cell already shows reports success without storing, so a Null cell left empty stays
// Null.
bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  GridRow* r = rowAt(index);
  if (!r || r->FFreed || index.column() >= columnCount()) return false;
  if (role != Qt::EditRole && role != CellValueRole) return false;
  const int c = index.column();
  if (FColumns[static_cast<size_t>(c)].readOnly) return false;
  Variant v;
  if (value.metaType() == QMetaType::fromType<Variant>())
    v = value.value<Variant>();
  else if (!value.isValid() || value.isNull())
    v = Variant::Null();
  else
    v = Variant::ansiText(value.toString().toStdString());
  // An editor closed without a change of its text is no edit.
  if (role == Qt::EditRole && v.isText() && cellText(r->value(c)) == value.toString()) return true;
  setValue(r, c, v);
  // Sent after the value is stored, so a listener reads the new one. No change mark is set here.
  emit cellEdited(r, c);
  return true;
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
  const GridRow* r = rowAt(index);
  if (!r || index.column() >= columnCount()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (!FColumns[static_cast<size_t>(index.column())].readOnly) f |= Qt::ItemIsEditable;
  return f;
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return QVariant();
  if (role == Qt::DisplayRole) return QString::fromStdString(FColumns[static_cast<size_t>(section)].caption);
  return QVariant();
}
