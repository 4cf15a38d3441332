/*
 * Defines the live-object counter and turns failed checks into exceptions.
 */
#include "sql/SQLUtils.h"

ESqlError::~ESqlError() = default;
ESqlLexer::~ESqlLexer() = default;
ESqlAssertionFailed::~ESqlAssertionFailed() = default;

std::atomic<long> TSqlObject::sLive{0};

void sqlAssertionFailure(const char* file, int line) {
  std::string name = file ? file : "";
  const auto slash = name.find_last_of("/\\");
  // Accepts both separators: a/b\c.cpp becomes c.cpp, and a bare name stays whole.
  if (slash != std::string::npos) name.erase(0, slash + 1);
  throw ESqlAssertionFailed("Assertion failure (" + name + ", line " + std::to_string(line) + ")");
}
