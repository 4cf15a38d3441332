// The MongoDB window's editing of its two document grids: rows added,
// deleted, edited and cleared, undone and posted; the value panel's write
// back; the JSON document view; new attributes; and the data page's grid
// filter. The rules live in workspaces/mongodb/core/MongoGridEdit.h.

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "access/bson/DocumentConversions.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "platform/grid/GridRows.h"
#include "platform/widgets/GridView.h"
#include "shell/core/JsonGrid.h"
#include "shell/forms/FormPlacement.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/PopupKeys.h"
#include "shell/forms/ServerWait.h"
#include "shell/forms/TValuePanel.h"
#include "shell/forms/TfrmJSON.h"
#include "shell/forms/TfrmMain.h"
#include "shell/forms/TfrmProgress.h"
#include "shell/forms/TfrmViewJSON.h"
#include "shell/forms/ValueColumnDelegate.h"
#include "workspaces/frame/core/GridJsonExport.h"
#include "workspaces/frame/core/WorkspaceGrid.h"
#include "workspaces/mongodb/ComboColumnDelegate.h"
#include "workspaces/mongodb/MongoAdminPages.h"
#include "workspaces/mongodb/TMongoUsersPage.h"
#include "workspaces/mongodb/TfrmMongoDBView.h"
#include "workspaces/mongodb/core/MongoGridEdit.h"
#include "workspaces/mongodb/core/MongoWindowRules.h"

using forms_detail::toolButton;
using forms_detail::WaitCursor;

namespace {

// The button gets a parent but no place in a layout; the caller has to add it to a tool bar.
QToolButton* editTool(QWidget* parent, QStyle::StandardPixmap icon, const QString& hint, const char* name) {
  QToolButton* b = toolButton(parent, icon, hint);
  b->setObjectName(name);
  b->setToolTip(hint);
  return b;
}

// Ends a cell edit in progress, storing its value.
void endCellEdit(GridView* view) {
  // While a cell is being edited, indexWidget returns its editor. commitData and closeEditor are
  // protected slots of the view, so they are invoked by name. The commit must come first, because
  // closing alone would drop the typed text. NoHint keeps the view from moving on to another cell.
  // Without an open editor nothing happens.
  if (QWidget* editor = view->indexWidget(view->currentIndex())) {
    QMetaObject::invokeMethod(view, "commitData", Q_ARG(QWidget*, editor));
    QMetaObject::invokeMethod(view, "closeEditor", Q_ARG(QWidget*, editor),
                              Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
  }
}

std::string trimmed(const QString& text) { return detail::trimText(text.toStdString()); }

}  // namespace

// Completes the two document pages, the value panel and the popups. The tool bars, grids, filter
// model, panel, Action menu and bApplyFilter must exist before this runs, since they are used here
// without a check. Both bar layouts are cast unchecked, so they have to stay QHBoxLayouts.
void TfrmMongoDBView::buildEditing() {
  // The data page's editing tool bar.
  auto* viewBar = static_cast<QHBoxLayout*>(pViewHeader->layout());
  bAddRow->setToolTip("Add document");
  bDeleteRow->setToolTip("Delete document");
  bPostChanges->setToolTip("Post changes");
  bUndoChanges->setToolTip("Undo changes");
  bClearData = editTool(pViewHeader, QStyle::SP_DialogDiscardButton, "Clear data in selected cell", "bClearData");
  bAddNewAttr = editTool(pViewHeader, QStyle::SP_ToolBarHorizontalExtensionButton, "Add document attribute", "bAddNewAttr");
  bAddJSON = editTool(pViewHeader, QStyle::SP_FileIcon, "Add as JSON document", "bAddJSON");
  for (QWidget* b : {static_cast<QWidget*>(bClearData), static_cast<QWidget*>(bAddNewAttr),
                     static_cast<QWidget*>(bAddJSON)})
    viewBar->addWidget(b);
  bJSONView->setToolTip("JSON Document Text/Tree View");

  // The query page's.
  auto* queryBar = static_cast<QHBoxLayout*>(pQueryHeader->layout());
  bAddRec1 = editTool(pQueryHeader, QStyle::SP_FileDialogNewFolder, "Add document", "bAddRec1");
  bDelRec1 = editTool(pQueryHeader, QStyle::SP_TrashIcon, "Delete document", "bDelRec1");
  // Both inserts go to position 0, so the later one ends up first: Add is leftmost, Delete second,
  // and the buttons already in the bar follow.
  queryBar->insertWidget(0, bDelRec1);
  queryBar->insertWidget(0, bAddRec1);
  bPostChanges1->setToolTip("Post changes");
  bUndoChanges1->setToolTip("Undo changes");
  bClearData1 = editTool(pQueryHeader, QStyle::SP_DialogDiscardButton, "Clear data in selected cell", "bClearData1");
  bAddNewAttr1 = editTool(pQueryHeader, QStyle::SP_ToolBarHorizontalExtensionButton, "Add document attribute", "bAddNewAttr1");
  bJSONView1 = editTool(pQueryHeader, QStyle::SP_FileDialogDetailedView, "JSON Document Text/Tree View", "bJSONView1");
  bAddJSON1 = editTool(pQueryHeader, QStyle::SP_FileIcon, "Add as JSON document", "bAddJSON1");
  for (QWidget* b : {static_cast<QWidget*>(bClearData1), static_cast<QWidget*>(bAddNewAttr1),
                     static_cast<QWidget*>(bJSONView1), static_cast<QWidget*>(bAddJSON1)})
    queryBar->addWidget(b);
  // Nothing can be posted or undone yet. From here on setPostUndoEnabled switches these buttons,
  // in pairs per grid.
  for (QToolButton* b : {bPostChanges, bUndoChanges, bPostChanges1, bUndoChanges1}) b->setEnabled(false);

  connect(bAddRow, &QToolButton::clicked, this, &TfrmMongoDBView::bAddRowClick);
  connect(bAddRec1, &QToolButton::clicked, this, &TfrmMongoDBView::bAddRowClick);
  connect(bDeleteRow, &QToolButton::clicked, this, &TfrmMongoDBView::bDelRowClick);
  connect(bDelRec1, &QToolButton::clicked, this, &TfrmMongoDBView::bDelRowClick);
  for (QToolButton* b : {bClearData, bClearData1})
    connect(b, &QToolButton::clicked, this, &TfrmMongoDBView::bClearDataClick);
  for (QToolButton* b : {bUndoChanges, bUndoChanges1})
    connect(b, &QToolButton::clicked, this, &TfrmMongoDBView::bUndoChangesClick);
  for (QToolButton* b : {bPostChanges, bPostChanges1})
    connect(b, &QToolButton::clicked, this, &TfrmMongoDBView::bPostChangesClick);
  // The button itself is passed on, because bJSONViewClick tells "add a document" from "show the
  // focused row" by comparing the sender with bAddJSON and bAddJSON1.
  for (QToolButton* b : {bJSONView, bJSONView1, bAddJSON, bAddJSON1})
    connect(b, &QToolButton::clicked, this, [this, b] { bJSONViewClick(b); });
  for (QToolButton* b : {bAddNewAttr, bAddNewAttr1})
    connect(b, &QToolButton::clicked, this, [this, b] { bAddNewAttrClick(b); });
  // The command is found by its caption, so a changed menu text would leave it without a handler
  // here and raise no error. As a sender the action is neither of the add buttons, so it shows the
  // focused row.
  for (QAction* a : actionCommands)
    if (a->text() == "View as JSON Document")
      connect(a, &QAction::triggered, this, [this, a] { bJSONViewClick(a); });

  // The grids: edits mark rows; a double click on a cell that cannot be
  // edited opens the JSON view; a binary cell changes only through the panel.
  for (GridView* view : {tlView, tlQuery}) {
    // The lambdas below keep the grid of their own view. An edit is therefore booked to the grid
    // it happened in, not to the one of the page that is active at that moment.
    GridModel* grid = view->gridModel();
    connect(grid, &GridModel::cellEdited, this,
            [this, grid](GridRow* row, int) { tlViewEditValueChanged(grid, row); });
    // The selection text follows the user's moves in the grid; the paging
    // and loading commands, which focus rows themselves, keep their status.
    auto moved = [this, grid, view] {
      if (view->hasFocus()) tlViewFocusedColumnChanged(grid);
    };
    // Both signals are watched because the focused cell and the selection can change
    // independently, and the status text describes the selection as well.
    connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, this, moved);
    connect(grid->selectionModel(), &QItemSelectionModel::selectionChanged, this, moved);
    connect(view, &QAbstractItemView::doubleClicked, this, [this, grid, view](const QModelIndex& index) {
      // The sender is the view, so the viewer opens on the focused row and not on an empty
      // document.
      if (!(grid->flags(index) & Qt::ItemIsEditable)) bJSONViewClick(view);
    });
    if (auto* delegate = qobject_cast<ValueColumnDelegate*>(view->itemDelegate()))
      delegate->setButtonsOnly([grid](const QModelIndex& index) {
        GridRow* row = grid->rowAt(index);
        // The index is checked before value() and column() use it; a cell without a row or a data
        // column gets the ordinary editor.
        if (!row || index.column() >= grid->columnCount()) return false;
        return takesButtonsOnlyEditor(row->value(index.column()), grid->column(index.column()).caption, false);
      });
  }

  // The value panel serves both grids; the page's editing tool bar decides
  // whether a cell may change.
  panelBlob->binaryReadOnly = true;
  panelBlob->editAllowed = [this] {
    // The decision follows the grid the panel is showing, not the active page. A grid that is
    // neither of the two has no editing bar here and is not restricted.
    const GridModel* grid = panelBlob->grid();
    if (grid == gridView) return pViewHeader->isEnabled();
    if (grid == gridQuery) return pQueryHeader->isEnabled();
    return true;
  };
  // "Format JSON" and "Edit JSON" read the panel's text as the grid shows a
  // document (the doubles that are no numbers as NAN, INF and -INF) and
  // write it back so, as does the JSON value editor with the sub-documents
  // and lists in its cells.
  panelBlob->jsonForm = {mongoPanelJson, mongoPanelJsonText};
  panelBlob->onEditJson = [this](TValuePanel& panel) {
    TfrmJSON::editPanelJson(panel, this, "TfrmMongoDBView", cbAutoRowHeight->isChecked(),
                            cbColAutoWidth->isChecked());
  };
  connect(panelBlob, &TValuePanel::valueWritten, this, [this](GridRow* row, int) {
    GridModel* grid = panelBlob->grid();
    // Other grids can use the panel too. They must stop here, since setPostUndoEnabled and the
    // repaint below take every grid but gridView for the query grid.
    if (grid != gridView && grid != gridQuery) return;
    tlViewEditValueChanged(grid, row);
    tlViewFocusedColumnChanged(grid);
    (grid == gridView ? tlView : tlQuery)->viewport()->update();
  });

  // "Add New Attribute".
  popupNewAttr = new QFrame(this, Qt::Popup);
  popupNewAttr->setObjectName("popupNewAttr");
  auto* na = new QVBoxLayout(popupNewAttr);
  na->addWidget(new QLabel("Attribute Name", popupNewAttr));
  eNewAttrName = new QLineEdit(popupNewAttr);
  eNewAttrName->setObjectName("eNewAttrName");
  na->addWidget(eNewAttrName);
  auto* naButtons = new QHBoxLayout;
  naButtons->addStretch(1);
  int index = 0;
  for (const char* caption : {"Cancel", "Create"}) {
    auto* b = new QPushButton(caption, popupNewAttr);
    naButtons->addWidget(b);
    // The index is captured by value, so each button keeps its own number: 0 for Cancel, 1 for
    // Create. popupNewAttrButtonClick relies on this order of the captions.
    connect(b, &QPushButton::clicked, this, [this, index] { popupNewAttrButtonClick(index); });
    if (index == 1) forms_detail::setPopupAction(popupNewAttr, b);
    ++index;
  }
  na->addLayout(naButtons);

  // The grid filter.
  popupFilter = new QFrame(this, Qt::Popup);
  popupFilter->setObjectName("popupFilter");
  popupFilter->resize(640, 260);
  auto* fv = new QVBoxLayout(popupFilter);
  fv->addWidget(new QLabel("Collection Filter", popupFilter));
  auto* fh = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel("Document Attribute", popupFilter));
  cbFilterAttr = new QComboBox(popupFilter);
  cbFilterAttr->setObjectName("cbFilterAttr");
  cbFilterAttr->setEditable(true);
  left->addWidget(cbFilterAttr);
  left->addWidget(new QLabel("Filter Condition", popupFilter));
  cbFilterOper = new QComboBox(popupFilter);
  cbFilterOper->setObjectName("cbFilterOper");
  // The same four conditions are spelled out again for the cell editor of the filter list below; a
  // new one has to be added in both places.
  cbFilterOper->addItems({"LIKE", "=", ">=", "<="});
  left->addWidget(cbFilterOper);
  left->addWidget(new QLabel("Filter Value", popupFilter));
  eFilterValue = new QLineEdit(popupFilter);
  eFilterValue->setObjectName("eFilterValue");
  left->addWidget(eFilterValue);
  auto* leftButtons = new QHBoxLayout;
  bAddFilter = new QPushButton("Add Filter", popupFilter);
  leftButtons->addWidget(bAddFilter);
  // The button was made elsewhere and moves into the popup. Qt hides a widget when its parent
  // changes, hence the show() after it.
  bApplyFilter->setParent(popupFilter);
  bApplyFilter->show();
  leftButtons->addWidget(bApplyFilter);
  left->addLayout(leftButtons);
  left->addStretch(1);
  fh->addLayout(left);
  auto* right = new QVBoxLayout;
  right->addWidget(new QLabel("Filter List", popupFilter));
  tlFilterView = new GridView(popupFilter);
  tlFilterView->setObjectName("tlFilter");
  tlFilterView->setGridModel(tlFilter);
  tlFilterView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The attribute is picked from the data grid's captions (or typed), the
  // condition from the fixed list.
  auto* filterCells = new ComboColumnDelegate(panelBlob, tlFilterView);
  // The captions are read from the combo box each time the choice is asked for, so the cell editor
  // offers what bFilterCollClick filled in last.
  filterCells->setChoice(0, {[this](const QModelIndex&) {
                               QStringList captions;
                               for (int i = 0; i < cbFilterAttr->count(); ++i) captions << cbFilterAttr->itemText(i);
                               return captions;
                             },
                             true});
  filterCells->setChoice(1, {[](const QModelIndex&) { return QStringList{"LIKE", "=", ">=", "<="}; }, false});
  tlFilterView->setItemDelegate(filterCells);
  right->addWidget(tlFilterView, 1);
  auto* rightButtons = new QHBoxLayout;
  rightButtons->addStretch(1);
  bDelFilter = new QPushButton("Delete Filter", popupFilter);
  bClearFilter1 = new QPushButton("Clear Filter", popupFilter);
  rightButtons->addWidget(bDelFilter);
  rightButtons->addWidget(bClearFilter1);
  right->addLayout(rightButtons);
  fh->addLayout(right, 1);
  fv->addLayout(fh, 1);
  bFilterColl->setToolTip("Filter collection data");
  connect(bFilterColl, &QToolButton::clicked, this, &TfrmMongoDBView::bFilterCollClick);
  connect(bAddFilter, &QPushButton::clicked, this, &TfrmMongoDBView::bAddFilterClick);
  connect(bApplyFilter, &QToolButton::clicked, this, &TfrmMongoDBView::bApplyFilterClick);
  connect(bDelFilter, &QPushButton::clicked, this, &TfrmMongoDBView::bDelFilterClick);
  connect(bClearFilter1, &QPushButton::clicked, this, &TfrmMongoDBView::bClearFilter1Click);
  // Enter applies the filter list; in the value field it adds the condition
  // typed there first.
  forms_detail::setPopupAction(popupFilter, bApplyFilter);
  forms_detail::setFieldAction(eFilterValue, bAddFilter);

  buildUsersPage();
}

void TfrmMongoDBView::buildUsersPage() {
  // The users page reaches the window only through these callbacks. They read the boxes and the
  // connection when called, so the page follows a changed database without being told. They
  // capture the window, which therefore has to outlive the page's use of them.
  TMongoUsersHost host;
  host.database = [this] { return currentDatabase(); };
  host.databases = [this] {
    std::vector<std::string> names;
    for (int i = 0; i < cbMongoDB->count(); ++i) names.push_back(cbMongoDB->itemText(i).toStdString());
    return names;
  };
  host.runCommand = [this](const std::string& database, const IBSONObject& command) -> IBSONObject {
    return MongoDb->getDB(database)->RunCommand(command);
  };
  // A failure comes back through error, and the names are returned with it whatever they hold, so
  // the caller has to look at error to tell a failed listing from an empty database.
  host.collections = [this](const std::string& database, std::string& error) {
    TMongoCollectionList list = listMongoCollections(*MongoDb, jsonConnection, database, compatible30);
    error = list.error;
    return list.names;
  };
  host.resumeWaits = [this] { resumeServerWaits(this); };
  usersPage = new TMongoUsersPage(std::move(host), panelBlob, tsUsers);
  // The loop below runs from the end because takeAt shifts the items after the one it removes.
  // takeAt also hands the item over to the caller, so it is deleted there.
  auto* layout = static_cast<QVBoxLayout*>(tsUsers->layout());
  // The page takes the place of the tool page's filler.
  for (int i = layout->count() - 1; i >= 0; --i)
    if (layout->itemAt(i)->spacerItem()) delete layout->takeAt(i);
  layout->addWidget(usersPage, 1);

  connect(bManageUsers, &QPushButton::clicked, this, &TfrmMongoDBView::bManageUsersClick);
  for (QAction* a : actionCommands)
    if (a->text() == "Manage Users && Roles") connect(a, &QAction::triggered, this, &TfrmMongoDBView::bManageUsersClick);
  // A new database while the page shows: both lists again.
  connect(cbMongoDB, qOverload<int>(&QComboBox::activated), this, [this] {
    // The signal comes from the user's choice in the box, not from index changes made in code.
    // When another page shows, nothing is fetched; bManageUsersClick refreshes both lists whenever
    // the page is opened.
    if (pc->currentWidget() != tsUsers) return;
    usersPage->bRefreshUsersClick();
    usersPage->bRefreshRolesClick();
  });
}

void TfrmMongoDBView::bManageUsersClick() {
  showToolPage(tsUsers);
  usersPage->bRefreshUsersClick();
  usersPage->bRefreshRolesClick();
}

// ---- Helpers --------------------------------------------------------------------------

bool TfrmMongoDBView::collectionSelected() {
  // The test is on the chosen entry, not on the box's text. The message is shown here, so callers
  // only have to return on false.
  if (cbMongoCollection->currentIndex() >= 0) return true;
  messageError("MongoDB collection is not selected.", this);
  return false;
}

QWidget* TfrmMongoDBView::activeEditBar() const { return viewActive() ? pViewHeader : pQueryHeader; }

// Every grid other than gridView counts as the query grid, so callers must pass one of the two.
void TfrmMongoDBView::setPostUndoEnabled(GridModel* grid, bool enabled) {
  (grid == gridView ? bPostChanges : bPostChanges1)->setEnabled(enabled);
  (grid == gridView ? bUndoChanges : bUndoChanges1)->setEnabled(enabled);
}

// ---- Rows --------------------------------------------------------------------------------

void TfrmMongoDBView::bAddRowClick() {
  if (!collectionSelected()) return;
  GridView* view = activeGridView();
  GridModel* grid = view->gridModel();
  // Without a visible column there would be no cell to type into, so the attribute popup opens
  // instead and the user adds the document afterwards.
  if (grid->visibleColumns().empty()) {
    showMessage(TMessageKind::Information, "Add document attributes before inserting new document.", this);
    bAddNewAttrClick(viewActive() ? bAddNewAttr : bAddNewAttr1);
    return;
  }
  // A query result may lack "_id", and then its rows cannot be tied to stored documents. Only the
  // query page is checked; the data page goes on without this test. Delete and post apply the same
  // rule.
  if (!viewActive() && !hasExactIdColumn(*grid)) {
    messageError("Unable to add new document because \"_id\" field is not present in the data set.", this);
    return;
  }
  setPostUndoEnabled(grid, true);
  if (!grid->hasChangeStatusColumn()) grid->addChangeStatusColumn();
  GridRow* row = addWorkspaceRow(*grid, true);
  if (!row) return;
  // Without a current cell the column is -1, which max turns into 0, so the new row is focused in
  // its first column. With column 3 current, the focus stays in column 3.
  const QModelIndex at = grid->indexOf(row, std::max(0, view->currentIndex().column()));
  view->setCurrentIndex(at);
  view->scrollTo(at);
}

void TfrmMongoDBView::bDelRowClick() {
  if (!collectionSelected()) return;
  GridView* view = activeGridView();
  GridModel* grid = view->gridModel();
  if (!grid->focusedRow()) return;
  if (!viewActive() && !hasExactIdColumn(*grid)) {
    messageError("Unable to delete document because \"_id\" field is not present in the data set.", this);
    return;
  }
  // The editor is closed while its row still exists; left open, it would belong to a row that may
  // be gone after the deletion.
  endCellEdit(view);
  setPostUndoEnabled(grid, true);
  // A row added and deleted before posting leaves the grid: nothing is sent
  // for it. One whose insertion got no answer may be stored: it stays.
  const TMongoGridPaging& paging = grid == gridView ? viewPaging : queryPaging;
  // Counts the rows the predicate held back, so that a selection with several of them gives one
  // message with their number after the deletion and not one per row.
  int kept = 0;
  deleteWorkspaceRows(
      *grid, [&paging](const GridRow* row) { return paging.outcomeUnknown(row); }, &kept);
  if (kept > 0) messageError(QString::fromStdString(addSentUnansweredText(kept)), this);
}

void TfrmMongoDBView::tlViewEditValueChanged(GridModel* grid, GridRow* row) {
  // Called for edits typed in a cell and for values written by the panel. The order matters little
  // to the user but the test below must come before both marks, or a restated value would enable
  // Post with nothing to send.
  if (!row) return;
  // A value that restates the one read (a list or document in another
  // layout) leaves an unmarked row unmarked: a post would write nothing.
  if (!mongoEditChangesRow(*grid, row)) return;
  setPostUndoEnabled(grid, true);
  grid->markRowChanged(row);
}

void TfrmMongoDBView::bClearDataClick() {
  if (!collectionSelected()) return;
  GridView* view = activeGridView();
  GridModel* grid = view->gridModel();
  GridRow* row = grid->focusedRow();
  const int column = view->currentIndex().column();
  if (!row || column < 0 || column >= grid->columnCount()) return;
  // The identity of a document is not cleared. The comparison ignores case, so a column "_ID" is
  // left alone as well.
  if (QString::fromStdString(grid->column(column).caption).toLower() == "_id") return;
  // An open editor is committed before the null is set; otherwise its text could be stored
  // afterwards and overwrite the cleared value. The row is then marked directly, without the
  // comparison that tlViewEditValueChanged makes.
  endCellEdit(view);
  grid->setValue(row, column, Variant::Null());
  grid->markRowChanged(row);
  view->viewport()->update();
  setPostUndoEnabled(grid, true);
}

void TfrmMongoDBView::bUndoChangesClick() {
  if (!collectionSelected()) return;
  if (!showMessage(TMessageKind::Question, "Are you sure to undo all changes?", this)) return;
  GridView* view = activeGridView();
  GridModel* grid = view->gridModel();
  // Text still being typed is stored first, so it is undone with the other changes and cannot come
  // back when the editor closes later.
  endCellEdit(view);
  const TMongoGridPaging& paging = grid == gridView ? viewPaging : queryPaging;
  // A row whose last write got no answer may be stored as sent: an added
  // row, a changed one or a removal alike. Taken back to what was read (or
  // dropped), it would show what the server may no longer hold, unmarked,
  // and its next post would take its own write for another client's. It
  // stays as it is until a post reads it back.
  int keptAdded = 0, keptStored = 0;
  {
    // The block ends the hourglass before the message about kept rows is shown.
    WaitCursor hourglass;
    // The callback answers whether a row has to stay, and counts the kept ones on the way:
    // inserted rows separately from changed or removed ones, because each kind has its own
    // message.
    undoGridChanges(grid, [&](const GridRow* row) {
      if (!paging.outcomeUnknown(row)) return false;
      ++(grid->rowStatus(row).asString() == kStatusInserted ? keptAdded : keptStored);
      return true;
    });
  }
  view->show();
  view->viewport()->update();
  // Kept rows still wait for a post, so the buttons go off only when none is left. With one added
  // and two stored rows kept, the sum is 3, the buttons stay on and the message holds both texts,
  // one below the other.
  setPostUndoEnabled(grid, keptAdded + keptStored > 0);
  std::string kept;
  if (keptAdded > 0) kept = addSentUnansweredText(keptAdded);
  if (keptStored > 0) kept += (kept.empty() ? "" : "\r\n") + writeSentUnansweredText(keptStored);
  if (!kept.empty()) messageError(QString::fromStdString(kept), this);
}

void TfrmMongoDBView::bPostChangesClick() {
  GridView* view = activeGridView();
  GridModel* grid = view->gridModel();
  // Taken by reference and not const, since the post works on the paging state itself, where the
  // source of the rows and the unanswered writes are kept.
  TMongoGridPaging& paging = viewActive() ? viewPaging : queryPaging;
  // Rows are written where they were read from, whatever the boxes show now.
  if (paging.source.empty() && !paging.sourceUnknown && !collectionSelected()) return;
  if (!viewActive() && !hasExactIdColumn(*grid)) {
    messageError("Unable to post data changes because \"_id\" field is not present in the data set.", this);
    return;
  }
  if (!showMessage(TMessageKind::Question, "Are you sure to post data changes to the current collection?", this))
    return;
  // After the user's yes and before the changes are gathered, so the text of an open cell is part
  // of what is posted.
  endCellEdit(view);
  // The post can end in three ways at once: reports on single documents, an error that stopped it,
  // and the user's Cancel. The error wins over the Cancel text. Reports or an error give an error
  // message; a Cancel alone is only information.
  std::string error, cancelled;
  std::vector<std::string> reports;
  {
    WaitCursor hourglass;
    PostProgress progress(this, &frmMain());
    // Lets the progress window appear before the first write blocks the main thread.
    QApplication::processEvents();
    grid->beginUpdate();
    // The exception is caught inside the beginUpdate and endUpdate pair, so the grid is released
    // after a failure too. Only the text is kept; the message waits until the hourglass and the
    // progress are gone.
    try {
      // Read once before the first write, so all rows without a source of their own go to the same
      // collection.
      const TMongoSource chosen{currentDatabase(), mongo_admin_detail::selectedCollection(*this)};
      reports = postMongoGridChanges(
          *grid,
          [&](const TMongoSource& source) -> TMongoCollection& {
            // Resolves where a row is written. A row with a source goes there, even if the boxes
            // now name another collection. Without one it goes to the chosen collection, unless
            // the load could not tell the source: then the write is refused, with a separate text
            // for computed rows.
            if (source.empty() && paging.sourceUnknown)
              throw EMongoPostError(paging.computedRows ? kMongoComputedRowsMessage : kMongoUnknownSourceMessage);
            const TMongoSource& at = source.empty() ? chosen : source;
            return *MongoDb->getDB(at.database)->GetCollection(at.collection);
          },
          paging, [&progress](size_t posted, size_t rows) { return progress.step(posted, rows); }, &cancelled,
          // A write whose wait the user cancelled is read back, waiting
          // again with its own progress and Cancel.
          [this] { resumeServerWaits(this); });
    } catch (const std::exception& e) {
      error = e.what();
    }
    grid->endUpdate();
  }
  view->viewport()->update();
  tlViewFocusedColumnChanged(grid);
  // Documents no longer stored are reported once (a long list summarised),
  // with any refusal, or the Cancel that ended the post, after them.
  if (!reports.empty() || !error.empty())
    messageError(QString::fromStdString(mongoPostReportsMessage(reports, error.empty() ? cancelled : error)),
                 this);
  else if (!cancelled.empty())
    showMessage(TMessageKind::Information, QString::fromStdString(cancelled), this);
  // Asked of the grid and not assumed, because a refused or cancelled post can leave changes
  // behind that the user may post again or undo.
  setPostUndoEnabled(grid, !grid->changeList().empty());
}

void TfrmMongoDBView::tlViewFocusedColumnChanged(GridModel* grid) {
  // A change in the grid of the hidden page must not replace the status text of the one in view.
  if (grid != activeGridView()->gridModel()) return;
  lStatus->setText(QString::fromStdString(selectionStatusText(*grid)));
}

// ---- JSON document view --------------------------------------------------------------

void TfrmMongoDBView::bJSONViewClick(QObject* sender) {
  GridView* view = activeGridView();
  GridModel* grid = view->gridModel();
  // Decided before the viewer opens and used twice: the viewer is set up read-only when the bar is
  // disabled, and its result is then ignored even on OK.
  const bool editable = activeEditBar()->isEnabled();
  // Text still being typed into a cell is part of the row the viewer shows
  // (and writes back on OK).
  endCellEdit(view);
  // Stays an empty object for the two add buttons, which therefore need neither a focused row nor
  // a visible column.
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  if (sender != bAddJSON && sender != bAddJSON1) {
    GridRow* row = grid->focusedRow();
    if (!row || grid->visibleColumns().empty()) return;
    document = mongoRowJsonDocument(*grid, *row);
  }
  TfrmViewJSON viewer(this);
  if (!viewer.setup(grid, document, !editable)) return;
  // Rows the user pages to inside the viewer are turned into JSON by the same function as the
  // first one, so all of them look alike and compare alike on OK.
  viewer.setRowDocument(mongoRowJsonDocument);
  const bool ok = viewer.exec() == QDialog::Accepted;
  if (ok && editable && viewer.jsonObj) {
    // The row the viewer shows last (its paging moves the grid's focus) is
    // the document's row; "Add as JSON document" has none.
    const bool adding = sender == bAddJSON || sender == bAddJSON1;
    // The focus is read again after exec, not carried over from before it, because paging in the
    // viewer may have moved it. With null, writeMongoJsonDocument has no row to overwrite and the
    // document gets a new one.
    GridRow* source = adding ? nullptr : grid->focusedRow();
    // The parsed document is moved out of the viewer, so viewer.jsonObj must not be read after
    // this. The text goes along with it, as the viewer may have numbers that are to be taken by
    // their text.
    const nlohmann::ordered_json taken = mongoViewerDocument(
        std::move(*viewer.jsonObj), viewer.memoJSON->toPlainText().toStdString(), viewer.numbersByText);
    // OK without a change writes and marks nothing.
    if (source && mongoViewerLeavesRow(*grid, *source, taken)) {
      view->viewport()->update();
      return;
    }
    GridRow* target = writeMongoJsonDocument(*grid, taken, source);
    setPostUndoEnabled(grid, true);
    const QModelIndex at = grid->indexOf(target, std::max(0, view->currentIndex().column()));
    view->setCurrentIndex(at);
    view->scrollTo(at);
  }
  view->viewport()->update();
}

// ---- New attribute --------------------------------------------------------------------

void TfrmMongoDBView::bAddNewAttrClick(QWidget* button) {
  if (!collectionSelected()) return;
  if (popupNewAttr->isVisible()) return;
  eNewAttrName->clear();
  // The grid serves as the anchor when no button is given.
  showPopupBelow(popupNewAttr, button ? button : activeGridView());
  eNewAttrName->setFocus();
}

void TfrmMongoDBView::popupNewAttrButtonClick(int index) {
  if (index != 1) {
    popupNewAttr->hide();
    return;
  }
  if (!collectionSelected()) return;
  GridModel* grid = activeGridView()->gridModel();
  const std::string name = trimmed(eNewAttrName->text());
  // The trimmed name is both checked and used, so blanks around it cannot get past the check. On
  // an error the popup is not hidden here and the column is not added.
  const std::string error = mongoNewAttributeError(*grid, name, cbMongoCollection->currentText().toStdString());
  if (!error.empty()) {
    forms_detail::refusePopupInput(popupNewAttr, QString::fromStdString(error), this);
    return;
  }
  // Only a column is added. No row is marked and Post is not enabled; that comes with the first
  // value entered.
  addAttributeColumn(*grid, name);
  popupNewAttr->hide();
}

// ---- Grid filter ------------------------------------------------------------------------

void TfrmMongoDBView::bFilterCollClick() {
  if (popupFilter->isVisible()) {
    popupFilter->hide();
    return;
  }
  if (!collectionSelected()) return;
  if (gridView->columnCount() == 0) return;
  // Refilled at each opening, since the columns depend on the documents loaded last. Hidden
  // columns are not offered.
  cbFilterAttr->clear();
  for (int c : gridView->visibleColumns()) cbFilterAttr->addItem(QString::fromStdString(gridView->column(c).caption));
  // Qt selects the first entry added to an empty box. Without the reset, "Add Filter" would take
  // that attribute although the user picked none.
  cbFilterAttr->setCurrentIndex(-1);
  cbFilterAttr->setEditText(QString());
  showPopupBelow(popupFilter, bFilterColl);
}

void TfrmMongoDBView::bAddFilterClick() {
  const std::string attribute = trimmed(cbFilterAttr->currentText());
  if (attribute.empty()) {
    forms_detail::refusePopupInput(popupFilter, "Document attribute is not specified.", this, cbFilterAttr);
    return;
  }
  if (cbFilterOper->currentIndex() < 0) return;
  const std::string value = trimmed(eFilterValue->text());
  if (value.empty()) {
    forms_detail::refusePopupInput(popupFilter, "Filter value is not specified.", this, eFilterValue);
    return;
  }
  // Columns 0, 1 and 2 hold attribute, condition and value, all as text: "age", ">=" and "30" make
  // one row whose value is the string "30". The row only joins the list; the data is loaded again
  // on Apply.
  GridRow* row = tlFilter->addRow();
  tlFilter->setValue(row, 0, Variant(attribute));
  tlFilter->setValue(row, 1, Variant(cbFilterOper->currentText().toStdString()));
  tlFilter->setValue(row, 2, Variant(value));
  tlFilter->setFocusedRow(row);
  tlFilterView->scrollTo(tlFilter->indexOf(row));
  // Attribute and value are emptied for the next condition, while the operator stays as chosen.
  cbFilterAttr->setEditText(QString());
  eFilterValue->clear();
}

void TfrmMongoDBView::bDelFilterClick() {
  const std::vector<GridRow*> selected = tlFilter->selectedRows();
  if (selected.empty()) return;
  // The focus is taken off first, so the model does not keep pointing to a row that is freed
  // below. The selection was copied into a vector before, so freeing rows does not disturb the
  // loop.
  tlFilter->setFocusedRow(nullptr);
  tlFilter->beginUpdate();
  for (GridRow* row : selected) tlFilter->freeRow(row);
  tlFilter->endUpdate();
}

void TfrmMongoDBView::bApplyFilterClick() {
  // The popup closes before the load starts, so it does not cover the grid or a question the load
  // asks. An empty list is treated as clearing the filter, which loads the collection unfiltered.
  popupFilter->hide();
  if (tlFilter->topRowCount() > 0)
    cbMongoCollectionChange(bApplyFilter);
  else
    bClearFilter1Click();
}

void TfrmMongoDBView::bClearFilter1Click() {
  // The rows must go before the load, which would otherwise still find the old conditions in the
  // list.
  tlFilter->clearRows();
  popupFilter->hide();
  cbMongoCollectionChange(bRefresh);
}
