#pragma once

// An Oracle driver for tests, backed by SQLite: sessions to the same server
// text share one database file in a folder the test chooses. It runs the SQL
// the program sends where SQLite can, after a few rewrites of Oracle forms:
//   - a "begin ... end;" block around one statement runs the statement;
//   - "insert ... values (..., empty_clob(), ...) returning C into :C" stores
//     the parameter :C in place of the empty LOB (the content the program
//     would write into the returned LOB);
//   - a trailing "where rownum <= n" becomes "limit n";
//   - "create function" statements, "user_objects", to_char and the nested
//     query function getJsonFromSQL are those of SqliteOraFunctions.h.
// Field types come from the declared column types (NUMBER(p,s), VARCHAR2,
// DATE, TIMESTAMP, RAW, BLOB, CLOB, ...), dates are stored as
// "YYYY-MM-DD HH:MM:SS" text. The table "dual" exists in every database.
// The dictionary views the program reads are those of SqliteOraDictionary.h.
// Tests install it with setOraDriver.

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/oracle/OraDriver.h"
#include "support/oracle/SqliteOraFunctions.h"

class TSqliteOraDriver : public IOraDriver {
 public:
  explicit TSqliteOraDriver(std::filesystem::path folder);

  std::string name() const override { return "SQLite test driver"; }
  std::unique_ptr<IOraConnection> connect(const TOraConnectParams& params) override;

  // Once a user is added, only known users with their password may log in
  // (user names ignore letter case); otherwise anyone may.
  void addUser(const std::string& user, const std::string& password);

  // The database file a server text uses.
  std::filesystem::path databaseFile(const std::string& server) const;
  // The Oracle statement text as SQLite runs it.
  static std::string translate(const std::string& sql);

  // What the last connect asked for, and how many connects there were.
  TOraConnectParams lastConnect() const;
  int connectCount() const;
  // Every fetch request so far: rows asked for, rows given.
  std::vector<std::pair<std::size_t, std::size_t>> fetches() const;
  void clearFetches();

  // Every commit a session asked for: the rows its connection had changed
  // in all by then (inserted, updated or deleted since it connected).
  std::vector<long long> commits() const;

  // A server that stops answering: once `after` more calls have passed,
  // every call of the driver (connect, statements, fetches, commit,
  // rollback) blocks until release. heldCalls: the calls blocked now.
  void hold(int after = 0);
  void release();
  int heldCalls() const;
  // Blocks the calling thread while the driver holds its calls.
  void gate();

  // A server that does not answer a log-off: from holdLogoffs on, every
  // connection that goes (its session disconnects or is let go) waits in
  // its log-off until releaseLogoffs. logoffs: the log-offs done so far;
  // heldLogoffs: those waiting now.
  void holdLogoffs();
  void releaseLogoffs();
  int logoffs() const;
  int heldLogoffs() const;
  // Called by the driver's connections when they go.
  void logoff();

  // A connection lost with a statement's answer: the first statement whose
  // text or a bound text holds `text` is carried out (and committed as the
  // session asks), then raises ORA-03113 as a connection that ended before
  // the answer came; every later call on that connection raises ORA-03114.
  // "commit" loses the answer to the next commit (carried out).
  void loseAnswerTo(const std::string& text);
  // Called by the driver's connections: whether this statement's answer is
  // the one to lose (they call loseAnswerTo("") once they have lost it; a
  // statement refused before it runs is answered).
  bool losesAnswer(const std::string& sql, const std::vector<TOraBind>& binds);

  // Called by the driver's cursors.
  void recordFetch(std::size_t asked, std::size_t given);
  // Called by the driver's connections: records a "create function"
  // statement of the database file (true), or does nothing (false).
  bool createFunction(const std::string& file, const std::string& sql);
  void recordCommit(long long changes);
  TOraObjects functions(const std::string& file) const;

 private:
  std::filesystem::path folder_;
  mutable std::mutex lock_;
  std::map<std::string, std::string> users_;  // lower-case name -> password
  TOraConnectParams last_;
  int connects_ = 0;
  std::vector<std::pair<std::size_t, std::size_t>> fetches_;
  std::map<std::string, TOraObjects> functions_;
  std::vector<long long> commits_;  // database file -> its functions
  std::condition_variable released_;
  bool holding_ = false;
  int passing_ = 0;  // calls that pass before the hold begins
  int held_ = 0;
  std::string loseAnswerTo_;  // empty: no answer is lost
  bool holdingLogoffs_ = false;
  int logoffs_ = 0;
  int heldLogoffs_ = 0;
};
