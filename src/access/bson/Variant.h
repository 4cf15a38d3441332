#pragma once

// The tagged value that document items, grid cells and the document
// conversions carry. Its kinds use the classic variant type codes, so that
// code which branches on a kind (or on its name, see varTypeName) reads the
// same everywhere. All text kinds hold UTF-8.

#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

// Days since 1899-12-30 00:00; the fraction is the time of day (25569.0 is
// 1970-01-01 00:00). No time zone is attached.
using TDateTime = double;

// Root of every reference-counted object that a Variant can hold (documents,
// arrays, ObjectIds, binary values ...). Objects live in std::shared_ptr.
class TInterfacedObject : public std::enable_shared_from_this<TInterfacedObject> {
 public:
  TInterfacedObject() = default;
  TInterfacedObject(const TInterfacedObject&) = delete;
  TInterfacedObject& operator=(const TInterfacedObject&) = delete;
  virtual ~TInterfacedObject();
};

// A counted reference to any such object; "queried" with std::dynamic_pointer_cast.
using IInterface = std::shared_ptr<TInterfacedObject>;

// Variant kinds (the low 12 bits; higher bits are flags and are kept as given).
inline constexpr uint16_t varEmpty = 0x0000;
inline constexpr uint16_t varNull = 0x0001;
inline constexpr uint16_t varSmallInt = 0x0002;  // 16-bit signed
inline constexpr uint16_t varInteger = 0x0003;   // 32-bit signed
inline constexpr uint16_t varSingle = 0x0004;
inline constexpr uint16_t varDouble = 0x0005;
inline constexpr uint16_t varCurrency = 0x0006;  // fixed point, 4 decimals
inline constexpr uint16_t varDate = 0x0007;      // TDateTime
inline constexpr uint16_t varOleStr = 0x0008;    // wide text
inline constexpr uint16_t varDispatch = 0x0009;
inline constexpr uint16_t varError = 0x000A;
inline constexpr uint16_t varBoolean = 0x000B;
inline constexpr uint16_t varVariant = 0x000C;
inline constexpr uint16_t varUnknown = 0x000D;  // interface reference
inline constexpr uint16_t varDecimal = 0x000E;
inline constexpr uint16_t varShortInt = 0x0010;  // 8-bit signed
inline constexpr uint16_t varByte = 0x0011;      // 8-bit unsigned
inline constexpr uint16_t varWord = 0x0012;      // 16-bit unsigned
inline constexpr uint16_t varLongWord = 0x0013;  // 32-bit unsigned
inline constexpr uint16_t varInt64 = 0x0014;
inline constexpr uint16_t varUInt64 = 0x0015;
inline constexpr uint16_t varStrArg = 0x0048;
inline constexpr uint16_t varString = 0x0100;  // 8-bit text
inline constexpr uint16_t varAny = 0x0101;
inline constexpr uint16_t varUString = 0x0102;  // text
inline constexpr uint16_t varTypeMask = 0x0FFF;

// A value that cannot be converted to the kind asked for.
class EVariantTypeCastError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Variant {
 public:
  Variant() noexcept : FType(varEmpty), FHeld(Held::None) { FData.i = 0; }
  Variant(const Variant& other);
  Variant(Variant&& other) noexcept : FHeld(Held::None) { takeFrom(std::move(other)); }
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;
  ~Variant() { release(); }
  static Variant Null() { return ofType(varNull); }

  Variant(bool v) noexcept : FType(varBoolean), FHeld(Held::None) { FData.b = v; }
  Variant(signed char v) noexcept : FType(varShortInt), FHeld(Held::None) { FData.i = v; }
  Variant(unsigned char v) noexcept : FType(varByte), FHeld(Held::None) { FData.i = v; }
  Variant(short v) noexcept : FType(varSmallInt), FHeld(Held::None) { FData.i = v; }
  Variant(unsigned short v) noexcept : FType(varWord), FHeld(Held::None) { FData.i = v; }
  Variant(int v) noexcept : FType(varInteger), FHeld(Held::None) { FData.i = v; }
  Variant(unsigned int v) noexcept : FType(varLongWord), FHeld(Held::None) { FData.i = v; }
  Variant(long v) noexcept : FType(varInt64), FHeld(Held::None) { FData.i = v; }
  Variant(long long v) noexcept : FType(varInt64), FHeld(Held::None) { FData.i = v; }
  Variant(unsigned long v) noexcept : FType(varUInt64), FHeld(Held::None) { FData.u = v; }
  Variant(unsigned long long v) noexcept : FType(varUInt64), FHeld(Held::None) { FData.u = v; }
  Variant(float v) noexcept : FType(varSingle), FHeld(Held::None) { FData.d = v; }
  Variant(double v) noexcept : FType(varDouble), FHeld(Held::None) { FData.d = v; }
  // Text: the kind "text" (varUString), as a string literal or std::string.
  Variant(const char* v) : Variant(std::string_view(v ? v : "")) {}
  Variant(std::string v) noexcept : FType(varUString), FHeld(Held::Text) {
    FData.i = 0;
    new (&FData.text) std::string(std::move(v));
  }
  Variant(std::string_view v) : FType(varUString), FHeld(Held::Text) {
    FData.i = 0;
    new (&FData.text) std::string(v);
  }
  Variant(char) = delete;  // say what is meant: a number or a text
  Variant(wchar_t) = delete;
  Variant(std::nullptr_t) = delete;

  // An interface reference (documents, arrays, ObjectIds, binary values ...).
  template <class T, class = std::enable_if_t<std::is_base_of_v<TInterfacedObject, T>>>
  Variant(std::shared_ptr<T> v) noexcept : FType(varUnknown), FHeld(Held::Intf) {
    FData.i = 0;
    new (&FData.intf) IInterface(std::move(v));
  }

  // A double as a database stored it: the document model types it as a
  // double whatever its value (a whole 1.0 or -0.0 stays a double).
  static Variant storedDouble(double v) noexcept {
    Variant r(v);
    r.FStored = true;
    return r;
  }
  static Variant fromDateTime(TDateTime v) {
    Variant r;
    r.FType = varDate;
    r.FData.d = v;
    return r;
  }
  // A date-time as a database stored it: its milliseconds since 1970-01-01
  // 00:00, every one of the 64 bits kept (a double of days cannot hold them
  // all); its TDateTime is computed from them.
  static Variant storedDateTime(int64_t milliseconds) noexcept {
    Variant r;
    r.FType = varDate;
    r.FData.i = milliseconds;
    r.FStored = true;
    return r;
  }
  // A text as a database stored it: it is written back as that text, never
  // read again by the rules for text a user types (a braced GUID, "MinKey").
  static Variant storedText(std::string v) noexcept {
    Variant r(std::move(v));
    r.FStored = true;
    return r;
  }
  // The same, made from size bytes at data (the text is built in place).
  static Variant storedText(const char* data, size_t size) {
    Variant r(std::string_view(data, size));
    r.FStored = true;
    return r;
  }
  // The value marked as one a database stored (see isStored).
  static Variant asStored(Variant v) noexcept {
    v.FStored = true;
    return v;
  }
  // A currency value (fixed point, four decimals; the value is rounded to them).
  static Variant fromCurrency(double v);
  // The wide-text kind (varOleStr): texts of the parsed JSON model.
  static Variant wideText(std::string v) { return withText(varOleStr, std::move(v)); }
  // The 8-bit text kind (varString): text cells of the grids.
  static Variant ansiText(std::string v) { return withText(varString, std::move(v)); }
  // A value of the given kind with no payload (Null, empty, or a kind that
  // carries nothing usable here such as varError).
  static Variant ofType(uint16_t type) {
    Variant r;
    r.FType = type;
    return r;
  }

  // The full kind code (VarType); kind() masks the flags away.
  uint16_t type() const noexcept { return FType; }
  uint16_t kind() const noexcept { return FType & varTypeMask; }

  bool isEmpty() const noexcept { return kind() == varEmpty; }
  bool isNull() const noexcept { return kind() == varNull; }
  bool isText() const noexcept {
    uint16_t k = kind();
    return k == varOleStr || k == varString || k == varUString;
  }
  // 8 to 64-bit integers (signed or unsigned).
  bool isInteger() const noexcept;
  // Integers, single, double and currency.
  bool isNumber() const noexcept { return isInteger() || isFloat(); }
  // Single, double and currency.
  bool isFloat() const noexcept {
    uint16_t k = kind();
    return k == varSingle || k == varDouble || k == varCurrency;
  }
  bool isBoolean() const noexcept { return kind() == varBoolean; }
  bool isDateTime() const noexcept { return kind() == varDate; }
  // A double made by storedDouble (copies keep the mark).
  bool isStoredDouble() const noexcept { return FStored && kind() == varDouble; }
  // A value as a database stored it (storedDouble, storedDateTime,
  // storedText, asStored; copies keep the mark): it is written back with the
  // type it was read with.
  bool isStored() const noexcept { return FStored; }
  bool isStoredText() const noexcept { return FStored && isText(); }
  bool isStoredDateTime() const noexcept { return FStored && kind() == varDate; }
  // The milliseconds since 1970-01-01 of a date-time (exact for a stored
  // one, the nearest for any other; out of range raises
  // EVariantTypeCastError); the kind must be a date-time.
  int64_t dateTimeMilliseconds() const;
  bool isInterface() const noexcept {
    uint16_t k = kind();
    return k == varUnknown || k == varDispatch;
  }

  // Conversions. A kind that has no such form raises EVariantTypeCastError.
  // Integer of an integer, Boolean (-1 / 0 as classic variants do), or of a
  // floating kind (rounded to nearest, halves to even; out of range raises).
  int64_t asInt64() const;
  // Number of a numeric, date-time or Boolean kind.
  double asDouble() const;
  // Boolean of a Boolean or numeric kind (non-zero is true).
  bool asBoolean() const;
  // The value's text in the regional format (see RegionalFormat.h): empty for
  // empty and Null, "True"/"False", numbers and date-times formatted,
  // texts as they are; interface references have no text and raise.
  std::string asString() const;
  // The text kinds' UTF-8 content as stored (empty for other kinds).
  const std::string& text() const noexcept { return FHeld == Held::Text ? FData.text : noText(); }
  // The interface reference (null for other kinds).
  const IInterface& asInterface() const noexcept { return FHeld == Held::Intf ? FData.intf : noInterface(); }

  // Raw payloads, for code that has already checked the kind.
  int64_t rawInt() const noexcept { return FHeld == Held::None ? FData.i : 0; }
  uint64_t rawUInt() const noexcept { return FHeld == Held::None ? FData.u : 0; }
  double rawDouble() const noexcept {
    if (FHeld != Held::None) return 0.0;
    return FStored && kind() == varDate ? storedDays() : FData.d;
  }
  bool rawBool() const noexcept { return FHeld == Held::None && FData.b; }

 private:
  static Variant withText(uint16_t type, std::string v) {
    Variant r(std::move(v));
    r.FType = type;
    return r;
  }
  // The TDateTime of a stored date-time's milliseconds.
  double storedDays() const noexcept { return static_cast<double>(FData.i) / 86400000.0 + 25569; }
  static const std::string& noText() noexcept;
  static const IInterface& noInterface() noexcept;
  void release() noexcept {
    if (FHeld == Held::Text)
      FData.text.~basic_string();
    else if (FHeld == Held::Intf)
      FData.intf.~IInterface();
    FHeld = Held::None;
  }
  void takeFrom(const Variant& other);
  void takeFrom(Variant&& other) noexcept {
    if (other.FHeld == Held::Text)
      new (&FData.text) std::string(std::move(other.FData.text));
    else if (other.FHeld == Held::Intf)
      new (&FData.intf) IInterface(std::move(other.FData.intf));
    else
      FData.u = other.FData.u;
    FType = other.FType;
    FHeld = other.FHeld;
    FStored = other.FStored;
  }

  // Which member of FData is alive: a text for the text kinds, a reference
  // for the interface kinds, else the scalar payload (i, u, d or b).
  enum class Held : uint8_t { None, Text, Intf };

  uint16_t FType;
  Held FHeld;
  bool FStored = false;
  // A byte of the holder's own (an item keeps its value's class there); it
  // stays with this object, copies and assignments leave it alone.
  uint8_t FHolderTag = 0;
  union Payload {
    Payload() noexcept : i(0) {}
    ~Payload() {}
    int64_t i;
    uint64_t u;
    double d;
    bool b;
    std::string text;
    IInterface intf;
  } FData;
  friend class TBSONItem;
};

// The object a Variant refers to, as the class asked for, or null.
template <class T>
std::shared_ptr<T> variantAs(const Variant& v) {
  return std::dynamic_pointer_cast<T>(v.asInterface());
}

// The name of a value's kind ("varSmallInt", "varOleStr", "varString", ...),
// chosen by the low 12 bits; kinds without a name of their own (decimal,
// 8-bit signed, 64-bit unsigned, text ...) are named "varString".
std::string varTypeName(const Variant& v);
