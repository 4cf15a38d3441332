/*
 * Converts between bytes and Base64 text, using one alphabet for both directions: the encoder
 * indexes it, and the decoder inverts it into a table.
 */
#include "access/bson/Base64.h"

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string base64Encode(const uint8_t* data, size_t size) {
  // Each started group of 3 bytes takes 4 characters: 4 bytes give 8, and 57 bytes give 76 plus
  // one line break.
  size_t chars = (size + 2) / 3 * 4;
  std::string out;
  out.reserve(chars + chars / 76 * 2);
  size_t line = 0;
  auto emit = [&](char c) {
    out += c;
    if (++line == 76) {
      out += "\r\n";
      line = 0;
    }
  };
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    // The bytes 4D 61 6E split into 19, 22, 5 and 46, giving "TWFu".
    uint32_t v = static_cast<uint32_t>(data[i]) << 16 | static_cast<uint32_t>(data[i + 1]) << 8 | data[i + 2];
    emit(kAlphabet[v >> 18]);
    emit(kAlphabet[v >> 12 & 63]);
    emit(kAlphabet[v >> 6 & 63]);
    emit(kAlphabet[v & 63]);
  }
  // One byte left over fills two characters, the second padded with zero bits: 4D gives "TQ==".
  if (size - i == 1) {
    uint32_t v = static_cast<uint32_t>(data[i]) << 16;
    emit(kAlphabet[v >> 18]);
    emit(kAlphabet[v >> 12 & 63]);
    emit('=');
    emit('=');
  } else if (size - i == 2) {
    uint32_t v = static_cast<uint32_t>(data[i]) << 16 | static_cast<uint32_t>(data[i + 1]) << 8;
    emit(kAlphabet[v >> 18]);
    emit(kAlphabet[v >> 12 & 63]);
    emit(kAlphabet[v >> 6 & 63]);
    emit('=');
  }
  return out;
}

std::vector<uint8_t> base64Decode(std::string_view text) {
  static const auto table = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return t;
  }();
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    int v = table[static_cast<unsigned char>(c)];
    if (v < 0) continue;
    acc = acc << 6 | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
      // Keeps only the bits not yet written. Those left at the end are dropped: "TQ" holds 12
      // bits, giving one byte.
      acc &= (1u << bits) - 1;
    }
  }
  return out;
}
