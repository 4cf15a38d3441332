#include "workspaces/widecolumn/core/HBaseJsonTransfer.h"

#include <hbase/Hbase.h>
#include <thrift/Thrift.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "access/bson/BSONArray.h"
#include "access/bson/BSONItem.h"
#include "access/bson/BSONObject.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/JsonParse.h"
#include "access/bson/JsonWriter.h"
#include "access/thrift/RowReadBack.h"
#include "access/thrift/RowWriters.h"
#include "access/thrift/TextEncoder.h"
#include "access/thrift/TextUtil.h"
#include "platform/grid/GridModel.h"
#include "shell/core/FileHelpers.h"
#include "shell/core/JSONFileReader.h"
#include "workspaces/widecolumn/core/HBaseViewCore.h"

namespace hbase_view {

using rudo::thrift::detail::sameText;
using rudo::thrift::detail::trim;

// ---- Import ------------------------------------------------------------------------

std::string hbaseImportMessage(int64_t rows, const std::string& table) {
  return std::to_string(rows) + " rows have been imported to the table " + table;
}

std::string hbaseImportMessage(const THBaseImportResult& result, const std::string& table) {
  std::string text = hbaseImportMessage(result.rows, table) + result.refusals.text();
  if (result.cancelled) text += importCancelledText(result.lastRecord);
  return text;
}

THBaseImportResult importHBaseJson(hb::HbaseIf& api, const std::string& table, TTextEncoding encoding,
                                   std::istream& file, int64_t fileSize, IExportProgress* progress,
                                   const std::function<void()>& resume) {
  THBaseImportResult result;
  const std::string tableBytes = hbaseBytes(table, encoding);
  TJSONFileSplitter splitter(file, 0, encoding, 1000000, 1000000);
  std::string text;
  int64_t record = 0;  // the records of the file, refused ones too
  while (splitter.position() <= fileSize && nextImportRecord(splitter, text, record, result.refusals)) {
    IBSONObject document;
    try {
      // Values are bytes of their own: kept exactly as the file holds them
      // (blanks at their ends, "&str;" and other entities).
      document = jsonTextToBson(text, false, {}, true);
    } catch (const std::exception&) {
      result.refusals.add(record, {}, "Unable to parse text " + text);
      continue;
    }
    std::string sentKey;
    std::vector<hb::Mutation> sent;
    try {
      if (insertHBase(api, tableBytes, encoding, document, &sentKey, &sent)) ++result.rows;
    } catch (const std::exception& e) {
      std::string key;
      if (const TBSONItem* rowKey = document->Find("rowkey")) {
        try {
          key = rowKey->GetAsString();
        } catch (const std::exception&) {
        }
      }
      // A write that got no answer is no refusal: it may be stored, and the
      // connection is gone for the records after it. The import stops there.
      if (const TWriteFailure failure = writeFailureKind(e); failure != TWriteFailure::Refused) {
        // A write sent without an answer is settled by reading the row back.
        if (failure == TWriteFailure::NoAnswer && !sent.empty()) {
          const TRowReadBack back = hbaseRowAsSent(api, tableBytes, sentKey, sent, resume);
          if (result.refusals.stopAtReadBack(record, key, hbaseErrorMessage(e), rowStored(back)))
            ++result.rows;
          break;
        }
        result.refusals.stopAt(record, key, hbaseErrorMessage(e), failure == TWriteFailure::NoAnswer);
        break;
      }
      // A row the server refused is not stored, and the records after it
      // are not sent: the import stops there.
      if (dynamic_cast<const apache::thrift::TException*>(&e)) {
        result.refusals.stopAt(record, key, hbaseErrorMessage(e), false);
        break;
      }
      // A value the table cannot take: that record is named and the import
      // goes on.
      result.refusals.add(record, key, hbaseErrorMessage(e));
    }
    const int percent =
        fileSize > 0 ? static_cast<int>(std::min<int64_t>(100, splitter.position() * 100 / fileSize)) : 100;
    if (progress &&
        !progress->exportProgress(result.rows, 0, percent,
                                  "Import Progress :: " + std::to_string(result.rows) + " rows imported.")) {
      result.cancelled = true;
      result.lastRecord = record;
      break;
    }
  }
  return result;
}

// ---- Export ------------------------------------------------------------------------

THBaseAttributeList hbaseExportAttributes(const GridModel& grid) {
  THBaseAttributeList list;
  for (int c : grid.visibleColumns()) {
    const int band = grid.columnBand(c);
    const std::string& caption = grid.columnCaption(c);
    if (band <= 0 || band >= grid.bandCount()) {
      list.emplace_back(caption, true);
      continue;
    }
    const std::string& family = grid.bandCaption(band);
    list.emplace_back(caption == family ? caption : family + "." + caption, true);
  }
  return list;
}

namespace {
// The entry spelled exactly so, else one that differs only in letter case
// ("f.q" and "f.Q" are two qualifiers).
const std::pair<std::string, bool>* findAttribute(const THBaseAttributeList& list, const std::string& name) {
  for (const auto& entry : list)
    if (entry.first == name) return &entry;
  for (const auto& entry : list)
    if (sameText(entry.first, name)) return &entry;
  return nullptr;
}
bool checked(const THBaseAttributeList& list, const std::string& name) {
  const auto* entry = findAttribute(list, name);
  return entry && entry->second;
}
bool namesFamily(const THBaseAttributeList& list, const std::string& family) {
  for (const auto& entry : list)
    if (sameText(entry.first, family) ||
        (entry.first.size() > family.size() && entry.first[family.size()] == '.' &&
         sameText(entry.first.substr(0, family.size()), family)))
      return true;
  return false;
}
std::string lowerCase(std::string text) {
  for (char& ch : text)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return text;
}
}  // namespace

bool addHBaseExportAttribute(THBaseAttributeList& list, const std::string& name) {
  const std::string attribute = trim(name);
  if (attribute.empty() || findAttribute(list, attribute)) return false;
  list.emplace_back(attribute, true);
  return true;
}

void filterHBaseExportDocument(const IBSONObject& document, const THBaseAttributeList& list) {
  for (int i = document->Count() - 1; i >= 0; --i) {
    const TBSONItem& item = *document->GetItem(i);
    const std::string name = item.Name();
    const IBSONObject sub =
        item.ValueType() == bvtInterface && !item.GetAsBSONArray() ? item.GetAsBSONObject() : nullptr;
    if (sub) {
      // A family the list does not name at all goes (an empty list, before
      // any load, writes nothing).
      if (!namesFamily(list, name)) {
        document->RemoveExact(name);
        continue;
      }
      const std::string own = lowerCase(name);
      for (int k = sub->Count() - 1; k >= 0; --k) {
        const std::string member = sub->GetItem(k)->Name();
        if (member == own || member == name) continue;  // the family's own value
        if (!checked(list, name + "." + member)) sub->RemoveExact(member);
      }
      continue;
    }
    if (!checked(list, name)) document->RemoveExact(name);
  }
}

namespace {
// An export document (bsonForExport) as JSON, value for value: texts as JSON
// strings with their escapes (a tab, line feed or carriage return in a value
// stays that character when the import reads it back), documents and arrays
// nested, numbers and Booleans as they are; any other value by its text.
nlohmann::ordered_json exportJsonValue(const TBSONItem& item);
nlohmann::ordered_json exportJson(const IBSONObject& document) {
  const bool list = std::dynamic_pointer_cast<TBSONArray>(document) != nullptr;
  nlohmann::ordered_json out = list ? nlohmann::ordered_json::array() : nlohmann::ordered_json::object();
  if (!document) return out;
  for (int i = 0; i < document->Count(); ++i) {
    const TBSONItem& item = *document->GetItem(i);
    if (list)
      out.push_back(exportJsonValue(item));
    else
      out.get_ptr<nlohmann::ordered_json::object_t*>()->emplace_back(item.Name(), exportJsonValue(item));
  }
  return out;
}
nlohmann::ordered_json exportJsonValue(const TBSONItem& item) {
  switch (item.ValueType()) {
    case bvtNull:
      return nullptr;
    case bvtBoolean:
      return item.Value().asBoolean();
    case bvtInteger:
    case bvtInt64:
      if (!item.HoldsFraction()) return item.GetAsInt64();
      [[fallthrough]];
    case bvtDouble:
      if (std::isfinite(item.GetAsFloat())) return item.GetAsFloat();
      break;
    case bvtInterface:
      if (const IBSONObject doc = item.GetAsBSONObject()) return exportJson(doc);
      break;
    default:
      break;
  }
  return item.GetAsString();
}

// Written beside the file and named once whole: only close() after the
// last row gives it the name; a failed write, a server's failure and a
// cancel leave the file under the name as it was.
class TExportFile {
 public:
  explicit TExportFile(const std::string& path) : FPath(path), FWhole(path), FFile(FWhole.open()) {
    if (!FFile) throw std::runtime_error("Unable to write the file " + FPath + ": " + FWhole.openFailure(errno));
  }
  void write(const std::string& text) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), FFile) != text.size() || std::fflush(FFile) != 0) {
      const int error = errno;
      FFile = nullptr;
      FWhole.discard();
      fail(error);
    }
  }
  void close() {
    FFile = nullptr;
    if (const int error = FWhole.commit()) fail(error);
  }

 private:
  [[noreturn]] void fail(int error) {
    throw std::runtime_error("Unable to write the file " + FPath + ": " + std::strerror(error ? error : EIO));
  }
  std::string FPath;
  TWholeFileWriter FWhole;
  FILE* FFile;
};

constexpr int32_t kExportBatch = 256;

// Closes a scanner on every path that has not closed it (a failure of the
// close is dropped: the command's own failure is the one reported).
struct TScannerCloser {
  hb::HbaseIf& api;
  int32_t id;
  bool closed = false;
  ~TScannerCloser() {
    if (closed) return;
    try {
      api.scannerClose(id);
    } catch (...) {
    }
  }
};
}  // namespace

THBaseExportResult exportHBaseTable(hb::HbaseIf& api, const std::string& table, TTextEncoding encoding,
                                    const std::string& path, const THBaseExportOptions& options,
                                    IExportProgress* progress) {
  THBaseExportResult result;
  TExportFile file(path);
  const int32_t id = api.scannerOpen(hbaseBytes(table, encoding), "", {}, {});
  TScannerCloser closer{api, id};

  const int64_t limit = options.rows > 0 ? options.rows : scanWholeTable(api, trim(table), "", encoding);
  GridModel grid;
  addHBaseKeyBand(grid, true);
  THBaseColumnCache cache;
  std::vector<hb::TRowResult> rows;
  for (bool more = true; more;) {
    const int64_t left = limit - result.rows;
    if (limit < kFullTableLoad && left <= 0) break;
    rows.clear();
    api.scannerGetList(rows, id, static_cast<int32_t>(limit < kFullTableLoad ? std::min<int64_t>(left, kExportBatch)
                                                                               : kExportBatch));
    if (rows.empty()) break;
    for (const auto& r : rows) {
      GridRow* row = addHBaseRow(grid, r, encoding, true, &cache);
      IBSONObject document = hbaseRowDocument(grid, row, encoding);
      grid.freeRow(row);
      if (!options.allAttributes) filterHBaseExportDocument(document, options.attributes);
      if (document->Count() > 0) {
        // The window's readable layout, over JSON text whose strings carry
        // their escapes.
        file.write(TJsonWriter::Beautifier(exportJson(bsonForExport(document, true, {}))
                                               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) +
                   "\r\n");
        ++result.written;
      }
      ++result.rows;
      if (progress) {
        const bool all = limit >= kFullTableLoad;
        const std::string text = all ? "Export Progress :: " + std::to_string(result.rows) + " rows exported."
                                     : exportProgressText(result.rows, limit, "rows");
        const int percent = all ? 100 : static_cast<int>(result.rows * 100 / limit);
        if (!progress->exportProgress(result.rows, all ? 0 : limit, percent, text)) {
          result.cancelled = true;
          more = false;
          break;
        }
      }
    }
  }
  closer.closed = true;
  api.scannerClose(id);
  if (!result.cancelled) file.close();
  return result;
}

bool addHBaseTableAttributes(hb::HbaseIf& api, const std::string& table, TTextEncoding encoding,
                             THBaseAttributeList& list, IExportProgress* progress) {
  int64_t read = 0;
  const auto goOn = [&] {
    return !progress || progress->exportProgress(
                            read, 0, 100, "Export Progress :: " + std::to_string(read) + " rows read.");
  };
  if (!goOn()) return false;
  const int32_t id = api.scannerOpen(hbaseBytes(table, encoding), "", {}, {});
  const TScannerCloser closer{api, id};
  // The rows are laid out as the export lays them out, so that the names
  // are the ones its filter looks for.
  GridModel grid;
  addHBaseKeyBand(grid, true);
  THBaseColumnCache cache;
  std::vector<hb::TRowResult> rows;
  do {
    rows.clear();
    api.scannerGetList(rows, id, kExportBatch);
    for (const auto& r : rows) grid.freeRow(addHBaseRow(grid, r, encoding, true, &cache));
    read += static_cast<int64_t>(rows.size());
    if (!rows.empty() && !goOn()) return false;
  } while (!rows.empty());
  for (const auto& [name, checked] : hbaseExportAttributes(grid)) addHBaseExportAttribute(list, name);
  return true;
}

namespace {
class THBaseGridJsonRules : public TGridJsonRules {
 public:
  THBaseGridJsonRules() { noun = "rows"; }
  nlohmann::ordered_json rowDocument(const GridModel& grid, const GridRow& row,
                                     const std::vector<Column>&) const override {
    const IBSONObject document = hbaseRowDocument(grid, &row);
    if (document->Count() == 0) return nlohmann::ordered_json::object();
    return exportJson(bsonForExport(document, true, {}));
  }
};
}  // namespace

std::unique_ptr<TGridJsonRules> hbaseGridJsonRules() { return std::make_unique<THBaseGridJsonRules>(); }

}  // namespace hbase_view
