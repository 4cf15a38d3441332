#pragma once

// Texts of MongoDB results: the clean-up of the MongoDB shell's value
// wrappers in its output, and the error text of a command result.

#include <string>

#include "access/bson/BSONTypesFwd.h"

// Removes one kind of the shell's value wrappers from output text, so that
// the text reads as JSON. While the text holds `wrapper` followed by "(",
// the first such occurrence and the ")" that ends it are replaced by the
// inner part, rewritten by the wrapper:
//   "NumberLong", "NumberInt": double quotes removed (NumberLong("5") -> 5);
//   "BinData": what follows the first "," with double quotes removed, as the
//     binary marker text "&base64;..." in double quotes (unless it already
//     holds "&base64;");
//   "ISODate": the date and time ("yyyy-MM-dd", optionally followed by "T" or
//     a blank and "hh:mm:ss" with optional milliseconds, "Z" ignored) written
//     in the user's short date and long time format, in double quotes; an
//     unreadable date gives "";
//   any other wrapper ("ObjectId"): the inner part unchanged.
// When no ")" follows, the inner part is empty and the rest stays.
std::string unwrapShellValues(const std::string& text, const std::string& wrapper);

// The display text of a failed MongoDB command result: empty when "ok" is the
// integer 1 or when there is no (or an empty) "errmsg"; otherwise
// "Error Code: " and the "code" (empty when absent), a carriage return,
// "Error Message: " and the "errmsg".
std::string getCommandErrorText(const IBSONObject& result);
