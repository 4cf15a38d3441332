/*
 * Runs a CouchDB window: it builds the controls, opens the connection and drives two document
 * loaders, one for the data page and one for the query page. The database list, Refresh Database
 * and Run go through cbCouchDBListChange, which picks the page and its loader from the sender.
 * Just before a loader runs, prepareLoad copies the current clients, database, map function and
 * parameters into it. Changed rows go back through postChanges, which lends the same clients and
 * the grid's loader to a poster. The window owns the HTTP clients, while loaders and poster hold
 * plain pointers to them.
 */
#include "workspaces/couch/TfrmCouchDBView.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextCursor>
#include <QToolButton>
#include <memory>

#include "access/connect/Connectors.h"
#include "access/couch/CouchDBHelpers.h"
#include "access/couch/CouchErrorDialog.h"
#include "access/couch/CouchText.h"
#include "access/couch/HttpHelpers.h"
#include "platform/grid/GridModel.h"
#include "platform/http/SslHttpCli.h"
#include "shell/forms/FormPlacement.h"
#include "shell/core/GridHelpers.h"
#include "shell/forms/DBWindowDispatcher.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/ServerWait.h"
#include "shell/forms/SqlConvertEditor.h"
#include "shell/forms/TValuePanel.h"
#include "shell/forms/TfrmMain.h"
#include "shell/forms/TfrmProgress.h"
#include "shell/forms/PopupKeys.h"
#include "workspaces/frame/PopupRefusal.h"

using json = nlohmann::ordered_json;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The CouchDB column of the frame's table, with the window's own rules: the
// target check holds on both pages and Add keeps read-only columns.
const TWorkspaceKind& couchdbWindowKind() {
  // Built once, on the first call. The lambda changes its own copy, so the two rules stay out of
  // what couchdbWorkspaceKind() returns, and the static object outlives the windows that are given
  // a reference to it.
  static const TWorkspaceKind kind = [] {
    TWorkspaceKind k = couchdbWorkspaceKind();
    k.targetCheckOnBothPages = true;
    k.addKeepsReadOnly = true;
    return k;
  }();
  return kind;
}

// A CouchDB connection made off the user-interface thread while `waiting`
// waits: the program stays usable meanwhile, and Cancel ends the wait (the
// clients, once made, go with the worker's objects). With `readNames` the
// server's database list ("/_all_dbs") is read with it.
struct TCouchDBConnecting {
  // Both still null after the attempt means that the connection was refused; connectWaiting tests
  // exactly that.
  std::unique_ptr<THttpCli> cli;
  std::unique_ptr<TSslHttpCli> cliSsl;
  // The answer in databases is kept as received and may be an error reply instead of a list, so it
  // needs a check before names are taken from it.
  std::string error, databases;
};

// Null when cancelled or refused (the refusal shown over `parent`).
std::shared_ptr<TCouchDBConnecting> connectWaiting(QWidget* waiting, QWidget* parent, const std::string& description,
                                                   bool readNames) {
  // Shared with the worker and captured by value: after a Cancel this function returns while the
  // worker may still be writing its result, and a reference to a local would then dangle.
  auto opened = std::make_shared<TCouchDBConnecting>();
  // A false result is the cancelled wait, which returns null without a message. The database list
  // is requested only after connectCouchDB succeeded, as there is no client to ask before that.
  if (!waitForServer(waiting, "Connecting to the CouchDB server...", [opened, description, readNames] {
        if (connectCouchDB(description, opened->cli, opened->cliSsl, false, nullptr, &opened->error) && readNames)
          opened->databases = httpGetText(opened->cli.get(), opened->cliSsl.get(), "/_all_dbs");
      }))
    return nullptr;
  if (!opened->cli && !opened->cliSsl) {
    if (!opened->error.empty()) messageError(qs(opened->error), parent);
    return nullptr;
  }
  return opened;
}

}  // namespace

// The frame's constructor has to run first, because the body places its controls into the panels,
// page headers and editors that the frame made.
TfrmCouchDBView::TfrmCouchDBView(TfrmMain& frmMain) : TfrmWorkspace(frmMain, couchdbWindowKind()) {
  setObjectName("TfrmCouchDBView");
  // Header: the database list, then the frame's row limit and refresh.
  auto* lDatabase = new QLabel("Database", panelTop);
  addTargetPicker(lDatabase);
  cbCouchDBList = new QComboBox(panelTop);
  cbCouchDBList->setObjectName("cbCouchDBList");
  cbCouchDBList->setEditable(false);
  cbCouchDBList->setMinimumContentsLength(20);
  addTargetPicker(cbCouchDBList);
  bCopy = forms_detail::namedToolButton(panelTop, "bCopy", "Copy Data", "Copy data between databases");
  if (auto* top = qobject_cast<QBoxLayout*>(panelTop->layout())) top->addWidget(bCopy);
  actRefreshDatabase = new QAction("Refresh Database", this);
  actRefreshDatabase->setObjectName("actRefreshDatabase");
  // The null sender matches neither a paging button nor Run, so the action shows the data page and
  // reloads the selected database there.
  connect(actRefreshDatabase, &QAction::triggered, this, [this] { cbCouchDBListChange(nullptr); });
  buildAdminControls();
  buildTransferControls();
  bAddNewAttr2 = forms_detail::namedToolButton(panelTools, "bAddNewAttr2", "Add Doc Attribute",
                                               "Add new document attribute");
  addHeaderTool(bAddNewAttr2);

  // The pages' own button.
  bAddNewAttr = forms_detail::namedToolButton(pViewHeader, "bAddNewAttr", "+", "Add new document attribute");
  if (auto* l = qobject_cast<QBoxLayout*>(pViewHeader->layout())) l->addWidget(bAddNewAttr);
  bAddNewAttr1 =
      forms_detail::namedToolButton(pQueryHeader, "bAddNewAttr1", "+", "Add new document attribute");
  if (auto* l = qobject_cast<QBoxLayout*>(pQueryHeader->layout())) l->addWidget(bAddNewAttr1);

  // Below the source editor: the view parameters.
  auto* params = new QWidget(pSQLTop);
  params->setObjectName("panelParams");
  auto* pl = new QHBoxLayout(params);
  pl->setContentsMargins(0, 0, 0, 0);
  pl->addWidget(new QLabel("Query Parameters  ", params));
  eParam = new QLineEdit(params);
  eParam->setObjectName("eParam");
  pl->addWidget(eParam, 1);
  if (auto* l = qobject_cast<QBoxLayout*>(pSQLTop->layout())) l->addWidget(params);

  // The "Add New Attribute" pop-up.
  popupNewAttr = new QDialog(this, Qt::Popup);
  popupNewAttr->setObjectName("popupNewAttr");
  popupNewAttr->setWindowTitle("Add New Attribute");
  auto* pv = new QVBoxLayout(popupNewAttr);
  pv->addWidget(new QLabel("Add New Attribute", popupNewAttr));
  eNewAttrName = new QLineEdit(popupNewAttr);
  eNewAttrName->setObjectName("eNewAttrName");
  pv->addWidget(eNewAttrName);
  auto* pb = new QHBoxLayout;
  auto* bCancel = new QPushButton("Cancel", popupNewAttr);
  auto* bCreate = new QPushButton("Create", popupNewAttr);
  pb->addWidget(bCancel);
  pb->addWidget(bCreate);
  pv->addLayout(pb);
  connect(bCancel, &QPushButton::clicked, this, [this] { popupNewAttrButtonClick(0); });
  connect(bCreate, &QPushButton::clicked, this, [this] { popupNewAttrButtonClick(1); });
  forms_detail::setPopupAction(popupNewAttr, bCreate);

  // The signal comes only when the index changes, so picking the database already shown loads
  // nothing; Refresh Database serves that case. Code that sets the list itself must block signals,
  // or it starts a load.
  connect(cbCouchDBList, qOverload<int>(&QComboBox::currentIndexChanged), this,
          [this](int) { cbCouchDBListChange(cbCouchDBList); });
  // The frame's Refresh reloads the data page; it is the page then shown.
  connect(bRefresh, &QToolButton::clicked, this, [this] { pc->setCurrentWidget(tsView); });
  // One handler serves the three buttons: the page shown, not the button pressed, decides where
  // the pop-up appears and which grid gets the attribute.
  for (QToolButton* b : {bAddNewAttr, bAddNewAttr1, bAddNewAttr2})
    connect(b, &QToolButton::clicked, this, [this] { bAddNewAttrClick(); });

  // The value panel never edits an id or a revision.
  panelBlob->editAllowed = [this, frameRule = panelBlob->editAllowed] {
    if (frameRule && !frameRule()) return false;
    const GridModel* grid = panelBlob->grid();
    const int c = panelBlob->column();
    // Without a grid or a valid column there is no caption to test, so the frame's rule, already
    // passed, decides alone.
    if (!grid || c < 0 || c >= grid->columnCount()) return true;
    // Lower case makes the test hold for captions such as "_ID" too.
    const std::string caption = couch_detail::lower(grid->column(c).caption);
    return caption != "_id" && caption != "_rev";
  };

  viewLoader = &FViewDocs;
  queryLoader = &FQueryDocs;
  for (TCouchDBViewLoader* l : {&FViewDocs, &FQueryDocs})
    l->showError = [this](const std::string& text) { messageError(qs(text), this); };
  // The loaders are filled at load time and not here, since the window has no clients yet while it
  // is being constructed; they are moved in afterwards.
  FViewDocs.beforeLoad = [this](TCouchDBViewLoader& l) { prepareLoad(l, false); };
  FQueryDocs.beforeLoad = [this](TCouchDBViewLoader& l) { prepareLoad(l, true); };
  showHeaderCaption({});
}

TfrmCouchDBView::~TfrmCouchDBView() = default;

void TfrmCouchDBView::setDatabaseNames(const std::vector<std::string>& names) {
  // Clearing, filling and resetting the list can each change the index, and without the blocker
  // such a change would start a load.
  const QSignalBlocker block(cbCouchDBList);
  cbCouchDBList->clear();
  for (const std::string& n : names) cbCouchDBList->addItem(qs(n));
  // Adding the first item to an empty combo box selects it, so the selection is taken back last.
  // targetSelected() is then false until the user picks a database.
  cbCouchDBList->setCurrentIndex(-1);
}

std::string TfrmCouchDBView::databaseText() const {
  return cbCouchDBList->currentIndex() < 0 ? std::string() : cbCouchDBList->currentText().toStdString();
}

bool TfrmCouchDBView::targetSelected() const { return cbCouchDBList->currentIndex() >= 0; }

void TfrmCouchDBView::showHeaderCaption(const std::string& database) {
  // No separator is added between the name and this text: database "orders" gives "CouchDB ::
  // orders" directly followed by whatever hostPortCaption returned.
  const std::string hostPort = hostPortCaption(jsonConfig);
  lHeaderCaption->setText(
      qs(database.empty() ? "CouchDB ::" + hostPort : "CouchDB :: " + database + hostPort));
}

void TfrmCouchDBView::prepareLoad(TCouchDBViewLoader& loader, bool queryPage) {
  // Plain pointers that the window keeps owning. They are set again before each load, so a loader
  // follows a change of connection or database.
  loader.cli = cli.get();
  loader.cliSsl = cliSsl.get();
  loader.database = databaseText();
  loader.queryPage = queryPage;
  if (queryPage) {
    // The text as typed, its lines broken by CR LF pairs.
    QString text = typedText(mQuery, mQuery->textCursor().hasSelection());
    // Example: "a", a line feed and "b" are 3 characters before this step and 4 after it.
    text.replace("\n", "\r\n");
    loader.mapFunction = couchQueryMapFunction(text.toStdString());
    loader.parameters = couch_detail::trim(eParam->text().toStdString());
  } else {
    loader.mapFunction = defaultMapFunction();
    // The data page runs the default map function without parameters, whatever is typed in eParam.
    loader.parameters.clear();
  }
  showHeaderCaption(couch_detail::trim(loader.database));
}

void TfrmCouchDBView::cbCouchDBListChange(QObject* sender) {
  // Paging continues the rows on the page already shown, so it must not switch pages as the other
  // senders do. The current page picks the loader, not which of the paired buttons was pressed.
  const bool continues =
      sender && (sender == bNextPage || sender == bNextPage1 || sender == bLast || sender == bLast1);
  if (continues) {
    if (pc->currentWidget() == tsQuery)
      loadQuery(sender);
    else
      loadView(sender);
    return;
  }
  if (sender == bRun) {
    pc->setCurrentWidget(tsQuery);
    loadQuery(bRun);
    return;
  }
  // What is left is the list, a null sender or another control: these start on the data page,
  // which is brought to front before its load.
  pc->setCurrentWidget(tsView);
  loadView(sender);
}

void TfrmCouchDBView::bRunClick() { cbCouchDBListChange(bRun); }

void TfrmCouchDBView::gridLoaded(GridModel& grid) {
  TCouchDBViewLoader& loader = &grid == queryGrid ? FQueryDocs : FViewDocs;
  // An empty status leaves the text already in the status bar.
  if (!loader.loadStatus.empty()) sbStatusPanel0->setText(qs(loader.loadStatus));
}

const json* TfrmCouchDBView::documentOf(const GridModel& grid, const GridRow* row) const {
  // A grid that is not the query grid counts as the data page's grid; the other methods that
  // choose a loader by grid follow the same rule.
  return (&grid == queryGrid ? FQueryDocs : FViewDocs).documentOf(row);
}

void TfrmCouchDBView::bAddNewAttrClick() {
  if (!targetSelected()) {
    messageError("Database is not selected.", this);
    return;
  }
  eNewAttrName->clear();
  QToolButton* anchor = pc->currentWidget() == tsView ? bAddNewAttr : bAddNewAttr1;
  showPopupBelow(popupNewAttr, anchor);
  eNewAttrName->setFocus();
}

void TfrmCouchDBView::popupNewAttrButtonClick(int index) {
  if (!targetSelected()) {
    refuseInPopup(popupNewAttr, "Database is not selected.", this);
    return;
  }
  // Index 0 is Cancel; every other index goes on to create the attribute.
  if (index == 0) {
    popupNewAttr->hide();
    return;
  }
  GridModel& grid = *activeGrid();
  const std::string name = eNewAttrName->text().toStdString();
  // An empty text means the name is accepted. The check comes before addNewAttribute, so a refused
  // name leaves the grid's columns unchanged.
  if (const std::string error = CouchDBViewColumns::newAttributeError(grid, name); !error.empty()) {
    refuseInPopup(popupNewAttr, qs(error), this);
    return;
  }
  CouchDBViewColumns::addNewAttribute(grid, name);
  popupNewAttr->hide();
}

// Returns true only when the poster finished without an exception; a missing database, a declined
// question, a Cancel and an error all return false.
bool TfrmCouchDBView::postChanges(GridModel& grid) {
  if (!targetSelected()) {
    messageError("Database is not selected.", this);
    return false;
  }
  TCouchDBViewLoader& documents = &grid == queryGrid ? FQueryDocs : FViewDocs;
  // The rows go back to the database they were read from, also when the
  // window has been switched to another one since.
  if (!showMessage(TMessageKind::Question, qs(documents.postQuestion(databaseText())), this)) return false;
  const std::string database = documents.postDatabase(databaseText());
  // Made anew for each post. It borrows the window's clients and the grid's loader, which must
  // stay alive until postChanges returns.
  TCouchDBPoster poster;
  poster.cli = cli.get();
  poster.cliSsl = cliSsl.get();
  poster.database = database;
  poster.documents = &documents;
  poster.beforeReadBack = [this] { resumeServerWaits(this); };
  // Counted before posting, because accepted rows leave the change list; the error branch needs
  // the starting number.
  const size_t changed = grid.changeList().size();
  // Declared outside the try block so that both handlers can close it before they show their
  // message.
  PostProgress progress(this, &frmMain());
  try {
    forms_detail::WaitCursor hourglass;
    grid.beginUpdate();
    // The destructor pairs endUpdate with beginUpdate when the poster throws as well. Unwinding
    // ends the grid update and the hourglass before a handler opens its message box.
    struct EndUpdate {
      GridModel& g;
      ~EndUpdate() { g.endUpdate(); }
    } endUpdate{grid};
    poster.postChanges(grid, mutableLoadState(&grid),
                       [&progress](size_t posted, size_t rows) { return progress.step(posted, rows); });
  } catch (const EPostCancelled& e) {
    // The rows answered before the Cancel are accepted already.
    progress.close();
    // A Cancel has its own handler ahead of the general one, so it is shown as information and not
    // as an error.
    showMessage(TMessageKind::Information, qs(e.what()), this);
    return false;
  } catch (const std::exception& e) {
    progress.close();
    // The rows written before the failing one are accepted already. A post
    // the server left part-way (no connection, the connection ended, a
    // cancelled wait) says how many rows were posted: the row then may be
    // stored or not when reading it back did not tell; read back as not
    // stored (or never sent), it keeps its mark with the rest.
    std::string text = e.what();
    // Example: of 10 changed rows the fourth fails, 7 are still in the change list, and posted is
    // 10 - 7 = 3. The subtraction is unsigned and relies on the list not growing during a post.
    const size_t posted = changed - grid.changeList().size();
    // The poster's own findings are asked first; the search for the cancel text serves only when
    // neither applies. An error matching none of the three is shown unchanged, without a row
    // count.
    if (poster.outcomeUnknown())
      text = unansweredPostText(text, posted, changed);
    else if (poster.answerMissing())
      text = unpostedRestText(text, posted, changed);
    else if (text.find(kServerWaitCancelled) != std::string::npos)
      text = unansweredPostText(text, posted, changed);
    messageError(qs(text), this);
    return false;
  }
  return true;
}

bool TfrmCouchDBView::addSentUnanswered(const GridModel& grid, const GridRow* row) const {
  return (&grid == queryGrid ? FQueryDocs : FViewDocs).addSentUnder(row) != nullptr;
}

bool TfrmCouchDBView::writeSentUnanswered(const GridModel& grid, const GridRow* row) const {
  return (&grid == queryGrid ? FQueryDocs : FViewDocs).writeSentUnanswered(grid, row);
}

void TfrmCouchDBView::rowsRestored(GridModel& grid, const TRestoredRows& restored) {
  TCouchDBViewLoader& documents = &grid == queryGrid ? FQueryDocs : FViewDocs;
  // The loader looks documents and sent writes up by row, so it has to learn which row now stands
  // for each former one.
  for (const auto& [was, now] : restored) documents.rowRestored(was, now);
}

void TfrmCouchDBView::showDataSource(const json& dataSource) {
  if (auto db = dataSource.find("database"); db != dataSource.end() && db->is_string()) {
    // MatchFixedString ignores case, so a stored "Orders" finds the list entry "orders". A name
    // not in the list gives -1 and leaves the selection as it was.
    const int at = cbCouchDBList->findText(qs(db->get<std::string>()), Qt::MatchFixedString);
    // Selecting the stored database must not start a load of the data page; the description is
    // only shown, and the query runs when the user asks for it.
    const QSignalBlocker block(cbCouchDBList);
    if (at >= 0) cbCouchDBList->setCurrentIndex(at);
  }
  // A missing key or a value that is not a string gives an empty text, so the field is emptied and
  // does not keep an earlier query.
  auto text = [&](const char* key) {
    auto it = dataSource.find(key);
    return it != dataSource.end() && it->is_string() ? couch_detail::trim(it->get<std::string>())
                                                     : std::string();
  };
  eParam->setText(qs(text("parameters")));
  mQuery->setPlainText(qs(text("query")));
  pc->setCurrentWidget(tsQuery);
}

bool TfrmCouchDBView::buildDataSource(std::string& description, std::string& error) {
  if (!targetSelected()) {
    error = "CouchDB database is not specified.";
    return false;
  }
  // These are the keys showDataSource reads back, so both must change together. Example:
  // {"database":"orders","parameters":"limit=5","query":"..."}, each value trimmed.
  description = json{{"database", couch_detail::trim(databaseText())},
                     {"parameters", couch_detail::trim(eParam->text().toStdString())},
                     {"query", couch_detail::trim(typedText(mQuery).toStdString())}}
                    .dump();
  return true;
}

void TfrmCouchDBView::closeConnection() {
  // Both clients are null from here on, and a later prepareLoad would hand those null pointers to
  // its loader.
  cli.reset();
  cliSsl.reset();
}

void registerCouchDBWindow() {
  // The view helpers' error lines go to the error dialog.
  setCouchErrorDialog([](const std::string& text) { messageError(qs(text)); });
  registerDBWindowKind("CouchDB", [](TDBWindowOpening& opening) -> TfrmDBWindow* {
    // The calling window does the waiting, since the new one does not exist yet; a refusal is
    // shown over the main window.
    const auto opened = connectWaiting(opening.caller, &opening.frmMain, opening.jsonConnection, true);
    if (!opened) return nullptr;
    // Tested before the window is made, so an error reply in place of the database list leaves no
    // half-opened window behind.
    if (const std::string error = jsonErrorText(opened->databases); !error.empty()) {
      messageError(qs(error));
      return nullptr;
    }
    auto* window = new TfrmCouchDBView(opening.frmMain);
    opening.adopt(window);
    window->cli = std::move(opened->cli);
    window->cliSsl = std::move(opened->cliSsl);
    // The connection was made while the caller waited; from here on this window waits for the
    // clients' requests.
    window->waitThroughWindow(window->cli.get(), window->cliSsl.get());
    window->jsonConfig = opening.jsonConnection;
    window->setDatabaseNames(couchDatabaseNames(opened->databases));
    // The constructor wrote the caption before jsonConfig was set, so it is written again now that
    // the host and port can be read.
    window->showHeaderCaption({});
    return window;
  });
}

bool TfrmCouchDBView::connectTarget(const std::string& description, std::unique_ptr<THttpCli>& plain,
                                    std::unique_ptr<TSslHttpCli>& tls, std::string* databases) {
  // On failure it returns before touching plain, tls or databases, so the caller's values stay as
  // they were. The list is requested only when the caller passed a place for it.
  const auto opened = connectWaiting(this, this, description, databases != nullptr);
  if (!opened) return false;
  plain = std::move(opened->cli);
  tls = std::move(opened->cliSsl);
  waitThroughWindow(plain.get(), tls.get());
  // Passed on exactly as the server sent it; telling an error reply from a list is left to the
  // caller.
  if (databases) *databases = opened->databases;
  return true;
}

void TfrmCouchDBView::waitThroughWindow(THttpCli* plain, TSslHttpCli* tls) {
  const THttpCli::TWaiter waiter = serverWaiterFor(this, "Waiting for the CouchDB server...");
  // A connection may have set just one of the two clients, so each is tested for null; both get
  // the same waiter.
  if (plain) plain->setWaiter(waiter);
  if (tls) tls->setWaiter(waiter);
}
