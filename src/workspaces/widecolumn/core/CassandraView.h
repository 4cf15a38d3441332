#pragma once

// The window-free part of the Cassandra window: keyspace and column-family
// reads by server generation, the protected keyspaces, header captions, the
// target of a statement, the picker's data-source description, the grid
// column captions and editors by CQL type, and the view loader that fills a
// grid with the rows of one column family page by page.

#include <functional>
#include <string>
#include <vector>

#include "access/bson/TextEncoding.h"
#include "access/thrift/CassandraCells.h"
#include "access/thrift/CassandraTypes.h"
#include "workspaces/frame/core/WorkspaceGrid.h"

class TCassandraConnection;

// A character of a CQL word (letters, digits, "_", and any byte of a
// non-ASCII character).
bool isCqlWordChar(char c);

// "system", "system_auth" and "system_traces" (letter case ignored): read-only
// in the window.
bool isSystemKeyspace(const std::string& keyspace);

// The keyspaces of the server (system_schema.keyspaces above major version 2,
// else system.schema_keyspaces), in the order returned.
std::vector<std::string> readCassandraKeyspaces(TCassandraConnection& conn, TConsistencyLevel level);
// The column families of a keyspace (its name is bound), in the order returned.
std::vector<std::string> readCassandraColumnFamilies(TCassandraConnection& conn, const std::string& keyspace,
                                                     TConsistencyLevel level);

// "Cassandra ::" + hostPortCaption while a load runs; afterwards
// "Cassandra :: " + keyspace + "." + column family + hostPortCaption.
// Without a column family: "Cassandra :: " + keyspace + hostPortCaption, and
// without either the caption of a running load.
std::string cassandraLoadingCaption(const std::string& jsonConfig);
std::string cassandraHeaderCaption(const std::string& keyspace, const std::string& columnFamily,
                                   const std::string& jsonConfig);

// The target of a statement. "from" counts as a whole word outside quotes;
// the target runs from the next non-blank character to the first white space
// or ";" outside double quotes; a "." outside double quotes separates
// keyspace and column family; double-quoted parts lose their quotes. An empty
// keyspace takes `selectedKeyspace`.
struct TCqlTarget {
  std::string keyspace;
  std::string columnFamily;
};
TCqlTarget parseCqlTarget(const std::string& cql, const std::string& selectedKeyspace);

// The picker's new description from the query editor's text: "keyspace",
// "columnfamily" and "query" (the trimmed text, in its own case); false with
// the message when the statement names no keyspace or column family.
bool buildCassandraDataSource(const std::string& editorText, const std::string& selectedKeyspace,
                              std::string& description, std::string& error);

// ---- Grid columns ------------------------------------------------------------

// name + " (" + type + ")" and "(*)" for a key column.
std::string cassandraColumnCaption(const std::string& name, const std::string& cqlType, bool key);
// The parts of a caption, read from its end: the key mark "(*)" ending it,
// the type in the last balanced brackets before that (empty without them),
// and the name before the type (which may hold brackets itself).
struct TCassandraCaption {
  std::string name;
  std::string cqlType;
  bool key = false;
  bool typed = false;  // the caption holds "("
};
TCassandraCaption parseCassandraCaption(const std::string& caption);

// The cell editor of a CQL type.
enum class TCqlEditorKind { Spin, ValuePanel, CheckBox, DateTime, Text };
TCqlEditorKind cqlEditorKind(const std::string& cqlType);

// The number editor's check of a typed text for a column of a CQL number
// type: empty when the text is blank or a number of that type (an int fits
// 32 bits, a bigint 64, a varint and a decimal any size and scale, a double
// or float its range; the regional decimal separator, and for a decimal as
// for a double no "." where that separator is another), else the message
// that refuses it.
std::string cqlNumberTextError(const std::string& cqlType, const std::string& text);
// Whether two texts stand for the same value of the CQL type (they give the
// same bytes; texts that give none are compared as texts).
bool sameCqlValueText(const std::string& cqlType, const std::string& a, const std::string& b);

// Which columns of a row may be edited: key columns only while the row is
// "Inserted", the others while the grid's page may write.
bool cassandraCellEditable(const std::string& caption, bool rowInserted, bool pageWritable);

// ---- View loader ---------------------------------------------------------------

// cassandraCellValue, cassandraCellBytes and sameCassandraCell: access/thrift/CassandraCells.h.

// Fills a grid with the rows of the selected column family: "select * from "
// + the column family (quoted where CQL needs it) + " limit " + (row limit +
// the rows earlier pages read); rows after those already read are added.
// Refresh builds the columns from the first row, or from the schema when the
// column family has no rows.
class TCassandraViewLoader : public IGridLoader {
 public:
  TCassandraConnection* conn = nullptr;
  std::string jsonConfig;
  TTextEncoding encoding = TTextEncoding::UTF8;
  TConsistencyLevel level = cassandra::ConsistencyLevel::ONE;
  // The selected keyspace and column family, asked at each load.
  std::function<void(std::string& keyspace, std::string& columnFamily)> target;
  // Shows an error message ("Keyspace is not specified.").
  std::function<void(const std::string& message)> showError;

  void loadGrid(GridModel& grid, const TGridLoadRequest& request) override;

  // What the last load saw.
  int64_t rowsReturned = 0;  // rows the select returned
  bool writable = false;     // a user keyspace was loaded
  std::string keyspace, columnFamily;

 protected:
  // Columns from the schema of keyspace.columnFamily (a column family without rows).
  void addSchemaColumns(GridModel& grid);
  // The result's rows after request.skip, and on Refresh its columns from the
  // first row (typed and keyed for keyspace.columnFamily).
  void addResultRows(GridModel& grid, const TGridLoadRequest& request, const cassandra::CqlResult& result);
  // The rows a later page's select reads ahead of the rows it adds: every
  // row the grid holds, or request.skip where that is more. A later page
  // passes over the rows the grid already holds (by their whole primary
  // key) rather than a count of rows, which another client's or the
  // window's own insertions and deletions would shift.
  static int64_t rowsAhead(const GridModel& grid, const TGridLoadRequest& request);
};

// "View Data :: " + rows in the grid + " of " + rows returned + " rows loaded."
std::string cassandraViewStatusText(const GridModel& grid, int64_t rowsReturned);
