#pragma once

#include <functional>
#include <memory>
#include <string>

class TfrmMain;

// Opens migration projects for the main window: the command-line project
// when the main window is shown, and the batch call's project from the batch
// timer. The projects code installs its opener with
// TfrmMain::setProjectOpener; until then a stand-in answers.
class IProjectOpener {
 public:
  virtual ~IProjectOpener() = default;

  // Opens the project file in a new project window of `frmMain` (named "frm"
  // and frmMain.frmCnt, which it increments). In batch mode (batchMode) it
  // also starts the project's load at once and ends the run through
  // frmMain.finishBatchRun with the exit code (0 after a completed load, 1
  // when the project fails its checks or cannot be opened).
  virtual void openProject(TfrmMain& frmMain, const std::string& fileName) = 0;

  // "New Project": a new, unsaved project window of `frmMain`.
  virtual void newProject(TfrmMain& frmMain) = 0;
};

// The opener every main window starts with: the program entry installs the
// projects code's opener here before the main window is created; without one
// the stand-in answers.
using TProjectOpenerFactory = std::function<std::unique_ptr<IProjectOpener>()>;
void setProjectOpenerFactory(TProjectOpenerFactory factory);
std::unique_ptr<IProjectOpener> makeProjectOpener();

// The stand-in opener: it checks that the file exists ("Unable to find file "
// and the name) and otherwise reports that migration projects cannot be
// opened by this build; in batch mode it then ends the run with exit code 1.
class TStandInProjectOpener : public IProjectOpener {
 public:
  void openProject(TfrmMain& frmMain, const std::string& fileName) override;
  void newProject(TfrmMain& frmMain) override;
};
