#pragma once

// One named, typed value of a document. Items belong to the document that
// holds them; a TBSONItem* from a document stays valid until the item is
// removed or the document goes.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "access/bson/BSONTypesFwd.h"
#include "access/bson/Variant.h"

namespace detail {
class ItemStore;
}

// The classification of an item's value, in this order.
enum TBsonValueType {
  bvtNull,
  bvtBoolean,
  bvtInteger,
  bvtInt64,
  bvtDouble,
  bvtDateTime,
  bvtString,
  bvtInterface
};

class TBSONItem {
 public:
  // Raises EBSONValueTypeUnknown for a value kind the model cannot type.
  TBSONItem(std::string name, Variant value);
  static std::unique_ptr<TBSONItem> NewFrom(std::string name, Variant value);
  TBSONItem(const TBSONItem& other) : FName(other.FName), FValue(other.FValue) { SetType(other.Type()); }
  TBSONItem& operator=(const TBSONItem& other) {
    FName = other.FName;
    FValue = other.FValue;
    SetType(other.Type());
    return *this;
  }

  // Stores the value and classifies it:
  //   empty, Null -> bvtNull; 8 to 32-bit integers -> bvtInteger;
  //   64-bit signed -> bvtInt64; a stored double (Variant::storedDouble, as
  //   the decoder reads them) -> bvtDouble; other single, double, currency ->
  //   bvtInt64 when the fractional part is at most 0.00001 (and the value
  //   fits a 64-bit integer), else bvtDouble; date-time -> bvtDateTime; texts -> bvtString;
  //   interfaces -> bvtInterface; Boolean -> bvtBoolean.
  // Any other kind (64-bit unsigned, error, decimal ...) raises
  // EBSONValueTypeUnknown and leaves the new value typed bvtNull.
  void SetValue(Variant value);
  // Renames the item; lookups by key use the new name.
  void SetName(std::string value) { FName = std::move(value); }

  const std::string& Name() const noexcept { return FName; }
  const Variant& Value() const noexcept { return FValue; }
  TBsonValueType ValueType() const noexcept { return Type(); }

  // Typed getters; a value of another type raises EBSONValueConvertError.
  bool GetAsBoolean() const;
  int64_t GetAsInt64() const;       // bvtInteger, bvtInt64 (floats give the nearest whole number)
  int32_t GetAsInteger() const;     // the low 32 bits of GetAsInt64
  double GetAsFloat() const;        // bvtDouble, bvtInteger, bvtInt64
  // Whether the value is a floating value with a fraction: typed bvtInt64
  // when the fraction is at most 0.00001, it is written as the floating
  // value it is wherever every digit counts (BSON, JSON, a statement's
  // parameter), never as GetAsInt64 (1e-7 is not 0).
  bool HoldsFraction() const;
  TDateTime GetAsDateTime() const;  // bvtDateTime
  // The value's text (Variant::asString): empty for Null; an interface value
  // has no text and raises EVariantTypeCastError.
  std::string GetAsString() const;

  // The interface held, or nil when the value is no such interface (an array
  // also answers GetAsBSONObject).
  IBSONObject GetAsBSONObject() const;
  IBSONArray GetAsBSONArray() const;
  IBSONBinary GetAsBSONBinary() const;
  IBSONObjectId GetAsObjectId() const;
  IBSONRegEx GetAsBSONRegEx() const;
  IBSONSymbol GetAsBSONSymbol() const;
  IBSONCode GetAsBSONCode() const;
  IBSONCode_W_Scope GetAsBSONCode_W_Scope() const;
  IBSONTimeStamp GetAsBSONTimeStamp() const;
  IBSONDBRef GetAsBSONDBRef() const;

  // The class SetValue gives the value (raises EBSONValueTypeUnknown as it does).
  static TBsonValueType TypeOf(const Variant& value);

  bool IsInteger() const noexcept { return Type() == bvtInteger || Type() == bvtInt64; }
  bool IsObjectId() const;
  // A text item holding exactly "MinKey" / "MaxKey".
  bool IsMinKey() const;
  bool IsMaxKey() const;
  // The name of the value type, such as "bvtString".
  std::string GetValueTypeDesc() const;

 private:
  friend class detail::ItemStore;
  struct Moved {};
  // Takes over the name and value without further copies (item stores).
  TBSONItem(std::string&& name, Variant&& value, Moved) : FName(std::move(name)), FValue(std::move(value)) {
    Classify();
  }
  // The name built in place from its bytes.
  TBSONItem(std::string_view name, Variant&& value, Moved) : FName(name), FValue(std::move(value)) {
    Classify();
  }
  void Classify();
  // The value's class, kept in the value's own spare byte (an item is one
  // of a document's members, so its size counts).
  TBsonValueType Type() const noexcept { return static_cast<TBsonValueType>(FValue.FHolderTag); }
  void SetType(TBsonValueType type) noexcept { FValue.FHolderTag = static_cast<uint8_t>(type); }

  std::string FName;
  Variant FValue;
};

// The name of a value type ("bvtNull" ... "bvtInterface").
const char* bsonValueTypeName(TBsonValueType type);
