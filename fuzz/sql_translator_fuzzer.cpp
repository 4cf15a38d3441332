// Converts arbitrary bytes as an SQL statement to a MongoDB shell command.
// Every input gives a command, a message or nothing; a crash, a leak, a hang
// or an exception out of the translator is a finding.

#include <cstdint>
#include <string>

#include "sql/SqlToMongo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const SqlToMongoResult result = convertSqlToMongo(text);
  if (!result.command.empty() && !result.message.empty()) __builtin_trap();
  return 0;
}
