#include "shell/core/JSONText.h"

namespace {

bool isBlank(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) > 0x20) return false;
  return true;
}

bool holds(std::string_view text, char c) { return text.find(c) != std::string_view::npos; }

}  // namespace

bool isJSONText(std::string_view text, std::optional<nlohmann::ordered_json>& parsed, bool parse) {
  parsed.reset();
  if (isBlank(text)) return false;
  if (!parse) return (holds(text, '{') && holds(text, '}')) || (holds(text, '[') && holds(text, ']'));
  nlohmann::ordered_json value = nlohmann::ordered_json::parse(text, nullptr, false);
  if (value.is_discarded() || !(value.is_object() || value.is_array())) return false;
  parsed = std::move(value);
  return true;
}
