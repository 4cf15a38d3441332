/*
 * Tests how a database reference is turned into the document it points to, whether given as a
 * reference object or as a query holding $ref and $id. The tests store documents through the
 * fixture's connection, fetch them back, and compare the message counter before and after to tell
 * an answer from the server from one given locally.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "MongoTestSupport.h"
#include "access/bson/BSONDBRef.h"
#include "access/bson/BSONObjectId.h"
#include "access/bson/MongoException.h"

namespace {

class MongoDBRef : public mongotest::MongoPeerTest {};

TEST_F(MongoDBRef, FetchesTheReferencedDocumentOnceFromTheSameDatabase) {
  TMongoCollection* people = db->GetCollection("people");
  const IBSONObjectId oid = TBSONObjectId::NewFrom();
  // The assertion asks for the insert's last error, so the fetch below starts after the server has
  // confirmed the document.
  ASSERT_FALSE(people->Insert(TBSONObject::NewFrom("_id", oid)->Put("name", "Ada"))->getLastError()->HasError());

  const IBSONDBRef ref = TBSONDBRef::NewFrom(dbName, "people", oid);
  const IBSONObject doc = TBSONDBRef::Fetch(*db, ref);
  ASSERT_TRUE(doc);
  EXPECT_EQ("Ada", doc->Find("name")->GetAsString());
  EXPECT_EQ(doc, ref->GetRefDoc());
  const int before = sent();
  EXPECT_EQ(doc, TBSONDBRef::Fetch(*db, ref));  // kept: nothing is asked again
  EXPECT_EQ(before, sent());

  // A fresh id matches no stored document: the fetch gives null instead of throwing, and the
  // reference keeps nothing.
  const IBSONDBRef missing = TBSONDBRef::NewFrom(dbName, "people", TBSONObjectId::NewFrom());
  EXPECT_FALSE(TBSONDBRef::Fetch(*db, missing));
  EXPECT_FALSE(missing->GetRefDoc());

  // Another database, or a reference without one (as decoded from
  // {"$ref", "$id"}), is refused without asking the server.
  std::string otherCase = dbName;
  // The suite name puts capitals into dbName, so lowering it gives a different name and shows that
  // the comparison respects case.
  for (char& c : otherCase) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ASSERT_NE(otherCase, dbName);
  const int asked = sent();
  for (const std::string& other : {dbName + "_other", std::string(), otherCase}) {
    const IBSONDBRef elsewhere = TBSONDBRef::NewFrom(other, "people", oid);
    try {
      TBSONDBRef::Fetch(*db, elsewhere);
      FAIL() << "fetched from " << other;
    } catch (const EMongoException& e) {
      EXPECT_STREQ("Must use same db.", e.what());
    }
    EXPECT_FALSE(elsewhere->GetRefDoc());
  }
  EXPECT_EQ(asked, sent());
}

TEST_F(MongoDBRef, FetchesByAQueryWithRefAndIdAsText) {
  TMongoCollection* things = db->GetCollection("things");
  ASSERT_FALSE(things->Insert(TBSONObject::NewFrom("_id", "t-1")->Put("n", 1))->getLastError()->HasError());

  const IBSONObject found = TBSONDBRef::Fetch(*db, TBSONObject::NewFrom("$ref", "things")->Put("$id", "t-1"));
  ASSERT_TRUE(found);
  EXPECT_EQ(1, found->Find("n")->GetAsInteger());
  EXPECT_FALSE(TBSONDBRef::Fetch(*db, TBSONObject::NewFrom("$ref", "things")->Put("$id", "t-2")));

  // With either half missing the result is null and nothing is sent, unlike a foreign database,
  // which throws.
  const int before = sent();
  EXPECT_FALSE(TBSONDBRef::Fetch(*db, TBSONObject::NewFrom("$ref", "things")));
  EXPECT_FALSE(TBSONDBRef::Fetch(*db, TBSONObject::NewFrom("$id", "t-1")));
  EXPECT_EQ(before, sent());
}

}  // namespace
