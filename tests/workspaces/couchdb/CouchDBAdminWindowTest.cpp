#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <map>

#include "CouchDBWindowEnv.h"
#include "platform/grid/GridRows.h"
#include "shell/core/CellTyping.h"
#include "shell/core/GridExport.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/forms/TfrmJSON.h"
#include "shell/forms/TfrmViewJSON.h"
#include "support/NextModal.h"
#include "support/TcpProxy.h"
#include "support/TestPaths.h"
#include "workspaces/ServerWaitCheck.h"
#include "workspaces/couch/core/CouchDBViewLoader.h"

namespace {

class CouchDBAdminWindow : public CouchDBWindow {
 protected:
  TfrmCouchDBView* openOn(const std::string& database) {
    TfrmCouchDBView* w = open();
    if (w) w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(database)));
    return w;
  }
  std::vector<QString> texts() {
    std::vector<QString> out;
    for (const auto& m : messages) out.push_back(m.second);
    return out;
  }
  static std::vector<std::string> captions(const GridModel* grid) {
    std::vector<std::string> out;
    for (int c = 0; c < grid->columnCount(); ++c) out.push_back(grid->column(c).caption);
    return out;
  }
  // Runs the JSON viewer the next call opens: its text replaced (unless
  // empty), then OK.
  void answerViewer(const QString& text) {
    QTimer::singleShot(0, [text] {
      auto* viewer = qobject_cast<TfrmViewJSON*>(QApplication::activeModalWidget());
      ASSERT_NE(viewer, nullptr);
      EXPECT_EQ(viewer->windowTitle(), "View/Modify JSON Document");
      if (!text.isEmpty()) viewer->memoJSON->setPlainText(text);
      viewer->bOKClick();
    });
  }
};

TEST_F(CouchDBAdminWindow, CreateSelectsAndLoadsTheNewDatabaseAndDropLeavesNoSelection) {
  TfrmCouchDBView* w = open();
  ASSERT_NE(w, nullptr);
  w->actCreateDatabase->trigger();
  EXPECT_TRUE(w->popupCreateDB->isVisible());
  for (const std::string& name : {std::string("  "), db.substr(0, 1) == "w" ? std::string("W").append(db.substr(1)) : db}) {
    w->eDBName->setText(QString::fromStdString(name));
    w->popupCreateDBButtonClick(1);
  }
  EXPECT_EQ(texts(), (std::vector<QString>{"Database name is not specified.", "Database already exists."}));
  EXPECT_TRUE(w->popupCreateDB->isVisible());

  for (const std::string& name : {db + "_new", db + "/with/slash"}) {
    SCOPED_TRACE(name);
    const QString q = QString::fromStdString(name);
    messages.clear();
    w->bCreateNewDBClick();
    w->eDBName->setText(" " + q + " ");
    w->popupCreateDBButtonClick(1);
    EXPECT_EQ(texts(), std::vector<QString>{"CouchDB database " + q + " has been created."});
    EXPECT_FALSE(w->popupCreateDB->isVisible());
    EXPECT_EQ(w->cbCouchDBList->currentText(), q);
    EXPECT_EQ(w->cbCouchDBList->currentIndex(), w->cbCouchDBList->count() - 1);
    EXPECT_EQ(captions(w->viewGrid), (std::vector<std::string>{"_id", "$ChangeStatus$"}));
    EXPECT_EQ(w->sbStatusPanel0->text(), "Database Status :: 0 of total 0 documents loaded. ");

    answer = true;
    messages.clear();
    w->actDropDatabase->trigger();
    EXPECT_EQ(texts(), (std::vector<QString>{"Are you sure to drop the database " + q + " ?",
                                             "Database has been successfully dropped."}));
    EXPECT_EQ(w->cbCouchDBList->currentIndex(), -1);
    EXPECT_EQ(w->cbCouchDBList->findText(q), -1);
    answer = false;
  }

  // Without a selection every command that needs a database says so, on both pages.
  for (QWidget* page : {w->tsView, w->tsQuery}) {
    w->pc->setCurrentWidget(page);
    const bool view = page == w->tsView;
    messages.clear();
    for (QToolButton* b :
         view ? std::vector<QToolButton*>{w->bAddRow, w->bDelRow, w->bClearData, w->bUndoChanges}
              : std::vector<QToolButton*>{w->bAddRec1, w->bDelRec1, w->bClearData1, w->bUndoChanges1}) {
      b->setEnabled(true);
      b->click();
    }
    w->bPostChangesClick(view ? static_cast<QObject*>(w->bPostChanges) : w->bPostChanges1);
    EXPECT_EQ(texts(), std::vector<QString>(5, "Database is not selected.")) << view;
  }
}

TEST_F(CouchDBAdminWindow, ClearAndCompactTheSelectedDatabase) {
  addNumbered(5);
  TfrmCouchDBView* w = openOn(db);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(shownRows(w->viewGrid), 5);
  const QString q = QString::fromStdString(db);
  answer = true;
  w->actClearDatabase->trigger();
  EXPECT_EQ(texts(),
            (std::vector<QString>{"Are you sure to remove all documents from the database " + q +
                                      " ? Note that the database will be completely recreated and all "
                                      "data will be lost.",
                                  "Database \"" + q + "\" has been successfully cleared."}));
  EXPECT_EQ(shownRows(w->viewGrid), 0);
  EXPECT_EQ(captions(w->viewGrid), (std::vector<std::string>{"_id", "$ChangeStatus$"}));
  EXPECT_EQ(w->cbCouchDBList->currentText(), q);

  messages.clear();
  w->actCompactDatabase->trigger();
  EXPECT_EQ(texts(), (std::vector<QString>{"Are you sure to compact the current database?",
                                           "Compact request has been sent to the database \"" + q + "\""}));
}

// A compaction whose answer is lost (no body, a body cut short, no answer
// within the time-out, a Cancel during the wait, a gateway's own status):
// what it did cannot be read back, and it is told as unknown, never as a
// failure.
TEST_F(CouchDBAdminWindow, ACompactionWhoseAnswerIsLostIsToldAsUnknown) {
  TfrmCouchDBView* w = openOn(db);
  ASSERT_NE(w, nullptr);
  rudo::test::TcpProxy proxy(rudo::test::peerPort("couchdb"));
  w->cli->URL = std::string("http://127.0.0.1:").append(std::to_string(proxy.port()));
  w->cli->Timeout = 1;
  answer = true;
  const QString question = "Are you sure to compact the current database?";
  const QString unknown =
      "Whether the database " + QString::fromStdString(db) + " was compacted is unknown (";
  for (const auto& [shape, arm] : rudo::test::lostHttpAnswers(proxy, 3000)) {
    SCOPED_TRACE(shape);
    arm("/_compact");
    messages.clear();
    rudo::test::runAsUserCommand([&] { w->actCompactDatabase->trigger(); }, messages);
    const std::vector<QString> said = texts();
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0], question);
    EXPECT_TRUE(said[1].startsWith(unknown)) << said[1].toStdString();
    EXPECT_TRUE(w->isEnabled());
  }
  w->cli->Timeout = 30;
  rudo::test::postWithAnswerLost(
      proxy, "/_compact", "", [&] { w->actCompactDatabase->trigger(); }, messages);
  EXPECT_EQ(texts(), (std::vector<QString>{question, unknown + "Error: " + kServerWaitCancelled + ")."}));
  EXPECT_TRUE(w->isEnabled());
  // A gateway's own answer in the server's place says nothing of it either.
  for (const int status : {502, 504}) {
    proxy.answerStatusTo("/_compact", status, true);
    messages.clear();
    rudo::test::runAsUserCommand([&] { w->actCompactDatabase->trigger(); }, messages);
    const std::vector<QString> said = texts();
    ASSERT_EQ(said.size(), 2u);
    EXPECT_TRUE(said[1].startsWith(unknown)) << said[1].toStdString();
  }
}

// A database deletion (Drop, or the first step of Clear) whose answer the
// server's reply does not settle is read back before anything is said: the
// user cancelled the wait after the server deleted it (read back with a
// wait of its own: done; that read back cancelled too: unknown), or a
// gateway answered in the server's place, after the server deleted it
// (done) or with the request never passed on (not done). A Clear whose deletion was cancelled sends nothing
// more and says the database is gone.
TEST_F(CouchDBAdminWindow, ADeletionWithoutTheServersAnswerIsToldByWhatTheServerHolds) {
  enum class Way { Cancel, CancelTwice, GatewayAfterTheServer, GatewayInstead };
  struct Case {
    const char* name;
    bool clear;
    Way way;
    const char* told;  // the end of the message; the database's name before it
  };
  const Case cases[] = {
      {"drop, cancelled", false, Way::Cancel, ""},
      {"drop, cancelled and its read back too", false, Way::CancelTwice, " was deleted is unknown ("},
      {"drop, 502 after the server", false, Way::GatewayAfterTheServer, ""},
      {"drop, 504 never passed on", false, Way::GatewayInstead,
       " was not deleted (Error: 504 Gateway Timeout)."},
      {"clear, cancelled", true, Way::Cancel, " was deleted and not created again."},
  };
  const std::string base = db;
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db = base + "_" + std::to_string(++k);
    ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + db, "", "application/json")), "");
    messages.clear();
    TfrmCouchDBView* w = openOn(db);
    ASSERT_NE(w, nullptr);
    rudo::test::TcpProxy proxy(rudo::test::peerPort("couchdb"));
    w->cli->URL = std::string("http://127.0.0.1:").append(std::to_string(proxy.port()));
    const std::string deletion = "DELETE /" + db + " ";
    answer = true;
    messages.clear();
    const auto command = [&] { (c.clear ? w->actClearDatabase : w->actDropDatabase)->trigger(); };
    if (c.way == Way::Cancel || c.way == Way::CancelTwice) {
      proxy.holdAnswerTo(deletion, 10 * 60 * 1000);
      cancelTheWait(
          proxy, "", [&] { rudo::test::runAsUserCommand(command, messages); },
          c.way == Way::CancelTwice ? "GET /" + db + " " : std::string());
      proxy.holdAnswerTo("", 0);
    } else {
      if (c.way == Way::GatewayAfterTheServer)
        proxy.answerStatusTo(deletion, 502, true);
      else
        proxy.answerStatusTo(deletion, 504, false);
      rudo::test::runAsUserCommand(command, messages);
    }
    const std::vector<QString> said = texts();
    ASSERT_EQ(said.size(), 2u);
    const std::string told = said[1].toStdString();
    if (std::string(c.told).empty()) {
      EXPECT_EQ(told, "Database has been successfully dropped.");
      EXPECT_EQ(w->cbCouchDBList->findText(QString::fromStdString(db)), -1);
    } else {
      EXPECT_NE(told.find("the database " + db + c.told), std::string::npos) << told;
    }
    if (c.way == Way::CancelTwice) {
      EXPECT_NE(told.find("reading it back failed: Error: Cancelled"), std::string::npos) << told;
    }
    // The server holds what the message says.
    const bool gone = c.way != Way::GatewayInstead;
    EXPECT_EQ(jsonErrorText(httpGetText(&cli, nullptr, "/" + db)).find("not_found") != std::string::npos,
              gone);
    EXPECT_TRUE(w->isEnabled());
    QApplication::processEvents();  // the command has ended
    delete frm->mdiArea->subWindowList().front();
    if (!gone) httpDeleteText(&cli, nullptr, "/" + db);
  }
}

TEST_F(CouchDBAdminWindow, ARunningCompactionOrAFailedCheckStopsBeforeAnyQuestion) {
  TfrmCouchDBView* w = open();
  ASSERT_NE(w, nullptr);
  const std::string script =
      std::string("http://127.0.0.1:").append(std::to_string(rudo::test::peerPort("httpscript")));
  w->cli->URL = script;
  {
    const QSignalBlocker block(w->cbCouchDBList);
    w->setDatabaseNames({"compacting"});
    w->cbCouchDBList->setCurrentIndex(0);
  }
  answer = true;
  w->bClearCouchDB->click();
  w->bCompactDB->click();
  EXPECT_EQ(texts(), (std::vector<QString>{"Unable to clear database. Compact operation is running.",
                                           "Compact operation is already running."}));
  THttpCli scripted;
  scripted.URL = script;
  EXPECT_EQ(httpGetText(&scripted, nullptr, "/hits/compacting"), "0");

  // A database the server does not have.
  w->cli->URL = cli.URL;
  {
    const QSignalBlocker block(w->cbCouchDBList);
    w->setDatabaseNames({"missing_db"});
    w->cbCouchDBList->setCurrentIndex(0);
  }
  for (QToolButton* b : {w->bClearCouchDB, w->bCompactDB}) {
    messages.clear();
    b->click();
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(messages.back().second.startsWith("Error for the database missing_db: "))
        << messages.back().second.toStdString();
    for (const auto& m : messages) EXPECT_NE(m.first, TMessageKind::Question);
  }

  // The flag's read gets no whole answer (none within the time-out, a body
  // cut short, a Cancel during its wait): whether a compaction runs is not
  // known, so neither command goes on to its question, and the database
  // keeps its documents. (An empty answer to a read is asked for again.)
  addNumbered(3);
  rudo::test::TcpProxy proxy(rudo::test::peerPort("couchdb"));
  w->cli->URL = std::string("http://127.0.0.1:").append(std::to_string(proxy.port()));
  {
    const QSignalBlocker block(w->cbCouchDBList);
    w->setDatabaseNames({db});
    w->cbCouchDBList->setCurrentIndex(0);
  }
  const std::string flagRead = "GET /" + db + " ";
  const QString refused = "Error for the database " + QString::fromStdString(db) + ": ";
  const auto refusedBeforeAnyQuestion = [&] {
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(messages.back().second.startsWith(refused)) << messages.back().second.toStdString();
    for (const auto& m : messages) EXPECT_NE(m.first, TMessageKind::Question) << m.second.toStdString();
    EXPECT_EQ(json::parse(httpGetText(&cli, nullptr, "/" + db)).value("doc_count", -1), 3);
    EXPECT_TRUE(w->isEnabled());
  };
  w->cli->Timeout = 1;
  for (const auto& [shape, arm] : rudo::test::lostHttpAnswers(proxy, 3000))
    for (QToolButton* b : {w->bClearCouchDB, w->bCompactDB}) {
      if (std::string(shape) == "no body") continue;
      SCOPED_TRACE(std::string(shape) + (b == w->bCompactDB ? ", compact" : ", clear"));
      arm(flagRead);
      messages.clear();
      rudo::test::runAsUserCommand([&] { b->click(); }, messages);
      refusedBeforeAnyQuestion();
    }
  w->cli->Timeout = 30;
  for (QToolButton* b : {w->bClearCouchDB, w->bCompactDB}) {
    SCOPED_TRACE(b == w->bCompactDB ? "compact, cancelled" : "clear, cancelled");
    proxy.holdAnswerTo(flagRead, 10 * 60 * 1000);
    messages.clear();
    cancelTheWait(proxy, "", [&] { rudo::test::runAsUserCommand([&] { b->click(); }, messages); });
    proxy.holdAnswerTo("", 0);
    refusedBeforeAnyQuestion();
    EXPECT_TRUE(messages.back().second.contains(kServerWaitCancelled))
        << messages.back().second.toStdString();
    QApplication::processEvents();  // the command has ended
  }
}

TEST_F(CouchDBAdminWindow, PickerShowsTheDescriptionAndNeedsADatabaseToClose) {
  addNumbered(8);
  struct Seen {
    QString database, parameters, query;
    bool onQueryPage = false, stayedOpen = false;
    int rows = -1;
  } seen;
  answer = true;
  // The picker is shown once the window has read the database names.
  rudo::test::onNextModal<TfrmCouchDBView>([&](TfrmCouchDBView* p) {
    seen.database = p->cbCouchDBList->currentText();
    seen.parameters = p->eParam->text();
    seen.query = p->mQuery->toPlainText();
    seen.onQueryPage = p->pc->currentWidget() == p->tsQuery;
    seen.rows = shownRows(p->queryGrid) + shownRows(p->viewGrid);
    p->mQuery->setPlainText(" function(doc) { emit(doc.n, 1); } ");
    p->close();
  });
  const std::string source = json{{"database", db}, {"parameters", "limit=5"}, {"query", ""}}.dump();
  std::unique_ptr<TfrmDBWindow> w(frm->openDBWindow("CouchDB", description(port), source));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(seen.database, QString::fromStdString(db));
  EXPECT_EQ(seen.parameters, "limit=5");
  EXPECT_EQ(seen.query, "");
  EXPECT_TRUE(seen.onQueryPage);
  EXPECT_EQ(seen.rows, 0);
  EXPECT_EQ(
      w->jsonDataSource,
      json({{"database", db}, {"parameters", "limit=5"}, {"query", "function(doc) { emit(doc.n, 1); }"}})
          .dump());

  // A database the server does not list: Yes keeps the window open with the message.
  messages.clear();
  rudo::test::onNextModal<TfrmCouchDBView>([&](TfrmCouchDBView* p) {
    seen.database = p->cbCouchDBList->currentText();
    p->close();
    seen.stayedOpen = p->isVisible();
    answer = false;
    p->close();
  });
  w.reset(
      frm->openDBWindow("CouchDB", description(port),
                        json{{"database", "not_there"}, {"parameters", nullptr}, {"query", nullptr}}.dump()));
  EXPECT_EQ(seen.database, "");
  EXPECT_TRUE(seen.stayedOpen);
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[1].second, "CouchDB database is not specified.");
}

TEST_F(CouchDBAdminWindow, JsonViewerFillsRowsAndTheGridExportAsksAboutIds) {
  addNumbered(3);
  TfrmCouchDBView* w = openOn(db);
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(shownRows(grid), 3);
  const int n = columnIndexByName(grid, "n");

  // Only viewed: no cell changed, the row stays unmarked.
  grid->setFocusedRow(grid->topRow(0));
  GridRow* first = grid->focusedRow();
  answerViewer({});
  w->bJSONView->click();
  EXPECT_TRUE(grid->rowStatus(first).isNull() || grid->rowStatus(first).text().empty());
  EXPECT_EQ(cellTextOf(first->value(n)), "0");
  EXPECT_TRUE(grid->changeList().empty());
  EXPECT_FALSE(w->bPostChanges->isEnabled());

  // A document with the id of another row fills that row.
  answerViewer(R"({"_id":"N1002","n":42})");
  w->bAddJSON->click();
  GridRow* third = nullptr;
  for (int i = 0; i < grid->topRowCount(); ++i)
    if (!grid->topRow(i)->copyOf() && cellTextOf(grid->topRow(i)->value(0)) == "N1002")
      third = grid->topRow(i);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(cellTextOf(third->value(n)), "42");
  EXPECT_EQ(grid->rowStatus(third).text(), "Changed");

  // A new document fills the focused, unchanged row as "Inserted".
  GridRow* second = nullptr;
  for (int i = 0; i < grid->topRowCount(); ++i)
    if (!grid->topRow(i)->copyOf() && cellTextOf(grid->topRow(i)->value(0)) == "n1001")
      second = grid->topRow(i);
  ASSERT_NE(second, nullptr);
  grid->setFocusedRow(second);
  answerViewer(R"({"n":7,"extra":"x"})");
  w->bAddJSON->click();
  EXPECT_EQ(grid->rowStatus(second).text(), "Inserted");
  EXPECT_TRUE(second->value(0).isNull());
  EXPECT_EQ(cellTextOf(second->value(columnIndexByName(grid, "extra"))), "x");

  // The grid JSON export: No leaves out "_id" and "_rev".
  answer = true;
  w->bUndoChanges->click();
  rudo::test::TempDir dir;
  const QString path = QString::fromStdString((dir.path() / "grid.jsn").string());
  const auto previous = JsonFormHooks::setFileChooser([&](const TFileChoice&) { return path; });
  answer = false;
  messages.clear();
  w->JSON1Click();
  JsonFormHooks::setFileChooser(previous);
  EXPECT_EQ(texts(), std::vector<QString>{"Would you like to save _id and _rev attributes?"});
  std::ifstream in(path.toStdString(), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("_id"), std::string::npos);
  EXPECT_EQ(text.find("_rev"), std::string::npos);
  EXPECT_NE(text.find("\"n\":2"), std::string::npos) << text;

  // From the JSON value editor: no question, never the ids.
  TfrmJSON editor(w);
  editor.loadJson(json::array({{{"_id", "x"}, {"_rev", "1-a"}, {"v", 5}}}));
  const auto again = JsonFormHooks::setFileChooser([&](const TFileChoice&) { return path; });
  messages.clear();
  answer = true;
  w->JSON1Click(editor);
  JsonFormHooks::setFileChooser(again);
  EXPECT_TRUE(messages.empty());
  std::ifstream in2(path.toStdString(), std::ios::binary);
  const std::string fromEditor((std::istreambuf_iterator<char>(in2)), std::istreambuf_iterator<char>());
  EXPECT_EQ(fromEditor, "{\r\n    \"v\":5\r\n}\r\n");
}

// A document given in the JSON viewer with a new id, or none, fills the
// focused row: the post stores it as a new document of its members alone,
// and the stored document the row showed stays as it was. A row already
// changed keeps its mark, and its document is never written under another
// id: the post refuses it.
TEST_F(CouchDBAdminWindow, ANewDocumentInTheFocusedRowIsPostedAsNew) {
  addNumbered(3);
  const json all = json::parse(httpGetText(&cli, nullptr, "/" + db + "/_all_docs?include_docs=true"));
  std::map<std::string, std::string> before;
  for (const json& r : all["rows"])
    before[r["id"]] = httpGetText(&cli, nullptr, couchDocumentPath(db, r["id"].get<std::string>()));
  ASSERT_EQ(before.size(), 3u);
  struct Case {
    const char* what;
    bool add;           // "Add as JSON document", else "View as JSON"
    bool changedFirst;  // the focused row already changed
    QString document;
    std::string id;  // the new document's, empty for one the post names
    json members;    // stored, without "_id" and "_rev"; null: nothing stored
  };
  const std::vector<Case> cases = {
      {"added, no id", true, false, R"({"n":7,"extra":"x"})", "", {{"n", 7}, {"extra", "x"}}},
      {"added, new id", true, false, R"({"_id":"fresh","n":1})", "fresh", {{"n", 1}}},
      {"viewed, id removed", false, false, R"({"n":9})", "", {{"n", 9}}},
      {"viewed, id removed from a changed row", false, true, R"({"n":9})", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    std::unique_ptr<TfrmCouchDBView> w(openOn(db));
    ASSERT_NE(w, nullptr);
    GridModel* grid = w->viewGrid;
    ASSERT_EQ(shownRows(grid), 3);
    GridRow* focused = nullptr;
    for (GridRow* r : shownGridRows(*grid))
      if (cellTextOf(r->value(0)) == "n1001") focused = r;
    ASSERT_NE(focused, nullptr);
    grid->setFocusedRow(focused);
    if (c.changedFirst) {
      grid->setValue(focused, columnIndexByName(grid, "n"), Variant::ansiText("5"));
      grid->markRowChanged(focused);
    }
    answerViewer(c.document);
    (c.add ? w->bAddJSON : w->bJSONView)->click();
    ASSERT_EQ(grid->changeList().size(), 1u);
    answer = true;
    messages.clear();
    w->bPostChanges->click();
    const std::vector<QString> said = texts();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said[0], "Are you sure to post data changes to the current database?");

    // The stored documents stay as they were; a new one holds the members given.
    const json now = json::parse(httpGetText(&cli, nullptr, "/" + db + "/_all_docs"));
    std::vector<std::string> added;
    for (const json& r : now["rows"]) {
      const std::string id = r["id"];
      if (!before.count(id)) {
        added.push_back(id);
        continue;
      }
      EXPECT_EQ(httpGetText(&cli, nullptr, couchDocumentPath(db, id)), before[id]) << id;
    }
    if (c.members.is_null()) {
      EXPECT_TRUE(added.empty());
      ASSERT_EQ(said.size(), 2u);
      EXPECT_TRUE(said[1].startsWith("Data change error: the document n1001 cannot take another _id"))
          << said[1].toStdString();
      continue;
    }
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(said.size(), 1u) << said.back().toStdString();
    if (!c.id.empty()) {
      EXPECT_EQ(added[0], c.id);
    }
    const json stored = json::parse(httpGetText(&cli, nullptr, couchDocumentPath(db, added[0])));
    EXPECT_EQ(cellTextOf(focused->value(0)), added[0]);
    EXPECT_EQ(stored["_rev"].get<std::string>().substr(0, 2), "1-");
    json members = stored;
    members.erase("_id");
    members.erase("_rev");
    EXPECT_EQ(members.dump(), c.members.dump());
    const std::string path = couchDocumentPath(db, added[0]) + "?rev=" + stored["_rev"].get<std::string>();
    ASSERT_EQ(jsonErrorText(httpDeleteText(&cli, nullptr, path)), "");
  }
}

TEST_F(CouchDBAdminWindow, AddOnAGridWithoutColumnsAsksForAttributes) {
  TfrmCouchDBView* w = openOn(db);  // empty: only "_id", which Add does not count as a document attribute
  ASSERT_NE(w, nullptr);
  w->viewGrid->setColumnVisible(0, false);
  w->bAddRow->click();
  EXPECT_EQ(texts(), std::vector<QString>{"Add document attributes before inserting new document."});
  EXPECT_TRUE(w->popupNewAttr->isVisible());
  EXPECT_EQ(shownRows(w->viewGrid), 0);

  // With columns, Add leaves the read-only ones read-only.
  w->viewGrid->setColumnVisible(0, true);
  messages.clear();
  w->bAddRow->click();
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(shownRows(w->viewGrid), 1);
  EXPECT_TRUE(w->viewGrid->column(0).readOnly);
}

}  // namespace
