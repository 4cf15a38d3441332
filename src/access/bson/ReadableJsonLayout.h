#pragma once

#include <nlohmann/json.hpp>

#include <string>

// How readableJsonLayout writes a number that is not an integer.
enum class JsonNumberForm {
  // The shortest decimal text that reads back as the same double ("2.5",
  // "1e+20").
  shortest,
  // The general decimal form with the shortest digits that read back as the
  // same double: plain decimals while at most 15 digits stand before the
  // point and the value is at least 0.00001 in size, else one digit, the
  // rest behind ".", "E" and the exponent ("2.5", "1E20", "1.5E-7").
  general,
};

// The readable JSON layout of stored files and text output (project files,
// SQL output, Format): a non-empty object or array opens with "{" or "[" and
// CR LF; each member or element stands on its own line, indented by two
// blanks per level; members are separated by "," and CR LF; a name and its
// value are joined by ":" without blanks; the closing bracket stands on its
// own line at the indent of its opening line; an empty object or array is
// "{}" or "[]". Strings use JSON escapes (invalid UTF-8 is replaced);
// integers are written with all their digits, other numbers in `form`. The
// workspace windows' JSON exports indent by four blanks per level.
std::string readableJsonLayout(const nlohmann::ordered_json& value,
                               JsonNumberForm form = JsonNumberForm::shortest, int indentWidth = 2);

// The shortest decimal text of a JSON number ("100", "2.5", "1e+20");
// "null" for a value that JSON cannot hold (NaN, infinities).
std::string shortestNumberText(const nlohmann::ordered_json& number);

// The general decimal form of a double (see JsonNumberForm::general); "null"
// for NaN and infinities.
std::string generalNumberText(double value);
