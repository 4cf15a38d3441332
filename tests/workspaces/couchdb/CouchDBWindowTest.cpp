#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <nlohmann/json.hpp>

#include "CouchDBWindowEnv.h"
#include "access/couch/HttpHelpers.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/GridRows.h"
#include "platform/http/SslHttpCli.h"
#include "shell/core/Settings.h"
#include "shell/forms/DBWindowDispatcher.h"
#include "shell/forms/ShellFormsEnv.h"
#include "shell/forms/TfrmMain.h"
#include "support/PeerEnv.h"
#include "workspaces/couch/TfrmCouchDBView.h"
#include "workspaces/WorkspaceFitCheck.h"

namespace {

using json = nlohmann::ordered_json;

TEST_F(CouchDBWindow, OpensListsDatabasesAndPagesThroughOne) {
  addNumbered(250);
  TfrmCouchDBView* w = open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->windowTitle(), QString("CouchDB :: 127.0.0.1:%1").arg(port));
  EXPECT_EQ(w->cbCouchDBList->currentIndex(), -1);
  QStringList names;
  for (int i = 0; i < w->cbCouchDBList->count(); ++i) names << w->cbCouchDBList->itemText(i);
  EXPECT_TRUE(names.contains(QString::fromStdString(db)));
  for (const QString& n : names) EXPECT_FALSE(n == "_replicator" || n == "_users") << n.toStdString();
  EXPECT_EQ(w->lHeaderCaption->text(), QString("CouchDB :: (127.0.0.1:%1)").arg(port));

  w->seRowLimit->setText("100");
  w->cbCouchDBList->setCurrentIndex(names.indexOf(QString::fromStdString(db)));
  EXPECT_EQ(shownRows(w->viewGrid), 100);
  EXPECT_EQ(w->sbStatusPanel0->text(), "Database Status :: 100 of total 100 documents loaded. ");
  EXPECT_EQ(w->lHeaderCaption->text(),
            QString("CouchDB :: %1 (127.0.0.1:%2)").arg(QString::fromStdString(db)).arg(port));
  w->cbCouchDBListChange(w->bLast);
  EXPECT_EQ(shownRows(w->viewGrid), 250);
  EXPECT_EQ(w->sbStatusPanel0->text(), "Database Status :: 250 of total 250 documents loaded. ");
  EXPECT_NE(w->documentOf(*w->viewGrid, w->viewGrid->topRow(0)), nullptr);

  // The menu entry reloads the data page from the start.
  w->pc->setCurrentWidget(w->tsQuery);
  w->actRefreshDatabase->trigger();
  EXPECT_EQ(w->pc->currentWidget(), w->tsView);
  EXPECT_EQ(shownRows(w->viewGrid), 100);
  EXPECT_TRUE(messages.empty()) << messages.front().second.toStdString();
}

TEST_F(CouchDBWindow, RunsQueriesWithParameters) {
  addNumbered(30);
  TfrmCouchDBView* w = open();
  ASSERT_NE(w, nullptr);
  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
  w->mQuery->setPlainText("function(doc) {\n  emit(doc.n, 1);\n}");
  w->eParam->setText(" limit=5 ");
  w->bRun->click();
  EXPECT_EQ(w->pc->currentWidget(), w->tsQuery);
  EXPECT_EQ(shownRows(w->queryGrid), 5);
  EXPECT_EQ(w->queryGrid->column(1).caption, "key");
  EXPECT_TRUE(messages.empty()) << messages.front().second.toStdString();
}

TEST_F(CouchDBWindow, AddNewAttributeAndAMissingDatabase) {
  addNumbered(3);
  TfrmCouchDBView* w = open();
  ASSERT_NE(w, nullptr);
  // Nothing selected.
  w->bAddNewAttrClick();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, "Database is not selected.");
  messages.clear();

  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
  w->bAddNewAttrClick();
  EXPECT_TRUE(w->popupNewAttr->isVisible());
  for (const char* name : {"", "_id", "n"}) {
    w->eNewAttrName->setText(name);
    w->popupNewAttrButtonClick(1);
  }
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].second, "Atribute name is not specified.");
  EXPECT_EQ(messages[1].second, "Unable to specify reserved attribute name _id.");
  EXPECT_EQ(messages[2].second, "Attrubute already exists.");
  EXPECT_TRUE(w->popupNewAttr->isVisible());
  w->eNewAttrName->setText("extra");
  w->popupNewAttrButtonClick(1);
  EXPECT_FALSE(w->popupNewAttr->isVisible());
  EXPECT_GE(columnIndexByName(w->viewGrid, "extra"), 0);
  EXPECT_TRUE(w->viewGrid->changeList().empty());
  EXPECT_FALSE(w->bPostChanges->isEnabled());

  // The database goes away behind the window's back.
  messages.clear();
  ASSERT_EQ(jsonErrorText(httpDeleteText(&cli, nullptr, "/" + db)), "");
  w->bRefresh->click();
  ASSERT_FALSE(messages.empty());
  EXPECT_TRUE(
      messages.back().second.startsWith(QString::fromStdString("Error for the database " + db + ": ")))
      << messages.back().second.toStdString();
  EXPECT_EQ(shownRows(w->viewGrid), 0);
}

TEST_F(CouchDBWindow, PostsChangesAfterTheQuestionWithoutReloading) {
  addNumbered(3);
  TfrmCouchDBView* w = open();
  ASSERT_NE(w, nullptr);
  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(shownRows(grid), 3);
  GridRow* row = grid->topRow(0);
  const int n = columnIndexByName(grid, "n");
  auto change = [&](const char* text) {
    grid->setValue(row, n, Variant::ansiText(text));
    grid->markRowChanged(row);
    w->setPostUndoEnabled(grid, true);
  };
  auto storedN = [&] { return json::parse(httpGetText(&cli, nullptr, "/" + db + "/n1000"))["n"]; };

  // "No" writes nothing.
  change("41");
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, "Are you sure to post data changes to the current database?");
  EXPECT_EQ(storedN(), 0);
  EXPECT_EQ(grid->changeList().size(), 1u);

  messages.clear();
  answer = true;
  w->bPostChanges->click();
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(storedN(), 41);
  EXPECT_TRUE(grid->changeList().empty());
  EXPECT_FALSE(w->bPostChanges->isEnabled());
  EXPECT_EQ(grid->topRow(0), row);  // not reloaded
  change("42");
  w->bPostChanges->click();
  EXPECT_EQ(storedN(), 42);

  // A refused write is shown and leaves the row marked.
  json other = json::parse(httpGetText(&cli, nullptr, "/" + db + "/n1000"));
  other["n"] = 99;
  ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + db + "/n1000", other.dump(), "application/json")),
            "");
  messages.clear();
  change("43");
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(messages[1].second.startsWith("Data change error: ")) << messages[1].second.toStdString();
  EXPECT_EQ(storedN(), 99);
  EXPECT_EQ(grid->changeList().size(), 1u);
  EXPECT_TRUE(w->bPostChanges->isEnabled());
}

// Every page fits the first-run main window, with a database shown.
TEST_F(CouchDBWindow, EveryPageFitsTheFirstRunWindow) {
  addNumbered(3);
  TfrmCouchDBView* w = open();
  ASSERT_NE(w, nullptr);
  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
  rudo::test::expectWorkspacePagesFit(*frm, w, "couchdb");
}

}  // namespace
