// Resolution of database references through the MongoDB client. It lives
// with the client because the document model does not depend on it.

#include "access/bson/BSONDBRef.h"
#include "access/bson/BSONObjectId.h"
#include "access/bson/MongoException.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"

IBSONObject TBSONDBRef::Fetch(TMongoDB& db, const IBSONDBRef& ref) {
  if (!ref) return nullptr;
  const IBSONDBRef self = ref->GetInstance();
  if (self->FRefDoc) return self->FRefDoc;
  if (db.GetDBName() != self->FDB) throw EMongoException("Must use same db.");
  self->FRefDoc = db.GetCollection(self->FCollection)->FindOne(TBSONObject::NewFrom("_id", self->FObjectId));
  return self->FRefDoc;
}

IBSONObject TBSONDBRef::Fetch(TMongoDB& db, const IBSONObject& query) {
  if (!query) return nullptr;
  const TBSONItem* collection = query->Find("$ref");
  const TBSONItem* id = query->Find("$id");
  if (!collection || !id) return nullptr;
  // The identifier is looked up as the text it holds, not as an ObjectId.
  return db.GetCollection(collection->GetAsString())->FindOne(TBSONObject::NewFrom("_id", id->GetAsString()));
}
