/*
 * Turns bytes in one of seven encodings into UTF-8 and picks the encoding from a connection's JSON
 * description. bytesToText hands the bytes to a decoder, and the decoders build their output
 * through appendCodePoint or copy bytes they have checked. Malformed input raises no error: it
 * becomes replacement characters and decoding goes on behind it. The functions share no state;
 * even the iconv descriptor lives for a single call.
 */
#include "access/bson/TextEncoding.h"

#include <iconv.h>

#include <cerrno>
#include <nlohmann/json.hpp>

namespace {

// Writes one code point as one to four UTF-8 bytes: U+20AC becomes E2 82 AC. Surrogates are not
// checked here, so callers must replace them first.
void appendCodePoint(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

constexpr uint32_t kReplacement = 0xFFFD;

// Copies valid sequences and puts one U+FFFD for each byte that starts none, moving on by a single
// byte. So E2 82 41 gives two replacements and then "A": the letter after a cut-off sequence is
// not lost.
std::string decodeUtf8(const uint8_t* p, size_t n) {
  std::string out;
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    uint8_t c = p[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // C0 and C1 could only start overlong forms and F5 to FF only values above U+10FFFF, so they
    // count as malformed, as does a continuation byte without a lead.
    int extra = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : -1;
    uint32_t cp = extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
    // The remaining length must exceed extra, so the loop below never reads past the end.
    bool ok = extra > 0 && n - i > static_cast<size_t>(extra);
    for (int k = 1; ok && k <= extra; ++k) {
      if ((p[i + static_cast<size_t>(k)] & 0xC0) != 0x80)
        ok = false;
      else
        cp = cp << 6 | (p[i + static_cast<size_t>(k)] & 0x3F);
    }
    // Refuses overlong forms (E0 80 80 would be U+0000), surrogates and values above U+10FFFF.
    // Two-byte forms need no test, as a lead of C2 or more already gives at least U+0080.
    if (ok && ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
               (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))))
      ok = false;
    if (!ok) {
      appendCodePoint(out, kReplacement);
      ++i;
      continue;
    }
    out.append(reinterpret_cast<const char*>(p + i), static_cast<size_t>(extra) + 1);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

std::string decodeUtf16(const uint8_t* p, size_t n, bool bigEndian) {
  std::string out;
  auto unit = [&](size_t i) -> uint32_t {
    return bigEndian ? static_cast<uint32_t>(p[i] << 8 | p[i + 1])
                     : static_cast<uint32_t>(p[i + 1] << 8 | p[i]);
  };
  size_t i = 0;
  for (; i + 1 < n; i += 2) {
    uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < n) {
      uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra step here and the loop's
        // own step together pass the pair's four bytes.
        appendCodePoint(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    // A surrogate without its partner is replaced alone; the unit after it is decoded on its own
    // in the next round.
    appendCodePoint(out, u >= 0xD800 && u <= 0xDFFF ? kReplacement : u);
  }
  if (i < n) appendCodePoint(out, kReplacement);  // an odd byte at the end
  return out;
}

// Converts through iconv in pieces of up to 4096 output bytes. Where iconv offers no UTF-7, the
// bytes are read as UTF-8 instead.
std::string decodeUtf7(const uint8_t* p, size_t n) {
  iconv_t cd = iconv_open("UTF-8", "UTF-7");
  if (cd == reinterpret_cast<iconv_t>(-1)) return decodeUtf8(p, n);
  std::string out;
  char buf[4096];
  auto* in = reinterpret_cast<char*>(const_cast<uint8_t*>(p));
  size_t left = n;
  while (left > 0) {
    char* o = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &in, &left, &o, &room);
    out.append(buf, static_cast<size_t>(o - buf));
    if (r == static_cast<size_t>(-1)) {
      // The buffer is merely full: iconv has already moved in and left forward, so the next round
      // goes on with an empty buffer.
      if (errno == E2BIG) continue;
      // A malformed or cut-off sequence: one replacement, then go on.
      appendCodePoint(out, kReplacement);
      // iconv stops at the offending input without consuming it, so one byte must be skipped or
      // the loop would never end. The reset then drops any open base64 run, and decoding resumes
      // in the initial state.
      ++in;
      --left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* o = buf;
  size_t room = sizeof buf;
  iconv(cd, nullptr, nullptr, &o, &room);
  out.append(buf, static_cast<size_t>(o - buf));
  iconv_close(cd);
  return out;
}

}  // namespace

TTextEncoding connectionTextEncoding(const std::string& description) {
  static const std::pair<const char*, TTextEncoding> names[] = {
      {"Operating System Default", TTextEncoding::OperatingSystemDefault},
      {"8 Bit", TTextEncoding::EightBit},
      {"ASCII", TTextEncoding::ASCII},
      {"UTF7", TTextEncoding::UTF7},
      {"UTF8", TTextEncoding::UTF8},
      {"UTF16BE", TTextEncoding::UTF16BE},
      {"UTF16LE", TTextEncoding::UTF16LE},
  };
  // Parsing with exceptions off makes malformed text a discarded value, which the next test
  // catches along with lists and plain values.
  auto json = nlohmann::ordered_json::parse(description, nullptr, false);
  // Text is UTF-8 throughout the system: a description that names no known
  // encoding ("Default" included) reads and writes UTF-8.
  if (json.is_discarded() || !json.is_object()) return TTextEncoding::UTF8;
  auto it = json.find("encoding");
  if (it == json.end() || !it->is_string()) return TTextEncoding::UTF8;
  const std::string& name = it->get_ref<const std::string&>();
  // The comparison is case-sensitive: "utf16le" matches nothing and so gives UTF-8.
  for (const auto& [text, encoding] : names)
    if (name == text) return encoding;
  return TTextEncoding::UTF8;
}

std::string bytesToText(const uint8_t* data, size_t size, TTextEncoding encoding) {
  // Returns before data is touched, so a null pointer with size 0 is fine.
  if (size == 0) return {};
  switch (encoding) {
    case TTextEncoding::EightBit: {
      std::string out;
      // Each byte value is its own code point: E9 becomes U+00E9, written as C3 A9.
      for (size_t i = 0; i < size; ++i) appendCodePoint(out, data[i]);
      return out;
    }
    case TTextEncoding::ASCII: {
      std::string out(reinterpret_cast<const char*>(data), size);
      for (char& c : out)
        if (static_cast<unsigned char>(c) > 127) c = '?';
      return out;
    }
    case TTextEncoding::UTF7:
      return decodeUtf7(data, size);
    case TTextEncoding::UTF16BE:
      return decodeUtf16(data, size, true);
    case TTextEncoding::UTF16LE:
      return decodeUtf16(data, size, false);
    case TTextEncoding::OperatingSystemDefault:
    case TTextEncoding::UTF8:
      break;
  }
  return decodeUtf8(data, size);
}
