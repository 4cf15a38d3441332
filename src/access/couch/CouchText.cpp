/*
 * Turns names, numbers and query strings into the exact text used in URLs and messages, and takes
 * rows out of the JSON of a view answer. A caller parses an answer once with viewRows and then
 * asks rowValue for single rows by index; both overloads share rowValueOf, which checks the range
 * and raises for a value of the wrong shape. No routine keeps state between calls.
 */
#include "access/couch/CouchText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "access/bson/DocumentConversions.h"
#include "access/bson/JsonParse.h"
#include "access/bson/RegionalFormat.h"
#include "access/couch/CouchException.h"

namespace couch_detail {

std::string trim(std::string_view text) { return ::detail::trimText(text); }

std::string lower(std::string_view text) {
  std::string out(text);
  // Changes A to Z alone, whatever the locale, so the bytes of a UTF-8 character pass through
  // unchanged.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string importParseFailure(const std::string& text) {
  size_t at = 0;
  // One turn steps over a lead byte and then its continuation bytes (10xxxxxx), so a two-byte
  // letter counts as one character.
  for (size_t chars = 0; at < text.size() && chars < 100; ++chars) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return "Unable to parse text " + text.substr(0, at) + "...";
}

std::string urlSegment(std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 127. A slash becomes %2F, so a
  // name cannot split the path.
  for (unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string formatGeneral(double value, char decimalPoint) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0) return "0";
  // Round to 15 significant digits first; the exponent decides the notation.
  char buf[64];
  // One digit before the point and 14 after it: 1234.5 becomes 1.23450000000000e+03, which leaves
  // digits as 12345 and exponent as 3.
  std::snprintf(buf, sizeof buf, "%.14e", value);
  const char* ePos = std::strchr(buf, 'e');
  const int exponent = std::atoi(ePos + 1);
  std::string mantissa(buf, static_cast<size_t>(ePos - buf));
  std::string digits;
  // Taking the digits alone drops the sign and whatever decimal point the C locale wrote.
  for (char c : mantissa)
    if (c >= '0' && c <= '9') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = value < 0 ? "-" : "";
  // 1e15 gives 1E15 and 0.000001 gives 1E-6.
  if (exponent >= 15 || exponent < -5) {
    out += digits[0];
    if (digits.size() > 1) {
      out += decimalPoint;
      out += digits.substr(1);
    }
    out += 'E';
    if (exponent < 0) out += '-';
    out += std::to_string(std::abs(exponent));
    return out;
  }
  if (exponent < 0) {
    out += '0';
    out += decimalPoint;
    // For 0.00012 the exponent is -4, so three zeros go before the digits 12.
    out += std::string(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
    return out;
  }
  const size_t intDigits = static_cast<size_t>(exponent) + 1;
  // 1200 has the digits 12 and four integer places, so two zeros are added; 1234.5 is cut after
  // its fourth digit.
  if (digits.size() <= intDigits) {
    out += digits + std::string(intDigits - digits.size(), '0');
  } else {
    out += digits.substr(0, intDigits);
    out += decimalPoint;
    out += digits.substr(intDigits);
  }
  return out;
}

std::string withoutParameters(const std::string& path, std::initializer_list<std::string_view> names) {
  const size_t q = path.find('?');
  if (q == std::string::npos) return path;
  std::string kept;
  size_t start = q + 1;
  // The bound includes path.size() so that a trailing "?" or "&" yields one last empty parameter,
  // which is then dropped.
  while (start <= path.size()) {
    size_t end = path.find('&', start);
    if (end == std::string::npos) end = path.size();
    const std::string param = path.substr(start, end - start);
    const std::string name = trim(param.substr(0, param.find('=')));
    bool drop = trim(param).empty();
    // Names match in exact letter case: without skip, "v?skip=5&limit=10" becomes "v?limit=10".
    for (std::string_view n : names) drop = drop || name == n;
    if (!drop) kept += (kept.empty() ? "" : "&") + param;
    start = end + 1;
  }
  return kept.empty() ? path.substr(0, q) : path.substr(0, q + 1) + kept;
}

bool isViewResult(const std::string& answer) {
  const nlohmann::ordered_json parsed = parseJsonText(answer);
  return parsed.is_object() && parsed.contains("rows") && parsed["rows"].is_array();
}

char regionalDecimalPoint() { return regionalFormat().decimalSeparator; }

}  // namespace couch_detail

namespace couch_detail {

// The result points into the object, so it is valid only while the object lives unchanged.
const nlohmann::ordered_json* findMemberNoCase(const nlohmann::ordered_json& object, const std::string& name) {
  if (!object.is_object()) return nullptr;
  const std::string wanted = lower(name);
  for (auto it = object.begin(); it != object.end(); ++it)
    if (lower(it.key()) == wanted) return &it.value();
  return nullptr;
}

nlohmann::ordered_json viewRows(const std::string& answer) {
  nlohmann::ordered_json parsed = parseJsonText(answer);
  if (parsed.is_object())
    if (auto rows = parsed.find("rows"); rows != parsed.end() && rows->is_array()) return std::move(*rows);
  return nlohmann::ordered_json::array();
}

namespace {

// The "value" object of a view row (see rowValue); null when there is no such row.
const nlohmann::ordered_json* rowValueOf(const nlohmann::ordered_json& rows, int rowIndex) {
  if (!rows.is_array() || rowIndex < 0 || static_cast<size_t>(rowIndex) >= rows.size()) return nullptr;
  const nlohmann::ordered_json& row = rows[static_cast<size_t>(rowIndex)];
  const nlohmann::ordered_json* value = row.is_object() && row.contains("value") ? &row["value"] : nullptr;
  if (!value || !value->is_object())
    throw ECouchException("Error: the value of view row " + std::to_string(rowIndex) + " is not a JSON object.");
  return value;
}

}  // namespace

nlohmann::ordered_json rowValue(const nlohmann::ordered_json& rows, int rowIndex) {
  const nlohmann::ordered_json* value = rowValueOf(rows, rowIndex);
  return value ? *value : nlohmann::ordered_json();
}

// The move leaves a JSON null in the row, so reading the same row a second time raises.
nlohmann::ordered_json rowValue(nlohmann::ordered_json&& rows, int rowIndex) {
  const nlohmann::ordered_json* value = rowValueOf(rows, rowIndex);
  return value ? std::move(const_cast<nlohmann::ordered_json&>(*value)) : nlohmann::ordered_json();
}

}  // namespace couch_detail
