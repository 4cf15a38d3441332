#pragma once

// The window-free part of the HBase window: how rows of the HBase Thrift
// service become grid rows (one band per column family, one column per
// qualifier), how a grid row becomes the mutations and the document it
// stands for, and the scanner loader that fills the view and query grids
// page by page.
//
// Column captions. A band is captioned with its family; its own column (the
// cell with an empty qualifier, "f:" or a bare "f") is captioned with the
// family too. A qualifier equal to the family's name (letter case ignored),
// or starting with the family's name and ":", is captioned "family:qualifier"
// so that it stays apart from the family's own column: every cell is shown
// and written under its own name.
//
// Text travels to the server in the connection's text encoding, the one the
// window reads with, so that typed text reads back as typed.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "access/bson/BSONTypesFwd.h"
#include "access/bson/TextEncoding.h"
#include "access/bson/Variant.h"
#include "access/thrift/HBaseHelpers.h"
#include "workspaces/frame/core/WorkspaceGrid.h"

namespace apache::hadoop::hbase::thrift {
class HbaseIf;
class ColumnDescriptor;
class TRowResult;
class Mutation;
}  // namespace apache::hadoop::hbase::thrift
namespace apache::thrift::transport {
class TTransport;
}

namespace hbase_view {
namespace hb = apache::hadoop::hbase::thrift;

// The progress total that stands for "to the end of the table".
inline constexpr int64_t kFullTableLoad = 2147483647;

// ---- Column captions ---------------------------------------------------------

// A qualifier's column caption and the qualifier a column stands for (see
// above).
using ::hbaseColumnCaption;
using ::hbaseColumnQualifier;
// The column name a mutation of that column writes: "family:" for the
// family's own column, else "family:qualifier" (both trimmed).
std::string hbaseMutationColumn(const std::string& bandCaption, const std::string& columnCaption);
// The bytes of that column name: a qualifier captioned "&base64;..." gives
// its decoded bytes (see hbaseNameText), any other its text in the encoding.
std::string hbaseMutationColumnBytes(const std::string& bandCaption, const std::string& columnCaption,
                                     TTextEncoding encoding);
// The text a grid shows for a row key (hbaseNameText; a key with blanks at
// either end by its bytes, as a JSON file would lose them); the
// row's edits and deletion write to hbaseNameBytes of that text, the exact
// bytes the row was read with.
std::string hbaseKeyText(const std::string& bytes, TTextEncoding encoding);

// ---- Row to grid -------------------------------------------------------------

// Band 0 with the row-key column "rowkey": captioned "Column
// Families/Attributes", the column read-only and 150 pixels wide, unless
// `exportGrid` (empty band caption). Gives the row-key column.
int addHBaseKeyBand(GridModel& grid, bool exportGrid);
// One band with the family's own column per descriptor, in map order; the
// names lose every ":".
void layoutHBaseFamilies(GridModel& grid, const std::map<std::string, hb::ColumnDescriptor>& descriptors,
                         TTextEncoding encoding);
// A cell's value as the grid shows it: binary values (control characters,
// a text starting with "&base64;", bytes that their text would not give
// back) as "&base64;" text of the raw bytes, any other text as read.
// Values read from the server are wide text, which the document routines
// never re-type ("007" stays a text).
Variant hbaseCellValue(const std::string& bytes, TTextEncoding encoding);
// The columns a load has already found, by the column names as the server
// sends them; valid while the grid's columns only grow.
struct THBaseColumnCache {
  std::unordered_map<std::string, int> columns;
  int keyColumn = -2;  // -2: not looked up yet
};
// Adds one row (bands and columns as its cells need them). The row key is
// shown as read (it names the row that edits and deletions write to). The
// caller gives the row its hidden copy.
GridRow* addHBaseRow(GridModel& grid, const hb::TRowResult& row, TTextEncoding encoding, bool exportGrid,
                     THBaseColumnCache* cache = nullptr);

// ---- Grid row to mutations ------------------------------------------------------

// The row key and one mutation per visible column of the row (empty cells
// write empty values). False with "rowkey value is not provided." when the
// row key is empty. Texts that the encoding cannot represent raise
// ETextEncodingError.
// With `only`, just those columns give mutations (the row key is read all the
// same).
bool hbaseRowMutations(const GridModel& grid, const GridRow* row, TTextEncoding encoding, std::string& rowKey,
                       std::vector<hb::Mutation>& mutations, std::string& error,
                       const std::vector<int>* only = nullptr);

// The bytes a cell's value is written as: none for an empty cell, the
// decoded bytes of "&base64;" text, any other text in the encoding.
std::string hbaseValueBytes(const Variant& value, TTextEncoding encoding);

// ---- Row editing and posting ----------------------------------------------------

// A post that stopped (a new row without its key).
class EHBasePost : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes the change list of a grid to the table: first mutateRow for every
// "Inserted" and "Changed" row in list order, then deleteAllRow for every
// "Deleted" one. A changed row writes only the cells that differ from its
// hidden copy (a cleared cell as an empty value) and nothing when none does;
// a new row writes the cells that hold a value. The key of a stored row is
// the one it was read with. Nothing is written before every row has passed
// its check: a stored row is read back by its key and compared with its
// hidden copy (the cells the post writes and those the grid holds; with
// `wholeRows`, for a grid that shows whole rows, every cell of the row). A
// row that is gone stops the post with EHBasePost("The row <key> no longer
// exists in the table."), one holding another value with EHBasePost("The row
// <key> has been changed by another client ..."); only a change made between
// that read and the write escapes. A new row is read by its key too: a
// stored row under it stops the post with EHBasePost("The row <key> already
// exists in the table; nothing has been written."), as the write would put
// the new row's cells into it; so do two new rows of one key ("The row <key>
// is added more than once; nothing has been written."). A new row without a key stops the post
// with EHBasePost("rowkey value is not provided.") after the rows before it
// are written; a server's refusal reaches the caller. Rows written before a server's refusal stay written;
// the marks are the caller's (acceptGridChanges after success); `written`
// (when given) lists the rows written, also when the post stops. `step`,
// when given, is asked before each row's check and write; a Cancel there
// raises EPostCancelled. `checked` (when given) is set once every row has
// passed its check, before the first write: a failure without it wrote
// nothing.
//
// A write or deletion whose answer never came (the connection failed or the
// wait was cancelled while it was on its way), of a row without an earlier
// such write, is read back by its key (after `resume`, when given, which
// lets the window wait on the server again after a Cancel): done, the row
// is written and the post goes on; not done (every cell it wrote holds what
// it held before, a deleted row still holds every cell as read), the post
// stops with EHBasePost("The row <key> was not stored (<reason>).", or "was
// not deleted"). Otherwise the failure reaches the caller as it came.
//
// With `lost`, such a write whose outcome stays unknown is kept there,
// and the row's next post takes the row as stored by it as the row's own
// state, not another client's change: a changed row goes on from it (every
// cell it wrote is written again as the row shows it), a deleted row gone
// after it is done. Several such writes of one row may each have been
// stored or not: a cell holding what any of them wrote there, or what was
// read, is the row's own. A new row is read back before its write is sent
// again: stored as it shows, it is done without a write; absent, it is
// written; holding in a cell neither what it shows nor what one of its
// writes sent, it raises EHBasePost before anything is written.
struct THBaseLostWrite {
  std::map<std::string, std::set<std::string>> cells;  // stored name -> the bytes each write sent
  bool removed = false;                                // the row's deletion
};
struct THBaseLostWrites {
  // By table and row key, both as stored bytes.
  std::map<std::pair<std::string, std::string>, THBaseLostWrite> rows;
};
//
// `pageFilter`: for a grid that does not show whole rows, the filter its rows
// were read with. A changed row's cells that the page read as absent are
// then read again through it (as the page would show them): one that holds
// a value now is another client's change and stops the post as above,
// though the post would not write it.
void postHBaseChanges(hb::HbaseIf& api, const GridModel& grid, const std::string& table,
                      TTextEncoding encoding, std::vector<const GridRow*>* written = nullptr,
                      bool wholeRows = true, THBaseLostWrites* lost = nullptr, const TPostStep& step = {},
                      bool* checked = nullptr, const std::string& pageFilter = {},
                      const std::function<void()>& resume = {});

// Whether a cell can be typed into: the row key only in a new row that was
// never stored, and (with `lost`, the writes of the grid's table `table`
// whose answer never came) not after its write was sent under that key
// without an answer: another key would store the row a second time.
bool hbaseCellEditable(const GridModel& grid, const GridRow* row, int column, const THBaseLostWrites* lost = nullptr,
                       const std::string& table = {}, TTextEncoding encoding = TTextEncoding::UTF8);
// Whether a new row (marked "Inserted", never stored) was sent to `table`
// under the key it shows and got no answer: it may be stored.
bool hbaseAddSentUnanswered(const GridModel& grid, const GridRow* row, const THBaseLostWrites& lost,
                            const std::string& table, TTextEncoding encoding);
// Whether a stored row's change or deletion was sent to `table` under the
// key it was read with and got no answer: it may be written.
bool hbaseWriteSentUnanswered(const GridModel& grid, const GridRow* row, const THBaseLostWrites& lost,
                              const std::string& table, TTextEncoding encoding);
// The row-key column of a grid (band 0, "rowkey"), or -1.
int hbaseKeyColumn(const GridModel& grid);

// The families "Add New Column Attribute" offers: every band but band 0.
std::vector<std::string> hbaseAttributeFamilies(const GridModel& grid);
// The message that refuses a new attribute column, or empty: "Parent column
// family is not specified.", "Atribute name is not specified.", "Attrubute
// already exists in column family " + family.
std::string hbaseNewAttributeError(const GridModel& grid, const std::string& family, const std::string& name);
// Adds the attribute column to the family's band (the first band captioned
// exactly `family`): editable, 100 pixels wide. Gives its index.
int addHBaseAttributeColumn(GridModel& grid, const std::string& family, const std::string& name);

// ---- Grid row to document ---------------------------------------------------------

// The export document of a row (before bsonForExport): band by band, blank
// values left out, JSON text parsed, other values typed (wide text stays
// text); the row key is always its text, whatever it reads as. A band
// that collected one value from its family's own column (or the key band)
// puts it at the top level, unless it is an object; any other band puts its
// values into a sub-document named after the family. A text
// holding "&quot;" (which the import reads as the quote the exports write)
// goes in its "&base64;" form, its bytes in the encoding.
IBSONObject hbaseRowDocument(const GridModel& grid, const GridRow* row,
                             TTextEncoding encoding = TTextEncoding::UTF8);
// The same row for "View as JSON Document": nothing left out but empty
// captions, member names cut before "(".
nlohmann::ordered_json hbaseRowJson(const GridModel& grid, const GridRow* row);

// ---- Scanners ---------------------------------------------------------------------

// The server's message of a failed call.
std::string hbaseErrorMessage(const std::exception& e);
// Bytes of a text sent to the server.
std::string hbaseBytes(const std::string& text, TTextEncoding encoding);
// The number of rows the filter selects (a second scanner, read 1000 rows per
// call and closed also when a call fails), or kFullTableLoad for a blank
// filter.
int64_t scanWholeTable(hb::HbaseIf& api, const std::string& table, const std::string& filter,
                       TTextEncoding encoding);

// "Load Progress :: i of full table load." or "Load Progress :: i of limit
// rows loaded.".
std::string hbaseProgressText(int64_t i, int64_t limit);
// "Table Status :: n rows loaded. ".
std::string hbaseStatusText(int64_t rows);

// The loader of one grid: keeps that grid's open scanner (its id as decimal
// text in `hint`, empty for none) between pages.
class THBaseGridLoader : public IGridLoader {
 public:
  THBaseGridLoader(hb::HbaseIf& api, std::shared_ptr<apache::thrift::transport::TTransport> transport,
                   TTextEncoding encoding, bool queryPage);

  // What the next load reads: the current table (empty: none selected) and,
  // on the query page, the filter text as the user wrote it.
  std::function<std::string()> table;
  std::function<std::string()> filter;
  // Shows a message of a load (a disabled table, a refused filter).
  std::function<void(const std::string&)> report;
  // Called after every row with the grid's row number, the progress text and
  // its percentage (0 while the load goes to the end of the table).
  std::function<void(int64_t row, const std::string&, int percent)> progressText;

  std::string hint;   // the open scanner's id, or empty
  // The table the grid's rows were read from (set by a refresh): later pages
  // and posts go there, whatever table is picked since.
  std::string loadedTable;
  // The table the grid's rows come from: loadedTable, else (before the first
  // refresh) the current table.
  std::string rowsTable() const { return loadedTable.empty() && table ? table() : loadedTable; }
  std::string error;  // the message of the last load, or empty
  // The filter (normalised) the grid's rows were read with: empty on the
  // view page and for a blank filter, which read whole rows.
  const std::string& scanFilter() const { return FScanFilter; }

  // A page whose answer never came may have moved the server's scanner past
  // rows that were not shown: the scanner is dropped, and the next page
  // opens one after the last row the grid got, with the filter its rows
  // were read with.
  void loadGrid(GridModel& grid, const TGridLoadRequest& request) override;
  // Closes the open scanner (a failure reaches the caller; the hint is
  // emptied first).
  void closeScanner();

 private:
  void fail(const std::string& message);
  // Forgets the open scanner, whose place may be past rows the grid did not
  // get: the next page opens one after FLastKey.
  void dropScanner();

  // The filter (normalised) the grid's rows are read with.
  std::string FScanFilter;
  // The key of the last row the grid got from the scanner, while there is
  // one.
  std::optional<std::string> FLastKey;
  // A scanner dropped after a lost answer, closed before the next opens;
  // with it the next page reads on after FLastKey.
  std::string FDroppedScanner;
  bool FResume = false;

  hb::HbaseIf& FApi;
  std::shared_ptr<apache::thrift::transport::TTransport> FTransport;
  TTextEncoding FEncoding;
  bool FQueryPage;
};

// The close handler's step: the view grid's scanner, then the query grid's;
// the first failure ends the step and is swallowed. The transport is closed
// afterwards when it reports itself open.
void closeHBaseScanners(THBaseGridLoader& view, THBaseGridLoader& query);
void closeHBaseTransport(apache::thrift::transport::TTransport* transport);

}  // namespace hbase_view
