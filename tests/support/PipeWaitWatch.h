#pragma once

// Watches a named pipe that a command must never wait on: once the command
// has run for `limit` without ending, a writer and a reader come and go on
// the pipe (again and again, until the watch ends), so that an opening for
// reading or for writing that waits for the other end ends, and the test
// goes on to fail instead of hanging (a write into the pipe then fails: the
// signal of a broken pipe is ignored from the watch's start). `waited`
// tells that the watch was not ended within the limit.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

class PipeWaitWatch {
 public:
  explicit PipeWaitWatch(std::string pipe, std::chrono::seconds limit = std::chrono::seconds(10))
      : pipe_(std::move(pipe)), watcher_([this, limit] {
          std::signal(SIGPIPE, SIG_IGN);
          const auto start = std::chrono::steady_clock::now();
          while (!ended_) {
            if (std::chrono::steady_clock::now() - start > limit) {
              waited_ = true;
              const int writer = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
              if (writer >= 0) ::close(writer);
              const int reader = ::open(pipe_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
              if (reader >= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                char drained[4096];
                while (::read(reader, drained, sizeof drained) > 0) {
                }
                ::close(reader);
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
