#include "workspaces/couch/core/CouchDBViewLoader.h"

#include <QString>
#include <algorithm>
#include <climits>
#include <cmath>
#include <set>

#include "access/bson/DocumentConversions.h"
#include "access/bson/JsonParse.h"
#include "access/bson/StoredJsonText.h"
#include "access/couch/CouchDBHelpers.h"
#include "access/couch/CouchException.h"
#include "access/couch/CouchText.h"
#include "access/couch/HttpHelpers.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/GridRows.h"
#include "platform/net/TcpSocket.h"
#include "shell/core/CellTyping.h"
#include "shell/core/JsonGrid.h"
#include "shell/core/ValuePanelData.h"
#include "workspaces/couch/core/CouchDocumentEdits.h"
#include "workspaces/frame/core/GridJsonExport.h"

using couch_detail::lower;
using couch_detail::trim;
using couch_detail::urlSegment;
using json = nlohmann::ordered_json;

namespace {

// The grid's rows, hidden copies left out (the frame gives new rows their
// copies after the load).
int64_t documentRows(const GridModel& grid) {
  int64_t n = 0;
  for (int i = 0; i < grid.topRowCount(); ++i)
    if (!grid.topRow(i)->copyOf()) ++n;
  return n;
}

bool sameNoCase(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

std::string cellText(const GridModel& grid, const GridRow* row, int column) {
  if (!row || column < 0) return {};
  const Variant& v = row->value(column);
  if (v.isNull() || v.isEmpty()) return {};
  return cellTextOf(v);
}

int captionColumn(const GridModel& grid, const std::string& lowerName) {
  for (int c = 0; c < grid.columnCount(); ++c)
    if (lower(grid.column(c).caption) == lowerName) return c;
  return -1;
}

}  // namespace

// ---- Requests --------------------------------------------------------------------

std::string couchDatabasePath(const std::string& database) { return '/' + urlSegment(trim(database)); }

std::string couchDocumentPath(const std::string& database, const std::string& id) {
  return couchDatabasePath(database) + "/" + urlSegment(id);
}

std::string couchAttachmentPath(const std::string& database, const std::string& id, const std::string& name) {
  return couchDocumentPath(database, id) + "/" + urlSegment(name);
}

std::string couchViewDefinition(const std::string& mapFunction, bool countReduce) {
  json view = {{"map", mapFunction}};
  if (countReduce) view["reduce"] = "_count";
  return view.dump();
}

std::vector<std::string> couchDatabaseNames(const std::string& allDbsAnswer) {
  std::vector<std::string> names;
  const json list = parseJsonText(allDbsAnswer);
  if (!list.is_array()) return names;
  for (const json& item : list) {
    if (!item.is_string()) continue;
    const std::string name = item.get<std::string>();
    const std::string l = lower(name);
    if (l == "_replicator" || l == "_users") continue;
    names.push_back(name);
  }
  return names;
}

std::string couchQueryMapFunction(const std::string& text) {
  std::string map = trim(text);
  for (size_t at; (at = map.find("\r\n")) != std::string::npos;) map.erase(at, 2);
  map = trim(map);
  return map.empty() ? defaultMapFunction() : map;
}

double countDocuments(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& database,
                      const std::string& mapFunction, const std::string& parameters, std::string* error) {
  try {
    if (const size_t at = parameters.find("limit="); at != std::string::npos) {
      std::string value = parameters.substr(at + 6);
      value = trim(value.substr(0, value.find('&')));
      if (!value.empty()) {
        try {
          size_t used = 0;
          const double n = std::stod(value, &used);
          if (used == value.size() && n > 0) return n;
        } catch (const std::exception&) {
          // not a number: the view is counted
        }
      }
    }
    // The whole "include_docs" parameter goes: a reduce refuses it.
    std::string params;
    {
      std::string rest = trim(parameters);
      size_t start = 0;
      while (start <= rest.size()) {
        size_t amp = rest.find('&', start);
        if (amp == std::string::npos) amp = rest.size();
        const std::string item = rest.substr(start, amp - start);
        if (lower(trim(item)).rfind("include_docs", 0) != 0 && !trim(item).empty())
          params += (params.empty() ? "" : "&") + item;
        start = amp + 1;
      }
      params = trim(params);
    }
    const std::string path =
        couchDatabasePath(database) + (params.empty() ? std::string("/_temp_view") : "/_temp_view?" + params);
    int skip = 0;
    const std::string answer = queryCouchDBView(cli, cliSsl, path, couchViewDefinition(trim(mapFunction), true), 1,
                                                skip, false);
    if (const std::string e = jsonErrorText(answer); !e.empty()) {
      if (error) *error = e;
      return 0;
    }
    const json parsed = parseJsonText(answer);
    if (!parsed.is_object()) return 0;
    auto rows = parsed.find("rows");
    if (rows == parsed.end() || !rows->is_array() || rows->empty()) return 0;
    const json& first = (*rows)[0];
    if (!first.is_object()) return 0;
    auto value = first.find("value");
    if (value == first.end() || !value->is_number()) return 0;
    return value->get<double>();
  } catch (const std::exception&) {
    return 0;
  }
}

int64_t couchPlannedRows(GridPageMode mode, int64_t rowLimit, int64_t documentCount, int64_t rowsBefore) {
  if (rowLimit != 0 && mode != GridPageMode::All && documentCount > rowLimit) return rowLimit;
  return documentCount - rowsBefore;
}

int couchProgressPercent(int64_t loaded, int64_t planned) {
  if (planned <= 0) return 0;
  return static_cast<int>(std::min<int64_t>(100, loaded * 100 / planned));
}

std::string couchLoadStatusText(int64_t gridRows, int64_t documentCount, int64_t rowsBefore, int64_t planned) {
  const int64_t reach = rowsBefore + planned;
  const int64_t total = documentCount < reach ? documentCount : reach;
  return "Database Status :: " + std::to_string(gridRows) + " of total " + std::to_string(total) +
         " documents loaded. ";
}

// ---- Columns -----------------------------------------------------------------

int CouchDBViewColumns::columnIndexOf(const GridModel& grid, const std::string& name) {
  const std::string wanted = lower(name);
  for (int c = 0; c < grid.columnCount(); ++c)
    if (lower(memberNameOfColumn(grid, c)) == wanted) return c;
  return -1;
}

int CouchDBViewColumns::memberColumnOf(const GridModel& grid, const std::string& name) {
  for (int c = 0; c < grid.columnCount(); ++c)
    if (columnHoldsMember(grid, c, name)) return c;
  return -1;
}

int CouchDBViewColumns::addAttributeColumn(GridModel& grid, const std::string& name) {
  const int c = grid.addColumn(name);
  grid.setColumnReadOnly(c, sameNoCase(name, "_id"));
  return c;
}

std::string CouchDBViewColumns::getDocumentId(const GridModel& grid, const GridRow* row, int* column) {
  const int c = captionColumn(grid, "_id");
  if (column) *column = c;
  return cellText(grid, row, c);
}

std::string CouchDBViewColumns::getRevision(const GridModel& grid, const GridRow* row, int* column) {
  const int c = captionColumn(grid, "_rev");
  if (column) *column = c;
  return cellText(grid, row, c);
}

std::string CouchDBViewColumns::newAttributeError(const GridModel& grid, const std::string& name) {
  const std::string n = trim(name);
  if (n.empty()) return "Atribute name is not specified.";
  if (lower(n) == "_id" || lower(n) == "id") return "Unable to specify reserved attribute name _id.";
  if (captionColumn(grid, lower(n)) >= 0) return "Attrubute already exists.";
  return {};
}

int CouchDBViewColumns::addNewAttribute(GridModel& grid, const std::string& name) {
  const int c = addAttributeColumn(grid, trim(name));
  grid.setColumnWidth(c, 100);
  return c;
}

// ---- Loading -------------------------------------------------------------------

const json* TCouchDBViewLoader::documentOf(const GridRow* row) const {
  auto it = row ? FDocuments.find(row) : FDocuments.end();
  if (it == FDocuments.end()) return nullptr;
  // An entry whose row went (an undo puts a row's copy in its place) never
  // speaks for another row at its address: the ids must agree.
  const json& doc = it->second;
  std::string id;
  for (const char* name : {"_id", "id"})
    if (auto i = doc.find(name); id.empty() && i != doc.end() && i->is_string()) id = i->get<std::string>();
  if (!id.empty() && row->model()) {
    const GridRow* source = row->copy() ? row->copy() : row;
    if (CouchDBViewColumns::getDocumentId(*row->model(), source) != id) return nullptr;
  }
  return &doc;
}

std::string TCouchDBViewLoader::revisionOf(const GridRow* row) const {
  if (!row || !row->model()) return {};
  // The id the row was read with (its copy's, which an undo keeps).
  const GridRow* source = row->copy() ? row->copy() : row;
  const auto it = FRevisions.find(CouchDBViewColumns::getDocumentId(*row->model(), source));
  return it == FRevisions.end() ? std::string() : it->second;
}

bool TCouchDBViewLoader::writeSentUnanswered(const GridModel& grid, const GridRow* row) const {
  // (The records are of the database the rows were read from: a refresh
  // forgets them.)
  if (!row || !row->copy()) return false;
  std::string id = CouchDBViewColumns::getDocumentId(grid, row->copy());
  if (id.empty())
    if (const json* read = documentOf(row); read && read->is_object())
      if (auto i = read->find("_id"); i != read->end() && i->is_string()) id = i->get<std::string>();
  if (id.empty() || !answerLost(id)) return false;
  const auto from = FSentFrom.find(id);
  return from != FSentFrom.end() && from->second.count(row) > 0;
}

const json* TCouchDBViewLoader::documentUnderId(const GridRow* row, const std::string& id) const {
  const auto it = row && !id.empty() ? FDocuments.find(row) : FDocuments.end();
  if (it == FDocuments.end() || !it->second.is_object()) return nullptr;
  std::string readId;
  for (const char* name : {"_id", "id"})
    if (auto i = it->second.find(name); readId.empty() && i != it->second.end() && i->is_string())
      readId = i->get<std::string>();
  // (A row read without its id in the document, as a view emitted it, by
  // the id its copy was read with.)
  if (readId.empty() && row->copy() && row->model())
    readId = CouchDBViewColumns::getDocumentId(*row->model(), row->copy());
  return readId == id ? &it->second : nullptr;
}

void TCouchDBViewLoader::keepDocument(const GridRow* row, json document) {
  auto text = [&](const char* name) {
    const auto m = document.find(name);
    return m != document.end() && m->is_string() ? m->get<std::string>() : std::string();
  };
  if (const std::string rev = text("_rev"), id = text("_id"); !rev.empty() && !id.empty()) FRevisions[id] = rev;
  FDocuments[row] = std::move(document);
}

void TCouchDBViewLoader::rowRestored(const GridRow* was, const GridRow* now) {
  const auto it = FDocuments.find(was);
  if (it == FDocuments.end()) return;
  json document = std::move(it->second);
  // (The row that went never speaks for another one made at its address.)
  FDocuments.erase(it);
  FDocuments[now] = std::move(document);
}

void TCouchDBViewLoader::fillRow(GridModel& grid, GridRow* row, json& viewRow, std::string& attachmentError) {
  using C = CouchDBViewColumns;
  // The stored document the view included, whoever asked for it, gives
  // the row's revision (not shown when the load asked: the row shows what
  // the view emitted).
  json included;
  if (auto doc = viewRow.find("doc"); doc != viewRow.end()) {
    if (FIncludedDocs) {
      included = std::move(*doc);
      viewRow.erase(doc);
    } else {
      included = *doc;
    }
  }
  {
    std::string id, rev;
    auto textOf = [](const json& object, const char* name) {
      const auto m = object.is_object() ? object.find(name) : object.end();
      return object.is_object() && m != object.end() && m->is_string() ? m->get<std::string>() : std::string();
    };
    if (auto i = viewRow.find("id"); i != viewRow.end() && i->is_string()) id = i->get<std::string>();
    // (A value naming another "_id" includes that document: its revision
    // is not the row's.)
    if (textOf(included, "_id") == id) rev = textOf(included, "_rev");
    if (rev.empty() && textOf(viewRow["value"], "_id") == id) rev = textOf(viewRow["value"], "_rev");
    if (!id.empty() && !rev.empty()) FRevisions[id] = rev;
  }
  if (auto id = viewRow.find("id"); id != viewRow.end()) {
    const int c = C::columnIndexOf(grid, "_id");
    if (c >= 0) grid.setValue(row, c, couchKeyCellValue(*id));
  }
  if (queryPage)
    if (auto key = viewRow.find("key"); key != viewRow.end()) {
      const int c = C::columnIndexOf(grid, "key");
      if (c >= 0) grid.setValue(row, c, jsonCellValue(*key));
    }
  json& value = viewRow["value"];
  const bool ownValue = value.is_object();
  const json& document = ownValue ? value : viewRow;
  for (auto it = document.begin(); it != document.end(); ++it) {
    const std::string& name = it.key();
    if (name == "_id") continue;
    int c = C::memberColumnOf(grid, name);
    if (c < 0) {
      c = C::addAttributeColumn(grid, name);
      keepWholeColumnName(grid, c);
      const std::string l = lower(name);
      if (l == "_id" || l == "_rev" || l == "key") grid.setColumnReadOnly(c, true);
      if (name == "_attachments") grid.setColumnVisible(c, false);
    }
    grid.setValue(row, c, jsonCellValue(*it));
  }

  // The first attachment's bytes, in a column of its own.
  auto attachments = document.find("_attachments");
  if (attachments != document.end() && attachments->is_object() && !attachments->empty()) {
    const std::string name = attachments->begin().key();
    int c = C::memberColumnOf(grid, name);
    if (c < 0) {
      c = C::addAttributeColumn(grid, name);
      keepWholeColumnName(grid, c);
    }
    std::string id;
    if (auto i = document.find("_id"); i != document.end() && i->is_string())
      id = i->get<std::string>();
    else if (auto j = viewRow.find("id"); j != viewRow.end() && j->is_string())
      id = j->get<std::string>();
    try {
      const std::string bytes = couch_detail::httpGetBytes(cli, cliSsl, couchAttachmentPath(database, id, name));
      grid.setValue(row, c, binaryValueOfBytes(TBytes(bytes.begin(), bytes.end())));
    } catch (const std::exception& e) {
      if (attachmentError.empty()) attachmentError = e.what();
    }
  }
  FDocuments[row] = ownValue ? std::move(value) : viewRow;
}

std::string TCouchDBViewLoader::postQuestion(const std::string& shown) const {
  const std::string database = postDatabase(shown);
  return database == trim(shown) ? "Are you sure to post data changes to the current database?"
                                 : "Are you sure to post data changes to the database " + database + "?";
}

void TCouchDBViewLoader::loadGrid(GridModel& grid, const TGridLoadRequest& request) {
  if (beforeLoad) beforeLoad(*this);
  loadStatus.clear();
  documentCount = 0;
  planned = 0;
  if (request.mode == GridPageMode::Refresh) {
    forgetDocuments();
    rowsDatabase = trim(database);
    FLastPlace = json();
    FReadAtLastKey.clear();
  } else if (!rowsDatabase.empty()) {
    database = rowsDatabase;
  }
  const std::string db = trim(database);
  if (db.empty()) return;
  std::string message;
  if (!checkCouchDBServer(cli, cliSsl, db, message)) {
    error("Error for the database " + database + ": " + message);
    return;
  }
  loadStatus = "Database Status :: 0 documents loaded.";
  const std::string params = trim(parameters);
  const int64_t rowsBefore = request.skip;
  documentCount = static_cast<int64_t>(std::trunc(countDocuments(cli, cliSsl, db, mapFunction, params)));
  planned = couchPlannedRows(request.mode, request.rowLimit, documentCount, rowsBefore);
  int skip = static_cast<int>(std::min<int64_t>(INT_MAX, rowsBefore));

  if (request.mode == GridPageMode::Refresh) {
    CouchDBViewColumns::addAttributeColumn(grid, "_id");
    if (queryPage) grid.setColumnReadOnly(CouchDBViewColumns::addAttributeColumn(grid, "key"), true);
  }

  // On the query page the view row carries its stored document, whose
  // revision guards the row's post and delete (the map function may emit
  // no revision); a user's own "include_docs" stays theirs.
  FIncludedDocs = queryPage && lower(params).find("include_docs") == std::string::npos;
  const std::string included = FIncludedDocs ? "include_docs=true" : "";
  auto pathWith = [&](const std::string& parameters) {
    return couchDatabasePath(db) + "/_temp_view?" + parameters +
           (included.empty() ? "" : std::string(parameters.empty() ? "" : "&") + included);
  };
  // A page after rows already read starts at the last of them, found by its
  // key and document id in place of the user's own start and offset (the
  // first page applied those); the rows read there are passed over.
  auto pathAfterLastPlace = [&] {
    std::string kept = couch_detail::withoutParameters("?" + params, {"skip", "startkey", "startkey_docid"});
    kept += std::string(kept.find('?') == std::string::npos ? "?" : "&") +
            "startkey=" + couch_detail::urlSegment(FLastPlace["key"].dump()) + "&startkey_docid=" +
            couch_detail::urlSegment(FLastPlace["id"].is_string() ? FLastPlace["id"].get<std::string>()
                                                                   : FLastPlace["id"].dump());
    return pathWith(kept.substr(kept.find('?') + 1));
  };
  auto placeOf = [](const json& viewRow) {
    json place = json::object();
    place["key"] = viewRow.contains("key") ? viewRow["key"] : json();
    place["id"] = viewRow.contains("id") ? viewRow["id"] : json();
    return place;
  };
  const std::string view = couchViewDefinition(mapFunction, false);
  int64_t loaded = 0;
  std::string attachmentError;
  bool cancelled = false;
  auto finish = [&] {
    loadStatus = couchLoadStatusText(documentRows(grid), documentCount, rowsBefore, planned);
    if (!attachmentError.empty()) error("Unable to read attachment: " + attachmentError);
  };
  grid.beginUpdate();
  struct EndUpdate {
    GridModel& g;
    ~EndUpdate() { g.endUpdate(); }
  } endUpdate{grid};
  // "all" reads to the view's end: the count and the rows read before were
  // taken at different times (another client may have added or removed
  // records since), so a plan made of them may end short of the end. Only
  // the user's own "limit=" bounds it.
  const bool userLimit = lower(params).find("limit=") != std::string::npos;
  const bool toTheEnd = request.mode == GridPageMode::All && !userLimit;
  // A list of keys takes no start key: such a view is paged by its offset.
  bool listOfKeys = false;
  for (std::size_t from = 0; from <= params.size();) {
    const std::size_t end = std::min(params.find('&', from), params.size());
    const std::string part = params.substr(from, end - from);
    if (lower(part.substr(0, part.find('='))) == "keys") listOfKeys = true;
    from = end + 1;
  }
  for (;;) {
    // A page never reads past the planned rows: the view's own "limit="
    // gives way to the page size.
    int64_t pageSize = request.rowLimit;
    if (pageSize > 0 && planned - loaded > 0 && !toTheEnd) pageSize = std::min(pageSize, planned - loaded);
    if (pageSize <= 0 && rowsBefore > 0) {
      // Without a page size a later load reads what the grid does not hold
      // yet, after its rows (all of it from the last row read, or within
      // the user's limit): the view from its start would come twice.
      if (FLastPlace.is_null() || userLimit || listOfKeys) {
        if (planned - loaded <= 0) break;
        pageSize = planned - loaded;
      }
    }
    const bool fromLastPlace = !FLastPlace.is_null() && !listOfKeys;
    int64_t readAtLastKey = 0;
    for (const auto& [id, times] : FReadAtLastKey) readAtLastKey += times;
    std::map<std::string, int64_t> passOver = FReadAtLastKey;
    int pageSkip = 0;
    const std::string answer =
        fromLastPlace ? queryCouchDBView(
                            cli, cliSsl, pathAfterLastPlace(), view,
                            static_cast<int>(std::min<int64_t>(INT_MAX, pageSize > 0 ? pageSize + readAtLastKey : 0)),
                            pageSkip, false)
                      : queryCouchDBView(cli, cliSsl, pathWith(params), view,
                                         static_cast<int>(std::min<int64_t>(INT_MAX, pageSize)), skip, false);
    if (const std::string e = jsonErrorText(answer); !e.empty()) {
      error(e);
      loadStatus.clear();
      return;
    }
    json reply = parseJsonText(answer);
    if (!reply.is_object()) {
      loadStatus.clear();
      return;
    }
    auto rows = reply.find("rows");
    if (rows == reply.end()) {
      error("Unable to retrieve data: Attribute [rows] not found");
      loadStatus.clear();
      return;
    }
    if (!rows->is_array() || rows->empty()) break;
    bool added = false;
    for (json& viewRow : *rows) {
      if (fromLastPlace && viewRow.is_object()) {
        const json place = placeOf(viewRow);
        if (place["key"] == FLastPlace["key"]) {
          const auto read = passOver.find(place["id"].dump());
          if (read != passOver.end() && read->second > 0) {
            --read->second;
            continue;
          }
        }
      }
      if (!viewRow.is_object() || !viewRow.contains("value")) {
        error("Unable to retrieve data: Attribute [value] not found");
        clearGridRows(&grid);
        grid.clearColumns();
        forgetDocuments();
        loadStatus.clear();
        return;
      }
      json place = placeOf(viewRow);
      if (FLastPlace.is_null() || place["key"] != FLastPlace["key"]) FReadAtLastKey.clear();
      ++FReadAtLastKey[place["id"].dump()];
      FLastPlace = std::move(place);
      added = true;
      GridRow* row = grid.addRow();
      fillRow(grid, row, viewRow, attachmentError);
      // The copy right away, while the row is the last one: made after the
      // load, each copy would move every later row.
      keepRowCopy(row);
      ++loaded;
      if (!request.keepGoing(loaded)) {
        cancelled = true;
        break;
      }
    }
    if (cancelled || (!toTheEnd && (loaded >= planned || loaded >= documentCount))) break;
    if (request.rowLimit <= 0) break;  // the whole view came in one request
    if (!added) break;                 // nothing after the rows read
  }
  finish();
}

// ---- Posting -------------------------------------------------------------------

namespace {

std::string statusOf(const GridModel& grid, const GridRow* row) {
  const Variant s = grid.rowStatus(row);
  return s.isText() ? s.text() : std::string();
}

// A "key" column (any letter case) is never written into a document.
bool isKeyMember(const std::string& name) { return lower(name) == "key"; }

// A member of an answer by either of two names ("id" as CouchDB answers, or
// "_id").
std::string answerText(const json& answer, const char* name, const char* otherName) {
  for (const char* n : {name, otherName})
    if (auto it = answer.find(n); it != answer.end() && it->is_string()) return it->get<std::string>();
  return {};
}

// A server's error line about a document, naming it.
std::string documentError(const std::string& line, const std::string& id) {
  return line + " (document " + id + ")";
}

// The document as the server stores it now, its text in `answer`; raises
// ECouchException (`error` and the server's error naming the document, or
// its answer when that is no object).
json storedDocument(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& database, const std::string& id,
                    const std::string& error, std::string& answer, bool& answerMissing) {
  answer = httpGetText(cli, cliSsl, couchDocumentPath(database, id));
  if (httpAnswerMissing(answer)) answerMissing = true;
  if (const std::string e = jsonErrorText(answer); !e.empty()) throw ECouchException(error + documentError(e, id));
  json stored = parseStoredJsonText(answer);
  if (!stored.is_object()) throw ECouchException(error + documentError(answer, id));
  return stored;
}

// The revision a row was read at: its read state's, else (an undo put its
// copy in its place) its copy's "_rev" cell as read.
std::string readRevision(const GridModel& grid, const GridRow* row, const TCouchDBViewLoader* documents) {
  if (documents)
    if (std::string rev = documents->revisionOf(row); !rev.empty()) return rev;
  if (row->copy()) return CouchDBViewColumns::getRevision(grid, row->copy());
  return {};
}

// The members of a document its writer chose (not the server's revision
// and attachment stubs).
json writtenMembers(json document) {
  document.erase("_rev");
  document.erase("_attachments");
  return document;
}

// Why an answer left an outcome open, for a message.
std::string missingAnswerText(const std::string& answer) {
  const std::string line = jsonErrorText(answer);
  return line.empty() ? "the answer was no JSON object: " + answer.substr(0, 100) : line;
}

// Whether the members a row was read with (its document as read, else its
// copy's cells) still hold their values in the stored document.
bool stillAsRead(const GridModel& grid, const GridRow* row, const json* read, const json& stored) {
  // (Only for rows read without a revision.)
  return read ? documentStillAsRead(stored, *read, {"_id", "_rev"})
              : copyStillAsStored(grid, *row->copy(), stored, {"_id", "_rev", "key", "_attachments"});
}

}  // namespace

namespace {

// The cells `columns` of a row put onto a document as members.
json applyCells(const GridModel& grid, const GridRow* row, json doc, const std::vector<int>& columns) {
  TGridJsonRules rules;
  rules.numbersFromText = true;
  for (int c : columns) {
    const std::string name = memberNameOfColumn(grid, c);
    if (name.empty() || isKeyMember(name)) continue;
    const Variant& value = row->value(c);
    if (isBinaryValue(value, true)) continue;  // an attachment, never a member
    if (value.isStoredText()) {
      doc[name] = value.text();  // a text the user gave in the JSON viewer
      continue;
    }
    const auto stored = doc.find(name);
    json member =
        changedMemberValue(stored == doc.end() ? nullptr : &*stored, rules.cellValue(value, {}), value);
    if (member.is_discarded())
      doc.erase(name);  // the user emptied the cell
    else
      doc[name] = std::move(member);
  }
  return doc;
}

}  // namespace

json TCouchDBPoster::rowDocument(const GridModel& grid, const GridRow* row) const {
  const std::string id = CouchDBViewColumns::getDocumentId(grid, row);
  if (const json* read = documents ? documents->documentUnderId(row, id) : nullptr)
    return applyChangedCells(grid, row, *read);
  // A row without a document of its own (a new row, or one the JSON viewer
  // filled with a document under a new id, or none) holds a new document:
  // every member its cells give, and neither the revision nor any member of
  // a document the row was read as.
  std::vector<int> columns;
  for (int c : grid.visibleColumns())
    if (lower(memberNameOfColumn(grid, c)) != "_rev") columns.push_back(c);
  json doc = applyCells(grid, row, json::object(), columns);
  if (!id.empty()) doc["_id"] = id;
  return doc;
}

json TCouchDBPoster::applyChangedCells(const GridModel& grid, const GridRow* row, json doc) {
  doc = applyCells(grid, row, std::move(doc), couchChangedColumns(grid, row));
  const std::string id = CouchDBViewColumns::getDocumentId(grid, row);
  if (!id.empty()) doc["_id"] = id;
  const std::string rev = CouchDBViewColumns::getRevision(grid, row);
  if (!rev.empty()) doc["_rev"] = rev;
  return doc;
}

json TCouchDBPoster::changedDocument(const GridModel& grid, const GridRow* row) const {
  std::string text;
  return changedDocument(grid, row, text);
}

json TCouchDBPoster::changedDocument(const GridModel& grid, const GridRow* row, std::string& text) const {
  const json* read = documents ? documents->documentOf(row) : nullptr;
  if (read && !read->is_object()) read = nullptr;
  const std::string id = CouchDBViewColumns::getDocumentId(grid, row);
  // A stored document is written back only under the id it was read with
  // (the JSON viewer can put another id into the row, or take it out).
  std::string readId = row->copy() ? CouchDBViewColumns::getDocumentId(grid, row->copy()) : std::string();
  if (readId.empty() && read) readId = answerText(*read, "_id", "id");
  if (!readId.empty() && readId != id)
    throw ECouchException("Data change error: the document " + readId +
                          " cannot take another _id: add a new row for it instead.");
  // A row without its document as read (an undo put its copy in its place)
  // still goes onto the document as stored: never a document of its cells.
  if ((!read && !row->copy()) || id.empty()) {
    json doc = rowDocument(grid, row);
    text = compactJsonText(doc);
    return doc;
  }
  // The row may show only what a view emitted: the changes go onto the
  // document as stored, so the members the row does not show stay.
  std::string answer;
  json stored = storedDocument(cli, cliSsl, database, id, "Data change error: ", answer, FAnswerMissing);
  // With the revision it was read at, the server itself refuses a document
  // changed since (the revision stored now is never taken for it); without
  // one, the members the row was read with must still hold their values.
  const std::string rev = readRevision(grid, row, documents);
  if (rev.empty() && !stillAsRead(grid, row, read, stored))
    throw ECouchException("Data change error: " + couchConflictText());
  // A change goes only onto the member its cell was read from. (A document
  // stored at another revision than the one read is the server's conflict.)
  const auto storedRev = stored.find("_rev");
  if (read && (rev.empty() || (storedRev != stored.end() && storedRev->is_string() && *storedRev == rev)))
    if (const std::string member =
            couchMemberNotReadAsStored(grid, row, *read, stored, {"_id", "_rev", "key", "_attachments"});
        !member.empty())
      throw ECouchException(couchMemberNotReadAsStoredText(id, member));
  json doc = applyChangedCells(grid, row, std::move(stored));
  if (!rev.empty()) doc["_rev"] = rev;
  // Every member the user did not change goes back with the text the
  // server gave it: the model's own writing would change the form of
  // numbers and escapes.
  text = rewriteJsonText(answer, doc).value_or(compactJsonText(doc));
  return doc;
}

void TCouchDBPoster::saveDocument(GridModel& grid, GridRow* row) {
  FRow = row;
  if (!row || !row->isVisible()) return;
  const std::string status = statusOf(grid, row);
  if (status != kStatusInserted && status != kStatusChanged) return;
  FWriteCancelled.clear();
  std::string text;
  json doc;
  std::string readRev;
  if (status == kStatusChanged) {
    doc = changedDocument(grid, row, text);
    readRev = answerText(doc, "_rev", "_rev");
  } else {
    doc = rowDocument(grid, row);
    // The row's earlier post got no answer and may have stored it under the
    // id it was sent with: under another id, or none (the JSON viewer can
    // give the row either), this post would store it a second time.
    if (const std::string* sent = documents ? documents->addSentUnder(row) : nullptr;
        sent && answerText(doc, "_id", "_id") != *sent)
      throw ECouchException(couchAddSentUnderText(*sent));
    // A new document goes with an id, kept in its row: an answer that is
    // lost is settled by reading it back, and a post again can never store
    // it a second time.
    if (answerText(doc, "_id", "_id").empty()) {
      doc["_id"] = newCouchDocumentId();
      int idColumn = -1;
      CouchDBViewColumns::getDocumentId(grid, row, &idColumn);
      if (idColumn >= 0) grid.setValue(row, idColumn, Variant::wideText(doc["_id"].get<std::string>()));
    }
    text = compactJsonText(doc);
  }
  const std::string sentId = answerText(doc, "_id", "_id");
  const std::string answer = httpPostText(cli, cliSsl, couchDatabasePath(database), text, "application/json");
  json reply = parseJsonText(answer);
  if (couchWriteNotSent(cli, cliSsl, answer)) {
    FAnswerMissing = true;
    throw ECouchException("Data change error: the document " + sentId + " was not stored (" +
                          missingAnswerText(answer) + ").");
  }
  // A write whose wait the user cancelled is read back (with a wait of its
  // own), and nothing more of the row is sent after it.
  if (answer.find(kWaitStoppedText) != std::string::npos) FWriteCancelled = answer;
  if (couchWriteAnswerLost(cli, cliSsl, answer) || (jsonErrorText(answer).empty() && !reply.is_object())) {
    FAnswerMissing = true;
    if (documents) documents->keepAnswerLost(sentId, true, text, FRow);
    if (documents && status == kStatusInserted) documents->keepAddSentUnder(row, sentId);
    try {
      reply = settleWrite(sentId, text, readRev, answer);
    } catch (const ECouchOutcomeUnknown&) {
      throw;
    } catch (const ECouchException&) {
      // Read back as not stored: the row is an ordinary changed or new row
      // again, its post known not done. The write stays kept as sent all
      // the same: one the server had taken but not carried out yet may
      // still land, and the row's next post must not take it for another
      // client's change (it is told apart by its members; a deletion read
      // back as not done is not kept, so that another client's deletion
      // after it is told).
      if (documents) documents->keepAddSentUnder(row, {});
      throw;
    }
  } else if (const std::string e = jsonErrorText(answer); !e.empty()) {
    std::optional<json> own;
    if (e.find("conflict") != std::string::npos && documents && documents->answerLost(sentId)) {
      own = settleConflict(sentId, text, readRev);
      if (!own) own = writeOntoLostWrite(grid, row, doc, readRev);
    }
    if (!own) throw ECouchException("Data change error: " + e);
    reply = std::move(*own);
  }
  if (documents) {
    documents->keepAnswerLost(sentId, false);
    documents->keepAddSentUnder(row, {});
  }
  const std::string id = answerText(reply, "id", "_id");
  std::string rev = answerText(reply, "rev", "_rev");
  int idColumn = -1, revColumn = -1;
  CouchDBViewColumns::getDocumentId(grid, row, &idColumn);
  CouchDBViewColumns::getRevision(grid, row, &revColumn);
  if (idColumn >= 0) grid.setValue(row, idColumn, Variant::wideText(id));
  if (revColumn >= 0) grid.setValue(row, revColumn, Variant::wideText(rev));
  doc["_id"] = id;
  doc["_rev"] = rev;
  // The row's read state is now what was written: a failed upload below
  // leaves the row marked, and its next post goes on from this revision.
  if (documents) documents->keepDocument(row, doc);

  // The first binary cell is the document's attachment; it is sent again
  // only when it is new. A new document has none yet, also one the JSON
  // viewer gave a loaded row (its copy is of the document it was read as).
  int attachment = -1;
  for (int c : grid.visibleColumns()) {
    const Variant& value = row->value(c);
    if (!value.isNull() && !value.isEmpty() && isBinaryValue(value, true)) {
      attachment = c;
      break;
    }
  }
  if (attachment >= 0) {
    const std::vector<int> changed = changedColumns(grid, row);
    const bool fresh = status == kStatusInserted || !row->copy() ||
                       std::find(changed.begin(), changed.end(), attachment) != changed.end();
    if (fresh) {
      const std::string name = memberNameOfColumn(grid, attachment);
      // The document's write was read back as stored after the user
      // cancelled its wait: the row keeps its mark, its attachment cell and
      // the revision read back, so that its next post uploads it there.
      if (!FWriteCancelled.empty()) {
        FAnswerMissing = true;
        throw ECouchException("Data change error: the attachment " + name + " of the document " + id +
                              " was not sent (" + missingAnswerText(FWriteCancelled) +
                              "). The document was stored, as reading it back shows; posting again uploads "
                              "the attachment.");
      }
      const TBytes bytes = binaryValueBytes(row->value(attachment));
      try {
        rev = putCouchDBAttachment(cli, cliSsl, database, id, name, rev,
                                   std::string(bytes.begin(), bytes.end()),
                                   "Data change error: ", &FAnswerMissing, beforeReadBack);
      } catch (const ECouchOutcomeUnknown&) {
        // The upload may have stored the attachment at a revision the row
        // does not know: the next write reads back before it takes the
        // conflict as another client's change.
        if (documents) documents->keepAnswerLost(id, true, text, FRow);
        throw;
      }
      if (revColumn >= 0) grid.setValue(row, revColumn, Variant::wideText(rev));
      doc["_rev"] = rev;
      // The next write of the document keeps its attachments: the stubs as
      // the server now lists them (with their digests).
      const json now = parseJsonText(httpGetText(cli, cliSsl, couchDocumentPath(database, id)));
      if (now.is_object())
        if (auto stubs = now.find("_attachments"); stubs != now.end() && stubs->is_object())
          doc["_attachments"] = *stubs;
    }
  }
  if (documents) documents->keepDocument(row, std::move(doc));
}

void TCouchDBPoster::deleteDocument(GridModel& grid, GridRow* row) {
  FRow = row;
  if (!row || row->isVisible() || statusOf(grid, row) != kStatusDeleted) return;
  // The document the row was read as, by the id it was read with (its
  // copy's): the JSON viewer can have put another id into the row, which may
  // name no document or another one, even at the same revision (a revision
  // is made from the body).
  const std::string id = CouchDBViewColumns::getDocumentId(grid, row->copy() ? row->copy() : row);
  std::string rev = readRevision(grid, row, documents);
  if (id.empty()) return;  // never stored
  if (documents && documents->answerLost(id)) {
    if (settleConflict(id, {}, rev)) {
      documents->keepAnswerLost(id, false);
      return;
    }
    // Stored as the row's write whose answer was lost left it: deleted at
    // that revision, as if the answer had come.
    if (const std::string* sent = documents->lostWriteText(id); sent && !rev.empty())
      if (const std::optional<json> own = settleConflict(id, *sent, rev)) rev = answerText(*own, "rev", "_rev");
  }
  if (rev.empty()) {
    // A row read without its revision (a view that emitted none) is deleted
    // at the revision the server has now, and only while the members the
    // row was read with still hold their values: never shown as deleted
    // while the document stays, never deleted over another client's change.
    const json* read = documents ? documents->documentOf(row) : nullptr;
    if (read && !read->is_object()) read = nullptr;
    if (!read && !row->copy()) return;  // a new row, never stored
    std::string answer;
    const json stored =
        storedDocument(cli, cliSsl, database, id, "Data delete error: ", answer, FAnswerMissing);
    if (!stillAsRead(grid, row, read, stored))
      throw ECouchException("Data delete error: " + couchConflictText());
    rev = answerText(stored, "_rev", "rev");
    if (rev.empty()) throw ECouchException("Data delete error: " + answer);
  }
  const std::string answer =
      httpDeleteText(cli, cliSsl, couchDocumentPath(database, id) + "?rev=" + urlSegment(rev));
  if (couchWriteNotSent(cli, cliSsl, answer)) {
    FAnswerMissing = true;
    throw ECouchException("Data delete error: the document " + id + " was not deleted (" +
                          missingAnswerText(answer) + ").");
  }
  if (couchWriteAnswerLost(cli, cliSsl, answer)) {
    FAnswerMissing = true;
    // The record the row had before (a write of it whose answer was lost)
    // stands again when the deletion reads back as not done.
    std::optional<std::string> before;
    if (documents && documents->answerLost(id)) {
      const std::string* text = documents->lostWriteText(id);
      before = text ? *text : std::string();
    }
    if (documents) documents->keepAnswerLost(id, true, {}, FRow);
    try {
      settleDelete(id, rev, answer);
    } catch (const ECouchOutcomeUnknown&) {
      throw;
    } catch (const ECouchException&) {
      if (documents) documents->keepAnswerLost(id, before.has_value(), before.value_or(std::string()));
      throw;
    }
    if (documents) documents->keepAnswerLost(id, false);
    return;
  }
  if (const std::string e = jsonErrorText(answer); !e.empty()) {
    if (e.find("not_found") != std::string::npos) throw ECouchException("Data delete error: " + documentError(e, id));
    throw ECouchException("Data delete error: " + e);
  }
  // Deleted: a write of it whose answer was lost is settled by that too.
  if (documents) documents->keepAnswerLost(id, false);
}

std::optional<json> TCouchDBPoster::settleConflict(const std::string& id, const std::string& sentText,
                                                   const std::string& readRev) const {
  if (id.empty()) return std::nullopt;
  const std::string now = httpGetText(cli, cliSsl, couchDocumentPath(database, id));
  if (httpAnswerMissing(now)) FAnswerMissing = true;
  const json stored = parseStoredJsonText(now);
  if (sentText.empty()) {
    // A deletion: the document is gone.
    if (stored.is_object() && stored.contains("_rev")) return std::nullopt;
    if (jsonErrorText(now).find("not_found") == std::string::npos) return std::nullopt;
    return json::object();
  }
  if (!stored.is_object() || !stored.contains("_rev")) return std::nullopt;
  const std::string rev = answerText(stored, "_rev", "_rev");
  if (rev.empty() || rev == readRev ||
      !sameAsViewed(writtenMembers(parseStoredJsonText(sentText)), writtenMembers(stored)))
    return std::nullopt;
  return json{{"id", id}, {"rev", rev}};
}

std::optional<json> TCouchDBPoster::writeOntoLostWrite(const GridModel& grid, const GridRow* row, json doc,
                                                       const std::string& readRev) {
  const std::string id = answerText(doc, "_id", "_id");
  const std::string* sentText = documents ? documents->lostWriteText(id) : nullptr;
  if (!sentText) return std::nullopt;
  const json sent = parseStoredJsonText(*sentText);
  std::string now;
  const json stored = storedDocument(cli, cliSsl, database, id, "Data change error: ", now, FAnswerMissing);
  const std::string rev = answerText(stored, "_rev", "_rev");
  if (rev.empty() || rev == readRev || !sameAsViewed(writtenMembers(sent), writtenMembers(stored)))
    return std::nullopt;
  if (statusOf(grid, row) != kStatusInserted) {
    const json* read = documents->documentOf(row);
    if (!read || !read->is_object()) return std::nullopt;
    std::set<std::string> changedNow, names;
    for (int c : changedColumns(grid, row)) changedNow.insert(memberNameOfColumn(grid, c));
    for (const json* d : {&sent, read})
      for (auto it = d->begin(); it != d->end(); ++it) names.insert(it.key());
    for (const std::string& name : names) {
      if (name == "_id" || name == "_rev" || name == "_attachments" || changedNow.count(name)) continue;
      const auto was = read->find(name);
      const auto wrote = sent.find(name);
      if ((was == read->end()) == (wrote == sent.end()) && (was == read->end() || *was == *wrote)) continue;
      if (was == read->end())
        doc.erase(name);
      else
        doc[name] = *was;
    }
  }
  doc["_rev"] = rev;
  const std::string text = rewriteJsonText(now, doc).value_or(compactJsonText(doc));
  const std::string answer = httpPostText(cli, cliSsl, couchDatabasePath(database), text, "application/json");
  const json reply = parseJsonText(answer);
  if (answer.find(kWaitStoppedText) != std::string::npos) FWriteCancelled = answer;
  if (couchWriteNotSent(cli, cliSsl, answer)) {
    FAnswerMissing = true;
    throw ECouchException("Data change error: the document " + id + " was not stored (" +
                          missingAnswerText(answer) + ").");
  }
  if (couchWriteAnswerLost(cli, cliSsl, answer) || (jsonErrorText(answer).empty() && !reply.is_object())) {
    FAnswerMissing = true;
    const std::string lostBefore = *sentText;
    documents->keepAnswerLost(id, true, text, FRow);
    try {
      return settleWrite(id, text, rev, answer);
    } catch (const ECouchOutcomeUnknown&) {
      throw;
    } catch (const ECouchException&) {
      // Read back as not stored: the document is still as the earlier write
      // whose answer was lost left it.
      documents->keepAnswerLost(id, true, lostBefore);
      throw;
    }
  }
  if (!jsonErrorText(answer).empty()) return std::nullopt;
  return reply;
}

json TCouchDBPoster::settleWrite(const std::string& id, const std::string& sentText, const std::string& readRev,
                                 const std::string& answer) const {
  const std::string why = missingAnswerText(answer);
  if (beforeReadBack) beforeReadBack();
  const std::string now = httpGetText(cli, cliSsl, couchDocumentPath(database, id));
  if (httpAnswerMissing(now)) FAnswerMissing = true;
  const json stored = parseStoredJsonText(now);
  if (stored.is_object() && stored.contains("_rev")) {
    const std::string rev = answerText(stored, "_rev", "_rev");
    if (!rev.empty() && rev != readRev &&
        sameAsViewed(writtenMembers(parseStoredJsonText(sentText)), writtenMembers(stored)))
      return json{{"id", id}, {"rev", rev}};
    if (rev == readRev)
      throw ECouchException("Data change error: the document " + id + " was not stored (" + why + ").");
    throw ECouchOutcomeUnknown("Data change error: whether the document " + id +
                               " was stored is unknown: it now holds another change (" + why + ").");
  }
  const std::string line = jsonErrorText(now);
  if (line.find("not_found") != std::string::npos)
    throw ECouchException("Data change error: the document " + id + " was not stored (" + why + ").");
  throw ECouchOutcomeUnknown("Data change error: whether the document " + id + " was stored is unknown (" +
                             why +
                             "); reading it back failed: " + (line.empty() ? now.substr(0, 100) : line));
}

void TCouchDBPoster::settleDelete(const std::string& id, const std::string& rev, const std::string& answer) const {
  const std::string why = missingAnswerText(answer);
  if (beforeReadBack) beforeReadBack();
  const std::string now = httpGetText(cli, cliSsl, couchDocumentPath(database, id));
  if (httpAnswerMissing(now)) FAnswerMissing = true;
  const json stored = parseStoredJsonText(now);
  if (stored.is_object() && stored.contains("_rev")) {
    // The deletion went at this revision only: a document still at it, or
    // at another one, was not deleted by it.
    throw ECouchException("Data delete error: the document " + id + " was not deleted (" + why + ").");
  }
  const std::string line = jsonErrorText(now);
  if (line.find("not_found") != std::string::npos) return;  // gone: deleted
  throw ECouchOutcomeUnknown("Data delete error: whether the document " + id + " was deleted is unknown (" +
                             why +
                             "); reading it back failed: " + (line.empty() ? now.substr(0, 100) : line));
}

void TCouchDBPoster::postChanges(GridModel& grid, TGridLoadState& state, const TPostStep& step) {
  // The flags tell of the row being posted when the post stops.
  auto posting = [this](const std::function<void()>& post) {
    FAnswerMissing = FOutcomeUnknown = false;
    try {
      post();
    } catch (const ECouchOutcomeUnknown&) {
      FOutcomeUnknown = true;
      throw;
    }
  };
  postGridChanges(
      grid, state, [&](GridRow* row) { posting([&] { saveDocument(grid, row); }); },
      [&](GridRow* row) { posting([&] { deleteDocument(grid, row); }); }, step);
}
