#pragma once

// The MongoDB window's document grids without the window: how a BSON value
// becomes a cell, how a cursor's documents become grid rows a page at a
// time, and the arithmetic of the paging buttons. The window adds the
// progress window, the enabling and the header around these.
//
// Main thread (or any one thread that owns the grid).

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "access/bson/BSONObject.h"
#include "access/bson/Variant.h"
#include "access/mongo/MongoDBCursor.h"
#include "platform/grid/GridModel.h"

class TBSONItem;
class TMongoCollection;
class TMongoDB;

// The cell value of one item of a document:
//  - "_id" (this letter case only): the document's ObjectId as 24 hex digits
//    when it has one, else the value's text;
//  - texts: unescapeValue; date-times: the date-time itself (its text, as the
//    grid shows it, is in the regional format);
//  - numbers: unescapeValue (a double, or a 64-bit integer beyond 2^53 kept
//    exactly); a NaN or infinite double is the text "NaN", "Infinity" or
//    "-Infinity";
//  - Booleans: "True" / "False"; Null: Null;
//  - DBRef: database "." collection; document or array: its readable JSON;
//    binary: "&base64;" and Base64 with CR LF after every 76 characters;
//    symbol and code (with or without scope): their text (unescapeValue);
//    timestamp: the date-time of its seconds (unsigned 32-bit); regular expression: its
//    pattern; ObjectId: its hex digits; any other value "<Unknown>".
Variant mongoCellValue(const TBSONObject& document, const TBSONItem& item);

// Reports the cursor load's progress and asks whether to go on. The window
// shows its progress window; benchmarks and tests pass their own.
class IMongoLoadProgress {
 public:
  virtual ~IMongoLoadProgress() = default;
  // Just before the first document is read.
  virtual void begin() {}
  // After every document: the documents read so far (n), the percent of the
  // load's limit and the line "Load Progress :: n of limit documents
  // loaded.". False stops the load there.
  virtual bool step(int64_t n, int percent, const std::string& status) = 0;
};

// The database and collection documents were read from.
struct TMongoSource {
  std::string database;
  std::string collection;
  bool empty() const { return collection.empty(); }
  bool operator==(const TMongoSource&) const = default;
};

// What a grid's loads keep between pages.
struct TMongoGridPaging {
  // Where the grid's documents are read from: set by the window for each
  // load (a later page reads from where the first one did); every row a
  // load adds keeps it as its source (mongoRowSource), and rows the user
  // adds are written there.
  TMongoSource source;
  // Set for the rows of a shell query that names no collection plainly:
  // `source` is then empty, and nothing of them is written.
  bool sourceUnknown = false;
  // Set (with sourceUnknown) for the rows of a shell query that names its
  // collection but prints something else than its documents as stored (an
  // aggregation's, a command's or a script's rows).
  bool computedRows = false;
  // What the load that filled the grid read, for its later pages ("nextPage"
  // and "all" read more of it from `source`, whatever the query editor, the
  // filter list or the boxes hold by then): the query document (a browse's
  // applied filter, a JSON query's query; nullptr: every document) and a JSON
  // query's field list (nullptr: none). `paged` is false while the grid holds
  // no such rows (a shell run's rows have no later page).
  IBSONObject query;
  IBSONObject fieldList;
  bool paged = false;
  // Documents this grid read from the server that are still stored: the skip
  // of the next "nextPage" or "all" load. A "refresh" starts it at 0; the
  // posting of grid changes lowers it for every document it removes. Unlike
  // the grid's document count it never counts rows the user added.
  int documentsRead = 0;
  // Of those, the documents the decoder refused (skipped, never rows): the
  // status line's total leaves them out. A "refresh" starts it at 0.
  int documentsSkipped = 0;
  // Rows whose last posted write got no answer (a time-out, a cancelled
  // wait): whether it was carried out is unknown, and their next post reads
  // the stored document back before taking a refusal as one. Each keeps,
  // beside its record as read, what that write would have made of it
  // (`sent`: the document an insertion sent, or the document as read, or its
  // guarding members, as an update left them; null for a removal) and, for
  // an update, the update itself. A "refresh" empties it.
  struct TUnanswered {
    const GridRow* row = nullptr;
    IBSONObject sent;
    IBSONObject update;
  };
  std::vector<TUnanswered> unknownOutcome;
  // Whether the row's last posted write is among them (for an added row:
  // its insertion may be stored).
  bool outcomeUnknown(const GridRow* row) const {
    return std::any_of(unknownOutcome.begin(), unknownOutcome.end(),
                       [row](const TUnanswered& entry) { return entry.row == row; });
  }
};

struct TMongoLoadResult {
  enum Ending {
    NoDocuments,  // no cursor, or it counts no document
    Completed,    // the limit or the cursor's end was reached
    Cancelled,    // the progress asked to stop
    ServerError,  // a document's "$err" held a text; error says "Error: " and it
    Cut           // the cursor was lost while its documents were read (the
                  // connection failed, a wait was cancelled, the server no
                  // longer knew it): error is the driver's text; the rows read
                  // stay and count as read, the rest is not read
  };
  Ending ending = NoDocuments;
  std::string error;
  int count = 0;           // the cursor's count (no skip, no limit)
  int loaded = 0;          // rows this load added
  int64_t limit = 0;       // documents this load was to read (mongoLoadLimit)
  std::string statusText;  // "Collection Status :: ..." once the loop ran; else empty
  // A line (mongoSkippedDocumentText) for each document the decoder refused:
  // it is passed over and counts as read.
  std::vector<std::string> skipped;
};

// What the user reads when a load was cut (TMongoLoadResult::Cut), CR LF
// between lines: "Reading the documents stopped after <loaded> of <limit>:
// <reason>", then that the rows read are shown and the rest was not read.
std::string mongoLoadCutText(int loaded, int64_t limit, const std::string& reason);

// "Document <position> could not be read and was skipped: <reason>"; the
// position counts the query's documents from 1.
std::string mongoSkippedDocumentText(int64_t position, const std::string& reason);
// The lines of skipped documents as one message (CR LF between them).
std::string mongoSkippedDocumentsMessage(const std::vector<std::string>& skipped);

// The documents a load reads: the row limit (0: none) unless the mode is
// "all"; never more than the count leaves after the skip.
int64_t mongoLoadLimit(GridPageMode mode, int64_t rowLimit, int count, int skip);

// Loads documents of a cursor into the grid: in "nextPage" and "all" mode
// after skipping paging.documentsRead documents, at most mongoLoadLimit of
// them, one row per document with its hidden copy; a new attribute becomes a
// new column at the end (also when paging). With a field list whose first
// member holds an integer the columns are pruned to it afterwards (the JSON
// query's projection: its rows are known in part, see addMongoDocumentRow's
// guard); a further page prunes only the columns it added. A "$err" column never remains. A document the
// decoder refuses is skipped and listed in the result; it counts as read. Each row keeps paging.source as
// where it was read from. The cursor's Count raises as the client does; a failure of the client once
// documents are read ends the load as Cut, with the rows read kept.
TMongoLoadResult loadMongoCursor(GridModel& grid, const IMongoDBCursor& cursor, GridPageMode mode,
                                 int64_t rowLimit, TMongoGridPaging& paging, IMongoLoadProgress* progress,
                                 const IBSONObject& fieldList = nullptr);

// Adds one row for a document, filled as the cursor load fills its rows
// (columns added on demand), with its hidden copy; `asRead` is the document
// as stored when it is known exactly (the row's writes are guarded with it),
// `guard` without it the members known exactly (keepMongoGuardAsRead).
// `source` (mongoSourceRecord) is where the document was read from.
GridRow* addMongoDocumentRow(GridModel& grid, const TBSONObject& document, const IBSONObject& asRead = nullptr,
                             const IBSONObject& guard = nullptr, const IBSONObject& source = nullptr);

// The hidden column holding where a loaded row was read from, as a
// document {"database": ..., "collection": ...} that the rows of one load
// share (mongoSourceRecord); a row without one was not read by a load.
inline constexpr const char* kMongoSourceAsReadCaption = "$source$";
IBSONObject mongoSourceRecord(const TMongoSource& source);
// Where a row was read from; empty for a row the user added.
TMongoSource mongoRowSource(const GridModel& grid, const GridRow* row);

// The columns of a projection: walking the visible columns from the last, a
// column whose name the field list gives an integer goes when that integer
// is 0; any other column (except "_id") goes when the list's first member is
// 1. Nothing unless the first member holds an integer. Only the columns from
// `firstColumn` on are walked: a further page prunes the columns its own
// documents brought, never one the grid held before it (a member the user
// added, with the values typed into it).
void pruneColumnsToFieldList(GridModel& grid, const IBSONObject& fieldList, int firstColumn = 0);

// "Collection Status :: <documents> of total <count> documents loaded. "
std::string mongoLoadStatusText(int documents, int count);
inline constexpr const char* kMongoNoDocumentsStatus = "Collection Status :: 0 documents loaded.";

// The end of every load: the hidden "$ChangeStatus$" column moves to the end
// (rebuilt there), the marks of rows not yet posted kept.
void finishMongoGridColumns(GridModel& grid);

// The start of browsing a collection: the probe. Counts the collection;
// when that raises, the error is the database's last error when it has one,
// else the exception's text and " You might be not authorized to perform
// this operation.". With documents, the first one that decodes gives its attribute names as
// columns; the grid is editable when one of them is "_id" (any letter case)
// and the collection name holds no "system."; otherwise every column so far
// is made read-only.
struct TMongoBrowseProbe {
  bool ok = false;  // the count answered
  std::string error;
  int count = 0;
  bool editable = false;
};
TMongoBrowseProbe probeMongoCollection(GridModel& grid, TMongoDB& database, TMongoCollection& collection);

// The first column captioned exactly so (letter case counts), or -1: for
// the grid's own hidden columns; members are found by mongoMemberColumn.
int mongoColumnOfName(const GridModel& grid, const std::string& name);
// The column of a document member: the first whose member name
// (memberNameOfColumn) is the name, letter case counting, or -1. A column
// the user added as "x (int)" holds the member x, not "x (int)".
int mongoMemberColumn(const GridModel& grid, const std::string& name);
// The column of a document member, added at the end when there is none; a
// column added for a member keeps the member's name whole (a "(" in it is
// part of the name, not a note).
int addMongoMemberColumn(GridModel& grid, const std::string& name);

// The paging buttons' positions (hidden copies counted): previous page, at
// least 0; next page, or nothing when it lies beyond the last row (then the
// next page is loaded).
int previousPagePosition(int topVisiblePosition, int rowsInView);
std::optional<int> nextPagePosition(int bottomVisiblePosition, int rowsInView, int rowCount);
