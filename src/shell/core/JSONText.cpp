/*
 * Tells whether a cell's text is JSON, by a cheap look for a bracket pair or by a full parse. Also
 * walks JSON text character by character outside its strings, so callers can follow its brackets
 * without parsing it.
 */
#include "shell/core/JSONText.h"
#include "access/bson/JsonParse.h"


namespace {

// The cast matters where char is signed: UTF-8 bytes from 0x80 up would compare as negative and
// count as blank.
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
  nlohmann::ordered_json json = parseJsonText(text);
  if (json.is_discarded() || !(json.is_object() || json.is_array())) return false;
  parsed = std::move(json);
  return true;
}

void scanJsonStructure(const std::string& text, size_t from, const std::function<bool(size_t, char)>& visit) {
  bool inString = false;
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skipping the escaped character keeps \" from ending the string early.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (!visit(i, c)) {
      return;
    }
  }
}
