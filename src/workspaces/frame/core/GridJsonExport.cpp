/*
 * Turns grid rows into JSON along two paths. The export path resolves the columns once, builds a
 * document per shown row through the virtual rowDocument and cellValue, and writes through a
 * TWholeFileWriter that replaces the target only on commit. The viewing path, rowJsonDocument,
 * takes one row and does not look at the TGridJsonRules settings. In both, a discarded JSON value
 * means that the cell adds no member, which is distinct from a JSON null.
 */
#include "workspaces/frame/core/GridJsonExport.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "access/bson/DocumentConversions.h"
#include "access/bson/JsonMembers.h"
#include "access/bson/JsonNumberText.h"
#include "shell/core/CellTyping.h"
#include "shell/core/FileHelpers.h"
#include "shell/core/GridExport.h"
#include "shell/core/GridConversions.h"
#include "shell/core/JSONText.h"

namespace {

// The match is by substring, so a wrapped type such as "frozen<list<int>>" counts as well.
bool isCollectionType(const std::string& type) {
  const QString t = QString::fromStdString(type).toLower();
  return t.contains("map<") || t.contains("set<") || t.contains("list<");
}

bool holdsJsonBrackets(const std::string& text) {
  const auto has = [&text](char c) { return text.find(c) != std::string::npos; };
  return (has('{') && has('}')) || (has('[') && has(']'));
}

// Every byte up to 32 counts as blank. The unsigned cast keeps the bytes of UTF-8 letters, which a
// signed char holds as negative numbers, from being trimmed. The view points into text, which must
// outlive it.
std::string_view trimmedView(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  return std::string_view(text).substr(b, e - b);
}

nlohmann::ordered_json discarded() {
  return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
}

}  // namespace

// Minus zero compares equal to 0, so only signbit tells it from plain zero. Objects and lists are
// walked recursively and changed in place.
void negativeZerosAsText(nlohmann::ordered_json& value) {
  if (value.is_number_float() && value.get<double>() == 0 && std::signbit(value.get<double>()))
    value = jsonNumberText("-0.0");
  else if (value.is_structured())
    for (nlohmann::ordered_json& inner : value) negativeZerosAsText(inner);
}

std::string captionColumnType(const std::string& caption) {
  const size_t open = caption.find('(');
  if (open == std::string::npos) return {};
  const size_t close = caption.find(')', open + 1);
  return detail::trimText(caption.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1));
}

static bool isBooleanWord(const std::string& text, bool& value) {
  const std::string_view t = trimmedView(text);
  if (t.size() != 4 && t.size() != 5) return false;
  auto is = [&t](std::string_view word) {
    return t.size() == word.size() && std::equal(t.begin(), t.end(), word.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == b;
           });
  };
  if (is("true")) return value = true, true;
  if (is("false")) return value = false, true;
  return false;
}

// The order of the tests decides the result: blanks go first, collection text is returned before
// the JSON parse could nest it, and a number is tried only once nesting and the Boolean words have
// failed.
nlohmann::ordered_json TGridJsonRules::cellValue(const Variant& value, const std::string& columnType) const {
  if (value.isNull() || value.isEmpty()) return discarded();
  if (!value.isText()) {
    nlohmann::ordered_json member = jsonOfCellValue(value);
    if (numbersByText) negativeZerosAsText(member);
    return member;
  }
  const std::string& text = value.text();
  if (trimmedView(text).empty()) return discarded();
  if (collectionsAsText && isCollectionType(columnType)) return text;
  // Nested numbers are read the way top-level ones are written below.
  if (holdsJsonBrackets(text))
    if (auto nested = parseJsonContainer(text, numbersFromText && numbersByText)) {
      if (numbersFromText && numbersByText) negativeZerosAsText(*nested);
      return std::move(*nested);
    }
  bool flag = false;
  if (value.kind() == varString && isBooleanWord(text, flag)) return flag;
  if (numbersFromText)
    if (auto number = exactNumberOfText(text)) return jsonOfCellValue(*number);
  // Reached only when exactNumberOfText gave nothing: "42" has already left as a number, while
  // "1e400" gets here and keeps its digits.
  if (numbersFromText && numbersByText && !isJsonTextValue(value) && isJsonNumberSyntax(text) &&
      !jsonNumberHeldExactly(text))
    return jsonNumberText(text);
  // Double quotes travel as "&quot;" (escapeQuotes).
  if (text.find('"') == std::string::npos) return text;
  std::string escaped;
  escaped.reserve(text.size() + 16);
  for (const char c : text) {
    if (c == '"')
      escaped += "&quot;";
    else
      escaped += c;
  }
  return escaped;
}

// With the kept name "f(x)" and the caption "f(x) (int)" the type is "int"; reading the whole
// caption would give "x".
std::string columnTypeNote(const GridModel& grid, int column) {
  const std::string caption = grid.columnCaption(column);
  const auto kept = keptColumnMemberName(grid, column);
  if (!kept) return captionColumnType(caption);
  // A kept name is never read for a type: only what follows it is.
  return caption.compare(0, kept->size(), *kept) == 0 ? captionColumnType(caption.substr(kept->size())) : std::string();
}

std::vector<TGridJsonRules::Column> TGridJsonRules::documentColumns(const GridModel& grid) const {
  std::vector<Column> columns;
  for (int column : grid.visibleColumns()) {
    std::string name = memberNameOfColumn(grid, column);
    if (name.empty() || std::find(leftOut.begin(), leftOut.end(), name) != leftOut.end()) continue;
    columns.push_back({column, std::move(name), columnTypeNote(grid, column)});
  }
  return columns;
}

nlohmann::ordered_json TGridJsonRules::rowDocument(const GridModel&, const GridRow& row,
                                                   const std::vector<Column>& columns) const {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  TJsonMembers members(doc);
  for (const Column& c : columns) {
    // c.index addresses the row directly, so columns must come from the grid that holds the row.
    // If every cell is discarded the object stays empty, and exportGridJson writes nothing for it.
    nlohmann::ordered_json member = cellValue(row.value(c.index), c.type);
    if (!member.is_discarded()) members[c.name] = std::move(member);
  }
  return doc;
}

nlohmann::ordered_json rowJsonMember(const Variant& cell) {
  Variant value = cell;
  // A text that reads as a number is that number; "NaN" and "Infinity",
  // which JSON cannot hold, stay the texts they are (as a number they would
  // come back from the viewer as null).
  if (value.isText())
    if (auto number = exactNumberOfText(cellTextOf(value)); number && std::isfinite(number->asDouble())) value = *number;
  // A whole number held as a floating-point cell (a grid keeps a 64-bit
  // integer within 2^53 that way) reads as the integer it is.
  if (value.isFloat()) value = typedCellValue(value, false);
  if (value.isText()) {
    const std::string text = cellTextOf(value);
    if (holdsJsonBrackets(text))
      if (auto nested = parseJsonContainer(text)) return std::move(*nested);
  }
  // addJsonMember adds to an object, so a throwaway one catches the value under the key "v"; when
  // the key is missing afterwards, the cell gives no member.
  nlohmann::ordered_json holder = nlohmann::ordered_json::object();
  addJsonMember(&holder, "v", value);
  auto it = holder.find("v");
  return it == holder.end() ? nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded) : std::move(*it);
}

nlohmann::ordered_json rowJsonDocument(const GridModel& grid, const GridRow& row) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  TJsonMembers members(doc);
  for (int column : grid.visibleColumns()) {
    const std::string name = memberNameOfColumn(grid, column);
    if (name.empty()) continue;
    nlohmann::ordered_json member = rowJsonMember(row.value(column));
    if (!member.is_discarded()) members[name] = std::move(member);
  }
  return doc;
}

std::string exportProgressText(int64_t rows, int64_t total, const std::string& noun) {
  return "Export Progress :: " + std::to_string(rows) + " of " + std::to_string(total) + " " + noun + " exported.";
}

TGridJsonExportResult exportGridJson(const GridModel& grid, const std::string& path, const TGridJsonRules& rules,
                                     IExportProgress* progress) {
  TGridJsonExportResult result;
  const std::vector<GridRow*> rows = shownGridRows(grid);
  const int64_t total = static_cast<int64_t>(rows.size());
  // Written beside the file and named once whole: a failed or cancelled
  // export leaves the file under the name as it was.
  TWholeFileWriter whole(path);
  FILE* file = whole.open();
  if (!file) {
    result.error = "The file cannot be written: " + path + " (" + whole.openFailure(errno) + ")";
    return result;
  }
  // A zero error number becomes EIO, so the message does not name success as its cause. The lambda
  // only records the error; the loop has to break by itself.
  auto fail = [&](int err) {
    result.error = "The file cannot be written: " + path + " (" + std::strerror(err ? err : EIO) + ")";
  };
  const std::vector<TGridJsonRules::Column> columns = rules.documentColumns(grid);
  std::string text;
  for (GridRow* row : rows) {
    const nlohmann::ordered_json doc = rules.rowDocument(grid, *row, columns);
    if (!doc.empty()) {
      text = readableJsonLayout(doc, JsonNumberForm::shortest, 4);
      text += "\r\n";
      // Clearing errno keeps an older error from being reported for this write. The flush after
      // each document makes a full disk show at this row, before it is counted.
      errno = 0;
      if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0) {
        fail(errno);
        break;
      }
      ++result.documents;
    }
    // A row without members counts here too, so the progress reaches total even when fewer
    // documents are written.
    ++result.rows;
    if (progress) {
      // Multiplying before the integer division matters: 1 of 3 rows gives 100 / 3 = 33, while 1 /
      // 3 would already be 0.
      const int percent = static_cast<int>(total ? result.rows * 100 / total : 100);
      // Asked after the row is written and counted, so a false at the last row still cancels and
      // discards the whole export.
      if (!progress->exportProgress(result.rows, total, percent, exportProgressText(result.rows, total, rules.noun))) {
        result.cancelled = true;
        break;
      }
    }
  }
  // Only a complete export replaces the file: a cancelled one leaves it as
  // it was, as a failed one does.
  if (!result.error.empty() || result.cancelled)
    whole.discard();
  else if (const int error = whole.commit())
    fail(error);
  // rows and documents keep their counts after a failure or a cancel, though the file was not
  // replaced, so error and cancelled must be looked at first.
  return result;
}
