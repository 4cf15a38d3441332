/*
 * Holds the parts of the tagged value that are not inline: copying, conversion to integer, double,
 * Boolean or text, and the names of kinds. Conversions branch on kind(), while FHeld alone decides
 * which union member is alive and must be destroyed. For date-times FStored changes the payload's
 * meaning: milliseconds in i when set, days in d when not. A conversion with no result for the
 * kind or value raises EVariantTypeCastError, its message built from varTypeName.
 */
#include "access/bson/Variant.h"

#include <cmath>

#include "access/bson/RegionalFormat.h"

TInterfacedObject::~TInterfacedObject() = default;

// text() returns a reference, so kinds without a text need an object that outlives the call.
const std::string& Variant::noText() noexcept {
  static const std::string empty;
  return empty;
}

const IInterface& Variant::noInterface() noexcept {
  static const IInterface none;
  return none;
}

// Constructs into the union, so this object must hold no live text or reference: callers start
// with Held::None or call release() first. Scalars are copied as 64 raw bits, whatever their kind.
// FHolderTag is left out on purpose, as it belongs to the holder.
void Variant::takeFrom(const Variant& other) {
  if (other.FHeld == Held::Text)
    new (&FData.text) std::string(other.FData.text);
  else if (other.FHeld == Held::Intf)
    new (&FData.intf) IInterface(other.FData.intf);
  else
    FData.u = other.FData.u;
  FType = other.FType;
  FHeld = other.FHeld;
  FStored = other.FStored;
}

Variant::Variant(const Variant& other) : FHeld(Held::None) { takeFrom(other); }

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) {
    // The copy is made before the old value is released, so a failed allocation leaves this value
    // unchanged, and other may even be owned by what is released.
    Variant copy(other);
    release();
    takeFrom(std::move(copy));
  }
  return *this;
}

// The source keeps its kind and a moved-from text or reference, which its own destructor still
// ends.
Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    release();
    takeFrom(std::move(other));
  }
  return *this;
}

namespace {

// Names the kind without its prefix: varOleStr appears as "(OleStr)".
std::string castError(const Variant& v, const char* target) {
  std::string name = varTypeName(v);
  if (name.rfind("var", 0) == 0) name = name.substr(3);
  return "Could not convert variant of type (" + name + ") into type (" + target + ")";
}

}  // namespace

Variant Variant::fromCurrency(double v) {
  Variant r;
  r.FType = varCurrency;
  // Stored as ten-thousandths: 1.23456 scales to 12345.6 and is kept as 12346, that is 1.2346.
  double scaled = std::nearbyint(v * 10000.0);
  // The bounds are -2^63 (allowed) and 2^63 (not). Written as a negated test so that NaN, which
  // fails every comparison, raises too.
  if (!(scaled >= -9.2233720368547758e18 && scaled < 9.2233720368547758e18))
    throw EVariantTypeCastError("Currency value out of range");
  r.FData.i = static_cast<int64_t>(scaled);
  return r;
}

bool Variant::isInteger() const noexcept {
  switch (kind()) {
    case varSmallInt:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
      return true;
    default:
      return false;
  }
}

int64_t Variant::asInt64() const {
  switch (kind()) {
    case varSmallInt:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
      return FData.i;
    case varUInt64:
      if (FData.u > static_cast<uint64_t>(INT64_MAX)) throw EVariantTypeCastError(castError(*this, "Int64"));
      return static_cast<int64_t>(FData.u);
    case varBoolean:
      return FData.b ? -1 : 0;
    case varCurrency: {
      // Halves to even, as currency rounding does.
      int64_t q = FData.i / 10000, r = FData.i % 10000;
      if (r > 5000 || (r == 5000 && (q & 1))) ++q;
      if (r < -5000 || (r == -5000 && (q & 1))) --q;
      return q;
    }
    case varSingle:
    case varDouble:
    case varDate: {
      // For a date-time this is a count of days; rawDouble first turns a stored one's milliseconds
      // into days.
      double d = std::nearbyint(rawDouble());
      if (!(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18))
        throw EVariantTypeCastError(castError(*this, "Int64"));
      return static_cast<int64_t>(d);
    }
    default:
      throw EVariantTypeCastError(castError(*this, "Int64"));
  }
}

double Variant::asDouble() const {
  switch (kind()) {
    case varSingle:
    case varDouble:
    case varDate:
      return rawDouble();
    case varCurrency:
      return static_cast<double>(FData.i) / 10000.0;
    case varUInt64:
      // Read through u, as i would make values from 2^63 up negative. Integers beyond 2^53 may
      // lose low digits in a double.
      return static_cast<double>(FData.u);
    case varBoolean:
      return FData.b ? -1.0 : 0.0;
    default:
      if (isInteger()) return static_cast<double>(FData.i);
      throw EVariantTypeCastError(castError(*this, "Double"));
  }
}

int64_t Variant::dateTimeMilliseconds() const {
  if (kind() != varDate) throw EVariantTypeCastError(castError(*this, "Date"));
  // A stored date-time returns its own milliseconds, with no detour through a double of days.
  if (FStored) return FData.i;
  // 25569 is 1970-01-01 in days, so 25569.5 gives 0.5 * 86400000 = 43200000.
  const double ms = std::nearbyint((FData.d - 25569) * 86400000.0);
  if (!(ms >= -9.2233720368547758e18 && ms < 9.2233720368547758e18))
    throw EVariantTypeCastError(castError(*this, "Int64"));
  return static_cast<int64_t>(ms);
}

bool Variant::asBoolean() const {
  if (kind() == varBoolean) return FData.b;
  // Unsigned 64-bit values may be read through i here, since only zero has all bits zero. Texts
  // and date-times match none of these tests and raise.
  if (isInteger()) return FData.i != 0;
  if (isFloat()) return asDouble() != 0.0;
  throw EVariantTypeCastError(castError(*this, "Boolean"));
}

std::string Variant::asString() const {
  switch (kind()) {
    case varEmpty:
    case varNull:
      return {};
    case varOleStr:
    case varString:
    case varUString:
      return text();
    case varBoolean:
      return FData.b ? "True" : "False";
    case varSingle:
      // A single is kept widened to a double; narrowing it restores the exact float before
      // formatting.
      return singleToStr(static_cast<float>(FData.d));
    case varDouble:
      return floatToStr(FData.d);
    case varCurrency:
      return currToStr(static_cast<double>(FData.i) / 10000.0);
    case varDate:
      return isStoredDateTime() ? dateTimeMillisecondsToStr(FData.i) : dateTimeToStr(FData.d);
    case varUInt64:
      return std::to_string(FData.u);
    default:
      if (isInteger()) return std::to_string(FData.i);
      throw EVariantTypeCastError(castError(*this, "String"));
  }
}

std::string varTypeName(const Variant& v) {
  switch (v.kind()) {
    case varEmpty:
      return "varEmpty";
    case varNull:
      return "varNull";
    case varSmallInt:
      return "varSmallInt";
    case varInteger:
      return "varInteger";
    case varSingle:
      return "varSingle";
    case varDouble:
      return "varDouble";
    case varCurrency:
      return "varCurrency";
    case varDate:
      return "varDate";
    case varOleStr:
      return "varOleStr";
    case varDispatch:
      return "varDispatch";
    case varError:
      return "varError";
    case varBoolean:
      return "varBoolean";
    case varVariant:
      return "varVariant";
    case varUnknown:
      return "varUnknown";
    case varByte:
      return "varByte";
    case varWord:
      return "varWord";
    case varLongWord:
      return "varLongWord";
    case varInt64:
      return "varInt64";
    case varStrArg:
      return "varStrArg";
    case varString:
      return "varString";
    case varAny:
      return "varAny";
    case varTypeMask:
      return "varTypeMask";
    default:
      // Several kinds share this name, so a name cannot be mapped back to one kind; code that must
      // tell varUString from varUInt64 has to compare kind().
      return "varString";
  }
}
