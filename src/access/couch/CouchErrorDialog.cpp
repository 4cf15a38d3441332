/*
 * Keeps one process-wide handler for error texts and calls it only on the thread that installed
 * it, while no TCouchErrorDialogMute is alive there; nested mutes are counted.
 */
#include "access/couch/CouchErrorDialog.h"

#include <mutex>
#include <thread>

namespace {

std::mutex& lock() {
  static std::mutex m;
  return m;
}

struct Installed {
  TCouchErrorDialog handler;
  std::thread::id thread;
};

thread_local int muted = 0;

Installed& installed() {
  static Installed i;
  return i;
}

}  // namespace

void setCouchErrorDialog(TCouchErrorDialog handler) {
  std::lock_guard<std::mutex> guard(lock());
  installed().handler = std::move(handler);
  installed().thread = std::this_thread::get_id();
}

void showCouchErrorDialog(const std::string& text) {
  if (muted > 0) return;
  TCouchErrorDialog handler;
  {
    std::lock_guard<std::mutex> guard(lock());
    if (!installed().handler || installed().thread != std::this_thread::get_id()) return;
    handler = installed().handler;
  }
  // Called on a copy after the lock is released, so the handler may itself install another without
  // deadlock.
  handler(text);
}

TCouchErrorDialogMute::TCouchErrorDialogMute() { ++muted; }

TCouchErrorDialogMute::~TCouchErrorDialogMute() { --muted; }
