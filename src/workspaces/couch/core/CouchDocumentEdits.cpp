/*
 * Converts between a document as stored, the form a view shows of it, and the cells of a grid row,
 * and decides whether a write would land on what the user saw. sameAsViewed is the base test: the
 * check for a changed document, the check of a single edited member and the recovery of stored
 * digits rest on it, and it leans on viewedForm for numbers held by their text. For writing,
 * couchChangedColumns picks the cells that count, and storedKindMember settles each member's JSON
 * kind before changedMemberValue merges a text edit into the stored text. Nothing here keeps state
 * between calls.
 */
#include "workspaces/couch/core/CouchDocumentEdits.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

#include "access/bson/DocumentConversions.h"
#include "access/bson/JsonMembers.h"
#include "access/bson/JsonNumberText.h"
#include "access/bson/JsonParse.h"
#include "access/bson/StoredJsonText.h"
#include "access/couch/CouchText.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/GridRows.h"
#include "shell/core/CellTyping.h"
#include "shell/core/GridExport.h"
#include "shell/core/JsonGrid.h"
#include "workspaces/frame/core/GridJsonExport.h"
#include "workspaces/frame/core/WorkspaceGrid.h"

using json = nlohmann::ordered_json;

std::string couchConflictText() { return "Error: conflict. Reason: Document update conflict."; }

std::string couchAddSentUnderText(const std::string& id) {
  return "Data change error: the added document was sent with _id: " + id +
         ", and whether it was stored is unknown: its _id cannot be changed now. Put that _id back, or "
         "refresh to "
         "see what is stored.";
}

// The arguments are not interchangeable: a stored number beyond a double's range equals a viewed
// null, but not the other way round. viewedForm never returns a number held by its text, so each
// of the first two recursions happens at most once per value.
bool sameAsViewed(const json& stored, const json& viewed) {
  // A number held by its text shows as a view shows the number.
  if (isJsonNumberText(stored)) return sameAsViewed(viewedForm(stored), viewed);
  if (isJsonNumberText(viewed)) return sameAsViewed(stored, viewedForm(viewed));
  // Compared as doubles before the type check, because 8 and 8.0 have different JSON types and
  // would be refused there. Integers that round to one double also count as equal:
  // 9007199254740993 and 9007199254740992.
  if (stored.is_number() && viewed.is_number()) return stored.get<double>() == viewed.get<double>();
  if (stored.is_number() && viewed.is_null()) return !std::isfinite(stored.get<double>());
  if (stored.type() != viewed.type()) return false;
  if (stored.is_object()) {
    // Equal sizes plus every stored key found in the other object means the same member set,
    // whatever the order. A plain == on ordered_json objects would also compare member order.
    if (stored.size() != viewed.size()) return false;
    for (auto it = stored.begin(); it != stored.end(); ++it) {
      const auto other = viewed.find(it.key());
      if (other == viewed.end() || !sameAsViewed(it.value(), *other)) return false;
    }
    return true;
  }
  if (stored.is_array()) {
    if (stored.size() != viewed.size()) return false;
    for (size_t i = 0; i < stored.size(); ++i)
      if (!sameAsViewed(stored[i], viewed[i])) return false;
    return true;
  }
  return stored == viewed;
}

json viewedForm(const json& value) {
  if (value.is_number() || isJsonNumberText(value)) {
    const double d = isJsonNumberText(value) ? jsonNumberTextValue(value) : value.get<double>();
    if (!std::isfinite(d)) return nullptr;
    // The bounds come before the casts because converting a double outside the integer type's
    // range is undefined. Integral values from 2^64 up to 1e21, and those below -2^63, fit neither
    // type and stay doubles; -0 passes d >= 0 and becomes 0.
    if (d == std::trunc(d) && std::fabs(d) < 1e21) {
      if (d >= 0 && d < 18446744073709551616.0) return static_cast<uint64_t>(d);
      if (d < 0 && d >= -9223372036854775808.0) return static_cast<int64_t>(d);
    }
    return d;
  }
  if (value.is_object()) {
    json out = json::object();
    for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = viewedForm(it.value());
    return out;
  }
  if (value.is_array()) {
    json out = json::array();
    for (const json& element : value) out.push_back(viewedForm(element));
    return out;
  }
  return value;
}

bool holdsNumberAViewRounds(const json& stored) {
  if (isJsonNumberText(stored)) return true;
  if (stored.is_number_unsigned()) {
    const auto u = stored.get<uint64_t>();
    const double d = static_cast<double>(u);
    // The cast back must not run for 2^64: the largest uint64_t, 18446744073709551615, rounds up
    // to that double, which no longer fits the type. Below it the round trip tells:
    // 9007199254740993 comes back as 9007199254740992, so it is rounded.
    return d >= 18446744073709551616.0 || static_cast<uint64_t>(d) != u;
  }
  if (stored.is_number_integer()) {
    const auto i = stored.get<int64_t>();
    const double d = static_cast<double>(i);
    // Only the upper bound needs a test, since the largest int64_t rounds up to 2^63 while the
    // smallest, -2^63, is exactly a double.
    return d >= 9223372036854775808.0 || static_cast<int64_t>(d) != i;
  }
  if (stored.is_object() || stored.is_array())
    for (const json& member : stored)
      if (holdsNumberAViewRounds(member)) return true;
  return false;
}

// Members and their order follow `viewed`, so a member only the stored object has is not added.
// Viewed {"n":9007199254740992,"s":"b"} against stored {"n":9007199254740993,"s":"a"} differs as a
// whole, then gives n as 9007199254740993 and s as "b".
json storedFormOf(const json& viewed, const json& stored) {
  if (sameAsViewed(stored, viewed)) return stored;
  // Lists are not matched element by element: one differing element makes the whole list come out
  // as viewed, rounded numbers included.
  if (!viewed.is_object() || !stored.is_object()) return viewed;
  json out = json::object();
  TJsonMembers members(out);
  const TJsonMembers storedMembers(stored);
  for (auto it = viewed.begin(); it != viewed.end(); ++it) {
    const json* member = storedMembers.find(it.key());
    members[it.key()] = member ? storedFormOf(it.value(), *member) : it.value();
  }
  return out;
}

bool documentStillAsRead(const json& stored, const json& read, const std::vector<std::string>& skip) {
  if (!stored.is_object() || !read.is_object()) return false;
  // Walks `read` only, so a member added to the stored document since then goes unnoticed here.
  // Names in `skip` must match the key's letter case exactly, unlike in copyStillAsStored.
  for (auto it = read.begin(); it != read.end(); ++it) {
    if (std::find(skip.begin(), skip.end(), it.key()) != skip.end()) continue;
    const auto now = stored.find(it.key());
    if (now == stored.end() || !sameAsViewed(*now, it.value())) return false;
  }
  return true;
}

bool copyStillAsStored(const GridModel& grid, const GridRow& copy, const json& stored,
                       const std::vector<std::string>& skip) {
  if (!stored.is_object()) return false;
  for (int c = 0; c < grid.columnCount(); ++c) {
    if (c == grid.changeStatusColumn()) continue;
    const std::string name = memberNameOfColumn(grid, c);
    // Only the column's name is lowered, so the names in `skip` must already be in lower case to
    // match.
    std::string low = name;
    // std::tolower is undefined for negative values, which the bytes of non-ASCII names can be
    // where char is signed; hence the cast.
    for (char& ch : low) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (name.empty() || std::find(skip.begin(), skip.end(), low) != skip.end()) continue;
    const Variant& was = copy.value(c);
    if (!was.isNull() && !was.isEmpty() && isBinaryValue(was, true)) continue;
    const auto member = stored.find(name);
    // A column whose member the document lacks agrees only with a null or empty cell.
    if (member == stored.end()) {
      if (!was.isNull() && !was.isEmpty()) return false;
    } else if (!sameCellValue(was, jsonCellValue(*member))) {
      return false;
    }
  }
  return true;
}

json couchRowJsonDocument(const GridModel& grid, const GridRow& row, const json* read, bool numbersByText) {
  json doc = rowJsonDocument(grid, row);
  TJsonMembers members(doc);
  // A named const object lets the conditional below yield a reference to either document; a
  // temporary in its place would force a copy.
  const json none;
  const TJsonMembers readMembers(read ? *read : none);
  const std::vector<int> changed = changedColumns(grid, &row);
  for (int column : grid.visibleColumns()) {
    const std::string name = memberNameOfColumn(grid, column);
    if (name.empty() || !members.contains(name)) continue;
    // A row without a copy has nothing to be unchanged against, so every cell of it is typed from
    // its present value.
    const bool unchanged = row.copy() && std::find(changed.begin(), changed.end(), column) == changed.end();
    if (unchanged)
      if (const json* member = readMembers.find(name)) {
        members[name] = *member;
        continue;
      }
    const Variant& cell = row.value(column);
    // Tested first, so that a cell holding the JSON string "12" gives a string and never reaches
    // the number branches. The later branches apply only with numbersByText; otherwise the member
    // stays as rowJsonDocument made it.
    if (isJsonTextValue(cell)) {
      members[name] = cell.text();
    } else if (numbersByText && cell.isText() && isJsonNumberSyntax(cell.text()) &&
               !jsonNumberHeldExactly(cell.text())) {
      // A number a double cannot hold shows every digit typed.
      members[name] = jsonNumberText(cell.text());
    } else if (numbersByText && cell.isText()) {
      // So does one nested in an object or list.
      if (auto nested = parseJsonContainer(cell.text(), true)) members[name] = std::move(*nested);
    }
    // A changed member shows the kind a post gives it.
    if (row.copy())
      if (const json* member = readMembers.find(name))
        members[name] = storedKindMember(member, members[name], cell);
  }
  return doc;
}

Variant viewerMemberCell(const std::string& key, const json& member, const json* shown) {
  if (!shown || !shown->is_object() || !member.is_string()) return jsonCellValue(member);
  const auto was = shown->find(key);
  if (was != shown->end() && *was == member) return jsonCellValue(member);
  // The stored mark is what couchChangedColumns and storedKindMember look for through
  // isStoredText: the first then counts the cell as changed, the second leaves its kind alone.
  return Variant::asStored(Variant::wideText(member.get<std::string>()));
}

std::vector<int> couchChangedColumns(const GridModel& grid, const GridRow* row) {
  std::vector<int> columns = changedColumns(grid, row);
  if (!row) return columns;
  const GridRow* copy = row->copy();
  for (int c : grid.visibleColumns()) {
    const Variant& cell = row->value(c);
    if (!cell.isStoredText() || std::find(columns.begin(), columns.end(), c) != columns.end()) continue;
    // A marked cell is no change only if the copy carries the same text with the mark too; equal
    // text without the mark still counts. Columns found here go after those of changedColumns, so
    // the result need not be in column order.
    const bool held = copy && copy->value(c).isStoredText() && copy->value(c).text() == cell.text();
    if (!held) columns.push_back(c);
  }
  return columns;
}

std::string couchMemberNotReadAsStored(const GridModel& grid, const GridRow* row, const json& read,
                                       const json& stored, const std::vector<std::string>& skip) {
  // An empty result also comes back when there is no row or either document is not an object, so
  // it does not prove that a comparison took place.
  if (!row || !read.is_object() || !stored.is_object()) return {};
  for (int c : couchChangedColumns(grid, row)) {
    const std::string name = memberNameOfColumn(grid, c);
    std::string low = name;
    for (char& ch : low) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (name.empty() || std::find(skip.begin(), skip.end(), low) != skip.end()) continue;
    const Variant& now = row->value(c);
    // The copy's cell is tested as well as the present one, so a binary cell that was emptied or
    // overwritten is still passed over.
    const Variant* was = row->copy() ? &row->copy()->value(c) : nullptr;
    if ((!now.isNull() && !now.isEmpty() && isBinaryValue(now, true)) ||
        (was && !was->isNull() && !was->isEmpty() && isBinaryValue(*was, true)))
      continue;  // an attachment, never a member
    const auto shown = read.find(name);
    const auto held = stored.find(name);
    if (shown == read.end() && held == stored.end()) continue;  // a new member
    // A member present on one side only is refused like a differing one. If the view emitted
    // "total" as 5 and the document holds "total" as 7, or has none, a changed "total" cell
    // returns that name.
    if (shown == read.end() || held == stored.end() || !sameAsViewed(*held, *shown)) return name;
  }
  return {};
}

std::string couchMemberNotReadAsStoredText(const std::string& document, const std::string& member) {
  return "Data change error: the cell " + member + " of document " + document +
         " does not show the document's member " + member +
         " as stored (the query emitted another value under its name, or left the member out): nothing of "
         "the document has been written. Change it where the document's own member is shown.";
}

namespace {

// A JSON number's text as a member: the number the model reads when the
// model writes it back as that text ("8", "-2.5", "8.0"), else the number
// held by its text ("1.10", "1e3", "-0", 30 digits), so the form typed is
// the form written.
json numberOfJsonText(const std::string& text) {
  json number = parseJsonText(text);
  if (number.is_number() && compactJsonText(number) == text) return number;
  return jsonNumberText(text);
}

// Whether a number typed over a stored number is a zero and the stored one
// the zero of the other sign: a change that the writer, which keeps a stored
// text wherever the value is equal, would take for no change.
bool zeroOfTheOtherSign(const json& stored, std::string_view typed) {
  const double was = stored.is_number() ? stored.get<double>() : jsonNumberTextValue(stored);
  const double now = jsonNumberTextValue(jsonNumberText(typed));
  // -0.0 == 0.0 is true, so only the sign bit tells them apart: "-0" typed over a stored 0 gives
  // true, "0" typed over it gives false.
  return was == 0 && now == 0 && std::signbit(was) != std::signbit(now);
}

}  // namespace

json storedKindMember(const json* stored, json typed, const Variant& cell) {
  // (A text read from a JSON text value, or given in the JSON viewer, is a
  // text already.)
  if (!stored || !cell.isText() || cell.isStoredText() || isJsonTextValue(cell) || cell.text().empty())
    return typed;
  const std::string& text = cell.text();
  // When the typing rules made something other than a string, the cell's own untrimmed text is
  // used: "12" typed over a stored text arrives as the number 12 and leaves as "12".
  if (stored->is_string()) return typed.is_string() ? typed : json(text);
  const std::string trimmed = detail::trimText(text);
  if (stored->is_number() || isJsonNumberText(*stored)) {
    if (isJsonNumberSyntax(trimmed))
      return zeroOfTheOtherSign(*stored, trimmed) ? jsonNumberText(trimmed) : numberOfJsonText(trimmed);
    return typed;
  }
  // A word such as "yes" matches neither and falls through to `typed`, which may change the
  // member's kind.
  if (stored->is_boolean()) {
    const std::string word = couch_detail::lower(trimmed);
    if (word == "true" || word == "false") return word == "true";
  }
  return typed;
}

json changedMemberValue(const json* stored, json typed, const Variant& cell) {
  // The kind is settled first, because the merge below makes sense only when both the stored and
  // the new member are strings.
  json member = storedKindMember(stored, std::move(typed), cell);
  if (!stored || !stored->is_string() || !member.is_string() || !cell.isText() || cell.isStoredText()) return member;
  // Must be the same conversion a read uses, since the edit is worked out as the difference
  // between this text and the cell's present one.
  const Variant shown = jsonCellValue(*stored);
  if (!shown.isText()) return member;
  return editInStoredText(stored->get<std::string>(), shown.text(), cell.text());
}

std::vector<Variant> rowCellValues(const GridModel& grid, const GridRow* row) {
  std::vector<Variant> values;
  if (!row) return values;
  values.reserve(static_cast<size_t>(grid.columnCount()));
  // The change status column is included too, so that an index in the result equals the column
  // number; rowCellsChanged skips it when comparing.
  for (int c = 0; c < grid.columnCount(); ++c) values.push_back(row->value(c));
  return values;
}

bool rowCellsChanged(const GridModel& grid, const GridRow* row, const std::vector<Variant>& before) {
  if (!row) return false;
  for (int c = 0; c < grid.columnCount(); ++c) {
    if (c == grid.changeStatusColumn()) continue;
    const Variant none = Variant::Null();
    const Variant& was = c < static_cast<int>(before.size()) ? before[static_cast<size_t>(c)] : none;
    if (!sameCellValue(row->value(c), was)) return true;
  }
  return false;
}

Variant couchKeyCellValue(const json& key) {
  if (key.is_string()) return Variant::wideText(key.get<std::string>());
  return jsonCellValue(key);
}

GridRow* couchRowOfKey(const GridModel& grid, int keyColumn, GridRow* focused, const std::string& key) {
  if (keyColumn < 0) return nullptr;
  auto keyOf = [&](const GridRow* row) -> std::optional<std::string> {
    const Variant& cell = row->value(keyColumn);
    // A null key cell yields no value and so equals no key, not even an empty one.
    if (cell.isNull()) return std::nullopt;
    return cellTextOf(cell);
  };
  // When several shown rows hold the same key, the focused one wins. It must be visible and must
  // not itself be a copy of another row.
  if (focused && focused->isVisible() && !focused->copyOf() && keyOf(focused) == key) return focused;
  const std::vector<GridRow*> rows = shownGridRows(grid);
  for (GridRow* row : rows)
    if (keyOf(row) == key) return row;
  // Keys that differ only in blanks or letter case are other documents: only
  // without an exact match does a looser one find the row.
  const std::string loose = couch_detail::lower(couch_detail::trim(key));
  // The row found here can hold a key that differs from `key`: "DOC1" finds a row whose cell reads
  // "doc1", and the first such row in shown order is taken.
  for (GridRow* row : rows)
    if (const auto k = keyOf(row); k && couch_detail::lower(couch_detail::trim(*k)) == loose) return row;
  return nullptr;
}
