/*
 * Edits one data-load project in a tabbed child window and carries its settings between the grids,
 * the project file, the database windows and the load run. The grids of four pages work directly
 * on the models held by `project`, so an edit there sets `changed`; saving, starting and closing
 * first commit a cell editor that is still open. The actions are built before the pages because
 * the tool bar takes them. Each activation puts this window's entries into the main menus again
 * and refreshes the connection choices. A close is refused during a run, and a save that fails or
 * is cancelled on the way out keeps the window open.
 */
#include "projects/forms/TfrmProject.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QTabWidget>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "access/bson/DocumentConversions.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/OpenCellEditors.h"
#include "projects/core/ProjectFile.h"
#include "projects/core/ProjectSummary.h"
#include "projects/forms/TProjectLoad.h"
#include "shell/core/CommandLine.h"
#include "shell/core/FileHelpers.h"
#include "shell/core/ShellOpen.h"
#include "shell/forms/ButtonCaptions.h"
#include "shell/forms/ChildWindowMenus.h"
#include "shell/forms/FormPlacement.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/PageSetup.h"
#include "shell/forms/SqlConvertEditor.h"
#include "shell/forms/TfrmMain.h"

using forms_detail::WaitCursor;

namespace {

// addTab restores the placement under this key and closeEvent stores it there, so both must use
// the same one. It is one key for all project windows, not one for each project file.
const char* const kPlacementKey = "project";

// The replacement for the built-in run, shared by all project windows; while it is empty,
// actStartExecute uses `load`. It is returned by reference so that setLoadStarter can exchange it,
// and as a function-local static it exists from the first call on, whatever the order of static
// initialisation.
TfrmProject::TLoadStarter& loadStarter() {
  static TfrmProject::TLoadStarter s;
  return s;
}

// Same pattern for printing: while a printer is set here, printMemo hands it the text and shows no
// print dialog.
TfrmProject::TTextPrinter& textPrinter() {
  static TfrmProject::TTextPrinter p;
  return p;
}

QIcon projectIcon() { return QApplication::style()->standardIcon(QStyle::SP_FileDialogDetailedView); }

// The view only borrows the model, which stays with `project`; that is why the destructor has to
// detach it. With all edit triggers on, a cell opens its editor very readily, so code that reads
// the models should commit open editors first.
GridView* gridPage(QWidget* page, GridModel& grid) {
  auto* view = new GridView(page);
  view->setGridModel(&grid);
  view->setEditTriggers(QAbstractItemView::AllEditTriggers);
  forms_detail::fillPage(page, view);
  return view;
}

}  // namespace

// Hands back the previous starter so that a caller can restore it later. Passing an empty one
// brings back the built-in run.
TfrmProject::TLoadStarter TfrmProject::setLoadStarter(TLoadStarter starter) {
  TLoadStarter previous = std::move(loadStarter());
  loadStarter() = std::move(starter);
  return previous;
}

TfrmProject::TTextPrinter TfrmProject::setTextPrinter(TTextPrinter printer) {
  TTextPrinter previous = std::move(textPrinter());
  textPrinter() = std::move(printer);
  return previous;
}

// The window is built hidden and becomes an MDI child only in addTab. While it is not visible
// pcChange returns at once, so selecting the first page here raises no complaint about missing
// connections. The edit signals are connected after the set-up has written its values, so those
// cannot mark a new project as changed.
TfrmProject::TfrmProject(TfrmMain& frmMain) : QWidget(&frmMain), frmMain_(&frmMain) {
  hide();
  frmMain.DeactivateAdvMemoMenus();
  tLoad = new QTimer(this);
  // Two seconds between ticks. The timer is not started here; once active it makes loadRunning
  // report a run, which blocks closing.
  tLoad->setInterval(2000);
  buildActions();
  buildPages();
  buildListPages();
  buildMapPage();
  load = new TProjectLoad(*this);
  setDBTypeLists();
  // The bulk-insert row waits for the new or open command; the PL/SQL
  // switch shows, off.
  project.setRowVisible("vgGeneralBulkInsert", false);
  project.setValue("vgGeneralNestedPLSQL", "False");
  project.setRowVisible("vgGeneralNestedPLSQL", true);
  clearButtonCaptions(this);
  addWindowMenuItem(frmMain, this, windowTitle());
  pc->setCurrentWidget(tsGeneral);
  for (GridModel* grid : {&project.general(), &project.ds(), &project.dt(), &project.map()})
    connect(grid, &GridModel::cellEdited, this, [this] { changed = true; });
  onChildActivated(frmMain, this, [this] { FormActivate(); });
}

TfrmProject::~TfrmProject() {
  // The views go with the base class, after `project`: let go of its grids first.
  for (GridView* view : {vgGeneral, tlDS, tlDT, tlMap})
    if (view) view->setGridModel(nullptr);
}

// The tool bar and the menus share these action objects, so enabling or disabling one shows in
// both places.
void TfrmProject::buildActions() {
  auto action = [this](const char* caption, const char* hint, QStyle::StandardPixmap icon, void (TfrmProject::*run)()) {
    auto* a = new QAction(style()->standardIcon(icon), caption, this);
    a->setToolTip(hint);
    a->setStatusTip(hint);
    connect(a, &QAction::triggered, this, [this, run] { (this->*run)(); });
    return a;
  };
  actSave = action("Save Project", "Save project changes to file", QStyle::SP_DialogSaveButton,
                   &TfrmProject::actSaveExecute);
  actSaveAs = action("Save Project As", "Save project as another file", QStyle::SP_DriveFDIcon,
                     &TfrmProject::actSaveAsExecute);
  actQuerySource = action("Query Source Database", "Query source database", QStyle::SP_ArrowLeft,
                          &TfrmProject::actQuerySourceExecute);
  actQueryTarget = action("Query Target Database", "Query target database", QStyle::SP_ArrowRight,
                          &TfrmProject::actQueryTargetExecute);
  actStart = action("Start Load Operation", "Start load operation", QStyle::SP_MediaPlay,
                    &TfrmProject::actStartExecute);
  // Starts disabled, as there is no run to stop yet. It is not made with the helper above, which
  // would tie it to a method of this class.
  actStop = new QAction(style()->standardIcon(QStyle::SP_MediaStop), "Stop Load Operation", this);
  actStop->setToolTip("Stop load operation");
  actStop->setEnabled(false);
  actOpenLog = action("Open Log File", "Open log file", QStyle::SP_FileIcon, &TfrmProject::actOpenLogExecute);
  actOpenDisc = action("Open Discard File", "Open discard file", QStyle::SP_TrashIcon,
                       &TfrmProject::actOpenDiscExecute);
}

void TfrmProject::buildPages() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  pHeader = new QLabel("Project File ::", this);
  pHeader->setObjectName("pHeader");
  pHeader->setContentsMargins(6, 4, 6, 4);
  layout->addWidget(pHeader);

  tbProject = new QToolBar("Project Toolbar", this);
  tbProject->setObjectName("tbProject");
  tbProject->addAction(actSave);
  tbProject->addAction(actSaveAs);
  tbProject->addSeparator();
  tbProject->addAction(actQuerySource);
  tbProject->addAction(actQueryTarget);
  tbProject->addSeparator();
  tbProject->addAction(actStart);
  tbProject->addAction(actStop);
  tbProject->addSeparator();
  tbProject->addAction(actOpenLog);
  tbProject->addAction(actOpenDisc);
  layout->addWidget(tbProject);

  pc = new QTabWidget(this);
  pc->setObjectName("pc");
  layout->addWidget(pc);
  // Created without a parent: addTab of the tab widget takes each page over and so owns it.
  tsGeneral = new QWidget;
  tsDS = new QWidget;
  tsDT = new QWidget;
  tsMap = new QWidget;
  tsSummary = new QWidget;
  tsProgress = new QWidget;
  pc->addTab(tsGeneral, "General");
  pc->addTab(tsDS, "Data Sources");
  pc->addTab(tsDT, "Data Targets");
  pc->addTab(tsMap, "Data Mapping");
  pc->addTab(tsSummary, "Import Summary");
  pc->addTab(tsProgress, "Import Progress");

  vgGeneral = gridPage(tsGeneral, project.general());
  vgGeneral->setColumnAutoWidth(true);
  vgGeneral->expandAll();
  tlDS = gridPage(tsDS, project.ds());
  tlDT = gridPage(tsDT, project.dt());
  // A data source's path or a target's object name takes the room the page
  // has beside the name instead of the width the first rows asked for.
  for (GridView* list : {tlDS, tlDT}) list->header()->setStretchLastSection(true);
  tlMap = gridPage(tsMap, project.map());
  // A source's path takes the room beside the target and its type; the
  // target type after it keeps the width it needs.
  tlMap->setFillColumn(tlMapSource);

  // Lays out a read-only text page with two buttons above it. Without wrapping, each line of a
  // summary or log stays on one row and long ones scroll sideways.
  auto memoPage = [this](QWidget* page, QToolButton* first, QToolButton* second) {
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    bar->addWidget(first);
    bar->addWidget(second);
    bar->addStretch();
    l->addLayout(bar);
    auto* memo = new QPlainTextEdit(page);
    memo->setReadOnly(true);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    watchSourceEditor(frmMain(), memo);
    l->addWidget(memo);
    return memo;
  };
  RzBitBtn1 = forms_detail::toolButton(tsSummary, QStyle::SP_FileDialogContentsView, "Print", "Print summary");
  RzBitBtn2 = forms_detail::toolButton(tsSummary, QStyle::SP_DialogSaveButton, "Save", "Save summary to file");
  mSummary = memoPage(tsSummary, RzBitBtn1, RzBitBtn2);
  RzBitBtn3 = forms_detail::toolButton(tsProgress, QStyle::SP_DialogSaveButton, "Save", "Save log to file");
  RzBitBtn4 = forms_detail::toolButton(tsProgress, QStyle::SP_FileDialogContentsView, "Print", "Print log");
  mLog = memoPage(tsProgress, RzBitBtn3, RzBitBtn4);
  // The two pages show their buttons in opposite order: 1 and 4 print, 2 and 3 save.
  connect(RzBitBtn1, &QToolButton::clicked, this, &TfrmProject::RzBitBtn1Click);
  connect(RzBitBtn2, &QToolButton::clicked, this, &TfrmProject::RzBitBtn2Click);
  connect(RzBitBtn3, &QToolButton::clicked, this, &TfrmProject::RzBitBtn3Click);
  connect(RzBitBtn4, &QToolButton::clicked, this, &TfrmProject::RzBitBtn4Click);
  // Connected last, because adding the first tab already changes the current page.
  connect(pc, &QTabWidget::currentChanged, this, &TfrmProject::pcChange);
}

// Wraps the window in its MDI subwindow once; later calls return at once. The subwindow becomes
// the parent of this widget and is deleted on closing, so the project window goes with it and
// pointers to it must not outlive a close.
void TfrmProject::addTab() {
  if (sub_) return;
  sub_ = frmMain().mdiArea->addSubWindow(this);
  sub_->setAttribute(Qt::WA_DeleteOnClose);
  sub_->setWindowIcon(projectIcon());
  sub_->setWindowTitle(windowTitle());
  restoreFormPlacement(*sub_, kPlacementKey);
}

// addTab has to come first, since `sub_` is used below. The widget needs its own show() because
// the constructor hid it explicitly, and Qt does not show such a child together with its parent.
void TfrmProject::showChild() {
  addTab();
  show();
  sub_->show();
  frmMain().mdiArea->setActiveSubWindow(sub_);
}

// Before addTab there is only the widget's own title, which addTab then copies to the subwindow;
// afterwards both are kept equal.
void TfrmProject::setCaption(const QString& caption) {
  setWindowTitle(caption);
  if (sub_) sub_->setWindowTitle(caption);
}

void TfrmProject::setHeaderFile(const std::string& fileName) {
  pHeader->setText(fileName.empty() ? QString("Project File ::")
                                    : "Project File :: " + QString::fromStdString(fileName));
}

// With an empty name it only builds and returns the document: no file is written, and caption,
// menus and `projectFile` stay as they are. With a name, these follow only after the write, so an
// exception from it leaves the window tied to its former file. Clearing `changed` is left to the
// callers.
nlohmann::ordered_json TfrmProject::saveProject(const std::string& fileName) {
  // A value typed into a cell whose editor is still open is part of the project.
  commitOpenCellEditors(this);
  nlohmann::ordered_json document = buildProjectDocument(project);
  if (fileName.empty()) return document;
  writeProjectFile(fileName, document, frmMain().ds);
  // Project "Orders" saved as "/tmp/a.kvx" gets the caption "Orders :: /tmp/a.kvx".
  setCaption(QString::fromStdString(project.text("vgGeneralProjectName") + " :: " + fileName));
  frmMain().saveFileToMenuFile(fileName);
  loadMenuItems();
  projectFile = fileName;
  return document;
}

// Tagged entries are removed from the File menu before this window adds its own, so entries do not
// pile up as windows take turns. Repainting of the menu bar is held back until the menus are
// complete.
void TfrmProject::loadMenuItems() {
  TfrmMain& m = frmMain();
  m.menuBar()->setUpdatesEnabled(false);
  removeTaggedItems(m.File1);
  loadChildMenuItems(m, this, {actQuerySource, actQueryTarget, actStart, actStop, actOpenLog, actOpenDisc},
                     windowTitle());
  if (QAction* item = windowMenuItem(m, this)) item->setIcon(projectIcon());
  const QList<QAction*> file = m.File1->actions();
  // Counted after the tagged entries are gone. A menu A, B, C becomes A, B, Save, Save As, C,
  // since both are inserted before C in turn. With two entries or fewer the position is null, and
  // insertAction then appends.
  QAction* before = file.size() > 2 ? file[2] : nullptr;
  for (QAction* a : {actSave, actSaveAs}) {
    setMenuItemTag(a, this);
    m.File1->insertAction(before, a);
  }
  m.menuBar()->setUpdatesEnabled(true);
}

void TfrmProject::FormActivate() {
  loadMenuItems();
  refreshConnectionChoices();
}

void TfrmProject::refreshConnectionChoices() {
  // The connection choices follow the stored list: source, target, then the
  // focus back on the project name.
  GridModel& general = project.general();
  for (const char* row : {"vgGeneralSourceDB", "vgGeneralTargetDB", "vgGeneralProjectName"}) {
    // GeneralClick takes no row, so the focus must be moved before each call.
    general.setFocusedRow(project.generalRow(row));
    GeneralClick();
  }
}

void TfrmProject::FormResize() {
  // The project tool bar stays inside the window, so the main tool bar dock
  // keeps its height whatever the window's state.
}

void TfrmProject::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FormResize();
}

// Prepares a page when it is entered. Both connections must be configured whichever page is
// chosen; otherwise a message appears and the page stays selected but unprepared. The summary is
// rebuilt from the current settings on each visit, while the target objects are read again only if
// the list is empty.
void TfrmProject::pcChange(int index) {
  if (!isVisible()) return;
  if (!project.sourceConfigured()) {
    messageError("Source database connection is not configured.", this);
    return;
  }
  if (!project.targetConfigured()) {
    messageError("Target database connection is not configured.", this);
    return;
  }
  WaitCursor hourglass;
  QWidget* page = pc->widget(index);
  if (page == tsDT) {
    const std::string kind = project.targetDBType();
    project.dt().setColumnVisible(tlDTSaslPWD, kind == "Couchbase");
    if (!targetObjects.empty()) return;
    project.dt().setColumnReadOnly(tlDTTarget, kind == "JSON File");
    if (!getTargetObjects()) return;  // cancelled: the user knows why the list is empty
    // MongoDB is exempt because it creates a collection on the first insert, so an empty database
    // is still a usable target.
    if (kind != "JSON File" && kind != "MongoDB" && targetObjects.empty())
      messageError(
          "Unable to find objects in the target database to which data can be imported. Please check your target "
          "database and create target database objects like tables, collections, buckets, etc which will store "
          "your data.",
          this);
  } else if (page == tsMap) {
    openSourceConnection();
    openTargetConnection();
  } else if (page == tsSummary) {
    mSummary->setReadOnly(true);
    QStringList lines;
    for (const std::string& line : writeProjectSummary(project)) lines << QString::fromStdString(line);
    mSummary->setPlainText(lines.join("\n"));
  }
}

// An empty result means that no file was chosen; each caller gives up on it without saving.
std::string TfrmProject::chooseProjectFile() {
  TFileChoice sdProject;
  sdProject.save = true;
  sdProject.title = "Save Project As";
  sdProject.filter = "Project File (*.kvx);;All Files (*.*)";
  sdProject.defaultSuffix = "kvx";
  return JsonFormHooks::chooseFile(this, sdProject).toStdString();
}

// Writes to the known file, or asks for one the first time. `changed` is cleared only after
// saveProject has returned, so a failed save still leads to the question on closing.
void TfrmProject::actSaveExecute() {
  try {
    if (!projectFile.empty()) {
      saveProject(projectFile);
      changed = false;
      return;
    }
    const std::string name = chooseProjectFile();
    if (name.empty()) return;
    saveProject(name);
    setHeaderFile(name);
    changed = false;
  } catch (const std::exception& e) {
    messageError(QString::fromStdString(e.what()), this);
  }
}

// Asks for a file even if the project has one. saveProject records the new name, so a later plain
// save goes there too.
void TfrmProject::actSaveAsExecute() {
  const std::string name = chooseProjectFile();
  if (name.empty()) return;
  try {
    saveProject(name);
    changed = false;
    setHeaderFile(name);
  } catch (const std::exception& e) {
    messageError(QString::fromStdString(e.what()), this);
  }
}

// Opens a database window on one side's stored connection. The type is checked first, then the
// connection; an empty JSON object "{}" counts as not configured, just like blank text.
void TfrmProject::querySide(bool source) {
  const char* side = source ? "Source" : "Target";
  const std::string kind = project.trimmed(source ? "vgGeneralSourceDBType" : "vgGeneralTargetDBType");
  if (kind.empty()) {
    messageError(QString(side) + " database type is not specified.", this);
    return;
  }
  const std::string conn = project.trimmed(source ? "vgGeneralSourceConn" : "vgGeneralTargetConn");
  if (conn.empty() || conn == "{}") {
    messageError(QString(side) + " connection is not configured.", this);
    return;
  }
  frmMain().openDBWindow(kind, conn, "MDIChildType");
}

void TfrmProject::actQuerySourceExecute() { querySide(true); }
void TfrmProject::actQueryTargetExecute() { querySide(false); }

void TfrmProject::actStartExecute() {
  // The run takes the settings as typed, also a value whose editor is still open.
  commitOpenCellEditors(this);
  // A starter that is set takes over the run completely; `load` is then not started from here.
  if (loadStarter()) {
    loadStarter()(*this);
    return;
  }
  load->actStartExecute();
}

void TfrmProject::openSideFile(const char* row) {
  const std::string path = project.trimmed(row);
  if (!existingFile(path)) return;  // nothing written to it yet
  QString why;
  // On failure the call returns false and leaves the reason in `why`.
  if (!shellOpenFile(QString::fromStdString(path), why)) messageError(why, this);
}

void TfrmProject::actOpenLogExecute() { openSideFile("vgGeneralLogFile"); }
void TfrmProject::actOpenDiscExecute() { openSideFile("vgGeneralDiscFile"); }

void TfrmProject::saveMemo(QPlainTextEdit* memo, const QString& title, const QString& filter, const QString& suffix) {
  TFileChoice choice;
  choice.save = true;
  choice.title = title;
  choice.filter = filter;
  choice.defaultSuffix = suffix;
  const QString name = JsonFormHooks::chooseFile(this, choice);
  if (name.isEmpty()) return;
  // Line breaks are turned into CR LF and the last line gets one too: "a\nb" is written as
  // "a\r\nb\r\n". Empty text stays empty and gives an empty file.
  QString text = typedText(memo);
  text.replace("\n", "\r\n");
  if (!text.isEmpty()) text += "\r\n";
  // Kept in a named variable because the string view passed below only points into these bytes.
  const QByteArray bytes = text.toUtf8();
  if (const std::string error =
          writeWholeFile(name.toStdString(), std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
      !error.empty())
    messageError(QString::fromStdString(error), this);
}

// The page setup is applied before the dialog opens, so the dialog starts from those settings.
// Cancelling it prints nothing.
void TfrmProject::printMemo(QPlainTextEdit* memo) {
  if (textPrinter()) {
    textPrinter()(this, memo->toPlainText());
    return;
  }
  QPrinter printer;
  applyPageSetup(printer);
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() != QDialog::Accepted) return;
  memo->document()->print(&printer);
}

// pcChange fills the summary when its page is opened; while the text is blank, the button does
// nothing and shows no message.
void TfrmProject::RzBitBtn1Click() {
  if (detail::trimText(mSummary->toPlainText().toStdString()).empty()) return;
  printMemo(mSummary);
}

void TfrmProject::RzBitBtn2Click() {
  if (detail::trimText(mSummary->toPlainText().toStdString()).empty()) return;
  saveMemo(mSummary, "Save Project Summary To File", "Text Files (*.txt);;All Files (*.*)", "txt");
}

void TfrmProject::RzBitBtn3Click() {
  saveMemo(mLog, "Save Log File", "Log Files (*.log);;All Files (*.*)", "log");
}

void TfrmProject::RzBitBtn4Click() { printMemo(mLog); }

// From the start of a run to its end of run, also while the monitor is
// switched off for a moment.
bool TfrmProject::loadRunning() const { return tLoad->isActive() || (load && load->busy()); }

std::string TfrmProject::projectCaption() const { return windowTitle().toStdString(); }

// Closing the subwindow also closes the widget inside it, so closeEvent decides in both cases. The
// result is false when it refused.
bool TfrmProject::closeProject() { return sub_ ? sub_->close() : close(); }

// All reasons to refuse come before the clean-up, so a window that stays open keeps its menu
// entries. Answering no to the question closes the window and drops the changes.
void TfrmProject::closeEvent(QCloseEvent* event) {
  // A value typed into a cell whose editor is still open counts as a change.
  commitOpenCellEditors(this);
  if (loadRunning()) {
    messageError("Unable to close this window because load operation is still in progress.", this);
    event->ignore();
    return;
  }
  // In batch mode nobody is asked: the window closes without saving, even with changes.
  if (!batchMode && changed &&
      showMessage(TMessageKind::Question, "Would you like to save project changes?", this)) {
    const std::string name = projectFile.empty() ? chooseProjectFile() : projectFile;
    // The user asked for the changes to be saved: cancelling the choice of
    // a file keeps the window open with them (and so stops a quit).
    if (name.empty()) {
      event->ignore();
      return;
    }
    try {
      saveProject(name);
      changed = false;
    } catch (const std::exception& e) {
      // The changes are not on disk: the window stays open with them.
      messageError(QString::fromStdString(e.what()), this);
      event->ignore();
      return;
    }
  }
  if (sub_) saveFormPlacement(*sub_, kPlacementKey);
  // The two save actions were put into the File menu one by one by loadMenuItems, so they are
  // taken out here by hand; ClearActionMenu is called for this window's other entries.
  frmMain().File1->removeAction(actSave);
  frmMain().File1->removeAction(actSaveAs);
  frmMain().ClearActionMenu(this);
  event->accept();
}

// Finds the open window of a project file, or null. Child windows of other kinds fail the cast and
// are passed over, as are projects not saved yet, so an empty name matches nothing. Names are
// compared as text without regard to case: "/tmp/Load.kvx" finds "/tmp/load.KVX", but a relative
// path does not find the same file opened by its absolute one.
TfrmProject* findProjectWindow(const TfrmMain& frmMain, const std::string& fileName) {
  const QString name = QString::fromStdString(fileName);
  for (QMdiSubWindow* sub : frmMain.mdiArea->subWindowList()) {
    auto* w = qobject_cast<TfrmProject*>(sub->widget());
    if (w && !w->projectFile.empty() &&
        QString::fromStdString(w->projectFile).compare(name, Qt::CaseInsensitive) == 0)
      return w;
  }
  return nullptr;
}
