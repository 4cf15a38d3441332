#include "shell/core/FileHelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "access/bson/JsonParse.h"

namespace fs = std::filesystem;

std::string keepFileAside(const std::string& path) {
  std::string target = path + ".unreadable";
  std::error_code ec;
  for (int n = 2; fs::exists(fs::symlink_status(target, ec)); ++n) target = path + ".unreadable." + std::to_string(n);
  if (::rename(path.c_str(), target.c_str()) != 0) return std::strerror(errno);
  return {};
}

namespace {

// Why a file opened for reading is not read, by its kind.
std::string notAFileRefusal(mode_t mode) {
  if (S_ISFIFO(mode)) return "it is a named pipe, not a file.";
  if (S_ISSOCK(mode)) return "it is a socket, not a file.";
  if (S_ISDIR(mode)) return "it is a folder, not a file.";
  return "it is a device, not a file.";
}

// The file is opened without waiting and only then looked at: a named pipe
// put under the name after the caller's check (or the user's choice) would
// make a plain open wait for a writer, for ever when there is none, and a
// device may never end. What is opened is what is read. The descriptor is
// that of a regular file (its status in `st`), or -1 with why not.
int openRegularFileDescriptor(const std::string& path, struct stat& st, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // A socket cannot be opened at all: it is named as the others are.
    why = appendFileRefusal(path);
    if (why.empty()) why = std::strerror(error);
    return -1;
  }
  if (::fstat(fd, &st) != 0)
    why = std::strerror(errno);
  else if (!S_ISREG(st.st_mode))
    why = notAFileRefusal(st.st_mode);
  if (why.empty()) return fd;
  ::close(fd);
  return -1;
}

template <class Bytes>
std::string readOpenedRegularFile(const std::string& path, Bytes& bytes) {
  bytes.clear();
  std::string error;
  struct stat st {};
  const int fd = openRegularFileDescriptor(path, st, error);
  if (fd < 0) return error;
  bytes.reserve(static_cast<size_t>(st.st_size));
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      break;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  if (!error.empty()) bytes.clear();
  return error;
}

}  // namespace

std::string openRegularFile(const std::string& path, std::ifstream& in) {
  if (in.is_open()) in.close();
  std::string why;
  struct stat st {};
  const int fd = openRegularFileDescriptor(path, st, why);
  if (fd < 0) return why;
  // The stream opens the descriptor's own file, not the name again.
  in.open("/proc/self/fd/" + std::to_string(fd), std::ios::binary);
  const int error = errno;
  ::close(fd);
  if (!in.is_open()) return std::strerror(error != 0 ? error : EIO);
  return {};
}

std::string openFileForWriting(std::ofstream& file, const std::string& path, std::ios::openmode mode) {
  if (file.is_open()) file.close();
  file.clear();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    // A named pipe without a reader, a socket or a folder: named by kind.
    if (std::string why = appendFileRefusal(path); !why.empty()) return why;
    errno = error;
    return {};
  }
  struct stat st {};
  std::string why;
  if (::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
    why = notAFileRefusal(st.st_mode);
  // The descriptor holds what was opened, whatever the name holds by now.
  if (why.empty()) file.open("/proc/self/fd/" + std::to_string(fd), mode);
  const int error = errno;
  ::close(fd);
  errno = error;
  return why;
}

std::string readRegularFile(const std::string& path, std::string& bytes) {
  return readOpenedRegularFile(path, bytes);
}

std::string readRegularFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  return readOpenedRegularFile(path, bytes);
}

std::string keepUnreadableJsonArrayFile(const std::string& path) {
  const QString name = QString::fromStdString(path);
  const QFileInfo info(name);
  if (!info.isFile() || info.size() == 0) return {};
  QFile file(name);
  if (file.open(QIODevice::ReadOnly)) {
    const QByteArray bytes = file.readAll();
    if (file.error() == QFileDevice::NoError &&
        parseJsonText(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))).is_array())
      return {};
  }
  return keepFileAside(path);
}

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

std::FILE* TWholeFileWriter::open() {
  discard();
  FRefusal.clear();
  // A link is followed: the file it names is replaced, the link stays.
  std::error_code ec;
  fs::path target(FPath);
  if (fs::is_symlink(target, ec))
    if (fs::path resolved = fs::canonical(target, ec); !ec) target = resolved;
  FTarget = target.string();
  // The file keeps the permissions it has; a new one gets the usual ones.
  struct stat existing {};
  mode_t mode;
  if (::stat(FTarget.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode)) {
      // Opening a named pipe would wait for a reader: refused, as a socket
      // and a folder are.
      if (FRefusal = appendFileRefusal(FTarget); !FRefusal.empty()) {
        errno = ENXIO;
        return nullptr;
      }
      // A device (/dev/null) is written to, never replaced.
      FDirect = true;
      FFile = std::fopen(FTarget.c_str(), "wb");
      return FFile;
    }
    mode = existing.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // The temporary name must fit the system's limit on a name as the final
  // name does: a name too long to take the additions gives a short one.
  const std::string name = target.filename().string();
  std::string tempName(".");
  if (name.size() + 8 <= NAME_MAX)
    tempName.append(name).append(".XXXXXX");
  else
    tempName.append("saving.XXXXXX");
  FTemp = (folder / tempName).string();
  const int fd = ::mkstemp(FTemp.data());
  if (fd < 0) {
    FTemp.clear();
    return nullptr;
  }
  if (::fchmod(fd, mode) != 0 || !(FFile = ::fdopen(fd, "wb"))) {
    const int error = errno;
    ::close(fd);
    ::unlink(FTemp.c_str());
    FTemp.clear();
    errno = error;
    return nullptr;
  }
  return FFile;
}

std::string TWholeFileWriter::openFailure(int error) const {
  if (!FRefusal.empty()) return FRefusal.substr(0, FRefusal.size() - (FRefusal.back() == '.' ? 1 : 0));
  return std::strerror(error ? error : EIO);
}

int TWholeFileWriter::commit(const std::atomic<bool>* stop) {
  if (!FFile) return EBADF;
  int error = 0;
  errno = 0;
  if (std::fflush(FFile) != 0) error = errno ? errno : EIO;
  // The bytes reach the disk before the name changes: a full disk is told
  // now, not after the old file is gone.
  if (!error && !FDirect && ::fsync(::fileno(FFile)) != 0) error = errno ? errno : EIO;
  errno = 0;
  if (std::fclose(FFile) != 0 && !error) error = errno ? errno : EIO;
  FFile = nullptr;
  if (!error && stop && *stop) error = ECANCELED;
  if (!error && !FDirect && ::rename(FTemp.c_str(), FTarget.c_str()) != 0) error = errno ? errno : EIO;
  if (error && !FDirect) ::unlink(FTemp.c_str());
  FTemp.clear();
  return error;
}

void TWholeFileWriter::discard() {
  if (FFile) std::fclose(FFile);
  FFile = nullptr;
  if (!FTemp.empty()) ::unlink(FTemp.c_str());
  FTemp.clear();
}

std::string writeWholeFile(const std::string& path, std::string_view bytes, const std::atomic<bool>* stop) {
  const auto failed = [&path](int error) { return "Unable to write file " + path + ": " + std::strerror(error); };
  if (stop && *stop) return kWriteStoppedText;
  TWholeFileWriter file(path);
  std::FILE* f = file.open();
  if (!f) return "Unable to write file " + path + ": " + file.openFailure(errno);
  errno = 0;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    const int error = errno ? errno : EIO;
    file.discard();
    return failed(error);
  }
  if (const int error = file.commit(stop))
    return error == ECANCELED && stop && *stop ? kWriteStoppedText : failed(error);
  return {};
}

std::string writeWholeFile(const std::string& path,
                           const std::function<bool(QIODevice&, std::string& error)>& writer,
                           const std::atomic<bool>* stop) {
  // The content is made in memory first, then written whole.
  QByteArray content;
  QBuffer buffer(&content);
  buffer.open(QIODevice::WriteOnly);
  std::string why;
  const bool made = writer(buffer, why);
  if (stop && *stop) return kWriteStoppedText;
  if (!made)
    return "Unable to write file " + path + ": " + (why.empty() ? std::string("the content could not be made") : why);
  buffer.close();
  return writeWholeFile(path, std::string_view(content.constData(), static_cast<size_t>(content.size())),
                        stop);
}

std::string exportFileKeptText(const std::string& path) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec))) return "The file " + path + " is as it was before the export.";
  return "No file " + path + " was made.";
}

std::string exportCancelledText(const std::string& path) {
  return "The export was cancelled. " + exportFileKeptText(path);
}

std::string exportFailedText(const std::string& error, const std::string& path) {
  return error + "\r\n" + exportFileKeptText(path);
}
