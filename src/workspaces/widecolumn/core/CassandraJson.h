#pragma once

// The Cassandra window's JSON import into a column family and its export of
// a column family (not the grid) to a JSON file, without a window. Progress
// goes through IExportProgress (GridJsonExport.h); false from it stops the
// command as the user's cancel.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "access/bson/TextEncoding.h"
#include "access/thrift/CassandraTypes.h"
#include "workspaces/frame/core/GridJsonExport.h"
#include "workspaces/frame/core/ImportRefusals.h"

class TCassandraConnection;

struct TCassandraJsonResult {
  int64_t total = 0;    // rows planned (export)
  int64_t done = 0;     // rows imported, or rows exported
  int64_t written = 0;  // documents written to the file
  bool cancelled = false;
  // Import: the place in the file of the last record handled before the
  // user cancelled; the records after it were not sent.
  int64_t lastRecord = 0;
  std::string error;  // the error that ended the command; empty on success
  // Import: the member names that match no column (in the order first met)
  // and how many members were left out for that.
  std::vector<std::string> unknownMembers;
  int64_t unknownCount = 0;
  // Import: the records refused (text that is no object, a value its column
  // cannot take, a row the server refused), each named.
  TImportRefusals refusals;
};

// The checks before an import: "Keyspace is not specified.", "Column family
// is not selected.", "Unable to load data to system keyspace."; empty text
// when it may start.
std::string cassandraImportCheck(const std::string& keyspace, const std::string& columnFamily);
// "<count> rows have been imported to column family  <keyspace>.<column family>",
// followed by the refused records (TImportRefusals::text), for an import the
// user cancelled by a line that says so and that the records after the last
// one handled were not imported (importCancelledText), and, when members
// were left out, by a line that counts and names them.
std::string cassandraImportDoneText(int64_t count, const std::string& keyspace,
                                    const std::string& columnFamily);
std::string cassandraImportDoneText(const TCassandraJsonResult& result, const std::string& keyspace,
                                    const std::string& columnFamily);

// Writes every top-level JSON object of the file (read in the connection's
// encoding, chunkSize bytes at a time) as a row of keyspace.columnFamily
// through insertCass at the write level; null members are left out. A
// member is bound to the column of its name, or else to the one whose name
// differs only in letter case (as the grids match columns); a member that
// matches no column is left out, counted and named in the result. Text
// that is no JSON object ("Unable to parse text " and the text), a value
// its column cannot take and a row the server refuses (its message) refuse
// that record, named in `refusals`, and the import goes on with the next.
// A write whose answer never came (a time-out, a Cancel, the connection
// lost on the way) stops the import at that record: the row is read back by
// the primary key it was written under (after `resume`, when given, which
// lets the window wait again after a Cancel), and told as stored (and
// counted) when every column the write sent holds the value sent, else as
// not stored; a read back that fails leaves it unknown. A write that never
// left stops it there as not stored.
// `error` is left for a file or a column family that cannot be read at
// all. "Import Progress :: <n> rows imported.".
TCassandraJsonResult importCassandraJsonFile(TCassandraConnection& conn, const std::string& keyspace,
                                             const std::string& columnFamily, TTextEncoding encoding,
                                             TConsistencyLevel writeLevel, const std::string& path,
                                             IExportProgress* progress, int64_t chunkSize = 1000000,
                                             const std::function<void()>& resume = {});

// The rows of keyspace.columnFamily by "select count(*)"; 0 when there is
// no answer or the count fails.
int64_t cassandraRowCount(TCassandraConnection& conn, const std::string& keyspace,
                          const std::string& columnFamily, TConsistencyLevel readLevel);

// The document of a result row: one member per column with a text
// (getCqlColumnText by the column's CQL type); doubles, floats and decimals
// as their exact text with "." as the decimal point and timestamps with
// every millisecond, whatever the regional format; collection columns as
// their text, JSON text holding an object or a list nested, other values as
// text. Empty texts are left out. A key column (`keys`, by the names' order)
// is always its text, whatever it reads as: the import then writes the row
// under the same key.
nlohmann::ordered_json cassandraRowDocument(const cassandra::CqlRow& row,
                                            const std::vector<std::string>& names,
                                            const std::vector<std::string>& types, TTextEncoding encoding,
                                            int fieldWidth, const std::vector<bool>* keys = nullptr);

struct TCassandraExportOptions {
  std::string path;                                   // created or replaced, UTF-8
  int64_t rows = 0;                                   // rows to write; 0: all (the count gives the total)
  std::vector<std::pair<std::string, bool>> columns;  // the checked names are kept (letter case ignored)
};

// Writes the column family's rows ("select *", with " limit <rows>" when a
// number of rows is chosen; all rows the select finds otherwise, also those
// added after the count that gives the progress its total) to the file, each as its readable JSON (four
// blanks per level) and CR LF; a row left without members is not written but counts. "Export Progress :: <n>
// of <total> documents exported." A failed write ends the export with its error. The file is replaced only by
// a complete export: a failed write, a server's failure and a cancel leave it as it was.
TCassandraJsonResult exportCassandraColumnFamily(TCassandraConnection& conn, const std::string& keyspace,
                                                 const std::string& columnFamily, TTextEncoding encoding,
                                                 TConsistencyLevel readLevel,
                                                 const TCassandraExportOptions& options,
                                                 IExportProgress* progress);

// The grid export "JSON" of the Cassandra grids: collection columns as their
// text, numbers and Booleans (by the column's CQL type) as JSON numbers and
// Booleans.
std::unique_ptr<TGridJsonRules> cassandraGridJsonRules();
