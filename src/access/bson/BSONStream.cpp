/*
 * Adds the bounds-checked reads and the length patching to the memory stream. Readers obtain their
 * bytes through need, which turns a null from take into an exception.
 */
#include "access/bson/BSONStream.h"

#include "access/bson/MongoException.h"

TBSONStream::~TBSONStream() = default;

namespace {
[[noreturn]] void pastEnd(int64_t position) {
  throw EDecodeResponseSizeError("Bad data. Unexpected end of data at position " + std::to_string(position) +
                                 ".");
}
}  // namespace

const uint8_t* TBSONStream::need(size_t n) {
  const uint8_t* p = take(n);
  if (!p) pastEnd(position());
  return p;
}

void TBSONStream::WriteInt(int64_t pos, int32_t value) {
  // The 4 bytes must already exist, as patching does not extend the stream: with size 10, pos 6 is
  // accepted and 7 raises.
  if (pos < 0 || pos + 4 > size()) throw EWriteError("Stream write error");
  store(Memory() + pos, static_cast<uint32_t>(value), 4);
}

void TBSONStream::WriteStream(TStream& source) {
  int64_t saved = source.Position();
  int64_t n = source.Size();
  source.SetPosition(0);
  if (n > 0) source.ReadBuffer(claim(static_cast<size_t>(n)), n);
  source.SetPosition(saved);
}

std::string TBSONStream::ReadCString() {
  int64_t left = size() - position();
  // Checked before the search, because a negative left would become a huge size_t in memchr.
  if (position() < 0 || left <= 0) pastEnd(position());
  const uint8_t* start = Memory() + position();
  const void* zero = std::memchr(start, 0, static_cast<size_t>(left));
  if (!zero) pastEnd(size());
  size_t length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - start);
  std::string s(reinterpret_cast<const char*>(start), length);
  // Moves the position past the text and its zero byte.
  need(length + 1);
  return s;
}

std::string TBSONStream::ReadUTF8String() {
  // Kept before the length is read, so that both errors name the start of the string.
  int64_t at = position();
  int32_t n = ReadInt();
  // The length counts the zero byte, so 1 means an empty text.
  if (n < 1)
    throw EDecodeResponseSizeError("Bad data. Invalid string length " + std::to_string(n) + " at position " +
                                   std::to_string(at) + ".");
  const uint8_t* p = need(static_cast<size_t>(n));
  if (p[n - 1] != 0)
    throw EMongoDecoderException("Bad data. String at position " + std::to_string(at) +
                                 " is not null-terminated.");
  // The length decides the end, so zero bytes inside the text are kept.
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n - 1));
}

std::string TBSONStream::ReadObjectId() {
  static const char digits[] = "0123456789abcdef";
  const uint8_t* p = need(12);
  std::string s(24, '0');
  for (int i = 0; i < 12; ++i) {
    s[2 * i] = digits[p[i] >> 4];
    s[2 * i + 1] = digits[p[i] & 0xF];
  }
  return s;
}
