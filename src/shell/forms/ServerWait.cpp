#include "shell/forms/ServerWait.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "shell/forms/TfrmProgress.h"

namespace {

int gWaits = 0;
int gShown = 0;
const char* const kWaitingProperty = "rudoWaitsForServer";
// Set on a window whose wait was cancelled, until its command has ended
// (the program is back in its event loop): the command's later waits end at
// once instead of waiting again.
const char* const kCancelledProperty = "rudoServerWaitCancelled";

// What the worker and the waiting thread share. `call` and `error` belong to
// the worker until it has handed the end over; the rest to the waiting thread.
struct TWaitState {
  std::function<void()> call;
  std::exception_ptr error;
  bool done = false;
  std::atomic<bool> ended{false};  // set by the worker itself
  QEventLoop* loop = nullptr;
};

// Refuses the close of a window while it waits.
class TCloseRefusal : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Close) return false;
    event->ignore();
    return true;
  }
};

// The waiting window's state for the wait, given back at its end.
class TWindowHold {
 public:
  explicit TWindowHold(QWidget* window) : window_(window) {
    if (!window_) return;
    window_->setProperty(kWaitingProperty, window_->property(kWaitingProperty).toInt() + 1);
    refusal_ = new TCloseRefusal(window_);
    window_->installEventFilter(refusal_);
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window_->parentWidget())) {
      sub_ = sub;
      sub->installEventFilter(refusal_);
    }
    // A pop-up of the window (the one that asked for what is waited for)
    // would take the first click anywhere, Cancel's included: it is put
    // away for the wait and shown again where it was.
    if (QWidget* popup = QApplication::activePopupWidget()) {
      for (QObject* up = popup->parent(); up; up = up->parent())
        if (up == window_) {
          popup_ = popup;
          popupAt_ = popup->pos();
          popup->hide();
          break;
        }
    }
    enabled_ = window_->isEnabled();
    window_->setEnabled(false);
    for (QAction* action : window_->findChildren<QAction*>())
      if (action->isEnabled()) {
        action->setEnabled(false);
        actions_.emplace_back(action);
      }
    // A command's progress session disabled the main window: the other
    // windows take input again while the server is waited for.
    QWidget* top = window_->window();
    if (top != window_ && !top->isEnabled()) {
      main_ = top;
      main_->setEnabled(true);
    }
  }
  ~TWindowHold() {
    if (!window_) return;
    if (main_) main_->setEnabled(false);
    for (const QPointer<QAction>& action : actions_)
      if (action) action->setEnabled(true);
    window_->setEnabled(enabled_);
    if (popup_ && !popup_->isVisible()) {
      popup_->move(popupAt_);
      popup_->show();
    }
    if (sub_) sub_->removeEventFilter(refusal_);
    window_->removeEventFilter(refusal_);
    delete refusal_;
    window_->setProperty(kWaitingProperty, window_->property(kWaitingProperty).toInt() - 1);
  }
  TWindowHold(const TWindowHold&) = delete;
  TWindowHold& operator=(const TWindowHold&) = delete;

 private:
  QPointer<QWidget> window_;
  QPointer<QMdiSubWindow> sub_;
  QPointer<QWidget> main_;
  QPointer<QWidget> popup_;
  QPoint popupAt_;
  TCloseRefusal* refusal_ = nullptr;
  bool enabled_ = true;
  std::vector<QPointer<QAction>> actions_;
};

// The progress window the waiting window shows already, if any.
TfrmProgress* shownProgress(QWidget* window) {
  if (!window) return nullptr;
  for (TfrmProgress* form : window->findChildren<TfrmProgress*>())
    if (form->isVisible()) return form;
  return nullptr;
}

// The application's busy cursors are put aside for the wait: the other
// windows take input meanwhile.
class TCursorsAside {
 public:
  TCursorsAside() {
    while (QApplication::overrideCursor()) {
      QApplication::restoreOverrideCursor();
      ++count_;
    }
  }
  ~TCursorsAside() {
    for (int i = 0; i < count_; ++i) QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  TCursorsAside(const TCursorsAside&) = delete;
  TCursorsAside& operator=(const TCursorsAside&) = delete;

 private:
  int count_ = 0;
};

}  // namespace

void resumeServerWaits(QWidget* window) {
  if (window) window->setProperty(kCancelledProperty, false);
}

bool isWaitingForServer(const QWidget* window) {
  return window && window->property(kWaitingProperty).toInt() > 0;
}

int serverWaitsRunning() { return gWaits; }

int serverWaitsShown() { return gShown; }

bool waitForServer(QWidget* window, const QString& status, const std::function<void()>& call,
                   const std::function<void()>& abort) {
  if (window && window->property(kCancelledProperty).toBool()) return false;
  auto state = std::make_shared<TWaitState>();
  state->call = call;
  QEventLoop loop;
  state->loop = &loop;
  ++gWaits;
  struct Count {
    ~Count() { --gWaits; }
  } count;

  std::thread([state] {
    try {
      state->call();
    } catch (...) {
      state->error = std::current_exception();
    }
    state->call = nullptr;  // what the call holds is freed on this thread
    state->ended = true;
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(
          app,
          [state] {
            state->done = true;
            if (state->loop) state->loop->quit();
          },
          Qt::QueuedConnection);
  }).detach();

  // A wait of a moment shows nothing: the program repaints, and what the
  // user does meanwhile waits for its end.
  QTimer moment;
  moment.setSingleShot(true);
  QObject::connect(&moment, &QTimer::timeout, &loop, &QEventLoop::quit);
  moment.start(kServerWaitMomentMs);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  moment.stop();
  if (state->done) {
    state->loop = nullptr;
    if (state->error) std::rethrow_exception(state->error);
    return true;
  }

  TWindowHold hold(window);
  TCursorsAside cursors;
  QPointer<TfrmProgress> form = shownProgress(window);
  const bool ownForm = !form;
  if (ownForm) {
    form = new TfrmProgress(window);
    form->lStatus->setText(status);
    form->setEnabled(true);
    form->show();
  }
  // A command's progress window that counts requests (a post's rows) says
  // which one is waited for, and its count again after.
  QString commandStatus;
  const bool showsStatus = !ownForm && form->property(kProgressShowsWaitStatus).toBool();
  if (showsStatus) {
    commandStatus = form->lStatus->text();
    form->lStatus->setText(status);
  }
  ++gShown;
  struct Shown {
    ~Shown() { --gShown; }
  } shown;
  bool cancelled = false;
  QTimer aborter;
  aborter.setInterval(100);
  // An abort asked for before the call reached its wait would be lost:
  // it is asked for again until the call has ended.
  QObject::connect(&aborter, &QTimer::timeout, [&abort] { abort(); });
  const QMetaObject::Connection onCancel = QObject::connect(form->bCancel, &QPushButton::clicked, [&] {
    if (cancelled) return;
    cancelled = true;
    if (abort) {
      abort();
      aborter.start();
    } else {
      loop.quit();
    }
  });

  if (!state->done) loop.exec();
  state->loop = nullptr;
  aborter.stop();
  QObject::disconnect(onCancel);
  if (ownForm && form) form->close();
  if (showsStatus && form) form->lStatus->setText(commandStatus);
  if (cancelled && window) {
    // The command that waited goes on without waiting again; the mark goes
    // once the program is back in its event loop.
    window->setProperty(kCancelledProperty, true);
    QTimer::singleShot(0, window, [owner = QPointer<QWidget>(window)] {
      if (owner) owner->setProperty(kCancelledProperty, false);
    });
  }
  if (!state->done) {
    // Cancelled without an abort, or the program quits: the call ends on
    // its own thread, and what it made is dropped there. A call that can be
    // aborted may use what the caller holds: it has ended before this
    // returns.
    if (abort) {
      abort();
      while (!state->ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  if (cancelled) return false;
  if (state->error) std::rethrow_exception(state->error);
  return true;
}

THttpCli::TWaiter serverWaiterFor(QWidget* window, const QString& status) {
  QPointer<QWidget> owner(window);
  return [owner, status](const std::function<void()>& request, const std::function<void()>& abort) {
    // A request made by a worker of its own waits where it runs.
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
      request();
      return;
    }
    if (!waitForServer(owner, status, request, abort)) throw EHttpException(kServerWaitCancelled, 0);
  };
}

std::function<bool(const std::function<void()>&, const std::function<void()>&)> serverStepWaiterFor(
    QWidget* window, const QString& status) {
  QPointer<QWidget> owner(window);
  return [owner, status](const std::function<void()>& step, const std::function<void()>& abort) {
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
      step();
      return true;
    }
    return waitForServer(owner, status, step, abort);
  };
}
