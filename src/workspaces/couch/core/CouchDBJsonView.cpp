#include "workspaces/couch/core/CouchDBJsonView.h"

#include "access/couch/CouchText.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/GridRows.h"
#include "shell/core/CellTyping.h"
#include "shell/core/JsonGrid.h"
#include "workspaces/couch/core/CouchDBViewLoader.h"
#include "workspaces/couch/core/CouchDocumentEdits.h"

using couch_detail::lower;
using couch_detail::trim;
using json = nlohmann::ordered_json;

GridRow* findRowById(const GridModel& grid, const json& document) {
  std::string id;
  if (const json* member = couch_detail::findMemberNoCase(document, "_id"); member && !member->is_null())
    id = member->is_string() ? member->get<std::string>() : member->dump();
  return couchRowOfKey(grid, findIdColumn(grid), grid.focusedRow(), id);
}

GridRow* fillRowFromJsonDocument(GridModel& grid, const json& document,
                                 const std::function<json(const GridRow&)>& shownOf) {
  if (!grid.hasChangeList()) grid.enableChangeList();
  if (!grid.hasChangeStatusColumn()) grid.addChangeStatusColumn();
  GridRow* row = findRowById(grid, document);
  const bool found = row != nullptr;
  if (!row) row = grid.focusedRow();
  const bool added = !row;
  if (!row) row = grid.addRow();
  const std::vector<Variant> before = rowCellValues(grid, row);
  const json shown = !added && shownOf ? shownOf(*row) : json();
  bool carried = false;
  int idColumn = findIdColumn(grid);
  // The cells no one can type into and a post never writes (a view's "key",
  // the revision) keep what was read, as in the grid: the viewer gives them
  // no other value. (The id goes in: a post refuses a stored document under
  // another id.)
  const auto keptAsRead = [&](int c) { return c != idColumn && grid.column(c).readOnly; };
  for (int c : grid.visibleColumns())
    if (!keptAsRead(c)) grid.setValue(row, c, Variant::Null());
  for (auto it = document.begin(); it != document.end(); ++it) {
    const std::string name = trim(it.key());
    int c = CouchDBViewColumns::memberColumnOf(grid, name);
    if (c < 0) {
      c = CouchDBViewColumns::addNewAttribute(grid, name);
      keepWholeColumnName(grid, c);  // a document's own member name
      if (idColumn < 0) idColumn = findIdColumn(grid);  // an added column can be the first "_id"
    }
    if (keptAsRead(c)) continue;
    const Variant cell = c == idColumn ? couchKeyCellValue(*it) : viewerMemberCell(it.key(), *it, &shown);
    carried = carried || cell.isStoredText();
    grid.setValue(row, c, cell);
  }
  // A document confirmed as it was shown changes nothing.
  if (added || carried || rowCellsChanged(grid, row, before)) grid.markRowEdited(row, !found);
  return row;
}
