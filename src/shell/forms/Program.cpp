#include "shell/forms/Program.h"

#include <QTimer>
#include <chrono>
#include <iostream>

#include "platform/oracle/OraLogoffs.h"
#include "shell/core/CommandLine.h"
#include "shell/core/DataFolder.h"
#include "shell/core/Settings.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/StopSignals.h"
#include "shell/forms/TApplication.h"
#include "shell/forms/TfrmMain.h"

namespace {

const char* const kTitle = "RudoriverAdivevaz";
// How long the exit waits for the log-offs of Oracle connections still
// ending (OraLogoffs.h).
constexpr std::chrono::seconds kExitLogoffWait{3};
const char* const kNoDisplay =
    "RudoriverAdivevaz needs a graphical display, and none is available (DISPLAY and WAYLAND_DISPLAY are "
    "not set). Start it from a desktop session or under a virtual display such as xvfb-run; a batch run "
    "(a project file and \"batchmode\") needs no display.";

// Whether the windowing platform Qt would pick can reach a display. A platform
// named in QT_QPA_PLATFORM other than xcb and wayland (offscreen, vnc ...)
// needs none.
bool displayAvailable() {
  const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM").trimmed().toLower();
  const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
  const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  if (platform.isEmpty()) return x11 || wayland;
  if (platform.startsWith("xcb")) return x11;
  if (platform.startsWith("wayland")) return wayland;
  return true;
}

}  // namespace

TProgramStart startProgram(const std::vector<std::string>& args) {
  const TCommandLinePlan plan = planCommandLine(args);
  if (plan.start == TCommandLinePlan::Start::Refused) {
    std::cerr << plan.error << std::endl;
    return {nullptr, 1};
  }
  // Known before the main window exists, so that nothing of its creation
  // shows a dialog in a batch run.
  batchMode = plan.start == TCommandLinePlan::Start::Batch;
  setDefaultSettings();
  QCoreApplication::setOrganizationName("FennadroSoftware");
  QCoreApplication::setApplicationName(kTitle);

  auto frmMain = std::make_unique<TfrmMain>();
  frmMain->debugMain.setFileName(getDataFolder() + "data/debug.log");
  frmMain->debugMain.setLogToFile(plan.debugLog);
  if (args.size() == 1) frmMain->osFileName = plan.osFileName;
  if (!args.empty() && frmMain->IsBatchMode(args) && existingFile(frmMain->osFileName)) {
    // Ctrl-C or a service stop ends the run as the stop command does, so
    // that its log and discard file say which records were not loaded.
    TfrmMain* window = frmMain.get();
    watchStopSignals(window, [window] { window->askBatchStop(); });
    frmMain->tBatch->start();
  }
  if (!batchMode) frmMain->show();
  if (!plan.notice.empty() && !batchMode) {
    // Once the window is on the screen, so that the message lies above it.
    TfrmMain* window = frmMain.get();
    QTimer::singleShot(0, window, [window, notice = plan.notice] {
      messageError(QString::fromStdString(notice), window);
    });
  }
  return {std::move(frmMain), 0};
}

int runProgram(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (planCommandLine(args).start == TCommandLinePlan::Start::Refused) {
    // Nothing starts, so no display is needed to say why.
    return startProgram(args).exitCode;
  }
  if (!displayAvailable()) {
    if (batchCallCandidate(args).empty()) {
      // Qt would abort without a word a user understands.
      std::cerr << kNoDisplay << std::endl;
      return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  // The command line is the program's own: Qt gets none of its arguments.
  static int qtArgc = 1;
  TApplication app(qtArgc, argv);
  int exitCode = 0;
  {
    TProgramStart start = startProgram(args);
    if (!start.frmMain) return start.exitCode;
    exitCode = app.exec();
  }
  // The windows are gone, their Oracle connections handed to log-offs of
  // their own: the exit waits for those a moment, never for a server that
  // does not answer.
  waitForOraLogoffs(kExitLogoffWait);
  return exitCode;
}
