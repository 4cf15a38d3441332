// Editing documents in the MongoDB window's grids on the offscreen platform:
// the row marks of both grids, posting, the value panel's write back, new
// attributes, the JSON document view and the grid filter, against the test
// server.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "MongoWindowEnv.h"
#include "access/bson/BSONItem.h"
#include "access/bson/BSONObject.h"
#include "access/bson/Base64.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "platform/grid/GridRows.h"
#include "platform/widgets/GridView.h"
#include "shell/core/CellTyping.h"
#include "shell/core/Settings.h"
#include "shell/forms/DBWindowDispatcher.h"
#include "shell/forms/ShellFormsEnv.h"
#include "shell/forms/TValuePanel.h"
#include "shell/forms/TfrmMain.h"
#include "shell/forms/TfrmViewJSON.h"
#include "support/CellEditing.h"
#include "support/PeerEnv.h"
#include "support/TestPaths.h"
#include "workspaces/mongodb/MongoDBWindowKind.h"
#include "workspaces/mongodb/TfrmMongoDBView.h"

namespace {

using MongoDBEditing = MongoWindowEnv;

TEST_F(MongoDBEditing, RowMarksOnBothGrids) {
  // The selection text follows the user's moves in the grid.
  w->tlView->setFocus();
  focus(w->gridView, shown(w->gridView, 1), "name");
  w->tlViewFocusedColumnChanged(w->gridView);
  EXPECT_EQ(w->lStatus->text(), "Selected :: 1 of total 3");

  // The query page's grid from a JSON query.
  w->pc->setCurrentWidget(w->tsQuery);
  w->mQuery->setPlainText("{}");
  w->bRunClick();
  ASSERT_EQ(gridRowCount(w->gridQuery), 3);

  for (QWidget* page : {w->tsView, w->tsQuery}) {
    SCOPED_TRACE(page->objectName().toStdString());
    w->pc->setCurrentWidget(page);
    const bool view = page == w->tsView;
    GridModel* g = view ? w->gridView : w->gridQuery;
    QToolButton* post = view ? w->bPostChanges : w->bPostChanges1;
    QToolButton* undo = view ? w->bUndoChanges : w->bUndoChanges1;
    EXPECT_FALSE(post->isEnabled());

    // An added row stays "Inserted" through its edits.
    (view ? w->bAddRow : w->bAddRec1)->click();
    GridRow* added = shown(g, 0);
    EXPECT_EQ(status(g, added), kStatusInserted);
    EXPECT_TRUE(post->isEnabled() && undo->isEnabled());
    type(g, added, "name", "typed");
    EXPECT_EQ(status(g, added), kStatusInserted);

    // A loaded row: edited, then deleted, listed once.
    GridRow* loaded = shown(g, 1);
    type(g, loaded, "name", "changed");
    EXPECT_EQ(status(g, loaded), kStatusChanged);
    focus(g, loaded, "name");
    (view ? w->bDeleteRow : w->bDelRec1)->click();
    EXPECT_EQ(status(g, loaded), kStatusDeleted);
    EXPECT_FALSE(loaded->isVisible());
    EXPECT_EQ(g->changeList(), (std::vector<GridRow*>{added, loaded}));

    // Undo: the deleted row is back unmarked, the added one gone.
    answer = true;
    undo->click();
    EXPECT_TRUE(g->changeList().empty());
    EXPECT_EQ(gridRowCount(g), 3);
    EXPECT_EQ(g->rowCount(QModelIndex()), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(status(g, shown(g, i)), "");
    EXPECT_EQ(shown(g, 0)->value(col(g, "name")).asString(), "n0");
    EXPECT_FALSE(post->isEnabled() || undo->isEnabled());
  }

  // Without a column captioned exactly "_id" the query page refuses.
  w->gridQuery->setColumnCaption(col(w->gridQuery, "_id"), "_ID");
  messages.clear();
  w->bAddRec1->click();
  w->bPostChangesClick();
  EXPECT_EQ(texts(), (std::vector<QString>{
                         "Unable to add new document because \"_id\" field is not present in the data set.",
                         "Unable to post data changes because \"_id\" field is not present in the data set."}));
}

// Quitting with grid changes that are not posted asks first; No keeps the
// program and the changes, Yes quits without writing them.
TEST_F(MongoDBEditing, QuittingAsksWhileChangesAreNotPosted) {
  GridModel* g = w->gridView;
  GridRow* row = shown(g, 1);
  focus(g, row, "name");
  const QModelIndex at = g->indexOf(row, col(g, "name"));
  w->tlView->edit(at);
  auto* editor = qobject_cast<QLineEdit*>(w->tlView->indexWidget(at));
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "typed");
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();  // the delegate commits on its next turn
  ASSERT_EQ(row->value(col(g, "name")).asString(), "typed");
  ASSERT_EQ(status(g, row), kStatusChanged);

  QMdiSubWindow* sub = frm->mdiArea->subWindowList().front();
  messages.clear();
  answer = false;
  frm->actExit->trigger();
  EXPECT_TRUE(frm->isVisible());
  ASSERT_EQ(texts().size(), 1u);
  EXPECT_EQ(texts()[0], "Changes in " + sub->windowTitle() + " are not posted and will be lost. Are you sure to exit?");
  EXPECT_EQ(status(g, row), kStatusChanged);
  EXPECT_EQ(frm->mdiArea->subWindowList().size(), 1);

  // The query page's changes count as well, and an undone change does not.
  answer = true;
  w->bUndoChanges->click();  // the row is replaced by its copy as read
  ASSERT_TRUE(g->changeList().empty());
  ASSERT_EQ(shown(g, 1)->value(col(g, "name")).asString(), "n1");
  w->pc->setCurrentWidget(w->tsQuery);
  w->mQuery->setPlainText("{}");
  w->bRunClick();
  w->bAddRec1->click();
  messages.clear();
  frm->actExit->trigger();
  EXPECT_EQ(texts().size(), 1u);
  EXPECT_FALSE(frm->isVisible());
  EXPECT_EQ(people->FindOne(TBSONObject::NewFrom("_id", 1))->Find("name")->GetAsString(), "n1");
  EXPECT_EQ(people->Count(), 3);
}

// Text typed into a cell whose editor is still open counts as typed: closing
// the window, quitting, refreshing the collection and picking another
// database or collection ask before dropping it, and No keeps it (and the
// collection shown); a post writes it.
TEST_F(MongoDBEditing, TextInACellEditorStillOpenIsAskedAboutOrPosted) {
  GridModel* g = w->gridView;
  QMdiSubWindow* sub = frm->mdiArea->subWindowList().front();
  const int name = col(g, "name");
  auto typeWithoutLeaving = [&](GridRow* row, const char* text) {
    g->setFocusedRow(row);
    ASSERT_NE(rudo::test::typeWithoutLeaving(w->tlView, g->indexOf(row, name), text), nullptr);
  };
  const std::pair<const char*, std::function<void()>> actions[] = {
      {"close", [&] { sub->close(); }},
      {"quit", [&] { frm->actExit->trigger(); }},
      {"refresh", [&] { w->actRefreshCollection->trigger(); }},
      {"switch database", [&] { emit w->cbMongoDB->activated(w->cbMongoDB->currentIndex()); }},
      {"switch collection", [&] {
         // Another collection picked from the list.
         if (w->cbMongoCollection->findText("others") < 0) w->cbMongoCollection->addItem("others");
         w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->findText("others"));
         emit w->cbMongoCollection->activated(w->cbMongoCollection->currentIndex());
       }}};
  for (const auto& [what, act] : actions) {
    SCOPED_TRACE(what);
    GridRow* row = shown(g, 1);
    typeWithoutLeaving(row, "typed");
    messages.clear();
    answer = false;
    act();
    ASSERT_EQ(texts().size(), 1u);
    EXPECT_TRUE(texts()[0].startsWith("Changes in ")) << texts()[0].toStdString();
    EXPECT_TRUE(frm->isVisible());
    ASSERT_EQ(frm->mdiArea->subWindowList().size(), 1);
    EXPECT_EQ(row->value(name).asString(), "typed");
    EXPECT_EQ(status(g, row), kStatusChanged);
    EXPECT_EQ(w->cbMongoCollection->currentText(), "people");
    answer = true;
    w->bUndoChanges->click();
    ASSERT_TRUE(g->changeList().empty());
  }
  // "View as JSON Document" shows the typed text, and its OK keeps it.
  {
    GridRow* row = shown(g, 1);
    typeWithoutLeaving(row, "viewed");
    QString viewed;
    whenViewer([&viewed](TfrmViewJSON* v) { viewed = v->memoJSON->toPlainText(); });
    w->bJSONView->click();
    EXPECT_TRUE(viewed.contains("viewed")) << viewed.toStdString();
    EXPECT_EQ(row->value(name).asString(), "viewed");
    EXPECT_EQ(status(g, row), kStatusChanged);
    answer = true;
    w->bUndoChanges->click();
    ASSERT_TRUE(g->changeList().empty());
  }
  // "Copy All" copies the typed text.
  {
    GridRow* row = shown(g, 1);
    typeWithoutLeaving(row, "copied");
    QAction* copyAll = nullptr;
    for (QAction* a : w->popExport->actions())
      if (a->text() == "Copy All") copyAll = a;
    ASSERT_NE(copyAll, nullptr);
    copyAll->trigger();
    EXPECT_TRUE(QApplication::clipboard()->text().contains("copied")) << QApplication::clipboard()->text().toStdString();
    EXPECT_EQ(row->value(name).asString(), "copied");
    answer = true;
    w->bUndoChanges->click();
    ASSERT_TRUE(g->changeList().empty());
  }
  // Posted with the editor still open, the text is written (with an earlier
  // change, which enabled Post).
  type(g, shown(g, 1), "name", "earlier");
  typeWithoutLeaving(shown(g, 2), "posted");
  answer = true;
  w->bPostChanges->click();
  EXPECT_EQ(people->FindOne(TBSONObject::NewFrom("_id", 2))->Find("name")->GetAsString(), "posted");
  // Yes to closing drops the text: nothing is written.
  typeWithoutLeaving(shown(g, 0), "dropped");
  messages.clear();
  sub->close();
  EXPECT_EQ(texts().size(), 1u);
  EXPECT_TRUE(frm->mdiArea->subWindowList().isEmpty());
  EXPECT_EQ(people->FindOne(TBSONObject::NewFrom("_id", 0))->Find("name")->GetAsString(), "n0");
}

TEST_F(MongoDBEditing, PostWritesTheChangesAndKeepsARefusedRowMarked) {
  GridModel* g = w->gridView;
  type(g, shown(g, 0), "name", "renamed");
  w->bAddRow->click();
  // The stored "_id" 2 is a number; the new row's "_id" is the text "2".
  type(g, shown(g, 0), "_id", "2");
  answer = true;
  w->bPostChanges->click();
  EXPECT_EQ(texts().back(), "Are you sure to post data changes to the current collection?");
  EXPECT_EQ(people->FindOne(TBSONObject::NewFrom("_id", 0))->Find("name")->GetAsString(), "renamed");
  EXPECT_TRUE(people->FindOne(TBSONObject::NewFrom("_id", "2")));
  EXPECT_FALSE(w->bPostChanges->isEnabled());

  // A refused insertion: the message, the row still marked, Post still enabled.
  w->bAddRow->click();
  type(g, shown(g, 0), "_id", "2");
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(messages[1].second.startsWith("Error Code: 11000\rError Message: E11000")) << messages[1].second.toStdString();
  EXPECT_EQ(status(g, shown(g, 0)), kStatusInserted);
  EXPECT_TRUE(w->bPostChanges->isEnabled());
}

TEST_F(MongoDBEditing, ValuePanelWritesBackAndMarks) {
  GridModel* g = w->gridView;
  TValuePanel* panel = w->panelBlob;
  const int name = col(g, "name");
  auto reopen = [&](GridRow* r) {
    panel->popupInit(g, r, name);
    return r;
  };

  // A tab is text; another control character makes the text binary.
  GridRow* r0 = reopen(shown(g, 0));
  panel->replaceText("a\tb");
  panel->popupClose();
  EXPECT_EQ(r0->value(name).asString(), "a\tb");
  EXPECT_EQ(status(g, r0), kStatusChanged);
  EXPECT_TRUE(w->bPostChanges->isEnabled());
  reopen(r0);
  panel->replaceText(QString("a") + QChar(1) + "b");
  panel->popupClose();
  EXPECT_EQ(r0->value(name).asString().rfind("&base64;", 0), 0u);

  // A JPEG opens on "Image"; "Clear" stores Null.
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(image.save(&buffer, "JPG"));
  GridRow* r1 = shown(g, 1);
  g->setValue(r1, name, Variant("&base64;" + base64Encode(reinterpret_cast<const uint8_t*>(jpeg.constData()), static_cast<size_t>(jpeg.size()))));
  reopen(r1);
  EXPECT_EQ(panel->activePage(), TValuePage::Image);
  panel->bClearBlobClick();
  panel->popupClose();
  EXPECT_TRUE(r1->value(name).isNull());
  EXPECT_EQ(status(g, r1), kStatusChanged);

  // Readable binary opens as writable text and stays binary: the bytes of
  // the edited text.
  GridRow* r2 = shown(g, 2);
  g->setValue(r2, name, Variant("&base64;" + base64Encode(reinterpret_cast<const uint8_t*>("hello"), 5)));
  reopen(r2);
  EXPECT_EQ(panel->activePage(), TValuePage::DataValue);
  EXPECT_EQ(panel->text(), "hello");
  panel->replaceText("hello world");
  panel->popupClose();
  const std::string edited = "&base64;" + base64Encode(reinterpret_cast<const uint8_t*>("hello world"), 11);
  EXPECT_EQ(r2->value(name).asString(), edited);

  // A read-only grid: the panel changes nothing.
  w->pViewHeader->setEnabled(false);
  reopen(r2);
  EXPECT_FALSE(panel->bClearBlob->isEnabled());
  panel->popupClose();
  EXPECT_EQ(r2->value(name).asString(), edited);
}

TEST_F(MongoDBEditing, NewAttributeChecksAndAddsAColumn) {
  const struct {
    const char* name;
    const char* message;
  } refused[] = {{"  ", "Atribute name is not specified."},
                 {"_Id", "Unable to specify reserved attribute name _id."},
                 {"NAME", "Attrubute already exists in collection people"}};
  w->bAddNewAttr->click();
  for (const auto& c : refused) {
    messages.clear();
    w->eNewAttrName->setText(c.name);
    w->popupNewAttrButtonClick(1);
    ASSERT_EQ(texts(), std::vector<QString>{c.message}) << c.name;
  }
  w->eNewAttrName->setText("  age ");
  w->popupNewAttrButtonClick(1);
  const int age = col(w->gridView, "age");
  ASSERT_GE(age, 0);
  EXPECT_EQ(w->gridView->column(age).caption, "age");
  EXPECT_EQ(w->gridView->column(age).width, 100);
  EXPECT_TRUE(w->gridView->changeList().empty());
  EXPECT_FALSE(w->popupNewAttr->isVisible());
}

TEST_F(MongoDBEditing, JsonViewWritesIntoItsRow) {
  GridModel* g = w->gridView;
  GridRow* r0 = shown(g, 0);
  focus(g, r0, "name");
  // OK without edits marks nothing: the viewer left unchanged sets nothing.
  whenViewer(nullptr);
  w->bJSONView->click();
  EXPECT_EQ(status(g, r0), "");
  EXPECT_TRUE(g->changeList().empty());
  EXPECT_FALSE(w->bPostChanges->isEnabled());
  // A change goes into the row it was opened on.
  whenViewer([](TfrmViewJSON* v) { v->memoJSON->setPlainText(R"({"_id": 0, "name": "n0b"})"); });
  w->bJSONView->click();
  EXPECT_EQ(status(g, r0), kStatusChanged);
  EXPECT_TRUE(w->bPostChanges->isEnabled());

  // An "_id" no row has is another document: a new row, "Inserted"; the
  // stored row the viewer was opened on stays its own document's row.
  GridRow* r1 = shown(g, 1);
  focus(g, r1, "name");
  const int before = g->rowCount(QModelIndex());
  whenViewer([](TfrmViewJSON* v) { v->memoJSON->setPlainText(R"({"_id": "new", "name": "fresh", "extra": 1})"); });
  w->bJSONView->click();
  EXPECT_EQ(status(g, r1), "");
  EXPECT_EQ(r1->value(col(g, "name")).asString(), "n1");
  ASSERT_EQ(g->rowCount(QModelIndex()), before + 1);
  GridRow* added = shown(g, before);
  EXPECT_EQ(status(g, added), kStatusInserted);
  EXPECT_EQ(added->value(col(g, "name")).asString(), "fresh");
  EXPECT_GE(col(g, "extra"), 0);
  answer = true;
  w->bPostChanges->click();
  EXPECT_EQ(people->Count(), 4);
  EXPECT_EQ(people->FindOne(TBSONObject::NewFrom("_id", 1))->Find("name")->GetAsString(), "n1");
  EXPECT_EQ(people->FindOne(TBSONObject::NewFrom("_id", 0))->Find("name")->GetAsString(), "n0b");
  EXPECT_EQ(people->FindOne(TBSONObject::NewFrom("_id", "new"))->Find("name")->GetAsString(), "fresh");

  // A read-only grid writes nothing back.
  w->pViewHeader->setEnabled(false);
  GridRow* r2 = shown(g, 2);
  focus(g, r2, "name");
  whenViewer(nullptr);
  w->bJSONView->click();
  EXPECT_EQ(status(g, r2), "");
  EXPECT_TRUE(g->changeList().empty());
}

// The viewer shows a document the same way whether it was opened from its
// row or reached through Previous and Next: an int64 is an integer both
// times, also one beyond the exact reach of a double.
TEST_F(MongoDBEditing, TheViewerShowsNumbersAlikeFromTheRowAndThroughPreviousNext) {
  const int64_t values[] = {7, 5000000000, 9007199254740993};
  for (int i = 0; i < 3; ++i)
    people->Update(TBSONObject::NewFrom("_id", i),
                   TBSONObject::NewFrom("_id", i)
                       ->Put("name", std::string("n").append(std::to_string(i)))
                       ->Put("big", Variant(values[i])));
  w->cbMongoCollectionChange(w->cbMongoCollection);
  GridModel* g = w->gridView;
  ASSERT_EQ(gridRowCount(g), 3);

  std::vector<QString> fromRow;
  for (int i = 0; i < 3; ++i) {
    focus(g, shown(g, i), "name");
    whenViewer([&fromRow](TfrmViewJSON* v) { fromRow.push_back(v->memoJSON->toPlainText()); }, false);
    w->bJSONView->click();
  }
  ASSERT_EQ(fromRow.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(fromRow[static_cast<size_t>(i)].contains(
        QRegularExpression(QString("\"big\":\\s*%1(?![.0-9eE])").arg(values[i]))))
        << fromRow[static_cast<size_t>(i)].toStdString();

  std::vector<QString> moved;
  focus(g, shown(g, 0), "name");
  whenViewer(
      [&moved](TfrmViewJSON* v) {
        v->bNext->click();
        moved.push_back(v->memoJSON->toPlainText());
        v->bNext->click();
        moved.push_back(v->memoJSON->toPlainText());
        v->bPrev->click();
        v->bPrev->click();
        moved.push_back(v->memoJSON->toPlainText());
      },
      false);
  w->bJSONView->click();
  EXPECT_EQ(moved, (std::vector<QString>{fromRow[1], fromRow[2], fromRow[0]}));
  EXPECT_TRUE(g->changeList().empty());
}

TEST_F(MongoDBEditing, GridFilterAppliesAndClears) {
  w->bFilterCollClick();
  EXPECT_EQ(w->cbFilterAttr->count(), 2);  // "_id", "name"
  w->cbFilterAttr->setEditText("name");
  w->cbFilterOper->setCurrentText("=");
  messages.clear();
  w->bAddFilterClick();
  EXPECT_EQ(texts(), std::vector<QString>{"Filter value is not specified."});
  w->cbFilterAttr->setEditText(" ");
  w->eFilterValue->setText("n1");
  messages.clear();
  w->bAddFilterClick();
  EXPECT_EQ(texts(), std::vector<QString>{"Document attribute is not specified."});
  w->cbFilterAttr->setEditText("name");
  w->bAddFilterClick();
  EXPECT_EQ(w->tlFilter->topRowCount(), 1);
  EXPECT_TRUE(w->eFilterValue->text().isEmpty());

  w->bApplyFilterClick();
  EXPECT_EQ(gridRowCount(w->gridView), 1);
  EXPECT_FALSE(w->lFilterStatus->isHidden());
  EXPECT_EQ(w->tlFilter->topRowCount(), 1);

  w->bClearFilter1Click();
  EXPECT_EQ(gridRowCount(w->gridView), 3);
  EXPECT_TRUE(w->lFilterStatus->isHidden());
  EXPECT_EQ(w->tlFilter->topRowCount(), 0);
}

// Changes not yet posted go through a further page of either grid ("Go to
// next page", "Go to last"): their rows keep their marks, Post and Undo stay
// enabled, and the post writes them (read back from the server).
TEST_F(MongoDBEditing, UnpostedChangesGoThroughAFurtherPage) {
  struct Case {
    bool view;
    bool last;
  };
  for (const Case c : {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
    SCOPED_TRACE(std::string(c.view ? "data page, " : "query page, ") + (c.last ? "last" : "next page"));
    people->Remove(TBSONObject::Create());
    for (int i = 0; i < 6; ++i)
      people->Insert(TBSONObject::NewFrom("_id", i)
                         ->Put("name", std::string("n").append(std::to_string(i)))
                         ->Put("big", Variant(int64_t{9007199254740993} + i)));
    w->seRowLimit->setValue(2);
    answer = true;
    w->pc->setCurrentWidget(w->tsView);
    w->cbMongoCollectionChange(w->bRefresh);
    if (!c.view) {
      w->pc->setCurrentWidget(w->tsQuery);
      w->mQuery->setPlainText(R"({"_id": {"$gte": 0}})");
      w->bRunClick();
    }
    GridModel* g = c.view ? w->gridView : w->gridQuery;
    QToolButton* post = c.view ? w->bPostChanges : w->bPostChanges1;
    QToolButton* undo = c.view ? w->bUndoChanges : w->bUndoChanges1;
    ASSERT_EQ(gridRowCount(g), 2);

    GridRow* changed = shown(g, 0);
    type(g, changed, "name", "changed");
    GridRow* deleted = shown(g, 1);
    focus(g, deleted, "name");
    (c.view ? w->bDeleteRow : w->bDelRec1)->click();
    (c.view ? w->bAddRow : w->bAddRec1)->click();
    GridRow* added = shown(g, 0);
    type(g, added, "_id", "new");
    type(g, added, "name", "added");

    messages.clear();
    if (c.last)
      w->bLastClick();
    else
      w->cbMongoCollectionChange(c.view ? w->bNextPage : w->bNextPage1);
    EXPECT_TRUE(texts().empty());
    EXPECT_EQ(g->rowCount(QModelIndex()), c.last ? 6 : 4);  // shown rows: the added one, not the deleted one
    EXPECT_EQ(status(g, changed), kStatusChanged);
    EXPECT_EQ(status(g, deleted), kStatusDeleted);
    EXPECT_EQ(status(g, added), kStatusInserted);
    EXPECT_TRUE(post->isEnabled());
    EXPECT_TRUE(undo->isEnabled());

    messages.clear();
    post->click();
    EXPECT_EQ(texts(), std::vector<QString>{"Are you sure to post data changes to the current collection?"});
    EXPECT_TRUE(g->changeList().empty());
    EXPECT_EQ(people->FindOne(TBSONObject::NewFrom("_id", 0))->Find("name")->GetAsString(), "changed");
    EXPECT_FALSE(people->FindOne(TBSONObject::NewFrom("_id", 1)));
    IBSONObject stored = people->FindOne(TBSONObject::NewFrom("_id", "new"));
    ASSERT_TRUE(stored && stored->Find("name"));
    EXPECT_EQ(stored->Find("name")->GetAsString(), "added");
    EXPECT_EQ(people->Count(), 6);
    // The member no one changed keeps its type and every digit.
    const IBSONObject first = people->FindOne(TBSONObject::NewFrom("_id", 0));
    const TBSONItem* big = first->Find("big");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->ValueType(), bvtInt64);
    EXPECT_EQ(big->GetAsInt64(), int64_t{9007199254740993});
  }
}

// A JSON query read through a field list: a member the user added (a new
// attribute typed into an added row and into a loaded one) stays through a
// further page, which prunes only the columns its own documents bring, and
// is posted.
TEST_F(MongoDBEditing, AddedAttributeStaysThroughAFieldListPage) {
  for (int i = 3; i < 6; ++i)
    people->Insert(TBSONObject::NewFrom("_id", i)->Put("name", std::string("n").append(std::to_string(i))));
  for (const char* fields : {R"({"name": 1})", R"({"secret": 0})"}) {
    SCOPED_TRACE(fields);
    w->seRowLimit->setValue(2);
    w->pc->setCurrentWidget(w->tsQuery);
    w->mQuery->setPlainText(QString(R"({"column_list": )") + fields + "}");
    answer = true;
    w->bRunClick();
    GridModel* g = w->gridQuery;
    ASSERT_EQ(gridRowCount(g), 2);
    // "secret" is a member the field list leaves out; the user adds it all the same.
    for (const char* name : {"extra", "secret"}) {
      w->bAddNewAttrClick(w->bAddNewAttr1);
      w->eNewAttrName->setText(name);
      w->popupNewAttrButtonClick(1);
      ASSERT_GE(col(g, name), 0);
    }
    GridRow* loaded = shown(g, 0);
    type(g, loaded, "extra", "typed");
    w->bAddRec1->click();
    GridRow* added = shown(g, 0);
    type(g, added, "_id", std::string("new").append(fields).c_str());
    type(g, added, "name", "added");
    type(g, added, "secret", "kept");

    w->cbMongoCollectionChange(w->bNextPage1);
    ASSERT_EQ(g->rowCount(QModelIndex()), 5);  // four read, one added
    ASSERT_GE(col(g, "extra"), 0);
    ASSERT_GE(col(g, "secret"), 0);
    EXPECT_EQ(cellTextOf(loaded->value(col(g, "extra"))), "typed");
    EXPECT_EQ(cellTextOf(added->value(col(g, "secret"))), "kept");

    messages.clear();
    w->bPostChanges1->click();
    EXPECT_EQ(texts(), std::vector<QString>{"Are you sure to post data changes to the current collection?"});
    const IBSONObject stored =
        people->FindOne(TBSONObject::NewFrom("_id", std::string("new").append(fields)));
    ASSERT_TRUE(stored && stored->Find("secret"));
    EXPECT_EQ(stored->Find("secret")->GetAsString(), "kept");
    EXPECT_EQ(stored->Find("name")->GetAsString(), "added");
    const IBSONObject first = people->FindOne(TBSONObject::NewFrom("_id", 0));
    ASSERT_TRUE(first->Find("extra"));
    EXPECT_EQ(first->Find("extra")->GetAsString(), "typed");
    EXPECT_EQ(first->Find("name")->GetAsString(), "n0");
    people->Update(TBSONObject::NewFrom("_id", 0),
                   TBSONObject::NewFrom("$unset", TBSONObject::NewFrom("extra", 1)));
  }
}

}  // namespace
