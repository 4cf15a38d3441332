#pragma once

// The SQL-to-MongoDB translator: one SQL SELECT, UPDATE or DELETE statement
// in, the text of one MongoDB shell command out (find, distinct, group,
// update or remove on the statement's table). It works on the text itself
// and touches no database; the SQL parser only checks the WHERE clause.

#include <string>

struct SqlToMongoResult {
  // The shell command; empty when the input is blank or a problem was found.
  std::string command;
  // The problem found, as the user is shown it; empty on success and for a
  // blank input.
  std::string message;
};

// Texts are UTF-8. The command separates its parts with single CRs and writes
// its JSON documents in the readable layout (CR LF line breaks).
SqlToMongoResult convertSqlToMongo(const std::string& sql);
