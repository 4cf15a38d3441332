/*
 * Wraps items into left-to-right lines, with place doing both the measuring and the moving. Qt
 * asks heightForWidth for the height at some width, which runs place without touching the items;
 * setGeometry then repeats the same walk and applies it. Empty items, such as those of hidden
 * widgets, take neither room nor gap.
 */
#include "platform/widgets/FlowLayout.h"

#include <QWidget>
#include <algorithm>

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent) {
  setSpacing(spacing);
  setContentsMargins(0, 0, 0, 0);
}

// The items belong to the layout; takeAt returns null once the list is empty, which ends the loop.
FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { FItems.append(item); }

int FlowLayout::count() const { return static_cast<int>(FItems.size()); }

QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < FItems.size() ? FItems.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  return index >= 0 && index < FItems.size() ? FItems.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

bool FlowLayout::hasHeightForWidth() const { return true; }

int FlowLayout::heightForWidth(int width) const { return place(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const {
  // As narrow as the widest item: everything else wraps.
  QSize size;
  for (const QLayoutItem* item : FItems)
    if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
  // One line of every item.
  int width = 0, height = 0;
  for (const QLayoutItem* item : FItems) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    width += hint.width() + (width > 0 ? spacing() : 0);
    height = std::max(height, hint.height());
  }
  const QMargins m = contentsMargins();
  return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  place(rect, true);
}

int FlowLayout::place(const QRect& rect, bool apply) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.marginsRemoved(m);
  int x = area.x(), y = area.y(), lineHeight = 0;
  const int gap = std::max(0, spacing());
  for (QLayoutItem* item : FItems) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    // QRect::right() is the last pixel inside, hence the + 1: in an area 100 wide from 0 with gap
    // 4, after a 60 wide item a 36 wide one ends at 100 and stays, a 40 wide one wraps. The first
    // test keeps an overwide item from leaving an empty line before it.
    if (x > area.x() && x + hint.width() > area.right() + 1) {
      x = area.x();
      y += lineHeight + gap;
      lineHeight = 0;
    }
    if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
    x += hint.width() + gap;
    lineHeight = std::max(lineHeight, hint.height());
  }
  // The top margin is already in y, because area starts below it.
  return y + lineHeight - rect.y() + m.bottom();
}
