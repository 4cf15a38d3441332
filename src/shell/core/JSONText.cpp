#include "shell/core/JSONText.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace {

bool isBlank(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) > 0x20) return false;
  return true;
}

bool holds(std::string_view text, char c) { return text.find(c) != std::string_view::npos; }

}  // namespace

bool isJSONText(const Variant& value, std::optional<nlohmann::ordered_json>& parsed, bool parse) {
  parsed.reset();
  if (value.isNull() || value.isEmpty()) return false;
  std::string text;
  try {
    text = value.asString();
  } catch (const std::exception&) {
    return false;
  }
  if (isBlank(text)) return false;
  if (!parse) return (holds(text, '{') && holds(text, '}')) || (holds(text, '[') && holds(text, ']'));
  nlohmann::ordered_json json = nlohmann::ordered_json::parse(text, nullptr, false);
  if (json.is_discarded() || !(json.is_object() || json.is_array())) return false;
  parsed = std::move(json);
  return true;
}

std::string shortestNumberText(const nlohmann::ordered_json& number) {
  if (number.is_number_unsigned()) return std::to_string(number.get<std::uint64_t>());
  if (number.is_number_integer()) return std::to_string(number.get<std::int64_t>());
  const double d = number.get<double>();
  if (!std::isfinite(d)) return "null";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

namespace {

void layoutValue(const nlohmann::ordered_json& value, int level, std::string& out) {
  auto indent = [&out](int n) { out.append(static_cast<size_t>(n) * 2, ' '); };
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
        out += nlohmann::ordered_json(it.key()).dump(-1, ' ', false,
                                                      nlohmann::ordered_json::error_handler_t::replace);
        out += ':';
        layoutValue(it.value(), level + 1, out);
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
        layoutValue(element, level + 1, out);
      }
      out += "\r\n";
      indent(level);
      out += ']';
      return;
    }
    case nlohmann::ordered_json::value_t::number_integer:
    case nlohmann::ordered_json::value_t::number_unsigned:
    case nlohmann::ordered_json::value_t::number_float:
      out += shortestNumberText(value);
      return;
    default:
      out += value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
      return;
  }
}

}  // namespace

std::string readableJsonLayout(const nlohmann::ordered_json& value) {
  std::string out;
  layoutValue(value, 0, out);
  return out;
}
