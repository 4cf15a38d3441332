/*
 * Turns the members of a parsed connection description into the strings, numbers and ports that
 * connectors need. The readers build on each other: portNumber relies on number, and number falls
 * back to text, which raises when a member is missing. A null member reads as empty text, so it is
 * accepted as a string but refused as a number.
 */
#include "access/connect/ConnectCommon.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "access/bson/DocumentConversions.h"
namespace connect_detail {

bool parseDescription(const std::string& description, json& object) {
  // With exceptions switched off, malformed text parses to a discarded value, which is_object
  // rejects just as it rejects an array or a bare string.
  object = json::parse(description, nullptr, false);
  return object.is_object();
}

std::string trim(const std::string& text) { return ::detail::trimText(text); }

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool present(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && !it->is_null();
}

std::string text(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) throw std::runtime_error(std::string("The connection has no \"") + key + "\" setting");
  if (it->is_null()) return {};
  if (it->is_string()) return trim(it->get<std::string>());
  return trim(it->dump());
}

std::string credentialText(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) throw std::runtime_error(std::string("The connection has no \"") + key + "\" setting");
  if (it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

double number(const json& object, const char* key) {
  auto it = object.find(key);
  if (it != object.end() && it->is_number()) return it->get<double>();
  const std::string t = text(object, key);
  char* end = nullptr;
  const double v = t.empty() ? 0 : std::strtod(t.c_str(), &end);
  // "5984" passes, while "59x" fails because parsing stops at the x. The finite test turns away
  // "inf" and "nan", which strtod accepts.
  if (t.empty() || !end || *end != 0 || !std::isfinite(v))
    throw std::runtime_error("'" + t + "' is not a valid integer value");
  return v;
}

int portNumber(const json& object, const char* key) {
  // Truncation comes before the range check, so 65535.9 is accepted as 65535 while 65536 raises.
  const double v = std::trunc(number(object, key));
  if (!(v >= 0 && v <= 65535)) throw std::runtime_error("'" + numberText(v) + "' is not a valid port number");
  return static_cast<int>(v);
}

std::string numberText(double value) {
  char buf[64];
  if (std::trunc(value) == value && std::fabs(value) < 1e15)
    std::snprintf(buf, sizeof buf, "%.0f", value);
  else
    std::snprintf(buf, sizeof buf, "%.15g", value);
  return buf;
}

}  // namespace connect_detail
