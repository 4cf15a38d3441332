#pragma once

// A database reference: a document without items that names a database, a
// collection and the referenced document's ObjectId, and caches the
// referenced document once it has been fetched.

#include <string>

#include "access/bson/BSONObject.h"
#include "access/bson/BSONTypesFwd.h"

class TMongoDB;

class TBSONDBRef : public TBSONObject {
 public:
  TBSONDBRef() = default;
  TBSONDBRef(std::string db, std::string collection, IBSONObjectId objectId);
  ~TBSONDBRef() override;

  static IBSONDBRef Create() { return std::make_shared<TBSONDBRef>(); }
  static IBSONDBRef NewFrom(std::string db, std::string collection, IBSONObjectId objectId);

  const std::string& GetCollection() const noexcept { return FCollection; }
  const std::string& GetDB() const noexcept { return FDB; }
  const IBSONObjectId& GetObjectId() const noexcept { return FObjectId; }
  IBSONDBRef GetInstance() { return std::static_pointer_cast<TBSONDBRef>(shared_from_this()); }
  // The referenced document once fetched (nil before).
  const IBSONObject& GetRefDoc() const noexcept { return FRefDoc; }
  void SetRefDoc(IBSONObject doc) { FRefDoc = std::move(doc); }

  // Resolution through the MongoDB client; defined with the client in
  // access/mongo (link rudo_access_mongo to use them).
  static IBSONObject Fetch(TMongoDB& db, const IBSONDBRef& ref);
  static IBSONObject Fetch(TMongoDB& db, const IBSONObject& query);

 private:
  IBSONObjectId FObjectId;
  std::string FDB;
  std::string FCollection;
  IBSONObject FRefDoc;
};
