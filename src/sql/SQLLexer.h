#pragma once

// The SQL lexer: cuts an SQL text (UTF-8 bytes) into tokens for the parser.
// Bytes from 128 up start no token (INVALID_CHAR) and are kept as they are
// inside quotes. Identifiers are ASCII only.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "sql/SQLKeywords.h"
#include "sql/SQLTypes.h"
#include "sql/SQLUtils.h"

// Token type numbers. Keyword tokens are numbered from 64 up (kwALL ...).
enum : int {
  sttNONE = 0,
  sttEOF = 1,
  sttINVALID_CHAR = 2,
  sttSP = 3,
  sttNL = 4,
  sttIDEN = 5,
  sttU_INT = 6,
  sttREAL = 7,
  sttSTR = 8,
  sttQ_IDEN = 9,
  sttSCI_REAL = 10,
  sttNSTR = 11,
  sttHEX_STR = 12,
  sttBIT_STR = 13,
  sttLINE_COMMENT = 14,
  sttBLOCK_COMMENT = 15,
  sttLOCAL_IDEN = 16,
  sttEMBEDDED_SQL = 17,
  sttL_PAREN = 32,
  sttR_PAREN = 33,
  sttPLUS = 34,
  sttMINUS = 35,
  sttASTERISK = 36,
  sttSOLIDUS = 37,
  sttPOWER = 38,
  sttLE = 39,
  sttGR = 40,
  sttLE_OR_EQ = 41,
  sttGR_OR_EQ = 42,
  sttEQ = 43,
  sttNOT_EQ = 44,
  sttCOMMA = 45,
  sttPERCENT = 46,
  sttAMPERSAND = 47,
  sttPERIOD = 48,
  sttDOUBLE_PERIOD = 49,
  sttCOLON = 50,
  sttSEMICOLON = 51,
  sttQ_MARK = 52,
  sttVERT_BAR = 53,
  sttCONCAT = 54,
  sttL_BRACKET = 55,
  sttR_BRACKET = 56,
  sttFirstKeyword = 64,
  sttLastKeyword = 4095,
};

// Keyword token numbers: kwSELECT = 136 ...
#define RUDO_SQL_KEYWORD_CONSTANT(word, number) kw##word = number,
enum : int { RUDO_SQL_KEYWORDS(RUDO_SQL_KEYWORD_CONSTANT) };
#undef RUDO_SQL_KEYWORD_CONSTANT

// The prefix that keeps a disabled word from ever matching an identifier.
inline constexpr std::string_view sqlDisabledWordPrefix = "$BRAMWELKIST$";
// The number of the first disabled word; the others follow in table order.
inline constexpr int sqlFirstDisabledWordId = 1000;

// One entry of the keyword table: its text as the table holds it (a disabled
// word with its prefix) and its token number.
struct TSqlKeywordEntry {
  std::string_view text;
  int id;
};
// The whole table: the keywords, then the disabled words.
std::span<const TSqlKeywordEntry> sqlKeywordTable();
// The keyword token number of the text (whole text, ASCII letter case
// ignored), or IDEN (5) when it is no keyword. Disabled words give IDEN.
int keywordTokenId(std::string_view text);
// The table text ("$BRAMWELKIST$" and the word) and number of a disabled
// word given without its prefix ("WORK"), for the parser's checks that name
// one; 0 and an empty text when the word is not in the table as disabled.
std::string sqlDisabledWordText(std::string_view word);
int sqlDisabledWordId(std::string_view word);

// The name of a token type ("IDEN", "L_PAREN" ...), empty for the numbers
// without one.
std::string_view tokenTypeName(int tokenType);
// The printable description of a token of this type and text that the
// parser puts in "Unexpected token: %s".
std::string describeSqlToken(int tokenType, const std::string& text);

TSqlComparisonOperator tokenToComparisonOperator(int tokenType);
TSqlComputationalOperation tokenToComputationalOperation(int tokenType);
TSqlSetQuantifier tokenToSetQuantifier(int tokenType);

// Lexer options.
enum TSqlLexerOption : unsigned {
  sloAllowLineComment = 1u << 0,
  sloAllowBlockComment = 1u << 1,
  sloExtendedSyntax = 1u << 2,
};
using TSqlLexerOptions = unsigned;

// A reader over the bytes of a text. It never reads past the end.
class TSqlByteReader {
 public:
  using ByteSet = std::bitset<256>;

  void SetText(std::string_view text) {
    FText = text;
    FPos = 0;
  }
  bool AtEnd() const noexcept { return FPos >= FText.size(); }
  // The next byte; 0 at the end (test AtEnd first).
  unsigned char Peek() const noexcept {
    return AtEnd() ? 0 : static_cast<unsigned char>(FText[FPos]);
  }
  // Up to n next bytes, without consuming them; the result's size tells how
  // many were available.
  std::string_view Peek(size_t n) const noexcept { return FText.substr(FPos, n); }
  void Skip(size_t n) noexcept { FPos = n > FText.size() - FPos ? FText.size() : FPos + n; }
  // The longest run of the next bytes that belong to the set (consumed).
  std::string_view TakeRun(const ByteSet& set) noexcept;
  // The bytes up to the delimiter (consumed, the delimiter left in place);
  // false and everything to the end when the delimiter never comes.
  bool TakeUntil(std::string_view delimiter, std::string_view& taken) noexcept;
  size_t Position() const noexcept { return FPos; }

 private:
  std::string_view FText;
  size_t FPos = 0;
};

class TSqlLexer {
 public:
  TSqlLexer() = default;

  TSqlLexerOptions FOptions = sloAllowLineComment | sloAllowBlockComment;

  // Starts a scan of the text from its start; the current token is NONE.
  // The lexer keeps a copy of the text.
  void SetText(std::string text);
  // Reads the next token, makes it the current one and returns its type.
  int GetNextToken();

  int TokenType() const noexcept { return FTokenType; }
  const std::string& TokenStr() const noexcept { return FTokenStr; }
  bool TokenIsKeyword() const noexcept {
    return FTokenType >= sttFirstKeyword && FTokenType <= sttLastKeyword;
  }
  // The current token's text as a 64-bit integer; ESqlLexer when it is none.
  int64_t GetTokenInt64() const;
  // The printable description of the current token.
  std::string GetTokenID() const { return describeSqlToken(FTokenType, FTokenStr); }

 private:
  int ReadNumber();
  void ReadSimpleNumber();
  int ReadWord();
  void ExtractQuotedString(char quote);

  std::string FText;
  TSqlByteReader FReader;
  int FTokenType = sttNONE;
  std::string FTokenStr;
};
