#pragma once

// The window-free part of the workspace frame: its loads, row commands and
// the texts and positions its grids show, as routines over GridModel.
//
// Loads. A window fills each of its two grids through a loader (IGridLoader)
// that the frame calls in one of three modes:
//  - Refresh: the frame empties the grid (rows, change list, columns); the
//    loader reads at most rowLimit rows and builds the columns;
//  - NextPage: the loader appends at most rowLimit further rows;
//  - All: the loader appends every remaining row.
// rowLimit 0 means no limit. Paged loaders continue after `skip` rows: the
// rows earlier loads read from the server that are still stored there (a
// posted deletion takes one off; rows the user added do not count). Loaders
// that keep a server cursor of their own may ignore it.
// Whatever the loader does, also when it throws, the frame then gives every
// new row its hidden copy and re-creates the hidden "$ChangeStatus$" column
// as the last column (runGridLoad).

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/grid/GridModel.h"
#include "shell/core/CellTyping.h"  // sameCellValue

struct TWorkspaceKind;

// "refresh", "nextPage", "all".
const char* loadModeName(GridPageMode mode);

struct TGridLoadRequest {
  GridPageMode mode = GridPageMode::Refresh;
  int64_t rowLimit = 0;  // rows per page; 0 for no limit (All reads everything anyway)
  int64_t skip = 0;      // stored rows already read (0 for Refresh)
  // Called by the loader after each row it added, with the rows added so
  // far; false asks the loader to stop (the user cancelled).
  std::function<bool(int64_t rowsAdded)> progress;

  // The number of rows this load may still add after `added` rows: -1 for
  // no bound (All, or no limit).
  int64_t rowsLeft(int64_t added) const;
  bool keepGoing(int64_t rowsAdded) const { return !progress || progress(rowsAdded); }
};

class IGridLoader {
 public:
  virtual ~IGridLoader() = default;
  // Appends rows (and, on Refresh, columns) to the grid.
  virtual void loadGrid(GridModel& grid, const TGridLoadRequest& request) = 0;
  // The progress window's line and percentage after `rowsAdded` rows of
  // the running load; empty: the frame's own "Load Progress :: " and the
  // rows, with its percentage of the row limit.
  virtual std::string progressText(int64_t rowsAdded, int& percent) const { return {}; }
  // The status bar's text after a load of the grid; empty: the frame's
  // selection text.
  virtual std::string statusText(const GridModel& grid) const { return {}; }
  // Whether the grid's view is hidden while the load adds rows.
  virtual bool hidesGridWhileLoading() const { return false; }
};

// What the frame keeps per grid between loads.
struct TGridLoadState {
  int64_t storedRows = 0;  // rows read by loads that are still stored
};

// Runs one load under the frame's contract (see above) and gives the number
// of rows it added. A loader's exception reaches the caller after the
// contract's final steps.
int64_t runGridLoad(GridModel& grid, IGridLoader& loader, GridPageMode mode, int64_t rowLimit,
                    TGridLoadState& state, std::function<bool(int64_t)> progress = {});

// A window's post succeeded: counts the posted deletions of stored rows off
// the state and accepts the grid's changes (acceptGridChanges).
void acceptPostedChanges(GridModel& grid, TGridLoadState& state);
// A post that stopped at a failing row: accepts the first `count` rows of
// the change list as posted (their deletions lower the stored-row count);
// the others stay listed in order.
void acceptPostedRows(GridModel& grid, TGridLoadState& state, size_t count);

// A post that wrote some rows of the change list, in any order, before it
// failed: those rows are accepted as posted (as acceptPostedRows does), the
// others stay listed in their order.
void acceptWrittenRows(GridModel& grid, TGridLoadState& state, const std::vector<const GridRow*>& written);

// The message of a post whose wait for the server's answer ended without
// one (cancelled, or the time-out): the reason, how many of the changed rows
// were posted, and that the row being written then may or may not be stored.
std::string unansweredPostText(const std::string& reason, size_t posted, size_t changed);
// The message of a post that stopped at a row the server did not take
// because it went away (no connection, the connection ended; the row read
// back as not stored): the reason, how many of the changed rows were
// posted, and that the others stay marked.
std::string unpostedRestText(const std::string& reason, size_t posted, size_t changed);

// A post's progress, asked before each row is sent (and before each check a
// post reads first): how many changed rows are posted so far, of how many.
// False once the user has cancelled: nothing more is sent.
using TPostStep = std::function<bool(size_t posted, size_t changed)>;

// What a post stopped by the user's Cancel between two rows raises, after
// the rows written before are accepted: those are posted, the row in
// flight had its answer, and the rest were not sent and keep their marks.
class EPostCancelled : public std::runtime_error {
 public:
  EPostCancelled(size_t posted, size_t notSent, size_t changed);
  size_t posted, notSent, changed;
};

// The message of such a post: how many of the changed rows were posted and
// how many were not sent.
std::string cancelledPostText(size_t posted, size_t notSent, size_t changed);

// Writes a grid's change list in its order: `store` for rows marked
// "Inserted" or "Changed", `remove` for rows marked "Deleted", then accepts
// the changes. When a row fails, the rows written before it are accepted
// (acceptPostedRows), that row and the later ones keep their marks, and the
// exception goes on to the caller. `step`, when given, is asked before each
// row; a Cancel there raises EPostCancelled the same way.
void postGridChanges(GridModel& grid, TGridLoadState& state, const std::function<void(GridRow*)>& store,
                     const std::function<void(GridRow*)>& remove, const TPostStep& step = {});

// The visible columns whose cells differ from the row's hidden copy, in
// column order: what a post of the row writes. A row without a copy (a new
// row) gives every visible column that holds a value.
std::vector<int> changedColumns(const GridModel& grid, const GridRow* row);

// ---- Row commands --------------------------------------------------------

// "Add record": nothing (nullptr) on a grid without visible columns.
// Otherwise a new first row, focused, marked "Inserted" and listed, every
// column editable (unless keepReadOnly); with booleanDefaults its
// "(boolean)" columns are "False".
GridRow* addWorkspaceRow(GridModel& grid, bool booleanDefaults, bool keepReadOnly = false);

// Whether an added row was sent and got no answer (a lost answer, a
// time-out, a Cancel during the post): it may be stored, so it is not
// dropped as one never stored; its next post reads back and settles it.
using TAddSentUnanswered = std::function<bool(const GridRow*)>;

// "Delete record": every shown row that is selected or focused. A row
// marked "Inserted" that `sentUnanswered` names (its add may be stored)
// stays as it is, also one with a hidden copy, and `kept` (when given)
// counts it. Any other row never stored (marked "Inserted", without a
// hidden copy) leaves the grid and the change list. The others are hidden,
// marked "Deleted" and listed. Gives the number of rows handled (deleted or
// kept); 0 without a focused row.
int deleteWorkspaceRows(GridModel& grid, const TAddSentUnanswered& sentUnanswered = {}, int* kept = nullptr);

// "Undo changes" (undoGridChanges), except that a row marked "Inserted"
// that `sentUnanswered` names (with a hidden copy or without) stays as it
// is, marked and listed. Gives the number of rows kept so. A stored row
// (with a hidden copy) that `writeSentUnanswered` names, its change or
// deletion sent without an answer, stays so too: taken back to its values
// as read, it would show as unwritten what may be stored. `keptWrites`
// (when given) counts those. `restored` (when given) gets each stored row
// taken back, with the row that stands in its place now (its copy): what a
// window keeps of the row as read goes with it.
using TRestoredRows = std::vector<std::pair<const GridRow*, const GridRow*>>;
int undoWorkspaceChanges(GridModel& grid, const TAddSentUnanswered& sentUnanswered,
                         const TAddSentUnanswered& writeSentUnanswered = {}, int* keptWrites = nullptr,
                         TRestoredRows* restored = nullptr);

// What Delete and Undo say of the added rows they kept because their add
// got no answer.
std::string addSentUnansweredText(int rows);
// What Undo says of the stored rows it kept because their change or
// deletion got no answer.
std::string writeSentUnansweredText(int rows);

// "Clear data": the cell becomes Null and the row is marked changed, unless
// the column is read-only (as the grid shows it: a view's key, a key sent
// without an answer), is protected for the kind or is the kind's key column
// of a stored row. False when nothing was done.
bool clearWorkspaceCell(GridModel& grid, GridRow* row, int column, const TWorkspaceKind& kind);

// ---- Texts and positions ---------------------------------------------------

// "Selected :: " + selected rows + " of total " + the rows shown (hidden
// copies and deleted rows not yet posted left out).
std::string selectionStatusText(const GridModel& grid);

// The next-page button loads the next page when one screen below the last
// row in view lies past the last row (the target row otherwise comes from
// nextPageRow of shell/core/JsonGrid.h).
bool nextPageLoads(int lastInView, int rowsInView, int rowCount);

// A window's top that is not below the main window's dock moves 5 pixels
// below it.
int topBelowDock(int top, int dockHeight);

// Whether a cell takes the buttons-only editor (its value changes only
// through the value panel): not Null, not empty text, not JSON text, and a
// binary column (by caption holding "(blob)" when the kind says so, else by
// the value being binary).
bool takesButtonsOnlyEditor(const Variant& value, const std::string& caption, bool binaryByCaption);

// A data-source description for the picker: its JSON object, or a
// discarded value when the text is no JSON object.
nlohmann::ordered_json parseDataSource(const std::string& text);
