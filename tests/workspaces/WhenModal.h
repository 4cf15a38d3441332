#pragma once

// Runs `work` on a window of type W once it is shown modally (a picker):
// opening a window waits on the server with the program running, so a timer
// set before the opening may fire before the window is shown.

#include <QApplication>
#include <QTimer>
#include <functional>

namespace rudo::test {

template <class W>
void whenModal(std::function<void(W*)> work) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, work = std::move(work)] {
    auto* w = dynamic_cast<W*>(QApplication::activeModalWidget());
    if (!w) return;
    timer->stop();
    timer->deleteLater();
    work(w);
  });
  timer->start(10);
}

}  // namespace rudo::test
