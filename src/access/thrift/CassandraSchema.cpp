// Schema reads of the Cassandra helpers (see CassandraHelpers.h).

#include <charconv>

#include "access/thrift/CassandraHelpers.h"
#include "access/thrift/TCassandraConnection.h"
#include "access/thrift/TextUtil.h"

using rudo::thrift::detail::lower;
using rudo::thrift::detail::trim;

namespace {

// Asks the server on every call and, through getCassandraMajorVersion, updates the generation
// stored in the connection; a version that cannot be read throws before any schema statement is
// built.
bool modernLayout(TCassandraConnection& conn, TConsistencyLevel consistency) {
  return getCassandraMajorVersion(conn, consistency) > 2;
}

// Rows of the key-kind column of a table's schema, optionally of one column.
std::vector<cassandra::CqlRow> keyKindRows(TCassandraConnection& conn, const std::string& keyspace,
                                           const std::string& table, const std::string* column,
                                           TConsistencyLevel consistency, std::string& kindColumn) {
  const bool modern = modernLayout(conn, consistency);
  // Handed back to the caller because the result column is named differently in the two layouts,
  // and schemaCellText needs the exact name to find the cell.
  kindColumn = modern ? "kind" : "type";
  std::string statement =
      modern ? "select kind from system_schema.columns where keyspace_name = ? and table_name = ?"
             : "select type from system.schema_columns where keyspace_name = ? and columnfamily_name = ?";
  std::vector<std::string> values{trim(keyspace), trim(table)};
  if (column) {
    // The added marker comes last in the statement, so its value must be appended last too: values
    // bind to markers by position. A null column leaves the condition out and gives the rows of
    // the whole table.
    statement += " and column_name = ?";
    values.push_back(trim(*column));
  }
  auto result = runBoundCql(conn, statement, values, consistency);
  return result.rows;
}

}  // namespace

// Takes two round trips on each call, since the prepared statement is not kept: the first returns
// the id, the second executes that id with the values in marker order.
cassandra::CqlResult runBoundCql(TCassandraConnection& conn, const std::string& statement,
                                 const std::vector<std::string>& values, TConsistencyLevel consistency) {
  cassandra::CqlPreparedResult prepared;
  conn.RawAPI().prepare_cql3_query(prepared, statement, cassandra::Compression::NONE);
  cassandra::CqlResult result;
  conn.RawAPI().execute_prepared_cql3_query(result, prepared.itemId, values, consistency);
  return result;
}

std::string schemaCellText(const cassandra::CqlRow& row, const std::string& name) {
  for (const auto& column : row.columns)
    if (column.name == name) return column.__isset.value ? column.value : std::string();
  return {};
}

bool isKeyColumnKind(const std::string& kind) {
  const std::string k = lower(kind);
    return k == "partition_key" || k == "clustering_key" || k == "clustering";
}

int getCassandraMajorVersion(TCassandraConnection& conn, TConsistencyLevel consistency) {
  cassandra::CqlResult result;
  conn.RawAPI().execute_cql3_query(result, "select * from system.local", cassandra::Compression::NONE,
                                   consistency);
  // Stands only when system.local returns no row; a row with an empty or missing version throws
  // below instead.
  int major = 2;
  if (!result.rows.empty()) {
    const std::string version = schemaCellText(result.rows.front(), "release_version");
    // Without a dot, find returns npos and substr takes the whole text, so "4" works as well as
    // "3.11.4", whose head is "3".
    const std::string head = trim(version.substr(0, version.find('.')));
    auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), major);
    // The parse must use up the whole head: "4-beta" stops at the dash and is refused rather than
    // read as 4. A number too large for an int is refused through ec.
    if (head.empty() || ec != std::errc() || end != head.data() + head.size())
      throw ECqlConversionError("'" + version + "' is not a valid server version");
  }
  // Reached only after a successful parse, so a throw above leaves the generation stored in the
  // connection as it was.
  conn.setServerMajorVersion(major);
  return major;
}

bool isPrimaryKeyColumn(TCassandraConnection& conn, const std::string& keyspace, const std::string& table,
                        const std::string& description, const std::string& column) {
  return isPrimaryKeyColumn(conn, keyspace, table, readConsistencyLevel(description), column);
}

bool isPrimaryKeyColumn(TCassandraConnection& conn, const std::string& keyspace, const std::string& table,
                        TConsistencyLevel readLevel, const std::string& column) {
  std::string kindColumn;
  const auto rows = keyKindRows(conn, keyspace, table, &column, readLevel, kindColumn);
  // A column the schema does not know gives no rows and counts as no key column; the row test must
  // come first because front() needs a row.
  return !rows.empty() && isKeyColumnKind(schemaCellText(rows.front(), kindColumn));
}

int countKeyColumns(TCassandraConnection& conn, const std::string& keyspace, const std::string& table,
                    const std::string& description) {
  std::string kindColumn;
  // The null column asks for the rows of the whole table, and the kind test then picks out the
  // keys: two partition columns, one clustering column and four regular ones count as 3.
  const auto rows =
      keyKindRows(conn, keyspace, table, nullptr, readConsistencyLevel(description), kindColumn);
  int count = 0;
  for (const auto& row : rows)
    if (isKeyColumnKind(schemaCellText(row, kindColumn))) ++count;
  return count;
}

std::string getColumnCqlType(TCassandraConnection& conn, const std::string& keyspace,
                             const std::string& table, TConsistencyLevel consistency,
                             const std::string& column) {
  const bool modern = modernLayout(conn, consistency);
  const std::vector<std::string> values{trim(keyspace), trim(table), trim(column)};
  if (modern) {
    auto result =
        runBoundCql(conn,
                 "select type from system_schema.columns where keyspace_name = ? and table_name = ? "
                 "and column_name = ?",
                 values, consistency);
    // A row that is found decides the result even when its type cell is empty; the fallback at the
    // end serves only columns without a row. The type is returned as the schema spells it,
    // frozen<...> included.
    if (!result.rows.empty()) return schemaCellText(result.rows.front(), "type");
  } else {
    auto result = runBoundCql(conn,
                           "select validator from system.schema_columns where keyspace_name = ? and "
                           "columnfamily_name = ? and column_name = ?",
                           values, consistency);
    // The 2.x layout stores class names, so the result passes through the coarse translation and
    // can be "unknown".
    if (!result.rows.empty()) return validatorToCqlType(schemaCellText(result.rows.front(), "validator"));
  }
  return lower(column) == "count" ? "bigint" : "text";
}

// Queries the schema even when the cache already holds the whole table, and only appends: a line
// already there is kept as it is, so a column whose type has changed keeps its old type until the
// caller removes the line.
void cacheTableColumnTypes(TCassandraConnection& conn, std::vector<std::string>& cache,
                           const std::string& keyspace, TConsistencyLevel consistency,
                           const std::string& table) {
  const bool modern = modernLayout(conn, consistency);
  const std::vector<std::string> values{trim(keyspace), trim(table)};
  auto result =
      modern ? runBoundCql(conn,
                        "select column_name, type from system_schema.columns where keyspace_name = ? and "
                        "table_name = ?",
                        values, consistency)
             : runBoundCql(conn,
                        "select column_name, validator from system.schema_columns where keyspace_name = ? "
                        "and columnfamily_name = ?",
                        values, consistency);
  for (const auto& row : result.rows) {
    const std::string column = schemaCellText(row, "column_name");
    // The lookup also sees lines added earlier in this loop. It scans the cache from the start for
    // each column, so the cost grows with the cache size times the number of columns.
    if (!lookupCachedColumnType(cache, keyspace, table, column).empty()) continue;
    const std::string type = modern ? schemaCellText(row, "type") : validatorToCqlType(schemaCellText(row, "validator"));
    // The line must follow the key lookupCachedColumnType builds: keyspace and table trimmed, the
    // column as it is, then a colon. With another layout the lookup would miss, and later calls
    // would append the same columns again.
    cache.push_back(trim(keyspace) + "." + trim(table) + "." + column + ":" + type);
  }
}
