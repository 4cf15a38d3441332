/*
 * Refits widgets that are already laid out: button rows are rebuilt on a FlowLayout, tree columns
 * are sized to contents or captions, and a window body can be placed in a scroll area. The row
 * functions empty the old layout into the new one and then delete it, so pointers to the old
 * layout must not be used afterwards. Call them once the row is filled, as later additions need
 * the new layout.
 */
#include "shell/forms/FitWidgets.h"

#include <QHeaderView>
#include <QBoxLayout>
#include <QLayout>
#include <QScrollArea>
#include <QTreeWidget>

#include "platform/widgets/FlowLayout.h"

namespace forms_detail {

namespace {

// Moves the items of `from` into `flow`: widgets as they are, a nested layout
// as one widget that holds it (a caption stays over its box), spacing items
// dropped.
void moveItems(QLayout* from, FlowLayout* flow, QWidget* owner) {
  // Taking an item shifts the rest down, so index 0 is the next one each time and the order is
  // kept.
  while (QLayoutItem* item = from->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      flow->addWidget(w);
      // Only the wrapper item goes; the widget lives on in the flow.
      delete item;
    } else if (QLayout* inner = item->layout()) {
      auto* holder = new QWidget(owner);
      // setLayout refuses a layout that still has another layout as parent. The nested layout is
      // itself the item taken, so it must not be deleted here.
      inner->setParent(nullptr);
      holder->setLayout(inner);
      // As the top layout of a widget it would otherwise take the style's default margins.
      inner->setContentsMargins(0, 0, 0, 0);
      flow->addWidget(holder);
    } else {
      delete item;
    }
  }
}

// The box layout inside `layout` (itself included) that holds `w` directly.
QBoxLayout* boxHolding(QLayout* layout, QWidget* w) {
  if (!layout) return nullptr;
  if (auto* box = qobject_cast<QBoxLayout*>(layout); box && box->indexOf(w) >= 0) return box;
  // Widgets and spacers have a null layout(), which ends the recursion at once; layouts inside
  // child widgets are not searched.
  for (int i = 0; i < layout->count(); ++i)
    if (QBoxLayout* found = boxHolding(layout->itemAt(i)->layout(), w)) return found;
  return nullptr;
}

}  // namespace

void fitCheckColumn(QTreeWidget* list) {
  QHeaderView* header = list->header();
  const int last = list->columnCount() - 1;
  if (last < 1) return;
  // A stretched last section would override the ResizeToContents mode set below.
  header->setStretchLastSection(false);
  for (int c = 0; c < last; ++c) header->setSectionResizeMode(c, QHeaderView::Stretch);
  header->setSectionResizeMode(last, QHeaderView::ResizeToContents);
  list->headerItem()->setTextAlignment(last, Qt::AlignLeft | Qt::AlignVCenter);
}

}  // namespace forms_detail

namespace forms_detail {

void wrapButtonRow(QWidget* bar) {
  QLayout* old = bar->layout();
  if (!old || qobject_cast<FlowLayout*>(old)) return;
  auto* flow = new FlowLayout;
  flow->setContentsMargins(old->contentsMargins());
  moveItems(old, flow, bar);
  // A widget accepts a new layout only after its old one is gone. The old one is empty by now, so
  // no button is lost.
  delete old;
  bar->setLayout(flow);
}

// Works only for a row nested directly in a box layout; otherwise it returns null and changes
// nothing.
QWidget* wrapButtonRow(QLayout* row) {
  auto* parentLayout = qobject_cast<QBoxLayout*>(row->parent());
  if (!parentLayout) return nullptr;
  const int at = parentLayout->indexOf(row);
  auto* holder = new QWidget(parentLayout->parentWidget());
  auto* flow = new FlowLayout(holder);
  flow->setContentsMargins(row->contentsMargins());
  moveItems(row, flow, holder);
  // The emptied row still held its place, so `at` is valid; this frees the caller's `row`.
  delete parentLayout->takeAt(at);
  parentLayout->insertWidget(at, holder);
  return holder;
}

// If the box found is the parent's top layout, its own parent is a widget, so the result is null
// and the row stays as it was.
QWidget* wrapRowOf(QWidget* member) {
  QWidget* parent = member->parentWidget();
  QBoxLayout* row = parent ? boxHolding(parent->layout(), member) : nullptr;
  return row ? wrapButtonRow(row) : nullptr;
}

void fitColumnsToContents(QTreeView* list, int minimumWidth) {
  if (!list->model()) return;
  QHeaderView* header = list->header();
  // The last visible column: with columns 0 to 3 and 3 hidden it is 2. When the header stretches
  // it, its width comes from the space left over, so it is skipped below.
  int last = -1;
  for (int c = 0; c < header->count(); ++c)
    if (!header->isSectionHidden(c)) last = c;
  for (int c = 0; c < header->count(); ++c) {
    if (header->isSectionHidden(c) || (c == last && header->stretchLastSection())) continue;
    list->resizeColumnToContents(c);
    if (list->columnWidth(c) < minimumWidth) list->setColumnWidth(c, minimumWidth);
  }
}

void fitHeaderCaptions(QTreeView* list) {
  QHeaderView* header = list->header();
  const QFontMetrics metrics = header->fontMetrics();
  const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  for (int c = 0; c < header->count(); ++c) {
    if (header->isSectionHidden(c) || !list->model()) continue;
    const QString caption = list->model()->headerData(c, Qt::Horizontal).toString();
    // A caption 60 pixels wide with a margin of 4 needs 60 + 8 + 4 = 72. Columns are only widened,
    // and only in Interactive mode, since in other modes the header does not leave the width to
    // the user.
    const int need = metrics.horizontalAdvance(caption) + 2 * margin + 4;
    if (header->sectionSize(c) < need && header->sectionResizeMode(c) == QHeaderView::Interactive)
      header->resizeSection(c, need);
  }
}

QWidget* scrollingBody(QWidget* window, QBoxLayout* layout) {
  auto* scroll = new QScrollArea(window);
  scroll->setObjectName("sbBody");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget;
  body->setObjectName("panelBody");
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  // The scroll area becomes the owner of `body`, which is why it was created without a parent.
  scroll->setWidget(body);
  layout->addWidget(scroll, 1);
  return body;
}

}  // namespace forms_detail
