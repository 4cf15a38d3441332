#pragma once

// Free routines every Cassandra user of the program needs around the
// connection: consistency levels of a connection description, CQL type names,
// and schema reads against both schema layouts (system_schema.* above major
// version 2, system.schema_* otherwise).
//
// Schema reads bind keyspace, table and column names as values of prepared
// statements; nothing a caller passes is pasted into statement text. Schema
// texts are UTF-8 on the wire whatever a connection's text encoding says.
// A connection's text encoding (connectionTextEncoding, bytesToText) comes
// from access/bson/TextEncoding.h; writing with it from TextEncoder.h.

#include <stdexcept>
#include <string>
#include <vector>

#include "access/bson/TextEncoding.h"
#include "access/bson/Variant.h"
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

// A CQL type without its frozen<...> wrappers (trimmed, lower case).
std::string unfrozenCqlType(const std::string& cqlType);
// "map", "set" or "list" for a collection type (frozen or not), else empty
// text.
std::string cqlCollectionKind(const std::string& cqlType);
// The types inside a collection type's brackets, split at its own commas
// and without frozen<...> ("map<text, frozen<list<int>>>" -> "text" and
// "list<int>"); none for a type without brackets.
std::vector<std::string> cqlTypeArguments(const std::string& cqlType);

// "map<text, int>" -> "text" and "int" (trimmed, lower case; nested types
// whole).
void parseMapKeyValueTypes(const std::string& cqlType, std::string& keyType, std::string& valueType);
// "set<text>" or "list<text>" -> "text" (trimmed, lower case).
std::string parseCollectionElementType(const std::string& cqlType);
// The CQL type of a marshal class name ("org.apache.cassandra.db.marshal.
// Int32Type" -> "int", "...ListType(...UTF8Type)" -> "list<text>"), or
// "unknown".
std::string validatorToCqlType(const std::string& validator);
// The type of a column of the marshal class `validator` as the schema of a
// server generation spells it: above major version 2 its CQL type
// ("...TimeUUIDType" -> "timeuuid", "...ListType(...FrozenType(...))" ->
// "list<list<int>>", a reversed order left out, a class CQL has no name for
// as the class name between single quotes), otherwise validatorToCqlType's.
std::string schemaCqlType(const std::string& validator, int majorVersion);
// Whether a column read as `readType`, spelled as the schema of the server
// generation spelled it (0: either generation), has the marshal class
// `validator` now. Letter case, blanks, frozen<...>, double quotes around
// names, "varchar" for "text" and a reversed order make no difference.
bool sameCqlColumnType(const std::string& readType, const std::string& validator, int majorVersion);

// A CQL identifier for a name as the schema spells it: bare when CQL reads it
// back unchanged (lower case letters, digits and "_", no reserved word), else
// in double quotes with inner double quotes doubled.
std::string cqlIdentifier(const std::string& name);

// ---------------------------------------------------------------- values
//
// CQL type names are compared in lower case: "ascii", "text", "varchar",
// "blob", "bigint", "uuid", "timeuuid", "decimal", "double", "float", "int",
// "varint", "boolean", "timestamp", "inet" (shown and bound as the address
// text) and the collections "map<k, v>", "set<e>",
// "list<e>"; any other name is treated as text. Byte strings are
// std::string. `fieldWidth` is the width (2 or 4 bytes) of counts and lengths
// inside collection values, which depends on the server generation:
// TCassandraConnection::collectionFieldWidth().

// Display text of a scalar value; `quote` puts the texts of ascii, text,
// varchar and timestamp values between single quotes. Numbers and date-times
// use the regional formats ("0.00####" for double and float). A blob shows
// as text only when that text gives its bytes back, else as "&base64;" and
// the Base64 of its bytes.
std::string formatCqlValue(const std::string& cqlType, const std::string& bytes, TTextEncoding encoding,
                           bool quote);
// The exact value of a double, float or timestamp column's bytes: a double, a
// single, or a date-time holding the stored milliseconds (UTC wall-clock
// time, as the display text). The grids keep these in their cells, so that
// editors start from the stored value and a post writes it unchanged; the
// cells show formatCqlValue's text all the same. An empty Variant for any
// other type and for bytes that hold no such value.
Variant exactCqlValue(const std::string& cqlType, const std::string& bytes);
// A timestamp as "yyyy-MM-dd HH:mm:ss.zzz" (UTC, every millisecond), the
// machine form that valueToCqlBytes reads back: what the JSON exports write.
std::string cqlTimestampText(TDateTime when);
// The display text of a double or float (regional "0.00####").
std::string cqlFloatDisplayText(double value);
// The shortest text that reads back as exactly the value (regional decimal
// separator): what a number editor starts from.
std::string cqlExactNumberText(const Variant& value);

// Display text of a map value: { "k" : v , ... } (empty text for no entries,
// and for a value that is not a well-formed collection).
std::string formatCqlMapValue(const std::string& bytes, const std::string& keyType,
                              const std::string& valueType, TTextEncoding encoding, int fieldWidth);
// Display text of a set ({ a , b }) or list ([ a , b ]) value; `kind` is
// "set" or "list".
std::string formatCqlCollectionValue(const std::string& bytes, const std::string& kind,
                                     const std::string& elementType, TTextEncoding encoding, int fieldWidth);
// The column of the row named exactly `column`, else the first whose name
// equals it with letter case ignored; null when there is none.
const cassandra::Column* findCqlColumn(const ICqlRow& row, const std::string& column);
// Display text of one column's value by its CQL type.
std::string formatCqlColumnText(const cassandra::Column& c, TTextEncoding encoding, const std::string& cqlType,
                                int fieldWidth);
// Display text of findCqlColumn's column by its CQL type; empty when there is
// none.
std::string getCqlColumnText(const ICqlRow& row, const std::string& column, TTextEncoding encoding,
                             const std::string& cqlType, int fieldWidth);

// The bytes that bind a value to a marker of the CQL type: no bytes for Null
// or empty text; texts in the connection's encoding; numbers, booleans,
// timestamps (milliseconds since 1970), uuids (16 bytes) and decimals (scale
// and unscaled value) in the CQL serialisation. A value that does not convert
// raises ECqlConversionError, a text the encoding cannot hold
// ETextEncodingError.
std::string valueToCqlBytes(const std::string& cqlType, const Variant& value, TTextEncoding encoding);

// ---------------------------------------------------------------- schema

// Runs a statement whose markers take `values` (UTF-8 texts), prepared
// uncompressed and executed at the level.
cassandra::CqlResult runBoundCql(TCassandraConnection& conn, const std::string& statement,
                                 const std::vector<std::string>& values, TConsistencyLevel consistency);
// The value of the named column of a schema row (schema texts are UTF-8), or
// empty text.
std::string schemaCellText(const cassandra::CqlRow& row, const std::string& name);
// Whether a schema role names a key column: "partition_key", "clustering_key"
// (2.x) or "clustering" (3.x), letter case ignored.
bool isKeyColumnKind(const std::string& kind);

// The server's major version from system.local's release_version (2 when
// it has no row); also tells the connection which generation it talks to.
// Throws ECqlConversionError when the version does not start with a number.
int getCassandraMajorVersion(TCassandraConnection& conn, TConsistencyLevel consistency);

// Whether the column is a partition or clustering key column of the table;
// `description` is the connection description (its read level is used).
bool isPrimaryKeyColumn(TCassandraConnection& conn, const std::string& keyspace, const std::string& table,
                        const std::string& description, const std::string& column);
// The same, read at the given consistency level.
bool isPrimaryKeyColumn(TCassandraConnection& conn, const std::string& keyspace, const std::string& table,
                        TConsistencyLevel readLevel, const std::string& column);
// The number of partition and clustering key columns of the table.
int countKeyColumns(TCassandraConnection& conn, const std::string& keyspace, const std::string& table,
                    const std::string& description);

// The CQL type of a column: "text" when the schema does not know it, "bigint"
// for an unknown column named "count" (the result column of a count query).
std::string getColumnCqlType(TCassandraConnection& conn, const std::string& keyspace,
                             const std::string& table, TConsistencyLevel consistency,
                             const std::string& column);

// Column-type cache: one line "keyspace.table.column:type" per column, owned
// by the caller. Adds a line for every column of the table not yet cached.
void cacheTableColumnTypes(TCassandraConnection& conn, std::vector<std::string>& cache,
                           const std::string& keyspace, TConsistencyLevel consistency,
                           const std::string& table);
// The cached type of a column (whole keyspace, table and column names, letter
// case ignored), or empty text.
std::string lookupCachedColumnType(const std::vector<std::string>& cache, const std::string& keyspace,
                                   const std::string& table, const std::string& column);
