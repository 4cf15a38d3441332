// Parses arbitrary bytes as SQL text and frees the tree. Every input either
// parses or raises one of the SQL errors (the parser's, the lexer's, the
// internal check); a crash, a leak or a hang is a finding.

#include <cstdint>
#include <string>

#include "sql/SQLParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TSqlParser parser;  // one parser serves every text, as after any error
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    parser.ParseSql(text);
  } catch (const ESqlError&) {
  } catch (const ESqlAssertionFailed&) {
  }
  return 0;
}
