#pragma once

// Reads BSON documents from a TBSONStream into the model.
//
// Every length is checked against the bytes of its enclosing document (and
// the stream), texts and names must be valid UTF-8 and end in their zero
// byte, and unknown element codes (0x06, 0x0C, 0x13 ...) are refused: a
// malformed buffer raises an EMongoDecoderException (EDecodeResponseSizeError
// for lengths, EDecodeBSONTypeException for codes) and is never read beyond.
// A document holding "$ref" and "$id" becomes a TBSONDBRef that keeps all of
// its members.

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
  // Skips the 36-byte reply header at the position, then decodes the first document.
  IBSONObject DecodeFromBeginning(TBSONStream& buffer);
};

class TMongoDecoderFactory {
 public:
  static IMongoDecoder DefaultDecoder() { return std::make_shared<TDefaultMongoDecoder>(); }
};
