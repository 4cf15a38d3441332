#pragma once

#include <functional>
#include <string>
#include <vector>

// True once the command line is a batch call ("batchmode" and a project file).
// Set at start-up only; the project code reads it (no dialogs, exit codes).
extern bool batchMode;

// The project file of a batch call: with exactly two arguments, the other one
// when the first is "batchmode" (any letter case), and the first when the
// second is "batchmode" (so "batchmode batchmode" gives the first). Empty when
// the arguments form no batch call.
std::string batchCallCandidate(const std::vector<std::string>& args);

// True when the path names an existing regular file (not a folder, a named
// pipe or a device).
bool existingFile(const std::string& path);
// Why `path` cannot be opened as a file, or an empty text when it can: it
// does not exist ("Unable to find file ..."), it is a folder, or it is no
// regular file (a named pipe, a device, a socket: reading one may wait for
// ever, so it is never opened). existingFile is true exactly when this is
// empty.
std::string fileOpenRefusal(const std::string& path);

// What a command line (arguments without the program path) starts.
struct TCommandLinePlan {
  enum class Start {
    Normal,  // the main window is shown
    Batch,   // hidden; the batch timer hands osFileName to the project opener
    Refused  // nothing starts: `error` goes to standard error, exit code 1
  };
  Start start = Start::Normal;
  bool debugLog = false;   // "debug" alone: unhandled exceptions go to the exception log file
  std::string osFileName;  // the project file to open (an existing file named alone, or the batch file)
  std::string error;
  // A single argument that names no file that can be opened: the window
  // starts all the same and says why (fileOpenRefusal).
  std::string notice;
};

TCommandLinePlan planCommandLine(const std::vector<std::string>& args,
                                 const std::function<bool(const std::string&)>& fileExists = existingFile);
