#pragma once

// A BSON binary value: the bytes in an owned memory stream and a subtype.

#include <cstdint>
#include <string>

#include "access/bson/BSONTypesFwd.h"
#include "access/bson/Stream.h"
#include "access/bson/Variant.h"

inline constexpr int BSON_SUBTYPE_GENERIC = 0;
inline constexpr int BSON_SUBTYPE_OLD_BINARY = 2;
inline constexpr int BSON_SUBTYPE_GUID = 3;
inline constexpr int BSON_SUBTYPE_USER_DEFINED = 128;

class TBSONBinary : public TInterfacedObject {
 public:
  // An empty value of subtype 0, 2 or 128; any other raises EIllegalArgumentException.
  explicit TBSONBinary(int subType = BSON_SUBTYPE_GENERIC);
  ~TBSONBinary() override;

  static IBSONBinary Create(int subType = BSON_SUBTYPE_GENERIC);
  // A value holding the whole file.
  static IBSONBinary NewFromFile(const std::string& fileName, int subType = BSON_SUBTYPE_GENERIC);
  // An empty value of any subtype 0 to 255, as the wire may carry them
  // (the decoder keeps such values so that they are written back unchanged).
  static IBSONBinary CreateAnySubType(int subType);

  // The owned stream; callers read and write it directly and set its position themselves.
  TMemoryStream& GetStream() noexcept { return FStream; }
  int32_t GetSize() const noexcept { return static_cast<int32_t>(FStream.size()); }
  int32_t GetSubType() const noexcept { return FSubType; }
  // Copies count bytes from the source's position into the stream when count
  // is greater than 0 (nothing otherwise); returns count.
  int64_t CopyFrom(TStream& source, int64_t count);

 private:
  TMemoryStream FStream;
  int32_t FSubType;
};
