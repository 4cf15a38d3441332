/*
 * Wraps document identifiers in new filter documents, one directly or several through an array.
 */
#include "access/bson/BSONObjectQueryHelper.h"

#include "access/bson/BSONArray.h"
#include "access/bson/BSONObjectId.h"

IBSONObject TBSONObjectQueryHelper::NewFilterOid(const IBSONObject& objects) {
  return TBSONObject::NewFrom("_id", objects->GetOid());
}

IBSONObject TBSONObjectQueryHelper::NewFilterBatchOID(const std::vector<IBSONObject>& objects) {
  // With no documents the array stays empty, and MongoDB matches nothing for it.
  IBSONArray ids = TBSONArray::Create();
  for (const IBSONObject& o : objects) ids->Put(o->GetOid());
  return TBSONObject::NewFrom("_id", TBSONObject::NewFrom("$in", ids));
}
