// The Couchbase window's file and copy commands: the controls and the
// dialogs around the routines of workspaces/couch/core/CouchbaseTransfer.

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

#include "access/bson/JsonParse.h"
#include "access/connect/Connectors.h"
#include "access/couch/CouchDBHelpers.h"
#include "access/couch/CouchText.h"
#include "access/couch/CouchbaseHelpers.h"
#include "access/couch/HttpHelpers.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/GridRows.h"
#include "platform/http/HttpCli.h"
#include "platform/http/SslHttpCli.h"
#include "platform/net/TcpSocket.h"
#include "shell/core/FileHelpers.h"
#include "shell/core/GridHelpers.h"
#include "shell/core/Settings.h"
#include "shell/core/TConnListModel.h"
#include "shell/forms/FitWidgets.h"
#include "shell/forms/FormPlacement.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/PopupKeys.h"
#include "shell/forms/ServerWait.h"
#include "shell/forms/TfrmMain.h"
#include "shell/forms/TfrmProgress.h"
#include "workspaces/couch/TfrmCouchBaseView.h"
#include "workspaces/couch/core/CouchbasePosting.h"
#include "workspaces/couch/core/CouchbaseTransfer.h"
#include "workspaces/frame/PopupRefusal.h"

using json = nlohmann::ordered_json;
using couch_detail::trim;
using forms_detail::WaitCursor;

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The progress window of a long command; repainted every tenth step, and
// a Cancel taken after every step.
struct ProgressWindow : ICouchbaseProgress {
  // Held by reference, so the session has to outlive this object. The callers declare the session
  // first and this window after it in the same block, which destroys them in the right order.
  ProgressSession& session;
  int64_t steps = 0;
  explicit ProgressWindow(ProgressSession& s) : session(s) {}
  bool progress(int percent, const std::string& status) override {
    // Steps are counted before they are passed, so the first report is step 1. The flag beside the
    // count turns true at 100 percent and stays false at 99.
    return session.recordDone(++steps, percent >= 100, percent, qs(status));
  }
};

// The setting is multiplied by 1000 into milliseconds, after a lower bound of 1: a setting of 30
// gives 30000, while 0 or a negative one gives 1000 instead of a timeout of nothing.
int writeTimeoutMs() { return std::max(1, httpTimeout.load()) * 1000; }

// The button is made without a parent, so the caller has to put it into a layout or a header,
// which then takes it over.
QToolButton* toolButton(const QString& text, const QString& name, const QString& hint = {}) {
  auto* b = new QToolButton;
  b->setText(text);
  b->setObjectName(name);
  if (!hint.isEmpty()) b->setToolTip(hint);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return b;
}

}  // namespace

// Gives an empty string when no bucket is chosen. The import, export and copy commands each test
// for that before they do anything with the server.
std::string TfrmCouchBaseView::bucketName() const {
  return cbCouchBaseList->currentIndex() < 0 ? std::string() : trim(cbCouchBaseList->currentText().toStdString());
}

// Prefers the port that a loader found when it read the rows of the shown bucket. bucketPort
// follows the latest load and is set to 0 when a load starts, so it serves only when neither
// loader holds rows of this bucket. The view loader is asked before the query loader.
int TfrmCouchBaseView::shownBucketPort() const {
  const std::string shown = bucketName();
  // With no bucket chosen the name is empty and would equal the rowsBucket of a loader that has
  // read nothing; the emptiness test keeps that from counting as a match.
  for (const TCouchbaseViewLoader* rows : {&FViewLoader, &FQueryLoader})
    if (!shown.empty() && rows->rowsBucket == shown) return rows->rowsPort;
  return bucketPort;
}

// Called from the constructor after buildAdminControls. bAddNewAttr2 must exist by then, because
// it is only placed here, not made. The click handlers further down use the widgets created here
// without testing them for null.
void TfrmCouchBaseView::buildTransferControls() {
  bCopy = toolButton("Copy Data", "bCopy", "Copy data between buckets");
  addTargetPicker(bCopy);
  bSaveToJSON = toolButton("Export Data To JSON File", "bSaveToJSON");
  bLoadFromJson = toolButton("Import Data From JSON File", "bLoadFromJson");
  addHeaderTool(bSaveToJSON);
  addHeaderTool(bLoadFromJson);
  addHeaderTool(bAddNewAttr2);  // made with the attribute buttons, placed after the file commands
  connect(bCopy, &QToolButton::clicked, this, [this] { bCopyClick(); });
  connect(bSaveToJSON, &QToolButton::clicked, this, [this] { bSaveToJSONClick(); });
  connect(bLoadFromJson, &QToolButton::clicked, this, [this] { bLoadFromJsonClick(); });

  // The export pop-up.
  popupSaveToJSON = new QDialog(this);
  popupSaveToJSON->setObjectName("popupSaveToJSON");
  popupSaveToJSON->setWindowTitle("Export Bucket Data To JSON File");
  auto* form = new QFormLayout;
  neJSONRows = new QSpinBox;
  neJSONRows->setObjectName("neJSONRows");
  // The lower end, 0, is a real choice and means no limit; the value goes unchanged into the
  // export options.
  neJSONRows->setRange(0, std::numeric_limits<int>::max());
  form->addRow("Export Docs\n(0 - Export All)", neJSONRows);
  eJSONFile = new QLineEdit;
  eJSONFile->setObjectName("eJSONFile");
  auto* fileRow = new QHBoxLayout;
  auto* fileButton = toolButton("...", "bJSONFile");
  fileRow->addWidget(eJSONFile, 1);
  fileRow->addWidget(fileButton);
  form->addRow("File", fileRow);
  connect(fileButton, &QToolButton::clicked, this, [this] { eJSONFileButtonClick(eJSONFile); });
  lbAttrList = new QListWidget;
  lbAttrList->setObjectName("lbAttrList");
  form->addRow("Export Only\nAttributes", lbAttrList);
  eAddAttr = new QLineEdit;
  eAddAttr->setObjectName("eAddAttr");
  bAddExpAttr = toolButton("+", "bAddExpAttr", "Add attribute to list");
  auto* addRow = new QHBoxLayout;
  addRow->addWidget(eAddAttr, 1);
  addRow->addWidget(bAddExpAttr);
  form->addRow("Add Attribute", addRow);
  connect(bAddExpAttr, &QToolButton::clicked, this, [this] { bAddExpAttrClick(); });
  cbExportAllAttr = new QCheckBox("Export All Available Attributes");
  cbExportAllAttr->setObjectName("cbExportAllAttr");
  cbExportAllAttr->setChecked(true);
  form->addRow(cbExportAllAttr);
  auto* buttons = new QDialogButtonBox;
  QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  QPushButton* exportButton = buttons->addButton("Export", QDialogButtonBox::AcceptRole);
  // Both buttons end in the same handler, told apart by the number: 1 exports, and 0 only hides
  // the pop-up.
  connect(cancel, &QPushButton::clicked, this, [this] { popupSaveToJSONButtonClick(0); });
  connect(exportButton, &QPushButton::clicked, this, [this] { popupSaveToJSONButtonClick(1); });
  forms_detail::setPopupAction(popupSaveToJSON, exportButton);
  forms_detail::setFieldAction(eAddAttr, bAddExpAttr);
  auto* popupLayout = new QVBoxLayout(popupSaveToJSON);
  popupLayout->addLayout(form);
  popupLayout->addWidget(buttons);

  // The copy page.
  tsCopy = new QWidget;
  tsCopy->setObjectName("tsCopy");
  auto* page = new QVBoxLayout(tsCopy);
  lSrcCopy = new QLabel("Source Bucket :: ");
  lSrcCopy->setObjectName("lSrcCopy");
  page->addWidget(lSrcCopy);
  auto* target = new QFormLayout;
  cbTargetConn = new QComboBox;
  cbTargetConn->setObjectName("cbTargetConn");
  target->addRow("Target Connection", cbTargetConn);
  cbTargetBucket = new QComboBox;
  cbTargetBucket->setObjectName("cbTargetBucket");
  target->addRow("Target Bucket", cbTargetBucket);
  eTargetBucketPwd = new QLineEdit;
  eTargetBucketPwd->setObjectName("eTargetBucketPwd");
  eTargetBucketPwd->setEchoMode(QLineEdit::Password);
  target->addRow("Target Bucket SASL Password", eTargetBucketPwd);
  page->addLayout(target);
  auto* copyButtons = new QHBoxLayout;
  bStartCopy = toolButton("Start", "bStartCopy", "Start data copy");
  bCancelCopy = toolButton("Cancel", "bCancelCopy");
  copyButtons->addWidget(bStartCopy);
  copyButtons->addWidget(bCancelCopy);
  copyButtons->addStretch(1);
  page->addLayout(copyButtons);
  tlCopy = new QTreeWidget;
  tlCopy->setObjectName("tlCopy");
  tlCopy->setRootIsDecorated(false);
  tlCopy->setHeaderLabels({"Document Attribute", "Copy?"});
  forms_detail::fitCheckColumn(tlCopy);
  // "Copy?" reads "Y" beside a ticked box and "N" beside an unticked one.
  connect(tlCopy, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    // The tick box sits in column 1; a change to the attribute name in column 0 has no mark to
    // follow it.
    if (column != 1) return;
    const QString mark = item->checkState(1) == Qt::Checked ? "Y" : "N";
    // Rows are created with the text "Y" and then ticked, so that first tick finds the mark
    // already right and ends here.
    if (item->text(1) == mark) return;
    // Setting the text would raise itemChanged again from inside its own handler. The blocker is
    // released on return, so the next click is heard as usual.
    const QSignalBlocker block(tlCopy);
    item->setText(1, mark);
  });
  page->addWidget(tlCopy, 1);
  addDesignPage(tsCopy, "Copy Bucket Data");
  // Picking a target connects to that server to list its buckets, so code that fills or clears
  // this box has to block its signals first.
  connect(cbTargetConn, &QComboBox::currentIndexChanged, this, [this] {
    if (!cbTargetConn->signalsBlocked()) cbTargetConnChange();
  });
  connect(bStartCopy, &QToolButton::clicked, this, [this] { bStartCopyClick(); });
  connect(bCancelCopy, &QToolButton::clicked, this, [this] { bCancelCopyClick(); });
}

// ---- Import ----------------------------------------------------------------------

void TfrmCouchBaseView::bLoadFromJsonClick() {
  const std::string bucket = bucketName();
  if (bucket.empty()) {
    messageError("Bucket is not specified.", this);
    return;
  }
  bool passwordMissing = false;
  const int port = shownBucketPort();
  // An empty text means that writing may go ahead. passwordMissing singles out the one refusal the
  // user can cure in the password box, which then gets the focus.
  const std::string check = couchbaseWriteCheck(port, eSASLPwd->text().toStdString(), passwordMissing);
  if (!check.empty()) {
    if (passwordMissing) eSASLPwd->setFocus();
    messageError(qs(check), this);
    return;
  }
  // The writer works on the window's own data socket, the same one that posting grid changes uses,
  // and not on a connection made for the import.
  TCouchbaseWriter writer(*cliTCP);
  writer.setWaiter(writerWaiter());
  // A write whose wait the user cancelled is read back on a wait of its own.
  writer.setResume([this] { resumeServerWaits(this); });
  try {
    writer.open(bucketHost, port, bucket, eSASLPwd->text().toStdString(), writeTimeoutMs());
  } catch (const std::exception& e) {
    messageError(qs(e.what()), this);
    return;
  }
  if (!showMessage(TMessageKind::Question,
                   qs("Note that your JSON documents must contain ID attribute in order to be imported correctly.\n"
                      "JSON documents without ID attribute will be not imported. Are you sure to proceed to import "
                      "data to the bucket " + bucket + " ?"),
                   this))
    return;
  TFileChoice choice;
  choice.title = "Open JSON File";
  choice.filter = "JSON Files (*.jsn);;All Files (*.*)";
  const QString path = JsonFormHooks::chooseFile(this, choice);
  if (path.isEmpty()) return;
  TCouchbaseImportResult result;
  {
    // The inner block ends the progress session and the hourglass before the result is shown, so
    // the messages below do not appear under a busy cursor.
    ProgressSession session(this, &frmMain());
    WaitCursor hourglass;
    ProgressWindow progress(session);
    result = importCouchbaseJson(path.toStdString(), writer, &progress);
  }
  writer.close();
  // An error does not replace the summary: the user sees the error first and then what the import
  // reports as done.
  if (!result.error.empty()) messageError(qs(result.error), this);
  showMessage(TMessageKind::Information, qs(couchbaseImportedText(result, bucket)), this);
}

// ---- Export ----------------------------------------------------------------------

void TfrmCouchBaseView::bSaveToJSONClick() {
  if (bucketName().empty()) {
    messageError("Bucket is not specified.", this);
    return;
  }
  // Bucket and port are fixed at this moment. The export later uses these and not the bucket box,
  // so it stays with the bucket whose columns fill the attribute list.
  exportSource = bucketName();
  exportSourcePort = shownBucketPort();
  pc->setCurrentWidget(tsView);
  bHeaderExpander->setChecked(true);
  eJSONFile->clear();
  eAddAttr->clear();
  neJSONRows->setValue(0);
  lbAttrList->clear();
  // The list offers the visible columns of the view grid, all ticked. An attribute whose column is
  // hidden, or that the loaded rows do not have, must be typed in through bAddExpAttrClick.
  for (int c : viewGrid->visibleColumns()) {
    auto* item = new QListWidgetItem(qs(viewGrid->columnCaption(c)), lbAttrList);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
  }
  showPopupBelow(popupSaveToJSON, bSaveToJSON, TPopupAlign::Left);
}

void TfrmCouchBaseView::bAddExpAttrClick() {
  std::vector<std::pair<std::string, bool>> names;
  // Each name is passed as ticked whatever its box says, since this copy serves only to work out
  // the new entry. The list's own tick boxes are left alone.
  for (int i = 0; i < lbAttrList->count(); ++i) names.emplace_back(lbAttrList->item(i)->text().toStdString(), true);
  const int at = addExportAttribute(names, eAddAttr->text().toStdString());
  // A negative index means there is nothing to add, and the list stays as it is.
  if (at < 0) return;
  // The name is taken from the vector rather than the edit box, so the list shows it as
  // addExportAttribute stored it.
  auto* item = new QListWidgetItem(qs(names[at].first), lbAttrList);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(Qt::Checked);
  lbAttrList->setCurrentItem(item);
}

// The pop-up closes on Cancel and after a finished export. A refused entry, a failure, a cancelled
// run or an empty bucket leaves it open with its entries, so the user can correct them and press
// Export again.
void TfrmCouchBaseView::popupSaveToJSONButtonClick(int index) {
  if (index != 1) {
    popupSaveToJSON->hide();
    return;
  }
  TCouchbaseExportOptions options;
  options.bucket = exportSource;
  if (options.bucket.empty()) {
    refuseInPopup(popupSaveToJSON, "Bucket is not specified.", this);
    return;
  }
  const std::string path = trim(eJSONFile->text().toStdString());
  if (path.empty()) {
    refuseInPopup(popupSaveToJSON, "JSON file name is not specified.", this, eJSONFile);
    return;
  }
  options.documents = neJSONRows->value();
  options.pageSize = rowLimit();
  options.allAttributes = cbExportAllAttr->isChecked();
  // Unticked names are passed too, each with its state, along with the "all attributes" flag; the
  // choice between them is made in exportCouchbaseBucket.
  for (int i = 0; i < lbAttrList->count(); ++i)
    options.attributes.emplace_back(lbAttrList->item(i)->text().toStdString(),
                                    lbAttrList->item(i)->checkState() == Qt::Checked);
  // The documents are written as stored, read by key with the bucket's
  // password.
  const std::string password = eSASLPwd->text().toStdString();
  const int port = exportSourcePort;
  // Without this test the run would start and readStoredValues would return the keys as unread for
  // want of a password.
  if (port == kCouchbaseSaslPort && trim(password).empty()) {
    refuseInPopup(popupSaveToJSON, "You must specify SASL password for the bucket.", this);
    return;
  }
  // Bucket, port and password are captured by value, so the keys are read with the values checked
  // above even if the controls change during the run. Each call with keys to read opens a
  // connection of its own.
  options.readStored = [this, bucket = options.bucket, port, password](const std::vector<std::string>& keys) {
    return readStoredValues(bucket, port, password, keys);
  };
  TCouchbaseExportResult result;
  try {
    // These objects live inside the try block, so an exception closes the progress window and
    // restores the cursor before the handler shows its message.
    ProgressSession session(this, &frmMain());
    WaitCursor hourglass;
    ProgressWindow progress(session);
    result = exportCouchbaseBucket(FConnection, path, options, &progress);
  } catch (const std::exception& e) {
    messageError(qs(exportFailedText(e.what(), path)), this);
    return;
  }
  if (result.expected == 0) {
    showMessage(TMessageKind::Information, qs(couchbaseNothingToExportText(options.bucket)), this);
    return;
  }
  if (result.failed) {
    // A view's error has been shown by the view query itself.
    if (!result.error.empty())
      messageError(qs(exportFailedText(result.error, path)), this);
    else
      showMessage(TMessageKind::Information, qs(exportFileKeptText(path)), this);
    return;
  }
  if (result.cancelled) {
    showMessage(TMessageKind::Information, qs(exportCancelledText(path)), this);
    return;
  }
  popupSaveToJSON->hide();
  // Keys that could not be read do not make the export a failure: the pop-up is already closed,
  // and they are reported afterwards.
  if (result.unread.count > 0) messageError(qs(couchbaseUnreadKeysText(result.unread, "exported")), this);
}

// ---- Copy ------------------------------------------------------------------------

void TfrmCouchBaseView::bCopyClick() {
  {
    // Clearing changes the current index; unblocked, that would run cbTargetConnChange.
    const QSignalBlocker block(cbTargetConn);
    cbTargetConn->clear();
  }
  cbTargetBucket->clear();
  tlCopy->clear();
  const std::string bucket = bucketName();
  if (bucket.empty()) {
    messageError("Couchbase bucket is not specified.", this);
    return;
  }
  lSrcCopy->setText(qs("Source Bucket :: " + bucket));
  // bStartCopyClick reads from this remembered bucket and port, so choosing another bucket while
  // the copy page is open does not change the source named on its label.
  copySource = bucket;
  copySourcePort = shownBucketPort();
  {
    const QSignalBlocker block(cbTargetConn);
    TConnListModel& list = frmMain().getConnList();
    for (int row = 0; row < list.rowCount(); ++row) {
      const std::string description = list.connection(row);
      // Parsed without exceptions: a description that is not valid JSON comes back as a non-object
      // and is skipped by the next line.
      const json d = json::parse(description, nullptr, false);
      if (!d.is_object() || d.value("dbtype", std::string()) != "Couchbase") continue;
      // Descriptions may hold a value as a string or as a number: "8091" and 8091 both give the
      // text 8091, and a missing or null value gives an empty text.
      auto text = [&d](const char* key) {
        const auto it = d.find(key);
        if (it == d.end() || it->is_null()) return std::string();
        return it->is_string() ? it->get<std::string>() : it->dump();
      };
      // The item carries the whole connection description as its data. cbTargetConnChange and
      // bStartCopyClick connect from that, not from the host and port on display.
      cbTargetConn->addItem(qs(text("host") + ":" + trim(text("port"))), qs(description));
    }
    // A combo box selects its first item by itself when it is filled. Resetting to -1 while
    // signals are still blocked leaves the choice to the user, and no server is contacted yet.
    cbTargetConn->setCurrentIndex(-1);
  }
  if (gridRowCount(viewGrid) == 0) {
    messageError("No data to copy", this);
    return;
  }
  // The same HTTP clients also serve administration requests, as loadBucketList does after
  // useAdminURL, so the view address has to be set before the query.
  FConnection.useRestURL();
  int skip = 0;
  // One page of documents supplies the attribute names. The row limit is 64 bits wide and is
  // capped at 1073741824 before the cast, so a limit of 5000000000 cannot overflow the int.
  const std::string answer = queryCouchbaseTempView(cli.get(), cliSsl.get(), bucket, "", defaultMapFunction(),
                                                    static_cast<int>(std::min<int64_t>(rowLimit(), 1 << 30)), skip,
                                                    true);
  const std::vector<std::string> attributes = couchbaseCopyAttributes(answer);
  if (attributes.empty()) return;
  for (const std::string& name : attributes) {
    auto* item = new QTreeWidgetItem(tlCopy, {qs(name), "Y"});
    item->setCheckState(1, Qt::Checked);
  }
  pc->setTabVisible(pc->indexOf(tsCopy), true);
  pc->setCurrentWidget(tsCopy);
}

// The bucket list is emptied before connecting, so a failed or cancelled connection does not leave
// the previous target's buckets on offer. The clients made here end with this method;
// bStartCopyClick makes its own.
void TfrmCouchBaseView::cbTargetConnChange() {
  cbTargetBucket->clear();
  if (cbTargetConn->currentIndex() < 0) return;
  const std::string description = cbTargetConn->currentData().toString().toStdString();
  std::unique_ptr<THttpCli> plain;
  std::unique_ptr<TSslHttpCli> tls;
  std::string buckets;
  if (!connectTarget(description, plain, tls, &buckets)) return;
  const json list = parseJsonText(buckets);
  // An answer that is not a JSON array leaves the bucket box empty, and the copy check then gets
  // an empty target bucket.
  if (!list.is_array()) return;
  for (const json& b : list)
    if (b.is_object() && b.contains("name") && b["name"].is_string())
      cbTargetBucket->addItem(qs(b["name"].get<std::string>()));
}

// Checks run from cheap to costly: the choices on the page, then the target server and its data
// port number, then both passwords, then the user's consent. Only after that is the writer opened
// on the target.
void TfrmCouchBaseView::bStartCopyClick() {
  TCouchbaseCopyOptions options;
  bool any = false;
  for (int i = 0; i < tlCopy->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = tlCopy->topLevelItem(i);
    if (item->checkState(1) == Qt::Checked)
      any = true;
    else
      options.leftOut.push_back(item->text(0).toStdString());
  }
  options.bucket = copySource;
  const std::string targetDescription =
      cbTargetConn->currentIndex() < 0 ? std::string() : cbTargetConn->currentData().toString().toStdString();
  const std::string targetBucket = trim(cbTargetBucket->currentText().toStdString());
  // `any` is false both when all boxes are unticked and when the list is empty. An empty answer
  // lets the copy go on.
  const std::string check = couchbaseCopyCheck(any, jsonConnection, options.bucket,
                                               cbTargetConn->currentText().toStdString(), targetDescription,
                                               targetBucket);
  if (!check.empty()) {
    messageError(qs(check), this);
    return;
  }
  // The target's own connection; the window's stays as it is.
  std::unique_ptr<THttpCli> plain;
  std::unique_ptr<TSslHttpCli> tls;
  // No message is needed here: connectWaiting has already shown a refusal, and a cancelled wait
  // was the user's own choice.
  if (!connectTarget(targetDescription, plain, tls)) return;
  const json target = json::parse(targetDescription, nullptr, false);
  const std::string host = target.is_object() && target.contains("host") && target["host"].is_string()
                               ? target["host"].get<std::string>()
                               : std::string();
  try {
    // connectTarget leaves the clients on the administration address, which is where they still
    // point when the target bucket's port is looked up.
    const int port = bucketDataPort(plain.get(), tls.get(), targetBucket);
    const std::string password = eTargetBucketPwd->text().toStdString();
    if (port == kCouchbaseSaslPort && trim(password).empty()) {
      eTargetBucketPwd->setFocus();
      messageError("You must specify SASL password for the target bucket.", this);
      return;
    }
    // The documents are copied as stored, read by key with the source
    // bucket's password.
    const std::string sourcePassword = eSASLPwd->text().toStdString();
    if (copySourcePort == kCouchbaseSaslPort && trim(sourcePassword).empty()) {
      eSASLPwd->setFocus();
      messageError("You must specify SASL password for the bucket.", this);
      return;
    }
    // Source and target use separate sockets: the writer below holds the window's socket for the
    // target, while readStoredValues opens its own for the source. Sharing one would mix the two
    // servers in the middle of a page.
    options.readStored = [this, bucket = options.bucket, port = copySourcePort,
                          sourcePassword](const std::vector<std::string>& keys) {
      return readStoredValues(bucket, port, sourcePassword, keys);
    };
    if (!showMessage(TMessageKind::Question, "Are you sure to start data copy?", this)) return;
    TCouchbaseWriter writer(*cliTCP);
    writer.setWaiter(writerWaiter());
    // A store whose wait the user cancelled is read back on a wait of its own.
    writer.setResume([this] { resumeServerWaits(this); });
    writer.open(host, port, targetBucket, password, writeTimeoutMs());
    options.pageSize = rowLimit();
    TCouchbaseCopyResult result;
    {
      ProgressSession session(this, &frmMain());
      WaitCursor hourglass;
      ProgressWindow progress(session);
      result = copyCouchbaseBucket(FConnection, writer, options, &progress,
                                   [this](const std::string& e) { messageError(qs(e), this); });
    }
    // The expected count separates a copy that failed before it had documents to handle, which
    // shows just its error, from one that broke off later and also reports its progress.
    if (result.failed) {
      if (!result.error.empty()) messageError(qs(result.error), this);
      // One that ended part-way tells what it copied before.
      if (result.expected > 0)
        showMessage(TMessageKind::Information, qs(couchbaseCopiedText(result, targetBucket)), this);
      return;
    }
    if (!result.unknown.empty()) messageError(qs(result.unknown), this);
    showMessage(TMessageKind::Information, qs(couchbaseCopiedText(result, targetBucket)), this);
  } catch (const std::exception& e) {
    messageError(qs(e.what()), this);
  }
}

void TfrmCouchBaseView::bCancelCopyClick() {
  // The view page is made current first. Hiding the current tab would leave it to the tab widget
  // to pick the next page. The attribute list and target stay filled until bCopyClick clears them.
  pc->setCurrentWidget(tsView);
  pc->setTabVisible(pc->indexOf(tsCopy), false);
}
