/*
 * Measures the widgets of a window and reports, as lists of texts, what is cut, out of reach or
 * off the screen; an empty list means nothing was found. The small checks compare the width a text
 * needs under the current font and style with the width it has. fitProblems runs the window checks
 * after saving a picture, and popupFitProblems adds the caption check for pop-ups. The functions
 * that open pop-ups or turn pages wait in the event loop before measuring, so that layouts have
 * settled, and close or restore what they changed.
 */
#include "support/WindowFit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMdiArea>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTimer>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>

#include "platform/grid/GridModel.h"
#include "platform/widgets/GridView.h"

namespace rudo::test {

QString screenshotFolder() {
  QString folder = qEnvironmentVariable("RUDO_TEST_OUTPUT_DIR");
  if (folder.isEmpty()) folder = QDir::tempPath() + "/rudo-test-output";
  folder += "/screens";
  // A run on another screen (RUDO_SCREEN_TAG: "800x600", "scale2") keeps its
  // pictures apart.
  if (const QString tag = qEnvironmentVariable("RUDO_SCREEN_TAG"); !tag.isEmpty()) folder += "/" + tag;
  QDir().mkpath(folder);
  return folder;
}

QString saveScreenshot(QWidget* window, const QString& name) {
  const QString path = screenshotFolder() + "/" + name + ".png";
  // The widget is rendered into a pixmap, so other windows lying over it do not show in the
  // picture.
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
  // The walk starts at the parent, so a tab bar or header is not counted as part of itself. The
  // window is tested too before the walk ends there, so parents beyond it have no say.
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
// widget lies inside one (then the place of the outermost scroll area
// counts: one inside another is scrolled into sight through it).
const QWidget* reachVia(const QWidget* w, const QWidget* window) {
  // Each scroll area met on the way up replaces the one before, so the last one wins. For a button
  // in area A inside area B the result is B; with no scroll area it is the button itself.
  const QWidget* place = w;
  for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
    if (scrolls(p)) place = p;
  return place;
}

}  // namespace

QStringList actionWidgetsOutside(QWidget* window) {
  QStringList out;
  const QRect visible = window->rect();
  for (QWidget* w : window->findChildren<QWidget*>()) {
    // isVisibleTo leaves out widgets on hidden tab pages but does not need the window itself to be
    // on the screen. findChildren also returns child dialogs, which are windows with a place of
    // their own and are skipped.
    if (!isActionWidget(w) || !w->isVisibleTo(window) || w->isWindow() || isPartOfAnother(w)) continue;
    const QWidget* place = reachVia(w, window);
    // All rectangles are compared in the window's coordinates. In a window 800 wide, a button at x
    // 780 that is 40 wide would need 820, so it is reported even though half of it shows.
    const QRect r(place->mapTo(window, QPoint(0, 0)), place->size());
    // Every ancestor must show the widget's place too (a parent narrower than
    // its child cuts it).
    bool inside = visible.contains(r);
    // Being within the window is not enough: a button at x 150, 80 wide, in a panel covering 0 to
    // 200 is cut by the panel, however wide the window is.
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
    // With a caption of 50 pixels and a margin of 4, a section of 58 is wide enough and one of 57
    // is reported. Room for a sort arrow is not counted.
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

namespace {

// The width the text of an item needs in a view: its text, its icon, and the
// margins the item delegate draws around them.
int itemTextNeed(const QAbstractItemView* view, const QModelIndex& index, const QString& text) {
  // The margin covers both sides: a focus margin of 2 gives 2 * (2 + 1) = 6. It is added once for
  // the text and again for an icon and for a check box, so a text of 40 with an icon of 16 needs
  // 40 + 6 + 16 + 6 = 68.
  const int margin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
  int need = view->fontMetrics().horizontalAdvance(text) + margin;
  if (!index.data(Qt::DecorationRole).isNull()) need += view->iconSize().isValid() ? view->iconSize().width() + margin
                                                                                    : view->style()->pixelMetric(QStyle::PM_SmallIconSize) + margin;
  const QVariant check = index.data(Qt::CheckStateRole);
  if (check.isValid()) need += view->style()->pixelMetric(QStyle::PM_IndicatorWidth) + margin;
  return need;
}

bool shortText(const QString& text, int shortChars) {
  // Long texts are expected to be elided in a narrow column, so the cell checks pass over them.
  // Texts with line breaks or tabs are passed over because their width is not that of a single run
  // of characters.
  return !text.isEmpty() && text.size() <= shortChars && !text.contains('\n') && !text.contains('\t');
}

QString nameOf(const QWidget* w) {
  return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

}  // namespace

QStringList elidedShortCells(const QTreeView* view, int shortChars) {
  QStringList out;
  const QAbstractItemModel* model = view->model();
  if (!model) return out;
  // The rows in sight, the expanded children included.
  for (QModelIndex row = view->indexAt(QPoint(1, 1)); row.isValid(); row = view->indexBelow(row)) {
    const QRect rowRect = view->visualRect(row);
    // Rows come from top to bottom, so the first one starting below the viewport ends the search.
    // The cells checked therefore depend on the present scroll position.
    if (rowRect.top() >= view->viewport()->height()) break;
    // In Qt's models the column count belongs to the parent, so child rows may have a different
    // number of columns than top-level rows.
    for (int c = 0; c < model->columnCount(row.parent()); ++c) {
      if (view->isColumnHidden(c)) continue;
      const QModelIndex index = row.siblingAtColumn(c);
      const QString text = index.data(Qt::DisplayRole).toString();
      if (!shortText(text, shortChars)) continue;
      // The cell's own width: the column less the indentation of a tree's
      // first column.
      const int width = view->visualRect(index).width();
      if (width < itemTextNeed(view, index, text))
        out << model->headerData(c, Qt::Horizontal).toString() + ": " + text;
    }
  }
  return out;
}

QStringList elidedShortItems(const QListView* view, int shortChars) {
  QStringList out;
  const QAbstractItemModel* model = view->model();
  if (!model) return out;
  const int room = view->viewport()->width();
  for (int r = 0; r < model->rowCount(view->rootIndex()); ++r) {
    const QModelIndex index = model->index(r, view->modelColumn(), view->rootIndex());
    if (view->isRowHidden(r)) continue;
    const QRect rect = view->visualRect(index);
    // This stops at the first item below the view and so counts on items running downwards. Items
    // scrolled off above the view have a negative top and are still checked.
    if (rect.top() >= view->viewport()->height()) break;
    const QString text = index.data(Qt::DisplayRole).toString();
    // A list has no column width to compare with, so the item's right end is measured against the
    // viewport: a text that starts at 10 and needs 95 passes 100 and is reported.
    if (shortText(text, shortChars) && rect.left() + itemTextNeed(view, index, text) > room) out << text;
  }
  return out;
}

QStringList elidedBandCaptions(const GridView* view) {
  QStringList out;
  const GridModel* grid = view->gridModel();
  const GridHeaderView* header = view->gridHeader();
  if (!grid || !header || header->bandStripHeight() == 0) return out;
  QStyleOptionHeader opt;
  opt.initFrom(header);
  const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, &opt, header);
  const QRect shown = header->viewport()->rect();
  for (int b = 0; b < grid->bandCount(); ++b) {
    if (!grid->band(b).visible) continue;
    const QRect band = header->bandRect(b);
    if (band.isEmpty()) continue;
    const QRect seen = band.intersected(shown);
    // A band partly scrolled out of sight is read by scrolling to it.
    const bool whole = seen == band || seen.width() == shown.width();
    const QString caption = QString::fromStdString(grid->band(b).caption);
    if (whole && seen.width() < header->fontMetrics().horizontalAdvance(caption) + 2 * margin) out << caption;
  }
  return out;
}

QStringList elidedCells(QWidget* window) {
  QStringList out;
  for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>()) {
    if (!view->isVisibleTo(window) || view->isWindow()) continue;
    const QString name = nameOf(view);
    // The grid test sits inside the tree branch because a grid is a tree view as well: it gets the
    // cell check and then the band check. Views that are neither trees nor lists add nothing.
    if (auto* tree = qobject_cast<QTreeView*>(view)) {
      for (const QString& cell : elidedShortCells(tree)) out << name + ": " + cell;
      if (auto* grid = qobject_cast<GridView*>(view))
        for (const QString& band : elidedBandCaptions(grid)) out << name + ": band " + band;
    } else if (auto* list = qobject_cast<QListView*>(view)) {
      for (const QString& item : elidedShortItems(list)) out << name + ": " + item;
    }
  }
  // The chosen entry of a choice list.
  for (QComboBox* box : window->findChildren<QComboBox*>()) {
    if (!box->isVisibleTo(window) || box->isEditable() || box->currentText().isEmpty()) continue;
    QStyleOptionComboBox opt;
    opt.initFrom(box);
    opt.editable = false;
    // The style's edit field is the part left for the entry beside the arrow and frame, so the
    // text is compared with this and not with the width of the whole box.
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box);
    int need = box->fontMetrics().horizontalAdvance(box->currentText());
    if (!box->itemIcon(box->currentIndex()).isNull()) need += box->iconSize().width() + 4;
    // Choice lists are held to a limit of 60 characters, twice the default for cells.
    if (shortText(box->currentText(), 60) && field.width() < need) out << nameOf(box) + ": " + box->currentText();
  }
  return out;
}

namespace {

// The width an item's delegate asks for, with the text the delegate shows
// (which may differ from the model's).
int delegateNeed(const QAbstractItemView* view, const QModelIndex& index) {
  // Without a delegate the result is 0, which leaves the caller's maximum to the width computed
  // from the model's text.
  QAbstractItemDelegate* delegate = view->itemDelegateForIndex(index);
  if (!delegate) return 0;
  QStyleOptionViewItem option;
  option.initFrom(view);
  option.font = view->font();
  option.fontMetrics = view->fontMetrics();
  // The fallback to the style's small icon size matches itemTextNeed, so both widths assume the
  // same icon.
  option.decorationSize = view->iconSize().isValid() ? view->iconSize()
                                                      : QSize(view->style()->pixelMetric(QStyle::PM_SmallIconSize),
                                                              view->style()->pixelMetric(QStyle::PM_SmallIconSize));
  option.features = QStyleOptionViewItem::HasDisplay;
  option.widget = view;
  return delegate->sizeHint(option, index).width();
}

bool oneLine(const QString& text) { return !text.isEmpty() && !text.contains('\n') && !text.contains('\t'); }

}  // namespace

QStringList textsCutWithRoom(QWidget* window) {
  QStringList out;
  for (QTreeView* view : window->findChildren<QTreeView*>()) {
    if (!view->isVisibleTo(window) || view->isWindow() || !view->model()) continue;
    // Room the columns leave unused at the view's right.
    if (view->viewport()->width() - view->header()->length() <= 0) continue;
    const QAbstractItemModel* model = view->model();
    for (QModelIndex row = view->indexAt(QPoint(1, 1)); row.isValid(); row = view->indexBelow(row)) {
      if (view->visualRect(row).top() >= view->viewport()->height()) break;
      for (int c = 0; c < model->columnCount(row.parent()); ++c) {
        if (view->isColumnHidden(c)) continue;
        const QModelIndex index = row.siblingAtColumn(c);
        const QString text = index.data(Qt::DisplayRole).toString();
        if (!oneLine(text)) continue;
        // The larger width decides: the delegate may show a longer text than the model gives, or
        // ask for less than the text with its margins.
        const int need = std::max(itemTextNeed(view, index, text), delegateNeed(view, index));
        if (view->visualRect(index).width() < need)
          out << nameOf(view) + ": " + model->headerData(c, Qt::Horizontal).toString() + ": " + text;
      }
    }
  }
  // Labels and text boxes kept narrow by a maximum width.
  const auto capped = [window](const QWidget* w, const QString& text, int need) {
    // The maximum width itself must be too small. A label needing 200 with a maximum of 120 in a
    // window of 800 is reported; one squeezed to 120 by its layout, with no such maximum, is not.
    return w->isVisibleTo(window) && oneLine(text) && w->width() < need && w->maximumWidth() < need &&
           window->width() > need;
  };
  for (QLabel* label : window->findChildren<QLabel*>()) {
    // Wrapped labels can show their text over several lines, and the text of a rich label holds
    // markup, so a one-line width says nothing about either.
    if (label->wordWrap() || label->textFormat() == Qt::RichText) continue;
    if (capped(label, label->text(), label->sizeHint().width())) out << nameOf(label) + ": " + label->text();
  }
  for (QLineEdit* edit : window->findChildren<QLineEdit*>()) {
    // Boxes the user types in are left out, as their text may be of any length and scrolls with
    // the cursor.
    if (!edit->isReadOnly()) continue;
    const QMargins m = edit->textMargins();
    const int need = edit->fontMetrics().horizontalAdvance(edit->text()) + m.left() + m.right() +
                     2 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit) + 4;
    if (capped(edit, edit->text(), need)) out << nameOf(edit) + ": " + edit->text();
  }
  return out;
}

QStringList windowsOffScreen(const QWidget* window) {
  QStringList out;
  // The cast is there because QWidgetList holds non-const pointers; the loop below reads the
  // widgets through const ones.
  const QWidgetList all = window ? QWidgetList{const_cast<QWidget*>(window)} : QApplication::topLevelWidgets();
  for (const QWidget* w : all) {
    if (!w->isVisible() || !w->isWindow() || w->inherits("QMenu") || w->inherits("QToolTip")) continue;
    const QRect frame = w->frameGeometry();
    bool on = false;
    // The whole frame, title bar included, must lie on one screen's available area. A window lying
    // across two screens is reported.
    for (const QScreen* screen : QGuiApplication::screens()) on = on || screen->availableGeometry().contains(frame);
    if (!on)
      out << QString("%1 at %2,%3 %4x%5").arg(nameOf(w)).arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
  }
  return out;
}

QSize screenFitSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Width and height are limited separately: an available area of 1280 by 720 gives 1024 by 720.
  return screen ? QSize(1024, 768).boundedTo(screen->availableGeometry().size()) : QSize(1024, 768);
}

QStringList fitProblems(QWidget* shown, QWidget* window, const QString& name) {
  QStringList out;
  if (saveScreenshot(shown, name).isEmpty()) out << name + ": no picture written";
  // Reach is judged against the outer `shown`, while the text checks below look only inside
  // `window`. A child window's button can thus be reported for lying outside the main window
  // around it.
  const QStringList outside = actionWidgetsOutside(shown);
  if (!outside.isEmpty()) out << name + ": outside the window: " + outside.join(", ");
  const QStringList cut = elidedHeaders(window);
  if (!cut.isEmpty()) out << name + ": cut captions: " + cut.join(", ");
  const QStringList cutCells = elidedCells(window);
  if (!cutCells.isEmpty()) out << name + ": cut cells: " + cutCells.join(", ");
  const QStringList cutWithRoom = textsCutWithRoom(window);
  if (!cutWithRoom.isEmpty()) out << name + ": cut where there is room: " + cutWithRoom.join(", ");
  const QStringList off = windowsOffScreen();
  if (!off.isEmpty()) out << name + ": off the screen: " + off.join(", ");
  return out;
}

QStringList cutCaptions(QWidget* window) {
  QStringList out;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(window) || w->isWindow() || isPartOfAnother(w)) continue;
    QString text;
    if (auto* label = qobject_cast<QLabel*>(w)) {
      // A label showing a pixmap is measured by its picture and not by a text, so it is left out
      // with the wrapped and rich ones.
      if (label->wordWrap() || label->textFormat() == Qt::RichText || !label->pixmap().isNull()) continue;
      text = label->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      // An icon-only tool button may still carry a text, but does not draw it, so nothing can be
      // cut.
      if (w->inherits("QToolButton") &&
          static_cast<QToolButton*>(w)->toolButtonStyle() == Qt::ToolButtonIconOnly)
        continue;
      text = button->text();
    } else {
      continue;
    }
    if (!oneLine(text)) continue;
    // A layout gives a caption at least its minimum size; one held below it
    // draws its text cut.
    if (w->width() < w->minimumSizeHint().width()) out << nameOf(w) + ": " + text;
  }
  return out;
}

QStringList popupFitProblems(QWidget* popup, const QString& name) {
  // A null pop-up is accepted and reported like a hidden one. Returning here keeps the later
  // checks from touching it.
  if (!popup || !popup->isVisible()) return {name + ": not shown"};
  QStringList out = fitProblems(popup, popup, name);
  const QStringList cut = cutCaptions(popup);
  if (!cut.isEmpty()) out << name + ": cut captions: " + cut.join(", ");
  return out;
}

QStringList popupsFitProblems(const std::vector<PopupCase>& cases, const QString& prefix) {
  QStringList out;
  const auto close = [](QWidget* popup) {
    // A dialog is rejected rather than hidden so that it finishes as cancelled, which also ends a
    // modal dialog's exec(). The null test matters because `open` may have returned no pop-up.
    if (auto* dialog = qobject_cast<QDialog*>(popup))
      dialog->reject();
    else if (popup)
      popup->hide();
  };
  for (const PopupCase& c : cases) {
    QString name = c.name;
    // The name becomes a file name: prefix "main" and case "find text" give "main-find-text".
    name.replace(' ', '-');
    name = prefix + "-" + name;
    if (c.modal) {
      // Checked once it shows: opening it may take a while on a busy
      // machine, and a check before that would leave it open for good.
      bool checked = false;
      // The timer must be running before `open` is called, since `open` blocks until the dialog
      // closes. The dialog's own event loop delivers the ticks, and the check and the closing
      // happen inside one of them.
      QTimer poll;
      QObject::connect(&poll, &QTimer::timeout, c.modal, [&] {
        if (checked || !c.modal->isVisible()) return;
        // Set before the wait below, because qWait handles events and another tick could otherwise
        // start the same check again.
        checked = true;
        QTest::qWait(20);
        out << popupFitProblems(c.modal, name);
        close(c.modal);
      });
      poll.start(50);
      c.open();
      // When `open` blocked until the dialog was closed, the check is already done and this
      // returns at once. Otherwise it gives the timer up to five seconds more. The lambda refers
      // to local variables, so the timer has to end with this block.
      if (!QTest::qWaitFor([&] { return checked; }, 5000)) out << name + ": not checked";
      continue;
    }
    QWidget* popup = c.open();
    QTest::qWait(20);
    out << popupFitProblems(popup, name);
    close(popup);
    QTest::qWait(10);
  }
  return out;
}

QStringList modalFitProblems(const std::function<void()>& open, const QString& name) {
  QStringList out;
  bool checked = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // The caller has no pointer to the dialog, so the timer looks for whichever modal widget is
    // active. Ticks before a visible dialog appears do nothing, and the next one looks again.
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (checked || !dialog || !dialog->isVisible()) return;
    // This guards against ticks during the wait below, and it also means one dialog is handled per
    // call. `open` must not show a second modal dialog afterwards, as nothing here would close it.
    checked = true;
    QTest::qWait(20);
    out << popupFitProblems(dialog, name);
    dialog->reject();
  });
  poll.start(50);
  open();
  // There is no further wait here, so `open` must return only after its dialog has closed, as a
  // call to exec() does.
  if (!checked) out << name + ": no dialog";
  return out;
}

QStringList popupNames(QWidget* window) {
  QStringList out;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isWindow() || w->inherits("QMenu") || w->objectName() == "frmProgress") continue;
    // Helper windows without a push button, such as the drop-down list of a combo box, are not
    // counted as pop-ups.
    if (w->findChildren<QPushButton*>().isEmpty()) continue;
    out << w->objectName();
  }
  // Sorting makes the result independent of the order in which the children were created, so it
  // can be compared with a fixed list.
  out.sort();
  return out;
}

QStringList pagesFitProblems(QWidget* shown, QTabWidget* pages, QWidget* window, const QString& name) {
  QStringList out;
  const int current = pages->currentIndex();
  for (int i = 0; i < pages->count(); ++i) {
    const bool visible = pages->isTabVisible(i);
    // A hidden tab has to be made visible before its page can be shown and laid out for the check;
    // the earlier state is put back after it.
    pages->setTabVisible(i, true);
    pages->setCurrentIndex(i);
    QTest::qWait(20);
    // A page without an object name goes by its index, so the third page of "options" is pictured
    // as "options-2".
    const QString page = pages->widget(i)->objectName().isEmpty() ? QString::number(i) : pages->widget(i)->objectName();
    out << fitProblems(shown, window, name + "-" + page);
    pages->setTabVisible(i, visible);
  }
  // Hiding a tab again while it is current makes the tab widget move to another page, so the first
  // page shown is restored once, after the loop.
  pages->setCurrentIndex(current);
  return out;
}

}  // namespace rudo::test
