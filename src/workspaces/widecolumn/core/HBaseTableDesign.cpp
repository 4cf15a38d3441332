/*
 * Turns the rows of a family grid into HBase column descriptors and runs the table commands that
 * use them: create, truncate, drop and compact. On the design side, putHBaseFamily writes a family
 * as a row of texts, hbaseFamilyOfRow reads it back leniently for the editors, and
 * hbaseColumnDescriptors reads it strictly for the server. On the command side, an exception is
 * sorted into one of three kinds: the call never went out, its answer was lost, or anything else,
 * such as a server refusal, which is mostly passed on unchanged. Lost answers to drop, truncate
 * and create are settled by reading the table list again. The commands keep no state between
 * calls.
 */
#include "workspaces/widecolumn/core/HBaseTableDesign.h"

#include <hbase/Hbase.h>
#include <thrift/transport/TTransportException.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "access/thrift/TextEncoder.h"
#include "access/thrift/TextUtil.h"
#include "platform/grid/GridModel.h"
#include "workspaces/widecolumn/core/HBaseViewCore.h"

namespace hbase_view {

using rudo::thrift::detail::sameText;
using rudo::thrift::detail::trim;

// The order must match THBaseFamilyColumn: setupHBaseFamilyList adds the columns in this order and
// every cell is then reached by its enum index.
const char* const kHBaseFamilyCaptions[kFamColumnCount] = {
    "Name", "Max Versions", "Compression", "In Memory?", "Time To Live", "Bloom Filter Type", "Block Cache Enabled?"};
const std::vector<std::string> kHBaseCompressions = {"GZ", "LZ4", "LZO", "NONE", "SNAPPY"};
const std::vector<std::string> kHBaseBloomFilters = {"NONE", "ROW", "ROWCOL"};

namespace {
// The readers in this file test for exactly "True", so a change of this spelling must be made
// there too, or every check box would read back as false.
std::string boolText(bool b) { return b ? "True" : "False"; }
// A row index that the list does not hold reads as empty text, so callers need no null check of
// their own.
std::string cell(const GridModel& list, int row, int column) {
  const GridRow* r = list.topRow(row);
  return r ? r->value(column).asString() : std::string();
}
}  // namespace

// Clearing the old columns first lets the list be set up again without doubling them. The name
// column is read-only because putHBaseFamily finds a family's row by its name.
void setupHBaseFamilyList(GridModel& list) {
  list.clearColumns();
  for (const char* caption : kHBaseFamilyCaptions) list.addColumn(caption);
  list.setColumnReadOnly(kFamName, true);
}

// Adding and editing are the same operation, chosen by whether the name is already listed. With a
// row "cf", putting " CF " overwrites that row and leaves its name as "CF"; putting "cf2" adds a
// row.
int putHBaseFamily(GridModel& list, const THBaseFamily& family) {
  const std::string name = trim(family.name);
  if (name.empty()) return -1;
  int at = -1;
  for (int r = 0; r < list.topRowCount() && at < 0; ++r)
    if (sameText(cell(list, r, kFamName), name)) at = r;
  GridRow* row = at >= 0 ? list.topRow(at) : list.addRow();
  // A new row stands last among the top rows, so its index is the count after the addition less
  // one.
  if (at < 0) at = list.topRowCount() - 1;
  // The values stand in THBaseFamilyColumn order, since the loop below uses one index for both the
  // value and the column.
  const std::string values[kFamColumnCount] = {name,
                                               std::to_string(family.maxVersions),
                                               trim(family.compression),
                                               boolText(family.inMemory),
                                               std::to_string(family.timeToLive),
                                               trim(family.bloomFilterType),
                                               boolText(family.blockCacheEnabled)};
  for (int c = 0; c < kFamColumnCount; ++c) list.setValue(row, c, Variant::wideText(values[c]));
  return at;
}

// Reads leniently, since it only fills editors: a number that cannot be parsed or does not fit an
// int keeps the default of THBaseFamily, 3 versions or a time to live of -1. std::stoi also stops
// at the first non-digit, so "5x" shows as 5 here, while hbaseColumnDescriptors refuses it.
THBaseFamily hbaseFamilyOfRow(const GridModel& list, int row) {
  THBaseFamily f;
  f.name = cell(list, row, kFamName);
  try {
    f.maxVersions = std::stoi(cell(list, row, kFamMaxVersions));
  } catch (const std::exception&) {
  }
  f.compression = cell(list, row, kFamCompression);
  f.inMemory = cell(list, row, kFamInMemory) == "True";
  try {
    f.timeToLive = std::stoi(cell(list, row, kFamTimeToLive));
  } catch (const std::exception&) {
  }
  f.bloomFilterType = cell(list, row, kFamBloomFilter);
  f.blockCacheEnabled = cell(list, row, kFamBlockCache) == "True";
  return f;
}

// Only the first problem is told, the table name before the families. The cells are not checked
// here; a bad number surfaces later as an exception from hbaseColumnDescriptors.
std::string hbaseCreateTableError(const std::string& tableName, const GridModel& list) {
  if (trim(tableName).empty()) return "Table name is not provided.";
  if (list.topRowCount() == 0) return "Table must have at least one column family.";
  return {};
}

namespace {
// Parses as 64 bits first so that the 32-bit range can be tested: "3000000000" parses but lies
// above 2147483647 and is refused. Text without leading digits, or beyond 64 bits, already makes
// std::stoll throw.
int32_t int32Of(const std::string& text) {
  size_t used = 0;
  const long long v = std::stoll(trim(text), &used);
  // std::stoll accepts trailing text, so the whole trimmed text must have been used: "12ab" uses 2
  // of 4 characters and is refused.
  if (used != trim(text).size()) throw std::invalid_argument("'" + text + "' is not a valid integer value");
  if (v < INT32_MIN || v > INT32_MAX) throw std::out_of_range("'" + text + "' is not a valid integer value");
  return static_cast<int32_t>(v);
}
}  // namespace

// One bad number in any row raises out of the loop, so the caller gets either a descriptor for
// every row or no list at all.
std::vector<hb::ColumnDescriptor> hbaseColumnDescriptors(const GridModel& list, TTextEncoding encoding) {
  std::vector<hb::ColumnDescriptor> out;
  for (int r = 0; r < list.topRowCount(); ++r) {
    hb::ColumnDescriptor d;
    d.name = hbaseBytes(cell(list, r, kFamName), encoding);
    d.maxVersions = int32Of(cell(list, r, kFamMaxVersions));
    d.compression = trim(cell(list, r, kFamCompression));
    d.inMemory = cell(list, r, kFamInMemory) == "True";
    d.timeToLive = int32Of(cell(list, r, kFamTimeToLive));
    d.bloomFilterType = trim(cell(list, r, kFamBloomFilter));
    d.blockCacheEnabled = cell(list, r, kFamBlockCache) == "True";
    out.push_back(std::move(d));
  }
  return out;
}

std::string hbaseDescriptorsText(const std::vector<hb::ColumnDescriptor>& descriptors, TTextEncoding encoding) {
  std::string text;
  for (const auto& d : descriptors) {
    if (!text.empty()) text += "\n";
    std::string name = bytesToText(d.name, encoding);
    // Colons are dropped for display only: a descriptor named "cf:" is listed as "cf", while the
    // descriptor itself keeps its name.
    name.erase(std::remove(name.begin(), name.end(), ':'), name.end());
    text += name + ": max versions " + std::to_string(d.maxVersions) + ", compression " +
            d.compression + ", in memory " + boolText(d.inMemory) + ", time to live " +
            std::to_string(d.timeToLive) + ", bloom filter " + d.bloomFilterType + ", block cache enabled " +
            boolText(d.blockCacheEnabled);
  }
  return text;
}

namespace {

// A call refused before it went out: the connection had ended and could not
// open again (the server refusing connections). Nothing of it reached the
// server.
bool notSent(const std::exception& e) {
  // The cast gives null for anything that is no transport exception, so a server refusal is
  // neither notSent nor answerLost and the commands can tell the three cases apart.
  const auto* transport = dynamic_cast<const apache::thrift::transport::TTransportException*>(&e);
  return transport && transport->getType() == apache::thrift::transport::TTransportException::NOT_OPEN;
}

// A call whose answer did not come: it may have been carried out.
bool answerLost(const std::exception& e) {
  return dynamic_cast<const apache::thrift::transport::TTransportException*>(&e) != nullptr && !notSent(e);
}

// The command was not carried out: its call never went out. A drop or
// truncation whose disabling was done (`disabled`) says so.
[[noreturn]] void throwNotSent(const std::string& table, const std::string& verb, const std::exception& e,
                               bool disabled) {
  throw std::runtime_error("Table " + table + " was not " + verb + " (" + hbaseErrorMessage(e) + ")" +
                           (disabled ? "; the table is disabled now" : "") + ".");
}

// Unknown keeps a failed reading of the list apart from Gone; taking one for the other could
// report a table as dropped, or create it again, without evidence.
enum class TTableFound { There, Gone, Unknown };

// Whether the table list holds the table now (its bytes, as created).
TTableFound tableFound(hb::HbaseIf& api, const std::string& name) {
  try {
    std::vector<std::string> names;
    api.getTableNames(names);
    return std::find(names.begin(), names.end(), name) != names.end() ? TTableFound::There
                                                                      : TTableFound::Gone;
  } catch (const std::exception&) {
    return TTableFound::Unknown;
  }
}

// What a table found still there after a drop or truncation whose answer
// was lost is left as: its disabling may have been done without its
// deletion. Read back, never changed.
std::string stateLeft(hb::HbaseIf& api, const std::string& name) {
  try {
    return api.isTableEnabled(name) ? std::string() : "; the table is disabled now";
  } catch (const std::exception&) {
    return "; whether the table is disabled now is unknown";
  }
}

}  // namespace

// The descriptors are the only record of the table's settings once it is deleted, so they are read
// before anything is changed. From then on each failure is sorted by how far the sequence got:
// before the deletion the table stands, after it the error must carry the families.
void truncateHBaseTable(hb::HbaseIf& api, const std::string& table, TTextEncoding encoding,
                        const std::function<void()>& resume) {
  const std::string name = hbaseBytes(table, encoding);
  std::map<std::string, hb::ColumnDescriptor> found;
  try {
    api.getColumnDescriptors(found, name);
  } catch (const std::exception& e) {
    // Nothing of the truncation has gone out: whatever way the reading of
    // the table's families fails (refused, no answer, a Cancel), the table
    // was not truncated.
    throwNotSent(table, "truncated", e, false);
  }
  std::vector<hb::ColumnDescriptor> descriptors;
  // The map's keys are dropped; the descriptors go back to createTable just as the server gave
  // them.
  for (const auto& [key, d] : found) descriptors.push_back(d);
  const std::string families = "\nIts column families were:\n" + hbaseDescriptorsText(descriptors, encoding);
  // Builds the exception without throwing it, so that both places that cannot settle the outcome
  // share one text.
  auto unknown = [&](const std::exception& e) {
    return EHBaseTruncate(
        "Whether the table " + table + " was truncated is unknown (" + hbaseErrorMessage(e) +
        "); the table list could not be read back. Should the table be gone, create it again." + families);
  };
  bool disabled = false;
  try {
    api.disableTable(name);
    // Set only after disableTable has returned, so that a deletion that never went out is reported
    // together with the disabling that did happen.
    disabled = true;
    api.deleteTable(name);
  } catch (const std::exception& e) {
    if (notSent(e)) throwNotSent(table, "truncated", e, disabled);
    // A refusal by the server proves the call was answered, so it is passed on with its own type
    // and no read back.
    if (!answerLost(e)) throw;
    if (resume) resume();
    // The lost answer may belong to either call. If it was the disabling, the deletion was never
    // tried and the table is normally found There; the error then adds whether it is disabled.
    switch (tableFound(api, name)) {
      case TTableFound::There:
        throw EHBaseTruncate("Table " + table + " was not truncated (" + hbaseErrorMessage(e) + ")" +
                             stateLeft(api, name) + ".");
      case TTableFound::Unknown:
        throw unknown(e);
      case TTableFound::Gone:
        break;  // deleted: created again below
    }
  }
  try {
    api.createTable(name, descriptors);
  } catch (const std::exception& e) {
    if (answerLost(e) && resume) resume();
    // Without a lost answer the creation is known to have failed, so the table counts as Gone and
    // the list is not read. A call that never went out lands here too, rather than in
    // throwNotSent, because the table is already deleted and the user needs its families.
    const TTableFound now = answerLost(e) ? tableFound(api, name) : TTableFound::Gone;
    if (now == TTableFound::There) return;
    if (now == TTableFound::Unknown) throw unknown(e);
    throw EHBaseTruncate("Table " + table +
                         " was deleted but could not be created again: " + hbaseErrorMessage(e) + families);
  }
}

namespace {

// A table command whose answer was lost, settled by the table list: done
// when the table is as the command leaves it; else not done, or unknown
// when the list cannot be read back.
// `disables`: the command disables the table first, so that a table
// still there is also read back for whether it is disabled now.
void settleByTableList(hb::HbaseIf& api, const std::string& name, const std::string& table,
                       const std::exception& e, const std::string& verb, TTableFound done,
                       const std::function<void()>& resume, bool disables = false) {
  // Must come before the list is read: after a Cancel the window's waits stay ended until resumed,
  // and the read back would end as Unknown.
  if (resume) resume();
  const TTableFound now = tableFound(api, name);
  if (now == done) return;
  if (now == TTableFound::Unknown)
    throw EHBaseOutcomeUnknown("Whether the table " + table + " was " + verb + " is unknown (" +
                               hbaseErrorMessage(e) + "); the table list could not be read back.");
  throw std::runtime_error("Table " + table + " was not " + verb + " (" + hbaseErrorMessage(e) + ")" +
                           (disables ? stateLeft(api, name) : std::string()) + ".");
}

}  // namespace

// HBase deletes only a disabled table, hence the two calls. A failure between them can leave the
// table disabled but present, which the error texts report.
void dropHBaseTable(hb::HbaseIf& api, const std::string& table, TTextEncoding encoding,
                    const std::function<void()>& resume) {
  const std::string name = hbaseBytes(table, encoding);
  bool disabled = false;
  try {
    api.disableTable(name);
    disabled = true;
    api.deleteTable(name);
  } catch (const std::exception& e) {
    if (notSent(e)) throwNotSent(table, "dropped", e, disabled);
    if (!answerLost(e)) throw;
    // Gone is the wanted state here, and the last argument asks for the enabled state should the
    // table still be there.
    settleByTableList(api, name, table, e, "dropped", TTableFound::Gone, resume, true);
  }
}

void createHBaseTable(hb::HbaseIf& api, const std::string& table,
                      const std::vector<hb::ColumnDescriptor>& descriptors, TTextEncoding encoding,
                      const std::function<void()>& resume) {
  const std::string name = hbaseBytes(table, encoding);
  try {
    api.createTable(name, descriptors);
  } catch (const std::exception& e) {
    // Passes false since a creation disables nothing.
    if (notSent(e)) throwNotSent(table, "created", e, false);
    if (!answerLost(e)) throw;
    // There is the wanted state: a table found in the list counts as created although its answer
    // was lost.
    settleByTableList(api, name, table, e, "created", TTableFound::There, resume);
  }
}

void compactHBaseTable(hb::HbaseIf& api, const std::string& table, TTextEncoding encoding) {
  try {
    api.compact(hbaseBytes(table, encoding));
  } catch (const std::exception& e) {
    if (notSent(e)) throwNotSent(table, "compacted", e, false);
    if (!answerLost(e)) throw;
    // What a compaction did cannot be read back.
    throw EHBaseOutcomeUnknown("Whether the table " + table + " was compacted is unknown (" +
                               hbaseErrorMessage(e) + ").");
  }
}

bool hbasePickerDescription(const std::string& table, const std::string& query, std::string& description,
                            std::string& error) {
  if (table.empty()) {
    error = "HBase table is not specified.";
    return false;
  }
  // The ordered JSON type keeps "table" before "query", where the default type would sort the
  // keys. Dumping also escapes quotes inside the query, so a table "t" with an empty query gives
  // {"table":"t","query":""}.
  description = nlohmann::ordered_json{{"table", trim(table)}, {"query", trim(query)}}.dump();
  return true;
}

}  // namespace hbase_view
