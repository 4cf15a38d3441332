#pragma once

// The JSON display text of documents, as the windows show it and the logs
// write it. It is display text, not strict JSON: names and texts are written
// without backslash escapes (a double quote in a text becomes "&quot;"),
// floating numbers with exactly two decimals ("." as separator whatever the
// locale), date-times as quoted regional text, binary data as quoted
// "&base64;" text.

#include <string>

#include "access/bson/BSONTypesFwd.h"

class TJsonWriter {
 public:
  // The compact text on one line (an array is written as an array).
  static std::string ToJson(const IBSONObject& bson);
  // The compact text laid out by Beautifier (a backslash in this text is
  // always a character of a value, never an escape).
  static std::string ToJsonReadable(const IBSONObject& bson);
  // Re-indents compact JSON text: white space outside strings dropped, a
  // line break after "{", "[" and "," and before "}" and "]", four blanks of
  // indent per level, ": " after names. Inside strings a backslash escapes
  // the next character.
  static std::string Beautifier(const std::string& jsonText);
};

namespace detail {
// A double with the pattern "0.00": two decimals, rounded half away from zero,
// "." as separator, no thousands separator.
std::string formatTwoDecimals(double value);
// The compact (or readable) text of a document or array.
std::string documentJson(const TBSONObject& doc, bool readable);
// Beautifier with a choice whether a backslash escapes inside strings.
std::string beautify(const std::string& jsonText, bool backslashEscapes);
}  // namespace detail
