#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "CouchDBWindowEnv.h"
#include "access/bson/StoredJsonText.h"
#include "access/couch/HttpHelpers.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/GridRows.h"
#include "platform/http/SslHttpCli.h"
#include "platform/widgets/GridView.h"
#include "shell/core/CellTyping.h"
#include "shell/core/GridExport.h"
#include "shell/core/JsonGrid.h"
#include "shell/core/Settings.h"
#include "shell/core/ValuePanelData.h"
#include "shell/forms/DBWindowDispatcher.h"
#include "shell/forms/PopupKeys.h"
#include "shell/forms/ShellFormsEnv.h"
#include "shell/forms/TValuePanel.h"
#include "shell/forms/TfrmJSON.h"
#include "shell/forms/TfrmMain.h"
#include "shell/forms/TfrmViewJSON.h"
#include "support/CellEditing.h"
#include "support/EditorTyping.h"
#include "support/PeerEnv.h"
#include "support/RowsRead.h"
#include "support/SilentPeer.h"
#include "support/StoppedExport.h"
#include "support/TcpProxy.h"
#include "workspaces/CouchEditCorpus.h"
#include "workspaces/JsonViewerOk.h"
#include "workspaces/ServerWaitCheck.h"
#include "workspaces/UnpostedTextCheck.h"
#include "workspaces/WorkspaceFitCheck.h"
#include "workspaces/couch/TfrmCouchDBView.h"
#include "workspaces/couch/core/CouchDBViewLoader.h"
#include "workspaces/couch/core/CouchDocumentEdits.h"

namespace {

using json = nlohmann::ordered_json;

// Opens the JSON viewer on the focused row of the window's view, does `act`
// in it and takes OK.
void throughViewer(TfrmCouchDBView* w, const std::function<void(TfrmViewJSON&)>& act) {
  QTimer::singleShot(0, [act] {
    auto* v = qobject_cast<TfrmViewJSON*>(QApplication::activeModalWidget());
    ASSERT_NE(v, nullptr);
    act(*v);
    v->bOKClick();
  });
  w->bJSONView->click();
}

// In the viewer's text, the member "other": "x" becomes "other": "y".
void changeOther(TfrmViewJSON& v) {
  QString document = v.memoJSON->toPlainText();
  const qsizetype at = document.indexOf("\"other\": \"x\"");
  ASSERT_GE(at, 0);
  v.memoJSON->setPlainText(document.replace(at, 12, "\"other\": \"y\""));
}

// Whether the stored text `now` is the stored text `before` with "other"
// set to "y", the revisions aside.
::testing::AssertionResult isWithOtherY(const std::string& before, const std::string& now) {
  json want = json::parse(before), got = json::parse(now);
  want["other"] = "y";
  want.erase("_rev");
  got.erase("_rev");
  if (nlohmann::json(got) == nlohmann::json(want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "stored: " << now;
}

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

// The map function reaches the server as typed: a no-break space and a
// U+2028 (Shift+Enter) inside a string literal stay what they are, with or
// without a selection.
TEST_F(CouchDBWindow, TypedMapFunctionReachesTheServerAsTyped) {
  const json docs = json::array({{{"_id", "nbsp"}, {"t", "x\u00A0y"}},
                                 {{"_id", "blank"}, {"t", "x y"}},
                                 {{"_id", "ls"}, {"t", "x\u2028y"}},
                                 {{"_id", "lf"}, {"t", "x\ny"}},
                                 {{"_id", "crlf"}, {"t", "x\r\ny"}}});
  ASSERT_EQ(jsonErrorText(httpPostText(&cli, nullptr, "/" + db + "/_bulk_docs", json{{"docs", docs}}.dump(),
                                       "application/json")),
            "");
  TfrmCouchDBView* w = open();
  ASSERT_NE(w, nullptr);
  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
  const QString map = QStringLiteral(
      "function(doc) {\n  if (doc.t === 'x\u00A0y' ||\n      doc.t === 'x\u2028y') emit(doc._id, 1);\n}");
  for (bool selection : {false, true}) {
    SCOPED_TRACE(selection);
    rudo::test::typeQuery(w->mQuery, map, selection ? "// other" : "");
    w->bRun->click();
    EXPECT_TRUE(messages.empty()) << messages.front().second.toStdString();
    std::vector<std::string> keys;
    for (int i = 0; i < w->queryGrid->topRowCount(); ++i)
      if (w->queryGrid->isShown(w->queryGrid->topRow(i)))
        keys.push_back(cellTextOf(w->queryGrid->topRow(i)->value(1)));
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"ls", "nbsp"}));
  }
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

// The "_id" cells of the shown rows, in grid order.
std::vector<std::string> shownIds(GridModel* grid) {
  std::vector<std::string> out;
  const int id = columnIndexByName(grid, "_id");
  for (GridRow* r : shownGridRows(*grid)) out.push_back(cellTextOf(r->value(id)));
  return out;
}

TEST_F(CouchDBWindow, PagingButtonsShowEveryRowOfTheViewOnce) {
  addNumbered(253);
  std::vector<std::string> expected;
  for (int i = 0; i < 253; ++i) expected.push_back(std::string("n").append(std::to_string(1000 + i)));
  TfrmCouchDBView* w = open();
  ASSERT_NE(w, nullptr);
  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
  for (const char* limit : {"0", "1", "100"}) {
    SCOPED_TRACE(limit);
    w->seRowLimit->setText(limit);
    w->bRefresh->click();
    for (int i = 0; i < 3; ++i) w->bNextPage->click();
    w->bLast->click();
    EXPECT_EQ(shownIds(w->viewGrid), expected);
    EXPECT_EQ(w->sbStatusPanel0->text(), "Database Status :: 253 of total 253 documents loaded. ");
    // Past the end: nothing more.
    w->bLast->click();
    w->bNextPage->click();
    EXPECT_EQ(shownIds(w->viewGrid), expected);
  }
  // (the main window's own notices may come up during so long a test)
  for (const auto& m : messages) EXPECT_NE(m.first, TMessageKind::Error) << m.second.toStdString();
}

// The corpus as stored and made large (about 5, 40 and 120 KB, the last
// with members over 32 KB), through the window: paged through, every
// document is shown once; the value panel on
// every cell, every cell editor opened and closed and the JSON viewer
// confirmed unchanged mark nothing and write nothing. A member inside each
// large record's sub-document changed in the viewer's text is posted alone
// (the stored text is the server's with that change); then every record is
// deleted by its id.
TEST_F(CouchDBWindow, TheCorpusMadeLargeIsOpenedLeftChangedAndDeletedAsStored) {
  std::vector<std::string> ids;
  std::map<std::string, rudo::test::LargeCouchRecord> large;
  for (const size_t padding : {size_t{0}, size_t{5} << 10, size_t{40} << 10, size_t{120} << 10}) {
    for (const rudo::test::CorpusValue& v : rudo::test::couchCorpus()) {
      if (!v.isJson) continue;
      rudo::test::LargeCouchRecord record =
          padding ? rudo::test::largeCouchRecord(v, padding) : rudo::test::LargeCouchRecord{v.bytes, {}, {}};
      // Each size under ids of its own.
      const size_t id = record.bytes.find("\"_id\":\"") + 7;
      record.bytes.insert(record.bytes.find('"', id), std::string("-").append(std::to_string(padding)));
      const std::string answer = httpPostText(&cli, nullptr, "/" + db, record.bytes, "application/json");
      ASSERT_EQ(jsonErrorText(answer), "") << answer;
      ids.push_back(json::parse(answer)["id"].get<std::string>());
      if (padding) large[ids.back()] = record;
    }
  }
  std::map<std::string, std::string> before;
  for (const std::string& id : ids) before[id] = httpGetText(&cli, nullptr, couchDocumentPath(db, id));
  std::vector<std::string> sorted = ids;
  std::sort(sorted.begin(), sorted.end());

  TfrmCouchDBView* w = open();
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("4");
  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
  for (size_t i = 0; i < ids.size() && shownRows(w->viewGrid) < static_cast<int>(ids.size()); ++i)
    w->bNextPage->click();
  std::vector<std::string> shown = shownIds(w->viewGrid);
  EXPECT_EQ(shown, sorted);
  GridModel* grid = w->viewGrid;
  auto rowOf = [&](const std::string& id) -> GridRow* {
    for (GridRow* r : shownGridRows(*grid))
      if (cellTextOf(r->value(columnIndexByName(grid, "_id"))) == id) return r;
    return nullptr;
  };
  auto viewer = [&](GridRow* row, std::function<void(QString&)> edit) {
    grid->setFocusedRow(row);
    QTimer::singleShot(0, [edit] {
      auto* v = qobject_cast<TfrmViewJSON*>(QApplication::activeModalWidget());
      ASSERT_NE(v, nullptr);
      if (edit) {
        QString text = v->memoJSON->toPlainText();
        edit(text);
        v->memoJSON->setPlainText(text);
      }
      v->bOKClick();
    });
    w->bJSONView->click();
  };

  // Open and leave.
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    GridRow* row = rowOf(id);
    ASSERT_NE(row, nullptr);
    rudo::test::openAndLeaveEveryCell(w->panelBlob, w->tlView, grid, row);
    viewer(row, {});
    EXPECT_TRUE(grid->changeList().empty()) << grid->changeList().size();
  }
  EXPECT_FALSE(w->bPostChanges->isEnabled());
  for (const std::string& id : ids) EXPECT_EQ(httpGetText(&cli, nullptr, couchDocumentPath(db, id)), before[id]) << id;

  // A member of each large record's sub-document changed in the viewer.
  for (const auto& [id, record] : large) {
    SCOPED_TRACE(id);
    GridRow* row = rowOf(id);
    ASSERT_NE(row, nullptr);
    const QString pad = QString::fromStdString(record.subPad);
    viewer(row, [&pad](QString& text) {
      ASSERT_EQ(text.count(pad), 1) << text.left(300).toStdString();
      text.replace(pad, "\"changed\"");
    });
  }
  ASSERT_EQ(grid->changeList().size(), large.size());
  answer = true;
  w->bPostChanges->click();
  EXPECT_TRUE(grid->changeList().empty());
  // (The server writes the stubs of a document's attachments in an order of
  // its own after a change: they are compared as JSON, the rest as text.)
  auto withoutStubs = [](std::string& text) {
    const size_t at = text.find("\"_attachments\":{");
    if (at == std::string::npos) return json();
    const size_t end = text.find("}}", at) + 2;
    const json stubs = json::parse(text.substr(at + 15, end - at - 15));
    text.erase(at, end - at);
    return stubs;
  };
  for (const std::string& id : ids) {
    std::string now = httpGetText(&cli, nullptr, couchDocumentPath(db, id));
    std::string want = before[id];
    if (large.count(id)) {
      const std::string& pad = large[id].subPad;
      want.replace(want.find(pad), pad.size(), "\"changed\"");
      const std::string oldRev = json::parse(before[id])["_rev"], newRev = json::parse(now)["_rev"];
      want.replace(want.find(oldRev), oldRev.size(), newRev);
    }
    EXPECT_EQ(nlohmann::json(withoutStubs(now)), nlohmann::json(withoutStubs(want))) << id;
    const size_t differs = static_cast<size_t>(std::mismatch(now.begin(), now.end(), want.begin(), want.end()).first -
                                               now.begin());
    EXPECT_EQ(now.size(), want.size()) << id;
    EXPECT_EQ(differs, now.size()) << id << ": " << now.substr(differs > 60 ? differs - 60 : 0, 160) << "\n"
                                   << want.substr(differs > 60 ? differs - 60 : 0, 160);
  }

  // The list's first element removed in the value panel of its cell.
  const rudo::test::CouchPaddingEdit& front = rudo::test::couchPaddingEdits()[1];
  for (const auto& [id, record] : large) {
    SCOPED_TRACE(id);
    GridRow* row = rowOf(id);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(rudo::test::changeInValuePanel(*w->panelBlob, *grid, row, record, front));
  }
  ASSERT_EQ(grid->changeList().size(), large.size());
  w->bPostChanges->click();
  EXPECT_TRUE(grid->changeList().empty());
  for (const auto& [id, record] : large) {
    std::string now = httpGetText(&cli, nullptr, couchDocumentPath(db, id));
    std::string want = before[id];
    want.replace(want.find(record.subPad), record.subPad.size(), "\"changed\"");
    front.text(want, record);
    const std::string oldRev = json::parse(before[id])["_rev"], newRev = json::parse(now)["_rev"];
    want.replace(want.find(oldRev), oldRev.size(), newRev);
    EXPECT_EQ(nlohmann::json(withoutStubs(now)), nlohmann::json(withoutStubs(want))) << id;
    EXPECT_TRUE(now == want) << id;
  }

  // Every record deleted by its id.
  for (const std::string& id : ids) {
    grid->setFocusedRow(rowOf(id));
    w->bDelRowClick(w->bDelRow);
  }
  w->bPostChanges->click();
  for (const std::string& id : ids)
    EXPECT_NE(jsonErrorText(httpGetText(&cli, nullptr, couchDocumentPath(db, id))), "") << id;
  for (const auto& m : messages) EXPECT_NE(m.first, TMessageKind::Error) << m.second.toStdString();
}

// Hostile edits of a stored text in the value panel: the server stores the
// text as it was with only the user's change, whether the change cuts a
// multi-byte character at its first or last byte, sits beside a "&quot;",
// changes a text stored with blanks at its ends in the middle, or is
// changed back before the panel closes; a text replaced as a whole is the
// text typed.
TEST_F(CouchDBWindow, AValuePanelEditChangesOnlyWhatTheUserChanged) {
  struct Case {
    const char* stored;
    const char* typed;  // the panel's whole text after the edit
    const char* expected;
  };
  const Case cases[] = {
      {" \tsay &quot;hi&quot; \xc3\xa9\r\n", "say \"hi\" \xc3\xa8", " \tsay &quot;hi&quot; \xc3\xa8\r\n"},
      {"\xc3\xa9t\xc3\xa9  ", "\xc3\xbct\xc3\xa9", "\xc3\xbct\xc3\xa9  "},
      {"\xe2\x82\xac\xe2\x98\x83 ", "\xe2\x98\x83\xe2\x98\x83", "\xe2\x98\x83\xe2\x98\x83 "},
      {"  mid dle \r\n", "mid-dle", "  mid-dle \r\n"},
      {"a&quot;b", "a\"Xb", "a&quot;Xb"},
      {"a&QUOT;&quot;b", "a\"b", "a&QUOT;b"},
      {" x\r\ny ", "x\nZy", " x\r\nZy "},
      {"  whole  ", "new", "new"},
  };
  json doc = {{"_id", "p"}};
  for (size_t i = 0; i < std::size(cases); ++i)
    doc[std::string("t").append(std::to_string(i))] = cases[i].stored;
  doc["back"] = " \tkept &quot;as&quot; stored\r\n";
  ASSERT_EQ(jsonErrorText(httpPostText(&cli, nullptr, "/" + db, doc.dump(), "application/json")), "");
  rudo::test::TcpProxy proxy(port);
  TfrmCouchDBView* w = openOnDatabaseThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(shownRows(grid), 1);
  GridRow* row = grid->topRow(0);
  answer = true;
  // Changed and changed back: nothing to write.
  w->panelBlob->popupInit(grid, row, columnIndexByName(grid, "back"));
  const QString before = w->panelBlob->text();
  w->panelBlob->replaceText(before + "x");
  w->panelBlob->replaceText(before);
  w->panelBlob->popupClose();
  for (size_t i = 0; i < std::size(cases); ++i) {
    w->panelBlob->popupInit(grid, row, columnIndexByName(grid, std::string("t").append(std::to_string(i))));
    w->panelBlob->replaceText(QString::fromUtf8(cases[i].typed));
    w->panelBlob->popupClose();
    doc[std::string("t").append(std::to_string(i))] = cases[i].expected;
  }
  w->bPostChanges->click();
  EXPECT_TRUE(grid->changeList().empty());
  json now = json::parse(httpGetText(&cli, nullptr, "/" + db + "/p"));
  now.erase("_rev");
  for (auto it = doc.begin(); it != doc.end(); ++it) EXPECT_EQ(now[it.key()], it.value()) << it.key();
  for (const auto& m : messages) EXPECT_NE(m.first, TMessageKind::Error) << m.second.toStdString();
}

// A view's key is only shown: the value panel opened on a key holding JSON
// offers no "Edit JSON" or "Format JSON" (their results could not go into
// the cell), leaving it marks nothing, and "Clear data in selected cell"
// leaves it as it leaves an id; the document keeps its revision. The JSON
// viewer gives it, and the revision, no other value either: a document
// confirmed with only those changed changes nothing, and a change of a
// member beside them posts that member alone.
TEST_F(CouchDBWindow, AViewKeyIsOnlyShownByThePanelClearAndTheJsonViewer) {
  ASSERT_EQ(jsonErrorText(httpPostText(&cli, nullptr, "/" + db, R"({"_id":"k","a":[1,2],"name":"x"})",
                                       "application/json")),
            "");
  const std::string before = httpGetText(&cli, nullptr, "/" + db + "/k");
  TfrmCouchDBView* w = open();
  ASSERT_NE(w, nullptr);
  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
  w->mQuery->setPlainText("function(doc) {\n  emit(doc.a, doc);\n}");
  w->bRun->click();
  GridModel* grid = w->queryGrid;
  ASSERT_EQ(shownRows(grid), 1);
  GridRow* row = grid->topRow(0);
  const int key = columnIndexByName(grid, "key");
  ASSERT_GE(key, 0);
  TValuePanel* panel = w->panelBlob;
  for (QPushButton* button : {panel->bFormatJson, panel->bEditJson}) {
    SCOPED_TRACE(button->text().toStdString());
    panel->popupInit(grid, row, key);
    ASSERT_TRUE(panel->text().contains('['));
    EXPECT_TRUE(panel->memoBlob->isReadOnly());
    EXPECT_FALSE(button->isEnabled());
    // A user's change in the JSON value editor, were it shown.
    QTimer::singleShot(0, [] {
      auto* editor = qobject_cast<TfrmJSON*>(QApplication::activeModalWidget());
      if (!editor) return;
      editor->tlJson->setData(editor->tlJson->index(0, 0), "3", Qt::EditRole);
      editor->bOKClick();
    });
    button->click();
    panel->popupClose();
    EXPECT_TRUE(grid->changeList().empty());
    EXPECT_FALSE(w->bPostChanges1->isEnabled());
  }
  const std::string shown = cellTextOf(row->value(key));
  w->tlQuery->setCurrentIndex(grid->indexOf(row, key));
  w->bClearData1->click();
  EXPECT_FALSE(row->value(key).isNull());
  EXPECT_EQ(cellTextOf(row->value(key)), shown);
  EXPECT_TRUE(grid->changeList().empty());
  EXPECT_FALSE(w->bPostChanges1->isEnabled());
  grid->setFocusedRow(row);
  const int rev = columnIndexByName(grid, "_rev");
  ASSERT_GE(rev, 0);
  const std::string revision = cellTextOf(row->value(rev));
  ASSERT_TRUE(rudo::test::changeInJsonViewer(w->bJSONView1, [](json& d) {
    d["key"] = json::array({3});
    d["_rev"] = "9-abc";
  }));
  EXPECT_EQ(cellTextOf(row->value(key)), shown);
  EXPECT_EQ(cellTextOf(row->value(rev)), revision);
  EXPECT_TRUE(grid->changeList().empty());
  answer = true;
  w->bPostChanges1->click();
  EXPECT_EQ(httpGetText(&cli, nullptr, "/" + db + "/k"), before);

  ASSERT_TRUE(rudo::test::changeInJsonViewer(w->bJSONView1, [](json& d) {
    d["key"] = "other";
    d["name"] = "y";
  }));
  EXPECT_EQ(cellTextOf(row->value(key)), shown);
  ASSERT_EQ(grid->changeList().size(), 1u);
  messages.clear();
  w->bPostChanges1->click();
  for (const auto& m : messages) EXPECT_NE(m.first, TMessageKind::Error) << m.second.toStdString();
  json expected = json::parse(before);
  expected["name"] = "y";
  const json now = json::parse(httpGetText(&cli, nullptr, "/" + db + "/k"));
  expected["_rev"] = now["_rev"];
  EXPECT_EQ(now.dump(), expected.dump());
}

// Large texts the grid shows trimmed and with "&quot;" read as a double
// quote: one character changed in the value panel, in the cell editor and
// in the JSON viewer is the only change the server stores; every other
// character of those texts (blanks at the ends, "&quot;", CR LF) stays.
TEST_F(CouchDBWindow, AOneCharacterChangeOfALargeTextKeepsTheRestAsStored) {
  json doc = {{"_id", "h"},
              {"t5", rudo::test::couchHostileText("five", 5 << 10)},
              {"t40", rudo::test::couchHostileText("forty", 40 << 10)},
              {"t120", rudo::test::couchHostileText("onetwenty", 120 << 10)},
              {"other", "x"}};
  ASSERT_EQ(jsonErrorText(httpPostText(&cli, nullptr, "/" + db, doc.dump(), "application/json")), "");
  rudo::test::TcpProxy proxy(port);
  TfrmCouchDBView* w = openOnDatabaseThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(shownRows(grid), 1);
  GridRow* row = grid->topRow(0);
  answer = true;
  auto post = [&](const char* step) {
    ASSERT_EQ(grid->changeList().size(), 1u) << step;
    w->bPostChanges->click();
    EXPECT_TRUE(grid->changeList().empty()) << step;
    json now = json::parse(httpGetText(&cli, nullptr, "/" + db + "/h"));
    now.erase("_rev");
    EXPECT_TRUE(nlohmann::json(now) == nlohmann::json(doc)) << step;  // (the server writes "_id" where it will)
    for (const char* name : {"t5", "t40", "t120"}) EXPECT_TRUE(now[name] == doc[name]) << step << " " << name;
  };
  auto oneCharacter = [&](const char* name, const char* mark) {
    std::string text = doc[name];
    text[text.find(mark)] = static_cast<char>(std::toupper(mark[0]));
    doc[name] = text;
  };
  ASSERT_TRUE(grid->setData(grid->index(0, columnIndexByName(grid, "other")), "y", Qt::EditRole));
  doc["other"] = "y";
  post("another cell");

  w->panelBlob->popupInit(grid, row, columnIndexByName(grid, "t40"));
  QString text = w->panelBlob->text();
  text[text.indexOf("forty")] = 'F';
  w->panelBlob->replaceText(text);
  w->panelBlob->popupClose();
  oneCharacter("t40", "forty");
  post("value panel");

  ASSERT_TRUE(rudo::test::changeOneCharacterInCell(w->tlView, grid->indexOf(row, columnIndexByName(grid, "t5")), "five", "F"));
  oneCharacter("t5", "five");
  post("cell editor");

  grid->setFocusedRow(row);
  QTimer::singleShot(0, [] {
    auto* viewer = qobject_cast<TfrmViewJSON*>(QApplication::activeModalWidget());
    ASSERT_NE(viewer, nullptr);
    QString document = viewer->memoJSON->toPlainText();
    document[document.indexOf("onetwenty")] = 'O';
    viewer->memoJSON->setPlainText(document);
    viewer->bOKClick();
  });
  w->bJSONView->click();
  oneCharacter("t120", "onetwenty");
  post("JSON viewer");
  for (const auto& m : messages) EXPECT_NE(m.first, TMessageKind::Error) << m.second.toStdString();

  // The answer to such a write lost (Cancel during the wait, and during the
  // read back that follows): told as unknown, the row stays marked, and the
  // next post finds the document stored as sent and unmarks it without
  // writing again.
  w->panelBlob->popupInit(grid, row, columnIndexByName(grid, "t40"));
  text = w->panelBlob->text();
  text[text.indexOf("Forty")] = 'G';
  w->panelBlob->replaceText(text);
  w->panelBlob->popupClose();
  doc["t40"] = std::string(doc["t40"]).replace(std::string(doc["t40"]).find("Forty"), 1, "G");
  proxy.holdAnswerTo("Gorty", 10 * 60 * 1000);
  messages.clear();
  cancelTheWait(
      proxy, "Waiting for the CouchDB server...", [&] { w->bPostChanges->click(); }, "GET /" + db + "/h ");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(messages[1].second.startsWith("Data change error: whether the document h was stored is unknown"))
      << messages[1].second.toStdString();
  EXPECT_EQ(grid->changeList().size(), 1u);
  json now = json::parse(httpGetText(&cli, nullptr, "/" + db + "/h"));
  EXPECT_TRUE(now["t40"] == doc["t40"]);  // the write reached the server
  const std::string rev = now["_rev"];
  proxy.holdAnswerTo("", 0);
  QApplication::processEvents();  // the command has ended
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  EXPECT_TRUE(grid->changeList().empty());
  EXPECT_EQ(json::parse(httpGetText(&cli, nullptr, "/" + db + "/h"))["_rev"], rev);  // not written again
}

// A document of large texts, a control byte, a list of 3,000 numbers, 100
// nested levels, numbers at their edges and names that differ only in case:
// the value panel on every cell, every cell editor and the JSON viewer
// (text and tree pages) opened and left mark nothing and write nothing; a
// member changed in the viewer is the only change stored; the row deleted
// is gone.
TEST_F(CouchDBWindow, AHostileDocumentIsOpenedLeftChangedAndDeletedAsStored) {
  const std::string text = rudo::test::couchHostileDocument(R"("_id":"hostile")");
  ASSERT_EQ(jsonErrorText(httpPostText(&cli, nullptr, "/" + db, text, "application/json")), "");
  const std::string before = httpGetText(&cli, nullptr, "/" + db + "/hostile");
  TfrmCouchDBView* w = open();
  ASSERT_NE(w, nullptr);
  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(shownRows(grid), 1);
  GridRow* row = grid->topRow(0);
  rudo::test::openAndLeaveEveryCell(w->panelBlob, w->tlView, grid, row);
  grid->setFocusedRow(row);
  throughViewer(w, [](TfrmViewJSON&) {});
  throughViewer(w, [](TfrmViewJSON& v) { v.pc->setCurrentWidget(v.tsTree); });
  EXPECT_TRUE(grid->changeList().empty());
  EXPECT_EQ(httpGetText(&cli, nullptr, "/" + db + "/hostile"), before);

  throughViewer(w, changeOther);
  ASSERT_EQ(grid->changeList().size(), 1u);
  answer = true;
  w->bPostChanges->click();
  EXPECT_TRUE(grid->changeList().empty());
  EXPECT_TRUE(isWithOtherY(before, httpGetText(&cli, nullptr, "/" + db + "/hostile")));

  grid->setFocusedRow(row);
  w->bDelRowClick(w->bDelRow);
  w->bPostChanges->click();
  EXPECT_NE(jsonErrorText(httpGetText(&cli, nullptr, "/" + db + "/hostile")), "");
  for (const auto& m : messages) EXPECT_NE(m.first, TMessageKind::Error) << m.second.toStdString();
}

// A loaded row that the JSON viewer gave another _id (it then holds a new
// document) and that the user deletes is the deletion of the document it
// was read as, at the revision it was read at: never of a document under
// the _id it shows now. Such a document may not exist, or be another
// client's at the same revision (CouchDB makes a revision from the body, so
// two documents stored alike share it; the fixture stores the second one
// with the first one's revision).
TEST_F(CouchDBWindow, ARowGivenAnotherIdInTheViewerAndDeletedDeletesTheDocumentItWasReadAs) {
  struct Case {
    const char* name;
    bool otherStored;  // a document under the _id given, at the row's revision
  };
  const std::string base = db;
  int number = 0;
  for (const Case& c : {Case{"the _id of no document", false}, Case{"the _id of another document", true}}) {
    SCOPED_TRACE(c.name);
    db = base + "_" + std::to_string(number++);
    ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + db, "", "application/json")), "");
    const json read = json::parse(
        httpPutText(&cli, nullptr, "/" + db + "/a1", R"({"status":"pending"})", "application/json"));
    ASSERT_TRUE(read.contains("rev")) << read.dump();
    if (c.otherStored) {
      const json other = {{"_id", "b1"}, {"_rev", read["rev"]}, {"status", "pending"}};
      ASSERT_EQ(jsonErrorText(httpPostText(&cli, nullptr, "/" + db + "/_bulk_docs",
                                           json{{"docs", {other}}, {"new_edits", false}}.dump(),
                                           "application/json")),
                "");
      ASSERT_EQ(json::parse(httpGetText(&cli, nullptr, "/" + db + "/b1"))["_rev"], read["rev"]);
    }
    TfrmCouchDBView* w = open();
    ASSERT_NE(w, nullptr);
    w->seRowLimit->setText("1");  // the row of a1 only
    w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
    GridModel* grid = w->viewGrid;
    ASSERT_EQ(shownRows(grid), 1);
    GridRow* row = grid->topRow(0);
    ASSERT_EQ(cellTextOf(row->value(columnIndexByName(grid, "_id"))), "a1");
    grid->setFocusedRow(row);
    ASSERT_TRUE(rudo::test::changeInJsonViewer(w->bJSONView, [](json& d) { d["_id"] = "b1"; }));
    ASSERT_EQ(grid->changeList(), std::vector<GridRow*>{row});
    answer = true;
    messages.clear();
    grid->setFocusedRow(row);
    w->bDelRowClick(w->bDelRow);
    w->bPostChanges->click();
    for (const auto& m : messages) EXPECT_NE(m.first, TMessageKind::Error) << m.second.toStdString();
    EXPECT_TRUE(grid->changeList().empty());
    EXPECT_EQ(json::parse(httpGetText(&cli, nullptr, "/" + db + "/a1")).value("error", ""), "not_found");
    const json b1 = json::parse(httpGetText(&cli, nullptr, "/" + db + "/b1"));
    EXPECT_EQ(b1.value(c.otherStored ? "status" : "error", ""), c.otherStored ? "pending" : "not_found")
        << b1.dump();
    delete frm->mdiArea->subWindowList().front();
    httpDeleteText(&cli, nullptr, "/" + db);
    messages.clear();
  }
}

// A loaded row with an attachment that the JSON viewer gave another _id
// holds a new document: its post stores that document with the row's
// attachment, as the row shows it, and the document the row was read as
// stays as it was.
TEST_F(CouchDBWindow, ANewDocumentMadeInTheViewerFromARowWithAnAttachmentIsStoredWithIt) {
  ASSERT_EQ(
      jsonErrorText(httpPutText(
          &cli, nullptr, "/" + db + "/a1",
          R"({"name":"x","_attachments":{"pic.png":{"content_type":"image/png","data":"cGljdHVyZQ=="}}})",
          "application/json")),
      "");
  const std::string before = httpGetText(&cli, nullptr, "/" + db + "/a1");
  TfrmCouchDBView* w = open();
  ASSERT_NE(w, nullptr);
  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(shownRows(grid), 1);
  GridRow* row = grid->topRow(0);
  grid->setFocusedRow(row);
  ASSERT_TRUE(rudo::test::changeInJsonViewer(w->bJSONView, [](json& d) { d["_id"] = "b1"; }));
  ASSERT_EQ(grid->changeList(), std::vector<GridRow*>{row});
  answer = true;
  messages.clear();
  w->bPostChanges->click();
  for (const auto& m : messages) EXPECT_NE(m.first, TMessageKind::Error) << m.second.toStdString();
  EXPECT_TRUE(grid->changeList().empty());
  const json stored = json::parse(httpGetText(&cli, nullptr, "/" + db + "/b1"));
  EXPECT_EQ(stored.value("name", ""), "x") << stored.dump();
  EXPECT_TRUE(stored.contains("_attachments")) << stored.dump();
  EXPECT_EQ(couch_detail::httpGetBytes(&cli, nullptr, "/" + db + "/b1/pic.png"), "picture");
  EXPECT_EQ(cellTextOf(row->value(columnIndexByName(grid, "_rev"))), stored.value("_rev", ""));
  EXPECT_EQ(httpGetText(&cli, nullptr, "/" + db + "/a1"), before);
}

// The corpus through the query page, read by a map function that emits
// each whole document and by one that emits its name alone: the value panel
// on every cell, every cell editor opened and closed and the JSON viewer
// confirmed unchanged mark nothing and write nothing; the name typed into
// each row's cell is the only change stored (every other member as the
// server gave it, text for text); then every row deleted, also one the
// JSON viewer gave another _id, deletes the document it was read as, by
// the id it was read with, and no other.
TEST_F(CouchDBWindow, TheCorpusThroughTheQueryPageIsOpenedLeftChangedAndDeletedAsStored) {
  struct Case {
    const char* name;
    const char* map;
  };
  const std::string base = db;
  int number = 0;
  for (const Case& c : {Case{"whole documents", "function(doc) {\n  emit(doc._id, doc);\n}"},
                        Case{"their names", "function(doc) {\n  emit(doc._id, {name: doc.name});\n}"}}) {
    SCOPED_TRACE(c.name);
    db = base + "_" + std::to_string(number++);
    ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + db, "", "application/json")), "");
    std::vector<std::string> ids;
    for (const rudo::test::CorpusValue& v : rudo::test::couchCorpus()) {
      if (!v.isJson) continue;
      const std::string answer = httpPostText(&cli, nullptr, "/" + db, v.bytes, "application/json");
      ASSERT_EQ(jsonErrorText(answer), "") << answer;
      ids.push_back(json::parse(answer)["id"].get<std::string>());
    }
    // An unrelated document the map function skips stays through it all.
    ASSERT_EQ(
        jsonErrorText(httpPutText(&cli, nullptr, "/" + db + "/zz", R"({"kept":1})", "application/json")), "");
    const std::string kept = httpGetText(&cli, nullptr, "/" + db + "/zz");
    std::map<std::string, std::string> before;
    for (const std::string& id : ids) before[id] = httpGetText(&cli, nullptr, couchDocumentPath(db, id));

    TfrmCouchDBView* w = open();
    ASSERT_NE(w, nullptr);
    w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
    w->mQuery->setPlainText(QString(c.map).replace("doc) {", "doc) {\n  if (doc.kept) return;"));
    w->bRun->click();
    GridModel* grid = w->queryGrid;
    ASSERT_EQ(shownRows(grid), static_cast<int>(ids.size()));
    auto rowOf = [&](const std::string& id) -> GridRow* {
      for (GridRow* r : shownGridRows(*grid))
        if (cellTextOf(r->value(columnIndexByName(grid, "_id"))) == id) return r;
      return nullptr;
    };

    // Open and leave.
    for (const std::string& id : ids) {
      SCOPED_TRACE(id);
      GridRow* row = rowOf(id);
      ASSERT_NE(row, nullptr);
      rudo::test::openAndLeaveEveryCell(w->panelBlob, w->tlQuery, grid, row);
      grid->setFocusedRow(row);
      QTimer::singleShot(0, [] {
        auto* v = qobject_cast<TfrmViewJSON*>(QApplication::activeModalWidget());
        ASSERT_NE(v, nullptr);
        v->bOKClick();
      });
      w->bJSONView1->click();
      EXPECT_TRUE(grid->changeList().empty()) << grid->changeList().size();
    }
    EXPECT_FALSE(w->bPostChanges1->isEnabled());
    for (const std::string& id : ids)
      EXPECT_EQ(httpGetText(&cli, nullptr, couchDocumentPath(db, id)), before[id]) << id;

    // One cell changed in each row and taken back with Undo changes: the
    // rows are as read again, their JSON viewer confirmed unchanged marks
    // nothing, and nothing is written.
    const int name = columnIndexByName(grid, "name");
    ASSERT_GE(name, 0);
    for (const std::string& id : ids)
      ASSERT_TRUE(grid->setData(grid->indexOf(rowOf(id), name), "undone", Qt::EditRole)) << id;
    answer = true;
    w->bUndoChanges1->click();
    EXPECT_TRUE(grid->changeList().empty());
    for (const std::string& id : ids) {
      SCOPED_TRACE(id);
      grid->setFocusedRow(rowOf(id));
      QTimer::singleShot(0, [] {
        auto* v = qobject_cast<TfrmViewJSON*>(QApplication::activeModalWidget());
        ASSERT_NE(v, nullptr);
        v->bOKClick();
      });
      w->bJSONView1->click();
      EXPECT_TRUE(grid->changeList().empty()) << grid->changeList().size();
    }
    for (const std::string& id : ids)
      EXPECT_EQ(httpGetText(&cli, nullptr, couchDocumentPath(db, id)), before[id]) << id;

    // One cell changed in each row.
    for (const std::string& id : ids)
      ASSERT_TRUE(grid->setData(grid->indexOf(rowOf(id), name), "changed", Qt::EditRole)) << id;
    messages.clear();
    w->bPostChanges1->click();
    for (const auto& m : messages) EXPECT_NE(m.first, TMessageKind::Error) << m.second.toStdString();
    EXPECT_TRUE(grid->changeList().empty());
    for (const std::string& id : ids) {
      SCOPED_TRACE(id);
      const std::string now = httpGetText(&cli, nullptr, couchDocumentPath(db, id));
      json want = json::parse(before[id]), got = json::parse(now);
      want["name"] = "changed";
      want["_rev"] = got["_rev"];
      // (The server may write the stubs of a document's attachments in an
      // order of its own after a change; the rest keeps the server's text.)
      EXPECT_EQ(nlohmann::json(got), nlohmann::json(want)) << now;
      if (!want.contains("_attachments")) {
        std::string text = before[id];
        const std::string oldName = "\"name\":" + json::parse(before[id])["name"].dump();
        ASSERT_NE(text.find(oldName), std::string::npos) << text;
        text.replace(text.find(oldName), oldName.size(), "\"name\":\"changed\"");
        const std::string oldRev = json::parse(before[id])["_rev"];
        text.replace(text.find(oldRev), oldRev.size(), got["_rev"].get<std::string>());
        EXPECT_EQ(now, text);
      }
    }

    // Every row deleted; every other one first given another _id in the
    // JSON viewer (it then holds a new document, never stored).
    for (size_t i = 0; i < ids.size(); ++i) {
      GridRow* row = rowOf(ids[i]);
      ASSERT_NE(row, nullptr);
      grid->setFocusedRow(row);
      if (i % 2) {
        ASSERT_TRUE(rudo::test::changeInJsonViewer(
            w->bJSONView1, [](json& d) { d["_id"] = d["_id"].get<std::string>() + "-other"; }));
      }
      grid->setFocusedRow(row);
      w->bDelRowClick(w->bDelRec1);
    }
    messages.clear();
    w->bPostChanges1->click();
    for (const auto& m : messages) EXPECT_NE(m.first, TMessageKind::Error) << m.second.toStdString();
    EXPECT_TRUE(grid->changeList().empty());
    for (const std::string& id : ids)
      EXPECT_EQ(json::parse(httpGetText(&cli, nullptr, couchDocumentPath(db, id))).value("error", ""),
                "not_found")
          << id;
    EXPECT_EQ(httpGetText(&cli, nullptr, "/" + db + "/zz"), kept);
    EXPECT_EQ(json::parse(httpGetText(&cli, nullptr, "/" + db + "/_all_docs"))["rows"].size(), 1u);
    delete frm->mdiArea->subWindowList().front();
    httpDeleteText(&cli, nullptr, "/" + db);
    messages.clear();
  }
}

// A document the JSON viewer reached by "Previous document" or "Next
// document" is shown and taken back as the one viewed first is: confirmed
// unchanged it marks and writes nothing; with one member changed, that
// member is the only change stored.
TEST_F(CouchDBWindow, ADocumentReachedByPagingInTheViewerIsTakenBackAsStored) {
  const std::string members =
      R"("pad":"  padded  ","num":"12","quot":"say \"hi\"","amp":"&quot;","f7":7.0,"nz":-0,"p":1.10,)"
      R"("n53":9007199254740993,"other":"x"})";
  for (const char* id : {"k1", "k2"})
    ASSERT_EQ(
        jsonErrorText(httpPostText(&cli, nullptr, "/" + db, std::string(R"({"_id":")") + id + "\"," + members,
                                   "application/json")),
        "");
  const std::string before = httpGetText(&cli, nullptr, "/" + db + "/k2");
  TfrmCouchDBView* w = open();
  ASSERT_NE(w, nullptr);
  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(shownRows(grid), 2);
  const auto shown = [grid](int i) { return grid->rowAt(grid->index(i, 0)); };
  auto viewer = [&](GridRow* from, const std::function<void(TfrmViewJSON&)>& act) {
    grid->setFocusedRow(from);
    throughViewer(w, act);
  };
  viewer(shown(0), [](TfrmViewJSON& v) { v.bNextClick(); });
  viewer(shown(1), [](TfrmViewJSON& v) { v.bPrevClick(); });
  viewer(shown(1), [](TfrmViewJSON& v) {
    v.bPrevClick();
    v.bNextClick();
  });
  EXPECT_TRUE(grid->changeList().empty());
  EXPECT_EQ(httpGetText(&cli, nullptr, "/" + db + "/k2"), before);

  viewer(shown(0), [](TfrmViewJSON& v) {
    v.bNextClick();
    changeOther(v);
  });
  ASSERT_EQ(grid->changeList().size(), 1u);
  answer = true;
  w->bPostChanges->click();
  EXPECT_TRUE(grid->changeList().empty());
  EXPECT_TRUE(isWithOtherY(before, httpGetText(&cli, nullptr, "/" + db + "/k2")));
  for (const auto& m : messages) EXPECT_NE(m.first, TMessageKind::Error) << m.second.toStdString();
}

TEST_F(CouchDBWindow, NextPageMovesByTheRowsInViewWhateverAHiddenColumnHolds) {
  // Every document has an attachment: its stubs fill the hidden
  // "_attachments" column with several lines of text.
  json docs = json::array();
  for (int i = 0; i < 60; ++i)
    docs.push_back({{"_id", std::string("a").append(std::to_string(1000 + i))},
                    {"n", i},
                    {"_attachments", {{"a.txt", {{"content_type", "text/plain"}, {"data", "eHl6"}}}}}});
  ASSERT_EQ(jsonErrorText(httpPostText(&cli, nullptr, "/" + db + "/_bulk_docs", json{{"docs", docs}}.dump(),
                                       "application/json")),
            "");
  TfrmCouchDBView* w = open();
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("0");
  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
  ASSERT_EQ(shownRows(w->viewGrid), 60);
  GridView* view = w->tlView;
  w->bFirst->click();
  QApplication::processEvents();
  const QModelIndex top = view->indexAt(QPoint(1, 1));
  ASSERT_TRUE(top.isValid());
  const int rowHeight = view->visualRect(top).height();
  ASSERT_GT(rowHeight, 0);
  // Row Auto Height is off: the first row is one line high like the others,
  // whatever its hidden column holds.
  ASSERT_EQ(view->sizeHintForRow(0), rowHeight);
  const int rowsInView = view->viewport()->height() / rowHeight;
  ASSERT_GT(rowsInView, 3);
  const int lastInView = view->indexAt(QPoint(1, view->viewport()->height() - 2)).row();
  w->bNextPage->click();
  const int focused = w->viewGrid->indexOf(w->viewGrid->focusedRow(), 0).row();
  EXPECT_EQ(focused, std::min(59, lastInView + rowsInView));
  EXPECT_EQ(shownRows(w->viewGrid), 60);
}

TEST_F(CouchDBWindow, EditsOfAProjectedRowKeepTheRestOfTheDocument) {
  const json original = json::parse(R"({"_id":"p","name":"a","n":12,"t":"12","deep":{"x":[1,2]},"none":null})");
  ASSERT_EQ(jsonErrorText(httpPostText(&cli, nullptr, "/" + db, original.dump(), "application/json")), "");
  const json before = json::parse(httpGetText(&cli, nullptr, "/" + db + "/p"));
  TfrmCouchDBView* w = openOnNames();
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->queryGrid;
  ASSERT_EQ(shownRows(grid), 1);
  // The user types into the cell.
  ASSERT_TRUE(grid->setData(grid->index(0, columnIndexByName(grid, "name")), "b", Qt::EditRole));
  EXPECT_TRUE(w->bPostChanges1->isEnabled());
  answer = true;
  w->bPostChanges1->click();
  const json now = json::parse(httpGetText(&cli, nullptr, "/" + db + "/p"));
  json expected = before;
  expected["name"] = "b";
  expected["_rev"] = now["_rev"];
  EXPECT_EQ(now, expected);
  EXPECT_EQ(now.dump(), expected.dump());
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();  // the question only
}

// A query may emit under a member's name what is not that member as stored:
// another member's value, a sub-document's, one it made, or nothing where
// the document has the member. A change of such a cell is refused with its
// reason and the stored document stays as it was, also when it is made
// again after Undo changes took the first one back; a cell that shows the
// member as stored still posts.
TEST_F(CouchDBWindow, QueryCellsAreWrittenOnlyOntoTheMemberTheyWereReadFrom) {
  for (const char* doc : {R"({"_id":"p","name":"a","nick":"z","address":{"city":"Oslo"},"n":3,"secret":"s"})",
                          R"({"_id":"q","name":"b","secret":"t"})"})
    ASSERT_EQ(jsonErrorText(httpPostText(&cli, nullptr, "/" + db, doc, "application/json")), "");
  const std::string before = httpGetText(&cli, nullptr, "/" + db + "/p");
  TfrmCouchDBView* w = open();
  ASSERT_NE(w, nullptr);
  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
  GridModel* grid = w->queryGrid;
  struct {
    const char* map;
    const char* member;
  } cases[] = {
      {"function(doc) { emit(doc._id, {name: doc.nick}); }", "name"},
      {"function(doc) { if (doc.address) emit(doc._id, {city: doc.address.city}); }", "city"},
      {"function(doc) { if (doc.n) emit(doc._id, {n: doc.n * 2}); }", "n"},
      {"function(doc) { emit(doc._id, doc._id == 'q' ? {name: doc.name, secret: doc.secret} : {name: doc.name}); }",
       "secret"},
      {"function(doc) { emit(doc._id, doc.name); }", "value"},
  };
  for (const auto& c : cases) {
    w->mQuery->setPlainText(c.map);
    answer = true;
    w->bRun->click();
    const int id = columnIndexByName(grid, "_id"), member = columnIndexByName(grid, c.member);
    ASSERT_GE(id, 0) << c.map;
    ASSERT_GE(member, 0) << c.map;
    for (const bool undone : {false, true}) {
      SCOPED_TRACE(undone ? "after Undo changes" : "as read");
      int p = -1;
      for (int r = 0; r < shownRows(grid); ++r)
        if (grid->rowAt(grid->index(r, 0))->value(id).asString() == "p") p = r;
      ASSERT_GE(p, 0) << c.map;
      ASSERT_TRUE(grid->setData(grid->index(p, member), "changed", Qt::EditRole)) << c.map;
      messages.clear();
      w->bPostChanges1->click();
      ASSERT_EQ(messages.size(), 2u) << c.map;  // the question and the refusal
      EXPECT_EQ(messages[1].second.toStdString(), couchMemberNotReadAsStoredText("p", c.member)) << c.map;
      EXPECT_EQ(httpGetText(&cli, nullptr, "/" + db + "/p"), before) << c.map;
      w->bUndoChanges1->click();
      EXPECT_TRUE(grid->changeList().empty()) << c.map;
    }
  }

  // The member as stored, read under its own name, takes the change.
  w->mQuery->setPlainText("function(doc) { emit(doc._id, {nick: doc.nick}); }");
  w->bRun->click();
  const int id = columnIndexByName(grid, "_id"), nick = columnIndexByName(grid, "nick");
  ASSERT_GE(nick, 0);
  ASSERT_EQ(shownRows(grid), 2);
  const int p = grid->rowAt(grid->index(0, 0))->value(id).asString() == "p" ? 0 : 1;
  ASSERT_TRUE(grid->setData(grid->index(p, nick), "y", Qt::EditRole));
  messages.clear();
  w->bPostChanges1->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  json expected = json::parse(before);
  expected["nick"] = "y";
  const json now = json::parse(httpGetText(&cli, nullptr, "/" + db + "/p"));
  expected["_rev"] = now["_rev"];
  EXPECT_EQ(now.dump(), expected.dump());
}

// A query row whose members are the stored ones, but written by the view in
// its own forms (numbers re-serialised, escapes decoded), posts; and posts
// again after its first post, from the revision the first one wrote.
TEST_F(CouchDBWindow, QueryCellsOfMembersAsStoredPostAndPostAgain) {
  const std::string members = R"("price":1.10,"big":12345678901234567890,"neg":-0,"e":1E2,"t":"caf\u00e9 \/x",)"
                              R"("sub":{"x":[1,"\u00e9"]},"name":"a")";
  const struct {
    const char* map;
    const char* member;
  } cases[] = {
      {"function(doc) { emit(doc._id, doc); }", "name"},
      {"function(doc) { emit(doc._id, {name: doc.name, price: doc.price, big: doc.big, neg: doc.neg, e: doc.e, "
       "t: doc.t, sub: doc.sub}); }",
       "name"},
      {"function(doc) { emit([doc.name, doc._id], {t: doc.t, price: doc.price}); }", "t"},
      {"function(doc) { emit(doc._id, {price: doc.price, big: doc.big}); }", "price"},
  };
  TfrmCouchDBView* w = open();
  ASSERT_NE(w, nullptr);
  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
  GridModel* grid = w->queryGrid;
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "f" + std::to_string(n++);
    ASSERT_EQ(jsonErrorText(httpPostText(&cli, nullptr, "/" + db, "{\"_id\":\"" + id + "\"," + members + "}",
                                         "application/json")),
              "");
    const json before = json::parse(httpGetText(&cli, nullptr, "/" + db + "/" + id));
    w->mQuery->setPlainText(QString::fromStdString(
        std::string(c.map).replace(std::string(c.map).find("{ ") + 2, 0, "if (doc._id == '" + id + "') ")));
    answer = true;
    w->bRun->click();
    ASSERT_EQ(shownRows(grid), 1) << c.map;
    const int member = columnIndexByName(grid, c.member);
    ASSERT_GE(member, 0) << c.map;
    for (const char* value : {"9", "8"}) {
      ASSERT_TRUE(grid->setData(grid->index(0, member), value, Qt::EditRole)) << c.map;
      messages.clear();
      w->bPostChanges1->click();
      ASSERT_EQ(messages.size(), 1u) << c.map << ": " << messages.back().second.toStdString();  // the question
      json expected = before;
      const json now = json::parse(httpGetText(&cli, nullptr, "/" + db + "/" + id));
      expected[c.member] = now[c.member];
      expected["_rev"] = now["_rev"];
      EXPECT_EQ(now.dump(), expected.dump()) << c.map;
      EXPECT_EQ(cellTextOf(jsonCellValue(now[c.member])), value) << c.map;
    }
  }
}

// Rows of the query page go back to the database they were read from,
// also after the window was switched to another database; here a replica
// whose document has the same revision, which would take the post.
TEST_F(CouchDBWindow, QueryRowsArePostedToTheDatabaseTheyWereReadFrom) {
  ASSERT_EQ(jsonErrorText(httpPostText(&cli, nullptr, "/" + db, R"({"_id":"p","name":"a"})", "application/json")), "");
  const std::string stored = httpGetText(&cli, nullptr, "/" + db + "/p");
  const std::string replica = db + "_replica";
  ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + replica, "", "application/json")), "");
  ASSERT_EQ(jsonErrorText(httpPostText(&cli, nullptr, "/" + replica + "/_bulk_docs",
                                       json{{"docs", {json::parse(stored)}}, {"new_edits", false}}.dump(),
                                       "application/json")),
            "");
  ASSERT_EQ(httpGetText(&cli, nullptr, "/" + replica + "/p"), stored);
  TfrmCouchDBView* w = openOnNames();
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->queryGrid;
  ASSERT_EQ(shownRows(grid), 1);
  ASSERT_TRUE(grid->setData(grid->index(0, columnIndexByName(grid, "name")), "b", Qt::EditRole));
  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(replica)));
  ASSERT_EQ(shownRows(w->viewGrid), 1);
  answer = true;
  messages.clear();
  w->bPostChanges1->click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second.toStdString(), "Are you sure to post data changes to the database " + db + "?");
  EXPECT_EQ(json::parse(httpGetText(&cli, nullptr, "/" + db + "/p"))["name"], "b");
  EXPECT_EQ(httpGetText(&cli, nullptr, "/" + replica + "/p"), stored);
  httpDeleteText(&cli, nullptr, "/" + replica);
}

TEST_F(CouchDBWindow, ConfirmingTheJsonViewUnchangedWritesNothing) {
  const json original =
      json::parse(R"({"_id":"j","t":"12","n":12,"f":1.5,"b":true,"s":"x","o":{"k":[1,"2"]},"z":null})");
  ASSERT_EQ(jsonErrorText(httpPostText(&cli, nullptr, "/" + db, original.dump(), "application/json")), "");
  const std::string before = httpGetText(&cli, nullptr, "/" + db + "/j");
  TfrmCouchDBView* w = open();
  ASSERT_NE(w, nullptr);
  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(shownRows(grid), 1);
  grid->setFocusedRow(grid->topRow(0));
  auto confirm = [](const QString& text) {
    QTimer::singleShot(0, [text] {
      auto* viewer = qobject_cast<TfrmViewJSON*>(QApplication::activeModalWidget());
      ASSERT_NE(viewer, nullptr);
      if (!text.isEmpty()) viewer->memoJSON->setPlainText(text);
      viewer->bOKClick();
    });
  };
  confirm({});
  w->bJSONView->click();
  EXPECT_TRUE(grid->changeList().empty());
  EXPECT_FALSE(w->bPostChanges->isEnabled());
  answer = true;
  w->bPostChanges->click();  // disabled: nothing happens
  EXPECT_EQ(httpGetText(&cli, nullptr, "/" + db + "/j"), before);

  // One member changed in the viewer: only it changes; the others keep
  // their types ("12" stays text, 12 a number).
  const json stored = json::parse(before);
  json edited = stored;
  edited["s"] = "y";
  edited.erase("_attachments");
  confirm(QString::fromStdString(edited.dump()));
  w->bJSONView->click();
  ASSERT_EQ(grid->changeList().size(), 1u);
  w->bPostChanges->click();
  json expected = stored;
  expected["s"] = "y";
  const json now = json::parse(httpGetText(&cli, nullptr, "/" + db + "/j"));
  expected["_rev"] = now["_rev"];
  EXPECT_EQ(now.dump(), expected.dump());
}

// Texts changed in the JSON viewer are stored as the user gave them there,
// where the grid shows them trimmed and with "&quot;" read: blanks removed
// or added at the ends, a "&quot;" replaced by a quote, a number-like text
// that stays a text; a change of the end blanks alone is a change too.
TEST_F(CouchDBWindow, TextsChangedInTheJsonViewAreStoredAsGiven) {
  const json original = json::parse(
      R"({"_id":"g","pad":"  abc  ","q":"x &quot;y&quot; z","t":"12","u":"old","only":"  pad  ","n":7})");
  ASSERT_EQ(jsonErrorText(httpPostText(&cli, nullptr, "/" + db, original.dump(), "application/json")), "");
  TfrmCouchDBView* w = open();
  ASSERT_NE(w, nullptr);
  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(shownRows(grid), 1);
  grid->setFocusedRow(grid->topRow(0));
  const auto changeInViewer = [&](const std::function<void(json&)>& change) {
    ASSERT_TRUE(rudo::test::changeInJsonViewer(w->bJSONView, change));
    ASSERT_EQ(grid->changeList().size(), 1u);
    answer = true;
    messages.clear();
    w->bPostChanges->click();
    for (const auto& m : messages) EXPECT_NE(m.first, TMessageKind::Error) << m.second.toStdString();
  };
  json expected = original;
  expected.erase("_id");
  const auto expectStored = [&](const char* step) {
    json now = json::parse(httpGetText(&cli, nullptr, "/" + db + "/g"));
    now.erase("_rev");
    now.erase("_id");
    EXPECT_EQ(now.dump(), expected.dump()) << step;
  };
  changeInViewer([](json& d) {
    d["pad"] = "abc2";
    d["q"] = "x \"y\" Z";
    d["t"] = "13";
    d["u"] = "  new  ";
  });
  for (const auto& [name, value] : {std::pair<const char*, const char*>{"pad", "abc2"},
                                    {"q", "x \"y\" Z"}, {"t", "13"}, {"u", "  new  "}})
    expected[name] = value;
  expectStored("texts changed");
  changeInViewer([](json& d) { d["only"] = "pad"; });
  expected["only"] = "pad";
  expectStored("end blanks alone");
}

// A changed cell of a stored member keeps the member's kind whenever the
// text typed is a value of it, whether typed in the cell's editor or in the
// value panel: a
// stored text stays a text whatever it reads like, a stored number takes a
// typed number by the text typed, a stored Boolean takes "true" or "false";
// a text of another kind makes the member that kind. The JSON viewer shows
// the members so. The request carries
// each changed member as expected and every other member as the server gave
// it; the server holds the kinds.
TEST_F(CouchDBWindow, ATypedCellKeepsTheKindOfTheStoredMember) {
  struct Case {
    const char* name;
    const char* stored;  // the member's JSON text
    const char* typed;
    const char* sent;  // the member's JSON text in the request
  };
  const Case cases[] = {
      {"s1", R"("007")", "008", R"("008")"}, {"s2", R"("007")", "8", R"("8")"},
      {"s3", R"("x")", "true", R"("true")"}, {"s4", R"("x")", R"({"a":1})", R"("{\"a\":1}")"},
      {"s5", R"("x")", "12.5", R"("12.5")"}, {"n1", "7.5", "8", "8"},
      {"n2", "7.5", "8.0", "8.0"},           {"n3", "7", "1e3", "1e3"},
      {"n4", "7", "-0.25", "-0.25"},         {"n5", "7", "abc", R"("abc")"},
      {"b1", "true", "false", "false"},      {"b2", "false", "TRUE", "true"},
      {"b3", "true", "yes", R"("yes")"},
  };
  const char* paths[] = {"cell", "panel"};
  for (const char* id : paths) {
    std::string text = std::string(R"({"_id":")") + id + R"(","keep":"  a &quot;b&quot; ","p":1.10)";
    for (const Case& c : cases) text += std::string(",\"") + c.name + "\":" + c.stored;
    ASSERT_EQ(jsonErrorText(httpPostText(&cli, nullptr, "/" + db, text + "}", "application/json")), "");
  }
  rudo::test::TcpProxy proxy(port);
  TfrmCouchDBView* w = openOnDatabaseThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(shownRows(grid), 2);
  GridRow* cellRow = shownGridRows(*grid).at(0);
  GridRow* panelRow = shownGridRows(*grid).at(1);
  ASSERT_EQ(cellTextOf(cellRow->value(columnIndexByName(grid, "_id"))), "cell");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int column = columnIndexByName(grid, c.name);
    ASSERT_TRUE(rudo::test::typeIntoCellAndPanel(w->tlView, w->panelBlob, grid, cellRow, panelRow, column,
                                                 QString::fromUtf8(c.typed)));
  }
  // The JSON viewer shows each changed member as the post writes it.
  grid->setFocusedRow(cellRow);
  const json viewed = rudo::test::documentInJsonViewer(w->bJSONView);
  ASSERT_TRUE(viewed.is_object());
  for (const Case& c : cases) EXPECT_EQ(viewed[c.name], json::parse(c.sent)) << c.name;
  ASSERT_EQ(grid->changeList().size(), 2u);
  const std::string before = httpGetText(&cli, nullptr, "/" + db + "/cell");
  answer = true;
  messages.clear();
  w->bPostChanges->click();
  EXPECT_TRUE(grid->changeList().empty());
  for (const auto& m : messages) EXPECT_NE(m.first, TMessageKind::Error) << m.second.toStdString();
  // The body of each document's POST.
  std::map<std::string, std::string> sent;
  const std::string requests = proxy.requests();
  for (size_t at = requests.find("POST /"); at != std::string::npos; at = requests.find("POST /", at + 1)) {
    const size_t length = requests.find("Content-Length: ", at);
    const size_t body = requests.find("\r\n\r\n", at);
    ASSERT_NE(length, std::string::npos);
    ASSERT_NE(body, std::string::npos);
    const std::string text = requests.substr(body + 4, std::stoul(requests.substr(length + 16)));
    const json doc = json::parse(text);
    sent[doc["_id"].get<std::string>()] = text;
  }
  for (const char* id : paths) {
    SCOPED_TRACE(id);
    ASSERT_EQ(sent.count(id), 1u);
    const json now = json::parse(httpGetText(&cli, nullptr, "/" + db + "/" + id));
    for (const Case& c : cases) {
      const json want = json::parse(c.sent);
      EXPECT_EQ(memberValueText(sent[id], c.name).value_or("(none)"), c.sent) << c.name;
      EXPECT_EQ(std::string(now[c.name].type_name()), want.type_name())
          << c.name << ": " << now[c.name].dump();
      EXPECT_EQ(now[c.name], want) << c.name;
    }
    for (const char* name : {"keep", "p"})
      EXPECT_EQ(memberValueText(sent[id], name), memberValueText(before, name)) << name;
  }
}

TEST_F(CouchDBWindow, RefusedPopupsStayOpen) {
  TfrmCouchDBView* w = open();
  ASSERT_NE(w, nullptr);
  // A message dialog closes an open pop-up, as a real one does.
  setMessageHandler([this](TMessageKind kind, const QString& text) {
    messages.emplace_back(kind, text);
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    return answer;
  });
  w->bCreateNewDBClick();
  ASSERT_TRUE(w->popupCreateDB->isVisible());
  for (const std::string& name : {std::string(" "), db}) {
    w->eDBName->setText(QString::fromStdString(name));
    w->popupCreateDBButtonClick(1);
    EXPECT_TRUE(w->popupCreateDB->isVisible()) << name;
  }
  EXPECT_EQ(messages.size(), 2u);
  w->popupCreateDBButtonClick(0);
  EXPECT_FALSE(w->popupCreateDB->isVisible());

  messages.clear();
  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
  w->bAddNewAttrClick();
  ASSERT_TRUE(w->popupNewAttr->isVisible());
  w->eNewAttrName->setText("_id");
  w->popupNewAttrButtonClick(1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, "Unable to specify reserved attribute name _id.");
  EXPECT_TRUE(w->popupNewAttr->isVisible());
  EXPECT_EQ(w->eNewAttrName->text(), "_id");
}

// Enter in each pop-up takes its action, whatever button comes first; a
// refusal gives the focus back to the field with its text selected.
TEST_F(CouchDBWindow, EnterTakesEachPopupsAction) {
  addNumbered(1);
  TfrmCouchDBView* w = open();
  ASSERT_NE(w, nullptr);
  for (QWidget* popup : w->findChildren<QWidget*>()) {
    if (!popup->isWindow() || popup->findChildren<QPushButton*>().isEmpty()) continue;
    if (popup->objectName() == "frmProgress") continue;  // the progress window: its one button is Cancel
    SCOPED_TRACE(popup->objectName().toStdString());
    ASSERT_NE(forms_detail::popupAction(popup), nullptr);
    EXPECT_NE(forms_detail::popupAction(popup)->text(), "Cancel");
  }
  setMessageHandler([this](TMessageKind kind, const QString& text) {
    messages.emplace_back(kind, text);
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    return answer;
  });
  auto enter = [](QWidget* field) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
  };
  // Create Database: a refused name, then a new one.
  w->bCreateNewDBClick();
  ASSERT_TRUE(w->popupCreateDB->isVisible());
  w->eDBName->setText(QString::fromStdString(db));
  enter(w->eDBName);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(w->popupCreateDB->isVisible());
  EXPECT_EQ(w->popupCreateDB->focusWidget(), w->eDBName);
  EXPECT_EQ(w->eDBName->selectedText(), QString::fromStdString(db));
  const std::string fresh = db + "_enter";
  QTest::keyClicks(w->eDBName, QString::fromStdString(fresh));
  enter(w->eDBName);
  EXPECT_FALSE(w->popupCreateDB->isVisible());
  EXPECT_NE(w->cbCouchDBList->findText(QString::fromStdString(fresh)), -1);
  httpDeleteText(&cli, nullptr, "/" + fresh);

  // Add New Attribute.
  messages.clear();
  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
  w->bAddNewAttrClick();
  ASSERT_TRUE(w->popupNewAttr->isVisible());
  w->eNewAttrName->setText("extra");
  enter(w->eNewAttrName);
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(w->popupNewAttr->isVisible());
  EXPECT_GE(columnIndexByName(w->viewGrid, "extra"), 0);
}

// Closing the window with unposted changes asks: No keeps it, Yes closes it.
TEST_F(CouchDBWindow, ClosingWithUnpostedChangesAsks) {
  addNumbered(1);
  TfrmCouchDBView* w = open();
  ASSERT_NE(w, nullptr);
  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(shownRows(grid), 1);
  grid->setValue(grid->topRow(0), columnIndexByName(grid, "n"), Variant::ansiText("9"));
  grid->markRowChanged(grid->topRow(0));
  ASSERT_TRUE(w->hasUnpostedChanges());
  QMdiSubWindow* sub = frm->mdiArea->subWindowList().front();
  messages.clear();
  answer = false;
  sub->close();
  QApplication::processEvents();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, "Changes in " + w->windowTitle() +
                                    " are not posted and will be lost. Are you sure to close the window?");
  EXPECT_EQ(frm->mdiArea->subWindowList().size(), 1);
  answer = true;
  sub->close();
  QApplication::processEvents();
  EXPECT_TRUE(frm->mdiArea->subWindowList().isEmpty());
}

// Text typed into a cell whose editor is still open counts as typed:
// Refresh, a switch of the database, closing the window and quitting ask
// before dropping it (No keeps it and the database shown); a post writes it.
TEST_F(CouchDBWindow, TextInACellEditorStillOpenIsAskedAboutOrPosted) {
  addNumbered(2);
  TfrmCouchDBView* w = open();
  ASSERT_NE(w, nullptr);
  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(shownRows(grid), 2);
  const int n = columnIndexByName(grid, "n");
  QMdiSubWindow* sub = frm->mdiArea->subWindowList().front();
  auto typeWithoutLeaving = [&](GridRow* row, const char* text) {
    grid->setFocusedRow(row);
    ASSERT_NE(rudo::test::typeWithoutLeaving(w->tlView, grid->indexOf(row, n), text), nullptr);
  };
  ASSERT_GE(w->cbCouchDBList->count(), 2);
  const int other = w->cbCouchDBList->currentIndex() == 0 ? 1 : 0;
  const std::pair<const char*, std::function<void()>> actions[] = {
      {"refresh", [&] { w->bRefresh->click(); }},
      {"switch database", [&] { w->cbCouchDBList->setCurrentIndex(other); }},
      {"close", [&] { sub->close(); }},
      {"quit", [&] { frm->actExit->trigger(); }}};
  // "View as JSON Document" shows the typed text and keeps it.
  const rudo::test::UnpostedTextCheck check{*frm, w, messages, answer};
  check.expectViewedAsTyped([&] { w->bJSONView->click(); }, 0, n, "79");
  for (const auto& [what, act] : actions) {
    SCOPED_TRACE(what);
    GridRow* row = grid->topRow(0);
    typeWithoutLeaving(row, "77");
    messages.clear();
    answer = false;
    act();
    QApplication::processEvents();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].second.startsWith("Changes in ")) << messages[0].second.toStdString();
    ASSERT_EQ(frm->mdiArea->subWindowList().size(), 1);
    EXPECT_EQ(grid->topRow(0), row);
    EXPECT_EQ(cellTextOf(row->value(n)), "77");
    EXPECT_EQ(grid->changeList(), std::vector<GridRow*>{row});
    EXPECT_EQ(w->cbCouchDBList->currentText().toStdString(), db);
  }
  // Posted with the editor still open, the text is written.
  typeWithoutLeaving(grid->topRow(0), "78");
  messages.clear();
  answer = true;
  w->bPostChanges->click();
  EXPECT_TRUE(grid->changeList().empty());
  bool found = false;
  for (const std::string id : {"n1000", "n1001"}) {
    const json stored = json::parse(httpGetText(&cli, nullptr, "/" + db + "/" + id));
    found = found || stored["n"] == 78 || stored["n"] == "78";
  }
  EXPECT_TRUE(found);
}

// The database the rows were read from, dropped while a typed change is
// kept (No to the question about it): the change stays, marked and
// unposted, and the picker neither shows nor lists the database.
TEST_F(CouchDBWindow, ADroppedDatabaseIsNotShownAgainWhenTheChangesAreKept) {
  addNumbered(2);
  TfrmCouchDBView* w = open();
  ASSERT_NE(w, nullptr);
  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
  ASSERT_EQ(shownRows(w->viewGrid), 2);
  const rudo::test::UnpostedTextCheck check{*frm, w, messages, answer};
  check.expectDroppedAndKept([&] { w->actDropDatabase->trigger(); }, 1, columnIndexByName(w->viewGrid, "n"),
                             "77", QString::fromStdString(db));
  EXPECT_EQ(w->cbCouchDBList->currentIndex(), -1);
  const json databases = json::parse(httpGetText(&cli, nullptr, "/_all_dbs"));
  EXPECT_EQ(std::find(databases.begin(), databases.end(), db), databases.end());
}

TEST_F(CouchDBWindow, ClearDataLeavesTheKeyOfAStoredRow) {
  addNumbered(2);
  TfrmCouchDBView* w = open();
  ASSERT_NE(w, nullptr);
  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
  GridModel* grid = w->viewGrid;
  const int id = columnIndexByName(grid, "_id");
  w->tlView->setCurrentIndex(grid->index(0, id));
  w->bClearData->click();
  EXPECT_EQ(cellTextOf(grid->topRow(0)->value(id)), "n1000");
  EXPECT_TRUE(grid->changeList().empty());
}

// Every page fits the first-run main window, with a database shown, the
// window opened from the connection list.
TEST_F(CouchDBWindow, EveryPageFitsTheFirstRunWindow) {
  addNumbered(3);
  rudo::test::useDistinctStyles(*frm);
  auto* w = dynamic_cast<TfrmCouchDBView*>(rudo::test::openFromConnectionList(*frm, description(port)));
  ASSERT_NE(w, nullptr);
  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
  // The query page shows the rows of the view function too.
  w->bRun->click();
  ASSERT_EQ(shownRows(w->queryGrid), 3);
  rudo::test::expectWorkspacePagesFit(*frm, w, "couchdb");
  rudo::test::expectWorkspaceStyles(*frm, w);
  rudo::test::expectWorkspacePopupsFit(w, "couchdb",
                                       {{"popupCreateDB",
                                         [w] {
                                           w->bCreateNewDBClick();
                                           return static_cast<QWidget*>(w->popupCreateDB);
                                         }},
                                        {"popupNewAttr",
                                         [w] {
                                           w->bAddNewAttrClick();
                                           return static_cast<QWidget*>(w->popupNewAttr);
                                         }},
                                        {"popupSaveToJSON", [w] {
                                           w->bSaveToJSONClick();
                                           return static_cast<QWidget*>(w->popupSaveToJSON);
                                         }}});
}


// A server that stops answering (paused, as a stopped process is) while the
// window pages and posts: each command ends within the HTTP time-out with a
// message that says so, the unposted change stays, and once the server
// answers again the window goes on, on a fresh connection.
TEST_F(CouchDBWindow, AServerThatStopsAnsweringEndsEachCommandWithTheTimeOut) {
  addNumbered(3);
  rudo::test::TcpProxy proxy(port);
  httpTimeout = 1;
  auto* w = dynamic_cast<TfrmCouchDBView*>(frm->openDBWindow("CouchDB", description(proxy.port()), "MDIChildType"));
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("2");
  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(shownRows(grid), 2);
  messages.clear();
  const QString timeOut = QString("The server \"127.0.0.1:%1\" did not answer within 1 s.").arg(proxy.port());

  proxy.pause();
  w->cbCouchDBListChange(w->bNextPage);
  ASSERT_FALSE(messages.empty());
  for (const auto& m : messages) EXPECT_TRUE(m.second.contains(timeOut)) << m.second.toStdString();
  EXPECT_TRUE(w->isEnabled());
  EXPECT_TRUE(frm->isEnabled());

  GridRow* row = grid->topRow(0);
  grid->setValue(row, columnIndexByName(grid, "n"), Variant::ansiText("41"));
  grid->markRowChanged(row);
  w->setPostUndoEnabled(grid, true);
  messages.clear();
  answer = true;
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 2u);  // the question and the failure
  EXPECT_TRUE(messages[1].second.contains(timeOut)) << messages[1].second.toStdString();
  EXPECT_EQ(grid->changeList().size(), 1u);

  proxy.unpause();
  messages.clear();
  w->bPostChanges->click();
  EXPECT_EQ(json::parse(httpGetText(&cli, nullptr, "/" + db + "/n1000"))["n"], 41);
  EXPECT_TRUE(grid->changeList().empty());
}

}  // namespace

namespace {

// Waits on a server that does not answer: while the window waits, another
// window takes a click and repaints and the progress window shows the
// wait; Cancel ends it at once. Opening on a server that accepts and never
// answers gives no window and no message; on a paused server a Refresh and
// a post are cancelled, the post saying its outcome is unknown, and once the
// server answers again the same window loads and posts.
TEST_F(CouchDBWindow, WaitsOnASilentOrPausedServerKeepTheProgramUsableAndEndWithCancel) {
  httpTimeout = 20;
  {
    rudo::test::SilentPeer silent;
    rudo::test::ServerWaitCheck check("Connecting to the CouchDB server...");
    EXPECT_EQ(frm->openDBWindow("CouchDB", description(silent.port()), "MDIChildType"), nullptr);
    check.expectSeen();
    EXPECT_TRUE(messages.empty());
  }

  addNumbered(3);
  rudo::test::TcpProxy proxy(port);
  auto* w = openOnDatabaseThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(shownRows(grid), 3);
  const int n = columnIndexByName(grid, "n");
  answer = true;
  // A load waits in its own progress window (its status is the load's).
  struct Case {
    const char* name;
    std::function<void()> act;
    QString status;
  };
  const std::vector<Case> cases = {
      {"post",
       [&] {
         GridRow* row = grid->topRow(0);
         grid->setValue(row, n, Variant::ansiText("41"));
         grid->markRowChanged(row);
         w->setPostUndoEnabled(grid, true);
         w->bPostChanges->click();
       },
       "Waiting for the CouchDB server..."},
      {"Refresh", [&] { w->bRefresh->click(); }, ""},
      // Asked from its pop-up, which is put away for the wait and refuses
      // the name afterwards.
      {"Create Database",
       [&] {
         w->bCreateNewDBClick();
         w->eDBName->setText(QString::fromStdString(db + "_w"));
         w->popupCreateDBButtonClick(1);
       },
       "Waiting for the CouchDB server..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    proxy.pause();
    messages.clear();
    rudo::test::ServerWaitCheck check(c.status);
    c.act();
    check.expectSeen();
    // Whatever request was under way: nothing is marked as done, and a
    // write whose answer is missing is said to be unknown.
    QStringList said;
    for (const auto& m : messages) said << m.second;
    EXPECT_TRUE(said.join("\n").contains("Cancelled while waiting for the server's answer."))
        << said.join("\n").toStdString();
    EXPECT_TRUE(w->isEnabled());
    if (std::string(c.name) == "post") {
      EXPECT_EQ(grid->changeList().size(), 1u);
    }
    if (std::string(c.name) == "Create Database") {
      EXPECT_TRUE(w->popupCreateDB->isVisible());
      w->popupCreateDB->hide();
    }
    proxy.unpause();
    // The command has ended; the program is back in its event loop.
    QApplication::processEvents();
  }

  // The server answers again: the same window loads and posts.
  httpDeleteText(&cli, nullptr, "/" + db + "_w");  // a creation that may have come late
  messages.clear();
  w->bRefresh->click();
  ASSERT_EQ(shownRows(grid), 3);
  GridRow* row = nullptr;
  for (GridRow* r : shownGridRows(*grid))
    if (cellTextOf(r->value(columnIndexByName(grid, "_id"))) == "n1000") row = r;
  ASSERT_NE(row, nullptr);
  grid->setValue(row, n, Variant::ansiText("42"));
  grid->markRowChanged(row);
  w->setPostUndoEnabled(grid, true);
  w->bPostChanges->click();
  EXPECT_EQ(json::parse(httpGetText(&cli, nullptr, "/" + db + "/n1000"))["n"], 42);
  EXPECT_TRUE(grid->changeList().empty());
}

// A query's temporary view whose answer the user cancels: the design
// document the query made for it does not stay in the user's database (the
// window's client waits for nothing more in that command; another one
// deletes it), and the window runs the query again.
TEST_F(CouchDBWindow, AQueryCancelledWhileItsViewIsReadLeavesNoDesignDocument) {
  addNumbered(3);
  rudo::test::TcpProxy proxy(port);
  auto* w = openOnDatabaseThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  auto designDocuments = [&] {
    const json all = json::parse(
        httpGetText(&cli, nullptr, "/" + db + "/_all_docs?startkey=%22_design%2F%22&endkey=%22_design0%22"),
        nullptr, false);
    return all.is_object() && all.contains("rows") ? all["rows"].size() : size_t(1000);
  };
  ASSERT_EQ(designDocuments(), 0u);
  w->mQuery->setPlainText("function(doc) {\n  emit(doc.n, 1);\n}");
  proxy.holdAnswerTo("/_view/query", 10 * 60 * 1000);
  messages.clear();
  {
    rudo::test::ServerWaitCheck check("");  // the query's own progress window
    check.ready = rudo::test::answerHeld(proxy);
    w->bRun->click();
    check.expectSeen();
  }
  EXPECT_TRUE(rudo::test::anyMessageHolds(messages, "Cancelled while waiting for the server's answer."));
  proxy.holdAnswerTo("", 0);
  QApplication::processEvents();  // the command has ended
  EXPECT_TRUE(QTest::qWaitFor([&] { return designDocuments() == 0; }, 30000)) << designDocuments();
  messages.clear();
  w->bRun->click();
  EXPECT_TRUE(messages.empty()) << messages.front().second.toStdString();
  EXPECT_EQ(shownRows(w->queryGrid), 3);
  EXPECT_EQ(designDocuments(), 0u);
}

// A post whose wait falls on its second write (the write reached the
// server, its answer is held) is cancelled: the first row is posted and
// unmarked, and the second write is read back with a wait of its own. Read
// back, it is done: that row is posted too, and the third, not sent, stays
// marked. Its read back cancelled as well, the second row's outcome is said
// to be unknown and its row stays marked; the next post then writes the
// rest and takes the held write as the row's own. Either way nothing is
// stored twice. The held write is a change of a stored document, a
// document added, or a deletion.
TEST_F(CouchDBWindow, APostCancelledPartWayIsSettledByReadingBack) {
  httpTimeout = 20;
  enum class Held { Changed, Added, Deleted };
  const std::string base = db;
  for (const Held held : {Held::Changed, Held::Added, Held::Deleted})
    for (const bool readBackCancelled : {false, true}) {
      SCOPED_TRACE(std::string(held == Held::Changed ? "changed"
                               : held == Held::Added ? "added"
                                                     : "deleted") +
                   (readBackCancelled ? ", read back cancelled" : ", read back"));
      db = base + "_" + std::to_string(static_cast<int>(held)) + (readBackCancelled ? "c" : "r");
      ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + db, "", "application/json")), "");
      addNumbered(3);
      rudo::test::TcpProxy proxy(port);
      auto* w = openOnDatabaseThrough(proxy.port());
      ASSERT_NE(w, nullptr);
      GridModel* grid = w->viewGrid;
      const int n = columnIndexByName(grid, "n");
      auto rowOf = [&](const std::string& id) -> GridRow* {
        for (GridRow* r : shownGridRows(*grid))
          if (cellTextOf(r->value(columnIndexByName(grid, "_id"))) == id) return r;
        return nullptr;
      };
      auto change = [&](GridRow* row, const char* text) {
        ASSERT_TRUE(grid->setData(grid->indexOf(row, n), text, Qt::EditRole));
      };
      auto stored = [&](const std::string& id) {
        return json::parse(httpGetText(&cli, nullptr, "/" + db + "/" + id));
      };
      // How many documents hold the held write's value.
      auto heldStored = [&] {
        int count = 0;
        const json all = json::parse(httpGetText(&cli, nullptr, "/" + db + "/_all_docs?include_docs=true"));
        for (const json& r : all["rows"]) count += r["doc"]["n"] == "held" ? 1 : 0;
        return count;
      };
      auto expectHeldWriteDone = [&] {
        if (held == Held::Deleted) {
          EXPECT_EQ(stored("n1001")["error"], "not_found");
        } else {
          EXPECT_EQ(heldStored(), 1);
        }
      };
      GridRow* first = rowOf("n1000");
      ASSERT_NE(first, nullptr);
      change(first, "first");
      GridRow* second = rowOf("n1001");
      ASSERT_NE(second, nullptr);
      if (held == Held::Added) {
        w->bAddRow->click();
        second = grid->focusedRow();
        ASSERT_NE(second, first);
      }
      if (held == Held::Deleted) {
        grid->setFocusedRow(second);
        w->bDelRow->click();
      } else {
        change(second, "held");
      }
      GridRow* last = rowOf("n1002");
      ASSERT_NE(last, nullptr);
      change(last, "last");
      ASSERT_EQ(grid->changeList(), (std::vector<GridRow*>{first, second, last}));

      proxy.holdAnswerTo(held == Held::Deleted ? "n1001?rev=" : "\"held\"", 10 * 60 * 1000);
      messages.clear();
      answer = true;
      cancelTheWait(
          proxy, "Waiting for the CouchDB server...", [&] { w->bPostChanges->click(); },
          readBackCancelled ? "GET /" + db + "/" : std::string());
      QStringList said;
      for (const auto& m : messages) said << m.second;
      ASSERT_EQ(said.size(), 2);
      // The write waited for reached the server.
      expectHeldWriteDone();
      EXPECT_EQ(stored("n1000")["n"], "first");
      if (!readBackCancelled) {
        EXPECT_EQ(
            said[1].toStdString(),
            "The post was cancelled. 2 of 3 changed rows were posted; 1 was not sent and stays marked.");
        EXPECT_EQ(grid->changeList(), (std::vector<GridRow*>{last}));
        EXPECT_EQ(stored("n1002")["n"], 2);
      } else {
        EXPECT_TRUE(said[1].startsWith(
            held == Held::Deleted ? "Data delete error: whether the document n1001 was deleted is unknown"
                                  : "Data change error: whether the document "))
            << said[1].toStdString();
        EXPECT_TRUE(said[1].contains(held == Held::Deleted
                                         ? " was deleted is unknown (Error: Cancelled while waiting"
                                         : " was stored is unknown (Error: Cancelled while waiting"))
            << said[1].toStdString();
        EXPECT_TRUE(said[1].contains("reading it back failed: Error: Cancelled while waiting"))
            << said[1].toStdString();
        EXPECT_TRUE(said[1].endsWith(
            " 1 of 3 changed rows were posted; whether the row being posted then was stored is "
            "not known (Refresh reads it back)."))
            << said[1].toStdString();
        EXPECT_EQ(grid->changeList(), (std::vector<GridRow*>{second, last}));
      }
      proxy.holdAnswerTo("", 0);

      QApplication::processEvents();  // the command has ended
      messages.clear();
      w->bPostChanges->click();
      said.clear();
      for (const auto& m : messages) said << m.second;
      EXPECT_EQ(said, QStringList{"Are you sure to post data changes to the current database?"})
          << said.join("\n").toStdString();
      EXPECT_TRUE(grid->changeList().empty());
      EXPECT_EQ(stored("n1002")["n"], "last");
      expectHeldWriteDone();
      delete frm->mdiArea->subWindowList().front();
      httpDeleteText(&cli, nullptr, "/" + db);
    }
}

// A write the server's answer does not settle: no connection could be made
// for it (the server refuses connections), or a gateway in between answered
// in the server's place (502, 504), after the server carried it out or with
// the request never passed on. The post reads back what it cannot know:
// never sent, or read back as not done, the row and the rest stay marked
// with the count; done, the row is posted as any other. The next post, the
// server there again, writes the rest, nothing twice, and takes a new
// document the gateway passed on after the read back as the row's own.
TEST_F(CouchDBWindow, AWriteWithoutTheServersAnswerIsToldByWhatTheServerHolds) {
  enum class Way { Refused, GatewayAfterTheServer, GatewayInstead };
  struct Case {
    const char* name;
    bool deletion;
    Way way;
    int status;
    bool done;
  };
  const Case cases[] = {
      {"an added row, connection refused", false, Way::Refused, 0, false},
      {"a deletion, connection refused", true, Way::Refused, 0, false},
      {"an added row, 502 after the server stored it", false, Way::GatewayAfterTheServer, 502, true},
      {"a deletion, 504 after the server deleted", true, Way::GatewayAfterTheServer, 504, true},
      {"an added row, 504 never passed on", false, Way::GatewayInstead, 504, false},
      {"a deletion, 502 never passed on", true, Way::GatewayInstead, 502, false},
  };
  const std::string base = db;
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db = base + "_" + std::to_string(++k);
    ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + db, "", "application/json")), "");
    addNumbered(2);
    rudo::test::TcpProxy proxy(port);
    auto* w = openOnDatabaseThrough(proxy.port());
    ASSERT_NE(w, nullptr);
    GridModel* grid = w->viewGrid;
    ASSERT_EQ(shownRows(grid), 2);
    const int n = columnIndexByName(grid, "n");
    const auto documents = [&] {
      return json::parse(httpGetText(&cli, nullptr, "/" + db + "/_all_docs?include_docs=true"))["rows"];
    };
    const auto stored = [&](const std::string& id) {
      return json::parse(httpGetText(&cli, nullptr, "/" + db + "/" + id));
    };
    GridRow* subject = nullptr;
    GridRow* after = nullptr;
    for (GridRow* r : shownGridRows(*grid))
      (cellTextOf(r->value(columnIndexByName(grid, "_id"))) == "n1000" ? subject : after) = r;
    ASSERT_TRUE(subject && after);
    if (c.deletion) {
      grid->setFocusedRow(subject);
      w->bDelRow->click();
    } else {
      w->bAddRow->click();
      subject = grid->focusedRow();
      ASSERT_TRUE(grid->setData(grid->indexOf(subject, n), "subject", Qt::EditRole));
    }
    ASSERT_TRUE(grid->setData(grid->indexOf(after, n), "after", Qt::EditRole));
    ASSERT_EQ(grid->changeList().size(), 2u);
    const std::string part = c.deletion ? "n1000?rev=" : "\"subject\"";
    if (c.way == Way::Refused)
      proxy.stop();
    else
      proxy.answerStatusTo(part, c.status, c.way == Way::GatewayAfterTheServer);

    messages.clear();
    answer = true;
    w->bPostChanges->click();
    QApplication::processEvents();  // the command has ended
    if (c.way == Way::Refused) proxy.resume();
    ASSERT_FALSE(messages.empty());
    if (c.done) {
      EXPECT_EQ(messages.size(), 1u) << messages.back().second.toStdString();  // the question only
      EXPECT_TRUE(grid->changeList().empty());
      EXPECT_EQ(stored("n1001")["n"], "after");
    } else {
      ASSERT_EQ(messages.size(), 2u);
      const std::string told = messages[1].second.toStdString();
      EXPECT_NE(told.find(c.deletion ? "Data delete error: the document n1000 was not deleted ("
                                     : " was not stored ("),
                std::string::npos)
          << told;
      EXPECT_NE(told.find(" 0 of 2 changed rows were posted; the other 2 stay marked."), std::string::npos)
          << told;
      EXPECT_EQ(grid->changeList().size(), 2u);
      EXPECT_EQ(documents().size(), 2u);
      EXPECT_EQ(stored("n1000")["n"], 0);
      EXPECT_EQ(stored("n1001")["n"], 1);
      // A gateway that passes the write on after all: it lands after the
      // read back, and the next post takes it as the row's own.
      if (c.way == Way::GatewayInstead && !c.deletion) {
        const std::string id = cellTextOf(subject->value(columnIndexByName(grid, "_id")));
        ASSERT_FALSE(id.empty());
        ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + db + "/" + id, R"({"n":"subject"})",
                                            "application/json")),
                  "");
      }

      messages.clear();
      w->bPostChanges->click();
      EXPECT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
      EXPECT_TRUE(grid->changeList().empty());
    }
    EXPECT_EQ(stored("n1001")["n"], "after");
    if (c.deletion) {
      EXPECT_EQ(stored("n1000")["error"], "not_found");
      EXPECT_EQ(documents().size(), 1u);
    } else {
      EXPECT_EQ(documents().size(), 3u);
    }
    delete frm->mdiArea->subWindowList().front();
    httpDeleteText(&cli, nullptr, "/" + db);
  }
}

// A new row's attachment upload that never reaches the server (the request
// lost on its way, its wait ended by the HTTP time-out) is read back: its
// document is still at the revision the row's write made, so the upload was
// not stored. The message says how many rows were posted and that the
// others stay marked; the first row is stored, the new row's document is
// stored without the attachment, the last row as before. Posted again,
// every row is stored once, the attachment with its bytes.
TEST_F(CouchDBWindow, AnAttachmentUploadLostOnItsWaySaysHowManyRowsWerePosted) {
  httpTimeout = 1;
  addNumbered(2);
  rudo::test::TcpProxy proxy(port);
  TfrmCouchDBView* w = openOnDatabaseThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(shownRows(grid), 2);
  const int n = columnIndexByName(grid, "n");
  const auto stored = [&](const std::string& id) {
    return json::parse(httpGetText(&cli, nullptr, "/" + db + "/" + id));
  };
  const auto documents = [&] {
    return json::parse(httpGetText(&cli, nullptr, "/" + db + "/_all_docs?include_docs=true"))["rows"];
  };
  const auto rowOf = [&](const std::string& id) -> GridRow* {
    for (GridRow* r : shownGridRows(*grid))
      if (cellTextOf(r->value(columnIndexByName(grid, "_id"))) == id) return r;
    return nullptr;
  };
  GridRow* first = rowOf("n1000");
  GridRow* last = rowOf("n1001");
  ASSERT_TRUE(first && last);
  ASSERT_TRUE(grid->setData(grid->indexOf(first, n), "first", Qt::EditRole));
  const int pic = addPictureColumn(w);
  ASSERT_GE(pic, 0);
  GridRow* added = addRowWithPicture(w, n, pic);
  ASSERT_NE(added, nullptr);
  const std::string& bytes = picture;
  ASSERT_TRUE(grid->setData(grid->indexOf(last, n), "last", Qt::EditRole));
  ASSERT_EQ(grid->changeList(), (std::vector<GridRow*>{first, added, last}));

  proxy.dropRequestsFrom("/pic.png?rev=");
  messages.clear();
  answer = true;
  w->bPostChanges->click();
  QApplication::processEvents();  // the command has ended
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].first, TMessageKind::Error);
  const std::string told = messages[1].second.toStdString();
  EXPECT_NE(told.find("Data change error: the attachment pic.png of the document "), std::string::npos)
      << told;
  EXPECT_NE(told.find(" was not stored ("), std::string::npos) << told;
  EXPECT_NE(told.find(" 1 of 3 changed rows were posted; the other 2 stay marked."), std::string::npos)
      << told;
  EXPECT_EQ(grid->changeList(), (std::vector<GridRow*>{added, last}));
  const std::string id = cellTextOf(added->value(columnIndexByName(grid, "_id")));
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(stored("n1000")["n"], "first");
  EXPECT_EQ(stored("n1001")["n"], 1);
  EXPECT_EQ(stored(id)["n"], "added");
  EXPECT_FALSE(stored(id).contains("_attachments"));
  EXPECT_EQ(documents().size(), 3u);

  // Posted again: every row once, the attachment with its bytes.
  messages.clear();
  w->bPostChanges->click();
  EXPECT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  EXPECT_TRUE(grid->changeList().empty());
  EXPECT_EQ(documents().size(), 3u);
  EXPECT_EQ(stored(id)["n"], "added");
  EXPECT_EQ(stored("n1001")["n"], "last");
  EXPECT_EQ(couch_detail::httpGetBytes(&cli, nullptr, "/" + db + "/" + id + "/pic.png"), bytes);
}

// A new row's attachment upload that reached the server and whose wait the
// user cancels is read back with a wait of its own: the attachment is
// stored with its bytes, so the row is posted, and the row after it, not
// sent, stays marked.
TEST_F(CouchDBWindow, AnAttachmentUploadCancelledIsReadBackBeforeTheRowIsTold) {
  httpTimeout = 20;
  addNumbered(1);
  rudo::test::TcpProxy proxy(port);
  TfrmCouchDBView* w = openOnDatabaseThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(shownRows(grid), 1);
  const int n = columnIndexByName(grid, "n");
  GridRow* last = shownGridRows(*grid).front();
  const int pic = addPictureColumn(w);
  ASSERT_GE(pic, 0);
  GridRow* added = addRowWithPicture(w, n, pic);
  ASSERT_NE(added, nullptr);
  const std::string& bytes = picture;
  ASSERT_TRUE(grid->setData(grid->indexOf(last, n), "last", Qt::EditRole));
  ASSERT_EQ(grid->changeList(), (std::vector<GridRow*>{added, last}));

  proxy.holdAnswerTo("/pic.png?rev=", 10 * 60 * 1000);
  messages.clear();
  answer = true;
  cancelTheWait(proxy, "Waiting for the CouchDB server...", [&] { w->bPostChanges->click(); });
  proxy.holdAnswerTo("", 0);
  QApplication::processEvents();  // the command has ended
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].second.toStdString(),
            "The post was cancelled. 1 of 2 changed rows were posted; 1 was not sent and stays marked.");
  EXPECT_EQ(grid->changeList(), (std::vector<GridRow*>{last}));
  const std::string id = cellTextOf(added->value(columnIndexByName(grid, "_id")));
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(couch_detail::httpGetBytes(&cli, nullptr, "/" + db + "/" + id + "/pic.png"), bytes);
  EXPECT_EQ(json::parse(httpGetText(&cli, nullptr, "/" + db + "/n1000"))["n"], 0);
}

// A new row with an attachment whose document write reached the server and
// whose wait the user cancels: the write is read back as stored, and nothing
// more is sent after the Cancel, not even the row's attachment. The message
// says the document was stored and its attachment was not uploaded; the row
// stays marked with the revision the read back found, the row after it with
// it. The next post writes the document on from that revision and uploads
// the attachment, and posts the rest.
TEST_F(CouchDBWindow, AnAttachmentIsNotUploadedAfterItsDocumentsWriteWasCancelled) {
  httpTimeout = 20;
  addNumbered(1);
  rudo::test::TcpProxy proxy(port);
  TfrmCouchDBView* w = openOnDatabaseThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(shownRows(grid), 1);
  const int n = columnIndexByName(grid, "n");
  const int revColumn = columnIndexByName(grid, "_rev");
  GridRow* last = shownGridRows(*grid).front();
  const int pic = addPictureColumn(w);
  ASSERT_GE(pic, 0);
  GridRow* added = addRowWithPicture(w, n, pic);
  ASSERT_NE(added, nullptr);
  const std::string& bytes = picture;
  ASSERT_TRUE(grid->setData(grid->indexOf(last, n), "last", Qt::EditRole));
  ASSERT_EQ(grid->changeList(), (std::vector<GridRow*>{added, last}));
  const auto stored = [&](const std::string& id) {
    return json::parse(httpGetText(&cli, nullptr, "/" + db + "/" + id));
  };

  proxy.holdAnswerTo("\"added\"", 10 * 60 * 1000);
  messages.clear();
  answer = true;
  cancelTheWait(proxy, "Waiting for the CouchDB server...", [&] { w->bPostChanges->click(); });
  proxy.holdAnswerTo("", 0);
  QApplication::processEvents();  // the command has ended
  const std::string id = cellTextOf(added->value(columnIndexByName(grid, "_id")));
  ASSERT_FALSE(id.empty());
  const json document = stored(id);
  const std::string rev = document.value("_rev", "");
  ASSERT_EQ(rev.rfind("1-", 0), 0u) << document.dump();
  EXPECT_EQ(document["n"], "added");
  EXPECT_FALSE(document.contains("_attachments"));
  EXPECT_EQ(proxy.requests().find("/pic.png"), std::string::npos);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].first, TMessageKind::Error);
  EXPECT_EQ(messages[1].second.toStdString(),
            "Data change error: the attachment pic.png of the document " + id +
                " was not sent (Error: Cancelled while waiting for the server's answer.). The document was "
                "stored, as reading it back shows; posting again uploads the attachment. 0 of 2 changed rows "
                "were posted; the other 2 stay marked.");
  EXPECT_EQ(grid->changeList(), (std::vector<GridRow*>{added, last}));
  EXPECT_EQ(cellTextOf(added->value(revColumn)), rev);
  EXPECT_EQ(stored("n1000")["n"], 0);

  // Posted again: the row's document goes on from the revision read back
  // (no conflict), its attachment onto the revision that write made.
  messages.clear();
  w->bPostChanges->click();
  EXPECT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  EXPECT_TRUE(grid->changeList().empty());
  EXPECT_NE(proxy.requests().find("\"_rev\":\"" + rev + "\""), std::string::npos);
  EXPECT_EQ(couch_detail::httpGetBytes(&cli, nullptr, "/" + db + "/" + id + "/pic.png"), bytes);
  const json now = stored(id);
  EXPECT_EQ(now["n"], "added");
  EXPECT_EQ(now["_attachments"]["pic.png"]["length"], 19);
  EXPECT_EQ(cellTextOf(added->value(revColumn)), now.value("_rev", ""));
  EXPECT_EQ(stored("n1000")["n"], "last");
  const json all = json::parse(httpGetText(&cli, nullptr, "/" + db + "/_all_docs"));
  EXPECT_EQ(all["rows"].size(), 2u);
}

// The same Cancel where the row's write goes onto its earlier write whose
// outcome was left unknown (that write landed after all, so the server
// answers the row's write with a conflict and the row's document is written
// again at the revision that write made): read back as stored, the
// attachment is not uploaded, and the next post uploads it.
TEST_F(CouchDBWindow, AnAttachmentIsNotUploadedAfterAWriteOntoALostWriteWasCancelled) {
  httpTimeout = 20;
  addNumbered(1);
  rudo::test::TcpProxy proxy(port);
  TfrmCouchDBView* w = openOnDatabaseThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(shownRows(grid), 1);
  const int n = columnIndexByName(grid, "n");
  GridRow* row = shownGridRows(*grid).front();
  const auto stored = [&] { return json::parse(httpGetText(&cli, nullptr, "/" + db + "/n1000")); };
  // A first post whose write and read back are both cancelled: its outcome
  // is unknown (the server stored it).
  ASSERT_TRUE(grid->setData(grid->indexOf(row, n), "one", Qt::EditRole));
  proxy.holdAnswerTo("\"one\"", 10 * 60 * 1000);
  answer = true;
  cancelTheWait(
      proxy, "Waiting for the CouchDB server...", [&] { w->bPostChanges->click(); }, "GET /" + db + "/");
  proxy.holdAnswerTo("", 0);
  QApplication::processEvents();  // the command has ended
  ASSERT_EQ(stored()["n"], "one");
  ASSERT_EQ(grid->changeList(), (std::vector<GridRow*>{row}));

  ASSERT_TRUE(grid->setData(grid->indexOf(row, n), "two", Qt::EditRole));
  const int pic = addPictureColumn(w);
  ASSERT_GE(pic, 0);
  const std::string& bytes = picture;
  grid->setValue(row, pic, binaryValueOfBytes(TBytes(bytes.begin(), bytes.end())));
  // The write onto the first post's, at its revision.
  proxy.holdAnswerTo("\"_rev\":\"2-", 10 * 60 * 1000);
  messages.clear();
  cancelTheWait(proxy, "Waiting for the CouchDB server...", [&] { w->bPostChanges->click(); });
  proxy.holdAnswerTo("", 0);
  QApplication::processEvents();  // the command has ended
  const json document = stored();
  const std::string rev = document.value("_rev", "");
  ASSERT_EQ(rev.rfind("3-", 0), 0u) << document.dump();
  EXPECT_EQ(document["n"], "two");
  EXPECT_FALSE(document.contains("_attachments"));
  EXPECT_EQ(proxy.requests().find("/pic.png"), std::string::npos);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(
      messages[1].second.toStdString(),
      "Data change error: the attachment pic.png of the document n1000 was not sent (Error: Cancelled "
      "while waiting for the server's answer.). The document was stored, as reading it back shows; posting "
      "again uploads the attachment. 0 of 1 changed row was posted; the other 1 stays marked.");
  EXPECT_EQ(grid->changeList(), (std::vector<GridRow*>{row}));
  EXPECT_EQ(cellTextOf(row->value(columnIndexByName(grid, "_rev"))), rev);

  messages.clear();
  w->bPostChanges->click();
  EXPECT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  EXPECT_TRUE(grid->changeList().empty());
  EXPECT_EQ(couch_detail::httpGetBytes(&cli, nullptr, "/" + db + "/n1000/pic.png"), bytes);
  EXPECT_EQ(stored()["n"], "two");
}

// A new row whose post was lost on its way (it never reached the server;
// its wait ends with the time-out) is read back as not stored and told so:
// it is a new row as before, which Delete row takes away at once.
TEST_F(CouchDBWindow, AnAddedRowReadBackAsNotStoredIsDeletedAsANewRow) {
  httpTimeout = 1;
  addNumbered(1);
  rudo::test::TcpProxy proxy(port);
  auto* w = openOnDatabaseThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(shownRows(grid), 1);
  const int n = columnIndexByName(grid, "n");
  w->bAddRow->click();
  GridRow* added = grid->focusedRow();
  ASSERT_NE(added, nullptr);
  ASSERT_TRUE(grid->setData(grid->indexOf(added, n), "lost-on-its-way", Qt::EditRole));
  proxy.dropRequestsFrom("lost-on-its-way");
  messages.clear();
  answer = true;
  w->bPostChanges->click();
  QApplication::processEvents();  // the command has ended
  ASSERT_EQ(messages.size(), 2u);
  const std::string told = messages[1].second.toStdString();
  EXPECT_NE(told.find(" was not stored ("), std::string::npos) << told;
  EXPECT_NE(told.find("0 of 1 changed row was posted; the other 1 stays marked."), std::string::npos) << told;
  const json all = json::parse(httpGetText(&cli, nullptr, "/" + db + "/_all_docs"));
  ASSERT_EQ(all["rows"].size(), 1u);  // not stored

  messages.clear();
  w->tlView->setCurrentIndex(grid->indexOf(added, n));
  w->bDelRow->click();
  EXPECT_FALSE(rudo::test::anyMessageHolds(messages, "sent without an answer"))
      << messages.back().second.toStdString();
  EXPECT_TRUE(grid->changeList().empty());
  EXPECT_EQ(shownRows(grid), 1);
}

// An added document whose post got no answer may be stored: Delete row and
// Undo keep its row, marked, and say so (an undo takes back the other rows'
// changes); nothing is sent. Posted again, it is settled, and then it can
// be deleted on the server. The same for a loaded row that the JSON viewer
// gave another _id (a new document, its row keeping the copy of the one it
// was read as): neither deleting nor undoing it may forget the document its
// post may have stored.
TEST_F(CouchDBWindow, AnAddedRowWhosePostGotNoAnswerIsNeitherDeletedNorUndoneSilently) {
  httpTimeout = 20;
  addNumbered(3);
  rudo::test::TcpProxy proxy(port);
  auto* w = openOnDatabaseThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(shownRows(grid), 3);
  const int n = columnIndexByName(grid, "n");
  const int idColumn = columnIndexByName(grid, "_id");
  const auto shown = [&](const GridRow* row) {
    const std::vector<GridRow*> rows = shownGridRows(*grid);
    return std::find(rows.begin(), rows.end(), row) != rows.end();
  };
  const auto rowOf = [&](const std::string& id) -> GridRow* {
    for (GridRow* r : shownGridRows(*grid))
      if (cellTextOf(r->value(idColumn)) == id) return r;
    return nullptr;
  };
  // The stored documents whose "n" is `value`.
  const auto storedWith = [&](const std::string& value) {
    int count = 0;
    const json all = json::parse(httpGetText(&cli, nullptr, "/" + db + "/_all_docs?include_docs=true"));
    for (const json& r : all["rows"]) count += r["doc"]["n"] == value ? 1 : 0;
    return count;
  };
  const auto storedN = [&](const std::string& id) {
    return json::parse(httpGetText(&cli, nullptr, "/" + db + "/" + id))["n"];
  };
  struct Case {
    const char* what;
    std::function<void(GridRow*)> act;
  };
  const std::vector<Case> cases = {
      {"Delete row",
       [&](GridRow* row) {
         w->tlView->setCurrentIndex(grid->indexOf(row, n));
         w->bDelRow->click();
       }},
      {"Undo",
       [&](GridRow*) {
         // The other rows' changes are taken back.
         ASSERT_TRUE(grid->setData(grid->indexOf(rowOf("n1002"), n), "changed", Qt::EditRole));
         w->bUndoChanges->click();
         ASSERT_NE(rowOf("n1002"), nullptr);
         EXPECT_EQ(cellTextOf(rowOf("n1002")->value(n)), "2");
       }},
  };
  answer = true;
  for (const bool viewer : {false, true})
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      // The loaded row the viewer makes a new document of.
      const std::string readId = "n100" + std::to_string(i);
      SCOPED_TRACE(std::string(viewer ? "given another _id, " : "added, ") + c.what);
      const std::string value = std::string(viewer ? "viewer-" : "added-").append(c.what);
      GridRow* added = nullptr;
      if (viewer) {
        added = rowOf(readId);
        ASSERT_NE(added, nullptr);
        grid->setFocusedRow(added);
        ASSERT_TRUE(rudo::test::changeInJsonViewer(w->bJSONView, [&](json& d) {
          d["_id"] = "b" + readId;
          d["n"] = value;
        }));
        ASSERT_EQ(cellTextOf(grid->rowStatus(added)), "Inserted");
      } else {
        w->bAddRow->click();
        added = grid->focusedRow();
        ASSERT_NE(added, nullptr);
        ASSERT_TRUE(grid->setData(grid->indexOf(added, n), QString::fromStdString(value), Qt::EditRole));
      }
      proxy.holdAnswerTo(value, 10 * 60 * 1000);
      messages.clear();
      cancelTheWait(
          proxy, "Waiting for the CouchDB server...", [&] { w->bPostChanges->click(); }, "GET /" + db + "/");
      proxy.holdAnswerTo("", 0);
      QApplication::processEvents();  // the command has ended
      ASSERT_EQ(storedWith(value), 1);
      ASSERT_EQ(grid->changeList().size(), 1u);

      const size_t sent = proxy.requests().size();
      messages.clear();
      c.act(added);
      EXPECT_EQ(proxy.requests().size(), sent);
      EXPECT_TRUE(rudo::test::anyMessageHolds(messages, "sent without an answer")) << messages.size();
      ASSERT_TRUE(shown(added));
      EXPECT_EQ(cellTextOf(grid->rowStatus(added)), "Inserted");
      ASSERT_EQ(grid->changeList().size(), 1u);
      EXPECT_TRUE(w->bPostChanges->isEnabled());
      EXPECT_EQ(storedWith(value), 1);
      EXPECT_EQ(storedN(readId), static_cast<int>(i));

      // Posted again: settled, stored once.
      rudo::test::expectNextPost([&] { w->bPostChanges->click(); }, *grid, "", messages);
      EXPECT_EQ(storedWith(value), 1);
      // Now it is a stored document: deleted on the server.
      w->tlView->setCurrentIndex(grid->indexOf(added, n));
      messages.clear();
      w->bDelRow->click();
      EXPECT_TRUE(messages.empty()) << messages.back().second.toStdString();
      rudo::test::expectNextPost([&] { w->bPostChanges->click(); }, *grid, "", messages);
      EXPECT_EQ(storedWith(value), 0);
      EXPECT_FALSE(shown(added));
      // The document the row was read as stays as it was.
      EXPECT_EQ(storedN(readId), static_cast<int>(i));
    }
}

// A stored document whose change or deletion got no answer (its wait and
// the read back cancelled: the write reached the server) may hold what its
// row shows: Undo keeps the row, marked and as it shows, and says so (an
// undo takes back the other rows' changes); nothing is sent. Posted again,
// it is read back and settled, and a later Undo has nothing to keep.
TEST_F(CouchDBWindow, AStoredRowWhoseWriteGotNoAnswerIsNotUndoneSilently) {
  httpTimeout = 20;
  addNumbered(3);
  rudo::test::TcpProxy proxy(port);
  auto* w = openOnDatabaseThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(shownRows(grid), 3);
  const int n = columnIndexByName(grid, "n");
  const int idColumn = columnIndexByName(grid, "_id");
  const auto rowOf = [&](const std::string& id) -> GridRow* {
    for (GridRow* r : shownGridRows(*grid))
      if (cellTextOf(r->value(idColumn)) == id) return r;
    return nullptr;
  };
  const auto stored = [&](const std::string& id) {
    return json::parse(httpGetText(&cli, nullptr, "/" + db + "/" + id));
  };
  struct Case {
    const char* what;
    std::string id;
    std::string held;
    std::function<void(GridRow*)> act;
    const char* mark;
  };
  const std::vector<Case> cases = {
      {"a change", "n1001", "\"changed\"",
       [&](GridRow* row) { ASSERT_TRUE(grid->setData(grid->indexOf(row, n), "changed", Qt::EditRole)); },
       "Changed"},
      {"a deletion", "n1002", "n1002?rev=",
       [&](GridRow* row) {
         w->tlView->setCurrentIndex(grid->indexOf(row, n));
         w->bDelRow->click();
       },
       "Deleted"},
  };
  const auto expectStored = [&](const Case& c) {
    if (std::string(c.mark) == "Changed")
      EXPECT_EQ(stored(c.id)["n"], "changed");
    else
      EXPECT_EQ(stored(c.id)["error"], "not_found");
  };
  answer = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GridRow* row = rowOf(c.id);
    ASSERT_NE(row, nullptr);
    c.act(row);
    proxy.holdAnswerTo(c.held, 10 * 60 * 1000);
    messages.clear();
    cancelTheWait(
        proxy, "Waiting for the CouchDB server...", [&] { w->bPostChanges->click(); }, "GET /" + db + "/");
    proxy.holdAnswerTo("", 0);
    QApplication::processEvents();  // the command has ended
    ASSERT_TRUE(rudo::test::anyMessageHolds(messages, " is unknown (Error: Cancelled while waiting"))
        << messages.back().second.toStdString();
    expectStored(c);
    ASSERT_EQ(grid->changeList(), std::vector<GridRow*>{row});

    ASSERT_TRUE(grid->setData(grid->indexOf(rowOf("n1000"), n), "other", Qt::EditRole));
    const size_t sent = proxy.requests().size();
    messages.clear();
    w->bUndoChanges->click();
    EXPECT_EQ(proxy.requests().size(), sent);
    ASSERT_EQ(messages.size(), 2u);  // the question, then what was kept
    EXPECT_EQ(messages[1].second.toStdString(), writeSentUnansweredText(1));
    EXPECT_EQ(cellTextOf(rowOf("n1000")->value(n)), "0");
    ASSERT_EQ(grid->changeList(), std::vector<GridRow*>{row});
    EXPECT_EQ(cellTextOf(grid->rowStatus(row)), c.mark);
    if (std::string(c.mark) == "Changed") {
      EXPECT_EQ(cellTextOf(row->value(n)), "changed");
    }
    EXPECT_TRUE(w->bPostChanges->isEnabled());
    expectStored(c);

    // Posted again: read back and settled; nothing is left to keep.
    rudo::test::expectNextPost([&] { w->bPostChanges->click(); }, *grid, "", messages);
    expectStored(c);
    EXPECT_EQ(stored("n1000")["n"], 0);
    if (GridRow* again = rowOf(c.id)) {
      ASSERT_TRUE(grid->setData(grid->indexOf(again, n), "again", Qt::EditRole));
      messages.clear();
      w->bUndoChanges->click();
      EXPECT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
      EXPECT_TRUE(grid->changeList().empty());
      // (An undo puts the row's copy in its place.)
      ASSERT_NE(rowOf(c.id), nullptr);
      EXPECT_EQ(cellTextOf(rowOf(c.id)->value(n)), "changed");
    }
  }
}

// A query may show one document in several rows. Of these, only the row
// whose write got no answer is kept by Undo as possibly stored: a change
// of another row of that document was never sent, and Undo takes it back.
TEST_F(CouchDBWindow, OnlyTheRowWhoseWriteGotNoAnswerIsKeptByUndo) {
  httpTimeout = 20;
  ASSERT_EQ(jsonErrorText(httpPostText(&cli, nullptr, "/" + db, R"({"_id":"t","name":"read","nick":"n"})",
                                       "application/json")),
            "");
  rudo::test::TcpProxy proxy(port);
  auto* w = openOnDatabaseThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->queryGrid;
  w->mQuery->setPlainText(
      "function(doc) { emit([doc._id, 1], {name: doc.name}); emit([doc._id, 2], {nick: doc.nick}); }");
  answer = true;
  w->bRun->click();
  ASSERT_EQ(shownRows(grid), 2);
  const int name = columnIndexByName(grid, "name"), nick = columnIndexByName(grid, "nick");
  ASSERT_GE(name, 0);
  ASSERT_GE(nick, 0);
  GridRow* first = shownGridRows(*grid)[0];
  ASSERT_TRUE(grid->setData(grid->indexOf(first, name), "changed", Qt::EditRole));
  proxy.holdAnswerTo("\"changed\"", 10 * 60 * 1000);
  messages.clear();
  cancelTheWait(
      proxy, "Waiting for the CouchDB server...", [&] { w->bPostChanges1->click(); }, "GET /" + db + "/");
  proxy.holdAnswerTo("", 0);
  QApplication::processEvents();  // the command has ended
  ASSERT_TRUE(rudo::test::anyMessageHolds(messages, " is unknown (Error: Cancelled while waiting"))
      << messages.back().second.toStdString();
  ASSERT_EQ(grid->changeList(), std::vector<GridRow*>{first});

  GridRow* second = shownGridRows(*grid)[1];
  ASSERT_TRUE(grid->setData(grid->indexOf(second, nick), "other", Qt::EditRole));
  messages.clear();
  w->bUndoChanges1->click();
  ASSERT_EQ(messages.size(), 2u);  // the question, then what was kept
  EXPECT_EQ(messages[1].second.toStdString(), writeSentUnansweredText(1));
  ASSERT_EQ(grid->changeList(), std::vector<GridRow*>{first});
  ASSERT_EQ(shownRows(grid), 2);
  EXPECT_EQ(cellTextOf(shownGridRows(*grid)[1]->value(nick)), "n");
  EXPECT_EQ(json::parse(httpGetText(&cli, nullptr, "/" + db + "/t"))["nick"], "n");
}

// A row whose write got no answer (Cancel during the post's wait; the write
// reached the server) and that the user changed again before the next post:
// that post takes the stored document as the row's own earlier write and
// writes the new change onto it (a member changed back as read is put back,
// a deletion removes it), with no report; a change another client made
// meanwhile is still a conflict, and its row keeps its change. An added row
// changed again is stored once, as it shows now; one given another _id in
// the JSON viewer, or none, is refused under it, naming the _id it was sent
// with ("%1" in the messages), and stays marked, stored once.
TEST_F(CouchDBWindow, ARowChangedAgainAfterAnUnansweredWriteIsPostedAsItsOwn) {
  httpTimeout = 20;
  struct Case {
    const char* name;
    bool added;
    std::function<void(TfrmCouchDBView*, GridModel*, GridRow*)> again;
    std::function<void(const std::string& rev)> meanwhile;  // another client, given the stored revision
    QStringList said;
    std::optional<json> stored;  // the members after "_id" and "_rev"; nothing: gone
  };
  auto set = [](const char* column, const char* text) {
    return [column, text](TfrmCouchDBView*, GridModel* g, GridRow* row) {
      ASSERT_TRUE(g->setData(g->indexOf(row, columnIndexByName(g, column)), text, Qt::EditRole));
    };
  };
  const QString asked = "Are you sure to post data changes to the current database?";
  const std::string base = db;
  int number = 0;
  std::vector<Case> cases = {
      {"another member changed",
       false,
       set("city", "c2"),
       {},
       {asked},
       json{{"name", "first"}, {"city", "c2"}}},
      {"the same member changed again",
       false,
       set("name", "second"),
       {},
       {asked},
       json{{"name", "second"}, {"city", "c1"}}},
      {"the earlier change undone and another made",
       false,
       [&](TfrmCouchDBView* w, GridModel* g, GridRow* row) {
         set("name", "n1")(w, g, row);
         set("city", "c2")(w, g, row);
       },
       {},
       {asked},
       json{{"name", "n1"}, {"city", "c2"}}},
      {"deleted",
       false,
       [](TfrmCouchDBView* w, GridModel* g, GridRow* row) {
         g->setFocusedRow(row);
         w->bDelRow->click();
       },
       {},
       {asked},
       std::nullopt},
      {"changed by another client meanwhile",
       false,
       set("name", "second"),
       [&](const std::string& rev) {
         const json other = {{"_id", "d1"}, {"_rev", rev}, {"name", "first"}, {"city", "other"}};
         ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + db + "/d1", other.dump(), "application/json")), "");
       },
       {asked, "Data change error: Error: conflict. Reason: Document update conflict"},
       json{{"name", "first"}, {"city", "other"}}},
      {"added, then changed", true, set("name", "again"), {}, {asked}, json{{"name", "again"}}},
  };
  auto viewed = [](std::function<void(json&)> change) {
    return [change](TfrmCouchDBView* w, GridModel* g, GridRow* row) {
      g->setFocusedRow(row);
      ASSERT_TRUE(rudo::test::changeInJsonViewer(w->bJSONView, change));
    };
  };
  const QString sentUnder =
      "Data change error: the added document was sent with _id: %1, and whether it was stored "
      "is unknown: its _id cannot be changed now. Put that _id back, or refresh to see what is "
      "stored.";
  cases.push_back({"added, then given another _id in the JSON viewer",
                   true,
                   viewed([](json& d) { d["_id"] = "other"; }),
                   {},
                   {asked, sentUnder},
                   json{{"name", "first"}}});
  cases.push_back({"added, then its _id removed in the JSON viewer",
                   true,
                   viewed([](json& d) { d.erase("_id"); }),
                   {},
                   {asked, sentUnder},
                   json{{"name", "first"}}});
  cases.push_back({"added, then changed in the JSON viewer under its _id",
                   true,
                   viewed([](json& d) { d["name"] = "viewed"; }),
                   {},
                   {asked},
                   json{{"name", "viewed"}}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db = base + "_" + std::to_string(number++);
    ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + db, "", "application/json")), "");
    ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + db + "/d1", R"({"name":"n1","city":"c1"})",
                                        "application/json")),
              "");
    rudo::test::TcpProxy proxy(port);
    auto* w = openOnDatabaseThrough(proxy.port());
    ASSERT_NE(w, nullptr);
    GridModel* grid = w->viewGrid;
    ASSERT_EQ(shownGridRows(*grid).size(), 1u);
    GridRow* row = shownGridRows(*grid).front();
    if (c.added) {
      w->bAddRow->click();
      row = grid->focusedRow();
    }
    set("name", "first")(w, grid, row);

    proxy.holdAnswerTo("\"first\"", 10 * 60 * 1000);
    messages.clear();
    answer = true;
    cancelTheWait(
        proxy, "Waiting for the CouchDB server...", [&] { w->bPostChanges->click(); }, "GET /" + db + "/");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[1].second.contains(" was stored is unknown (Error: Cancelled while waiting"))
        << messages[1].second.toStdString();
    const std::string id = cellTextOf(row->value(columnIndexByName(grid, "_id")));
    ASSERT_FALSE(id.empty());
    json stored = json::parse(httpGetText(&cli, nullptr, "/" + db + "/" + id));
    EXPECT_EQ(stored["name"], "first");  // the write reached the server
    EXPECT_EQ(grid->changeList(), std::vector<GridRow*>{row});
    proxy.holdAnswerTo("", 0);
    QApplication::processEvents();  // the command has ended

    c.again(w, grid, row);
    if (c.meanwhile) c.meanwhile(stored["_rev"].get<std::string>());
    messages.clear();
    w->bPostChanges->click();
    QStringList said;
    for (const auto& m : messages) said << m.second;
    QStringList expected = c.said;
    expected.replaceInStrings("%1", QString::fromStdString(id));
    EXPECT_EQ(said, expected) << said.join("\n").toStdString();
    stored = json::parse(httpGetText(&cli, nullptr, "/" + db + "/" + id));
    if (!c.stored) {
      EXPECT_EQ(stored["error"], "not_found");
    } else {
      stored.erase("_id");
      stored.erase("_rev");
      EXPECT_EQ(stored, *c.stored);
    }
    const json all = json::parse(httpGetText(&cli, nullptr, "/" + db + "/_all_docs"));
    EXPECT_EQ(all["rows"].size(), c.stored ? (c.added ? 2u : 1u) : 0u);
    // Written: nothing left to post; a conflict: the row keeps its change.
    EXPECT_EQ(grid->changeList().empty(), c.said.size() == 1);
    delete frm->mdiArea->subWindowList().front();
    httpDeleteText(&cli, nullptr, "/" + db);
  }
}

// Records added or removed between two pages, by another client or in the
// window and posted, before or after the rows read: the next pages and the
// last-document button show every stored record after the rows read once,
// and no record twice. On the query page the map function emits one key for
// every document, so the rows differ only by their document.
TEST_F(CouchDBWindow, PagesReadOnAfterTheRowsReadWhateverChangedBeforeThem) {
  struct Case {
    const char* name;
    bool queryPage;
    std::function<void(TfrmCouchDBView*, GridModel*)> change;
    std::vector<std::string> shown;  // the ids shown at the end, in grid order
  };
  auto otherDeletes = [this](const char* id) {
    return [this, id](TfrmCouchDBView*, GridModel*) {
      const json doc = json::parse(httpGetText(&cli, nullptr, "/" + db + "/" + id));
      ASSERT_EQ(jsonErrorText(httpDeleteText(&cli, nullptr,
                                             "/" + db + "/" + id + "?rev=" + doc["_rev"].get<std::string>())),
                "");
    };
  };
  auto otherAdds = [this](const char* id) {
    return [this, id](TfrmCouchDBView*, GridModel*) {
      ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + db + "/" + id, R"({"n":-1})", "application/json")),
                "");
    };
  };
  auto post = [this](TfrmCouchDBView* w) {
    answer = true;
    (w->pc->currentWidget() == w->tsView ? w->bPostChanges : w->bPostChanges1)->click();
  };
  auto windowDeletes = [&post](const char* id) {
    return [&post, id](TfrmCouchDBView* w, GridModel* grid) {
      const int c = columnIndexByName(grid, "_id");
      for (GridRow* r : shownGridRows(*grid))
        if (cellTextOf(r->value(c)) == id) grid->setFocusedRow(r);
      w->bDelRowClick(grid == w->viewGrid ? w->bDelRow : w->bDelRec1);
      post(w);
    };
  };
  // A row added in the window gets a new id, which sorts before "n...".
  auto windowAdds = [&post](TfrmCouchDBView* w, GridModel* grid) {
    w->bAddRowClick(grid == w->viewGrid ? w->bAddRow : w->bAddRec1);
    GridRow* row = grid->focusedRow();
    ASSERT_TRUE(grid->setData(grid->indexOf(row, columnIndexByName(grid, "n")), "7", Qt::EditRole));
    post(w);
  };
  std::vector<std::string> all;
  for (int i = 0; i < 10; ++i) all.push_back("n" + std::to_string(1000 + i));
  auto without = [&all](const std::string& id) {
    std::vector<std::string> ids = all;
    ids.erase(std::find(ids.begin(), ids.end(), id));
    return ids;
  };
  auto with = [&all](std::size_t at, const std::string& id) {
    std::vector<std::string> ids = all;
    ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(at), id);
    return ids;
  };
  const std::vector<Case> cases = {
      {"another client deletes a row read", false, otherDeletes("n1000"), all},
      {"another client deletes a row not read", false, otherDeletes("n1004"), without("n1004")},
      {"another client adds a record before the rows read", false, otherAdds("n0999"), all},
      {"another client adds a record after the rows read", false, otherAdds("n1002a"), with(3, "n1002a")},
      {"the window deletes a row read", false, windowDeletes("n1001"), without("n1001")},
      {"the window adds a record", false, windowAdds, {}},
      {"one key: another client deletes a row read", true, otherDeletes("n1000"), all},
      // The test server starts a key at its first row whatever document id
      // it is given: a record added there comes once, after the rows read.
      {"one key: another client adds a record before the rows read", true, otherAdds("n0999"), with(3, "n0999")},
      {"one key: the window deletes a row read", true, windowDeletes("n1001"), without("n1001")},
  };
  const std::string base = db;
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db = base + "_" + std::to_string(number++);
    ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + db, "", "application/json")), "");
    addNumbered(10);
    TfrmCouchDBView* w = open();
    ASSERT_NE(w, nullptr);
    w->seRowLimit->setText("3");
    w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
    GridModel* grid = w->viewGrid;
    if (c.queryPage) {
      w->mQuery->setPlainText("function(doc) { emit(1, {n: doc.n}); }");
      w->bRun->click();
      grid = w->queryGrid;
    }
    ASSERT_EQ(shownIds(grid), (std::vector<std::string>{"n1000", "n1001", "n1002"}));
    c.change(w, grid);
    std::vector<std::string> expected = c.shown;
    if (expected.empty()) {
      // The added record shows once, as the row the user added.
      expected = shownIds(grid);
      for (std::size_t i = 3; i < all.size(); ++i) expected.push_back(all[i]);
    }
    w->cbCouchDBListChange(c.queryPage ? w->bNextPage1 : w->bNextPage);
    w->cbCouchDBListChange(c.queryPage ? w->bLast1 : w->bLast);
    std::vector<std::string> shown = shownIds(grid);
    // A row the window deleted is no longer shown; the server holds the rest.
    EXPECT_EQ(shown, expected);
    for (const auto& m : messages)
      EXPECT_TRUE(m.first != TMessageKind::Error) << m.second.toStdString();
    messages.clear();
    frm->mdiArea->closeAllSubWindows();
    httpDeleteText(&cli, nullptr, "/" + db);
  }
}

// A view asked for a list of keys (which takes no start key) pages through
// the rows of those keys, each once.
TEST_F(CouchDBWindow, AViewOfAListOfKeysPagesThroughEachRowOnce) {
  addNumbered(10);
  TfrmCouchDBView* w = open();
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("2");
  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
  w->mQuery->setPlainText("function(doc) { emit(doc._id, {n: doc.n}); }");
  w->eParam->setText(R"(keys=["n1001","n1003","n1005","n1007","n1009"])");
  w->bRun->click();
  EXPECT_EQ(shownIds(w->queryGrid), (std::vector<std::string>{"n1001", "n1003"}));
  w->cbCouchDBListChange(w->bNextPage1);
  w->cbCouchDBListChange(w->bLast1);
  EXPECT_EQ(shownIds(w->queryGrid), (std::vector<std::string>{"n1001", "n1003", "n1005", "n1007", "n1009"}));
  for (const auto& m : messages) EXPECT_TRUE(m.first != TMessageKind::Error) << m.second.toStdString();
}

// A post of a thousand changed rows (changed documents, new ones without
// an "_id", then deletions) shows its progress and stops part-way: Cancel
// between two rows or while a row's answer is held, the server gone between
// two rows (the next row's connection refused), or the server ending as a
// deletion's request arrives (the request lost, reading it back refused).
// The message says how many rows were posted; the rows the window unmarked
// are stored as they show, the rows still marked are stored as before (or
// not at all) but for the one whose answer was held, and posting again
// stores every row once.
TEST_F(CouchDBWindow, ACancelledLongPostKeepsTheUnsentRowsMarked) {
  enum class Stop { Cancel, Hold, Gone, StopOnRequest };
  struct Case {
    const char* how;
    Stop stop;
    size_t at;         // the row in flight when the post stops
    const char* told;  // what the message says after the reason
  };
  const Case cases[] = {
      {"Cancel between rows", Stop::Cancel, 200,
       "The post was cancelled. 200 of 1000 changed rows were posted; 800 were not sent and stay marked."},
      {"Cancel while an answer and its read back are held", Stop::Hold, 199,
       " 199 of 1000 changed rows were posted; whether the row being posted then was stored is not known"},
      {"the server gone between changed rows", Stop::Gone, 200,
       " 200 of 1000 changed rows were posted; the other 800 stay marked."},
      {"the server gone between deletions", Stop::Gone, 950,
       " 950 of 1000 changed rows were posted; the other 50 stay marked."},
      {"the server ending at a deletion's request", Stop::StopOnRequest, 950,
       " 950 of 1000 changed rows were posted; whether the row being posted then was stored is not known"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    addNumbered(850);
    rudo::test::TcpProxy proxy(port);
    TfrmCouchDBView* w = openOnDatabaseThrough(proxy.port());
    ASSERT_NE(w, nullptr);
    w->seRowLimit->setText("0");
    w->bRefresh->click();
    GridModel* grid = w->viewGrid;
    ASSERT_EQ(shownRows(grid), 850);
    const int n = columnIndexByName(grid, "n");
    const std::vector<GridRow*> stored = shownGridRows(*grid);
    ASSERT_EQ(stored.size(), 850u);
    // Every fourth of the first 900 changes is a new row, the last 100 are
    // deletions; the value a row is given names it.
    struct Change {
      GridRow* row;
      std::string id;  // empty: a new row
      int64_t before;
      std::optional<int64_t> after;  // none: deleted
    };
    std::vector<Change> changes;
    size_t next = 0;
    for (int i = 0; i < 1000; ++i) {
      GridRow* row = nullptr;
      if (i < 900 && i % 4 == 3) {
        w->bAddRow->click();
        row = grid->focusedRow();
      } else {
        row = stored[next++];
      }
      ASSERT_NE(row, nullptr);
      const std::string id =
          i < 900 && i % 4 == 3 ? std::string() : cellTextOf(row->value(columnIndexByName(grid, "_id")));
      const int64_t before = id.empty() ? -1 : std::stoll(cellTextOf(row->value(n)));
      std::optional<int64_t> after;
      if (i < 900) {
        after = 500000 + i;
        ASSERT_TRUE(grid->setData(grid->indexOf(row, n), QString::number(*after), Qt::EditRole)) << i;
      } else {
        grid->setFocusedRow(row);
        w->bDelRow->click();
      }
      changes.push_back({row, id, before, after});
    }
    ASSERT_EQ(grid->changeList().size(), 1000u);
    messages.clear();
    answer = true;
    {
      std::optional<rudo::test::OnProgressStatus> between;
      const QString count = QString("Post Progress :: %1 of 1000").arg(c.at);
      if (c.stop == Stop::Hold) {
        proxy.holdAnswerTo(std::to_string(*changes[c.at].after), 10 * 60 * 1000);
      } else if (c.stop == Stop::Cancel) {
        between.emplace(count);
      } else if (c.stop == Stop::Gone) {
        between.emplace(count, [&](TfrmProgress*) { proxy.stop(); });
      } else {
        proxy.stopOnRequest(changes[c.at].id + "?rev=");
      }
      if (c.stop == Stop::Hold)
        cancelTheWait(
            proxy, "Waiting for the CouchDB server...", [&] { w->bPostChanges->click(); },
            "GET /" + db + "/");
      else
        w->bPostChanges->click();
      if (between) {
        EXPECT_TRUE(between->seen());
      }
    }
    proxy.holdAnswerTo("", 0);
    EXPECT_EQ(proxy.stopped(), c.stop == Stop::Gone || c.stop == Stop::StopOnRequest);
    if (proxy.stopped()) proxy.resume();
    QApplication::processEvents();  // the command has ended
    ASSERT_EQ(messages.size(), 2u);
    const std::string told = messages[1].second.toStdString();
    if (c.stop == Stop::Cancel) {
      EXPECT_EQ(messages[1].first, TMessageKind::Information);
      EXPECT_EQ(told, c.told);
    } else {
      EXPECT_EQ(messages[1].first, TMessageKind::Error);
      EXPECT_NE(told.find(c.told), std::string::npos) << told;
    }
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(frm->isEnabled());
    EXPECT_TRUE(w->bPostChanges->isEnabled());

    // What the server holds: by "_id" for the stored rows, by value for the new ones.
    auto readBack = [&](std::map<std::string, json>& byId, std::multiset<int64_t>& added) {
      byId.clear();
      added.clear();
      const json all = json::parse(httpGetText(&cli, nullptr, "/" + db + "/_all_docs?include_docs=true"));
      for (const json& r : all["rows"]) {
        const std::string id = r["id"];
        if (id.size() == 5 && id[0] == 'n')
          byId[id] = r["doc"]["n"];
        else
          added.insert(r["doc"]["n"].get<int64_t>());
      }
    };
    std::map<std::string, json> byId;
    std::multiset<int64_t> added;
    readBack(byId, added);
    const std::vector<GridRow*> list = grid->changeList();
    const std::set<const GridRow*> marked(list.begin(), list.end());
    EXPECT_EQ(marked.size(), 1000 - c.at);
    for (size_t i = 0; i < changes.size(); ++i) {
      const Change& ch = changes[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(marked.count(ch.row) == 0, i < c.at);
      if (c.stop == Stop::Hold && i == c.at) continue;  // unknown: either
      const std::optional<int64_t> expected = i < c.at ? ch.after : std::optional<int64_t>(ch.before);
      if (ch.id.empty()) {
        EXPECT_EQ(added.count(*ch.after), i < c.at ? 1u : 0u);
      } else if (!expected) {
        EXPECT_EQ(byId.count(ch.id), 0u);
      } else {
        ASSERT_TRUE(byId[ch.id].is_number_integer()) << byId[ch.id].dump();
        EXPECT_EQ(byId[ch.id].get<int64_t>(), *expected);
      }
    }

    // Posted again: every row once, as it shows.
    messages.clear();
    w->bPostChanges->click();
    ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
    EXPECT_TRUE(grid->changeList().empty());
    readBack(byId, added);
    EXPECT_EQ(byId.size(), 750u);
    EXPECT_EQ(added.size(), 225u);
    for (const Change& ch : changes)
      if (ch.id.empty()) {
        EXPECT_EQ(added.count(*ch.after), 1u) << *ch.after;
      } else if (!ch.after) {
        EXPECT_EQ(byId.count(ch.id), 0u) << ch.id;
      } else {
        ASSERT_TRUE(byId[ch.id].is_number_integer());
        EXPECT_EQ(byId[ch.id].get<int64_t>(), *ch.after) << ch.id;
      }
    frm->mdiArea->closeAllSubWindows();
    QApplication::processEvents();
    httpDeleteText(&cli, nullptr, "/" + db);
    ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + db, "", "application/json")), "");
  }
}

}  // namespace

namespace {

// A load cancelled while its second row is read keeps the rows read up to
// it, as stored, and the status line counts them: a page read in one
// request, and the rest of the view read a row a request after a first page
// of one row, where no further request is sent.
TEST_F(CouchDBWindow, ALoadCancelledDuringARowStopsAfterThatRow) {
  addNumbered(30);
  TfrmCouchDBView* w = open();
  ASSERT_NE(w, nullptr);
  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
  struct Case {
    const char* load;
    const char* limit;
    QToolButton* button;
    int before;  // rows of a first page the load goes on after
  };
  const std::vector<Case> cases = {{"a page", "100", w->bRefresh, 0},
                                   {"the rest of the view", "1", w->bLast, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.load);
    w->seRowLimit->setText(c.limit);
    if (c.before > 0) {
      w->bRefresh->click();
      ASSERT_EQ(gridRowCount(w->viewGrid), c.before);
    }
    messages.clear();
    GridModel* grid = w->viewGrid;
    const int stop = c.before + 2;
    rudo::test::CancelOnceStored second([grid, stop] { return rudo::test::rowsRead(*grid) >= stop; });
    c.button->click();
    EXPECT_TRUE(second.pressed());
    EXPECT_TRUE(messages.empty());
    std::vector<std::string> ids;
    for (int i = 0; i < stop; ++i) ids.push_back(std::string("n").append(std::to_string(1000 + i)));
    EXPECT_EQ(shownIds(grid), ids);
    const int n = columnIndexByName(grid, "n");
    for (GridRow* row : shownGridRows(*grid)) {
      const std::string id = cellTextOf(row->value(columnIndexByName(grid, "_id")));
      EXPECT_EQ(json::parse(httpGetText(&cli, nullptr, "/" + db + "/" + id))["n"].dump(),
                cellTextOf(row->value(n)))
          << id;
    }
    EXPECT_EQ(w->sbStatusPanel0->text().toStdString(),
              "Database Status :: " + std::to_string(stop) + " of total 30 documents loaded. ");
    EXPECT_TRUE(w->isEnabled());
  }
}

}  // namespace
