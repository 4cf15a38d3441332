/*
 * Turns CQL scalar values into big-endian bytes and back, splits serialised collections into
 * fields, and reads numbers and dates typed in the regional format. Nearly all of it rests on
 * readBigEndian and encodeBigEndian; integers too long for 64 bits go through byte-vector
 * arithmetic in base 256 instead. No state is kept here between calls, but the regional parsers
 * consult regionalFormat() each time. Failure is told in three ways: the bool parsers return
 * false, readCollectionFields returns nullopt, and the text-to-bytes and Variant conversions throw
 * ECqlConversionError. The decoders check no sizes, so a caller must do that first.
 */
#include "access/thrift/CqlCodec.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "access/bson/RegionalFormat.h"
#include "access/thrift/CassandraHelpers.h"
#include "access/thrift/TextUtil.h"

namespace rudo::thrift::detail {

namespace {

// Magnitude bytes (big-endian, unsigned) divided by 10 in place; returns the remainder.
int divideBy10(std::vector<uint8_t>& magnitude) {
  // Long division from the top byte: 01 00 (256) becomes 00 19 (25) with remainder 6. As rest is
  // at most 9, cur is at most 2559 and the quotient fits a byte.
  int rest = 0;
  for (auto& b : magnitude) {
    const int cur = rest * 256 + b;
    b = static_cast<uint8_t>(cur / 10);
    rest = cur % 10;
  }
  return rest;
}

bool isZero(const std::vector<uint8_t>& magnitude) {
  return std::all_of(magnitude.begin(), magnitude.end(), [](uint8_t b) { return b == 0; });
}

// Two's complement negation: every bit is inverted and 1 is added at the last byte, with the carry
// moving left. 01 00 (256) becomes FF 00 (-256).
void negateInPlace(std::vector<uint8_t>& bytes) {
  int carry = 1;
  for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
    // The cast is needed because ~ works on an int and would give a negative number, which would
    // spoil the carry.
    const int v = static_cast<uint8_t>(~*it) + carry;
    *it = static_cast<uint8_t>(v & 0xFF);
    carry = v >> 8;
  }
}

// Decimal digits (no sign) as the shortest two's complement big-endian
// integer of the signed value.
std::string digitsToVarint(const std::string& digits, bool negative) {
  // Starting from one zero byte makes "0" encode as a single 00 byte. Each digit then multiplies
  // the whole number by 10 and adds itself; characters are not checked here, so callers pass
  // digits only.
  std::vector<uint8_t> bytes{0};
  for (char c : digits) {
    int carry = c - '0';
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
      const int v = *it * 10 + carry;
      *it = static_cast<uint8_t>(v & 0xFF);
      carry = v >> 8;
    }
    while (carry) {
      bytes.insert(bytes.begin(), static_cast<uint8_t>(carry & 0xFF));
      carry >>= 8;
    }
  }
  // A magnitude with its top bit set would read as negative, so it gets a leading 00 before any
  // negation: 128 is 00 80, and -128 becomes FF 80, which the loop below shortens to 80.
  if (bytes[0] & 0x80) bytes.insert(bytes.begin(), 0);
  if (negative && !isZero(bytes)) negateInPlace(bytes);
  // A leading 00 or FF goes only while the next byte carries the same sign bit. 255 therefore
  // stays 00 FF, since FF alone would read as -1.
  while (bytes.size() > 1 &&
         ((bytes[0] == 0x00 && !(bytes[1] & 0x80)) || (bytes[0] == 0xFF && (bytes[1] & 0x80))))
    bytes.erase(bytes.begin());
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

int64_t readBigEndian(const std::string& bytes) {
  if (bytes.empty()) return 0;
  // The start value is all ones for a negative number, so a short input keeps its sign: FE gives
  // -2, not 254. Beyond eight bytes only the last eight count.
  uint64_t v = static_cast<int8_t>(bytes[0]) < 0 ? ~uint64_t{0} : 0;
  for (unsigned char b : bytes) v = (v << 8) | b;
  return static_cast<int64_t>(v);
}

// Fills from the last byte backwards and silently drops higher bytes that do not fit, so the range
// must be checked before the call.
std::string encodeBigEndian(int64_t value, int size) {
  std::string out(static_cast<size_t>(size), '\0');
  auto u = static_cast<uint64_t>(value);
  for (int i = size - 1; i >= 0; --i, u >>= 8) out[static_cast<size_t>(i)] = static_cast<char>(u & 0xFF);
  return out;
}

std::string encodeVarint(int64_t value) {
  std::string out = encodeBigEndian(value, 8);
  while (out.size() > 1) {
    const auto b0 = static_cast<unsigned char>(out[0]);
    const auto b1 = static_cast<unsigned char>(out[1]);
    // The same shortening rule as in digitsToVarint: 127 becomes 7F, 128 stays 00 80 and -1
    // becomes FF.
    if ((b0 == 0x00 && !(b1 & 0x80)) || (b0 == 0xFF && (b1 & 0x80)))
      out.erase(0, 1);
    else
      break;
  }
  return out;
}

std::string signedBigEndianToDecimal(const std::string& bytes) {
  if (bytes.size() <= 8) return std::to_string(readBigEndian(bytes));
  std::vector<uint8_t> magnitude(bytes.begin(), bytes.end());
  const bool negative = magnitude[0] & 0x80;
  if (negative) negateInPlace(magnitude);
  std::string digits;
  // Digits come out lowest first, hence the reversal after the sign is appended. The loop body
  // runs before the test so that a zero value still yields "0".
  do digits += static_cast<char>('0' + divideBy10(magnitude));
  while (!isZero(magnitude));
  if (negative) digits += '-';
  std::reverse(digits.begin(), digits.end());
  return digits;
}

// Expects exactly eight bytes; a shorter input would be sign-extended into a different bit
// pattern.
double decodeDouble(const std::string& bytes) {
  const auto u = static_cast<uint64_t>(readBigEndian(bytes));
  double v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}

float decodeFloat(const std::string& bytes) {
  // The narrowing cast removes the sign extension that readBigEndian adds when the float's top bit
  // is set.
  const auto u = static_cast<uint32_t>(readBigEndian(bytes));
  float v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}

std::string encodeDouble(double value) {
  int64_t u;
  std::memcpy(&u, &value, sizeof u);
  return encodeBigEndian(u, 8);
}

std::string encodeFloat(float value) {
  int32_t u;
  std::memcpy(&u, &value, sizeof u);
  return encodeBigEndian(u, 4);
}

// Needs at least four bytes, as substr(4) throws on fewer. With exactly four the unscaled value is
// empty and reads as 0.
std::string cqlDecimalToText(const std::string& bytes, char decimalSeparator) {
  const auto scale = static_cast<int32_t>(readBigEndian(bytes.substr(0, 4)));
  std::string digits = signedBigEndianToDecimal(bytes.substr(4));
  const bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.erase(0, 1);
  if (scale < 0) {
    // A negative scale shows as an exponent ("1E+5"), the text that gives the
    // same unscaled value and scale back (trailing zeros would not).
    digits += "E+" + std::to_string(-static_cast<int64_t>(scale));
  } else if (scale > 0) {
    // Zeros are padded in so that at least one digit stands before the separator: scale 3 with
    // unscaled -5 goes from "5" to "0005", then "0.005", and ends as "-0.005".
    if (digits.size() <= static_cast<size_t>(scale))
      digits.insert(0, static_cast<size_t>(scale) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<size_t>(scale), 1, decimalSeparator);
  }
  return negative && digits.find_first_not_of("0.,") != std::string::npos ? "-" + digits : digits;
}

// Collects the digits without the point and counts those after it as the scale: "-12.345" gives
// -12345 with scale 3. "5." and ".5" are accepted, a lone "." is not.
std::string decimalTextToCql(const std::string& text) {
  const std::string t = trim(text);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  std::string digits;
  int64_t scale = 0;
  bool seenDigit = false, seenPoint = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9') {
      digits += c;
      seenDigit = true;
      if (seenPoint) ++scale;
    } else if (c == '.' && !seenPoint) {
      seenPoint = true;
    } else {
      break;
    }
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E') && seenDigit) {
    int64_t exponent = 0;
    const char* begin = t.data() + i + 1;
    // std::from_chars does not accept a leading plus sign, so it is skipped by hand.
    if (begin < t.data() + t.size() && *begin == '+') ++begin;
    auto [end, ec] = std::from_chars(begin, t.data() + t.size(), exponent);
    if (ec != std::errc() || begin == end)
      throw ECqlConversionError("'" + text + "' is not a valid decimal value");
    // The exponent lowers the scale rather than adding zeros: "1e3" is stored as 1 with scale -3,
    // which cqlDecimalToText shows as "1E+3".
    scale -= exponent;
    i = static_cast<size_t>(end - t.data());
  }
  // Leftover characters mean the text was no number. The scale must fit 32 bits because
  // encodeBigEndian would cut it without notice.
  if (!seenDigit || i != t.size() || scale > INT32_MAX || scale < INT32_MIN)
    throw ECqlConversionError("'" + text + "' is not a valid decimal value");

  return encodeBigEndian(scale, 4) + digitsToVarint(digits, negative);
}

std::string varintTextToCql(const std::string& text) {
  const std::string t = trim(text);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  const std::string digits = t.substr(i);
  // digitsToVarint subtracts '0' from whatever it gets, so anything but digits has to be refused
  // before it is called.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
    throw ECqlConversionError("'" + text + "' is not a valid integer value");
  return digitsToVarint(digits, negative);
}

std::string uuidToText(const std::string& bytes) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens go before bytes 4, 6, 8 and 10, which gives the 8-4-4-4-12 grouping for a 16-byte
    // value.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    const auto b = static_cast<unsigned char>(bytes[i]);
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

bool uuidFromText(const std::string& text, std::string& bytes) {
  std::string t = text;
  if (t.size() >= 2 && t.front() == '{' && t.back() == '}') t = t.substr(1, t.size() - 2);
  std::string hex;
  for (size_t i = 0; i < t.size(); ++i) {
    // Hyphens count only at their four standard places in a 36-character text. If one is replaced
    // by a digit, 33 digits remain and the length check refuses them.
    if (t[i] == '-' && (i == 8 || i == 13 || i == 18 || i == 23) && t.size() == 36) continue;
    if (!std::isxdigit(static_cast<unsigned char>(t[i]))) return false;
    hex += t[i];
  }
  if (hex.size() != 32) return false;
  // The output is touched only once the whole text has proved valid.
  bytes.clear();
  for (size_t i = 0; i < 32; i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return true;
}

// Walks the bytes with one position that each length and element moves forward. With width 2, the
// bytes 00 01 00 01 61 give one field, "a".
std::optional<std::vector<std::string>> readCollectionFields(const std::string& bytes, int width, bool map) {
  std::vector<std::string> fields;
  if (bytes.empty()) return fields;
  size_t pos = 0;
  auto readLength = [&](int64_t& n) {
    if (pos + static_cast<size_t>(width) > bytes.size()) return false;
    const std::string raw = bytes.substr(pos, static_cast<size_t>(width));
    // Two-byte lengths are unsigned, so FF FF means 65535. Four-byte ones keep their sign, which
    // is how a null element's negative length is recognised.
    n = width == 2 ? static_cast<int64_t>(static_cast<uint16_t>(readBigEndian(raw))) : readBigEndian(raw);
    pos += static_cast<size_t>(width);
    return true;
  };
  int64_t count = 0;
  if (!readLength(count) || count < 0) return std::nullopt;
  const int64_t total = map ? count * 2 : count;
  for (int64_t i = 0; i < total; ++i) {
    int64_t n = 0;
    // A count larger than the data ends here at the first missing length; no memory is set aside
    // from the count beforehand.
    if (!readLength(n)) return std::nullopt;
    if (n < 0) {
      fields.emplace_back();
      continue;
    }
    if (pos + static_cast<size_t>(n) > bytes.size()) return std::nullopt;
    fields.push_back(bytes.substr(pos, static_cast<size_t>(n)));
    pos += static_cast<size_t>(n);
  }
  // Bytes left over show that the value was not laid out as assumed, for example with another
  // width, so no fields are returned at all.
  if (pos != bytes.size()) return std::nullopt;
  return fields;
}

std::string encodeCollectionLength(size_t n, int width) {
  if (width == 2) {
    if (n > 0xFFFF)
      throw ECqlConversionError(
          "A collection of this server generation holds at most 65535 elements of at most 65535 bytes");
    return encodeBigEndian(static_cast<int64_t>(n), 2);
  }
  // A larger number would set the sign bit and be read back by readCollectionFields as negative.
  if (n > INT32_MAX) throw ECqlConversionError("Collection value too large");
  return encodeBigEndian(static_cast<int64_t>(n), 4);
}

bool regionalTextToDouble(const std::string& text, double& value) {
  std::string t = trim(text);
  const char sep = regionalFormat().decimalSeparator;
  if (t.empty()) return false;
  if (sep != '.') {
    // Where the separator is a comma, "1,5" is 1.5 but "1.5" is refused instead of being guessed
    // at.
    if (t.find('.') != std::string::npos) return false;
    std::replace(t.begin(), t.end(), sep, '.');
  }
  const char first = t[0];
  // Keeps std::from_chars from accepting words such as "nan" or "inf"; variantAsDouble tries those
  // through nonFiniteOfText.
  if (!(std::isdigit(static_cast<unsigned char>(first)) || first == '-' || first == '+' || first == '.'))
    return false;
  const char* begin = t.data() + (first == '+' ? 1 : 0);
  auto [end, ec] = std::from_chars(begin, t.data() + t.size(), value);
  // The whole text must be used up and the number be in range. After a partial match such as
  // "12x", value already holds 12 although the result is false.
  return ec == std::errc() && end == t.data() + t.size();
}

bool regionalTextToDateTime(const std::string& text, TDateTime& value) {
  // Dates and times are read apart and joined as a wall-clock time: read as
  // a local date-time, a time that a clock change leaves out (02:30 on the
  // night clocks go forward) would not exist or move by an hour.
  const QString t = QString::fromStdString(trim(text));
  const RegionalFormat& f = regionalFormat();
  const QLocale locale = QLocale::system();
  QDate date;
  QTime time(0, 0);
  // The text's first words (as many as the date format has) are the date,
  // the rest the time.
  auto split = [&t](const QString& dateFormat, QString& datePart, QString& timePart) {
    // A date format may itself contain spaces: "d. M. yyyy" has three words, so "5. 3. 2024 14:30"
    // is cut at its third space.
    const qsizetype words = dateFormat.count(QLatin1Char(' ')) + 1;
    qsizetype at = -1;
    for (qsizetype n = 0; n < words; ++n) {
      at = t.indexOf(QLatin1Char(' '), at + 1);
      if (at < 0) break;
    }
    datePart = at < 0 ? t : t.left(at);
    timePart = at < 0 ? QString() : t.mid(at + 1).trimmed();
  };
  const QString dateFormat = QString::fromStdString(f.shortDateFormat);
  const QString timeFormat = QString::fromStdString(f.longTimeFormat);
  QString datePart, timePart;
  split(dateFormat, datePart, timePart);
  date = locale.toDate(datePart, dateFormat);
  if (date.isValid() && !timePart.isEmpty()) {
    time = locale.toTime(timePart, timeFormat);
    // An unreadable time also discards the date, which sends the text on to the machine forms
    // instead of quietly becoming midnight.
    if (!time.isValid()) date = QDate();
  }
  // The machine forms as JSON text carries them.
  if (!date.isValid()) {
    QString machine = t;
    // Position 10 follows the ten characters of "yyyy-MM-dd"; a T there is turned into a blank so
    // that one check covers both spellings.
    if (machine.size() > 10 && machine[10] == QLatin1Char('T')) machine[10] = QLatin1Char(' ');
    datePart = machine.left(10);
    timePart = machine.size() > 10 ? machine.mid(11) : QString();
    date = QDate::fromString(datePart, QStringLiteral("yyyy-MM-dd"));
    time = QTime(0, 0);
    if (date.isValid() && machine.size() > 10) {
      time = QTime::fromString(timePart, QStringLiteral("HH:mm:ss.zzz"));
      if (!time.isValid()) time = QTime::fromString(timePart, QStringLiteral("HH:mm:ss"));
      if (!time.isValid() || machine[10] != QLatin1Char(' ')) date = QDate();
    }
  }
  if (!date.isValid()) return false;
  value = encodeDateTime(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(),
                         time.msec());
  return true;
}

// Meant for non-finite values only, as any finite one would also come out as an infinity.
std::string nonFiniteText(double value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-Infinity" : "Infinity";
}

bool nonFiniteOfText(const std::string& text, double& value) {
  const std::string t = lower(trim(text));
  if (t == "nan") {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (t == "infinity" || t == "+infinity" || t == "inf") {
    value = std::numeric_limits<double>::infinity();
    return true;
  }
  if (t == "-infinity" || t == "-inf") {
    value = -std::numeric_limits<double>::infinity();
    return true;
  }
  return false;
}

double variantAsDouble(const Variant& value) {
  if (value.isNumber() || value.isBoolean() || value.isDateTime()) return value.asDouble();
  double v = 0;
  // The regional number is tried first and the special names second; a text that is neither ends
  // in the exception below.
  if (value.isText() && (regionalTextToDouble(value.text(), v) || nonFiniteOfText(value.text(), v))) return v;
  throw ECqlConversionError("'" + value.asString() + "' is not a valid floating point value");
}

int64_t variantAsInt64(const Variant& value) {
  try {
    if (value.isNumber() || value.isBoolean()) return value.asInt64();
  } catch (const EVariantTypeCastError& e) {
    // Cast failures are rethrown as ECqlConversionError, so callers have one exception type to
    // handle.
    throw ECqlConversionError(e.what());
  }
  if (value.isText()) {
    const std::string t = trim(value.text());
    int64_t v = 0;
    const char* begin = t.data() + (!t.empty() && t[0] == '+' ? 1 : 0);
    auto [end, ec] = std::from_chars(begin, t.data() + t.size(), v);
    // Only whole numbers within 64 bits pass: "12.0", "1e3" and an empty text all end in the
    // exception.
    if (!t.empty() && ec == std::errc() && end == t.data() + t.size()) return v;
  }
  throw ECqlConversionError("'" + value.asString() + "' is not a valid integer value");
}

std::string variantAsDecimalText(const Variant& value) {
  // Integers are written directly, since a detour through a double would lose digits above 2^53.
  if (value.isInteger()) return std::to_string(value.asInt64());
  if (value.isNumber()) return floatToText(value.asDouble(), 15, '.');
  if (value.isText()) {
    std::string t = trim(value.text());
    const char sep = regionalFormat().decimalSeparator;
    // Unlike regionalTextToDouble, this lets a "." through as well. The text is not validated
    // here: with a comma separator "1.234,5" becomes "1.234.5", which decimalTextToCql then
    // refuses.
    if (sep != '.') std::replace(t.begin(), t.end(), sep, '.');
    return t;
  }
  throw ECqlConversionError("'" + value.asString() + "' is not a valid decimal value");
}

}  // namespace rudo::thrift::detail
