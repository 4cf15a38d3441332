#pragma once

#include <filesystem>

namespace rudo::test {

// The repository's root folder (for tests/data and scripts).
std::filesystem::path sourceDir();

// The shared folder beside the repository (published test vectors).
std::filesystem::path sharedDir();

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

}  // namespace rudo::test
