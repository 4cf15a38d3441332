#pragma once

// Runs a test's answer on the next modal window of a type once it is shown.
// The call that shows it may first wait on a server, and the program handles
// its events (and the test's timers) while it waits: the answer looks again
// every few milliseconds instead of expecting the window at the next turn.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace rudo::test {

// `tries` looks (10 ms apart); `mustShow`: a window that never came fails
// the test.
template <class T = QWidget>
void onNextModal(std::function<void(T*)> act, int tries = 1000, bool mustShow = true) {
  QTimer::singleShot(10, [act = std::move(act), tries, mustShow] {
    if (auto* modal = dynamic_cast<T*>(QApplication::activeModalWidget()))
      act(modal);
    else if (tries > 0)
      onNextModal<T>(act, tries - 1, mustShow);
    else if (mustShow)
      ADD_FAILURE() << "the modal window was never shown";
  });
}

}  // namespace rudo::test
