#pragma once

#include <exception>
#include <string>
#include <vector>

// The exception log: one entry per unhandled exception, appended to its file
// (earlier entries are kept), written only while logging to the file is on
// (the "debug" command-line argument). An entry holds the local date and
// time, the exception's class, where it occurred, its message and the call
// stack at the point where the exception reached the handler.
class TExceptionLog {
 public:
  void setFileName(std::string fileName) { fileName_ = std::move(fileName); }
  const std::string& fileName() const { return fileName_; }
  void setLogToFile(bool on) { logToFile_ = on; }
  bool logToFile() const { return logToFile_; }

  // Appends the entry when logging to the file is on. False when it is off or
  // the file cannot be written.
  bool log(const std::exception_ptr& e, const std::string& where) const;

  // The entry's text (lines ending with "\n").
  static std::string entryText(const std::exception_ptr& e, const std::string& where,
                               const std::vector<std::string>& stack);

  // The exception's class name (demangled) and message.
  static std::string className(const std::exception_ptr& e);
  static std::string message(const std::exception_ptr& e);

  // The calling thread's stack, innermost frame first, without this call.
  static std::vector<std::string> currentStack();

 private:
  std::string fileName_;
  bool logToFile_ = false;
};
