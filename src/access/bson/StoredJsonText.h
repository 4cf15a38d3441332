#pragma once

// A stored document's text with the user's changes written into it, for the
// CouchDB and Couchbase posters and the value panel's JSON editing of a
// cell that is stored as its text. Reading a document into the JSON model
// loses the form of its text: integers beyond 64 bits and long decimals
// become doubles, "1.10" becomes 1.1, escapes are written anew. A post must
// not change what the user did not change, so the new text is the stored
// text with only the parts whose value differs rewritten: a member or list
// element that holds the same value (numbers compared by value) keeps its
// stored text byte for byte, blanks and separators included.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The stored text of a JSON value rewritten to hold `value`:
// - a value equal to the stored one keeps the stored text;
// - an object keeps its stored members in their order, each rewritten the
//   same way; a member that `value` no longer has goes (every occurrence of a
//   repeated name), a new member is appended; of a repeated name only the
//   last occurrence (the one readers use) is rewritten;
// - a list keeps the elements of its equal front and back; the elements
//   between are rewritten one by one when their count did not change, else
//   written anew;
// - anything else is written anew (compact JSON, UTF-8).
// Blanks around the value are kept. Nothing when `stored` is no JSON.
// With numbersByText, `value` holds the numbers the model cannot hold
// exactly as their texts (parseExactJsonText) and the stored text is read
// the same way, so a number is the same only with the same digits.
std::optional<std::string> rewriteJsonText(std::string_view stored, const nlohmann::ordered_json& value,
                                           bool numbersByText = false);

// The compact JSON text of a value, as the posters write new values (a
// number held by its text written as that text).
std::string compactJsonText(const nlohmann::ordered_json& value);

// JSON text without the blanks between its tokens: names, strings and
// numbers keep their text byte for byte (escapes and every digit), so the
// value is the one the text holds, written compactly. A leading byte order
// mark goes with the blanks.
std::string compactJsonTokens(std::string_view text);

// The text of a top-level member's value in a JSON object's text, as
// written there (of a repeated name the last occurrence, the one readers
// use); nothing when the text is no object or lacks the member.
std::optional<std::string> memberValueText(std::string_view objectText, const std::string& name);

// The texts of a JSON list's elements, as written there, in order; nothing
// when the text is no list.
std::optional<std::vector<std::string>> listElementTexts(std::string_view listText);
