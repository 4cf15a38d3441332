#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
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

// Walks a JSON text from `from` on and calls `visit` with the position and
// character of everything that stands outside strings (inside a string a
// backslash escapes the next character; the quotes themselves are not
// visited); the walk stops when `visit` answers false.
void scanJsonStructure(const std::string& text, size_t from, const std::function<bool(size_t, char)>& visit);
