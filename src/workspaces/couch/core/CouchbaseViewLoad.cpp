/*
 * Fills a grid with the rows of a Couchbase temporary view, page by page, and remembers for each
 * row what was read for it. loadGrid wraps load, which looks up the port and the document count,
 * derives the counters, then queries, fetches stored values by key and adds rows. The remembered
 * states are found by row address and confirmed by the row's key, and the lookup methods answer
 * from them. A Refresh has to come first, since it drops old states and fixes the bucket that
 * later pages reuse. Free functions apply an edited JSON document to a row and build captions and
 * the data source text.
 */
#include "workspaces/couch/core/CouchbaseViewLoad.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "access/bson/JsonParse.h"
#include "access/couch/CouchDBHelpers.h"
#include "access/couch/CouchText.h"
#include "access/couch/CouchbaseHelpers.h"
#include "access/couch/HttpHelpers.h"
#include "platform/grid/GridRows.h"
#include "platform/http/HttpCli.h"
#include "platform/http/SslHttpCli.h"
#include "shell/core/CellTyping.h"
#include "shell/core/GridHelpers.h"
#include "shell/core/JsonGrid.h"
#include "shell/core/GridExport.h"
#include "workspaces/couch/core/CouchDocumentEdits.h"

using json = nlohmann::ordered_json;
using couch_detail::lower;
using couch_detail::trim;

// Either client may be null, so each is switched on its own. The address stays set until the other
// method is called, which is why load picks one before every group of requests.
void TCouchbaseConnection::useAdminURL() {
  if (cli) cli->URL = URL;
  if (cliSsl) cliSsl->URL = URL;
}

// The loader does not switch back after its view queries, so code that needs the admin address
// after a load must call useAdminURL itself.
void TCouchbaseConnection::useRestURL() {
  if (cli) cli->URL = restURL;
  if (cliSsl) cliSsl->URL = restURL;
}

// With 1000 documents and a row limit of 100, a Refresh gets target 100, page size 100 and skip 0.
// An "all" request made with those 100 rows in the grid gets target 900, still in pages of 100,
// and skip 100.
TCouchbaseLoadCounters couchbaseLoadCounters(GridPageMode mode, int64_t rowLimit, double expected,
                                             int64_t gridRows, int64_t readRows) {
  TCouchbaseLoadCounters c;
  const double e = std::trunc(expected);
  // Converting a double beyond the int64_t range is undefined, so the value is capped first;
  // 9.2e18 lies just under that range's end. A negative or NaN count fails the first test and
  // becomes 0.
  c.expected = e > 0 ? (e < 9.2e18 ? static_cast<int64_t>(e) : std::numeric_limits<int64_t>::max()) : 0;
  c.inGrid = gridRows;
  c.skip = mode == GridPageMode::Refresh ? 0 : std::max<int64_t>(0, readRows);
  if (rowLimit != 0 && mode != GridPageMode::All && rowLimit < c.expected)
    c.target = rowLimit;
  else
    c.target = std::max<int64_t>(0, c.expected - c.inGrid);
  // Without a row limit a Refresh gets page size 0, on which load passes 0 as the row count and
  // stops after a single reply. Other modes ask for the whole remainder as one page.
  if (rowLimit > 0)
    c.pageSize = rowLimit;
  else
    c.pageSize = mode == GridPageMode::Refresh ? 0 : c.target;
  return c;
}

// Compares exactly, including case, and by member name rather than caption. The first match wins
// and -1 means there is no such column.
int memberColumnIndex(const GridModel& grid, const std::string& name) {
  for (int i = 0; i < grid.columnCount(); ++i)
    if (memberNameOfColumn(grid, i) == name) return i;
  return -1;
}

// The lock ignores case, so a member called "ID" or "Key" becomes read-only as well.
int addMemberColumn(GridModel& grid, const std::string& name) {
  const int column = grid.addColumn(name);
  const std::string low = lower(name);
  if (low == "id" || low == "key") grid.setColumnReadOnly(column, true);
  return column;
}

// Both refusals come before addRow, so a null result leaves the grid as it was. Otherwise the
// row's id comes first, then its key when asked for, then the members of the value, with columns
// added for names not met before.
GridRow* addCouchbaseViewRow(GridModel& grid, const json& row, bool withKey) {
  if (!row.is_object()) return nullptr;
  const auto value = row.find("value");
  if (value == row.end()) return nullptr;
  GridRow* r = grid.addRow();
  // The columns' member names, read once for the row and again only after
  // a column is added (as memberColumnIndex finds them).
  std::vector<std::string> names;
  auto readNames = [&] {
    names.clear();
    for (int i = 0; i < grid.columnCount(); ++i) names.push_back(memberNameOfColumn(grid, i));
  };
  readNames();
  auto put = [&](const std::string& name, const json& v) {
    // A name that is not found gives an index equal to names.size(), which is the sign to add a
    // column. The list is read again after that, as a stale one would make the next put of the
    // same name add a second column.
    int column = static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
    if (column == static_cast<int>(names.size())) {
      column = addMemberColumn(grid, name);
      keepWholeColumnName(grid, column);  // a stored member's own name
      readNames();
    }
    grid.setValue(r, column, name == "id" ? couchKeyCellValue(v) : jsonCellValue(v));
  };
  if (auto id = row.find("id"); id != row.end()) put("id", *id);
  if (withKey)
    if (auto key = row.find("key"); key != row.end()) put("key", *key);
  // A value that is no object has no members to spread, so the view row's own members are shown
  // instead: {"id":"a","key":1,"value":7} fills "key" with 1 and "value" with 7.
  const json& document = value->is_object() ? *value : row;
  for (auto it = document.begin(); it != document.end(); ++it) {
    // The view row's own id has been put already; a member "id" inside the value must not replace
    // it, because that cell is the key the row is found by.
    if (it.key() == "id") continue;
    put(it.key(), it.value());
  }
  return r;
}

namespace {

// The key a row was read under: its copy's first ("id") cell, else its own.
std::string readKeyOf(const GridRow* row) {
  const GridRow* source = row->copy() ? row->copy() : row;
  // A row without a model or without columns yields the empty key, so stateOf accepts for it only
  // a state kept under an empty key.
  return source->model() && source->model()->columnCount() > 0 ? cellTextOf(source->value(0)) : std::string();
}

}  // namespace

// True only for an edited row with a nonempty key whose answer was lost, and only if the write
// went out from this very row. Another row with the same key gets false.
bool TCouchbaseViewLoader::writeSentUnanswered(const GridModel& grid, const GridRow* row) const {
  // (The records are of the bucket the rows were read from: a refresh
  // forgets them.)
  if (!row || !row->copy() || grid.columnCount() == 0) return false;
  const std::string key = cellTextOf(row->copy()->value(0));
  if (key.empty() || !answerLost(key)) return false;
  const auto from = FSentFrom.find(key);
  return from != FSentFrom.end() && from->second.count(row) > 0;
}

// Gives the value as the view returned it, or null without a state. The pointer leads into
// FDocuments, so use it before the state is replaced, forgotten or cleared by a Refresh.
const json* TCouchbaseViewLoader::documentOf(const GridRow* row) const {
  const ReadState* state = stateOf(row);
  return state ? &state->value : nullptr;
}

// Prefers the form built from the stored value, which is what the cells show. That form is null
// when no stored value was read, and then the view's own value is the answer.
const json* TCouchbaseViewLoader::shownDocumentOf(const GridRow* row) const {
  const ReadState* state = stateOf(row);
  if (!state) return nullptr;
  return state->shown.is_null() ? &state->value : &state->shown;
}

bool TCouchbaseViewLoader::wholeDocumentOf(const GridRow* row) const {
  const ReadState* state = stateOf(row);
  return state && state->whole;
}

// Gives nothing for a row read whole, since its value already is the full document and the
// included one would add nothing.
const json* TCouchbaseViewLoader::includedDocumentOf(const GridRow* row) const {
  const ReadState* state = stateOf(row);
  return state && !state->whole && state->included.is_object() ? &state->included : nullptr;
}

// An address alone does not identify a row, as a new row may get the address of a deleted one. A
// state kept under key "a" is therefore ignored once the row at that address reads as "b".
const TCouchbaseViewLoader::ReadState* TCouchbaseViewLoader::stateOf(const GridRow* row) const {
  if (!row) return nullptr;
  const std::string key = readKeyOf(row);
  const auto it = FDocuments.find(row);
  return it != FDocuments.end() && it->second.key == key ? &it->second : nullptr;
}

// The optional keeps "no stored value was read" (null pointer) apart from a stored JSON null
// (pointer to a null value).
const json* TCouchbaseViewLoader::storedValueOf(const GridRow* row) const {
  const ReadState* state = stateOf(row);
  return state && state->stored ? &*state->stored : nullptr;
}

// Null means either that the value was read or that no reading by key was attempted; storedValueOf
// tells the two apart.
const std::string* TCouchbaseViewLoader::unreadReasonOf(const GridRow* row) const {
  const ReadState* state = stateOf(row);
  return state && !state->unread.empty() ? &state->unread : nullptr;
}

std::string TCouchbaseViewLoader::unreadByKeyText() const {
  if (FUnread.empty()) return {};
  std::string text;
  // One entry per reason, so counts of 1 and 3 give "1 document was not read by key (...); 3
  // documents were not read by key (...)", followed by the closing sentences.
  for (const auto& [why, count] : FUnread) {
    text += text.empty() ? "" : "; ";
    text += std::to_string(count);
    text += count == 1 ? " document was" : " documents were";
    text += " not read by key (";
    text += why;
    text += ")";
  }
  text +=
      ". They show the view's values, in which numbers a double cannot hold are rounded; one holding such "
      "numbers is changed or deleted only after Refresh reads it by key.";
  return text;
}

void TCouchbaseViewLoader::keepDocument(const GridRow* row, json document, const std::string* written) {
  // Posting writes and keeps whole documents (the stored one with the
  // user's changes), whatever part of it the row showed.
  // Kept as the view shows it, as the row's cells show it.
  // What it shows keeps its numbers by their text.
  json viewed = viewedForm(document);
  // The viewed form is taken beforehand because document is moved away here. The fields are filled
  // by position, so a change to ReadState has to be matched both here and in load.
  ReadState state{readKeyOf(row), std::move(viewed), true, json(), std::move(document), std::nullopt, {}};
  // Written text that does not parse leaves the stored value unset, so storedValueOf reports none
  // instead of a broken one.
  if (written)
    if (json value = parseExactJsonText(*written); !value.is_discarded()) state.stored = std::move(value);
  FDocuments[row] = std::move(state);
}

// Both records are kept by row address, so they have to go with the row before a later one can
// turn up at the same address.
void TCouchbaseViewLoader::forgetDocument(const GridRow* row) {
  if (!row) return;
  FDocuments.erase(row);
  FAddsSent.erase(row);
}

void TCouchbaseViewLoader::rowRestored(const GridRow* was, const GridRow* now) {
  const auto it = FDocuments.find(was);
  if (it == FDocuments.end()) return;
  // The state is moved out before the erase destroys it, and inserted afterwards, when the
  // iterator is no longer needed. Its key is unchanged, so stateOf finds it only if the restored
  // row reads the same key.
  ReadState state = std::move(it->second);
  // (The row that went never speaks for another one made at its address.)
  FDocuments.erase(it);
  FDocuments[now] = std::move(state);
}

// Scans the text instead of parsing JavaScript, and says yes only if there is at least one emit
// call and each one found passes the bare first parameter as its value. For function (doc, meta),
// emit(meta.id, doc) qualifies and emit(meta.id, doc.name) does not. A doubtful case gives false,
// on which load has the stored documents included unless the user's parameters already mention
// that.
bool couchbaseMapEmitsWholeDocuments(const std::string& mapFunction) {
  auto isName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; };
  auto skipBlanks = [&](size_t at) {
    while (at < mapFunction.size() && std::isspace(static_cast<unsigned char>(mapFunction[at]))) ++at;
    return at;
  };
  // The document's name: the function's first parameter.
  const size_t open = mapFunction.find('(');
  if (open == std::string::npos) return false;
  size_t at = skipBlanks(open + 1);
  const size_t nameStart = at;
  while (at < mapFunction.size() && isName(mapFunction[at])) ++at;
  const std::string document = mapFunction.substr(nameStart, at - nameStart);
  if (document.empty()) return false;
  int emits = 0;
  for (size_t e = mapFunction.find("emit", at); e != std::string::npos; e = mapFunction.find("emit", e + 4)) {
    // Skips names that merely end in "emit", such as "reemit"; the test for an opening bracket
    // below skips those that merely begin with it, such as "emitted".
    if (e > 0 && isName(mapFunction[e - 1])) continue;
    size_t p = skipBlanks(e + 4);
    if (p >= mapFunction.size() || mapFunction[p] != '(') continue;
    // The value: from the first comma outside brackets and quotes to the
    // call's closing parenthesis.
    int depth = 0;
    size_t comma = std::string::npos, close = std::string::npos;
    char quote = 0;
    // Starts behind the call's opening bracket at depth 0, so a closing bracket met at depth 0
    // ends the call. In emit([a, b], doc) the comma inside the array is at depth 1 and passed
    // over, and the one after it is taken.
    for (size_t i = p + 1; i < mapFunction.size() && close == std::string::npos; ++i) {
      const char c = mapFunction[i];
      if (quote) {
        // The character after a backslash is jumped over, so an escaped quote does not end the
        // string.
        if (c == '\\') ++i;
        else if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '(' || c == '[' || c == '{') {
        ++depth;
      } else if (c == ')' || c == ']' || c == '}') {
        if (depth == 0) close = i;
        else --depth;
      } else if (c == ',' && depth == 0 && comma == std::string::npos) {
        comma = i;
      }
    }
    // A call with one argument emits no document, and a call that never closes cannot be judged;
    // both count as not whole.
    if (comma == std::string::npos || close == std::string::npos) return false;
    if (trim(mapFunction.substr(comma + 1, close - comma - 1)) != document) return false;
    ++emits;
  }
  return emits > 0;
}

// Returns an empty string when the name may be used. Names are compared trimmed and without case,
// so "Name" is refused beside a column captioned "name".
std::string couchbaseNewAttributeError(const GridModel& grid, const std::string& name) {
  const std::string n = lower(trim(name));
  if (n.empty()) return "Atribute name is not specified.";
  if (n == "id") return "Unable to specify reserved attribute name id.";
  for (int i = 0; i < grid.columnCount(); ++i)
    if (lower(grid.columnCaption(i)) == n) return "Attrubute already exists.";
  return {};
}

// Picks the row whose key equals the document's id, else the focused row, else a new one, and
// returns it. Visible cells are blanked and filled from the document, with columns added for new
// members; the row is marked edited only if something changed.
GridRow* applyCouchbaseJsonDocument(GridModel& grid, GridRow* focused, const json& document,
                                    const std::function<json(const GridRow&)>& shownOf) {
  if (!grid.hasChangeList()) grid.enableChangeList();
  if (!grid.hasChangeStatusColumn()) grid.addChangeStatusColumn();
  int idColumn = -1;
  for (int i = 0; i < grid.columnCount() && idColumn < 0; ++i)
    if (lower(grid.columnCaption(i)) == "id") idColumn = i;
  GridRow* row = nullptr;
  const auto id = document.find("id");
  // A null id counts as none. An id that is no string is looked up by its JSON text, so 5 is
  // searched as "5".
  if (id != document.end() && !id->is_null())
    row = couchRowOfKey(grid, idColumn, focused, id->is_string() ? id->get<std::string>() : id->dump());
  const bool found = row != nullptr;
  if (!row) row = focused;
  const bool added = !row;
  if (!row) row = grid.addRow();
  // Both the old cells and the shown document have to be taken before the blanking below, which
  // would wipe what they are read from.
  const std::vector<Variant> before = rowCellValues(grid, row);
  const json shown = !added && shownOf ? shownOf(*row) : json();
  bool carried = false;
  grid.beginUpdate();
  // The view's "key", which no one can type into and a post never writes,
  // keeps what was read, as in the grid: the viewer gives it no other value.
  const auto keptAsRead = [&](int c) {
    return c != idColumn && grid.column(c).readOnly && lower(memberNameOfColumn(grid, c)) == "key";
  };
  // Blanking first makes a member that was removed from the document end up null instead of
  // keeping its old value. Hidden columns are left alone.
  for (int c : grid.visibleColumns())
    if (!keptAsRead(c)) grid.setValue(row, c, Variant::Null());
  for (auto it = document.begin(); it != document.end(); ++it) {
    const std::string name = trim(it.key());
    int column = memberColumnIndex(grid, name);
    if (column < 0) {
      column = addMemberColumn(grid, name);
      keepWholeColumnName(grid, column);  // a document's own member name
      grid.setColumnWidth(column, 100);
      if (idColumn < 0 && lower(name) == "id") idColumn = column;  // the key column, added for the document
    }
    if (keptAsRead(column)) continue;
    const Variant cell =
        column == idColumn ? couchKeyCellValue(it.value()) : viewerMemberCell(it.key(), it.value(), &shown);
    // A cell holding stored text marks the row as edited even if the later comparison finds the
    // cells equal.
    carried = carried || cell.isStoredText();
    grid.setValue(row, column, cell);
  }
  grid.endUpdate();
  // A document confirmed as it was shown changes nothing.
  if (added || carried || rowCellsChanged(grid, row, before)) grid.markRowEdited(row, !found);
  return row;
}

namespace {

// Uses the base conversion with both number switches on, and differs only in what it makes of
// empty objects and arrays.
class TCouchbaseGridJsonRules : public TGridJsonRules {
 public:
  TCouchbaseGridJsonRules() {
    numbersFromText = true;
    numbersByText = true;
  }
  json cellValue(const Variant& value, const std::string& columnType) const override {
    json member = TGridJsonRules::cellValue(value, columnType);
    // Both {} and [] turn into a discarded value, the JSON library's mark for "no value". Null, an
    // empty string and 0 are not structured and pass through.
    if (member.is_structured() && member.empty()) return json(json::value_t::discarded);
    return member;
  }
};

}  // namespace

std::unique_ptr<TGridJsonRules> couchbaseGridJsonRules() { return std::make_unique<TCouchbaseGridJsonRules>(); }

TCouchbaseViewLoader::TCouchbaseViewLoader(TCouchbaseConnection& connection, bool queryGrid)
    : FConnection(connection), FQueryGrid(queryGrid) {}

void TCouchbaseViewLoader::message(TCouchbaseMessage kind, const std::string& text) {
  if (onMessage) onMessage(kind, text);
}

// The guard's destructor runs on every way out of load, exceptions included, and after the message
// about unread documents. The finish handler is thus the last thing called, and it must not throw,
// since it runs inside a destructor.
void TCouchbaseViewLoader::loadGrid(GridModel& grid, const TGridLoadRequest& request) {
  // Whatever ends the load: a query grid showing plain view values is read-only.
  struct Finish {
    TCouchbaseViewLoader& loader;
    GridModel& grid;
    ~Finish() {
      // FValueRows lasts until the next Refresh, so a further page of a query grid stays read-only
      // even if that page holds only objects.
      const bool valueView = loader.FQueryGrid && loader.FValueRows;
      if (valueView)
        for (int i = 0; i < grid.columnCount(); ++i) grid.setColumnReadOnly(i, true);
      if (loader.onLoadFinished) loader.onLoadFinished(valueView);
    }
  } finish{*this, grid};
  load(grid, request);
  if (const std::string unread = unreadByKeyText(); !unread.empty())
    message(TCouchbaseMessage::Information, unread);
}

// rowsBucket was trimmed when it was stored, so the shown name is trimmed too. Before the first
// Refresh it is empty and the answer is no.
bool TCouchbaseViewLoader::postsElsewhere(const std::string& shown) const {
  return !rowsBucket.empty() && rowsBucket != trim(shown);
}

std::string TCouchbaseViewLoader::postQuestion(const std::string& shown) const {
  return postsElsewhere(shown) ? "Are you sure to post data changes to the bucket " + rowsBucket + "?"
                               : std::string("Are you sure to post data changes to the current bucket?");
}

// With a target of 200, 50 added rows give 25 percent. The cap matters for an "all" load, which
// reads to the view's end and may add more rows than the target; a target of 0 gives 0 percent.
std::string TCouchbaseViewLoader::progressText(int64_t rowsAdded, int& percent) const {
  const int64_t t = FCounters.target;
  percent = t > 0 ? static_cast<int>(std::min<int64_t>(100, rowsAdded * 100 / t)) : 0;
  return "Load Progress :: " + std::to_string(rowsAdded) + " of " + std::to_string(t) + " documents loaded.";
}

std::string TCouchbaseViewLoader::statusText(const GridModel& grid) const {
  switch (FStage) {
    case Stage::Finished:
      // Counts the rows in the grid, not those of the last load, so rows from earlier pages are
      // included.
      return "Bucket Status :: " + std::to_string(gridRowCount(&grid)) + " documents loaded. ";
    case Stage::Reading:
      return "Bucket Status :: 0 documents loaded.";
    case Stage::Before:
      break;
  }
  return {};
}

// Resuming rests on FLastPlace and FReadAtLastKey, which survive from one load to the next and are
// dropped by a Refresh. Paging ends at an empty page, at a page that adds no row, when the target
// is met, when keepGoing says no, or after one reply if there is no page size. Ends of that kind
// set the stage to Finished; error returns do not.
void TCouchbaseViewLoader::load(GridModel& grid, const TGridLoadRequest& request) {
  FCounters = {};
  FPages = 0;
  FUnread.clear();
  FStage = Stage::Before;
  if (request.mode == GridPageMode::Refresh) {  // the frame emptied the grid
    // These records belong to rows that no longer exist, and new rows may get the same addresses.
    FDocuments.clear();
    FAnswerLost.clear();
    FSentFrom.clear();
    FAddsSent.clear();
    FValueRows = false;
    FLastPlace = json();
    FReadAtLastKey.clear();
  }
  FConnection.bucketPort = 0;
  if (onLoadStarted) onLoadStarted();
  if (request.mode == GridPageMode::Refresh) {
    rowsBucket = trim(bucket);
    rowsPort = 0;
  } else if (!rowsBucket.empty()) {
    // A bucket name entered since the Refresh is put back, so that one grid never continues with
    // rows of another bucket.
    bucket = rowsBucket;
  }
  const std::string name = trim(bucket);
  if (name.empty()) return;

  FConnection.useAdminURL();
  FConnection.bucketPort = bucketDataPort(FConnection.cli, FConnection.cliSsl, name);
  if (name == rowsBucket) rowsPort = FConnection.bucketPort;
  if (onPortFound) onPortFound(FConnection.bucketPort);

  FStage = Stage::Reading;
  if (request.mode == GridPageMode::Refresh) {
    // readKeyOf takes the first column as the key, so "id" has to be added to the emptied grid
    // before any other column.
    if (memberColumnIndex(grid, "id") < 0) addMemberColumn(grid, "id");
    if (FQueryGrid && memberColumnIndex(grid, "key") < 0) addMemberColumn(grid, "key");
  }

  FConnection.useAdminURL();
  const double expected = bucketDocumentCount(FConnection.cli, FConnection.cliSsl, name, parameters);
  FCounters = couchbaseLoadCounters(request.mode, request.rowLimit, expected, gridRowCount(&grid), request.skip);
  const TCouchbaseLoadCounters& c = FCounters;
  if (c.expected == 0) {
    message(TCouchbaseMessage::Information, "No data found in the bucket.");
    return;
  }
  // "all" reads to the view's end: the count and the rows read before were
  // taken at different times (another client may have added or removed
  // records since), so a target made of them may end short of the end. Only
  // the user's own "limit=" bounds it.
  const bool toTheEnd = request.mode == GridPageMode::All && lower(parameters).find("limit=") == std::string::npos &&
                        !FLastPlace.is_null();
  if (c.target <= 0 && !toTheEnd) {
    FStage = Stage::Finished;
    return;
  }

  // The map function stands inside the design document as a JSON string.
  const std::string quoted = json(mapFunction.empty() ? defaultMapFunction() : mapFunction).dump();
  FWholeDocuments = couchbaseMapEmitsWholeDocuments(mapFunction.empty() ? defaultMapFunction() : mapFunction);
  // dump() escapes the function's quotes and line breaks and wraps it in quotes; only the outer
  // pair is cut off, since the text goes inside a string that has its own.
  const std::string map = quoted.substr(1, quoted.size() - 2);
  // A map function that may emit a part of each document: each view row
  // carries its whole stored document too, which guards the row's post and
  // delete against a member another client added; a user's own
  // "include_docs" stays theirs.
  const bool usersDocs = lower(parameters).find("include_docs") != std::string::npos;
  const bool includedDocs = !FWholeDocuments && !usersDocs;
  // Empty parameters become just "include_docs=true", while "stale=false" becomes
  // "stale=false&include_docs=true".
  const std::string viewParameters =
      includedDocs ? trim(parameters) + (trim(parameters).empty() ? "" : "&") + "include_docs=true"
                   : parameters;
  // The view query takes its offset and row count as int, so the 64-bit counters are capped before
  // each cast.
  const int64_t intMax = std::numeric_limits<int>::max();
  int skip = static_cast<int>(std::min(c.skip, intMax));
  int64_t loaded = 0;
  bool cancelled = false;
  // A page after rows already read starts at the last of them, found by its
  // key and document id in place of the user's own start and offset (the
  // first page applied those).
  auto parametersAfterLastPlace = [&] {
    std::string kept =
        couch_detail::withoutParameters("?" + trim(viewParameters), {"skip", "startkey", "startkey_docid"});
    // The key goes in as JSON text, quotes included, because view keys may be numbers, strings or
    // arrays; a string id goes in bare. After a row with key "b" and id "doc7", parameters
    // "descending=true&skip=5" keep the first part, lose the skip and gain both start values.
    kept += std::string(kept.find('?') == std::string::npos ? "?" : "&") +
            "startkey=" + couch_detail::urlSegment(FLastPlace["key"].dump()) + "&startkey_docid=" +
            couch_detail::urlSegment(FLastPlace["id"].is_string() ? FLastPlace["id"].get<std::string>()
                                                                   : FLastPlace["id"].dump());
    return kept.substr(kept.find('?') + 1);
  };
  // Both members are always set, null if the view row lacks them, so later lookups in a place find
  // them. A place is an object, which keeps it apart from the null FLastPlace that means no row
  // was read yet.
  auto placeOf = [](const json& viewRow) {
    json place = json::object();
    place["key"] = viewRow.contains("key") ? viewRow["key"] : json();
    place["id"] = viewRow.contains("id") ? viewRow["id"] : json();
    return place;
  };
  const int64_t planned = toTheEnd ? std::numeric_limits<int64_t>::max() : c.target;
  // A list of keys takes no start key: such a view is paged by its offset.
  bool listOfKeys = false;
  // Looks at each part between "&" signs and compares its whole name, so "key=" and "startkey=" do
  // not count as "keys=". Stepping past the last part puts from beyond the size, which ends the
  // loop.
  for (std::size_t from = 0; from <= parameters.size();) {
    const std::size_t end = std::min(parameters.find('&', from), parameters.size());
    const std::string part = trim(parameters.substr(from, end - from));
    if (lower(part.substr(0, part.find('='))) == "keys") listOfKeys = true;
    from = end + 1;
  }
  for (;;) {
    // With a page size, a page asks for no more rows than the load may add.
    const int64_t ask = c.pageSize > 0 ? std::min(c.pageSize, planned - loaded) : 0;
    const bool fromLastPlace = !FLastPlace.is_null() && !listOfKeys;
    // Rows already read at the last key can come back in the next page, so the request grows by
    // their number. If d1 was read once and d2 twice under that key, a page of 100 asks for 103.
    int64_t readAtLastKey = 0;
    for (const auto& [id, times] : FReadAtLastKey) readAtLastKey += times;
    // A fresh copy for each page, because its counts are used up during matching while the
    // original must stay as the record.
    std::map<std::string, int64_t> passOver = FReadAtLastKey;
    // A page starting at the last place needs no offset, so the query gets this 0 in place of
    // skip.
    int pageSkip = 0;
    FConnection.useRestURL();
    const std::string answer =
        fromLastPlace
            ? queryCouchbaseTempView(FConnection.cli, FConnection.cliSsl, name, parametersAfterLastPlace(), map,
                                     static_cast<int>(std::min(ask > 0 ? ask + readAtLastKey : 0, intMax)), pageSkip,
                                     showViewErrors)
            : queryCouchbaseTempView(FConnection.cli, FConnection.cliSsl, name, viewParameters, map,
                                     static_cast<int>(std::min(ask, intMax)), skip, showViewErrors);
    ++FPages;
    if (!jsonErrorText(answer).empty()) return;
    // A stored document the view row includes may hold numbers beyond a
    // double's range.
    json reply = includedDocs || usersDocs ? parseStoredJsonText(answer) : parseJsonText(answer);
    if (!reply.is_object()) return;
    const auto rows = reply.find("rows");
    if (rows == reply.end()) {
      message(TCouchbaseMessage::Error, "Unable to retrieve data: Attribute [rows] not found");
      return;
    }
    if (!rows->is_array() || rows->empty()) break;
    // The page's stored values, read by key in one go.
    TStoredValues read;
    // Refers to the member itself, so it sees the values that the assignment to read brings in
    // below.
    const std::unordered_map<std::string, std::string>& storedValues = read.values;
    // Without this handler rows show the view's values and are not counted as unread. Only string
    // ids can be asked for.
    if (readStored) {
      std::vector<std::string> keys;
      for (const json& row : *rows)
        if (const auto id = row.is_object() ? row.find("id") : row.end(); id != row.end() && id->is_string())
          keys.push_back(id->get<std::string>());
      read = readStored(keys);
    }
    bool addedAny = false;
    for (json& row : *rows) {
      if (c.pageSize > 0 && loaded >= planned) break;
      if (fromLastPlace && row.is_object()) {
        const json place = placeOf(row);
        if (place["key"] == FLastPlace["key"]) {
          const auto read = passOver.find(place["id"].dump());
          if (read != passOver.end() && read->second > 0) {
            --read->second;
            continue;
          }
        }
      }
      json place = row.is_object() ? placeOf(row) : json();
      // The included document is the row's read state, whoever asked for
      // it; never a column when the load asked.
      json included;
      if (const auto doc = row.is_object() ? row.find("doc") : row.end(); row.is_object() && doc != row.end()) {
        if (const auto body = doc->is_object() ? doc->find("json") : doc->end();
            body != doc->end() && body->is_object())
          included = viewedForm(*body);
        // For a plain value the view row's own members become columns, so a "doc" left in place
        // would turn into one. Its content has been taken into included by now.
        if (includedDocs) row.erase(doc);
      }
      // The cells show the stored members that hold what the view showed.
      json viewed;
      json shown;
      std::optional<json> storedValue;
      std::string unread;
      if (const auto value = row.is_object() ? row.find("value") : row.end(); value != row.end()) {
        // Copied before the row's value is replaced by its stored form: the cells get the stored
        // form, while the state keeps what the view returned.
        viewed = *value;
        const auto id = row.find("id");
        const auto stored = id != row.end() && id->is_string() ? storedValues.find(id->get<std::string>())
                                                                 : storedValues.end();
        if (stored != storedValues.end()) {
          json exact = parseExactJsonText(stored->second);
          if (!exact.is_discarded()) {
            shown = storedFormOf(viewed, exact);
            *value = shown;
            storedValue = std::move(exact);
          }
        } else if (readStored && id != row.end() && id->is_string()) {
          // A key for which the reader gave neither a value nor a reason gets the general text.
          const auto why = read.unread.find(id->get<std::string>());
          unread = why != read.unread.end() ? why->second : "it was not found by its key";
        }
      }
      GridRow* added = addCouchbaseViewRow(grid, row, FQueryGrid);
      if (!added) {
        // A single row without a value fails the whole load: the grid is emptied, earlier pages
        // included, and the states go with the rows they describe.
        FDocuments.clear();
        FValueRows = false;
        message(TCouchbaseMessage::Error, "Unable to retrieve data: Attribute [value] not found");
        grid.beginUpdate();
        grid.setFocusedRow(nullptr);
        clearGridRows(&grid);
        grid.clearColumns();
        grid.endUpdate();
        return;
      }
      const json& value = viewed;
      // One plain value is enough to make loadGrid lock a whole query grid.
      if (!value.is_object()) FValueRows = true;
      if (!unread.empty()) {
        // Reasons stay in the order they first appeared, which is the order unreadByKeyText lists
        // them in.
        const auto counted =
            std::find_if(FUnread.begin(), FUnread.end(), [&](const auto& u) { return u.first == unread; });
        if (counted != FUnread.end())
          ++counted->second;
        else
          FUnread.emplace_back(unread, 1);
      }
      // The key is read from the finished row, so this has to follow the filling of its cells. The
      // reason is moved away here and therefore had to be counted above.
      ReadState state{readKeyOf(added), value,
                      FWholeDocuments,  value.is_object() ? std::move(included) : json(),
                      std::move(shown), std::move(storedValue),
                      std::move(unread)};
      // Replaces any state still kept for an earlier row at the same address.
      FDocuments.insert_or_assign(added, std::move(state));
      // Counts are held for the last key only. Rows (b, d1), (b, d2), (c, d3) leave d1 and d2 once
      // each after the second row and just d3 after the third. The comparison needs the old place,
      // so FLastPlace is set afterwards.
      if (FLastPlace.is_null() || place["key"] != FLastPlace["key"]) FReadAtLastKey.clear();
      ++FReadAtLastKey[place["id"].dump()];
      FLastPlace = std::move(place);
      addedAny = true;
      ++loaded;
      // Asked only once the row and its place are recorded, so a load stopped here can be
      // continued from this row.
      if (!request.keepGoing(loaded)) {
        cancelled = true;
        break;
      }
    }
    // A page that brought nothing new would be requested again in the same form without end, so it
    // stops the loop.
    if (cancelled || c.pageSize == 0 || !addedAny) break;
    if (!toTheEnd && (loaded >= c.target || loaded >= c.expected)) break;
  }
  FStage = Stage::Finished;
}

std::string couchbaseLoadingCaption(const std::string& jsonConnection) {
  return "Couchbase ::" + hostPortCaption(jsonConnection);
}

std::string couchbaseBucketCaption(const std::string& bucket, int port, const std::string& jsonConnection) {
  return "Couchbase :: " + bucket + ":" + std::to_string(port) + hostPortCaption(jsonConnection);
}

// On failure only error is set and description keeps its former content. A password that may not
// be edited is stored as empty, whatever was passed in.
bool couchbaseDataSource(const std::string& bucket, const std::string& parameters, const std::string& query,
                         const std::string& password, bool passwordEditable, std::string& description,
                         std::string& error) {
  const std::string name = trim(bucket);
  if (name.empty()) {
    error = "Couchbase bucket is not specified.";
    return false;
  }
  // The password is kept exactly as typed; a blank one is none.
  const std::string pwd = passwordEditable ? password : std::string();
  // Trimming serves only this test for blanks; " ab " passes and keeps its spaces.
  if (passwordEditable && trim(pwd).empty()) {
    error = "Couchbase bucket SASL password is not specified.";
    return false;
  }
  // The ordered JSON type keeps the members in the order written here.
  description = json{{"bucket", name}, {"parameters", trim(parameters)}, {"query", trim(query)}, {"saslpwd", pwd}}.dump();
  return true;
}
