// The CouchDB window's database commands (create, drop, clear, compact), its
// Action entries and its editing of documents in the JSON viewer. The
// requests are CouchDBAdmin's, the row filling CouchDBJsonView's.

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include "access/couch/CouchDBHelpers.h"
#include "access/couch/CouchText.h"
#include "platform/grid/GridModel.h"
#include "platform/http/SslHttpCli.h"
#include "platform/widgets/GridView.h"
#include "shell/forms/ChildWindowMenus.h"
#include "shell/forms/FormPlacement.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/PopupKeys.h"
#include "shell/forms/ServerWait.h"
#include "shell/forms/TfrmMain.h"
#include "shell/forms/TfrmViewJSON.h"
#include "workspaces/couch/TfrmCouchDBView.h"
#include "workspaces/couch/core/CouchDBAdmin.h"
#include "workspaces/couch/core/CouchDBJsonView.h"
#include "workspaces/couch/core/CouchDocumentEdits.h"
#include "workspaces/frame/PopupRefusal.h"

using couch_detail::trim;
using json = nlohmann::ordered_json;

namespace {

// Runs the create, drop, clear and compact commands against the window's live connection and lets
// a document be edited as JSON text or tree. Tool buttons and Action entries made in
// buildAdminControls lead to the same click handlers. A database command checks its input, sends
// its request under a BusyState and shows the outcome once that scope has closed; create, drop and
// clear then reload the data page through cbCouchDBListChange. cbCouchDBList is the shared state:
// the commands read the name from it, while create and drop also edit it with its signals blocked.
// JSON editing goes from a grid row to the viewer and back into the grid's pending changes.
QString qs(const std::string& s) { return QString::fromStdString(s); }

// The hourglass with this window and the main window disabled, until the
// command ends in any way.
class BusyState {
 public:
  // The hourglass member is constructed before this body runs, so the wait cursor is already up
  // when the two windows are disabled.
  BusyState(QWidget* window, QWidget* main) : window_(window), main_(main) {
    window_->setEnabled(false);
    main_->setEnabled(false);
  }
  // Enables both windows outright instead of restoring an earlier state, so instances must not be
  // nested: the inner one would enable the windows while the outer command still runs.
  ~BusyState() {
    window_->setEnabled(true);
    main_->setEnabled(true);
  }
  // A copy would enable the windows at its own end, while the command guarded by the first object
  // might still be running.
  BusyState(const BusyState&) = delete;
  BusyState& operator=(const BusyState&) = delete;

 private:
  forms_detail::WaitCursor hourglass_;
  QWidget* window_;
  QWidget* main_;
};

void information(const std::string& text, QWidget* parent) {
  showMessage(TMessageKind::Information, qs(text), parent);
}

}  // namespace

// Dereferences actRefreshDatabase, bJSONView, bJSONView1 and both edit headers, so it has to run
// after those exist. The window is the parent of the pop-up and the actions and deletes them with
// itself.
void TfrmCouchDBView::buildAdminControls() {
  bCreateNewDB =
      forms_detail::namedToolButton(panelTools, "bCreateNewDB", "Create Database", "Create new database");
  bDropCouchDB =
      forms_detail::namedToolButton(panelTools, "bDropCouchDB", "Drop Database", "Drop selected database");
  bClearCouchDB =
      forms_detail::namedToolButton(panelTools, "bClearCouchDB", "Clear Database", "Clear selected database");
  bCompactDB = forms_detail::namedToolButton(panelTools, "bCompactDB", "Compact Database",
                                             "Compact selected database");
  for (QToolButton* b : {bCreateNewDB, bDropCouchDB, bClearCouchDB, bCompactDB}) addHeaderTool(b);
  connect(bCreateNewDB, &QToolButton::clicked, this, [this] { bCreateNewDBClick(); });
  connect(bDropCouchDB, &QToolButton::clicked, this, [this] { bDropCouchDBClick(); });
  connect(bClearCouchDB, &QToolButton::clicked, this, [this] { bClearCouchDBClick(); });
  connect(bCompactDB, &QToolButton::clicked, this, [this] { bCompactDBClick(); });

  // One dialog serves every creation; bCreateNewDBClick clears the name each time it opens. As a
  // Qt::Popup it also closes when the user clicks outside it, without reaching
  // popupCreateDBButtonClick.
  popupCreateDB = new QDialog(this, Qt::Popup);
  popupCreateDB->setObjectName("popupCreateDB");
  popupCreateDB->setWindowTitle("Create New Database");
  auto* v = new QVBoxLayout(popupCreateDB);
  v->addWidget(new QLabel("Create New Database", popupCreateDB));
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Database", popupCreateDB));
  eDBName = new QLineEdit(popupCreateDB);
  eDBName->setObjectName("eDBName");
  row->addWidget(eDBName, 1);
  v->addLayout(row);
  auto* buttons = new QHBoxLayout;
  auto* bCancel = new QPushButton("Cancel", popupCreateDB);
  auto* bCreate = new QPushButton("Create", popupCreateDB);
  buttons->addWidget(bCancel);
  buttons->addWidget(bCreate);
  v->addLayout(buttons);
  connect(bCancel, &QPushButton::clicked, this, [this] { popupCreateDBButtonClick(0); });
  connect(bCreate, &QPushButton::clicked, this, [this] { popupCreateDBButtonClick(1); });
  forms_detail::setPopupAction(popupCreateDB, bCreate);

  // "Add as JSON document" on both edit panels.
  bAddJSON = forms_detail::namedToolButton(pViewHeader, "bAddJSON", "{+}", "Add as JSON document");
  // The cast gives null when the header has no layout or one that is not a box layout; the button
  // then stays a plain child of the header, without a place in a layout.
  if (auto* l = qobject_cast<QBoxLayout*>(pViewHeader->layout())) l->addWidget(bAddJSON);
  bAddJSON1 = forms_detail::namedToolButton(pQueryHeader, "bAddJSON1", "{+}", "Add as JSON document");
  if (auto* l = qobject_cast<QBoxLayout*>(pQueryHeader->layout())) l->addWidget(bAddJSON1);
  // True starts the viewer from an empty object instead of the focused row. The grid pointer is
  // read at the click, not while the controls are built.
  connect(bAddJSON, &QToolButton::clicked, this, [this] { bJSONViewClick(*viewGrid, true); });
  connect(bAddJSON1, &QToolButton::clicked, this, [this] { bJSONViewClick(*queryGrid, true); });
  bJSONView->setToolTip("JSON Document Text/Tree View");
  bJSONView1->setToolTip("JSON Document Text/Tree View");

  // The Action entries (after "Refresh Database").
  auto action = [this](const char* name, const char* caption, int image, auto handler) {
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    a->setProperty("imageIndex", image);
    connect(a, &QAction::triggered, this, handler);
    return a;
  };
  actRefreshDatabase->setProperty("imageIndex", 23);
  actCreateDatabase = action("actCreateDatabase", "Create Database", 22, [this] { bCreateNewDBClick(); });
  actDropDatabase = action("actDropDatabase", "Drop Database", 21, [this] { bDropCouchDBClick(); });
  actCompactDatabase = action("actCompactDatabase", "Compact Database", 26, [this] { bCompactDBClick(); });
  actClearDatabase = action("actClearDatabase", "Clear Database", 34, [this] { bClearCouchDBClick(); });
  actAddDocAttribute = action("actAddDocAttribute", "Add Doc Attribute", 58, [this] { bAddNewAttrClick(); });
  actExportToJson = action("actExportToJson", "Export Data To JSON File", 31, [this] { bSaveToJSONClick(); });
  actImportFromJson =
      action("actImportFromJson", "Import Data From JSON File", 32, [this] { bLoadFromJsonClick(); });
}

QList<QAction*> TfrmCouchDBView::windowCommands() {
  return {actRefreshDatabase, actCreateDatabase,  actDropDatabase, actCompactDatabase,
          actClearDatabase,   actAddDocAttribute, actExportToJson, actImportFromJson};
}

void TfrmCouchDBView::loadMenuItems() {
  TfrmWorkspace::loadMenuItems();
  // The lookup may give null, and then no image index is set. It comes after the base class has
  // loaded its menu items.
  if (QAction* item = windowMenuItem(frmMain(), this)) item->setProperty("imageIndex", 40);
}

// ---- Database commands ------------------------------------------------------------------

void TfrmCouchDBView::bCreateNewDBClick() {
  eDBName->clear();
  // Opens the header first, because the pop-up is placed relative to bCreateNewDB, one of the
  // header's tools.
  bHeaderExpander->setChecked(true);
  showPopupBelow(popupCreateDB, bCreateNewDB);
  eDBName->setFocus();
}

// Any index but 1 only hides the pop-up. The refusals return before the final hide and leave the
// typed name in eDBName, so it can be corrected and sent again.
void TfrmCouchDBView::popupCreateDBButtonClick(int index) {
  if (index != 1) {
    popupCreateDB->hide();
    return;
  }
  // Blanks around the name are dropped before the check and the request, so " sales " is created
  // as "sales".
  const std::string name = trim(eDBName->text().toStdString());
  std::vector<std::string> listed;
  // The check gets the names this window lists, not a fresh answer from the server.
  for (int i = 0; i < cbCouchDBList->count(); ++i) listed.push_back(cbCouchDBList->itemText(i).toStdString());
  if (const std::string error = couchCreateDatabaseCheck(name, listed); !error.empty()) {
    refuseInPopup(popupCreateDB, qs(error), this);
    return;
  }
  std::string error;
  {
    // The inner block ends the busy state before a refusal or the success message appears, so both
    // open over enabled windows with the normal cursor.
    BusyState busy(this, &frmMain());
    error = createCouchDatabase(cli.get(), cliSsl.get(), name, [this] { resumeServerWaits(this); });
  }
  if (!error.empty()) {
    refuseInPopup(popupCreateDB, qs(error), this);
    return;
  }
  {
    // Adding and selecting would each emit a change signal; blocking them leaves the explicit call
    // below as the one load of the new database.
    const QSignalBlocker block(cbCouchDBList);
    cbCouchDBList->addItem(qs(name));
    // addItem appends, so the new database is the last entry: with three listed before, the count
    // is now 4 and index 3 is selected.
    cbCouchDBList->setCurrentIndex(cbCouchDBList->count() - 1);
  }
  information("CouchDB database " + name + " has been created.", this);
  cbCouchDBListChange(cbCouchDBList);
  popupCreateDB->hide();
}

void TfrmCouchDBView::bDropCouchDBClick() {
  // The trimmed name goes into the requests, while the messages show the list's text as it stands.
  // With nothing selected the command ends silently.
  const std::string name = trim(databaseText());
  if (name.empty()) return;
  if (!showMessage(TMessageKind::Question, qs("Are you sure to drop the database " + databaseText() + " ?"),
                   this))
    return;
  std::string check;
  // Asked only after the user has confirmed; a failed check stops here, before anything is sent to
  // drop the database.
  if (!checkCouchDBServer(cli.get(), cliSsl.get(), name, check)) {
    messageError(qs("Error for the database " + databaseText() + ": " + check), this);
    return;
  }
  std::string error;
  {
    BusyState busy(this, &frmMain());
    error = dropCouchDatabase(cli.get(), cliSsl.get(), name, [this] { resumeServerWaits(this); });
  }
  if (!error.empty()) {
    messageError(qs(error), this);
    return;
  }
  // Must come before the removal: it is given only the list, whose current entry is still the
  // dropped database at this point.
  forgetDroppedTarget(cbCouchDBList);
  {
    // Removing the current entry makes Qt select a neighbour and signal it, which could load a
    // database nobody chose. The signals stay blocked until the selection has been set to none.
    const QSignalBlocker block(cbCouchDBList);
    cbCouchDBList->removeItem(cbCouchDBList->currentIndex());
    cbCouchDBList->setCurrentIndex(-1);
  }
  information("Database has been successfully dropped.", this);
  // The blocked signals announced nothing, so the page is reloaded here, now with no database
  // selected.
  cbCouchDBListChange(nullptr);
}

// An empty name returns false without a message, while the other refusals show theirs first, so
// callers just return. The caller supplies runningMessage because clear and compact word that
// refusal differently.
bool TfrmCouchDBView::databaseIdle(const std::string& name, const char* runningMessage) {
  if (name.empty()) return false;
  std::string check;
  if (!checkCouchDBServer(cli.get(), cliSsl.get(), name, check)) {
    messageError(qs("Error for the database " + databaseText() + ": " + check), this);
    return false;
  }
  std::string unread;
  const std::optional<bool> running = couchCompactRunning(cli.get(), cliSsl.get(), name, &unread);
  // An empty optional means the compaction state could not be read, with the reason in unread. It
  // counts as not idle, so neither command goes ahead on an unknown state.
  if (!running) {
    messageError(qs("Error for the database " + databaseText() + ": " + unread), this);
    return false;
  }
  if (*running) {
    messageError(runningMessage, this);
    return false;
  }
  return true;
}

void TfrmCouchDBView::bClearCouchDBClick() {
  const std::string name = trim(databaseText());
  // Unlike drop, this tests the database before asking, so the user is not made to confirm
  // something that would then be refused.
  if (!databaseIdle(name, "Unable to clear database. Compact operation is running.")) return;
  if (!showMessage(TMessageKind::Question,
                   qs("Are you sure to remove all documents from the database " + databaseText() +
                      " ? Note that the database will be completely recreated and all data will be lost."),
                   this))
    return;
  std::string error;
  {
    BusyState busy(this, &frmMain());
    error = clearCouchDatabase(cli.get(), cliSsl.get(), name, [this] { resumeServerWaits(this); });
  }
  if (!error.empty()) {
    messageError(qs(error), this);
    return;
  }
  information("Database \"" + databaseText() + "\" has been successfully cleared.", this);
  // The database keeps its entry in the list, so the list is left alone and only the page is
  // reloaded, to replace the rows of the removed documents.
  cbCouchDBListChange(cbCouchDBList);
}

void TfrmCouchDBView::bCompactDBClick() {
  const std::string name = trim(databaseText());
  if (!databaseIdle(name, "Compact operation is already running.")) return;
  if (!showMessage(TMessageKind::Question, "Are you sure to compact the current database?", this)) return;
  std::string error;
  {
    BusyState busy(this, &frmMain());
    // CouchDB compacts in the background after accepting the request, so an empty error means
    // accepted, not finished. The message below says only that, and the page is not reloaded
    // because compaction leaves the current documents as they are.
    error = compactCouchDatabase(cli.get(), cliSsl.get(), name);
  }
  if (!error.empty()) {
    messageError(qs(error), this);
    return;
  }
  information("Compact request has been sent to the database \"" + databaseText() + "\"", this);
}

// ---- JSON documents ---------------------------------------------------------------------

void TfrmCouchDBView::viewAsJson(GridModel& grid) { bJSONViewClick(grid, false); }

// Works on viewGrid or queryGrid: a grid that is not queryGrid is paired with the data page's
// header and view. The edited document only becomes a change in the grid; nothing is sent to the
// server from here.
void TfrmCouchDBView::bJSONViewClick(GridModel& grid, bool emptyDocument) {
  QWidget* editPanel = &grid == queryGrid ? pQueryHeader : pViewHeader;
  GridView* view = &grid == queryGrid ? tlQuery : tlView;
  // The document of a row: the one viewed first, those the viewer's
  // "Previous document" and "Next document" reach, and the one OK's
  // document is taken back against are built alike.
  const auto rowDocument = [this](const GridModel& g, const GridRow& r) {
    // documentOf gives null for a row that was not read from a document, and that null is handed
    // on with the row.
    return couchRowJsonDocument(g, r, documentOf(g, &r));
  };
  json document = json::object();
  if (!emptyDocument) {
    GridRow* focused = grid.focusedRow();
    // Viewing needs a focused row and at least one visible column. Adding skips this test, so a
    // document can be added even to a grid without rows or columns.
    if (!focused || grid.visibleColumns().empty()) return;
    document = rowDocument(grid, *focused);
  }
  TfrmViewJSON viewer(this);
  if (!viewer.setup(&grid, document, !editPanel->isEnabled())) return;
  // Has to be set before exec, since the viewer needs it to move to other documents while it is
  // open.
  viewer.setRowDocument(rowDocument);
  const bool ok = viewer.exec() == QDialog::Accepted;
  // The viewer may leave no value, or an array or plain value instead of an object. Only an object
  // has the named attributes that fill a row, so anything else is dropped, as is an OK while the
  // edit panel is disabled.
  if (ok && editPanel->isEnabled() && viewer.jsonObj && viewer.jsonObj->is_object()) {
    GridRow* row = fillRowFromJsonDocument(grid, *viewer.jsonObj,
                                           [&](const GridRow& r) { return rowDocument(grid, r); });
    // An OK that leaves the change list empty does not enable post and undo.
    if (!grid.changeList().empty()) setPostUndoEnabled(&grid, true);
    grid.setFocusedRow(row);
    const QModelIndex at = grid.indexOf(row, 0);
    // The row may have no valid index in the grid, and then the view keeps its current position.
    if (at.isValid()) {
      view->setCurrentIndex(at);
      view->scrollTo(at);
    }
  }
  // Reached after Cancel as well as after OK.
  view->viewport()->update();
}

// ---- Add, print, export ------------------------------------------------------------------

void TfrmCouchDBView::addRowWithoutColumns(GridModel&) {
  // A row without columns has no cell to type into, so the user is told why and taken straight to
  // the pop-up that adds an attribute.
  information("Add document attributes before inserting new document.", this);
  bAddNewAttrClick();
}

QString TfrmCouchDBView::reportTitle(const GridModel& grid) const {
  // Only the data page shows one whole database, so only its report carries the database name;
  // another grid gets an empty title.
  return &grid == viewGrid ? cbCouchDBList->currentText() : QString();
}

std::unique_ptr<TGridJsonRules> TfrmCouchDBView::jsonExportRules(const GridModel& grid) {
  auto rules = TfrmWorkspace::jsonExportRules(grid);
  rules->numbersFromText = true;
  // The JSON value editor's rows never take the ids along; the window's own
  // grids ask.
  const bool ownGrid = &grid == viewGrid || &grid == queryGrid;
  // The order of the test matters: for a grid that is not the window's own, the question is
  // skipped and the ids are left out. For the window's own grids a No leaves them out, and a Yes
  // keeps the base class's rules.
  if (!ownGrid ||
      !showMessage(TMessageKind::Question, "Would you like to save _id and _rev attributes?", this))
    rules->leftOut = {"_id", "_rev"};
  return rules;
}
