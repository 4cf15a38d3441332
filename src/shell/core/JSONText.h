#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "access/bson/Variant.h"

// Whether a value's text is JSON text. Null, empty or blank text, and a value
// that has no text (a document reference), is not.
//
// Without `parse`: true when the text holds both "{" and "}", or both "["
// and "]", in any order. With `parse`: true only when the text parses as a
// JSON object or list, which is then handed out in `parsed`; otherwise
// `parsed` stays empty.
bool isJSONText(const Variant& value, std::optional<nlohmann::ordered_json>& parsed, bool parse);

// The readable JSON layout of stored files and text output (project files,
// SQL output, Format): a non-empty object or array opens with "{" or "[" and
// CR LF; each member or element stands on its own line, indented by two
// blanks per level; members are separated by "," and CR LF; a name and its
// value are joined by ":" without blanks; the closing bracket stands on its
// own line at the indent of its opening line; an empty object or array is
// "{}" or "[]". Strings use JSON escapes (invalid UTF-8 is replaced);
// numbers are written in their shortest decimal form ("100", "2.5").
std::string readableJsonLayout(const nlohmann::ordered_json& value);

// The shortest decimal text of a JSON number ("100", "2.5", "1e+20");
// "null" for a value that JSON cannot hold (NaN, infinities).
std::string shortestNumberText(const nlohmann::ordered_json& number);
