/*
 * Opens Thrift connections for Cassandra and HBase, both starting from the same framed transport
 * with a limited connect time. For HBase that open transport is the result. For Cassandra it is
 * only a reachability probe, closed before the real connection object is created, which then logs
 * in if credentials are given and must complete a query. Failures while reading settings or
 * talking to the server become a report and a null result.
 */
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>

#include "access/connect/ConnectCommon.h"
#include "access/connect/Connectors.h"
#include "access/thrift/CassandraHelpers.h"
#include "access/thrift/TAnswerSocket.h"
#include "access/thrift/TCassandraConnection.h"

using namespace connect_detail;
using apache::thrift::transport::TFramedTransport;
using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;

namespace {

// How long a probe waits for the server to accept (milliseconds).
constexpr int kConnectTimeoutMs = 10000;

// A framed transport over a socket to host and port, opened; null when the
// server cannot be reached.
std::shared_ptr<TTransport> openFramed(const std::string& host, int port) {
  auto socket = std::make_shared<TAnswerSocket>(host, port);
  // This bounds only the connect phase; it sets no limit on later reads or writes.
  socket->setConnTimeout(kConnectTimeoutMs);
  auto transport = std::make_shared<TFramedTransport>(socket);
  try {
    // Only transport errors become null here. Other exceptions pass to the connectors, whose own
    // handlers report them.
    transport->open();
  } catch (const TTransportException&) {
    return nullptr;
  }
  if (!transport->isOpen()) return nullptr;
  return transport;
}

// The server's reason for a refusal when it gave one, else the message.
std::string thriftMessage(const std::exception& e) {
  // These exception types carry the server's explanation in their why field, so each is tried
  // before falling back to what().
  if (auto* x = dynamic_cast<const cassandra::InvalidRequestException*>(&e)) return x->why;
  if (auto* x = dynamic_cast<const cassandra::AuthenticationException*>(&e)) return x->why;
  if (auto* x = dynamic_cast<const cassandra::AuthorizationException*>(&e)) return x->why;
  return e.what();
}

}  // namespace

std::unique_ptr<TCassandraConnection> connectCassandra(const std::string& description, bool showDialogs,
                                                       IConnectDialogs* dialogs, std::string* error) {
  const Report report(showDialogs, dialogs, error);
  json d;
  if (!parseDescription(description, d)) return nullptr;
  // Declared outside the try block so that the handler can still drop a connection that failed
  // during login or the query.
  std::unique_ptr<TCassandraConnection> connection;
  try {
    const std::string host = text(d, "host");
    const int port = portNumber(d, "port");
    // Probing first lets an unreachable server be reported with its host and port, separately from
    // login and query errors.
    std::shared_ptr<TTransport> probe = openFramed(host, port);
    if (!probe) {
      report.fail("Unable to connect to the database host: " + host + ":" + std::to_string(port));
      return nullptr;
    }
    probe->close();
    connection = std::make_unique<TCassandraConnection>(host, port);

    const std::string user = credentialText(d, "user");
    const std::string password = credentialText(d, "password");
    // Blank credentials are none; given ones are used exactly as stored.
    if (!trim(user).empty() && !trim(password).empty()) {
      cassandra::AuthenticationRequest request;
      request.credentials["username"] = user;
      request.credentials["password"] = password;
      // Login has to precede the query, which runs on the same connection and would otherwise be
      // unauthenticated.
      connection->Login(request);
    }
    cassandra::CqlResult result;
    // The rows are not used; completing without an exception is the test. With blank credentials
    // no login was sent, so a server that demands one can refuse at this point.
    connection->RawAPI().execute_cql3_query(result, "select * from system.local", cassandra::Compression::NONE,
                                            readConsistencyLevel(description));
    return connection;
  } catch (const std::exception& e) {
    connection.reset();
    const std::string message = thriftMessage(e);
    // Matched without regard to case, so a refusal for lack of a login gets advice about
    // credentials instead of the raw text.
    if (contains(lower(message), "not logged in"))
      report.fail(
          "Authentication error. You must supply valid username and password to login to Cassandra database.");
    else
      report.fail("Error occurred: " + message);
    return nullptr;
  }
}

std::shared_ptr<TTransport> connectHBase(const std::string& description, bool showDialogs,
                                         std::shared_ptr<TTransport>& transport, IConnectDialogs* dialogs,
                                         std::string* error) {
  const Report report(showDialogs, dialogs, error);
  // Cleared before parsing, so the caller never keeps an earlier transport after a failure, even
  // when the description is no JSON object.
  transport.reset();
  json d;
  if (!parseDescription(description, d)) return nullptr;
  try {
    const std::string host = text(d, "host");
    const int port = portNumber(d, "port");
    // The caller's reference and the returned pointer share one transport; it stays open until
    // closed or until the last owner lets go.
    transport = openFramed(host, port);
    if (!transport) report.fail("Unable to connect to the HBase database host: " + host + ":" + std::to_string(port));
    return transport;
  } catch (const std::exception& e) {
    transport.reset();
    report.fail(e.what());
    return nullptr;
  }
}
