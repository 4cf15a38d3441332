// The CouchDB window's import, database export and copy: their controls and
// handlers. The work itself is done by CouchDBTransfer (no widgets).

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "access/connect/Connectors.h"
#include "access/couch/CouchDBHelpers.h"
#include "access/couch/CouchText.h"
#include "access/couch/HttpHelpers.h"
#include "platform/grid/GridModel.h"
#include "platform/http/SslHttpCli.h"
#include "shell/core/GridExport.h"
#include "shell/forms/FitWidgets.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/ServerWait.h"
#include "shell/forms/TfrmMain.h"
#include "shell/forms/TfrmProgress.h"
#include "workspaces/couch/TfrmCouchDBView.h"
#include "workspaces/couch/core/CouchDBTransfer.h"
#include "workspaces/frame/PopupRefusal.h"

using couch_detail::trim;

namespace {

// Imports a JSON file into the selected database, exports a database to a file and copies one to
// another connection. Each handler collects its input from the controls, has it checked, and runs
// the transfer inside a block holding a progress session, an hourglass and a progress window.
// Export and copy take two steps: opening the pop-up or page stores the database in exportSource
// or copySource, and the later button works from that stored name. Import finishes within one
// click and keeps FImportUnknown between runs. The copy's target connection is opened anew for
// each use and belongs to the handler that opened it.
QString qs(const std::string& s) { return QString::fromStdString(s); }

void showInformation(const std::string& text, QWidget* parent) {
  showMessage(TMessageKind::Information, qs(text), parent);
}

}  // namespace

// Expects bCopy, panelTools and the page control to exist already, as it connects or fills them.
void TfrmCouchDBView::buildTransferControls() {
  bSaveToJSON = forms_detail::namedToolButton(panelTools, "bSaveToJSON", "Export Data To JSON File",
                                              "Export collection data to JSON file");
  addHeaderTool(bSaveToJSON);
  bLoadFromJson = forms_detail::namedToolButton(panelTools, "bLoadFromJson", "Import Data From JSON File",
                                                "Import data from JSON file to current collection");
  addHeaderTool(bLoadFromJson);
  connect(bSaveToJSON, &QToolButton::clicked, this, [this] { bSaveToJSONClick(); });
  connect(bLoadFromJson, &QToolButton::clicked, this, [this] { bLoadFromJsonClick(); });
  connect(bCopy, &QToolButton::clicked, this, [this] { bCopyClick(); });

  // The export pop-up.
  popupSaveToJSON =
      new TJsonExportPopup(this, {"Export Database Data To JSON File", "Export Docs\n(0 - Export All)",
                                  "Export Only\nAttributes", true});
  // The pop-up reports its buttons by index, and popupSaveToJSONButtonClick decides whether it
  // closes.
  popupSaveToJSON->onButton = [this](int index) { popupSaveToJSONButtonClick(index); };
  popupSaveToJSON->onChooseFile = [this] { eJSONFileButtonClick(popupSaveToJSON->eJSONFile); };

  // The copy page.
  tsCopy = new QWidget;
  tsCopy->setObjectName("tsCopy");
  auto* cv = new QVBoxLayout(tsCopy);
  lSrcCopy = new QLabel("Copy Source", tsCopy);
  lSrcCopy->setObjectName("lSrcCopy");
  cv->addWidget(lSrcCopy);
  auto* targets = new QFormLayout;
  cbTargetConn = new QComboBox(tsCopy);
  cbTargetConn->setObjectName("cbTargetConn");
  cbTargetDB = new QComboBox(tsCopy);
  cbTargetDB->setObjectName("cbTargetDB");
  targets->addRow("Target Connection", cbTargetConn);
  targets->addRow("Target Database", cbTargetDB);
  cv->addLayout(targets);
  tlCopy = new QTreeWidget(tsCopy);
  tlCopy->setObjectName("tlCopy");
  tlCopy->setRootIsDecorated(false);
  tlCopy->setHeaderLabels({"Document Attribute", "Copy?"});
  forms_detail::fitCheckColumn(tlCopy);
  cv->addWidget(tlCopy, 1);
  auto* copyButtons = new QHBoxLayout;
  bStartCopy = forms_detail::namedToolButton(tsCopy, "bStartCopy", "Start", "Start data copy");
  bCancelCopy = forms_detail::namedToolButton(tsCopy, "bCancelCopy", "Cancel", "Cancel");
  copyButtons->addWidget(bStartCopy);
  copyButtons->addWidget(bCancelCopy);
  copyButtons->addStretch(1);
  cv->addLayout(copyButtons);
  addDesignPage(tsCopy, "Copy Database Data");
  // This signal also fires when code clears, fills or resets the list, not just on a user's
  // choice, which is why bCopyClick blocks it around its own changes.
  connect(cbTargetConn, qOverload<int>(&QComboBox::currentIndexChanged), this,
          [this](int) { cbTargetConnChange(); });
  connect(bStartCopy, &QToolButton::clicked, this, [this] { bStartCopyClick(); });
  connect(bCancelCopy, &QToolButton::clicked, this, [this] { bCancelCopyClick(); });
}

// ---- Import ----------------------------------------------------------------------------

void TfrmCouchDBView::bLoadFromJsonClick() {
  const std::string database = trim(databaseText());
  if (database.empty()) {
    messageError("Database is not specified.", this);
    return;
  }
  if (!showMessage(TMessageKind::Question,
                   qs("Are you sure to import data to the database " + databaseText() + " ?"), this))
    return;
  TFileChoice choice;
  choice.title = "Open JSON File";
  choice.filter = "JSON Files (*.jsn);;All Files (*.*)";
  const QString path = JsonFormHooks::chooseFile(this, choice);
  // An empty path means no file was chosen, so the import ends before any progress window appears.
  if (path.isEmpty()) return;
  TCouchTransferResult result;
  {
    // The three objects end in reverse order: the progress window first, then the hourglass, then
    // the session the progress window was built on.
    ProgressSession session(this, &frmMain());
    forms_detail::WaitCursor hourglass;
    TProgressWindow progress(session);
    // FImportUnknown is a member so that it outlives this call: what one import leaves in it is
    // there for the next one.
    result = importCouchDBJsonFile(cli.get(), cliSsl.get(), database, path.toStdString(), &progress, 1000000,
                                   &FImportUnknown, [this] { resumeServerWaits(this); });
    if (!result.error.empty()) messageError(qs(result.error), this);
  }
  // Shown after an error too, so the user gets the import's result as well as the reason it
  // stopped.
  showInformation(couchImportDoneText(result, databaseText()), this);
}

// ---- Export ----------------------------------------------------------------------------

void TfrmCouchDBView::bSaveToJSONClick() {
  if (trim(databaseText()).empty()) {
    messageError("Database is not specified.", this);
    return;
  }
  // Stored now because the selection may change before Export is pressed; the attributes offered
  // below are taken at the same moment.
  exportSource = trim(databaseText());
  // The pop-up belongs to the data page and is placed under a header button, so that page is
  // brought forward and the header opened before it is shown.
  pc->setCurrentWidget(tsView);
  bHeaderExpander->setChecked(true);
  popupSaveToJSON->reset(couchExportAttributes(*viewGrid));
  popupSaveToJSON->showBelow(bSaveToJSON);
}

// Only a finished export, or an index other than 1, hides the pop-up. Each refusal or failure
// returns earlier, so the chosen file and attributes are still there for another try.
void TfrmCouchDBView::popupSaveToJSONButtonClick(int index) {
  if (index != 1) {
    popupSaveToJSON->hide();
    return;
  }
  const std::string database = exportSource;
  std::string check;
  if (!checkCouchDBServer(cli.get(), cliSsl.get(), database, check)) {
    messageError(qs("Error for the database " + database + ": " + check), this);
    return;
  }
  if (database.empty()) {
    refuseInPopup(popupSaveToJSON, "Database is not specified.", this);
    return;
  }
  TCouchExportOptions options;
  options.path = popupSaveToJSON->eJSONFile->text().trimmed().toStdString();
  // The path is trimmed first, so a name of blanks alone is refused like an empty one. The file
  // field is passed along with the refusal.
  if (options.path.empty()) {
    refuseInPopup(popupSaveToJSON, "JSON file name is not specified.", this, popupSaveToJSON->eJSONFile);
    return;
  }
  // Zero stands for all documents, as the pop-up's label says, and is passed on unchanged.
  options.rows = popupSaveToJSON->neJSONRows->value();
  // The grid's row limit serves as the page size here; it does not limit how many documents are
  // exported.
  options.pageSize = rowLimit();
  options.allAttributes = popupSaveToJSON->cbExportAllAttr->isChecked();
  options.attributes = popupSaveToJSON->attributes();
  TCouchTransferResult result;
  {
    ProgressSession session(this, &frmMain());
    forms_detail::WaitCursor hourglass;
    TProgressWindow progress(session);
    result = exportCouchDBDatabase(cli.get(), cliSsl.get(), database, options, &progress);
  }
  // An export that ends with an information text shows it and returns, leaving the pop-up open.
  if (!result.info.empty()) {
    showInformation(result.info, this);
    return;
  }
  if (tellExportNotEnded(result.error, result.cancelled, options.path, this))
    return;  // the pop-up stays open
  popupSaveToJSON->hide();
}

// ---- Copy ------------------------------------------------------------------------------

void TfrmCouchDBView::bCopyClick() {
  {
    // Clearing a list with a selected entry signals a change, which would run cbTargetConnChange
    // in the middle of this reset.
    const QSignalBlocker block(cbTargetConn);
    cbTargetConn->clear();
  }
  cbTargetDB->clear();
  tlCopy->clear();
  // The connection list is empty now, so its index is -1 and this call clears the target databases
  // without connecting.
  cbTargetConnChange();
  const std::string database = trim(databaseText());
  if (database.empty()) {
    messageError("CouchDB database name is not specified.", this);
    return;
  }
  lSrcCopy->setText(qs("Source Database :: " + database));
  // Set together with the label, so the source the user reads on the page is the one
  // bStartCopyClick copies.
  copySource = database;
  {
    // Qt selects the first entry added to an empty list. Unblocked, that would connect to the
    // first connection before the user had chosen any; the index is then set back to -1.
    const QSignalBlocker block(cbTargetConn);
    for (const TCouchTargetConnection& c : couchTargetConnections(frmMain().getConnList().rows()))
      cbTargetConn->addItem(qs(c.caption), qs(c.description));
    cbTargetConn->setCurrentIndex(-1);
  }
  // Judged by the rows the data page shows, without asking the server.
  if (shownGridRows(*viewGrid).empty()) {
    messageError("No data to copy", this);
    return;
  }
  std::vector<std::string> names;
  // A false ends the preparation before the tab is shown or brought forward.
  if (!couchCopyAttributes(cli.get(), cliSsl.get(), database, names)) return;
  for (const std::string& name : names) {
    auto* item = new QTreeWidgetItem(tlCopy, {qs(name), QString()});
    // The user may tick the item but not edit its text, because bStartCopyClick reads the
    // attribute's name back from column 0.
    item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
    // Every attribute starts ticked in column 1, so an untouched list asks for a copy of them all.
    item->setCheckState(1, Qt::Checked);
  }
  pc->setTabVisible(pc->indexOf(tsCopy), true);
  pc->setCurrentWidget(tsCopy);
}

void TfrmCouchDBView::cbTargetConnChange() {
  // Cleared before connecting, so that a cancelled or refused connection leaves no databases of
  // the previous target to choose from.
  cbTargetDB->clear();
  if (cbTargetConn->currentIndex() < 0) return;
  std::unique_ptr<THttpCli> target;
  std::unique_ptr<TSslHttpCli> targetSsl;
  std::string answer;
  // The clients are local and close when this method returns; only the database names are kept,
  // and Start connects again.
  if (!connectTarget(cbTargetConn->currentData().toString().toStdString(), target, targetSsl, &answer)) return;
  for (const std::string& name : couchDatabaseNames(answer)) cbTargetDB->addItem(qs(name));
  // Adding the names selected the first one; undoing that makes the user pick the target database
  // deliberately.
  cbTargetDB->setCurrentIndex(-1);
}

void TfrmCouchDBView::bStartCopyClick() {
  TCouchAttributeList attributes;
  for (int i = 0; i < tlCopy->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = tlCopy->topLevelItem(i);
    // Unticked attributes go into the list as well, with false: "name" ticked and "phone" not
    // gives ("name", true) and ("phone", false).
    attributes.emplace_back(item->text(0).toStdString(), item->checkState(1) == Qt::Checked);
  }
  const std::string source = copySource;
  // With no connection chosen the description stays empty, and couchCopyCheck is left to judge it
  // along with the other input.
  const std::string targetDescription =
      cbTargetConn->currentIndex() < 0 ? std::string() : cbTargetConn->currentData().toString().toStdString();
  const std::string target = trim(cbTargetDB->currentText().toStdString());
  if (const std::string error = couchCopyCheck(attributes, source, jsonConfig, targetDescription, target);
      !error.empty()) {
    messageError(qs(error), this);
    return;
  }
  if (!showMessage(TMessageKind::Question, "Are you sure to start data copy?", this)) return;
  std::unique_ptr<THttpCli> targetCli;
  std::unique_ptr<TSslHttpCli> targetSsl;
  // Connects only after the checks and the question, so a refused or declined copy never contacts
  // the target. The clients are declared outside the block below and so outlast the copy, which
  // gets plain pointers to them.
  if (!connectTarget(targetDescription, targetCli, targetSsl)) return;
  TCouchTransferResult result;
  {
    ProgressSession session(this, &frmMain());
    forms_detail::WaitCursor hourglass;
    TProgressWindow progress(session);
    result = copyCouchDBDatabase(cli.get(), cliSsl.get(), source, targetCli.get(), targetSsl.get(), target,
                                 attributes, rowLimit(), &progress, [this] { resumeServerWaits(this); });
  }
  // The three messages are independent: one run may show an information text, an error and the
  // stopped text one after the other.
  if (!result.info.empty()) showInformation(result.info, this);
  if (!result.error.empty()) messageError(qs(result.error), this);
  // The documents stored before a stop stay, under new ids: the user needs
  // their number before copying again.
  if (const std::string stopped = couchCopyStoppedText(result, target); !stopped.empty())
    showInformation(stopped, this);
}

void TfrmCouchDBView::bCancelCopyClick() {
  // Goes to the data page before hiding the tab, since hiding the current tab would let Qt choose
  // which page comes next. The page keeps its contents until bCopyClick resets them.
  pc->setCurrentWidget(tsView);
  pc->setTabVisible(pc->indexOf(tsCopy), false);
}
