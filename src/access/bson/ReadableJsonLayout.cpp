/*
 * Lays out a JSON tree as indented text and formats its numbers. One recursive walk appends to a
 * single string, passing strings and numbers to their own formatters and the remaining scalars to
 * the library's dump. Both number formatters take their digits from std::to_chars, so the result
 * does not depend on the locale.
 */
#include "access/bson/ReadableJsonLayout.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "access/bson/JsonNumberText.h"

std::string shortestNumberText(const nlohmann::ordered_json& number) {
  // The unsigned test has to come first, because is_number_integer is also true for unsigned
  // values and those above the int64_t maximum would come out negative.
  if (number.is_number_unsigned()) return std::to_string(number.get<std::uint64_t>());
  if (number.is_number_integer()) return std::to_string(number.get<std::int64_t>());
  const double d = number.get<double>();
  if (!std::isfinite(d)) return "null";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

std::string generalNumberText(double value) {
  if (!std::isfinite(value)) return "null";
  // Negative zero compares equal to 0 too, so its sign is dropped here.
  if (value == 0) return "0";
  // The shortest digits that read back, as d.ddde[+-]x.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string sci(buf, r.ptr);
  std::string out;
  size_t i = 0;
  if (sci[i] == '-') {
    out += '-';
    ++i;
  }
  const size_t e = sci.find('e');
  std::string digits;
  for (size_t k = i; k < e; ++k)
    if (sci[k] != '.') digits += sci[k];
  // atoi takes the sign and leading zeros that to_chars writes: "e-07" gives -7 and "e+20" gives
  // 20.
  const int exponent = std::atoi(sci.c_str() + e + 1);
  // An exponent of 15 means 16 digits before the point. For -1.5e-07 the digits are "15" and the
  // result is -1.5E-7.
  if (exponent >= 15 || exponent < -5) {
    out += digits[0];
    if (digits.size() > 1) out += '.' + digits.substr(1);
    out += 'E' + std::to_string(exponent);
    return out;
  }
  // For 2.5e-05 the exponent -5 puts four zeros before the digits "25", giving 0.000025.
  if (exponent < 0) return out + "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  const auto whole = static_cast<size_t>(exponent) + 1;
  // With exponent 3, whole is 4: the digits "12" are padded to 1200, while "12345" is split into
  // 1234.5 below.
  if (digits.size() <= whole) return out + digits + std::string(whole - digits.size(), '0');
  return out + digits.substr(0, whole) + '.' + digits.substr(whole);
}

namespace {

// A JSON string: plain printable ASCII is written as it is; anything else
// takes the library's escaping (which also replaces invalid UTF-8).
void appendJsonString(const std::string& text, std::string& out) {
  for (const char c : text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and the u >=
    // 0x80 test would miss them.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x80 || c == '"' || c == '\\') {
      out += nlohmann::ordered_json(text).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
      return;
    }
  }
  out += '"';
  out += text;
  out += '"';
}

// Appends value to out without a leading indent, since the caller has already placed the cursor.
// level is the depth of the line the value starts on, and its closing bracket returns to that
// depth.
void layoutValue(const nlohmann::ordered_json& value, int level, JsonNumberForm form, int width, std::string& out) {
  auto indent = [&out, width](int n) { out.append(static_cast<size_t>(n) * static_cast<size_t>(width), ' '); };
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += "{\r\n";
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ",\r\n";
        first = false;
        indent(level + 1);
        appendJsonString(it.key(), out);
        out += ':';
        layoutValue(it.value(), level + 1, form, width, out);
      }
      out += "\r\n";
      indent(level);
      out += '}';
      return;
    }
    case nlohmann::ordered_json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += "[\r\n";
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ",\r\n";
        first = false;
        indent(level + 1);
        layoutValue(element, level + 1, form, width, out);
      }
      out += "\r\n";
      indent(level);
      out += ']';
      return;
    }
    case nlohmann::ordered_json::value_t::number_float:
      out += form == JsonNumberForm::general ? generalNumberText(value.get<double>()) : shortestNumberText(value);
      return;
    case nlohmann::ordered_json::value_t::number_integer:
    case nlohmann::ordered_json::value_t::number_unsigned:
      out += shortestNumberText(value);
      return;
    case nlohmann::ordered_json::value_t::string:
      appendJsonString(value.get_ref<const std::string&>(), out);
      return;
    case nlohmann::ordered_json::value_t::binary:
      // A number held by its text is written with its own digits and no quotes. Other binary
      // values fall through to the library's dump, as null and booleans do.
      if (isJsonNumberText(value)) {
        out += jsonNumberTextOf(value);
        return;
      }
      [[fallthrough]];
    default:
      out += value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
      return;
  }
}

}  // namespace

std::string readableJsonLayout(const nlohmann::ordered_json& value, JsonNumberForm form, int indentWidth) {
  std::string out;
  layoutValue(value, 0, form, indentWidth, out);
  return out;
}
