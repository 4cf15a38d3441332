#pragma once

// The HBase window's JSON file commands without a window: the import of a
// JSON file into a table (one row per object, written by insertHBase) and
// the export of a table through a scanner of its own (one document per
// row, the row documents of HBaseViewCore, filtered by the attribute list).
// Both report their progress through IExportProgress, whose false answer
// cancels them.

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "access/bson/BSONTypesFwd.h"
#include "access/bson/TextEncoding.h"
#include "workspaces/frame/core/GridJsonExport.h"
#include "workspaces/frame/core/ImportRefusals.h"

class GridModel;

namespace apache::hadoop::hbase::thrift {
class HbaseIf;
}

namespace hbase_view {

// ---- Import ------------------------------------------------------------------------

struct THBaseImportResult {
  int64_t rows = 0;   // rows written
  std::string error;  // the message that stopped the import, or empty
  // The records refused (text that is no object, a value the table cannot
  // take, a write the server refused), each named.
  TImportRefusals refusals;
  // The user cancelled between two records: the records after `lastRecord`
  // (the place of the last one handled) were not sent.
  bool cancelled = false;
  int64_t lastRecord = 0;
};

// Reads the objects of a JSON file (in the connection's encoding, 1,000,000
// bytes per read) and writes each as a row of the table. An object without
// "rowkey" or without a member naming a family writes nothing and does not
// count. Text that is no JSON object ("Unable to parse text " and the
// text) and a value that cannot be written (invalid "&base64;" text) refuse
// that record, named with its row key in `refusals`, and the import goes on
// with the next record. A write the server refuses (its message) stops the
// import at that record, named as not stored with the records after it.
// A write whose answer never came (a time-out, a Cancel, the connection
// lost on the way) also stops it there: the row is read back by its key
// (after `resume`, when given, which lets the window wait again after a
// Cancel), and told as stored (and counted) when it holds every cell as
// sent, else as not stored; a read back that fails leaves it unknown.
// Progress:
// position / size percent and "Import Progress :: n rows imported.".
THBaseImportResult importHBaseJson(apache::hadoop::hbase::thrift::HbaseIf& api, const std::string& table,
                                   TTextEncoding encoding, std::istream& file, int64_t fileSize,
                                   IExportProgress* progress, const std::function<void()>& resume = {});

// n + " rows have been imported to the table " + table; the second form
// adds the refused records (TImportRefusals::text) and, for an import the
// user cancelled, a line that says so and that the records after the last
// one handled were not imported.
std::string hbaseImportMessage(int64_t rows, const std::string& table);
std::string hbaseImportMessage(const THBaseImportResult& result, const std::string& table);

// ---- Export ------------------------------------------------------------------------

// The export's attribute list: names with their check marks.
using THBaseAttributeList = std::vector<std::pair<std::string, bool>>;

// The list the export pop-up starts with, from a grid's visible columns in
// column order, all checked: "rowkey"; the family for a family's own
// column; "family.caption" for every other column.
THBaseAttributeList hbaseExportAttributes(const GridModel& grid);
// Adds a name (trimmed) checked at the end unless it is empty or listed
// already (letter case ignored); false when nothing was added.
bool addHBaseExportAttribute(THBaseAttributeList& list, const std::string& name);

// Adds, checked, the attributes of every row of the table that the list does
// not name yet (a scanner of its own over the whole table, closed on every
// path; a failed call reaches the caller): the list then covers the rows
// that the pages loaded in the window do not show. Progress before the
// first batch of rows and after each: "Export Progress :: n rows read." at
// 100 percent. A false answer stops the scan: the list is left as it was and
// false is returned.
bool addHBaseTableAttributes(apache::hadoop::hbase::thrift::HbaseIf& api, const std::string& table,
                             TTextEncoding encoding, THBaseAttributeList& list,
                             IExportProgress* progress = nullptr);
// Leaves in a row document only the checked attributes (names compared
// ignoring case): a member holding a sub-document goes when the list names
// neither it nor any "member.sub"; otherwise it keeps its family's own value
// (a sub-member named as the member in lower case) and the sub-members whose
// "member.sub" is checked, and stays itself even when emptied. Any other
// member stays when its name is checked.
void filterHBaseExportDocument(const IBSONObject& document, const THBaseAttributeList& list);

struct THBaseExportOptions {
  int64_t rows = 0;            // at most this many rows; 0 or less: all
  bool allAttributes = false;  // write every member (the list is not applied)
  THBaseAttributeList attributes;
};

struct THBaseExportResult {
  int64_t rows = 0;     // rows read and handled
  int64_t written = 0;  // documents written (a filtered-out row writes none)
  bool cancelled = false;
};

// Writes the table's rows (no filter) as readable JSON documents, each
// followed by CR LF, to a new or overwritten UTF-8 file. The scanner is
// closed on every path. A file that cannot be created or written, and a
// failed service call, raise an exception (std::runtime_error for the
// file). Only a complete export replaces the file: a failure and a cancel
// leave it as it was. Progress after
// every row: "Export Progress :: n rows exported." at 100 percent when all
// rows go, else "Export Progress :: n of limit rows exported.".
THBaseExportResult exportHBaseTable(apache::hadoop::hbase::thrift::HbaseIf& api, const std::string& table,
                                    TTextEncoding encoding, const std::string& path,
                                    const THBaseExportOptions& options, IExportProgress* progress);

// The grid export "JSON" of the HBase grids: each shown row as its band
// document (the export documents above, members last to first); the status
// line counts rows.
std::unique_ptr<TGridJsonRules> hbaseGridJsonRules();

}  // namespace hbase_view
