/*
 * Drives the options dialog through its Qt widgets and checks the result against the global
 * settings variables and the stored values. The dialog fills its rows from the variables when it
 * is built, so a test sets them before it creates a TfrmOption. Edits stay in the rows until OK
 * carries them to the variables and the store, while Cancel leaves both alone. Other tests look at
 * the window's layout and at opening it from the main window's command.
 */
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>

#include "ShellFormsEnv.h"
#include "shell/core/Settings.h"
#include "shell/forms/TfrmMain.h"
#include "shell/forms/TfrmOption.h"
#include "support/WindowFit.h"

namespace {

class OptionWindow : public ShellFormsEnv {
 protected:
  // Leaves the variables at known values and the store already filled: the tests below read "100"
  // for fetchLimit from it without having saved anything.
  void SetUp() override {
    ShellFormsEnv::SetUp();
    setDefaultSettings();
    bit64Warn = false;  // no Oracle client warning from the main window's timer
    ASSERT_EQ(loadSettings(), "");
  }
  static QPushButton* button(TfrmOption& f, QDialogButtonBox::StandardButton which) {
    return f.findChild<QDialogButtonBox*>()->button(which);
  }
  // Finds the editor of a setting by its name and expected widget type. EXPECT_NE is used because
  // gtest's ASSERT macros cannot appear in a function that returns a value.
  template <class W>
  static W* row(TfrmOption& f, const char* setting) {
    auto* w = qobject_cast<W*>(f.editor(setting));
    EXPECT_NE(w, nullptr) << setting;
    return w;
  }
  void edit(TfrmOption& f) {
    row<QSpinBox>(f, "fetchLimit")->setValue(250);
    row<QSpinBox>(f, "fetchSize")->setValue(40);
    row<QSpinBox>(f, "loadDegree")->setValue(99);  // beyond the row's range of 1 to 20
    row<QCheckBox>(f, "ignoreNulls")->setChecked(false);
    row<QCheckBox>(f, "showJsonIcon")->setChecked(true);
    row<QCheckBox>(f, "showConnWindow")->setChecked(true);
    // The outer blanks must go and the inner one stay: OK yields "/data/rudo log.txt".
    row<QLineEdit>(f, "logFile")->setText("  /data/rudo log.txt  ");
  }
};

TEST_F(OptionWindow, RowsShowTheSettings) {
  // Differs from the default of 100, so a row that shows 33 must have read the variable.
  fetchSize = 33;
  rowAutoHeight = true;
  TfrmOption f;
  EXPECT_EQ(f.windowTitle(), "Program Options");
  EXPECT_EQ(row<QSpinBox>(f, "fetchSize")->value(), 33);
  EXPECT_EQ(row<QSpinBox>(f, "fetchLimit")->value(), 100);
  EXPECT_TRUE(row<QCheckBox>(f, "rowAutoHeight")->isChecked());
  EXPECT_FALSE(row<QCheckBox>(f, "showJsonIcon")->isChecked());
  EXPECT_EQ(row<QLineEdit>(f, "discFile")->text().toStdString(), dataFolder() + "logs/discard.txt");
  EXPECT_EQ(row<QSpinBox>(f, "loadNum")->maximum(), 2147483647);
  EXPECT_EQ(row<QSpinBox>(f, "bufLen")->minimum(), 10000);
}

// At its first size on the tests' screen the window shows every row and
// button, its captions and texts whole, and lies on the screen.
TEST_F(OptionWindow, FitsItsOwnSize) {
  TfrmOption f;
  f.show();
  // Lets the event loop run so that the show and layout events are handled before anything is
  // measured.
  QTest::qWait(20);
  EXPECT_EQ(rudo::test::fitProblems(&f, &f, "options").join("\n").toStdString(), "");
  EXPECT_EQ(rudo::test::cutCaptions(&f).join("\n").toStdString(), "");
}

// The window is as wide as the log and discard paths need, where the screen
// has room for them (and as wide as the screen where it has not).
TEST_F(OptionWindow, ThePathsShowWholeWhereTheScreenHasRoom) {
  // At 67 characters this is the longer of the two paths, so it decides the width needed.
  logFile = "/home/somebody/" + std::string(30, 'p') + "/logs/the-load-log.txt";
  discFile = "/home/somebody/discards/discard.txt";
  TfrmOption f;
  f.show();
  QTest::qWait(20);
  EXPECT_EQ(rudo::test::windowsOffScreen(&f), QStringList());
  const QRect screen = f.screen()->availableGeometry();
  for (const char* setting : {"logFile", "discFile"}) {
    auto* line = row<QLineEdit>(f, setting);
    const int text = line->fontMetrics().horizontalAdvance(line->text());
    if (f.frameGeometry().width() < screen.width()) {
      EXPECT_GE(line->width(), text) << setting;
    }
  }
  EXPECT_GT(f.width(), 560);
}

TEST_F(OptionWindow, CancelChangesNothing) {
  TfrmOption f;
  edit(f);
  button(f, QDialogButtonBox::Cancel)->click();
  EXPECT_EQ(f.result(), QDialog::Rejected);
  EXPECT_EQ(fetchLimit, 100);
  EXPECT_EQ(fetchSize, 100);
  EXPECT_TRUE(ignoreNulls);
  EXPECT_EQ(showJsonIcon, "N");
  EXPECT_EQ(store()->value("fetchLimit").toString(), "100");
  EXPECT_EQ(store()->value("showConnWindow").toString(), "0");
}

TEST_F(OptionWindow, OkTakesTheRowsAndWritesTheSettings) {
  store()->remove("sqlMemoHeight");  // OK writes every value, the unchanged ones too
  TfrmOption f;
  edit(f);
  button(f, QDialogButtonBox::Ok)->click();
  EXPECT_EQ(f.result(), QDialog::Accepted);
  EXPECT_EQ(fetchLimit, 250);
  EXPECT_EQ(fetchSize, 40);
  // QSpinBox::setValue clamps to the range, so the 99 entered by edit() became 20.
  EXPECT_EQ(loadDegree, 20);
  EXPECT_FALSE(ignoreNulls);
  EXPECT_EQ(showJsonIcon, "Y");
  EXPECT_EQ(logFile, "/data/rudo log.txt");
  auto s = store();
  EXPECT_EQ(s->value("fetchLimit").toString(), "250");
  EXPECT_EQ(s->value("fetchSize").toString(), "40");
  EXPECT_EQ(s->value("ignoreNulls").toString(), "0");
  // This setting is kept as the text "Y" or "N", unlike the booleans around it, which are stored
  // as "1" and "0".
  EXPECT_EQ(s->value("showJsonIcon").toString(), "Y");
  EXPECT_EQ(s->value("showConnWindow").toString(), "1");
  EXPECT_EQ(s->value("logFile").toString(), "/data/rudo log.txt");
  EXPECT_EQ(s->value("sqlMemoHeight").toString(), "150");
  // An exact count, so it has to change whenever a stored setting is added or removed.
  EXPECT_EQ(s->allKeys().size(), 21);
}

// Entering 80 with a maximum of 50 ends as 50, in the variable and in the store.
TEST_F(OptionWindow, TheGridFetchLimitStaysWithinTheMaximum) {
  TfrmOption f;
  row<QSpinBox>(f, "maxfetchSize")->setValue(50);
  row<QSpinBox>(f, "fetchSize")->setValue(80);
  button(f, QDialogButtonBox::Ok)->click();
  EXPECT_EQ(maxfetchSize, 50);
  EXPECT_EQ(fetchSize, 50);
  EXPECT_EQ(store()->value("fetchSize").toString(), "50");
}

TEST_F(OptionWindow, TheCommandOpensTheWindowModally) {
  TfrmMain frm;
  frm.show();
  bool seen = false;
  // Queued before the trigger, because the modal dialog blocks there and only its own event loop
  // can run this. A failed ASSERT_NE leaves just the lambda, and `seen` then stays false.
  QTimer::singleShot(0, [&] {
    auto* f = qobject_cast<TfrmOption*>(QApplication::activeModalWidget());
    ASSERT_NE(f, nullptr);
    seen = true;
    f->editor("httpTimeout")->setProperty("value", 17);
    f->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  frm.actOption->trigger();
  EXPECT_TRUE(seen);
  EXPECT_EQ(httpTimeout.load(), 17);
  EXPECT_EQ(store()->value("httpTimeout").toString(), "17");
}

TEST_F(OptionWindow, CaptionsLeaveRoomBeforeTheirValues) {
  TfrmOption f(nullptr);
  f.show();
  QTest::qWait(20);
  auto* tree = f.findChild<QTreeWidget*>("vgOption");
  ASSERT_NE(tree, nullptr);
  int widest = 0;
  for (QTreeWidgetItemIterator it(tree); *it; ++it) {
    // A spanned row has no value beside it, so its caption may be wider than the column.
    if ((*it)->isFirstColumnSpanned()) continue;
    const QRect caption = tree->visualItemRect(*it);
    // The item's left edge includes its indentation: a caption starting at 20 and 100 wide ends at
    // 120, and needs a column of at least 132.
    const int textEnd = caption.left() + tree->fontMetrics().horizontalAdvance((*it)->text(0));
    widest = std::max(widest, textEnd);
  }
  EXPECT_GE(tree->columnWidth(0) - widest, 12);
}

}  // namespace
