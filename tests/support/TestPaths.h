#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace rudo::test {

// The repository's root folder (for tests/data and scripts).
std::filesystem::path sourceDir();

// The shared folder of published test vectors: RUDO_SHARED_DIR, else the
// folder the build was configured with (beside the repository). Tests that
// need it skip where it is absent.
std::filesystem::path sharedDir();

// The bytes of a file (empty when it cannot be read).
std::string readFile(const std::filesystem::path& path);

// A fresh, empty temporary folder that is removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Makes a home folder under root: HOME and the XDG folders (configuration,
// data, state, cache, runtime) inside it. Returns each variable's name and
// value, for the environment of this process or of a program a test starts.
std::vector<std::pair<std::string, std::string>> makeHomeFolders(const std::filesystem::path& root);

// A temporary home folder for one test process: HOME and the XDG folders
// point into a fresh temporary folder (removed with the object), so nothing
// the process or the programs it starts write (settings stores, Qt's own
// files) reaches the user's files. The test mains make one first of all.
class TempHome {
 public:
  TempHome();
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

}  // namespace rudo::test
