#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Small text routines shared by the CouchDB and Couchbase helpers.
namespace couch_detail {

// Removes every character with a code of 32 or below from both ends.
std::string trim(std::string_view text);

// ASCII lower case.
std::string lower(std::string_view text);

// One path segment (a database, bucket, document or attachment name) as it
// may stand in a URL: every byte but letters, digits and "-._~" becomes %XX.
std::string urlSegment(std::string_view text);

// A number in the general format: up to 15 significant digits, scientific
// notation beyond them or below 0.00001, with the given decimal separator.
std::string formatGeneral(double value, char decimalPoint = '.');

// The decimal separator of the process's numeric locale.
char localeDecimalPoint();

// The path without the named query parameters and without a "?" that
// nothing follows. Paging parameters are sent once each: CouchDB would take
// the last of a repeated one, other servers refuse or take the first.
std::string withoutParameters(const std::string& path, std::initializer_list<std::string_view> names);

// True when the answer is a view result (a JSON object with a "rows" list).
// Only such a page moves a caller's skip on: anything else would make it
// step past rows it never received.
bool isViewResult(const std::string& answer);

}  // namespace couch_detail
