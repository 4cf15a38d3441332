#include "shell/core/MongoShellText.h"

#include <QDate>
#include <algorithm>
#include <cctype>
#include <string_view>

#include "access/bson/BSONObject.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/RegionalFormat.h"

namespace {

std::string withoutQuotes(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
  return s;
}

// Reads 1 to maxDigits decimal digits at `pos`.
bool readNumber(std::string_view s, size_t& pos, size_t maxDigits, int& value, size_t* digits = nullptr) {
  size_t start = pos;
  value = 0;
  while (pos < s.size() && pos - start < maxDigits && std::isdigit(static_cast<unsigned char>(s[pos])))
    value = value * 10 + (s[pos++] - '0');
  if (digits) *digits = pos - start;
  return pos > start && (pos == s.size() || !std::isdigit(static_cast<unsigned char>(s[pos])));
}

bool expect(std::string_view s, size_t& pos, char c) {
  if (pos < s.size() && s[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

// "yyyy-M-d", optionally followed by blanks and "h:m", ":s" and ".zzz", as
// milliseconds since 1970-01-01. A year has four digits or more (the shell
// prints years past 9999 with all of theirs); before year 1 it has a sign
// after the zeros that pad it to four characters ("00-1" is the year -1).
bool readShellDateTime(std::string_view s, int64_t& value) {
  size_t pos = 0;
  while (pos < s.size() && s[pos] == '0') ++pos;
  const bool negative = pos < 4 && pos < s.size() && s[pos] == '-';
  if (negative || (pos < s.size() && s[pos] == '+')) ++pos;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  const size_t zeros = pos;
  if (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])) && !readNumber(s, pos, 6, year)) return false;
  if (pos < 4 && !negative) return false;
  if (pos == zeros && !(zeros >= 4 && !negative)) return false;
  if (negative) year = -year;
  if (!expect(s, pos, '-') || !readNumber(s, pos, 2, month) || !expect(s, pos, '-') || !readNumber(s, pos, 2, day))
    return false;
  const int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > monthDays[month - 1]) return false;
  if (month == 2 && day == 29 && !(year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))) return false;
  if (pos < s.size()) {
    if (s[pos] != ' ') return false;
    while (pos < s.size() && s[pos] == ' ') ++pos;
    if (!readNumber(s, pos, 2, hour) || !expect(s, pos, ':') || !readNumber(s, pos, 2, minute)) return false;
    if (expect(s, pos, ':')) {
      if (!readNumber(s, pos, 2, second)) return false;
      if (expect(s, pos, '.')) {
        size_t digits = 0;
        if (!readNumber(s, pos, 3, msec, &digits)) return false;
        for (; digits < 3; ++digits) msec *= 10;
      }
    }
    if (pos != s.size() || hour > 23 || minute > 59 || second > 59) return false;
  }
  value = ((daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 24 + hour) * 60 +
           minute) * 60000 + second * 1000 + msec;
  return true;
}

std::string rewriteInner(const std::string& wrapper, std::string inner) {
  if (wrapper == "NumberLong" || wrapper == "NumberInt") return withoutQuotes(std::move(inner));
  if (wrapper == "BinData") {
    size_t comma = inner.find(',');
    if (comma != std::string::npos) inner.erase(0, comma + 1);
    inner = withoutQuotes(std::move(inner));
    if (inner.find("&base64;") == std::string::npos) inner = "\"&base64;" + inner + "\"";
    return inner;
  }
  if (wrapper == "ISODate") {
    std::string s;
    for (char c : inner) {
      if (c == 'T' || c == 't')
        s += ' ';
      else if (c != 'Z' && c != 'z')
        s += c;
    }
    s = detail::trimText(withoutQuotes(detail::trimText(s)));
    int64_t value = 0;
    if (!readShellDateTime(s, value)) return "\"\"";
    return '"' + dateTimeMillisecondsToStr(value) + '"';
  }
  return inner;
}

// The text being worked on is `carry` followed by src[p..]; the part of the
// text before it (kept in the result) cannot hold the start of a wrapper any
// more. This keeps the clean-up of large outputs linear: each step works on
// the occurrence and the text near it only, as re-searching the whole text
// from its start after every step would find the same occurrence.
class WrapperText {
 public:
  WrapperText(std::string_view src, size_t keep) : src_(src), keep_(keep) {}

  size_t size() const { return carry_.size() + src_.size() - p_; }

  size_t find(std::string_view what, size_t from) const {
    if (from < carry_.size()) {
      // An occurrence that starts in the carried text ends at most
      // what.size() - 1 characters into the source.
      std::string near = carry_.substr(from);
      near.append(src_.substr(p_, std::min(what.size() - 1, src_.size() - p_)));
      size_t i = near.find(what);
      if (i != std::string::npos) return from + i;
      from = carry_.size();
    }
    size_t q = src_.find(what, p_ + (from - carry_.size()));
    return q == std::string_view::npos ? std::string::npos : carry_.size() + (q - p_);
  }

  std::string substr(size_t from, size_t to) const {
    std::string s;
    if (from < carry_.size()) s = carry_.substr(from, std::min(to, carry_.size()) - from);
    if (to > carry_.size()) {
      size_t a = std::max(from, carry_.size()) - carry_.size();
      s.append(src_.substr(p_ + a, to - carry_.size() - a));
    }
    return s;
  }

  // Replaces [from, to) by `replacement`; the text before `from` apart from
  // its last keep_ characters moves to the finished result.
  void replace(size_t from, size_t to, const std::string& replacement) {
    size_t finish = from > keep_ ? from - keep_ : 0;
    done_ += substr(0, finish);
    std::string next = substr(finish, from) + replacement;
    if (to < carry_.size()) {
      next.append(carry_, to);
    } else {
      p_ += to - carry_.size();
    }
    carry_ = std::move(next);
  }

  std::string result() const { return done_ + carry_ + std::string(src_.substr(p_)); }

 private:
  std::string_view src_;
  size_t keep_;
  size_t p_ = 0;
  std::string carry_;
  std::string done_;
};

}  // namespace

std::string unwrapShellValues(const std::string& text, const std::string& wrapper) {
  const std::string pattern = wrapper + "(";
  WrapperText t(text, pattern.size() - 1);
  // Each step removes a wrapper from the text; the bound only guards against
  // text whose rewriting keeps forming new wrappers.
  for (size_t steps = 0; steps <= text.size(); ++steps) {
    size_t at = t.find(pattern, 0);
    if (at == std::string::npos) break;
    size_t innerStart = at + pattern.size();
    size_t close = t.find(")", innerStart);
    std::string inner = close == std::string::npos ? std::string() : t.substr(innerStart, close);
    size_t restStart = close == std::string::npos ? innerStart : close + 1;
    t.replace(at, restStart, rewriteInner(wrapper, std::move(inner)));
  }
  return t.result();
}

std::string getCommandErrorText(const IBSONObject& result) {
  if (!result) return {};
  // "ok" is 1 as an integer or, from most servers, as a double.
  if (const TBSONItem* ok = result->Find("ok"); ok && ok->Value().isNumber() && ok->Value().asDouble() == 1) return {};
  const TBSONItem* errmsg = result->Find("errmsg");
  if (!errmsg) return {};
  const std::string message = errmsg->GetAsString();
  if (message.empty()) return {};
  const TBSONItem* code = result->Find("code");
  return "Error Code: " + (code ? code->GetAsString() : std::string()) + "\rError Message: " + message;
}
