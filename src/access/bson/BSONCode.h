/*
 * Holds JavaScript text, alone or with a scope document, as shared objects that an item's value
 * can carry. The two classes are not related by inheritance, so asking an item for plain code
 * gives nil when it holds code with a scope.
 */
#pragma once

// BSON JavaScript code, and code with a scope document.

#include <string>

#include "access/bson/BSONTypesFwd.h"
#include "access/bson/Variant.h"

class TBSONCode : public TInterfacedObject {
 public:
  TBSONCode() = default;
  ~TBSONCode() override;
  static IBSONCode NewFrom(std::string code);

  void SetCode(std::string v) { FCode = std::move(v); }
  const std::string& GetCode() const noexcept { return FCode; }

 private:
  std::string FCode;
};

class TBSONCode_W_Scope : public TInterfacedObject {
 public:
  TBSONCode_W_Scope() = default;
  ~TBSONCode_W_Scope() override;
  static IBSONCode_W_Scope NewFrom(std::string code, IBSONObject scope);

  void SetCode(std::string v) { FCode = std::move(v); }
  void SetScope(IBSONObject v) { FScope = std::move(v); }
  const std::string& GetCode() const noexcept { return FCode; }
  const IBSONObject& GetScope() const noexcept { return FScope; }

 private:
  std::string FCode;
  // Shared with whoever passed it in, not copied; nil until set.
  IBSONObject FScope;
};
