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
  if (!std::isfinite(v) || !(v > -9.2233720368547758e18 && v < 9.2233720368547758e18)) return bvtDouble;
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

void TBSONItem::Classify() {
  FValueType = bvtNull;
  switch (FValue.kind()) {
    case varEmpty:
    case varNull:
      break;
    case varSmallInt:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
      FValueType = bvtInteger;
      break;
    case varInt64:
      FValueType = bvtInt64;
      break;
    case varSingle:
    case varDouble:
    case varCurrency:
      FValueType = FValue.isStoredDouble() ? bvtDouble : floatType(FValue.asDouble());
      break;
    case varDate:
      FValueType = bvtDateTime;
      break;
    case varOleStr:
    case varString:
    case varUString:
      FValueType = bvtString;
      break;
    case varDispatch:
    case varUnknown:
      FValueType = bvtInterface;
      break;
    case varBoolean:
      FValueType = bvtBoolean;
      break;
    default: {
      char code[8];
      std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(FValue.type()));
      throw EBSONValueTypeUnknown(std::string("Type \"") + code + "\" not implemented.");
    }
  }
}

bool TBSONItem::GetAsBoolean() const {
  if (FValueType != bvtBoolean) convertError("Boolean");
  return FValue.rawBool();
}

int64_t TBSONItem::GetAsInt64() const {
  if (!IsInteger()) convertError("Int64");
  return FValue.asInt64();
}

int32_t TBSONItem::GetAsInteger() const { return static_cast<int32_t>(static_cast<uint32_t>(GetAsInt64())); }

double TBSONItem::GetAsFloat() const {
  if (FValueType != bvtDouble && !IsInteger()) convertError("Double");
  return FValue.asDouble();
}

TDateTime TBSONItem::GetAsDateTime() const {
  if (FValueType != bvtDateTime) convertError("TDateTime");
  return FValue.rawDouble();
}

std::string TBSONItem::GetAsString() const { return FValue.asString(); }

namespace {
template <class T>
std::shared_ptr<T> itemInterface(TBsonValueType type, const Variant& v) {
  if (type != bvtInterface) return nullptr;
  return std::dynamic_pointer_cast<T>(v.asInterface());
}
}  // namespace

IBSONObject TBSONItem::GetAsBSONObject() const { return itemInterface<TBSONObject>(FValueType, FValue); }
IBSONArray TBSONItem::GetAsBSONArray() const { return itemInterface<TBSONArray>(FValueType, FValue); }
IBSONBinary TBSONItem::GetAsBSONBinary() const { return itemInterface<TBSONBinary>(FValueType, FValue); }
IBSONObjectId TBSONItem::GetAsObjectId() const { return itemInterface<TBSONObjectId>(FValueType, FValue); }
IBSONRegEx TBSONItem::GetAsBSONRegEx() const { return itemInterface<TBSONRegEx>(FValueType, FValue); }
IBSONSymbol TBSONItem::GetAsBSONSymbol() const { return itemInterface<TBSONSymbol>(FValueType, FValue); }
IBSONCode TBSONItem::GetAsBSONCode() const { return itemInterface<TBSONCode>(FValueType, FValue); }
IBSONCode_W_Scope TBSONItem::GetAsBSONCode_W_Scope() const {
  return itemInterface<TBSONCode_W_Scope>(FValueType, FValue);
}
IBSONTimeStamp TBSONItem::GetAsBSONTimeStamp() const {
  return itemInterface<TBSONTimeStamp>(FValueType, FValue);
}
IBSONDBRef TBSONItem::GetAsBSONDBRef() const { return itemInterface<TBSONDBRef>(FValueType, FValue); }

bool TBSONItem::IsObjectId() const {
  return FValueType == bvtInterface && dynamic_cast<TBSONObjectId*>(FValue.asInterface().get()) != nullptr;
}

bool TBSONItem::IsMinKey() const { return FValueType == bvtString && FValue.text() == "MinKey"; }

bool TBSONItem::IsMaxKey() const { return FValueType == bvtString && FValue.text() == "MaxKey"; }

std::string TBSONItem::GetValueTypeDesc() const { return bsonValueTypeName(FValueType); }
