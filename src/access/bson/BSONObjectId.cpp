/*
 * Makes an identifier from newly generated text, marked new, or from the caller's text, and turns
 * its digits into bytes only on request.
 */
#include "access/bson/BSONObjectId.h"

#include "access/bson/BSONObjectIdGenerator.h"

TBSONObjectId::TBSONObjectId() : FOID(TBSONObjectIdGenerator::GenId()), FNew(true) {}

TBSONObjectId::TBSONObjectId(std::string oid) : FOID(std::move(oid)), FNew(false) {}

TBSONObjectId::~TBSONObjectId() = default;

IBSONObjectId TBSONObjectId::NewFrom() { return std::make_shared<TBSONObjectId>(); }

IBSONObjectId TBSONObjectId::NewFromOID(std::string oid) {
  return std::make_shared<TBSONObjectId>(std::move(oid));
}

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}
}  // namespace

TBSONObjectIdByteArray TBSONObjectId::AsByteArray() const {
  TBSONObjectIdByteArray bytes{};
  // Two digits make one byte, high digit first: "4f" gives 4 << 4 | 15 = 79. A last digit without
  // a partner is ignored.
  for (size_t i = 0; i < bytes.size() && 2 * i + 1 < FOID.size(); ++i)
    bytes[i] = static_cast<uint8_t>(hexValue(FOID[2 * i]) << 4 | hexValue(FOID[2 * i + 1]));
  return bytes;
}

std::string TBSONObjectId::ToStringMongo() const { return "ObjectId(\"" + FOID + "\")"; }
