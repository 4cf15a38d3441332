/*
 * Turns what a grid cell holds or a user types into typed values and JSON, and works out which
 * member name a column stands for. Text is tried as a regional number first and, where dates are
 * wanted, as a date after that; text that fits neither stays as it is. The readers take the
 * regional format anew at each call and answer nullopt for text they cannot read. A column's name
 * is the one kept with it or, failing that, the part of its caption before the first parenthesis.
 */
#include "shell/core/CellTyping.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QTime>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "access/bson/DocumentConversions.h"
#include "access/bson/JsonNumberText.h"
#include "access/bson/JsonParse.h"
#include "access/bson/RegionalFormat.h"
#include "platform/grid/GridModel.h"
#include "shell/core/GridConversions.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The time format without its seconds (and fractions of them).
QString withoutSeconds(QString format) {
  // The longer patterns must go first: removing ":ss" from "hh:mm:ss.zzz" at once would leave
  // "hh:mm.zzz" instead of "hh:mm".
  for (const char* part : {":ss.zzz", ":s.zzz", ":ss.z", ":ss", ":s"}) format.remove(QLatin1String(part));
  return format;
}

std::optional<QTime> readTime(const QString& text) {
  const QLocale locale = QLocale::system();
  const QString format = QString::fromStdString(regionalFormat().longTimeFormat);
  // The full format is tried before the shortened one, so with "hh:mm:ss" both "14:30:05" and
  // "14:30" are read.
  for (const QString& f : {format, withoutSeconds(format)}) {
    if (f.isEmpty()) continue;
    const QTime t = locale.toTime(text, f);
    if (t.isValid()) return t;
  }
  return std::nullopt;
}

std::optional<QDate> readDate(const QString& text) {
  const QString format = QString::fromStdString(regionalFormat().shortDateFormat);
  if (format.isEmpty()) return std::nullopt;
  const QDate d = QLocale::system().toDate(text, format);
  if (!d.isValid() || d.year() < 1 || d.year() > 9999) return std::nullopt;
  return d;
}

TDateTime toDateTime(const QDate& d, const QTime& t) {
  return encodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

// A whole double as a 64-bit integer when that is exact.
Variant wholeAsInteger(double d) {
  // The bound is 2 to the power of 53, up to which a double holds every whole number exactly. So
  // 3.0 becomes the integer 3, while 2.5 and 1e300 stay doubles. The finite test comes first
  // because casting infinity or NaN to an integer is undefined.
  if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) <= 9007199254740992.0)
    return Variant(static_cast<int64_t>(d));
  return Variant(d);
}

}  // namespace

// Rewrites the text with a plain point and parses that with from_chars, which ignores the locale.
// With a comma as separator "1,50" becomes "1.50" and gives 1.5, and "1e3" gives the integer 1000.
// Grouping marks are not accepted.
std::optional<Variant> readRegionalNumber(const std::string& input) {
  const std::string text = detail::trimText(input);
  if (text.empty()) return std::nullopt;
  const char sep = regionalFormat().decimalSeparator;
  size_t i = 0;
  bool negative = false;
  // A plus sign is dropped here because from_chars accepts only a leading minus.
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  std::string machine = negative ? "-" : "";
  size_t digits = 0;
  bool fraction = false, exponent = false;
  for (; i < text.size() && isDigit(text[i]); ++i, ++digits) machine += text[i];
  if (i < text.size() && text[i] == sep) {
    fraction = true;
    machine += '.';
    for (++i; i < text.size() && isDigit(text[i]); ++i, ++digits) machine += text[i];
  }
  // One digit on either side of the separator is enough: with a comma, ",5" and "5," are numbers,
  // but "," and "-" are not.
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    exponent = true;
    machine += 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) machine += text[i++];
    size_t expDigits = 0;
    for (; i < text.size() && isDigit(text[i]); ++i, ++expDigits) machine += text[i];
    if (expDigits == 0) return std::nullopt;
  }
  // Anything left over refuses the whole text, so "12 kg" is not read as 12.
  if (i != text.size()) return std::nullopt;
  const char* first = machine.data();
  const char* last = machine.data() + machine.size();
  // Plain digits go to the narrowest type that fits: 9223372036854775807 is signed,
  // 9223372036854775808 unsigned, and 18446744073709551616 falls through to a double.
  if (!fraction && !exponent) {
    int64_t n;
    if (auto r = std::from_chars(first, last, n); r.ec == std::errc() && r.ptr == last) return Variant(n);
    uint64_t u;
    if (!negative)
      if (auto r = std::from_chars(first, last, u); r.ec == std::errc() && r.ptr == last) return Variant(u);
  }
  double d;
  auto r = std::from_chars(first, last, d);
  // A number too large for a double, such as 1e400, is refused rather than turned into infinity.
  if (r.ec != std::errc() || r.ptr != last || !std::isfinite(d)) return std::nullopt;
  return wholeAsInteger(d);
}

std::optional<TDateTime> readRegionalDateTime(const std::string& input) {
  const QString text = QString::fromStdString(detail::trimText(input));
  if (text.isEmpty()) return std::nullopt;
  if (auto d = readDate(text)) return toDateTime(*d, QTime(0, 0));
  // A date and a time: try every blank as the place where they meet (date
  // and time formats may hold blanks themselves).
  for (qsizetype at = text.indexOf(' '); at > 0; at = text.indexOf(' ', at + 1)) {
    // With the date format "dd MM yyyy", "05 03 2024 14:30" fails at the first two blanks and is
    // split at the third, into the date and "14:30".
    const auto d = readDate(text.left(at).trimmed());
    if (!d) continue;
    if (auto t = readTime(text.mid(at + 1).trimmed())) return toDateTime(*d, *t);
  }
  return std::nullopt;
}

std::optional<TDateTime> readRegionalDateTimeOrTime(const std::string& input) {
  if (auto when = readRegionalDateTime(input)) return when;
  const QString text = QString::fromStdString(detail::trimText(input));
  if (text.isEmpty()) return std::nullopt;
  // A time alone is put on 30 December 1899, day zero of TDateTime, so that only the fraction of
  // the day counts: 06:00 is 0.25.
  if (auto t = readTime(text)) return encodeDateTime(1899, 12, 30, t->hour(), t->minute(), t->second(), t->msec());
  return std::nullopt;
}

Variant typedCellValue(const Variant& cell, bool withDates) {
  if (cell.isNull() || cell.isEmpty() || cell.isInterface() || isJsonTextValue(cell)) return cell;
  // Currency stays a double even when whole, whereas an ordinary 5.0 becomes the integer 5.
  if (cell.isFloat()) return cell.kind() == varCurrency ? Variant(cell.asDouble()) : wholeAsInteger(cell.asDouble());
  if (cell.isInteger() || cell.isBoolean() || cell.isDateTime()) return cell;
  const std::string text = cellTextOf(cell);
  // Numbers go before dates, so "2024" is a number whatever the date format.
  if (auto number = readRegionalNumber(text)) return *number;
  // Text without any of these characters is not tried as a date: "05.03.2024" stays text, but
  // "05.03.2024 14:30" is tried because of its blank and colon.
  if (withDates && text.find_first_of(":/ -") != std::string::npos)
    if (auto when = readRegionalDateTime(text)) return Variant::fromDateTime(*when);
  return cell;
}

// Accepts a number only if writing it back gives the very same text. "42" passes; "042", "+42", "
// 42" and "1e3" do not, so no spelling is lost.
std::optional<Variant> exactNumberOfText(const std::string& text) {
  std::optional<Variant> number = readRegionalNumber(text);
  if (!number) return std::nullopt;
  std::string back;
  switch (number->kind()) {
    case varInt64:
      back = std::to_string(number->rawInt());
      break;
    case varUInt64:
      back = std::to_string(number->rawUInt());
      break;
    default:
      back = floatToStr(number->asDouble());
      break;
  }
  if (back != text) return std::nullopt;
  return number;
}

nlohmann::ordered_json jsonOfCellValue(const Variant& value) {
  // Unsigned values are handed over directly, so those above the signed 64-bit range keep their
  // value.
  if (value.kind() == varUInt64) return nlohmann::ordered_json(value.rawUInt());
  nlohmann::ordered_json holder = nlohmann::ordered_json::array();
  // The helper only appends to a list, so a one-item array serves as holder and its item is the
  // result.
  addJsonListItem(&holder, value);
  return holder[0];
}

// Tells the text cells whose number would lose digits as a number value. The test uses JSON
// syntax, with a point, not the regional format.
bool isCellNumberText(const Variant& cell) {
  if (!cell.isText() || isJsonTextValue(cell)) return false;
  const std::string text = detail::trimText(cell.text());
  return isJsonNumberSyntax(text) && !jsonNumberHeldExactly(text);
}

nlohmann::ordered_json typedCellJson(const Variant& cell, bool withDates, bool numbersByText) {
  // This check must precede typedCellValue, which could round the same digits to a double.
  if (numbersByText && isCellNumberText(cell)) return jsonNumberText(detail::trimText(cell.text()));
  return jsonOfCellValue(typedCellValue(cell, withDates));
}

std::string cellTextOf(const Variant& cell) {
  try {
    return cell.asString();
  } catch (const std::exception&) {
    // A value without a text form counts as empty text, which typedCellValue reads as neither
    // number nor date and so returns the cell unchanged.
    return {};
  }
}

// "Price (USD)" gives "Price", and a caption that starts with a parenthesis gives an empty name.
std::string memberNameOfCaption(const std::string& caption) {
  const size_t paren = caption.find('(');
  return detail::trimText(paren == std::string::npos ? caption : caption.substr(0, paren));
}

void keepColumnMemberName(GridModel& grid, int column, const std::string& name) {
  if (memberNameOfCaption(grid.columnCaption(column)) == name) return;  // the caption rule gives it back
  grid.setColumnMemberName(column, name);
}

// Matters for captions the rule would cut: "Total (net)" is kept whole, while "Total" needs
// nothing stored.
void keepWholeColumnName(GridModel& grid, int column) {
  keepColumnMemberName(grid, column, grid.columnCaption(column));
}

std::optional<std::string> keptColumnMemberName(const GridModel& grid, int column) {
  const std::string& kept = grid.column(column).memberName;
  // An empty memberName means that none is kept, so an empty name cannot be told from no name.
  if (kept.empty()) return std::nullopt;
  return kept;
}

// Gives the same answer as comparing memberNameOfColumn with the name, but avoids building strings
// in the common cases. Both functions must change together.
bool columnHoldsMember(const GridModel& grid, int column, std::string_view name) {
  const GridColumn& c = grid.column(column);
  if (!c.memberName.empty()) return c.memberName == name;
  if (c.caption == name)  // the caption rule gives back a caption without "(" and outer blanks
    return name.find('(') == std::string_view::npos && detail::trimText(name).size() == name.size();
  return memberNameOfCaption(c.caption) == name;
}

std::string memberNameOfColumn(const GridModel& grid, int column) {
  if (auto kept = keptColumnMemberName(grid, column)) return *kept;
  return memberNameOfCaption(grid.columnCaption(column));
}

std::string readableJsonText(const nlohmann::ordered_json& value) { return jsonTextWithNumbers(value, 2); }

std::optional<nlohmann::ordered_json> parseJsonContainer(const std::string& text, bool numbersByText) {
  const std::string trimmed = detail::trimText(text);
  if (trimmed.empty()) return std::nullopt;
  auto json = numbersByText ? parseExactJsonText(trimmed) : parseJsonText(trimmed);
  // Valid JSON that is a single value, such as 12 or a quoted string, is refused as well; only
  // objects and arrays pass.
  if (json.is_discarded() || !(json.is_object() || json.is_array())) return std::nullopt;
  return json;
}

bool sameCellValue(const Variant& a, const Variant& b) {
  const auto noValue = [](const Variant& v) { return v.isNull() || v.isEmpty(); };
  // Null and empty count as the same absence of a value, but neither equals an empty string.
  if (noValue(a) || noValue(b)) return noValue(a) && noValue(b);
  // Text is compared before the kinds, so two text values match by content alone, while the text
  // "5" and the number 5 differ.
  if (a.isText() || b.isText()) return a.isText() && b.isText() && a.text() == b.text();
  // Numbers of different kinds are not converted: the integer 5 and the double 5.0 count as
  // different.
  if (a.kind() != b.kind()) return false;
  if (a.isInterface()) return a.asInterface() == b.asInterface();
  if (a.isFloat() || a.isDateTime()) return a.rawDouble() == b.rawDouble();
  if (a.isBoolean()) return a.rawBool() == b.rawBool();
  return a.rawInt() == b.rawInt();
}
