#pragma once

// The shared routines every database window, dialog and load worker uses on
// its grids, as free functions over GridModel (which holds the logic; see
// GridModel.h for the change-tracking convention).

#include <functional>
#include <string>

#include "platform/grid/GridModel.h"

// Index of the first column of the row's grid captioned "$ChangeStatus$"
// (letter case ignored); the last column's index when there is none. -1 for
// an absent row.
int changeStatusColumn(const GridRow* row);

// Gives a row its hidden copy: a new invisible row right after it holding
// the same values, to which the row then refers. Nothing when the row is
// absent or already has a copy.
void keepRowCopy(GridRow* row);

// The number of documents in a tracked grid: its top-level rows / 2, rounded
// down (rows and their hidden copies alternate); 0 for an absent grid.
int gridRowCount(const GridModel* grid);

// Returns every marked row to its state as read: a changed row is replaced by
// its copy, a deleted row reappears as its copy, an inserted row goes; each
// restored row gets a fresh copy. Walks the change list from the last row to
// the first (every top-level row without a list) and empties the list. The
// grid is left without a focused row. A marked row `keep` names stays as it
// is, marked and listed. Nothing for an absent grid.
void undoGridChanges(GridModel* grid, const std::function<bool(const GridRow*)>& keep = {});

// After a successful post: every visible marked row is unmarked and gets a
// fresh copy of its values; hidden (deleted) rows stay as they are. Empties
// the change list. Nothing for an absent grid.
void acceptGridChanges(GridModel* grid);

// Removes every row (and empties the change list); the columns stay.
void clearGridRows(GridModel* grid);

// The first column whose caption matches the name, or -1. Name and caption
// are compared ignoring letter case, each cut before its first "(" and
// trimmed when it holds one ("Name (String)" finds "NAME (Text)").
int columnIndexByName(const GridModel* grid, const std::string& name);
// The first column whose whole caption is "_id" in any letter case; -1 when
// there is none.
int findIdColumn(const GridModel& grid);
