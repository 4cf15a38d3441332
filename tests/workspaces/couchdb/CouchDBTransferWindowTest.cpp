#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "CouchDBWindowEnv.h"
#include "access/bson/JsonParse.h"
#include "access/bson/StoredJsonText.h"
#include "access/couch/CouchDBHelpers.h"
#include "access/couch/CouchText.h"
#include "shell/core/TConnListModel.h"
#include "shell/forms/JsonFormHooks.h"
#include "support/TcpProxy.h"
#include "support/TestPaths.h"
#include "workspaces/CouchEditCorpus.h"
#include "workspaces/ServerWaitCheck.h"
#include "workspaces/StoppedTransferCheck.h"

namespace {

// The window with the file dialogs answered by the test.
class CouchDBTransferWindow : public CouchDBWindow {
 protected:
  void SetUp() override {
    CouchDBWindow::SetUp();
    previousChooser = JsonFormHooks::setFileChooser([this](const TFileChoice& choice) {
      choices.push_back(choice);
      return chosen;
    });
  }
  void TearDown() override {
    JsonFormHooks::setFileChooser(previousChooser);
    CouchDBWindow::TearDown();
  }
  TfrmCouchDBView* openOn(const std::string& database) {
    TfrmCouchDBView* w = open();
    if (w) w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(database)));
    return w;
  }
  // The window on the test database with its copy page open, copying to
  // `target` through the one connection of the list, on `connPort`.
  TfrmCouchDBView* openCopyPage(int connPort, const std::string& target) {
    TConnListModel& list = frm->getConnList();
    list.clear();
    list.appendConnection(description(connPort));
    if (!frm->saveConnList(list)) return nullptr;
    TfrmCouchDBView* w = openOn(db);
    if (!w) return nullptr;
    w->bCopy->click();
    if (w->pc->currentWidget() != w->tsCopy) return nullptr;
    w->cbTargetConn->setCurrentIndex(0);
    w->cbTargetDB->setCurrentIndex(w->cbTargetDB->findText(QString::fromStdString(target)));
    return w;
  }
  std::vector<QString> texts() {
    std::vector<QString> out;
    for (const auto& m : messages) out.push_back(m.second);
    return out;
  }
  // Stores the edit corpus's JSON documents into the test database; stored:
  // how many.
  void storeCorpus(int& stored) {
    for (const rudo::test::CorpusValue& v : rudo::test::couchCorpus()) {
      if (!v.isJson) continue;
      ASSERT_EQ(jsonErrorText(httpPostText(&cli, nullptr, "/" + db, v.bytes, "application/json")), "")
          << v.bytes;
      ++stored;
    }
  }
  // A database's documents without their ids, members in any order, sorted;
  // in place of the stubs the first attachment's name and bytes. asExported:
  // as the grids' JSON export writes them (members holding null left out,
  // texts in the grids' text form).
  std::vector<std::string> contents(const std::string& name, bool asExported = false) {
    std::vector<std::string> out;
    const json page = json::parse(httpGetText(&cli, nullptr, "/" + name + "/_all_docs?include_docs=true"));
    for (const json& r : page["rows"]) {
      json doc = r["doc"];
      const std::string id = doc["_id"].get<std::string>();
      for (const char* member : {"_id", "_rev"}) doc.erase(member);
      if (const auto stubs = doc.find("_attachments"); stubs != doc.end()) {
        const std::string first = stubs->begin().key();
        doc.erase(stubs);
        doc["(attachment)"] =
            first + ": " +
            httpGetText(&cli, nullptr, "/" + name + "/" + couch_detail::urlSegment(id) + "/" + first);
      }
      if (asExported) {
        for (auto it = doc.begin(); it != doc.end();) it = it->is_null() ? doc.erase(it) : std::next(it);
        rudo::test::asGridJsonText(doc);
      }
      out.push_back(nlohmann::json::parse(doc.dump()).dump());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  size_t documentCount(THttpCli& on, const std::string& name) {
    return json::parse(httpGetText(&on, nullptr, "/" + name))["doc_count"].get<size_t>();
  }

  rudo::test::TempDir dir;
  QString chosen;
  std::vector<TFileChoice> choices;
  JsonFormHooks::FileChooser previousChooser;
};

TEST_F(CouchDBTransferWindow, ImportAsksReadsTheFileAndReportsTheCount) {
  TfrmCouchDBView* w = open();
  ASSERT_NE(w, nullptr);
  w->bLoadFromJson->click();
  EXPECT_EQ(texts(), std::vector<QString>{"Database is not specified."});

  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
  const std::string path = (dir.path() / "in.jsn").string();
  std::ofstream(path, std::ios::binary) << "{\"a\":\"é\"}\r\n{\"a\":\"中\"}\r\n{\"a\": nope}\r\n{\"a\":4}";
  chosen = QString::fromStdString(path);
  answer = true;
  messages.clear();
  w->bLoadFromJson->click();
  const QString name = QString::fromStdString(db);
  EXPECT_EQ(texts(), (std::vector<QString>{"Are you sure to import data to the database " + name + " ?",
                                           "Unable to parse text {\"a\": nope}...",
                                           "2 objects have been imported to the database " + name}));
  ASSERT_EQ(choices.size(), 1u);
  EXPECT_EQ(choices[0].title, "Open JSON File");
  EXPECT_FALSE(choices[0].save);
  EXPECT_EQ(documentCount(cli, db), 2u);
  EXPECT_TRUE(w->isEnabled());
}

TEST_F(CouchDBTransferWindow, ExportPopupListsTheColumnsAndWritesTheFile) {
  addNumbered(30);
  TfrmCouchDBView* w = openOn(db);
  ASSERT_NE(w, nullptr);
  w->pc->setCurrentWidget(w->tsQuery);
  w->bSaveToJSON->click();
  EXPECT_EQ(w->pc->currentWidget(), w->tsView);
  EXPECT_TRUE(w->popupSaveToJSON->isVisible());
  QStringList listed;
  for (int i = 0; i < w->popupSaveToJSON->lbAttrList->count(); ++i) {
    listed << w->popupSaveToJSON->lbAttrList->item(i)->text();
    EXPECT_EQ(w->popupSaveToJSON->lbAttrList->item(i)->checkState(), Qt::Checked);
  }
  EXPECT_EQ(listed, (QStringList{"_id", "n", "_rev"}));
  for (const char* added : {"N", " extra ", ""}) {
    w->popupSaveToJSON->eAddAttr->setText(added);
    w->popupSaveToJSON->bAddExpAttr->click();
  }
  EXPECT_EQ(w->popupSaveToJSON->lbAttrList->count(), 4);
  EXPECT_EQ(w->popupSaveToJSON->lbAttrList->currentItem()->text(), "extra");
  w->popupSaveToJSON->lbAttrList->item(2)->setCheckState(Qt::Unchecked);  // "_rev"

  w->popupSaveToJSONButtonClick(1);
  EXPECT_EQ(texts(), std::vector<QString>{"JSON file name is not specified."});
  const std::string path = (dir.path() / "out.jsn").string();
  chosen = QString::fromStdString(path);
  w->popupSaveToJSON->bJSONFile->click();
  EXPECT_EQ(w->popupSaveToJSON->eJSONFile->text(), chosen);
  EXPECT_TRUE(choices.at(0).save);
  w->popupSaveToJSON->neJSONRows->setValue(5);
  messages.clear();
  w->popupSaveToJSONButtonClick(1);
  EXPECT_TRUE(messages.empty()) << messages.front().second.toStdString();
  EXPECT_FALSE(w->popupSaveToJSON->isVisible());
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(std::count(text.begin(), text.end(), '{'), 5);
  EXPECT_EQ(text.find("_rev"), std::string::npos);
  EXPECT_NE(text.find("\"n\":4"), std::string::npos);

  // An empty database: its message and no file.
  std::filesystem::remove(path);
  ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + db + "_empty", "", "application/json")), "");
  TfrmCouchDBView* w2 = openOn(db + "_empty");
  ASSERT_NE(w2, nullptr);
  w2->bSaveToJSON->click();
  w2->popupSaveToJSON->eJSONFile->setText(chosen);
  messages.clear();
  w2->popupSaveToJSONButtonClick(1);
  EXPECT_EQ(texts(), std::vector<QString>{QString::fromStdString(
                         "There is nothing to export because no documents loaded from the database " + db +
                         "_empty")});
  EXPECT_FALSE(std::filesystem::exists(path));
}

// An import whose write waits on a held answer and is cancelled: the
// document in flight reached the server, and it is read back with a wait of
// its own. Read back, it is counted as imported; that read back cancelled
// too, its outcome is said to be unknown (never imported, never refused)
// and the count holds the one known stored. Either way the records after it
// are not sent.
// An import the user cancels between two records keeps its closing message
// and count and adds that it was cancelled after that record and the
// records after it were not imported; the database holds exactly the
// records before the cancel, each member with its type and value. The
// Cancel is taken after every record, not only where the progress counts
// ten more.
TEST_F(CouchDBTransferWindow, AnImportCancelledBetweenRecordsSaysItWasCancelled) {
  const std::string path = (dir.path() / "twenty.jsn").string();
  std::vector<json> records;
  {
    std::ofstream out(path, std::ios::binary);
    for (int i = 1; i <= 20; ++i) {
      records.push_back(
          json::parse(R"({"n": )" + std::to_string(i) +
                      R"(, "s": "é 中", "f": 1.5, "b": true, "x": null, "a": [1, "two", {"c": false}]})"));
      out << records.back().dump() << "\r\n";
    }
  }
  chosen = QString::fromStdString(path);
  const std::string base = db;
  for (const int last : {2, 10}) {
    SCOPED_TRACE("cancelled after record " + std::to_string(last));
    db = base + "_c" + std::to_string(last);
    ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + db, "", "application/json")), "");
    messages.clear();
    TfrmCouchDBView* w = openOn(db);
    ASSERT_NE(w, nullptr);
    answer = true;
    {
      rudo::test::CancelOnceStored at(
          [&] { return json::parse(httpGetText(&cli, nullptr, "/" + db))["doc_count"].get<int>() >= last; });
      rudo::test::runAsUserCommand([&] { w->bLoadFromJson->click(); }, messages);
      EXPECT_TRUE(at.pressed());
    }
    const QString name = QString::fromStdString(db);
    EXPECT_EQ(texts(),
              (std::vector<QString>{
                  "Are you sure to import data to the database " + name + " ?",
                  QString("%1 objects have been imported to the database ").arg(last) + name +
                      QString("\r\nThe import was cancelled after record %1; the records after it were "
                              "not imported.")
                          .arg(last)}));
    EXPECT_EQ(messages.back().first, TMessageKind::Information);
    std::vector<json> stored;
    const json all = json::parse(httpGetText(&cli, nullptr, "/" + db + "/_all_docs?include_docs=true"));
    for (const json& row : all["rows"]) {
      json doc = row["doc"];
      doc.erase("_id");
      doc.erase("_rev");
      stored.push_back(doc);
    }
    std::sort(stored.begin(), stored.end(),
              [](const json& a, const json& b) { return a["n"].get<int>() < b["n"].get<int>(); });
    EXPECT_EQ(stored, std::vector<json>(records.begin(), records.begin() + last));
    EXPECT_TRUE(w->isEnabled());
  }
  db = base;
}

TEST_F(CouchDBTransferWindow, AnImportCancelledDuringAWriteIsReadBackBeforeItIsCounted) {
  const std::string base = db;
  for (const bool readBackCancelled : {false, true}) {
    SCOPED_TRACE(readBackCancelled ? "read back cancelled" : "read back");
    db = base + (readBackCancelled ? "_c" : "_r");
    ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + db, "", "application/json")), "");
    rudo::test::TcpProxy proxy(port);
    TfrmCouchDBView* w = openOnDatabaseThrough(proxy.port());
    ASSERT_NE(w, nullptr);
    answer = true;
    const std::string file = (dir.path() / "in.jsn").string();
    std::ofstream(file, std::ios::binary | std::ios::trunc) << R"({"v":"first"})"
                                                               "\r\n"
                                                               R"({"v":"second-record"})"
                                                               "\r\n"
                                                               R"({"v":"third"})";
    chosen = QString::fromStdString(file);
    proxy.holdAnswerTo("second-record", 10 * 60 * 1000);
    messages.clear();
    cancelTheWait(
        proxy, "", [&] { rudo::test::runAsUserCommand([&] { w->bLoadFromJson->click(); }, messages); },
        readBackCancelled ? "GET /" + db + "/" : std::string());
    proxy.holdAnswerTo("", 0);
    const std::vector<QString> said = texts();
    const QString count = " objects have been imported to the database " + QString::fromStdString(db);
    if (readBackCancelled) {
      ASSERT_EQ(said.size(), 3u);
      EXPECT_EQ(messages[1].first, TMessageKind::Error);
      EXPECT_TRUE(said[1].contains(" was stored is unknown (Error: Cancelled while waiting"))
          << said[1].toStdString();
      EXPECT_TRUE(said[1].contains("reading it back failed: Error: Cancelled while waiting"))
          << said[1].toStdString();
      EXPECT_EQ(said[2], "1" + count);
    } else {
      // Read back as stored, the record is counted; the Cancel ends the
      // import there.
      ASSERT_EQ(said.size(), 2u);
      EXPECT_EQ(said[1],
                "2" + count +
                    "\r\nThe import was cancelled after record 2; the records after it were not imported.");
    }
    // The held write reached the server; the third was never sent.
    const json all = json::parse(httpGetText(&cli, nullptr, "/" + db + "/_all_docs?include_docs=true"));
    std::vector<std::string> stored;
    for (const json& row : all["rows"]) stored.push_back(row["doc"]["v"].get<std::string>());
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::string>{"first", "second-record"}));
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(frm->isEnabled());
    QApplication::processEvents();  // the command has ended
    delete frm->mdiArea->subWindowList().front();
    httpDeleteText(&cli, nullptr, "/" + db);
  }
}

// An import whose write reached the server but whose answer never came
// back, and which could not be read back (the server stopped), ends with
// that document's outcome unknown. The same file imported again stores the
// documents the window knows about again, as every import does, but that
// document goes under the id the window made for it: the copy the first run
// stored is taken as it (counted, not stored twice). A document with an
// attachment is read back with it; one whose first run was not stored at
// all is stored once.
TEST_F(CouchDBTransferWindow, AnImportRunAgainAfterAnUnknownOutcomeStoresThatDocumentOnce) {
  struct Case {
    const char* name;
    std::string second;  // the record in flight when the server stops
    bool reached;        // its write reached the server before it stopped
  };
  const Case cases[] = {
      {"write reached the server", R"({"v":"second-record"})", true},
      {"write with an attachment reached the server", R"({"v":"second-record","pic":"&base64;iVBORw0KGgo="})",
       true},
      {"write lost with the server", R"({"v":"second-record"})", false},
  };
  rudo::test::TcpProxy proxy(port);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string database = db + "_again" + std::to_string(n++);
    ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + database, "", "application/json")), "");
    TfrmCouchDBView* w = openOnDatabaseThrough(proxy.port());
    ASSERT_NE(w, nullptr);
    w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(database)));
    const std::string file = (dir.path() / "again.jsn").string();
    std::ofstream(file, std::ios::binary | std::ios::trunc) << R"({"v":"first"})"
                                                            << "\r\n"
                                                            << c.second << "\r\n"
                                                            << R"({"v":"third"})";
    chosen = QString::fromStdString(file);
    answer = true;
    messages.clear();
    if (c.reached) {
      // The server answers the write, then stops before the answer is passed
      // on; the user cancels the wait.
      proxy.holdAnswerTo("second-record", 10 * 60 * 1000);
      rudo::test::ServerWaitCheck wait("", [&] { proxy.stop(); });
      wait.ready = rudo::test::answerHeld(proxy);
      rudo::test::runAsUserCommand([&] { w->bLoadFromJson->click(); }, messages);
      wait.expectSeen();
    } else {
      proxy.stopOnRequest("second-record");
      rudo::test::runAsUserCommand([&] { w->bLoadFromJson->click(); }, messages);
    }
    proxy.holdAnswerTo("", 0);
    std::vector<QString> said = texts();
    ASSERT_EQ(said.size(), 3u);
    EXPECT_TRUE(said[1].contains(" was stored is unknown (")) << said[1].toStdString();
    EXPECT_EQ(said[2], "1 objects have been imported to the database " + QString::fromStdString(database));
    proxy.resume();
    const auto stored = [&] {
      std::vector<std::string> values;
      const json all =
          json::parse(httpGetText(&cli, nullptr, "/" + database + "/_all_docs?include_docs=true"))["rows"];
      for (const json& row : all) {
        values.push_back(row["doc"]["v"].get<std::string>());
        if (row["doc"].contains("_attachments"))
          values.back() += " with " + row["doc"]["_attachments"].begin().key();
      }
      std::sort(values.begin(), values.end());
      return values;
    };
    const std::string second =
        c.second.find("pic") != std::string::npos ? "second-record with pic" : "second-record";
    // (The attachment is sent after its document: it never was.)
    EXPECT_EQ(stored(), c.reached ? (std::vector<std::string>{"first", "second-record"})
                                  : std::vector<std::string>{"first"});

    QApplication::processEvents();  // the command has ended
    messages.clear();
    rudo::test::runAsUserCommand([&] { w->bLoadFromJson->click(); }, messages);
    said = texts();
    EXPECT_EQ(said,
              (std::vector<QString>{
                  "Are you sure to import data to the database " + QString::fromStdString(database) + " ?",
                  "3 objects have been imported to the database " + QString::fromStdString(database)}));
    EXPECT_EQ(stored(), (std::vector<std::string>{"first", "first", second, "third"}));
    if (c.second.find("pic") != std::string::npos) {
      const json all =
          json::parse(httpGetText(&cli, nullptr, "/" + database + "/_all_docs?include_docs=true"))["rows"];
      for (const json& row : all)
        if (row["doc"]["v"] == "second-record") {
          EXPECT_EQ(couch_detail::httpGetBytes(&cli, nullptr,
                                               "/" + database + "/" + row["id"].get<std::string>() + "/pic"),
                    "\x89PNG\r\n\x1a\n");
          EXPECT_FALSE(row["doc"].contains("pic"));
        }
    }
    EXPECT_TRUE(w->isEnabled());
    delete w->parentWidget();
  }
}

// A database export that does not end leaves the file the user chose as it
// was and says so: Cancel between documents, Cancel while the server is
// paused before the next page, the server stopped there. A complete export
// then replaces the file.
TEST_F(CouchDBTransferWindow, AnExportThatDoesNotEndLeavesTheChosenFileAsItWas) {
  addNumbered(30);
  rudo::test::TcpProxy proxy(port);
  TfrmCouchDBView* w = openOnDatabaseThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("10");
  const std::filesystem::path file = dir.path() / "db.jsn";
  const auto exportTo = [&] {
    w->bSaveToJSON->click();
    w->popupSaveToJSON->eJSONFile->setText(QString::fromStdString(file.string()));
    w->popupSaveToJSONButtonClick(1);
  };
  rudo::test::expectStoppedExportsKeepTheFile(
      file, rudo::test::usualExportStops(proxy, "Export Progress :: 10 of 30 "), proxy, exportTo, messages,
      [&] {
        EXPECT_TRUE(w->isEnabled());
        EXPECT_TRUE(frm->isEnabled());
        w->popupSaveToJSON->hide();
      },
      [](const std::string& text) { EXPECT_EQ(std::count(text.begin(), text.end(), '{'), 30); });
}

// The export pop-up exports the database it was opened on (with the
// attributes it listed for it): another one picked while it stays open is
// not exported, and the file holds what the same export writes without the
// pick.
TEST_F(CouchDBTransferWindow, ExportWritesTheDatabaseItsPopupWasOpenedOn) {
  addNumbered(3);
  const std::string picked = db + "_picked";
  ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + picked, "", "application/json")), "");
  ASSERT_EQ(
      jsonErrorText(httpPutText(&cli, nullptr, "/" + picked + "/other", R"({"m":1})", "application/json")),
      "");
  TfrmCouchDBView* w = openOn(db);
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("0");
  const auto exported = [&](const char* name, bool pick) {
    const std::filesystem::path file = dir.path() / name;
    w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
    w->bSaveToJSON->click();
    EXPECT_TRUE(w->popupSaveToJSON->isVisible());
    w->popupSaveToJSON->eJSONFile->setText(QString::fromStdString(file.string()));
    if (pick) {
      w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(picked)));
      EXPECT_EQ(w->databaseText(), picked);
    }
    messages.clear();
    w->popupSaveToJSONButtonClick(1);
    EXPECT_TRUE(messages.empty()) << texts().front().toStdString();
    EXPECT_FALSE(w->popupSaveToJSON->isVisible());
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string unchanged = exported("unchanged.jsn", false);
  EXPECT_NE(unchanged.find("n1002"), std::string::npos) << unchanged;
  EXPECT_EQ(exported("picked.jsn", true), unchanged);
}

// The copy page copies from the database it was opened on: another one
// picked while the page stays (its tab is kept) is not the source.
TEST_F(CouchDBTransferWindow, CopyReadsTheDatabaseItsPageWasOpenedOn) {
  addNumbered(3);
  const std::string picked = db + "_picked", target = db + "_copy";
  for (const std::string& name : {picked, target})
    ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + name, "", "application/json")), "");
  ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + picked + "/other", R"({"m":1})", "application/json")), "");
  TfrmCouchDBView* w = openCopyPage(port, target);
  ASSERT_NE(w, nullptr);
  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(picked)));
  ASSERT_EQ(w->pc->currentWidget(), w->tsView);
  ASSERT_TRUE(w->pc->isTabVisible(w->pc->indexOf(w->tsCopy)));
  w->pc->setCurrentWidget(w->tsCopy);  // the user clicks the copy page's tab
  answer = true;
  messages.clear();
  w->bStartCopyClick();
  EXPECT_EQ(texts().front(), "Are you sure to start data copy?");
  EXPECT_EQ(documentCount(cli, target), 3u);
  std::vector<int> copied;
  const json all = json::parse(httpGetText(&cli, nullptr, "/" + target + "/_all_docs?include_docs=true"));
  for (const json& row : all["rows"]) copied.push_back(row["doc"].value("n", -1));
  std::sort(copied.begin(), copied.end());
  EXPECT_EQ(copied, (std::vector<int>{0, 1, 2}));
}

TEST_F(CouchDBTransferWindow, CopyPageRefusesItsOwnSourceAndCopiesToBothServers) {
  addNumbered(12);
  const int port2 = rudo::test::peerPort("couchdb2");
  THttpCli other;
  other.URL = std::string("http://127.0.0.1:").append(std::to_string(port2));
  const std::string target = db + "_copy";
  ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + target, "", "application/json")), "");
  ASSERT_EQ(jsonErrorText(httpPutText(&other, nullptr, "/" + target, "", "application/json")), "");
  // The window's own server, written differently, and the second server.
  TConnListModel& list = frm->getConnList();
  list.clear();
  json own = json::parse(description(port));
  json reordered = json::object();
  for (auto it = own.rbegin(); it != own.rend(); ++it) reordered[it.key()] = *it;
  reordered["port"] = std::to_string(port);
  list.appendConnection(reordered.dump(1));
  list.appendConnection(R"({"dbtype":"MongoDB","host":"m","port":27017})");
  list.appendConnection(description(port2));
  ASSERT_TRUE(frm->saveConnList(list));

  TfrmCouchDBView* w = open();
  ASSERT_NE(w, nullptr);
  w->bCopy->click();
  EXPECT_EQ(texts(), std::vector<QString>{"CouchDB database name is not specified."});
  messages.clear();
  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
  w->bCopy->click();
  EXPECT_EQ(w->pc->currentWidget(), w->tsCopy);
  EXPECT_EQ(w->lSrcCopy->text(), QString::fromStdString("Source Database :: " + db));
  ASSERT_EQ(w->cbTargetConn->count(), 2);
  EXPECT_EQ(w->cbTargetConn->itemText(0), QString("127.0.0.1:%1").arg(port));
  EXPECT_EQ(w->cbTargetConn->itemText(1), QString("127.0.0.1:%1").arg(port2));
  EXPECT_EQ(w->cbTargetConn->currentIndex(), -1);
  ASSERT_EQ(w->tlCopy->topLevelItemCount(), 1);  // "n"; not "_id" and "_rev"
  EXPECT_EQ(w->tlCopy->topLevelItem(0)->text(0), "n");

  w->bStartCopyClick();
  EXPECT_EQ(texts(), std::vector<QString>{"Target CouchDB connection is not specified."});
  w->cbTargetConn->setCurrentIndex(0);
  EXPECT_GE(w->cbTargetDB->findText(QString::fromStdString(target)), 0);
  w->cbTargetDB->setCurrentIndex(w->cbTargetDB->findText(QString::fromStdString(db)));
  messages.clear();
  w->bStartCopyClick();
  EXPECT_EQ(texts(), std::vector<QString>{"Source and target databases must be different."});

  answer = true;
  for (int conn : {0, 1}) {
    w->cbTargetConn->setCurrentIndex(conn);
    w->cbTargetDB->setCurrentIndex(w->cbTargetDB->findText(QString::fromStdString(target)));
    messages.clear();
    w->bStartCopyClick();
    EXPECT_EQ(texts(), std::vector<QString>{"Are you sure to start data copy?"});
  }
  EXPECT_EQ(documentCount(cli, target), 12u);
  EXPECT_EQ(documentCount(other, target), 12u);
  EXPECT_EQ(w->pc->currentWidget(), w->tsCopy);

  // Nothing ticked.
  w->tlCopy->topLevelItem(0)->setCheckState(1, Qt::Unchecked);
  messages.clear();
  w->bStartCopyClick();
  EXPECT_EQ(texts(), std::vector<QString>{"No document attributes specified to copy."});
  w->bCancelCopy->click();
  EXPECT_EQ(w->pc->currentWidget(), w->tsView);
  EXPECT_FALSE(w->pc->isTabVisible(w->pc->indexOf(w->tsCopy)));
}

// A copy that a failure or a Cancel ends part-way says how many documents
// it stored before it: they stay in the target under new ids, and copying
// again stores them again. Cancel after the tenth document, the target
// refuses the eleventh (its database dropped), its server stops as the
// eleventh arrives (whether that one was stored cannot be read back), or
// its server refuses connections from the eleventh on (never sent: not
// stored).
TEST_F(CouchDBTransferWindow, ACopyEndedPartWaySaysHowManyWereCopied) {
  addNumbered(30);
  rudo::test::TcpProxy proxy(port);
  struct Case {
    const char* name;
    bool serverStops, cancel, refused;
    const char* error;  // empty: none shown
  };
  const Case cases[] = {{"Cancel", false, true, false, ""},
                        {"target database dropped", false, false, false, "Data import error: "},
                        {"target server stopped", true, false, false, " was stored is unknown ("},
                        {"target server refusing connections", false, false, true, " was not stored ("}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = db + "_copy" + std::to_string(n++);
    ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + target, "", "application/json")), "");
    TfrmCouchDBView* w = openCopyPage(proxy.port(), target);
    ASSERT_NE(w, nullptr);
    std::optional<rudo::test::OnProgressStatus> at;
    if (c.serverStops)
      proxy.stopOnRequest("\"n\":10");
    else if (c.cancel)
      at.emplace("Copy Progress :: 10 of 30 ");
    else if (c.refused)
      at.emplace("Copy Progress :: 10 of 30 ", [&](TfrmProgress*) { proxy.stop(); });
    else
      at.emplace("Copy Progress :: 10 of 30 ",
                 [&](TfrmProgress*) { httpDeleteText(&cli, nullptr, "/" + target); });
    answer = true;
    messages.clear();
    w->bStartCopyClick();
    if (at) {
      EXPECT_TRUE(at->seen());
    }
    const std::vector<QString> said = texts();
    const std::size_t errors = *c.error ? 1 : 0;
    ASSERT_EQ(said.size(), 2 + errors);
    if (errors) {
      EXPECT_EQ(messages[1].first, TMessageKind::Error);
      EXPECT_TRUE(said[1].contains(c.error)) << said[1].toStdString();
    }
    EXPECT_EQ(messages.back().first, TMessageKind::Information);
    EXPECT_EQ(said.back(), QString::fromStdString("10 documents have been copied to the database " + target +
                                                  " before the copy stopped."));
    if (c.serverStops || c.cancel || c.refused) {
      if (c.serverStops || c.refused) proxy.resume();
      std::vector<int> copied;
      const json all = json::parse(httpGetText(&cli, nullptr, "/" + target + "/_all_docs?include_docs=true"));
      for (const json& row : all["rows"]) copied.push_back(row["doc"].value("n", -1));
      std::sort(copied.begin(), copied.end());
      EXPECT_EQ(copied, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    }
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(frm->isEnabled());
    messages.clear();
  }
}

// A copy whose write of a document the user cancels while its answer is
// held: the document is read back from the target with a wait of its own.
// Found stored, it is counted; found not stored (the write never reached
// the server), the copy says so with the count; that read back cancelled
// too, its outcome is told as unknown. The copy ends at the Cancel: the
// documents after it are not sent. The write is the document's, or the
// upload of its attachment.
TEST_F(CouchDBTransferWindow, ACopyCancelledDuringAWriteIsReadBackBeforeItIsCounted) {
  addNumbered(30);
  struct Case {
    const char* name;
    bool reachesServer;      // the held write reached the server (else it is lost on its way)
    bool readBackCancelled;  // the read back is cancelled too
    bool attachment;         // the held write is the upload of the document's attachment
    int copied;              // the count told
    const char* error;       // empty: none shown
  };
  const Case cases[] = {
      {"read back as stored", true, false, false, 11, ""},
      {"read back as not stored", false, false, false, 10, " was not stored (Error: Cancelled while waiting"},
      {"read back cancelled", true, true, false, 10,
       "reading it back failed: Error: Cancelled while waiting"},
      {"attachment read back as stored", true, false, true, 11, ""}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = db + "_cancel" + std::to_string(n++);
    ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + target, "", "application/json")), "");
    rudo::test::TcpProxy proxy(port);
    TfrmCouchDBView* w = openCopyPage(proxy.port(), target);
    ASSERT_NE(w, nullptr);
    if (c.attachment) {
      const std::string rev = json::parse(httpGetText(&cli, nullptr, "/" + db + "/n1010"))["_rev"];
      ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + db + "/n1010/a.txt?rev=" + rev, "alpha",
                                          "application/octet-stream")),
                "");
    }
    answer = true;
    messages.clear();
    const auto copy = [&] { rudo::test::runAsUserCommand([&] { w->bStartCopy->click(); }, messages); };
    if (c.reachesServer) {
      proxy.holdAnswerTo(c.attachment ? "/a.txt?rev=" : "\"n\":10", 10 * 60 * 1000);
      cancelTheWait(proxy, "", copy, c.readBackCancelled ? "GET /" + target + "/" : std::string());
      proxy.holdAnswerTo("", 0);
    } else {
      proxy.dropRequestsFrom("\"n\":10");
      rudo::test::ServerWaitCheck check("");
      check.ready = [&proxy] { return proxy.dropsTaken() > 0; };
      copy();
      check.expectSeen();
    }
    const std::vector<QString> said = texts();
    const std::size_t errors = *c.error ? 1 : 0;
    ASSERT_EQ(said.size(), 2 + errors);
    EXPECT_EQ(said[0], "Are you sure to start data copy?");
    if (errors) {
      EXPECT_EQ(messages[1].first, TMessageKind::Error);
      EXPECT_TRUE(said[1].contains(c.error)) << said[1].toStdString();
    }
    EXPECT_EQ(messages.back().first, TMessageKind::Information);
    EXPECT_EQ(said.back(), QString::fromStdString(std::to_string(c.copied) +
                                                  " documents have been copied to the database " + target +
                                                  " before the copy stopped."));
    std::vector<int> copied;
    const json all = json::parse(httpGetText(&cli, nullptr, "/" + target + "/_all_docs?include_docs=true"));
    for (const json& row : all["rows"]) copied.push_back(row["doc"].value("n", -1));
    std::sort(copied.begin(), copied.end());
    std::vector<int> expected;
    for (int i = 0; i < (c.reachesServer ? 11 : 10); ++i) expected.push_back(i);
    EXPECT_EQ(copied, expected);
    if (c.attachment) {
      for (const json& row : all["rows"]) {
        if (row["doc"].value("n", -1) != 10) continue;
        EXPECT_EQ(httpGetText(&cli, nullptr, "/" + target + "/" + row["id"].get<std::string>() + "/a.txt"),
                  "alpha");
      }
    }
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(frm->isEnabled());
    QApplication::processEvents();  // the command has ended
    delete frm->mdiArea->subWindowList().front();
    messages.clear();
  }
}

// A copied document whose attachment the target did not store is removed
// again, so that the copy holds it whole or not at all. The user cancels
// the removal's wait: the target is read back with a wait of its own, and
// the document found gone is told as not copied, with the attachment's
// failure; that read back cancelled too, whether it was removed is told as
// unknown.
TEST_F(CouchDBTransferWindow, ACopyWhoseAttachmentIsNotStoredReadsTheRemovalBack) {
  const std::string rev =
      jsonRevisionText(httpPutText(&cli, nullptr, "/" + db + "/p1", R"({"name":"p"})", "application/json"));
  ASSERT_FALSE(rev.empty());
  ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + db + "/p1/a.txt?rev=" + rev, "alpha",
                                      "application/octet-stream")),
            "");
  int n = 0;
  for (const bool readBackCancelled : {false, true}) {
    SCOPED_TRACE(readBackCancelled ? "read back cancelled" : "read back");
    const std::string target = db + "_att" + std::to_string(n++);
    ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + target, "", "application/json")), "");
    rudo::test::TcpProxy proxy(port);
    TfrmCouchDBView* w = openCopyPage(proxy.port(), target);
    ASSERT_NE(w, nullptr);
    answer = true;
    messages.clear();
    // The upload never reaches the target (a gateway answers in its place).
    proxy.answerStatusTo("/a.txt?rev=", 502, false);
    proxy.holdAnswerTo("DELETE /" + target + "/", 10 * 60 * 1000);
    cancelTheWait(
        proxy, "", [&] { rudo::test::runAsUserCommand([&] { w->bStartCopy->click(); }, messages); },
        readBackCancelled ? "GET /" + target + "/" : std::string());
    proxy.holdAnswerTo("", 0);
    const std::vector<QString> said = texts();
    ASSERT_EQ(said.size(), 3u);
    EXPECT_EQ(messages[1].first, TMessageKind::Error);
    EXPECT_TRUE(said[1].startsWith("Data import error: the attachment a.txt of the document "))
        << said[1].toStdString();
    EXPECT_TRUE(said[1].contains(" was not stored (")) << said[1].toStdString();
    if (readBackCancelled) {
      EXPECT_TRUE(said[1].contains(" was removed again is unknown")) << said[1].toStdString();
      EXPECT_TRUE(said[1].contains("reading it back failed: Error: Cancelled while waiting"))
          << said[1].toStdString();
    } else {
      EXPECT_FALSE(said[1].contains("unknown")) << said[1].toStdString();
    }
    EXPECT_EQ(said[2], QString::fromStdString("0 documents have been copied to the database " + target +
                                              " before the copy stopped."));
    // The removal reached the target: the document is gone.
    EXPECT_EQ(documentCount(cli, target), 0u);
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(frm->isEnabled());
    QApplication::processEvents();  // the command has ended
    delete frm->mdiArea->subWindowList().front();
    messages.clear();
  }
}

// Every document of the edit corpus copied through the copy page: the
// request that stores a copy holds every member of the document (but its id,
// revision and attachments) with the text the source server gave it, every
// digit and escape; the target holds the same values and the first
// attachment with its bytes.
TEST_F(CouchDBTransferWindow, ACopySendsEveryMemberWithTheTextTheSourceServerGave) {
  std::vector<std::string> ids;
  for (const rudo::test::CorpusValue& v : rudo::test::couchCorpus()) {
    if (!v.isJson) continue;
    const std::string answer = httpPostText(&cli, nullptr, "/" + db, v.bytes, "application/json");
    ASSERT_EQ(jsonErrorText(answer), "") << v.bytes;
    ids.push_back(json::parse(answer)["id"].get<std::string>());
  }
  const std::string target = db + "_corpus";
  ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + target, "", "application/json")), "");
  rudo::test::TcpProxy proxy(port);
  TfrmCouchDBView* w = openCopyPage(proxy.port(), target);
  ASSERT_NE(w, nullptr);
  for (int i = 0; i < w->tlCopy->topLevelItemCount(); ++i)
    w->tlCopy->topLevelItem(i)->setCheckState(1, Qt::Checked);
  answer = true;
  messages.clear();
  w->bStartCopyClick();
  EXPECT_EQ(texts(), std::vector<QString>{"Are you sure to start data copy?"});

  // The bodies of the documents' posts to the target.
  std::vector<std::string> bodies;
  const std::string sent = proxy.requests();
  const std::string post = "POST /" + target + " HTTP/";
  for (size_t at = sent.find(post); at != std::string::npos; at = sent.find(post, at + 1)) {
    const size_t head = sent.find("\r\n\r\n", at);
    const size_t length = sent.find("Content-Length: ", at);
    ASSERT_TRUE(head != std::string::npos && length != std::string::npos && length < head);
    bodies.push_back(sent.substr(head + 4, std::stoul(sent.substr(length + 16))));
  }
  ASSERT_EQ(bodies.size(), ids.size());
  const auto withoutOwnMembers = [](json document) {
    for (const char* name : {"_id", "_rev", "_attachments"}) document.erase(name);
    return document;
  };
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    const std::string stored = httpGetText(&cli, nullptr, "/" + db + "/" + couch_detail::urlSegment(id));
    const json source = withoutOwnMembers(parseStoredJsonText(stored));
    const std::string* body = nullptr;
    for (const std::string& b : bodies)
      if (withoutOwnMembers(parseStoredJsonText(b)) == source) body = &b;
    ASSERT_NE(body, nullptr) << stored;
    for (auto it = source.begin(); it != source.end(); ++it)
      EXPECT_EQ(memberValueText(*body, it.key()), memberValueText(stored, it.key())) << it.key();
    // The copy holds the same values, and the first attachment.
    const std::string copyId = parseStoredJsonText(*body)["_id"].get<std::string>();
    const json copy = parseStoredJsonText(httpGetText(&cli, nullptr, "/" + target + "/" + copyId));
    EXPECT_EQ(withoutOwnMembers(copy), source);
    if (parseStoredJsonText(stored).contains("_attachments")) {
      ASSERT_TRUE(copy.contains("_attachments"));
      EXPECT_EQ(copy["_attachments"].size(), 1u);
      EXPECT_EQ(httpGetText(&cli, nullptr, "/" + target + "/" + copyId + "/a.txt"), "alpha attachment");
    }
  }
}

// The edit corpus as the data page shows it, written by the grid's JSON
// export ("Export Grid Data", the ids left out) and imported back into an
// empty database with the window's import: every document comes back with
// its members, values and types, texts in the grids' text form, a member
// holding null left out as the empty cell it shows in, and the first
// attachment (the one the grid shows) with its bytes.
TEST_F(CouchDBTransferWindow, TheCorpusComesBackFromTheGridsJsonExport) {
  int stored = 0;
  ASSERT_NO_FATAL_FAILURE(storeCorpus(stored));
  const std::string target = db + "_back";
  ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + target, "", "application/json")), "");
  TfrmCouchDBView* w = openOn(db);
  ASSERT_NE(w, nullptr);
  chosen = QString::fromStdString((dir.path() / "grid.jsn").string());
  answer = false;  // without "_id" and "_rev"
  messages.clear();
  w->JSON1Click();
  EXPECT_EQ(texts(), std::vector<QString>{"Would you like to save _id and _rev attributes?"});
  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(target)));
  answer = true;
  messages.clear();
  w->bLoadFromJson->click();
  ASSERT_EQ(texts().size(), 2u);
  EXPECT_EQ(texts()[1], QString("%1 objects have been imported to the database %2")
                            .arg(stored)
                            .arg(QString::fromStdString(target)));

  const std::vector<std::string> exported = contents(db, true);
  EXPECT_GE(exported.size(), 8u);
  EXPECT_EQ(contents(target), exported);
}

}  // namespace

namespace {

// The edit corpus written by "Export Data To JSON File" (every attribute,
// every document, read from the server page by page) and imported back
// into an empty database with the window's import: every document comes
// back with its members, values and types, and its first attachment with
// its bytes (the export writes it inline as an "&base64;" member, which
// the import stores as the attachment again).
TEST_F(CouchDBTransferWindow, TheCorpusComesBackFromTheDatabaseExport) {
  int stored = 0;
  ASSERT_NO_FATAL_FAILURE(storeCorpus(stored));
  const std::string target = db + "_back";
  ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + target, "", "application/json")), "");
  TfrmCouchDBView* w = openOn(db);
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("3");  // a few pages
  w->bSaveToJSON->click();
  ASSERT_TRUE(w->popupSaveToJSON->isVisible());
  ASSERT_NE(w->popupSaveToJSON->cbExportAllAttr, nullptr);
  w->popupSaveToJSON->cbExportAllAttr->setChecked(true);
  chosen = QString::fromStdString((dir.path() / "database.jsn").string());
  w->popupSaveToJSON->bJSONFile->click();
  messages.clear();
  w->popupSaveToJSONButtonClick(1);
  EXPECT_TRUE(messages.empty()) << messages.front().second.toStdString();
  w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(target)));
  answer = true;
  messages.clear();
  w->bLoadFromJson->click();
  ASSERT_EQ(texts().size(), 2u) << texts().back().toStdString();
  EXPECT_EQ(texts()[1], QString("%1 objects have been imported to the database %2")
                            .arg(stored)
                            .arg(QString::fromStdString(target)));

  const std::vector<std::string> source = contents(db);
  EXPECT_GE(source.size(), 8u);
  const std::vector<std::string> back = contents(target);
  ASSERT_EQ(back.size(), source.size());
  for (size_t i = 0; i < source.size(); ++i) EXPECT_EQ(back[i], source[i]);
}

}  // namespace
