#pragma once

// A BSON timestamp: seconds since 1970-01-01 and an increment (each an
// unsigned 32-bit field on the wire).

#include <cstdint>

#include "access/bson/BSONTypesFwd.h"
#include "access/bson/Variant.h"

class TBSONTimeStamp : public TInterfacedObject {
 public:
  TBSONTimeStamp() = default;
  ~TBSONTimeStamp() override;
  static IBSONTimeStamp NewFrom(uint32_t time, uint32_t inc);

  void SetInc(uint32_t v) noexcept { FInc = v; }
  void SetTime(uint32_t v) noexcept { FTime = v; }
  uint32_t GetInc() const noexcept { return FInc; }
  uint32_t GetTime() const noexcept { return FTime; }

 private:
  uint32_t FTime = 0;
  uint32_t FInc = 0;
};
