#pragma once

// Small helpers of the MongoDB driver: the password digest, UTF-8 bytes and GUIDs.

#include <array>
#include <cstdint>
#include <string>

// The MD5 digest of the text's UTF-8 bytes as 32 lower-case hexadecimal digits.
std::string md5HexUtf8(const std::string& text);

class TMongoUtils {
 public:
  // md5HexUtf8(user + ":mongo:" + password), the MongoDB password digest.
  static std::string MakeHash(const std::string& userName, const std::string& password);
};

class TStringUtils {
 public:
  // The UTF-8 bytes of a text (texts are held as UTF-8 already).
  static std::string UTF8Encode(const std::string& value) { return value; }
};

// A GUID in its in-memory layout.
struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  std::array<uint8_t, 8> D4{};
  bool operator==(const TGUID&) const = default;
};

class TGUIDUtils {
 public:
  // A new random GUID; raises "TGUIDUtils: Unable to create GUID." when the
  // system has no random source.
  static TGUID NewGuid();
  // Its text in braces, upper-case hexadecimal, 8-4-4-4-12.
  static std::string NewGuidAsString();
  // True and the GUID when the text is "{" 8-4-4-4-12 hexadecimal digits
  // (either case) "}"; false otherwise.
  static bool TryStringToGuid(const std::string& value, TGUID& guid);
  static std::string GuidToString(const TGUID& guid);
};
