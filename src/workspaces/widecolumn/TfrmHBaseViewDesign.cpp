// The HBase window's table commands (create, drop, truncate, compact) and
// its "Create Table" page. The descriptor list and the truncation are in
// core/HBaseTableDesign.

#include <hbase/Hbase.h>

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QToolButton>
#include <algorithm>
#include <limits>

#include "access/thrift/TextUtil.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/GridRows.h"
#include "platform/widgets/GridView.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/ServerWait.h"
#include "workspaces/widecolumn/TfrmHBaseView.h"
#include "workspaces/widecolumn/core/HBaseTableDesign.h"
#include "workspaces/widecolumn/core/HBaseViewCore.h"

using namespace hbase_view;
using rudo::thrift::detail::trim;

namespace {

// Reads the bytes as UTF-8, the counterpart of toStdString() used on the fields below, so a table
// or family name survives the way from a field to the core routines and back.
QString qs(const std::string& s) { return QString::fromStdString(s); }

// The button is made without a parent: the caller must hand it to addHeaderTool or to a layout, as
// both loops below do. An empty hint sets no tooltip.
QToolButton* toolButton(const char* name, const QString& text, const QString& hint) {
  auto* b = new QToolButton;
  b->setObjectName(name);
  b->setText(text);
  if (!hint.isEmpty()) b->setToolTip(hint);
  return b;
}

// A table command whose wait the user cancelled reads the table list back
// on a wait of its own (with its progress and Cancel), so that its outcome
// is settled.
std::function<void()> resumeWaitsOf(QWidget* window) {
  // The function keeps a plain pointer to the window, so it must not be called after the window is
  // gone.
  return [window] { resumeServerWaits(window); };
}

// Since the list is not editable, setCurrentText() selects an entry that matches exactly and
// otherwise leaves the selection as it was. The page's fields and the in-place editors share this
// helper, so both offer the same choices.
QComboBox* fixedList(const std::vector<std::string>& items, QWidget* parent) {
  auto* c = new QComboBox(parent);
  c->setEditable(false);
  for (const auto& i : items) c->addItem(qs(i));
  return c;
}

// The in-place editors of the family list: spin boxes for the numbers,
// the fixed lists, and True/False for the check boxes.
class FamilyDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The column alone decides the kind of editor. setEditorData and setModelData then go by the
  // editor's class, so a further column using a spin box or a list needs a case only here.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    switch (index.column()) {
      case kFamMaxVersions:
      case kFamTimeToLive: {
        auto* spin = new QSpinBox(parent);
        // A QSpinBox starts with the range 0 to 99, which would cut a larger value: a cell holding
        // 86400 would open as 99 and be written back so. The limits match those of seMaxVersions
        // and seTimeToLive on the page; only the time to live may go down to -1.
        spin->setRange(index.column() == kFamTimeToLive ? -1 : 0, std::numeric_limits<int>::max());
        return spin;
      }
      case kFamCompression:
        return fixedList(kHBaseCompressions, parent);
      case kFamBloomFilter:
        return fixedList(kHBaseBloomFilters, parent);
      // The two words must match the cell's text letter for letter, or the list does not open on
      // the current value.
      case kFamInMemory:
      case kFamBlockCache:
        return fixedList({"True", "False"}, parent);
      default:
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
  }
  // Rows of the family list are 17 pixels high.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Only the height is fixed; the width stays the one computed from the cell's content.
    return {QStyledItemDelegate::sizeHint(option, index).width(), 17};
  }
  // Cells are exchanged as text. A spin box takes the number in it, so "3" opens as 3, and a text
  // that is no number opens as 0.
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    const QString text = index.data(Qt::EditRole).toString();
    if (auto* spin = qobject_cast<QSpinBox*>(editor)) spin->setValue(text.toInt());
    else if (auto* combo = qobject_cast<QComboBox*>(editor)) combo->setCurrentText(text);
    else QStyledItemDelegate::setEditorData(editor, index);
  }
  // The number goes back as text, the same form setEditorData reads: 5 is stored as "5".
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    if (auto* spin = qobject_cast<QSpinBox*>(editor)) model->setData(index, QString::number(spin->value()));
    else if (auto* combo = qobject_cast<QComboBox*>(editor)) model->setData(index, combo->currentText());
    else QStyledItemDelegate::setModelData(editor, model, index);
  }
};

}  // namespace

// Creates the four header buttons and the design page with its fields, list and connections. It
// has to run before the handlers below, which use these widgets without checking them.
void TfrmHBaseView::buildDesignCommands() {
  bCreateNewTable = toolButton("bCreateNewTable", "Create Table", "Create new HBase table");
  bCompactTable = toolButton("bCompactTable", "Compact Table", "Compact selected HBase table.");
  bDropTable = toolButton("bDropTable", "Drop Table", "Drop selected table.");
  bTruncateTable = toolButton("bTruncateTable", "Truncate Table", "");
  for (QToolButton* b : {bCreateNewTable, bCompactTable, bDropTable, bTruncateTable}) addHeaderTool(b);
  connect(bCreateNewTable, &QToolButton::clicked, this, [this] { bCreateNewTableClick(); });
  connect(bCompactTable, &QToolButton::clicked, this, [this] { bCompactTableClick(); });
  connect(bDropTable, &QToolButton::clicked, this, [this] { bDropTableClick(); });
  connect(bTruncateTable, &QToolButton::clicked, this, [this] { bTruncateTableClick(); });

  tsNewTable = new QWidget;
  tsNewTable->setObjectName("tsNewTable");
  auto* v = new QVBoxLayout(tsNewTable);
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(new QLabel("Table Name", tsNewTable));
  eTableName = new QLineEdit(tsNewTable);
  eTableName->setObjectName("eTableName");
  nameRow->addWidget(eTableName, 1);
  v->addLayout(nameRow);

  auto* props = new QGroupBox("Column Properties", tsNewTable);
  auto* g = new QGridLayout(props);
  colName = new QLineEdit(props);
  colName->setObjectName("colName");
  seMaxVersions = new QSpinBox(props);
  seMaxVersions->setObjectName("seMaxVersions");
  seMaxVersions->setRange(0, std::numeric_limits<int>::max());
  cbCompression = fixedList(kHBaseCompressions, props);
  cbCompression->setObjectName("cbCompression");
  cbInMemory = new QCheckBox("In Memory?", props);
  cbInMemory->setObjectName("cbInMemory");
  seTimeToLive = new QSpinBox(props);
  seTimeToLive->setObjectName("seTimeToLive");
  seTimeToLive->setRange(-1, std::numeric_limits<int>::max());
  cbBloomFilterType = fixedList(kHBaseBloomFilters, props);
  cbBloomFilterType->setObjectName("cbBloomFilterType");
  cbBlockCacheEnabled = new QCheckBox("Block Cache Enabled?", props);
  cbBlockCacheEnabled->setObjectName("cbBlockCacheEnabled");
  g->addWidget(new QLabel("Name", props), 0, 0);
  g->addWidget(colName, 0, 1);
  g->addWidget(new QLabel("Max Versions", props), 1, 0);
  g->addWidget(seMaxVersions, 1, 1);
  g->addWidget(new QLabel("Compression", props), 2, 0);
  g->addWidget(cbCompression, 2, 1);
  g->addWidget(cbInMemory, 3, 1);
  g->addWidget(new QLabel("Time To Live", props), 4, 0);
  g->addWidget(seTimeToLive, 4, 1);
  g->addWidget(new QLabel("Bloom Filter Type", props), 5, 0);
  g->addWidget(cbBloomFilterType, 5, 1);
  g->addWidget(cbBlockCacheEnabled, 6, 1);
  v->addWidget(props);

  auto* buttons = new QHBoxLayout;
  bDSAdd = toolButton("bDSAdd", "+", "Add column to column family.");
  bDSDel = toolButton("bDSDel", "-", "Remove column from column family.");
  bDSClear = toolButton("bDSClear", "Clear", "Clear column family columns.");
  bCFApply = toolButton("bCFApply", "Create", "Apply column family changes");
  bCFCancel = toolButton("bCFCancel", "Cancel", "Cancel changes");
  for (QToolButton* b : {bDSAdd, bDSDel, bDSClear}) buttons->addWidget(b);
  buttons->addStretch(1);
  buttons->addWidget(bCFApply);
  buttons->addWidget(bCFCancel);
  v->addLayout(buttons);

  v->addWidget(new QLabel("Column Families List", tsNewTable));
  // The family list belongs to the window, while its view belongs to the page. The columns are set
  // up before the view is attached, because the width loop below measures one header section per
  // column.
  tlColsGrid = new GridModel(this);
  setupHBaseFamilyList(*tlColsGrid);
  tlCols = new GridView(tsNewTable);
  tlCols->setObjectName("tlCols");
  tlCols->setGridModel(tlColsGrid);
  // setItemDelegate() does not take ownership; the view given as parent is what frees the
  // delegate.
  tlCols->setItemDelegate(new FamilyDelegate(tlCols));
  tlCols->setSortingEnabled(false);
  // Every caption shows whole ("Block Cache Enabled?" is wider than a column's 100 pixels).
  for (int c = 0; c < tlColsGrid->columnCount(); ++c)
    tlColsGrid->setColumnWidth(c, std::max(100, tlCols->header()->sectionSizeHint(c) + 8));
  v->addWidget(tlCols, 1);
  addDesignPage(tsNewTable, "Create Table");

  connect(bDSAdd, &QToolButton::clicked, this, [this] { bDSAddClick(); });
  connect(bDSDel, &QToolButton::clicked, this, [this] { bDSDelClick(); });
  connect(bDSClear, &QToolButton::clicked, this, [this] { bDSClearClick(); });
  connect(bCFApply, &QToolButton::clicked, this, [this] { bCFApplyClick(); });
  connect(bCFCancel, &QToolButton::clicked, this, [this] { bCFCancelClick(); });
  // Moving to another row of the list loads that family into the fields above it, so the fields
  // show the row the user is on.
  connect(tlColsGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { tlColsFocusedNodeChanged(); });
}

// Opens the page afresh each time: names emptied, family list cleared, and entries left from an
// earlier, cancelled design dropped.
void TfrmHBaseView::bCreateNewTableClick() {
  eTableName->clear();
  colName->clear();
  // The starting values come from a default-constructed THBaseFamily, so changing a default there
  // changes the page as well.
  const THBaseFamily defaults;
  seMaxVersions->setValue(defaults.maxVersions);
  cbCompression->setCurrentText(qs(defaults.compression));
  cbInMemory->setChecked(defaults.inMemory);
  seTimeToLive->setValue(defaults.timeToLive);
  cbBloomFilterType->setCurrentText(qs(defaults.bloomFilterType));
  cbBlockCacheEnabled->setChecked(defaults.blockCacheEnabled);
  tlColsGrid->clearRows();
  pc->setTabVisible(pc->indexOf(tsNewTable), true);
  pc->setCurrentWidget(tsNewTable);
}

// Takes the fields as one family and puts it into the list. The initializer is positional and must
// follow the member order of THBaseFamily: swapping the two spin boxes, or the two check boxes,
// would still compile.
void TfrmHBaseView::bDSAddClick() {
  THBaseFamily family{colName->text().toStdString(),  seMaxVersions->value(),
                      cbCompression->currentText().toStdString(), cbInMemory->isChecked(),
                      seTimeToLive->value(),          cbBloomFilterType->currentText().toStdString(),
                      cbBlockCacheEnabled->isChecked()};
  const int row = putHBaseFamily(*tlColsGrid, family);
  // A negative row means the family was refused for want of a name; the list's focus and the
  // fields stay as they are.
  if (row < 0) {
    messageError("Column family name is not provided.", this);
    return;
  }
  const QModelIndex at = tlColsGrid->index(row, 0);
  tlCols->setCurrentIndex(at);
  // Called directly because setCurrentIndex() signals nothing when the row is already the current
  // one; the fields then still show what the row now holds.
  tlColsFocusedNodeChanged();
}

// The reverse of bDSAddClick: copies the focused row into the fields. With no current row the
// index gives -1, and the fields keep their contents.
void TfrmHBaseView::tlColsFocusedNodeChanged() {
  const int row = tlCols->currentIndex().row();
  if (row < 0 || row >= tlColsGrid->topRowCount()) return;
  const THBaseFamily f = hbaseFamilyOfRow(*tlColsGrid, row);
  colName->setText(qs(f.name));
  seMaxVersions->setValue(f.maxVersions);
  cbCompression->setCurrentText(qs(f.compression));
  cbInMemory->setChecked(f.inMemory);
  seTimeToLive->setValue(f.timeToLive);
  cbBloomFilterType->setCurrentText(qs(f.bloomFilterType));
  cbBlockCacheEnabled->setChecked(f.blockCacheEnabled);
}

// Removes the focused family without asking, unlike Clear; with no row focused it does nothing.
void TfrmHBaseView::bDSDelClick() {
  const int row = tlCols->currentIndex().row();
  if (row < 0 || row >= tlColsGrid->topRowCount()) return;
  tlColsGrid->freeRow(tlColsGrid->topRow(row));
}

// An empty list returns before the question is asked.
void TfrmHBaseView::bDSClearClick() {
  if (tlColsGrid->topRowCount() == 0) return;
  if (showMessage(TMessageKind::Question, "Are you sure to clear all column families?", this))
    tlColsGrid->clearRows();
}

// Checks the design, creates the table, closes the page and then opens the new table. A failed
// check or a failed creation leaves the page open with its entries, so the user can correct them
// and try again.
void TfrmHBaseView::bCFApplyClick() {
  if (const std::string error = hbaseCreateTableError(eTableName->text().toStdString(), *tlColsGrid);
      !error.empty()) {
    messageError(qs(error), this);
    return;
  }
  // The trimmed name is used both for the creation and for the table list: " users " becomes
  // "users" in both.
  const std::string name = trim(eTableName->text().toStdString());
  try {
    // The cursor object lives inside the try block, so it is already destroyed when the catch
    // below shows its message.
    forms_detail::WaitCursor hourglass;
    createHBaseTable(*rawAPI, name, hbaseColumnDescriptors(*tlColsGrid, encoding), encoding,
                     resumeWaitsOf(this));
  } catch (const std::exception& e) {
    messageError(qs(hbaseErrorMessage(e)), this);
    return;
  }
  // The design page closes before the new table is read: that read may
  // fail, and the table is created either way (a design left open would
  // only create it again, refused).
  pc->setCurrentWidget(tsView);
  pc->setTabVisible(pc->indexOf(tsNewTable), false);
  cbHBaseTables->addItem(qs(name));
  // The new entry was appended, so it has the last index: with three tables before, count() is 4
  // and index 3 is selected.
  cbHBaseTables->setCurrentIndex(cbHBaseTables->count() - 1);
  cbHBaseTablesChange(cbHBaseTables);
}

void TfrmHBaseView::bCFCancelClick() {
  // Hiding the current tab makes the tab widget choose another one by itself; the next line then
  // settles on the view page.
  pc->setTabVisible(pc->indexOf(tsNewTable), false);
  pc->setCurrentWidget(tsView);
}

// The name is taken once at the start, so the question, the command and the final message all
// speak of the same table. The list is touched only after the drop has succeeded.
void TfrmHBaseView::bDropTableClick() {
  const std::string table = currentTable();
  if (table.empty()) {
    messageError("Table is not selected.", this);
    return;
  }
  if (!showMessage(TMessageKind::Question, qs("Are you sure to drop the table " + table + " ?"), this)) return;
  try {
    forms_detail::WaitCursor hourglass;
    dropHBaseTable(*rawAPI, table, encoding, resumeWaitsOf(this));
  } catch (const std::exception& e) {
    messageError(qs(hbaseErrorMessage(e)), this);
    return;
  }
  showMessage(TMessageKind::Information, qs("Table " + table + " has been dropped."), this);
  // Runs while the dropped table is still the current entry of the list; the removal follows.
  forgetDroppedTarget(cbHBaseTables);
  cbHBaseTables->removeItem(cbHBaseTables->currentIndex());
  // Removing the current entry lets the combo box move on to a neighbour. Clearing the selection
  // keeps the window from loading a table the user did not choose.
  cbHBaseTables->setCurrentIndex(-1);
  cbHBaseTablesChange(cbHBaseTables);
}

// Follows the same steps as the drop, but the table stays in the list and remains selected.
void TfrmHBaseView::bTruncateTableClick() {
  const std::string table = currentTable();
  if (table.empty()) {
    messageError("Table is not selected.", this);
    return;
  }
  if (!showMessage(TMessageKind::Question, qs("Are you sure to truncate data from the table " + table + " ?"), this))
    return;
  try {
    forms_detail::WaitCursor hourglass;
    truncateHBaseTable(*rawAPI, table, encoding, resumeWaitsOf(this));
  } catch (const std::exception& e) {
    messageError(qs(hbaseErrorMessage(e)), this);
    return;
  }
  showMessage(TMessageKind::Information, "Table has been truncated.", this);
  // Reads the table again, since the rows on screen were loaded before the truncation.
  cbHBaseTablesChange(cbHBaseTables);
}

// Compaction runs on the server after the request is accepted, so success here means only that it
// was submitted, as the message says. The rows are not reloaded.
void TfrmHBaseView::bCompactTableClick() {
  const std::string table = currentTable();
  if (table.empty()) {
    messageError("Table is not selected.", this);
    return;
  }
  if (!showMessage(TMessageKind::Question, qs("Are you sure to compact the table " + table + " ?"), this)) return;
  try {
    forms_detail::WaitCursor hourglass;
    compactHBaseTable(*rawAPI, table, encoding);
  } catch (const std::exception& e) {
    messageError(qs(hbaseErrorMessage(e)), this);
    return;
  }
  showMessage(TMessageKind::Information, "Table compact request has been submitted.", this);
}
