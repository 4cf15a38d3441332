#include "workspaces/mongodb/core/MongoGridEdit.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <optional>

#include "access/bson/BSONArray.h"
#include "access/bson/BSONBinary.h"
#include "access/bson/BSONCode.h"
#include "access/bson/BSONObjectId.h"
#include "access/bson/BSONRegEx.h"
#include "access/bson/BSONStream.h"
#include "access/bson/BSONSymbol.h"
#include "access/bson/BSONTimeStamp.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/JsonMembers.h"
#include "access/bson/MongoEncoder.h"
#include "access/bson/MongoException.h"
#include "access/bson/RegionalFormat.h"
#include "access/mongo/CommandResult.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/WriteResult.h"
#include "platform/grid/GridRows.h"
#include "shell/core/CellTyping.h"
#include "shell/core/JSONText.h"
#include "shell/core/JsonGrid.h"
#include "shell/core/ValuePanelData.h"
#include "workspaces/frame/core/GridJsonExport.h"
#include "workspaces/frame/core/WorkspaceGrid.h"
#include "workspaces/mongodb/core/MongoDocumentGrid.h"

namespace {

// Whether a whole number's text (an optional "-" and digits) is a 64-bit
// integer no double holds exactly (beyond 2^53).
bool wholeBeyondDoubles(std::string_view digits) {
  int64_t n = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (error != std::errc() || end != digits.data() + digits.size()) return false;
  return n > (int64_t{1} << 53) || n < -(int64_t{1} << 53);
}

}  // namespace

std::string mongoNumbersAsTyped(const std::string& text, std::vector<std::optional<double>>* nonNumbers) {
  std::string out;
  out.reserve(text.size() + 16);
  bool inString = false;
  auto word = [&](size_t i, std::string_view w) {
    if (text.compare(i, w.size(), w) != 0) return false;
    const size_t end = i + w.size();
    return end >= text.size() || !std::isalnum(static_cast<unsigned char>(text[end]));
  };
  auto digit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      out += c;
      if (c == '\\' && i + 1 < text.size())
        out += text[++i];
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
      out += c;
      continue;
    }
    const bool alone = i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1]));
    if (nonNumbers) {
      std::optional<double> special;
      size_t length = 0;
      if (alone && word(i, "NAN")) {
        special = std::nan("");
        length = 3;
      } else if (alone && word(i, "INF")) {
        special = HUGE_VAL;
        length = 3;
      } else if (c == '-' && word(i + 1, "INF")) {
        special = -HUGE_VAL;
        length = 4;
      } else if (alone && word(i, "null")) {
        nonNumbers->emplace_back();
      }
      if (special) {
        nonNumbers->push_back(special);
        out += "null";
        i += length - 1;
        continue;
      }
    }
    if (alone && (c == '-' || digit(i))) {
      // A number: its sign and digits, fraction and exponent.
      size_t end = c == '-' ? i + 1 : i;
      while (digit(end)) ++end;
      const size_t whole = end;
      bool zeroFraction = true;
      if (end < text.size() && text[end] == '.')
        for (++end; digit(end); ++end) zeroFraction = zeroFraction && text[end] == '0';
      const bool exponent = end < text.size() && (text[end] == 'e' || text[end] == 'E');
      const std::string_view number(text.data() + i, whole - i);
      if (!exponent && end == whole && number == "-0") {
        out += "-0.0";
      } else if (!exponent && end > whole && zeroFraction && wholeBeyondDoubles(number)) {
        out += number;
      } else {
        out.append(text, i, end - i);
      }
      i = end - 1;
      continue;
    }
    out += c;
  }
  return out;
}

namespace {

// The text a double that is no number stands as in the JSON document view
// (as the grid shows it at the top level): "NaN", "Infinity", "-Infinity".
std::string nonNumberText(double d) {
  if (std::isnan(d)) return "NaN";
  return d > 0 ? "Infinity" : "-Infinity";
}

// A double that is no number against its text in the JSON document view.
bool nonNumberAsText(const nlohmann::ordered_json& number, const nlohmann::ordered_json& text) {
  if (!number.is_number_float() || !text.is_string()) return false;
  const double d = number.get<double>();
  return !std::isfinite(d) && text.get_ref<const std::string&>() == nonNumberText(d);
}

// sameMongoJson, and with `shownForm` also the same form at every depth: a
// number with a fraction only against one with a fraction (the grid shows an
// Int32 1 as "1" and a double 1.0 as "1.00", a double zero of either sign as
// "0.00").
bool sameJson(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b, bool shownForm) {
  if (shownForm && a.is_number() && b.is_number() && a.is_number_float() != b.is_number_float()) return false;
  if (nonNumberAsText(a, b) || nonNumberAsText(b, a)) return true;
  if (a.is_number_float() || b.is_number_float()) {
    if (!a.is_number() || !b.is_number()) return false;
    // Compared as the JSON model compares numbers, but a zero's sign, which
    // a stored double keeps, counts, and NaN is itself.
    const double x = a.get<double>(), y = b.get<double>();
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
    if (x != y || std::signbit(x) != std::signbit(y)) return false;
    // An integer beyond 2^53 is not the double nearest to it.
    const nlohmann::ordered_json& whole = a.is_number_float() ? b : a;
    if (whole.is_number_float() || !(std::fabs(x) < 0x1p63)) return whole.is_number_float();
    if (whole.is_number_unsigned()) return static_cast<uint64_t>(x) == whole.get<uint64_t>();
    return static_cast<int64_t>(x) == whole.get<int64_t>();
  }
  if (a.type() != b.type() || !(a.is_object() || a.is_array())) return a == b;
  if (a.size() != b.size()) return false;
  if (a.is_object()) {
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
      if (i.key() != j.key() || !sameJson(*i, *j, shownForm)) return false;
    return true;
  }
  for (size_t i = 0; i < a.size(); ++i)
    if (!sameJson(a[i], b[i], shownForm)) return false;
  return true;
}

}  // namespace

bool sameMongoJson(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b) {
  return sameJson(a, b, false);
}

nlohmann::ordered_json mongoViewerDocument(nlohmann::ordered_json taken, const std::string& text,
                                           bool numbersByText) {
  // The viewer's model reads a typed "-0" as the whole number 0, and a
  // whole number beyond 2^53 with a zero fraction as a double, which holds
  // another number: read again from the text it took, they are the
  // negative zero a double holds and the whole number typed.
  if (const std::string typed = mongoNumbersAsTyped(text); typed != text)
    if (std::optional<nlohmann::ordered_json> again = parseJsonContainer(typed, numbersByText);
        again && *again == taken)
      return std::move(*again);
  return taken;
}

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool noValue(const Variant& v) { return v.isNull() || v.isEmpty() || (v.isText() && detail::isBlank(v.text())); }

int idAsReadColumn(const GridModel& grid) { return mongoColumnOfName(grid, kMongoIdAsReadCaption); }

bool isHexText(const std::string& text) {
  if (text.size() != 24) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string statusOf(const GridModel& grid, const GridRow* row) {
  const Variant s = grid.rowStatus(row);
  return s.isText() ? s.text() : std::string();
}

// Steps 1 and 2 of the typing: number, then date-time.
Variant typedValue(const Variant& cell) {
  if (isJsonTextValue(cell) || !cell.isText()) return cell;
  const std::string text = cellTextOf(cell);
  Variant value = cell;
  if (std::optional<Variant> number = readRegionalNumber(text)) value = *number;
  if (cellTextOf(value).find_first_of(":/ -") != std::string::npos) {
    if (std::optional<TDateTime> when = readRegionalDateTimeOrTime(text))
      value = Variant::fromDateTime(*when);
    else
      value = cell;
  }
  return value;
}

// An error answer that does not say the write was refused (a write concern
// not met: the write is applied, or may be): its text and the server's.
class EMongoWriteUnconfirmed : public std::runtime_error {
 public:
  EMongoWriteUnconfirmed(const std::string& text, std::string reported)
      : std::runtime_error(text), reported(std::move(reported)) {}
  std::string reported;
};

// The whole number a typed number is, or nothing for a number with a
// fraction or beyond the 64-bit range.
std::optional<int64_t> wholeNumber(const Variant& number) {
  if (number.kind() == varUInt64) return std::nullopt;
  if (number.isInteger()) return number.asInt64();
  const double d = number.asDouble();
  if (!std::isfinite(d) || std::trunc(d) != d || d < -0x1p63 || d >= 0x1p63) return std::nullopt;
  return static_cast<int64_t>(d);
}

// Sets `whole` to the whole number a typed text beyond 2^53 stands for,
// when it is written with a fraction (an optional sign, digits, the regional
// separator and digits): its digits when the fraction is zeros, else none,
// for the double it reads as is whole though the text is not (wholeNumber
// would take 9007199254740992.0 for "9007199254740993.0" and for
// "9007199254740992.5"). False, leaving `whole`, for any other text.
bool wholeOfTypedFraction(const std::string& typed, std::optional<int64_t>& whole) {
  const std::string text = detail::trimText(typed);
  const size_t separator = text.find(regionalFormat().decimalSeparator);
  if (separator == std::string::npos || separator + 1 >= text.size()) return false;
  const std::string_view digits(text.data(), separator);
  const size_t first = !digits.empty() && digits[0] == '-' ? 1 : 0;
  if (digits.size() <= first) return false;
  for (size_t i = first; i < digits.size(); ++i)
    if (digits[i] < '0' || digits[i] > '9') return false;
  bool zeros = true;
  for (size_t i = separator + 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    zeros = zeros && text[i] == '0';
  }
  if (!wholeBeyondDoubles(digits)) return false;
  whole.reset();
  int64_t n = 0;
  if (zeros && std::from_chars(digits.data(), digits.data() + digits.size(), n).ec == std::errc()) whole = n;
  return true;
}

// Whether the value panel shows a binary value as text it can edit (its
// bytes read as text that is not binary itself, and no picture).
bool binaryShownAsText(TBSONBinary& binary) {
  const TMemoryStream& stream = binary.GetStream();
  const TValuePanelState state =
      valuePanelState(binaryValueOfBytes(TBytes(stream.Memory(), stream.Memory() + stream.size())), false);
  return state.pageVisible[static_cast<int>(TValuePage::DataValue)] &&
         state.activePage == TValuePage::DataValue && !state.textReadOnly;
}

// The value a changed cell stands for as a stored value that the grid and
// the JSON view show in a form of their own (binary data as "&base64;" text,
// a regular expression as its pattern, code and a symbol as their text, a
// timestamp as the date-time of its seconds), or nothing when the cell is
// not in that form. What the form does not show is kept as read: the binary
// subtype, the expression's options, the code's scope, the timestamp's
// increment. A JSON string of the document view is that form too.
std::optional<Variant> valueOfShownForm(const Variant& cell, const TBSONItem& asRead, const Variant* shown) {
  if (!cell.isText() && !(cell.isDateTime() && asRead.GetAsBSONTimeStamp())) return std::nullopt;
  const std::string typed = cell.isText() ? cellTextOf(cell) : std::string();
  const bool binary = cell.isText() && isBinaryValue(cell, true);
  // What the user left of a text shown through unescapeValue keeps its
  // stored form.
  auto edited = [&](const std::string& stored) {
    const std::string was =
        shown && shown->isText() ? cellTextOf(*shown) : cellTextOf(unescapeValue(Variant(stored)));
    return editInStoredText(stored, was, typed);
  };
  if (IBSONBinary read = asRead.GetAsBSONBinary()) {
    // The value panel shows bytes that read as text as that text, which the
    // user edits there.
    if (!binary && (isJsonTextValue(cell) || !binaryShownAsText(*read))) return std::nullopt;
    IBSONBinary kept = TBSONBinary::CreateAnySubType(read->GetSubType());
    bytesToStream(binaryValueBytes(cell), kept->GetStream());
    return Variant(kept);
  }
  if (binary) return std::nullopt;
  if (IBSONRegEx read = asRead.GetAsBSONRegEx())
    return Variant(TBSONRegEx::NewFrom(typed, read->GetOptions()));
  if (IBSONCode read = asRead.GetAsBSONCode()) return Variant(TBSONCode::NewFrom(edited(read->GetCode())));
  if (IBSONCode_W_Scope read = asRead.GetAsBSONCode_W_Scope())
    return Variant(TBSONCode_W_Scope::NewFrom(edited(read->GetCode()), read->GetScope()));
  if (IBSONSymbol read = asRead.GetAsBSONSymbol())
    return Variant(TBSONSymbol::NewFrom(edited(read->GetSymbol())));
  if (IBSONTimeStamp read = asRead.GetAsBSONTimeStamp()) {
    std::optional<TDateTime> when;
    if (cell.isDateTime())
      when = cell.asDouble();
    else
      when = readRegionalDateTimeOrTime(typed);
    if (!when) return std::nullopt;
    const int64_t millis = dateTimeToUnixMillis(*when);
    const int64_t seconds = millis >= 0 ? millis / 1000 : -((999 - millis) / 1000);
    if (seconds < 0 || seconds > int64_t{UINT32_MAX}) return std::nullopt;
    return Variant(TBSONTimeStamp::NewFrom(static_cast<uint32_t>(seconds), read->GetInc()));
  }
  return std::nullopt;
}

// The value a changed cell stands for as a value of the type its member was
// read with (`asRead`), or nothing when it is no such value: the rules for
// typed text then decide, which is how the user changes a member's type. A
// text read stays a text whatever the typed text reads like, and what the
// user left of it keeps its stored form (blanks at its ends, "&quot;");
// `shown` is what the grid showed for the member. Text that came out of a
// JSON string stays text by its own rule; a number (the JSON view's) keeps
// the width of the number it replaces.
std::optional<Variant> valueOfTypeAsRead(const Variant& cell, const TBSONItem& asRead, const Variant* shown) {
  if (asRead.ValueType() == bvtInterface)
    if (std::optional<Variant> kept = valueOfShownForm(cell, asRead, shown)) return kept;
  if (isJsonTextValue(cell) || (!cell.isText() && !cell.isNumber())) return std::nullopt;
  const bool text = cell.isText();
  const std::string typed = text ? cellTextOf(cell) : std::string();
  const std::optional<Variant> number = text ? readRegionalNumber(typed) : std::optional<Variant>(cell);
  std::optional<int64_t> whole = number ? wholeNumber(*number) : std::nullopt;
  if (text) wholeOfTypedFraction(typed, whole);
  switch (asRead.ValueType()) {
    case bvtString: {
      if (!text || isBinaryValue(cell, true)) return std::nullopt;
      const std::string was =
          shown && shown->isText() ? cellTextOf(*shown) : cellTextOf(unescapeValue(asRead.Value()));
      return Variant(editInStoredText(asRead.Value().text(), was, typed));
    }
    case bvtInteger:
      if (whole && *whole >= INT32_MIN && *whole <= INT32_MAX) return Variant(static_cast<int32_t>(*whole));
      return std::nullopt;
    case bvtInt64:
      if (whole) return Variant(*whole);
      return std::nullopt;
    case bvtDouble: {
      if (text) {
        // The texts the grid shows for the doubles that are no numbers.
        const std::string trimmed = detail::trimText(typed);
        if (trimmed == "NaN") return Variant::storedDouble(std::nan(""));
        if (trimmed == "Infinity" || trimmed == "-Infinity")
          return Variant::storedDouble(trimmed[0] == '-' ? -HUGE_VAL : HUGE_VAL);
      }
      if (!number || number->kind() == varUInt64) return std::nullopt;
      // A zero typed with a minus ("-0", "-0.0", "-0e0") is the negative
      // zero, which the number read may have lost.
      if (text && number->asDouble() == 0 && detail::trimText(typed).starts_with('-'))
        return Variant::storedDouble(-0.0);
      if (!number->isInteger()) return Variant::storedDouble(number->asDouble());
      // A whole number a double cannot hold exactly is no double's value:
      // its digits are kept by the rules for typed text.
      const int64_t n = number->asInt64();
      const double d = static_cast<double>(n);
      if (d >= 0x1p63 || static_cast<int64_t>(d) != n) return std::nullopt;
      return Variant::storedDouble(d);
    }
    case bvtBoolean: {
      const std::string word = lower(detail::trimText(typed));
      if (text && (word == "true" || word == "false")) return Variant(word == "true");
      return std::nullopt;
    }
    case bvtDateTime:
      if (text)
        if (std::optional<TDateTime> when = readRegionalDateTimeOrTime(typed))
          return Variant::fromDateTime(*when);
      return std::nullopt;
    case bvtInterface:
      if (text && asRead.GetAsObjectId())
        if (const std::string hex = lower(detail::trimText(typed)); isHexText(hex))
          return Variant(TBSONObjectId::NewFromOID(hex));
      return std::nullopt;
    case bvtNull:
      return std::nullopt;
  }
  return std::nullopt;
}

// Raises the server's refusal of a write; otherwise gives the number of
// documents it matched ("n"), or nothing when the answer holds none.
// An error that does not say the write was refused raises
// EMongoWriteUnconfirmed instead.
std::optional<int64_t> checkLastError(const IWriteResult& result) {
  if (!result) return std::nullopt;
  ICommandResult lastError = result->getLastError();
  if (!lastError) return std::nullopt;
  if (lastError->WriteUnconfirmed())
    throw EMongoWriteUnconfirmed(mongoWriteErrorText(lastError->GetCode(), lastError->GetErrorMessage()),
                                 lastError->GetErrorMessage());
  if (lastError->HasError())
    throw EMongoPostError(mongoWriteErrorText(lastError->GetCode(), lastError->GetErrorMessage()));
  return answerInteger(lastError->Find("n"));
}

// A write whose outcome the server left unknown (see writeHolds) and that
// could not be read back.
class EMongoOutcomeUnknown : public EMongoException {
 public:
  EMongoOutcomeUnknown(const std::string& text, std::string reason)
      : EMongoException(text), reason(std::move(reason)) {}
  std::string reason;
};

// Puts the doubles that are no numbers back in place of the nulls that
// stood for them (`marks`: for each null of the text, in text order, the
// double it stands for or nothing for a null); false when the nulls read
// are not those of the text.
bool putBackNonNumbers(nlohmann::ordered_json& value, const std::vector<std::optional<double>>& marks,
                       size_t& next) {
  if (value.is_null()) {
    if (next >= marks.size()) return false;
    if (const std::optional<double> d = marks[next++]) value = *d;
    return true;
  }
  if (value.is_object() || value.is_array())
    for (auto& element : value)
      if (!putBackNonNumbers(element, marks, next)) return false;
  return true;
}

// The JSON object or list of a text the grid shows for a document or list,
// or nothing: its numbers read as typed (mongoNumbersAsTyped), and the
// doubles that are no numbers in the form the grid shows them in (NAN, INF,
// -INF), which JSON has none for. With numbersByText, a number the model
// cannot hold exactly is kept as its text (parseJsonContainer).
std::optional<nlohmann::ordered_json> parseShownJson(const std::string& shown, bool numbersByText = false) {
  std::vector<std::optional<double>> marks;
  std::optional<nlohmann::ordered_json> json =
      parseJsonContainer(mongoNumbersAsTyped(shown, &marks), numbersByText);
  if (!json || std::none_of(marks.begin(), marks.end(), [](const auto& d) { return d.has_value(); }))
    return json;
  size_t next = 0;
  if (!putBackNonNumbers(*json, marks, next) || next != marks.size()) return std::nullopt;
  return json;
}

// The JSON object or list a cell's text holds, or nothing.
std::optional<nlohmann::ordered_json> jsonContainerOfCell(const Variant& cell) {
  if (!cell.isText() || isJsonTextValue(cell)) return std::nullopt;
  const std::string text = cellTextOf(cell);
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || (text[first] != '{' && text[first] != '[')) return std::nullopt;
  return parseShownJson(text);
}

// Each double that is no number made null, its value kept (`marks`: for
// each null of the value, in text order, the double it stands for or
// nothing for a null), the inverse of putBackNonNumbers.
void nonNumbersAsNulls(nlohmann::ordered_json& value, std::vector<std::optional<double>>& marks) {
  if (value.is_number_float() && !std::isfinite(value.get<double>())) {
    marks.push_back(value.get<double>());
    value = nullptr;
  } else if (value.is_null()) {
    marks.emplace_back();
  } else if (value.is_object() || value.is_array()) {
    for (auto& element : value) nonNumbersAsNulls(element, marks);
  }
}

// The value with each double that is no number as its text in the JSON
// document view (nonNumberText), which JSON can hold.
void nonNumbersAsTexts(nlohmann::ordered_json& value) {
  if (value.is_number_float() && !std::isfinite(value.get<double>()))
    value = nonNumberText(value.get<double>());
  else if (value.is_object() || value.is_array())
    for (auto& element : value) nonNumbersAsTexts(element);
}

// The item of a document under exactly this name (letter case counts: a
// document may hold names that differ only in case).
TBSONItem* exactItem(const TBSONObject& document, const std::string& name) {
  for (int i = 0; i < document.Count(); ++i)
    if (document.GetItem(i)->Name() == name) return document.GetItem(i);
  return nullptr;
}

// A JSON value converted as a grid post converts a JSON member.
Variant freshValue(const nlohmann::ordered_json& value) {
  if (value.is_object()) return Variant(jsonToBson(value, true));
  if (value.is_array()) return Variant(jsonListToBson(value, true));
  IBSONObject holder = jsonToBson(nlohmann::ordered_json{{"v", value}}, true);
  const TBSONItem* item = holder->Find("v");
  return item ? item->Value() : Variant::Null();
}

// The JSON the grid shows for a stored value (a document or an array as its
// display text read back), or nothing for any other value.
std::optional<nlohmann::ordered_json> shownJsonOfStored(const TBSONItem& stored) {
  IBSONObject document = stored.GetAsBSONObject();
  if (!document) return std::nullopt;
  return parseShownJson(document->AsJsonReadable());
}

Variant mergedValue(const nlohmann::ordered_json& now, const nlohmann::ordered_json& shown, const TBSONItem& stored);

bool zeroTypedOverNegativeZero(const nlohmann::ordered_json& now, const nlohmann::ordered_json& shown,
                               const TBSONItem& stored);

// The same for the members of a document (`stored`), by their exact names.
bool membersTypeZeroOverNegativeZero(const nlohmann::ordered_json& now, const nlohmann::ordered_json& shown,
                                     const TBSONObject& stored) {
  if (!now.is_object() || !shown.is_object()) return false;
  for (const auto& [name, value] : now.items()) {
    const auto was = shown.find(name);
    const TBSONItem* item = exactItem(stored, name);
    if (was != shown.end() && item && zeroTypedOverNegativeZero(value, *was, *item)) return true;
  }
  return false;
}

// Whether `now`, what the user gave for a value the grid showed as `shown`
// (the same value by sameMongoJson), holds a zero written in another form
// than the zero shown (a whole number "0" where "0.00" shows, "0.0" where
// "0" shows) over a stored negative zero (`stored`), at any depth. The grid
// and the JSON document view show a double zero of either sign alike (a
// member as "0", inside a document or list as "0.00" and "0.0"): the form
// shown, left or restated, keeps the zero stored, while a zero in another
// form was typed, and a zero's sign is a change.
bool zeroTypedOverNegativeZero(const nlohmann::ordered_json& now, const nlohmann::ordered_json& shown,
                               const TBSONItem& stored) {
  if (now.is_number()) {
    if (!shown.is_number() || now.is_number_float() == shown.is_number_float()) return false;
    if (now != 0 || shown != 0 || (now.is_number_float() && std::signbit(now.get<double>()))) return false;
    if (stored.ValueType() != bvtDouble) return false;
    const double d = stored.Value().asDouble();
    return d == 0 && std::signbit(d);
  }
  if (now.is_object()) {
    IBSONObject document = stored.GetAsBSONArray() ? nullptr : stored.GetAsBSONObject();
    return document && membersTypeZeroOverNegativeZero(now, shown, *document);
  }
  if (now.is_array() && shown.is_array() && now.size() == shown.size()) {
    IBSONArray list = stored.GetAsBSONArray();
    if (!list || static_cast<size_t>(list->Count()) != shown.size()) return false;
    for (size_t i = 0; i < now.size(); ++i)
      if (zeroTypedOverNegativeZero(now[i], shown[i], *list->GetItem(static_cast<int>(i)))) return true;
  }
  return false;
}

// A changed element of a document or list as a value of the type it was
// read with, by the rule for a changed cell (valueOfTypeAsRead), when it is
// in the form the grid shows that type inside a document: a number over a
// number, a JSON string over a date-time, an ObjectId or a value shown as
// text of its own (see valueOfShownForm). Nothing otherwise, and for a text
// or a Boolean read (the JSON conversion keeps those).
std::optional<Variant> elementOfTypeAsRead(const nlohmann::ordered_json& now,
                                           const nlohmann::ordered_json& shown, const TBSONItem& stored) {
  switch (stored.ValueType()) {
    case bvtInteger:
    case bvtInt64:
    case bvtDouble: {
      if (now.is_number_float()) return valueOfTypeAsRead(Variant(now.get<double>()), stored, nullptr);
      if (now.is_number_unsigned() && now.get<uint64_t>() > uint64_t{INT64_MAX}) return std::nullopt;
      if (now.is_number_integer()) return valueOfTypeAsRead(Variant(now.get<int64_t>()), stored, nullptr);
      return std::nullopt;
    }
    case bvtDateTime:
    case bvtInterface: {
      if (!now.is_string() || stored.GetAsBSONObject()) return std::nullopt;
      // Binary data shows as "&base64;" text inside a document.
      if (stored.GetAsBSONBinary() && !isBinaryValue(Variant(now.get<std::string>()), true))
        return std::nullopt;
      const Variant wasShown = shown.is_string() ? Variant(shown.get<std::string>()) : Variant::Null();
      return valueOfTypeAsRead(Variant(now.get<std::string>()), stored,
                               shown.is_string() ? &wasShown : nullptr);
    }
    default:
      return std::nullopt;
  }
}

// The members of `now` onto the stored document: a member the user left as
// shown keeps its stored item, a changed document or array is merged
// further, anything else is converted anew. Members keep the order of `now`.
IBSONObject mergedDocument(const nlohmann::ordered_json& now, const nlohmann::ordered_json& shown,
                           const TBSONObject& stored) {
  IBSONObject out = TBSONObject::Create();
  // A stored member the grid did not show (a row read through a
  // projection) was not removed by the user: it stays as stored, in its
  // place among the members around it.
  int next = 0;
  auto keepUnshownBefore = [&](int end) {
    for (; next < end; ++next) {
      const TBSONItem* item = stored.GetItem(next);
      if (!shown.contains(item->Name()) && !now.contains(item->Name()))
        appendBsonMember(*out, item->Name(), item->Value());
    }
  };
  for (const auto& [name, value] : now.items()) {
    const TBSONItem* item = nullptr;
    for (int i = 0; i < stored.Count() && !item; ++i)
      if (stored.GetItem(i)->Name() == name) {
        item = stored.GetItem(i);
        keepUnshownBefore(i);
      }
    auto was = shown.find(name);
    Variant merged = item && was != shown.end() ? mergedValue(value, *was, *item) : freshValue(value);
    appendBsonMember(*out, name, std::move(merged));
  }
  keepUnshownBefore(stored.Count());
  return out;
}

// Whether an element the user gave is the element shown as it was left:
// the same value in the same form, at every depth. Values sameMongoJson
// takes for equal may show apart (an Int32 1 and a double 1.0): an element
// left must not be paired with a neighbour of another type.
bool sameShownElement(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b) {
  return sameJson(a, b, true);
}

// Which element of `shown` each element of `now` is: a longest common
// subsequence of elements left as shown (sameShownElement) pairs the
// elements the user left as they were, wherever removals and insertions
// moved them; between two such pairs the remaining elements are paired in
// order (an element edited in place, or restated in another form), and what
// is left over on either side was inserted or removed. -1 for an element of
// `now` that stands for none.
std::vector<int> alignElements(const nlohmann::ordered_json& now, const nlohmann::ordered_json& shown) {
  const size_t n = now.size(), m = shown.size();
  std::vector<int> pairs(n, -1);
  // Equal heads and tails need no table (the usual edit touches one place).
  size_t head = 0;
  while (head < n && head < m && sameShownElement(now[head], shown[head])) {
    pairs[head] = static_cast<int>(head);
    ++head;
  }
  size_t tail = 0;
  while (tail < n - head && tail < m - head && sameShownElement(now[n - 1 - tail], shown[m - 1 - tail])) {
    pairs[n - 1 - tail] = static_cast<int>(m - 1 - tail);
    ++tail;
  }
  const size_t rn = n - head - tail, rm = m - head - tail;
  std::vector<std::pair<size_t, size_t>> anchors;  // equal pairs inside the middle, in order
  if (rn > 0 && rm > 0 && rn * rm <= 4'000'000) {
    std::vector<std::vector<uint32_t>> length(rn + 1, std::vector<uint32_t>(rm + 1, 0));
    for (size_t i = rn; i-- > 0;)
      for (size_t j = rm; j-- > 0;)
        length[i][j] = sameShownElement(now[head + i], shown[head + j])
                           ? length[i + 1][j + 1] + 1
                           : std::max(length[i + 1][j], length[i][j + 1]);
    for (size_t i = 0, j = 0; i < rn && j < rm;) {
      if (sameShownElement(now[head + i], shown[head + j])) {
        anchors.emplace_back(head + i, head + j);
        ++i;
        ++j;
      } else if (length[i + 1][j] >= length[i][j + 1]) {
        ++i;
      } else {
        ++j;
      }
    }
  }
  // The gaps between anchors (and the middle's ends) pair in order.
  size_t i = head, j = head;
  anchors.emplace_back(n - tail, m - tail);
  for (const auto& [ai, aj] : anchors) {
    for (; i < ai && j < aj; ++i, ++j) pairs[i] = static_cast<int>(j);
    i = ai;
    j = aj;
    if (ai < n - tail) pairs[ai] = static_cast<int>(aj);
    ++i;
    ++j;
  }
  return pairs;
}

IBSONArray mergedArray(const nlohmann::ordered_json& now, const nlohmann::ordered_json& shown,
                       const TBSONArray& stored) {
  // The elements shown stand for the stored ones only when they are all of
  // them: a list read in part (a projection's $slice, a path that leaves out
  // its other elements) or changed since cannot take the user's list.
  if (static_cast<int>(shown.size()) != stored.Count()) throw EMongoListReadInPart("");
  IBSONArray out = TBSONArray::Create();
  const std::vector<int> pairs = alignElements(now, shown);
  for (size_t i = 0; i < now.size(); ++i) {
    const int j = pairs[i];
    const bool kept = j >= 0 && j < stored.Count();
    out->Put(kept ? mergedValue(now[i], shown[j], *stored.GetItem(j)) : freshValue(now[i]));
  }
  return out;
}

// `now` is the user's JSON of a value the grid showed as `shown`; `stored`
// is that value as stored.
Variant mergedValue(const nlohmann::ordered_json& now, const nlohmann::ordered_json& shown, const TBSONItem& stored) {
  if (sameMongoJson(now, shown) && !zeroTypedOverNegativeZero(now, shown, stored)) return stored.Value();
  if (now.is_object() && shown.is_object() && !stored.GetAsBSONArray())
    if (IBSONObject document = stored.GetAsBSONObject()) return Variant(mergedDocument(now, shown, *document));
  if (now.is_array() && shown.is_array())
    if (IBSONArray array = stored.GetAsBSONArray()) return Variant(mergedArray(now, shown, *array));
  if (std::optional<Variant> kept = elementOfTypeAsRead(now, shown, stored)) return std::move(*kept);
  return freshValue(now);
}

}  // namespace

bool hasExactIdColumn(const GridModel& grid) {
  for (int c = 0; c < grid.columnCount(); ++c)
    if (grid.column(c).caption == "_id") return true;
  return false;
}

namespace {

void keepHidden(GridModel& grid, GridRow* row, const char* caption, const IBSONObject& document) {
  int column = mongoColumnOfName(grid, caption);
  if (!document) {
    if (column >= 0) grid.setValue(row, column, Variant::Null());
    return;
  }
  if (column < 0) {
    column = grid.addColumn(caption);
    grid.setColumnVisible(column, false);
  }
  grid.setValue(row, column, Variant(document));
}

IBSONObject hiddenDocument(const GridModel& grid, const GridRow* row, const char* caption) {
  const int column = mongoColumnOfName(grid, caption);
  if (column < 0 || !row) return nullptr;
  return variantAs<TBSONObject>(row->value(column));
}

}  // namespace

void keepMongoDocumentAsRead(GridModel& grid, GridRow* row, const IBSONObject& document) {
  keepHidden(grid, row, kMongoDocumentAsReadCaption, document);
  if (document) keepHidden(grid, row, kMongoGuardAsReadCaption, nullptr);
}

IBSONObject mongoDocumentAsRead(const GridModel& grid, const GridRow* row) {
  return hiddenDocument(grid, row, kMongoDocumentAsReadCaption);
}

void keepMongoGuardAsRead(GridModel& grid, GridRow* row, const IBSONObject& members) {
  keepHidden(grid, row, kMongoGuardAsReadCaption, members);
}

IBSONObject mongoGuardAsRead(const GridModel& grid, const GridRow* row) {
  if (IBSONObject document = mongoDocumentAsRead(grid, row)) return document;
  return hiddenDocument(grid, row, kMongoGuardAsReadCaption);
}

namespace {

// Whether a query can name the member: a path is split at "." and a name
// starting with "$" is an operator.
bool addressableName(const std::string& name) {
  return !name.empty() && name[0] != '$' && name.find('.') == std::string::npos;
}

// The condition that holds only for a member whose value is `value` as a
// whole: {"$eq": value} alone also matches a list holding the value as an
// element, so a list is held to its length as well and any other value to
// not being a list; Null must exist (it stands for a missing member too).
IBSONObject exactValueCondition(const Variant& value) {
  IBSONObject condition = TBSONObject::NewFrom("$eq", value);
  if (IBSONArray list = variantAs<TBSONArray>(value)) {
    condition->Put("$size", Variant(list->Count()));
    return condition;
  }
  if (value.isNull()) condition->Put("$exists", Variant(true));
  condition->Put("$not", TBSONObject::NewFrom("$type", Variant(4)));
  return condition;
}

}  // namespace

IBSONObject mongoGuardSelector(const Variant& identifier, const TBSONObject* asRead, const IBSONObject& update,
                               bool partial) {
  IBSONObject selector = TBSONObject::NewFrom("_id", identifier);
  if (!asRead) return selector;
  for (int i = 0; i < asRead->Count(); ++i) {
    const TBSONItem* item = asRead->GetItem(i);
    if (item->Name() == "_id" || !addressableName(item->Name())) continue;
    // Guarding members hold a document only for a member whose value is
    // not known exactly: it must still exist.
    const bool unknown = partial && item->GetAsBSONObject() && !item->GetAsBSONArray();
    appendBsonMember(*selector, item->Name(),
                     Variant(unknown ? TBSONObject::NewFrom("$exists", Variant(true))
                                     : exactValueCondition(item->Value())));
  }
  if (update)
    if (const TBSONItem* set = update->Find("$set"))
      if (IBSONObject members = set->GetAsBSONObject())
        for (int i = 0; i < members->Count(); ++i) {
          const std::string& name = members->GetItem(i)->Name();
          if (addressableName(name) && !exactItem(*asRead, name) && !exactItem(*selector, name))
            appendBsonMember(*selector, name, Variant(TBSONObject::NewFrom("$exists", Variant(false))));
        }
  return selector;
}

void keepMongoIdAsRead(GridModel& grid, GridRow* row, const TBSONObject& document) {
  const TBSONItem* id = exactItem(document, "_id");
  if (!id) return;
  int column = idAsReadColumn(grid);
  if (column < 0) {
    column = grid.addColumn(kMongoIdAsReadCaption);
    grid.setColumnVisible(column, false);
  }
  grid.setValue(row, column, id->Value());
}

namespace {

void putCellInto(const IBSONObject& document, const std::string& name, const Variant& cell,
                 const TBSONObject* stored, const Variant* shownCell, const TBSONObject* typesAsRead);

}  // namespace

void putMongoCellValue(const IBSONObject& document, const std::string& name, const Variant& cell,
                       const TBSONObject* stored, const Variant* shownCell, const TBSONObject* typesAsRead) {
  if (!document || noValue(cell)) return;
  // Typed in a document of its own, then added under its exact name: a Put
  // into `document` would find a member whose name differs only in letter
  // case ("tw" and "TW" are two members) and overwrite it.
  IBSONObject holder = TBSONObject::Create();
  putCellInto(holder, name, cell, stored, shownCell, typesAsRead);
  if (holder->Count() == 0) return;
  if (TBSONItem* same = exactItem(*document, name)) {
    same->SetValue(holder->GetItem(0)->Value());
    return;
  }
  appendBsonMember(*document, name, holder->GetItem(0)->Value());
}

namespace {

void putCellInto(const IBSONObject& document, const std::string& name, const Variant& cell,
                 const TBSONObject* stored, const Variant* shownCell, const TBSONObject* typesAsRead) {
  // A member read from the server keeps its type when the cell is a value
  // of it.
  if (const TBSONItem* read = typesAsRead ? exactItem(*typesAsRead, name) : nullptr)
    if (std::optional<Variant> kept = valueOfTypeAsRead(cell, *read, shownCell)) {
      document->Put(name, std::move(*kept));
      return;
    }
  if (stored) {
    const TBSONItem* item = exactItem(*stored, name);
    std::optional<nlohmann::ordered_json> now = item ? jsonContainerOfCell(cell) : std::nullopt;
    // What the grid showed: the row's copy when there is one (a row read
    // through a projection shows a part of the stored value).
    std::optional<nlohmann::ordered_json> shown =
        now && shownCell ? jsonContainerOfCell(*shownCell) : std::nullopt;
    if (now && !shown) shown = shownJsonOfStored(*item);
    if (shown) {
      document->Put(name, mergedValue(*now, *shown, *item));
      return;
    }
  }
  const Variant value = typedValue(cell);
  std::optional<nlohmann::ordered_json> parsed;
  if (!isJsonTextValue(cell) && isJSONText(value, parsed, false)) {
    isJSONText(value, parsed, true);
    if (parsed && parsed->is_object()) {
      document->Put(name, jsonToBson(*parsed, true));
      return;
    }
    if (parsed && parsed->is_array()) {
      document->Put(name, jsonListToBson(*parsed, true));
      return;
    }
  }
  if (isBinaryValue(value, true)) {
    document->Put(name, mongoBinaryOfText(value));
    return;
  }
  putBsonValue(document, name, value, true);
}

}  // namespace

IBSONBinary mongoBinaryOfText(const Variant& value) {
  IBSONBinary binary = TBSONBinary::Create(0);
  bytesToStream(binaryValueBytes(value), binary->GetStream());
  return binary;
}

namespace {

// Whether a document holds a text that is a binary value; read where the
// members are kept, so a large document converted from text is not made
// for this check alone. (Only a text starting with "&" or holding a control
// character can be one.)
class FindsBinaryText final : public TBSONMemberReader {
 public:
  bool found = false;
  bool Member(const TBSONMemberView& m) override {
    if (m.ValueType() == bvtString) {
      const std::string_view text = m.Text();
      const bool maybe =
          (!text.empty() && text.front() == '&') ||
          std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 32; });
      found = maybe && isBinaryValue(Variant(text), true);
    } else if (m.IsDocument()) {
      m.ReadMembers(*this);
    }
    return !found;
  }
};

}  // namespace

void mongoBinaryTextsToBinary(const TBSONObject& document) {
  FindsBinaryText finds;
  document.ReadMembers(finds);
  if (!finds.found) return;
  for (int i = 0; i < document.Count(); ++i) {
    TBSONItem* item = document.GetItem(i);
    if (item->ValueType() == bvtString) {
      if (isBinaryValue(item->Value(), true)) item->SetValue(Variant(mongoBinaryOfText(item->Value())));
    } else if (IBSONObject nested = item->GetAsBSONObject()) {
      mongoBinaryTextsToBinary(*nested);
    }
  }
}

IBSONObject mongoInsertDocument(const GridModel& grid, const GridRow* row) {
  IBSONObject document = TBSONObject::Create();
  for (int c : grid.visibleColumns()) {
    const Variant& cell = row->value(c);
    if (noValue(cell)) continue;
    const std::string name = memberNameOfColumn(grid, c);
    if (name.empty()) continue;
    if (lower(name) == "_id" && !isBinaryValue(cell, true)) {
      appendBsonMember(*document, name, Variant(cellTextOf(cell)));
      continue;
    }
    putMongoCellValue(document, name, cell);
  }
  return document;
}

Variant mongoRowIdentifier(const GridModel& grid, const GridRow* row) {
  if (const int read = idAsReadColumn(grid); read >= 0 && !row->value(read).isNull()) return row->value(read);
  const int column = findIdColumn(grid);
  if (column < 0) return Variant::Null();
  const Variant& cell = row->value(column);
  if (noValue(cell)) return Variant::Null();
  if (cell.isNumber()) return cell;
  const std::string text = detail::trimText(cellTextOf(cell));
  if (isHexText(text)) return Variant(TBSONObjectId::NewFromOID(text));
  return Variant(text);
}

namespace {

// The sign of the zero a cell holds (true: negative): a double zero's, or
// that of a text that reads as the number zero, as typed ("0", "-0.0").
// Nothing for any other value.
std::optional<bool> zeroSign(const Variant& cell) {
  if (cell.isFloat()) {
    if (cell.rawDouble() != 0) return std::nullopt;
    return std::signbit(cell.rawDouble());
  }
  if (!cell.isText() || isJsonTextValue(cell)) return std::nullopt;
  const std::string typed = detail::trimText(cellTextOf(cell));
  const std::optional<Variant> number = readRegionalNumber(typed);
  if (!number || number->asDouble() != 0) return std::nullopt;
  return typed.starts_with('-');
}

}  // namespace

std::vector<int> mongoChangedColumns(const GridModel& grid, const GridRow* row) {
  std::vector<int> changed;
  if (!row) return changed;
  const GridRow* copy = row->copy();
  // The row's members as read, looked up once a document or list reads as
  // the one shown.
  std::optional<IBSONObject> asRead;
  for (int c : grid.visibleColumns()) {
    const Variant& now = row->value(c);
    if (!copy) {
      if (!noValue(now)) changed.push_back(c);
      continue;
    }
    const Variant& before = copy->value(c);
    if (noValue(now) || noValue(before)) {
      if (noValue(now) != noValue(before)) changed.push_back(c);
    } else if (now.isFloat() && before.isFloat() &&
               std::signbit(now.rawDouble()) != std::signbit(before.rawDouble())) {
      // A zero's sign (the JSON view's negative zero over a zero) is a change.
      changed.push_back(c);
    } else if (before.isFloat() && now.isText() && zeroSign(before) && zeroSign(now) &&
               *zeroSign(before) != *zeroSign(now)) {
      // So is a zero typed over a stored zero of the other sign, which
      // equals it as a number and may be shown alike.
      changed.push_back(c);
    } else if (!sameCellValue(now, before) &&
               (now.isInterface() || before.isInterface() || cellTextOf(now) != cellTextOf(before))) {
      // A document or list shown in another layout (the JSON view writes its
      // own) is the same value when it reads as the same JSON.
      const std::optional<nlohmann::ordered_json> jsonNow = jsonContainerOfCell(now);
      const std::optional<nlohmann::ordered_json> jsonBefore = jsonNow ? jsonContainerOfCell(before) : std::nullopt;
      if (!jsonBefore || !sameMongoJson(*jsonNow, *jsonBefore)) {
        changed.push_back(c);
        continue;
      }
      // A zero typed over a stored negative zero inside it is a change,
      // which the shown form of both zeros hides.
      if (!asRead) asRead = mongoGuardAsRead(grid, row);
      const TBSONItem* item = *asRead ? exactItem(**asRead, memberNameOfColumn(grid, c)) : nullptr;
      if (item && zeroTypedOverNegativeZero(*jsonNow, *jsonBefore, *item)) changed.push_back(c);
    }
  }
  return changed;
}

std::string mongoUnansweredIdChangedText(const Variant& sentId) {
  return "The added document was sent as " + mongoIdentifierText(sentId) +
         ", and whether it was written is unknown: its \"_id\" cannot be changed now. Put that \"_id\" back, "
         "or refresh to see what is stored.";
}

std::string mongoUnwritableMemberReason(const std::string& name) {
  if (name.empty()) return "an update cannot address a member with an empty name";
  if (name.find('.') != std::string::npos)
    return "the server reads a name holding \".\" as a path into a sub-document";
  if (name[0] == '$') return "the server reads a name starting with \"$\" as an operator";
  if (lower(name) == "_transientfields") return "members of that name are never written";
  return {};
}

bool mongoEditChangesRow(const GridModel& grid, const GridRow* row) {
  if (!cellTextOf(grid.rowStatus(row)).empty()) return true;
  return !mongoChangedColumns(grid, row).empty();
}

std::optional<std::string> mongoUnwritableChange(const GridModel& grid, const GridRow* row) {
  for (int c : mongoChangedColumns(grid, row)) {
    std::string name = memberNameOfColumn(grid, c);
    if (!mongoUnwritableMemberReason(name).empty()) return name;
  }
  return std::nullopt;
}

IBSONObject mongoUpdateDocument(const GridModel& grid, const GridRow* row, const TBSONObject* stored) {
  IBSONObject set = TBSONObject::Create();
  IBSONObject unset = TBSONObject::Create();
  const int idColumn = findIdColumn(grid);
  const std::vector<int> changed = mongoChangedColumns(grid, row);
  if (std::find(changed.begin(), changed.end(), idColumn) != changed.end())
    throw EMongoPostError(kMongoIdChangedMessage);
  if (const std::optional<std::string> name = mongoUnwritableChange(grid, row))
    throw EMongoPostError(mongoUnwritableMemberText(mongoRowIdentifier(grid, row), *name));
  // The types the row's members were read with: its document as read, else
  // the members known exactly.
  const IBSONObject typesAsRead = mongoGuardAsRead(grid, row);
  for (int c : changed) {
    const std::string name = memberNameOfColumn(grid, c);
    const Variant& cell = row->value(c);
    if (noValue(cell)) {
      unset->Put(name, Variant(""));
      continue;
    }
    try {
      putMongoCellValue(set, name, cell, stored, row->copy() ? &row->copy()->value(c) : nullptr,
                        typesAsRead.get());
    } catch (const EMongoListReadInPart&) {
      throw EMongoListReadInPart(mongoListReadInPartText(mongoRowIdentifier(grid, row), name));
    }
  }
  IBSONObject update = TBSONObject::Create();
  if (set->Count() > 0) update->Put("$set", set);
  if (unset->Count() > 0) update->Put("$unset", unset);
  return update;
}

std::string mongoWriteErrorText(int code, const std::string& message) {
  return "Error Code: " + std::to_string(code) + "\rError Message: " + message;
}

std::string mongoIdentifierText(const Variant& identifier) {
  if (!identifier.isInterface()) return cellTextOf(identifier);
  IBSONObject holder = TBSONObject::NewFrom("_id", identifier);
  return holder->AsJson();
}

namespace {

// Whether a changed cell of the row holds a document or a list.
bool changesJsonContainer(const GridModel& grid, const GridRow* row) {
  for (int c : mongoChangedColumns(grid, row))
    if (jsonContainerOfCell(row->value(c))) return true;
  return false;
}

}  // namespace

std::string mongoUnwritableMemberText(const Variant& identifier, const std::string& name) {
  return "The member \"" + name + "\" of the document " + mongoIdentifierText(identifier) + " cannot be written (" +
         mongoUnwritableMemberReason(name) + "): its changes were not written.";
}

std::string mongoPostReportsMessage(const std::vector<std::string>& reports, const std::string& refusal) {
  constexpr size_t kShownWhole = 10, kFirst = 5;
  std::string text;
  auto line = [&text](const std::string& l) { text += (text.empty() ? "" : "\r\n") + l; };
  if (reports.size() <= kShownWhole) {
    for (const std::string& r : reports) line(r);
  } else {
    line(std::to_string(reports.size()) + " documents were not written or removed as asked. The first " +
         std::to_string(kFirst) + ":");
    for (size_t i = 0; i < kFirst; ++i) line(reports[i]);
    line("... and " + std::to_string(reports.size() - kFirst) + " more.");
  }
  if (!refusal.empty()) line(refusal);
  return text;
}

std::string mongoPostInterruptedText(const TMongoPostOutcome& outcome, const std::string& unknownReason) {
  auto changes = [](size_t n) { return std::to_string(n) + (n == 1 ? " change" : " changes"); };
  std::string text = changes(outcome.posted) + (outcome.posted == 1 ? " was" : " were") + " posted.";
  if (outcome.unknown) {
    text += "\r\nWhether the document ";
    text += outcome.unknownId.isNull() ? std::string("added") : mongoIdentifierText(outcome.unknownId);
    text += outcome.unknownRemoval ? " was removed is unknown" : " was written is unknown";
    text += ": " + (unknownReason.empty() ? std::string("the server's answer did not come") : unknownReason) +
            ". Its row stays marked; refresh to see what is stored.";
  }
  if (outcome.notPosted > 0) {
    text += "\r\n" + changes(outcome.notPosted) +
            (outcome.notPosted == 1 ? " was not posted and stays marked." : " were not posted and stay marked.");
  }
  return text;
}

std::string mongoListReadInPartText(const Variant& identifier, const std::string& name) {
  return "The document " + mongoIdentifierText(identifier) + " is not changed: its member \"" + name +
         "\" holds a list that was read in part (through the query's projection) or changed since, so the elements "
         "shown cannot be placed among the stored ones. Read the document whole to change the list.";
}

std::string mongoDocumentGoneText(const Variant& identifier) {
  return "The document " + mongoIdentifierText(identifier) +
         " is no longer stored in the collection: its changes were not written.";
}

std::string mongoDocumentNotRemovedText(const Variant& identifier) {
  return "The document " + mongoIdentifierText(identifier) + " is no longer stored in the collection: nothing was removed.";
}

std::string mongoUnconfirmedWriteHeldText(const Variant& identifier, bool removal,
                                          const std::string& reported) {
  return "The server reported \"" + reported + "\" for the document " +
         (identifier.isNull() ? std::string("added") : mongoIdentifierText(identifier)) +
         (removal ? ", but it is removed as posted (read back)."
                  : ", but it is written as posted (read back).");
}

std::string mongoDocumentConflictText(const Variant& identifier) {
  return "The document " + mongoIdentifierText(identifier) +
         " was changed by another client since it was read: its changes were not written. Refresh to see it as "
         "stored.";
}

std::string mongoDocumentConflictNotRemovedText(const Variant& identifier) {
  return "The document " + mongoIdentifierText(identifier) +
         " was changed by another client since it was read: nothing was removed. Refresh to see it as stored.";
}

namespace {

// Whether a document with this "_id" is stored (a write guarded by the
// values as read that matched none then met another client's change).
bool stillStored(TMongoCollection& collection, const Variant& identifier) {
  IBSONObject found = collection.FindOne(TBSONObject::NewFrom("_id", identifier));
  return found && found->Count() > 0;
}

// The document as read after an update: the members the update set take
// their new values (added at the end when new), the unset ones go; the rest
// stay as read, in their order.
IBSONObject documentAfterUpdate(const TBSONObject& asRead, const TBSONObject& update) {
  IBSONObject set, unset;
  if (const TBSONItem* item = update.Find("$set")) set = item->GetAsBSONObject();
  if (const TBSONItem* item = update.Find("$unset")) unset = item->GetAsBSONObject();
  IBSONObject out = TBSONObject::Create();
  for (int i = 0; i < asRead.Count(); ++i) {
    const TBSONItem* item = asRead.GetItem(i);
    if (unset && exactItem(*unset, item->Name())) continue;
    const TBSONItem* now = set ? exactItem(*set, item->Name()) : nullptr;
    appendBsonMember(*out, item->Name(), now ? now->Value() : item->Value());
  }
  if (set)
    for (int i = 0; i < set->Count(); ++i)
      if (!exactItem(asRead, set->GetItem(i)->Name()))
        appendBsonMember(*out, set->GetItem(i)->Name(), set->GetItem(i)->Value());
  return out;
}

// Whether the stored document already is what the update makes of the one
// as read (or of its guarding members): an earlier write of the row whose
// answer never came (a time-out, a cancelled wait) was carried out after
// all, and nobody changed the document since.
bool updateAlreadyStored(TMongoCollection& collection, const Variant& identifier, const TBSONObject& guard,
                         const TBSONObject& update, bool partial) {
  const IBSONObject after = documentAfterUpdate(guard, update);
  const IBSONObject found = collection.FindOne(mongoGuardSelector(identifier, after.get(), nullptr, partial));
  if (!found || found->Count() == 0) return false;
  if (const TBSONItem* item = update.Find("$unset"))
    if (const IBSONObject unset = item->GetAsBSONObject())
      for (int i = 0; i < unset->Count(); ++i)
        if (exactItem(*found, unset->GetItem(i)->Name())) return false;
  return true;
}

std::string bsonBytes(const IBSONObject& document);

// Whether a write is held by the stored document it was sent for: a removal
// finds it gone; a guarded update (`sent`, what it makes of the document as
// read) finds the document so, guarded as the update was (`partial`); an
// unguarded one finds each member it sets as sent and none it unsets; an
// insertion finds the document as sent (`sent`).
bool writeHolds(TMongoCollection& collection, const Variant& identifier, bool removal,
                const IBSONObject& sent, const IBSONObject& update, bool partial) {
  if (removal) return !stillStored(collection, identifier);
  if (update && sent) return updateAlreadyStored(collection, identifier, *sent, *update, partial);
  const TBSONItem* sentId = !update && sent ? mongoIdentifierItem(*sent) : nullptr;
  const Variant id = sentId ? sentId->Value() : identifier;
  const IBSONObject found = collection.FindOne(TBSONObject::NewFrom("_id", id));
  if (!found || found->Count() == 0) return false;
  if (!update) return sent && bsonBytes(found) == bsonBytes(sent);
  if (const TBSONItem* item = update->Find("$set"))
    if (const IBSONObject set = item->GetAsBSONObject())
      for (int i = 0; i < set->Count(); ++i) {
        const TBSONItem* member = set->GetItem(i);
        const TBSONItem* stored = exactItem(*found, member->Name());
        if (!stored || bsonBytes(TBSONObject::NewFrom(member->Name(), stored->Value())) !=
                           bsonBytes(TBSONObject::NewFrom(member->Name(), member->Value())))
          return false;
      }
  if (const TBSONItem* item = update->Find("$unset"))
    if (const IBSONObject unset = item->GetAsBSONObject())
      for (int i = 0; i < unset->Count(); ++i)
        if (exactItem(*found, unset->GetItem(i)->Name())) return false;
  return true;
}

// The members an update sets or unsets.
std::vector<std::string> updatedMembers(const TBSONObject& update) {
  std::vector<std::string> names;
  for (const char* op : {"$set", "$unset"})
    if (const TBSONItem* item = update.Find(op))
      if (const IBSONObject members = item->GetAsBSONObject())
        for (int i = 0; i < members->Count(); ++i) names.push_back(members->GetItem(i)->Name());
  return names;
}

// The update that writes a row's change onto what its earlier write, whose
// answer never came, stored (`sent`, made by `earlier` from the row's
// record as read `base`): the row's update, and every member the earlier
// write changed that the row now shows as read again put back as read.
// Nothing when such a member is not known exactly (a guarding member that
// only stands for a document).
IBSONObject updateOntoEarlierWrite(const TBSONObject& base, const TBSONObject& earlier, const TBSONObject& update,
                                   bool partial) {
  IBSONObject set = TBSONObject::Create(), unset = TBSONObject::Create();
  for (const auto& [op, into] : {std::pair{"$set", set}, std::pair{"$unset", unset}})
    if (const TBSONItem* item = update.Find(op))
      if (const IBSONObject members = item->GetAsBSONObject())
        for (int i = 0; i < members->Count(); ++i)
          appendBsonMember(*into, members->GetItem(i)->Name(), members->GetItem(i)->Value());
  for (const std::string& name : updatedMembers(earlier)) {
    if (exactItem(*set, name) || exactItem(*unset, name)) continue;
    const TBSONItem* asRead = exactItem(base, name);
    if (!asRead) {
      unset->Put(name, Variant(""));
      continue;
    }
    if (partial && asRead->GetAsBSONObject() && !asRead->GetAsBSONArray()) return nullptr;
    appendBsonMember(*set, name, asRead->Value());
  }
  IBSONObject out = TBSONObject::Create();
  if (set->Count() > 0) out->Put("$set", set);
  if (unset->Count() > 0) out->Put("$unset", unset);
  return out;
}

// The update that makes a document stored as `from` the document `to`:
// every member of `to` set, every member only `from` holds unset.
IBSONObject updateToDocument(const TBSONObject& from, const TBSONObject& to) {
  IBSONObject set = TBSONObject::Create(), unset = TBSONObject::Create();
  for (int i = 0; i < to.Count(); ++i)
    if (to.GetItem(i)->Name() != "_id") appendBsonMember(*set, to.GetItem(i)->Name(), to.GetItem(i)->Value());
  for (int i = 0; i < from.Count(); ++i)
    if (!exactItem(to, from.GetItem(i)->Name())) unset->Put(from.GetItem(i)->Name(), Variant(""));
  IBSONObject out = TBSONObject::Create();
  if (set->Count() > 0) out->Put("$set", set);
  if (unset->Count() > 0) out->Put("$unset", unset);
  return out;
}

// The document an "Inserted" row is written as, with an "_id": one the row
// holds is kept; for a row without one an ObjectId is made (as drivers do)
// and kept on the row before anything is sent, so that writing the row again
// after a write whose answer never came sends the same document, which the
// server refuses as a duplicate and the read back then accepts, instead of
// storing it twice.
std::string bsonBytes(const IBSONObject& document) {
  TBSONStream stream;
  TDefaultMongoEncoder encoder;
  encoder.SetBuffer(&stream);
  encoder.Encode(document);
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

// Whether two values are the same "_id": the same BSON bytes.
bool sameIdentifier(const Variant& a, const Variant& b) {
  return bsonBytes(TBSONObject::NewFrom("_id", a)) == bsonBytes(TBSONObject::NewFrom("_id", b));
}

IBSONObject withInsertIdentifier(GridModel& grid, GridRow* row, const IBSONObject& document) {
  if (mongoIdentifierItem(*document)) return document;
  const int read = idAsReadColumn(grid);
  Variant id = read >= 0 ? row->value(read) : Variant::Null();
  if (id.isNull()) {
    id = Variant(TBSONObjectId::NewFrom());
    keepMongoIdAsRead(grid, row, *TBSONObject::NewFrom("_id", id));
  }
  IBSONObject out = TBSONObject::NewFrom("_id", id);
  for (int i = 0; i < document->Count(); ++i)
    appendBsonMember(*out, document->GetItem(i)->Name(), document->GetItem(i)->Value());
  return out;
}

}  // namespace

std::vector<std::string> postMongoGridChanges(GridModel& grid, TMongoCollection& collection,
                                              TMongoGridPaging& paging) {
  return postMongoGridChanges(
      grid, [&collection](const TMongoSource&) -> TMongoCollection& { return collection; }, paging);
}

std::vector<std::string> postMongoGridChanges(GridModel& grid, const TMongoCollectionOf& collectionOf,
                                              TMongoGridPaging& paging, const TPostStep& step,
                                              std::string* cancelled,
                                              const std::function<void()>& beforeReadBack) {
  const std::vector<GridRow*> list = grid.changeList();
  // The rows not sent when the user cancelled between two rows.
  std::optional<size_t> notSent;
  TGridLoadState state;
  state.storedRows = paging.documentsRead;
  std::vector<const GridRow*> written;
  std::vector<std::string> reports;
  // The row whose write (and its check) was sent and not yet answered, and
  // what that write makes of the row's record as read (see
  // TMongoGridPaging::unknownOutcome).
  struct TInFlight {
    const GridRow* row = nullptr;
    Variant id;
    bool removal = false;
    IBSONObject sent, update;
    // Whether the write is guarded by the values as read, and by which
    // (see mongoGuardSelector).
    bool guarded = false;
    bool partial = false;
  } inFlight;
  // The collection the row being posted is written to, and what the row
  // keeps once its write is known to hold.
  TMongoCollection* current = nullptr;
  std::function<void()> keepHeld;
  // The row's earlier write whose answer never came, if any.
  auto unanswered = [&paging](const GridRow* row) -> const TMongoGridPaging::TUnanswered* {
    for (const TMongoGridPaging::TUnanswered& entry : paging.unknownOutcome)
      if (entry.row == row) return &entry;
    return nullptr;
  };
  auto unknownBefore = [&](const GridRow* row) { return unanswered(row) != nullptr; };
  // The write in flight checked: an error that says only that its
  // confirmation failed is read back (the write is applied, or may be).
  // Held, the write is done, and the server's error is reported; not held,
  // a guarded write (or an update of a document gone) matched nothing, and
  // is told as such a write answered without the error is (a conflict, or
  // the document gone); any other is refused with that error; not readable,
  // its outcome is unknown, as that of a write whose answer did not come.
  auto confirmed = [&](TMongoCollection& collection, const IWriteResult& result) -> std::optional<int64_t> {
    try {
      return checkLastError(result);
    } catch (const EMongoWriteUnconfirmed& e) {
      bool held = false;
      bool matchedNone = false;
      try {
        held = writeHolds(collection, inFlight.id, inFlight.removal, inFlight.sent, inFlight.update,
                          inFlight.partial);
        matchedNone =
            !held && (inFlight.guarded || (inFlight.update && !stillStored(collection, inFlight.id)));
      } catch (const std::exception& read) {
        throw EMongoOutcomeUnknown(e.what(), "the server reported \"" + e.reported +
                                                 "\" and reading it back failed (" + read.what() + ")");
      }
      if (matchedNone) return 0;
      if (!held) throw EMongoPostError(e.what());
      reports.push_back(mongoUnconfirmedWriteHeldText(inFlight.id, inFlight.removal, e.reported));
      return std::nullopt;
    }
  };
  // The rows written are known now.
  auto settle = [&] {
    std::erase_if(paging.unknownOutcome, [&written](const TMongoGridPaging::TUnanswered& entry) {
      return std::find(written.begin(), written.end(), entry.row) != written.end();
    });
  };
  try {
    for (size_t at = 0; at < list.size(); ++at) {
      if (step && !step(written.size(), list.size())) {
        notSent = list.size() - at;
        break;
      }
      GridRow* row = list[at];
      const std::string status = statusOf(grid, row);
      // Where the row was read from; a row the user added goes where the
      // grid's documents are read from.
      TMongoSource source = mongoRowSource(grid, row);
      if (source.empty()) source = paging.source;
      TMongoCollection& collection = collectionOf(source);
      current = &collection;
      keepHeld = nullptr;
      if (status == kStatusInserted && row->isVisible()) {
        IBSONObject document = withInsertIdentifier(grid, row, mongoInsertDocument(grid, row));
        const Variant id = mongoIdentifierItem(*document)->Value();
        // The message names an identifier the user gave, never one made here.
        const Variant named =
            findIdColumn(grid) >= 0 && !noValue(row->value(findIdColumn(grid))) ? id : Variant::Null();
        // The row's earlier insertion got no answer and may be stored:
        // under another "_id" this one would store the row a second time.
        if (const TMongoGridPaging::TUnanswered* earlier = unanswered(row); earlier && earlier->sent)
          if (const TBSONItem* sentId = mongoIdentifierItem(*earlier->sent);
              sentId && !sameIdentifier(sentId->Value(), id))
            throw EMongoPostError(mongoUnansweredIdChangedText(sentId->Value()));
        // What the row keeps once its document is stored as sent.
        const auto keepInserted = [&grid, row, document] {
          keepMongoIdAsRead(grid, row, *document);
          keepMongoDocumentAsRead(grid, row, document);
        };
        inFlight = {row, named, false, document, nullptr};
        keepHeld = keepInserted;
        try {
          confirmed(collection, collection.Insert(document));
        } catch (const EMongoPostError&) {
          // Refused (a duplicate "_id"), unless the stored document is this
          // one: the row's earlier post was written after its answer was
          // given up.
          inFlight = {};
          const TMongoGridPaging::TUnanswered* earlier = unanswered(row);
          if (!earlier) throw;
          // The stored document is this one only when it holds nothing
          // else: the selector compares the members sent, and a member the
          // earlier insertion stored that the user has emptied since is
          // still to be removed.
          const IBSONObject found = collection.FindOne(mongoGuardSelector(id, document.get(), nullptr, false));
          if (!found || found->Count() == 0 || bsonBytes(found) != bsonBytes(document)) {
            // Or the document that post sent, changed by the user since:
            // the change is written onto it, as if its answer had come.
            const IBSONObject sent = earlier->sent;
            if (!sent || !mongoIdentifierItem(*sent)) throw;
            const IBSONObject onto = updateToDocument(*sent, *document);
            // Read back by the members it sets: the server keeps the ones
            // the earlier post stored in their place, not in the row's order.
            inFlight = {row, named, false, documentAfterUpdate(*sent, *onto), onto};
            keepHeld = keepInserted;
            const std::optional<int64_t> updated = confirmed(
                collection,
                collection.Update(mongoGuardSelector(id, sent.get(), onto, false), onto, false, false));
            inFlight = {};
            if (updated == 0) throw;
          }
        }
        inFlight = {};
        // Later changes of the row find it by what it was stored with.
        keepInserted();
      } else if (status == kStatusChanged && row->isVisible()) {
        if (!mongoChangedColumns(grid, row).empty()) {
          const Variant id = mongoRowIdentifier(grid, row);
          if (id.isNull()) throw EMongoPostError(kMongoNoIdentifierMessage);
          // A change no update can address exactly is reported; the row
          // keeps it, and the rest of the list is written.
          if (const std::optional<std::string> name = mongoUnwritableChange(grid, row)) {
            reports.push_back(mongoUnwritableMemberText(id, *name));
            continue;
          }
          const IBSONObject asRead = mongoDocumentAsRead(grid, row);
          // A changed document or list is applied onto the one as read (or,
          // for a row without it, the stored one), so what the user left as
          // it was keeps its stored type and value.
          IBSONObject stored = asRead;
          if (!stored && changesJsonContainer(grid, row)) {
            stored = collection.FindOne(TBSONObject::NewFrom("_id", id));
            if (!stored || stored->Count() == 0) {
              // Reported; the row keeps its changes (nothing of them is
              // written) and the rest of the list is written.
              reports.push_back(mongoDocumentGoneText(id));
              continue;
            }
          }
          IBSONObject update;
          try {
            update = mongoUpdateDocument(grid, row, stored.get());
          } catch (const EMongoListReadInPart& e) {
            // Reported; the row keeps its changes and the rest of the list
            // is written.
            reports.push_back(e.what());
            continue;
          }
          if (update->Count() > 0) {
            const IBSONObject guard = mongoGuardAsRead(grid, row);
            const IBSONObject filter = mongoGuardSelector(id, guard.get(), update, !asRead);
            // What the row keeps once its document holds the update.
            const auto keepUpdated = [&grid, row, asRead, guard, update] {
              if (asRead)
                keepMongoDocumentAsRead(grid, row, documentAfterUpdate(*asRead, *update));
              else if (guard)
                keepMongoGuardAsRead(grid, row, documentAfterUpdate(*guard, *update));
            };
            inFlight = {row, id, false, guard ? documentAfterUpdate(*guard, *update) : nullptr, update};
            inFlight.guarded = guard != nullptr;
            inFlight.partial = !asRead;
            keepHeld = keepUpdated;
            std::optional<int64_t> updated =
                confirmed(collection, collection.Update(filter, update, false, false));
            inFlight = {};
            // A document that already holds the change (the row's earlier
            // post was written after its answer was given up) is this
            // row's write: the row is accepted.
            const TMongoGridPaging::TUnanswered* earlier = guard ? unanswered(row) : nullptr;
            if (updated == 0 && earlier && updateAlreadyStored(collection, id, *guard, *update, !asRead))
              updated.reset();
            // A document stored as that earlier write left it, which the
            // user changed again since: the change is written onto it,
            // guarded by it, as if that write's answer had come.
            if (updated == 0 && earlier && earlier->sent && earlier->update) {
              const IBSONObject sent = earlier->sent;
              if (const IBSONObject onto = updateOntoEarlierWrite(*guard, *earlier->update, *update, !asRead);
                  onto && onto->Count() > 0) {
                inFlight = {row, id, false, documentAfterUpdate(*sent, *onto), onto, true, !asRead};
                keepHeld = keepUpdated;
                updated = confirmed(
                    collection,
                    collection.Update(mongoGuardSelector(id, sent.get(), onto, !asRead), onto, false, false));
                inFlight = {};
              }
            }
            if (updated == 0) {
              // Reported; the row keeps its changes and the stored document
              // (another client's change, if any) stays as it is.
              reports.push_back(guard && stillStored(collection, id) ? mongoDocumentConflictText(id)
                                                                     : mongoDocumentGoneText(id));
              continue;
            }
            keepUpdated();
          }
        }
      } else if (status == kStatusDeleted && !row->isVisible() && findIdColumn(grid) >= 0) {
        const Variant id = mongoRowIdentifier(grid, row);
        // A row read from the server (it has its copy) must remove its
        // document; a row added and deleted before a post may find none.
        // A document already gone is reported once: what the deletion asked
        // for holds, so the row leaves the change list.
        if (!id.isNull()) {
          const IBSONObject guard = mongoGuardAsRead(grid, row);
          const bool partial = !mongoDocumentAsRead(grid, row);
          inFlight = {row, id, true, nullptr, nullptr, guard != nullptr, partial};
          std::optional<int64_t> removed =
              confirmed(collection, collection.Remove(mongoGuardSelector(id, guard.get(), nullptr, partial)));
          inFlight = {};
          // Stored as the row's earlier update left it, whose answer never
          // came: removed as so stored, as if that answer had come.
          if (removed == 0 && row->copy())
            if (const TMongoGridPaging::TUnanswered* earlier = unanswered(row); earlier && earlier->sent) {
              const IBSONObject sent = earlier->sent;
              inFlight = {row, id, true, nullptr, nullptr, true, partial};
              removed = confirmed(collection,
                                  collection.Remove(mongoGuardSelector(id, sent.get(), nullptr, partial)));
              inFlight = {};
            }
          if (removed == 0 && row->copy()) {
            // Changed by another client since the read: that change stays,
            // and so does the deletion, unposted.
            if (guard && stillStored(collection, id)) {
              reports.push_back(mongoDocumentConflictNotRemovedText(id));
              continue;
            }
            // Gone: the row's earlier removal whose answer never came was
            // carried out after all; otherwise someone else removed it.
            if (!unknownBefore(row)) reports.push_back(mongoDocumentNotRemovedText(id));
          }
        }
      }
      written.push_back(row);
    }
  } catch (const EMongoPostError&) {
    acceptWrittenRows(grid, state, written);
    paging.documentsRead = static_cast<int>(state.storedRows);
    settle();
    throw;
  } catch (const EMongoException& e) {
    // The connection failed (a wait timed out or was cancelled, the server
    // went away): what was written is accepted, and the message says what
    // was posted, what was not, and the write whose answer never came.
    // That write is read back first, on waits of its own: held, its row is
    // posted; not held, it is not posted and keeps its mark. Only a read
    // back that cannot be made leaves its outcome unknown.
    const auto* unread = dynamic_cast<const EMongoOutcomeUnknown*>(&e);
    bool unknown = inFlight.row && (dynamic_cast<const EMongoProviderException*>(&e) || unread);
    // Not held: the write may still reach the server, so the next post
    // takes it for the row's own, as one whose answer never came.
    bool notHeld = false;
    if (unknown && !unread && current) {
      try {
        if (beforeReadBack) beforeReadBack();
        const TBSONItem* sentId = inFlight.sent ? mongoIdentifierItem(*inFlight.sent) : nullptr;
        const Variant readId = inFlight.id.isNull() && sentId ? sentId->Value() : inFlight.id;
        if (writeHolds(*current, readId, inFlight.removal, inFlight.sent, inFlight.update,
                       inFlight.partial)) {
          if (keepHeld) keepHeld();
          written.push_back(inFlight.row);
        } else {
          notHeld = true;
        }
        unknown = false;
      } catch (const std::exception&) {
        // Not readable: told as unknown, as before the read back.
      }
    }
    acceptWrittenRows(grid, state, written);
    paging.documentsRead = static_cast<int>(state.storedRows);
    settle();
    if (notHeld) {
      std::erase_if(paging.unknownOutcome,
                    [&](const TMongoGridPaging::TUnanswered& entry) { return entry.row == inFlight.row; });
      paging.unknownOutcome.push_back({inFlight.row, inFlight.sent, inFlight.update});
    }
    if (unknown) {
      std::erase_if(paging.unknownOutcome,
                    [&](const TMongoGridPaging::TUnanswered& entry) { return entry.row == inFlight.row; });
      paging.unknownOutcome.push_back({inFlight.row, inFlight.sent, inFlight.update});
    }
    TMongoPostOutcome outcome;
    outcome.posted = written.size();
    outcome.unknown = unknown;
    outcome.unknownId = unknown ? inFlight.id : Variant::Null();
    outcome.unknownRemoval = unknown && inFlight.removal;
    outcome.notPosted = list.size() - written.size() - (unknown ? 1 : 0);
    throw EMongoPostError(std::string(e.what()) + "\r\n" +
                          mongoPostInterruptedText(outcome, unread ? unread->reason : std::string()));
  } catch (...) {
    acceptWrittenRows(grid, state, written);
    paging.documentsRead = static_cast<int>(state.storedRows);
    settle();
    throw;
  }
  if (written.size() == list.size())
    acceptPostedChanges(grid, state);
  else
    acceptWrittenRows(grid, state, written);
  paging.documentsRead = static_cast<int>(state.storedRows);
  settle();
  if (notSent && cancelled) *cancelled = cancelledPostText(written.size(), *notSent, list.size());
  return reports;
}

// ---- Value panel ----------------------------------------------------------------

std::optional<nlohmann::ordered_json> mongoPanelJson(const std::string& text) {
  return parseShownJson(text, true);
}

std::optional<nlohmann::ordered_json> mongoCellJson(const Variant& cell) { return jsonContainerOfCell(cell); }

std::string mongoPanelJsonText(const nlohmann::ordered_json& value) {
  std::vector<std::optional<double>> marks;
  nlohmann::ordered_json nulls = value;
  nonNumbersAsNulls(nulls, marks);
  std::string text = readableJsonText(nulls);
  if (std::none_of(marks.begin(), marks.end(), [](const auto& d) { return d.has_value(); })) return text;
  // The nulls of the text, outside its strings, in text order: those that
  // stand for a double that is no number become the grid's word for it.
  std::string out;
  out.reserve(text.size());
  size_t next = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      out += c;
      if (c == '\\' && i + 1 < text.size())
        out += text[++i];
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') inString = true;
    if (c == 'n' && text.compare(i, 4, "null") == 0 && next < marks.size()) {
      if (const std::optional<double> d = marks[next++]) {
        out += std::isnan(*d) ? "NAN" : *d > 0 ? "INF" : "-INF";
        i += 3;
        continue;
      }
    }
    out += c;
  }
  return out;
}

// ---- JSON document view -----------------------------------------------------

nlohmann::ordered_json mongoRowJsonMember(const Variant& cell) {
  // A document or list is read in the form the grid shows it, the doubles
  // that are no numbers included; those become the texts the view shows
  // them as, which a post reads back as the doubles stored.
  if (std::optional<nlohmann::ordered_json> shown = jsonContainerOfCell(cell)) {
    nonNumbersAsTexts(*shown);
    return std::move(*shown);
  }
  return rowJsonMember(cell);
}

nlohmann::ordered_json mongoRowJsonDocument(const GridModel& grid, const GridRow& row) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  TJsonMembers members(doc);
  for (int column : grid.visibleColumns()) {
    const std::string name = memberNameOfColumn(grid, column);
    if (name.empty()) continue;
    nlohmann::ordered_json member = mongoRowJsonMember(row.value(column));
    if (!member.is_discarded()) members[name] = std::move(member);
  }
  return doc;
}

bool mongoViewerLeavesRow(const GridModel& grid, const GridRow& row, const nlohmann::ordered_json& document) {
  const nlohmann::ordered_json shown = mongoRowJsonDocument(grid, row);
  if (!sameMongoJson(document, shown)) return false;
  const IBSONObject asRead = mongoGuardAsRead(grid, &row);
  return !asRead || !membersTypeZeroOverNegativeZero(document, shown, *asRead);
}

GridRow* findNodeById(const GridModel& grid, const nlohmann::ordered_json& document) {
  if (!document.is_object()) return nullptr;
  auto it = document.find("_id");
  if (it == document.end() || it->is_null()) return nullptr;
  const int column = findIdColumn(grid);
  if (column < 0) return nullptr;
  for (int i = 0; i < grid.topRowCount(); ++i) {
    GridRow* row = grid.topRow(i);
    if (row->copyOf() || !row->isVisible()) continue;
    const Variant& cell = row->value(column);
    if (cell.isNull()) continue;
    // The values compared, as the viewer was given them: never a text of
    // one against the text of the other (layouts and number forms differ).
    const nlohmann::ordered_json id = rowJsonMember(cell);
    if (!id.is_discarded() && id == *it) return row;
  }
  return nullptr;
}

namespace {

// Whether the document names the row's stored document: its "_id" equals the
// row's "_id" as the viewer was given it (both absent counts as equal).
bool sameDocumentId(const GridModel& grid, const GridRow& row, const nlohmann::ordered_json& document) {
  const int column = findIdColumn(grid);
  nlohmann::ordered_json rowId(nlohmann::ordered_json::value_t::discarded);
  if (column >= 0 && !noValue(row.value(column))) rowId = rowJsonMember(row.value(column));
  auto it = document.is_object() ? document.find("_id") : document.end();
  const bool documentHasId = it != document.end() && !it->is_null();
  if (rowId.is_discarded() || !documentHasId) return rowId.is_discarded() && !documentHasId;
  return rowId == *it;
}

}  // namespace

GridRow* writeMongoJsonDocument(GridModel& grid, const nlohmann::ordered_json& document, GridRow* source) {
  // A document whose "_id" the user changed is another document: the row
  // that has it, or a new one; the source row keeps its stored document.
  GridRow* target = source && sameDocumentId(grid, *source, document) ? source : findNodeById(grid, document);
  // A stored row stays the row of its document: only a document that is no
  // row's becomes a new row.
  const bool inserted = !target;
  if (!target) target = grid.addRow();
  grid.markRowEdited(target, inserted);
  // A member of the viewed row that comes back as the viewer showed it
  // keeps its cell as read: its text read again by the rules for typed
  // text could take another type (a stored text "true" would come back a
  // Boolean).
  std::vector<int> asShown;
  if (target == source && document.is_object()) {
    const IBSONObject asRead = mongoGuardAsRead(grid, target);
    for (const auto& [name, value] : document.items()) {
      const int c = mongoMemberColumn(grid, name);
      if (c < 0) continue;
      const nlohmann::ordered_json shown = mongoRowJsonMember(target->value(c));
      const TBSONItem* item = asRead ? exactItem(*asRead, name) : nullptr;
      if (sameMongoJson(value, shown) && !(item && zeroTypedOverNegativeZero(value, shown, *item)))
        asShown.push_back(c);
    }
  }
  const auto keeps = [&asShown](int c) { return std::find(asShown.begin(), asShown.end(), c) != asShown.end(); };
  grid.beginUpdate();
  // A member with an empty name is not part of the viewer's document
  // (rowJsonDocument leaves it out): the user did not remove it.
  for (int c : grid.visibleColumns())
    if (!memberNameOfColumn(grid, c).empty() && !keeps(c)) grid.setValue(target, c, Variant::Null());
  if (document.is_object()) {
    for (const auto& [name, value] : document.items()) {
      int c = mongoMemberColumn(grid, name);
      if (c >= 0 && keeps(c)) continue;
      if (c < 0) {
        c = addMongoMemberColumn(grid, name);
        grid.setColumnWidth(c, kJsonAddedColumnWidth);
      }
      // A JSON Boolean is put as the Boolean it is: its text ("True") would
      // be a text typed over a stored text member, which stays a text.
      grid.setValue(target, c, value.is_boolean() ? Variant(value.get<bool>()) : jsonCellValue(value));
    }
  }
  grid.endUpdate();
  return target;
}

// ---- New attribute ----------------------------------------------------------

std::string mongoNewAttributeError(const GridModel& grid, const std::string& name, const std::string& collection) {
  const std::string trimmed = detail::trimText(name);
  if (trimmed.empty()) return "Atribute name is not specified.";
  if (lower(trimmed) == "_id") return "Unable to specify reserved attribute name _id.";
  for (int c = 0; c < grid.columnCount(); ++c)
    if (lower(grid.column(c).caption) == lower(trimmed)) return "Attrubute already exists in collection " + collection;
  return {};
}
