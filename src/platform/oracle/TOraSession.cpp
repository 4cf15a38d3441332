#include "platform/oracle/TOraSession.h"

#include "platform/oracle/OraText.h"
#include "platform/oracle/TOraQuery.h"

TOraSession::~TOraSession() { Disconnect(); }

void TOraSession::Connect() {
  if (connection_) return;
  TOraConnectParams params;
  params.username = Username;
  params.password = Password;
  params.server = Server;
  params.direct = Options.Net;
  params.connectString = Options.Net ? oraConnectDescriptor(Server) : Server;
  params.connectMode = ConnectMode;
  params.threadSafety = ThreadSafety;
  params.statementCache = Options.StatementCache;
  params.statementCacheSize = Options.StatementCacheSize;
  std::shared_ptr<IOraDriver> driver = oraDriver();
  connection_ = driver->connect(params);
  if (!connection_) throw EOraError("The Oracle driver \"" + driver->name() + "\" gave no connection");
  driver_ = std::move(driver);
}

void TOraSession::Disconnect() {
  // Cursors belong to the connection: close them first.
  while (!openQueries_.empty()) (*openQueries_.begin())->Close();
  connection_.reset();
  driver_.reset();
}

void TOraSession::Commit() { connection().commit(); }

void TOraSession::Rollback() { connection().rollback(); }

IOraConnection& TOraSession::connection() {
  if (!connection_) throw EOraError("The Oracle session is not connected");
  return *connection_;
}
