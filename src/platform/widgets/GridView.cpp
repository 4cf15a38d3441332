#include "platform/widgets/GridView.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QTimer>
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
    opt.textAlignment = Qt::AlignCenter;
    opt.position = QStyleOptionHeader::Middle;
    style()->drawControl(QStyle::CE_HeaderSection, &opt, &painter, this);
    // The caption stands centred in the part of the band in sight, so a band
    // wider than the view, or scrolled partly out of it, still shows it whole.
    QStyleOptionHeader label = opt;
    label.rect = r.intersected(viewport()->rect());
    label.text = QString::fromStdString(g->band(b).caption);
    style()->drawControl(QStyle::CE_HeaderLabel, &label, &painter, this);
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
  // Rows added one by one get their values after they are added: their
  // columns are fitted once the caller is done.
  connect(grid, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
    if (parent.isValid() || first >= kContentRows) return;
    const bool scheduled = FInsertedFirst >= 0;
    FInsertedFirst = scheduled ? std::min(FInsertedFirst, first) : first;
    FInsertedLast = scheduled ? std::max(FInsertedLast, last) : last;
    if (!scheduled) QTimer::singleShot(0, this, [this] {
        const int from = FInsertedFirst, to = FInsertedLast;
        FInsertedFirst = FInsertedLast = -1;
        fitInsertedRows(from, to);
      });
  });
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
  for (int c = 0; c < n; ++c) setColumnHidden(c, !columnShown(*FGrid, c));
  // The width each shown column needs: its caption, its content, at least
  // the model's width; without auto width also at least its present width.
  std::vector<int> needs(static_cast<size_t>(n), 0);
  const int top = topRowShown();
  for (int c = 0; c < n; ++c) {
    const int w = FGrid->column(c).width;
    if (isColumnHidden(c)) {
      if (w > 0 && !FColumnAutoWidth) setColumnWidth(c, w);
      continue;
    }
    const int base = w > 0 ? w : (FColumnAutoWidth || c == FFillColumn ? 0 : columnWidth(c));
    needs[static_cast<size_t>(c)] =
        std::max({base, FHeader->captionWidth(c), contentWidthOfRows(c, top, top + kContentRows - 1)});
  }
  // A band's columns together are at least as wide as the band's caption:
  // the last of them takes what is missing.
  const int margin = FHeader->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, FHeader);
  for (int b = 0; b < FGrid->bandCount(); ++b) {
    if (!FGrid->band(b).visible) continue;
    int sum = 0, last = -1;
    for (int c = 0; c < n; ++c)
      if (!isColumnHidden(c) && hasBand(*FGrid, c) && FGrid->column(c).band == b) {
        sum += needs[static_cast<size_t>(c)];
        last = c;
      }
    const int caption =
        FHeader->fontMetrics().horizontalAdvance(QString::fromStdString(FGrid->band(b).caption)) + 2 * margin + 4;
    if (last >= 0 && sum < caption) needs[static_cast<size_t>(last)] += caption - sum;
  }
  FNeeds = std::move(needs);
  applyColumnWidths();
  FHeader->updateGeometry();
  FHeader->viewport()->update();
  updateGeometries();
}

void GridView::applyColumnWidths() {
  const int n = std::min<int>(static_cast<int>(FNeeds.size()), FHeader->count());
  // A column whose window gave it a sizing of its own (fixed, stretched,
  // the last one stretched to the view's end) keeps it.
  int stretchedLast = -1;
  for (int v = FHeader->count() - 1; v >= 0 && FHeader->stretchLastSection(); --v)
    if (!FHeader->isSectionHidden(FHeader->logicalIndex(v))) {
      stretchedLast = FHeader->logicalIndex(v);
      break;
    }
  const auto sized = [this, stretchedLast](int c) {
    return !isColumnHidden(c) && c != stretchedLast && FHeader->sectionResizeMode(c) == QHeaderView::Interactive;
  };
  int64_t total = 0, others = 0;
  int last = -1;
  bool stretched = false;
  for (int c = 0; c < FHeader->count(); ++c) {
    if (c < n && sized(c)) {
      total += FNeeds[static_cast<size_t>(c)];
      last = c;
    } else if (!isColumnHidden(c)) {
      others += columnWidth(c);
      stretched = stretched || c == stretchedLast || FHeader->sectionResizeMode(c) == QHeaderView::Stretch;
    }
  }
  // With auto width the columns share what the view has beyond their needs,
  // in proportion to them; the last shown column takes what rounding leaves.
  // A stretched column of the window's takes that room itself.
  if (total <= 0) return;
  const int64_t room = viewport()->width() - total - others;
  // A fill column of the window's takes all of that room (a hidden one
  // none: the others keep their widths).
  const bool fills = FFillColumn >= 0 && FFillColumn < n && sized(FFillColumn);
  const int64_t extra = (FColumnAutoWidth || fills) && !stretched ? std::max<int64_t>(0, room) : 0;
  int64_t given = 0;
  // A header that paints finds each resized section's place, a walk over
  // all the sections before it: widths are set while it does not paint (it
  // repaints once when it paints again).
  const bool painting = FHeader->updatesEnabled();
  if (painting) FHeader->setUpdatesEnabled(false);
  for (int c = 0; c < n; ++c) {
    if (!sized(c)) continue;
    const int need = FNeeds[static_cast<size_t>(c)];
    int width = need + static_cast<int>(extra * need / total);
    if (fills) width = need + (c == FFillColumn ? static_cast<int>(extra) : 0);
    else if (c == last && extra > 0) width = static_cast<int>(total + extra - given);
    given += width;
    if (width != columnWidth(c)) setColumnWidth(c, width);
  }
  if (painting) FHeader->setUpdatesEnabled(true);
}

bool GridView::viewportEvent(QEvent* event) {
  const bool handled = QTreeView::viewportEvent(event);
  if (event->type() == QEvent::Resize && (FColumnAutoWidth || FFillColumn >= 0)) applyColumnWidths();
  return handled;
}

int GridView::contentWidthCap() const {
  return std::max(fontMetrics().averageCharWidth() * 32, viewport()->width() / 3);
}

int GridView::contentWidthOfRows(int column, int firstRow, int lastRow) const {
  if (!FGrid || column < 0 || column >= FGrid->columnCount()) return 0;
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const int cap = contentWidthCap();
  int widest = 0;
  for (int r = std::max(0, firstRow); r <= lastRow && r < FGrid->rowCount() && widest < cap; ++r) {
    const QModelIndex index = FGrid->index(r, column);
    // A long text is wider than the cap anyway: not laid out to find out.
    if (index.data(Qt::DisplayRole).toString().size() > kLongText) return cap;
    if (QAbstractItemDelegate* delegate = itemDelegateForIndex(index))
      widest = std::max(widest, delegate->sizeHint(option, index).width());
  }
  return std::min(widest, cap);
}

int GridView::topRowShown() const {
  const QModelIndex top = indexAt(QPoint(0, 0));
  return top.isValid() && !top.parent().isValid() ? top.row() : 0;
}

int GridView::contentWidth(int column) const {
  const int first = topRowShown();
  return contentWidthOfRows(column, first, first + kContentRows - 1);
}

void GridView::fitInsertedRows(int first, int last) {
  if (!FGrid || FGrid->isUpdating() || first >= kContentRows) return;
  last = std::min(last, kContentRows - 1);
  bool wider = false;
  for (int c = 0; c < std::min<int>(static_cast<int>(FNeeds.size()), FHeader->count()); ++c) {
    if (isColumnHidden(c)) continue;
    int& need = FNeeds[static_cast<size_t>(c)];
    const int content = contentWidthOfRows(c, first, last);
    if (content > need) need = content, wider = true;
  }
  if (wider) applyColumnWidths();
}

void GridView::setFillColumn(int column) {
  FFillColumn = column;
  applyColumnLayout();
}

void GridView::setColumnAutoWidth(bool on) {
  FColumnAutoWidth = on;
  applyColumnLayout();
}

void GridView::setRowAutoHeight(bool on) {
  FRowAutoHeight = on;
  setUniformRowHeights(!on);
  setWordWrap(on);
  setTextElideMode(on ? Qt::ElideNone : Qt::ElideRight);
  doItemsLayout();
}
