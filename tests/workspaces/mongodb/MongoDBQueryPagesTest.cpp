// The pages of the MongoDB window's grids: a next page and the last rows
// read more of the documents that filled the grid, from where they were
// read, whatever the query editor, the filter list or the database and
// collection boxes hold by then; rows read that way are written back where
// they came from.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "access/bson/BSONArray.h"
#include "access/bson/BSONItem.h"
#include "shell/core/CellTyping.h"
#include "workspaces/mongodb/core/MongoDocumentGrid.h"
#include "workspaces/mongodb/core/MongoGridEdit.h"
#include "MongoWindowEnv.h"
#include "support/TcpProxy.h"
#include "workspaces/ServerWaitCheck.h"

namespace {

class MongoQueryPages : public MongoWindowEnv {
 protected:
  void SetUp() override {
    MongoWindowEnv::SetUp();
    ::setenv("STANDIN_COLLECTIONS", R"(["other","people"])", 1);
    // "people": ten documents, every other one even; "other": a document of
    // its own under each of the same identifiers.
    client.getDB(dbName)->RunCommand(TBSONObject::NewFrom("drop", "people"));
    TMongoCollection* other = client.getDB(dbName)->GetCollection("other");
    for (int i = 0; i < 10; ++i) {
      people->Insert(TBSONObject::NewFrom("_id", i)
                         ->Put("name", std::string("n").append(std::to_string(i)))
                         ->Put("even", i % 2 == 0)
                         ->Put("v", static_cast<int64_t>(i) * 1000000000000LL));
      other->Insert(TBSONObject::NewFrom("_id", i)
                        ->Put("name", std::string("other").append(std::to_string(i)))
                        ->Put("even", true));
    }
    w->cbMongoDBChange();
    pick("people");
    w->seRowLimit->setValue(2);
    messages.clear();
  }
  void pick(const char* collection) {
    w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->findText(collection));
    w->cbMongoCollectionChange(w->cbMongoCollection);
  }
  // The "_id"s of the grid's rows as shown, in order, and the names of its
  // visible columns.
  static std::vector<std::string> ids(GridModel* g) {
    std::vector<std::string> list;
    for (int i = 0; i < g->rowCount(QModelIndex()); ++i) list.push_back(cellTextOf(shown(g, i)->value(col(g, "_id"))));
    return list;
  }
  static std::vector<std::string> visible(GridModel* g) {
    std::vector<std::string> list;
    for (int c : g->visibleColumns()) list.push_back(g->column(c).caption);
    return list;
  }
  GridRow* rowOf(GridModel* g, const std::string& id) {
    for (int i = 0; i < g->rowCount(QModelIndex()); ++i)
      if (cellTextOf(shown(g, i)->value(col(g, "_id"))) == id) return shown(g, i);
    return nullptr;
  }
  // How often the stand-in shell ran.
  int shellRuns() const {
    std::ifstream in((tmp.path() / "record.txt").string());
    int n = 0;
    for (std::string l; std::getline(in, l);) n += l.rfind("pid:", 0) == 0;
    return n;
  }
};

// A JSON query with a filter and a field list, paged after the editor text,
// the collection or the database was changed: the next page and the last
// rows are the query's own (its filter, its columns, from its collection),
// the editor keeps the user's text and nothing else runs. A row of a later
// page, edited, is written to the query's collection with the other members
// kept as stored (their types too); nothing reaches the collection shown.
TEST_F(MongoQueryPages, LaterPagesOfAJsonQueryReadTheQueryThatFilledTheGrid) {
  struct Change {
    const char* name;
    std::function<void()> make;
  };
  const std::vector<Change> changes{
      {"another JSON query", [this] { w->mQuery->setPlainText(R"({"even": false})"); }},
      {"shell text", [this] { w->mQuery->setPlainText("db.other.find()"); }},
      {"SQL that deletes", [this] { w->mQuery->setPlainText("delete from people where even = true"); }},
      {"an empty editor", [this] { w->mQuery->clear(); }},
      {"another collection picked", [this] {
         pick("other");
         w->pc->setCurrentWidget(w->tsQuery);
       }},
      {"no collection in the box", [this] { w->cbMongoCollection->setCurrentIndex(-1); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    w->pc->setCurrentWidget(w->tsQuery);
    pick("people");
    w->pc->setCurrentWidget(w->tsQuery);
    const QString query = R"({"even": true, "column_list": {"name": 1}})";
    w->mQuery->setPlainText(query);
    w->bRunClick();
    GridModel* g = w->gridQuery;
    ASSERT_EQ(ids(g), (std::vector<std::string>{"0", "2"}));
    change.make();
    const QString typed = w->mQuery->toPlainText();
    const int runs = shellRuns();
    messages.clear();

    w->cbMongoCollectionChange(w->bNextPage1);
    EXPECT_TRUE(texts().empty()) << texts().front().toStdString();
    EXPECT_EQ(ids(g), (std::vector<std::string>{"0", "2", "4", "6"}));
    EXPECT_EQ(visible(g), (std::vector<std::string>{"_id", "name"}));
    EXPECT_EQ(w->lStatus->text(), "Collection Status :: 4 of total 5 documents loaded. ");
    w->bLastClick();
    EXPECT_EQ(ids(g), (std::vector<std::string>{"0", "2", "4", "6", "8"}));
    ASSERT_NE(rowOf(g, "8"), nullptr);
    EXPECT_EQ(cellTextOf(rowOf(g, "8")->value(col(g, "name"))), "n8");
    EXPECT_EQ(w->mQuery->toPlainText(), typed);
    EXPECT_EQ(shellRuns(), runs);

    // A row of the last page, edited and posted.
    ASSERT_NE(rowOf(g, "6"), nullptr);
    type(g, rowOf(g, "6"), "name", "six");
    messages.clear();
    answer = true;
    w->bPostChanges1->click();
    EXPECT_EQ(texts(), std::vector<QString>{"Are you sure to post data changes to the current collection?"});
    IBSONObject stored = people->FindOne(TBSONObject::NewFrom("_id", 6));
    EXPECT_EQ(stored->AsJson(), TBSONObject::NewFrom("_id", 6)
                                    ->Put("name", "six")
                                    ->Put("even", true)
                                    ->Put("v", static_cast<int64_t>(6000000000000LL))
                                    ->AsJson());
    EXPECT_EQ(stored->Find("v")->ValueType(), bvtInt64);
    EXPECT_EQ(client.getDB(dbName)->GetCollection("other")->FindOne(TBSONObject::NewFrom("_id", 6))
                  ->Find("name")->GetAsString(),
              "other6");
    people->Update(TBSONObject::NewFrom("_id", 6), TBSONObject::NewFrom("$set", TBSONObject::NewFrom("name", "n6")));
  }
}

// A shell run's rows have no later page: once a load of the data page has
// enabled the query page's paging buttons again, its next page and last
// rows run nothing (not the editor's text) and leave the rows as they are.
TEST_F(MongoQueryPages, AShellRunsRowsHaveNoLaterPage) {
  ::setenv("STANDIN_FIND", R"({ "_id" : 1, "name" : "n1" }\n{ "_id" : 3, "name" : "n3" })", 1);
  w->pc->setCurrentWidget(w->tsQuery);
  w->mQuery->setPlainText("db.people.find({even: false})");
  w->bRunClick();
  ::unsetenv("STANDIN_FIND");
  GridModel* g = w->gridQuery;
  ASSERT_EQ(ids(g), (std::vector<std::string>{"1", "3"}));
  EXPECT_FALSE(w->bNextPage1->isEnabled());
  w->cbMongoCollectionChange(w->bRefresh);
  w->pc->setCurrentWidget(w->tsQuery);
  ASSERT_TRUE(w->bNextPage1->isEnabled());
  for (const QString& typed : {QString(R"({"even": true})"), QString("db.people.find()")}) {
    w->mQuery->setPlainText(typed);
    const int runs = shellRuns();
    messages.clear();
    w->cbMongoCollectionChange(w->bNextPage1);
    w->bLastClick();
    EXPECT_TRUE(texts().empty());
    EXPECT_EQ(ids(g), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(shellRuns(), runs);
    EXPECT_EQ(w->mQuery->toPlainText(), typed);
  }
}

// The data page's next page and last rows read the collection the grid
// shows, under the filter that was applied, after a shell query chose
// another collection in the box and after filter conditions were added and
// not applied; a row of such a page is written to the grid's collection.
TEST_F(MongoQueryPages, LaterPagesOfTheDataPageReadItsOwnCollectionAndFilter) {
  GridRow* condition = w->tlFilter->addRow();
  w->tlFilter->setValue(condition, 0, Variant("even"));
  w->tlFilter->setValue(condition, 1, Variant("="));
  w->tlFilter->setValue(condition, 2, Variant("true"));
  w->cbMongoCollectionChange(w->bApplyFilter);
  GridModel* g = w->gridView;
  ASSERT_EQ(ids(g), (std::vector<std::string>{"0", "2"}));

  // A condition added in the filter pop-up and not applied.
  w->cbFilterAttr->setEditText("name");
  w->cbFilterOper->setCurrentText("=");
  w->eFilterValue->setText("n9");
  w->bAddFilterClick();
  ASSERT_EQ(w->tlFilter->topRowCount(), 2);
  messages.clear();
  w->cbMongoCollectionChange(w->bNextPage);
  EXPECT_TRUE(texts().empty());
  EXPECT_EQ(ids(g), (std::vector<std::string>{"0", "2", "4", "6"}));
  EXPECT_FALSE(w->lFilterStatus->isHidden());

  // A shell query names another collection: the box shows it, no load ran.
  ::setenv("STANDIN_FIND", R"({ "_id" : 1, "name" : "other1" })", 1);
  w->pc->setCurrentWidget(w->tsQuery);
  w->mQuery->setPlainText("db.other.find()");
  w->bRunClick();
  ::unsetenv("STANDIN_FIND");
  ASSERT_EQ(w->cbMongoCollection->currentText(), "other");
  w->pc->setCurrentWidget(w->tsView);
  messages.clear();
  w->bLastClick();
  EXPECT_TRUE(texts().empty());
  EXPECT_EQ(ids(g), (std::vector<std::string>{"0", "2", "4", "6", "8"}));
  ASSERT_NE(rowOf(g, "8"), nullptr);
  EXPECT_EQ(cellTextOf(rowOf(g, "8")->value(col(g, "name"))), "n8");
  EXPECT_EQ(w->lStatus->text(), "Collection Status :: 5 of total 5 documents loaded. ");

  type(g, rowOf(g, "8"), "name", "eight");
  answer = true;
  messages.clear();
  w->bPostChanges->click();
  EXPECT_EQ(texts(), std::vector<QString>{"Are you sure to post data changes to the current collection?"});
  EXPECT_EQ(people->FindOne(TBSONObject::NewFrom("_id", 8))->Find("name")->GetAsString(), "eight");
  EXPECT_EQ(client.getDB(dbName)->GetCollection("other")->FindOne(TBSONObject::NewFrom("_id", 8))
                ->Find("name")->GetAsString(),
            "other8");
}

// An aggregation's rows (here the very documents a $match passes) are not
// the collection's documents as stored: an edit, a deletion and an added row
// are refused once with the reason, nothing reaches the server, and the rows
// keep their marks.
TEST_F(MongoQueryPages, AnAggregationsRowsAreNeverWrittenAsDocuments) {
  ::setenv("STANDIN_FIND", R"({ "_id" : 0, "name" : "n0" }\n{ "_id" : 1, "name" : "n1" })", 1);
  w->pc->setCurrentWidget(w->tsQuery);
  w->mQuery->setPlainText("db.people.aggregate([{$match: {_id: {$lt: 2}}}, {$project: {name: 1}}])");
  w->bRunClick();
  ::unsetenv("STANDIN_FIND");
  GridModel* g = w->gridQuery;
  ASSERT_EQ(ids(g), (std::vector<std::string>{"0", "1"}));
  EXPECT_FALSE(w->bNextPage1->isEnabled());
  std::vector<std::string> before;
  for (IMongoDBCursor c = people->Find(); c->HasNext();) before.push_back(c->Next()->AsJson());

  type(g, rowOf(g, "0"), "name", "edited");
  focus(g, rowOf(g, "1"), "name");
  w->bDelRec1->click();
  w->bAddRec1->click();
  type(g, g->focusedRow(), "_id", "added");
  type(g, g->focusedRow(), "name", "new");
  ASSERT_EQ(g->changeList().size(), 3u);
  messages.clear();
  answer = true;
  w->bPostChanges1->click();
  EXPECT_EQ(texts(), (std::vector<QString>{"Are you sure to post data changes to the current collection?",
                                           kMongoComputedRowsMessage}));
  std::vector<std::string> after;
  for (IMongoDBCursor c = people->Find(); c->HasNext();) after.push_back(c->Next()->AsJson());
  EXPECT_EQ(after, before);
  EXPECT_EQ(g->changeList().size(), 3u);
  EXPECT_TRUE(w->bPostChanges1->isEnabled());
}

// A shell query whose "use" line names a database the box does not list
// reads that database's collection: its rows are written there, and the
// same collection of the database the window shows keeps its document.
TEST_F(MongoQueryPages, RowsOfADatabaseTheUseLineNamesAreWrittenThere) {
  const std::string used = dbName + "_used";
  client.dropDatabase(used);
  TMongoCollection* usedPeople = client.getDB(used)->GetCollection("people");
  usedPeople->Insert(TBSONObject::NewFrom("_id", 1)->Put("name", "n1")->Put("v", static_cast<int64_t>(7)));
  ASSERT_EQ(w->cbMongoDB->findText(QString::fromStdString(used)), -1);

  ::setenv("STANDIN_FIND", R"({ "_id" : 1, "name" : "n1", "v" : NumberLong(7) })", 1);
  w->pc->setCurrentWidget(w->tsQuery);
  w->mQuery->setPlainText(QString::fromStdString("use " + used + "\ndb.people.find()"));
  w->bRunClick();
  ::unsetenv("STANDIN_FIND");
  GridModel* g = w->gridQuery;
  ASSERT_EQ(ids(g), (std::vector<std::string>{"1"}));
  type(g, rowOf(g, "1"), "name", "one");
  messages.clear();
  answer = true;
  w->bPostChanges1->click();
  EXPECT_EQ(texts(), std::vector<QString>{"Are you sure to post data changes to the current collection?"});
  IBSONObject stored = usedPeople->FindOne(TBSONObject::NewFrom("_id", 1));
  EXPECT_EQ(stored->AsJson(),
            TBSONObject::NewFrom("_id", 1)->Put("name", "one")->Put("v", static_cast<int64_t>(7))->AsJson());
  EXPECT_EQ(stored->Find("v")->ValueType(), bvtInt64);
  EXPECT_EQ(people->FindOne(TBSONObject::NewFrom("_id", 1))->Find("name")->GetAsString(), "n1");
  client.dropDatabase(used);
}

// A JSON query whose projection shows a part of a list ($slice from either
// end or from the middle): a change to that list cannot be placed among the
// elements not read, so it is refused with the reason and nothing of the
// stored document changes; a list whose elements were all read (a member of
// its documents left out) takes the change with the members not read kept.
TEST_F(MongoQueryPages, AListReadInPartIsNeverWrittenOverTheElementsNotRead) {
  const std::string document =
      R"({"_id":{"$numberInt":"1"},"name":"n","arr":[{"$numberInt":"1"},{"$numberLong":"2"},{"$numberInt":"3"},)"
      R"({"$numberInt":"4"}],"mixed":[{"$numberInt":"0"},{"x":{"$numberInt":"1"},"y":"one"}],"s":{"list":[{"x":{"$numberInt":"1"},"y":"one"},{"x":{"$numberInt":"2"},"y":"two"}],)"
      R"("k":{"$numberLong":"5"}}})";
  struct Case {
    const char* fieldList;
    const char* member;
    std::function<void(nlohmann::ordered_json&)> change;
    const char* stored;  // the member's JSON after the post; null: as before
  };
  for (const Case& c : std::vector<Case>{
           {R"({"arr": {"$slice": 2}})", "arr", [](nlohmann::ordered_json& v) { v[1] = 9; }, nullptr},
           {R"({"arr": {"$slice": -2}})", "arr", [](nlohmann::ordered_json& v) { v[0] = 9; }, nullptr},
           {R"({"arr": {"$slice": [1, 2]}, "name": 1})", "arr", [](nlohmann::ordered_json& v) { v.erase(0); },
            nullptr},
           {R"({"mixed.y": 0})", "mixed", [](nlohmann::ordered_json& v) { v[1]["x"] = 9; },
            R"([0, {"x" : 9, "y" : "one"}])"},
           {R"({"s.list.y": 0})", "s", [](nlohmann::ordered_json& v) { v["list"][1]["x"] = 9; },
            R"({"list" : [{"x" : 1, "y" : "one"}, {"x" : 9, "y" : "two"}], "k" : 5})"},
       }) {
    SCOPED_TRACE(c.fieldList);
    client.getDB(dbName)->RunCommand(TBSONObject::NewFrom("drop", "people"));
    IBSONArray lines = TBSONArray::Create();
    lines->Put(Variant(document));
    ASSERT_TRUE(client.getDB(dbName)
                    ->RunCommand(TBSONObject::NewFrom("rudoTestInsertExtendedJson", "people")->Put("documents",
                                                                                                   Variant(lines)))
                    ->Ok());
    const std::string before = people->FindOne(TBSONObject::NewFrom("_id", 1))->AsJson();
    w->pc->setCurrentWidget(w->tsQuery);
    w->mQuery->setPlainText(QString("{\"column_list\": %1}").arg(c.fieldList));
    w->bRunClick();
    GridModel* g = w->gridQuery;
    ASSERT_EQ(gridRowCount(g), 1) << (texts().empty() ? std::string() : texts()[0].toStdString());
    GridRow* row = shown(g, 0);
    ASSERT_GE(col(g, c.member), 0);
    auto value = nlohmann::ordered_json::parse(cellTextOf(row->value(col(g, c.member))), nullptr, false);
    ASSERT_FALSE(value.is_discarded()) << cellTextOf(row->value(col(g, c.member)));
    c.change(value);
    type(g, row, c.member, QString::fromStdString(value.dump()));
    messages.clear();
    answer = true;
    w->bPostChanges1->click();
    IBSONObject stored = people->FindOne(TBSONObject::NewFrom("_id", 1));
    if (c.stored) {
      EXPECT_EQ(texts(), std::vector<QString>{"Are you sure to post data changes to the current collection?"});
      const TBSONItem* member = stored->Find(c.member);
      EXPECT_EQ(member->GetAsBSONArray() ? member->GetAsBSONArray()->AsJson() : member->GetAsBSONObject()->AsJson(),
                c.stored);
      EXPECT_EQ(stored->Find("s")->GetAsBSONObject()->Find("k")->ValueType(), bvtInt64);
    } else {
      EXPECT_EQ(texts(), (std::vector<QString>{"Are you sure to post data changes to the current collection?",
                                               QString::fromStdString(mongoListReadInPartText(Variant(1), c.member))}));
      EXPECT_EQ(stored->AsJson(), before);
      EXPECT_EQ(g->changeList().size(), 1u);
    }
  }
}

// Rows read whole (the data page) take every list change typed into a
// list's cell: elements removed, inserted and changed in lists of values,
// of documents, nested lists and an empty list, and a second change of the
// same list posted without reading the rows again. Each post stores only
// the change; the elements left keep their stored types, a number typed
// over a stored one keeps its width, and a number added is a 64-bit integer,
// as the grid types whole numbers.
TEST_F(MongoQueryPages, ListsOfWholeRowsTakeEveryChangeAndASecondOne) {
  const std::string document =
      R"({"_id":{"$numberInt":"1"},"arr":[{"$numberInt":"1"},{"$numberLong":"2"},{"$numberInt":"3"}],)"
      R"("docs":[{"x":{"$numberInt":"1"},"y":"one"},{"x":{"$numberLong":"2"},"y":"two"}],)"
      R"("nest":[[{"$numberInt":"1"},{"$numberLong":"2"}],[],{"k":[{"$numberLong":"3"}]}],"empty":[]})";
  using Change = std::function<void(nlohmann::ordered_json&)>;
  struct Case {
    const char* member;
    Change first, second;
    const char* stored;  // the member's JSON after both posts
  };
  for (const Case& c : std::vector<Case>{
           {"arr", [](auto& v) { v.erase(0); }, [](auto& v) { v.insert(v.begin(), 7); },
            R"([{"$numberLong":"7"},{"$numberLong":"2"},{"$numberInt":"3"}])"},
           {"arr", [](auto& v) { v.erase(1); }, [](auto& v) { v[1] = 8; },
            R"([{"$numberInt":"1"},{"$numberInt":"8"}])"},
           {"docs", [](auto& v) { v.erase(0); }, [](auto& v) { v[0]["y"] = "TWO"; },
            R"([{"x":{"$numberLong":"2"},"y":"TWO"}])"},
           {"docs",
            [](auto& v) {
              v.push_back({{"x", 3}});
            },
            [](auto& v) { v.erase(1); }, R"([{"x":{"$numberInt":"1"},"y":"one"},{"x":{"$numberLong":"3"}}])"},
           {"nest", [](auto& v) { v[0].erase(0); }, [](auto& v) { v[1].push_back(5); },
            R"([[{"$numberLong":"2"}],[{"$numberLong":"5"}],{"k":[{"$numberLong":"3"}]}])"},
           {"nest", [](auto& v) { v[2]["k"].insert(v[2]["k"].begin(), 4); }, [](auto& v) { v.erase(1); },
            R"([[{"$numberInt":"1"},{"$numberLong":"2"}],{"k":[{"$numberLong":"4"},{"$numberLong":"3"}]}])"},
           {"empty", [](auto& v) { v.push_back("a"); }, [](auto& v) { v.erase(0); }, "[]"},
       }) {
    SCOPED_TRACE(std::string(c.member) + " " + c.stored);
    client.getDB(dbName)->RunCommand(TBSONObject::NewFrom("drop", "people"));
    IBSONArray lines = TBSONArray::Create();
    lines->Put(Variant(document));
    ASSERT_TRUE(client.getDB(dbName)
                    ->RunCommand(TBSONObject::NewFrom("rudoTestInsertExtendedJson", "people")
                                     ->Put("documents", Variant(lines)))
                    ->Ok());
    pick("people");
    GridModel* g = w->gridView;
    ASSERT_EQ(gridRowCount(g), 1);
    GridRow* row = shown(g, 0);
    for (const Change& change : {c.first, c.second}) {
      ASSERT_GE(col(g, c.member), 0);
      auto value = nlohmann::ordered_json::parse(cellTextOf(row->value(col(g, c.member))), nullptr, false);
      ASSERT_FALSE(value.is_discarded()) << cellTextOf(row->value(col(g, c.member)));
      change(value);
      type(g, row, c.member, QString::fromStdString(value.dump()));
      messages.clear();
      answer = true;
      w->bPostChanges->click();
      EXPECT_EQ(texts(),
                std::vector<QString>{"Are you sure to post data changes to the current collection?"});
      EXPECT_TRUE(g->changeList().empty());
    }
    // The stored document as the reference implementation reads its bytes.
    ICommandResult r =
        client.getDB(dbName)->RunCommand(TBSONObject::NewFrom("rudoTestStoredDocuments", "people"));
    ASSERT_TRUE(r->Ok() && r->Find("documents"));
    IBSONArray documents = r->Find("documents")->GetAsBSONArray();
    ASSERT_EQ(documents->Count(), 1);
    nlohmann::ordered_json expected = nlohmann::ordered_json::parse(document);
    expected[c.member] = nlohmann::ordered_json::parse(c.stored);
    EXPECT_EQ(
        nlohmann::ordered_json::parse(documents->GetItem(0)->GetAsBSONObject()->Find("json")->GetAsString()),
        expected);
  }
}

// A page whose cursor is lost while its documents are read, on the data
// page and on a JSON query's: the server stops when the load asks for the
// cursor's next batch, or that batch does not come and the user cancels
// the wait (the window stays usable meanwhile). The window says the page
// was cut and the status line counts the rows read, which stay; once the
// server answers again the next page reads on from there, every document
// once.
TEST_F(MongoQueryPages, APageWhoseCursorIsLostIsToldAndTheNextPageReadsOn) {
  TMongoCollection* big = client.getDB(dbName)->GetCollection("big");
  std::vector<IBSONObject> docs;
  for (int i = 0; i < 400; ++i)
    docs.push_back(TBSONObject::NewFrom("_id", i)->Put("name", std::string("b").append(std::to_string(i))));
  big->Insert(docs);
  ::setenv("STANDIN_COLLECTIONS", R"(["big","people"])", 1);
  const std::string getMore = std::string("\xd5\x07\0\0\0\0\0\0", 8) + dbName + ".big";
  for (const bool query : {false, true})
    for (const bool stops : {true, false}) {
      SCOPED_TRACE(std::string(query ? "JSON query, " : "data page, ") +
                   (stops ? "the server stops" : "no answer, Cancel"));
      rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
      const std::string at = std::string(R"({"dbtype":"MongoDB","host":"127.0.0.1","port":)") +
                             std::to_string(proxy.port()) + R"(,"database":")" + dbName + R"("})";
      auto* v = dynamic_cast<TfrmMongoDBView*>(frm->openDBWindow("MongoDB", at, "MDIChildType"));
      ASSERT_NE(v, nullptr);
      v->cbMongoDB->setCurrentIndex(v->cbMongoDB->findText(QString::fromStdString(dbName)));
      v->cbMongoDBChange();
      // The server sends the first 101 documents of a query at once; the
      // rest of a page of 150 comes with the cursor's next batch.
      v->seRowLimit->setValue(150);
      v->cbMongoCollection->setCurrentIndex(v->cbMongoCollection->findText("big"));
      v->cbMongoCollectionChange(v->cbMongoCollection);
      if (query) {
        v->pc->setCurrentWidget(v->tsQuery);
        v->mQuery->setPlainText(R"({"_id": {"$gte": 0}})");
        v->bRunClick();
      }
      GridModel* g = query ? v->gridQuery : v->gridView;
      QToolButton* nextPage = query ? v->bNextPage1 : v->bNextPage;
      ASSERT_EQ(gridRowCount(g), 150);

      messages.clear();
      if (stops) {
        proxy.stopOnRequest(getMore);
        v->cbMongoCollectionChange(nextPage);
      } else {
        proxy.holdAnswerTo(getMore, 10 * 60 * 1000);
        // The wait shows in the load's own progress window.
        rudo::test::ServerWaitCheck wait("");
        wait.ready = rudo::test::answerHeld(proxy);
        v->cbMongoCollectionChange(nextPage);
        wait.expectSeen();
      }
      ASSERT_EQ(texts().size(), 1u);
      EXPECT_TRUE(texts()[0].startsWith("Reading the documents stopped after 101 of 150: ")) << texts()[0].toStdString();
      EXPECT_TRUE(texts()[0].endsWith(
          "\r\nThe rows read are shown; the others were not read (the next page reads on after them)."));
      EXPECT_EQ(gridRowCount(g), 251);
      EXPECT_EQ(v->lStatus->text(), "Collection Status :: 251 of total 400 documents loaded. ");
      EXPECT_TRUE(v->isEnabled());
      EXPECT_TRUE(frm->isEnabled());

      if (stops) proxy.resume();
      QCoreApplication::processEvents();  // the user's next click comes from the event loop
      messages.clear();
      v->cbMongoCollectionChange(nextPage);
      EXPECT_TRUE(texts().empty()) << texts().front().toStdString();
      EXPECT_EQ(v->lStatus->text(), "Collection Status :: 400 of total 400 documents loaded. ");
      const std::vector<std::string> read = ids(g);
      EXPECT_EQ(read.size(), 400u);
      EXPECT_EQ(std::set<std::string>(read.begin(), read.end()).size(), 400u);
      delete v->parentWidget();
    }
}

}  // namespace
