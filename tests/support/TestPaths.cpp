#include "support/TestPaths.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace rudo::test {

std::filesystem::path sourceDir() {
  if (const char* d = std::getenv("RUDO_SOURCE_DIR")) return d;
  return std::filesystem::current_path();
}

std::filesystem::path sharedDir() {
  if (const char* d = std::getenv("RUDO_SHARED_DIR")) return d;
  return sourceDir() / ".." / "shared";
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "rudo-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary folder");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace rudo::test
