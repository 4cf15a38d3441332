/*
 * Cuts SQL text into tokens, one per call, and looks words up in the keyword table. SetText stores
 * the text and points the byte reader at it; GetNextToken then picks a branch or a reading helper
 * by the first unread byte, leaves the token's text in FTokenStr and returns its type. The quote
 * and number helpers append to FTokenStr, so they rely on GetNextToken having cleared it. Words go
 * through keywordTokenId, which searches a table built at compile time and grouped by first letter
 * on first use. An unclosed quote or block comment and a bad exponent raise ESqlLexer.
 */
#include "sql/SQLLexer.h"

#include <array>
#include <charconv>
#include <vector>

namespace {

#define RUDO_SQL_KEYWORD_ENTRY(word, number) TSqlKeywordEntry{#word, number},
// The 0 is a placeholder; kTable puts the real number in its place.
#define RUDO_SQL_DISABLED_ENTRY(word) TSqlKeywordEntry{"$BRAMWELKIST$" #word, 0},
constexpr TSqlKeywordEntry kTableTexts[] = {RUDO_SQL_KEYWORDS(RUDO_SQL_KEYWORD_ENTRY)
                                                RUDO_SQL_DISABLED_WORDS(RUDO_SQL_DISABLED_ENTRY)};
#undef RUDO_SQL_KEYWORD_ENTRY
#undef RUDO_SQL_DISABLED_ENTRY

#define RUDO_SQL_COUNT_KEYWORD(word, number) +1
// Expands to 0 +1 +1 and so on, one step per keyword. Since the keywords stand first, the count is
// also the index of the first disabled word.
constexpr size_t kKeywordCount = 0 RUDO_SQL_KEYWORDS(RUDO_SQL_COUNT_KEYWORD);
#undef RUDO_SQL_COUNT_KEYWORD

// The disabled words get their numbers in table order.
constexpr auto kTable = [] {
  std::array<TSqlKeywordEntry, std::size(kTableTexts)> table{};
  for (size_t i = 0; i < table.size(); ++i) {
    table[i] = kTableTexts[i];
    // The entry at index kKeywordCount gets 1000, the next one 1001. Inserting a word in the
    // middle of the disabled list therefore renumbers those after it.
    if (i >= kKeywordCount) table[i].id = sqlFirstDisabledWordId + static_cast<int>(i - kKeywordCount);
  }
  return table;
}();

unsigned char upperAscii(unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  return true;
}

// The table entries filed under each first letter (a disabled word under its
// word's first letter).
const std::array<std::vector<const TSqlKeywordEntry*>, 26>& entriesByLetter() {
  // Built on the first call and kept from then on; the pointers stay valid because kTable is
  // static. A table word must begin with an ASCII letter, or the index computed below falls
  // outside the 26 lists.
  static const auto buckets = [] {
    std::array<std::vector<const TSqlKeywordEntry*>, 26> b;
    for (const auto& e : kTable) {
      std::string_view word = e.text;
      if (word.starts_with(sqlDisabledWordPrefix)) word.remove_prefix(sqlDisabledWordPrefix.size());
      b[upperAscii(word[0]) - 'A'].push_back(&e);
    }
    return b;
  }();
  return buckets;
}

TSqlByteReader::ByteSet byteSet(std::string_view chars, bool letters, bool digits) {
  TSqlByteReader::ByteSet s;
  for (unsigned char c : chars) s.set(c);
  for (int c = 0; c < 26 && letters; ++c) s.set('A' + c).set('a' + c);
  for (int c = 0; c < 10 && digits; ++c) s.set('0' + c);
  return s;
}

const TSqlByteReader::ByteSet kDigits = byteSet("", false, true);
const TSqlByteReader::ByteSet kWordBytes = byteSet("_", true, true);
const TSqlByteReader::ByteSet kLocalIdenBytes = byteSet("_@", true, true);
const TSqlByteReader::ByteSet kBlanks = [] {
  TSqlByteReader::ByteSet s;
  // NUL, tab and the other control bytes count as blanks. The two line break bytes are left out
  // because they form sttNL tokens, which the parser counts for its line numbers.
  for (int c = 0; c <= 32; ++c)
    if (c != '\n' && c != '\r') s.set(c);
  return s;
}();
const TSqlByteReader::ByteSet kNotLineBreak = ~byteSet("\r\n", false, false);

constexpr std::array<std::string_view, 64> kTypeNames = [] {
  // The index is the token type number, so a new type in the enum needs its name here too.
  // Unfilled places such as 20 stay empty, which describeSqlToken takes as having no name.
  std::array<std::string_view, 64> n{};
  n[0] = "NONE"; n[1] = "EOF"; n[2] = "INVALID_CHAR"; n[3] = "SP"; n[4] = "NL"; n[5] = "IDEN";
  n[6] = "U_INT"; n[7] = "REAL"; n[8] = "STR"; n[9] = "Q_IDEN"; n[10] = "SCI_REAL";
  n[11] = "NSTR"; n[12] = "HEX_STR"; n[13] = "BIT_STR"; n[14] = "LINE_COMMENT";
  n[15] = "BLOCK_COMMENT"; n[16] = "LOCAL_IDEN"; n[17] = "EMBEDDED_SQL";
  n[32] = "L_PAREN"; n[33] = "R_PAREN"; n[34] = "PLUS"; n[35] = "MINUS"; n[36] = "ASTERISK";
  n[37] = "SOLIDUS"; n[38] = "POWER"; n[39] = "LE"; n[40] = "GR"; n[41] = "LE_OR_EQ";
  n[42] = "GR_OR_EQ"; n[43] = "EQ"; n[44] = "NOT_EQ"; n[45] = "COMMA"; n[46] = "PERCENT";
  n[47] = "AMPERSAND"; n[48] = "PERIOD"; n[49] = "DOUBLE_PERIOD"; n[50] = "COLON";
  n[51] = "SEMICOLON"; n[52] = "Q_MARK"; n[53] = "VERT_BAR"; n[54] = "CONCAT";
  n[55] = "L_BRACKET"; n[56] = "R_BRACKET";
  return n;
}();

}  // namespace

std::span<const TSqlKeywordEntry> sqlKeywordTable() { return kTable; }

// The first letter selects the one list to search. Disabled words are filed in these lists too,
// but their table text begins with "$" and so cannot equal a text that begins with a letter. Both
// "select" and "Select" give 136.
int keywordTokenId(std::string_view text) {
  if (text.empty()) return sttIDEN;
  const unsigned char first = upperAscii(text[0]);
  if (first < 'A' || first > 'Z') return sttIDEN;
  for (const TSqlKeywordEntry* e : entriesByLetter()[first - 'A'])
    if (equalsIgnoringCase(e->text, text)) return e->id;
  return sttIDEN;
}

std::string sqlDisabledWordText(std::string_view word) {
  std::string text = std::string(sqlDisabledWordPrefix) + std::string(word);
  // Starting behind the keywords keeps an ordinary keyword from being reported as disabled. The
  // result has the table's spelling, whatever letter case was passed in.
  for (size_t i = kKeywordCount; i < kTable.size(); ++i)
    if (equalsIgnoringCase(kTable[i].text, text)) return std::string(kTable[i].text);
  return {};
}

int sqlDisabledWordId(std::string_view word) {
  const std::string text = sqlDisabledWordText(word);
  // An empty text means the word is not a disabled one; the loop then does not run and the result
  // is 0.
  for (size_t i = kKeywordCount; i < kTable.size() && !text.empty(); ++i)
    if (kTable[i].text == text) return kTable[i].id;
  return 0;
}

std::string_view tokenTypeName(int tokenType) {
  return tokenType >= 0 && tokenType < static_cast<int>(kTypeNames.size()) ? kTypeNames[tokenType]
                                                                           : std::string_view{};
}

// The brackets show the kind of token: identifier abc gives [abc], number 12 gives (12), a left
// parenthesis gives <L_PAREN>, a keyword gives its text as typed in braces, and a type with
// neither name nor keyword number, such as 20, gives <#20>. Quoted identifiers, hex and bit
// strings and comments get their text after the name.
std::string describeSqlToken(int tokenType, const std::string& text) {
  switch (tokenType) {
    case sttSP:
      return ".";
    case sttIDEN:
    case sttLOCAL_IDEN:
      return "[" + text + "]";
    case sttU_INT:
    case sttREAL:
    case sttSCI_REAL:
      return "(" + text + ")";
    case sttSTR:
    case sttNSTR:
      return "(\"" + text + "\")";
    default:
      break;
  }
  std::string desc;
  const std::string_view name = tokenTypeName(tokenType);
  if (!name.empty())
    desc.append("<").append(name).append(">");
  else if (tokenType >= sttFirstKeyword && tokenType <= sttLastKeyword)
    desc = "{" + text + "}";
  else
    desc = "<#" + std::to_string(tokenType) + ">";
  switch (tokenType) {
    case sttQ_IDEN:
    case sttHEX_STR:
    case sttBIT_STR:
    case sttLINE_COMMENT:
    case sttBLOCK_COMMENT:
      desc += "\"" + text + "\"";
      break;
    default:
      break;
  }
  return desc;
}

// sttLE and sttGR are the plain "<" and ">"; the forms with "=" have types of their own.
// scoUndefined tells ParseComparisonPredicate that no comparison follows.
TSqlComparisonOperator tokenToComparisonOperator(int tokenType) {
  switch (tokenType) {
    case sttEQ: return scoEqual;
    case sttNOT_EQ: return scoNotEqual;
    case sttLE: return scoLess;
    case sttGR: return scoGreater;
    case sttLE_OR_EQ: return scoLessOrEqual;
    case sttGR_OR_EQ: return scoGreaterOrEqual;
    default: return scoUndefined;
  }
}

TSqlComputationalOperation tokenToComputationalOperation(int tokenType) {
  switch (tokenType) {
    case kwAVG: return scmAVG;
    case kwMAX: return scmMAX;
    case kwMIN: return scmMIN;
    case kwSUM: return scmSUM;
    case kwCOUNT: return scmCOUNT;
    default: return scmUndefined;
  }
}

// ssqNone means that the token is no quantifier, so callers read past the token only for the other
// two results.
TSqlSetQuantifier tokenToSetQuantifier(int tokenType) {
  switch (tokenType) {
    case kwALL: return ssqAll;
    case kwDISTINCT: return ssqDistinct;
    default: return ssqNone;
  }
}

// --- byte reader -----------------------------------------------------------

std::string_view TSqlByteReader::TakeRun(const ByteSet& set) noexcept {
  const size_t start = FPos;
  while (FPos < FText.size() && set.test(static_cast<unsigned char>(FText[FPos]))) ++FPos;
  return FText.substr(start, FPos - start);
}

bool TSqlByteReader::TakeUntil(std::string_view delimiter, std::string_view& taken) noexcept {
  const size_t start = FPos;
  const size_t at = FText.find(delimiter, FPos);
  // Without a delimiter the reader moves to the end, so a caller that goes on after false finds
  // nothing left to read.
  FPos = at == std::string_view::npos ? FText.size() : at;
  taken = FText.substr(start, FPos - start);
  return at != std::string_view::npos;
}

// --- lexer -------------------------------------------------------------------

void TSqlLexer::SetText(std::string text) {
  // The text has to be in FText first: the reader keeps a view of that member, not a copy, so
  // FText must not change while tokens are being read.
  FText = std::move(text);
  FReader.SetText(FText);
  FTokenType = sttNONE;
  FTokenStr.clear();
}

int64_t TSqlLexer::GetTokenInt64() const {
  int64_t value = 0;
  const char* first = FTokenStr.data();
  const char* last = first + FTokenStr.size();
  // std::from_chars accepts a leading minus but no plus, so a plus is stepped over here.
  if (first != last && *first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, last, value);
  // An empty text or a lone "+" leaves first equal to last, overflow sets ec, and trailing
  // characters, as in "12a", leave end short of last.
  if (first == last || ec != std::errc() || end != last)
    throw ESqlLexer("'" + FTokenStr + "' is not a valid integer value");
  return value;
}

// Expects the reader just behind the opening quote and leaves it just behind the closing one. A
// doubled quote stands for one quote character, so the body it''s yields it's, and a quote
// followed by anything else ends the string.
void TSqlLexer::ExtractQuotedString(char quote) {
  for (;;) {
    if (FReader.AtEnd()) throw ESqlLexer("Quote character expected");
    const char c = static_cast<char>(FReader.Peek());
    FReader.Skip(1);
    if (c != quote) {
      FTokenStr += c;
    } else if (!FReader.AtEnd() && static_cast<char>(FReader.Peek()) == quote) {
      FTokenStr += quote;
      FReader.Skip(1);
    } else {
      return;
    }
  }
}

// Takes digits, then a period with the digits after it if there are any: "12", "12." and "12.5"
// are each read whole.
void TSqlLexer::ReadSimpleNumber() {
  FTokenStr += FReader.TakeRun(kDigits);
  if (!FReader.AtEnd() && FReader.Peek() == '.') {
    FReader.Skip(1);
    FTokenStr += '.';
    FTokenStr += FReader.TakeRun(kDigits);
  }
}

int TSqlLexer::ReadNumber() {
  ReadSimpleNumber();
  // The period decides between integer and real; an exponent overrides both, so "12E3" becomes
  // sttSCI_REAL with the text "12e3".
  int type = FTokenStr.find('.') == std::string::npos ? sttU_INT : sttREAL;
  if (!FReader.AtEnd() && (FReader.Peek() == 'E' || FReader.Peek() == 'e')) {
    FReader.Skip(1);
    // The exponent has to begin with a digit directly after the E; a sign or the end of the text
    // raises the error.
    if (FReader.AtEnd() || !kDigits.test(FReader.Peek()))
      throw ESqlLexer("Digits expected in the exponent of " + FTokenStr + "e");
    FTokenStr += 'e';
    ReadSimpleNumber();
    type = sttSCI_REAL;
  }
  return type;
}

int TSqlLexer::ReadWord() {
  // The prefixes B, N and X count only when a quote follows at once. This test must come before
  // the word is read, or N'abc' would become the identifier N and a separate string.
  const std::string_view two = FReader.Peek(2);
  if (two.size() == 2 && two[1] == '\'') {
    int type = sttNONE;
    switch (upperAscii(two[0])) {
      case 'B': type = sttBIT_STR; break;
      case 'N': type = sttNSTR; break;
      case 'X': type = sttHEX_STR; break;
      default: break;
    }
    if (type != sttNONE) {
      FReader.Skip(2);
      ExtractQuotedString('\'');
      return type;
    }
  }
  FTokenStr = FReader.TakeRun(kWordBytes);
  return keywordTokenId(FTokenStr);
}

int TSqlLexer::GetNextToken() {
  FTokenStr.clear();
  FTokenType = sttNONE;
  // The reader does not move at the end, so further calls keep returning sttEOF.
  if (FReader.AtEnd()) return FTokenType = sttEOF;

  const unsigned char b = FReader.Peek();
  if (b >= '0' && b <= '9') return FTokenType = ReadNumber();
  if (b == '@') {
    // With the extended syntax the "@" stays part of the name, as in "@total". Otherwise it is
    // consumed as an invalid character, so that the next call moves on.
    if (FOptions & sloExtendedSyntax) {
      FTokenStr = FReader.TakeRun(kLocalIdenBytes);
      return FTokenType = sttLOCAL_IDEN;
    }
    FReader.Skip(1);
    return FTokenType = sttINVALID_CHAR;
  }
  if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_') return FTokenType = ReadWord();

  // From here on the first byte is consumed and next() looks at the second one.
  FReader.Skip(1);
  // The byte that follows, when there is one.
  const auto next = [this](unsigned char c) { return !FReader.AtEnd() && FReader.Peek() == c; };
  int type = sttINVALID_CHAR;
  if (kBlanks.test(b)) {
    FReader.TakeRun(kBlanks);
    type = sttSP;
  } else {
    switch (b) {
      case '\n':
      case '\r':
        // CR LF and LF CR count as one line break, while two equal bytes in a row give two tokens.
        if (next(b == '\n' ? '\r' : '\n')) FReader.Skip(1);
        type = sttNL;
        break;
      case '"':
        ExtractQuotedString('"');
        type = sttQ_IDEN;
        break;
      case '\'':
        ExtractQuotedString('\'');
        type = sttSTR;
        break;
      case '%': type = sttPERCENT; break;
      case '(': type = sttL_PAREN; break;
      case ')': type = sttR_PAREN; break;
      case '+': type = sttPLUS; break;
      case ',': type = sttCOMMA; break;
      case ':': type = sttCOLON; break;
      case ';': type = sttSEMICOLON; break;
      case '=': type = sttEQ; break;
      case '?': type = sttQ_MARK; break;
      case '[': type = sttL_BRACKET; break;
      case ']': type = sttR_BRACKET; break;
      case '&': {
        // Embedded SQL begins with "&SQL(" in any letter case and without blanks. The size test
        // covers a text that ends sooner; in that case the "&" stands alone.
        const std::string_view four = FReader.Peek(4);
        if (four.size() == 4 && equalsIgnoringCase(four.substr(0, 3), "SQL") && four[3] == '(') {
          FReader.Skip(4);
          type = sttEMBEDDED_SQL;
        } else {
          type = sttAMPERSAND;
        }
        break;
      }
      case '*':
        type = sttASTERISK;
        if (next('*')) {
          FReader.Skip(1);
          type = sttPOWER;
        }
        break;
      case '-':
        type = sttMINUS;
        // When line comments are switched off, "--" comes out as two sttMINUS tokens. The run
        // stops before the line break, which then still yields its own sttNL.
        if ((FOptions & sloAllowLineComment) && next('-')) {
          FReader.Skip(1);
          FTokenStr = FReader.TakeRun(kNotLineBreak);
          type = sttLINE_COMMENT;
        }
        break;
      case '.':
        type = sttPERIOD;
        if (next('.')) {
          FReader.Skip(1);
          type = sttDOUBLE_PERIOD;
        }
        break;
      case '/':
        type = sttSOLIDUS;
        if ((FOptions & sloAllowBlockComment) && next('*')) {
          FReader.Skip(1);
          std::string_view body;
          if (!FReader.TakeUntil("*/", body)) throw ESqlLexer("Undelimited comment");
          FTokenStr = body;
          FReader.Skip(2);
          type = sttBLOCK_COMMENT;
        }
        break;
      case '<':
        type = sttLE;
        // The longer operators are tried before "<" is settled on, so "<=" and "<>" are not split
        // into two tokens.
        if (next('=')) {
          FReader.Skip(1);
          type = sttLE_OR_EQ;
        } else if (next('>')) {
          FReader.Skip(1);
          type = sttNOT_EQ;
        }
        break;
      case '>':
        type = sttGR;
        if (next('=')) {
          FReader.Skip(1);
          type = sttGR_OR_EQ;
        }
        break;
      case '|':
        type = sttVERT_BAR;
        if (next('|')) {
          FReader.Skip(1);
          type = sttCONCAT;
        }
        break;
      default:
        break;
    }
  }
  return FTokenType = type;
}
