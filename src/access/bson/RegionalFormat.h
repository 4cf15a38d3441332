#pragma once

// The regional (user locale) formats used wherever values are turned into
// display text: a value's text form, date-times in document JSON text.
// Machine formats (JSON numbers, BSON, CQL) never read these.

#include <cstdint>
#include <string>

#include "access/bson/Variant.h"

struct RegionalFormat {
  // Qt date/time format patterns ("M/d/yyyy", "HH:mm:ss" ...).
  std::string shortDateFormat;
  std::string longTimeFormat;
  char decimalSeparator = '.';
};

// The process-wide formats: taken from the system locale on first use,
// unless set before. Set them only at start-up or in tests (not locked).
const RegionalFormat& regionalFormat();
void setRegionalFormat(const RegionalFormat& format);

// A double in general form with up to 15 significant digits and the regional
// decimal separator; scientific notation ("1E20", "1.5E-7") when its
// magnitude is below 0.0001 or its whole part has more than 15 digits.
std::string floatToStr(double value);
// The same for a single-precision value (7 significant digits).
std::string singleToStr(float value);
// The same with an explicit separator (for machine text, pass '.').
std::string floatToText(double value, int precision, char decimalSeparator);
// A currency value with up to four decimals, no trailing zeros.
std::string currToStr(double value);
// Short date and long time, separated by a blank; the time is left out at
// midnight. Calendar arithmetic is proleptic Gregorian, no time zone.
std::string dateTimeToStr(TDateTime value);
// The same for milliseconds since 1970-01-01 00:00, for every date a 64-bit
// count of them holds (years past 9999 and before year 1 included; year 0
// is 1 BC). Beyond the calendar's range the value's number of days.
std::string dateTimeMillisecondsToStr(int64_t milliseconds);

// Days from 1970-01-01 to a civil date (proleptic Gregorian, the year 0 is
// 1 BC), for every year a 64-bit count of milliseconds holds.
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day);

// Builds a date-time from its parts (no range checks beyond the calendar's).
TDateTime encodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                         int msec = 0);
// The calendar parts of a date-time (the time part counts from the start of
// the day whatever the sign of the value).
struct DateTimeParts {
  int year, month, day, hour, minute, second, msec;
};
DateTimeParts decodeDateTime(TDateTime value);

// Milliseconds since 1970-01-01 00:00 (UTC wall-clock time) and the
// date-time that stands for the same instant. Before 1899-12-30 the whole
// part of a date-time counts the days back and its fraction, taken as a
// positive amount, is still the time of day (-1.25 is 1899-12-29 06:00), as
// decodeDateTime and encodeDateTime read it: every conversion of stored
// milliseconds goes through these two.
TDateTime unixMillisToDateTime(int64_t ms);
int64_t dateTimeToUnixMillis(TDateTime value);
