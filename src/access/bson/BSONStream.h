#pragma once

// The byte stream of BSON and of MongoDB wire messages: a memory stream with
// little-endian primitive readers and writers. Every reader checks that the
// bytes are there and raises EDecodeResponseSizeError when they are not.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "access/bson/Stream.h"

class TBSONStream : public TMemoryStream {
 public:
  TBSONStream() = default;
  ~TBSONStream() override;

  void WriteByte(uint8_t value) { *claim(1) = value; }
  void WriteInt(int32_t value) { store(claim(4), static_cast<uint32_t>(value), 4); }
  // Writes 4 bytes at byte offset pos and keeps the current position (to fill
  // in a length once the body is written).
  void WriteInt(int64_t pos, int32_t value);
  void WriteInt64(int64_t value) { store(claim(8), static_cast<uint64_t>(value), 8); }
  void WriteDouble(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    store(claim(8), bits, 8);
  }
  // The text's UTF-8 bytes and a zero byte; returns the bytes written.
  int32_t WriteUTF8String(std::string_view value) {
    uint8_t* p = claim(value.size() + 1);
    if (!value.empty()) std::memcpy(p, value.data(), value.size());
    p[value.size()] = 0;
    return static_cast<int32_t>(value.size() + 1);
  }
  void WriteBytes(const void* data, size_t size) {
    if (size) std::memcpy(claim(size), data, size);
  }
  // Appends the whole content of another stream (read from its start; its
  // position is restored).
  void WriteStream(TStream& source);

  uint8_t ReadByte() { return *need(1); }
  int32_t ReadInt() { return static_cast<int32_t>(load(need(4), 4)); }
  int64_t ReadInt64() { return static_cast<int64_t>(load(need(8), 8)); }
  double ReadDouble() {
    uint64_t bits = load(need(8), 8);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
  // The bytes up to the next zero byte (consumed, not returned).
  std::string ReadCString();
  // A 32-bit length n (at least 1), n - 1 bytes of text and a zero byte.
  std::string ReadUTF8String();
  // 12 bytes as 24 lower-case hexadecimal digits.
  std::string ReadObjectId();

  static void store(uint8_t* p, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
  static uint64_t load(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
  }

 protected:
  const uint8_t* need(size_t n);

  friend class TDefaultMongoEncoder;
  friend class TDefaultMongoDecoder;
};
