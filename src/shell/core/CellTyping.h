#pragma once

// How the JSON windows (the document viewer and the value editor) turn what
// a grid cell holds into a typed JSON value, and the small text helpers they
// share. No widgets: any thread may call these.
//
// Kinds of cell text:
//  - wide text (varOleStr) is text that came out of a JSON text value; it is
//    passed on as text, never re-typed, so an untouched "01234" or "true"
//    stays a text;
//  - any other text (what the user typed, what a panel wrote) is typed: a
//    number when it reads as one, a date-time when it reads as a whole
//    date-time, otherwise the text.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "access/bson/Variant.h"

class GridModel;

// A number written in the regional format: blanks around it, an optional
// sign, digits with at most one regional decimal separator, an optional
// exponent ("1,5E-3" where the separator is ","). Whole numbers are 64-bit
// integers (digits only: exactly, also beyond 2^53, or unsigned beyond the
// signed range); any other value a double. Nothing for any other text.
std::optional<Variant> readRegionalNumber(const std::string& text);

// The number a cell text stands for, only when that number written back in
// the program's number format (whole numbers as digits, other values by
// floatToStr) gives the very same text: "12" and "-2.5" are numbers; "007",
// "1.50", "+5", "1e3" and " 12" stay texts, so a key such as "007" keeps its
// form. Whole numbers are exact 64-bit integers.
std::optional<Variant> exactNumberOfText(const std::string& text);

// A whole date-time in the regional format: the short date, optionally
// followed by a blank and a time in the long time format (seconds may be left
// out), blanks around it allowed. Nothing for any other text, also for a time
// without a date or a date followed by other text.
std::optional<TDateTime> readRegionalDateTime(const std::string& text);
// The same, or a time of day alone in the long time format (seconds may be
// left out), which gives that time on day 0 (1899-12-30).
std::optional<TDateTime> readRegionalDateTimeOrTime(const std::string& text);

// The typed value of a cell:
//  - Null and empty stay as they are; wide text (see above) and interface
//    references are returned unchanged;
//  - numbers stay numbers (whole doubles become 64-bit integers);
//  - a text that reads as a number gives that number;
//  - with withDates, a text holding ":", "/", a blank or "-" that reads as a
//    whole date-time gives that date-time;
//  - anything else is returned unchanged.
Variant typedCellValue(const Variant& cell, bool withDates);

// The JSON value of a (typed) cell, as addJsonMember writes it; except that
// a 64-bit unsigned number beyond the signed range stays a number.
nlohmann::ordered_json jsonOfCellValue(const Variant& value);

// The JSON value of a cell as the JSON windows type it: jsonOfCellValue of
// typedCellValue. With numbersByText, a text cell (not wide text) that,
// trimmed, is a JSON number the model cannot hold exactly (30 digits, 1e400)
// is that number by its text (JsonNumberText.h), every digit kept, as the
// windows that show numbers as stored read it.
nlohmann::ordered_json typedCellJson(const Variant& cell, bool withDates, bool numbersByText);
// Whether a cell is such a text: a typed text (not wide text) whose trimmed
// text is a JSON number the model cannot hold exactly.
bool isCellNumberText(const Variant& cell);

// Whether a cell holds text that came out of a JSON text value (wide text).
inline bool isJsonTextValue(const Variant& cell) { return cell.kind() == varOleStr; }

// A cell's text, or the empty text for a value without one.
std::string cellTextOf(const Variant& cell);

// A column caption as a member name: cut before its first "(" and trimmed,
// or the whole caption trimmed when it holds no "(".
std::string memberNameOfCaption(const std::string& caption);

// A column captioned with a stored member's own name: its member name is
// the whole caption, never cut at "(" nor read for a type note. Columns the
// user adds by name keep the caption rule above. The name is kept with that
// column alone: it goes with it, and no other column of the same caption
// (one the user added, or adds later) takes it.
void keepWholeColumnName(GridModel& grid, int column);
// A column whose caption holds its member's name and more (a type note):
// the name memberNameOfColumn gives back for it. Nothing is kept when the
// caption rule gives that name anyway.
void keepColumnMemberName(GridModel& grid, int column, const std::string& name);
// The name kept for a column by the two routines above, if any.
std::optional<std::string> keptColumnMemberName(const GridModel& grid, int column);
// The member name of a grid column: the name kept for its caption, else
// memberNameOfCaption.
std::string memberNameOfColumn(const GridModel& grid, int column);
// Whether memberNameOfColumn gives the name (letter case counts) for the
// column, without making the name.
bool columnHoldsMember(const GridModel& grid, int column, std::string_view name);

// The readable (indented) JSON text of a value, as every JSON window shows it
// (a number held by its text written as that text).
std::string readableJsonText(const nlohmann::ordered_json& value);

// The JSON object or list a text holds (trimmed), or nothing. With
// numbersByText, every number the model cannot hold exactly is kept as its
// text (parseExactJsonText), as windows that show numbers as stored read it.
std::optional<nlohmann::ordered_json> parseJsonContainer(const std::string& text, bool numbersByText = false);

// The JSON text form of a window's sub-documents and lists: how it writes
// one as text (in a value panel, a cell of the JSON value editor) and reads
// such a text back, for a window whose values JSON has no form for (the
// MongoDB window's doubles that are no numbers, NAN, INF and -INF). Unset,
// a text is readableJsonText's, read by parseJsonContainer. Both may run
// off the user-interface thread.
struct TJsonTextForm {
  std::function<std::optional<nlohmann::ordered_json>(const std::string&)> read;
  std::function<std::string(const nlohmann::ordered_json&)> write;

  // The object or list of a text in this form, or nothing; numbersByText
  // as for parseJsonContainer (a window's own reading keeps its own rule).
  std::optional<nlohmann::ordered_json> parse(const std::string& text, bool numbersByText) const {
    return read ? read(text) : parseJsonContainer(text, numbersByText);
  }
  // The readable text of a value in this form.
  std::string text(const nlohmann::ordered_json& value) const {
    return write ? write(value) : readableJsonText(value);
  }
};

// Whether two cells hold the same value (texts of any text kind by their
// text, Null and empty alike, numbers and dates by kind and value, documents
// and other references by identity).
bool sameCellValue(const Variant& a, const Variant& b);
