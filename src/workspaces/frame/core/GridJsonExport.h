#pragma once

// The workspace windows' grid documents: "View as JSON Document" (the focused
// row as one JSON object) and the grid's JSON export (every shown row as one
// document of a file). No widgets: the windows show the result and the
// progress.
//
// Rows become documents through TGridJsonRules, whose hooks the windows
// fill: Cassandra writes its collection columns as their text, the Couch
// windows turn number texts into numbers, CouchDB may leave "_id" and "_rev"
// out, HBase builds its documents from the column-family bands.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/grid/GridModel.h"
#include "shell/core/CellTyping.h"

class TGridJsonRules {
 public:
  virtual ~TGridJsonRules() = default;

  // A column whose type (the caption's text in parentheses) holds "map<",
  // "set<" or "list<" (any case) is written as its text (Cassandra).
  bool collectionsAsText = false;
  // A text that stands for a number (exactNumberOfText) is written as that
  // number (the Couch windows, HBase).
  bool numbersFromText = false;
  // With numbersFromText, a text (not one read from a JSON text value) that
  // is a JSON number the model cannot hold exactly (30 digits, 1e400) is
  // written as that number by its text (JsonNumberText.h), every digit kept
  // (the Couchbase window, which writes such numbers as stored); a negative
  // zero is then written "-0.0".
  bool numbersByText = false;
  // Member names left out of every document (CouchDB without "_id"/"_rev").
  std::vector<std::string> leftOut;
  // What the progress line counts: "documents", or "rows" (HBase).
  std::string noun = "documents";

  // A visible column as the export sees it: its index, member name
  // (memberNameOfColumn) and type (columnTypeNote).
  struct Column {
    int index;
    std::string name;
    std::string type;
  };
  // The grid's visible columns with a name that is not left out.
  std::vector<Column> documentColumns(const GridModel& grid) const;

  // The document of one row, or an empty object for nothing to write. By
  // default one member per column of documentColumns with cellValue's
  // value.
  virtual nlohmann::ordered_json rowDocument(const GridModel& grid, const GridRow& row,
                                             const std::vector<Column>& columns) const;
  // The member value of a cell, or a discarded value to leave it out. By
  // default: Null and blank text are left out; collection columns (above);
  // JSON text (holding "{" and "}" or "[" and "]") that parses becomes the
  // nested object or list; text "true"/"false" (any case) a Boolean;
  // numbers from text (above); other text stays text (8-bit text only for
  // the Booleans), double quotes as
  // "&quot;"; numbers, Booleans and dates as they are.
  virtual nlohmann::ordered_json cellValue(const Variant& value, const std::string& columnType) const;
};

// Writes each negative zero in the value as "-0.0" (a number held by its
// text): the writer's shortest form "-0" reads back as the whole number
// zero, which has no sign.
void negativeZerosAsText(nlohmann::ordered_json& value);

// The text between a caption's first "(" and the following ")", trimmed;
// empty without one.
std::string captionColumnType(const std::string& caption);

// The type note of a column (captionColumnType): for a column with a kept
// member name (keepColumnMemberName) only the text after that name is read,
// so a whole name has none.
std::string columnTypeNote(const GridModel& grid, int column);

// "View as JSON Document": the row as an object, one member per visible
// column with a name: a cell text is first tried as a number
// (exactNumberOfText), and a whole floating-point number becomes an integer;
// text that parses as a JSON object or list is nested; anything else is
// added as addJsonMember does. Empty for no members.
nlohmann::ordered_json rowJsonDocument(const GridModel& grid, const GridRow& row);
// The member value rowJsonDocument gives one cell; a discarded value when
// the cell adds no member.
nlohmann::ordered_json rowJsonMember(const Variant& cell);

// The progress of an export, reported after every row.
class IExportProgress {
 public:
  virtual ~IExportProgress() = default;
  // rows of total handled so far, the percentage (truncated) and the status
  // line; false stops the export (the user cancelled).
  virtual bool exportProgress(int64_t rows, int64_t total, int percent, const std::string& status) = 0;
};

// "Export Progress :: " + rows + " of " + total + " " + noun + " exported."
std::string exportProgressText(int64_t rows, int64_t total, const std::string& noun = "documents");

struct TGridJsonExportResult {
  int64_t rows = 0;       // rows handled
  int64_t documents = 0;  // documents written (rows with at least one member)
  bool cancelled = false;
  std::string error;      // empty on success
};

// Writes every shown row of the grid (hidden copies and deleted rows are
// not shown), in grid order, as one readable JSON document (four blanks per
// level) followed by a line break, UTF-8, to a new or replaced file. The
// total is the number of shown rows. A failed write (a full disk) ends the
// export with its error. The file is replaced only once the export is
// complete: a failed or cancelled export leaves it as it was.
TGridJsonExportResult exportGridJson(const GridModel& grid, const std::string& path, const TGridJsonRules& rules,
                                     IExportProgress* progress = nullptr);
