/*
 * Turns CQL literals and bound values into the serialised bytes of a column, and checks such bytes
 * against a type. CqlType::parse builds a tree whose args hold the element types, and both the
 * encoder and the checker recurse along it. A written literal is encoded directly, while a bound
 * value is first checked by validateValue and then normalised by storedCollection, so sets and
 * maps end up sorted by bytes and free of duplicates on either path. The width handed down through
 * the calls sets the size of the counts and lengths inside collections. A check that fails here
 * throws Invalid.
 */
#include "CqlValues.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

namespace peer {

namespace {

// The casts to unsigned char are needed because std::isspace is undefined for negative char
// values. Text of nothing but whitespace gives an empty string, which callers such as parseDouble
// test for.
std::string trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::string lowered(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Doubles as the list of known scalar types: CqlType::parse refuses a base that is missing here,
// which is why validator() can use at(). Collections are absent because their class names are
// built from their arguments.
const std::map<std::string, std::string>& validators() {
  static const std::map<std::string, std::string> m = {
      {"ascii", "AsciiType"},     {"bigint", "LongType"},           {"blob", "BytesType"},
      {"boolean", "BooleanType"}, {"counter", "CounterColumnType"}, {"decimal", "DecimalType"},
      {"double", "DoubleType"},   {"float", "FloatType"},           {"int", "Int32Type"},
      {"text", "UTF8Type"},       {"varchar", "UTF8Type"},          {"timestamp", "TimestampType"},
      {"uuid", "UUIDType"},       {"timeuuid", "TimeUUIDType"},     {"varint", "IntegerType"},
      {"inet", "InetAddressType"}};
  return m;
}

// std::from_chars skips no whitespace and takes no leading plus sign, so the text is trimmed
// first. The whole text must be consumed, so "12x" is refused, and so is a number that does not
// fit 64 bits.
std::int64_t parseInteger(const std::string& text) {
  std::int64_t v = 0;
  auto t = trimmed(text);
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size()) throw Invalid("Invalid integer literal " + text);
  return v;
}

double parseDouble(const std::string& text) {
  // strtod, not stod: a subnormal such as 5E-324 is a valid double literal.
  const std::string t = trimmed(text);
  if (t.empty()) throw Invalid("Invalid number " + text);
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
  // otherwise be mistaken for one of this call.
  errno = 0;
  const double v = std::strtod(t.c_str(), &end);
  // ERANGE may also be reported for a subnormal result, so it counts as a failure only together
  // with zero (underflow) or infinity (overflow).
  if (end != t.c_str() + t.size() || (errno == ERANGE && (v == 0 || std::isinf(v))))
    throw Invalid("Invalid number " + text);
  return v;
}

// A decimal integer literal of any size ("-123", "+7") as the shortest
// two's complement bytes, as the server reads a varint literal.
std::string encodeBigInteger(const std::string& text) {
  std::string t = trimmed(text);
  bool negative = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    negative = t[0] == '-';
    t.erase(0, 1);
  }
  if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos)
    throw Invalid("Invalid integer literal " + text);
  std::vector<unsigned char> mag{0};  // big-endian magnitude
  // Each digit multiplies the magnitude by ten and adds itself, working from the last byte up. For
  // "256" the bytes hold 25 after two digits; then 25 * 10 + 6 = 256 leaves byte 0 and carry 1,
  // which is put in front: 01 00.
  for (char c : t) {
    unsigned carry = static_cast<unsigned>(c - '0');
    for (size_t i = mag.size(); i-- > 0;) {
      const unsigned v = mag[i] * 10u + carry;
      mag[i] = static_cast<unsigned char>(v & 0xFF);
      carry = v >> 8;
    }
    while (carry) {
      mag.insert(mag.begin(), static_cast<unsigned char>(carry & 0xFF));
      carry >>= 8;
    }
  }
  mag.insert(mag.begin(), 0);  // room for the sign bit
  // Negation in two's complement: invert all bytes, then add one, going on to the next higher byte
  // only while a byte wraps to zero. For -128 the bytes 00 80 become FF 7F and then FF 80.
  if (negative) {
    for (auto& b : mag) b = static_cast<unsigned char>(~b);
    for (size_t i = mag.size(); i-- > 0;)
      if (++mag[i] != 0) break;
  }
  std::string out(mag.begin(), mag.end());
  // A leading byte goes only if the next byte still shows the same sign. So 128 stays 00 80, 127
  // shrinks to 7F and -128 shrinks from FF 80 to 80. One byte is kept in any case, so zero is a
  // single 00.
  while (out.size() > 1) {
    const auto b0 = static_cast<unsigned char>(out[0]);
    const auto b1 = static_cast<unsigned char>(out[1]);
    if ((b0 == 0x00 && !(b1 & 0x80)) || (b0 == 0xFF && (b1 & 0x80)))
      out.erase(0, 1);
    else
      break;
  }
  return out;
}

// Writes a collection count or element length, high byte first. Two bytes hold at most 65535, so
// anything longer is refused instead of being cut; a width other than 2 gives four bytes.
std::string encodeLength(size_t n, int width) {
  if (width == 2) {
    if (n > 0xFFFF) throw Invalid("Collection element too long");
    return std::string{static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)};
  }
  return encodeInt32(static_cast<std::int32_t>(n));
}

// Days from 1970-01-01 to a Gregorian date, negative before it. The year is taken to start in
// March, which puts the leap day at its end, so January and February belong to the year before.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Rounds down to a block of 400 years, also for negative years, where plain division would round
  // towards zero. That keeps yoe within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A block of 400 years has 146097 days. For 1970-01-01 the year is 1969, era 4, yoe 369, doy 306
  // and doe 135080; 4 * 146097 + 135080 = 719468, so the result is 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Returns milliseconds since 1970-01-01 UTC. A date alone means midnight, and a time without an
// offset is read as UTC.
std::int64_t parseTimestamp(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
  // The separator is matched but not counted, so a date alone gives 3 and a time with seconds
  // gives 6.
  const int n = std::sscanf(text.c_str(), "%d-%d-%d%*[ T]%d:%d:%d%n", &y, &mo, &d, &h, &mi, &s, &used);
  if (n < 3) throw Invalid("Unable to coerce '" + text + "' to a formatted date (long)");
  std::int64_t ms = 0;
  std::int64_t offset = 0;  // minutes east of UTC
  // %n is reached only after the seconds were read, so the position in used has a meaning only
  // from six fields on.
  if (n >= 6) {
    size_t at = static_cast<size_t>(used);
    // Fractions of a second: the first three digits are milliseconds.
    if (at < text.size() && text[at] == '.') {
      int digits = 0;
      for (++at; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
        if (digits < 3) ms = ms * 10 + (text[at] - '0'), ++digits;
      // Pads a short fraction to three digits: ".5" gives 500, while ".123456" has already stopped
      // at 123.
      for (; digits < 3; ++digits) ms *= 10;
    }
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      const int sign = text[at] == '+' ? 1 : -1;
      std::string hhmm;
      for (++at; at < text.size(); ++at)
        if (std::isdigit(static_cast<unsigned char>(text[at]))) hhmm += text[at];
      // The loop above keeps digits only, so "+02:00" and "+0200" both give 120 minutes.
      if (hhmm.size() == 4) offset = sign * (std::stoi(hhmm.substr(0, 2)) * 60 + std::stoi(hhmm.substr(2)));
    }
  }
  // A zone east of UTC is ahead of it, so its offset is subtracted: 1970-01-01 02:00:00+0200 gives
  // 7200 - 120 * 60 = 0.
  return (daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s - offset * 60) * 1000 + ms;
}

// An IPv4 or IPv6 address literal as its 4 or 16 bytes.
std::string encodeInet(const std::string& text) {
  unsigned char buf[16];
  // inet_pton returns 1 only on success and writes the address in network byte order, so the start
  // of the buffer is already the stored value.
  if (inet_pton(AF_INET, text.c_str(), buf) == 1) return std::string(reinterpret_cast<char*>(buf), 4);
  if (inet_pton(AF_INET6, text.c_str(), buf) == 1) return std::string(reinterpret_cast<char*>(buf), 16);
  throw Invalid("Unable to make inet address from '" + text + "'");
}

// Dashes are dropped wherever they stand; the 32 characters left give 16 bytes in the order of the
// text, two hex digits to a byte.
std::string encodeUuid(const std::string& text) {
  std::string hex;
  for (char c : text)
    if (c != '-') hex += c;
  if (hex.size() != 32) throw Invalid("Invalid UUID " + text);
  std::string out;
  for (size_t i = 0; i < 32; i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::string encodeDecimal(const std::string& text) {
  // As the server reads a decimal literal: any number of digits, and an
  // exponent that lowers the scale ("1E+5" is unscaled 1, scale -5).
  auto t = trimmed(text);
  std::int64_t exponent = 0;
  if (const auto e = t.find_first_of("eE"); e != std::string::npos) {
    // parseInteger takes no plus sign, so one is skipped here. After a bare "1E" the index reads
    // the terminating null character, and parseInteger then refuses the empty text.
    exponent = parseInteger(t.substr(e + 1)[0] == '+' ? t.substr(e + 2) : t.substr(e + 1));
    t = t.substr(0, e);
  }
  const auto dot = t.find('.');
  std::string digits = t;
  std::int64_t scale = 0;
  if (dot != std::string::npos) {
    digits = t.substr(0, dot) + t.substr(dot + 1);
    scale = static_cast<std::int64_t>(t.size() - dot - 1);
  }
  if (digits.empty() || digits == "-" || digits == "+") throw Invalid("Invalid decimal literal " + text);
  // The value is a four-byte scale followed by the unscaled digits as a varint. "12.50" gives
  // scale 2 and 1250; "1.5e3" gives scale 1 - 3 = -2 and 15.
  return encodeInt32(static_cast<std::int32_t>(scale - exponent)) + encodeBigInteger(digits);
}

// The high bits of a lead byte tell how many continuation bytes follow. Each of those must be
// present and begin with the bits 10, so a sequence cut off at the end of the string is refused.
bool validUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int extra = c < 0x80             ? 0
                      : (c & 0xE0) == 0xC0 ? 1
                      : (c & 0xF0) == 0xE0 ? 2
                      : (c & 0xF8) == 0xF0 ? 3
                                           : -1;
    if (extra < 0) return false;
    for (int k = 1; k <= extra; ++k)
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

// Reads a big-endian count or length and moves pos past it. Lengths of four bytes are signed in
// this format, so one with the top bit set is refused as negative.
size_t readLength(const std::string& bytes, size_t& pos, int width, const char* what) {
  if (pos + width > bytes.size()) throw Invalid(std::string("Not enough bytes to read a ") + what);
  size_t n = 0;
  for (int k = 0; k < width; ++k) n = (n << 8) | static_cast<unsigned char>(bytes[pos + k]);
  pos += width;
  if (width == 4 && n > 0x7FFFFFFF) throw Invalid(std::string("Negative length in a ") + what);
  return n;
}

// Leaves pos just behind the element, so repeated calls walk through a collection.
std::string readElement(const std::string& bytes, size_t& pos, int width, const char* what) {
  const size_t n = readLength(bytes, pos, width, what);
  if (pos + n > bytes.size()) throw Invalid(std::string("Not enough bytes to read a ") + what);
  std::string out = bytes.substr(pos, n);
  pos += n;
  return out;
}

}  // namespace

// Big-endian. Shifting the unsigned copy moves the plain bit pattern, so negative numbers come out
// in two's complement. Float bits, decimal scales and four-byte lengths are written through here
// too.
std::string encodeInt32(std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  return {static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
          static_cast<char>(u)};
}

std::string encodeInt64(std::int64_t v) {
  const auto u = static_cast<std::uint64_t>(v);
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(u >> (56 - 8 * i));
  return out;
}

CqlType CqlType::parse(const std::string& text) {
  CqlType t;
  const auto s = trimmed(text);
  const auto open = s.find('<');
  if (open == std::string::npos) {
    t.base = lowered(s);
    if (t.base.empty()) throw Invalid("Missing type");
    if (!validators().count(t.base)) throw Invalid("Unknown type " + s);
    return t;
  }
  if (s.back() != '>') throw Invalid("Invalid type " + s);
  t.base = lowered(trimmed(s.substr(0, open)));
  const auto inner = s.substr(open + 1, s.size() - open - 2);
  // The frozen wrapper is dropped and its inner type returned, so name() and validator() do not
  // show it.
  if (t.base == "frozen") return parse(inner);
  int depth = 0;
  size_t start = 0;
  // Splits the arguments at commas outside nested brackets; the step at i == inner.size() closes
  // the last one. "text, map<int, int>" gives two parts, because its second comma stands at depth
  // 1. The recursive call trims each part.
  for (size_t i = 0; i <= inner.size(); ++i) {
    if (i == inner.size() || (inner[i] == ',' && depth == 0)) {
      t.args.push_back(parse(inner.substr(start, i - start)));
      start = i + 1;
    } else if (inner[i] == '<') {
      ++depth;
    } else if (inner[i] == '>') {
      --depth;
    }
  }
  const size_t want = t.base == "map" ? 2 : 1;
  // Refuses arguments on a scalar such as "int<text>" as well as a wrong number of them. name()
  // and validator() rely on this when they index args.
  if (!t.isCollection() || t.args.size() != want) throw Invalid("Invalid type " + s);
  return t;
}

std::string CqlType::name() const {
  if (!isCollection()) return base;
  std::string out = base + "<" + args[0].name();
  if (args.size() > 1) out += ", " + args[1].name();
  return out + ">";
}

std::string CqlType::validator() const {
  const std::string prefix = "org.apache.cassandra.db.marshal.";
  if (base == "list") return prefix + "ListType(" + args[0].validator() + ")";
  if (base == "set") return prefix + "SetType(" + args[0].validator() + ")";
  if (base == "map") return prefix + "MapType(" + args[0].validator() + "," + args[1].validator() + ")";
  return prefix + validators().at(base);
}

namespace {
// A bound set or map as a server keeps it: each element (key) once, the
// last value of a key, in order (here, of their bytes), as the literal
// path below keeps them. A list, or bytes that are no collection, as sent.
std::string storedCollection(const CqlType& type, const std::string& bytes, int width) {
  if (type.base != "set" && type.base != "map") return bytes;
  const size_t w = width == 2 ? 2 : 4;
  size_t at = 0;
  // Returns false instead of throwing, so that unreadable bytes can be handed back as they came.
  // The position moves only after a check that enough bytes are left, so bytes.size() - at cannot
  // wrap below zero.
  auto length = [&](size_t& n) {
    if (bytes.size() - at < w) return false;
    std::uint32_t v = 0;
    for (size_t i = 0; i < w; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    at += w;
    if (w == 4 && static_cast<std::int32_t>(v) < 0) return false;
    n = v;
    return true;
  };
  auto field = [&](std::string& out) {
    size_t n = 0;
    if (!length(n) || bytes.size() - at < n) return false;
    out = bytes.substr(at, n);
    at += n;
    return true;
  };
  size_t count = 0;
  if (!length(count)) return bytes;
  std::map<std::string, std::string> entries;
  for (size_t i = 0; i < count; ++i) {
    std::string key, value;
    if (!field(key) || (type.base == "map" && !field(value))) return bytes;
    // Assignment lets the last value of a key win, and the map orders keys by their bytes. Entries
    // b=2, a=1, a=3 are written back as a=3, b=2 with a count of 2. For a set the value stays
    // empty and is not written.
    entries[key] = value;
  }
  if (at != bytes.size()) return bytes;
  std::string out = encodeLength(entries.size(), width);
  for (const auto& [key, value] : entries) {
    out += encodeLength(key.size(), width) + key;
    if (type.base == "map") out += encodeLength(value.size(), width) + value;
  }
  return out;
}
}  // namespace

std::optional<std::string> encodeLiteral(const CqlType& type, const Literal& lit, int width,
                                         const std::vector<std::string>& bound) {
  // Null is handled before the type is looked at, so it fits a column of any type. No value
  // differs from an empty string, which is a value of length zero.
  if (lit.kind == Literal::Null) return std::nullopt;
  if (lit.kind == Literal::Marker) {
    if (lit.marker < 0 || static_cast<size_t>(lit.marker) >= bound.size())
      throw Invalid("Missing value for a bind marker");
    // Bound bytes come ready serialised, so they are checked rather than encoded, and before
    // storedCollection takes them apart. Markers inside a collection literal get here as well,
    // through the recursive calls below.
    validateValue(type, bound[lit.marker], width);
    return storedCollection(type, bound[lit.marker], width);
  }
  const auto& b = type.base;
  auto expect = [&](std::initializer_list<Literal::Kind> kinds) {
    if (std::find(kinds.begin(), kinds.end(), lit.kind) == kinds.end())
      throw Invalid("Invalid literal for a column of type " + type.name());
  };
  if (b == "text" || b == "varchar" || b == "ascii") {
    expect({Literal::String});
    validateValue(type, lit.text, width);
    return lit.text;
  }
  if (b == "int") {
    expect({Literal::Number});
    return encodeInt32(static_cast<std::int32_t>(parseInteger(lit.text)));
  }
  if (b == "bigint" || b == "counter") {
    expect({Literal::Number});
    return encodeInt64(parseInteger(lit.text));
  }
  if (b == "varint") {
    expect({Literal::Number});
    return encodeBigInteger(lit.text);
  }
  if (b == "inet") {
    expect({Literal::String});
    return encodeInet(lit.text);
  }
  if (b == "double") {
    expect({Literal::Number});
    const double v = parseDouble(lit.text);
    std::uint64_t u;
    // Copies the bit pattern; a cast from double to an integer would convert the number instead.
    // The float branch does the same with four bytes.
    std::memcpy(&u, &v, 8);
    return encodeInt64(static_cast<std::int64_t>(u));
  }
  if (b == "float") {
    expect({Literal::Number});
    const float v = static_cast<float>(parseDouble(lit.text));
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    return encodeInt32(static_cast<std::int32_t>(u));
  }
  if (b == "boolean") {
    expect({Literal::Bool});
    return std::string(1, lit.text == "true" ? '\1' : '\0');
  }
  if (b == "timestamp") {
    expect({Literal::Number, Literal::String});
    // A number is taken as milliseconds as it stands; a string is read as a date.
    return encodeInt64(lit.kind == Literal::Number ? parseInteger(lit.text) : parseTimestamp(lit.text));
  }
  if (b == "uuid" || b == "timeuuid") {
    expect({Literal::Uuid});
    return encodeUuid(lit.text);
  }
  if (b == "blob") {
    expect({Literal::Hex});
    std::string out;
    // Starts at 2 to pass over the 0x in front: 0x0aff gives the bytes 0A and FF.
    for (size_t i = 2; i + 1 < lit.text.size(); i += 2)
      out += static_cast<char>(std::stoi(lit.text.substr(i, 2), nullptr, 16));
    return out;
  }
  if (b == "decimal") {
    expect({Literal::Number});
    return encodeDecimal(lit.text);
  }
  if (b == "list" || b == "set") {
    // Empty braces do not tell a set from a map, so an empty Map literal is accepted here and an
    // empty Set literal in the map branch.
    if (lit.kind == Literal::Map && lit.items.empty()) return encodeLength(0, width);
    expect({Literal::List, Literal::Set});
    std::vector<std::string> elements;
    for (const auto& item : lit.items) {
      auto e = encodeLiteral(type.args[0], item, width, bound);
      if (!e) throw Invalid("null is not supported inside collections");
      elements.push_back(*e);
    }
    // A set is stored sorted by bytes with each element once; a list keeps its order and its
    // duplicates.
    if (b == "set") {
      std::set<std::string> unique(elements.begin(), elements.end());
      elements.assign(unique.begin(), unique.end());
    }
    std::string out = encodeLength(elements.size(), width);
    for (const auto& e : elements) out += encodeLength(e.size(), width) + e;
    return out;
  }
  if (b == "map") {
    if (lit.kind == Literal::Set && lit.items.empty()) return encodeLength(0, width);
    expect({Literal::Map});
    std::map<std::string, std::string> entries;
    // Items alternate between key and value, hence the step of two. A repeated key keeps its last
    // value, as in storedCollection.
    for (size_t i = 0; i + 1 < lit.items.size(); i += 2) {
      auto k = encodeLiteral(type.args[0], lit.items[i], width, bound);
      auto v = encodeLiteral(type.args[1], lit.items[i + 1], width, bound);
      if (!k || !v) throw Invalid("null is not supported inside collections");
      entries[*k] = *v;
    }
    std::string out = encodeLength(entries.size(), width);
    for (const auto& [k, v] : entries)
      out += encodeLength(k.size(), width) + k + encodeLength(v.size(), width) + v;
    return out;
  }
  // Each type that CqlType::parse accepts has a branch above, so only a CqlType filled in by other
  // means gets here.
  throw Invalid("Unsupported type " + type.name());
}

void validateValue(const CqlType& type, const std::string& bytes, int width) {
  const auto& b = type.base;
  const size_t n = bytes.size();
  // An empty collection still carries its count, so zero bytes are no valid collection and are
  // left for readLength to refuse.
  if (n == 0 && !type.isCollection()) return;  // the empty value
  auto fixed = [&](size_t size) {
    if (n != size)
      throw Invalid(std::string("Expected ").append(std::to_string(size)) + " or 0 byte value for " +
                    type.name() + std::string(" (got ").append(std::to_string(n)) + ")");
  };
  if (b == "int" || b == "float") return fixed(4);
  if (b == "bigint" || b == "counter" || b == "double" || b == "timestamp") return fixed(8);
  if (b == "boolean") return fixed(1);
  if (b == "uuid" || b == "timeuuid") {
    if (n != 16) throw Invalid(std::string("UUID should be 16 or 0 bytes (").append(std::to_string(n)) + ")");
    return;
  }
  if (b == "decimal") {
    if (n < 4) throw Invalid("Invalid decimal value");
    return;
  }
  if (b == "text" || b == "varchar") {
    if (!validUtf8(bytes)) throw Invalid("String didn't validate.");
    return;
  }
  if (b == "ascii") {
    for (char c : bytes)
      if (static_cast<unsigned char>(c) > 127)
        throw Invalid(
            std::string("Invalid byte for ascii: ").append(std::to_string(static_cast<unsigned char>(c))));
    return;
  }
  if (b == "list" || b == "set" || b == "map") {
    const char* what = b == "map" ? "map" : b == "set" ? "set" : "list";
    size_t pos = 0;
    // With width 2 a list<int> holding 7 is 00 01, 00 04, 00 00 00 07: the count, the length of
    // the element, the element. Each element is checked by a recursive call, so nested collections
    // are covered.
    const size_t count = readLength(bytes, pos, width, what);
    for (size_t i = 0; i < count; ++i) {
      validateValue(type.args[0], readElement(bytes, pos, width, what), width);
      if (b == "map") validateValue(type.args[1], readElement(bytes, pos, width, what), width);
    }
    // Bytes left over after the announced number of elements mean that the count and the content
    // disagree.
    if (pos != bytes.size())
      throw Invalid(std::string("Unexpected extraneous bytes after ") + what + " value");
    return;
  }
}

}  // namespace peer
