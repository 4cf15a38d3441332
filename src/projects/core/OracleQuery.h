#pragma once

// What the Oracle query window does without a window: the text it runs, the
// row count of a query, the typed grid cells of a query's fields, the paged
// run into the result grid, the two JSON exports (grid rows and the whole
// result set), the saved query templates and the data-source description of
// the project editor's picker. The window only shows what these decide.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "access/bson/Variant.h"
#include "platform/grid/GridModel.h"

class TOraField;
class TOraQuery;
class TOraSession;

// What a long command reports to its progress window, and how it learns that
// the user pressed Cancel.
class IOraProgress {
 public:
  virtual ~IOraProgress() = default;
  virtual void showProgress(int percent, const std::string& text) = 0;
  virtual bool cancelled() = 0;
  // A row loop's progress after its row `row`: shown every tenth row; false
  // once Cancel has been pressed. A window takes a Cancel pressed during a
  // row here, before the next row is read.
  virtual bool rowDone(std::int64_t row, int percent, const std::string& text) {
    if (row % 10 == 0) showProgress(percent, text);
    return !cancelled();
  }
};

// The text the window runs: the editor's selected text, trimmed, when it is
// not blank; otherwise the whole text, trimmed.
std::string oracleQueryText(const std::string& editorText, const std::string& selectedText);

// The count query of a text: the three lines "select count(*) from ( ", the
// text and " )", joined by CR LF.
std::string countQuerySql(const std::string& queryText);
// Runs the count query on the session; the first field of its row as a float
// truncated to an integer. Raises the driver's error.
std::int64_t countQueryRows(TOraSession& session, const std::string& queryText);

// The value of a field of a number type (isOraNumberType) in the current
// row, as the driver read it: a whole number it read as one (integer types,
// and whole values of a NUMBER without a fraction) keeps every digit as an
// integer; any other is a double.
Variant oracleNumberValue(const TOraField& field);

// A field's grid cell in the current row: integer and floating types give
// the number; boolean "True" or "False"; BLOB "&base64;" and the Base64 of
// its bytes; DATE and TIMESTAMP the field's text; RAW upper-case hexadecimal
// digits; any other type the value through unescapeValue. Null stays Null.
Variant oracleCellValue(const TOraField& field);

// A field's document value in the result-set export: whole numbers as read,
// other numbers as floats, booleans as booleans, BLOB "&base64;" text, DATE
// as a date-time, TIMESTAMP as its text, RAW as the grid shows it (upper-case
// hexadecimal digits), any other through unescapeValue. Null, and a field of
// unknown type, give nothing.
std::optional<Variant> oracleExportValue(const TOraField& field);

// How many rows a run reads: with a row limit and a mode other than all, the
// limit when the total exceeds it, else the total minus the rows already in
// the grid; with no limit or in mode all, the total minus those rows.
std::int64_t oracleRowsToRead(std::int64_t total, std::int64_t rowLimit, GridPageMode mode,
                              std::int64_t rowsInGrid);

// The text "Query Status :: <rows> of total <total> rows loaded. ".
std::string oracleQueryStatus(std::int64_t rows, std::int64_t total);

// One run into the result grid (the run command's steps): opens the query
// forward only with the row limit as its fetch size; in mode refresh first
// removes every row and column; adds a read-only column (captioned with the
// field name) for every field that has no column captioned with its whole
// name (one column per field);
// in modes nextPage and all skips the rows the grid already holds; counts the
// rows (countQueryRows of the same text) and reads as many as
// oracleRowsToRead allows, one grid row per query row, reporting progress
// after every 10th row and stopping when progress is cancelled. Whatever
// happens, the grid's hidden "$ChangeStatus$" column is then made its last
// column and its updates resume; errors of the query or the count are raised
// after that, with the rows read so far kept (a refresh whose query or count
// fails keeps the grid as it was). Returns the status text
// (oracleQueryStatus), or "" when the query gave no rows. A wait of the
// session that the user cancelled raises EOraCancelled saying what was done:
// in the statement, that its outcome is unknown and the grid is as it was;
// in the count, that the grid is as it was; while rows are read, how many
// were loaded (they stay).
// `rowsQuery`, when given, holds the text of the query whose rows the grid
// shows: a run in mode refresh sets it once the grid was emptied for the new
// rows; a page (modes nextPage and all) of a grid holding rows is read only
// by that query, and another text (the editor changed since) raises an error
// before anything runs: it is not run as their page, and the rows stay.
// A statement that returns no rows (one that changes data) is carried out
// once, as the user ran it, and told so (kOraStatementDone); the grid
// and `rowsQuery` stay as they were. When the connection ends before its
// answer, the error says its outcome is unknown
// (kOraStatementOutcomeUnknown).
std::string runOracleQuery(TOraSession& session, const std::string& queryText, GridModel& grid, GridPageMode mode,
                           std::int64_t rowLimit, IOraProgress* progress, std::string* rowsQuery = nullptr);

// The status of a run whose statement returns no rows and was carried out.
inline constexpr const char* kOraStatementDone =
    "Query Status :: The statement was carried out; it returns no rows.";

// Added to the server's error when the connection ended before a statement
// that returns no rows was answered.
inline constexpr const char* kOraStatementOutcomeUnknown =
    "The connection ended before the server answered: whether it carried out the statement is unknown.";

// The refusal of a page read by another query than the grid's rows.
inline constexpr const char* kOraOtherQueryPage =
    "The rows shown were read by another query than the one in the editor; further pages are read by their own "
    "query only. Run the query to show its own rows.";

// The member names of result columns in the JSON exports and the JSON view,
// one per column in order: the name cut before "(" and trimmed where no other
// column's name cuts to the same text; otherwise, and where the cut leaves
// nothing, the column's whole name ("COUNT(*)" and "COUNT(X)" stay two
// members), and where that too is taken, the whole name followed by "_2",
// "_3", ... . No two columns share a member, so no value is lost.
std::vector<std::string> oracleMemberNames(const std::vector<std::string>& columnNames);

// The "JSON" grid export: one document per shown row of the visible columns
// (member names as the run gave its columns, see oracleMemberNames; null
// and empty cells left out;
// texts holding a JSON object or list embedded; other values typed), in the
// export form with its members in reverse column order, written as readable
// JSON text and a line break. Reports "Export Progress :: <i> of <n> rows
// exported." after each row and stops when cancelled (`cancelled` set).
// Returns "" or the reason the file could not be written. Only a complete
// export replaces the file: a failed or cancelled one leaves it as it was.
std::string exportGridRowsToJson(const GridModel& grid, const std::string& path, IOraProgress* progress,
                                 bool* cancelled = nullptr);

// The JSON document "View as JSON Document" shows of a grid row.
nlohmann::ordered_json oracleRowDocument(const GridModel& grid, const GridRow* row);

// The field names of a query's result (the query is opened and closed).
std::vector<std::string> oracleResultFieldNames(TOraSession& session, const std::string& queryText);

// The result-set export to a JSON file.
struct TOraResultExport {
  std::string path;
  std::int64_t exportRows = 0;  // rows to write; 0 writes all
  std::int64_t fetchRows = 0;   // the window's row limit, the query's fetch size
  // The field names the user left checked; a field whose name matches none
  // of them (letter case ignored unless a field is named exactly so: "a" and
  // "A" are two fields) is left out. Members are named by oracleMemberNames.
  std::vector<std::string> columns;
};
enum class TOraExportOutcome { Written, NoRows, Cancelled };
// Runs the query again; without rows nothing is written (NoRows). Otherwise
// the file is made and every row (up to exportRows) written as the
// readable JSON text of its document in export form; progress shows
// "Export Progress :: <done> of <total> rows exported." after each row, the
// total being exportRows or else the count of the query. Cancel ends the
// export (Cancelled). Only a complete export replaces the file: a cancel,
// the driver's error and the file's error leave it as it was, and the
// errors raised say so (exportFileKeptText); a cancelled wait of the session
// raises EOraCancelled saying how many rows were read (or, in the statement,
// that its outcome is unknown and nothing was written).
TOraExportOutcome exportResultSetToJson(TOraSession& session, const std::string& queryText,
                                        const TOraResultExport& options, IOraProgress* progress);

// ---- Query templates ------------------------------------------------------

struct TQueryTemplate {
  std::string text;
  bool selected = false;  // the mark "Selected": the template that was focused
};

// The data folder's "templates/oracle.tpl".
std::string oracleTemplatesPath();
// The saved templates in order; none when the file is missing or unreadable.
std::vector<TQueryTemplate> readQueryTemplates(const std::string& path);
// Whether a template is kept when the list is saved: not blank, and trimmed
// not exactly "select * from".
bool keepQueryTemplate(const std::string& text);
// Saves the templates that are kept, replacing the file only once the new
// content is written in full. Returns "" or the reason of the failure.
std::string writeQueryTemplates(const std::string& path, const std::vector<TQueryTemplate>& templates);

// ---- Data-source description ----------------------------------------------

// {"query": the trimmed text}, built with the JSON library.
std::string oracleDataSourceText(const std::string& query);
// A description as the picker reads it: nothing when the text is no JSON
// object; otherwise whether it has members and its trimmed "query" (empty
// when null or absent; other members ignored).
struct TOracleDataSource {
  bool hasMembers = false;
  std::string query;
};
std::optional<TOracleDataSource> parseOracleDataSource(const std::string& text);
