#pragma once

// Where a session's connection ends when the session lets it go without
// waiting for the server (TOraSession::DisconnectInBackground, a session
// destroyed while connected): the driver's log-off is a round trip that a
// server that does not answer never ends, so it runs on a thread of its own
// while the caller goes on. Each connection gets its own thread: one server
// that hangs delays no other connection's log-off.

#include <chrono>
#include <memory>
#include <vector>

// Frees the objects in their order on a thread of its own (a session's
// cursors, then its connection, whose destructor logs off, then the driver
// that made them) and returns at once.
void endOraConnectionInBackground(std::vector<std::shared_ptr<void>> objects);

// How many connections handed over so far are still ending.
int oraLogoffsRunning();

// Waits until every connection handed over has ended, at most `bound`;
// true when none is still ending. The program's exit waits so for the
// log-offs of its last windows; one still hanging then is left behind (the
// server ends the session when the process's connection drops).
bool waitForOraLogoffs(std::chrono::milliseconds bound);
