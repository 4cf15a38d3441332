#include "shell/core/FileHelpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

std::int64_t fileSizeOf(const std::string& path) {
  std::error_code ec;
  const fs::path p(path);
  if (!fs::is_regular_file(p, ec)) return 0;
  const std::uintmax_t size = fs::file_size(p, ec);
  return ec ? 0 : static_cast<std::int64_t>(size);
}

std::string appendFileRefusal(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  switch (status.type()) {
    case fs::file_type::fifo: return "it is a named pipe, not a file.";
    case fs::file_type::socket: return "it is a socket, not a file.";
    case fs::file_type::directory: return "it is a folder, not a file.";
    default: return {};
  }
}

std::string writeWholeFile(const std::string& path, std::string_view bytes) {
  const auto failed = [&path](const std::string& why) { return "Unable to write file " + path + ": " + why; };
  // A link is followed: the file it names is replaced, the link stays.
  std::error_code ec;
  fs::path target(path);
  if (fs::is_symlink(target, ec))
    if (fs::path resolved = fs::canonical(target, ec); !ec) target = resolved;
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string tempName(".");
  tempName.append(target.filename().string()).append(".XXXXXX");
  std::string temp = (folder / tempName).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return failed(std::strerror(errno));
  const auto fail = [&](int error) {
    ::close(fd);
    ::unlink(temp.c_str());
    return failed(std::strerror(error));
  };
  // The file keeps the permissions it has; a new one gets the usual ones.
  struct stat existing {};
  mode_t mode;
  if (::stat(target.c_str(), &existing) == 0) {
    mode = existing.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0) return fail(errno);
  for (const char* p = bytes.data(); p != bytes.data() + bytes.size();) {
    const ssize_t n = ::write(fd, p, static_cast<size_t>(bytes.data() + bytes.size() - p));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? errno : EIO);
    p += n;
  }
  // The bytes reach the disk before the name changes: a full disk is told
  // now, not after the old file is gone.
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return failed(std::strerror(error));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return failed(std::strerror(error));
  }
  return {};
}

std::string writeWholeFile(const std::string& path, const std::function<bool(QIODevice&, std::string& error)>& writer) {
  // The content is made in memory first, then written whole.
  QByteArray content;
  QBuffer buffer(&content);
  buffer.open(QIODevice::WriteOnly);
  std::string why;
  if (!writer(buffer, why))
    return "Unable to write file " + path + ": " + (why.empty() ? std::string("the content could not be made") : why);
  buffer.close();
  return writeWholeFile(path, std::string_view(content.constData(), static_cast<size_t>(content.size())));
}
