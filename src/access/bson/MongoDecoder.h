#pragma once

// Reads BSON documents from a TBSONStream into the model.
//
// Every length is checked against the bytes of its enclosing document (and
// the stream), texts and names must end in their zero byte, and unknown
// element codes (0x06, 0x0C, 0x13 ...) and regular expression flags are
// refused: a malformed buffer raises an EMongoDecoderException
// (EDecodeResponseSizeError for lengths, EDecodeBSONTypeException for codes)
// and is never read beyond.
// What was stored is kept: texts and names that are not valid UTF-8 keep
// their bytes (the JSON display text shows U+FFFD for them), every element
// is a member of its own (names that differ only in letter case, even a
// repeated name), and a double stays a double whatever its value. A
// document holding "$ref" and "$id" becomes a TBSONDBRef that keeps all of
// its members.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "access/bson/BSONStream.h"
#include "access/bson/BSONTypesFwd.h"

class TDefaultMongoDecoder;
using IMongoDecoder = std::shared_ptr<TDefaultMongoDecoder>;

class TDefaultMongoDecoder {
 public:
  // Reads one document at the stream's position and leaves the position just
  // after it (call again for the next of several documents).
  IBSONObject Decode(TBSONStream& buffer);
  // The same on bytes in memory: decodes the document at pos (reading
  // nothing at or beyond size) and moves pos just after it.
  IBSONObject Decode(const uint8_t* data, size_t size, size_t& pos);
  // Skips the 36-byte reply header at the position, then decodes the first document.
  IBSONObject DecodeFromBeginning(TBSONStream& buffer);
};

class TMongoDecoderFactory {
 public:
  static IMongoDecoder DefaultDecoder() { return std::make_shared<TDefaultMongoDecoder>(); }
};
