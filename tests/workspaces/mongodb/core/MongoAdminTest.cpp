// Database, collection and index administration of the MongoDB window
// without the window, against the test server (and the stand-in shell for
// the index list of newer servers).

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "access/bson/BSONArray.h"
#include "access/bson/BSONBinary.h"
#include "access/bson/BSONItem.h"
#include "access/mongo/MongoDBCursor.h"
#include "access/mongo/MongoTestSupport.h"
#include "shell/core/MongoShellText.h"
#include "shell/core/Settings.h"
#include "support/TestPaths.h"
#include "workspaces/mongodb/core/MongoAdmin.h"
#include "workspaces/mongodb/core/MongoIndexes.h"

namespace {

using Rows = std::vector<TAttributeRow>;

TEST(MongoNewDatabaseName, ReservedCharactersAndLength) {
  // An accepted name gives an empty text, so the table compares emptiness alone. The NUL case is
  // built with an explicit length of 3, because a plain literal would end at the NUL and test just
  // "a". The last two cases pin the length limit: 63 characters pass, 64 do not.
  const std::pair<std::string, bool> cases[] = {
      {"shop", true},           {"shop_2024-x", true},    {"", false},
      {"a.b", false},           {"a/b", false},           {"a\\b", false},
      {"a b", false},           {"a\"b", false},          {"a$b", false},
      {std::string("a\0b", 3), false}, {std::string(63, 'x'), true}, {std::string(64, 'x'), false},
  };
  for (const auto& [name, ok] : cases) EXPECT_EQ(mongoNewDatabaseNameError(name).empty(), ok) << name;
  EXPECT_EQ(mongoNewDatabaseNameError(""), "Database name is not specified.");
}

TEST(MongoDropRefusals, DatabasesAndSystemCollections) {
  // The name is trimmed and compared without regard to case, but as a whole: " ADMIN " is refused
  // while "adminx" passes. A name of blanks alone counts as not given.
  EXPECT_EQ(mongoDropDatabaseRefusal(" ADMIN "), "Unable to drop this database.");
  EXPECT_EQ(mongoDropDatabaseRefusal("Local"), "Unable to drop this database.");
  EXPECT_EQ(mongoDropDatabaseRefusal("adminx"), "");
  EXPECT_EQ(mongoDropDatabaseRefusal("  "), "Database name is not specified.");
  // The name need not begin with "system" to be refused; here it follows "my". The command only
  // changes the verb in the message.
  EXPECT_EQ(mongoCollectionCommandRefusal(TCollectionCommand::Drop, "shop", "mysystem.log"),
            "Unable to drop system MongoDB collection.");
  EXPECT_EQ(mongoCollectionCommandRefusal(TCollectionCommand::Clear, "shop", "mysystem.log"),
            "Unable to clear system MongoDB collection.");
  EXPECT_EQ(mongoCollectionCommandRefusal(TCollectionCommand::Clear, " ", "orders"), "Database name is not specified.");
  EXPECT_EQ(mongoCollectionCommandRefusal(TCollectionCommand::Drop, "shop", ""), "Collection name is not specified.");
  EXPECT_EQ(mongoCollectionCommandRefusal(TCollectionCommand::Drop, "shop", "orders"), "");
  // The last argument holds the names already present. The new name is matched against them after
  // trimming and without regard to case, so "ORDERS " collides with "orders".
  EXPECT_EQ(mongoCreateCollectionRefusal("", "x", {}), "Database is not specified.");
  EXPECT_EQ(mongoCreateCollectionRefusal("shop", " ", {}), "Collection name is not specified.");
  EXPECT_EQ(mongoCreateCollectionRefusal("shop", "ORDERS ", {"orders"}), "Collection already exists.");
}

TEST(MongoSampleDocument, EveryTypeAndNestingToAnyDepth) {
  const TDateTime now = 45000.5;
  // No rows give an empty document, not a null one; a later test relies on this to start a chain
  // of Put calls.
  EXPECT_EQ(buildSampleDocument({}, now)->Count(), 0);

  const Rows leaves = {{"s", "String", {}}, {"i", "Integer", {}}};
  // Thirteen rows leave nine members: the row without a name, the row with an empty name and the
  // one of unknown type "Currency" are left out, and the second "s" merges into the first.
  const Rows rows = {
      {"s", "String", {}},        {"i", "Integer", {}},         {"l", "Int64", {}},
      {"d", "Double", {}},        {"t", "DateTime", {}},        {"b", "Boolean", {}},
      {"bin", "Binary", {}},      {std::nullopt, "String", {}}, {"", "Integer", {}},
      {"odd", "Currency", {}},    {"c", "Collection", {}},
      {"deep", "Nested Object", {{"inner", "Collection", {{"leaf", "Nested Object", leaves}}}}},
      {"s", "Boolean", {}},  // a later row of the same name: the first place, the later value
  };
  IBSONObject doc = buildSampleDocument(rows, now);
  std::vector<std::string> names;
  for (int i = 0; i < doc->Count(); ++i) names.push_back(doc->GetItem(i)->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"s", "i", "l", "d", "t", "b", "bin", "c", "deep"}));
  // The type is that of the last "s" row, although the member keeps the place of the first one.
  EXPECT_EQ(doc->Find("s")->ValueType(), bvtBoolean);
  EXPECT_EQ(doc->Find("i")->ValueType(), bvtInteger);
  // An Int64 row reads back with the same value type as an Integer row, so this type alone does
  // not tell the two widths apart.
  EXPECT_EQ(doc->Find("l")->ValueType(), bvtInteger);
  EXPECT_EQ(doc->Find("i")->GetAsInteger(), 100);
  EXPECT_EQ(doc->Find("d")->GetAsFloat(), 100.12);
  EXPECT_EQ(doc->Find("t")->GetAsDateTime(), now);
  EXPECT_EQ(doc->Find("bin")->GetAsBSONBinary()->GetSize(), 0);
  EXPECT_EQ(doc->Find("bin")->GetAsBSONBinary()->GetSubType(), 0);
  IBSONArray empty = doc->Find("c")->GetAsBSONArray();
  // A "Collection" row without children becomes an array holding one empty document, not an empty
  // array. With children, that single document carries them, which is why the checks below go
  // through GetItem(0).
  ASSERT_EQ(empty->Count(), 1);
  EXPECT_EQ(empty->GetItem(0)->GetAsBSONObject()->Count(), 0);
  // Depth three: a document holding an array holding a document.
  IBSONArray inner = doc->Find("deep")->GetAsBSONObject()->Find("inner")->GetAsBSONArray();
  ASSERT_EQ(inner->Count(), 1);
  IBSONObject leaf = inner->GetItem(0)->GetAsBSONObject()->Find("leaf")->GetAsBSONObject();
  // The same rows built at the top level must give the same text, so nesting changes nothing in
  // how a row turns into a member. Both builds are given `now`, so a date row could not make them
  // differ.
  EXPECT_EQ(leaf->AsJson(), buildSampleDocument(leaves, now)->AsJson());
  EXPECT_EQ(leaf->Find("s")->GetAsString(), "String Value");
}

TEST(MongoStatistics, CaptionsInTheServersOrderWithTheIndexTotal) {
  // Members are added in an order unlike that of the captions' meaning, so a routine that sorted
  // or grouped its rows would fail. "ns" is put between two members that are shown, to prove that
  // leaving it out does not disturb its neighbours.
  IBSONObject answer = TBSONObject::Create();
  answer->Put("nindexes", 2);
  answer->Put("ns", "shop.orders");
  answer->Put("capped", false);
  answer->Put("count", 3);
  IBSONObject sizes = TBSONObject::NewFrom("_id_", 4096);
  sizes->Put("when_1", 1000.5);
  answer->Put("indexSizes", sizes);
  answer->Put("avgObjSize", 12.5);
  std::vector<std::pair<std::string, std::string>> shown;
  for (const TStatisticsRow& r : collectionStatisticsRows(answer))
    shown.emplace_back(r.property, statisticsValueText(r.value));
  // Six members become seven rows: "ns" gives none, and "indexSizes" gives three, its total first
  // and then one for each index. The total is 4096 + 1000.5 = 5096.5, so the sum has to be kept as
  // a floating-point number.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Index Count", "2"},
      {"Capped", "false"},
      {"Document Count", "3"},
      {"Total Size of Indexes in Bytes", "5096.5"},
      {"Size of Index: _id_", "4096"},
      {"Size of Index: when_1", "1000.5"},
      {"Average Document Size", "12.5"},
  };
  EXPECT_EQ(shown, expected);

  // An "indexSizes" without members still gives its total row, with 0.0, and no row for a single
  // index.
  IBSONObject none = TBSONObject::NewFrom("indexSizes", TBSONObject::Create());
  std::vector<TStatisticsRow> total = collectionStatisticsRows(none);
  ASSERT_EQ(total.size(), 1u);
  EXPECT_EQ(total[0].value.asDouble(), 0.0);

  // The database's own name gives no row, while a size of zero does. The rows again follow the
  // order of the members in the answer.
  IBSONObject db = TBSONObject::Create();
  db->Put("indexSize", 8192);
  db->Put("db", "shop");
  db->Put("collections", 2);
  db->Put("fileSize", 0);
  std::vector<std::string> dbRows;
  for (const TStatisticsRow& r : databaseStatisticsRows(db)) dbRows.push_back(r.property);
  EXPECT_EQ(dbRows, (std::vector<std::string>{"Indexes Size in Bytes", "Collection Count", "File Size in Bytes"}));
}

// Tests that need a server: the base class supplies the connection `mongo`, the database `db` and
// its name `dbName`.
class MongoAdmin : public mongotest::MongoPeerTest {
 protected:
  // The list is a document whose members are documents themselves, each with a "name". The result
  // of Find is used unchecked, so an entry without a name would break the test here. Names come in
  // the order of the list, without sorting.
  std::vector<std::string> collections() {
    std::vector<std::string> names;
    IBSONObject list = db->GetUserCollections();
    for (int i = 0; i < list->Count(); ++i)
      names.push_back(list->GetItem(i)->GetAsBSONObject()->Find("name")->GetAsString());
    return names;
  }
};

TEST_F(MongoAdmin, CreateAndDropDatabases) {
  std::string created;
  // MongoDB creates a database on its first write, so without this insert the name would not be
  // found as existing below.
  db->GetCollection("seed")->Insert(TBSONObject::NewFrom("a", 1));
  std::string upper = dbName;
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(createMongoDatabase(mongo, "  " + upper + " ", created), "Database already exists.");
  EXPECT_EQ(createMongoDatabase(mongo, " " + dbName, created), "Database already exists.");
  // A refusal leaves the output name untouched; it is filled in when the database has been made.
  EXPECT_TRUE(created.empty());
  EXPECT_NE(createMongoDatabase(mongo, "bad.name", created), "");

  // The name is cut so that the suffix cannot push it over the limit: 50 + 4 = 54 characters at
  // most, below 63.
  const std::string fresh = dbName.substr(0, 50) + "_new";
  // Removes what an interrupted earlier run may have left, which would turn the next call into an
  // "already exists" refusal.
  mongo.dropDatabase(fresh);
  EXPECT_EQ(createMongoDatabase(mongo, " " + fresh + " ", created), "");
  EXPECT_EQ(created, fresh);
  // The test collection was made and dropped again.
  EXPECT_EQ(mongo.getDB(fresh)->GetCollection("bramwel_kist_test")->Count(), 0);
  IBSONObject left = mongo.getDB(fresh)->GetUserCollections();
  EXPECT_EQ(left->Count(), 0);
  // The drop has to succeed although the database holds no user collection any more. The list of
  // names is then read from the server, so the check does not rest on the returned text alone.
  EXPECT_EQ(dropMongoDatabase(mongo, fresh), "");
  std::vector<std::string> names;
  mongo.GetDatabaseNames(names);
  EXPECT_EQ(std::find(names.begin(), names.end(), fresh), names.end());
}

TEST_F(MongoAdmin, ClearKeepsTheCollectionAndItsIndexes) {
  TMongoCollection* orders = db->GetCollection("orders");
  for (int i = 0; i < 5; ++i) orders->Insert(TBSONObject::NewFrom("qty", i));
  // The index is made before clearing, so that finding it afterwards shows that the collection was
  // emptied and not dropped and made again.
  ASSERT_EQ(createMongoIndex(*db, "orders", TBSONObject::NewFrom("qty", 1), "qty_1"), "");
  EXPECT_EQ(clearMongoCollection(*db, "orders"), "");
  EXPECT_EQ(orders->Count(), 0);
  EXPECT_EQ(collections(), std::vector<std::string>{"orders"});
  std::string error;
  // With `false` the list is read over the connection instead of through the shell, so the empty
  // description "{}" is enough here.
  auto indexes = listMongoIndexes(mongo, "{}", dbName, "orders", false, error);
  ASSERT_TRUE(indexes);
  // The server's own index on "_id" is left out of the list, so one entry remains of two.
  ASSERT_EQ(indexes->size(), 1u);
  EXPECT_EQ(indexes->front().name, "qty_1");

  // A capped collection the server refuses to empty: its message, nothing lost.
  IBSONObject create = TBSONObject::NewFrom("create", "log");
  // The server takes the command's name from the first member, so the options have to be appended
  // after "create". A capped collection also needs a size in bytes.
  create->Put("capped", true);
  create->Put("size", 100000);
  ASSERT_EQ(getCommandErrorText(db->RunCommand(create)), "");
  db->GetCollection("log")->Insert(TBSONObject::NewFrom("line", 1));
  const std::string refused = clearMongoCollection(*db, "log");
  // Code and message are joined by a bare carriage return. The text is searched for, not compared,
  // so that whatever surrounds it does not matter.
  EXPECT_NE(refused.find("Error Code: 10101\rError Message: cannot remove from a capped collection"),
            std::string::npos)
      << refused;
  EXPECT_EQ(db->GetCollection("log")->Count(), 1);
}

TEST_F(MongoAdmin, DropCollectionAndStatisticsFromTheServer) {
  // Creating the collection stores the sample document in it, which accounts for the count of 1
  // here and in the statistics below.
  ASSERT_EQ(createMongoCollection(*db, "orders", buildSampleDocument({{"a", "String", {}}}, 1.0)), "");
  EXPECT_EQ(db->GetCollection("orders")->Count(), 1);
  std::string error;
  auto stats = collectionStatistics(*db, "orders", error);
  ASSERT_TRUE(stats) << error;
  EXPECT_EQ(stats->front().property, "Document Count");
  EXPECT_EQ(statisticsValueText(stats->front().value), "1");
  // A failure gives no rows at all and puts the server's message into `error`. The message goes on
  // with the collection's full name, which differs from test to test, so it is matched up to the
  // bracket.
  EXPECT_FALSE(collectionStatistics(*db, "missing", error));
  EXPECT_NE(error.find("Error Code: 26\rError Message: Collection ["), std::string::npos) << error;
  auto dbStats = databaseStatistics(*db, error);
  ASSERT_TRUE(dbStats) << error;
  EXPECT_EQ(dbStats->front().property, "Collection Count");

  EXPECT_EQ(dropMongoCollection(*db, "orders"), "");
  // Dropping twice is not silently accepted: the second call returns the server's "ns not found".
  EXPECT_EQ(dropMongoCollection(*db, "orders"), "Error Code: 26\rError Message: ns not found");
}

// ---- Indexes ----

TEST(MongoIndexList, FirstBalancedListOfTheShellsOutput) {
  // Text before and after the list is ignored, including a stray "]". Brackets inside quoted
  // strings do not count, even after an escaped quote. In "[ [ 1 ]" the depth goes 1, 2, 1 and
  // never returns to 0, so there is no list.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"3.2.22\n[ { \"a\" : [ 1, [2] ] } ]\ntrailing ]", "[ { \"a\" : [ 1, [2] ] } ]"},
      {"x [ \"a]\", \"b\\\"]\" ] y", "[ \"a]\", \"b\\\"]\" ]"},
      {"no list here", std::nullopt},
      {"[ [ 1 ]", std::nullopt},
  };
  for (const auto& [text, list] : cases) EXPECT_EQ(firstJsonList(text), list) << text;
}

TEST(MongoIndexModes, ViewingForAListedNameDesigningOtherwise) {
  // The second entry's key text is an array, not a document, so it is listed but has no key rows
  // to show.
  const std::vector<TMongoIndexEntry> entries = {{"qty_1", R"({"qty":1,"kind":-1})"}, {"broken", "[1]"}};
  // The name is trimmed and matched without regard to case. The rows hold the key names in index
  // order; the direction, such as -1 for "kind", is not part of them.
  EXPECT_EQ(mongoIndexKeyRows(entries, " QTY_1 "), (std::vector<std::string>{"qty", "kind"}));
  // No result means that the name is not one to view: it is unlisted, its key cannot be read as a
  // document, or it is empty.
  EXPECT_FALSE(mongoIndexKeyRows(entries, "qty_1x"));
  EXPECT_FALSE(mongoIndexKeyRows(entries, "broken"));
  EXPECT_FALSE(mongoIndexKeyRows(entries, ""));

  IBSONObject key;
  const std::pair<std::vector<std::string>, std::string> refusals[] = {
      {{}, "No index keys are specified."},
      {{"a", " "}, "No key name is provided."},
  };
  for (const auto& [rows, error] : refusals) EXPECT_EQ(buildMongoIndexKey("db", "c", "i", rows, key), error);
  EXPECT_EQ(buildMongoIndexKey(" ", "c", "i", {"a"}, key), "MongoDB database name is not specified.");
  EXPECT_EQ(buildMongoIndexKey("db", "", "i", {"a"}, key), "Collection name is not specified.");
  EXPECT_EQ(buildMongoIndexKey("db", "c", " ", {"a"}, key), "Index name is not specified.");
  // Names are trimmed before duplicates are dropped, so " b " and "b" are one key, which keeps its
  // first place: the result is b:1, a:1. Order matters, since a compound index on (b, a) is not
  // the same as one on (a, b).
  EXPECT_EQ(buildMongoIndexKey("db", "c", "i", {" b ", "a", "b"}, key), "");
  EXPECT_EQ(key->AsJson(), buildSampleDocument({}, 0)->Put("b", 1)->Put("a", 1)->AsJson());
}

class MongoIndexes : public mongotest::MongoPeerTest {
 protected:
  void SetUp() override {
    mongotest::MongoPeerTest::SetUp();
    saved = MongoDBshellExe;
    MongoDBshellExe = (rudo::test::sourceDir() / "tests/shell/core/mongo-shell-stand-in.sh").string();
    ::setenv("RUDO_DATA_DIR", (tmp.path() / "common").c_str(), 1);
    record = (tmp.path() / "record.txt").string();
    ::setenv("STANDIN_RECORD", record.c_str(), 1);
    description = R"({"host":"127.0.0.1","port":)" + std::to_string(rudo::test::peerPort("mongo")) + "}";
  }
  void TearDown() override {
    // STANDIN_INDEXES is set inside a test, not in SetUp, but is cleared here so that it goes away
    // even when an ASSERT leaves the test early.
    for (const char* v : {"RUDO_DATA_DIR", "STANDIN_RECORD", "STANDIN_INDEXES"}) ::unsetenv(v);
    MongoDBshellExe = saved;
    mongotest::MongoPeerTest::TearDown();
  }
  rudo::test::TempDir tmp;
  std::string saved, record, description;
};

TEST_F(MongoIndexes, ShellListWithAnArrayValueAndTheNameAsAStringLiteral) {
  std::string error;
  // The quote inside the collection name would end the string literal in the shell's script if it
  // were pasted in unescaped.
  auto entries = listMongoIndexes(mongo, description, dbName, "or\"ders", true, error);
  ASSERT_TRUE(entries) << error;
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].name, "kind_1_qty_-1");
  EXPECT_EQ(mongoIndexKeyRows(*entries, "kind_1_qty_-1"), (std::vector<std::string>{"kind", "qty"}));
  EXPECT_EQ((*entries)[1].name, "when_1");
  std::ifstream in(record);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(all.find("script:db.getCollection(\"or\\\"ders\").getIndexes()"), std::string::npos) << all;

  // Three ways to fail: no list, a list that is never closed, and a balanced list that is not
  // valid JSON. They share one fixed message.
  for (const char* output : {"not a list", "[ 1, 2", "[ {\"name\": } ]"}) {
    ::setenv("STANDIN_INDEXES", output, 1);
    EXPECT_FALSE(listMongoIndexes(mongo, description, dbName, "orders", true, error)) << output;
    EXPECT_EQ(error, kMongoIndexListError);
  }
  ::setenv("STANDIN_INDEXES", R"([ { "name" : "_ID_", "key" : { "_id" : 1 } } ])", 1);
  entries = listMongoIndexes(mongo, description, dbName, "orders", true, error);
  // The "_id" index is filtered out by name without regard to case. What is left is an empty list,
  // which callers can tell from the missing result of a failure.
  ASSERT_TRUE(entries);
  EXPECT_TRUE(entries->empty());
}

TEST_F(MongoIndexes, CreateListAndDropThroughSystemIndexes) {
  db->GetCollection("orders")->Insert(TBSONObject::NewFrom("qty", 1));
  IBSONObject key;
  ASSERT_EQ(buildMongoIndexKey(dbName, "orders", "two", {"qty", "kind"}, key), "");
  // The blanks around the name are trimmed before it reaches the server; the listing below finds
  // plain "two".
  EXPECT_EQ(createMongoIndex(*db, "orders", key, " two "), "");
  EXPECT_EQ(createMongoIndex(*db, "orders", TBSONObject::NewFrom("when", 1), "when_1"), "");
  // The same name with other keys: the server's refusal.
  const std::string refused = createMongoIndex(*db, "orders", TBSONObject::NewFrom("x", 1), "two");
  // rfind with position 0 tests for a prefix, so the rest of the server's message may vary.
  EXPECT_EQ(refused.rfind("Error Code: 86\rError Message: Trying to create an index with same name two", 0), 0u)
      << refused;

  std::string error;
  auto entries = listMongoIndexes(mongo, description, dbName, "orders", false, error);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].name, "two");
  EXPECT_EQ(mongoIndexKeyRows(*entries, "Two"), (std::vector<std::string>{"qty", "kind"}));

  EXPECT_EQ(dropMongoIndex(*db, "orders", "two"), "");
  EXPECT_EQ(dropMongoIndex(*db, "orders", "two"), "Error Code: 27\rError Message: index not found with name [two]");
  // "*" stands for every index except the one on "_id", which the server keeps. Here it removes
  // "when_1", and the listing, which leaves "_id" out, becomes empty.
  EXPECT_EQ(dropMongoIndex(*db, "orders", "*"), "");
  entries = listMongoIndexes(mongo, description, dbName, "orders", false, error);
  ASSERT_TRUE(entries);
  EXPECT_TRUE(entries->empty());
}

}  // namespace
