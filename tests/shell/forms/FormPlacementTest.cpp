// Where windows and pop-ups go: every pop-up placed below its button lies on
// the available screen however near an edge the button is, a restored window
// comes back wholly on the screen (or inside its parent), and a first-run
// size never exceeds the screen.

#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QVBoxLayout>

#include "shell/core/Settings.h"
#include "shell/forms/FormPlacement.h"

namespace {

QRect screenArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

TEST(FormPlacement, FitIntoAreaMovesAndShrinks) {
  const QRect area(0, 0, 1024, 768);
  struct Case {
    QRect frame;
    QRect fitted;
  };
  const Case cases[] = {
      {{100, 100, 300, 200}, {100, 100, 300, 200}},    // inside: unchanged
      {{-94, 40, 320, 100}, {0, 40, 320, 100}},        // past the left edge
      {{900, 700, 420, 320}, {604, 448, 420, 320}},    // past the right and bottom edges
      {{10, -30, 200, 100}, {10, 0, 200, 100}},        // above the top
      {{50, 50, 2048, 1536}, {0, 0, 1024, 768}},       // larger than the area
      {{0, 0, 1024, 768}, {0, 0, 1024, 768}},          // exactly the area
  };
  for (const Case& c : cases) EXPECT_EQ(fitIntoArea(c.frame, area), c.fitted) << c.frame.x() << "," << c.frame.y();
}

// A pop-up centred or left-aligned below a button at each edge of the screen
// (as "Create New Database" under a button at the window's left edge, or
// "Collection Information" under one at its right) lies wholly on the screen,
// right under the button where there is room.
TEST(FormPlacement, PopupsBelowButtonsStayOnTheScreen) {
  const QRect area = screenArea();
  QWidget window;
  window.setGeometry(area);
  auto* button = new QPushButton("Create", &window);
  button->resize(60, 24);
  window.show();
  QDialog popup(&window, Qt::Popup);
  popup.resize(420, 320);
  struct Case {
    QPoint at;
    TPopupAlign align;
  };
  const Case cases[] = {
      {{2, 2}, TPopupAlign::Centre},
      {{area.width() - 62, 2}, TPopupAlign::Centre},
      {{area.width() - 62, 2}, TPopupAlign::Left},
      {{area.width() / 2, area.height() - 26}, TPopupAlign::Centre},
      {{area.width() / 2, 100}, TPopupAlign::Centre},
  };
  for (const Case& c : cases) {
    button->move(c.at);
    showPopupBelow(&popup, button, c.align);
    const QRect placed = popup.frameGeometry();
    EXPECT_TRUE(area.contains(placed)) << c.at.x() << "," << c.at.y() << ": " << placed.x() << "," << placed.y();
    EXPECT_EQ(popup.size(), QSize(420, 320));
    const QPoint below = button->mapToGlobal(QPoint(0, button->height()));
    if (below.y() + 320 <= area.bottom() + 1) {
      EXPECT_EQ(placed.top(), below.y());
    }
    popup.hide();
  }
  // In the middle of the screen the centred pop-up stands centred.
  button->move(area.width() / 2, 100);
  showPopupBelow(&popup, button);
  EXPECT_EQ(popup.geometry().center().x(), button->mapToGlobal(button->rect().center()).x());
  popup.hide();
  // A pop-up larger than the screen is shrunk to it.
  popup.resize(area.width() + 300, 200);
  showPopupAt(&popup, QPoint(-50, 10));
  EXPECT_TRUE(area.contains(popup.frameGeometry()));
}

// A placement saved on a larger screen (or beyond this one's edge) comes back
// on this screen, a child window's inside its parent; a first-run size is cut
// to the screen.
TEST(FormPlacement, RestoredPlacementsAndFirstRunSizesFitTheScreen) {
  const QRect area = screenArea();
  {
    QWidget big;
    big.setGeometry(area.x() + 200, area.y() + 300, area.width() + 100, area.height());
    saveFormPlacement(big, "placementTest");
  }
  QWidget restored;
  restoreFormPlacement(restored, "placementTest");
  restored.show();
  EXPECT_TRUE(area.contains(restored.frameGeometry()))
      << restored.x() << "," << restored.y() << " " << restored.width() << "x" << restored.height();

  QWidget parent;
  parent.resize(400, 300);
  auto* child = new QWidget(&parent);
  child->setGeometry(300, 250, 500, 100);
  saveFormPlacement(*child, "placementChild");
  child->setGeometry(0, 0, 10, 10);
  restoreFormPlacement(*child, "placementChild");
  EXPECT_TRUE(parent.rect().contains(child->geometry()));

  QWidget fresh;
  EXPECT_EQ(sizeOnScreen(fresh, QSize(100, 80)), QSize(100, 80));
  const QSize huge = sizeOnScreen(fresh, QSize(5000, 5000));
  EXPECT_EQ(huge, area.size());
  openSettingsStore()->remove("placementTest");
  openSettingsStore()->remove("placementChild");
}

}  // namespace
