#pragma once

// A stand-in for a database server holding one table in memory, and the
// loader a workspace window would build on it: pages continue after the
// request's skip, columns come from the first row.

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/grid/GridModel.h"
#include "workspaces/frame/core/WorkspaceGrid.h"

struct MemoryRow {
  int id;
  std::string name;
};

class MemoryServer : public IGridLoader {
 public:
  explicit MemoryServer(int rows) {
    for (int i = 0; i < rows; ++i) table.push_back({i, std::string("row ").append(std::to_string(i))});
  }

  void loadGrid(GridModel& grid, const TGridLoadRequest& request) override {
    requests.push_back(request);
    if (request.mode == GridPageMode::Refresh) {
      grid.addColumn(keyCaption);
      grid.addColumn("name");
      grid.addColumn("active (boolean)");
    }
    int64_t added = 0;
    for (size_t i = static_cast<size_t>(request.skip); i < table.size(); ++i) {
      const int64_t left = request.rowsLeft(added);
      if (left == 0) break;
      if (failAfter >= 0 && added == failAfter) throw std::runtime_error("connection lost");
      GridRow* row = grid.addRow();
      grid.setValue(row, 0, Variant(table[i].id));
      grid.setValue(row, 1, Variant::ansiText(table[i].name));
      grid.setValue(row, 2, Variant::ansiText("True"));
      ++added;
      if (!request.keepGoing(added)) break;
    }
  }

  // Writes a grid's change list: deletions by "id".
  void post(const GridModel& grid) {
    for (const GridRow* row : grid.changeList()) {
      const Variant status = grid.rowStatus(row);
      if (!(status.isText() && status.text() == kStatusDeleted)) continue;
      const int64_t id = row->value(0).asInt64();
      std::erase_if(table, [id](const MemoryRow& r) { return r.id == id; });
    }
  }

  std::vector<MemoryRow> table;
  std::vector<TGridLoadRequest> requests;
  int64_t failAfter = -1;  // throws before that row
  std::string keyCaption = "id";
};

// The ids of a grid's shown rows, in order.
inline std::vector<int> shownIds(const GridModel& grid) {
  std::vector<int> ids;
  for (int i = 0; i < grid.topRowCount(); ++i) {
    const GridRow* r = grid.topRow(i);
    if (r->isVisible() && !r->value(0).isNull() && !r->value(0).isEmpty())
      ids.push_back(static_cast<int>(r->value(0).asInt64()));
  }
  return ids;
}
