/*
 * Free functions that hand row and change work to GridModel, turning a null pointer into -1, 0 or
 * no action first. The column lookups run here instead, scanning captions from index 0 so that the
 * leftmost match wins.
 */
#include "platform/grid/GridRows.h"

#include <QString>

namespace {

// Cut before the first "(" and trimmed when the text holds one, else as it is.
// Trimming removes every character up to the blank from both ends.
QString namePart(const std::string& text) {
  const auto paren = text.find('(');
  if (paren == std::string::npos) return QString::fromStdString(text);
  std::string s = text.substr(0, paren);
  // The casts below keep the bytes of non-ASCII UTF-8 letters: as signed chars they would be
  // negative and trimmed as blanks.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return QString::fromStdString(s.substr(b, e - b));
}

}  // namespace

int changeStatusColumn(const GridRow* row) { return row ? row->model()->changeStatusColumn() : -1; }

void keepRowCopy(GridRow* row) {
  if (row) row->model()->keepRowCopy(row);
}

int gridRowCount(const GridModel* grid) { return grid ? grid->documentCount() : 0; }

void undoGridChanges(GridModel* grid, const std::function<bool(const GridRow*)>& keep) {
  if (grid) grid->undoChanges(keep);
}

void acceptGridChanges(GridModel* grid) {
  if (grid) grid->acceptChanges();
}

void clearGridRows(GridModel* grid) {
  if (grid) grid->clearRows();
}

int findIdColumn(const GridModel& grid) {
  // The caption is not cut at "(" here, so "_id (String)" does not match, while columnIndexByName
  // would find it.
  for (int c = 0; c < grid.columnCount(); ++c)
    if (QString::fromStdString(grid.column(c).caption).compare("_id", Qt::CaseInsensitive) == 0) return c;
  return -1;
}

int columnIndexByName(const GridModel* grid, const std::string& name) {
  if (!grid) return -1;
  const QString wanted = namePart(name);
  for (int i = 0; i < grid->columnCount(); ++i)
    if (namePart(grid->column(i).caption).compare(wanted, Qt::CaseInsensitive) == 0) return i;
  return -1;
}
