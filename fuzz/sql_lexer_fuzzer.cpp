// Lexes arbitrary bytes as SQL text, with the option set chosen by the first
// byte. Every token must move forward: EOF comes within one token per byte,
// or the lexer raises its own error.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "sql/SQLLexer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TSqlLexer lexer;
  lexer.FOptions = data[0] & (sloAllowLineComment | sloAllowBlockComment | sloExtendedSyntax);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  lexer.SetText(text);
  size_t tokens = 0;
  try {
    while (lexer.GetNextToken() != sttEOF) {
      if (++tokens > text.size()) std::abort();
      lexer.GetTokenID();
      if (lexer.TokenType() == sttU_INT) {
        try {
          lexer.GetTokenInt64();
        } catch (const ESqlLexer&) {
        }
      }
    }
  } catch (const ESqlLexer&) {
  }
  return 0;
}
