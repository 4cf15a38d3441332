/*
 * Exercises a Cassandra connection from first call to batched writes: unreachable and vanished
 * servers, keyspace selection, login, and retries after time-outs. The keyspace tests compare what
 * the connection reports with the server's own list, since the two must change together. Tests
 * that expect no traffic or no answer use a port where nothing listens, so a call that does go out
 * shows up as an exception.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thrift/transport/TTransportException.h>

#include "ThriftPeers.h"
#include "access/thrift/TCassandraConnection.h"
#include "support/ShortKeepAlive.h"
#include "support/TcpProxy.h"

using rudo::test::cql;
using rudo::test::openCassandra;
using rudo::test::uniqueName;

namespace {

// Asks the server's system table rather than the connection, so it also reveals a keyspace that
// was only noted on the client side.
bool keyspaceListed(TCassandraConnection& conn, const std::string& keyspace) {
  auto result = cql(conn, "select keyspace_name from system_schema.keyspaces");
  for (const auto& row : result.rows)
    if (row.columns.at(0).value == keyspace) return true;
  return false;
}

// A TCP port on 127.0.0.1 where nothing listens (a privileged port no test uses).
int closedPort() { return 1; }

}  // namespace

TEST(TCassandraConnection, UnreachableServerFailsOnFirstCall) {
  // Construction stands outside the expectation because it must not connect yet; the first call
  // does.
  TCassandraConnection conn("127.0.0.1", closedPort());
  EXPECT_THROW(conn.RawAPI().set_keyspace("system"), apache::thrift::transport::TTransportException);
}

// Calls have no time limit, but a server whose host vanishes while a query
// runs is found dead by keep-alive: the call fails instead of hanging.
TEST(TCassandraConnection, AServerThatVanishesMidRequestIsFoundDead) {
  // Declared before the connection, so the short timings are in force when it opens and until it
  // is destroyed.
  rudo::test::ShortKeepAlive timings;  // a silent peer is given 2 s
  rudo::test::TcpProxy proxy(rudo::test::peerPort("cassandra"));
  TCassandraConnection conn("127.0.0.1", proxy.port());
  const std::string query = "select keyspace_name from system_schema.keyspaces";
  // Proves that the path through the proxy works, so the later failure can only come from the
  // vanished host.
  EXPECT_FALSE(cql(conn, query).rows.empty());
  proxy.vanishOnNextRequest();
  const auto start = std::chrono::steady_clock::now();
  // Caught by hand because the type matters: TIMED_OUT tells a silent peer from a closed
  // connection.
  try {
    cql(conn, query);
    FAIL() << "an answer came from a vanished host";
  } catch (const apache::thrift::transport::TTransportException& e) {
    EXPECT_EQ(e.getType(), apache::thrift::transport::TTransportException::TIMED_OUT) << e.what();
  }
  EXPECT_TRUE(proxy.vanished());
  // Leaves ample room above the 2 s granted to a silent peer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(TCassandraConnection, SetKeyspaceCreatesMissingKeyspace) {
  auto conn = openCassandra("cassandra");
  const std::string ks = uniqueName("created");
  EXPECT_EQ(conn->GetKeyspace(), "");
  conn->SetKeyspace(ks);
  EXPECT_EQ(conn->GetKeyspace(), ks);
  ASSERT_TRUE(keyspaceListed(*conn, ks));

  auto replication =
      cql(*conn, "select replication from system_schema.keyspaces where keyspace_name = '" + ks + "'");
  ASSERT_EQ(replication.rows.size(), 1u);
  // The replication map arrives in serialized form, so the test searches it for the expected texts
  // instead of comparing it whole.
  const std::string& bytes = replication.rows[0].columns[0].value;
  EXPECT_NE(bytes.find("org.apache.cassandra.locator.SimpleStrategy"), std::string::npos);
  EXPECT_NE(bytes.find("replication_factor"), std::string::npos);

  // Selecting it again selects without creating.
  conn->SetKeyspace(ks);
  EXPECT_EQ(conn->GetKeyspace(), ks);
}

TEST(TCassandraConnection, DropKeyspaceDropsTheSelectedOne) {
  auto conn = openCassandra("cassandra");
  // Dropping needs a selected keyspace. A successful drop clears the selection, which is why the
  // last call of this test raises again.
  EXPECT_THROW(conn->DropKeyspace(), EAssertionFailed);
  const std::string ks = uniqueName("dropped");
  conn->SetKeyspace(ks);
  conn->DropKeyspace();
  EXPECT_EQ(conn->GetKeyspace(), "");
  EXPECT_FALSE(keyspaceListed(*conn, ks));
  EXPECT_THROW(conn->DropKeyspace(), EAssertionFailed);
}

TEST(TCassandraConnection, LoginAcceptedAndRefused) {
  // Created directly, so that no login has taken place before the first query.
  auto conn = std::make_unique<TCassandraConnection>("127.0.0.1", rudo::test::peerPort("cassandra2"));
  try {
    cql(*conn, "select * from system.local");
    FAIL() << "a query before login must be refused";
  } catch (const cassandra::InvalidRequestException& e) {
    EXPECT_NE(e.why.find("not logged in"), std::string::npos) << e.why;
  }
  cassandra::AuthenticationRequest auth;
  auth.credentials["username"] = rudo::test::peerValue("cassandra2", "user");
  auth.credentials["password"] = "wrong";
  EXPECT_THROW(conn->RawAPI().login(auth), cassandra::AuthenticationException);
  auth.credentials["password"] = rudo::test::peerValue("cassandra2", "password");
  // A refused login leaves the connection usable: the right password is accepted on the same one.
  conn->RawAPI().login(auth);
  auto result = cql(*conn, "select release_version from system.local");
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(result.rows[0].columns[0].value, "2.0.17");
}

class BatchMutate : public ::testing::Test {
 protected:
  void SetUp() override {
    conn = openCassandra("cassandra");
    keyspace = uniqueName("batch");
    conn->SetKeyspace(keyspace);
    cql(*conn, "create table " + keyspace + ".items (id text primary key, qty int)");
  }

  // One insert of a row under the given column family.
  TMutationMap mutation(const std::string& family, const std::string& key, const std::string& value) {
    // The map leads from row key to column family to a list of mutations. Value and timestamp are
    // optional Thrift fields, so their setters are used, which also mark them as present.
    cassandra::Column column;
    column.name = "qty";
    column.__set_value(value);
    column.__set_timestamp(1);
    cassandra::Mutation m;
    // __set_column marks only the inner field. Without this flag Thrift would leave the whole
    // column out of the message.
    m.__isset.column_or_supercolumn = true;
    m.column_or_supercolumn.__set_column(column);
    TMutationMap map;
    map[key][family].push_back(m);
    return map;
  }

  std::unique_ptr<TCassandraConnection> conn;
  std::string keyspace;
};

TEST_F(BatchMutate, WritesRowsPlainAndAtomic) {
  // The bytes are the big-endian int 5. The explicit length is needed because the literal would
  // otherwise end at its first zero byte.
  auto plain = mutation("items", "a", std::string("\0\0\0\5", 4));
  conn->ExtendedAPI().BatchMutate(&plain, cassandra::ConsistencyLevel::ONE, 1, false);
  auto atomic = mutation("items", "b", std::string("\0\0\0\6", 4));
  conn->ExtendedAPI().BatchMutate(&atomic, cassandra::ConsistencyLevel::ONE, 1, true);
  auto rows = cql(*conn, "select id, qty from " + keyspace + ".items").rows;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].columns[0].value, "a");
  EXPECT_EQ(rows[0].columns[1].value, std::string("\0\0\0\5", 4));
  EXPECT_EQ(rows[1].columns[1].value, std::string("\0\0\0\6", 4));
}

// The expectations rest on the server answering a family named timeout_N with N time-outs before
// it accepts a write.
TEST_F(BatchMutate, RetriesTimeOutsUpToSixteenTries) {
  using TimedOut = cassandra::TimedOutException;
  auto& ext = conn->ExtendedAPI();
  const auto one = cassandra::ConsistencyLevel::ONE;

  // Retries 0 count as one try: the first call times out, the next one passes.
  auto once = mutation("timeout_1", "k", "v");
  EXPECT_THROW(ext.BatchMutate(&once, one, 0, false), TimedOut);
  EXPECT_NO_THROW(ext.BatchMutate(&once, one, 0, false));

  // Three time-outs are overcome with four tries, not with three.
  auto three = mutation("timeout_3", "k", "v");
  EXPECT_THROW(ext.BatchMutate(&three, one, 3, true), TimedOut);
  // A new family name starts a new count; the call above has already used up the three time-outs
  // of "timeout_3".
  auto threeAgain = mutation("timeout_3b", "k", "v");
  EXPECT_NO_THROW(ext.BatchMutate(&threeAgain, one, 4, true));

  // 200 retries are capped at 16 tries: after 16 time-outs the 17th try passes.
  auto many = mutation("timeout_16", "k", "v");
  // Without the cap, 200 tries would outlast the 16 time-outs and the call would succeed.
  EXPECT_THROW(ext.BatchMutate(&many, one, 200, false), TimedOut);
  EXPECT_NO_THROW(ext.BatchMutate(&many, one, 1, false));
  // The other side of the limit: after 15 time-outs the sixteenth and last try passes.
  auto fifteen = mutation("timeout_15", "k", "v");
  EXPECT_NO_THROW(ext.BatchMutate(&fifteen, one, 200, false));
}

TEST(TCassandraExtender, EmptyOrAbsentMutationsSendNothing) {
  // Nothing listens on this connection: any call would fail.
  TCassandraConnection conn("127.0.0.1", closedPort());
  TMutationMap empty;
  EXPECT_NO_THROW(conn.ExtendedAPI().BatchMutate(&empty, cassandra::ConsistencyLevel::ALL, 3, false));
  // A null map counts as an empty one, also for an atomic batch.
  EXPECT_NO_THROW(conn.ExtendedAPI().BatchMutate(nullptr, cassandra::ConsistencyLevel::ALL, 3, true));
  // A missing connection is refused at construction, before any call could use it.
  EXPECT_THROW(TCassandraExtender(nullptr), EAssertionFailed);
}
