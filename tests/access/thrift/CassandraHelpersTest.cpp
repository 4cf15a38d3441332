/*
 * Tests the helpers that turn Cassandra descriptions, validator class names and schema rows into
 * consistency levels and CQL types. The first tests work on plain strings and need no server. The
 * SchemaReads tests open a connection to one of two servers, create a keyspace with one table and
 * ask the helpers about its columns. Reading the schema also settles the collection field width on
 * the connection, so the order of calls matters where that width is checked.
 */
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
  // The two levels are read independently, and each has its own fallback: ONE for reading and ALL
  // for writing. A missing key, a number, a null, an array, an empty text and text that is no JSON
  // end in that fallback instead of an error.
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
  // The rows also fix the edges of the mapping. ReversedType is dropped and its inner type kept, a
  // map's two types are joined by a comma without a blank, and TimeUUIDType becomes plain uuid. A
  // name that is already a CQL type passes through, and an empty validator gives "unknown".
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

// A column's type as read (spelled as the schema of each server generation
// spells it: a CQL type above major version 2, validatorToCqlType's name of
// the validator before) against the marshal class a prepared statement names
// for it: the same type in any spelling (reversed, frozen, blanks, quotes,
// custom classes), another type never.
TEST(CqlTypeNames, ReadTypesAgainstPreparedTypes) {
  const std::string m = "org.apache.cassandra.db.marshal.";
  // Wraps a class the way a clustering column in descending order is reported; the sort order must
  // not count as a change of type.
  const auto reversed = [&](const std::string& v) { return m + "ReversedType(" + v + ")"; };
  struct Case {
    std::string modern;  // the type as system_schema.columns spells it
    std::string validator;
  };
  // The edit corpus's types, and types and classes the test peer has no words for.
  const std::vector<Case> same = {
      {"int", m + "Int32Type"},
      {"bigint", m + "LongType"},
      {"varint", m + "IntegerType"},
      {"decimal", m + "DecimalType"},
      {"double", m + "DoubleType"},
      {"float", m + "FloatType"},
      {"boolean", m + "BooleanType"},
      {"timestamp", m + "TimestampType"},
      {"timestamp", m + "DateType"},
      {"text", m + "UTF8Type"},
      {"varchar", m + "UTF8Type"},
      {"ascii", m + "AsciiType"},
      {"blob", m + "BytesType"},
      {"uuid", m + "UUIDType"},
      {"timeuuid", m + "TimeUUIDType"},
      {"inet", m + "InetAddressType"},
      {"counter", m + "CounterColumnType"},
      {"list<int>", m + "ListType(" + m + "Int32Type)"},
      {"set<text>", m + "SetType(" + m + "UTF8Type)"},
      {"map<text, bigint>", m + "MapType(" + m + "UTF8Type," + m + "LongType)"},
      {"list<blob>", m + "ListType(" + m + "BytesType)"},
      {"map<text, blob>", m + "MapType(" + m + "UTF8Type," + m + "BytesType)"},
      {"set<timestamp>", m + "SetType(" + m + "TimestampType)"},
      {"list<frozen<list<int>>>", m + "ListType(" + m + "FrozenType(" + m + "ListType(" + m + "Int32Type)))"},
      {"frozen<map<text, frozen<set<uuid>>>>", m + "FrozenType(" + m + "MapType(" + m + "UTF8Type," + m +
                                                   "FrozenType(" + m + "SetType(" + m + "UUIDType))))"},
      {"smallint", m + "ShortType"},
      {"tinyint", m + "ByteType"},
      {"date", m + "SimpleDateType"},
      {"time", m + "TimeType"},
      {"frozen<tuple<int, text>>", m + "TupleType(" + m + "Int32Type," + m + "UTF8Type)"},
      {"frozen<address>", m + "UserType(ks,61646472657373,73747265657420:" + m + "UTF8Type)"},
      {"'" + m + "LexicalUUIDType'", m + "LexicalUUIDType"},
  };
  // Every pair is tried plain and wrapped in ReversedType. The last argument is the major version:
  // 3 reads the first argument as a modern spelling, while 0 must accept the modern spelling and,
  // further down, the validator's spelling as well.
  for (const Case& c : same) {
    for (const std::string& validator : {c.validator, reversed(c.validator)}) {
      EXPECT_TRUE(sameCqlColumnType(c.modern, validator, 3)) << c.modern << " " << validator;
      EXPECT_TRUE(sameCqlColumnType(" " + c.modern + " ", validator, 0)) << c.modern << " " << validator;
    }
    // A 2.x schema's validator, read through validatorToCqlType.
    EXPECT_TRUE(sameCqlColumnType(validatorToCqlType(c.validator), c.validator, 2)) << c.validator;
    // The older spelling loses detail: TimeUUIDType is read as "uuid", and that must still match
    // TimeUUIDType here, although the same pair counts as a change under version 3 below.
    EXPECT_TRUE(sameCqlColumnType(validatorToCqlType(c.validator), c.validator, 0)) << c.validator;
  }
  // Near misses that must be told apart: a tuple of one int is not an int, a list is not a set,
  // and a difference in an element type counts however deep it sits, as in the last row, where
  // just the innermost type differs.
  const std::vector<Case> changed = {
      {"int", m + "BytesType"},
      {"text", m + "BytesType"},
      {"ascii", m + "UTF8Type"},
      {"timeuuid", m + "UUIDType"},
      {"uuid", m + "TimeUUIDType"},
      {"int", m + "TupleType(" + m + "Int32Type)"},
      {"smallint", m + "ByteType"},
      {"list<int>", m + "ListType(" + m + "LongType)"},
      {"list<int>", m + "SetType(" + m + "Int32Type)"},
      {"map<text, bigint>", m + "MapType(" + m + "UTF8Type," + m + "BytesType)"},
      {"list<frozen<list<int>>>", m + "ListType(" + m + "FrozenType(" + m + "ListType(" + m + "BytesType)))"},
  };
  for (const Case& c : changed) {
    EXPECT_FALSE(sameCqlColumnType(c.modern, c.validator, 3)) << c.modern << " " << c.validator;
    EXPECT_FALSE(sameCqlColumnType(c.modern, reversed(c.validator), 3)) << c.modern << " " << c.validator;
  }
  // Under version 2 the spelling is looser about uuid, but blob against int or text is still a
  // change, inside a list too.
  for (const auto& [read, validator] :
       std::vector<std::pair<std::string, std::string>>{{"int", m + "BytesType"},
                                                        {"text", m + "BytesType"},
                                                        {"list<text>", m + "ListType(" + m + "BytesType)"}})
    EXPECT_FALSE(sameCqlColumnType(read, validator, 2)) << read << " " << validator;
  // Version 3 keeps timeuuid apart and looks through ReversedType; version 2 gives the coarser
  // name that validatorToCqlType gives.
  EXPECT_EQ(schemaCqlType(m + "ReversedType(" + m + "TimeUUIDType)", 3), "timeuuid");
  EXPECT_EQ(schemaCqlType(m + "TimeUUIDType", 2), "uuid");
}

TEST(CqlTypeNames, CollectionParts) {
  std::string key, value;
  // Both parts come back in lower case and without blanks around them, whatever the spelling. The
  // same two strings are reused, so the second call must replace what the first one left.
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
  // An entry reads keyspace.table.column:type. The list holds traps for a search by substring:
  // "oks.t.c" ends in "ks.t.c", and "id2" starts with "id". The blanks around the last type must
  // not reach the caller.
  const std::vector<std::string> cache = {"oks.t.c:int", "ks.users.id:uuid", "ks.users.tags:set<text>",
                                          "ks.users.id2: bigint "};
  EXPECT_EQ(lookupCachedColumnType(cache, "ks", "users", "id"), "uuid");
  // Names are compared without regard to case, and the type comes back as stored.
  EXPECT_EQ(lookupCachedColumnType(cache, "KS", "Users", "TAGS"), "set<text>");
  EXPECT_EQ(lookupCachedColumnType(cache, "ks", "users", "id2"), "bigint");
  EXPECT_EQ(lookupCachedColumnType(cache, "ks", "t", "c"), "");  // not a part of oks.t.c
  EXPECT_EQ(lookupCachedColumnType(cache, "ks", "users", "name"), "");
}

// Schema reads against a server of each layout.
class SchemaReads : public ::testing::TestWithParam<std::string> {
 protected:
  // Gives each test its own connection and a keyspace of its own with one table. The table has six
  // columns, three of them in the primary key: device and day form the partition key and seq is
  // the clustering column. The tests below rely on those counts, so a change here changes their
  // expected numbers.
  void SetUp() override {
    conn = openCassandra(GetParam());
    ks = uniqueName("schema");
    cql(*conn,
        "create keyspace " + ks + " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
    cql(*conn, "create table " + ks +
                   ".events (device text, day int, seq bigint, tags set<text>, "
                   "attrs map<text, int>, note text, primary key ((device, day), seq))");
  }
  // True for the server expected to report major version 3 and to use 4-byte collection fields;
  // the other one reports 2 and uses 2-byte fields.
  bool modern() const { return GetParam() == "cassandra"; }

  std::unique_ptr<TCassandraConnection> conn;
  std::string ks;
  const std::string description = R"({"readlevel":"ONE"})";
};

TEST_P(SchemaReads, MajorVersionDecidesLayoutAndCollectionWidth) {
  // This must come before the version is read: the width starts at 2 and is raised as a side
  // effect of learning the version, not by the opening of the connection.
  EXPECT_EQ(conn->collectionFieldWidth(), 2);  // nothing known yet
  EXPECT_EQ(getCassandraMajorVersion(*conn, cassandra::ConsistencyLevel::ONE), modern() ? 3 : 2);
  EXPECT_EQ(conn->collectionFieldWidth(), modern() ? 4 : 2);
}

TEST_P(SchemaReads, ColumnTypes) {
  const auto one = cassandra::ConsistencyLevel::ONE;
  EXPECT_EQ(getColumnCqlType(*conn, ks, "events", one, "seq"), "bigint");
  // Blanks around the keyspace, table and column names are ignored.
  EXPECT_EQ(getColumnCqlType(*conn, " " + ks + " ", "events ", one, " day"), "int");
  EXPECT_EQ(getColumnCqlType(*conn, ks, "events", one, "tags"), "set<text>");
  // The modern layout stores the CQL text with a blank after the comma; the older one stores a
  // validator, whose translation has none.
  EXPECT_EQ(getColumnCqlType(*conn, ks, "events", one, "attrs"),
            modern() ? "map<text, int>" : "map<text,int>");
  // The table has no such column; the name, in any case, stands for the result of count(*), which
  // is a bigint. Another unknown name falls back to text on the next line.
  EXPECT_EQ(getColumnCqlType(*conn, ks, "events", one, "Count"), "bigint");
  EXPECT_EQ(getColumnCqlType(*conn, ks, "events", one, "missing"), "text");
  // Names travel as bound values: a quote in a name finds nothing and breaks nothing.
  EXPECT_EQ(getColumnCqlType(*conn, ks + "' or keyspace_name = '" + ks, "events", one, "seq"), "text");
  // This test never asks for the version itself, so the column lookups alone must have settled the
  // width.
  EXPECT_EQ(conn->collectionFieldWidth(), modern() ? 4 : 2);
}

TEST_P(SchemaReads, KeyColumns) {
  EXPECT_TRUE(isPrimaryKeyColumn(*conn, ks, "events", description, "device"));
  EXPECT_TRUE(isPrimaryKeyColumn(*conn, ks, "events", description, "day"));
  EXPECT_TRUE(isPrimaryKeyColumn(*conn, ks, "events", description, "seq"));  // clustering
  EXPECT_FALSE(isPrimaryKeyColumn(*conn, ks, "events", description, "note"));
  EXPECT_FALSE(isPrimaryKeyColumn(*conn, ks, "events", description, "missing"));
  // Partition and clustering columns count together: device, day and seq. A table that does not
  // exist gives 0 and no error.
  EXPECT_EQ(countKeyColumns(*conn, ks, "events", description), 3);
  EXPECT_EQ(countKeyColumns(*conn, ks, "nothing", description), 0);
}

TEST_P(SchemaReads, CacheFillsOncePerColumn) {
  // "kept" is no real type, so finding it afterwards proves that the existing entry was not
  // replaced. The other five columns are added, which makes 6, and the second call finds them
  // present and adds nothing.
  std::vector<std::string> cache = {ks + ".events.seq:kept"};
  cacheTableColumnTypes(*conn, cache, ks, cassandra::ConsistencyLevel::ONE, "events");
  EXPECT_EQ(cache.size(), 6u);
  EXPECT_EQ(lookupCachedColumnType(cache, ks, "events", "seq"), "kept");
  EXPECT_EQ(lookupCachedColumnType(cache, ks, "events", "tags"), "set<text>");
  EXPECT_EQ(lookupCachedColumnType(cache, ks, "events", "device"), "text");
  cacheTableColumnTypes(*conn, cache, ks, cassandra::ConsistencyLevel::ONE, "events");
  EXPECT_EQ(cache.size(), 6u);
}

// Runs each SchemaReads test once per server layout; the string reaches openCassandra and modern()
// as the parameter.
INSTANTIATE_TEST_SUITE_P(Layouts, SchemaReads, ::testing::Values("cassandra", "cassandra2"));
