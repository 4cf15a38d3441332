// Which stored document an edit reaches, and what happens to edits the user
// has not posted: a sub-document "_id" through the JSON viewer, members whose
// names differ only in letter case (edited and exported), a deleted row whose
// document is already gone, a collection switch or refresh with pending
// edits, and a 16 MB document's cells.

#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "access/bson/BSONArray.h"
#include "access/bson/BSONItem.h"
#include "access/bson/DocumentConversions.h"
#include "shell/core/CellTyping.h"
#include "shell/core/JsonTree.h"
#include "workspaces/mongodb/core/MongoDocumentGrid.h"
#include "workspaces/mongodb/core/MongoGridEdit.h"
#include "workspaces/mongodb/core/MongoJsonTransfer.h"
#include "workspaces/mongodb/core/MongoWindowRules.h"
#include "shell/forms/TfrmProgress.h"
#include "MongoWindowEnv.h"

namespace {

class MongoIdentity : public MongoWindowEnv {
 protected:
  // Stores the documents in "people" (instead of the three) and browses it.
  void browse(const std::vector<IBSONObject>& documents) {
    client.getDB(dbName)->RunCommand(TBSONObject::NewFrom("drop", "people"));
    for (const IBSONObject& d : documents) people->Insert(d);
    answer = true;
    w->cbMongoCollectionChange(w->bRefresh);
    messages.clear();
  }
  static int exact(GridModel* g, const char* caption) { return mongoColumnOfName(*g, caption); }
  GridRow* rowWhere(GridModel* g, const char* caption, const std::string& text) {
    const int c = exact(g, caption);
    for (int i = 0; i < g->rowCount(QModelIndex()); ++i)
      if (cellTextOf(shown(g, i)->value(c)) == text) return shown(g, i);
    return nullptr;
  }
  void post() {
    answer = true;
    messages.clear();
    w->bPostChanges->click();
  }
};

// View JSON on a row whose "_id" is a sub-document: a change reaches that
// document (no second one, its "_id" untouched); OK without a change marks
// nothing and writes nothing.
TEST_F(MongoIdentity, SubDocumentIdThroughTheViewer) {
  IBSONObject id = TBSONObject::NewFrom("a", 1)->Put("b", "x");
  browse({TBSONObject::NewFrom("_id", id)->Put("v", 1)->Put("w", "keep")});
  GridModel* g = w->gridView;
  GridRow* row = shown(g, 0);
  focus(g, row, "v");
  whenViewer(nullptr);
  w->bJSONView->click();
  EXPECT_TRUE(g->changeList().empty());
  EXPECT_FALSE(w->bPostChanges->isEnabled());

  whenViewer([](TfrmViewJSON* v) {
    auto doc = nlohmann::ordered_json::parse(v->memoJSON->toPlainText().toStdString());
    doc["v"] = 2;
    v->memoJSON->setPlainText(QString::fromStdString(doc.dump()));
  });
  w->bJSONView->click();
  EXPECT_EQ(status(g, row), kStatusChanged);
  post();
  EXPECT_EQ(texts(), std::vector<QString>{"Are you sure to post data changes to the current collection?"});
  EXPECT_EQ(people->Count(), 1);
  IBSONObject stored = people->FindOne(TBSONObject::NewFrom("_id", id));
  ASSERT_TRUE(stored && stored->Count() > 0);
  EXPECT_EQ(stored->Find("v")->GetAsInt64(), 2);
  EXPECT_EQ(stored->Find("w")->GetAsString(), "keep");
  EXPECT_EQ(stored->Find("_id")->GetAsBSONObject()->AsJson(), id->AsJson());

  // Again, now without a change: nothing to post, no duplicate key.
  whenViewer(nullptr);
  w->bJSONView->click();
  EXPECT_TRUE(g->changeList().empty());
}

// "tw" and "TW" each have their own column: a cell edit reaches its own
// member, and the grid's JSON export writes both under their names.
TEST_F(MongoIdentity, CaseTwinsKeepTheirOwnColumns) {
  IBSONObject doc = TBSONObject::NewFrom("_id", 3);
  appendBsonMember(*doc, "tw", Variant(1));
  appendBsonMember(*doc, "TW", Variant(2));
  appendBsonMember(*doc, "Tw", Variant("three"));
  browse({doc});
  GridModel* g = w->gridView;
  ASSERT_GE(exact(g, "tw"), 0);
  ASSERT_GE(exact(g, "TW"), 0);
  ASSERT_GE(exact(g, "Tw"), 0);
  GridRow* row = shown(g, 0);
  EXPECT_EQ(cellTextOf(row->value(exact(g, "tw"))), "1");
  EXPECT_EQ(cellTextOf(row->value(exact(g, "TW"))), "2");

  g->setData(g->indexOf(row, exact(g, "TW")), QString("5"), Qt::EditRole);
  post();
  IBSONObject stored = people->FindOne(TBSONObject::NewFrom("_id", 3));
  ASSERT_EQ(stored->Count(), 4);
  EXPECT_EQ(stored->GetItem(1)->Name(), "tw");
  EXPECT_EQ(stored->GetItem(1)->GetAsInt64(), 1);
  EXPECT_EQ(stored->GetItem(1)->ValueType(), bvtInteger);
  EXPECT_EQ(stored->GetItem(2)->Name(), "TW");
  EXPECT_EQ(stored->GetItem(2)->GetAsInt64(), 5);
  EXPECT_EQ(stored->GetItem(3)->Name(), "Tw");
  EXPECT_EQ(stored->GetItem(3)->GetAsString(), "three");

  const std::string path = (tmp.path() / "grid.json").string();
  ASSERT_TRUE(exportMongoGridJson(*g, path, true, nullptr).error.empty());
  std::ifstream in(path);
  const auto exported = nlohmann::ordered_json::parse(in);
  EXPECT_EQ(exported.value("tw", 0), 1);
  EXPECT_EQ(exported.value("TW", 0), 5);
  EXPECT_EQ(exported.value("Tw", ""), "three");
}

// A deleted row whose document another client removed first: reported once,
// off the change list, and the user's other edit is written.
TEST_F(MongoIdentity, VanishedDeletedRowThenAGoodEdit) {
  GridModel* g = w->gridView;
  focus(g, rowWhere(g, "name", "n0"), "name");
  w->bDeleteRow->click();
  type(g, rowWhere(g, "name", "n1"), "name", "n1b");
  people->Remove(TBSONObject::NewFrom("_id", 0));
  post();
  EXPECT_EQ(texts(), (std::vector<QString>{"Are you sure to post data changes to the current collection?",
                                           QString::fromStdString(mongoDocumentNotRemovedText(Variant(0)))}));
  EXPECT_EQ(people->FindOne(TBSONObject::NewFrom("_id", 1))->Find("name")->GetAsString(), "n1b");
  EXPECT_TRUE(g->changeList().empty());
  EXPECT_FALSE(w->bPostChanges->isEnabled());
  // The status line counts the rows shown.
  EXPECT_TRUE(w->lStatus->text().endsWith(" of total 2")) << w->lStatus->text().toStdString();

  // A later edit posts without the old report.
  type(g, rowWhere(g, "name", "n2"), "name", "n2b");
  post();
  EXPECT_EQ(texts(), std::vector<QString>{"Are you sure to post data changes to the current collection?"});
  EXPECT_EQ(people->FindOne(TBSONObject::NewFrom("_id", 2))->Find("name")->GetAsString(), "n2b");
}

// Choosing the collection again, or Refresh, with unposted changes asks as
// closing does; No keeps the changes and the grid.
TEST_F(MongoIdentity, SwitchingWithPendingEditsAsks) {
  GridModel* g = w->gridView;
  type(g, rowWhere(g, "name", "n0"), "name", "pending");
  const QString question = QString::fromStdString(mongoUnpostedChangesQuestion(w->windowTitle().toStdString()));
  for (QObject* sender : {static_cast<QObject*>(w->cbMongoCollection), static_cast<QObject*>(w->bRefresh)}) {
    messages.clear();
    answer = false;
    w->cbMongoCollectionChange(sender);
    EXPECT_EQ(texts(), std::vector<QString>{question});
    EXPECT_EQ(g->changeList().size(), 1u);
    EXPECT_NE(rowWhere(g, "name", "pending"), nullptr);
    EXPECT_EQ(w->cbMongoCollection->currentText(), "people");
  }
  // Paging keeps the rows: nothing to ask.
  messages.clear();
  w->cbMongoCollectionChange(w->bNextPage);
  EXPECT_TRUE(texts().empty());
  // Yes drops them and loads afresh.
  messages.clear();
  answer = true;
  w->cbMongoCollectionChange(w->bRefresh);
  EXPECT_EQ(texts(), std::vector<QString>{question});
  EXPECT_TRUE(g->changeList().empty());
  EXPECT_EQ(rowWhere(g, "name", "pending"), nullptr);
  EXPECT_EQ(people->FindOne(TBSONObject::NewFrom("_id", 0))->Find("name")->GetAsString(), "n0");
}

// A document the decoder refuses: its message comes after the progress
// window has closed, and the status line counts the rows shown.
TEST_F(MongoIdentity, SkippedDocumentMessageAfterTheProgressWindow) {
  TMongoDB* database = client.getDB(dbName);
  database->RunCommand(TBSONObject::NewFrom("drop", "people"));
  for (int i = 0; i < 25; ++i) {
    if (i == 12)
      database->RunCommand(TBSONObject::NewFrom("rudoTestDeepDocument", "people")->Put("_id", i)->Put("depth", 250));
    else
      people->Insert(TBSONObject::NewFrom("_id", i)->Put("name", std::string("n").append(std::to_string(i))));
  }
  std::vector<bool> progressShown;
  setMessageHandler([&progressShown, this](TMessageKind kind, const QString& text) {
    bool shown = false;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (qobject_cast<TfrmProgress*>(top) && top->isVisible()) shown = true;
    progressShown.push_back(shown);
    messages.emplace_back(kind, text);
    return answer;
  });
  w->seRowLimit->setValue(100);
  messages.clear();
  w->cbMongoCollectionChange(w->bRefresh);
  ASSERT_EQ(texts().size(), 1u);
  EXPECT_TRUE(texts()[0].startsWith("Document 13 could not be read and was skipped: "));
  EXPECT_EQ(progressShown, std::vector<bool>{false});
  EXPECT_EQ(w->lStatus->text(), "Collection Status :: 24 of total 24 documents loaded. ");
  EXPECT_EQ(w->gridView->rowCount(QModelIndex()), 24);
}

// A document of nearly 16 MB: its large cell shows a bounded text, so the
// window answers once its rows are shown. The times are printed (they are
// measured here, not asserted).
TEST_F(MongoIdentity, LargeDocumentShowsABoundedCell) {
  IBSONArray list = TBSONArray::Create();
  const std::string chunk(1000, 'x');
  for (int i = 0; i < 15000; ++i) list->Put(Variant(chunk + std::to_string(i)));
  IBSONObject big = TBSONObject::NewFrom("_id", 1)->Put("name", "big")->Put("list", Variant(list));
  client.getDB(dbName)->RunCommand(TBSONObject::NewFrom("drop", "people"));
  people->Insert(big);
  people->Insert(TBSONObject::NewFrom("_id", 2)->Put("name", "small"));

  QElapsedTimer clock;
  clock.start();
  w->cbMongoCollectionChange(w->bRefresh);
  const qint64 loaded = clock.restart();
  GridModel* g = w->gridView;
  GridRow* row = rowWhere(g, "name", "big");
  ASSERT_NE(row, nullptr);
  const QModelIndex cell = g->indexOf(row, exact(g, "list"));
  const QString shownText = g->data(cell, Qt::DisplayRole).toString();
  EXPECT_LE(shownText.size(), 4096 + 3);
  EXPECT_TRUE(shownText.endsWith("..."));
  // The whole value stays in the cell for the editors.
  EXPECT_GT(g->data(cell, Qt::EditRole).toString().size(), 15'000'000);

  w->tlView->setCurrentIndex(cell);
  w->tlView->viewport()->repaint();
  QApplication::processEvents();
  const qint64 clicked = clock.restart();
  for (int i = 0; i < 10; ++i) w->tlView->viewport()->repaint();
  const qint64 painted = clock.restart();
  std::printf("16 MB document: load %lld ms, row click and paint %lld ms, ten repaints %lld ms\n",
              static_cast<long long>(loaded), static_cast<long long>(clicked), static_cast<long long>(painted));
}

// Another client's change between the read and the post: the write finds
// the document no longer as read, reports the conflict, leaves the other
// client's change, and keeps the user's edit marked. A list holding the value
// as read, a list holding the read list, a removed member, a changed
// sub-document and a member the user adds that the other client stored first
// all count as changes.
TEST_F(MongoIdentity, AnotherClientsChangeIsAConflictOnEveryWrite) {
  auto document = [] {
    IBSONArray list = TBSONArray::Create();
    list->Put(Variant(1));
    list->Put(Variant(2));
    return TBSONObject::NewFrom("_id", 1)
        ->Put("name", "a")
        ->Put("n", 5)
        ->Put("list", Variant(list))
        ->Put("sub", TBSONObject::NewFrom("x", 1)->Put("y", 2))
        ->Put("z", Variant::Null());
  };
  auto set = [this](const char* name, Variant value) {
    people->Update(TBSONObject::NewFrom("_id", 1), TBSONObject::NewFrom("$set", TBSONObject::NewFrom(name, value)));
  };
  IBSONArray holding = TBSONArray::Create();
  holding->Put(Variant(5));
  holding->Put(Variant(6));
  IBSONArray nested = TBSONArray::Create();
  nested->Put(Variant(document()->Find("list")->GetAsBSONArray()));
  struct Case {
    const char* what;
    std::function<void()> other;
  };
  const std::vector<Case> cases = {
      {"a number changed", [&] { set("n", Variant(6)); }},
      {"a number put in a list", [&] { set("n", Variant(holding)); }},
      {"a list put in a list", [&] { set("list", Variant(nested)); }},
      {"a sub-document changed", [&] { set("sub", Variant(TBSONObject::NewFrom("x", 1)->Put("y", 3))); }},
      {"a Null member removed",
       [&] {
         people->Update(TBSONObject::NewFrom("_id", 1), TBSONObject::NewFrom("$unset", TBSONObject::NewFrom("z", "")));
       }},
  };
  enum class Edit { Cell, Viewer, Delete, NewMember };
  for (Edit edit : {Edit::Cell, Edit::Viewer, Edit::Delete, Edit::NewMember})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) +
                   std::string(", edit ").append(std::to_string(static_cast<int>(edit))));
      browse({document()});
      GridModel* g = w->gridView;
      GridRow* row = shown(g, 0);
      std::string expected = mongoDocumentConflictText(Variant(1));
      switch (edit) {
        case Edit::Cell:
          type(g, row, "name", "b");
          break;
        case Edit::Viewer:
          focus(g, row, "name");
          whenViewer([](TfrmViewJSON* v) {
            auto doc = nlohmann::ordered_json::parse(v->memoJSON->toPlainText().toStdString());
            doc["name"] = "b";
            v->memoJSON->setPlainText(QString::fromStdString(doc.dump()));
          });
          w->bJSONView->click();
          break;
        case Edit::Delete:
          focus(g, row, "name");
          w->bDeleteRow->click();
          expected = mongoDocumentConflictNotRemovedText(Variant(1));
          break;
        case Edit::NewMember:
          w->eNewAttrName->setText("extra");
          w->popupNewAttrButtonClick(1);
          type(g, row, "extra", "mine");
          break;
      }
      ASSERT_EQ(g->changeList().size(), 1u);
      IBSONObject before;
      c.other();
      if (edit == Edit::NewMember) set("extra", Variant("theirs"));
      before = people->FindOne(TBSONObject::NewFrom("_id", 1));
      post();
      EXPECT_EQ(texts(), (std::vector<QString>{"Are you sure to post data changes to the current collection?",
                                               QString::fromStdString(expected)}));
      // The other client's document stays as it stored it, and the user's
      // edit stays marked, unposted.
      EXPECT_EQ(people->FindOne(TBSONObject::NewFrom("_id", 1))->AsJson(), before->AsJson());
      EXPECT_EQ(g->changeList().size(), 1u);
      EXPECT_EQ(status(g, g->changeList()[0]), edit == Edit::Delete ? kStatusDeleted : kStatusChanged);
    }
}

// Without another client's change the guard never stands in the way: a row
// is edited and posted twice, then deleted, all written.
TEST_F(MongoIdentity, EditsAfterAPostAreGuardedByWhatWasWritten) {
  IBSONArray list = TBSONArray::Create();
  list->Put(Variant(1));
  browse({TBSONObject::NewFrom("_id", 1)->Put("name", "a")->Put("list", Variant(list))->Put("z", Variant::Null())});
  GridModel* g = w->gridView;
  type(g, shown(g, 0), "name", "b");
  type(g, shown(g, 0), "z", "now");
  post();
  EXPECT_EQ(texts(), std::vector<QString>{"Are you sure to post data changes to the current collection?"});
  type(g, shown(g, 0), "name", "c");
  type(g, shown(g, 0), "list", "[1, 2]");
  type(g, shown(g, 0), "z", "");
  post();
  EXPECT_EQ(texts(), std::vector<QString>{"Are you sure to post data changes to the current collection?"});
  IBSONObject stored = people->FindOne(TBSONObject::NewFrom("_id", 1));
  EXPECT_EQ(stored->Find("name")->GetAsString(), "c");
  EXPECT_EQ(stored->Find("list")->GetAsBSONArray()->Count(), 2);
  EXPECT_EQ(stored->Find("z"), nullptr);
  focus(g, shown(g, 0), "name");
  w->bDeleteRow->click();
  post();
  EXPECT_EQ(texts(), std::vector<QString>{"Are you sure to post data changes to the current collection?"});
  EXPECT_EQ(people->Count(), 0);
}

// Rows of the shell's output are guarded by the members the shell prints
// back exactly: another client's change to one is a conflict; with none, the
// edit is written.
TEST_F(MongoIdentity, ShellRowsReportAnotherClientsChange) {
  auto run = [this] {
    browse({TBSONObject::NewFrom("_id", 1)->Put("name", "a")->Put("n", 5)->Put("sub", TBSONObject::NewFrom("x", 1))});
    ::setenv("STANDIN_FIND", R"({ "_id" : 1, "name" : "a", "n" : 5, "sub" : { "x" : 1 } })", 1);
    w->pc->setCurrentWidget(w->tsQuery);
    w->mQuery->setPlainText("db.people.find()");
    w->bRunClick();
    ::unsetenv("STANDIN_FIND");
    ASSERT_EQ(gridRowCount(w->gridQuery), 1);
    type(w->gridQuery, shown(w->gridQuery, 0), "name", "b");
  };
  run();
  people->Update(TBSONObject::NewFrom("_id", 1), TBSONObject::NewFrom("$set", TBSONObject::NewFrom("n", 6)));
  messages.clear();
  w->bPostChanges1->click();
  EXPECT_EQ(texts(), (std::vector<QString>{"Are you sure to post data changes to the current collection?",
                                           QString::fromStdString(mongoDocumentConflictText(Variant(1)))}));
  EXPECT_EQ(people->FindOne(TBSONObject::NewFrom("_id", 1))->Find("name")->GetAsString(), "a");
  EXPECT_EQ(w->gridQuery->changeList().size(), 1u);

  run();
  messages.clear();
  w->bPostChanges1->click();
  EXPECT_EQ(texts(), std::vector<QString>{"Are you sure to post data changes to the current collection?"});
  EXPECT_EQ(people->FindOne(TBSONObject::NewFrom("_id", 1))->Find("name")->GetAsString(), "b");
}

// A member whose name holds "(" is written under its whole name, in a post
// and in the grid's JSON export; it is not a note on a type.
TEST_F(MongoIdentity, AMemberNameWithABracketStaysWhole) {
  browse({TBSONObject::NewFrom("_id", 1)->Put("f (x)", 1)->Put("flag (boolean)", "no")});
  GridModel* g = w->gridView;
  const int f = exact(g, "f (x)");
  ASSERT_GE(f, 0);
  g->setData(g->indexOf(shown(g, 0), f), QString("2"), Qt::EditRole);
  post();
  EXPECT_EQ(texts(), std::vector<QString>{"Are you sure to post data changes to the current collection?"});
  IBSONObject stored = people->FindOne(TBSONObject::NewFrom("_id", 1));
  ASSERT_EQ(stored->Count(), 3);
  EXPECT_EQ(stored->GetItem(1)->Name(), "f (x)");
  EXPECT_EQ(stored->GetItem(1)->GetAsInt64(), 2);
  EXPECT_EQ(stored->GetItem(2)->Name(), "flag (boolean)");
  EXPECT_EQ(stored->GetItem(2)->GetAsString(), "no");

  const std::string path = (tmp.path() / "grid.json").string();
  ASSERT_TRUE(exportMongoGridJson(*g, path, true, nullptr).error.empty());
  std::ifstream in(path);
  const auto exported = nlohmann::ordered_json::parse(in);
  EXPECT_EQ(exported.value("f (x)", 0), 2);
  EXPECT_EQ(exported.value("flag (boolean)", ""), "no");
  EXPECT_FALSE(exported.contains("f"));
}

// Query Data rows are written to the collection they were read from, with a
// shell query and a JSON query alike: picking another collection while the
// query grid has no changes asks nothing, and the edit and the deletion made
// afterwards reach the rows' own collection; picking one with unposted query
// changes asks, and No keeps them (and the collection shown).
TEST_F(MongoIdentity, QueryRowsAreWrittenWhereTheyWereRead) {
  ::setenv("STANDIN_COLLECTIONS", R"(["other","people"])", 1);
  TMongoCollection* other = client.getDB(dbName)->GetCollection("other");
  auto pick = [this](const char* collection) {
    w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->findText(collection));
    w->cbMongoCollectionChange(w->cbMongoCollection);
  };
  const QString question = QString::fromStdString(mongoUnpostedChangesQuestion(w->windowTitle().toStdString()));
  for (const char* query : {"db.people.find()", "{}"}) {
    SCOPED_TRACE(query);
    browse({TBSONObject::NewFrom("_id", 0)->Put("name", "n0"), TBSONObject::NewFrom("_id", 1)->Put("name", "n1")});
    client.getDB(dbName)->RunCommand(TBSONObject::NewFrom("drop", "other"));
    other->Insert(TBSONObject::NewFrom("_id", 0)->Put("name", "other0"));
    other->Insert(TBSONObject::NewFrom("_id", 1)->Put("name", "other1"));
    w->cbMongoDBChange();
    pick("people");
    ::setenv("STANDIN_FIND", R"([ { "_id" : 0, "name" : "n0" }, { "_id" : 1, "name" : "n1" } ])", 1);
    w->pc->setCurrentWidget(w->tsQuery);
    w->mQuery->setPlainText(query);
    w->bRunClick();
    ::unsetenv("STANDIN_FIND");
    GridModel* g = w->gridQuery;
    ASSERT_EQ(gridRowCount(g), 2);

    messages.clear();
    pick("other");
    EXPECT_TRUE(texts().empty());
    EXPECT_EQ(w->cbMongoCollection->currentText(), "other");
    w->pc->setCurrentWidget(w->tsQuery);
    type(g, rowWhere(g, "name", "n0"), "name", "edited");
    // Another pick now asks; No keeps the changes and the box.
    messages.clear();
    answer = false;
    pick("people");
    EXPECT_EQ(texts(), std::vector<QString>{question});
    EXPECT_EQ(w->cbMongoCollection->currentText(), "other");
    EXPECT_EQ(g->changeList().size(), 1u);
    w->pc->setCurrentWidget(w->tsQuery);
    focus(g, rowWhere(g, "name", "n1"), "name");
    w->bDelRec1->click();
    answer = true;
    messages.clear();
    w->bPostChanges1->click();
    EXPECT_EQ(texts(), std::vector<QString>{"Are you sure to post data changes to the current collection?"});
    EXPECT_TRUE(g->changeList().empty());
    EXPECT_EQ(people->FindOne(TBSONObject::NewFrom("_id", 0))->Find("name")->GetAsString(), "edited");
    EXPECT_EQ(people->Count(), 1);
    EXPECT_EQ(other->FindOne(TBSONObject::NewFrom("_id", 0))->Find("name")->GetAsString(), "other0");
    EXPECT_EQ(other->FindOne(TBSONObject::NewFrom("_id", 1))->Find("name")->GetAsString(), "other1");

    // Yes drops the query grid's changes: nothing of them is written.
    type(g, rowWhere(g, "name", "edited"), "name", "dropped");
    messages.clear();
    answer = true;
    pick("people");
    EXPECT_EQ(texts(), std::vector<QString>{question});
    EXPECT_TRUE(g->changeList().empty());
    EXPECT_NE(rowWhere(g, "name", "edited"), nullptr);
    EXPECT_EQ(people->FindOne(TBSONObject::NewFrom("_id", 0))->Find("name")->GetAsString(), "edited");
  }
}

// A shell query names its collection as "db.<name>", db.getCollection(...)
// or db[...], and a sub-collection by the names chained onto it
// ("db.other.sub.find()" reads "other.sub", as does the command of an SQL
// SELECT from other.sub): its rows are written there, and the collection the
// first name stands for keeps its copy of the same document. Rows of a query
// that names none plainly (another database's collection, a command's output)
// are never written: the post says why, nothing is stored, the rows keep
// their changes. Nor are rows a query computes from a collection (an
// aggregation, map()) or reads in more than one statement.
TEST_F(MongoIdentity, ShellRowsOfACollectionNotNamedPlainlyAreNotWritten) {
  ::setenv("STANDIN_COLLECTIONS", R"(["other","other.sub","people"])", 1);
  const std::vector<std::string> names = {"other", "other.sub"};
  struct Case {
    std::string query;
    const char* written;  // the collection written to, or none
    const char* refusal = kMongoUnknownSourceMessage;
  };
  for (const Case& c : std::vector<Case>{
           {"db.getCollection(\"other\").find()", "other"},
           {"db[ 'other' ].find()", "other"},
           {"db.other.sub.find()", "other.sub"},
           {"db.other . sub .find().limit(5)", "other.sub"},
           {"db.getCollection('other').sub.find()", "other.sub"},
           {"select * from other.sub where name = 'other0'", "other.sub"},
           {"db.getSiblingDB(\"" + dbName + "\").other.find()", nullptr},
           {"db.getSiblingDB('" + dbName + "').getCollection('other').find()", nullptr},
           {"db.other.aggregate([{$match: {}}])", nullptr, kMongoComputedRowsMessage},
           {"db.other.find().map(function (d) { return d; })", nullptr, kMongoComputedRowsMessage},
           {"db.people.find(); db.other.find()", nullptr, kMongoComputedRowsMessage},
       }) {
    SCOPED_TRACE(c.query);
    browse({TBSONObject::NewFrom("_id", 0)->Put("name", "n0")});
    for (const std::string& name : names) {
      client.getDB(dbName)->RunCommand(TBSONObject::NewFrom("drop", name));
      client.getDB(dbName)->GetCollection(name)->Insert(TBSONObject::NewFrom("_id", 0)->Put("name", "other0"));
    }
    w->cbMongoDBChange();
    w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->findText("people"));
    w->cbMongoCollectionChange(w->cbMongoCollection);
    ::setenv("STANDIN_FIND", R"([ { "_id" : 0, "name" : "other0" } ])", 1);
    w->pc->setCurrentWidget(w->tsQuery);
    w->mQuery->setPlainText(QString::fromStdString(c.query));
    w->bRunClick();
    ::unsetenv("STANDIN_FIND");
    GridModel* g = w->gridQuery;
    ASSERT_EQ(gridRowCount(g), 1);
    type(g, shown(g, 0), "name", "edited");
    messages.clear();
    answer = true;
    w->bPostChanges1->click();
    std::vector<QString> expected{"Are you sure to post data changes to the current collection?"};
    if (!c.written) expected.push_back(c.refusal);
    EXPECT_EQ(texts(), expected);
    for (const std::string& name : names)
      EXPECT_EQ(client.getDB(dbName)->GetCollection(name)->FindOne(TBSONObject::NewFrom("_id", 0))->Find("name")
                    ->GetAsString(),
                c.written && name == c.written ? "edited" : "other0")
          << name;
    EXPECT_EQ(people->FindOne(TBSONObject::NewFrom("_id", 0))->Find("name")->GetAsString(), "n0");
    EXPECT_EQ(g->changeList().size(), c.written ? 0u : 1u);
  }
}

// Top-level members an update cannot address exactly: a name holding "."
// beside the nested member it spells, an empty name, "_transientFields".
// An edit of one is refused with its reason (the row keeps it, nothing is
// written, the nested member keeps its value); the other rows are written.
TEST_F(MongoIdentity, MembersAnUpdateCannotAddressAreRefused) {
  const std::string document =
      R"({"_id":{"$numberInt":"1"},"a.b":"x","a":{"b":"inner"},"":"empty","_transientFields":"t","name":"n"})";
  for (const char* member : {"a.b", "", "_transientFields"}) {
    SCOPED_TRACE(member);
    client.getDB(dbName)->RunCommand(TBSONObject::NewFrom("drop", "people"));
    IBSONArray lines = TBSONArray::Create();
    lines->Put(Variant(document));
    lines->Put(Variant(std::string(R"({"_id":{"$numberInt":"2"},"name":"m"})")));
    ASSERT_TRUE(client.getDB(dbName)
                    ->RunCommand(TBSONObject::NewFrom("rudoTestInsertExtendedJson", "people")->Put("documents",
                                                                                                   Variant(lines)))
                    ->Ok());
    IBSONObject before = people->FindOne(TBSONObject::NewFrom("_id", 1));
    answer = true;
    w->cbMongoCollectionChange(w->bRefresh);
    messages.clear();
    GridModel* g = w->gridView;
    ASSERT_EQ(gridRowCount(g), 2);
    type(g, rowWhere(g, "name", "n"), member, "typed");
    type(g, rowWhere(g, "name", "m"), "name", "m2");
    post();
    EXPECT_EQ(texts(), (std::vector<QString>{"Are you sure to post data changes to the current collection?",
                                             QString::fromStdString(mongoUnwritableMemberText(Variant(1), member))}));
    EXPECT_EQ(people->FindOne(TBSONObject::NewFrom("_id", 1))->AsJson(), before->AsJson());
    EXPECT_EQ(people->FindOne(TBSONObject::NewFrom("_id", 2))->Find("name")->GetAsString(), "m2");
    EXPECT_EQ(g->changeList().size(), 1u);
  }
}

// Rows read through a JSON query's projection: an edit is no conflict, the
// members the projection left out stay as stored, and another client's
// change to a member read is still a conflict.
TEST_F(MongoIdentity, ProjectedRowsAreGuardedByWhatWasRead) {
  for (const char* projection : {R"({"s.a": 1, "name": 1})", R"({"s.b": 0})"}) {
    SCOPED_TRACE(projection);
    browse({TBSONObject::NewFrom("_id", 1)
                ->Put("name", "n")
                ->Put("s", TBSONObject::NewFrom("a", 1)->Put("b", 2)->Put("c", "three"))});
    w->pc->setCurrentWidget(w->tsQuery);
    w->mQuery->setPlainText(QString("{\"column_list\": %1}").arg(projection));
    w->bRunClick();
    GridModel* g = w->gridQuery;
    ASSERT_EQ(gridRowCount(g), 1);
    type(g, shown(g, 0), "name", "n2");
    messages.clear();
    answer = true;
    w->bPostChanges1->click();
    EXPECT_EQ(texts(), std::vector<QString>{"Are you sure to post data changes to the current collection?"});
    IBSONObject stored = people->FindOne(TBSONObject::NewFrom("_id", 1));
    EXPECT_EQ(stored->Find("name")->GetAsString(), "n2");
    EXPECT_EQ(stored->Find("s")->GetAsBSONObject()->AsJson(), R"({"a" : 1, "b" : 2, "c" : "three"})");

    // A change of the sub-document read in part keeps what was not shown
    // (an inclusion of one of its members shows no column of it).
    const int s = exact(g, "s");
    if (s >= 0) {
    auto shownS = nlohmann::ordered_json::parse(cellTextOf(shown(g, 0)->value(s)));
    shownS["a"] = 5;
    g->setData(g->indexOf(shown(g, 0), s), QString::fromStdString(shownS.dump()), Qt::EditRole);
    messages.clear();
    w->bPostChanges1->click();
    EXPECT_EQ(texts(), std::vector<QString>{"Are you sure to post data changes to the current collection?"});
    stored = people->FindOne(TBSONObject::NewFrom("_id", 1));
    EXPECT_EQ(stored->Find("s")->GetAsBSONObject()->AsJson(), R"({"a" : 5, "b" : 2, "c" : "three"})");
    }

    // Another client's change of a member read whole is a conflict.
    type(g, shown(g, 0), "name", "n3");
    people->Update(TBSONObject::NewFrom("_id", 1), TBSONObject::NewFrom("$set", TBSONObject::NewFrom("name", "other")));
    messages.clear();
    w->bPostChanges1->click();
    EXPECT_EQ(texts(), (std::vector<QString>{"Are you sure to post data changes to the current collection?",
                                             QString::fromStdString(mongoDocumentConflictText(Variant(1)))}));
    EXPECT_EQ(people->FindOne(TBSONObject::NewFrom("_id", 1))->Find("name")->GetAsString(), "other");
  }
}

// A post whose documents are all gone: the message counts them and lists
// the first few, in a box that fits the screen.
TEST_F(MongoIdentity, ALongListOfGoneDocumentsIsSummarised) {
  std::vector<IBSONObject> documents;
  for (int i = 0; i < 60; ++i) documents.push_back(TBSONObject::NewFrom("_id", i)->Put("name", std::string("d").append(std::to_string(i))));
  w->seRowLimit->setValue(100);
  browse(documents);
  GridModel* g = w->gridView;
  ASSERT_EQ(gridRowCount(g), 60);
  for (int i = 0; i < 60; ++i) {
    type(g, rowWhere(g, "name", std::string("d").append(std::to_string(i))), "name", "changed");
    people->Remove(TBSONObject::NewFrom("_id", i));
  }
  post();
  ASSERT_EQ(texts().size(), 2u);
  const QStringList lines = texts()[1].split("\r\n");
  EXPECT_EQ(lines.size(), 7);
  EXPECT_EQ(lines.front(), "60 documents were not written or removed as asked. The first 5:");
  EXPECT_EQ(lines[1], QString::fromStdString(mongoDocumentGoneText(Variant(0))));
  EXPECT_EQ(lines.back(), "... and 55 more.");
  EXPECT_EQ(g->changeList().size(), 60u);
}

}  // namespace

// A document of 5,000 members (and a case twin of the first): View JSON
// shows every member in stored order; members changed on the tree page and
// on the text page reach the stored document, every other member kept in
// its place with its type.
TEST_F(MongoIdentity, AWideDocumentThroughTheViewer) {
  constexpr int kMembers = 5000;
  IBSONObject wide = TBSONObject::NewFrom("_id", 1);
  nlohmann::ordered_json expected = nlohmann::ordered_json::object();
  expected["_id"] = 1;
  for (int i = 0; i < kMembers; ++i) {
    const std::string name = std::string("m").append(std::to_string(i));
    appendBsonMember(*wide, name, Variant(i));
    expected[name] = i;
  }
  appendBsonMember(*wide, "M0", Variant("twin"));
  expected["M0"] = "twin";
  browse({wide});
  GridModel* g = w->gridView;
  ASSERT_GE(exact(g, "m4999"), 0);
  ASSERT_GE(exact(g, "M0"), 0);
  GridRow* row = shown(g, 0);
  focus(g, row, "m5");

  QString shownText;
  whenViewer([&](TfrmViewJSON* v) {
    shownText = v->memoJSON->toPlainText();
    v->pc->setCurrentWidget(v->tsTree);
    GridModel* tree = v->tlJSON;
    ASSERT_EQ(tree->topRowCount(), kMembers + 2);
    GridRow* m5 = tree->topRow(6);
    ASSERT_EQ(cellTextOf(m5->value(kTreeNameColumn)), "m5");
    tree->setValue(m5, kTreeValueColumn, Variant("five"));
    v->pc->setCurrentWidget(v->tsText);
    auto doc = nlohmann::ordered_json::parse(v->memoJSON->toPlainText().toStdString());
    doc["m4999"] = "last";
    v->memoJSON->setPlainText(QString::fromStdString(doc.dump(2)));
  });
  w->bJSONView->click();
  EXPECT_EQ(shownText.toStdString(), expected.dump(2));
  EXPECT_EQ(status(g, row), kStatusChanged);
  post();
  EXPECT_EQ(texts(), std::vector<QString>{"Are you sure to post data changes to the current collection?"});

  IBSONObject stored = people->FindOne(TBSONObject::NewFrom("_id", 1));
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->Count(), kMembers + 2);
  for (int i = 0; i < stored->Count(); ++i) {
    const TBSONItem* item = stored->GetItem(i);
    const std::string name =
        i == 0 ? "_id" : i <= kMembers ? std::string("m").append(std::to_string(i - 1)) : "M0";
    ASSERT_EQ(item->Name(), name);
    if (name == "m5" || name == "m4999" || name == "M0") {
      EXPECT_EQ(item->GetAsString(), name == "m5" ? "five" : name == "M0" ? "twin" : "last");
    } else if (i > 0) {
      EXPECT_EQ(item->GetAsInt64(), i - 1) << name;
    }
  }
  EXPECT_EQ(stored->Find("m7")->ValueType(), wide->Find("m7")->ValueType());
}

// View JSON on a document of nearly 16 MB: its text is made off the window's
// thread, with the progress window once that lasts beyond a moment (the
// other windows take input meanwhile); the viewer then shows the whole readable text, and OK without
// a change marks nothing. Cancel in the progress window: no viewer, nothing
// marked, the window usable.
TEST_F(MongoIdentity, ALargeDocumentThroughTheViewer) {
  IBSONArray list = TBSONArray::Create();
  const std::string chunk(1000, 'x');
  nlohmann::ordered_json expected = {{"_id", 1}, {"name", "big"}, {"list", nlohmann::ordered_json::array()}};
  for (int i = 0; i < 15000; ++i) {
    list->Put(Variant(std::string(chunk).append(std::to_string(i))));
    expected["list"].push_back(std::string(chunk).append(std::to_string(i)));
  }
  browse({TBSONObject::NewFrom("_id", 1)->Put("name", "big")->Put("list", Variant(list))});
  GridModel* g = w->gridView;
  GridRow* row = shown(g, 0);
  focus(g, row, "name");

  // Watches for the MongoDB window's progress window (Cancel pressed when
  // asked) and for a viewer (cancelled at once). The viewer's own waits (OK
  // reading its large text) have progress windows of the viewer's: they are
  // not the window's.
  struct Seen {
    bool progress = false;
    bool windowWaits = false;          // the MongoDB window disabled meanwhile
    bool mainWindowTakesInput = false;
    bool viewer = false;
  };
  auto watch = [this](Seen& seen, bool cancel) {
    auto timer = std::make_unique<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, [this, &seen, cancel] {
      if (auto* v = dynamic_cast<TfrmViewJSON*>(QApplication::activeModalWidget()); v && cancel) {
        seen.viewer = true;
        v->bCancelClick();
        return;
      }
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* progress = qobject_cast<TfrmProgress*>(top);
        if (!progress || !progress->isVisible() || progress->parentWidget() != w || seen.progress) continue;
        seen.progress = true;
        seen.windowWaits = !w->isEnabled();
        seen.mainWindowTakesInput = frm->isEnabled();
        if (cancel) progress->bCancel->click();
      }
    });
    timer->start(5);
    return timer;
  };

  Seen opened;
  auto watching = watch(opened, false);
  QString shownText;
  whenViewer([&](TfrmViewJSON* v) { shownText = v->memoJSON->toPlainText(); });
  w->bJSONView->click();
  watching.reset();
  // The page is filled off the user-interface thread; whether that lasts
  // beyond a moment (and shows progress) depends on the machine. When it
  // does, only the MongoDB window waits.
  if (opened.progress) {
    EXPECT_TRUE(opened.windowWaits);
    EXPECT_TRUE(opened.mainWindowTakesInput);
  }
  EXPECT_EQ(shownText.toStdString(), expected.dump(2));
  EXPECT_TRUE(g->changeList().empty());
  EXPECT_FALSE(w->bPostChanges->isEnabled());

  Seen cancelled;
  watching = watch(cancelled, true);
  w->bJSONView->click();
  watching.reset();
  // Cancel on the progress opens no viewer.
  if (cancelled.progress) {
    EXPECT_FALSE(cancelled.viewer);
  }
  EXPECT_TRUE(g->changeList().empty());
  EXPECT_TRUE(w->isEnabled());
  EXPECT_TRUE(w->bJSONView->isEnabled());
}
