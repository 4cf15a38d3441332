#pragma once

class TfrmMain;

// The tasks of the main window's one-shot update timer, six seconds after
// the window was first shown: the Oracle client warning, then the update
// check.
void runUpdateTimerTasks(TfrmMain& frmMain);
