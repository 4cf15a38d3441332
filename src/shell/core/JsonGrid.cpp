#include "shell/core/JsonGrid.h"

#include <QString>
#include <algorithm>
#include <climits>
#include <functional>
#include <vector>

#include "access/bson/DocumentConversions.h"
#include "access/bson/JsonNumberText.h"
#include "platform/grid/GridRows.h"
#include "shell/core/CellTyping.h"
#include "shell/core/GridConversions.h"
#include "shell/core/JsonTree.h"

namespace {

using json = nlohmann::ordered_json;

bool sameText(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// The column of a member: the first whose member name (memberNameOfColumn)
// equals the name ignoring letter case, else -1.
int existingMemberColumn(const GridModel& grid, const std::string& name) {
  for (int c = 0; c < grid.columnCount(); ++c)
    if (sameText(memberNameOfColumn(grid, c), name)) return c;
  return -1;
}

// A new column captioned with a member's own name, kept whole.
int addMemberColumn(GridModel& grid, const std::string& name) {
  const int c = grid.addColumn(name);
  keepWholeColumnName(grid, c);
  return c;
}

// The column of a member, made when there is none.
int memberColumn(GridModel& grid, const std::string& name) {
  const int c = existingMemberColumn(grid, name);
  return c >= 0 ? c : addMemberColumn(grid, name);
}

// The columns of an object's members, in member order. A member takes the
// column named exactly as it is; any other the first column whose name
// equals its own ignoring letter case and that no other member of the
// object took; else a new column (`add`). Members whose names differ only in
// letter case thus keep a column each, and so their values, while members
// of different objects still share a column.
std::vector<int> objectMemberColumns(GridModel& grid, const json& object,
                                     const std::function<int(const std::string&)>& add) {
  std::vector<int> columns(object.size(), -1);
  std::vector<bool> taken(static_cast<size_t>(grid.columnCount()), false);
  size_t i = 0;
  for (const auto& [name, unused] : object.items()) {
    for (int c = 0; c < grid.columnCount(); ++c)
      if (!taken[static_cast<size_t>(c)] && memberNameOfColumn(grid, c) == name) {
        columns[i] = c;
        taken[static_cast<size_t>(c)] = true;
        break;
      }
    ++i;
  }
  i = 0;
  for (const auto& [name, unused] : object.items()) {
    if (columns[i] < 0) {
      for (int c = 0; c < static_cast<int>(taken.size()) && columns[i] < 0; ++c)
        if (!taken[static_cast<size_t>(c)] && sameText(memberNameOfColumn(grid, c), name)) columns[i] = c;
      if (columns[i] < 0) columns[i] = add(name);
      if (static_cast<size_t>(columns[i]) < taken.size()) taken[static_cast<size_t>(columns[i])] = true;
    }
    ++i;
  }
  return columns;
}

bool isListOfObjects(const json& list) {
  bool object = false;
  for (const json& item : list) {
    if (item.is_object())
      object = true;
    else if (!item.is_null())
      return false;
  }
  return object;
}

// The cell of a value the grid is given (loaded, or handed back by the
// viewer): a null is kept as one and a blank text as it is (neither has
// anything to unescape), so that the rebuilt value gives them back; a cell
// the user empties is left out. A sub-document or list is its text in the
// window's form.
Variant givenCellValue(const json& value, const TJsonTextForm& form) {
  if (value.is_null()) return Variant::asStored(Variant::Null());
  if (value.is_string() && detail::isBlank(value.get_ref<const std::string&>()))
    return Variant::wideText(value.get<std::string>());
  if (form.write && (value.is_object() || value.is_array())) return Variant(form.text(value));
  return jsonCellValue(value);
}

// Whether two cells hold the same: kind, mark and value.
bool sameCell(const Variant& a, const Variant& b) {
  if (a.type() != b.type() || a.isStored() != b.isStored()) return false;
  if (a.isText()) return a.text() == b.text();
  if (a.isInterface()) return false;
  if (a.isFloat() || a.isDateTime()) return a.rawDouble() == b.rawDouble();
  if (a.isBoolean()) return a.rawBool() == b.rawBool();
  return a.rawInt() == b.rawInt();
}

// Sets a cell from a value the grid is given, kept in `given`.
void setGivenCell(GridModel& grid, GridRow* row, int column, const json& value, TJsonGridGiven* given,
                  const TJsonTextForm& form) {
  grid.setValue(row, column, givenCellValue(value, form));
  if (given) given->set(row, column, value);
}

void fillObjectRow(GridModel& grid, GridRow* row, const json& object, TJsonGridGiven* given,
                   const TJsonTextForm& form) {
  const std::vector<int> columns =
      objectMemberColumns(grid, object, [&grid](const std::string& name) { return addMemberColumn(grid, name); });
  size_t i = 0;
  for (const auto& [name, value] : object.items()) setGivenCell(grid, row, columns[i++], value, given, form);
}

void checkStop(const std::atomic<bool>* stop) {
  if (stop && *stop) throw EJsonGridStopped();
}

json objectOfRow(const GridModel& grid, const GridRow* row, bool numbersByText, const TJsonGridGiven* given,
                 const std::atomic<bool>* stop, const TJsonTextForm& form) {
  json object = json::object();
  for (int c = 0; c < grid.columnCount(); ++c) {
    checkStop(stop);
    if (const json* kept = given ? given->valueOf(row, c, row->value(c), form) : nullptr)
      object[memberNameOfColumn(grid, c)] = *kept;
    else
      addObjectValue(object, memberNameOfColumn(grid, c), row->value(c), numbersByText, form);
  }
  return object;
}

// What a cell adds: a null as given, a text as given (however blank);
// nothing (a discarded value) for other Null and blank cells. A text that
// holds a sub-document or list is read in the window's form.
json cellJson(const Variant& cell, bool numbersByText, const TJsonTextForm& form) {
  if (cell.isNull() && cell.isStored()) return json(nullptr);
  if (cell.isNull() || cell.isEmpty()) return json(json::value_t::discarded);
  const std::string text = cellTextOf(cell);
  if (!cell.isInterface() && detail::isBlank(text))
    return isJsonTextValue(cell) ? json(text) : json(json::value_t::discarded);
  if (!isJsonTextValue(cell) && cell.isText())
    if (auto nested = form.parse(text, numbersByText)) return std::move(*nested);
  return typedCellJson(cell, true, numbersByText);
}

}  // namespace

void TJsonGridGiven::setRow(const GridRow* row, const json& item) {
  if (item.is_null() || (item.is_object() && item.empty()))
    FEmptyRows[row] = item;
  else
    FEmptyRows.erase(row);
}

const json* TJsonGridGiven::valueOf(const GridRow* row, int column, const Variant& cell,
                                    const TJsonTextForm& form) const {
  const auto r = FCells.find(row);
  if (r == FCells.end()) return nullptr;
  const auto c = r->second.find(column);
  if (c == r->second.end() || !sameCell(givenCellValue(c->second, form), cell)) return nullptr;
  return &c->second;
}

Variant jsonCellValue(const json& value) {
  if (value.is_object() || value.is_array()) return Variant(readableJsonText(value));
  if (value.is_null()) return Variant::Null();
  // A number held by its text shows that text, every digit of it.
  if (isJsonNumberText(value)) return Variant::ansiText(jsonNumberTextOf(value));
  if (value.is_boolean()) return Variant::ansiText(value.get<bool>() ? "True" : "False");
  if (value.is_number_unsigned()) {
    const auto u = value.get<uint64_t>();
    return unescapeValue(u <= static_cast<uint64_t>(INT64_MAX) ? Variant(static_cast<int64_t>(u)) : Variant(u));
  }
  if (value.is_number_integer()) return unescapeValue(Variant(value.get<int64_t>()));
  if (value.is_number()) return unescapeValue(Variant(value.get<double>()));
  if (value.is_string()) {
    const Variant u = unescapeValue(Variant::wideText(value.get<std::string>()));
    return u.isNull() ? u : Variant::wideText(u.text());
  }
  return Variant::Null();
}

TJsonGridShape loadJsonGrid(GridModel& grid, const json& value, bool clear, TJsonGridGiven* given,
                            const TJsonTextForm& form) {
  TJsonGridShape shape;
  shape.list = value.is_array();
  grid.beginUpdate();
  if (clear) {
    grid.clearRows();
    grid.clearColumns();
    if (given) given->clear();
  }
  if ((value.is_object() || value.is_array()) && !value.empty()) {
    json items = value;
    if (value.is_object()) {
      items = json::array();
      items.push_back(value);
    }
    shape.plainValues = value.is_array() && !items.empty() && !isListOfObjects(items);
    const int valueColumn = shape.plainValues ? memberColumn(grid, kJsonValueCaption) : -1;
    for (const json& item : items) {
      GridRow* row = grid.addRow();
      if (shape.plainValues) {
        setGivenCell(grid, row, valueColumn, item, given, form);
        continue;
      }
      if (given) given->setRow(row, item);
      if (item.is_object()) fillObjectRow(grid, row, item, given, form);
    }
  }
  grid.endUpdate();
  return shape;
}

json jsonGridValue(const GridModel& grid, const TJsonGridShape& shape, bool numbersByText,
                   const TJsonGridGiven* given, const std::atomic<bool>* stop, const TJsonTextForm& form) {
  if (grid.topRowCount() == 0 || grid.columnCount() == 0) return shape.list ? json::array() : json::object();
  if (!shape.list && grid.topRowCount() == 1)
    return objectOfRow(grid, grid.topRow(0), numbersByText, given, stop, form);
  json list = json::array();
  const bool plain = shape.plainValues && grid.columnCount() == 1;
  for (int r = 0; r < grid.topRowCount(); ++r) {
    checkStop(stop);
    const GridRow* row = grid.topRow(r);
    if (plain) {
      if (const json* kept = given ? given->valueOf(row, 0, row->value(0), form) : nullptr)
        list.push_back(*kept);
      else
        addListValue(list, row->value(0), numbersByText, form);
      continue;
    }
    json object = objectOfRow(grid, row, numbersByText, given, stop, form);
    if (!object.empty())
      list.push_back(std::move(object));
    else if (const json* item = given ? given->emptyRowItem(row) : nullptr)
      list.push_back(*item);
  }
  return list;
}

void addObjectValue(json& object, const std::string& name, const Variant& cell, bool numbersByText,
                    const TJsonTextForm& form) {
  json v = cellJson(cell, numbersByText, form);
  if (v.is_discarded()) return;
  if (!object.is_object()) object = json::object();
  object[name] = std::move(v);
}

void addListValue(json& list, const Variant& cell, bool numbersByText, const TJsonTextForm& form) {
  json v = cellJson(cell, numbersByText, form);
  if (v.is_discarded()) return;
  if (!list.is_array()) list = json::array();
  list.push_back(std::move(v));
}

void writeJsonDocumentToRow(GridModel& grid, GridRow* row, const json& document, const json* shown,
                            TJsonGridGiven* given, const TJsonTextForm& form) {
  if (!row) return;
  // The cells a document handed back for its row may clear: those of the
  // members the document shown was made of. A column the shown document
  // could not carry (a member with an empty name, a second column of one
  // name) was never in the viewer, so nothing the user did there removed
  // it: its cell stays as it is.
  const std::vector<int> clearable =
      shown && shown->is_object() ? jsonDocumentColumns(grid) : grid.visibleColumns();
  grid.beginUpdate();
  std::vector<int> columns;
  if (document.is_object())
    columns = objectMemberColumns(grid, document, [&grid](const std::string& name) {
      const int c = addMemberColumn(grid, name);
      grid.setColumnWidth(c, kJsonAddedColumnWidth);
      return c;
    });
  // A member handed back as it was shown keeps its cell as it is.
  std::vector<bool> kept(columns.size(), false);
  std::vector<int> keptColumns;
  if (shown && shown->is_object()) {
    size_t i = 0;
    for (const auto& [name, value] : document.items()) {
      const auto it = shown->find(name);
      kept[i] = it != shown->end() && it->dump() == value.dump();
      if (kept[i]) keptColumns.push_back(columns[i]);
      ++i;
    }
  }
  for (int c : clearable)
    if (std::find(keptColumns.begin(), keptColumns.end(), c) == keptColumns.end()) grid.setValue(row, c, Variant::Null());
  size_t i = 0;
  for (const auto& [name, value] : document.items()) {
    if (!kept[i]) setGivenCell(grid, row, columns[i], value, given, form);
    ++i;
  }
  // A document handed back as it was shown leaves the row as it was given.
  if (given && document.is_object() && !(shown && *shown == document)) given->setRow(row, document);
  grid.endUpdate();
}

std::string newAttributeError(const GridModel& grid, const std::string& name) {
  const std::string trimmed = detail::trimText(name);
  if (trimmed.empty()) return "Atribute name is not specified.";
  for (int c = 0; c < grid.columnCount(); ++c)
    if (sameText(grid.column(c).caption, trimmed)) return "Such attrubute already exists.";
  return {};
}

int addAttributeColumn(GridModel& grid, const std::string& name) {
  const int c = grid.addColumn(detail::trimText(name));
  grid.setColumnWidth(c, kJsonAddedColumnWidth);
  return c;
}

int previousPageRow(int firstInView, int rowsInView, int rowCount) {
  if (rowCount <= 0) return -1;
  return std::clamp(firstInView - rowsInView, 0, rowCount - 1);
}

int nextPageRow(int lastInView, int rowsInView, int rowCount) {
  if (rowCount <= 0) return -1;
  const long long target = static_cast<long long>(lastInView) + rowsInView;
  return target > rowCount - 1 ? rowCount - 1 : std::max(0, static_cast<int>(target));
}
