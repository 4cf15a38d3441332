#include "shell/core/FileHelpers.h"

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

void clearDataFolder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || path[0] != '/')
    throw std::invalid_argument("The data folder must be given as an absolute path, not \"" + path + "\".");
  const fs::path folder(path.substr(0, slash + 1) + "data");
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    if (it->symlink_status(ignored).type() == fs::file_type::directory) continue;
    fs::remove(it->path(), ignored);
  }
}

std::int64_t fileSizeOf(const std::string& path) {
  std::error_code ec;
  const fs::path p(path);
  if (!fs::is_regular_file(p, ec)) return 0;
  const std::uintmax_t size = fs::file_size(p, ec);
  return ec ? 0 : static_cast<std::int64_t>(size);
}
