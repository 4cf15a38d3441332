#pragma once

// Checks of a window at a given size, for GUI tests: a picture of it in the
// tests' output folder, the action widgets (buttons, check boxes, choice
// lists, text boxes) that lie outside what can be seen or scrolled to, the
// grid, tree and list column headers whose captions do not fit, the band
// captions of the grids, the short texts of the cells of grids, trees and
// lists and of the choice lists that do not fit, and the windows and
// pop-ups that run past the available screen.

#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class GridView;
class QHeaderView;
class QListView;
class QTabWidget;
class QTreeView;
class QWidget;

namespace rudo::test {

// The folder pictures of windows go to (RUDO_TEST_OUTPUT_DIR, in the build
// tree; a temporary folder's "screens" where it is not set). Created.
QString screenshotFolder();

// Writes a picture of the window as <name>.png into screenshotFolder();
// returns the file's path, empty when it could not be written.
QString saveScreenshot(QWidget* window, const QString& name);

// The object names (or class and text) of the visible action widgets of
// `window` that are not wholly inside its visible area. A widget inside a
// scroll area counts as reachable when the scroll area itself is inside.
QStringList actionWidgetsOutside(QWidget* window);

// The captions of the visible sections of a header that are cut (drawn
// elided) at its present section sizes.
QStringList elidedHeaderCaptions(const QHeaderView* header);

// Every visible grid or list header of the window with a cut caption, as
// "<view name>: <caption>".
QStringList elidedHeaders(QWidget* window);

// The short texts (one line of at most `shortChars` characters) of the cells
// a view shows that are cut at its present column widths, as
// "<caption>: <text>".
QStringList elidedShortCells(const QTreeView* view, int shortChars = 30);

// The same for the items of a list: the short texts wider than the list's
// visible area.
QStringList elidedShortItems(const QListView* view, int shortChars = 30);

// The captions of a grid's column bands that are cut: a band shown whole (or
// filling the whole view) narrower than its caption.
QStringList elidedBandCaptions(const GridView* view);

// elidedShortCells of every visible grid, tree and list of the window, its
// cut band captions and the cut texts of its choice lists, as
// "<view name>: <caption>: <text>" (a list: "<view name>: <text>").
QStringList elidedCells(QWidget* window);

// The texts of any length (one line) cut where there is room for more of
// them: the cells of the visible grids, trees and lists of the window drawn
// narrower than their delegates ask while their view leaves room unused beside
// its columns, and the labels and text boxes held (by a maximum width) narrower
// than their text while the window is wide enough for it. As
// "<view name>: <caption>: <text>" or "<widget name>: <text>".
QStringList textsCutWithRoom(QWidget* window);

// The visible top-level windows and pop-ups (all of the program's, or only
// `window` when given) whose frame is not wholly on the available area of a
// screen, with their places.
QStringList windowsOffScreen(const QWidget* window = nullptr);

// The size of the first-run main window on the tests' screen: 1024 by 768
// where the screen has room for it (the screen the tests run on is set by
// the platform's configuration; see tests/support/screens).
QSize screenFitSize();

// The picture of `shown` (a window, or the main window around a child) as
// <name>.png, and its problems: action widgets outside it, cut captions, cut
// short texts and texts cut where there is room of `window` (a part of
// `shown`), and windows or pop-ups of the program off the screen. Empty when
// all is well.
QStringList fitProblems(QWidget* shown, QWidget* window, const QString& name);

// The one-line captions of the visible labels, buttons and check boxes of
// `window` held narrower than they need to show their text whole, as
// "<widget name>: <text>".
QStringList cutCaptions(QWidget* window);

// The problems of a shown pop-up (a top-level window of its own) where it
// was placed: fitProblems of the pop-up, and its cut captions. "not shown"
// when it is not visible. Pictured as <name>.png.
QStringList popupFitProblems(QWidget* popup, const QString& name);

// A pop-up of a window and the user's way to open it: `open` does what the
// user does (a button's click, a menu entry) and returns the pop-up.
// A modal pop-up (`modal`: open returns once it is closed) is checked while
// it is open.
struct PopupCase {
  QString name;
  std::function<QWidget*()> open;
  QWidget* modal = nullptr;
};

// popupFitProblems of each pop-up in turn, opened its own way and closed
// again (a dialog as its Cancel closes it); pictures as
// <prefix>-<case name>.png.
QStringList popupsFitProblems(const std::vector<PopupCase>& cases, const QString& prefix);

// popupFitProblems of the modal dialog (a message box, a dialog) that `open`
// shows, the user's way, checked while it is open and then closed (rejected);
// "<name>: no dialog" when none opens. Pictured as <name>.png.
QStringList modalFitProblems(const std::function<void()>& open, const QString& name);

// The object names of the window's pop-ups: its top-level child windows that
// carry a push button, the menus and the progress window left out.
QStringList popupNames(QWidget* window);

// fitProblems for every page of a tab widget in turn, hidden pages included
// (each shown for the check, then hidden again); pictures as
// <name>-<page's object name>.png.
QStringList pagesFitProblems(QWidget* shown, QTabWidget* pages, QWidget* window, const QString& name);

}  // namespace rudo::test
