/*
 * Colours grids and option pages through their palettes, gives menu items their pictures and picks
 * colours that stay readable. The style methods write into a widget's palette and the free
 * functions read from palettes, so columnHeaderColour returns what styleGrid stored in a tree's
 * header. Menu pictures are kept up by an event filter that the menu owns and that also marks the
 * menu as styled.
 */
#include "shell/forms/SharedStyles.h"

#include <QAction>
#include <QActionEvent>
#include <QHeaderView>
#include <QMenu>
#include <QStyleOptionViewItem>
#include <QTreeView>

#include "shell/forms/Pictures.h"
#include "shell/forms/SourceEditorLook.h"

namespace {

// Changes a copy of the widget's palette, so roles not listed keep their colours. Each listed role
// is set for the active, inactive and disabled states alike.
void setColours(QWidget& widget, const std::initializer_list<QPalette::ColorRole>& roles, const QColor& colour,
                const std::initializer_list<QPalette::ColorRole>& textRoles, const QColor& text) {
  QPalette p = widget.palette();
  for (QPalette::ColorRole role : roles) p.setColor(role, colour);
  for (QPalette::ColorRole role : textRoles) p.setColor(role, text);
  widget.setPalette(p);
}

// Gives the items of a menu their pictures: now, as items are added, and
// each time the menu opens (an item may be named after it was added).
class MenuPictures : public QObject {
 public:
  // The menu is the parent, so this object and its connection go with the menu and the captured
  // reference does not outlive it.
  explicit MenuPictures(QMenu& menu) : QObject(&menu) {
    setObjectName(kName);
    menu.installEventFilter(this);
    connect(&menu, &QMenu::aboutToShow, this, [&menu] { givePictures(menu); });
    givePictures(menu);
  }

  static constexpr const char* kName = "menuPictures";

  // Searches direct children only: a sub-menu can be a child of its parent menu, and its marker
  // must not make the parent count as styled.
  static bool isStyled(const QMenu& menu) {
    return menu.findChild<QObject*>(kName, Qt::FindDirectChildrenOnly) != nullptr;
  }

  static void givePictures(QMenu& menu) {
    for (QAction* action : menu.actions()) givePicture(action);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ActionAdded) givePicture(static_cast<QActionEvent*>(event)->action());
    return QObject::eventFilter(watched, event);
  }

 private:
  static void givePicture(QAction* action) {
    if (!action || action->isSeparator()) return;
    const QVariant image = action->property("imageIndex");
    // An item that already has an icon keeps it, so a later change of imageIndex does not replace
    // the picture.
    if (image.isValid() && action->icon().isNull()) action->setIcon(mainImageIcon(image.toInt()));
    // The constructor walks the sub-menu in turn, which covers deeper levels. Without the check,
    // each opening of the menu would add another filter.
    if (QMenu* sub = action->menu(); sub && !isStyled(*sub)) new MenuPictures(*sub);
  }
};

}  // namespace

void TSharedStyles::styleGrid(QAbstractItemView& view) const {
  setColours(view, {QPalette::Base, QPalette::Window}, cxStyleBackground.color, {QPalette::Text},
             cxStyleBackground.textColor);
  if (auto* tree = qobject_cast<QTreeView*>(&view))
    setColours(*tree->header(), {QPalette::Button, QPalette::Window}, cxStyleColumnHeader.color,
               {QPalette::ButtonText, QPalette::WindowText}, cxStyleColumnHeader.textColor);
}

void TSharedStyles::styleGrids(QWidget& root) const {
  // findChildren returns descendants only, so the root itself is tested first.
  if (auto* own = qobject_cast<QTreeView*>(&root)) styleGrid(*own);
  for (QTreeView* view : root.findChildren<QTreeView*>()) styleGrid(*view);
}

void TSharedStyles::styleBackground(QWidget& widget) const {
  setColours(widget, {QPalette::Base}, cxStyleBackground.color, {QPalette::Text}, cxStyleBackground.textColor);
}

void TSharedStyles::styleMenu(QMenu& menu) const {
  if (!MenuPictures::isStyled(menu)) new MenuPictures(menu);
}

QColor columnHeaderColour(const QAbstractItemView& view) {
  // Views other than trees answer with their own Button colour, which styleGrid leaves alone.
  if (auto* tree = qobject_cast<const QTreeView*>(&view)) return tree->header()->palette().color(QPalette::Button);
  return view.palette().color(QPalette::Button);
}

QColor readableTextOn(const QColor& background, const QColor& preferred) {
  // An invalid preferred colour falls through to the choice of black or white, where a tie goes to
  // black.
  if (preferred.isValid() && colourContrast(preferred, background) >= kSourceMinContrast) return preferred;
  const QColor black(Qt::black), white(Qt::white);
  return colourContrast(black, background) >= colourContrast(white, background) ? black : white;
}

QColor stripeColour(const QPalette& palette) {
  const QColor base = palette.color(QPalette::Base);
  const QColor classic(200, 205, 210);
  // A light base keeps the classic stripe (black text reads on both).
  if (colourContrast(Qt::black, base) >= colourContrast(Qt::white, base)) return classic;
  const QColor alternate = palette.color(QPalette::AlternateBase);
  if (colourContrast(alternate, base) >= 1.1) return alternate;
  // The base moved an eighth of the way to white.
  const auto towardWhite = [](int channel) { return channel + (255 - channel) / 8; };
  // Integer division rounds down: a channel of 40 becomes 40 + 215 / 8 = 66.
  return QColor(towardWhite(base.red()), towardWhite(base.green()), towardWhite(base.blue()));
}

void setCellBackground(QStyleOptionViewItem& option, const QColor& background) {
  option.backgroundBrush = background;
  // The option's present text colour is the preferred one, so a colour set for the cell earlier
  // stays where it reads well enough.
  option.palette.setColor(QPalette::Text, readableTextOn(background, option.palette.color(QPalette::Text)));
}
