/*
 * Runs the modal wizard that turns chosen Oracle tables into a project file. Choosing a source
 * lists its tables, adding the selected ones fills the tree held by `tables` and shown in tlMap,
 * and OK builds the document from that tree, writes it and has the main window open it. Each step
 * that reads Oracle opens a session of its own and drops it at the end, so none is held between
 * clicks. Combo box indexes point straight into sources_ and targets_, so items and vectors must
 * keep the same order.
 */
#include "projects/forms/TfrmOraToJSON.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>
#include <exception>

#include "access/bson/DocumentConversions.h"
#include "platform/oracle/TOraSession.h"
#include "platform/widgets/GridView.h"
#include "projects/core/ProjectFile.h"
#include "shell/forms/FormPlacement.h"
#include "shell/core/TConnListModel.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/OraToJSONCommand.h"
#include "shell/forms/ServerWait.h"
#include "shell/forms/TfrmMain.h"

using json = nlohmann::ordered_json;

TfrmOraToJSON::TfrmOraToJSON(TfrmMain& frmMain) : QDialog(&frmMain), frmMain_(&frmMain) {
  setObjectName("frmOraToJSON");
  setWindowTitle("Create Migration Project from Oracle Schema");
  // Its fixed size, as far as the screen has room for it.
  setFixedSize(sizeOnScreen(*this, QSize(890, 541)));

  cbOraConn = new QComboBox(this);
  cbOraConn->setObjectName("cbOraConn");
  cbTargetConn = new QComboBox(this);
  cbTargetConn->setObjectName("cbTargetConn");
  eProjectFile = new QLineEdit(this);
  eProjectFile->setObjectName("eProjectFile");
  eProjectFileButton =
      eProjectFile->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
  seLevel = new QSpinBox(this);
  seLevel->setObjectName("seLevel");
  seLevel->setRange(0, 100);
  seLevel->setValue(1);

  auto* settings = new QGridLayout;
  settings->addWidget(new QLabel("Source Oracle Connection", this), 0, 0);
  settings->addWidget(cbOraConn, 0, 1);
  settings->addWidget(new QLabel("Target Connection", this), 1, 0);
  settings->addWidget(cbTargetConn, 1, 1);
  settings->addWidget(new QLabel("Target Project File", this), 2, 0);
  settings->addWidget(eProjectFile, 2, 1);
  settings->addWidget(new QLabel("Child Tables Nesting Level\n(0 - disabled)", this), 3, 0);
  settings->addWidget(seLevel, 3, 1, Qt::AlignLeft);
  settings->setColumnStretch(1, 1);

  lbTables = new QListWidget(this);
  lbTables->setObjectName("lbTables");
  lbTables->setSortingEnabled(true);
  lbTables->setSelectionMode(QAbstractItemView::ExtendedSelection);
  auto* available = new QVBoxLayout;
  available->addWidget(new QLabel("Available Tables", this));
  available->addWidget(lbTables);

  auto button = [this](const char* name, const char* caption, const char* hint) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    if (hint) b->setToolTip(hint);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would press the
    // focused one. With this off, Enter goes to bOK, the only button made default.
    b->setAutoDefault(false);
    return b;
  };
  bAdd = button("bAdd", "Add", "Add table to list");
  bRemove = button("bRemove", "Remove", "Remove table from list");
  bClear = button("bClear", "Clear", "Clear all selected tables");
  auto* middle = new QVBoxLayout;
  middle->addStretch();
  for (QPushButton* b : {bAdd, bRemove, bClear}) middle->addWidget(b);
  middle->addStretch();

  tlMap = new GridView(this);
  tlMap->setObjectName("tlMap");
  // The view only borrows this tree, which lives inside `tables`.
  tlMap->setGridModel(&tables.tree());
  tlMap->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tlMap->setSelectionMode(QAbstractItemView::ExtendedSelection);

  auto* lists = new QHBoxLayout;
  lists->addLayout(available, 1);
  lists->addLayout(middle);
  lists->addWidget(tlMap, 2);

  bOK = button("bOK", "OK", nullptr);
  bOK->setDefault(true);
  bCancel = button("bCancel", "Cancel", nullptr);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(settings);
  layout->addLayout(lists, 1);
  layout->addLayout(buttons);

  connect(cbOraConn, &QComboBox::currentIndexChanged, this, [this] { cbOraConnChange(); });
  connect(bAdd, &QPushButton::clicked, this, [this] { bAddClick(); });
  connect(lbTables, &QListWidget::itemDoubleClicked, this, [this] { bAddClick(); });
  connect(bRemove, &QPushButton::clicked, this, [this] { bRemoveClick(); });
  connect(tlMap, &QAbstractItemView::doubleClicked, this, [this] { bRemoveClick(); });
  connect(bClear, &QPushButton::clicked, this, [this] { bClearClick(); });
  connect(eProjectFileButton, &QAction::triggered, this, [this] { eProjectFileButtonClick(); });
  connect(bOK, &QPushButton::clicked, this, [this] { bOKClick(); });
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmOraToJSON::~TfrmOraToJSON() {
  // The view goes with the base class, after `tables`: let go of its tree first.
  tlMap->setGridModel(nullptr);
}

void TfrmOraToJSON::setConnections(const TWizardConnections& connections) {
  // Clearing and filling the box changes its current index, and each change would run
  // cbOraConnChange, which opens an Oracle session. The target box has no such handler and needs
  // no blocker.
  const QSignalBlocker block(cbOraConn);
  sources_ = connections.sources;
  targets_ = connections.targets;
  cbOraConn->clear();
  cbTargetConn->clear();
  for (const TWizardConnection& c : sources_) cbOraConn->addItem(QString::fromStdString(c.text));
  for (const TWizardConnection& c : targets_) cbTargetConn->addItem(QString::fromStdString(c.text));
  // Qt makes the first item added to an empty combo box the current one, so the choice has to be
  // undone after filling, not before.
  cbOraConn->setCurrentIndex(-1);
  cbTargetConn->setCurrentIndex(-1);
}

json TfrmOraToJSON::oraConnection() const {
  const int i = cbOraConn->currentIndex();
  // With nothing chosen the index is -1 and a default json comes back, which is null; the handlers
  // test is_null() before they go on.
  return i >= 0 && i < static_cast<int>(sources_.size()) ? sources_[static_cast<size_t>(i)].description : json();
}

json TfrmOraToJSON::targetConnection() const {
  const int i = cbTargetConn->currentIndex();
  return i >= 0 && i < static_cast<int>(targets_.size()) ? targets_[static_cast<size_t>(i)].description : json();
}

// The wizard's reads wait on the Oracle server off the user-interface
// thread, with progress and Cancel; the window is disabled meanwhile, so
// the tree a read fills changes only between the driver's calls.
TOraSession::TWaiter TfrmOraToJSON::oracleWaiter() {
  return serverStepWaiterFor(this, "Waiting for the Oracle server...");
}

// Must be called from inside a catch block, because std::current_exception() is null anywhere
// else.
void TfrmOraToJSON::failed() { frmMain_->appException(this, std::current_exception()); }

void TfrmOraToJSON::cbOraConnChange() {
  // Both lists belong to the previous connection, so they are emptied before anything can fail.
  // After an error they stay empty instead of showing tables of another source.
  lbTables->clear();
  tables.clear();
  const json connection = oraConnection();
  if (connection.is_null()) return;
  forms_detail::WaitCursor wait;
  try {
    std::vector<std::string> names;
    {
      // The inner block ends the session as soon as the names are read, before the list is filled.
      std::unique_ptr<TOraSession> session = openWizardSession(connection, oracleWaiter());
      names = readWizardTableNames(*session);
    }
    for (const std::string& name : names) lbTables->addItem(QString::fromStdString(name));
  } catch (...) {
    wait.restore();
    failed();
  }
}

void TfrmOraToJSON::bAddClick() {
  const json connection = oraConnection();
  if (connection.is_null()) return;
  std::vector<std::string> selected;
  for (int i = 0; i < lbTables->count(); ++i)
    if (lbTables->item(i)->isSelected()) selected.push_back(lbTables->item(i)->text().toStdString());
  // The level is taken from the spin box at each Add, before addTables runs.
  tables.nestingLevel = seLevel->value();
  forms_detail::WaitCursor wait;
  std::vector<GridRow*> added;
  try {
    std::unique_ptr<TOraSession> session = openWizardSession(connection, oracleWaiter());
    added = tables.addTables(*session, selected);
  } catch (...) {
    wait.restore();
    failed();
    return;
  }
  // Only the nodes addTables returned are opened with their descendants; rows that were folded
  // earlier stay as they are.
  for (GridRow* node : added) tlMap->expandRecursively(tables.tree().indexOf(node));
}

// The rows go through hideNodes, not clear(), so bOKClick has to look for a visible table instead
// of counting rows.
void TfrmOraToJSON::bRemoveClick() { tables.hideNodes(tables.tree().selectedRows()); }

void TfrmOraToJSON::bClearClick() {
  // An empty tree has nothing to lose, so no question is asked.
  if (tables.tree().topRowCount() == 0) return;
  if (showMessage(TMessageKind::Question, "Are you sure to clear all selected tables?", this)) tables.clear();
}

void TfrmOraToJSON::eProjectFileButtonClick() {
  TFileChoice sd;
  sd.save = true;
  sd.title = "Save Project File";
  sd.filter = "Project File (*.kvx);;All Files (*.*)";
  sd.defaultSuffix = "kvx";
  sd.fileName = eProjectFile->text();
  const QString chosen = JsonFormHooks::chooseFile(this, sd);
  // An empty answer means no file was chosen, and the name already in the field stays.
  if (!chosen.isEmpty()) eProjectFile->setText(chosen);
}

// Checks source, target, file name and tables in that order and stops at the first one missing.
// accept() is reached only after the file has been written, so a failure before that keeps the
// dialog and its tree for another try.
void TfrmOraToJSON::bOKClick() {
  const json source = oraConnection();
  if (source.is_null()) return messageError("Oracle source connection is not specified.", this);
  const json target = targetConnection();
  if (target.is_null()) return messageError("Target connection is not specified.", this);
  // Spaces around the name are dropped, so a field holding only blanks counts as not specified.
  const std::string fileName = detail::trimText(eProjectFile->text().toStdString());
  if (fileName.empty()) return messageError("Migration project file is not specified.", this);
  if (!tables.hasVisibleTable())
    return messageError("No source Oracle tables are selected for the migration project.", this);

  forms_detail::WaitCursor wait;
  try {
    std::unique_ptr<TOraSession> session = openWizardSession(source, oracleWaiter());
    const json document = tables.buildWizardProject(*session, source, target, wizardProjectComment());
    // Written beside the old file and renamed over it: a failed write keeps it.
    writeProjectFile(fileName, document, frmMain_->ds);
  } catch (...) {
    wait.restore();
    failed();
    return;
  }
  wait.restore();
  // The open command takes no argument; the name is handed over in osFileName, which must
  // therefore be set before the call.
  frmMain_->osFileName = fileName;
  frmMain_->actOpenProjectExecute();
  accept();
}

void runOraToJSONWizard(TfrmMain& frmMain) {
  // The dialog lives on the stack, so its choices and its tree end with this call. The connections
  // have to be set before exec(), which returns only when the dialog closes.
  TfrmOraToJSON frm(frmMain);
  frm.setConnections(wizardConnections(frmMain.getConnList().rows()));
  frm.exec();
}

void installOraToJSONWizard() { setOraToJSONWizard(runOraToJSONWizard); }
