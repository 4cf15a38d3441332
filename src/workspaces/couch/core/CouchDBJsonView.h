#pragma once

// Writing a document edited in the JSON viewer back into a CouchDB grid.

#include <nlohmann/json.hpp>

#include "platform/grid/GridRows.h"

class GridModel;
class GridRow;

// The "_id" column is findIdColumn's (platform/grid/GridRows.h).

// The first row, in grid order, whose "_id" cell is not Null and equals the
// document's "_id" in any letter case (its text; empty for none or null), both trimmed and
// compared in lower case; nullptr when none.
GridRow* findRowById(const GridModel& grid, const nlohmann::ordered_json& document);

// Fills a row from the document: the row of the same id (marked "Changed"
// when unmarked), else the focused row, else a new last row (marked
// "Inserted" when unmarked); a row whose cells all keep their values is not
// marked. Every visible cell is emptied, then each member
// goes into the column of its exact name (a new editable column 100 pixels
// wide when there is none), typed by the loads' rule (jsonCellValue). Gives
// the row.
GridRow* fillRowFromJsonDocument(GridModel& grid, const nlohmann::ordered_json& document);
