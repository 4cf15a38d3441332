#pragma once

// Checks of a window at a given size, for GUI tests: a picture of it in the
// tests' output folder, the action widgets (buttons, check boxes, choice
// lists, text boxes) that lie outside what can be seen or scrolled to, the
// grid column headers whose captions do not fit, and the short cell texts of
// the grids that do not fit their columns.

#include <QString>
#include <QStringList>

class QHeaderView;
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

// elidedShortCells of every visible grid (GridView) of the window, as
// "<view name>: <caption>: <text>".
QStringList elidedCells(QWidget* window);

// The picture of `shown` (a window, or the main window around a child) as
// <name>.png, and its problems: action widgets outside it, cut captions and
// cut short cell texts of the grids of `window` (a part of `shown`). Empty when all is well.
QStringList fitProblems(QWidget* shown, QWidget* window, const QString& name);

// fitProblems for every page of a tab widget in turn, hidden pages included
// (each shown for the check, then hidden again); pictures as
// <name>-<page's object name>.png.
QStringList pagesFitProblems(QWidget* shown, QTabWidget* pages, QWidget* window, const QString& name);

}  // namespace rudo::test
