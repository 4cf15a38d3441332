#include "shell/forms/UpdateTimerTasks.h"

void runUpdateTimerTasks(TfrmMain& frmMain) {
  // The Oracle client warning and the update check belong here; neither
  // exists in this build yet, so the timer does nothing when it fires.
  (void)frmMain;
}
