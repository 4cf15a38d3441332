#pragma once

// The in-memory Cassandra test server of the Cassandra benchmarks, started on
// a free port of 127.0.0.1 for the run (RUDO_CASSANDRA_PEER names its
// program), and a connection to it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <memory>
#include <stdexcept>

#include "access/thrift/CassandraHelpers.h"
#include "access/thrift/TCassandraConnection.h"

namespace benchcassandra {

// A port of 127.0.0.1 that nothing listens on.
inline int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(s);
  return port;
}

// Starts the server (release 3.11.4) and connects to it; throws when either fails.
inline std::unique_ptr<TCassandraConnection> startServer(QProcess& server) {
  const int port = freePort();
  server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  server.start(RUDO_CASSANDRA_PEER, {"--port", QString::number(port), "--release-version", "3.11.4"});
  if (!server.waitForStarted() || !server.waitForReadyRead(10000))
    throw std::runtime_error("the Cassandra test server did not start");
  // The server announces itself before it listens: try for a while.
  std::unique_ptr<TCassandraConnection> conn;
  for (int attempt = 0; !conn; ++attempt) {
    try {
      conn = std::make_unique<TCassandraConnection>("127.0.0.1", port);
      getCassandraMajorVersion(*conn, cassandra::ConsistencyLevel::ONE);
    } catch (const std::exception&) {
      conn.reset();
      if (attempt == 100) throw;
      ::usleep(50000);
    }
  }
  return conn;
}

}  // namespace benchcassandra
