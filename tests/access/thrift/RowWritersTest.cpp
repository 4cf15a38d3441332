/*
 * Writes documents through insertCass and insertHBase to running servers, then reads the stored
 * cells back and compares them. The Cassandra cases run once per server generation, each in its
 * own keyspace, and mostly read through the display routines, which is why the regional format is
 * fixed for their duration. Where display would hide a detail, raw bytes are compared instead. The
 * HBase cases create their own tables and compare cell values directly. Refused input is followed
 * by a read that shows no row was left behind.
 */
#include <gtest/gtest.h>

#include "Hex.h"
#include "ThriftPeers.h"
#include "access/bson/BSONArray.h"
#include "access/bson/BSONBinary.h"
#include "access/bson/BSONObject.h"
#include "access/bson/BSONTimeStamp.h"
#include "access/bson/RegionalFormat.h"
#include "access/thrift/CassandraHelpers.h"
#include "access/thrift/RowWriters.h"
#include "access/thrift/TCassandraConnection.h"
#include "access/thrift/TextEncoder.h"

using rudo::test::cql;
using rudo::test::hex;
using rudo::test::openCassandra;
using rudo::test::uniqueName;
namespace hb = ::apache::hadoop::hbase::thrift;

namespace {

const auto UTF8 = TTextEncoding::UTF8;
const auto ONE = cassandra::ConsistencyLevel::ONE;

// The length comes from the string, so zero bytes inside it count as data.
IBSONBinary binaryOf(const std::string& bytes) {
  auto binary = TBSONBinary::Create();
  binary->GetStream().Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  return binary;
}

// Writes documents as rows of a table on a server of each generation and
// reads them back through the display routines.
class InsertCass : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // Other tests share this setting, so it is saved here and put back in TearDown. The fixed
    // format makes texts such as "2.50" and "2014-01-01 00:00:01" independent of the machine's own
    // settings.
    saved = regionalFormat();
    setRegionalFormat(RegionalFormat{"yyyy-MM-dd", "HH:mm:ss", '.'});
    conn = openCassandra(GetParam());
    ks = uniqueName("rows");
    cql(*conn,
        "create keyspace " + ks + " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
    // "Mixed Case" needs its quotes: CQL folds bare names to lower case and allows no blank in
    // them.
    cql(*conn, "create table " + ks +
                   ".t (id int primary key, name text, qty int, tags set<text>, "
                   "attrs map<text, int>, notes list<text>, data blob, at timestamp, price double, \"Mixed "
                   "Case\" text)");
  }
  void TearDown() override { setRegionalFormat(saved); }

  // The display texts of the row with the given id.
  std::map<std::string, std::string> row(int id, const std::string& table = "t") {
    // The id is the whole primary key, so at most one row comes back.
    auto result = cql(
        *conn, "select * from " + ks + "." + table + std::string(" where id = ").append(std::to_string(id)));
    std::map<std::string, std::string> out;
    // An empty map means that the row does not exist; several tests rely on this to show that
    // nothing was written.
    if (result.rows.empty()) return out;
    // The cache lives for this call only, so no column types are carried over from an earlier
    // read.
    std::vector<std::string> cache;
    cacheTableColumnTypes(*conn, cache, ks, ONE, table);
    // Columns without a value are skipped. A column that was never written is therefore missing
    // from the map, which count() can tell from an empty text.
    for (const auto& column : result.rows[0].columns)
      if (column.__isset.value)
        out[column.name] = getCqlColumnText(result.rows[0], column.name, UTF8,
                                            lookupCachedColumnType(cache, ks, table, column.name),
                                            conn->collectionFieldWidth());
    return out;
  }

  RegionalFormat saved;
  std::unique_ptr<TCassandraConnection> conn;
  std::string ks;
};

}  // namespace

TEST_P(InsertCass, WritesScalarsAndReadsThemBack) {
  auto doc = TBSONObject::Create();
  // The blanks around " name " are dropped before the column is looked up.
  doc->Put("id", 1)->Put(" name ", "x")->Put("data", binaryOf(std::string("\x01\x02", 2)));
  // 1388534401 seconds after the epoch is 2014-01-01 00:00:01 UTC, the text expected below. The
  // quote inside the last value must arrive unchanged.
  doc->Put("at", TBSONTimeStamp::NewFrom(1388534401, 0))->Put("price", 2.5)->Put("Mixed Case", "q\"uote");
  EXPECT_EQ(insertCass(*conn, ks, ONE, doc, "t", UTF8), 1);
  auto values = row(1);
  EXPECT_EQ(values["id"], "1");
  EXPECT_EQ(values["name"], "x");
  EXPECT_EQ(values["data"], "&base64;AQI=");
  EXPECT_EQ(values["at"], "2014-01-01 00:00:01");
  EXPECT_EQ(values["price"], "2.50");
  EXPECT_EQ(values["Mixed Case"], "q\"uote");
}

TEST_P(InsertCass, WritesCollectionsInTheServerGenerationsForm) {
  auto doc = TBSONObject::Create();
  doc->Put("id", 2);
  // The brackets in "a[1]" belong to the element and must not be taken for list syntax.
  doc->Put("tags", TBSONArray::NewFromValues({Variant("a[1]"), Variant("b")}));
  doc->Put("attrs", TBSONObject::Create()->Put("a", 1)->Put("b", 2));
  doc->Put("notes", R"(["n1", "n2"])");  // a JSON list held as text
  EXPECT_EQ(insertCass(*conn, ks, ONE, doc, "t", UTF8), 1);
  auto values = row(2);
  EXPECT_EQ(values["tags"], R"({ "a[1]" , "b" })");
  EXPECT_EQ(values["attrs"], R"({ "a" : 1 , "b" : 2 })");
  EXPECT_EQ(values["notes"], R"([ "n1" , "n2" ])");
  // Counts and lengths inside a collection take 4 bytes on one server and 2 on the other. row()
  // passes this width to the display routine, so a wrong one would misread the elements checked
  // above.
  EXPECT_EQ(conn->collectionFieldWidth(), GetParam() == "cassandra" ? 4 : 2);
}

// Collections held as JSON text keep their integers exact beyond 2^53: the
// server gives back the very 8 bytes of 2^60 + 1 and -(2^60 + 1). (The grid's
// display of collections shows numbers as floats; that reading is not
// checked here.)
TEST_P(InsertCass, BigIntegersInCollectionTextStayExact) {
  cql(*conn, "create table " + ks + ".big (id int primary key, m map<text, bigint>, l list<bigint>)");
  auto doc = TBSONObject::Create();
  // A double has 53 bits of precision, so a detour through one would turn 2^60 + 1 into 2^60 and
  // the last byte from 01 into 00.
  doc->Put("id", 1)->Put("m", R"({"a": 1152921504606846977})")->Put("l", "[-1152921504606846977, 3]");
  EXPECT_EQ(insertCass(*conn, ks, ONE, doc, "big", UTF8), 1);
  // Reads the raw columns rather than going through row(), whose display would lose the digits in
  // question.
  auto result = cql(*conn, "select m, l from " + ks + ".big where id = 1");
  ASSERT_EQ(result.rows.size(), 1u);
  const std::string m = hex(result.rows[0].columns.at(0).value);
  const std::string l = hex(result.rows[0].columns.at(1).value);
  // Compares only the end of the value, because the fields before it differ in width between the
  // servers.
  auto endsWith = [](const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  };
  // "00 08" is the length of the bigint. It matches both widths, being also the last two bytes of
  // 00 00 00 08.
  EXPECT_TRUE(endsWith(m, " 00 08 10 00 00 00 00 00 00 01")) << m;
  // Here a length also stands between two elements, so each width needs its own form. EF followed
  // by seven FF is -(2^60 + 1) in two's complement.
  EXPECT_TRUE(endsWith(l, " 00 08 EF FF FF FF FF FF FF FF 00 08 00 00 00 00 00 00 00 03") ||
              endsWith(l, " 00 08 EF FF FF FF FF FF FF FF 00 00 00 08 00 00 00 00 00 00 00 03"))
      << l;
}

TEST_P(InsertCass, BindsOnlyExactColumnNames) {
  // Name differs from name only in letter case: left out; Null binds an empty value.
  auto doc = TBSONObject::Create();
  doc->Put("id", 3)->Put("qty", Variant::Null())->Put("Name", "not bound")->Put("price", 1.25);
  EXPECT_EQ(insertCass(*conn, ks, ONE, doc, "t", UTF8), 1);
  auto values = row(3);
  EXPECT_EQ(values.count("name"), 0u);
  EXPECT_EQ(values["qty"], "");
  EXPECT_EQ(values["price"], "1.25");

  // No name matches a column exactly, so nothing is bound: the result is 0 and no exception is
  // raised.
  auto nothing = TBSONObject::Create();
  nothing->Put("ID", 4)->Put("NAME", "x");
  EXPECT_EQ(insertCass(*conn, ks, ONE, nothing, "t", UTF8), 0);
  EXPECT_TRUE(row(4).empty());
}

// A name that matches no column in any letter case raises, unlike the names in the test above,
// which differ only in case and are passed over.
TEST_P(InsertCass, RefusesUnknownColumnsAndTablesWithoutTouchingTheStatement) {
  auto doc = TBSONObject::Create();
  // Pasted into the statement, this name would end it and drop the table. It has to fail as an
  // unknown column instead.
  doc->Put("id", 5)->Put("name) values (1); drop table t; --", "x");
  EXPECT_THROW(insertCass(*conn, ks, ONE, doc, "t", UTF8), cassandra::InvalidRequestException);
  EXPECT_THROW(insertCass(*conn, ks, ONE, TBSONObject::NewFrom("id", 5), "t; drop table t", UTF8),
               cassandra::InvalidRequestException);
  // Also shows that the table is still there, since selecting from a dropped one would raise.
  EXPECT_TRUE(row(5).empty());
  // A keyspace and table given in other letter cases are found as CQL finds bare names.
  EXPECT_EQ(insertCass(*conn, " " + ks + " ", ONE, TBSONObject::NewFrom("id", 6), "T", UTF8), 1);
  EXPECT_FALSE(row(6).empty());
}

TEST_P(InsertCass, PicksUpColumnsAddedAfterAnEarlierWrite) {
  // A column list kept from this write would lack "extra", so the second insert works only if the
  // new table's columns are read.
  EXPECT_EQ(insertCass(*conn, ks, ONE, TBSONObject::NewFrom("id", 7), "t", UTF8), 1);
  cql(*conn, "drop table " + ks + ".t");
  cql(*conn, "create table " + ks + ".t (id int primary key, extra text)");
  auto doc = TBSONObject::Create();
  doc->Put("id", 8)->Put("extra", "e");
  EXPECT_EQ(insertCass(*conn, ks, ONE, doc, "t", UTF8), 1);
  EXPECT_EQ(cql(*conn, "select extra from " + ks + ".t where id = 8").rows.at(0).columns.at(0).value, "e");
}

TEST_P(InsertCass, ValueErrorsPropagate) {
  auto doc = TBSONObject::Create();
  // "many" is no integer, so the conversion to the column's type fails.
  doc->Put("id", 9)->Put("qty", "many");
  EXPECT_THROW(insertCass(*conn, ks, ONE, doc, "t", UTF8), ECqlConversionError);
  auto text = TBSONObject::Create();
  // "é" has no ASCII form; the write must fail rather than store a substitute.
  text->Put("id", 9)->Put("name", "é");
  EXPECT_THROW(insertCass(*conn, ks, ONE, text, "t", TTextEncoding::ASCII), ETextEncodingError);
  EXPECT_TRUE(row(9).empty());
}

// The text selects the server in SetUp and the expected width in the collections test.
INSTANTIATE_TEST_SUITE_P(Layouts, InsertCass, ::testing::Values("cassandra", "cassandra2"));

class InsertHBase : public ::testing::Test {
 protected:
  void SetUp() override {
    table = uniqueName("hrows");
    hb::ColumnDescriptor cf, other;
    // Families are declared with their trailing colon, and cells come back under names such as
    // "cf:a".
    cf.name = "cf:";
    other.name = "other:";
    client->createTable(table, {cf, other});
  }

  // Column -> value of a row, read through a scanner.
  std::map<std::string, std::string> row(const std::string& key) {
    // The empty list asks for all columns. The scan starts at the key but does not end there.
    const int id = client->scannerOpen(table, key, {}, {});
    std::vector<hb::TRowResult> rows;
    client->scannerGet(rows, id);
    client->scannerClose(id);
    std::map<std::string, std::string> out;
    // A scan for a missing key stops at the next row after it, so the key is compared before the
    // cells are taken.
    if (!rows.empty() && rows[0].row == key)
      for (const auto& [column, cell] : rows[0].columns) out[column] = cell.value;
    return out;
  }

  rudo::test::HBaseClient client{rudo::test::peerPort("hbase")};
  std::string table;
};

TEST_F(InsertHBase, WritesFamiliesAndQualifiers) {
  auto doc = TBSONObject::Create();
  doc->Put("RowKey", "r1");
  // A qualifier equal to its family in any letter case stands for the empty qualifier, so "CF" is
  // stored under "cf:".
  doc->Put("cf", TBSONObject::Create()->Put("a", "x")->Put("CF", "y"));
  // A dot in a top-level name separates family and qualifier, and the number is stored as the text
  // "5".
  doc->Put("other.q", 5);
  // Blanks around the dot are dropped; OTHER then equals the family and gives "other:".
  doc->Put("other . OTHER", "z");
  // The table has no such family, so this item is left out while the others are written.
  doc->Put("nofamily", "n");
  EXPECT_TRUE(insertHBase(*client.client, table, UTF8, doc));
  const std::map<std::string, std::string> expected = {
      {"cf:a", "x"}, {"cf:", "y"}, {"other:q", "5"}, {"other:", "z"}};
  EXPECT_EQ(row("r1"), expected);
}

TEST_F(InsertHBase, ValueForms) {
  auto doc = TBSONObject::Create();
  doc->Put("rowkey", "r2");
  // Binary values are stored byte for byte, untouched by the text encoding passed below.
  doc->Put("cf.bin", binaryOf(std::string("\0\xFF", 2)));
  doc->Put("cf.list", TBSONArray::NewFromValues({Variant(1), Variant("a")}));
  doc->Put("cf.text", "Grüße");
  EXPECT_TRUE(insertHBase(*client.client, table, TTextEncoding::EightBit, doc));
  auto values = row("r2");
  EXPECT_EQ(hex(values["cf:bin"]), "00 FF");
  EXPECT_EQ(hex(values["cf:text"]), "47 72 FC DF 65");  // "Grüße" in 8 Bit
  EXPECT_EQ(values["cf:list"], TBSONArray::NewFromValues({Variant(1), Variant("a")})->AsJsonReadable());
}

// Without a row key, or without an item for an existing family, the result is false. A missing
// table raises instead, even for a document that holds only a row key.
TEST_F(InsertHBase, NothingToWrite) {
  auto noKey = TBSONObject::Create();
  noKey->Put("cf.a", "x");
  EXPECT_FALSE(insertHBase(*client.client, table, UTF8, noKey));
  auto noFamily = TBSONObject::Create();
  noFamily->Put("rowkey", "r3")->Put("another", "x");
  EXPECT_FALSE(insertHBase(*client.client, table, UTF8, noFamily));
  EXPECT_TRUE(row("r3").empty());
  EXPECT_THROW(insertHBase(*client.client, "missing_table", UTF8, TBSONObject::NewFrom("rowkey", "r")),
               hb::IOError);
}

// Families whose names differ only in letter case are two families: an item
// writes to the family of its exact name, and to a family in another letter
// case only where the table has no exact one and just one such family.
TEST(InsertHBaseFamilies, MatchedExactlyWhereLetterCaseTellsThemApart) {
  rudo::test::HBaseClient client{rudo::test::peerPort("hbase")};
  const std::string table = uniqueName("hcase");
  hb::ColumnDescriptor f, F, g;
  f.name = "f:";
  F.name = "F:";
  g.name = "g:";
  client.client->createTable(table, {f, F, g});
  auto doc = TBSONObject::Create();
  doc->Put("rowkey", "r5");
  // The document must keep f and F as two entries. Each also holds its own name as a qualifier,
  // which again means the empty one.
  doc->PutExact("f", TBSONObject::Create()->Put("q", "small")->Put("f", "own-f"));
  doc->PutExact("F", TBSONObject::Create()->Put("q", "bigF")->Put("F", "own-F"));
  // The table has g but no G, and g is the only family that differs just in case, so the value
  // goes there.
  doc->PutExact("G.q", "by case");
  // "QUI=" decodes to the bytes 41 42, so "AB" is stored and not the typed text.
  doc->PutExact("F.x", "&BASE64;QUI=");
  EXPECT_TRUE(insertHBase(*client.client, table, UTF8, doc));
  std::vector<hb::TRowResult> rows;
  client.client->getRow(rows, table, "r5", {});
  ASSERT_EQ(rows.size(), 1u);
  std::map<std::string, std::string> cells;
  for (const auto& [column, cell] : rows[0].columns) cells[column] = cell.value;
  EXPECT_EQ(cells, (std::map<std::string, std::string>{{"f:q", "small"},
                                                       {"f:", "own-f"},
                                                       {"F:q", "bigF"},
                                                       {"F:", "own-F"},
                                                       {"g:q", "by case"},
                                                       {"F:x", "AB"}}));
  // Invalid Base64 after the marker is refused, never written as other bytes.
  auto bad = TBSONObject::Create();
  bad->Put("rowkey", "r6")->PutExact("f.bad", "&base64;hello world!");
  EXPECT_THROW(insertHBase(*client.client, table, UTF8, bad), ETextEncodingError);
  rows.clear();
  // getRow returns no rows for a missing key, which shows that the refused value left nothing
  // behind.
  client.client->getRow(rows, table, "r6", {});
  EXPECT_TRUE(rows.empty());
}
