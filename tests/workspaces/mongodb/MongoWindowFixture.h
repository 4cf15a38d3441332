#pragma once

// The MongoDB window on the offscreen platform against the test server, for
// the tests of its pages: the stand-in shell answers as a 2.x server, so the
// window lists the collections the server really holds; messages are
// collected (ShellFormsEnv) and the desktop's "open" is recorded.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "access/mongo/Mongo.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "access/mongo/MongoDBCursor.h"
#include "shell/core/Settings.h"
#include "shell/core/ShellOpen.h"
#include "shell/forms/DBWindowDispatcher.h"
#include "shell/forms/ShellFormsEnv.h"
#include "shell/forms/TfrmMain.h"
#include "support/PeerEnv.h"
#include "support/TestPaths.h"
#include "workspaces/mongodb/MongoDBWindowKind.h"
#include "workspaces/mongodb/TfrmMongoDBView.h"

class MongoWindowTest : public ShellFormsEnv {
 protected:
  void SetUp() override {
    ShellFormsEnv::SetUp();
    setDefaultSettings();
    bit64Warn = false;  // no Oracle client warning from the main window's timer
    bit64Warn = false;  // no Oracle client warning from the main window's timer
    MongoDBshellExe = (rudo::test::sourceDir() / "tests/shell/core/mongo-shell-stand-in.sh").string();
    ::setenv("STANDIN_VERSION", "2.6.12", 1);
    previous = registerDBWindowKind("MongoDB", openMongoDBWindow);
    previousOpener = setShellOpener([this](const QUrl& url) {
      opened.push_back(url.toLocalFile().toStdString());
      return true;
    });
    const int port = rudo::test::peerPort("mongo");
    dbName = std::string("page_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    client.SetTimeouts(5000, 20000);
    client.Connect("127.0.0.1", port);
    client.dropDatabase(dbName);
    db = client.getDB(dbName);
    description = R"({"dbtype":"MongoDB","host":"127.0.0.1","port":)" + std::to_string(port) +
                  R"(,"database":")" + dbName + R"("})";
    frm = std::make_unique<TfrmMain>();
    frm->show();
  }
  void TearDown() override {
    frm.reset();
    registerDBWindowKind("MongoDB", std::move(previous));
    setShellOpener(std::move(previousOpener));
    for (const char* v : {"STANDIN_VERSION", "STANDIN_INDEXES"}) ::unsetenv(v);
    for (const std::string& name : {dbName, dbName + "_new"}) {
      try {
        client.dropDatabase(name);
      } catch (...) {
      }
    }
    ShellFormsEnv::TearDown();
  }

  // The window on the test database, with `collection` selected when given.
  TfrmMongoDBView* open(const QString& collection = {}) {
    auto* w = dynamic_cast<TfrmMongoDBView*>(frm->openDBWindow("MongoDB", description, "MDIChildType"));
    if (!w) return nullptr;
    w->cbMongoDB->setCurrentIndex(w->cbMongoDB->findText(QString::fromStdString(dbName)));
    w->cbMongoDBChange();
    if (!collection.isEmpty()) {
      w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->findText(collection));
      w->cbMongoCollectionChange(w->cbMongoCollection);
    }
    messages.clear();
    return w;
  }
  template <class T>
  static T* part(TfrmMongoDBView* w) {
    return w->findChild<T*>();
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> list;
    for (const auto& m : messages) list.push_back(m.second.toStdString());
    return list;
  }
  static QStringList items(const QComboBox* box) {
    QStringList list;
    for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
    return list;
  }
  static QStringList column(const QTreeWidget* tree, int c) {
    QStringList list;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) list << tree->topLevelItem(i)->text(c);
    return list;
  }
  std::vector<IBSONObject> all(const char* collection) {
    std::vector<IBSONObject> docs;
    IMongoDBCursor c = db->GetCollection(collection)->Find();
    while (c->HasNext()) docs.push_back(c->Next());
    return docs;
  }

  // The collection box moved off the collection a tool page lists while
  // the page stays shown, as the user can: the data page (on the collection
  // the window opened on) holds a change not posted in the column
  // `caption`; a shell run on `listed` moves the box there; `openPage`
  // opens the page on it; then the user picks `third` and keeps the change
  // (No), which puts the box back on the data page's collection.
  void moveBoxOffListed(TfrmMongoDBView* w, const char* caption, const QString& listed, const QString& third,
                        const std::function<void()>& openPage) {
    GridModel* g = w->gridView;
    const int column = g->columnOfCaption(caption);
    ASSERT_GE(column, 0) << caption;
    g->setData(g->indexOf(g->rowAt(g->index(0, 0)), column), QString("pending"), Qt::EditRole);
    const QString shown = w->cbMongoCollection->currentText();
    ::setenv("STANDIN_FIND", R"({ "_id" : 1 })", 1);
    w->pc->setCurrentWidget(w->tsQuery);
    w->mQuery->setPlainText("db." + listed + ".find()");
    w->bRunClick();
    ::unsetenv("STANDIN_FIND");
    ASSERT_EQ(w->cbMongoCollection->currentText(), listed);
    openPage();
    const bool before = answer;
    answer = false;
    w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->findText(third));
    w->cbMongoCollectionChange(w->cbMongoCollection);
    answer = before;
    ASSERT_EQ(w->cbMongoCollection->currentText(), shown);
    ASSERT_EQ(g->changeList().size(), 1u);
    messages.clear();
  }

  TDBWindowFactory previous;
  TShellOpener previousOpener;
  std::vector<std::string> opened;
  std::unique_ptr<TfrmMain> frm;
  TMongo client;
  TMongoDB* db = nullptr;
  std::string dbName, description;
};
