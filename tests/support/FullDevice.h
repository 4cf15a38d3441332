#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <string>

namespace rudo::test {

// A device that takes no bytes, as /dev/full does ("No space left on
// device"), made as a node of its own in a test's folder: a write that
// replaced it by a file would replace only this node, never the system's.
// Empty when the process may not make device nodes (the test then skips).
inline std::filesystem::path makeFullDevice(const std::filesystem::path& folder, const std::string& name = "full") {
  const std::filesystem::path node = folder / name;
  if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) return {};
  return node;
}

inline bool isCharDevice(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace rudo::test
