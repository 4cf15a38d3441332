#pragma once

// Filters the MongoDB client builds from documents.

#include <vector>

#include "access/bson/BSONTypesFwd.h"

class TBSONObjectQueryHelper {
 public:
  // {"_id": the ObjectId of the document}; raises EBSONObjectHasNoObjectId
  // when its "_id" is no ObjectId.
  static IBSONObject NewFilterOid(const IBSONObject& objects);
  // {"_id": {"$in": [the ObjectIds of the documents, in order]}}.
  static IBSONObject NewFilterBatchOID(const std::vector<IBSONObject>& objects);
};
