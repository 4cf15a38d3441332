#include <gtest/gtest.h>

#include "ThriftPeers.h"
#include "access/thrift/CassandraHelpers.h"

using rudo::test::cql;
using rudo::test::openCassandra;
using rudo::test::uniqueName;

TEST(ConsistencyLevels, FromDescription) {
  struct Case {
    std::string description;
    TConsistencyLevel read, write;
  };
  using CL = cassandra::ConsistencyLevel;
  const std::vector<Case> cases = {
      {R"({"readlevel":"QUORUM","writelevel":"LOCAL_SERIAL"})", CL::QUORUM, CL::LOCAL_SERIAL},
      {R"({"readlevel":"EACH_QUORUM","writelevel":"THREE"})", CL::EACH_QUORUM, CL::THREE},
      {R"({"readlevel":"one","writelevel":"all"})", CL::ONE, CL::ALL},  // spelling counts
      {R"({"readlevel":"TWO"})", CL::TWO, CL::ALL},
      {R"({"writelevel":"ANY"})", CL::ONE, CL::ANY},
      {R"({"readlevel":5,"writelevel":null})", CL::ONE, CL::ALL},
      {"not json", CL::ONE, CL::ALL},
      {"", CL::ONE, CL::ALL},
      {"[1,2]", CL::ONE, CL::ALL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readConsistencyLevel(c.description), c.read) << c.description;
    EXPECT_EQ(writeConsistencyLevel(c.description), c.write) << c.description;
  }
}

TEST(CqlTypeNames, ValidatorsToTypes) {
  const std::string m = "org.apache.cassandra.db.marshal.";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {m + "ListType(" + m + "UTF8Type)", "list<text>"},
      {m + "MapType(" + m + "UTF8Type," + m + "Int32Type)", "map<text,int>"},
      {m + "SetType(" + m + "LongType)", "set<bigint>"},
      {m + "AsciiType", "ascii"},
      {m + "LongType", "bigint"},
      {m + "BytesType", "blob"},
      {m + "BooleanType", "boolean"},
      {m + "DecimalType", "decimal"},
      {m + "DoubleType", "double"},
      {m + "FloatType", "float"},
      {m + "Int32Type", "int"},
      {m + "UTF8Type", "text"},
      {m + "TimestampType", "timestamp"},
      {m + "UUIDType", "uuid"},
      {m + "TimeUUIDType", "uuid"},
      {m + "IntegerType", "varint"},
      {m + "ReversedType(" + m + "Int32Type)", "int"},
      {m + "CounterColumnType", "counter"},
      {"text", "text"},
      {"", "unknown"},
  };
  for (const auto& [validator, type] : cases) EXPECT_EQ(validatorToCqlType(validator), type) << validator;
}

TEST(CqlTypeNames, CollectionParts) {
  std::string key, value;
  parseMapKeyValueTypes("map<Text, INT>", key, value);
  EXPECT_EQ(key, "text");
  EXPECT_EQ(value, "int");
  parseMapKeyValueTypes("map< ascii ,timestamp >", key, value);
  EXPECT_EQ(key, "ascii");
  EXPECT_EQ(value, "timestamp");
  EXPECT_EQ(parseCollectionElementType("set< TEXT >"), "text");
  EXPECT_EQ(parseCollectionElementType("list<bigint>"), "bigint");
}

TEST(ColumnTypeCache, LooksUpWholeNames) {
  const std::vector<std::string> cache = {"oks.t.c:int", "ks.users.id:uuid", "ks.users.tags:set<text>",
                                          "ks.users.id2: bigint "};
  EXPECT_EQ(lookupCachedColumnType(cache, "ks", "users", "id"), "uuid");
  EXPECT_EQ(lookupCachedColumnType(cache, "KS", "Users", "TAGS"), "set<text>");
  EXPECT_EQ(lookupCachedColumnType(cache, "ks", "users", "id2"), "bigint");
  EXPECT_EQ(lookupCachedColumnType(cache, "ks", "t", "c"), "");  // not a part of oks.t.c
  EXPECT_EQ(lookupCachedColumnType(cache, "ks", "users", "name"), "");
}

// Schema reads against a server of each layout.
class SchemaReads : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    conn = openCassandra(GetParam());
    ks = uniqueName("schema");
    cql(*conn,
        "create keyspace " + ks + " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
    cql(*conn, "create table " + ks +
                   ".events (device text, day int, seq bigint, tags set<text>, "
                   "attrs map<text, int>, note text, primary key ((device, day), seq))");
  }
  bool modern() const { return GetParam() == "cassandra"; }

  std::unique_ptr<TCassandraConnection> conn;
  std::string ks;
  const std::string description = R"({"readlevel":"ONE"})";
};

TEST_P(SchemaReads, MajorVersionDecidesLayoutAndCollectionWidth) {
  EXPECT_EQ(conn->collectionFieldWidth(), 2);  // nothing known yet
  EXPECT_EQ(getCassandraMajorVersion(*conn, cassandra::ConsistencyLevel::ONE), modern() ? 3 : 2);
  EXPECT_EQ(conn->collectionFieldWidth(), modern() ? 4 : 2);
}

TEST_P(SchemaReads, ColumnTypes) {
  const auto one = cassandra::ConsistencyLevel::ONE;
  EXPECT_EQ(getColumnCqlType(*conn, ks, "events", one, "seq"), "bigint");
  EXPECT_EQ(getColumnCqlType(*conn, " " + ks + " ", "events ", one, " day"), "int");
  EXPECT_EQ(getColumnCqlType(*conn, ks, "events", one, "tags"), "set<text>");
  EXPECT_EQ(getColumnCqlType(*conn, ks, "events", one, "attrs"),
            modern() ? "map<text, int>" : "map<text,int>");
  EXPECT_EQ(getColumnCqlType(*conn, ks, "events", one, "Count"), "bigint");
  EXPECT_EQ(getColumnCqlType(*conn, ks, "events", one, "missing"), "text");
  // Names travel as bound values: a quote in a name finds nothing and breaks nothing.
  EXPECT_EQ(getColumnCqlType(*conn, ks + "' or keyspace_name = '" + ks, "events", one, "seq"), "text");
  EXPECT_EQ(conn->collectionFieldWidth(), modern() ? 4 : 2);
}

TEST_P(SchemaReads, KeyColumns) {
  EXPECT_TRUE(isPrimaryKeyColumn(*conn, ks, "events", description, "device"));
  EXPECT_TRUE(isPrimaryKeyColumn(*conn, ks, "events", description, "day"));
  EXPECT_TRUE(isPrimaryKeyColumn(*conn, ks, "events", description, "seq"));  // clustering
  EXPECT_FALSE(isPrimaryKeyColumn(*conn, ks, "events", description, "note"));
  EXPECT_FALSE(isPrimaryKeyColumn(*conn, ks, "events", description, "missing"));
  EXPECT_EQ(countKeyColumns(*conn, ks, "events", description), 3);
  EXPECT_EQ(countKeyColumns(*conn, ks, "nothing", description), 0);
}

TEST_P(SchemaReads, CacheFillsOncePerColumn) {
  std::vector<std::string> cache = {ks + ".events.seq:kept"};
  cacheTableColumnTypes(*conn, cache, ks, cassandra::ConsistencyLevel::ONE, "events");
  EXPECT_EQ(cache.size(), 6u);
  EXPECT_EQ(lookupCachedColumnType(cache, ks, "events", "seq"), "kept");
  EXPECT_EQ(lookupCachedColumnType(cache, ks, "events", "tags"), "set<text>");
  EXPECT_EQ(lookupCachedColumnType(cache, ks, "events", "device"), "text");
  cacheTableColumnTypes(*conn, cache, ks, cassandra::ConsistencyLevel::ONE, "events");
  EXPECT_EQ(cache.size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, SchemaReads, ::testing::Values("cassandra", "cassandra2"));
