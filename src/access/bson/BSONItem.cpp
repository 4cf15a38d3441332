/*
 * Gives each item a BSON type derived from its variant value and reads the value back under that
 * type. The constructor and SetValue both store the value and then call Classify, so the type
 * follows the value. The getters for booleans, numbers and dates raise EBSONValueConvertError on a
 * type they do not accept, while those for objects return nil, which lets callers probe for one
 * class after another.
 */
#include "access/bson/BSONItem.h"

#include <cmath>
#include <cstdio>

#include "access/bson/BSONArray.h"
#include "access/bson/BSONBinary.h"
#include "access/bson/BSONCode.h"
#include "access/bson/BSONDBRef.h"
#include "access/bson/BSONObjectId.h"
#include "access/bson/BSONRegEx.h"
#include "access/bson/BSONSymbol.h"
#include "access/bson/BSONTimeStamp.h"
#include "access/bson/MongoException.h"

namespace {

[[noreturn]] void convertError(const char* target) {
  throw EBSONValueConvertError(std::string("Cannot convert the value to ") + target + ".");
}

// A floating value counts as whole when its fractional part is at most
// 0.00001; it must also fit a 64-bit integer to be read as one.
TBsonValueType floatType(double v) {
  // The upper bound is 2^63, one more than the largest 64-bit integer, hence the strict
  // comparison; NaN and the infinities stay doubles.
  if (!std::isfinite(v) || !(v > -9.2233720368547758e18 && v < 9.2233720368547758e18)) return bvtDouble;
  // The fraction is measured from the value cut toward zero: 3.000005 leaves 0.000005 and counts
  // as whole, but 2.999995 leaves 0.999995 and stays a double.
  return std::fabs(v - std::trunc(v)) <= 0.00001 ? bvtInt64 : bvtDouble;
}

}  // namespace

const char* bsonValueTypeName(TBsonValueType type) {
  switch (type) {
    case bvtNull:
      return "bvtNull";
    case bvtBoolean:
      return "bvtBoolean";
    case bvtInteger:
      return "bvtInteger";
    case bvtInt64:
      return "bvtInt64";
    case bvtDouble:
      return "bvtDouble";
    case bvtDateTime:
      return "bvtDateTime";
    case bvtString:
      return "bvtString";
    case bvtInterface:
      return "bvtInterface";
  }
  // Reached only by a value outside the enumerators above.
  return "bvtNull";
}

TBSONItem::TBSONItem(std::string name, Variant value) : FName(std::move(name)), FValue(std::move(value)) {
  Classify();
}

std::unique_ptr<TBSONItem> TBSONItem::NewFrom(std::string name, Variant value) {
  return std::make_unique<TBSONItem>(std::move(name), std::move(value));
}

void TBSONItem::SetValue(Variant value) {
  FValue = std::move(value);
  Classify();
}

TBsonValueType TBSONItem::TypeOf(const Variant& value) {
  switch (value.kind()) {
    case varEmpty:
    case varNull:
      return bvtNull;
    case varSmallInt:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
      return bvtInteger;
    case varInt64:
      return bvtInt64;
    case varSingle:
    case varDouble:
    case varCurrency:
      // A value marked as a stored double keeps that type even when whole; otherwise 3.0 becomes
      // bvtInt64 and 3.5 bvtDouble.
      return value.isStoredDouble() ? bvtDouble : floatType(value.asDouble());
    case varDate:
      return bvtDateTime;
    case varOleStr:
    case varString:
    case varUString:
      return bvtString;
    case varDispatch:
    case varUnknown:
      return bvtInterface;
    case varBoolean:
      return bvtBoolean;
    default: {
      char code[8];
      std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(value.type()));
      throw EBSONValueTypeUnknown(std::string("Type \"") + code + "\" not implemented.");
    }
  }
}

void TBSONItem::Classify() {
  // TypeOf may raise on an unknown variant kind. Setting null first keeps SetValue from leaving
  // the old type beside the new value.
  SetType(bvtNull);
  SetType(TypeOf(FValue));
}

bool TBSONItem::GetAsBoolean() const {
  if (Type() != bvtBoolean) convertError("Boolean");
  return FValue.rawBool();
}

int64_t TBSONItem::GetAsInt64() const {
  if (!IsInteger()) convertError("Int64");
  return FValue.asInt64();
}

// Keeps the low 32 bits without a range check: 4294967297 gives 1.
int32_t TBSONItem::GetAsInteger() const { return static_cast<int32_t>(static_cast<uint32_t>(GetAsInt64())); }

double TBSONItem::GetAsFloat() const {
  // Integers are accepted too; beyond 2^53 a double cannot represent each of them exactly.
  if (Type() != bvtDouble && !IsInteger()) convertError("Double");
  return FValue.asDouble();
}

// An exact test, without the tolerance used for typing: 3.000005 may be typed bvtInt64 and still
// hold a fraction.
bool TBSONItem::HoldsFraction() const {
  if (!FValue.isFloat()) return false;
  const double v = FValue.asDouble();
  return std::isfinite(v) && v != std::trunc(v);
}

TDateTime TBSONItem::GetAsDateTime() const {
  if (Type() != bvtDateTime) convertError("TDateTime");
  return FValue.rawDouble();
}

// Unlike the other scalar getters this checks no type and leaves the conversion to the variant.
std::string TBSONItem::GetAsString() const { return FValue.asString(); }

namespace {
template <class T>
std::shared_ptr<T> itemInterface(TBsonValueType type, const Variant& v) {
  // Nil covers both a value that is no object and an object of another class.
  if (type != bvtInterface) return nullptr;
  return std::dynamic_pointer_cast<T>(v.asInterface());
}
}  // namespace

// Arrays and database references derive from the document class, so they are returned here as
// well; to tell a list from a plain document, ask for the array first.
IBSONObject TBSONItem::GetAsBSONObject() const { return itemInterface<TBSONObject>(Type(), FValue); }
IBSONArray TBSONItem::GetAsBSONArray() const { return itemInterface<TBSONArray>(Type(), FValue); }
IBSONBinary TBSONItem::GetAsBSONBinary() const { return itemInterface<TBSONBinary>(Type(), FValue); }
IBSONObjectId TBSONItem::GetAsObjectId() const { return itemInterface<TBSONObjectId>(Type(), FValue); }
IBSONRegEx TBSONItem::GetAsBSONRegEx() const { return itemInterface<TBSONRegEx>(Type(), FValue); }
IBSONSymbol TBSONItem::GetAsBSONSymbol() const { return itemInterface<TBSONSymbol>(Type(), FValue); }
IBSONCode TBSONItem::GetAsBSONCode() const { return itemInterface<TBSONCode>(Type(), FValue); }
IBSONCode_W_Scope TBSONItem::GetAsBSONCode_W_Scope() const {
  return itemInterface<TBSONCode_W_Scope>(Type(), FValue);
}
IBSONTimeStamp TBSONItem::GetAsBSONTimeStamp() const {
  return itemInterface<TBSONTimeStamp>(Type(), FValue);
}
IBSONDBRef TBSONItem::GetAsBSONDBRef() const { return itemInterface<TBSONDBRef>(Type(), FValue); }

bool TBSONItem::IsObjectId() const {
  return Type() == bvtInterface && dynamic_cast<TBSONObjectId*>(FValue.asInterface().get()) != nullptr;
}

// The key is carried as its text, so a string value that reads exactly "MinKey" answers true.
bool TBSONItem::IsMinKey() const { return Type() == bvtString && FValue.text() == "MinKey"; }

bool TBSONItem::IsMaxKey() const { return Type() == bvtString && FValue.text() == "MaxKey"; }

std::string TBSONItem::GetValueTypeDesc() const { return bsonValueTypeName(Type()); }
