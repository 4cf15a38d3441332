/*
 * Turns collection calls into provider calls or database commands. Writes and FindOne go to the
 * provider under the database and collection names, while Count, DropIndex and Drop build a
 * command document and run it through the database object; Find creates a cursor on the provider.
 * The functions at the end read documents back by "_id" and compare their text with what was sent,
 * which tells for each document whether it is stored in that form.
 */
#include "access/mongo/MongoCollection.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "access/bson/BSONObjectId.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/MongoException.h"
#include "access/mongo/CommandResult.h"
#include "access/mongo/MongoDB.h"
#include "access/mongo/MongoDBCursor.h"

namespace {

std::string lowered(std::string s) {
  // The lambda takes unsigned char because tolower is undefined for the negative values a plain
  // char can hold.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool blank(const std::string& s) {
  // Control characters count as blank too, and an empty string is blank because all_of holds on an
  // empty range.
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c <= ' '; });
}

}  // namespace

TMongoCollection::~TMongoCollection() = default;

IWriteResult TMongoCollection::Save(const IBSONObject& document) {
  // A null document, one without an identifier and one whose identifier is still new all go to
  // Insert; only a document with an established identifier is written over its stored version.
  if (!document || !document->HasOid() || document->GetOid()->IsNew()) return Insert(document);
  IBSONObject selector = TBSONObject::NewFrom("_id", document->GetOid());
  // With upsert off, an "_id" the server does not hold adds no document.
  return Update(selector, document, false, false);
}

// The database arrives as a plain pointer and is asked for its name on later calls, so it must
// outlive the collection.
TMongoCollectionApiLayer::TMongoCollectionApiLayer(TMongoDB* database, std::string name,
                                                   IMongoProvider provider)
    : FMongoDatabase(database), FCollectionName(std::move(name)), FProvider(std::move(provider)) {}

TMongoCollectionApiLayer::~TMongoCollectionApiLayer() = default;

std::string TMongoCollectionApiLayer::GetDBName() const { return FMongoDatabase->GetDBName(); }

std::string TMongoCollectionApiLayer::GetFullName() const { return GetDBName() + "." + FCollectionName; }

IMongoDBCursor TMongoCollectionApiLayer::Find() { return Find(TBSONObject::Create()); }

IMongoDBCursor TMongoCollectionApiLayer::Find(const IBSONObject& query) {
  return Find(query, TBSONObject::Create());
}

IMongoDBCursor TMongoCollectionApiLayer::Find(const IBSONObject& query, const IBSONObject& fields) {
  return TMongoDBCursor::Create(this, query, fields, FProvider);
}

int TMongoCollectionApiLayer::Count(int limit) { return Count(TBSONObject::Create(), limit); }

int TMongoCollectionApiLayer::Count(const IBSONObject& query, int limit) {
  IBSONObject command = TBSONObject::NewFrom("count", FCollectionName);
  command->Put("query", query ? query : TBSONObject::Create());
  // A limit of zero or less is left out of the command, so that it means no limit.
  if (limit > 0) command->Put("limit", limit);
  ICommandResult reply = FMongoDatabase->RunCommand(command);
  if (reply->Ok() && !reply->HasError()) {
    // "n" may arrive as a double, so 3.0 counts as 3; a missing or fractional "n" gives 0.
    return static_cast<int>(answerInteger(reply->Find("n")).value_or(0));
  }
  const std::string message = lowered(reply->GetErrorMessage());
  // A collection that does not exist holds no documents, so these two errors are an answer of 0;
  // other errors are raised below.
  if (message == "ns does not exist" || message == "ns missing") return 0;
  reply->RaiseOnError();
  // Not reached: the reply is not ok or carries an error, and RaiseOnError throws in both cases.
  return 0;
}

std::string TMongoCollectionApiLayer::GenerateIndexName(const IBSONObject& keyFields) {
  std::string name = "idx";
  if (keyFields) {
    // Names alone are joined, not directions: {a: 1, b: -1} and {a: 1, b: 1} both give "idx_a_b",
    // so two such indexes on one collection need explicit names. Null or empty key fields give
    // "idx".
    for (int i = 0; i < keyFields->Count(); ++i) name += "_" + keyFields->GetItem(i)->Name();
  }
  return name;
}

IWriteResult TMongoCollectionApiLayer::CreateIndex(const IBSONObject& keyFields,
                                                   const std::string& indexName) {
  const std::string name = blank(indexName) ? GenerateIndexName(keyFields) : indexName;
  return FProvider->CreateIndex(GetDBName(), FCollectionName, keyFields, name);
}

void TMongoCollectionApiLayer::DropIndex(const std::string& indexName) {
  IBSONObject command = TBSONObject::NewFrom("deleteIndexes", FCollectionName);
  command->Put("index", indexName);
  ICommandResult reply = FMongoDatabase->RunCommand(command);
  if (reply->Ok() && !reply->HasError()) return;
  // Without the collection there is no index left to drop, so this error counts as done.
  if (lowered(reply->GetErrorMessage()) == "ns not found") return;
  reply->RaiseOnError();
}

// The server reads "*" as every index except the one on "_id".
void TMongoCollectionApiLayer::DropIndexes() { DropIndex("*"); }

void TMongoCollectionApiLayer::Drop() {
  // The reply is not examined, so an error it carries, such as for a collection that does not
  // exist, is not passed on to the caller.
  FMongoDatabase->RunCommand(TBSONObject::NewFrom("drop", FCollectionName));
}

IWriteResult TMongoCollectionApiLayer::Insert(const IBSONObject& document) {
  return FProvider->Insert(GetDBName(), FCollectionName, document);
}

IWriteResult TMongoCollectionApiLayer::Insert(const std::vector<IBSONObject>& documents) {
  return FProvider->Insert(GetDBName(), FCollectionName, documents);
}

IWriteResult TMongoCollectionApiLayer::Update(const IBSONObject& query, const IBSONObject& document) {
  return FProvider->Update(GetDBName(), FCollectionName, query, document);
}

IWriteResult TMongoCollectionApiLayer::Update(const IBSONObject& query, const IBSONObject& document,
                                              bool upsert, bool multi) {
  return FProvider->Update(GetDBName(), FCollectionName, query, document, upsert, multi);
}

IWriteResult TMongoCollectionApiLayer::UpdateMulti(const IBSONObject& query, const IBSONObject& document) {
  return FProvider->UpdateMulti(GetDBName(), FCollectionName, query, document);
}

IWriteResult TMongoCollectionApiLayer::Remove(const IBSONObject& selector) {
  return FProvider->Remove(GetDBName(), FCollectionName, selector);
}

IBSONObject TMongoCollectionApiLayer::FindOne() { return FProvider->FindOne(GetDBName(), FCollectionName); }

IBSONObject TMongoCollectionApiLayer::FindOne(const IBSONObject& query) {
  return FProvider->FindOne(GetDBName(), FCollectionName, query);
}

IBSONObject TMongoCollectionApiLayer::FindOne(const IBSONObject& query, const IBSONObject& fields) {
  return FProvider->FindOne(GetDBName(), FCollectionName, query, fields);
}

IBSONArray TMongoCollectionApiLayer::GetIndexInfo() {
  IBSONArray result = TBSONArray::Create();
  TMongoCollection* indexes = FMongoDatabase->GetCollection("system.indexes");
  // Index descriptions are read as ordinary documents, picked by the full name in "ns", such as
  // "shop.items".
  IMongoDBCursor cursor = indexes->Find(TBSONObject::NewFrom("ns", GetFullName()));
  while (cursor->HasNext()) result->Put(cursor->Next());
  return result;
}

namespace {

// A document's "_id" alone, as text: the key that pairs what was sent with
// what is stored.
std::string idKey(const TBSONItem& id) { return TBSONObject::Create()->Put("_id", id.Value())->AsJson(); }

// The text of a document as the server stores it: "_id" first, the other
// members in their order.
std::string storedText(const TBSONObject& doc) {
  const TBSONItem* id = mongoIdentifierItem(doc);
  // With no "_id", or with "_id" already in front, the text needs no reordering; otherwise {a: 1,
  // _id: 7} is rebuilt as {_id: 7, a: 1}.
  if (!id || doc.GetItem(0) == id) return doc.AsJson();
  const IBSONObject stored = TBSONObject::Create();
  appendBsonMember(*stored, "_id", id->Value());
  for (int i = 0; i < doc.Count(); ++i)
    if (const TBSONItem* item = doc.GetItem(i); item != id) appendBsonMember(*stored, item->Name(), item->Value());
  return stored->AsJson();
}

}  // namespace

const TBSONItem* mongoIdentifierItem(const TBSONObject& document) {
  for (int i = 0; i < document.Count(); ++i)
    if (document.GetItem(i)->Name() == "_id") return document.GetItem(i);
  return nullptr;
}

// Gives one flag for each sent document, in the same order: true when a stored document has both
// its "_id" and its exact text. No value at all means that nothing could be learned, which callers
// must keep apart from a list of false flags.
std::optional<std::vector<bool>> mongoStoredAsSent(TMongoCollection& collection,
                                                   const std::vector<IBSONObject>& sent) {
  const IBSONArray ids = TBSONArray::Create();
  for (const IBSONObject& d : sent) {
    const TBSONItem* id = d ? mongoIdentifierItem(*d) : nullptr;
    // Past this loop each document is known to be non-null and to have an "_id"; the last loop
    // dereferences both without asking again.
    if (!id) return std::nullopt;
    ids->Put(id->Value());
  }
  std::multimap<std::string, std::string> stored;  // "_id" -> the stored document's text
  try {
    const IMongoDBCursor cursor =
        collection.Find(TBSONObject::NewFrom("_id", Variant(TBSONObject::NewFrom("$in", Variant(ids)))));
    while (cursor->HasNext()) {
      const IBSONObject d = cursor->Next();
      if (const TBSONItem* id = mongoIdentifierItem(*d)) stored.emplace(idKey(*id), d->AsJson());
    }
  } catch (const std::exception&) {
    // A read that fails midway discards what it had gathered, since a partial list would report
    // stored documents as absent.
    return std::nullopt;
  }
  std::vector<bool> held;
  for (const IBSONObject& d : sent) {
    bool found = false;
    // Compared in the server's member order, or a document sent with "_id" further back would
    // never match its stored copy.
    const std::string text = storedText(*d);
    const auto range = stored.equal_range(idKey(*mongoIdentifierItem(*d)));
    for (auto it = range.first; it != range.second; ++it)
      if (it->second == text) {
        // Each stored document answers for one sent document only: the same document sent twice
        // but stored once gives true, then false. The erase invalidates the iterator, so the loop
        // must end here.
        stored.erase(it);
        found = true;
        break;
      }
    held.push_back(found);
  }
  return held;
}
