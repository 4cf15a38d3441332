/*
 * Decides whether a row write took effect by reading the row back and comparing it with what was
 * sent. A failed request gives Unknown; an absent row or the first differing cell gives NotStored.
 * The Cassandra path selects just the sent columns through a prepared statement and, where bytes
 * differ, compares decoded cells. The HBase path fetches the whole row and compares bytes only.
 */
#include "access/thrift/RowReadBack.h"

#include <algorithm>

#include "access/bson/DocumentConversions.h"
#include "access/thrift/CassandraCells.h"
#include "access/thrift/CassandraHelpers.h"
#include "access/thrift/TCassandraConnection.h"
#include "hbase/Hbase.h"

TRowReadBack cassandraRowAsSent(TCassandraConnection& conn, const std::string& keyspace,
                                const std::string& table, TTextEncoding encoding, TConsistencyLevel level,
                                const std::vector<TCassandraSentColumn>& sent,
                                const std::function<void()>& resume) {
  std::string names, where;
  // The select list keeps the order of sent, because the comparison below pairs row.columns[i]
  // with sent[i]. Key columns a and b give the condition "a = ? and b = ?".
  for (const TCassandraSentColumn& c : sent) {
    if (!names.empty()) names += ',';
    names += cqlIdentifier(c.name);
    if (!c.key) continue;
    if (!where.empty()) where += " and ";
    where += cqlIdentifier(c.name);
    where += " = ?";
  }
  // Without a key column there is no condition to find the row by, so nothing is read and resume
  // is not called.
  if (where.empty()) return TRowReadBack::Unknown;
  if (resume) resume();
  cassandra::CqlResult result;
  try {
    cassandra::CqlPreparedResult prepared;
    conn.RawAPI().prepare_cql3_query(prepared,
                                     "select " + names + " from " + cqlIdentifier(keyspace) + "." +
                                         cqlIdentifier(table) + " where " + where,
                                     cassandra::Compression::NONE);
    std::vector<std::string> key;
    // Values are bound by position, so they follow the order in which the server lists its
    // markers, not the order of sent.
    for (const std::string& marker : prepared.variable_names) {
      const std::string name = extractNameValue(marker);
      const auto c = std::find_if(sent.begin(), sent.end(),
                                  [&](const TCassandraSentColumn& s) { return s.name == name; });
      if (c == sent.end()) return TRowReadBack::Unknown;
      key.push_back(c->bytes);
    }
    conn.RawAPI().execute_prepared_cql3_query(result, prepared.itemId, key, level);
  } catch (const std::exception&) {
    return TRowReadBack::Unknown;
  }
  if (result.rows.empty()) return TRowReadBack::NotStored;
  const cassandra::CqlRow& row = result.rows.front();
  if (row.columns.size() != sent.size()) return TRowReadBack::Unknown;
  const int width = conn.collectionFieldWidth();
  for (size_t i = 0; i < sent.size(); ++i) {
    const TCassandraSentColumn& c = sent[i];
    const cassandra::Column& stored = row.columns[i];
    // Key columns need no check, as the where clause has already matched them. Differing bytes can
    // still mean the same value, such as a set sent as b, a and returned as a, b, so the decoded
    // cells decide.
    if (c.key || (stored.__isset.value && stored.value == c.bytes)) continue;
    cassandra::Column asSent;
    asSent.__set_value(c.bytes);
    if (!sameCassandraCell(cassandraCellValue(stored, c.cqlType, encoding, width),
                           cassandraCellValue(asSent, c.cqlType, encoding, width), c.cqlType, encoding,
                           width))
      return TRowReadBack::NotStored;
  }
  return TRowReadBack::Stored;
}

TRowReadBack hbaseRowAsSent(apache::hadoop::hbase::thrift::HbaseIf& api, const std::string& table,
                            const std::string& key,
                            const std::vector<apache::hadoop::hbase::thrift::Mutation>& sent,
                            const std::function<void()>& resume) {
  if (resume) resume();
  std::vector<apache::hadoop::hbase::thrift::TRowResult> rows;
  try {
    api.getRow(rows, table, key, {});
  } catch (const std::exception&) {
    return TRowReadBack::Unknown;
  }
  if (rows.empty()) return TRowReadBack::NotStored;
  // Cells the row holds beyond those sent are ignored, while a sent column that is missing counts
  // as a difference.
  for (const apache::hadoop::hbase::thrift::Mutation& m : sent) {
    const auto cell = rows.front().columns.find(m.column);
    if (cell == rows.front().columns.end() || cell->second.value != m.value) return TRowReadBack::NotStored;
  }
  return TRowReadBack::Stored;
}
