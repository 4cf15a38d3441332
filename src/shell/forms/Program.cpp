#include "shell/forms/Program.h"

#include <QTimer>
#include <iostream>

#include "shell/core/CommandLine.h"
#include "shell/core/DataFolder.h"
#include "shell/core/Settings.h"
#include "shell/forms/TApplication.h"
#include "shell/forms/TfrmMain.h"

namespace {

const char* const kTitle = "RudoriverAdivevaz";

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
  if (!args.empty() && frmMain->IsBatchMode(args) && existingFile(frmMain->osFileName))
    frmMain->tBatch->start();
  if (!batchMode) frmMain->show();
  return {std::move(frmMain), 0};
}

int runProgram(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (planCommandLine(args).start == TCommandLinePlan::Start::Refused) {
    // Nothing starts, so no display is needed to say why.
    return startProgram(args).exitCode;
  }
  if (!batchCallCandidate(args).empty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
      qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  // The command line is the program's own: Qt gets none of its arguments.
  static int qtArgc = 1;
  TApplication app(qtArgc, argv);
  TProgramStart start = startProgram(args);
  if (!start.frmMain) return start.exitCode;
  return app.exec();
}
