#include "workspaces/mongodb/core/MongoGridEdit.h"

#include <optional>

#include "access/bson/BSONArray.h"
#include "access/bson/BSONBinary.h"
#include "access/bson/BSONObjectId.h"
#include "access/bson/DocumentConversions.h"
#include "access/mongo/CommandResult.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/WriteResult.h"
#include "platform/grid/GridRows.h"
#include "shell/core/CellTyping.h"
#include "shell/core/JSONText.h"
#include "shell/core/JsonGrid.h"
#include "shell/core/ValuePanelData.h"
#include "workspaces/frame/core/WorkspaceGrid.h"
#include "workspaces/mongodb/core/MongoDocumentGrid.h"

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool noValue(const Variant& v) { return v.isNull() || v.isEmpty() || (v.isText() && detail::isBlank(v.text())); }

int idAsReadColumn(const GridModel& grid) {
  for (int c = 0; c < grid.columnCount(); ++c)
    if (grid.column(c).caption == kMongoIdAsReadCaption) return c;
  return -1;
}

bool isHexText(const std::string& text) {
  if (text.size() != 24) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string statusOf(const GridModel& grid, const GridRow* row) {
  const Variant s = grid.rowStatus(row);
  return s.isText() ? s.text() : std::string();
}

// Steps 1 and 2 of the typing: number, then date-time.
Variant typedValue(const Variant& cell) {
  if (isJsonTextValue(cell) || !cell.isText()) return cell;
  const std::string text = cellTextOf(cell);
  Variant value = cell;
  if (std::optional<Variant> number = readRegionalNumber(text)) value = *number;
  if (cellTextOf(value).find_first_of(":/ -") != std::string::npos) {
    if (std::optional<TDateTime> when = readRegionalDateTimeOrTime(text))
      value = Variant::fromDateTime(*when);
    else
      value = cell;
  }
  return value;
}

// Raises the server's refusal of a write; otherwise gives the number of
// documents it matched ("n"), or nothing when the answer holds none.
std::optional<int64_t> checkLastError(const IWriteResult& result) {
  if (!result) return std::nullopt;
  ICommandResult lastError = result->getLastError();
  if (!lastError) return std::nullopt;
  if (lastError->HasError())
    throw EMongoPostError(mongoWriteErrorText(lastError->GetCode(), lastError->GetErrorMessage()));
  return answerInteger(lastError->Find("n"));
}

// The JSON object or list a cell's text holds, or nothing.
std::optional<nlohmann::ordered_json> jsonContainerOfCell(const Variant& cell) {
  if (!cell.isText() || isJsonTextValue(cell)) return std::nullopt;
  const std::string text = cellTextOf(cell);
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || (text[first] != '{' && text[first] != '[')) return std::nullopt;
  return parseJsonContainer(text);
}

// The item of a document under exactly this name (letter case counts: a
// document may hold names that differ only in case).
const TBSONItem* exactItem(const TBSONObject& document, const std::string& name) {
  for (int i = 0; i < document.Count(); ++i)
    if (document.GetItem(i)->Name() == name) return document.GetItem(i);
  return nullptr;
}

// A JSON value converted as a grid post converts a JSON member.
Variant freshValue(const nlohmann::ordered_json& value) {
  if (value.is_object()) return Variant(jsonToBson(value, true));
  if (value.is_array()) return Variant(jsonListToBson(value, true));
  IBSONObject holder = jsonToBson(nlohmann::ordered_json{{"v", value}}, true);
  const TBSONItem* item = holder->Find("v");
  return item ? item->Value() : Variant::Null();
}

// The JSON the grid shows for a stored value (a document or an array as its
// display text read back), or nothing for any other value.
std::optional<nlohmann::ordered_json> shownJsonOfStored(const TBSONItem& stored) {
  IBSONObject document = stored.GetAsBSONObject();
  if (!document) return std::nullopt;
  return parseJsonContainer(document->AsJsonReadable());
}

Variant mergedValue(const nlohmann::ordered_json& now, const nlohmann::ordered_json& shown, const TBSONItem& stored);

// The members of `now` onto the stored document: a member the user left as
// shown keeps its stored item, a changed document or array is merged
// further, anything else is converted anew. Members keep the order of `now`.
IBSONObject mergedDocument(const nlohmann::ordered_json& now, const nlohmann::ordered_json& shown,
                           const TBSONObject& stored) {
  IBSONObject out = TBSONObject::Create();
  for (const auto& [name, value] : now.items()) {
    const TBSONItem* item = exactItem(stored, name);
    auto was = shown.find(name);
    Variant merged = item && was != shown.end() ? mergedValue(value, *was, *item) : freshValue(value);
    appendBsonMember(*out, name, std::move(merged));
  }
  return out;
}

IBSONArray mergedArray(const nlohmann::ordered_json& now, const nlohmann::ordered_json& shown,
                       const TBSONArray& stored) {
  IBSONArray out = TBSONArray::Create();
  for (size_t i = 0; i < now.size(); ++i) {
    const bool kept = i < shown.size() && static_cast<int>(i) < stored.Count();
    out->Put(kept ? mergedValue(now[i], shown[i], *stored.GetItem(static_cast<int>(i))) : freshValue(now[i]));
  }
  return out;
}

// `now` is the user's JSON of a value the grid showed as `shown`; `stored`
// is that value as stored.
Variant mergedValue(const nlohmann::ordered_json& now, const nlohmann::ordered_json& shown, const TBSONItem& stored) {
  if (now == shown) return stored.Value();
  if (now.is_object() && shown.is_object() && !stored.GetAsBSONArray())
    if (IBSONObject document = stored.GetAsBSONObject()) return Variant(mergedDocument(now, shown, *document));
  if (now.is_array() && shown.is_array())
    if (IBSONArray array = stored.GetAsBSONArray()) return Variant(mergedArray(now, shown, *array));
  return freshValue(now);
}

}  // namespace

bool hasExactIdColumn(const GridModel& grid) {
  for (int c = 0; c < grid.columnCount(); ++c)
    if (grid.column(c).caption == "_id") return true;
  return false;
}

void keepMongoIdAsRead(GridModel& grid, GridRow* row, const TBSONObject& document) {
  const TBSONItem* id = document.Find("_id");
  if (!id || id->Name() != "_id") return;
  int column = idAsReadColumn(grid);
  if (column < 0) {
    column = grid.addColumn(kMongoIdAsReadCaption);
    grid.setColumnVisible(column, false);
  }
  grid.setValue(row, column, id->Value());
}

void putMongoCellValue(const IBSONObject& document, const std::string& name, const Variant& cell,
                       const TBSONObject* stored) {
  if (!document || noValue(cell)) return;
  if (stored) {
    const TBSONItem* item = exactItem(*stored, name);
    std::optional<nlohmann::ordered_json> now = item ? jsonContainerOfCell(cell) : std::nullopt;
    std::optional<nlohmann::ordered_json> shown = now ? shownJsonOfStored(*item) : std::nullopt;
    if (shown) {
      document->Put(name, mergedValue(*now, *shown, *item));
      return;
    }
  }
  const Variant value = typedValue(cell);
  std::optional<nlohmann::ordered_json> parsed;
  if (!isJsonTextValue(cell) && isJSONText(value, parsed, false)) {
    isJSONText(value, parsed, true);
    if (parsed && parsed->is_object()) {
      document->Put(name, jsonToBson(*parsed, true));
      return;
    }
    if (parsed && parsed->is_array()) {
      document->Put(name, jsonListToBson(*parsed, true));
      return;
    }
  }
  if (isBinaryValue(value, true)) {
    document->Put(name, mongoBinaryOfText(value));
    return;
  }
  putBsonValue(document, name, value, true);
}

IBSONBinary mongoBinaryOfText(const Variant& value) {
  IBSONBinary binary = TBSONBinary::Create(0);
  bytesToStream(binaryValueBytes(value), binary->GetStream());
  return binary;
}

void mongoBinaryTextsToBinary(const TBSONObject& document) {
  for (int i = 0; i < document.Count(); ++i) {
    TBSONItem* item = document.GetItem(i);
    if (item->ValueType() == bvtString) {
      if (isBinaryValue(item->Value(), true)) item->SetValue(Variant(mongoBinaryOfText(item->Value())));
    } else if (IBSONObject nested = item->GetAsBSONObject()) {
      mongoBinaryTextsToBinary(*nested);
    }
  }
}

IBSONObject mongoInsertDocument(const GridModel& grid, const GridRow* row) {
  IBSONObject document = TBSONObject::Create();
  for (int c : grid.visibleColumns()) {
    const Variant& cell = row->value(c);
    if (noValue(cell)) continue;
    const std::string name = memberNameOfCaption(grid.column(c).caption);
    if (name.empty()) continue;
    if (lower(name) == "_id" && !isBinaryValue(cell, true)) {
      document->Put(name, Variant(cellTextOf(cell)));
      continue;
    }
    putMongoCellValue(document, name, cell);
  }
  return document;
}

Variant mongoRowIdentifier(const GridModel& grid, const GridRow* row) {
  if (const int read = idAsReadColumn(grid); read >= 0 && !row->value(read).isNull()) return row->value(read);
  const int column = findIdColumn(grid);
  if (column < 0) return Variant::Null();
  const Variant& cell = row->value(column);
  if (noValue(cell)) return Variant::Null();
  if (cell.isNumber()) return cell;
  const std::string text = detail::trimText(cellTextOf(cell));
  if (isHexText(text)) return Variant(TBSONObjectId::NewFromOID(text));
  return Variant(text);
}

std::vector<int> mongoChangedColumns(const GridModel& grid, const GridRow* row) {
  std::vector<int> changed;
  if (!row) return changed;
  const GridRow* copy = row->copy();
  for (int c : grid.visibleColumns()) {
    const Variant& now = row->value(c);
    if (!copy) {
      if (!noValue(now)) changed.push_back(c);
      continue;
    }
    const Variant& before = copy->value(c);
    if (noValue(now) || noValue(before)) {
      if (noValue(now) != noValue(before)) changed.push_back(c);
    } else if (!sameCellValue(now, before) &&
               (now.isInterface() || before.isInterface() || cellTextOf(now) != cellTextOf(before))) {
      // A document or list shown in another layout (the JSON view writes its
      // own) is the same value when it reads as the same JSON.
      const std::optional<nlohmann::ordered_json> jsonNow = jsonContainerOfCell(now);
      const std::optional<nlohmann::ordered_json> jsonBefore = jsonNow ? jsonContainerOfCell(before) : std::nullopt;
      if (!jsonBefore || *jsonNow != *jsonBefore) changed.push_back(c);
    }
  }
  return changed;
}

IBSONObject mongoUpdateDocument(const GridModel& grid, const GridRow* row, const TBSONObject* stored) {
  IBSONObject set = TBSONObject::Create();
  IBSONObject unset = TBSONObject::Create();
  const int idColumn = findIdColumn(grid);
  for (int c : mongoChangedColumns(grid, row)) {
    if (c == idColumn) throw EMongoPostError(kMongoIdChangedMessage);
    const std::string name = memberNameOfCaption(grid.column(c).caption);
    if (name.empty()) continue;
    const Variant& cell = row->value(c);
    if (noValue(cell))
      unset->Put(name, Variant(""));
    else
      putMongoCellValue(set, name, cell, stored);
  }
  IBSONObject update = TBSONObject::Create();
  if (set->Count() > 0) update->Put("$set", set);
  if (unset->Count() > 0) update->Put("$unset", unset);
  return update;
}

std::string mongoWriteErrorText(int code, const std::string& message) {
  return "Error Code: " + std::to_string(code) + "\rError Message: " + message;
}

namespace {

std::string identifierText(const Variant& identifier) {
  if (!identifier.isInterface()) return cellTextOf(identifier);
  IBSONObject holder = TBSONObject::NewFrom("_id", identifier);
  return holder->AsJson();
}

// Whether a changed cell of the row holds a document or a list.
bool changesJsonContainer(const GridModel& grid, const GridRow* row) {
  for (int c : mongoChangedColumns(grid, row))
    if (jsonContainerOfCell(row->value(c))) return true;
  return false;
}

}  // namespace

std::string mongoDocumentGoneText(const Variant& identifier) {
  return "The document " + identifierText(identifier) +
         " is no longer stored in the collection: its changes were not written.";
}

std::string mongoDocumentNotRemovedText(const Variant& identifier) {
  return "The document " + identifierText(identifier) + " is no longer stored in the collection: nothing was removed.";
}

void postMongoGridChanges(GridModel& grid, TMongoCollection& collection, TMongoGridPaging& paging) {
  const std::vector<GridRow*> list = grid.changeList();
  TGridLoadState state;
  state.storedRows = paging.documentsRead;
  size_t written = 0;
  try {
    for (GridRow* row : list) {
      const std::string status = statusOf(grid, row);
      if (status == kStatusInserted && row->isVisible()) {
        IBSONObject document = mongoInsertDocument(grid, row);
        checkLastError(collection.Insert(document));
        // Later changes of the row find it by what it was stored with.
        const int read = idAsReadColumn(grid);
        if (document->Find("_id"))
          keepMongoIdAsRead(grid, row, *document);
        else if (read >= 0)
          grid.setValue(row, read, Variant::Null());
      } else if (status == kStatusChanged && row->isVisible()) {
        if (!mongoChangedColumns(grid, row).empty()) {
          const Variant id = mongoRowIdentifier(grid, row);
          if (id.isNull()) throw EMongoPostError(kMongoNoIdentifierMessage);
          const IBSONObject filter = TBSONObject::NewFrom("_id", id);
          // A changed document or list is applied onto the stored one, so
          // what the user left as it was keeps its stored type and value.
          IBSONObject stored;
          if (changesJsonContainer(grid, row)) {
            stored = collection.FindOne(filter);
            if (!stored || stored->Count() == 0) throw EMongoPostError(mongoDocumentGoneText(id));
          }
          IBSONObject update = mongoUpdateDocument(grid, row, stored.get());
          if (update->Count() > 0) {
            if (checkLastError(collection.Update(filter, update, false, false)) == 0)
              throw EMongoPostError(mongoDocumentGoneText(id));
          }
        }
      } else if (status == kStatusDeleted && !row->isVisible() && findIdColumn(grid) >= 0) {
        const Variant id = mongoRowIdentifier(grid, row);
        // A row read from the server (it has its copy) must remove its
        // document; a row added and deleted before a post may find none.
        if (!id.isNull() && checkLastError(collection.Remove(TBSONObject::NewFrom("_id", id))) == 0 && row->copy())
          throw EMongoPostError(mongoDocumentNotRemovedText(id));
      }
      ++written;
    }
  } catch (...) {
    acceptPostedRows(grid, state, written);
    paging.documentsRead = static_cast<int>(state.storedRows);
    throw;
  }
  acceptPostedChanges(grid, state);
  paging.documentsRead = static_cast<int>(state.storedRows);
}

// ---- JSON document view -----------------------------------------------------

namespace {

// A number "_id" names the row whose cell holds that number, whether the
// cell holds it as loaded (its text) or as the viewer wrote it back (a
// number, whose JSON text may read "10.0").
bool sameNumberId(const Variant& cell, const nlohmann::ordered_json& id) {
  if (!id.is_number()) return false;
  std::optional<Variant> number;
  if (cell.isNumber())
    number = cell;
  else if (cell.isText())
    number = exactNumberOfText(detail::trimText(cellTextOf(cell)));
  if (!number || !number->isNumber()) return false;
  if (id.is_number_float() || number->isFloat()) return number->asDouble() == id.get<double>();
  if (id.is_number_unsigned())
    return number->asInt64() >= 0 && static_cast<uint64_t>(number->asInt64()) == id.get<uint64_t>();
  return number->asInt64() == id.get<int64_t>();
}

}  // namespace

GridRow* findNodeById(const GridModel& grid, const nlohmann::ordered_json& document) {
  if (!document.is_object()) return nullptr;
  auto it = document.find("_id");
  if (it == document.end() || it->is_null()) return nullptr;
  const std::string id = detail::trimText(it->is_string() ? it->get<std::string>() : it->dump());
  const int column = findIdColumn(grid);
  if (column < 0) return nullptr;
  for (int i = 0; i < grid.topRowCount(); ++i) {
    GridRow* row = grid.topRow(i);
    if (row->copyOf()) continue;
    const Variant& cell = row->value(column);
    if (cell.isNull()) continue;
    if (detail::trimText(cellTextOf(cell)) == id || sameNumberId(cell, *it)) return row;
  }
  return nullptr;
}

GridRow* writeMongoJsonDocument(GridModel& grid, const nlohmann::ordered_json& document) {
  GridRow* target = findNodeById(grid, document);
  bool inserted = false;
  if (!target) {
    inserted = true;
    target = grid.focusedRow();
    if (!target) target = grid.addRow();
  }
  grid.markRowEdited(target, inserted);
  writeJsonDocumentToRow(grid, target, document);
  return target;
}

// ---- New attribute ----------------------------------------------------------

std::string mongoNewAttributeError(const GridModel& grid, const std::string& name, const std::string& collection) {
  const std::string trimmed = detail::trimText(name);
  if (trimmed.empty()) return "Atribute name is not specified.";
  if (lower(trimmed) == "_id") return "Unable to specify reserved attribute name _id.";
  for (int c = 0; c < grid.columnCount(); ++c)
    if (lower(grid.column(c).caption) == lower(trimmed)) return "Attrubute already exists in collection " + collection;
  return {};
}
