/*
 * Turns UTF-8 text into the bytes of a chosen encoding and handles text that carries raw bytes as
 * Base64 behind a marker. textToBytes picks the conversion, and each path first runs the text
 * through codePoints, which throws on malformed sequences. markedTextBytes sits on top: unmarked
 * text goes to textToBytes, while marked text is checked, decoded and encoded again to prove that
 * it was strict. No state is kept between calls.
 */
#include "access/thrift/TextEncoder.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "access/bson/Base64.h"

namespace {

std::vector<uint32_t> codePoints(const std::string& text) {
  std::vector<uint32_t> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte tells how many continuation bytes follow: 0xC3 gives 1, 0xE2 gives 2, 0xF0
    // gives 3. A stray continuation byte such as 0x80 matches no pattern and gives -1.
    const int extra = c < 0x80             ? 0
                      : (c & 0xE0) == 0xC0 ? 1
                      : (c & 0xF0) == 0xE0 ? 2
                      : (c & 0xF8) == 0xF0 ? 3
                                           : -1;
    if (extra < 0 || (extra > 0 && i + static_cast<size_t>(extra) >= text.size()))
      throw ETextEncodingError("The text is not valid UTF-8");
    uint32_t cp = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) throw ETextEncodingError("The text is not valid UTF-8");
      // Each continuation byte adds six bits: 0xC3 0xA9 starts as 3 and becomes 3 * 64 + 41 = 233.
      cp = cp << 6 | (next & 0x3F);
    }
    out.push_back(cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

std::string narrow(const std::string& text, uint32_t limit, const char* name) {
  std::string out;
  for (uint32_t cp : codePoints(text)) {
    if (cp > limit)
      throw ETextEncodingError(std::string("The text holds a character that the encoding ") + name +
                               " cannot represent");
    out += static_cast<char>(cp);
  }
  return out;
}

std::string utf16(const std::string& text, bool bigEndian) {
  std::string out;
  auto unit = [&](uint32_t u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  };
  for (uint32_t cp : codePoints(text)) {
    // Values from 0x10000 up need a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which gives
    // 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

std::string utf7(const std::string& text) {
  codePoints(text);  // rejects malformed input before iconv sees it
  iconv_t cd = iconv_open("UTF-7", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw ETextEncodingError("UTF-7 is not available");
  std::string out;
  char buf[4096];
  auto* in = const_cast<char*>(text.data());
  size_t left = text.size();
  // Converts until the input is used up, then makes a flushing pass with null input, which writes
  // whatever closes an open shifted sequence. Without that pass the end of the text could be
  // missing.
  for (bool flushing = false;;) {
    char* o = buf;
    size_t room = sizeof buf;
    const size_t r = flushing ? iconv(cd, nullptr, nullptr, &o, &room) : iconv(cd, &in, &left, &o, &room);
    out.append(buf, static_cast<size_t>(o - buf));
    // A full buffer is no failure: iconv has moved in and left forward, so the next round goes on
    // from there with buf emptied.
    if (r == static_cast<size_t>(-1) && errno == E2BIG) continue;
    if (r == static_cast<size_t>(-1)) {
      iconv_close(cd);
      throw ETextEncodingError("The text cannot be written as UTF-7");
    }
    if (flushing) break;
    flushing = true;
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string textToBytes(const std::string& text, TTextEncoding encoding) {
  switch (encoding) {
    case TTextEncoding::ASCII:
      return narrow(text, 0x7F, "ASCII");
    case TTextEncoding::EightBit:
      return narrow(text, 0xFF, "8 Bit");
    case TTextEncoding::UTF7:
      return utf7(text);
    case TTextEncoding::UTF16BE:
      return utf16(text, true);
    case TTextEncoding::UTF16LE:
      return utf16(text, false);
    case TTextEncoding::OperatingSystemDefault:
    case TTextEncoding::UTF8:
      break;
  }
  codePoints(text);
  return text;
}

bool hasBinaryMarker(std::string_view text) {
  static constexpr std::string_view kMarker = "&base64;";
  if (text.size() < kMarker.size()) return false;
  for (size_t i = 0; i < kMarker.size(); ++i) {
    char c = text[i];
    // Folds ASCII capitals only, which is enough because the marker is plain ASCII.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kMarker[i]) return false;
  }
  return true;
}

std::string binaryMarkerText(std::string_view bytes) {
  return "&base64;" + base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string markedTextBytes(const std::string& text, TTextEncoding encoding) {
  if (!hasBinaryMarker(text)) return textToBytes(text, encoding);
  // Throws on every call; the std::string return type only lets callers write "return refuse()".
  const auto refuse = [&text]() -> std::string {
    const std::string shown = text.size() > 80 ? text.substr(0, 80) + "..." : text;
    throw ETextEncodingError("'" + shown + "' is not valid Base64 text after \"&base64;\"");
  };
  std::string code;
  size_t padding = 0;
  for (const char c : std::string_view(text).substr(8)) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    const bool alphabet =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (c == '=') {
      ++padding;
    } else if (!alphabet || padding > 0) {
      return refuse();  // a character outside the alphabet, or one after the padding
    }
    code += c;
  }
  if (code.size() % 4 != 0 || padding > 2) return refuse();
  const std::vector<uint8_t> bytes = base64Decode(code);
  // Strict: the text is the one the bytes give (no bits left over).
  std::string canonical;
  // base64Encode breaks its lines, so the breaks are dropped before comparing. "QR==" decodes to
  // "A", which encodes as "QQ==", so its leftover bits get it refused.
  for (const char c : base64Encode(bytes.data(), bytes.size()))
    if (c != '\r' && c != '\n') canonical += c;
  if (canonical != code) return refuse();
  return std::string(bytes.begin(), bytes.end());
}
