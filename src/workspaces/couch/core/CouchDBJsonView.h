#pragma once

// Writing a document edited in the JSON viewer back into a CouchDB grid.

#include <functional>
#include <nlohmann/json.hpp>

#include "platform/grid/GridRows.h"

class GridModel;
class GridRow;

// The "_id" column is findIdColumn's (platform/grid/GridRows.h).

// The row of the document's "_id" (its text; empty for none or null): the
// focused row when its "_id" cell holds exactly that id, else the first row
// in grid order that does, else the first whose "_id" cell equals it
// trimmed and in any letter case (ids that differ only so are other
// documents); nullptr when none.
GridRow* findRowById(const GridModel& grid, const nlohmann::ordered_json& document);

// Fills a row from the document: the row of the same id (marked "Changed"
// when unmarked), else the focused row, else a new last row (marked
// "Inserted" when unmarked); a row whose cells all keep their values is not
// marked. Every visible cell is emptied, then each member
// goes into the column of its exact name (a new editable column 100 pixels
// wide when there is none), typed by the loads' rule (jsonCellValue), except
// that a text the user changed from the document the viewer showed for the
// row (`shownOf`) is carried as given (viewerMemberCell). A read-only column
// other than "_id" (a view's "key", "_rev": a post never writes them) keeps
// its cell as read, as the grid does. Gives the row.
GridRow* fillRowFromJsonDocument(GridModel& grid, const nlohmann::ordered_json& document,
                                 const std::function<nlohmann::ordered_json(const GridRow&)>& shownOf = {});
