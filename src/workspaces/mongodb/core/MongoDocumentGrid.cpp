#include "workspaces/mongodb/core/MongoDocumentGrid.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <vector>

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
#include "access/bson/MongoException.h"
#include "access/mongo/CommandResult.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "platform/grid/GridRows.h"
#include "shell/core/CellTyping.h"
#include "workspaces/mongodb/core/MongoGridEdit.h"

namespace {

bool equalsNoCase(const std::string& a, const char* b) {
  const size_t n = std::char_traits<char>::length(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Significant digits of the shortest text that reads back as the double.
int shortestDigits(double d) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, d).ptr;
  int digits = 0;
  bool leading = true;
  for (const char* p = text; p < end && *p != 'e'; ++p) {
    if (*p < '0' || *p > '9') continue;
    if (leading && *p == '0') continue;
    leading = false;
    ++digits;
  }
  return digits;
}

Variant numberCell(const Variant& value) {
  if (value.kind() == varDouble) {
    const double d = value.rawDouble();
    if (std::isnan(d)) return Variant("NaN");
    if (std::isinf(d)) return Variant(d > 0 ? "Infinity" : "-Infinity");
    // A double that its 15-digit text reads back unchanged needs no trip
    // through the text (the usual case).
    if (shortestDigits(d) <= 15) return Variant(d);
  }
  return unescapeValue(value);
}

Variant interfaceCell(const TBSONItem& item) {
  if (IBSONDBRef ref = item.GetAsBSONDBRef()) return Variant(ref->GetDB() + "." + ref->GetCollection());
  if (IBSONObject object = item.GetAsBSONObject()) return Variant(object->AsJsonReadable());
  if (IBSONBinary binary = item.GetAsBSONBinary()) {
    const TMemoryStream& stream = binary->GetStream();
    return Variant("&base64;" + base64Encode(stream.Memory(), static_cast<size_t>(stream.size())));
  }
  if (IBSONSymbol symbol = item.GetAsBSONSymbol()) return unescapeValue(Variant(symbol->GetSymbol()));
  if (IBSONCode code = item.GetAsBSONCode()) return unescapeValue(Variant(code->GetCode()));
  if (IBSONCode_W_Scope code = item.GetAsBSONCode_W_Scope()) return unescapeValue(Variant(code->GetCode()));
  if (IBSONTimeStamp stamp = item.GetAsBSONTimeStamp())
    return Variant::fromDateTime(unixTimeToDateTime(stamp->GetTime()));
  if (IBSONRegEx regex = item.GetAsBSONRegEx()) return Variant(regex->GetPattern());
  if (IBSONObjectId oid = item.GetAsObjectId()) return Variant(oid->GetOID());
  return Variant("<Unknown>");
}

// Column lookup by attribute name during one load. Documents of a
// collection mostly list their attributes in the same order, so the column
// that the previous document's item at the same position went to is tried
// first; anything else looks for the column whose member name is exactly
// the name (names that differ only in letter case, or in a part in
// brackets, are different members, each with its own column; a column the
// user added as "x (int)" holds x).
class ColumnFinder {
 public:
  explicit ColumnFinder(GridModel& grid) : grid_(grid) {}
  int find(size_t position, const std::string& name) {
    if (position < byPosition_.size()) {
      const int column = byPosition_[position];
      if (column >= 0 && column < grid_.columnCount() && columnHoldsMember(grid_, column, name)) return column;
    } else {
      byPosition_.resize(position + 1, -1);
    }
    const int column = addMongoMemberColumn(grid_, name);
    byPosition_[position] = column;
    return column;
  }

 private:
  GridModel& grid_;
  std::vector<int> byPosition_;
};

class UpdateScope {
 public:
  explicit UpdateScope(GridModel& grid) : grid_(grid) { grid_.beginUpdate(); }
  ~UpdateScope() { grid_.endUpdate(); }

 private:
  GridModel& grid_;
};

}  // namespace

Variant mongoCellValue(const TBSONObject& document, const TBSONItem& item) {
  if (item.Name() == "_id") {
    if (document.HasOid()) return Variant(document.GetOid()->GetOID());
    if (item.ValueType() == bvtInterface) return interfaceCell(item);
    return Variant(item.GetAsString());
  }
  switch (item.ValueType()) {
    case bvtString:
      return unescapeValue(item.Value());
    case bvtDateTime:
      // Kept as the date-time it is; the grid shows it in the regional format.
      return item.Value();
    case bvtInteger:
    case bvtInt64:
    case bvtDouble:
      return numberCell(item.Value());
    case bvtBoolean:
      return Variant(item.GetAsBoolean() ? "True" : "False");
    case bvtNull:
      return Variant::Null();
    case bvtInterface:
      return interfaceCell(item);
  }
  return Variant("<Unknown>");
}

namespace {

void keepSource(GridModel& grid, GridRow* row, const IBSONObject& source) {
  int column = mongoColumnOfName(grid, kMongoSourceAsReadCaption);
  if (!source) {
    if (column >= 0) grid.setValue(row, column, Variant::Null());
    return;
  }
  if (column < 0) {
    column = grid.addColumn(kMongoSourceAsReadCaption);
    grid.setColumnVisible(column, false);
  }
  grid.setValue(row, column, Variant(source));
}

GridRow* fillDocumentRow(GridModel& grid, ColumnFinder& columns, const TBSONObject& document,
                         const IBSONObject& asRead, const IBSONObject& guard = nullptr,
                         const IBSONObject& source = nullptr) {
  GridRow* row = grid.addRow();
  // The row's cells are made at once (the last column first), not one by one.
  if (grid.columnCount() > 0) grid.setValue(row, grid.columnCount() - 1, Variant::Null());
  const int items = document.Count();
  for (int i = 0; i < items; ++i) {
    const TBSONItem& item = *document.GetItem(i);
    grid.setValue(row, columns.find(static_cast<size_t>(i), item.Name()), mongoCellValue(document, item));
  }
  keepMongoIdAsRead(grid, row, document);
  keepMongoDocumentAsRead(grid, row, asRead);
  if (!asRead) keepMongoGuardAsRead(grid, row, guard);
  keepSource(grid, row, source);
  grid.keepRowCopy(row);
  return row;
}

// Whether a projection gives a member in part: a path into it ("s.a"), or
// an operator ({"$slice": ...}) for it.
bool projectedInPart(const TBSONObject& fieldList, const std::string& name) {
  for (int i = 0; i < fieldList.Count(); ++i) {
    const TBSONItem* field = fieldList.GetItem(i);
    const std::string& path = field->Name();
    if (path == name && !field->IsInteger()) return true;
    if (path.size() > name.size() && path.compare(0, name.size(), name) == 0 && path[name.size()] == '.')
      return true;
  }
  return false;
}

// What the writes of a row read through a projection are guarded with: the
// members read whole, as read; a member read in part stands for a value not
// known exactly (see mongoGuardSelector's `partial`).
IBSONObject projectionGuard(const TBSONObject& document, const TBSONObject& fieldList) {
  IBSONObject guard = TBSONObject::Create();
  for (int i = 0; i < document.Count(); ++i) {
    const TBSONItem* item = document.GetItem(i);
    const bool part = item->Name() != "_id" && projectedInPart(fieldList, item->Name());
    appendBsonMember(*guard, item->Name(), part ? Variant(TBSONObject::Create()) : item->Value());
  }
  return guard;
}

}  // namespace

GridRow* addMongoDocumentRow(GridModel& grid, const TBSONObject& document, const IBSONObject& asRead,
                             const IBSONObject& guard, const IBSONObject& source) {
  ColumnFinder columns(grid);
  return fillDocumentRow(grid, columns, document, asRead, guard, source);
}

IBSONObject mongoSourceRecord(const TMongoSource& source) {
  if (source.empty()) return nullptr;
  IBSONObject record = TBSONObject::Create();
  appendBsonMember(*record, "database", Variant(source.database));
  appendBsonMember(*record, "collection", Variant(source.collection));
  return record;
}

TMongoSource mongoRowSource(const GridModel& grid, const GridRow* row) {
  const int column = mongoColumnOfName(grid, kMongoSourceAsReadCaption);
  if (column < 0 || !row) return {};
  IBSONObject record = variantAs<TBSONObject>(row->value(column));
  if (!record) return {};
  TMongoSource source;
  if (const TBSONItem* item = record->Find("database")) source.database = item->Value().text();
  if (const TBSONItem* item = record->Find("collection")) source.collection = item->Value().text();
  return source;
}

int64_t mongoLoadLimit(GridPageMode mode, int64_t rowLimit, int count, int skip) {
  const int64_t left = std::max<int64_t>(0, int64_t{count} - skip);
  if (rowLimit != 0 && mode != GridPageMode::All) return count > rowLimit ? std::min(rowLimit, left) : left;
  return left;
}

std::string mongoLoadCutText(int loaded, int64_t limit, const std::string& reason) {
  return "Reading the documents stopped after " + std::to_string(loaded) + " of " + std::to_string(limit) + ": " +
         reason + "\r\nThe rows read are shown; the others were not read (the next page reads on after them).";
}

std::string mongoSkippedDocumentText(int64_t position, const std::string& reason) {
  return "Document " + std::to_string(position) + " could not be read and was skipped: " + reason;
}

std::string mongoSkippedDocumentsMessage(const std::vector<std::string>& skipped) {
  std::string text;
  for (const std::string& line : skipped) text += (text.empty() ? "" : "\r\n") + line;
  return text;
}

std::string mongoLoadStatusText(int documents, int count) {
  return "Collection Status :: " + std::to_string(documents) + " of total " + std::to_string(count) +
         " documents loaded. ";
}

TMongoLoadResult loadMongoCursor(GridModel& grid, const IMongoDBCursor& cursor, GridPageMode mode,
                                 int64_t rowLimit, TMongoGridPaging& paging, IMongoLoadProgress* progress,
                                 const IBSONObject& fieldList) {
  TMongoLoadResult result;
  if (!cursor) return result;
  result.count = cursor->Count();
  if (result.count == 0) return result;

  if (mode == GridPageMode::Refresh) {
    paging.documentsRead = paging.documentsSkipped = 0;
    paging.unknownOutcome.clear();
  }
  const int skip = paging.documentsRead;
  if (mode != GridPageMode::Refresh && skip > 0) cursor->Skip(skip);
  const int64_t limit = mongoLoadLimit(mode, rowLimit, result.count, skip);
  result.limit = limit;

  UpdateScope update(grid);
  // The columns the grid holds before a further page (read by earlier pages,
  // or added by the user) stay whatever the field list says.
  const int columnsBefore = mode == GridPageMode::Refresh ? 0 : grid.columnCount();
  ColumnFinder columns(grid);
  const IBSONObject source = mongoSourceRecord(paging.source);
  // Rows read through a projection are known in part: their writes read
  // the stored document again and are guarded by what was read.
  const bool projection = fieldList && fieldList->Count() > 0;
  if (progress) progress->begin();
  result.ending = TMongoLoadResult::Completed;
  int64_t n = 0;
  // A cursor lost on the way (its connection failed, a wait for its next
  // batch was cancelled, the server no longer knows it) is not the end of
  // the documents: the load says it was cut, and the rows read stay.
  auto cut = [&result](const EMongoException& e) {
    result.ending = TMongoLoadResult::Cut;
    result.error = e.what();
  };
  while (n < limit) {
    try {
      if (!cursor->HasNext()) break;
    } catch (const EMongoException& e) {
      cut(e);
      break;
    }
    IBSONObject document;
    try {
      document = cursor->Next();
    } catch (const EMongoDecoderException& e) {
      // The cursor has passed over it: the load goes on after it, and later
      // pages skip it with the documents read.
      result.skipped.push_back(mongoSkippedDocumentText(skip + static_cast<int>(n) + 1, e.what()));
      ++paging.documentsSkipped;
    } catch (const EMongoException& e) {
      cut(e);
      break;
    }
    if (document) {
      if (const TBSONItem* err = document->Find("$err"); err && err->ValueType() == bvtString) {
        result.ending = TMongoLoadResult::ServerError;
        result.error = "Error: " + err->GetAsString();
        return result;
      }
      if (projection)
        fillDocumentRow(grid, columns, *document, nullptr, projectionGuard(*document, *fieldList), source);
      else
        fillDocumentRow(grid, columns, *document, document, nullptr, source);
      ++result.loaded;
    }
    ++n;
    ++paging.documentsRead;
    if (progress) {
      const int percent = static_cast<int>(n * 100 / limit);
      if (!progress->step(n, percent,
                          "Load Progress :: " + std::to_string(n) + " of " + std::to_string(limit) +
                              " documents loaded.")) {
        result.ending = TMongoLoadResult::Cancelled;
        break;
      }
    }
  }

  if (fieldList) pruneColumnsToFieldList(grid, fieldList, columnsBefore);
  if (int column = columnIndexByName(&grid, "$err"); column >= 0 && grid.column(column).caption == "$err")
    grid.removeColumn(column);
  // The rows shown (added rows not yet posted included, deleted ones and
  // hidden copies not), so that the line agrees with the grid.
  int shown = 0;
  for (int i = 0; i < grid.topRowCount(); ++i)
    if (grid.topRow(i)->isVisible() && !grid.topRow(i)->copyOf()) ++shown;
  // The documents skipped as unreadable (reported with their reason) are
  // not counted as ones still to load.
  result.statusText = mongoLoadStatusText(shown, std::max(0, result.count - paging.documentsSkipped));
  return result;
}

void pruneColumnsToFieldList(GridModel& grid, const IBSONObject& fieldList, int firstColumn) {
  if (!fieldList || fieldList->Count() == 0) return;
  const TBSONItem* first = fieldList->GetItem(0);
  if (!first->IsInteger()) return;
  const bool inclusive = first->GetAsInt64() == 1;
  const std::vector<int> visible = grid.visibleColumns();
  for (auto it = visible.rbegin(); it != visible.rend() && *it >= firstColumn; ++it) {
    const std::string caption = grid.column(*it).caption;
    const TBSONItem* member = fieldList->Find(caption);
    if (member && member->IsInteger()) {
      if (member->GetAsInt64() == 0) grid.removeColumn(*it);
    } else if (inclusive && caption != "_id") {
      grid.removeColumn(*it);
    }
  }
}

void finishMongoGridColumns(GridModel& grid) {
  std::vector<std::pair<GridRow*, Variant>> marks;
  if (grid.hasChangeStatusColumn()) {
    for (int i = 0; i < grid.topRowCount(); ++i) {
      GridRow* row = grid.topRow(i);
      Variant mark = grid.rowStatus(row);
      if (mark.isText() && !detail::isBlank(mark.text())) marks.emplace_back(row, std::move(mark));
    }
  }
  grid.removeChangeStatusColumn();
  grid.addChangeStatusColumn();
  for (auto& [row, mark] : marks) grid.setRowStatus(row, mark);
}

TMongoBrowseProbe probeMongoCollection(GridModel& grid, TMongoDB& database, TMongoCollection& collection) {
  TMongoBrowseProbe probe;
  IMongoDBCursor cursor = collection.Find();
  try {
    probe.count = cursor->Count();
  } catch (const EMongoProviderException& e) {
    probe.error = e.what();  // no answer or a broken connection: no question of rights
    return probe;
  } catch (const EMongoConnectionFailureException& e) {
    probe.error = e.what();
    return probe;
  } catch (const std::exception& e) {
    probe.error = std::string(e.what()) + " You might be not authorized to perform this operation.";
    try {
      ICommandResult lastError = database.GetLastError();
      if (lastError && lastError->HasError()) probe.error = lastError->GetErrorMessage();
    } catch (const std::exception&) {
    }
    return probe;
  }
  probe.ok = true;
  // The first document that can be read (the load reports the others).
  IBSONObject first;
  while (probe.count > 0 && !first && cursor->HasNext()) {
    try {
      first = cursor->Next();
    } catch (const EMongoDecoderException&) {
    }
  }
  if (!first) return probe;
  for (int i = 0; i < first->Count(); ++i) {
    const std::string& name = first->GetItem(i)->Name();
    if (equalsNoCase(name, "_id")) probe.editable = true;
    addMongoMemberColumn(grid, name);
  }
  if (collection.GetCollectionName().find("system.") != std::string::npos) probe.editable = false;
  if (!probe.editable)
    for (int c = 0; c < grid.columnCount(); ++c) grid.setColumnReadOnly(c, true);
  return probe;
}

int mongoColumnOfName(const GridModel& grid, const std::string& name) { return grid.columnOfCaption(name); }

int mongoMemberColumn(const GridModel& grid, const std::string& name) {
  // The columns keyed by the name, and those whose member is read from a
  // caption with a note ("x (int)"): the first of them that holds it.
  int found = -1;
  for (int c : grid.columnsOfMemberKey(name))
    if (columnHoldsMember(grid, c, name)) {
      found = c;
      break;
    }
  for (int c : grid.columnsWithNotedCaptions()) {
    if (found >= 0 && c > found) break;
    if (columnHoldsMember(grid, c, name)) {
      found = c;
      break;
    }
  }
  return found;
}

int addMongoMemberColumn(GridModel& grid, const std::string& name) {
  int column = mongoMemberColumn(grid, name);
  if (column >= 0) return column;
  column = grid.addColumn(name);  // addDocumentColumn
  keepWholeColumnName(grid, column);
  return column;
}

int previousPagePosition(int topVisiblePosition, int rowsInView) {
  return std::max(0, topVisiblePosition - rowsInView);
}

std::optional<int> nextPagePosition(int bottomVisiblePosition, int rowsInView, int rowCount) {
  const int position = bottomVisiblePosition + rowsInView;
  if (position > rowCount - 1) return std::nullopt;
  return position;
}
