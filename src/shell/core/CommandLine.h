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

// True when the path names an existing file (not a folder).
bool existingFile(const std::string& path);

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
};

TCommandLinePlan planCommandLine(const std::vector<std::string>& args,
                                 const std::function<bool(const std::string&)>& fileExists = existingFile);
