#pragma once

// The text encodings a Cassandra or HBase connection description names in
// its "encoding" member, and decoding bytes with them into UTF-8 text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class TTextEncoding {
  OperatingSystemDefault,  // "Operating System Default": UTF-8 here
  EightBit,                // "8 Bit": each byte one character (U+0000 to U+00FF)
  ASCII,                   // "ASCII": 7-bit, bytes above 127 decode to "?"
  UTF7,                    // "UTF7"
  UTF8,                    // "UTF8"
  UTF16BE,                 // "UTF16BE"
  UTF16LE,                 // "UTF16LE"
};

// The encoding named by the description's "encoding" (exact text); UTF-8
// when the description is empty, is no JSON object, or names none of the
// seven ("Default" included).
TTextEncoding connectionTextEncoding(const std::string& description);
// The bytes decoded with the encoding, as UTF-8; empty text for no bytes.
// Malformed sequences decode to U+FFFD (to "?" for ASCII).
std::string bytesToText(const uint8_t* data, size_t size, TTextEncoding encoding);
inline std::string bytesToText(const std::vector<uint8_t>& bytes, TTextEncoding encoding) {
  return bytesToText(bytes.data(), bytes.size(), encoding);
}
inline std::string bytesToText(const std::string& bytes, TTextEncoding encoding) {
  return bytesToText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), encoding);
}
