// The MongoDB window's pop-ups take Enter as their action; a server that
// does not answer ends an open and a query with the time-out message and
// leaves the window usable; closing the window with unposted changes asks.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCompleter>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>

#include "MongoWindowFixture.h"
#include "access/bson/BSONArray.h"
#include "access/mongo/MongoProvider.h"
#include "access/mongo/MongoTestSupport.h"
#include "platform/grid/GridRows.h"
#include "platform/net/AnswerTimeout.h"
#include "platform/widgets/GridView.h"
#include "shell/core/CellTyping.h"
#include "shell/core/DataFolder.h"
#include "shell/core/MongoShellText.h"
#include "shell/core/TConnListModel.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/forms/PopupKeys.h"
#include "shell/forms/TValuePanel.h"
#include "shell/forms/TfrmJSON.h"
#include "shell/forms/TfrmViewJSON.h"
#include "support/NextModal.h"
#include "support/SilentPeer.h"
#include "support/StoppedExport.h"
#include "support/TcpProxy.h"
#include "support/WindowFit.h"
#include "workspaces/ServerWaitCheck.h"
#include "workspaces/WhenModal.h"
#include "workspaces/mongodb/TMongoCollectionDesigner.h"
#include "workspaces/mongodb/TMongoCopyPage.h"
#include "workspaces/mongodb/TMongoDatabaseCommands.h"
#include "workspaces/mongodb/TMongoIndexPage.h"
#include "workspaces/mongodb/TMongoJsonCommands.h"
#include "workspaces/mongodb/TMongoUsersPage.h"

namespace {

void enterIn(QWidget* w) {
  w->setFocus();
  QTest::keyClick(w, Qt::Key_Return);
}

QString caption(const QAbstractButton* b) { return b ? b->text() : QString("(none)"); }

using MongoPopups = MongoWindowTest;

// Every pop-up of the window (found, not listed by hand) has its action, and
// it is the expected one, never "Cancel".
TEST_F(MongoPopups, EveryPopupNamesItsActionAndNeverCancel) {
  db->GetCollection("people")->Insert(TBSONObject::NewFrom("_id", 1)->Put("name", "n1"));
  TfrmMongoDBView* w = open("people");
  ASSERT_NE(w, nullptr);
  const std::map<QString, QString> expected = {
      {"popupNewAttr", "Create"},         {"popupFilter", ""},           {"popupQueryTempl", "Use"},
      {"popupDbCmd", "Use Command"},      {"popupCreateDB", "Create"},   {"popupCollInfo", "Close"},
      {"popupDBInfo", "Close"},           {"popupSaveToJSON", "Export"}, {"popSaveAsNewColl", "Save"},
      {"pRolePrivsLB", "Add"},            {"pRolePrivs", "(none)"},      {"panelBlob", "Open"},
  };
  int checked = 0;
  for (QWidget* popup : w->findChildren<QWidget*>()) {
    if (!popup->isWindow() || popup->findChildren<QAbstractButton*>().isEmpty()) continue;
    if (popup->findChildren<QPushButton*>().isEmpty()) continue;  // a list that drops down
    if (popup->objectName() == "frmProgress") continue;  // the progress window: its one button is Cancel
    SCOPED_TRACE(popup->objectName().toStdString());
    EXPECT_TRUE(forms_detail::hasPopupAction(popup));
    QAbstractButton* action = forms_detail::popupAction(popup);
    EXPECT_NE(caption(action), "Cancel");
    const auto it = expected.find(popup->objectName());
    ASSERT_NE(it, expected.end()) << "a pop-up this test does not know";
    if (!it->second.isEmpty()) {
      EXPECT_EQ(caption(action), it->second);
    }
    ++checked;
  }
  EXPECT_EQ(checked, static_cast<int>(expected.size()));
}

// Every pop-up of the window, opened the user's way in the first-run main
// window, lies on the screen and shows its captions and short texts whole.
TEST_F(MongoPopups, EveryPopupFitsTheScreen) {
  db->GetCollection("people")->Insert(TBSONObject::NewFrom("_id", 1)->Put("name", "n1"));
  frm->resize(rudo::test::screenFitSize());
  TfrmMongoDBView* w = open("people");
  ASSERT_NE(w, nullptr);
  if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) sub->showMaximized();
  QTest::qWait(20);
  auto* commands = part<TMongoDatabaseCommands>(w);
  auto* json = part<TMongoJsonCommands>(w);
  ASSERT_NE(commands, nullptr);
  ASSERT_NE(json, nullptr);
  TMongoUsersPage* users = w->usersPage;
  answer = true;
  const std::vector<rudo::test::PopupCase> cases = {
      {"popupCreateDB",
       [&] {
         w->bCreateNewDB->click();
         return commands->popupCreateDB;
       }},
      {"popupCollInfo",
       [&] {
         w->bCollInfo->click();
         return commands->popupCollInfo;
       }},
      {"popupDBInfo",
       [&] {
         w->bDBInfo->click();
         return commands->popupDBInfo;
       }},
      {"popupQueryTempl",
       [&] {
         w->bQueryTemplClick();
         return w->popupQueryTempl;
       }},
      {"popupDbCmd",
       [&] {
         w->bDbCmdClick();
         return w->popupDbCmd;
       }},
      {"popupNewAttr",
       [&] {
         w->bAddNewAttrClick(w->bAddNewAttr);
         return w->popupNewAttr;
       }},
      {"popupFilter",
       [&] {
         w->bFilterCollClick();
         return w->popupFilter;
       }},
      {"popupSaveToJSON",
       [&] {
         w->bSaveToJSON->click();
         return json->popupSaveToJSON;
       }},
      {"popSaveAsNewColl",
       [&] {
         json->AsNewCollection1Click();
         return json->popSaveAsNewColl;
       }},
      {"pRolePrivs",
       [&] {
         w->bManageUsersClick();
         users->bAddRole->click();
         users->tlRolesPrivsPropertiesPopup();
         return static_cast<QWidget*>(users->pRolePrivs);
       }},
      {"pRoleRoles",
       [&] {
         users->tlRolesGrantedRolesPropertiesPopup();
         return static_cast<QWidget*>(users->pRoleRoles);
       }},
      {"pUserRoles",
       [&] {
         users->bAddUser->click();
         users->tlUsersRolesPropertiesPopup();
         return static_cast<QWidget*>(users->pUserRoles);
       }},
      {"pRolePrivsLB",
       [&] {
         users->tlRolesPrivsPropertiesPopup();
         users->bAddRolePriv->click();
         users->tlRolePrivsListPropertiesPopup();
         return static_cast<QWidget*>(users->pRolePrivsLB);
       }},
      {"panelBlob",
       [&] {
         users->pRolePrivs->hide();
         w->pc->setCurrentWidget(w->tsView);
         QTest::qWait(20);
         GridModel* grid = w->gridView;
         const int name = columnIndexByName(grid, "name");
         const QRect cell = w->tlView->visualRect(grid->indexOf(grid->topRow(0), name));
         w->panelBlob->popup(grid, grid->topRow(0), name, w->tlView->viewport()->mapToGlobal(cell.bottomLeft()));
         return static_cast<QWidget*>(nullptr);
       },
       w->panelBlob},
  };
  // Every pop-up with buttons is in the table (the two role lists drop down
  // without buttons).
  QStringList names;
  for (const auto& c : cases)
    if (c.name != "pRoleRoles" && c.name != "pUserRoles") names << c.name;
  names.sort();
  EXPECT_EQ(rudo::test::popupNames(w), names);
  EXPECT_EQ(rudo::test::popupsFitProblems(cases, "mongodb-popup").join("\n").toStdString(), "");
}

// Enter in each pop-up does what its action does: the table names the
// pop-up, what is typed where, and what must follow.
TEST_F(MongoPopups, EnterDoesEachPopupsAction) {
  db->GetCollection("people")->Insert(TBSONObject::NewFrom("_id", 1)->Put("name", "n1"));
  TfrmMongoDBView* w = open("people");
  ASSERT_NE(w, nullptr);
  auto* commands = part<TMongoDatabaseCommands>(w);
  auto* json = part<TMongoJsonCommands>(w);
  ASSERT_NE(commands, nullptr);
  ASSERT_NE(json, nullptr);
  const std::string fresh = dbName + "_new";

  struct Case {
    const char* name;
    std::function<void()> openPopup;
    std::function<QWidget*()> popup;
    std::function<QWidget*()> field;  // gets the text, then Enter
    QString text;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"Create Database", [&] { w->bCreateNewDB->click(); }, [&] { return commands->popupCreateDB; },
       [&] { return commands->eDBName; }, QString::fromStdString(fresh),
       [&] {
         EXPECT_EQ(texts(), std::vector<std::string>{"MongoDB database " + fresh + " has been created."});
         EXPECT_FALSE(commands->popupCreateDB->isVisible());
         EXPECT_TRUE(items(w->cbMongoDB).contains(QString::fromStdString(fresh)));
       }},
      {"Add New Attribute",
       [&] {
         w->cbMongoDB->setCurrentIndex(w->cbMongoDB->findText(QString::fromStdString(dbName)));
         w->cbMongoDBChange();
         w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->findText("people"));
         w->cbMongoCollectionChange(w->cbMongoCollection);
         messages.clear();
         w->bAddNewAttrClick(w->bAddNewAttr);
       },
       [&] { return w->popupNewAttr; }, [&] { return w->eNewAttrName; }, "extra",
       [&] {
         EXPECT_TRUE(texts().empty());
         EXPECT_FALSE(w->popupNewAttr->isVisible());
         EXPECT_GE(columnIndexByName(w->gridView, "extra"), 0);
       }},
      {"Save As New Collection (refused name)", [&] { json->AsNewCollection1Click(); },
       [&] { return json->popSaveAsNewColl; }, [&] { return json->eSaveAsColl; }, "",
       [&] {
         // The action ran (Cancel would have closed without a word) and the
         // pop-up waits for a name.
         EXPECT_EQ(texts().size(), 1u);
         EXPECT_TRUE(json->popSaveAsNewColl->isVisible());
         EXPECT_EQ(json->popSaveAsNewColl->focusWidget(), json->eSaveAsColl);
       }},
      {"Query Templates", [&] { w->bQueryTemplClick(); }, [&] { return w->popupQueryTempl; },
       [&] { return w->tlQueryTempl; }, "",
       [&] {
         EXPECT_FALSE(w->popupQueryTempl->isVisible());
         EXPECT_FALSE(w->mQuery->toPlainText().isEmpty());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    c.openPopup();
    ASSERT_TRUE(c.popup()->isVisible());
    messages.clear();
    if (auto* edit = qobject_cast<QLineEdit*>(c.field())) edit->setText(c.text);
    if (auto* list = qobject_cast<QTreeWidget*>(c.field()); list && list->topLevelItemCount() > 0)
      list->setCurrentItem(list->topLevelItem(0));
    enterIn(c.field());
    QApplication::processEvents();
    c.check();
    c.popup()->hide();
  }
  client.dropDatabase(fresh);
}

// A refused new attribute: the pop-up stays, its field has the focus with
// the refused name selected, also when the message closes the pop-up as a
// real dialog does.
TEST_F(MongoPopups, ARefusedAttributeGivesTheFocusBackToTheField) {
  db->GetCollection("people")->Insert(TBSONObject::NewFrom("_id", 1)->Put("name", "n1"));
  TfrmMongoDBView* w = open("people");
  ASSERT_NE(w, nullptr);
  setMessageHandler([this](TMessageKind kind, const QString& text) {
    messages.emplace_back(kind, text);
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    return answer;
  });
  w->bAddNewAttrClick(w->bAddNewAttr);
  ASSERT_TRUE(w->popupNewAttr->isVisible());
  w->eNewAttrName->setText("name");  // exists
  enterIn(w->eNewAttrName);
  ASSERT_EQ(texts().size(), 1u);
  EXPECT_TRUE(w->popupNewAttr->isVisible());
  EXPECT_EQ(w->popupNewAttr->focusWidget(), w->eNewAttrName);
  EXPECT_EQ(w->eNewAttrName->selectedText(), "name");
  w->popupNewAttr->hide();
}

// Closing the window (its close button) while a grid holds unposted changes
// asks; No keeps the window and the change, Yes closes it unwritten.
TEST_F(MongoPopups, ClosingTheWindowWithUnpostedChangesAsks) {
  db->GetCollection("people")->Insert(TBSONObject::NewFrom("_id", 1)->Put("name", "n1"));
  TfrmMongoDBView* w = open("people");
  ASSERT_NE(w, nullptr);
  w->bAddRow->click();
  ASSERT_TRUE(w->hasUnpostedChanges());
  QMdiSubWindow* sub = frm->mdiArea->subWindowList().front();
  messages.clear();
  answer = false;
  sub->close();
  QApplication::processEvents();
  ASSERT_EQ(texts().size(), 1u);
  EXPECT_EQ(texts()[0], "Changes in " + w->windowTitle().toStdString() +
                            " are not posted and will be lost. Are you sure to close the window?");
  ASSERT_EQ(frm->mdiArea->subWindowList().size(), 1);
  EXPECT_TRUE(w->hasUnpostedChanges());
  answer = true;
  sub->close();
  QApplication::processEvents();
  EXPECT_TRUE(frm->mdiArea->subWindowList().isEmpty());
  EXPECT_EQ(db->GetCollection("people")->Count(), 1);
}

// A server that does not answer: a short answer time-out for the test.
class MongoNoAnswer : public MongoWindowTest {
 protected:
  void SetUp() override {
    MongoWindowTest::SetUp();
    before = answerTimeoutMs();
    setAnswerTimeoutMs(1000);
  }
  void TearDown() override {
    setAnswerTimeoutMs(before);
    MongoWindowTest::TearDown();
  }
  std::string descriptionAt(int port, bool login) const {
    std::string d =
        std::string(R"({"dbtype":"MongoDB","host":"127.0.0.1","port":)").append(std::to_string(port)) +
        R"(,"database":")" + dbName + R"(")";
    if (login) d += R"(,"user":"ann","password":"secret","mechanism":"SCRAM-SHA-1")";
    return d + "}";
  }
  // The collection "people", made to hold only the documents
  // {_id: i, name: "ni"}, i from 1 to `count`.
  TMongoCollection* storePeople(int count) {
    TMongoCollection* people = db->GetCollection("people");
    people->Remove(TBSONObject::Create());
    for (int i = 1; i <= count; ++i) {
      std::string name = "n";
      name += std::to_string(i);
      people->Insert(TBSONObject::NewFrom("_id", i)->Put("name", name));
    }
    return people;
  }
  // The collection "people" holding one document, {_id: 1, name: "n1", city: "c1"}.
  TMongoCollection* storeOnePersonWithACity() {
    TMongoCollection* people = db->GetCollection("people");
    people->Remove(TBSONObject::Create());
    people->Insert(TBSONObject::NewFrom("_id", 1)->Put("name", "n1")->Put("city", "c1"));
    return people;
  }
  // The window on "people" through the proxy `own`, with the server behind
  // the proxy `target` added to the connection list (the copy's target), and
  // its copy page and JSON commands.
  struct TTransferWindow {
    TfrmMongoDBView* window = nullptr;
    TMongoCopyPage* page = nullptr;
    TMongoJsonCommands* json = nullptr;
  };
  TTransferWindow openForTransfers(rudo::test::TcpProxy& own, rudo::test::TcpProxy& target) {
    TTransferWindow t;
    t.window = openOnPeople(own.port(), false);
    if (!t.window) return t;
    TConnListModel& list = frm->getConnList();
    list.appendConnection(descriptionAt(target.port(), false));
    if (!frm->saveConnList(list)) return {};
    t.page = t.window->findChild<TMongoCopyPage*>();
    t.json = t.window->findChild<TMongoJsonCommands*>();
    return t;
  }
  // The window on the server at `port`, showing the collection "people".
  TfrmMongoDBView* openOnPeople(int port, bool login) {
    auto* w = dynamic_cast<TfrmMongoDBView*>(frm->openDBWindow("MongoDB", descriptionAt(port, login), "MDIChildType"));
    if (!w) return nullptr;
    w->cbMongoDB->setCurrentIndex(w->cbMongoDB->findText(QString::fromStdString(dbName)));
    w->cbMongoDBChange();
    w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->findText("people"));
    w->cbMongoCollectionChange(w->cbMongoCollection);
    return w;
  }
  // Posts the window's changes (Yes to the question) while the proxy holds
  // the answer to the write that holds `held`, and presses Cancel during
  // that wait. With `readBackHeld`, the answer to the read back of that
  // write (the request holding that text) is held too and its wait
  // cancelled as well, so that the write's outcome stays unknown.
  void postCancelledOnHeldAnswer(TfrmMongoDBView* w, rudo::test::TcpProxy& proxy, const std::string& held,
                                 const std::string& readBackHeld = "") {
    answer = true;
    rudo::test::postWithAnswerLost(
        proxy, held, "Waiting for the MongoDB server...", [w] { w->bPostChanges->click(); }, messages,
        readBackHeld);
  }
  int before = 0;
};

// Opening a window on a server that accepts and never answers ends within
// the time-out with its message; no window is left, the program goes on.
TEST_F(MongoNoAnswer, OpeningAWindowOnASilentServerEndsWithTheTimeOutMessage) {
  rudo::test::SilentPeer silent;
  const std::string message =
      std::string("The MongoDB server \"127.0.0.1:").append(std::to_string(silent.port())) +
      "\" did not answer within 1 s.";
  for (const bool login : {false, true}) {
    SCOPED_TRACE(login ? "with a login" : "without a login");
    messages.clear();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(frm->openDBWindow("MongoDB", descriptionAt(silent.port(), login), "MDIChildType"), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    ASSERT_EQ(texts().size(), 1u);
    EXPECT_EQ(texts()[0], message);
    EXPECT_EQ(messages[0].first, TMessageKind::Error);
    EXPECT_TRUE(frm->mdiArea->subWindowList().isEmpty());
    EXPECT_TRUE(frm->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // no hourglass left behind
  }
}

// A server that stops answering after the window opened: a query and a
// refresh end with the time-out message, and the window stays usable.
TEST_F(MongoNoAnswer, AQueryOnAServerThatStopsAnsweringEndsWithTheTimeOutMessage) {
  db->GetCollection("people")->Insert(TBSONObject::NewFrom("_id", 1)->Put("name", "n1"));
  rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
  TfrmMongoDBView* w = openOnPeople(proxy.port(), false);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(gridRowCount(w->gridView), 1);
  const std::string message =
      std::string("The MongoDB server \"127.0.0.1:").append(std::to_string(proxy.port())) +
      "\" did not answer within 1 s.";

  proxy.delayAnswers(10 * 60 * 1000);
  messages.clear();
  w->pc->setCurrentWidget(w->tsQuery);
  w->mQuery->setPlainText("{}");
  const auto start = std::chrono::steady_clock::now();
  w->bRunClick();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  ASSERT_FALSE(texts().empty());
  EXPECT_EQ(texts()[0], message);
  // The window and the program are as usable as before.
  EXPECT_TRUE(w->isEnabled());
  EXPECT_TRUE(frm->isEnabled());
  EXPECT_TRUE(w->pc->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  bool timerRan = false;
  QTimer::singleShot(0, [&] { timerRan = true; });
  QApplication::processEvents();
  EXPECT_TRUE(timerRan);

  // The next request connects again; the server still does not answer.
  messages.clear();
  w->bRunClick();
  ASSERT_FALSE(texts().empty());
  EXPECT_NE(texts()[0].find("did not answer within 1 s."), std::string::npos) << texts()[0];
  EXPECT_EQ(gridRowCount(w->gridQuery), 0);
}

// A server that pauses while the window waits: the post ends with the
// time-out, and once the server answers again the same window posts (the
// next action connects again, and logs in again).
TEST_F(MongoNoAnswer, AfterAFailedWaitTheNextActionConnectsAgain) {
  for (const bool login : {false, true}) {
    SCOPED_TRACE(login ? "with a login" : "without a login");
    if (login) {
      TMongoDB* admin = client.getDB(dbName);
      try {
        admin->RunCommand(TBSONObject::NewFrom("dropUser", "ann"));
      } catch (...) {
      }
      admin->RunCommand(TBSONObject::NewFrom("createUser", "ann")->Put("pwd", "secret")->Put("roles", TBSONArray::Create()));
    }
    db->GetCollection("people")->Remove(TBSONObject::Create());
    db->GetCollection("people")->Insert(TBSONObject::NewFrom("_id", 1)->Put("name", "n1"));
    rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
    TfrmMongoDBView* w = openOnPeople(proxy.port(), login);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(gridRowCount(w->gridView), 1);
    GridModel* g = w->gridView;
    GridRow* row = g->rowAt(g->index(0, 0));
    g->setData(g->indexOf(row, columnIndexByName(g, "name")), "first", Qt::EditRole);

    proxy.pause();
    messages.clear();
    answer = true;
    w->bPostChanges->click();
    ASSERT_FALSE(texts().empty());
    EXPECT_NE(texts().back().find("did not answer within 1 s."), std::string::npos) << texts().back();
    // The update was sent and its answer never came, nor did its read
    // back's: its outcome is unknown.
    EXPECT_NE(texts().back().find("0 changes were posted.\r\nWhether the document 1 was written is unknown"),
              std::string::npos)
        << texts().back();
    EXPECT_EQ(g->rowStatus(row).asString(), kStatusChanged);
    proxy.unpause();

    // The row is still to be posted; the same window posts it now, and the
    // row is posted (also when the held update reached the server after
    // all: the stored document then already holds the change).
    messages.clear();
    w->bPostChanges->click();
    EXPECT_EQ(texts(), std::vector<std::string>{"Are you sure to post data changes to the current collection?"});
    EXPECT_EQ(db->GetCollection("people")->FindOne(TBSONObject::NewFrom("_id", 1))->Find("name")->GetAsString(),
              "first");
    EXPECT_TRUE(g->rowStatus(row).isNull());
    EXPECT_TRUE(g->changeList().empty());
    EXPECT_FALSE(w->bPostChanges->isEnabled());
    delete frm->mdiArea->subWindowList().front();
  }
  // The user outlives the database: none is left for the next run.
  try {
    client.getDB(dbName)->RunCommand(TBSONObject::NewFrom("dropUser", "ann"));
  } catch (...) {
  }
}

// Opening a window on a server that accepts and never answers: while the
// connection is waited for, another window takes a click and repaints, and
// Cancel ends the wait at once with no window and no message.
TEST_F(MongoNoAnswer, OpeningAWindowOnASilentServerCanBeCancelledWhileTheProgramStaysUsable) {
  setAnswerTimeoutMs(60000);
  rudo::test::SilentPeer silent;
  rudo::test::ServerWaitCheck wait("Connecting to the MongoDB server...");
  messages.clear();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(frm->openDBWindow("MongoDB", descriptionAt(silent.port(), false), "MDIChildType"), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));  // not the time-out
  wait.expectSeen();
  EXPECT_TRUE(texts().empty());
  EXPECT_TRUE(frm->mdiArea->subWindowList().isEmpty());
  EXPECT_TRUE(frm->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A server that stops answering after the window opened (paused, or with
// answers that come far too late): during a query and during a post the
// program stays usable (another window takes a click and repaints, the main
// window takes input) and Cancel ends the wait with a message that says
// what was done; once the server answers again the same window loads and
// posts, and the posted row is unmarked.
TEST_F(MongoNoAnswer, AWaitAfterOpeningCanBeCancelledAndTheWindowGoesOn) {
  setAnswerTimeoutMs(60000);
  enum class Silence { Paused, LateAnswers };
  for (const Silence silence : {Silence::Paused, Silence::LateAnswers}) {
    SCOPED_TRACE(silence == Silence::Paused ? "paused" : "late answers");
    db->GetCollection("people")->Remove(TBSONObject::Create());
    db->GetCollection("people")->Insert(TBSONObject::NewFrom("_id", 1)->Put("name", "n1"));
    db->GetCollection("people")->Insert(TBSONObject::NewFrom("_id", 2)->Put("name", "n2"));
    rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
    TfrmMongoDBView* w = openOnPeople(proxy.port(), false);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(gridRowCount(w->gridView), 2);
    auto silent = [&] {
      if (silence == Silence::Paused)
        proxy.pause();
      else
        proxy.delayAnswers(10 * 60 * 1000);
    };
    auto answering = [&] {
      proxy.unpause();
      proxy.delayAnswers(0);
    };
    // What the program looks like while the window waits.
    bool mainEnabled = false, windowEnabled = true;
    auto lookDuringWait = [&] {
      mainEnabled = frm->isEnabled();
      windowEnabled = w->isEnabled();
    };

    // A query.
    silent();
    messages.clear();
    w->pc->setCurrentWidget(w->tsQuery);
    w->mQuery->setPlainText("{}");
    {
      rudo::test::ServerWaitCheck wait("", lookDuringWait);
      const auto start = std::chrono::steady_clock::now();
      w->bRunClick();
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));  // not the time-out
      wait.expectSeen();
    }
    EXPECT_TRUE(mainEnabled);
    EXPECT_FALSE(windowEnabled);
    ASSERT_EQ(texts().size(), 1u);
    EXPECT_EQ(texts()[0], "Cancelled while waiting for the server's answer.");
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(frm->isEnabled());
    answering();
    // The user's next click comes from the event loop, where a cancelled
    // command's mark ends.
    QCoreApplication::processEvents();
    messages.clear();
    w->bRunClick();
    EXPECT_TRUE(texts().empty()) << texts().front();
    EXPECT_EQ(gridRowCount(w->gridQuery), 2);

    // A post of two changed rows: the wait falls on the first.
    w->pc->setCurrentWidget(w->tsView);
    GridModel* g = w->gridView;
    const int name = columnIndexByName(g, "name");
    std::vector<GridRow*> rows;
    for (int i = 0; i < 2; ++i) {
      GridRow* row = g->rowAt(g->index(i, 0));
      rows.push_back(row);
      g->setData(g->indexOf(row, name), QString("changed%1").arg(i + 1), Qt::EditRole);
    }
    silent();
    messages.clear();
    answer = true;
    mainEnabled = false;
    windowEnabled = true;
    {
      // The write is read back on a wait of its own, which gets no answer
      // either and is cancelled too.
      std::unique_ptr<rudo::test::ServerWaitCheck> readBack;
      rudo::test::ServerWaitCheck wait("Waiting for the MongoDB server...", [&] {
        lookDuringWait();
        readBack = std::make_unique<rudo::test::ServerWaitCheck>("Waiting for the MongoDB server...");
        // The read back's wait: one shown a moment after the Cancel (a wait
        // shows only after its first moment), not the cancelled one.
        readBack->ready = [at = std::chrono::steady_clock::now()] {
          return std::chrono::steady_clock::now() - at >= std::chrono::milliseconds(kServerWaitMomentMs);
        };
      });
      w->bPostChanges->click();
      wait.expectSeen();
      ASSERT_NE(readBack, nullptr);
      readBack->expectSeen();
    }
    EXPECT_TRUE(mainEnabled);
    EXPECT_FALSE(windowEnabled);
    ASSERT_FALSE(texts().empty());
    EXPECT_EQ(texts().back(),
              "Cancelled while waiting for the server's answer.\r\n0 changes were posted.\r\n"
              "Whether the document 1 was written is unknown: the server's answer did not come. Its row stays marked; "
              "refresh to see what is stored.\r\n1 change was not posted and stays marked.");
    for (GridRow* row : rows) EXPECT_EQ(g->rowStatus(row).asString(), kStatusChanged);
    EXPECT_TRUE(w->bPostChanges->isEnabled());

    // The server answers again: the same window posts both rows.
    answering();
    QCoreApplication::processEvents();
    messages.clear();
    w->bPostChanges->click();
    EXPECT_EQ(texts(), std::vector<std::string>{"Are you sure to post data changes to the current collection?"});
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(db->GetCollection("people")->FindOne(TBSONObject::NewFrom("_id", i + 1))->Find("name")->GetAsString(),
                "changed" + std::to_string(i + 1));
      EXPECT_TRUE(g->rowStatus(rows[static_cast<size_t>(i)]).isNull());
    }
    EXPECT_TRUE(g->changeList().empty());
    delete frm->mdiArea->subWindowList().front();
  }
}

// A drop or clear whose answer is lost (the server did it), of a
// collection, an index or the database, and an index's creation: the server's
// list is read back before anything is said, after a time-out as after a
// Cancel (with a wait of its own); where that read back is cancelled too,
// the outcome is told as unknown. A clear is settled by counting what is left: none,
// and it is told as done; some (another client wrote meanwhile, or the
// server is still removing), and it stays unknown with how many were left.
// A clear is told as done before the collection is read again, so a reload
// that times out follows the message and never stands in for it.
TEST_F(MongoNoAnswer, ADropOrClearWhoseAnswerIsLostIsSettledByTheServersList) {
  for (const char* name : {"people", "orders", "items", "keyed", "crates", "indexed", "sorted"})
    db->GetCollection(name)->Insert(TBSONObject::NewFrom("_id", 1)->Put("name", "n1"));
  for (const char* name : {"stock", "bins", "shelves"})
    for (int id = 1; id <= 3; ++id) db->GetCollection(name)->Insert(TBSONObject::NewFrom("_id", id));
  db->GetCollection("keyed")->CreateIndex(TBSONObject::NewFrom("name", 1), "name_1");
  rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
  TfrmMongoDBView* w = openOnPeople(proxy.port(), false);
  ASSERT_NE(w, nullptr);
  const std::string cancelled = "Cancelled while waiting for the server's answer.";
  auto pick = [&](const char* collection) {
    w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->findText(collection));
    w->cbMongoCollectionChange(w->cbMongoCollection);
  };
  auto* indexes = w->findChild<TMongoIndexPage*>();
  ASSERT_NE(indexes, nullptr);
  auto indexStored = [&](const std::string& index, const char* collection = "keyed") {
    IBSONArray stored = db->GetCollection(collection)->GetIndexInfo();
    for (int i = 0; i < stored->Count(); ++i)
      if (stored->GetItem(i)->GetAsBSONObject()->Find("name")->GetAsString() == index) return true;
    return false;
  };
  // An index "by_name" on the member "name", made on the index page.
  auto createIndex = [&] {
    w->bIndexes->click();
    indexes->bNewIndexClick();
    indexes->cbCollInd->setEditText("by_name");
    indexes->bAddKeyClick();
    indexes->tlIndexKeyList->topLevelItem(0)->setText(0, "name");
    indexes->bCreateIndexClick();
  };
  const std::string timeOut =
      std::string("The MongoDB server \"127.0.0.1:").append(std::to_string(proxy.port())) +
      "\" did not answer within 1 s.";
  auto stored = [&](const std::string& collection) {
    std::vector<std::string> names;
    IBSONObject listed = db->GetCollections();
    for (int i = 0; i < listed->Count(); ++i)
      names.push_back(listed->GetItem(i)->GetAsBSONObject()->Find("name")->GetAsString());
    return std::find(names.begin(), names.end(), collection) != names.end();
  };
  const struct {
    const char* what;
    const char* collection;  // picked before the command
    std::function<void()> act;
    std::string held;               // a part of the request whose answer is lost
    int cancels;                    // Cancel during the wait, then during its read back's; none: a time-out
    std::vector<std::string> said;  // the last one: its beginning
    std::function<bool()> check;    // what the server holds and the window lists afterwards
    std::string readBack = {};      // a part of the read back's request, with two cancels
  } cases[] = {
      {"drop cancelled",
       "people",
       [&] { w->bDropCollection->click(); },
       std::string("\x02"
                   "drop\0",
                   6),
       true,
       {"Are you sure to drop the collection " + dbName + ".people ?",
        "Collection has been successfully dropped."},
       [&] { return !stored("people") && w->cbMongoCollection->findText("people") < 0; }},
      {"drop timed out",
       "orders",
       [&] { w->bDropCollection->click(); },
       std::string("\x02"
                   "drop\0",
                   6),
       false,
       {"Are you sure to drop the collection " + dbName + ".orders ?",
        "Collection has been successfully dropped."},
       [&] { return !stored("orders") && w->cbMongoCollection->findText("orders") < 0; }},
      {"clear cancelled",
       "items",
       [&] { w->bClearCollection->click(); },
       "getlasterror",
       true,
       {"Are you sure to clear collection items ?", "Collection has been successfully cleared."},
       [&] { return db->GetCollection("items")->Count() == 0 && w->gridView->topRowCount() == 0; }},
      {"clear cancelled and its count cancelled",
       "crates",
       [&] { w->bClearCollection->click(); },
       "getlasterror",
       2,
       {"Are you sure to clear collection crates ?", "Whether the collection " + dbName +
                                                         ".crates was cleared is unknown (" + cancelled +
                                                         "); reading it back failed: " + cancelled},
       [&] { return db->GetCollection("crates")->Count() == 0; },
       std::string("\x02"
                   "count\0",
                   7)},
      {"clear timed out",
       "stock",
       [&] { w->bClearCollection->click(); },
       "getlasterror",
       false,
       {"Are you sure to clear collection stock ?", "Collection has been successfully cleared."},
       [&] { return db->GetCollection("stock")->Count() == 0 && w->gridView->topRowCount() == 0; }},
      {"clear done, the collection's reload timed out",
       "shelves",
       [&] { w->bClearCollection->click(); },
       std::string("\x02"
                   "count\0",
                   7),
       false,
       {"Are you sure to clear collection shelves ?", "Collection has been successfully cleared.", timeOut},
       [&] {
         return db->GetCollection("shelves")->Count() == 0 && w->gridView->topRowCount() == 0 &&
                w->cbMongoCollection->findText("shelves") >= 0;
       }},
      {"clear whose connection ends after another client wrote",
       "bins",
       [&] {
         // Once the server has removed every document and its answer is
         // held, another client adds two, and the connection ends.
         const int before = proxy.holdsTaken();
         bool added = false;
         QTimer watch;
         QObject::connect(&watch, &QTimer::timeout, [&] {
           if (added || proxy.holdsTaken() == before || db->GetCollection("bins")->Count() != 0) return;
           added = true;
           for (int id : {7, 8}) db->GetCollection("bins")->Insert(TBSONObject::NewFrom("_id", id));
           proxy.stop();
           proxy.resume();
         });
         watch.start(10);
         // The answer is lost by the end of the connection, not a time-out.
         w->MongoDb->SetTimeouts(TDefaultMongoProvider::kDefaultConnectTimeoutMs, 60 * 1000);
         w->bClearCollection->click();
         w->MongoDb->SetTimeouts(TDefaultMongoProvider::kDefaultConnectTimeoutMs, answerTimeoutMs());
         EXPECT_TRUE(added);
       },
       "getlasterror",
       false,
       {"Are you sure to clear collection bins ?",
        "Whether the collection " + dbName + ".bins was cleared is unknown ("},
       [&] {
         return texts().back().find(
                    "): 2 documents were left in it when it was read back; the server may still be "
                    "removing them.") != std::string::npos &&
                db->GetCollection("bins")->Count() == 2;
       }},
      {"drop index timed out",
       "keyed",
       [&] {
         w->bIndexes->click();
         const int at = indexes->cbCollInd->findText("name_1");
         ASSERT_GE(at, 0);
         indexes->cbCollInd->setCurrentIndex(at);
         emit indexes->cbCollInd->activated(at);
         indexes->bDropIndexClick();
       },
       "dropIndexes",
       false,
       {"Are you sure to drop index name_1 ?", "Index has been successfully dropped."},
       [&] { return !indexStored("name_1") && indexes->cbCollInd->findText("name_1") < 0; }},
      {"create index timed out",
       "indexed",
       createIndex,
       "getlasterror",
       false,
       {"Index has been created."},
       [&] { return indexStored("by_name", "indexed") && indexes->cbCollInd->findText("by_name") >= 0; }},
      {"create index cancelled",
       "sorted",
       createIndex,
       "getlasterror",
       true,
       {"Index has been created."},
       [&] { return indexStored("by_name", "sorted") && indexes->cbCollInd->findText("by_name") >= 0; }},
      {"drop all indexes cancelled",
       "indexed",
       [&] {
         w->bIndexes->click();
         indexes->bDropAllIndClick();
       },
       "dropIndexes",
       true,
       {"Are you sure to drop all collection indexes?",
        "All collection indexes have been successfully dropped."},
       [&] { return !indexStored("by_name", "indexed") && indexes->cbCollInd->count() == 0; }},
      {"drop database timed out",
       "items",
       [&] { w->bDropMongoDB->click(); },
       "dropDatabase",
       false,
       {"Are you sure to drop MongoDB database " + dbName + " ? All data in this database will be lost!",
        "Database " + dbName + " has been dropped."},
       [&] { return w->cbMongoDB->findText(QString::fromStdString(dbName)) < 0; }},
  };
  answer = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pick(c.collection);
    messages.clear();
    if (c.cancels == 2) {
      // The read back's answer is held too, and its own wait cancelled.
      proxy.holdAnswerTo(c.held, 10 * 60 * 1000);
      std::unique_ptr<rudo::test::ServerWaitCheck> readBack;
      rudo::test::ServerWaitCheck wait("Waiting for the MongoDB server...", [&] {
        proxy.holdAnswerTo(c.readBack, 10 * 60 * 1000);
        readBack = std::make_unique<rudo::test::ServerWaitCheck>("Waiting for the MongoDB server...");
        readBack->ready = rudo::test::answerHeld(proxy);
      });
      wait.ready = rudo::test::answerHeld(proxy);
      rudo::test::runAsUserCommand(c.act, messages);
      wait.expectSeen();
      ASSERT_NE(readBack, nullptr);
      readBack->expectSeen();
      proxy.holdAnswerTo("", 0);
      QCoreApplication::processEvents();
    } else if (c.cancels == 1) {
      rudo::test::postWithAnswerLost(proxy, c.held, "Waiting for the MongoDB server...", c.act, messages);
    } else {
      proxy.holdAnswerTo(c.held, 3000);
      rudo::test::runAsUserCommand(c.act, messages);
      proxy.holdAnswerTo("", 0);
    }
    const std::vector<std::string> shown = texts();
    ASSERT_GE(shown.size(), c.said.size());
    for (size_t i = 0; i < c.said.size(); ++i) EXPECT_EQ(shown[i].rfind(c.said[i], 0), 0u) << shown[i];
    EXPECT_TRUE(c.check());
    EXPECT_TRUE(w->isEnabled());
  }
}

// A database or collection command on a server that refuses connections,
// the window's own connection ended by an earlier failure: nothing is sent,
// so the command is told as not done, never as unknown, and nothing is
// read back. The server keeps what it held, and the window lists it.
TEST_F(MongoNoAnswer, ACommandOnAServerThatRefusesConnectionsIsToldNotDone) {
  for (const char* name : {"people", "items", "keyed"})
    db->GetCollection(name)->Insert(TBSONObject::NewFrom("_id", 1)->Put("name", "n1"));
  db->GetCollection("keyed")->CreateIndex(TBSONObject::NewFrom("name", 1), "name_1");
  rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
  TfrmMongoDBView* w = openOnPeople(proxy.port(), false);
  ASSERT_NE(w, nullptr);
  auto* indexes = w->findChild<TMongoIndexPage*>();
  auto* designer = w->findChild<TMongoCollectionDesigner*>();
  auto* commands = w->findChild<TMongoDatabaseCommands*>();
  ASSERT_TRUE(indexes && designer && commands);
  auto listed = [&](const std::string& collection) {
    IBSONObject names = db->GetCollections();
    for (int i = 0; i < names->Count(); ++i)
      if (names->GetItem(i)->GetAsBSONObject()->Find("name")->GetAsString() == collection) return true;
    return false;
  };
  auto indexStored = [&] {
    IBSONArray stored = db->GetCollection("keyed")->GetIndexInfo();
    for (int i = 0; i < stored->Count(); ++i)
      if (stored->GetItem(i)->GetAsBSONObject()->Find("name")->GetAsString() == "name_1") return true;
    return false;
  };
  const std::string created = dbName + "_new";
  const struct {
    const char* what;
    const char* collection;         // picked while the server answers
    std::function<void()> prepare;  // then, while it answers
    std::function<void()> act;      // with the server refusing connections
    std::vector<std::string> said;  // the last one: its beginning
    std::function<bool()> check;    // what the server holds and the window lists afterwards
  } cases[] = {
      {"drop collection",
       "people",
       [] {},
       [&] { w->bDropCollection->click(); },
       {"Are you sure to drop the collection " + dbName + ".people ?",
        "The collection " + dbName + ".people was not dropped ("},
       [&] { return listed("people") && w->cbMongoCollection->findText("people") >= 0; }},
      {"clear collection",
       "items",
       [] {},
       [&] { w->bClearCollection->click(); },
       {"Are you sure to clear collection items ?", "The collection " + dbName + ".items was not cleared ("},
       [&] { return db->GetCollection("items")->Count() == 1; }},
      {"drop index",
       "keyed",
       [&] {
         w->bIndexes->click();
         const int at = indexes->cbCollInd->findText("name_1");
         ASSERT_GE(at, 0);
         indexes->cbCollInd->setCurrentIndex(at);
         emit indexes->cbCollInd->activated(at);
       },
       [&] { indexes->bDropIndexClick(); },
       {"Are you sure to drop index name_1 ?", "The index name_1 was not dropped ("},
       [&] { return indexStored() && indexes->cbCollInd->findText("name_1") >= 0; }},
      {"create collection",
       "people",
       [&] {
         w->bCreateColl->click();
         designer->eNewCollection->setText("made");
       },
       [&] { designer->bCreateCollectionClick(); },
       {"Are you sure to create collection?", "The collection " + dbName + ".made was not created ("},
       [&] { return !listed("made") && w->cbMongoCollection->findText("made") < 0; }},
      {"create database",
       "people",
       [&] {
         w->bCreateNewDB->click();
         commands->eDBName->setText(QString::fromStdString(created));
       },
       [&] { commands->popupCreateDBButtonClick(1); },
       {"The database " + created + " was not created ("},
       [&] {
         std::vector<std::string> names;
         client.GetDatabaseNames(names);
         return std::find(names.begin(), names.end(), created) == names.end() &&
                w->cbMongoDB->findText(QString::fromStdString(created)) < 0;
       }},
      {"drop database",
       "people",
       [] {},
       [&] { w->bDropMongoDB->click(); },
       {"Are you sure to drop MongoDB database " + dbName + " ? All data in this database will be lost!",
        "The database " + dbName + " was not dropped ("},
       [&] {
         std::vector<std::string> names;
         client.GetDatabaseNames(names);
         return std::find(names.begin(), names.end(), dbName) != names.end() &&
                w->cbMongoDB->findText(QString::fromStdString(dbName)) >= 0;
       }},
  };
  answer = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->findText(c.collection));
    w->cbMongoCollectionChange(w->cbMongoCollection);
    c.prepare();
    // The window's connection ended by an earlier request, and the server
    // gone: it refuses to be connected again.
    proxy.stop();
    proxy.resume();
    std::vector<std::string> names;
    EXPECT_ANY_THROW(w->MongoDb->GetDatabaseNames(names));
    proxy.stop();
    messages.clear();
    rudo::test::runAsUserCommand(c.act, messages);
    const std::vector<std::string> shown = texts();
    ASSERT_EQ(shown.size(), c.said.size()) << ::testing::PrintToString(shown);
    for (size_t i = 0; i < c.said.size(); ++i) EXPECT_EQ(shown[i].rfind(c.said[i], 0), 0u) << shown[i];
    EXPECT_EQ(shown.back().find("unknown"), std::string::npos) << shown.back();
    proxy.resume();
    EXPECT_TRUE(c.check());
    EXPECT_TRUE(w->isEnabled());
  }
}

// A copy (copy page) and a save of the grid as a new collection (its "_id"
// kept) whose wait for a document's answer the user cancels (the write
// reached the server) read the target back on a wait of their own: the
// document found there counts as written, its outcome is not left unknown,
// and every document sent is stored once. The closing message says where
// the run stopped, that the document was written and that the documents
// after it were not.
TEST_F(MongoNoAnswer, ACopyOrSaveCancelledInAWaitReadsTheTargetBack) {
  TMongoCollection* people = db->GetCollection("people");
  for (const auto& [id, name] :
       std::vector<std::pair<int, std::string>>{{1, "first"}, {2, "second-record"}, {3, "third"}})
    people->Insert(TBSONObject::NewFrom("_id", id)->Put("name", name));
  setAnswerTimeoutMs(60000);
  // The copy's target and the window's own connection, each through a
  // proxy of its own.
  rudo::test::TcpProxy target(rudo::test::peerPort("mongo"));
  rudo::test::TcpProxy own(rudo::test::peerPort("mongo"));
  const TTransferWindow opened = openForTransfers(own, target);
  TfrmMongoDBView* w = opened.window;
  TMongoCopyPage* page = opened.page;
  TMongoJsonCommands* json = opened.json;
  ASSERT_TRUE(w && page && json);
  const std::string cancelled = "Cancelled while waiting for the server's answer.";
  const struct {
    const char* what;
    const char* into;
    rudo::test::TcpProxy& proxy;    // the one the write goes through
    std::function<void()> prepare;  // before the answer is held
    std::function<void()> act;
    std::vector<std::string> said;
  } cases[] = {
      {"copy",
       "copied",
       target,
       [&] {
         w->bCopy->click();
         ASSERT_EQ(w->pc->currentWidget(), w->tsCopy) << ::testing::PrintToString(texts());
         page->cbTargetConn->setCurrentIndex(0);
         page->cbTargetConnChange();
         page->cbTargetDB->setCurrentIndex(page->cbTargetDB->findText(QString::fromStdString(dbName)));
         page->cbTargetDBChange();
         page->cbTargetCollection->setEditText("copied");
       },
       [&] { page->bStartCopyClick(); },
       {"Are you sure to start data copy?",
        "2 documents have been copied before the copy stopped.\r\nThe copy stopped here:\r\nDocument 2 (_id "
        "= 2): " +
            cancelled +
            "\r\nIt was copied, as reading it back shows; the documents after it were not copied."}},
      {"save as new collection",
       "saved",
       own,
       [&] {
         w->pc->setCurrentWidget(w->tsView);
         json->AsNewCollection1Click();
         ASSERT_TRUE(json->popSaveAsNewColl->isVisible());
         json->eSaveAsColl->setText("saved");
       },
       [&] { json->popSaveAsNewCollButtonClick(1); },
       {"Would you like to save _ID attribute?",
        "2 documents have been saved to a new collection saved\r\nThe save stopped here:\r\nDocument 2 (_id "
        "= 2): " +
            cancelled +
            "\r\nIt was saved, as reading it back shows; the documents after it were not saved."}},
  };
  answer = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    c.proxy.holdAnswerTo("second-record", 10 * 60 * 1000);
    messages.clear();
    {
      rudo::test::ServerWaitCheck wait("");
      wait.ready = rudo::test::answerHeld(c.proxy);
      rudo::test::runAsUserCommand(c.act, messages);
      wait.expectSeen();
    }
    c.proxy.holdAnswerTo("", 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(texts(), c.said);
    std::vector<int> ids;
    for (const IBSONObject& doc : all(c.into)) ids.push_back(doc->Find("_id")->GetAsInteger());
    EXPECT_EQ(ids, (std::vector<int>{1, 2}));
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(frm->isEnabled());
  }
}

// An import, a save as a new collection and a copy whose wait for the
// second document's answer the user cancels, where the read back finds the
// document not written (its request never reached the server) or cannot be
// made (its own wait cancelled too; the write had reached the server): the
// closing message alone says where the run stopped, that the document was
// not written or that this is not known, and that the documents after it
// were not; the count holds what was read back.
TEST_F(MongoNoAnswer, ARunCancelledInAWaitSaysWhatBecameOfTheDocumentInFlight) {
  TMongoCollection* people = db->GetCollection("people");
  const std::filesystem::path file = tmp.path() / "in.jsn";
  {
    std::ofstream out(file, std::ios::binary);
    for (const auto& [id, name] :
         std::vector<std::pair<int, std::string>>{{1, "first"}, {2, "second-record"}, {3, "third"}}) {
      people->Insert(TBSONObject::NewFrom("_id", id)->Put("name", name));
      out << R"({"_id": )" << id << R"(, "name": ")" << name << "\"}\r\n";
    }
  }
  JsonFormHooks::FileChooser previous = JsonFormHooks::setFileChooser(
      [&](const TFileChoice&) { return QString::fromStdString(file.string()); });
  setAnswerTimeoutMs(60000);
  rudo::test::TcpProxy target(rudo::test::peerPort("mongo"));
  rudo::test::TcpProxy own(rudo::test::peerPort("mongo"));
  const TTransferWindow opened = openForTransfers(own, target);
  TfrmMongoDBView* w = opened.window;
  TMongoCopyPage* page = opened.page;
  TMongoJsonCommands* json = opened.json;
  ASSERT_TRUE(w && page && json);
  const std::string cancelled = "Cancelled while waiting for the server's answer.";
  struct Run {
    const char* what;
    rudo::test::TcpProxy& proxy;                      // the one the writes go through
    std::function<void(const std::string&)> prepare;  // given the target collection
    std::function<void()> act;
    std::function<std::string(const std::string&)> question;
    std::function<std::string(const std::string&)> counted;  // the closing message's first line
    std::string stop;                                        // its second and third lines
    std::string notWritten, notKnown;                        // its last line
  };
  const std::vector<Run> runs = {
      {"import", own,
       [&](const std::string& collection) {
         w->pc->setCurrentWidget(w->tsView);
         w->cbMongoCollection->addItem(QString::fromStdString(collection));
         w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->count() - 1);
       },
       [&] { w->bLoadFromJson->click(); },
       [](const std::string& c) { return "Are you sure to import data to the collection " + c + " ?"; },
       [](const std::string& c) { return "1 objects have been imported to the collection " + c; },
       "\r\nThe import stopped here:\r\nRecord 2 (_id = 2): " + cancelled,
       "It was not stored, nor were the records after it.",
       "Whether it was stored is not known; the records after it were not imported."},
      {"save as new collection", own,
       [&](const std::string& collection) {
         w->pc->setCurrentWidget(w->tsView);
         w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->findText("people"));
         w->cbMongoCollectionChange(w->cbMongoCollection);
         json->AsNewCollection1Click();
         ASSERT_TRUE(json->popSaveAsNewColl->isVisible());
         json->eSaveAsColl->setText(QString::fromStdString(collection));
       },
       [&] { json->popSaveAsNewCollButtonClick(1); },
       [](const std::string&) { return "Would you like to save _ID attribute?"; },
       [](const std::string& c) { return "1 documents have been saved to a new collection " + c; },
       "\r\nThe save stopped here:\r\nDocument 2 (_id = 2): " + cancelled,
       "It was not saved, nor were the documents after it.",
       "Whether it was saved is not known; the documents after it were not saved."},
      {"copy", target,
       [&](const std::string& collection) {
         w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->findText("people"));
         w->cbMongoCollectionChange(w->cbMongoCollection);
         w->bCopy->click();
         ASSERT_EQ(w->pc->currentWidget(), w->tsCopy) << ::testing::PrintToString(texts());
         page->cbTargetConn->setCurrentIndex(0);
         page->cbTargetConnChange();
         page->cbTargetDB->setCurrentIndex(page->cbTargetDB->findText(QString::fromStdString(dbName)));
         page->cbTargetDBChange();
         page->cbTargetCollection->setEditText(QString::fromStdString(collection));
       },
       [&] { page->bStartCopyClick(); },
       [](const std::string&) { return "Are you sure to start data copy?"; },
       [](const std::string&) { return "1 documents have been copied before the copy stopped."; },
       "\r\nThe copy stopped here:\r\nDocument 2 (_id = 2): " + cancelled,
       "It was not copied, nor were the documents after it.",
       "Whether it was copied is not known; the documents after it were not copied."},
  };
  answer = true;
  int n = 0;
  for (const Run& r : runs)
    for (const bool reached : {false, true}) {
      SCOPED_TRACE(std::string(r.what) + (reached ? ", read back cancelled" : ", request lost"));
      const std::string collection = "inflight" + std::to_string(++n);
      r.prepare(collection);
      messages.clear();
      if (reached) {
        rudo::test::postWithAnswerLost(r.proxy, "second-record", "", r.act, messages, "$in");
      } else {
        r.proxy.dropRequestsFrom("second-record");
        rudo::test::ServerWaitCheck wait("");
        wait.ready = [&proxy = r.proxy, before = r.proxy.dropsTaken()] {
          return proxy.dropsTaken() > before;
        };
        rudo::test::runAsUserCommand(r.act, messages);
        wait.expectSeen();
      }
      QCoreApplication::processEvents();
      EXPECT_EQ(texts(), (std::vector<std::string>{r.question(collection),
                                                   r.counted(collection) + r.stop + "\r\n" +
                                                       (reached ? r.notKnown : r.notWritten)}));
      EXPECT_EQ(messages.back().first, TMessageKind::Information);
      std::vector<int> ids;
      for (const IBSONObject& doc : all(collection.c_str())) ids.push_back(doc->Find("_id")->GetAsInteger());
      EXPECT_EQ(ids, reached ? (std::vector<int>{1, 2}) : std::vector<int>{1});
      EXPECT_TRUE(w->isEnabled());
      EXPECT_TRUE(frm->isEnabled());
    }
  JsonFormHooks::setFileChooser(std::move(previous));
}

// A collection created from the designer whose answer is lost (the server
// stored its sample document): the server's list is read back before
// anything is said, after a Cancel (with a wait of its own) as after a
// time-out; it settles the outcome and the new collection is picked.
TEST_F(MongoNoAnswer, ACollectionCreationWithItsAnswerLostIsReadBack) {
  db->GetCollection("people")->Insert(TBSONObject::NewFrom("_id", 1)->Put("name", "n1"));
  rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
  TfrmMongoDBView* w = openOnPeople(proxy.port(), false);
  ASSERT_NE(w, nullptr);
  auto* designer = w->findChild<TMongoCollectionDesigner*>();
  ASSERT_NE(designer, nullptr);
  auto stored = [&](const std::string& collection) { return db->GetCollection(collection)->Count() == 1; };
  const std::string question = "Are you sure to create collection?";
  const struct {
    const char* collection;
    bool cancel;                    // Cancel during the wait, else a time-out
    std::vector<std::string> said;  // the last one: its beginning
    bool picked;                    // the window lists and shows the collection afterwards
  } cases[] = {
      {"made1", true, {question, "Collection has been successfully created."}, true},
      {"made2", false, {question, "Collection has been successfully created."}, true},
  };
  answer = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.collection);
    auto act = [&] {
      w->bCreateColl->click();
      designer->eNewCollection->setText(c.collection);
      designer->bCreateCollectionClick();
    };
    messages.clear();
    if (c.cancel) {
      rudo::test::postWithAnswerLost(proxy, c.collection, "Waiting for the MongoDB server...", act, messages);
    } else {
      proxy.holdAnswerTo(c.collection, 3000);
      rudo::test::runAsUserCommand(act, messages);
      proxy.holdAnswerTo("", 0);
    }
    const std::vector<std::string> shown = texts();
    ASSERT_EQ(shown.size(), c.said.size()) << (shown.empty() ? "" : shown.back());
    for (size_t i = 0; i < c.said.size(); ++i) EXPECT_EQ(shown[i].rfind(c.said[i], 0), 0u) << shown[i];
    EXPECT_TRUE(stored(c.collection));
    EXPECT_EQ(w->cbMongoCollection->findText(c.collection) >= 0, c.picked);
    EXPECT_EQ(w->cbMongoCollection->currentText() == c.collection, c.picked);
    EXPECT_TRUE(w->isEnabled());
  }
}

// A save or drop of a user or role whose answer is lost (the server did
// it): the user or role is read back before anything is said, after a
// Cancel (with a wait of its own) as after a time-out, and what is read back
// settles it (a password cannot be read back: its change is told as
// unknown). A Cancel ends the command there: a save or a drop of several
// rows read back as done at its first row sends nothing for the rows after
// it, and says so.
TEST_F(MongoNoAnswer, AUserOrRoleSaveWithItsAnswerLostIsReadBack) {
  mongotest::dropUsersAndRoles(*db);
  auto command = [&](const char* name, const std::string& target) {
    IBSONObject c = TBSONObject::NewFrom(name, Variant(target));
    if (std::string(name) == "createUser") c->Put("pwd", Variant("pw"));
    if (std::string(name) == "createRole") c->Put("privileges", TBSONArray::Create());
    c->Put("roles", TBSONArray::Create());
    const std::string error = getCommandErrorText(db->RunCommand(c));
    ASSERT_EQ(error, "") << name << " " << target;
  };
  for (const char* user : {"dave", "erin", "fred", "gina"}) command("createUser", user);
  for (const char* role : {"auditor", "retired"}) command("createRole", role);
  using json = nlohmann::json;
  // The server's users and roles, read by the test's own client.
  auto storedUser = [&](const std::string& name) {
    IBSONObject who = TBSONObject::NewFrom("user", Variant(name));
    who->Put("db", Variant(dbName));
    const json all = json::parse(db->RunCommand(TBSONObject::NewFrom("usersInfo", Variant(who)))->AsJson());
    return all["users"].empty() ? json() : all["users"][0];
  };
  auto storedRole = [&](const std::string& name) {
    IBSONObject which = TBSONObject::NewFrom("role", Variant(name));
    which->Put("db", Variant(dbName));
    IBSONObject c = TBSONObject::NewFrom("rolesInfo", Variant(which));
    c->Put("showPrivileges", Variant(true));
    const json all = json::parse(db->RunCommand(c)->AsJson());
    return all["roles"].empty() ? json() : all["roles"][0];
  };
  auto logsIn = [&](const std::string& user, const std::string& password) {
    TMongo other;
    other.Connect("127.0.0.1", rudo::test::peerPort("mongo"));
    return other.getDB(dbName)->Authenticate(user, password, "SCRAM-SHA-1");
  };

  rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
  TfrmMongoDBView* w = openOnPeople(proxy.port(), false);
  ASSERT_NE(w, nullptr);
  TMongoUsersPage* page = w->usersPage;
  GridModel* users = page->usersGrid;
  GridModel* roles = page->rolesGrid;
  auto rowOf = [](GridModel* grid, int column, const std::string& name) -> GridRow* {
    for (int i = 0; i < grid->topRowCount(); ++i)
      if (!grid->topRow(i)->value(column).isNull() && grid->topRow(i)->value(column).asString() == name)
        return grid->topRow(i);
    return nullptr;
  };
  // The row's marker: "" when saved or read, "(no row)" when the grid does
  // not list it.
  auto mark = [&](GridModel* grid, int column, int marker, const std::string& name) {
    GridRow* row = rowOf(grid, column, name);
    return row ? row->value(marker).asString() : std::string("(no row)");
  };
  auto tickIn = [](QListWidget* list, const char* text) {
    const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty()) << text;
    found.front()->setCheckState(Qt::Checked);
  };
  auto addUser = [&](const char* name) {
    page->bAddUser->click();
    GridRow* row = users->focusedRow();
    ASSERT_NE(row, nullptr);
    users->setData(users->indexOf(row, kUserName), name, Qt::EditRole);
    users->setData(users->indexOf(row, kUserPassword), "pw-new", Qt::EditRole);
    page->bSaveUser->click();
  };
  const std::string userSaved = "User changes have been successfully saved.";
  const std::string roleSaved = "Role changes have been successfully saved.";
  const std::string userQuestion = "Are you sure to save user changes?";
  const std::string roleQuestion = "Are you sure to save role changes?";
  // A save whose wait the user cancelled stops once that write is read
  // back as done: nothing after it is sent.
  auto cancelledSave = [](const std::string& done) {
    return "The save was cancelled after " + done +
           ", as reading it back shows; the changes after it were not sent and their rows stay marked.";
  };
  // A save whose wait the user cancelled in a read after a write answered.
  auto cancelledRead = [](const std::string& done) {
    return "The save was cancelled after " + done +
           "; the changes after it were not sent and their rows stay marked.";
  };
  const struct {
    const char* what;
    std::function<void()> act;
    std::string held;               // a part of the request whose answer is lost
    bool cancel;                    // Cancel during the wait, else a time-out
    std::vector<std::string> said;  // the last one: its beginning
    std::function<bool()> check;    // what the server holds and the page shows afterwards
  } cases[] = {
      {"user created, cancelled",
       [&] { addUser("carol"); },
       "createUser",
       true,
       {userQuestion, userSaved},
       [&] { return logsIn("carol", "pw-new") && mark(users, kUserName, kUserChanged, "carol").empty(); }},
      {"user created, timed out",
       [&] { addUser("cora"); },
       "createUser",
       false,
       {userQuestion, userSaved},
       [&] {
         return logsIn("cora", "pw-new") && mark(users, kUserName, kUserChanged, "cora").empty() &&
                !page->bSaveUser->isEnabled();
       }},
      {"user's roles granted, cancelled",
       [&] {
         users->setFocusedRow(rowOf(users, kUserName, "fred"));
         page->tlUsersRolesPropertiesPopup();
         tickIn(page->lbRoles, "read");
         page->pUserRoles->hide();
         page->bSaveUser->click();
       },
       "grantRolesToUser",
       true,
       {userQuestion, userSaved},
       [&] {
         return storedUser("fred")["roles"] == json::parse(R"([{"role":"read","db":")" + dbName + R"("}])") &&
                mark(users, kUserName, kUserChanged, "fred").empty();
       }},
      {"user's roles granted, timed out",
       [&] {
         users->setFocusedRow(rowOf(users, kUserName, "gina"));
         page->tlUsersRolesPropertiesPopup();
         tickIn(page->lbRoles, "readWrite");
         page->pUserRoles->hide();
         page->bSaveUser->click();
       },
       "grantRolesToUser",
       false,
       {userQuestion, userSaved},
       [&] {
         return storedUser("gina")["roles"] ==
                    json::parse(R"([{"role":"readWrite","db":")" + dbName + R"("}])") &&
                mark(users, kUserName, kUserChanged, "gina").empty();
       }},
      {"password changed, timed out",
       [&] {
         users->setData(users->indexOf(rowOf(users, kUserName, "dave"), kUserPassword), "pw-new",
                        Qt::EditRole);
         page->bSaveUser->click();
       },
       "updateUser",
       false,
       {userQuestion, "Whether the password of the user dave was changed is unknown ("},
       [&] {
         return logsIn("dave", "pw-new") && mark(users, kUserName, kUserChanged, "dave") == kMarkChanged;
       }},
      {"user dropped, cancelled",
       [&] {
         users->setFocusedRow(rowOf(users, kUserName, "erin"));
         page->bDelUser->click();
       },
       "dropUser",
       true,
       {"Are you sure to drop selected users?"},
       [&] { return storedUser("erin").is_null() && !rowOf(users, kUserName, "erin"); }},
      {"user dropped, timed out",
       [&] {
         users->setFocusedRow(rowOf(users, kUserName, "gina"));
         page->bDelUser->click();
       },
       "dropUser",
       false,
       {"Are you sure to drop selected users?"},
       [&] { return storedUser("gina").is_null() && !rowOf(users, kUserName, "gina"); }},
      {"two users created, cancelled at the first",
       [&] {
         for (const char* name : {"hank", "ivan"}) {
           page->bAddUser->click();
           users->setData(users->indexOf(users->focusedRow(), kUserName), name, Qt::EditRole);
           users->setData(users->indexOf(users->focusedRow(), kUserPassword), "pw-new", Qt::EditRole);
         }
         page->bSaveUser->click();
       },
       "createUser",
       true,
       {userQuestion, cancelledSave("the user hank was created")},
       [&] {
         return logsIn("hank", "pw-new") && mark(users, kUserName, kUserChanged, "hank").empty() &&
                storedUser("ivan").is_null() &&
                mark(users, kUserName, kUserChanged, "ivan") == kMarkChanged && page->bSaveUser->isEnabled();
       }},
      {"two users dropped, cancelled at the first",
       [&] {
         for (const char* name : {"carol", "cora"})
           users->setRowSelected(rowOf(users, kUserName, name), true);
         page->bDelUser->click();
       },
       "dropUser",
       true,
       {"Are you sure to drop selected users?",
        "The drop was cancelled after the user carol was dropped, as reading it back shows; the users "
        "selected after it were not dropped."},
       [&] {
         return storedUser("carol").is_null() && !rowOf(users, kUserName, "carol") &&
                !storedUser("cora").is_null() && rowOf(users, kUserName, "cora");
       }},
      {"role created, timed out",
       [&] {
         page->bAddRole->click();
         roles->setData(roles->indexOf(roles->focusedRow(), kRoleName), "newrole", Qt::EditRole);
         page->bSaveRole->click();
       },
       "createRole",
       false,
       {roleQuestion, roleSaved},
       [&] {
         return !storedRole("newrole").is_null() && mark(roles, kRoleName, kRoleChanged, "newrole").empty();
       }},
      {"role's privileges granted, cancelled",
       [&] {
         roles->setFocusedRow(rowOf(roles, kRoleName, "auditor"));
         page->tlRolesPrivsPropertiesPopup();
         page->bAddRolePriv->click();
         page->tlRolePrivsListPropertiesPopup();
         tickIn(page->lbRolePrivs, "find");
         page->pRolePrivsLB->hide();
         page->pRolePrivs->hide();
         page->bSaveRole->click();
       },
       "grantPrivilegesToRole",
       true,
       {roleQuestion, roleSaved},
       [&] {
         return storedRole("auditor")["privileges"] ==
                    json::parse(R"([{"resource":{"db":")" + dbName +
                                R"(","collection":""},"actions":["find"]}])") &&
                mark(roles, kRoleName, kRoleChanged, "auditor").empty();
       }},
      {"role dropped, timed out",
       [&] {
         roles->setFocusedRow(rowOf(roles, kRoleName, "retired"));
         page->bDelRole->click();
       },
       "dropRole",
       false,
       {"Are you sure to remove selected roles? Note that built in roles cannot be removed."},
       [&] { return storedRole("retired").is_null() && !rowOf(roles, kRoleName, "retired"); }},
      {"two roles created, cancelled at the first",
       [&] {
         for (const char* name : {"r1", "r2"}) {
           page->bAddRole->click();
           roles->setData(roles->indexOf(roles->focusedRow(), kRoleName), name, Qt::EditRole);
         }
         page->bSaveRole->click();
       },
       "createRole",
       true,
       {roleQuestion, cancelledSave("the role r1 was created")},
       [&] {
         return !storedRole("r1").is_null() && mark(roles, kRoleName, kRoleChanged, "r1").empty() &&
                storedRole("r2").is_null() && mark(roles, kRoleName, kRoleChanged, "r2") == kMarkNew &&
                page->bSaveRole->isEnabled();
       }},
      {"two roles dropped, cancelled at the first",
       [&] {
         for (const char* name : {"newrole", "r1"})
           roles->setRowSelected(rowOf(roles, kRoleName, name), true);
         page->bDelRole->click();
       },
       "dropRole",
       true,
       {"Are you sure to remove selected roles? Note that built in roles cannot be removed.",
        "The drop was cancelled after the role newrole was dropped, as reading it back shows; the roles "
        "selected after it were not dropped."},
       [&] {
         return storedRole("newrole").is_null() && !rowOf(roles, kRoleName, "newrole") &&
                !storedRole("r1").is_null() && rowOf(roles, kRoleName, "r1");
       }},
      // The read between a grant and the revokes it decides, cancelled: the
      // grant stands, the revoke is not sent, and the save says so.
      {"user's read between grant and revoke cancelled",
       [&] {
         users->setFocusedRow(rowOf(users, kUserName, "fred"));
         page->tlUsersRolesPropertiesPopup();
         tickIn(page->lbRoles, "readWrite");
         const QList<QListWidgetItem*> read = page->lbRoles->findItems("read", Qt::MatchExactly);
         ASSERT_FALSE(read.isEmpty());
         read.front()->setCheckState(Qt::Unchecked);
         page->pUserRoles->hide();
         page->bSaveUser->click();
       },
       "usersInfo",
       true,
       {userQuestion, cancelledRead("the user fred was granted its roles")},
       [&] {
         return storedUser("fred")["roles"].size() == 2 &&
                mark(users, kUserName, kUserChanged, "fred") == kMarkChanged && page->bSaveUser->isEnabled();
       }},
      {"role's read between grant and revoke cancelled",
       [&] {
         roles->setFocusedRow(rowOf(roles, kRoleName, "auditor"));
         page->tlRolesGrantedRolesPropertiesPopup();
         tickIn(page->lbRolesRoles, "read");
         page->pRoleRoles->hide();
         page->bSaveRole->click();
       },
       std::string("\x03rolesInfo"),  // the read of one role; the pop-up's lists them all
       true,
       {roleQuestion, cancelledRead("the role auditor was granted its roles")},
       [&] {
         return storedRole("auditor")["roles"] ==
                    json::parse(R"([{"role":"read","db":")" + dbName + R"("}])") &&
                mark(roles, kRoleName, kRoleChanged, "auditor") == kMarkChanged &&
                page->bSaveRole->isEnabled();
       }},
  };
  answer = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    w->bManageUsers->click();  // both lists read again, nothing marked
    messages.clear();
    if (c.cancel) {
      rudo::test::postWithAnswerLost(proxy, c.held, "Waiting for the MongoDB server...", c.act, messages);
    } else {
      proxy.holdAnswerTo(c.held, 3000);
      rudo::test::runAsUserCommand(c.act, messages);
      proxy.holdAnswerTo("", 0);
    }
    const std::vector<std::string> shown = texts();
    ASSERT_EQ(shown.size(), c.said.size()) << (shown.empty() ? "" : shown.back());
    for (size_t i = 0; i < c.said.size(); ++i) EXPECT_EQ(shown[i].rfind(c.said[i], 0), 0u) << shown[i];
    EXPECT_TRUE(c.check());
    EXPECT_TRUE(w->isEnabled());
  }
  mongotest::dropUsersAndRoles(*db);
}

// A user or role added on the page whose create got no answer, and whose
// read back got none either, may be stored (here the server did create
// it): dropping its row sends nothing and keeps the row, saying so. A
// refresh lists it as stored, and the drop then reaches it.
TEST_F(MongoNoAnswer, AUserOrRoleWhoseCreationIsUnknownStaysOnDrop) {
  mongotest::dropUsersAndRoles(*db);
  auto stored = [&](const char* command, const char* kind, const std::string& name) {
    IBSONObject which = TBSONObject::NewFrom(kind, Variant(name));
    which->Put("db", Variant(dbName));
    IBSONObject listed = db->RunCommand(TBSONObject::NewFrom(command, Variant(which)));
    const TBSONItem* found = listed->Find(std::string(command) == "usersInfo" ? "users" : "roles");
    return found && found->GetAsBSONArray() && found->GetAsBSONArray()->Count() > 0;
  };
  rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
  TfrmMongoDBView* w = openOnPeople(proxy.port(), false);
  ASSERT_NE(w, nullptr);
  TMongoUsersPage* page = w->usersPage;
  auto rowOf = [](GridModel* grid, int column, const std::string& name) -> GridRow* {
    for (int i = 0; i < grid->topRowCount(); ++i)
      if (!grid->topRow(i)->value(column).isNull() && grid->topRow(i)->value(column).asString() == name)
        return grid->topRow(i);
    return nullptr;
  };
  const struct {
    const char* kind;
    GridModel* grid;
    int nameColumn;
    QPushButton *add, *save, *drop;
    std::string create, readBack, saveQuestion, dropQuestion;
    const char* listing;  // the command that lists it, and its member
  } cases[] = {
      {"user", page->usersGrid, kUserName, page->bAddUser, page->bSaveUser, page->bDelUser, "createUser",
       std::string("\x03usersInfo"), "Are you sure to save user changes?",
       "Are you sure to drop selected users?", "usersInfo"},
      {"role", page->rolesGrid, kRoleName, page->bAddRole, page->bSaveRole, page->bDelRole, "createRole",
       std::string("\x03rolesInfo"), "Are you sure to save role changes?",
       "Are you sure to remove selected roles? Note that built in roles cannot be removed.", "rolesInfo"},
  };
  answer = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string name = std::string("kept_") + c.kind;
    w->bManageUsers->click();
    c.add->click();
    GridRow* row = c.grid->focusedRow();
    ASSERT_NE(row, nullptr);
    c.grid->setData(c.grid->indexOf(row, c.nameColumn), QString::fromStdString(name), Qt::EditRole);
    if (c.grid == page->usersGrid)
      c.grid->setData(c.grid->indexOf(row, kUserPassword), "pw-new", Qt::EditRole);
    rudo::test::postWithAnswerLost(
        proxy, c.create, "Waiting for the MongoDB server...", [&] { c.save->click(); }, messages, c.readBack);
    ASSERT_EQ(texts().size(), 2u);
    EXPECT_EQ(texts()[0], c.saveQuestion);
    EXPECT_EQ(
        texts()[1].rfind("Whether the " + std::string(c.kind) + " " + name + " was created is unknown (", 0),
        0u)
        << texts()[1];
    ASSERT_TRUE(stored(c.listing, c.kind, name));

    c.grid->selectionModel()->clearSelection();
    c.grid->setRowSelected(row, true);
    messages.clear();
    const size_t sent = proxy.requests().size();
    c.drop->click();
    EXPECT_EQ(texts(),
              (std::vector<std::string>{c.dropQuestion,
                                        "The " + std::string(c.kind) + " " + name +
                                            " was sent to be created without an answer, and whether it was "
                                            "created is unknown: its row stays as it is. Refresh the list, "
                                            "which reads what is stored, to settle that; then it can be "
                                            "dropped."}));
    EXPECT_EQ(proxy.requests().size(), sent);
    EXPECT_EQ(rowOf(c.grid, c.nameColumn, name), row);
    EXPECT_TRUE(stored(c.listing, c.kind, name));

    w->bManageUsers->click();
    GridRow* listed = rowOf(c.grid, c.nameColumn, name);
    ASSERT_NE(listed, nullptr);
    c.grid->selectionModel()->clearSelection();
    c.grid->setRowSelected(listed, true);
    messages.clear();
    c.drop->click();
    EXPECT_EQ(texts(), std::vector<std::string>{c.dropQuestion});
    EXPECT_FALSE(stored(c.listing, c.kind, name));
    EXPECT_EQ(rowOf(c.grid, c.nameColumn, name), nullptr);
  }
  mongotest::dropUsersAndRoles(*db);
}

// The reads of the administration commands on a server that stopped
// answering: each waits with its progress while the program answers, Cancel
// ends it with the cancellation told, and once the server answers again the
// same command does its work; a pop-up whose list was cancelled takes the
// user's ticks afterwards (a user's role, a role's granted role), marking
// its row for the save. So for the role privileges editor's reads (the
// collections of a privilege's database, the actions of its pop-up) and the
// query completion's member names, read as "(" is typed.
TEST_F(MongoNoAnswer, AnAdminReadCancelledLeavesTheWindowUsable) {
  setAnswerTimeoutMs(60000);
  mongotest::dropUsersAndRoles(*db);
  storePeople(2);
  IBSONObject user = TBSONObject::NewFrom("createUser", Variant("dave"));
  user->Put("pwd", Variant("pw"));
  user->Put("roles", TBSONArray::Create());
  ASSERT_EQ(getCommandErrorText(db->RunCommand(user)), "");
  IBSONObject role = TBSONObject::NewFrom("createRole", Variant("auditor"));
  role->Put("privileges", TBSONArray::Create());
  role->Put("roles", TBSONArray::Create());
  ASSERT_EQ(getCommandErrorText(db->RunCommand(role)), "");
  IBSONObject granting = TBSONObject::NewFrom("createRole", Variant("reader"));
  granting->Put(
      "privileges",
      jsonListToBson(nlohmann::ordered_json::parse(R"([{"resource":{"db":")" + dbName +
                                                   R"(","collection":"people"},"actions":["find"]}])"),
                     true));
  granting->Put("roles", TBSONArray::Create());
  ASSERT_EQ(getCommandErrorText(db->RunCommand(granting)), "");
  rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
  TfrmMongoDBView* w = openOnPeople(proxy.port(), false);
  ASSERT_NE(w, nullptr);
  auto* commands = w->findChild<TMongoDatabaseCommands*>();
  ASSERT_NE(commands, nullptr);
  TMongoUsersPage* page = w->usersPage;
  auto rowOf = [](GridModel* grid, int column, const std::string& name) -> GridRow* {
    for (int i = 0; i < grid->topRowCount(); ++i)
      if (!grid->topRow(i)->value(column).isNull() && grid->topRow(i)->value(column).asString() == name)
        return grid->topRow(i);
    return nullptr;
  };
  auto text = [](GridModel* grid, GridRow* row, int column) {
    return row && !row->value(column).isNull() ? row->value(column).asString() : std::string();
  };
  // Ticks a role in a pop-up's list as the user does.
  auto tick = [](QListWidget* list, const char* name) {
    const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
    if (!found.isEmpty()) found.front()->setCheckState(Qt::Checked);
    return !found.isEmpty();
  };
  const std::string read = R"([{"role":"read","db":")" + dbName + R"("}])";
  const struct {
    const char* what;
    std::function<void()> before;  // with the server answering
    std::function<void()> act;
    std::function<bool()> works;  // the command again, the server answering
  } cases[] = {
      {"collection statistics",
       {},
       [&] { w->bCollInfo->click(); },
       [&] {
         w->bCollInfo->click();
         const bool shown =
             commands->popupCollInfo->isVisible() && commands->tlCollInfo->topLevelItemCount() > 0;
         commands->popupCollInfo->hide();
         return shown;
       }},
      {"database statistics",
       {},
       [&] { w->bDBInfo->click(); },
       [&] {
         w->bDBInfo->click();
         const bool shown = commands->popupDBInfo->isVisible() && commands->tlDBInfo->topLevelItemCount() > 0;
         commands->popupDBInfo->hide();
         return shown;
       }},
      {"database commands",
       {},
       [&] { w->bDbCmdClick(); },
       [&] {
         w->bDbCmdClick();
         const bool shown = w->popupDbCmd->isVisible() && w->tlDbCmd->topLevelItemCount() > 0;
         w->popupDbCmd->hide();
         return shown;
       }},
      {"index page",
       {},
       [&] { w->bIndexes->click(); },
       [&] {
         w->bIndexes->click();
         return w->pc->currentWidget() == w->tsIndexes;
       }},
      {"users and roles page",
       {},
       [&] { w->bManageUsersClick(); },
       [&] {
         w->bManageUsersClick();
         return rowOf(page->usersGrid, kUserName, "dave") && rowOf(page->rolesGrid, kRoleName, "auditor");
       }},
      {"a user's roles",
       [&] {
         w->bManageUsersClick();
         page->usersGrid->setFocusedRow(rowOf(page->usersGrid, kUserName, "dave"));
       },
       [&] { page->tlUsersRolesPropertiesPopup(); },
       [&] {
         page->tlUsersRolesPropertiesPopup();
         const bool ticked = tick(page->lbRoles, "read");
         page->pUserRoles->hide();
         GridRow* dave = rowOf(page->usersGrid, kUserName, "dave");
         return ticked && text(page->usersGrid, dave, kUserRoles) == read &&
                text(page->usersGrid, dave, kUserChanged) == kMarkChanged && page->bSaveUser->isEnabled();
       }},
      {"a role's granted roles",
       [&] {
         w->bManageUsersClick();
         page->rolesGrid->setFocusedRow(rowOf(page->rolesGrid, kRoleName, "auditor"));
       },
       [&] { page->tlRolesGrantedRolesPropertiesPopup(); },
       [&] {
         page->tlRolesGrantedRolesPropertiesPopup();
         const bool ticked = tick(page->lbRolesRoles, "read");
         page->pRoleRoles->hide();
         GridRow* auditor = rowOf(page->rolesGrid, kRoleName, "auditor");
         return ticked && text(page->rolesGrid, auditor, kRoleGranted) == read &&
                text(page->rolesGrid, auditor, kRoleChanged) == kMarkChanged && page->bSaveRole->isEnabled();
       }},
      {"a role's privileges",
       [&] {
         w->bManageUsersClick();
         page->rolesGrid->setFocusedRow(rowOf(page->rolesGrid, kRoleName, "reader"));
       },
       [&] { page->tlRolesPrivsPropertiesPopup(); },
       [&] {
         page->tlRolesPrivsPropertiesPopup();
         const bool listed = page->pRolePrivs->isVisible() && page->collectionEntries.contains("people");
         page->pRolePrivs->hide();
         return listed;
       }},
      {"a privilege's actions",
       [&] {
         w->bManageUsersClick();
         page->rolesGrid->setFocusedRow(rowOf(page->rolesGrid, kRoleName, "reader"));
         page->tlRolesPrivsPropertiesPopup();
       },
       [&] { page->tlRolePrivsListPropertiesPopup(); },
       [&] {
         page->tlRolePrivsListPropertiesPopup();
         const bool shown = page->pRolePrivsLB->isVisible() && page->lbRolePrivs->count() > 1;
         page->pRolePrivsLB->hide();
         page->pRolePrivs->hide();
         return shown;
       }},
      {"the completion's member names",
       [&] {
         w->pc->setCurrentWidget(w->tsQuery);
         w->mQuery->setPlainText("db.people.find");
         QTextCursor end = w->mQuery->textCursor();
         end.movePosition(QTextCursor::End);
         w->mQuery->setTextCursor(end);
       },
       [&] { QTest::keyClick(w->mQuery, Qt::Key_ParenLeft); },
       [&] {
         w->mQuery->setPlainText("db.people.find");
         QTextCursor end = w->mQuery->textCursor();
         end.movePosition(QTextCursor::End);
         w->mQuery->setTextCursor(end);
         QTest::keyClick(w->mQuery, Qt::Key_ParenLeft);
         QWidget* popup = w->queryCompleter->popup();
         const bool shown = QTest::qWaitFor([popup] { return popup->isVisible(); }, 30000);
         popup->hide();
         return shown && w->mQuery->toPlainText() == "db.people.find(";
       }},
  };
  answer = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.before) c.before();
    proxy.pause();
    messages.clear();
    {
      rudo::test::ServerWaitCheck wait("Waiting for the MongoDB server...");
      rudo::test::runAsUserCommand(c.act, messages);
      wait.expectSeen();
    }
    proxy.unpause();
    QCoreApplication::processEvents();
    // The page's two lists each tell that they were not read.
    ASSERT_EQ(texts().size(), std::string(c.what) == "users and roles page" ? 2u : 1u);
    for (const std::string& said : texts())
      EXPECT_NE(said.find("Cancelled while waiting for the server's answer."), std::string::npos) << said;
    EXPECT_TRUE(w->isEnabled());
    messages.clear();
    EXPECT_TRUE(c.works());
    EXPECT_TRUE(texts().empty()) << texts().front();
  }
  w->usersPage->bRefreshUsersClick();
  w->usersPage->bRefreshRolesClick();
  mongotest::dropUsersAndRoles(*db);
}

// A post of an update, an added document and a deletion whose wait falls on
// the added document or on the deletion and is cancelled (or whose answer
// comes after the time-out): the rows written before are posted and
// unmarked, and the write waited for is read back on a wait of its own
// before anything is said. Where it reached the server
// (its answer held), its row is posted and unmarked; where its request was
// lost on the way, it is not posted and keeps its mark, with the rest; where
// the read back is cancelled too, its outcome is said to be unknown and its
// row stays marked. Once the server answers again the next post writes the
// rest, reports nothing and never stores the added document twice, whether
// or not its row holds an "_id" of its own.
TEST_F(MongoNoAnswer, APostCancelledPartWayWritesEachChangeOnce) {
  setAnswerTimeoutMs(60000);
  enum class Write { Reached, ReachedLate, Lost, ReachedUnread };
  struct Case {
    const char* name;
    QString id;        // typed into the added row's "_id" cell (empty: none)
    const char* held;  // the write whose answer is held (or request lost) holds this text
    Write write;
    std::string said;  // what the message says after the rows posted before
    // The documents hold an "_ID" member beside their "_id", and `id` is
    // typed into the added row's "_ID" cell, its "_id" left empty.
    bool twin = false;
  };
  const std::string unknownEnd =
      " is unknown: the server's answer did not come. Its row stays marked; refresh to see what is stored.";
  const Case cases[] = {
      {"added with an _id", "a1", "held-insert", Write::Reached,
       "2 changes were posted.\r\n1 change was not posted and stays marked."},
      {"added without an _id", "", "held-insert", Write::Reached,
       "2 changes were posted.\r\n1 change was not posted and stays marked."},
      {"deleted", "a1", "n2", Write::Reached, "3 changes were posted."},
      {"added with an _id, answer late", "a1", "held-insert", Write::ReachedLate,
       "2 changes were posted.\r\n1 change was not posted and stays marked."},
      {"deleted, answer late", "a1", "n2", Write::ReachedLate, "3 changes were posted."},
      {"added with an _id, request lost", "a1", "held-insert", Write::Lost,
       "1 change was posted.\r\n2 changes were not posted and stay marked."},
      {"added without an _id, request lost", "", "held-insert", Write::Lost,
       "1 change was posted.\r\n2 changes were not posted and stay marked."},
      {"deleted, request lost", "a1", "n2", Write::Lost,
       "2 changes were posted.\r\n1 change was not posted and stays marked."},
      {"added with an _id, read back cancelled", "a1", "held-insert", Write::ReachedUnread,
       "1 change was posted.\r\nWhether the document a1 was written" + unknownEnd +
           "\r\n1 change was not posted and stays marked."},
      {"added without an _id, read back cancelled", "", "held-insert", Write::ReachedUnread,
       "1 change was posted.\r\nWhether the document added was written" + unknownEnd +
           "\r\n1 change was not posted and stays marked."},
      {"deleted, read back cancelled", "a1", "n2", Write::ReachedUnread,
       "2 changes were posted.\r\nWhether the document 2 was removed" + unknownEnd},
      {"added with an _ID alone", "t1", "held-insert", Write::Reached,
       "2 changes were posted.\r\n1 change was not posted and stays marked.", true},
      {"added with an _ID alone, read back cancelled", "t1", "held-insert", Write::ReachedUnread,
       "1 change was posted.\r\nWhether the document added was written" + unknownEnd +
           "\r\n1 change was not posted and stays marked.",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setAnswerTimeoutMs(c.write == Write::ReachedLate ? 1000 : 60000);
    TMongoCollection* people = storePeople(2);
    if (c.twin)
      for (int i = 1; i <= 2; ++i)
        people->Update(
            TBSONObject::NewFrom("_id", i),
            TBSONObject::NewFrom("$set", Variant(TBSONObject::Create()->PutExact("_ID", Variant("legacy")))));
    rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
    TfrmMongoDBView* w = openOnPeople(proxy.port(), false);
    ASSERT_NE(w, nullptr);
    GridModel* g = w->gridView;
    ASSERT_EQ(gridRowCount(g), 2);
    const int name = columnIndexByName(g, "name");
    int twinColumn = -1;
    for (int col = 0; col < g->columnCount(); ++col)
      if (g->columnCaption(col) == "_ID") twinColumn = col;
    ASSERT_EQ(twinColumn >= 0, c.twin);
    GridRow* changed = g->rowAt(g->index(0, 0));
    GridRow* deleted = g->rowAt(g->index(1, 0));
    g->setData(g->indexOf(changed, name), "changed", Qt::EditRole);
    w->bAddRow->click();
    GridRow* added = g->rowAt(g->index(0, 0));
    ASSERT_NE(added, changed);
    g->setData(g->indexOf(added, name), "held-insert", Qt::EditRole);
    if (!c.id.isEmpty())
      g->setData(g->indexOf(added, c.twin ? twinColumn : columnIndexByName(g, "_id")), c.id, Qt::EditRole);
    g->setFocusedRow(deleted);
    w->bDeleteRow->click();
    ASSERT_EQ(g->changeList(), (std::vector<GridRow*>{changed, added, deleted}));

    if (c.write == Write::Lost) {
      proxy.dropRequestsFrom(c.held);
      messages.clear();
      answer = true;
      rudo::test::ServerWaitCheck wait("Waiting for the MongoDB server...");
      wait.ready = [&proxy, before = proxy.dropsTaken()] { return proxy.dropsTaken() > before; };
      w->bPostChanges->click();
      wait.expectSeen();
    } else if (c.write == Write::ReachedLate) {
      proxy.holdAnswerTo(c.held, 3000);
      messages.clear();
      answer = true;
      w->bPostChanges->click();
      proxy.holdAnswerTo("", 0);
    } else {
      postCancelledOnHeldAnswer(w, proxy, c.held, c.write == Write::ReachedUnread ? "people" : "");
    }
    ASSERT_FALSE(texts().empty());
    const std::string stop =
        c.write == Write::ReachedLate
            ? std::string("The MongoDB server \"127.0.0.1:").append(std::to_string(proxy.port())) +
                  "\" did not answer within 1 s."
            : std::string("Cancelled while waiting for the server's answer.");
    EXPECT_EQ(texts().back(), stop + "\r\n" + c.said);
    const bool onDeletion = std::string(c.held) == "n2";
    const bool settled = c.write == Write::Reached || c.write == Write::ReachedLate;
    EXPECT_TRUE(g->rowStatus(changed).isNull());
    EXPECT_EQ(g->rowStatus(added).asString(), onDeletion || settled ? "" : kStatusInserted);
    if (!onDeletion || !settled) {
      EXPECT_EQ(g->rowStatus(deleted).asString(), kStatusDeleted);
    }
    std::vector<GridRow*> left;
    if (!onDeletion && !settled) left.push_back(added);
    if (!onDeletion || !settled) left.push_back(deleted);
    EXPECT_EQ(g->changeList(), left);
    EXPECT_EQ(w->bPostChanges->isEnabled(), !left.empty());
    EXPECT_EQ(people->FindOne(TBSONObject::NewFrom("_id", 1))->Find("name")->GetAsString(), "changed");
    // The write waited for reached the server before its answer was held,
    // or never did.
    const bool insertStored = onDeletion || c.write != Write::Lost;
    EXPECT_EQ(people->Count(TBSONObject::NewFrom("name", "held-insert"), 0), insertStored ? 1 : 0);
    EXPECT_EQ(people->FindOne(TBSONObject::NewFrom("_id", 2)) != nullptr,
              !onDeletion || c.write == Write::Lost);

    if (!left.empty()) {
      QCoreApplication::processEvents();
      messages.clear();
      w->bPostChanges->click();
      EXPECT_EQ(texts(),
                std::vector<std::string>{"Are you sure to post data changes to the current collection?"});
    }
    EXPECT_EQ(people->Count(TBSONObject::NewFrom("name", "held-insert"), 0), 1);
    EXPECT_FALSE(people->FindOne(TBSONObject::NewFrom("_id", 2)));
    EXPECT_EQ(people->Count(), 2);
    EXPECT_TRUE(g->changeList().empty());
    EXPECT_TRUE(g->rowStatus(added).isNull());
    if (c.twin) {
      // Stored with an "_id" of its own, its "_ID" as typed.
      const IBSONObject stored = people->FindOne(TBSONObject::NewFrom("name", "held-insert"));
      ASSERT_TRUE(stored);
      ASSERT_EQ(stored->Count(), 3);
      EXPECT_EQ(stored->GetItem(0)->Name(), "_id");
      EXPECT_TRUE(stored->GetItem(0)->IsObjectId());
      EXPECT_EQ(stored->GetItem(2)->Name(), "_ID");
      EXPECT_EQ(stored->GetItem(2)->GetAsString(), "t1");
    }
    delete frm->mdiArea->subWindowList().front();
  }
}

// A post of a thousand changed rows (changed documents and new ones
// without an "_id") shows its progress and is cancelled part-way between
// two rows: the rows the window unmarked are stored as they show, the rows
// still marked are stored as before (or not at all), and posting again
// stores every row once.
TEST_F(MongoNoAnswer, ACancelledLongPostKeepsTheUnsentRowsMarked) {
  setAnswerTimeoutMs(60000);
  {
    TMongoCollection* people = db->GetCollection("people");
    people->Remove(TBSONObject::Create());
    for (int i = 0; i < 750; ++i) people->Insert(TBSONObject::NewFrom("_id", i)->Put("v", i));
    rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
    TfrmMongoDBView* w = openOnPeople(proxy.port(), false);
    ASSERT_NE(w, nullptr);
    GridModel* g = w->gridView;
    w->seRowLimit->setValue(1000);
    w->bRefresh->click();
    ASSERT_EQ(gridRowCount(g), 750) << (texts().empty() ? "" : texts().back());
    const int v = columnIndexByName(g, "v");
    std::vector<GridRow*> stored;
    for (int i = 0; i < 750; ++i) stored.push_back(g->rowAt(g->index(i, 0)));
    // Every fourth change is a new row; the value a row is given names it.
    struct Change {
      GridRow* row;
      int id;  // -1: a new row
      int after;
    };
    std::vector<Change> changes;
    for (int i = 0; i < 1000; ++i) {
      GridRow* row = nullptr;
      if (i % 4 == 3) {
        w->bAddRow->click();
        row = g->rowAt(g->index(0, 0));
      } else {
        row = stored[changes.size() - changes.size() / 4];
      }
      ASSERT_NE(row, nullptr);
      const int id = i % 4 == 3 ? -1 : std::stoi(cellTextOf(row->value(columnIndexByName(g, "_id"))));
      ASSERT_TRUE(g->setData(g->indexOf(row, v), QString::number(500000 + i), Qt::EditRole));
      changes.push_back({row, id, 500000 + i});
    }
    ASSERT_EQ(g->changeList().size(), 1000u);
    // Cancel is pressed once 200 rows are posted.
    const size_t cancelAt = 200;
    messages.clear();
    answer = true;
    {
      rudo::test::OnProgressStatus between(QString("Post Progress :: %1 of 1000").arg(cancelAt));
      w->bPostChanges->click();
      EXPECT_TRUE(between.seen());
    }
    QCoreApplication::processEvents();  // the command has ended
    ASSERT_EQ(texts().size(), 2u);
    EXPECT_EQ(messages[1].first, TMessageKind::Information);
    EXPECT_EQ(
        texts()[1],
        "The post was cancelled. 200 of 1000 changed rows were posted; 800 were not sent and stay marked.");
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(frm->isEnabled());

    // What the server holds: by "_id" for the stored rows, by value for the new ones.
    auto readBack = [&](std::map<int, int>& byId, std::multiset<int>& added) {
      byId.clear();
      added.clear();
      for (const IBSONObject& doc : all("people")) {
        const Variant value = doc->Find("v")->Value();
        EXPECT_TRUE(value.isInteger()) << value.kind();
        const Variant id = doc->Find("_id")->Value();
        if (id.kind() == varInteger)
          byId[static_cast<int>(id.asInt64())] = static_cast<int>(value.asInt64());
        else
          added.insert(static_cast<int>(value.asInt64()));
      }
    };
    std::map<int, int> byId;
    std::multiset<int> added;
    readBack(byId, added);
    const std::vector<GridRow*> list = g->changeList();
    const std::set<const GridRow*> marked(list.begin(), list.end());
    const size_t answered = cancelAt;
    EXPECT_EQ(marked.size(), 1000 - answered);
    for (size_t i = 0; i < changes.size(); ++i) {
      const Change& ch = changes[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(marked.count(ch.row) == 0, i < answered);
      if (ch.id >= 0)
        EXPECT_EQ(byId[ch.id], i < answered ? ch.after : ch.id);
      else
        EXPECT_EQ(added.count(ch.after), i < answered ? 1u : 0u);
    }

    // Posted again: every row once, as it shows.
    messages.clear();
    w->bPostChanges->click();
    EXPECT_EQ(texts(),
              std::vector<std::string>{"Are you sure to post data changes to the current collection?"});
    EXPECT_TRUE(g->changeList().empty());
    readBack(byId, added);
    EXPECT_EQ(byId.size(), 750u);
    EXPECT_EQ(added.size(), 250u);
    for (const Change& ch : changes)
      if (ch.id >= 0)
        EXPECT_EQ(byId[ch.id], ch.after) << ch.id;
      else
        EXPECT_EQ(added.count(ch.after), 1u) << ch.after;
    delete frm->mdiArea->subWindowList().front();
  }
}

// An added row whose insertion got no answer, nor its read back, may be
// stored: Delete row and
// Undo keep it, marked, and say so (an undo takes back the other rows'
// changes); nothing is sent. Posted again, it is settled, and then it can
// be deleted on the server.
TEST_F(MongoNoAnswer, AnAddedRowWhoseInsertGotNoAnswerStaysOnDeleteAndUndo) {
  setAnswerTimeoutMs(60000);
  TMongoCollection* people = storePeople(1);
  rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
  TfrmMongoDBView* w = openOnPeople(proxy.port(), false);
  ASSERT_NE(w, nullptr);
  GridModel* g = w->gridView;
  ASSERT_EQ(gridRowCount(g), 1);
  const int name = columnIndexByName(g, "name");
  GridRow* stored = g->rowAt(g->index(0, 0));
  const auto shown = [&](const GridRow* row) {
    for (int i = 0; i < g->rowCount(QModelIndex()); ++i)
      if (g->rowAt(g->index(i, 0)) == row) return true;
    return false;
  };
  const auto count = [&](const std::string& value) {
    return people->Count(TBSONObject::NewFrom("name", value.c_str()), 0);
  };
  struct Case {
    const char* what;
    std::function<void(GridRow*)> act;
  };
  const std::vector<Case> cases = {
      {"Delete row",
       [&](GridRow* row) {
         g->setFocusedRow(row);
         w->bDeleteRow->click();
       }},
      {"Undo",
       [&](GridRow*) {
         // The other rows' changes are taken back.
         g->setData(g->indexOf(stored, name), "changed", Qt::EditRole);
         w->bUndoChanges->click();
         stored = g->rowAt(g->index(g->rowCount(QModelIndex()) - 1, 0));
         EXPECT_EQ(stored->value(name).asString(), "n1");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string value = std::string("added-").append(c.what);
    w->bAddRow->click();
    GridRow* added = g->rowAt(g->index(0, 0));
    ASSERT_NE(added, stored);
    g->setData(g->indexOf(added, name), QString::fromStdString(value), Qt::EditRole);
    postCancelledOnHeldAnswer(w, proxy, value, "people");
    proxy.holdAnswerTo("", 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(count(value), 1);  // the insertion reached the server
    ASSERT_EQ(g->changeList(), std::vector<GridRow*>{added});

    const size_t sent = proxy.requests().size();
    messages.clear();
    c.act(added);
    EXPECT_EQ(proxy.requests().size(), sent);
    ASSERT_FALSE(texts().empty());
    EXPECT_NE(texts().back().find("sent without an answer"), std::string::npos) << texts().back();
    ASSERT_TRUE(shown(added));
    EXPECT_EQ(g->rowStatus(added).asString(), kStatusInserted);
    EXPECT_EQ(g->changeList(), std::vector<GridRow*>{added});
    EXPECT_TRUE(w->bPostChanges->isEnabled());
    EXPECT_EQ(count(value), 1);
    EXPECT_EQ(people->FindOne(TBSONObject::NewFrom("_id", 1))->Find("name")->GetAsString(), "n1");

    // Posted again: settled, stored once.
    messages.clear();
    w->bPostChanges->click();
    EXPECT_EQ(texts(),
              std::vector<std::string>{"Are you sure to post data changes to the current collection?"});
    EXPECT_TRUE(g->changeList().empty());
    EXPECT_EQ(count(value), 1);
    // Now it is a stored document: removed on the server.
    g->setFocusedRow(added);
    messages.clear();
    w->bDeleteRow->click();
    EXPECT_TRUE(texts().empty()) << texts().back();
    w->bPostChanges->click();
    EXPECT_EQ(texts(),
              std::vector<std::string>{"Are you sure to post data changes to the current collection?"});
    EXPECT_TRUE(g->changeList().empty());
    EXPECT_EQ(count(value), 0);
    EXPECT_EQ(people->Count(), 1);
  }
}

// A member emptied beside its case twin ("TW" beside "tw"), whose update
// got no answer (Cancel during the post's wait; the update reached the
// server): the read back finds "TW" gone, the twin kept, and the change is
// posted, the row unmarked. It was taken for the twin and told as not
// posted, the row kept marked.
TEST_F(MongoNoAnswer, AMemberEmptiedBesideItsCaseTwinIsReadBackAsWritten) {
  setAnswerTimeoutMs(60000);
  TMongoCollection* people = db->GetCollection("people");
  people->Remove(TBSONObject::Create());
  people->Insert(TBSONObject::NewFrom("_id", 1)
                     ->PutExact("tw", Variant(1))
                     ->PutExact("TW", Variant(2))
                     ->PutExact("name", Variant("n1")));
  rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
  TfrmMongoDBView* w = openOnPeople(proxy.port(), false);
  ASSERT_NE(w, nullptr);
  GridModel* g = w->gridView;
  ASSERT_EQ(gridRowCount(g), 1);
  int twin = -1;
  for (int col = 0; col < g->columnCount(); ++col)
    if (g->columnCaption(col) == "TW") twin = col;
  ASSERT_GE(twin, 0);
  GridRow* row = g->rowAt(g->index(0, 0));
  g->setData(g->indexOf(row, twin), QString(), Qt::EditRole);
  ASSERT_EQ(g->changeList(), std::vector<GridRow*>{row});

  postCancelledOnHeldAnswer(w, proxy, "$unset");
  ASSERT_FALSE(texts().empty());
  EXPECT_EQ(texts().back(), "Cancelled while waiting for the server's answer.\r\n1 change was posted.");
  EXPECT_TRUE(g->changeList().empty());
  EXPECT_TRUE(g->rowStatus(row).isNull());
  const IBSONObject stored = people->FindOne(TBSONObject::NewFrom("_id", 1));
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->Count(), 3);
  EXPECT_EQ(stored->GetItem(1)->Name(), "tw");
  EXPECT_EQ(stored->GetItem(2)->Name(), "name");
}

// A stored row whose update or removal got no answer, nor its read back,
// may be written: Undo keeps it as it is, marked, and says so (it took the
// row back to the document as read, unmarked, while the server may hold
// the write, and the row's next post took that write for another
// client's); nothing is sent. Posted again, it is settled by reading back.
TEST_F(MongoNoAnswer, AStoredRowWhoseWriteGotNoAnswerStaysOnUndo) {
  setAnswerTimeoutMs(60000);
  struct Case {
    const char* what;
    bool removal;
  };
  for (const Case& c : {Case{"changed", false}, Case{"deleted", true}}) {
    SCOPED_TRACE(c.what);
    TMongoCollection* people = storePeople(2);
    rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
    TfrmMongoDBView* w = openOnPeople(proxy.port(), false);
    ASSERT_NE(w, nullptr);
    GridModel* g = w->gridView;
    ASSERT_EQ(gridRowCount(g), 2);
    const int name = columnIndexByName(g, "name");
    GridRow* row = nullptr;
    for (int i = 0; i < g->rowCount(QModelIndex()); ++i)
      if (g->rowAt(g->index(i, 0))->value(name).asString() == "n1") row = g->rowAt(g->index(i, 0));
    ASSERT_NE(row, nullptr);
    GridRow* other = g->rowAt(g->index(g->rowAt(g->index(0, 0)) == row ? 1 : 0, 0));
    if (c.removal) {
      g->setFocusedRow(row);
      w->bDeleteRow->click();
    } else {
      g->setData(g->indexOf(row, name), "written-unanswered", Qt::EditRole);
    }
    // The update holds its new value, the removal the name it was read with.
    postCancelledOnHeldAnswer(w, proxy, c.removal ? "n1" : "written-unanswered", "people");
    ASSERT_EQ(g->changeList(), std::vector<GridRow*>{row});
    const auto stored = [&] { return people->FindOne(TBSONObject::NewFrom("_id", 1)); };
    if (c.removal)
      ASSERT_EQ(stored(), nullptr);  // the write reached the server
    else
      ASSERT_EQ(stored()->Find("name")->GetAsString(), "written-unanswered");

    // The other row's change is taken back; this one stays.
    g->setData(g->indexOf(other, name), "changed", Qt::EditRole);
    const size_t sent = proxy.requests().size();
    messages.clear();
    w->bUndoChanges->click();
    EXPECT_EQ(proxy.requests().size(), sent);
    ASSERT_FALSE(texts().empty());
    EXPECT_EQ(
        texts().back(),
        "The changed or deleted row was sent without an answer, and whether it was stored is unknown: it "
        "stays as it is. Post it again, which reads back what is stored first, to settle that.");
    ASSERT_EQ(g->changeList(), std::vector<GridRow*>{row});
    EXPECT_EQ(g->rowStatus(row).asString(), c.removal ? kStatusDeleted : kStatusChanged);
    EXPECT_TRUE(w->bPostChanges->isEnabled());
    for (int i = 0; i < g->rowCount(QModelIndex()); ++i) {
      const GridRow* shown = g->rowAt(g->index(i, 0));
      EXPECT_NE(shown->value(name).asString(), "changed");
      if (c.removal) {
        EXPECT_NE(shown->value(name).asString(), "n1");
      }
    }

    // Posted again: settled, with nothing said but the question.
    messages.clear();
    w->bPostChanges->click();
    EXPECT_EQ(texts(),
              std::vector<std::string>{"Are you sure to post data changes to the current collection?"});
    EXPECT_TRUE(g->changeList().empty());
    if (c.removal) {
      EXPECT_EQ(stored(), nullptr);
      EXPECT_EQ(people->Count(), 1);
    } else {
      EXPECT_EQ(stored()->Find("name")->GetAsString(), "written-unanswered");
    }
    EXPECT_EQ(people->FindOne(TBSONObject::NewFrom("_id", 2))->Find("name")->GetAsString(), "n2");
    delete frm->mdiArea->subWindowList().front();
  }
}

// An import whose write gets no answer (it comes late, past the time-out;
// the server goes at the write; the user presses Cancel while the window
// waits): the collection is read (after a Cancel on a wait of its own)
// before the document in flight is counted, the import ends with the
// reason, says when the outcome cannot be read, and the summary follows
// with what is known to be imported. A Cancel is no error: the summary
// alone says where the import stopped and what became of that record.
// Small records and records kept in their compact form alike.
TEST_F(MongoNoAnswer, AnImportWhoseWriteGetsNoAnswerCountsWhatTheCollectionHolds) {
  struct Case {
    const char* how;
    const char* idName;  // the member holding each record's number (nullptr: none)
    std::function<void(rudo::test::TcpProxy&)> arm;
    int timeoutMs;
    bool cancel;          // Cancel is pressed during the wait
    std::string said;     // the message's start (empty: any); after a Cancel, the summary's end
    std::string unknown;  // the message's end when the outcome cannot be read
    int counted;          // the summary's count
    size_t held;          // the documents the collection holds
  };
  const std::string cancelled = "Cancelled while waiting for the server's answer.";
  const std::string end = " was imported is unknown: the server's answer did not come.";
  const std::vector<Case> cases = {
      {"answer late", "_id", [](rudo::test::TcpProxy& p) { p.holdAnswerTo("second-record", 3000); }, 1000,
       false, "", "", 2, 2},
      {"Cancel during the wait", "_id",
       [](rudo::test::TcpProxy& p) { p.holdAnswerTo("second-record", 600000); }, 60000, true,
       "\r\nThe import stopped here:\r\nRecord 2 (_id = 2): " + cancelled +
           "\r\nIt was stored, as reading it back shows; the records after it were not imported.",
       "", 2, 2},
      {"server gone at the write", "_id", [](rudo::test::TcpProxy& p) { p.stopOnRequest("second-record"); },
       1000, false, "", "\r\nWhether the document 2" + end, 1, 1},
      {"answer late, no _id", nullptr, [](rudo::test::TcpProxy& p) { p.holdAnswerTo("second-record", 3000); },
       1000, false, "", "\r\nWhether the file's document number 2" + end, 1, 2},
      // "_ID" is a member of its own, not the document's "_id": the server
      // gives the document one, so nothing can be read back by it.
      {"answer late, an _ID and no _id", "_ID",
       [](rudo::test::TcpProxy& p) { p.holdAnswerTo("second-record", 3000); }, 1000, false, "",
       "\r\nWhether the file's document number 2" + end, 1, 2},
  };
  const std::filesystem::path file = tmp.path() / "in.jsn";
  JsonFormHooks::FileChooser previous =
      JsonFormHooks::setFileChooser([&](const TFileChoice&) { return QString::fromStdString(file.string()); });
  int n = 0;
  for (const Case& c : cases)
    for (const size_t pad : {size_t(3), size_t(40000)}) {
      SCOPED_TRACE(std::string(c.how) + ", pad " + std::to_string(pad));
      setAnswerTimeoutMs(c.timeoutMs);
      {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        int id = 0;
        for (const char* v : {"first", "second-record", "third"}) {
          out << "{";
          if (c.idName) out << "\"" << c.idName << "\": " << ++id << ", ";
          out << "\"v\": \"" << v << "\", \"pad\": \"" << std::string(pad, 'p') << "\"}\r\n";
        }
      }
      const std::string collection = "imp" + std::to_string(++n);
      rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
      TfrmMongoDBView* w = openOnPeople(proxy.port(), false);
      ASSERT_NE(w, nullptr);
      w->cbMongoCollection->addItem(QString::fromStdString(collection));
      w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->count() - 1);
      c.arm(proxy);
      messages.clear();
      answer = true;
      std::optional<rudo::test::ServerWaitCheck> wait;
      if (c.cancel) {
        wait.emplace("");
        wait->ready = rudo::test::answerHeld(proxy);
      }
      rudo::test::runAsUserCommand([&] { w->bLoadFromJson->click(); }, messages);
      if (wait) wait->expectSeen();
      proxy.holdAnswerTo("", 0);

      // What the collection holds: each document once.
      std::vector<std::string> stored;
      const IMongoDBCursor cursor = db->GetCollection(collection)->Find();
      while (cursor->HasNext()) stored.push_back(cursor->Next()->Find("v")->GetAsString());
      const std::vector<std::string> sent = {"first", "second-record"};
      EXPECT_EQ(stored, std::vector<std::string>(sent.begin(), sent.begin() + static_cast<long>(c.held)));
      const std::string summary =
          std::to_string(c.counted) + " objects have been imported to the collection " + collection;
      if (c.cancel) {
        EXPECT_EQ(texts(), (std::vector<std::string>{
                               "Are you sure to import data to the collection " + collection + " ?",
                               summary + c.said}));
        EXPECT_EQ(messages.back().first, TMessageKind::Information);
      } else {
        ASSERT_EQ(texts().size(), 3u);
        EXPECT_EQ(texts()[0], "Are you sure to import data to the collection " + collection + " ?");
        const std::string error = texts()[1];
        EXPECT_EQ(messages[1].first, TMessageKind::Error);
        if (!c.said.empty()) {
          EXPECT_EQ(error.substr(0, c.said.size()), c.said) << error;
        }
        if (c.unknown.empty()) {
          EXPECT_EQ(error.find("\r"), std::string::npos) << error;
        } else {
          ASSERT_GE(error.size(), c.unknown.size());
          EXPECT_EQ(error.substr(error.size() - c.unknown.size()), c.unknown);
        }
        EXPECT_EQ(texts()[2], summary);
      }
      EXPECT_TRUE(w->isEnabled());
      EXPECT_TRUE(frm->isEnabled());
      EXPECT_EQ(QApplication::overrideCursor(), nullptr);
      EXPECT_EQ(w->cbMongoCollection->currentText().toStdString(), collection);
      delete frm->mdiArea->subWindowList().front();
    }
  JsonFormHooks::setFileChooser(std::move(previous));
}

// A row whose write got no answer (Cancel during the post's wait; the write
// reached the server), whose read back was cancelled too, and that the user
// changed again before the next post:
// that post takes the stored document as the row's own earlier write and
// writes the new change onto it (a member changed back as read is put back,
// a deletion removes it), with no report; a change another client made
// meanwhile is still reported as such, and its row keeps its change. An
// added row changed again is stored once, as it shows now.
TEST_F(MongoNoAnswer, ARowChangedAgainAfterAnUnansweredWriteIsPostedAsItsOwn) {
  setAnswerTimeoutMs(60000);
  using Doc = std::vector<std::pair<std::string, std::string>>;  // the stored members after "_id"
  struct Case {
    const char* name;
    bool added;                                      // the unanswered write added the row
    std::function<void(GridModel*, GridRow*)> again;  // the user's change after it
    std::function<void(TMongoCollection*)> meanwhile;
    std::vector<std::string> said;  // after the next post
    std::optional<Doc> stored;      // nothing: the document is gone
  };
  auto set = [](const char* column, const char* text) {
    return [column, text](GridModel* g, GridRow* row) {
      g->setData(g->indexOf(row, columnIndexByName(g, column)), text, Qt::EditRole);
    };
  };
  auto panel = [this](const char* column, const char* text) {
    return [this, column, text](GridModel* g, GridRow* row) {
      TValuePanel* p = frm->findChild<TfrmMongoDBView*>()->panelBlob;
      p->popupInit(g, row, columnIndexByName(g, column));
      p->replaceText(text);
      p->popupClose();
    };
  };
  auto viewer = [this](const char* member, const char* text) {
    return [this, member, text](GridModel* g, GridRow* row) {
      TfrmMongoDBView* w = frm->findChild<TfrmMongoDBView*>();
      g->setFocusedRow(row);
      w->tlView->setCurrentIndex(g->indexOf(row, 0));
      rudo::test::whenModal<TfrmViewJSON>([member, text](TfrmViewJSON* v) {
        auto doc = nlohmann::ordered_json::parse(v->memoJSON->toPlainText().toStdString());
        doc[member] = text;
        v->memoJSON->setPlainText(QString::fromStdString(doc.dump()));
        v->bOKClick();
      });
      w->bJSONView->click();
    };
  };
  auto clear = [this](const char* column) {
    return [this, column](GridModel* g, GridRow* row) {
      TfrmMongoDBView* w = frm->findChild<TfrmMongoDBView*>();
      g->setFocusedRow(row);
      w->tlView->setCurrentIndex(g->indexOf(row, columnIndexByName(g, column)));
      w->bClearData->click();
    };
  };
  const std::string asked = "Are you sure to post data changes to the current collection?";
  const std::vector<Case> cases = {
      {"another member changed",
       false,
       set("city", "c2"),
       {},
       {asked},
       Doc{{"name", "first"}, {"city", "c2"}}},
      {"the same member changed again",
       false,
       set("name", "second"),
       {},
       {asked},
       Doc{{"name", "second"}, {"city", "c1"}}},
      {"the earlier change undone and another made",
       false,
       [&](GridModel* g, GridRow* row) {
         set("name", "n1")(g, row);
         set("city", "c2")(g, row);
       },
       {},
       {asked},
       Doc{{"name", "n1"}, {"city", "c2"}}},
      {"deleted",
       false,
       [&](GridModel* g, GridRow* row) {
         g->setFocusedRow(row);
         frm->findChild<TfrmMongoDBView*>()->bDeleteRow->click();
       },
       {},
       {asked},
       std::nullopt},
      {"changed by another client meanwhile",
       false,
       set("name", "second"),
       [](TMongoCollection* people) {
         people->Update(TBSONObject::NewFrom("_id", 1),
                        TBSONObject::NewFrom("$set", TBSONObject::NewFrom("city", "other")));
       },
       {asked,
        "The document 1 was changed by another client since it was read: its changes were not written. "
        "Refresh "
        "to see it as stored."},
       Doc{{"name", "first"}, {"city", "other"}}},
      {"added, then changed", true, set("name", "again"), {}, {asked}, Doc{{"name", "again"}}},
      // The other routes that change a row go the same way.
      {"changed again in the value panel",
       false,
       panel("name", "second"),
       {},
       {asked},
       Doc{{"name", "second"}, {"city", "c1"}}},
      {"changed again in the JSON view",
       false,
       viewer("name", "second"),
       {},
       {asked},
       Doc{{"name", "second"}, {"city", "c1"}}},
      {"added, then changed in the value panel",
       true,
       panel("name", "again"),
       {},
       {asked},
       Doc{{"name", "again"}}},
      {"added, then changed in the JSON view",
       true,
       viewer("name", "again"),
       {},
       {asked},
       Doc{{"name", "again"}}},
      {"added, then its member cleared", true, clear("name"), {}, {asked}, Doc{}},
      {"added, then a further page and a change",
       true,
       [&](GridModel* g, GridRow* row) {
         TfrmMongoDBView* w = frm->findChild<TfrmMongoDBView*>();
         w->cbMongoCollectionChange(w->bNextPage);
         set("name", "again")(g, row);
       },
       {},
       {asked},
       Doc{{"name", "again"}}},
      // Refused: the row may be stored under the "_id" it was sent with.
      {"added, then its _id changed",
       true,
       set("_id", "a2"),
       {},
       {asked,
        "The added document was sent as a1, and whether it was written is unknown: its \"_id\" cannot be "
        "changed now. Put that \"_id\" back, or refresh to see what is stored."},
       Doc{{"name", "first"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMongoCollection* people = storeOnePersonWithACity();
    rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
    TfrmMongoDBView* w = openOnPeople(proxy.port(), false);
    ASSERT_NE(w, nullptr);
    GridModel* g = w->gridView;
    ASSERT_EQ(gridRowCount(g), 1);
    GridRow* row = g->rowAt(g->index(0, 0));
    const Variant id = c.added ? Variant("a1") : Variant(1);
    if (c.added) {
      w->bAddRow->click();
      row = g->rowAt(g->index(0, 0));
      set("_id", "a1")(g, row);
    }
    set("name", "first")(g, row);

    postCancelledOnHeldAnswer(w, proxy, "first", "people");
    ASSERT_FALSE(texts().empty());
    EXPECT_NE(texts().back().find("was written is unknown"), std::string::npos) << texts().back();
    // The write reached the server; its row stays marked.
    EXPECT_EQ(people->FindOne(TBSONObject::NewFrom("_id", id))->Find("name")->GetAsString(), "first");
    EXPECT_FALSE(g->rowStatus(row).isNull());
    proxy.holdAnswerTo("", 0);
    QCoreApplication::processEvents();

    c.again(g, row);
    if (c.meanwhile) c.meanwhile(people);
    messages.clear();
    w->bPostChanges->click();
    EXPECT_EQ(texts(), c.said);
    IBSONObject stored = people->FindOne(TBSONObject::NewFrom("_id", id));
    if (!c.stored) {
      EXPECT_FALSE(stored && stored->Count() > 0);
      EXPECT_EQ(people->Count(), 0);
    } else {
      ASSERT_TRUE(stored);
      Doc members;
      for (int i = 0; i < stored->Count(); ++i)
        if (stored->GetItem(i)->Name() != "_id")
          members.emplace_back(stored->GetItem(i)->Name(), stored->GetItem(i)->GetAsString());
      std::sort(members.begin(), members.end());
      Doc expected = *c.stored;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(members, expected);
      EXPECT_EQ(people->Count(TBSONObject::NewFrom("_id", id), 0), 1);
    }
    // An added row is stored once, beside the document read.
    if (c.added) {
      EXPECT_EQ(people->Count(), 2);
    }
    // Written: nothing left to post; another client's change: the row keeps its own.
    EXPECT_EQ(g->changeList().empty(), c.said.size() == 1);
    delete frm->mdiArea->subWindowList().front();
  }
}

// A post whose write the server answers with an error that says only that
// its confirmation failed (a replica set's write concern not met in time:
// the write is applied) reads the document back: written (or removed), the
// row is accepted and unmarked, and the message names the server's error;
// the post goes on with the next row, and nothing is sent again. Where it
// cannot be read back, its outcome is unknown and the row stays marked;
// the next post settles it, and the document is stored once.
TEST_F(MongoNoAnswer, AWriteWhoseWriteConcernFailsIsReadBackBeforeTheRowIsMarked) {
  setAnswerTimeoutMs(60000);
  using Doc = std::vector<std::pair<std::string, std::string>>;  // "_id" and name of each stored document
  auto set = [](GridModel* g, GridRow* row, const char* column, const char* text) {
    g->setData(g->indexOf(row, columnIndexByName(g, column)), text, Qt::EditRole);
  };
  struct Case {
    const char* name;
    std::function<void(TfrmMongoDBView*, GridModel*, GridRow*)> change;  // on the row of document 1
    bool readable;
    std::string said;  // the message after "Are you sure ..."
    Doc stored;        // sorted by "_id" text
  };
  const std::string reported = "The server reported \"timeout\" for the document ";
  const std::vector<Case> cases = {
      {"added",
       [&](TfrmMongoDBView* w, GridModel* g, GridRow*) {
         w->bAddRow->click();
         set(g, g->rowAt(g->index(0, 0)), "_id", "a1");
         set(g, g->rowAt(g->index(0, 0)), "name", "added");
       },
       true, reported + "a1, but it is written as posted (read back).", Doc{{"1", "n1"}, {"a1", "added"}}},
      {"changed", [&](TfrmMongoDBView*, GridModel* g, GridRow* row) { set(g, row, "name", "changed"); }, true,
       reported + "1, but it is written as posted (read back).", Doc{{"1", "changed"}}},
      {"deleted",
       [&](TfrmMongoDBView* w, GridModel* g, GridRow* row) {
         g->setFocusedRow(row);
         w->bDeleteRow->click();
       },
       true, reported + "1, but it is removed as posted (read back).", Doc{}},
      {"added, not readable",
       [&](TfrmMongoDBView* w, GridModel* g, GridRow*) {
         w->bAddRow->click();
         set(g, g->rowAt(g->index(0, 0)), "_id", "a1");
         set(g, g->rowAt(g->index(0, 0)), "name", "added");
       },
       false,
       "Error Code: -1\rError Message: timeout\r\n0 changes were posted.\r\nWhether the document a1 was "
       "written is "
       "unknown: the server reported \"timeout\" and reading it back failed",
       Doc{{"1", "n1"}, {"a1", "added"}}},
  };
  const std::string asked = "Are you sure to post data changes to the current collection?";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMongoCollection* people = storePeople(1);
    rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
    TfrmMongoDBView* w = openOnPeople(proxy.port(), false);
    ASSERT_NE(w, nullptr);
    GridModel* g = w->gridView;
    ASSERT_EQ(gridRowCount(g), 1);
    answer = true;
    c.change(w, g, g->rowAt(g->index(0, 0)));
    // Every applied write of the collection is answered so (the first one
    // alone where the read back fails: the write sent again later is
    // refused as a duplicate).
    db->RunCommand(
        TBSONObject::NewFrom("rudoTestWriteConcernFails", "people")->Put("n", c.readable ? 100 : 1));
    // The read back of the added document by its "_id" alone: the server goes.
    if (!c.readable) proxy.stopOnRequest(std::string("a1\0\0", 4));
    messages.clear();
    w->bPostChanges->click();
    const auto storedNow = [&] {
      Doc docs;
      const IMongoDBCursor cursor = people->Find();
      while (cursor->HasNext()) {
        const IBSONObject d = cursor->Next();
        docs.emplace_back(d->Find("_id")->GetAsString(), d->Find("name")->GetAsString());
      }
      std::sort(docs.begin(), docs.end());
      return docs;
    };
    ASSERT_EQ(texts().size(), 2u) << ::testing::PrintToString(texts());
    EXPECT_EQ(texts()[0], asked);
    EXPECT_EQ(texts()[1].substr(0, c.said.size()), c.said) << texts()[1];
    EXPECT_EQ(storedNow(), c.stored);
    if (c.readable) {
      EXPECT_TRUE(g->changeList().empty());
      EXPECT_FALSE(w->bPostChanges->isEnabled());
    } else {
      EXPECT_EQ(g->changeList().size(), 1u);
      ASSERT_TRUE(w->bPostChanges->isEnabled());
      ASSERT_TRUE(proxy.stopped());  // by the read back
      proxy.resume();
      // Posted again: settled by what is stored, not inserted a second time.
      messages.clear();
      w->bPostChanges->click();
      EXPECT_EQ(texts(), std::vector<std::string>{asked});
      EXPECT_TRUE(g->changeList().empty());
    }
    EXPECT_EQ(storedNow(), c.stored);
    db->RunCommand(TBSONObject::NewFrom("rudoTestWriteConcernFails", "people")->Put("n", 0));
    delete frm->mdiArea->subWindowList().front();
  }
}

// A clear, and a drop of a collection, an index or the database, answered
// with an error that says only that its confirmation failed (a write
// concern not met in time: the server did it) is read back before anything
// is said: a clear by counting what is left (none: cleared; some, as when
// another client wrote while the answer was awaited: unknown, with how many
// were left), a drop from the server's list. Never told as refused.
TEST_F(MongoNoAnswer, AClearOrDropWhoseWriteConcernFailsIsReadBack) {
  setAnswerTimeoutMs(60000);
  for (const char* name : {"emptied", "refilled", "dropped", "keyed"})
    for (int id = 1; id <= 3; ++id) db->GetCollection(name)->Insert(TBSONObject::NewFrom("_id", id));
  db->GetCollection("keyed")->CreateIndex(TBSONObject::NewFrom("_id", 1)->Put("x", 1), "x_1");
  rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
  TfrmMongoDBView* w = openOnPeople(proxy.port(), false);
  ASSERT_NE(w, nullptr);
  auto* indexes = w->findChild<TMongoIndexPage*>();
  ASSERT_NE(indexes, nullptr);
  auto collections = [&] {
    std::vector<std::string> names;
    IBSONObject listed = db->GetCollections();
    for (int i = 0; i < listed->Count(); ++i)
      names.push_back(listed->GetItem(i)->GetAsBSONObject()->Find("name")->GetAsString());
    std::sort(names.begin(), names.end());
    return names;
  };
  auto indexNames = [&] {
    std::vector<std::string> names;
    IBSONArray stored = db->GetCollection("keyed")->GetIndexInfo();
    for (int i = 0; i < stored->Count(); ++i)
      names.push_back(stored->GetItem(i)->GetAsBSONObject()->Find("name")->GetAsString());
    return names;
  };
  const struct {
    const char* what;
    const char* collection;  // picked before the command
    std::string hook;        // the command whose answer says so, else the collection's writes
    std::function<void()> act;
    std::vector<std::string> said;
    std::function<bool()> check;  // what the server holds and the window lists afterwards
  } cases[] = {
      {"clear",
       "emptied",
       "",
       [&] { w->bClearCollection->click(); },
       {"Are you sure to clear collection emptied ?", "Collection has been successfully cleared."},
       [&] { return db->GetCollection("emptied")->Count() == 0 && w->gridView->topRowCount() == 0; }},
      {"clear while another client writes",
       "refilled",
       "",
       [&] {
         // Once the server has removed every document and its answer is
         // held, another client adds two.
         proxy.holdAnswerTo("getlasterror", 3000);
         const int before = proxy.holdsTaken();
         bool added = false;
         QTimer watch;
         QObject::connect(&watch, &QTimer::timeout, [&] {
           if (added || proxy.holdsTaken() == before || db->GetCollection("refilled")->Count() != 0) return;
           added = true;
           for (int id : {7, 8}) db->GetCollection("refilled")->Insert(TBSONObject::NewFrom("_id", id));
         });
         watch.start(10);
         w->bClearCollection->click();
         proxy.holdAnswerTo("", 0);
         EXPECT_TRUE(added);
       },
       {"Are you sure to clear collection refilled ?",
        "Whether the collection " + dbName +
            ".refilled was cleared is unknown (Error Code: -1\rError Message: timeout): 2 documents were "
            "left in it when it was read back; the server may still be removing them."},
       [&] { return db->GetCollection("refilled")->Count() == 2; }},
      {"drop collection",
       "dropped",
       "drop",
       [&] { w->bDropCollection->click(); },
       {"Are you sure to drop the collection " + dbName + ".dropped ?",
        "Collection has been successfully dropped."},
       [&] {
         const std::vector<std::string> names = collections();
         return std::find(names.begin(), names.end(), "dropped") == names.end() &&
                w->cbMongoCollection->findText("dropped") < 0;
       }},
      {"drop index",
       "keyed",
       "dropIndexes",
       [&] {
         w->bIndexes->click();
         const int at = indexes->cbCollInd->findText("x_1");
         ASSERT_GE(at, 0);
         indexes->cbCollInd->setCurrentIndex(at);
         emit indexes->cbCollInd->activated(at);
         indexes->bDropIndexClick();
       },
       {"Are you sure to drop index x_1 ?", "Index has been successfully dropped."},
       [&] {
         return indexNames() == std::vector<std::string>{"_id_"} && indexes->cbCollInd->findText("x_1") < 0;
       }},
      {"drop database",
       "keyed",
       "dropDatabase",
       [&] { w->bDropMongoDB->click(); },
       {"Are you sure to drop MongoDB database " + dbName + " ? All data in this database will be lost!",
        "Database " + dbName + " has been dropped."},
       [&] { return collections().empty() && w->cbMongoDB->findText(QString::fromStdString(dbName)) < 0; }},
  };
  answer = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->findText(c.collection));
    w->cbMongoCollectionChange(w->cbMongoCollection);
    if (c.hook.empty())
      db->RunCommand(TBSONObject::NewFrom("rudoTestWriteConcernFails", c.collection)->Put("n", 1));
    else
      db->RunCommand(TBSONObject::NewFrom("rudoTestCommandWriteConcernFails", c.hook.c_str())->Put("n", 1));
    messages.clear();
    rudo::test::runAsUserCommand(c.act, messages);
    if (c.hook.empty())
      db->RunCommand(TBSONObject::NewFrom("rudoTestWriteConcernFails", c.collection)->Put("n", 0));
    else
      db->RunCommand(TBSONObject::NewFrom("rudoTestCommandWriteConcernFails", c.hook.c_str())->Put("n", 0));
    EXPECT_EQ(texts(), c.said);
    EXPECT_TRUE(c.check());
    EXPECT_TRUE(w->isEnabled());
  }
}

// A posted change or deletion whose guard (the document as read) matched
// nothing, answered with an error that says only that its confirmation
// failed, is read back and told as the same write answered without that
// error: a conflict when another client changed the document since it was
// read (even to hold the posted values), the document gone when it was
// removed. The row keeps its change, and the other client's document stays.
TEST_F(MongoNoAnswer, AnUnconfirmedWriteThatMatchedNothingIsAConflict) {
  setAnswerTimeoutMs(60000);
  using Doc = std::vector<std::pair<std::string, std::string>>;  // name and city of each stored document
  auto set = [](GridModel* g, GridRow* row, const char* column, const char* text) {
    g->setData(g->indexOf(row, columnIndexByName(g, column)), text, Qt::EditRole);
  };
  auto change = [&](const char* name) {
    return [&set, name](TfrmMongoDBView*, GridModel* g, GridRow* row) { set(g, row, "name", name); };
  };
  auto removeRow = [](TfrmMongoDBView* w, GridModel* g, GridRow* row) {
    g->setFocusedRow(row);
    w->bDeleteRow->click();
  };
  auto other = [](const char* member, const char* value) {
    return [member, value](TMongoCollection* people) {
      people->Update(TBSONObject::NewFrom("_id", 1),
                     TBSONObject::NewFrom("$set", TBSONObject::NewFrom(member, value)));
    };
  };
  struct Case {
    const char* name;
    std::function<void(TfrmMongoDBView*, GridModel*, GridRow*)> edit;
    std::function<void(TMongoCollection*)> meanwhile;  // another client's write before the post
    std::string said;                                  // the message after "Are you sure ..."
    Doc stored;
  };
  const std::string conflict = "The document 1 was changed by another client since it was read: ";
  const std::vector<Case> cases = {
      {"changed, another member changed meanwhile", change("changed"), other("city", "other"),
       conflict + "its changes were not written. Refresh to see it as stored.", Doc{{"n1", "other"}}},
      {"changed, the posted value and another member written meanwhile", change("changed"),
       [&](TMongoCollection* people) {
         other("name", "changed")(people);
         other("city", "other")(people);
       },
       conflict + "its changes were not written. Refresh to see it as stored.", Doc{{"changed", "other"}}},
      {"changed, removed meanwhile", change("changed"),
       [](TMongoCollection* people) { people->Remove(TBSONObject::NewFrom("_id", 1)); },
       "The document 1 is no longer stored in the collection: its changes were not written.", Doc{}},
      {"deleted, changed meanwhile", removeRow, other("city", "other"),
       conflict + "nothing was removed. Refresh to see it as stored.", Doc{{"n1", "other"}}},
  };
  const std::string asked = "Are you sure to post data changes to the current collection?";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMongoCollection* people = storeOnePersonWithACity();
    rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
    TfrmMongoDBView* w = openOnPeople(proxy.port(), false);
    ASSERT_NE(w, nullptr);
    GridModel* g = w->gridView;
    ASSERT_EQ(gridRowCount(g), 1);
    answer = true;
    c.edit(w, g, g->rowAt(g->index(0, 0)));
    c.meanwhile(people);
    db->RunCommand(TBSONObject::NewFrom("rudoTestWriteConcernFails", "people")->Put("n", 100));
    messages.clear();
    w->bPostChanges->click();
    db->RunCommand(TBSONObject::NewFrom("rudoTestWriteConcernFails", "people")->Put("n", 0));
    EXPECT_EQ(texts(), (std::vector<std::string>{asked, c.said}));
    Doc stored;
    const IMongoDBCursor cursor = people->Find();
    while (cursor->HasNext()) {
      const IBSONObject d = cursor->Next();
      stored.emplace_back(d->Find("name")->GetAsString(), d->Find("city")->GetAsString());
    }
    EXPECT_EQ(stored, c.stored);
    // The row keeps its change, to be posted again once refreshed.
    EXPECT_EQ(g->changeList().size(), 1u);
    delete frm->mdiArea->subWindowList().front();
  }
}

// An import whose writes the server answers with an error that says only
// that their confirmation failed (a write concern not met in time) counts
// each document the collection is read to hold, and goes on: no error, and
// each document stored once. A document without "_id" cannot be read back:
// the import ends there, its outcome told as unknown, never as refused.
TEST_F(MongoNoAnswer, AnImportWhoseWriteConcernFailsCountsWhatTheCollectionHolds) {
  const std::filesystem::path file = tmp.path() / "in.jsn";
  JsonFormHooks::FileChooser previous =
      JsonFormHooks::setFileChooser([&](const TFileChoice&) { return QString::fromStdString(file.string()); });
  int n = 0;
  for (const bool withIds : {true, false}) {
    SCOPED_TRACE(withIds ? "with _id" : "without _id");
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      int id = 0;
      for (const char* v : {"first", "second", "third"})
        out << "{" << (withIds ? "\"_id\": " + std::to_string(++id) + ", " : std::string()) << "\"v\": \"" << v
            << "\"}\r\n";
    }
    const std::string collection = "concern" + std::to_string(++n);
    db->RunCommand(TBSONObject::NewFrom("rudoTestWriteConcernFails", collection.c_str())->Put("n", 100));
    TfrmMongoDBView* w = openOnPeople(rudo::test::peerPort("mongo"), false);
    ASSERT_NE(w, nullptr);
    w->cbMongoCollection->addItem(QString::fromStdString(collection));
    w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->count() - 1);
    messages.clear();
    answer = true;
    rudo::test::runAsUserCommand([&] { w->bLoadFromJson->click(); }, messages);
    db->RunCommand(TBSONObject::NewFrom("rudoTestWriteConcernFails", collection.c_str())->Put("n", 0));
    std::vector<std::string> stored;
    const IMongoDBCursor cursor = db->GetCollection(collection)->Find();
    while (cursor->HasNext()) stored.push_back(cursor->Next()->Find("v")->GetAsString());
    const std::string asked = "Are you sure to import data to the collection " + collection + " ?";
    if (withIds) {
      EXPECT_EQ(stored, (std::vector<std::string>{"first", "second", "third"}));
      EXPECT_EQ(texts(), (std::vector<std::string>{
                             asked, "3 objects have been imported to the collection " + collection}));
    } else {
      EXPECT_EQ(stored, std::vector<std::string>{"first"});
      EXPECT_EQ(texts(), (std::vector<std::string>{
                             asked,
                             "Error Code: -1\rError Message: timeout\r\nWhether the file's document number 1 was "
                             "imported is unknown: the server reported \"timeout\" and the collection could not be "
                             "read back.",
                             "0 objects have been imported to the collection " + collection}));
    }
    delete frm->mdiArea->subWindowList().front();
  }
  JsonFormHooks::setFileChooser(std::move(previous));
}

// A collection, and an index, created from the window whose write the
// server answers with an error that says only that its confirmation failed
// (a write concern not met in time: the write is applied) is read back from
// the server's lists: there, it is told as created, never as refused.
TEST_F(MongoNoAnswer, ACreationWhoseWriteConcernFailsIsReadBack) {
  db->GetCollection("people")->Insert(TBSONObject::NewFrom("_id", 1)->Put("name", "n1"));
  TfrmMongoDBView* w = openOnPeople(rudo::test::peerPort("mongo"), false);
  ASSERT_NE(w, nullptr);
  w->compatible30 = false;  // the server's own lists
  auto* designer = w->findChild<TMongoCollectionDesigner*>();
  auto* indexes = w->findChild<TMongoIndexPage*>();
  ASSERT_NE(designer, nullptr);
  ASSERT_NE(indexes, nullptr);
  for (const char* collection : {"made", "system.indexes"})
    db->RunCommand(TBSONObject::NewFrom("rudoTestWriteConcernFails", collection)->Put("n", 100));
  answer = true;
  messages.clear();
  w->bCreateColl->click();
  designer->eNewCollection->setText("made");
  rudo::test::runAsUserCommand([&] { designer->bCreateCollectionClick(); }, messages);
  EXPECT_EQ(texts(), (std::vector<std::string>{"Are you sure to create collection?",
                                               "Collection has been successfully created."}));
  EXPECT_EQ(db->GetCollection("made")->Count(), 1);
  EXPECT_EQ(w->cbMongoCollection->currentText().toStdString(), "made");

  w->bIndexes->click();
  messages.clear();
  indexes->cbCollInd->setEditText("by_name");
  indexes->bAddKeyClick();
  indexes->tlIndexKeyList->topLevelItem(0)->setText(0, "name");
  rudo::test::runAsUserCommand([&] { indexes->bCreateIndexClick(); }, messages);
  EXPECT_EQ(texts(), std::vector<std::string>{"Index has been created."});
  QStringList names;
  const IBSONArray info = db->GetCollection("made")->GetIndexInfo();
  for (int i = 0; i < info->Count(); ++i)
    names << QString::fromStdString(info->GetItem(i)->GetAsBSONObject()->Find("name")->GetAsString());
  EXPECT_EQ(names, (QStringList{"_id_", "by_name"}));
  for (const char* collection : {"made", "system.indexes"})
    db->RunCommand(TBSONObject::NewFrom("rudoTestWriteConcernFails", collection)->Put("n", 0));
}

// A database created whose scratch collection's create or drop is answered
// with an error that says only that its confirmation failed, or whose
// answer is lost (its wait cancelled too): the new database's collections
// are read back, and the creation is told as done, not done or unknown;
// the window lists the database where it is there.
TEST_F(MongoNoAnswer, ADatabaseCreationWithItsAnswerLostIsReadBack) {
  db->GetCollection("people")->Insert(TBSONObject::NewFrom("_id", 1)->Put("name", "n1"));
  rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
  TfrmMongoDBView* w = openOnPeople(proxy.port(), false);
  ASSERT_NE(w, nullptr);
  auto* commands = w->findChild<TMongoDatabaseCommands*>();
  ASSERT_NE(commands, nullptr);
  const std::string create(
      "\x02"
      "create\0",
      8);
  const std::string drop(
      "\x02"
      "drop\0",
      6);
  auto collections = [&](const std::string& database) {
    std::vector<std::string> names;
    IBSONObject listed = client.getDB(database)->GetUserCollections();
    for (int i = 0; i < listed->Count(); ++i)
      names.push_back(listed->GetItem(i)->GetAsBSONObject()->Find("name")->GetAsString());
    return names;
  };
  const struct {
    const char* what;
    const char* suffix;               // of the new database's name
    std::string hook;                 // the command answered with its confirmation failed
    std::function<void()> lose;       // how an answer is lost, before the click
    const char* said;                 // its beginning, after the name
    bool listed;                      // the window lists the database afterwards
    std::vector<std::string> stored;  // its collections on the server afterwards
    bool cancel = false;              // Cancel during the wait for the create's answer
  } cases[] = {
      {"create unconfirmed", "_1", "create", {}, " has been created.", true, {}},
      {"drop unconfirmed", "_2", "drop", {}, " has been created.", true, {}},
      {"create's connection ends",
       "_3",
       "",
       [&] {
         proxy.holdAnswerTo(create, 10 * 60 * 1000);
         auto* watch = new QTimer(w);
         QObject::connect(watch, &QTimer::timeout, [&proxy, watch, before = proxy.holdsTaken()] {
           if (proxy.holdsTaken() == before) return;
           watch->deleteLater();
           proxy.stop();
           proxy.resume();
         });
         watch->start(10);
       },
       " has been created.",
       true,
       {}},
      {"create never reached the server",
       "_4",
       "",
       [&] { proxy.dropRequestsFrom(create); },
       " was not created (",
       false,
       {}},
      {"drop's server gone",
       "_5",
       "",
       [&] { proxy.stopOnRequest(drop); },
       ".bramwel_kist_test was dropped is unknown (",
       true,
       {"bramwel_kist_test"}},
      {"create cancelled", "_6", "", {}, " has been created.", true, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string fresh = dbName + c.suffix;
    client.dropDatabase(fresh);
    if (!c.hook.empty())
      client.getDB(fresh)->RunCommand(
          TBSONObject::NewFrom("rudoTestCommandWriteConcernFails", c.hook)->Put("n", 1));
    if (c.lose) c.lose();
    w->bCreateNewDB->click();
    commands->eDBName->setText(QString::fromStdString(fresh));
    messages.clear();
    if (c.cancel)
      rudo::test::postWithAnswerLost(
          proxy, create, "Waiting for the MongoDB server...", [&] { commands->popupCreateDBButtonClick(1); },
          messages);
    else
      rudo::test::runAsUserCommand([&] { commands->popupCreateDBButtonClick(1); }, messages);
    if (proxy.stopped()) proxy.resume();
    proxy.holdAnswerTo("", 0);
    if (!c.hook.empty())
      client.getDB(fresh)->RunCommand(
          TBSONObject::NewFrom("rudoTestCommandWriteConcernFails", c.hook)->Put("n", 0));
    const std::vector<std::string> shown = texts();
    ASSERT_EQ(shown.size(), 1u);
    const std::string told =
        c.listed && c.stored.empty() ? "MongoDB database " + fresh : "The database " + fresh;
    const std::string named = c.stored.empty() ? told : "Whether the collection " + fresh;
    EXPECT_EQ(shown[0].rfind(named + c.said, 0), 0u) << shown[0];
    EXPECT_EQ(w->cbMongoDB->findText(QString::fromStdString(fresh)) >= 0, c.listed);
    EXPECT_EQ(collections(fresh), c.stored);
    EXPECT_TRUE(w->isEnabled());
    commands->popupCreateDB->hide();
    client.dropDatabase(fresh);
  }
}

// "Create" whose read of the server's database names (the look for a
// database of that name) the user cancels ends there: nothing is sent after
// that read, nothing is read back, the pop-up keeps the name and says the
// command was cancelled. The same click, the server answering, creates it.
TEST_F(MongoNoAnswer, ADatabaseCreationCancelledInItsLookForTheNameSendsNothing) {
  rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
  TfrmMongoDBView* w = openOnPeople(proxy.port(), false);
  ASSERT_NE(w, nullptr);
  auto* commands = w->findChild<TMongoDatabaseCommands*>();
  ASSERT_NE(commands, nullptr);
  const std::string fresh = "page_cancelled_create";  // a name the server's limit takes
  client.dropDatabase(fresh);
  w->bCreateNewDB->click();
  commands->eDBName->setText(QString::fromStdString(fresh));
  proxy.holdAnswerTo("listDatabases", 10 * 60 * 1000);
  messages.clear();
  size_t sentBefore = 0;
  {
    rudo::test::ServerWaitCheck wait("Waiting for the MongoDB server...",
                                     [&] { sentBefore = proxy.requests().size(); });
    wait.ready = rudo::test::answerHeld(proxy);
    rudo::test::runAsUserCommand([&] { commands->popupCreateDBButtonClick(1); }, messages);
    wait.expectSeen();
  }
  proxy.holdAnswerTo("", 0);
  EXPECT_EQ(texts(), std::vector<std::string>{"Cancelled while waiting for the server's answer."});
  EXPECT_EQ(proxy.requests().size(), sentBefore) << proxy.requests().substr(sentBefore);
  EXPECT_TRUE(commands->popupCreateDB->isVisible());
  EXPECT_EQ(commands->eDBName->text().toStdString(), fresh);
  EXPECT_LT(w->cbMongoDB->findText(QString::fromStdString(fresh)), 0);
  EXPECT_EQ(client.getDB(fresh)->GetUserCollections()->Count(), 0);
  EXPECT_TRUE(w->isEnabled());

  QCoreApplication::processEvents();  // the user's next click comes from the event loop
  messages.clear();
  commands->popupCreateDBButtonClick(1);
  EXPECT_EQ(texts(), std::vector<std::string>{"MongoDB database " + fresh + " has been created."});
  EXPECT_GE(w->cbMongoDB->findText(QString::fromStdString(fresh)), 0);
  client.dropDatabase(fresh);
}

// The mongo shell runs of a window on a 3.x server (the server's version,
// the collections of a database, the indexes of a collection) when the shell
// does not answer: during the wait another window takes a click and
// repaints while the waiting window is disabled; Cancel stops the shell
// before it ends and says so and what was not done, nothing is taken as
// known (no version guessed, no list), no run file stays behind; the next
// try of the same window, once the shell answers, goes on.
TEST_F(MongoNoAnswer, AShellRunThatDoesNotAnswerCanBeCancelledAndTheWindowGoesOn) {
  const std::filesystem::path record = tmp.path() / "shell-record.txt";
  ::setenv("STANDIN_VERSION", "3.2.22", 1);
  ::setenv("STANDIN_COLLECTIONS", R"(["people"])", 1);
  ::setenv("STANDIN_RECORD", record.c_str(), 1);
  struct Unset {
    ~Unset() {
      for (const char* v : {"STANDIN_COLLECTIONS", "STANDIN_RECORD", "STANDIN_SLEEP"}) ::unsetenv(v);
    }
  } unset;
  db->GetCollection("people")->Insert(TBSONObject::NewFrom("_id", 1)->Put("kind", "a"));
  TfrmMongoDBView* w = open();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->versionChecked);
  ASSERT_EQ(items(w->cbMongoCollection), QStringList{"people"});
  auto* indexPage = part<TMongoIndexPage>(w);
  ASSERT_NE(indexPage, nullptr);
  const std::string stopped = "Cancelled while waiting for the server's answer. The MongoDB shell was stopped: ";

  struct Case {
    const char* name;
    std::function<void()> before;  // while the shell answers
    std::function<void()> act;     // the user's action that runs the shell
    std::string message;           // after Cancel
    std::function<void()> cancelled, answered;
  };
  const std::vector<Case> cases = {
      {"the server's version on a database switch",
       [&] { w->versionChecked = false; },
       [&] { w->cbMongoDBChange(); },
       stopped + "the server's version was not read, and the collections of the database \"" + dbName +
           "\" were not listed.",
       [&] {
         EXPECT_FALSE(w->versionChecked);  // checked again next time, not guessed
         EXPECT_EQ(w->cbMongoCollection->count(), 0);
       },
       [&] {
         EXPECT_TRUE(w->versionChecked);
         EXPECT_TRUE(w->compatible30);
         EXPECT_EQ(w->mongoDBVersion, "3.2.22");
         EXPECT_EQ(items(w->cbMongoCollection), QStringList{"people"});
       }},
      {"the collections of a database",
       [] {},
       [&] { w->cbMongoDBChange(); },
       stopped + "the collections of the database \"" + dbName + "\" were not listed.",
       [&] { EXPECT_EQ(w->cbMongoCollection->count(), 0); },
       [&] { EXPECT_EQ(items(w->cbMongoCollection), QStringList{"people"}); }},
      {"the indexes of a collection",
       [&] {
         w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->findText("people"));
         w->cbMongoCollectionChange(w->cbMongoCollection);
       },
       [&] { w->bIndexes->click(); },
       stopped + "the indexes of the collection \"people\" were not listed.",
       [&] {
         EXPECT_NE(w->pc->currentWidget(), w->tsIndexes);
         EXPECT_EQ(indexPage->cbCollInd->count(), 0);
       },
       [&] {
         EXPECT_EQ(w->pc->currentWidget(), w->tsIndexes);
         EXPECT_EQ(items(indexPage->cbCollInd), (QStringList{"kind_1_qty_-1", "when_1"}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    std::filesystem::remove(record);
    ::setenv("STANDIN_SLEEP", "60", 1);
    messages.clear();
    bool mainEnabled = false, windowEnabled = true;
    {
      rudo::test::ServerWaitCheck wait("Waiting for the MongoDB server...", [&] {
        mainEnabled = frm->isEnabled();
        windowEnabled = w->isEnabled();
      });
      // Cancelled once the shell has started (on a busy machine the shell
      // may still be starting when the progress shows).
      wait.ready = [&record] { return rudo::test::readFile(record).find("pid:") != std::string::npos; };
      c.act();
      wait.expectSeen();
    }
    ::unsetenv("STANDIN_SLEEP");
    EXPECT_TRUE(mainEnabled);
    EXPECT_FALSE(windowEnabled);
    ASSERT_EQ(texts().size(), 1u);
    EXPECT_EQ(texts()[0], c.message);
    EXPECT_EQ(messages[0].first, TMessageKind::Error);
    c.cancelled();
    // The shell was started and stopped before it answered.
    std::ifstream in(record);
    std::stringstream said;
    said << in.rdbuf();
    EXPECT_NE(said.str().find("pid:"), std::string::npos) << said.str();
    EXPECT_EQ(said.str().find("done"), std::string::npos) << said.str();
    const std::string data = getDataFolder() + "data";
    EXPECT_TRUE(!std::filesystem::exists(data) || std::filesystem::is_empty(data));
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(frm->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The shell answers again: the same action of the same window goes on.
    QCoreApplication::processEvents();  // the user's next click comes from the event loop
    messages.clear();
    c.act();
    EXPECT_TRUE(texts().empty()) << texts().front();
    c.answered();
  }
}

// A shell query whose "use" line picks another database of the box on a
// 3.x server: the user cancels the shell run that lists that database's
// collections. The query ends there, as the Cancel says: its own script is
// not run nor tried, and nothing else is said.
TEST_F(MongoNoAnswer, AShellQueryWhoseDatabaseSwitchIsCancelledRunsNothingMore) {
  const std::filesystem::path record = tmp.path() / "shell-record.txt";
  ::setenv("STANDIN_VERSION", "3.2.22", 1);
  ::setenv("STANDIN_COLLECTIONS", R"(["people"])", 1);
  ::setenv("STANDIN_RECORD", record.c_str(), 1);
  struct Unset {
    ~Unset() {
      for (const char* v : {"STANDIN_COLLECTIONS", "STANDIN_RECORD", "STANDIN_SLEEP"}) ::unsetenv(v);
    }
  } unset;
  const std::string other = "page_switched_to";  // a name the server's limit takes
  client.dropDatabase(other);
  client.getDB(other)->GetCollection("people")->Insert(TBSONObject::NewFrom("_id", 1));
  db->GetCollection("people")->Insert(TBSONObject::NewFrom("_id", 1));
  TfrmMongoDBView* w = open("people");
  ASSERT_NE(w, nullptr);
  ASSERT_GE(w->cbMongoDB->findText(QString::fromStdString(other)), 0);
  w->pc->setCurrentWidget(w->tsQuery);
  w->mQuery->setPlainText(QString::fromStdString("use " + other + "\ndb.people.find()"));
  std::filesystem::remove(record);
  ::setenv("STANDIN_SLEEP", "60", 1);
  messages.clear();
  {
    rudo::test::ServerWaitCheck wait("Waiting for the MongoDB server...");
    wait.ready = [&record] { return rudo::test::readFile(record).find("pid:") != std::string::npos; };
    w->bRunClick();
    wait.expectSeen();
  }
  ::unsetenv("STANDIN_SLEEP");
  EXPECT_EQ(texts(),
            std::vector<std::string>{"Cancelled while waiting for the server's answer. The MongoDB shell "
                                     "was stopped: the collections of the database \"" +
                                     other + "\" were not listed."});
  const std::string said = rudo::test::readFile(record);
  EXPECT_EQ(said.find("pid:"), said.rfind("pid:")) << said;  // the listing's shell alone was started
  EXPECT_EQ(said.find("script:db.people.find()"), std::string::npos) << said;
  EXPECT_TRUE(w->isEnabled());

  // The data page's Refresh lists the database's collections again first;
  // cancelled there, it loads nothing after it.
  w->cbMongoDB->setCurrentIndex(w->cbMongoDB->findText(QString::fromStdString(dbName)));
  w->pc->setCurrentWidget(w->tsView);
  QCoreApplication::processEvents();  // the Cancel is over once the window is back in its loop
  messages.clear();
  ASSERT_TRUE(w->cbMongoDBChange()) << (texts().empty() ? std::string() : texts().front());
  w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->findText("people"));
  std::filesystem::remove(record);
  ::setenv("STANDIN_SLEEP", "60", 1);
  messages.clear();
  {
    rudo::test::ServerWaitCheck wait("Waiting for the MongoDB server...");
    wait.ready = [&record] { return rudo::test::readFile(record).find("pid:") != std::string::npos; };
    w->bRefresh->click();
    wait.expectSeen();
  }
  ::unsetenv("STANDIN_SLEEP");
  EXPECT_EQ(texts(),
            std::vector<std::string>{"Cancelled while waiting for the server's answer. The MongoDB shell "
                                     "was stopped: the collections of the database \"" +
                                     dbName + "\" were not listed."});
  EXPECT_EQ(w->gridView->topRowCount(), 0);
  EXPECT_TRUE(w->isEnabled());
  client.dropDatabase(other);
}

// The shell runs a user meets first: the server's version when the window
// opens and the copy page's target collections. Cancel during the wait
// leaves nothing guessed (no version in the header, no list) and says what
// was not done; the next choice, once the shell answers, reads the version
// and lists. A shell that cannot be started does not hold the window: it
// opens with the version "Unknown" and lists through its own connection.
TEST_F(MongoNoAnswer, FirstShellRunsCancelledAndTriedAgain) {
  ::setenv("STANDIN_VERSION", "3.2.22", 1);
  ::setenv("STANDIN_COLLECTIONS", R"(["people"])", 1);
  const std::filesystem::path record = tmp.path() / "shell-record.txt";
  ::setenv("STANDIN_RECORD", record.c_str(), 1);
  struct Unset {
    ~Unset() {
      for (const char* v : {"STANDIN_COLLECTIONS", "STANDIN_RECORD", "STANDIN_SLEEP"}) ::unsetenv(v);
    }
  } unset;
  db->GetCollection("people")->Insert(TBSONObject::NewFrom("_id", 1)->Put("kind", "a"));
  TConnListModel& list = frm->getConnList();
  list.appendConnection(description);
  ASSERT_TRUE(frm->saveConnList(list));
  const std::string stopped = "Cancelled while waiting for the server's answer. The MongoDB shell was stopped: the "
                              "server's version was not read, and the collections of the database \"" +
                              dbName + "\" were not listed.";
  const std::string serverCaption = std::string(" (127.0.0.1:").append(std::to_string(rudo::test::peerPort("mongo"))) + ")";

  // A shell that cannot be started.
  {
    const std::string keep = MongoDBshellExe;
    const std::filesystem::path notAProgram = tmp.path() / "not-a-program";
    std::ofstream(notAProgram) << "not a program\n";
    MongoDBshellExe = notAProgram.string();
    TfrmMongoDBView* w = open();
    MongoDBshellExe = keep;
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->versionChecked);
    EXPECT_EQ(w->lHeader->text().toStdString(), "MongoDB (Version Unknown) :: " + dbName + serverCaption);
    EXPECT_EQ(items(w->cbMongoCollection), QStringList{"people"});
    EXPECT_TRUE(frm->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    w->close();
    QCoreApplication::processEvents();
  }

  // The version check of a window being opened.
  // Each wait is cancelled once the shell has started: the window's reads
  // before it show the same status when they are slow (a busy machine).
  const auto shellStarted = [&record] {
    return rudo::test::readFile(record).find("pid:") != std::string::npos;
  };
  std::filesystem::remove(record);
  ::setenv("STANDIN_SLEEP", "60", 1);
  TfrmMongoDBView* w = nullptr;
  {
    rudo::test::ServerWaitCheck wait("Waiting for the MongoDB server...");
    wait.ready = shellStarted;
    w = dynamic_cast<TfrmMongoDBView*>(frm->openDBWindow("MongoDB", description, "MDIChildType"));
    wait.expectSeen();
  }
  ::unsetenv("STANDIN_SLEEP");
  ASSERT_NE(w, nullptr);
  const std::string first = w->cbMongoDB->currentText().toStdString();
  EXPECT_EQ(texts(), std::vector<std::string>{
                         "Cancelled while waiting for the server's answer. The MongoDB shell was stopped: the "
                         "server's version was not read, and the collections of the database \"" +
                         first + "\" were not listed."});
  EXPECT_FALSE(w->versionChecked);
  EXPECT_EQ(w->lHeader->text().toStdString(), "MongoDB (Version ) :: " + first + serverCaption);
  EXPECT_EQ(w->cbMongoCollection->count(), 0);
  EXPECT_TRUE(w->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  QCoreApplication::processEvents();  // the user's next choice comes from the event loop
  messages.clear();
  w->cbMongoDB->setCurrentIndex(w->cbMongoDB->findText(QString::fromStdString(dbName)));
  w->cbMongoDBChange();
  EXPECT_TRUE(texts().empty()) << texts().front();
  EXPECT_TRUE(w->versionChecked);
  EXPECT_EQ(w->lHeader->text().toStdString(), "MongoDB (Version 3.2.22) :: " + dbName + serverCaption);
  ASSERT_EQ(items(w->cbMongoCollection), QStringList{"people"});

  // The copy page's target collections.
  w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->findText("people"));
  w->cbMongoCollectionChange(w->cbMongoCollection);
  auto* page = part<TMongoCopyPage>(w);
  ASSERT_NE(page, nullptr);
  w->bCopy->click();
  ASSERT_EQ(page->cbTargetConn->count(), 1);
  page->cbTargetConn->setCurrentIndex(0);
  page->cbTargetConnChange();
  page->cbTargetDB->setCurrentIndex(page->cbTargetDB->findText(QString::fromStdString(dbName)));
  std::filesystem::remove(record);
  ::setenv("STANDIN_SLEEP", "60", 1);
  messages.clear();
  {
    rudo::test::ServerWaitCheck wait("Waiting for the MongoDB server...");
    wait.ready = shellStarted;
    page->cbTargetDBChange();
    wait.expectSeen();
  }
  ::unsetenv("STANDIN_SLEEP");
  EXPECT_EQ(texts(), std::vector<std::string>{stopped});
  EXPECT_EQ(page->cbTargetCollection->count(), 0);
  EXPECT_TRUE(w->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  QCoreApplication::processEvents();
  messages.clear();
  page->cbTargetDBChange();
  EXPECT_TRUE(texts().empty()) << texts().front();
  EXPECT_EQ(items(page->cbTargetCollection), QStringList{"people"});
}

}  // namespace


namespace {

// The JSON value editor is a modal dialog, and so is its "As New Collection"
// pop-up: a save started there that waits on a paused server shows its
// progress above both, where the user's click reaches Cancel. The cancelled
// save's closing message says the outcome of the document waited for is
// unknown and that the documents after it were not saved; the editor
// and the window go on, and the window reads again once the server answers.
TEST_F(MongoNoAnswer, ASaveFromTheModalValueEditorCanBeCancelledOnAPausedServer) {
  setAnswerTimeoutMs(60000);
  db->GetCollection("people")->Remove(TBSONObject::Create());
  db->GetCollection("people")->Insert(TBSONObject::NewFrom("_id", 1)->Put("addr", TBSONObject::NewFrom("city", "x")));
  rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
  TfrmMongoDBView* w = openOnPeople(proxy.port(), false);
  ASSERT_NE(w, nullptr);
  GridModel* g = w->gridView;
  ASSERT_EQ(gridRowCount(g), 1);
  TValuePanel* panel = w->panelBlob;
  panel->popupInit(g, g->rowAt(g->index(0, 0)), columnIndexByName(g, "addr"));
  ASSERT_TRUE(panel->bEditJson->isEnabled());
  messages.clear();
  std::optional<rudo::test::ServerWaitCheck> wait;
  bool editorBack = false;
  // Each modal dialog in turn, as the user meets it: the editor, its pop-up
  // (where the save starts on the paused server), the editor again.
  rudo::test::onNextModal<TfrmJSON>([&](TfrmJSON* editor) {
    QTimer::singleShot(0, editor, [&, editor] {
      QDialog* popup = editor->popSaveAsNewColl;
      ASSERT_EQ(QApplication::activeModalWidget(), popup);
      editor->eSaveAsColl->setText("savedhere");
      proxy.pause();
      wait.emplace("");
      rudo::test::onNextModal<TfrmJSON>([&](TfrmJSON* again) {
        editorBack = true;
        again->bCancelClick();
      });
      for (QPushButton* b : popup->findChildren<QPushButton*>())
        if (b->text() == "Save") b->click();
    });
    editor->miAsNewCollection->trigger();
  });
  panel->bEditJsonClick();
  panel->popupClose();
  ASSERT_TRUE(wait.has_value());
  wait->expectSeen();
  EXPECT_TRUE(editorBack);
  EXPECT_EQ(texts(),
            std::vector<std::string>{
                "0 documents have been saved to a new collection savedhere\r\nThe save stopped "
                "here:\r\nDocument 1: Cancelled while waiting for the server's answer.\r\nWhether it "
                "was saved is not known; the documents after it were not saved."});
  EXPECT_TRUE(w->isEnabled());
  EXPECT_TRUE(frm->isEnabled());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  proxy.unpause();
  QCoreApplication::processEvents();
  messages.clear();
  w->bRefresh->click();
  EXPECT_TRUE(texts().empty()) << texts().front();
  EXPECT_EQ(gridRowCount(g), 1);
}

// An export that does not end leaves the file the user chose as it was and
// says so: the collection's export with Cancel between documents, with
// Cancel while the server is paused before its second batch, and with the
// server stopped there; the grid's JSON export with Cancel between rows. A
// complete export then replaces the file.
TEST_F(MongoNoAnswer, AnExportThatDoesNotEndLeavesTheChosenFileAsItWas) {
  setAnswerTimeoutMs(60000);
  std::vector<IBSONObject> docs;
  for (int i = 2; i <= 150; ++i)
    docs.push_back(TBSONObject::NewFrom("_id", i)->Put("name", std::string("n").append(std::to_string(i))));
  db->GetCollection("people")->Remove(TBSONObject::Create());
  db->GetCollection("people")->Insert(TBSONObject::NewFrom("_id", 1)->Put("name", "n1"));
  db->GetCollection("people")->Insert(docs);
  const std::filesystem::path folder = tmp.path() / "exports";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "people.jsn";
  JsonFormHooks::FileChooser previous =
      JsonFormHooks::setFileChooser([&](const TFileChoice&) { return QString::fromStdString(file.string()); });
  struct Case {
    const char* how;
    bool grid;  // the grid's JSON export, else the collection's
    std::function<void(rudo::test::TcpProxy&, TfrmProgress*)> act;  // at the first progress
    bool wait;                                                      // Cancel during the wait that follows
    TMessageKind kind;
    std::string said;  // the message's start
  };
  const std::string cancelled = "The export was cancelled. ";
  const std::vector<Case> cases = {
      {"Cancel", false, [](rudo::test::TcpProxy&, TfrmProgress* p) { p->bCancel->click(); }, false,
       TMessageKind::Information, cancelled},
      {"Cancel on a paused server", false, [](rudo::test::TcpProxy& proxy, TfrmProgress*) { proxy.pause(); }, true,
       TMessageKind::Error, "Cancelled while waiting for the server's answer."},
      {"the server stopped", false, [](rudo::test::TcpProxy& proxy, TfrmProgress*) { proxy.stop(); }, false,
       TMessageKind::Error, ""},
      {"grid, Cancel", true, [](rudo::test::TcpProxy&, TfrmProgress* p) { p->bCancel->click(); }, false,
       TMessageKind::Information, cancelled},
  };
  for (const Case& c : cases)
    for (const bool existed : {true, false}) {
      SCOPED_TRACE(std::string(c.how) + (existed ? ", over a file" : ", no file"));
      std::filesystem::remove(file);
      if (existed) rudo::test::writeFileBytes(file, "{\r\n    \"earlier\":\"export\"\r\n}\r\n");
      const rudo::test::FolderState before = rudo::test::FolderState::of(file);
      rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
      TfrmMongoDBView* w = openOnPeople(proxy.port(), false);
      ASSERT_NE(w, nullptr);
      auto* commands = w->findChild<TMongoJsonCommands*>();
      const auto run = [&] {
        if (c.grid) {
          answer = true;
          commands->JSON1Click();
          return;
        }
        w->bSaveToJSON->click();
        commands->eJSONFile->setText(QString::fromStdString(file.string()));
        commands->popupSaveToJSONButtonClick(1);
      };
      messages.clear();
      {
        rudo::test::OnProgressStatus first("Export Progress :: 1 of ",
                                           [&](TfrmProgress* p) { c.act(proxy, p); });
        std::optional<rudo::test::ServerWaitCheck> wait;
        if (c.wait) {
          wait.emplace("");
          // A wait before the export's rows (the pop-up reading the
          // collection's attributes, slow on a busy machine) is let pass.
          wait->ready = [&first] { return first.seen(); };
        }
        rudo::test::runAsUserCommand(run, messages);
        EXPECT_TRUE(first.seen());
        if (wait) wait->expectSeen();
      }
      proxy.unpause();
      if (proxy.stopped()) proxy.resume();
      EXPECT_EQ(rudo::test::FolderState::of(file), before);
      const std::vector<std::string> said = texts();
      ASSERT_FALSE(said.empty());
      EXPECT_EQ(messages.back().first, c.kind);
      const std::string kept = existed ? "The file " + file.string() + " is as it was before the export."
                                       : "No file " + file.string() + " was made.";
      EXPECT_EQ(said.back().rfind(c.said, 0), 0u) << said.back();
      ASSERT_GE(said.back().size(), kept.size());
      EXPECT_EQ(said.back().substr(said.back().size() - kept.size()), kept) << said.back();
      EXPECT_TRUE(w->isEnabled());
      EXPECT_TRUE(frm->isEnabled());

      // Run again to its end, the export replaces the file.
      if (commands->popupSaveToJSON->isVisible()) commands->popupSaveToJSONButtonClick(0);
      QApplication::processEvents();
      messages.clear();
      rudo::test::runAsUserCommand(run, messages);
      EXPECT_EQ(messages.size(), c.grid ? 1u : 0u) << (messages.empty() ? "" : texts().back());
      const std::string text = rudo::test::FolderState::of(file).bytes;
      EXPECT_EQ(std::count(text.begin(), text.end(), '{'), c.grid ? gridRowCount(w->gridView) : 150);
      delete frm->mdiArea->subWindowList().front();
    }
  JsonFormHooks::setFileChooser(std::move(previous));
}

// An added row whose first post lost its answer and its read back's
// (stored with the members it had then), filled further and posted again, is written onto what that
// post stored; an answer to that write that says only that its
// confirmation failed is read back, and the document stored with the
// row's members and values is told as written, whatever the order the
// server keeps its members in.
TEST_F(MongoNoAnswer, AnAddedRowWrittenOntoItsEarlierPostIsReadBackByItsMembers) {
  setAnswerTimeoutMs(60000);
  TMongoCollection* people = storeOnePersonWithACity();
  rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
  TfrmMongoDBView* w = openOnPeople(proxy.port(), false);
  ASSERT_NE(w, nullptr);
  GridModel* g = w->gridView;
  w->bAddRow->click();
  GridRow* row = g->rowAt(g->index(0, 0));
  g->setData(g->indexOf(row, columnIndexByName(g, "_id")), "a1", Qt::EditRole);
  g->setData(g->indexOf(row, columnIndexByName(g, "city")), "first", Qt::EditRole);
  postCancelledOnHeldAnswer(w, proxy, "first", "people");
  ASSERT_FALSE(texts().empty());
  EXPECT_NE(texts().back().find("was written is unknown"), std::string::npos) << texts().back();
  proxy.holdAnswerTo("", 0);
  QCoreApplication::processEvents();

  g->setData(g->indexOf(row, columnIndexByName(g, "name")), "again", Qt::EditRole);
  db->RunCommand(TBSONObject::NewFrom("rudoTestWriteConcernFails", "people")->Put("n", 1));
  messages.clear();
  w->bPostChanges->click();
  db->RunCommand(TBSONObject::NewFrom("rudoTestWriteConcernFails", "people")->Put("n", 0));
  const IBSONObject stored = people->FindOne(TBSONObject::NewFrom("_id", "a1"));
  ASSERT_TRUE(stored && stored->Find("name") && stored->Find("city"));
  EXPECT_EQ(stored->Find("name")->GetAsString(), "again");
  EXPECT_EQ(stored->Find("city")->GetAsString(), "first");
  ASSERT_EQ(texts().size(), 2u) << ::testing::PrintToString(texts());
  EXPECT_EQ(
      texts()[1].rfind("The server reported \"timeout\" for the document a1, but it is written as posted "
                       "(read back).",
                       0),
      0u)
      << texts()[1];
  EXPECT_TRUE(g->changeList().empty());
  delete frm->mdiArea->subWindowList().front();
}

}  // namespace
