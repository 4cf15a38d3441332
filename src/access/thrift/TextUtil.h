#pragma once

// Small text routines shared by the Cassandra and HBase helpers.

#include <string>
#include <string_view>

namespace rudo::thrift::detail {

// Removes every character with a code of 32 or below from both ends.
std::string trim(std::string_view text);

// Lower case of UTF-8 text (full Unicode case mapping).
std::string lower(std::string_view text);

// Equality of UTF-8 texts with letter case ignored.
bool sameText(std::string_view a, std::string_view b);

// Replaces every non-overlapping occurrence of `what`, found from left to
// right with letter case ignored, by `with`.
std::string replaceAllIgnoreCase(std::string_view text, std::string_view what, std::string_view with);

}  // namespace rudo::thrift::detail
