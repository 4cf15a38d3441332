// Counting the rows or documents of data sources before a load, per kind,
// over catalog connections to the test servers.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "LoadTestSupport.h"
#include "access/bson/BSONObject.h"
#include "access/couch/HttpHelpers.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "access/thrift/ThriftPeers.h"
#include "platform/http/HttpCli.h"
#include "platform/net/TcpSocket.h"
#include "projects/core/ProjectCatalogs.h"
#include "projects/core/ProjectFile.h"
#include "projects/core/ProjectModel.h"
#include "projects/core/RowCount.h"
#include "support/PeerEnv.h"

namespace {

using json = nlohmann::ordered_json;
using rudo::test::peerPort;
using rudo::test::peerValue;
namespace hb = apache::hadoop::hbase::thrift;

// Connection description shared by the CouchDB and Couchbase tests. User, password and proxy are
// left empty; the Couchbase test adds its REST port to the result.
json couchDescription(const char* kind, int port) {
  return json{{"dbtype", kind}, {"protocol", "http"}, {"host", "127.0.0.1"}, {"port", port},
              {"user", ""},     {"password", ""},     {"proxyhost", ""},       {"proxyport", 0},
              {"proxyuser", ""}, {"proxypwd", ""},    {"proxyauthtype", "None"}};
}

struct Count {
  std::int64_t n;
  std::string error;
};

Count count(const std::string& kind, const json& d, TCatalogConnections& c, const std::string& conn = "{}") {
  // The error starts with a marker text, so a test that expects "" also proves that getRowCount
  // clears the error on success and doesn't just leave it untouched.
  Count r{0, "(not cleared)"};
  r.n = getRowCount(kind, d, c, conn, r.error);
  return r;
}

class OracleCount : public load_test::OracleTest {};

TEST_F(OracleCount, CountQueryAndTheServersError) {
  exec("create table t (id number(10))");
  // The recursive select yields 1 to 25, so the filter id > 5 below leaves 25 - 5 = 20 rows.
  exec("insert into t (id) with recursive c(x) as (select 1 union all select x + 1 from c where x < 25) select x from c");
  TCatalogConnections c;
  // The fixture's session moves into the connections here, so the table has to be created and
  // filled before this line.
  c.oracle = std::move(session);
  Count r = count("Oracle", json{{"query", "select * from t where id > 5"}}, c);
  EXPECT_EQ(r.n, 20);
  EXPECT_EQ(r.error, "");
  r = count("Oracle", json{{"query", "select * frm t"}}, c);
  EXPECT_EQ(r.n, 0);
  EXPECT_FALSE(r.error.empty());
  // The start's message for a data source whose count fails.
  ProjectModel p;
  // A project with one data source, named BAD, whose query has the same misspelled "from" as the
  // count above. The start must turn that count error into an exception that names the source.
  p.setValue("vgGeneralSourceDBType", "Oracle");
  GridRow* row = p.ds().addRow();
  p.ds().setValue(row, tlDSName, Variant(std::string("BAD")));
  p.ds().setValue(row, tlDSJSON, Variant(std::string(R"({"query":"select * frm t"})")));
  try {
    // The callback does the counting for the list: it returns the count together with the error
    // text, and a text that isn't empty makes buildDataSourceList throw.
    buildDataSourceList(p, true, [&](const std::string& kind, const json& d) {
      std::string error;
      const std::int64_t n = getRowCount(kind, d, c, "", error);
      return std::make_pair(n, error);
    });
    ADD_FAILURE() << "no error";
  } catch (const EProjectError& e) {
    // rfind with position 0 is a prefix test, so more text may follow. r.error still holds the
    // server's message from the direct count, which ties both ways of counting to the same text.
    EXPECT_EQ(std::string(e.what()).rfind("Data source BAD caused the following error: " + r.error, 0), 0u) << e.what();
  }
  // Kinds without a connection, and kinds that are never counted here.
  TCatalogConnections none;
  // Without a connection the result is 0 with a cleared error, so a caller can't tell it from an
  // empty source by the error text.
  for (const char* kind : {"Oracle", "MongoDB", "Cassandra", "HBase", "CouchDB", "Couchbase", "JSON File", "Other"}) {
    r = count(kind, json{{"query", "x"}}, none);
    EXPECT_EQ(r.n, 0) << kind;
    EXPECT_EQ(r.error, "") << kind;
  }
}

TEST(MongoCount, WholeCollectionFilterTextThatIsNoJsonAndAJsonList) {
  const std::string name = std::string("count").append(std::to_string(::getpid()));
  TMongo mongo;
  mongo.Connect("127.0.0.1", peerPort("mongo"));
  TMongoCollection* coll = mongo.getDB("counttest")->GetCollection(name);
  // The ids 1 to 7 hold four odd numbers (1, 3, 5, 7), the 4 expected for the filter below.
  for (int i = 1; i <= 7; ++i) coll->Insert(TBSONObject::Create()->Put("_id", Variant(i))->Put("odd", Variant(i % 2 == 1)));
  TCatalogConnections c;
  c.open("MongoDB",
         json{{"dbtype", "MongoDB"}, {"host", "127.0.0.1"}, {"port", peerPort("mongo")}, {"database", "counttest"},
              {"authdb", ""}, {"user", ""}, {"password", ""}}
             .dump(),
         false, nullptr);
  ASSERT_TRUE(c.mongoDB);
  auto source = [&](const std::string& query) {
    // The blanks around the database name are deliberate: the count of 7 is reached only if they
    // are trimmed.
    return json{{"database", " counttest "}, {"collection", name}, {"query", query}};
  };
  struct Case {
    std::string query;
    std::int64_t n;
    bool error;
  };
  // The last two cases differ in kind: "{odd: true" doesn't parse and gives 0 without an error,
  // while "[1, 2]" parses but is a list, and that is reported.
  for (const Case& k : std::vector<Case>{{"", 7, false},
                                         {R"({"odd": true})", 4, false},
                                         {"{odd: true", 0, false},  // no JSON: 0 and the start goes on
                                         {"[1, 2]", 0, true}}) {
    const Count r = count("MongoDB", source(k.query), c);
    EXPECT_EQ(r.n, k.n) << k.query;
    EXPECT_EQ(!r.error.empty(), k.error) << k.query << ": " << r.error;
  }
}

TEST(CassandraCount, CountStatementOverTheSourceKeyspace) {
  auto conn = rudo::test::openCassandra("cassandra");
  const std::string ks = rudo::test::uniqueName("cnt");
  rudo::test::cql(*conn, "create keyspace " + ks + " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
  rudo::test::cql(*conn, "create table " + ks + ".items (id int primary key, k int)");
  for (int i = 1; i <= 6; ++i)
    rudo::test::cql(*conn, "insert into " + ks +
                               std::string(".items (id, k) values (").append(std::to_string(i)) +
                               std::string(", ").append(std::to_string(i % 2)) + ")");
  const std::string description =
      json{{"dbtype", "Cassandra"}, {"host", "127.0.0.1"}, {"port", peerPort("cassandra")}, {"user", ""},
           {"password", ""}}
          .dump();
  TCatalogConnections c;
  c.open("Cassandra", description, false, nullptr);
  ASSERT_TRUE(c.cassandra);
  // The statement names the table without a keyspace, so the 6 rows are found only if the source's
  // keyspace is applied. The next source leaves out the column family, which shows that the count
  // follows the query.
  Count r = count("Cassandra", json{{"keyspace", ks}, {"columnfamily", "items"}, {"query", "SELECT * FROM items"}}, c,
                  description);
  EXPECT_EQ(r.n, 6);
  EXPECT_EQ(r.error, "");
  r = count("Cassandra", json{{"keyspace", ks}, {"query", "select * from items where id = 3"}}, c, description);
  EXPECT_EQ(r.n, 1);
  r = count("Cassandra", json{{"keyspace", ks}, {"query", "select * from missing"}}, c, description);
  EXPECT_EQ(r.n, 0);
  EXPECT_FALSE(r.error.empty());
}

TEST(HBaseCount, BatchesOfFiveThousandUntilAnEmptyRead) {
  std::vector<int> reads;
  // The sizes add up to 5000 + 5000 + 2001 = 12001. The short third batch must not end the count;
  // only the 0 does, hence four reads. A fifth read would make at() throw.
  std::vector<std::size_t> sizes = {5000, 5000, 2001, 0};
  std::size_t next = 0;
  EXPECT_EQ(countInBatches([&](int batch) {
              reads.push_back(batch);
              return sizes.at(next++);
            }),
            12001);
  EXPECT_EQ(reads, (std::vector<int>{5000, 5000, 5000, 5000}));

  rudo::test::HBaseClient client{peerPort("hbase")};
  const std::string table = rudo::test::uniqueName("hcount");
  hb::ColumnDescriptor cf;
  cf.name = "cf:";
  client->createTable(table, {cf});
  for (int i = 0; i < 12001; ++i) {
    std::vector<hb::Mutation> m(1);
    m[0].column = "cf:a";
    // Every third row from 0 to 12000 holds 'x', which is 12000 / 3 + 1 = 4001 rows for the filter
    // below. The total of 12001 again takes more than two full batches.
    m[0].value = std::string(1, i % 3 == 0 ? 'x' : 'y');
    char key[16];
    // Zero padding gives keys from r00000 to r12000 of equal length, so each row has its own key
    // and the byte order of HBase is the numeric order.
    std::snprintf(key, sizeof key, "r%05d", i);
    client->mutateRow(table, key, m, {});
  }
  TCatalogConnections c;
  c.open("HBase", json{{"dbtype", "HBase"}, {"host", "127.0.0.1"}, {"port", peerPort("hbase")}}.dump(), false, nullptr);
  ASSERT_TRUE(c.hbaseTransport);
  Count r = count("HBase", json{{"table", table}, {"query", ""}}, c);
  EXPECT_EQ(r.n, 12001);
  EXPECT_EQ(r.error, "");
  r = count("HBase", json{{"table", table}, {"query", "SingleColumnValueFilter('cf', 'a', =, 'binary:x')"}}, c);
  EXPECT_EQ(r.n, 4001);
  r = count("HBase", json{{"table", "no_such_table"}, {"query", ""}}, c);
  EXPECT_EQ(r.n, 0);
  EXPECT_FALSE(r.error.empty());
}

TEST(CouchDBCount, ReduceCountParametersAndFailures) {
  THttpCli cli;
  cli.URL = std::string("http://127.0.0.1:").append(std::to_string(peerPort("couchdb")));
  const std::string db = std::string("count").append(std::to_string(::getpid()));
  httpPutText(&cli, nullptr, "/" + db, "", "application/json");
  // Document 3 is of the kind "other", so the map function emits 4 of the 5 documents.
  for (int i = 1; i <= 5; ++i)
    httpPostText(&cli, nullptr, "/" + db, json{{"n", i}, {"kind", i == 3 ? "other" : "item"}}.dump(),
                 "application/json");
  TCatalogConnections c;
  c.open("CouchDB", couchDescription("CouchDB", peerPort("couchdb")).dump(), false, nullptr);
  ASSERT_TRUE(c.couchDB);
  // A map function with double quotes travels as a JSON string.
  const std::string map = R"(function(doc) { if (doc.kind == "item") emit(doc.n, null); })";
  struct Case {
    std::string parameters;
    std::int64_t n;
    bool error;
  };
  // With limit=50 the count is 50 although only 4 documents match: the number is taken from the
  // parameter, and skip isn't subtracted. It is an upper figure, not a real count.
  for (const Case& k : std::vector<Case>{{"", 4, false},
                                         // include_docs is refused with a reduce: it must not be sent.
                                         {"include_docs=true&descending=true", 4, false},
                                         {"limit=50&skip=10", 50, false},
                                         // no count from the rule: the server judges the parameter
                                         {"limit=x", 0, true}}) {
    const Count r = count("CouchDB", json{{"database", db}, {"query", map}, {"parameters", k.parameters}}, c);
    EXPECT_EQ(r.n, k.n) << k.parameters;
    EXPECT_EQ(!r.error.empty(), k.error) << k.parameters << ": " << r.error;
  }
  const Count failed = count("CouchDB", json{{"database", "no_such_db"}, {"query", map}, {"parameters", ""}}, c);
  EXPECT_EQ(failed.n, 0);
  EXPECT_FALSE(failed.error.empty());

  // The limit rule sends no request: a client whose server is gone still counts.
  TCatalogConnections gone;
  gone.couchDB = std::make_unique<THttpCli>();
  gone.couchDB->URL = "http://127.0.0.1:1";
  const Count limited = count("CouchDB", json{{"database", db}, {"query", map}, {"parameters", "limit=50&skip=10"}}, gone);
  EXPECT_EQ(limited.n, 50);
  EXPECT_EQ(limited.error, "");
}

TEST(CouchbaseCount, TheBucketsItemCountWhateverTheView) {
  json description = couchDescription("Couchbase", peerPort("couchbase"));
  // The REST port differs from the view port in the description, so it is added separately, as a
  // number.
  description["restport"] = std::stoi(peerValue("couchbase", "restport"));
  TCatalogConnections c;
  c.open("Couchbase", description.dump(), false, nullptr);
  ASSERT_TRUE(c.couchbase);
  const json view = {{"bucket", "default"}, {"query", "function(doc, meta) { }"}, {"parameters", ""}};
  // The bucket may already hold items from other tests, so the test measures the increase and not
  // a fixed total.
  const Count before = count("Couchbase", view, c);
  EXPECT_EQ(before.error, "");
  {
    TcpSocket data;
    data.connect("127.0.0.1", std::atoi(peerValue("couchbase", "dataport").c_str()), 5000);
    for (int i = 1; i <= 3; ++i) {
      const std::string key = std::string("count").append(std::to_string(::getpid())) +
                              std::string("_").append(std::to_string(i));
      // A memcached text command: flags 0, no expiry, and a length of 2 that must match the two
      // bytes of "{}". Reading STORED before the next command makes sure the item is in before the
      // count.
      data.writeAll("set " + key + " 0 0 2\r\n{}\r\n");
      EXPECT_EQ(data.readLine(), "STORED");
    }
  }
  EXPECT_EQ(count("Couchbase", view, c).n, before.n + 3);  // the view emits nothing
  // As with CouchDB, a limit decides the count, here without a query in the source.
  EXPECT_EQ(count("Couchbase", json{{"bucket", "default"}, {"parameters", "stale=false&limit=5"}}, c).n, 5);
  const Count failed = count("Couchbase", json{{"bucket", "no_such_bucket"}, {"parameters", ""}}, c);
  EXPECT_EQ(failed.n, 0);
  EXPECT_FALSE(failed.error.empty());
}

}  // namespace
