/*
 * Runs two start-up notices in order, the first given the main window.
 */
#include "shell/forms/UpdateTimerTasks.h"

#include "shell/forms/HelpCommands.h"
#include "shell/forms/TfrmMain.h"

void runUpdateTimerTasks(TfrmMain& frmMain) {
  showOracleClientWarning(&frmMain);
  checkForUpdate();
}
