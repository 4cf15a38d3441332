/*
 * Converts values between the forms the Oracle layer uses: day counts to and from calendar dates,
 * a TOraValue to text, numbers, Booleans or bytes, and Oracle's stored number bytes to an integer
 * or a double. The converters switch on the variant's index, where 1 to 6 are integer, double,
 * Boolean, string, date-time and bytes, so the order of its alternatives must stay as it is. Index
 * 0 gives an empty text, zero or false, while a value with no sensible conversion raises
 * EOraError.
 */
#include "platform/oracle/OraTypes.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Days from 0001-01-01 of a proleptic Gregorian date (civil calendar).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, which puts a leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  // An era is 400 years or 146097 days. Division truncates towards zero, so negative years are
  // shifted first to round down.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Month starts counted from March: April (1) gives (153 + 2) / 5 = 31, May (2) gives 308 / 5 =
  // 61.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  // For 1970-01-01 the year is 1969, era 4, yoe 369 and doy 306, so doe is 135080 and 4 * 146097 +
  // 135080 - 719468 = 0.
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;  // days since 1970-01-01
}

// The inverse of daysFromCivil, with the same eras and March years.
void civilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing, so that the last day of a leap cycle does not count
  // as the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long yy = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February go back to the calendar year they were taken from.
  y = static_cast<int>(yy + (m <= 2));
}

constexpr long long kUnixEpochDays = 25569;  // 1970-01-01 as days since 1899-12-30

std::string dateTimeText(double days) {
  int y, mo, d, h, mi;
  double s;
  oraDecodeDateTime(days, y, mo, d, h, mi, s);
  char buf[64];
  // Cuts the fraction off instead of rounding, so the seconds never show as 60.
  const int whole = static_cast<int>(s);
  // Midnight is written as a date alone.
  if (h == 0 && mi == 0 && whole == 0)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, mo, d);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, whole);
  return buf;
}

}  // namespace

std::string oraTimeStampText(double days) {
  int y, mo, d, h, mi;
  double s;
  oraDecodeDateTime(days, y, mo, d, h, mi, s);
  // The seconds were already rounded to the millisecond, so this only removes binary error: 5.123
  // becomes 5123 and prints as "05.123".
  const long long ms = std::llround(s * 1000.0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02lld.%03lld", y, mo, d, h, mi, ms / 1000,
                ms % 1000);
  return buf;
}

namespace {

std::string numberText(double v) {
  char buf[64];
  // Writes the shortest text that reads back as the same double, in any locale: 0.1 stays "0.1".
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

[[noreturn]] void cannotConvert(const char* to) {
  throw EOraError(std::string("The value cannot be converted to ") + to);
}

// Reads "YYYY-MM-DD[ HH:MM:SS[.fff]]" (also with "T").
bool parseDateTimeText(const std::string& t, double& days) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  double s = 0;
  // The separator is skipped and not counted, so 3 means a date alone, 5 a time without seconds
  // and 6 a full time. An hour without minutes gives 4 and is refused.
  const int n = std::sscanf(t.c_str(), "%d-%d-%d%*[ T]%d:%d:%lf", &y, &mo, &d, &h, &mi, &s);
  if (n != 3 && n < 5) return false;
  // Seconds below 61 let a leap second through.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s >= 61)
    return false;
  days = oraEncodeDateTime(y, mo, d, h, mi, s);
  return true;
}

}  // namespace

const char* fieldTypeName(TFieldType type) {
  switch (type) {
    case TFieldType::ftUnknown: return "ftUnknown";
    case TFieldType::ftString: return "ftString";
    case TFieldType::ftWideString: return "ftWideString";
    case TFieldType::ftSmallint: return "ftSmallint";
    case TFieldType::ftInteger: return "ftInteger";
    case TFieldType::ftLargeint: return "ftLargeint";
    case TFieldType::ftShortint: return "ftShortint";
    case TFieldType::ftByte: return "ftByte";
    case TFieldType::ftWord: return "ftWord";
    case TFieldType::ftLongWord: return "ftLongWord";
    case TFieldType::ftFloat: return "ftFloat";
    case TFieldType::ftExtended: return "ftExtended";
    case TFieldType::ftSingle: return "ftSingle";
    case TFieldType::ftBCD: return "ftBCD";
    case TFieldType::ftFMTBcd: return "ftFMTBcd";
    case TFieldType::ftBoolean: return "ftBoolean";
    case TFieldType::ftDateTime: return "ftDateTime";
    case TFieldType::ftOraTimeStamp: return "ftOraTimeStamp";
    case TFieldType::ftVarBytes: return "ftVarBytes";
    case TFieldType::ftBlob: return "ftBlob";
    case TFieldType::ftMemo: return "ftMemo";
    case TFieldType::ftOraBlob: return "ftOraBlob";
    case TFieldType::ftOraClob: return "ftOraClob";
  }
  return "ftUnknown";
}

// The days count the program's date-times use everywhere: the whole part
// the date, the fraction's size the time of day, also before 1899-12-30,
// where the value is the date minus the time (1899-12-29 06:00 is -1.25).
double oraEncodeDateTime(int year, int month, int day, int hour, int minute, double second) {
  const long long unixDays = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  const double date = static_cast<double>(unixDays + kUnixEpochDays);
  const double time = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
  // 1970-01-01 12:00 gives 0 + 25569 + 0.5 = 25569.5.
  return date < 0 ? date - time : date + time;
}

void oraDecodeDateTime(double days, int& year, int& month, int& day, int& hour, int& minute, double& second) {
  // Truncating towards zero finds the date on both sides of day 0: -1.25 gives day -1 and a rest
  // of 0.25, which is 21600000 ms or 06:00.
  long long whole = static_cast<long long>(std::trunc(days));
  // Round to the millisecond first so that 23:59:59.9999 does not fall apart.
  double rest = std::round(std::fabs(days - std::trunc(days)) * 86400000.0);
  // The rounding may reach a full day, which is midnight of the next date. Adding 1 is right for
  // negative counts too, as the whole part still grows with the date.
  if (rest >= 86400000.0) {
    rest -= 86400000.0;
    ++whole;
  }
  civilFromDays(whole - kUnixEpochDays, year, month, day);
  const long long msOfDay = static_cast<long long>(rest);
  hour = static_cast<int>(msOfDay / 3600000);
  minute = static_cast<int>(msOfDay / 60000 % 60);
  second = static_cast<double>(msOfDay % 60000) / 1000.0;
}

std::string oraValueText(const TOraValue& v) {
  switch (v.index()) {
    case 0: return {};
    case 1: return std::to_string(std::get<std::int64_t>(v));
    case 2: return numberText(std::get<double>(v));
    // Spelled as oraValueBoolean reads it back.
    case 3: return std::get<bool>(v) ? "True" : "False";
    case 4: return std::get<std::string>(v);
    case 5: return dateTimeText(std::get<TOraDateTime>(v).days);
    case 6: return std::get<TOraBytes>(v).bytes;
  }
  return {};
}

std::int64_t oraValueInteger(const TOraValue& v) {
  switch (v.index()) {
    case 0: return 0;
    case 1: return std::get<std::int64_t>(v);
    case 2: {
      const double d = std::get<double>(v);
      // llround has no defined result outside the 64-bit range, which ends near 9.22e18; NaN and
      // infinities are refused as well.
      if (!std::isfinite(d) || std::fabs(d) > 9.2e18) cannotConvert("an integer");
      // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
      return static_cast<std::int64_t>(std::llround(d));
    }
    case 3: return std::get<bool>(v) ? 1 : 0;
    case 4: {
      const std::string& t = std::get<std::string>(v);
      std::int64_t out = 0;
      // Tried first because a double cannot hold every 64-bit integer exactly.
      auto r = std::from_chars(t.data(), t.data() + t.size(), out);
      if (r.ec == std::errc() && r.ptr == t.data() + t.size()) return out;
      // Other text goes through a double, so "12.5" gives 13. The nested call gets a double and
      // goes no deeper.
      return oraValueInteger(TOraValue(oraValueFloat(v)));
    }
    default: cannotConvert("an integer");
  }
}

double oraValueFloat(const TOraValue& v) {
  switch (v.index()) {
    case 0: return 0;
    case 1: return static_cast<double>(std::get<std::int64_t>(v));
    case 2: return std::get<double>(v);
    case 3: return std::get<bool>(v) ? 1 : 0;
    case 4: {
      const std::string& t = std::get<std::string>(v);
      char* end = nullptr;
      const double d = std::strtod(t.c_str(), &end);
      // Refuses empty text and anything left over after the number, such as "12x".
      if (t.empty() || !end || *end != 0) cannotConvert("a number");
      return d;
    }
    case 5: return std::get<TOraDateTime>(v).days;
    default: cannotConvert("a number");
  }
}

bool oraValueBoolean(const TOraValue& v) {
  switch (v.index()) {
    case 0: return false;
    case 1: return std::get<std::int64_t>(v) != 0;
    case 2: return std::get<double>(v) != 0;
    case 3: return std::get<bool>(v);
    case 4: {
      const std::string& t = std::get<std::string>(v);
      if (t == "True" || t == "true" || t == "TRUE" || t == "1") return true;
      if (t == "False" || t == "false" || t == "FALSE" || t == "0") return false;
      // Only the spellings above are known; "yes" or "tRUE" raises.
      cannotConvert("a Boolean");
    }
    default: cannotConvert("a Boolean");
  }
}

// Numbers are taken as day counts as they stand. A Boolean is refused here, although the numeric
// converters accept it.
double oraValueDateTime(const TOraValue& v) {
  switch (v.index()) {
    case 0: return 0;
    case 1: return static_cast<double>(std::get<std::int64_t>(v));
    case 2: return std::get<double>(v);
    case 4: {
      double days = 0;
      if (!parseDateTimeText(std::get<std::string>(v), days)) cannotConvert("a date-time");
      return days;
    }
    case 5: return std::get<TOraDateTime>(v).days;
    default: cannotConvert("a date-time");
  }
}

std::string oraValueBytes(const TOraValue& v) {
  if (auto* b = std::get_if<TOraBytes>(&v)) return b->bytes;
  return oraValueText(v);
}

TOraValue oraNumberValue(const unsigned char* bytes, std::size_t length) {
  if (length == 0) throw EOraError("An Oracle number without bytes");
  const unsigned char head = bytes[0];
  if (head == 0x80) return std::int64_t{0};
  // Positive numbers keep the sign bit in the exponent byte and store each
  // base-100 digit plus 1; negative ones store the complement of the
  // exponent byte, 101 minus each digit and (when there is room) 102 last.
  const bool negative = (head & 0x80) == 0;
  // 0xC1 and its complement 0x3E both give 65 - 65 = 0, a first digit in the units place.
  const int exponent = (negative ? (~head & 0x7F) : (head & 0x7F)) - 65;  // of the first digit, base 100
  std::string digits;  // decimal digits, two per base-100 digit
  for (std::size_t i = 1; i < length; ++i) {
    // The closing 102 is a mark, not a digit: 101 - 102 would be -1.
    if (negative && bytes[i] == 102) break;
    const int d = negative ? 101 - bytes[i] : bytes[i] - 1;
    if (d < 0 || d > 99) throw EOraError("An Oracle number with a digit out of range");
    digits += static_cast<char>('0' + d / 10);
    digits += static_cast<char>('0' + d % 10);
  }
  if (digits.empty()) throw EOraError("An Oracle number without digits");
  // The decimal point stands after 2 * (exponent + 1) digits.
  const long long point = 2LL * (exponent + 1);
  // Bytes 194, 2, 24, 46 have exponent 1 and digits "012345"; the point after 4 digits gives
  // "0123" and "45", so 123.45.
  std::string whole, fraction;
  if (point <= 0) {
    // Bytes 191, 6 have exponent -2 and point -2: two zeros before "05" make 0.0005.
    fraction = std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (point >= static_cast<long long>(digits.size())) {
    // Trailing zeros are not stored: bytes 196, 2 give "01" with the point at 8, filled up to
    // 1000000.
    whole = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    whole = digits.substr(0, static_cast<std::size_t>(point));
    fraction = digits.substr(static_cast<std::size_t>(point));
  }
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  const std::size_t first = whole.find_first_not_of('0');
  whole = first == std::string::npos ? "0" : whole.substr(first);
  const std::string text = (negative ? "-" : "") + whole + (fraction.empty() ? "" : "." + fraction);
  // Whole numbers that fit 64 bits stay exact; larger ones fall through to the double below.
  if (fraction.empty()) {
    std::int64_t integer = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), integer);
    if (ec == std::errc() && end == text.data() + text.size()) return integer;
  }
  double d = 0;
  // Reading the decimal text gives the nearest double, without the rounding errors that summing
  // digit by digit would add.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  if (ec != std::errc() && ec != std::errc::result_out_of_range)
    throw EOraError("An Oracle number that does not read: " + text);
  return d;
}
