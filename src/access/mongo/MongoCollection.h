#pragma once

// A collection of a MongoDB database. Collection objects are owned by the
// database object that handed them out; writes go out at once and return a
// write result that fetches the server's last error when asked.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/bson/BSONArray.h"
#include "access/mongo/MongoProvider.h"

class TMongoDB;
class TMongoDBCursor;
using IMongoDBCursor = std::shared_ptr<TMongoDBCursor>;

class TMongoCollection {
 public:
  virtual ~TMongoCollection();

  virtual std::string GetCollectionName() const = 0;
  // The database name, "." and the collection name.
  virtual std::string GetFullName() const = 0;
  virtual std::string GetDBName() const = 0;
  // A cursor that has not contacted the server yet.
  virtual IMongoDBCursor Find() = 0;
  virtual IMongoDBCursor Find(const IBSONObject& query) = 0;
  virtual IMongoDBCursor Find(const IBSONObject& query, const IBSONObject& fields) = 0;
  // The count command; a limit of 0 counts everything. A missing collection
  // counts 0; any other refusal raises.
  virtual int Count(int limit = 0) = 0;
  virtual int Count(const IBSONObject& query, int limit) = 0;
  // Inserts {"name", "ns", "key"} into system.indexes; a blank name becomes
  // "idx" and "_" plus each key name.
  virtual IWriteResult CreateIndex(const IBSONObject& keyFields, const std::string& indexName) = 0;
  // {"deleteIndexes": collection, "index": name}; "ns not found" is ignored.
  virtual void DropIndex(const std::string& indexName) = 0;
  virtual void DropIndexes() = 0;
  // {"drop": collection}; the answer is not examined.
  virtual void Drop() = 0;
  virtual IWriteResult Insert(const IBSONObject& document) = 0;
  virtual IWriteResult Insert(const std::vector<IBSONObject>& documents) = 0;
  virtual IWriteResult Update(const IBSONObject& query, const IBSONObject& document) = 0;
  virtual IWriteResult Update(const IBSONObject& query, const IBSONObject& document, bool upsert,
                              bool multi) = 0;
  virtual IWriteResult UpdateMulti(const IBSONObject& query, const IBSONObject& document) = 0;
  virtual IWriteResult Remove(const IBSONObject& selector) = 0;
  virtual IBSONObject FindOne() = 0;
  virtual IBSONObject FindOne(const IBSONObject& query) = 0;
  virtual IBSONObject FindOne(const IBSONObject& query, const IBSONObject& fields) = 0;
  // The documents of system.indexes whose "ns" is this collection.
  virtual IBSONArray GetIndexInfo() = 0;

  // Inserts a document without an ObjectId "_id" (or with a newly generated
  // one); otherwise replaces the stored document of that "_id".
  IWriteResult Save(const IBSONObject& document);
};

class TMongoCollectionApiLayer : public TMongoCollection {
 public:
  TMongoCollectionApiLayer(TMongoDB* database, std::string name, IMongoProvider provider);
  ~TMongoCollectionApiLayer() override;

  std::string GetCollectionName() const override { return FCollectionName; }
  std::string GetFullName() const override;
  std::string GetDBName() const override;
  IMongoDBCursor Find() override;
  IMongoDBCursor Find(const IBSONObject& query) override;
  IMongoDBCursor Find(const IBSONObject& query, const IBSONObject& fields) override;
  int Count(int limit = 0) override;
  int Count(const IBSONObject& query, int limit) override;
  IWriteResult CreateIndex(const IBSONObject& keyFields, const std::string& indexName) override;
  void DropIndex(const std::string& indexName) override;
  void DropIndexes() override;
  void Drop() override;
  IWriteResult Insert(const IBSONObject& document) override;
  IWriteResult Insert(const std::vector<IBSONObject>& documents) override;
  IWriteResult Update(const IBSONObject& query, const IBSONObject& document) override;
  IWriteResult Update(const IBSONObject& query, const IBSONObject& document, bool upsert,
                      bool multi) override;
  IWriteResult UpdateMulti(const IBSONObject& query, const IBSONObject& document) override;
  IWriteResult Remove(const IBSONObject& selector) override;
  IBSONObject FindOne() override;
  IBSONObject FindOne(const IBSONObject& query) override;
  IBSONObject FindOne(const IBSONObject& query, const IBSONObject& fields) override;
  IBSONArray GetIndexInfo() override;

  TMongoDB* Database() const noexcept { return FMongoDatabase; }
  const IMongoProvider& Provider() const noexcept { return FProvider; }

  // "idx" followed by "_" and the name of each key, in order.
  static std::string GenerateIndexName(const IBSONObject& keyFields);

 private:
  TMongoDB* FMongoDatabase;
  std::string FCollectionName;
  IMongoProvider FProvider;
};

// For a write whose answer was lost (it may or may not have been carried
// out): whether the collection holds each of the documents sent, as sent.
// A document's "_id": the member spelled so. The model's lookup also takes
// a member "_ID" (or "_Id") for it, which the server keeps as a member of
// its own beside the "_id" it gives a document that has none.
const TBSONItem* mongoIdentifierItem(const TBSONObject& document);

// Read by "_id" (over the connection made again when the write's own has
// ended); the server stores "_id" first, so the comparison does too, and
// each stored document answers for one document sent. Nothing (the outcome
// stays unknown) when a document has no "_id" (spelled so: a member "_ID"
// is another member, and the server gives such a document an "_id" of its
// own) or the collection cannot be read.
std::optional<std::vector<bool>> mongoStoredAsSent(TMongoCollection& collection,
                                                   const std::vector<IBSONObject>& sent);
