#pragma once

#include <sys/resource.h>

#include <csignal>

namespace rudo::test {

// Lowers the process's file size limit for one scope: a write past it fails
// as it does on a full disk (the signal such a write raises is ignored).
struct FileSizeLimit {
  rlimit old{};
  void (*oldHandler)(int) = SIG_DFL;
  explicit FileSizeLimit(rlim_t bytes) {
    oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit lim = old;
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
};

}  // namespace rudo::test
