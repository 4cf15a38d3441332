#pragma once

#include <memory>
#include <string>
#include <vector>

class TfrmMain;

struct TProgramStart {
  std::unique_ptr<TfrmMain> frmMain;  // null when the command line starts nothing
  int exitCode = 0;                   // the exit code when nothing started
};

// The start of the process once the application object exists: reads the
// command line (arguments without the program path), gives the settings
// their defaults, creates the main window, configures the exception log and
// shows the window, or keeps it hidden for a batch call and starts the batch
// timer. A command line that is no valid call starts nothing: its message
// goes to standard error and the exit code is 1.
TProgramStart startProgram(const std::vector<std::string>& args);

// The program entry: the application object, startProgram and the event
// loop. A batch call runs on Qt's offscreen platform when no display is set.
int runProgram(int argc, char** argv);
