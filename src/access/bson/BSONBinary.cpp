/*
 * Builds binary values by two routes, one that checks the subtype against the three accepted ones
 * and one that takes any byte value.
 */
#include "access/bson/BSONBinary.h"

#include "access/bson/MongoException.h"

TBSONBinary::TBSONBinary(int subType) : FSubType(subType) {
  if (subType != BSON_SUBTYPE_GENERIC && subType != BSON_SUBTYPE_OLD_BINARY &&
      subType != BSON_SUBTYPE_USER_DEFINED)
    throw EIllegalArgumentException("Invalid subtype \"" + std::to_string(subType) +
                                    "\", only are accepted values \"BSON_SUBTYPE_GENERIC\" and "
                                    "\"BSON_SUBTYPE_OLD_BINARY(deprecated)\".");
}

TBSONBinary::~TBSONBinary() = default;

IBSONBinary TBSONBinary::Create(int subType) { return std::make_shared<TBSONBinary>(subType); }

IBSONBinary TBSONBinary::NewFromFile(const std::string& fileName, int subType) {
  // The subtype is checked here, so a refused one raises before the file is read.
  IBSONBinary bin = Create(subType);
  bin->FStream.LoadFromFile(fileName);
  return bin;
}

IBSONBinary TBSONBinary::CreateAnySubType(int subType) {
  if (subType < 0 || subType > 255)
    throw EIllegalArgumentException("Invalid subtype \"" + std::to_string(subType) + "\".");
  // The constructor would refuse a subtype such as 3, so the value is made with the default one
  // and the field is overwritten afterwards.
  auto bin = std::make_shared<TBSONBinary>();
  bin->FSubType = subType;
  return bin;
}

int64_t TBSONBinary::CopyFrom(TStream& source, int64_t count) {
  if (count > 0) FStream.CopyFrom(source, count);
  return count;
}
