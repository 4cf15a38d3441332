#pragma once

// Free routines every Cassandra user of the program needs around the
// connection: consistency levels of a connection description, CQL type names,
// and schema reads against both schema layouts (system_schema.* above major
// version 2, system.schema_* otherwise).
//
// Schema reads bind keyspace, table and column names as values of prepared
// statements; nothing a caller passes is pasted into statement text. Schema
// texts are UTF-8 on the wire whatever a connection's text encoding says.

#include <stdexcept>
#include <string>
#include <vector>

#include "access/thrift/CassandraTypes.h"

class TCassandraConnection;

// A value that does not convert to what its CQL type needs.
class ECqlConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------- levels

// The level named by "readlevel" of a connection description ("ONE" ...
// "LOCAL_SERIAL", exact spelling); ONE when absent, unknown or no JSON object.
TConsistencyLevel readConsistencyLevel(const std::string& description);
// The same for "writelevel", defaulting to ALL.
TConsistencyLevel writeConsistencyLevel(const std::string& description);

// ---------------------------------------------------------------- types

// "map<text, int>" -> "text" and "int" (trimmed, lower case).
void parseMapKeyValueTypes(const std::string& cqlType, std::string& keyType, std::string& valueType);
// "set<text>" or "list<text>" -> "text" (trimmed, lower case).
std::string parseCollectionElementType(const std::string& cqlType);
// The CQL type of a marshal class name ("org.apache.cassandra.db.marshal.
// Int32Type" -> "int", "...ListType(...UTF8Type)" -> "list<text>"), or
// "unknown".
std::string validatorToCqlType(const std::string& validator);

// ---------------------------------------------------------------- schema

// The server's major version from system.local's release_version (2 when
// it has no row); also tells the connection which generation it talks to.
// Throws ECqlConversionError when the version does not start with a number.
int getCassandraMajorVersion(TCassandraConnection& conn, TConsistencyLevel consistency);

// Whether the column is a partition or clustering key column of the table;
// `description` is the connection description (its read level is used).
bool isPrimaryKeyColumn(TCassandraConnection& conn, const std::string& keyspace, const std::string& table,
                        const std::string& description, const std::string& column);
// The number of partition and clustering key columns of the table.
int countKeyColumns(TCassandraConnection& conn, const std::string& keyspace, const std::string& table,
                    const std::string& description);

// The CQL type of a column: "text" when the schema does not know it, "bigint"
// for an unknown column named "count" (the result column of a count query).
std::string getColumnCqlType(TCassandraConnection& conn, const std::string& keyspace, const std::string& table,
                             TConsistencyLevel consistency, const std::string& column);

// Column-type cache: one line "keyspace.table.column:type" per column, owned
// by the caller. Adds a line for every column of the table not yet cached.
void cacheTableColumnTypes(TCassandraConnection& conn, std::vector<std::string>& cache, const std::string& keyspace,
                           TConsistencyLevel consistency, const std::string& table);
// The cached type of a column (whole keyspace, table and column names, letter
// case ignored), or empty text.
std::string lookupCachedColumnType(const std::vector<std::string>& cache, const std::string& keyspace,
                                   const std::string& table, const std::string& column);
