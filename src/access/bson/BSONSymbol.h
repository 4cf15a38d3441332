/*
 * Carries a text as a counted value of its own class, which lets code tell a symbol from a plain
 * string.
 */
#pragma once

// A BSON symbol value.

#include <string>

#include "access/bson/BSONTypesFwd.h"
#include "access/bson/Variant.h"

class TBSONSymbol : public TInterfacedObject {
 public:
  TBSONSymbol() = default;
  ~TBSONSymbol() override;
  static IBSONSymbol NewFrom(std::string symbol);

  void SetSymbol(std::string v) { FSymbol = std::move(v); }
  const std::string& GetSymbol() const noexcept { return FSymbol; }

 private:
  std::string FSymbol;
};
