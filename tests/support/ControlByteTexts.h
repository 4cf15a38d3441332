#pragma once

// JSON records that hold one raw byte inside a string: each byte from 0x00
// to 0x1F (JSON refuses every one of them unescaped), and 0x20 and 0x7F
// (plain characters), in a member's text and in a member's name, shifted by
// 0 to 15 blanks so that the byte falls on every place of a 16-byte block,
// in a small record and in one of more than 32 KB (kept in the compact form
// until read).

#include <cstddef>
#include <string>
#include <vector>

namespace rudo::test {

struct ControlByteText {
  unsigned char byte;
  int shift;    // blanks before the first member
  bool large;   // more than 32 KB
  bool inName;  // in a member's name, else in its text
  std::string text;
  std::size_t at;  // where the byte stands in the text

  // JSON's rule: no byte below 0x20 inside a string.
  bool refused() const { return byte < 0x20; }
  std::string label() const {
    return "byte " + std::to_string(byte) + ", shift " + std::to_string(shift) + (large ? ", large" : ", small") +
           (inName ? ", in a name" : ", in a text");
  }
};

// The record with the byte written as it stands, or (escaped) as a \u
// escape, which every reader takes.
inline ControlByteText controlByteText(unsigned char byte, int shift, bool large, bool inName, bool escaped = false) {
  ControlByteText c{byte, shift, large, inName, "{" + std::string(static_cast<std::size_t>(shift), ' '), 0};
  if (large) c.text += "\"pad\": \"" + std::string(std::size_t{33} << 10, 'p') + "\", ";
  std::string inside = "0123456789abcdefghij";
  c.at = c.text.size() + (inName ? 1 : 6) + inside.size();
  if (escaped) {
    static const char hex[] = "0123456789abcdef";
    inside += std::string("\\u00") + hex[byte >> 4] + hex[byte & 15];
  } else {
    inside += static_cast<char>(byte);
  }
  inside += "k";
  c.text += inName ? "\"" + inside + "\": \"v\"}" : "\"v\": \"" + inside + "\"}";
  return c;
}

// Every byte from 0x00 to 0x20 and 0x7F, at every shift, small and large,
// in a text and in a name.
inline std::vector<ControlByteText> controlByteTexts() {
  std::vector<ControlByteText> out;
  std::vector<unsigned char> bytes;
  for (unsigned b = 0; b <= 0x20; ++b) bytes.push_back(static_cast<unsigned char>(b));
  bytes.push_back(0x7F);
  for (bool large : {false, true})
    for (bool inName : {false, true})
      for (unsigned char byte : bytes)
        for (int shift = 0; shift < 16; ++shift) out.push_back(controlByteText(byte, shift, large, inName));
  return out;
}

}  // namespace rudo::test
