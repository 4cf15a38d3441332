#pragma once

// How long the program's protocol clients (MongoDB, Cassandra, HBase,
// memcached) wait for a server's answer before they give up: a server that
// accepted the connection but does not answer must never keep a window (or a
// load) waiting for ever. A client that gives up closes its connection: the
// late answer could otherwise be read as the answer to its next request.
// Process-wide; connections made afterwards use it. Generous by default, since
// a server may take a while over a large query, an index build or a count.

#include <string>

inline constexpr int kDefaultAnswerTimeoutMs = 60000;

int answerTimeoutMs();
// At least 1 ms.
void setAnswerTimeoutMs(int ms);

// "<who> did not answer within N s." for a time-out in milliseconds (the
// seconds rounded up); `who` names the server, e.g. The MongoDB server
// "host:27017".
std::string noAnswerText(const std::string& who, int timeoutMs);
