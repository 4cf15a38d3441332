/*
 * Works out the names under which the Oracle client may be found and probes which of them loads. A
 * list set by a caller takes the place of the built-in names while it is not empty; it is shared
 * by all threads and guarded by one mutex.
 */
#include "platform/oracle/OracleClientLibrary.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace {

std::mutex& namesMutex() {
  static std::mutex m;
  return m;
}

std::vector<std::string>& replacedNames() {
  static std::vector<std::string> names;
  return names;
}

std::vector<std::string> builtInNames() {
  std::vector<std::string> names;
  if (const char* home = std::getenv("ORACLE_HOME"); home && *home)
    names.push_back(std::string(home) + "/lib/" + oracleClientLibrary);
  names.emplace_back(oracleClientLibrary);
  for (const char* release : {"23.1", "21.1", "19.1", "18.1", "12.1", "11.1"})
    names.push_back(std::string(oracleClientLibrary) + "." + release);
  return names;
}

}  // namespace

std::vector<std::string> oracleClientLibraryNames() {
  {
    std::lock_guard lock(namesMutex());
    // The copy is made under the lock, so a concurrent replacement cannot change the list while it
    // is read.
    if (!replacedNames().empty()) return replacedNames();
  }
  return builtInNames();
}

std::vector<std::string> setOracleClientLibraryNames(std::vector<std::string> names) {
  std::lock_guard lock(namesMutex());
  std::vector<std::string> previous = std::move(replacedNames());
  replacedNames() = std::move(names);
  return previous;
}

std::string findOracleClientLibrary() { return findOracleClientLibrary(oracleClientLibraryNames()); }

std::string findOracleClientLibrary(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (name.empty()) continue;
    // The handle is closed at once because the caller gets a name, not a loaded library.
    if (void* handle = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL)) {
      ::dlclose(handle);
      return name;
    }
  }
  return {};
}
