// The MongoDB window on the offscreen platform, opened by the dispatcher
// against the test server, with the stand-in as the user's shell.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <fstream>
#include <sstream>

#include "access/bson/BSONObject.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "platform/grid/GridRows.h"
#include "platform/widgets/GridView.h"
#include "shell/core/MongoShellRunner.h"
#include "shell/core/Settings.h"
#include "shell/forms/ChildWindowMenus.h"
#include "shell/forms/DBWindowDispatcher.h"
#include "shell/forms/ShellFormsEnv.h"
#include "shell/forms/TfrmMain.h"
#include "support/PeerEnv.h"
#include "support/TestPaths.h"
#include "workspaces/mongodb/MongoDBWindowKind.h"
#include "workspaces/mongodb/TfrmMongoDBView.h"

namespace {

QStringList captions(const QMenu* menu) {
  QStringList list;
  for (const QAction* a : menu->actions())
    if (!a->isSeparator()) list << a->text();
  return list;
}

// Runs `work` on the picker once it is shown modally (the shell runs while
// the window is made let timers run before that).
void whenModal(std::function<void(TfrmMongoDBView*)> work) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, work = std::move(work)] {
    auto* w = dynamic_cast<TfrmMongoDBView*>(QApplication::activeModalWidget());
    if (!w) return;
    timer->stop();
    timer->deleteLater();
    work(w);
  });
  timer->start(10);
}

class MongoDBView : public ShellFormsEnv {
 protected:
  void SetUp() override {
    ShellFormsEnv::SetUp();
    setDefaultSettings();
    MongoDBshellExe = (rudo::test::sourceDir() / "tests/shell/core/mongo-shell-stand-in.sh").string();
    record = (tmp.path() / "record.txt").string();
    ::setenv("STANDIN_RECORD", record.c_str(), 1);
    ::setenv("STANDIN_COLLECTIONS", R"(["orders","people"])", 1);
    previous = registerDBWindowKind("MongoDB", openMongoDBWindow);
    port = rudo::test::peerPort("mongo");
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dbName = std::string("view_") + info->name();
    client.SetTimeouts(5000, 20000);
    client.Connect("127.0.0.1", port);
    client.dropDatabase(dbName);
    description = R"({"dbtype":"MongoDB","host":"127.0.0.1","port":)" + std::to_string(port) +
                  R"(,"database":")" + dbName + R"("})";
    frm = std::make_unique<TfrmMain>();
    frm->show();
  }
  void TearDown() override {
    frm.reset();
    registerDBWindowKind("MongoDB", std::move(previous));
    for (const char* v : {"STANDIN_RECORD", "STANDIN_COLLECTIONS", "STANDIN_VERSION"}) ::unsetenv(v);
    try {
      client.dropDatabase(dbName);
    } catch (...) {
    }
    ShellFormsEnv::TearDown();
  }

  void fill(const std::string& collection, int n) {
    std::vector<IBSONObject> docs;
    for (int i = 0; i < n; ++i) {
      IBSONObject d = TBSONObject::Create();
      d->Put("_id", i);
      d->Put("even", i % 2 == 0);
      docs.push_back(d);
    }
    client.getDB(dbName)->GetCollection(collection)->Insert(docs);
  }

  TfrmMongoDBView* open() {
    auto* w = dynamic_cast<TfrmMongoDBView*>(frm->openDBWindow("MongoDB", description, "MDIChildType"));
    if (w) selectDatabase(w);
    return w;
  }
  void selectDatabase(TfrmMongoDBView* w) {
    w->cbMongoDB->setCurrentIndex(w->cbMongoDB->findText(QString::fromStdString(dbName)));
    w->cbMongoDBChange();
  }
  void selectCollection(TfrmMongoDBView* w, const QString& name) {
    w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->findText(name));
    w->cbMongoCollectionChange(w->cbMongoCollection);
  }
  int recorded(const std::string& line) {
    std::ifstream in(record);
    std::string l;
    int n = 0;
    while (std::getline(in, l)) n += l == line;
    return n;
  }
  QStringList items(const QComboBox* box) {
    QStringList list;
    for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
    return list;
  }
  std::string serverCaption() const { return " (127.0.0.1:" + std::to_string(port) + ")"; }

  TDBWindowFactory previous;
  std::unique_ptr<TfrmMain> frm;
  TMongo client;
  int port = 0;
  std::string dbName, description, record;
};

TEST_F(MongoDBView, AChildWithItsDatabasesCollectionsAndMenus) {
  fill("orders", 3);
  TfrmMongoDBView* w = open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->windowTitle().toStdString(), "MongoDB :: 127.0.0.1:" + std::to_string(port));
  EXPECT_TRUE(items(w->cbMongoDB).contains(QString::fromStdString(dbName)));
  EXPECT_EQ(items(w->cbMongoCollection), (QStringList{"orders", "people"}));
  EXPECT_EQ(w->cbMongoCollection->currentIndex(), -1);
  EXPECT_EQ(w->lHeader->text().toStdString(), "MongoDB (Version 3.2.22) :: " + dbName + serverCaption());
  EXPECT_TRUE(w->compatible30);

  // The version is asked once per window, however often the database changes.
  const int versionRuns = recorded("script:db.version()");
  EXPECT_EQ(versionRuns, 1);
  w->cbMongoDB->setCurrentIndex(0);
  w->cbMongoDBChange();
  selectDatabase(w);
  EXPECT_EQ(recorded("script:db.version()"), versionRuns);
  EXPECT_EQ(recorded("script:db.getCollectionNames()"), 4);  // opening, the first database, two changes

  const QStringList commands = {"Refresh Collection",
                                "Create Database",
                                "Drop Database",
                                "Create Collection",
                                "Drop Collection",
                                "Clear Collection",
                                "Export Data To JSON File",
                                "Import Data From JSON File",
                                "Export Grid Data",
                                "Copy Selected",
                                "Copy All",
                                "View as JSON Document",
                                "Print",
                                "Print Preview",
                                "Manage Users && Roles",
                                "Collection Indexes",
                                "Copy Data",
                                "Manage GridFS Files"};
  EXPECT_EQ(captions(frm->Action1), commands);
  EXPECT_EQ(captions(frm->Action1->actions()[8]->menu()),
            (QStringList{"Text", "Excel", "HTML", "XML", "JSON", "PDF"}));

  // A second window takes the menu; activating the first rebuilds it.
  TfrmMongoDBView* second = open();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(menuItemTag(frm->Action1->actions()[0]), second);
  frm->childWindowShow(windowMenuItem(*frm, w));
  EXPECT_EQ(menuItemTag(frm->Action1->actions()[0]), w);
  EXPECT_EQ(captions(frm->Action1), commands);

  // The tool pages: one at a time, "Create Collection" beside the others.
  w->showToolPage(w->tsIndexes);
  w->showToolPage(w->tsNewCollection);
  EXPECT_TRUE(w->pc->isTabVisible(w->pc->indexOf(w->tsIndexes)));
  w->showToolPage(w->tsGridFS);
  EXPECT_FALSE(w->pc->isTabVisible(w->pc->indexOf(w->tsIndexes)));
  EXPECT_FALSE(w->pc->isTabVisible(w->pc->indexOf(w->tsNewCollection)));
  EXPECT_EQ(w->pc->currentWidget(), w->tsGridFS);
  w->bCancelCreateClick();
  EXPECT_FALSE(w->pc->isTabVisible(w->pc->indexOf(w->tsGridFS)));
  EXPECT_EQ(w->pc->currentWidget(), w->tsView);

  // F8 and F9 reach the run and conversion buttons from any control.
  int runs = 0, converts = 0;
  QObject::connect(w->bRun, &QToolButton::clicked, [&] { ++runs; });
  QObject::connect(w->bSQLConvert, &QToolButton::clicked, [&] { ++converts; });
  QTest::keyClick(w->tlView, Qt::Key_F8);
  QTest::keyClick(w->cbMongoCollection, Qt::Key_F8);
  QTest::keyClick(w->mQuery, Qt::Key_F9);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(converts, 1);

  frm->mdiArea->closeAllSubWindows();
  QTest::qWait(10);
  EXPECT_TRUE(frm->Action1->actions().isEmpty());
}

TEST_F(MongoDBView, A2xServerListsTheNamespaces) {
  fill("orders", 2);
  ::setenv("STANDIN_VERSION", "2.6.12", 1);
  TfrmMongoDBView* w = open();
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->compatible30);
  EXPECT_EQ(items(w->cbMongoCollection), (QStringList{"orders"}));  // no system.indexes, no orders.$_id_
  EXPECT_EQ(w->lHeader->text().toStdString(), "MongoDB (Version 2.6.12) :: " + dbName + serverCaption());
  EXPECT_EQ(recorded("script:db.getCollectionNames()"), 0);
}

TEST_F(MongoDBView, ACancelledShellPromptStillOpensTheWindow) {
  fill("orders", 2);
  MongoDBshellExe.clear();
  int asked = 0;
  TMongoShellPathPrompt saved = setMongoShellPathPrompt([&]() -> std::optional<std::string> {
    ++asked;
    return std::nullopt;
  });
  TfrmMongoDBView* w = open();
  setMongoShellPathPrompt(std::move(saved));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(asked, 1);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0].second, "You must specify MongoDB shell executable file mongo.exe");
  EXPECT_EQ(w->mongoDBVersion, "Unknown");
  EXPECT_FALSE(w->compatible30);
  EXPECT_EQ(items(w->cbMongoCollection), (QStringList{"orders"}));  // through the client
  EXPECT_EQ(recorded("script:db.version()"), 0);
}

TEST_F(MongoDBView, PagesOfTheDocumentGridAndAFilterThatStays) {
  fill("orders", 250);
  TfrmMongoDBView* w = open();
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setValue(100);
  selectCollection(w, "orders");
  EXPECT_EQ(w->lStatus->text(), "Collection Status :: 100 of total 250 documents loaded. ");
  EXPECT_EQ(w->cbMongoCollection->currentText(), "orders");
  EXPECT_EQ(w->lHeader->text().toStdString(),
            "MongoDB (Version 3.2.22) :: " + dbName + ".orders" + serverCaption());
  EXPECT_TRUE(w->pViewHeader->isEnabled());
  EXPECT_FALSE(w->bPostChanges->isEnabled());
  EXPECT_TRUE(w->isEnabled());
  EXPECT_TRUE(frm->isEnabled());
  EXPECT_EQ(w->gridView->column(w->gridView->columnCount() - 1).caption, "$ChangeStatus$");
  w->cbMongoCollectionChange(w->bNextPage);
  EXPECT_EQ(w->lStatus->text(), "Collection Status :: 200 of total 250 documents loaded. ");
  w->cbMongoCollectionChange(w->bNextPage);
  EXPECT_EQ(w->lStatus->text(), "Collection Status :: 250 of total 250 documents loaded. ");
  EXPECT_EQ(gridRowCount(w->gridView), 250);

  w->cbMongoCollectionChange(w->bRefresh);
  EXPECT_EQ(gridRowCount(w->gridView), 100);
  w->bLastClick();
  EXPECT_EQ(w->lStatus->text(), "Collection Status :: 250 of total 250 documents loaded. ");
  EXPECT_EQ(w->gridView->focusedRow(), w->gridView->topRow(498));

  // The filter stays in force while the grid pages.
  GridRow* row = w->tlFilter->addRow();
  w->tlFilter->setValue(row, 0, Variant("even"));
  w->tlFilter->setValue(row, 1, Variant("="));
  w->tlFilter->setValue(row, 2, Variant("true"));
  w->cbMongoCollectionChange(w->bApplyFilter);
  EXPECT_EQ(w->lStatus->text(), "Collection Status :: 100 of total 125 documents loaded. ");
  EXPECT_FALSE(w->lFilterStatus->isHidden());
  w->cbMongoCollectionChange(w->bNextPage);
  EXPECT_EQ(w->lStatus->text(), "Collection Status :: 125 of total 125 documents loaded. ");
  EXPECT_FALSE(w->lFilterStatus->isHidden());
  const int even = columnIndexByName(w->gridView, "even");
  for (int i = 0; i < w->gridView->topRowCount(); ++i)
    EXPECT_EQ(w->gridView->topRow(i)->value(even).asString(), "True") << i;
  // Any other load drops it.
  w->cbMongoCollectionChange(w->bRefresh);
  EXPECT_TRUE(w->lFilterStatus->isHidden());
  EXPECT_EQ(w->tlFilter->topRowCount(), 0);
  EXPECT_EQ(w->lStatus->text(), "Collection Status :: 100 of total 250 documents loaded. ");
}

TEST_F(MongoDBView, ThePickerEditsTheDataSource) {
  fill("orders", 1);
  const std::string source =
      R"({"database":")" + dbName + R"(","collection":"orders","query":" {\"even\": true} "})";
  struct Seen {
    bool onQueryPage = false;
    std::string database, collection, query;
    std::vector<QString> messages;
    bool stayedOpen = false;
  } seen;
  whenModal([&](TfrmMongoDBView* w) {
    seen.onQueryPage = w->pc->currentWidget() == w->tsQuery;
    seen.database = w->cbMongoDB->currentText().toStdString();
    seen.collection = w->cbMongoCollection->currentText().toStdString();
    seen.query = w->mQuery->toPlainText().toStdString();
    answer = true;
    w->cbMongoCollection->setCurrentIndex(-1);
    w->close();
    w->cbMongoCollection->setCurrentIndex(0);
    w->mQuery->setPlainText("db.orders.find()");
    w->close();
    seen.stayedOpen = w->isVisible();
    for (const auto& m : messages) seen.messages.push_back(m.second);
    w->mQuery->setPlainText(R"({"even": false})");
    w->close();
  });
  std::unique_ptr<TfrmDBWindow> w(frm->openDBWindow("MongoDB", description, source));
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(seen.onQueryPage);
  EXPECT_EQ(seen.database, dbName);
  EXPECT_EQ(seen.collection, "orders");
  EXPECT_EQ(seen.query, R"({"even": true})");
  EXPECT_TRUE(seen.stayedOpen);
  ASSERT_EQ(seen.messages.size(), 4u);  // question, refusal, question, refusal
  EXPECT_EQ(seen.messages[0], "Are you sure to save current query to data source?");
  EXPECT_EQ(seen.messages[1], "Collection is not specified.");
  EXPECT_TRUE(seen.messages[3].startsWith("Invalid query JSON for the collection specified."));
  EXPECT_EQ(w->ModalResult, QDialog::Accepted);
  EXPECT_EQ(w->jsonDataSource,
            R"({"database":")" + dbName + R"(","collection":"orders","query":"{\"even\": false}"})");

  // No leaves the description as it was; a text that is no JSON object is
  // an empty description.
  for (const std::string& given : {source, std::string("not json")}) {
    whenModal([&](TfrmMongoDBView* v) {
      answer = false;
      v->close();
    });
    std::unique_ptr<TfrmDBWindow> again(frm->openDBWindow("MongoDB", description, given));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->ModalResult, QDialog::Rejected);
    EXPECT_EQ(again->jsonDataSource, given == source ? source : "{}");
  }
}

}  // namespace
