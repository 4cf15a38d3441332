#include "shell/core/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

std::string reason() { return std::strerror(errno); }

// Opens the temporary file of a save as a new file. Something already under
// that name (a file left by a broken save, a link) is removed, never written
// through, and the name is tried once more.
int openTemporary(const std::string& path, std::string& temp) {
  temp = privateFileTemporary(path);
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  const int fd = ::open(temp.c_str(), flags, 0600);
  if (fd >= 0 || errno != EEXIST || ::unlink(temp.c_str()) != 0) return fd;
  return ::open(temp.c_str(), flags, 0600);
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::string privateFileTemporary(const std::string& path) {
  const std::filesystem::path p(path);
  // FNV-1a of the file name: the same name gives the same temporary file, so
  // one left by a broken save is found and replaced by the next.
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : p.filename().string()) hash = (hash ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  std::string name(1, '.');
  name.append(hex).append(".saving");
  return (p.parent_path() / name).string();
}

bool makePrivateDirectory(const std::string& folder) {
  namespace fs = std::filesystem;
  fs::path dir(folder);
  if (!dir.has_filename()) dir = dir.parent_path();
  std::error_code ec;
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return fs::is_directory(dir, ec);
}

std::string savePrivateFile(const std::string& path, std::string_view bytes) {
  mode_t mode = 0600;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 0600;
  std::string temp;
  const int fd = openTemporary(path, temp);
  if (fd < 0) return reason();
  std::string error;
  if (::fchmod(fd, mode) != 0 || !writeAll(fd, bytes) || ::fsync(fd) != 0) error = reason();
  if (::close(fd) != 0 && error.empty()) error = reason();
  if (error.empty() && ::rename(temp.c_str(), path.c_str()) != 0) error = reason();
  if (!error.empty()) ::unlink(temp.c_str());
  return error;
}

void keepFilePrivate(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  const int created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (created >= 0) {
    ::close(created);
    return;
  }
  // Without waiting: a named pipe under the name would wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) ::fchmod(fd, st.st_mode & 0700);
  ::close(fd);
}
