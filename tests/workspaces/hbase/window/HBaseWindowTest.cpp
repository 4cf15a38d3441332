#include <hbase/Hbase.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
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
#include <QXmlStreamReader>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "access/thrift/HBaseHelpers.h"
#include "access/thrift/TAnswerSocket.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/GridRows.h"
#include "platform/net/AnswerTimeout.h"
#include "platform/widgets/GridView.h"
#include "shell/core/CellTyping.h"
#include "shell/core/GridExport.h"
#include "shell/core/Settings.h"
#include "shell/forms/DBWindowDispatcher.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/forms/ShellFormsEnv.h"
#include "shell/forms/TValuePanel.h"
#include "shell/forms/TfrmJSON.h"
#include "shell/forms/TfrmMain.h"
#include "shell/forms/TfrmProgress.h"
#include "shell/forms/TfrmViewJSON.h"
#include "support/EditorTyping.h"
#include "support/PeerEnv.h"
#include "support/RowsRead.h"
#include "support/SilentPeer.h"
#include "support/StoppedExport.h"
#include "support/TcpProxy.h"
#include "support/TestPaths.h"
#include "workspaces/ServerWaitCheck.h"
#include "workspaces/StoppedTransferCheck.h"
#include "workspaces/UnpostedTextCheck.h"
#include "workspaces/WhenModal.h"
#include "workspaces/WorkspaceFitCheck.h"
#include "workspaces/widecolumn/TfrmHBaseView.h"
#include "workspaces/widecolumn/core/HBaseViewCore.h"

namespace {

namespace hb = apache::hadoop::hbase::thrift;
using namespace apache::thrift;

std::string description(int port) {
  return std::string(R"({"dbtype":"HBase","host":"127.0.0.1","port":)").append(std::to_string(port)) + "}";
}

class HBaseWindow : public ShellFormsEnv {
 protected:
  void SetUp() override {
    ShellFormsEnv::SetUp();
    setDefaultSettings();
    bit64Warn = false;  // no Oracle client warning from the main window's timer
    frm = std::make_unique<TfrmMain>();
    frm->resize(1000, 800);
    frm->show();
    registerHBaseWindow();
    port = rudo::test::peerPort("hbase");
    auto socket = std::make_shared<transport::TSocket>("127.0.0.1", port);
    transport = std::make_shared<transport::TFramedTransport>(socket);
    transport->open();
    api = std::make_unique<hb::HbaseClient>(std::make_shared<protocol::TBinaryProtocol>(transport));
    table =
        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
        std::string("_").append(std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  }
  void TearDown() override {
    frm.reset();
    registerDBWindowKind("HBase", {});
    transport->close();
    ShellFormsEnv::TearDown();
  }

  // A table of the family "f" whose rows (key, value) hold the value in "f:q".
  void fillWith(const std::string& name, const std::vector<std::pair<std::string, std::string>>& rows) {
    hb::ColumnDescriptor d;
    d.name = "f:";
    api->createTable(name, {d});
    for (const auto& [key, value] : rows) {
      hb::Mutation m;
      m.column = "f:q";
      m.value = value;
      api->mutateRow(name, key, {m}, {});
    }
  }
  // Rows "r000" ... holding "v0" ...
  // The keys of the rows the table holds, as the server lists them.
  std::vector<std::string> rowKeys(const std::string& name) {
    std::vector<std::string> keys;
    const int32_t id = api->scannerOpen(name, "", {}, {});
    for (std::vector<hb::TRowResult> rows;; rows.clear()) {
      api->scannerGetList(rows, id, 100);
      if (rows.empty()) break;
      for (const auto& r : rows) keys.push_back(r.row);
    }
    api->scannerClose(id);
    return keys;
  }
  void fill(const std::string& name, int rows) {
    std::vector<std::pair<std::string, std::string>> values;
    for (int i = 0; i < rows; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "r%03d", i);
      values.emplace_back(key, std::string("v").append(std::to_string(i)));
    }
    fillWith(name, values);
  }
  TfrmHBaseView* open(int atPort) {
    auto* w = dynamic_cast<TfrmHBaseView*>(frm->openDBWindow("HBase", description(atPort), "MDIChildType"));
    if (w) qobject_cast<QMdiSubWindow*>(w->parentWidget())->resize(800, 600);
    QTest::qWait(5);
    return w;
  }
  void pick(TfrmHBaseView* w, const std::string& name) {
    const int i = w->cbHBaseTables->findText(QString::fromStdString(name));
    ASSERT_GE(i, 0);
    w->cbHBaseTables->setCurrentIndex(i);
    emit w->cbHBaseTables->activated(i);
  }
  void closeChild(QWidget* w) {
    qobject_cast<QMdiSubWindow*>(w->parentWidget())->close();
    QTest::qWait(10);
  }
  std::string status(TfrmHBaseView* w) { return w->sbStatusPanel0->text().toStdString(); }
  // The shown row whose row key (in column keyColumn) is key, or null.
  static GridRow* rowWithKey(GridModel* grid, int keyColumn, const std::string& key) {
    for (int i = 0; i < grid->rowCount(QModelIndex()); ++i)
      if (GridRow* row = grid->rowAt(grid->index(i, 0)); row->value(keyColumn).asString() == key) return row;
    return nullptr;
  }
  // The cells of the test's table's row key, as stored ("family:qualifier"
  // to value); empty when there is no such row.
  std::map<std::string, std::string> storedCells(const std::string& key) {
    std::vector<hb::TRowResult> rows;
    api->getRow(rows, table, key, {});
    std::map<std::string, std::string> cells;
    if (!rows.empty())
      for (const auto& [name, cell] : rows[0].columns) cells[name] = cell.value;
    return cells;
  }

  std::unique_ptr<TfrmMain> frm;
  int port = 0;
  std::shared_ptr<transport::TTransport> transport;
  std::unique_ptr<hb::HbaseClient> api;
  std::string table;
};

TEST_F(HBaseWindow, OpensWithTheTablesAndLoadsPageByPage) {
  fill(table, 250);
  fill(table + "_b", 3);
  std::vector<std::string> names;
  api->getTableNames(names);

  TfrmHBaseView* w = open(port);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->windowTitle().toStdString(), std::string("HBase :: 127.0.0.1:").append(std::to_string(port)));
  EXPECT_EQ(w->bLast->toolTip(), "Go to last record");
  EXPECT_EQ(w->bLast1->toolTip(), "Go to last record");
  ASSERT_EQ(w->cbHBaseTables->count(), static_cast<int>(names.size()));
  for (int i = 0; i < w->cbHBaseTables->count(); ++i)
    EXPECT_EQ(w->cbHBaseTables->itemText(i).toStdString(), names[static_cast<size_t>(i)]);
  EXPECT_EQ(w->cbHBaseTables->currentIndex(), -1);

  w->seRowLimit->setText("100");
  pick(w, table);
  EXPECT_EQ(gridRowCount(w->viewGrid), 100);
  EXPECT_EQ(status(w), "Table Status :: 100 rows loaded. ");
  EXPECT_EQ(w->lHeaderCaption->text().toStdString(),
            "HBase :: " + table + std::string(" (127.0.0.1:").append(std::to_string(port)) + ")");
  // The progress window shows the loader's own texts (once it has reported:
  // the program repaints while the server is waited for, the window's own
  // caption shows before).
  QStringList shown;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (auto* p : w->findChildren<TfrmProgress*>())
      if (p->isVisible() && p->lStatus->text().trimmed() != "Load Progress ::" &&
          (shown.isEmpty() || shown.back() != p->lStatus->text()))
        shown << p->lStatus->text();
  });
  watch.start(0);
  w->bLast->click();
  watch.stop();
  ASSERT_FALSE(shown.isEmpty());
  for (const QString& text : shown)
    EXPECT_TRUE(text.startsWith("Load Progress :: ") && text.endsWith(" of full table load.")) << text.toStdString();
  EXPECT_EQ(gridRowCount(w->viewGrid), 250);
  EXPECT_EQ(status(w), "Table Status :: 250 rows loaded. ");

  // The query page: a filter, then a refused one.
  w->mQuery->setPlainText("prefixfilter('r01') and singlecolumnvaluefilter('f', 'q', =, 'binary:v12')");
  w->bRun->click();
  EXPECT_EQ(w->pc->currentWidget(), w->tsQuery);
  EXPECT_EQ(gridRowCount(w->queryGrid), 0);  // the filter names are the server's: refused in lower case
  ASSERT_FALSE(messages.empty());
  EXPECT_TRUE(messages.back().second.startsWith("Invalid filter expression.\n"));
  messages.clear();
  w->mQuery->setPlainText("PrefixFilter('r01') and\nSingleColumnValueFilter('f', 'q', =, 'binary:v12')");
  w->bRun->click();
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(gridRowCount(w->queryGrid), 1);
  EXPECT_EQ(status(w), "Table Status :: 1 rows loaded. ");
  EXPECT_FALSE(w->queryScanner().hint.empty());
  EXPECT_FALSE(w->viewScanner().hint.empty());

  // Closing closes both scanners, then the transport.
  const auto t = w->Transport;
  closeChild(w);
  EXPECT_FALSE(t->isOpen());
  EXPECT_TRUE(messages.empty());
}

// Records added or removed between two pages of a filtered read, by another
// client or in the window and posted: the last-record button shows every
// stored row after the rows read once, and no row twice. Its row count is
// taken by a scan of its own, at another time than the rows read were.
TEST_F(HBaseWindow, TheLastRecordButtonReadsToTheScannersEndWhateverChangedBeforeIt) {
  struct Case {
    const char* name;
    std::function<void(TfrmHBaseView*)> change;
    std::vector<std::string> shown;  // the row keys shown at the end, in grid order
  };
  auto otherDeletes = [this](const char* key) {
    return [this, key](TfrmHBaseView*) { api->deleteAllRow(table, key, {}); };
  };
  auto otherAdds = [this](const char* key) {
    return [this, key](TfrmHBaseView*) {
      hb::Mutation m;
      m.column = "f:q";
      m.value = "new";
      api->mutateRow(table, key, {m}, {});
    };
  };
  auto windowDeletes = [this](const char* key) {
    return [this, key](TfrmHBaseView* w) {
      GridModel* grid = w->queryGrid;
      for (GridRow* r : shownGridRows(*grid))
        if (cellTextOf(r->value(0)) == key) w->tlQuery->setCurrentIndex(grid->indexOf(r, 0));
      w->bDelRec1->click();
      answer = true;
      w->bPostChanges1->click();
    };
  };
  // More rows than the window reads from the scanner at a time.
  std::vector<std::string> all;
  for (int i = 0; i < 300; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "r%03d", i);
    all.push_back(key);
  }
  auto without = [&all](const std::string& key) {
    std::vector<std::string> keys = all;
    keys.erase(std::find(keys.begin(), keys.end(), key));
    return keys;
  };
  // The scanner reads the table as it stood when it was opened (as an HBase
  // scanner does): a row removed after that is still read once.
  const std::vector<Case> cases = {
      {"another client deletes a row read", otherDeletes("r000"), all},
      {"another client deletes a row not read", otherDeletes("r250"), all},
      {"another client adds a row before the rows read", otherAdds("r0005"), all},
      {"the window deletes a row read", windowDeletes("r001"), without("r001")},
  };
  const std::string base = table;
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    table = base + "_" + std::to_string(number++);
    fill(table, 300);
    TfrmHBaseView* w = open(port);
    ASSERT_NE(w, nullptr);
    w->seRowLimit->setText("2");
    pick(w, table);
    w->mQuery->setPlainText("PrefixFilter('r')");
    w->bRun->click();
    auto keys = [w] {
      std::vector<std::string> out;
      for (GridRow* r : shownGridRows(*w->queryGrid)) out.push_back(cellTextOf(r->value(0)));
      return out;
    };
    ASSERT_EQ(keys(), (std::vector<std::string>{"r000", "r001"}));
    c.change(w);
    w->bLast1->click();
    const std::vector<std::string> shown = keys();
    // (the count and the last key say at once what a long list would)
    EXPECT_EQ(shown.size(), c.shown.size());
    EXPECT_EQ(shown.empty() ? std::string() : shown.back(), c.shown.back());
    EXPECT_EQ(shown, c.shown);
    for (const auto& m : messages) EXPECT_TRUE(m.first != TMessageKind::Error) << m.second.toStdString();
    messages.clear();
    closeChild(w);
  }
}

// The filter reaches the server as typed: a no-break space and a U+2028
// (Shift+Enter) inside a literal stay what they are, with or without a
// selection; the row holding exactly that value is the one found.
TEST_F(HBaseWindow, TypedFiltersReachTheServerAsTyped) {
  fillWith(table, {{"nbsp", "x\u00A0y"}, {"blank", "x y"}, {"ls", "x\u2028y"}, {"lf", "x\ny"}});
  TfrmHBaseView* w = open(port);
  ASSERT_NE(w, nullptr);
  pick(w, table);
  for (const auto& [key, literal] : std::vector<std::pair<std::string, QString>>{
           {"nbsp", QStringLiteral("x\u00A0y")}, {"ls", QStringLiteral("x\u2028y")}}) {
    for (bool selection : {false, true}) {
      SCOPED_TRACE(key);
      SCOPED_TRACE(selection);
      const QString filter = "SingleColumnValueFilter('f', 'q', =,\n'binary:" + literal + "')";
      rudo::test::typeQuery(w->mQuery, filter, selection ? "PrefixFilter('none')" : "");
      w->bRun->click();
      EXPECT_TRUE(messages.empty()) << messages.front().second.toStdString();
      ASSERT_EQ(gridRowCount(w->queryGrid), 1);
      bool found = false;
      for (int c = 0; c < w->queryGrid->columnCount(); ++c)
        found = found || cellTextOf(w->queryGrid->topRow(0)->value(c)) == key;
      EXPECT_TRUE(found);
    }
  }
}

TEST_F(HBaseWindow, ADisabledTableAndAFailedConnectionShowTheirMessages) {
  fill(table, 3);
  api->disableTable(table);
  TfrmHBaseView* w = open(port);
  ASSERT_NE(w, nullptr);
  pick(w, table);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second.toStdString(), "Table " + table + " is disabled.");
  EXPECT_EQ(gridRowCount(w->viewGrid), 0);
  closeChild(w);

  messages.clear();
  int closed;
  {
    rudo::test::TcpProxy gone(port);
    closed = gone.port();
  }
  EXPECT_EQ(open(closed), nullptr);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].second.startsWith("Unable to connect to the HBase database host")) << messages[0].second.toStdString();
}

TEST_F(HBaseWindow, AVanishedServerStillLetsTheWindowClose) {
  fill(table, 30);
  auto proxy = std::make_unique<rudo::test::TcpProxy>(port);
  TfrmHBaseView* w = open(proxy->port());
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("10");
  pick(w, table);
  EXPECT_EQ(gridRowCount(w->viewGrid), 10);
  proxy.reset();  // the server's connection ends
  closeChild(w);
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(frm->mdiArea->subWindowList().isEmpty());
}

// A server that stops answering (paused, as a stopped process is) while the
// window pages and posts: each command ends with the time-out message (a
// command's failure reaches the main window's exception handler, which shows
// it), no progress window is left, the failed post keeps its change, once the
// server answers again the next post connects again and writes, and the
// window still closes.
TEST_F(HBaseWindow, AServerThatStopsAnsweringEndsEachCommandWithTheTimeOut) {
  fill(table, 5);
  rudo::test::TcpProxy proxy(port);
  const int before = answerTimeoutMs();
  setAnswerTimeoutMs(1000);
  TfrmHBaseView* w = open(proxy.port());
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("2");
  pick(w, table);
  ASSERT_EQ(gridRowCount(w->viewGrid), 2);
  const std::string who = std::string("\"127.0.0.1:").append(std::to_string(proxy.port())) + "\"";
  const std::string timeOut = "The server " + who + " did not answer within 1 s.";
  auto shown = [&](const std::function<void()>& command) {
    messages.clear();
    try {
      command();
    } catch (const std::exception& e) {
      messages.push_back({TMessageKind::Error, QString::fromUtf8(e.what())});
    }
    std::string all;
    for (const auto& m : messages) all += m.second.toStdString() + "\n";
    return all;
  };

  proxy.pause();
  EXPECT_NE(shown([&] { w->loadView(w->bNextPage); }).find(timeOut), std::string::npos);
  EXPECT_TRUE(w->isEnabled());
  EXPECT_TRUE(frm->isEnabled());
  EXPECT_TRUE(w->findChildren<TfrmProgress*>().isEmpty() ||
              !w->findChildren<TfrmProgress*>().front()->isVisible());
  proxy.unpause();

  GridModel* grid = w->viewGrid;
  const int q = findGridBandColumn(*grid, "f", "q");
  GridRow* first = grid->rowAt(grid->index(0, q));
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(grid->setData(grid->indexOf(first, q), "changed"));
  answer = true;
  proxy.pause();
  EXPECT_NE(shown([&] { w->bPostChanges->click(); }).find(timeOut), std::string::npos);
  EXPECT_EQ(grid->changeList().size(), 1u);
  proxy.unpause();
  // The next command connects again (a late answer is never read as its
  // own): the post writes.
  EXPECT_EQ(shown([&] { w->bPostChanges->click(); }), "Are you sure to post data changes to the current table?\n");
  EXPECT_TRUE(grid->changeList().empty());
  std::vector<hb::TRowResult> stored;
  api->getRow(stored, table, first->value(hbase_view::hbaseKeyColumn(*grid)).asString(), {});
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].columns["f:q"].value, "changed");
  messages.clear();
  closeChild(w);
  EXPECT_TRUE(frm->mdiArea->subWindowList().isEmpty());
  setAnswerTimeoutMs(before);
}

// A page whose answer is lost (late past the time-out) may have moved the
// server's scanner past its rows: the next page reads on from the last row
// shown (on the query page with the filter those rows were read with, not
// the one the editor holds since), so no row is left out and none is shown
// twice.
TEST_F(HBaseWindow, APageWhoseAnswerIsLostIsReadAgainByTheNextPage) {
  fill(table, 8);
  rudo::test::TcpProxy proxy(port);
  const int before = answerTimeoutMs();
  setAnswerTimeoutMs(1000);
  TfrmHBaseView* w = open(proxy.port());
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("2");
  pick(w, table);
  const std::string timeOut =
      "The server \"127.0.0.1:" + std::to_string(proxy.port()) + "\" did not answer within 1 s.";
  auto keys = [&](GridModel* grid) {
    const int key = hbase_view::hbaseKeyColumn(*grid);
    std::vector<std::string> out;
    for (int i = 0; i < grid->rowCount(QModelIndex()); ++i)
      out.push_back(grid->rowAt(grid->index(i, 0))->value(key).asString());
    return out;
  };
  for (const bool query : {false, true}) {
    SCOPED_TRACE(query ? "query page" : "view page");
    QToolButton* next = query ? w->bNextPage1 : w->bNextPage;
    GridModel* grid = query ? w->queryGrid : w->viewGrid;
    if (query) {
      w->mQuery->setPlainText("SingleColumnValueFilter('f', 'q', !=, 'binary:v1')");
      w->cbHBaseTablesChange(w->bRun);
    }
    const std::vector<std::string> all =
        query ? std::vector<std::string>{"r000", "r002", "r003", "r004", "r005", "r006", "r007"}
              : std::vector<std::string>{"r000", "r001", "r002", "r003", "r004", "r005", "r006", "r007"};
    ASSERT_EQ(keys(grid), std::vector<std::string>(all.begin(), all.begin() + 2));
    proxy.holdAnswerTo("scannerGetList", 3000);
    messages.clear();
    rudo::test::runAsUserCommand([&] { w->cbHBaseTablesChange(next); }, messages);
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().second.toStdString().find(timeOut), std::string::npos)
        << messages.back().second.toStdString();
    EXPECT_EQ(keys(grid), std::vector<std::string>(all.begin(), all.begin() + 2));
    // The editor's filter changed since: the rows go on by their own.
    if (query) w->mQuery->setPlainText("PrefixFilter('r007')");
    messages.clear();
    w->cbHBaseTablesChange(next);
    EXPECT_TRUE(messages.empty()) << messages.back().second.toStdString();
    EXPECT_EQ(keys(grid), std::vector<std::string>(all.begin(), all.begin() + 4));
    w->cbHBaseTablesChange(query ? w->bLast1 : w->bLast);
    EXPECT_EQ(keys(grid), all);
  }
  // The last-record button counts the filtered rows by a scan of its own
  // once it has fetched the next rows: that count losing its answer leaves
  // those rows unshown, and the next press reads them again.
  w->mQuery->setPlainText("SingleColumnValueFilter('f', 'q', !=, 'binary:v1')");
  w->cbHBaseTablesChange(w->bRun);
  ASSERT_EQ(keys(w->queryGrid), (std::vector<std::string>{"r000", "r002"}));
  proxy.holdAnswerTo("scannerOpenWithScan", 3000);
  messages.clear();
  rudo::test::runAsUserCommand([&] { w->cbHBaseTablesChange(w->bLast1); }, messages);
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages.back().second.toStdString().find(timeOut), std::string::npos)
      << messages.back().second.toStdString();
  EXPECT_EQ(keys(w->queryGrid), (std::vector<std::string>{"r000", "r002"}));
  w->cbHBaseTablesChange(w->bLast1);
  EXPECT_EQ(keys(w->queryGrid),
            (std::vector<std::string>{"r000", "r002", "r003", "r004", "r005", "r006", "r007"}));
  setAnswerTimeoutMs(before);
}

// A new row is a new record: a row added under the key of a stored row
// (one the page shows, one on a page not read yet, or one another client
// stored since the read) is refused before anything is written, on either
// page, and the stored row keeps its cells; the new row keeps its mark and
// its key cell, and once given a free key it is stored. The write had put
// the new row's cells into the stored row.
TEST_F(HBaseWindow, ANewRowUnderTheKeyOfAStoredRowIsRefusedAndWritesNothing) {
  fill(table, 3);
  const struct {
    const char* what;
    bool query;
    std::string key;
    bool byAnotherClient;  // stored after the read, under a key no row had
  } cases[] = {
      {"a row the view page shows", false, "r000", false},
      {"a row on a page not read yet", false, "r002", false},
      {"a row another client stored since the read", false, "r007", true},
      {"a row the query page shows", true, "r001", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TfrmHBaseView* w = open(port);
    ASSERT_NE(w, nullptr);
    w->seRowLimit->setText("2");
    pick(w, table);
    GridModel* grid = w->viewGrid;
    if (c.query) {
      w->bRun->click();
      grid = w->queryGrid;
    }
    ASSERT_EQ(gridRowCount(grid), 2);
    const int key = hbase_view::hbaseKeyColumn(*grid), q = findGridBandColumn(*grid, "f", "q");
    const std::map<std::string, std::string> was =
        c.byAnotherClient ? std::map<std::string, std::string>{{"f:q", "v7"}} : storedCells(c.key);
    if (c.byAnotherClient) {
      hb::Mutation m;
      m.column = "f:q";
      m.value = "v7";
      api->mutateRow(table, c.key, {m}, {});
    }
    (c.query ? w->bAddRec1 : w->bAddRow)->click();
    GridRow* added = grid->focusedRow();
    ASSERT_NE(added, nullptr);
    ASSERT_TRUE(grid->setData(grid->indexOf(added, key), QString::fromStdString(c.key)));
    ASSERT_TRUE(grid->setData(grid->indexOf(added, q), "new"));
    answer = true;
    messages.clear();
    (c.query ? w->bPostChanges1 : w->bPostChanges)->click();
    ASSERT_EQ(messages.size(), 2u) << messages.back().second.toStdString();
    EXPECT_EQ(messages[1].second.toStdString(),
              "The row " + c.key + " already exists in the table; nothing has been written.");
    EXPECT_EQ(storedCells(c.key), was);
    ASSERT_EQ(grid->changeList().size(), 1u);
    EXPECT_EQ(grid->changeList().front(), added);
    // Given a key no row has, the new row is stored.
    ASSERT_TRUE(grid->setData(grid->indexOf(added, key), "r009"));
    messages.clear();
    (c.query ? w->bPostChanges1 : w->bPostChanges)->click();
    ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
    EXPECT_TRUE(grid->changeList().empty());
    EXPECT_EQ(storedCells("r009"), (std::map<std::string, std::string>{{"f:q", "new"}}));
    api->deleteAllRow(table, "r009", {});
    api->deleteAllRow(table, "r007", {});
    closeChild(w);
  }
  EXPECT_EQ(rowKeys(table), (std::vector<std::string>{"r000", "r001", "r002"}));

  // Two new rows of one key in one post: the later would put its cells over
  // the earlier's. Neither is written; given keys of their own, both are.
  TfrmHBaseView* w = open(port);
  ASSERT_NE(w, nullptr);
  pick(w, table);
  GridModel* grid = w->viewGrid;
  const int key = hbase_view::hbaseKeyColumn(*grid), q = findGridBandColumn(*grid, "f", "q");
  std::vector<GridRow*> added;
  for (const char* value : {"first", "second"}) {
    w->bAddRow->click();
    added.push_back(grid->focusedRow());
    ASSERT_NE(added.back(), nullptr);
    ASSERT_TRUE(grid->setData(grid->indexOf(added.back(), key), "r009"));
    ASSERT_TRUE(grid->setData(grid->indexOf(added.back(), q), value));
  }
  answer = true;
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 2u) << messages.back().second.toStdString();
  EXPECT_EQ(messages[1].second.toStdString(),
            "The row r009 is added more than once; nothing has been written.");
  EXPECT_EQ(rowKeys(table), (std::vector<std::string>{"r000", "r001", "r002"}));
  EXPECT_EQ(grid->changeList(), added);
  ASSERT_TRUE(grid->setData(grid->indexOf(added[1], key), "r010"));
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  EXPECT_TRUE(grid->changeList().empty());
  EXPECT_EQ(storedCells("r009"), (std::map<std::string, std::string>{{"f:q", "first"}}));
  EXPECT_EQ(storedCells("r010"), (std::map<std::string, std::string>{{"f:q", "second"}}));
  closeChild(w);
}

TEST_F(HBaseWindow, EditsRowsAddsAttributesAndPosts) {
  fill(table, 3);
  TfrmHBaseView* w = open(port);
  ASSERT_NE(w, nullptr);
  // Without a table the row commands of both pages refuse.
  w->pc->setCurrentWidget(w->tsQuery);
  w->bAddRec1->click();
  w->bAddAttr1->click();
  ASSERT_EQ(messages.size(), 2u);
  for (const auto& m : messages) EXPECT_EQ(m.second.toStdString(), "Table is not selected.");
  messages.clear();

  pick(w, table);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 3);
  const int key = hbase_view::hbaseKeyColumn(*grid);
  w->bAddRow->click();
  GridRow* added = grid->focusedRow();
  ASSERT_NE(added, nullptr);
  EXPECT_TRUE(grid->flags(grid->indexOf(added, key)) & Qt::ItemIsEditable);
  // The key cells of rows read from the table stay read-only.
  const QModelIndex stored = grid->index(1, key);
  w->tlView->setCurrentIndex(stored);
  EXPECT_FALSE(grid->flags(stored) & Qt::ItemIsEditable);
  w->tlView->setCurrentIndex(grid->indexOf(added, key));
  ASSERT_TRUE(grid->setData(grid->indexOf(added, key), "new"));

  // The attribute pop-up: the families only, and its three messages.
  w->tlView->setCurrentIndex(grid->indexOf(added, findGridBandColumn(*grid, "f", "q")));
  w->bAddAttr->click();
  ASSERT_TRUE(w->popupNewAttr->isVisible());
  ASSERT_EQ(w->cbTabCols->count(), 1);
  EXPECT_EQ(w->cbTabCols->itemText(0), "f");
  EXPECT_EQ(w->cbTabCols->currentText(), "f");
  w->cbTabCols->setCurrentIndex(-1);
  w->eNewAttrName->setText("n");
  w->popupNewAttrButtonClick(1);
  w->cbTabCols->setCurrentIndex(0);
  w->eNewAttrName->setText("  ");
  w->popupNewAttrButtonClick(1);
  w->eNewAttrName->setText("Q");
  w->popupNewAttrButtonClick(1);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].second.toStdString(), "Parent column family is not specified.");
  EXPECT_EQ(messages[1].second.toStdString(), "Atribute name is not specified.");
  EXPECT_EQ(messages[2].second.toStdString(), "Attrubute already exists in column family f");
  messages.clear();
  w->eNewAttrName->setText("n");
  w->popupNewAttrButtonClick(1);
  EXPECT_FALSE(w->popupNewAttr->isVisible());
  const int n = findGridBandColumn(*grid, "f", "n");
  ASSERT_GE(n, 0);
  ASSERT_TRUE(grid->setData(grid->indexOf(added, n), "nv"));
  EXPECT_TRUE(w->bPostChanges->isEnabled());

  answer = true;
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second.toStdString(), "Are you sure to post data changes to the current table?");
  EXPECT_FALSE(w->bPostChanges->isEnabled());
  QTest::qWait(5);
  EXPECT_FALSE(grid->flags(grid->indexOf(added, key)) & Qt::ItemIsEditable);  // stored now
  std::vector<hb::TRowResult> rows;
  const int32_t id = api->scannerOpen(table, "new", {}, {});
  api->scannerGet(rows, id);
  api->scannerClose(id);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].row, "new");
  ASSERT_EQ(rows[0].columns.size(), 1u);
  EXPECT_EQ(rows[0].columns.at("f:n").value, "nv");
  closeChild(w);
}

TEST_F(HBaseWindow, ExportsAndImportsJsonFiles) {
  fill(table, 3);
  QTemporaryDir dir;
  const QString file = dir.filePath("t.jsn");
  QString chosen = file;
  const auto previous = JsonFormHooks::setFileChooser([&](const TFileChoice&) { return chosen; });
  TfrmHBaseView* w = open(port);
  ASSERT_NE(w, nullptr);
  w->bLoadFromJson->click();
  w->bSaveToJSON->click();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].second.toStdString(), "Table is not specified.");
  EXPECT_EQ(messages[1].second.toStdString(), "Table name is not specified.");
  messages.clear();

  w->seRowLimit->setText("100");
  pick(w, table);
  w->bSaveToJSON->click();
  ASSERT_TRUE(w->popupSaveToJSON->isVisible());
  QStringList listed;
  for (int i = 0; i < w->lbAttrList->count(); ++i) listed << w->lbAttrList->item(i)->text();
  EXPECT_EQ(listed, (QStringList{"rowkey", "f", "f.q"}));
  w->popupSaveToJSONButtonClick(1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second.toStdString(), "JSON file is not specified,");
  EXPECT_TRUE(w->popupSaveToJSON->isVisible());
  messages.clear();
  w->bJSONFile->click();
  EXPECT_EQ(w->eJSONFile->text(), file);
  w->neJSONRows->setValue(2);
  w->popupSaveToJSONButtonClick(1);
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(w->popupSaveToJSON->isVisible());
  std::ifstream in(file.toStdString(), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("\"rowkey\": \"r001\""), std::string::npos) << text;
  EXPECT_EQ(text.find("\"r002\""), std::string::npos) << text;

  // The file goes into a second table with the same family.
  fill(table + "_b", 0);
  w->setTableNames({table, table + "_b"});
  pick(w, table + "_b");
  answer = true;
  messages.clear();
  w->bLoadFromJson->click();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].second.toStdString(), "Are you sure to import data to the table " + table + "_b ?");
  EXPECT_EQ(messages[1].second.toStdString(), "2 rows have been imported to the table " + table + "_b");
  JsonFormHooks::setFileChooser(previous);
  closeChild(w);
}

// A table export that does not end leaves the file the user chose as it was
// and says so: Cancel between rows, Cancel while the server is paused before
// the next batch of rows, the server stopped there. A complete export then
// replaces the file.
TEST_F(HBaseWindow, AnExportThatDoesNotEndLeavesTheChosenFileAsItWas) {
  fill(table, 300);
  rudo::test::TcpProxy proxy(port);
  TfrmHBaseView* w = open(proxy.port());
  ASSERT_NE(w, nullptr);
  pick(w, table);
  rudo::test::TempDir dir;
  const std::filesystem::path file = dir.path() / "t.jsn";
  const auto exportTo = [&] {
    w->bSaveToJSON->click();
    w->eJSONFile->setText(QString::fromStdString(file.string()));
    w->cbExportAllAttr->setChecked(true);
    w->popupSaveToJSONButtonClick(1);
  };
  rudo::test::expectStoppedExportsKeepTheFile(
      file, rudo::test::usualExportStops(proxy, "Export Progress :: 1 "), proxy, exportTo, messages,
      [&] {
        EXPECT_TRUE(w->isEnabled());
        EXPECT_TRUE(frm->isEnabled());
        w->popupSaveToJSON->hide();
      },
      [](const std::string& text) {
        EXPECT_NE(text.find("\"rowkey\": \"r299\""), std::string::npos)
            << text.substr(text.size() > 200 ? text.size() - 200 : 0);
      });
}

TEST_F(HBaseWindow, TheExportListCoversRowsBeyondTheLoadedPage) {
  fill(table, 5);
  for (const char* key : {"r003", "r004"}) {
    hb::Mutation m;
    m.column = "f:extra";
    m.value = "x";
    api->mutateRow(table, key, {m}, {});
  }
  QTemporaryDir dir;
  const QString file = dir.filePath("all.jsn");
  TfrmHBaseView* w = open(port);
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("2");
  pick(w, table);
  ASSERT_EQ(gridRowCount(w->viewGrid), 2);
  w->bSaveToJSON->click();
  QStringList listed;
  for (int i = 0; i < w->lbAttrList->count(); ++i) listed << w->lbAttrList->item(i)->text();
  EXPECT_EQ(listed, (QStringList{"rowkey", "f", "f.q", "f.extra"}));
  // The file's name can be typed.
  QTest::keyClicks(w->eJSONFile, file);
  w->popupSaveToJSONButtonClick(1);
  EXPECT_TRUE(messages.empty());
  std::ifstream in(file.toStdString(), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("\"extra\": \"x\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"r004\""), std::string::npos) << text;
  closeChild(w);
}

// The export's reading of the whole table for its list, before the pop-up
// opens, goes on under the progress window, which counts the rows read and
// takes input meanwhile: Cancel between two batches of rows ends it, a paused
// server shows its wait there and Cancel ends that wait, a server that stops
// ends it with its message. Each way the pop-up stays closed and both windows
// take input again; read to its end, the pop-up opens.
TEST_F(HBaseWindow, TheExportsReadingOfTheTableShowsItsProgressAndCanBeCancelled) {
  fill(table, 300);
  rudo::test::TcpProxy proxy(port);
  TfrmHBaseView* w = open(proxy.port());
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("2");
  pick(w, table);
  ASSERT_EQ(gridRowCount(w->viewGrid), 2);
  struct Stop {
    const char* how;
    std::function<void(TfrmProgress*)> act;  // once 256 rows are read (empty: Cancel)
    bool cancelWait;                         // Cancel during the wait that follows
    bool error;                              // a message says why
  };
  const std::vector<Stop> stops = {
      {"Cancel between batches", {}, false, false},
      {"Cancel on a paused server", [&proxy](TfrmProgress*) { proxy.pause(); }, true, false},
      {"the server stopped", [&proxy](TfrmProgress*) { proxy.stop(); }, false, true},
  };
  for (const Stop& stop : stops) {
    SCOPED_TRACE(stop.how);
    messages.clear();
    {
      rudo::test::OnProgressStatus at("Export Progress :: 256 rows read.", stop.act);
      std::optional<rudo::test::ServerWaitCheck> wait;
      if (stop.cancelWait) {
        wait.emplace("Waiting for the HBase server...");
        wait->ready = [&at] { return at.seen(); };
      }
      rudo::test::runAsUserCommand([&] { w->bSaveToJSON->click(); }, messages);
      EXPECT_TRUE(at.seen());
      if (wait) wait->expectSeen();
    }
    proxy.unpause();
    if (proxy.stopped()) proxy.resume();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->popupSaveToJSON->isVisible());
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(frm->isEnabled());
    for (TfrmProgress* form : w->findChildren<TfrmProgress*>()) EXPECT_FALSE(form->isVisible());
    if (stop.error) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].first, TMessageKind::Error);
      EXPECT_FALSE(messages[0].second.isEmpty());
    } else {
      EXPECT_TRUE(messages.empty()) << messages.back().second.toStdString();
    }
    w->popupSaveToJSON->hide();
  }
  messages.clear();
  w->bSaveToJSON->click();
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(w->popupSaveToJSON->isVisible());
  w->popupSaveToJSON->hide();
  closeChild(w);
}

// Browsing a page at a time with large cells and keys that are no text:
// with a page size of 1 and of 2 (rows at every page boundary) on the view
// page, and through a filter on the query page, every row comes once, in key
// order, with its values whole; an edit of a row read on the second page is
// written to that row's key and nowhere else.
TEST_F(HBaseWindow, PagesOfLargeCellsShowEveryRowOnceAndWholeAndPostToTheirOwnRow) {
  std::string everyByte;
  while (everyByte.size() < 40 * 1024) everyByte += static_cast<char>(everyByte.size() % 256);
  std::string text120;
  for (int i = 0; text120.size() < 120 * 1024; ++i) text120 += "Gr\xc3\xbc\xc3\x9f" "e \"" + std::to_string(i) + "\" ";
  const std::string text40 = text120.substr(0, 40 * 1024);
  hb::ColumnDescriptor d;
  d.name = "f:";
  api->createTable(table, {d});
  // Keys in the server's (byte) order: a NUL, bytes above 0x7f, text.
  const std::vector<std::string> keys = {std::string("\x00\x01", 2), "a", "b-40", "c-120", "p1", "p2",
                                         "p3", std::string("\xc3\x28\xff", 3)};
  std::map<std::string, std::map<std::string, std::string>> cells;
  for (const std::string& key : keys) {
    std::map<std::string, std::string>& row = cells[key];
    row["f:q"] = key == "b-40" ? text40 : key == "c-120" ? text120 : "v " + std::to_string(row.size());
    if (key.size() == 2 && key[0] == 'p') row["f:bin"] = everyByte;
    std::vector<hb::Mutation> mutations;
    for (const auto& [column, value] : row) {
      hb::Mutation m;
      m.column = column;
      m.value = value;
      mutations.push_back(m);
    }
    api->mutateRow(table, key, mutations, {});
  }
  TfrmHBaseView* w = open(port);
  ASSERT_NE(w, nullptr);
  const auto keyTexts = [](GridModel* grid) {
    std::vector<std::string> shown;
    const int key = hbase_view::hbaseKeyColumn(*grid);
    for (GridRow* row : shownGridRows(*grid)) shown.push_back(row->value(key).asString());
    return shown;
  };
  // The rows of a full load, to compare the pages with.
  w->seRowLimit->setText("100");
  pick(w, table);
  const std::vector<std::string> whole = keyTexts(w->viewGrid);
  ASSERT_EQ(whole.size(), keys.size());
  EXPECT_EQ(whole[1], "a");
  EXPECT_EQ(whole[7].rfind("&base64;", 0), 0u);

  for (const char* limit : {"1", "2"}) {
    SCOPED_TRACE(std::string("page size ") + limit);
    w->seRowLimit->setText(limit);
    pick(w, table);
    GridModel* grid = w->viewGrid;
    for (int page = 0; page < 20 && gridRowCount(grid) < static_cast<int>(keys.size()); ++page)
      w->bNextPage->click();
    w->bNextPage->click();  // past the end: nothing more
    EXPECT_EQ(keyTexts(grid), whole);
    const int q = findGridBandColumn(*grid, "f", "q");
    ASSERT_GE(q, 0);
    const std::vector<GridRow*> rows = shownGridRows(*grid);
    EXPECT_TRUE(rows[2]->value(q).asString() == text40);
    EXPECT_TRUE(rows[3]->value(q).asString() == text120);
    EXPECT_TRUE(grid->changeList().empty());
  }

  // Page size 1: the second page's row is "a"; its edit reaches "a" only.
  w->seRowLimit->setText("1");
  pick(w, table);
  w->bNextPage->click();
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(keyTexts(grid), (std::vector<std::string>{whole[0], "a"}));
  GridRow* second = shownGridRows(*grid)[1];
  ASSERT_TRUE(grid->setData(grid->indexOf(second, findGridBandColumn(*grid, "f", "q")), "changed on page 2"));
  answer = true;
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  cells["a"]["f:q"] = "changed on page 2";
  std::map<std::string, std::map<std::string, std::string>> stored;
  const int32_t all = api->scannerOpen(table, "", {}, {});
  for (std::vector<hb::TRowResult> got; api->scannerGetList(got, all, 100), !got.empty(); got.clear())
    for (const hb::TRowResult& r : got)
      for (const auto& [column, cell] : r.columns) stored[r.row][column] = cell.value;
  api->scannerClose(all);
  EXPECT_TRUE(stored == cells);

  // A filter on the query page, a row a page: the rows it selects, once each.
  w->mQuery->setPlainText("PrefixFilter('p')");
  w->bRun->click();
  for (int page = 0; page < 5; ++page) w->bNextPage1->click();
  EXPECT_EQ(keyTexts(w->queryGrid), (std::vector<std::string>{"p1", "p2", "p3"}));
  const int bin = findGridBandColumn(*w->queryGrid, "f", "bin");
  ASSERT_GE(bin, 0);
  for (GridRow* row : shownGridRows(*w->queryGrid)) {
    const std::string shown = row->value(bin).asString();
    ASSERT_EQ(shown.rfind("&base64;", 0), 0u);
    EXPECT_TRUE(QByteArray::fromBase64(QByteArray::fromStdString(shown.substr(8))).toStdString() == everyByte);
  }
  EXPECT_TRUE(messages.size() == 1u);
  closeChild(w);
}

// "Export Grid Data" of a grid with large cells: the text, HTML, XML and
// JSON files hold each cell whole, as the grid shows it (an unposted change
// included); Excel, whose cells hold at most 32767 characters, refuses the
// export with the cell it cannot hold instead of leaving it out.
TEST_F(HBaseWindow, GridExportsHoldLargeCellsWholeOrSayWhy) {
  std::string text120;
  for (int i = 0; text120.size() < 120 * 1024; ++i)
    text120 += "Gr\xc3\xbc\xc3\x9f" "e \"" + std::to_string(i) + "\" <&> ";
  fillWith(table, {{"a", "small"}, {"big", text120}});
  TfrmHBaseView* w = open(port);
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("100");
  pick(w, table);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 2);
  // An unposted change is exported as the grid shows it.
  ASSERT_TRUE(grid->setData(grid->indexOf(shownGridRows(*grid)[0], findGridBandColumn(*grid, "f", "q")),
                            "not posted"));
  QTemporaryDir dir;
  QString chosen;
  const auto previous = JsonFormHooks::setFileChooser([&](const TFileChoice&) { return chosen; });
  const auto exportAs = [&](const QString& caption, const QString& name) {
    chosen = dir.filePath(name);
    messages.clear();
    for (QAction* a : w->actExportGrid->menu()->actions())
      if (a->text() == caption) a->trigger();
    if (QFileInfo(chosen).isSymLink()) return std::string();  // a device: nothing to read back
    std::ifstream in(chosen.toStdString(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  const std::string text = exportAs("Text", "g.txt");
  EXPECT_TRUE(messages.empty());
  EXPECT_NE(text.find(" " + text120 + "\r\n"), std::string::npos);
  EXPECT_NE(text.find("not posted"), std::string::npos);
  const std::string html = exportAs("HTML", "g.html");
  EXPECT_NE(html.find("<td>" + QString::fromStdString(text120).toHtmlEscaped().toStdString() + "</td>"),
            std::string::npos);
  const std::string xml = exportAs("XML", "g.xml");
  QXmlStreamReader reader(QByteArray::fromStdString(xml));
  QStringList cellTexts;
  while (!reader.atEnd())
    if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == u"cell")
      cellTexts << reader.readElementText();
  EXPECT_FALSE(reader.hasError());
  EXPECT_TRUE(cellTexts.contains(QString::fromStdString(text120)));
  EXPECT_TRUE(cellTexts.contains("not posted"));
  EXPECT_TRUE(messages.empty());

  // The grid's JSON export: one document a row, the large text whole.
  const std::string json = exportAs("JSON", "g.jsn");
  EXPECT_TRUE(messages.empty());
  std::vector<nlohmann::ordered_json> documents;
  for (size_t from = 0, end; (end = json.find("\r\n}\r\n", from)) != std::string::npos; from = end + 5)
    documents.push_back(nlohmann::ordered_json::parse(json.substr(from, end + 3 - from)));
  ASSERT_EQ(documents.size(), 2u) << json.substr(0, 300);
  EXPECT_EQ(documents[0]["rowkey"], "a");
  EXPECT_EQ(documents[0]["f"]["q"], "not posted");
  // The system's JSON text spells a double quote inside a text "&quot;"
  // (its own import turns it back).
  std::string spelled;
  for (char c : text120) spelled += c == '"' ? std::string("&quot;") : std::string(1, c);
  EXPECT_TRUE(documents[1]["f"]["q"] == spelled);

  exportAs("Excel", "g.xlsx");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, TMessageKind::Error);
  EXPECT_EQ(messages[0].second.toStdString(),
            "Unable to write file " + chosen.toStdString() +
                ": the cell of row 2, column \"q\" cannot be written: String exceeds Excel's limit of 32,767 "
                "characters.\r\nNo file " + chosen.toStdString() + " was made.");
  EXPECT_FALSE(QFileInfo::exists(chosen));

  // A full disk (a link to /dev/full, a device the exports refuse) is told
  // for every file format, never taken for a file written.
  grid->setData(grid->indexOf(shownGridRows(*grid)[1], findGridBandColumn(*grid, "f", "q")), "small now");
  for (const char* format : {"Text", "Excel", "HTML", "XML", "PDF", "JSON"}) {
    SCOPED_TRACE(format);
    const QString suffix = format == std::string("Excel")  ? "xlsx"
                           : format == std::string("JSON") ? "jsn"
                                                           : QString(format).toLower().replace("text", "txt");
    const QString link = dir.filePath("full." + suffix);
    ASSERT_TRUE(QFile::link("/dev/full", link));
    exportAs(format, "full." + suffix);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, TMessageKind::Error);
    EXPECT_NE(messages[0].second.indexOf(link), -1) << messages[0].second.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
  }
  EXPECT_TRUE(grid->changeList().size() == 2u);  // the changes are still to be posted
  JsonFormHooks::setFileChooser(previous);
  answer = false;
  closeChild(w);
}

TEST_F(HBaseWindow, TheRowsJsonViewKeepsItsFamiliesApart) {
  hb::ColumnDescriptor a, b;
  a.name = "a:";
  b.name = "b:";
  api->createTable(table, {a, b});
  hb::Mutation m1, m2;
  m1.column = "a:q";
  m1.value = "1";
  m2.column = "b:q";
  m2.value = "2";
  api->mutateRow(table, "r1", {m1, m2}, {});
  TfrmHBaseView* w = open(port);
  ASSERT_NE(w, nullptr);
  pick(w, table);
  ASSERT_EQ(gridRowCount(w->viewGrid), 1);
  w->tlView->setCurrentIndex(w->viewGrid->index(0, 0));
  nlohmann::ordered_json shown;
  QTimer::singleShot(0, [&] {
    auto* viewer = dynamic_cast<TfrmViewJSON*>(QApplication::activeModalWidget());
    ASSERT_NE(viewer, nullptr);
    if (viewer->jsonObj) shown = *viewer->jsonObj;
    viewer->reject();
  });
  w->bJSONView->click();
  ASSERT_TRUE(shown.contains("a") && shown["a"].is_object()) << shown.dump();
  ASSERT_TRUE(shown.contains("b") && shown["b"].is_object()) << shown.dump();
  EXPECT_EQ(shown["a"]["q"].dump(), "\"1\"") << shown.dump();
  EXPECT_EQ(shown["b"]["q"].dump(), "\"2\"") << shown.dump();
  closeChild(w);
}

TEST_F(HBaseWindow, APostThatStopsKeepsTheRowsItWrote) {
  fill(table, 2);
  TfrmHBaseView* w = open(port);
  ASSERT_NE(w, nullptr);
  pick(w, table);
  GridModel* grid = w->viewGrid;
  const int q = findGridBandColumn(*grid, "f", "q");
  GridRow* first = grid->rowAt(grid->index(0, q));
  ASSERT_TRUE(grid->setData(grid->indexOf(first, q), "changed"));
  w->bAddRow->click();  // a new row left without its key
  GridRow* added = grid->focusedRow();
  ASSERT_TRUE(grid->setData(grid->indexOf(added, q), "v"));
  answer = true;
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].second.toStdString(),
            "rowkey value is not provided. 1 of 2 changed rows were posted; the other 1 stays marked.");
  ASSERT_EQ(grid->changeList().size(), 1u);
  EXPECT_EQ(grid->changeList().front(), added);
  EXPECT_FALSE(grid->rowStatus(first).isText() && grid->rowStatus(first).text() == "Changed");
  const std::string key = first->value(hbase_view::hbaseKeyColumn(*grid)).asString();
  std::vector<hb::TRowResult> rows;
  const int32_t id = api->scannerOpen(table, key, {}, {});
  api->scannerGet(rows, id);
  api->scannerClose(id);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].row, key);
  EXPECT_EQ(rows[0].columns.at("f:q").value, "changed");
  closeChild(w);
}

TEST_F(HBaseWindow, CaptionsShowWhole) {
  TfrmHBaseView* w = open(port);
  ASSERT_NE(w, nullptr);
  // "&" is a character of the caption, not a shortcut mark.
  EXPECT_EQ(w->cbExportAllAttr->text(), "Export All Available Columns && Attributes");
  // The family list's headers fit their captions.
  const QFontMetrics metrics(w->tlCols->header()->font());
  for (int c = 0; c < w->tlColsGrid->columnCount(); ++c) {
    const QString caption = w->tlColsGrid->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_GE(w->tlCols->header()->sectionSize(c), metrics.horizontalAdvance(caption)) << caption.toStdString();
  }
  closeChild(w);
}

std::vector<std::string> texts(const std::vector<std::pair<TMessageKind, QString>>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.second.toStdString());
  return out;
}

TEST_F(HBaseWindow, DesignsCreatesDropsTruncatesAndCompactsTables) {
  TfrmHBaseView* w = open(port);
  ASSERT_NE(w, nullptr);
  const int listed = w->cbHBaseTables->count();
  w->bCreateNewTable->click();
  EXPECT_EQ(w->pc->currentWidget(), w->tsNewTable);
  EXPECT_TRUE(w->pc->isTabVisible(w->pc->indexOf(w->tsNewTable)));
  EXPECT_EQ(w->seMaxVersions->value(), 3);
  EXPECT_EQ(w->cbCompression->currentText(), "NONE");
  EXPECT_EQ(w->seTimeToLive->value(), -1);
  EXPECT_TRUE(w->cbBlockCacheEnabled->isChecked());
  // The checks, each with its message.
  w->bDSAdd->click();
  w->bCFApply->click();
  w->eTableName->setText(QString::fromStdString(table));
  w->bCFApply->click();
  EXPECT_EQ(texts(messages), (std::vector<std::string>{"Column family name is not provided.", "Table name is not provided.",
                                                       "Table must have at least one column family."}));
  messages.clear();
  w->colName->setText("cf");
  w->bDSAdd->click();
  w->colName->setText(" CF ");
  w->seMaxVersions->setValue(5);
  w->cbInMemory->setChecked(true);
  w->bDSAdd->click();  // the same family in other letter case: updated
  w->colName->setText("g");
  w->seMaxVersions->setValue(1);
  w->bDSAdd->click();
  ASSERT_EQ(w->tlColsGrid->topRowCount(), 2);
  w->tlCols->setCurrentIndex(w->tlColsGrid->index(0, 0));
  EXPECT_EQ(w->colName->text(), "CF");
  EXPECT_EQ(w->seMaxVersions->value(), 5);
  EXPECT_TRUE(w->cbInMemory->isChecked());
  w->bCFApply->click();
  EXPECT_TRUE(messages.empty()) << messages[0].second.toStdString();
  ASSERT_EQ(w->cbHBaseTables->count(), listed + 1);
  EXPECT_EQ(w->currentTable(), table);
  EXPECT_EQ(w->pc->currentWidget(), w->tsView);
  EXPECT_FALSE(w->pc->isTabVisible(w->pc->indexOf(w->tsNewTable)));
  EXPECT_GE(findGridBand(*w->viewGrid, "CF"), 0);
  EXPECT_GE(findGridBand(*w->viewGrid, "g"), 0);
  std::map<std::string, hb::ColumnDescriptor> ds;
  api->getColumnDescriptors(ds, table);
  ASSERT_EQ(ds.size(), 2u);
  EXPECT_EQ(ds.at("CF:").maxVersions, 5);
  EXPECT_TRUE(ds.at("CF:").inMemory);
  // An existing name is refused by the server; the list stays.
  w->bCreateNewTable->click();
  w->eTableName->setText(QString::fromStdString(table));
  w->colName->setText("x");
  w->bDSAdd->click();
  w->bCFApply->click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(w->cbHBaseTables->count(), listed + 1);
  EXPECT_EQ(w->pc->currentWidget(), w->tsNewTable);
  EXPECT_EQ(w->tlColsGrid->topRowCount(), 1);
  w->bCFCancel->click();
  EXPECT_EQ(w->pc->currentWidget(), w->tsView);
  messages.clear();

  // Compact, truncate (also when the re-creation fails), drop.
  answer = true;
  w->bCompactTable->click();
  EXPECT_EQ(texts(messages), (std::vector<std::string>{"Are you sure to compact the table " + table + " ?",
                                                       "Table compact request has been submitted."}));
  messages.clear();
  hb::Mutation m;
  m.column = "g:q";
  m.value = "v";
  api->mutateRow(table, "r", {m}, {});
  w->bTruncateTable->click();
  EXPECT_EQ(texts(messages), (std::vector<std::string>{"Are you sure to truncate data from the table " + table + " ?",
                                                       "Table has been truncated."}));
  std::map<std::string, hb::ColumnDescriptor> kept;
  api->getColumnDescriptors(kept, table);
  EXPECT_EQ(kept, ds);
  messages.clear();
  std::ofstream(rudo::test::peerValue("hbase", "state") + "/fail-next-create") << "";
  w->bTruncateTable->click();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[1].second.toStdString().find("CF: max versions 5, compression NONE, in memory True"),
            std::string::npos)
      << messages[1].second.toStdString();
  api->createTable(table, {ds.at("CF:"), ds.at("g:")});
  messages.clear();
  w->bDropTable->click();
  EXPECT_EQ(texts(messages), (std::vector<std::string>{"Are you sure to drop the table " + table + " ?",
                                                       "Table " + table + " has been dropped."}));
  EXPECT_EQ(w->cbHBaseTables->currentIndex(), -1);
  EXPECT_EQ(w->cbHBaseTables->count(), listed);
  EXPECT_EQ(gridRowCount(w->viewGrid), 0);
  ASSERT_EQ(w->viewGrid->columnCount(), 1);
  EXPECT_EQ(w->viewGrid->columnCaption(0), "$ChangeStatus$");
  closeChild(w);
}

// A table command whose answer is lost (the server did it): the table list
// is read back before anything is said, after a Cancel (the read back
// waits on the server again) as after a time-out. The list read back
// settles it, and a truncation whose deletion was done creates the table
// again.
TEST_F(HBaseWindow, ATableCommandWhoseAnswerIsLostIsSettledByTheTableList) {
  rudo::test::TcpProxy proxy(port);
  const int before = answerTimeoutMs();
  setAnswerTimeoutMs(1000);
  const struct {
    const char* what;
    const char* command;  // drop, truncate or create
    const char* held;     // the call whose answer is lost
    bool cancel;          // Cancel during the wait, else a time-out
    std::vector<std::string> said;
    bool stored;  // the table is there afterwards (empty)
    bool listed;  // the window's table list holds it afterwards
    size_t rowsLeft = 0;  // of the two rows of a table dropped or truncated
  } cases[] = {
      {"drop cancelled",
       "drop",
       "deleteTable",
       true,
       {"Are you sure to drop the table @ ?", "Table @ has been dropped."},
       false,
       false},
      {"drop timed out",
       "drop",
       "deleteTable",
       false,
       {"Are you sure to drop the table @ ?", "Table @ has been dropped."},
       false,
       false},
      {"truncate cancelled in its deletion",
       "truncate",
       "deleteTable",
       true,
       {"Are you sure to truncate data from the table @ ?", "Table has been truncated."},
       true,
       true},
      {"truncate timed out in its deletion",
       "truncate",
       "deleteTable",
       false,
       {"Are you sure to truncate data from the table @ ?", "Table has been truncated."},
       true,
       true},
      {"truncate timed out in its creation",
       "truncate",
       "createTable",
       false,
       {"Are you sure to truncate data from the table @ ?", "Table has been truncated."},
       true,
       true},
      // Nothing of the truncation went out: its reading of the table's
      // families got no answer.
      {"truncate cancelled in its reading of the families",
       "truncate",
       "getColumnDescriptors",
       true,
       {"Are you sure to truncate data from the table @ ?",
        std::string("Table @ was not truncated (") + kThriftCallCancelled + ")."},
       true,
       true,
       2},
      {"truncate timed out in its reading of the families",
       "truncate",
       "getColumnDescriptors",
       false,
       {"Are you sure to truncate data from the table @ ?",
        "Table @ was not truncated (The server \"127.0.0.1:" + std::to_string(proxy.port()) +
            "\" did not answer within 1 s.)."},
       true,
       true,
       2},
      {"create timed out", "create", "createTable", false, {}, true, true},
      {"create cancelled", "create", "createTable", true, {}, true, true},
      // The table is created; the read of it that follows times out.
      {"create done, the new table's load timed out",
       "create",
       "isTableEnabled",
       false,
       {"The server \"127.0.0.1:" + std::to_string(proxy.port()) + "\" did not answer within 1 s."},
       true,
       true},
  };
  std::vector<std::string> names;
  for (size_t i = 0; i < std::size(cases); ++i) {
    names.push_back(table + "_" + std::to_string(i));
    if (std::string(cases[i].command) != "create") fill(names.back(), 2);
  }
  TfrmHBaseView* w = open(proxy.port());
  ASSERT_NE(w, nullptr);
  answer = true;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string name = names[i];
    const std::string command = c.command;
    auto act = [&] {
      if (command == "drop") {
        w->bDropTable->click();
      } else if (command == "truncate") {
        w->bTruncateTable->click();
      } else {
        w->bCreateNewTable->click();
        w->eTableName->setText(QString::fromStdString(name));
        w->colName->setText("f");
        w->bDSAdd->click();
        w->bCFApply->click();
      }
    };
    if (command != "create") pick(w, name);
    messages.clear();
    if (c.cancel) {
      rudo::test::postWithAnswerLost(proxy, c.held, "Waiting for the HBase server...", act, messages);
    } else {
      proxy.holdAnswerTo(c.held, 3000);
      rudo::test::runAsUserCommand(act, messages);
      proxy.holdAnswerTo("", 0);
    }
    std::vector<std::string> said;
    for (std::string text : c.said) {
      for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, name);
      said.push_back(text);
    }
    EXPECT_EQ(texts(messages), said);
    std::vector<std::string> stored;
    api->getTableNames(stored);
    EXPECT_EQ(std::find(stored.begin(), stored.end(), name) != stored.end(), c.stored);
    if (c.stored) {
      EXPECT_EQ(rowKeys(name).size(), c.rowsLeft);
      std::map<std::string, hb::ColumnDescriptor> families;
      api->getColumnDescriptors(families, name);
      EXPECT_EQ(families.size(), 1u);
    }
    EXPECT_EQ(w->cbHBaseTables->findText(QString::fromStdString(name)) >= 0, c.listed);
    // A table that is there is not offered for creation again.
    EXPECT_FALSE(w->pc->isTabVisible(w->pc->indexOf(w->tsNewTable)));
    EXPECT_TRUE(w->isEnabled());
  }
  setAnswerTimeoutMs(before);
}

// A table command on a server that refuses connections never went out: it
// is told as not done (not as of unknown outcome), and the table is as it
// was once the server is back.
TEST_F(HBaseWindow, ATableCommandOnAServerRefusingConnectionsSaysItWasNotDone) {
  fill(table, 2);
  rudo::test::TcpProxy proxy(port);
  TfrmHBaseView* w = open(proxy.port());
  ASSERT_NE(w, nullptr);
  pick(w, table);
  answer = true;
  proxy.stop();
  // A refresh finds the window's connection ended; from then on every call
  // is refused before it goes out.
  messages.clear();
  rudo::test::runAsUserCommand([&] { w->cbHBaseTablesChange(w->cbHBaseTables); }, messages);
  const std::string created = table + "_new";
  const struct {
    const char* verb;
    std::function<void()> act;
    std::string name;
  } cases[] = {
      {"dropped", [&] { w->bDropTable->click(); }, table},
      {"truncated", [&] { w->bTruncateTable->click(); }, table},
      {"compacted", [&] { w->bCompactTable->click(); }, table},
      {"created",
       [&] {
         w->bCreateNewTable->click();
         w->eTableName->setText(QString::fromStdString(created));
         w->colName->setText("f");
         w->bDSAdd->click();
         w->bCFApply->click();
       },
       created},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verb);
    messages.clear();
    rudo::test::runAsUserCommand(c.act, messages);
    ASSERT_FALSE(messages.empty());
    const std::string said = messages.back().second.toStdString();
    EXPECT_EQ(said.rfind("Table " + c.name + " was not " + c.verb + " (", 0), 0u) << said;
    EXPECT_EQ(said.substr(said.size() - 2), ").") << said;
    EXPECT_EQ(messages.back().first, TMessageKind::Error);
    EXPECT_TRUE(w->isEnabled());
  }
  proxy.resume();
  EXPECT_EQ(rowKeys(table), (std::vector<std::string>{"r000", "r001"}));
  std::vector<std::string> names;
  api->getTableNames(names);
  EXPECT_EQ(std::count(names.begin(), names.end(), created), 0);
  closeChild(w);
}

// A drop or truncation whose disabling loses its answer (the server did
// it): the table is still listed, so it was neither dropped nor truncated,
// and the user is told that it is disabled now, read back from the server;
// nothing more is done to it.
TEST_F(HBaseWindow, ATableCommandWhoseDisablingLosesItsAnswerSaysTheTableIsLeftDisabled) {
  rudo::test::TcpProxy proxy(port);
  const int before = answerTimeoutMs();
  setAnswerTimeoutMs(1000);
  const std::string timeOut =
      "The server \"127.0.0.1:" + std::to_string(proxy.port()) + "\" did not answer within 1 s.";
  const struct {
    const char* command;
    std::vector<std::string> said;
  } cases[] = {
      {"drop",
       {"Are you sure to drop the table @ ?",
        "Table @ was not dropped (" + timeOut + "); the table is disabled now."}},
      {"truncate",
       {"Are you sure to truncate data from the table @ ?",
        "Table @ was not truncated (" + timeOut + "); the table is disabled now."}},
  };
  for (const auto& c : cases) fill(table + "_" + c.command, 2);
  TfrmHBaseView* w = open(proxy.port());
  ASSERT_NE(w, nullptr);
  answer = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string name = table + "_" + c.command;
    pick(w, name);
    messages.clear();
    proxy.holdAnswerTo("disableTable", 3000);
    if (std::string(c.command) == "drop")
      w->bDropTable->click();
    else
      w->bTruncateTable->click();
    proxy.holdAnswerTo("", 0);
    std::vector<std::string> said;
    for (std::string text : c.said) {
      for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, name);
      said.push_back(text);
    }
    EXPECT_EQ(texts(messages), said);
    std::vector<std::string> stored;
    api->getTableNames(stored);
    EXPECT_NE(std::find(stored.begin(), stored.end(), name), stored.end());
    EXPECT_FALSE(api->isTableEnabled(name));
    EXPECT_GE(w->cbHBaseTables->findText(QString::fromStdString(name)), 0);
    EXPECT_TRUE(w->isEnabled());
  }
  setAnswerTimeoutMs(before);
}

// A compaction whose answer is lost (a Cancel, a time-out): what it did
// cannot be read back, and it is told as unknown, never as a failure; the
// table keeps its rows.
TEST_F(HBaseWindow, ACompactionWhoseAnswerIsLostIsToldAsUnknown) {
  rudo::test::TcpProxy proxy(port);
  const int before = answerTimeoutMs();
  setAnswerTimeoutMs(1000);
  fill(table, 2);
  TfrmHBaseView* w = open(proxy.port());
  ASSERT_NE(w, nullptr);
  pick(w, table);
  answer = true;
  const std::string question = "Are you sure to compact the table " + table + " ?";
  const std::string unknown = "Whether the table " + table + " was compacted is unknown (";
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "timed out");
    auto act = [&] { w->bCompactTable->click(); };
    messages.clear();
    if (cancel) {
      rudo::test::postWithAnswerLost(proxy, "compact", "Waiting for the HBase server...", act, messages);
    } else {
      proxy.holdAnswerTo("compact", 3000);
      act();
      proxy.holdAnswerTo("", 0);
    }
    const std::vector<std::string> said = texts(messages);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0], question);
    EXPECT_EQ(said[1].rfind(unknown, 0), 0u) << said[1];
    if (cancel) {
      EXPECT_EQ(said[1], unknown + "Cancelled while waiting for the server's answer.).");
    }
    EXPECT_EQ(rowKeys(table).size(), 2u);
    EXPECT_TRUE(w->isEnabled());
  }
  setAnswerTimeoutMs(before);
}

TEST_F(HBaseWindow, ShellCommandsAndPicker) {
  fill(table, 3);
  TfrmHBaseView* w = open(port);
  ASSERT_NE(w, nullptr);
  w->loadMenuItems();
  const std::vector<std::pair<QAction*, std::pair<const char*, int>>> entries{
      {w->actRefreshTable, {"Refresh Table", 23}},  {w->actCreateTable, {"Create Table", 33}},
      {w->actDropTable, {"Drop Table", 27}},        {w->actCompactTable, {"Compact Table", 26}},
      {w->actTruncateTable, {"Truncate Table", 29}}, {w->actExportJSON, {"Export Data To JSON File", 31}},
      {w->actImportJSON, {"Import Data From JSON File", 32}}};
  for (const auto& [action, expected] : entries) {
    ASSERT_NE(action, nullptr) << expected.first;
    EXPECT_EQ(action->text(), expected.first);
    EXPECT_EQ(action->property("imageIndex").toInt(), expected.second);
  }
  // "Refresh Table" reloads the view page, also from the query page.
  const int i = w->cbHBaseTables->findText(QString::fromStdString(table));
  w->cbHBaseTables->setCurrentIndex(i);
  w->pc->setCurrentWidget(w->tsQuery);
  w->actRefreshTable->trigger();
  EXPECT_EQ(w->pc->currentWidget(), w->tsView);
  EXPECT_EQ(gridRowCount(w->viewGrid), 3);

  // The grid's JSON export writes band documents.
  QTemporaryDir dir;
  const QString file = dir.filePath("grid.jsn");
  const auto previous = JsonFormHooks::setFileChooser([&](const TFileChoice&) { return file; });
  w->JSON1Click();
  JsonFormHooks::setFileChooser(previous);
  std::ifstream in(file.toStdString(), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text.rfind("{\r\n    \"f\":{\r\n        \"q\":\"v0\"\r\n    },\r\n    \"rowkey\":\"r000\"\r\n}\r\n", 0), 0u)
      << text;
  for (const auto& m : messages) ADD_FAILURE() << m.second.toStdString();
  closeChild(w);

  // A picker whose table is gone keeps its window open on Yes.
  struct Seen {
    int tableIndex = -2;
    QString query;
    bool stayedOpen = false;
  } seen;
  answer = true;
  messages.clear();
  rudo::test::whenModal<TfrmHBaseView>([&](TfrmHBaseView* p) {
    seen.tableIndex = p->cbHBaseTables->currentIndex();
    seen.query = p->mQuery->toPlainText();
    p->close();
    seen.stayedOpen = p->isVisible();
    p->cbHBaseTables->setCurrentIndex(p->cbHBaseTables->findText(QString::fromStdString(table)));
    p->close();
  });
  std::unique_ptr<TfrmDBWindow> picker(
      frm->openDBWindow("HBase", description(port), R"({"table":"gone","query":" PrefixFilter('r') "})"));
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(seen.tableIndex, -1);
  EXPECT_EQ(seen.query, "PrefixFilter('r')");
  EXPECT_TRUE(seen.stayedOpen);
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[1].second.toStdString(), "HBase table is not specified.");
  EXPECT_EQ(picker->ModalResult, QDialog::Accepted);
  EXPECT_EQ(picker->jsonDataSource, R"x({"table":")x" + table + R"x(","query":"PrefixFilter('r')"})x");

  // A valid one selects its table and shows its filter, with no rows until F8.
  struct Valid {
    QString table, query;
    QWidget* page = nullptr;
    int rows = -1;
    bool queryPage = false;
  } valid;
  answer = false;
  rudo::test::whenModal<TfrmHBaseView>([&](TfrmHBaseView* p) {
    valid.table = p->cbHBaseTables->currentText();
    valid.query = p->mQuery->toPlainText();
    valid.queryPage = p->pc->currentWidget() == p->tsQuery;
    valid.rows = gridRowCount(p->queryGrid) + gridRowCount(p->viewGrid);
    p->close();
  });
  std::unique_ptr<TfrmDBWindow> second(frm->openDBWindow(
      "HBase", description(port), R"x({"table":")x" + table + R"x(","query":"PrefixFilter('r')"})x"));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(valid.table.toStdString(), table);
  EXPECT_EQ(valid.query, "PrefixFilter('r')");
  EXPECT_TRUE(valid.queryPage);
  EXPECT_EQ(valid.rows, 0);
}

// Every page fits the first-run main window, with a table shown.
// Every page fits the first-run main window, with a table shown, the window
// opened from the connection list.
TEST_F(HBaseWindow, EveryPageFitsTheFirstRunWindow) {
  fill(table, 3);
  rudo::test::useDistinctStyles(*frm);
  auto* w = dynamic_cast<TfrmHBaseView*>(rudo::test::openFromConnectionList(*frm, description(port)));
  ASSERT_NE(w, nullptr);
  pick(w, table);
  rudo::test::expectWorkspacePagesFit(*frm, w, "hbase");
  rudo::test::expectWorkspaceStyles(*frm, w);
  rudo::test::expectWorkspacePopupsFit(
      w, "hbase",
      {{"popupNewAttr",
        [w] {
          w->tlView->setCurrentIndex(w->viewGrid->index(0, w->viewGrid->columnCount() - 1));
          w->bAddAttr->click();
          return static_cast<QWidget*>(w->popupNewAttr);
        }},
       {"popupSaveToJSON", [w] {
          w->bSaveToJSON->click();
          return static_cast<QWidget*>(w->popupSaveToJSON);
        }}});
}

}  // namespace

namespace {

// An import whose write of the second record gets no answer in time: that
// record is not said to be refused, and the records after it are not said
// to be refused for a connection that has ended; the record is read back,
// and the closing message says where the import stopped and that the
// record was stored (the server did store it), counting it.
TEST_F(HBaseWindow, AnImportWhoseWriteGetsNoAnswerStopsAndReadsTheRecordBack) {
  fill(table, 0);
  rudo::test::TcpProxy proxy(port);
  const int before = answerTimeoutMs();
  setAnswerTimeoutMs(1000);
  TfrmHBaseView* w = open(proxy.port());
  ASSERT_NE(w, nullptr);
  pick(w, table);
  QTemporaryDir dir;
  const QString file = dir.filePath("five.jsn");
  std::ofstream(file.toStdString(), std::ios::binary) << R"({"rowkey": "i1", "f.q": "first"})" << "\n"
                                                      << R"({"rowkey": "i2", "f.q": "second-record"})" << "\n"
                                                      << R"({"rowkey": "i3", "f.q": "third"})" << "\n"
                                                      << R"({"rowkey": "i4", "f.q": "fourth"})" << "\n"
                                                      << R"({"rowkey": "i5", "f.q": "fifth"})";
  proxy.holdAnswerTo("second-record", 3000);
  const auto previous = JsonFormHooks::setFileChooser([&](const TFileChoice&) { return file; });
  answer = true;
  messages.clear();
  w->bLoadFromJson->click();
  JsonFormHooks::setFileChooser(previous);
  ASSERT_EQ(messages.size(), 2u) << messages.back().second.toStdString();
  EXPECT_EQ(
      messages[1].second.toStdString(),
      "2 rows have been imported to the table " + table +
          "\r\nThe import stopped here:\r\nRecord 2 (i2): The server "
          "\"127.0.0.1:" +
          std::to_string(proxy.port()) +
          "\" did not answer within 1 s.\r\nIt was stored, as reading it back shows; the records after it "
          "were not imported.");
  EXPECT_TRUE(w->isEnabled());
  EXPECT_TRUE(frm->isEnabled());
  // The server did store the second record; the later ones were not sent.
  EXPECT_EQ(rowKeys(table), (std::vector<std::string>{"i1", "i2"}));
  setAnswerTimeoutMs(before);
}

}  // namespace

namespace {

// Text typed into a cell without leaving it is a change: Refresh, the
// table's refresh command, a switch of the table, closing the window and
// quitting ask before dropping it; No keeps it (and the table shown), Yes
// reloads.
TEST_F(HBaseWindow, TextInACellEditorStillOpenIsAskedAboutBeforeItIsDropped) {
  fill(table, 3);
  fill(table + "_b", 1);
  TfrmHBaseView* w = open(port);
  ASSERT_NE(w, nullptr);
  pick(w, table);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 3);
  const int q = findGridBandColumn(*grid, "f", "q");
  QMdiSubWindow* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
  const rudo::test::UnpostedTextCheck check{*frm, w, messages, answer};
  const struct {
    const char* what;
    std::function<void()> act;
    const char* ending;
  } actions[] = {
      {"refresh", [&] { w->bRefresh->click(); }, "continue?"},
      {"refresh table", [&] { w->actRefreshTable->trigger(); }, "continue?"},
      {"switch", [&] { pick(w, table + "_b"); }, "continue?"},
      {"close", [&] { sub->close(); }, "close the window?"},
      {"quit", [&] { frm->actExit->trigger(); }, "exit?"},
  };
  for (const auto& a : actions) check.expectKeptOnNo(a.what, a.act, 1, q, "typed", a.ending);

  check.answerYes([&] { w->bRefresh->click(); }, 1, q, "dropped", "continue?");
  EXPECT_TRUE(grid->changeList().empty());
  EXPECT_EQ(cellTextOf(check.rowAt(1, 0)->value(q)), "v1");
  check.answerYes([&] { pick(w, table + "_b"); }, 1, q, "dropped", "continue?");
  EXPECT_EQ(w->cbHBaseTables->currentText().toStdString(), table + "_b");
  EXPECT_EQ(gridRowCount(grid), 1);
  EXPECT_TRUE(grid->changeList().empty());
  // Nothing typed was written.
  std::vector<hb::TRowResult> stored;
  api->getRow(stored, table, "r001", {});
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].columns["f:q"].value, "v1");
}

// The table the rows were read from, dropped while a typed change is kept
// (No to the question about it): the change stays, marked and unposted, and
// the picker neither shows nor lists the table.
TEST_F(HBaseWindow, ADroppedTableIsNotShownAgainWhenTheChangesAreKept) {
  fill(table, 2);
  TfrmHBaseView* w = open(port);
  ASSERT_NE(w, nullptr);
  pick(w, table);
  ASSERT_EQ(gridRowCount(w->viewGrid), 2);
  const rudo::test::UnpostedTextCheck check{*frm, w, messages, answer};
  check.expectDroppedAndKept([&] { w->bDropTable->click(); }, 1, findGridBandColumn(*w->viewGrid, "f", "q"),
                             "kept", QString::fromStdString(table));
  EXPECT_EQ(w->cbHBaseTables->currentIndex(), -1);
  std::vector<std::string> tables;
  api->getTableNames(tables);
  EXPECT_EQ(std::find(tables.begin(), tables.end(), table), tables.end());
}

}  // namespace

namespace {

// Opening a window on a server that accepts and never answers: while the
// server is waited for, another window takes a click and repaints, and
// Cancel ends the wait at once with no window and no message.
TEST_F(HBaseWindow, OpeningOnASilentServerCanBeCancelledWhileTheProgramStaysUsable) {
  rudo::test::SilentPeer silent;
  rudo::test::ServerWaitCheck wait("Connecting to the HBase server...");
  messages.clear();
  EXPECT_EQ(frm->openDBWindow("HBase", description(silent.port()), "MDIChildType"), nullptr);
  wait.expectSeen();
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(frm->mdiArea->subWindowList().isEmpty());
  EXPECT_TRUE(frm->isEnabled());
}

// A server that pauses (as a stopped process does) while the window posts,
// refreshes and runs a filter: during each wait another window takes a click
// and repaints, Cancel ends it with a message that says so, and the window
// stays usable; once the server answers again, the same window connects
// again and posts (read back from the server) and reads.
TEST_F(HBaseWindow, CommandsOnAPausedServerCanBeCancelledAndTheWindowPostsOnceItAnswers) {
  fill(table, 3);
  rudo::test::TcpProxy proxy(port);
  TfrmHBaseView* w = open(proxy.port());
  ASSERT_NE(w, nullptr);
  pick(w, table);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 3);
  const int q = findGridBandColumn(*grid, "f", "q");
  GridRow* first = grid->topRow(0);
  const std::string key = first->value(hbase_view::hbaseKeyColumn(*grid)).asString();
  const struct {
    const char* what;
    std::function<void()> act;
    QString status;  // empty: the load's own progress window
  } commands[] = {
      {"post", [&] { w->bPostChanges->click(); }, "Waiting for the HBase server..."},
      {"refresh", [&] { w->bRefresh->click(); }, ""},
      {"run", [&] { w->bRun->click(); }, ""},
  };
  answer = true;
  ASSERT_TRUE(grid->setData(grid->indexOf(first, q), "cancelled"));
  for (const auto& command : commands) {
    SCOPED_TRACE(command.what);
    proxy.pause();
    rudo::test::ServerWaitCheck wait(command.status);
    messages.clear();
    rudo::test::runAsUserCommand(command.act, messages);
    wait.expectSeen();
    EXPECT_TRUE(rudo::test::anyMessageHolds(messages, kThriftCallCancelled))
        << (messages.empty() ? "" : messages.back().second.toStdString());
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(frm->isEnabled());
    proxy.unpause();
    // The user's next click comes from the event loop, where a cancelled
    // command's mark ends.
    QCoreApplication::processEvents();
    if (std::string(command.what) != "post") continue;
    // The cancelled post kept its change; posted again, it is stored.
    ASSERT_EQ(grid->changeList().size(), 1u);
    ASSERT_TRUE(grid->setData(grid->indexOf(first, q), "posted"));
    messages.clear();
    w->bPostChanges->click();
    ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();  // the question only
    EXPECT_TRUE(grid->changeList().empty());
    std::vector<hb::TRowResult> stored;
    api->getRow(stored, table, key, {});
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].columns["f:q"].value, "posted");
  }
  // The loads read again once the server answers.
  w->pc->setCurrentWidget(w->tsView);
  messages.clear();
  w->bRefresh->click();
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(gridRowCount(grid), 3);
}

// A post cancelled while its write waits for the answer (the write reached
// the table): the row keeps its marks, and what the user does with the row
// next is posted onto that write as the row's own, never as another
// client's change. Another client's change after it is still a conflict.
TEST_F(HBaseWindow, ARowChangedAgainAfterAnUnansweredWriteIsPostedAsItsOwn) {
  fillWith(table, {{"r0", "v0"}, {"r1", "v1"}, {"r2", "v2"}, {"r3", "v3"}, {"r4", "v4"}});
  for (const char* key : {"r0", "r1", "r2", "r3", "r4"}) {
    hb::Mutation m;
    m.column = "f:r";
    m.value = std::string("w").append(key + 1);
    api->mutateRow(table, key, {m}, {});
  }
  rudo::test::TcpProxy proxy(port);
  TfrmHBaseView* w = open(proxy.port());
  ASSERT_NE(w, nullptr);
  pick(w, table);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 5);
  const int q = findGridBandColumn(*grid, "f", "q"), r = findGridBandColumn(*grid, "f", "r");
  const int keyColumn = hbase_view::hbaseKeyColumn(*grid);
  const auto rowOf = [&](const std::string& key) { return rowWithKey(grid, keyColumn, key); };
  const auto storedRow = [&](const std::string& key) { return storedCells(key); };
  using Cells = std::map<std::string, std::string>;
  const std::string conflict =
      " has been changed by another client since it was read; nothing has been written. Refresh the rows and "
      "make the change again.";
  struct Case {
    const char* what;
    std::string key;
    std::function<void(GridRow*)> next;  // the user's next step on the row, after the lost answer
    std::optional<Cells> stored;         // the row as stored after the second post (nullopt: gone)
    std::string message;                 // the second post's error, or empty
  };
  const std::vector<Case> cases = {
      {"another cell", "r0", [&](GridRow* row) { ASSERT_TRUE(grid->setData(grid->indexOf(row, r), "second")); },
       Cells{{"f:q", "first"}, {"f:r", "second"}}, ""},
      {"the same cell", "r1", [&](GridRow* row) { ASSERT_TRUE(grid->setData(grid->indexOf(row, q), "third")); },
       Cells{{"f:q", "third"}, {"f:r", "w1"}}, ""},
      {"the cell typed back as read", "r2",
       [&](GridRow* row) {
         ASSERT_TRUE(grid->setData(grid->indexOf(row, q), "v2"));
         ASSERT_TRUE(grid->setData(grid->indexOf(row, r), "second"));
       },
       Cells{{"f:q", "v2"}, {"f:r", "second"}}, ""},
      {"the row deleted", "r3",
       [&](GridRow* row) {
         w->tlView->setCurrentIndex(grid->indexOf(row, q));
         w->bDelRow->click();
       },
       std::nullopt, ""},
      {"another client's change since", "r4",
       [&](GridRow* row) {
         hb::Mutation m;
         m.column = "f:q";
         m.value = "theirs";
         api->mutateRow(table, "r4", {m}, {});
         ASSERT_TRUE(grid->setData(grid->indexOf(row, r), "second"));
       },
       Cells{{"f:q", "theirs"}, {"f:r", "w4"}}, "The row r4" + conflict},
  };
  answer = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GridRow* row = rowOf(c.key);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(grid->setData(grid->indexOf(row, q), "first"));
    rudo::test::postWithAnswerLost(
        proxy, "mutateRow", "Waiting for the HBase server...", [&] { w->bPostChanges->click(); }, messages,
        "getRow");
    EXPECT_TRUE(rudo::test::anyMessageHolds(messages, kThriftCallCancelled));
    ASSERT_EQ(storedRow(c.key).at("f:q"), "first");  // the write was stored
    ASSERT_EQ(grid->changeList().size(), 1u);
    c.next(row);
    rudo::test::expectNextPost([&] { w->bPostChanges->click(); }, *grid, c.message, messages);
    if (c.stored)
      EXPECT_EQ(storedRow(c.key), *c.stored);
    else
      EXPECT_TRUE(storedRow(c.key).empty());
  }

  // The row the conflict stopped keeps its mark through Undo (its first
  // write got no answer): the rows are read again, as the conflict says.
  w->bRefresh->click();
  ASSERT_TRUE(grid->changeList().empty());
  // A deletion whose answer never came, posted again: the row is gone by
  // it, which is done, not a row gone by someone else.
  GridRow* row = rowOf("r0");
  ASSERT_NE(row, nullptr);
  w->tlView->setCurrentIndex(grid->indexOf(row, q));
  w->bDelRow->click();
  rudo::test::postWithAnswerLost(
      proxy, "deleteAllRow", "Waiting for the HBase server...", [&] { w->bPostChanges->click(); }, messages,
      "getRow");
  ASSERT_TRUE(storedRow("r0").empty());
  ASSERT_EQ(grid->changeList().size(), 1u);
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();  // the question only
  EXPECT_TRUE(grid->changeList().empty());

  // An added row whose write got no answer keeps the key it was sent under:
  // posted again, it is stored once.
  w->bAddRow->click();
  GridRow* added = grid->focusedRow();
  ASSERT_NE(added, nullptr);
  ASSERT_TRUE(grid->setData(grid->indexOf(added, keyColumn), "n0"));
  ASSERT_TRUE(grid->setData(grid->indexOf(added, q), "new"));
  rudo::test::postWithAnswerLost(
      proxy, "mutateRow", "Waiting for the HBase server...", [&] { w->bPostChanges->click(); }, messages,
      "getRow");
  ASSERT_EQ(storedRow("n0"), (std::map<std::string, std::string>{{"f:q", "new"}}));
  w->tlView->setCurrentIndex(grid->indexOf(added, keyColumn));
  QCoreApplication::processEvents();
  EXPECT_FALSE(grid->flags(grid->indexOf(added, keyColumn)) & Qt::ItemIsEditable);
  grid->setData(grid->indexOf(added, keyColumn), "n1");
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  EXPECT_TRUE(grid->changeList().empty());
  const std::vector<std::string> keys = rowKeys(table);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "n0") + std::count(keys.begin(), keys.end(), "n1"), 1);
}

// An added row whose write got no answer may be stored: Delete row and
// Undo keep it, marked, and say so (an undo takes back the other rows'
// changes); nothing is sent. Posted again, it is settled, and then it can
// be deleted on the server.
TEST_F(HBaseWindow, AnAddedRowWhoseWriteGotNoAnswerIsNeitherDeletedNorUndoneSilently) {
  fillWith(table, {{"r0", "v0"}});
  rudo::test::TcpProxy proxy(port);
  TfrmHBaseView* w = open(proxy.port());
  ASSERT_NE(w, nullptr);
  pick(w, table);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 1);
  const int q = findGridBandColumn(*grid, "f", "q");
  const int keyColumn = hbase_view::hbaseKeyColumn(*grid);
  const auto rowOf = [&](const std::string& key) { return rowWithKey(grid, keyColumn, key); };
  using Cells = std::map<std::string, std::string>;
  const auto storedRow = [&](const std::string& key) { return storedCells(key); };
  struct Case {
    const char* what;
    std::string key;
    std::function<void(GridRow*)> act;
  };
  const std::vector<Case> cases = {
      {"Delete row", "n0",
       [&](GridRow* row) {
         w->tlView->setCurrentIndex(grid->indexOf(row, q));
         w->bDelRow->click();
       }},
      {"Undo", "n1",
       [&](GridRow*) {
         // The other rows' changes are taken back.
         ASSERT_TRUE(grid->setData(grid->indexOf(rowOf("r0"), q), "changed"));
         w->bUndoChanges->click();
         ASSERT_NE(rowOf("r0"), nullptr);
         EXPECT_EQ(rowOf("r0")->value(q).asString(), "v0");
       }},
  };
  answer = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string value = "added-" + c.key;
    w->bAddRow->click();
    GridRow* added = grid->focusedRow();
    ASSERT_NE(added, nullptr);
    ASSERT_TRUE(grid->setData(grid->indexOf(added, keyColumn), QString::fromStdString(c.key)));
    ASSERT_TRUE(grid->setData(grid->indexOf(added, q), QString::fromStdString(value)));
    rudo::test::postWithAnswerLost(
        proxy, "mutateRow", "Waiting for the HBase server...", [&] { w->bPostChanges->click(); }, messages,
        "getRow");
    ASSERT_EQ(storedRow(c.key), (Cells{{"f:q", value}}));
    ASSERT_EQ(grid->changeList().size(), 1u);

    const size_t sent = proxy.requests().size();
    messages.clear();
    c.act(added);
    EXPECT_EQ(proxy.requests().size(), sent);
    EXPECT_TRUE(rudo::test::anyMessageHolds(messages, "sent without an answer")) << messages.size();
    ASSERT_EQ(rowOf(c.key), added);
    EXPECT_EQ(grid->rowStatus(added).asString(), "Inserted");
    ASSERT_EQ(grid->changeList().size(), 1u);
    EXPECT_TRUE(w->bPostChanges->isEnabled());
    EXPECT_EQ(storedRow(c.key), (Cells{{"f:q", value}}));
    EXPECT_EQ(storedRow("r0"), (Cells{{"f:q", "v0"}}));

    // Posted again: settled, stored once.
    rudo::test::expectNextPost([&] { w->bPostChanges->click(); }, *grid, "", messages);
    EXPECT_EQ(storedRow(c.key), (Cells{{"f:q", value}}));
    // Now it is a stored row: deleted on the server.
    w->tlView->setCurrentIndex(grid->indexOf(added, q));
    messages.clear();
    w->bDelRow->click();
    EXPECT_TRUE(messages.empty()) << messages.back().second.toStdString();
    rudo::test::expectNextPost([&] { w->bPostChanges->click(); }, *grid, "", messages);
    EXPECT_TRUE(storedRow(c.key).empty());
    EXPECT_EQ(rowOf(c.key), nullptr);
  }
}

// A stored row whose change or deletion got no answer may be written:
// Undo keeps it, marked, and says so (an undo takes back the other rows'
// changes); nothing is sent. Posted again, it is settled.
TEST_F(HBaseWindow, AStoredRowWhoseWriteGotNoAnswerIsNotUndoneSilently) {
  fillWith(table, {{"r0", "v0"}, {"r1", "v1"}, {"r2", "v2"}});
  rudo::test::TcpProxy proxy(port);
  TfrmHBaseView* w = open(proxy.port());
  ASSERT_NE(w, nullptr);
  pick(w, table);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 3);
  const int q = findGridBandColumn(*grid, "f", "q");
  const int keyColumn = hbase_view::hbaseKeyColumn(*grid);
  const auto rowOf = [&](const std::string& key) { return rowWithKey(grid, keyColumn, key); };
  using Cells = std::map<std::string, std::string>;
  struct Case {
    const char* what;
    std::string key;
    const char* held;
    std::function<void(GridRow*)> act;
    const char* mark;
    Cells stored;  // after the write
  };
  const std::vector<Case> cases = {
      {"a change", "r1", "mutateRow",
       [&](GridRow* row) { ASSERT_TRUE(grid->setData(grid->indexOf(row, q), "changed")); }, "Changed",
       Cells{{"f:q", "changed"}}},
      {"a deletion", "r2", "deleteAllRow",
       [&](GridRow* row) {
         w->tlView->setCurrentIndex(grid->indexOf(row, q));
         w->bDelRow->click();
       },
       "Deleted", Cells{}},
  };
  answer = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GridRow* row = rowOf(c.key);
    ASSERT_NE(row, nullptr);
    c.act(row);
    rudo::test::postWithAnswerLost(
        proxy, c.held, "Waiting for the HBase server...", [&] { w->bPostChanges->click(); }, messages,
        "getRow");
    ASSERT_EQ(storedCells(c.key), c.stored);
    ASSERT_EQ(grid->changeList().size(), 1u);

    // Undo: the other rows' changes are taken back, this row stays.
    ASSERT_TRUE(grid->setData(grid->indexOf(rowOf("r0"), q), "other"));
    const size_t sent = proxy.requests().size();
    messages.clear();
    w->bUndoChanges->click();
    EXPECT_EQ(proxy.requests().size(), sent);
    EXPECT_TRUE(rudo::test::anyMessageHolds(messages, "sent without an answer")) << messages.size();
    EXPECT_EQ(rowOf("r0")->value(q).asString(), "v0");
    ASSERT_EQ(grid->changeList().size(), 1u);
    EXPECT_EQ(grid->changeList().front(), row);
    EXPECT_EQ(grid->rowStatus(row).asString(), c.mark);
    if (std::string(c.mark) == "Changed") {
      EXPECT_EQ(row->value(q).asString(), "changed");
    }
    EXPECT_TRUE(w->bPostChanges->isEnabled());
    EXPECT_EQ(storedCells(c.key), c.stored);

    // Posted again: settled.
    rudo::test::expectNextPost([&] { w->bPostChanges->click(); }, *grid, "", messages);
    EXPECT_EQ(storedCells(c.key), c.stored);
    EXPECT_EQ(storedCells("r0"), (Cells{{"f:q", "v0"}}));
  }
}

// A post whose connection the server ends as the write arrives (the server
// never got it): the user is told that the row's outcome is not known, not
// a bare connection error; the row keeps its mark and its next post stores
// it once.
TEST_F(HBaseWindow, APostWhoseConnectionTheServerEndsSaysTheOutcomeIsUnknown) {
  fillWith(table, {{"r0", "v0"}});
  rudo::test::TcpProxy proxy(port);
  TfrmHBaseView* w = open(proxy.port());
  ASSERT_NE(w, nullptr);
  pick(w, table);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 1);
  GridRow* row = grid->rowAt(grid->index(0, 0));
  ASSERT_TRUE(grid->setData(grid->indexOf(row, findGridBandColumn(*grid, "f", "q")), "first"));
  const auto stored = [&] {
    std::vector<hb::TRowResult> rows;
    api->getRow(rows, table, "r0", {});
    return rows.empty() ? std::string("(gone)") : rows[0].columns.at("f:q").value;
  };
  answer = true;
  proxy.stopOnRequest("mutateRow");
  rudo::test::runAsUserCommand([&] { w->bPostChanges->click(); }, messages);
  proxy.resume();
  rudo::test::expectEndedPostToldNotKnownThenPosted([&] { w->bPostChanges->click(); }, *grid, stored, "v0",
                                                    "first", messages);
}

// A post on a server that has gone away: the first post loses the answer
// of its second row (the server ends as that write arrives); posted again
// while the server is still gone, the window's connection cannot open
// again and no request goes out. Each message says how many of the changed
// rows were posted, the second that the others stay marked; the rows and
// the table are as before. Once the server is back, posting again stores
// every row once.
TEST_F(HBaseWindow, APostOnAServerThatIsGoneSaysHowManyRowsWerePosted) {
  fill(table, 4);
  rudo::test::TcpProxy proxy(port);
  TfrmHBaseView* w = open(proxy.port());
  ASSERT_NE(w, nullptr);
  pick(w, table);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 4);
  const int q = findGridBandColumn(*grid, "f", "q");
  const int keyColumn = hbase_view::hbaseKeyColumn(*grid);
  const auto storedValue = [&](const std::string& key) -> std::optional<std::string> {
    std::vector<hb::TRowResult> rows;
    api->getRow(rows, table, key, {});
    if (rows.empty()) return std::nullopt;
    const auto cell = rows[0].columns.find("f:q");
    return cell == rows[0].columns.end() ? std::string("(no f:q)") : cell->second.value;
  };
  // Two rows changed, a new one, a deletion.
  struct Change {
    std::string key;
    std::optional<std::string> before, after;  // none: no row
  };
  const Change changes[] = {{"r000", "v0", "after0"},
                            {"r001", "v1", "after1"},
                            {"n000", std::nullopt, "afterN"},
                            {"r003", "v3", {}}};
  for (const Change& c : changes) {
    GridRow* row = rowWithKey(grid, keyColumn, c.key);
    if (!row) {
      w->bAddRow->click();
      row = grid->focusedRow();
      ASSERT_NE(row, nullptr);
      ASSERT_TRUE(grid->setData(grid->indexOf(row, keyColumn), QString::fromStdString(c.key)));
    }
    if (c.after) {
      ASSERT_TRUE(grid->setData(grid->indexOf(row, q), QString::fromStdString(*c.after)));
    } else {
      w->tlView->setCurrentIndex(grid->indexOf(row, q));
      w->bDelRow->click();
    }
  }
  ASSERT_EQ(grid->changeList().size(), 4u);
  answer = true;
  struct Post {
    const char* how;
    size_t marked;     // the rows marked before the post
    const char* told;  // what the message says after the reason
    size_t stored;     // the changes stored after the post
  };
  const Post posts[] = {
      {"the server ending at the second row's write", 4,
       " 1 of 4 changed rows were posted; whether the row being posted then was stored is not known", 1},
      {"the server still gone", 3, " 0 of 3 changed rows were posted; the other 3 stay marked.", 1},
  };
  proxy.stopOnRequest("after1");
  for (const Post& p : posts) {
    SCOPED_TRACE(p.how);
    ASSERT_EQ(grid->changeList().size(), p.marked);
    messages.clear();
    rudo::test::runAsUserCommand([&] { w->bPostChanges->click(); }, messages);
    ASSERT_EQ(messages.size(), 2u) << messages.back().second.toStdString();
    EXPECT_EQ(messages[1].first, TMessageKind::Error);
    const std::string told = messages[1].second.toStdString();
    EXPECT_NE(told.find(p.told), std::string::npos) << told;
    EXPECT_TRUE(proxy.stopped());
    EXPECT_EQ(grid->changeList().size(), 4 - p.stored);
    for (size_t i = 0; i < std::size(changes); ++i)
      EXPECT_EQ(storedValue(changes[i].key), i < p.stored ? changes[i].after : changes[i].before)
          << changes[i].key;
  }
  // The server back: every row once, as it shows.
  proxy.resume();
  messages.clear();
  rudo::test::runAsUserCommand([&] { w->bPostChanges->click(); }, messages);
  EXPECT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  EXPECT_TRUE(grid->changeList().empty());
  for (const Change& c : changes) EXPECT_EQ(storedValue(c.key), c.after) << c.key;
  closeChild(w);
}

// A new row whose write never went out (the server gone, the window's
// connection could not open again for the look for a stored row under its
// key, the first request of the post) is told as not sent: it is a new row
// as before, which Delete row takes away at once.
TEST_F(HBaseWindow, ANewRowNotSentToAGoneServerIsDeletedAsANewRow) {
  fill(table, 1);
  rudo::test::TcpProxy proxy(port);
  TfrmHBaseView* w = open(proxy.port());
  ASSERT_NE(w, nullptr);
  pick(w, table);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 1);
  const int q = findGridBandColumn(*grid, "f", "q");
  const int keyColumn = hbase_view::hbaseKeyColumn(*grid);
  GridRow* stored = rowWithKey(grid, keyColumn, "r000");
  ASSERT_NE(stored, nullptr);
  ASSERT_TRUE(grid->setData(grid->indexOf(stored, q), "changed"));
  answer = true;
  // The server gone: the stored row's check ends the window's connection.
  proxy.stop();
  messages.clear();
  rudo::test::runAsUserCommand([&] { w->bPostChanges->click(); }, messages);
  ASSERT_EQ(messages.size(), 2u);
  // The stored row edited back; a new row added.
  ASSERT_TRUE(grid->setData(grid->indexOf(stored, q), "v0"));
  w->bAddRow->click();
  GridRow* added = grid->focusedRow();
  ASSERT_NE(added, nullptr);
  ASSERT_TRUE(grid->setData(grid->indexOf(added, keyColumn), "n000"));
  ASSERT_TRUE(grid->setData(grid->indexOf(added, q), "new"));
  messages.clear();
  rudo::test::runAsUserCommand([&] { w->bPostChanges->click(); }, messages);
  ASSERT_EQ(messages.size(), 2u);
  const std::string told = messages[1].second.toStdString();
  EXPECT_NE(told.find("0 of 2 changed rows were posted; the other 2 stay marked."), std::string::npos)
      << told;

  messages.clear();
  w->tlView->setCurrentIndex(grid->indexOf(added, q));
  w->bDelRow->click();
  EXPECT_FALSE(rudo::test::anyMessageHolds(messages, "sent without an answer"))
      << messages.back().second.toStdString();
  // The stored row edited back stays marked until a post finds nothing to write.
  ASSERT_EQ(grid->changeList().size(), 1u);
  EXPECT_EQ(grid->changeList().front(), stored);
  proxy.resume();
  closeChild(w);
}

// A post whose check of a row (the read of the row as read, before any
// write) gets no answer: the server ending as the check arrives, or Cancel
// while its answer is held. Nothing was written: the message says that none
// of the changed rows was posted and that they all stay marked, and the
// table is as before. Posting again stores every row once.
TEST_F(HBaseWindow, AnUnansweredRowCheckSaysNoRowWasPosted) {
  struct Case {
    const char* how;
    bool cancel;  // Cancel while the check's answer is held, else the server ends as it arrives
  };
  fill(table, 4);
  for (const Case& c : {Case{"the server ending at the second row's check", false},
                        Case{"Cancel while the second row's check waits", true}}) {
    SCOPED_TRACE(c.how);
    // The table as filled (again after the case before).
    api->deleteAllRow(table, "n000", {});
    for (int i = 0; i < 4; ++i) {
      hb::Mutation m;
      m.column = "f:q";
      m.value = "v" + std::to_string(i);
      api->mutateRow(table, "r00" + std::to_string(i), {m}, {});
    }
    rudo::test::TcpProxy proxy(port);
    TfrmHBaseView* w = open(proxy.port());
    ASSERT_NE(w, nullptr);
    pick(w, table);
    GridModel* grid = w->viewGrid;
    ASSERT_EQ(gridRowCount(grid), 4);
    const int q = findGridBandColumn(*grid, "f", "q");
    const int keyColumn = hbase_view::hbaseKeyColumn(*grid);
    const auto storedValue = [&](const std::string& key) -> std::optional<std::string> {
      std::vector<hb::TRowResult> rows;
      api->getRow(rows, table, key, {});
      if (rows.empty()) return std::nullopt;
      const auto cell = rows[0].columns.find("f:q");
      return cell == rows[0].columns.end() ? std::string("(no f:q)") : cell->second.value;
    };
    // Two rows changed, a new one, a deletion.
    struct Change {
      std::string key;
      std::optional<std::string> before, after;  // none: no row
    };
    const Change changes[] = {{"r000", "v0", "after0"},
                              {"r001", "v1", "after1"},
                              {"n000", std::nullopt, "afterN"},
                              {"r003", "v3", {}}};
    for (const Change& ch : changes) {
      GridRow* row = rowWithKey(grid, keyColumn, ch.key);
      if (!row) {
        w->bAddRow->click();
        row = grid->focusedRow();
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(grid->setData(grid->indexOf(row, keyColumn), QString::fromStdString(ch.key)));
      }
      if (ch.after) {
        ASSERT_TRUE(grid->setData(grid->indexOf(row, q), QString::fromStdString(*ch.after)));
      } else {
        w->tlView->setCurrentIndex(grid->indexOf(row, q));
        w->bDelRow->click();
      }
    }
    ASSERT_EQ(grid->changeList().size(), 4u);
    answer = true;
    messages.clear();
    // The rows are checked before the first write: the first request of
    // r001 is its check.
    if (c.cancel) {
      rudo::test::postWithAnswerLost(
          proxy, "r001", "Waiting for the HBase server...", [&] { w->bPostChanges->click(); }, messages);
    } else {
      proxy.stopOnRequest("r001");
      rudo::test::runAsUserCommand([&] { w->bPostChanges->click(); }, messages);
      EXPECT_TRUE(proxy.stopped());
      proxy.resume();
    }
    ASSERT_EQ(messages.size(), 2u) << messages.back().second.toStdString();
    EXPECT_EQ(messages[1].first, TMessageKind::Error);
    const std::string told = messages[1].second.toStdString();
    EXPECT_TRUE(told.ends_with(" 0 of 4 changed rows were posted; the other 4 stay marked.")) << told;
    EXPECT_EQ(grid->changeList().size(), 4u);
    for (const Change& ch : changes) EXPECT_EQ(storedValue(ch.key), ch.before) << ch.key;

    // Posted again: every row once, as it shows.
    messages.clear();
    rudo::test::runAsUserCommand([&] { w->bPostChanges->click(); }, messages);
    EXPECT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
    EXPECT_TRUE(grid->changeList().empty());
    for (const Change& ch : changes) EXPECT_EQ(storedValue(ch.key), ch.after) << ch.key;
    closeChild(w);
  }
}

// Two posts of one row in a row whose answers are both lost, each write
// stored or not: the row's next post takes whatever those writes left as
// the row's own and writes what the row shows, never telling another
// client's change; another client's change after them still is one. The
// user is told of each lost answer that the row's outcome is not known.
TEST_F(HBaseWindow, TwoUnansweredWritesOfOneRowAreSettledByTheNextPost) {
  fillWith(table, {{"r0", "v0"}, {"r1", "v1"}, {"r2", "v2"}, {"r3", "v3"}});
  for (const char* key : {"r0", "r1", "r2", "r3"}) {
    hb::Mutation m;
    m.column = "f:r";
    m.value = std::string("w").append(key + 1);
    api->mutateRow(table, key, {m}, {});
  }
  rudo::test::TcpProxy proxy(port);
  TfrmHBaseView* w = open(proxy.port());
  ASSERT_NE(w, nullptr);
  pick(w, table);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 4);
  const int q = findGridBandColumn(*grid, "f", "q"), r = findGridBandColumn(*grid, "f", "r");
  const int keyColumn = hbase_view::hbaseKeyColumn(*grid);
  const auto rowOf = [&](const std::string& key) { return rowWithKey(grid, keyColumn, key); };
  using Cells = std::map<std::string, std::string>;
  const auto storedRow = [&](const std::string& key) { return storedCells(key); };
  // A write whose answer is lost: held after the server stored it, or the
  // server gone as the write arrives (it never got it).
  enum class Lost { Stored, NotStored };
  // The first write of a row is read back after the lost answer: that read
  // back is held and cancelled too. A row with an unanswered write already
  // is left to its next post.
  const auto postLosingTheAnswer = [&](Lost how, bool first) {
    rudo::test::postLosingTheAnswer(
        proxy, how == Lost::Stored, "mutateRow", "Waiting for the HBase server...",
        [&] { w->bPostChanges->click(); }, *grid, messages, first ? "getRow" : "");
  };
  const std::string conflict =
      " has been changed by another client since it was read; nothing has been written. Refresh the rows and "
      "make the change again.";
  const auto set = [&](GridRow* row, int column, const char* value) {
    return [=] { ASSERT_TRUE(grid->setData(grid->indexOf(row, column), value)); };
  };
  struct Case {
    const char* what;
    std::string key;
    Lost first, second;
    std::function<void(GridRow*)> firstEdit, secondEdit;
    std::function<void()> between;  // another client, after the second write
    Cells stored;                   // the row as stored after the third post
    std::string message;            // the third post's error, or empty
  };
  const std::vector<Case> cases = {
      {"the first stored, the second not",
       "r0",
       Lost::Stored,
       Lost::NotStored,
       [&](GridRow* row) { set(row, q, "first")(); },
       [&](GridRow* row) { set(row, r, "second")(); },
       {},
       Cells{{"f:q", "first"}, {"f:r", "second"}},
       ""},
      {"the first stored, its cell typed back as read, the second not",
       "r1",
       Lost::Stored,
       Lost::NotStored,
       [&](GridRow* row) { set(row, q, "first")(); },
       [&](GridRow* row) {
         set(row, q, "v1")();
         set(row, r, "second")();
       },
       {},
       Cells{{"f:q", "v1"}, {"f:r", "second"}},
       ""},
      {"neither stored",
       "r2",
       Lost::NotStored,
       Lost::NotStored,
       [&](GridRow* row) { set(row, q, "first")(); },
       [&](GridRow* row) { set(row, r, "second")(); },
       {},
       Cells{{"f:q", "first"}, {"f:r", "second"}},
       ""},
      {"both stored, then another client's change", "r3", Lost::Stored, Lost::Stored,
       [&](GridRow* row) { set(row, q, "first")(); }, [&](GridRow* row) { set(row, r, "second")(); },
       [&] {
         hb::Mutation m;
         m.column = "f:q";
         m.value = "theirs";
         api->mutateRow(table, "r3", {m}, {});
       },
       Cells{{"f:q", "theirs"}, {"f:r", "second"}}, "The row r3" + conflict},
  };
  answer = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GridRow* row = rowOf(c.key);
    ASSERT_NE(row, nullptr);
    c.firstEdit(row);
    postLosingTheAnswer(c.first, true);
    c.secondEdit(row);
    postLosingTheAnswer(c.second, false);
    if (c.between) c.between();
    rudo::test::expectNextPost([&] { w->bPostChanges->click(); }, *grid, c.message, messages);
    EXPECT_EQ(storedRow(c.key), c.stored);
    w->bUndoChanges->click();
  }
}

// A new row whose write got no answer, posted again: the row is read back
// first. Stored as the row shows, the write was stored and is not sent
// again; never stored, it is written; edited by the user since, it is
// written as it shows; changed by another client since, that is a conflict,
// nothing is written and the other client's value stays. (A row another
// client removed since reads as never stored: it is written.)
TEST_F(HBaseWindow, ANewRowWhoseWriteGotNoAnswerIsReadBackBeforeItIsPostedAgain) {
  fillWith(table, {{"r0", "v0"}});
  rudo::test::TcpProxy proxy(port);
  TfrmHBaseView* w = open(proxy.port());
  ASSERT_NE(w, nullptr);
  pick(w, table);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 1);
  const int q = findGridBandColumn(*grid, "f", "q");
  const int keyColumn = hbase_view::hbaseKeyColumn(*grid);
  using Cells = std::map<std::string, std::string>;
  const auto storedRow = [&](const std::string& key) { return storedCells(key); };
  const std::string conflict =
      " has been changed by another client since it was read; nothing has been written. Refresh the rows and "
      "make the change again.";
  struct Case {
    const char* what;
    std::string key;
    bool stored;                         // the write whose answer is lost was stored
    std::function<void(GridRow*)> next;  // after the lost answer
    Cells after;                         // the row as stored after the second post
    std::string message;                 // the second post's error, or empty
  };
  const std::vector<Case> cases = {
      {"stored, nothing since", "n0", true, {}, Cells{{"f:q", "mine-n0"}}, ""},
      {"never stored", "n1", false, {}, Cells{{"f:q", "mine-n1"}}, ""},
      {"stored, edited by the user since", "n2", true,
       [&](GridRow* row) { ASSERT_TRUE(grid->setData(grid->indexOf(row, q), "again-n2")); },
       Cells{{"f:q", "again-n2"}}, ""},
      {"stored, another client's change since", "n3", true,
       [&](GridRow*) {
         hb::Mutation m;
         m.column = "f:q";
         m.value = "theirs";
         api->mutateRow(table, "n3", {m}, {});
       },
       Cells{{"f:q", "theirs"}}, "The row n3" + conflict},
  };
  answer = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string sent = "mine-" + c.key;
    w->bAddRow->click();
    GridRow* added = grid->focusedRow();
    ASSERT_NE(added, nullptr);
    ASSERT_TRUE(grid->setData(grid->indexOf(added, keyColumn), QString::fromStdString(c.key)));
    ASSERT_TRUE(grid->setData(grid->indexOf(added, q), QString::fromStdString(sent)));
    rudo::test::postLosingTheAnswer(
        proxy, c.stored, sent, "Waiting for the HBase server...", [&] { w->bPostChanges->click(); }, *grid,
        messages, "getRow");
    ASSERT_EQ(storedRow(c.key), (c.stored ? Cells{{"f:q", sent}} : Cells()));
    if (c.next) c.next(added);
    const size_t before = proxy.requests().size();
    rudo::test::expectNextPost([&] { w->bPostChanges->click(); }, *grid, c.message, messages);
    EXPECT_EQ(storedRow(c.key), c.after);
    // A stored write is not sent a second time.
    EXPECT_EQ(proxy.requests().find(sent, before) != std::string::npos, !c.stored);
  }
}

// A cell holding JSON text changed through the value panel's "Edit JSON",
// one member at a time: only that member's text changes in the stored
// bytes; every other member keeps its text byte for byte (its number's
// digits, its escapes, the blanks around it).
TEST_F(HBaseWindow, EditJsonOfACellChangesOnlyTheMemberChanged) {
  struct Case {
    std::string key, stored;
    const char* member;  // the member changed to "new"
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"r0", R"({"a":12345678901234567890, "b":"x","c":1.10})", "b",
       R"({"a":12345678901234567890, "b":"new","c":1.10})"},
      {"r1", "{ \"n\" : 1.50 ,\"e\":\"\\u00e9\\/\",\r\n  \"s\" : \"old\", \"z\": -0 }", "s",
       "{ \"n\" : 1.50 ,\"e\":\"\\u00e9\\/\",\r\n  \"s\" : \"new\", \"z\": -0 }"},
  };
  std::vector<std::pair<std::string, std::string>> rows;
  for (const Case& c : cases) rows.emplace_back(c.key, c.stored);
  fillWith(table, rows);
  TfrmHBaseView* w = open(port);
  ASSERT_NE(w, nullptr);
  pick(w, table);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), static_cast<int64_t>(cases.size()));
  const int q = findGridBandColumn(*grid, "f", "q");
  answer = true;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.key);
    GridRow* row = grid->rowAt(grid->index(static_cast<int>(i), 0));
    ASSERT_EQ(row->value(hbase_view::hbaseKeyColumn(*grid)).asString(), c.key);
    w->panelBlob->popupInit(grid, row, q);
    QTimer::singleShot(0, [member = std::string(c.member)] {
      auto* editor = qobject_cast<TfrmJSON*>(QApplication::activeModalWidget());
      ASSERT_NE(editor, nullptr);
      GridModel& values = *editor->tlJson;
      int column = -1;
      for (int m = 0; m < values.columnCount(); ++m)
        if (values.columnCaption(m) == member || values.columnCaption(m).rfind(member + " ", 0) == 0)
          column = m;
      ASSERT_GE(column, 0);
      ASSERT_TRUE(values.setData(values.index(0, column), "new", Qt::EditRole));
      editor->bOKClick();
    });
    w->panelBlob->bEditJsonClick();
    w->panelBlob->popupClose();
    messages.clear();
    w->bPostChanges->click();
    ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();  // the question only
    std::vector<hb::TRowResult> stored;
    api->getRow(stored, table, c.key, {});
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].columns.at("f:q").value, c.expected);
  }
}

// The same import with Cancel pressed while the second record's write waits
// (the write reached the server): that record is neither counted nor
// refused, its outcome is said to be unknown, and the records after it are
// not sent.
// An import whose wait for a record's write the user cancels reads the row
// back on a wait of its own: the write held after the server stored it is
// counted as imported; the write lost on its way is said not to be stored;
// a read back that cannot reach the server (stopped as Cancel is pressed)
// leaves it unknown. The records after it are not sent.
TEST_F(HBaseWindow, AnImportCancelledDuringAWriteIsSettledByReadingTheRowBack) {
  rudo::test::TcpProxy proxy(port);
  struct Case {
    const char* how;
    std::function<void()> lose;          // arms the proxy for the second record's write
    std::function<bool()> ready;         // the write is on its way
    std::function<void()> beforeCancel;  // while the wait shows
    std::string end;                     // how the closing message ends
    int rows;                            // counted as imported
    std::vector<std::string> keys;       // the table's rows then
  };
  const std::string recordTwo = "\r\nThe import stopped here:\r\nRecord 2 (i2): ";
  const std::vector<Case> cases = {
      {"answer held",
       [&] { proxy.holdAnswerTo("second-record", 10 * 60 * 1000); },
       rudo::test::answerHeld(proxy),
       {},
       "\r\nIt was stored, as reading it back shows; the records after it were not imported.",
       2,
       {"i1", "i2"}},
      {"request lost",
       [&] { proxy.dropRequestsFrom("second-record"); },
       [&proxy, before = proxy.dropsTaken()] { return proxy.dropsTaken() > before; },
       {},
       "\r\nIt was not stored, nor were the records after it.",
       1,
       {"i1"}},
      {"read back refused",
       [&] { proxy.holdAnswerTo("second-record", 10 * 60 * 1000); },
       rudo::test::answerHeld(proxy),
       [&] { proxy.stop(); },
       "\r\nWhether it was stored is not known; the records after it were not imported.",
       1,
       {"i1", "i2"}},
  };
  for (size_t i = 0; i < cases.size(); ++i) fill(table + "_" + std::to_string(i), 0);
  QTemporaryDir dir;
  const QString file = dir.filePath("three.jsn");
  std::ofstream(file.toStdString(), std::ios::binary) << R"({"rowkey": "i1", "f.q": "first"})"
                                                      << "\n"
                                                      << R"({"rowkey": "i2", "f.q": "second-record"})"
                                                      << "\n"
                                                      << R"({"rowkey": "i3", "f.q": "third"})";
  const auto previous = JsonFormHooks::setFileChooser([&](const TFileChoice&) { return file; });
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.how);
    const std::string name = table + "_" + std::to_string(i);
    TfrmHBaseView* w = open(proxy.port());
    ASSERT_NE(w, nullptr);
    pick(w, name);
    answer = true;
    messages.clear();
    c.lose();
    {
      rudo::test::ServerWaitCheck wait("", c.beforeCancel);
      wait.ready = c.ready;
      rudo::test::runAsUserCommand([&] { w->bLoadFromJson->click(); }, messages);
      wait.expectSeen();
    }
    proxy.holdAnswerTo("", 0);
    if (proxy.stopped()) proxy.resume();
    QCoreApplication::processEvents();
    ASSERT_FALSE(messages.empty());
    const std::string said = messages.back().second.toStdString();
    const std::string start =
        std::to_string(c.rows) + " rows have been imported to the table " + name + recordTwo;
    EXPECT_EQ(said.rfind(start, 0), 0u) << said;
    ASSERT_GE(said.size(), c.end.size());
    EXPECT_EQ(said.substr(said.size() - c.end.size()), c.end) << said;
    EXPECT_EQ(messages.back().first, TMessageKind::Information);
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(frm->isEnabled());
    EXPECT_EQ(rowKeys(name), c.keys);
    closeChild(w);
  }
  JsonFormHooks::setFileChooser(previous);
}

// An import the user cancels between two records counts the row stored
// and says that it was cancelled and the records after it were not
// imported; nothing after it reaches the table. The Cancel is taken after
// every record, not only where the progress counts ten more.
TEST_F(HBaseWindow, AnImportCancelledBetweenRecordsSaysItWasCancelled) {
  QTemporaryDir dir;
  const QString file = dir.filePath("twenty.jsn");
  {
    std::ofstream out(file.toStdString(), std::ios::binary);
    for (int i = 1; i <= 20; ++i)
      out << R"({"rowkey": "i)" << (i < 10 ? "0" : "") << i << R"(", "f.q": "v)" << i << "\"}\n";
  }
  for (const int last : {1, 2}) fill(table + std::to_string(last), 0);
  TfrmHBaseView* w = open(port);
  ASSERT_NE(w, nullptr);
  const auto previous = JsonFormHooks::setFileChooser([&](const TFileChoice&) { return file; });
  for (const int last : {1, 2}) {
    SCOPED_TRACE("cancelled after record " + std::to_string(last));
    const std::string into = table + std::to_string(last);
    pick(w, into);
    answer = true;
    messages.clear();
    {
      rudo::test::OnProgressStatus at(QString("Import Progress :: %1 rows imported.").arg(last));
      rudo::test::runAsUserCommand([&] { w->bLoadFromJson->click(); }, messages);
      EXPECT_TRUE(at.seen());
    }
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().first, TMessageKind::Information);
    EXPECT_EQ(messages.back().second.toStdString(),
              std::to_string(last) + " rows have been imported to the table " + into +
                  "\r\nThe import was cancelled after record " + std::to_string(last) +
                  "; the records after it were not imported.");
    std::vector<std::pair<std::string, std::string>> held, expected;
    const int32_t id = api->scannerOpen(into, "", {}, {});
    for (std::vector<hb::TRowResult> rows;; rows.clear()) {
      api->scannerGetList(rows, id, 100);
      if (rows.empty()) break;
      for (const auto& r : rows)
        for (const auto& [column, cell] : r.columns) held.emplace_back(r.row + " " + column, cell.value);
    }
    api->scannerClose(id);
    for (int i = 1; i <= last; ++i)
      expected.emplace_back("i0" + std::to_string(i) + " f:q", "v" + std::to_string(i));
    EXPECT_EQ(held, expected);
  }
  JsonFormHooks::setFileChooser(previous);
}

// An import whose read of the table's families, made before a record's
// write, is lost (its answer late past the time-out, Cancel during its wait,
// the server stopped as it arrives) sent nothing of that record: the closing
// message counts the row stored before it and says that the record was not
// stored, nor were the records after it.
TEST_F(HBaseWindow, AnImportWhoseReadBeforeAWriteIsLostSaysTheRecordWasNotStored) {
  rudo::test::TcpProxy proxy(port);
  const int before = answerTimeoutMs();
  setAnswerTimeoutMs(1000);
  struct Case {
    const char* how;
    std::function<void()> lose;
    bool cancel;
    std::string reason;
  };
  const std::string where = "\"127.0.0.1:" + std::to_string(proxy.port()) + "\"";
  const std::vector<Case> cases = {
      {"answer late", [&] { proxy.holdAnswerTo("getColumnDescriptors", 3000); }, false,
       "The server " + where + " did not answer within 1 s."},
      {"Cancel during the wait", [&] { proxy.holdAnswerTo("getColumnDescriptors", 10 * 60 * 1000); }, true,
       kThriftCallCancelled},
      {"server stopped", [&] { proxy.stopOnRequest("getColumnDescriptors"); }, false, ""},
  };
  for (size_t i = 0; i < cases.size(); ++i) fill(table + "_" + std::to_string(i), 0);
  TfrmHBaseView* w = open(proxy.port());
  ASSERT_NE(w, nullptr);
  QTemporaryDir dir;
  const QString file = dir.filePath("three.jsn");
  std::ofstream(file.toStdString(), std::ios::binary) << R"({"rowkey": "i1", "f.q": "first"})"
                                                      << "\n"
                                                      << R"({"rowkey": "i2", "f.q": "second"})"
                                                      << "\n"
                                                      << R"({"rowkey": "i3", "f.q": "third"})";
  const auto previous = JsonFormHooks::setFileChooser([&](const TFileChoice&) { return file; });
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.how);
    const std::string name = table + "_" + std::to_string(i);
    pick(w, name);
    answer = true;
    messages.clear();
    {
      std::optional<rudo::test::ServerWaitCheck> wait;
      if (c.cancel) {
        wait.emplace("");
        wait->ready = rudo::test::answerHeld(proxy);
      }
      // Armed once the first record is stored: the second record's read is lost.
      rudo::test::OnProgressStatus at("Import Progress :: 1 rows imported.",
                                      [&](TfrmProgress*) { c.lose(); });
      rudo::test::runAsUserCommand([&] { w->bLoadFromJson->click(); }, messages);
      EXPECT_TRUE(at.seen());
      if (wait) wait->expectSeen();
    }
    proxy.holdAnswerTo("", 0);
    if (proxy.stopped()) proxy.resume();
    QCoreApplication::processEvents();
    ASSERT_FALSE(messages.empty());
    const std::string said = messages.back().second.toStdString();
    const std::string start =
        "1 rows have been imported to the table " + name + "\r\nThe import stopped here:\r\nRecord 2 (i2): ";
    const std::string end = "\r\nIt was not stored, nor were the records after it.";
    EXPECT_EQ(said.rfind(start, 0), 0u) << said;
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    ASSERT_GE(said.size(), end.size());
    EXPECT_EQ(said.substr(said.size() - end.size()), end) << said;
    EXPECT_EQ(messages.back().first, TMessageKind::Information);
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(frm->isEnabled());
    EXPECT_EQ(rowKeys(name), (std::vector<std::string>{"i1"}));
  }
  JsonFormHooks::setFileChooser(previous);
  setAnswerTimeoutMs(before);
}

// A post whose wait for a row's write or deletion the user cancels reads
// the row back on a wait of its own: the write held after the server did it
// is posted (the post then says it was cancelled, with the count), the one
// lost on its way is said not to be stored or deleted, and its row keeps its
// mark; either way the rows after it are not sent. A lost change that lands
// after all is the row's own at its next post.
TEST_F(HBaseWindow, APostCancelledDuringAWriteIsSettledByReadingTheRowBack) {
  struct Case {
    const char* how;
    bool remove;  // the row's deletion, else a change of its cell
    bool lost;    // the request lost on its way, else its answer held
    std::string said;
  };
  const std::vector<Case> cases = {
      {"write held", false, false,
       "The post was cancelled. 1 of 2 changed rows were posted; 1 was not sent and stays marked."},
      {"write lost", false, true,
       "The row r000 was not stored (" + std::string(kThriftCallCancelled) +
           "). 0 of 2 changed rows were posted; the other 2 stay marked."},
      {"deletion held", true, false,
       "The post was cancelled. 1 of 2 changed rows were posted; 1 was not sent and stays marked."},
      {"deletion lost", true, true,
       "The row r000 was not deleted (" + std::string(kThriftCallCancelled) +
           "). 0 of 2 changed rows were posted; the other 2 stay marked."},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.how);
    const std::string name = table + "_" + std::to_string(i);
    fill(name, 2);
    rudo::test::TcpProxy proxy(port);
    TfrmHBaseView* w = open(proxy.port());
    ASSERT_NE(w, nullptr);
    pick(w, name);
    GridModel* grid = w->viewGrid;
    ASSERT_EQ(gridRowCount(grid), 2);
    const int q = findGridBandColumn(*grid, "f", "q");
    const int keyColumn = hbase_view::hbaseKeyColumn(*grid);
    for (const char* key : {"r000", "r001"}) {
      GridRow* row = rowWithKey(grid, keyColumn, key);
      ASSERT_NE(row, nullptr);
      if (c.remove) {
        w->tlView->setCurrentIndex(grid->indexOf(row, q));
        w->bDelRow->click();
      } else {
        ASSERT_TRUE(grid->setData(grid->indexOf(row, q), QString("mine-") + key));
      }
    }
    const char* held = c.remove ? "deleteAllRow" : "mutateRow";
    answer = true;
    messages.clear();
    {
      rudo::test::ServerWaitCheck wait("Waiting for the HBase server...");
      if (c.lost) {
        proxy.dropRequestsFrom(held);
        wait.ready = [&proxy, before = proxy.dropsTaken()] { return proxy.dropsTaken() > before; };
      } else {
        proxy.holdAnswerTo(held, 10 * 60 * 1000);
        wait.ready = rudo::test::answerHeld(proxy);
      }
      rudo::test::runAsUserCommand([&] { w->bPostChanges->click(); }, messages);
      wait.expectSeen();
    }
    proxy.holdAnswerTo("", 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(messages.size(), 2u) << messages.back().second.toStdString();
    EXPECT_EQ(messages[1].second.toStdString(), c.said);
    EXPECT_EQ(messages[1].first, c.lost ? TMessageKind::Error : TMessageKind::Information);
    // The first row as the read back found it; the second untouched.
    const std::vector<std::string> keys = rowKeys(name);
    const bool firstDone = !c.lost;
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "r000"), c.remove && firstDone ? 0 : 1);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "r001"), 1);
    if (!c.remove) {
      std::vector<hb::TRowResult> rows;
      api->getRow(rows, name, "r000", {});
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].columns.at("f:q").value, firstDone ? "mine-r000" : "v0");
    }
    EXPECT_EQ(grid->changeList().size(), firstDone ? 1u : 2u);
    // The lost write lands after the read back (a server that had taken it
    // but not applied it yet): the next post takes it as the row's own, not
    // as another client's change.
    if (c.lost && !c.remove) {
      hb::Mutation m;
      m.__set_column("f:q");
      m.__set_value("mine-r000");
      api->mutateRow(name, "r000", {m}, {});
    }
    // Posted again: the rest is stored, nothing reported.
    messages.clear();
    w->bPostChanges->click();
    ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
    EXPECT_TRUE(grid->changeList().empty());
    EXPECT_EQ(rowKeys(name).size(), c.remove ? 0u : 2u);
    closeChild(w);
  }
}

// A post of a hundred and twenty changed rows (changed rows and new ones,
// then the deletions, which go last) shows its progress and stops part-way: Cancel
// between two rows, Cancel while a row's answer is held (the write reached
// the table: read back, that row is posted), or the server gone between two
// rows. The rows the window unmarked are stored as they show; the rows it
// left marked are stored as before (a new row absent, a deleted row still
// there) but for the one in flight when the server went, told as unknown.
// Posting again reads that one back first and stores every row once: a
// held write is not sent again.
TEST_F(HBaseWindow, ACancelledLongPostKeepsTheUnsentRowsMarked) {
  enum class Stop { Cancel, CancelHeld, ServerGone };
  struct Case {
    const char* how;
    Stop stop;
    size_t answered;  // the rows whose write was answered before the stop
  };
  const Case cases[] = {
      {"Cancel between two rows", Stop::Cancel, 40},
      {"Cancel between two deletions", Stop::Cancel, 108},
      {"Cancel while a new row's answer is held", Stop::CancelHeld, 39},
      {"Cancel while the first deletion's answer is held", Stop::CancelHeld, 96},
      {"the server gone between two rows", Stop::ServerGone, 40},
      {"the server gone between two deletions", Stop::ServerGone, 108},
  };
  // The rows stored, the changes made (the last 24 of them deletions).
  const size_t stored = 100, total = 120, edits = 96;
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string name = table + "_" + std::to_string(number++);
    fill(name, static_cast<int>(stored));
    rudo::test::TcpProxy proxy(port);
    TfrmHBaseView* w = open(proxy.port());
    ASSERT_NE(w, nullptr);
    w->seRowLimit->setText("1000");
    pick(w, name);
    GridModel* grid = w->viewGrid;
    ASSERT_EQ(gridRowCount(grid), static_cast<int>(stored));
    const int q = findGridBandColumn(*grid, "f", "q");
    const int keyColumn = hbase_view::hbaseKeyColumn(*grid);
    const auto keyOf = [](char kind, size_t i) {
      char key[16];
      std::snprintf(key, sizeof key, "%c%03zu", kind, i);
      return std::string(key);
    };
    // Every fourth of the first changes is a new row; the last ones are
    // deletions. The value a row is given names its change.
    struct Change {
      GridRow* row;
      std::string key;
      std::optional<std::string> before, after;  // none: no row
    };
    std::vector<Change> changes;
    size_t read = 0;
    for (size_t i = 0; i < total; ++i) {
      Change change;
      if (i < edits && i % 4 == 3) {
        w->bAddRow->click();
        change.row = grid->focusedRow();
        ASSERT_NE(change.row, nullptr);
        change.key = keyOf('n', i);
        ASSERT_TRUE(grid->setData(grid->indexOf(change.row, keyColumn), QString::fromStdString(change.key)));
      } else {
        change.key = keyOf('r', read);
        change.before = "v" + std::to_string(read++);
        change.row = rowWithKey(grid, keyColumn, change.key);
        ASSERT_NE(change.row, nullptr);
      }
      if (i < edits) {
        change.after = "after" + keyOf('-', i);
        ASSERT_TRUE(grid->setData(grid->indexOf(change.row, q), QString::fromStdString(*change.after)));
      } else {
        w->tlView->setCurrentIndex(grid->indexOf(change.row, q));
        w->bDelRow->click();
      }
      changes.push_back(change);
    }
    ASSERT_EQ(grid->changeList().size(), total);
    // The held write: the row's value, or the first deletion.
    const std::string held = c.answered < edits ? *changes[c.answered].after : std::string("deleteAllRow");
    answer = true;
    messages.clear();
    {
      std::optional<rudo::test::OnProgressStatus> at;
      std::optional<rudo::test::ServerWaitCheck> wait;
      const QString count = QString("Post Progress :: %1 of %2").arg(c.answered).arg(total);
      if (c.stop == Stop::Cancel) {
        at.emplace(count);
      } else if (c.stop == Stop::ServerGone) {
        at.emplace(count, [&](TfrmProgress*) { proxy.stop(); });
      } else {
        proxy.holdAnswerTo(held, 10 * 60 * 1000);
        wait.emplace("Waiting for the HBase server...");
        wait->ready = rudo::test::answerHeld(proxy);
      }
      rudo::test::runAsUserCommand([&] { w->bPostChanges->click(); }, messages);
      if (at) {
        EXPECT_TRUE(at->seen());
      }
      if (wait) wait->expectSeen();
    }
    proxy.holdAnswerTo("", 0);
    if (proxy.stopped()) proxy.resume();
    QApplication::processEvents();  // the command has ended
    ASSERT_EQ(messages.size(), 2u) << messages.back().second.toStdString();
    const std::string told = messages[1].second.toStdString();
    // The row whose answer was held is read back as stored: posted.
    const size_t posted = c.answered + (c.stop == Stop::CancelHeld ? 1 : 0);
    if (c.stop != Stop::ServerGone) {
      EXPECT_EQ(messages[1].first, TMessageKind::Information);
      EXPECT_EQ(told, "The post was cancelled. " + std::to_string(posted) + " of " + std::to_string(total) +
                          " changed rows were posted; " + std::to_string(total - posted) +
                          " were not sent and stay marked.");
    } else {
      EXPECT_EQ(messages[1].first, TMessageKind::Error);
      EXPECT_NE(told.find(std::to_string(c.answered) + " of " + std::to_string(total) +
                          " changed rows were posted; whether the row being posted then was stored is "
                          "not known"),
                std::string::npos)
          << told;
    }
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(frm->isEnabled());
    EXPECT_TRUE(w->bPostChanges->isEnabled());

    const auto storedValue = [&](const std::string& key) -> std::optional<std::string> {
      std::vector<hb::TRowResult> rows;
      api->getRow(rows, name, key, {});
      if (rows.empty()) return std::nullopt;
      const auto cell = rows[0].columns.find("f:q");
      return cell == rows[0].columns.end() ? std::string("(no f:q)") : cell->second.value;
    };
    const std::vector<GridRow*> list = grid->changeList();
    const std::set<const GridRow*> marked(list.begin(), list.end());
    EXPECT_EQ(marked.size(), total - posted);
    for (size_t i = 0; i < changes.size(); ++i) {
      const Change& ch = changes[i];
      SCOPED_TRACE(ch.key);
      EXPECT_EQ(marked.count(ch.row) == 0, i < posted);
      // The row in flight: its write reached the table when its answer was
      // held, and never did when the server was gone.
      const bool reached = i < c.answered || (i == c.answered && c.stop == Stop::CancelHeld);
      EXPECT_EQ(storedValue(ch.key), reached ? ch.after : ch.before);
    }

    // Posted again: every row once, as it shows.
    const size_t sent = proxy.requests().size();
    messages.clear();
    w->bPostChanges->click();
    ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
    EXPECT_TRUE(grid->changeList().empty());
    for (const Change& ch : changes) EXPECT_EQ(storedValue(ch.key), ch.after) << ch.key;
    if (c.stop != Stop::Cancel && c.answered < edits) {
      EXPECT_EQ(proxy.requests().find(held, sent) != std::string::npos, c.stop == Stop::ServerGone);
    }
    std::vector<std::string> keys = rowKeys(name);
    EXPECT_EQ(keys.size(), stored);  // the rows read and kept, and those added
    closeChild(w);
  }
}

}  // namespace

namespace {

// The test server refuses every write whose row key or value holds a text
// (its IOError or its IllegalArgument) while the control file is there.
class RefusedWrites {
 public:
  RefusedWrites(const char* file, const std::string& text)
      : FPath(rudo::test::peerValue("hbase", "state") + "/" + file) {
    std::ofstream(FPath, std::ios::binary) << text;
  }
  ~RefusedWrites() { end(); }
  void end() { std::remove(FPath.c_str()); }

 private:
  std::string FPath;
};

// A post of five rows whose third write the server refuses says how many
// rows were posted and that the others stay marked: the first two are
// stored and unmarked, the refused one and those after it keep their marks
// and their stored values, and the next post writes them.
TEST_F(HBaseWindow, AWriteTheServerRefusesPartWaySaysHowManyRowsWerePosted) {
  struct Case {
    const char* how;
    const char* control;
    bool deletion;  // the five rows deleted (all selected), else each changed
  };
  const Case cases[] = {
      {"changes refused with an IOError", "refuse-write", false},
      {"changes refused with an IllegalArgument", "refuse-write-illegal", false},
      {"deletions refused with an IOError", "refuse-write", true},  // deleteAllRow throws no IllegalArgument
  };
  for (size_t i = 0; i < std::size(cases); ++i) fill(table + "_" + std::to_string(i), 5);
  TfrmHBaseView* w = open(port);
  ASSERT_NE(w, nullptr);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.how);
    const std::string name = table + "_" + std::to_string(i);
    pick(w, name);
    GridModel* grid = w->viewGrid;
    ASSERT_EQ(gridRowCount(grid), 5);
    const int q = findGridBandColumn(*grid, "f", "q");
    const int keyColumn = hbase_view::hbaseKeyColumn(*grid);
    std::vector<GridRow*> rows;
    for (int r = 0; r < 5; ++r) rows.push_back(rowWithKey(grid, keyColumn, "r00" + std::to_string(r)));
    if (c.deletion) {
      w->tlView->setCurrentIndex(grid->indexOf(rows[0], q));
      w->tlView->selectAll();
      w->bDelRow->click();
    } else {
      for (int r = 0; r < 5; ++r)
        ASSERT_TRUE(
            grid->setData(grid->indexOf(rows[r], q), QString::fromStdString("after" + std::to_string(r))));
    }
    ASSERT_EQ(grid->changeList().size(), 5u);
    const auto stored = [&](int r) -> std::optional<std::string> {
      std::vector<hb::TRowResult> got;
      api->getRow(got, name, "r00" + std::to_string(r), {});
      if (got.empty()) return std::nullopt;
      return got[0].columns.at("f:q").value;
    };
    const auto posted = [&](int r) -> std::optional<std::string> {
      if (c.deletion) return std::nullopt;
      return "after" + std::to_string(r);
    };
    RefusedWrites refused(c.control, c.deletion ? "r002" : "after2");
    answer = true;
    messages.clear();
    w->bPostChanges->click();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].first, TMessageKind::Error);
    const std::string told = messages[1].second.toStdString();
    EXPECT_NE(told.find("write refused for the test"), std::string::npos) << told;
    EXPECT_NE(told.find(" 2 of 5 changed rows were posted; the other 3 stay marked."), std::string::npos)
        << told;
    const std::vector<GridRow*> list = grid->changeList();
    EXPECT_EQ(list, (std::vector<GridRow*>{rows[2], rows[3], rows[4]}));
    for (int r = 0; r < 5; ++r)
      EXPECT_EQ(stored(r), r < 2 ? posted(r) : std::optional<std::string>("v" + std::to_string(r))) << r;

    // The server takes them now: the rows still marked, once each.
    refused.end();
    messages.clear();
    w->bPostChanges->click();
    ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
    EXPECT_TRUE(grid->changeList().empty());
    for (int r = 0; r < 5; ++r) EXPECT_EQ(stored(r), posted(r)) << r;
  }
  closeChild(w);
}

// An import whose third record the server refuses stops there: the two
// records before it are stored and counted, the refused one is named, and
// the ones after it are not stored.
TEST_F(HBaseWindow, AnImportWhoseWriteTheServerRefusesStopsAtThatRecord) {
  struct Case {
    const char* how;
    const char* control;
  };
  const Case cases[] = {{"an IOError", "refuse-write"}, {"an IllegalArgument", "refuse-write-illegal"}};
  for (size_t i = 0; i < std::size(cases); ++i) fill(table + "_" + std::to_string(i), 0);
  TfrmHBaseView* w = open(port);
  ASSERT_NE(w, nullptr);
  QTemporaryDir dir;
  const QString file = dir.filePath("five.jsn");
  std::ofstream(file.toStdString(), std::ios::binary) << R"({"rowkey": "i1", "f.q": "first"})"
                                                      << "\n"
                                                      << R"({"rowkey": "i2", "f.q": "second"})"
                                                      << "\n"
                                                      << R"({"rowkey": "i3", "f.q": "third-record"})"
                                                      << "\n"
                                                      << R"({"rowkey": "i4", "f.q": "fourth"})"
                                                      << "\n"
                                                      << R"({"rowkey": "i5", "f.q": "fifth"})";
  const auto previous = JsonFormHooks::setFileChooser([&](const TFileChoice&) { return file; });
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].how);
    const std::string name = table + "_" + std::to_string(i);
    pick(w, name);
    RefusedWrites refused(cases[i].control, "third-record");
    answer = true;
    messages.clear();
    w->bLoadFromJson->click();
    ASSERT_EQ(messages.size(), 2u) << messages.back().second.toStdString();
    EXPECT_EQ(messages[1].first, TMessageKind::Information);
    const std::string told = messages[1].second.toStdString();
    EXPECT_EQ(told.rfind("2 rows have been imported to the table " + name +
                             "\r\nThe import stopped here:\r\nRecord 3 (i3): ",
                         0),
              0u)
        << told;
    EXPECT_NE(told.find("write refused for the test"), std::string::npos) << told;
    EXPECT_NE(told.find("\r\nIt was not stored, nor were the records after it."), std::string::npos) << told;
    EXPECT_EQ(rowKeys(name), (std::vector<std::string>{"i1", "i2"}));
  }
  JsonFormHooks::setFileChooser(previous);
  closeChild(w);
}

}  // namespace

namespace {

// The last-record button on the view page and the query page, cancelled
// while a row near the end of a batch the scanner gave is read: the rows of
// that batch are shown (the scanner has passed them, and later pages go on
// after them), no further batch is asked for, and the status line counts
// the rows shown.
TEST_F(HBaseWindow, ALoadCancelledDuringARowAsksForNoFurtherRows) {
  fill(table, 300);
  const std::vector<std::string> stored = rowKeys(table);
  ASSERT_EQ(stored.size(), 300u);
  rudo::test::TcpProxy proxy(port);
  TfrmHBaseView* w = open(proxy.port());
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("10");
  pick(w, table);
  struct Case {
    const char* page;
    std::function<void()> first;  // a first page of 10 rows
    QToolButton* last;
    GridModel* grid;
    int requests;  // the rows' batch, and on the query page the count of the filtered rows (two)
  };
  const std::vector<Case> cases = {
      {"view", [] {}, w->bLast, w->viewGrid, 1},
      {"query",
       [&] {
         w->mQuery->setPlainText("PrefixFilter('r')");
         w->bRun->click();
       },
       w->bLast1, w->queryGrid, 3},
  };
  // After the first page the scanner gives 256 rows a batch: rows 11 to
  // 266 come in the first; Cancel is pressed while row 261 is read.
  constexpr int kBatchEnd = 266;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    c.first();
    ASSERT_EQ(gridRowCount(c.grid), 10);
    messages.clear();
    const auto count = [&proxy] {
      const std::string sent = proxy.requests();
      int n = 0;
      for (size_t at = sent.find("scannerGetList"); at != std::string::npos;
           at = sent.find("scannerGetList", at + 1))
        ++n;
      return n;
    };
    const int before = count();
    GridModel* grid = c.grid;
    rudo::test::CancelOnceStored cancel([grid] { return rudo::test::rowsRead(*grid) >= 261; });
    c.last->click();
    EXPECT_TRUE(cancel.pressed());
    EXPECT_TRUE(messages.empty());
    std::vector<std::string> shown;
    for (GridRow* r : shownGridRows(*grid)) shown.push_back(cellTextOf(r->value(0)));
    EXPECT_EQ(shown, std::vector<std::string>(stored.begin(), stored.begin() + kBatchEnd));
    EXPECT_EQ(count() - before, c.requests);
    EXPECT_EQ(status(w), "Table Status :: 266 rows loaded. ");
    EXPECT_TRUE(w->isEnabled());
  }
}

}  // namespace
