#include "shell/core/FileHelpers.h"

#include <filesystem>

namespace fs = std::filesystem;

std::int64_t fileSizeOf(const std::string& path) {
  std::error_code ec;
  const fs::path p(path);
  if (!fs::is_regular_file(p, ec)) return 0;
  const std::uintmax_t size = fs::file_size(p, ec);
  return ec ? 0 : static_cast<std::int64_t>(size);
}
