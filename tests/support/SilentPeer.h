#pragma once

// A server on 127.0.0.1 that accepts every connection and never answers: it
// reads what the client sends and drops it, and it never closes a
// connection by itself. Its system acknowledges data and keep-alive probes,
// so to the client it looks like a live server that is busy for ever.

#include <atomic>
#include <thread>
#include <vector>

namespace rudo::test {

class SilentPeer {
 public:
  SilentPeer();
  ~SilentPeer();
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;

  int port() const { return port_; }
  // How many connections it has accepted so far.
  int accepted() const { return accepted_; }

 private:
  void run();

  int listen_ = -1;
  int port_ = 0;
  int wakeFds_[2] = {-1, -1};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

}  // namespace rudo::test
