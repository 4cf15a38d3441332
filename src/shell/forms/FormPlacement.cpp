/*
 * Saves and restores window geometry and keeps windows and pop-ups inside the available screen
 * area. The placing routines choose an area, let fitIntoArea do the rectangle arithmetic and apply
 * the result to the widget. A restore runs restoreGeometry and then fitWindowOnScreen, while the
 * pop-up routines go through placePopupAt, which settles the size before the position. Nothing is
 * remembered here between calls: the geometry lives in the settings store under the caller's key.
 */
#include "shell/forms/FormPlacement.h"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include "shell/core/Settings.h"

namespace {

// The size a window's frame (title bar and borders) adds to it; nothing
// before the window manager has framed it.
QSize frameExtra(const QWidget& window) {
  if (!window.isWindow() || !window.isVisible()) return {0, 0};
  return window.frameGeometry().size() - window.size();
}

}  // namespace

QRect fitIntoArea(QRect frame, const QRect& area) {
  // With no screen at all the area is a null rectangle, which is invalid; the frame then stays as
  // it is instead of shrinking to nothing.
  if (!area.isValid()) return frame;
  // Shrinking comes first: a frame no larger than the area can meet both edges, so the moves below
  // never undo each other. In an area 100 wide from 0, a frame 50 wide at 80 has its right edge at
  // 129 and moves to 50.
  frame.setWidth(std::min(frame.width(), area.width()));
  frame.setHeight(std::min(frame.height(), area.height()));
  if (frame.right() > area.right()) frame.moveRight(area.right());
  if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
  if (frame.left() < area.left()) frame.moveLeft(area.left());
  if (frame.top() < area.top()) frame.moveTop(area.top());
  return frame;
}

QRect availableScreenArea(const QPoint& at) {
  const QScreen* screen = QGuiApplication::screenAt(at);
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

QSize sizeOnScreen(const QWidget& window, const QSize& wanted) {
  const QScreen* screen = window.isVisible() ? window.screen() : QGuiApplication::primaryScreen();
  if (!screen) return wanted;
  const QSize room = screen->availableGeometry().size() - frameExtra(window);
  return wanted.boundedTo(room);
}

void fitWindowOnScreen(QWidget& window) {
  if (!window.isWindow()) {
    if (const QWidget* parent = window.parentWidget()) {
      const QRect fitted = fitIntoArea(window.geometry(), parent->rect());
      if (fitted != window.geometry()) window.setGeometry(fitted);
    }
    return;
  }
  const QSize extra = frameExtra(window);
  const QRect frame(window.pos(), window.size() + extra);
  const QRect area = availableScreenArea(frame.center());
  const QRect fitted = fitIntoArea(frame, area);
  // The fit is worked out with the frame included, but resize takes the size without it, so the
  // extra comes off again; move takes the frame's corner as it is.
  if (fitted.size() != frame.size()) window.resize(fitted.size() - extra);
  if (fitted.topLeft() != frame.topLeft()) window.move(fitted.topLeft());
}

void placePopupAt(QWidget* popup, const QPoint& topLeft) {
  // A pop-up given no size of its own takes its natural one.
  if (!popup->testAttribute(Qt::WA_Resized)) popup->adjustSize();
  // Never below what its layout needs: shown smaller, it would grow past the
  // place fitted for it.
  if (const QSize least = popup->size().expandedTo(popup->minimumSizeHint()); least != popup->size())
    popup->resize(least);
  const QRect area = availableScreenArea(topLeft);
  const QRect fitted = fitIntoArea(QRect(topLeft, popup->size()), area);
  if (fitted.size() != popup->size()) popup->resize(fitted.size());
  popup->move(fitted.topLeft());
}

void placePopupBelow(QWidget* popup, const QWidget* anchor, TPopupAlign align) {
  if (!popup->testAttribute(Qt::WA_Resized)) popup->adjustSize();
  // Relative to the anchor's left edge: a pop-up 160 wide under an anchor 100 wide starts at 50 -
  // 80 = -30. The width must be settled before this line.
  const int x = align == TPopupAlign::Centre ? anchor->width() / 2 - popup->width() / 2 : 0;
  placePopupAt(popup, anchor->mapToGlobal(QPoint(x, anchor->height())));
}

void showPopupAt(QWidget* popup, const QPoint& topLeft) {
  placePopupAt(popup, topLeft);
  popup->show();
  popup->raise();
}

void showPopupBelow(QWidget* popup, const QWidget* anchor, TPopupAlign align) {
  placePopupBelow(popup, anchor, align);
  popup->show();
  popup->raise();
}

void restoreFormPlacement(QWidget& window, const std::string& key) {
  auto s = openSettingsStore();
  if (!s) return;
  const QByteArray geometry = s->value(QString::fromStdString(key) + "/geometry").toByteArray();
  if (geometry.isEmpty()) return;
  window.restoreGeometry(geometry);
  fitWindowOnScreen(window);
}

void saveFormPlacement(const QWidget& window, const std::string& key) {
  auto s = openSettingsStore();
  if (!s) return;
  s->setValue(QString::fromStdString(key) + "/geometry", window.saveGeometry());
}
