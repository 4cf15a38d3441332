#include "platform/widgets/GridView.h"

#include <QPainter>
#include <QStyleOptionHeader>
#include <algorithm>
#include <vector>

#include "platform/grid/GridModel.h"
#include "platform/widgets/GridItemDelegate.h"

namespace {

// A column is shown when it is visible and so is its band.
bool columnShown(const GridModel& grid, int c) {
  const GridColumn& col = grid.column(c);
  if (!col.visible) return false;
  return col.band < 0 || col.band >= grid.bandCount() || grid.band(col.band).visible;
}

bool hasBand(const GridModel& grid, int c) {
  const int b = grid.column(c).band;
  return b >= 0 && b < grid.bandCount();
}

}  // namespace

// ---- GridHeaderView --------------------------------------------------------

GridHeaderView::GridHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setSectionsMovable(false);
  setHighlightSections(false);
  setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

const GridModel* GridHeaderView::grid() const { return qobject_cast<const GridModel*>(model()); }

int GridHeaderView::bandStripHeight() const {
  const GridModel* g = grid();
  if (!g) return 0;
  for (int b = 0; b < g->bandCount(); ++b)
    if (g->band(b).visible) return fontMetrics().height() + 8;
  return 0;
}

QSize GridHeaderView::sizeHint() const {
  QSize s = QHeaderView::sizeHint();
  s.setHeight(s.height() + bandStripHeight());
  return s;
}

int GridHeaderView::captionWidth(int logicalIndex) const {
  return sectionSizeFromContents(logicalIndex).width();
}

QRect GridHeaderView::bandRect(int band) const {
  const GridModel* g = grid();
  const int strip = bandStripHeight();
  if (!g || strip == 0 || band < 0 || band >= g->bandCount()) return QRect();
  int left = -1, right = -1;
  for (int c = 0; c < count() && c < g->columnCount(); ++c) {
    if (g->column(c).band != band || isSectionHidden(c)) continue;
    const int x = sectionViewportPosition(c);
    if (left < 0 || x < left) left = x;
    right = std::max(right, x + sectionSize(c));
  }
  if (left < 0) return QRect();
  return QRect(left, 0, right - left, strip);
}

void GridHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  const GridModel* g = grid();
  const int strip = bandStripHeight();
  // Banded columns sit under their band's caption; the others use the full height.
  if (g && strip > 0 && logicalIndex < g->columnCount() && hasBand(*g, logicalIndex))
    QHeaderView::paintSection(painter, rect.adjusted(0, strip, 0, 0), logicalIndex);
  else
    QHeaderView::paintSection(painter, rect, logicalIndex);
}

void GridHeaderView::paintEvent(QPaintEvent* event) {
  QHeaderView::paintEvent(event);
  const GridModel* g = grid();
  if (!g || bandStripHeight() == 0) return;
  QPainter painter(viewport());
  for (int b = 0; b < g->bandCount(); ++b) {
    if (!g->band(b).visible) continue;
    const QRect r = bandRect(b);
    if (r.isEmpty()) continue;
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = r;
    opt.section = b;
    opt.text = QString::fromStdString(g->band(b).caption);
    opt.textAlignment = Qt::AlignCenter;
    opt.position = QStyleOptionHeader::Middle;
    style()->drawControl(QStyle::CE_Header, &opt, &painter, this);
  }
}

// ---- GridView --------------------------------------------------------------

GridView::GridView(QWidget* parent) : QTreeView(parent), FHeader(new GridHeaderView(this)) {
  setHeader(FHeader);
  setItemDelegate(new GridItemDelegate(this));
  setRootIsDecorated(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setAllColumnsShowFocus(true);
  setUniformRowHeights(true);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  FHeader->setStretchLastSection(false);
}

void GridView::setGridModel(GridModel* grid) {
  if (FGrid) disconnect(FGrid, nullptr, this, nullptr);
  FGrid = grid;
  QItemSelectionModel* own = selectionModel();
  setModel(grid);
  if (own && own != selectionModel() && own->parent() == this) own->deleteLater();
  if (!grid) return;
  QItemSelectionModel* created = selectionModel();
  setSelectionModel(grid->selectionModel());
  if (created && created != grid->selectionModel()) created->deleteLater();

  connect(grid, &GridModel::columnLayoutChanged, this, &GridView::applyColumnLayout);
  connect(grid, &QAbstractItemModel::modelReset, this, &GridView::applyColumnLayout);
  connect(grid, &QAbstractItemModel::columnsInserted, this, &GridView::applyColumnLayout);
  connect(grid, &GridModel::updateBegun, this, [this] { viewport()->setUpdatesEnabled(false); });
  connect(grid, &GridModel::updateEnded, this, [this] {
    viewport()->setUpdatesEnabled(true);
    viewport()->update();
  });
  connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            if (current.isValid()) scrollTo(current);
          });
  applyColumnLayout();
}

void GridView::applyColumnLayout() {
  if (!FGrid || FGrid->isUpdating()) return;
  const int n = std::min(FGrid->columnCount(), FHeader->count());
  // Visual order: columns without a band first, then band by band, each
  // group in column order.
  std::vector<int> order(static_cast<size_t>(n));
  for (int c = 0; c < n; ++c) order[static_cast<size_t>(c)] = c;
  std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
    const int ba = hasBand(*FGrid, a) ? FGrid->column(a).band : -1;
    const int bb = hasBand(*FGrid, b) ? FGrid->column(b).band : -1;
    return ba < bb;
  });
  for (int v = 0; v < n; ++v) {
    const int logical = order[static_cast<size_t>(v)];
    const int from = FHeader->visualIndex(logical);
    if (from != v) FHeader->moveSection(from, v);
  }
  for (int c = 0; c < n; ++c) {
    setColumnHidden(c, !columnShown(*FGrid, c));
    if (FColumnAutoWidth) continue;
    const int w = FGrid->column(c).width;
    if (isColumnHidden(c)) {
      if (w > 0) setColumnWidth(c, w);
      continue;
    }
    const int fit = std::max(w > 0 ? w : columnWidth(c), FHeader->captionWidth(c));
    if (fit != columnWidth(c)) setColumnWidth(c, fit);
  }
  FHeader->updateGeometry();
  FHeader->viewport()->update();
  updateGeometries();
}

void GridView::setColumnAutoWidth(bool on) {
  FColumnAutoWidth = on;
  FHeader->setSectionResizeMode(on ? QHeaderView::Stretch : QHeaderView::Interactive);
  if (!on) applyColumnLayout();
}

void GridView::setRowAutoHeight(bool on) {
  FRowAutoHeight = on;
  setUniformRowHeights(!on);
  setWordWrap(on);
  setTextElideMode(on ? Qt::ElideNone : Qt::ElideRight);
  doItemsLayout();
}
