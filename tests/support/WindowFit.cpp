#include "support/WindowFit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QPixmap>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTabWidget>
#include <QTest>
#include <QTabBar>
#include <QTreeView>

namespace rudo::test {

QString screenshotFolder() {
  QString folder = qEnvironmentVariable("RUDO_TEST_OUTPUT_DIR");
  if (folder.isEmpty()) folder = QDir::tempPath() + "/rudo-test-output";
  folder += "/screens";
  QDir().mkpath(folder);
  return folder;
}

QString saveScreenshot(QWidget* window, const QString& name) {
  const QString path = screenshotFolder() + "/" + name + ".png";
  return window->grab().save(path, "PNG") ? path : QString();
}

namespace {

bool isActionWidget(const QWidget* w) {
  if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w)) return true;
  // Text boxes of their own, not the editors inside combo boxes or spin boxes.
  if (qobject_cast<const QLineEdit*>(w))
    return !qobject_cast<const QComboBox*>(w->parentWidget()) && !w->parentWidget()->inherits("QAbstractSpinBox");
  return false;
}

// Buttons that belong to a bigger widget (scroll bar arrows, the tab bar's
// scroll buttons, the close buttons of tabs) are reached through it.
bool isPartOfAnother(const QWidget* w) {
  for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
    if (qobject_cast<const QTabBar*>(p) || qobject_cast<const QScrollBar*>(p) || qobject_cast<const QHeaderView*>(p))
      return true;
    if (p->isWindow()) break;
  }
  return false;
}

QString describe(const QWidget* w) {
  QString text;
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
  const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
  return text.isEmpty() ? name : name + " \"" + text + "\"";
}

// A scroll area the user can scroll to reach what it holds; the frame of the
// child windows (which shows each child in its tab, cut where it is larger)
// is none.
bool scrolls(const QWidget* w) {
  return qobject_cast<const QAbstractScrollArea*>(w) && !qobject_cast<const QMdiArea*>(w);
}

// The area of `window` in which `w` can be seen or scrolled into sight: the
// window's rectangle, cut by every scroll area on the way only where the
// widget lies inside one (then the scroll area's own place counts).
const QWidget* reachVia(const QWidget* w, const QWidget* window) {
  for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
    if (scrolls(p)) return p;
  return w;
}

}  // namespace

QStringList actionWidgetsOutside(QWidget* window) {
  QStringList out;
  const QRect visible = window->rect();
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!isActionWidget(w) || !w->isVisibleTo(window) || w->isWindow() || isPartOfAnother(w)) continue;
    const QWidget* place = reachVia(w, window);
    const QRect r(place->mapTo(window, QPoint(0, 0)), place->size());
    // Every ancestor must show the widget's place too (a parent narrower than
    // its child cuts it).
    bool inside = visible.contains(r);
    for (const QWidget* p = place->parentWidget(); inside && p && p != window; p = p->parentWidget()) {
      if (scrolls(p)) break;
      inside = QRect(p->mapTo(window, QPoint(0, 0)), p->size()).contains(r);
    }
    if (!inside) out << describe(w);
  }
  return out;
}

QStringList elidedHeaderCaptions(const QHeaderView* header) {
  QStringList out;
  const QAbstractItemModel* model = header->model();
  if (!model) return out;
  for (int i = 0; i < header->count(); ++i) {
    if (header->isSectionHidden(i)) continue;
    const QString caption = model->headerData(i, header->orientation(), Qt::DisplayRole).toString();
    if (caption.isEmpty()) continue;
    // The header elides a caption wider than its section less a margin at
    // each side.
    QStyleOptionHeader opt;
    opt.initFrom(header);
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, &opt, header);
    const int textWidth = header->fontMetrics().horizontalAdvance(caption);
    if (header->sectionSize(i) < textWidth + 2 * margin) out << caption;
  }
  return out;
}

QStringList elidedHeaders(QWidget* window) {
  QStringList out;
  for (QTreeView* view : window->findChildren<QTreeView*>()) {
    if (!view->isVisibleTo(window) || view->isHeaderHidden()) continue;
    const QString name = view->objectName().isEmpty() ? "view" : view->objectName();
    for (const QString& caption : elidedHeaderCaptions(view->header())) out << name + ": " + caption;
  }
  return out;
}

QStringList elidedShortCells(const QTreeView* view, int shortChars) {
  QStringList out;
  const QAbstractItemModel* model = view->model();
  if (!model) return out;
  // A cell's text has a margin of the focus frame and one pixel at each side.
  const int margin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
  for (int r = 0; r < model->rowCount(); ++r) {
    const QRect row = view->visualRect(model->index(r, 0));
    if (row.top() >= view->viewport()->height()) break;
    for (int c = 0; c < model->columnCount(); ++c) {
      if (view->isColumnHidden(c)) continue;
      const QString text = model->index(r, c).data(Qt::DisplayRole).toString();
      if (text.isEmpty() || text.size() > shortChars || text.contains('\n')) continue;
      if (view->columnWidth(c) < view->fontMetrics().horizontalAdvance(text) + margin)
        out << model->headerData(c, Qt::Horizontal).toString() + ": " + text;
    }
  }
  return out;
}

QStringList elidedCells(QWidget* window) {
  QStringList out;
  for (QTreeView* view : window->findChildren<QTreeView*>()) {
    if (!view->inherits("GridView") || !view->isVisibleTo(window)) continue;
    const QString name = view->objectName().isEmpty() ? "view" : view->objectName();
    for (const QString& cell : elidedShortCells(view)) out << name + ": " + cell;
  }
  return out;
}

QStringList fitProblems(QWidget* shown, QWidget* window, const QString& name) {
  QStringList out;
  if (saveScreenshot(shown, name).isEmpty()) out << name + ": no picture written";
  const QStringList outside = actionWidgetsOutside(shown);
  if (!outside.isEmpty()) out << name + ": outside the window: " + outside.join(", ");
  const QStringList cut = elidedHeaders(window);
  if (!cut.isEmpty()) out << name + ": cut captions: " + cut.join(", ");
  const QStringList cutCells = elidedCells(window);
  if (!cutCells.isEmpty()) out << name + ": cut cells: " + cutCells.join(", ");
  return out;
}

QStringList pagesFitProblems(QWidget* shown, QTabWidget* pages, QWidget* window, const QString& name) {
  QStringList out;
  const int current = pages->currentIndex();
  for (int i = 0; i < pages->count(); ++i) {
    const bool visible = pages->isTabVisible(i);
    pages->setTabVisible(i, true);
    pages->setCurrentIndex(i);
    QTest::qWait(20);
    const QString page = pages->widget(i)->objectName().isEmpty() ? QString::number(i) : pages->widget(i)->objectName();
    out << fitProblems(shown, window, name + "-" + page);
    pages->setTabVisible(i, visible);
  }
  pages->setCurrentIndex(current);
  return out;
}

}  // namespace rudo::test
