/*
 * Builds the program's main frame, a tabbed window area with menus and a tool bar, and carries its
 * start-up, file commands and shut-down. Start-up runs from the constructor through showEvent to
 * FormShow, while tBatchTimer opens the project of a batch call; both hand the file to
 * actOpenProjectExecute, which turns its sender into a file name for the project opener. Closing,
 * by the user or by finishBatchRun, passes through closeEvent to FormClose, which can refuse it.
 * batchMode, set by IsBatchMode, makes the closing steps and the exception handler do without
 * questions that nobody would answer.
 */
#include "shell/forms/TfrmMain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <iostream>

#include "platform/widgets/OpenCellEditors.h"
#include "shell/core/CommandLine.h"
#include "shell/core/DataFolder.h"
#include "shell/core/EInvalidOperation.h"
#include "shell/core/MongoShellRunner.h"
#include "shell/core/ProjectWindows.h"
#include "shell/core/RecentProjects.h"
#include "shell/core/Settings.h"
#include "shell/forms/ChildWindows.h"
#include "shell/forms/FormPlacement.h"
#include "shell/forms/HelpCommands.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/MongoShellPathPrompt.h"
#include "shell/forms/PageSetup.h"
#include "shell/forms/Pictures.h"
#include "shell/forms/ServerWait.h"
#include "shell/forms/TApplication.h"
#include "shell/forms/TfrmConnList.h"
#include "shell/forms/TfrmDBWindow.h"
#include "shell/forms/TfrmOption.h"
#include "shell/forms/TfrmProgress.h"
#include "shell/forms/UpdateTimerTasks.h"

namespace {

const char* const kTitle = "RudoriverAdivevaz";

QString unpostedChangesQuestion(const QString& caption) {
  return "Changes in " + caption + " are not posted and will be lost. Are you sure to exit?";
}

const char* const kExitWhileWaitingMessage =
    "A window is waiting for a server. Press Cancel in its progress window, or wait for the answer, then exit again.";

const char* const kExitWhileRunningMessage =
    "A window is running a command. Press Cancel in its progress window, or wait for its end, then exit "
    "again.";

const char* const kConnListUnsavedQuestion =
    "The database connection list could not be saved: its new and changed connections will be lost. "
    "Are you sure to exit?";

// The standard edit commands act on whatever control has the focus.
void editFocused(const char* slot) {
  QWidget* w = QApplication::focusWidget();
  if (!w) return;
  // Delete is handled by widget type, as these Qt editors have no slot called "delete". A line
  // edit without a selection loses the character after the cursor; the two text editors lose only
  // selected text. Other widgets ignore the command.
  if (std::string_view(slot) == "delete") {
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
      line->del();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
      plain->textCursor().removeSelectedText();
    } else if (auto* rich = qobject_cast<QTextEdit*>(w)) {
      rich->textCursor().removeSelectedText();
    }
    return;
  }
  // The other commands are found by name at run time, so "cut" looks for the method "cut()". A
  // focused widget without it is passed over, where invoking it blindly would make Qt print a
  // warning.
  if (w->metaObject()->indexOfMethod((std::string(slot) + "()").c_str()) >= 0)
    QMetaObject::invokeMethod(w, slot);
}

}  // namespace

// The order counts: buildMenus connects to mdiArea and reads its windows, and FormCreate wires the
// Edit items that buildMenus makes. The exit function and the project opener are set first, so
// they are in place before any command or exception can use them.
TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
  setObjectName("frmMain");
  exitProcess = [](int exitCode) { QCoreApplication::exit(exitCode); };
  projectOpener_ = makeProjectOpener();

  mdiArea = new QMdiArea(this);
  mdiArea->setObjectName("mdiTabSet");
  mdiArea->setViewMode(QMdiArea::TabbedView);
  mdiArea->setTabPosition(QTabWidget::South);
  mdiArea->setTabsClosable(true);
  mdiArea->setTabsMovable(true);
  setCentralWidget(mdiArea);

  tUpdate = new QTimer(this);
  tUpdate->setInterval(6000);
  tUpdate->setSingleShot(true);
  connect(tUpdate, &QTimer::timeout, this, &TfrmMain::tUpdateTimer);
  tBatch = new QTimer(this);
  tBatch->setInterval(500);
  tBatch->setSingleShot(true);
  connect(tBatch, &QTimer::timeout, this, &TfrmMain::tBatchTimer);

  buildMenus();
  // The first-run size, as much of it as the screen has room for.
  resize(sizeOnScreen(*this, QSize(1024, 768)));
  FormCreate();
}

// The path prompt and the exception handler are taken out first, because the handler holds this
// window's pointer and would otherwise be called on a destroyed object.
TfrmMain::~TfrmMain() {
  setMongoShellPathPrompt({});
  if (TApplication* app = TApplication::current()) app->setExceptionHandler({});
  // The child windows go first, while the frame they call into is still whole
  // (they are destroyed without their close handlers).
  mdiArea->blockSignals(true);
  delete mdiArea;
}

void TfrmMain::buildMenus() {
  File1 = menuBar()->addMenu("&File");
  Edit1 = menuBar()->addMenu("&Edit");
  Action1 = menuBar()->addMenu("&Action");
  Tools1 = menuBar()->addMenu("&Tools");
  Window1 = menuBar()->addMenu("&Window");
  Help1 = menuBar()->addMenu("&Help");
  // The child windows' commands and entries show their pictures.
  styles.styleMenu(*Action1);
  styles.styleMenu(*Window1);

  tbMain = addToolBar("Main Toolbar");
  tbMain->setObjectName("tbMain");
  giveToolBarCommandsPictures(*tbMain);

  actNewProject = File1->addAction(commandIcon("actNewProject"), "New Project");
  actNewProject->setObjectName("actNewProject");
  actNewProject->setToolTip("New data migration project");
  actNewProject->setShortcut(QKeySequence("Ctrl+N"));
  connect(actNewProject, &QAction::triggered, this, [this] { actNewProjectExecute(); });
  actOpenProject = File1->addAction(commandIcon("actOpenProject"), "Open Project");
  actOpenProject->setObjectName("actOpenProject");
  actOpenProject->setToolTip("Open project file");
  actOpenProject->setShortcut(QKeySequence("Ctrl+O"));
  // Passes the action itself as sender, which leads to the file dialog; a call without a sender
  // would open osFileName instead.
  connect(actOpenProject, &QAction::triggered, this, [this] { actOpenProjectExecute(actOpenProject); });
  File1->addSeparator();
  popupProjectFiles = new QMenu(this);
  popupProjectFiles->setObjectName("popupProjectFiles");
  // The recent files are read each time the drop-down opens, so a project saved meanwhile shows up
  // without any further notice to the menu.
  connect(popupProjectFiles, &QMenu::aboutToShow, this, &TfrmMain::popupProjectFilesPopup);
  actPageSetup = File1->addAction("Page Setup");
  actPageSetup->setObjectName("actPageSetup");
  connect(actPageSetup, &QAction::triggered, this, [this] { showPageSetupDialog(this); });

  actExit = File1->addAction("Exit");
  actExit->setShortcut(QKeySequence("Ctrl+Q"));
  connect(actExit, &QAction::triggered, this, [this] { close(); });

  // Makes an Edit item and keeps the slot name in its data. Nothing is connected here:
  // DeactivateAdvMemoMenus reads the name back and makes the connection, so an item without this
  // data would do nothing.
  auto edit = [this](const char* caption, const char* keys, const char* slot) {
    QAction* a = Edit1->addAction(caption);
    a->setShortcut(QKeySequence(keys));
    a->setData(QString(slot));
    return a;
  };
  actEditCut = edit("Cut", "Ctrl+X", "cut");
  actEditCopy = edit("Copy", "Ctrl+C", "copy");
  actEditPaste = edit("Paste", "Ctrl+V", "paste");
  actEditDelete = edit("Delete", "Ctrl+Del", "delete");
  actEditUndo = edit("Undo", "Ctrl+Z", "undo");
  actEditSelectAll = edit("Select All", "Ctrl+A", "selectAll");

  tbMain->addAction(actNewProject);
  auto* openButton = new QToolButton(tbMain);
  openButton->setDefaultAction(actOpenProject);
  openButton->setMenu(popupProjectFiles);
  openButton->setPopupMode(QToolButton::MenuButtonPopup);
  tbMain->addWidget(openButton);
  tbMain->addSeparator();

  actOption = Tools1->addAction("Program Options");
  actOption->setObjectName("actOption");
  connect(actOption, &QAction::triggered, this, &TfrmMain::actOptionExecute);
  tbMain->addAction(actOption);
  installConnListCommand(*this);
  actOraToJSON = Tools1->addAction(commandIcon("actOraToJson"), "Create Migration Project from Oracle Schema");
  actOraToJSON->setObjectName("actOraToJSON");
  actOraToJSON->setToolTip("Create migration project from oracle schema");
  actOraToJSON->setStatusTip(actOraToJSON->toolTip());
  connect(actOraToJSON, &QAction::triggered, this, &TfrmMain::actOraToJSONExecute);
  tbMain->addAction(actOraToJSON);

  actArrange = Window1->addAction("&Arrange");
  connect(actArrange, &QAction::triggered, mdiArea, &QMdiArea::tileSubWindows);
  actCascade = Window1->addAction("&Cascade");
  connect(actCascade, &QAction::triggered, mdiArea, &QMdiArea::cascadeSubWindows);
  Window1->addSeparator();
  connect(mdiArea, &QMdiArea::subWindowActivated, this, &TfrmMain::updateWindowCommands);
  // Called once by hand, since no window has been activated yet and both commands must start
  // disabled.
  updateWindowCommands();
  installHelpCommands(*this);
}

void TfrmMain::updateWindowCommands() {
  const bool any = !mdiArea->subWindowList().isEmpty();
  actArrange->setEnabled(any);
  actCascade->setEnabled(any);
}

void TfrmMain::DeactivateAdvMemoMenus() {
  for (QAction* a : {actEditCut, actEditCopy, actEditPaste, actEditDelete, actEditUndo, actEditSelectAll}) {
    // The lambda keeps its own copy of the name, as the string read from the action's data is gone
    // when the loop step ends.
    const QByteArray slot = a->data().toString().toLatin1();
    setEditCommand(a, [slot] { editFocused(slot.constData()); });
  }
}

void TfrmMain::setEditCommand(QAction* action, std::function<void()> command) {
  // The first use of an action adds an empty connection, which tests false, so there is nothing to
  // cut. Later calls cut the stored one; without that, one click would run both the old and the
  // new command.
  QMetaObject::Connection& previous = editCommands_[action];
  if (previous) disconnect(previous);
  previous = connect(action, &QAction::triggered, this, std::move(command));
}

void TfrmMain::FormCreate() {
  frmCnt = 0;
  // The prompt first: installing one forgets a refusal, and the settings
  // bring back the one the user gave before.
  installMongoShellPathPrompt(this);
  const std::string error = loadSettings();
  // Settings that cannot be read are reported, but start-up goes on.
  if (!error.empty()) messageError(QString::fromStdString(error), this);
  if (TApplication* app = TApplication::current())
    app->setExceptionHandler(
        [this](QObject* sender, const std::exception_ptr& e) { appException(sender, e); });
  restoreFormPlacement(*this, "Main");
  ds.setPassword(codecPassword.empty() ? makeCodecPassword() : codecPassword);
  setWindowTitle(kTitle);
  DeactivateAdvMemoMenus();
  // The scratch files of another running copy are in use: they stay.
  if (holdDataFolder()) clearDataFolder(getDataFolder() + "data");
}

// True means that the arguments are a batch call, not that the file exists: with a missing file
// the caller still gets true and finds osFileName empty. Without a batch call nothing is changed.
bool TfrmMain::IsBatchMode(const std::vector<std::string>& args) {
  const std::string candidate = batchCallCandidate(args);
  if (candidate.empty()) return false;
  hide();
  batchMode = true;
  osFileName = existingFile(candidate) ? candidate : std::string();
  return true;
}

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Qt sends a show event each time the window is shown again, so the flag keeps the start-up
  // steps to the first one.
  if (shown_) return;
  shown_ = true;
  // Now that the window has its frame, frame and all are kept on the screen
  // (a first-run size that filled the screen leaves the title bar's height
  // below it otherwise).
  if (!isMaximized() && !isFullScreen()) fitWindowOnScreen(*this);
  // After the window is on the screen, so that what FormShow opens lies above it.
  QTimer::singleShot(0, this, &TfrmMain::FormShow);
}

void TfrmMain::FormShow() {
  if (showConnWindow && actConnList) actConnList->trigger();
  tUpdate->start();
  if (!osFileName.empty() && existingFile(osFileName)) actOpenProjectExecute();
}

void TfrmMain::tBatchTimer() {
  tBatch->stop();
  // With no sender the name comes from osFileName. It is not checked here, so the project opener
  // also receives the empty name that IsBatchMode leaves for a missing file.
  actOpenProjectExecute();
}

void TfrmMain::tUpdateTimer() {
  tUpdate->stop();
  runUpdateTimerTasks(*this);
}

void TfrmMain::actNewProjectExecute() { projectOpener_->newProject(*this); }

void TfrmMain::actOpenProjectExecute(QObject* sender) {
  std::string fileName;
  auto* item = qobject_cast<QAction*>(sender);
  // Being in the drop-down tells a recent entry from the Open Project command, as both arrive as a
  // QAction. A recent entry carries its path in its data; actOpenProject is not in that menu and
  // falls through to the dialog.
  if (item && popupProjectFiles->actions().contains(item)) {
    fileName = item->data().toString().toStdString();
  } else if (!sender || dynamic_cast<IProjectWindow*>(sender)) {
    fileName = osFileName;
  } else {
    TFileChoice odProject;
    odProject.title = "Open Project";
    odProject.filter = "Project File (*.kvx);;All Files (*.*)";
    odProject.defaultSuffix = "kvx";
    const QString chosen = JsonFormHooks::chooseFile(this, odProject);
    if (chosen.isEmpty()) return;
    fileName = chosen.toStdString();
  }
  projectOpener_->openProject(*this, fileName);
}

bool TfrmMain::saveFileToMenuFile(const std::string& fileName) {
  // The leading :: calls the free function; inside the class the member of the same name would
  // hide it.
  const std::string error = ::saveFileToMenuFile(recentProjectsFile(), fileName);
  if (error.empty()) return true;
  messageError(QString::fromStdString(error), this);
  return false;
}

void TfrmMain::popupProjectFilesPopup() {
  popupProjectFiles->clear();
  for (const std::string& line : recentProjectMenuItems(recentProjectsFile())) {
    const QString path = QString::fromStdString(line);
    QString caption = path;
    // A path such as "R&D.kvx" becomes "R&&D.kvx", which the menu draws as "R&D.kvx". The data
    // below keeps the unchanged path, since that is what gets opened.
    caption.replace("&", "&&");  // shown as it stands, no access key
    QAction* entry = popupProjectFiles->addAction(style()->standardIcon(QStyle::SP_FileIcon), caption);
    entry->setData(path);
    entry->setToolTip("Open project file " + path);
    entry->setStatusTip("Open project file " + path);
    connect(entry, &QAction::triggered, this, [this, entry] { actOpenProjectExecute(entry); });
  }
}

void TfrmMain::setProjectOpener(std::unique_ptr<IProjectOpener> opener) {
  // The former opener is destroyed here. The new one must not be null, because the project
  // commands and projectOpener() use it without a check.
  projectOpener_ = std::move(opener);
}

void TfrmMain::actOptionExecute() {
  TfrmOption frmOption(this);
  frmOption.exec();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (FormClose()) {
    event->accept();
  } else {
    event->ignore();
  }
}

// Works from checks that change nothing towards steps that cannot be taken back: running work,
// unposted changes, project windows, connection list, then placement and settings. A refusal at a
// late step leaves the windows closed so far closed, but clears quitConfirmed_ so that the
// remaining database windows ask again.
bool TfrmMain::FormClose() {
  // A window that waits on a server ends its wait first: the program would
  // end under it.
  if (serverWaitsRunning() > 0) {
    messageError(kExitWhileWaitingMessage, this);
    return false;
  }
  // So does a command that works under its progress window between its
  // requests: the window system still closes the main window the command
  // disabled, and the program would end under the command.
  if (progressSessionsRunning() > 0) {
    messageError(kExitWhileRunningMessage, this);
    return false;
  }
  const QList<QMdiSubWindow*> children = mdiArea->subWindowList(QMdiArea::CreationOrder);
  // Text typed into a cell whose editor is still open counts as typed, in
  // every window, before any of them is asked about its changes.
  for (QMdiSubWindow* child : children) commitOpenCellEditors(child->widget());
  // Grid changes not yet posted would be lost with their window: the user
  // confirms each such window first, and a No keeps every window open.
  if (!batchMode)
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      auto* db = dynamic_cast<TfrmDBWindow*>((*it)->widget());
      if (!db || !db->hasUnpostedChanges()) continue;
      // Brings the window forward so that the user sees the changes the question is about.
      mdiArea->setActiveSubWindow(*it);
      if (!showMessage(TMessageKind::Question, unpostedChangesQuestion((*it)->windowTitle()), this)) return false;
    }
  // The database windows may close now without asking again.
  quitConfirmed_ = true;
  std::vector<IProjectWindow*> projects;
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (auto* p = dynamic_cast<IProjectWindow*>((*it)->widget())) projects.push_back(p);
  const TProjectCloseResult result = closeProjectWindows(projects);
  if (!result.closed) {
    quitConfirmed_ = false;
    if (!result.refusal.empty()) messageError(QString::fromStdString(result.refusal), this);
    return false;
  }
  // The list is fetched again because closing the projects may have removed windows that the first
  // list still points to.
  const QList<QMdiSubWindow*> remaining = mdiArea->subWindowList(QMdiArea::CreationOrder);
  for (auto it = remaining.rbegin(); it != remaining.rend(); ++it) {
    auto* c = dynamic_cast<IConnListWindow*>((*it)->widget());
    // A list that could not be saved stays open: its connections would be
    // lost with the program, so the user decides (batch runs quit).
    if (c && !c->closeConnListWindow() && !batchMode &&
        !showMessage(TMessageKind::WarningQuestion, kConnListUnsavedQuestion, this)) {
      quitConfirmed_ = false;
      return false;
    }
  }
  if (!batchMode) saveFormPlacement(*this, "Main");
  // Settings that cannot be written are reported but do not hold up the close.
  const std::string error = saveSettings();
  if (!error.empty()) messageError(QString::fromStdString(error), this);
  return true;
}

void TfrmMain::finishBatchRun(int exitCode) {
  // The exit code is passed on only if FormClose agreed; after a refusal the event loop keeps
  // running.
  if (close()) exitProcess(exitCode);
}

void TfrmMain::askBatchStop() {
  // The flag is set before the signal goes out, so a receiver that asks batchStopAsked() already
  // gets true.
  batchStopAsked_ = true;
  emit batchStopRequested();
}

void TfrmMain::appException(QObject* sender, const std::exception_ptr& e) {
  std::string where;
  if (sender) {
    where = sender->metaObject()->className();
    // Gives the log the class and object name, for example "TfrmMain frmMain" for this window, or
    // the class alone for an unnamed object.
    if (!sender->objectName().isEmpty()) (where += ' ') += sender->objectName().toStdString();
  }
  // Logging comes before the type check, so an EInvalidOperation also reaches the log although the
  // user is not shown it.
  debugMain.log(e, where);
  try {
    // An exception_ptr does not reveal its type, so it is thrown again just to be caught by type.
    // The empty catch-all lets every other exception go on to the report below.
    std::rethrow_exception(e);
  } catch (const EInvalidOperation&) {
    return;
  } catch (...) {
  }
  const std::string message = TExceptionLog::message(e);
  if (batchMode) {
    std::cerr << "Unhandled exception: " << message << std::endl;
    // Ends the run directly instead of through finishBatchRun, so FormClose, which could refuse or
    // show a dialog, is not involved.
    exitProcess(1);
    return;
  }
  messageError(QString::fromStdString(message), this);
}
