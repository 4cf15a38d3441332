#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "access/bson/ReadableJsonLayout.h"
#include "access/bson/Variant.h"

// Whether a value's text is JSON text. Null, empty or blank text, and a value
// that has no text (a document reference), is not.
//
// Without `parse`: true when the text holds both "{" and "}", or both "["
// and "]", in any order. With `parse`: true only when the text parses as a
// JSON object or list, which is then handed out in `parsed`; otherwise
// `parsed` stays empty.
bool isJSONText(const Variant& value, std::optional<nlohmann::ordered_json>& parsed, bool parse);
