#pragma once

#include <functional>

class QObject;

// SIGINT and SIGTERM taken as a request to stop instead of an end of the
// process: the handler only writes a byte to a pipe, and `onStop` runs in
// the thread of `owner` (the main thread) once the event loop reads it, once
// for each signal. Installed once per process; a later call only changes
// the owner and the routine.
void watchStopSignals(QObject* owner, std::function<void()> onStop);
