#pragma once

// A BSON ObjectId, held as its 24 hexadecimal digits.

#include <array>
#include <cstdint>
#include <string>

#include "access/bson/BSONTypesFwd.h"
#include "access/bson/Variant.h"

using TBSONObjectIdByteArray = std::array<uint8_t, 12>;

class TBSONObjectId : public TInterfacedObject {
 public:
  // A freshly generated ObjectId (IsNew true).
  TBSONObjectId();
  // An ObjectId holding the text as it is (not checked; IsNew false).
  explicit TBSONObjectId(std::string oid);
  ~TBSONObjectId() override;

  static IBSONObjectId NewFrom();
  static IBSONObjectId NewFromOID(std::string oid);

  // The 12 bytes of the 24 digits (either letter case). Digits that are not
  // hexadecimal count as 0; a shorter text leaves the missing bytes 0.
  TBSONObjectIdByteArray AsByteArray() const;
  // ObjectId("<24 digits>"), the MongoDB shell form.
  std::string ToStringMongo() const;
  const std::string& GetOID() const noexcept { return FOID; }
  bool IsNew() const noexcept { return FNew; }

 private:
  std::string FOID;
  bool FNew;
};
