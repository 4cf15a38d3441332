/*
 * Holds one process-wide factory that decides which opener a main window gets, and a fallback
 * opener that only reports errors. The factory has to be set before makeProjectOpener runs,
 * because an opener already made is not replaced here.
 */
#include "shell/forms/ProjectOpener.h"

#include "shell/core/CommandLine.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/TfrmMain.h"

void TStandInProjectOpener::openProject(TfrmMain& frmMain, const std::string& fileName) {
  const QString name = QString::fromStdString(fileName);
  if (const std::string why = fileOpenRefusal(fileName); !why.empty()) {
    messageError(QString::fromStdString(why), &frmMain);
  } else {
    messageError("Unable to open project " + name + ": migration projects are not available in this build.",
                 &frmMain);
  }
  // Both branches reach this, so a batch run ends whichever message was given.
  if (batchMode) frmMain.finishBatchRun(1);
}

void TStandInProjectOpener::newProject(TfrmMain& frmMain) {
  messageError("Migration projects are not available in this build.", &frmMain);
}

namespace {

// The static is built on first use, so its state does not depend on initialisation order between
// source files.
TProjectOpenerFactory& openerFactory() {
  static TProjectOpenerFactory f;
  return f;
}

}  // namespace

void setProjectOpenerFactory(TProjectOpenerFactory factory) { openerFactory() = std::move(factory); }

std::unique_ptr<IProjectOpener> makeProjectOpener() {
  if (openerFactory()) return openerFactory()();
  return std::make_unique<TStandInProjectOpener>();
}
