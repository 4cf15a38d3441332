#pragma once

// Row writers: one BSON document stored as one Cassandra row (a prepared CQL
// insert) or as one HBase row (one mutateRow call), and the bytes of
// Cassandra map, set and list values. They keep no state and run on any
// thread; server and transport errors reach the caller as the generated
// clients' exceptions, values that do not convert as ECqlConversionError.

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "access/bson/BSONTypesFwd.h"
#include "access/bson/TextEncoding.h"
#include "access/bson/Variant.h"
#include "access/thrift/CassandraTypes.h"

class TCassandraConnection;

namespace apache::hadoop::hbase::thrift {
class HbaseIf;
class Mutation;
}

// Inserts the document as a row of keyspace.table: every item whose trimmed
// name is a column of the table (exact spelling) is bound to that column by
// its type; items whose names differ from a column only in letter case are
// left out. Returns 1 when the insert was executed, 0 when no item could be
// bound (nothing is sent then). Names are checked against the table's schema
// and quoted where CQL needs it; an item that names no column at all fails
// with InvalidRequestException, as the server refuses an unknown column.
// Texts are written in `encoding`, collections in the form the server
// generation reads. A schema read or the prepare before the write that gets
// no answer (or the server's time-out) raises TTransportException NOT_OPEN:
// the row was not sent. `sent`, when given, receives the columns of the
// write just before it goes out (for a read back of a write whose answer
// never came).
struct TCassandraSentColumn {
  std::string name;     // as the schema spells it
  std::string cqlType;  // the type the server gave its marker
  std::string bytes;    // the value as sent
  bool key = false;     // a column of the table's primary key
};
int insertCass(TCassandraConnection& conn, const std::string& keyspace, TConsistencyLevel consistency,
               const IBSONObject& document, const std::string& table, TTextEncoding encoding,
               std::vector<TCassandraSentColumn>* sent = nullptr);

// Writes the document as an HBase row: the item "rowkey" gives the row key;
// an item named "family.qualifier" becomes the column family:qualifier, an
// item named after a family holding a document one column per member. Items
// that match no family of the table are left out. Returns false (and sends
// nothing) without "rowkey" or without any column to write. `sentKey` and
// `sent`, when given, receive the row key and the mutations just before the
// write goes out (for a read back of a write whose answer never came).
bool insertHBase(apache::hadoop::hbase::thrift::HbaseIf& client, const std::string& table,
                 TTextEncoding encoding, const IBSONObject& document, std::string* sentKey = nullptr,
                 std::vector<apache::hadoop::hbase::thrift::Mutation>* sent = nullptr);

// What a failed insertCass or insertHBase left behind. Refused: the server
// refused the row or a value did not convert, nothing is stored. NoAnswer:
// the answer did not come (a time-out, a connection that ended while the
// write waited; a Cassandra write that timed out on the server): the row
// may be stored or not. NotSent: the connection had ended before the write,
// or a read the write needs first got no answer: nothing is stored.
enum class TWriteFailure { Refused, NoAnswer, NotSent };
TWriteFailure writeFailureKind(const std::exception& e);

// What insertHBase raises when its read of the table's families got no
// answer (a time-out, a Cancel, a connection that ended): the row's write
// was never sent. Its text is the read's failure.
class EWriteNotSent : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of a map value from the text of a JSON object (member names are
// the keys; bare True and False read as Booleans); empty text gives an empty
// map, text that is not a JSON object raises ECqlConversionError.
std::string getMapData(const std::string& keyType, const std::string& valueType, const Variant& value,
                       TTextEncoding encoding, int fieldWidth);

// The bytes of a set or list value from the text of a JSON array (a leading
// "{" and trailing "}" count as brackets, as the grids show sets); empty text
// gives an empty collection, text that does not parse raises
// ECqlConversionError.
std::string getSetData(const std::string& elementType, const Variant& value, TTextEncoding encoding,
                       int fieldWidth);
