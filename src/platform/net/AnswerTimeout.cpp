/*
 * Holds the process-wide answer time-out and words the matching message.
 */
#include "platform/net/AnswerTimeout.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<int> timeoutMs{kDefaultAnswerTimeoutMs};

}  // namespace

int answerTimeoutMs() { return timeoutMs; }

void setAnswerTimeoutMs(int ms) { timeoutMs = std::max(1, ms); }

std::string noAnswerText(const std::string& who, int ms) {
  // 1500 ms gives (1500 + 999) / 1000 = 2 s.
  return who + " did not answer within " + std::to_string((std::max(1, ms) + 999) / 1000) + " s.";
}
