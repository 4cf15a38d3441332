/*
 * Supplies the Oracle functions that SQL text calls inside SQLite, and the record of functions
 * that a script creates. getJsonFromSql runs its query on the connection that called it; a nested
 * call in that query enters it again with the next depth, and its JSON text is then parsed into
 * the outer row. Created functions are not executed: createOraFunction judges their text and
 * stores a status by name, and fillUserObjects copies these statuses into a temporary table for
 * queries to read.
 */
#include "support/oracle/SqliteOraFunctions.h"

#include <sqlite3.h>

#include <cctype>
#include <regex>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/oracle/OraText.h"
#include "platform/oracle/OraTypes.h"
#include "support/oracle/TSqliteOraDriver.h"

namespace {

using json = nlohmann::ordered_json;
using ora_sqlite::columnText;
using ora_sqlite::lower;
using ora_sqlite::upper;

// Keeps empty parts, because names and values are matched by position: "a,,b" gives three parts,
// the second empty.
std::vector<std::string> splitComma(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    out.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

// The text is asked for before its length, since the first call may convert the value. Using the
// length keeps zero bytes inside the text.
std::string valueText(sqlite3_value* v) {
  const unsigned char* t = sqlite3_value_text(v);
  return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_value_bytes(v))) : "";
}

void toChar(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
    return;
  }
  const std::string text = valueText(argv[0]);
  sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Finalizes the statement on each way out of getJsonFromSql, the error returns included.
struct Statement {
  sqlite3_stmt* st = nullptr;
  ~Statement() { sqlite3_finalize(st); }
};

// Arguments in order: query, names, values, kind, depth. Errors go back through
// sqlite3_result_error and make the calling statement fail.
void getJsonFromSql(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const int depth = sqlite3_value_int(argv[4]);
  std::string query = valueText(argv[0]);
  // Only this depth's token is replaced. At depth 1, $quot$1$ becomes a quote while $quot$2$ stays
  // for the nested call to replace.
  const std::string token = std::string("$quot$").append(std::to_string(depth)) + "$";
  for (size_t at = query.find(token); at != std::string::npos; at = query.find(token, at + 1))
    query.replace(at, token.size(), "'");
  // The inner query is Oracle text too, so it needs the same rewriting as an outer statement, and
  // only after its quotes are back.
  query = TSqliteOraDriver::translate(query);
  const std::vector<std::string> names = splitComma(valueText(argv[1]));
  std::vector<std::string> values;
  if (sqlite3_value_type(argv[2]) != SQLITE_NULL) values = splitComma(valueText(argv[2]));
  const bool list = valueText(argv[3]) == "JSONLIST";

  // the columns that are calls one level deeper: ", <depth+1> ) as "alias""
  std::set<std::string> nested;
  // At depth 1 this finds endings such as: , 2) as "lines" and notes lines as a column that holds
  // JSON.
  const std::regex call(
      std::string(",\\s*").append(std::to_string(depth + 1)) + "\\s*\\)\\s*as\\s*\"([^\"]+)\"",
      std::regex::icase);
  for (auto it = std::sregex_iterator(query.begin(), query.end(), call); it != std::sregex_iterator(); ++it)
    nested.insert((*it)[1].str());

  sqlite3* db = sqlite3_context_db_handle(ctx);
  Statement s;
  if (sqlite3_prepare_v2(db, query.c_str(), static_cast<int>(query.size()), &s.st, nullptr) != SQLITE_OK) {
    sqlite3_result_error(ctx, (std::string("ORA-00900 getJsonFromSQL: ") + sqlite3_errmsg(db)).c_str(), -1);
    return;
  }
  // SQLite numbers parameters from 1 and includes the colon in the name, hence name + 1. A
  // parameter left unbound reads as null, which is how empty and absent values become null.
  for (int i = 1; i <= sqlite3_bind_parameter_count(s.st); ++i) {
    const char* name = sqlite3_bind_parameter_name(s.st, i);
    if (!name) continue;
    for (size_t k = 0; k < names.size(); ++k)
      if (oraSameText(names[k], name + 1)) {
        if (k < values.size() && !values[k].empty())
          sqlite3_bind_text(s.st, i, values[k].data(), static_cast<int>(values[k].size()), SQLITE_TRANSIENT);
        break;
      }
  }
  json rows = json::array();
  int rc;
  while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
    json row = json::object();
    for (int i = 0; i < sqlite3_column_count(s.st); ++i) {
      const std::string name = sqlite3_column_name(s.st, i);
      switch (sqlite3_column_type(s.st, i)) {
        case SQLITE_NULL: row[name] = nullptr; break;
        case SQLITE_INTEGER: row[name] = sqlite3_column_int64(s.st, i); break;
        case SQLITE_FLOAT: row[name] = sqlite3_column_double(s.st, i); break;
        default: {
          const std::string text = columnText(s.st, i);
          // Parsed without exceptions: text that is not valid JSON is kept as a plain string.
          // Other text columns are not parsed, so the text "12" stays a string.
          json value = nested.count(name) ? json::parse(text, nullptr, false) : json(text);
          row[name] = value.is_discarded() ? json(text) : std::move(value);
        }
      }
    }
    rows.push_back(std::move(row));
    // Leaves rc at SQLITE_ROW, which is why the check after the loop accepts that code as well as
    // SQLITE_DONE.
    if (!list) break;
  }
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    sqlite3_result_error(ctx, (std::string("getJsonFromSQL: ") + sqlite3_errmsg(db)).c_str(), -1);
    return;
  }
  const json result = list ? rows : rows.empty() ? json::object() : rows.front();
  // Bytes that are not valid UTF-8 are replaced, as dump would otherwise throw through SQLite's C
  // code.
  const std::string text = result.dump(-1, ' ', false, json::error_handler_t::replace);
  sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

}  // namespace

namespace ora_sqlite {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Reads the text before its length, because the length is that of the converted text.
std::string columnText(sqlite3_stmt* st, int i) {
  const unsigned char* t = sqlite3_column_text(st, i);
  return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(st, i))) : "";
}

}  // namespace ora_sqlite

// SQLite keeps functions per connection, so this has to run for each one opened.
void registerOraFunctions(sqlite3* db) {
  sqlite3_create_function(db, "to_char", 1, SQLITE_UTF8, nullptr, toChar, nullptr, nullptr);
  sqlite3_create_function(db, "getJsonFromSQL", 5, SQLITE_UTF8, nullptr, getJsonFromSql, nullptr, nullptr);
}

// Returns true for an ill-formed function too; only its recorded status differs. Creating a name
// again overwrites the earlier status.
bool createOraFunction(const std::string& sql, TOraObjects& objects) {
  static const std::regex head(R"re(^\s*create\s+(or\s+replace\s+)?function\s+"?([A-Za-z_][A-Za-z0-9_$#]*)"?)re",
                               std::regex::icase);
  std::smatch m;
  if (!std::regex_search(sql, m, head)) return false;
  const std::string name = upper(m[2].str());
  // the shape "(params) return type is|as ... begin ... end [name];" (no
  // regular expression over the whole body: scripts are long)
  std::string rest = lower(sql.substr(static_cast<size_t>(m.position(0) + m.length(0))));
  bool valid = false;
  int params = 0;
  const size_t open = rest.find_first_not_of(" \t\r\n");
  const size_t close = rest.find(')');
  if (open != std::string::npos && rest[open] == '(' && close != std::string::npos) {
    params = 1;
    // One more than the commas between the parentheses: (a number, b number) has one comma and
    // gives 2.
    for (size_t i = open; i < close; ++i) params += rest[i] == ',';
    static const std::regex returns(R"(^\s*return\s+[a-z0-9_.]+\s+(is|as)\s)");
    // The return clause is looked for in the 200 characters after the parameters, and the closing
    // end in the last 80, which bounds the work of both patterns.
    const std::string after = rest.substr(close + 1, 200);
    const size_t begin = rest.find("begin", close);
    static const std::regex ending(R"re(\bend(\s+"?[a-z_][a-z0-9_$#]*"?)?\s*;\s*$)re");
    const std::string tail = rest.size() > 80 ? rest.substr(rest.size() - 80) : rest;
    valid = std::regex_search(after, returns) && begin != std::string::npos && std::regex_search(tail, ending);
  }
  if (valid && name == "GETJSONFROMSQL") valid = params == 5;
  objects[name] = valid ? "VALID" : "INVALID";
  return true;
}

void fillUserObjects(sqlite3* db, const TOraObjects& objects) {
  char* message = nullptr;
  // Creates the table where missing, then empties it, so the rows below are the whole current
  // record.
  const int rc = sqlite3_exec(db,
                              "create temp table if not exists user_objects "
                              "(object_name text, object_type text, status text); delete from temp.user_objects;",
                              nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    const std::string text = message ? message : "error";
    sqlite3_free(message);
    throw EOraError("dictionary: " + text);
  }
  Statement add;
  sqlite3_prepare_v2(db, "insert into temp.user_objects values (?1, 'FUNCTION', ?2)", -1, &add.st, nullptr);
  for (const auto& [name, status] : objects) {
    sqlite3_reset(add.st);
    sqlite3_bind_text(add.st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(add.st, 2, status.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(add.st) != SQLITE_DONE) throw EOraError("dictionary: user_objects");
  }
}
