#pragma once

// Standard Base64 (alphabet A-Z a-z 0-9 + /, "=" padding).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The Base64 text of the bytes, with a carriage return and line feed after
// every 76 characters of output (also after the last line when it is full).
std::string base64Encode(const uint8_t* data, size_t size);
inline std::string base64Encode(const std::vector<uint8_t>& bytes) {
  return base64Encode(bytes.data(), bytes.size());
}
// The bytes of a Base64 text. Characters outside the alphabet (line breaks,
// blanks) are skipped; decoding stops at the first "=".
std::vector<uint8_t> base64Decode(std::string_view text);
