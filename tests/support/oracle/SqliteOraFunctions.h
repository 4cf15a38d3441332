#pragma once

// Server-side pieces of the SQLite test driver beyond plain SQL:
//   - "to_char(x)": the text of a value; null gives "" (Oracle's "||" takes
//     a null as empty text, SQLite's would make the whole text null);
//   - "getJsonFromSQL(query, names, values, kind, depth)": the nested-query
//     function of the load's combined Oracle queries. It turns the depth's
//     quote token "$quot$<depth>$" back into single quotes, binds the
//     variables named by "names" (joined by ",") to the texts of "values"
//     (joined by ","; an empty text or a null values argument binds null),
//     runs the query and returns its rows as JSON text: a list of objects
//     for "JSONLIST", the first row's object (or {}) for "JSONOBJECT". The
//     members are the column aliases; numbers stay numbers, and a column that
//     is itself a getJsonFromSQL call one level deeper is taken as JSON;
//   - "create [or replace] function NAME (...) return ... is|as ... begin ...
//     end [NAME];": records the function in "user_objects" (object_name in
//     upper case, object_type "FUNCTION", status "VALID" when the text has
//     that shape and, for getJsonFromSQL, five parameters; "INVALID"
//     otherwise, as a server keeps a function that does not compile).

#include <map>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace ora_sqlite {
// ASCII letter case, and a column's text in the current row ("" for null).
std::string lower(std::string s);
std::string upper(std::string s);
std::string columnText(sqlite3_stmt* st, int i);
}  // namespace ora_sqlite

// Registers to_char and getJsonFromSQL on a connection.
void registerOraFunctions(sqlite3* db);

// The functions created in one database: upper-case name -> status.
using TOraObjects = std::map<std::string, std::string>;

// When the statement creates a function, records it in `objects` and
// returns true; otherwise false.
bool createOraFunction(const std::string& sql, TOraObjects& objects);

// (Re)fills the connection's temporary "user_objects" table
// (object_name, object_type, status) from the recorded functions.
void fillUserObjects(sqlite3* db, const TOraObjects& objects);
