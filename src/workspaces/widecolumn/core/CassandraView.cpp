#include "workspaces/widecolumn/core/CassandraView.h"

#include <algorithm>
#include <exception>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "access/bson/DocumentConversions.h"
#include "access/bson/RegionalFormat.h"
#include "access/thrift/CassandraHelpers.h"
#include "access/thrift/RowWriters.h"
#include "access/thrift/TCassandraConnection.h"
#include "access/thrift/TextUtil.h"
#include "platform/grid/GridRows.h"
#include "shell/core/CellTyping.h"
#include "shell/core/GridHelpers.h"
#include "shell/core/JSONText.h"

using rudo::thrift::detail::lower;
using rudo::thrift::detail::trim;

namespace {

cassandra::CqlResult runCql(TCassandraConnection& conn, const std::string& statement, TConsistencyLevel level) {
  cassandra::CqlResult result;
  conn.RawAPI().execute_cql3_query(result, statement, cassandra::Compression::NONE, level);
  return result;
}

bool isBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

bool isWordChar(char c) { return isCqlWordChar(c); }

// A name without its surrounding double quotes ("" inside stands for one ").
std::string unquoteName(const std::string& part) {
  const std::string t = trim(part);
  if (t.size() < 2 || t.front() != '"' || t.back() != '"') return t;
  std::string out;
  for (size_t i = 1; i + 1 < t.size(); ++i) {
    out += t[i];
    if (t[i] == '"' && i + 2 < t.size() && t[i + 1] == '"') ++i;
  }
  return out;
}

// The position just after the first whole word "from" outside quotes, or npos.
size_t afterFrom(const std::string& cql) {
  char quote = 0;
  for (size_t i = 0; i < cql.size(); ++i) {
    const char c = cql[i];
    if (quote) {
      if (c == quote) quote = 0;  // a doubled quote reopens at the next character
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    if ((c == 'f' || c == 'F') && cql.size() - i >= 4 && lower(cql.substr(i, 4)) == "from" &&
        (i == 0 || !isWordChar(cql[i - 1])) && (i + 4 == cql.size() || !isWordChar(cql[i + 4])))
      return i + 4;
    if (isWordChar(c))
      while (i + 1 < cql.size() && isWordChar(cql[i + 1])) ++i;  // skip the rest of the word
  }
  return std::string::npos;
}

}  // namespace

bool isCqlWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool isSystemKeyspace(const std::string& keyspace) {
  const std::string k = lower(keyspace);
  return k == "system" || k == "system_auth" || k == "system_traces";
}

std::vector<std::string> readCassandraKeyspaces(TCassandraConnection& conn, TConsistencyLevel level) {
  const bool modern = getCassandraMajorVersion(conn, level) > 2;
  const auto result =
      runCql(conn, modern ? "select * from system_schema.keyspaces" : "select * from system.schema_keyspaces", level);
  std::vector<std::string> names;
  for (const auto& row : result.rows) names.push_back(schemaCellText(row, "keyspace_name"));
  return names;
}

std::vector<std::string> readCassandraColumnFamilies(TCassandraConnection& conn, const std::string& keyspace,
                                                     TConsistencyLevel level) {
  const bool modern = getCassandraMajorVersion(conn, level) > 2;
  const auto result = runBoundCql(
      conn,
      modern ? "select table_name from system_schema.tables where keyspace_name = ?"
             : "select columnfamily_name from system.schema_columnfamilies where keyspace_name = ?",
      {keyspace}, level);
  std::vector<std::string> names;
  for (const auto& row : result.rows) names.push_back(schemaCellText(row, modern ? "table_name" : "columnfamily_name"));
  return names;
}

std::string cassandraLoadingCaption(const std::string& jsonConfig) {
  return "Cassandra ::" + hostPortCaption(jsonConfig);
}

std::string cassandraHeaderCaption(const std::string& keyspace, const std::string& columnFamily,
                                   const std::string& jsonConfig) {
  // Without a column family (a statement that names no table, no pick yet)
  // the caption names what there is, never a lone ".".
  if (trim(keyspace).empty() && trim(columnFamily).empty()) return cassandraLoadingCaption(jsonConfig);
  if (trim(columnFamily).empty()) return "Cassandra :: " + keyspace + hostPortCaption(jsonConfig);
  return "Cassandra :: " + keyspace + "." + columnFamily + hostPortCaption(jsonConfig);
}

TCqlTarget parseCqlTarget(const std::string& cql, const std::string& selectedKeyspace) {
  TCqlTarget target;
  size_t i = afterFrom(cql);
  if (i != std::string::npos) {
    while (i < cql.size() && isBlank(cql[i])) ++i;
    // The target: up to white space or ";" outside double quotes; the first
    // "." outside double quotes splits it.
    std::string parts[2];
    int part = 0;
    bool quoted = false;
    for (; i < cql.size(); ++i) {
      const char c = cql[i];
      if (c == '"') quoted = !quoted;
      else if (!quoted && (isBlank(c) || c == ';')) break;
      else if (!quoted && c == '.' && part == 0) {
        part = 1;
        continue;
      }
      parts[part] += c;
    }
    if (part == 1) {
      target.keyspace = unquoteName(parts[0]);
      target.columnFamily = unquoteName(parts[1]);
    } else {
      target.columnFamily = unquoteName(parts[0]);
    }
  }
  if (target.keyspace.empty()) target.keyspace = selectedKeyspace;
  return target;
}

bool buildCassandraDataSource(const std::string& editorText, const std::string& selectedKeyspace,
                              std::string& description, std::string& error) {
  const std::string query = trim(editorText);
  const TCqlTarget target = parseCqlTarget(lower(query), selectedKeyspace);
  if (trim(target.keyspace).empty()) {
    error = "Unable to determine keyspace from CQL statement.";
    return false;
  }
  if (trim(target.columnFamily).empty()) {
    error = "Unable to determine column family from CQL statement.";
    return false;
  }
  nlohmann::ordered_json ds = nlohmann::ordered_json::object();
  ds["keyspace"] = trim(target.keyspace);
  ds["columnfamily"] = trim(target.columnFamily);
  ds["query"] = query;
  description = ds.dump();
  return true;
}

// ---- Grid columns -----------------------------------------------------------------

std::string cassandraColumnCaption(const std::string& name, const std::string& cqlType, bool key) {
  return name + " (" + cqlType + ")" + (key ? "(*)" : "");
}

TCassandraCaption parseCassandraCaption(const std::string& caption) {
  TCassandraCaption c;
  std::string text = trim(caption);
  // A quoted CQL name may hold brackets itself, so the caption is read from
  // its end: the key mark, then the type in the last balanced brackets.
  constexpr std::string_view keyMark = "(*)";
  c.key = text.size() > keyMark.size() && text.ends_with(keyMark);
  if (c.key) text = trim(text.substr(0, text.size() - keyMark.size()));
  size_t open = std::string::npos;
  if (text.ends_with(')')) {
    int depth = 0;
    for (size_t i = text.size(); i-- > 0;) {
      if (text[i] == ')') ++depth;
      if (text[i] == '(' && --depth == 0) {
        open = i;
        break;
      }
    }
  }
  c.typed = open != std::string::npos;
  c.name = trim(c.typed ? text.substr(0, open) : text);
  if (c.typed) c.cqlType = trim(text.substr(open + 1, text.size() - open - 2));
  return c;
}

TCqlEditorKind cqlEditorKind(const std::string& cqlType) {
  const std::string t = lower(trim(cqlType));
  if (t == "bigint" || t == "decimal" || t == "double" || t == "int" || t == "varint" || t == "float")
    return TCqlEditorKind::Spin;
  if (t == "ascii" || t == "text") return TCqlEditorKind::ValuePanel;
  if (t.find("uuidtype") != std::string::npos || t.find("utf8type") != std::string::npos ||
      t.find("list<") != std::string::npos || t.find("map<") != std::string::npos ||
      t.find("set<") != std::string::npos)
    return TCqlEditorKind::ValuePanel;
  if (t == "boolean") return TCqlEditorKind::CheckBox;
  if (t == "timestamp") return TCqlEditorKind::DateTime;
  if (t == "blob") return TCqlEditorKind::ValuePanel;
  return TCqlEditorKind::Text;
}

std::string cqlNumberTextError(const std::string& cqlType, const std::string& text) {
  const std::string t = trim(text);
  if (t.empty()) return {};
  const std::string type = lower(trim(cqlType));
  // A decimal is read with the regional separator as a double is: where
  // that is a comma, a point is no decimal point ("2.500" may be two
  // thousand five hundred), so a text holding one is refused, never taken
  // for another number.
  if (type == "decimal" && regionalFormat().decimalSeparator != '.' && t.find('.') != std::string::npos)
    return "'" + t + "' is not a valid " + type + " number.";
  try {
    valueToCqlBytes(type, Variant::wideText(t), TTextEncoding::UTF8);
    return {};
  } catch (const std::exception&) {
    return "'" + t + "' is not a valid " + type + " number.";
  }
}

bool sameCqlValueText(const std::string& cqlType, const std::string& a, const std::string& b) {
  if (trim(a) == trim(b)) return true;
  try {
    const std::string x = valueToCqlBytes(cqlType, Variant::wideText(trim(a)), TTextEncoding::UTF8);
    const std::string y = valueToCqlBytes(cqlType, Variant::wideText(trim(b)), TTextEncoding::UTF8);
    return x == y;
  } catch (const std::exception&) {
    return false;
  }
}

bool cassandraCellEditable(const std::string& caption, bool rowInserted, bool pageWritable) {
  if (caption.find("(*)") != std::string::npos) return rowInserted;
  return pageWritable;
}

// ---- View loader ------------------------------------------------------------------

std::string cassandraViewStatusText(const GridModel& grid, int64_t rowsReturned) {
  return "View Data :: " + std::to_string(gridRowCount(&grid)) + " of " + std::to_string(rowsReturned) +
         " rows loaded.";
}

namespace {
// A column of the view's grid: its caption, the column's own name as its
// member name, 100 pixels wide, read-only unless the keyspace is writable.
void addViewColumn(GridModel& grid, const std::string& name, const std::string& cqlType, bool key,
                   bool writable) {
  const std::string caption = cassandraColumnCaption(name, cqlType, key);
  const int c = grid.addColumn(caption);
  keepColumnMemberName(grid, c, name);
  grid.setColumnWidth(c, 100);
  grid.setColumnReadOnly(c, !writable);
}
}  // namespace

void TCassandraViewLoader::addSchemaColumns(GridModel& grid) {
  const bool modern = getCassandraMajorVersion(*conn, level) > 2;
  const auto result = runBoundCql(
      *conn,
      modern ? "select column_name, kind from system_schema.columns where keyspace_name = ? and table_name = ?"
             : "select column_name, type from system.schema_columns where keyspace_name = ? and "
               "columnfamily_name = ?",
      {keyspace, columnFamily}, level);
  for (const auto& row : result.rows) {
    const std::string name = schemaCellText(row, "column_name");
    const std::string type = getColumnCqlType(*conn, keyspace, columnFamily, level, name);
    addViewColumn(grid, name, type, isKeyColumnKind(schemaCellText(row, modern ? "kind" : "type")), writable);
  }
}

void TCassandraViewLoader::loadGrid(GridModel& grid, const TGridLoadRequest& request) {
  // A further page (next page, last record) that fails (an error, no answer,
  // a Cancel) adds no row: the rows shown keep what their load saw of them
  // (their table, that they may be edited, the rows returned), so that they
  // can still be edited and their changes posted.
  struct KeptOnFailure {
    TCassandraViewLoader& loader;
    const bool further;
    const int64_t rowsReturned;
    const bool writable;
    const std::string keyspace, columnFamily;
    const int failures = std::uncaught_exceptions();
    ~KeptOnFailure() {
      if (!further || std::uncaught_exceptions() <= failures) return;
      loader.rowsReturned = rowsReturned;
      loader.writable = writable;
      loader.keyspace = keyspace;
      loader.columnFamily = columnFamily;
    }
  } kept{*this, request.mode != GridPageMode::Refresh, rowsReturned, writable, keyspace, columnFamily};
  rowsReturned = 0;
  writable = false;
  keyspace.clear();
  columnFamily.clear();
  if (target) target(keyspace, columnFamily);
  if (keyspace.empty()) {
    if (showError) showError("Keyspace is not specified.");
    return;
  }
  if (columnFamily.empty() || !conn) return;

  conn->RawAPI().set_keyspace(keyspace);
  writable = !isSystemKeyspace(keyspace);

  std::string statement = "select * from " + cqlIdentifier(columnFamily);
  if (request.rowLimit > 0 && request.mode != GridPageMode::All)
    statement += " limit " + std::to_string(request.rowLimit + rowsAhead(grid, request));
  const cassandra::CqlResult result = runCql(*conn, statement, level);
  rowsReturned = static_cast<int64_t>(result.rows.size());

  if (result.rows.empty()) {
    if (request.mode == GridPageMode::Refresh && grid.visibleColumns().empty()) addSchemaColumns(grid);
    return;
  }
  addResultRows(grid, request, result);
}

int64_t TCassandraViewLoader::rowsAhead(const GridModel& grid, const TGridLoadRequest& request) {
  if (request.mode == GridPageMode::Refresh) return 0;
  int64_t held = 0;
  for (int i = 0; i < grid.topRowCount(); ++i)
    if (!grid.topRow(i)->copyOf()) ++held;
  return std::max<int64_t>(request.skip, held);
}

void TCassandraViewLoader::addResultRows(GridModel& grid, const TGridLoadRequest& request,
                                         const cassandra::CqlResult& result) {
  const int64_t skip = request.skip;
  grid.beginUpdate();
  struct EndUpdate {
    GridModel& g;
    ~EndUpdate() { g.endUpdate(); }
  } endUpdate{grid};

  if (request.mode == GridPageMode::Refresh && grid.columnCount() == 0) {
    for (const auto& column : result.rows.front().columns) {
      const std::string name = bytesToText(column.name, encoding);
      const std::string type = getColumnCqlType(*conn, keyspace, columnFamily, level, name);
      const bool key = isPrimaryKeyColumn(*conn, keyspace, columnFamily, jsonConfig, name);
      addViewColumn(grid, name, type, key, writable);
    }
  }

  // The name and type of each grid column, read once per load.
  struct ColumnInfo {
    int index;
    std::string name;  // the caption's
    std::string type;
  };
  std::vector<ColumnInfo> columns;
  for (int c = 0; c < grid.columnCount(); ++c) {
    if (c == grid.changeStatusColumn() && grid.hasChangeStatusColumn()) continue;
    const TCassandraCaption caption = parseCassandraCaption(grid.column(c).caption);
    columns.push_back({c, caption.name, caption.typed ? caption.cqlType : std::string()});
  }
  const int width = conn->collectionFieldWidth();
  // The grid column of each result column, by the result's column names.
  std::vector<std::string> resultNames;
  std::vector<int> columnOfResult;

  // A later page of rows that show their table's whole primary key passes
  // over the rows the grid holds already (read, or added by the user and
  // posted, or marked for deletion) by that key; other results (a select of
  // some columns) by the count of rows read.
  std::vector<size_t> keyColumns;
  for (size_t i = 0; i < columns.size(); ++i)
    if (parseCassandraCaption(grid.column(columns[i].index).caption).key) keyColumns.push_back(i);
  const bool byKey = request.mode != GridPageMode::Refresh && !keyColumns.empty() && !columnFamily.empty() &&
                     static_cast<int>(keyColumns.size()) == countKeyColumns(*conn, keyspace, columnFamily, jsonConfig);
  // The grid's rows by the text of their key cells (a first sort: the
  // cells' stored bytes decide, as the server tells its keys apart: a NaN
  // is the key it was read with, and -0.0 another key than 0.0).
  std::unordered_map<std::string, std::vector<const GridRow*>> held;
  auto keyText = [&](auto cellOf) {
    std::string text;
    for (size_t i : keyColumns) {
      const std::string cell = cellTextOf(cellOf(i));
      text += std::to_string(cell.size()) + ":" + cell;
    }
    return text;
  };
  if (byKey)
    for (int i = 0; i < grid.topRowCount(); ++i) {
      const GridRow* row = grid.topRow(i);
      if (row->copyOf()) continue;
      held[keyText([&](size_t k) { return row->value(columns[k].index); })].push_back(row);
    }

  int64_t added = 0;
  for (size_t r = byKey ? 0 : static_cast<size_t>(std::max<int64_t>(0, skip)); r < result.rows.size(); ++r) {
    if (request.rowsLeft(added) == 0) break;
    const ICqlRow& row = result.rows[r];
    std::vector<std::string> names;
    for (const auto& column : row.columns) names.push_back(column.name);
    if (names != resultNames) {
      resultNames = std::move(names);
      // A value goes under the column of its name: the columns of a grid
      // whose select found no rows were read from the table's schema, in
      // another order than a result's. A name no column has takes the
      // column at its place that no name took.
      columnOfResult.assign(resultNames.size(), -1);
      std::vector<bool> taken(columns.size(), false);
      for (size_t i = 0; i < resultNames.size(); ++i) {
        const std::string name = bytesToText(resultNames[i], encoding);
        for (size_t c = 0; c < columns.size(); ++c)
          if (!taken[c] && columns[c].name == name) {
            taken[c] = true;
            columnOfResult[i] = static_cast<int>(c);
            break;
          }
      }
      for (size_t i = 0; i < resultNames.size() && i < columns.size(); ++i)
        if (columnOfResult[i] < 0 && !taken[i]) {
          taken[i] = true;
          columnOfResult[i] = static_cast<int>(i);
        }
    }
    // The result's value under each grid column (-1: none).
    std::vector<int> resultOfColumn(columns.size(), -1);
    for (size_t i = 0; i < columnOfResult.size(); ++i)
      if (columnOfResult[i] >= 0) resultOfColumn[static_cast<size_t>(columnOfResult[i])] = static_cast<int>(i);
    const bool keyRead = byKey && std::all_of(keyColumns.begin(), keyColumns.end(), [&](size_t k) {
                           return resultOfColumn[k] >= 0;
                         });
    if (keyRead) {
      std::vector<Variant> key(columns.size());
      for (size_t k : keyColumns) {
        ColumnInfo& info = columns[k];
        const size_t i = static_cast<size_t>(resultOfColumn[k]);
        if (info.type.empty())
          info.type = getColumnCqlType(*conn, keyspace, columnFamily, level, bytesToText(resultNames[i], encoding));
        key[k] = cassandraCellValue(row.columns[i], info.type, encoding, width);
      }
      const auto same = held.find(keyText([&](size_t k) { return key[k]; }));
      if (same != held.end() &&
          std::any_of(same->second.begin(), same->second.end(), [&](const GridRow* shown) {
            return std::all_of(keyColumns.begin(), keyColumns.end(), [&](size_t k) {
              return sameCassandraCell(shown->value(columns[k].index), key[k], columns[k].type, encoding,
                                       width);
            });
          }))
        continue;
    }
    GridRow* gridRow = grid.addRow();
    for (size_t i = 0; i < row.columns.size(); ++i) {
      if (columnOfResult[i] < 0) continue;
      ColumnInfo& info = columns[static_cast<size_t>(columnOfResult[i])];
      if (info.type.empty())
        info.type = getColumnCqlType(*conn, keyspace, columnFamily, level, bytesToText(resultNames[i], encoding));
      grid.setValue(gridRow, info.index, cassandraCellValue(row.columns[i], info.type, encoding, width));
    }
    // The hidden copy now, while the row is the last one: appending it keeps
    // the grid's positions valid (the frame's final step finds it there).
    keepRowCopy(gridRow);
    ++added;
    if (!request.keepGoing(added)) break;
  }
}
