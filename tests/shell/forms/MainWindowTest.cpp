#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWindow>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "ShellFormsEnv.h"
#include "TestDBWindow.h"
#include "shell/core/EInvalidOperation.h"
#include "shell/core/ProjectWindows.h"
#include "shell/core/RecentProjects.h"
#include "shell/core/Settings.h"
#include "shell/forms/PageSetup.h"
#include "shell/forms/Program.h"
#include "shell/forms/TfrmAbout.h"
#include "shell/forms/TfrmMain.h"
#include "shell/forms/TfrmProgress.h"
#include "support/PipeWaitWatch.h"
#include "support/WindowFit.h"

namespace {

namespace fs = std::filesystem;

// Records what the main window asks of the project code.
struct RecordingOpener : IProjectOpener {
  explicit RecordingOpener(std::vector<std::string>* calls) : calls(calls) {}
  void openProject(TfrmMain&, const std::string& fileName) override { calls->push_back(fileName); }
  void newProject(TfrmMain&) override { calls->push_back("new"); }
  std::vector<std::string>* calls;
};

// A project window whose load can be made to run.
class StandInProjectWindow : public QWidget, public IProjectWindow {
 public:
  explicit StandInProjectWindow(const QString& caption) { setWindowTitle(caption); }
  bool loadRunning() const override { return running; }
  std::string projectCaption() const override { return windowTitle().toStdString(); }
  bool closeProject() override { return parentWidget()->close(); }
  bool running = false;
};

class MainWindow : public ShellFormsEnv {
 protected:
  // Runs `act` on the next modal window once it is up.
  static void onNextModal(std::function<void(QWidget*)> act, int tries = 300) {
    QTimer::singleShot(10, [act, tries] {
      if (QWidget* modal = QApplication::activeModalWidget())
        act(modal);
      else if (tries > 0)
        onNextModal(act, tries - 1);
    });
  }

  std::string projectFile() {
    const std::string f = (tmp.path() / "orders.kvx").string();
    std::ofstream(f) << "AAAA";
    return f;
  }
};

TEST_F(MainWindow, StartTable) {
  const std::string file = projectFile();
  const std::string missing = (tmp.path() / "missing.kvx").string();
  struct Row {
    std::vector<std::string> args;
    bool started, visible, batch, debugLog;
    std::string osFileName;
  };
  const std::vector<Row> rows = {
      {{}, true, true, false, false, ""},
      {{"DEBUG"}, true, true, false, true, ""},
      {{file}, true, true, false, false, file},
      {{missing}, true, true, false, false, ""},
      {{"batchmode"}, true, true, false, false, ""},
      {{"batchmode", file}, true, false, true, false, file},
      {{file, "BatchMode"}, true, false, true, false, file},
      {{"batchmode", missing}, false, false, false, false, ""},
      {{"batchmode", "batchmode"}, false, false, false, false, ""},
      {{"debug", file}, false, false, false, false, ""},
      {{"batchmode", file, "debug"}, false, false, false, false, ""},
  };
  for (const Row& row : rows) {
    std::string line;
    for (const auto& a : row.args) line += "[" + a + "]";
    batchMode = false;
    fs::create_directories(dataFolder() + "data");
    std::ofstream(dataFolder() + "data/left-over.tmp") << "x";

    TProgramStart start = startProgram(row.args);
    ASSERT_EQ(start.frmMain != nullptr, row.started) << line;
    if (!row.started) {
      EXPECT_EQ(start.exitCode, 1) << line;
      continue;
    }
    TfrmMain& frm = *start.frmMain;
    std::vector<std::string> opened;
    frm.setProjectOpener(std::make_unique<RecordingOpener>(&opened));
    EXPECT_EQ(frm.isVisible(), row.visible) << line;
    EXPECT_EQ(batchMode, row.batch) << line;
    EXPECT_EQ(frm.tBatch->isActive(), row.batch) << line;
    EXPECT_EQ(frm.debugMain.logToFile(), row.debugLog) << line;
    EXPECT_EQ(frm.debugMain.fileName(), dataFolder() + "data/debug.log") << line;
    EXPECT_EQ(frm.osFileName, row.osFileName) << line;
    EXPECT_EQ(frm.windowTitle(), "RudoriverAdivevaz");
    EXPECT_TRUE(fs::is_empty(dataFolder() + "data")) << line;

    // What starts next: the project opener gets the file, after the show or from the batch timer.
    if (row.osFileName.empty())
      QTest::qWait(50);
    else  // the batch timer's half second may run late on a busy machine
      EXPECT_TRUE(QTest::qWaitFor([&opened] { return !opened.empty(); }, 60000)) << line;
    EXPECT_EQ(opened, row.osFileName.empty() ? std::vector<std::string>{} : std::vector{row.osFileName})
        << line;
    EXPECT_EQ(frm.tUpdate->isActive(), row.visible) << line;
    // A single argument that names no file says so once the window is up.
    const std::string notice = planCommandLine(row.args).notice;
    if (notice.empty()) {
      EXPECT_TRUE(messages.empty()) << line;
    } else {
      ASSERT_EQ(messages.size(), 1u) << line;
      EXPECT_EQ(messages[0].first, TMessageKind::Error) << line;
      EXPECT_EQ(messages[0].second.toStdString(), notice) << line;
    }
    messages.clear();
  }
}

TEST_F(MainWindow, FirstStartWritesTheSettingsAndTimersAreOneShot) {
  TProgramStart start = startProgram({});
  TfrmMain& frm = *start.frmMain;
  EXPECT_EQ(store()->allKeys().size(), 21);
  EXPECT_EQ(frm.frmCnt, 0);
  EXPECT_EQ(frm.tUpdate->interval(), 6000);
  EXPECT_TRUE(frm.tUpdate->isSingleShot());
  EXPECT_EQ(frm.tBatch->interval(), 500);
  EXPECT_TRUE(frm.tBatch->isSingleShot());
  // The codec is keyed with the built-in password.
  EXPECT_EQ(TCodec(makeCodecPassword()).decrypt(frm.ds.encrypt("x")), "x");

  QStringList menus;
  for (QAction* a : frm.menuBar()->actions()) menus << a->text().remove('&');
  EXPECT_EQ(menus, (QStringList{"File", "Edit", "Action", "Tools", "Window", "Help"}));
  EXPECT_EQ(frm.mdiArea->viewMode(), QMdiArea::TabbedView);
  EXPECT_FALSE(frm.actArrange->isEnabled());
}

// A start while another copy of the program runs leaves the scratch files
// of the data folder alone: the other copy may be using them (a MongoDB
// shell writing its output there). Once no other copy runs, a start
// deletes them as before.
TEST_F(MainWindow, AStartWhileAnotherCopyRunsKeepsTheScratchFiles) {
  const std::string scratch = dataFolder() + "data/out0.json";
  fs::create_directories(dataFolder() + "data");
  std::ofstream(scratch) << "[]";
  {
    // The hold of the other running copy: a lock of its own on the folder.
    const int other = ::open((dataFolder() + "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_SH), 0);
    TProgramStart start = startProgram({});
    ASSERT_TRUE(start.frmMain);
    EXPECT_TRUE(fs::exists(scratch));
    start.frmMain.reset();
    ::close(other);
  }
  TProgramStart start = startProgram({});
  ASSERT_TRUE(start.frmMain);
  EXPECT_FALSE(fs::exists(scratch));
}

// A settings store with a line cut short is reported at start-up; its values
// are used all the same and are still stored after the shut-down's save.
TEST_F(MainWindow, ASettingsStoreCutShortKeepsItsValues) {
  const std::string damaged = "[General]\nfetchLimit=250\nlogFile=/srv/loads/log.txt\nhttpTim";
  std::ofstream(settingsFile(), std::ios::binary | std::ios::trunc) << damaged;
  {
    TProgramStart start = startProgram({});
    ASSERT_TRUE(start.frmMain);
    QTest::qWait(10);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second.toStdString(),
              "Unable to create or read the registry key \\Software\\FennadroSoftware\\RudoriverAdivevaz\\");
    EXPECT_EQ(fetchLimit, 250);
    EXPECT_EQ(logFile, "/srv/loads/log.txt");
    EXPECT_TRUE(start.frmMain->close());
  }
  EXPECT_EQ(store()->value("fetchLimit").toInt(), 250);
  EXPECT_EQ(store()->value("logFile").toString(), "/srv/loads/log.txt");
}

// A named pipe put under the settings store's name (or its lock file's) is
// neither waited on nor written to: reading it would hold the start-up for
// ever, waiting for a writer, and so would the placement and the settings
// saved at exit. The start says that the settings cannot be read and goes
// on with the defaults; the exit says that they cannot be written, and the
// pipe stays.
TEST_F(MainWindow, ASettingsStoreThatIsANamedPipeIsNeitherWaitedOnNorReplaced) {
  // The store's file, and the lock file a write of the store first takes.
  for (const std::string& pipe : {settingsFile(), settingsFile() + ".lock"}) {
    SCOPED_TRACE(pipe);
    messages.clear();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    PipeWaitWatch watch(pipe);
    {
      fetchLimit = 250;
      TProgramStart start = startProgram({});
      ASSERT_TRUE(start.frmMain);
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(
          messages[0].second.toStdString(),
          "Unable to create or read the registry key \\Software\\FennadroSoftware\\RudoriverAdivevaz\\");
      EXPECT_EQ(fetchLimit, 100);
      messages.clear();
      EXPECT_TRUE(start.frmMain->close());
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].second.toStdString(),
                "Unable to write to the registry key \\Software\\FennadroSoftware\\RudoriverAdivevaz\\");
    }
    watch.end();
    EXPECT_FALSE(watch.waited()) << "the settings store's reading or writing waited on the pipe";
    EXPECT_TRUE(fs::is_fifo(pipe));
    fs::remove(pipe);
  }
}

TEST_F(MainWindow, AStoredCodecPasswordKeysTheCodec) {
  store()->setValue("codecPassword", "site password");
  TProgramStart start = startProgram({});
  EXPECT_EQ(TCodec("site password").decrypt(start.frmMain->ds.encrypt("x")), "x");
}

TEST_F(MainWindow, CloseIsRefusedWhileALoadRuns) {
  TProgramStart start = startProgram({});
  TfrmMain& frm = *start.frmMain;
  auto* first = new StandInProjectWindow("First :: /p/first.kvx");
  auto* running = new StandInProjectWindow("Orders :: /p/orders.kvx");
  auto* last = new StandInProjectWindow("Last :: /p/last.kvx");
  for (QWidget* w :
       {static_cast<QWidget*>(first), static_cast<QWidget*>(running), static_cast<QWidget*>(last)})
    frm.mdiArea->addSubWindow(w)->show();
  running->running = true;
  fetchLimit = 77;

  EXPECT_FALSE(frm.close());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, TMessageKind::Error);
  EXPECT_EQ(
      messages[0].second,
      "Load operation is still in progress for the project Orders :: /p/orders.kvx. Wait or cancel load "
      "operation before exiting application.");
  EXPECT_TRUE(frm.isVisible());
  EXPECT_EQ(frm.mdiArea->subWindowList().size(), 2);          // the last one was passed and closed
  EXPECT_EQ(store()->value("fetchLimit").toString(), "100");  // settings not written
  EXPECT_FALSE(store()->contains("Main/geometry"));

  running->running = false;
  EXPECT_TRUE(frm.close());
  EXPECT_EQ(frm.mdiArea->subWindowList().size(), 0);
  EXPECT_EQ(store()->value("fetchLimit").toString(), "77");
  EXPECT_TRUE(store()->contains("Main/geometry"));
}

// The window system's close of the main window (its title bar's button)
// while a database window's command runs under its progress window, between
// two of its requests (a post, an import, a copy, an export): refused with
// the reason, as during a wait on a server, and the command ends as it
// would; the program closes afterwards as ever.
TEST_F(MainWindow, TheWindowSystemsCloseIsRefusedWhileACommandRuns) {
  TProgramStart start = startProgram({});
  TfrmMain& frm = *start.frmMain;
  QPointer<TTestDBWindow> db = new TTestDBWindow(frm);
  frm.mdiArea->addSubWindow(db)->show();
  db->unposted = true;  // the command is a post: its rows not all posted yet
  answer = true;
  int records = 0;
  bool closeSent = false;
  {
    ProgressSession session(db, &frm);
    QTimer::singleShot(50, &frm, [&] {
      QCloseEvent close;
      QCoreApplication::sendEvent(frm.windowHandle(), &close);
      closeSent = true;
    });
    for (; records < 40 && db; ++records) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (!session.recordDone(records, records == 39, records * 100 / 40, "Post Progress ::")) break;
    }
  }
  EXPECT_TRUE(closeSent);
  EXPECT_EQ(records, 40) << "the command was cut short";
  ASSERT_TRUE(db);
  EXPECT_TRUE(frm.isVisible());
  EXPECT_EQ(frm.mdiArea->subWindowList().size(), 1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, TMessageKind::Error);
  EXPECT_EQ(
      messages[0].second,
      "A window is running a command. Press Cancel in its progress window, or wait for its end, then exit "
      "again.");
  db->unposted = false;
  EXPECT_TRUE(frm.close());
}

TEST_F(MainWindow, PlacementIsRestoredAndNotSavedInBatchMode) {
  {
    TProgramStart start = startProgram({});
    start.frmMain->resize(700, 500);
    EXPECT_TRUE(start.frmMain->close());
  }
  {
    TProgramStart start = startProgram({});
    EXPECT_EQ(start.frmMain->size(), QSize(700, 500));
  }
  const QVariant saved = store()->value("Main/geometry");
  const std::string file = projectFile();
  TProgramStart batch = startProgram({"batchmode", file});
  std::vector<std::string> opened;
  batch.frmMain->setProjectOpener(std::make_unique<RecordingOpener>(&opened));
  int exitCode = -1;
  batch.frmMain->exitProcess = [&](int code) { exitCode = code; };
  batch.frmMain->resize(300, 200);
  batch.frmMain->finishBatchRun(0);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(store()->value("Main/geometry"), saved);
}

TEST_F(MainWindow, StandInOpenerEndsABatchRunWithExitCodeOne) {
  const std::string file = projectFile();
  TProgramStart start = startProgram({"batchmode", file});
  TfrmMain& frm = *start.frmMain;
  int exitCode = -1;
  frm.exitProcess = [&](int code) { exitCode = code; };
  fetchLimit = 55;
  ASSERT_TRUE(QTest::qWaitFor([&] { return exitCode != -1; }, 60000));  // the batch timer has opened it
  EXPECT_EQ(exitCode, 1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second.toStdString(),
            "Unable to open project " + file + ": migration projects are not available in this build.");
  EXPECT_FALSE(frm.isVisible());
  EXPECT_EQ(store()->value("fetchLimit").toString(), "55");  // the close wrote the settings
}

TEST_F(MainWindow, ExceptionHandler) {
  TProgramStart start = startProgram({"debug"});
  TfrmMain& frm = *start.frmMain;
  int exitCode = -1;
  frm.exitProcess = [&](int code) { exitCode = code; };
  frm.appException(&frm, std::make_exception_ptr(EInvalidOperation("Cannot focus")));
  EXPECT_TRUE(messages.empty());
  frm.appException(frm.tUpdate, std::make_exception_ptr(std::runtime_error("Socket error # 10061")));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, TMessageKind::Error);
  EXPECT_EQ(messages[0].second, "Socket error # 10061");

  std::ifstream in(frm.debugMain.fileName());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Class: EInvalidOperation"), std::string::npos);
  EXPECT_NE(text.find("Where: TfrmMain frmMain"), std::string::npos);
  EXPECT_NE(text.find("Message: Socket error # 10061"), std::string::npos);

  // A named pipe put under the log's name is not written to: the handler
  // would wait for a reader, and the program with it. The message is shown
  // at once.
  messages.clear();
  const std::string log = frm.debugMain.fileName();
  std::filesystem::remove(log);
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  {
    PipeWaitWatch watch(log);
    frm.appException(&frm, std::make_exception_ptr(std::runtime_error("Socket error # 10054")));
    watch.end();
    EXPECT_FALSE(watch.waited()) << "the exception log's writing waited on the pipe";
  }
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, "Socket error # 10054");
  EXPECT_TRUE(std::filesystem::is_fifo(log));
  std::filesystem::remove(log);

  // A batch run shows nothing: the message goes to standard error.
  batchMode = true;
  frm.appException(&frm, std::make_exception_ptr(std::runtime_error("in batch")));
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(exitCode, 1);
}

TEST_F(MainWindow, ExitCommandRunsTheCloseHandler) {
  TProgramStart start = startProgram({});
  TfrmMain& frm = *start.frmMain;
  loadDegree = 4;
  frm.actExit->trigger();
  EXPECT_FALSE(frm.isVisible());
  EXPECT_EQ(store()->value("loadDegree").toString(), "4");
}

// The recent projects list that cannot be read is neither waited on nor
// replaced: a named pipe under its name is refused at once (reading it
// would keep the main window waiting for a writer, for ever when there is
// none), and a list the user may not read is not overwritten by a list of
// one project. The next project put into the list keeps what stood there
// aside, beside the new list.
TEST_F(MainWindow, ARecentProjectsListThatCannotBeReadIsNeitherWaitedOnNorReplaced) {
  TProgramStart start = startProgram({});
  TfrmMain& frm = *start.frmMain;
  const std::string list = recentProjectsFile();
  const std::string older = projectFile();
  const std::string newer = (tmp.path() / "newer.kvx").string();
  std::ofstream(newer) << "AAAA";
  const std::string kept = older + "\r\n";
  struct Case {
    const char* name;
    std::function<void()> make;
    bool asNobody;  // root reads any file: the list is read and saved as another user
  };
  const Case cases[] = {
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0); }, false},
      {"a list the user may not read",
       [&] {
         std::ofstream(list, std::ios::binary) << kept;
         ASSERT_EQ(::chmod(list.c_str(), 0), 0);
       },
       ::geteuid() == 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(list);
    fs::remove(list + ".unreadable");
    c.make();
    if (c.asNobody) {
      // The files stay in reach of the other user; the list's own mode keeps it out.
      for (fs::path up = fs::path(list).parent_path(); up != tmp.path().parent_path(); up = up.parent_path())
        fs::permissions(up, fs::perms::all);
    }
    PipeWaitWatch watch(list);
    if (c.asNobody) {
      ASSERT_EQ(::seteuid(65534), 0);
    }
    emit frm.popupProjectFiles->aboutToShow();
    const QList<QAction*> entries = frm.popupProjectFiles->actions();
    const bool saved = frm.saveFileToMenuFile(newer);
    if (c.asNobody) {
      ASSERT_EQ(::seteuid(0), 0);
    }
    watch.end();
    EXPECT_FALSE(watch.waited()) << "the recent projects list's reading waited on the pipe";
    EXPECT_TRUE(entries.isEmpty());
    EXPECT_TRUE(saved);
    EXPECT_TRUE(messages.empty());
    messages.clear();
    EXPECT_EQ(recentProjectMenuItems(list), std::vector<std::string>{newer});
    if (c.asNobody) {
      std::ifstream aside(list + ".unreadable", std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), kept);
    } else {
      EXPECT_TRUE(fs::is_fifo(list + ".unreadable"));
    }
  }
}

TEST_F(MainWindow, AboutBoxFromTheHelpMenu) {
  TProgramStart start = startProgram({});
  TfrmMain& frm = *start.frmMain;
  const QList<QAction*> items = frm.Help1->actions();
  ASSERT_GE(items.size(), 2);
  EXPECT_TRUE(items[items.size() - 2]->isSeparator());
  EXPECT_EQ(items.back(), frm.actAbout);
  EXPECT_EQ(frm.actAbout->text(), "About");

  QStringList shown;
  bool sawBox = false;
  onNextModal([&](QWidget* modal) {
    auto* box = qobject_cast<TfrmAbout*>(modal);
    if (!box) return;
    sawBox = true;
    shown << box->windowTitle() << box->lTitle->text() << box->lVersion->text() << box->lBuilt->text();
    QTest::keyClick(box, Qt::Key_Return);  // OK is the default button
  });
  frm.actAbout->trigger();
  ASSERT_TRUE(sawBox);
  const QDate built = QFileInfo(QCoreApplication::applicationFilePath()).lastModified().date();
  EXPECT_EQ(shown, (QStringList{"About...", "RudoriverAdivevaz", "Version 2.0.72", TfrmAbout::builtText(built)}));
  EXPECT_TRUE(TfrmAbout::builtText(built).startsWith("Built: "));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(frm.findChildren<TfrmAbout*>().isEmpty());  // it frees itself when closed

  // Escape closes it too.
  bool escaped = false;
  onNextModal([&](QWidget* modal) {
    if (!qobject_cast<TfrmAbout*>(modal)) return;
    QTest::keyClick(modal, Qt::Key_Escape);
    escaped = true;
  });
  frm.actAbout->trigger();
  EXPECT_TRUE(escaped);
}

TEST_F(MainWindow, PageSetupIsUsedByThePrintCommands) {
  TProgramStart start = startProgram({});
  TfrmMain& frm = *start.frmMain;
  QStringList file;
  for (QAction* a : frm.File1->actions()) file << (a->isSeparator() ? "|" : a->text());
  ASSERT_GE(file.size(), 3);
  EXPECT_EQ(file.mid(file.size() - 3), (QStringList{"|", "Page Setup", "Exit"}));

  const QPageLayout before = pageSetupLayout();
  // Cancel keeps the choice.
  onNextModal([](QWidget* modal) {
    if (auto* d = qobject_cast<TPageSetupDialog*>(modal)) {
      d->rbLandscape->setChecked(true);
      d->reject();
    }
  });
  frm.actPageSetup->trigger();
  EXPECT_TRUE(pageSetupLayout().isEquivalentTo(before));
  // OK keeps what the dialog's printer was set to.
  onNextModal([](QWidget* modal) {
    auto* d = qobject_cast<TPageSetupDialog*>(modal);
    if (!d) return;
    d->rbLandscape->setChecked(true);
    d->cbPaper->setCurrentIndex(d->cbPaper->findText(QPageSize::name(QPageSize::Letter)));
    d->seLeft->setValue(25);
    d->accept();
  });
  frm.actPageSetup->trigger();
  EXPECT_EQ(pageSetupLayout().orientation(), QPageLayout::Landscape);
  EXPECT_EQ(pageSetupLayout().pageSize().id(), QPageSize::Letter);

  QPrinter printer;
  applyPageSetup(printer);
  EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
  EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::Letter);
  EXPECT_DOUBLE_EQ(printer.pageLayout().margins(QPageLayout::Millimeter).left(), 25);
  setPageSetupLayout(before);
}

TEST_F(MainWindow, EditMenuKeepsItsOwnSignalsAcrossEditorSwitches) {
  TProgramStart start = startProgram({});
  TfrmMain& frm = *start.frmMain;
  QPlainTextEdit editor(&frm);
  editor.setPlainText("abc");
  editor.show();
  editor.setFocus();
  QApplication::setActiveWindow(&frm);
  QSignalSpy menuTriggered(frm.Edit1, &QMenu::triggered);

  frm.ActivateAdvMemoMenus();
  frm.actEditSelectAll->trigger();
  EXPECT_EQ(editor.textCursor().selectedText(), "abc");
  frm.DeactivateAdvMemoMenus();
  frm.actEditCopy->trigger();
  frm.ActivateAdvMemoMenus();
  frm.DeactivateAdvMemoMenus();
  frm.actEditUndo->trigger();
  EXPECT_EQ(menuTriggered.count(), 3);
  EXPECT_EQ(menuTriggered.at(2).at(0).value<QAction*>(), frm.actEditUndo);
}

TEST_F(MainWindow, EveryToolBarCommandHasAPicture) {
  TProgramStart start = startProgram({});
  TfrmMain& frm = *start.frmMain;
  QAction* late = new QAction("Later command", &frm);
  frm.tbMain->addAction(late);  // added after the frame was built
  int commands = 0;
  for (QAction* a : frm.tbMain->actions()) {
    if (a->isSeparator()) continue;
    ++commands;
    EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
  }
  EXPECT_GE(commands, 4);
  // Help shows the question mark and technical support the life ring, from
  // the icon theme or, without one, from the style.
  auto image = [](const QIcon& icon) { return icon.pixmap(16).toImage(); };
  QStyle* style = QApplication::style();
  if (!QIcon::hasThemeIcon("help-faq")) {
    EXPECT_EQ(image(frm.actHelp->icon()), image(style->standardIcon(QStyle::SP_MessageBoxQuestion)));
  }
  if (!QIcon::hasThemeIcon("help-browser")) {
    EXPECT_EQ(image(frm.actTechSupport->icon()), image(style->standardIcon(QStyle::SP_DialogHelpButton)));
  }
  EXPECT_NE(image(frm.actHelp->icon()), image(frm.actTechSupport->icon()));
}

// The first-run main window takes 1024 by 768 where the screen has room for
// it and the screen otherwise (800 by 600, or a 1024 by 768 screen at a scale
// factor of 2), lies on the screen, and shows every command of its tool bar.
TEST_F(MainWindow, FitsTheFirstRunSize) {
  TProgramStart start = startProgram({});
  TfrmMain& frm = *start.frmMain;
  EXPECT_EQ(frm.size(), rudo::test::screenFitSize().expandedTo(frm.minimumSizeHint()));
  frm.show();
  QTest::qWait(20);
  EXPECT_EQ(rudo::test::fitProblems(&frm, &frm, "main").join("\n").toStdString(), "");
  EXPECT_EQ(rudo::test::windowsOffScreen(&frm), QStringList());
}

}  // namespace
