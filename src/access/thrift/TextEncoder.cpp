#include "access/thrift/TextEncoder.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace {

std::vector<uint32_t> codePoints(const std::string& text) {
  std::vector<uint32_t> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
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
  for (bool flushing = false;;) {
    char* o = buf;
    size_t room = sizeof buf;
    const size_t r = flushing ? iconv(cd, nullptr, nullptr, &o, &room) : iconv(cd, &in, &left, &o, &room);
    out.append(buf, static_cast<size_t>(o - buf));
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
