#pragma once

// Where windows and pop-ups go on the screen. Every top-level window and
// pop-up of the program is placed through these routines, so that each lies
// wholly on the available part of a screen (the screen less its task bars and
// docks) and a child window inside its frame.

#include <string>

#include <QPoint>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

// A window's size and position in the settings store, under its own key
// ("Main", "connlist", "project", ...): the group of that name, value
// "geometry". Restoring a key that holds nothing leaves the window as it is;
// a restored top-level window is fitted onto the available screen, a restored
// child window into its parent (a placement saved on a larger or another
// screen comes back wholly visible).
void restoreFormPlacement(QWidget& window, const std::string& key);
void saveFormPlacement(const QWidget& window, const std::string& key);

// `frame` moved, and where it is larger shrunk, to lie wholly inside `area`.
QRect fitIntoArea(QRect frame, const QRect& area);

// The available area of the screen holding `at` (global coordinates), of
// the primary screen where no screen holds it.
QRect availableScreenArea(const QPoint& at);

// A size no larger than the available area of the widget's screen (the
// primary screen's before the widget is shown): the first-run size of a
// window.
QSize sizeOnScreen(const QWidget& window, const QSize& wanted);

// Moves (and where needed shrinks) a top-level window so that its frame lies
// on the available area of its screen; a child window is fitted into its
// parent.
void fitWindowOnScreen(QWidget& window);

// Places a pop-up (a top-level window) with its top-left corner at `topLeft`
// (global coordinates), moved onto the available screen area where it would
// run past an edge (and shrunk where it is larger than that area). A pop-up
// given no size of its own takes its natural size first.
void placePopupAt(QWidget* popup, const QPoint& topLeft);

// Places a pop-up below `anchor`: centred under it, or with its left edge at
// the anchor's left edge; on the screen either way.
enum class TPopupAlign { Centre, Left };
void placePopupBelow(QWidget* popup, const QWidget* anchor, TPopupAlign align = TPopupAlign::Centre);

// placePopupAt / placePopupBelow, then shows the pop-up (modeless) on top.
void showPopupAt(QWidget* popup, const QPoint& topLeft);
void showPopupBelow(QWidget* popup, const QWidget* anchor, TPopupAlign align = TPopupAlign::Centre);
