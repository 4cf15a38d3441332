#pragma once

// The CouchDB window tests' fixture: a main window with the CouchDB kind
// registered, a fresh database on the CouchDB peer and the shell's messages
// collected.

#include <QComboBox>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "access/couch/HttpHelpers.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/GridRows.h"
#include "platform/http/SslHttpCli.h"
#include "shell/core/Settings.h"
#include "shell/core/ValuePanelData.h"
#include "shell/forms/DBWindowDispatcher.h"
#include "shell/forms/ShellFormsEnv.h"
#include "shell/forms/TfrmMain.h"
#include "support/PeerEnv.h"
#include "support/TcpProxy.h"
#include "workspaces/ServerWaitCheck.h"
#include "workspaces/couch/TfrmCouchDBView.h"

using json = nlohmann::ordered_json;

class CouchDBWindow : public ShellFormsEnv {
 protected:
  void SetUp() override {
    ShellFormsEnv::SetUp();
    setDefaultSettings();
    bit64Warn = false;  // no Oracle client warning from the main window's timer
    bit64Warn = false;  // no Oracle client warning from the main window's timer
    port = rudo::test::peerPort("couchdb");
    cli.URL = std::string("http://127.0.0.1:").append(std::to_string(port));
    // The process id keeps the names of one run apart from those another run
    // (the same binary on another screen) left on the shared peer.
    db = std::string("w").append(std::to_string(QCoreApplication::applicationPid())) +
         std::string("_").append(std::to_string(++counter));
    ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + db, "", "application/json")), "");
    frm = std::make_unique<TfrmMain>();
    frm->resize(1000, 800);
    frm->show();
    previous = registerDBWindowKind("CouchDB", {});
    registerCouchDBWindow();
  }
  void TearDown() override {
    frm.reset();
    registerDBWindowKind("CouchDB", std::move(previous));
    ShellFormsEnv::TearDown();
  }

  // The description of a connection to a CouchDB peer.
  static std::string description(int peerPort) {
    return json{{"dbtype", "CouchDB"}, {"protocol", "http"}, {"host", "127.0.0.1"},    {"port", peerPort},
                {"user", ""},          {"password", ""},     {"proxyhost", ""},        {"proxyport", 0},
                {"proxyuser", ""},     {"proxypwd", ""},     {"proxyauthtype", "None"}}
        .dump();
  }
  TfrmCouchDBView* open() {
    const std::string description = CouchDBWindow::description(port);
    auto* w = dynamic_cast<TfrmCouchDBView*>(frm->openDBWindow("CouchDB", description, "MDIChildType"));
    QTest::qWait(5);
    for (const auto& m : messages) ADD_FAILURE() << "on opening: " << m.second.toStdString();
    return w;
  }
  // A window whose connection goes through `proxyPort` (a test proxy in
  // front of the peer), showing this test's database.
  TfrmCouchDBView* openOnDatabaseThrough(int proxyPort) {
    auto* w = dynamic_cast<TfrmCouchDBView*>(frm->openDBWindow("CouchDB", description(proxyPort), "MDIChildType"));
    if (w) w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
    return w;
  }
  // A window whose query page shows each document of this test's database
  // by its name (a map function that emits part of the document).
  TfrmCouchDBView* openOnNames() {
    TfrmCouchDBView* w = open();
    if (!w) return nullptr;
    w->cbCouchDBList->setCurrentIndex(w->cbCouchDBList->findText(QString::fromStdString(db)));
    w->mQuery->setPlainText("function(doc) {\n  emit(doc._id, {name: doc.name});\n}");
    w->bRun->click();
    return w;
  }
  void addNumbered(int count) {
    json docs = json::array();
    for (int i = 0; i < count; ++i)
      docs.push_back({{"_id", std::string("n").append(std::to_string(1000 + i))}, {"n", i}});
    ASSERT_EQ(jsonErrorText(httpPostText(&cli, nullptr, "/" + db + "/_bulk_docs", json{{"docs", docs}}.dump(),
                                         "application/json")),
              "");
  }
  int shownRows(const GridModel* grid) { return grid->rowCount(QModelIndex()); }
  // The bytes the attachment tests upload: a picture's opening, a zero byte
  // and a byte no text reading keeps.
  inline static const std::string picture{"\x89PNG\r\n\x1a\n\0\xff picture", 19};
  // Adds the attachment column "pic.png" through the window's pop-up;
  // returns its index in the grid, -1 if it did not come.
  static int addPictureColumn(TfrmCouchDBView* w) {
    w->bAddNewAttrClick();
    EXPECT_TRUE(w->popupNewAttr->isVisible());
    w->eNewAttrName->setText("pic.png");
    w->popupNewAttrButtonClick(1);
    return columnIndexByName(w->viewGrid, "pic.png");
  }
  // A new row of the window's grid, its member `n` "added" and `picture` in
  // the attachment column `pic`.
  static GridRow* addRowWithPicture(TfrmCouchDBView* w, int n, int pic) {
    GridModel* grid = w->viewGrid;
    w->bAddRow->click();
    GridRow* added = grid->focusedRow();
    if (!added) return nullptr;
    EXPECT_TRUE(grid->setData(grid->indexOf(added, n), "added", Qt::EditRole));
    grid->setValue(added, pic, binaryValueOfBytes(TBytes(picture.begin(), picture.end())));
    return added;
  }
  // Runs `command`, whose wait for the answer `proxy` holds (armed by the
  // caller) the user cancels. The write's outcome is then read back with a
  // wait of its own; with `readBack` that read (the first request holding
  // it) has its answer held and is cancelled too, so the outcome stays
  // unknown.
  static void cancelTheWait(rudo::test::TcpProxy& proxy, const QString& status,
                            const std::function<void()>& command, const std::string& readBack = {}) {
    std::unique_ptr<rudo::test::ServerWaitCheck> second;
    rudo::test::ServerWaitCheck check(status, [&] {
      if (readBack.empty()) return;
      proxy.holdAnswerTo(readBack, 10 * 60 * 1000);
      second = std::make_unique<rudo::test::ServerWaitCheck>(status);
      second->ready = rudo::test::answerHeld(proxy);
    });
    check.ready = rudo::test::answerHeld(proxy);
    command();
    check.expectSeen();
    ASSERT_EQ(second != nullptr, !readBack.empty());
    if (second) second->expectSeen();
  }

  int port = 0;
  THttpCli cli;
  std::string db;
  std::unique_ptr<TfrmMain> frm;
  TDBWindowFactory previous;
  static inline int counter = 0;
};
