/*
 * Turns numbers, currency values and date-times into display text, and converts date-times to and
 * from calendar parts and Unix milliseconds. One shared RegionalFormat supplies the date and time
 * patterns and the decimal separator. Date-time text is made by way of milliseconds, which are
 * split into a day and a time of day for Qt to format; values outside the calendar's range fall
 * back to number text.
 */
#include "access/bson/RegionalFormat.h"

#include <QDate>
#include <QLocale>
#include <QTime>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace {

RegionalFormat systemFormat() {
  QLocale locale = QLocale::system();
  RegionalFormat f;
  QString date = locale.dateFormat(QLocale::ShortFormat);
  // Show four-digit years where the locale's short form has two.
  if (!date.contains(QLatin1String("yyyy"))) date.replace(QLatin1String("yy"), QLatin1String("yyyy"));
  f.shortDateFormat = date.toStdString();
  // The long time format without the time-zone name.
  QString time = locale.timeFormat(QLocale::LongFormat);
  time.remove(QLatin1Char('t'));
  // trimmed() removes the blank that the dropped zone letter leaves at an end of the pattern.
  f.longTimeFormat = time.trimmed().toStdString();
  QString point = locale.decimalPoint();
  // The field is a single char, so a separator that is longer or outside ASCII is replaced by a
  // point.
  f.decimalSeparator =
      point.size() == 1 && point[0].unicode() < 128 ? static_cast<char>(point[0].unicode()) : '.';
  return f;
}

// The static is built on the first call, even when that call comes from setRegionalFormat, which
// then overwrites it.
RegionalFormat& currentFormat() {
  static RegionalFormat format = systemFormat();
  return format;
}

constexpr int64_t kMsPerDay = 86400000;
// Days from 1970-01-01 to 1899-12-30.
constexpr int64_t kEpochOffsetDays = 25569;

}  // namespace

const RegionalFormat& regionalFormat() { return currentFormat(); }

void setRegionalFormat(const RegionalFormat& format) { currentFormat() = format; }

std::string floatToText(double value, int precision, char sep) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  char buf[64];
  // precision counts significant digits, hence one fewer after the point. Rounding happens here,
  // so the code below only moves digits around.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision - 1);
  std::string_view s(buf, res.ptr - buf);
  bool negative = s[0] == '-';
  if (negative) s.remove_prefix(1);
  size_t e = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e))
    if (c != '.') digits += c;
  // The added 1 moves the point before the first digit: 1234.5 is written as 1.2345e+03 and gets
  // exponent 4, the number of digits before the point.
  int exponent = std::atoi(std::string(s.substr(e + 1)).c_str()) + 1;  // value = 0.digits * 10^exponent
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = negative ? "-" : "";
  // With precision 15, 1e15 has exponent 16 and becomes 1E15; 0.0001 has exponent -3 and stays
  // plain, while 0.00001 becomes 1E-5.
  if (exponent > precision || exponent < -3) {
    out += digits[0];
    if (digits.size() > 1) {
      out += sep;
      out += digits.substr(1);
    }
    out += 'E';
    out += std::to_string(exponent - 1);
  } else if (exponent <= 0) {
    out += '0';
    out += sep;
    // For 0.0012 the exponent is -2, so two zeros go before the digits "12".
    out.append(static_cast<size_t>(-exponent), '0');
    out += digits;
  } else {
    if (digits.size() <= static_cast<size_t>(exponent)) {
      out += digits;
      out.append(exponent - digits.size(), '0');
    } else {
      out += digits.substr(0, exponent);
      out += sep;
      out += digits.substr(exponent);
    }
  }
  return out;
}

std::string floatToStr(double value) { return floatToText(value, 15, regionalFormat().decimalSeparator); }

std::string singleToStr(float value) { return floatToText(value, 7, regionalFormat().decimalSeparator); }

std::string currToStr(double value) {
  // Works in whole ten-thousandths, so 1.5 becomes 15000. The scaled value has to fit in 64 bits,
  // which limits the amount to about 9.2e14 in size.
  int64_t scaled = static_cast<int64_t>(std::nearbyint(value * 10000.0));
  bool negative = scaled < 0;
  // Negating in unsigned arithmetic also gives the right magnitude for the smallest int64_t, which
  // has no positive counterpart.
  uint64_t mag = negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  std::string out = negative ? "-" : "";
  out += std::to_string(mag / 10000);
  unsigned frac = static_cast<unsigned>(mag % 10000);
  if (frac) {
    // Adding 10000 and cutting the leading 1 keeps the zeros in front: 0.05 gives 500, then 10500,
    // "0500" and finally "05".
    std::string f = std::to_string(frac + 10000).substr(1);
    while (f.back() == '0') f.pop_back();
    out += regionalFormat().decimalSeparator;
    out += f;
  }
  return out;
}

TDateTime encodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
  using namespace std::chrono;
  // A day past the end of a valid month runs on into the next one: 31 April gives 1 May.
  auto days = sys_days(std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day))
                  .time_since_epoch()
                  .count();
  double date = static_cast<double>(days + kEpochOffsetDays);
  double time = ((hour * 60.0 + minute) * 60.0 + second + msec / 1000.0) / 86400.0;
  // Before day 0 the time is subtracted, so day -2 at noon is -2.5 and truncation still finds day
  // -2.
  return date < 0 ? date - time : date + time;
}

DateTimeParts decodeDateTime(TDateTime value) {
  using namespace std::chrono;
  double whole = std::trunc(value);
  int64_t ms = static_cast<int64_t>(std::llround(std::fabs(value - whole) * kMsPerDay));
  // A fraction such as 0.999999999 rounds up to a full day. The date comes from the whole part, so
  // the time is held at 23:59:59.999.
  if (ms >= kMsPerDay) ms = kMsPerDay - 1;
  year_month_day ymd{sys_days(days(static_cast<int64_t>(whole) - kEpochOffsetDays))};
  DateTimeParts p;
  p.year = static_cast<int>(ymd.year());
  p.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  p.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  p.hour = static_cast<int>(ms / 3600000);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.msec = static_cast<int>(ms % 1000);
  return p;
}

TDateTime unixMillisToDateTime(int64_t ms) {
  int64_t days = ms / kMsPerDay;
  int64_t rest = ms % kMsPerDay;
  // Division truncates toward zero, so times before 1970 need a step back: -1 ms gives day 0 and
  // rest -1, corrected to day -1 and 86399999.
  if (rest < 0) {
    rest += kMsPerDay;
    --days;
  }
  const double date = static_cast<double>(days + kEpochOffsetDays);
  const double time = static_cast<double>(rest) / static_cast<double>(kMsPerDay);
  return date < 0 ? date - time : date + time;
}

int64_t dateTimeToUnixMillis(TDateTime value) {
  const double whole = std::trunc(value);
  const auto ms =
      static_cast<int64_t>(std::llround(std::fabs(value - whole) * static_cast<double>(kMsPerDay)));
  return (static_cast<int64_t>(whole) - kEpochOffsetDays) * kMsPerDay + ms;
}

int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  // An era is 400 years or 146097 days. Subtracting 399 makes the division round down for negative
  // years, so yoe stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year: 1 March gives 0 and 1 January gives 306. The -3 wraps as
  // unsigned, and the sum wraps back to the right month number.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Shifts the origin to 1970-01-01. For that date era is 4, yoe 369 and doe 135080, so 584388 +
  // 135080 - 719468 is 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The bound of 1e11 days is about 8.64e18 ms, which still fits in 64 bits; larger values, NaN and
// infinities are written as plain numbers.
std::string dateTimeToStr(TDateTime value) {
  // The whole part is the day, the fraction (whatever the sign) its time.
  if (!std::isfinite(value) || std::fabs(value) > 1e11) return floatToStr(value);
  return dateTimeMillisecondsToStr(dateTimeToUnixMillis(value));
}

std::string dateTimeMillisecondsToStr(int64_t milliseconds) {
  // Days since 1970-01-01 (rounded down) and the time of that day.
  int64_t days = milliseconds / kMsPerDay;
  int64_t ofDay = milliseconds % kMsPerDay;
  if (ofDay < 0) {
    ofDay += kMsPerDay;
    --days;
  }
  // QDate counts years without a year 0 (-1 is 1 BC): its Julian days
  // cover every date here. 2440588 is the Julian day of 1970-01-01.
  const QDate date = QDate::fromJulianDay(days + 2440588);
  if (!date.isValid()) return floatToStr(static_cast<double>(days) + 25569);
  const RegionalFormat& f = regionalFormat();
  // The patterns come from regionalFormat(), but month and day names follow the system locale even
  // after setRegionalFormat.
  QLocale locale = QLocale::system();
  std::string out = locale.toString(date, QString::fromStdString(f.shortDateFormat)).toStdString();
  if (ofDay != 0) {
    const int t = static_cast<int>(ofDay);
    out += ' ';
    out += locale.toString(QTime(t / 3600000, t / 60000 % 60, t / 1000 % 60, t % 1000),
                           QString::fromStdString(f.longTimeFormat))
               .toStdString();
  }
  return out;
}
