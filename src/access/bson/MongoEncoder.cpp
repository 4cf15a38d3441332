/*
 * Writes a BSON document into the buffer held in FBuffer, which must be set before Encode is
 * called. Encode starts EncodeDocument at depth 0. That method frames the members with a length
 * and a closing zero byte and hands each to PutObjectField, which picks the element code from the
 * item's value type. Object values go on to PutInterfaceField, which calls EncodeDocument again
 * one level deeper for documents and arrays. The Write, BeginDocument and EndDocument methods put
 * single elements and document frames straight into the same buffer, without items. A length is
 * known only at the end, so a zero is written first and overwritten later.
 */
#include "access/bson/MongoEncoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <typeinfo>

#include "access/bson/BSONTypes.h"
#include "access/bson/ByteCopy.h"
#include "access/bson/DocumentBuilder.h"
#include "access/bson/MongoUtils.h"
#include "access/bson/RegionalFormat.h"

void TDefaultMongoEncoder::Encode(const IBSONObject& bson) {
  if (!FBuffer) throw EMongoBufferIsNotConfigured("Buffer is not configured for \"TDefaultMongoEncoder\".");
  if (!bson) throw EIllegalArgumentException("Can't serialize type \"nil\".");
  EncodeDocument(*bson, 0);
}

namespace {
// How WriteText writes a text: as code under "$where", as a UUID binary for
// a GUID's text (then in guid), as a min or max key, else as a string.
enum class TextForm { Code, Guid, MinKey, MaxKey, String };
// The order decides: under "$where" even a GUID's text or "MinKey" is code. guid holds a usable
// value only when Guid is returned. The test for '{' spares other texts the copy and the parse.
TextForm textForm(std::string_view name, std::string_view text, TGUID& guid) {
  if (detail::sameKey(name, "$where")) return TextForm::Code;
  if (!text.empty() && text.front() == '{' && TGUIDUtils::TryStringToGuid(std::string(text), guid))
    return TextForm::Guid;
  if (text == "MinKey") return TextForm::MinKey;
  if (text == "MaxKey") return TextForm::MaxKey;
  return TextForm::String;
}

// The top document has depth 0, so kMaxNesting levels may lie below it. The decoder applies the
// same limit, so nesting accepted here is not refused there.
void checkDepth(int depth) {
  if (depth > detail::kMaxNesting)
    throw EIllegalArgumentException("Can't serialize documents nested deeper than " +
                                    std::to_string(detail::kMaxNesting) + " levels.");
}
}  // namespace

void TDefaultMongoEncoder::EncodeDocument(const TBSONObject& doc, int depth) {
  checkDepth(depth);
  // Members not made yet are written from where they are kept.
  size_t at = 0;
  // The source gets this encoder and writes the document itself; when it returns false, the items
  // are written one by one below.
  if (auto from = detail::DocumentBuilder::pendingSource(doc, at))
    if (from->Encode(*this, at, depth)) return;
  // The length's place is remembered and filled in last. It counts its own four bytes and the
  // closing zero, so an empty document has length 5, the least the decoder accepts.
  int64_t start = FBuffer->position();
  FBuffer->WriteInt(0);
  const TBSONItem* written = nullptr;
  // A document's ObjectId "_id" goes first, as the server keeps it. Only the
  // member spelled so, and only in the document itself: a member "_ID" keeps
  // its name and place (the model's lookup would take it for "_id"), and a
  // sub-document keeps its members' order.
  const TBSONItem* id = nullptr;
  if (depth == 0)
    for (int i = 0, n = doc.Count(); i < n && !id; ++i)
      if (doc.GetItem(i)->Name() == "_id") id = doc.GetItem(i);
  // An "_id" of another kind, such as a text or a number, stays at its own place among the
  // members.
  if (id && id->IsObjectId()) {
    put(0x07, "_id");
    auto bytes = id->GetAsObjectId()->AsByteArray();
    FBuffer->WriteBytes(bytes.data(), bytes.size());
    written = id;
  }
  for (int i = 0, n = doc.Count(); i < n; ++i) {
    const TBSONItem* item = doc.GetItem(i);
    // Compared by address, not by name, so that a second member named "_id" is still written.
    if (item != written) PutObjectField(*item, depth);
  }
  FBuffer->WriteByte(0);
  FBuffer->WriteInt(start, static_cast<int32_t>(FBuffer->position() - start));
}

// PutObjectField leaves out a member of this name unless its value is marked as stored.
bool TDefaultMongoEncoder::Skips(std::string_view name) { return detail::sameKey(name, "_transientFields"); }

// bytes counts from the current position. For 64000 bytes the extra is 1000; from 262144 bytes on
// it stays at 4096.
void TDefaultMongoEncoder::Reserve(size_t bytes, bool filled) {
  // With a little more for what follows in the documents around (their
  // ends, small members), so that those few bytes do not double the room.
  const size_t around = std::min<size_t>(bytes / 64, 4096);
  FBuffer->Reserve(FBuffer->position() + static_cast<int64_t>(bytes + around), filled);
}

void TDefaultMongoEncoder::WriteNull(std::string_view name) { put(0x0A, name); }

void TDefaultMongoEncoder::WriteBoolean(std::string_view name, bool value) {
  *putWith(0x08, name, 1) = value ? 1 : 0;
}

void TDefaultMongoEncoder::WriteInt64(std::string_view name, int64_t value) {
  TBSONStream::store(putWith(0x12, name, 8), static_cast<uint64_t>(value), 8);
}

// 3.0 becomes the 64-bit integer 3, while 2.5, NaN and the infinities stay doubles. Both bounds
// are 2^63 in size and are excluded, so the cast to int64_t cannot overflow. PutObjectField does
// not take this path: its bvtDouble items keep code 0x01 even when whole.
void TDefaultMongoEncoder::WriteDouble(std::string_view name, double value) {
  // An item holding a whole double (within the 64-bit range) is an integer.
  if (std::isfinite(value) && value > -9.2233720368547758e18 && value < 9.2233720368547758e18 &&
      value == std::trunc(value)) {
    TBSONStream::store(putWith(0x12, name, 8), static_cast<uint64_t>(static_cast<int64_t>(value)), 8);
  } else {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    TBSONStream::store(putWith(0x01, name, 8), bits, 8);
  }
}

// Counts the value bytes WriteText will write, without the type code and name. A GUID takes 4 for
// the length, 1 for the subtype and 16 for the data; a min or max key has no value; "abc" takes 4
// + 3 + 1 = 8. Both methods must go through textForm, or the count and the bytes would differ.
size_t TDefaultMongoEncoder::typedTextBytes(std::string_view name, std::string_view text) {
  TGUID guid;
  switch (textForm(name, text, guid)) {
    case TextForm::Guid:
      return 21;
    case TextForm::MinKey:
    case TextForm::MaxKey:
      return 0;
    case TextForm::Code:
    case TextForm::String:
      break;
  }
  return text.size() + 5;
}

void TDefaultMongoEncoder::WriteText(std::string_view name, std::string_view text) {
  TGUID guid;
  switch (textForm(name, text, guid)) {
    case TextForm::Code:
      put(0x0D, name);
      putValueString(text);
      break;
    case TextForm::Guid:
      putUUID(name, std::string(text));
      break;
    case TextForm::MinKey:
      put(0xFF, name);
      break;
    case TextForm::MaxKey:
      put(0x7F, name);
      break;
    case TextForm::String:
      put(0x02, name);
      putValueString(text);
      break;
  }
}

int64_t TDefaultMongoEncoder::BeginDocument(int depth) {
  checkDepth(depth);
  int64_t start = FBuffer->position();
  FBuffer->WriteInt(0);
  return start;
}

// Here depth is the level of the new document itself, not of the one around it. The check comes
// before put, so a refused document leaves no element header behind.
int64_t TDefaultMongoEncoder::BeginDocument(std::string_view name, bool isArray, int depth) {
  checkDepth(depth);
  put(isArray ? 0x04 : 0x03, name);
  return BeginDocument(depth);
}

// Takes the start that BeginDocument returned. Nested documents must be ended before the one
// around them, since the length runs up to the current position.
void TDefaultMongoEncoder::EndDocument(int64_t start) {
  FBuffer->WriteByte(0);
  FBuffer->WriteInt(start, static_cast<int32_t>(FBuffer->position() - start));
}

// As in BeginDocument, depth is already that of doc, so it is passed on without adding 1.
void TDefaultMongoEncoder::WriteDocument(std::string_view name, const TBSONObject& doc, bool isArray, int depth) {
  put(isArray ? 0x04 : 0x03, name);
  EncodeDocument(doc, depth);
}

// Claims the type code, the name with its zero byte and the value in one step, and returns where
// the value begins; the caller must fill all valueBytes. For the name "abc" and 8 value bytes that
// is 13 bytes, with the value at offset 5. A zero byte inside the name would end it early, and a
// reader would take the rest for the value.
uint8_t* TDefaultMongoEncoder::putWith(uint8_t type, std::string_view name, size_t valueBytes) {
  if (detail::holdsZeroByte(name.data(), name.size()))
    throw EIllegalArgumentException("Can't serialize the name \"" +
                                    std::string(name.substr(0, name.find('\0'))) +
                                    "...\": a name cannot hold a zero byte.");
  uint8_t* p = FBuffer->claim(name.size() + 2 + valueBytes);
  p[0] = type;
  detail::copyBytes(p + 1, name.data(), name.size());
  p[name.size() + 1] = 0;
  return p + name.size() + 2;
}

// These texts carry no length and end at their first zero byte, so one inside would cut them
// short. what names the text in the error message.
void TDefaultMongoEncoder::putCString(std::string_view value, const char* what) {
  if (value.find('\0') != std::string_view::npos)
    throw EIllegalArgumentException(std::string("Can't serialize the ") + what + " \"" +
                                    std::string(value.substr(0, value.find('\0'))) +
                                    "...\": it cannot hold a zero byte.");
  FBuffer->WriteUTF8String(value);
}

// The stored length includes the closing zero: "abc" gets length 4 and takes 8 bytes. Because of
// that length, zero bytes inside the text are allowed, unlike in names.
void TDefaultMongoEncoder::putValueString(std::string_view value) {
  uint8_t* p = FBuffer->claim(value.size() + 5);
  TBSONStream::store(p, static_cast<uint32_t>(value.size() + 1), 4);
  detail::copyBytes(p + 4, value.data(), value.size());
  p[value.size() + 4] = 0;
}

// The parse result is not tested, so guidText must already be known to parse; WriteText calls this
// only after textForm has recognised the same text. The fields are stored in widths 4, 2, 2 and 8,
// just as decodeBinary reads them.
void TDefaultMongoEncoder::putUUID(std::string_view name, const std::string& guidText) {
  TGUID g;
  TGUIDUtils::TryStringToGuid(guidText, g);
  put(0x05, name);
  FBuffer->WriteInt(16);
  FBuffer->WriteByte(BSON_SUBTYPE_GUID);
  uint8_t* p = FBuffer->claim(16);
  TBSONStream::store(p, g.D1, 4);
  TBSONStream::store(p + 4, g.D2, 2);
  TBSONStream::store(p + 6, g.D3, 2);
  std::memcpy(p + 8, g.D4.data(), 8);
}

void TDefaultMongoEncoder::putBinary(std::string_view name, TBSONBinary& binary) {
  TMemoryStream& data = binary.GetStream();
  auto size = static_cast<int32_t>(data.size());
  put(0x05, name);
  // The old subtype repeats the length inside the data: 10 bytes are written as 14, the subtype,
  // 10, then the bytes. The decoder refuses the element unless the outer length is the inner one
  // plus 4.
  if (binary.GetSubType() == BSON_SUBTYPE_OLD_BINARY) {
    FBuffer->WriteInt(size + 4);
    FBuffer->WriteByte(static_cast<uint8_t>(binary.GetSubType()));
    FBuffer->WriteInt(size);
  } else {
    FBuffer->WriteInt(size);
    FBuffer->WriteByte(static_cast<uint8_t>(binary.GetSubType()));
  }
  FBuffer->WriteBytes(data.Memory(), static_cast<size_t>(size));
}

void TDefaultMongoEncoder::putDBRef(std::string_view name, TBSONDBRef& ref, int depth) {
  put(0x03, name);
  if (ref.Count() > 0) {
    // A decoded reference keeps its members: written back as they came.
    EncodeDocument(ref, depth + 1);
    return;
  }
  // A reference without members is built from its collection and id; a missing id is written as
  // null, so "$id" is present either way.
  int64_t start = FBuffer->position();
  FBuffer->WriteInt(0);
  put(0x02, "$ref");
  putValueString(ref.GetCollection());
  if (const IBSONObjectId& oid = ref.GetObjectId()) {
    put(0x07, "$id");
    auto bytes = oid->AsByteArray();
    FBuffer->WriteBytes(bytes.data(), bytes.size());
  } else {
    put(0x0A, "$id");
  }
  FBuffer->WriteByte(0);
  FBuffer->WriteInt(start, static_cast<int32_t>(FBuffer->position() - start));
}

// depth is the level of the document that holds the item; nested values are encoded at depth + 1.
void TDefaultMongoEncoder::PutObjectField(const TBSONItem& item, int depth) {
  const std::string& name = item.Name();
  // A member read from the server is written back as it was read.
  if (Skips(name) && !item.Value().isStored()) return;
  TBsonValueType type = item.ValueType();
  switch (type) {
    case bvtNull:
      put(0x0A, name);
      return;
    case bvtBoolean:
      put(0x08, name);
      FBuffer->WriteByte(item.GetAsBoolean() ? 1 : 0);
      return;
    case bvtString:
      // A text read as a string stays a string even if it says "MinKey". The decoder leaves the
      // texts it makes for GUIDs and min and max keys unmarked, so those go through WriteText and
      // regain their own codes.
      if (item.Value().isStoredText()) {
        put(0x02, name);
        putValueString(item.Value().text());
      } else {
        WriteText(name, item.Value().text());
      }
      return;
    case bvtInterface:
      PutInterfaceField(name, item.Value().asInterface(), depth);
      return;
    case bvtInteger:
    case bvtInt64:
    case bvtDouble:
    case bvtDateTime:
      break;
  }
  // The numeric kinds: the typed value is read first; when that fails, the
  // item's text is written instead.
  uint8_t code = 0;
  int64_t whole = 0;
  double real = 0;
  try {
    switch (type) {
      case bvtInteger:
        whole = item.GetAsInt64();
        // 2147483647 still fits code 0x10; 2147483648 needs 0x12.
        code = whole >= INT32_MIN && whole <= INT32_MAX ? 0x10 : 0x12;
        break;
      case bvtInt64:
        // Without a fraction the value keeps the 64-bit code, however small it is.
        if (item.HoldsFraction()) {
          real = item.GetAsFloat();
          code = 0x01;
        } else {
          whole = item.GetAsInt64();
          code = 0x12;
        }
        break;
      case bvtDouble:
        real = item.GetAsFloat();
        code = 0x01;
        break;
      default: {
        // Stored milliseconds are written as they are, with no conversion to days and back that
        // could round them.
        if (item.Value().isStoredDateTime()) {
          whole = item.Value().dateTimeMilliseconds();
          code = 0x09;
          break;
        }
        // Milliseconds since 1970 fit 64 bits for about 1.06e11 days.
        const double when = item.GetAsDateTime();
        // 1.06e11 days times 86400000 is about 9.16e18, just under the 64-bit limit of about
        // 9.22e18. The negated comparison also catches NaN. The exception is caught below, so such
        // a date is written as text.
        if (!(std::fabs(when) < 1.06e11)) throw EIllegalArgumentException("date-time out of range");
        whole = dateTimeToUnixMillis(when);
        code = 0x09;
      }
    }
  } catch (const std::exception&) {
    put(0x02, name);
    putValueString(item.GetAsString());
    return;
  }
  put(code, name);
  switch (code) {
    case 0x10:
      FBuffer->WriteInt(static_cast<int32_t>(whole));
      break;
    case 0x01:
      FBuffer->WriteDouble(real);
      break;
    // Codes 0x12 and 0x09 both carry a 64-bit integer.
    default:
      FBuffer->WriteInt64(whole);
      break;
  }
}

// A null pointer, or an object of a class not tested here, writes nothing at all: the member is
// left out, not written as null.
void TDefaultMongoEncoder::PutInterfaceField(std::string_view name, const IInterface& value, int depth) {
  TInterfacedObject* p = value.get();
  if (!p) return;
  // The plain classes first, without a walk through the class tree.
  const std::type_info& type = typeid(*p);
  // typeid matches the exact class only, so a TBSONDBRef, though also a TBSONObject, is not caught
  // here and reaches its own branch below.
  if (type == typeid(TBSONObject)) {
    put(0x03, name);
    EncodeDocument(*static_cast<TBSONObject*>(p), depth + 1);
    return;
  }
  if (type == typeid(TBSONArray)) {
    put(0x04, name);
    EncodeDocument(*static_cast<TBSONArray*>(p), depth + 1);
    return;
  }
  if (type == typeid(TBSONObjectId)) {
    put(0x07, name);
    auto bytes = static_cast<TBSONObjectId*>(p)->AsByteArray();
    FBuffer->WriteBytes(bytes.data(), bytes.size());
    return;
  }
  if (type == typeid(TBSONBinary)) {
    putBinary(name, *static_cast<TBSONBinary*>(p));
    return;
  }
  // Arrays and references are documents too, so both must be tested before TBSONObject; otherwise
  // an array would get code 0x03 and a reference would miss putDBRef.
  if (auto* array = dynamic_cast<TBSONArray*>(p)) {
    put(0x04, name);
    EncodeDocument(*array, depth + 1);
  } else if (auto* bin = dynamic_cast<TBSONBinary*>(p)) {
    putBinary(name, *bin);
  } else if (auto* re = dynamic_cast<TBSONRegEx*>(p)) {
    put(0x0B, name);
    putCString(re->GetPattern(), "regular expression");
    putCString(re->GetOptions(), "regular expression options");
  } else if (auto* ref = dynamic_cast<TBSONDBRef*>(p)) {
    putDBRef(name, *ref, depth);
  } else if (auto* doc = dynamic_cast<TBSONObject*>(p)) {
    put(0x03, name);
    EncodeDocument(*doc, depth + 1);
  } else if (auto* symbol = dynamic_cast<TBSONSymbol*>(p)) {
    put(0x0E, name);
    putValueString(symbol->GetSymbol());
  } else if (auto* code = dynamic_cast<TBSONCode*>(p)) {
    put(0x0D, name);
    putValueString(code->GetCode());
  } else if (auto* scoped = dynamic_cast<TBSONCode_W_Scope*>(p)) {
    put(0x0F, name);
    // This length covers itself, the code and the scope. A missing scope is written as an empty
    // document of 5 bytes, because the decoder expects one; with empty code the total is 4 + 5 + 5
    // = 14, the least it accepts.
    int64_t start = FBuffer->position();
    FBuffer->WriteInt(0);
    putValueString(scoped->GetCode());
    if (scoped->GetScope())
      EncodeDocument(*scoped->GetScope(), depth + 1);
    else
      EncodeDocument(TBSONObject(), depth + 1);
    FBuffer->WriteInt(start, static_cast<int32_t>(FBuffer->position() - start));
  } else if (auto* ts = dynamic_cast<TBSONTimeStamp*>(p)) {
    put(0x11, name);
    // The increment comes before the time, the order in which the decoder reads them.
    FBuffer->WriteInt(static_cast<int32_t>(ts->GetInc()));
    FBuffer->WriteInt(static_cast<int32_t>(ts->GetTime()));
  } else if (auto* oid = dynamic_cast<TBSONObjectId*>(p)) {
    put(0x07, name);
    auto bytes = oid->AsByteArray();
    FBuffer->WriteBytes(bytes.data(), bytes.size());
  }
}
