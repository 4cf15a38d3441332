// The CQL the in-memory Cassandra server answers, as the workspaces and the
// load send it: selects with conditions and limits, counts, inserts, updates,
// deletes, prepared statements with validator class names, schema tables.

#include <gtest/gtest.h>

#include "ThriftPeers.h"

using rudo::test::cql;
using rudo::test::openCassandra;
using rudo::test::uniqueName;

namespace {

// Four bytes with the highest first, as Cassandra carries an int and the scale of a decimal:
// int32(-5) gives FF FF FF FB. The unsigned copy keeps the shifts free of sign bits.
std::string int32(int v) {
  const auto u = static_cast<uint32_t>(v);
  return {static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
          static_cast<char>(u)};
}

// Every test starts with a new connection and three people, ids 1 to 3 named p1 to p3, whose tags
// are not set. The row counts in the tests build on that.
class CassandraPeer : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    conn = openCassandra(GetParam());
    ks = uniqueName("peer");
    cql(*conn,
        "create keyspace " + ks + " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
    // Makes the keyspace current, so that the statements below can name tables without it.
    cql(*conn, "use " + ks);
    cql(*conn, "create table people (id int primary key, name text, tags list<text>)");
    for (int i = 1; i <= 3; ++i)
      cql(*conn, std::string("insert into people (id, name) values (").append(std::to_string(i)) +
                     std::string(", 'p").append(std::to_string(i)) + "')");
  }
  std::unique_ptr<TCassandraConnection> conn;
  std::string ks;
};

}  // namespace

TEST_P(CassandraPeer, SelectCountUpdateDelete) {
  EXPECT_EQ(cql(*conn, "select * from people").rows.size(), 3u);
  EXPECT_EQ(cql(*conn, "select * from " + ks + ".people limit 2").rows.size(), 2u);
  auto one = cql(*conn, "select name from people where id = 2");
  ASSERT_EQ(one.rows.size(), 1u);
  EXPECT_EQ(one.rows[0].columns[0].value, "p2");
  EXPECT_EQ(one.schema.value_types.at("name"), "org.apache.cassandra.db.marshal.UTF8Type");

  auto count = cql(*conn, "select count(*) from  people where name = 'p3'");
  ASSERT_EQ(count.rows.size(), 1u);
  EXPECT_EQ(count.rows[0].columns[0].name, "count");
  // A count is a bigint: eight bytes, highest first. The explicit length is needed because the
  // text would otherwise end at the first NUL.
  EXPECT_EQ(count.rows[0].columns[0].value, std::string("\0\0\0\0\0\0\0\1", 8));

  // The doubled quote inside the literal stands for one quote, so the stored name is it's.
  cql(*conn, "update people set name = 'it''s', tags = ['a', 'b'] where id = 3");
  EXPECT_EQ(cql(*conn, "select name from people where id = 3").rows[0].columns[0].value, "it's");
  cql(*conn, "delete from people where id = 1");
  EXPECT_EQ(cql(*conn, "select * from people").rows.size(), 2u);
  EXPECT_THROW(cql(*conn, "select nope from people"), cassandra::InvalidRequestException);
  EXPECT_THROW(cql(*conn, "select * from missing"), cassandra::InvalidRequestException);
}

// Literals as the server reads them: integers of any size, decimals with an
// exponent or more digits than 64 bits hold, subnormal doubles, addresses,
// timestamps with a fraction and an offset.
TEST_P(CassandraPeer, LiteralsOfEverySize) {
  cql(*conn, "create table lit (k int primary key, v varint, d decimal, x double, a inet, t timestamp)");
  struct Case {
    std::string column, literal, bytes;
  };
  // A varint takes the fewest bytes that keep its sign: -128 fits in 80, but 128 needs a leading
  // 00. A decimal is a 4-byte scale followed by such a varint: -0.015 is scale 3 and -15, which is
  // F1, and 1E+5 is scale -5 and 1. The two timestamps name one instant, since 14:00 at +0200 is
  // 12:00 UTC, and so they share their bytes.
  const std::vector<Case> cases = {
      {"v", "1234567890123456789012345678901234567890",
       std::string("\x03\xa0\xc9\x20\x75\xc0\xdb\xf3\xb8\xac\xbc\x5f\x96\xce\x3f\x0a\xd2", 17)},
      {"v", "-18446744073709551616", std::string("\xff\0\0\0\0\0\0\0\0", 9)},
      {"v", "-128", std::string("\x80", 1)},
      {"v", "128", std::string("\0\x80", 2)},
      {"d", "1E+5", int32(-5) + std::string("\x01", 1)},
      {"d", "-0.015", int32(3) + std::string("\xf1", 1)},
      {"d", "0.123456789012345678901234567890",
       int32(30) + std::string("\x01\x8e\xe9\x0f\xf6\xc3\x73\xe0\xee\x4e\x3f\x0a\xd2", 13)},
      {"x", "5E-324", std::string("\0\0\0\0\0\0\0\x01", 8)},
      {"a", "'127.0.0.1'", std::string("\x7f\0\0\x01", 4)},
      {"t", "'2024-07-01 12:00:00.250+0000'", std::string("\0\0\x01\x90\x6e\x2a\x8a\xfa", 8)},
      {"t", "'2024-07-01 14:00:00.25+0200'", std::string("\0\0\x01\x90\x6e\x2a\x8a\xfa", 8)},
  };
  for (const Case& c : cases) {
    // An insert on an existing key updates the row, so the cases can share k = 1; each reads back
    // the column it has just written.
    cql(*conn, "insert into lit (k, " + c.column + ") values (1, " + c.literal + ")");
    EXPECT_EQ(cql(*conn, "select " + c.column + " from lit where k = 1").rows.at(0).columns.at(0).value, c.bytes)
        << c.literal;
  }
}

TEST_P(CassandraPeer, PreparedStatementsNameValidators) {
  cassandra::CqlPreparedResult prepared;
  conn->RawAPI().prepare_cql3_query(prepared, "insert into people ( id,name,tags ) values ( ?,?,? )",
                                    cassandra::Compression::NONE);
  EXPECT_EQ(prepared.count, 3);
  EXPECT_EQ(prepared.variable_names, (std::vector<std::string>{"id", "name", "tags"}));
  const std::string m = "org.apache.cassandra.db.marshal.";
  // The types follow the order of the bind markers and are full class names, with the element type
  // of the list in parentheses.
  EXPECT_EQ(prepared.variable_types,
            (std::vector<std::string>{m + "Int32Type", m + "UTF8Type", m + "ListType(" + m + "UTF8Type)"}));

  const bool modern = GetParam() == "cassandra";
  // A list with the single element "x": a count, a length and the byte, with 4-byte fields on the
  // modern server and 2-byte fields on the older one.
  const std::string list = modern ? std::string("\0\0\0\1\0\0\0\1x", 9) : std::string("\0\1\0\1x", 5);
  cassandra::CqlResult result;
  conn->RawAPI().execute_prepared_cql3_query(result, prepared.itemId, {int32(9), "nine", list},
                                             cassandra::ConsistencyLevel::ONE);
  auto row = cql(*conn, "select tags from people where id = 9");
  ASSERT_EQ(row.rows.size(), 1u);
  EXPECT_EQ(row.rows[0].columns[0].value, list);

  // A value of the wrong shape is refused, as a server refuses it.
  const std::string otherWidth = modern ? std::string("\0\1\0\1x", 5) : std::string("\0\0\0\1\0\0\0\1x", 9);
  EXPECT_THROW(conn->RawAPI().execute_prepared_cql3_query(
                   result, prepared.itemId, {int32(10), "ten", otherWidth}, cassandra::ConsistencyLevel::ONE),
               cassandra::InvalidRequestException);
  // The text "1" is one byte, while an int takes four.
  EXPECT_THROW(conn->RawAPI().execute_prepared_cql3_query(result, prepared.itemId, {"1", "ten", list},
                                                          cassandra::ConsistencyLevel::ONE),
               cassandra::InvalidRequestException);
}

TEST_P(CassandraPeer, SchemaTablesOfTheServerGeneration) {
  const bool modern = GetParam() == "cassandra";
  // The two blanks at the end of the statement are part of the test: they must not disturb the
  // parsing of the condition.
  const std::string tables =
      modern
          ? "select table_name from system_schema.tables where keyspace_name = '" + ks + "'  "
          : "select columnfamily_name from system.schema_columnfamilies where keyspace_name = '" + ks + "'  ";
  auto result = cql(*conn, tables);
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(result.rows[0].columns[0].value, "people");
  // Each server knows just the schema tables of its own layout and refuses the other's as an
  // invalid request.
  EXPECT_THROW(
      cql(*conn, modern ? "select * from system.schema_keyspaces" : "select * from system_schema.keyspaces"),
      cassandra::InvalidRequestException);
}

INSTANTIATE_TEST_SUITE_P(Layouts, CassandraPeer, ::testing::Values("cassandra", "cassandra2"));
