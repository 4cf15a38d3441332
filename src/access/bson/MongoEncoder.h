#pragma once

// Writes documents of the model as BSON into a TBSONStream.
//
// Element codes by item: bvtDouble 0x01; bvtString 0x02 (a "{...}" GUID text
// as UUID binary 0x05/3, "MinKey" 0xFF, "MaxKey" 0x7F, a text under "$where"
// as code 0x0D); documents 0x03; arrays 0x04; binary 0x05; ObjectIds 0x07
// (a document's own "_id" first); bvtBoolean 0x08; bvtDateTime 0x09; bvtNull 0x0A; regular
// expressions 0x0B; code 0x0D; symbols 0x0E; code with scope 0x0F;
// bvtInteger 0x10 (0x12 when the value needs 64 bits); timestamps 0x11;
// bvtInt64 0x12 (0x01 when the floating value it holds has a fraction, so
// that no digit is lost). DBRefs are written as {"$ref", "$id", ...}.
// Items named "_transientFields" are not written.
// A value read from the server (Variant::isStored) is written as it was
// read: a stored text always as a string (0x02), a stored date-time by its
// exact milliseconds, a member named "_transientFields" as any other.

#include <memory>
#include <string>
#include <string_view>

#include "access/bson/BSONStream.h"
#include "access/bson/BSONTypesFwd.h"
#include "access/bson/Variant.h"

class TDefaultMongoEncoder;
using IMongoEncoder = std::shared_ptr<TDefaultMongoEncoder>;

class TDefaultMongoEncoder {
 public:
  TDefaultMongoEncoder() = default;

  // The stream that following Encode calls append to (not owned).
  void SetBuffer(TBSONStream* buffer) noexcept { FBuffer = buffer; }
  // Appends one whole document (or array) at the stream's position. Raises
  // EMongoBufferIsNotConfigured without a stream; EIllegalArgumentException
  // for a name (or regular expression text) holding a zero byte, which BSON
  // cannot carry, and for documents nested deeper than 200 levels.
  void Encode(const IBSONObject& bson);

  // For documents whose members are not made yet (see
  // PendingMembers::Encode): each call writes one member as the item it
  // would become is written (a double as the item types it). Names that are
  // never written (Skips) are left out by the caller.
  static bool Skips(std::string_view name);
  // The bytes WriteText writes for the text after its type and name:
  // none for "MinKey" and "MaxKey", 21 for a GUID's text, else the text's
  // length, a length and a zero byte.
  static size_t TextBytes(std::string_view name, std::string_view text) {
    if (text.size() == 6 || (text.size() == 38 && text.front() == '{')) return typedTextBytes(name, text);
    return text.size() + 5;
  }
  // Room for about this many more bytes in the stream (its content stays);
  // filled: the bytes are what the writing takes (at most a little less).
  void Reserve(size_t bytes, bool filled = false);
  void WriteNull(std::string_view name);
  void WriteBoolean(std::string_view name, bool value);
  void WriteInt64(std::string_view name, int64_t value);
  void WriteDouble(std::string_view name, double value);
  void WriteText(std::string_view name, std::string_view text);
  // A document at depth (the top level is 0): BeginDocument gives the
  // start that EndDocument is given once its members are written; with a
  // name, it is a member of the document being written.
  int64_t BeginDocument(int depth);
  int64_t BeginDocument(std::string_view name, bool isArray, int depth);
  void EndDocument(int64_t start);
  // A member holding a document of the model.
  void WriteDocument(std::string_view name, const TBSONObject& doc, bool isArray, int depth);

 private:
  // TextBytes of a text that may be written as another type.
  static size_t typedTextBytes(std::string_view name, std::string_view text);
  void EncodeDocument(const TBSONObject& doc, int depth);
  void PutObjectField(const TBSONItem& item, int depth);
  void PutInterfaceField(std::string_view name, const IInterface& value, int depth);
  void put(uint8_t type, std::string_view name) { putWith(type, name, 0); }
  // The type and name, with room for the value's bytes after them (returned).
  uint8_t* putWith(uint8_t type, std::string_view name, size_t valueBytes);
  void putCString(std::string_view value, const char* what);
  void putValueString(std::string_view value);
  void putUUID(std::string_view name, const std::string& guidText);
  void putBinary(std::string_view name, TBSONBinary& binary);
  void putDBRef(std::string_view name, TBSONDBRef& ref, int depth);

  TBSONStream* FBuffer = nullptr;
};

class TMongoEncoderFactory {
 public:
  static IMongoEncoder DefaultEncoder() { return std::make_shared<TDefaultMongoEncoder>(); }
};
