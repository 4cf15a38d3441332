/*
 * Drives the main window's openDBWindow against test window kinds that record the descriptions
 * they connect with and the windows they create. The third argument picks the path: "MDIChildType"
 * yields a tab that feeds the Action and Window menus, while a data source in JSON runs the window
 * modally and hands it back closed. The tests then read the shared frmCnt counter, the menus, the
 * captured messages and the override cursor to see what a call left behind.
 */
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "MenuItems.h"
#include "ShellFormsEnv.h"
#include "TestDBWindow.h"
#include "shell/core/Settings.h"

namespace {

// Window captions come from these fields: host and port give "couch.local:5984" here, user and
// database give "scott@ORCL" below.
const std::string kCouch = R"({"dbtype":"CouchDB","host":"couch.local","port":5984,"protocol":"http"})";
const std::string kOracle = R"({"dbtype":"Oracle","user":"scott","password":"tiger","database":"ORCL"})";

class Dispatcher : public ShellFormsEnv {
 protected:
  void SetUp() override {
    ShellFormsEnv::SetUp();
    // The defaults go in first so that they cannot overwrite bit64Warn, and both steps come before
    // the main window exists.
    setDefaultSettings();
    bit64Warn = false;  // no Oracle client warning from the main window's timer
    frm = std::make_unique<TfrmMain>();
    frm->show();
  }
  void TearDown() override {
    // The main window is destroyed while the base environment is still up.
    frm.reset();
    ShellFormsEnv::TearDown();
  }
  std::unique_ptr<TfrmMain> frm;
};

TEST_F(Dispatcher, NothingOpensForJSONFilesEmptyDescriptionsAndUnknownKinds) {
  TestDBWindowKind couch("CouchDB"), json("JSON File"), odd("Spreadsheet");
  struct Case {
    std::string kind, description, message;
  };
  // An empty message means the refusal must be silent. "Spreadsheet " has a trailing space, so it
  // differs from the name given to odd; HBase is the one row that must explain itself.
  const std::vector<Case> cases = {
      {"JSON File", kCouch, ""},  // the description is not even read
      {"CouchDB", "{}", ""},
      {"CouchDB", "[1,2]", ""},
      {"CouchDB", "not json", ""},
      {"Spreadsheet ", kCouch, ""},
      {"HBase", kCouch, "The HBase window is not available in this build."},
  };
  for (const Case& c : cases) {
    messages.clear();
    EXPECT_EQ(frm->openDBWindow(c.kind, c.description, "MDIChildType"), nullptr) << c.kind;
    if (c.message.empty()) {
      EXPECT_TRUE(messages.empty()) << c.kind;
    } else {
      ASSERT_EQ(messages.size(), 1u) << c.kind;
      EXPECT_EQ(messages[0].second.toStdString(), c.message);
    }
    // Null means no busy cursor is left on the application's stack after a refusal.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << c.kind;
  }
  EXPECT_TRUE(couch.connections.empty());
  EXPECT_TRUE(json.connections.empty());
  // Refused openings use up no window number.
  EXPECT_EQ(frm->frmCnt, 0);
  EXPECT_TRUE(frm->mdiArea->subWindowList().isEmpty());
}

TEST_F(Dispatcher, ChildWindowsAreNamedCaptionedAndRebuildTheMenus) {
  TestDBWindowKind couch("CouchDB"), oracle("Oracle");
  frm->frmCnt = 3;  // numbers are shared with the project windows
  auto* first = dynamic_cast<TTestDBWindow*>(frm->openDBWindow("CouchDB", kCouch, "MDIChildType"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(couch.connections, std::vector{kCouch});
  // The name takes the counter's value before it grows: 3 gives frm3 and leaves 4, which the
  // second window then takes as frm4.
  EXPECT_EQ(first->objectName(), "frm3");
  EXPECT_EQ(first->windowTitle(), "CouchDB :: couch.local:5984");
  EXPECT_EQ(frm->frmCnt, 4);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  ASSERT_EQ(frm->mdiArea->subWindowList().size(), 1);
  EXPECT_EQ(frm->mdiArea->subWindowList()[0]->widget(), first);
  EXPECT_EQ(frm->mdiArea->subWindowList()[0]->property("imageIndex").toInt(), 40);
  EXPECT_TRUE(first->isVisible());
  EXPECT_TRUE(frm->actArrange->isEnabled());
  EXPECT_EQ(captions(frm->Action1), (QStringList{"Refresh Test", "Run Test Query"}));
  // Both windows offer the same captions, so the item's tag is what tells whose commands the menu
  // holds.
  EXPECT_EQ(menuItemTag(frm->Action1->actions()[0]), first);
  EXPECT_EQ(windowItems(*frm), (QStringList{"*CouchDB :: couch.local:5984"}));

  auto* second = dynamic_cast<TTestDBWindow*>(frm->openDBWindow("Oracle", kOracle, "MDIChildType"));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->objectName(), "frm4");
  EXPECT_EQ(second->windowTitle(), "Oracle :: scott@ORCL");
  // The asterisk follows the active window, and the items keep their opening order.
  EXPECT_EQ(windowItems(*frm), (QStringList{"CouchDB :: couch.local:5984", "*Oracle :: scott@ORCL"}));
  // Still two items, not four: the second window's commands replace the first's.
  ASSERT_EQ(frm->Action1->actions().size(), 2);
  EXPECT_EQ(menuItemTag(frm->Action1->actions()[0]), second);

  // The first window's "Window" item shows it, and its activation rebuilds the menu.
  const int loads = first->menuLoads;
  frm->childWindowShow(windowMenuItem(*frm, first));
  EXPECT_EQ(frm->mdiArea->activeSubWindow()->widget(), first);
  // Exactly one more load: an activation that rebuilt the menu twice would fail here.
  EXPECT_EQ(first->menuLoads, loads + 1);
  EXPECT_EQ(menuItemTag(frm->Action1->actions()[0]), first);
  EXPECT_EQ(windowItems(*frm), (QStringList{"*CouchDB :: couch.local:5984", "Oracle :: scott@ORCL"}));

  // Closing a window removes its tab, its "Window" item and the "Action" items.
  frm->mdiArea->subWindowList()[0]->close();
  // The wait runs the event loop, so that deletions deferred by the close are done before the
  // pointer is checked.
  QTest::qWait(10);
  EXPECT_TRUE(couch.created[0].isNull());
  EXPECT_EQ(frm->mdiArea->subWindowList().size(), 1);
  EXPECT_EQ(windowItems(*frm).filter("CouchDB").size(), 0);
  EXPECT_EQ(captions(frm->Action1), (QStringList{"Refresh Test", "Run Test Query"}));  // the other's
  EXPECT_EQ(menuItemTag(frm->Action1->actions()[0]), second);
  frm->mdiArea->subWindowList()[0]->close();
  QTest::qWait(10);
  EXPECT_TRUE(frm->Action1->actions().isEmpty());
  EXPECT_TRUE(windowItems(*frm).isEmpty());
  EXPECT_FALSE(frm->actArrange->isEnabled());
  // With no child left, the Window menu is back to its two fixed commands.
  EXPECT_EQ(captions(frm->Window1), (QStringList{"&Arrange", "&Cascade"}));
}

TEST_F(Dispatcher, AFailedConnectionOrListingOpensNothing) {
  TestDBWindowKind couch("CouchDB");
  EXPECT_EQ(frm->openDBWindow("CouchDB", R"({"dbtype":"CouchDB","host":"down","port":5984})", "MDIChildType"),
            nullptr);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, "Unable to connect to down");
  EXPECT_EQ(frm->frmCnt, 0);

  // Unlike the refused connection above, which is reported and returns null, this exception passes
  // through openDBWindow to the caller.
  EXPECT_THROW(frm->openDBWindow("CouchDB", R"({"dbtype":"CouchDB","host":"broken"})", "MDIChildType"),
               std::runtime_error);
  // One entry after two attempts: the refused connection created no window.
  ASSERT_EQ(couch.created.size(), 1u);
  EXPECT_TRUE(couch.created[0].isNull());  // the half-made window is gone
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(frm->mdiArea->subWindowList().isEmpty());
  EXPECT_TRUE(frm->Action1->actions().isEmpty());
  EXPECT_TRUE(windowItems(*frm).isEmpty());
}

TEST_F(Dispatcher, PickerModeIsModalOnTheQueryPageAndReturnsTheNewDataSource) {
  TestDBWindowKind couch("CouchDB");
  const std::string source =
      R"({"database":"orders","parameters":"","query":"function(doc){emit(doc._id,doc)}"})";
  struct Seen {
    bool modal = false, topLevel = false, onQueryPage = false, visible = false;
    // The counts start at -1, so the checks for 0 fail if the timer's callback never filled them
    // in.
    int subWindows = -1, actionItems = -1;
    std::string shown;
  } seen;
  // Both results return the window with its new data source, so a caller has to read ModalResult
  // to tell acceptance from cancelling.
  for (const int result : {int(QDialog::Accepted), int(QDialog::Rejected)}) {
    // Queued before the call because openDBWindow blocks until the window closes; the timer fires
    // inside the modal loop.
    QTimer::singleShot(0, [&] {
      auto* w = dynamic_cast<TTestDBWindow*>(QApplication::activeModalWidget());
      ASSERT_NE(w, nullptr);
      seen = {w->isModal(),
              w->isWindow(),
              w->pc->currentWidget() == w->tsQuery,
              w->isVisible(),
              static_cast<int>(frm->mdiArea->subWindowList().size()),
              static_cast<int>(frm->Action1->actions().size()),
              w->shownDataSource};
      w->jsonDataSource = R"({"database":"orders","parameters":"limit=5","query":""})";
      w->closeModal(result);
    });
    // The picker has no tab to own it, so the test deletes the returned window on each pass.
    std::unique_ptr<TfrmDBWindow> w(frm->openDBWindow("CouchDB", kCouch, source));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(seen.modal);
    EXPECT_TRUE(seen.topLevel);
    EXPECT_TRUE(seen.onQueryPage);
    EXPECT_TRUE(seen.visible);
    EXPECT_EQ(seen.subWindows, 0);  // no tab
    EXPECT_EQ(seen.actionItems, 0);
    EXPECT_EQ(seen.shown, source);
    EXPECT_EQ(w->ModalResult, result);
    EXPECT_EQ(w->jsonDataSource, R"({"database":"orders","parameters":"limit=5","query":""})");
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "CouchDB :: couch.local:5984");
    EXPECT_TRUE(windowItems(*frm).isEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
  // Each of the two passes took a number, although neither opened a tab.
  EXPECT_EQ(frm->frmCnt, 2);
}

TEST_F(Dispatcher, SourceEditorsTakeTheEditMenuWhileFocused) {
  TestDBWindowKind couch("CouchDB");
  auto* w = dynamic_cast<TTestDBWindow*>(frm->openDBWindow("CouchDB", kCouch, "MDIChildType"));
  ASSERT_NE(w, nullptr);
  auto* line = new QLineEdit("plain line", w->tsData);
  line->show();
  // The editor's page must be current first, as a hidden widget cannot hold the focus.
  w->pc->setCurrentWidget(w->tsQuery);
  QApplication::setActiveWindow(frm.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(frm.get()));

  w->mQuery->setPlainText("db.orders.find()");
  w->mQuery->setFocus();
  QTest::qWait(10);
  ASSERT_TRUE(w->mQuery->hasFocus());
  frm->actEditSelectAll->trigger();
  EXPECT_EQ(w->mQuery->textCursor().selectedText(), "db.orders.find()");
  frm->actEditCut->trigger();
  EXPECT_EQ(w->mQuery->toPlainText(), "");
  // The cut text comes back, so Undo reached the editor's own history.
  frm->actEditUndo->trigger();
  EXPECT_EQ(w->mQuery->toPlainText(), "db.orders.find()");

  // Focus elsewhere: the Edit menu acts on the focused control again.
  w->pc->setCurrentWidget(w->tsData);
  line->setFocus();
  QTest::qWait(10);
  ASSERT_TRUE(line->hasFocus());
  frm->actEditSelectAll->trigger();
  EXPECT_EQ(line->selectedText(), "plain line");
  frm->actEditDelete->trigger();
  EXPECT_EQ(line->text(), "");
  // The editor's text is unchanged, so Delete went to the line edit alone.
  EXPECT_EQ(w->mQuery->toPlainText(), "db.orders.find()");
}

}  // namespace
