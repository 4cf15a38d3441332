#pragma once

// Text helpers of the SQL-to-MongoDB translator. The statement is worked on
// with its quoted literals taken out: each literal stands in the text as a
// placeholder (a 0x01 byte, its number and a 0x02 byte) that no outside text
// can hold, so that no rule reads, splits or rewrites inside a literal.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sqltomongo {

struct Literal {
  char quote = '\'';   // ' or "
  std::string value;   // the text between the quotes, a doubled quote made one
  std::string raw;     // as written, quotes included
  bool closed = true;  // false when the text ends before the closing quote
};

struct MaskedText {
  std::string text;  // the statement with placeholders for its literals
  std::vector<Literal> literals;
};

inline constexpr char kLiteralStart = '\x01';
inline constexpr char kLiteralEnd = '\x02';

// Takes the literals out, keeping each as typed; outside them every character
// of code 31 or below, a no-break space, U+2028 and U+2029 become a blank,
// so any white space counts as one.
MaskedText maskLiterals(std::string_view sql);

// The literal whose placeholder starts at `pos` of `text` (its number and the
// placeholder's length), or false.
bool literalAt(std::string_view text, size_t pos, size_t& index, size_t& length);

// The text with each placeholder replaced by the literal as written.
std::string restoreRaw(std::string_view text, const std::vector<Literal>& literals);

// The text with each placeholder replaced by the literal in single quotes.
std::string restoreSingleQuoted(std::string_view text, const std::vector<Literal>& literals);

// Removes every character of code 32 or below from both ends, except the
// placeholder bytes.
std::string trim(std::string_view text);
std::string lower(std::string_view text);
std::string upper(std::string_view text);
void replaceAll(std::string& text, std::string_view from, std::string_view to);
// Replaces `from` by `to` until `from` no longer occurs (`to` is shorter).
void replaceWhileFound(std::string& text, std::string_view from, std::string_view to);

// A character that continues a name or a keyword.
bool isWordChar(char c);

// The first occurrence of `word` in the lower-cased text as a whole word
// (not inside a longer name), from `from` on; npos when absent.
size_t findWord(std::string_view lowered, std::string_view word, size_t from = 0);

// A name that can stand bare in shell code: letters, digits, "_" and "$",
// not starting with a digit, optionally joined by dots.
bool isPlainName(std::string_view text);

// A field name that MongoDB would read as an operator: the name, or one of
// its dotted parts, starts with "$".
bool hasDollarPart(std::string_view name);

// A decimal number text: optional sign, digits with an optional "." part
// (or "." and digits), optional exponent.
bool isNumberText(std::string_view text);

}  // namespace sqltomongo
