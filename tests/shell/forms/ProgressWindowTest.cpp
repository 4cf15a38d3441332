#include "shell/forms/FileTypeBox.h"
#include "shell/forms/TfrmProgress.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <stdexcept>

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

}  // namespace
