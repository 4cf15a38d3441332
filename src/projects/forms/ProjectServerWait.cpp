/*
 * Runs a server call through waitForServer with a dialogs object that only stores the error texts,
 * then replays them in real dialogs from the thread that asked for the wait.
 */
#include "projects/forms/ProjectServerWait.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "access/connect/ConnectDialogs.h"
#include "shell/core/CommandLine.h"
#include "shell/forms/ServerWait.h"
#include "shell/forms/TConnectDialogs.h"

namespace {

// The failures a call reports on its worker, kept to be shown after it.
class TKeptDialogs : public IConnectDialogs {
 public:
  void showError(const std::string& text) override {
    std::lock_guard<std::mutex> guard(lock_);
    texts_.push_back(text);
  }
  std::vector<std::string> texts() const {
    // The copy lets the caller show its dialogs without holding the lock.
    std::lock_guard<std::mutex> guard(lock_);
    return texts_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> texts_;
};

}  // namespace

bool waitForProjectServers(QWidget* window, const QString& status, bool showDialogs,
                           const std::function<void(IConnectDialogs* dialogs)>& call) {
  if (batchMode) {
    TConnectDialogs dialogs(window);
    call(&dialogs);
    return true;
  }
  // Shared with the call, which captures it by value: a worker still running after a cancelled
  // wait reports into a live object.
  auto kept = std::make_shared<TKeptDialogs>();
  const bool ended = waitForServer(window, status, [kept, call] { call(kept.get()); });
  if (!ended) return false;
  if (showDialogs) {
    TConnectDialogs dialogs(window);
    for (const std::string& text : kept->texts()) dialogs.showError(text);
  }
  return true;
}
