#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "access/bson/Base64.h"
#include "access/bson/JsonNumberText.h"
#include "access/bson/JsonParse.h"
#include "access/connect/Connectors.h"
#include "access/couch/CouchDBHelpers.h"
#include "access/couch/CouchErrorDialog.h"
#include "access/couch/CouchbaseClient.h"
#include "access/couch/CouchbaseHelpers.h"
#include "access/couch/HttpHelpers.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/GridRows.h"
#include "platform/http/HttpCli.h"
#include "platform/http/SslHttpCli.h"
#include "platform/net/TcpSocket.h"
#include "platform/widgets/GridView.h"
#include "shell/core/CellTyping.h"
#include "shell/core/GridExport.h"
#include "shell/core/JsonTree.h"
#include "shell/core/Settings.h"
#include "shell/core/TConnListModel.h"
#include "shell/forms/ChildWindowMenus.h"
#include "shell/forms/DBWindowDispatcher.h"
#include "shell/forms/JsonFormHooks.h"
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
#include "support/TestPaths.h"
#include "workspaces/CouchEditCorpus.h"
#include "workspaces/JsonViewerOk.h"
#include "workspaces/ServerWaitCheck.h"
#include "workspaces/UnpostedTextCheck.h"
#include "workspaces/WorkspaceFitCheck.h"
#include "workspaces/couch/TfrmCouchBaseView.h"
#include "workspaces/couch/core/CouchDocumentEdits.h"
#include "workspaces/couch/core/CouchbaseAdmin.h"
#include "workspaces/couch/core/CouchbasePosting.h"
#include "workspaces/frame/core/WorkspaceGrid.h"

namespace {

using json = nlohmann::ordered_json;
using rudo::test::peerPort;
using rudo::test::peerValue;

int peerInt(const char* key) { return std::atoi(peerValue("couchbase", key).c_str()); }

// Opens the picker's close step to the test.
class TProbe : public TfrmCouchBaseView {
 public:
  using TfrmCouchBaseView::TfrmCouchBaseView;
  using TfrmCouchBaseView::buildDataSource;
};

// Counts the times a widget is hidden.
class THideCounter : public QObject {
 public:
  int hidden = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Hide) ++hidden;
    return false;
  }
};

QStringList items(const QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
  return out;
}

std::vector<std::string> captions(const GridModel& grid) {
  std::vector<std::string> out;
  for (int i = 0; i < grid.columnCount(); ++i) out.push_back(grid.columnCaption(i));
  return out;
}

// A writer logged in to the "secure" bucket, written through SASL on port
// 11211, which the tests point at the peer's data port while it lives.
struct SecureBucket {
  SecureBucket() {
    setCouchbaseBinaryDialPort(peerInt("dataport"));
    writer.open("127.0.0.1", 11211, "secure", "s3cret", 5000);
  }
  ~SecureBucket() { setCouchbaseBinaryDialPort(11211); }
  TcpSocket socket;
  TCouchbaseWriter writer{socket};
};

// While it lives the cluster names `port` (a proxy in front of the real
// one) as the data port of "default": a load finds it, and the writes of
// the rows it read go through it.
struct DefaultDataPortAt {
  explicit DefaultDataPortAt(int port) { report(port); }
  ~DefaultDataPortAt() { report(peerInt("dataport")); }
  static void report(int port) {
    THttpCli admin;
    admin.URL = "http://127.0.0.1:" + std::to_string(peerPort("couchbase"));
    EXPECT_EQ(httpPostText(&admin, nullptr, "/_peer/dataport", json{{"bucket", "default"}, {"port", port}}.dump(),
                           "application/json"),
              R"({"ok":true})");
  }
};

// The "other" bucket of both test clusters, each emptied first: the copy
// page's source (the first cluster) and target (the second), written and
// read through their data ports.
struct OtherBuckets {
  OtherBuckets() {
    sourceAdmin.URL = "http://127.0.0.1:" + std::to_string(peerPort("couchbase"));
    sourceView.URL = "http://127.0.0.1:" + peerValue("couchbase", "restport");
    targetAdmin.URL = "http://127.0.0.1:" + std::to_string(peerPort("couchbase2"));
    targetView.URL = "http://127.0.0.1:" + peerValue("couchbase2", "restport");
    targetPort = bucketDataPort(&targetAdmin, nullptr, "other");
    source.open("127.0.0.1", bucketDataPort(&sourceAdmin, nullptr, "other"), "other", "", 5000);
    target.open("127.0.0.1", targetPort, "other", "", 5000);
    for (auto [view, writer] : {std::pair{&sourceView, &source}, std::pair{&targetView, &target}}) {
      int skip = 0;
      const json all = json::parse(
          queryCouchbaseTempView(view, nullptr, "other", "", defaultMapFunction(), 0, skip, false));
      for (const json& row : all["rows"]) writer->remove(row["id"].get<std::string>());
    }
  }
  THttpCli sourceAdmin, sourceView, targetAdmin, targetView;
  TcpSocket sourceSocket, targetSocket;
  TCouchbaseWriter source{sourceSocket}, target{targetSocket};
  int targetPort = 0;
};

// Runs `act` as the user's command while the proxy holds the answer to the
// request holding `held` (it reaches the server), and presses Cancel during
// that wait (`status`: the wait's text, empty for the command's own progress
// window). With `readBack`, the answer to the next request holding it (the
// read back that settles the cancelled request) is held too, and Cancel is
// pressed again during its wait.
void cancelHeldAnswer(rudo::test::TcpProxy& proxy, const std::string& held, const QString& status,
                      const std::string& readBack, const std::function<void()>& act,
                      std::vector<std::pair<TMessageKind, QString>>& messages) {
  constexpr int kHeldMs = 10 * 60 * 1000;
  proxy.holdAnswerTo(held, kHeldMs);
  messages.clear();
  {
    const int before = proxy.holdsTaken();
    rudo::test::ServerWaitCheck write(status, [&] {
      if (!readBack.empty()) proxy.holdAnswerTo(readBack, kHeldMs);
    });
    write.ready = [&proxy, before] { return proxy.holdsTaken() > before; };
    std::optional<rudo::test::ServerWaitCheck> read;
    if (!readBack.empty()) {
      read.emplace(status);
      read->ready = [&proxy, before] { return proxy.holdsTaken() > before + 1; };
    }
    rudo::test::runAsUserCommand(act, messages);
    write.expectSeen();
    if (read) read->expectSeen();
  }
  proxy.holdAnswerTo("", 0);
  QCoreApplication::processEvents();
}

class CouchbaseWindow : public ShellFormsEnv {
 protected:
  void SetUp() override {
    ShellFormsEnv::SetUp();
    setDefaultSettings();
    bit64Warn = false;  // no Oracle client warning from the main window's timer
    frm = std::make_unique<TfrmMain>();
    frm->resize(1000, 800);
    frm->show();
    previous = registerDBWindowKind("Couchbase", openCouchbaseWindow);
    connection = json{{"dbtype", "Couchbase"}, {"protocol", "http"}, {"host", "127.0.0.1"},
                      {"port", peerPort("couchbase")}, {"restport", peerInt("restport")}, {"user", ""},
                      {"password", ""}, {"proxyhost", ""}, {"proxyport", 0}, {"proxyuser", ""},
                      {"proxypwd", ""}, {"proxyauthtype", "None"}}.dump();
    suite = std::string("w").append(std::to_string(getpid())) +
            std::string("_").append(std::to_string(++counter));
    data.connect("127.0.0.1", peerInt("dataport"), 5000);
  }
  void TearDown() override {
    frm.reset();
    registerDBWindowKind("Couchbase", std::move(previous));
    ShellFormsEnv::TearDown();
  }

  TfrmCouchBaseView* open() {
    auto* w = dynamic_cast<TfrmCouchBaseView*>(frm->openDBWindow("Couchbase", connection, "MDIChildType"));
    QTest::qWait(5);
    return w;
  }
  void addDocuments(int count) {
    for (int i = 0; i < count; ++i)
      couch_detail::storeCouchbaseText(data, json{{"suite", suite}, {"n", i}, {"ID", "x"}}.dump(),
                                       suite + std::string("_").append(std::to_string(100 + i)), [](int) {});
  }
  std::string mine(const std::string& body) const {
    return "function(doc, meta) {\n  if (doc.suite == \"" + suite + "\") " + body + "\n}";
  }
  // A window whose query page shows what the map function body emits for
  // this test's documents of "default", without a row limit.
  TfrmCouchBaseView* openOnQuery(const std::string& body) {
    TfrmCouchBaseView* w = open();
    if (!w) return nullptr;
    w->seRowLimit->setText("0");
    w->cbCouchBaseList->setCurrentIndex(0);
    w->mQuery->setPlainText(QString::fromStdString(mine(body)));
    w->bRun->click();
    return w;
  }
  // The connection list holds this window's cluster and the second test
  // cluster (a copy's target), read again from its file.
  void listBothClusters() {
    const std::string second = json{{"dbtype", "Couchbase"}, {"protocol", "http"}, {"host", "127.0.0.1"},
                                    {"port", peerPort("couchbase2")},
                                    {"restport", std::atoi(peerValue("couchbase2", "restport").c_str())},
                                    {"user", ""}, {"password", ""}, {"proxyhost", ""}, {"proxyport", 0},
                                    {"proxyuser", ""}, {"proxypwd", ""}, {"proxyauthtype", "None"}}.dump();
    TConnListModel& list = frm->getConnList();
    list.appendConnection(connection);
    list.appendConnection(second);
    ASSERT_TRUE(frm->saveConnList(list));
  }
  // A document as the bucket's memcached holds it, or "(missing)".
  std::string storedText(const std::string& key) {
    TcpSocket direct;
    direct.connect("127.0.0.1", peerInt("memcachedport"), 5000);
    direct.writeAll("get " + key + "\r\n");
    if (direct.readLine() == "END") return "(missing)";
    return direct.readLine();
  }
  // When the JSON viewer opens next: takes the text it shows into shown,
  // replaces it with text (unless empty) and confirms with OK.
  static void confirmJsonView(QString& shown, const QString& text) {
    QTimer::singleShot(0, [&shown, text] {
      auto* viewer = qobject_cast<TfrmViewJSON*>(QApplication::activeModalWidget());
      ASSERT_NE(viewer, nullptr);
      shown = viewer->memoJSON->toPlainText();
      if (!text.isEmpty()) viewer->memoJSON->setPlainText(text);
      viewer->bOKClick();
    });
  }
  // When the JSON viewer opens next: shows its tree page, runs act on the
  // viewer and confirms with OK.
  static void onJsonTree(std::function<void(TfrmViewJSON&)> act) {
    QTimer::singleShot(0, [act = std::move(act)] {
      auto* viewer = qobject_cast<TfrmViewJSON*>(QApplication::activeModalWidget());
      ASSERT_NE(viewer, nullptr);
      viewer->pc->setCurrentWidget(viewer->tsTree);
      act(*viewer);
      viewer->bOKClick();
    });
  }
  // The tree row reached from the top by member names (list items by their
  // "<List Item n>" names), or nullptr.
  static GridRow* treeRow(const GridModel& tree, std::initializer_list<std::string> path) {
    GridRow* at = nullptr;
    for (const std::string& name : path) {
      GridRow* next = nullptr;
      const int count = at ? at->childCount() : tree.topRowCount();
      for (int i = 0; i < count && !next; ++i) {
        GridRow* r = at ? at->child(i) : tree.topRow(i);
        if (cellTextOf(r->value(kTreeNameColumn)) == name) next = r;
      }
      if (!next) return nullptr;
      at = next;
    }
    return at;
  }
  static std::string treeText(const GridModel& tree, std::initializer_list<std::string> path) {
    const GridRow* r = treeRow(tree, path);
    return r ? cellTextOf(r->value(kTreeValueColumn)) : "(no row)";
  }
  // When the JSON value editor opens next: runs act on it and confirms with
  // OK.
  static void onJsonEditor(std::function<void(TfrmJSON&)> act) {
    QTimer::singleShot(0, [act = std::move(act)] {
      auto* editor = qobject_cast<TfrmJSON*>(QApplication::activeModalWidget());
      ASSERT_NE(editor, nullptr);
      act(*editor);
      editor->bOKClick();
    });
  }
  QStringList messageTexts() const {
    QStringList out;
    for (const auto& m : messages) out << m.second;
    return out;
  }
  // Posts the window's query-page changes (Yes to the question) while the
  // proxy holds the data port's answer to the write that holds `held`, and
  // presses Cancel during that wait and again during the read back that
  // would settle it: the message says the outcome of that write is unknown.
  void postCancelledOnHeldAnswer(TfrmCouchBaseView* w, rudo::test::TcpProxy& proxy, const std::string& held) {
    answer = true;
    cancelHeldAnswer(
        proxy, held, "Waiting for the Couchbase data port...", "gets ", [w] { w->bPostChanges1->click(); },
        messages);
    ASSERT_EQ(messageTexts().size(), 2) << messageTexts().join("\n").toStdString();
    EXPECT_TRUE(messageTexts()[1].contains("is unknown")) << messageTexts()[1].toStdString();
  }

  std::unique_ptr<TfrmMain> frm;
  TDBWindowFactory previous;
  std::string connection;
  std::string suite;
  TcpSocket data;
  static inline int counter = 0;
};

TEST_F(CouchbaseWindow, OpensLoadsAndPages) {
  addDocuments(25);
  TfrmCouchBaseView* w = open();
  ASSERT_NE(w, nullptr);
  const std::string admin = std::to_string(peerPort("couchbase"));
  EXPECT_EQ(w->windowTitle().toStdString(), "Couchbase :: 127.0.0.1:" + admin);
  EXPECT_EQ(items(w->cbCouchBaseList).mid(0, 4), (QStringList{"default", "other", "secure", "zeroport"}));
  EXPECT_EQ(w->cbCouchBaseList->currentIndex(), -1);
  EXPECT_EQ(w->eSASLPwd->echoMode(), QLineEdit::Password);
  EXPECT_EQ(w->bucketPort, 0);

  // Picking a bucket loads its view page.
  w->seRowLimit->setText("10");
  w->eSASLPwd->setText("typed");
  w->cbCouchBaseList->setCurrentIndex(0);
  EXPECT_EQ(w->bucketPort, peerInt("dataport"));
  EXPECT_EQ(w->lHeaderCaption->text().toStdString(),
            "Couchbase :: default:" + peerValue("couchbase", "dataport") + " (127.0.0.1:" + admin + ")");
  EXPECT_TRUE(w->eSASLPwd->text().isEmpty());
  EXPECT_TRUE(w->eSASLPwd->isReadOnly());
  EXPECT_EQ(gridRowCount(w->viewGrid), 10);
  EXPECT_EQ(w->pc->currentWidget(), w->tsView);
  EXPECT_EQ(w->sbStatusPanel0->text(), "Bucket Status :: 10 documents loaded. ");

  // The query page: a map function with double quotes and line breaks,
  // paged by the row limit.
  w->mQuery->setPlainText(QString::fromStdString(mine("emit(meta.id, doc);")));
  w->bRun->click();
  EXPECT_EQ(gridRowCount(w->queryGrid), 10);
  EXPECT_EQ(captions(*w->queryGrid),
            (std::vector<std::string>{"id", "key", "suite", "n", "ID", kChangeStatusCaption}));
  EXPECT_TRUE(w->pQueryHeader->isEnabled());
  // Paging keeps the bucket status; the grid is hidden while rows are added.
  THideCounter hides;
  w->tlQuery->installEventFilter(&hides);
  w->bNextPage1->click();
  EXPECT_EQ(gridRowCount(w->queryGrid), 20);
  EXPECT_EQ(w->sbStatusPanel0->text(), "Bucket Status :: 20 documents loaded. ");
  w->bLast1->click();
  EXPECT_EQ(gridRowCount(w->queryGrid), 25);
  EXPECT_EQ(w->sbStatusPanel0->text(), "Bucket Status :: 25 documents loaded. ");
  EXPECT_EQ(hides.hidden, 2);
  EXPECT_TRUE(w->tlQuery->isVisible());
  w->tlQuery->removeEventFilter(&hides);
  w->bRun->click();
  EXPECT_EQ(gridRowCount(w->queryGrid), 10);
  EXPECT_EQ(w->sbStatusPanel0->text(), "Bucket Status :: 10 documents loaded. ");

  // Plain values: read-only, the edit panel disabled.
  w->mQuery->setPlainText(QString::fromStdString(mine("emit(meta.id, 1);")));
  w->bRun->click();
  EXPECT_EQ(captions(*w->queryGrid), (std::vector<std::string>{"id", "key", "value", kChangeStatusCaption}));
  EXPECT_FALSE(w->pQueryHeader->isEnabled());

  // "zeroport": the binary port, the password field editable.
  w->cbCouchBaseList->setCurrentIndex(3);
  EXPECT_EQ(w->bucketPort, 11211);
  EXPECT_FALSE(w->eSASLPwd->isReadOnly());
  // (a bucket of its own: this test's documents are in "default")
}

// The map function reaches the server as typed: a no-break space and a
// U+2028 (Shift+Enter) inside a string literal stay what they are, with or
// without a selection.
TEST_F(CouchbaseWindow, TypedMapFunctionReachesTheServerAsTyped) {
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"nbsp", "x\u00A0y"}, {"blank", "x y"}, {"ls", "x\u2028y"}, {"lf", "x\ny"}})
    couch_detail::storeCouchbaseText(data, json{{"suite", suite}, {"t", value}}.dump(), suite + "_" + key,
                                     [](int) {});
  TfrmCouchBaseView* w = open();
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("0");
  w->cbCouchBaseList->setCurrentIndex(0);
  const QString map = QString::fromStdString("function(doc, meta) {\n  if (doc.suite == \"" + suite +
                                             "\" &&\n      (doc.t === 'x\u00A0y' || doc.t === 'x") +
                      QChar::LineSeparator + "y')) emit(meta.id, 1);\n}";
  for (bool selection : {false, true}) {
    SCOPED_TRACE(selection);
    rudo::test::typeQuery(w->mQuery, map, selection ? "// other" : "");
    w->bRun->click();
    EXPECT_TRUE(messages.empty()) << messageTexts().join('\n').toStdString();
    std::vector<std::string> ids;
    for (int i = 0; i < w->queryGrid->topRowCount(); ++i)
      if (w->queryGrid->isShown(w->queryGrid->topRow(i))) ids.push_back(cellTextOf(w->queryGrid->topRow(i)->value(0)));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{suite + "_ls", suite + "_nbsp"}));
  }
}

TEST_F(CouchbaseWindow, PostsThroughTheBinaryDialectWithTheBucketsPassword) {
  SecureBucket sasl;
  TCouchbaseWriter& secure = sasl.writer;
  for (int i = 0; i < 2; ++i)
    secure.add(suite + std::string("_").append(std::to_string(i)), json{{"suite", suite}, {"n", i}}.dump());
  TfrmCouchBaseView* w = open();
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("0");
  w->cbCouchBaseList->setCurrentIndex(w->cbCouchBaseList->findText("secure"));
  ASSERT_EQ(w->bucketPort, 11211);
  ASSERT_FALSE(w->eSASLPwd->isReadOnly());
  w->mQuery->setPlainText(QString::fromStdString(mine("emit(meta.id, doc);")));
  messages.clear();
  w->bRun->click();
  ASSERT_EQ(gridRowCount(w->queryGrid), 2);
  // Loaded with the box empty: the rows are not read by key, and the load
  // says so. Documents without numbers a double cannot hold post as before.
  ASSERT_EQ(messageTexts().size(), 1) << messageTexts().join("\n").toStdString();
  EXPECT_TRUE(
      messageTexts()[0].startsWith("2 documents were not read by key (no SASL password was given for the "
                                   "bucket)."))
      << messageTexts()[0].toStdString();
  messages.clear();
  GridRow* row = w->queryGrid->topRow(0);
  const int n = memberColumnIndex(*w->queryGrid, "n");
  const std::string key = cellTextOf(row->value(0));
  w->queryGrid->setValue(row, n, Variant::ansiText("41"));
  w->queryGrid->markRowChanged(row);
  w->setPostUndoEnabled(w->queryGrid, true);

  answer = true;
  w->bPostChanges1->click();
  EXPECT_EQ(messageTexts(), QStringList{"You must specify SASL password for the bucket."});
  EXPECT_EQ(w->focusWidget(), w->eSASLPwd);
  messages.clear();
  w->eSASLPwd->setText("wrong");
  w->bPostChanges1->click();
  EXPECT_EQ(messageTexts(), (QStringList{"Are you sure to post data changes to the current bucket?",
                                         "Error performing SASL authentication for the bucket secure 0 of 1 "
                                         "changed row was posted; the other 1 stays marked."}));
  EXPECT_TRUE(w->bPostChanges1->isEnabled());
  messages.clear();
  w->eSASLPwd->setText("s3cret");
  w->bPostChanges1->click();
  EXPECT_EQ(messageTexts(), QStringList{"Are you sure to post data changes to the current bucket?"});
  EXPECT_FALSE(w->bPostChanges1->isEnabled());
  EXPECT_TRUE(w->queryGrid->changeList().empty());
  EXPECT_TRUE(w->queryGrid->column(0).readOnly);  // the "id" column
  std::string value;
  ASSERT_EQ(secure.client()->Get(key, value), 0);
  EXPECT_EQ(json::parse(value)["n"], 41);
}

// A post writes a changed document, and a changed value that is not JSON,
// with the flags the bucket holds it with (the mark of its kind that its
// writer gave it), over the text and the binary protocol.
TEST_F(CouchbaseWindow, APostKeepsTheFlagsAValueIsStoredWith) {
  // Buckets that hold few documents: the data page reads them all.
  const struct {
    const char* bucket;
    const char* password;
  } cases[] = {{"other", ""}, {"zeroport", "s3cret"}};
  // Port 11211 (the binary protocol) is the peer's data port meanwhile.
  struct DialsThePeer {
    DialsThePeer() { setCouchbaseBinaryDialPort(peerInt("dataport")); }
    ~DialsThePeer() { setCouchbaseBinaryDialPort(11211); }
  } dialsThePeer;
  constexpr unsigned kJsonFlags = 0x02000006, kBinaryFlags = 0x03000000;
  const std::string fresh("\x01\xfe new bytes", 12);
  // Stored in memcached as another client writes it, flags and all; the
  // flags and bytes a key holds.
  TcpSocket direct;
  direct.connect("127.0.0.1", peerInt("memcachedport"), 5000);
  auto setWithFlags = [&](const std::string& key, const std::string& bytes, unsigned flags) {
    direct.writeAll("set " + key + " " + std::to_string(flags) + " 0 " + std::to_string(bytes.size()) +
                    "\r\n" + bytes + "\r\n");
    ASSERT_EQ(direct.readLine(), "STORED");
  };
  auto storedWithFlags = [&](const std::string& key) {
    direct.writeAll("get " + key + "\r\n");
    const std::string head = direct.readLine();
    unsigned flags = 0;
    unsigned long long bytes = 0;
    char name[256];
    if (std::sscanf(head.c_str(), "VALUE %255s %u %llu", name, &flags, &bytes) != 3) return head;
    const std::string value = direct.readExact(static_cast<std::size_t>(bytes));
    direct.readExact(2);
    direct.readLine();  // END
    return std::to_string(flags) + " " + value;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bucket);
    const std::string prefix = std::string("bkt~") + c.bucket + "~";  // of the bucket's keys in memcached
    const std::string doc = suite + "_doc", value = suite + "_bin";
    ASSERT_NO_FATAL_FAILURE(setWithFlags(prefix + doc, R"({"name":"a","n":1})", kJsonFlags));
    ASSERT_NO_FATAL_FAILURE(setWithFlags(prefix + value, std::string("\x00\xff raw", 6), kBinaryFlags));
    TfrmCouchBaseView* w = open();
    ASSERT_NE(w, nullptr);
    w->seRowLimit->setText("0");
    w->eSASLPwd->setText(c.password);
    messages.clear();
    w->cbCouchBaseList->setCurrentIndex(w->cbCouchBaseList->findText(c.bucket));
    EXPECT_TRUE(messages.empty()) << messageTexts().join("\n").toStdString();
    GridModel* grid = w->viewGrid;
    int changed = 0;
    for (GridRow* row : shownGridRows(*grid)) {
      const std::string id = cellTextOf(row->value(0));
      if (id != doc && id != value) continue;
      const int column = memberColumnIndex(*grid, id == doc ? "name" : "value");
      ASSERT_GE(column, 0);
      const std::string typed =
          id == doc ? "b" : base64Encode(reinterpret_cast<const uint8_t*>(fresh.data()), fresh.size());
      ASSERT_TRUE(grid->setData(grid->indexOf(row, column), QString::fromStdString(typed), Qt::EditRole))
          << id;
      ++changed;
    }
    ASSERT_EQ(changed, 2);
    w->eSASLPwd->setText(c.password);
    answer = true;
    messages.clear();
    w->bPostChanges->click();
    EXPECT_EQ(messageTexts().size(), 1) << messageTexts().join("\n").toStdString();
    EXPECT_TRUE(grid->changeList().empty());
    EXPECT_EQ(storedWithFlags(prefix + doc), std::to_string(kJsonFlags) + R"( {"name":"b","n":1})");
    EXPECT_EQ(storedWithFlags(prefix + value), std::to_string(kBinaryFlags) + " " + fresh);
    delete frm->mdiArea->subWindowList().front();
  }
}

// Rows of the query page go back to the bucket they were read from, also
// after the window was switched to another bucket holding the same
// document, which would take the post.
TEST_F(CouchbaseWindow, QueryRowsArePostedToTheBucketTheyWereReadFrom) {
  const std::string key = suite + "_k", text = json{{"suite", suite}, {"n", 1}}.dump();
  ASSERT_TRUE(couch_detail::storeCouchbaseText(data, text, key, [](int) {}));
  // The same document in "other", whose keys the peer's memcached holds
  // behind the bucket's prefix.
  const std::string otherKey = "bkt~other~" + key;
  {
    TcpSocket direct;
    direct.connect("127.0.0.1", peerInt("memcachedport"), 5000);
    direct.writeAll("set " + otherKey + " 0 0 " + std::to_string(text.size()) + "\r\n" + text + "\r\n");
    ASSERT_EQ(direct.readLine(), "STORED");
  }
  TfrmCouchBaseView* w = openOnQuery("emit(meta.id, doc);");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(gridRowCount(w->queryGrid), 1);
  GridRow* row = w->queryGrid->topRow(0);
  w->queryGrid->setValue(row, memberColumnIndex(*w->queryGrid, "n"), Variant::ansiText("2"));
  w->queryGrid->markRowChanged(row);
  w->cbCouchBaseList->setCurrentIndex(w->cbCouchBaseList->findText("other"));
  w->setPostUndoEnabled(w->queryGrid, true);
  answer = true;
  messages.clear();
  w->bPostChanges1->click();
  EXPECT_EQ(messageTexts(), QStringList{"Are you sure to post data changes to the bucket default?"});
  EXPECT_EQ(json::parse(storedText(key))["n"], 2);
  EXPECT_EQ(storedText(otherKey), text);
}

// What the window writes to the bucket shown (a post of the view page's
// rows, an import) goes through that bucket's data port, also when the last
// load was a further page of the query page's rows, read from another
// bucket through its own port.
TEST_F(CouchbaseWindow, WritesToTheBucketShownGoThroughItsPortAfterAnotherBucketsPage) {
  const QTemporaryDir dir;
  auto previousChooser =
      JsonFormHooks::setFileChooser([&dir](const TFileChoice&) { return dir.filePath("in.jsn"); });
  struct Restore {
    JsonFormHooks::FileChooser chooser;
    ~Restore() { JsonFormHooks::setFileChooser(std::move(chooser)); }
  } restore{std::move(previousChooser)};
  const std::string key = suite + "_k", imported = suite + "_i";
  const std::string inDefault = json{{"suite", suite}, {"n", 1}, {"in", "default"}}.dump();
  const std::string inOther = json{{"suite", suite}, {"n", 1}, {"in", "other"}}.dump();
  const std::string otherKey = "bkt~other~" + key;
  {
    QFile in(dir.filePath("in.jsn"));
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(QByteArray::fromStdString(json{{"id", imported}, {"n", 5}}.dump() + "\n"));
  }
  struct Case {
    const char* how;
    std::function<void(TfrmCouchBaseView*)> write;
    std::function<void()> check;
  };
  const std::vector<Case> cases = {
      {"post of a view row",
       [&](TfrmCouchBaseView* w) {
         GridRow* row = nullptr;
         for (int i = 0; i < w->viewGrid->topRowCount() && !row; ++i)
           if (cellTextOf(w->viewGrid->topRow(i)->value(memberColumnIndex(*w->viewGrid, "id"))) == key)
             row = w->viewGrid->topRow(i);
         ASSERT_NE(row, nullptr);
         // Typed as the user does, who then clicks the row's id cell.
         w->pc->setCurrentWidget(w->tsView);
         w->viewGrid->setFocusedRow(row);
         const int n = memberColumnIndex(*w->viewGrid, "n");
         ASSERT_NE(rudo::test::typeWithoutLeaving(w->tlView, w->viewGrid->indexOf(row, n), "2"), nullptr);
         const QModelIndex id = w->viewGrid->indexOf(row, memberColumnIndex(*w->viewGrid, "id"));
         QTest::mouseClick(w->tlView->viewport(), Qt::LeftButton, {}, w->tlView->visualRect(id).center());
         ASSERT_EQ(w->viewGrid->changeList(), std::vector<GridRow*>{row});
         w->bPostChanges->click();
         EXPECT_EQ(messageTexts(), QStringList{"Are you sure to post data changes to the current bucket?"})
             << messageTexts().join("\n").toStdString();
       },
       [&] {
         const json stored = json::parse(storedText(otherKey));
         EXPECT_EQ(stored["n"], 2);
         EXPECT_EQ(stored["in"], "other");
         EXPECT_EQ(storedText(key), inDefault);
       }},
      {"import",
       [&](TfrmCouchBaseView* w) {
         w->bLoadFromJson->click();
         ASSERT_EQ(messageTexts().size(), 2) << messageTexts().join("\n").toStdString();
         EXPECT_EQ(messageTexts().at(1), "1 objects have been imported to the bucket other");
       },
       [&] {
         const std::string stored = storedText("bkt~other~" + imported);
         ASSERT_NE(stored, "(missing)");
         EXPECT_EQ(json::parse(stored)["n"], 5);
         EXPECT_EQ(storedText(imported), "(missing)");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ASSERT_TRUE(couch_detail::storeCouchbaseText(data, inDefault, key, [](int) {}));
    {
      TcpSocket direct;
      direct.connect("127.0.0.1", peerInt("memcachedport"), 5000);
      direct.writeAll("set " + otherKey + " 0 0 " + std::to_string(inOther.size()) + "\r\n" + inOther +
                      "\r\n");
      ASSERT_EQ(direct.readLine(), "STORED");
    }
    // The query page shows this test's document of "default"; the window
    // then shows "other", and a further page of the query's rows is read
    // from "default".
    TfrmCouchBaseView* w = openOnQuery("emit(meta.id, doc);");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(gridRowCount(w->queryGrid), 1);
    w->cbCouchBaseList->setCurrentIndex(w->cbCouchBaseList->findText("other"));
    w->bNextPage1->click();
    answer = true;
    messages.clear();
    c.write(w);
    c.check();
    delete w->parentWidget();
  }
}

TEST_F(CouchbaseWindow, ImportsExportsAndCopiesABucket) {
  setCouchbaseBinaryDialPort(peerInt("dataport"));
  const QTemporaryDir dir;
  auto previousChooser = JsonFormHooks::setFileChooser([&dir](const TFileChoice&) { return dir.filePath("in.jsn"); });
  struct Restore {
    JsonFormHooks::FileChooser chooser;
    ~Restore() {
      setCouchbaseBinaryDialPort(11211);
      JsonFormHooks::setFileChooser(std::move(chooser));
    }
  } restore{std::move(previousChooser)};
  {
    QFile in(dir.filePath("in.jsn"));
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(QByteArray::fromStdString(suite == "" ? "" : "{\"id\":\"" + suite + "_a\",\"n\":1,\"key\":0}\n{\"id\":\"" +
                                         suite + "_b\",\"n\":2}\n"));
  }
  {
    // The copy's attributes come from the bucket's first document: "secure" holds only this test's.
    THttpCli view;
    view.URL = "http://127.0.0.1:" + peerValue("couchbase", "restport");
    int skip = 0;
    const json all = json::parse(queryCouchbaseTempView(&view, nullptr, "secure", "", defaultMapFunction(), 0, skip, false));
    TcpSocket unused;
    TCouchbaseWriter secure(unused);
    secure.open("127.0.0.1", 11211, "secure", "s3cret", 5000);
    for (const json& row : all["rows"]) secure.remove(row["id"].get<std::string>());
  }
  ASSERT_NO_FATAL_FAILURE(listBothClusters());
  TfrmCouchBaseView* w = open();
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("0");
  answer = true;

  // Import into "secure" (binary, its password).
  w->cbCouchBaseList->setCurrentIndex(w->cbCouchBaseList->findText("secure"));
  messages.clear();
  w->bLoadFromJson->click();
  EXPECT_EQ(messageTexts(), QStringList{"You must specify SASL password for the bucket."});
  w->eSASLPwd->setText("s3cret");
  messages.clear();
  w->bLoadFromJson->click();
  ASSERT_EQ(messageTexts().size(), 2);
  EXPECT_EQ(messageTexts().at(1), "2 objects have been imported to the bucket secure");
  w->bRefresh->click();
  EXPECT_GE(gridRowCount(w->viewGrid), 2);

  // Export with only "id" and "n", read by key with the bucket's password.
  w->eSASLPwd->setText("s3cret");
  w->bSaveToJSONClick();
  ASSERT_TRUE(w->popupSaveToJSON->isVisible());
  EXPECT_EQ(w->lbAttrList->item(0)->text(), "id");
  w->cbExportAllAttr->setChecked(false);
  for (int i = 0; i < w->lbAttrList->count(); ++i)
    if (w->lbAttrList->item(i)->text() != "id") w->lbAttrList->item(i)->setCheckState(Qt::Unchecked);
  w->eJSONFile->setText(dir.filePath("out.jsn"));
  messages.clear();
  w->popupSaveToJSONButtonClick(1);
  EXPECT_TRUE(messageTexts().isEmpty()) << messageTexts().join("|").toStdString();
  EXPECT_FALSE(w->popupSaveToJSON->isVisible());
  QFile out(dir.filePath("out.jsn"));
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  const QByteArray text = out.readAll();
  EXPECT_TRUE(text.contains(QByteArray::fromStdString("{\r\n    \"id\":\"" + suite + "_a\"\r\n}\r\n"))) << text.toStdString();

  // Copy into the second cluster's "other"; the attribute "n" left out.
  w->bCopyClick();
  EXPECT_EQ(w->pc->currentWidget(), w->tsCopy);
  EXPECT_EQ(w->lSrcCopy->text(), "Source Bucket :: secure");
  ASSERT_EQ(w->cbTargetConn->count(), 2);
  ASSERT_GE(w->tlCopy->topLevelItemCount(), 1);
  for (int i = 0; i < w->tlCopy->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = w->tlCopy->topLevelItem(i);
    EXPECT_EQ(item->text(1), "Y");
    if (item->text(0) == "n") {
      // The mark beside the box follows it.
      item->setCheckState(1, Qt::Unchecked);
      EXPECT_EQ(item->text(1), "N");
      item->setCheckState(1, Qt::Checked);
      EXPECT_EQ(item->text(1), "Y");
      item->setCheckState(1, Qt::Unchecked);
    }
  }
  w->cbTargetConn->setCurrentIndex(0);  // this cluster
  w->cbTargetBucket->setCurrentIndex(w->cbTargetBucket->findText("secure"));
  messages.clear();
  w->bStartCopyClick();
  EXPECT_EQ(messageTexts(), QStringList{"Source and target buckets must be different."});
  w->cbTargetBucket->setCurrentIndex(w->cbTargetBucket->findText("zeroport"));
  messages.clear();
  w->bStartCopyClick();
  EXPECT_EQ(messageTexts(), QStringList{"You must specify SASL password for the target bucket."});
  EXPECT_EQ(w->focusWidget(), w->eTargetBucketPwd);
  w->cbTargetConn->setCurrentIndex(1);
  EXPECT_EQ(w->cbTargetBucket->itemText(0), "default");
  w->cbTargetBucket->setCurrentIndex(w->cbTargetBucket->findText("other"));
  messages.clear();
  w->bStartCopyClick();
  ASSERT_EQ(messageTexts().size(), 2) << messageTexts().join("|").toStdString();
  EXPECT_TRUE(messageTexts().at(1).endsWith(" objects have been copied to the bucket other"));
  THttpCli view;
  view.URL = "http://127.0.0.1:" + peerValue("couchbase2", "restport");
  int skip = 0;
  const json copied = json::parse(queryCouchbaseTempView(&view, nullptr, "other", "", defaultMapFunction(), 0, skip, false));
  bool found = false;
  for (const json& row : copied["rows"])
    if (row["id"] == suite + "_a") {
      found = true;
      EXPECT_EQ(row["value"], json({{"id", suite + "_a"}}));
    }
  EXPECT_TRUE(found);
  w->bCancelCopyClick();
  EXPECT_EQ(w->pc->currentWidget(), w->tsView);
}

// A bucket export cancelled part-way leaves the file the user chose as it
// was and says so; a complete export then replaces it.
TEST_F(CouchbaseWindow, ACancelledExportLeavesTheChosenFileAsItWas) {
  addDocuments(30);
  TfrmCouchBaseView* w = open();
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("5");
  w->cbCouchBaseList->setCurrentIndex(w->cbCouchBaseList->findText("default"));
  rudo::test::TempDir dir;
  const std::filesystem::path file = dir.path() / "bucket.jsn";
  const auto exportTo = [&] {
    w->bSaveToJSONClick();
    w->eJSONFile->setText(QString::fromStdString(file.string()));
    w->popupSaveToJSONButtonClick(1);
  };
  for (const bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "over a file" : "no file");
    std::filesystem::remove(file);
    if (existed) rudo::test::writeFileBytes(file, "{\r\n    \"earlier\":\"export\"\r\n}\r\n");
    const rudo::test::FolderState before = rudo::test::FolderState::of(file);
    messages.clear();
    {
      rudo::test::OnProgressStatus tenth("Export Progress :: 10 of ");
      exportTo();
      EXPECT_TRUE(tenth.seen());
    }
    EXPECT_EQ(rudo::test::FolderState::of(file), before);
    EXPECT_EQ(messageTexts(), QStringList{QString::fromStdString(
                                  "The export was cancelled. " +
                                  (existed ? "The file " + file.string() + " is as it was before the export."
                                           : "No file " + file.string() + " was made."))});
    EXPECT_EQ(messages.back().first, TMessageKind::Information);
    EXPECT_TRUE(w->isEnabled());

    w->popupSaveToJSON->hide();
    messages.clear();
    exportTo();
    EXPECT_TRUE(messages.empty()) << messageTexts().join("\n").toStdString();
    EXPECT_NE(rudo::test::FolderState::of(file).bytes.find(suite + "_129"), std::string::npos);
  }
}

// An import whose write gets no answer and cannot be read back (Cancel
// during the wait, the write having reached the data port, and again during
// the read back; the data port gone at the write) counts the objects known
// to be stored and names the one whose outcome is not known, never as
// imported nor as refused.
TEST_F(CouchbaseWindow, AnImportWhoseWriteGetsNoAnswerSaysItsOutcomeIsUnknown) {
  httpTimeout = 20;
  const QTemporaryDir dir;
  const QString path = dir.filePath("in.jsn");
  auto previousChooser = JsonFormHooks::setFileChooser([&path](const TFileChoice&) { return path; });
  struct Restore {
    JsonFormHooks::FileChooser chooser;
    ~Restore() { JsonFormHooks::setFileChooser(std::move(chooser)); }
  } restore{std::move(previousChooser)};
  struct Case {
    const char* how;
    std::function<void(rudo::test::TcpProxy&)> arm;
    bool cancel;  // Cancel during the wait and during its read back
    bool stored;  // the write in flight reached the bucket
  };
  const std::vector<Case> cases = {
      {"Cancel during the wait and its read back", {}, true, true},
      {"data port gone at the write", [](rudo::test::TcpProxy& p) { p.stopOnRequest("second-record"); },
       false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string tag = suite + "_i" + std::to_string(++n);
    std::ofstream(path.toStdString(), std::ios::binary | std::ios::trunc)
        << json{{"id", tag + "a"}, {"v", "first"}}.dump() << "\n"
        << json{{"id", tag + "b"}, {"v", "second-record"}}.dump() << "\n"
        << json{{"id", tag + "c"}, {"v", "third"}}.dump() << "\n";
    rudo::test::TcpProxy proxy(peerInt("dataport"));
    const DefaultDataPortAt through(proxy.port());
    TfrmCouchBaseView* w = open();
    ASSERT_NE(w, nullptr);
    w->cbCouchBaseList->setCurrentIndex(w->cbCouchBaseList->findText("default"));
    ASSERT_EQ(w->bucketPort, proxy.port());
    answer = true;
    messages.clear();
    const auto import = [&] { w->bLoadFromJson->click(); };
    if (c.cancel) {
      cancelHeldAnswer(proxy, "second-record", "", "gets ", import, messages);
    } else {
      c.arm(proxy);
      rudo::test::runAsUserCommand(import, messages);
    }
    ASSERT_EQ(messageTexts().size(), 3) << messageTexts().join("\n").toStdString();
    EXPECT_EQ(messages[1].first, TMessageKind::Error);
    EXPECT_TRUE(messageTexts()[1].endsWith(QString::fromStdString(
        "\r\nWhether the document with key " + tag +
        "b was imported is not known: the server's answer did not come. The objects after it were not imported.")))
        << messageTexts()[1].toStdString();
    EXPECT_EQ(messageTexts()[2], "1 objects have been imported to the bucket default");
    EXPECT_EQ(json::parse(storedText(tag + "a"))["v"], "first");
    if (c.stored) {
      EXPECT_EQ(json::parse(storedText(tag + "b"))["v"], "second-record");
    } else {
      EXPECT_EQ(storedText(tag + "b"), "(missing)");
    }
    EXPECT_EQ(storedText(tag + "c"), "(missing)");
    EXPECT_TRUE(w->isEnabled());
    QApplication::processEvents();  // the command has ended
    delete frm->mdiArea->subWindowList().front();
  }
}

// An import whose write's answer is lost (the answer late past the
// time-out, the write lost on its way, either with the user's Cancel during
// the wait) reads the key back before it counts anything, after a Cancel on
// a wait of its own: stored as sent, the document is counted as imported;
// not stored, it is said not to be imported. Either way the import ends
// there, and the objects after it are not sent.
// An import the user cancels between two records keeps its closing message
// (the count, the documents left alone because their keys exist) and adds
// that it was cancelled after that record, counted in the file (an object
// without "id" among them), and the records after it were not imported.
// The bucket holds each object before the cancel byte for byte as the file
// writes it, the kept key as it was, and nothing after. The Cancel is taken
// after every record, not only where the progress counts ten more.
TEST_F(CouchbaseWindow, AnImportCancelledBetweenRecordsSaysItWasCancelled) {
  const QTemporaryDir dir;
  const QString path = dir.filePath("in.jsn");
  auto previousChooser = JsonFormHooks::setFileChooser([&path](const TFileChoice&) { return path; });
  struct Restore {
    JsonFormHooks::FileChooser chooser;
    ~Restore() { JsonFormHooks::setFileChooser(std::move(chooser)); }
  } restore{std::move(previousChooser)};
  TfrmCouchBaseView* w = open();
  ASSERT_NE(w, nullptr);
  w->cbCouchBaseList->setCurrentIndex(w->cbCouchBaseList->findText("default"));
  for (const int last : {2, 10}) {
    SCOPED_TRACE("cancelled after record " + std::to_string(last));
    const std::string run = suite + "_r" + std::to_string(last);
    const auto keyOf = [&](int i) { return run + (i < 10 ? "_0" : "_") + std::to_string(i); };
    const std::string kept = R"({"suite":")" + suite + R"(","kept":true})";
    couch_detail::storeCouchbaseText(data, kept, keyOf(5), [](int) {});
    std::vector<std::string> lines;
    {
      std::ofstream out(path.toStdString(), std::ios::binary);
      for (int i = 1; i <= 20; ++i) {
        lines.push_back(i == 3 ? R"({"no":"id"})"
                               : R"({"id":")" + keyOf(i) +
                                     R"(","n":1.50,"big":123456789012345678901234567890,)" +
                                     R"("s":"\u00e9 \"q\"","a":[true,null,{"e":-0.0}]})");
        out << lines.back() << "\n";
      }
    }
    answer = true;
    messages.clear();
    {
      rudo::test::CancelOnceStored at([&] { return storedText(keyOf(last)) != "(missing)"; });
      rudo::test::runAsUserCommand([&] { w->bLoadFromJson->click(); }, messages);
      EXPECT_TRUE(at.pressed());
    }
    ASSERT_EQ(messageTexts().size(), 2) << messageTexts().join("\n").toStdString();
    EXPECT_EQ(messages[1].first, TMessageKind::Information);
    // One line break throughout: CR LF, as the window's other messages. The
    // tenth record: eight stored, the third without "id", the fifth kept.
    const std::string said = messageTexts()[1].toStdString();
    EXPECT_EQ(said, last == 2
                        ? "2 objects have been imported to the bucket default\r\nThe import was cancelled "
                          "after record 2; the records after it were not imported."
                        : "8 objects have been imported to the bucket default\r\n1 documents were not "
                          "imported: their keys already exist in the bucket default (" +
                              keyOf(5) +
                              ").\r\nThe import was cancelled after record 10; the records after it were "
                              "not imported.");
    for (size_t at = said.find('\n'); at != std::string::npos; at = said.find('\n', at + 1))
      EXPECT_TRUE(at > 0 && said[at - 1] == '\r') << "a lone LF at " << at;
    for (int i = 1; i <= 20; ++i) {
      SCOPED_TRACE(keyOf(i));
      if (i == 3) continue;
      EXPECT_EQ(storedText(keyOf(i)), i == 5      ? kept
                                      : i <= last ? lines[static_cast<size_t>(i - 1)]
                                                  : "(missing)");
    }
    EXPECT_TRUE(w->isEnabled());
  }
}

TEST_F(CouchbaseWindow, AnImportWhoseAnswerIsLostReadsTheDocumentBack) {
  const QTemporaryDir dir;
  const QString path = dir.filePath("in.jsn");
  auto previousChooser = JsonFormHooks::setFileChooser([&path](const TFileChoice&) { return path; });
  struct Restore {
    JsonFormHooks::FileChooser chooser;
    ~Restore() { JsonFormHooks::setFileChooser(std::move(chooser)); }
  } restore{std::move(previousChooser)};
  struct Case {
    const char* how;
    std::function<void(rudo::test::TcpProxy&)> arm;
    bool stored;  // the write in flight reached the bucket
    bool cancel;  // Cancel during the wait, else a time-out
  };
  const std::vector<Case> cases = {
      {"answer late past the time-out",
       [](rudo::test::TcpProxy& p) { p.holdAnswerTo("second-record", 600000); }, true, false},
      {"write lost on its way", [](rudo::test::TcpProxy& p) { p.dropRequestsFrom("second-record"); }, false,
       false},
      {"answer held, Cancel during the wait",
       [](rudo::test::TcpProxy& p) { p.holdAnswerTo("second-record", 600000); }, true, true},
      {"write lost on its way, Cancel during the wait",
       [](rudo::test::TcpProxy& p) { p.dropRequestsFrom("second-record"); }, false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    httpTimeout = c.cancel ? 20 : 1;
    const std::string tag = suite + "_r" + std::to_string(++n);
    std::ofstream(path.toStdString(), std::ios::binary | std::ios::trunc)
        << json{{"id", tag + "a"}, {"v", "first"}}.dump() << "\n"
        << json{{"id", tag + "b"}, {"v", "second-record"}}.dump() << "\n"
        << json{{"id", tag + "c"}, {"v", "third"}}.dump() << "\n";
    rudo::test::TcpProxy proxy(peerInt("dataport"));
    const DefaultDataPortAt through(proxy.port());
    TfrmCouchBaseView* w = open();
    ASSERT_NE(w, nullptr);
    w->cbCouchBaseList->setCurrentIndex(w->cbCouchBaseList->findText("default"));
    ASSERT_EQ(w->bucketPort, proxy.port());
    c.arm(proxy);
    answer = true;
    messages.clear();
    {
      // The wait for the write's answer: the read back waits on its own.
      std::optional<rudo::test::ServerWaitCheck> check;
      if (c.cancel) {
        check.emplace("");
        check->ready = [&proxy] { return proxy.holdsTaken() > 0 || proxy.dropsTaken() > 0; };
      }
      rudo::test::runAsUserCommand([&] { w->bLoadFromJson->click(); }, messages);
      if (check) check->expectSeen();
    }
    proxy.holdAnswerTo("", 0);
    proxy.dropRequestsFrom("");
    ASSERT_EQ(messageTexts().size(), 3) << messageTexts().join("\n").toStdString();
    EXPECT_EQ(messages[1].first, TMessageKind::Error);
    EXPECT_TRUE(messageTexts()[1].endsWith(QString::fromStdString(
        "\r\nThe document with key " + tag + "b was " + (c.stored ? "" : "not ") +
        "imported, as reading it back shows. The objects after it were not imported.")))
        << messageTexts()[1].toStdString();
    EXPECT_EQ(messageTexts()[2],
              QString(c.stored ? "2" : "1") + " objects have been imported to the bucket default");
    EXPECT_EQ(json::parse(storedText(tag + "a"))["v"], "first");
    if (c.stored) {
      EXPECT_EQ(json::parse(storedText(tag + "b"))["v"], "second-record");
    } else {
      EXPECT_EQ(storedText(tag + "b"), "(missing)");
    }
    EXPECT_EQ(storedText(tag + "c"), "(missing)");
    EXPECT_TRUE(w->isEnabled());
    QApplication::processEvents();  // the command has ended
    delete frm->mdiArea->subWindowList().front();
  }
}

TEST_F(CouchbaseWindow, BucketAdministrationAndAttributes) {
  TfrmCouchBaseView* w = open();
  ASSERT_NE(w, nullptr);
  QStringList actions;
  for (QAction* a : {w->actRefreshBucket, w->actCreateBucket, w->actDropBucket, w->actCompactBucket,
                     w->actFlushBucket, w->actAddDocAttribute, w->actExportJSON, w->actImportJSON})
    actions << a->text() + " " + a->property("imageIndex").toString();
  EXPECT_EQ(actions, (QStringList{"Refresh Bucket 23", "Create Bucket 22", "Drop Bucket 21", "Compact Bucket 26",
                                  "Flush Bucket 34", "Add Doc Attribute 58", "Export Data To JSON File 31",
                                  "Import Data From JSON File 32"}));
  EXPECT_EQ(w->bAddRec1->toolTip(), "Add document");
  EXPECT_EQ(w->bLast->toolTip(), "Go to last document");
  answer = true;

  // Without a bucket: refused on the query page too; Add on a grid without columns.
  w->pc->setCurrentWidget(w->tsQuery);
  for (QToolButton* b : {w->bAddRec1, w->bDelRec1, w->bClearData1, w->bUndoChanges1}) {
    messages.clear();
    w->bAddRowClick(b);
    w->bDelRowClick(b);
    w->bClearDataClick(b);
    w->bUndoChangesClick(b);
    EXPECT_EQ(messageTexts(), QStringList(4, "Bucket is not selected."));
  }

  // Create with the defaults: listed, selected and loaded.
  const std::string name = "c" + suite;
  w->bCreateNewBucketClick();
  EXPECT_EQ(w->pc->currentWidget(), w->tsNewBucket);
  EXPECT_TRUE(w->vgNewBucketPwd1->isReadOnly());
  w->vgNewBucketName->setText(QString::fromStdString(" " + name + " "));
  messages.clear();
  w->bCFApplyClick();
  EXPECT_EQ(messageTexts(), (QStringList{QString::fromStdString("The bucket " + name + " has been created."),
                                         "No data found in the bucket."}));
  EXPECT_EQ(w->cbCouchBaseList->currentText().toStdString(), name);
  messages.clear();
  w->bCFApplyClick();
  EXPECT_EQ(messageTexts(), QStringList{QString::fromStdString("Unable to create bucket. The bucket " + name +
                                                               " already exists.")})
      << messageTexts().join("|").toStdString();

  // Add on a grid without columns (the query grid, never loaded): the
  // message and the pop-up.
  w->pc->setCurrentWidget(w->tsQuery);
  messages.clear();
  w->bAddRowClick(w->bAddRec1);
  EXPECT_EQ(messageTexts(), QStringList{"Add document attributes before inserting new document."});
  EXPECT_TRUE(w->popupNewAttr->isVisible());
  w->popupNewAttrButtonClick(0);
  // "ID" is reserved; "Key" is accepted on the view page.
  w->pc->setCurrentWidget(w->tsView);
  messages.clear();
  for (const char* attr : {"", " ID ", "Key", "key"}) {
    w->eNewAttrName->setText(attr);
    w->popupNewAttrButtonClick(1);
  }
  EXPECT_EQ(messageTexts(), (QStringList{"Atribute name is not specified.",
                                         "Unable to specify reserved attribute name id.", "Attrubute already exists."}));
  EXPECT_GE(memberColumnIndex(*w->viewGrid, "Key"), 0);
  w->popupNewAttrButtonClick(0);
  messages.clear();
  w->bAddRowClick(w->bAddRow);
  EXPECT_TRUE(messageTexts().isEmpty());
  EXPECT_EQ(w->viewGrid->changeList().size(), 1u);

  // Drop: "default" in any letter case is refused; the new bucket goes.
  w->cbCouchBaseList->setCurrentIndex(0);
  messages.clear();
  w->bDropBucketClick();
  EXPECT_EQ(messageTexts(), QStringList{"Unable to drop default bucket."});
  w->cbCouchBaseList->setCurrentIndex(w->cbCouchBaseList->findText(QString::fromStdString(name)));
  messages.clear();
  w->bDropBucketClick();
  EXPECT_EQ(messageTexts(), (QStringList{QString::fromStdString("Are you sure to drop bucket " + name + " ?"),
                                         QString::fromStdString("The bucket " + name + " has been dropped.")}));
  EXPECT_EQ(w->cbCouchBaseList->findText(QString::fromStdString(name)), -1);
  EXPECT_EQ(w->cbCouchBaseList->currentIndex(), -1);
  EXPECT_EQ(w->viewGrid->columnCount(), 1);  // emptied: only the status column

  // Flush of a bucket without flush; compact.
  w->cbCouchBaseList->setCurrentIndex(w->cbCouchBaseList->findText("other"));
  messages.clear();
  w->bClearBucketClick();
  ASSERT_EQ(messageTexts().size(), 2);
  EXPECT_TRUE(messageTexts().at(1).startsWith("Unable to flush bucket. Error code: 400 Bad Request ")) << messageTexts().at(1).toStdString();
  messages.clear();
  w->bCompactDBClick();
  EXPECT_EQ(messageTexts(), (QStringList{"Are you sure to compact bucket other ?",
                                         "Compaction job for the bucket other has been submitted."}));

  // On the query page the view's "key" column exists.
  w->bRun->click();
  w->pc->setCurrentWidget(w->tsQuery);
  messages.clear();
  w->eNewAttrName->setText("Key");
  w->popupNewAttrButtonClick(1);
  EXPECT_EQ(messageTexts(), QStringList{"Attrubute already exists."});
}

// A bucket command whose answer is lost (the cluster did it): the bucket is
// read back before anything is said, after a Cancel (on a wait of its own)
// as after a time-out, and the bucket read back settles it. A second Cancel,
// during the read back, leaves the outcome unknown. What a flush or a
// compaction did cannot be read back: it is told as unknown. A gateway's
// own answer (502, 504) in the cluster's place is no answer of the cluster:
// it is settled the same way, whether the gateway passed the request on or
// not.
TEST_F(CouchbaseWindow, ABucketCommandWhoseAnswerIsLostIsSettledByTheBucket) {
  THttpCli admin;
  admin.URL = "http://127.0.0.1:" + std::to_string(peerPort("couchbase"));
  auto there = [&](const std::string& bucket) {
    return httpSendOnce(&admin, nullptr, "GET", couchbaseBucketPath(bucket)).status == 200;
  };
  const std::string cancelled = "x" + suite, timedOut = "y" + suite, created = "z" + suite,
                    flushed = "f" + suite, readBackCancelled = "r" + suite, createCancelled = "c" + suite,
                    gatewayDropped = "g" + suite, gatewayKept = "h" + suite, gatewayCreated = "k" + suite;
  for (const std::string& bucket :
       {cancelled, timedOut, flushed, readBackCancelled, gatewayDropped, gatewayKept})
    ASSERT_EQ(httpSendOnce(&admin, nullptr, "POST", "/pools/default/buckets",
                           "name=" + bucket + "&authType=sasl&saslPassword=p&ramQuotaMB=100&flushEnabled=1",
                           "application/x-www-form-urlencoded")
                  .status,
              202);
  rudo::test::TcpProxy proxy(peerPort("couchbase"));
  json through = json::parse(connection);
  through["port"] = proxy.port();
  connection = through.dump();
  TfrmCouchBaseView* w = open();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->cli);
  auto pickBucket = [&](const std::string& bucket) {
    const int i = w->cbCouchBaseList->findText(QString::fromStdString(bucket));
    ASSERT_GE(i, 0) << bucket;
    w->cbCouchBaseList->setCurrentIndex(i);
  };
  auto listed = [&](const std::string& bucket) {
    return w->cbCouchBaseList->findText(QString::fromStdString(bucket)) >= 0;
  };
  const struct {
    const char* what;
    std::function<void()> act;
    std::string held;               // a part of the request whose answer is lost
    int cancels;                    // 1: Cancel during the wait, 2: and during the read back; 0: a time-out
    std::vector<std::string> said;  // the last one: its beginning
    std::string bucket;
    bool stored, listed;  // the cluster has the bucket, the window lists it
    int gateway = 0;      // the gateway's status answering the request holding `held`
    bool forwarded = false;  // ... after the cluster carried it out
  } cases[] = {
      {"drop cancelled",
       [&] { w->bDropBucketClick(); },
       "DELETE /pools/default/buckets/" + cancelled,
       1,
       {"Are you sure to drop bucket " + cancelled + " ?", "The bucket " + cancelled + " has been dropped."},
       cancelled,
       false,
       false},
      {"drop cancelled, and its read back",
       [&] { w->bDropBucketClick(); },
       "DELETE /pools/default/buckets/" + readBackCancelled,
       2,
       {"Are you sure to drop bucket " + readBackCancelled + " ?",
        "Whether the bucket " + readBackCancelled +
            " was dropped is unknown (Error: " + kServerWaitCancelled + "); reading it back failed: "},
       readBackCancelled,
       false,
       true},
      {"drop timed out",
       [&] { w->bDropBucketClick(); },
       "DELETE /pools/default/buckets/" + timedOut,
       0,
       {"Are you sure to drop bucket " + timedOut + " ?", "The bucket " + timedOut + " has been dropped."},
       timedOut,
       false,
       false},
      {"create timed out",
       [&] {
         w->bCreateNewBucketClick();
         w->vgNewBucketName->setText(QString::fromStdString(created));
         w->vgNewBucketAuthType->setCurrentText("Sasl");
         w->vgNewBucketAuthTypeEditPropertiesChange();
         w->vgNewBucketPwd1->setText("p");
         w->vgNewBucketPwd2->setText("p");
         w->bCFApplyClick();
       },
       "name=" + created,
       0,
       {"The bucket " + created + " has been created."},
       created,
       true,
       true},
      {"create cancelled",
       [&] {
         w->bCreateNewBucketClick();
         w->vgNewBucketName->setText(QString::fromStdString(createCancelled));
         w->vgNewBucketAuthType->setCurrentText("Sasl");
         w->vgNewBucketAuthTypeEditPropertiesChange();
         w->vgNewBucketPwd1->setText("p");
         w->vgNewBucketPwd2->setText("p");
         w->bCFApplyClick();
       },
       "name=" + createCancelled,
       1,
       {"The bucket " + createCancelled + " has been created."},
       createCancelled,
       true,
       true},
      {"flush cancelled",
       [&] { w->bClearBucketClick(); },
       "doFlush",
       1,
       {"Are you sure to flush bucket " + flushed +
            " ? Notice that this operation removes the contents of the selected bucket, deleting all stored "
            "data. "
            "The operation will only succeed if flush is enabled on the bucket.",
        "Whether the bucket " + flushed + " was flushed is unknown (Error: " + kServerWaitCancelled + ")."},
       flushed,
       true,
       true},
      {"flush done, the bucket's reload timed out",
       [&] { w->bClearBucketClick(); },
       "GET " + couchbaseBucketPath(flushed),
       0,
       {"Are you sure to flush bucket " + flushed + " ?",
        "Flushing job for the bucket " + flushed + " has been submitted."},
       flushed,
       true,
       true},
      {"compact cancelled",
       [&] { w->bCompactDBClick(); },
       "compactBucket",
       1,
       {"Are you sure to compact bucket " + flushed + " ?",
        "Whether the bucket " + flushed + " was compacted is unknown (Error: " + kServerWaitCancelled + ")."},
       flushed,
       true,
       true},
      {"compact timed out",
       [&] { w->bCompactDBClick(); },
       "compactBucket",
       0,
       {"Are you sure to compact bucket " + flushed + " ?",
        "Whether the bucket " + flushed + " was compacted is unknown ("},
       flushed,
       true,
       true},
      {"drop, 502 after the cluster",
       [&] { w->bDropBucketClick(); },
       "DELETE /pools/default/buckets/" + gatewayDropped,
       0,
       {"Are you sure to drop bucket " + gatewayDropped + " ?",
        "The bucket " + gatewayDropped + " has been dropped."},
       gatewayDropped,
       false,
       false,
       502,
       true},
      {"drop, 504 never passed on",
       [&] { w->bDropBucketClick(); },
       "DELETE /pools/default/buckets/" + gatewayKept,
       0,
       {"Are you sure to drop bucket " + gatewayKept + " ?",
        "The bucket " + gatewayKept + " was not dropped (Error code: 504 Gateway Timeout)."},
       gatewayKept,
       true,
       true,
       504,
       false},
      {"create, 502 after the cluster",
       [&] {
         w->bCreateNewBucketClick();
         w->vgNewBucketName->setText(QString::fromStdString(gatewayCreated));
         w->vgNewBucketAuthType->setCurrentText("Sasl");
         w->vgNewBucketAuthTypeEditPropertiesChange();
         w->vgNewBucketPwd1->setText("p");
         w->vgNewBucketPwd2->setText("p");
         w->bCFApplyClick();
       },
       "name=" + gatewayCreated,
       0,
       {"The bucket " + gatewayCreated + " has been created."},
       gatewayCreated,
       true,
       true,
       502,
       true},
      {"flush, 504 after the cluster",
       [&] { w->bClearBucketClick(); },
       "doFlush",
       0,
       {"Are you sure to flush bucket " + flushed + " ?",
        "Whether the bucket " + flushed + " was flushed is unknown (Error code: 504 Gateway Timeout)."},
       flushed,
       true,
       true,
       504,
       true},
      {"compact, 502 never passed on",
       [&] { w->bCompactDBClick(); },
       "compactBucket",
       0,
       {"Are you sure to compact bucket " + flushed + " ?",
        "Whether the bucket " + flushed + " was compacted is unknown (Error code: 502 Bad Gateway)."},
       flushed,
       true,
       true,
       502,
       false},
  };
  answer = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.bucket != created && c.bucket != createCancelled && c.bucket != gatewayCreated)
      pickBucket(c.bucket);
    messages.clear();
    if (c.gateway > 0) {
      proxy.answerStatusTo(c.held, c.gateway, c.forwarded);
      rudo::test::runAsUserCommand(c.act, messages);
    } else if (c.cancels > 0) {
      cancelHeldAnswer(proxy, c.held, "", c.cancels > 1 ? "GET " + couchbaseBucketPath(c.bucket) : "", c.act,
                       messages);
    } else {
      w->cli->Timeout = 1;
      proxy.holdAnswerTo(c.held, 3000);
      rudo::test::runAsUserCommand(c.act, messages);
      proxy.holdAnswerTo("", 0);
      w->cli->Timeout = 30;
    }
    const QStringList shown = messageTexts();
    ASSERT_GE(shown.size(), static_cast<int>(c.said.size())) << shown.join("\n").toStdString();
    for (size_t i = 0; i < c.said.size(); ++i)
      EXPECT_TRUE(shown[static_cast<int>(i)].startsWith(QString::fromStdString(c.said[i])))
          << shown[static_cast<int>(i)].toStdString();
    EXPECT_EQ(there(c.bucket), c.stored);
    EXPECT_EQ(listed(c.bucket), c.listed);
    EXPECT_TRUE(w->isEnabled());
  }
  for (const std::string& bucket :
       {created, createCancelled, flushed, readBackCancelled, gatewayKept, gatewayCreated})
    httpSendOnce(&admin, nullptr, "DELETE", couchbaseBucketPath(bucket));
}

// A bucket the cluster has already (another client made it after the window
// listed the buckets) is refused before anything is sent: a read back after
// a lost answer would take it for created.
TEST_F(CouchbaseWindow, CreatingABucketThatIsThereSendsNothing) {
  THttpCli admin;
  admin.URL = "http://127.0.0.1:" + std::to_string(peerPort("couchbase"));
  rudo::test::TcpProxy proxy(peerPort("couchbase"));
  json through = json::parse(connection);
  through["port"] = proxy.port();
  connection = through.dump();
  TfrmCouchBaseView* w = open();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->cli);
  const std::string bucket = "t" + suite;
  ASSERT_EQ(httpSendOnce(&admin, nullptr, "POST", "/pools/default/buckets",
                         "name=" + bucket + "&authType=sasl&saslPassword=p&ramQuotaMB=100",
                         "application/x-www-form-urlencoded")
                .status,
            202);
  w->cli->Timeout = 1;
  proxy.holdAnswerTo("name=" + bucket, 3000);
  messages.clear();
  rudo::test::runAsUserCommand(
      [&] {
        w->bCreateNewBucketClick();
        w->vgNewBucketName->setText(QString::fromStdString(bucket));
        w->vgNewBucketAuthType->setCurrentText("Sasl");
        w->vgNewBucketAuthTypeEditPropertiesChange();
        w->vgNewBucketPwd1->setText("p");
        w->vgNewBucketPwd2->setText("p");
        w->bCFApplyClick();
      },
      messages);
  proxy.holdAnswerTo("", 0);
  w->cli->Timeout = 30;
  EXPECT_EQ(messageTexts().join("\n").toStdString(),
            "Unable to create bucket. The bucket " + bucket + " already exists.");
  EXPECT_EQ(proxy.requests().find("name=" + bucket), std::string::npos);
  EXPECT_EQ(w->cbCouchBaseList->findText(QString::fromStdString(bucket)), -1);
  EXPECT_TRUE(w->isEnabled());
  httpSendOnce(&admin, nullptr, "DELETE", couchbaseBucketPath(bucket));
}

TEST_F(CouchbaseWindow, JsonViewConfirmsAndAddsDocuments) {
  addDocuments(2);
  TfrmCouchBaseView* w = open();
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("0");
  w->cbCouchBaseList->setCurrentIndex(0);
  w->mQuery->setPlainText(QString::fromStdString(mine("emit(meta.id, doc);")));
  w->bRun->click();
  ASSERT_EQ(gridRowCount(w->queryGrid), 2);
  GridRow* row = w->queryGrid->topRow(0);
  const Variant before = row->value(memberColumnIndex(*w->queryGrid, "n"));
  w->queryGrid->setFocusedRow(row);
  QString shown;
  auto confirm = [&shown](const QString& text) {
    QTimer::singleShot(0, [&shown, text] {
      auto* viewer = qobject_cast<TfrmViewJSON*>(QApplication::activeModalWidget());
      ASSERT_NE(viewer, nullptr);
      EXPECT_EQ(viewer->windowTitle(), "View/Modify JSON Document");
      shown = viewer->memoJSON->toPlainText();
      if (!text.isEmpty()) viewer->memoJSON->setPlainText(text);
      viewer->bOKClick();
    });
  };
  // OK on a row only viewed: no cell changed, nothing marked, nothing to post.
  confirm({});
  w->bJSONView1->click();
  EXPECT_TRUE(w->queryGrid->rowStatus(row).isNull() || w->queryGrid->rowStatus(row).text().empty());
  EXPECT_TRUE(sameCellValue(row->value(memberColumnIndex(*w->queryGrid, "n")), before));
  EXPECT_TRUE(w->queryGrid->changeList().empty());
  EXPECT_FALSE(w->bPostChanges1->isEnabled());
  // "Add as JSON document" starts from an empty document.
  w->queryGrid->setFocusedRow(nullptr);
  confirm(QString::fromStdString(R"({"id":")" + suite + R"(_new","n":5})"));
  w->bAddJSON1->click();
  EXPECT_EQ(shown.trimmed(), "{}");
  ASSERT_EQ(w->queryGrid->changeList().size(), 1u);
  GridRow* added = w->queryGrid->changeList().at(0);
  EXPECT_EQ(w->queryGrid->rowStatus(added).text(), kStatusInserted);
  EXPECT_EQ(cellTextOf(added->value(0)), suite + "_new");

  // The value panel only shows "_id" and "_rev" cells.
  const int rev = addMemberColumn(*w->queryGrid, "_REV");
  w->panelBlob->popupInit(w->queryGrid, row, rev);
  EXPECT_FALSE(w->panelBlob->editAllowed());
  w->panelBlob->popupInit(w->queryGrid, row, memberColumnIndex(*w->queryGrid, "n"));
  EXPECT_TRUE(w->panelBlob->editAllowed());
}

TEST_F(CouchbaseWindow, PickerShowsAndBuildsTheDataSource) {
  // The window as the dispatcher builds it, outside the modal run.
  std::string adminUrl, viewUrl;
  std::unique_ptr<THttpCli> cli;
  std::unique_ptr<TSslHttpCli> cliSsl;
  ASSERT_TRUE(connectCouchbase(connection, adminUrl, viewUrl, cli, cliSsl, false));
  auto window = std::make_unique<TProbe>(*frm);
  TProbe* w = window.get();
  TProbe* probe = w;
  w->jsonConfig = connection;
  w->setConnection(std::move(cli), std::move(cliSsl), adminUrl, viewUrl, "127.0.0.1");
  w->loadBucketList();
  w->populateDataSource(
      R"({"bucket":"secure","parameters":" limit=5 ","query":" function(doc) {} ","saslpwd":" pw "})");
  EXPECT_EQ(w->cbCouchBaseList->currentText(), "secure");
  EXPECT_EQ(w->bucketPort, 0);  // selecting loads nothing
  EXPECT_EQ(w->eParam->text(), "limit=5");
  EXPECT_EQ(w->mQuery->toPlainText(), "function(doc) {}");
  EXPECT_EQ(w->eSASLPwd->text(), " pw ");  // a password as it is
  EXPECT_EQ(w->pc->currentWidget(), w->tsQuery);

  std::string description, error;
  ASSERT_TRUE(probe->buildDataSource(description, error));
  EXPECT_EQ(description, R"({"bucket":"secure","parameters":"limit=5","query":"function(doc) {}","saslpwd":" pw "})");
  w->eSASLPwd->clear();
  EXPECT_FALSE(probe->buildDataSource(description, error));
  EXPECT_EQ(error, "Couchbase bucket SASL password is not specified.");

  // After loading a bucket that is not on 11211 the password is not kept.
  w->populateDataSource(R"({"bucket":"other","saslpwd":"pw"})");
  w->bRefresh->click();
  ASSERT_TRUE(probe->buildDataSource(description, error));
  EXPECT_EQ(json::parse(description)["saslpwd"], "");

  // A bucket the cluster does not list selects nothing new; none selected fails.
  w->cbCouchBaseList->blockSignals(true);
  w->cbCouchBaseList->setCurrentIndex(-1);
  w->cbCouchBaseList->blockSignals(false);
  w->populateDataSource(R"({"bucket":"missing"})");
  EXPECT_EQ(w->cbCouchBaseList->currentIndex(), -1);
  EXPECT_TRUE(w->eParam->text().isEmpty());
  EXPECT_FALSE(probe->buildDataSource(description, error));
  EXPECT_EQ(error, "Couchbase bucket is not specified.");
}

TEST_F(CouchbaseWindow, PagingButtonsShowEveryRowOfTheViewOnce) {
  addDocuments(253);
  std::vector<std::string> expected;
  for (int i = 0; i < 253; ++i) expected.push_back(suite + std::string("_").append(std::to_string(100 + i)));
  TfrmCouchBaseView* w = open();
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("10");
  w->cbCouchBaseList->setCurrentIndex(0);
  w->mQuery->setPlainText(QString::fromStdString(mine("emit(meta.id, doc);")));
  auto ids = [w] {
    std::vector<std::string> out;
    for (GridRow* r : shownGridRows(*w->queryGrid)) out.push_back(cellTextOf(r->value(0)));
    return out;
  };
  for (const char* limit : {"0", "1", "100"}) {
    SCOPED_TRACE(limit);
    w->seRowLimit->setText(limit);
    w->bRun->click();
    for (int i = 0; i < 3; ++i) w->bNextPage1->click();
    w->bLast1->click();
    EXPECT_EQ(ids(), expected);
    EXPECT_EQ(w->sbStatusPanel0->text(), "Bucket Status :: 253 documents loaded. ");
    w->bLast1->click();
    w->bNextPage1->click();
    EXPECT_EQ(ids(), expected);
  }
  // The status line speaks of the page on show.
  w->pc->setCurrentWidget(w->tsView);
  EXPECT_EQ(w->sbStatusPanel0->text().toStdString(),
            std::string("Bucket Status :: ").append(std::to_string(gridRowCount(w->viewGrid))) +
                " documents loaded. ");
  w->pc->setCurrentWidget(w->tsQuery);
  EXPECT_EQ(w->sbStatusPanel0->text(), "Bucket Status :: 253 documents loaded. ");
}

// Records added or removed between two pages, by another client or in the
// window and posted, before or after the rows read: the next pages and the
// last-document button show every stored record after the rows read once,
// and no record twice. With one key for every document the rows differ
// only by their document.
TEST_F(CouchbaseWindow, PagesReadOnAfterTheRowsReadWhateverChangedBeforeThem) {
  struct Case {
    const char* name;
    const char* emits;
    std::function<void(TfrmCouchBaseView*)> change;
    std::vector<std::string> shown;  // the ids shown at the end, in grid order
  };
  auto key = [this](const char* n) { return suite + "_" + n; };
  auto otherDeletes = [this, key](const char* n) {
    return [this, key, n](TfrmCouchBaseView*) {
      data.writeAll("delete " + key(n) + "\r\n");
      ASSERT_EQ(data.readLine(), "DELETED");
    };
  };
  auto otherAdds = [this, key](const char* n) {
    return [this, key, n](TfrmCouchBaseView*) {
      couch_detail::storeCouchbaseText(data, json{{"suite", suite}, {"n", -1}}.dump(), key(n), [](int) {});
    };
  };
  auto windowDeletes = [this, key](const char* n) {
    return [this, key, n](TfrmCouchBaseView* w) {
      for (GridRow* r : shownGridRows(*w->queryGrid))
        if (cellTextOf(r->value(0)) == key(n)) w->queryGrid->setFocusedRow(r);
      w->bDelRowClick(w->bDelRec1);
      answer = true;
      w->bPostChanges1->click();
    };
  };
  std::vector<std::string> all;
  for (int i = 0; i < 10; ++i) all.push_back(key(std::to_string(100 + i).c_str()));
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
      {"another client deletes a row read", "emit(meta.id, doc);", otherDeletes("100"), all},
      {"another client deletes a row not read", "emit(meta.id, doc);", otherDeletes("104"), without(key("104"))},
      {"another client adds a record before the rows read", "emit(meta.id, doc);", otherAdds("099"), all},
      {"another client adds a record after the rows read", "emit(meta.id, doc);", otherAdds("102a"),
       with(3, key("102a"))},
      {"the window deletes a row read", "emit(meta.id, doc);", windowDeletes("101"), without(key("101"))},
      {"one key: another client deletes a row read", "emit(1, doc);", otherDeletes("100"), all},
      {"one key: another client adds a record before the rows read", "emit(1, doc);", otherAdds("099"), all},
      {"one key: the window deletes a row read", "emit(1, doc);", windowDeletes("101"), without(key("101"))},
  };
  const std::string base = suite;
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    suite = base + "p" + std::to_string(number++);
    all.clear();
    for (int i = 0; i < 10; ++i) all.push_back(key(std::to_string(100 + i).c_str()));
    addDocuments(10);
    TfrmCouchBaseView* w = open();
    ASSERT_NE(w, nullptr);
    w->seRowLimit->setText("3");
    w->cbCouchBaseList->setCurrentIndex(0);
    w->mQuery->setPlainText(QString::fromStdString(mine(c.emits)));
    w->bRun->click();
    auto ids = [w] {
      std::vector<std::string> out;
      for (GridRow* r : shownGridRows(*w->queryGrid)) out.push_back(cellTextOf(r->value(0)));
      return out;
    };
    ASSERT_EQ(ids(), (std::vector<std::string>{all[0], all[1], all[2]}));
    c.change(w);
    w->cbCouchBaseListChange(w->bNextPage1);
    w->cbCouchBaseListChange(w->bLast1);
    // (the expected lists were made before the suite's name was set)
    std::vector<std::string> expected;
    for (const std::string& id : c.shown) expected.push_back(suite + id.substr(base.size()));
    EXPECT_EQ(ids(), expected);
    for (const auto& m : messages) EXPECT_TRUE(m.first != TMessageKind::Error) << m.second.toStdString();
    messages.clear();
    frm->mdiArea->closeAllSubWindows();
  }
}

TEST_F(CouchbaseWindow, PostsOntoTheStoredDocumentAndReportsAConflict) {
  const std::string key = suite + "_p";
  const std::string original =
      json{{"suite", suite}, {"id", "own"}, {"name", "a"}, {"n", 12}, {"t", "12"}, {"f", 1.5}}.dump();
  couch_detail::storeCouchbaseText(data, original, key, [](int) {});
  // The query shows part of the document.
  TfrmCouchBaseView* w = openOnQuery("emit(meta.id, {name: doc.name});");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->queryGrid;
  ASSERT_EQ(gridRowCount(grid), 1);
  ASSERT_TRUE(grid->setData(grid->index(0, memberColumnIndex(*grid, "name")), "b", Qt::EditRole));
  answer = true;
  w->bPostChanges1->click();
  EXPECT_EQ(messageTexts(), QStringList{"Are you sure to post data changes to the current bucket?"});
  json expected = json::parse(original);
  expected["name"] = "b";
  EXPECT_EQ(storedText(key), expected.dump());

  // Another client changes the document after the read: the post is
  // refused and the other change stays.
  json theirs = expected;
  theirs["t"] = "13";
  couch_detail::storeCouchbaseText(data, theirs.dump(), key, [](int) {});
  ASSERT_TRUE(grid->setData(grid->index(0, memberColumnIndex(*grid, "name")), "c", Qt::EditRole));
  messages.clear();
  w->bPostChanges1->click();
  EXPECT_EQ(messageTexts(), (QStringList{"Are you sure to post data changes to the current bucket?",
                                         "Data change error: Error: conflict. Reason: Document update conflict."}));
  EXPECT_EQ(storedText(key), theirs.dump());
  EXPECT_TRUE(w->bPostChanges1->isEnabled());
}

// A query may emit under a member's name what is not that member as stored:
// another member's value, a sub-document's, one it made, or nothing where
// the document has the member. A change of such a cell is refused with its
// reason (never told as another client's change) and the stored bytes stay;
// a cell that shows the member as stored still posts.
TEST_F(CouchbaseWindow, QueryCellsAreWrittenOnlyOntoTheMemberTheyWereReadFrom) {
  const std::string p = suite + "_p", q = suite + "_q";
  const std::string original = json{{"suite", suite}, {"name", "a"}, {"nick", "z"}, {"address", {{"city", "Oslo"}}},
                                    {"n", 3}, {"secret", "s"}}.dump();
  couch_detail::storeCouchbaseText(data, original, p, [](int) {});
  couch_detail::storeCouchbaseText(data, json{{"suite", suite}, {"name", "b"}, {"secret", "t"}}.dump(), q,
                                   [](int) {});
  struct {
    std::string body;
    const char* member;
  } cases[] = {
      {"emit(meta.id, {name: doc.nick});", "name"},
      {"if (doc.address) emit(meta.id, {city: doc.address.city});", "city"},
      {"if (doc.n) emit(meta.id, {n: doc.n * 2});", "n"},
      {"emit(meta.id, meta.id == \"" + q + "\" ? {name: doc.name, secret: doc.secret} : {name: doc.name});",
       "secret"},
      // Two rows of one document, the one changed read first: after Undo
      // it is still the row of the nick, never the later row of the name.
      {"{ emit([meta.id, 1], {name: doc.nick}); emit([meta.id, 2], {name: doc.name}); }", "name"},
  };
  TfrmCouchBaseView* w = openOnQuery("emit(meta.id, doc);");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->queryGrid;
  const auto rowOf = [grid](const std::string& key) {
    const int id = memberColumnIndex(*grid, "id");
    for (int r = 0; r < gridRowCount(grid); ++r)
      if (id >= 0 && grid->rowAt(grid->index(r, 0))->value(id).asString() == key) return r;
    return -1;
  };
  for (const auto& c : cases) {
    w->mQuery->setPlainText(QString::fromStdString(mine(c.body)));
    answer = true;
    w->bRun->click();
    // As read, and again after Undo changes took the first change back.
    for (const bool undone : {false, true}) {
      SCOPED_TRACE(undone ? "after Undo changes" : "as read");
      const int row = rowOf(p), member = memberColumnIndex(*grid, c.member);
      ASSERT_GE(row, 0) << c.body;
      ASSERT_GE(member, 0) << c.body;
      ASSERT_TRUE(grid->setData(grid->index(row, member), "changed", Qt::EditRole)) << c.body;
      messages.clear();
      w->bPostChanges1->click();
      EXPECT_EQ(messageTexts(),
                (QStringList{"Are you sure to post data changes to the current bucket?",
                             QString::fromStdString(couchMemberNotReadAsStoredText(p, c.member))}))
          << c.body;
      EXPECT_EQ(storedText(p), original) << c.body;
      w->bUndoChanges1->click();
      EXPECT_TRUE(grid->changeList().empty()) << c.body;
    }
  }

  w->mQuery->setPlainText(QString::fromStdString(mine("emit(meta.id, {nick: doc.nick});")));
  w->bRun->click();
  const int row = rowOf(p), nick = memberColumnIndex(*grid, "nick");
  ASSERT_GE(row, 0);
  ASSERT_GE(nick, 0);
  ASSERT_TRUE(grid->setData(grid->index(row, nick), "y", Qt::EditRole));
  messages.clear();
  w->bPostChanges1->click();
  EXPECT_EQ(messageTexts(), QStringList{"Are you sure to post data changes to the current bucket?"});
  json expected = json::parse(original);
  expected["nick"] = "y";
  EXPECT_EQ(storedText(p), expected.dump());
}

// A query row whose members are the stored ones, but written by the view in
// its own forms (numbers re-serialised, escapes decoded), posts; and posts
// again after its first post. Every member the user did not change keeps
// its stored bytes.
TEST_F(CouchbaseWindow, QueryCellsOfMembersAsStoredPostAndPostAgain) {
  const std::string key = suite + "_f";
  const std::string members = R"("price":1.10,"big":12345678901234567890,"neg":-0,"e":1E2,"t":"caf\u00e9 \/x",)"
                              R"("huge":123456789012345678901234567890,"name":"a")";
  const std::string original = "{\"suite\":\"" + suite + "\"," + members + "}";
  const struct {
    const char* body;
    const char* member;
  } cases[] = {
      {"emit(meta.id, doc);", "name"},
      {"emit(meta.id, {name: doc.name, price: doc.price, big: doc.big, neg: doc.neg, e: doc.e, t: doc.t, "
       "huge: doc.huge});",
       "name"},
      {"emit([doc.name, meta.id], {t: doc.t, price: doc.price});", "t"},
      {"emit(meta.id, {price: doc.price, big: doc.big});", "price"},
  };
  TfrmCouchBaseView* w = openOnQuery(cases[0].body);
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->queryGrid;
  for (const auto& c : cases) {
    couch_detail::storeCouchbaseText(data, original, key, [](int) {});
    w->mQuery->setPlainText(QString::fromStdString(mine(c.body)));
    w->bRun->click();
    const int member = memberColumnIndex(*grid, c.member);
    ASSERT_GE(member, 0) << c.body;
    ASSERT_EQ(gridRowCount(grid), 1) << c.body;
    for (const char* value : {"9", "8"}) {
      ASSERT_TRUE(grid->setData(grid->index(0, member), value, Qt::EditRole)) << c.body;
      messages.clear();
      answer = true;
      w->bPostChanges1->click();
      EXPECT_EQ(messageTexts(), QStringList{"Are you sure to post data changes to the current bucket?"}) << c.body;
      json now = parseExactJsonText(storedText(key));
      ASSERT_TRUE(now.is_object()) << c.body;
      EXPECT_EQ(cellTextOf(jsonCellValue(now[c.member])), value) << c.body;
      // (Each member text holds no comma.)
      for (const QString& kept : QString::fromStdString(members).split(','))
        if (!kept.startsWith(QString("\"%1\":").arg(c.member))) {
          EXPECT_NE(storedText(key).find(kept.toStdString()), std::string::npos) << c.body << " " << storedText(key);
        }
    }
  }
}

TEST_F(CouchbaseWindow, ConfirmingTheJsonViewUnchangedWritesNothing) {
  const std::string key = suite + "_j";
  const std::string original =
      R"({"suite":")" + suite + R"(","t":"12","n":12,"f":1.5,"b":true,"s":"x","o":{"k":[1,"2"]},"z":null})";
  couch_detail::storeCouchbaseText(data, original, key, [](int) {});
  TfrmCouchBaseView* w = openOnQuery("emit(meta.id, doc);");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->queryGrid;
  ASSERT_EQ(gridRowCount(grid), 1);
  grid->setFocusedRow(grid->topRow(0));
  QString shown;
  auto confirm = [&shown](const QString& text) { confirmJsonView(shown, text); };
  confirm({});
  w->bJSONView1->click();
  EXPECT_TRUE(grid->changeList().empty());
  EXPECT_FALSE(w->bPostChanges1->isEnabled());
  EXPECT_EQ(storedText(key), original);

  // The view's key is only shown, as in the grid: the viewer gives it no
  // other value, and a document confirmed with only it changed changes
  // nothing.
  const int keyColumn = columnIndexByName(grid, "key");
  ASSERT_GE(keyColumn, 0);
  const std::string viewKey = cellTextOf(grid->topRow(0)->value(keyColumn));
  ASSERT_TRUE(rudo::test::changeInJsonViewer(w->bJSONView1, [](json& d) { d["key"] = "other"; }));
  EXPECT_EQ(cellTextOf(grid->topRow(0)->value(keyColumn)), viewKey);
  EXPECT_TRUE(grid->changeList().empty());
  EXPECT_FALSE(w->bPostChanges1->isEnabled());

  // One member changed in the viewer: only it changes, the others keep
  // their JSON types.
  json edited = json::parse(shown.toStdString());
  EXPECT_EQ(edited["t"], "12");
  EXPECT_EQ(edited["n"], 12);
  edited["s"] = "y";
  confirm(QString::fromStdString(edited.dump()));
  w->bJSONView1->click();
  ASSERT_EQ(grid->changeList().size(), 1u);
  answer = true;
  w->bPostChanges1->click();
  json expected = json::parse(original);
  expected["s"] = "y";
  EXPECT_EQ(storedText(key), expected.dump());
}

// Texts changed in the JSON viewer are stored as the user gave them there,
// where the grid shows them trimmed and with "&quot;" read: blanks removed
// or added at the ends, a "&quot;" replaced by a quote, a number-like text
// that stays a text; a change of the end blanks alone is a change too.
TEST_F(CouchbaseWindow, TextsChangedInTheJsonViewAreStoredAsGiven) {
  const std::string key = suite + "_g";
  json expected = json::parse(R"({"suite":")" + suite +
                              R"(","pad":"  abc  ","q":"x &quot;y&quot; z","t":"12","u":"old","only":"  pad  ","n":7})");
  couch_detail::storeCouchbaseText(data, expected.dump(), key, [](int) {});
  TfrmCouchBaseView* w = openOnQuery("if (meta.id == \"" + key + "\") emit(meta.id, doc);");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->queryGrid;
  ASSERT_EQ(gridRowCount(grid), 1);
  grid->setFocusedRow(grid->topRow(0));
  const auto changeInViewer = [&](const std::function<void(json&)>& change) {
    ASSERT_TRUE(rudo::test::changeInJsonViewer(w->bJSONView1, change));
    ASSERT_EQ(grid->changeList().size(), 1u);
    answer = true;
    messages.clear();
    w->bPostChanges1->click();
    for (const auto& m : messages) EXPECT_NE(m.first, TMessageKind::Error) << m.second.toStdString();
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
  EXPECT_EQ(storedText(key), expected.dump());
  changeInViewer([](json& d) { d["only"] = "pad"; });
  expected["only"] = "pad";
  EXPECT_EQ(storedText(key), expected.dump());
}

// Numbers a double cannot hold (30 digits, 2^53 + 1, 1e400) show their
// stored digits in the grid, the value panel and the JSON viewer, for a map
// emitting whole documents and one emitting a part. A change of digits is a
// change even where both numbers round to the same double: in the viewer
// and in a cell it is marked, written as typed, and every other byte of the
// document stays as stored; confirmed unchanged, nothing is written.
TEST_F(CouchbaseWindow, NumbersAreShownAndChangedByTheirStoredDigits) {
  struct Case {
    const char* name;
    const char* body;
  };
  const Case cases[] = {
      {"whole", "emit(meta.id, doc);"},
      {"part", "emit(meta.id, {name: doc.name, big: doc.big, n53: doc.n53, inf: doc.inf, exp: doc.exp});"},
  };
  const std::string big = "123456789012345678901234567890";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = suite + "_" + c.name;
    const std::string original = R"({"suite":")" + suite + R"(","name":"x","big":)" + big +
                                 R"(,"n53":9007199254740993,"inf":1e400, "exp" : 1E2,"price":1.10,"Value":"v1","value":"v2"})";
    couch_detail::storeCouchbaseText(data, original, key, [](int) {});
    TfrmCouchBaseView* w = openOnQuery("if (meta.id == \"" + key + "\") " + c.body);
    ASSERT_NE(w, nullptr);
    GridModel* grid = w->queryGrid;
    ASSERT_EQ(gridRowCount(grid), 1);
    GridRow* row = grid->topRow(0);
    grid->setFocusedRow(row);
    const struct {
      const char* member;
      std::string digits;
    } numbers[] = {{"big", big}, {"n53", "9007199254740993"}, {"inf", "1e400"}};
    for (const auto& n : numbers) {
      SCOPED_TRACE(n.member);
      const int column = memberColumnIndex(*grid, n.member);
      ASSERT_GE(column, 0);
      EXPECT_EQ(grid->data(grid->index(0, column), Qt::DisplayRole).toString().toStdString(), n.digits);
      w->panelBlob->popupInit(grid, row, column);
      EXPECT_EQ(w->panelBlob->text().toStdString(), n.digits);
      w->panelBlob->popupClose();
    }
    EXPECT_TRUE(grid->changeList().empty());

    QString shown;
    auto confirm = [&shown](const QString& text) { confirmJsonView(shown, text); };
    confirm({});
    w->bJSONView1->click();
    for (const char* member : {"\"big\": 123456789012345678901234567890", "\"n53\": 9007199254740993",
                               "\"inf\": 1e400"})
      EXPECT_TRUE(shown.contains(member)) << member << "\n" << shown.toStdString();
    EXPECT_TRUE(grid->changeList().empty());
    EXPECT_FALSE(w->bPostChanges1->isEnabled());
    EXPECT_EQ(storedText(key), original);

    // Another 30 digits that round to the same double, typed in the viewer.
    const std::string viaViewer = "123456789012345678901234567891";
    QString edited = shown;
    edited.replace(QString::fromStdString(big), QString::fromStdString(viaViewer));
    confirm(edited);
    w->bJSONView1->click();
    ASSERT_EQ(grid->changeList().size(), 1u);
    EXPECT_EQ(grid->data(grid->index(0, memberColumnIndex(*grid, "big")), Qt::DisplayRole).toString().toStdString(),
              viaViewer);
    answer = true;
    messages.clear();
    w->bPostChanges1->click();
    EXPECT_EQ(messageTexts(), QStringList{"Are you sure to post data changes to the current bucket?"});
    std::string expected = original;
    expected.replace(expected.find(big), big.size(), viaViewer);
    EXPECT_EQ(storedText(key), expected);

    // The same in a cell.
    const std::string viaCell = "123456789012345678901234567892";
    ASSERT_TRUE(grid->setData(grid->index(0, memberColumnIndex(*grid, "big")), QString::fromStdString(viaCell),
                              Qt::EditRole));
    ASSERT_EQ(grid->changeList().size(), 1u);
    // The viewer shows the digits typed, as a number, and confirming them
    // keeps the one change.
    confirm({});
    w->bJSONView1->click();
    EXPECT_TRUE(shown.contains(QString::fromStdString("\"big\": " + viaCell))) << shown.toStdString();
    EXPECT_EQ(grid->changeList().size(), 1u);
    messages.clear();
    w->bPostChanges1->click();
    EXPECT_EQ(messageTexts(), QStringList{"Are you sure to post data changes to the current bucket?"});
    expected.replace(expected.find(viaViewer), viaViewer.size(), viaCell);
    EXPECT_EQ(storedText(key), expected);

    // What was written is what the viewer shows next, and confirming it
    // unchanged writes nothing.
    confirm({});
    w->bJSONView1->click();
    EXPECT_TRUE(shown.contains(QString::fromStdString("\"big\": " + viaCell))) << shown.toStdString();
    EXPECT_TRUE(shown.contains("\"inf\": 1e400")) << shown.toStdString();
    EXPECT_TRUE(grid->changeList().empty());
    EXPECT_EQ(storedText(key), expected);

    // Another client changes only digits a double does not hold: the next
    // post of this row is a conflict, and the other change stays.
    std::string theirs = expected;
    theirs.replace(theirs.find(viaCell), viaCell.size(), "123456789012345678901234567893");
    couch_detail::storeCouchbaseText(data, theirs, key, [](int) {});
    ASSERT_TRUE(grid->setData(grid->index(0, memberColumnIndex(*grid, "name")), "y", Qt::EditRole));
    messages.clear();
    w->bPostChanges1->click();
    EXPECT_EQ(messageTexts(), (QStringList{"Are you sure to post data changes to the current bucket?",
                                           "Data change error: Error: conflict. Reason: Document update conflict."}));
    EXPECT_EQ(storedText(key), theirs);
  }
}

// Zeros stored with a minus ("-0", "-0.0") at the top, in a list and in a
// sub-document: the JSON viewer opened and confirmed unchanged writes
// nothing; another member changed on its text page or in its tree is the
// only change, every other byte stays as stored; the grid's JSON export and
// the bucket's export write each zero as stored.
TEST_F(CouchbaseWindow, ZerosWithAMinusKeepTheirStoredTexts) {
  const QTemporaryDir dir;
  QString chosen;
  auto previousChooser = JsonFormHooks::setFileChooser([&chosen](const TFileChoice&) { return chosen; });
  struct Restore {
    JsonFormHooks::FileChooser chooser;
    ~Restore() { JsonFormHooks::setFileChooser(std::move(chooser)); }
  } restore{std::move(previousChooser)};
  const std::string key = suite + "_nz";
  const std::string zeros = R"("a":-0,"b":-0.0,"l":[-0,-0.0,1],"o":{"z":-0,"y":-0.0})";
  const std::string original = R"({"suite":")" + suite + R"(",)" + zeros + R"(,"s":"x"})";
  couch_detail::storeCouchbaseText(data, original, key, [](int) {});
  TfrmCouchBaseView* w = openOnQuery("emit(meta.id, doc);");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->queryGrid;
  ASSERT_EQ(gridRowCount(grid), 1);
  grid->setFocusedRow(grid->topRow(0));
  QString shown;
  confirmJsonView(shown, {});
  w->bJSONView1->click();
  EXPECT_TRUE(grid->changeList().empty());
  EXPECT_EQ(storedText(key), original);

  // The member "s" changed on the viewer's text page, then in its tree.
  std::string expected = original;
  for (const std::string now : {"y", "z"}) {
    SCOPED_TRACE(now);
    if (now == "y") {
      confirmJsonView(shown, {});
      w->bJSONView1->click();
      ASSERT_TRUE(shown.contains("\"s\": \"x\""));
      confirmJsonView(shown, QString(shown).replace("\"s\": \"x\"", "\"s\": \"y\""));
    } else {
      onJsonTree([](TfrmViewJSON& v) {
        GridRow* row = treeRow(*v.tlJSON, {"s"});
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(v.tlJSON->setData(v.tlJSON->indexOf(row, kTreeValueColumn), "z", Qt::EditRole));
      });
    }
    w->bJSONView1->click();
    ASSERT_EQ(grid->changeList().size(), 1u);
    answer = true;
    messages.clear();
    w->bPostChanges1->click();
    EXPECT_EQ(messageTexts(), QStringList{"Are you sure to post data changes to the current bucket?"});
    expected.replace(expected.rfind("\"s\":\"") + 5, 1, now);
    EXPECT_EQ(storedText(key), expected);
  }

  // The grid's JSON export ("JSON" of the export menu) and the bucket's.
  const std::string want = "{" + zeros + "}";
  const auto zerosOf = [](const json& doc) {
    json out = json::object();
    for (const char* name : {"a", "b", "l", "o"})
      if (doc.is_object() && doc.contains(name)) out[name] = doc[name];
    return jsonTextWithNumbers(out, -1);
  };
  chosen = dir.filePath("grid.jsn");
  w->JSON1Click();
  QFile gridFile(chosen);
  ASSERT_TRUE(gridFile.open(QIODevice::ReadOnly));
  EXPECT_EQ(zerosOf(parseJsonTextWithNumberTexts(gridFile.readAll().toStdString())), want);

  w->cbCouchBaseList->setCurrentIndex(w->cbCouchBaseList->findText("default"));
  w->bSaveToJSONClick();
  ASSERT_TRUE(w->popupSaveToJSON->isVisible());
  w->eJSONFile->setText(dir.filePath("bucket.jsn"));
  messages.clear();
  w->popupSaveToJSONButtonClick(1);
  EXPECT_TRUE(messageTexts().isEmpty()) << messageTexts().join("|").toStdString();
  std::ifstream bucketFile(dir.filePath("bucket.jsn").toStdString(), std::ios::binary);
  const std::string bucket((std::istreambuf_iterator<char>(bucketFile)), std::istreambuf_iterator<char>());
  // One readable document after the other, each closed by "}" at the start
  // of a line.
  bool found = false;
  for (size_t at = 0; at < bucket.size();) {
    size_t end = bucket.find("\r\n}\r\n", at);
    end = end == std::string::npos ? bucket.size() : end + 5;
    const json doc = parseJsonTextWithNumberTexts(bucket.substr(at, end - at));
    if (doc.is_object() && doc.value("id", "") == key) {
      found = true;
      EXPECT_EQ(zerosOf(doc), want);
    }
    at = end;
  }
  EXPECT_TRUE(found) << bucket.substr(0, 2000);
}

// A changed cell of a stored member keeps the member's kind whenever the
// text typed is a value of it, whether typed in the cell's editor or in the
// value panel: a stored text stays a text whatever it reads like, a stored
// number takes a typed number by the text typed, a stored Boolean takes
// "true" or "false"; a text of another kind makes the member that kind. The
// JSON viewer shows the members so. The bucket holds the stored bytes with
// only the changed members' values written anew (a zero typed over the zero
// of the other sign among them).
TEST_F(CouchbaseWindow, ATypedCellKeepsTheKindOfTheStoredMember) {
  struct Case {
    const char* name;
    const char* stored;  // the member's JSON text
    const char* typed;
    const char* written;  // the member's JSON text as written
  };
  const Case cases[] = {
      {"s1", R"("007")", "008", R"("008")"},
      {"s2", R"("007")", "8", R"("8")"},
      {"s3", R"("x")", "true", R"("true")"},
      {"s4", R"("x")", R"({"a":1})", R"("{\"a\":1}")"},
      {"s5", R"("x")", "12.5", R"("12.5")"},
      {"n1", "7.5", "8", "8"},
      {"n2", "7.5", "8.0", "8.0"},
      {"n3", "7", "1e3", "1e3"},
      {"n4", "7", "-0.25", "-0.25"},
      {"n5", "7", "abc", R"("abc")"},
      {"b1", "true", "false", "false"},
      {"b2", "false", "TRUE", "true"},
      {"b3", "true", "yes", R"("yes")"},
      // A zero's sign is a change of the stored value.
      {"z1", "0", "-0", "-0"},
      {"z2", "-0", "0.0", "0.0"},
      {"z3", "0.0", "-0.0", "-0.0"},
  };
  const std::string head = R"({"suite":)" + json(suite).dump() + R"(,"keep" : "  a &quot;b&quot; ","p":1.10)";
  std::string original = head, expected = head;
  for (const Case& c : cases) {
    original += std::string(",\"") + c.name + "\":" + c.stored;
    expected += std::string(",\"") + c.name + "\":" + c.written;
  }
  original += "}";
  expected += "}";
  const std::string keys[] = {suite + "_cell", suite + "_panel"};
  for (const std::string& key : keys) couch_detail::storeCouchbaseText(data, original, key, [](int) {});
  TfrmCouchBaseView* w = openOnQuery("emit(meta.id, doc);");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->queryGrid;
  ASSERT_EQ(gridRowCount(grid), 2);
  GridRow* cellRow = shownGridRows(*grid).at(0);
  GridRow* panelRow = shownGridRows(*grid).at(1);
  ASSERT_EQ(cellTextOf(cellRow->value(0)), keys[0]);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int column = memberColumnIndex(*grid, c.name);
    ASSERT_TRUE(rudo::test::typeIntoCellAndPanel(w->tlQuery, w->panelBlob, grid, cellRow, panelRow, column,
                                                 QString::fromUtf8(c.typed)));
  }
  // The JSON viewer shows each changed member as the post writes it.
  grid->setFocusedRow(cellRow);
  const json viewed = rudo::test::documentInJsonViewer(w->bJSONView1);
  ASSERT_TRUE(viewed.is_object());
  for (const Case& c : cases) EXPECT_EQ(viewed[c.name], json::parse(c.written)) << c.name;
  ASSERT_EQ(grid->changeList().size(), 2u);
  answer = true;
  messages.clear();
  w->bPostChanges1->click();
  EXPECT_EQ(messageTexts(), QStringList{"Are you sure to post data changes to the current bucket?"});
  EXPECT_TRUE(grid->changeList().empty());
  for (const std::string& key : keys) EXPECT_EQ(storedText(key), expected) << key;

  // The rows as posted are what is stored: a further change posts onto them.
  ASSERT_TRUE(rudo::test::typeIntoCellAndPanel(w->tlQuery, w->panelBlob, grid, cellRow, panelRow,
                                               memberColumnIndex(*grid, "s1"), "009"));
  messages.clear();
  w->bPostChanges1->click();
  EXPECT_EQ(messageTexts(), QStringList{"Are you sure to post data changes to the current bucket?"});
  expected.replace(expected.find(R"("s1":"008")"), 10, R"("s1":"009")");
  for (const std::string& key : keys) EXPECT_EQ(storedText(key), expected) << key;
}

// In a bucket written through SASL on port 11211 the load reads the stored
// values with the password the box held when it began (and empties the box
// as every load does): the digits show, and a change of them made in the
// JSON viewer is written as typed over the binary protocol.
TEST_F(CouchbaseWindow, NumbersShowTheirDigitsInABucketWrittenThroughSasl) {
  SecureBucket sasl;
  TCouchbaseWriter& secure = sasl.writer;
  const std::string key = suite + "_sasl";
  const std::string big = "123456789012345678901234567890";
  const std::string original =
      R"({"suite":")" + suite + R"(","big":)" + big + R"(,"inf":1e400, "exp" : 1E2,"name":"x"})";
  secure.add(key, original);
  // Two more documents, read in the same page, each with digits of its own.
  const std::map<std::string, std::string> others = {{key + "_b", "123456789012345678901234567895"},
                                                     {key + "_c", "-123456789012345678901234567896"}};
  for (const auto& [k, digits] : others) secure.add(k, R"({"suite":")" + suite + R"(","big":)" + digits + "}");
  TfrmCouchBaseView* w = open();
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("0");
  w->cbCouchBaseList->setCurrentIndex(w->cbCouchBaseList->findText("secure"));
  ASSERT_EQ(w->bucketPort, 11211);
  // Picked with the box empty, the bucket's rows were not read by key.
  ASSERT_FALSE(messages.empty());
  EXPECT_TRUE(messageTexts().back().contains("not read by key (no SASL password was given for the bucket)"))
      << messageTexts().join("\n").toStdString();
  messages.clear();
  w->mQuery->setPlainText(QString::fromStdString(mine("emit(meta.id, doc);")));
  w->eSASLPwd->setText("s3cret");
  w->bRun->click();
  EXPECT_TRUE(messages.empty()) << messageTexts().join("\n").toStdString();
  GridModel* grid = w->queryGrid;
  ASSERT_EQ(gridRowCount(grid), 3);
  GridRow* row = nullptr;
  for (GridRow* r : shownGridRows(*grid)) {
    const std::string id = cellTextOf(r->value(0));
    const auto other = others.find(id);
    EXPECT_EQ(grid->data(grid->indexOf(r, memberColumnIndex(*grid, "big")), Qt::DisplayRole).toString().toStdString(),
              other == others.end() ? big : other->second)
        << id;
    if (id == key) row = r;
  }
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(w->eSASLPwd->text().isEmpty());
  EXPECT_EQ(grid->data(grid->indexOf(row, memberColumnIndex(*grid, "inf")), Qt::DisplayRole).toString().toStdString(),
            "1e400");
  grid->setFocusedRow(row);
  QString shown;
  confirmJsonView(shown, {});
  w->bJSONView1->click();
  EXPECT_TRUE(shown.contains(QString::fromStdString("\"big\": " + big))) << shown.toStdString();
  EXPECT_TRUE(grid->changeList().empty());
  const std::string mineDigits = "123456789012345678901234567891";
  QString edited = shown;
  edited.replace(QString::fromStdString(big), QString::fromStdString(mineDigits));
  confirmJsonView(shown, edited);
  w->bJSONView1->click();
  ASSERT_EQ(grid->changeList().size(), 1u);
  w->eSASLPwd->setText("s3cret");
  answer = true;
  w->bPostChanges1->click();
  EXPECT_EQ(messageTexts(), QStringList{"Are you sure to post data changes to the current bucket?"});
  std::string expected = original;
  expected.replace(expected.find(big), big.size(), mineDigits);
  std::string value;
  ASSERT_EQ(secure.client()->Get(key, value), 0);
  EXPECT_EQ(value, expected);
}

// Numbers a double cannot hold inside a nested object and list keep their
// digits on every path that changes the member holding them: the JSON
// viewer's text page (with a member added there) and tree page, a grid
// cell, the value panel and the JSON value editor it opens. The
// member is written back as an object, its other numbers spelled as stored
// (-0, 1.0e+30, 1e-400); Undo, Previous/Next and a delete never round them.
TEST_F(CouchbaseWindow, NestedNumbersKeepTheirDigitsOnEveryPathThatChangesThem) {
  const std::string big = "123456789012345678901234567890";
  const std::string nested = R"({"big":)" + big +
                             R"(,"neg0":-0,"tiny":1e-400,"e30":1.0e+30,"arr":[9007199254740993,1e400,-)" + big + "]}";
  const std::string mineDigits = "123456789012345678901234567891";
  const std::string added = "923456789012345678901234567890";
  enum class Path { Viewer, Tree, Cell, Panel, Editor };
  const struct {
    const char* name;
    Path path;
  } cases[] = {{"viewer", Path::Viewer},
               {"tree", Path::Tree},
               {"cell", Path::Cell},
               {"panel", Path::Panel},
               {"editor", Path::Editor}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = suite + "_" + c.name;
    const std::string original =
        R"({"suite":")" + suite + R"(","name":"x","top":)" + big + R"(,"o":)" + nested + "}";
    couch_detail::storeCouchbaseText(data, original, key, [](int) {});
    // A second document for Previous/Next.
    const std::string other = R"({"suite":")" + suite + R"(","name":"y","o":{"big":-)" + big + "}}";
    couch_detail::storeCouchbaseText(data, other, key + "_2", [](int) {});
    TfrmCouchBaseView* w = openOnQuery("if (meta.id.indexOf(\"" + key + "\") == 0) emit(meta.id, doc);");
    ASSERT_NE(w, nullptr);
    GridModel* grid = w->queryGrid;
    ASSERT_EQ(gridRowCount(grid), 2);
    const int o = memberColumnIndex(*grid, "o");
    ASSERT_GE(o, 0);
    auto rowOf = [&](const std::string& id) -> GridRow* {
      for (GridRow* r : shownGridRows(*grid))
        if (cellTextOf(r->value(0)) == id) return r;
      return nullptr;
    };
    GridRow* row = rowOf(key);
    ASSERT_NE(row, nullptr);
    const QString cell = grid->data(grid->indexOf(row, o), Qt::DisplayRole).toString();
    for (const std::string& digits : {"\"big\": " + big, std::string("1e-400"), std::string("9007199254740993"),
                                      std::string("1e400"), "-" + big})
      EXPECT_TRUE(cell.contains(QString::fromStdString(digits))) << digits << "\n" << cell.toStdString();

    // Undo of a cell change gives back the digits as read, and the viewer
    // shows them; Next and Previous show each document's own digits.
    const QString changedCell = QString(cell).replace(QString::fromStdString("\"big\": " + big),
                                                      QString::fromStdString("\"big\": " + mineDigits));
    ASSERT_TRUE(grid->setData(grid->indexOf(row, o), changedCell, Qt::EditRole));
    ASSERT_EQ(grid->changeList().size(), 1u);
    answer = true;
    w->bUndoChangesClick(w->bUndoChanges1);
    EXPECT_TRUE(grid->changeList().empty());
    row = rowOf(key);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(grid->data(grid->indexOf(row, o), Qt::DisplayRole).toString(), cell);
    grid->setFocusedRow(row);
    QStringList seen;
    QTimer::singleShot(0, [&seen] {
      auto* viewer = qobject_cast<TfrmViewJSON*>(QApplication::activeModalWidget());
      ASSERT_NE(viewer, nullptr);
      seen << viewer->memoJSON->toPlainText();
      viewer->bNextClick();
      seen << viewer->memoJSON->toPlainText();
      viewer->bPrevClick();
      seen << viewer->memoJSON->toPlainText();
      viewer->bCancelClick();
    });
    w->bJSONView1->click();
    ASSERT_EQ(seen.size(), 3);
    const QString first = seen[0].contains("\"y\"") ? seen[1] : seen[0];
    const QString second = seen[0].contains("\"y\"") ? seen[0] : seen[1];
    EXPECT_TRUE(first.contains(QString::fromStdString("\"big\": " + big))) << first.toStdString();
    EXPECT_FALSE(first.contains(QString::fromStdString(mineDigits))) << first.toStdString();
    EXPECT_TRUE(second.contains(QString::fromStdString("\"big\": -" + big))) << second.toStdString();
    EXPECT_EQ(seen[2], seen[0]);
    EXPECT_TRUE(grid->changeList().empty());

    // The change, through this case's path.
    std::string expected = original;
    expected.replace(expected.find(big, expected.find("\"o\"")), big.size(), mineDigits);
    switch (c.path) {
      case Path::Viewer: {
        QString shown;
        confirmJsonView(shown, {});
        w->bJSONView1->click();
        QString edited = shown;
        edited.replace(QString::fromStdString("\"big\": " + big), QString::fromStdString("\"big\": " + mineDigits));
        edited.replace("\"name\": \"x\"", QString::fromStdString("\"name\": \"x\", \"added\": " + added));
        confirmJsonView(shown, edited);
        w->bJSONView1->click();
        expected.insert(expected.size() - 1, ",\"added\":" + added);
        break;
      }
      case Path::Tree: {
        // The tree shows every number by its digits; seen and confirmed
        // untouched, it marks nothing.
        std::map<std::string, std::string> leaves;
        onJsonTree([&leaves](TfrmViewJSON& viewer) {
          const GridModel& tree = *viewer.tlJSON;
          leaves["top"] = treeText(tree, {"top"});
          leaves["big"] = treeText(tree, {"o", "big"});
          leaves["tiny"] = treeText(tree, {"o", "tiny"});
          leaves["arr1"] = treeText(tree, {"o", "arr", "<List Item 1>"});
          leaves["arr2"] = treeText(tree, {"o", "arr", "<List Item 2>"});
          leaves["arr3"] = treeText(tree, {"o", "arr", "<List Item 3>"});
        });
        w->bJSONView1->click();
        EXPECT_EQ(leaves, (std::map<std::string, std::string>{{"top", big},
                                                              {"big", big},
                                                              {"tiny", "1e-400"},
                                                              {"arr1", "9007199254740993"},
                                                              {"arr2", "1e400"},
                                                              {"arr3", "-" + big}}));
        EXPECT_TRUE(grid->changeList().empty());
        EXPECT_EQ(storedText(key), original);
        // A leaf typed there with digits rounding to the same double.
        onJsonTree([&mineDigits](TfrmViewJSON& viewer) {
          GridRow* leaf = treeRow(*viewer.tlJSON, {"o", "big"});
          ASSERT_NE(leaf, nullptr);
          ASSERT_TRUE(viewer.tlJSON->setData(viewer.tlJSON->indexOf(leaf, kTreeValueColumn),
                                             QString::fromStdString(mineDigits), Qt::EditRole));
        });
        w->bJSONView1->click();
        break;
      }
      case Path::Cell:
        ASSERT_TRUE(grid->setData(grid->indexOf(row, o), changedCell, Qt::EditRole));
        break;
      case Path::Editor: {
        // The value editor shows the digits; confirmed untouched, the
        // panel's text stays and nothing is marked.
        std::map<std::string, std::string> cells;
        auto look = [&cells](TfrmJSON& editor) {
          const GridModel& values = *editor.tlJson;
          for (const char* member : {"big", "tiny", "arr"})
            cells[member] = cellTextOf(values.topRow(0)->value(memberColumnIndex(values, member)));
        };
        w->panelBlob->popupInit(grid, row, o);
        onJsonEditor(look);
        w->panelBlob->bEditJsonClick();
        EXPECT_EQ(cells["big"], big);
        EXPECT_EQ(cells["tiny"], "1e-400");
        for (const std::string& digits : {std::string("9007199254740993"), std::string("1e400"), "-" + big})
          EXPECT_NE(cells["arr"].find(digits), std::string::npos) << digits << "\n" << cells["arr"];
        EXPECT_EQ(w->panelBlob->text(), cell);
        w->panelBlob->popupClose();
        EXPECT_TRUE(grid->changeList().empty());
        // A cell typed there with digits rounding to the same double.
        w->panelBlob->popupInit(grid, row, o);
        onJsonEditor([&mineDigits](TfrmJSON& editor) {
          GridModel& values = *editor.tlJson;
          ASSERT_TRUE(values.setData(values.index(0, memberColumnIndex(values, "big")),
                                     QString::fromStdString(mineDigits), Qt::EditRole));
        });
        w->panelBlob->bEditJsonClick();
        w->panelBlob->popupClose();
        break;
      }
      case Path::Panel:
        w->panelBlob->popupInit(grid, row, o);
        EXPECT_EQ(w->panelBlob->text(), cell);
        w->panelBlob->replaceText(changedCell);
        w->panelBlob->popupClose();
        break;
    }
    ASSERT_EQ(grid->changeList().size(), 1u);
    messages.clear();
    w->bPostChanges1->click();
    EXPECT_EQ(messageTexts(), QStringList{"Are you sure to post data changes to the current bucket?"});
    EXPECT_EQ(storedText(key), expected);

    // What was written is what the viewer shows, and OK writes nothing.
    row = rowOf(key);
    ASSERT_NE(row, nullptr);
    grid->setFocusedRow(row);
    QString shown;
    confirmJsonView(shown, {});
    w->bJSONView1->click();
    EXPECT_TRUE(shown.contains(QString::fromStdString("\"big\": " + mineDigits))) << shown.toStdString();
    EXPECT_TRUE(shown.contains("1e400")) << shown.toStdString();
    EXPECT_TRUE(grid->changeList().empty());
    EXPECT_EQ(storedText(key), expected);

    // The document is deleted without a false conflict.
    w->bDelRowClick(w->bDelRec1);
    messages.clear();
    w->bPostChanges1->click();
    EXPECT_EQ(messageTexts(), QStringList{"Are you sure to post data changes to the current bucket?"});
    EXPECT_EQ(storedText(key), "(missing)");
    EXPECT_EQ(storedText(key + "_2"), other);
  }
}

// Rows whose stored values the load could not read by key (a SASL bucket
// loaded while its password box is empty; a data port down while the page
// is read) show the view's values. The load says once how many and why; a
// row holding numbers a double cannot hold is neither changed nor deleted
// from them (its stored digits stay), a row holding none posts as before,
// and a Refresh that reads them by key shows the digits and posts them.
TEST_F(CouchbaseWindow, RowsNotReadByKeyAreSaidAndNotPostedFromTheViewsDoubles) {
  const std::string big = "123456789012345678901234567890";
  THttpCli admin;
  admin.URL = std::string("http://127.0.0.1:").append(std::to_string(peerPort("couchbase")));
  auto reportDataPort = [&admin](int port) {
    EXPECT_EQ(httpPostText(&admin, nullptr, "/_peer/dataport",
                           json{{"bucket", "default"}, {"port", port}}.dump(), "application/json"),
              R"({"ok":true})");
  };
  const struct {
    const char* name;
    bool sasl;  // else the data port of "default" is down while the load reads
    const char* why;
  } cases[] = {{"no password", true, "(no SASL password was given for the bucket)"},
               {"data port down", false, "(Cannot connect to 127.0.0.1:"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<SecureBucket> secure;
    if (c.sasl) secure.emplace();
    const std::string key = suite + (c.sasl ? "_s" : "_t");
    const std::string bigDoc = R"({"suite":")" + suite + R"(","name":"x","big":)" + big + "}";
    const std::string plainDoc = R"({"suite":")" + suite + R"(","name":"p","n":1})";
    auto store = [&](const std::string& k, const std::string& v) {
      if (c.sasl)
        secure->writer.add(k, v);
      else
        couch_detail::storeCouchbaseText(data, v, k, [](int) {});
    };
    auto stored = [&](const std::string& k) {
      if (!c.sasl) return storedText(k);
      std::string v;
      return secure->writer.client()->Get(k, v) == 0 ? v : std::string("(missing)");
    };
    store(key + "big", bigDoc);
    store(key + "plain", plainDoc);
    TfrmCouchBaseView* w = open();
    ASSERT_NE(w, nullptr);
    w->seRowLimit->setText("0");
    w->cbCouchBaseList->setCurrentIndex(c.sasl ? w->cbCouchBaseList->findText("secure") : 0);
    w->mQuery->setPlainText(
        QString::fromStdString(mine("if (meta.id.indexOf(\"" + key + "\") == 0) emit(meta.id, doc);")));
    messages.clear();
    // The data port the load reads through, stopped while it reads; the
    // posts after go through it again.
    std::optional<rudo::test::TcpProxy> down;
    if (!c.sasl) {
      down.emplace(peerInt("dataport"));
      down->stop();
      reportDataPort(down->port());
    }
    w->bRun->click();
    if (down) {
      reportDataPort(peerInt("dataport"));
      down->resume();
    }
    GridModel* grid = w->queryGrid;
    ASSERT_EQ(gridRowCount(grid), 2);
    ASSERT_EQ(messageTexts().size(), 1) << messageTexts().join("\n").toStdString();
    EXPECT_TRUE(messageTexts()[0].startsWith(QString("2 documents were not read by key ") + c.why))
        << messageTexts()[0].toStdString();
    EXPECT_TRUE(
        messageTexts()[0].endsWith("They show the view's values, in which numbers a double cannot hold are "
                                   "rounded; one holding such numbers "
                                   "is changed or deleted only after Refresh reads it by key."))
        << messageTexts()[0].toStdString();
    const int name = memberColumnIndex(*grid, "name");
    const int bigColumn = memberColumnIndex(*grid, "big");
    auto rowOf = [&](const std::string& id) -> GridRow* {
      for (GridRow* r : shownGridRows(*grid))
        if (cellTextOf(r->value(0)) == id) return r;
      return nullptr;
    };
    ASSERT_TRUE(rowOf(key + "big") && rowOf(key + "plain"));
    EXPECT_NE(cellTextOf(rowOf(key + "big")->value(bigColumn)), big);  // the view's double

    // The row holding no such number posts; the other is refused, naming
    // its key and why, and its stored text stays.
    if (c.sasl) w->eSASLPwd->setText("s3cret");
    ASSERT_TRUE(grid->setData(grid->indexOf(rowOf(key + "plain"), name), "q", Qt::EditRole));
    ASSERT_TRUE(grid->setData(grid->indexOf(rowOf(key + "big"), name), "y", Qt::EditRole));
    const QString refusal = QString::fromStdString("Document with key: " + key +
                                                   "big holds numbers a double cannot hold, and it was not "
                                                   "read by key when it was loaded ") +
                            c.why;
    messages.clear();
    answer = true;
    w->bPostChanges1->click();
    ASSERT_EQ(messageTexts().size(), 2) << messageTexts().join("\n").toStdString();
    EXPECT_TRUE(messageTexts()[1].contains(refusal)) << messageTexts()[1].toStdString();
    EXPECT_EQ(json::parse(stored(key + "plain"))["name"], "q");
    EXPECT_EQ(stored(key + "big"), bigDoc);
    // A deletion of it is refused the same way.
    w->bUndoChangesClick(w->bUndoChanges1);
    EXPECT_TRUE(grid->changeList().empty());
    grid->setFocusedRow(rowOf(key + "big"));
    w->bDelRowClick(w->bDelRec1);
    messages.clear();
    w->bPostChanges1->click();
    ASSERT_EQ(messageTexts().size(), 2) << messageTexts().join("\n").toStdString();
    EXPECT_TRUE(messageTexts()[1].contains(refusal)) << messageTexts()[1].toStdString();
    EXPECT_EQ(stored(key + "big"), bigDoc);
    w->bUndoChangesClick(w->bUndoChanges1);

    // Refresh reads them by key: nothing to say, the digits show, and a
    // change posts with them kept.
    if (c.sasl) w->eSASLPwd->setText("s3cret");
    messages.clear();
    w->bRun->click();
    EXPECT_TRUE(messages.empty()) << messageTexts().join("\n").toStdString();
    ASSERT_NE(rowOf(key + "big"), nullptr);
    EXPECT_EQ(cellTextOf(rowOf(key + "big")->value(bigColumn)), big);
    if (c.sasl) w->eSASLPwd->setText("s3cret");
    ASSERT_TRUE(grid->setData(grid->indexOf(rowOf(key + "big"), name), "y", Qt::EditRole));
    w->bPostChanges1->click();
    EXPECT_EQ(messageTexts(), QStringList{"Are you sure to post data changes to the current bucket?"});
    std::string expected = bigDoc;
    expected.replace(expected.find("\"x\""), 3, "\"y\"");
    EXPECT_EQ(stored(key + "big"), expected);
    w->close();
  }
}

// A bucket exported to a file and imported into the bucket emptied, and a
// bucket copied into another cluster's, keep every digit of the numbers a
// double cannot hold (at the top, nested in objects and in lists): both
// read the stored values by key, not the view's doubles.
TEST_F(CouchbaseWindow, ExportImportAndCopyKeepTheStoredDigits) {
  const QTemporaryDir dir;
  auto previousChooser =
      JsonFormHooks::setFileChooser([&dir](const TFileChoice&) { return dir.filePath("bucket.jsn"); });
  struct Restore {
    JsonFormHooks::FileChooser chooser;
    ~Restore() { JsonFormHooks::setFileChooser(std::move(chooser)); }
  } restore{std::move(previousChooser)};
  const std::string big = "123456789012345678901234567890";
  const std::string key = suite + "_digits";
  const std::string original = R"({"suite":")" + suite + R"(","big":)" + big +
                               R"(,"n53":9007199254740993,"inf":1e400,"o":{"neg":-)" + big +
                               R"(,"arr":[9007199254740995,1e-400]},"n":12,"Key":"k"})";
  // A bucket of its own, as the test's peer "other" bucket of each cluster.
  struct Bucket {
    THttpCli admin, view;
    TcpSocket socket;
    TCouchbaseWriter writer{socket};
    explicit Bucket(const std::string& peer) {
      admin.URL = "http://127.0.0.1:" + std::to_string(peerPort(peer.c_str()));
      view.URL = "http://127.0.0.1:" + peerValue(peer.c_str(), "restport");
      writer.open("127.0.0.1", bucketDataPort(&admin, nullptr, "other"), "other", "", 5000);
    }
    void empty() {
      int skip = 0;
      const json all =
          json::parse(queryCouchbaseTempView(&view, nullptr, "other", "", defaultMapFunction(), 0, skip, false));
      for (const json& row : all["rows"]) writer.remove(row["id"].get<std::string>());
    }
    std::string stored(const std::string& k) {
      std::string v;
      uint64_t cas = 0;
      return writer.read(k, v, cas) ? v : std::string("(missing)");
    }
  } source("couchbase"), target("couchbase2");
  source.empty();
  target.empty();
  source.writer.add(key, original);
  json expected = parseExactJsonText(original);

  ASSERT_NO_FATAL_FAILURE(listBothClusters());
  TfrmCouchBaseView* w = open();
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("0");
  w->cbCouchBaseList->setCurrentIndex(w->cbCouchBaseList->findText("other"));
  answer = true;

  // Export, then import into the bucket emptied.
  w->bSaveToJSONClick();
  ASSERT_TRUE(w->popupSaveToJSON->isVisible());
  w->eJSONFile->setText(dir.filePath("bucket.jsn"));
  messages.clear();
  w->popupSaveToJSONButtonClick(1);
  EXPECT_TRUE(messageTexts().isEmpty()) << messageTexts().join("|").toStdString();
  QFile file(dir.filePath("bucket.jsn"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  for (const std::string& digits : {big, "-" + big, std::string("9007199254740993"), std::string("9007199254740995"),
                                    std::string("1e400"), std::string("1e-400")})
    EXPECT_TRUE(text.contains(QByteArray::fromStdString(digits))) << digits << "\n" << text.toStdString();
  source.empty();
  EXPECT_EQ(source.stored(key), "(missing)");
  messages.clear();
  w->bLoadFromJson->click();
  EXPECT_EQ(messageTexts().value(1), "1 objects have been imported to the bucket other")
      << messageTexts().join("|").toStdString();
  json imported = parseExactJsonText(source.stored(key));
  imported.erase("id");  // the export names each document's key
  json importedExpected = expected;
  importedExpected.erase("Key");  // an import leaves out a member "key"
  EXPECT_EQ(imported, importedExpected) << source.stored(key);

  // Copy into the second cluster's "other".
  source.empty();
  source.writer.add(key, original);
  w->bRefresh->click();
  w->bCopyClick();
  ASSERT_EQ(w->cbTargetConn->count(), 2);
  w->cbTargetConn->setCurrentIndex(1);
  w->cbTargetBucket->setCurrentIndex(w->cbTargetBucket->findText("other"));
  messages.clear();
  w->bStartCopyClick();
  ASSERT_EQ(messageTexts().size(), 2) << messageTexts().join("|").toStdString();
  EXPECT_EQ(messageTexts().at(1), "1 objects have been copied to the bucket other");
  EXPECT_EQ(parseExactJsonText(target.stored(key)), expected) << target.stored(key);
  w->bCancelCopyClick();

  // A document whose stored value cannot be read by key (the data port
  // down after the load) is left out and said, never written from the
  // view's doubles.
  THttpCli peer;
  peer.URL = "http://127.0.0.1:" + std::to_string(peerPort("couchbase"));
  auto reportDataPort = [&peer](int port) {
    EXPECT_EQ(httpPostText(&peer, nullptr, "/_peer/dataport", json{{"bucket", "other"}, {"port", port}}.dump(),
                           "application/json"),
              R"({"ok":true})");
  };
  const int otherPort = bucketDataPort(&source.admin, nullptr, "other");
  rudo::test::TcpProxy proxy(otherPort);
  reportDataPort(proxy.port());
  w->bRefresh->click();
  reportDataPort(otherPort);
  proxy.stop();
  w->bSaveToJSONClick();
  w->eJSONFile->setText(dir.filePath("unread.jsn"));
  messages.clear();
  w->popupSaveToJSONButtonClick(1);
  ASSERT_EQ(messageTexts().size(), 1) << messageTexts().join("|").toStdString();
  EXPECT_TRUE(messageTexts()[0].startsWith("1 document was not exported: the stored value could not be read by key ("))
      << messageTexts()[0].toStdString();
  EXPECT_TRUE(messageTexts()[0].endsWith(QString::fromStdString(
      "), and the view's value rounds numbers a double cannot hold (" + key + ").")))
      << messageTexts()[0].toStdString();
  QFile unread(dir.filePath("unread.jsn"));
  ASSERT_TRUE(unread.open(QIODevice::ReadOnly));
  EXPECT_FALSE(unread.readAll().contains(QByteArray::fromStdString(key)));
  proxy.resume();
  source.empty();
  target.empty();
}


// Numbers a double cannot hold, typed by the user into a member added with
// "Add Doc Attribute" and into a new row, are written by their digits; the
// stored document's other bytes stay.
// The copy page copies from the bucket it was opened on: another bucket
// picked while the page stays (its tab is kept) is not the source.
TEST_F(CouchbaseWindow, CopyReadsTheBucketItsPageWasOpenedOn) {
  OtherBuckets buckets;
  TCouchbaseWriter& source = buckets.source;
  TCouchbaseWriter& target = buckets.target;
  const std::string key = suite + "_source";
  source.add(key, R"({"suite":")" + suite + R"(","n":1})");
  addDocuments(1);  // "default", the bucket picked later, holds one of this test's documents
  ASSERT_NO_FATAL_FAILURE(listBothClusters());
  TfrmCouchBaseView* w = open();
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("0");
  w->cbCouchBaseList->setCurrentIndex(w->cbCouchBaseList->findText("other"));
  w->bCopyClick();
  ASSERT_EQ(w->pc->currentWidget(), w->tsCopy);
  w->cbTargetConn->setCurrentIndex(1);
  w->cbTargetBucket->setCurrentIndex(w->cbTargetBucket->findText("other"));
  w->cbCouchBaseList->setCurrentIndex(w->cbCouchBaseList->findText("default"));
  ASSERT_EQ(w->pc->currentWidget(), w->tsView);
  ASSERT_TRUE(w->pc->isTabVisible(w->pc->indexOf(w->tsCopy)));
  w->pc->setCurrentWidget(w->tsCopy);  // the user clicks the copy page's tab
  answer = true;
  messages.clear();
  w->bStartCopyClick();
  EXPECT_EQ(messageTexts().value(1), "1 objects have been copied to the bucket other")
      << messageTexts().join("|").toStdString();
  std::string value;
  uint64_t cas = 0;
  EXPECT_TRUE(target.read(key, value, cas));
  EXPECT_FALSE(target.read(suite + "_100", value, cas));
}

// The corpus's JSON documents, as stored and made large, copied into the
// second cluster's bucket with the window's copy: each is stored there byte
// for byte as the source holds it. With an attribute of the first document
// unchecked, only that member goes: every other byte stays.
TEST_F(CouchbaseWindow, TheCorpusIsCopiedIntoAnotherBucketAsStored) {
  OtherBuckets buckets;
  std::vector<std::pair<std::string, std::string>> stored;  // key, bytes
  for (const size_t padding : {size_t{0}, size_t{40} << 10})
    for (const rudo::test::CorpusValue& v : rudo::test::couchCorpus()) {
      if (!v.isJson) continue;  // a value that is no JSON document ends a copy
      const std::string key = suite + std::string("_c").append(std::to_string(100 + stored.size()));
      stored.emplace_back(key, padding ? rudo::test::largeCouchRecord(v, padding).bytes : v.bytes);
      buckets.source.add(key, stored.back().second);
    }
  ASSERT_NO_FATAL_FAILURE(listBothClusters());
  TfrmCouchBaseView* w = open();
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("4");  // read page by page
  w->cbCouchBaseList->setCurrentIndex(w->cbCouchBaseList->findText("other"));
  answer = true;
  for (const bool priceLeftOut : {false, true}) {
    SCOPED_TRACE(priceLeftOut ? "\"price\" unchecked" : "every attribute");
    std::string value;
    uint64_t cas = 0;
    for (const auto& [key, bytes] : stored)
      if (buckets.target.read(key, value, cas)) buckets.target.remove(key);
    w->bCopyClick();
    ASSERT_EQ(w->pc->currentWidget(), w->tsCopy);
    w->cbTargetConn->setCurrentIndex(1);
    w->cbTargetBucket->setCurrentIndex(w->cbTargetBucket->findText("other"));
    if (priceLeftOut) {
      const QList<QTreeWidgetItem*> price = w->tlCopy->findItems("price", Qt::MatchExactly);
      ASSERT_EQ(price.size(), 1);
      price.front()->setCheckState(1, Qt::Unchecked);
    }
    messages.clear();
    w->bStartCopyClick();
    EXPECT_EQ(messageTexts().value(1),
              QString::number(stored.size()) + " objects have been copied to the bucket other")
        << messageTexts().join("|").toStdString();
    for (const auto& [key, bytes] : stored) {
      std::string want = bytes;
      if (const size_t at = want.find(",\"price\":1.10"); priceLeftOut && at != std::string::npos)
        want.erase(at, 13);
      ASSERT_TRUE(buckets.target.read(key, value, cas)) << key;
      EXPECT_EQ(value, want) << key;
    }
    w->bCancelCopyClick();
  }
  for (const auto& [key, bytes] : stored) {
    buckets.source.remove(key);
    buckets.target.remove(key);
  }
}

// The export pop-up exports the bucket it was opened on: another bucket
// picked while it stays open is not exported, and the file holds what the
// same export writes without the pick.
TEST_F(CouchbaseWindow, ExportWritesTheBucketItsPopupWasOpenedOn) {
  THttpCli admin, view;
  admin.URL = "http://127.0.0.1:" + std::to_string(peerPort("couchbase"));
  view.URL = "http://127.0.0.1:" + peerValue("couchbase", "restport");
  TcpSocket socket;
  TCouchbaseWriter source(socket);
  source.open("127.0.0.1", bucketDataPort(&admin, nullptr, "other"), "other", "", 5000);
  int skip = 0;
  const json all =
      json::parse(queryCouchbaseTempView(&view, nullptr, "other", "", defaultMapFunction(), 0, skip, false));
  for (const json& row : all["rows"]) source.remove(row["id"].get<std::string>());
  source.add(suite + "_source", R"({"suite":")" + suite + R"(","n":1.50})");
  addDocuments(1);  // "default", the bucket picked meanwhile, holds one of this test's documents
  TfrmCouchBaseView* w = open();
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("0");
  w->cbCouchBaseList->setCurrentIndex(w->cbCouchBaseList->findText("other"));
  rudo::test::TempDir dir;
  const auto exported = [&](const char* name, bool pickDefault) {
    const std::filesystem::path file = dir.path() / name;
    w->bSaveToJSONClick();
    EXPECT_TRUE(w->popupSaveToJSON->isVisible());
    w->eJSONFile->setText(QString::fromStdString(file.string()));
    if (pickDefault) {
      const int index = w->cbCouchBaseList->findText("default");
      w->cbCouchBaseList->setCurrentIndex(index);
      emit w->cbCouchBaseList->activated(index);
      EXPECT_EQ(w->cbCouchBaseList->currentText(), "default");
    }
    messages.clear();
    forms_detail::popupAction(w->popupSaveToJSON)->click();
    EXPECT_TRUE(messages.empty()) << messageTexts().join("|").toStdString();
    EXPECT_FALSE(w->popupSaveToJSON->isVisible());
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  const std::string unchanged = exported("unchanged.jsn", false);
  EXPECT_NE(unchanged.find(suite + "_source"), std::string::npos) << unchanged;
  w->cbCouchBaseList->setCurrentIndex(w->cbCouchBaseList->findText("other"));
  EXPECT_EQ(exported("picked.jsn", true), unchanged);
}

// A copy that a document whose value is no JSON ends tells the documents
// copied before it, as a copy that ends by itself does.
TEST_F(CouchbaseWindow, ACopyEndedByADocumentThatIsNoJsonTellsWhatItCopied) {
  OtherBuckets buckets;
  TCouchbaseWriter& source = buckets.source;
  TCouchbaseWriter& target = buckets.target;
  source.add(suite + "_a", R"({"suite":")" + suite + R"(","k":"a"})");
  source.add(suite + "_b", "no JSON");
  source.add(suite + "_c", R"({"suite":")" + suite + R"(","k":"c"})");
  ASSERT_NO_FATAL_FAILURE(listBothClusters());
  TfrmCouchBaseView* w = open();
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("0");
  w->cbCouchBaseList->setCurrentIndex(w->cbCouchBaseList->findText("other"));
  w->bCopyClick();
  ASSERT_EQ(w->pc->currentWidget(), w->tsCopy);
  w->cbTargetConn->setCurrentIndex(1);
  w->cbTargetBucket->setCurrentIndex(w->cbTargetBucket->findText("other"));
  answer = true;
  messages.clear();
  w->bStartCopyClick();
  ASSERT_EQ(messageTexts().size(), 3) << messageTexts().join("|").toStdString();
  EXPECT_EQ(messageTexts()[1], QString::fromStdString("Unable to copy the document " + suite +
                                                      "_b: its value is no JSON document."));
  EXPECT_EQ(messageTexts()[2], "1 objects have been copied to the bucket other");
  std::string value;
  uint64_t cas = 0;
  EXPECT_TRUE(target.read(suite + "_a", value, cas));
  EXPECT_FALSE(target.read(suite + "_b", value, cas));
  EXPECT_FALSE(target.read(suite + "_c", value, cas));
  for (const char* k : {"_a", "_b", "_c"}) {
    source.remove(suite + k);
    if (target.read(suite + k, value, cas)) target.remove(suite + k);
  }
}

// A copy cancelled while it waits for the answer to a store (the store
// reached the target, its answer is held) reads that document back on a
// wait of its own and counts it as copied; cancelled again during that read
// back, it says that document's outcome is unknown. Either way it tells the
// documents copied before it and never reports the document as one that
// could not be copied while the target holds it.
TEST_F(CouchbaseWindow, ACopyCancelledInAStoresWaitReadsThatDocumentBack) {
  httpTimeout = 20;
  OtherBuckets buckets;
  TCouchbaseWriter& source = buckets.source;
  TCouchbaseWriter& target = buckets.target;
  const int targetPort = buckets.targetPort;
  for (const char* k : {"_a", "_b", "_c"})
    source.add(suite + k, R"({"suite":")" + suite + R"(","k":")" + k + "\"}");
  ASSERT_NO_FATAL_FAILURE(listBothClusters());
  for (const bool readBackCancelled : {false, true}) {
    SCOPED_TRACE(readBackCancelled ? "the read back cancelled too" : "read back");
    rudo::test::TcpProxy proxy(targetPort);
    auto reportTargetPort = [&targetAdmin = buckets.targetAdmin](int port) {
      EXPECT_EQ(httpPostText(&targetAdmin, nullptr, "/_peer/dataport",
                             json{{"bucket", "other"}, {"port", port}}.dump(), "application/json"),
                R"({"ok":true})");
    };
    reportTargetPort(proxy.port());
    TfrmCouchBaseView* w = open();
    ASSERT_NE(w, nullptr);
    w->seRowLimit->setText("0");
    w->cbCouchBaseList->setCurrentIndex(w->cbCouchBaseList->findText("other"));
    w->bCopyClick();
    ASSERT_EQ(w->pc->currentWidget(), w->tsCopy);
    w->cbTargetConn->setCurrentIndex(1);
    w->cbTargetBucket->setCurrentIndex(w->cbTargetBucket->findText("other"));
    answer = true;
    cancelHeldAnswer(
        proxy, suite + "_b", "", readBackCancelled ? "gets " : "", [w] { w->bStartCopyClick(); }, messages);
    reportTargetPort(targetPort);
    ASSERT_EQ(messageTexts().size(), 3) << messageTexts().join("|").toStdString();
    EXPECT_TRUE(messageTexts()[1].contains(QString::fromStdString(
        readBackCancelled
            ? "Whether the document with key " + suite +
                  "_b was copied is not known: the server's answer did not come."
            : "The document with key " + suite +
                  "_b was copied, as reading it back shows. The documents after it were not copied.")))
        << messageTexts()[1].toStdString();
    EXPECT_EQ(messageTexts()[2],
              QString(readBackCancelled ? "1" : "2") + " objects have been copied to the bucket other");
    // The target: the document copied, the one whose answer was held (it
    // reached the server), and not the one after it.
    std::string value;
    uint64_t cas = 0;
    EXPECT_TRUE(target.read(suite + "_a", value, cas));
    EXPECT_TRUE(target.read(suite + "_b", value, cas));
    EXPECT_FALSE(target.read(suite + "_c", value, cas));
    for (const char* k : {"_a", "_b", "_c"})
      if (target.read(suite + k, value, cas)) target.remove(suite + k);
    QApplication::processEvents();  // the command has ended
    delete frm->mdiArea->subWindowList().front();
  }
  for (const char* k : {"_a", "_b", "_c"}) source.remove(suite + k);
}

// A copy the user cancels between two documents keeps its closing message
// (the count, the documents left alone because their keys exist) and adds
// that it was cancelled after that document, counted in the source's view,
// and the documents after it were not copied. The target holds each
// document before the cancel byte for byte as the source stores it, the
// kept key as it was, and nothing after. The Cancel is taken after every
// document, not only where the progress counts ten more.
TEST_F(CouchbaseWindow, ACopyCancelledBetweenDocumentsSaysItWasCancelled) {
  OtherBuckets buckets;
  TCouchbaseWriter& source = buckets.source;
  TCouchbaseWriter& target = buckets.target;
  const auto keyOf = [&](int i) { return suite + (i < 10 ? "_0" : "_") + std::to_string(i); };
  std::vector<std::string> texts;
  for (int i = 1; i <= 20; ++i) {
    texts.push_back(R"({"suite":")" + suite + R"(","n":1.50,"big":123456789012345678901234567890,"i":)" +
                    std::to_string(i) + R"(,"s":"\u00e9 \"q\""})");
    source.add(keyOf(i), texts.back());
  }
  const std::string kept = R"({"kept":true})";
  const auto clearTarget = [&] {
    for (int i = 1; i <= 20; ++i) {
      std::string value;
      uint64_t cas = 0;
      if (target.read(keyOf(i), value, cas)) target.remove(keyOf(i));
    }
  };
  ASSERT_NO_FATAL_FAILURE(listBothClusters());
  TfrmCouchBaseView* w = open();
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("0");
  w->cbCouchBaseList->setCurrentIndex(w->cbCouchBaseList->findText("other"));
  for (const int last : {2, 10}) {
    SCOPED_TRACE("cancelled after document " + std::to_string(last));
    clearTarget();
    target.add(keyOf(5), kept);
    w->bCopyClick();
    ASSERT_EQ(w->pc->currentWidget(), w->tsCopy);
    w->cbTargetConn->setCurrentIndex(1);
    w->cbTargetBucket->setCurrentIndex(w->cbTargetBucket->findText("other"));
    answer = true;
    messages.clear();
    {
      rudo::test::CancelOnceStored at([&] {
        std::string value;
        uint64_t cas = 0;
        return target.read(keyOf(last), value, cas);
      });
      rudo::test::runAsUserCommand([&] { w->bStartCopyClick(); }, messages);
      EXPECT_TRUE(at.pressed());
    }
    ASSERT_EQ(messageTexts().size(), 2) << messageTexts().join("|").toStdString();
    EXPECT_EQ(messages[1].first, TMessageKind::Information);
    // The tenth document: nine copied, the fifth kept.
    EXPECT_EQ(messageTexts()[1].toStdString(),
              last == 2
                  ? "2 objects have been copied to the bucket other\r\nThe copy was cancelled after document "
                    "2; the documents after it were not copied."
                  : "9 objects have been copied to the bucket other\r\n1 documents were not copied: their "
                    "keys already exist in the bucket other (" +
                        keyOf(5) +
                        ").\r\nThe copy was cancelled after document 10; the documents after it were not "
                        "copied.");
    for (int i = 1; i <= 20; ++i) {
      SCOPED_TRACE(keyOf(i));
      std::string value;
      uint64_t cas = 0;
      const bool held = target.read(keyOf(i), value, cas);
      EXPECT_EQ(held ? value : "(missing)", i == 5      ? kept
                                            : i <= last ? texts[static_cast<size_t>(i - 1)]
                                                        : "(missing)");
    }
  }
  clearTarget();
  for (int i = 1; i <= 20; ++i) source.remove(keyOf(i));
}

TEST_F(CouchbaseWindow, NumbersTypedIntoANewAttributeOrANewRowKeepTheirDigits) {
  const std::string big = "123456789012345678901234567890";
  const std::string key = suite + "_attr";
  const std::string original = R"({"suite":")" + suite + R"(","name":"x","big":)" + big + R"(,"inf":1e400})";
  couch_detail::storeCouchbaseText(data, original, key, [](int) {});
  TfrmCouchBaseView* w = openOnQuery("emit(meta.id, doc);");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->queryGrid;
  ASSERT_EQ(gridRowCount(grid), 1);
  w->pc->setCurrentWidget(w->tsQuery);
  w->eNewAttrName->setText("extra");
  w->popupNewAttrButtonClick(1);
  w->popupNewAttrButtonClick(0);
  const int extra = memberColumnIndex(*grid, "extra");
  ASSERT_GE(extra, 0);
  const struct {
    const char* typed;
  } numbers[] = {{"987654321098765432109876543210"}, {"9007199254740993"}, {"1e400"}, {"-0.1000000000000000000001"}};
  std::string expected = original;
  for (const auto& n : numbers) {
    SCOPED_TRACE(n.typed);
    ASSERT_TRUE(grid->setData(grid->index(0, extra), QString::fromLatin1(n.typed), Qt::EditRole));
    answer = true;
    messages.clear();
    w->bPostChanges1->click();
    EXPECT_EQ(messageTexts(), QStringList{"Are you sure to post data changes to the current bucket?"});
    const auto at = expected.find(",\"extra\":");
    if (at == std::string::npos)
      expected.insert(expected.size() - 1, std::string(",\"extra\":") + n.typed);
    else
      expected = expected.substr(0, at) + ",\"extra\":" + n.typed + "}";
    EXPECT_EQ(storedText(key), expected);
  }

  // A new row with such numbers.
  messages.clear();
  w->bAddRowClick(w->bAddRec1);
  EXPECT_TRUE(messageTexts().isEmpty()) << messageTexts().join("|").toStdString();
  GridRow* added = grid->focusedRow();
  ASSERT_NE(added, nullptr);
  ASSERT_TRUE(grid->setData(grid->indexOf(added, 0), QString::fromStdString(key + "_new"), Qt::EditRole));
  ASSERT_TRUE(grid->setData(grid->indexOf(added, memberColumnIndex(*grid, "big")), QString::fromStdString("-" + big),
                            Qt::EditRole));
  ASSERT_TRUE(grid->setData(grid->indexOf(added, extra), "9007199254740995", Qt::EditRole));
  messages.clear();
  w->bPostChanges1->click();
  EXPECT_EQ(messageTexts(), QStringList{"Are you sure to post data changes to the current bucket?"});
  const std::string inserted = storedText(key + "_new");
  EXPECT_NE(inserted.find("\"big\":-" + big), std::string::npos) << inserted;
  EXPECT_NE(inserted.find("\"extra\":9007199254740995"), std::string::npos) << inserted;
}


// A row not read by key whose document holds no number a double cannot
// hold is guarded by the view's values: another client's change since the
// load (a changed member, one added, or one that brings such a number) is
// reported for its change and its deletion, and the other change stays.
TEST_F(CouchbaseWindow, ARowNotReadByKeyIsStillGuardedAgainstAnotherClientsChange) {
  THttpCli admin;
  admin.URL = std::string("http://127.0.0.1:").append(std::to_string(peerPort("couchbase")));
  auto reportDataPort = [&admin](int port) {
    EXPECT_EQ(httpPostText(&admin, nullptr, "/_peer/dataport", json{{"bucket", "default"}, {"port", port}}.dump(),
                           "application/json"),
              R"({"ok":true})");
  };
  const std::string key = suite + "_plain";
  const std::string plain = R"({"suite":")" + suite + R"(","name":"p","n":1})";
  const struct {
    const char* name;
    std::string theirs;
    bool holdsDigits;  // refused as not read, else a conflict
  } cases[] = {
      {"changed", R"({"suite":")" + suite + R"(","name":"p","n":2})", false},
      {"added", R"({"suite":")" + suite + R"(","name":"p","n":1,"m":0})", false},
      {"digits", R"({"suite":")" + suite + R"(","name":"p","n":123456789012345678901234567890})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool deletion : {false, true}) {
      SCOPED_TRACE(deletion ? "delete" : "change");
      couch_detail::storeCouchbaseText(data, plain, key, [](int) {});
      TfrmCouchBaseView* w = open();
      ASSERT_NE(w, nullptr);
      w->seRowLimit->setText("0");
      w->cbCouchBaseList->setCurrentIndex(0);
      w->mQuery->setPlainText(QString::fromStdString(mine("if (meta.id == \"" + key + "\") emit(meta.id, doc);")));
      rudo::test::TcpProxy down(peerInt("dataport"));
      down.stop();
      reportDataPort(down.port());
      messages.clear();
      w->bRun->click();
      reportDataPort(peerInt("dataport"));
      down.resume();
      GridModel* grid = w->queryGrid;
      ASSERT_EQ(gridRowCount(grid), 1);
      ASSERT_EQ(messageTexts().size(), 1) << messageTexts().join("\n").toStdString();
      EXPECT_TRUE(messageTexts()[0].startsWith("1 document was not read by key")) << messageTexts()[0].toStdString();
      couch_detail::storeCouchbaseText(data, c.theirs, key, [](int) {});
      if (deletion) {
        grid->setFocusedRow(grid->topRow(0));
        w->bDelRowClick(w->bDelRec1);
      } else {
        ASSERT_TRUE(grid->setData(grid->index(0, memberColumnIndex(*grid, "name")), "q", Qt::EditRole));
      }
      answer = true;
      messages.clear();
      w->bPostChanges1->click();
      ASSERT_EQ(messageTexts().size(), 2) << messageTexts().join("\n").toStdString();
      if (c.holdsDigits)
        EXPECT_TRUE(messageTexts()[1].contains(QString::fromStdString(
            "Document with key: " + key + " holds numbers a double cannot hold, and it was not read by key")))
            << messageTexts()[1].toStdString();
      else
        EXPECT_EQ(messageTexts()[1], QString::fromStdString(deletion ? couchbaseDeleteConflictError()
                                                                     : couchbaseConflictError()));
      EXPECT_EQ(storedText(key), c.theirs);
      w->close();
    }
  }
}


TEST_F(CouchbaseWindow, KeysToolsMenuAndPopups) {
  addDocuments(1);
  TfrmCouchBaseView* w = openOnQuery("emit(meta.id, doc);");
  ASSERT_NE(w, nullptr);
  // "Add Doc Attribute" sits in the tool bar after the file commands.
  ASSERT_EQ(w->bAddNewAttr2->parentWidget(), w->panelTools);
  QLayout* tools = w->panelTools->layout();  // a row that wraps
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(tools->indexOf(w->bAddNewAttr2), tools->indexOf(w->bLoadFromJson) + 1);
  EXPECT_TRUE(w->bAddNewAttr2->isVisibleTo(w));
  QAction* item = windowMenuItem(*frm, w);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->property("imageIndex").toInt(), 41);

  GridModel* grid = w->queryGrid;
  ASSERT_EQ(gridRowCount(grid), 1);
  // "Clear data" leaves the key of a stored row.
  w->tlQuery->setCurrentIndex(grid->index(0, 0));
  w->bClearData1->click();
  EXPECT_EQ(cellTextOf(grid->topRow(0)->value(0)), suite + "_100");
  EXPECT_TRUE(grid->changeList().empty());

  // A refused attribute leaves the pop-up open, also when the message
  // dialog closes it as a real one does.
  setMessageHandler([this](TMessageKind kind, const QString& text) {
    messages.emplace_back(kind, text);
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    return answer;
  });
  w->bAddNewAttrClick();
  ASSERT_TRUE(w->popupNewAttr->isVisible());
  for (const char* name : {"", "ID", "key"}) {
    w->eNewAttrName->setText(name);
    w->popupNewAttrButtonClick(1);
    EXPECT_TRUE(w->popupNewAttr->isVisible()) << name;
  }
  EXPECT_EQ(messageTexts(), (QStringList{"Atribute name is not specified.",
                                         "Unable to specify reserved attribute name id.", "Attrubute already exists."}));
  w->popupNewAttrButtonClick(0);
  EXPECT_FALSE(w->popupNewAttr->isVisible());
}

// Enter in each pop-up of the window takes the pop-up's action (never its
// first button, "Cancel"); a refusal gives the focus back to the field with
// its text selected, so that what the user types next replaces it.
TEST_F(CouchbaseWindow, EnterTakesEachPopupsActionAndARefusalReturnsToTheField) {
  addDocuments(1);
  TfrmCouchBaseView* w = openOnQuery("emit(meta.id, doc);");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(gridRowCount(w->queryGrid), 1);
  int popups = 0;
  for (QWidget* popup : w->findChildren<QWidget*>()) {
    if (!popup->isWindow() || popup->findChildren<QPushButton*>().isEmpty()) continue;
    if (popup->objectName() == "frmProgress") continue;  // the progress window: its one button is Cancel
    SCOPED_TRACE(popup->objectName().toStdString());
    EXPECT_TRUE(forms_detail::hasPopupAction(popup));
    ASSERT_NE(forms_detail::popupAction(popup), nullptr);
    EXPECT_NE(forms_detail::popupAction(popup)->text(), "Cancel");
    ++popups;
  }
  EXPECT_GE(popups, 2);  // "Add New Attribute" and the export
  // The message dialog closes open pop-ups, as a real one does.
  setMessageHandler([this](TMessageKind kind, const QString& text) {
    messages.emplace_back(kind, text);
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    return answer;
  });
  auto enter = [](QWidget* field) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
  };

  w->bAddNewAttrClick();
  ASSERT_TRUE(w->popupNewAttr->isVisible());
  w->eNewAttrName->setText("key");
  enter(w->eNewAttrName);
  EXPECT_EQ(messageTexts(), QStringList{"Attrubute already exists."});
  EXPECT_TRUE(w->popupNewAttr->isVisible());
  EXPECT_EQ(w->popupNewAttr->focusWidget(), w->eNewAttrName);
  EXPECT_EQ(w->eNewAttrName->selectedText(), "key");
  // Refused from the button as well: the focus goes back to the field.
  messages.clear();
  auto* create = qobject_cast<QPushButton*>(forms_detail::popupAction(w->popupNewAttr));
  ASSERT_NE(create, nullptr);
  create->setFocus();
  create->click();
  EXPECT_EQ(messageTexts(), QStringList{"Attrubute already exists."});
  EXPECT_EQ(w->popupNewAttr->focusWidget(), w->eNewAttrName);
  EXPECT_EQ(w->eNewAttrName->selectedText(), "key");
  messages.clear();
  QTest::keyClicks(w->eNewAttrName, "extra");
  enter(w->eNewAttrName);
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(w->popupNewAttr->isVisible());
  EXPECT_GE(columnIndexByName(w->queryGrid, "extra"), 0);

  // The export: Enter in the number of documents runs the export, which
  // asks for the file first.
  w->bSaveToJSONClick();
  ASSERT_TRUE(w->popupSaveToJSON->isVisible());
  messages.clear();
  enter(w->neJSONRows);
  EXPECT_EQ(messageTexts(), QStringList{"JSON file name is not specified."});
  EXPECT_TRUE(w->popupSaveToJSON->isVisible());
  EXPECT_EQ(w->popupSaveToJSON->focusWidget(), w->eJSONFile);
  // Enter in the attribute field adds the attribute, not the export.
  messages.clear();
  w->eAddAttr->setText("added");
  enter(w->eAddAttr);
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(w->lbAttrList->findItems("added", Qt::MatchExactly).isEmpty());
  w->popupSaveToJSON->hide();
}

// Every page fits the first-run main window, with a bucket shown.
// Open and leave, through the window, with the corpus as stored and made
// large (about 5, 40 and 120 KB, the last with members over 32 KB): the
// value panel opened and closed on every cell of every record (and of the
// values that are not JSON), every cell editor opened and closed and the
// JSON viewer confirmed unchanged on the query page (and, for the
// documents, the viewer's tree page and the JSON value editor) mark nothing
// and write nothing. A member inside each large record's sub-document
// changed in the viewer's text, and its list's first element removed in
// the value panel, are posted alone (the other bytes as stored); then every
// document is deleted by its key.
TEST_F(CouchbaseWindow, TheValuePanelOpenedAndClosedOnEveryCellChangesNothing) {
  std::vector<std::string> keys, bytes;
  std::map<std::string, rudo::test::LargeCouchRecord> large;
  for (const size_t padding : {size_t{0}, size_t{5} << 10, size_t{40} << 10, size_t{120} << 10}) {
    for (const rudo::test::CorpusValue& v : rudo::test::couchCorpus()) {
      keys.push_back(suite + std::string("_v").append(std::to_string(keys.size())));
      if (padding == 0) {
        bytes.push_back(v.bytes);
      } else {
        const rudo::test::LargeCouchRecord record = rudo::test::largeCouchRecord(v, padding);
        bytes.push_back(record.bytes);
        if (v.isJson) large[keys.back()] = record;
      }
      couch_detail::storeCouchbaseText(data, bytes.back(), keys.back(), [](int) {});
    }
  }
  TfrmCouchBaseView* w = open();
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("0");
  w->cbCouchBaseList->setCurrentIndex(0);
  w->mQuery->setPlainText(QString::fromStdString("function(doc, meta) {\n  if (meta.id.indexOf(\"" + suite +
                                                 "_\") == 0) emit(meta.id, doc);\n}"));
  w->bRun->click();
  GridModel* grid = w->queryGrid;
  ASSERT_EQ(gridRowCount(grid), static_cast<int64_t>(keys.size()));
  auto rowOf = [&](const std::string& key) -> GridRow* {
    for (GridRow* r : shownGridRows(*grid))
      if (cellTextOf(r->value(0)) == key) return r;
    return nullptr;
  };
  for (GridRow* row : shownGridRows(*grid)) {
    SCOPED_TRACE(cellTextOf(row->value(0)));
    rudo::test::openAndLeaveEveryCell(w->panelBlob, w->tlQuery, grid, row);
    grid->setFocusedRow(row);
    QString shown;
    confirmJsonView(shown, {});
    w->bJSONView1->click();
    EXPECT_TRUE(grid->changeList().empty()) << grid->changeList().size();
  }
  auto expectStored = [&](const std::vector<std::string>& want) {
    for (size_t i = 0; i < keys.size(); ++i) {
      const std::string now = storedText(keys[i]);
      const size_t differs = static_cast<size_t>(
          std::mismatch(now.begin(), now.end(), want[i].begin(), want[i].end()).first - now.begin());
      EXPECT_EQ(now.size(), want[i].size()) << keys[i];
      EXPECT_EQ(differs, now.size()) << keys[i] << ": " << now.substr(differs > 60 ? differs - 60 : 0, 160);
    }
  };
  expectStored(bytes);

  // A member of each large record's sub-document changed in the viewer, on
  // a query page of the JSON documents (a page showing values that are not
  // documents is read-only).
  w->mQuery->setPlainText(QString::fromStdString("function(doc, meta) {\n  if (meta.id.indexOf(\"" + suite +
                                                 "_\") == 0 && meta.type == \"json\") emit(meta.id, doc);\n}"));
  w->bRun->click();
  ASSERT_TRUE(w->pQueryHeader->isEnabled());
  // There, the viewer's tree page and the JSON value editor of the cell
  // holding the sub-document, each confirmed untouched, change nothing.
  for (const auto& [key, record] : large) {
    SCOPED_TRACE(key);
    GridRow* row = rowOf(key);
    ASSERT_NE(row, nullptr);
    grid->setFocusedRow(row);
    onJsonTree([](TfrmViewJSON&) {});
    w->bJSONView1->click();
    const int column = rudo::test::couchColumnShowing(*grid, *row, record.subPad);
    ASSERT_GE(column, 0);
    w->panelBlob->popupInit(grid, row, column);
    onJsonEditor([](TfrmJSON&) {});
    w->panelBlob->bEditJsonClick();
    w->panelBlob->popupClose();
    EXPECT_TRUE(grid->changeList().empty()) << grid->changeList().size();
  }
  expectStored(bytes);
  std::vector<std::string> changed = bytes;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (!large.count(keys[i])) continue;
    SCOPED_TRACE(keys[i]);
    const std::string& pad = large[keys[i]].subPad;
    changed[i].replace(changed[i].find(pad), pad.size(), "\"changed\"");
    grid->setFocusedRow(rowOf(keys[i]));
    QString shown;
    QTimer::singleShot(0, [&pad] {
      auto* viewer = qobject_cast<TfrmViewJSON*>(QApplication::activeModalWidget());
      ASSERT_NE(viewer, nullptr);
      QString text = viewer->memoJSON->toPlainText();
      ASSERT_EQ(text.count(QString::fromStdString(pad)), 1);
      viewer->memoJSON->setPlainText(text.replace(QString::fromStdString(pad), "\"changed\""));
      viewer->bOKClick();
    });
    w->bJSONView1->click();
  }
  ASSERT_EQ(grid->changeList().size(), large.size());
  answer = true;
  w->bPostChanges1->click();
  EXPECT_TRUE(grid->changeList().empty());
  expectStored(changed);

  // The list's first element removed in the value panel of its cell.
  const rudo::test::CouchPaddingEdit& front = rudo::test::couchPaddingEdits()[1];
  for (size_t i = 0; i < keys.size(); ++i) {
    if (!large.count(keys[i])) continue;
    SCOPED_TRACE(keys[i]);
    const rudo::test::LargeCouchRecord& record = large[keys[i]];
    GridRow* row = rowOf(keys[i]);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(rudo::test::changeInValuePanel(*w->panelBlob, *grid, row, record, front));
    front.text(changed[i], record);
  }
  ASSERT_EQ(grid->changeList().size(), large.size());
  w->bPostChanges1->click();
  EXPECT_TRUE(grid->changeList().empty());
  expectStored(changed);

  // Every document deleted by its key.
  for (const auto& [key, record] : large) {
    grid->setFocusedRow(rowOf(key));
    w->bDelRowClick(w->bDelRec1);
  }
  w->bPostChanges1->click();
  for (size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(storedText(keys[i]), large.count(keys[i]) ? std::string("(missing)") : changed[i]) << keys[i];
}

// Every page fits the first-run main window, the window opened from the
// connection list.
TEST_F(CouchbaseWindow, EveryPageFitsTheFirstRunWindow) {
  addDocuments(3);
  rudo::test::useDistinctStyles(*frm);
  auto* w = dynamic_cast<TfrmCouchBaseView*>(rudo::test::openFromConnectionList(*frm, connection));
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("10");
  w->cbCouchBaseList->setCurrentIndex(0);
  rudo::test::expectWorkspacePagesFit(*frm, w, "couchbase");
  rudo::test::expectWorkspaceStyles(*frm, w);
  rudo::test::expectWorkspacePopupsFit(w, "couchbase",
                                       {{"popupNewAttr",
                                         [w] {
                                           w->bAddNewAttrClick();
                                           return static_cast<QWidget*>(w->popupNewAttr);
                                         }},
                                        {"popupSaveToJSON", [w] {
                                           w->bSaveToJSONClick();
                                           return static_cast<QWidget*>(w->popupSaveToJSON);
                                         }}});
  // The new bucket's option grid takes the background style.
  EXPECT_EQ(w->tsNewBucket->palette().color(QPalette::Base), frm->styles.cxStyleBackground.color);
}

}  // namespace

namespace {

// Text typed into a cell without leaving it is a change: Refresh, the
// bucket's refresh command, a switch of the bucket, closing the window and
// quitting ask before dropping it; No keeps it (and the bucket shown), Yes
// reloads.
TEST_F(CouchbaseWindow, TextInACellEditorStillOpenIsAskedAboutBeforeItIsDropped) {
  addDocuments(3);
  TfrmCouchBaseView* w = open();
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("10");
  w->cbCouchBaseList->setCurrentIndex(0);
  GridModel* grid = w->viewGrid;
  ASSERT_GE(gridRowCount(grid), 3);
  const int n = memberColumnIndex(*grid, "n");
  ASSERT_GE(n, 0);
  const std::string shownText = cellTextOf(grid->rowAt(grid->index(1, n))->value(n));
  QMdiSubWindow* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
  const rudo::test::UnpostedTextCheck check{*frm, w, messages, answer};
  const struct {
    const char* what;
    std::function<void()> act;
    const char* ending;
  } actions[] = {
      {"refresh", [&] { w->bRefresh->click(); }, "continue?"},
      {"refresh bucket", [&] { w->actRefreshBucket->trigger(); }, "continue?"},
      {"switch", [&] { w->cbCouchBaseList->setCurrentIndex(1); }, "continue?"},
      {"close", [&] { sub->close(); }, "close the window?"},
      {"quit", [&] { frm->actExit->trigger(); }, "exit?"},
  };
  for (const auto& a : actions) check.expectKeptOnNo(a.what, a.act, 1, n, "77", a.ending);
  // "View as JSON Document" shows the typed text and keeps it.
  check.expectViewedAsTyped([&] { w->bJSONView->click(); }, 1, n, "79");
  // "Copy All" copies it as typed.
  check.expectCopiedAsTyped(1, n, "4242424");

  check.answerYes([&] { w->bRefresh->click(); }, 1, n, "78", "continue?");
  EXPECT_TRUE(grid->changeList().empty());
  EXPECT_EQ(cellTextOf(check.rowAt(1, 0)->value(n)), shownText);
  check.answerYes([&] { w->cbCouchBaseList->setCurrentIndex(1); }, 1, n, "78", "continue?");
  EXPECT_EQ(w->cbCouchBaseList->currentText(), "other");
  EXPECT_TRUE(grid->changeList().empty());
}

// The bucket the rows were read from, dropped while a typed change is kept
// (No to the question about it): the change stays, marked and unposted, and
// the picker neither shows nor lists the bucket.
TEST_F(CouchbaseWindow, ADroppedBucketIsNotShownAgainWhenTheChangesAreKept) {
  THttpCli admin;
  admin.URL = std::string("http://127.0.0.1:").append(std::to_string(peerPort("couchbase")));
  TCouchbaseBucketForm form;
  form.name = suite;
  form.proxyPort = "0";
  ASSERT_EQ(
      couchbaseCreateError(httpSendOnce(&admin, nullptr, "POST", "/pools/default/buckets",
                                        couchbaseBucketFormText(form), "application/x-www-form-urlencoded")),
      "");
  {
    TcpSocket tcp;
    TCouchbaseWriter writer(tcp);
    writer.open("127.0.0.1", bucketDataPort(&admin, nullptr, suite), suite, "", 5000);
    writer.add("d1", R"({"n":1})");
    writer.add("d2", R"({"n":2})");
  }
  TfrmCouchBaseView* w = open();
  ASSERT_NE(w, nullptr);
  w->cbCouchBaseList->setCurrentIndex(w->cbCouchBaseList->findText(QString::fromStdString(suite)));
  ASSERT_EQ(gridRowCount(w->viewGrid), 2);
  const rudo::test::UnpostedTextCheck check{*frm, w, messages, answer};
  check.expectDroppedAndKept([&] { w->actDropBucket->trigger(); }, 1, memberColumnIndex(*w->viewGrid, "n"),
                             "77", QString::fromStdString(suite));
  EXPECT_EQ(w->cbCouchBaseList->currentIndex(), -1);
  for (const json& bucket : json::parse(httpGetText(&admin, nullptr, "/pools/default/buckets")))
    EXPECT_NE(bucket["name"], suite);
}

// Waits on a server that does not answer: while the window waits, another
// window takes a click and repaints and the progress window shows the wait;
// Cancel ends it at once. Opening on a server that accepts and never answers
// gives no window and no message; a Refresh on a paused view port and a post
// the data port never answers are cancelled (the post's outcome said to be
// unknown), and once the servers answer again the same window posts.
TEST_F(CouchbaseWindow, WaitsOnASilentOrPausedServerKeepTheProgramUsableAndEndWithCancel) {
  httpTimeout = 20;
  {
    rudo::test::SilentPeer silent;
    json description = json::parse(connection);
    description["port"] = silent.port();
    description["restport"] = silent.port();
    rudo::test::ServerWaitCheck check("Connecting to the Couchbase server...");
    EXPECT_EQ(frm->openDBWindow("Couchbase", description.dump(), "MDIChildType"), nullptr);
    check.expectSeen();
    EXPECT_TRUE(messages.empty());
  }

  const std::string key = suite + "_w";
  couch_detail::storeCouchbaseText(data, json{{"suite", suite}, {"name", "a"}}.dump(), key, [](int) {});
  rudo::test::TcpProxy proxy(peerInt("restport"));
  json description = json::parse(connection);
  description["restport"] = proxy.port();
  connection = description.dump();
  TfrmCouchBaseView* w = openOnQuery("emit(meta.id, doc);");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->queryGrid;
  ASSERT_EQ(gridRowCount(grid), 1);
  const int name = memberColumnIndex(*grid, "name");
  answer = true;

  // A Refresh whose view request the view port never answers. The view's
  // errors go to the error dialog, as the program installs it.
  setCouchErrorDialog([](const std::string& text) { messageError(QString::fromStdString(text)); });
  struct Uninstall {
    ~Uninstall() { setCouchErrorDialog({}); }
  } uninstall;
  proxy.holdAnswerTo(" HTTP/1.1\r\n", 10 * 60 * 1000);
  messages.clear();
  {
    // A load waits in its own progress window (its status is the load's).
    // The load asks the cluster's admin port first: on a busy machine that
    // wait may show too, and only the view request's is cancelled.
    rudo::test::ServerWaitCheck check("");
    check.ready = rudo::test::answerHeld(proxy);
    w->bRun->click();
    check.expectSeen();
  }
  EXPECT_TRUE(messageTexts().join("\n").contains("Cancelled while waiting for the server's answer."))
      << messageTexts().join("\n").toStdString();
  EXPECT_TRUE(w->isEnabled());
  proxy.holdAnswerTo("", 0);
  QApplication::processEvents();  // the command has ended
  messages.clear();
  w->bRun->click();
  ASSERT_EQ(gridRowCount(grid), 1);

  // A post the data port never answers.
  THttpCli admin;
  admin.URL = std::string("http://127.0.0.1:").append(std::to_string(peerPort("couchbase")));
  auto silentWrites = [&](int times) {
    ASSERT_EQ(httpPostText(&admin, nullptr, "/_peer/fail",
                           json{{"key", key}, {"times", times}, {"silent", true}}.dump(), "application/json"),
              R"({"ok":true})");
  };
  silentWrites(1);
  ASSERT_TRUE(grid->setData(grid->index(0, name), "b", Qt::EditRole));
  messages.clear();
  {
    rudo::test::ServerWaitCheck check("Waiting for the Couchbase data port...");
    w->bPostChanges1->click();
    check.expectSeen();
  }
  // The post read the document first; nothing is marked as stored.
  EXPECT_TRUE(messageTexts().join("\n").contains("Cancelled while waiting for the server's answer."))
      << messageTexts().join("\n").toStdString();
  EXPECT_EQ(json::parse(storedText(key))["name"], "a");
  EXPECT_TRUE(w->bPostChanges1->isEnabled());

  // The data port answers again (also when the wait cancelled was an earlier
  // one of the post, on a slow machine): the same window posts.
  silentWrites(0);
  QApplication::processEvents();  // the command has ended
  messages.clear();
  w->bPostChanges1->click();
  EXPECT_EQ(messageTexts(), QStringList{"Are you sure to post data changes to the current bucket?"})
      << messageTexts().join("\n").toStdString();
  EXPECT_EQ(json::parse(storedText(key))["name"], "b");
}

// A post whose wait on the data port falls on its second write (the write
// reached the server, its answer is held) is cancelled: the first row is
// posted and unmarked, the second's outcome is said to be unknown and its
// row stays marked, the third is not posted. Once the port answers again
// the next post writes the rest and takes the held write as the row's own:
// nothing is reported. The held write is a change or a deletion.
TEST_F(CouchbaseWindow, APostCancelledPartWayIsSettledByTheNextPost) {
  httpTimeout = 20;
  for (const bool deletion : {false, true}) {
    SCOPED_TRACE(deletion ? "deleted" : "changed");
    const std::string tag = deletion ? "_d" : "_c";
    for (const char* k : {"a", "b", "c"})
      couch_detail::storeCouchbaseText(data, json{{"suite", suite}, {"name", k}}.dump(), suite + tag + k, [](int) {});
    rudo::test::TcpProxy proxy(peerInt("dataport"));
    const DefaultDataPortAt through(proxy.port());
    TfrmCouchBaseView* w = openOnQuery("if (meta.id.indexOf(\"" + tag + "\") > 0) emit(meta.id, doc);");
    ASSERT_NE(w, nullptr);
    GridModel* grid = w->queryGrid;
    ASSERT_EQ(gridRowCount(grid), 3);
    const int name = memberColumnIndex(*grid, "name");
    auto rowOf = [&](const std::string& k) -> GridRow* {
      for (GridRow* r : shownGridRows(*grid))
        if (cellTextOf(r->value(name)) == k) return r;
      return nullptr;
    };
    GridRow* first = rowOf("a");
    GridRow* second = rowOf("b");
    GridRow* last = rowOf("c");
    ASSERT_TRUE(first && second && last);
    ASSERT_TRUE(grid->setData(grid->indexOf(first, name), "first", Qt::EditRole));
    if (deletion) {
      grid->setFocusedRow(second);
      w->bDelRowClick(w->bDelRec1);
    } else {
      ASSERT_TRUE(grid->setData(grid->indexOf(second, name), "held", Qt::EditRole));
    }
    ASSERT_TRUE(grid->setData(grid->indexOf(last, name), "last", Qt::EditRole));
    ASSERT_EQ(grid->changeList(), (std::vector<GridRow*>{first, second, last}));

    postCancelledOnHeldAnswer(w, proxy, deletion ? "md " + suite + tag + "b" : "\"held\"");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(messageTexts()[1].endsWith(" 1 of 3 changed rows were posted; whether the row being posted then was "
                                           "stored is not known (Refresh reads it back)."))
        << messageTexts()[1].toStdString();
    EXPECT_EQ(grid->changeList(), (std::vector<GridRow*>{second, last}));
    EXPECT_EQ(json::parse(storedText(suite + tag + "a"))["name"], "first");
    // The write waited for reached the server.
    if (deletion) {
      EXPECT_EQ(storedText(suite + tag + "b"), "(missing)");
    } else {
      EXPECT_EQ(json::parse(storedText(suite + tag + "b"))["name"], "held");
    }

    QApplication::processEvents();  // the command has ended
    messages.clear();
    w->bPostChanges1->click();
    EXPECT_EQ(messageTexts(), QStringList{"Are you sure to post data changes to the current bucket?"})
        << messageTexts().join("\n").toStdString();
    EXPECT_TRUE(grid->changeList().empty());
    EXPECT_EQ(json::parse(storedText(suite + tag + "c"))["name"], "last");
    delete frm->mdiArea->subWindowList().front();
  }
}

// A post whose wait on the data port falls on its second write is
// cancelled, and that write is read back on a wait of its own: one that
// reached the server (its answer held) is posted and unmarked, and the post
// says so with the third row not sent; one lost on its way (never done) is
// said not to be stored or deleted, and it stays marked with the third.
TEST_F(CouchbaseWindow, APostCancelledInAWritesWaitReadsThatWriteBack) {
  httpTimeout = 20;
  const struct {
    const char* what;
    bool deletion;
    bool reached;  // the write reached the server (else it is lost on its way)
  } cases[] = {
      {"change reached the server", false, true},
      {"change lost on its way", false, false},
      {"deletion reached the server", true, true},
      {"deletion lost on its way", true, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tag = "_w" + std::to_string(++n);
    for (const char* k : {"a", "b", "c"})
      couch_detail::storeCouchbaseText(data, json{{"suite", suite}, {"name", k}}.dump(), suite + tag + k,
                                       [](int) {});
    const std::string before = storedText(suite + tag + "b");
    rudo::test::TcpProxy proxy(peerInt("dataport"));
    const DefaultDataPortAt through(proxy.port());
    TfrmCouchBaseView* w = openOnQuery("if (meta.id.indexOf(\"" + tag + "\") > 0) emit(meta.id, doc);");
    ASSERT_NE(w, nullptr);
    GridModel* grid = w->queryGrid;
    ASSERT_EQ(gridRowCount(grid), 3);
    const int name = memberColumnIndex(*grid, "name");
    auto rowOf = [&](const std::string& k) -> GridRow* {
      for (GridRow* r : shownGridRows(*grid))
        if (cellTextOf(r->value(name)) == k) return r;
      return nullptr;
    };
    GridRow* first = rowOf("a");
    GridRow* second = rowOf("b");
    GridRow* last = rowOf("c");
    ASSERT_TRUE(first && second && last);
    ASSERT_TRUE(grid->setData(grid->indexOf(first, name), "first", Qt::EditRole));
    if (c.deletion) {
      grid->setFocusedRow(second);
      w->bDelRowClick(w->bDelRec1);
    } else {
      ASSERT_TRUE(grid->setData(grid->indexOf(second, name), "held", Qt::EditRole));
    }
    ASSERT_TRUE(grid->setData(grid->indexOf(last, name), "last", Qt::EditRole));
    const std::string write = c.deletion ? "md " + suite + tag + "b" : "\"held\"";
    if (c.reached)
      proxy.holdAnswerTo(write, 10 * 60 * 1000);
    else
      proxy.dropRequestsFrom(write);
    answer = true;
    messages.clear();
    {
      rudo::test::ServerWaitCheck check("Waiting for the Couchbase data port...");
      check.ready = [&proxy] { return proxy.holdsTaken() > 0 || proxy.dropsTaken() > 0; };
      w->bPostChanges1->click();
      check.expectSeen();
    }
    proxy.holdAnswerTo("", 0);
    QApplication::processEvents();  // the command has ended
    ASSERT_EQ(messageTexts().size(), 2) << messageTexts().join("\n").toStdString();
    const std::string told = messageTexts()[1].toStdString();
    if (c.reached) {
      EXPECT_EQ(told,
                "The post was cancelled. 2 of 3 changed rows were posted; 1 was not sent and stays marked.");
      EXPECT_EQ(grid->changeList(), (std::vector<GridRow*>{last}));
      if (c.deletion) {
        EXPECT_EQ(storedText(suite + tag + "b"), "(missing)");
      } else {
        EXPECT_EQ(json::parse(storedText(suite + tag + "b"))["name"], "held");
      }
    } else {
      EXPECT_NE(told.find(std::string("the document with key: ") + suite + tag + "b was not " +
                          (c.deletion ? "deleted" : "stored") + " (" + kServerWaitCancelled + ")"),
                std::string::npos)
          << told;
      EXPECT_NE(told.find("1 of 3 changed rows were posted; the other 2 stay marked."), std::string::npos)
          << told;
      EXPECT_EQ(grid->changeList(), (std::vector<GridRow*>{second, last}));
      EXPECT_EQ(storedText(suite + tag + "b"), before);
    }
    EXPECT_EQ(json::parse(storedText(suite + tag + "a"))["name"], "first");
    EXPECT_EQ(json::parse(storedText(suite + tag + "c"))["name"], "c");
    delete frm->mdiArea->subWindowList().front();
  }
}

// A write over the binary protocol whose connection the data port ended
// before it (the server gone between two rows or two records), and which
// cannot be opened again, was never sent: the post says how many rows were
// posted and that the others stay marked, the import that the record was not
// imported. The text protocol's import says the same.
TEST_F(CouchbaseWindow, AWriteWhoseConnectionCannotBeOpenedAgainIsNotDone) {
  httpTimeout = 20;
  const QTemporaryDir dir;
  const QString path = dir.filePath("in.jsn");
  auto previousChooser = JsonFormHooks::setFileChooser([&path](const TFileChoice&) { return path; });
  struct Restore {
    JsonFormHooks::FileChooser chooser;
    ~Restore() {
      JsonFormHooks::setFileChooser(std::move(chooser));
      setCouchbaseBinaryDialPort(11211);
    }
  } restore{std::move(previousChooser)};
  const struct {
    const char* what;
    bool post;    // else an import
    bool binary;  // the "secure" bucket through SASL, else "default" over the text protocol
  } cases[] = {
      {"binary post", true, true},
      {"binary import", false, true},
      {"text import", false, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tag = suite + "_e" + std::to_string(++n);
    rudo::test::TcpProxy proxy(peerInt("dataport"));
    std::optional<DefaultDataPortAt> through;
    if (c.binary)
      setCouchbaseBinaryDialPort(proxy.port());
    else
      through.emplace(proxy.port());
    TfrmCouchBaseView* w = open();
    ASSERT_NE(w, nullptr);
    w->seRowLimit->setText("0");
    w->cbCouchBaseList->setCurrentIndex(w->cbCouchBaseList->findText(c.binary ? "secure" : "default"));
    w->eSASLPwd->setText(c.binary ? "s3cret" : "");
    answer = true;
    messages.clear();
    std::optional<rudo::test::OnProgressStatus> gone;
    std::vector<std::string> stored;  // the last key written
    std::string unstored;             // the key whose write found the server gone
    if (c.post) {
      w->mQuery->setPlainText(QString::fromStdString(mine("emit(meta.id, doc);")));
      w->bRun->click();
      GridModel* grid = w->queryGrid;
      for (const char* k : {"a", "b"}) {
        w->bAddRowClick(w->bAddRec1);
        GridRow* row = grid->focusedRow();
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(grid->setData(grid->indexOf(row, 0), QString::fromStdString(tag + k), Qt::EditRole));
      }
      ASSERT_EQ(grid->changeList().size(), 2u);
      w->eSASLPwd->setText(c.binary ? "s3cret" : "");  // the load emptied it
      messages.clear();
      gone.emplace("Post Progress :: 1 of 2", [&](TfrmProgress*) { proxy.stop(); });
      w->bPostChanges1->click();
      EXPECT_TRUE(gone->seen());
      ASSERT_EQ(messageTexts().size(), 2) << messageTexts().join("\n").toStdString();
      EXPECT_TRUE(messageTexts()[1].endsWith(" 1 of 2 changed rows were posted; the other 1 stays marked."))
          << messageTexts()[1].toStdString();
      EXPECT_EQ(grid->changeList().size(), 1u);
      stored = {tag + "a"};
      unstored = tag + "b";
    } else {
      // The server goes once the progress shows a count: the records after
      // it meet the ended connection.
      constexpr int kRecords = 200;
      {
        std::ofstream file(path.toStdString(), std::ios::binary | std::ios::trunc);
        for (int i = 0; i < kRecords; ++i)
          file << json{{"id", tag + std::to_string(i)}, {"v", i}}.dump() << "\n";
      }
      gone.emplace("Import Progress :: ", [&](TfrmProgress*) { proxy.stop(); });
      rudo::test::runAsUserCommand([&] { w->bLoadFromJson->click(); }, messages);
      EXPECT_TRUE(gone->seen());
      ASSERT_EQ(messageTexts().size(), 3) << messageTexts().join("\n").toStdString();
      const QString counted = messageTexts()[2];
      const int imported = counted.section(' ', 0, 0).toInt();
      ASSERT_GT(imported, 0) << counted.toStdString();
      ASSERT_LT(imported, kRecords) << counted.toStdString();
      EXPECT_EQ(counted, QString::fromStdString(std::to_string(imported) +
                                                " objects have been imported to the bucket " +
                                                (c.binary ? "secure" : "default")));
      EXPECT_TRUE(messageTexts()[1].endsWith(QString::fromStdString(
          "\r\nThe document with key " + tag + std::to_string(imported) +
          " was not imported: nothing of it was sent. The objects after it were not imported.")))
          << messageTexts()[1].toStdString();
      stored = {tag + std::to_string(imported - 1)};
      unstored = tag + std::to_string(imported);
    }
    proxy.resume();
    QApplication::processEvents();  // the command has ended
    delete frm->mdiArea->subWindowList().front();
    SecureBucket direct;
    std::string value;
    uint64_t cas = 0;
    ASSERT_EQ(stored.size(), 1u);
    if (c.binary) {
      EXPECT_TRUE(direct.writer.read(stored[0], value, cas));
      EXPECT_FALSE(direct.writer.read(unstored, value, cas));
    } else {
      EXPECT_NE(storedText(stored[0]), "(missing)");
      EXPECT_EQ(storedText(unstored), "(missing)");
    }
  }
}

// A post of a hundred and twenty changed rows (changed documents and new
// ones, then the deletions) shows its progress and stops part-way: Cancel between
// two rows, Cancel while a row's answer is held on the data port (the write
// reached the server), a row's write lost on its way (it never reached the
// server; its wait ends with the time-out), or the data port gone between
// two rows (the next row finds its connection ended before anything of it
// is sent). The
// rows the window unmarked are stored as they show; the rows it left marked
// are stored as before (a new one absent, a deleted one still there). The
// row whose answer was held is read back after the Cancel: done, it is
// posted and unmarked. A row known not stored is told so, the others
// staying marked. Posting again stores every row once.
TEST_F(CouchbaseWindow, ACancelledLongPostKeepsTheUnsentRowsMarked) {
  httpTimeout = 20;
  enum class Stop { Cancel, CancelHeld, Dropped, PortGone };
  struct Case {
    const char* how;
    Stop stop;
    size_t answered;  // the rows whose write was answered before the stop
  };
  const Case cases[] = {
      {"Cancel between two rows", Stop::Cancel, 40},
      {"Cancel between two deletions", Stop::Cancel, 108},
      {"Cancel while a new row's answer is held", Stop::CancelHeld, 39},
      {"Cancel while a deletion's answer is held", Stop::CancelHeld, 108},
      {"a new row's write lost on its way", Stop::Dropped, 39},
      {"a deletion lost on its way", Stop::Dropped, 108},
      {"the data port gone between two rows", Stop::PortGone, 40},
      {"the data port gone between two deletions", Stop::PortGone, 108},
  };
  // The documents stored, the changes made (the last 24 of them deletions).
  const int documents = 100, total = 120, edits = 96;
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    httpTimeout = c.stop == Stop::Dropped ? 1 : 20;
    const std::string tag = "_long" + std::to_string(number++) + "_";
    for (int i = 0; i < documents; ++i)
      couch_detail::storeCouchbaseText(data, json{{"suite", suite}, {"n", i}}.dump(),
                                       suite + tag + std::to_string(i), [](int) {});
    rudo::test::TcpProxy proxy(peerInt("dataport"));
    const DefaultDataPortAt through(proxy.port());
    TfrmCouchBaseView* w = openOnQuery("if (meta.id.indexOf(\"" + tag + "\") > 0) emit(meta.id, doc);");
    ASSERT_NE(w, nullptr);
    GridModel* grid = w->queryGrid;
    ASSERT_EQ(gridRowCount(grid), documents);
    const int id = memberColumnIndex(*grid, "id"), n = memberColumnIndex(*grid, "n");
    std::map<std::string, GridRow*> byKey;
    for (GridRow* row : shownGridRows(*grid)) byKey[cellTextOf(row->value(id))] = row;
    // Every fourth of the first changes is a new row; the last ones are
    // deletions. The number a row is given names its change.
    struct Change {
      GridRow* row;
      std::string key;
      std::optional<int64_t> before, after;  // none: no document
    };
    std::vector<Change> changes;
    int read = 0;
    for (int i = 0; i < total; ++i) {
      Change change;
      if (i < edits && i % 4 == 3) {
        w->bAddRowClick(w->bAddRec1);
        change.row = grid->focusedRow();
        ASSERT_NE(change.row, nullptr);
        change.key = suite + tag + "new" + std::to_string(i);
        ASSERT_TRUE(
            grid->setData(grid->indexOf(change.row, id), QString::fromStdString(change.key), Qt::EditRole));
      } else {
        change.key = suite + tag + std::to_string(read);
        change.before = read++;
        change.row = byKey[change.key];
        ASSERT_NE(change.row, nullptr) << change.key;
      }
      if (i < edits) {
        change.after = 500000 + i;
        ASSERT_TRUE(
            grid->setData(grid->indexOf(change.row, n), QString::number(*change.after), Qt::EditRole));
      } else {
        grid->setFocusedRow(change.row);
        w->bDelRowClick(w->bDelRec1);
      }
      changes.push_back(change);
    }
    ASSERT_EQ(grid->changeList().size(), static_cast<size_t>(total));
    const Change& inFlight = changes[c.answered];
    const std::string held = inFlight.after ? std::to_string(*inFlight.after) : "md " + inFlight.key;
    messages.clear();
    answer = true;
    {
      std::optional<rudo::test::OnProgressStatus> at;
      std::optional<rudo::test::ServerWaitCheck> wait;
      const QString count = QString("Post Progress :: %1 of %2").arg(c.answered).arg(total);
      if (c.stop == Stop::Cancel) {
        at.emplace(count);
      } else if (c.stop == Stop::PortGone) {
        at.emplace(count, [&](TfrmProgress*) { proxy.stop(); });
      } else if (c.stop == Stop::Dropped) {
        proxy.dropRequestsFrom(held);
      } else {
        proxy.holdAnswerTo(held, 10 * 60 * 1000);
        wait.emplace("Waiting for the Couchbase data port...");
        wait->ready = rudo::test::answerHeld(proxy);
      }
      w->bPostChanges1->click();
      if (at) {
        EXPECT_TRUE(at->seen());
      }
      if (wait) wait->expectSeen();
    }
    proxy.holdAnswerTo("", 0);
    if (proxy.stopped()) proxy.resume();
    QApplication::processEvents();  // the command has ended
    ASSERT_EQ(messageTexts().size(), 2) << messageTexts().join("\n").toStdString();
    const std::string told = messages[1].second.toStdString();
    // The row whose answer was held is read back as done after the Cancel.
    const size_t posted = c.answered + (c.stop == Stop::CancelHeld ? 1 : 0);
    if (c.stop == Stop::Cancel || c.stop == Stop::CancelHeld) {
      EXPECT_EQ(messages[1].first, TMessageKind::Information);
      EXPECT_EQ(told, "The post was cancelled. " + std::to_string(posted) + " of " + std::to_string(total) +
                          " changed rows were posted; " + std::to_string(total - posted) +
                          " were not sent and stay marked.");
    } else {
      EXPECT_EQ(messages[1].first, TMessageKind::Error);
      EXPECT_TRUE(told.ends_with(" " + std::to_string(c.answered) + " of " + std::to_string(total) +
                                 " changed rows were posted; the other " +
                                 std::to_string(total - c.answered) + " stay marked."))
          << told;
    }
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(frm->isEnabled());
    EXPECT_TRUE(w->bPostChanges1->isEnabled());

    const auto stored = [&](const std::string& key) -> std::optional<int64_t> {
      const std::string text = storedText(key);
      if (text == "(missing)") return std::nullopt;
      const json doc = json::parse(text);
      return doc.contains("n") && doc["n"].is_number_integer() ? doc["n"].get<int64_t>() : -1;
    };
    const std::vector<GridRow*> list = grid->changeList();
    const std::set<const GridRow*> marked(list.begin(), list.end());
    EXPECT_EQ(marked.size(), total - posted);
    for (size_t i = 0; i < changes.size(); ++i) {
      const Change& ch = changes[i];
      SCOPED_TRACE(ch.key);
      EXPECT_EQ(marked.count(ch.row) == 0, i < posted);
      // The row in flight: its write reached the server when its answer was
      // held, and never did when the port was gone.
      EXPECT_EQ(stored(ch.key), i < posted ? ch.after : ch.before);
    }

    // Posted again: every row once, as it shows.
    messages.clear();
    w->bPostChanges1->click();
    EXPECT_EQ(messageTexts(), QStringList{"Are you sure to post data changes to the current bucket?"})
        << messageTexts().join("\n").toStdString();
    EXPECT_TRUE(grid->changeList().empty());
    for (const Change& ch : changes) EXPECT_EQ(stored(ch.key), ch.after) << ch.key;
    delete frm->mdiArea->subWindowList().front();
  }
}

// A post whose data port connection cannot be opened (the text port
// refusing it, the binary port of a SASL bucket not reached) sends nothing:
// it says that none of the changed rows was posted and that every one stays
// marked. Once the port takes connections again the same rows post.
TEST_F(CouchbaseWindow, APostWhoseDataPortCannotBeOpenedKeepsEveryRowMarked) {
  for (const bool sasl : {false, true}) {
    SCOPED_TRACE(sasl ? "binary port of a SASL bucket" : "text port");
    const std::string tag = sasl ? "_o_sasl_" : "_o_text_";
    std::optional<SecureBucket> secure;
    if (sasl) secure.emplace();
    for (const char* k : {"a", "b", "c"}) {
      const std::string text = json{{"suite", suite}, {"name", k}}.dump();
      if (secure)
        secure->writer.add(suite + tag + k, text);
      else
        couch_detail::storeCouchbaseText(data, text, suite + tag + k, [](int) {});
    }
    rudo::test::TcpProxy proxy(peerInt("dataport"));
    std::optional<DefaultDataPortAt> through;
    if (sasl)
      setCouchbaseBinaryDialPort(proxy.port());
    else
      through.emplace(proxy.port());
    TfrmCouchBaseView* w = open();
    ASSERT_NE(w, nullptr);
    w->seRowLimit->setText("0");
    w->cbCouchBaseList->setCurrentIndex(w->cbCouchBaseList->findText(sasl ? "secure" : "default"));
    if (sasl) w->eSASLPwd->setText("s3cret");
    w->mQuery->setPlainText(
        QString::fromStdString(mine("if (meta.id.indexOf(\"" + tag + "\") > 0) emit(meta.id, doc);")));
    messages.clear();
    w->bRun->click();
    GridModel* grid = w->queryGrid;
    ASSERT_EQ(gridRowCount(grid), 3) << messageTexts().join("\n").toStdString();
    const int name = memberColumnIndex(*grid, "name");
    std::vector<GridRow*> rows = shownGridRows(*grid);
    ASSERT_TRUE(grid->setData(grid->indexOf(rows[0], name), "changed", Qt::EditRole));
    ASSERT_TRUE(grid->setData(grid->indexOf(rows[1], name), "changed too", Qt::EditRole));
    grid->setFocusedRow(rows[2]);
    w->bDelRowClick(w->bDelRec1);
    ASSERT_EQ(grid->changeList().size(), 3u);
    if (sasl) w->eSASLPwd->setText("s3cret");

    proxy.stop();
    messages.clear();
    answer = true;
    w->bPostChanges1->click();
    QApplication::processEvents();  // the command has ended
    ASSERT_EQ(messageTexts().size(), 2) << messageTexts().join("\n").toStdString();
    EXPECT_EQ(messages[1].first, TMessageKind::Error);
    EXPECT_TRUE(messageTexts()[1].endsWith(" 0 of 3 changed rows were posted; the other 3 stay marked."))
        << messageTexts()[1].toStdString();
    EXPECT_EQ(grid->changeList().size(), 3u);
    EXPECT_TRUE(w->bPostChanges1->isEnabled());

    proxy.resume();
    messages.clear();
    w->bPostChanges1->click();
    EXPECT_EQ(messageTexts(), QStringList{"Are you sure to post data changes to the current bucket?"})
        << messageTexts().join("\n").toStdString();
    EXPECT_TRUE(grid->changeList().empty());
    if (sasl) {
      setCouchbaseBinaryDialPort(peerInt("dataport"));
      std::string value;
      ASSERT_EQ(secure->writer.client()->Get(suite + tag + "a", value), 0);
      EXPECT_EQ(json::parse(value)["name"], "changed");
      EXPECT_EQ(secure->writer.client()->Get(suite + tag + "c", value), 1);
    } else {
      EXPECT_EQ(json::parse(storedText(suite + tag + "a"))["name"], "changed");
      EXPECT_EQ(storedText(suite + tag + "c"), "(missing)");
    }
    delete frm->mdiArea->subWindowList().front();
  }
}

// A deletion lost on its way (it never reached the server; its wait ends
// with the time-out) reads back as not done: the row is an ordinary deleted
// row again. Another client deleting the document after is told when the
// row is posted again, not taken as that deletion having been done.
TEST_F(CouchbaseWindow, ADeletionReadBackAsNotDoneIsNotTakenAsDoneLater) {
  httpTimeout = 1;
  addDocuments(1);
  const std::string key = suite + "_100";
  rudo::test::TcpProxy proxy(peerInt("dataport"));
  const DefaultDataPortAt through(proxy.port());
  TfrmCouchBaseView* w = openOnQuery("emit(meta.id, doc);");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->queryGrid;
  ASSERT_EQ(gridRowCount(grid), 1);
  grid->setFocusedRow(shownGridRows(*grid).front());
  w->bDelRowClick(w->bDelRec1);
  ASSERT_EQ(grid->changeList().size(), 1u);
  proxy.dropRequestsFrom("md " + key);
  messages.clear();
  answer = true;
  w->bPostChanges1->click();
  QApplication::processEvents();  // the command has ended
  ASSERT_EQ(messageTexts().size(), 2) << messageTexts().join("\n").toStdString();
  const std::string told = messages[1].second.toStdString();
  EXPECT_NE(told.find(" was not deleted ("), std::string::npos) << told;
  EXPECT_EQ(grid->changeList().size(), 1u);

  // Another client deletes the document; the row's deletion posted again.
  TcpSocket socket;
  TCouchbaseWriter other{socket};
  other.open("127.0.0.1", peerInt("dataport"), "default", "", 5000);
  other.remove(key);
  proxy.dropRequestsFrom("");
  messages.clear();
  w->bPostChanges1->click();
  QApplication::processEvents();
  ASSERT_EQ(messageTexts().size(), 2) << messageTexts().join("\n").toStdString();
  EXPECT_NE(messages[1].second.toStdString().find("Document with key: " + key + " does not exist."),
            std::string::npos)
      << messages[1].second.toStdString();
  EXPECT_EQ(grid->changeList().size(), 1u);
}

// A row whose write on the data port got no answer (Cancel during the
// post's wait; the write reached the server) and that the user changed
// again before the next post: that post takes the stored value as the
// row's own earlier write and writes the new change onto it (a deletion
// removes it), with no report; a change another client made meanwhile is
// still a conflict. A member the earlier write changed that the row shows
// as read again is not written over silently: that too stays a conflict,
// and the row keeps its change.
TEST_F(CouchbaseWindow, ARowChangedAgainAfterAnUnansweredWriteIsPostedAsItsOwn) {
  httpTimeout = 20;
  struct Case {
    const char* name;
    std::function<void(TfrmCouchBaseView*, GridModel*, GridRow*)> again;
    std::function<void(const std::string& key)> meanwhile;  // another client
    bool conflict;
    std::optional<json> stored;  // the members besides "suite"; nothing: gone
  };
  auto set = [](const char* column, const char* text) {
    return [column, text](TfrmCouchBaseView*, GridModel* g, GridRow* row) {
      ASSERT_TRUE(g->setData(g->indexOf(row, memberColumnIndex(*g, column)), text, Qt::EditRole));
    };
  };
  const std::vector<Case> cases = {
      {"another member changed", set("city", "c2"), {}, false, json{{"name", "first"}, {"city", "c2"}}},
      {"the same member changed again", set("name", "second"), {}, false, json{{"name", "second"}, {"city", "c1"}}},
      {"deleted",
       [](TfrmCouchBaseView* w, GridModel* g, GridRow* row) {
         g->setFocusedRow(row);
         w->bDelRowClick(w->bDelRec1);
       },
       {}, false, std::nullopt},
      {"changed by another client meanwhile", set("name", "second"),
       [&](const std::string& key) {
         couch_detail::storeCouchbaseText(data, json{{"suite", suite}, {"name", "first"}, {"city", "other"}}.dump(),
                                          key, [](int) {});
       },
       true, json{{"name", "first"}, {"city", "other"}}},
      {"the earlier change undone and another made",
       [&](TfrmCouchBaseView* w, GridModel* g, GridRow* row) {
         set("name", "n1")(w, g, row);
         set("city", "c2")(w, g, row);
       },
       {}, true, json{{"name", "first"}, {"city", "c1"}}},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = "_again" + std::to_string(number++);
    const std::string key = suite + tag;
    couch_detail::storeCouchbaseText(data, json{{"suite", suite}, {"name", "n1"}, {"city", "c1"}}.dump(), key,
                                     [](int) {});
    rudo::test::TcpProxy proxy(peerInt("dataport"));
    const DefaultDataPortAt through(proxy.port());
    TfrmCouchBaseView* w = openOnQuery("if (meta.id.indexOf(\"" + tag + "\") > 0) emit(meta.id, doc);");
    ASSERT_NE(w, nullptr);
    GridModel* grid = w->queryGrid;
    ASSERT_EQ(gridRowCount(grid), 1);
    GridRow* row = shownGridRows(*grid).front();
    set("name", "first")(w, grid, row);

    postCancelledOnHeldAnswer(w, proxy, "\"first\"");
    if (HasFatalFailure()) return;
    EXPECT_EQ(json::parse(storedText(key))["name"], "first");  // the write reached the server
    EXPECT_EQ(grid->changeList(), std::vector<GridRow*>{row});
    proxy.holdAnswerTo("", 0);
    QApplication::processEvents();  // the command has ended

    c.again(w, grid, row);
    if (c.meanwhile) c.meanwhile(key);
    messages.clear();
    w->bPostChanges1->click();
    QStringList expected{"Are you sure to post data changes to the current bucket?"};
    if (c.conflict) expected << QString::fromStdString(couchbaseConflictError());
    EXPECT_EQ(messageTexts(), expected) << messageTexts().join("\n").toStdString();
    if (!c.stored) {
      EXPECT_EQ(storedText(key), "(missing)");
    } else {
      json stored = json::parse(storedText(key));
      stored.erase("suite");
      EXPECT_EQ(stored, *c.stored);
    }
    EXPECT_EQ(grid->changeList().empty(), !c.conflict);
    delete frm->mdiArea->subWindowList().front();
  }
}

// A stored document whose change or deletion got no answer (its wait and
// the read back cancelled: the write reached the server) may hold what its
// row shows: Undo keeps the row, marked and as it shows, and says so (an
// undo takes back the other rows' changes); nothing is sent. Posted again,
// it is read back and settled, and a later Undo has nothing to keep.
TEST_F(CouchbaseWindow, AStoredRowWhoseWriteGotNoAnswerIsNotUndoneSilently) {
  httpTimeout = 20;
  for (const char* k : {"0", "1", "2"})
    couch_detail::storeCouchbaseText(data, json{{"suite", suite}, {"name", std::string("read") + k}}.dump(),
                                     suite + "_keepw" + k, [](int) {});
  rudo::test::TcpProxy proxy(peerInt("dataport"));
  const DefaultDataPortAt through(proxy.port());
  TfrmCouchBaseView* w = openOnQuery("if (meta.id.indexOf(\"_keepw\") > 0) emit(meta.id, doc);");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->queryGrid;
  ASSERT_EQ(gridRowCount(grid), 3);
  const int id = memberColumnIndex(*grid, "id"), name = memberColumnIndex(*grid, "name");
  const auto rowOf = [&](const std::string& key) -> GridRow* {
    for (GridRow* row : shownGridRows(*grid))
      if (cellTextOf(row->value(id)) == key) return row;
    return nullptr;
  };
  const std::string other = suite + "_keepw0";
  struct Case {
    const char* what;
    std::string key;
    std::string held;
    std::function<void(GridRow*)> act;
    const char* mark;
  };
  const std::vector<Case> cases = {
      {"a change", suite + "_keepw1", "\"changed\"",
       [&](GridRow* row) { ASSERT_TRUE(grid->setData(grid->indexOf(row, name), "changed", Qt::EditRole)); },
       "Changed"},
      {"a deletion", suite + "_keepw2", "md " + suite + "_keepw2",
       [&](GridRow* row) {
         w->tlQuery->setCurrentIndex(grid->indexOf(row, name));
         w->bDelRowClick(w->bDelRec1);
       },
       "Deleted"},
  };
  const auto expectStored = [&](const Case& c) {
    if (std::string(c.mark) == "Changed")
      EXPECT_EQ(json::parse(storedText(c.key))["name"], "changed");
    else
      EXPECT_EQ(storedText(c.key), "(missing)");
  };
  const QStringList asked{"Are you sure to post data changes to the current bucket?"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GridRow* row = rowOf(c.key);
    ASSERT_NE(row, nullptr);
    c.act(row);
    postCancelledOnHeldAnswer(w, proxy, c.held);
    if (HasFatalFailure()) return;
    QApplication::processEvents();  // the command has ended
    expectStored(c);
    ASSERT_EQ(grid->changeList(), std::vector<GridRow*>{row});

    ASSERT_TRUE(grid->setData(grid->indexOf(rowOf(other), name), "other", Qt::EditRole));
    const size_t sent = proxy.requests().size();
    messages.clear();
    w->bUndoChangesClick(w->bUndoChanges1);
    EXPECT_EQ(proxy.requests().size(), sent);
    ASSERT_EQ(messageTexts().size(), 2) << messageTexts().join("\n").toStdString();
    EXPECT_EQ(messageTexts()[1].toStdString(), writeSentUnansweredText(1));
    EXPECT_EQ(cellTextOf(rowOf(other)->value(name)), "read0");
    ASSERT_EQ(grid->changeList(), std::vector<GridRow*>{row});
    EXPECT_EQ(cellTextOf(grid->rowStatus(row)), c.mark);
    if (std::string(c.mark) == "Changed") {
      EXPECT_EQ(cellTextOf(row->value(name)), "changed");
    }
    EXPECT_TRUE(w->bPostChanges1->isEnabled());
    expectStored(c);

    // Posted again: read back and settled; nothing is left to keep.
    messages.clear();
    w->bPostChanges1->click();
    EXPECT_EQ(messageTexts(), asked) << messageTexts().join("\n").toStdString();
    EXPECT_TRUE(grid->changeList().empty());
    expectStored(c);
    EXPECT_EQ(json::parse(storedText(other))["name"], "read0");
    if (GridRow* again = rowOf(c.key)) {
      ASSERT_TRUE(grid->setData(grid->indexOf(again, name), "again", Qt::EditRole));
      messages.clear();
      w->bUndoChangesClick(w->bUndoChanges1);
      EXPECT_EQ(messageTexts().size(), 1) << messageTexts().join("\n").toStdString();
      EXPECT_TRUE(grid->changeList().empty());
      // (An undo puts the row's copy in its place.)
      ASSERT_NE(rowOf(c.key), nullptr);
      EXPECT_EQ(cellTextOf(rowOf(c.key)->value(name)), "changed");
    }
  }
}

// A view may show one document in several rows. Of these, only the row
// whose write got no answer is kept by Undo as possibly stored: a change
// of another row of that document was never sent, and Undo takes it back.
TEST_F(CouchbaseWindow, OnlyTheRowWhoseWriteGotNoAnswerIsKeptByUndo) {
  httpTimeout = 20;
  const std::string key = suite + "_twin";
  couch_detail::storeCouchbaseText(data, json{{"suite", suite}, {"name", "read"}, {"nick", "n"}}.dump(), key,
                                   [](int) {});
  rudo::test::TcpProxy proxy(peerInt("dataport"));
  const DefaultDataPortAt through(proxy.port());
  TfrmCouchBaseView* w =
      openOnQuery("{ emit([meta.id, 1], {name: doc.name}); emit([meta.id, 2], {nick: doc.nick}); }");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->queryGrid;
  ASSERT_EQ(gridRowCount(grid), 2);
  const int name = memberColumnIndex(*grid, "name"), nick = memberColumnIndex(*grid, "nick");
  ASSERT_GE(name, 0);
  ASSERT_GE(nick, 0);
  GridRow* first = shownGridRows(*grid)[0];
  ASSERT_TRUE(grid->setData(grid->indexOf(first, name), "changed", Qt::EditRole));
  postCancelledOnHeldAnswer(w, proxy, "\"changed\"");
  if (HasFatalFailure()) return;
  QApplication::processEvents();  // the command has ended
  ASSERT_EQ(grid->changeList(), std::vector<GridRow*>{first});

  GridRow* second = shownGridRows(*grid)[1];
  ASSERT_TRUE(grid->setData(grid->indexOf(second, nick), "other", Qt::EditRole));
  messages.clear();
  w->bUndoChangesClick(w->bUndoChanges1);
  ASSERT_EQ(messageTexts().size(), 2) << messageTexts().join("\n").toStdString();
  EXPECT_EQ(messageTexts()[1].toStdString(), writeSentUnansweredText(1));
  ASSERT_EQ(grid->changeList(), std::vector<GridRow*>{first});
  ASSERT_EQ(shownGridRows(*grid).size(), 2u);
  EXPECT_EQ(cellTextOf(shownGridRows(*grid)[1]->value(nick)), "n");
  EXPECT_EQ(json::parse(storedText(key))["nick"], "n");
}

// An added row whose add got no answer (Cancel during the post's wait; the
// add reached the server) may be stored under the key it was sent with: a
// later Add makes the key column editable again, but a post of the row
// under another key is refused, naming the key it was sent with, instead
// of storing the row a second time; with that key back it is settled once.
TEST_F(CouchbaseWindow, AnAddedRowWhoseAddGotNoAnswerIsNeverStoredUnderASecondKey) {
  httpTimeout = 20;
  const std::string sent = suite + "_addkey1", other = suite + "_addkey2", third = suite + "_addkey3";
  couch_detail::storeCouchbaseText(data, json{{"suite", suite}, {"name", "read"}}.dump(), suite + "_addkey0",
                                   [](int) {});
  rudo::test::TcpProxy proxy(peerInt("dataport"));
  const DefaultDataPortAt through(proxy.port());
  TfrmCouchBaseView* w = openOnQuery("if (meta.id.indexOf(\"_addkey\") > 0) emit(meta.id, doc);");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->queryGrid;
  ASSERT_EQ(gridRowCount(grid), 1);
  const int id = memberColumnIndex(*grid, "id"), name = memberColumnIndex(*grid, "name");
  w->bAddRowClick(w->bAddRec1);
  ASSERT_EQ(grid->changeList().size(), 1u);
  GridRow* added = grid->changeList().front();
  ASSERT_TRUE(grid->setData(grid->indexOf(added, id), QString::fromStdString(sent), Qt::EditRole));
  ASSERT_TRUE(grid->setData(grid->indexOf(added, name), "new", Qt::EditRole));
  postCancelledOnHeldAnswer(w, proxy, "\"new\"");
  if (HasFatalFailure()) return;
  proxy.holdAnswerTo("", 0);
  QApplication::processEvents();                            // the command has ended
  EXPECT_EQ(json::parse(storedText(sent))["name"], "new");  // the add reached the server

  // Another row added; the first one's key changed.
  w->bAddRowClick(w->bAddRec1);
  ASSERT_EQ(grid->changeList().size(), 2u);
  GridRow* next = grid->changeList().back() == added ? grid->changeList().front() : grid->changeList().back();
  ASSERT_TRUE(grid->setData(grid->indexOf(next, id), QString::fromStdString(third), Qt::EditRole));
  ASSERT_TRUE(grid->setData(grid->indexOf(next, name), "third", Qt::EditRole));
  ASSERT_TRUE(grid->setData(grid->indexOf(added, id), QString::fromStdString(other), Qt::EditRole));
  messages.clear();
  w->bPostChanges1->click();
  EXPECT_EQ(messageTexts(), (QStringList{"Are you sure to post data changes to the current bucket?",
                                         QString::fromStdString(couchbaseAddSentUnderText(sent))}))
      << messageTexts().join("\n").toStdString();
  EXPECT_EQ(storedText(other), "(missing)");

  // The key put back (a further Add makes the key column editable; that
  // row is taken away again): the row is found stored as sent, and the
  // other row is added.
  w->bAddRowClick(w->bAddRec1);
  ASSERT_EQ(grid->changeList().size(), 3u);
  w->bDelRowClick(w->bDelRec1);
  ASSERT_EQ(grid->changeList().size(), 2u);
  ASSERT_TRUE(grid->setData(grid->indexOf(added, id), QString::fromStdString(sent), Qt::EditRole));
  messages.clear();
  w->bPostChanges1->click();
  EXPECT_EQ(messageTexts(), QStringList{"Are you sure to post data changes to the current bucket?"})
      << messageTexts().join("\n").toStdString();
  EXPECT_TRUE(grid->changeList().empty());
  EXPECT_EQ(json::parse(storedText(sent))["name"], "new");
  EXPECT_EQ(json::parse(storedText(third))["name"], "third");
  EXPECT_EQ(storedText(other), "(missing)");
}

// An added row whose add got no answer may be stored: Delete row and Undo
// keep it, marked, and say so (an undo takes back the other rows'
// changes); nothing is sent. Posted again, it is settled, and then it can
// be deleted on the server. The same for a loaded row that the JSON viewer
// gave another key (a new document, its row keeping the copy of the one it
// was read as): neither deleting nor undoing it may forget the document its
// add may have stored.
TEST_F(CouchbaseWindow, AnAddedRowWhoseAddGotNoAnswerIsNeitherDeletedNorUndoneSilently) {
  httpTimeout = 20;
  const std::string read = suite + "_keepadd0";
  couch_detail::storeCouchbaseText(data, json{{"suite", suite}, {"name", "read"}}.dump(), read, [](int) {});
  // The rows the viewer makes new documents of.
  for (const char* k : {"_keepaddv1", "_keepaddv2"})
    couch_detail::storeCouchbaseText(data, json{{"suite", suite}, {"name", k}}.dump(), suite + k, [](int) {});
  rudo::test::TcpProxy proxy(peerInt("dataport"));
  const DefaultDataPortAt through(proxy.port());
  TfrmCouchBaseView* w = openOnQuery("if (meta.id.indexOf(\"_keepadd\") > 0) emit(meta.id, doc);");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->queryGrid;
  ASSERT_EQ(gridRowCount(grid), 3);
  const int id = memberColumnIndex(*grid, "id"), name = memberColumnIndex(*grid, "name");
  const auto rowOf = [&](const std::string& key) -> GridRow* {
    for (GridRow* row : shownGridRows(*grid))
      if (cellTextOf(row->value(id)) == key) return row;
    return nullptr;
  };
  struct Case {
    const char* what;
    std::string key;
    std::string readKey;  // the loaded row given the key, in the viewer
    std::function<void(GridRow*)> act;
  };
  const auto deleteRow = [&](GridRow* row) {
    w->tlQuery->setCurrentIndex(grid->indexOf(row, name));
    w->bDelRowClick(w->bDelRec1);
  };
  const auto undo = [&](GridRow*) {
    // The other rows' changes are taken back.
    ASSERT_TRUE(grid->setData(grid->indexOf(rowOf(read), name), "changed", Qt::EditRole));
    w->bUndoChangesClick(w->bUndoChanges1);
    ASSERT_NE(rowOf(read), nullptr);
    EXPECT_EQ(cellTextOf(rowOf(read)->value(name)), "read");
  };
  const std::vector<Case> cases = {
      {"Delete row", suite + "_keepadd1", "", deleteRow},
      {"Undo", suite + "_keepadd2", "", undo},
      {"Delete row, given another key", suite + "_keepadd3", suite + "_keepaddv1", deleteRow},
      {"Undo, given another key", suite + "_keepadd4", suite + "_keepaddv2", undo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string value = std::string("added-").append(c.what);
    const std::string readStored = c.readKey.empty() ? std::string() : storedText(c.readKey);
    GridRow* added = nullptr;
    if (c.readKey.empty()) {
      w->bAddRowClick(w->bAddRec1);
      ASSERT_EQ(grid->changeList().size(), 1u);
      added = grid->changeList().front();
      ASSERT_TRUE(grid->setData(grid->indexOf(added, id), QString::fromStdString(c.key), Qt::EditRole));
      ASSERT_TRUE(grid->setData(grid->indexOf(added, name), QString::fromStdString(value), Qt::EditRole));
    } else {
      added = rowOf(c.readKey);
      ASSERT_NE(added, nullptr);
      grid->setFocusedRow(added);
      ASSERT_TRUE(rudo::test::changeInJsonViewer(w->bJSONView1, [&](json& d) {
        d["id"] = c.key;
        d["name"] = value;
      }));
      ASSERT_EQ(grid->changeList(), std::vector<GridRow*>{added});
      ASSERT_EQ(cellTextOf(grid->rowStatus(added)), "Inserted");
    }
    postCancelledOnHeldAnswer(w, proxy, value);
    if (HasFatalFailure()) return;
    proxy.holdAnswerTo("", 0);
    QApplication::processEvents();  // the command has ended
    const std::string stored = storedText(c.key);
    ASSERT_EQ(json::parse(stored)["name"], value);  // the add reached the server
    ASSERT_EQ(grid->changeList().size(), 1u);

    const size_t sent = proxy.requests().size();
    messages.clear();
    c.act(added);
    EXPECT_EQ(proxy.requests().size(), sent);
    EXPECT_TRUE(rudo::test::anyMessageHolds(messages, "sent without an answer")) << messages.size();
    ASSERT_EQ(rowOf(c.key), added);
    EXPECT_EQ(cellTextOf(grid->rowStatus(added)), "Inserted");
    ASSERT_EQ(grid->changeList().size(), 1u);
    EXPECT_TRUE(w->bPostChanges1->isEnabled());
    EXPECT_EQ(storedText(c.key), stored);
    EXPECT_EQ(json::parse(storedText(read))["name"], "read");

    // Posted again: settled, stored once, byte for byte as sent.
    messages.clear();
    w->bPostChanges1->click();
    EXPECT_EQ(messageTexts(), QStringList{"Are you sure to post data changes to the current bucket?"})
        << messageTexts().join("\n").toStdString();
    EXPECT_TRUE(grid->changeList().empty());
    EXPECT_EQ(storedText(c.key), stored);
    // Now it is a stored row: deleted on the server.
    w->tlQuery->setCurrentIndex(grid->indexOf(added, name));
    messages.clear();
    w->bDelRowClick(w->bDelRec1);
    EXPECT_TRUE(messages.empty()) << messages.back().second.toStdString();
    messages.clear();
    w->bPostChanges1->click();
    EXPECT_EQ(messageTexts(), QStringList{"Are you sure to post data changes to the current bucket?"})
        << messageTexts().join("\n").toStdString();
    EXPECT_TRUE(grid->changeList().empty());
    EXPECT_EQ(storedText(c.key), "(missing)");
    EXPECT_EQ(rowOf(c.key), nullptr);
    // The document the row was read as stays as it was.
    if (!c.readKey.empty()) {
      EXPECT_EQ(storedText(c.readKey), readStored);
    }
  }
}

// Changes not yet posted stay marked through a further page: a row
// changed and one added before "Go to next page" are both written by the
// next post, each once.
TEST_F(CouchbaseWindow, ChangesMadeBeforeAFurtherPageArePostedAfterIt) {
  addDocuments(12);
  TfrmCouchBaseView* w = open();
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("5");
  w->cbCouchBaseList->setCurrentIndex(0);
  w->mQuery->setPlainText(QString::fromStdString(mine("emit(meta.id, doc);")));
  w->bRun->click();
  GridModel* grid = w->queryGrid;
  ASSERT_EQ(gridRowCount(grid), 5);
  const int id = memberColumnIndex(*grid, "id"), n = memberColumnIndex(*grid, "n");
  GridRow* changed = grid->topRow(0);
  const std::string changedKey = changed->value(id).text();
  answer = true;
  ASSERT_TRUE(grid->setData(grid->indexOf(changed, n), "500", Qt::EditRole));
  w->bAddRowClick(w->bAddRec1);
  ASSERT_EQ(grid->changeList().size(), 2u);
  GridRow* added = grid->changeList().back();
  ASSERT_TRUE(grid->setData(grid->indexOf(added, id), QString::fromStdString(suite + "_new"), Qt::EditRole));
  ASSERT_TRUE(grid->setData(grid->indexOf(added, n), "7", Qt::EditRole));

  w->bNextPage1->click();
  EXPECT_EQ(grid->changeList().size(), 2u);
  EXPECT_TRUE(w->bPostChanges1->isEnabled());
  messages.clear();
  w->bPostChanges1->click();
  EXPECT_EQ(messageTexts(), QStringList{"Are you sure to post data changes to the current bucket?"})
      << messageTexts().join("\n").toStdString();
  EXPECT_TRUE(grid->changeList().empty());
  EXPECT_EQ(json::parse(storedText(changedKey))["n"], 500);
  EXPECT_EQ(json::parse(storedText(suite + "_new"))["n"], 7);
}

// A document of large texts the grid shows trimmed and with "&quot;" read
// as a double quote, and of other hostile values: opened in every cell
// editor, the value panel and the JSON viewer and left, nothing is written;
// another cell changed, and one character of a large text changed in the
// value panel, in its cell editor and in the JSON viewer, each post leaves
// every other byte as stored (blanks at the ends, "&quot;", CR LF).
TEST_F(CouchbaseWindow, LargeTextsKeepEveryByteTheChangeDidNotTouch) {
  const std::string key = suite + "_h";
  std::string want = rudo::test::couchHostileDocument("\"suite\":" + json(suite).dump());
  ASSERT_TRUE(couch_detail::storeCouchbaseText(data, want, key, [](int) {}));
  // (The texts hold CR LF: the value is read by its length.)
  auto stored = [&] {
    TcpSocket direct;
    direct.connect("127.0.0.1", peerInt("memcachedport"), 5000);
    direct.writeAll("get " + key + "\r\n");
    const std::string head = direct.readLine();
    if (head == "END") return std::string("(missing)");
    return direct.readExact(std::stoul(head.substr(head.rfind(' ') + 1)));
  };
  auto expectStored = [&](const char* step) {
    const std::string now = stored();
    const size_t differs =
        static_cast<size_t>(std::mismatch(now.begin(), now.end(), want.begin(), want.end()).first - now.begin());
    EXPECT_EQ(now.size(), want.size()) << step;
    EXPECT_EQ(differs, now.size()) << step << ": " << now.substr(differs > 40 ? differs - 40 : 0, 120) << "\n"
                                   << want.substr(differs > 40 ? differs - 40 : 0, 120);
  };
  // The rows' writes go through a proxy, for the lost answer at the end.
  rudo::test::TcpProxy proxy(peerInt("dataport"));
  const DefaultDataPortAt through(proxy.port());
  TfrmCouchBaseView* w = openOnQuery("emit(meta.id, doc);");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->queryGrid;
  ASSERT_EQ(gridRowCount(grid), 1);
  GridRow* row = grid->topRow(0);
  rudo::test::openAndLeaveEveryCell(w->panelBlob, w->tlQuery, grid, row);
  grid->setFocusedRow(row);
  QString shown;
  confirmJsonView(shown, {});
  w->bJSONView1->click();
  onJsonTree([](TfrmViewJSON&) {});
  w->bJSONView1->click();
  EXPECT_TRUE(grid->changeList().empty());
  expectStored("opened and left");

  answer = true;
  auto post = [&](const char* step) {
    ASSERT_EQ(grid->changeList().size(), 1u) << step;
    w->bPostChanges1->click();
    EXPECT_TRUE(grid->changeList().empty()) << step;
    expectStored(step);
  };
  ASSERT_TRUE(grid->setData(grid->index(0, memberColumnIndex(*grid, "other")), "y", Qt::EditRole));
  want.replace(want.rfind("\"x\""), 3, "\"y\"");
  post("another cell");

  w->panelBlob->popupInit(grid, row, memberColumnIndex(*grid, "t40"));
  QString text = w->panelBlob->text();
  text[text.indexOf("forty")] = 'F';
  w->panelBlob->replaceText(text);
  w->panelBlob->popupClose();
  want.replace(want.find("forty"), 1, "F");
  post("value panel");

  ASSERT_TRUE(rudo::test::changeOneCharacterInCell(w->tlQuery, grid->indexOf(row, memberColumnIndex(*grid, "t5")), "five", "F"));
  want.replace(want.find("five"), 1, "F");
  post("cell editor");

  QTimer::singleShot(0, [] {
    auto* viewer = qobject_cast<TfrmViewJSON*>(QApplication::activeModalWidget());
    ASSERT_NE(viewer, nullptr);
    QString document = viewer->memoJSON->toPlainText();
    document[document.indexOf("onetwenty")] = 'O';
    viewer->memoJSON->setPlainText(document);
    viewer->bOKClick();
  });
  w->bJSONView1->click();
  want.replace(want.find("onetwenty"), 1, "O");
  post("JSON viewer");
  for (const auto& m : messages) EXPECT_NE(m.first, TMessageKind::Error) << m.second.toStdString();

  // The answer to such a write lost (Cancel during the wait): told as
  // unknown, the row stays marked, and the next post finds the document
  // stored as sent and unmarks it without writing again.
  w->panelBlob->popupInit(grid, row, memberColumnIndex(*grid, "t40"));
  text = w->panelBlob->text();
  text[text.indexOf("Forty")] = 'G';
  w->panelBlob->replaceText(text);
  w->panelBlob->popupClose();
  want.replace(want.find("Forty"), 1, "G");
  postCancelledOnHeldAnswer(w, proxy, "Gorty");
  if (HasFatalFailure()) return;
  expectStored("lost answer");
  EXPECT_EQ(grid->changeList().size(), 1u);
  proxy.holdAnswerTo("", 0);
  QApplication::processEvents();
  messages.clear();
  w->bPostChanges1->click();
  EXPECT_EQ(messageTexts(), QStringList{"Are you sure to post data changes to the current bucket?"});
  EXPECT_TRUE(grid->changeList().empty());
  expectStored("settled");
}

}  // namespace

namespace {

// A load of the query page cancelled while its second row is read keeps the
// rows read up to it, as stored, and the status line counts them: a page
// read in one request, and the rest of the view read a row a request after
// a first page of one row, where no further request is sent.
TEST_F(CouchbaseWindow, ALoadCancelledDuringARowStopsAfterThatRow) {
  addDocuments(30);
  TfrmCouchBaseView* w = open();
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("10");
  w->cbCouchBaseList->setCurrentIndex(0);
  w->mQuery->setPlainText(QString::fromStdString(mine("emit(meta.id, doc);")));
  struct Case {
    const char* load;
    const char* limit;
    QToolButton* button;
    int before;  // rows of a first page the load goes on after
  };
  const std::vector<Case> cases = {{"a page", "100", w->bRun, 0},
                                   {"the rest of the view", "1", w->bLast1, 1}};
  GridModel* grid = w->queryGrid;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.load);
    w->seRowLimit->setText(c.limit);
    if (c.before > 0) {
      w->bRun->click();
      ASSERT_EQ(gridRowCount(grid), c.before);
    }
    messages.clear();
    const int stop = c.before + 2;
    rudo::test::CancelOnceStored second([grid, stop] { return rudo::test::rowsRead(*grid) >= stop; });
    c.button->click();
    EXPECT_TRUE(second.pressed());
    EXPECT_TRUE(messages.empty());
    std::vector<std::string> ids, expected;
    for (int i = 0; i < stop; ++i)
      expected.push_back(suite + std::string("_").append(std::to_string(100 + i)));
    const int n = columnIndexByName(grid, "n");
    for (GridRow* row : shownGridRows(*grid)) {
      ids.push_back(cellTextOf(row->value(0)));
      EXPECT_EQ(json::parse(storedText(ids.back()))["n"].dump(), cellTextOf(row->value(n))) << ids.back();
    }
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(w->sbStatusPanel0->text().toStdString(),
              "Bucket Status :: " + std::to_string(stop) + " documents loaded. ");
    EXPECT_TRUE(w->isEnabled());
  }
}

}  // namespace
