#include "workspaces/couch/TfrmCouchBaseView.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include "access/bson/JsonParse.h"
#include "access/connect/Connectors.h"
#include "access/couch/CouchText.h"
#include "access/couch/HttpHelpers.h"
#include "platform/grid/GridRows.h"
#include "platform/http/HttpCli.h"
#include "platform/http/SslHttpCli.h"
#include "platform/net/TcpSocket.h"
#include "shell/forms/ChildWindowMenus.h"
#include "shell/forms/DBWindowDispatcher.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/ServerWait.h"
#include "shell/forms/SqlConvertEditor.h"
#include "shell/forms/TfrmMain.h"
#include "shell/forms/TfrmProgress.h"
#include "workspaces/couch/core/CouchDBViewLoader.h"
#include "workspaces/couch/core/CouchbasePosting.h"
#include "shell/core/Settings.h"
#include "shell/forms/FormWidgets.h"

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// A Couchbase connection made off the user-interface thread while `waiting`
// waits: the program stays usable meanwhile, and Cancel ends the wait (the
// clients, once made, go with the worker's objects). The bucket list
// ("/pools/default/buckets") is read with it; the clients are left on the
// administration port.
struct TCouchbaseConnecting {
  std::string adminUrl, viewUrl, error, buckets;
  std::unique_ptr<THttpCli> plain;
  std::unique_ptr<TSslHttpCli> tls;
};

// Null when cancelled or refused (the refusal shown over `parent`).
std::shared_ptr<TCouchbaseConnecting> connectWaiting(QWidget* waiting, QWidget* parent,
                                                     const std::string& description) {
  auto opened = std::make_shared<TCouchbaseConnecting>();
  if (!waitForServer(waiting, "Connecting to the Couchbase server...", [opened, description] {
        if (!connectCouchbase(description, opened->adminUrl, opened->viewUrl, opened->plain, opened->tls, false,
                              nullptr, &opened->error))
          return;
        THttpCli* client = opened->plain ? opened->plain.get() : opened->tls.get();
        client->URL = opened->adminUrl;
        opened->buckets = httpGetText(opened->plain.get(), opened->tls.get(), "/pools/default/buckets");
      }))
    return nullptr;
  if (!opened->plain && !opened->tls) {
    if (!opened->error.empty()) messageError(qs(opened->error), parent);
    return nullptr;
  }
  return opened;
}

}  // namespace

TfrmCouchBaseView::TfrmCouchBaseView(TfrmMain& frmMain)
    : TfrmWorkspace(frmMain, couchbaseWorkspaceKind()), cliTCP(std::make_unique<TcpSocket>()) {
  setObjectName("TfrmCouchBaseView");
  lBucket = new QLabel("Bucket");
  addTargetPicker(lBucket);
  cbCouchBaseList = new QComboBox;
  cbCouchBaseList->setObjectName("cbCouchBaseList");
  cbCouchBaseList->setEditable(false);
  cbCouchBaseList->setMinimumContentsLength(16);
  addTargetPicker(cbCouchBaseList);
  lSASLPwd = new QLabel("Bucket SASL Password");
  addTargetPicker(lSASLPwd);
  eSASLPwd = new QLineEdit;
  eSASLPwd->setObjectName("eSASLPwd");
  eSASLPwd->setEchoMode(QLineEdit::Password);
  addTargetPicker(eSASLPwd);

  // The view parameters under the query editor.
  auto* params = new QWidget(pSQLTop);
  auto* row = new QHBoxLayout(params);
  row->setContentsMargins(0, 0, 0, 0);
  lParam = new QLabel("Query Parameters", params);
  eParam = new QLineEdit(params);
  eParam->setObjectName("eParam");
  row->addWidget(lParam);
  row->addWidget(eParam, 1);
  static_cast<QVBoxLayout*>(pSQLTop->layout())->addWidget(params);

  actRefreshBucket = new QAction("Refresh Bucket", this);
  actRefreshBucket->setProperty("imageIndex", 23);
  connect(actRefreshBucket, &QAction::triggered, this, [this] { cbCouchBaseListChange(actRefreshBucket); });
  // Refresh goes through the window's load, which ends with the bucket status.
  disconnect(bRefresh, &QToolButton::clicked, this, nullptr);
  connect(bRefresh, &QToolButton::clicked, this, [this] { cbCouchBaseListChange(bRefresh); });
  connect(cbCouchBaseList, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0 && !cbCouchBaseList->signalsBlocked()) cbCouchBaseListChange(cbCouchBaseList);
  });

  buildAdminControls();
  buildTransferControls();
  wireLoader(FViewLoader, false);
  wireLoader(FQueryLoader, true);
  viewLoader = &FViewLoader;
  queryLoader = &FQueryLoader;
}

TfrmCouchBaseView::~TfrmCouchBaseView() = default;

void TfrmCouchBaseView::wireLoader(TCouchbaseViewLoader& loader, bool queryGrid) {
  loader.onLoadStarted = [this, &loader, queryGrid] {
    FLoadPassword = eSASLPwd->text().toStdString();
    eSASLPwd->setReadOnly(true);
    eSASLPwd->clear();
    bucketPort = 0;
    lHeaderCaption->setText(qs(couchbaseLoadingCaption(jsonConnection)));
    loader.bucket = cbCouchBaseList->currentIndex() < 0 ? std::string() : cbCouchBaseList->currentText().toStdString();
    loader.mapFunction = queryGrid ? queryMapFunction() : std::string();
    loader.parameters = queryGrid ? couch_detail::trim(eParam->text().toStdString()) : std::string();
    (queryGrid ? pQueryHeader : pViewHeader)->setEnabled(true);
    sbStatusPanel0->setText("Bucket Status :: 0 documents loaded.");
  };
  loader.onPortFound = [this, &loader](int port) {
    bucketPort = port;
    lHeaderCaption->setText(qs(couchbaseBucketCaption(couch_detail::trim(loader.bucket), port, jsonConnection)));
    eSASLPwd->setReadOnly(port != kCouchbaseSaslPort);
  };
  loader.onMessage = [this](TCouchbaseMessage kind, const std::string& text) {
    showMessage(kind == TCouchbaseMessage::Error ? TMessageKind::Error : TMessageKind::Information, qs(text), this);
  };
  // The stored values of a page, read by key through the data port: the
  // cells show every digit the stored text holds. A bucket on port 11211
  // is read with the SASL password the box held when the load began; with
  // none (or a wrong one) its rows show what the view showed, and the load
  // says why.
  loader.readStored = [this, &loader](const std::vector<std::string>& keys) {
    return readStoredValues(loader.bucket, FConnection.bucketPort, FLoadPassword, keys);
  };
  loader.onLoadFinished = [this, queryGrid](bool valueView) {
    FLoadPassword.clear();
    if (queryGrid && valueView) pQueryHeader->setEnabled(false);
  };
}

TCouchbaseViewLoader::TStoredValues TfrmCouchBaseView::readStoredValues(const std::string& bucket, int port,
                                                                       const std::string& password,
                                                                       const std::vector<std::string>& keys) {
  TCouchbaseViewLoader::TStoredValues read;
  auto unread = [&](const std::string& why) {
    for (const std::string& key : keys)
      if (!read.values.count(key)) read.unread.emplace(key, why);
  };
  const bool sasl = port == kCouchbaseSaslPort;
  if (keys.empty()) return read;
  if (port == 0) {
    unread("the bucket has no data port");
    return read;
  }
  if (sasl && couch_detail::trim(password).empty()) {
    unread("no SASL password was given for the bucket");
    return read;
  }
  // A connection of its own: an export's or a copy's target writer may be
  // using the window's while the pages are read.
  TcpSocket socket;
  TCouchbaseWriter reader(socket);
  reader.setWaiter(writerWaiter());
  try {
    reader.open(bucketHost, port, couch_detail::trim(bucket), sasl ? password : std::string(),
                std::max(1, httpTimeout.load()) * 1000);
    reader.readMany(keys, read.values, &read.unread);
  } catch (const std::exception& e) {
    unread(e.what());
  }
  reader.close();
  return read;
}

std::string TfrmCouchBaseView::queryMapFunction() const {
  // The text as typed, its lines broken by CR LF: the map function joins
  // them without a separator.
  QString text = typedText(mQuery, mQuery->textCursor().hasSelection());
  text.replace("\n", "\r\n");
  return couchQueryMapFunction(text.toStdString());
}

void TfrmCouchBaseView::setConnection(std::unique_ptr<THttpCli> plain, std::unique_ptr<TSslHttpCli> tls,
                                      const std::string& adminUrl, const std::string& viewUrl,
                                      const std::string& host) {
  cli = std::move(plain);
  cliSsl = std::move(tls);
  URL = adminUrl;
  restURL = viewUrl;
  bucketHost = host;
  FConnection.cli = cli.get();
  FConnection.cliSsl = cliSsl.get();
  waitThroughWindow(cli.get(), cliSsl.get());
  FConnection.URL = URL;
  FConnection.restURL = restURL;
  FConnection.bucketHost = bucketHost;
}

void TfrmCouchBaseView::loadBucketList() {
  FConnection.useAdminURL();
  showBucketList(httpGetText(cli.get(), cliSsl.get(), "/pools/default/buckets"));
}

void TfrmCouchBaseView::showBucketList(const std::string& answer) {
  const auto list = parseJsonText(answer);
  const QSignalBlocker block(cbCouchBaseList);
  cbCouchBaseList->clear();
  if (list.is_array())
    for (const auto& bucket : list)
      if (bucket.is_object() && bucket.contains("name") && bucket["name"].is_string())
        cbCouchBaseList->addItem(qs(bucket["name"].get<std::string>()));
  cbCouchBaseList->setCurrentIndex(-1);
}

void TfrmCouchBaseView::cbCouchBaseListChange(QObject* sender) {
  if (sender == bRun) {
    pc->setCurrentWidget(tsQuery);
    loadQuery(bRun);
  } else if (sender == bNextPage || sender == bLast) {
    loadView(sender);
  } else if (sender == bNextPage1 || sender == bLast1) {
    loadQuery(sender);
  } else {
    pc->setCurrentWidget(tsView);
    loadView(nullptr);
  }
  bucketPort = FConnection.bucketPort;
}

void TfrmCouchBaseView::bRunClick() { cbCouchBaseListChange(bRun); }

QList<QAction*> TfrmCouchBaseView::windowCommands() {
  return {actRefreshBucket,   actCreateBucket, actDropBucket, actCompactBucket,
          actFlushBucket,     actAddDocAttribute, actExportJSON, actImportJSON};
}

void TfrmCouchBaseView::loadMenuItems() {
  TfrmWorkspace::loadMenuItems();
  // The "Window" menu shows the Couchbase image.
  if (QAction* item = windowMenuItem(frmMain(), this)) item->setProperty("imageIndex", 41);
}

bool TfrmCouchBaseView::targetSelected() const { return cbCouchBaseList->currentIndex() >= 0; }

bool TfrmCouchBaseView::postChanges(GridModel& grid) {
  if (!targetSelected()) {
    messageError(qs(kind().nothingSelected), this);
    return false;
  }
  // The rows go back to the bucket they were read from, by the data port
  // their read found, also when the window has been switched to another
  // bucket since or has read another bucket's page.
  const TCouchbaseViewLoader& rows = &grid == queryGrid ? FQueryLoader : FViewLoader;
  const std::string shown = cbCouchBaseList->currentText().toStdString();
  const bool elsewhere = rows.postsElsewhere(shown);
  const std::string bucket = elsewhere ? rows.rowsBucket : shown;
  const int port = rows.rowsBucket.empty() ? shownBucketPort() : rows.rowsPort;
  bool passwordMissing = false;
  const std::string check = couchbaseWriteCheck(port, eSASLPwd->text().toStdString(), passwordMissing);
  if (!check.empty()) {
    if (passwordMissing) eSASLPwd->setFocus();
    messageError(qs(check), this);
    return false;
  }
  if (!showMessage(TMessageKind::Question, qs(rows.postQuestion(shown)), this)) return false;
  TCouchbaseWriter writer(*cliTCP);
  writer.setWaiter(writerWaiter());
  // A write whose wait the user cancelled is read back on a wait of its own.
  writer.setResume([this] { resumeServerWaits(this); });
  TCouchbasePoster poster(writer, &grid == queryGrid ? &FQueryLoader : &FViewLoader);
  // Adding a row makes every column editable, so that a key can be typed.
  struct KeysReadOnly {
    GridModel& g;
    ~KeysReadOnly() {
      for (int c = 0; c < g.columnCount(); ++c)
        if (couch_detail::lower(g.columnCaption(c)) == "id") g.setColumnReadOnly(c, true);
    }
  } keysReadOnly{grid};
  const size_t changed = grid.changeList().size();
  PostProgress progress(this, &frmMain());
  try {
    forms_detail::WaitCursor hourglass;
    writer.open(bucketHost, port, bucket, eSASLPwd->text().toStdString(), std::max(1, httpTimeout.load()) * 1000);
  } catch (const std::exception& e) {
    // No connection to the data port (refused, not reached, its login
    // refused, its wait cancelled): nothing was sent, every row keeps its mark.
    writer.close();
    progress.close();
    messageError(qs(unpostedRestText(e.what(), 0, changed)), this);
    return false;
  }
  try {
    forms_detail::WaitCursor hourglass;
    poster.postChanges(grid, mutableLoadState(&grid),
                       [&progress](size_t posted, size_t rows) { return progress.step(posted, rows); });
  } catch (const EPostCancelled& e) {
    // The rows answered before the Cancel are accepted already.
    writer.close();
    progress.close();
    showMessage(TMessageKind::Information, qs(e.what()), this);
    return false;
  } catch (const std::exception& e) {
    // The rows written before the failing one are accepted already.
    // A post that lost the data port part-way (its connection ended or
    // silent, a cancelled wait) says how many rows were posted, as a
    // Cancel does: the row then may be stored or not when reading its write
    // back did not tell; a row whose write read back as not done, or none
    // of which was sent (a read before its write unanswered, the connection
    // found ended before it), keeps its mark with the rest.
    const bool unknown = poster.outcomeUnknown();
    const bool cut = writer.answerMissing() || writer.connectionEnded() || poster.writeAnswerLost();
    writer.close();
    progress.close();
    std::string text = e.what();
    const size_t posted = changed - grid.changeList().size();
    if (unknown || (!cut && text.find(kServerWaitCancelled) != std::string::npos))
      text = unansweredPostText(text, posted, changed);
    else if (cut)
      text = unpostedRestText(text, posted, changed);
    messageError(qs(text), this);
    return false;
  }
  return true;
}

bool TfrmCouchBaseView::addSentUnanswered(const GridModel& grid, const GridRow* row) const {
  return (&grid == queryGrid ? FQueryLoader : FViewLoader).addSentUnder(row) != nullptr;
}

bool TfrmCouchBaseView::writeSentUnanswered(const GridModel& grid, const GridRow* row) const {
  return (&grid == queryGrid ? FQueryLoader : FViewLoader).writeSentUnanswered(grid, row);
}

void TfrmCouchBaseView::rowsRestored(GridModel& grid, const TRestoredRows& restored) {
  TCouchbaseViewLoader& loader = &grid == queryGrid ? FQueryLoader : FViewLoader;
  for (const auto& [was, now] : restored) loader.rowRestored(was, now);
}

void TfrmCouchBaseView::showDataSource(const nlohmann::ordered_json& ds) {
  auto text = [&ds](const char* key) -> std::string {
    const auto it = ds.find(key);
    if (it == ds.end() || it->is_null()) return {};
    return couch_detail::trim(it->is_string() ? it->get<std::string>() : it->dump());
  };
  if (ds.empty()) return;
  if (const auto bucket = ds.find("bucket"); bucket != ds.end() && bucket->is_string()) {
    const int index = cbCouchBaseList->findText(qs(bucket->get<std::string>()), Qt::MatchExactly);
    if (index >= 0) {
      const QSignalBlocker block(cbCouchBaseList);  // selecting loads nothing
      cbCouchBaseList->setCurrentIndex(index);
    }
  }
  eParam->setText(qs(text("parameters")));
  mQuery->setPlainText(qs(text("query")));
  // The bucket password exactly as the description holds it.
  if (const auto pwd = ds.find("saslpwd"); pwd != ds.end() && pwd->is_string())
    eSASLPwd->setText(qs(pwd->get<std::string>()));
  else
    eSASLPwd->setText(qs(text("saslpwd")));
  pc->setCurrentWidget(tsQuery);
}

bool TfrmCouchBaseView::buildDataSource(std::string& description, std::string& error) {
  const std::string bucket =
      cbCouchBaseList->currentIndex() < 0 ? std::string() : cbCouchBaseList->currentText().toStdString();
  return couchbaseDataSource(bucket, eParam->text().toStdString(), typedText(mQuery).toStdString(),
                             eSASLPwd->text().toStdString(), !eSASLPwd->isReadOnly(), description, error);
}

void TfrmCouchBaseView::closeConnection() {
  FConnection.cli = nullptr;
  FConnection.cliSsl = nullptr;
  cli.reset();
  cliSsl.reset();
  if (cliTCP) cliTCP->close();
}

void TfrmCouchBaseView::waitThroughWindow(THttpCli* plain, TSslHttpCli* tls) {
  const THttpCli::TWaiter waiter = serverWaiterFor(this, "Waiting for the Couchbase server...");
  if (plain) plain->setWaiter(waiter);
  if (tls) tls->setWaiter(waiter);
}

TCouchbaseWriter::TWaiter TfrmCouchBaseView::writerWaiter() {
  return serverStepWaiterFor(this, "Waiting for the Couchbase data port...");
}

TfrmDBWindow* openCouchbaseWindow(TDBWindowOpening& opening) {
  const auto opened = connectWaiting(opening.caller, &opening.frmMain, opening.jsonConnection);
  if (!opened) return nullptr;
  auto* window = new TfrmCouchBaseView(opening.frmMain);
  opening.adopt(window);
  window->jsonConfig = opening.jsonConnection;
  std::string host;
  if (const auto it = opening.description.find("host"); it != opening.description.end())
    host = it->is_string() ? it->get<std::string>() : it->dump();
  window->setConnection(std::move(opened->plain), std::move(opened->tls), opened->adminUrl, opened->viewUrl, host);
  window->showBucketList(opened->buckets);
  return window;
}

bool TfrmCouchBaseView::connectTarget(const std::string& description, std::unique_ptr<THttpCli>& plain,
                                      std::unique_ptr<TSslHttpCli>& tls, std::string* buckets) {
  const auto opened = connectWaiting(this, this, description);
  if (!opened) return false;
  plain = std::move(opened->plain);
  tls = std::move(opened->tls);
  waitThroughWindow(plain.get(), tls.get());
  if (buckets) *buckets = opened->buckets;
  return true;
}

void registerCouchbaseWindowKind() { registerDBWindowKind("Couchbase", openCouchbaseWindow); }
