/*
 * Plays an Oracle server on SQLite files, one per server name. connect checks the logon, opens the
 * file and returns a connection; its execute rewrites the Oracle text, refreshes the dictionary if
 * the text names it, binds by name, and runs the statement or returns a cursor over it. Connection
 * and cursors share one Db, so a cursor can outlive its connection, but they hold plain pointers
 * to the driver, which must outlive both. Holds, counters and simulated losses live in the driver
 * under one mutex, so that a test can steer them from another thread.
 */
#include "support/oracle/TSqliteOraDriver.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <regex>

#include "platform/oracle/OraText.h"
#include "support/oracle/SqliteOraDictionary.h"
#include "support/oracle/SqliteOraFunctions.h"

namespace {

// Written by quotedBindNames and recognised by boundName, so both must use the same prefix.
constexpr const char* kQuotedBind = "ora_quoted_";

// SQLite knows no quoted bind name: :"Dept No" becomes :ora_quoted_ and the
// hexadecimal digits of the name's bytes, which boundName gives back.
std::string quotedBindNames(const std::string& sql) {
  std::string out;
  const size_t n = sql.size();
  size_t i = 0;
  while (i < n) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {  // a literal or a quoted identifier, copied whole
      // A doubled quote belongs to the text and is stepped over as a pair: 'it''s' is one literal.
      // Copying it whole keeps a colon inside, as in 'HH24:MI', from being taken for a bind.
      size_t end = i + 1;
      while (end < n && !(sql[end] == c && (end + 1 >= n || sql[end + 1] != c))) end += sql[end] == c ? 2 : 1;
      // Without a closing quote the rest of the text is copied, and min keeps the length inside
      // it.
      out.append(sql, i, std::min(n, end + 1) - i);
      i = end + 1;
    } else if (c == ':' && i + 1 < n && sql[i + 1] == '"' && sql.find('"', i + 2) != std::string::npos) {
      const size_t end = sql.find('"', i + 2);
      static const char* const digits = "0123456789abcdef";
      out += ':';
      out += kQuotedBind;
      // Two digits per byte: :"A b" becomes :ora_quoted_412062.
      for (size_t k = i + 2; k < end; ++k) {
        const auto byte = static_cast<unsigned char>(sql[k]);
        out += digits[byte >> 4];
        out += digits[byte & 15];
      }
      i = end + 1;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// The Oracle bind name of a SQLite parameter name (without its ':').
std::string boundName(const std::string& name) {
  const std::string prefix = kQuotedBind;
  if (name.rfind(prefix, 0) != 0) return name;
  std::string bytes;
  // Reads the digits back in pairs: 41, 20, 62 give "A b".
  for (size_t k = prefix.size(); k + 1 < name.size(); k += 2)
    bytes += static_cast<char>(std::stoi(name.substr(k, 2), nullptr, 16));
  return bytes;
}


using ora_sqlite::columnText;
using ora_sqlite::lower;
using ora_sqlite::upper;

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Keeps empty parts, so that the k-th target in translate stays the k-th.
std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    out.push_back(trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// The open database, shared by a connection and its cursors and closed when the last of them goes.
// SQLite rolls back a transaction still open at that point, so work that was not committed is
// lost.
struct Db {
  sqlite3* db = nullptr;
  // True from the BEGIN issued by run until commit or rollback.
  bool inTransaction = false;
  ~Db() {
    if (db) sqlite3_close_v2(db);
  }
  // Reads the handle's latest error, so it must be called before another SQLite call on the same
  // handle replaces it.
  [[noreturn]] void fail(const std::string& what) const {
    throw EOraError(what + ": " + sqlite3_errmsg(db), sqlite3_extended_errcode(db));
  }
  void exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      std::string text = message ? message : "error";
      sqlite3_free(message);
      throw EOraError(text);
    }
  }
};

// Whether a declared type is a NUMBER whose whole values stay integers (no
// precision, or a scale of 0), as the Oracle driver reads them.
bool wholeNumberDecl(const char* decl) {
  const std::string d = upper(trim(decl ? decl : ""));
  // NUMBER, NUMBER(10) and NUMBER(10,0) match; NUMBER(10,2) does not.
  static const std::regex number(R"(^(NUMBER|DECIMAL|NUMERIC)\s*(\(\s*\d+\s*(,\s*0\s*)?\))?$)");
  return std::regex_match(d, number);
}

// Maps a declared column type to a field type. size is set for character and RAW types and is 0
// for the others; an unknown type is read as a string.
TFieldType typeOfDecl(const char* decl, int& size) {
  size = 0;
  std::string d = upper(trim(decl ? decl : ""));
  int p = -1, s = 0;
  // Splits the size from the name: NUMBER(10,2) gives p 10, s 2 and the name NUMBER. Without
  // parentheses p stays -1.
  const size_t paren = d.find('(');
  if (paren != std::string::npos) {
    std::sscanf(d.c_str() + paren + 1, "%d , %d", &p, &s);
    std::sscanf(d.c_str() + paren + 1, "%d,%d", &p, &s);
    d = trim(d.substr(0, paren));
  }
  if (d == "NUMBER" || d == "DECIMAL" || d == "NUMERIC") {
    // Chosen by what fits: up to 9 digits a 32-bit integer, up to 18 a 64-bit one. So NUMBER(9) is
    // ftInteger, NUMBER(10) ftLargeint, and NUMBER(19) or NUMBER(10,2) ftFloat.
    if (p > 0 && s == 0) return p <= 9 ? TFieldType::ftInteger : p <= 18 ? TFieldType::ftLargeint : TFieldType::ftFloat;
    return TFieldType::ftFloat;
  }
  if (d == "INTEGER" || d == "INT" || d == "SMALLINT") return TFieldType::ftInteger;
  if (d == "FLOAT" || d == "REAL" || d == "DOUBLE" || d == "BINARY_DOUBLE" || d == "BINARY_FLOAT")
    return TFieldType::ftFloat;
  if (d == "NVARCHAR2" || d == "NCHAR") {
    size = p > 0 ? p : 0;
    return TFieldType::ftWideString;
  }
  if (d == "VARCHAR2" || d == "VARCHAR" || d == "CHAR" || d == "TEXT") {
    size = p > 0 ? p : 0;
    return TFieldType::ftString;
  }
  if (d == "DATE") return TFieldType::ftDateTime;
  // Compared by prefix, so that forms such as TIMESTAMP WITH TIME ZONE match too.
  if (d.rfind("TIMESTAMP", 0) == 0) return TFieldType::ftOraTimeStamp;
  if (d == "RAW") {
    size = p > 0 ? p : 0;
    return TFieldType::ftVarBytes;
  }
  if (d == "BLOB") return TFieldType::ftOraBlob;
  if (d == "CLOB" || d == "NCLOB") return TFieldType::ftOraClob;
  if (d == "LONG RAW") return TFieldType::ftBlob;
  if (d == "LONG") return TFieldType::ftMemo;
  if (d == "BOOLEAN") return TFieldType::ftBoolean;
  return TFieldType::ftString;
}

// For result columns without a declaration, such as count(*), which gives an integer and so
// ftLargeint. A null falls to the default, a string.
TFieldType typeOfStorage(int storage) {
  switch (storage) {
    case SQLITE_INTEGER: return TFieldType::ftLargeint;
    case SQLITE_FLOAT: return TFieldType::ftFloat;
    case SQLITE_BLOB: return TFieldType::ftVarBytes;
    default: return TFieldType::ftString;
  }
}

// Converts by field type, but looks at the storage class first, because SQLite lets a value differ
// from its column's declared type.
TOraValue columnValue(sqlite3_stmt* st, int i, TFieldType type, bool wholeNumbers) {
  const int storage = sqlite3_column_type(st, i);
  if (storage == SQLITE_NULL) return std::monostate{};
  // A plain NUMBER column is ftFloat, yet a stored 5 comes back as the integer 5 and a stored 5.5
  // as a double.
  if (type == TFieldType::ftFloat && wholeNumbers && storage == SQLITE_INTEGER)
    return static_cast<std::int64_t>(sqlite3_column_int64(st, i));
  switch (type) {
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
    case TFieldType::ftSmallint:
      // A fraction held in an integer column is returned as it is, not cut off.
      if (storage == SQLITE_FLOAT) return sqlite3_column_double(st, i);
      return static_cast<std::int64_t>(sqlite3_column_int64(st, i));
    case TFieldType::ftFloat: return sqlite3_column_double(st, i);
    case TFieldType::ftBoolean: return sqlite3_column_int64(st, i) != 0;
    case TFieldType::ftDateTime: {
      // A numeric value is taken directly as the day count; text goes through the date parser.
      if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT) return TOraDateTime{sqlite3_column_double(st, i)};
      TOraValue text = columnText(st, i);
      return TOraDateTime{oraValueDateTime(text)};
    }
    case TFieldType::ftVarBytes:
    case TFieldType::ftOraBlob:
    case TFieldType::ftBlob: {
      // SQLite gives a null pointer for an empty blob, which becomes an empty byte string here.
      const void* p = sqlite3_column_blob(st, i);
      const int n = sqlite3_column_bytes(st, i);
      return TOraBytes{p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string()};
    }
    default: return columnText(st, i);
  }
}

// Owns the statement and stays one row ahead: while hasRow_ is true, the statement stands on a row
// that has not been given out yet.
class SqliteCursor : public IOraCursor {
 public:
  SqliteCursor(TSqliteOraDriver* driver, std::shared_ptr<Db> db, sqlite3_stmt* st)
      : driver_(driver), db_(std::move(db)), st_(st) {
    step();  // the first row decides the types of columns without a declared type
    const int n = sqlite3_column_count(st_);
    for (int i = 0; i < n; ++i) {
      TOraFieldDesc f;
      f.name = sqlite3_column_name(st_, i);
      const char* decl = sqlite3_column_decltype(st_, i);
      if (decl)
        f.dataType = typeOfDecl(decl, f.size);
      else
        f.dataType = hasRow_ ? typeOfStorage(sqlite3_column_type(st_, i)) : TFieldType::ftString;
      fields_.push_back(f);
      wholeNumbers_.push_back(decl && wholeNumberDecl(decl));
    }
  }
  // Runs before db_ is released, so the statement is finalized while its database is still open.
  ~SqliteCursor() override { sqlite3_finalize(st_); }

  const std::vector<TOraFieldDesc>& fields() const override { return fields_; }

  // Appends to rows without clearing it. With three rows and maxRows 2, the calls give 2, then 1,
  // then 0, and each is recorded as a pair of asked and given.
  std::size_t fetch(std::size_t maxRows, std::vector<TOraRow>& rows) override {
    driver_->gate();
    std::size_t given = 0;
    while (given < maxRows && hasRow_) {
      TOraRow row;
      for (size_t i = 0; i < fields_.size(); ++i)
        row.push_back(columnValue(st_, static_cast<int>(i), fields_[i].dataType, wholeNumbers_[i]));
      rows.push_back(std::move(row));
      ++given;
      // Only after the row is copied, since stepping invalidates the current column values.
      step();
    }
    driver_->recordFetch(maxRows, given);
    return given;
  }

 private:
  void step() {
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) {
      hasRow_ = true;
      return;
    }
    // Also keeps fetch from stepping a finished statement, which SQLite would start again from the
    // first row.
    hasRow_ = false;
    if (rc != SQLITE_DONE) db_->fail("fetch");
  }

  TSqliteOraDriver* driver_;
  std::shared_ptr<Db> db_;
  sqlite3_stmt* st_;
  std::vector<TOraFieldDesc> fields_;
  // Parallel to fields_, one flag per column.
  std::vector<bool> wholeNumbers_;
  bool hasRow_ = false;
};

// Null is tested first, then bytes, then the other value types; the last branch expects a string.
// SQLITE_TRANSIENT makes SQLite copy the data, as the buffers here end with the call.
void bindValue(Db& db, sqlite3_stmt* st, int index, const TOraBind& b) {
  int rc = SQLITE_OK;
  const TOraValue& v = b.value;
  if (oraIsNull(v)) {
    rc = sqlite3_bind_null(st, index);
  } else if (b.dataType == TFieldType::ftOraBlob || std::holds_alternative<TOraBytes>(v)) {
    // Bytes meant for a CLOB are stored as text, so that they read back and compare as text.
    if (b.dataType == TFieldType::ftOraClob) {
      const std::string text = oraValueBytes(v);
      rc = sqlite3_bind_text(st, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    } else {
      const std::string bytes = oraValueBytes(v);
      rc = sqlite3_bind_blob(st, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }
  } else if (auto* i = std::get_if<std::int64_t>(&v)) {
    rc = sqlite3_bind_int64(st, index, *i);
  } else if (auto* d = std::get_if<double>(&v)) {
    rc = sqlite3_bind_double(st, index, *d);
  } else if (auto* flag = std::get_if<bool>(&v)) {
    rc = sqlite3_bind_int(st, index, *flag ? 1 : 0);
  } else if (std::holds_alternative<TOraDateTime>(v)) {
    int y, mo, d, h, mi;
    double s;
    oraDecodeDateTime(std::get<TOraDateTime>(v).days, y, mo, d, h, mi, s);
    char buf[40];
    // Dates are stored as text such as 2024-03-05 14:30:00, which sorts in time order; fractions
    // of a second are dropped.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, static_cast<int>(s));
    rc = sqlite3_bind_text(st, index, buf, -1, SQLITE_TRANSIENT);
  } else {
    const std::string& text = std::get<std::string>(v);
    rc = sqlite3_bind_text(st, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  if (rc != SQLITE_OK) db.fail("bind " + b.name);
}

class SqliteConnection : public IOraConnection {
 public:
  SqliteConnection(TSqliteOraDriver* driver, std::shared_ptr<Db> db, std::string file)
      : driver_(driver), db_(std::move(db)), file_(std::move(file)) {}
  // Blocks while the driver holds log-offs. db_ is released after this body, so a held log-off
  // keeps its share of the database.
  ~SqliteConnection() override { driver_->logoff(); }

  std::unique_ptr<IOraCursor> execute(const std::string& oracleSql, std::vector<TOraBind>& binds,
                                      const TOraExecOptions& options) override {
    driver_->gate();
    checkConnected();
    // Simulates a connection that breaks after the server has done the work. The statement runs on
    // a copy of the binds, so the caller's stay untouched, and the caller gets an error although
    // the change was made.
    if (driver_->losesAnswer(oracleSql, binds)) {
      std::vector<TOraBind> carried = binds;
      run(oracleSql, carried, options);  // (a refusal is answered)
      // Cleared so that one answer is lost and no more. If run throws, this is not reached and the
      // loss stays armed.
      driver_->loseAnswerTo("");
      connected_ = false;
      throw EOraError("ORA-03113: end-of-file on communication channel", 3113);
    }
    return run(oracleSql, binds, options);
  }

  void commit() override {
    driver_->gate();
    checkConnected();
    // The number is SQLite's running total of changed rows since the connection opened, not the
    // rows of this commit. It is recorded even when no transaction is open.
    driver_->recordCommit(sqlite3_total_changes(db_->db));
    if (db_->inTransaction) {
      db_->exec("COMMIT");
      db_->inTransaction = false;
    }
    // Tested after COMMIT: the work is stored, but the caller sees a broken connection.
    if (driver_->losesAnswer("commit", {})) {
      driver_->loseAnswerTo("");
      connected_ = false;
      throw EOraError("ORA-03113: end-of-file on communication channel", 3113);
    }
  }
  void rollback() override {
    driver_->gate();
    checkConnected();
    if (db_->inTransaction) {
      db_->exec("ROLLBACK");
      db_->inTransaction = false;
    }
  }

 private:
  void checkConnected() const {
    if (!connected_) throw EOraError("ORA-03114: not connected to ORACLE", 3114);
  }

  // Runs the statements of the text in order. The first one that yields columns ends the run with
  // a cursor over it, and later ones are not executed; without such a statement the result is
  // null.
  std::unique_ptr<IOraCursor> run(const std::string& oracleSql, std::vector<TOraBind>& binds,
                                  const TOraExecOptions& options) {
    // (A function's text is a statement that returns no rows.)
    static const std::regex createFunction(R"(^\s*create\s)", std::regex::icase);
    if (options.rowsOnly && std::regex_search(oracleSql, createFunction)) throw EOraNoRows(kOraNoRowsText);
    // A function is only recorded, as SQLite could not parse its body.
    if (driver_->createFunction(file_, oracleSql)) return nullptr;
    const std::string sql = TSqliteOraDriver::translate(oracleSql);
    const std::string lowerSql = lower(sql);
    // The temporary tables have to exist before the statement is prepared, or SQLite rejects their
    // names. The driver keeps functions per database file, so one created through another
    // connection shows up too.
    if (lowerSql.find("user_objects") != std::string::npos) fillUserObjects(db_->db, driver_->functions(file_));
    for (const char* view : {"user_tables", "user_views", "user_tab_cols", "user_constraints", "user_cons_columns"})
      if (lowerSql.find(view) != std::string::npos) {
        // One refresh covers all five names.
        refreshOraDictionary(db_->db);
        break;
      }
    const char* tail = sql.c_str();
    const char* end = tail + sql.size();
    while (tail < end) {
      sqlite3_stmt* st = nullptr;
      const char* next = nullptr;
      if (sqlite3_prepare_v2(db_->db, tail, static_cast<int>(end - tail), &st, &next) != SQLITE_OK)
        db_->fail("ORA-00900 prepare");
      tail = next;
      if (!st) continue;  // only blanks or comments left
      const int count = sqlite3_bind_parameter_count(st);
      // The first bind with the parameter's name is used, and a parameter without one stays null.
      // A name used twice in a statement is one SQLite parameter, so a single binding serves both
      // places.
      for (int i = 1; i <= count; ++i) {
        const char* name = sqlite3_bind_parameter_name(st, i);
        if (!name) continue;
        for (const TOraBind& b : binds)
          if (oraSameText(b.name, boundName(name + 1))) {
            bindValue(*db_, st, i, b);
            break;
          }
      }
      // A query only where rows are read: a statement that writes, whether
      // or not it gives rows back, is refused before it runs.
      if (options.rowsOnly && (sqlite3_column_count(st) == 0 || !sqlite3_stmt_readonly(st))) {
        sqlite3_finalize(st);
        throw EOraNoRows(kOraNoRowsText);
      }
      if (sqlite3_column_count(st) > 0) return std::make_unique<SqliteCursor>(driver_, db_, st);
      // The transaction starts at the first statement that needs it, as Oracle has no explicit
      // BEGIN. The autocommit test avoids a BEGIN inside a transaction that the SQL text itself
      // opened.
      if (!options.autoCommit && !db_->inTransaction && sqlite3_get_autocommit(db_->db)) {
        db_->exec("BEGIN");
        db_->inTransaction = true;
      }
      const int rc = sqlite3_step(st);
      sqlite3_finalize(st);
      if (rc != SQLITE_DONE && rc != SQLITE_ROW) db_->fail("execute");
    }
    return nullptr;
  }

  TSqliteOraDriver* driver_;
  std::shared_ptr<Db> db_;
  std::string file_;
  // Turned off by a lost answer and not turned on again; later calls on this connection raise
  // ORA-03114.
  bool connected_ = true;
};

}  // namespace

TSqliteOraDriver::TSqliteOraDriver(std::filesystem::path folder) : folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_);
}

// User names are compared in lower case, passwords exactly. Until a user is added, connect accepts
// any logon.
void TSqliteOraDriver::addUser(const std::string& user, const std::string& password) {
  std::lock_guard<std::mutex> guard(lock_);
  users_[lower(user)] = password;
}

// Replaces what is not a letter or digit: host:1521/XE gives host_1521_XE.db. Names that differ
// only in such characters therefore share a database.
std::filesystem::path TSqliteOraDriver::databaseFile(const std::string& server) const {
  std::string name;
  for (char c : server) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  if (name.empty()) name = "default";
  return folder_ / (name + ".db");
}

// Rewrites the few Oracle forms handled here into SQLite's; other text passes through unchanged.
// The block wrapper goes first, because the later patterns are anchored to the end of the
// statement.
std::string TSqliteOraDriver::translate(const std::string& sql) {
  std::string s = trim(sql);
  static const std::regex block(R"(^begin\s+([\s\S]*?)\s*;?\s*end\s*;?$)", std::regex::icase);
  std::smatch m;
  if (std::regex_match(s, m, block)) s = trim(m[1].str());
  while (!s.empty() && s.back() == ';') s = trim(s.substr(0, s.size() - 1));

  // Turns LOB locators into plain binds: "values (1, empty_blob()) returning DOC into :doc"
  // becomes "values (1, :doc)".
  static const std::regex returning(R"(\)\s*returning\s+([\s\S]+?)\s+into\s+([\s\S]+)$)", std::regex::icase);
  if (std::regex_search(s, m, returning)) {
    // Copied out before s is replaced, since the match points into s.
    const std::vector<std::string> into = splitList(m[2].str());
    std::string head = s.substr(0, static_cast<size_t>(m.position(0))) + ")";
    static const std::regex emptyLob(R"(empty_[bc]lob\s*\(\s*\))", std::regex::icase);
    std::string out;
    size_t k = 0;
    auto begin = std::sregex_iterator(head.begin(), head.end(), emptyLob);
    size_t last = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
      out += head.substr(last, static_cast<size_t>(it->position()) - last);
      // The k-th empty LOB call takes the k-th target; a call beyond the targets is kept as
      // written.
      out += k < into.size() ? into[k] : it->str();
      ++k;
      last = static_cast<size_t>(it->position() + it->length());
    }
    out += head.substr(last);
    s = out;
  }

  // Matches only as the whole trailing condition: "where rownum <= 5" becomes "limit 5".
  static const std::regex rownum(R"(\s+where\s+rownum\s*<=\s*(\d+)\s*$)", std::regex::icase);
  if (std::regex_search(s, m, rownum)) s = s.substr(0, static_cast<size_t>(m.position(0))) + " limit " + m[1].str();
  // Last, so that binds moved into the values list are renamed as well.
  return quotedBindNames(s);
}

std::unique_ptr<IOraConnection> TSqliteOraDriver::connect(const TOraConnectParams& params) {
  // Called outside the locked block, as gate takes the same mutex, which is not recursive.
  gate();
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Recorded before the check, so a refused logon is counted too.
    last_ = params;
    ++connects_;
    if (!users_.empty()) {
      auto it = users_.find(lower(params.username));
      if (it == users_.end() || it->second != params.password)
        throw EOraError("ORA-01017: invalid username/password; logon denied", 1017);
    }
  }
  // The handle belongs to Db from the start, so it is closed even when opening fails.
  auto db = std::make_shared<Db>();
  const std::string file = databaseFile(params.server).string();
  if (sqlite3_open_v2(file.c_str(), &db->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK)
    throw EOraError("ORA-12154: TNS:could not resolve the connect identifier specified", 12154);
  // Waits up to 10 seconds for another connection's lock before giving a busy error.
  sqlite3_busy_timeout(db->db, 10000);
  db->exec("create table if not exists dual (dummy varchar2(1))");
  // Keeps dual at one row however often the file is opened.
  db->exec("insert into dual select 'X' where not exists (select 1 from dual)");
  registerOraFunctions(db->db);
  return std::make_unique<SqliteConnection>(this, db, file);
}

TOraConnectParams TSqliteOraDriver::lastConnect() const {
  std::lock_guard<std::mutex> guard(lock_);
  return last_;
}

int TSqliteOraDriver::connectCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return connects_;
}

std::vector<std::pair<std::size_t, std::size_t>> TSqliteOraDriver::fetches() const {
  std::lock_guard<std::mutex> guard(lock_);
  return fetches_;
}

void TSqliteOraDriver::clearFetches() {
  std::lock_guard<std::mutex> guard(lock_);
  fetches_.clear();
}

void TSqliteOraDriver::recordFetch(std::size_t asked, std::size_t given) {
  std::lock_guard<std::mutex> guard(lock_);
  fetches_.emplace_back(asked, given);
}

bool TSqliteOraDriver::createFunction(const std::string& file, const std::string& sql) {
  std::lock_guard<std::mutex> guard(lock_);
  return createOraFunction(sql, functions_[file]);
}

// Returns a copy, which the caller can read without the lock.
TOraObjects TSqliteOraDriver::functions(const std::string& file) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = functions_.find(file);
  return it == functions_.end() ? TOraObjects{} : it->second;
}

void TSqliteOraDriver::loseAnswerTo(const std::string& text) {
  std::lock_guard<std::mutex> guard(lock_);
  loseAnswerTo_ = text;
}

bool TSqliteOraDriver::losesAnswer(const std::string& sql, const std::vector<TOraBind>& binds) {
  std::lock_guard<std::mutex> guard(lock_);
  // An empty text means no loss is armed; without this test it would be found in every statement.
  if (loseAnswerTo_.empty()) return false;
  // The text may stand in the statement or in a string bind, so a test can pick out one row's
  // insert by its value.
  bool holds = sql.find(loseAnswerTo_) != std::string::npos;
  for (const TOraBind& b : binds)
    if (const auto* text = std::get_if<std::string>(&b.value))
      holds = holds || text->find(loseAnswerTo_) != std::string::npos;
  return holds;
}

void TSqliteOraDriver::recordCommit(long long changes) {
  std::lock_guard<std::mutex> guard(lock_);
  commits_.push_back(changes);
}

std::vector<long long> TSqliteOraDriver::commits() const {
  std::lock_guard<std::mutex> guard(lock_);
  return commits_;
}

// Lets the next `after` calls through and holds those that follow: with 2, the third call waits.
void TSqliteOraDriver::hold(int after) {
  std::lock_guard<std::mutex> guard(lock_);
  holding_ = true;
  passing_ = after;
}

void TSqliteOraDriver::release() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    holding_ = false;
    passing_ = 0;
  }
  // Calls and log-offs wait on the same condition variable, so all are woken and each checks its
  // own flag again.
  released_.notify_all();
}

int TSqliteOraDriver::heldCalls() const {
  std::lock_guard<std::mutex> guard(lock_);
  return held_;
}

void TSqliteOraDriver::gate() {
  std::unique_lock<std::mutex> guard(lock_);
  if (!holding_) return;
  if (passing_ > 0) {
    --passing_;
    return;
  }
  ++held_;
  // Waiting gives up the mutex, so that release and heldCalls can get in from another thread.
  released_.wait(guard, [this] { return !holding_; });
  --held_;
}

void TSqliteOraDriver::holdLogoffs() {
  std::lock_guard<std::mutex> guard(lock_);
  holdingLogoffs_ = true;
}

void TSqliteOraDriver::releaseLogoffs() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    holdingLogoffs_ = false;
  }
  released_.notify_all();
}

int TSqliteOraDriver::logoffs() const {
  std::lock_guard<std::mutex> guard(lock_);
  return logoffs_;
}

int TSqliteOraDriver::heldLogoffs() const {
  std::lock_guard<std::mutex> guard(lock_);
  return heldLogoffs_;
}

// Counted in logoffs_ only once let through, so that number stands still while log-offs are held
// and heldLogoffs_ shows how many wait.
void TSqliteOraDriver::logoff() {
  std::unique_lock<std::mutex> guard(lock_);
  if (holdingLogoffs_) {
    ++heldLogoffs_;
    released_.wait(guard, [this] { return !holdingLogoffs_; });
    --heldLogoffs_;
  }
  ++logoffs_;
}
