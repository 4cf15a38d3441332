#pragma once

// The JSON value editor's grid: a JSON object or list held in one grid cell,
// edited as a grid of its own (a list of objects as one row per object and
// one column per member, any other list as one column "Value", an object as
// one row), and rebuilt from the grid. No widgets.
//
// Cell values: a nested object or list as its readable JSON text, null as
// Null (marked as given, Variant::asStored, so that it comes back as null;
// a cell the user empties is left out), a boolean as the text "True" or "False", a number as the number (one
// held by its text, JsonNumberText.h, as that text: its digits), a text as the grids store it (unescapeValue) in wide text (see CellTyping.h),
// so that a text the user did not touch is given back as a text.

#include <atomic>
#include <exception>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

#include "platform/grid/GridModel.h"
#include "shell/core/CellTyping.h"

// Caption of the column of a grid of plain values.
inline constexpr const char* kJsonValueCaption = "Value";
// Width of the columns the user adds and of those a document written back
// from the viewer adds.
inline constexpr int kJsonAddedColumnWidth = 100;

// What the grid was filled from: the shape of the value, which the rebuilt
// value keeps.
struct TJsonGridShape {
  bool list = false;         // the value was a list (else an object)
  bool plainValues = false;  // the grid has the one column "Value"
};

// The values the grid's cells were filled with (by loadJsonGrid and
// writeJsonDocumentToRow), kept beside the grid: a cell that still holds
// what its value gave it gives that value back exactly when the grid is
// rebuilt, so that a member the user did not change is not read again from
// its cell's text (a text's blanks and control characters at its ends, a
// double quote, a number's kind and digits). The owner of the grid forgets
// a row before it frees it, and everything when rows or columns are cleared.
class TJsonGridGiven {
 public:
  void clear() {
    FCells.clear();
    FEmptyRows.clear();
  }
  void forget(const GridRow* row) {
    FCells.erase(row);
    FEmptyRows.erase(row);
  }
  void set(const GridRow* row, int column, const nlohmann::ordered_json& value) { FCells[row][column] = value; }
  // The item a row of a list of objects was filled from, kept when it gives
  // the row no cell (null, an empty object), so that the rebuilt list gives
  // it back; any other item forgets what the row was given.
  void setRow(const GridRow* row, const nlohmann::ordered_json& item);
  // The value the cell was filled with, while the cell holds what that value
  // gave it (in `form`, the one the grid was filled in); else nullptr.
  const nlohmann::ordered_json* valueOf(const GridRow* row, int column, const Variant& cell,
                                        const TJsonTextForm& form = {}) const;
  // The item kept by setRow for the row, or nullptr.
  const nlohmann::ordered_json* emptyRowItem(const GridRow* row) const {
    const auto it = FEmptyRows.find(row);
    return it == FEmptyRows.end() ? nullptr : &it->second;
  }

 private:
  std::unordered_map<const GridRow*, std::map<int, nlohmann::ordered_json>> FCells;
  std::unordered_map<const GridRow*, nlohmann::ordered_json> FEmptyRows;
};

// Fills the grid from an object or a list; with clear, every row and column
// is removed first. A list every item of which is an object or null (and at
// least one an object), and an object, fill member columns (in order of first
// appearance; a member goes into the column whose member name,
// memberNameOfColumn, is its name, else the first that equals its name
// ignoring letter case and that no other member of its object took, so that
// names of one object that differ only in letter case keep their own
// columns; a new column is captioned with the whole name and kept whole) and
// one row per item. Any
// other list fills the column "Value", one row per item, objects and lists as
// their readable JSON text. An empty object or list, and values that are
// neither object nor list, fill nothing. With `given`, each cell's value is
// kept there (cleared first with clear). A nested object or list is written
// in `form` (the calling window's text form of them).
TJsonGridShape loadJsonGrid(GridModel& grid, const nlohmann::ordered_json& value, bool clear,
                            TJsonGridGiven* given = nullptr, const TJsonTextForm& form = {});

// The cell value of a JSON value (see above).
Variant jsonCellValue(const nlohmann::ordered_json& value);

// The value rebuilt from the grid:
//  - without rows, or without columns: an empty list for a list, else an
//    empty object;
//  - an object with exactly one row: the object built from that row;
//  - otherwise a list, one entry per row: for a grid of plain values with
//    its one column, the cell (addListValue); else the object built from the
//    row, when it has at least one member, else the null or empty object
//    the row was given (TJsonGridGiven::setRow), if any.
// An object is built from a row by addObjectValue for every column in order,
// the caption being the member name. With numbersByText, numbers the model
// cannot hold exactly, typed in a cell or inside its object or list, are kept
// by their text (typedCellJson, parseJsonContainer). With `given`, a cell
// that still holds what its given value gave it adds that value. With
// `stop` (for a rebuilding on a thread of its own), it raises
// EJsonGridStopped soon after the flag is set. A cell's text is read as a
// nested object or list in `form`, the one the grid was filled in.
struct EJsonGridStopped : std::exception {
  const char* what() const noexcept override { return "stopped"; }
};
nlohmann::ordered_json jsonGridValue(const GridModel& grid, const TJsonGridShape& shape,
                                     bool numbersByText = false, const TJsonGridGiven* given = nullptr,
                                     const std::atomic<bool>* stop = nullptr, const TJsonTextForm& form = {});

// A cell added to an object under a name, or to a list:
//  1. a null the grid was given: null;
//  2. wide text (a text from the JSON value), however blank: the text;
//  3. other Null cells, and other texts empty after trimming: nothing;
//  4. a text that parses as a JSON object or list: that object or list;
//  5. otherwise the value typed with dates (typedCellJson), added by
//     addJsonMember or addJsonListItem.
// numbersByText and `form` (step 4) as for jsonGridValue.
void addObjectValue(nlohmann::ordered_json& object, const std::string& name, const Variant& cell,
                    bool numbersByText = false, const TJsonTextForm& form = {});
void addListValue(nlohmann::ordered_json& list, const Variant& cell, bool numbersByText = false,
                  const TJsonTextForm& form = {});

// A document handed back by the viewer, written into a row: every visible
// cell of the row becomes Null, then each member goes into its column
// (chosen as when the grid is filled; made, 100 pixels wide and kept whole,
// when missing) as its cell value. With `shown`, the document the viewer was
// shown for this row: a member handed back exactly as shown keeps its cell
// as it is (neither emptied nor written), so that a value the user did not
// change is not read again by the rules for typed text, and only the cells
// of the columns that document was made of are emptied (jsonDocumentColumns:
// a member with an empty name was never shown, so it stays). With `given`, the
// value of each cell written is kept there. `form` as for loadJsonGrid.
void writeJsonDocumentToRow(GridModel& grid, GridRow* row, const nlohmann::ordered_json& document,
                            const nlohmann::ordered_json* shown = nullptr, TJsonGridGiven* given = nullptr,
                            const TJsonTextForm& form = {});

// "Add document attribute": the message for a name that cannot be added
// ("Atribute name is not specified." for an empty name, "Such attrubute
// already exists." when a caption equals it ignoring letter case), or the
// empty text when it can.
std::string newAttributeError(const GridModel& grid, const std::string& name);
// Adds the value column of an attribute (100 pixels wide) after the others.
int addAttributeColumn(GridModel& grid, const std::string& name);

// Paging through the grid's rows by the number of rows in view: the index
// "previous page" focuses (the first row in view minus the count, at least
// 0) and "next page" focuses (the last row in view plus the count, at most
// the last row); -1 for an empty grid.
int previousPageRow(int firstInView, int rowsInView, int rowCount);
int nextPageRow(int lastInView, int rowsInView, int rowCount);
