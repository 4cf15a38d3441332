#include "platform/oracle/OraLogoffs.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace {

struct TLogoffs {
  std::mutex lock;
  std::condition_variable ended;
  int running = 0;
};

// Never destroyed: a log-off still hanging when the process exits may end
// while the static objects are destroyed, and then still counts itself off.
TLogoffs& logoffs() {
  static TLogoffs* const state = new TLogoffs;
  return *state;
}

void endNow(std::vector<std::shared_ptr<void>>& objects) {
  for (std::shared_ptr<void>& object : objects) object.reset();
  TLogoffs& state = logoffs();
  {
    std::lock_guard<std::mutex> guard(state.lock);
    --state.running;
  }
  state.ended.notify_all();
}

}  // namespace

void endOraConnectionInBackground(std::vector<std::shared_ptr<void>> objects) {
  TLogoffs& state = logoffs();
  {
    std::lock_guard<std::mutex> guard(state.lock);
    ++state.running;
  }
  auto held = std::make_shared<std::vector<std::shared_ptr<void>>>(std::move(objects));
  try {
    std::thread([held] { endNow(*held); }).detach();
  } catch (const std::system_error&) {
    endNow(*held);  // no thread to be had: the caller waits after all
  }
}

int oraLogoffsRunning() {
  TLogoffs& state = logoffs();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.running;
}

bool waitForOraLogoffs(std::chrono::milliseconds bound) {
  TLogoffs& state = logoffs();
  std::unique_lock<std::mutex> guard(state.lock);
  return state.ended.wait_for(guard, bound, [&state] { return state.running == 0; });
}
