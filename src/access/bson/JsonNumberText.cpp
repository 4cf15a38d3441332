/*
 * Keeps numbers as their original text inside the JSON model and decides when that is needed. Such
 * a number is a binary value with a marker subtype, and its readers test that marker before they
 * touch the bytes. Exactness is judged by bringing the text and the shortest digits of its double
 * to one normal form and comparing the two. On output, a tree without number texts goes to the
 * model's own dump; any other tree goes through a recursive writer here, which has to follow the
 * same layout.
 */
#include "access/bson/JsonNumberText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

using json = nlohmann::ordered_json;

namespace {

// A decimal value as a sign, its significant digits and the power of ten
// of the place before the first of them: 0.d1d2... x 10^exponent.
struct Decimal {
  bool negative = false;
  std::string digits;
  long long exponent = 0;
};

// Brings different spellings of a value to one form. "1.10" collects the digits 110 with one digit
// before the point, then loses its last zero: digits 11, exponent 1. "1E2" and "1e+02" both end as
// digits 1, exponent 3.
Decimal decimalOf(std::string_view text) {
  Decimal d;
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) d.negative = text[i++] == '-';
  long long before = 0;  // digits before the point
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      point = true;
    } else if (c >= '0' && c <= '9') {
      d.digits.push_back(c);
      if (!point) ++before;
    } else {
      break;
    }
  }
  long long power = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // Further digits are passed over once the power has reached 100000000, so a very long exponent
    // cannot overflow, and the power kept is still far beyond that of any double.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
      if (power < 100000000) power = power * 10 + (text[i] - '0');
    if (negative) power = -power;
  }
  size_t lead = 0;
  while (lead < d.digits.size() && d.digits[lead] == '0') ++lead;
  d.digits.erase(0, lead);
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  // Each leading zero moves the first significant digit one place to the right. "0.05" has one
  // digit before the point and two leading zeros, so its exponent is 1 - 2 = -1, that is 0.5 x
  // 10^-1.
  d.exponent = before - static_cast<long long>(lead) + power;
  if (d.digits.empty()) d.exponent = 0;
  return d;
}

bool sameDecimal(const Decimal& a, const Decimal& b) {
  if (a.digits.empty() && b.digits.empty()) return true;  // zeros of either sign
  return a.negative == b.negative && a.digits == b.digits && a.exponent == b.exponent;
}

void write(std::string& out, const json& value, int indent, int level) {
  if (isJsonNumberText(value)) {
    out += jsonNumberTextOf(value);
    return;
  }
  const bool object = value.is_object();
  // Nothing below such a value needs the recursion. The replace handler puts U+FFFD for invalid
  // UTF-8, where the default handler would throw.
  if ((!object && !value.is_array()) || value.empty()) {
    out += value.dump(indent, ' ', false, json::error_handler_t::replace);
    return;
  }
  out += object ? '{' : '[';
  // Elements stand one level deeper than their brackets: with indent 2 at level 1 they get 4
  // blanks and the closing bracket gets 2. A negative indent must not reach the cast, which would
  // turn it into a huge length.
  const std::string pad = indent >= 0 ? std::string(static_cast<size_t>(indent) * (level + 1), ' ') : std::string();
  bool first = true;
  auto element = [&](const std::string* name, const json& v) {
    if (!first) out += ',';
    first = false;
    if (indent >= 0) {
      out += '\n';
      out += pad;
    }
    if (name) {
      out += json(*name).dump(-1, ' ', false, json::error_handler_t::replace);
      out += indent >= 0 ? ": " : ":";
    }
    write(out, v, indent, level + 1);
  };
  if (object)
    for (auto it = value.begin(); it != value.end(); ++it) element(&it.key(), it.value());
  else
    for (const json& v : value) element(nullptr, v);
  if (indent >= 0) {
    out += '\n';
    out.append(static_cast<size_t>(indent) * level, ' ');
  }
  out += object ? '}' : ']';
}

}  // namespace

json jsonNumberText(std::string_view text) {
  return json::binary(json::binary_t::container_type(text.begin(), text.end()), kJsonNumberTextSubtype);
}

bool isJsonNumberText(const json& value) {
  if (!value.is_binary()) return false;
  const auto& bytes = value.get_binary();
  return bytes.has_subtype() && bytes.subtype() == kJsonNumberTextSubtype;
}

std::string jsonNumberTextOf(const json& value) {
  if (!isJsonNumberText(value)) return {};
  const auto& bytes = value.get_binary();
  return std::string(bytes.begin(), bytes.end());
}

double jsonNumberTextValue(const json& value) {
  if (!isJsonNumberText(value)) return 0;
  return std::strtod(jsonNumberTextOf(value).c_str(), nullptr);
}

bool isJsonNumberSyntax(std::string_view t) {
  size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  if (i >= t.size() || t[i] < '0' || t[i] > '9') return false;
  // After a leading 0 no more digits are taken, so "01" stops at its second character and fails
  // the final length test.
  if (t[i] == '0') {
    ++i;
  } else {
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    const size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == from) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    const size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == from) return false;
  }
  return i == t.size();
}

bool jsonNumberHeldExactly(std::string_view text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (text.find_first_of(".eE") == std::string_view::npos) {
    if (!text.empty() && text[0] == '-') {
      // The model's whole numbers have no negative zero: "-0" would be
      // written back as 0.
      int64_t i;
      if (const auto r = std::from_chars(begin, end, i); r.ec == std::errc() && r.ptr == end) return i != 0;
    } else {
      uint64_t u;
      if (const auto r = std::from_chars(begin, end, u); r.ec == std::errc() && r.ptr == end) return true;
    }
  }
  // Whole numbers beyond 64 bits get here too. 10000000000000000000000 passes, since its double is
  // written as 1e+22; 18446744073709551616 fails against 1.8446744073709552e+19.
  double d = 0;
  const auto r = std::from_chars(begin, end, d);
  if (r.ec == std::errc::result_out_of_range) return false;
  if (r.ec != std::errc() || !std::isfinite(d)) return false;
  char shortest[64];
  // The shortest digits that read back as the double (as the model writes
  // it), not the double's exact expansion.
  const auto w = std::to_chars(shortest, shortest + sizeof shortest, d, std::chars_format::scientific);
  if (w.ec != std::errc()) return false;
  return sameDecimal(decimalOf(text), decimalOf(std::string_view(shortest, static_cast<size_t>(w.ptr - shortest))));
}

bool holdsJsonNumberText(const json& value) {
  if (value.is_binary()) return isJsonNumberText(value);
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it)
      if (holdsJsonNumberText(it.value())) return true;
    return false;
  }
  if (value.is_array())
    for (const json& v : value)
      if (holdsJsonNumberText(v)) return true;
  return false;
}

std::string jsonTextWithNumbers(const json& value, int indent) {
  // The tree is searched first, and the search ends at the first number text found.
  if (!holdsJsonNumberText(value)) return value.dump(indent, ' ', false, json::error_handler_t::replace);
  std::string out;
  write(out, value, indent, 0);
  return out;
}

json jsonOfDouble(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  return d;
}
