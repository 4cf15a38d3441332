#pragma once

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

}  // namespace couch_detail
