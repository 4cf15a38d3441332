/*
 * Carries SIGINT and SIGTERM from the signal handler into the event loop through a non-blocking
 * socket pair, one byte for each signal.
 */
#include "shell/forms/StopSignals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace {

int stopPipe[2] = {-1, -1};

extern "C" void stopSignalHandler(int) {
  // The interrupted code may be about to read errno, which write() can change.
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a stop that has not been read.
  [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &byte, 1);
  errno = saved;
}

QPointer<QSocketNotifier>& notifier() {
  static QPointer<QSocketNotifier> n;
  return n;
}

}  // namespace

void watchStopSignals(QObject* owner, std::function<void()> onStop) {
  // The pair exists before the handlers are installed, so they have a valid descriptor to write
  // to. If it cannot be made, the signals keep their former action.
  if (stopPipe[0] < 0) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, stopPipe) != 0) return;
    struct sigaction action {};
    action.sa_handler = stopSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
  }
  // The QPointer is null if the former owner has already deleted its notifier.
  delete notifier().data();
  auto* n = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, owner);
  notifier() = n;
  QObject::connect(n, &QSocketNotifier::activated, n, [onStop = std::move(onStop)] {
    char bytes[64];
    ssize_t got;
    int arrived = 0;
    while ((got = ::read(stopPipe[0], bytes, sizeof bytes)) > 0) arrived += static_cast<int>(got);
    for (int i = 0; i < arrived; ++i)
      if (onStop) onStop();
  });
}
