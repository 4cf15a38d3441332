#pragma once

// The driver behind TOraSession, TOraQuery and TOraSQL. The program's driver
// is the Oracle Call Interface (TOciDriver, loaded at run time); tests install
// a driver of their own with setOraDriver before they open sessions.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/oracle/OraTypes.h"

// What a session asks the driver for when it connects.
struct TOraConnectParams {
  std::string username;
  std::string password;
  // The server text as the user gave it ("host:port:SID", a net service name...).
  std::string server;
  // What the client library is given: the connect descriptor built from the
  // server text in direct mode, else the server text itself.
  std::string connectString;
  bool direct = false;
  TConnectMode connectMode = TConnectMode::cmNormal;
  bool threadSafety = false;
  bool statementCache = false;
  int statementCacheSize = 0;
};

struct TOraFieldDesc {
  std::string name;
  TFieldType dataType = TFieldType::ftUnknown;
  int size = 0;  // bytes of character and RAW fields, 0 otherwise
};

// A parameter as the driver binds it (":name" in the statement).
struct TOraBind {
  std::string name;
  TFieldType dataType = TFieldType::ftUnknown;
  TParamType paramType = TParamType::ptUnknown;
  TOraValue value;  // in: the value to send; out: what the statement gave back
};

struct TOraExecOptions {
  int prefetchRows = 0;   // rows the client may read ahead (0: the driver's default)
  bool autoCommit = true;  // commit after a statement that is no query
  // Run the statement only when it returns rows: any other is refused with
  // EOraNoRows before it runs (a read never changes data).
  bool rowsOnly = false;
};

using TOraRow = std::vector<TOraValue>;

// The rows of an executed query, read forward only.
class IOraCursor {
 public:
  virtual ~IOraCursor() = default;
  virtual const std::vector<TOraFieldDesc>& fields() const = 0;
  // Appends up to maxRows rows (at least 1 asked); returns how many came.
  // 0 means the end of the data.
  virtual std::size_t fetch(std::size_t maxRows, std::vector<TOraRow>& rows) = 0;
};

class IOraConnection {
 public:
  virtual ~IOraConnection() = default;
  // Runs one statement with its parameters. A query returns its cursor
  // (which may not outlive the connection); any other statement returns
  // null after giving output parameters their values.
  virtual std::unique_ptr<IOraCursor> execute(const std::string& sql, std::vector<TOraBind>& binds,
                                              const TOraExecOptions& options) = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
};

class IOraDriver {
 public:
  virtual ~IOraDriver() = default;
  virtual std::string name() const = 0;
  // Raises EOraError when the connection cannot be made (also when the
  // driver itself cannot work, e.g. a missing client library).
  virtual std::unique_ptr<IOraConnection> connect(const TOraConnectParams& params) = 0;
};

// The driver new sessions connect through: the one installed last, or the
// Oracle Call Interface driver.
std::shared_ptr<IOraDriver> oraDriver();
// Installs a driver for sessions connected from now on and returns the one
// it replaces; null restores the Oracle Call Interface driver.
std::shared_ptr<IOraDriver> setOraDriver(std::shared_ptr<IOraDriver> driver);
