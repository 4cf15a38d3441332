#pragma once

#include <QMainWindow>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/crypto/TCodec.h"
#include "shell/core/TExceptionLog.h"
#include "shell/forms/ProjectOpener.h"
#include "shell/forms/SharedStyles.h"

class QAction;
class QMdiArea;
class TConnListModel;
class TfrmDBWindow;
class QMenu;
class QTimer;
class QToolBar;

// The main window: a multiple-document frame whose children show as tabs,
// with the menus "File", "Edit", "Action", "Tools", "Window" and "Help", the
// main tool bar, and the start-up and shut-down steps of the program. It only
// assembles menus and children; the features add their own commands to the
// menus (and their windows to mdiArea) through the public members below.
class TfrmMain : public QMainWindow {
  Q_OBJECT

 public:
  // Creates the window (FormCreate): settings from the store, exception
  // handler, placement, codec password, title, edit commands, and an emptied
  // "data" sub-folder of the data folder.
  explicit TfrmMain(QWidget* parent = nullptr);
  ~TfrmMain() override;

  // --- Start-up and shut-down ---

  // Recognises a batch call ("batchmode" and a file, see batchCallCandidate)
  // and records it: sets batchMode, keeps the window hidden and sets
  // osFileName to the file when it exists (clears it otherwise).
  bool IsBatchMode(const std::vector<std::string>& args);

  // Runs once, right after the window was first shown: the connection list
  // when the settings ask for it, the update timer, the command-line project.
  void FormShow();

  // The close handler: false refuses the close (a project's load runs, or a
  // project window stays open). Otherwise the project and connection list
  // windows are closed, the placement (not in batch mode) and the settings
  // are written.
  bool FormClose();
  // True once quitting has been confirmed for the windows with unposted
  // changes: they close without asking again.
  bool quitConfirmed() const { return quitConfirmed_; }

  void tBatchTimer();
  void tUpdateTimer();

  // The application's exception handler: logs the exception when the
  // exception log is on; ignores EInvalidOperation; in batch mode writes the
  // message to standard error and ends the run with exit code 1; otherwise
  // shows the message in an error dialog.
  void appException(QObject* sender, const std::exception_ptr& e);

  // Ends a batch run: closes the window (FormClose) and ends the process's
  // event loop with the exit code.
  void finishBatchRun(int exitCode);

  // A stop of the batch run asked from outside (SIGINT, SIGTERM): from then
  // on batchStopAsked() is true, and batchStopRequested() tells a running
  // load, which ends as the stop command ends it.
  void askBatchStop();
  bool batchStopAsked() const { return batchStopAsked_; }

 signals:
  void batchStopRequested();

 public:
  // --- Commands ---

  // "New Project" (Ctrl+N): a new project window through the project opener.
  void actNewProjectExecute();
  // "Open Project" (Ctrl+O), also the click of a recent-projects entry: the
  // file is the entry's path for an entry of popupProjectFiles, osFileName
  // with no sender or a project window as sender, else the one chosen in the
  // open dialog odProject (nothing happens when it is cancelled); the
  // project opener opens it.
  void actOpenProjectExecute(QObject* sender = nullptr);
  // Puts a project file first in the recent projects list; false (after the
  // error dialog) when the list cannot be written.
  bool saveFileToMenuFile(const std::string& fileName);
  // Refills popupProjectFiles from the recent projects list (at most 10).
  void popupProjectFilesPopup();
  // "Program Options": the options window, modal.
  void actOptionExecute();
  // "Create Migration Project from Oracle Schema": the Oracle-to-JSON
  // wizard (OraToJSONCommand.h).
  void actOraToJSONExecute();
  // Points the Edit menu at the standard edit commands of the focused control.
  void DeactivateAdvMemoMenus();

  // --- Child windows (DBWindowDispatcher.cpp, ChildWindowMenus.cpp) ---

  // Opens the database window of a connection description: as a child of
  // the frame when jsonDS is "MDIChildType", else modally as a picker of the
  // data-source description jsonDS (the caller then reads the window's
  // result and frees it). Null when nothing was opened: kind "JSON File", a
  // description with no members, no live connection, a kind of no window.
  TfrmDBWindow* openDBWindow(const std::string& dbType, const std::string& jsonConnection,
                             const std::string& jsonDS);
  // Shows the child window held in the tag of a "Window" menu item.
  void childWindowShow(QAction* item);
  // Removes every tagged "Action" item and the "Window" item of frm.
  void ClearActionMenu(QObject* frm);
  // Points the Edit menu at the commands of the focused source editor.
  void ActivateAdvMemoMenus();

  // --- Connection list (TfrmConnList.cpp) ---

  // The list of the open connection list window, else the hidden list
  // tlConnList freshly read from the file.
  TConnListModel& getConnList();
  // Writes the list to the file; false (after the error dialog) on failure.
  bool saveConnList(TConnListModel& list);

  void setProjectOpener(std::unique_ptr<IProjectOpener> opener);
  IProjectOpener& projectOpener() const { return *projectOpener_; }

  // --- Shared with child windows and features ---

  QMdiArea* mdiArea = nullptr;
  QMenu* File1 = nullptr;
  QMenu* Edit1 = nullptr;
  QMenu* Action1 = nullptr;
  QMenu* Tools1 = nullptr;
  QMenu* Window1 = nullptr;
  QMenu* Help1 = nullptr;
  QToolBar* tbMain = nullptr;

  QAction* actPageSetup = nullptr;  // the print set-up every print command uses
  QAction* actNewProject = nullptr;
  QAction* actOpenProject = nullptr;
  // The drop-down of the tool bar's Open Project button: recent projects.
  QMenu* popupProjectFiles = nullptr;
  QAction* actExit = nullptr;
  QAction* actOption = nullptr;
  QAction* actOraToJSON = nullptr;
  QAction* actArrange = nullptr;
  QAction* actCascade = nullptr;
  // Edit menu: cut, copy, paste, delete, undo, select all.
  QAction* actEditCut = nullptr;
  QAction* actEditCopy = nullptr;
  QAction* actEditPaste = nullptr;
  QAction* actEditDelete = nullptr;
  QAction* actEditUndo = nullptr;
  QAction* actEditSelectAll = nullptr;
  // "Configure Database Connections", set by the connection list; FormShow
  // triggers it when showConnWindow is set.
  QAction* actConnList = nullptr;
  // "Help" (F1), "Technical Support", "Product Information" (HelpCommands.cpp).
  QAction* actHelp = nullptr;
  QAction* actTechSupport = nullptr;
  QAction* actProdInfo = nullptr;
  QAction* actAbout = nullptr;  // the about box

  QTimer* tUpdate = nullptr;  // 6000 ms, one shot, started by FormShow
  QTimer* tBatch = nullptr;   // 500 ms, one shot, started for a batch call

  // Ends the process's event loop with the exit code (batch runs); tests
  // replace it, since a stopped loop cannot run again in the same process.
  std::function<void(int exitCode)> exitProcess;

  // The grid styles, menu styler and image list the child windows draw with.
  TSharedStyles styles;

  TCodec ds;                // protects the connection list and the project files
  int frmCnt = 0;           // running number of child window names ("frm" and the number)
  std::string osFileName;   // the project named on the command line
  TExceptionLog debugMain;  // the exception log

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void buildMenus();
  void updateWindowCommands();

  // Points one Edit menu item at a new command, cutting only the connection
  // made for its previous command (Qt's own connections of the item stay).
  void setEditCommand(QAction* action, std::function<void()> command);

  std::unique_ptr<IProjectOpener> projectOpener_;
  std::map<QAction*, QMetaObject::Connection> editCommands_;
  bool shown_ = false;
  bool quitConfirmed_ = false;
  bool batchStopAsked_ = false;
};
