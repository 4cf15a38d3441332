/*
 * Finds the folders tests read from, reads files whole, and builds throwaway folders for a test
 * process. TempHome relies on its TempDir member being made before its constructor body runs,
 * hands that folder to makeHomeFolders, and puts the returned pairs into the environment.
 */
#include "support/TestPaths.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace rudo::test {

std::filesystem::path sourceDir() {
  if (const char* d = std::getenv("RUDO_SOURCE_DIR")) return d;
  return std::filesystem::current_path();
}

std::filesystem::path sharedDir() {
  // A variable that is set but empty counts as unset here, so the search goes on to the next
  // choice.
  if (const char* d = std::getenv("RUDO_SHARED_DIR"); d && *d) return d;
  if (const char* d = std::getenv("RUDO_SHARED_DIR_DEFAULT"); d && *d) return d;
  return sourceDir() / ".." / "shared";
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "rudo-test-XXXXXX").string();
  // mkdtemp replaces the six X characters inside the string itself, so the path is known only
  // after this call.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary folder");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error code form reports a failed removal without throwing, which a destructor must not do.
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::pair<std::string, std::string>> makeHomeFolders(const std::filesystem::path& root) {
  const std::pair<const char*, const char*> folders[] = {
      {"HOME", "home"},
      {"XDG_CONFIG_HOME", "home/.config"},
      {"XDG_DATA_HOME", "home/.local/share"},
      {"XDG_STATE_HOME", "home/.local/state"},
      {"XDG_CACHE_HOME", "home/.cache"},
      {"XDG_RUNTIME_DIR", "runtime"}};
  std::vector<std::pair<std::string, std::string>> vars;
  for (const auto& [name, sub] : folders) {
    const std::filesystem::path p = root / sub;
    std::filesystem::create_directories(p);
    vars.emplace_back(name, p.string());
  }
  // Qt wants the runtime folder private to its user.
  std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  return vars;
}

TempHome::TempHome() {
  // The last argument replaces values already set. They stay set after the object and its folder
  // are gone.
  for (const auto& [name, value] : makeHomeFolders(dir_.path())) ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace rudo::test
