#pragma once

// The window-free part of the CouchDB window: its request paths, the view
// definitions it sends, the document count of a view, the plan of a paged
// load, the grid's columns and how one view row becomes one grid row, and the
// loader (IGridLoader) that fills the data and query grids.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "workspaces/frame/core/WorkspaceGrid.h"

class GridModel;
class GridRow;
class THttpCli;
class TSslHttpCli;

// ---- Requests ----------------------------------------------------------------

// "/" and the database name (trimmed) as one path segment.
std::string couchDatabasePath(const std::string& database);
// The database path, "/" and the document id as one segment.
std::string couchDocumentPath(const std::string& database, const std::string& id);
// The document path, "/" and the attachment name as one segment.
std::string couchAttachmentPath(const std::string& database, const std::string& id, const std::string& name);

// The view definition of a map function, with the "_count" reduce when asked.
std::string couchViewDefinition(const std::string& mapFunction, bool countReduce);

// The database names of a "/_all_dbs" answer in the server's order, without
// "_replicator" and "_users" (letter case ignored); none when the answer is
// no JSON list.
std::vector<std::string> couchDatabaseNames(const std::string& allDbsAnswer);

// The map function of the query page from the editor's text (or selection):
// every CR LF pair removed, trimmed; the default map function when empty.
std::string couchQueryMapFunction(const std::string& text);

// The number of documents of a view: the number after "limit=" in the
// parameters when it is above 0, else the "_count" reduce of the view (the
// parameters without their "include_docs" parameter). 0 when it cannot be
// had; an error answer comes back in `error` when given.
double countDocuments(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& database,
                      const std::string& mapFunction, const std::string& parameters, std::string* error = nullptr);

// How many rows a load adds at most: the documents left after the rows
// before it, or the page size when a page-limited load has more to read.
int64_t couchPlannedRows(GridPageMode mode, int64_t rowLimit, int64_t documentCount, int64_t rowsBefore);
// The progress percentage of loaded rows of the planned ones (0 when
// nothing was planned, at most 100).
int couchProgressPercent(int64_t loaded, int64_t planned);
// "Database Status :: <rows> of total <N> documents loaded. " with N the
// smaller of the document count and rows before plus planned.
std::string couchLoadStatusText(int64_t gridRows, int64_t documentCount, int64_t rowsBefore, int64_t planned);

// ---- Columns -----------------------------------------------------------------

struct CouchDBViewColumns {
  // The first column whose member name (memberNameOfColumn) equals the name
  // ignoring letter case; -1 when none.
  static int columnIndexOf(const GridModel& grid, const std::string& name);
  // The column whose member name (memberNameOfColumn) is exactly the name
  // (a column added as "x (int)" holds x); -1 when none.
  static int memberColumnOf(const GridModel& grid, const std::string& name);
  // Adds a column captioned with the name: read-only for "_id" (any letter
  // case), else editable. Gives its index.
  static int addAttributeColumn(GridModel& grid, const std::string& name);
  // The row's document id and its column (the first captioned "_id" in any
  // letter case): -1 and empty text without one, empty text for Null.
  static std::string getDocumentId(const GridModel& grid, const GridRow* row, int* column = nullptr);
  // The row's revision and its column, found the same way for "_rev".
  static std::string getRevision(const GridModel& grid, const GridRow* row, int* column = nullptr);
  // "Add New Attribute": the message for a name (trimmed) that cannot be
  // added, or empty text.
  static std::string newAttributeError(const GridModel& grid, const std::string& name);
  // Adds the user's attribute column (100 pixels wide, editable); no row is
  // marked. Gives its index.
  static int addNewAttribute(GridModel& grid, const std::string& name);
};

// ---- Loading -------------------------------------------------------------------

// Loads a view of a database into a grid, page by page (see WorkspaceGrid.h
// for the frame's part). Each loaded row keeps the document as read
// (documentOf), onto which a post writes the user's changes.
class TCouchDBViewLoader : public IGridLoader {
 public:
  THttpCli* cli = nullptr;
  TSslHttpCli* cliSsl = nullptr;
  std::string database;     // the selected database; empty: nothing is loaded
  std::string mapFunction;  // the default map function on the data page
  std::string parameters;   // view parameters (query page)
  bool queryPage = false;   // adds the "key" column
  // Called first by every load: sets the members above from the window.
  std::function<void(TCouchDBViewLoader&)> beforeLoad;
  // Shows an error (the window's error dialog).
  std::function<void(const std::string&)> showError;

  // Set by a load.
  std::string loadStatus;    // status bar text; empty when the load did not finish
  int64_t documentCount = 0;
  int64_t planned = 0;
  // The database the grid's rows were read from (set by a refresh): their
  // further pages are read from it and their post writes to it, whichever
  // database the window shows by then.
  std::string rowsDatabase;
  // Where a post of the grid's rows goes, the window showing the database
  // `shown`: the database they were read from (the one shown when none).
  std::string postDatabase(const std::string& shown) const { return rowsDatabase.empty() ? shown : rowsDatabase; }
  // The question before that post: it names the database when it is not the
  // one shown.
  std::string postQuestion(const std::string& shown) const;

  void loadGrid(GridModel& grid, const TGridLoadRequest& request) override;
  // The status line after a load: loadStatus.
  std::string statusText(const GridModel&) const override { return loadStatus; }

  // The document a loaded row was read as; nullptr for rows not loaded.
  const nlohmann::ordered_json* documentOf(const GridRow* row) const;
  // The document a row was last read or written as when that document is
  // the one of `id` (the row's "_id" cell now); nullptr otherwise, and for
  // an empty id (the JSON viewer can give a row another document).
  const nlohmann::ordered_json* documentUnderId(const GridRow* row, const std::string& id) const;
  // The revision of the stored document a loaded row was read at (or last
  // written at), by the id the row was read with: the "_rev" of the
  // document the view row included, else of its value; empty when the read
  // gave none. Posts and deletes are guarded by it, never by a revision
  // read later or by a cell.
  std::string revisionOf(const GridRow* row) const;
  // Keeps the document a row was written as (the next post starts from it,
  // at its "_rev").
  void keepDocument(const GridRow* row, nlohmann::ordered_json document);
  // Undo put the copy `now` in the place of the loaded row `was`: the
  // document that row was read (or last written) as is now's, so that its
  // post still goes onto the members it was read from.
  void rowRestored(const GridRow* was, const GridRow* now);
  // Forgets the documents (the grid was emptied).
  void forgetDocuments() {
    FDocuments.clear();
    FRevisions.clear();
    FAnswerLost.clear();
    FSentFrom.clear();
    FAddsSent.clear();
  }
  // The documents, by id, whose last write or deletion got no answer (a
  // cancelled wait, a time-out), each with the text that write sent (empty
  // for a deletion): their next write reads back before it takes a
  // conflict as another client's change. `from`: the row that sent it (a
  // query may show a document in several rows; the others sent nothing).
  void keepAnswerLost(const std::string& id, bool lost, const std::string& sentText = {},
                      const GridRow* from = nullptr) {
    if (lost) {
      FAnswerLost[id] = sentText;
      if (from) FSentFrom[id].insert(from);
    } else {
      FAnswerLost.erase(id);
      FSentFrom.erase(id);
    }
  }
  bool answerLost(const std::string& id) const { return FAnswerLost.count(id) > 0; }
  // An added row whose post got no answer, with the id it was sent under
  // (the document may be stored under it): kept until the row is stored.
  void keepAddSentUnder(const GridRow* row, const std::string& id) {
    if (id.empty())
      FAddsSent.erase(row);
    else
      FAddsSent[row] = id;
  }
  // The id an added row's unanswered post was sent under, or nullptr.
  const std::string* addSentUnder(const GridRow* row) const {
    const auto it = FAddsSent.find(row);
    return it == FAddsSent.end() || !answerLost(it->second) ? nullptr : &it->second;
  }
  // Whether a stored row's change or deletion was sent without an answer:
  // the document of the id the row was read with (its copy's) has such a
  // write kept, sent from this row, so it may hold what the row shows. Undo keeps the row, and
  // its next post reads back and settles it.
  bool writeSentUnanswered(const GridModel& grid, const GridRow* row) const;
  // The text the document's write whose answer was lost sent; null when
  // there is none (or it was a deletion).
  const std::string* lostWriteText(const std::string& id) const {
    const auto it = FAnswerLost.find(id);
    return it == FAnswerLost.end() || it->second.empty() ? nullptr : &it->second;
  }

  // Fills a new row from one element of a view answer's "rows" (which has
  // a "value"; the row keeps its document, taken out of the element). An attachment that cannot be read leaves its cell empty and
  // its error in `attachmentError` (when that is still empty).
  void fillRow(GridModel& grid, GridRow* row, nlohmann::ordered_json& viewRow,
               std::string& attachmentError);

 private:
  void error(const std::string& text) const {
    if (showError) showError(text);
  }
  std::unordered_map<const GridRow*, nlohmann::ordered_json> FDocuments;
  std::unordered_map<std::string, std::string> FAnswerLost;
  // The rows that sent a document's writes kept in FAnswerLost.
  std::unordered_map<std::string, std::unordered_set<const GridRow*>> FSentFrom;
  std::unordered_map<const GridRow*, std::string> FAddsSent;
  // The revision each document id was read (or last written) at.
  std::unordered_map<std::string, std::string> FRevisions;
  // The query page asks the view for each row's stored document
  // ("include_docs") when the user did not: its revision guards the row.
  bool FIncludedDocs = false;
  // Where the last view row read stands in its view (its "key" and "id"),
  // null before the first; and how often each document id was read at that
  // key. A later page reads on from there by key, so records added or
  // removed before it neither come twice nor push one out of sight, as an
  // offset would. The rows of the last key read come again (a server that
  // takes no start document id starts at the key's first row) and are
  // passed over by document id, as often as they were read.
  nlohmann::ordered_json FLastPlace;
  std::map<std::string, int64_t> FReadAtLastKey;
};

// ---- Posting -------------------------------------------------------------------

// Writes a grid's marked rows to a database. A written row's document is the
// document as last read or written (documentOf of the loader) with the
// user's changed cells applied, so untouched members keep their value and
// type and the attachment stubs go with it.
class TCouchDBPoster {
 public:
  THttpCli* cli = nullptr;
  TSslHttpCli* cliSsl = nullptr;
  std::string database;
  TCouchDBViewLoader* documents = nullptr;  // the loader of the grid
  // Called before a write whose answer was lost is read back: the window
  // lets its requests wait again after the user cancelled the write's wait,
  // so that the read back (with its own wait and Cancel) can tell.
  std::function<void()> beforeReadBack;

  // The document an "Inserted" or "Changed" row is written as without
  // reading the database: the document as last read or written under the
  // row's id (documentUnderId) with the changed cells, the id and the
  // revision of the row applied; for a row without one, a new document of
  // every member its cells give and its id, without a revision.
  nlohmann::ordered_json rowDocument(const GridModel& grid, const GridRow* row) const;
  // The document a "Changed" row with a document id is written as: the
  // document as stored now with the row's changed cells, id and revision
  // applied (a row read from a view that emitted part of the document
  // changes only the members the user edited), at the revision the row was
  // read at (revisionOf). A row read without any revision is refused with
  // the conflict when a member it was read with no longer holds its value.
  // Raises ECouchException "Data change error: ...".
  nlohmann::ordered_json changedDocument(const GridModel& grid, const GridRow* row) const;
  // The same, with the text it is posted as: the stored document's text as
  // the server gave it, with only the changed members written anew (every
  // other member keeps the server's text, digit for digit).
  nlohmann::ordered_json changedDocument(const GridModel& grid, const GridRow* row, std::string& text) const;
  static nlohmann::ordered_json applyChangedCells(const GridModel& grid, const GridRow* row,
                                                  nlohmann::ordered_json document);
  // POSTs a visible "Inserted" or "Changed" row's document, writes the
  // answered id and revision into its cells and uploads the row's first
  // binary cell as its attachment when the row is new or that cell changed.
  // Raises ECouchException "Data change error: ..." when the server refuses.
  // After a write whose wait the user cancelled (read back as stored)
  // nothing more is sent: the attachment is not uploaded, the row keeps its
  // mark and the revision read back, and its next post uploads it.
  void saveDocument(GridModel& grid, GridRow* row);
  // DELETEs a hidden "Deleted" row's document, by the id the row was read
  // with (its copy's, whatever id its cell shows now), at the revision it
  // was read at (revisionOf; nothing for a row without an id, never stored). A
  // loaded row read without any revision is deleted at the server's
  // revision after the members it was read with are found unchanged (the
  // conflict otherwise; a document gone is the server's error). Raises ECouchException "Data delete error:
  // ..." when the server refuses.
  void deleteDocument(GridModel& grid, GridRow* row);
  // Writes the change list in its order and accepts the changes. When a
  // row fails, the rows written before it are accepted (unmarked, fresh
  // copies, off the list), that row and the later ones keep their marks,
  // and the exception goes on to the caller. `step` as postGridChanges's.
  void postChanges(GridModel& grid, TGridLoadState& state, const TPostStep& step = {});
  // Whether a request of the row that stopped the post got no whole answer
  // (no connection, the connection ended, a time-out, a cancelled wait):
  // the server went away rather than refusing the row.
  bool answerMissing() const { return FAnswerMissing; }
  // Whether that row's write has an outcome that is not known (its answer
  // lost, and reading it back did not tell).
  bool outcomeUnknown() const { return FOutcomeUnknown; }

  // A write or deletion whose answer was lost (none, cut short, timed out,
  // or no JSON object) is settled by reading the document back before the
  // row is marked or unmarked: stored as sent at a new revision gives the
  // answer {"id", "rev"}; still at the revision it was read at, or gone,
  // raises that it was not stored; anything else raises that the outcome
  // is unknown. A deletion is done when the document is gone.
  nlohmann::ordered_json settleWrite(const std::string& id, const std::string& sentText, const std::string& readRev,
                                     const std::string& answer) const;
  void settleDelete(const std::string& id, const std::string& rev, const std::string& answer) const;
  // The next write of a document whose earlier write or deletion got no
  // answer (answerLost) may meet that write, carried out after its answer
  // was given up: a write refused as a conflict, and a deletion before it
  // is sent, read the document back, and a document stored as this write
  // sends it (at another revision than the one read), or gone for a
  // deletion, is taken as written. Gives the answer {"id", "rev"} of such a
  // write (an empty object for a deletion), or nothing: the conflict
  // stands, as for any other document.
  std::optional<nlohmann::ordered_json> settleConflict(const std::string& id, const std::string& sentText,
                                                       const std::string& readRev) const;
  // A row changed again after its write whose answer was lost: when the
  // document is stored as that write sent it (lostWriteText, at another
  // revision than `readRev`), the row's document `doc` is written at that
  // revision, as if the write's answer had come. A member that write
  // changed and the row now shows as read again goes back as read (an
  // added row's document is written whole). Gives the answer {"id",
  // "rev"}, or nothing: the conflict stands.
  std::optional<nlohmann::ordered_json> writeOntoLostWrite(const GridModel& grid, const GridRow* row,
                                                           nlohmann::ordered_json doc, const std::string& readRev);

 private:
  mutable bool FAnswerMissing = false;
  bool FOutcomeUnknown = false;
  // The answer of the row's document write whose wait the user cancelled
  // (empty when none was).
  std::string FWriteCancelled;
  const GridRow* FRow = nullptr;  // the row being posted, whose writes are kept as its own
};
