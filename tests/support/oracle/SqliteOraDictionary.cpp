/*
 * Gives a SQLite connection the Oracle dictionary names as temporary views and tables. Tables,
 * views and columns are views over SQLite's own schema and follow it by themselves. Constraints
 * are parsed out of the CREATE TABLE text, which holds their names, and copied into two temporary
 * tables. Those copies are as old as the last refreshOraDictionary call, so it has to run again
 * before a query that must see a changed schema.
 */
#include "support/oracle/SqliteOraDictionary.h"

#include <sqlite3.h>

#include <cctype>
#include <regex>
#include <string>
#include <vector>

#include "platform/oracle/OraTypes.h"

namespace {

// SQLite allocates the message, so it is copied and freed before the throw.
void exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "error";
    sqlite3_free(message);
    throw EOraError("dictionary: " + text);
  }
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::string unquoted(const std::string& name) {
  const std::string n = trim(name);
  if (n.size() >= 2 && n.front() == '"' && n.back() == '"') return n.substr(1, n.size() - 2);
  return n;
}

// Splits the text between a clause's parentheses: (ID, "Line No") gives ID and Line No. Empty
// parts are dropped.
std::vector<std::string> columnList(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string part = unquoted(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!part.empty()) out.push_back(part);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// Compares without regard to ASCII case, since a foreign key may spell its table differently from
// the CREATE TABLE.
bool sameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// One parsed constraint: type is P or R. referencedTable is set for R only, and rName stays empty
// until the primary key of that table is looked up.
struct Constraint {
  std::string name, type, table, referencedTable, rName;
  std::vector<std::string> columns;
};

// Owns a prepared statement, so that it is finalized on a throw as well.
struct Statement {
  sqlite3_stmt* st = nullptr;
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
      throw EOraError(std::string("dictionary: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(st); }
  std::string text(int i) const {
    const unsigned char* t = sqlite3_column_text(st, i);
    return t ? reinterpret_cast<const char*>(t) : "";
  }
};

// Each object is created only if missing, so the script can run at every refresh. The underscore
// is escaped because LIKE takes a bare one as any character. SQLite counts columns from 0, hence
// cid + 1; VARCHAR2(30) is cut to VARCHAR2, while TIMESTAMP(6) stays whole.
const char* const kViews = R"(
create temp view if not exists user_tables as
  select name as table_name from main.sqlite_master
  where type = 'table' and name not like 'sqlite\_%' escape '\' and lower(name) <> 'dual';
create temp view if not exists user_views as
  select name as view_name from main.sqlite_master where type = 'view';
create temp view if not exists user_tab_cols as
  select m.name as table_name, p.name as column_name, p.cid + 1 as column_id,
    case when upper(trim(p.type)) like 'TIMESTAMP%' then upper(trim(p.type))
         when instr(p.type, '(') > 0 then upper(trim(substr(p.type, 1, instr(p.type, '(') - 1)))
         else upper(trim(p.type)) end as data_type,
    case when p."notnull" then 'N' else 'Y' end as nullable
  from main.sqlite_master m join pragma_table_info(m.name) p
  where m.type in ('table', 'view') and m.name not like 'sqlite\_%' escape '\' and lower(m.name) <> 'dual';
create temp table if not exists user_constraints
  (constraint_name text, constraint_type text, table_name text, r_constraint_name text);
create temp table if not exists user_cons_columns
  (constraint_name text, table_name text, column_name text, position integer);
)";

}  // namespace

void refreshOraDictionary(sqlite3* db) {
  exec(db, kViews);
  // One capture group, quoted or plain name. In both patterns below group 1 is therefore the
  // constraint and group 2 its columns; in the foreign one group 3 is the referenced table.
  static const std::string name = R"(("[^"]+"|[A-Za-z_][A-Za-z0-9_$#]*))";
  static const std::regex primary("constraint\\s+" + name + "\\s+primary\\s+key\\s*\\(([^)]*)\\)", std::regex::icase);
  static const std::regex foreign("constraint\\s+" + name + "\\s+foreign\\s+key\\s*\\(([^)]*)\\)\\s*references\\s+" +
                                      name,
                                  std::regex::icase);

  std::vector<Constraint> constraints;
  {
    Statement tables(db, "select name, sql from main.sqlite_master where type = 'table' and sql is not null");
    while (sqlite3_step(tables.st) == SQLITE_ROW) {
      const std::string table = tables.text(0), sql = tables.text(1);
      bool hasPrimary = false;
      for (auto it = std::sregex_iterator(sql.begin(), sql.end(), primary); it != std::sregex_iterator(); ++it) {
        constraints.push_back({unquoted((*it)[1].str()), "P", table, "", "", columnList((*it)[2].str())});
        hasPrimary = true;
      }
      for (auto it = std::sregex_iterator(sql.begin(), sql.end(), foreign); it != std::sregex_iterator(); ++it)
        constraints.push_back(
            {unquoted((*it)[1].str()), "R", table, unquoted((*it)[3].str()), "", columnList((*it)[2].str())});
      if (!hasPrimary) {
        // Here pk is the column's place in the key, from 1, and 0 outside it. Ordering by it keeps
        // a key (B, A) in that order even when A is the earlier column. A table without a key adds
        // no constraint.
        Statement pk(db, "select name from pragma_table_info(?1) where pk > 0 order by pk");
        sqlite3_bind_text(pk.st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        Constraint c{"SYS_PK_" + table, "P", table, "", "", {}};
        while (sqlite3_step(pk.st) == SQLITE_ROW) c.columns.push_back(pk.text(0));
        if (!c.columns.empty()) constraints.push_back(c);
      }
    }
  }
  // Done after all tables are read, as a foreign key may reference a table listed later. Without a
  // match rName stays empty and is stored as null.
  for (Constraint& c : constraints)
    if (c.type == "R")
      for (const Constraint& p : constraints)
        if (p.type == "P" && sameText(p.table, c.referencedTable)) c.rName = p.name;

  // Emptied first, so that constraints of dropped tables do not stay and a second refresh does not
  // double the rows.
  exec(db, "delete from temp.user_constraints; delete from temp.user_cons_columns;");
  Statement addConstraint(db, "insert into temp.user_constraints values (?1, ?2, ?3, ?4)");
  Statement addColumn(db, "insert into temp.user_cons_columns values (?1, ?2, ?3, ?4)");
  for (const Constraint& c : constraints) {
    // A statement that has been stepped must be reset before SQLite accepts new bindings.
    sqlite3_reset(addConstraint.st);
    sqlite3_bind_text(addConstraint.st, 1, c.name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(addConstraint.st, 2, c.type.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(addConstraint.st, 3, c.table.c_str(), -1, SQLITE_TRANSIENT);
    if (c.rName.empty())
      sqlite3_bind_null(addConstraint.st, 4);
    else
      sqlite3_bind_text(addConstraint.st, 4, c.rName.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(addConstraint.st) != SQLITE_DONE) throw EOraError("dictionary: constraint");
    for (size_t i = 0; i < c.columns.size(); ++i) {
      sqlite3_reset(addColumn.st);
      sqlite3_bind_text(addColumn.st, 1, c.name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(addColumn.st, 2, c.table.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(addColumn.st, 3, c.columns[i].c_str(), -1, SQLITE_TRANSIENT);
      // Positions count from 1, as in Oracle.
      sqlite3_bind_int(addColumn.st, 4, static_cast<int>(i + 1));
      if (sqlite3_step(addColumn.st) != SQLITE_DONE) throw EOraError("dictionary: constraint column");
    }
  }
}
