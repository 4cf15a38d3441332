// The MongoDB window's rules that need no window: filter query, namespace
// rule, header, data-source description, server version and catalog.

#include <gtest/gtest.h>

#include <fstream>

#include "access/bson/BSONArray.h"
#include "access/bson/BSONItem.h"
#include "access/bson/RegionalFormat.h"
#include "access/mongo/MongoTestSupport.h"
#include "shell/core/Settings.h"
#include "shell/core/json_locale_fixture.h"
#include "support/TestPaths.h"
#include "workspaces/mongodb/core/MongoWindowRules.h"

namespace {

using FilterQuery = JsonLocaleTest;  // month/day/year, 12-hour clock

// Rows combine under "$and" only when there are several, and each row becomes {field: {operator:
// value}}. The values arrive as text, so the test also pins down which BSON type each spelling is
// turned into.
TEST_F(FilterQuery, TheFilterRowsBecomeOneQuery) {
  IBSONObject two = buildFilterQuery({{"age", ">=", Variant("30")}, {"name", "LIKE", Variant("an")}});
  ASSERT_EQ(two->Count(), 1);
  IBSONArray all = two->Find("$and")->GetAsBSONArray();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->Count(), 2);
  const TBSONItem* gte = all->GetItem(0)->GetAsBSONObject()->Find("age")->GetAsBSONObject()->Find("$gte");
  // The text "30" must become a number, but double and integer are both accepted. Only the value
  // 30.0 is fixed.
  EXPECT_TRUE(gte->ValueType() == bvtDouble || gte->IsInteger());
  EXPECT_EQ(gte->GetAsFloat(), 30.0);
  const TBSONItem* regex =
      all->GetItem(1)->GetAsBSONObject()->Find("name")->GetAsBSONObject()->Find("$regex");
  EXPECT_EQ(regex->ValueType(), bvtString);
  EXPECT_EQ(regex->GetAsString(), "an");

  // A single row stands without the "$and" wrapper, and "=" puts the value straight under the
  // field: {"active": true}, not an operator document. The upper-case "TRUE" must still be read as
  // a boolean.
  IBSONObject one = buildFilterQuery({{"active", "=", Variant("TRUE")}});
  ASSERT_EQ(one->Count(), 1);
  EXPECT_EQ(one->Find("active")->ValueType(), bvtBoolean);
  EXPECT_TRUE(one->Find("active")->GetAsBoolean());

  // For strings, text is the exact result expected. For numbers it is parsed with std::stod and
  // compared by value.
  struct Case {
    const char* value;
    TBsonValueType type;
    std::string text;
  };
  // Both kinds of quote are dropped from strings, so O'Neil becomes ONeil. Blanks around null are
  // ignored, and empty input is also null. A value that merely begins like a time, such as "12:30
  // later", stays a string.
  const Case cases[] = {
      {"3/5/2024", bvtDateTime, ""},  {"-5", bvtInt64, "-5"},
      {"O'Neil", bvtString, "ONeil"}, {"say \"x\"", bvtString, "say x"},
      {" null ", bvtNull, ""},        {"", bvtNull, ""},
      {"false", bvtBoolean, "False"}, {"12:30 later", bvtString, "12:30 later"},
      {"2.5", bvtDouble, "2.5"},
  };
  for (const Case& c : cases) {
    IBSONObject q = buildFilterQuery({{"v", "<=", Variant(c.value)}});
    const TBSONItem* item = q->Find("v")->GetAsBSONObject()->Find("$lte");
    // A fatal assertion, because the lines below dereference item.
    ASSERT_NE(item, nullptr) << c.value;
    EXPECT_EQ(item->ValueType(), c.type) << c.value;
    if (c.type == bvtDateTime) {
      // The fixture's month/day order decides this: "3/5/2024" is 5 March, where a day/month
      // reading would give 3 May.
      EXPECT_EQ(item->GetAsDateTime(), encodeDateTime(2024, 3, 5)) << c.value;
    } else if (c.type == bvtString) {
      EXPECT_EQ(item->GetAsString(), c.text) << c.value;
    } else if (c.type == bvtInt64 || c.type == bvtDouble) {
      EXPECT_EQ(item->GetAsFloat(), std::stod(c.text)) << c.value;
    }
  }
}

TEST(MongoNamespaces, SkippedRefusedOrTheCollection) {
  struct Case {
    const char* ns;
    TNamespaceEntry entry;
    const char* collection;
  };
  // The database prefix matches whatever its case, and only the first one is removed:
  // "shop.a.shop.b" gives "a.shop.b". The refusal message contains "shop.system." as well, yet
  // must be reported as NotAuthorized rather than skipped.
  const Case cases[] = {
      {"shop.orders", TNamespaceEntry::Collection, "orders"},
      {"Shop.orders", TNamespaceEntry::Collection, "orders"},
      {"shop.system.indexes", TNamespaceEntry::Skip, ""},
      {"shop.orders.$_id_", TNamespaceEntry::Skip, ""},
      {"shop.a.shop.b", TNamespaceEntry::Collection, "a.shop.b"},
      {"not authorized for query on shop.system.namespaces", TNamespaceEntry::NotAuthorized, ""},
      {"Not Authorized", TNamespaceEntry::NotAuthorized, ""},
  };
  for (const Case& c : cases) {
    // Declared anew for each case, so a name left by an earlier one cannot show up where an empty
    // result is expected.
    std::string collection;
    EXPECT_EQ(namespaceCollection(c.ns, "shop", collection), c.entry) << c.ns;
    EXPECT_EQ(collection, c.collection) << c.ns;
  }
}

TEST(MongoHeader, VersionDatabaseCollectionAndServer) {
  // The server text brings its own leading space, so without a database two spaces follow the
  // "::".
  EXPECT_EQ(mongoHeaderText("3.2.22", "", "", " (127.0.0.1:27017)"),
            "MongoDB (Version 3.2.22) ::  (127.0.0.1:27017)");
  // With a database but no collection, no dot is written after the database name.
  EXPECT_EQ(mongoHeaderText("Unknown", "shop", "", " (h:1)"), "MongoDB (Version Unknown) :: shop (h:1)");
  EXPECT_EQ(mongoHeaderText("2.6.12", "shop", "orders", " (h:1)"),
            "MongoDB (Version 2.6.12) :: shop.orders (h:1)");
}

TEST(MongoDataSource, DescriptionParsedCheckedAndWritten) {
  TMongoDataSource s = parseMongoDataSource(R"({"database":"shop","collection":null,"query":"{\"a\":1}"})");
  EXPECT_EQ(s.database, std::optional<std::string>("shop"));
  // A JSON null leaves the field unset, which differs from holding an empty string.
  EXPECT_FALSE(s.collection);
  EXPECT_EQ(s.query, std::optional<std::string>("{\"a\":1}"));
  // Text that is not JSON, an array and an object without the keys all give the same result: three
  // unset fields.
  for (const char* bad : {"", "not json", "[1]", "{}"}) {
    TMongoDataSource none = parseMongoDataSource(bad);
    EXPECT_FALSE(none.database || none.collection || none.query) << bad;
  }
  const std::string invalid =
      "Invalid query JSON for the collection specified. Note that MongoDB shell commands are not supported "
      "for "
      "MongoDB data sources. Please refer to the documentation to learn how to write JSON query.";
  // A database name of blanks alone counts as missing.
  EXPECT_EQ(mongoDataSourceError(" ", "orders", ""), "Database is not specified.");
  EXPECT_EQ(mongoDataSourceError("shop", "", ""), "Collection is not specified.");
  EXPECT_EQ(mongoDataSourceError("shop", "orders", "db.orders.find()"), invalid);
  // Being valid JSON is not enough: an array is refused with the same message as a shell command.
  EXPECT_EQ(mongoDataSourceError("shop", "orders", "[1]"), invalid);
  // A blank query is accepted, and an empty result means there is no error.
  EXPECT_EQ(mongoDataSourceError("shop", "orders", "  "), "");
  EXPECT_EQ(mongoDataSourceError("shop", "orders", R"( {"qty": {"$gt": 5}} )"), "");
  // Blanks around all three values are trimmed. The query is stored as a JSON string, hence its
  // escaped quotes, not as a nested object.
  EXPECT_EQ(mongoDataSourceText(" shop ", "orders ", R"( {"qty":1} )"),
            R"({"database":"shop","collection":"orders","query":"{\"qty\":1}"})");
}

// The user's shell stands in as the test script; the client talks to the
// test server.
class MongoCatalog : public mongotest::MongoPeerTest {
 protected:
  void SetUp() override {
    mongotest::MongoPeerTest::SetUp();
    ::setenv("RUDO_DATA_DIR", (tmp.path() / "common").c_str(), 1);
    ::setenv("RUDO_SETTINGS_FILE", (tmp.path() / "settings.ini").c_str(), 1);
    // MongoDBshellExe outlives the test, so its value is kept for TearDown to put back.
    saved = MongoDBshellExe;
    MongoDBshellExe = (rudo::test::sourceDir() / "tests/shell/core/mongo-shell-stand-in.sh").string();
    record = (tmp.path() / "record.txt").string();
    ::setenv("STANDIN_RECORD", record.c_str(), 1);
    // The JSON is joined by hand, so dbName must hold no character that needs escaping.
    description = R"({"dbtype":"MongoDB","host":"127.0.0.1","port":)" +
                  std::to_string(rudo::test::peerPort("mongo")) + R"(,"database":")" + dbName + R"("})";
  }
  void TearDown() override {
    // The environment belongs to the whole process. The STANDIN_ variables set inside test bodies
    // are cleared here too, so they go even when a fatal assertion ends a body early.
    for (const char* v : {"RUDO_DATA_DIR", "RUDO_SETTINGS_FILE", "STANDIN_RECORD", "STANDIN_VERSION",
                          "STANDIN_MODE", "STANDIN_COLLECTIONS", "STANDIN_FAIL_STATEMENT"})
      ::unsetenv(v);
    MongoDBshellExe = saved;
    mongotest::MongoPeerTest::TearDown();
  }
  rudo::test::TempDir tmp;
  std::string saved, record, description;
};

TEST_F(MongoCatalog, VersionFromOneShellRun) {
  struct Case {
    const char* version;  // nullptr: the stand-in's default
    const char* mode;
    std::string expected;
    bool compatible30;
  };
  // The 3.0 flag is expected for 3.2.22 but not for 2.6.12. A failing shell gives "Unknown" and no
  // 3.0 compatibility.
  const Case cases[] = {
      {nullptr, "normal", "3.2.22", true},
      {"2.6.12", "normal", "2.6.12", false},
      {nullptr, "fail", "Unknown", false},
  };
  for (const Case& c : cases) {
    // Without the unset, the 2.6.12 of the second case would still be in force for the third.
    if (c.version)
      ::setenv("STANDIN_VERSION", c.version, 1);
    else
      ::unsetenv("STANDIN_VERSION");
    ::setenv("STANDIN_MODE", c.mode, 1);
    const TMongoServerVersion v = checkMongoServerVersion(mongo, description, dbName);
    EXPECT_EQ(v.version, c.expected) << c.mode;
    EXPECT_EQ(v.compatible30, c.compatible30) << c.mode;
  }
}

// The last argument of listMongoCollections picks the route: true asks the shell, false reads the
// namespaces through the client.
TEST_F(MongoCatalog, CollectionsThroughTheShellOrTheNamespaces) {
  ::setenv("STANDIN_COLLECTIONS", R"(["orders","people"])", 1);
  TMongoCollectionList shell = listMongoCollections(mongo, description, dbName, true);
  EXPECT_TRUE(shell.error.empty());
  EXPECT_EQ(shell.names, (std::vector<std::string>{"orders", "people"}));

  ::setenv("STANDIN_FAIL_STATEMENT", "db.getCollectionNames()", 1);
  // STANDIN_COLLECTIONS is still set here, so the empty list shows that a failed statement yields
  // an error and no names.
  TMongoCollectionList failed = listMongoCollections(mongo, description, dbName, true);
  EXPECT_TRUE(failed.names.empty());
  EXPECT_FALSE(failed.error.empty());

  // A 2.x server: "system.namespaces", without the index entries.
  db->GetCollection("orders")->Insert(TBSONObject::NewFrom("_id", 1));
  // Inserting a document makes the server create the collection along with its _id index, which
  // gives the listing index entries to leave out.
  db->GetCollection("people")->Insert(TBSONObject::NewFrom("_id", 1));
  TMongoCollectionList old = listMongoCollections(mongo, description, dbName, false);
  EXPECT_TRUE(old.error.empty());
  EXPECT_EQ(old.names, (std::vector<std::string>{"orders", "people"}));
}

// Connects without logging in, so the refusal comes from the server. It must surface as an error
// text with no names, which keeps it apart from a database that is merely empty.
TEST(MongoCatalogRefused, NamespacesOfADatabaseTheUserMayNotRead) {
  TMongo mongo;
  mongo.SetTimeouts(5000, 20000);
  mongo.Connect("127.0.0.1", rudo::test::peerPort("mongo_auth"));
  TMongoCollectionList list = listMongoCollections(mongo, "{}", "shop", false);
  EXPECT_EQ(list.error, "The user is not authorized to query this database.");
  EXPECT_TRUE(list.names.empty());
}

}  // namespace
