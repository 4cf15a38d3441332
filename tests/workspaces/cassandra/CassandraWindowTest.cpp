// The Cassandra window opened by the dispatcher on servers of both schema
// generations: keyspaces, the view page with typed columns and editors, the
// editing rules, and the data-source picker.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "access/bson/RegionalFormat.h"
#include "access/thrift/CassandraCells.h"
#include "access/thrift/TAnswerSocket.h"
#include "access/thrift/ThriftPeers.h"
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
#include "support/EditorTyping.h"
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
#include "workspaces/widecolumn/TfrmCassView.h"

using rudo::test::cql;
using rudo::test::openCassandra;
using rudo::test::peerPort;
using rudo::test::peerValue;
using rudo::test::uniqueName;

namespace {

std::string configOf(const std::string& peer, const std::string& password = "") {
  nlohmann::ordered_json c{{"dbtype", "Cassandra"}, {"host", "127.0.0.1"}, {"port", peerPort(peer)},
                           {"readlevel", "ONE"}, {"writelevel", "ONE"}, {"user", ""}, {"password", ""}};
  if (peer == "cassandra2") {
    c["user"] = peerValue(peer, "user");
    c["password"] = password.empty() ? peerValue(peer, "password") : password;
  }
  return c.dump();
}

// The proxy holds answers in turn, for requests that hold no text of their
// own (a deletion's bound key is the key its check read with): the answer to
// the first request holding steps[0] comes 2 s late, time enough to arm
// the next step, which holds the answer to the first request after it
// holding steps[1], and so on; once the last step's answer is held, `then`
// runs (it arms what the request after that meets).
// A prepared statement's run: the request of the window's read back of a
// row whose write lost its answer (after a lost answer its statements are
// prepared again, which sends no such request). The tests that start from a
// write of unknown outcome hold its answer and cancel it too.
constexpr const char* kPreparedRun = "execute_prepared_cql3_query";

class HoldsInTurn {
 public:
  HoldsInTurn(rudo::test::TcpProxy& proxy, std::vector<std::string> steps, std::function<void()> then)
      : proxy_(proxy), steps_(std::move(steps)), then_(std::move(then)) {
    arm();
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (proxy_.holdsTaken() <= taken_) return;
      if (++step_ < steps_.size()) {
        arm();
        return;
      }
      timer_.stop();
      if (then_) then_();
    });
    timer_.start(5);
  }

 private:
  void arm() {
    taken_ = proxy_.holdsTaken();
    proxy_.holdAnswerTo(steps_[step_], 2000);
  }
  rudo::test::TcpProxy& proxy_;
  std::vector<std::string> steps_;
  std::function<void()> then_;
  size_t step_ = 0;
  int taken_ = 0;
  QTimer timer_;
};

class CassandraWindow : public ShellFormsEnv, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    ShellFormsEnv::SetUp();
    setDefaultSettings();
    bit64Warn = false;  // no Oracle client warning from the main window's timer
    previous = registerDBWindowKind("Cassandra", {});
    registerCassandraWindow();
    frm = std::make_unique<TfrmMain>();
    frm->resize(1000, 800);
    frm->show();
    conn = openCassandra(GetParam());
    ks = uniqueName("win");
    cql(*conn,
        "create keyspace " + ks + " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
    cql(*conn, "use " + ks);
  }
  void TearDown() override {
    frm.reset();
    registerDBWindowKind("Cassandra", std::move(previous));
    ShellFormsEnv::TearDown();
  }
  TfrmCassView* open() {
    auto* w = dynamic_cast<TfrmCassView*>(frm->openDBWindow("Cassandra", configOf(GetParam()), "MDIChildType"));
    QTest::qWait(5);
    for (const auto& m : messages) ADD_FAILURE() << m.second.toStdString();
    return w;
  }
  // The window opened on the test server through a proxy at `port`.
  TfrmCassView* openThrough(int port) {
    nlohmann::ordered_json c = nlohmann::ordered_json::parse(configOf(GetParam()));
    c["port"] = port;
    return dynamic_cast<TfrmCassView*>(frm->openDBWindow("Cassandra", c.dump(), "MDIChildType"));
  }
  // The column family cf of `rows` rows (k, a = 'x').
  void fillCf(int rows) {
    cql(*conn, "create table cf (k int primary key, a text)");
    for (int i = 0; i < rows; ++i)
      cql(*conn, std::string("insert into cf (k, a) values (").append(std::to_string(i)) + ", 'x')");
  }
  // Selects a keyspace and a column family the way the user does (the
  // server's lists leave out its own tables: those are added to the picker).
  void choose(TfrmCassView* w, const std::string& keyspace, const std::string& columnFamily) {
    const int k = w->cbCasKeySpace->findText(QString::fromStdString(keyspace));
    ASSERT_GE(k, 0) << keyspace;
    w->cbCasKeySpace->setCurrentIndex(k);
    emit w->cbCasKeySpace->activated(k);
    int cf = w->cbCasColFamily->findText(QString::fromStdString(columnFamily));
    if (cf < 0) {
      w->cbCasColFamily->addItem(QString::fromStdString(columnFamily));
      cf = w->cbCasColFamily->count() - 1;
    }
    w->cbCasColFamily->setCurrentIndex(cf);
    emit w->cbCasColFamily->activated(cf);
  }
  // Opens the window on a column family of the test's keyspace.
  TfrmCassView* openOn(const std::string& columnFamily) {
    TfrmCassView* w = open();
    if (w) choose(w, ks, columnFamily);
    return w;
  }
  int columnOf(GridModel* grid, const std::string& name) {
    for (int c = 0; c < grid->columnCount(); ++c)
      if (grid->column(c).caption.rfind(name + " (", 0) == 0) return c;
    return -1;
  }
  // The shown row whose integer key (in column k) is key, or null.
  static GridRow* rowWithKey(GridModel* grid, int k, int key) {
    for (int i = 0; i < grid->rowCount(QModelIndex()); ++i)
      if (GridRow* row = grid->rowAt(grid->index(i, 0)); cellTextOf(row->value(k)) == std::to_string(key))
        return row;
    return nullptr;
  }
  // The text of the last message shown, or empty text.
  std::string lastMessage() const {
    return messages.empty() ? std::string() : messages.back().second.toStdString();
  }
  // The values of the columns (a list such as "a, b") of the row of cf with
  // key k = key, as stored; empty when there is no such row.
  std::vector<std::string> storedCells(const std::string& columns, int key) {
    std::vector<std::string> cells;
    for (const auto& row : cql(*conn, "select " + columns + " from cf where k = " + std::to_string(key)).rows)
      for (const auto& column : row.columns) cells.push_back(column.value);
    return cells;
  }

  std::unique_ptr<TfrmMain> frm;
  TDBWindowFactory previous;
  std::unique_ptr<TCassandraConnection> conn;
  std::string ks;
};

TEST_P(CassandraWindow, OpensWithItsKeyspaces) {
  TfrmCassView* w = open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->windowTitle().toStdString(),
            std::string("Cassandra :: 127.0.0.1:").append(std::to_string(peerPort(GetParam()))));
  EXPECT_GE(w->cbCasKeySpace->findText(QString::fromStdString(ks)), 0);
  EXPECT_GE(w->cbCasKeySpace->findText("system"), 0);
  EXPECT_EQ(w->cbCasKeySpace->currentIndex(), -1);
  EXPECT_EQ(w->clCasMain->serverMajorVersion(), GetParam() == "cassandra" ? 3 : 2);

  // No keyspace selected.
  w->cbCasKeySpaceChange();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().second, "Keyspace is not specified.");
}

TEST_P(CassandraWindow, ViewPagesTypesAndEditingRules) {
  cql(*conn, "create table items (id int, seq int, name text, flag boolean, n bigint, at timestamp, "
             "l list<int>, s set<int>, primary key (id, seq))");
  for (int i = 0; i < 250; ++i)
    cql(*conn,
        std::string("insert into items (id, seq, name, flag, n, l, s) values (").append(std::to_string(i)) +
            std::string(", 1, 'n', true, ").append(std::to_string(i)) + ", [1, 2], {1, 2})");
  TfrmCassView* w = open();
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("100");
  choose(w, ks, "items");
  GridModel* grid = w->viewGrid;
  EXPECT_EQ(gridRowCount(grid), 100);
  EXPECT_TRUE(w->pViewHeader->isEnabled());
  w->loadView(w->bNextPage);
  EXPECT_EQ(gridRowCount(grid), 200);
  w->loadView(w->bNextPage);
  EXPECT_EQ(gridRowCount(grid), 250);
  EXPECT_EQ(w->sbStatusPanel0->text(), "View Data :: 250 of 250 rows loaded.");
  EXPECT_EQ(w->lHeaderCaption->text().toStdString(),
            "Cassandra :: " + ks +
                std::string(".items (127.0.0.1:").append(std::to_string(peerPort(GetParam()))) + ")");

  const int id = columnOf(grid, "id"), seq = columnOf(grid, "seq"), l = columnOf(grid, "l"), s = columnOf(grid, "s");
  ASSERT_GE(id, 0);
  EXPECT_EQ(grid->column(id).caption, "id (int)(*)");
  EXPECT_EQ(grid->column(seq).caption, "seq (int)(*)");
  EXPECT_EQ(grid->topRow(0)->value(l).text(), "[ 1 , 2 ]");
  EXPECT_EQ(grid->topRow(0)->value(s).text(), "{ 1 , 2 }");

  // Editors by type.
  QWidget parent;
  QStyleOptionViewItem option;
  auto editorAt = [&](const std::string& name) {
    return w->tlView->itemDelegate()->createEditor(&parent, option, grid->indexOf(grid->topRow(0), columnOf(grid, name)));
  };
  QWidget* numberEditor = editorAt("n");
  ASSERT_NE(qobject_cast<QLineEdit*>(numberEditor), nullptr);
  EXPECT_EQ(numberEditor->objectName(), "numberCellEditor");
  EXPECT_NE(qobject_cast<QCheckBox*>(editorAt("flag")), nullptr);
  EXPECT_NE(qobject_cast<QDateTimeEdit*>(editorAt("at")), nullptr);
  QWidget* panelEditor = editorAt("name");
  ASSERT_NE(panelEditor, nullptr);
  EXPECT_EQ(panelEditor->objectName(), "valueCellEditor");
  EXPECT_EQ(editorAt("l")->objectName(), "valueCellEditor");

  // Key cells: read-only on stored rows, editable on a new row.
  grid->setFocusedRow(grid->topRow(4));  // every stored row has its hidden copy after it
  QTest::qWait(5);
  EXPECT_TRUE(grid->column(id).readOnly);
  EXPECT_FALSE(grid->column(columnOf(grid, "name")).readOnly);
  w->bAddRowClick(w->bAddRow);
  QTest::qWait(5);
  GridRow* added = grid->focusedRow();
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(grid->rowStatus(added).text(), "Inserted");
  EXPECT_FALSE(grid->column(id).readOnly);
  EXPECT_EQ(added->value(columnOf(grid, "flag")).text(), "False");
  grid->setFocusedRow(grid->topRow(grid->topRowCount() - 2));
  QTest::qWait(5);
  EXPECT_TRUE(grid->column(id).readOnly);
  grid->setFocusedRow(added);
  QTest::qWait(5);
  EXPECT_FALSE(grid->column(seq).readOnly);

  // Limit 0 reads everything; "all" adds no columns.
  w->seRowLimit->setText("0");
  w->cbCasColFamilyChange(w->bRefresh);
  EXPECT_EQ(gridRowCount(grid), 250);
  w->seRowLimit->setText("100");
  w->cbCasColFamilyChange(w->bRefresh);
  const int columns = grid->columnCount();
  w->loadView(w->bLast);
  EXPECT_EQ(gridRowCount(grid), 250);
  EXPECT_EQ(grid->columnCount(), columns);
}

TEST_P(CassandraWindow, EmptyColumnFamilyAndSystemKeyspaces) {
  cql(*conn, "create table \"MyTable\" (device text, day int, seq bigint, note text, primary key ((device, day), seq))");
  TfrmCassView* w = open();
  ASSERT_NE(w, nullptr);
  choose(w, ks, "MyTable");
  GridModel* grid = w->viewGrid;
  EXPECT_EQ(gridRowCount(grid), 0);
  EXPECT_EQ(grid->column(columnOf(grid, "seq")).caption, "seq (bigint)(*)");
  EXPECT_EQ(grid->column(columnOf(grid, "device")).caption, "device (text)(*)");
  EXPECT_EQ(grid->column(columnOf(grid, "note")).caption, "note (text)");

  cql(*conn, "insert into \"MyTable\" (device, day, seq, note) values ('d', 1, 2, 'x')");
  w->cbCasColFamilyChange(w->bRefresh);
  EXPECT_EQ(gridRowCount(grid), 1);

  choose(w, "system", "local");
  EXPECT_FALSE(w->pViewHeader->isEnabled());
  EXPECT_GE(gridRowCount(grid), 1);
  for (int c : grid->visibleColumns()) EXPECT_TRUE(grid->column(c).readOnly);

  if (GetParam() == "cassandra") {
    choose(w, "system_schema", "keyspaces");
    EXPECT_TRUE(w->pViewHeader->isEnabled());
  }

  // A failed select reaches the main window's handler; the grid keeps only the status column.
  choose(w, ks, "MyTable");
  EXPECT_EQ(gridRowCount(grid), 1);
  messages.clear();
  cql(*conn, "drop table \"MyTable\"");
  emit w->cbCasColFamily->activated(w->cbCasColFamily->currentIndex());
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(grid->columnCount(), 1);
  EXPECT_TRUE(w->bRefresh->isEnabled());
}

TEST_P(CassandraWindow, QueryRunnerAndPost) {
  cql(*conn, "create table cf (k int, c int, a text, d double, primary key (k, c))");
  for (int i = 0; i < 3; ++i)
    cql(*conn, std::string("insert into cf (k, c, a, d) values (").append(std::to_string(i)) +
                   ", 1, 'x', 3.14159265)");
  TfrmCassView* w = open();
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->queryGrid;
  auto texts = [this] {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.second.toStdString());
    messages.clear();
    return out;
  };

  // Without a selected keyspace a statement is refused; a select names its own.
  w->mCQL->setPlainText(QString::fromStdString("create table " + ks + ".t2 (id int primary key)"));
  w->bRun->click();
  EXPECT_EQ(texts(), std::vector<std::string>{"Unable to determine the keyspace for this CQL statement."});
  w->seRowLimit->setText("2");
  w->mCQL->setPlainText(QString::fromStdString("SELECT * FROM " + ks + ".cf;"));
  w->bRun->click();
  EXPECT_EQ(w->sbStatusPanel0->text(), "Execute CQL Query :: 2 of 2 rows loaded.");
  EXPECT_TRUE(w->pQueryHeader->isEnabled());
  EXPECT_EQ(w->lHeaderCaption->text().toStdString(),
            "Cassandra :: " + ks +
                std::string(".cf (127.0.0.1:").append(std::to_string(peerPort(GetParam()))) + ")");
  w->loadQuery(w->bNextPage1);
  EXPECT_EQ(gridRowCount(grid), 3);
  EXPECT_EQ(w->queryLoaderState().sentText, "SELECT * FROM " + ks + ".cf limit 4");

  // A change posts after the confirmation; a refusal sends nothing.
  GridRow* row = grid->topRow(0);
  const int a = columnOf(grid, "a");
  grid->setValue(row, a, Variant::wideText("changed"));
  grid->enableChangeList();
  grid->markRowChanged(row);
  answer = false;
  w->bPostChangesClick(w->bPostChanges1);
  EXPECT_EQ(texts(), std::vector<std::string>{"Are you sure to post data changes to the current column family?"});
  EXPECT_EQ(grid->changeList().size(), 1u);
  answer = true;
  w->bPostChangesClick(w->bPostChanges1);
  texts();
  EXPECT_TRUE(grid->changeList().empty());
  const std::string k = row->value(columnOf(grid, "k")).text();
  const auto stored = cql(*conn, "select a, d from cf where k = " + k + " and c = 1").rows;
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].columns[0].value, "changed");

  // A server error keeps the marks.
  GridRow* other = grid->topRow(2);
  grid->setValue(other, columnOf(grid, "d"), Variant::wideText("not a number"));
  grid->markRowChanged(other);
  w->bPostChangesClick(w->bPostChanges1);
  EXPECT_EQ(texts().size(), 2u);  // the question and the error
  EXPECT_EQ(grid->changeList().size(), 1u);

  // Missing key columns and system keyspaces are refused before anything is sent.
  w->mCQL->setPlainText(QString::fromStdString("select k, a from " + ks + ".cf"));
  w->bRun->click();
  grid->markRowChanged(grid->topRow(0));
  w->bPostChangesClick(w->bPostChanges1);
  EXPECT_EQ(texts().back(), "Not all primary key columns can be found for column family " + ks +
                                ".cf data change. Please select all primary key columns.");
  w->mCQL->setPlainText("select * from system.local");
  w->bRun->click();
  EXPECT_FALSE(w->pQueryHeader->isEnabled());
  grid->markRowChanged(grid->topRow(0));
  w->bPostChangesClick(w->bPostChanges1);
  EXPECT_EQ(texts().back(), "Unable to change data in system keyspace.");

  // With a keyspace selected, other statements run and are confirmed.
  const int index = w->cbCasKeySpace->findText(QString::fromStdString(ks));
  w->cbCasKeySpace->setCurrentIndex(index);
  w->mCQL->setPlainText("insert into cf (k, c, a) values (9, 9, 'a;b');");
  w->bRun->click();
  // (the row the refused post left marked is asked about first)
  EXPECT_EQ(texts(), (std::vector<std::string>{"Changes in " + w->windowTitle().toStdString() +
                                                   " are not posted and will be lost. Are you sure to continue?",
                                               "CQL statement has been executed."}));
  EXPECT_FALSE(w->pQueryHeader->isEnabled());
  EXPECT_EQ(cql(*conn, "select a from cf where k = 9 and c = 9").rows.at(0).columns.at(0).value, "a;b");

  // The row limit goes before a closing ALLOW FILTERING, where CQL takes it, on every page.
  w->mCQL->setPlainText(QString::fromStdString("select * from " + ks + ".cf ALLOW\n filtering ;"));
  w->bRun->click();
  EXPECT_TRUE(texts().empty());
  EXPECT_EQ(w->queryLoaderState().sentText, "select * from " + ks + ".cf limit 2 ALLOW\n filtering");
  EXPECT_EQ(w->sbStatusPanel0->text(), "Execute CQL Query :: 2 of 2 rows loaded.");
  w->loadQuery(w->bNextPage1);
  EXPECT_TRUE(texts().empty());
  EXPECT_EQ(gridRowCount(grid), 4);
}

// A statement reaches the server as the user typed it: a no-break space,
// a U+2028 (Shift+Enter), a tab and a line break inside a literal are
// stored as they are, whether the statement is the whole text or selected
// among other lines.
TEST_P(CassandraWindow, TypedLiteralsReachTheServerAsTyped) {
  cql(*conn, "create table cf (k int primary key, a text)");
  TfrmCassView* w = openOn("cf");
  ASSERT_NE(w, nullptr);
  const QString literal = QStringLiteral("x\u00A0y\u2028z\tv\nw");
  for (int k : {1, 2}) {
    SCOPED_TRACE(k);
    const bool selection = k == 2;
    const QString statement = QString("insert into cf (k, a)\nvalues (%1, '%2');").arg(k).arg(literal);
    rudo::test::typeQuery(w->mCQL, statement, selection ? "select * from cf;" : "");
    messages.clear();
    w->bRun->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second, "CQL statement has been executed.");
    const auto rows = cql(*conn, "select a from cf where k = " + std::to_string(k)).rows;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].columns.at(0).value, literal.toStdString());
  }
}

TEST_P(CassandraWindow, Picker) {
  cql(*conn, "create table cf (id int primary key, v text)");
  struct Seen {
    int keyspaceIndex = -2, columnFamilyIndex = -2;
    QString query;
    bool stayedOpen = false;
    QString failure;
  } seen;

  // An unknown keyspace leaves both pickers empty but sets the query.
  answer = false;
  rudo::test::whenModal<TfrmCassView>([&](TfrmCassView* p) {
    seen.keyspaceIndex = p->cbCasKeySpace->currentIndex();
    seen.columnFamilyIndex = p->cbCasColFamily->currentIndex();
    seen.query = p->mCQL->toPlainText();
    p->close();
  });
  std::unique_ptr<TfrmDBWindow> w(frm->openDBWindow(
      "Cassandra", configOf(GetParam()), R"({"keyspace":"nowhere","columnfamily":"cf","query":" select 1 "})"));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(seen.keyspaceIndex, -1);
  EXPECT_EQ(seen.columnFamilyIndex, -1);
  EXPECT_EQ(seen.query, "select 1");
  EXPECT_EQ(w->ModalResult, QDialog::Rejected);

  // A known keyspace selects both; closing stores the statement as typed.
  answer = true;
  messages.clear();
  rudo::test::whenModal<TfrmCassView>([&](TfrmCassView* p) {
    seen.keyspaceIndex = p->cbCasKeySpace->currentIndex();
    seen.columnFamilyIndex = p->cbCasColFamily->currentIndex();
    p->cbCasKeySpace->setCurrentIndex(-1);
    p->mCQL->setPlainText("select * from cf");
    p->close();
    seen.stayedOpen = p->isVisible();
    seen.failure = messages.size() >= 2 ? messages[1].second : QString();
    p->mCQL->setPlainText("select * from ks.cf limit 10");
    p->close();
  });
  const std::string source = nlohmann::ordered_json{{"keyspace", ks}, {"columnfamily", "cf"}, {"query", "x"}}.dump();
  w.reset(frm->openDBWindow("Cassandra", configOf(GetParam()), source));
  ASSERT_NE(w, nullptr);
  EXPECT_GE(seen.keyspaceIndex, 0);
  EXPECT_GE(seen.columnFamilyIndex, 0);
  EXPECT_TRUE(seen.stayedOpen);
  EXPECT_EQ(seen.failure, "Unable to determine keyspace from CQL statement.");
  EXPECT_EQ(w->ModalResult, QDialog::Accepted);
  EXPECT_EQ(w->jsonDataSource, R"({"keyspace":"ks","columnfamily":"cf","query":"select * from ks.cf limit 10"})");
}

TEST_P(CassandraWindow, ImportsAJsonFileAndExportsTheColumnFamily) {
  cql(*conn, "create table t (id int primary key, name text)");
  TfrmCassView* w = open();
  ASSERT_NE(w, nullptr);
  w->bLoadJSON->click();
  w->bSaveJSON->click();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].second, "Keyspace is not specified.");
  EXPECT_EQ(messages[1].second, "Column family name is not specified.");

  choose(w, ks, "t");
  rudo::test::TempDir dir;
  const std::string in = (dir.path() / "in.jsn").string(), out = (dir.path() / "out.jsn").string();
  std::ofstream(in, std::ios::binary) << R"({"id":1,"name":"a"} {"id":2,"name":"b"} {"id":3,"name":"c"})";
  QString chosen = QString::fromStdString(in);
  const auto previous = JsonFormHooks::setFileChooser([&](const TFileChoice&) { return chosen; });
  answer = true;
  messages.clear();
  w->actImportJSON->trigger();
  const QString target = QString::fromStdString(ks + ".t");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].second, "Are you sure to import data to the column family " + target + " ?");
  EXPECT_EQ(messages[1].second, "3 rows have been imported to column family  " + target);
  EXPECT_EQ(cql(*conn, "select * from t").rows.size(), 3u);

  // The export lists the view grid's columns; unchecking one leaves it out.
  w->bRefresh->click();
  w->bSaveJSON->click();
  EXPECT_TRUE(w->popupSaveToJSON->isVisible());
  QStringList listed;
  for (int i = 0; i < w->popupSaveToJSON->lbAttrList->count(); ++i)
    listed << w->popupSaveToJSON->lbAttrList->item(i)->text();
  EXPECT_EQ(listed, (QStringList{"id", "name"}));
  messages.clear();
  w->popupSaveToJSONButtonClick(1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, "JSON file name is not specified.");
  chosen = QString::fromStdString(out);
  w->popupSaveToJSON->bJSONFile->click();
  w->popupSaveToJSON->lbAttrList->item(1)->setCheckState(Qt::Unchecked);
  w->popupSaveToJSON->neJSONRows->setValue(2);
  w->popupSaveToJSONButtonClick(1);
  JsonFormHooks::setFileChooser(previous);
  EXPECT_FALSE(w->popupSaveToJSON->isVisible());
  const std::string text = rudo::test::readFile(out);
  EXPECT_EQ(std::count(text.begin(), text.end(), '{'), 2);
  EXPECT_EQ(text.find("name"), std::string::npos);
}

TEST_P(CassandraWindow, CreatesAndDropsKeyspacesAndTruncates) {
  cql(*conn, "create keyspace \"MyKs\" with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
  cql(*conn, "create keyspace myks with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
  cql(*conn, "create table t (id int primary key, name text)");
  for (int i = 0; i < 5; ++i)
    cql(*conn, std::string("insert into t (id, name) values (").append(std::to_string(i)) + ", 'x')");
  TfrmCassView* w = open();
  ASSERT_NE(w, nullptr);

  // Create: the checks, then the name in lower case.
  w->actCreateKeyspace->trigger();
  EXPECT_TRUE(w->popupCreateKeyspace->isVisible());
  EXPECT_EQ(w->eReplication->text(), "{'class': 'SimpleStrategy', 'replication_factor' : 3}");
  for (const char* name : {" ", "my-ks", "Sales"}) {
    w->eKeyspaceName->setText(name);
    w->popupCreateKeyspaceButtonClick(1);
  }
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].second, "Keyspace name is not specified.");
  EXPECT_TRUE(messages[1].second.startsWith("Keyspace name may hold only")) << messages[1].second.toStdString();
  EXPECT_EQ(messages[2].second, "Keyspace sales has been created.");
  EXPECT_EQ(w->cbCasKeySpace->currentText(), "sales");
  const auto listed = readCassandraKeyspaces(*conn, cassandra::ConsistencyLevel::ONE);
  EXPECT_NE(std::find(listed.begin(), listed.end(), "sales"), listed.end());

  // Drop: the name exactly as listed.
  answer = true;
  messages.clear();
  w->cbCasKeySpace->setCurrentIndex(w->cbCasKeySpace->findText("MyKs"));
  w->actDropKeyspace->trigger();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].second, "Are you sure to drop keyspace MyKs ?");
  EXPECT_EQ(messages[1].second, "Keyspace MyKs has been dropped.");
  const auto after = readCassandraKeyspaces(*conn, cassandra::ConsistencyLevel::ONE);
  EXPECT_EQ(std::find(after.begin(), after.end(), "MyKs"), after.end());
  EXPECT_NE(std::find(after.begin(), after.end(), "myks"), after.end());
  EXPECT_EQ(w->cbCasKeySpace->findText("MyKs"), -1);

  // System keyspaces are refused; truncate empties and reloads.
  messages.clear();
  choose(w, "system", "local");
  w->bTruncateCF->click();
  w->bDropKeyspace->click();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].second, "Unable to truncate column family in system keyspace.");
  EXPECT_EQ(messages[1].second, "Unable to drop system keyspace.");
  choose(w, ks, "t");
  ASSERT_EQ(w->viewGrid->rowCount(QModelIndex()), 5);
  messages.clear();
  w->actTruncateCF->trigger();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].second, QString::fromStdString("Are you sure tu truncate column family " + ks + ".t ?"));
  EXPECT_EQ(messages[1].second, "Column family has been truncated.");
  EXPECT_EQ(w->viewGrid->rowCount(QModelIndex()), 0);
  EXPECT_TRUE(cql(*conn, "select * from t").rows.empty());

  // Drop column family: the picker keeps no selection and the table is gone.
  messages.clear();
  w->actDropCF->trigger();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].second, "Are you sure to drop column family t ?");
  EXPECT_EQ(messages[1].second, "Column family t has been dropped.");
  EXPECT_EQ(w->cbCasColFamily->currentIndex(), -1);
  EXPECT_EQ(w->cbCasColFamily->findText("t"), -1);
  EXPECT_TRUE(readCassandraColumnFamilies(*conn, ks, cassandra::ConsistencyLevel::ONE).empty());
}

TEST_P(CassandraWindow, AKeyspaceCreatedWhileChangesAreKeptIsNamedAndTheChangesPostWhereRead) {
  fillCf(2);
  TfrmCassView* w = openOn("cf");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  GridRow* row = rowWithKey(grid, columnOf(grid, "k"), 0);
  ASSERT_NE(row, nullptr);
  grid->setValue(row, columnOf(grid, "a"), Variant::wideText("kept"));
  grid->enableChangeList();
  grid->markRowChanged(row);

  // The new keyspace is made and told; keeping the changes keeps the shown
  // column family.
  const std::string made = uniqueName("made");
  messages.clear();
  answer = false;
  w->actCreateKeyspace->trigger();
  w->eKeyspaceName->setText(QString::fromStdString(made));
  w->popupCreateKeyspaceButtonClick(1);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].second.toStdString(), "Keyspace " + made + " has been created.");
  EXPECT_EQ(messages[1].first, TMessageKind::Question);
  const auto listed = readCassandraKeyspaces(*conn, cassandra::ConsistencyLevel::ONE);
  EXPECT_NE(std::find(listed.begin(), listed.end(), made), listed.end());
  EXPECT_EQ(w->cbCasKeySpace->currentText().toStdString(), ks);
  EXPECT_EQ(w->cbCasColFamily->currentText(), "cf");
  EXPECT_GE(w->cbCasKeySpace->findText(QString::fromStdString(made)), 0);
  EXPECT_EQ(grid->changeList().size(), 1u);

  // The kept change goes to the column family it was read from.
  messages.clear();
  answer = true;
  w->bPostChangesClick(w->bPostChanges);
  EXPECT_TRUE(grid->changeList().empty());
  EXPECT_EQ(storedCells("a", 0), std::vector<std::string>{"kept"});
  EXPECT_EQ(storedCells("a", 1), std::vector<std::string>{"x"});
}

TEST_P(CassandraWindow, DesignsCreateAndAlterColumnFamilies) {
  cql(*conn, "create table t (a int primary key, b text, d text)");
  TfrmCassView* w = open();
  ASSERT_NE(w, nullptr);
  choose(w, "system", "local");
  w->actCreateCF->trigger();
  w->actAlterCF->trigger();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].second, "Unable to create column family in system keyspace.");
  EXPECT_EQ(messages[1].second, "Unable to alter column family in system keyspace.");
  EXPECT_FALSE(w->pc->isTabVisible(w->pc->indexOf(w->tsColFamily)));

  // Create: id (uuid, key), ts (timestamp, key), tags (set<text>).
  choose(w, ks, "t");
  messages.clear();
  w->actCreateCF->trigger();
  EXPECT_EQ(w->pc->currentWidget(), w->tsColFamily);
  EXPECT_EQ(w->optBloomFilter->text(), "0.00075");
  w->eColFamilyName->setText("Events");
  auto add = [&](const char* name, const char* type, bool key) {
    w->eColName->setText(name);
    w->cbColType->setCurrentText(type);
    w->cbColTypeChange();
    w->cbPrimaryKey->setChecked(key);
    w->bDSAdd->click();
  };
  add("id", "uuid", true);
  add("ts", "timestamp", true);
  add("tags", "set", false);
  EXPECT_EQ(w->mCollectionType->text(), "set<text>");
  ASSERT_EQ(w->lvCasData->topLevelItemCount(), 3);
  EXPECT_EQ(w->lvCasData->topLevelItem(2)->text(1), "set<text>");
  w->optComment->setText("it's new");
  w->bCFApply->click();
  ASSERT_EQ(messages.size(), 1u) << messages.front().second.toStdString();
  EXPECT_EQ(messages[0].second, "Column family events has been created.");
  EXPECT_EQ(w->cbCasColFamily->currentText(), "events");
  EXPECT_EQ(w->pc->currentWidget(), w->tsView);
  EXPECT_EQ(readColumnFamilyDesign(*conn, ks, "events", cassandra::ConsistencyLevel::ONE).size(), 3u);

  // Alter: remove b, change d; the key stays.
  choose(w, ks, "t");
  messages.clear();
  w->actAlterCF->trigger();
  EXPECT_TRUE(w->eColFamilyName->isReadOnly());
  ASSERT_EQ(w->lvCasData->topLevelItemCount(), 3);
  auto focus = [&](const char* name) {
    for (int i = 0; i < w->lvCasData->topLevelItemCount(); ++i)
      if (w->lvCasData->topLevelItem(i)->text(0) == name) w->lvCasData->setCurrentItem(w->lvCasData->topLevelItem(i));
  };
  // The list's own type editor: none for the key a, a fixed list for d.
  QAbstractItemDelegate* typeEditor = w->lvCasData->itemDelegate();
  auto typeCell = [&] { return w->lvCasData->currentIndex().siblingAtColumn(1); };
  focus("a");
  EXPECT_EQ(typeEditor->createEditor(w->lvCasData->viewport(), {}, typeCell()), nullptr);
  EXPECT_EQ(typeEditor->createEditor(w->lvCasData->viewport(), {}, typeCell().siblingAtColumn(0)), nullptr);
  w->bDSDel->click();
  focus("b");
  w->bDSDel->click();
  focus("d");
  std::unique_ptr<QWidget> editor(typeEditor->createEditor(w->lvCasData->viewport(), {}, typeCell()));
  auto* box = qobject_cast<QComboBox*>(editor.get());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->findText("map"), -1);
  typeEditor->setEditorData(box, typeCell());
  EXPECT_EQ(box->currentText(), "text");
  box->setCurrentText("blob");
  typeEditor->setModelData(box, w->lvCasData->model(), typeCell());
  EXPECT_EQ(w->lvCasData->currentItem()->text(1), "blob");
  EXPECT_EQ(w->cbColType->currentText(), "blob");
  w->bCFApply->click();
  const bool modern = GetParam() == "cassandra";
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].second, "Unable to drop primary key column.");
  if (modern) {
    EXPECT_NE(messages[1].second.indexOf("Altering of types is not allowed"), -1) << messages[1].second.toStdString();
    EXPECT_EQ(w->pc->currentWidget(), w->tsColFamily);
  } else {
    EXPECT_EQ(messages[1].second, "Column family t has been altered.");
  }
  std::vector<std::string> columns;
  for (const auto& c : readColumnFamilyDesign(*conn, ks, "t", cassandra::ConsistencyLevel::ONE))
    columns.push_back(c.name + ":" + c.type);
  std::sort(columns.begin(), columns.end());
  // 3.11 refuses the first statement (the type change), so nothing is altered.
  const std::vector<std::string> expected =
      modern ? std::vector<std::string>{"a:int", "b:text", "d:text"} : std::vector<std::string>{"a:int", "d:blob"};
  EXPECT_EQ(columns, expected);
}

// The bytes of the named column of the one row the statement reads.
std::string storedBytes(TCassandraConnection& conn, const std::string& statement, const std::string& column) {
  const auto rows = cql(conn, statement).rows;
  if (rows.size() != 1) return std::string("<").append(std::to_string(rows.size())) + " rows>";
  for (const auto& c : rows[0].columns)
    if (c.name == column) return c.value;
  return "<no column>";
}

// An alter design writes to the column family it was read from: another
// column family picked while its page stays open (it keeps its tab) is not
// the one whose columns the user removed.
TEST_P(CassandraWindow, AlterGoesToTheColumnFamilyItsDesignWasReadFrom) {
  cql(*conn, "create table t (a int primary key, b text)");
  cql(*conn, "create table u (a int primary key, b text)");
  cql(*conn, "insert into u (a, b) values (1, 'kept')");
  TfrmCassView* w = openOn("t");
  ASSERT_NE(w, nullptr);
  w->actAlterCF->trigger();
  for (int i = 0; i < w->lvCasData->topLevelItemCount(); ++i)
    if (w->lvCasData->topLevelItem(i)->text(0) == "b") w->lvCasData->setCurrentItem(w->lvCasData->topLevelItem(i));
  w->bDSDel->click();
  ASSERT_EQ(w->lvCasData->topLevelItemCount(), 1);
  choose(w, ks, "u");
  ASSERT_TRUE(w->pc->isTabVisible(w->pc->indexOf(w->tsColFamily)));
  w->pc->setCurrentWidget(w->tsColFamily);  // the user clicks the design page's tab
  messages.clear();
  w->bCFApply->click();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().second, "Column family t has been altered.");
  auto columns = [&](const char* table) {
    std::vector<std::string> names;
    for (const auto& c : readColumnFamilyDesign(*conn, ks, table, cassandra::ConsistencyLevel::ONE))
      names.push_back(c.name);
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(columns("t"), std::vector<std::string>{"a"});
  EXPECT_EQ(columns("u"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(storedBytes(*conn, "select b from u where a = 1", "b"), "kept");
}

// An alter design is applied only onto the columns it was read with: a
// column another client dropped and added again (now holding its values)
// while the page was open is not dropped for the user, who removed the one
// shown.
TEST_P(CassandraWindow, AlterLeavesAColumnFamilyAnotherClientChangedSinceItsDesignWasRead) {
  cql(*conn, "create table t (a int primary key, b text, d text)");
  cql(*conn, "insert into t (a, b, d) values (1, 'kept', 'old')");
  TfrmCassView* w = openOn("t");
  ASSERT_NE(w, nullptr);
  w->actAlterCF->trigger();
  for (int i = 0; i < w->lvCasData->topLevelItemCount(); ++i)
    if (w->lvCasData->topLevelItem(i)->text(0) == "d")
      w->lvCasData->setCurrentItem(w->lvCasData->topLevelItem(i));
  w->bDSDel->click();
  ASSERT_EQ(w->lvCasData->topLevelItemCount(), 2);
  cql(*conn, "alter table t drop d");
  cql(*conn, "alter table t add d int");
  cql(*conn, "update t set d = 7 where a = 1");
  messages.clear();
  w->bCFApply->click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(
      messages[0].second.toStdString(),
      "Column family t has been changed by another client since its design was opened; nothing was altered. "
      "Open its design again.");
  EXPECT_EQ(w->pc->currentWidget(), w->tsColFamily);
  std::vector<std::string> columns;
  for (const auto& c : readColumnFamilyDesign(*conn, ks, "t", cassandra::ConsistencyLevel::ONE))
    columns.push_back(c.name + ":" + c.type);
  std::sort(columns.begin(), columns.end());
  EXPECT_EQ(columns, (std::vector<std::string>{"a:int", "b:text", "d:int"}));
  EXPECT_EQ(storedBytes(*conn, "select d from t where a = 1", "d"), std::string("\0\0\0\x07", 4));

  // Opened again, the design shows the column as it is now and alters it.
  w->bCFCancel->click();
  messages.clear();
  w->actAlterCF->trigger();
  for (int i = 0; i < w->lvCasData->topLevelItemCount(); ++i)
    if (w->lvCasData->topLevelItem(i)->text(0) == "d")
      w->lvCasData->setCurrentItem(w->lvCasData->topLevelItem(i));
  EXPECT_EQ(w->lvCasData->currentItem()->text(1), "int");
  w->bDSDel->click();
  w->bCFApply->click();
  ASSERT_EQ(messages.size(), 1u) << messages.front().second.toStdString();
  EXPECT_EQ(messages[0].second, "Column family t has been altered.");
  columns.clear();
  for (const auto& c : readColumnFamilyDesign(*conn, ks, "t", cassandra::ConsistencyLevel::ONE))
    columns.push_back(c.name);
  std::sort(columns.begin(), columns.end());
  EXPECT_EQ(columns, (std::vector<std::string>{"a", "b"}));
}

// An alteration stopped part-way (its third statement refused, or its
// answer lost before the server ran it) leaves the two before it applied:
// the message names them, and applied again the design sends what is left
// of it (the window's own statements are no other client's change), the
// column family then as the user made it and its row kept. A third
// statement whose answer was lost after the server ran it is read back:
// the alteration is done, and told so.
TEST_P(CassandraWindow, AnAlterationStoppedPartWayNamesWhatWasAppliedAndCanBeAppliedAgain) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  const std::string serverTimeOut = cassandra::TimedOutException().what();
  const struct {
    const char* what;
    std::string table, control, reason;
    std::vector<std::string> left;  // the columns after the first Apply
  } cases[] = {
      {"refused", "tr", "-- refuse: ", "Refused by the test control", {"a:int"}},
      {"its answer lost before it ran", "tn", "-- time out: ", serverTimeOut, {"a:int"}},
      {"its answer lost after it ran", "tl", "-- time out after running: ", "", {"a:int", "e:int"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cql(*conn, "create table " + c.table + " (a int primary key, b text, d text)");
    cql(*conn, "insert into " + c.table + " (a, b, d) values (1, 'x', 'y')");
    messages.clear();
    TfrmCassView* w = openOn(c.table);
    ASSERT_NE(w, nullptr);
    w->actAlterCF->trigger();
    for (const char* gone : {"b", "d"}) {
      for (int i = 0; i < w->lvCasData->topLevelItemCount(); ++i)
        if (w->lvCasData->topLevelItem(i)->text(0) == gone)
          w->lvCasData->setCurrentItem(w->lvCasData->topLevelItem(i));
      w->bDSDel->click();
    }
    w->eColName->setText("e");
    w->cbColType->setCurrentText("int");
    w->cbColTypeChange();
    w->cbPrimaryKey->setChecked(false);
    w->bDSAdd->click();
    ASSERT_EQ(w->lvCasData->topLevelItemCount(), 2);
    const auto columns = [&] {
      std::vector<std::string> out;
      for (const auto& col : readColumnFamilyDesign(*conn, ks, c.table, cassandra::ConsistencyLevel::ONE))
        out.push_back(col.name + ":" + col.type);
      std::sort(out.begin(), out.end());
      return out;
    };
    cql(*conn, c.control + "alter columnfamily " + c.table + " add e");
    messages.clear();
    w->bCFApply->click();
    ASSERT_EQ(messages.size(), 1u);
    const std::string said = messages[0].second.toStdString();
    if (c.reason.empty()) {
      // Read back as done: the column family is as the user made it.
      EXPECT_EQ(said, "Column family " + c.table + " has been altered.");
      EXPECT_EQ(w->pc->currentWidget(), w->tsView);
      EXPECT_EQ(columns(), c.left);
      continue;
    }
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    EXPECT_EQ(said.find("unknown"), std::string::npos) << said;
    const std::string applied = " 2 of 3 statements of the alteration were applied (alter columnfamily " +
                                c.table + " drop b; alter columnfamily " + c.table +
                                " drop d); Apply sends the rest.";
    EXPECT_TRUE(said.size() > applied.size() &&
                said.compare(said.size() - applied.size(), applied.size(), applied) == 0)
        << said;
    EXPECT_EQ(w->pc->currentWidget(), w->tsColFamily);
    EXPECT_EQ(columns(), c.left);

    messages.clear();
    w->bCFApply->click();
    ASSERT_EQ(messages.size(), 1u) << messages.front().second.toStdString();
    EXPECT_EQ(messages[0].second.toStdString(), "Column family " + c.table + " has been altered.");
    EXPECT_EQ(columns(), (std::vector<std::string>{"a:int", "e:int"}));
    EXPECT_EQ(storedBytes(*conn, "select a from " + c.table + " where a = 1", "a"),
              std::string("\0\0\0\x01", 4));
  }
}

// A new design is created in the keyspace its page was opened in: another
// keyspace picked while the page stays open gets nothing, and its column
// family list does not show the new one.
TEST_P(CassandraWindow, CreateGoesToTheKeyspaceItsPageWasOpenedIn) {
  const std::string other = uniqueName("other");
  cql(*conn, "create keyspace " + other +
                 " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
  cql(*conn, "create table t (a int primary key)");
  TfrmCassView* w = openOn("t");
  ASSERT_NE(w, nullptr);
  w->actCreateCF->trigger();
  w->eColFamilyName->setText("fresh");
  w->eColName->setText("id");
  w->cbColType->setCurrentText("int");
  w->cbColTypeChange();
  w->cbPrimaryKey->setChecked(true);
  w->bDSAdd->click();
  const int k = w->cbCasKeySpace->findText(QString::fromStdString(other));
  ASSERT_GE(k, 0);
  w->cbCasKeySpace->setCurrentIndex(k);
  emit w->cbCasKeySpace->activated(k);
  ASSERT_TRUE(w->pc->isTabVisible(w->pc->indexOf(w->tsColFamily)));
  w->pc->setCurrentWidget(w->tsColFamily);  // the user clicks the design page's tab
  messages.clear();
  w->bCFApply->click();
  ASSERT_EQ(messages.size(), 1u) << messages.front().second.toStdString();
  EXPECT_EQ(messages[0].second, "Column family fresh has been created.");
  EXPECT_EQ(readColumnFamilyDesign(*conn, ks, "fresh", cassandra::ConsistencyLevel::ONE).size(), 1u);
  EXPECT_TRUE(readCassandraColumnFamilies(*conn, other, cassandra::ConsistencyLevel::ONE).empty());
  EXPECT_EQ(w->selectedKeyspace(), other);
  EXPECT_EQ(w->cbCasColFamily->findText("fresh"), -1);
}

std::string bigEndian(int64_t v, int size) {
  std::string out(static_cast<size_t>(size), '\0');
  for (int i = size - 1; i >= 0; --i, v >>= 8) out[static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
  return out;
}

// The key of a stored row is only shown, also in the value panel: on a key
// holding JSON text the panel offers no "Edit JSON" or "Format JSON" (their
// results could not go into the cell), and leaving it marks nothing.
TEST_P(CassandraWindow, TheValuePanelOnAStoredKeyChangesNothing) {
  cql(*conn, "create table jk (k text primary key, a text)");
  cql(*conn, R"(insert into jk (k, a) values ('{"x":1}', '[1,2]'))");
  TfrmCassView* w = openOn("jk");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 1);
  GridRow* row = grid->topRow(0);
  grid->setFocusedRow(row);
  QTest::qWait(5);
  const int key = columnOf(grid, "k");
  ASSERT_TRUE(grid->column(key).readOnly);
  TValuePanel* panel = w->panelBlob;
  for (QPushButton* button : {panel->bFormatJson, panel->bEditJson}) {
    SCOPED_TRACE(button->text().toStdString());
    panel->popupInit(grid, row, key);
    EXPECT_TRUE(panel->memoBlob->isReadOnly());
    EXPECT_FALSE(button->isEnabled());
    // A user's change in the JSON value editor, were it shown.
    QTimer::singleShot(0, [] {
      auto* editor = qobject_cast<TfrmJSON*>(QApplication::activeModalWidget());
      if (!editor) return;
      editor->tlJson->setData(editor->tlJson->index(0, 0), "2", Qt::EditRole);
      editor->bOKClick();
    });
    button->click();
    panel->popupClose();
    EXPECT_TRUE(grid->changeList().empty());
    EXPECT_FALSE(w->bPostChanges->isEnabled());
  }
  // A value cell still takes both.
  panel->popupInit(grid, row, columnOf(grid, "a"));
  EXPECT_TRUE(panel->bFormatJson->isEnabled());
  EXPECT_TRUE(panel->bEditJson->isEnabled());
  panel->popupClose();
  const auto stored = cql(*conn, "select k, a from jk").rows;
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].columns.at(0).value, R"({"x":1})");
  EXPECT_EQ(stored[0].columns.at(1).value, "[1,2]");
}

// A text cell holding JSON text changed through the value panel's "Edit
// JSON": only the member changed gets new text; every other member keeps
// its text byte for byte (its number's digits, its escapes, the blanks),
// and so do the empty lines and blanks before the value and the line break
// after it. "Format JSON" lays the value out anew (CR LF where the text
// broke its lines so) without the blanks before it; the text still ends as
// it did after the value.
TEST_P(CassandraWindow, EditJsonAndFormatJsonOfATextCellKeepWhatTheyDoNotChange) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  const std::string member = R"({ "n" : 1.50 ,"e":"\u00e9\/", "s" : "old", "z": -0 })";
  const std::string around = "\r\n \t\r\n  " + member + "\r\n";
  std::string changedAround = around;
  changedAround.replace(changedAround.find(R"("old")"), 5, R"("new")");
  const struct {
    const char* name;
    std::string stored;
    QPushButton* TValuePanel::*button;
    std::string expected;
  } cases[] = {
      {"Edit JSON", member, &TValuePanel::bEditJson,
       R"({ "n" : 1.50 ,"e":"\u00e9\/", "s" : "new", "z": -0 })"},
      {"Edit JSON, blank lines before, a line break after", around, &TValuePanel::bEditJson, changedAround},
      {"Format JSON, blank lines before, a line break after",
       "\r\n \t\r\n  {\"a\":[1,\"x\"],\"s\":\"old\"}\r\n", &TValuePanel::bFormatJson,
       "{\r\n  \"a\": [\r\n    1,\r\n    \"x\"\r\n  ],\r\n  \"s\": \"old\"\r\n}\r\n"},
  };
  cql(*conn, "create table jt (k int primary key, t text)");
  for (size_t i = 0; i < std::size(cases); ++i)
    cql(*conn, "insert into jt (k, t) values (" + std::to_string(i) + ", '" + cases[i].stored + "')");
  TfrmCassView* w = openOn("jt");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), int(std::size(cases)));
  for (int r = 0; r < gridRowCount(grid); ++r) {
    GridRow* row = grid->rowAt(grid->index(r, 0));
    const auto& c = cases[std::stoi(row->value(columnOf(grid, "k")).asString())];
    SCOPED_TRACE(c.name);
    w->panelBlob->popupInit(grid, row, columnOf(grid, "t"));
    // The JSON value editor changes "s".
    if (c.button == &TValuePanel::bEditJson)
      QTimer::singleShot(0, [] {
        auto* editor = qobject_cast<TfrmJSON*>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        GridModel& values = *editor->tlJson;
        int column = -1;
        for (int m = 0; m < values.columnCount(); ++m)
          if (values.columnCaption(m) == "s" || values.columnCaption(m).rfind("s ", 0) == 0) column = m;
        ASSERT_GE(column, 0);
        ASSERT_TRUE(values.setData(values.index(0, column), "new", Qt::EditRole));
        editor->bOKClick();
      });
    (w->panelBlob->*c.button)->click();
    w->panelBlob->popupClose();
  }
  answer = true;
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();  // the question only
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto stored = cql(*conn, "select t from jt where k = " + std::to_string(i)).rows;
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].columns.at(0).value, cases[i].expected);
  }
}

// A blob whose bytes the connection's encoding does not read back (UTF-8
// letters beyond ASCII under "ASCII") shows as binary, and the value panel
// shows its bytes as UTF-8 text. Edited there, posted and read back, it is
// the blob of the UTF-8 bytes of the text as edited, never that text in the
// connection's encoding (which refuses it); the blob left alone keeps its
// bytes.
TEST_P(CassandraWindow, TheValuePanelWritesTheTextOfABlobBackAsItsBytes) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  cql(*conn, "create table bl (k int primary key, edited blob, left blob)");
  cql(*conn, "insert into bl (k, edited, left) values (1, 0x636166c3a9, 0x636166c3a9)");
  nlohmann::ordered_json config = nlohmann::ordered_json::parse(configOf(GetParam()));
  config["encoding"] = "ASCII";
  auto* w = dynamic_cast<TfrmCassView*>(frm->openDBWindow("Cassandra", config.dump(), "MDIChildType"));
  ASSERT_NE(w, nullptr);
  QTest::qWait(5);
  choose(w, ks, "bl");
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 1);
  GridRow* row = grid->rowAt(grid->index(0, 0));
  const int edited = columnOf(grid, "edited");
  ASSERT_TRUE(isBinaryValue(row->value(edited), true)) << cellTextOf(row->value(edited));
  TValuePanel* panel = w->panelBlob;
  ASSERT_TRUE(panel->popupInit(grid, row, columnOf(grid, "left")));
  panel->popupClose();
  ASSERT_TRUE(panel->popupInit(grid, row, edited));
  ASSERT_EQ(panel->activePage(), TValuePage::DataValue);
  ASSERT_EQ(panel->text(), QStringLiteral("caf\u00e9"));
  panel->memoBlob->moveCursor(QTextCursor::End);
  rudo::test::typeInto(panel->memoBlob, " noir");
  panel->popupClose();
  answer = true;
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();  // the question only
  const auto stored = cql(*conn, "select edited, left from bl where k = 1").rows;
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].columns.at(0).value, "caf\xC3\xA9 noir");
  EXPECT_EQ(stored[0].columns.at(1).value, "caf\xC3\xA9");
}

TEST_P(CassandraWindow, CellEditorsWriteOnlyWhatIsTypedAndStoreItExactly) {
  cql(*conn, "create table typed (k int primary key, i int, b bigint, v varint, d decimal, x double, f float, "
             "flag boolean, ts timestamp, t text)");
  cql(*conn, "insert into typed (k, i, b, v, d, x, f, flag, ts, t) values (1, 7, 9007199254741213, "
             "9007199254741213, 0.1, 3.14159265, 1.5, true, '2024-01-02 03:04:05.678', 'abc')");
  cql(*conn, "insert into typed (k) values (2)");
  TfrmCassView* w = openOn("typed");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 2);
  auto rowOf = [&](const char* key) -> GridRow* {
    for (int r = 0; r < grid->rowCount(QModelIndex()); ++r)
      if (grid->rowAt(grid->index(r, 0))->value(columnOf(grid, "k")).asString() == key)
        return grid->rowAt(grid->index(r, 0));
    return nullptr;
  };
  // Opens the cell's editor, lets `change` act on it, and clicks away (the
  // key cell of the same row).
  auto edit = [&](GridRow* row, const std::string& column, const std::function<void(QWidget*)>& change) {
    const QModelIndex at = grid->indexOf(row, columnOf(grid, column));
    w->tlView->setCurrentIndex(at);
    w->tlView->edit(at);
    QWidget* editor = w->tlView->indexWidget(at);
    if (!editor) editor = w->tlView->findChild<QLineEdit*>("valueCellEditor");
    EXPECT_NE(editor, nullptr) << column;
    if (editor && change) change(editor);
    w->tlView->setCurrentIndex(grid->indexOf(row, columnOf(grid, "k")));
    QTest::qWait(5);
  };
  auto typeText = [](const QString& text) {
    return [text](QWidget* editor) {
      auto* line = qobject_cast<QLineEdit*>(editor);
      ASSERT_NE(line, nullptr);
      line->setText(text);
    };
  };
  const std::vector<std::string> columns = {"i", "b", "v", "d", "x", "f", "flag", "ts", "t"};

  // Opened and left: nothing changes, on a row with values and on a row without.
  for (const char* key : {"1", "2"})
    for (const std::string& column : columns) {
      edit(rowOf(key), column, {});
      EXPECT_TRUE(grid->changeList().empty()) << key << " " << column;
    }
  EXPECT_FALSE(w->bPostChanges->isEnabled());
  EXPECT_EQ(grid->rowAt(grid->indexOf(rowOf("1"), 0))->value(columnOf(grid, "b")).asString(), "9007199254741213");

  // A text that is no number of the column's type is refused.
  messages.clear();
  edit(rowOf("1"), "i", typeText("3000000000"));
  edit(rowOf("1"), "b", typeText("12abc"));
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].second, "'3000000000' is not a valid int number.");
  EXPECT_EQ(messages[1].second, "'12abc' is not a valid bigint number.");
  EXPECT_TRUE(grid->changeList().empty());

  // Typed values are stored exactly.
  const QDateTime when(QDate(2025, 6, 7), QTime(8, 9, 10, 123), Qt::UTC);
  edit(rowOf("2"), "i", typeText("-42"));
  edit(rowOf("2"), "b", typeText("9007199254741213"));
  edit(rowOf("2"), "v", typeText("-18446744073709551616"));
  edit(rowOf("2"), "d", typeText("1234567890.1234567890"));
  edit(rowOf("2"), "x", typeText("3.141592653589793"));
  edit(rowOf("2"), "f", typeText("1.1"));
  edit(rowOf("2"), "flag", [](QWidget* editor) {
    auto* box = qobject_cast<QCheckBox*>(editor);
    ASSERT_NE(box, nullptr);
    box->setChecked(true);
  });
  edit(rowOf("2"), "ts", [&](QWidget* editor) {
    auto* dt = qobject_cast<QDateTimeEdit*>(editor);
    ASSERT_NE(dt, nullptr);
    dt->setDateTime(when);
  });
  edit(rowOf("2"), "t", typeText("typed text"));
  ASSERT_EQ(grid->changeList().size(), 1u);
  answer = true;
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  const std::string row2 = "select * from typed where k = 2";
  EXPECT_EQ(storedBytes(*conn, row2, "i"), bigEndian(-42, 4));
  EXPECT_EQ(storedBytes(*conn, row2, "b"), bigEndian(9007199254741213LL, 8));
  // -2^64: two's complement in nine bytes.
  EXPECT_EQ(storedBytes(*conn, row2, "v"), std::string("\xff\x00\x00\x00\x00\x00\x00\x00\x00", 9));
  // Scale 10, unscaled 12345678901234567890 (0x00AB54A98CEB1F0AD2).
  EXPECT_EQ(storedBytes(*conn, row2, "d"), bigEndian(10, 4) + std::string("\x00\xab\x54\xa9\x8c\xeb\x1f\x0a\xd2", 9));
  double x = 0;
  const std::string xb = storedBytes(*conn, row2, "x");
  ASSERT_EQ(xb.size(), 8u);
  uint64_t xu = 0;
  for (unsigned char c : xb) xu = (xu << 8) | c;
  std::memcpy(&x, &xu, 8);
  EXPECT_EQ(x, 3.141592653589793);
  const std::string fb = storedBytes(*conn, row2, "f");
  ASSERT_EQ(fb.size(), 4u);
  uint32_t fu = 0;
  for (unsigned char c : fb) fu = (fu << 8) | c;
  float f = 0;
  std::memcpy(&f, &fu, 4);
  EXPECT_EQ(f, 1.1f);
  EXPECT_EQ(storedBytes(*conn, row2, "flag"), std::string(1, '\1'));
  EXPECT_EQ(storedBytes(*conn, row2, "ts"),
            bigEndian(QDateTime(when.date(), when.time(), Qt::UTC).toMSecsSinceEpoch(), 8));
  EXPECT_EQ(storedBytes(*conn, row2, "t"), "typed text");
  // The row opened and left is as it was.
  EXPECT_EQ(storedBytes(*conn, "select * from typed where k = 1", "d"), bigEndian(1, 4) + std::string("\x01", 1));
  EXPECT_EQ(storedBytes(*conn, "select * from typed where k = 1", "b"), bigEndian(9007199254741213LL, 8));
}

// A zero typed over a stored negative zero, and a negative zero over a
// zero, in a double and a float cell: the value typed is stored, as every
// other change is (the two compare equal as numbers, but are two values to
// the server).
TEST_P(CassandraWindow, AZeroTypedOverANegativeZeroIsStored) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  cql(*conn, "create table nz (k int primary key, x double, f float)");
  cql(*conn, "insert into nz (k, x, f) values (1, -0.0, -0.0)");
  cql(*conn, "insert into nz (k, x, f) values (2, 0.0, 0.0)");
  TfrmCassView* w = openOn("nz");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 2);
  const struct {
    int key;
    const char* typed;
    const char* x;  // the bytes stored then
    const char* f;
  } cases[] = {{1, "0", "\x00\x00\x00\x00\x00\x00\x00\x00", "\x00\x00\x00\x00"},
               {2, "-0", "\x80\x00\x00\x00\x00\x00\x00\x00", "\x80\x00\x00\x00"}};
  for (const auto& c : cases)
    for (const char* column : {"x", "f"}) {
      GridRow* row = nullptr;
      for (GridRow* r : shownGridRows(*grid))
        if (r->value(columnOf(grid, "k")).asString() == std::to_string(c.key)) row = r;
      ASSERT_NE(row, nullptr);
      const QModelIndex at = grid->indexOf(row, columnOf(grid, column));
      w->tlView->setCurrentIndex(at);
      w->tlView->edit(at);
      QWidget* editor = w->tlView->indexWidget(at);
      if (!editor) editor = w->tlView->findChild<QLineEdit*>("valueCellEditor");
      auto* line = qobject_cast<QLineEdit*>(editor);
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(line->text().toStdString(), c.key == 1 ? "-0" : "0");
      line->setText(c.typed);
      w->tlView->setCurrentIndex(grid->indexOf(row, columnOf(grid, "k")));
      QTest::qWait(5);
    }
  messages.clear();
  answer = true;
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();  // the question only
  EXPECT_TRUE(grid->changeList().empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto stored = cql(*conn, "select x, f from nz where k = " + std::to_string(c.key)).rows;
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].columns.at(0).value, std::string(c.x, 8));
    EXPECT_EQ(stored[0].columns.at(1).value, std::string(c.f, 4));
  }
}

TEST_P(CassandraWindow, QueryPagePostsToTheRowsTableAndKeepsWhatAFailedPostWrote) {
  cql(*conn, "create table cf (k int primary key, a ascii)");
  cql(*conn, "create table other (k int primary key, a ascii)");
  cql(*conn, "insert into cf (k, a) values (1, 'x')");
  cql(*conn, "insert into other (k, a) values (1, 'o')");
  TfrmCassView* w = open();
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->queryGrid;
  w->mCQL->setPlainText(QString::fromStdString("select * from " + ks + ".cf"));
  w->bRun->click();
  ASSERT_EQ(gridRowCount(grid), 1);
  const int a = columnOf(grid, "a"), k = columnOf(grid, "k");
  // The editor now names another table: the post still goes to cf.
  w->mCQL->setPlainText(QString::fromStdString("select * from " + ks + ".other"));
  const QModelIndex cell = grid->indexOf(grid->topRow(0), a);
  w->tlQuery->setCurrentIndex(cell);
  w->tlQuery->edit(cell);
  auto* editor = w->tlQuery->findChild<QLineEdit*>("valueCellEditor");
  ASSERT_NE(editor, nullptr);
  editor->setText("changed");
  w->tlQuery->setCurrentIndex(grid->indexOf(grid->topRow(0), k));
  answer = true;
  messages.clear();
  w->bPostChanges1->click();
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(storedBytes(*conn, "select a from cf where k = 1", "a"), "changed");
  EXPECT_EQ(storedBytes(*conn, "select a from other where k = 1", "a"), "o");

  // A post that fails part-way: the new row went in before the refused change.
  w->bAddRec1->click();
  GridRow* added = grid->focusedRow();
  ASSERT_NE(added, nullptr);
  grid->setData(grid->indexOf(added, k), "5");
  grid->setData(grid->indexOf(added, a), "new");
  GridRow* stored = nullptr;
  for (int r = 0; r < grid->rowCount(QModelIndex()); ++r)
    if (grid->rowAt(grid->index(r, 0)) != added) stored = grid->rowAt(grid->index(r, 0));
  ASSERT_NE(stored, nullptr);
  grid->setData(grid->indexOf(stored, a), QString::fromUtf8("\xc3\xa9"));  // no ascii
  messages.clear();
  w->bPostChanges1->click();
  ASSERT_EQ(messages.size(), 2u);  // the question and the server's refusal
  EXPECT_EQ(storedBytes(*conn, "select a from cf where k = 5", "a"), "new");
  ASSERT_EQ(grid->changeList().size(), 1u);
  EXPECT_EQ(grid->changeList().front(), stored);
  // The new row is stored now: deleting it deletes it on the server.
  undoGridChanges(grid);
  grid->setFocusedRow(added);
  w->tlQuery->setCurrentIndex(grid->indexOf(added, k));
  w->bDelRec1->click();
  messages.clear();
  w->bPostChanges1->click();
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_TRUE(cql(*conn, "select * from cf where k = 5").rows.empty());
}

// A new row is a new record: a row added under the key of a stored row
// (one the page shows, one on a page not read yet, or one another client
// stored since the read) is refused before anything is written, on either
// page, and the stored row keeps every cell; the new row keeps its mark and
// its key cells, and once given a free key it is stored. The insert had
// written the new row over the stored one, emptying the cells left blank.
TEST_P(CassandraWindow, ANewRowUnderTheKeyOfAStoredRowIsRefusedAndWritesNothing) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  cql(*conn, "create table cf (k int primary key, a text, b text)");
  for (int i = 0; i < 3; ++i)
    cql(*conn, "insert into cf (k, a, b) values (" + std::to_string(i) + ", 'a" + std::to_string(i) +
                   "', 'b" + std::to_string(i) + "')");
  const struct {
    const char* what;
    bool query;
    int key;
    bool byAnotherClient;  // stored after the read, under a key no row had
  } cases[] = {
      {"a row the view page shows", false, 0, false},
      {"a row on a page not read yet", false, 2, false},
      {"a row another client stored since the read", false, 7, true},
      {"a row the query page shows", true, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    TfrmCassView* w = openOn("cf");
    ASSERT_NE(w, nullptr);
    w->seRowLimit->setText("2");
    GridModel* grid = w->viewGrid;
    if (c.query) {
      w->mCQL->setPlainText("select * from cf");
      w->bRun->click();
      grid = w->queryGrid;
    } else {
      w->bRefresh->click();
    }
    ASSERT_EQ(gridRowCount(grid), 2);
    const int k = columnOf(grid, "k"), a = columnOf(grid, "a");
    const auto before = cql(*conn, "select * from cf").rows.size();
    if (c.byAnotherClient) cql(*conn, "insert into cf (k, a, b) values (7, 'a7', 'b7')");
    (c.query ? w->bAddRec1 : w->bAddRow)->click();
    GridRow* added = grid->focusedRow();
    ASSERT_NE(added, nullptr);
    ASSERT_TRUE(grid->setData(grid->indexOf(added, k), QString::number(c.key)));
    ASSERT_TRUE(grid->setData(grid->indexOf(added, a), "new"));
    answer = true;
    messages.clear();
    (c.query ? w->bPostChanges1 : w->bPostChanges)->click();
    ASSERT_EQ(messages.size(), 2u) << lastMessage();
    EXPECT_EQ(lastMessage(), "The row (k = " + std::to_string(c.key) +
                                 ") already exists in the column family; nothing has been written.");
    EXPECT_EQ(storedCells("a, b", c.key),
              (std::vector<std::string>{"a" + std::to_string(c.key), "b" + std::to_string(c.key)}));
    EXPECT_EQ(cql(*conn, "select * from cf").rows.size(), before + (c.byAnotherClient ? 1 : 0));
    ASSERT_EQ(grid->changeList().size(), 1u);
    EXPECT_EQ(grid->changeList().front(), added);
    // Given a key no row has, the new row is stored.
    ASSERT_TRUE(grid->setData(grid->indexOf(added, k), "9"));
    messages.clear();
    (c.query ? w->bPostChanges1 : w->bPostChanges)->click();
    ASSERT_EQ(messages.size(), 1u) << lastMessage();
    EXPECT_TRUE(grid->changeList().empty());
    EXPECT_EQ(storedCells("a, b", 9), (std::vector<std::string>{"new", ""}));
    cql(*conn, "delete from cf where k = 9");
    cql(*conn, "delete from cf where k = 7");
    frm->mdiArea->closeAllSubWindows();
  }

  // Two new rows of one key in one post: the later insert would write over
  // the earlier's cells. Neither is written; given keys of their own, both
  // are.
  messages.clear();
  TfrmCassView* w = openOn("cf");
  ASSERT_NE(w, nullptr);
  w->bRefresh->click();
  GridModel* grid = w->viewGrid;
  const int k = columnOf(grid, "k"), a = columnOf(grid, "a");
  std::vector<GridRow*> added;
  for (const char* value : {"first", "second"}) {
    w->bAddRow->click();
    added.push_back(grid->focusedRow());
    ASSERT_NE(added.back(), nullptr);
    ASSERT_TRUE(grid->setData(grid->indexOf(added.back(), k), "9"));
    ASSERT_TRUE(grid->setData(grid->indexOf(added.back(), a), value));
  }
  answer = true;
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 2u) << lastMessage();
  EXPECT_EQ(lastMessage(), "The row (k = 9) is added more than once; nothing has been written.");
  EXPECT_EQ(cql(*conn, "select * from cf").rows.size(), 3u);
  EXPECT_EQ(grid->changeList(), added);
  ASSERT_TRUE(grid->setData(grid->indexOf(added[1], k), "10"));
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 1u) << lastMessage();
  EXPECT_TRUE(grid->changeList().empty());
  EXPECT_EQ(storedCells("a, b", 9), (std::vector<std::string>{"first", ""}));
  EXPECT_EQ(storedCells("a, b", 10), (std::vector<std::string>{"second", ""}));
}

// A post binds every value by the type its column was read with, never by
// the type the server names when the statement is prepared: a column whose
// type another client changed since the read (altered, or dropped and added
// again) is a conflict of the row, named with the column, before anything is
// written, on the view page and the query page; every row keeps its mark.
// Read again, the rows post with the column's new type.
TEST_P(CassandraWindow, AColumnWhoseTypeChangedSinceTheReadIsAConflictAndNothingIsWritten) {
  const bool alters = GetParam() == "cassandra2";  // the current generation refuses a type's alter
  const std::string conflict =
      " has been changed by another client since it was read: it was read as int and is blob now; nothing "
      "has "
      "been written. Refresh the rows and make the change again.";
  struct Page {
    const char* what;
    std::string table;
    bool query;
  };
  for (const Page& page : {Page{"view page", "cf", false}, Page{"query page", "qf", true}}) {
    SCOPED_TRACE(page.what);
    const std::string& t = page.table;
    cql(*conn, "create table " + t + " (k int primary key, i int, a text)");
    cql(*conn, "insert into " + t + " (k, a) values (1, 'a1')");
    cql(*conn, "insert into " + t + " (k, a) values (2, 'a2')");
    messages.clear();
    TfrmCassView* w = page.query ? open() : openOn(t);
    ASSERT_NE(w, nullptr);
    GridModel* grid = page.query ? w->queryGrid : w->viewGrid;
    const auto read = [&] {
      if (!page.query) return w->cbCasColFamilyChange(w->bRefresh), void();
      w->mCQL->setPlainText(QString::fromStdString("select * from " + ks + "." + t));
      w->bRun->click();
    };
    const auto post = [&] {
      messages.clear();
      (page.query ? w->bPostChanges1 : w->bPostChanges)->click();
    };
    const auto stored = [&](int key) {
      std::vector<std::string> cells;
      for (const auto& row : cql(*conn, "select i, a from " + t + " where k = " + std::to_string(key)).rows)
        for (const auto& column : row.columns) cells.push_back(column.value);
      return cells;
    };
    answer = true;
    read();
    ASSERT_EQ(gridRowCount(grid), 2);
    const int k = columnOf(grid, "k"), i = columnOf(grid, "i"), a = columnOf(grid, "a");
    ASSERT_EQ(grid->column(i).caption, "i (int)");
    if (alters) {
      cql(*conn, "alter table " + t + " alter i type blob");
    } else {
      cql(*conn, "alter table " + t + " drop i");
      cql(*conn, "alter table " + t + " add i blob");
    }
    ASSERT_TRUE(grid->setData(grid->indexOf(rowWithKey(grid, k, 1), i), "7"));
    ASSERT_TRUE(grid->setData(grid->indexOf(rowWithKey(grid, k, 1), a), "new1"));
    ASSERT_TRUE(grid->setData(grid->indexOf(rowWithKey(grid, k, 2), a), "new2"));
    post();
    EXPECT_EQ(messages.size(), 2u);  // the question and the conflict
    EXPECT_EQ(lastMessage(), "The column i of the row (k = 1)" + conflict);
    EXPECT_EQ(stored(1), (std::vector<std::string>{"", "a1"}));
    EXPECT_EQ(stored(2), (std::vector<std::string>{"", "a2"}));
    EXPECT_EQ(grid->changeList().size(), 2u);

    // Read again, the column is a blob, and both rows post.
    read();
    ASSERT_EQ(gridRowCount(grid), 2);
    ASSERT_EQ(grid->column(i).caption, "i (blob)");
    ASSERT_TRUE(grid->setData(grid->indexOf(rowWithKey(grid, k, 1), i), "7"));
    ASSERT_TRUE(grid->setData(grid->indexOf(rowWithKey(grid, k, 1), a), "new1"));
    ASSERT_TRUE(grid->setData(grid->indexOf(rowWithKey(grid, k, 2), a), "new2"));
    post();
    EXPECT_EQ(messages.size(), 1u) << lastMessage();
    EXPECT_TRUE(grid->changeList().empty());
    EXPECT_EQ(stored(1), (std::vector<std::string>{"7", "new1"}));
    EXPECT_EQ(stored(2), (std::vector<std::string>{"", "new2"}));
  }
}

// A key column whose type another client changed since the read (a 2.0
// server alters a partition key to a blob): the key as read, bound by the
// new type, would find another row, one holding what the row was read with.
// A change and a deletion of the row are conflicts, and both rows stay.
TEST_P(CassandraWindow, AKeyColumnWhoseTypeChangedSinceTheReadIsAConflictAndFindsNoOtherRow) {
  if (GetParam() != "cassandra2") GTEST_SKIP() << "the current generation refuses a type's alter";
  cql(*conn, "create table cf (k int primary key, a text)");
  cql(*conn, "insert into cf (k, a) values (1, 'a1')");
  TfrmCassView* w = openOn("cf");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 1);
  const int a = columnOf(grid, "a");
  cql(*conn, "alter table cf alter k type blob");
  cql(*conn, "insert into cf (k, a) values (0x31, 'a1')");  // the text "1" as bytes
  const auto stored = [&] {
    std::map<std::string, std::string> rows;
    for (const auto& row : cql(*conn, "select k, a from cf").rows)
      rows[row.columns.at(0).value] = row.columns.at(1).value;
    return rows;
  };
  const std::map<std::string, std::string> asStored = stored();
  ASSERT_EQ(asStored.size(), 2u);
  const std::string message =
      "The column k of the row (k = 1) has been changed by another client since it was read: it was read as "
      "int "
      "and is blob now; nothing has been written. Refresh the rows and make the change again.";
  answer = true;
  struct Case {
    const char* what;
    std::function<void(GridRow*)> change;
  };
  for (const Case& c :
       {Case{"a change", [&](GridRow* row) { ASSERT_TRUE(grid->setData(grid->indexOf(row, a), "new")); }},
        Case{"a deletion", [&](GridRow* row) {
               w->tlView->setCurrentIndex(grid->indexOf(row, a));
               w->bDelRow->click();
             }}}) {
    SCOPED_TRACE(c.what);
    undoGridChanges(grid);
    GridRow* row = grid->topRow(0);
    ASSERT_NE(row, nullptr);
    c.change(row);
    ASSERT_EQ(grid->changeList().size(), 1u);
    messages.clear();
    w->bPostChanges->click();
    EXPECT_EQ(messages.size(), 2u);  // the question and the conflict
    EXPECT_EQ(lastMessage(), message);
    EXPECT_EQ(stored(), asStored);
    EXPECT_EQ(grid->changeList().size(), 1u);
  }
}

// Further pages of the query grid come from the table its rows came from,
// the one its post writes to: a statement in the editor that reads another
// table or changes data is not run as their next page.
TEST_P(CassandraWindow, TheQueryGridsNextPageComesOnlyFromItsRowsTable) {
  cql(*conn, "create table cf (k int primary key, a ascii)");
  cql(*conn, "create table other (k int primary key, a ascii)");
  for (int k = 1; k <= 3; ++k) {
    cql(*conn, "insert into cf (k, a) values (" + std::to_string(k) + ", 'x')");
    cql(*conn, "insert into other (k, a) values (" + std::to_string(k) + ", 'o')");
  }
  TfrmCassView* w = open();
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->queryGrid;
  w->seRowLimit->setText("1");
  w->mCQL->setPlainText(QString::fromStdString("select * from " + ks + ".cf"));
  w->bRun->click();
  ASSERT_EQ(gridRowCount(grid), 1);
  const int a = columnOf(grid, "a"), k = columnOf(grid, "k");
  const std::string key = grid->topRow(0)->value(k).asString();
  grid->setData(grid->indexOf(grid->topRow(0), a), "changed");
  for (const std::string& statement : {"select * from " + ks + ".other", std::string("select * from other"),
                                       "truncate " + ks + ".cf"}) {
    w->mCQL->setPlainText(QString::fromStdString(statement));
    messages.clear();
    w->loadQuery(w->bNextPage1);
    EXPECT_EQ(gridRowCount(grid), 1) << statement;
    ASSERT_EQ(messages.size(), 1u) << statement;
    EXPECT_NE(messages[0].second.toStdString().find("come from " + ks + ".cf"), std::string::npos);
  }
  EXPECT_EQ(cql(*conn, "select * from cf").rows.size(), 3u);
  grid->setData(grid->indexOf(grid->topRow(0), a), "changed again");
  answer = true;
  messages.clear();
  w->bPostChanges1->click();
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(storedBytes(*conn, "select a from cf where k = " + key, "a"), "changed again");
  for (int other = 1; other <= 3; ++other)
    EXPECT_EQ(storedBytes(*conn, "select a from other where k = " + std::to_string(other), "a"), "o");
  // The rows' own statement pages on.
  w->mCQL->setPlainText(QString::fromStdString("select * from " + ks + ".cf"));
  w->loadQuery(w->bNextPage1);
  EXPECT_EQ(gridRowCount(grid), 2);
}

// A select whose result columns are not the stored columns as stored (an
// alias names a column after another one) shows its rows read-only, and a
// post of them is refused with its reason: the stored row keeps its values.
// Columns selected by their names, quoted and in mixed case, stay writable
// and post to the table they were read from.
TEST_P(CassandraWindow, QueryRowsAreWrittenBackOnlyWhereTheyAreStoredColumnsAsStored) {
  cql(*conn, "create table cf (k int primary key, a ascii, b ascii)");
  cql(*conn, "insert into cf (k, a, b) values (1, 'x', 'x')");
  cql(*conn, "create table \"Mixed\" (\"K\" int primary key, \"Val\" ascii)");
  cql(*conn, "insert into \"Mixed\" (\"K\", \"Val\") values (1, 'm')");
  TfrmCassView* w = open();
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->queryGrid;
  struct {
    const char* selection;
    const char* edited;  // the caption's name of the cell changed
  } derived[] = {
      {"k, a as b", "b"},
      {"k, b as a, a as b", "a"},
      {"k, a as z", "z"},
  };
  for (const auto& d : derived) {
    const std::string statement = "select " + std::string(d.selection) + " from " + ks + ".cf";
    w->mCQL->setPlainText(QString::fromStdString(statement));
    w->bRun->click();
    ASSERT_EQ(gridRowCount(grid), 1) << statement;
    EXPECT_FALSE(w->pQueryHeader->isEnabled()) << statement;
    const int c = columnOf(grid, d.edited);
    ASSERT_GE(c, 0) << statement;
    GridRow* row = grid->topRow(0);
    EXPECT_FALSE(grid->setData(grid->indexOf(row, c), "changed")) << statement;
    grid->setValue(row, c, Variant::wideText("changed"));
    grid->markRowChanged(row);
    answer = true;
    messages.clear();
    w->bPostChangesClick(w->bPostChanges1);
    ASSERT_FALSE(messages.empty()) << statement;
    EXPECT_EQ(messages.back().second.toStdString(), cassandraDerivedRowsText()) << statement;
    EXPECT_EQ(storedBytes(*conn, "select a from cf where k = 1", "a"), "x") << statement;
    EXPECT_EQ(storedBytes(*conn, "select b from cf where k = 1", "b"), "x") << statement;
    undoGridChanges(grid);
  }

  w->mCQL->setPlainText(QString::fromStdString("SELECT \"K\", \"Val\" FROM " + ks + ".\"Mixed\""));
  w->bRun->click();
  ASSERT_EQ(gridRowCount(grid), 1);
  EXPECT_TRUE(w->pQueryHeader->isEnabled());
  const int val = columnOf(grid, "Val"), key = columnOf(grid, "K");
  ASSERT_GE(val, 0);
  ASSERT_GE(key, 0);
  w->tlQuery->setCurrentIndex(grid->indexOf(grid->topRow(0), val));
  EXPECT_TRUE(grid->setData(grid->indexOf(grid->topRow(0), val), "changed"));
  w->tlQuery->setCurrentIndex(grid->indexOf(grid->topRow(0), key));
  messages.clear();
  w->bPostChanges1->click();
  EXPECT_EQ(messages.size(), 1u);  // the question
  EXPECT_EQ(storedBytes(*conn, "select \"Val\" from \"Mixed\" where \"K\" = 1", "Val"), "changed");
  EXPECT_EQ(storedBytes(*conn, "select a from cf where k = 1", "a"), "x");
}

// A further page is the rows after those shown in their own statement's
// result: a statement of the same table with its columns in another order
// is not run as their next page (its values would land in other columns).
TEST_P(CassandraWindow, TheQueryGridsNextPageComesOnlyFromItsRowsStatement) {
  cql(*conn, "create table cf (k int primary key, a ascii, b ascii)");
  cql(*conn, "insert into cf (k, a, b) values (1, 'a1', 'b1')");
  cql(*conn, "insert into cf (k, a, b) values (2, 'a2', 'b2')");
  TfrmCassView* w = open();
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->queryGrid;
  w->seRowLimit->setText("1");
  const std::string statement = "select k, a, b from " + ks + ".cf";
  w->mCQL->setPlainText(QString::fromStdString(statement));
  w->bRun->click();
  ASSERT_EQ(gridRowCount(grid), 1);
  w->mCQL->setPlainText(QString::fromStdString("select k, b, a from " + ks + ".cf"));
  messages.clear();
  w->loadQuery(w->bNextPage1);
  EXPECT_EQ(gridRowCount(grid), 1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].second.toStdString().find("read by the statement " + statement), std::string::npos);
  // The rows' own statement pages on, each value in its own column.
  w->mCQL->setPlainText(QString::fromStdString(statement));
  w->loadQuery(w->bNextPage1);
  ASSERT_EQ(gridRowCount(grid), 2);
  const int k = columnOf(grid, "k"), a = columnOf(grid, "a"), b = columnOf(grid, "b");
  for (int r = 0; r < 2; ++r) {
    const std::string n = grid->topRow(r)->value(k).asString();
    EXPECT_EQ(grid->topRow(r)->value(a).asString(), "a" + n);
    EXPECT_EQ(grid->topRow(r)->value(b).asString(), "b" + n);
  }
}

// A select that found no rows shows its table's columns: a statement with
// another selection, or of another table, is not run as its further page
// (its values would land under those columns by their places).
TEST_P(CassandraWindow, AQueryGridWithoutRowsPagesOnlyWithItsOwnStatement) {
  cql(*conn, "create table e (k int primary key, a ascii, b ascii)");
  cql(*conn, "create table f (k int primary key, a ascii, b ascii)");
  cql(*conn, "insert into f (k, a, b) values (1, 'fa', 'fb')");
  TfrmCassView* w = open();
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->queryGrid;
  w->mCQL->setPlainText(QString::fromStdString("select * from " + ks + ".e"));
  w->bRun->click();
  ASSERT_EQ(gridRowCount(grid), 0);
  ASSERT_GE(columnOf(grid, "a"), 0);
  // Another client stores a row meanwhile.
  cql(*conn, "insert into e (k, a, b) values (2, 'ea', 'eb')");
  for (const std::string& other : {"select * from " + ks + ".f", "select b, a, k from " + ks + ".e"}) {
    w->mCQL->setPlainText(QString::fromStdString(other));
    messages.clear();
    w->loadQuery(w->bNextPage1);
    EXPECT_EQ(gridRowCount(grid), 0) << other;
    ASSERT_EQ(messages.size(), 1u) << other;
    EXPECT_NE(messages[0].second.toStdString().find(ks + ".e"), std::string::npos) << other;
  }
}

// The columns of a select that found no rows are its table's, as its schema
// lists them: the rows a further page finds go each value under the column
// of its name.
TEST_P(CassandraWindow, AFurtherPageOfAQueryWithoutRowsPutsEachValueUnderItsColumn) {
  cql(*conn, "create table e (k int primary key, a ascii, b ascii)");
  TfrmCassView* w = open();
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->queryGrid;
  for (const std::string& statement : {"select * from " + ks + ".e", "select b, k, a from " + ks + ".e"}) {
    cql(*conn, "truncate e");
    w->mCQL->setPlainText(QString::fromStdString(statement));
    w->bRun->click();
    ASSERT_EQ(gridRowCount(grid), 0) << statement;
    const int k = columnOf(grid, "k"), a = columnOf(grid, "a"), b = columnOf(grid, "b");
    ASSERT_GE(k, 0) << statement;
    ASSERT_GE(a, 0) << statement;
    ASSERT_GE(b, 0) << statement;
    cql(*conn, "insert into e (k, a, b) values (2, 'ea', 'eb')");
    w->loadQuery(w->bNextPage1);
    ASSERT_EQ(gridRowCount(grid), 1) << statement;
    EXPECT_EQ(grid->topRow(0)->value(k).asString(), "2") << statement;
    EXPECT_EQ(grid->topRow(0)->value(a).asString(), "ea") << statement;
    EXPECT_EQ(grid->topRow(0)->value(b).asString(), "eb") << statement;
  }
}

// A select of stored columns by their names, however it is written (letter
// case, quotes, blanks and line breaks, a trailing ";", clauses after the
// table, names with blanks, dots or quotes in them, or named like a word of
// the language), shows writable rows whose change posts to the stored row.
TEST_P(CassandraWindow, QueryRowsOfColumnsByTheirNamesPostHoweverTheSelectIsWritten) {
  cql(*conn, "create table cf (k int primary key, a ascii, b ascii)");
  cql(*conn, "create table \"Odd\" (\"a b\" int primary key, \"x.y\" ascii, \"q\"\"t\" ascii, ttl ascii)");
  TfrmCassView* w = open();
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->queryGrid;
  const std::string odd = "\"" + ks + "\".\"Odd\"";
  const struct {
    std::string statement;
    const char* edited;  // the caption's name of the cell changed
    std::string readBack;
  } cases[] = {
      {"select * from " + ks + ".cf where k = 1", "a", "select a from cf where k = 1"},
      {"SELECT * FROM " + ks + ".CF WHERE K = 1 LIMIT 5", "a", "select a from cf where k = 1"},
      {"select*from " + ks + ".cf", "a", "select a from cf where k = 1"},
      {"Select k,a\r\nFROM\t" + ks + ".cf\nwhere k = 1;", "a", "select a from cf where k = 1"},
      {"select \"k\" , \"a\" , b from \"" + ks + "\".\"cf\"", "a", "select a from cf where k = 1"},
      {"select \"a b\", \"x.y\" from " + odd, "x.y", "select \"x.y\" from \"Odd\" where \"a b\" = 1"},
      {"select \"a b\",\"q\"\"t\"from " + odd, "q\"t", "select \"q\"\"t\" from \"Odd\" where \"a b\" = 1"},
      {"select \"a b\", ttl from " + odd, "ttl", "select ttl from \"Odd\" where \"a b\" = 1"},
  };
  for (const auto& c : cases) {
    cql(*conn, "insert into cf (k, a, b) values (1, 'x', 'x')");
    cql(*conn, "insert into \"Odd\" (\"a b\", \"x.y\", \"q\"\"t\", ttl) values (1, 'x', 'x', 'x')");
    w->mCQL->setPlainText(QString::fromStdString(c.statement));
    w->bRun->click();
    ASSERT_EQ(gridRowCount(grid), 1) << c.statement;
    EXPECT_TRUE(w->pQueryHeader->isEnabled()) << c.statement;
    const int col = columnOf(grid, c.edited);
    ASSERT_GE(col, 0) << c.statement;
    w->tlQuery->setCurrentIndex(grid->indexOf(grid->topRow(0), col));
    ASSERT_TRUE(grid->setData(grid->indexOf(grid->topRow(0), col), "changed")) << c.statement;
    w->tlQuery->setCurrentIndex(grid->indexOf(grid->topRow(0), 0));
    answer = true;
    messages.clear();
    w->bPostChanges1->click();
    EXPECT_EQ(messages.size(), 1u) << c.statement << ": " << messages.back().second.toStdString();  // the question
    const std::string name = std::string(c.edited) == "q\"t" ? "q\"t" : c.edited;
    EXPECT_EQ(storedBytes(*conn, c.readBack, name), "changed") << c.statement;
  }
}

TEST_P(CassandraWindow, ImportBindsMembersByNameInAnyCaseAndNamesTheOthers) {
  cql(*conn, "create table t (id int primary key, name text)");
  TfrmCassView* w = openOn("t");
  ASSERT_NE(w, nullptr);
  rudo::test::TempDir dir;
  const std::string in = (dir.path() / "in.jsn").string();
  std::ofstream(in, std::ios::binary) << R"({"ID":1,"Name":"a","extra":5} {"id":2,"name":"b","extra":6,"more":1})";
  const auto previous = JsonFormHooks::setFileChooser([&](const TFileChoice&) { return QString::fromStdString(in); });
  answer = true;
  messages.clear();
  w->bLoadJSON->click();
  JsonFormHooks::setFileChooser(previous);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].second.toStdString(),
            "2 rows have been imported to column family  " + ks +
                ".t\r\n3 members were left out because no column of the column family has its name: extra, more");
  EXPECT_EQ(storedBytes(*conn, "select name from t where id = 1", "name"), "a");
  EXPECT_EQ(storedBytes(*conn, "select name from t where id = 2", "name"), "b");
}

TEST_P(CassandraWindow, ExportsKeepEveryDigitAndTypeTheGridsValues) {
  cql(*conn, "create table nums (k int primary key, x double, f float, b bigint, flag boolean, d decimal, s text)");
  cql(*conn, "insert into nums (k, x, f, b, flag, d, s) values (1, 3.14159265, 0.1, 9007199254741213, true, 2.5, '7')");
  TfrmCassView* w = openOn("nums");
  ASSERT_NE(w, nullptr);
  rudo::test::TempDir dir;
  const std::string columnFamilyFile = (dir.path() / "cf.jsn").string(), gridFile = (dir.path() / "grid.jsn").string();

  // The column family's export: a typed path; every digit of the double and the float.
  w->bSaveJSON->click();
  ASSERT_TRUE(w->popupSaveToJSON->isVisible());
  w->popupSaveToJSON->eJSONFile->setFocus();
  QTest::keyClicks(w->popupSaveToJSON->eJSONFile, QString::fromStdString(columnFamilyFile));
  w->popupSaveToJSONButtonClick(1);
  EXPECT_FALSE(w->popupSaveToJSON->isVisible());
  const std::string exported = rudo::test::readFile(columnFamilyFile);
  EXPECT_NE(exported.find("\"3.14159265\""), std::string::npos) << exported;
  EXPECT_NE(exported.find("\"0.1\""), std::string::npos) << exported;

  // The grid's export: numbers and Booleans by their column's type.
  const auto previous = JsonFormHooks::setFileChooser([&](const TFileChoice&) { return QString::fromStdString(gridFile); });
  w->JSON1Click();
  JsonFormHooks::setFileChooser(previous);
  const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(rudo::test::readFile(gridFile));
  EXPECT_TRUE(doc["x"].is_number_float()) << doc.dump();
  EXPECT_EQ(doc["b"], 9007199254741213LL) << doc.dump();
  EXPECT_EQ(doc["flag"], true) << doc.dump();
  EXPECT_EQ(doc["d"], 2.5) << doc.dump();
  EXPECT_EQ(doc["s"], "7") << doc.dump();
}

// The grid's JSON export is JSON whatever the regional format the grid shows
// its numbers in: under a decimal comma the file holds the very text it
// holds under a decimal point (a decimal with more digits than a double, a
// decimal with its trailing zero), and imported back under the comma every
// value comes back with its bytes.
TEST_P(CassandraWindow, UnderADecimalCommaTheGridsJsonExportIsTheSameAndImportsBack) {
  struct FormatGuard {
    RegionalFormat saved = regionalFormat();
    ~FormatGuard() { setRegionalFormat(saved); }
  } guard;
  cql(*conn, "create table nums (k int primary key, x double, d decimal, e decimal, n decimal)");
  cql(*conn, "create table nums_back (k int primary key, x double, d decimal, e decimal, n decimal)");
  cql(*conn, "insert into nums (k, x, d, e, n) values (1, -0.25, 2.50, 0.123456789012345678901234567890, -1.5)");
  rudo::test::TempDir dir;
  std::vector<std::string> texts;
  for (const RegionalFormat& format :
       {RegionalFormat{"M/d/yyyy", "h:mm:ss AP", '.'}, RegionalFormat{"d.M.yyyy", "HH:mm:ss", ','}}) {
    setRegionalFormat(format);
    TfrmCassView* w = openOn("nums");
    ASSERT_NE(w, nullptr);
    const std::string file = (dir.path() / (std::string("grid") + format.decimalSeparator + ".jsn")).string();
    const auto previous = JsonFormHooks::setFileChooser([&](const TFileChoice&) { return QString::fromStdString(file); });
    w->JSON1Click();
    JsonFormHooks::setFileChooser(previous);
    texts.push_back(rudo::test::readFile(file));
  }
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], texts[0]);
  const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(texts[1]);
  EXPECT_EQ(doc["x"], -0.25) << doc.dump();
  EXPECT_EQ(doc["d"], "2.50") << doc.dump();
  EXPECT_EQ(doc["e"], "0.123456789012345678901234567890") << doc.dump();
  EXPECT_EQ(doc["n"], -1.5) << doc.dump();

  TfrmCassView* back = openOn("nums_back");
  ASSERT_NE(back, nullptr);
  const std::string file = (dir.path() / "grid,.jsn").string();
  const auto previous = JsonFormHooks::setFileChooser([&](const TFileChoice&) { return QString::fromStdString(file); });
  answer = true;
  messages.clear();
  back->bLoadJSON->click();
  JsonFormHooks::setFileChooser(previous);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].second.toStdString(), "1 rows have been imported to column family  " + ks + ".nums_back");
  for (const char* column : {"x", "d", "e", "n"})
    EXPECT_EQ(storedBytes(*conn, "select * from nums_back where k = 1", column),
              storedBytes(*conn, "select * from nums where k = 1", column))
        << column;
}

// The grid's JSON export writes a double or float that is no number (NaN,
// Infinity, -Infinity) by the name the import reads, as the column family's
// export does, and a negative zero as -0.0: imported back, each comes back
// with its bytes. They were written as null, which the import left out, and
// as -0, which reads back as the whole number zero.
TEST_P(CassandraWindow, TheGridsJsonExportKeepsNumbersThatAreNoNumbers) {
  cql(*conn, "create table odd (k int primary key, x double, f float)");
  cql(*conn, "create table odd_back (k int primary key, x double, f float)");
  cql(*conn, "insert into odd (k, x, f) values (1, NaN, Infinity)");
  cql(*conn, "insert into odd (k, x, f) values (2, -Infinity, NaN)");
  cql(*conn, "insert into odd (k, x, f) values (3, Infinity, -Infinity)");
  cql(*conn, "insert into odd (k, x, f) values (4, -0.0, -0.0)");
  rudo::test::TempDir dir;
  const std::string file = (dir.path() / "grid.jsn").string();
  TfrmCassView* w = openOn("odd");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(gridRowCount(w->viewGrid), 4);
  auto previous =
      JsonFormHooks::setFileChooser([&](const TFileChoice&) { return QString::fromStdString(file); });
  messages.clear();
  w->JSON1Click();
  JsonFormHooks::setFileChooser(previous);
  EXPECT_TRUE(messages.empty());
  const std::string text = rudo::test::readFile(file);
  EXPECT_EQ(text.find("null"), std::string::npos) << text;

  TfrmCassView* back = openOn("odd_back");
  ASSERT_NE(back, nullptr);
  previous = JsonFormHooks::setFileChooser([&](const TFileChoice&) { return QString::fromStdString(file); });
  answer = true;
  messages.clear();
  back->bLoadJSON->click();
  JsonFormHooks::setFileChooser(previous);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].second.toStdString(),
            "4 rows have been imported to column family  " + ks + ".odd_back");
  for (const char* k : {"1", "2", "3", "4"})
    for (const char* column : {"x", "f"}) {
      const std::string where = std::string(" where k = ") + k;
      const std::string stored = storedBytes(*conn, "select * from odd" + where, column);
      EXPECT_FALSE(stored.empty()) << k << " " << column;
      EXPECT_EQ(storedBytes(*conn, "select * from odd_back" + where, column), stored)
          << k << " " << column << "\n"
          << text;
    }
}

TEST_P(CassandraWindow, TheExportPopUpComesBackWithTheChosenFile) {
  cql(*conn, "create table t (id int primary key, name text)");
  cql(*conn, "insert into t (id, name) values (1, 'a')");
  TfrmCassView* w = openOn("t");
  ASSERT_NE(w, nullptr);
  rudo::test::TempDir dir;
  const std::string out = (dir.path() / "chosen.jsn").string();
  w->bSaveJSON->click();
  ASSERT_TRUE(w->popupSaveToJSON->isVisible());
  EXPECT_FALSE(w->popupSaveToJSON->eJSONFile->isReadOnly());
  // The save dialog takes the focus, which closes the pop-up.
  const auto previous = JsonFormHooks::setFileChooser([&](const TFileChoice&) {
    w->popupSaveToJSON->hide();
    return QString::fromStdString(out);
  });
  w->popupSaveToJSON->bJSONFile->click();
  JsonFormHooks::setFileChooser(previous);
  EXPECT_TRUE(w->popupSaveToJSON->isVisible());
  EXPECT_EQ(w->popupSaveToJSON->eJSONFile->text().toStdString(), out);
  w->popupSaveToJSONButtonClick(1);
  EXPECT_FALSE(w->popupSaveToJSON->isVisible());
  EXPECT_TRUE(std::filesystem::exists(out));
}

TEST_P(CassandraWindow, StatementsThatChangeTheSchemaUpdateThePickers) {
  TfrmCassView* w = open();
  ASSERT_NE(w, nullptr);
  const std::string made = uniqueName("made");
  // No keyspace selected: a new keyspace is created all the same.
  w->mCQL->setPlainText(QString::fromStdString(
      "CREATE KEYSPACE " + made + " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}"));
  messages.clear();
  w->bRun->click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, "CQL statement has been executed.");
  EXPECT_GE(w->cbCasKeySpace->findText(QString::fromStdString(made)), 0);
  EXPECT_EQ(w->cbCasKeySpace->currentIndex(), -1);

  w->cbCasKeySpace->setCurrentIndex(w->cbCasKeySpace->findText(QString::fromStdString(ks)));
  w->mCQL->setPlainText("create table fresh (id int primary key)");
  w->bRun->click();
  EXPECT_GE(w->cbCasColFamily->findText("fresh"), 0);
  EXPECT_EQ(w->cbCasKeySpace->currentText().toStdString(), ks);
  w->mCQL->setPlainText("drop table fresh");
  w->bRun->click();
  EXPECT_EQ(w->cbCasColFamily->findText("fresh"), -1);
  w->mCQL->setPlainText(QString::fromStdString("drop keyspace " + made));
  w->bRun->click();
  EXPECT_EQ(w->cbCasKeySpace->findText(QString::fromStdString(made)), -1);
}

TEST_P(CassandraWindow, PopUpsProgressAndStatusLineSeenOnScreen) {
  cql(*conn, "create table t (id int primary key, name text)");
  cql(*conn, "insert into t (id, name) values (1, 'a')");
  frm->move(0, 0);
  TfrmCassView* w = open();
  ASSERT_NE(w, nullptr);

  // The keyspace pop-up lies on the screen, even below a button at its left edge.
  w->actCreateKeyspace->trigger();
  ASSERT_TRUE(w->popupCreateKeyspace->isVisible());
  const QRect screen = w->bCreateKeySpace->screen()->availableGeometry();
  EXPECT_TRUE(screen.contains(w->popupCreateKeyspace->frameGeometry()))
      << w->popupCreateKeyspace->frameGeometry().x() << "," << w->popupCreateKeyspace->frameGeometry().y();
  w->popupCreateKeyspaceButtonClick(0);

  // The design page's captions.
  auto* list = w->findChild<QGroupBox*>("gbColumnList");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->title(), "Column List");
  EXPECT_TRUE(list->isAncestorOf(w->lvCasData));
  bool typeCaption = false;
  for (QLabel* label : w->tsColFamily->findChildren<QLabel*>())
    typeCaption = typeCaption || label->text() == "Collection Type Definition";
  EXPECT_TRUE(typeCaption);

  // A message of a load is not shown behind the load's progress window.
  std::vector<bool> progressShown;
  setMessageHandler([&](TMessageKind, const QString& text) {
    messages.emplace_back(TMessageKind::Error, text);
    bool shown = false;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (qobject_cast<TfrmProgress*>(top) && top->isVisible()) shown = true;
    progressShown.push_back(shown);
    return answer;
  });
  w->mCQL->setPlainText("create table t2 (id int primary key)");
  w->bRun->click();
  ASSERT_EQ(progressShown.size(), 1u);
  EXPECT_FALSE(progressShown[0]);

  // The status line shows the page's own text.
  choose(w, ks, "t");
  const QString viewText = w->sbStatusPanel0->text();
  EXPECT_EQ(viewText, "View Data :: 1 of 1 rows loaded.");
  w->pc->setCurrentWidget(w->tsQuery);
  EXPECT_EQ(w->sbStatusPanel0->text(), "Execute CQL Query :: 0 rows loaded.");  // its last run's
  w->pc->setCurrentWidget(w->tsView);
  EXPECT_EQ(w->sbStatusPanel0->text(), viewText);
}

// Records added or removed between two pages of the view, by another
// client or in the window and posted, in a partition of many clustering
// rows and in others: the next page and the last-record button show every
// stored row after the rows read, and no row twice (a second row of one
// key, edited and posted, would overwrite the first one's edit).
TEST_P(CassandraWindow, PagesShowEveryRowAfterTheRowsReadOnceWhateverChangedBeforeThem) {
  struct Case {
    const char* name;
    std::function<void(TfrmCassView*, const std::vector<std::string>& read)> change;
  };
  auto keyOf = [](const std::string& shown) { return shown.substr(0, shown.find(' ')); };
  auto clusteringOf = [](const std::string& shown) { return shown.substr(shown.find(' ') + 1); };
  auto otherDeletes = [&](std::size_t which) {
    return [&, which](TfrmCassView*, const std::vector<std::string>& read) {
      cql(*conn, "delete from pc where k = " + keyOf(read[which]) + " and c = " + clusteringOf(read[which]));
    };
  };
  auto otherAdds = [&](const char* k, const char* c) {
    return [&, k, c](TfrmCassView*, const std::vector<std::string>&) {
      cql(*conn, std::string("insert into pc (k, c, v) values (") + k + ", " + c + ", 'new')");
    };
  };
  auto windowDeletes = [&](std::size_t which) {
    return [&, which](TfrmCassView* w, const std::vector<std::string>& read) {
      GridModel* grid = w->viewGrid;
      const int k = columnOf(grid, "k"), c = columnOf(grid, "c");
      for (GridRow* r : shownGridRows(*grid))
        if (cellTextOf(r->value(k)) + " " + cellTextOf(r->value(c)) == read[which]) grid->setFocusedRow(r);
      w->bDelRowClick(w->bDelRow);
      answer = true;
      w->bPostChanges->click();
    };
  };
  auto windowAdds = [&](const char* k, const char* c) {
    return [&, k, c](TfrmCassView* w, const std::vector<std::string>&) {
      GridModel* grid = w->viewGrid;
      w->bAddRowClick(w->bAddRow);
      GridRow* added = grid->focusedRow();
      ASSERT_NE(added, nullptr);
      ASSERT_TRUE(grid->setData(grid->indexOf(added, columnOf(grid, "k")), k));
      ASSERT_TRUE(grid->setData(grid->indexOf(added, columnOf(grid, "c")), c));
      ASSERT_TRUE(grid->setData(grid->indexOf(added, columnOf(grid, "v")), "added"));
      answer = true;
      w->bPostChanges->click();
    };
  };
  const std::vector<Case> cases = {
      {"another client deletes a row read", otherDeletes(0)},
      {"another client deletes the last row read", otherDeletes(2)},
      {"another client adds a row in the partition read", otherAdds("1", "-1")},
      {"another client adds a partition", otherAdds("7", "0")},
      {"the window deletes a row read", windowDeletes(1)},
      {"the window adds a row in the partition read", windowAdds("1", "-2")},
      {"the window adds a partition", windowAdds("8", "0")},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    cql(*conn, "drop table if exists pc");
    cql(*conn, "create table pc (k int, c int, v text, primary key (k, c))");
    for (int k : {1, 2, 3})
      for (int c = 0; c < (k == 1 ? 10 : 2); ++c)
        cql(*conn, "insert into pc (k, c, v) values (" + std::to_string(k) + ", " + std::to_string(c) + ", 'x')");
    TfrmCassView* w = open();
    ASSERT_NE(w, nullptr);
    w->seRowLimit->setText("3");
    choose(w, ks, "pc");
    GridModel* grid = w->viewGrid;
    auto shown = [&] {
      std::vector<std::string> out;
      const int k = columnOf(grid, "k"), c = columnOf(grid, "c");
      for (GridRow* r : shownGridRows(*grid)) out.push_back(cellTextOf(r->value(k)) + " " + cellTextOf(r->value(c)));
      return out;
    };
    const std::vector<std::string> read = shown();
    ASSERT_EQ(read.size(), 3u);
    test.change(w, read);
    w->loadView(w->bNextPage);
    w->loadView(w->bLast);
    const std::vector<std::string> after = shown();
    // No row twice.
    std::set<std::string> once(after.begin(), after.end());
    EXPECT_EQ(once.size(), after.size());
    // Every row the server holds is shown, but a row another client added
    // before the rows read (it may be read or not).
    auto intOf = [](const std::string& bytes) {
      int32_t v = 0;
      for (unsigned char b : bytes) v = static_cast<int32_t>((static_cast<uint32_t>(v) << 8) | b);
      return v;
    };
    const cassandra::CqlResult stored = cql(*conn, "select k, c from pc");
    for (const auto& row : stored.rows) {
      const std::string key = std::to_string(intOf(row.columns[0].value)) + " " +
                              std::to_string(intOf(row.columns[1].value));
      if (key == "1 -1") continue;
      EXPECT_EQ(once.count(key), 1u) << key;
    }
    for (const auto& m : messages) EXPECT_TRUE(m.first != TMessageKind::Error) << m.second.toStdString();
    messages.clear();
    frm->mdiArea->closeAllSubWindows();
  }
}

// Keys whose values compare otherwise than their bytes (NaN is not equal to
// itself, -0.0 equals 0.0), on the view page and on the query page: the
// next page and the last-record button pass over the rows read by the key
// as stored, so that every stored row is shown once, and each row of a
// later page is posted to the row it was read from.
TEST_P(CassandraWindow, LaterPagesTellKeysApartByTheirStoredBytes) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  cql(*conn, "create table dk (k double, c float, v text, primary key (k, c))");
  for (const char* k : {"NaN", "-0.0", "0.0", "1.5"})
    for (const char* c : {"NaN", "-0.0", "0.0"})
      cql(*conn, std::string("insert into dk (k, c, v) values (") + k + ", " + c + ", 'x')");
  const auto storedKeys = [&] {
    std::multiset<std::string> keys;
    for (const auto& row : cql(*conn, "select k, c from dk").rows)
      keys.insert(row.columns.at(0).value + "/" + row.columns.at(1).value);
    return keys;
  };
  const std::multiset<std::string> stored = storedKeys();
  ASSERT_EQ(stored.size(), 12u);
  TfrmCassView* w = open();
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("2");
  choose(w, ks, "dk");
  w->mCQL->setPlainText("select * from dk");
  const struct {
    const char* page;
    GridModel* grid;
    std::function<void(QObject*)> load;
    QToolButton *next, *last, *post;
  } pages[] = {
      {"view", w->viewGrid, [w](QObject* b) { w->loadView(b); }, w->bNextPage, w->bLast, w->bPostChanges},
      {"query", w->queryGrid, [w](QObject* b) { w->loadQuery(b); }, w->bNextPage1, w->bLast1,
       w->bPostChanges1},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.page);
    GridModel* grid = p.grid;
    // Read after the view page's post.
    if (grid == w->queryGrid) w->bRun->click();
    ASSERT_EQ(gridRowCount(grid), 2);
    const int k = columnOf(grid, "k"), c = columnOf(grid, "c"), v = columnOf(grid, "v");
    p.load(p.next);
    p.load(p.next);
    EXPECT_EQ(gridRowCount(grid), 6);
    p.load(p.last);
    std::multiset<std::string> shown;
    for (GridRow* r : shownGridRows(*grid))
      shown.insert(cassandraCellBytes(r->value(k), "double", TTextEncoding::UTF8, 2) + "/" +
                   cassandraCellBytes(r->value(c), "float", TTextEncoding::UTF8, 2));
    EXPECT_EQ(shown, stored);
    // Every row shown once: each posts to its own row.
    for (GridRow* r : shownGridRows(*grid)) ASSERT_TRUE(grid->setData(grid->indexOf(r, v), p.page));
    messages.clear();
    answer = true;
    p.post->click();
    ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
    for (const auto& row : cql(*conn, "select v from dk").rows) EXPECT_EQ(row.columns.at(0).value, p.page);
    EXPECT_EQ(storedKeys(), stored);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CassandraWindow, ::testing::Values("cassandra", "cassandra2"));

// A refused login shows its message and opens no window.
class CassandraLogin : public ShellFormsEnv {};

TEST_F(CassandraLogin, ARefusedLoginShowsItsMessage) {
  setDefaultSettings();
  TDBWindowFactory previous = registerDBWindowKind("Cassandra", {});
  registerCassandraWindow();
  auto frm = std::make_unique<TfrmMain>();
  EXPECT_EQ(frm->openDBWindow("Cassandra", configOf("cassandra2", "wrong"), "MDIChildType"), nullptr);
  ASSERT_FALSE(messages.empty());
  // The server's own refusal, as the connector words it.
  EXPECT_TRUE(messages.back().second.startsWith("Error occurred: ")) << messages.back().second.toStdString();
  EXPECT_GT(messages.back().second.size(), 20) << messages.back().second.toStdString();
  frm.reset();
  registerDBWindowKind("Cassandra", std::move(previous));
}

// Every page fits the first-run main window, with a column family shown.
TEST_P(CassandraWindow, EveryPageFitsTheFirstRunWindow) {
  cql(*conn, "create table items (id int, seq int, name text, flag boolean, n bigint, at timestamp, "
             "l list<int>, s set<int>, primary key (id, seq))");
  for (int i = 0; i < 3; ++i)
    cql(*conn, std::string("insert into items (id, seq, name, flag, n) values (").append(std::to_string(i)) +
                   ", 1, 'n', true, 5)");
  rudo::test::useDistinctStyles(*frm);
  // Opened from the connection list.
  auto* w = dynamic_cast<TfrmCassView*>(rudo::test::openFromConnectionList(*frm, configOf(GetParam())));
  ASSERT_NE(w, nullptr);
  choose(w, ks, "items");
  // The query page shows the rows of a query too.
  w->mCQL->setPlainText(QString::fromStdString("SELECT * FROM " + ks + ".items;"));
  w->bRun->click();
  ASSERT_EQ(gridRowCount(w->queryGrid), 3);
  rudo::test::expectWorkspacePagesFit(*frm, w, "cassandra-" + QString::fromStdString(GetParam()));
  rudo::test::expectWorkspaceStyles(*frm, w);
  rudo::test::expectWorkspacePopupsFit(w, "cassandra-" + QString::fromStdString(GetParam()),
                                       {{"popupCreateKeyspace",
                                         [w] {
                                           w->actCreateKeyspace->trigger();
                                           return static_cast<QWidget*>(w->popupCreateKeyspace);
                                         }},
                                        {"popupSaveToJSON", [w] {
                                           w->bSaveJSON->click();
                                           return static_cast<QWidget*>(w->popupSaveToJSON);
                                         }}});
  // The column family's option grid takes the background style.
  EXPECT_EQ(w->tsCFOptions->palette().color(QPalette::Base), frm->styles.cxStyleBackground.color);
}

}  // namespace

namespace {

// A server that stops answering (paused, as a stopped process is) while the
// window pages, posts and runs a statement: each command ends with the
// time-out message (a command's failure reaches the main window's exception
// handler, which shows it), the progress window is gone, the window takes
// input again, a failed post keeps the change, and once the server answers
// again the next commands connect again (a late answer is never read as
// theirs): the post writes, the statement reads.
TEST_P(CassandraWindow, AServerThatStopsAnsweringEndsEachCommandWithTheTimeOut) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  cql(*conn, "create table cf (k int, c int, a text, primary key (k, c))");
  for (int i = 0; i < 5; ++i)
    cql(*conn, std::string("insert into cf (k, c, a) values (").append(std::to_string(i)) + ", 1, 'x')");
  rudo::test::TcpProxy proxy(peerPort(GetParam()));
  const int before = answerTimeoutMs();
  setAnswerTimeoutMs(1000);
  auto* w = openThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("2");
  choose(w, ks, "cf");
  ASSERT_EQ(gridRowCount(w->viewGrid), 2);
  const std::string who = std::string("\"127.0.0.1:").append(std::to_string(proxy.port())) + "\"";
  const std::string timeOut = "The server " + who + " did not answer within 1 s.";
  // What the user is shown of one command: its messages, and its failure.
  auto shown = [&](const std::function<void()>& command) {
    messages.clear();
    try {
      command();
    } catch (const std::exception& e) {
      messages.push_back({TMessageKind::Error, QString::fromUtf8(e.what())});
    }
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.second.toStdString());
    return out;
  };
  auto progressShown = [] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (qobject_cast<TfrmProgress*>(top) && top->isVisible()) return true;
    return false;
  };

  proxy.pause();
  EXPECT_EQ(shown([&] { w->loadView(w->bNextPage); }), std::vector<std::string>{timeOut});
  EXPECT_TRUE(w->isEnabled());
  EXPECT_TRUE(frm->isEnabled());
  EXPECT_FALSE(progressShown());
  proxy.unpause();

  GridRow* row = w->viewGrid->topRow(0);
  ASSERT_NE(row, nullptr);
  w->viewGrid->setValue(row, columnOf(w->viewGrid, "a"), Variant::wideText("changed"));
  w->viewGrid->enableChangeList();
  w->viewGrid->markRowChanged(row);
  answer = true;
  proxy.pause();
  const std::vector<std::string> post = shown([&] { w->bPostChangesClick(w->bPostChanges); });
  ASSERT_FALSE(post.empty());
  EXPECT_NE(post.back().find(timeOut), std::string::npos) << post.back();
  EXPECT_EQ(w->viewGrid->changeList().size(), 1u) << "a failed post keeps the change";
  EXPECT_TRUE(w->isEnabled());
  EXPECT_FALSE(progressShown());
  proxy.unpause();
  // The next commands connect again: the post writes its change, the
  // statement reads the rows.
  EXPECT_EQ(shown([&] { w->bPostChangesClick(w->bPostChanges); }),
            std::vector<std::string>{"Are you sure to post data changes to the current column family?"});
  EXPECT_TRUE(w->viewGrid->changeList().empty());
  w->mCQL->setPlainText(QString::fromStdString("select * from " + ks + ".cf"));
  EXPECT_EQ(shown([&] { w->bRun->click(); }), std::vector<std::string>{});
  EXPECT_EQ(gridRowCount(w->queryGrid), 2);
  int changed = 0;
  for (const auto& stored : cql(*conn, "select a from cf").rows) changed += stored.columns.at(0).value == "changed";
  EXPECT_EQ(changed, 1);
  setAnswerTimeoutMs(before);
}

}  // namespace

namespace {

// Text typed into a cell without leaving it is a change: Refresh, the column
// family's refresh command, a switch of the column family or the keyspace,
// closing the window and quitting ask before dropping it; No keeps it (and
// the pickers as they were), Yes reloads.
TEST_P(CassandraWindow, TextInACellEditorStillOpenIsAskedAboutBeforeItIsDropped) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  cql(*conn, "create table cf (k int primary key, a text)");
  cql(*conn, "create table cf2 (k int primary key, a text)");
  for (int i = 0; i < 3; ++i)
    cql(*conn, std::string("insert into cf (k, a) values (").append(std::to_string(i)) + ", 'x')");
  TfrmCassView* w = open();
  ASSERT_NE(w, nullptr);
  choose(w, ks, "cf");
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 3);
  const int a = columnOf(grid, "a");
  QMdiSubWindow* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
  const rudo::test::UnpostedTextCheck check{*frm, w, messages, answer};
  auto pickIn = [](QComboBox* picker, const std::string& name) {
    const int i = picker->findText(QString::fromStdString(name));
    ASSERT_GE(i, 0) << name;
    picker->setCurrentIndex(i);
    emit picker->activated(i);
  };
  const struct {
    const char* what;
    std::function<void()> act;
    const char* ending;
  } actions[] = {
      {"refresh", [&] { w->bRefresh->click(); }, "continue?"},
      {"refresh column family", [&] { w->actRefreshCF->trigger(); }, "continue?"},
      {"switch column family", [&] { pickIn(w->cbCasColFamily, "cf2"); }, "continue?"},
      {"switch keyspace", [&] { pickIn(w->cbCasKeySpace, "system"); }, "continue?"},
      {"close", [&] { sub->close(); }, "close the window?"},
      {"quit", [&] { frm->actExit->trigger(); }, "exit?"},
  };
  for (const auto& act : actions) check.expectKeptOnNo(act.what, act.act, 1, a, "typed", act.ending);
  // The kept rows still post to the column family they came from.
  check.type(1, a, "kept");
  answer = true;
  w->bPostChangesClick(w->bPostChanges);
  EXPECT_TRUE(grid->changeList().empty());
  EXPECT_EQ(cql(*conn, "select a from cf where a = 'kept' allow filtering").rows.size(), 1u);

  check.answerYes([&] { w->bRefresh->click(); }, 1, a, "dropped", "continue?");
  EXPECT_TRUE(grid->changeList().empty());
  EXPECT_EQ(cellTextOf(check.rowAt(1, 0)->value(a)), "kept");
  check.answerYes([&] { pickIn(w->cbCasColFamily, "cf2"); }, 1, a, "dropped", "continue?");
  EXPECT_EQ(w->selectedColumnFamily(), "cf2");
  EXPECT_EQ(gridRowCount(grid), 0);
  EXPECT_TRUE(cql(*conn, "select a from cf where a = 'dropped' allow filtering").rows.empty());
}

// The column family or keyspace the rows were read from, dropped while a
// typed change is kept (No to the question about it): the change stays,
// marked and unposted, and the pickers show neither what is gone nor the
// column families of a keyspace that is gone.
TEST_P(CassandraWindow, ADroppedTargetIsNotShownAgainWhenTheChangesAreKept) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  const struct {
    const char* what;
    QAction* TfrmCassView::*drop;
    bool keyspace;
  } cases[] = {{"column family", &TfrmCassView::actDropCF, false},
               {"keyspace", &TfrmCassView::actDropKeyspace, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fillCf(2);
    TfrmCassView* w = openOn("cf");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(gridRowCount(w->viewGrid), 2);
    const rudo::test::UnpostedTextCheck check{*frm, w, messages, answer};
    check.expectDroppedAndKept([&] { (w->*c.drop)->trigger(); }, 1, columnOf(w->viewGrid, "a"), "kept",
                               QString::fromStdString(c.keyspace ? ks : "cf"));
    EXPECT_EQ(w->cbCasColFamily->currentIndex(), -1);
    EXPECT_EQ(w->cbCasColFamily->findText("cf"), -1);
    if (c.keyspace) {
      const auto listed = readCassandraKeyspaces(*conn, cassandra::ConsistencyLevel::ONE);
      EXPECT_EQ(std::find(listed.begin(), listed.end(), ks), listed.end());
    } else {
      EXPECT_EQ(w->cbCasKeySpace->currentText().toStdString(), ks);
      EXPECT_TRUE(readCassandraColumnFamilies(*conn, ks, cassandra::ConsistencyLevel::ONE).empty());
    }
    answer = true;
    qobject_cast<QMdiSubWindow*>(w->parentWidget())->close();
    QTest::qWait(10);
    messages.clear();
  }
}

}  // namespace

namespace {

using rudo::test::anyMessageHolds;

// Opening a window on a server that accepts and never answers: while the
// server is waited for, another window takes a click and repaints, and
// Cancel ends the wait at once with no window and no message.
TEST_P(CassandraWindow, OpeningOnASilentServerCanBeCancelledWhileTheProgramStaysUsable) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  rudo::test::SilentPeer silent;
  nlohmann::ordered_json c = nlohmann::ordered_json::parse(configOf(GetParam()));
  c["port"] = silent.port();
  rudo::test::ServerWaitCheck wait("Connecting to the Cassandra server...");
  messages.clear();
  EXPECT_EQ(frm->openDBWindow("Cassandra", c.dump(), "MDIChildType"), nullptr);
  wait.expectSeen();
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(frm->mdiArea->subWindowList().isEmpty());
  EXPECT_TRUE(frm->isEnabled());
}

// A server that pauses (as a stopped process does) while the window
// refreshes, runs a statement, posts, creates a keyspace from its pop-up and
// lists another keyspace's column families: during each wait another window
// takes a click and repaints, Cancel ends it with a message that says so,
// and the window stays usable; once the server answers again, the same
// window connects again and posts (read back from the server).
// A schema command whose answer is lost (the server did it): the schema is
// read back before anything is said. After a Cancel as after a time-out the
// keyspace or column family list read back settles it (after a Cancel on a
// wait of its own). The server's own time-out
// (TimedOutException, the command done or not) is settled the same way.
// What a truncation did cannot be read back: it is told as unknown.
TEST_P(CassandraWindow, ASchemaCommandWhoseAnswerIsLostIsSettledByTheSchema) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  const std::string dropped = uniqueName("gone"), timedOut = uniqueName("late"),
                    serverDropped = uniqueName("done"), serverKept = uniqueName("kept"),
                    unread = uniqueName("unread");
  for (const std::string& k : {dropped, timedOut, serverDropped, serverKept, unread})
    cql(*conn,
        "create keyspace " + k + " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
  const std::string made = uniqueName("made");
  for (const char* t : {"t3", "t4", "t5", "t6", "t7", "t8"}) {
    cql(*conn, std::string("create table ") + t + " (a int primary key, b text)");
    cql(*conn, std::string("insert into ") + t + " (a, b) values (1, 'x')");
  }
  rudo::test::TcpProxy proxy(peerPort(GetParam()));
  const int before = answerTimeoutMs();
  setAnswerTimeoutMs(1000);
  auto* w = openThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  const std::string timeOut =
      "The server \"127.0.0.1:" + std::to_string(proxy.port()) + "\" did not answer within 1 s.";
  const std::string cancelled = kThriftCallCancelled;
  const std::string serverTimeOut = cassandra::TimedOutException().what();
  auto pickKeyspace = [&](const std::string& k) {
    const int i = w->cbCasKeySpace->findText(QString::fromStdString(k));
    ASSERT_GE(i, 0) << k;
    w->cbCasKeySpace->setCurrentIndex(i);
    emit w->cbCasKeySpace->activated(i);
  };
  auto keyspaces = [&] { return readCassandraKeyspaces(*conn, cassandra::ConsistencyLevel::ONE); };
  auto tables = [&] { return readCassandraColumnFamilies(*conn, ks, cassandra::ConsistencyLevel::ONE); };
  // The design page filled for a column family of one int key, and applied.
  auto applyNewColumnFamily = [&](const char* name) {
    w->actCreateCF->trigger();
    w->eColFamilyName->setText(name);
    w->eColName->setText("id");
    w->cbColType->setCurrentText("int");
    w->cbColTypeChange();
    w->cbPrimaryKey->setChecked(true);
    w->bDSAdd->click();
    w->bCFApply->click();
  };
  auto holds = [](const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  // The design page of the picked column family (opened unless `open` is
  // false) with an int column added, and applied.
  auto addColumnInDesign = [&](const char* name, bool open = true) {
    if (open) w->actAlterCF->trigger();
    w->eColName->setText(name);
    w->cbColType->setCurrentText("int");
    w->cbColTypeChange();
    w->cbPrimaryKey->setChecked(false);
    w->bDSAdd->click();
    w->bCFApply->click();
  };
  auto designHolds = [&](const std::string& table, const std::string& column) {
    for (const auto& c : readColumnFamilyDesign(*conn, ks, table, cassandra::ConsistencyLevel::ONE))
      if (c.name == column) return true;
    return false;
  };
  // Cancel during the wait, the answer time-out, or the server's own
  // time-out after it did the command or without doing it.
  enum class Lost { Cancel, TimeOut, ServerTimeOutDone, ServerTimeOutNotDone };
  const struct {
    const char* what;
    std::function<void()> pick, act;
    std::string held;  // a part of the statement whose answer is lost
    Lost lost;
    std::vector<std::string> said;
    std::function<bool()> stored;  // what the server holds afterwards is as the case says
    std::function<bool()> listed;  // the window's picker holds the name afterwards
    std::string readBackHeld = {};  // with Lost::Cancel: the read back's wait is cancelled too
  } cases[] = {
      {"drop keyspace cancelled",
       [&] { pickKeyspace(dropped); },
       [&] { w->actDropKeyspace->trigger(); },
       "drop keyspace",
       Lost::Cancel,
       {"Are you sure to drop keyspace " + dropped + " ?", "Keyspace " + dropped + " has been dropped."},
       [&] { return !holds(keyspaces(), dropped); },
       [&] { return w->cbCasKeySpace->findText(QString::fromStdString(dropped)) < 0; }},
      {"drop keyspace cancelled, and its read back cancelled too",
       [&] { pickKeyspace(unread); },
       [&] { w->actDropKeyspace->trigger(); },
       "drop keyspace",
       Lost::Cancel,
       {"Are you sure to drop keyspace " + unread + " ?", "Whether the keyspace " + unread +
                                                              " was dropped is unknown (" + cancelled +
                                                              "); it could not be read back."},
       [&] { return !holds(keyspaces(), unread); },
       [&] { return w->cbCasKeySpace->findText(QString::fromStdString(unread)) >= 0; },
       "system_schema.keyspaces"},
      {"drop column family cancelled",
       [&] { choose(w, ks, "t8"); },
       [&] { w->actDropCF->trigger(); },
       "drop columnfamily",
       Lost::Cancel,
       {"Are you sure to drop column family t8 ?", "Column family t8 has been dropped."},
       [&] { return !holds(tables(), "t8"); },
       [&] { return w->cbCasColFamily->findText("t8") < 0; }},
      {"create column family cancelled",
       [&] { choose(w, ks, "t4"); },
       [&] { applyNewColumnFamily("awaited"); },
       "create columnfamily",
       Lost::Cancel,
       {"Column family awaited has been created."},
       [&] { return holds(tables(), "awaited"); },
       [&] { return w->cbCasColFamily->findText("awaited") >= 0; }},
      {"drop keyspace timed out",
       [&] { pickKeyspace(timedOut); },
       [&] { w->actDropKeyspace->trigger(); },
       "drop keyspace",
       Lost::TimeOut,
       {"Are you sure to drop keyspace " + timedOut + " ?", "Keyspace " + timedOut + " has been dropped."},
       [&] { return !holds(keyspaces(), timedOut); },
       [&] { return w->cbCasKeySpace->findText(QString::fromStdString(timedOut)) < 0; }},
      {"drop keyspace done, the server timed out",
       [&] { pickKeyspace(serverDropped); },
       [&] { w->actDropKeyspace->trigger(); },
       "drop keyspace " + serverDropped,
       Lost::ServerTimeOutDone,
       {"Are you sure to drop keyspace " + serverDropped + " ?",
        "Keyspace " + serverDropped + " has been dropped."},
       [&] { return !holds(keyspaces(), serverDropped); },
       [&] { return w->cbCasKeySpace->findText(QString::fromStdString(serverDropped)) < 0; }},
      {"drop keyspace not done, the server timed out",
       [&] { pickKeyspace(serverKept); },
       [&] { w->actDropKeyspace->trigger(); },
       "drop keyspace " + serverKept,
       Lost::ServerTimeOutNotDone,
       {"Are you sure to drop keyspace " + serverKept + " ?",
        "The keyspace " + serverKept + " was not dropped (" + serverTimeOut + ")."},
       [&] { return holds(keyspaces(), serverKept); },
       [&] { return w->cbCasKeySpace->findText(QString::fromStdString(serverKept)) >= 0; }},
      {"drop column family timed out",
       [&] { choose(w, ks, "t3"); },
       [&] { w->actDropCF->trigger(); },
       "drop columnfamily",
       Lost::TimeOut,
       {"Are you sure to drop column family t3 ?", "Column family t3 has been dropped."},
       [&] { return !holds(tables(), "t3"); },
       [&] { return w->cbCasColFamily->findText("t3") < 0; }},
      {"truncate timed out",
       [&] { choose(w, ks, "t4"); },
       [&] { w->actTruncateCF->trigger(); },
       "truncate",
       Lost::TimeOut,
       {"Are you sure tu truncate column family " + ks + ".t4 ?",
        "Whether the column family " + ks + ".t4 was truncated is unknown (" + timeOut + ")."},
       [&] { return cql(*conn, "select * from t4").rows.empty(); },
       [&] { return w->cbCasColFamily->findText("t4") >= 0; }},
      {"truncate, the server timed out",
       [&] { choose(w, ks, "t5"); },
       [&] { w->actTruncateCF->trigger(); },
       "truncate " + ks + ".t5",
       Lost::ServerTimeOutDone,
       {"Are you sure tu truncate column family " + ks + ".t5 ?",
        "Whether the column family " + ks + ".t5 was truncated is unknown (" + serverTimeOut + ")."},
       [&] { return cql(*conn, "select * from t5").rows.empty(); },
       [&] { return w->cbCasColFamily->findText("t5") >= 0; }},
      {"drop column family, its keyspace selection cancelled",
       [&] { choose(w, ks, "t6"); },
       [&] { w->actDropCF->trigger(); },
       "set_keyspace",
       Lost::Cancel,
       {"Are you sure to drop column family t6 ?",
        "The column family t6 was not dropped (" + cancelled + ")."},
       [&] { return holds(tables(), "t6"); },
       [&] { return w->cbCasColFamily->findText("t6") >= 0; }},
      {"create column family, its keyspace selection timed out",
       [&] { choose(w, ks, "t6"); },
       [&] {
         applyNewColumnFamily("unsent");
         w->bCFCancel->click();
       },
       "set_keyspace",
       Lost::TimeOut,
       {"The column family unsent was not created (" + timeOut + ")."},
       [&] { return !holds(tables(), "unsent"); },
       [&] { return w->cbCasColFamily->findText("unsent") < 0; }},
      {"create column family timed out",
       [&] { choose(w, ks, "t4"); },
       [&] { applyNewColumnFamily("fresh"); },
       "create columnfamily",
       Lost::TimeOut,
       {"Column family fresh has been created."},
       [&] { return holds(tables(), "fresh"); },
       [&] { return w->cbCasColFamily->findText("fresh") >= 0; }},
      {"truncate done, the column family's reload timed out",
       [&] { choose(w, ks, "t7"); },
       [&] { w->actTruncateCF->trigger(); },
       "select * from t7",
       Lost::TimeOut,
       {"Are you sure tu truncate column family " + ks + ".t7 ?", "Column family has been truncated.",
        timeOut},
       [&] { return cql(*conn, "select * from t7").rows.empty(); },
       [&] { return w->cbCasColFamily->findText("t7") >= 0; }},
      {"alter column family cancelled",
       [&] { choose(w, ks, "t6"); },
       [&] { addColumnInDesign("c"); },
       "alter columnfamily",
       Lost::Cancel,
       {"Column family t6 has been altered."},
       [&] { return designHolds("t6", "c"); },
       [&] { return w->cbCasColFamily->findText("t6") >= 0; }},
      {"alter column family not done, the server timed out",
       [&] { choose(w, ks, "t6"); },
       [&] { addColumnInDesign("d"); },
       "alter columnfamily t6 add d",
       Lost::ServerTimeOutNotDone,
       {"The column family t6 was not altered (" + serverTimeOut + ")."},
       [&] { return !designHolds("t6", "d"); },
       [&] { return w->cbCasColFamily->findText("t6") >= 0; }},
      // Nothing of the alteration went out: Apply's reading of the column
      // family's columns got no answer.
      {"alter column family, its reading of the columns cancelled",
       [&] {
         choose(w, ks, "t6");
         w->actAlterCF->trigger();
       },
       [&] { addColumnInDesign("e", false); },
       "system_schema.columns",
       Lost::Cancel,
       {"The column family t6 was not altered (" + cancelled + ")."},
       [&] { return !designHolds("t6", "e"); },
       [&] { return w->cbCasColFamily->findText("t6") >= 0; }},
      {"create keyspace, the read of its column families timed out",
       [] {},
       [&] {
         w->actCreateKeyspace->trigger();
         w->eKeyspaceName->setText(QString::fromStdString(made));
         w->popupCreateKeyspaceButtonClick(1);
       },
       "system_schema.tables",
       Lost::TimeOut,
       {"Keyspace " + made + " has been created.", timeOut},
       [&] { return holds(keyspaces(), made); },
       [&] { return w->cbCasKeySpace->findText(QString::fromStdString(made)) >= 0; }},
  };
  answer = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.pick();
    messages.clear();
    if (c.lost == Lost::Cancel) {
      rudo::test::postWithAnswerLost(proxy, c.held, "Waiting for the Cassandra server...", c.act, messages,
                                     c.readBackHeld);
    } else if (c.lost != Lost::TimeOut) {
      cql(*conn,
          (c.lost == Lost::ServerTimeOutDone ? "-- time out after running: " : "-- time out: ") + c.held);
      rudo::test::runAsUserCommand(c.act, messages);
    } else {
      proxy.holdAnswerTo(c.held, 3000);
      rudo::test::runAsUserCommand(c.act, messages);
      proxy.holdAnswerTo("", 0);
    }
    std::vector<std::string> said;
    for (const auto& m : messages) said.push_back(m.second.toStdString());
    EXPECT_EQ(said, c.said);
    EXPECT_TRUE(c.stored());
    EXPECT_TRUE(c.listed());
    EXPECT_TRUE(w->isEnabled());
  }
  setAnswerTimeoutMs(before);
}

// A schema command on a server that has gone away (the window's connection
// ended at an earlier command and cannot open again): nothing was sent, so
// the command is told as not done, and the keyspace, the column family and
// their rows stay as they were.
TEST_P(CassandraWindow, ASchemaCommandOnAServerThatIsGoneIsToldAsNotDone) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  const std::string kept = uniqueName("kept");
  cql(*conn,
      "create keyspace " + kept + " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
  fillCf(2);
  rudo::test::TcpProxy proxy(peerPort(GetParam()));
  auto* w = openThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  choose(w, ks, "cf");
  proxy.stop();
  answer = true;
  // The connection ends at this one.
  messages.clear();
  rudo::test::runAsUserCommand([&] { w->bRefresh->click(); }, messages);
  ASSERT_FALSE(messages.empty());
  const struct {
    const char* what;
    std::function<void()> act;
    std::string said;  // the start of the second message
  } cases[] = {
      {"truncate", [&] { w->actTruncateCF->trigger(); },
       "The column family " + ks + ".cf was not truncated ("},
      {"drop keyspace",
       [&] {
         const int k = w->cbCasKeySpace->findText(QString::fromStdString(kept));
         ASSERT_GE(k, 0);
         const QSignalBlocker block(w->cbCasKeySpace);
         w->cbCasKeySpace->setCurrentIndex(k);
         w->actDropKeyspace->trigger();
       },
       "The keyspace " + kept + " was not dropped ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    rudo::test::runAsUserCommand(c.act, messages);
    ASSERT_EQ(messages.size(), 2u) << messages.back().second.toStdString();
    EXPECT_EQ(messages[1].first, TMessageKind::Error);
    EXPECT_TRUE(messages[1].second.startsWith(QString::fromStdString(c.said)))
        << messages[1].second.toStdString();
    EXPECT_TRUE(w->isEnabled());
  }
  EXPECT_GE(w->cbCasKeySpace->findText(QString::fromStdString(kept)), 0);
  proxy.resume();
  EXPECT_EQ(cql(*conn, "select * from cf").rows.size(), 2u);
  const auto listed = readCassandraKeyspaces(*conn, cassandra::ConsistencyLevel::ONE);
  EXPECT_NE(std::find(listed.begin(), listed.end(), kept), listed.end());
}

// A statement run from the query page whose answer is lost may have been
// done: its outcome is told as unknown, not as a failure, and the pickers
// are read again as after a schema change (after a Cancel nothing more is
// read, and nothing more is said). A select that gets no answer wrote
// nothing: it stays an error.
TEST_P(CassandraWindow, AQueryStatementWhoseAnswerIsLostIsToldAsUnknown) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  cql(*conn, "create table t (a int primary key, b text)");
  rudo::test::TcpProxy proxy(peerPort(GetParam()));
  const int before = answerTimeoutMs();
  setAnswerTimeoutMs(1000);
  auto* w = openThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  choose(w, ks, "t");
  const std::string timeOut =
      "The server \"127.0.0.1:" + std::to_string(proxy.port()) + "\" did not answer within 1 s.";
  const auto unknown = [](const std::string& why) {
    return "Whether the CQL statement was executed is unknown (" + why + ").";
  };
  const auto tables = [&] {
    return readCassandraColumnFamilies(*conn, ks, cassandra::ConsistencyLevel::ONE);
  };
  const struct {
    const char* what;
    std::string statement;
    const char* held;  // a part of the statement whose answer is lost
    bool cancel;       // Cancel during the wait, else a time-out
    std::vector<std::string> said;
    std::function<bool()> stored;  // what the server holds afterwards is as the case says
    std::function<bool()> listed;  // the window's column family picker is as the case says
  } cases[] = {
      {"create table timed out",
       "create table fresh (a int primary key)",
       "create table fresh",
       false,
       {unknown(timeOut)},
       [&] {
         const auto names = tables();
         return std::find(names.begin(), names.end(), "fresh") != names.end();
       },
       [&] { return w->cbCasColFamily->findText("fresh") >= 0; }},
      {"insert cancelled",
       "insert into t (a, b) values (1, 'cancelled')",
       "'cancelled'",
       true,
       {unknown(kThriftCallCancelled)},
       [&] { return cql(*conn, "select b from t where a = 1").rows.size() == 1; },
       [&] { return w->cbCasColFamily->findText("t") >= 0; }},
      {"update timed out",
       "update t set b = 'late' where a = 2",
       "'late'",
       false,
       {unknown(timeOut)},
       [&] { return cql(*conn, "select b from t where a = 2").rows.size() == 1; },
       [&] { return w->cbCasColFamily->findText("fresh") >= 0; }},
      {"select timed out",
       "select * from t where a = 3",
       "where a = 3",
       false,
       {timeOut},
       [] { return true; },
       [&] { return w->cbCasColFamily->findText("fresh") >= 0; }},
  };
  answer = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    w->mCQL->setPlainText(QString::fromStdString(c.statement));
    const auto run = [&] { w->bRun->click(); };
    messages.clear();
    if (c.cancel) {
      rudo::test::postWithAnswerLost(proxy, c.held, "", run, messages);
    } else {
      proxy.holdAnswerTo(c.held, 3000);
      rudo::test::runAsUserCommand(run, messages);
      proxy.holdAnswerTo("", 0);
    }
    std::vector<std::string> said;
    for (const auto& m : messages) said.push_back(m.second.toStdString());
    EXPECT_EQ(said, c.said);
    EXPECT_TRUE(c.stored());
    EXPECT_TRUE(c.listed());
    EXPECT_TRUE(w->isEnabled());
  }
  setAnswerTimeoutMs(before);
}

TEST_P(CassandraWindow, CommandsOnAPausedServerCanBeCancelledAndTheWindowPostsOnceItAnswers) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  fillCf(3);
  rudo::test::TcpProxy proxy(peerPort(GetParam()));
  auto* w = openThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  choose(w, ks, "cf");
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 3);
  const int a = columnOf(grid, "a");
  w->mCQL->setPlainText(QString::fromStdString("select * from " + ks + ".cf"));
  auto change = [&](const char* text) {
    GridRow* row = grid->topRow(0);
    ASSERT_TRUE(grid->setData(grid->indexOf(row, a), text));
  };
  const struct {
    const char* what;
    std::function<void()> act;
    QString status;  // empty: the load's own progress window
  } commands[] = {
      {"post", [&] { w->bPostChanges->click(); }, "Waiting for the Cassandra server..."},
      {"refresh", [&] { w->bRefresh->click(); }, ""},
      {"run", [&] { w->bRun->click(); }, ""},
      // Asked from its pop-up, which is put away for the wait.
      {"create keyspace",
       [&] {
         w->bCreateKeySpace->click();
         w->eKeyspaceName->setText(QString::fromStdString(ks + "_w"));
         for (QPushButton* b : w->popupCreateKeyspace->findChildren<QPushButton*>())
           if (b->text() == "Create") b->click();
       },
       "Waiting for the Cassandra server..."},
      {"switch keyspace",
       [&] {
         const int k = w->cbCasKeySpace->findText("system");
         w->cbCasKeySpace->setCurrentIndex(k);
         emit w->cbCasKeySpace->activated(k);
       },
       "Waiting for the Cassandra server..."},
  };
  answer = true;
  change("cancelled");
  for (const auto& command : commands) {
    SCOPED_TRACE(command.what);
    const bool create = std::string(command.what) == "create keyspace";
    proxy.pause();
    // A creation cancelled in its wait reads the keyspaces back on a wait
    // of its own, cancelled as well (taken once the first wait has ended).
    QElapsedTimer sinceCancel;
    rudo::test::ServerWaitCheck wait(command.status, [&] { sinceCancel.start(); });
    std::optional<rudo::test::ServerWaitCheck> readBack;
    if (create) {
      readBack.emplace(command.status);
      readBack->ready = [&] { return sinceCancel.isValid() && sinceCancel.elapsed() > 200; };
    }
    messages.clear();
    rudo::test::runAsUserCommand(command.act, messages);
    wait.expectSeen();
    if (readBack) readBack->expectSeen();
    EXPECT_TRUE(anyMessageHolds(messages, kThriftCallCancelled))
        << (messages.empty() ? "" : messages.back().second.toStdString());
    if (create) {
      EXPECT_TRUE(anyMessageHolds(messages, "; it could not be read back."))
          << (messages.empty() ? "" : messages.back().second.toStdString());
    }
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(frm->isEnabled());
    if (create) {
      // Shown again where it was, with the name the user typed.
      EXPECT_TRUE(w->popupCreateKeyspace->isVisible());
      EXPECT_EQ(w->eKeyspaceName->text().toStdString(), ks + "_w");
      w->popupCreateKeyspace->hide();
    }
    proxy.unpause();
    // The user's next click comes from the event loop, where a cancelled
    // command's mark ends.
    QCoreApplication::processEvents();
    if (std::string(command.what) != "post") continue;
    // The cancelled post kept its change; posted again, it is stored.
    ASSERT_EQ(grid->changeList().size(), 1u);
    change("posted");
    const std::string key = cellTextOf(grid->topRow(0)->value(columnOf(grid, "k")));
    messages.clear();
    w->bPostChanges->click();
    ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();  // the question only
    EXPECT_TRUE(grid->changeList().empty());
    const auto stored = cql(*conn, "select a from cf where k = " + key).rows;
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].columns.at(0).value, "posted");
  }
  // A creation that came late is not kept.
  try {
    cql(*conn, "drop keyspace " + ks + "_w");
  } catch (const std::exception&) {
  }
  // The loads read again once the server answers.
  choose(w, ks, "cf");
  w->pc->setCurrentWidget(w->tsView);
  messages.clear();
  w->bRefresh->click();
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(gridRowCount(grid), 3);
}

// A further page (next page, last record) whose answer never comes, the
// wait cancelled, leaves the rows shown as they were: a change typed before
// it is still there to post, the rows can still be edited, and the status
// line still counts the rows shown. The page had taken the page's rows for
// none that could be edited, so the change could be neither posted nor
// undone, and the status line said no row was loaded.
TEST_P(CassandraWindow, AFurtherPageCancelledInItsWaitKeepsTheRowsShownEditable) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  fillCf(5);
  rudo::test::TcpProxy proxy(peerPort(GetParam()));
  auto* w = openThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("2");
  struct Case {
    const char* page;
    std::function<void()> load;
    GridModel* grid;
    QToolButton* further;
    QToolButton* post;
    QWidget* editPanel;
  };
  const std::vector<Case> cases = {
      {"view next page", [&] { choose(w, ks, "cf"); }, w->viewGrid, w->bNextPage, w->bPostChanges,
       w->pViewHeader},
      {"view last record", [&] { choose(w, ks, "cf"); }, w->viewGrid, w->bLast, w->bPostChanges,
       w->pViewHeader},
      {"query next page",
       [&] {
         w->mCQL->setPlainText(QString::fromStdString("select * from " + ks + ".cf"));
         w->bRun->click();
       },
       w->queryGrid, w->bNextPage1, w->bPostChanges1, w->pQueryHeader},
  };
  answer = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    messages.clear();
    c.load();
    ASSERT_TRUE(messages.empty()) << lastMessage();
    GridModel* grid = c.grid;
    ASSERT_EQ(gridRowCount(grid), 2);
    const int a = columnOf(grid, "a"), k = columnOf(grid, "k");
    GridRow* first = grid->topRow(0);
    const std::string key = cellTextOf(first->value(k));
    ASSERT_TRUE(grid->setData(grid->indexOf(first, a), "before"));
    const std::string status = w->sbStatusPanel0->text().toStdString();

    proxy.pause();
    rudo::test::ServerWaitCheck wait("");
    messages.clear();
    rudo::test::runAsUserCommand([&] { c.further->click(); }, messages);
    wait.expectSeen();
    EXPECT_TRUE(anyMessageHolds(messages, kThriftCallCancelled)) << lastMessage();
    proxy.unpause();
    QCoreApplication::processEvents();

    EXPECT_EQ(gridRowCount(grid), 2);
    EXPECT_EQ(w->sbStatusPanel0->text().toStdString(), status);
    EXPECT_TRUE(c.editPanel->isEnabled());
    EXPECT_TRUE(c.post->isEnabled());
    EXPECT_EQ(grid->changeList().size(), 1u);
    // Another row is still edited as the user types, and both are posted.
    GridRow* second = grid->topRow(2);
    const std::string otherKey = cellTextOf(second->value(k));
    EXPECT_TRUE(grid->setData(grid->indexOf(second, a), "after"));
    messages.clear();
    c.post->click();
    ASSERT_EQ(messages.size(), 1u) << lastMessage();  // the question only
    EXPECT_TRUE(grid->changeList().empty());
    EXPECT_EQ(storedCells("a", std::stoi(key)), std::vector<std::string>{"before"});
    EXPECT_EQ(storedCells("a", std::stoi(otherKey)), std::vector<std::string>{"after"});
    cql(*conn, "update cf set a = 'x' where k = " + key);
    cql(*conn, "update cf set a = 'x' where k = " + otherKey);

    // A further page whose answer comes late (the window waits, disabled)
    // adds its rows, and every row can still be edited.
    const int holds = proxy.holdsTaken();
    proxy.holdAnswerTo("select * from", 1500);
    messages.clear();
    c.further->click();
    EXPECT_TRUE(messages.empty()) << lastMessage();
    EXPECT_EQ(proxy.holdsTaken(), holds + 1);
    ASSERT_GE(gridRowCount(grid), 4);
    EXPECT_TRUE(grid->setData(grid->indexOf(grid->topRow(6), a), "late"));
    EXPECT_EQ(grid->changeList().size(), 1u);
    (grid == w->viewGrid ? w->bUndoChanges : w->bUndoChanges1)->click();
  }
}

// A post of eight hundred changed rows (new rows first, then changed ones)
// shows its progress and is cancelled part-way between two rows: the rows
// the window unmarked are stored as they show, the rows still marked are
// stored as before (or not at all), and posting again stores the rest.
TEST_P(CassandraWindow, ACancelledLongPostKeepsTheUnsentRowsMarked) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  fillCf(600);
  TfrmCassView* w = open();
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("0");
  choose(w, ks, "cf");
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 600);
  const int k = columnOf(grid, "k"), a = columnOf(grid, "a");
  struct Change {
    GridRow* row;
    int key;
    std::string before, after;  // before empty: a new row
  };
  std::vector<Change> changes;
  for (int key = 0; key < 600; ++key) {
    GridRow* row = rowWithKey(grid, k, key);
    ASSERT_NE(row, nullptr);
    const std::string after = "changed-" + std::to_string(key);
    ASSERT_TRUE(grid->setData(grid->indexOf(row, a), QString::fromStdString(after)));
    changes.push_back({row, key, "x", after});
  }
  for (int key = 1000; key < 1200; ++key) {
    w->bAddRow->click();
    GridRow* row = grid->focusedRow();
    ASSERT_NE(row, nullptr);
    const std::string after = "added-" + std::to_string(key);
    ASSERT_TRUE(grid->setData(grid->indexOf(row, k), QString::number(key)));
    ASSERT_TRUE(grid->setData(grid->indexOf(row, a), QString::fromStdString(after)));
    changes.push_back({row, key, "", after});
  }
  ASSERT_EQ(grid->changeList().size(), 800u);
  answer = true;
  messages.clear();
  {
    rudo::test::OnProgressStatus between("Post Progress :: 100 of 800");
    w->bPostChanges->click();
    EXPECT_TRUE(between.seen());
  }
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].first, TMessageKind::Information);
  EXPECT_EQ(
      messages[1].second,
      "The post was cancelled. 100 of 800 changed rows were posted; 700 were not sent and stay marked.");
  EXPECT_TRUE(w->isEnabled());
  EXPECT_TRUE(frm->isEnabled());
  const std::vector<GridRow*> list = grid->changeList();
  const std::set<const GridRow*> marked(list.begin(), list.end());
  EXPECT_EQ(marked.size(), 700u);
  for (const Change& c : changes) {
    SCOPED_TRACE(c.key);
    const std::vector<std::string> stored = storedCells("a", c.key);
    if (!marked.count(c.row))
      EXPECT_EQ(stored, std::vector<std::string>{c.after});
    else if (c.before.empty())
      EXPECT_TRUE(stored.empty());
    else
      EXPECT_EQ(stored, std::vector<std::string>{c.before});
  }

  // Posted again: every row as it shows.
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  EXPECT_TRUE(grid->changeList().empty());
  for (const Change& c : changes)
    EXPECT_EQ(storedCells("a", c.key), std::vector<std::string>{c.after}) << c.key;
}

// A post cancelled while its update waits for the answer (the update
// reached the server): the row keeps its marks, and what the user does with
// the row next is posted onto that update as the row's own, never as
// another client's change. Another client's change after it is still a
// conflict.
TEST_P(CassandraWindow, ARowChangedAgainAfterAnUnansweredWriteIsPostedAsItsOwn) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  cql(*conn, "create table cf (k int primary key, a text, b text)");
  for (int i = 0; i < 5; ++i)
    cql(*conn, "insert into cf (k, a, b) values (" + std::to_string(i) + ", 'a" + std::to_string(i) + "', 'b" +
                   std::to_string(i) + "')");
  rudo::test::TcpProxy proxy(peerPort(GetParam()));
  auto* w = openThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  choose(w, ks, "cf");
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 5);
  const int k = columnOf(grid, "k"), a = columnOf(grid, "a"), b = columnOf(grid, "b");
  const auto rowOf = [&](int key) { return rowWithKey(grid, k, key); };
  using Cells = std::vector<std::string>;  // a, b as stored
  const auto storedRow = [&](int key) { return storedCells("a, b", key); };
  const std::string conflict =
      " has been changed by another client since it was read; nothing has been written. Refresh the rows and "
      "make the change again.";
  struct Case {
    const char* what;
    int key;
    std::function<void(GridRow*)> next;  // the user's next step on the row, after the lost answer
    Cells stored;                        // the row as stored after the second post (empty: gone)
    std::string message;                 // the second post's error, or empty
  };
  const std::vector<Case> cases = {
      {"another cell", 0, [&](GridRow* row) { ASSERT_TRUE(grid->setData(grid->indexOf(row, b), "second")); },
       {"first-write", "second"}, ""},
      {"the same cell", 1, [&](GridRow* row) { ASSERT_TRUE(grid->setData(grid->indexOf(row, a), "third")); },
       {"third", "b1"}, ""},
      {"the cell typed back as read", 2,
       [&](GridRow* row) {
         ASSERT_TRUE(grid->setData(grid->indexOf(row, a), "a2"));
         ASSERT_TRUE(grid->setData(grid->indexOf(row, b), "second"));
       },
       {"a2", "second"}, ""},
      {"the row deleted", 3,
       [&](GridRow* row) {
         w->tlView->setCurrentIndex(grid->indexOf(row, a));
         w->bDelRow->click();
       },
       {}, ""},
      {"another client's change since", 4,
       [&](GridRow* row) {
         cql(*conn, "update cf set a = 'theirs' where k = 4");
         ASSERT_TRUE(grid->setData(grid->indexOf(row, b), "second"));
       },
       {"theirs", "b4"}, "The row (k = 4)" + conflict},
  };
  answer = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GridRow* row = rowOf(c.key);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(grid->setData(grid->indexOf(row, a), "first-write"));
    rudo::test::postWithAnswerLost(
        proxy, "first-write", "Waiting for the Cassandra server...", [&] { w->bPostChanges->click(); },
        messages, kPreparedRun);
    EXPECT_TRUE(anyMessageHolds(messages, kThriftCallCancelled));
    ASSERT_EQ(storedRow(c.key).at(0), "first-write");  // the update was stored
    ASSERT_EQ(grid->changeList().size(), 1u);
    c.next(row);
    rudo::test::expectNextPost([&] { w->bPostChanges->click(); }, *grid, c.message, messages);
    EXPECT_EQ(storedRow(c.key), c.stored);
  }

  // The row the conflict stopped keeps its mark through Undo (its first
  // update got no answer): the rows are read again, as the conflict says.
  w->bRefresh->click();
  ASSERT_TRUE(grid->changeList().empty());
  // An added row whose insert got no answer keeps the key it was sent
  // under: posted again, it is stored once.
  w->bAddRow->click();
  GridRow* added = grid->focusedRow();
  ASSERT_NE(added, nullptr);
  ASSERT_TRUE(grid->setData(grid->indexOf(added, k), "10"));
  ASSERT_TRUE(grid->setData(grid->indexOf(added, a), "added-write"));
  rudo::test::postWithAnswerLost(
      proxy, "added-write", "Waiting for the Cassandra server...", [&] { w->bPostChanges->click(); },
      messages, kPreparedRun);
  ASSERT_EQ(storedRow(10).at(0), "added-write");
  w->tlView->setCurrentIndex(grid->indexOf(added, a));
  QCoreApplication::processEvents();
  EXPECT_FALSE(grid->flags(grid->indexOf(added, k)) & Qt::ItemIsEditable);
  grid->setData(grid->indexOf(added, k), "11");
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  EXPECT_TRUE(grid->changeList().empty());
  EXPECT_EQ((storedRow(10).empty() ? 0 : 1) + (storedRow(11).empty() ? 0 : 1), 1);
}

// An added row whose insert got no answer may be stored: Delete row and
// Undo keep it, marked, and say so (an undo takes back the other rows'
// changes); nothing is sent. Posted again, it is settled, and then it can
// be deleted on the server.
TEST_P(CassandraWindow, AnAddedRowWhoseInsertGotNoAnswerIsNeitherDeletedNorUndoneSilently) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  cql(*conn, "create table cf (k int primary key, a text)");
  cql(*conn, "insert into cf (k, a) values (1, 'a1')");
  rudo::test::TcpProxy proxy(peerPort(GetParam()));
  auto* w = openThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  choose(w, ks, "cf");
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 1);
  const int k = columnOf(grid, "k"), a = columnOf(grid, "a");
  const auto rowOf = [&](int key) { return rowWithKey(grid, k, key); };
  const auto storedA = [&](int key) { return storedCells("a", key); };
  using Cells = std::vector<std::string>;
  struct Case {
    const char* what;
    int key;
    std::function<void(GridRow*)> act;
  };
  const std::vector<Case> cases = {
      {"Delete row", 10,
       [&](GridRow* row) {
         w->tlView->setCurrentIndex(grid->indexOf(row, a));
         w->bDelRow->click();
       }},
      {"Undo", 11,
       [&](GridRow*) {
         // The other rows' changes are taken back.
         ASSERT_TRUE(grid->setData(grid->indexOf(rowOf(1), a), "changed"));
         w->bUndoChanges->click();
         ASSERT_NE(rowOf(1), nullptr);
         EXPECT_EQ(cellTextOf(rowOf(1)->value(a)), "a1");
       }},
  };
  answer = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string value = "added-" + std::to_string(c.key);
    w->bAddRow->click();
    GridRow* added = grid->focusedRow();
    ASSERT_NE(added, nullptr);
    ASSERT_TRUE(grid->setData(grid->indexOf(added, k), QString::number(c.key)));
    ASSERT_TRUE(grid->setData(grid->indexOf(added, a), QString::fromStdString(value)));
    rudo::test::postWithAnswerLost(
        proxy, value, "Waiting for the Cassandra server...", [&] { w->bPostChanges->click(); }, messages,
        kPreparedRun);
    ASSERT_EQ(storedA(c.key), Cells{value});
    ASSERT_EQ(grid->changeList().size(), 1u);

    const size_t sent = proxy.requests().size();
    messages.clear();
    c.act(added);
    EXPECT_EQ(proxy.requests().size(), sent);
    EXPECT_TRUE(anyMessageHolds(messages, "sent without an answer")) << messages.size();
    ASSERT_EQ(rowOf(c.key), added);
    EXPECT_EQ(cellTextOf(grid->rowStatus(added)), "Inserted");
    ASSERT_EQ(grid->changeList().size(), 1u);
    EXPECT_TRUE(w->bPostChanges->isEnabled());
    EXPECT_EQ(storedA(c.key), Cells{value});
    EXPECT_EQ(storedA(1), Cells{"a1"});

    // Posted again: settled, stored once.
    rudo::test::expectNextPost([&] { w->bPostChanges->click(); }, *grid, "", messages);
    EXPECT_EQ(storedA(c.key), Cells{value});
    // Now it is a stored row: deleted on the server.
    w->tlView->setCurrentIndex(grid->indexOf(added, a));
    messages.clear();
    w->bDelRow->click();
    EXPECT_TRUE(messages.empty()) << messages.back().second.toStdString();
    rudo::test::expectNextPost([&] { w->bPostChanges->click(); }, *grid, "", messages);
    EXPECT_TRUE(storedA(c.key).empty());
    EXPECT_EQ(rowOf(c.key), nullptr);
  }
}

// A stored row whose change got no answer may be stored: Undo keeps it,
// marked, with what it shows, and says so (an undo takes back the other
// rows' changes); nothing is sent. Posted again, it is settled.
TEST_P(CassandraWindow, AStoredRowWhoseUpdateGotNoAnswerIsNotUndoneSilently) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  cql(*conn, "create table cf (k int primary key, a text)");
  cql(*conn, "insert into cf (k, a) values (1, 'a1')");
  cql(*conn, "insert into cf (k, a) values (2, 'a2')");
  rudo::test::TcpProxy proxy(peerPort(GetParam()));
  auto* w = openThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  choose(w, ks, "cf");
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 2);
  const int k = columnOf(grid, "k"), a = columnOf(grid, "a");
  const auto rowOf = [&](int key) { return rowWithKey(grid, k, key); };
  using Cells = std::vector<std::string>;
  GridRow* row = rowOf(1);
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(grid->setData(grid->indexOf(row, a), "changed-1"));
  answer = true;
  rudo::test::postWithAnswerLost(
      proxy, "changed-1", "Waiting for the Cassandra server...", [&] { w->bPostChanges->click(); }, messages,
      kPreparedRun);
  ASSERT_EQ(storedCells("a", 1), Cells{"changed-1"});
  ASSERT_EQ(grid->changeList().size(), 1u);

  ASSERT_TRUE(grid->setData(grid->indexOf(rowOf(2), a), "other"));
  const size_t sent = proxy.requests().size();
  messages.clear();
  w->bUndoChanges->click();
  EXPECT_EQ(proxy.requests().size(), sent);
  EXPECT_TRUE(anyMessageHolds(messages, "sent without an answer")) << messages.size();
  EXPECT_EQ(cellTextOf(rowOf(2)->value(a)), "a2");
  ASSERT_EQ(grid->changeList().size(), 1u);
  EXPECT_EQ(grid->changeList().front(), row);
  EXPECT_EQ(cellTextOf(grid->rowStatus(row)), "Changed");
  EXPECT_EQ(cellTextOf(row->value(a)), "changed-1");
  EXPECT_TRUE(w->bPostChanges->isEnabled());

  // Posted again: settled.
  rudo::test::expectNextPost([&] { w->bPostChanges->click(); }, *grid, "", messages);
  EXPECT_EQ(storedCells("a", 1), Cells{"changed-1"});
  EXPECT_EQ(storedCells("a", 2), Cells{"a2"});
}

// Two posts of one row in a row whose answers are both lost, each update
// stored or not: the row's next post takes whatever those updates left as
// the row's own and writes what the row shows, never telling another
// client's change; another client's change after them still is one.
TEST_P(CassandraWindow, TwoUnansweredWritesOfOneRowAreSettledByTheNextPost) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  cql(*conn, "create table cf (k int primary key, a text, b text)");
  for (int i = 0; i < 4; ++i)
    cql(*conn, "insert into cf (k, a, b) values (" + std::to_string(i) + ", 'a" + std::to_string(i) +
                   "', 'b" + std::to_string(i) + "')");
  rudo::test::TcpProxy proxy(peerPort(GetParam()));
  auto* w = openThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  choose(w, ks, "cf");
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 4);
  const int k = columnOf(grid, "k"), a = columnOf(grid, "a"), b = columnOf(grid, "b");
  const auto rowOf = [&](int key) { return rowWithKey(grid, k, key); };
  using Cells = std::vector<std::string>;  // a, b as stored
  const auto storedRow = [&](int key) { return storedCells("a, b", key); };
  // An update whose answer is lost: held after the server stored it, or the
  // server gone as the update arrives (it never got it). Each update's
  // statement holds the text `part` in one of its values. The first write
  // of a row is read back after the lost answer: that read back is held and
  // cancelled too. A row with an unanswered write already is left to its
  // next post.
  enum class Lost { Stored, NotStored };
  const auto postLosingTheAnswer = [&](Lost how, const std::string& part, bool first) {
    rudo::test::postLosingTheAnswer(
        proxy, how == Lost::Stored, part, "Waiting for the Cassandra server...",
        [&] { w->bPostChanges->click(); }, *grid, messages, first ? kPreparedRun : "");
  };
  const std::string conflict =
      " has been changed by another client since it was read; nothing has been written. Refresh the rows and "
      "make the change again.";
  const auto set = [&](GridRow* row, int column, const std::string& value) {
    ASSERT_TRUE(grid->setData(grid->indexOf(row, column), QString::fromStdString(value)));
  };
  struct Case {
    const char* what;
    int key;
    Lost first, second;
    bool typedBack;                 // the second edit types the first's cell back as read
    std::function<void()> between;  // another client, after the second update
    Cells stored;                   // the row as stored after the third post
    std::string message;            // the third post's error, or empty
  };
  const std::vector<Case> cases = {
      {"the first stored, the second not",
       0,
       Lost::Stored,
       Lost::NotStored,
       false,
       {},
       {"first-write0", "second-write0"},
       ""},
      {"the first stored, its cell typed back as read, the second not",
       1,
       Lost::Stored,
       Lost::NotStored,
       true,
       {},
       {"a1", "second-write1"},
       ""},
      {"neither stored",
       2,
       Lost::NotStored,
       Lost::NotStored,
       false,
       {},
       {"first-write2", "second-write2"},
       ""},
      {"both stored, then another client's change",
       3,
       Lost::Stored,
       Lost::Stored,
       false,
       [&] { cql(*conn, "update cf set a = 'theirs' where k = 3"); },
       {"theirs", "second-write3"},
       "The row (k = 3)" + conflict},
  };
  answer = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string n = std::to_string(c.key);
    GridRow* row = rowOf(c.key);
    ASSERT_NE(row, nullptr);
    set(row, a, "first-write" + n);
    postLosingTheAnswer(c.first, "first-write" + n, true);
    if (c.typedBack) set(row, a, "a" + n);
    set(row, b, "second-write" + n);
    postLosingTheAnswer(c.second, "second-write" + n, false);
    if (c.between) c.between();
    rudo::test::expectNextPost([&] { w->bPostChanges->click(); }, *grid, c.message, messages);
    EXPECT_EQ(storedRow(c.key), c.stored);
    w->bUndoChanges->click();
  }
}

// A new row whose insert got no answer, posted again: the row is read back
// first. Stored as the row shows, the insert was stored and is not sent
// again; never stored, it is inserted; edited by the user since, it is
// written as it shows; changed by another client since, that is a conflict,
// nothing is written and the other client's value stays. (A row another
// client removed since reads as never stored: it is inserted.)
TEST_P(CassandraWindow, ANewRowWhoseInsertGotNoAnswerIsReadBackBeforeItIsPostedAgain) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  cql(*conn, "create table cf (k int primary key, a text, b text)");
  cql(*conn, "insert into cf (k, a, b) values (0, 'a0', 'b0')");
  rudo::test::TcpProxy proxy(peerPort(GetParam()));
  auto* w = openThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  choose(w, ks, "cf");
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 1);
  const int k = columnOf(grid, "k"), a = columnOf(grid, "a");
  using Cells = std::vector<std::string>;  // a as stored (empty: no row)
  const auto storedRow = [&](int key) { return storedCells("a", key); };
  const std::string conflict =
      " has been changed by another client since it was read; nothing has been written. Refresh the rows and "
      "make the change again.";
  struct Case {
    const char* what;
    int key;
    bool stored;                         // the insert whose answer is lost was stored
    std::function<void(GridRow*)> next;  // after the lost answer
    Cells after;                         // the row as stored after the second post
    std::string message;                 // the second post's error, or empty
  };
  const std::vector<Case> cases = {
      {"stored, nothing since", 10, true, {}, {"mine10"}, ""},
      {"never stored", 11, false, {}, {"mine11"}, ""},
      {"stored, edited by the user since",
       12,
       true,
       [&](GridRow* row) { ASSERT_TRUE(grid->setData(grid->indexOf(row, a), "again12")); },
       {"again12"},
       ""},
      {"stored, another client's change since",
       13,
       true,
       [&](GridRow*) { cql(*conn, "update cf set a = 'theirs' where k = 13"); },
       {"theirs"},
       "The row (k = 13)" + conflict},
  };
  answer = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string sent = "mine" + std::to_string(c.key);
    w->bAddRow->click();
    GridRow* added = grid->focusedRow();
    ASSERT_NE(added, nullptr);
    ASSERT_TRUE(grid->setData(grid->indexOf(added, k), QString::number(c.key)));
    ASSERT_TRUE(grid->setData(grid->indexOf(added, a), QString::fromStdString(sent)));
    rudo::test::postLosingTheAnswer(
        proxy, c.stored, sent, "Waiting for the Cassandra server...", [&] { w->bPostChanges->click(); },
        *grid, messages, kPreparedRun);
    ASSERT_EQ(storedRow(c.key), c.stored ? Cells{sent} : Cells{});
    if (c.next) c.next(added);
    const size_t before = proxy.requests().size();
    rudo::test::expectNextPost([&] { w->bPostChanges->click(); }, *grid, c.message, messages);
    EXPECT_EQ(storedRow(c.key), c.after);
    // A stored insert is not sent a second time.
    EXPECT_EQ(proxy.requests().find(sent, before) != std::string::npos, !c.stored);
  }
}

// A post whose connection the server ends as the update arrives (the server
// never got it): the user is told that the row's outcome is not known, not
// a bare connection error; the row keeps its mark and its next post stores
// it.
TEST_P(CassandraWindow, APostWhoseConnectionTheServerEndsSaysTheOutcomeIsUnknown) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  cql(*conn, "create table cf (k int primary key, a text)");
  cql(*conn, "insert into cf (k, a) values (0, 'a0')");
  rudo::test::TcpProxy proxy(peerPort(GetParam()));
  auto* w = openThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  choose(w, ks, "cf");
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 1);
  GridRow* row = grid->rowAt(grid->index(0, 0));
  ASSERT_TRUE(grid->setData(grid->indexOf(row, columnOf(grid, "a")), "ended-write"));
  const auto stored = [&] {
    return cql(*conn, "select a from cf where k = 0").rows.at(0).columns.at(0).value;
  };
  answer = true;
  proxy.stopOnRequest("ended-write");
  rudo::test::runAsUserCommand([&] { w->bPostChanges->click(); }, messages);
  proxy.resume();
  rudo::test::expectEndedPostToldNotKnownThenPosted([&] { w->bPostChanges->click(); }, *grid, stored, "a0",
                                                    "ended-write", messages);
}

// A write the server answers with its own time-out (TimedOutException) may
// have been applied: an insert, an update or a deletion, applied or not
// before the time-out, whose read back that follows is cancelled (so that
// its outcome stays unknown). The post says how many rows were posted and that the
// row's outcome is not known; the row keeps its mark and is kept as a write
// without an answer (a new row keeps its key, Delete row does not take it
// away). The next post reads it back: applied, an insert or a deletion is
// not sent again; not applied, it is sent. Either way the row is then
// stored as it shows, with no conflict told.
TEST_P(CassandraWindow, AWriteTheServerSaysTimedOutIsToldAsUnknownAndSettledByTheNextPost) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  cql(*conn, "create table cf (k text primary key, a text)");
  cql(*conn, "insert into cf (k, a) values ('plain', 'p')");
  enum class Write { Insert, Update, Delete };
  const struct Case {
    const char* what;
    Write write;
    bool applied;   // the server applied the write before it timed out
    size_t posted;  // rows posted before it, of the two changed
  } cases[] = {
      {"insert applied", Write::Insert, true, 0},   {"insert not applied", Write::Insert, false, 0},
      {"update applied", Write::Update, true, 1},   {"update not applied", Write::Update, false, 1},
      {"deletion applied", Write::Delete, true, 1}, {"deletion not applied", Write::Delete, false, 1},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    cql(*conn, "insert into cf (k, a) values ('r" + std::to_string(i) + "', 'before')");
  rudo::test::TcpProxy proxy(peerPort(GetParam()));
  auto* w = openThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  choose(w, ks, "cf");
  GridModel* grid = w->viewGrid;
  const int k = columnOf(grid, "k"), a = columnOf(grid, "a");
  const auto rowOf = [&](const std::string& key) -> GridRow* {
    for (int i = 0; i < grid->rowCount(QModelIndex()); ++i)
      if (GridRow* row = grid->rowAt(grid->index(i, 0)); cellTextOf(row->value(k)) == key) return row;
    return nullptr;
  };
  const auto stored = [&](const std::string& key) {
    std::vector<std::string> cells;
    for (const auto& row : cql(*conn, "select a from cf where k = '" + key + "'").rows)
      cells.push_back(row.columns.at(0).value);
    return cells;
  };
  using Cells = std::vector<std::string>;
  const std::string timedOut = cassandra::TimedOutException().what();
  answer = true;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string n = std::to_string(i), value = "w" + n + "-" + ks;
    const std::string key = c.write == Write::Insert ? "n" + n : "r" + n;
    // Another row first (an update; a new row's insert goes before it).
    ASSERT_TRUE(grid->setData(grid->indexOf(rowOf("plain"), a), QString::fromStdString("plain" + n)));
    GridRow* row = nullptr;
    if (c.write == Write::Insert) {
      w->bAddRow->click();
      row = grid->focusedRow();
      ASSERT_NE(row, nullptr);
      ASSERT_TRUE(grid->setData(grid->indexOf(row, k), QString::fromStdString(key)));
    } else {
      row = rowOf(key);
      ASSERT_NE(row, nullptr);
    }
    if (c.write == Write::Delete) {
      w->tlView->setCurrentIndex(grid->indexOf(row, a));
      w->bDelRow->click();
    } else {
      ASSERT_TRUE(grid->setData(grid->indexOf(row, a), QString::fromStdString(value)));
    }
    ASSERT_EQ(grid->changeList().size(), 2u);
    const Cells before = stored(key), after = c.write == Write::Delete ? Cells{} : Cells{value},
                plainBefore = stored("plain");
    cql(*conn, std::string(c.applied ? "-- time out after running: " : "-- time out: ") +
                   (c.write == Write::Delete ? "delete from " + ks + ".cf" : value));
    messages.clear();
    {
      // Held in turn: the write (a deletion's after its statement's
      // preparation), then the read back, which is cancelled.
      const std::vector<std::string> steps = c.write == Write::Delete
                                                 ? std::vector<std::string>{"delete from", kPreparedRun}
                                                 : std::vector<std::string>{value};
      HoldsInTurn holds(proxy, steps, [&proxy] { proxy.holdAnswerTo(kPreparedRun, 10 * 60 * 1000); });
      rudo::test::ServerWaitCheck readBack("Waiting for the Cassandra server...");
      readBack.ready = [&proxy, held = proxy.holdsTaken() + static_cast<int>(steps.size())] {
        return proxy.holdsTaken() > held;
      };
      rudo::test::runAsUserCommand([&] { w->bPostChanges->click(); }, messages);
      readBack.expectSeen();
    }
    proxy.holdAnswerTo("", 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(messages.size(), 2u) << messages.back().second.toStdString();
    EXPECT_EQ(messages[1].first, TMessageKind::Error);
    const std::string told = messages[1].second.toStdString();
    EXPECT_NE(told.find(timedOut), std::string::npos) << told;
    EXPECT_TRUE(told.ends_with(" " + std::to_string(c.posted) +
                               " of 2 changed rows were posted; whether the row being posted then was stored "
                               "is not known (Refresh reads it back)."))
        << told;
    EXPECT_EQ(stored(key), c.applied ? after : before);
    EXPECT_EQ(stored("plain"), c.posted ? Cells{"plain" + n} : plainBefore);
    ASSERT_EQ(grid->changeList().size(), 2 - c.posted);
    if (c.write == Write::Insert) {
      // Kept as sent without an answer: the key stays, and Delete row keeps the row.
      w->tlView->setCurrentIndex(grid->indexOf(row, a));
      QCoreApplication::processEvents();
      EXPECT_FALSE(grid->flags(grid->indexOf(row, k)) & Qt::ItemIsEditable);
      messages.clear();
      w->bDelRow->click();
      EXPECT_TRUE(rudo::test::anyMessageHolds(messages, "sent without an answer")) << messages.size();
      ASSERT_EQ(rowOf(key), row);
    }

    // Read back by the next post: stored as the row shows, once.
    const size_t sent = proxy.requests().size();
    rudo::test::expectNextPost([&] { w->bPostChanges->click(); }, *grid, "", messages);
    EXPECT_EQ(stored(key), after);
    EXPECT_EQ(stored("plain"), Cells{"plain" + n});
    if (c.write != Write::Update) {
      const char* statement = c.write == Write::Insert ? "insert into" : "delete from";
      EXPECT_EQ(proxy.requests().find(statement, sent) != std::string::npos, !c.applied);
    }
  }
}

// A post whose row update or deletion gets no answer reads the row back by
// its key on a wait of its own: the write the server carried out (its answer
// held, the user's Cancel; or the server's own time-out after it applied the
// write) is posted and unmarked, and the post goes on (after a Cancel it says
// it was cancelled, with the count); the one the server never carried out
// (lost on its way and cancelled, or timed out before it was applied) is said
// not to be stored or deleted, and its row keeps its mark (an update that
// lands after all is the row's own at its next post). Either way the rows
// after it are not sent. Posted again, every row is stored once.
TEST_P(CassandraWindow, APostWhoseWriteGetsNoAnswerIsSettledByReadingTheRowBack) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  enum class Lost { Held, Dropped, TimedOutDone, TimedOut };
  struct Case {
    const char* how;
    bool remove;  // the rows' deletion, else a change of their cell
    Lost lost;
    bool done;  // the server carried out the first row's write
    TMessageKind kind;
    std::string said;  // the post's closing message (empty: the question only)
  };
  const std::string cancelled = kThriftCallCancelled;
  const std::string timedOut = cassandra::TimedOutException().what();
  const std::string cancelledPost =
      "The post was cancelled. 1 of 2 changed rows were posted; 1 was not sent and stays marked.";
  const std::vector<Case> cases = {
      {"update held", false, Lost::Held, true, TMessageKind::Information, cancelledPost},
      {"update lost", false, Lost::Dropped, false, TMessageKind::Error,
       "The row (k = 0) was not stored (" + cancelled +
           "). 0 of 2 changed rows were posted; the other 2 stay marked."},
      {"deletion held", true, Lost::Held, true, TMessageKind::Information, cancelledPost},
      {"deletion lost", true, Lost::Dropped, false, TMessageKind::Error,
       "The row (k = 0) was not deleted (" + cancelled +
           "). 0 of 2 changed rows were posted; the other 2 stay marked."},
      {"update timed out after it was applied", false, Lost::TimedOutDone, true, TMessageKind::Information,
       ""},
      {"update timed out", false, Lost::TimedOut, false, TMessageKind::Error,
       "The row (k = 0) was not stored (" + timedOut +
           "). 0 of 2 changed rows were posted; the other 2 stay marked."},
      {"deletion timed out", true, Lost::TimedOut, false, TMessageKind::Error,
       "The row (k = 0) was not deleted (" + timedOut +
           "). 0 of 2 changed rows were posted; the other 2 stay marked."},
  };
  rudo::test::TcpProxy proxy(peerPort(GetParam()));
  auto* w = openThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  answer = true;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.how);
    const std::string table = "cf" + std::to_string(i);
    cql(*conn, "create table " + table + " (k int primary key, a text)");
    for (int key : {0, 1})
      cql(*conn, "insert into " + table + " (k, a) values (" + std::to_string(key) + ", 'a" +
                     std::to_string(key) + "')");
    choose(w, ks, table);
    GridModel* grid = w->viewGrid;
    ASSERT_EQ(gridRowCount(grid), 2);
    const int k = columnOf(grid, "k"), a = columnOf(grid, "a");
    const std::string mine = "mine-" + std::to_string(i) + "-";
    for (int key : {0, 1}) {
      GridRow* row = rowWithKey(grid, k, key);
      ASSERT_NE(row, nullptr);
      if (c.remove) {
        w->tlView->setCurrentIndex(grid->indexOf(row, a));
        w->bDelRow->click();
      } else {
        ASSERT_TRUE(grid->setData(grid->indexOf(row, a), QString::fromStdString(mine + std::to_string(key))));
      }
    }
    ASSERT_EQ(grid->changeList().size(), 2u);
    // The first row's write: an update holds its value; a deletion holds only
    // its key, which its check read with, and is the run after its
    // statement's preparation.
    const std::string write = c.remove ? std::string(kPreparedRun) : mine + "0";
    messages.clear();
    if (c.lost == Lost::Held || c.lost == Lost::Dropped) {
      rudo::test::ServerWaitCheck wait("Waiting for the Cassandra server...");
      const int held = proxy.holdsTaken(), dropped = proxy.dropsTaken();
      const auto lose = [&proxy, &c, write] {
        if (c.lost == Lost::Held)
          proxy.holdAnswerTo(write, 10 * 60 * 1000);
        else
          proxy.dropRequestsFrom(write);
      };
      std::optional<HoldsInTurn> turn;
      if (c.remove)
        turn.emplace(proxy, std::vector<std::string>{"delete from"}, lose);
      else
        lose();
      const int steps = c.remove ? 1 : 0;
      wait.ready = [&proxy, &c, held, dropped, steps] {
        return c.lost == Lost::Held ? proxy.holdsTaken() > held + steps
                                    : proxy.holdsTaken() >= held + steps && proxy.dropsTaken() > dropped;
      };
      rudo::test::runAsUserCommand([&] { w->bPostChanges->click(); }, messages);
      wait.expectSeen();
      proxy.holdAnswerTo("", 0);
      QCoreApplication::processEvents();
    } else {
      cql(*conn, std::string(c.lost == Lost::TimedOutDone ? "-- time out after running: " : "-- time out: ") +
                     (c.remove ? "delete from " + ks + "." + table : mine + "0"));
      rudo::test::runAsUserCommand([&] { w->bPostChanges->click(); }, messages);
    }
    ASSERT_EQ(messages.size(), c.said.empty() ? 1u : 2u) << messages.back().second.toStdString();
    if (!c.said.empty()) {
      EXPECT_EQ(messages[1].second.toStdString(), c.said);
      EXPECT_EQ(messages[1].first, c.kind);
    }
    // The first row as the read back found it; the second as the post left it.
    const auto stored = [&](int key) {
      std::vector<std::string> cells;
      for (const auto& row : cql(*conn, "select a from " + table + " where k = " + std::to_string(key)).rows)
        cells.push_back(row.columns.at(0).value);
      return cells;
    };
    using Cells = std::vector<std::string>;
    const auto after = [&](int key) { return c.remove ? Cells{} : Cells{mine + std::to_string(key)}; };
    const auto before = [&](int key) { return Cells{std::string("a").append(std::to_string(key))}; };
    const bool secondPosted = c.said.empty();
    EXPECT_EQ(stored(0), c.done ? after(0) : before(0));
    EXPECT_EQ(stored(1), secondPosted ? after(1) : before(1));
    EXPECT_EQ(grid->changeList().size(), (c.done ? 0u : 1u) + (secondPosted ? 0u : 1u));
    // An update read back as not done may still land, later: it is the
    // row's own at the next post, not another client's change.
    if (!c.done && !c.remove) cql(*conn, "update " + table + " set a = '" + mine + "0' where k = 0");
    // Posted again: the rest is stored, nothing reported.
    if (!secondPosted) rudo::test::expectNextPost([&] { w->bPostChanges->click(); }, *grid, "", messages);
    EXPECT_EQ(stored(0), after(0));
    EXPECT_EQ(stored(1), after(1));
  }
}

// A new row whose insert never went out (the server ends as the insert's
// statement is prepared, before its write is sent) is a new row as before:
// the message does not call it unknown, and Delete row takes it away at once.
TEST_P(CassandraWindow, ANewRowWhoseInsertWasNeverSentIsDeletedAsANewRow) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  cql(*conn, "create table cf (k int primary key, a text)");
  cql(*conn, "insert into cf (k, a) values (0, 'v0')");
  rudo::test::TcpProxy proxy(peerPort(GetParam()));
  auto* w = openThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  choose(w, ks, "cf");
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 1);
  const int k = columnOf(grid, "k"), a = columnOf(grid, "a");
  w->bAddRow->click();
  GridRow* added = grid->focusedRow();
  ASSERT_NE(added, nullptr);
  ASSERT_TRUE(grid->setData(grid->indexOf(added, k), "10"));
  ASSERT_TRUE(grid->setData(grid->indexOf(added, a), "new"));
  answer = true;
  proxy.stopOnRequest("insert into");
  messages.clear();
  rudo::test::runAsUserCommand([&] { w->bPostChanges->click(); }, messages);
  ASSERT_EQ(messages.size(), 2u) << messages.back().second.toStdString();
  const std::string told = messages[1].second.toStdString();
  EXPECT_EQ(told.find("is not known"), std::string::npos) << told;
  proxy.resume();

  messages.clear();
  w->tlView->setCurrentIndex(grid->indexOf(added, a));
  w->bDelRow->click();
  EXPECT_FALSE(rudo::test::anyMessageHolds(messages, "sent without an answer"))
      << messages.back().second.toStdString();
  EXPECT_TRUE(grid->changeList().empty());
}

// A post on a server that has gone away: the first post loses the answer
// of its second row (the server ends as that write arrives); posted again
// while the server is still gone, the window's connection cannot open
// again and no request goes out. Each message says how many of the changed
// rows were posted, the second that the others stay marked; the rows and
// the table are as before. Once the server is back, posting again stores
// every row once.
TEST_P(CassandraWindow, APostOnAServerThatIsGoneSaysHowManyRowsWerePosted) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  cql(*conn, "create table cf (k int primary key, a text)");
  for (int i = 0; i < 4; ++i)
    cql(*conn, "insert into cf (k, a) values (" + std::to_string(i) + ", 'v" + std::to_string(i) + "')");
  rudo::test::TcpProxy proxy(peerPort(GetParam()));
  auto* w = openThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  choose(w, ks, "cf");
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 4);
  const int k = columnOf(grid, "k"), a = columnOf(grid, "a");
  using Cells = std::vector<std::string>;  // a as stored (empty: no row)
  // Two rows changed, a new one, a deletion.
  struct Change {
    int key;
    Cells before, after;
    GridRow* row = nullptr;
  };
  Change changes[] = {
      {0, {"v0"}, {"after0"}}, {1, {"v1"}, {"after1"}}, {10, {}, {"afterN"}}, {3, {"v3"}, {}}};
  for (Change& c : changes) {
    GridRow* row = rowWithKey(grid, k, c.key);
    if (!row) {
      w->bAddRow->click();
      row = grid->focusedRow();
      ASSERT_NE(row, nullptr);
      ASSERT_TRUE(grid->setData(grid->indexOf(row, k), QString::number(c.key)));
    }
    if (!c.after.empty()) {
      ASSERT_TRUE(grid->setData(grid->indexOf(row, a), QString::fromStdString(c.after[0])));
    } else {
      w->tlView->setCurrentIndex(grid->indexOf(row, a));
      w->bDelRow->click();
    }
    c.row = row;
  }
  ASSERT_EQ(grid->changeList().size(), 4u);
  answer = true;
  // The server ends as the write of key 1 arrives: the rows posted before
  // it (in the window's order) are stored, that one and the rest are not.
  proxy.stopOnRequest("after1");
  messages.clear();
  rudo::test::runAsUserCommand([&] { w->bPostChanges->click(); }, messages);
  ASSERT_EQ(messages.size(), 2u) << messages.back().second.toStdString();
  EXPECT_TRUE(proxy.stopped());
  const size_t marked = grid->changeList().size();
  ASSERT_GE(marked, 1u);
  // The status line counts the new row written (new rows are written
  // first); the deleted row is not shown.
  EXPECT_EQ(w->sbStatusPanel0->text().toStdString(), "View Data :: 4 of 5 rows loaded.");
  const std::string posted = std::to_string(4 - marked) + " of 4 changed rows were posted; ";
  struct Post {
    const char* how;
    std::string told;  // what the message says after the reason
  };
  const Post posts[] = {
      {"the server ending at a row's write",
       posted + "whether the row being posted then was stored is not known"},
      {"the server still gone", " 0 of " + std::to_string(marked) + " changed rows were posted; the other " +
                                    std::to_string(marked) + " stay marked."},
  };
  for (const Post& p : posts) {
    SCOPED_TRACE(p.how);
    if (&p != posts) {
      messages.clear();
      rudo::test::runAsUserCommand([&] { w->bPostChanges->click(); }, messages);
      ASSERT_EQ(messages.size(), 2u) << messages.back().second.toStdString();
      EXPECT_TRUE(proxy.stopped());
    }
    EXPECT_EQ(messages[1].first, TMessageKind::Error);
    const std::string told = messages[1].second.toStdString();
    EXPECT_NE(told.find(p.told), std::string::npos) << told;
    const std::vector<GridRow*> list = grid->changeList();
    EXPECT_EQ(list.size(), marked);
    for (const Change& c : changes) {
      const bool stillMarked = std::find(list.begin(), list.end(), c.row) != list.end();
      if (c.key == 1) {
        EXPECT_TRUE(stillMarked);
      }
      EXPECT_EQ(storedCells("a", c.key), stillMarked ? c.before : c.after) << c.key;
    }
  }
  // The server back: every row once, as it shows.
  proxy.resume();
  messages.clear();
  rudo::test::runAsUserCommand([&] { w->bPostChanges->click(); }, messages);
  EXPECT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  EXPECT_TRUE(grid->changeList().empty());
  for (const Change& c : changes) EXPECT_EQ(storedCells("a", c.key), c.after) << c.key;
  EXPECT_EQ(w->sbStatusPanel0->text().toStdString(), "View Data :: 4 of 4 rows loaded.");
}

// A post whose third of five writes is not stored: the server refuses it (an
// invalid request, or too few replicas alive), or the server stops after the
// second write's answer and the connection cannot open again. The message
// says how many rows were posted and that the others stay marked. The two
// rows written before it are stored and unmarked; that row and those after
// it (never sent) keep their marks and the table holds them as before.
// Posting again (the server back) stores them once.
TEST_P(CassandraWindow, AWriteNotStoredSaysHowManyRowsWerePosted) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  cql(*conn, "create table cf (k int primary key, a text)");
  rudo::test::TcpProxy proxy(peerPort(GetParam()));
  auto* w = openThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  const struct Case {
    const char* how;
    const char* control;  // armed for the third write; none: the server stops before it
    std::string reason;   // what the message holds of the failure
  } cases[] = {
      {"an invalid request", "-- refuse: ", "Refused by the test control"},
      {"too few replicas", "-- unavailable: ", "UnavailableException"},
      {"the server stopped before the write", nullptr, "Connection refused"},
  };
  using Cells = std::vector<std::string>;  // a as stored (empty: no row)
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string tag = "r" + std::to_string(round++) + "_";
    cql(*conn, "truncate cf");
    for (int i = 0; i < 4; ++i)
      cql(*conn, "insert into cf (k, a) values (" + std::to_string(i) + ", 'v" + std::to_string(i) + "')");
    choose(w, ks, "cf");
    GridModel* grid = w->viewGrid;
    ASSERT_EQ(gridRowCount(grid), 4);
    const int k = columnOf(grid, "k"), a = columnOf(grid, "a");
    // Written in this order: the new rows, the changed rows, the deletion.
    struct Change {
      int key;
      Cells before, after;
      bool posted;  // by the first post
      GridRow* row = nullptr;
    };
    // The third write runs the update the second one prepared.
    Change changes[] = {{10, {}, {tag + "ten"}, true},
                        {0, {"v0"}, {tag + "zero"}, true},
                        {1, {"v1"}, {tag + "one"}, false},
                        {2, {"v2"}, {tag + "two"}, false},
                        {3, {"v3"}, {}, false}};
    for (Change& ch : changes) {
      GridRow* row = rowWithKey(grid, k, ch.key);
      if (!row) {
        w->bAddRow->click();
        row = grid->focusedRow();
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(grid->setData(grid->indexOf(row, k), QString::number(ch.key)));
      }
      if (!ch.after.empty()) {
        ASSERT_TRUE(grid->setData(grid->indexOf(row, a), QString::fromStdString(ch.after[0])));
      } else {
        w->tlView->setCurrentIndex(grid->indexOf(row, a));
        w->bDelRow->click();
      }
      ch.row = row;
    }
    ASSERT_EQ(grid->changeList().size(), 5u);
    if (c.control) cql(*conn, c.control + tag + "one");
    const size_t sent = proxy.requests().size();
    answer = true;
    messages.clear();
    {
      // The server stops once the second write has its answer.
      std::optional<rudo::test::OnProgressStatus> between;
      if (!c.control) between.emplace("Post Progress :: 2 of 5", [&](TfrmProgress*) { proxy.stop(); });
      rudo::test::runAsUserCommand([&] { w->bPostChanges->click(); }, messages);
      if (between) {
        EXPECT_TRUE(between->seen());
      }
    }
    if (!c.control) proxy.resume();
    ASSERT_EQ(messages.size(), 2u) << messages.back().second.toStdString();
    EXPECT_EQ(messages[1].first, TMessageKind::Error);
    const std::string told = messages[1].second.toStdString();
    EXPECT_NE(told.find(c.reason), std::string::npos) << told;
    EXPECT_TRUE(told.ends_with(" 2 of 5 changed rows were posted; the other 3 stay marked.")) << told;
    const std::vector<GridRow*> list = grid->changeList();
    EXPECT_EQ(list.size(), 3u);
    for (const Change& ch : changes) {
      EXPECT_EQ(std::find(list.begin(), list.end(), ch.row) == list.end(), ch.posted) << ch.key;
      EXPECT_EQ(storedCells("a", ch.key), ch.posted ? ch.after : ch.before) << ch.key;
    }
    // The rows after that one were not sent.
    const std::string requests = proxy.requests().substr(sent);
    EXPECT_EQ(requests.find(tag + "two"), std::string::npos);
    EXPECT_EQ(requests.find("delete from"), std::string::npos);

    // Posted again: the rows still marked, once.
    messages.clear();
    rudo::test::runAsUserCommand([&] { w->bPostChanges->click(); }, messages);
    EXPECT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
    EXPECT_TRUE(grid->changeList().empty());
    for (const Change& ch : changes) EXPECT_EQ(storedCells("a", ch.key), ch.after) << ch.key;
  }
}

// A post whose server stopped after the first row's write and is back: the
// connection opens again before the next row's write, and the user cancels
// the wait for its login. Nothing of that write went out: the message says
// how many rows were posted and that the others stay marked. Posting again
// stores them once.
TEST_P(CassandraWindow, ACancelWhileTheConnectionOpensAgainSaysTheRestWasNotPosted) {
  if (GetParam() != "cassandra2") GTEST_SKIP() << "the server that asks for a login";
  cql(*conn, "create table cf (k int primary key, a text)");
  for (int i = 0; i < 3; ++i)
    cql(*conn, "insert into cf (k, a) values (" + std::to_string(i) + ", 'v" + std::to_string(i) + "')");
  rudo::test::TcpProxy proxy(peerPort(GetParam()));
  auto* w = openThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  choose(w, ks, "cf");
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 3);
  const int k = columnOf(grid, "k"), a = columnOf(grid, "a");
  for (int key = 0; key < 3; ++key)
    ASSERT_TRUE(grid->setData(grid->indexOf(rowWithKey(grid, k, key), a), QString("after%1").arg(key)));
  answer = true;
  messages.clear();
  {
    rudo::test::OnProgressStatus between("Post Progress :: 1 of 3", [&](TfrmProgress*) {
      proxy.stop();
      proxy.resume();
      proxy.holdAnswerTo("login", 10 * 60 * 1000);
    });
    rudo::test::ServerWaitCheck wait("Waiting for the Cassandra server...");
    wait.ready = rudo::test::answerHeld(proxy);
    rudo::test::runAsUserCommand([&] { w->bPostChanges->click(); }, messages);
    wait.expectSeen();
    EXPECT_TRUE(between.seen());
  }
  proxy.holdAnswerTo("", 0);
  QCoreApplication::processEvents();  // the command has ended
  ASSERT_EQ(messages.size(), 2u) << messages.back().second.toStdString();
  const std::string told = messages[1].second.toStdString();
  EXPECT_TRUE(told.ends_with(" 1 of 3 changed rows were posted; the other 2 stay marked.")) << told;
  EXPECT_EQ(grid->changeList().size(), 2u);
  EXPECT_EQ(storedCells("a", 0), std::vector<std::string>{"after0"});
  EXPECT_EQ(storedCells("a", 1), std::vector<std::string>{"v1"});
  EXPECT_EQ(storedCells("a", 2), std::vector<std::string>{"v2"});

  messages.clear();
  rudo::test::runAsUserCommand([&] { w->bPostChanges->click(); }, messages);
  EXPECT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  EXPECT_TRUE(grid->changeList().empty());
  for (int key = 0; key < 3; ++key)
    EXPECT_EQ(storedCells("a", key), std::vector<std::string>{"after" + std::to_string(key)});
}

// A post whose reads before the first write get no answer: the key check
// (the server ending as it arrives, Cancel while its answer is held, or the
// server's own time-out) or the first row's check (the server ending as it
// arrives, or its time-out). Nothing was written: the message says that none of the changed rows was posted
// and that they all stay marked, and the table is as before. Posting again stores every row once.
TEST_P(CassandraWindow, AnUnansweredCheckBeforeThePostSaysNoRowWasPosted) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  cql(*conn, "create table cf (k int primary key, a text)");
  for (int i = 0; i < 4; ++i)
    cql(*conn, "insert into cf (k, a) values (" + std::to_string(i) + ", 'v" + std::to_string(i) + "')");
  rudo::test::TcpProxy proxy(peerPort(GetParam()));
  auto* w = openThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  choose(w, ks, "cf");
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 4);
  const int k = columnOf(grid, "k"), a = columnOf(grid, "a");
  enum class Lost { Ended, Cancel, ServerTimeOut };
  struct Case {
    const char* how;
    std::string part;  // of the read that gets no answer
    Lost lost;  // the server ends as it arrives, Cancel while its answer is held, or the server times out
  };
  const Case cases[] = {
      {"the server ending at the key check", "select kind from system_schema.columns", Lost::Ended},
      {"Cancel while the key check's answer is held", "select kind from system_schema.columns", Lost::Cancel},
      // The key check binds the keyspace's name.
      {"the server's time-out at the key check", ks, Lost::ServerTimeOut},
      {"the server ending at the first row's check", ".cf where", Lost::Ended},
      {"the server's time-out at the first row's check", ks + ".cf where", Lost::ServerTimeOut},
  };
  using Cells = std::vector<std::string>;  // a as stored (empty: no row)
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // Two rows changed, a new one, a deletion.
    struct Change {
      int key;
      Cells before, after;
      GridRow* row = nullptr;
    };
    const std::string tag = "r" + std::to_string(round++) + "_";
    const int added = 10 + round;
    Change changes[] = {{0, storedCells("a", 0), {tag + "0"}},
                        {1, storedCells("a", 1), {tag + "1"}},
                        {added, {}, {tag + "N"}},
                        {3, storedCells("a", 3), {}}};
    for (Change& ch : changes) {
      GridRow* row = rowWithKey(grid, k, ch.key);
      if (!row) {
        w->bAddRow->click();
        row = grid->focusedRow();
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(grid->setData(grid->indexOf(row, k), QString::number(ch.key)));
      }
      if (!ch.after.empty()) {
        ASSERT_TRUE(grid->setData(grid->indexOf(row, a), QString::fromStdString(ch.after[0])));
      } else {
        w->tlView->setCurrentIndex(grid->indexOf(row, a));
        w->bDelRow->click();
      }
      ch.row = row;
    }
    ASSERT_EQ(grid->changeList().size(), 4u);
    answer = true;
    messages.clear();
    if (c.lost == Lost::Cancel) {
      rudo::test::postWithAnswerLost(
          proxy, c.part, "Waiting for the Cassandra server...", [&] { w->bPostChanges->click(); }, messages);
    } else if (c.lost == Lost::ServerTimeOut) {
      cql(*conn, "-- time out: " + c.part);
      rudo::test::runAsUserCommand([&] { w->bPostChanges->click(); }, messages);
    } else {
      proxy.stopOnRequest(c.part);
      rudo::test::runAsUserCommand([&] { w->bPostChanges->click(); }, messages);
      EXPECT_TRUE(proxy.stopped());
      proxy.resume();
    }
    ASSERT_EQ(messages.size(), 2u) << messages.back().second.toStdString();
    EXPECT_EQ(messages[1].first, TMessageKind::Error);
    const std::string told = messages[1].second.toStdString();
    EXPECT_TRUE(told.ends_with(" 0 of 4 changed rows were posted; the other 4 stay marked.")) << told;
    EXPECT_EQ(grid->changeList().size(), 4u);
    for (const Change& ch : changes) EXPECT_EQ(storedCells("a", ch.key), ch.before) << ch.key;

    // Posted again: every row once, as it shows.
    messages.clear();
    rudo::test::runAsUserCommand([&] { w->bPostChanges->click(); }, messages);
    EXPECT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
    EXPECT_TRUE(grid->changeList().empty());
    for (const Change& ch : changes) EXPECT_EQ(storedCells("a", ch.key), ch.after) << ch.key;
    // The deleted row back and the added one gone for the next case, read again.
    cql(*conn, "insert into cf (k, a) values (3, 'v3')");
    cql(*conn, "delete from cf where k = " + std::to_string(added));
    w->cbCasColFamilyChange(w->bRefresh);
    ASSERT_EQ(gridRowCount(grid), 4);
  }
}

// A column-family export that does not end leaves the file the user chose
// as it was and says so: Cancel between rows, Cancel while the server is
// paused, the server stopped. A complete export then replaces the file.
TEST_P(CassandraWindow, AnExportThatDoesNotEndLeavesTheChosenFileAsItWas) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  fillCf(30);
  rudo::test::TcpProxy proxy(peerPort(GetParam()));
  auto* w = openThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  choose(w, ks, "cf");
  rudo::test::TempDir dir;
  const std::filesystem::path file = dir.path() / "cf.jsn";
  const auto exportTo = [&] {
    w->bSaveJSON->click();
    w->popupSaveToJSON->eJSONFile->setText(QString::fromStdString(file.string()));
    w->popupSaveToJSONButtonClick(1);
  };
  // A Cancel pressed while the second row is written is taken after it: the
  // progress never counts ten rows.
  std::optional<rudo::test::CancelOnceStored> second;
  std::optional<rudo::test::OnProgressStatus> tenth;
  const auto cancelAfterRowTwo = [&] {
    second.emplace([lets = 0]() mutable { return ++lets >= 2; });
    tenth.emplace("Export Progress :: 10 of 30 ", [](TfrmProgress*) {});
  };
  // The paused and stopped server meet the export at its first step.
  const std::vector<rudo::test::ExportStop> stops = {
      {"Cancel between rows",
       {},
       "Export Progress :: 10 of 30 ",
       {},
       false,
       TMessageKind::Information,
       "The export was cancelled. "},
      {"Cancel after row 2",
       cancelAfterRowTwo,
       "",
       {},
       false,
       TMessageKind::Information,
       "The export was cancelled. "},
      {"Cancel on a paused server",
       [&] { proxy.pause(); },
       "",
       {},
       true,
       TMessageKind::Error,
       kThriftCallCancelled},
      {"the server stopped", [&] { proxy.stop(); }, "", {}, false, TMessageKind::Error, ""},
  };
  rudo::test::expectStoppedExportsKeepTheFile(
      file, stops, proxy, exportTo, messages,
      [&] {
        EXPECT_TRUE(w->isEnabled());
        EXPECT_TRUE(frm->isEnabled());
        w->popupSaveToJSON->hide();
        if (second) {
          EXPECT_TRUE(second->pressed());
          EXPECT_FALSE(tenth->seen());
          second.reset();
          tenth.reset();
        }
      },
      [](const std::string& text) { EXPECT_EQ(std::count(text.begin(), text.end(), '{'), 30); });
}

}  // namespace

namespace {

// An import whose write of the second record gets no answer in time: that
// record is not said to be refused, and the records after it are not said
// to be refused for a connection that has ended; the record is read back,
// and the closing message says where the import stopped and that the
// record was stored (the server did store it), counting it.
TEST_P(CassandraWindow, AnImportWhoseWriteGetsNoAnswerStopsAndReadsTheRecordBack) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  cql(*conn, "create table imp (k int PRIMARY KEY, tx text)");
  rudo::test::TcpProxy proxy(peerPort(GetParam()));
  const int before = answerTimeoutMs();
  setAnswerTimeoutMs(1000);
  auto* w = openThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  choose(w, ks, "imp");
  rudo::test::TempDir dir;
  const std::string file = (dir.path() / "five.jsn").string();
  std::ofstream(file, std::ios::binary) << R"({"k":1,"tx":"first"})" << "\n"
                                        << R"({"k":2,"tx":"second-record"})" << "\n"
                                        << R"({"k":3,"tx":"third"})" << "\n"
                                        << R"({"k":4,"tx":"fourth"})" << "\n"
                                        << R"({"k":5,"tx":"fifth"})";
  proxy.holdAnswerTo("second-record", 3000);
  const auto chooser =
      JsonFormHooks::setFileChooser([&](const TFileChoice&) { return QString::fromStdString(file); });
  answer = true;
  messages.clear();
  w->bLoadJSON->click();
  JsonFormHooks::setFileChooser(chooser);
  ASSERT_EQ(messages.size(), 2u) << messages.back().second.toStdString();
  EXPECT_EQ(
      messages[1].second.toStdString(),
      "2 rows have been imported to column family  " + ks +
          ".imp\r\nThe import stopped here:\r\nRecord 2 (k = 2): The server "
          "\"127.0.0.1:" +
          std::to_string(proxy.port()) +
          "\" did not answer within 1 s.\r\nIt was stored, as reading it back shows; the records after it "
          "were not imported.");
  EXPECT_TRUE(w->isEnabled());
  EXPECT_TRUE(frm->isEnabled());
  // The server did store the second record; the later ones were not sent.
  std::vector<std::string> keys;
  for (const auto& row : cql(*conn, "select k from imp").rows) keys.push_back(row.columns.at(0).value);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{std::string("\0\0\0\x01", 4), std::string("\0\0\0\x02", 4)}));
  setAnswerTimeoutMs(before);
}

// An import whose connection the server ends as the second record's insert
// is prepared, before its write is sent: that record is known not stored
// (not told as unknown), and nor are the records after it.
TEST_P(CassandraWindow, AnImportWhoseConnectionEndsBeforeARecordsWriteSaysItWasNotStored) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  cql(*conn, "create table imp (k int PRIMARY KEY, tx text, second_only text)");
  rudo::test::TcpProxy proxy(peerPort(GetParam()));
  auto* w = openThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  choose(w, ks, "imp");
  rudo::test::TempDir dir;
  const std::string file = (dir.path() / "three.jsn").string();
  // The second record's columns make an insert statement of its own.
  std::ofstream(file, std::ios::binary) << R"({"k":1,"tx":"first"})"
                                        << "\n"
                                        << R"({"k":2,"second_only":"second"})"
                                        << "\n"
                                        << R"({"k":3,"tx":"third"})";
  proxy.stopOnRequest("second_only");
  const auto chooser =
      JsonFormHooks::setFileChooser([&](const TFileChoice&) { return QString::fromStdString(file); });
  answer = true;
  messages.clear();
  w->bLoadJSON->click();
  JsonFormHooks::setFileChooser(chooser);
  EXPECT_TRUE(proxy.stopped());
  proxy.resume();
  ASSERT_EQ(messages.size(), 2u) << messages.back().second.toStdString();
  EXPECT_EQ(messages[1].second.toStdString(),
            "1 rows have been imported to column family  " + ks +
                ".imp\r\nThe import stopped here:\r\nRecord 2 (k = 2): The server \"127.0.0.1:" +
                std::to_string(proxy.port()) +
                "\" closed the connection.\r\nIt was not stored, nor were the records after it.");
  std::vector<std::string> keys;
  for (const auto& row : cql(*conn, "select k from imp").rows) keys.push_back(row.columns.at(0).value);
  EXPECT_EQ(keys, (std::vector<std::string>{std::string("\0\0\0\x01", 4)}));
}

// An import whose wait for a record's write the user cancels reads the row
// back by its primary key on a wait of its own: the write held after the
// server stored it is counted as imported; the write lost on its way is
// said not to be stored, also where the row held other values before (the
// columns it sent differ); a read back that cannot reach the server
// (stopped as Cancel is pressed) leaves it unknown. The records after it
// are not sent. A set or map the file lists out of the server's order, or
// with an element twice, reads back as the server keeps it: stored.
TEST_P(CassandraWindow, AnImportCancelledDuringAWriteIsSettledByReadingTheRowBack) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  rudo::test::TcpProxy proxy(peerPort(GetParam()));
  struct Case {
    const char* how;
    std::string before;                     // a row the column family holds first
    std::function<void()> lose;             // arms the proxy for the second record's write
    std::function<bool()> ready;            // the write is on its way
    std::function<void()> beforeCancel;     // while the wait shows
    std::string end;                        // how the closing message ends
    int rows;                               // counted as imported
    std::map<std::string, std::string> tx;  // the rows then: key k, c as bytes -> tx
  };
  const auto key = [](char k, const std::string& c) { return std::string("\0\0\0", 3) + k + "/" + c; };
  const std::string stored =
      "\r\nIt was stored, as reading it back shows; the records after it were not imported.";
  const std::string notStored = "\r\nIt was not stored, nor were the records after it.";
  const std::vector<Case> cases = {
      {"answer held",
       "",
       [&] { proxy.holdAnswerTo("second-record", 10 * 60 * 1000); },
       rudo::test::answerHeld(proxy),
       {},
       stored,
       2,
       {{key(1, "a"), "first"}, {key(2, "b"), "second-record"}}},
      {"request lost",
       "",
       [&] { proxy.dropRequestsFrom("second-record"); },
       [&proxy, before = proxy.dropsTaken()] { return proxy.dropsTaken() > before; },
       {},
       notStored,
       1,
       {{key(1, "a"), "first"}}},
      {"request lost, the row held before",
       "insert into imp%1 (k, c, tx, d) values (2, 'b', 'older', 2.5)",
       [&] { proxy.dropRequestsFrom("second-record"); },
       [&proxy, before = proxy.dropsTaken()] { return proxy.dropsTaken() > before; },
       {},
       notStored,
       1,
       {{key(1, "a"), "first"}, {key(2, "b"), "older"}}},
      {"read back refused",
       "",
       [&] { proxy.holdAnswerTo("second-record", 10 * 60 * 1000); },
       rudo::test::answerHeld(proxy),
       [&] { proxy.stop(); },
       "\r\nWhether it was stored is not known; the records after it were not imported.",
       1,
       {{key(1, "a"), "first"}, {key(2, "b"), "second-record"}}},
  };
  rudo::test::TempDir dir;
  const std::string file = (dir.path() / "three.jsn").string();
  std::ofstream(file, std::ios::binary) << R"({"k":1,"c":"a","tx":"first","d":0.1})"
                                        << "\n"
                                        << R"({"k":2,"c":"b","tx":"second-record","d":-1e-300,)"
                                        << R"("s":["y","x","y"],"m":{"b":2,"a":1}})"
                                        << "\n"
                                        << R"({"k":3,"c":"c","tx":"third","d":3})";
  const auto chooser =
      JsonFormHooks::setFileChooser([&](const TFileChoice&) { return QString::fromStdString(file); });
  auto* w = openThrough(proxy.port());
  ASSERT_NE(w, nullptr);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.how);
    const std::string name = "imp" + std::to_string(i);
    cql(*conn, "create table " + name +
                   " (k int, c text, tx text, d double, s set<text>, m map<text, int>, PRIMARY KEY (k, c))");
    if (!c.before.empty()) cql(*conn, QString::fromStdString(c.before).arg(i).toStdString());
    choose(w, ks, name);
    answer = true;
    messages.clear();
    c.lose();
    {
      rudo::test::ServerWaitCheck wait("", c.beforeCancel);
      wait.ready = c.ready;
      rudo::test::runAsUserCommand([&] { w->bLoadJSON->click(); }, messages);
      wait.expectSeen();
    }
    proxy.holdAnswerTo("", 0);
    proxy.dropRequestsFrom("");
    if (proxy.stopped()) proxy.resume();
    QCoreApplication::processEvents();
    ASSERT_FALSE(messages.empty());
    const std::string said = messages.back().second.toStdString();
    const std::string start =
        std::to_string(c.rows) + " rows have been imported to column family  " + ks + "." + name +
        "\r\nThe import stopped here:\r\nRecord 2 (c = b, k = 2): " + kThriftCallCancelled;
    EXPECT_EQ(said.rfind(start, 0), 0u) << said;
    ASSERT_GE(said.size(), c.end.size());
    EXPECT_EQ(said.substr(said.size() - c.end.size()), c.end) << said;
    EXPECT_EQ(messages.back().first, TMessageKind::Information);
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(frm->isEnabled());
    // The rows as stored; the second record's, where it was written, with
    // the bytes the file gave.
    std::map<std::string, std::string> tx;
    for (const auto& row : cql(*conn, "select k, c, tx, d from " + name).rows) {
      const std::string k = row.columns.at(0).value + "/" + row.columns.at(1).value;
      tx[k] = row.columns.at(2).value;
      if (k == key(2, "b") && tx[k] == "second-record") {
        const double d = -1e-300;
        std::string bytes(8, '\0');
        uint64_t bits = 0;
        std::memcpy(&bits, &d, 8);
        for (int b = 0; b < 8; ++b) bytes[b] = static_cast<char>(bits >> (56 - 8 * b));
        EXPECT_EQ(row.columns.at(3).value, bytes);
      }
    }
    EXPECT_EQ(tx, c.tx);
  }
  JsonFormHooks::setFileChooser(chooser);
}

// An import the user cancels between two records (Cancel in the progress
// window, which takes it after every record) says so after the count: the
// import was cancelled after that record, and the records after it were not
// imported. The column family holds the records before the Cancel only.
TEST_P(CassandraWindow, AnImportCancelledBetweenRecordsSaysItWasCancelled) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  rudo::test::TempDir dir;
  const std::string file = (dir.path() / "twenty.jsn").string();
  {
    std::ofstream out(file, std::ios::binary);
    for (int k = 1; k <= 20; ++k) out << R"({"k":)" << k << R"(,"tx":"r)" << k << "\"}\n";
  }
  const auto chooser =
      JsonFormHooks::setFileChooser([&](const TFileChoice&) { return QString::fromStdString(file); });
  for (const int last : {2, 10})
    cql(*conn, "create table imp" + std::to_string(last) + " (k int PRIMARY KEY, tx text)");
  auto* w = openThrough(peerPort(GetParam()));
  ASSERT_NE(w, nullptr);
  for (const int last : {2, 10}) {
    SCOPED_TRACE("cancelled after record " + std::to_string(last));
    const std::string table = "imp" + std::to_string(last);
    choose(w, ks, table);
    answer = true;
    messages.clear();
    {
      rudo::test::OnProgressStatus at(QString("Import Progress :: %1 rows imported.").arg(last));
      rudo::test::runAsUserCommand([&] { w->bLoadJSON->click(); }, messages);
      EXPECT_TRUE(at.seen());
    }
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().first, TMessageKind::Information);
    EXPECT_EQ(messages.back().second.toStdString(),
              std::to_string(last) + " rows have been imported to column family  " + ks + "." + table +
                  "\r\nThe import was cancelled after record " + std::to_string(last) +
                  "; the records after it were not imported.");
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(frm->isEnabled());
    std::map<std::string, std::string> stored;
    for (const auto& row : cql(*conn, "select k, tx from " + table).rows)
      stored[row.columns.at(0).value] = row.columns.at(1).value;
    std::map<std::string, std::string> expected;
    for (char k = 1; k <= last; ++k)
      expected[std::string("\0\0\0", 3) + k] = std::string("r").append(std::to_string(k));
    EXPECT_EQ(stored, expected);
  }
  JsonFormHooks::setFileChooser(chooser);
}

}  // namespace

namespace {

// A load of the view page and one of the query page, cancelled while their
// second row is read: the grid keeps the rows read up to it, in the server's
// order, and the status line counts them.
TEST_P(CassandraWindow, ALoadCancelledDuringARowStopsAfterThatRow) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  fillCf(30);
  std::vector<std::string> order;
  for (const auto& row : cql(*conn, "select k from cf").rows) order.push_back(row.columns.at(0).value);
  ASSERT_EQ(order.size(), 30u);
  TfrmCassView* w = open();
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("100");
  struct Case {
    const char* page;
    std::function<void()> load;
    GridModel* grid;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"view", [&] { choose(w, ks, "cf"); }, w->viewGrid, "View Data :: 2 of 30 rows loaded."},
      {"query",
       [&] {
         w->mCQL->setPlainText(QString::fromStdString("select * from " + ks + ".cf"));
         w->bRun->click();
       },
       w->queryGrid, "Execute CQL Query :: 2 of 30 rows loaded."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    messages.clear();
    GridModel* grid = c.grid;
    rudo::test::CancelOnceStored second([grid] { return rudo::test::rowsRead(*grid) >= 2; });
    c.load();
    EXPECT_TRUE(second.pressed());
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(gridRowCount(grid), 2);
    const int k = columnOf(grid, "k");
    ASSERT_GE(k, 0);
    for (int i = 0; i < 2; ++i) {
      const Variant& key = grid->topRow(2 * i)->value(k);
      EXPECT_EQ(storedBytes(*conn, "select k from cf where k = " + cellTextOf(key), "k"), order[i]);
    }
    EXPECT_EQ(w->sbStatusPanel0->text().toStdString(), c.status);
    EXPECT_TRUE(w->isEnabled());
  }
}

}  // namespace
