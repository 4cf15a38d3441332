#pragma once

// Watches a named pipe that a command must never wait on: once the command
// has run for `limit` without ending, a writer comes and goes on the pipe
// (again and again, until the watch ends), so that a reading waiting for one
// ends and the test goes on to fail instead of hanging. `waited` tells that
// a writer was needed.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

class PipeWaitWatch {
 public:
  explicit PipeWaitWatch(std::string pipe, std::chrono::seconds limit = std::chrono::seconds(10))
      : pipe_(std::move(pipe)), watcher_([this, limit] {
          const auto start = std::chrono::steady_clock::now();
          while (!ended_) {
            if (std::chrono::steady_clock::now() - start > limit) {
              const int writer = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
              if (writer >= 0) {
                waited_ = true;
                ::close(writer);
              }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~PipeWaitWatch() { end(); }
  PipeWaitWatch(const PipeWaitWatch&) = delete;
  PipeWaitWatch& operator=(const PipeWaitWatch&) = delete;

  void end() {
    ended_ = true;
    if (watcher_.joinable()) watcher_.join();
  }
  bool waited() const { return waited_; }

 private:
  std::string pipe_;
  std::atomic<bool> ended_{false};
  std::atomic<bool> waited_{false};
  std::thread watcher_;
};
