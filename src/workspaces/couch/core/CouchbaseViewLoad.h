#pragma once

// The Couchbase window's document loads, without the window: the bucket's
// data port, the documents to expect, the view read page by page through
// the bucket's temporary view, and one grid row per view row with one column
// per document member. The frame (runGridLoad) empties the grid on Refresh,
// gives each new row its hidden copy (the document as read, which posting
// writes the user's changes onto) and re-creates "$ChangeStatus$".

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/grid/GridModel.h"
#include "workspaces/frame/core/GridJsonExport.h"
#include "workspaces/frame/core/WorkspaceGrid.h"
#include <memory>
#include <optional>

class THttpCli;
class TSslHttpCli;

// Where the window stands with its cluster: one HTTP client (exactly one of
// cli and cliSsl), the administration and view base addresses, the data
// ports' host and the selected bucket's data port (0 until a load found it).
struct TCouchbaseConnection {
  THttpCli* cli = nullptr;
  TSslHttpCli* cliSsl = nullptr;
  std::string URL;
  std::string restURL;
  std::string bucketHost;
  int bucketPort = 0;

  // Points the client in use at the administration port or at the view port.
  void useAdminURL();
  void useRestURL();
};

// The counters of one load: E the documents to expect, G the rows in the
// grid when the load began, T the rows this load may add, skip the view
// offset of its first page and pageSize the rows asked for per page (0: the
// whole view at once).
struct TCouchbaseLoadCounters {
  int64_t expected = 0;
  int64_t inGrid = 0;
  int64_t target = 0;
  int64_t skip = 0;
  int64_t pageSize = 0;
};

// The counters of a load. A row limit that is not 0 and below E gives
// T = the row limit (not in mode "all"); otherwise T = E - G (never below
// 0). Paging continues after `readRows`, the rows earlier loads read that
// are still stored. With row limit 0 the refresh reads the whole view in
// one answer; a later page or "all" then asks for the T remaining rows at
// skip, so a grid holding the whole view gets nothing added twice.
TCouchbaseLoadCounters couchbaseLoadCounters(GridPageMode mode, int64_t rowLimit, double expected,
                                             int64_t gridRows, int64_t readRows);

// The column of a member: the first column whose member name
// (memberNameOfColumn) equals the name exactly (letter case counts, so
// "ID" does not land in the key column "id"); -1 when none.
int memberColumnIndex(const GridModel& grid, const std::string& name);
// Appends the column of a member; "id" and "key" (any letter case) are
// read-only.
int addMemberColumn(GridModel& grid, const std::string& name);

// Appends one view row to the grid: its "id" (its key exactly as stored)
// (and on the query grid its
// "key"), then the members of its "value" when that is an object, else of
// the row itself, each in its member column (created when new), except a
// member named exactly "id". Gives the new row; nullptr, adding nothing, for
// a row without "value".
GridRow* addCouchbaseViewRow(GridModel& grid, const nlohmann::ordered_json& row, bool withKey);

// Why a new attribute column cannot be added to the grid, or empty:
// "Atribute name is not specified.", "Unable to specify reserved attribute
// name id." (any letter case), "Attrubute already exists." (a column of that
// caption, any letter case).
std::string couchbaseNewAttributeError(const GridModel& grid, const std::string& name);

// Writes a document confirmed in the JSON view into the grid: into the row
// of the document's "id" (couchRowOfKey over the first column captioned
// "id", any letter case: the focused row when its key is exactly that id,
// else the first row holding it exactly, else one holding it trimmed in any
// letter case), which becomes "Changed" when unmarked; otherwise into the
// focused row, or a new appended row when none is focused, which becomes
// "Inserted" when unmarked (a row whose cells all keep their values is not
// marked). Every visible cell of the row is emptied first;
// each member goes into its column (exact name, created when new, width
// 100), valued as the loads value it, except that a text the user changed
// from the document the viewer showed for the row (`shownOf`) is carried as
// given (viewerMemberCell). The view's read-only "key" column keeps its
// cell as read, as the grid does. Gives the row.
GridRow* applyCouchbaseJsonDocument(GridModel& grid, GridRow* focused, const nlohmann::ordered_json& document,
                                    const std::function<nlohmann::ordered_json(const GridRow&)>& shownOf = {});

// How the grid JSON export writes the window's rows: text that writes back
// as the same number is that number ("12"; "007" stays text), JSON object
// or list text is nested, and a nested object or list without members is
// left out.
std::unique_ptr<TGridJsonRules> couchbaseGridJsonRules();

// Whether a map function emits each document whole: every emit() call's
// value (its second argument) is the function's first parameter, the
// document, as the default map function's is. A view of such a function
// shows each stored document as it was; any other may show a part.
bool couchbaseMapEmitsWholeDocuments(const std::string& mapFunction);

enum class TCouchbaseMessage { Information, Error };

// The loader of one of the window's grids.
class TCouchbaseViewLoader : public IGridLoader {
 public:
  TCouchbaseViewLoader(TCouchbaseConnection& connection, bool queryGrid);

  // What the next load reads: the bucket, the map function (as the user
  // wrote it) and the view parameters.
  std::string bucket;
  std::string mapFunction;
  std::string parameters;
  // The bucket the grid's rows were read from and its data port (set by a
  // refresh): their further pages are read from it and their post writes to
  // it, whichever bucket the window shows by then.
  std::string rowsBucket;
  int rowsPort = 0;
  // Whether a post of the grid's rows, the window showing the bucket
  // `shown`, goes to another bucket (the one they were read from, by
  // rowsPort) than the one shown.
  bool postsElsewhere(const std::string& shown) const;
  // The question before that post: it names the bucket when it is not the
  // one shown.
  std::string postQuestion(const std::string& shown) const;
  // Whether view errors are also shown as a dialog (the window's loads).
  bool showViewErrors = true;

  // Reads the stored values of a page's keys by key (the data port): each
  // key found gets its value's bytes. A view shows numbers as a JavaScript
  // reader holds them (30 digits as 17, 1e400 as null); the stored text
  // holds every digit, and the rows' cells are filled from it. Unset, or
  // for keys it does not give, a row shows what the view showed; a key it
  // could not read is given in `unread` with why (a key it neither gives
  // nor names was not found).
  struct TStoredValues {
    std::unordered_map<std::string, std::string> values;
    std::unordered_map<std::string, std::string> unread;
  };
  std::function<TStoredValues(const std::vector<std::string>& keys)> readStored;

  // Called when a load starts (bucketPort is 0 again) and when the data
  // port is known.
  std::function<void()> onLoadStarted;
  std::function<void(int port)> onPortFound;
  // The load's messages for the user.
  std::function<void(TCouchbaseMessage, const std::string&)> onMessage;
  // After every load, also a failed one; valueView: the query grid shows
  // plain view values and was made read-only.
  std::function<void(bool valueView)> onLoadFinished;

  void loadGrid(GridModel& grid, const TGridLoadRequest& request) override;
  // "Load Progress :: loaded of T documents loaded." with trunc(loaded / T
  // x 100) percent (0 while T is 0).
  std::string progressText(int64_t rowsAdded, int& percent) const override;
  // "Bucket Status :: " and the grid's rows, " documents loaded. ", once the
  // load finished reading; "Bucket Status :: 0 documents loaded." when it
  // stopped after it began reading; empty when it stopped before.
  std::string statusText(const GridModel& grid) const override;
  bool hidesGridWhileLoading() const override { return true; }

  // What a loaded row was read as: its view value (a document, or a value
  // that is no JSON object: the JSON value, or the Base64 text of bytes
  // that are not JSON); nullptr for other rows. Posting checks the stored
  // value against it.
  const nlohmann::ordered_json* documentOf(const GridRow* row) const;
  // Whether a loaded row's value is its whole stored document (read through
  // a map function that emits each document whole), so that a member
  // another client added since the read shows as a change; false for rows
  // of map functions that may emit a part and for rows without a read
  // state.
  bool wholeDocumentOf(const GridRow* row) const;
  // The whole stored document a loaded row of a map function that may emit
  // a part was read with (the view row's included document, in the form a
  // view shows it); nullptr when the view gave none (the user's own
  // "include_docs" parameter) and for rows read whole.
  const nlohmann::ordered_json* includedDocumentOf(const GridRow* row) const;
  // What a loaded row shows: its view value with each member (each value)
  // that holds what the view showed taken from the stored text read by key,
  // numbers by their text (parseExactJsonText), so that every digit shows
  // and a change of digits is a change; the view value where none was read.
  // The JSON viewer shows a row's unchanged members from it. nullptr for
  // rows without a read state.
  const nlohmann::ordered_json* shownDocumentOf(const GridRow* row) const;
  // The stored value a loaded row was read with by key (readStored), read
  // with numbers by their text; nullptr when it was not read (or is no
  // JSON). Posting checks that the stored value is still this very value,
  // so that another client's change of digits a double does not hold is a
  // change too.
  const nlohmann::ordered_json* storedValueOf(const GridRow* row) const;
  // Why a loaded row's stored value was not read by key (readStored set,
  // the page's read failed or did not give its key); nullptr when it was
  // read, or nothing was to be read. Such a row shows the view's values,
  // and posting does not take them for the stored state where a double
  // cannot hold what is stored (couchbaseUnreadError).
  const std::string* unreadReasonOf(const GridRow* row) const;
  // After a load whose rows were not all read by key: how many were not,
  // and why (empty when all were). The load says it once, as information.
  std::string unreadByKeyText() const;
  // Keeps the document a row was written as (whole, in the form a view
  // shows it: viewedForm, and as it shows, by the numbers' texts), with the
  // text written (the stored value from then on, when given); forgets a
  // deleted row's.
  void keepDocument(const GridRow* row, nlohmann::ordered_json document, const std::string* written = nullptr);
  void forgetDocument(const GridRow* row);
  // Undo put the copy `now` in the place of the loaded row `was`: what that
  // row was read (or last written) as is now's. A view may emit several
  // rows of one document, each of other members, so this goes by the row,
  // never by the document's key.
  void rowRestored(const GridRow* was, const GridRow* now);
  // The keys whose last write or deletion got no answer (a cancelled wait,
  // a time-out), each with the text that write sent (empty for a deletion)
  // and the members it changed: their next write takes a stored value that
  // already holds it as its own write, not as another client's change.
  // `from`: the row that sent it (a view may show a document in several
  // rows; the others sent nothing).
  struct TLostWrite {
    std::string text;
    std::vector<std::string> members;
  };
  void keepAnswerLost(const std::string& key, bool lost, std::string text = {},
                      std::vector<std::string> members = {}, const GridRow* from = nullptr) {
    if (lost) {
      FAnswerLost[key] = {std::move(text), std::move(members)};
      if (from) FSentFrom[key].insert(from);
    } else {
      FAnswerLost.erase(key);
      FSentFrom.erase(key);
    }
  }
  bool answerLost(const std::string& key) const { return FAnswerLost.count(key) > 0; }
  // An added row whose add got no answer, with the key it was sent under
  // (the document may be stored under it): kept until the row is stored.
  void keepAddSentUnder(const GridRow* row, const std::string& key) {
    if (key.empty())
      FAddsSent.erase(row);
    else
      FAddsSent[row] = key;
  }
  // The key an added row's unanswered add was sent under, or nullptr.
  const std::string* addSentUnder(const GridRow* row) const {
    const auto it = FAddsSent.find(row);
    return it == FAddsSent.end() || !answerLost(it->second) ? nullptr : &it->second;
  }
  // Whether a stored row's change or deletion was sent without an answer:
  // the key the row was read with (its copy's "id" cell) has such a write
  // kept, sent from this row, so the document may hold what the row shows.
  // Undo keeps the row, and its next post reads back and settles it.
  bool writeSentUnanswered(const GridModel& grid, const GridRow* row) const;
  // The key's write whose answer was lost, when it stored a value.
  const TLostWrite* lostWrite(const std::string& key) const {
    const auto it = FAnswerLost.find(key);
    return it == FAnswerLost.end() || it->second.text.empty() ? nullptr : &it->second;
  }

  // Whether the grid shows view results that are not documents: a row read
  // since the last Refresh whose view "value" was no JSON object (what the
  // rows are, never a column's caption: a document may have a member
  // "value"). Such a query grid is read-only.
  bool showsViewValues() const { return FValueRows; }

  // The counters of the last load and whether it read through to its end.
  const TCouchbaseLoadCounters& counters() const { return FCounters; }
  // The view answers read by the last load (the pages asked for).
  int pagesRead() const { return FPages; }

 private:
  void load(GridModel& grid, const TGridLoadRequest& request);
  void message(TCouchbaseMessage kind, const std::string& text);

  TCouchbaseConnection& FConnection;
  bool FQueryGrid;
  TCouchbaseLoadCounters FCounters;
  int FPages = 0;
  enum class Stage { Before, Reading, Finished } FStage = Stage::Before;
  // What each row was read as, with the key it was read under: an entry
  // whose row went (an undo) never speaks for another row at its address.
  struct ReadState {
    std::string key;
    nlohmann::ordered_json value;
    bool whole = false;
    nlohmann::ordered_json included;  // the whole document read with a part
    nlohmann::ordered_json shown;     // what the row shows (null: the value)
    std::optional<nlohmann::ordered_json> stored;  // the stored value read by key
    std::string unread;                            // why the stored value was not read by key
  };
  bool FWholeDocuments = false;  // the last load's map function emits documents whole
  bool FValueRows = false;
  // Where the last view row read stands in its view (its "key" and "id"),
  // null before the first; and how often each document id was read at that
  // key. A later page reads on from there by key, so records added or
  // removed before it neither come twice nor push one out of sight, as an
  // offset would; the rows read at that key that come again are passed over
  // by document id, as often as they were read.
  nlohmann::ordered_json FLastPlace;
  std::map<std::string, int64_t> FReadAtLastKey;
  std::unordered_map<const GridRow*, ReadState> FDocuments;
  std::unordered_map<std::string, TLostWrite> FAnswerLost;
  // The rows that sent a key's writes kept in FAnswerLost.
  std::unordered_map<std::string, std::unordered_set<const GridRow*>> FSentFrom;
  std::unordered_map<const GridRow*, std::string> FAddsSent;
  // The last load's rows not read by key, counted by why, in the order met.
  std::vector<std::pair<std::string, int>> FUnread;
  const ReadState* stateOf(const GridRow* row) const;
};

// ---- Header and picker ------------------------------------------------------

// The header caption while a load starts: "Couchbase ::" and the
// connection's " (host:port)"; once the data port is known "Couchbase :: ",
// the bucket, ":", the port and the same.
std::string couchbaseLoadingCaption(const std::string& jsonConnection);
std::string couchbaseBucketCaption(const std::string& bucket, int port, const std::string& jsonConnection);

// The data port whose writes need the bucket's SASL password.
inline constexpr int kCouchbaseSaslPort = 11211;

// The picker's new data-source description: "bucket", "parameters",
// "query" and "saslpwd", trimmed texts in that order, the password empty
// when its field is read-only. False with the message when no bucket is
// selected or an editable password field is empty.
bool couchbaseDataSource(const std::string& bucket, const std::string& parameters, const std::string& query,
                         const std::string& password, bool passwordEditable, std::string& description,
                         std::string& error);
