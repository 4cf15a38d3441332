#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TTransport.h>
#include <thrift/transport/TTransportException.h>

#include "hbase/Hbase.h"

#include "ConnectTestSupport.h"
#include "access/connect/Connectors.h"
#include "access/thrift/TCassandraConnection.h"
#include "platform/net/AnswerTimeout.h"
#include "access/thrift/TAnswerSocket.h"
#include "support/PeerEnv.h"
#include "support/SilentPeer.h"
#include "support/TcpProxy.h"

namespace {

using connect_test::CapturedDialogs;
using connect_test::expectFailure;
using rudo::test::peerPort;
using rudo::test::peerValue;
using json = nlohmann::ordered_json;
using apache::thrift::transport::TTransport;

json cassandra(const std::string& peer, const std::string& user = "", const std::string& password = "") {
  return json{{"dbtype", "Cassandra"}, {"host", "127.0.0.1"}, {"port", peerPort(peer)}, {"user", user},
              {"password", password},  {"readlevel", "QUORUM"}};
}

TEST(ConnectCassandra, ConnectsWithAndWithoutLogin) {
  const std::string user = peerValue("cassandra2", "user"), password = peerValue("cassandra2", "password");
  const json cases[] = {
      cassandra("cassandra"),
      cassandra("cassandra2", user, password),
      // A user name and password with blanks at their ends are those.
      cassandra("cassandra2", peerValue("cassandra2", "user2"), peerValue("cassandra2", "password2")),
      cassandra("cassandra", "", "ignored"),  // no login without a user
  };
  for (json d : cases) {
    CapturedDialogs dialogs;
    std::string error;
    auto connection = connectCassandra(d.dump(), true, &dialogs, &error);
    ASSERT_TRUE(connection) << d.dump() << ": " << error;
    EXPECT_TRUE(dialogs.shown.empty());
    cassandra::CqlResult result;
    EXPECT_NO_THROW(connection->RawAPI().execute_cql3_query(result, "select * from system.local",
                                                            cassandra::Compression::NONE,
                                                            cassandra::ConsistencyLevel::ONE));
  }
  json fractional = cassandra("cassandra");
  fractional["port"] = peerPort("cassandra") + 0.7;  // truncated
  EXPECT_TRUE(connectCassandra(fractional.dump(), false));
}

TEST(ConnectCassandra, FailuresGiveTheirMessages) {
  const std::string user = peerValue("cassandra2", "user");
  const int closed = connect_test::closedPort();
  json down = cassandra("cassandra");
  down["port"] = closed;
  json noHost = cassandra("cassandra");
  noHost.erase("host");
  const std::pair<json, std::string> cases[] = {
      {down,
       std::string("Unable to connect to the database host: 127.0.0.1:").append(std::to_string(closed))},
      {cassandra("cassandra2"),
       "Authentication error. You must supply valid username and password to login to Cassandra database."},
      {cassandra("cassandra2", user, "wrong"), "Error occurred: Username and/or password are incorrect"},
      // Trimmed, the credentials of a user whose name and password have
      // blanks at their ends are someone else's.
      {cassandra("cassandra2", "spaced", peerValue("cassandra2", "password2")),
       "Error occurred: Username and/or password are incorrect"},
      {cassandra("cassandra2", peerValue("cassandra2", "user2"), "pw"),
       "Error occurred: Username and/or password are incorrect"},
      {cassandra("cassandra2", " " + user + " ", peerValue("cassandra2", "password")),
       "Error occurred: Username and/or password are incorrect"},
      {noHost, "Error occurred: The connection has no \"host\" setting"},
  };
  for (const auto& [d, message] : cases)
    expectFailure(message, [&](bool show, IConnectDialogs* dialogs, std::string* error) {
      return connectCassandra(d.dump(), show, dialogs, error) != nullptr;
    });
  CapturedDialogs dialogs;
  EXPECT_FALSE(connectCassandra("{", true, &dialogs));
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST(ConnectHBase, OpensAFramedTransportOrSaysWhy) {
  std::shared_ptr<TTransport> transport;
  CapturedDialogs dialogs;
  const json ok{{"dbtype", "HBase"}, {"host", " 127.0.0.1"}, {"port", peerPort("hbase")}};
  auto returned = connectHBase(ok.dump(), true, transport, &dialogs);
  ASSERT_TRUE(transport);
  EXPECT_EQ(returned, transport);
  EXPECT_TRUE(transport->isOpen());
  EXPECT_TRUE(dialogs.shown.empty());

  const int closed = connect_test::closedPort();
  const json down{{"dbtype", "HBase"}, {"host", "127.0.0.1"}, {"port", closed}};
  const json badPort{{"dbtype", "HBase"}, {"host", "127.0.0.1"}, {"port", "x9090"}};
  const std::pair<json, std::string> cases[] = {
      {down, std::string("Unable to connect to the HBase database host: 127.0.0.1:")
                 .append(std::to_string(closed))},
      {badPort, "'x9090' is not a valid integer value"},
  };
  for (const auto& [d, message] : cases)
    expectFailure(message, [&](bool show, IConnectDialogs* dialogs, std::string* error) {
      std::shared_ptr<TTransport> t = transport;  // a failure resets it
      const bool ok = connectHBase(d.dump(), show, t, dialogs, error) != nullptr;
      EXPECT_FALSE(t);
      return ok;
    });
}

// A server that accepts and never answers: the call ends within the answer
// time-out with its message, and the connection is closed (a late answer is
// never read as the next call's).
TEST(ConnectThrift, ASilentServerEndsTheCallWithTheTimeOutMessage) {
  rudo::test::SilentPeer silent;
  const int before = answerTimeoutMs();
  setAnswerTimeoutMs(1000);
  const std::string message = std::string("The server \"127.0.0.1:").append(std::to_string(silent.port())) +
                              "\" did not answer within 1 s.";
  // Cassandra: the connector's first statement.
  const json d{{"dbtype", "Cassandra"}, {"host", "127.0.0.1"}, {"port", silent.port()}, {"user", ""},
               {"password", ""},        {"readlevel", "QUORUM"}};
  expectFailure("Error occurred: " + message, [&](bool show, IConnectDialogs* dialogs, std::string* error) {
    return connectCassandra(d.dump(), show, dialogs, error) != nullptr;
  });
  // HBase: the transport opens; its first call times out and closes it.
  std::shared_ptr<TTransport> transport;
  CapturedDialogs dialogs;
  const json h{{"dbtype", "HBase"}, {"host", "127.0.0.1"}, {"port", silent.port()}};
  ASSERT_TRUE(connectHBase(h.dump(), true, transport, &dialogs));
  apache::hadoop::hbase::thrift::HbaseClient client(
      std::make_shared<apache::thrift::protocol::TBinaryProtocol>(transport));
  std::vector<std::string> names;
  try {
    client.getTableNames(names);
    ADD_FAILURE() << "the silent server answered";
  } catch (const apache::thrift::transport::TTransportException& e) {
    EXPECT_EQ(e.what(), message);
  }
  EXPECT_FALSE(transport->isOpen());
  // A later call on that connection names the time-out, not a bare "not open".
  try {
    client.getTableNames(names);
    ADD_FAILURE() << "a closed connection answered";
  } catch (const apache::thrift::transport::TTransportException& e) {
    EXPECT_EQ(e.what(), std::string("The connection to \"127.0.0.1:").append(std::to_string(silent.port())) +
                            "\" was closed after an earlier error: " + message);
  }
  setAnswerTimeoutMs(before);
}

// A server that ends the connection instead of answering: the call says so,
// and so does a later call on that connection.
TEST(ConnectThrift, AServerThatClosesInsteadOfAnsweringIsNamed) {
  rudo::test::TcpProxy proxy(peerPort("hbase"));
  std::shared_ptr<TTransport> transport;
  CapturedDialogs dialogs;
  const json h{{"dbtype", "HBase"}, {"host", "127.0.0.1"}, {"port", proxy.port()}};
  ASSERT_TRUE(connectHBase(h.dump(), true, transport, &dialogs));
  apache::hadoop::hbase::thrift::HbaseClient client(
      std::make_shared<apache::thrift::protocol::TBinaryProtocol>(transport));
  std::vector<std::string> names;
  client.getTableNames(names);
  proxy.stopOnRequest("getTableNames");
  const std::string closed = std::string("The server \"127.0.0.1:").append(std::to_string(proxy.port())) +
                             "\" closed the connection.";
  for (const std::string& expected :
       {closed, std::string("The connection to \"127.0.0.1:").append(std::to_string(proxy.port())) +
                    "\" was closed after an earlier error: " + closed}) {
    try {
      client.getTableNames(names);
      ADD_FAILURE() << "a closed connection answered";
    } catch (const apache::thrift::transport::TTransportException& e) {
      EXPECT_EQ(e.what(), expected);
    }
  }
  EXPECT_FALSE(transport->isOpen());
}

// A server that takes no new connection (its queue of connections waiting
// to be accepted is full, so the system drops the connection request, as a
// host that is switched off does): the connect gives up within the answer
// time-out instead of the system's retries of about two minutes.
TEST(ConnectThrift, AServerThatTakesNoNewConnectionEndsTheConnectWithinTheTimeOut) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int port = ntohs(address.sin_port);
  // One connection fills the queue (it is never accepted).
  const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const int before = answerTimeoutMs();
  setAnswerTimeoutMs(1000);
  const auto start = std::chrono::steady_clock::now();
  {
    TCassandraConnection connection("127.0.0.1", port);
    cassandra::CqlResult result;
    EXPECT_THROW(connection.RawAPI().execute_cql3_query(result, "select * from system.local",
                                                        cassandra::Compression::NONE,
                                                        cassandra::ConsistencyLevel::ONE),
                 apache::thrift::TException);
  }
  // The socket every Thrift connection is made on (the HBase table list's
  // too) as it comes, with no connect time-out of its own set.
  TAnswerSocket socket("127.0.0.1", port);
  EXPECT_THROW(socket.open(), apache::thrift::transport::TTransportException);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  setAnswerTimeoutMs(before);
  ::close(filler);
  ::close(listener);
}

}  // namespace
