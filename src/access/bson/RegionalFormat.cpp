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
  f.longTimeFormat = time.trimmed().toStdString();
  QString point = locale.decimalPoint();
  f.decimalSeparator =
      point.size() == 1 && point[0].unicode() < 128 ? static_cast<char>(point[0].unicode()) : '.';
  return f;
}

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
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision - 1);
  std::string_view s(buf, res.ptr - buf);
  bool negative = s[0] == '-';
  if (negative) s.remove_prefix(1);
  size_t e = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e))
    if (c != '.') digits += c;
  int exponent = std::atoi(std::string(s.substr(e + 1)).c_str()) + 1;  // value = 0.digits * 10^exponent
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = negative ? "-" : "";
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
  int64_t scaled = static_cast<int64_t>(std::nearbyint(value * 10000.0));
  bool negative = scaled < 0;
  uint64_t mag = negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  std::string out = negative ? "-" : "";
  out += std::to_string(mag / 10000);
  unsigned frac = static_cast<unsigned>(mag % 10000);
  if (frac) {
    std::string f = std::to_string(frac + 10000).substr(1);
    while (f.back() == '0') f.pop_back();
    out += regionalFormat().decimalSeparator;
    out += f;
  }
  return out;
}

TDateTime encodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
  using namespace std::chrono;
  auto days = sys_days(std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day))
                  .time_since_epoch()
                  .count();
  double date = static_cast<double>(days + kEpochOffsetDays);
  double time = ((hour * 60.0 + minute) * 60.0 + second + msec / 1000.0) / 86400.0;
  return date < 0 ? date - time : date + time;
}

DateTimeParts decodeDateTime(TDateTime value) {
  using namespace std::chrono;
  double whole = std::trunc(value);
  int64_t ms = static_cast<int64_t>(std::llround(std::fabs(value - whole) * kMsPerDay));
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

std::string dateTimeToStr(TDateTime value) {
  // Days of the years 1 to 9999 (0001-01-01 is day -693593, 9999-12-31 day
  // 2958465); any other value has no calendar text.
  if (!std::isfinite(value) || value <= -693594.0 || value >= 2958466.0) return floatToStr(value);
  DateTimeParts p = decodeDateTime(value);
  const RegionalFormat& f = regionalFormat();
  QLocale locale = QLocale::system();
  std::string out =
      locale.toString(QDate(p.year, p.month, p.day), QString::fromStdString(f.shortDateFormat)).toStdString();
  if (p.hour || p.minute || p.second || p.msec) {
    out += ' ';
    out +=
        locale.toString(QTime(p.hour, p.minute, p.second, p.msec), QString::fromStdString(f.longTimeFormat))
            .toStdString();
  }
  return out;
}
