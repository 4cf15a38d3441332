/*
 * Swaps the quoted literals of a statement for numbered placeholders, puts them back, and searches
 * or rewrites the text between. The masking comes first: a placeholder's number is an index into
 * the literal list filled in the same pass, so masked text has meaning only together with that
 * list. Both restoring functions share one loop, which recognizes placeholders as the WHERE
 * tokenizer does, through literalAt. The other helpers keep no state and work byte by byte,
 * changing case for ASCII letters only.
 */
#include "sql/SqlToMongoText.h"

namespace sqltomongo {

MaskedText maskLiterals(std::string_view sql) {
  MaskedText out;
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      Literal lit;
      lit.quote = c;
      size_t j = i + 1;
      lit.closed = false;
      while (j < sql.size()) {
        if (sql[j] == c) {
          // A doubled quote belongs to the value: 'it''s' gives it's. A single one closes the
          // literal; without it the literal runs to the end of the text and stays marked as not
          // closed.
          if (j + 1 < sql.size() && sql[j + 1] == c) {
            lit.value += c;
            j += 2;
            continue;
          }
          ++j;
          lit.closed = true;
          break;
        }
        lit.value += sql[j++];
      }
      lit.raw = std::string(sql.substr(i, j - i));
      // The number is the list size before the push below, hence the index this literal is about
      // to get.
      out.text += kLiteralStart;
      out.text += std::to_string(out.literals.size());
      out.text += kLiteralEnd;
      out.literals.push_back(std::move(lit));
      i = j;
      continue;
    }
    // A no-break space, U+2028 and U+2029 between words separate them as a
    // blank does.
    size_t space = 0;
    for (std::string_view blank : {"\xC2\xA0", "\xE2\x80\xA8", "\xE2\x80\xA9"})
      if (sql.substr(i, blank.size()) == blank) space = blank.size();
    if (space > 0) {
      out.text += ' ';
      i += space;
      continue;
    }
    // The cast keeps UTF-8 bytes from counting as negative, and so as control characters, where
    // char is signed. Blanking the control characters also means that a placeholder byte in the
    // masked text can only come from the masking.
    out.text += static_cast<unsigned char>(c) < 32 ? ' ' : c;
    ++i;
  }
  return out;
}

// The outputs are set only on success: 0x01, "12", 0x02 gives index 12 and length 4. The index is
// not checked against a literal list; that is left to the caller.
bool literalAt(std::string_view text, size_t pos, size_t& index, size_t& length) {
  if (pos >= text.size() || text[pos] != kLiteralStart) return false;
  const size_t end = text.find(kLiteralEnd, pos);
  if (end == std::string_view::npos) return false;
  index = 0;
  for (size_t k = pos + 1; k < end; ++k) index = index * 10 + static_cast<size_t>(text[k] - '0');
  length = end - pos + 1;
  return true;
}

namespace {

// One pass from left to right. What `write` appends is not scanned again, so a literal that itself
// contains placeholder bytes comes through intact.
template <typename F>
std::string restore(std::string_view text, const std::vector<Literal>& literals, F write) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t index = 0;
    size_t length = 0;
    if (literalAt(text, i, index, length) && index < literals.size()) {
      write(out, literals[index]);
      i += length;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace

std::string restoreRaw(std::string_view text, const std::vector<Literal>& literals) {
  return restore(text, literals, [](std::string& out, const Literal& lit) { out += lit.raw; });
}

// Quotes inside the value are doubled again, so "it's" becomes 'it''s'. An unclosed literal stays
// unclosed.
std::string restoreSingleQuoted(std::string_view text, const std::vector<Literal>& literals) {
  return restore(text, literals, [](std::string& out, const Literal& lit) {
    out += '\'';
    for (char c : lit.value) {
      if (c == '\'') out += '\'';
      out += c;
    }
    if (lit.closed) out += '\'';
  });
}

namespace {

// The placeholder bytes are no white space.
bool isTrimmed(char c) { return static_cast<unsigned char>(c) <= 32 && c != kLiteralStart && c != kLiteralEnd; }

}  // namespace

// Losing a placeholder byte at either end would leave a literal's bare number in the text.
std::string trim(std::string_view text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && isTrimmed(text[b])) ++b;
  while (e > b && isTrimmed(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

// The length never changes, so a position found in the lowered copy also holds in the original
// text.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Inserted text is not searched again: three blanks, with two replaced by one, leave two.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::string out;
  size_t i = 0;
  for (size_t p; (p = text.find(from, i)) != std::string::npos; i = p + from.size()) {
    out.append(text, i, p - i);
    out += to;
  }
  out.append(text, i, std::string::npos);
  text = std::move(out);
}

// Ends only if `from` is not empty and replacing cannot keep producing it.
void replaceWhileFound(std::string& text, std::string_view from, std::string_view to) {
  while (text.find(from) != std::string::npos) replaceAll(text, from, to);
}

bool isWordChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '#' || c == '@' || c == '.' || u >= 0x80;
}

// `word` must be in lower case. In "order_by by", "by" is found at 9, since the underscore before
// position 6 continues a name.
size_t findWord(std::string_view lowered, std::string_view word, size_t from) {
  for (size_t p = lowered.find(word, from); p != std::string_view::npos; p = lowered.find(word, p + 1)) {
    const bool before = p == 0 || !isWordChar(lowered[p - 1]);
    const size_t end = p + word.size();
    const bool after = end >= lowered.size() || !isWordChar(lowered[end]);
    if (before && after) return p;
  }
  return std::string_view::npos;
}

// `partStart` is true at the start and after a dot, which refuses ".a", "a..b", "a." and "a.1".
bool isPlainName(std::string_view text) {
  if (text.empty()) return false;
  bool partStart = true;
  for (char c : text) {
    if (c == '.') {
      if (partStart) return false;
      partStart = true;
      continue;
    }
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !(digit && !partStart)) return false;
    partStart = false;
  }
  return !partStart;
}

bool hasDollarPart(std::string_view name) {
  for (size_t start = 0;; ++start) {
    if (start < name.size() && name[start] == '$') return true;
    start = name.find('.', start);
    if (start == std::string_view::npos) return false;
  }
}

// Digits on both sides of the point count together, so "5." and ".5" pass while "." and "1e" do
// not.
bool isNumberText(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exp = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == text.size();
}

}  // namespace sqltomongo
