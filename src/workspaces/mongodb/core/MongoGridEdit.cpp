#include "workspaces/mongodb/core/MongoGridEdit.h"

#include <optional>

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

void checkLastError(const IWriteResult& result) {
  if (!result) return;
  ICommandResult lastError = result->getLastError();
  if (lastError && lastError->HasError())
    throw EMongoPostError(mongoWriteErrorText(lastError->GetCode(), lastError->GetErrorMessage()));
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

void putMongoCellValue(const IBSONObject& document, const std::string& name, const Variant& cell) {
  if (!document || noValue(cell)) return;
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
    const TBytes bytes = binaryValueBytes(value);
    IBSONBinary binary = TBSONBinary::Create(0);
    bytesToStream(bytes, binary->GetStream());
    document->Put(name, binary);
    return;
  }
  putBsonValue(document, name, value, true);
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
      changed.push_back(c);
    }
  }
  return changed;
}

IBSONObject mongoUpdateDocument(const GridModel& grid, const GridRow* row) {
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
      putMongoCellValue(set, name, cell);
  }
  IBSONObject update = TBSONObject::Create();
  if (set->Count() > 0) update->Put("$set", set);
  if (unset->Count() > 0) update->Put("$unset", unset);
  return update;
}

std::string mongoWriteErrorText(int code, const std::string& message) {
  return "Error Code: " + std::to_string(code) + "\rError Message: " + message;
}

std::string mongoDocumentGoneText(const Variant& identifier) {
  std::string id;
  if (identifier.isInterface()) {
    IBSONObject holder = TBSONObject::NewFrom("_id", identifier);
    id = holder->AsJson();
  } else {
    id = cellTextOf(identifier);
  }
  return "The document " + id + " is no longer stored in the collection: its changes were not written.";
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
        IBSONObject update = mongoUpdateDocument(grid, row);
        if (update->Count() > 0) {
          const Variant id = mongoRowIdentifier(grid, row);
          if (id.isNull()) throw EMongoPostError(kMongoNoIdentifierMessage);
          IWriteResult result = collection.Update(TBSONObject::NewFrom("_id", id), update, false, false);
          checkLastError(result);
          ICommandResult lastError = result ? result->getLastError() : nullptr;
          if (lastError) {
            const TBSONItem* n = lastError->Find("n");
            if (n && (n->IsInteger() || n->ValueType() == bvtDouble) && n->GetAsFloat() == 0) throw EMongoPostError(mongoDocumentGoneText(id));
          }
        }
      } else if (status == kStatusDeleted && !row->isVisible() && findIdColumn(grid) >= 0) {
        const Variant id = mongoRowIdentifier(grid, row);
        if (!id.isNull()) checkLastError(collection.Remove(TBSONObject::NewFrom("_id", id)));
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
    if (detail::trimText(cellTextOf(cell)) == id) return row;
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
