// Records of the other source kinds (HBase, Cassandra, Oracle) loaded as a
// user runs them, through an entry without attributes, into MongoDB and
// through a JSON file: what the collection holds, read back from the test
// server as the reference BSON implementation stored it, is compared with
// the stored value, its bytes and its type.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "LoadTestSupport.h"
#include "access/bson/BSONArray.h"
#include "access/bson/BSONItem.h"
#include "access/bson/Base64.h"
#include "access/mongo/CommandResult.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoDB.h"
#include "access/couch/HttpHelpers.h"
#include "access/mongo/MongoCollection.h"
#include "access/thrift/ThriftPeers.h"
#include "hbase/Hbase.h"
#include "platform/http/HttpCli.h"
#include "platform/net/TcpSocket.h"
#include "platform/oracle/TOraSQL.h"
#include "support/PeerEnv.h"
#include "support/TestPaths.h"

namespace {

using json = nlohmann::ordered_json;
using rudo::test::peerPort;
using rudo::test::peerValue;
namespace hb = apache::hadoop::hbase::thrift;

// A value as canonical Extended JSON shows it: a text, or binary bytes.
json text(const std::string& t) { return t; }
json bytes(const std::string& b) {
  return {{"$binary",
           {{"base64", base64Encode(reinterpret_cast<const uint8_t*>(b.data()), b.size())}, {"subType", "00"}}}};
}

// Loads into MongoDB with one worker or several, and reads back.
class SourceKindsLoad {
 protected:
  SourceKindsLoad() {
    mongo.Connect("127.0.0.1", peerPort("mongo"));
    prefix = "kinds" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + "_";
  }
  std::string mongoConn() const {
    return json{{"dbtype", "MongoDB"},    {"host", "127.0.0.1"}, {"port", peerPort("mongo")},
                {"database", "loadtest"}, {"authdb", ""},        {"user", ""},
                {"password", ""}}
        .dump();
  }
  // What the collection holds, each document as canonical Extended JSON
  // without its "_id" (a new one: the source has none), in any order.
  std::multiset<nlohmann::json> held(const std::string& collection) {
    std::multiset<nlohmann::json> out;
    const ICommandResult r = mongo.getDB("loadtest")->RunCommand(
        TBSONObject::NewFrom("rudoTestStoredDocuments", prefix + collection));
    if (!r->Find("documents")) return out;
    const IBSONArray documents = r->Find("documents")->GetAsBSONArray();
    for (int i = 0; i < documents->Count(); ++i) {
      nlohmann::json d =
          nlohmann::json::parse(documents->GetItem(i)->GetAsBSONObject()->Find("json")->GetAsString());
      d.erase("_id");
      out.insert(d);
    }
    return out;
  }
  // Runs the load to its end; the records stored (none may be discarded or
  // skipped).
  static int storedByLoad(const load_test::LoadRun& run, const TLoadRunLists& lists, load_test::HandOver& h) {
    load_test::Target unused;
    int stored = 0;
    for (const auto& w : load_test::runLoad(run, lists, h, unused)) {
      stored += w->currCntTotal;
      EXPECT_EQ(w->discCntTotal + w->skipCntTotal, 0) << ::testing::PrintToString(h.lines());
    }
    return stored;
  }
  // The source (count records) loaded by the workers into the target (a
  // collection, or the JSON file at that path); the records each stored.
  int load(const std::string& srcKind, const std::string& srcConn, const json& source, double count,
           const std::string& trgKind, const std::string& target, int workers, load_test::HandOver& h) {
    TLoadRunLists lists;
    lists.dataSources = {{"src", source, count}};
    lists.dataTargets = {{"t", trgKind == "MongoDB" ? prefix + target : target, {}}};
    lists.mapEntries = {load_test::entry("src", "t")};
    load_test::LoadRun run{srcKind, srcConn, trgKind, trgKind == "MongoDB" ? mongoConn() : target};
    run.workers = workers;
    run.realTarget = true;
    return storedByLoad(run, lists, h);
  }
  // The JSON file loaded into the collection.
  void loadFile(const std::string& file, const std::string& collection) {
    TLoadRunLists lists;
    lists.dataTargets = {{"t", prefix + collection, {}}};
    lists.mapEntries = {load_test::entry("", "t")};
    load_test::LoadRun run{"JSON File", file, "MongoDB", mongoConn()};
    run.realTarget = true;
    load_test::HandOver h;
    load_test::Target unused;
    load_test::runLoad(run, lists, h, unused);
  }

  TMongo mongo;
  std::string prefix;
  rudo::test::TempDir dir;
  static inline int counter = 0;
};

class HBaseSourceLoad : public SourceKindsLoad, public ::testing::Test {};

// HBase cells are bytes: each arrives as its text where that text gives the
// bytes back, else as binary holding exactly those bytes. Control bytes
// (also with nothing else, as in the number 0 of eight zero bytes) and a
// text that starts with the "&base64;" marker (any case, what follows it
// Base64 or not) are binary with their own bytes: never left out, never
// taken for the Base64 they seem to hold. With one worker and three, into
// a collection, and through a JSON file.
TEST_F(HBaseSourceLoad, EveryCellArrivesWithItsBytes) {
  struct Cell {
    const char* qualifier;
    std::string value;
    json expected;
  };
  const std::vector<Cell> cells = {
      {"text", "text \xc3\xbc", text("text \xc3\xbc")},
      {"tabs", "a\tb\nc\rd", text("a\tb\nc\rd")},
      {"zero", std::string(8, '\0'), bytes(std::string(8, '\0'))},
      {"ctl", "\x01\x02", bytes("\x01\x02")},
      {"num", std::string(7, '\0') + "*", bytes(std::string(7, '\0') + "*")},
      {"invalid", "\xc3(", bytes("\xc3(")},
      {"marker", "&base64;QQ==", bytes("&base64;QQ==")},
      {"upper", "&BASE64;QQ==", bytes("&BASE64;QQ==")},
      {"notbase64", "&base64;hello world!", bytes("&base64;hello world!")},
  };
  rudo::test::HBaseClient client{peerPort("hbase")};
  const std::string table = rudo::test::uniqueName("hcells");
  hb::ColumnDescriptor family;
  family.name = "f:";
  client->createTable(table, {family});
  std::multiset<nlohmann::json> expected;
  for (const std::string key : {"r1", "r2", "r3"}) {
    std::vector<hb::Mutation> mutations;
    nlohmann::json f = nlohmann::json::object();
    for (const Cell& c : cells) {
      hb::Mutation m;
      m.column = std::string("f:") + c.qualifier;
      m.value = c.value;
      mutations.push_back(m);
      f[c.qualifier] = c.expected;
    }
    client->mutateRow(table, key, mutations, {});
    expected.insert(nlohmann::json{{"src.rowkey", key}, {"src.Row Key", key}, {"src.f", f}});
  }
  const std::string conn = json{{"dbtype", "HBase"}, {"host", "127.0.0.1"}, {"port", peerPort("hbase")}}.dump();
  const json source{{"table", table}, {"query", ""}};
  for (int workers : {1, 3}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    const std::string direct = "direct" + std::to_string(workers);
    load_test::HandOver h;
    EXPECT_EQ(load("HBase", conn, source, 3, "MongoDB", direct, workers, h), 3);
    EXPECT_EQ(held(direct), expected);
  }
  // A JSON file is written by one worker (the start refuses more).
  const std::string file = (dir.path() / "cells.json").string();
  load_test::HandOver h;
  EXPECT_EQ(load("HBase", conn, source, 3, "JSON File", file, 1, h), 3);
  loadFile(file, "fromfile");
  EXPECT_EQ(held("fromfile"), expected);
}

// A text column that holds a text starting with the "&base64;" marker (any
// case) arrives as that text: a text read from the source is no Base64. A
// blob holding the same characters arrives as its bytes.
TEST(CassandraSourceLoad, TextsThatStartWithTheMarkerStayTexts) {
  struct Loader : SourceKindsLoad {
    using SourceKindsLoad::held;
    using SourceKindsLoad::load;
  } loader;
  auto conn = rudo::test::openCassandra("cassandra");
  const std::string ks = rudo::test::uniqueName("ldmark");
  rudo::test::cql(*conn, "create keyspace " + ks +
                             " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
  rudo::test::cql(*conn, "create table " + ks + ".m (k int primary key, tx text, asc ascii, vc varchar, bl blob)");
  std::multiset<nlohmann::json> expected;
  for (int k = 1; k <= 3; ++k) {
    rudo::test::cql(*conn, "insert into " + ks + ".m (k, tx, asc, vc, bl) values (" + std::to_string(k) +
                               ", '&base64;QQ==', '&BASE64;hello world!', 'plain', 0x266261736536343b51513d3d)");
    expected.insert(nlohmann::json{{"src.k", std::to_string(k)},
                                   {"src.tx", "&base64;QQ=="},
                                   {"src.asc", "&BASE64;hello world!"},
                                   {"src.vc", "plain"},
                                   {"src.bl", bytes("&base64;QQ==")}});
  }
  const std::string cassandra = json{{"dbtype", "Cassandra"}, {"host", "127.0.0.1"}, {"port", peerPort("cassandra")},
                                     {"user", ""},         {"password", ""},      {"encoding", "UTF8"}}
                                    .dump();
  for (int workers : {1, 3}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    const std::string target = "m" + std::to_string(workers);
    load_test::HandOver h;
    EXPECT_EQ(loader.load("Cassandra", cassandra, {{"keyspace", ks}, {"columnfamily", "m"}, {"query", "select * from m"}},
                          3, "MongoDB", target, workers, h),
              3);
    EXPECT_EQ(loader.held(target), expected);
  }
}

// Text, varchar and ascii columns arrive as the texts read, whatever they
// read like: "MinKey" is no MinKey, a braced GUID no UUID, "true" no
// Boolean, a control character no binary value. A text that spells a JSON
// object or list still arrives as that document or array. The other
// column types keep their forms: numbers as their exact texts, a Boolean
// as a Boolean, a uuid as its text, a blob as its bytes; a timestamp is
// the date-time it holds, to the millisecond.
TEST(CassandraSourceLoad, TextsArriveAsTheTextsRead) {
  struct Loader : SourceKindsLoad {
    using SourceKindsLoad::held;
    using SourceKindsLoad::load;
  } loader;
  auto conn = rudo::test::openCassandra("cassandra");
  const std::string ks = rudo::test::uniqueName("ldtexts");
  rudo::test::cql(*conn, "create keyspace " + ks +
                             " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
  rudo::test::cql(*conn,
                  "create table " + ks +
                      ".t (k int primary key, tx text, vc varchar, asc ascii, i int, b bigint, vi varint, "
                      "de decimal, d double, bo boolean, ts timestamp, u uuid, bl blob)");
  struct Case {
    std::string text;
    nlohmann::json expected;
  };
  const std::vector<Case> cases = {
      {"MinKey", "MinKey"},
      {"MaxKey", "MaxKey"},
      {"{8F5C2D3E-1A2B-4C5D-8E9F-0A1B2C3D4E5F}", "{8F5C2D3E-1A2B-4C5D-8E9F-0A1B2C3D4E5F}"},
      {"bell\x07ring", "bell\x07ring"},
      {"esc\x1b[0m", "esc\x1b[0m"},
      {"true", "true"},
      {"123", "123"},
      {"2024-02-29 10:20:30", "2024-02-29 10:20:30"},
      {" padded ", " padded "},
      {"say \"hi\" &quot;", "say \"hi\" &quot;"},
      {"{not json}", "{not json}"},
      {R"({"a":"b"})", {{"a", "b"}}},
      {R"(["x","y"])", {"x", "y"}},
  };
  std::multiset<nlohmann::json> expected;
  for (size_t k = 0; k < cases.size(); ++k) {
    const std::string literal = "'" + cases[k].text + "'";
    rudo::test::cql(*conn, "insert into " + ks +
                               ".t (k, tx, vc, asc, i, b, vi, de, d, bo, ts, u, bl) values (" +
                               std::to_string(k) + ", " + literal + ", " + literal + ", " + literal +
                               ", -7, 9007199254740993, 123456789012345678901234567890, 12.50, 0.1, true, "
                               "1700000000123, 8f5c2d3e-1a2b-4c5d-8e9f-0a1b2c3d4e5f, 0x00ff41)");
    expected.insert(nlohmann::json{{"src.k", std::to_string(k)},
                                   {"src.tx", cases[k].expected},
                                   {"src.vc", cases[k].expected},
                                   {"src.asc", cases[k].expected},
                                   {"src.i", "-7"},
                                   {"src.b", "9007199254740993"},
                                   {"src.vi", "123456789012345678901234567890"},
                                   {"src.de", "12.50"},
                                   {"src.d", "0.1"},
                                   {"src.bo", true},
                                   {"src.ts", {{"$date", {{"$numberLong", "1700000000123"}}}}},
                                   {"src.u", "8f5c2d3e-1a2b-4c5d-8e9f-0a1b2c3d4e5f"},
                                   {"src.bl", bytes(std::string("\x00\xff"
                                                                "A",
                                                                3))}});
  }
  const std::string cassandra =
      json{{"dbtype", "Cassandra"}, {"host", "127.0.0.1"}, {"port", peerPort("cassandra")}, {"user", ""},
           {"password", ""},        {"encoding", "UTF8"}}
          .dump();
  load_test::HandOver h;
  EXPECT_EQ(loader.load("Cassandra", cassandra,
                        {{"keyspace", ks}, {"columnfamily", "t"}, {"query", "select * from t"}},
                        static_cast<double>(cases.size()), "MongoDB", "t", 1, h),
            static_cast<int>(cases.size()));
  EXPECT_EQ(loader.held("t"), expected);
}

class OracleSourceLoad : public SourceKindsLoad, public load_test::OracleTest {};

// The same for a text column of an Oracle row.
TEST_F(OracleSourceLoad, TextsThatStartWithTheMarkerStayTexts) {
  exec("create table m (id number(10), t varchar2(40), u varchar2(40), r raw(20))");
  exec("insert into m values (1, '&base64;QQ==', '&BASE64;hello world!', x'266261736536343b51513d3d')");
  load_test::HandOver handOver;
  EXPECT_EQ(load("Oracle", description, {{"query", "select * from m"}}, 1, "MongoDB", "m", 1, handOver), 1);
  EXPECT_EQ(held("m"), (std::multiset<nlohmann::json>{{{"src.id", {{"$numberLong", "1"}}},
                                                       {"src.t", "&base64;QQ=="},
                                                       {"src.u", "&BASE64;hello world!"},
                                                       {"src.r", bytes("&base64;QQ==")}}}));
}

// Text columns arrive as texts with every character they hold, whatever
// they read like: a text with a control character is no binary value of
// its bytes, "MinKey" no MinKey, a braced GUID no UUID.
TEST_F(OracleSourceLoad, TextsArriveAsTheTextsRead) {
  exec("create table c (id number(10), v varchar2(60), l clob)");
  const std::vector<std::string> texts = {
      "bell\x07ring",     "esc\x1b[0m", "page\fbreak", "unit\x1fsep",
      "tab\tand\r\nline", "MinKey",     "MaxKey",      "{8F5C2D3E-1A2B-4C5D-8E9F-0A1B2C3D4E5F}"};
  std::multiset<nlohmann::json> expected;
  for (size_t i = 0; i < texts.size(); ++i) {
    TOraSQL ins(session.get());
    ins.setSQL("insert into c (id, v, l) values (:id, :v, :l)");
    ins.ParamByName("id").setAsInteger(static_cast<std::int64_t>(i));
    ins.ParamByName("v").setAsString(texts[i]);
    ins.ParamByName("l").setDataType(TFieldType::ftOraClob);
    ins.ParamByName("l").setAsString(texts[i]);
    ins.Execute();
    expected.insert(nlohmann::json{
        {"src.id", {{"$numberLong", std::to_string(i)}}}, {"src.v", texts[i]}, {"src.l", texts[i]}});
  }
  load_test::HandOver handOver;
  EXPECT_EQ(load("Oracle", description, {{"query", "select * from c"}}, static_cast<double>(texts.size()),
                 "MongoDB", "c", 1, handOver),
            static_cast<int>(texts.size()));
  EXPECT_EQ(held("c"), expected);
}

class MongoToWideColumnLoad : public SourceKindsLoad, public ::testing::Test {
 protected:
  void store(const std::string& collection, const std::vector<std::string>& lines) {
    IBSONArray documents = TBSONArray::Create();
    for (const std::string& line : lines) documents->Put(Variant(line));
    const ICommandResult r = mongo.getDB("loadtest")->RunCommand(
        TBSONObject::NewFrom("rudoTestInsertExtendedJson", prefix + collection)->Put("documents", Variant(documents)));
    ASSERT_TRUE(r->Ok()) << r->AsJson();
  }
  // Loads the collection's records through the children (source, target,
  // type) into the target, to the end; the records stored.
  int loadInto(const std::string& collection, std::size_t count, const std::string& trgKind, const std::string& conn,
               const std::string& target, const json& children, int workers) {
    TLoadRunLists lists;
    lists.dataSources = {{"src", json{{"database", "loadtest"}, {"collection", prefix + collection}, {"query", ""}},
                          static_cast<double>(count)}};
    lists.dataTargets = {{"t", target, {}}};
    lists.mapEntries = {load_test::entry("src", "t")};
    lists.mapEntries[0].children = children;
    load_test::LoadRun run{"MongoDB", mongoConn(), trgKind, conn};
    run.workers = workers;
    run.realTarget = true;
    load_test::HandOver h;
    return storedByLoad(run, lists, h);
  }
  static json child(const std::string& source, const std::string& target, const std::string& type) {
    return {{"source", source}, {"target", target}, {"targettype", type}};
  }
};

// Texts of MongoDB documents are written into HBase cells and row keys, and
// into Cassandra text and blob columns, as the bytes of those texts: one
// that starts with the "&base64;" marker (any case, what follows it Base64
// or not) is no Base64, and one with double quotes keeps the blanks at its
// ends and the entities it holds. Binary values are their own bytes. With
// one worker and three.
TEST_F(MongoToWideColumnLoad, TextsAreWrittenAsTheTextsTheyAre) {
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"t", "&base64;AAEC"},
      {"u", "&BASE64;hello world!"},
      {"q", " say \"hi\" "},
      {"s", "x &str; &quot; \""},
  };
  std::vector<std::string> records;
  for (int n = 1; n <= 3; ++n) {
    json record{{"_id", "&base64;AAE" + std::to_string(n)}};
    for (const auto& [name, text] : texts) record[name] = text;
    record["b"] = {{"$binary", {{"base64", "AAEC"}, {"subType", "00"}}}};
    records.push_back(record.dump());
  }
  store("src", records);
  const auto key = [](int n) { return "&base64;AAE" + std::to_string(n); };
  const auto children = [&](const std::string& family) {
    json out{child("src._id", family.empty() ? "k" : "rowkey", "String"), child("src.b", family + "b", "Binary")};
    for (const auto& [name, text] : texts) out.push_back(child("src." + name, family + name, "String"));
    return out;
  };

  rudo::test::HBaseClient client{peerPort("hbase")};
  const hb::ColumnDescriptor family = [] {
    hb::ColumnDescriptor f;
    f.name = "f:";
    return f;
  }();
  auto conn = rudo::test::openCassandra("cassandra");
  const std::string ks = rudo::test::uniqueName("ldtext");
  rudo::test::cql(*conn, "create keyspace " + ks +
                             " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
  for (int workers : {1, 3}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    const std::string table = rudo::test::uniqueName("htext");
    client->createTable(table, {family});
    EXPECT_EQ(loadInto("src", records.size(), "HBase",
                       json{{"dbtype", "HBase"}, {"host", "127.0.0.1"}, {"port", peerPort("hbase")}}.dump(), table,
                       children("f."), workers),
              3);
    std::vector<hb::TRowResult> rows;
    const auto scanner = client->scannerOpen(table, "", {}, {});
    client->scannerGetList(rows, scanner, 10);
    client->scannerClose(scanner);
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].row, key(static_cast<int>(i) + 1));
      for (const auto& [name, text] : texts) EXPECT_EQ(rows[i].columns["f:" + name].value, text) << name;
      EXPECT_EQ(rows[i].columns["f:b"].value, std::string("\0\1\2", 3));
    }

    const std::string cf = "m" + std::to_string(workers);
    rudo::test::cql(*conn, "create table " + ks + "." + cf + " (k text primary key, t blob, u text, q text, s blob, b blob)");
    EXPECT_EQ(loadInto("src", records.size(), "Cassandra",
                       json{{"dbtype", "Cassandra"}, {"host", "127.0.0.1"}, {"port", peerPort("cassandra")},
                            {"user", ""}, {"password", ""}, {"encoding", "UTF8"}}
                           .dump(),
                       ks + "." + cf, children(""), workers),
              3);
    std::map<std::string, std::vector<std::string>> held, expected;
    for (const auto& row : rudo::test::cql(*conn, "select k, t, u, q, s, b from " + ks + "." + cf).rows)
      held[row.columns[0].value] = {row.columns[1].value, row.columns[2].value, row.columns[3].value,
                                    row.columns[4].value, row.columns[5].value};
    for (int n = 1; n <= 3; ++n) {
      for (const auto& [name, text] : texts) expected[key(n)].push_back(text);
      expected[key(n)].push_back(std::string("\0\1\2", 3));
    }
    EXPECT_EQ(held, expected);
  }
}

// A record that Cassandra refuses amid the others (a text for an int
// column), with records made large (texts of 40 KB): the refused ones are
// counted discarded with the reason and nothing of them is stored, the
// others are stored once; the discard file's text of each, loaded again as
// a JSON file into a table that takes it, gives the row a clean run of the
// collection stores there. With one worker and three.
TEST_F(MongoToWideColumnLoad, ARecordCassandraRefusesComesBackWholeFromTheDiscardFile) {
  std::vector<std::string> records;
  for (const std::string id : {"a", "b", "c", "d", "e", "f"}) {
    const bool refused = id == "b" || id == "e";
    records.push_back(json{{"_id", id},
                           {"body", std::string(40 << 10, id[0]) + " \xc3\xbc"},
                           {"v", refused ? json("not a number") : json{{"$numberInt", "7"}}}}
                          .dump());
  }
  store("src", records);
  auto conn = rudo::test::openCassandra("cassandra");
  const std::string ks = rudo::test::uniqueName("ldref");
  rudo::test::cql(*conn, "create keyspace " + ks +
                             " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
  const std::string cassandra = json{{"dbtype", "Cassandra"}, {"host", "127.0.0.1"}, {"port", peerPort("cassandra")},
                                     {"user", ""},         {"password", ""},      {"encoding", "UTF8"}}
                                    .dump();
  const json children{child("src._id", "id", "String"), child("src.body", "body", "String"),
                      child("src.v", "v", "Binary")};
  const auto rows = [&](const std::string& table) {
    std::map<std::string, std::pair<std::string, std::string>> out;
    for (const auto& row : rudo::test::cql(*conn, "select id, body, v from " + ks + "." + table).rows)
      out[row.columns[0].value] = {row.columns[1].value, row.columns[2].value};
    return out;
  };
  rudo::test::cql(*conn, "create table " + ks + ".clean (id text primary key, body text, v text)");
  EXPECT_EQ(loadInto("src", records.size(), "Cassandra", cassandra, ks + ".clean", children, 1), 6);
  const auto clean = rows("clean");
  ASSERT_EQ(clean.size(), 6u);

  for (int workers : {1, 3}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    const std::string typed = "typed" + std::to_string(workers), again = "again" + std::to_string(workers);
    rudo::test::cql(*conn, "create table " + ks + "." + typed + " (id text primary key, body text, v int)");
    TLoadRunLists lists;
    lists.dataSources = {{"src", json{{"database", "loadtest"}, {"collection", prefix + "src"}, {"query", ""}},
                          static_cast<double>(records.size())}};
    lists.dataTargets = {{"t", ks + "." + typed, {}}};
    lists.mapEntries = {load_test::entry("src", "t")};
    lists.mapEntries[0].children = children;
    load_test::LoadRun run{"MongoDB", mongoConn(), "Cassandra", cassandra};
    run.workers = workers;
    run.realTarget = true;
    load_test::HandOver h;
    load_test::Target unused;
    int loaded = 0, discarded = 0;
    for (const auto& w : load_test::runLoad(run, lists, h, unused)) {
      loaded += w->currCntTotal;
      discarded += w->discCntTotal;
      EXPECT_EQ(w->skipCntTotal, 0);
    }
    EXPECT_EQ(loaded, 4);
    EXPECT_EQ(discarded, 2);
    EXPECT_EQ(h.totals.entry(0).unknown, 0);
    int reasons = 0;
    for (const std::string& line : h.lines())
      reasons += line.find(": Load error: 'not a number' is not a valid integer value") != std::string::npos;
    EXPECT_EQ(reasons, 2) << ::testing::PrintToString(h.lines());
    auto stored = rows(typed);
    std::map<std::string, std::pair<std::string, std::string>> expected;
    for (const std::string id : {"a", "c", "d", "f"}) expected[id] = {clean.at(id).first, std::string("\0\0\0\7", 4)};
    EXPECT_EQ(stored, expected);

    std::string discardedText;
    for (const std::string& block : h.discBlocks) discardedText += block;
    const auto file = dir.path() / (again + ".json");
    std::ofstream(file, std::ios::binary) << discardedText;
    rudo::test::cql(*conn, "create table " + ks + "." + again + " (id text primary key, body text, v text)");
    TLoadRunLists fromFile;
    fromFile.dataTargets = {{"t", ks + "." + again, {}}};
    fromFile.mapEntries = {load_test::entry("", "t")};
    load_test::LoadRun rerun{"JSON File", file.string(), "Cassandra", cassandra};
    rerun.realTarget = true;
    load_test::HandOver ha;
    load_test::runLoad(rerun, fromFile, ha, unused);
    EXPECT_EQ(rows(again), (std::map<std::string, std::pair<std::string, std::string>>{{"b", clean.at("b")},
                                                                                      {"e", clean.at("e")}}))
        << ::testing::PrintToString(ha.lines());
  }
}

// A source whose records changed between the count of the start and the
// read: twelve records, counted 9 (three added after the count) or 15
// (three removed after it). Every record is loaded once, with one worker,
// two and five, by two entries in a row (the second counted right): the
// last worker reads on past its counted share, and a share that holds no
// record (its start lies past the records) is empty, not an error that
// would end the worker's run and leave its shares of the later entries
// unread. Each entry's target is read back.
class ChangedSourceLoad : public SourceKindsLoad, public load_test::OracleTest {
 protected:
  struct Source {
    std::string kind, connection;
    json description;
  };
  static constexpr int kRecords = 12;
  // The record numbers the target holds, as numbers whatever their type.
  std::multiset<long long> numbersIn(const std::string& collection) {
    std::multiset<long long> out;
    for (const nlohmann::json& d : held(collection)) {
      for (const auto& [name, value] : d.items()) {
        std::string low = name;
        for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // (Each entry's members are named after its data source.)
        if (low != "n" && low != "src.n" && low != "all.n") continue;
        if (value.is_number()) {
          out.insert(value.get<long long>());
        } else if (value.is_string()) {
          out.insert(std::stoll(value.get<std::string>()));
        } else {
          for (const char* type : {"$numberInt", "$numberLong", "$numberDouble"})
            if (value.contains(type)) out.insert(static_cast<long long>(std::stod(value[type].get<std::string>())));
        }
      }
    }
    return out;
  }
  Source mongoSource(const std::string& query) {
    TMongoCollection* c = mongo.getDB("loadtest")->GetCollection(prefix + "src");
    if (c->Count() == 0)
      for (int n = kRecords; n >= 1; --n) c->Insert(TBSONObject::NewFrom("_id", Variant(n))->Put("n", Variant(n)));
    return {"MongoDB", mongoConn(), json{{"database", "loadtest"}, {"collection", prefix + "src"}, {"query", query}}};
  }
  Source cassandraSource() {
    auto conn = rudo::test::openCassandra("cassandra");
    const std::string ks = rudo::test::uniqueName("ldchg");
    rudo::test::cql(*conn, "create keyspace " + ks +
                               " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
    rudo::test::cql(*conn, "create table " + ks + ".t (k int primary key, n int)");
    for (int n = 1; n <= kRecords; ++n)
      rudo::test::cql(*conn, "insert into " + ks + ".t (k, n) values (" + std::to_string(n) + ", " +
                                 std::to_string(n) + ")");
    return {"Cassandra",
            json{{"dbtype", "Cassandra"}, {"host", "127.0.0.1"}, {"port", peerPort("cassandra")},
                 {"user", ""}, {"password", ""}, {"encoding", "UTF8"}}
                .dump(),
            json{{"keyspace", ks}, {"columnfamily", "t"}, {"query", "select * from t"}}};
  }
  Source hbaseSource() {
    rudo::test::HBaseClient client{peerPort("hbase")};
    const std::string table = rudo::test::uniqueName("hchg");
    hb::ColumnDescriptor family;
    family.name = "f:";
    client->createTable(table, {family});
    for (int n = 1; n <= kRecords; ++n) {
      hb::Mutation m;
      m.column = "f:n";
      m.value = std::to_string(n);
      client->mutateRow(table, std::string(n < 10 ? "r0" : "r").append(std::to_string(n)), {m}, {});
    }
    return {"HBase", json{{"dbtype", "HBase"}, {"host", "127.0.0.1"}, {"port", peerPort("hbase")}}.dump(),
            json{{"table", table}, {"query", ""}}};
  }
  static json couchConnection(int port) {
    return json{{"dbtype", "CouchDB"}, {"protocol", "http"}, {"host", "127.0.0.1"}, {"port", port},
                {"user", ""},          {"password", ""},     {"proxyhost", ""},       {"proxyport", 0},
                {"proxyuser", ""},     {"proxypwd", ""},     {"proxyauthtype", "None"}};
  }
  // Documents d01..d12 of a new database, each {"n": its number}.
  Source couchdbSource(const std::string& map = "function(doc) { emit(doc.n, doc); }") {
    couchCli.URL = std::string("http://127.0.0.1:").append(std::to_string(peerPort("couchdb")));
    couchDb = rudo::test::uniqueName("ldchg");
    httpPutText(&couchCli, nullptr, "/" + couchDb, "", "application/json");
    for (int n = 1; n <= kRecords; ++n)
      httpPutText(&couchCli, nullptr, "/" + couchDb + "/" + couchId(n), json{{"n", n}}.dump(), "application/json");
    return {"CouchDB", couchConnection(peerPort("couchdb")).dump(),
            json{{"database", couchDb}, {"query", map}, {"parameters", ""}}};
  }
  static std::string couchId(int n) { return std::string(n < 10 ? "d0" : "d").append(std::to_string(n)); }
  void removeCouchDocument(int n) {
    const json doc = json::parse(httpGetText(&couchCli, nullptr, "/" + couchDb + "/" + couchId(n)));
    httpDeleteText(&couchCli, nullptr, "/" + couchDb + "/" + couchId(n) + "?rev=" + doc.value("_rev", ""));
  }
  Source couchbaseSource() {
    const std::string suite = rudo::test::uniqueName("ldchg");
    TcpSocket data;
    data.connect("127.0.0.1", std::stoi(peerValue("couchbase", "dataport")), 5000);
    for (int n = 1; n <= kRecords; ++n) {
      const std::string value = json{{"suite", suite}, {"n", n}}.dump();
      data.writeAll("set " + suite + "_" + std::to_string(n) + " 0 0 " + std::to_string(value.size()) + "\r\n" +
                    value + "\r\n");
      EXPECT_EQ(data.readLine(), "STORED");
    }
    json connection = couchConnection(peerPort("couchbase"));
    connection["dbtype"] = "Couchbase";
    connection["restport"] = std::stoi(peerValue("couchbase", "restport"));
    return {"Couchbase", connection.dump(),
            json{{"bucket", "default"},
                 {"query", "function(doc, meta) { if (doc.suite == \"" + suite + "\") emit(meta.id, doc); }"},
                 {"parameters", ""}}};
  }
  Source oracleSource() {
    exec("create table t (n number(10))");
    for (int n = 1; n <= kRecords; ++n) exec("insert into t values (" + std::to_string(n) + ")");
    return {"Oracle", description, json{{"query", "select n from t order by n"}}};
  }
  Source fileSource() {
    const std::string file = (SourceKindsLoad::dir.path() / "changed.json").string();
    std::ofstream out(file, std::ios::binary);
    for (int n = 1; n <= kRecords; ++n) out << json{{"n", n}}.dump() << "\n";
    return {"JSON File", file, json(file)};
  }

  THttpCli couchCli;
  std::string couchDb;
};

TEST_F(ChangedSourceLoad, EveryRecordIsLoadedOnceWhateverTheCountSaid) {
  const std::multiset<long long> all = [] {
    std::multiset<long long> out;
    for (int n = 1; n <= kRecords; ++n) out.insert(n);
    return out;
  }();
  const std::vector<std::pair<const char*, std::function<Source()>>> kinds = {
      {"MongoDB collection", [&] { return mongoSource(""); }},
      {"MongoDB query", [&] { return mongoSource(R"({"n": {"$gte": 1}})"); }},
      {"Cassandra", [&] { return cassandraSource(); }},
      {"HBase", [&] { return hbaseSource(); }},
      {"CouchDB", [&] { return couchdbSource(); }},
      {"Couchbase", [&] { return couchbaseSource(); }},
      {"Oracle", [&] { return oracleSource(); }},
      {"JSON File", [&] { return fileSource(); }},
  };
  int run = 0;
  for (const auto& [what, make] : kinds) {
    const Source source = make();
    const bool file = source.kind == "JSON File";
    const double size = file ? static_cast<double>(std::filesystem::file_size(source.connection)) : kRecords;
    for (const int workers : {1, 2, 5}) {
      if (file && workers > 1) continue;  // the start refuses more
      // Counted lower than the source holds (records added after the
      // count), then higher (records removed after it).
      for (const double counted : {file ? size - 10 : kRecords - 3, file ? size + 10 : kRecords + 3}) {
        SCOPED_TRACE(std::string(what) + ", " + std::to_string(workers) + " workers, counted " +
                     std::to_string(static_cast<long long>(counted)));
        const std::string first = "c" + std::to_string(++run) + "a", second = "c" + std::to_string(run) + "b";
        TLoadRunLists lists;
        if (file)
          lists.dataSources = {{"JSON File", source.description, counted}};
        else
          lists.dataSources = {{"src", source.description, counted}, {"all", source.description, size}};
        lists.dataTargets = {{"t1", prefix + first, {}}, {"t2", prefix + second, {}}};
        lists.mapEntries = {load_test::entry(file ? "" : "src", "t1"), load_test::entry(file ? "" : "all", "t2")};
        load_test::LoadRun load{source.kind, source.connection, "MongoDB", mongoConn()};
        load.workers = workers;
        load.fetchLimit = 3;
        load.realTarget = true;
        load_test::HandOver h;
        EXPECT_EQ(storedByLoad(load, lists, h), 2 * kRecords) << ::testing::PrintToString(h.lines());
        EXPECT_EQ(numbersIn(first), all);
        EXPECT_EQ(numbersIn(second), all);
        for (std::size_t e : {0u, 1u}) {
          EXPECT_EQ(h.totals.entry(e).loaded.value_or(0), kRecords) << e;
          EXPECT_FALSE(h.totals.entry(e).unfinished) << e << ::testing::PrintToString(h.lines());
          // A file found shorter than its counted size may have lost
          // records while it was read: the entry says it ended short.
          EXPECT_EQ(h.totals.entry(e).lost, file && counted > size) << e;
        }
        // The records beyond the count are named where the count split the source.
        const bool split = source.kind != "Oracle" && source.kind != "Couchbase" && !file;
        EXPECT_EQ(h.has("Thread#" + std::to_string(workers),
                        "Read 3 rows/documents more than the count of the start (added to the source after it)."),
                  split && counted < kRecords)
            << ::testing::PrintToString(h.lines());
      }
    }
  }
}

// A worker that runs `afterSecond` once its second record is stored.
class ChangesTheSourceAfterTwoRecords : public TLdThread {
 public:
  static inline std::function<void()> afterSecond;

 protected:
  int insert(const IBSONObject& doc) override {
    const int stored = TLdThread::insert(doc);
    if (++inserted == 2 && afterSecond) afterSecond();
    return stored;
  }

 private:
  int inserted = 0;
};

// CouchDB view rows removed while the load reads the view, three rows a
// page: rows read already (behind the next page's start) leave no other
// row unread, and a row removed ahead is simply not there. Also where many
// rows, or all, share one key, which pages start at.
TEST_F(ChangedSourceLoad, RowsRemovedWhileAViewIsReadLeaveNoOtherRowUnread) {
  struct Case {
    const char* what;
    const char* map;
    std::vector<int> removed;
    std::vector<int> loaded;
  };
  const std::vector<int> all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const char* const distinct = "function(doc) { emit(doc.n, doc); }";
  const char* const shared = "function(doc) { emit(Math.ceil(doc.n / 4), doc); }";
  const Case cases[] = {
      {"a row read already", distinct, {1}, all},
      {"a row not read yet", distinct, {8}, {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12}},
      {"rows read already, four rows a key", shared, {1, 2}, all},
      {"rows read already, one key for every row", "function(doc) { emit(null, doc); }", {1, 2}, all},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Source source = couchdbSource(c.map);
    const std::string target = "removed" + std::to_string(++run);
    TLoadRunLists lists;
    lists.dataSources = {{"src", source.description, kRecords}};
    lists.dataTargets = {{"t", prefix + target, {}}};
    lists.mapEntries = {load_test::entry("src", "t")};
    load_test::LoadRun load{source.kind, source.connection, "MongoDB", mongoConn()};
    load.fetchLimit = 3;
    load.realTarget = true;
    load_test::HandOver h;
    load_test::Target unused;
    ChangesTheSourceAfterTwoRecords::afterSecond = [&] {
      for (int n : c.removed) removeCouchDocument(n);
    };
    load_test::runLoad<ChangesTheSourceAfterTwoRecords>(load, lists, h, unused);
    ChangesTheSourceAfterTwoRecords::afterSecond = {};
    EXPECT_EQ(numbersIn(target), std::multiset<long long>(c.loaded.begin(), c.loaded.end()))
        << ::testing::PrintToString(h.lines());
    EXPECT_EQ(h.totals.entry(0).loaded.value_or(0), static_cast<std::int64_t>(c.loaded.size()));
    EXPECT_EQ(h.totals.entry(0).processed(), static_cast<std::int64_t>(c.loaded.size()));
    EXPECT_FALSE(h.totals.entry(0).lost);
  }
}

// The rows a CouchDB view's parameters choose are the rows loaded: their
// "limit=" is the count of the start, their "skip=" passes over rows at the
// view's start, and a "key=" chooses the rows of one key, read page by page,
// with one worker and two.
TEST_F(ChangedSourceLoad, AViewsParametersChooseTheRowsLoaded) {
  struct Case {
    const char* map;
    const char* parameters;
    double counted;
    std::multiset<long long> loaded;
  };
  const Case cases[] = {
      {"function(doc) { emit(doc.n, doc); }", "skip=2&limit=5", 5, {3, 4, 5, 6, 7}},
      {"function(doc) { emit(Math.ceil(doc.n / 4), doc); }", "key=2", 4, {5, 6, 7, 8}},
  };
  int run = 0;
  for (const Case& c : cases) {
    Source source = couchdbSource(c.map);
    source.description["parameters"] = c.parameters;
    for (const int workers : {1, 2}) {
      SCOPED_TRACE(std::string(c.parameters) + ", " + std::to_string(workers) + " workers");
      const std::string target = "chosen" + std::to_string(++run);
      TLoadRunLists lists;
      lists.dataSources = {{"src", source.description, c.counted}};
      lists.dataTargets = {{"t", prefix + target, {}}};
      lists.mapEntries = {load_test::entry("src", "t")};
      load_test::LoadRun load{source.kind, source.connection, "MongoDB", mongoConn()};
      load.workers = workers;
      load.fetchLimit = 2;
      load.realTarget = true;
      load_test::HandOver h;
      EXPECT_EQ(storedByLoad(load, lists, h), static_cast<int>(c.loaded.size()));
      EXPECT_EQ(numbersIn(target), c.loaded) << ::testing::PrintToString(h.lines());
    }
  }
}

// A view read page by page (two rows a page) loads each of its rows once,
// whatever its keys: a document that emits one key twice, keys of every JSON
// type, a key shared by many rows read in descending order, with the
// documents included, the user's own start and end keys (kept apart from
// the start key of each later page) and an offset that starts inside a key's
// rows, with one worker and two (the second worker's share starts inside a
// key's rows too).
TEST_F(ChangedSourceLoad, AViewIsReadOnceWhateverItsKeysAndOrder) {
  const std::multiset<long long> all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::multiset<long long> twice = all;
  twice.insert(all.begin(), all.end());
  const char* const mixed =
      "function(doc) { var k = [null, false, true, 0, 1.5, \"\", \"a\", \"A\", [1], [1, \"x\"], {\"a\": 1}, "
      "{\"a\": [null]}]; emit(k[doc.n - 1], doc); }";
  const char* const mixedShared = "function(doc) { var k = [null, 2, \"b\", [2]]; emit(k[doc.n % 4], doc); }";
  const char* const byN = "function(doc) { emit(doc.n, doc); }";
  const char* const quarters = "function(doc) { emit(Math.ceil(doc.n / 4), doc); }";
  struct Case {
    const char* map;
    const char* parameters;
    double counted;
    std::multiset<long long> loaded;
  };
  const Case cases[] = {
      {"function(doc) { emit(doc.n % 3, doc); emit(doc.n % 3, doc); }", "", 24, twice},
      {"function(doc) { emit(null, doc); emit(null, doc); }", "descending=true", 24, twice},
      {mixed, "", 12, all},
      {mixedShared, "include_docs=true", 12, all},
      {mixedShared, "descending=true", 12, all},
      {quarters, "descending=true&include_docs=true", 12, all},
      {byN, "startkey=3&endkey=9", 7, {3, 4, 5, 6, 7, 8, 9}},
      {byN, "descending=true&startkey=9&endkey=3", 7, {3, 4, 5, 6, 7, 8, 9}},
      {quarters, "startkey=2&endkey=3&inclusive_end=false", 4, {5, 6, 7, 8}},
      {quarters, "skip=1", 11, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
  };
  int run = 0;
  for (const Case& c : cases) {
    Source source = couchdbSource(c.map);
    source.description["parameters"] = c.parameters;
    for (const int workers : {1, 2}) {
      SCOPED_TRACE(std::string(c.map) + " " + c.parameters + ", " + std::to_string(workers) + " workers");
      const std::string target = "keys" + std::to_string(++run);
      TLoadRunLists lists;
      lists.dataSources = {{"src", source.description, c.counted}};
      lists.dataTargets = {{"t", prefix + target, {}}};
      lists.mapEntries = {load_test::entry("src", "t")};
      load_test::LoadRun load{source.kind, source.connection, "MongoDB", mongoConn()};
      load.workers = workers;
      load.fetchLimit = 2;
      load.realTarget = true;
      load_test::HandOver h;
      EXPECT_EQ(storedByLoad(load, lists, h), static_cast<int>(c.loaded.size()));
      EXPECT_EQ(numbersIn(target), c.loaded) << ::testing::PrintToString(h.lines());
    }
  }
}

}  // namespace
