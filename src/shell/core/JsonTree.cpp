/*
 * Turns a JSON object into an editable tree of rows and builds the object again from that tree.
 * Filling writes one row per member or list item, with a marker in the value cell of objects and
 * lists and, for a leaf, its original JSON in a hidden column. Rebuilding descends by those
 * markers and prefers a leaf's original JSON while its cell still shows that value, else it types
 * the cell's content. The rest adds rows to the tree, builds a document from a row of an ordinary
 * grid and finds the neighbouring row to show.
 */
#include "shell/core/JsonTree.h"

#include <algorithm>
#include <climits>

#include "access/bson/DocumentConversions.h"
#include "access/bson/JsonMembers.h"
#include "access/bson/JsonNumberText.h"
#include "access/bson/JsonParse.h"
#include "shell/core/CellTyping.h"
#include "shell/core/GridConversions.h"
#include "shell/core/JSONText.h"

namespace {

using json = nlohmann::ordered_json;

std::string textOf(const GridRow* row, int column) { return cellTextOf(row->value(column)); }

// The marker in the value cell, not the type column, decides what a row is when the tree is
// rebuilt.
bool hasMarker(const GridRow* row, const char* marker) {
  const Variant& v = row->value(kTreeValueColumn);
  return v.isText() && v.text() == marker;
}

bool isContainerRow(const GridRow* row) {
  return hasMarker(row, kJsonObjectMarker) || hasMarker(row, kJsonListMarker);
}

Variant numberValue(const json& v) {
  // Unsigned values that fit go into a signed cell, so 5 has one form however it was parsed; only
  // values from 2^63 up stay unsigned.
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    if (u <= static_cast<uint64_t>(INT64_MAX)) return Variant(static_cast<int64_t>(u));
    return Variant(u);
  }
  if (v.is_number_integer()) return Variant(v.get<int64_t>());
  return Variant(v.get<double>());
}

Variant leafValue(const json& v) {
  if (v.is_boolean()) return Variant::ansiText(v.get<bool>() ? "True" : "False");
  if (v.is_number()) return numberValue(v);
  // A number held by its text shows that text, every digit of it.
  if (isJsonNumberText(v)) return Variant::ansiText(jsonNumberTextOf(v));
  if (v.is_string()) {
    const Variant u = unescapeValue(Variant::wideText(v.get<std::string>()));
    // A blank text shows as an empty cell; keptLeafValue gives the blanks back from the hidden
    // column.
    if (u.isNull() || detail::isBlank(u.text())) return Variant::Null();
    return Variant::wideText(u.text());
  }
  return Variant::Null();
}

// Calls itself once per nesting level, so the depth of the value is the depth of the recursion;
// jsonTextToTree limits it before parsing.
void fillRow(GridModel& tree, GridRow* row, const std::string& name, const json& value) {
  tree.setValue(row, kTreeNameColumn, Variant::ansiText(name));
  if (value.is_object()) {
    tree.setValue(row, kTreeValueColumn, Variant::ansiText(kJsonObjectMarker));
    tree.setValue(row, kTreeTypeColumn, Variant::ansiText(kJsonObjectMarker));
    for (const auto& [k, v] : value.items()) fillRow(tree, tree.addRow(row), k, v);
  } else if (value.is_array()) {
    tree.setValue(row, kTreeValueColumn, Variant::ansiText(kJsonListMarker));
    tree.setValue(row, kTreeTypeColumn, Variant::ansiText(kJsonListMarker));
    int position = 0;
    for (const auto& item : value) fillRow(tree, tree.addRow(row), listItemName(++position), item);
  } else {
    // The hidden copy is wrapped in a one-item list, so 5 is stored as [5]; keptLeafValue accepts
    // only that form.
    tree.setValue(row, kTreeValueColumn, leafValue(value));
    // The value as read, for the way back of a row nobody changed.
    tree.setValue(row, kTreeReadColumn, Variant(jsonTextWithNumbers(json::array({value}), -1)));
  }
}

// Whether a cell still shows what leafValue gave: texts by their text,
// other values by kind and value.
bool sameShown(const Variant& a, const Variant& b) {
  // Null equals only Null, so a cell emptied by the user no longer matches a value that showed as
  // text.
  if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
  if (a.isText() || b.isText()) return a.isText() && b.isText() && a.text() == b.text();
  if (a.kind() != b.kind()) return false;
  if (a.isFloat() || a.isDateTime()) return a.rawDouble() == b.rawDouble();
  if (a.isBoolean()) return a.rawBool() == b.rawBool();
  return a.rawInt() == b.rawInt();
}

// A leaf row's value as read while its cell shows it unchanged: the cell's
// text alone cannot give it back (a quote, a blank text, a text with control
// characters at its ends, a double that is a whole number, -0.0).
std::optional<json> keptLeafValue(const GridRow* row) {
  // Rows the user added have no hidden text, so their cell is typed instead.
  const Variant& read = row->value(kTreeReadColumn);
  if (!read.isText()) return std::nullopt;
  const json kept = parseExactJsonText(read.text());
  if (!kept.is_array() || kept.size() != 1) return std::nullopt;
  // Runs the stored value through leafValue again and compares the result with the cell. A text of
  // two blanks shows as Null; while the cell is Null the two blanks are returned, and once
  // something is typed there the stored value is dropped.
  if (!sameShown(leafValue(kept[0]), row->value(kTreeValueColumn))) return std::nullopt;
  return kept[0];
}

// Declared ahead because nestedValue and containerOf call each other.
json containerOf(const GridRow* row, int depth, bool numbersByText, const std::atomic<bool>* stop);

// The value of a row below the top level; nothing for a row that is skipped.
std::optional<json> nestedValue(const GridRow* row, int depth, bool numbersByText,
                                const std::atomic<bool>* stop) {
  if (isContainerRow(row)) return containerOf(row, depth + 1, numbersByText, stop);
  // A row with children but no marker is neither leaf nor container, so it is left out with
  // everything below it.
  if (row->childCount() > 0) return std::nullopt;
  if (auto kept = keptLeafValue(row)) return kept;
  // Dates are not recognised below the top level; jsonTreeToObject passes true for its own rows.
  return typedCellJson(row->value(kTreeValueColumn), false, numbersByText);
}

// Asked once per row, so a long rebuild ends soon after the flag is set; the exception discards
// the partly built value.
void checkStop(const std::atomic<bool>* stop) {
  if (stop && *stop) throw EJsonTreeStopped();
}

json containerOf(const GridRow* row, int depth, bool numbersByText, const std::atomic<bool>* stop) {
  const bool list = hasMarker(row, kJsonListMarker);
  json out = list ? json::array() : json::object();
  // Members are tracked for objects only; a list takes its items in row order and ignores their
  // names.
  std::optional<TJsonMembers> members;
  if (!list) members.emplace(out);
  for (int i = 0; i < row->childCount(); ++i) {
    checkStop(stop);
    const GridRow* child = row->child(i);
    if (list) {
      if (auto v = nestedValue(child, depth, numbersByText, stop)) out.push_back(std::move(*v));
      continue;
    }
    const std::string name = textOf(child, kTreeNameColumn);
    // The first row with a name wins. A skipped row adds no member, so a later row of the same
    // name can still supply it.
    if (members->contains(name)) continue;
    if (auto v = nestedValue(child, depth, numbersByText, stop)) (*members)[name] = std::move(*v);
  }
  return out;
}

// Gives null for null, which callers use to detect that nothing is focused.
GridRow* topLevelOf(GridRow* row) {
  while (row && row->parent()) row = row->parent();
  return row;
}

}  // namespace

std::string listItemName(int position) { return "<List Item " + std::to_string(position) + ">"; }

// The other functions address these columns by fixed index, so they must be added in this order to
// a tree without columns.
void setupJsonTree(GridModel& tree) {
  tree.addColumn("Document Attribute");
  tree.addColumn("Value");
  tree.setColumnVisible(tree.addColumn("Type"), false);
  tree.setColumnVisible(tree.addColumn("As Read"), false);
}

// Counts open brackets outside strings: {"a":[1,{"b":"["}]} gives 3, as the quoted bracket is not
// visited. Closing brackets without an opening one are ignored, so malformed text cannot push the
// depth below zero.
int jsonTextNesting(const std::string& text) {
  int depth = 0;
  int deepest = 0;
  scanJsonStructure(text, 0, [&](size_t, char c) {
    if (c == '{' || c == '[')
      deepest = std::max(deepest, ++depth);
    else if ((c == '}' || c == ']') && depth > 0)
      --depth;
    return true;
  });
  return deepest;
}

// The top level counts as level 0 of a document.
bool jsonTextTooDeep(const std::string& text) { return jsonTextNesting(text) - 1 > maxDocumentNesting(); }

std::string jsonTooDeepText() {
  return "JSON nested deeper than " + std::to_string(maxDocumentNesting()) + " levels cannot be shown.";
}

bool jsonTextToTree(GridModel& tree, const std::string& text, bool numbersByText) {
  tree.clearRows();
  // Measured on the raw text, so text that is too deep is never parsed or filled in. The rows are
  // already cleared by then, and a false result leaves the tree empty.
  if (jsonTextTooDeep(text)) return false;
  const auto parsed = parseJsonContainer(text, numbersByText);
  if (!parsed || !parsed->is_object()) return false;
  jsonObjectToTree(tree, *parsed);
  return true;
}

// Adds to the rows already there; a caller that wants a fresh tree clears it first, as
// jsonTextToTree does.
void jsonObjectToTree(GridModel& tree, const json& object) {
  if (!object.is_object()) return;
  tree.beginUpdate();
  for (const auto& [k, v] : object.items()) fillRow(tree, tree.addRow(), k, v);
  tree.endUpdate();
}

json jsonTreeToObject(const GridModel& tree, bool numbersByText, const std::atomic<bool>* stop) {
  json out = json::object();
  TJsonMembers members(out);
  for (int i = 0; i < tree.topRowCount(); ++i) {
    checkStop(stop);
    const GridRow* row = tree.topRow(i);
    const std::string name = textOf(row, kTreeNameColumn);
    if (members.contains(name)) continue;
    // Unlike nestedValue, this level turns an empty cell into null itself and types the others
    // with dates.
    if (isContainerRow(row)) {
      members[name] = containerOf(row, 1, numbersByText, stop);
    } else if (row->childCount() == 0) {
      const Variant& v = row->value(kTreeValueColumn);
      if (auto kept = keptLeafValue(row))
        members[name] = std::move(*kept);
      else if (v.isNull())
        members[name] = nullptr;
      else
        members[name] = typedCellJson(v, true, numbersByText);
    }
  }
  return out;
}

TJsonTreeEditing jsonTreeEditing(const GridRow* row) {
  TJsonTreeEditing e;
  if (!row) return e;
  e.valueEditable = !isContainerRow(row);
  // Searching backwards from position 0 tests the prefix only. List item names are generated, and
  // the rebuilt list does not use them.
  e.nameEditable = textOf(row, kTreeNameColumn).rfind("<List Item", 0) != 0;
  return e;
}

// The new row becomes a sibling of the focused one, or a top-level row when nothing is focused.
GridRow* addJsonTreeRow(GridModel& tree, GridRow* focused) {
  GridRow* parent = focused ? focused->parent() : nullptr;
  GridRow* row = tree.addRow(parent);
  // The count already includes the new row, so the third item is named "<List Item 3>".
  if (parent && hasMarker(parent, kJsonListMarker))
    tree.setValue(row, kTreeNameColumn, Variant::ansiText(listItemName(parent->childCount())));
  return row;
}

// Replaces the focused row's value with the marker; a row that is already an object just gains
// another child. List rows are refused, as their children would change from items to members.
GridRow* nestJsonTreeObject(GridModel& tree, GridRow* focused) {
  if (!focused || hasMarker(focused, kJsonListMarker)) return nullptr;
  tree.setValue(focused, kTreeValueColumn, Variant::ansiText(kJsonObjectMarker));
  tree.setValue(focused, kTreeTypeColumn, Variant::ansiText(kJsonObjectMarker));
  return tree.addRow(focused);
}

GridRow* nestJsonTreeList(GridModel& tree, GridRow* focused) {
  if (!focused || hasMarker(focused, kJsonObjectMarker)) return nullptr;
  tree.setValue(focused, kTreeValueColumn, Variant::ansiText(kJsonListMarker));
  tree.setValue(focused, kTreeTypeColumn, Variant::ansiText(kJsonListMarker));
  GridRow* child = tree.addRow(focused);
  tree.setValue(child, kTreeNameColumn, Variant::ansiText(listItemName(focused->childCount())));
  return child;
}

// Columns without a name, and later columns repeating a name, add nothing, so the first visible
// column of a name supplies its value.
json jsonDocumentOfRow(const GridModel& grid, const GridRow* row, bool withDates, bool numbersByText) {
  json out = json::object();
  if (!row) return out;
  TJsonMembers members(out);
  for (int c : grid.visibleColumns()) {
    const std::string name = memberNameOfColumn(grid, c);
    if (name.empty() || members.contains(name)) continue;
    const Variant v = typedCellValue(row->value(c), withDates);
    // Text that came from a JSON string stays a string even if it looks like {"a":1}; only other
    // text is tried as a nested object or list.
    if (!isJsonTextValue(v) && v.isText())
      if (auto nested = parseJsonContainer(v.text(), numbersByText)) {
        members[name] = std::move(*nested);
        continue;
      }
    members[name] = typedCellJson(row->value(c), withDates, numbersByText);
  }
  return out;
}

// Must skip the same columns as jsonDocumentOfRow, because writeJsonDocumentToRow empties the
// columns returned here. The null members only mark names as used.
std::vector<int> jsonDocumentColumns(const GridModel& grid) {
  std::vector<int> columns;
  json names = json::object();
  TJsonMembers members(names);
  for (int c : grid.visibleColumns()) {
    const std::string name = memberNameOfColumn(grid, c);
    if (name.empty() || members.contains(name)) continue;
    members[name] = nullptr;
    columns.push_back(c);
  }
  return columns;
}

// Focus on a nested row counts as focus on its top-level row, and hidden rows are passed over.
// Without focus the first visible row is returned; null means there is none before.
GridRow* previousDocumentRow(const GridModel& grid) {
  GridRow* focused = topLevelOf(grid.focusedRow());
  const int from = focused ? focused->index() - 1 : 0;
  if (!focused) {
    for (int i = 0; i < grid.topRowCount(); ++i)
      if (grid.topRow(i)->isVisible()) return grid.topRow(i);
    return nullptr;
  }
  for (int i = from; i >= 0; --i)
    if (grid.topRow(i)->isVisible()) return grid.topRow(i);
  return nullptr;
}

// Mirrors previousDocumentRow, but without focus it starts from the last visible row.
GridRow* nextDocumentRow(const GridModel& grid) {
  GridRow* focused = topLevelOf(grid.focusedRow());
  if (!focused) {
    for (int i = grid.topRowCount() - 1; i >= 0; --i)
      if (grid.topRow(i)->isVisible()) return grid.topRow(i);
    return nullptr;
  }
  for (int i = focused->index() + 1; i < grid.topRowCount(); ++i)
    if (grid.topRow(i)->isVisible()) return grid.topRow(i);
  return nullptr;
}
