#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

// Whether a value's text is JSON text. Empty or blank text (and a Null value,
// which callers pass as empty text) is not.
//
// Without `parse`: true when the text holds both "{" and "}", or both "["
// and "]", in any order. With `parse`: true only when the text parses as a
// JSON object or list, which is then handed out in `parsed`; otherwise
// `parsed` stays empty.
bool isJSONText(std::string_view text, std::optional<nlohmann::ordered_json>& parsed, bool parse);
