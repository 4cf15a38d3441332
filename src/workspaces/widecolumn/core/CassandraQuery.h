#pragma once

// The window-free part of the Cassandra window's CQL runner and of posting a
// grid's row changes: taking and classifying a statement, the text sent for a
// page, the query loader, and the prepared insert, update and delete
// statements that write the rows of a grid's change list.

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "access/bson/TextEncoding.h"
#include "access/bson/Variant.h"
#include "access/thrift/CassandraTypes.h"
#include "workspaces/frame/core/WorkspaceGrid.h"
#include "workspaces/widecolumn/core/CassandraView.h"

class TCassandraConnection;

// The statement of the editor: trimmed, every ";" outside string literals and
// quoted names removed.
std::string takeCqlStatement(const std::string& text);
// Whether the word occurs as a whole word outside string literals and quoted
// names (letter case ignored).
bool cqlHasWord(const std::string& statement, const std::string& word);
// Whether the statement reads: its first word is "select".
bool isCqlSelect(const std::string& statement);
// Whether the statement creates a keyspace (its first words are "create
// keyspace", any letter case): it runs with no keyspace selected.
bool isCqlCreateKeyspace(const std::string& statement);
// The text a select sends for a page: unchanged without a row limit, for a
// count, with its own limit and in mode All; else with " limit " + (row limit
// + the rows earlier pages read), put before a closing ALLOW FILTERING.
std::string cqlPageText(const std::string& statement, int64_t rowLimit, GridPageMode mode, int64_t rowsSoFar);
// Whether a select's rows are stored columns as stored: its selection is
// "*" or a list of column names (quoted or not), after an optional DISTINCT.
// An alias, a function (writetime, ttl, token, count, cast, toJson ...) or
// SELECT JSON gives result columns that hold something else, or are named
// after another column: such rows are not written back.
bool cqlSelectReadsStoredColumns(const std::string& statement);
// The refusal of a post of such rows.
std::string cassandraDerivedRowsText();
// The target of a statement: unquoted names in lower case (as CQL reads
// them), quoted names as written.
TCqlTarget cqlStatementTarget(const std::string& statement, const std::string& selectedKeyspace);

// The query loader: runs the editor's statement. A select fills the grid page
// by page as the view loader does, typed and keyed by its target; any other
// statement runs in the selected keyspace at the write level and is confirmed,
// or, when its answer does not come, raises ECassandraOutcomeUnknown.
class TCassandraQueryLoader : public TCassandraViewLoader {
 public:
  TConsistencyLevel writeLevel = cassandra::ConsistencyLevel::ONE;
  // The editor's text (its selection when there is one) and the selected keyspace.
  std::function<std::string()> editorText;
  std::function<std::string()> selectedKeyspace;
  // Shows an information message ("CQL statement has been executed.").
  std::function<void(const std::string& message)> showInfo;

  void loadGrid(GridModel& grid, const TGridLoadRequest& request) override;

  bool ranSelect = false;  // the last run was a select that reached the server
  bool readsStoredColumns = false;  // ... whose columns are stored columns as stored
  bool ranChange = false;  // the last run executed a statement that is no select
  // ... whose answer did not come (a Cancel, a time-out, the connection
  // ended after it was sent): ECassandraOutcomeUnknown "Whether the CQL
  // statement was executed is unknown (<why>)." reached the caller.
  bool outcomeUnknown = false;
  std::string sentText;    // the text the last select sent
  std::string rowsStatement;  // the statement the grid's rows were read by
};

// "Execute CQL Query :: " + rows in the grid + " of " + rows returned + " rows loaded."
std::string cassandraQueryStatusText(const GridModel& grid, int64_t rowsReturned);

// ---- Posting -------------------------------------------------------------------

// A post refused before anything was written: a stored row removed, or
// changed by another client, since the window read it.
class ECassandraPostConflict : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A row's write or deletion whose answer never came, read back as not done:
// "The row <key> was not stored (<why>)." or "... was not deleted ...".
class ECassandraRowNotWritten : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The check before anything is written: empty, or "Not all primary key
// columns can be found ..." when the grid's visible "(*)" columns are not all
// key columns of the table.
std::string checkCassandraPostKeys(TCassandraConnection& conn, const GridModel& grid, const std::string& keyspace,
                                   const std::string& columnFamily, const std::string& jsonConfig);

// Writes the rows of the grid's change list to keyspace.columnFamily: new
// rows by an insert of every visible column, changed rows by an update of
// only the columns whose cells differ from the row's hidden copy (one
// prepared statement per set of columns), deleted rows by a delete of their
// key. Before the first write, every changed or deleted row is read back by
// the key it was read with and its cells compared with the row's hidden copy:
// a row gone since, or holding another value, raises ECassandraPostConflict
// and nothing is written (only a change made between that read and the write
// escapes it). A new row is read by the key it shows too: a stored row under
// that key raises ECassandraPostConflict ("The row <key> already exists in
// the column family; nothing has been written."), as an insert would write
// over its cells; so do two new rows of one key ("The row <key> is added
// more than once; nothing has been written."). A statement is prepared only when a row needs it. Values are
// bound in the server's variable order, each by the CQL type its column was read with (the column's caption),
// keys included: a bound column whose type the server names otherwise when the statement is prepared (another
// client altered it, or dropped the column and added it again) raises ECassandraPostConflict naming the
// column, before the first write (every write statement is prepared among the checks). Server errors and
// values that do not convert reach the caller; the grid is left unchanged,
// and `written` (when given) lists the rows written before the failure.
// `step`, when given, is asked before each row's check and write; a Cancel
// there raises EPostCancelled, `written` listing the rows written before.
// `checked` (when given) is set once every row has passed its check, before
// the first write: a failure without it wrote nothing.
//
// A write or deletion whose answer never came (the connection failed or the
// wait was cancelled while it was on its way, or the server answered with
// its own time-out), of a row without an earlier such write, is read back by
// the key it was sent under (after `resume`, when given, which lets the
// window wait on the server again after a Cancel): done (every cell it sent
// holds what it sent; a deleted row is gone), the row is written and the
// post goes on; not done (the row holds every cell as read; a new row is
// absent), the post stops with ECassandraRowNotWritten ("The row <key> was
// not stored (<why>).", or "was not deleted"), `written` listing the rows
// written before. Otherwise the failure reaches the caller as it came.
//
// With `lost`, such a write whose outcome stays unknown is kept there (and
// so is an insert or update read back as not done, which the server may
// still apply; not a deletion read back as not done),
// and the row's next post takes the row as stored by it as the row's own
// state, not another client's change: a changed row goes on from it (every
// cell it wrote is written again as the row shows it), a deleted row gone
// after it is done. Several such writes of one row may each have been
// stored or not: a cell holding what any of them wrote there, or what was
// read, is the row's own. A new row is read back before its insert is sent
// again: stored as it shows, it is done without a write; absent, it is
// inserted; holding in a cell neither what it shows nor what one of its
// inserts sent, it raises ECassandraPostConflict before anything is written.
struct TCassandraLostWrite {
  std::map<std::string, std::vector<Variant>> cells;  // column name -> the value each write sent
  bool removed = false;                               // the row's deletion
};
struct TCassandraLostWrites {
  // By table ("keyspace"."column family") and the key's bound bytes.
  std::map<std::pair<std::string, std::string>, TCassandraLostWrite> rows;
};
void postCassandraChanges(TCassandraConnection& conn, const GridModel& grid, const std::string& keyspace,
                          const std::string& columnFamily, TTextEncoding encoding,
                          TConsistencyLevel writeLevel, std::vector<const GridRow*>* written = nullptr,
                          TCassandraLostWrites* lost = nullptr, const TPostStep& step = {},
                          bool* checked = nullptr, const std::function<void()>& resume = {});
// Whether a write of the row (a new row: under the key it shows) was sent to
// keyspace.columnFamily and got no answer. A new row's key cells stay as
// they are then: another key would store the row a second time.
bool cassandraKeySentUnanswered(const GridModel& grid, const GridRow* row, const std::string& keyspace,
                                const std::string& columnFamily, TTextEncoding encoding,
                                const TCassandraLostWrites& lost);
