// The MongoDB window on the offscreen platform, opened by the dispatcher
// against the test server, with the stand-in as the user's shell.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "access/bson/BSONArray.h"
#include "access/bson/BSONObject.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "platform/grid/GridRows.h"
#include "platform/widgets/GridView.h"
#include "shell/core/DataFolder.h"
#include "shell/core/GridExport.h"
#include "shell/core/MongoShellRunner.h"
#include "shell/core/Settings.h"
#include "shell/forms/ChildWindowMenus.h"
#include "shell/forms/DBWindowDispatcher.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/forms/ShellFormsEnv.h"
#include "shell/forms/SqlConvertEditor.h"
#include "shell/forms/TfrmConnList.h"
#include "shell/forms/TfrmDBConfig.h"
#include "shell/forms/TfrmMain.h"
#include "shell/forms/TfrmOption.h"
#include "sql/SqlToMongo.h"
#include "support/EditorForm.h"
#include "support/EditorTyping.h"
#include "support/NextModal.h"
#include "support/PeerEnv.h"
#include "support/RowsRead.h"
#include "support/StoppedExport.h"
#include "support/TestPaths.h"
#include "support/WindowFit.h"
#include "workspaces/ConnListOpen.h"
#include "workspaces/GridStyleCheck.h"
#include "workspaces/ServerWaitCheck.h"
#include "workspaces/mongodb/MongoDBWindowKind.h"
#include "workspaces/mongodb/TfrmMongoDBView.h"
#include "workspaces/mongodb/core/MongoQueryText.h"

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
    bit64Warn = false;  // no Oracle client warning from the main window's timer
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
    description =
        std::string(R"({"dbtype":"MongoDB","host":"127.0.0.1","port":)").append(std::to_string(port)) +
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
  std::string serverCaption() const { return std::string(" (127.0.0.1:").append(std::to_string(port)) + ")"; }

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
  EXPECT_EQ(w->windowTitle().toStdString(),
            std::string("MongoDB :: 127.0.0.1:").append(std::to_string(port)));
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

  // Adding a document and adding an attribute do not look alike.
  for (auto [doc, attr] : {std::pair{w->bAddRow, w->bAddNewAttr}, std::pair{w->bAddRec1, w->bAddNewAttr1}})
    EXPECT_NE(doc->icon().pixmap(16).toImage(), attr->icon().pixmap(16).toImage());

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

// At the first-run size of the main window every page shows all its
// controls and every grid its whole captions.
TEST_F(MongoDBView, EveryPageFitsTheFirstRunWindow) {
  fill("people", 3);
  rudo::test::useDistinctStyles(*frm);
  // Opened from the connection list.
  auto* w = dynamic_cast<TfrmMongoDBView*>(rudo::test::openFromConnectionList(*frm, description));
  ASSERT_NE(w, nullptr);
  selectDatabase(w);
  selectCollection(w, "people");
  if (!w->bExpandHeader->isChecked()) w->bExpandHeader->click();
  const QList<QWidget*> pages = {w->tsView, w->tsQuery, w->tsNewCollection, w->tsIndexes,
                                 w->tsCopy, w->tsGridFS,  w->tsUsers};
  for (QWidget* page : pages) {
    if (page == w->tsView || page == w->tsQuery)
      w->pc->setCurrentWidget(page);
    else
      w->showToolPage(page);
    QTest::qWait(20);
    const QString name = page->objectName().isEmpty() ? QString::number(w->pc->indexOf(page)) : page->objectName();
    EXPECT_EQ(rudo::test::fitProblems(frm.get(), w, "mongodb-" + name).join("\n").toStdString(), "");
    EXPECT_EQ(rudo::test::childOutsideTabArea(*frm, w).toStdString(), "") << name.toStdString();
  }
  // The fourteen tree lists take the main window's grid styles, the view
  // page's grid shows them, the export menu carries pictures.
  for (const char* name : {"tlView", "tlQuery", "tlNewCollection", "tlCopy", "tlIndexKeyList", "tlGridFS", "tlUsers",
                           "tlRoles", "tlRolePrivs", "tlCollInfo", "tlDBInfo", "tlFilter", "tlDbCmd", "tlQueryTempl"})
    rudo::test::expectGridStyled(*frm, w->findChild<QTreeView*>(name));
  w->pc->setCurrentWidget(w->tsView);
  rudo::test::expectGridDrawnStyled(*frm, w->tlView);
  rudo::test::expectMenuPictures(w->popExport);
}

TEST_F(MongoDBView, F9ConvertsTheSqlOfTheQueryEditor) {
  TfrmMongoDBView* w = open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->bSQLConvert->toolTip(), "Convert SQL To MongoDB Query (F9)");
  w->pc->setCurrentWidget(w->tsQuery);
  w->mQuery->setPlainText("select * from users");
  QTest::keyClick(w->mQuery, Qt::Key_F9);
  EXPECT_EQ(crlfText(w->mQuery->toPlainText()).toStdString(),
            crlfText(QString::fromStdString(convertSqlToMongo("select * from users").command).replace("\r\n", "\n")
                         .replace('\r', '\n'))
                .toStdString());
  EXPECT_EQ(w->bSQLConvert->property("Tag").toInt(), 1);
  EXPECT_TRUE(messages.empty());

  // A rejected statement: its message, the text kept, the flag back at 0.
  w->mQuery->setPlainText("select a from");
  w->bSQLConvert->click();
  EXPECT_EQ(w->mQuery->toPlainText(), "select a from");
  EXPECT_EQ(w->bSQLConvert->property("Tag").toInt(), 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second.toStdString(), convertSqlToMongo("select a from").message);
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
  EXPECT_EQ(messages[0].second, "You must specify MongoDB shell executable file mongo");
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

// ---- The query page ----

// A MongoDB connection whose user and password hold quotes, backslashes,
// braces, every printable character, letters beyond ASCII and an emoji,
// typed into the connection dialog when its row of the connection list is
// edited: "Open Connection" logs in with them as typed, and the password in
// other letter case is refused.
TEST_F(MongoDBView, CredentialsTypedInTheConnectionDialogLogInAsTyped) {
  QString printable;
  for (char16_t c = 0x21; c < 0x7f; ++c) printable += QChar(c);
  const QString user = QString::fromUtf8("Ann \"Q\" O'Brien\\{x} 日本");
  const QString password = printable + QString::fromUtf8(" ß 🙂");
  TMongoDB* db = client.getDB(dbName);
  db->RunCommand(TBSONObject::NewFrom("createUser", Variant(user.toStdString()))
                     ->Put("pwd", Variant(password.toStdString()))
                     ->Put("roles", TBSONArray::Create()));
  const auto texts = [this] {
    QStringList list;
    for (const auto& m : messages) list << m.second;
    return list;
  };
  frm->actConnList->trigger();
  TfrmConnList* list = TfrmConnList::openWindow(*frm);
  ASSERT_NE(list, nullptr);
  list->setFocusedRow(list->list->appendConnection(description));
  struct Case {
    QString password;
    bool opens;
  } cases[] = {{password.toLower(), false}, {password, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opens ? "as typed" : "other letter case");
    rudo::test::onNextModal<TfrmDBConfig>([&](TfrmDBConfig* d) {
      d->vgMongoDBUser->clear();
      d->vgMongoDBPwd->clear();
      rudo::test::typeIntoLine(d->vgMongoDBUser, user);
      rudo::test::typeIntoLine(d->vgMongoDBPwd, c.password);
      d->bOK->click();
    });
    list->bEditConn->trigger();
    messages.clear();
    const auto before = frm->mdiArea->subWindowList().size();
    list->bOpenConn->trigger();
    QTest::qWait(10);
    if (c.opens) {
      ASSERT_EQ(frm->mdiArea->subWindowList().size(), before + 1) << texts().join("; ").toStdString();
      EXPECT_TRUE(texts().isEmpty()) << texts().join("; ").toStdString();
    } else {
      EXPECT_EQ(frm->mdiArea->subWindowList().size(), before);
      ASSERT_EQ(texts().size(), 1);
      EXPECT_TRUE(texts()[0].startsWith("MongoDB authentication failed")) << texts()[0].toStdString();
    }
  }
  db->RunCommand(TBSONObject::NewFrom("dropUser", Variant(user.toStdString())));
}

class MongoQueryPage : public MongoDBView {
 protected:
  void TearDown() override {
    for (const char* v : {"STANDIN_FIND", "STANDIN_COUNT"}) ::unsetenv(v);
    MongoDBView::TearDown();
  }
  void run(TfrmMongoDBView* w, const QString& text) {
    w->mQuery->setPlainText(text);
    w->bRunClick();
  }
  QStringList texts() const {
    QStringList list;
    for (const auto& m : messages) list << m.second;
    return list;
  }
  QStringList columns(TfrmMongoDBView* w) {
    QStringList list;
    for (int c = 0; c < w->gridQuery->columnCount(); ++c)
      if (w->gridQuery->column(c).visible) list << QString::fromStdString(w->gridQuery->column(c).caption);
    return list;
  }
};

TEST_F(MongoQueryPage, JsonQueriesWithAFieldListAndTheRefusals) {
  std::vector<IBSONObject> docs;
  for (int i = 0; i < 3; ++i) {
    IBSONObject d = TBSONObject::Create();
    d->Put("_id", i);
    d->Put("name", std::string("n").append(std::to_string(i)));
    d->Put("age", 20 + i * 10);
    d->Put("notes", "x");
    docs.push_back(d);
  }
  client.getDB(dbName)->GetCollection("people")->Insert(docs);
  TfrmMongoDBView* w = open();
  ASSERT_NE(w, nullptr);
  w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->findText("people"));

  run(w, R"({"age": {"$gt": 30}, "column_list": {"name": 1}})");
  EXPECT_EQ(gridRowCount(w->gridQuery), 1);
  EXPECT_EQ(columns(w), (QStringList{"_id", "name"}));
  EXPECT_TRUE(w->bNextPage1->isEnabled());
  run(w, "{\"age\": {\"$gt\": 10}, // all but notes\r\n \"column_list\": {\"notes\": 0}}");
  EXPECT_EQ(gridRowCount(w->gridQuery), 3);
  EXPECT_EQ(columns(w), (QStringList{"_id", "name", "age"}));

  // One selected line runs alone.
  w->mQuery->setPlainText("db.t.find().toArray()\n{\"age\": 20}");
  QTextCursor cursor = w->mQuery->textCursor();
  cursor.movePosition(QTextCursor::End);
  cursor.movePosition(QTextCursor::StartOfLine, QTextCursor::KeepAnchor);
  w->mQuery->setTextCursor(cursor);
  messages.clear();
  w->bRunClick();
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(gridRowCount(w->gridQuery), 1);

  for (const auto& [text, message] :
       {std::pair{"insert into t values (1)", "Parsing of INSERT SQL statement is not supported."},
        std::pair{"db.t.find().toArray()", "toArray() cursor method is not supported."}}) {
    messages.clear();
    run(w, text);
    ASSERT_EQ(messages.size(), 1u) << text;
    EXPECT_EQ(messages[0].second.toStdString(), message);
  }
  w->cbMongoCollection->setCurrentIndex(-1);
  messages.clear();
  run(w, R"({"age": 20})");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, "Collection is not selected.");
}

// A query saved under a file name as long as the system allows (255 bytes,
// here with letters beyond ASCII) is written as any other.
TEST_F(MongoQueryPage, AQuerySavedUnderANameAsLongAsAllowedIsWritten) {
  TfrmMongoDBView* w = open();
  ASSERT_NE(w, nullptr);
  std::string name(3, 'q');
  for (int i = 0; i < 82; ++i) name += "\xe8\xa1\xa8";  // U+8868, three bytes each
  name += ".txt";
  ASSERT_LE(name.size(), 255u);
  const std::string path = (tmp.path() / name).string();
  JsonFormHooks::setFileChooser([&](const TFileChoice&) { return QString::fromStdString(path); });
  w->mQuery->setPlainText("db.people.find()");
  messages.clear();
  w->bSaveQuery->click();
  JsonFormHooks::setFileChooser({});
  EXPECT_TRUE(texts().isEmpty()) << texts().join("; ").toStdString();
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "db.people.find()");
}

TEST_F(MongoQueryPage, ShellResultsInTheGridOrTheMemo) {
  TfrmMongoDBView* w = open();
  ASSERT_NE(w, nullptr);
  ::setenv("STANDIN_FIND", R"({ "_id" : 1, "n" : NumberLong(5) }\n{ "_id" : 2 }\n{ "_id" : 3 })", 1);
  run(w, "db.people.find()");
  EXPECT_EQ(gridRowCount(w->gridQuery), 3);
  EXPECT_EQ(w->lStatus->text(), "Collection Status :: 3 documents loaded. ");
  EXPECT_EQ(w->cbMongoCollection->currentText(), "people");
  EXPECT_EQ(w->lHeader->text().toStdString(),
            "MongoDB (Version 3.2.22) :: " + dbName + ".people" + serverCaption());
  EXPECT_FALSE(w->bNextPage1->isEnabled());
  EXPECT_TRUE(w->mOutput->isHidden());
  EXPECT_EQ(recorded("script:db = db.getSiblingDB(\"" + dbName + "\")"), 1);

  ::setenv("STANDIN_COUNT", "100", 1);
  w->seRowLimit->setValue(100);
  run(w, "db.people.count()");
  EXPECT_EQ(gridRowCount(w->gridQuery), 0);
  EXPECT_FALSE(w->mOutput->isHidden());
  EXPECT_TRUE(w->tlQuery->isHidden());
  EXPECT_EQ(w->mOutput->toPlainText(), "100");
  EXPECT_EQ(w->lStatus->text(), "Collection Status :: 0 documents loaded. ");

  run(w, "db.getCollectionNames()");
  EXPECT_EQ(gridRowCount(w->gridQuery), 2);
  EXPECT_EQ(columns(w), (QStringList{"Value"}));
  EXPECT_FALSE(w->tlQuery->isHidden());

  run(w, "syntax error here");
  EXPECT_NE(w->mOutput->toPlainText().indexOf("[thread1] SyntaxError: unexpected input: syntax error here"), -1);

  // "use" with a listed database switches the window first.
  const QString other = w->cbMongoDB->itemText(w->cbMongoDB->currentIndex() == 0 ? 1 : 0);
  run(w, "use " + other + "\ndb.getCollectionNames()");
  EXPECT_EQ(w->cbMongoDB->currentText(), other);
  EXPECT_EQ(recorded("script:db = db.getSiblingDB(\"" + other.toStdString() + "\")"), 1);

  // No run file stays behind.
  EXPECT_TRUE(std::filesystem::is_empty(getDataFolder() + "data"));
}

// A shell that does not answer: the window waits with progress and Cancel
// while another window takes a click and repaints; Cancel stops the shell
// and says so, no run file stays behind, and the next run of the same
// window shows its rows.
TEST_F(MongoQueryPage, AShellThatDoesNotAnswerCanBeCancelled) {
  TfrmMongoDBView* w = open();
  ASSERT_NE(w, nullptr);
  ::setenv("STANDIN_FIND", R"({ "_id" : 1 }\n{ "_id" : 2 })", 1);
  ::setenv("STANDIN_SLEEP", "60", 1);
  messages.clear();
  const auto start = std::chrono::steady_clock::now();
  {
    rudo::test::ServerWaitCheck wait("Waiting for the MongoDB shell...");
    run(w, "db.people.find()");
    wait.expectSeen();
  }
  ::unsetenv("STANDIN_SLEEP");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));  // not the shell's end
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second.toStdString(),
            "Cancelled while waiting for the server's answer. The MongoDB shell was stopped: what its script had "
            "done by then stays done, and its output is not shown.");
  EXPECT_EQ(gridRowCount(w->gridQuery), 0);
  EXPECT_TRUE(w->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(std::filesystem::is_empty(getDataFolder() + "data"));

  QCoreApplication::processEvents();  // the user's next click comes from the event loop
  messages.clear();
  run(w, "db.people.find()");
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(gridRowCount(w->gridQuery), 2);
}

TEST_F(MongoQueryPage, SqlIsConvertedAndRunAgain) {
  TfrmMongoDBView* w = open();
  ASSERT_NE(w, nullptr);
  // SQL the translator refuses: its message once, the text kept, nothing run.
  run(w, "select from people");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(w->mQuery->toPlainText(), "select from people");
  EXPECT_EQ(w->bSQLConvert->property("Tag").toInt(), 0);

  // SQL it converts: the editor holds the command, which runs through the shell.
  const std::string sql = "select * from people where age > 30";
  const SqlToMongoResult expected = convertSqlToMongo(sql);
  ASSERT_TRUE(expected.message.empty()) << expected.message;
  ::setenv("STANDIN_FIND", R"({ "_id" : 1, "age" : 40 })", 1);
  messages.clear();
  run(w, QString::fromStdString(sql));
  EXPECT_TRUE(messages.empty());
  QString shown = QString::fromStdString(expected.command);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar('\r'), QChar('\n'));
  EXPECT_EQ(w->mQuery->toPlainText(), shown);
  EXPECT_TRUE(w->mQuery->toPlainText().startsWith("db.people.find("));
  EXPECT_EQ(gridRowCount(w->gridQuery), 1);
  EXPECT_EQ(w->bSQLConvert->property("Tag").toInt(), 0);
}

// SQL whose command would mean something else is refused with its message,
// and nothing reaches the shell; a converted change keeps every digit of its
// numbers, and only the selected statement is replaced by the command's
// lines.
TEST_F(MongoQueryPage, RefusedSqlRunsNothingAndAConvertedChangeKeepsItsNumbers) {
  TfrmMongoDBView* w = open();
  ASSERT_NE(w, nullptr);
  auto shellRuns = [&] {
    std::ifstream in(record);
    int n = 0;
    for (std::string l; std::getline(in, l);) n += l.rfind("pid:", 0) == 0;
    return n;
  };
  for (const char* sql : {"select max(age)-min(age) from people", "select *, name from people",
                          "select name from people order by 1", "delete from people where age <> 2e308",
                          "update people set age = 1e400 where name = 'x'",
                          "update people set note = 'it''s'' where name = 'x'"}) {
    const std::string message = convertSqlToMongo(sql).message;
    ASSERT_FALSE(message.empty()) << sql;
    const int runs = shellRuns();
    messages.clear();
    run(w, sql);
    ASSERT_EQ(messages.size(), 1u) << sql;
    EXPECT_EQ(messages[0].second.toStdString(), message);
    EXPECT_EQ(w->mQuery->toPlainText(), sql);
    EXPECT_EQ(w->bSQLConvert->property("Tag").toInt(), 0);
    EXPECT_EQ(shellRuns(), runs) << sql;
  }

  const std::string sql = "update people set n = 9007199254740993 where n <> 12345678901234567";
  w->mQuery->setPlainText(QString::fromStdString("// before\n" + sql + "\n// after"));
  QTextCursor cursor(w->mQuery->document()->findBlockByNumber(1));
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  w->mQuery->setTextCursor(cursor);
  messages.clear();
  QTest::keyClick(w->mQuery, Qt::Key_F9);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(w->bSQLConvert->property("Tag").toInt(), 1);
  QString command = QString::fromStdString(convertSqlToMongo(sql).command);
  QStringList lines;
  for (const QString& piece : command.split(QStringLiteral("\r\n"))) lines << piece.trimmed();
  const QString inserted = lines.join('\n').replace(QChar('\r'), QChar('\n'));
  // The command's lines stand in front of what is left of the selected line.
  EXPECT_EQ(w->mQuery->toPlainText().toStdString(), ("// before\n" + inserted + "\n\n// after").toStdString());
  EXPECT_EQ(w->mQuery->textCursor().selectedText().replace(QChar::ParagraphSeparator, QChar('\n')), inserted);
  for (const char* part : {"$set : {\"n\" : NumberLong(\"9007199254740993\")}", "\"$nin\":[",
                           "NumberLong(\"12345678901234567\"),"})
    EXPECT_NE(w->mQuery->toPlainText().indexOf(QString::fromUtf8(part)), -1) << part;
}

using rudo::test::editorForm;
using rudo::test::typeInto;

// What the user types reaches the translator and the shell as typed: line
// breaks (typed or pasted as CR LF), no-break spaces, U+2028 and tabs inside
// literals, with and without a selection, on F8 and on F9. The shell's
// script is compared byte for byte.
TEST_F(MongoQueryPage, TypedLiteralsReachTheShellAsTyped) {
  bit64Warn = false;  // no Oracle client warning from the main window's timer while typing
  TfrmMongoDBView* w = open();
  ASSERT_NE(w, nullptr);
  // The query part of the script the stand-in read in its last run (behind
  // the lines choosing the database and the batch size), lines joined by LF.
  auto lastQuery = [&] {
    std::ifstream in(record);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
      if (l.rfind("pid:", 0) == 0) lines.clear();
      if (l.rfind("script:", 0) == 0) lines.push_back(l.substr(7));
    }
    std::string out;
    for (size_t i = 2; i < lines.size(); ++i) out += (i > 2 ? "\n" : "") + lines[i];
    return out;
  };
  const QString nbsp(QChar(0x00A0));
  const QString ls(QChar::LineSeparator);
  // The editor holds a pasted CR LF as one line break, which reads as LF.
  auto held = [](QString typed) { return typed.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); };
  // Types `text` between two other lines and selects it, or types it alone.
  auto enter = [&](const QString& text, bool selected) {
    w->mQuery->clear();
    if (!selected) {
      typeInto(w->mQuery, text);
      return;
    }
    typeInto(w->mQuery, "x = 1\n" + text + "\ny = 2");
    QTextCursor cursor(w->mQuery->document());
    cursor.setPosition(6);
    cursor.setPosition(6 + static_cast<int>(held(text).size()), QTextCursor::KeepAnchor);
    w->mQuery->setTextCursor(cursor);
    ASSERT_EQ(w->mQuery->textCursor().selectionStart(), 6);
  };

  // Shell text runs as typed.
  const QString shell = "db.people.find({t: \"Jean" + nbsp + "Dupont\", u: \"a\tb\", v: \"c" + ls +
                        "d\"},\n{t: 1})\r\ndb.people.count()";
  for (bool selected : {false, true}) {
    SCOPED_TRACE(selected ? "selected" : "whole text");
    enter(shell, selected);
    messages.clear();
    QTest::keyClick(w->mQuery, Qt::Key_F8);
    EXPECT_EQ(lastQuery(), held(shell).toStdString());
  }

  // SQL reaches the translator as typed, and its command the shell.
  const QString remove = "delete from people where _id >= 12 and t <> 'line1\nline2' and u <> 'Jean" + nbsp +
                         "Dupont' and v not in ('a" + ls + "b', 'c\td', 'e\r\nf')";
  const QString update = "update people set t = 'Jean" + nbsp + "Dupont\nx\ty" + ls + "z' where _id = 1";
  // A LIKE pattern's slash and quotes: the run drops "//" comments of the
  // code outside quoted texts.
  const QString like = "delete from people where url like 'http://%' or name like 'O''Br%' and note = 'it''s //x'";
  // The literals as the command writes them: JSON strings of the typed
  // characters (U+2028 escaped, as older shells end a line at it).
  const std::vector<std::pair<QString, std::vector<std::string>>> statements = {
      {remove, {"\"Jean\xC2\xA0" "Dupont\"", R"("line1\nline2")", R"("a\u2028b")", R"("c\td")", R"("e\nf")"}},
      {update, {"\"Jean\xC2\xA0" R"(Dupont\nx\ty\u2028z")"}},
      {like, {R"(/^http:\x2F\x2F/)", R"(/^O\x27Br/)", R"("it's //x")"}},
  };
  for (const auto& [sql, literals] : statements) {
    const std::string command = convertSqlToMongo(held(sql).toStdString()).command;
    ASSERT_FALSE(command.empty()) << sql.toStdString();
    EXPECT_EQ(command.find(R"(\r\n)"), std::string::npos) << command;
    for (const std::string& literal : literals)
      EXPECT_NE(command.find(literal), std::string::npos) << literal << " in " << command;
    for (bool selected : {false, true}) {
      SCOPED_TRACE(sql.toStdString() + (selected ? ", selected" : ", whole text"));
      // F8 converts and runs.
      enter(sql, selected);
      messages.clear();
      QTest::keyClick(w->mQuery, Qt::Key_F8);
      EXPECT_TRUE(messages.empty()) << texts().join("; ").toStdString();
      EXPECT_EQ(lastQuery(), editorForm(command, selected));
      // F9 converts; F8 then runs the command.
      enter(sql, selected);
      QTest::keyClick(w->mQuery, Qt::Key_F9);
      EXPECT_EQ(w->bSQLConvert->property("Tag").toInt(), 1);
      EXPECT_EQ(typedText(w->mQuery, selected).toStdString(), editorForm(command, selected));
      QTest::keyClick(w->mQuery, Qt::Key_F8);
      EXPECT_EQ(lastQuery(), editorForm(command, selected));
    }
  }
}

// A "use" or a "db." inside a quoted text is text, not a statement: the run
// stays on the window's database and its rows on the collection the
// command names. A "use" line of the user's own still switches.
TEST_F(MongoQueryPage, QuotedUseAndDbTextsChooseNothing) {
  bit64Warn = false;  // no Oracle client warning from the main window's timer
  TfrmMongoDBView* w = open();
  ASSERT_NE(w, nullptr);
  const std::string other = w->cbMongoDB->itemText(w->cbMongoDB->currentIndex() == 0 ? 1 : 0).toStdString();
  ASSERT_NE(other, dbName);
  ::setenv("STANDIN_FIND", R"({ "_id" : 1, "note" : "x" })", 1);
  // Each query with the collection its rows are written to: "people" where
  // they are its documents as stored, none for a removal's output or rows
  // that a second statement prints.
  const std::vector<std::pair<std::string, std::string>> queries = {
      {"delete from people where note = 'use " + other + " now'", ""},
      {"select * from people where note <> 'x\nuse " + other + " now'", "people"},
      {"delete from people where note = 'db.orders now'", ""},
      {"db.people.find({note: \"use " + other + " now\"})", "people"},
      {"db.people.find({why: 'because " + other + " now'})", "people"},
      {"db.people.find({note: \"x\",\n  n: 'use " + other + " now'})", "people"},
      {"print(\"db.orders\"); db.people.find()", ""},
      {"db.people.find({note: 'db.orders'})", "people"},
  };
  for (const auto& [text, written] : queries) {
    SCOPED_TRACE(text);
    selectDatabase(w);
    selectCollection(w, "orders");
    messages.clear();
    run(w, QString::fromStdString(text));
    EXPECT_TRUE(messages.empty()) << texts().join("; ").toStdString();
    EXPECT_EQ(w->cbMongoDB->currentText().toStdString(), dbName);
    EXPECT_EQ(recorded("script:db = db.getSiblingDB(\"" + other + "\")"), 0);
    EXPECT_EQ(w->queryPaging.source.database, dbName);
    EXPECT_EQ(w->queryPaging.source.collection, written);
    EXPECT_EQ(w->queryPaging.computedRows, written.empty());
    EXPECT_EQ(mongoQueryReadCollection(stripLineComments(typedText(w->mQuery).toStdString())), "people");
  }
  // The user's own "use" line, also below another one and indented.
  run(w, QString::fromStdString("db.people.count()\n  use " + other + "\ndb.people.find()"));
  EXPECT_EQ(w->cbMongoDB->currentText().toStdString(), other);
  EXPECT_EQ(recorded("script:db = db.getSiblingDB(\"" + other + "\")"), 1);
}

// Without a shell the window asks once; a refusal holds (for this window
// and the next) until the path is set in the program options. A query that
// needs the shell says why and leaves the user's own text in the editor.
TEST_F(MongoQueryPage, WithoutAShellTheUsersTextStaysAndTheRefusalHolds) {
  const std::string standIn = MongoDBshellExe;
  MongoDBshellExe.clear();
  int asked = 0;
  TMongoShellPathPrompt saved = setMongoShellPathPrompt([&]() -> std::optional<std::string> {
    ++asked;
    return std::nullopt;
  });
  const QString why = "You must specify MongoDB shell executable file mongo";
  TfrmMongoDBView* w = open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(texts(), (QStringList{why}));

  const QString sql = "select * from people where age > 30";
  for (const QString& text : {sql, QString("db.people.find()")}) {
    SCOPED_TRACE(text.toStdString());
    messages.clear();
    run(w, text);
    EXPECT_EQ(asked, 1) << "a refusal is not asked again";
    EXPECT_EQ(texts(), (QStringList{why}));
    EXPECT_EQ(w->mQuery->toPlainText(), text);
  }
  // Another window neither asks nor repeats the message.
  messages.clear();
  ASSERT_NE(open(), nullptr);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(texts().isEmpty());

  // A path set in the program options ends the refusal: one that names no
  // file is asked about again.
  auto setPath = [](const std::string& path) {
    TfrmOption options;
    auto* row = qobject_cast<QLineEdit*>(options.editor("MongoDBshellExe"));
    ASSERT_NE(row, nullptr);
    row->setText(QString::fromStdString(path));
    options.bOKClick();
  };
  setPath((tmp.path() / "no-such-shell").string());
  messages.clear();
  run(w, "db.people.find()");
  EXPECT_EQ(asked, 2);

  // A file that is no program: the converted statement cannot run, and the
  // editor gets the statement back.
  const std::string notAProgram = (tmp.path() / "not-a-program").string();
  std::ofstream(notAProgram) << "text";
  setPath(notAProgram);
  messages.clear();
  run(w, sql);
  EXPECT_EQ(w->mQuery->toPlainText(), sql);
  ASSERT_EQ(texts().size(), 1);
  EXPECT_NE(texts()[0], why);

  // With the shell set the statement converts and runs.
  setPath(standIn);
  ::setenv("STANDIN_FIND", R"({ "_id" : 1, "age" : 40 })", 1);
  messages.clear();
  run(w, sql);
  EXPECT_TRUE(texts().isEmpty()) << texts().join("; ").toStdString();
  EXPECT_TRUE(w->mQuery->toPlainText().startsWith("db.people.find("));
  EXPECT_EQ(gridRowCount(w->gridQuery), 1);
  EXPECT_EQ(asked, 2);
  setMongoShellPathPrompt(std::move(saved));
}

TEST_F(MongoQueryPage, FormatReplacesOrRefuses) {
  TfrmMongoDBView* w = open();
  ASSERT_NE(w, nullptr);
  w->mQuery->setPlainText(R"({"a":{"b":1}})");
  w->bFormatClick();
  EXPECT_EQ(w->mQuery->toPlainText(), "{\n  \"a\":{\n    \"b\":1\n  }\n}");
  w->mQuery->setPlainText("12");
  w->bFormatClick();
  EXPECT_EQ(w->mQuery->toPlainText(), "12");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, "Invalid JSON query document.");
}

TEST_F(MongoQueryPage, TemplatesThroughThePopup) {
  TfrmMongoDBView* w = open();
  ASSERT_NE(w, nullptr);
  const std::string path = mongoTemplatesPath();
  w->bQueryTemplClick();
  ASSERT_TRUE(w->popupQueryTempl->isVisible());
  EXPECT_EQ(w->tlQueryTempl->topLevelItemCount(), 6);
  EXPECT_EQ(w->tlQueryTempl->indexOfTopLevelItem(w->tlQueryTempl->currentItem()), 0);
  w->popupQueryTemplButtonClick(0);  // Cancel: the first close writes the built-ins
  TQueryTemplateList saved;
  ASSERT_TRUE(loadQueryTemplates(path, saved));
  EXPECT_EQ(saved.size(), 6u);

  // Adding a text differing in case and blanks reuses the row.
  w->mQuery->setPlainText("  DB.COLLECTION.find();  ");
  w->bAddTemplClick();
  EXPECT_EQ(w->tlQueryTempl->topLevelItemCount(), 6);
  EXPECT_EQ(w->tlQueryTempl->indexOfTopLevelItem(w->tlQueryTempl->currentItem()), 5);
  // Use trims; double click keeps the text as stored.
  w->tlQueryTempl->setCurrentItem(w->tlQueryTempl->topLevelItem(0));
  w->popupQueryTemplButtonClick(1);
  EXPECT_FALSE(w->popupQueryTempl->isVisible());
  EXPECT_EQ(w->mQuery->toPlainText(), "{\n  \"_id\" : { \"$in\": [ \"VALUE1\", \"VALUE2\" ] }\n}");
  w->bQueryTemplClick();
  EXPECT_EQ(w->tlQueryTempl->indexOfTopLevelItem(w->tlQueryTempl->currentItem()), 0);
  w->tlQueryTemplDblClick();
  EXPECT_EQ(w->mQuery->toPlainText(), "{\n  \"_id\" : { \"$in\": [ \"VALUE1\", \"VALUE2\" ] }\n}   ");

  // An emptied row and the "Add" skeleton vanish from list and file.
  w->bQueryTemplClick();
  w->popupQueryTemplButtonClick(3);
  EXPECT_EQ(w->tlQueryTempl->topLevelItemCount(), 7);
  w->tlQueryTempl->topLevelItem(2)->setText(0, "   ");
  w->popupQueryTemplButtonClick(0);
  EXPECT_EQ(w->tlQueryTempl->topLevelItemCount(), 5);
  ASSERT_TRUE(loadQueryTemplates(path, saved));
  EXPECT_EQ(saved.size(), 5u);
  EXPECT_EQ(saved.back().text, "db.collection.find();");
}

TEST_F(MongoQueryPage, DatabaseCommandsAndCompletion) {
  IBSONObject d = TBSONObject::Create();
  d->Put("_id", 1);
  d->Put("name", "ann");
  client.getDB(dbName)->GetCollection("people")->Insert(d);
  TfrmMongoDBView* w = open();
  ASSERT_NE(w, nullptr);
  w->bDbCmdClick();
  ASSERT_TRUE(w->popupDbCmd->isVisible());
  QStringList names;
  for (int i = 0; i < w->tlDbCmd->topLevelItemCount(); ++i) names << w->tlDbCmd->topLevelItem(i)->text(0);
  EXPECT_EQ(names, (QStringList{"aggregate", "buildInfo", "count", "listDatabases", "ping", "serverStatus"}));
  EXPECT_EQ(w->tlDbCmd->topLevelItem(3)->checkState(1), Qt::Checked);
  w->eFindCmd->setText("Data");
  w->bFindCmdClick();
  EXPECT_FALSE(w->tlDbCmd->topLevelItem(3)->isHidden());
  EXPECT_TRUE(w->tlDbCmd->topLevelItem(4)->isHidden());

  // A command used twice selects the second insertion.
  const QString c = R"(db.runCommand( { "ping" : <Command parameters> } ))";
  w->mQuery->setPlainText("x\n");
  QTextCursor cursor = w->mQuery->textCursor();
  cursor.movePosition(QTextCursor::End);
  w->mQuery->setTextCursor(cursor);
  w->tlDbCmd->setCurrentItem(w->tlDbCmd->topLevelItem(4));
  w->bUseCmdClick();
  EXPECT_FALSE(w->popupDbCmd->isVisible());
  EXPECT_EQ(w->mQuery->textCursor().selectedText(), c);
  cursor = w->mQuery->textCursor();
  cursor.movePosition(QTextCursor::End);
  cursor.insertText("\n");
  w->mQuery->setTextCursor(cursor);
  w->bDbCmdClick();
  w->tlDbCmd->setCurrentItem(w->tlDbCmd->topLevelItem(4));
  w->bUseCmdClick();
  EXPECT_EQ(w->mQuery->toPlainText(), "x\n" + c + "\n" + c);
  EXPECT_EQ(w->mQuery->textCursor().selectionStart(), 3 + c.size());

  // Completion over the editor.
  w->mQuery->setPlainText("db.people.find(");
  cursor = w->mQuery->textCursor();
  cursor.movePosition(QTextCursor::End);
  w->mQuery->setTextCursor(cursor);
  EXPECT_EQ(w->mQueryGetAutoCompletionList(), (QStringList{"_id", "name"}));
  w->mQueryInsertAutoCompletionEntry("name");
  EXPECT_EQ(w->mQuery->toPlainText(), "db.people.find(\"name\" : \"\", ");
  w->mQuery->setPlainText("db.");
  cursor = w->mQuery->textCursor();
  cursor.movePosition(QTextCursor::End);
  w->mQuery->setTextCursor(cursor);
  const QStringList dbList = w->mQueryGetAutoCompletionList();
  ASSERT_GE(dbList.size(), 3);
  EXPECT_EQ(dbList.mid(0, 2), (QStringList{"db.orders", "db.people"}));

  // F8 runs the query while the completion list is open, and closes it.
  w->mQuery->setPlainText("db.people.find");
  cursor = w->mQuery->textCursor();
  cursor.movePosition(QTextCursor::End);
  w->mQuery->setTextCursor(cursor);
  QTest::keyClick(w->mQuery, Qt::Key_ParenLeft);
  QWidget* popup = w->queryCompleter->popup();
  ASSERT_TRUE(QTest::qWaitFor([popup] { return popup->isVisible(); }, 30000));
  int runs = 0;
  QObject::connect(w->bRun, &QToolButton::clicked, [&] { ++runs; });
  QTest::keyClick(popup, Qt::Key_F8);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(popup->isVisible());
}

namespace {

// A load of the document grid, from the collection list, from a JSON query
// and from a list the shell printed, cancelled while its second document is
// read: the grid keeps the documents read up to it, in the server's order
// and as stored, and the status line counts them.
TEST_F(MongoQueryPage, ALoadCancelledDuringADocumentStopsAfterThatDocument) {
  fill("orders", 30);
  std::vector<IBSONObject> stored;
  for (IMongoDBCursor c = client.getDB(dbName)->GetCollection("orders")->Find(); c->HasNext();)
    stored.push_back(c->Next());
  ASSERT_EQ(stored.size(), 30u);
  TfrmMongoDBView* w = open();
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setValue(100);
  // The shell prints the documents as one list.
  std::string printed = "[";
  for (const IBSONObject& d : stored)
    printed.append(printed.size() > 1 ? ", " : " ")
        .append("{ \"_id\" : ")
        .append(std::to_string(d->Find("_id")->GetAsInt64()))
        .append(", \"even\" : ")
        .append(d->Find("even")->GetAsBoolean() ? "true" : "false")
        .append(" }");
  printed.append(" ]");
  ::setenv("STANDIN_FIND", printed.c_str(), 1);
  struct Case {
    const char* load;
    std::function<void()> run;
    GridModel* grid;
    const char* status;
  };
  const std::vector<Case> cases = {
      {"the collection", [&] { selectCollection(w, "orders"); }, w->gridView,
       "Collection Status :: 2 of total 30 documents loaded. "},
      {"a JSON query", [&] { run(w, "{}"); }, w->gridQuery,
       "Collection Status :: 2 of total 30 documents loaded. "},
      {"the shell's list", [&] { run(w, "db.orders.find()"); }, w->gridQuery,
       "Collection Status :: 2 documents loaded. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.load);
    messages.clear();
    GridModel* grid = c.grid;
    rudo::test::CancelOnceStored second([grid] { return rudo::test::rowsRead(*grid) >= 2; });
    c.run();
    EXPECT_TRUE(second.pressed());
    EXPECT_TRUE(messages.empty());
    const std::vector<GridRow*> rows = shownGridRows(*grid);
    ASSERT_EQ(rows.size(), 2u);
    const int id = columnIndexByName(grid, "_id"), even = columnIndexByName(grid, "even");
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i]->value(id).asString(), std::to_string(stored[i]->Find("_id")->GetAsInt64()));
      EXPECT_EQ(rows[i]->value(even).asString(), stored[i]->Find("even")->GetAsBoolean() ? "True" : "False");
    }
    EXPECT_EQ(w->lStatus->text(), c.status);
    EXPECT_TRUE(w->isEnabled());
  }
}

}  // namespace
