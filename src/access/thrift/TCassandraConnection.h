#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/thrift/CassandraTypes.h"
#include "access/thrift/TAnswerSocket.h"
#include "access/thrift/TCassandraExtender.h"

namespace apache::thrift::transport {
class TTransport;
}

// Describes one column family that a keyspace created through
// TCassandraConnection::CreateKeyspace should hold.
class IColumnFamily {
 public:
  virtual ~IColumnFamily() = default;
  virtual cassandra::CfDef GetCfDef() const = 0;
};

// The columns of one table as the schema spells them, with the keyspace and
// table names as the schema spells them, and those of its primary key.
struct TCassandraTableColumns {
  std::string keyspace, table;
  std::vector<std::string> columns;
  std::vector<std::string> keys;
};

// Keyspace management on top of the generated client.
class IClient {
 public:
  virtual ~IClient() = default;
  virtual TCassandraIface& RawAPI() = 0;
  virtual ICassandraExtender& ExtendedAPI() = 0;
  virtual std::string GetKeyspace() const = 0;
  // Selects a keyspace, creating it (empty) when selecting it fails.
  virtual void SetKeyspace(const std::string& keyspace) = 0;
  // Drops the selected keyspace; afterwards no keyspace is selected.
  virtual void DropKeyspace() = 0;
};

// One connection to a Cassandra server: TCP socket, framed transport, binary
// protocol and the generated client. Open from construction to destruction;
// it reconnects only when asked to (setReconnect). Used by one thread at a
// time.
class TCassandraConnection : public IClient {
 public:
  // Opens the connection. A server that cannot be reached is not reported
  // here: the first call through RawAPI() fails instead.
  TCassandraConnection(const std::string& server, int port);
  ~TCassandraConnection() override;
  TCassandraConnection(const TCassandraConnection&) = delete;
  TCassandraConnection& operator=(const TCassandraConnection&) = delete;

  TCassandraIface& RawAPI() override;
  ICassandraExtender& ExtendedAPI() override;
  std::string GetKeyspace() const override;
  void SetKeyspace(const std::string& keyspace) override;
  void DropKeyspace() override;

  void CreateKeyspace(const std::string& keyspace);

  // Logs in; a connection that opens again logs in again with it.
  void Login(const cassandra::AuthenticationRequest& request);
  // How the calls wait for the server (see TAnswerSocket): a window's waiter
  // keeps the window's thread handling events and lets the user cancel.
  void setWaiter(TAnswerSocket::TWaiter waiter);
  // Reconnection on: a connection that an error, a time-out or a Cancel
  // closed opens again (and logs in again) at the next call through
  // RawAPI(). Off by default: later calls fail, naming the error.
  void setReconnect(bool on) {
    FReconnect = on;
    FSocket->setReconnect(on);
  }

  // The server generation this connection talks to, once a schema read has
  // asked for it (0 while unknown). It decides the width of counts and
  // lengths inside collection values: 4 bytes above major version 2, else 2.
  int serverMajorVersion() const { return FMajorVersion; }
  void setServerMajorVersion(int major) { FMajorVersion = major; }
  int collectionFieldWidth() const { return FMajorVersion > 2 ? 4 : 2; }

  // Table columns the row writer looked up on this connection, by the
  // keyspace and table names it was given.
  const TCassandraTableColumns* cachedTableColumns(const std::string& key) const;
  void cacheTableColumns(const std::string& key, TCassandraTableColumns columns);
  void forgetTableColumns(const std::string& key) { FTableColumns.erase(key); }

 protected:
  virtual cassandra::KsDef NewKeyspaceDefinition(const std::string& name);
  // Called after SetKeyspace had to create its keyspace.
  virtual void KeyspaceCreated() {}

  std::vector<std::shared_ptr<IColumnFamily>> FColumnFamilies;

 private:
  std::shared_ptr<apache::thrift::transport::TTransport> FTransport;
  TAnswerSocket* FSocket = nullptr;  // under FTransport
  std::optional<cassandra::AuthenticationRequest> FLogin;
  bool FReconnect = false;
  std::unique_ptr<ICassandraExtender> FClient;
  std::string FKeyspace;
  int FMajorVersion = 0;
  std::map<std::string, TCassandraTableColumns> FTableColumns;
};
