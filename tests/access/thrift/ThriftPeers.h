#pragma once

// Connections to the Thrift test servers and small CQL shortcuts.

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>

#include <atomic>
#include <memory>
#include <string>

#include "access/thrift/TCassandraConnection.h"
#include "hbase/Hbase.h"
#include "support/PeerEnv.h"

namespace rudo::test {

// A connection to a Cassandra test server, logged in when the server wants it.
inline std::unique_ptr<TCassandraConnection> openCassandra(const std::string& peer) {
  auto conn = std::make_unique<TCassandraConnection>("127.0.0.1", peerPort(peer));
  if (peer == "cassandra2") {
    cassandra::AuthenticationRequest auth;
    auth.credentials["username"] = peerValue(peer, "user");
    auth.credentials["password"] = peerValue(peer, "password");
    conn->RawAPI().login(auth);
  }
  return conn;
}

inline cassandra::CqlResult cql(TCassandraConnection& conn, const std::string& statement) {
  cassandra::CqlResult result;
  conn.RawAPI().execute_cql3_query(result, statement, cassandra::Compression::NONE,
                                   cassandra::ConsistencyLevel::ONE);
  return result;
}

// A keyspace name no other test (of any test binary) uses.
inline std::string uniqueName(const std::string& prefix) {
  static std::atomic<int> counter{0};
  return prefix + std::string("_").append(std::to_string(::getpid())) +
         std::string("_").append(std::to_string(++counter));
}

// A generated HBase client on an open framed transport.
struct HBaseClient {
  std::shared_ptr<apache::thrift::transport::TTransport> transport;
  std::unique_ptr<apache::hadoop::hbase::thrift::HbaseClient> client;

  explicit HBaseClient(int port) {
    using namespace apache::thrift;
    transport = std::make_shared<transport::TFramedTransport>(
        std::make_shared<transport::TSocket>("127.0.0.1", port));
    client = std::make_unique<apache::hadoop::hbase::thrift::HbaseClient>(
        std::make_shared<protocol::TBinaryProtocol>(transport));
    transport->open();
  }
  ~HBaseClient() { transport->close(); }
  apache::hadoop::hbase::thrift::HbaseClient* operator->() { return client.get(); }
};

}  // namespace rudo::test
