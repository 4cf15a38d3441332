/*
 * Reads text in the mongo shell's value notation and turns it into typed Variants, so that an
 * ObjectId, a date or a 64-bit integer keeps its type instead of becoming plain text. A
 * recursive-descent reader moves one shared position forward through the text; a value's first
 * character or leading word picks the method that reads it, and documents and arrays call back
 * into the same choice for their contents. Anything unexpected throws from whatever depth it is
 * met, and the entry function at the end turns that into an empty result, so a caller gets the
 * values of the whole text or none.
 */
#include "workspaces/mongodb/core/MongoShellValues.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "access/bson/BSONArray.h"
#include "access/bson/BSONBinary.h"
#include "access/bson/BSONObjectId.h"
#include "access/bson/BSONRegEx.h"
#include "access/bson/BSONTimeStamp.h"
#include "access/bson/Base64.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/RegionalFormat.h"

namespace {

// Thrown at the first place the text does not fit the notation. It has no std::exception base, so
// a handler for that type alone would let it pass.
struct Unreadable {};

Variant dateOfMillis(int64_t ms) { return Variant::storedDateTime(ms); }

// One reader serves one text: the position only moves on as text is consumed, and nothing resets
// it. The text is held as a view, so its characters must outlive the reader.
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  // The outermost list is opened here rather than by array(), so its elements come back
  // separately: "[1, 2]" gives two values, while "[[1, 2]]" gives one value that is an array. "[]"
  // gives an empty vector, which is a successful read. Text without an outer list gives exactly
  // one value.
  std::vector<Variant> values() {
    std::vector<Variant> out;
    skip();
    if (peek() == '[') {
      ++p_;
      skip();
      if (peek() == ']') {
        ++p_;
      } else {
        for (;;) {
          out.push_back(value());
          skip();
          if (take(',')) continue;
          expect(']');
          break;
        }
      }
    } else {
      out.push_back(value());
    }
    skip();
    // Text left over after the value makes the whole read fail, so "1 2" is not taken as 1.
    if (p_ != s_.size()) throw Unreadable{};
    return out;
  }

 private:
  // The end of the text reads as a zero character, which lets callers compare without a bounds
  // check of their own.
  char peek() const { return p_ < s_.size() ? s_[p_] : '\0'; }
  void skip() {
    while (p_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[p_]))) ++p_;
  }
  // Skips blanks before comparing, and those stay skipped even when the character does not match.
  // Only a match consumes the character itself.
  bool take(char c) {
    skip();
    if (peek() != c) return false;
    ++p_;
    return true;
  }
  void expect(char c) {
    if (!take(c)) throw Unreadable{};
  }
  // Matches a whole word only: a letter, digit or underscore right behind it refuses the match, so
  // "nullable" is not read as null. On failure only the blanks before it are consumed, which lets
  // value() try one word after another.
  bool word(std::string_view w) {
    skip();
    if (s_.substr(p_, w.size()) != w) return false;
    const size_t after = p_ + w.size();
    if (after < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[after])) || s_[after] == '_')) return false;
    p_ = after;
    return true;
  }

  // Chooses by the first character where that is enough, then by whole words. The end of the text
  // matches no branch and throws, which also refuses a list with a trailing comma such as "[1,]".
  Variant value() {
    skip();
    const char c = peek();
    if (c == '{') return Variant(document());
    if (c == '[') return Variant(array());
    if (c == '"' || c == '\'') return Variant::storedText(string());
    if (c == '-' || c == '+' || std::isdigit(static_cast<unsigned char>(c)) || c == '.') return number();
    if (c == '/') return regex();
    if (word("true")) return Variant(true);
    if (word("false")) return Variant(false);
    if (word("null")) return Variant::Null();
    if (word("NaN")) return Variant::storedDouble(std::numeric_limits<double>::quiet_NaN());
    if (word("Infinity")) return Variant::storedDouble(std::numeric_limits<double>::infinity());
    if (word("ObjectId")) return Variant(TBSONObjectId::NewFromOID(hexArgument(24)));
    if (word("ISODate")) return isoDate();
    if (word("new")) {
      // The only constructor accepted behind "new" is Date.
      if (!word("Date")) throw Unreadable{};
      return newDate();
    }
    if (word("NumberLong")) return Variant(static_cast<long long>(integerArgument()));
    if (word("NumberInt")) {
      const int64_t v = integerArgument();
      // A number beyond 32 bits is refused rather than cut down: NumberInt(2147483648) makes the
      // text unreadable.
      if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) throw Unreadable{};
      return Variant(static_cast<int>(v));
    }
    if (word("BinData")) return binData();
    if (word("HexData")) return hexData();
    if (word("UUID")) return uuid();
    if (word("Timestamp")) return timestamp();
    if (word("NumberDecimal")) {
      // No type of ours holds a 128-bit decimal: its Extended JSON form, a
      // document, keeps the digits as printed.
      expect('(');
      skip();
      const std::string digits = peek() == '"' || peek() == '\'' ? string() : std::string();
      expect(')');
      // An unquoted argument never gets this far, as its first character fails the expected ")";
      // this check refuses an empty quoted text.
      if (digits.empty()) throw Unreadable{};
      return Variant(TBSONObject::NewFrom("$numberDecimal", Variant(digits)));
    }
    throw Unreadable{};
  }

  // Members are appended in the order they are printed. Names may be quoted or bare, a bare one
  // being made of letters, digits, "_" and "$", as in { _id: 1 }. A comma must be followed by
  // another member, since an empty bare name throws.
  IBSONObject document() {
    expect('{');
    IBSONObject doc = TBSONObject::Create();
    if (take('}')) return doc;
    for (;;) {
      skip();
      std::string name;
      if (peek() == '"' || peek() == '\'') {
        name = string();
      } else {
        const size_t start = p_;
        while (p_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[p_])) || s_[p_] == '_' || s_[p_] == '$'))
          ++p_;
        if (p_ == start) throw Unreadable{};
        name = std::string(s_.substr(start, p_ - start));
      }
      expect(':');
      appendBsonMember(*doc, std::move(name), value());
      if (take(',')) continue;
      expect('}');
      return doc;
    }
  }

  IBSONArray array() {
    expect('[');
    IBSONArray list = TBSONArray::Create();
    if (take(']')) return list;
    for (;;) {
      list->Put(value());
      if (take(',')) continue;
      expect(']');
      return list;
    }
  }

  // Takes either quote character and ends at the same one, so the other kind may stand inside
  // unescaped. Bytes outside escapes are copied as they are, which leaves UTF-8 text intact.
  std::string string() {
    skip();
    const char quote = peek();
    if (quote != '"' && quote != '\'') throw Unreadable{};
    ++p_;
    std::string out;
    while (p_ < s_.size() && s_[p_] != quote) {
      char c = s_[p_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (p_ >= s_.size()) throw Unreadable{};
      c = s_[p_++];
      switch (c) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': out += unicodeEscape(); break;
        // Covers escaped quotes, backslashes and slashes: the backslash goes and the character
        // stays.
        default: out += c; break;
      }
    }
    if (p_ >= s_.size()) throw Unreadable{};
    ++p_;
    return out;
  }

  // The end pointer must lie four characters on, because from_chars stops quietly at the first
  // character that is no hex digit.
  uint32_t hex4() {
    if (p_ + 4 > s_.size()) throw Unreadable{};
    uint32_t v = 0;
    const auto r = std::from_chars(s_.data() + p_, s_.data() + p_ + 4, v, 16);
    if (r.ptr != s_.data() + p_ + 4) throw Unreadable{};
    p_ += 4;
    return v;
  }

  std::string unicodeEscape() {
    uint32_t cp = hex4();
    if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(p_, 2) == "\\u") {
      p_ += 2;
      const uint32_t low = hex4();
      if (low < 0xDC00 || low > 0xDFFF) throw Unreadable{};
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    std::string out;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
  }

  // A plain number: whole within 32 bits an integer, whole beyond it a
  // 64-bit integer, otherwise a double.
  Variant number() {
    skip();
    const size_t start = p_;
    if (peek() == '-' || peek() == '+') ++p_;
    // Reached with the sign already consumed, so the sign is looked up again at the start
    // position.
    if (word("Infinity"))
      return Variant::storedDouble(s_[start] == '-' ? -std::numeric_limits<double>::infinity()
                                                    : std::numeric_limits<double>::infinity());
    bool whole = true;
    while (p_ < s_.size()) {
      const char c = s_[p_];
      if (std::isdigit(static_cast<unsigned char>(c))) {
        // A sign inside the number counts only right behind the exponent letter, as in 1e-5;
        // elsewhere it ends the number. A point or an exponent marks the number as a double even
        // when its value is whole, so 5.0 stays a double.
        ++p_;
      } else if (c == '.' || c == 'e' || c == 'E' || ((c == '-' || c == '+') && (s_[p_ - 1] == 'e' || s_[p_ - 1] == 'E'))) {
        whole = false;
        ++p_;
      } else {
        break;
      }
    }
    std::string text(s_.substr(start, p_ - start));
    // from_chars accepts a leading minus but no plus.
    if (!text.empty() && text[0] == '+') text.erase(0, 1);
    if (text.empty() || text == "-") throw Unreadable{};
    if (whole) {
      int64_t v = 0;
      const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
      // A whole number too large for 64 bits fails here and is read as a double below.
      if (r.ec == std::errc() && r.ptr == text.data() + text.size()) {
        if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
          return Variant(static_cast<int>(v));
        return Variant(static_cast<long long>(v));
      }
    }
    double d = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    if (r.ptr != text.data() + text.size()) throw Unreadable{};
    return Variant::storedDouble(d);
  }

  Variant regex() {
    ++p_;  // the opening "/"
    std::string pattern;
    while (p_ < s_.size() && s_[p_] != '/') {
      // Copies the backslash together with the character behind it, so that an escaped slash does
      // not end the pattern: /a\/b/i gives the pattern a\/b, backslash kept, and the options "i".
      if (s_[p_] == '\\' && p_ + 1 < s_.size()) pattern += s_[p_++];
      pattern += s_[p_++];
    }
    if (p_ >= s_.size()) throw Unreadable{};
    ++p_;
    std::string options;
    while (p_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[p_]))) options += s_[p_++];
    return Variant(TBSONRegEx::NewFrom(pattern, options));
  }

  // The argument must be quoted and have exactly the given number of hex digits; it is checked
  // here, before the object id is built from it.
  std::string hexArgument(size_t digits) {
    expect('(');
    const std::string hex = string();
    expect(')');
    if (hex.size() != digits) throw Unreadable{};
    for (char c : hex)
      if (!std::isxdigit(static_cast<unsigned char>(c))) throw Unreadable{};
    return hex;
  }

  // NumberLong(n), NumberLong("n").
  int64_t integerArgument() {
    expect('(');
    skip();
    std::string text;
    if (peek() == '"' || peek() == '\'') {
      text = string();
    } else {
      const size_t start = p_;
      while (p_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[p_])) || s_[p_] == '-')) ++p_;
      text = std::string(s_.substr(start, p_ - start));
    }
    expect(')');
    int64_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // Both checks are needed: the error code catches empty and overflowing text, the pointer
    // catches trailing characters as in "12-3".
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) throw Unreadable{};
    return v;
  }

  Variant isoDate() {
    expect('(');
    const std::string t = string();
    expect(')');
    // YYYY-MM-DD[THH:MM[:SS[.fff]]][Z|+HH:MM|+HHMM]; the year has four
    // digits or more, with a sign before a year 0 or earlier (the shell pads
    // a negative year's digits to four characters: "00-1" is -1).
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0;
    size_t i = 0;
    // Reads a field of fixed width at i and moves past it; a field cut short by the end of the
    // text or by another character throws.
    auto digits = [&](size_t n, int& out) {
      if (i + n > t.size()) throw Unreadable{};
      const auto r = std::from_chars(t.data() + i, t.data() + i + n, out);
      if (r.ptr != t.data() + i + n) throw Unreadable{};
      i += n;
    };
    auto sep = [&](char c) {
      if (i >= t.size() || t[i] != c) throw Unreadable{};
      ++i;
    };
    {
      size_t end = 0;
      while (end < t.size() && t[end] == '0') ++end;
      // The sign may stand behind padding zeros. In "00-1" two zeros are passed, the "-" is found
      // at index 2 and the digit 1 gives year -1. In "0000-01-01" four zeros are passed first, so
      // the "-" there is the separator before the month.
      const bool negative = end < 4 && end < t.size() && t[end] == '-';
      if (negative || (end < t.size() && t[end] == '+')) ++end;
      const size_t first = end;
      while (end < t.size() && std::isdigit(static_cast<unsigned char>(t[end]))) ++end;
      if (end < 4 && !negative) throw Unreadable{};
      if (end == first) {
        y = 0;  // "0000"
      } else {
        if (end - first > 6) throw Unreadable{};
        const auto r = std::from_chars(t.data() + first, t.data() + end, y);
        if (r.ptr != t.data() + end) throw Unreadable{};
      }
      if (negative) y = -y;
      i = end;
    }
    sep('-');
    digits(2, mo);
    sep('-');
    digits(2, d);
    if (i < t.size() && (t[i] == 'T' || t[i] == ' ')) {
      ++i;
      digits(2, h);
      sep(':');
      digits(2, mi);
      if (i < t.size() && t[i] == ':') {
        ++i;
        digits(2, sec);
        if (i < t.size() && t[i] == '.') {
          ++i;
          const size_t start = i;
          int frac = 0;
          while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
          // Pads or cuts the fraction to three digits: ".5" becomes "500", so 500 ms, and
          // ".123456" becomes 123 ms, without rounding.
          const std::string f = (t.substr(start, i - start) + "000").substr(0, 3);
          std::from_chars(f.data(), f.data() + 3, frac);
          ms = frac;
        }
      }
    }
    int64_t offsetMinutes = 0;
    if (i < t.size()) {
      if (t[i] == 'Z') {
        ++i;
      } else if (t[i] == '+' || t[i] == '-') {
        const int sign = t[i] == '-' ? -1 : 1;
        ++i;
        int oh = 0, om = 0;
        digits(2, oh);
        if (i < t.size() && t[i] == ':') ++i;
        if (i < t.size()) digits(2, om);
        // The sign applies to hours and minutes together: "-03:30" is -210. The offset is
        // subtracted below to reach UTC, so 12:00+02:00 becomes 10:00.
        offsetMinutes = sign * (oh * 60 + om);
      }
    }
    if (i != t.size() || mo < 1 || mo > 12 || d < 1 || d > 31) throw Unreadable{};
    const int64_t millis =
        ((daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 24 + h) * 60 + mi - offsetMinutes) *
            60000 +
        sec * 1000 + ms;
    return dateOfMillis(millis);
  }

  // Takes the number form only, a millisecond count as in new Date(0); a quoted date throws in
  // number().
  Variant newDate() {
    expect('(');
    skip();
    const Variant v = number();
    expect(')');
    if (!v.isNumber()) throw Unreadable{};
    return dateOfMillis(v.asInt64());
  }

  static Variant binary(int subType, const std::vector<uint8_t>& bytes) {
    IBSONBinary binary = TBSONBinary::CreateAnySubType(subType);
    if (!bytes.empty()) binary->GetStream().WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Writing leaves the stream at its end; going back to the start lets the next reader begin at
    // the first byte.
    binary->GetStream().SetPosition(0);
    return Variant(binary);
  }

  // Reads the first argument of BinData and HexData together with the comma behind it. A BSON
  // subtype is a single byte, hence the range 0 to 255.
  int subTypeArgument() {
    skip();
    const Variant v = number();
    if (!v.isNumber() || v.asInt64() < 0 || v.asInt64() > 255) throw Unreadable{};
    expect(',');
    return static_cast<int>(v.asInt64());
  }

  Variant binData() {
    expect('(');
    const int subType = subTypeArgument();
    const std::string text = string();
    expect(')');
    return binary(subType, base64Decode(text));
  }

  // Two digits make one byte, so "0aff" gives 0x0A and 0xFF. An odd length or a character that is
  // no hex digit throws.
  static std::vector<uint8_t> hexBytes(const std::string& hex) {
    if (hex.size() % 2) throw Unreadable{};
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
      unsigned v = 0;
      const auto r = std::from_chars(hex.data() + i, hex.data() + i + 2, v, 16);
      if (r.ptr != hex.data() + i + 2) throw Unreadable{};
      bytes.push_back(static_cast<uint8_t>(v));
    }
    return bytes;
  }

  Variant hexData() {
    expect('(');
    const int subType = subTypeArgument();
    const std::string text = string();
    expect(')');
    return binary(subType, hexBytes(text));
  }

  // Dashes are dropped wherever they stand, and the 32 digits left make 16 bytes. Subtype 4 is
  // BSON's standard subtype for a UUID.
  Variant uuid() {
    expect('(');
    std::string text = string();
    expect(')');
    std::string hex;
    for (char c : text)
      if (c != '-') hex += c;
    if (hex.size() != 32) throw Unreadable{};
    return binary(4, hexBytes(hex));
  }

  // The arguments come in the order seconds, then the counter that tells apart operations within
  // one second.
  Variant timestamp() {
    expect('(');
    skip();
    const Variant t = number();
    expect(',');
    skip();
    const Variant inc = number();
    expect(')');
    if (!t.isNumber() || !inc.isNumber()) throw Unreadable{};
    return Variant(TBSONTimeStamp::NewFrom(static_cast<uint32_t>(t.asInt64()), static_cast<uint32_t>(inc.asInt64())));
  }

  std::string_view s_;
  size_t p_ = 0;
};

}  // namespace

// Gives nothing if any part of the text is unreadable, even when earlier values were read well; an
// empty vector means an empty list. The second handler covers exceptions from the library and
// conversion calls, so a failed conversion is reported the same way as bad notation.
std::optional<std::vector<Variant>> readShellValues(std::string_view text) {
  try {
    return Reader(text).values();
  } catch (const Unreadable&) {
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}
