/*
 * Computes MD5 digests through OpenSSL and makes, prints and parses GUIDs. A new GUID is 16 random
 * bytes packed into the fields high byte first, and printing starts from the high digits, so the
 * text shows the bytes in the order they were drawn. Parsing reverses the printing. OpenSSL
 * failures are raised as std::runtime_error, whereas unreadable GUID text gives a false result.
 */
#include "access/bson/MongoUtils.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

std::string md5HexUtf8(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr))
    throw std::runtime_error("MD5 digest failed");
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0xF];
  }
  return out;
}

std::string TMongoUtils::MakeHash(const std::string& userName, const std::string& password) {
  return md5HexUtf8(userName + ":mongo:" + password);
}

TGUID TGUIDUtils::NewGuid() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("TGUIDUtils: Unable to create GUID.");
  // Keeps the low four random bits and sets the high four: 0xAB becomes 0x4B, so the third group
  // of the text starts with 4.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  TGUID g;
  g.D1 = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
         static_cast<uint32_t>(b[2]) << 8 | b[3];
  g.D2 = static_cast<uint16_t>(b[4] << 8 | b[5]);
  g.D3 = static_cast<uint16_t>(b[6] << 8 | b[7]);
  for (int i = 0; i < 8; ++i) g.D4[static_cast<size_t>(i)] = b[8 + i];
  return g;
}

std::string TGUIDUtils::NewGuidAsString() { return GuidToString(NewGuid()); }

std::string TGUIDUtils::GuidToString(const TGUID& g) {
  static const char hex[] = "0123456789ABCDEF";
  std::string s = "{";
  auto put = [&](uint64_t v, int digits) {
    // Writes the highest digit first and keeps leading zeros: put(0x1F, 4) appends 001F.
    for (int i = digits - 1; i >= 0; --i) s += hex[(v >> (4 * i)) & 0xF];
  };
  put(g.D1, 8);
  s += '-';
  put(g.D2, 4);
  s += '-';
  put(g.D3, 4);
  s += '-';
  put(g.D4[0], 2);
  put(g.D4[1], 2);
  s += '-';
  for (int i = 2; i < 8; ++i) put(g.D4[static_cast<size_t>(i)], 2);
  s += '}';
  return s;
}

bool TGUIDUtils::TryStringToGuid(const std::string& value, TGUID& guid) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (value.size() != 38 || value.front() != '{' || value.back() != '}') return false;
  uint8_t nibbles[32];
  size_t n = 0;
  for (size_t i = 1; i < 37; ++i) {
    char c = value[i];
    // Four of the 36 characters between the braces are dashes, so the other 32 fill nibbles
    // exactly.
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (c != '-') return false;
      continue;
    }
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      return false;
    nibbles[n++] = static_cast<uint8_t>(v);
  }
  auto read = [&](size_t from, int count) {
    uint64_t v = 0;
    for (int i = 0; i < count; ++i) v = v << 4 | nibbles[from + static_cast<size_t>(i)];
    return v;
  };
  TGUID g;
  g.D1 = static_cast<uint32_t>(read(0, 8));
  g.D2 = static_cast<uint16_t>(read(8, 4));
  g.D3 = static_cast<uint16_t>(read(12, 4));
  for (size_t i = 0; i < 8; ++i) g.D4[i] = static_cast<uint8_t>(read(16 + 2 * i, 2));
  // Assigned only once the whole text has passed, so the caller's guid is untouched when the
  // result is false.
  guid = g;
  return true;
}
