// The project's catalogs and connectivity test against the test peers and the
// SQLite-backed Oracle driver.

#include <gtest/gtest.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>

#include "access/bson/BSONObject.h"
#include "access/connect/Connectors.h"
#include "access/couch/HttpHelpers.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "access/thrift/CassandraTypes.h"
#include "access/thrift/TCassandraConnection.h"
#include "hbase/Hbase.h"
#include "platform/http/HttpCli.h"
#include "platform/http/SslHttpCli.h"
#include "platform/oracle/OraDriver.h"
#include "platform/oracle/TOraQuery.h"
#include "platform/oracle/TOraSession.h"
#include "projects/core/NestedOracleQuery.h"
#include "projects/core/ProjectCatalogs.h"
#include "shell/core/Settings.h"
#include "support/PeerEnv.h"
#include "support/TestPaths.h"
#include "support/oracle/LogoffHold.h"
#include "support/oracle/TSqliteOraDriver.h"

namespace {

using json = nlohmann::ordered_json;
using rudo::test::peerPort;
using rudo::test::peerValue;
using List = std::vector<std::string>;
namespace hb = ::apache::hadoop::hbase::thrift;

// Collects the error texts a connector would show in a window, so a test can tell a message raised
// as a dialog from one that is only returned. The list is never cleared: a collector used for
// several calls holds the messages of all of them, and the tests' counts rely on that.
struct Dialogs : IConnectDialogs {
  List shown;
  void showError(const std::string& text) override { shown.push_back(text); }
};

// Gives a name that collides neither with another call in this process (the counter) nor with
// another running process (the process id). With process id 4711, the first call for "gen" gives
// gen4711_1 and a second one gen4711_2. The suffix adds just digits and an underscore, so with a
// lower-case prefix the result serves unquoted as a keyspace, table or database name.
std::string unique(const std::string& prefix) {
  static int counter = 0;
  return prefix + std::to_string(::getpid()) + std::string("_").append(std::to_string(++counter));
}

// Exact, case-sensitive search. It is used where a peer may hold objects of other tests too, so
// that comparing the whole list would depend on what ran before.
bool has(const List& list, const std::string& name) { return std::find(list.begin(), list.end(), name) != list.end(); }

// Like the other descriptions below, this one is built as a JSON object and handed over as text
// with dump(). A test can therefore change a single member first, such as the port, and keep the
// rest valid.
json mongo(const std::string& database) {
  return {{"dbtype", "MongoDB"}, {"host", "127.0.0.1"}, {"port", peerPort("mongo")}, {"database", database},
          {"authdb", ""},        {"user", ""},          {"password", ""},             {"mechanism", "SCRAM-SHA-1"}};
}
// The argument names the peer whose port is looked up, so one description serves both Cassandra
// peers.
json cassandra(const std::string& peer) {
  json d = {{"dbtype", "Cassandra"}, {"host", "127.0.0.1"}, {"port", peerPort(peer)}, {"user", ""},
            {"password", ""},        {"readlevel", "ONE"},  {"encoding", "Default"}};
  // Only this peer gets a login; the other one is addressed with empty user and password, which
  // covers connecting with and without credentials.
  if (peer == "cassandra2") {
    d["user"] = peerValue(peer, "user");
    d["password"] = peerValue(peer, "password");
  }
  return d;
}
// The blanks around the host are deliberate: the HBase tests reach their peer only if the address
// is trimmed on its way to the socket.
json hbase() {
  return {{"dbtype", "HBase"}, {"host", " 127.0.0.1 "}, {"port", peerPort("hbase")}, {"infoport", 0},
          {"encoding", "Default"}};
}
// The protocol is plain http and the proxy members are present but empty, so a connection goes
// straight to the peer and uses the client without SSL.
json couchdb() {
  return {{"dbtype", "CouchDB"}, {"protocol", "http"}, {"host", "127.0.0.1"}, {"port", peerPort("couchdb")},
          {"user", ""},          {"password", ""},     {"proxyhost", ""},     {"proxyport", 0},
          {"proxyuser", ""},     {"proxypwd", ""},     {"proxyauthtype", "None"}};
}
// Starts from the CouchDB description because both kinds share the HTTP and proxy members, then
// replaces the kind and the port. The second port comes from the peer's values as text, and
// std::stoi throws if it is no number, which fails the test at once.
json couchbase() {
  json d = couchdb();
  d["dbtype"] = "Couchbase";
  d["port"] = peerPort("couchbase");
  d["restport"] = std::stoi(peerValue("couchbase", "restport"));
  return d;
}
// Needs no port of a peer: the fixture installs an Oracle driver that runs inside the test
// process. Tests that want a refused login either change the password here or register another one
// with the driver.
const json kOracle = {{"dbtype", "Oracle"}, {"user", "scott"}, {"password", "tiger"}, {"database", "ORCL"}};

// Gives each test its own data folder, settings file and Oracle driver, and puts the process-wide
// state back afterwards. The other kinds talk to peers that outlive a test, which is why their
// objects get names from unique().
class ProjectCatalogs : public ::testing::Test {
 protected:
  // The environment is set before anything is opened, so that code reading these variables during
  // the test finds the temporary folder and not the user's own data.
  void SetUp() override {
    ::setenv("RUDO_DATA_DIR", dir.path().c_str(), 1);
    ::setenv("RUDO_SETTINGS_FILE", (dir.path() / "settings.ini").c_str(), 1);
    driver = std::make_shared<TSqliteOraDriver>(dir.path());
    // The driver is process-wide. The one replaced is kept, because TearDown has to put it back
    // for the tests that follow.
    previous = setOraDriver(driver);
    // Also process-wide: collection lists run this script in place of a real MongoDB shell. Its
    // answers are steered by the two STANDIN variables, which are removed here so that values
    // inherited from the caller's environment cannot decide a test.
    MongoDBshellExe = (rudo::test::sourceDir() / "tests/shell/core/mongo-shell-stand-in.sh").string();
    ::unsetenv("STANDIN_VERSION");
    ::unsetenv("STANDIN_COLLECTIONS");
  }
  void TearDown() override {
    // Without this step the next user of the Oracle driver would still get the one tied to this
    // test's temporary folder.
    setOraDriver(previous);
    MongoDBshellExe.clear();
    ::unsetenv("STANDIN_VERSION");
    ::unsetenv("STANDIN_COLLECTIONS");
  }
  // Runs one statement in a session of its own that ends with the helper. What it creates must
  // therefore be visible to sessions opened later, which is how the tests prepare tables for the
  // code under test.
  void oracleExec(const std::string& sql) {
    std::unique_ptr<TOraSession> session = openOracleSession(kOracle.dump(), false);
    // A failed ASSERT leaves this helper only; the calling test goes on and then fails at its own
    // expectations.
    ASSERT_TRUE(session);
    TOraQuery q(session.get());
    q.setSQL(sql);
    q.ExecSQL();
  }
  // Sends the statement uncompressed, as plain text, over the raw Thrift interface. The result is
  // dropped: a refused statement arrives as an exception, which ends the test.
  void cql(TCassandraConnection& conn, const std::string& statement) {
    cassandra::CqlResult result;
    conn.RawAPI().execute_cql3_query(result, statement, cassandra::Compression::NONE, cassandra::ConsistencyLevel::ONE);
  }

  // Declared before the driver and so destroyed after it, since members go in reverse order: the
  // folder is still there while the driver is taken down.
  rudo::test::TempDir dir;
  // Kept under its concrete type because the tests need calls beyond the general driver interface,
  // such as addUser and the hold on log-offs.
  std::shared_ptr<TSqliteOraDriver> driver;
  std::shared_ptr<IOraDriver> previous;
};

TEST_F(ProjectCatalogs, OracleTablesAndColumnsMarkNotNullColumns) {
  oracleExec("create table ITEMS (ID NUMBER(10) NOT NULL, NAME VARCHAR2(20))");
  oracleExec("create table OTHER (X NUMBER)");
  List tables;
  listOracleTables(tables, kOracle.dump(), false, nullptr);
  // The whole list can be compared here, unlike with the shared peers, because the driver works on
  // this test's own folder.
  EXPECT_EQ(tables, (List{"ITEMS", "OTHER"}));

  TCatalogConnections target;
  target.open("Oracle", kOracle.dump(), false, nullptr);
  ASSERT_TRUE(target.oracle);
  // The name is given in lower case and still finds ITEMS. ID was created NOT NULL and comes back
  // with the mark "(*)", while NAME accepts nulls and comes back plain.
  EXPECT_EQ(getOracleColumns(target.oracle.get(), "items"), (List{"ID(*)", "NAME"}));
  // A side without an open session passes null; that has to give an empty list and not a crash.
  EXPECT_TRUE(getOracleColumns(nullptr, "items").empty());

  // A description that is no JSON object, and a refused login, list nothing.
  driver->addUser("scott", "other");
  // One collector and one list serve both calls below, and both calls allow dialogs. The invalid
  // description must add no text, so a count of one leaves room for the refused login alone, whose
  // password no longer matches the one just registered.
  Dialogs dialogs;
  List none;
  listOracleTables(none, "not json", true, &dialogs);
  listOracleTables(none, kOracle.dump(), true, &dialogs);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(dialogs.shown.size(), 1u) << "the connector's own message for the refused login";
}

TEST_F(ProjectCatalogs, MongoDBCollectionsThroughTheShellOrTheNamespaces) {
  const std::string database = unique("Shop");
  std::unique_ptr<TMongo> client = connectMongoDB(mongo(database).dump(), false);
  ASSERT_TRUE(client);
  // MongoDB creates the database and the collection with the first insert. The peer thus really
  // holds "orders", which the last part of this test reads from its namespaces.
  client->getDB(database)->GetCollection("orders")->Insert(TBSONObject::NewFrom("n", 1));

  // 3.x: the shell's getCollectionNames.
  ::setenv("STANDIN_COLLECTIONS", R"([ "orders", "customers" ])", 1);
  List items;
  Dialogs dialogs;
  listMongoDBCollections(items, mongo(database).dump(), true, &dialogs);
  // "customers" was never created on the peer, so this result can only have come from the shell's
  // output, in the order the shell gave it.
  EXPECT_EQ(items, (List{"orders", "customers"}));
  EXPECT_TRUE(dialogs.shown.empty());

  // A shell without a list: its error text, nothing listed.
  ::setenv("STANDIN_COLLECTIONS", "no list here", 1);
  // The two names of the previous call are still in the list; without clearing it, the check for
  // an empty list would say nothing about this call.
  items.clear();
  listMongoDBCollections(items, mongo(database).dump(), true, &dialogs);
  EXPECT_TRUE(items.empty());
  // ASSERT and not EXPECT, because the next line reads the first element.
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_NE(dialogs.shown[0].find("Unable to parse collection list."), std::string::npos);

  // 2.x: system.namespaces holds Shop.system.indexes, Shop.orders and
  // Shop.orders.$_id_; only orders is listed.
  ::setenv("STANDIN_VERSION", "2.6.12", 1);
  items.clear();
  listMongoDBCollections(items, mongo(database).dump(), true, &dialogs);
  // The shell would still answer "no list here", since STANDIN_COLLECTIONS was not changed.
  // Getting "orders" without a list from the shell shows that the version alone switches to the
  // namespaces.
  EXPECT_EQ(items, (List{"orders"}));
}

// Runs the same steps against the peer without and the peer with a login. The keyspace is created
// over a direct connection, while the table list opens its own from the description.
TEST_F(ProjectCatalogs, CassandraTablesSkipSystemKeyspacesAndColumnsMarkKeys) {
  for (const char* peer : {"cassandra", "cassandra2"}) {
    SCOPED_TRACE(peer);
    // The lower-case prefix matters: Cassandra folds unquoted names to lower case, so a name with
    // capitals would not be found again under the spelling used in the lookups.
    const std::string ks = unique("shop");
    std::unique_ptr<TCassandraConnection> conn = connectCassandra(cassandra(peer).dump(), false);
    ASSERT_TRUE(conn);
    cql(*conn, "create keyspace " + ks + " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
    // The key has two parts, a partition column (id) and a clustering column (line). Both must
    // come back marked, so looking at the partition key alone would not be enough.
    cql(*conn, "create table " + ks + ".orders (id int, line int, note text, primary key (id, line))");
    List items;
    listCassandraTables(items, cassandra(peer).dump(), false, nullptr);
    EXPECT_TRUE(has(items, ks + ".orders"));
    // rfind with position 0 looks at the beginning only: it returns 0 for "system.local" but not
    // for a name that has "system" further on.
    for (const std::string& item : items) EXPECT_NE(item.rfind("system", 0), 0u) << item;

    List columns = getCassandraColumns(ks + ".orders", cassandra(peer).dump(), conn.get());
    // Sorted because the order of the columns is no part of what is checked.
    std::sort(columns.begin(), columns.end());
    EXPECT_EQ(columns, (List{"id(*)", "line(*)", "note"}));
    // A quote in the name travels as a value: no column, no error.
    EXPECT_TRUE(getCassandraColumns(ks + ".x' or '1'='1", cassandra(peer).dump(), conn.get()).empty());
    // A name without "." is a table of the empty keyspace.
    EXPECT_TRUE(getCassandraColumns("orders", cassandra(peer).dump(), conn.get()).empty());
    // Even a valid name and description give nothing without a connection: the function must not
    // open one of its own here.
    EXPECT_TRUE(getCassandraColumns(ks + ".orders", cassandra(peer).dump(), nullptr).empty());
  }
}

TEST_F(ProjectCatalogs, HBaseTablesAndColumnsOfEnabledTablesOnly) {
  // The server is prepared through a Thrift client of the test's own, with framed transport and
  // binary protocol. The transport has to be open before the first call on the client.
  auto transport = std::make_shared<apache::thrift::transport::TFramedTransport>(
      std::make_shared<apache::thrift::transport::TSocket>("127.0.0.1", peerPort("hbase")));
  transport->open();
  hb::HbaseClient client(std::make_shared<apache::thrift::protocol::TBinaryProtocol>(transport));
  // One table stays enabled and one is disabled below. The table list must show both, whereas
  // columns are given for the enabled one only.
  const std::string on = unique("hon"), off = unique("hoff");
  hb::ColumnDescriptor cf1, cf2;
  cf1.name = "cf1:";
  cf2.name = "cf2:";
  client.createTable(on, {cf1, cf2});
  client.createTable(off, {cf1});
  client.disableTable(off);

  List items;
  listHBaseTables(items, hbase().dump(), false, nullptr);
  EXPECT_TRUE(has(items, on));
  EXPECT_TRUE(has(items, off));

  TCatalogConnections source;
  source.open("HBase", hbase().dump(), false, nullptr);
  ASSERT_TRUE(source.hbaseTransport);
  // The families were created as "cf1:" and "cf2:" and are listed without the colon. "rowkey" is
  // no family: it is put in front so that the row's key can be mapped like a column.
  EXPECT_EQ(getHBaseColumns(on, hbase().dump(), source.hbaseTransport), (List{"rowkey", "cf1", "cf2"}));
  EXPECT_TRUE(getHBaseColumns(off, hbase().dump(), source.hbaseTransport).empty());
  EXPECT_TRUE(getHBaseColumns(on, hbase().dump(), nullptr).empty());

  // A server that does not answer lists nothing and shows nothing.
  json down = hbase();
  // Nothing is expected to listen on port 1, so the connection is refused quickly and no real
  // server has to be stopped.
  down["port"] = 1;
  Dialogs dialogs;
  List none;
  // Dialogs are allowed and a collector is given, so the empty collector below is a real result:
  // unlike the Oracle connector, this path keeps quiet about the failure.
  listHBaseTables(none, down.dump(), true, &dialogs);
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(ProjectCatalogs, CouchDBDatabasesWithoutReplicatorAndUsers) {
  // connectCouchDB fills one of the two clients according to the protocol. The description says
  // http, so the plain one is used below and null is passed for the SSL one.
  std::unique_ptr<THttpCli> cli;
  std::unique_ptr<TSslHttpCli> cliSsl;
  ASSERT_TRUE(connectCouchDB(couchdb().dump(), cli, cliSsl, false));
  const std::string sales = unique("sales");
  // The two system databases are requested from the peer along with the ordinary one. Their
  // absence from the list is then the work of the filter and not of a peer that never had them.
  for (const std::string& db : {std::string("_replicator"), std::string("_users"), sales})
    httpPutText(cli.get(), nullptr, "/" + db, "", "application/json");
  List items;
  listCouchDBDatabases(items, couchdb().dump(), false, nullptr);
  EXPECT_TRUE(has(items, sales));
  EXPECT_FALSE(has(items, "_replicator"));
  EXPECT_FALSE(has(items, "_users"));
}

TEST_F(ProjectCatalogs, CouchbaseBucketsAndAttributes) {
  List items;
  listCouchbaseBuckets(items, couchbase().dump(), false, nullptr);
  EXPECT_TRUE(has(items, "default"));
  // Takes no connection: the attribute list for Couchbase is the same whatever the bucket holds.
  EXPECT_EQ(getCouchbaseAttributes(), (List{"id"}));
  // The call by kind must end in the same list as the direct one. Comparing the two lists avoids
  // naming the peer's buckets here.
  List viaKind;
  listTargetObjects("Couchbase", viaKind, couchbase().dump(), false, nullptr);
  EXPECT_EQ(viaKind, items);
  List none;
  // For a file the connection text is a path and not JSON. The kind has no catalog, so the path is
  // neither parsed nor opened and the list stays empty.
  listTargetObjects("JSON File", none, "/tmp/x.jsn", false, nullptr);
  EXPECT_TRUE(none.empty());
}

TEST_F(ProjectCatalogs, TestConnectionPerKind) {
  json downMongo = mongo("test"), downCass = cassandra("cassandra"), downHBase = hbase(), downCouch = couchdb(),
       downCouchbase = couchbase();
  // Pointers are used so that the loop changes the descriptions themselves and not copies. Oracle
  // is not among them, having no port here; its failing case is a wrong password.
  for (json* d : {&downMongo, &downCass, &downHBase, &downCouch, &downCouchbase}) (*d)["port"] = 1;
  // Registers the user with the right password, so that the good description is accepted and the
  // one with "wrong" refused.
  driver->addUser("scott", "tiger");
  json badOracle = kOracle;
  badOracle["password"] = "wrong";
  // An empty failure text stands for a kind whose message is not fixed and is therefore checked
  // only for its form.
  struct Case {
    std::string kind;
    json good, bad;
    std::string failure;
  };
  const Case cases[] = {
      {"MongoDB", mongo("test"), downMongo, ""},
      {"Oracle", kOracle, badOracle, "Unable to connect to Oracle database."},
      {"Cassandra", cassandra("cassandra"), downCass, "Unable to connect to Cassandra database."},
      {"HBase", hbase(), downHBase, "Unable to connect to HBase database."},
      {"CouchDB", couchdb(), downCouch, "Unable to connect to CouchDB database."},
      {"Couchbase", couchbase(), downCouchbase, "Unable to connect to Couchbase database."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Dialogs dialogs;
    // The good description runs with dialogs allowed and the bad one, further down, with dialogs
    // forbidden. One collector covers both, so success must show nothing and a failure must come
    // back as the returned text alone.
    EXPECT_EQ(testConnection(c.kind, c.good.dump(), true, &dialogs), "");
    EXPECT_TRUE(dialogs.shown.empty());
    const std::string error = testConnection(c.kind, c.bad.dump(), false, &dialogs);
    if (c.failure.empty()) {
      // The MongoDB connector raises for a failed TCP connect: its message and ".".
      EXPECT_FALSE(error.empty());
      EXPECT_EQ(error.back(), '.');
    } else {
      EXPECT_EQ(error, c.failure);
    }
    EXPECT_TRUE(dialogs.shown.empty()) << "no dialog with the flag clear";
  }
  // A file needs no connection and passes with any description. An unknown kind is answered with a
  // text and not with an exception. Neither touches the dialogs, which are null here.
  EXPECT_EQ(testConnection("JSON File", "{}", true, nullptr), "");
  EXPECT_EQ(testConnection("Redis", "{}", true, nullptr), "Unknown database type.");
}

// The project's Oracle checks and lists let their session go without
// waiting for the server's log-off (they run on a wait's worker, in a batch
// run on the main thread): each comes back with its answer while the
// server holds the log-off, which then runs once.
TEST_F(ProjectCatalogs, OracleChecksAndListsWaitForNoLogoff) {
  // Created before any hold exists, so the log-off of this session is not counted in the cases.
  // The table is also the answer the table list has to give.
  oracleExec("create table ITEMS (ID NUMBER NOT NULL)");
  const std::string script = jsonFunctionScriptPath(rudo::test::sourceDir().string());
  TCatalogConnections side;  // open before each of its cases
  const struct {
    const char* what;
    std::function<bool()> act;  // true: the answer expected
  } cases[] = {
      {"the connection test",
       [] { return testConnection("Oracle", kOracle.dump(), false, nullptr).empty(); }},
      {"the table list",
       [] {
         TCatalogList tables;
         listOracleTables(tables, kOracle.dump(), false, nullptr);
         return tables == List{"ITEMS"};
       }},
      {"the JSON function's check",
       [&] { return checkJsonFunction(kOracle.dump(), false, nullptr, script).empty(); }},
      {"a catalog side opened again",
       [&] {
         side.open("Oracle", kOracle.dump(), false, nullptr);
         return side.oracle != nullptr;
       }},
      {"a catalog side released",
       [&] {
         side.release();
         return !side.oracle;
       }},
  };
  // The last two cases share this side and depend on their order. Opening it again lets go of the
  // session opened here and leaves a new one, which the release then lets go of. Each case thus
  // ends exactly one session, as the counts below demand.
  side.open("Oracle", kOracle.dump(), false, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new hold for every case, so that the numbers checked below concern this case alone.
    rudo::test::LogoffHold hold(*driver);
    bool answered = false;
    // Two separate facts: the hold tells whether the call came back while the log-off was blocked,
    // and the flag, set inside the call, whether it came back with the right answer.
    EXPECT_TRUE(hold.returnsWhileHeld([&] { answered = c.act(); }));
    EXPECT_TRUE(answered);
    // The order matters. Before the release, one log-off must be waiting, which shows that the
    // answer really came first. After it, the count of finished ones must be 1: the log-off was
    // neither lost nor run twice.
    EXPECT_TRUE(hold.held(1));
    EXPECT_TRUE(hold.release());
    EXPECT_EQ(hold.done(), 1);
  }
}

TEST_F(ProjectCatalogs, OpeningASideReplacesItsConnection) {
  TCatalogConnections side;
  side.open("CouchDB", couchdb().dump(), false, nullptr);
  EXPECT_TRUE(side.couchDB);
  side.open("JSON File", "/tmp/a.jsn", false, nullptr);
  side.open("", "{}", false, nullptr);
  EXPECT_TRUE(side.couchDB) << "an empty kind and JSON File keep what is open";
  // A kind that has a connection of its own replaces the open one: the former client goes away
  // although the new description has nothing to do with it.
  side.open("Couchbase", couchbase().dump(), false, nullptr);
  EXPECT_FALSE(side.couchDB);
  EXPECT_TRUE(side.couchbase);
  EXPECT_EQ(side.couchBaseURL,
            std::string("http://127.0.0.1:").append(std::to_string(peerPort("couchbase"))));
  // A failed open does not bring the old connection back. The Couchbase client is dropped and the
  // Cassandra one stays empty, so a caller has to test the member it needs after each open.
  json down = cassandra("cassandra");
  down["port"] = 1;
  side.open("Cassandra", down.dump(), false, nullptr);
  EXPECT_FALSE(side.couchbase);
  EXPECT_FALSE(side.cassandra);
}

}  // namespace

// ---------------------------------------------------------------- mapping fields

#include "access/couch/CouchException.h"
#include "platform/net/TcpSocket.h"
#include "projects/core/MappingEditor.h"
#include "projects/core/MappingFields.h"

namespace {

using rudo::test::peerValue;

// Fills the columns from the left, starting with 0, and leaves those beyond the given cells unset.
// Without a parent the row is added at the top level. The row is returned so that children can be
// hung below it.
GridRow* add(GridModel& grid, std::initializer_list<std::string> cells, GridRow* parent = nullptr) {
  GridRow* row = grid.addRow(parent);
  int column = 0;
  for (const std::string& cell : cells) grid.setValue(row, column++, Variant(cell));
  return row;
}

// Each child as "target|source".
List attributes(const GridRow* entry) {
  // A child with target "id" and source "A.ID" becomes "id|A.ID". The order of the rows is kept,
  // so comparing the lists checks the order of the generated attributes as well.
  List list;
  for (int i = 0; i < entry->childCount(); ++i)
    list.push_back(entry->child(i)->value(tlMapTarget).asString() + "|" + entry->child(i)->value(tlMapSource).asString());
  return list;
}

// Prepares one object per target kind, then lets the editor add a target to an otherwise empty
// mapping and compares the attributes it generates. The Oracle source is the same throughout, so
// differences between the cases come from the target's catalog alone.
TEST_F(ProjectCatalogs, GeneratedAttributesPerTargetKind) {
  oracleExec("create table PEOPLE (ID NUMBER NOT NULL, NAME VARCHAR2(20), FIRST_NAME VARCHAR2(20))");
  const std::string database = unique("gen");
  std::unique_ptr<TMongo> client = connectMongoDB(mongo(database).dump(), false);
  ASSERT_TRUE(client);
  // No "_id" is put in, yet the expected list begins with it, since MongoDB documents get one when
  // they are inserted.
  IBSONObject first = TBSONObject::Create();
  first->Put("name", Variant(std::string("x")));
  first->Put("city", Variant(std::string("y")));
  client->getDB(database)->GetCollection("people")->Insert(first);
  // A second document with another member: "other" must not turn up among the attributes.
  client->getDB(database)->GetCollection("people")->Insert(TBSONObject::NewFrom("other", 1));

  auto hbaseTable = unique("gen");
  {
    auto transport = std::make_shared<apache::thrift::transport::TFramedTransport>(
        std::make_shared<apache::thrift::transport::TSocket>("127.0.0.1", peerPort("hbase")));
    transport->open();
    hb::HbaseClient hbc(std::make_shared<apache::thrift::protocol::TBinaryProtocol>(transport));
    hb::ColumnDescriptor cf1, cf2;
    cf1.name = "cf1:";
    cf2.name = "cf2:";
    hbc.createTable(hbaseTable, {cf1, cf2});
  }
  const std::string ks = unique("gen");
  {
    std::unique_ptr<TCassandraConnection> conn = connectCassandra(cassandra("cassandra").dump(), false);
    ASSERT_TRUE(conn);
    cql(*conn, "create keyspace " + ks + " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
    cql(*conn, "create table " + ks + ".people (id int primary key)");
  }

  struct Case {
    const char* kind;
    std::string connection, object;
    List expected;
  };
  // The source fields are tried in the order FIRST_NAME, ID, NAME. "name" is contained in
  // FIRST_NAME, which comes before the exact NAME and wins. "city" and "_id" are contained in none
  // and fall back to FIRST_NAME. "id" is found in ID. The Cassandra key appears as "id", without
  // the mark "(*)" of the column catalog.
  const Case cases[] = {
      // One attribute per member of the collection's first document, each
      // with the first field containing its name, or else the first field.
      {"MongoDB", mongo(database).dump(), "people",
       {"_id|A.FIRST_NAME", "name|A.FIRST_NAME", "city|A.FIRST_NAME"}},
      {"HBase", hbase().dump(), hbaseTable, {"rowkey|A.FIRST_NAME", "cf1|A.FIRST_NAME", "cf2|A.FIRST_NAME"}},
      {"Cassandra", cassandra("cassandra").dump(), ks + ".people", {"id|A.ID"}},
      // No catalog: the root data source's fields.
      {"CouchDB", couchdb().dump(), "db", {"FIRST_NAME|A.FIRST_NAME", "ID|A.ID", "NAME|A.NAME"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ProjectModel project;
    project.setValue("vgGeneralSourceDBType", "Oracle");
    project.setValue("vgGeneralSourceConn", kOracle.dump());
    project.setValue("vgGeneralTargetDBType", c.kind);
    project.setValue("vgGeneralTargetConn", c.connection);
    add(project.ds(), {"A", R"({"query":"select * from PEOPLE"})"});
    add(project.dt(), {"DT1", c.object});
    TCatalogConnections src, trg;
    // Both sides are opened before the editor works with them: the source's fields and the
    // target's catalog are read through these connections.
    src.open("Oracle", kOracle.dump(), false, nullptr);
    trg.open(c.kind, c.connection, false, nullptr);
    TMappingEditor editor(project, src, trg);
    EXPECT_EQ(editor.addTarget(), "");
    // Must hold before row 0 is read below; an empty text from addTarget alone would not prove
    // that a row exists.
    ASSERT_EQ(project.map().topRowCount(), 1);
    EXPECT_EQ(attributes(project.map().topRow(0)), c.expected);
  }
}

// Document members are named freely: "(", blanks and a text like the key
// mark "(*)" belong to the name, and the generated mapping carries each
// member as it is named in its document.
TEST_F(ProjectCatalogs, GeneratedAttributesKeepDocumentMemberNames) {
  const std::string database = unique("names");
  std::unique_ptr<TMongo> client = connectMongoDB(mongo(database).dump(), false);
  ASSERT_TRUE(client);
  IBSONObject source = TBSONObject::Create();
  source->Put("_id", Variant(1))->Put("Price (EUR)", Variant(5))->Put("n(*)", Variant(std::string("x")));
  // The two members differ only in letter case and must stay two fields, as the CouchDB case
  // expects. PutExact is used for them and not the Put of the lines above.
  source->PutExact("name", Variant(std::string("low")))->PutExact("Name", Variant(std::string("up")));
  client->getDB(database)->GetCollection("src")->Insert(source);
  IBSONObject target = TBSONObject::Create();
  target->Put("_id", Variant(1))->Put("price (EUR)", Variant(1))->Put("Qty(*)", Variant(2));
  client->getDB(database)->GetCollection("trg")->Insert(target);

  struct Case {
    const char* kind;
    std::string connection;
    List expected;
  };
  // The fields are ordered by character code: Name, Price (EUR), _id, n(*), name. "price (EUR)"
  // finds "Price (EUR)" because case is ignored in the search. "Qty(*)" is contained in no field
  // and so gets the first one, Name. A "(*)" cut off as a key mark would show in the target
  // "Qty(*)" and in the source "S.n(*)".
  const Case cases[] = {
      {"MongoDB", mongo(database).dump(), {"_id|S._id", "price (EUR)|S.Price (EUR)", "Qty(*)|S.Name"}},
      // No catalog: the root data source's fields, names differing only in
      // letter case apart.
      {"CouchDB", couchdb().dump(),
       {"Name|S.Name", "Price (EUR)|S.Price (EUR)", "_id|S._id", "n(*)|S.n(*)", "name|S.name"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ProjectModel project;
    project.setValue("vgGeneralSourceDBType", "MongoDB");
    project.setValue("vgGeneralSourceConn", mongo(database).dump());
    project.setValue("vgGeneralTargetDBType", c.kind);
    project.setValue("vgGeneralTargetConn", c.connection);
    add(project.ds(), {"S", json{{"database", database}, {"collection", "src"}, {"query", ""}}.dump()});
    add(project.dt(), {"DT1", "trg"});
    TCatalogConnections src, trg;
    src.open("MongoDB", mongo(database).dump(), false, nullptr);
    trg.open(c.kind, c.connection, false, nullptr);
    TMappingEditor editor(project, src, trg);
    EXPECT_EQ(editor.addTarget(), "");
    ASSERT_EQ(project.map().topRowCount(), 1);
    EXPECT_EQ(attributes(project.map().topRow(0)), c.expected);
  }
}

TEST_F(ProjectCatalogs, FieldsOfDataSourcesPerSourceKind) {
  const std::string database = unique("src");
  TCatalogConnections src;
  src.open("MongoDB", mongo(database).dump(), false, nullptr);
  ASSERT_TRUE(src.mongoDB);
  IBSONObject doc = TBSONObject::Create();
  doc->Put("sku", Variant(std::string("a")));
  doc->Put("qty", Variant(2));
  src.mongoDB->getDB(database)->GetCollection("items")->Insert(doc);
  // The blanks around the database and collection names check that both are trimmed. value()
  // throws when the discovery was given up, so an empty list here means "looked and found
  // nothing".
  auto mongoFields = [&](const std::string& query) {
    json d = {{"database", " " + database + " "}, {"collection", " items "}, {"query", query}};
    List fields = dataSourceFields("MongoDB", mongo(database).dump(), d.dump(), src).value();
    std::sort(fields.begin(), fields.end());
    return fields;
  };
  EXPECT_EQ(mongoFields(""), (List{"_id", "qty", "sku"}));
  // The one document has qty 2, so this filter finds it and the next one, with 3, does not.
  EXPECT_EQ(mongoFields(R"({"qty": 2})"), (List{"_id", "qty", "sku"}));
  EXPECT_TRUE(mongoFields(R"({"qty": 3})").empty()) << "no document found";
  EXPECT_TRUE(mongoFields("not json").empty()) << "a query that is no JSON object gives nothing, silently";
  EXPECT_TRUE(dataSourceFields("MongoDB", "{}", "{}", src).value().empty()) << "no members";
  TCatalogConnections none;
  EXPECT_TRUE(dataSourceFields("MongoDB", "{}", R"({"database":"x"})", none).value().empty()) << "no connection";

  // CouchDB: the first row of the view; a view error ends the discovery.
  std::unique_ptr<THttpCli> cli;
  std::unique_ptr<TSslHttpCli> cliSsl;
  ASSERT_TRUE(connectCouchDB(couchdb().dump(), cli, cliSsl, false));
  const std::string db = unique("fields");
  httpPutText(cli.get(), nullptr, "/" + db, "", "application/json");
  // Posted without an id, so the server assigns one. The view below emits the whole document as
  // its value, which is what brings "kind" and "price" into the field list.
  httpPostText(cli.get(), nullptr, "/" + db, json{{"kind", "item"}, {"price", 3}}.dump(), "application/json");
  TCatalogConnections couch;
  couch.open("CouchDB", couchdb().dump(), false, nullptr);
  const json view = {{"database", db}, {"query", "function(doc) { emit(doc._id, doc); }"}, {"parameters", ""}};
  List fields = dataSourceFields("CouchDB", couchdb().dump(), view.dump(), couch).value();
  EXPECT_TRUE(has(fields, "kind"));
  EXPECT_TRUE(has(fields, "price"));

  // Through the editor: two data sources, the second failing; the error comes
  // through and no part of the fields is taken for the list, which is read
  // again at the next drop-down.
  ProjectModel project;
  project.setValue("vgGeneralSourceDBType", "CouchDB");
  project.setValue("vgGeneralSourceConn", couchdb().dump());
  project.setValue("vgGeneralTargetDBType", "MongoDB");
  project.setValue("vgGeneralTargetConn", mongo(database).dump());
  add(project.ds(), {"good", view.dump()});
  // A copy of the working view that differs only in its database, which was never created; the
  // failure thus comes from the server and not from the description.
  json broken = view;
  broken["database"] = unique("missing");
  add(project.ds(), {"bad", broken.dump()});
  TCatalogConnections target;
  TMappingEditor editor(project, couch, target);
  // The parent names both data sources in one cell, separated by a comma, so the drop-down of its
  // child has to gather the fields of both.
  GridRow* root = add(project.map(), {"DT1", "good,bad", "Data Source (JSON List)"});
  GridRow* leaf = add(project.map(), {"x", "", "String"}, root);
  // The popup is filled for the focused attribute. The focus is therefore set and the editor told
  // about it first, as a user's click on the row would do.
  project.map().setFocusedRow(leaf);
  editor.userFocusChanged(leaf);
  try {
    editor.initSourcePopup();
    // Reached only if no exception came; without it a swallowed error would let the test pass.
    ADD_FAILURE() << "the view error was not raised";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Error: ", 0), 0u) << e.what();
  }
  EXPECT_TRUE(editor.fieldItems.empty()) << ::testing::PrintToString(editor.fieldItems);
  // Repairs the second source by giving it the working view. Both sources now yield the same
  // fields, and the prefixes "good." and "bad." keep them apart.
  project.ds().setValue(project.ds().topRow(1), tlDSJSON, Variant(view.dump()));
  editor.initSourcePopup();
  EXPECT_TRUE(has(editor.fieldItems, "good.price"));
  EXPECT_TRUE(has(editor.fieldItems, "bad.price"));

  // Cassandra and HBase: their column catalogs, key marks dropped by the editor.
  const std::string ks = unique("fk");
  TCatalogConnections cass;
  cass.open("Cassandra", cassandra("cassandra").dump(), false, nullptr);
  ASSERT_TRUE(cass.cassandra);
  cql(*cass.cassandra, "create keyspace " + ks + " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
  cql(*cass.cassandra, "create table " + ks + ".t (id int primary key, v text)");
  // The blanks around the keyspace have to be trimmed here too. At this level the key mark is
  // still part of the name, hence "id(*)" below.
  fields = dataSourceFields("Cassandra", cassandra("cassandra").dump(),
                            json{{"keyspace", " " + ks + " "}, {"columnfamily", "t"}, {"query", ""}}.dump(), cass)
               .value();
  std::sort(fields.begin(), fields.end());
  EXPECT_EQ(fields, (List{"id(*)", "v"}));
}

TEST_F(ProjectCatalogs, CouchbaseFieldsThroughTheConnectionsViewAddress) {
  // The bucket "default" is shared, so the document carries this unique text and the view emits
  // only documents that have it. Otherwise the first row could belong to another test.
  const std::string suite = unique("cbf");
  {
    // Stores the document over the memcached text protocol: key, flags 0, expiry 0 and the length
    // in bytes, then the value on its own line. The length must match the value exactly, or the
    // server misreads what follows. For a value of 40 bytes the command ends in " 0 0 40".
    TcpSocket data;
    data.connect("127.0.0.1", std::atoi(peerValue("couchbase", "dataport").c_str()), 5000);
    const std::string value = json{{"suite", suite}, {"colour", "red"}}.dump();
    data.writeAll("set " + suite + std::string(" 0 0 ").append(std::to_string(value.size())) + "\r\n" +
                  value + "\r\n");
    ASSERT_EQ(data.readLine(), "STORED");
  }
  TCatalogConnections src;
  src.open("Couchbase", couchbase().dump(), false, nullptr);
  ASSERT_TRUE(src.couchbase);
  // Reading a view points the client at another address for a while. The address before the call
  // is kept here to check that it is restored.
  const std::string adminUrl = src.couchbase->URL;
  const json ds = {{"bucket", "default"},
                   {"query", "function(doc, meta) { if (doc.suite == \"" + suite + "\") emit(meta.id, doc); }"},
                   {"parameters", ""}};
  List fields = dataSourceFields("Couchbase", couchbase().dump(), ds.dump(), src).value();
  EXPECT_TRUE(has(fields, "colour")) << ::testing::PrintToString(fields);
  EXPECT_EQ(src.couchbase->URL, adminUrl) << "the client's base address comes back";
  // The view address is the one the connector built (protocol included), not
  // one pasted together from "http://": a changed address is the one asked.
  src.couchBaseRestURL = "http://127.0.0.1:1";
  EXPECT_ANY_THROW(dataSourceFields("Couchbase", couchbase().dump(), ds.dump(), src));
  // A source connection that is no JSON object ends the discovery.
  EXPECT_FALSE(dataSourceFields("Couchbase", "not json", ds.dump(), src).has_value());
}

}  // namespace
