#pragma once

// One Oracle session: its login settings, the connection the driver made and
// the transaction. Used by one thread at a time; queries and statements made
// on it are closed when it disconnects.

#include <memory>
#include <set>
#include <string>

#include "platform/oracle/OraDriver.h"

class TOraQuery;

struct TOraSessionOptions {
  // Direct network mode: the server text is "host:port:SID" (or
  // "host:port/service_name") and becomes a connect descriptor, so no name
  // resolution of the client software is needed.
  bool Net = false;
  bool StatementCache = false;
  int StatementCacheSize = 0;
};

class TOraSession {
 public:
  TOraSession() = default;
  ~TOraSession();
  TOraSession(const TOraSession&) = delete;
  TOraSession& operator=(const TOraSession&) = delete;

  // No login dialog is ever shown by this layer; the flag is kept for callers
  // that state it.
  bool ConnectPrompt = true;
  std::string Username;
  std::string Password;
  std::string Server;
  bool ThreadSafety = false;
  TConnectMode ConnectMode = TConnectMode::cmNormal;
  TOraSessionOptions Options;
  // Commit after every statement that is no query.
  bool AutoCommit = true;

  // Connects through the installed driver (OraDriver.h); raises EOraError.
  void Connect();
  void Disconnect();
  bool Connected() const noexcept { return connection_ != nullptr; }
  void Commit();
  void Rollback();

  // The driver's connection; raises EOraError when not connected.
  IOraConnection& connection();

 private:
  friend class TOraQuery;
  void attach(TOraQuery* query) { openQueries_.insert(query); }
  void detach(TOraQuery* query) { openQueries_.erase(query); }

  std::shared_ptr<IOraDriver> driver_;
  std::unique_ptr<IOraConnection> connection_;
  std::set<TOraQuery*> openQueries_;
};
