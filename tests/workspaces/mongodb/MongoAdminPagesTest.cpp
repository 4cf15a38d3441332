// The MongoDB window's administration on the offscreen platform against the
// test server: database and collection commands, the collection designer,
// the index page and the GridFS page. The stand-in shell answers as a 2.x
// server, so the window lists the collections the server really holds.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "access/bson/BSONArray.h"
#include "access/bson/BSONItem.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "access/mongo/MongoDBCursor.h"
#include "platform/widgets/GridView.h"
#include "shell/core/CellTyping.h"
#include "shell/core/DataFolder.h"
#include "shell/core/MongoShellText.h"
#include "shell/core/Settings.h"
#include "shell/core/ShellOpen.h"
#include "shell/forms/DBWindowDispatcher.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/forms/ShellFormsEnv.h"
#include "shell/forms/TfrmMain.h"
#include "support/PeerEnv.h"
#include "support/QueryFileForms.h"
#include "support/TestPaths.h"
#include "workspaces/mongodb/MongoDBWindowKind.h"
#include "workspaces/mongodb/MongoEditCorpusRecords.h"
#include "workspaces/mongodb/MongoWindowFixture.h"
#include "workspaces/mongodb/TMongoCollectionDesigner.h"
#include "workspaces/mongodb/TMongoDatabaseCommands.h"
#include "workspaces/mongodb/TMongoGridFSPage.h"
#include "workspaces/mongodb/TMongoIndexPage.h"
#include "workspaces/mongodb/TfrmMongoDBView.h"
#include "workspaces/mongodb/core/MongoWindowRules.h"

namespace {

namespace fs = std::filesystem;

using MongoAdminPages = MongoWindowTest;

// Creating a database chooses it, which empties the grid shown: its changes
// not yet posted are asked about first, as when the user picks another
// database. No keeps them (and the database shown); the post writes them.
TEST_F(MongoAdminPages, CreateDatabaseAsksForUnpostedChanges) {
  db->GetCollection("orders")->Insert(TBSONObject::NewFrom("_id", 1)->Put("a", "as read"));
  TfrmMongoDBView* w = open("orders");
  ASSERT_NE(w, nullptr);
  auto* commands = part<TMongoDatabaseCommands>(w);
  GridModel* g = w->gridView;
  const int a = g->columnOfCaption("a");
  ASSERT_GE(a, 0);
  GridRow* row = g->rowAt(g->index(0, 0));
  g->setData(g->indexOf(row, a), QString("changed"), Qt::EditRole);
  ASSERT_TRUE(w->bPostChanges->isEnabled());

  const QString fresh = QString::fromStdString(dbName + "_new");
  w->bCreateNewDB->click();
  commands->eDBName->setText(fresh);
  messages.clear();
  answer = false;
  commands->popupCreateDBButtonClick(1);
  ASSERT_EQ(texts().size(), 2u);
  EXPECT_EQ(texts()[0], "MongoDB database " + fresh.toStdString() + " has been created.");
  EXPECT_EQ(texts()[1], mongoUnpostedChangesQuestion(w->windowTitle().toStdString()));
  EXPECT_TRUE(items(w->cbMongoDB).contains(fresh));
  EXPECT_EQ(w->cbMongoDB->currentText().toStdString(), dbName);
  EXPECT_EQ(w->cbMongoCollection->currentText(), "orders");
  ASSERT_EQ(g->changeList().size(), 1u);
  EXPECT_EQ(cellTextOf(row->value(a)), "changed");
  EXPECT_TRUE(w->bPostChanges->isEnabled());

  answer = true;
  w->bPostChanges->click();
  EXPECT_TRUE(g->changeList().empty());
  EXPECT_EQ(db->GetCollection("orders")->FindOne(TBSONObject::NewFrom("_id", 1))->Find("a")->GetAsString(),
            "changed");
}

TEST_F(MongoAdminPages, CreateAndDropDatabases) {
  db->GetCollection("orders")->Insert(TBSONObject::NewFrom("a", 1));
  TfrmMongoDBView* w = open("orders");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->lStatus->text(), "Collection Status :: 1 of total 1 documents loaded. ");
  auto* commands = part<TMongoDatabaseCommands>(w);
  ASSERT_NE(commands, nullptr);

  w->bCreateNewDB->click();
  ASSERT_TRUE(commands->popupCreateDB->isVisible());
  commands->eDBName->setText(" " + QString::fromStdString(dbName).toUpper() + " ");
  commands->popupCreateDBButtonClick(1);
  EXPECT_EQ(texts(), std::vector<std::string>{"Database already exists."});
  EXPECT_TRUE(commands->popupCreateDB->isVisible());

  messages.clear();
  const QString fresh = QString::fromStdString(dbName + "_new");
  commands->eDBName->setText(fresh);
  commands->popupCreateDBButtonClick(1);
  EXPECT_EQ(texts(), std::vector<std::string>{"MongoDB database " + fresh.toStdString() + " has been created."});
  EXPECT_FALSE(commands->popupCreateDB->isVisible());
  EXPECT_EQ(w->cbMongoDB->currentText(), fresh);
  EXPECT_EQ(w->cbMongoDB->currentIndex(), w->cbMongoDB->count() - 1);
  // The new database shows no documents, and the status line says so.
  EXPECT_EQ(w->gridView->rowCount(QModelIndex()), 0);
  EXPECT_EQ(w->lStatus->text(), "Collection Status :: 0 documents loaded.");

  // Dropping the selected database selects the first that remains.
  messages.clear();
  answer = true;
  w->bDropMongoDB->click();
  EXPECT_EQ(texts(), (std::vector<std::string>{"Are you sure to drop MongoDB database " + fresh.toStdString() +
                                                   " ? All data in this database will be lost!",
                                               "Database " + fresh.toStdString() + " has been dropped."}));
  EXPECT_FALSE(items(w->cbMongoDB).contains(fresh));
  EXPECT_EQ(w->cbMongoDB->currentIndex(), 0);

  // The scratch collection's create or drop refused (a user allowed the one
  // and not the other): a refused create made nothing; after a refused drop
  // the database is there, with its scratch collection, and is listed, not
  // told as not created.
  const struct {
    const char* refused;
    std::string said;
    std::vector<std::string> stored;
  } refusals[] = {
      {"create", "Unable to create database. Please verify you have necessary privileges.", {}},
      {"drop",
       "The collection " + fresh.toStdString() +
           ".bramwel_kist_test was not dropped (Error Code: 13\rError Message: "
           "not authorized on " +
           fresh.toStdString() + " to execute command { drop: \"bramwel_kist_test\" }).",
       {"bramwel_kist_test"}},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.refused);
    client.dropDatabase(fresh.toStdString());
    client.getDB(fresh.toStdString())
        ->RunCommand(TBSONObject::NewFrom("rudoTestCommandRefused", c.refused)->Put("n", 1));
    w->bCreateNewDB->click();
    commands->eDBName->setText(fresh);
    messages.clear();
    commands->popupCreateDBButtonClick(1);
    EXPECT_EQ(texts(), std::vector<std::string>{c.said});
    EXPECT_TRUE(commands->popupCreateDB->isVisible());
    EXPECT_EQ(items(w->cbMongoDB).contains(fresh), !c.stored.empty());
    std::vector<std::string> names;
    IBSONObject listed = client.getDB(fresh.toStdString())->GetUserCollections();
    for (int i = 0; i < listed->Count(); ++i)
      names.push_back(listed->GetItem(i)->GetAsBSONObject()->Find("name")->GetAsString());
    EXPECT_EQ(names, c.stored);
    client.getDB(fresh.toStdString())
        ->RunCommand(TBSONObject::NewFrom("rudoTestCommandRefused", c.refused)->Put("n", 0));
    commands->popupCreateDB->hide();
    if (int at = w->cbMongoDB->findText(fresh); at >= 0) w->cbMongoDB->removeItem(at);
    client.dropDatabase(fresh.toStdString());
  }

  messages.clear();
  w->cbMongoDB->setCurrentIndex(w->cbMongoDB->findText("admin"));
  w->bDropMongoDB->click();
  EXPECT_EQ(texts(), std::vector<std::string>{"Unable to drop this database."});
}

TEST_F(MongoAdminPages, DropClearAndStatisticsOfCollections) {
  TMongoCollection* orders = db->GetCollection("orders");
  for (int i = 0; i < 3; ++i) orders->Insert(TBSONObject::NewFrom("qty", i));
  orders->CreateIndex(TBSONObject::NewFrom("qty", 1), "qty_1");
  db->GetCollection("mysystem.log")->Insert(TBSONObject::NewFrom("line", 1));
  TfrmMongoDBView* w = open("orders");
  ASSERT_NE(w, nullptr);
  auto* commands = part<TMongoDatabaseCommands>(w);
  answer = true;

  w->bCollInfo->click();
  ASSERT_TRUE(commands->popupCollInfo->isVisible());
  const QStringList properties = column(commands->tlCollInfo, 0);
  EXPECT_EQ(properties.first(), "Document Count");
  EXPECT_EQ(commands->tlCollInfo->topLevelItem(0)->text(1), "3");
  EXPECT_TRUE(properties.contains("Size of Index: qty_1"));
  w->bDBInfo->click();
  EXPECT_EQ(column(commands->tlDBInfo, 0).first(), "Collection Count");

  w->bClearCollection->click();
  EXPECT_EQ(texts(), (std::vector<std::string>{"Are you sure to clear collection orders ?",
                                               "Collection has been successfully cleared."}));
  EXPECT_EQ(orders->Count(), 0);
  EXPECT_EQ(orders->GetIndexInfo()->Count(), 2);  // _id_ and qty_1 stay
  EXPECT_TRUE(w->tlView->isVisible());

  messages.clear();
  w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->findText("mysystem.log"));
  w->bDropCollection->click();
  w->bClearCollection->click();
  EXPECT_EQ(texts(), (std::vector<std::string>{"Unable to drop system MongoDB collection.",
                                               "Unable to clear system MongoDB collection."}));

  messages.clear();
  w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->findText("orders"));
  w->bDropCollection->click();
  EXPECT_EQ(texts(), (std::vector<std::string>{"Are you sure to drop the collection " + dbName + ".orders ?",
                                               "Collection has been successfully dropped."}));
  EXPECT_FALSE(items(w->cbMongoCollection).contains("orders"));
  EXPECT_EQ(w->cbMongoCollection->currentIndex(), -1);
}

TEST_F(MongoAdminPages, TheDesignerBuildsNestedRowsAndCreatesTheCollection) {
  TfrmMongoDBView* w = open();
  ASSERT_NE(w, nullptr);
  auto* d = part<TMongoCollectionDesigner>(w);
  ASSERT_NE(d, nullptr);
  w->bCreateColl->click();
  EXPECT_EQ(w->pc->currentWidget(), w->tsNewCollection);
  QTreeWidget* tree = d->tlNewCollection;

  d->bAddAttrClick();
  d->bAddAttrClick();
  d->bAddAttrClick();
  EXPECT_EQ(column(tree, 0), (QStringList{"NewAttr1", "NewAttr2", "NewAttr3"}));
  d->bNestedAttrClick();  // a "String" row takes no child
  EXPECT_EQ(tree->topLevelItem(2)->childCount(), 0);

  // Depth three: Collection > Nested Object > String.
  QTreeWidgetItem* list = tree->topLevelItem(2);
  list->setText(0, "items");
  list->setText(1, "Collection");
  tree->setCurrentItem(list);
  d->bNestedAttrClick();
  QTreeWidgetItem* nested = list->child(0);
  EXPECT_EQ(nested->text(0), "NewAttr1");
  nested->setText(1, "Nested Object");
  d->bNestedAttrClick();
  d->bAddAttrClick();  // a sibling of the focused child
  ASSERT_EQ(nested->childCount(), 2);
  EXPECT_EQ(nested->child(1)->text(0), "NewAttr2");
  nested->child(1)->setText(1, "Integer");

  // Moves at both ends leave the order; a move takes the children along.
  tree->setCurrentItem(tree->topLevelItem(0));
  d->bAttrUpClick();
  EXPECT_EQ(column(tree, 0), (QStringList{"NewAttr1", "NewAttr2", "items"}));
  tree->setCurrentItem(list);
  d->bAttrDownClick();
  EXPECT_EQ(column(tree, 0), (QStringList{"NewAttr1", "NewAttr2", "items"}));
  d->bAttrUpClick();
  d->bAttrUpClick();
  EXPECT_EQ(column(tree, 0), (QStringList{"items", "NewAttr1", "NewAttr2"}));
  EXPECT_EQ(tree->topLevelItem(0)->child(0)->childCount(), 2);
  tree->setCurrentItem(tree->topLevelItem(0));
  d->bAttrDownClick();
  EXPECT_EQ(column(tree, 0), (QStringList{"NewAttr1", "items", "NewAttr2"}));

  // A name cleared in its editor is refused.
  tree->setCurrentItem(tree->topLevelItem(0));
  tree->editItem(tree->topLevelItem(0), 0);
  auto* editor = tree->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->clear();
  tree->itemDelegate()->setModelData(editor, tree->model(), tree->currentIndex());
  EXPECT_EQ(texts(), std::vector<std::string>{"Attribute name is not provided."});
  EXPECT_EQ(tree->topLevelItem(0)->text(0), "NewAttr1");
  editor->setText("NewAttr1");  // what the editor gives back when it closes

  messages.clear();
  answer = true;
  d->eNewCollection->setText(" designed ");
  d->bCreateCollectionClick();
  EXPECT_EQ(texts(), (std::vector<std::string>{"Are you sure to create collection?",
                                               "Collection has been successfully created."}));
  std::vector<IBSONObject> docs = all("designed");
  ASSERT_EQ(docs.size(), 1u);
  const IBSONObject& doc = docs[0];
  EXPECT_EQ(doc->Find("NewAttr1")->GetAsString(), "String Value");
  IBSONArray items = doc->Find("items")->GetAsBSONArray();
  ASSERT_EQ(items->Count(), 1);
  IBSONObject inner = items->GetItem(0)->GetAsBSONObject()->Find("NewAttr1")->GetAsBSONObject();
  EXPECT_EQ(inner->Find("NewAttr1")->GetAsString(), "String Value");
  EXPECT_EQ(inner->Find("NewAttr2")->GetAsInteger(), 100);
  EXPECT_EQ(w->cbMongoCollection->currentText(), "designed");

  // Listed already (in other letter case): refused before anything is sent.
  messages.clear();
  w->bCreateColl->click();
  d->eNewCollection->setText("DESIGNED");
  d->bCreateCollectionClick();
  EXPECT_EQ(texts(), std::vector<std::string>{"Collection already exists."});
  // An empty designer gives one empty document.
  messages.clear();
  d->eNewCollection->setText("blank");
  d->bCreateCollectionClick();
  docs = all("blank");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0]->Count(), 1);  // its "_id" alone

  // Made by another client after the box was filled (in other letter case
  // too): refused, and nothing is saved into it.
  for (const char* made : {"made", "Made"}) {
    SCOPED_TRACE(made);
    db->GetCollection("made")->Insert(TBSONObject::NewFrom("_id", 1));
    ASSERT_EQ(w->cbMongoCollection->findText("made"), -1);
    messages.clear();
    d->eNewCollection->setText(made);
    d->bCreateCollectionClick();
    EXPECT_EQ(texts(),
              (std::vector<std::string>{"Are you sure to create collection?", "Collection already exists."}));
    docs = all("made");
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]->Count(), 1);
    EXPECT_EQ(w->cbMongoCollection->findText("made", Qt::MatchFixedString), -1);
    db->GetCollection("made")->Remove(TBSONObject::Create());
  }
}

TEST_F(MongoAdminPages, IndexesListedViewedDesignedCreatedAndDropped) {
  IBSONObject first = TBSONObject::NewFrom("qty", 1);
  first->Put("kind", "a");
  db->GetCollection("orders")->Insert(first);
  TfrmMongoDBView* w = open("orders");
  ASSERT_NE(w, nullptr);
  auto* page = part<TMongoIndexPage>(w);
  ASSERT_NE(page, nullptr);

  // A 3.x server: the shell's list, one index holding an array value.
  w->compatible30 = true;
  w->bIndexes->click();
  EXPECT_TRUE(messages.empty()) << texts().front();
  EXPECT_EQ(w->pc->currentWidget(), w->tsIndexes);
  EXPECT_EQ(items(page->cbCollInd), (QStringList{"kind_1_qty_-1", "when_1"}));
  EXPECT_EQ(page->cbCollInd->currentText(), "kind_1_qty_-1");
  EXPECT_EQ(column(page->tlIndexKeyList, 0), (QStringList{"kind", "qty"}));
  EXPECT_FALSE(page->bCreateIndex->isEnabled());
  EXPECT_EQ(page->keyNames, (QStringList{"_id", "qty", "kind"}));

  // Typing: an entry's name in other letter case views it, one more letter designs.
  page->cbCollInd->setEditText("WHEN_1");
  EXPECT_EQ(column(page->tlIndexKeyList, 0), QStringList{"when"});
  EXPECT_FALSE(page->designing());
  page->cbCollInd->setEditText("WHEN_1x");
  EXPECT_TRUE(page->designing());
  EXPECT_EQ(page->tlIndexKeyList->topLevelItemCount(), 0);
  EXPECT_TRUE(page->bAddKey->isEnabled());

  // A 2.x server: the server's own index list; create with two keys in row order.
  w->compatible30 = false;
  w->bIndexes->click();
  EXPECT_EQ(page->cbCollInd->count(), 0);
  EXPECT_TRUE(page->designing());
  page->bAddKeyClick();
  EXPECT_EQ(texts(), std::vector<std::string>{"Please specify index name."});
  messages.clear();
  page->cbCollInd->setEditText("by_kind");
  page->bAddKeyClick();
  page->bAddKeyClick();
  page->tlIndexKeyList->topLevelItem(0)->setText(0, "kind");
  page->tlIndexKeyList->topLevelItem(1)->setText(0, "qty");
  page->bCreateIndexClick();
  EXPECT_EQ(texts(), std::vector<std::string>{"Index has been created."});
  EXPECT_EQ(items(page->cbCollInd), QStringList{"by_kind"});
  EXPECT_FALSE(page->designing());
  EXPECT_EQ(column(page->tlIndexKeyList, 0), (QStringList{"kind", "qty"}));
  IBSONArray stored = db->GetCollection("orders")->GetIndexInfo();
  ASSERT_EQ(stored->Count(), 2);
  EXPECT_EQ(stored->GetItem(1)->GetAsBSONObject()->Find("key")->GetAsBSONObject()->AsJson(),
            TBSONObject::NewFrom("kind", 1)->Put("qty", 1)->AsJson());

  // A typed unknown name: nothing asked, nothing sent.
  messages.clear();
  answer = true;
  page->cbCollInd->setEditText("unknown");
  page->bDropIndexClick();
  EXPECT_TRUE(messages.empty());
  page->cbCollInd->setEditText("By_Kind");
  page->bDropIndexClick();
  // The question names the index that is dropped.
  EXPECT_EQ(texts(), (std::vector<std::string>{"Are you sure to drop index by_kind ?",
                                               "Index has been successfully dropped."}));
  EXPECT_EQ(db->GetCollection("orders")->GetIndexInfo()->Count(), 1);
  EXPECT_EQ(page->cbCollInd->count(), 0);

  db->GetCollection("orders")->CreateIndex(TBSONObject::NewFrom("qty", 1), "qty_1");
  db->GetCollection("orders")->CreateIndex(TBSONObject::NewFrom("kind", 1), "kind_1");
  w->bIndexes->click();
  EXPECT_EQ(page->cbCollInd->count(), 2);
  messages.clear();
  page->bDropAllIndClick();
  EXPECT_EQ(texts(), (std::vector<std::string>{"Are you sure to drop all collection indexes?",
                                               "All collection indexes have been successfully dropped."}));
  EXPECT_EQ(page->cbCollInd->count(), 0);
  EXPECT_TRUE(page->designing());
  EXPECT_EQ(db->GetCollection("orders")->GetIndexInfo()->Count(), 1);
}

// The collection box moved off the collection the index page lists: the
// page names the collection it lists and creates and drops indexes there;
// the collection the box shows keeps its own, of the same names too.
TEST_F(MongoAdminPages, IndexesAreCreatedAndDroppedWhereListed) {
  for (const char* name : {"orders", "returns", "notes"})
    db->GetCollection(name)->Insert(TBSONObject::NewFrom("qty", 1)->Put("kind", "a"));
  db->GetCollection("orders")->CreateIndex(TBSONObject::NewFrom("kind", 1), "by_kind");
  db->GetCollection("orders")->CreateIndex(TBSONObject::NewFrom("qty", 1), "qty_1");
  const auto names = [&](const char* collection) {
    QStringList list;
    IBSONArray info = db->GetCollection(collection)->GetIndexInfo();
    for (int i = 0; i < info->Count(); ++i)
      list << QString::fromStdString(info->GetItem(i)->GetAsBSONObject()->Find("name")->GetAsString());
    return list;
  };
  const QStringList ordersIndexes = names("orders");
  TfrmMongoDBView* w = open("orders");
  ASSERT_NE(w, nullptr);
  auto* page = part<TMongoIndexPage>(w);
  moveBoxOffListed(w, "kind", "returns", "notes", [&] { w->bIndexes->click(); });
  EXPECT_EQ(w->pc->currentWidget(), w->tsIndexes);
  EXPECT_EQ(page->lIndexColl->text().toStdString(), "Collection :: " + dbName + ".returns");
  answer = true;

  page->cbCollInd->setEditText("by_kind");
  page->bAddKeyClick();
  page->tlIndexKeyList->topLevelItem(0)->setText(0, "kind");
  page->bCreateIndexClick();
  EXPECT_EQ(texts(), std::vector<std::string>{"Index has been created."});
  EXPECT_EQ(names("returns"), (QStringList{"_id_", "by_kind"}));

  messages.clear();
  page->cbCollInd->setEditText("by_kind");
  page->bDropIndexClick();
  EXPECT_EQ(texts(), (std::vector<std::string>{"Are you sure to drop index by_kind ?",
                                               "Index has been successfully dropped."}));
  EXPECT_EQ(names("returns"), QStringList{"_id_"});

  db->GetCollection("returns")->CreateIndex(TBSONObject::NewFrom("qty", 1), "qty_1");
  messages.clear();
  page->bDropAllIndClick();
  EXPECT_EQ(texts(), (std::vector<std::string>{"Are you sure to drop all collection indexes?",
                                               "All collection indexes have been successfully dropped."}));
  EXPECT_EQ(names("returns"), QStringList{"_id_"});
  EXPECT_EQ(names("orders"), ordersIndexes);
  EXPECT_EQ(page->lIndexColl->text().toStdString(), "Collection :: " + dbName + ".returns");
}

// Index names differing only in letter case name two indexes: the one
// picked is shown, confirmed and dropped, the other stays.
TEST_F(MongoAdminPages, AnIndexPickedAmongNamesDifferingInCaseIsTheOneDropped) {
  db->GetCollection("orders")->Insert(TBSONObject::NewFrom("qty", 1)->Put("kind", "a"));
  db->GetCollection("orders")->CreateIndex(TBSONObject::NewFrom("qty", 1), "ix");
  db->GetCollection("orders")->CreateIndex(TBSONObject::NewFrom("kind", 1), "IX");
  TfrmMongoDBView* w = open("orders");
  ASSERT_NE(w, nullptr);
  auto* page = part<TMongoIndexPage>(w);
  ASSERT_NE(page, nullptr);
  w->bIndexes->click();
  const int picked = page->cbCollInd->findText("IX", Qt::MatchExactly | Qt::MatchCaseSensitive);
  ASSERT_GE(picked, 0) << items(page->cbCollInd).join("|").toStdString();
  page->cbCollInd->setCurrentIndex(picked);
  emit page->cbCollInd->activated(picked);
  EXPECT_EQ(column(page->tlIndexKeyList, 0), QStringList{"kind"});
  messages.clear();
  answer = true;
  page->bDropIndexClick();
  EXPECT_EQ(texts(), (std::vector<std::string>{"Are you sure to drop index IX ?", "Index has been successfully dropped."}));
  std::vector<std::string> left;
  IBSONArray stored = db->GetCollection("orders")->GetIndexInfo();
  for (int i = 0; i < stored->Count(); ++i)
    left.push_back(stored->GetItem(i)->GetAsBSONObject()->Find("name")->GetAsString());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"_id_", "ix"}));
  EXPECT_EQ(items(page->cbCollInd), QStringList{"ix"});
}

// A collection whose name ends in a blank is another than the one without
// it: the index page lists, creates and drops the indexes of the one picked.
TEST_F(MongoAdminPages, IndexesOfACollectionWhoseNameEndsInABlankAreItsOwn) {
  db->GetCollection("orders")->Insert(TBSONObject::NewFrom("qty", 1));
  db->GetCollection("orders")->CreateIndex(TBSONObject::NewFrom("qty", 1), "qty_1");
  db->GetCollection("orders ")->Insert(TBSONObject::NewFrom("kind", "a"));
  TfrmMongoDBView* w = open("orders ");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->cbMongoCollection->currentText(), "orders ");
  QStringList captions;  // the data page shows the documents of the one picked
  for (int c = 0; c < w->gridView->columnCount(); ++c)
    captions << QString::fromStdString(w->gridView->column(c).caption);
  EXPECT_TRUE(captions.contains("kind") && !captions.contains("qty")) << captions.join("|").toStdString();
  auto* page = part<TMongoIndexPage>(w);
  ASSERT_NE(page, nullptr);
  auto indexes = [&](const std::string& collection) {
    std::vector<std::string> names;
    IBSONArray stored = db->GetCollection(collection)->GetIndexInfo();
    for (int i = 0; i < stored->Count(); ++i)
      names.push_back(stored->GetItem(i)->GetAsBSONObject()->Find("name")->GetAsString());
    std::sort(names.begin(), names.end());
    return names;
  };
  w->bIndexes->click();
  EXPECT_EQ(page->cbCollInd->count(), 0) << items(page->cbCollInd).join("|").toStdString();
  page->cbCollInd->setEditText("by_kind");
  page->bAddKeyClick();
  page->tlIndexKeyList->topLevelItem(0)->setText(0, "kind");
  messages.clear();
  page->bCreateIndexClick();
  EXPECT_EQ(texts(), std::vector<std::string>{"Index has been created."});
  EXPECT_EQ(indexes("orders "), (std::vector<std::string>{"_id_", "by_kind"}));
  EXPECT_EQ(indexes("orders"), (std::vector<std::string>{"_id_", "qty_1"}));
  answer = true;
  page->bDropAllIndClick();
  EXPECT_EQ(indexes("orders "), std::vector<std::string>{"_id_"});
  EXPECT_EQ(indexes("orders"), (std::vector<std::string>{"_id_", "qty_1"}));

  // Dropped, the question names it as it is named.
  messages.clear();
  w->bDropCollection->click();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(texts().front(), "Are you sure to drop the collection " + dbName + ".orders  ?");
  EXPECT_TRUE(db->GetCollection("orders")->Find()->HasNext());
  EXPECT_FALSE(db->GetCollection("orders ")->Find()->HasNext());
  EXPECT_EQ(items(w->cbMongoCollection), QStringList{"orders"});
}

// Member names that differ only in letter case name members of their own
// (the edit corpus's record of such names is the collection's first
// document): an index on the names the key list offers for it has each of
// them as a key, in row order, and a designed collection's sample document
// has a member for each such attribute row. A row of exactly the same name
// still replaces the earlier one's value in its place.
TEST_F(MongoAdminPages, NamesDifferingOnlyInLetterCaseAreEachAKeyAndAMember) {
  std::string twins;
  for (const std::string& line : rudo::test::mongoCorpusLines())
    if (line.rfind(R"({"_id":{"$numberInt":"3"},)", 0) == 0) twins = line;
  ASSERT_FALSE(twins.empty());
  IBSONArray documents = TBSONArray::Create();
  documents->Put(Variant(twins));
  ASSERT_EQ(
      getCommandErrorText(db->RunCommand(
          TBSONObject::NewFrom("rudoTestInsertExtendedJson", "twins")->Put("documents", Variant(documents)))),
      "");
  const auto names = [](const IBSONObject& document) {
    QStringList list;
    for (int i = 0; document && i < document->Count(); ++i)
      list << QString::fromStdString(document->GetItem(i)->Name());
    return list;
  };
  TfrmMongoDBView* w = open("twins");
  ASSERT_NE(w, nullptr);
  auto* page = part<TMongoIndexPage>(w);
  ASSERT_NE(page, nullptr);
  w->bIndexes->click();
  ASSERT_EQ(w->pc->currentWidget(), w->tsIndexes);
  EXPECT_EQ(page->keyNames, (QStringList{"_id", "case", "tw", "TW", "Tw", "sub", "list"}));
  page->cbCollInd->setEditText("by_twins");
  for (const char* key : {"tw", "TW", "Tw", "tw"}) {
    page->bAddKeyClick();
    page->tlIndexKeyList->topLevelItem(page->tlIndexKeyList->topLevelItemCount() - 1)->setText(0, key);
  }
  messages.clear();
  page->bCreateIndexClick();
  EXPECT_EQ(texts(), std::vector<std::string>{"Index has been created."});
  IBSONObject key;
  IBSONArray stored = db->GetCollection("twins")->GetIndexInfo();
  for (int i = 0; stored && i < stored->Count(); ++i)
    if (IBSONObject index = stored->GetItem(i)->GetAsBSONObject();
        index->Find("name")->GetAsString() == "by_twins")
      key = index->Find("key")->GetAsBSONObject();
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(names(key), (QStringList{"tw", "TW", "Tw"}));
  EXPECT_EQ(column(page->tlIndexKeyList, 0), (QStringList{"tw", "TW", "Tw"}));

  auto* d = part<TMongoCollectionDesigner>(w);
  ASSERT_NE(d, nullptr);
  w->bCreateColl->click();
  const std::pair<const char*, const char*> rows[] = {
      {"tw", "String"}, {"TW", "Integer"}, {"Tw", "Boolean"}, {"tw", "Double"}};
  for (const auto& [name, type] : rows) {
    d->bAddAttrClick();
    QTreeWidgetItem* row = d->tlNewCollection->topLevelItem(d->tlNewCollection->topLevelItemCount() - 1);
    row->setText(0, name);
    row->setText(1, type);
  }
  d->eNewCollection->setText("designed");
  answer = true;
  messages.clear();
  d->bCreateCollectionClick();
  EXPECT_EQ(texts(), (std::vector<std::string>{"Are you sure to create collection?",
                                               "Collection has been successfully created."}));
  const std::vector<IBSONObject> docs = all("designed");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(names(docs[0]), (QStringList{"_id", "tw", "TW", "Tw"}));
  ASSERT_EQ(names(docs[0]).size(), 4);
  EXPECT_EQ(docs[0]->GetItem(1)->ValueType(),
            bvtDouble);  // the later "tw" row's value, in the first one's place
  EXPECT_EQ(docs[0]->GetItem(2)->ValueType(), bvtInteger);
  EXPECT_EQ(docs[0]->GetItem(3)->ValueType(), bvtBoolean);
}

TEST_F(MongoAdminPages, GridFSFilesUploadedListedOpenedSavedAndDeleted) {
  TfrmMongoDBView* w = open();
  ASSERT_NE(w, nullptr);
  auto* page = part<TMongoGridFSPage>(w);
  ASSERT_NE(page, nullptr);
  std::vector<QString> files;
  for (const auto& [name, size] : {std::pair{"a.txt", 1023}, {"b.txt", 1536}, {"c.bin", 1048576}}) {
    const fs::path path = tmp.path() / name;
    std::ofstream(path, std::ios::binary) << std::string(static_cast<size_t>(size), 'x');
    files.push_back(QString::fromStdString(path.string()));
  }
  page->chooseUploadFiles = [&] { return QStringList(files.begin(), files.end()); };

  w->bGridFS->click();
  EXPECT_EQ(w->pc->currentWidget(), w->tsGridFS);
  EXPECT_EQ(page->tlGridFS->topLevelItemCount(), 0);
  page->bAddFile->click();
  EXPECT_EQ(texts(), std::vector<std::string>{"Files have been successfully saved to GridFS."});
  EXPECT_EQ(column(page->tlGridFS, 1), (QStringList{"1023 Bytes", "1.5 KB", "1 MB"}));
  EXPECT_EQ(all("fs.files").size(), 3u);
  for (const IBSONObject& e : all("fs.files")) EXPECT_EQ(e->Find("md5")->GetAsString().size(), 32u);
  EXPECT_EQ(db->GetCollection("fs.chunks")->GetIndexInfo()->Count(), 2);  // _id_ and files_id_1_n_1

  // A search with "." and paging with the limit 0: one file a listing.
  page->eSearchGridFSFile->setText("b.txt$");
  page->bFindFileClick();
  EXPECT_EQ(column(page->tlGridFS, 0).size(), 1);
  w->seRowLimit->setValue(0);
  page->bClearFilterClick();
  EXPECT_EQ(page->tlGridFS->topLevelItemCount(), 1);
  page->bNextFileClick();
  EXPECT_EQ(page->tlGridFS->topLevelItemCount(), 2);
  EXPECT_EQ(page->skipCount, 1);
  page->bLastFileClick();
  EXPECT_EQ(page->tlGridFS->topLevelItemCount(), 3);
  EXPECT_EQ(page->tlGridFS->currentItem(), page->tlGridFS->topLevelItem(2));

  // A stored name that climbs out of the data folder opens as data/x.
  w->seRowLimit->setValue(100);
  db->GetCollection("fs.files")->Update(TBSONObject::NewFrom("filename", files[0].toStdString()),
                                        TBSONObject::NewFrom("$set", TBSONObject::NewFrom("filename", "../../etc/x")));
  page->bGridFSRefreshClick();
  page->tlGridFS->setCurrentItem(page->tlGridFS->topLevelItem(0));
  // The name comes from the database: the user is asked first, and "No"
  // writes and opens nothing.
  const std::string question =
      "The file \"x\" comes from the database. Are you sure to open it with the program registered for its type?";
  messages.clear();
  answer = false;
  page->bOpenFileClick();
  EXPECT_EQ(texts(), std::vector<std::string>{question});
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(fs::exists(fs::path(getDataFolder()) / "data" / "x"));
  messages.clear();
  answer = true;
  page->bOpenFileClick();
  EXPECT_EQ(texts(), std::vector<std::string>{question});
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(fs::path(opened[0]), fs::path(getDataFolder()) / "data" / "x");
  struct stat st {};
  ASSERT_EQ(::stat(opened[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A type that runs a program is not opened, not even written.
  db->GetCollection("fs.files")->Update(TBSONObject::NewFrom("filename", "../../etc/x"),
                                        TBSONObject::NewFrom("$set", TBSONObject::NewFrom("filename", "dir/run.desktop")));
  page->bGridFSRefreshClick();
  const QList<QTreeWidgetItem*> runnable = page->tlGridFS->findItems("dir/run.desktop", Qt::MatchExactly, 0);
  ASSERT_EQ(runnable.size(), 1);
  page->tlGridFS->setCurrentItem(runnable.front());
  messages.clear();
  page->bOpenFileClick();
  EXPECT_EQ(texts(), std::vector<std::string>{"The file \"run.desktop\" is not opened: a file of its type runs a program."});
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_FALSE(fs::exists(fs::path(getDataFolder()) / "data" / "run.desktop"));
  db->GetCollection("fs.files")->Update(TBSONObject::NewFrom("filename", "dir/run.desktop"),
                                        TBSONObject::NewFrom("$set", TBSONObject::NewFrom("filename", "../../etc/x")));
  page->bGridFSRefreshClick();
  page->tlGridFS->setCurrentItem(page->tlGridFS->topLevelItem(0));

  // "Save file" proposes the same cleaned name.
  QString proposed;
  const QString target = QString::fromStdString((tmp.path() / "saved.txt").string());
  page->chooseSavePath = [&](const QString& name) {
    proposed = name;
    return target;
  };
  messages.clear();
  answer = false;
  page->bSaveFileClick();
  EXPECT_EQ(proposed, "x");
  EXPECT_EQ(fs::file_size(target.toStdString()), 1023u);
  EXPECT_EQ(texts(), std::vector<std::string>{"File has been successfully saved to " + target.toStdString() +
                                              "\r Would you like to open it?"});

  messages.clear();
  answer = true;
  page->tlGridFS->topLevelItem(0)->setSelected(true);
  page->tlGridFS->topLevelItem(2)->setSelected(true);
  page->bDelFileClick();
  EXPECT_EQ(texts(), std::vector<std::string>{"Are you sure to remove the selected files from GridFS?"});
  EXPECT_EQ(column(page->tlGridFS, 1), QStringList{"1.5 KB"});
  EXPECT_EQ(all("fs.files").size(), 1u);
  EXPECT_EQ(all("fs.chunks").size(), 1u);
}


// Reading a named pipe waits for a writer: should a path read one, this
// writer comes after a while and ends the wait, so the test fails instead of
// hanging.
class PipeUnblocker {
 public:
  explicit PipeUnblocker(std::string path) : path_(std::move(path)), thread_([this] { run(); }) {}
  ~PipeUnblocker() {
    done_ = true;
    thread_.join();
  }
  bool fired() const { return fired_; }

 private:
  void run() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!done_ && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (done_) return;
    fired_ = true;
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  std::string path_;
  std::atomic<bool> done_{false}, fired_{false};
  std::thread thread_;
};

// Files of every odd kind through the window's open paths (GridFS upload,
// Load Query): a folder, a named pipe, a missing file are refused with the
// reason and nothing is stored or shown; a very long name and a name with a
// line break are files like any other.
TEST_F(MongoAdminPages, OddFilesAreRefusedWithTheReasonOnEveryOpenPath) {
  TfrmMongoDBView* w = open();
  ASSERT_NE(w, nullptr);
  auto* page = part<TMongoGridFSPage>(w);
  ASSERT_NE(page, nullptr);
  const std::string folder = (tmp.path() / "folder").string();
  const std::string pipe = (tmp.path() / "pipe").string();
  const std::string missing = (tmp.path() / "missing.txt").string();
  const std::string longName = (tmp.path() / (std::string(240, 'n') + ".txt")).string();
  const std::string lineBreak = (tmp.path() / "two\nlines.txt").string();
  fs::create_directory(folder);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& name : {longName, lineBreak}) std::ofstream(name, std::ios::binary) << "abc";
  PipeUnblocker unblocker(pipe);

  const std::vector<std::string> chosen{folder, pipe, missing, longName, lineBreak};
  page->chooseUploadFiles = [&] {
    QStringList list;
    for (const std::string& c : chosen) list << QString::fromStdString(c);
    return list;
  };
  w->bGridFS->click();
  messages.clear();
  page->bAddFile->click();
  EXPECT_EQ(texts(), std::vector<std::string>{"Unable to open " + folder + ": it is a folder, not a file.\r" +
                                              "Unable to open " + pipe +
                                              ": it is not a regular file (a named pipe, a device or a socket).\r" +
                                              "Unable to find file " + missing});
  std::vector<std::string> stored;
  for (const IBSONObject& e : all("fs.files")) stored.push_back(e->Find("filename")->GetAsString());
  EXPECT_EQ(stored, (std::vector<std::string>{longName, lineBreak}));

  // Load Query: a refused file leaves the typed query as it is.
  const QString typed = "{\"typed\": 1}";
  w->mQuery->setPlainText(typed);
  std::string next;
  auto previous = JsonFormHooks::setFileChooser([&](const TFileChoice&) { return QString::fromStdString(next); });
  for (const auto& [path, why] :
       {std::pair{pipe, "Unable to open " + pipe + ": it is not a regular file (a named pipe, a device or a socket)."},
        {folder, "Unable to open " + folder + ": it is a folder, not a file."},
        {missing, "Unable to find file " + missing}}) {
    next = path;
    messages.clear();
    w->bLoadQueryClick();
    EXPECT_EQ(texts(), std::vector<std::string>{why}) << path;
    EXPECT_EQ(w->mQuery->toPlainText(), typed) << path;
  }
  next = lineBreak;
  messages.clear();
  w->bLoadQueryClick();
  EXPECT_TRUE(texts().empty());
  EXPECT_EQ(w->mQuery->toPlainText(), "abc");
  JsonFormHooks::setFileChooser(std::move(previous));
  EXPECT_FALSE(unblocker.fired()) << "a path read the named pipe";
}

}  // namespace

namespace {

// A query file loaded and saved keeps the form it was written in (its line
// breaks, its byte-order mark): unchanged it keeps every byte, with one
// literal changed every byte but that literal's. A file that is no UTF-8
// text is refused and the query the editor holds is kept.
TEST_F(MongoAdminPages, AQueryFileKeepsItsFormAndAFileThatIsNoTextIsRefused) {
  TfrmMongoDBView* w = open();
  ASSERT_NE(w, nullptr);
  const std::string lf = "select name\nfrom people\nwhere name = 'Ann'\n";
  const fs::path in = tmp.path() / "in.sql";
  fs::path chosen;
  auto previous = JsonFormHooks::setFileChooser(
      [&](const TFileChoice&) { return QString::fromStdString(chosen.string()); });
  rudo::test::expectQueryFileFormsKept(
      lf, tmp.path(), w->mQuery,
      [&](const std::string& path) {
        chosen = path;
        w->bLoadQueryClick();
      },
      [&](const std::string& path) {
        chosen = path;
        w->bSaveQueryClick();
      });
  EXPECT_TRUE(texts().empty());
  // The byte-order mark is the file's: the query loaded converts.
  std::ofstream(in, std::ios::binary) << "\xEF\xBB\xBFselect * from people";
  chosen = in;
  w->bLoadQueryClick();
  w->bSQLConvert->click();
  EXPECT_EQ(w->bSQLConvert->property("Tag").toInt(), 1);
  EXPECT_TRUE(w->mQuery->toPlainText().startsWith("db.people.find("))
      << w->mQuery->toPlainText().toStdString();
  EXPECT_TRUE(texts().empty());

  w->mQuery->setPlainText("{\"typed\": 1}");
  std::ofstream(in, std::ios::binary) << "select * from t where a = '\xFF\xFE'";
  chosen = in;
  w->bLoadQueryClick();
  EXPECT_EQ(texts(), std::vector<std::string>{"The file does not hold UTF-8 text and is not opened."});
  EXPECT_EQ(w->mQuery->toPlainText(), "{\"typed\": 1}");
  JsonFormHooks::setFileChooser(std::move(previous));
}

}  // namespace
