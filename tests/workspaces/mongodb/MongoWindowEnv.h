#pragma once

// A MongoDB window on the offscreen platform, opened by the dispatcher against
// the test server with the stand-in as the user's shell, on a database of
// the test's own holding "people" (three documents) and showing its
// documents on the data page.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <functional>
#include <memory>

#include "access/bson/BSONObject.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "platform/grid/GridRows.h"
#include "platform/widgets/GridView.h"
#include "shell/core/Settings.h"
#include "shell/forms/DBWindowDispatcher.h"
#include "shell/forms/ShellFormsEnv.h"
#include "shell/forms/TfrmMain.h"
#include "shell/forms/TfrmViewJSON.h"
#include "support/PeerEnv.h"
#include "support/TestPaths.h"
#include "workspaces/mongodb/MongoDBWindowKind.h"
#include "workspaces/mongodb/TfrmMongoDBView.h"

class MongoWindowEnv : public ShellFormsEnv {
 protected:
  void SetUp() override {
    ShellFormsEnv::SetUp();
    setDefaultSettings();
    bit64Warn = false;  // no Oracle client warning from the main window's timer
    bit64Warn = false;  // no Oracle client warning from the main window's timer
    MongoDBshellExe = (rudo::test::sourceDir() / "tests/shell/core/mongo-shell-stand-in.sh").string();
    ::setenv("STANDIN_RECORD", (tmp.path() / "record.txt").c_str(), 1);
    ::setenv("STANDIN_COLLECTIONS", R"(["people"])", 1);
    previous = registerDBWindowKind("MongoDB", openMongoDBWindow);
    const int port = rudo::test::peerPort("mongo");
    dbName = std::string("edit_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    client.SetTimeouts(5000, 20000);
    client.Connect("127.0.0.1", port);
    client.dropDatabase(dbName);
    people = client.getDB(dbName)->GetCollection("people");
    for (int i = 0; i < 3; ++i)
      people->Insert(TBSONObject::NewFrom("_id", i)->Put("name", std::string("n").append(std::to_string(i))));
    description =
        std::string(R"({"dbtype":"MongoDB","host":"127.0.0.1","port":)").append(std::to_string(port)) +
        R"(,"database":")" + dbName + R"("})";
    frm = std::make_unique<TfrmMain>();
    frm->show();
    w = dynamic_cast<TfrmMongoDBView*>(frm->openDBWindow("MongoDB", description, "MDIChildType"));
    ASSERT_NE(w, nullptr);
    w->cbMongoDB->setCurrentIndex(w->cbMongoDB->findText(QString::fromStdString(dbName)));
    w->cbMongoDBChange();
    w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->findText("people"));
    w->cbMongoCollectionChange(w->cbMongoCollection);
  }
  void TearDown() override {
    frm.reset();
    registerDBWindowKind("MongoDB", std::move(previous));
    for (const char* v : {"STANDIN_RECORD", "STANDIN_COLLECTIONS"}) ::unsetenv(v);
    try {
      client.dropDatabase(dbName);
    } catch (...) {
    }
    ShellFormsEnv::TearDown();
  }

  // The page's grid, its columns by caption, its rows as shown.
  static int col(GridModel* g, const char* caption) { return columnIndexByName(g, caption); }
  static GridRow* shown(GridModel* g, int i) { return g->rowAt(g->index(i, 0)); }
  static std::string status(GridModel* g, GridRow* r) {
    const Variant s = g->rowStatus(r);
    return s.isText() ? s.text() : std::string();
  }
  // Edits a cell as the grid's editor does.
  static void type(GridModel* g, GridRow* r, const char* caption, const QString& text) {
    g->setData(g->indexOf(r, col(g, caption)), text, Qt::EditRole);
  }
  void focus(GridModel* g, GridRow* r, const char* caption) {
    GridView* view = g == w->gridView ? w->tlView : w->tlQuery;
    g->setFocusedRow(r);
    view->setCurrentIndex(g->indexOf(r, col(g, caption)));
  }
  // Presses OK (after `edit`) in the JSON viewer once it is shown; Cancel
  // when `confirm` is false.
  void whenViewer(std::function<void(TfrmViewJSON*)> edit, bool confirm = true) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, edit = std::move(edit), confirm] {
      auto* v = dynamic_cast<TfrmViewJSON*>(QApplication::activeModalWidget());
      if (!v) return;
      timer->stop();
      timer->deleteLater();
      if (edit) edit(v);
      if (confirm)
        v->bOKClick();
      else
        v->bCancelClick();
    });
    timer->start(10);
  }
  std::vector<QString> texts() const {
    std::vector<QString> list;
    for (const auto& m : messages) list.push_back(m.second);
    return list;
  }

  TDBWindowFactory previous;
  std::unique_ptr<TfrmMain> frm;
  TMongo client;
  TMongoCollection* people = nullptr;
  std::string dbName, description;
  TfrmMongoDBView* w = nullptr;
};

