#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Small text routines shared by the CouchDB and Couchbase helpers.
namespace couch_detail {

// Removes every character with a code of 32 or below from both ends.
std::string trim(std::string_view text);

// ASCII lower case.
std::string lower(std::string_view text);

// The message of a JSON-file import that meets text which is no JSON object:
// "Unable to parse text ", its first 100 characters (a UTF-8 character is
// never cut) and "...".
std::string importParseFailure(const std::string& text);

// One path segment (a database, bucket, document or attachment name) as it
// may stand in a URL: every byte but letters, digits and "-._~" becomes %XX.
std::string urlSegment(std::string_view text);

// A number in the general format: up to 15 significant digits, scientific
// notation beyond them or below 0.00001, with the given decimal separator.
std::string formatGeneral(double value, char decimalPoint = '.');

// The regional decimal separator, for numbers shown to the user.
char regionalDecimalPoint();

// The path without the named query parameters and without a "?" that
// nothing follows. Paging parameters are sent once each: CouchDB would take
// the last of a repeated one, other servers refuse or take the first.
std::string withoutParameters(const std::string& path, std::initializer_list<std::string_view> names);

// True when the answer is a view result (a JSON object with a "rows" list).
// Only such a page moves a caller's skip on: anything else would make it
// step past rows it never received.
bool isViewResult(const std::string& answer);

// The first member whose name equals the given one in any letter case.
const nlohmann::ordered_json* findMemberNoCase(const nlohmann::ordered_json& object, const std::string& name);

// The "rows" list of a view answer (an empty list when there is none).
nlohmann::ordered_json viewRows(const std::string& answer);

// The "value" object of a view row; null when there is no such row. Raises
// ECouchException when the row's value is not a JSON object.
nlohmann::ordered_json rowValue(const nlohmann::ordered_json& rows, int rowIndex);
// The same, taken out of rows that the caller no longer needs (no copy).
nlohmann::ordered_json rowValue(nlohmann::ordered_json&& rows, int rowIndex);

}  // namespace couch_detail
