#include "access/thrift/TCassandraConnection.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>

#include "access/thrift/TAnswerSocket.h"
#include "platform/net/TcpSocket.h"

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TFramedTransport;

TCassandraConnection::TCassandraConnection(const std::string& server, int port) {
  auto socket = std::make_shared<TAnswerSocket>(server, port);
  FSocket = socket.get();
  FTransport = std::make_shared<TFramedTransport>(socket);
  auto protocol = std::make_shared<TBinaryProtocol>(FTransport);
  FClient = std::make_unique<TCassandraExtender>(std::make_shared<cassandra::CassandraClient>(protocol));
  try {
    FTransport->open();
  } catch (const apache::thrift::TException&) {
    // Left closed: the first call reports it.
  }
  // Calls wait for their answer up to the answer time-out (generous: a
  // large query may run long); a server that is gone is found sooner by the
  // keep-alive, and the call fails with a transport error instead of
  // hanging.
  if (socket->isOpen()) TcpSocket::applyKeepAlive(socket->getSocketFD());
}

TCassandraConnection::~TCassandraConnection() {
  FClient.reset();
  try {
    if (FTransport && FTransport->isOpen()) FTransport->close();
  } catch (const apache::thrift::TException&) {
  }
}

TCassandraIface& TCassandraConnection::RawAPI() {
  // A connection the server ended while no call was under way (a server
  // stopped or restarted) is not used: a request sent on it would never be
  // read, yet its answer would be missing as if it had been. It opens again
  // here, or the call fails as not sent (NOT_OPEN).
  FSocket->endedByServer();
  if (FReconnect && FSocket->closedByError()) {
    // A new connection, as the first one was made: opened, logged in.
    // Nothing of the call has gone out yet: a connection that cannot be
    // made, or a login whose answer does not come (a Cancel, a time-out),
    // leaves the call not sent (NOT_OPEN).
    using apache::thrift::transport::TTransportException;
    try {
      FTransport->open();
      if (FSocket->isOpen()) TcpSocket::applyKeepAlive(FSocket->getSocketFD());
      if (FLogin) FClient->NativeAPI().login(*FLogin);
    } catch (const TTransportException& e) {
      if (e.getType() == TTransportException::NOT_OPEN) throw;
      throw TTransportException(TTransportException::NOT_OPEN, e.what());
    }
  }
  return FClient->NativeAPI();
}

void TCassandraConnection::Login(const cassandra::AuthenticationRequest& request) {
  RawAPI().login(request);
  FLogin = request;
}

void TCassandraConnection::setWaiter(TAnswerSocket::TWaiter waiter) { FSocket->setWaiter(std::move(waiter)); }

ICassandraExtender& TCassandraConnection::ExtendedAPI() { return *FClient; }

std::string TCassandraConnection::GetKeyspace() const { return FKeyspace; }

void TCassandraConnection::SetKeyspace(const std::string& keyspace) {
  try {
    RawAPI().set_keyspace(keyspace);
  } catch (const std::exception&) {
    CreateKeyspace(keyspace);
    RawAPI().set_keyspace(keyspace);
    KeyspaceCreated();
  }
  FKeyspace = keyspace;
}

void TCassandraConnection::DropKeyspace() {
  if (FKeyspace.empty()) throw EAssertionFailed("DropKeyspace: no keyspace is selected");
  std::string version;
  RawAPI().system_drop_keyspace(version, FKeyspace);
  FKeyspace.clear();
}

void TCassandraConnection::CreateKeyspace(const std::string& keyspace) {
  std::vector<cassandra::CfDef> families;
  for (const auto& family : FColumnFamilies) {
    cassandra::CfDef def = family->GetCfDef();
    def.keyspace = keyspace;
    families.push_back(std::move(def));
  }
  cassandra::KsDef def = NewKeyspaceDefinition(keyspace);
  def.cf_defs = std::move(families);
  std::string version;
  RawAPI().system_add_keyspace(version, def);
}

cassandra::KsDef TCassandraConnection::NewKeyspaceDefinition(const std::string& name) {
  cassandra::KsDef def;
  def.name = name;
  def.strategy_class = "org.apache.cassandra.locator.SimpleStrategy";
  def.__set_replication_factor(1);
  def.__set_strategy_options({});
  return def;
}

const TCassandraTableColumns* TCassandraConnection::cachedTableColumns(const std::string& key) const {
  const auto it = FTableColumns.find(key);
  return it == FTableColumns.end() ? nullptr : &it->second;
}

void TCassandraConnection::cacheTableColumns(const std::string& key, TCassandraTableColumns columns) {
  FTableColumns[key] = std::move(columns);
}
