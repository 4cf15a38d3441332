#pragma once

// The JSON document viewer's tree: a document as rows of a GridModel (one
// row per member, child rows for the members of an object and the items of
// a list), and back; and the routines the viewer and its callers use to turn
// a row of a document grid into a JSON document and to move between the
// documents of such a grid. No widgets.
//
// Tree columns: 0 "Document Attribute" (the member name), 1 "Value", 2
// "Type" (hidden), 3 "As Read" (hidden: a leaf's value as read, as the
// compact text of a one-item list). Rows by member value:
//   object  value and type "<JSON Object>", one child per member
//   list    value and type "<JSON List>", one child per item, named
//           "<List Item n>" (n counted from 1)
//   boolean the text "True" or "False"
//   number  the number; one held by its text (JsonNumberText.h) as that
//           text, every digit of it
//   string  the text as the grids store it (unescapeValue) as wide text (see
//           CellTyping.h); a blank text gives Null
//   null    Null

#include <atomic>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/grid/GridModel.h"

inline constexpr const char* kJsonObjectMarker = "<JSON Object>";
inline constexpr const char* kJsonListMarker = "<JSON List>";
inline constexpr int kTreeNameColumn = 0;
inline constexpr int kTreeValueColumn = 1;
inline constexpr int kTreeTypeColumn = 2;
inline constexpr int kTreeReadColumn = 3;

// "<List Item " followed by the position and ">".
std::string listItemName(int position);

// Gives an empty model the three tree columns (the third hidden).
void setupJsonTree(GridModel& tree);

// The deepest nesting of objects and lists in a JSON text (1 for an object
// of plain values, 0 for no bracket), counted without parsing: brackets
// inside strings do not count.
int jsonTextNesting(const std::string& text);
// Whether a JSON text nests deeper than documents may (the codec's and the
// conversions' limit), and the message the viewer shows for it.
bool jsonTextTooDeep(const std::string& text);
std::string jsonTooDeepText();

// Text to tree: empties the tree; when the text (trimmed) parses as a JSON
// object, one top-level row per member in member order, and true. Otherwise,
// and for a text that is jsonTextTooDeep, the tree stays empty and the result
// is false. With numbersByText the text is read with the numbers the model
// cannot hold exactly kept as their texts (parseJsonContainer).
bool jsonTextToTree(GridModel& tree, const std::string& text, bool numbersByText = false);
// Appends one top-level row per member of an object.
void jsonObjectToTree(GridModel& tree, const nlohmann::ordered_json& object);

// Tree to document. Top-level rows in order; a name already used is skipped
// (the first row of a name wins). A leaf row whose value cell still shows
// what it was filled with gives the value as read (every character of a
// text, a number's kind and digits). Any other leaf row (no children, no
// marker): Null
// gives null, any other value is typed with dates (typedCellValue) and added
// by addJsonMember. A marker row gives a nested object or list built from its
// children (empty when it has none); a row with children but no marker is
// skipped. Below the top level: an object child's name is its first column
// (duplicates skipped), a list child's name is ignored; leaves are typed
// without dates and added by addJsonMember or addJsonListItem. With
// numbersByText, a leaf whose text is a number the model cannot hold exactly
// is that number by its text (typedCellJson).
// With `stop` (for a walk on a thread of its own), the walk raises
// EJsonTreeStopped soon after the flag is set.
struct EJsonTreeStopped : std::exception {
  const char* what() const noexcept override { return "stopped"; }
};
nlohmann::ordered_json jsonTreeToObject(const GridModel& tree, bool numbersByText = false,
                                        const std::atomic<bool>* stop = nullptr);

// What the user may edit in a row: not the value of an object or list row,
// not the name of a list item.
struct TJsonTreeEditing {
  bool nameEditable = true;
  bool valueEditable = true;
};
TJsonTreeEditing jsonTreeEditing(const GridRow* row);

// "Add new attribute": a new last child of the focused row's parent (a new
// last top-level row without one), named "<List Item n>" when that parent is
// a list. Returns the new row.
GridRow* addJsonTreeRow(GridModel& tree, GridRow* focused);
// "Nested JSON Object": a row that is not a list becomes an object and gets a
// new empty child, which is returned; nullptr when nothing was done.
GridRow* nestJsonTreeObject(GridModel& tree, GridRow* focused);
// "Nested JSON List": a row that is not an object becomes a list and gets a
// new child "<List Item n>" (n its number of children), which is returned;
// nullptr when nothing was done.
GridRow* nestJsonTreeList(GridModel& tree, GridRow* focused);

// The JSON document of a row of a document grid, as the windows hand it to
// the viewer: for each visible column, the member name is the caption cut
// before "(" and trimmed (columns without a name are skipped, the first
// column of a name wins); the value is the cell typed (typedCellValue, with
// or without dates); a value whose text is a JSON object or list becomes that
// object or list, any other is added by addJsonMember. An empty object for an
// absent row. With numbersByText, numbers the model cannot hold exactly, in a
// cell or inside its object or list, are kept by their text (typedCellJson).
nlohmann::ordered_json jsonDocumentOfRow(const GridModel& grid, const GridRow* row, bool withDates,
                                         bool numbersByText = false);
// The visible columns that document is made of, in order: a column whose
// member name is empty, or that of an earlier column, is not shown in it.
std::vector<int> jsonDocumentColumns(const GridModel& grid);

// The rows "Previous document" and "Next document" move to from the grid's
// focused row: the nearest visible top-level row before (after) it; without a
// focused row the first (last) visible top-level row; nullptr when there is
// none. Hidden rows (copies of rows as read, deleted rows) are passed over.
GridRow* previousDocumentRow(const GridModel& grid);
GridRow* nextDocumentRow(const GridModel& grid);
