#pragma once

// How many rows a load has put into a grid so far, counted while it runs:
// its hidden copies, made during the load or after it, are not counted.

#include "platform/grid/GridModel.h"

namespace rudo::test {

inline int rowsRead(const GridModel& grid) {
  int rows = 0;
  for (int i = 0; i < grid.topRowCount(); ++i)
    if (!grid.topRow(i)->copyOf()) ++rows;
  return rows;
}

}  // namespace rudo::test
