#include "workspaces/widecolumn/core/HBaseViewCore.h"

#include <hbase/Hbase.h>
#include <thrift/transport/TTransport.h>
#include <thrift/transport/TTransportException.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <set>

#include "access/bson/BSONArray.h"
#include "access/bson/BSONItem.h"
#include "access/bson/BSONObject.h"
#include "access/bson/Base64.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/JsonParse.h"
#include "access/thrift/HBaseHelpers.h"
#include "access/thrift/TextEncoder.h"
#include "platform/grid/GridRows.h"
#include "shell/core/CellTyping.h"
#include "shell/core/GridConversions.h"
#include "shell/core/JSONText.h"
#include "workspaces/frame/core/WorkspaceGrid.h"

namespace hbase_view {

using rudo::thrift::detail::sameText;
using rudo::thrift::detail::trim;

namespace {

constexpr const char* kKeyCaption = "rowkey";
// The most rows a load asks the scanner for in one call.
constexpr int64_t kLoadBatch = 256;

bool noValue(const Variant& v) { return v.isNull() || v.isEmpty(); }

// The family's own column, or the key band's column: their value stands at a
// document's top level when it is the band's only one.
bool isOwnColumn(const GridModel& grid, int column) {
  const int band = grid.columnBand(column);
  if (band <= 0 || band >= grid.bandCount()) return true;
  return sameText(trim(grid.columnCaption(column)), trim(grid.bandCaption(band)));
}

// The visible columns of a band, in column order.
std::vector<int> bandColumns(const GridModel& grid, int band) {
  std::vector<int> columns;
  for (int c = 0; c < grid.columnCount(); ++c)
    if (grid.column(c).visible && grid.columnBand(c) == band) columns.push_back(c);
  return columns;
}

// The cell value the document routines work on: numbers typed from any text
// but wide text (what the server gave).
Variant documentValue(const Variant& cell) { return typedCellValue(cell, false); }

}  // namespace

// ---- Column captions ---------------------------------------------------------

std::string hbaseMutationColumn(const std::string& bandCaption, const std::string& columnCaption) {
  return trim(bandCaption) + ":" + hbaseColumnQualifier(bandCaption, columnCaption);
}

std::string hbaseMutationColumnBytes(const std::string& bandCaption, const std::string& columnCaption,
                                     TTextEncoding encoding) {
  return textToBytes(trim(bandCaption), encoding) + ":" +
         hbaseNameBytes(hbaseColumnQualifier(bandCaption, columnCaption), encoding);
}

std::string hbaseKeyText(const std::string& bytes, TTextEncoding encoding) {
  // Blanks at either end would not survive a JSON file (its reader trims
  // texts): such a key is shown by its bytes as well.
  return hbaseNameText(bytes, encoding, false);
}

// ---- Row to grid -------------------------------------------------------------

int addHBaseKeyBand(GridModel& grid, bool exportGrid) {
  const int band = grid.addBand(exportGrid ? "" : "Column Families/Attributes");
  const int column = grid.addColumn(kKeyCaption, band);
  if (!exportGrid) {
    grid.setColumnReadOnly(column, true);
    grid.setColumnWidth(column, 150);
  }
  return column;
}

namespace {
int addDataColumn(GridModel& grid, const std::string& caption, int band) {
  const int column = grid.addColumn(caption, band);
  grid.setColumnWidth(column, 100);
  // A data column goes before the hidden status column when the grid has one.
  return column;
}
}  // namespace

void layoutHBaseFamilies(GridModel& grid, const std::map<std::string, hb::ColumnDescriptor>& descriptors,
                         TTextEncoding encoding) {
  for (const auto& [name, descriptor] : descriptors) {
    std::string family = bytesToText(name, encoding);
    family.erase(std::remove(family.begin(), family.end(), ':'), family.end());
    addDataColumn(grid, family, grid.addBand(family));
  }
}

namespace {
int findExactBand(const GridModel& grid, const std::string& caption) {
  for (int band = 1; band < grid.bandCount(); ++band)
    if (grid.bandCaption(band) == caption) return band;
  return -1;
}
int findExactBandColumn(const GridModel& grid, int band, const std::string& caption) {
  for (int column = 0; column < grid.columnCount(); ++column)
    if (grid.columnBand(column) == band && grid.columnCaption(column) == caption) return column;
  return -1;
}

// Text that every rule below leaves as it is: nothing to trim, no control
// character, no marker or entity, no JSON brackets.
bool plainCellText(const std::string& text) {
  if (text.empty()) return true;
  if (static_cast<unsigned char>(text.front()) <= 32 || static_cast<unsigned char>(text.back()) <= 32) return false;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c == '&' || c == '{' || c == '[') return false;
  }
  return true;
}
}  // namespace

Variant hbaseCellValue(const std::string& bytes, TTextEncoding encoding) {
  std::string text = bytesToText(bytes, encoding);
  // Bytes that their text does not give back (invalid UTF-8, characters the
  // encoding decodes lossily) are binary.
  bool lossless = false;
  try {
    lossless = textToBytes(text, encoding) == bytes;
  } catch (const ETextEncodingError&) {
  }
  const auto binary = [&] { return Variant::wideText(binaryMarkerText(bytes)); };
  if (!lossless) return binary();
  if (plainCellText(text)) return Variant::wideText(std::move(text));
  // Control characters, or a text that itself starts with the marker (a
  // post would read it as Base64): binary.
  if (hasBinaryMarker(text) || isBinaryValue(Variant(text), true)) return binary();
  // Anything else as read (JSON text, blanks, entities): the text is the
  // value, so that an edit changes only what the user typed.
  return Variant::wideText(std::move(text));
}

GridRow* addHBaseRow(GridModel& grid, const hb::TRowResult& result, TTextEncoding encoding, bool exportGrid,
                     THBaseColumnCache* cache) {
  THBaseColumnCache local;
  if (!cache) cache = &local;
  GridRow* row = grid.addRow();
  if (cache->keyColumn == -2)
    cache->keyColumn = findGridBandColumn(grid, grid.bandCount() > 0 ? grid.bandCaption(0) : "", kKeyCaption);
  if (cache->keyColumn >= 0) {
    grid.setValue(row, cache->keyColumn, Variant::wideText(hbaseKeyText(result.row, encoding)));
  }
  // First pass: bands and columns for every cell; second pass: the values.
  std::vector<std::pair<int, const std::string*>> cells;
  cells.reserve(result.columns.size());
  for (const auto& [name, cell] : result.columns) {
    auto known = cache->columns.find(name);
    if (known != cache->columns.end()) {
      cells.emplace_back(known->second, &cell.value);
      continue;
    }
    // The family is the text before the first ":" of the name's bytes, the
    // qualifier every byte after it; "f" and "f:" are the family's own column
    // ("f:f" is not). A qualifier that is not plain text is captioned with
    // its "&base64;" form, so that the caption leads back to its bytes.
    std::string family, caption;
    hbaseCellCaptions(name, encoding, family, caption);
    // Names are matched exactly: qualifiers "q" and "Q" are two columns.
    int band = findExactBand(grid, family);
    if (band < 0) band = grid.addBand(family);
    int column = findExactBandColumn(grid, band, caption);
    if (column < 0) column = addDataColumn(grid, caption, band);
    cache->columns.emplace(name, column);
    cells.emplace_back(column, &cell.value);
  }
  // Sizing the row's cells once, at its last column, spares a growth per cell.
  int last = -1;
  for (const auto& cell : cells) last = std::max(last, cell.first);
  if (last >= 0) grid.setValue(row, last, Variant::Null());
  for (const auto& [column, value] : cells) grid.setValue(row, column, hbaseCellValue(*value, encoding));
  return row;
}

// ---- Grid row to mutations ------------------------------------------------------

std::string hbaseValueBytes(const Variant& v, TTextEncoding encoding) {
  if (noValue(v)) return {};
  return markedTextBytes(v.asString(), encoding);
}

bool hbaseRowMutations(const GridModel& grid, const GridRow* row, TTextEncoding encoding, std::string& rowKey,
                       std::vector<hb::Mutation>& mutations, std::string& error, const std::vector<int>* only) {
  mutations.clear();
  rowKey.clear();
  bool haveKey = false;
  for (int c = 0; c < grid.columnCount(); ++c) {
    if (grid.columnCaption(c) == kChangeStatusCaption || !grid.column(c).visible) continue;
    const Variant& v = row->value(c);
    if (grid.columnCaption(c) == kKeyCaption && grid.columnBand(c) <= 0) {
      if (noValue(v) || v.asString().empty()) {
        error = "rowkey value is not provided.";
        return false;
      }
      rowKey = hbaseNameBytes(v.asString(), encoding);
      haveKey = true;
      continue;
    }
    if (only && std::find(only->begin(), only->end(), c) == only->end()) continue;
    const int band = grid.columnBand(c);
    hb::Mutation m;
    m.column = hbaseMutationColumnBytes(band >= 0 && band < grid.bandCount() ? grid.bandCaption(band) : "",
                                        grid.columnCaption(c), encoding);
    m.value = hbaseValueBytes(v, encoding);
    mutations.push_back(std::move(m));
  }
  if (!haveKey) {
    error = "rowkey value is not provided.";
    return false;
  }
  return true;
}

// ---- Row editing and posting ----------------------------------------------------

int hbaseKeyColumn(const GridModel& grid) {
  for (int c = 0; c < grid.columnCount(); ++c)
    if (grid.columnCaption(c) == kKeyCaption && grid.columnBand(c) <= 0) return c;
  return -1;
}

namespace {
bool hasMark(const GridModel& grid, const GridRow* row, const char* mark) {
  const Variant status = grid.rowStatus(row);
  return status.isText() && status.text() == mark;
}

// The data columns of a grid by the name bytes they are stored under (a new
// column whose name does not convert is left out: nothing was read there).
struct TStoredColumns {
  std::vector<std::pair<int, std::string>> columns;
  std::set<std::string> names;
};

TStoredColumns storedColumns(const GridModel& grid, TTextEncoding encoding) {
  TStoredColumns out;
  const int keyColumn = hbaseKeyColumn(grid);
  for (int c = 0; c < grid.columnCount(); ++c) {
    if (c == keyColumn || grid.columnCaption(c) == kChangeStatusCaption) continue;
    const int band = grid.columnBand(c);
    if (band <= 0 || band >= grid.bandCount()) continue;
    try {
      std::string name = hbaseMutationColumnBytes(grid.bandCaption(band), grid.columnCaption(c), encoding);
      out.names.insert(name);
      out.columns.emplace_back(c, std::move(name));
    } catch (const ETextEncodingError&) {
    }
  }
  return out;
}

// A stored row is written only while it holds what the window read: the row
// is read back by its key and its cells compared with the row's hidden copy
// (the cells the post writes always, and with `wholeRows` every cell, also
// those the grid does not know). A row gone since, or changed by another
// client, stops the post. `pageReadWholeRows` false: the page's filter may
// have left cells out, so a cell the grid does not know stops the post as a
// cell the page did not read (a deletion would remove it unseen).
//
// A new row whose write got no answer (`newRow`) is checked the same way,
// against the row as it shows (`read` is the row itself): absent
// (`Absent`), it was never stored, or was removed since, which reads the
// same.
//
// `pageFilter` (a query page's changed row, its filter not blank): the cells
// the page read as absent are read again through that filter, which shows
// them as the page would; one holding a value now is another client's
// change, though the post does not write it. Without the filter a cell the
// page left out would read as changed.
enum class TRowCheck { AsRead, AsLostWrite, GoneByLostDeletion, Absent };

hb::TScan makeScan(const std::string& filter, TTextEncoding encoding);

// Reads through the open scanner `id`, then closes it; a read that fails
// closes it too, as far as the server can still be told, and goes on.
void readAndClose(hb::HbaseIf& api, int32_t id, const std::function<void(int32_t)>& read) {
  try {
    read(id);
  } catch (...) {
    try {
      api.scannerClose(id);
    } catch (...) {
    }
    throw;
  }
  api.scannerClose(id);
}

// The row of that key as a scan with the filter reads it: its cells, or
// nothing when the filter passes the row over (the scanner is closed on
// every path).
std::optional<std::map<std::string, hb::TCell>> rowThroughFilter(hb::HbaseIf& api, const std::string& table,
                                                                 const std::string& key,
                                                                 const std::string& filter,
                                                                 TTextEncoding encoding) {
  hb::TScan scan = makeScan(filter, encoding);
  scan.__set_startRow(key);
  // The smallest key after it: the scan reads that row alone.
  scan.__set_stopRow(key + std::string(1, '\0'));
  std::vector<hb::TRowResult> rows;
  readAndClose(api, api.scannerOpenWithScan(table, scan, {}),
               [&](int32_t id) { api.scannerGetList(rows, id, 1); });
  if (rows.empty() || rows.front().row != key) return std::nullopt;
  return rows.front().columns;
}

TRowCheck requireRowAsRead(hb::HbaseIf& api, const std::string& table, const TStoredColumns& known,
                           const GridRow* read, const std::string& key, const std::string& keyText,
                           TTextEncoding encoding, bool wholeRows, const std::vector<int>& writes,
                           bool pageReadWholeRows = true, const THBaseLostWrite* lost = nullptr,
                           bool newRow = false, const std::string& pageFilter = {}) {
  std::vector<hb::TRowResult> rows;
  api.getRow(rows, table, key, {});
  if (rows.empty()) {
    if (newRow) return TRowCheck::Absent;
    // Gone by the row's own deletion whose answer never came.
    if (lost && lost->removed) return TRowCheck::GoneByLostDeletion;
    throw EHBasePost("The row " + keyText + " no longer exists in the table.");
  }
  const std::map<std::string, hb::TCell>& stored = rows.front().columns;
  const auto changed = [&] {
    throw EHBasePost("The row " + keyText +
                     " has been changed by another client since it was read; nothing has been written. Refresh "
                     "the rows and make the change again.");
  };
  // Whether every cell holds what was read, or (`overLost`) what one of the
  // row's writes whose answer never came left there.
  const auto holds = [&](bool overLost) {
    for (const auto& [c, name] : known.columns) {
      const Variant& was = read->value(c);
      const std::set<std::string>* wrote = nullptr;
      if (overLost)
        if (const auto it = lost->cells.find(name); it != lost->cells.end()) wrote = &it->second;
      if (!wholeRows && !wrote && noValue(was) && std::find(writes.begin(), writes.end(), c) == writes.end())
        continue;
      const auto now = stored.find(name);
      // An absent cell and an empty value both read as no bytes.
      static const std::string none;
      const std::string& nowBytes = now == stored.end() ? none : now->second.value;
      if (nowBytes != hbaseValueBytes(was, encoding) && !(wrote && wrote->count(nowBytes))) return false;
    }
    return true;
  };
  TRowCheck check = TRowCheck::AsRead;
  if (!holds(false)) {
    if (!lost || lost->cells.empty() || !holds(true)) changed();
    check = TRowCheck::AsLostWrite;
  }
  if (!wholeRows && !newRow && !trim(pageFilter).empty())
    if (const auto shown = rowThroughFilter(api, table, key, pageFilter, encoding))
      for (const auto& [name, cell] : *shown) {
        if (cell.value.empty()) continue;  // reads as no cell
        // Cells the page read with a value, and those the post writes, are
        // compared above.
        const auto column = std::find_if(known.columns.begin(), known.columns.end(), [&](const auto& entry) {
          return entry.second == name || (name.find(':') == std::string::npos && entry.second == name + ":");
        });
        if (column != known.columns.end() &&
            (!noValue(read->value(column->first)) ||
             std::find(writes.begin(), writes.end(), column->first) != writes.end()))
          continue;
        // A cell one of the row's writes without an answer sent.
        if (lost)
          if (const auto it = lost->cells.find(column != known.columns.end() ? column->second : name);
              it != lost->cells.end() && it->second.count(cell.value))
            continue;
        changed();
      }
  if (wholeRows)
    for (const auto& [name, cell] : stored)
      if (!known.names.count(name) &&
          !(name.find(':') == std::string::npos && known.names.count(name + ":"))) {
        if (pageReadWholeRows) changed();
        throw EHBasePost("The row " + keyText + " holds the cell " + hbaseNameText(name, encoding, true) +
                         ", which this page did not read; nothing has been written. Delete the row where its "
                         "every cell is shown.");
      }
  return check;
}
}  // namespace

namespace {
enum class TWriteReadBack { Done, NotDone, Unknown };

// A row's write or deletion whose answer never came, read back by its key
// (after `resume`, which lets the window wait again after a Cancel). A
// write is done when every cell it wrote holds what it sent, not done when
// every one still holds what it held before; a deletion is done when the
// row is gone, not done when the row still holds every cell as read.
// Anything else (another client's change, a failed read) is unknown.
TWriteReadBack readWriteBack(
    hb::HbaseIf& api, const std::string& table, const TStoredColumns& known, const GridRow* row,
    const std::string& key, const std::vector<hb::Mutation>& mutations, bool remove, TTextEncoding encoding,
    const std::function<std::optional<std::string>(const GridRow*, const std::string&)>& bytesBefore,
    const std::function<void()>& resume) {
  if (resume) resume();
  std::vector<hb::TRowResult> rows;
  try {
    api.getRow(rows, table, key, {});
  } catch (const std::exception&) {
    return TWriteReadBack::Unknown;
  }
  static const std::map<std::string, hb::TCell> none;
  const std::map<std::string, hb::TCell>& stored = rows.empty() ? none : rows.front().columns;
  // An absent cell and an empty value both read as no bytes.
  const auto now = [&](const std::string& name) {
    const auto it = stored.find(name);
    return it == stored.end() ? std::string() : it->second.value;
  };
  if (remove) {
    if (stored.empty()) return TWriteReadBack::Done;
    const GridRow* read = row->copy() ? row->copy() : row;
    for (const auto& [name, cell] : stored)
      if (!cell.value.empty() && !known.names.count(name)) return TWriteReadBack::Unknown;
    for (const auto& [c, name] : known.columns)
      if (now(name) != hbaseValueBytes(read->value(c), encoding)) return TWriteReadBack::Unknown;
    return TWriteReadBack::NotDone;
  }
  bool asSent = true, asBefore = true;
  for (const hb::Mutation& m : mutations) {
    const std::string bytes = now(m.column);
    if (bytes != (m.isDelete ? std::string() : m.value)) asSent = false;
    const std::optional<std::string> before = bytesBefore(row, m.column);
    if (!before || bytes != *before) asBefore = false;
  }
  if (asSent) return TWriteReadBack::Done;
  return asBefore ? TWriteReadBack::NotDone : TWriteReadBack::Unknown;
}
}  // namespace

void postHBaseChanges(hb::HbaseIf& api, const GridModel& grid, const std::string& table,
                      TTextEncoding encoding, std::vector<const GridRow*>* written, bool wholeRows,
                      THBaseLostWrites* lost, const TPostStep& step, bool* checked,
                      const std::string& pageFilter, const std::function<void()>& resume) {
  const std::string tableBytes = hbaseBytes(table, encoding);
  const int keyColumn = hbaseKeyColumn(grid);
  const size_t changed = grid.changeList().size();
  size_t posted = 0;
  const auto done = [written, &posted](const GridRow* row) {
    if (written) written->push_back(row);
    ++posted;
  };
  // Asked before each row's check and write; a Cancel sends nothing more.
  const auto goOn = [&] {
    if (step && !step(posted, changed)) throw EPostCancelled(posted, changed - posted, changed);
  };
  const auto lostWriteOf = [&](const std::string& key) -> const THBaseLostWrite* {
    if (!lost) return nullptr;
    const auto it = lost->rows.find({tableBytes, key});
    return it == lost->rows.end() ? nullptr : &it->second;
  };
  // A list copy: the grid is not changed here, but stays safe to read.
  const std::vector<GridRow*> rows = grid.changeList();
  // The stored names of the grid's columns, for every row's check.
  const TStoredColumns known = storedColumns(grid, encoding);
  // Every row's mutations and check before the first write: a refusal
  // leaves the table as it was.
  struct TWrite {
    const GridRow* row;
    std::string key;
    std::vector<hb::Mutation> mutations;  // empty: a deletion, or nothing to write
    bool remove = false;
  };
  std::vector<TWrite> writes;
  // A new row without its key stops the post there: the rows before it are
  // written (checked first), the rest are not.
  std::string stop;
  std::set<std::string> newKeys;
  for (const GridRow* row : rows) {
    if (!hasMark(grid, row, kStatusInserted) && !hasMark(grid, row, kStatusChanged)) continue;
    goOn();
    std::vector<int> columns = changedColumns(grid, row);
    std::erase(columns, keyColumn);
    // A stored row is written under the key it was read with.
    std::string readKey, keyText;
    const THBaseLostWrite* lostWrite = nullptr;
    if (row->copy() && keyColumn >= 0) {
      keyText = row->copy()->value(keyColumn).asString();
      readKey = hbaseNameBytes(keyText, encoding);
      lostWrite = lostWriteOf(readKey);
    }
    if (lostWrite &&
        requireRowAsRead(api, tableBytes, known, row->copy(), readKey, keyText, encoding, wholeRows, columns,
                         true, lostWrite, false, pageFilter) == TRowCheck::AsLostWrite) {
      // The row as its unanswered writes left it: a cell one of them wrote
      // that the row shows otherwise (as read again, or as an earlier
      // write left it) is written as the row shows it.
      for (const auto& [c, name] : known.columns) {
        const auto wrote = lostWrite->cells.find(name);
        if (wrote == lostWrite->cells.end() || std::find(columns.begin(), columns.end(), c) != columns.end())
          continue;
        const std::string shown = hbaseValueBytes(row->value(c), encoding);
        if (wrote->second.size() > 1 || !wrote->second.count(shown)) columns.push_back(c);
      }
    }
    if (row->copy() && columns.empty()) {  // edited back to what was read
      writes.push_back({row, {}, {}});
      continue;
    }
    std::string key, error;
    std::vector<hb::Mutation> mutations;
    if (!hbaseRowMutations(grid, row, encoding, key, mutations, error, &columns)) {
      stop = error;
      break;
    }
    if (row->copy() && keyColumn >= 0) {
      key = readKey;
      if (!lostWrite)
        requireRowAsRead(api, tableBytes, known, row->copy(), key, keyText, encoding, wholeRows, columns,
                         true, nullptr, false, pageFilter);
    }
    // A new row whose write got no answer is read back first: stored as it
    // shows, that write was stored and nothing more is written; absent, it
    // is written; holding in some cell what one of its writes sent, it is
    // written again as it shows; anything else is another client's change.
    // A new row without such a write is a new record: a stored row under its
    // key would take its cells into its own.
    if (!row->copy()) {
      // Two new rows of one key would be one row, the later's cells put
      // over the earlier's.
      if (!newKeys.insert(key).second)
        throw EHBasePost("The row " + hbaseKeyText(key, encoding) +
                         " is added more than once; nothing has been written.");
      if (const THBaseLostWrite* lostInsert = lostWriteOf(key)) {
        if (requireRowAsRead(api, tableBytes, known, row, key, row->value(keyColumn).asString(), encoding,
                             wholeRows, columns, true, lostInsert, true) == TRowCheck::AsRead)
          mutations.clear();
      } else {
        std::vector<hb::TRowResult> stored;
        api.getRow(stored, tableBytes, key, {});
        if (!stored.empty())
          throw EHBasePost("The row " + hbaseKeyText(key, encoding) +
                           " already exists in the table; nothing has been written.");
      }
    }
    writes.push_back({row, std::move(key), std::move(mutations)});
  }
  for (const GridRow* row : rows) {
    if (!stop.empty()) break;
    if (!hasMark(grid, row, kStatusDeleted)) continue;
    goOn();
    const GridRow* read = row->copy() ? row->copy() : row;
    const Variant& key = keyColumn >= 0 ? read->value(keyColumn) : Variant::Null();
    const std::string keyBytes = noValue(key) ? std::string() : hbaseNameBytes(key.asString(), encoding);
    // A deletion removes the whole row: every stored cell is checked, also
    // on a page whose filter read only some of them.
    const TRowCheck check = requireRowAsRead(api, tableBytes, known, read, keyBytes, key.asString(), encoding, true,
                                             {}, wholeRows, lostWriteOf(keyBytes));
    if (check == TRowCheck::GoneByLostDeletion) {
      writes.push_back({row, keyBytes, {}, false});  // nothing left to write
      continue;
    }
    writes.push_back({row, keyBytes, {}, true});
  }
  if (checked) *checked = true;
  // The bytes a stored row's cell held when its check read it (the row as
  // read); a new row's cells held none.
  const auto bytesBefore = [&](const GridRow* row, const std::string& name) -> std::optional<std::string> {
    if (!row->copy()) return std::string();
    for (const auto& [c, stored] : known.columns)
      if (stored == name) return hbaseValueBytes(row->copy()->value(c), encoding);
    return std::nullopt;
  };
  for (const TWrite& w : writes) {
    goOn();
    // A row without an earlier write whose answer never came was checked
    // as read: a write of it that loses its answer can be settled by
    // reading it back.
    const bool settles = !lostWriteOf(w.key);
    try {
      if (w.remove)
        api.deleteAllRow(tableBytes, w.key, {});
      else if (!w.mutations.empty())
        api.mutateRow(tableBytes, w.key, w.mutations, {});
    } catch (const apache::thrift::transport::TTransportException& e) {
      // No answer: the write may have been stored. It is read back by its
      // key: stored, the row is posted and the post goes on (a Cancel stops
      // it before the next row); as before the write, the row was not
      // written and keeps its mark. A read back that fails, or a row holding
      // anything else, leaves it unknown: the row's next post reads it back
      // before it takes the row's cells for another client's.
      // A connection that had ended (and could not open again) sent nothing:
      // the row is known not stored, its earlier record stands as it was.
      const bool sent = (w.remove || !w.mutations.empty()) &&
                        e.getType() != apache::thrift::transport::TTransportException::NOT_OPEN;
      bool notDone = false;
      if (sent && settles) {
        const TWriteReadBack outcome = readWriteBack(api, tableBytes, known, w.row, w.key, w.mutations,
                                                     w.remove, encoding, bytesBefore, resume);
        if (outcome == TWriteReadBack::Done) {
          if (lost) lost->rows.erase({tableBytes, w.key});
          done(w.row);
          continue;
        }
        notDone = outcome == TWriteReadBack::NotDone;
      }
      // A write is kept also when read back as not done: one the server took
      // but had not applied yet may still land, and the row's next post must
      // not take it for another client's change. A deletion read back as not
      // done is not: a row gone later may be another client's deletion,
      // which is told.
      if (lost && sent && !(notDone && w.remove)) {
        THBaseLostWrite& kept = lost->rows[{tableBytes, w.key}];
        if (w.remove)
          kept.removed = true;
        else
          for (const hb::Mutation& m : w.mutations)
            kept.cells[m.column].insert(m.isDelete ? std::string() : m.value);
      }
      if (notDone)
        throw EHBasePost("The row " + hbaseKeyText(w.key, encoding) + " was not " +
                         (w.remove ? "deleted" : "stored") + " (" + hbaseErrorMessage(e) + ").");
      throw;
    }
    if (lost) lost->rows.erase({tableBytes, w.key});
    done(w.row);
  }
  if (!stop.empty()) throw EHBasePost(stop);
}

bool hbaseCellEditable(const GridModel& grid, const GridRow* row, int column, const THBaseLostWrites* lost,
                       const std::string& table, TTextEncoding encoding) {
  if (column != hbaseKeyColumn(grid)) return true;
  if (!row || row->copy() || !hasMark(grid, row, kStatusInserted)) return false;
  return !lost || !hbaseAddSentUnanswered(grid, row, *lost, table, encoding);
}

bool hbaseAddSentUnanswered(const GridModel& grid, const GridRow* row, const THBaseLostWrites& lost,
                            const std::string& table, TTextEncoding encoding) {
  if (!row || row->copy() || !hasMark(grid, row, kStatusInserted)) return false;
  const int column = hbaseKeyColumn(grid);
  if (column < 0 || noValue(row->value(column))) return false;
  try {
    return lost.rows.count(
               {hbaseBytes(table, encoding), hbaseNameBytes(row->value(column).asString(), encoding)}) > 0;
  } catch (const ETextEncodingError&) {
    return false;  // a key the encoding cannot hold was never sent
  }
}

bool hbaseWriteSentUnanswered(const GridModel& grid, const GridRow* row, const THBaseLostWrites& lost,
                              const std::string& table, TTextEncoding encoding) {
  const GridRow* read = row ? row->copy() : nullptr;
  const int column = hbaseKeyColumn(grid);
  if (!read || column < 0 || noValue(read->value(column))) return false;
  try {
    return lost.rows.count(
               {hbaseBytes(table, encoding), hbaseNameBytes(read->value(column).asString(), encoding)}) > 0;
  } catch (const ETextEncodingError&) {
    return false;  // a key the encoding cannot hold was never sent
  }
}

std::vector<std::string> hbaseAttributeFamilies(const GridModel& grid) {
  std::vector<std::string> families;
  for (int b = 0; b < grid.bandCount(); ++b)
    if (grid.bandCaption(b) != "Column Families/Attributes") families.push_back(grid.bandCaption(b));
  return families;
}

std::string hbaseNewAttributeError(const GridModel& grid, const std::string& family, const std::string& name) {
  if (family.empty()) return "Parent column family is not specified.";
  const std::string attribute = trim(name);
  if (attribute.empty()) return "Atribute name is not specified.";
  int band = -1;
  for (int b = 0; b < grid.bandCount() && band < 0; ++b)
    if (grid.bandCaption(b) == family) band = b;
  if (band < 0) return "Parent column family is not specified.";
  const std::string caption = hbaseColumnCaption(family, attribute);
  for (int c = 0; c < grid.columnCount(); ++c)
    if (grid.columnBand(c) == band &&
        (sameText(grid.columnCaption(c), attribute) || sameText(grid.columnCaption(c), caption)))
      return "Attrubute already exists in column family " + grid.bandCaption(band);
  return {};
}

int addHBaseAttributeColumn(GridModel& grid, const std::string& family, const std::string& name) {
  int band = -1;
  for (int b = 0; b < grid.bandCount() && band < 0; ++b)
    if (grid.bandCaption(b) == family) band = b;
  const int column = addDataColumn(grid, hbaseColumnCaption(family, trim(name)), band);
  grid.setColumnReadOnly(column, false);
  return column;
}

// ---- Grid row to document ---------------------------------------------------------

namespace {
void putExportValue(const IBSONObject& doc, const std::string& name, const Variant& value) {
  std::optional<nlohmann::ordered_json> parsed;
  if (value.isText() && isJSONText(value, parsed, false)) {
    try {
      const auto json = parseJsonTextOrThrow(value.text());
      if (json.is_object())
        doc->PutExact(name, Variant(jsonToBson(json, false)));
      else if (json.is_array())
        doc->PutExact(name, Variant(jsonListToBson(json, false)));
      else
        putExactBsonValue(doc, name, value, true);
    } catch (const nlohmann::json::exception&) {
      // Not JSON after all: the text as it is (the import keeps texts exactly).
      doc->PutExact(name, Variant::wideText(value.text()));
    }
    return;
  }
  putExactBsonValue(doc, name, value, true);
}
}  // namespace

IBSONObject hbaseRowDocument(const GridModel& grid, const GridRow* row, TTextEncoding encoding) {
  IBSONObject doc = TBSONObject::Create();
  for (int band = 0; band < grid.bandCount(); ++band) {
    IBSONObject members = TBSONObject::Create();
    bool allOwn = true;
    for (int c : bandColumns(grid, band)) {
      // The row key is the text that leads back to the bytes the row was
      // read with (or that a new row is written under): a text, whatever it
      // reads as (a number, a JSON list or object), so that the import
      // stores the row under the same key.
      const bool key = band == 0;
      Variant v = key && !noValue(row->value(c)) ? Variant::wideText(row->value(c).asString())
                                                 : documentValue(row->value(c));
      if (noValue(v) || (v.isText() && trim(v.text()).empty())) continue;
      if (v.isText() && rudo::thrift::detail::lower(v.text()).find("&quot;") != std::string::npos) {
        const std::string bytes = textToBytes(v.text(), encoding);
        v = Variant::wideText("&base64;" +
                              base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
      }
      if (key)
        putExactBsonValue(members, grid.columnCaption(c), v, true);
      else
        putExportValue(members, grid.columnCaption(c), v);
      if (members->Count() > 0 && !isOwnColumn(grid, c)) allOwn = false;
    }
    if (members->Count() == 0) continue;
    // A family's own value that is a JSON object stays in its family's
    // sub-document: at the top level it would read back as the family's
    // qualifiers.
    const TBSONItem& first = *members->GetItem(0);
    const bool object = band > 0 && first.ValueType() == bvtInterface && !first.GetAsBSONArray() &&
                        first.GetAsBSONObject();
    if (members->Count() == 1 && allOwn && !object) {
      const TBSONItem& item = first;
      doc->PutExact(item.Name(), item.Value());
    } else {
      doc->PutExact(grid.bandCaption(band), Variant(members));
    }
  }
  return doc;
}

nlohmann::ordered_json hbaseRowJson(const GridModel& grid, const GridRow* row) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  for (int band = 0; band < grid.bandCount(); ++band) {
    nlohmann::ordered_json members = nlohmann::ordered_json::object();
    bool allOwn = true;
    for (int c : bandColumns(grid, band)) {
      // The caption is the qualifier itself, as the row's writes take it.
      const std::string& name = grid.columnCaption(c);
      if (name.empty()) continue;
      const Variant v = documentValue(row->value(c));
      if (auto container = v.isText() ? parseJsonContainer(v.text()) : std::nullopt)
        members[name] = *container;
      else
        addJsonMember(&members, name, v);
      if (!isOwnColumn(grid, c)) allOwn = false;
    }
    if (members.empty()) continue;
    if (members.size() == 1 && allOwn)
      doc[members.begin().key()] = members.begin().value();
    else
      doc[grid.bandCaption(band)] = members;
  }
  return doc;
}

// ---- Scanners ---------------------------------------------------------------------

std::string hbaseErrorMessage(const std::exception& e) {
  if (auto* io = dynamic_cast<const hb::IOError*>(&e)) return io->message;
  if (auto* arg = dynamic_cast<const hb::IllegalArgument*>(&e)) return arg->message;
  if (auto* exists = dynamic_cast<const hb::AlreadyExists*>(&e)) return exists->message;
  return e.what();
}

std::string hbaseBytes(const std::string& text, TTextEncoding encoding) { return textToBytes(text, encoding); }

namespace {
hb::TScan makeScan(const std::string& filter, TTextEncoding encoding) {
  hb::TScan scan;
  scan.__set_startRow("");
  scan.__set_stopRow("");
  scan.__set_filterString(hbaseBytes(trim(filter), encoding));
  scan.__set_caching(0);
  return scan;
}

std::string normalisedFilter(const std::string& text) {
  // Line breaks of any kind (the editors write lone line feeds) become blanks.
  std::string flat = trim(text);
  for (size_t at = 0; (at = flat.find_first_of("\r\n", at)) != std::string::npos;)
    flat.replace(at, flat[at] == '\r' && at + 1 < flat.size() && flat[at + 1] == '\n' ? 2 : 1, " ");
  std::string normalised;
  normalizeHBaseFilter(flat, normalised);
  return trim(normalised);
}
}  // namespace

int64_t scanWholeTable(hb::HbaseIf& api, const std::string& table, const std::string& filter,
                       TTextEncoding encoding) {
  if (trim(filter).empty()) return kFullTableLoad;
  int64_t count = 0;
  readAndClose(api, api.scannerOpenWithScan(hbaseBytes(table, encoding), makeScan(filter, encoding), {}),
               [&](int32_t id) {
                 for (;;) {
                   std::vector<hb::TRowResult> rows;
                   api.scannerGetList(rows, id, 1000);
                   if (rows.empty()) break;
                   count += static_cast<int64_t>(rows.size());
                 }
               });
  return count;
}

std::string hbaseProgressText(int64_t i, int64_t limit) {
  if (limit >= kFullTableLoad) return "Load Progress :: " + std::to_string(i) + " of full table load.";
  return "Load Progress :: " + std::to_string(i) + " of " + std::to_string(limit) + " rows loaded.";
}

std::string hbaseStatusText(int64_t rows) { return "Table Status :: " + std::to_string(rows) + " rows loaded. "; }

THBaseGridLoader::THBaseGridLoader(hb::HbaseIf& api,
                                   std::shared_ptr<apache::thrift::transport::TTransport> transport,
                                   TTextEncoding encoding, bool queryPage)
    : FApi(api), FTransport(std::move(transport)), FEncoding(encoding), FQueryPage(queryPage) {}

void THBaseGridLoader::fail(const std::string& message) {
  error = message;
  if (report) report(message);
}

void THBaseGridLoader::closeScanner() {
  if (hint.empty()) return;
  const int32_t id = std::stoi(hint);
  hint.clear();
  FApi.scannerClose(id);
}

void THBaseGridLoader::dropScanner() {
  FDroppedScanner = hint;
  hint.clear();
  FResume = true;
}

void THBaseGridLoader::loadGrid(GridModel& grid, const TGridLoadRequest& request) {
  error.clear();
  const bool refresh = request.mode == GridPageMode::Refresh;
  if (refresh) {
    while (grid.bandCount() > 0) grid.removeBand(grid.bandCount() - 1);
    closeScanner();
    FLastKey.reset();
    FResume = false;
  }
  if (refresh) loadedTable = table ? table() : std::string();
  const std::string current = rowsTable();
  if (current.empty()) return;
  const std::string tableBytes = hbaseBytes(current, FEncoding);
  if (!FApi.isTableEnabled(tableBytes)) {
    fail("Table " + current + " is disabled.");
    return;
  }
  if (refresh) addHBaseKeyBand(grid, false);

  // Pages after the first go on with the filter their rows were read with.
  if (hint.empty() && !FResume)
    FScanFilter = FQueryPage && filter ? normalisedFilter(filter()) : std::string();
  const std::string& filterText = FScanFilter;
  if (hint.empty()) {
    if (!FDroppedScanner.empty()) {
      const int32_t dropped = std::stoi(FDroppedScanner);
      FDroppedScanner.clear();
      try {
        FApi.scannerClose(dropped);
      } catch (const std::exception&) {
        // Gone with its connection, or closed by the server.
      }
    }
    // After a lost page: from the row after the last one shown (its key
    // with a zero byte added is the smallest key after it).
    const std::string start = FResume && FLastKey ? *FLastKey + std::string(1, '\0') : std::string();
    try {
      hb::TScan scan = makeScan(filterText, FEncoding);
      scan.__set_startRow(start);
      const int32_t id = FQueryPage && !filterText.empty() ? FApi.scannerOpenWithScan(tableBytes, scan, {})
                                                           : FApi.scannerOpen(tableBytes, start, {}, {});
      hint = std::to_string(id);
      FResume = false;
    } catch (const std::exception& e) {
      const std::string message = hbaseErrorMessage(e);
      if (FTransport) {
        if (FTransport->isOpen()) FTransport->close();
        FTransport->open();
      }
      fail("Invalid filter expression.\n" + message);
      return;
    }
  }
  const int32_t id = std::stoi(hint);
  if (refresh) {
    std::map<std::string, hb::ColumnDescriptor> descriptors;
    FApi.getColumnDescriptors(descriptors, tableBytes);
    layoutHBaseFamilies(grid, descriptors, FEncoding);
  }

  // Rows come in batches of at most kLoadBatch, never more than the page
  // still takes, so the scanner stands exactly after the last row shown.
  const int64_t h = gridRowCount(&grid);
  int64_t limit = request.mode == GridPageMode::All ? kFullTableLoad
                  : request.rowLimit > std::numeric_limits<int64_t>::max() - h
                      ? std::numeric_limits<int64_t>::max()
                      : request.rowLimit + h;
  auto fetch = [&](std::vector<hb::TRowResult>& rows, int64_t next) {
    int64_t count = kLoadBatch;
    if (limit < kFullTableLoad && request.mode != GridPageMode::All)
      count = std::clamp<int64_t>(limit - next + 1, 1, kLoadBatch);
    rows.clear();
    try {
      FApi.scannerGetList(rows, id, static_cast<int32_t>(count));
    } catch (const apache::thrift::transport::TTransportException&) {
      // The rows of a lost answer may be behind the scanner's place now.
      dropScanner();
      throw;
    }
  };
  std::vector<hb::TRowResult> rows;
  fetch(rows, h + 1);
  if (rows.empty()) return;
  grid.beginUpdate();
  struct EndUpdate {
    GridModel& grid;
    ~EndUpdate() { grid.endUpdate(); }
  } endUpdate{grid};
  // "all" reads to the scanner's end. The filtered row count is taken by a
  // scan of its own, at another time than the rows before were read (rows
  // another client or a post removed since, rows added before the scanner's
  // place), so it gives the progress its total and never ends the read.
  const bool toTheEnd = request.mode == GridPageMode::All;
  if (toTheEnd) {
    try {
      limit = scanWholeTable(FApi, trim(current), filterText, FEncoding);
    } catch (const std::exception&) {
      // The rows fetched are behind the scanner's place and not shown.
      dropScanner();
      throw;
    }
  }
  THBaseColumnCache cache;
  int64_t added = 0;
  for (;;) {
    bool stop = false;
    for (const auto& r : rows) {
      // Each row gets its hidden copy at once, right behind it.
      keepRowCopy(addHBaseRow(grid, r, FEncoding, false, &cache));
      FLastKey = r.row;
      if (stop) continue;  // rows the scanner has passed are shown, not dropped
      const int64_t i = h + ++added;
      if (progressText)
        progressText(i, hbaseProgressText(i, limit),
                     limit >= kFullTableLoad || limit <= 0
                         ? 0
                         : static_cast<int>(std::min<int64_t>(100, i * 100 / limit)));
      if (!request.keepGoing(added) || (!toTheEnd && limit < kFullTableLoad && i >= limit)) stop = true;
    }
    if (stop) break;
    fetch(rows, h + added + 1);
    if (rows.empty()) break;
  }
}

void closeHBaseScanners(THBaseGridLoader& view, THBaseGridLoader& query) {
  try {
    view.closeScanner();
    query.closeScanner();
  } catch (...) {
    // The server may have gone away; the window closes all the same.
  }
}

void closeHBaseTransport(apache::thrift::transport::TTransport* transport) {
  if (!transport) return;
  try {
    if (transport->isOpen()) transport->close();
  } catch (...) {
  }
}

}  // namespace hbase_view
