#pragma once

// A server that does not answer log-offs, for checks that an action lets its
// Oracle sessions go without waiting for one: the test driver holds every
// log-off while the action runs on the calling thread. An action that waits
// for a log-off would wait for ever, so a watchdog releases the log-offs
// after a generous bound: such an action then ends, and the check fails
// instead of hanging the test.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/oracle/OraLogoffs.h"
#include "support/oracle/TSqliteOraDriver.h"

namespace rudo::test {

class LogoffHold {
 public:
  static constexpr std::chrono::seconds kBound{30};

  explicit LogoffHold(TSqliteOraDriver& driver) : driver_(driver), before_(logoffsSoFar(driver)) {}
  // No log-off is left held behind the check.
  ~LogoffHold() {
    driver_.releaseLogoffs();
    waitForOraLogoffs(kBound);
  }
  LogoffHold(const LogoffHold&) = delete;
  LogoffHold& operator=(const LogoffHold&) = delete;

  // Runs `act` with every log-off held; true when it came back on its own
  // (before the watchdog let the log-offs go) with no log-off done.
  bool returnsWhileHeld(const std::function<void()>& act) {
    driver_.holdLogoffs();
    std::mutex lock;
    std::condition_variable ended;
    bool done = false, released = false;
    std::thread watchdog([&] {
      std::unique_lock<std::mutex> guard(lock);
      if (ended.wait_for(guard, kBound, [&] { return done; })) return;
      released = true;
      driver_.releaseLogoffs();
    });
    act();
    {
      std::lock_guard<std::mutex> guard(lock);
      done = true;
    }
    ended.notify_all();
    watchdog.join();
    return !released && driver_.logoffs() == before_;
  }

  // True once `count` log-offs wait for the server (within the bound).
  bool held(int count) const {
    const auto end = std::chrono::steady_clock::now() + kBound;
    while (driver_.heldLogoffs() < count && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return driver_.heldLogoffs() == count;
  }

  // Lets the server answer: true once every connection handed over has
  // ended. done(): the log-offs done since the hold began.
  bool release() {
    driver_.releaseLogoffs();
    return waitForOraLogoffs(kBound);
  }
  int done() const { return driver_.logoffs() - before_; }

 private:
  // Once the log-offs still running from before (sessions the test let go
  // earlier) have ended.
  static int logoffsSoFar(TSqliteOraDriver& driver) {
    waitForOraLogoffs(kBound);
    return driver.logoffs();
  }

  TSqliteOraDriver& driver_;
  const int before_;
};

}  // namespace rudo::test
