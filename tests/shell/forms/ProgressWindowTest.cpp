#include "shell/forms/FileTypeBox.h"
#include "shell/forms/TfrmProgress.h"
#include "shell/forms/ServerWait.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// A main window with one child window of its document area, the usual
// owner of a progress window.
struct Windows {
  QMainWindow main;
  QMdiArea* area = new QMdiArea;
  QWidget* child = new QWidget;
  QMdiSubWindow* sub = nullptr;
  Windows() {
    main.setCentralWidget(area);
    sub = area->addSubWindow(child);
    main.setGeometry(100, 80, 900, 700);
    main.show();
    sub->setGeometry(30, 20, 400, 300);
    sub->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&main));
  }
};

TEST(TfrmProgressTest, StartsEmptyAndStaysOnTopWithoutSystemButtons) {
  Windows w;
  QPointer<TfrmProgress> form = new TfrmProgress(w.child);
  EXPECT_EQ(form->windowTitle(), "Status...");
  EXPECT_EQ(form->lStatus->text(), "Load Progress ::");
  EXPECT_EQ(form->pgMain->minimum(), 0);
  EXPECT_EQ(form->pgMain->maximum(), 100);
  EXPECT_EQ(form->pgMain->value(), 0);
  EXPECT_FALSE(form->Cancelled);
  EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(form->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(form->bCancel->isDefault());
  form->close();
  flushDeletes();
  EXPECT_TRUE(form.isNull()) << "the window frees itself when closed";
}

TEST(TfrmProgressTest, PlacedBesideItsOwner) {
  Windows w;
  {
    // The owner is a child window of the document area.
    QPointer<TfrmProgress> form = new TfrmProgress(w.child);
    form->show();
    EXPECT_EQ(form->pos(), w.sub->mapToGlobal(QPoint(0, 0)) + QPoint(50, 50));
    form->close();
    EXPECT_FALSE(form->isVisible());
    flushDeletes();
    EXPECT_TRUE(form.isNull());
  }
  {
    QWidget owner;
    owner.setGeometry(300, 200, 500, 400);
    owner.show();
    TfrmProgress* form = new TfrmProgress(&owner);
    form->show();
    EXPECT_EQ(form->pos(), owner.frameGeometry().topLeft() + QPoint(50, 50));
    form->close();
  }
  {
    // Not a window: centred on the owner.
    QWidget* panel = new QWidget(w.child);
    panel->setGeometry(10, 10, 200, 100);
    TfrmProgress* form = new TfrmProgress(panel);
    form->show();
    const QPoint offset = form->frameGeometry().center() - panel->mapToGlobal(panel->rect().center());
    EXPECT_LE(offset.manhattanLength(), 1);
    form->close();
  }
  flushDeletes();
}

TEST(TfrmProgressTest, EnterCancelsAndEscapeDoesNotClose) {
  Windows w;
  ProgressSession session(w.child, &w.main);
  QPointer<TfrmProgress> form = session.form();
  QApplication::setActiveWindow(form);
  QTest::keyClick(form, Qt::Key_Escape);
  flushDeletes();
  ASSERT_FALSE(form.isNull());
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->Cancelled);
  QTest::keyClick(form, Qt::Key_Return);
  EXPECT_TRUE(form->Cancelled);
  EXPECT_TRUE(form->isVisible()) << "Cancel only sets the flag";
}

// A command that refreshes every tenth record: Cancel pressed during record
// 13 takes effect when the refresh after record 20 lets events run.
TEST(TfrmProgressTest, CancelStopsTheLoopAtTheNextRefresh) {
  Windows w;
  int done = 0;
  {
    ProgressSession session(w.child, &w.main);
    EXPECT_FALSE(w.main.isEnabled());
    EXPECT_FALSE(w.child->isEnabled());
    EXPECT_TRUE(session->isEnabled());
    EXPECT_TRUE(session->isVisible());
    const int expected = 100;
    for (int i = 1; i <= expected; ++i) {
      ++done;  // the record's work
      if (i == 13) QMetaObject::invokeMethod(session->bCancel, "click", Qt::QueuedConnection);
      if (i % 10 == 0) {
        const QString status = QString("Load Progress :: %1 of %2 rows loaded.").arg(i).arg(expected);
        if (!session->showProgress(i * 100 / expected, status)) break;
      }
    }
    EXPECT_EQ(session->pgMain->value(), 20);
    EXPECT_EQ(session->lStatus->text(), "Load Progress :: 20 of 100 rows loaded.");
  }
  EXPECT_EQ(done, 20);
}

TEST(TfrmProgressTest, FailingCommandStillClosesAndEnables) {
  Windows w;
  QPointer<TfrmProgress> form;
  try {
    ProgressSession session(w.child, &w.main);
    form = session.form();
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    session->showProgress(40, "Import Progress :: 4 documents imported.");
    throw std::runtime_error("Unable to parse text {...");
  } catch (const std::runtime_error&) {
  }
  flushDeletes();
  EXPECT_TRUE(form.isNull());
  EXPECT_TRUE(w.main.isEnabled());
  EXPECT_TRUE(w.child->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(FileTypeBoxTest, FillsTheListAnew) {
  QComboBox box;
  box.addItem("old");
  loadFileTypes(&box);
  ASSERT_GT(box.count(), 50);
  EXPECT_EQ(box.findText("old"), -1);
  EXPECT_GE(box.findText("PNG (", Qt::MatchStartsWith), 0);
}


// ---- Waits on a server -------------------------------------------------------

// The progress window a wait shows (the visible one of the window).
TfrmProgress* shownProgressOf(QWidget* window) {
  for (TfrmProgress* form : window->findChildren<TfrmProgress*>())
    if (form->isVisible()) return form;
  return nullptr;
}

// Runs `check` on the user-interface thread once the wait is under way
// (past its first moment, which shows nothing): looked for every 25 ms, for
// a minute, as the wait may start late on a busy machine.
void whileWaiting(std::function<void()> check, int tries = 2400) {
  QTimer::singleShot(25, [check = std::move(check), tries]() mutable {
    if (serverWaitsShown() == 0 && tries > 0)
      whileWaiting(std::move(check), tries - 1);
    else
      check();
  });
}

// While a call waits on its worker thread, the other windows take clicks and
// repaint; only the waiting window is disabled (with its actions), and it is
// not closed; afterwards everything is as before and the call's outcome is
// there.
TEST(ServerWaitTest, TheOtherWindowsStayUsableWhileAWindowWaits) {
  Windows w;
  auto* other = new QPushButton("other");
  w.area->addSubWindow(other)->show();
  auto* action = new QAction("command", w.child);
  int clicks = 0;
  QObject::connect(other, &QPushButton::clicked, [&] { ++clicks; });
  std::atomic<bool> release{false};
  std::atomic<int> result{0};
  bool checked = false;
  whileWaiting([&] {
    EXPECT_TRUE(isWaitingForServer(w.child));
    EXPECT_EQ(serverWaitsRunning(), 1);
    EXPECT_EQ(serverWaitsShown(), 1);
    EXPECT_FALSE(w.child->isEnabled());
    EXPECT_FALSE(action->isEnabled());
    EXPECT_TRUE(w.main.isEnabled());
    EXPECT_TRUE(other->isEnabled());
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    other->setText("repainted");
    other->repaint();
    EXPECT_FALSE(other->grab().isNull());
    EXPECT_FALSE(w.sub->close());  // refused while it waits
    TfrmProgress* form = shownProgressOf(w.child);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->lStatus->text(), "Waiting for the test server...");
    EXPECT_TRUE(form->isEnabled());
    checked = true;
    release = true;
  });
  EXPECT_TRUE(waitForServer(w.child, "Waiting for the test server...", [&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    result = 42;
  }));
  EXPECT_TRUE(checked);
  EXPECT_EQ(result, 42);
  EXPECT_TRUE(w.child->isEnabled());
  EXPECT_TRUE(action->isEnabled());
  EXPECT_FALSE(isWaitingForServer(w.child));
  EXPECT_EQ(serverWaitsRunning(), 0);
  EXPECT_EQ(serverWaitsShown(), 0);
  flushDeletes();
  EXPECT_EQ(shownProgressOf(w.child), nullptr);
  EXPECT_TRUE(w.sub->isVisible());
  // A wait of a moment shows no progress window and leaves the window as it is.
  bool seenDisabled = false;
  QTimer::singleShot(10, [&] { seenDisabled = !w.child->isEnabled() || shownProgressOf(w.child); });
  EXPECT_TRUE(waitForServer(w.child, "x", [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }));
  EXPECT_FALSE(seenDisabled);
  // What the call raised is raised by the wait.
  EXPECT_THROW(waitForServer(w.child, "x", [] { throw std::runtime_error("refused"); }), std::runtime_error);
  EXPECT_TRUE(w.child->isEnabled());
}

// Cancel ends the wait: a call without an abort is left to end on its own
// thread; with one, the call is asked to end and the wait lasts until it has.
TEST(ServerWaitTest, CancelEndsTheWait) {
  Windows w;
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  whileWaiting([&] { shownProgressOf(w.child)->bCancel->click(); });
  EXPECT_FALSE(waitForServer(w.child, "x", [release, ended] {
    while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    *ended = true;
  }));
  EXPECT_FALSE(*ended);  // still waiting on its thread, dropped
  EXPECT_TRUE(w.child->isEnabled());
  *release = true;
  for (int i = 0; i < 6000 && !*ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(*ended);
  // The cancelled command goes on without waiting again: a later wait of the
  // window ends at once without running its call, until the program is back
  // in its event loop.
  std::atomic<bool> ran{false};
  EXPECT_FALSE(waitForServer(w.child, "x", [&] { ran = true; }));
  EXPECT_FALSE(ran);
  QApplication::processEvents();
  EXPECT_TRUE(waitForServer(w.child, "x", [&] { ran = true; }));
  EXPECT_TRUE(ran);

  std::atomic<bool> aborted{false};
  int aborts = 0;
  whileWaiting([&] { shownProgressOf(w.child)->bCancel->click(); });
  EXPECT_FALSE(waitForServer(
      w.child, "x",
      [&] {
        while (!aborted) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        throw std::runtime_error("cut off");
      },
      [&] {
        ++aborts;
        aborted = true;
      }));
  EXPECT_GE(aborts, 1);
  EXPECT_TRUE(w.child->isEnabled());
}

// Inside a command's progress session the wait uses its progress window;
// the main window the session disabled takes input during the wait only.
TEST(ServerWaitTest, AWaitInsideAProgressSessionUsesItsWindow) {
  Windows w;
  ProgressSession session(w.child, &w.main);
  ASSERT_FALSE(w.main.isEnabled());
  bool checked = false;
  std::atomic<bool> release{false};
  whileWaiting([&] {
    EXPECT_TRUE(w.main.isEnabled());
    EXPECT_FALSE(w.child->isEnabled());
    EXPECT_EQ(shownProgressOf(w.child), session.form());
    checked = true;
    release = true;
  });
  EXPECT_TRUE(waitForServer(w.child, "x", [&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }));
  EXPECT_TRUE(checked);
  EXPECT_FALSE(w.main.isEnabled());
  EXPECT_FALSE(w.child->isEnabled());
  // Its Cancel ends the wait and stays set for the command.
  whileWaiting([&] { session->bCancel->click(); });
  std::atomic<bool> aborted{false};
  EXPECT_FALSE(waitForServer(
      w.child, "x", [&] { while (!aborted) std::this_thread::sleep_for(std::chrono::milliseconds(5)); },
      [&] { aborted = true; }));
  EXPECT_TRUE(session.cancelled());
}

}  // namespace
