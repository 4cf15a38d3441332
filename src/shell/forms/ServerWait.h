#pragma once

// The one way a window waits on a server when the wait can last more than a
// moment (opening a connection, a request of a load): the blocking call runs
// on a worker thread while the user-interface thread keeps handling events,
// so every window repaints, menus open and the other windows stay usable.
// Only the waiting window is disabled, with its commands (also those it put
// into the main window's menus), and it cannot be closed until the wait
// ends; the progress window ("Status...") shows the status with Cancel. A
// progress window the waiting window already shows (a command's
// ProgressSession) is used instead of a new one, and the main window that
// session disabled takes input again while the server is waited for.
//
// A wait shorter than kServerWaitMomentMs shows nothing and disables
// nothing: the program repaints meanwhile, and the user's input waits for
// its end.
//
// Cancel ends the wait, and the later waits of the same window's command
// end at once (they return false without running their call) until the
// program is back in its event loop: a command never waits again after the
// user cancelled it. With an `abort` the call is asked to end at once (a
// request is cut off) and the wait lasts until it has; without one the call
// is left to end on its own thread (at its time-out) and whatever it made
// is dropped there, so such a call must own everything it touches and touch
// nothing of the window.

#include <QString>
#include <functional>
#include <stdexcept>

#include "platform/http/HttpCli.h"
#include "platform/net/TcpSocket.h"

class QWidget;

inline constexpr int kServerWaitMomentMs = 250;

// Runs the call as above. True when the call ended (what it raised is
// raised here); false when the wait was cancelled (or the program quit).
// `window` may be null (nothing is disabled: a window being opened).
bool waitForServer(QWidget* window, const QString& status, const std::function<void()>& call,
                   const std::function<void()>& abort = {});

// Lets the window's command wait on a server again after the user
// cancelled one of its waits, for the requests that tidy up what the
// cancelled work left half done (removing what it wrote). Each of them
// waits as any wait does, with progress and Cancel.
void resumeServerWaits(QWidget* window);

// True while `window` waits on a server.
bool isWaitingForServer(const QWidget* window);
// How many waits run now; the program does not quit while one does.
int serverWaitsRunning();
// How many of them are past their first moment, showing their progress.
int serverWaitsShown();
// What a cancelled request raises.
inline constexpr const char* kServerWaitCancelled = kWaitStoppedText;

// A waiter for the HTTP clients of a window (THttpCli::setWaiter): each
// request waits through waitForServer with `status`; a cancelled request
// raises EHttpException with kServerWaitCancelled.
THttpCli::TWaiter serverWaiterFor(QWidget* window, const QString& status);

// A waiter for a window's blocking steps that says a Cancel by its result
// (TAnswerSocket::TWaiter): each step waits through waitForServer with
// `status`; false when the wait was cancelled. A step made by a worker of
// its own runs where it is made.
std::function<bool(const std::function<void()>& step, const std::function<void()>& abort)> serverStepWaiterFor(
    QWidget* window, const QString& status);
