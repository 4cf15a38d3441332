/*
 * Drives the client against a running Mongo peer and checks what comes back: stored values,
 * updates and saves, indexes, counts, collections, last errors and users. The fixture supplies the
 * connection, a database with its name, and sent(), the message count by which some tests prove
 * that a call did or did not reach the server. The tests write through a collection, then read
 * back through the same connection, and they rely on the collections they use being empty at the
 * start. Only the conversion of answer numbers is tested without a connection.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "MongoTestSupport.h"
#include "access/bson/BSONArray.h"
#include "access/bson/BSONObjectId.h"
#include "access/bson/MongoException.h"
#include "access/bson/MongoUtils.h"
#include "access/mongo/CommandResult.h"
#include "access/mongo/MongoDBCursor.h"

namespace {

using mongotest::MongoPeerTest;

class MongoClient : public MongoPeerTest {};

// Collects the text stored under the key from each element, in list order. Every element must be a
// sub-document that has the key; an empty list gives an empty vector.
std::vector<std::string> names(const IBSONObject& list, const char* key = "name") {
  std::vector<std::string> out;
  for (int i = 0; i < list->Count(); ++i)
    out.push_back(list->GetItem(i)->GetAsBSONObject()->Find(key)->GetAsString());
  return out;
}

// Sends one document holding many value types through an insert and a query, then checks both the
// type and the value of what returns. A number that came back equal but in another type would fail
// too.
TEST_F(MongoClient, DocumentsKeepTheirValuesThroughTheServer) {
  TMongoCollection* c = db->GetCollection("people");
  IBSONObject doc = TBSONObject::Create();
  doc->Put("name", "Zoë \"Z\" Ångström");
  doc->Put("age", 42);
  // This value does not fit in 32 bits, so it has to return as bvtInt64, while 42 above stays
  // bvtInteger.
  doc->Put("big", int64_t{5000000000});
  doc->Put("ratio", 2.5);
  doc->Put("active", true);
  doc->Put("born", Variant::fromDateTime(25569.5));
  doc->Put("nothing", Variant::Null());
  doc->Put("address", TBSONObject::NewFrom("city", "Oslo"));
  doc->Put("tags", TBSONArray::NewFromValues({Variant("a"), Variant(2)}));
  IBSONObjectId owner = TBSONObjectId::NewFrom();
  doc->Put("owner", owner);
  ASSERT_FALSE(c->Insert(doc)->getLastError()->HasError());

  // The query repeats the quoted, non-ASCII name, so the text must be encoded the same way in an
  // insert and in a query to match.
  IBSONObject back = c->FindOne(TBSONObject::NewFrom("name", "Zoë \"Z\" Ångström"));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->HasOid());  // the server added "_id" in front
  EXPECT_EQ("_id", back->GetItem(0)->Name());
  EXPECT_EQ(bvtInteger, back->Find("age")->ValueType());
  EXPECT_EQ(42, back->Find("age")->GetAsInteger());
  EXPECT_EQ(bvtInt64, back->Find("big")->ValueType());
  EXPECT_EQ(5000000000, back->Find("big")->GetAsInt64());
  // 2.5 is exact in binary, so plain equality holds. The date is converted to BSON's milliseconds
  // and back, hence the tolerant comparison for it below.
  EXPECT_EQ(2.5, back->Find("ratio")->GetAsFloat());
  EXPECT_TRUE(back->Find("active")->GetAsBoolean());
  EXPECT_DOUBLE_EQ(25569.5, back->Find("born")->GetAsDateTime());
  EXPECT_EQ(bvtNull, back->Find("nothing")->ValueType());
  EXPECT_EQ("Oslo", back->Find("address")->GetAsBSONObject()->Find("city")->GetAsString());
  IBSONArray tags = back->Find("tags")->GetAsBSONArray();
  ASSERT_TRUE(tags);
  EXPECT_EQ(2, tags->Count());
  EXPECT_EQ(owner->GetOID(), back->Find("owner")->GetAsObjectId()->GetOID());

  // The empty query matches the single stored document, and the second argument selects the
  // fields. The server adds "_id" unless it is excluded.
  IBSONObject fields = TBSONObject::NewFrom("age", 1);
  IBSONObject slim = c->FindOne(TBSONObject::Create(), fields);
  EXPECT_EQ(2, slim->Count());  // "_id" and "age"
  // A query without a match gives an empty reference, not an exception, so callers must test it
  // before use.
  EXPECT_FALSE(c->FindOne(TBSONObject::NewFrom("name", "nobody")));
}

TEST_F(MongoClient, UpdateSaveAndRemove) {
  TMongoCollection* c = db->GetCollection("c");
  c->Insert(std::vector<IBSONObject>{TBSONObject::NewFrom("n", 1), TBSONObject::NewFrom("n", 2)});
  // The update document has no operators, so it replaces the matched one: the collection now holds
  // n = 10 and n = 2.
  EXPECT_EQ(1, c->Update(TBSONObject::NewFrom("n", 1), TBSONObject::NewFrom("n", 10))->getRowsAffected());
  EXPECT_EQ(1, c->Count(TBSONObject::NewFrom("n", 10), 0));

  // A stored document (its ObjectId read from the server) is replaced by Save.
  IBSONObject stored = c->FindOne(TBSONObject::NewFrom("n", 2));
  ASSERT_TRUE(stored && stored->HasOid());
  // An id read from the server is not new, and one made by NewFrom is. Save goes by this
  // difference when it chooses between replacing and inserting.
  EXPECT_FALSE(stored->GetOid()->IsNew());
  stored->Put("n", 20);
  ICommandResult le = c->Save(stored)->getLastError();
  // The server reports that it changed an existing document; together with the unchanged count of
  // 2 this rules out an insert.
  EXPECT_TRUE(le->Find("updatedExisting")->GetAsBoolean());
  EXPECT_EQ(2, c->Count());
  EXPECT_EQ(1, c->Count(TBSONObject::NewFrom("n", 20), 0));

  // Without an ObjectId "_id", or with a new one, Save inserts.
  struct Case {
    const char* what;
    IBSONObject doc;
  };
  IBSONObject withText = TBSONObject::NewFrom("_id", "text-id");
  IBSONObject withNewOid = TBSONObject::NewFrom("_id", TBSONObjectId::NewFrom());
  // Each of the three saves must add exactly one document, taking the count from 2 to 5.
  for (const Case& k : {Case{"no _id", TBSONObject::NewFrom("n", 3)}, Case{"text _id", withText},
                        Case{"new ObjectId", withNewOid}}) {
    const int before = c->Count();
    EXPECT_FALSE(c->Save(k.doc)->getLastError()->HasError()) << k.what;
    EXPECT_EQ(before + 1, c->Count()) << k.what;
  }
  // Saving the text-keyed document again is another insert: the server refuses it.
  EXPECT_EQ(11000, c->Save(withText)->getLastError()->GetCode());

  EXPECT_EQ(1, c->Remove(TBSONObject::NewFrom("_id", "text-id"))->getRowsAffected());
  // An empty query matches everything, so this clears the collection.
  c->Remove(TBSONObject::Create());
  EXPECT_EQ(0, c->Count());
}

// Covers naming, listing and dropping of indexes. A blank or empty name is replaced by "idx_" and
// the key fields joined with "_": b and c give "idx_b_c", and the direction -1 leaves no trace in
// the name. A given name such as "by d" is kept with its blank.
TEST_F(MongoClient, IndexesAreCreatedThroughSystemIndexesAndListed) {
  TMongoCollection* c = db->GetCollection("c");
  IBSONObject key = TBSONObject::NewFrom("a", 1);
  ASSERT_FALSE(c->CreateIndex(key, "   ")->getLastError()->HasError());
  IBSONObject pair = TBSONObject::NewFrom("b", 1);
  pair->Put("c", -1);
  ASSERT_FALSE(c->CreateIndex(pair, "")->getLastError()->HasError());
  ASSERT_FALSE(c->CreateIndex(TBSONObject::NewFrom("d", 1), "by d")->getLastError()->HasError());
  // An index on a second collection of the same database: the listing below must leave it out,
  // which the check of "ns" confirms.
  db->GetCollection("other")->CreateIndex(TBSONObject::NewFrom("z", 1), "");

  IBSONArray info = c->GetIndexInfo();
  // The server creates "_id_" by itself, so four indexes are listed after three were requested.
  EXPECT_EQ((std::vector<std::string>{"_id_", "idx_a", "idx_b_c", "by d"}), names(info));
  for (int i = 0; i < info->Count(); ++i) {
    EXPECT_EQ(dbName + ".c", info->GetItem(i)->GetAsBSONObject()->Find("ns")->GetAsString());
  }
  // Item 2 is "idx_b_c"; its descending direction must survive although the name does not show it.
  EXPECT_EQ(-1,
            info->GetItem(2)->GetAsBSONObject()->Find("key")->GetAsBSONObject()->Find("c")->GetAsInteger());

  c->DropIndex("idx_a");
  EXPECT_EQ(3, c->GetIndexInfo()->Count());
  try {
    c->DropIndex("no such index");
    FAIL() << "dropping an unknown index was silent";
  } catch (const ECommandFailure& e) {
    EXPECT_EQ(27, e.Code());
  }
  // Dropping all indexes spares the one on "_id", which the server does not let go.
  c->DropIndexes();
  EXPECT_EQ((std::vector<std::string>{"_id_"}), names(c->GetIndexInfo()));
  // A collection that does not exist has no indexes to drop: silent.
  EXPECT_NO_THROW(db->GetCollection("missing")->DropIndex("idx_a"));
}

// The single-argument Count takes a limit, the other a query and a limit, where 0 means no limit.
// "$lt" 3 matches 0, 1 and 2, so the count is 3, and 2 once limited to 2.
TEST_F(MongoClient, CountsWithQueryAndLimit) {
  TMongoCollection* c = db->GetCollection("c");
  EXPECT_EQ(0, c->Count());  // the collection does not exist yet
  std::vector<IBSONObject> docs;
  for (int i = 0; i < 10; ++i) docs.push_back(TBSONObject::NewFrom("i", i));
  c->Insert(docs);
  EXPECT_EQ(10, c->Count());
  EXPECT_EQ(5, c->Count(5));
  EXPECT_EQ(3, c->Count(TBSONObject::NewFrom("i", TBSONObject::NewFrom("$lt", 3)), 0));
  EXPECT_EQ(2, c->Count(TBSONObject::NewFrom("i", TBSONObject::NewFrom("$lt", 3)), 2));
  try {
    // An operator the server does not know must surface as an exception; a returned 0 could be
    // mistaken for an empty result.
    c->Count(TBSONObject::NewFrom("i", TBSONObject::NewFrom("$nonsense", 3)), 0);
    FAIL() << "a refused count returned a number";
  } catch (const ECommandFailure& e) {
    EXPECT_EQ(2, e.Code());
  }
}

TEST_F(MongoClient, CountsAnsweredAsDoublesAsA2xServerDoes) {
  TMongoCollection* c = db->GetCollection("c");
  std::vector<IBSONObject> docs;
  for (int i = 0; i < 3; ++i) docs.push_back(TBSONObject::NewFrom("i", i));
  c->Insert(docs);
  // Switches the peer to answering counts as doubles. The plain count, the limited one and the
  // cursor's own must all accept that.
  db->RunCommand(TBSONObject::NewFrom("rudoTestCountAsDouble", 1));
  EXPECT_EQ(3, c->Count());
  EXPECT_EQ(2, c->Count(2));
  EXPECT_EQ(3, c->Find()->Count());
}

// A double counts as an integer only if it has no fraction and fits in 64 bits: 7.0 gives 7, while
// 2.5 and 1e300 give nothing. Text is not parsed, so "3" gives nothing either.
TEST(MongoAnswerInteger, WholeNumbersOfAnyNumberType) {
  const struct {
    Variant value;
    std::optional<int64_t> expected;
  } cases[] = {{Variant(3), 3},
               {Variant(int64_t{1} << 40), int64_t{1} << 40},
               {Variant(7.0), 7},
               {Variant(-2.0), -2},
               {Variant(2.5), std::nullopt},
               {Variant(1e300), std::nullopt},
               {Variant("3"), std::nullopt},
               {Variant::Null(), std::nullopt}};
  for (const auto& c : cases) {
    IBSONObject answer = TBSONObject::NewFrom("n", c.value);
    EXPECT_EQ(answerInteger(answer->Find("n")), c.expected) << c.value.asString();
  }
  // Looking up an absent member may yield no element at all, which has to be accepted as "no
  // number".
  EXPECT_EQ(answerInteger(nullptr), std::nullopt);
}

TEST_F(MongoClient, DatabasesAndCollections) {
  TMongoDB* again = mongo.getDB(dbName);
  // These compare raw pointers: two requests for the same name give two distinct objects, so
  // identity says nothing about whether they mean the same database or collection.
  EXPECT_NE(db, again);
  EXPECT_NE(db->GetCollection("x"), db->GetCollection("x"));

  const int before = sent();
  TMongoCollection* plain = db->CreateCollection("plain", nullptr);
  EXPECT_EQ(before, sent());  // no options: nothing sent
  EXPECT_EQ("plain", plain->GetCollectionName());
  EXPECT_EQ(dbName + ".plain", plain->GetFullName());

  // With options the call does send a command, which is why the repeat below is refused by the
  // server with code 48.
  IBSONObject capped = TBSONObject::NewFrom("capped", true);
  capped->Put("size", 65536);
  db->CreateCollection("capped", capped);
  try {
    db->CreateCollection("capped", capped);
    FAIL() << "creating an existing collection was silent";
  } catch (const ECommandFailure& e) {
    EXPECT_EQ(48, e.Code());
  }
  db->GetCollection("data")->Insert(TBSONObject::NewFrom("x", 1));
  db->GetCollection("data")->CreateIndex(TBSONObject::NewFrom("x", 1), "");

  // "plain" is absent because nothing was sent for it and nothing was stored in it.
  // "system.indexes" appears among all collections and is filtered out of the user's. Sorting
  // makes the comparison independent of the server's order.
  std::vector<std::string> all = names(db->GetCollections());
  std::sort(all.begin(), all.end());
  EXPECT_EQ((std::vector<std::string>{"capped", "data", "system.indexes"}), all);
  std::vector<std::string> user = names(db->GetUserCollections());
  std::sort(user.begin(), user.end());
  EXPECT_EQ((std::vector<std::string>{"capped", "data"}), user);

  std::vector<std::string> dbs;
  mongo.GetDatabaseNames(dbs);
  EXPECT_TRUE(std::is_sorted(dbs.begin(), dbs.end()));  // the server's order, which is sorted
  EXPECT_NE(dbs.end(), std::find(dbs.begin(), dbs.end(), dbName));
  EXPECT_NE(dbs.end(), std::find(dbs.begin(), dbs.end(), "local"));

  db->DropCollection("capped");
  db->GetCollection("data")->Drop();
  EXPECT_TRUE(names(db->GetCollections()).empty());
  mongo.dropDatabase(dbName);
  // The vector still holds the earlier names. The call has to replace them rather than append, or
  // the dropped database would still be found.
  mongo.GetDatabaseNames(dbs);
  EXPECT_EQ(dbs.end(), std::find(dbs.begin(), dbs.end(), dbName));
}

// The second insert repeats the "_id" and fails on the server without an exception here. Each
// GetLastError of the database then costs one message, and the error stays readable until another
// operation, here FindOne, resets it.
TEST_F(MongoClient, LastErrorOfTheDatabaseAlwaysAsks) {
  db->GetCollection("c")->Insert(TBSONObject::NewFrom("_id", 1));
  db->GetCollection("c")->Insert(TBSONObject::NewFrom("_id", 1));
  const int before = sent();
  ICommandResult le = db->GetLastError();
  EXPECT_EQ(before + 1, sent());
  EXPECT_EQ(11000, le->GetCode());
  EXPECT_EQ(11000, db->GetLastError()->GetCode());  // asking again repeats it
  db->GetCollection("c")->FindOne();
  EXPECT_FALSE(db->GetLastError()->HasError());  // after another message: nothing to report
}

// The stored "pwd" is the hash made from name and password together, not the password itself.
// Adding the same name again changes the existing document: the count stays 1 while "readOnly"
// turns true.
TEST_F(MongoClient, AddUserKeepsTheLegacyUserDocument) {
  ASSERT_FALSE(db->AddUser("ann", "secret", false)->getLastError()->HasError());
  IBSONObject user = db->GetCollection("system.users")->FindOne(TBSONObject::NewFrom("user", "ann"));
  ASSERT_TRUE(user);
  EXPECT_EQ(TMongoUtils::MakeHash("ann", "secret"), user->Find("pwd")->GetAsString());
  EXPECT_FALSE(user->Find("readOnly")->GetAsBoolean());
  db->AddUser("ann", "other", true);
  EXPECT_EQ(1, db->GetCollection("system.users")->Count());
  user = db->GetCollection("system.users")->FindOne();
  EXPECT_TRUE(user->Find("readOnly")->GetAsBoolean());
  EXPECT_EQ(1, db->RemoveUser("ann")->getRowsAffected());
}

}  // namespace
