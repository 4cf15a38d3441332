/*
 * Turns an exception into a text entry and appends it to the log file. log() checks the switch and
 * the file name, opens the file, and only then takes the stack and builds the entry. Class name
 * and message each come from rethrowing the exception_ptr, so it must not be null.
 */
#include "shell/core/TExceptionLog.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <QDateTime>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <typeinfo>

#include "shell/core/FileHelpers.h"

namespace {

std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> d(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                std::free);
  // A name that cannot be demangled is returned as it came.
  return status == 0 && d ? std::string(d.get()) : std::string(name);
}

}  // namespace

std::string TExceptionLog::className(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    // typeid looks through the reference to the thrown type, so a std::runtime_error is not logged
    // as std::exception.
    return demangle(typeid(ex).name());
  } catch (...) {
    // A thrown int or other type outside std::exception still has type information here, but only
    // while its handler is running.
    const std::type_info* t = abi::__cxa_current_exception_type();
    return t ? demangle(t->name()) : std::string("unknown exception");
  }
}

std::string TExceptionLog::message(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "Unknown exception.";
  }
}

std::vector<std::string> TExceptionLog::currentStack() {
  void* frames[64];
  const int n = backtrace(frames, 64);
  std::vector<std::string> out;
  std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, n), std::free);
  // Frame 0 is this function, so at most 63 of the 64 captured frames are returned.
  for (int i = 1; i < n; ++i) out.emplace_back(symbols ? symbols.get()[i] : "?");
  return out;
}

std::string TExceptionLog::entryText(const std::exception_ptr& e, const std::string& where,
                                     const std::vector<std::string>& stack) {
  std::string t = QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss.zzz").toStdString();
  t += " Unhandled exception\n";
  t += "  Class: " + className(e) + "\n";
  t += "  Where: " + (where.empty() ? std::string("unknown") : where) + "\n";
  t += "  Message: " + message(e) + "\n";
  t += "  Call stack:\n";
  for (size_t i = 0; i < stack.size(); ++i) t += "    #" + std::to_string(i) + " " + stack[i] + "\n";
  return t;
}

bool TExceptionLog::log(const std::exception_ptr& e, const std::string& where) const {
  if (!logToFile_ || fileName_.empty()) return false;
  // Opened without waiting: a named pipe put under the log's name would keep
  // the handler, and the program with it, waiting for a reader.
  std::ofstream out;
  if (!openFileForWriting(out, fileName_, std::ios::app | std::ios::binary).empty() || !out) return false;
  out << entryText(e, where, currentStack()) << "\n";
  return static_cast<bool>(out);
}
