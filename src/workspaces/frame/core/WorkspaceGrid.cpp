#include "workspaces/frame/core/WorkspaceGrid.h"

#include <QString>
#include <algorithm>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "access/bson/DocumentConversions.h"
#include "platform/grid/GridRows.h"
#include "shell/core/JSONText.h"
#include "workspaces/frame/core/WorkspaceKind.h"

namespace {

bool noValue(const Variant& v) { return v.isNull() || v.isEmpty(); }

bool hasStatus(const GridModel& grid, const GridRow* row, const char* status) {
  const Variant s = grid.rowStatus(row);
  return s.isText() && s.text() == status;
}

bool captionHolds(const std::string& caption, const char* part) {
  return QString::fromStdString(caption).contains(QLatin1String(part), Qt::CaseInsensitive);
}

// A grid the frame edits tracks its changes: a change list and a status column.
void ensureTracking(GridModel& grid) {
  if (!grid.hasChangeList()) grid.enableChangeList();
  if (!grid.hasChangeStatusColumn()) grid.addChangeStatusColumn();
}

// The contract's final steps: copies for the rows the load added after the
// first `before` top-level rows, a new status column. Gives the rows added.
// The marks of rows changed, added or deleted and not yet posted go over
// to the new column: a further page must not make them look unchanged (a
// post would then pass over them, their changes still shown).
int64_t finishLoad(GridModel& grid, int before) {
  grid.beginUpdate();
  int64_t added = 0;
  for (int i = std::max(0, before); i < grid.topRowCount(); ++i) {
    GridRow* row = grid.topRow(i);
    if (row->copyOf()) continue;
    keepRowCopy(row);
    ++added;
  }
  std::vector<std::pair<GridRow*, Variant>> marks;
  if (grid.hasChangeStatusColumn() && grid.hasChangeList())
    for (GridRow* row : grid.changeList())
      if (Variant mark = grid.rowStatus(row); !mark.isNull() && !mark.isEmpty())
        marks.emplace_back(row, std::move(mark));
  grid.addChangeStatusColumn();
  for (auto& [row, mark] : marks) grid.setRowStatus(row, mark);
  grid.endUpdate();
  return added;
}

}  // namespace

const char* loadModeName(GridPageMode mode) {
  switch (mode) {
    case GridPageMode::NextPage:
      return "nextPage";
    case GridPageMode::All:
      return "all";
    case GridPageMode::Refresh:
      break;
  }
  return "refresh";
}

int64_t TGridLoadRequest::rowsLeft(int64_t added) const {
  if (mode == GridPageMode::All || rowLimit <= 0) return -1;
  return std::max<int64_t>(0, rowLimit - added);
}

int64_t runGridLoad(GridModel& grid, IGridLoader& loader, GridPageMode mode, int64_t rowLimit,
                    TGridLoadState& state, std::function<bool(int64_t)> progress) {
  if (!grid.hasChangeList()) grid.enableChangeList();
  if (mode == GridPageMode::Refresh) {
    grid.beginUpdate();
    grid.setFocusedRow(nullptr);
    clearGridRows(&grid);
    grid.clearColumns();
    grid.endUpdate();
    state.storedRows = 0;
  }
  const int before = grid.topRowCount();
  TGridLoadRequest request;
  request.mode = mode;
  request.rowLimit = std::max<int64_t>(0, rowLimit);
  request.skip = mode == GridPageMode::Refresh ? 0 : state.storedRows;
  request.progress = std::move(progress);
  std::exception_ptr failure;
  try {
    loader.loadGrid(grid, request);
  } catch (...) {
    failure = std::current_exception();
  }
  // A loader that failed in the middle of an update leaves it open.
  while (grid.isUpdating()) grid.endUpdate();
  const int64_t added = finishLoad(grid, before);
  state.storedRows += added;
  if (failure) std::rethrow_exception(failure);
  return added;
}

void acceptPostedChanges(GridModel& grid, TGridLoadState& state) {
  int64_t deleted = 0;
  for (const GridRow* row : grid.changeList())
    if (!row->isVisible() && row->copy() && hasStatus(grid, row, kStatusDeleted)) ++deleted;
  state.storedRows = std::max<int64_t>(0, state.storedRows - deleted);
  acceptGridChanges(&grid);
}

void acceptPostedRows(GridModel& grid, TGridLoadState& state, size_t count) {
  const std::vector<GridRow*> list = grid.changeList();
  count = std::min(count, list.size());
  grid.clearChangeList();
  for (size_t i = 0; i < count; ++i) grid.addToChangeList(list[i]);
  acceptPostedChanges(grid, state);
  for (size_t i = count; i < list.size(); ++i) grid.addToChangeList(list[i]);
}

void acceptWrittenRows(GridModel& grid, TGridLoadState& state, const std::vector<const GridRow*>& written) {
  const std::vector<GridRow*> list = grid.changeList();
  std::vector<GridRow*> ordered;
  for (GridRow* row : list)
    if (std::find(written.begin(), written.end(), row) != written.end()) ordered.push_back(row);
  const size_t count = ordered.size();
  for (GridRow* row : list)
    if (std::find(written.begin(), written.end(), row) == written.end()) ordered.push_back(row);
  grid.clearChangeList();
  for (GridRow* row : ordered) grid.addToChangeList(row);
  acceptPostedRows(grid, state, count);
}

std::vector<int> changedColumns(const GridModel& grid, const GridRow* row) {
  std::vector<int> changed;
  if (!row) return changed;
  const GridRow* copy = row->copy();
  for (int c : grid.visibleColumns()) {
    if (copy ? !sameCellValue(row->value(c), copy->value(c)) : !noValue(row->value(c))) changed.push_back(c);
  }
  return changed;
}

GridRow* addWorkspaceRow(GridModel& grid, bool booleanDefaults, bool keepReadOnly) {
  if (grid.visibleColumns().empty()) return nullptr;
  ensureTracking(grid);
  grid.beginUpdate();
  if (!keepReadOnly)
    for (int c = 0; c < grid.columnCount(); ++c)
      if (c != grid.changeStatusColumn()) grid.setColumnReadOnly(c, false);
  GridRow* row = grid.addInsertedRow();
  if (!booleanDefaults)
    for (int c = 0; c < grid.columnCount(); ++c)
      if (captionHolds(grid.column(c).caption, "(boolean)")) grid.setValue(row, c, Variant::Null());
  grid.endUpdate();
  return row;
}

int deleteWorkspaceRows(GridModel& grid, const TAddSentUnanswered& sentUnanswered, int* kept) {
  if (kept) *kept = 0;
  GridRow* focused = grid.focusedRow();
  if (!focused) return 0;
  ensureTracking(grid);
  std::vector<GridRow*> rows = grid.selectedRows();
  if (std::find(rows.begin(), rows.end(), focused) == rows.end()) rows.push_back(focused);
  int handled = 0;
  grid.beginUpdate();
  for (GridRow* row : rows) {
    if (!grid.isShown(row)) continue;
    const bool inserted = hasStatus(grid, row, kStatusInserted);
    if (inserted && sentUnanswered && sentUnanswered(row)) {
      // Sent without an answer, it may be stored: its next post settles it.
      // Also a loaded row made a new record (the JSON viewer's new _id): a
      // deletion of the record it was read as would forget the new one.
      if (kept) ++*kept;
    } else if (inserted && !row->copy()) {
      grid.freeRow(row);  // never stored: nothing to delete on the server
    } else {
      grid.markRowDeleted(row);
    }
    ++handled;
  }
  grid.endUpdate();
  return handled;
}

int undoWorkspaceChanges(GridModel& grid, const TAddSentUnanswered& sentUnanswered,
                         const TAddSentUnanswered& writeSentUnanswered, int* keptWrites,
                         TRestoredRows* restored) {
  int kept = 0;
  // The stored rows on the list and their copies, one of which takes each
  // row's place when the row is taken back.
  TRestoredRows copies;
  if (restored)
    for (const GridRow* row : grid.changeList())
      if (row->copy()) copies.emplace_back(row, row->copy());
  undoGridChanges(&grid, [&](const GridRow* row) {
    // A loaded row made a new record too: undone, it would forget the
    // record its post may have stored.
    if (hasStatus(grid, row, kStatusInserted) && sentUnanswered && sentUnanswered(row)) {
      ++kept;
      return true;
    }
    if (row->copy() && writeSentUnanswered && writeSentUnanswered(row)) {
      if (keptWrites) ++*keptWrites;
      return true;
    }
    return false;
  });
  // (A kept row keeps its copy; a copy that took its row's place is a copy
  // no more.)
  if (restored)
    for (const auto& [row, copy] : copies)
      if (!copy->copyOf()) restored->emplace_back(row, copy);
  return kept;
}

std::string addSentUnansweredText(int rows) {
  const bool one = rows == 1;
  std::string text = one ? "The added row was" : std::to_string(rows) + " added rows were";
  text += " sent without an answer, and whether ";
  text += one ? "it was stored is unknown: it stays as it is."
              : "they were stored is unknown: they stay as they are.";
  text += " Post ";
  text += one ? "it" : "them";
  text += " again, which reads back what is stored first, to settle that; then ";
  text += one ? "it" : "they";
  return text + " can be deleted.";
}

std::string writeSentUnansweredText(int rows) {
  const bool one = rows == 1;
  std::string text =
      one ? "The changed or deleted row was" : std::to_string(rows) + " changed or deleted rows were";
  text += " sent without an answer, and whether ";
  text += one ? "it was stored is unknown: it stays as it is."
              : "they were stored is unknown: they stay as they are.";
  text += " Post ";
  text += one ? "it" : "them";
  return text + " again, which reads back what is stored first, to settle that.";
}

bool clearWorkspaceCell(GridModel& grid, GridRow* row, int column, const TWorkspaceKind& kind) {
  if (!row || column < 0 || column >= grid.columnCount()) return false;
  // A cell the grid lets no one type into is not cleared either.
  if (grid.column(column).readOnly) return false;
  if (isProtectedColumn(kind, grid.column(column).caption)) return false;
  // The key a stored row is written under.
  if (row->copy() && !kind.keyColumn.empty() &&
      QString::fromStdString(grid.column(column).caption).trimmed().compare(QString::fromStdString(kind.keyColumn),
                                                                             Qt::CaseInsensitive) == 0)
    return false;
  ensureTracking(grid);
  grid.setValue(row, column, Variant::Null());
  grid.markRowChanged(row);
  return true;
}

std::string selectionStatusText(const GridModel& grid) {
  // The total is the rows the user sees: a deleted row waiting for its post
  // (hidden) and the hidden copies do not count, an added row does. Halving
  // the top-level rows (gridRowCount) miscounts as soon as either exists.
  int shown = 0;
  for (int i = 0; i < grid.topRowCount(); ++i) {
    const GridRow* row = grid.topRow(i);
    if (row->isVisible() && !row->copyOf()) ++shown;
  }
  return "Selected :: " + std::to_string(grid.selectedRows().size()) + " of total " + std::to_string(shown);
}

bool nextPageLoads(int lastInView, int rowsInView, int rowCount) {
  return static_cast<long long>(lastInView) + rowsInView > rowCount - 1;
}

int topBelowDock(int top, int dockHeight) { return top <= dockHeight ? dockHeight + 5 : top; }

bool takesButtonsOnlyEditor(const Variant& value, const std::string& caption, bool binaryByCaption) {
  if (noValue(value)) return false;
  if (value.isText() && value.text().empty()) return false;
  std::optional<nlohmann::ordered_json> unused;
  if (isJSONText(value, unused, false)) return false;
  if (binaryByCaption) return captionHolds(caption, "(blob)");
  return isBinaryValue(value, true);
}

nlohmann::ordered_json parseDataSource(const std::string& text) {
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(text, nullptr, false);
  if (!j.is_object()) return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
  return j;
}

EPostCancelled::EPostCancelled(size_t posted, size_t notSent, size_t changed)
    : std::runtime_error(cancelledPostText(posted, notSent, changed)),
      posted(posted),
      notSent(notSent),
      changed(changed) {}

namespace {

// "N of M changed rows were posted", after `head`.
std::string postedCountText(std::string head, size_t posted, size_t changed) {
  head.append(std::to_string(posted)).append(" of ").append(std::to_string(changed));
  return head.append(changed == 1 ? " changed row was posted" : " changed rows were posted");
}

}  // namespace

std::string cancelledPostText(size_t posted, size_t notSent, size_t changed) {
  std::string text = postedCountText("The post was cancelled. ", posted, changed);
  if (notSent > 0)
    text.append("; ")
        .append(std::to_string(notSent))
        .append(notSent == 1 ? " was" : " were")
        .append(" not sent and stay")
        .append(notSent == 1 ? "s" : "")
        .append(" marked");
  return text.append(".");
}

void postGridChanges(GridModel& grid, TGridLoadState& state, const std::function<void(GridRow*)>& store,
                     const std::function<void(GridRow*)>& remove, const TPostStep& step) {
  const std::vector<GridRow*> list = grid.changeList();
  size_t written = 0;
  try {
    for (GridRow* row : list) {
      if (step && !step(written, list.size()))
        throw EPostCancelled(written, list.size() - written, list.size());
      if (hasStatus(grid, row, kStatusInserted) || hasStatus(grid, row, kStatusChanged))
        store(row);
      else if (hasStatus(grid, row, kStatusDeleted))
        remove(row);
      ++written;
    }
  } catch (...) {
    acceptPostedRows(grid, state, written);
    throw;
  }
  acceptPostedChanges(grid, state);
}

std::string unansweredPostText(const std::string& reason, size_t posted, size_t changed) {
  std::string text = postedCountText(reason + " ", posted, changed);
  if (posted < changed)
    text.append("; whether the row being posted then was stored is not known (Refresh reads it back)");
  return text.append(".");
}

std::string unpostedRestText(const std::string& reason, size_t posted, size_t changed) {
  std::string text = postedCountText(reason + " ", posted, changed);
  if (posted < changed)
    text.append("; the other ")
        .append(std::to_string(changed - posted))
        .append(changed - posted == 1 ? " stays marked" : " stay marked");
  return text.append(".");
}
