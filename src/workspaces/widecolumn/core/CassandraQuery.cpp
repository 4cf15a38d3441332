#include "workspaces/widecolumn/core/CassandraQuery.h"

#include <thrift/transport/TTransportException.h>

#include <algorithm>
#include <exception>
#include <map>
#include <set>

#include "access/bson/Base64.h"
#include "access/bson/DocumentConversions.h"
#include "access/thrift/CassandraHelpers.h"
#include "access/thrift/RowWriters.h"
#include "access/thrift/TCassandraConnection.h"
#include "access/thrift/TextUtil.h"
#include "platform/grid/GridRows.h"
#include "workspaces/widecolumn/core/CassandraSchema.h"

using rudo::thrift::detail::lower;
using rudo::thrift::detail::trim;

namespace {

bool isWordChar(char c) { return isCqlWordChar(c); }

// Calls f(position) for every character outside string literals ('...')
// and quoted names ("..."); a doubled quote inside stays inside.
template <class F>
void forEachOutsideQuotes(const std::string& s, F f) {
  char quote = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;  // "''" closes and reopens: still inside
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    f(i);
  }
}

}  // namespace

std::string takeCqlStatement(const std::string& text) {
  const std::string t = trim(text);
  std::vector<bool> drop(t.size(), false);
  forEachOutsideQuotes(t, [&](size_t i) {
    if (t[i] == ';') drop[i] = true;
  });
  std::string out;
  for (size_t i = 0; i < t.size(); ++i)
    if (!drop[i]) out += t[i];
  return trim(out);
}

bool cqlHasWord(const std::string& statement, const std::string& word) {
  const std::string w = lower(word);
  bool found = false;
  size_t skipTo = 0;
  forEachOutsideQuotes(statement, [&](size_t i) {
    if (found || i < skipTo) return;
    if (!isWordChar(statement[i])) return;
    if (i > 0 && isWordChar(statement[i - 1])) return;  // inside a word
    size_t end = i;
    while (end < statement.size() && isWordChar(statement[end])) ++end;
    if (lower(statement.substr(i, end - i)) == w) found = true;
    skipTo = end;
  });
  return found;
}

bool isCqlSelect(const std::string& statement) {
  const std::string t = trim(statement);
  size_t end = 0;
  while (end < t.size() && isWordChar(t[end])) ++end;
  return lower(t.substr(0, end)) == "select";
}

bool isCqlCreateKeyspace(const std::string& statement) {
  std::vector<std::string> words;
  const std::string t = trim(statement);
  for (size_t i = 0; i < t.size() && words.size() < 2;) {
    while (i < t.size() && !isWordChar(t[i])) {
      if (static_cast<unsigned char>(t[i]) > 32) return false;  // a sign before the second word
      ++i;
    }
    size_t end = i;
    while (end < t.size() && isWordChar(t[end])) ++end;
    if (end == i) break;
    words.push_back(lower(t.substr(i, end - i)));
    i = end;
  }
  return words.size() == 2 && words[0] == "create" && words[1] == "keyspace";
}

namespace {

// Where a page's " limit N" goes: before a closing ALLOW FILTERING, which CQL
// takes only after the limit; else at the end.
size_t cqlLimitPlace(const std::string& statement) {
  struct Word {
    size_t begin = 0, end = 0;
  };
  Word last, beforeLast;
  bool signAfterLast = false;
  size_t skipTo = 0;
  forEachOutsideQuotes(statement, [&](size_t i) {
    if (i < skipTo) return;
    const char c = statement[i];
    if (!isWordChar(c)) {
      if (static_cast<unsigned char>(c) > 32) signAfterLast = true;
      return;
    }
    size_t end = i;
    while (end < statement.size() && isWordChar(statement[end])) ++end;
    beforeLast = signAfterLast ? Word{} : last;
    last = Word{i, end};
    signAfterLast = false;
    skipTo = end;
  });
  const auto text = [&](const Word& w) { return lower(statement.substr(w.begin, w.end - w.begin)); };
  // A quote after the last word (a string or a quoted name) is not a blank.
  const bool closing = !signAfterLast && last.end > 0 && trim(statement.substr(last.end)).empty();
  if (closing && beforeLast.end > 0 && text(last) == "filtering" && text(beforeLast) == "allow" &&
      trim(statement.substr(beforeLast.end, last.begin - beforeLast.end)).empty())
    return beforeLast.begin;
  return statement.size();
}

}  // namespace

std::string cqlPageText(const std::string& statement, int64_t rowLimit, GridPageMode mode, int64_t rowsSoFar) {
  if (rowLimit <= 0 || mode == GridPageMode::All) return statement;
  if (cqlHasWord(statement, "count") || cqlHasWord(statement, "limit")) return statement;
  const std::string limit = "limit " + std::to_string(rowLimit + rowsSoFar);
  const size_t place = cqlLimitPlace(statement);
  if (place == statement.size()) return statement + " " + limit;
  return statement.substr(0, place) + limit + " " + statement.substr(place);
}

bool cqlSelectReadsStoredColumns(const std::string& statement) {
  const std::string& s = statement;
  size_t i = 0;
  const auto blanks = [&] {
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= 32) ++i;
  };
  // The next unquoted word (lower case), without taking it.
  const auto word = [&]() -> std::string {
    size_t end = i;
    while (end < s.size() && isWordChar(s[end])) ++end;
    return lower(s.substr(i, end - i));
  };
  const auto take = [&](const std::string& w) {
    i += w.size();
    blanks();
  };
  blanks();
  if (word() != "select") return false;
  take("select");
  // DISTINCT before a selection (a column may be named "distinct" too).
  if (word() == "distinct") {
    const size_t at = i;
    take("distinct");
    if (word() == "from" || (i < s.size() && s[i] == ',')) i = at;
  }
  if (i < s.size() && s[i] == '*') {
    ++i;
    blanks();
    return word() == "from";
  }
  for (;;) {
    // One column name: a quoted name ("" inside is one quote) or a word.
    if (i < s.size() && s[i] == '"') {
      for (++i;; ++i) {
        if (i >= s.size()) return false;
        if (s[i] == '"') {
          if (i + 1 < s.size() && s[i + 1] == '"') {
            ++i;
            continue;
          }
          ++i;
          break;
        }
      }
    } else {
      const std::string name = word();
      if (name.empty() || name == "from") return false;
      i += name.size();
    }
    blanks();
    if (i < s.size() && s[i] == ',') {
      ++i;
      blanks();
      continue;
    }
    // After a name only the list's end: an alias, a call's bracket or an
    // operator make the column something else.
    return word() == "from";
  }
}

std::string cassandraDerivedRowsText() {
  return "The rows shown are not stored columns as stored (the statement names an alias, a function or JSON): "
         "they cannot be written back. Select the columns by their names to change them.";
}

TCqlTarget cqlStatementTarget(const std::string& statement, const std::string& selectedKeyspace) {
  std::string folded = statement;
  forEachOutsideQuotes(folded, [&](size_t i) {
    if (folded[i] >= 'A' && folded[i] <= 'Z') folded[i] = static_cast<char>(folded[i] - 'A' + 'a');
  });
  return parseCqlTarget(folded, selectedKeyspace);
}

std::string cassandraQueryStatusText(const GridModel& grid, int64_t rowsReturned) {
  return "Execute CQL Query :: " + std::to_string(gridRowCount(&grid)) + " of " + std::to_string(rowsReturned) +
         " rows loaded.";
}

void TCassandraQueryLoader::loadGrid(GridModel& grid, const TGridLoadRequest& request) {
  const std::string text = editorText ? editorText() : std::string();
  const std::string statement = trim(text).empty() ? std::string() : takeCqlStatement(text);
  const std::string selected = selectedKeyspace ? selectedKeyspace() : std::string();
  // What a select read stays in the grid until a run starts afresh: its
  // rows, or, when it found none, its table's columns, under which the user
  // may have added rows of that table.
  const bool showsRead = ranSelect && (gridRowCount(&grid) > 0 || !grid.visibleColumns().empty());
  // A page added to the rows shown is read from their table, which their
  // post writes to: a statement that changes data, or reads another table,
  // is not run as a page of them (the grid and its changes stay as they are).
  if (request.mode != GridPageMode::Refresh && showsRead) {
    const TCqlTarget target = isCqlSelect(statement) ? cqlStatementTarget(statement, selected) : TCqlTarget{};
    if (target.keyspace.empty() || target.keyspace != keyspace || target.columnFamily != columnFamily) {
      if (showError)
        showError("The rows shown come from " + keyspace + "." + columnFamily +
                  "; their further pages are read from there only. Run the statement to show its own rows.");
      return;
    }
    // A page is the rows after those shown in the result of the statement
    // that read them, its columns in the grid's columns by their places:
    // another statement's result is not a page of theirs.
    if (statement != rowsStatement) {
      if (showError)
        showError("The rows shown were read by the statement " + rowsStatement +
                  "; their further pages are read by it only. Run the statement to show its own rows.");
      return;
    }
  }
  if (request.mode == GridPageMode::Refresh || !showsRead) rowsStatement.clear();
  // A further page of the rows shown that fails (an error, no answer, a
  // Cancel) adds none of its rows: the rows shown keep what their run saw of
  // them (their table, that they may be written back, the rows returned),
  // so that they can still be edited and their changes posted.
  const bool furtherPage = request.mode != GridPageMode::Refresh && showsRead;
  struct KeptOnFailure {
    TCassandraQueryLoader& loader;
    const bool further;
    const int64_t rowsReturned;
    const bool writable, ranSelect, readsStoredColumns;
    const std::string keyspace, columnFamily, sentText;
    const int failures = std::uncaught_exceptions();
    ~KeptOnFailure() {
      if (!further || std::uncaught_exceptions() <= failures) return;
      loader.rowsReturned = rowsReturned;
      loader.writable = writable;
      loader.ranSelect = ranSelect;
      loader.readsStoredColumns = readsStoredColumns;
      loader.keyspace = keyspace;
      loader.columnFamily = columnFamily;
      loader.sentText = sentText;
    }
  } kept{*this,    furtherPage,  rowsReturned, writable, ranSelect, readsStoredColumns,
         keyspace, columnFamily, sentText};
  rowsReturned = 0;
  writable = false;
  ranSelect = false;
  readsStoredColumns = false;
  ranChange = false;
  outcomeUnknown = false;
  keyspace.clear();
  columnFamily.clear();
  sentText.clear();
  if (statement.empty() || !conn) return;
  const char* noKeyspace = "Unable to determine the keyspace for this CQL statement.";
  cassandra::CqlResult result;

  if (!isCqlSelect(statement)) {
    // A new keyspace needs none selected; every other statement runs in the
    // selected one.
    const bool createsKeyspace = isCqlCreateKeyspace(statement);
    if (selected.empty() && !createsKeyspace) {
      if (showError) showError(noKeyspace);
      return;
    }
    if (!selected.empty()) conn->RawAPI().set_keyspace(selected);
    try {
      conn->RawAPI().execute_cql3_query(result, statement, cassandra::Compression::NONE, writeLevel);
    } catch (const std::exception& e) {
      if (writeFailureKind(e) != TWriteFailure::NoAnswer) throw;
      // The statement may have been done: what it did is not known, and
      // the pickers are read again as after a schema change.
      ranChange = true;
      outcomeUnknown = true;
      throw ECassandraOutcomeUnknown("Whether the CQL statement was executed is unknown (" +
                                     std::string(e.what()) + ").");
    }
    ranChange = true;
    if (showInfo) showInfo("CQL statement has been executed.");
    return;
  }

  const TCqlTarget target = cqlStatementTarget(statement, selected);
  keyspace = target.keyspace;
  columnFamily = target.columnFamily;
  if (keyspace.empty()) {
    if (showError) showError(noKeyspace);
    return;
  }
  conn->RawAPI().set_keyspace(keyspace);
  // Only rows that are stored columns as stored are written back.
  readsStoredColumns = cqlSelectReadsStoredColumns(statement);
  writable = !isSystemKeyspace(keyspace) && readsStoredColumns;
  ranSelect = true;
  if (rowsStatement.empty()) rowsStatement = statement;
  sentText = cqlPageText(statement, request.rowLimit, request.mode, rowsAhead(grid, request));
  conn->RawAPI().execute_cql3_query(result, sentText, cassandra::Compression::NONE, level);
  if (result.type != cassandra::CqlResultType::ROWS) return;
  rowsReturned = static_cast<int64_t>(result.rows.size());
  if (result.rows.empty()) {
    if (request.mode == GridPageMode::Refresh && grid.visibleColumns().empty() && !columnFamily.empty())
      addSchemaColumns(grid);
    return;
  }
  addResultRows(grid, request, result);
}

// ---- Posting -------------------------------------------------------------------

namespace {

struct TPostColumn {
  int index;
  std::string name;
  bool key;
  std::string cqlType;  // the caption's
};

std::vector<TPostColumn> postColumns(const GridModel& grid) {
  std::vector<TPostColumn> out;
  for (int c : grid.visibleColumns()) {
    if (grid.hasChangeStatusColumn() && c == grid.changeStatusColumn()) continue;
    const TCassandraCaption caption = parseCassandraCaption(grid.column(c).caption);
    out.push_back({c, caption.name, caption.key, caption.cqlType});
  }
  return out;
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
  return out;
}

// The key a row was read with (a new row's: as typed), as bytes, each
// value with its length so that no two keys run together: how the writes
// whose answer never came are found again.
std::string lostWriteKey(const std::vector<TPostColumn>& columns, const GridRow* row, TTextEncoding encoding) {
  const GridRow* read = row->copy() ? row->copy() : row;
  std::string out;
  for (const auto& c : columns)
    if (c.key) {
      std::string bytes;
      try {
        bytes = valueToCqlBytes(lower(c.cqlType), read->value(c.index), encoding);
      } catch (const std::exception&) {
        bytes = read->value(c.index).asString();
      }
      out.append(std::to_string(bytes.size())).append(":").append(bytes);
    }
  return out;
}

class TCassandraPoster {
 public:
  TCassandraPoster(TCassandraConnection& conn, const GridModel& grid, const std::string& keyspace,
                   const std::string& columnFamily, TTextEncoding encoding, TConsistencyLevel level)
      : FConn(conn),
        FGrid(grid),
        FTable(cqlIdentifier(keyspace) + "." + cqlIdentifier(columnFamily)),
        FEncoding(encoding),
        FLevel(level),
        FColumns(postColumns(grid)),
        FWidth(conn.collectionFieldWidth()) {
    for (int c = 0; c < grid.columnCount(); ++c) {
      if (grid.hasChangeStatusColumn() && c == grid.changeStatusColumn()) continue;
      const TCassandraCaption caption = parseCassandraCaption(grid.column(c).caption);
      FAllColumns.push_back({c, caption.name, caption.key, caption.cqlType});
    }
  }

  std::string insertStatement() const {
    std::vector<std::string> names, markers;
    for (const auto& c : FColumns) {
      names.push_back(cqlIdentifier(c.name));
      markers.push_back("?");
    }
    return "insert into " + FTable + " ( " + joined(names, ",") + " ) values ( " + joined(markers, ",") +
           " )";
  }
  // Empty when the row has nothing to write (only its key cells differ, or
  // nothing). `also`: columns written besides those the row changed (cells
  // an unanswered write changed that the row shows as read again).
  std::string updateStatement(const GridRow* row, const std::vector<const TPostColumn*>& also = {}) const {
    std::vector<std::string> sets;
    for (const TPostColumn* col : updatedColumns(row, also))
      sets.push_back(cqlIdentifier(col->name) + " = ?");
    if (sets.empty()) return {};
    return "update " + FTable + " set " + joined(sets, ",") + " where " + whereList() + " ";
  }
  std::string removeStatement() const { return "delete from " + FTable + " where " + whereList() + " "; }

  void insert(const GridRow* row) {
    TCassandraLostWrite sent;
    for (const auto& c : FColumns)
      if (!c.key) sent.cells[c.name] = {row->value(c.index)};
    runKeepingLost(insertStatement(), row, std::move(sent));
  }

  void update(const GridRow* row, const std::vector<const TPostColumn*>& also = {}) {
    const std::string statement = updateStatement(row, also);
    if (statement.empty()) return;
    TCassandraLostWrite sent;
    for (const TPostColumn* col : updatedColumns(row, also)) sent.cells[col->name] = {row->value(col->index)};
    runKeepingLost(statement, row, std::move(sent));
  }

  void remove(const GridRow* row) {
    TCassandraLostWrite sent;
    sent.removed = true;
    runKeepingLost(removeStatement(), row, std::move(sent));
  }

  // The statement a row is written with, prepared before the first write: a
  // column it binds whose type another client has changed since the read
  // stops the post (ECassandraPostConflict) before anything is written.
  void checkTypes(const GridRow* row, const std::string& statement) {
    if (!statement.empty()) requireReadTypes(prepare(statement), row);
  }
  // Called once every row has passed its checks: a changed type found from
  // here on (a statement prepared again after a lost answer) refuses that
  // row, the rows written before it staying written.
  void startWrites() { FWriting = true; }

  // The row's write whose answer never came, or nullptr.
  const TCassandraLostWrite* lostWriteOf(const GridRow* row) const {
    if (!FLost) return nullptr;
    const auto it = FLost->rows.find({FTable, keyBytes(row)});
    return it == FLost->rows.end() ? nullptr : &it->second;
  }
  // Whether the row is gone after its own deletion whose answer never came.
  bool goneByLostDeletion(const GridRow* row) {
    const TCassandraLostWrite* lost = lostWriteOf(row);
    if (!lost || !lost->removed) return false;
    const GridRow* read = row->copy() ? row->copy() : row;
    return readWhole(read).rows.empty();
  }
  void keepLostWrites(TCassandraLostWrites* lost) { FLost = lost; }
  // Called before a write whose answer never came is read back: lets the
  // window wait on the server again after a Cancel.
  void resumeWith(std::function<void()> resume) { FResume = std::move(resume); }
  // The row's unanswered writes are settled: stored as it shows.
  void settled(const GridRow* row) {
    if (FLost) FLost->rows.erase({FTable, keyBytes(row)});
  }

  // Whether an update writes anything (cells other than the key's differ).
  bool writesCells(const GridRow* row) const { return !updatedColumns(row).empty(); }

  // A stored row is written only while it holds what the window read: its
  // cells are read back by the key it was read with and compared with the
  // row's hidden copy. A row gone since, or changed by another client, stops
  // the post before anything is written.
  //
  // A row whose writes got no answer (`lost`) may hold what any of them
  // left: that is the row's own state, and the cells they wrote that the row
  // shows otherwise (as read again, or as an earlier write left it) are
  // written again (they come in `reverts`).
  void check(const GridRow* row, const TCassandraLostWrite* lost = nullptr,
             std::vector<const TPostColumn*>* reverts = nullptr) {
    const GridRow* read = row->copy() ? row->copy() : row;
    cassandra::CqlResult result = readShown(read);
    if (result.rows.empty())
      throw ECassandraPostConflict("The row " + keyText(read) + " no longer exists in the column family.");
    settle(row, result.rows.front(), lost, reverts);
  }

  // A new row is a new record: no stored row holds its key (an insert under
  // it would write over that row's cells).
  void checkFree(const GridRow* row) {
    if (!readShown(row).rows.empty())
      throw ECassandraPostConflict("The row " + keyText(row) +
                                   " already exists in the column family; nothing has been written.");
  }

  // Two new rows under one key would be one record: the later insert would
  // write over the earlier one's cells.
  void checkOnce(const GridRow* row, const std::vector<const GridRow*>& added) const {
    for (const GridRow* other : added) {
      bool same = true;
      for (const auto& c : FColumns)
        if (c.key && !sameValue(row->value(c.index), other->value(c.index), c.cqlType)) same = false;
      if (same)
        throw ECassandraPostConflict("The row " + keyText(row) +
                                     " is added more than once; nothing has been written.");
    }
  }

  // A new row whose insert got no answer (`lost`), read back by the key it
  // was sent under. Absent: never stored (or removed since, which reads the
  // same): the insert is sent again. Holding what the row shows: the row's
  // own insert, nothing more to write. Holding in some cell what one of its
  // inserts sent: the row's own, written again as it shows now. Anything
  // else is another client's change (ECassandraPostConflict).
  enum class TAddedRow { Absent, AsShown, AsLostWrite };
  TAddedRow checkAdded(const GridRow* row, const TCassandraLostWrite& lost) {
    cassandra::CqlResult result = readShown(row);
    if (result.rows.empty()) return TAddedRow::Absent;
    return settle(row, result.rows.front(), &lost) ? TAddedRow::AsShown : TAddedRow::AsLostWrite;
  }

 private:
  // The row's shown columns as stored, read by the key of `read`.
  cassandra::CqlResult readShown(const GridRow* read) {
    std::vector<std::string> names;
    for (const auto& c : FColumns) names.push_back(cqlIdentifier(c.name));
    return run("select " + joined(names, ",") + " from " + FTable + " where " + whereList() + " ", read);
  }

  // Whether the stored row holds what was read (true), or what the row's
  // writes whose answer never came left there (false); else raises the
  // conflict.
  bool settle(const GridRow* row, const ICqlRow& stored, const TCassandraLostWrite* lost,
              std::vector<const TPostColumn*>* reverts = nullptr) {
    const GridRow* read = row->copy() ? row->copy() : row;
    if (holdsRead(read, stored, nullptr)) return true;
    if (!lost || lost->cells.empty() || !holdsRead(read, stored, lost))
      throw ECassandraPostConflict("The row " + keyText(read) +
                                   " has been changed by another client since it was read; nothing has been "
                                   "written. Refresh the rows and make the change again.");
    if (!reverts) return false;
    const std::vector<const TPostColumn*> updated = updatedColumns(row);
    for (const auto& c : FColumns) {
      const auto wrote = lost->cells.find(c.name);
      if (c.key || wrote == lost->cells.end() ||
          std::find(updated.begin(), updated.end(), &c) != updated.end())
        continue;
      if (wrote->second.size() > 1 || !sameValue(row->value(c.index), wrote->second.front(), c.cqlType))
        reverts->push_back(&c);
    }
    return false;
  }

  // Whether every shown cell of the stored row (read by readShown), but the
  // key's, holds what `read` holds, or (with `lost`) what one of the row's
  // writes whose answer never came sent there.
  bool holdsRead(const GridRow* read, const ICqlRow& stored, const TCassandraLostWrite* lost) const {
    for (size_t i = 0; i < FColumns.size() && i < stored.columns.size(); ++i) {
      const TPostColumn& c = FColumns[i];
      if (c.key) continue;
      const Variant now = cassandraCellValue(stored.columns[i], c.cqlType, FEncoding, FWidth);
      if (sameValue(now, read->value(c.index), c.cqlType)) continue;
      if (!lost || !lostWrote(*lost, c.name, now, c.cqlType)) return false;
    }
    return true;
  }

  // Whether every cell a write sent holds what it sent there, in the stored
  // row read by readShown.
  bool holdsSent(const ICqlRow& stored, const TCassandraLostWrite& sent) const {
    for (size_t i = 0; i < FColumns.size(); ++i) {
      const TPostColumn& c = FColumns[i];
      if (c.key || !sent.cells.count(c.name)) continue;
      if (i >= stored.columns.size()) return false;
      const Variant now = cassandraCellValue(stored.columns[i], c.cqlType, FEncoding, FWidth);
      if (!lostWrote(sent, c.name, now, c.cqlType)) return false;
    }
    return true;
  }

  // The whole stored row, every column, read by the key of `read`.
  cassandra::CqlResult readWhole(const GridRow* read) {
    return run("select * from " + FTable + " where " + whereList() + " ", read);
  }

  // How the whole stored row (read by readWhole) differs from the row as
  // read: empty when it holds every column as read (or, with `lost`, as one
  // of the row's writes whose answer never came left it), else why not.
  std::string wholeRowChange(const GridRow* read, const ICqlRow& stored,
                             const TCassandraLostWrite* lost) const {
    for (const cassandra::Column& column : stored.columns) {
      const std::string name = bytesToText(column.name, FEncoding);
      const auto known = std::find_if(FAllColumns.begin(), FAllColumns.end(),
                                      [&](const TPostColumn& c) { return c.name == name; });
      if (known == FAllColumns.end()) {
        if (column.__isset.value && !column.value.empty())
          return "The row " + keyText(read) + " holds a value in the column " + name +
                 ", which this page did not read; nothing has been written. Delete the "
                 "row where its every column is shown.";
        continue;
      }
      if (known->key) continue;
      const Variant now = cassandraCellValue(column, known->cqlType, FEncoding, FWidth);
      // A cell one of the row's writes whose answer never came left as it
      // wrote it is the row's own.
      if (lost && lostWrote(*lost, name, now, known->cqlType)) continue;
      if (!sameValue(now, read->value(known->index), known->cqlType))
        return "The row " + keyText(read) +
               " has been changed by another client since it was read; nothing has been "
               "written. Refresh the rows and make the change again.";
    }
    return {};
  }

  enum class TReadBack { Done, NotDone, Unknown };
  // A row's write whose answer never came, read back by the key it was sent
  // under (after FResume). An insert or update is done when every cell it
  // sent holds what it sent, not done when the row holds every shown cell as
  // read (a new row: when it is absent); a deletion is done when the row is
  // gone, not done when it holds every column as read. Anything else
  // (another client's change, a read that fails or is cancelled) is unknown.
  TReadBack readBack(const GridRow* row, const TCassandraLostWrite& sent) {
    if (FResume) FResume();
    const GridRow* read = row->copy() ? row->copy() : row;
    try {
      if (sent.removed) {
        const cassandra::CqlResult result = readWhole(read);
        if (result.rows.empty()) return TReadBack::Done;
        return wholeRowChange(read, result.rows.front(), nullptr).empty() ? TReadBack::NotDone
                                                                          : TReadBack::Unknown;
      }
      const cassandra::CqlResult result = readShown(read);
      if (result.rows.empty()) return row->copy() ? TReadBack::Unknown : TReadBack::NotDone;
      if (holdsSent(result.rows.front(), sent)) return TReadBack::Done;
      return row->copy() && holdsRead(read, result.rows.front(), nullptr) ? TReadBack::NotDone
                                                                          : TReadBack::Unknown;
    } catch (const std::exception&) {
      return TReadBack::Unknown;
    }
  }

 public:
  // A row to delete: a deletion removes the whole row, so the whole stored
  // row is read back and compared with the row as read, every column of it:
  // those the grid shows or hides, and those the page did not read at all
  // (a query page's select of some columns), which must hold no value.
  void checkWhole(const GridRow* row, const TCassandraLostWrite* lost = nullptr) {
    const GridRow* read = row->copy() ? row->copy() : row;
    cassandra::CqlResult result = readWhole(read);
    if (result.rows.empty())
      throw ECassandraPostConflict("The row " + keyText(read) + " no longer exists in the column family.");
    if (const std::string change = wholeRowChange(read, result.rows.front(), lost); !change.empty())
      throw ECassandraPostConflict(change);
  }

 private:
  // The columns an update writes: those whose cells differ from the row's
  // hidden copy, but the key's. A cell differs by the bytes its column's
  // type stores, as the server tells values apart: a zero typed over a
  // stored -0.0 is written, a NaN left as read is not.
  std::vector<const TPostColumn*> updatedColumns(const GridRow* row,
                                                 const std::vector<const TPostColumn*>& also = {}) const {
    std::vector<const TPostColumn*> out;
    const GridRow* read = row->copy();
    for (int c : read ? FGrid.visibleColumns() : changedColumns(FGrid, row))
      for (const auto& col : FColumns)
        if (col.index == c && !col.key && (!read || !sameValue(row->value(c), read->value(c), col.cqlType)))
          out.push_back(&col);
    out.insert(out.end(), also.begin(), also.end());
    return out;
  }

  std::string whereList() const {
    std::vector<std::string> where;
    for (const auto& c : FColumns)
      if (c.key) where.push_back(cqlIdentifier(c.name) + " = ?");
    return joined(where, " and ");
  }

  const cassandra::CqlPreparedResult& prepare(const std::string& statement) {
    auto it = FPrepared.find(statement);
    if (it == FPrepared.end()) {
      cassandra::CqlPreparedResult prepared;
      FConn.RawAPI().prepare_cql3_query(prepared, statement, cassandra::Compression::NONE);
      it = FPrepared.emplace(statement, std::move(prepared)).first;
    }
    return it->second;
  }

  std::string cellBytes(const Variant& value, const std::string& cqlType) const {
    return cassandraCellBytes(value, cqlType, FEncoding, FWidth);
  }

  cassandra::CqlResult run(const std::string& statement, const GridRow* row) {
    return execute(prepare(statement), row);
  }

  // The column a bound variable of a prepared statement stands for, or nullptr.
  const TPostColumn* boundColumn(const cassandra::CqlPreparedResult& prepared, size_t v) const {
    const std::string name = extractNameValue(prepared.variable_names[v]);
    for (const auto& c : FColumns)
      if (c.name == name) return &c;
    return nullptr;
  }

  // Every bound column has the type it was read with (its caption's), as
  // the server prepared the statement: a column whose type another client
  // changed since (an alter of its type, or a column dropped and added
  // again) would take the row's values as values of another type, and a
  // key might find another row.
  void requireReadTypes(const cassandra::CqlPreparedResult& prepared, const GridRow* row) const {
    const int major = FConn.serverMajorVersion();
    for (size_t v = 0; v < prepared.variable_names.size() && v < prepared.variable_types.size(); ++v) {
      const TPostColumn* c = boundColumn(prepared, v);
      const std::string& now = prepared.variable_types[v];
      if (!c || c->cqlType.empty() || sameCqlColumnType(c->cqlType, now, major)) continue;
      std::string text = "The column " + c->name + " of the row ";
      text.append(keyText(row->copy() ? row->copy() : row))
          .append(" has been changed by another client since it was read: it was read as ")
          .append(c->cqlType)
          .append(" and is ")
          .append(schemaCqlType(now, major))
          .append(" now");
      if (FWriting) throw std::runtime_error(text + ".");
      throw ECassandraPostConflict(text +
                                   "; nothing has been written. Refresh the rows and make the change again.");
    }
  }

  // A value is bound by the type its column was read with, never by one
  // the server names at write time; a stored row is found by the key
  // values it was read with.
  cassandra::CqlResult execute(const cassandra::CqlPreparedResult& prepared, const GridRow* row) {
    requireReadTypes(prepared, row);
    std::vector<std::string> values;
    for (size_t v = 0; v < prepared.variable_names.size(); ++v) {
      const TPostColumn* c = boundColumn(prepared, v);
      if (!c) continue;
      // A column whose caption names no type binds by the server's.
      const std::string type = !c->cqlType.empty() ? c->cqlType
                                                   : validatorToCqlType(v < prepared.variable_types.size()
                                                                            ? prepared.variable_types[v]
                                                                            : std::string());
      values.push_back(cellBytes((c->key && row->copy() ? row->copy() : row)->value(c->index), type));
    }
    cassandra::CqlResult result;
    FConn.RawAPI().execute_prepared_cql3_query(result, prepared.itemId, values, FLevel);
    return result;
  }

  // A write whose answer never came, or that the server answered with its
  // own time-out (it may have been applied), of a row without an earlier
  // such write (checked as read), is read back by its key: done, the row is
  // written and this returns; not done, ECassandraRowNotWritten. Otherwise
  // (unknown, or the row had such a write already) the failure goes on as
  // it came. A write of unknown outcome is kept (merged over the row's
  // earlier one), and so is an insert or update read back as not done (the
  // server may still apply it: it is the row's own at the next post), not a
  // deletion read back as not done (a row gone later may be another client's
  // deletion); an answered one ends the row's record.
  // A statement that could not be prepared, or a connection that had ended
  // (and could not open again), sent no write: the row is known not stored,
  // told as not sent (NOT_OPEN), and its earlier record stands as it was.
  void runKeepingLost(const std::string& statement, const GridRow* row, TCassandraLostWrite sent) {
    using apache::thrift::transport::TTransportException;
    const std::string key = FLost ? keyBytes(row) : std::string();
    const cassandra::CqlPreparedResult* prepared = nullptr;
    try {
      prepared = &prepare(statement);
    } catch (const TTransportException& e) {
      if (e.getType() == TTransportException::NOT_OPEN) throw;
      throw TTransportException(TTransportException::NOT_OPEN, e.what());
    }
    const bool settles = !lostWriteOf(row);
    try {
      execute(*prepared, row);
    } catch (const std::exception& e) {
      if (writeFailureKind(e) != TWriteFailure::NoAnswer) throw;
      // The statements were prepared on a connection that may be gone: the
      // next ones are prepared again on the connection they go out on.
      FPrepared.clear();
      const TReadBack outcome = settles ? readBack(row, sent) : TReadBack::Unknown;
      if (outcome == TReadBack::Done) {
        if (FLost) FLost->rows.erase({FTable, key});
        return;
      }
      const bool notDone = outcome == TReadBack::NotDone;
      if (FLost && !(notDone && sent.removed)) {
        TCassandraLostWrite& kept = FLost->rows[{FTable, key}];
        kept.removed = kept.removed || sent.removed;
        for (auto& [name, values] : sent.cells)
          kept.cells[name].insert(kept.cells[name].end(), values.begin(), values.end());
      }
      if (notDone)
        throw ECassandraRowNotWritten("The row " + keyText(row->copy() ? row->copy() : row) + " was not " +
                                      (sent.removed ? "deleted" : "stored") + " (" + e.what() + ").");
      throw;
    }
    if (FLost) FLost->rows.erase({FTable, key});
  }

  std::string keyBytes(const GridRow* row) const { return lostWriteKey(FColumns, row, FEncoding); }

  // Two cells of a column hold the same value: the same bytes for the
  // column's type, else the same cell.
  // Whether one of the row's writes whose answer never came wrote `now`
  // into the column.
  bool lostWrote(const TCassandraLostWrite& lost, const std::string& column, const Variant& now,
                 const std::string& cqlType) const {
    const auto wrote = lost.cells.find(column);
    return wrote != lost.cells.end() &&
           std::any_of(wrote->second.begin(), wrote->second.end(),
                       [&](const Variant& v) { return sameValue(now, v, cqlType); });
  }
  bool sameValue(const Variant& a, const Variant& b, const std::string& cqlType) const {
    return sameCassandraCell(a, b, cqlType, FEncoding, FWidth);
  }

  // "(k = 1, c = 2024-01-02 03:04:05)": the key cells as the grid shows them.
  std::string keyText(const GridRow* row) const {
    std::vector<std::string> parts;
    for (const auto& c : FColumns)
      if (c.key) parts.push_back(c.name + " = " + row->value(c.index).asString());
    // Appended: the optimised build's compiler takes "(" + ... for an
    // overlapping copy.
    std::string text = "(";
    text += joined(parts, ", ");
    text += ")";
    return text;
  }

  TCassandraConnection& FConn;
  const GridModel& FGrid;
  std::string FTable;
  TTextEncoding FEncoding;
  TConsistencyLevel FLevel;
  std::vector<TPostColumn> FColumns;
  std::vector<TPostColumn> FAllColumns;  // every column of the grid, shown or hidden
  int FWidth;
  std::map<std::string, cassandra::CqlPreparedResult> FPrepared;
  TCassandraLostWrites* FLost = nullptr;
  std::function<void()> FResume;
  bool FWriting = false;
};

}  // namespace

bool cassandraKeySentUnanswered(const GridModel& grid, const GridRow* row, const std::string& keyspace,
                                const std::string& columnFamily, TTextEncoding encoding,
                                const TCassandraLostWrites& lost) {
  if (!row) return false;
  const std::string table = cqlIdentifier(keyspace) + "." + cqlIdentifier(columnFamily);
  return lost.rows.count({table, lostWriteKey(postColumns(grid), row, encoding)}) > 0;
}

std::string checkCassandraPostKeys(TCassandraConnection& conn, const GridModel& grid, const std::string& keyspace,
                                   const std::string& columnFamily, const std::string& jsonConfig) {
  int keys = 0;
  for (const auto& c : postColumns(grid)) keys += c.key ? 1 : 0;
  if (keys == countKeyColumns(conn, keyspace, columnFamily, jsonConfig)) return {};
  return "Not all primary key columns can be found for column family " + keyspace + "." + columnFamily +
         " data change. Please select all primary key columns.";
}

void postCassandraChanges(TCassandraConnection& conn, const GridModel& grid, const std::string& keyspace,
                          const std::string& columnFamily, TTextEncoding encoding,
                          TConsistencyLevel writeLevel, std::vector<const GridRow*>* written,
                          TCassandraLostWrites* lost, const TPostStep& step, bool* checked,
                          const std::function<void()>& resume) {
  TCassandraPoster poster(conn, grid, keyspace, columnFamily, encoding, writeLevel);
  poster.keepLostWrites(lost);
  poster.resumeWith(resume);
  const auto status = [&grid](const GridRow* row) {
    const Variant s = grid.rowStatus(row);
    return s.isText() ? s.text() : std::string();
  };
  const size_t changed = grid.changeList().size();
  size_t posted = 0;
  const auto done = [written, &posted](const GridRow* row) {
    if (written) written->push_back(row);
    ++posted;
  };
  // Asked before each row's check and write; a Cancel sends nothing more.
  const auto goOn = [&] {
    if (step && !step(posted, changed)) throw EPostCancelled(posted, changed - posted, changed);
  };
  // Every stored row to be written is checked before the first write.
  std::map<const GridRow*, std::vector<const TPostColumn*>> reverts;
  std::set<const GridRow*> gone;
  // New rows whose earlier insert got no answer and is stored as the row
  // shows: nothing more to write.
  std::set<const GridRow*> settled;
  std::vector<const GridRow*> added;
  for (const GridRow* row : grid.changeList()) {
    goOn();
    // The statements a row is written with bind its values by the types
    // they were read with: each is prepared here, and a type changed since
    // stops the post before anything is written (a deletion binds only its
    // key, whose types its check's read has bound).
    if (status(row) == "Inserted") {
      poster.checkOnce(row, added);
      added.push_back(row);
      if (const TCassandraLostWrite* lostWrite = poster.lostWriteOf(row)) {
        if (poster.checkAdded(row, *lostWrite) == TCassandraPoster::TAddedRow::AsShown) settled.insert(row);
      } else {
        poster.checkFree(row);
      }
      if (!settled.count(row)) poster.checkTypes(row, poster.insertStatement());
    }
    if (status(row) == "Changed") {
      const TCassandraLostWrite* lostWrite = row->copy() ? poster.lostWriteOf(row) : nullptr;
      if (lostWrite)
        poster.check(row, lostWrite, &reverts[row]);
      else if (poster.writesCells(row))
        poster.check(row);
      poster.checkTypes(row, poster.updateStatement(row, reverts[row]));
    }
    if (status(row) == "Deleted") {
      if (poster.goneByLostDeletion(row))
        gone.insert(row);
      else
        poster.checkWhole(row, poster.lostWriteOf(row));
    }
  }
  if (checked) *checked = true;
  poster.startWrites();
  for (const GridRow* row : grid.changeList())
    if (status(row) == "Inserted") {
      goOn();
      if (settled.count(row))
        poster.settled(row);
      else
        poster.insert(row);
      done(row);
    }
  for (const GridRow* row : grid.changeList())
    if (status(row) == "Changed") goOn(), poster.update(row, reverts[row]), done(row);
  for (const GridRow* row : grid.changeList())
    if (status(row) == "Deleted") {
      goOn();
      if (!gone.count(row)) poster.remove(row);
      done(row);
    }
}
