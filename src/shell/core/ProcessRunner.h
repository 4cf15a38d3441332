#pragma once

#include <atomic>
#include <string>
#include <vector>

// Files a started program reads its standard input from and writes its
// standard output to (empty: no redirection). The output file is truncated.
struct TProcessRedirects {
  std::string standardInputFile;
  std::string standardOutputFile;
};

// What became of a run, for callers that need more than the answer.
struct TProcessOutcome {
  bool started = false;   // the program was started
  bool finished = false;  // it was waited for and ended (normally or not)
  bool crashed = false;   // it ended by a signal
  int exitCode = -1;      // its exit code when it ended normally
  // Why the program could not be started or was not waited for to the end;
  // empty otherwise.
  std::string errorText;
  // The start of what the program wrote to standard error (only when waited
  // for; at most 64 KiB are kept).
  std::string standardError;
  // The wait's stop flag ended the program (it did not finish).
  bool stopped = false;
};

// Runs a program, hidden, and optionally waits for it to end.
//
// `verb` is "open" (any letter case) or empty; any other verb is refused.
// `file` is the program and `parameters` its arguments, handed over one by
// one: no command interpreter sees them, so no text in them can change what
// runs. `folder` is the working folder (empty: the current one).
//
// With `wait`, the events of the program's user interface keep being
// processed until the program ends (there is no time-out); when the
// application is ending meanwhile (QCoreApplication::exit), the wait is
// abandoned and the program is stopped. Without a running application object
// the call simply blocks until the program ends. Without `wait` the program
// is started on its own and the call returns at once.
//
// Answers whether the program was started; an abandoned wait answers false.
// `outcome`, when given, receives the details. `stop`, when given, is
// watched while the program is waited for: once it is set the program is
// killed and the wait ends (outcome: stopped).
bool runProcessAndWait(const std::string& verb, const std::string& file,
                       const std::vector<std::string>& parameters, bool wait, const std::string& folder,
                       const TProcessRedirects& redirects = {}, TProcessOutcome* outcome = nullptr,
                       const std::atomic<bool>* stop = nullptr);
