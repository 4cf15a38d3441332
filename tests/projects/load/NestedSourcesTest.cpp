/*
 * Runs loads whose map entries contain nested data sources against Oracle, MongoDB, CouchDB,
 * HBase, Cassandra and Couchbase, and checks the documents that come out. The load tests share one
 * path: fill parent and child data, describe both in TLoadRunLists, call runLoad and read what the
 * Target stored. For each parent record the child query receives that record's values; a JSON list
 * collects the matching child records, while a JSON object takes the first one from each source it
 * names. Many parent values hold quotes, braces or query syntax, which must reach the database as
 * plain data. Small fetch limits make some lists span several pages.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "LoadTestSupport.h"
#include "access/bson/BSONObject.h"
#include "access/bson/DocumentConversions.h"
#include "access/connect/Connectors.h"
#include "access/couch/HttpHelpers.h"
#include "access/mongo/Mongo.h"
#include "platform/http/HttpCli.h"
#include "platform/net/TcpSocket.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "access/thrift/ThriftPeers.h"
#include "platform/oracle/OraDriver.h"
#include "platform/oracle/TOraQuery.h"
#include "platform/oracle/TOraSession.h"
#include "support/PeerEnv.h"
#include "support/TestPaths.h"
#include "support/oracle/TSqliteOraDriver.h"

namespace {

using json = nlohmann::ordered_json;
using load_test::HandOver;
using load_test::LoadRun;
using load_test::runLoad;
using load_test::Target;

// Null children leave the key out. A nested list or object then has no field mapping of its own,
// which the info object of the Oracle test uses to get members named after source and column.
json child(const std::string& source, const std::string& target, const std::string& type,
           json children = nullptr) {
  json c{{"source", source}, {"target", target}, {"targettype", type}};
  if (!children.is_null()) c["children"] = std::move(children);
  return c;
}

// Returns the documents as text in the order they were stored, so both record order and member
// order count when the result is compared.
std::vector<std::string> stored(const Target& t) {
  std::vector<std::string> out;
  for (const auto& s : t.stored) out.push_back(s.doc->AsJson());
  return out;
}

TEST(ProcessParams, WholeNamesOnlyAndValuesNeverRescanned) {
  IBSONObject parent = TBSONObject::Create();
  parent->Put("ID", Variant(7))->Put("IDX", Variant("x'y, {:ID}"))->Put("sub", Variant(TBSONObject::Create()));
  parent->Put("n", Variant::Null());
  // Names match without regard to case, so :id takes ID and gives 7. A name is read to its end, so
  // :IDX is not :ID plus X, and :ID2 and :ID.x match no member and stay as written. The
  // sub-document and the null value are not inserted either. The {:ID} that arrives inside the
  // value of IDX is left alone, and the outer blanks are trimmed.
  EXPECT_EQ(TLdThread::processParams("  a = :id and b = :IDX and c = :ID2 and :sub :n :ID.x  ", parent),
            "a = 7 and b = x'y, {:ID} and c = :ID2 and :sub :n :ID.x");
  // Doubles single quotes, the escape that keeps a value inside a quoted literal.
  const auto doubled = [](const std::string& v) {
    std::string out;
    for (char c : v) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out;
  };
  // The callback sees just the inserted value: x'y becomes x''y, while the quotes of the filter
  // itself stay single. In binary::IDX the first colon is text and the second starts the
  // parameter.
  EXPECT_EQ(TLdThread::processParams("ValueFilter(=,'binary::IDX')", parent, doubled),
            "ValueFilter(=,'binary:x''y, {:ID}')");

  // Members that differ only in letter case: the exact name first.
  IBSONObject cased = TBSONObject::Create();
  // PutExact keeps id and ID as two separate members. The parameter :Id equals neither, so it
  // falls back to id, the one put first, and gives 1.
  cased->PutExact("id", Variant(1))->PutExact("ID", Variant(2));
  EXPECT_EQ(TLdThread::processParams("a = :ID and b = :id and c = :Id", cased), "a = 2 and b = 1 and c = 1");
}

// ------------------------------------------------------------------ Oracle

class OracleNested : public load_test::OracleTest {
};

TEST_F(OracleNested, ListsBoundByTheParentRowAndObjectsMerged) {
  exec("create table ord (id number(10), name varchar2(20))");
  exec("insert into ord values (1, 'one'), (2, 'two''s')");
  exec("create table lines (order_id number(10), item varchar2(20))");
  // The line of order 3 belongs to no parent row and must not turn up, while order 2 has no lines
  // and must get an empty list.
  exec("insert into lines values (1, 'a'), (1, 'b'), (3, 'c')");
  exec("create table cust (cid number(10), cname varchar2(20))");
  exec("insert into cust values (1, 'ann'), (2, 'bob')");

  TLoadRunLists lists;
  // The parameters :ID and :id both find the parent's ID column. :NOSUCH matches no column of the
  // parent row, and its list is expected to be empty without failing the record.
  lists.dataSources = {{"ord", json{{"query", "select id, name from ord order by id"}}, 2},
                       {"lines", json{{"query", "select item from lines where order_id = :ID order by item"}}, 0},
                       {"unbound", json{{"query", "select item from lines where order_id = :NOSUCH"}}, 0},
                       {"cust", json{{"query", "select cname from cust where cid = :id"}}, 0}};
  // Two entries read the same source, so a failure in the second can be seen not to disturb the
  // documents of the first.
  lists.mapEntries = {load_test::entry("ord", "out"), load_test::entry("ord", "out")};
  // The blanks around the names in " cust , ord " are ignored. Naming ord, the parent itself,
  // gives the current parent row and not a fresh run of its query: the second document holds two's
  // and 2, where a fresh run would start again at the first row.
  lists.mapEntries[0].children =
      json{child("ord.ID", "id", "Number"),
           child("lines", "lines", "Data Source (JSON List)", json{child("lines.ITEM", "item", "String")}),
           child("unbound", "none", "Data Source (JSON List)"),
           child(" cust , ord ", "info", "Data Source (JSON Object)")};
  lists.mapEntries[1].children = json{child("ord.ID", "id", "Number"), child("zz", "x", "Data Source (JSON List)")};
  LoadRun run{"Oracle", description};
  runLoad(run, lists, h, t);
  // The info object has no children, so its members carry the source name as a prefix, as in
  // cust.cname. The text comparison also fixes their order, with ord.name before ord.id although
  // the query selects id first.
  EXPECT_EQ(stored(t), (std::vector<std::string>{
                           R"({"id" : 1, "lines" : [{"item" : "a"}, {"item" : "b"}], "none" : [], )"
                           R"("info" : {"cust.cname" : "ann", "ord.name" : "one", "ord.id" : 1}})",
                           R"({"id" : 2, "lines" : [], "none" : [], )"
                           R"("info" : {"cust.cname" : "bob", "ord.name" : "two's", "ord.id" : 2}})"}));
  // The unknown source zz is reported when the second entry is loaded. Both of its records are
  // skipped, and none of them appears among the stored documents above.
  EXPECT_TRUE(h.has("Thread#1", "Data retrieval error occurred: Unable to find data source zz"));
  EXPECT_TRUE(h.has("Thread#1", "Skipped 2 documents."));
  // Each skipped record reaches the discard file, as a write of its own.
  EXPECT_EQ(h.discBlocks.size(), 2u);
}

// A parent row whose fields differ only in letter case binds the one named
// exactly as the parameter (a wizard's child query binds the parent's key).
TEST_F(OracleNested, AParameterTakesTheParentFieldOfItsExactName) {
  exec("create table kids (pid number(10), name varchar2(20))");
  exec("insert into kids values (1, 'of id'), (2, 'of ID')");
  TLoadRunLists lists;
  // The parent row holds 1 in "id" and 2 in "ID". The quoted parameter :"ID" has to pick 2 and so
  // find the row 'of ID'; a match that ignored case could stop at "id" and return 'of id'.
  lists.dataSources = {{"p", json{{"query", R"(select 1 "id", 2 "ID" from dual)"}}, 1},
                       {"k", json{{"query", R"(select name from kids where pid = :"ID")"}}, 0}};
  lists.mapEntries = {load_test::entry("p", "out")};
  lists.mapEntries[0].children =
      json{child("k", "kids", "Data Source (JSON List)", json{child("k.NAME", "name", "String")})};
  LoadRun run{"Oracle", description};
  runLoad(run, lists, h, t);
  EXPECT_EQ(stored(t), (std::vector<std::string>{R"({"kids" : [{"name" : "of ID"}]})"}));
}

// ------------------------------------------------------------------ MongoDB

class MongoNested : public ::testing::Test {
 protected:
  void SetUp() override {
    mongo.Connect("127.0.0.1", rudo::test::peerPort("mongo"));
    // The process id in the prefix keeps the collections of different runs apart.
    prefix = std::string("nested").append(std::to_string(::getpid())) + "_";
  }
  // Adds the same prefix as source() does, so a test uses one short name both to fill a collection
  // and to read it.
  void insert(const std::string& collection, const std::vector<std::string>& docs) {
    TMongoCollection* c = mongo.getDB("loadtest")->GetCollection(prefix + collection);
    for (const std::string& d : docs) c->Insert(jsonToBson(json::parse(d), false));
  }
  std::string description() const {
    return json{{"dbtype", "MongoDB"}, {"host", "127.0.0.1"}, {"port", rudo::test::peerPort("mongo")},
                {"database", "loadtest"}, {"authdb", ""}, {"user", ""}, {"password", ""}}
        .dump();
  }
  // An empty query sets no condition, which is how the parent collection is read in full.
  json source(const std::string& collection, const std::string& query = "") const {
    return json{{"database", "loadtest"}, {"collection", prefix + collection}, {"query", query}};
  }

  TMongo mongo;
  std::string prefix;
  HandOver h;
  Target t;
};

TEST_F(MongoNested, ParametersFromTheParentDocumentAndMergedObjects) {
  // Holds a quote, a query operator and the text of a parameter. If it were read as query syntax
  // or scanned again for parameters, the second document would not find its single item b.
  const std::string tricky = "B', {$ne: 1} :ord.c";
  insert("ord", {R"({"_id":1,"c":"A"})", json{{"_id", 2}, {"c", tricky}}.dump()});
  insert("ln", {R"({"_id":10,"c":"A","item":"a1"})", R"({"_id":11,"c":"A","item":"a2"})",
                json{{"_id", 12}, {"c", tricky}, {"item", "b"}}.dump(), R"({"_id":13,"c":"Z","item":"z"})"});
  TLoadRunLists lists;
  // In this source type a parameter names the parent source and the field, as in :ord.c. The field
  // zz does not exist in the parent, so that list stays empty. The query of zed has no parameter
  // and finds the same document for both parents. The text of bad is not valid JSON and is used by
  // the second entry alone.
  lists.dataSources = {{"ord", source("ord"), 2},
                       {"ln", source("ln", R"({"c": ":ord.c"})"), 0},
                       {"missing", source("ln", R"({"c": ":ord.zz"})"), 0},
                       {"zed", source("ln", R"({"item": "z"})"), 0},
                       {"bad", source("ln", "{c: 1"), 0}};
  lists.mapEntries = {load_test::entry("ord", "out"), load_test::entry("ord", "out")};
  // The first object merges two sources, and its children tell by their prefix which source a
  // value comes from. For parent A, ln matches a1 and a2, but just the first goes in, giving a1
  // next to the z of zed.
  lists.mapEntries[0].children = json{
      child("ord._id", "id", "Number"), child("ord.c", "c", "String"),
      child("ln", "items", "Data Source (JSON List)", json{child("ln.item", "item", "String")}),
      child("missing", "none", "Data Source (JSON List)"),
      child("ln,zed", "first", "Data Source (JSON Object)", json{child("ln.item", "a", "String"),
                                                                   child("zed.item", "z", "String")})};
  lists.mapEntries[1].children = json{child("ord._id", "id", "Number"), child("bad", "x", "Data Source (JSON List)")};
  LoadRun run{"MongoDB", description()};
  runLoad(run, lists, h, t);
  EXPECT_EQ(stored(t), (std::vector<std::string>{
                           R"({"id" : 1, "c" : "A", "items" : [{"item" : "a1"}, {"item" : "a2"}], "none" : [], )"
                           R"("first" : {"a" : "a1", "z" : "z"}})",
                           R"({"id" : 2, "c" : "B', {$ne: 1} :ord.c", "items" : [{"item" : "b"}], "none" : [], )"
                           R"("first" : {"a" : "b", "z" : "z"}})"}));
  // The broken query text is quoted in the message. Both parents of the second entry are skipped,
  // while the first entry has stored its two documents.
  EXPECT_TRUE(h.has("Thread#1", "Data retrieval error occurred: Invalid nested MongoDB JSON query: {c: 1"));
  EXPECT_TRUE(h.has("Thread#1", "Skipped 2 documents."));
}

}  // namespace

// ------------------------------------------------------------------ CouchDB

namespace {

// Connection description for CouchDB. The Couchbase test starts from it as well, then replaces
// dbtype and adds restport.
json couchdb(int port) {
  return json{{"dbtype", "CouchDB"}, {"protocol", "http"}, {"host", "127.0.0.1"}, {"port", port},
              {"user", ""},          {"password", ""},     {"proxyhost", ""},       {"proxyport", 0},
              {"proxyuser", ""},     {"proxypwd", ""},     {"proxyauthtype", "None"}};
}

TEST(CouchDBNested, EveryPageOfAListAndValuesAsLiterals) {
  THttpCli cli;
  cli.URL = std::string("http://127.0.0.1:").append(std::to_string(rudo::test::peerPort("couchdb")));
  const std::string ord = std::string("nestord").append(std::to_string(::getpid())),
                    ln = std::string("nestln").append(std::to_string(::getpid()));
  // Pasted raw into a map function, this text would close the condition and add an emit of its
  // own. It also ends in a parameter name, which must not be filled in a second time.
  const std::string tricky = "x'}); emit(1, {c: :ord.c";
  // A PUT on the database name creates the database, so this has to come before the _bulk_docs
  // posts.
  httpPutText(&cli, nullptr, "/" + ord, "", "application/json");
  httpPutText(&cli, nullptr, "/" + ln, "", "application/json");
  json docs = json::array({json{{"_id", "1"}, {"c", "A"}}, json{{"_id", "2"}, {"c", tricky}}});
  httpPostText(&cli, nullptr, "/" + ord + "/_bulk_docs", json{{"docs", docs}}.dump(), "application/json");
  json lines = json::array();
  // With the fetch limit of 100 set below, the 250 lines take three pages of 100, 100 and 50. The
  // extra line with n 1000 belongs to the second parent.
  for (int i = 0; i < 250; ++i) lines.push_back(json{{"c", "A"}, {"n", i}});
  lines.push_back(json{{"c", tricky}, {"n", 1000}});
  httpPostText(&cli, nullptr, "/" + ln + "/_bulk_docs", json{{"docs", lines}}.dump(), "application/json");

  TLoadRunLists lists;
  // In the map function of ln, :ord.c stands without quotes, so the inserted value has to bring
  // its own and become a JavaScript string literal. The source byKey passes the value as the key
  // of the view instead. Emitting doc.n as the key makes ln come back in numeric order.
  lists.dataSources = {
      {"ord", json{{"database", ord}, {"query", "function(doc) { emit(doc._id, doc); }"}, {"parameters", ""}}, 2},
      {"ln", json{{"database", ln}, {"query", "function(doc) { if (doc.c == :ord.c) emit(doc.n, doc); }"},
                  {"parameters", ""}}, 0},
      {"byKey", json{{"database", ln}, {"query", "function(doc) { emit(doc.c, doc); }"}, {"parameters", "key=:ord.c"}},
       0}};
  lists.mapEntries = {load_test::entry("ord", "out")};
  lists.mapEntries[0].children = json{child("ord._id", "id", "String"), child("ord.c", "c", "String"),
                                      child("ln", "items", "Data Source (JSON List)", json{child("ln.n", "n", "Number")}),
                                      child("byKey", "one", "Data Source (JSON Object)", json{child("byKey.n", "n", "Number")})};
  LoadRun run{"CouchDB", couchdb(rudo::test::peerPort("couchdb")).dump()};
  run.fetchLimit = 100;
  HandOver h;
  Target t;
  runLoad(run, lists, h, t);
  // Stops the test here if a document is missing, because the lines below index both of them.
  ASSERT_EQ(t.stored.size(), 2u) << ::testing::PrintToString(h.lines());
  const IBSONObject a = t.stored[0].doc, b = t.stored[1].doc;
  const IBSONArray items = a->Find("items")->GetAsBSONArray();
  ASSERT_TRUE(items);
  EXPECT_EQ(items->Count(), 250);
  // Checking the last element as well as the count shows that the pages were joined in order:
  // index 249 must hold n 249.
  EXPECT_EQ(items->GetItem(249)->GetAsBSONObject()->AsJson(), R"({"n" : 249})");
  // The 250 lines of A share one key and have ids given by the server, so which of them comes
  // first is not fixed. The test therefore accepts an n below 250, which still rules out the line
  // with 1000.
  EXPECT_LT(a->Find("one")->GetAsBSONObject()->Find("n")->GetAsInt64(), 250);
  EXPECT_EQ(b->Find("items")->GetAsBSONObject()->AsJson(), R"([{"n" : 1000}])");
  EXPECT_EQ(b->Find("one")->GetAsBSONObject()->AsJson(), R"({"n" : 1000})");
}

}  // namespace

// ------------------------------------------------------------------ HBase

namespace {

namespace hb = apache::hadoop::hbase::thrift;

TEST(HBaseNested, FilterValuesStayLiterals) {
  rudo::test::HBaseClient client{rudo::test::peerPort("hbase")};
  const std::string ord = rudo::test::uniqueName("hord"), ln = rudo::test::uniqueName("hln");
  hb::ColumnDescriptor cf;
  // The column family is created with its trailing colon, and cells are then addressed as cf:c.
  cf.name = "cf:";
  client->createTable(ord, {cf});
  client->createTable(ln, {cf});
  // Writes one row with a single cell. The row key is what the attributes later read as rowkey.
  const auto put = [&](const std::string& table, const std::string& key, const std::string& c) {
    std::vector<hb::Mutation> m(1);
    m[0].column = "cf:c";
    m[0].value = c;
    client->mutateRow(table, key, m, {});
  };
  // Inserted raw into the filter of ln, this value would end the quoted text and open a
  // PrefixFilter that matches rows starting with l. Kept as a literal, it matches row l9 alone.
  const std::string tricky = "x'), PrefixFilter('l";
  put(ord, "o1", "A");
  put(ord, "o2", tricky);
  for (int i = 1; i <= 5; ++i) put(ln, std::string("l").append(std::to_string(i)), "A");
  put(ln, "l9", tricky);

  TLoadRunLists lists;
  // In 'binary::ord.c' the first colon belongs to the comparator and the second starts the
  // parameter.
  lists.dataSources = {{"ord", json{{"table", ord}, {"query", ""}}, 2},
                       {"ln", json{{"table", ln}, {"query", "SingleColumnValueFilter('cf', 'c', =, 'binary::ord.c')"}}, 0}};
  lists.mapEntries = {load_test::entry("ord", "out")};
  lists.mapEntries[0].children =
      json{child("ord.rowkey", "id", "String"), child("ord.c", "c", "String"),
           child("ln", "lines", "Data Source (JSON List)", json{child("ln.rowkey", "k", "String")}),
           child("ln", "first", "Data Source (JSON Object)", json{child("ln.rowkey", "k", "String")})};
  LoadRun run{"HBase", json{{"dbtype", "HBase"}, {"host", "127.0.0.1"}, {"port", rudo::test::peerPort("hbase")}}.dump()};
  // Two rows per fetch split the five lines of A into 2, 2 and 1.
  run.fetchLimit = 2;
  HandOver h;
  Target t;
  runLoad(run, lists, h, t);
  // No sorting is needed, since HBase scans rows in key order. The object built from the same
  // source holds l1, the first of the five lines.
  EXPECT_EQ(stored(t), (std::vector<std::string>{
                           R"({"id" : "o1", "c" : "A", "lines" : [{"k" : "l1"}, {"k" : "l2"}, {"k" : "l3"}, )"
                           R"({"k" : "l4"}, {"k" : "l5"}], "first" : {"k" : "l1"}})",
                           R"({"id" : "o2", "c" : "x'), PrefixFilter('l", "lines" : [{"k" : "l9"}], )"
                           R"("first" : {"k" : "l9"}})"}))
      << ::testing::PrintToString(h.lines());
}

}  // namespace

// ------------------------------------------------------------------ Cassandra

namespace {

TEST(CassandraNested, ParentColumnsBoundToPreparedQueries) {
  auto conn = rudo::test::openCassandra("cassandra");
  // A keyspace of its own for the run lets the tables keep short fixed names.
  const std::string ks = rudo::test::uniqueName("nest");
  rudo::test::cql(*conn, "create keyspace " + ks +
                             " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
  rudo::test::cql(*conn, "create table " + ks + ".ord (id int primary key, c text)");
  // With g as partition key and c as the first clustering column, the query on g = 1 and c needs
  // no filtering, and the rows for one c come back ordered by n.
  rudo::test::cql(*conn, "create table " + ks + ".ln (g int, c text, n int, primary key (g, c, n))");
  rudo::test::cql(*conn, "insert into " + ks + ".ord (id, c) values (1, 'A')");
  rudo::test::cql(*conn, "insert into " + ks + ".ord (id, c) values (2, '')");
  // In CQL a doubled quote stands for one, so the stored value is x' or c = 'A. Taken as query
  // text it would change the condition; taken as a value it matches the row with n 9.
  rudo::test::cql(*conn, "insert into " + ks + ".ord (id, c) values (3, 'x'' or c = ''A')");
  for (const char* values : {"'A', 1", "'A', 2", "'x'' or c = ''A', 9"})
    rudo::test::cql(*conn, "insert into " + ks + ".ln (g, c, n) values (1, " + values + ")");

  TLoadRunLists lists;
  // The parameter :C finds the parent column c although the case differs.
  lists.dataSources = {{"cs", json{{"keyspace", ks}, {"columnfamily", "ord"}, {"query", "select * from ord"}}, 3},
                       {"ln", json{{"keyspace", ks}, {"columnfamily", "ln"}, {"query", "select n from ln where g = 1 and c = :C"}},
                        0}};
  lists.mapEntries = {load_test::entry("cs", "out")};
  lists.mapEntries[0].children =
      json{child("cs.id", "id", "Number"),
           child("ln", "lines", "Data Source (JSON List)", json{child("ln.n", "n", "Number")}),
           child("ln", "first", "Data Source (JSON Object)", json{child("ln.n", "n", "Number")})};
  LoadRun run{"Cassandra", json{{"dbtype", "Cassandra"}, {"host", "127.0.0.1"}, {"port", rudo::test::peerPort("cassandra")},
                                {"user", ""}, {"password", ""}, {"encoding", "UTF8"}}
                               .dump()};
  HandOver h;
  Target t;
  runLoad(run, lists, h, t);
  std::vector<std::string> docs = stored(t);
  // Cassandra returns partitions in the order of their tokens, not by id, so the texts are sorted
  // before they are compared.
  std::sort(docs.begin(), docs.end());
  // Parent 2 matches no line, which gives an empty list and an empty object; both members stay in
  // the document.
  EXPECT_EQ(docs, (std::vector<std::string>{R"({"id" : 1, "lines" : [{"n" : 1}, {"n" : 2}], "first" : {"n" : 1}})",
                                            R"({"id" : 2, "lines" : [], "first" : {}})",
                                            R"({"id" : 3, "lines" : [{"n" : 9}], "first" : {"n" : 9}})"}))
      << ::testing::PrintToString(h.lines());
}

}  // namespace

// ------------------------------------------------------------------ Couchbase

namespace {

TEST(CouchbaseNested, ListsReadEveryPage) {
  const std::string suite = std::string("nest").append(std::to_string(::getpid()));
  {
    TcpSocket data;
    // Test data goes in through the text protocol of the data port. The block closes the socket
    // before the load starts.
    data.connect("127.0.0.1", std::atoi(rudo::test::peerValue("couchbase", "dataport").c_str()), 5000);
    const auto set = [&](const std::string& key, const json& value) {
      const std::string text = value.dump();
      // The command line announces the length of the value in bytes, so the JSON is dumped first
      // and its size taken from that same text. The server then reads exactly that many bytes
      // before the closing line end.
      data.writeAll("set " + key + std::string(" 0 0 ").append(std::to_string(text.size())) + "\r\n" + text +
                    "\r\n");
      // Waiting for the reply to each set confirms that the document was accepted before the next
      // one is sent.
      EXPECT_EQ(data.readLine(), "STORED");
    };
    set(suite + "_o1", json{{"suite", suite}, {"kind", "ord"}, {"c", "A'}, {"}});
    // The counter starts at 1 because the map function of ln tests doc.n, and JavaScript treats 0
    // as false.
    for (int i = 1; i <= 5; ++i)
      set(suite + std::string("_l").append(std::to_string(i)),
          json{{"suite", suite}, {"c", "A'}, {"}, {"n", i}});
    set(suite + "_l9", json{{"suite", suite}, {"c", "B"}, {"n", 9}});
  }
  json description = couchdb(rudo::test::peerPort("couchbase"));
  description["dbtype"] = "Couchbase";
  description["restport"] = std::stoi(rudo::test::peerValue("couchbase", "restport"));
  TLoadRunLists lists;
  // The bucket is shared, so both map functions select by suite to ignore documents of other runs.
  // The parent has the same suite and c as its lines, and the test on doc.n is what keeps it out
  // of its own list. Emitting meta.id sorts the lines by their keys, _l1 to _l5.
  lists.dataSources = {
      {"ord", json{{"bucket", "default"},
                   {"query", "function(doc, meta) { if (doc.suite == \"" + suite + "\" && doc.kind == \"ord\") emit(meta.id, doc); }"},
                   {"parameters", ""}}, 1},
      {"ln", json{{"bucket", "default"},
                  {"query", "function(doc, meta) { if (doc.suite == \"" + suite + "\" && doc.c == :ord.c && doc.n) emit(meta.id, doc); }"},
                  {"parameters", ""}}, 0}};
  lists.mapEntries = {load_test::entry("ord", "out")};
  lists.mapEntries[0].children =
      json{child("ord.c", "c", "String"), child("ln", "lines", "Data Source (JSON List)", json{child("ln.n", "n", "Number")})};
  LoadRun run{"Couchbase", description.dump()};
  // Five lines at two per page need three pages, the last one holding a single line.
  run.fetchLimit = 2;
  HandOver h;
  Target t;
  runLoad(run, lists, h, t);
  ASSERT_EQ(t.stored.size(), 1u) << ::testing::PrintToString(h.lines());
  // The line with c "B" is absent, and the quote and braces in the parent's value did not disturb
  // the match on the other five.
  EXPECT_EQ(t.stored[0].doc->Find("lines")->GetAsBSONObject()->AsJson(),
            R"([{"n" : 1}, {"n" : 2}, {"n" : 3}, {"n" : 4}, {"n" : 5}])");
}

}  // namespace
