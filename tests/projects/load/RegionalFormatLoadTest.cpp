// Loads under the regional formats of two machines, one with a decimal
// point and a month-first date, one with a decimal comma and a day-first
// date: what the target holds, read back from the test server, is the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "LoadTestSupport.h"
#include "access/bson/BSONArray.h"
#include "access/bson/RegionalFormat.h"
#include "access/mongo/CommandResult.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoDB.h"
#include "access/thrift/ThriftPeers.h"
#include "support/PeerEnv.h"
#include "support/TestPaths.h"

namespace {

using json = nlohmann::ordered_json;
using rudo::test::peerPort;

// Each test stores or inserts source rows, sets a regional format, runs one load worker into
// MongoDB and compares the documents read back with a single expected value. The regional format
// lives outside the fixture, so SetUp saves it and TearDown puts it back, also after a failed
// assertion; otherwise later tests in the process would run under the last format set. Source and
// target collections share the fixture's prefix, and store, held and source add it themselves,
// while data targets must add it by hand.
class RegionalLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = regionalFormat();
    mongo.Connect("127.0.0.1", peerPort("mongo"));
    // The process id keeps parallel runs apart and the counter keeps tests of one process apart,
    // as in "regional4711_1_src". Nothing here drops the collections, so a reused name would bring
    // old documents into held().
    prefix = "regional" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + "_";
  }
  void TearDown() override { setRegionalFormat(saved); }
  std::string mongoConn() const {
    return json{{"dbtype", "MongoDB"}, {"host", "127.0.0.1"}, {"port", peerPort("mongo")},
                {"database", "loadtest"}, {"authdb", ""}, {"user", ""}, {"password", ""}}
        .dump();
  }
  void store(const std::string& collection, const std::vector<std::string>& lines) {
    load_test::storeExtendedJson(mongo, prefix + collection, lines);
  }
  std::vector<json> held(const std::string& collection) {
    return load_test::storedExtendedJson(mongo, prefix + collection);
  }
  // The name "src" is what map entries refer to in paths such as "src.d1". The count is stated by
  // the caller, not taken from the collection.
  TLoadDataSource source(const std::string& collection, std::size_t count) const {
    return {"src", json{{"database", "loadtest"}, {"collection", prefix + collection}, {"query", ""}},
            static_cast<double>(count)};
  }
  // Hands back the finished worker so that the test can read its counters; the log lines stay in
  // h, which the caller owns.
  std::unique_ptr<TLdThread> run(const std::string& srcKind, const std::string& srcConn,
                                 const std::string& trgKind, const std::string& trgConn,
                                 const TLoadRunLists& lists, load_test::HandOver& h) {
    auto w = std::make_unique<TLdThread>();
    load_test::runWorker(*w, srcKind, srcConn, trgKind, trgConn, lists, h, 0,
                         [](TLdThread& worker) { worker.ignoreNulls = true; });
    return w;
  }

  RegionalFormat saved;
  TMongo mongo;
  std::string prefix;
  rudo::test::TempDir dir;
  // Static because GoogleTest makes a new fixture object for each test, so a plain member would
  // give every test the same number.
  static inline int counter = 0;
};

// Numbers and date-times mapped as "Number" and "DateTime" reach the target
// as the source holds them, under a regional format with a decimal point and
// under one with a decimal comma alike: every digit of a double, whole
// numbers beyond 2^53, the milliseconds of a date-time, dates before 1900.
// A key mapped as "Number" keeps its last digit beyond 2^53.
TEST_F(RegionalLoad, NumbersAndDateTimesKeepTheirValueThroughTheirMapTypes) {
  // The values are picked to break on a detour through a double or through text. 9007199254740993
  // is 2^53 + 1, which a double rounds to 9007199254740992; "min" is the lowest 64-bit integer; d4
  // needs all 17 digits. dt1 is negative, so before 1970, and lies 123 ms after a full second. dt2
  // falls on day 15 in UTC, which cannot pass for a month.
  store("src", {R"({"_id":1,"n":{"$numberLong":"9007199254740993"},"d1":{"$numberDouble":"1.5"},)"
                R"("d2":{"$numberDouble":"1e-7"},"d3":{"$numberDouble":"1e20"},)"
                R"("d4":{"$numberDouble":"0.30000000000000004"},"i32":{"$numberInt":"2147483647"},)"
                R"("i64":{"$numberLong":"9007199254740993"},"min":{"$numberLong":"-9223372036854775808"},)"
                R"("dt1":{"$date":{"$numberLong":"-3786825599877"}},)"
                R"("dt2":{"$date":{"$numberLong":"1773585000456"}}})"});
  // One expected document serves both formats. The 32-bit i32 comes back as a 64-bit number, since
  // "Number" keeps the value and not the width, and 1e20 is merely spelled out by the extended
  // JSON.
  const json expected =
      json::parse(R"({"_id":{"$numberLong":"9007199254740993"},"d1":{"$numberDouble":"1.5"},)"
                  R"("d2":{"$numberDouble":"1e-7"},"d3":{"$numberDouble":"100000000000000000000.0"},)"
                  R"("d4":{"$numberDouble":"0.30000000000000004"},"i32":{"$numberLong":"2147483647"},)"
                  R"("i64":{"$numberLong":"9007199254740993"},"min":{"$numberLong":"-9223372036854775808"},)"
                  R"("dt1":{"$date":{"$numberLong":"-3786825599877"}},)"
                  R"("dt2":{"$date":{"$numberLong":"1773585000456"}}})");
  const std::vector<std::pair<const char*, RegionalFormat>> formats = {
      {"point", {"M/d/yyyy", "h:mm:ss AP", '.'}}, {"comma", {"d.M.yyyy", "HH:mm:ss", ','}}};
  for (const auto& [name, format] : formats) {
    SCOPED_TRACE(name);
    setRegionalFormat(format);
    TLoadMapEntry entry = load_test::entry("src", "t");
    // The target key comes from n and not from the source's own _id of 1, so the key takes the
    // "Number" path as well.
    entry.children = json::array({{{"source", "src.n"}, {"target", "_id"}, {"targettype", "Number"}}});
    const auto child = [&](const char* member, const char* type) {
      entry.children.push_back(
          {{"source", std::string("src.") + member}, {"target", member}, {"targettype", type}});
    };
    // The members are added in the order of the expected document, because ordered_json compares
    // objects member by member in sequence.
    for (const char* number : {"d1", "d2", "d3", "d4", "i32", "i64", "min"}) child(number, "Number");
    for (const char* date : {"dt1", "dt2"}) child(date, "DateTime");
    TLoadRunLists lists;
    lists.dataSources = {source("src", 1)};
    // The format's name is also the collection's name. Both passes write the same _id, so one
    // shared collection would give a duplicate key on the second pass.
    lists.dataTargets = {{"t", prefix + name, {}}};
    lists.mapEntries = {entry};
    load_test::HandOver h;
    const auto w = run("MongoDB", mongoConn(), "MongoDB", mongoConn(), lists, h);
    EXPECT_EQ(w->currCntTotal, 1) << ::testing::PrintToString(h.lines());
    EXPECT_EQ(w->discCntTotal + w->skipCntTotal, 0);
    EXPECT_EQ(held(name), std::vector<json>{expected});
  }
}

// Cassandra doubles, floats, decimals and varints mapped as "Number" reach
// the target as the columns hold them, under both formats: 1e-7 is not 0, a
// double keeps its 17th digit, a varint beyond 2^53 its last one (a float
// as the double of its shortest text).
TEST_F(RegionalLoad, CassandraNumbersKeepTheirValueThroughNumber) {
  auto conn = rudo::test::openCassandra("cassandra");
  const std::string ks = rudo::test::uniqueName("regional");
  rudo::test::cql(*conn, "create keyspace " + ks +
                             " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
  rudo::test::cql(*conn, "create table " + ks + ".nums (id int primary key, d double, f float, m decimal, v varint)");
  rudo::test::cql(*conn, "insert into " + ks + ".nums (id, d, f, m, v) values (1, 1e-7, 0.5, 1.5, 9007199254740993)");
  // As a 32-bit float, 1e20 is really 100000002004087734272. Converting those bits directly to a
  // double would show the extra digits; going by the shortest text gives exactly 1e20, as expected
  // below.
  rudo::test::cql(*conn, "insert into " + ks + ".nums (id, d, f, m, v) values (2, 0.30000000000000004, 1e20, -0.001, 7)");
  const std::string cassandra = json{{"dbtype", "Cassandra"}, {"host", "127.0.0.1"},
                                     {"port", peerPort("cassandra")}, {"user", ""}, {"password", ""},
                                     {"encoding", "UTF8"}}
                                    .dump();
  // Whole numbers, the int key among them, arrive as 64-bit integers, while the decimals 1.5 and
  // -0.001 arrive as doubles.
  const std::vector<json> expected = {
      json::parse(R"({"id":{"$numberLong":"1"},"d":{"$numberDouble":"1e-7"},"f":{"$numberDouble":"0.5"},)"
                  R"("m":{"$numberDouble":"1.5"},"v":{"$numberLong":"9007199254740993"}})"),
      json::parse(R"({"id":{"$numberLong":"2"},"d":{"$numberDouble":"0.30000000000000004"},)"
                  R"("f":{"$numberDouble":"100000000000000000000.0"},"m":{"$numberDouble":"-0.001"},)"
                  R"("v":{"$numberLong":"7"}})")};
  const std::vector<std::pair<const char*, RegionalFormat>> formats = {
      {"cpoint", {"M/d/yyyy", "h:mm:ss AP", '.'}}, {"ccomma", {"d.M.yyyy", "HH:mm:ss", ','}}};
  for (const auto& [name, format] : formats) {
    SCOPED_TRACE(name);
    setRegionalFormat(format);
    TLoadMapEntry entry = load_test::entry("cs", "t");
    entry.children = json::array();
    for (const char* column : {"id", "d", "f", "m", "v"})
      entry.children.push_back({{"source", std::string("cs.") + column},
                                {"target", column},
                                {"targettype", "Number"}});
    TLoadRunLists lists;
    // The query names the table without its keyspace, which is given beside it.
    lists.dataSources = {{"cs", json{{"keyspace", ks}, {"columnfamily", "nums"}, {"query", "select * from nums"}}, 2}};
    lists.dataTargets = {{"t", prefix + name, {}}};
    lists.mapEntries = {entry};
    load_test::HandOver h;
    const auto w = run("Cassandra", cassandra, "MongoDB", mongoConn(), lists, h);
    EXPECT_EQ(w->currCntTotal, 2) << ::testing::PrintToString(h.lines());
    std::vector<json> stored = held(name);
    for (json& doc : stored) doc.erase("_id");  // a new ObjectId
    // Cassandra returns partitions in token order, not by id. With _id erased, each text begins
    // with the id member, so sorting the texts puts row 1 before row 2; with the generated _id
    // still in front, the order would depend on it.
    std::sort(stored.begin(), stored.end(), [](const json& a, const json& b) { return a.dump() < b.dump(); });
    EXPECT_EQ(stored, expected);
  }
}

}  // namespace
