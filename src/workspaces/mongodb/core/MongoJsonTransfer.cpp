#include "workspaces/mongodb/core/MongoJsonTransfer.h"

#include <QString>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "access/bson/BSONArray.h"
#include "access/bson/BSONBinary.h"
#include "access/bson/BSONCode.h"
#include "access/bson/BSONDBRef.h"
#include "access/bson/BSONItem.h"
#include "access/bson/BSONObjectId.h"
#include "access/bson/BSONRegEx.h"
#include "access/bson/BSONSymbol.h"
#include "access/bson/BSONTimeStamp.h"
#include "access/bson/Base64.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/JsonNumberText.h"
#include "access/bson/MongoException.h"
#include "access/bson/ReadableJsonLayout.h"
#include "access/bson/RegionalFormat.h"
#include "access/mongo/CommandResult.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "access/mongo/MongoDBCursor.h"
#include "access/mongo/MongoProvider.h"
#include "access/mongo/WriteResult.h"
#include "shell/core/CellTyping.h"
#include "shell/core/FileHelpers.h"
#include "shell/core/GridConversions.h"
#include "shell/core/GridExport.h"
#include "shell/core/JSONFileReader.h"
#include "shell/core/JSONText.h"
#include "workspaces/frame/core/ImportRefusals.h"
#include "workspaces/mongodb/core/MongoAdmin.h"
#include "workspaces/mongodb/core/MongoDocumentGrid.h"
#include "workspaces/mongodb/core/MongoGridEdit.h"

using json = nlohmann::ordered_json;

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trimmed(const std::string& s) { return detail::trimText(s); }

int percentOf(int64_t part, int64_t whole) { return whole > 0 ? static_cast<int>(part * 100 / whole) : 100; }

json documentJson(const TBSONObject& doc);

json itemJson(const TBSONItem& item) {
  switch (item.ValueType()) {
    case bvtNull:
      return nullptr;
    case bvtBoolean:
      return item.GetAsBoolean();
    case bvtInteger:
    case bvtInt64:
      if (!item.HoldsFraction()) return item.GetAsInt64();
      [[fallthrough]];
    case bvtDouble:
      // NaN and the infinities as their texts, as the load's JSON files
      // write them.
      return jsonOfDouble(item.GetAsFloat());
    case bvtDateTime:
      return item.Value().asString();
    case bvtString:
      return item.Value().text();
    case bvtInterface:
      break;
  }
  const IInterface& p = item.Value().asInterface();
  if (auto array = std::dynamic_pointer_cast<TBSONArray>(p)) {
    json list = json::array();
    for (int i = 0; i < array->Count(); ++i) list.push_back(itemJson(*array->GetItem(i)));
    return list;
  }
  if (auto ref = std::dynamic_pointer_cast<TBSONDBRef>(p)) return ref->GetDB() + "." + ref->GetCollection();
  if (auto doc = std::dynamic_pointer_cast<TBSONObject>(p)) return documentJson(*doc);
  if (auto bin = std::dynamic_pointer_cast<TBSONBinary>(p)) {
    const TMemoryStream& s = bin->GetStream();
    return "&base64;" + base64Encode(s.Memory(), static_cast<size_t>(s.size()));
  }
  if (auto oid = std::dynamic_pointer_cast<TBSONObjectId>(p)) return oid->GetOID();
  if (auto symbol = std::dynamic_pointer_cast<TBSONSymbol>(p)) return symbol->GetSymbol();
  if (auto code = std::dynamic_pointer_cast<TBSONCode>(p)) return code->GetCode();
  if (auto scoped = std::dynamic_pointer_cast<TBSONCode_W_Scope>(p)) return scoped->GetCode();
  if (auto ts = std::dynamic_pointer_cast<TBSONTimeStamp>(p))
    return dateTimeToStr(unixTimeToDateTime(ts->GetTime()));
  if (auto re = std::dynamic_pointer_cast<TBSONRegEx>(p)) return re->GetPattern();
  return "";
}

json documentJson(const TBSONObject& doc) {
  json out = json::object();
  // A document's names are unique: append without looking each one up.
  auto& members = out.get_ref<json::object_t&>();
  members.reserve(static_cast<size_t>(doc.Count()));
  for (int i = 0; i < doc.Count(); ++i) {
    const TBSONItem* item = doc.GetItem(i);
    members.emplace_back(item->Name(), itemJson(*item));
  }
  return out;
}

// Writes text to an open file, flushed; false with the error text on failure.
bool writeFlushed(FILE* file, const std::string& text, const std::string& path, std::string& error) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0) return true;
  error = "The file cannot be written: " + path + " (" + std::strerror(errno ? errno : EIO) + ")";
  return false;
}

std::string fileError(const std::string& what, const std::string& path) {
  return what + path + " (" + std::strerror(errno ? errno : EIO) + ")";
}

}  // namespace

std::string mongoExportDocumentText(const IBSONObject& exported) {
  return readableJsonLayout(documentJson(*exported), JsonNumberForm::shortest, 4) + "\r\n";
}

// ---- Collection export ----

namespace {

// The check mark of a member in an attribute list: the entry spelled as
// the member's name, else the first whose name differs from it only in
// letter case; nothing when none is listed. Members whose names differ only
// in letter case ("tw", "TW") are members of their own, each with its own
// entry where the list holds one.
std::optional<bool> attributeChecked(const std::vector<std::pair<std::string, bool>>& attributes,
                                     const std::string& name) {
  for (const auto& [listed, checked] : attributes)
    if (listed == name) return checked;
  const std::string folded = lower(name);
  for (const auto& [listed, checked] : attributes)
    if (lower(listed) == folded) return checked;
  return std::nullopt;
}

}  // namespace

IBSONObject filterExportAttributes(const IBSONObject& exported,
                                   const std::vector<std::pair<std::string, bool>>& attributes) {
  for (int i = exported->Count() - 1; i >= 0; --i) {
    const std::string name = exported->GetItem(i)->Name();
    // The member itself goes, not the first one the model's lookup takes for
    // its name.
    if (!attributeChecked(attributes, name).value_or(false)) exported->RemoveExact(name);
  }
  return exported;
}

std::string mongoExportRefusal(const std::string& database, const std::string& collection,
                               const std::string& path) {
  if (trimmed(database).empty()) return "Database name is not specified.";
  if (trimmed(collection).empty()) return "Collection name is not specified.";
  if (trimmed(path).empty()) return "JSON file name is not specified.";
  return {};
}

std::string mongoNothingToExportText(const std::string& database, const std::string& collection) {
  return "There is nothing to export because no documents loaded from the collection " + database + "." + collection;
}

TMongoTransferResult exportMongoCollection(TMongoDB& database, const std::string& collection,
                                           const TMongoExportOptions& options, IExportProgress* progress,
                                           bool* empty) {
  TMongoTransferResult result;
  if (empty) *empty = false;
  IMongoDBCursor cursor = database.GetCollection(collection)->Find();
  const int count = cursor->Count();
  if (count == 0) {
    if (empty) *empty = true;
    return result;
  }
  // Written beside the file and named once whole.
  TWholeFileWriter whole(options.path);
  FILE* file = whole.open();
  if (!file) {
    // A named pipe, a socket or a folder is refused with what it is.
    result.error = "The file cannot be created: " + options.path + " (" + whole.openFailure(errno ? errno : EIO) + ")";
    return result;
  }
  result.started = true;
  bool writeFailed = false;
  const int64_t limit = options.limit > 0 ? options.limit : 0;
  const int64_t total = limit > 0 ? limit : count;
  try {
    while (cursor->HasNext()) {
      IBSONObject document;
      try {
        document = cursor->Next();
      } catch (const EMongoDecoderException& e) {
        // Passed over by the cursor: the export goes on after it.
        result.skipped.push_back(mongoSkippedDocumentText(result.count + 1, e.what()));
      }
      IBSONObject exported = document ? bsonForExport(document, true) : TBSONObject::Create();
      if (!options.allAttributes) filterExportAttributes(exported, options.attributes);
      if (exported->Count() > 0) {
        if (!writeFlushed(file, mongoExportDocumentText(exported), options.path, result.error)) {
          writeFailed = true;
          break;
        }
        ++result.written;
      }
      ++result.count;
      if (progress && !progress->exportProgress(result.count, total, percentOf(result.count, total),
                                                exportProgressText(result.count, total))) {
        result.cancelled = true;
        break;
      }
      if (limit > 0 && result.count >= limit) break;
    }
  } catch (const std::exception& e) {
    result.error = e.what();
  }
  // Only a complete export replaces the file: a failed write, a server's
  // failure and a cancel leave it as it was.
  if (writeFailed || result.cancelled || !result.error.empty()) {
    whole.discard();
  } else if (const int error = whole.commit()) {
    errno = error;
    result.error = fileError("The file cannot be written: ", options.path);
  }
  return result;
}

// ---- Import ----

std::string mongoImportRefusal(const std::string& collection) {
  const std::string name = trimmed(collection);
  if (name.find("system.") != std::string::npos) return "Unable to load system MongoDB collection.";
  if (name.empty()) return "Collection name is not specified.";
  return {};
}

namespace {

// Inserts the run's next document and checks the write: stored, it counts;
// refused, result.error says why. A write whose answer is lost (a
// time-out, Cancel during the wait, a connection that ended) ends the run
// with that message and counts the document only when the collection is
// read to hold it as sent; where that cannot be read, the message says
// whether it was written is unknown (`unnamed` + its number names a
// document without "_id"; `done` is what was to be done with it).
// `beforeReadBack` runs before that read (a window lets a run whose wait
// the user cancelled wait again for it, with its own progress and Cancel).
// A wait the user cancelled ends the run as cancelled, not with an error:
// the closing message tells what the read back found.
void insertChecked(TMongoCollection& target, const IBSONObject& document, TMongoTransferResult& result,
                   const std::string& unnamed, const std::string& done,
                   const std::function<void()>& beforeReadBack = {}) {
  const int64_t place = result.count + 1;
  const auto named = [&] {
    const TBSONItem* id = mongoIdentifierItem(*document);
    return id ? "document " + mongoIdentifierText(id->Value()) : unnamed + std::to_string(place);
  };
  try {
    const IWriteResult write = target.Insert(document);
    result.error = mongoWriteErrorText(write);
    // An error that says only that the write's confirmation failed (a write
    // concern not met) leaves the document stored, or maybe stored: it
    // counts when the collection is read to hold it as sent.
    if (const ICommandResult last = !result.error.empty() && write ? write->getLastError() : nullptr;
        last && last->WriteUnconfirmed()) {
      const std::optional<std::vector<bool>> stored = mongoStoredAsSent(target, {document});
      if (stored && stored->front())
        result.error.clear();
      else if (!stored)
        result.error += "\r\nWhether the " + named() + done + " is unknown: the server reported \"" +
                        last->GetErrorMessage() + "\" and the collection could not be read back.";
    }
  } catch (const EMongoConnectionFailureException& e) {
    // Not sent: the connection had ended and could not be made again.
    result.error = e.what();
  } catch (const EMongoProviderException& e) {
    result.error = e.what();
    if (beforeReadBack) beforeReadBack();
    const std::optional<std::vector<bool>> stored = mongoStoredAsSent(target, {document});
    if (stored && stored->front()) {
      ++result.count;
      ++result.written;
    }
    if (result.error == TDefaultMongoProvider::kMongoWaitCancelled) {
      result.error.clear();
      result.cancelled = true;
      result.cancelledInWait = true;
      result.lastRecord = place;
      if (stored) result.waitedStored = stored->front();
      if (const TBSONItem* id = mongoIdentifierItem(*document))
        result.waitedKey = "_id = " + mongoIdentifierText(id->Value());
    } else if (!stored) {
      result.error += "\r\nWhether the " + named() + done + " is unknown: the server's answer did not come.";
    }
    return;
  }
  if (!result.error.empty()) return;
  ++result.count;
  ++result.written;
}

std::string parseErrorText(const std::string& text) {
  return "Unable to parse text " + QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).left(100).toStdString() +
         "...";
}

}  // namespace

TMongoTransferResult importMongoJsonFile(TMongoDB& database, const std::string& collection,
                                         const std::string& path, IExportProgress* progress,
                                         const std::function<void()>& beforeReadBack) {
  TMongoTransferResult result;
  // Only a regular file is read, as what the name holds when it is opened
  // (a named pipe put there after the user chose the file would wait for a
  // writer for ever).
  std::ifstream in;
  if (const std::string why = openRegularFile(path, in); !why.empty()) {
    result.error = "The file cannot be opened: " + path + " (" + why + ")";
    return result;
  }
  result.started = true;
  in.seekg(0, std::ios::end);
  const int64_t size = static_cast<int64_t>(in.tellg());
  in.seekg(0);
  TMongoCollection* target = database.GetCollection(collection);
  TJSONFileSplitter splitter(in, 0, TTextEncoding::UTF8, 1000000, 1000000);
  std::string text;
  int64_t record = 0;
  for (;;) {
    try {
      if (!splitter.next(text)) break;
    } catch (const EJSONFileError&) {
      result.error = parseErrorText(splitter.skipError());
      break;
    }
    ++record;
    IBSONObject document;
    try {
      document = jsonTextToBson(text, true);
    } catch (const std::exception&) {
      result.error = parseErrorText(text);
      break;
    }
    // Binary values come as "&base64;" texts (the export writes them so):
    // stored as binary, as a grid post stores them.
    mongoBinaryTextsToBinary(*document);
    try {
      insertChecked(*target, document, result, "file's document number ", " was imported", beforeReadBack);
    } catch (const EIllegalArgumentException& e) {
      // JSON that no BSON document can hold (a name with a zero byte):
      // refused before anything is sent, and the import ends there as at
      // any other record it cannot store.
      result.error = e.what();
    }
    if (!result.error.empty()) break;
    if (result.cancelled) {
      result.lastRecord = record;
      break;
    }
    if (progress && !progress->exportProgress(result.count, size, percentOf(splitter.position(), size),
                                              "Import Progress :: " + std::to_string(result.count) +
                                                  " documents imported.")) {
      result.cancelled = true;
      result.lastRecord = record;
      break;
    }
  }
  return result;
}

std::string mongoImportSummary(int64_t count, const std::string& collection) {
  return std::to_string(count) + " objects have been imported to the collection " + collection;
}

std::string mongoImportSummary(const TMongoTransferResult& result, const std::string& collection) {
  std::string text = mongoImportSummary(result.count, collection);
  if (result.cancelledInWait) {
    TImportRefusals stop;
    stop.stopAtReadBack(result.lastRecord, result.waitedKey, TDefaultMongoProvider::kMongoWaitCancelled,
                        result.waitedStored);
    text += stop.text();
  } else if (result.cancelled) {
    text += importCancelledText(result.lastRecord);
  }
  return text;
}

// ---- Grid rows ----

IBSONObject mongoRowDocument(const GridModel& grid, const GridRow& row, bool keepId) {
  IBSONObject doc = TBSONObject::Create();
  for (int column : grid.visibleColumns()) {
    Variant value = row.value(column);
    if (value.isNull() || value.isEmpty() || (value.isText() && value.text().empty())) continue;
    if (value.isText())
      if (std::optional<Variant> number = readRegionalNumber(value.text())) value = *number;
    const std::string name = memberNameOfColumn(grid, column);
    if (!keepId && name == "_id") continue;
    // Each member is typed on its own and appended: a Put would merge
    // names that differ only in letter case.
    IBSONObject member = TBSONObject::Create();
    std::optional<json> parsed;
    // A sub-document or list holding a double that is no number is shown
    // in the grid's own form (NAN, INF, -INF), which is no JSON text.
    if (value.isText() && !(isJSONText(value, parsed, true) && parsed)) parsed = mongoCellJson(value);
    if (parsed) {
      if (parsed->is_object()) {
        IBSONObject nested = jsonToBson(*parsed, true);
        if (nested->Count() > 0) member->Put(name, Variant(nested));
      } else {
        IBSONArray list = jsonListToBson(*parsed, true);
        if (list->Count() > 0) member->Put(name, Variant(list));
      }
    } else {
      putBsonValue(member, name, value, true);
    }
    if (member->Count() > 0) appendBsonMember(*doc, name, member->GetItem(0)->Value());
  }
  return doc;
}

IBSONObject mongoRowSavedDocument(const GridModel& grid, const GridRow& row, bool keepId) {
  const IBSONObject asRead = mongoDocumentAsRead(grid, &row);
  if (!asRead) return bsonForInsert(mongoRowDocument(grid, row, keepId), true);
  const auto exactItem = [](const TBSONObject& document, const std::string& name) -> const TBSONItem* {
    for (int i = 0; i < document.Count(); ++i)
      if (document.GetItem(i)->Name() == name) return document.GetItem(i);
    return nullptr;
  };
  // An unmarked row holds the document as read; a marked one the cells its
  // post would write.
  std::vector<int> changed;
  if (!cellTextOf(grid.rowStatus(&row)).empty()) changed = mongoChangedColumns(grid, &row);
  IBSONObject document = TBSONObject::Create();
  for (int column : grid.visibleColumns()) {
    const std::string name = memberNameOfColumn(grid, column);
    if (!keepId && name == "_id") continue;
    const TBSONItem* read = exactItem(*asRead, name);
    if (std::find(changed.begin(), changed.end(), column) == changed.end()) {
      if (read) appendBsonMember(*document, name, read->Value());
      continue;
    }
    const GridRow* copy = row.copy();
    putMongoCellValue(document, name, row.value(column), asRead.get(), copy ? &copy->value(column) : nullptr,
                      asRead.get());
  }
  return document;
}

namespace {

class MongoRowRules : public TGridJsonRules {
 public:
  explicit MongoRowRules(bool keepId) : keepId_(keepId) {}
  json rowDocument(const GridModel& grid, const GridRow& row, const std::vector<Column>&) const override {
    IBSONObject exported = bsonForExport(mongoRowDocument(grid, row, keepId_), true);
    return exported->Count() > 0 ? documentJson(*exported) : json::object();
  }

 private:
  bool keepId_;
};

}  // namespace

TGridJsonExportResult exportMongoGridJson(const GridModel& grid, const std::string& path, bool keepId,
                                          IExportProgress* progress) {
  return exportGridJson(grid, path, MongoRowRules(keepId), progress);
}

std::string mongoSaveAsCollectionRefusal(const std::string& database, const std::string& collection) {
  if (trimmed(database).empty()) return "MongoDB database name is not specified.";
  const std::string name = trimmed(collection);
  if (name.empty()) return "Resulting collection name is not specified.";
  if (name.find("system.") != std::string::npos) return "Unable to load system MongoDB collection.";
  return {};
}

TMongoTransferResult saveMongoGridAsCollection(const GridModel& grid, TMongoCollection& target, bool keepId,
                                               IExportProgress* progress,
                                               const std::function<void()>& beforeReadBack) {
  TMongoTransferResult result;
  result.started = true;
  const std::vector<GridRow*> rows = shownGridRows(grid);
  const int64_t total = static_cast<int64_t>(rows.size());
  try {
    for (GridRow* row : rows) {
      IBSONObject document = mongoRowSavedDocument(grid, *row, keepId);
      insertChecked(target, document, result, "grid's document number ", " was saved", beforeReadBack);
      if (!result.error.empty() || result.cancelled) break;
      if (progress && !progress->exportProgress(result.count, total, percentOf(result.count, total),
                                                "Save Progress :: " + std::to_string(result.count) + " of " +
                                                    std::to_string(total) + " documents saved.")) {
        result.cancelled = true;
        result.lastRecord = result.count;
        break;
      }
    }
  } catch (const std::exception& e) {
    result.error = e.what();
  }
  return result;
}

namespace {

// Where a save or copy cancelled while a write's answer was awaited
// stopped, and what is known of that document (a line break first).
std::string waitCancelledText(const TMongoTransferResult& result, const std::string& run,
                              const std::string& done) {
  std::string text = "\r\nThe " + run + " stopped here:\r\nDocument " + std::to_string(result.lastRecord);
  if (!result.waitedKey.empty()) text += " (" + result.waitedKey + ")";
  text += ": " + std::string(TDefaultMongoProvider::kMongoWaitCancelled) + "\r\n";
  if (!result.waitedStored)
    return text + "Whether it was " + done + " is not known; the documents after it were not " + done + ".";
  if (*result.waitedStored)
    return text + "It was " + done + ", as reading it back shows; the documents after it were not " + done +
           ".";
  return text + "It was not " + done + ", nor were the documents after it.";
}

}  // namespace

std::string mongoSaveAsCollectionSummary(int64_t count, const std::string& collection) {
  return std::to_string(count) + " documents have been saved to a new collection " + collection;
}

std::string mongoSaveAsCollectionSummary(const TMongoTransferResult& result, const std::string& collection) {
  std::string text = mongoSaveAsCollectionSummary(result.count, collection);
  if (result.cancelledInWait)
    text += waitCancelledText(result, "save", "saved");
  else if (result.cancelled)
    text += "\r\nThe save was cancelled after document " + std::to_string(result.lastRecord) +
            "; the documents after it were not saved.";
  return text;
}

// ---- Copy between collections ----

namespace {

std::string memberText(const json& description, const char* key) {
  if (!description.contains(key)) return {};
  const json& v = description[key];
  if (v.is_string()) return trimmed(v.get<std::string>());
  if (v.is_null()) return {};
  return v.dump();
}

}  // namespace

std::string mongoConnectionEntryText(const std::string& description) {
  const json d = json::parse(trimmed(description), nullptr, false);
  if (!d.is_object()) return {};
  std::string text = memberText(d, "host") + ":" + memberText(d, "port") + "@" + memberText(d, "database");
  if (d.contains("user") && !d["user"].is_null()) text += ":" + memberText(d, "user");
  return text;
}

bool sameMongoCollection(const std::string& sourceDescription, const std::string& sourceDatabase,
                         const std::string& sourceCollection, const std::string& targetDescription,
                         const std::string& targetDatabase, const std::string& targetCollection) {
  if (trimmed(sourceDatabase) != trimmed(targetDatabase) || trimmed(sourceCollection) != trimmed(targetCollection))
    return false;
  const json a = json::parse(trimmed(sourceDescription), nullptr, false);
  const json b = json::parse(trimmed(targetDescription), nullptr, false);
  if (!a.is_object() || !b.is_object()) return trimmed(sourceDescription) == trimmed(targetDescription);
  return lower(memberText(a, "host")) == lower(memberText(b, "host")) && memberText(a, "port") == memberText(b, "port");
}

std::string mongoCopyRefusal(const TMongoCopyPlan& plan) {
  bool any = false;
  for (const auto& [name, copied] : plan.attributes) any = any || copied;
  if (!any) return "No document attributes specified to copy.";
  if (trimmed(plan.sourceDatabase).empty()) return "Source MongoDB database name is not specified.";
  if (trimmed(plan.sourceCollection).empty()) return "Source collection name is not specified.";
  if (trimmed(plan.targetConnectionText).empty()) return "Target MongoDB connection is not specified.";
  if (trimmed(plan.targetDatabase).empty()) return "Target database name is not specified.";
  if (trimmed(plan.targetCollection).empty()) return "Target collection name is not specified.";
  if (sameMongoCollection(plan.sourceDescription, plan.sourceDatabase, plan.sourceCollection, plan.targetDescription,
                          plan.targetDatabase, plan.targetCollection))
    return "Source and target collections must be different.";
  if (lower(plan.targetCollection).find("system.") != std::string::npos)
    return "Unable to copy data to system collection";
  return {};
}

TMongoTransferResult copyMongoDocuments(TMongoCollection& source, TMongoCollection& target,
                                        const std::vector<std::pair<std::string, bool>>& attributes,
                                        IExportProgress* progress,
                                        const std::function<void()>& beforeReadBack) {
  TMongoTransferResult result;
  try {
    IMongoDBCursor cursor = source.Find();
    int total = cursor->Count();
    if (total == 0) {
      result.error = "Source collection does not contain documents.";
      return result;
    }
    result.started = true;
    int64_t read = 0;  // the source's documents read
    while (cursor->HasNext()) {
      IBSONObject document = cursor->Next();
      ++read;
      for (int i = document->Count() - 1; i >= 0; --i) {
        const std::string name = document->GetItem(i)->Name();
        if (!attributeChecked(attributes, name).value_or(true)) document->RemoveExact(name);
      }
      insertChecked(target, document, result, "source's document number ", " was copied", beforeReadBack);
      if (!result.error.empty() || result.cancelled) break;
      if (progress) {
        // The source is counted again where the progress is shown.
        if (result.count % 10 == 0) total = source.Count();
        if (!progress->exportProgress(result.count, total, percentOf(result.count, total),
                                      "Copy Progress :: " + std::to_string(result.count) + " of " +
                                          std::to_string(total) + " documents copied.")) {
          result.cancelled = true;
          result.lastRecord = read;
          break;
        }
      }
    }
  } catch (const std::exception& e) {
    result.error = e.what();
  }
  return result;
}

std::string mongoCopySummary(const TMongoTransferResult& result) {
  if (result.error.empty() && !result.cancelled)
    return std::to_string(result.count) + " documents have been successfully copied.";
  std::string text = std::to_string(result.count) + " documents have been copied before the copy stopped.";
  if (result.cancelledInWait)
    text += waitCancelledText(result, "copy", "copied");
  else if (result.cancelled)
    text += copyCancelledText(result.lastRecord);
  return text;
}
