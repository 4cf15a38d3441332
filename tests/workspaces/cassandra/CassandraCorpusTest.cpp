// The edit-path corpus through the Cassandra window: every record of the
// project's copy of the corpus is loaded by the window's own loaders (view
// page and query page), every editor and the JSON view are opened and left,
// one cell per row is changed through its editor, rows are deleted, the
// column family is exported and imported back, and each time the stored
// bytes are read back from the peer and compared. The timestamp rows hold
// instants whose UTC wall-clock time falls into a clock change of New York
// and of Berlin: CTest runs these tests under TZ=UTC, America/New_York and
// Europe/Berlin.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "access/bson/RegionalFormat.h"
#include "access/thrift/ThriftPeers.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/GridRows.h"
#include "platform/widgets/GridView.h"
#include "shell/core/Settings.h"
#include "shell/forms/DBWindowDispatcher.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/forms/ShellFormsEnv.h"
#include "shell/forms/TValuePanel.h"
#include "shell/forms/TfrmMain.h"
#include "shell/forms/TfrmProgress.h"
#include "shell/forms/TfrmViewJSON.h"
#include "support/LargeValues.h"
#include "support/TestPaths.h"
#include "workspaces/JsonViewerOk.h"
#include "workspaces/widecolumn/TfrmCassView.h"

using rudo::test::cql;
using rudo::test::openCassandra;
using rudo::test::peerPort;
using rudo::test::peerValue;
using rudo::test::uniqueName;

namespace {

std::string configOf(const std::string& peer) {
  nlohmann::ordered_json c{{"dbtype", "Cassandra"}, {"host", "127.0.0.1"}, {"port", peerPort(peer)},
                           {"readlevel", "ONE"}, {"writelevel", "ONE"}, {"user", ""}, {"password", ""}};
  if (peer == "cassandra2") {
    c["user"] = peerValue(peer, "user");
    c["password"] = peerValue(peer, "password");
  }
  return c.dump();
}

const char* kCorpus = "tests/workspaces/cassandra/edit-corpus.cql";

// The corpus's statements for a keyspace of the test's own (the file's
// keyspace "edits" is replaced, its CREATE KEYSPACE left out): split at ";"
// outside string literals, comment lines dropped.
std::vector<std::string> corpusStatements(const std::string& keyspace) {
  const std::string text = rudo::test::readFile(rudo::test::sourceDir() / kCorpus);
  std::vector<std::string> out;
  std::string current;
  bool quoted = false, lineStart = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!quoted && lineStart && text.compare(i, 2, "--") == 0) {
      i = text.find('\n', i);
      if (i == std::string::npos) break;
      continue;
    }
    lineStart = c == '\n';
    if (c == '\'') quoted = !quoted;
    if (c == ';' && !quoted) {
      out.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  std::vector<std::string> statements;
  for (std::string s : out) {
    s.erase(0, s.find_first_not_of(" \r\n"));
    if (s.empty() || s.rfind("CREATE KEYSPACE", 0) == 0) continue;
    for (size_t at = 0; (at = s.find("edits.", at)) != std::string::npos; at += keyspace.size() + 1)
      s.replace(at, 6, keyspace + ".");
    statements.push_back(s);
  }
  return statements;
}

// A stored value: its bytes, or "<null>" for none.
using Row = std::map<std::string, std::string>;
// The rows of a table by their key columns' bytes.
using Rows = std::map<std::string, Row>;

Rows storedRows(TCassandraConnection& conn, const std::string& table, const std::vector<std::string>& keys) {
  Rows rows;
  for (const auto& r : cql(conn, "select * from " + table).rows) {
    Row row;
    for (const auto& c : r.columns) row[c.name] = c.__isset.value ? c.value : std::string("<null>");
    std::string key;
    for (const auto& k : keys) key += row[k] + '\x1f';
    rows[key] = row;
  }
  return rows;
}

std::string int32Key(int32_t v) {
  std::string out(4, '\0');
  for (int i = 3; i >= 0; --i, v >>= 8) out[static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
  return out + '\x1f';
}

int64_t bigEndianValue(const std::string& bytes) {
  uint64_t v = 0;
  for (unsigned char c : bytes) v = (v << 8) | c;
  return static_cast<int64_t>(v);
}

std::string bigEndian(int64_t v, int size) {
  std::string out(static_cast<size_t>(size), '\0');
  for (int i = size - 1; i >= 0; --i, v >>= 8) out[static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
  return out;
}

class CassandraCorpus : public ShellFormsEnv, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    ShellFormsEnv::SetUp();
    setDefaultSettings();
    bit64Warn = false;  // no Oracle client warning from the main window's timer
    // Whether a progress window was on screen when each message came.
    setMessageHandler([this](TMessageKind kind, const QString& text) {
      messages.emplace_back(kind, text);
      bool shown = false;
      for (QWidget* top : QApplication::topLevelWidgets())
        for (auto* p : top->findChildren<TfrmProgress*>()) shown = shown || p->isVisible();
      for (QWidget* top : QApplication::topLevelWidgets())
        shown = shown || (qobject_cast<TfrmProgress*>(top) && top->isVisible());
      progressShown.push_back(shown);
      return answer;
    });
    previous = registerDBWindowKind("Cassandra", {});
    registerCassandraWindow();
    frm = std::make_unique<TfrmMain>();
    frm->resize(1000, 800);
    frm->show();
    conn = openCassandra(GetParam());
    ks = uniqueName("corpus");
    cql(*conn,
        "create keyspace " + ks + " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
    cql(*conn, "use " + ks);
    for (const std::string& statement : corpusStatements(ks)) cql(*conn, statement);
  }
  void TearDown() override {
    frm.reset();
    registerDBWindowKind("Cassandra", std::move(previous));
    ShellFormsEnv::TearDown();
  }
  // Each table exported through the window's pop-up and imported back into
  // a new table named with `suffix`: every value comes back with its bytes.
  // The file texts by table into `texts` when given.
  // `gridExport`: the grid's own JSON export of every row of the view page
  // in place of the column family's export.
  void exportAndImportBack(const std::string& suffix, std::map<std::string, std::string>* texts = nullptr,
                           bool gridExport = false) {
    rudo::test::TempDir dir;
    for (const auto& [table, keys] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"typed", {"k"}}, {"ck", {"a", "b", "c"}}, {"coll", {"k"}}}) {
      const std::string file = (dir.path() / (table + ".jsn")).string();
      cql(*conn,
          "create table " + table + suffix +
              (table == "typed"
                   ? " (k int PRIMARY KEY, i int, bi bigint, vi varint, de decimal, db double, fl float, bo "
                     "boolean, ts timestamp, tx text, asc ascii, bl blob, u uuid, tu timeuuid, ad inet, li "
                     "list<int>, se set<text>, ma map<text, bigint>)"
               : table == "ck"
                   ? " (a text, b int, c timestamp, v text, PRIMARY KEY ((a, b), c))"
                   : " (k int PRIMARY KEY, lb list<blob>, mb map<text, blob>, ld list<double>, sd set<double>, "
                     "lf list<float>, st set<timestamp>, fl list<frozen<list<int>>>)"));
      TfrmCassView* w = openOn(table);
      ASSERT_NE(w, nullptr);
      if (gridExport)
        saveGridJson(w, file);
      else
        saveJson(w, file);
      ASSERT_FALSE(HasFatalFailure());
      ASSERT_TRUE(messages.empty());
      if (texts) (*texts)[table] = rudo::test::readFile(file);

      importInto(w, table + suffix, file);
      ASSERT_FALSE(HasFailure());
      Rows original = storedRows(*conn, table, keys);
      // The export leaves empty values out (an empty text or blob comes back
      // as no value; an empty collection is no value to Cassandra, though the
      // test peer keeps its count of zero); every other value comes back with
      // its bytes.
      for (auto& [key, row] : original)
        for (auto& [column, bytes] : row)
          if (bytes.empty() || bytes == std::string(4, '\0') || bytes == std::string(2, '\0')) bytes = "<null>";
      EXPECT_EQ(storedRows(*conn, table + suffix, keys), original) << rudo::test::readFile(file);
    }
  }
  // The window's JSON export through its pop-up into the file; its messages
  // are failures.
  void saveJson(TfrmCassView* w, const std::string& file) {
    w->bSaveJSON->click();
    ASSERT_TRUE(w->popupSaveToJSON->isVisible());
    w->popupSaveToJSON->eJSONFile->setText(QString::fromStdString(file));
    messages.clear();
    w->popupSaveToJSONButtonClick(1);
    for (const auto& m : messages) ADD_FAILURE() << m.second.toStdString();
  }
  // The grid's JSON export of the view page, every row read first; its
  // messages are failures.
  void saveGridJson(TfrmCassView* w, const std::string& file) {
    w->seRowLimit->setText("0");
    w->pc->setCurrentWidget(w->tsView);
    w->bRefresh->click();
    const auto chooser =
        JsonFormHooks::setFileChooser([&](const TFileChoice&) { return QString::fromStdString(file); });
    messages.clear();
    w->JSON1Click();
    JsonFormHooks::setFileChooser(chooser);
    for (const auto& m : messages) ADD_FAILURE() << m.second.toStdString();
  }
  TfrmCassView* openOn(const std::string& columnFamily) {
    auto* w = dynamic_cast<TfrmCassView*>(frm->openDBWindow("Cassandra", configOf(GetParam()), "MDIChildType"));
    if (!w) return nullptr;
    QTest::qWait(5);
    const int k = w->cbCasKeySpace->findText(QString::fromStdString(ks));
    EXPECT_GE(k, 0);
    w->cbCasKeySpace->setCurrentIndex(k);
    emit w->cbCasKeySpace->activated(k);
    choose(w, columnFamily);
    return w;
  }
  void choose(TfrmCassView* w, const std::string& columnFamily) {
    int cf = w->cbCasColFamily->findText(QString::fromStdString(columnFamily));
    if (cf < 0) {
      w->cbCasColFamily->addItem(QString::fromStdString(columnFamily));
      cf = w->cbCasColFamily->count() - 1;
    }
    w->cbCasColFamily->setCurrentIndex(cf);
    emit w->cbCasColFamily->activated(cf);
  }
  // Imports the file into the column family through the window's own
  // command; gives its closing message (the only one besides the question).
  std::string importInto(TfrmCassView* w, const std::string& columnFamily, const std::string& file) {
    choose(w, columnFamily);
    const auto chooser =
        JsonFormHooks::setFileChooser([&](const TFileChoice&) { return QString::fromStdString(file); });
    answer = true;
    messages.clear();
    w->bLoadJSON->click();
    JsonFormHooks::setFileChooser(chooser);
    EXPECT_EQ(messages.size(), 2u) << messages.back().second.toStdString();
    return messages.size() == 2 ? messages[1].second.toStdString() : std::string();
  }
  // Changes a collection cell the way the user types it: `from` in its text
  // replaced by `to`.
  static void replaceInCell(GridModel* grid, GridRow* row, int column, const std::string& from,
                            const std::string& to) {
    std::string text = row->value(column).asString();
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << grid->column(column).caption << ": " << text;
    text.replace(at, from.size(), to);
    ASSERT_TRUE(grid->setData(grid->indexOf(row, column), QString::fromStdString(text)));
  }
  static int columnOf(const GridModel* grid, const std::string& name) {
    for (int c = 0; c < grid->columnCount(); ++c)
      if (grid->column(c).caption.rfind(name + " (", 0) == 0) return c;
    return -1;
  }
  static GridRow* rowWhere(GridModel* grid, const std::string& column, const std::string& text) {
    const int c = columnOf(grid, column);
    for (int r = 0; r < grid->rowCount(QModelIndex()); ++r) {
      GridRow* row = grid->rowAt(grid->index(r, 0));
      if (row->value(c).asString() == text) return row;
    }
    return nullptr;
  }
  // Opens a cell's editor the way a click does, lets `change` act on it, and
  // leaves it by moving to the row's first cell.
  static void editCell(GridView* view, GridModel* grid, GridRow* row, int column,
                       const std::function<void(QWidget*)>& change) {
    const QModelIndex at = grid->indexOf(row, column);
    view->setCurrentIndex(at);
    view->edit(at);
    QWidget* editor = view->indexWidget(at);
    if (!editor) editor = view->findChild<QLineEdit*>("valueCellEditor");
    if (change) {
      EXPECT_NE(editor, nullptr) << grid->column(column).caption;
      if (editor) change(editor);
    }
    view->setCurrentIndex(grid->indexOf(row, 0));
    QTest::qWait(2);
  }
  static std::function<void(QWidget*)> typed(const QString& text) {
    return [text](QWidget* editor) {
      auto* line = qobject_cast<QLineEdit*>(editor);
      ASSERT_NE(line, nullptr);
      line->selectAll();
      QTest::keyClicks(line, text);
    };
  }
  // Opens every editable cell's editor and the JSON view of every row, and
  // leaves them all unchanged.
  void openAndLeaveEverything(TfrmCassView* w, GridView* view, GridModel* grid, QToolButton* jsonView) {
    for (int r = 0; r < grid->rowCount(QModelIndex()); ++r) {
      GridRow* row = grid->rowAt(grid->index(r, 0));
      for (int c = 0; c < grid->columnCount(); ++c) {
        if (grid->hasChangeStatusColumn() && c == grid->changeStatusColumn()) continue;
        view->setCurrentIndex(grid->indexOf(row, c));
        if (!(grid->flags(grid->indexOf(row, c)) & Qt::ItemIsEditable)) continue;
        editCell(view, grid, row, c, {});
      }
      view->setCurrentIndex(grid->indexOf(row, 0));
      EXPECT_TRUE(rudo::test::okInJsonViewer(jsonView)) << "row " << r;
      // The value panel of every cell, opened and closed.
      for (int c = 0; c < grid->columnCount(); ++c) {
        if (grid->hasChangeStatusColumn() && c == grid->changeStatusColumn()) continue;
        w->panelBlob->popupInit(grid, row, c);
        w->panelBlob->popupClose();
        EXPECT_TRUE(grid->changeList().empty()) << "row " << r << ", " << grid->column(c).caption;
      }
    }
    EXPECT_TRUE(grid->changeList().empty());
    for (const auto& m : messages) ADD_FAILURE() << m.second.toStdString();
  }
  std::string caption(TfrmCassView* w) { return w->lHeaderCaption->text().toStdString(); }
  std::string host() {
    return std::string(" (127.0.0.1:").append(std::to_string(peerPort(GetParam()))) + ")";
  }

  std::vector<bool> progressShown;
  std::unique_ptr<TfrmMain> frm;
  TDBWindowFactory previous;
  std::unique_ptr<TCassandraConnection> conn;
  std::string ks;
};

// The project's copy holds every case of the shared corpus.
TEST(CassandraCorpusFixture, HoldsTheSharedCorpus) {
  const auto shared = rudo::test::sharedDir() / "edit-corpus" / "cassandra.cql";
  if (!std::filesystem::exists(shared)) GTEST_SKIP() << "no shared corpus";
  EXPECT_EQ(rudo::test::readFile(rudo::test::sourceDir() / kCorpus), rudo::test::readFile(shared));
}

TEST_P(CassandraCorpus, EditorsViewsAndPostsKeepEveryStoredByte) {
  const Rows before = storedRows(*conn, "typed", {"k"});
  ASSERT_EQ(before.size(), 7u);
  TfrmCassView* w = openOn("typed");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 7);
  EXPECT_EQ(caption(w), "Cassandra :: " + ks + ".typed" + host());

  // Opened and left, on the view page and on the query page: nothing is
  // marked, nothing written.
  openAndLeaveEverything(w, w->tlView, grid, w->bJSONView);
  w->mCQL->setPlainText("select * from typed");
  w->bRun->click();
  ASSERT_EQ(gridRowCount(w->queryGrid), 7);
  openAndLeaveEverything(w, w->tlQuery, w->queryGrid, w->bJSONView1);
  EXPECT_FALSE(w->bPostChanges->isEnabled());
  EXPECT_FALSE(w->bPostChanges1->isEnabled());
  EXPECT_EQ(storedRows(*conn, "typed", {"k"}), before);

  // One change per row through its editor on the view page.
  w->pc->setCurrentWidget(w->tsView);
  Rows expected = before;
  const int ts = columnOf(grid, "ts");
  for (const char* key : {"1", "2", "4", "5", "6"}) {
    // Only the year changes: the stored milliseconds stay, in every zone.
    editCell(w->tlView, grid, rowWhere(grid, "k", key), ts, [](QWidget* editor) {
      auto* edit = qobject_cast<QDateTimeEdit*>(editor);
      ASSERT_NE(edit, nullptr);
      edit->setDateTime(edit->dateTime().addYears(1));
    });
    std::string& bytes = expected[int32Key(std::stoi(key))]["ts"];
    bytes = bigEndian(
        QDateTime::fromMSecsSinceEpoch(bigEndianValue(bytes), Qt::UTC).addYears(1).toMSecsSinceEpoch(), 8);
  }
  // A double typed with the six decimals the grid shows is a new value.
  editCell(w->tlView, grid, rowWhere(grid, "k", "4"), columnOf(grid, "db"), typed("3.141593"));
  double d = 3.141593;
  uint64_t u = 0;
  std::memcpy(&u, &d, 8);
  expected[int32Key(4)]["db"] = bigEndian(static_cast<int64_t>(u), 8);
  // A null Boolean: the first click gives True, the second False, which is stored.
  editCell(w->tlView, grid, rowWhere(grid, "k", "3"), columnOf(grid, "bo"), [](QWidget* editor) {
    auto* box = qobject_cast<QCheckBox*>(editor);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(box->text(), "null");
    EXPECT_TRUE(box->autoFillBackground());
    box->click();
    EXPECT_EQ(box->text(), "True");
    box->click();
    EXPECT_EQ(box->text(), "False");
  });
  expected[int32Key(3)]["bo"] = std::string(1, '\0');
  answer = true;
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  EXPECT_EQ(storedRows(*conn, "typed", {"k"}), expected);

  // A change on the query page reaches the same table.
  w->mCQL->setPlainText("select * from typed");
  w->bRun->click();
  GridModel* query = w->queryGrid;
  editCell(w->tlQuery, query, rowWhere(query, "k", "1"), columnOf(query, "i"), typed("-5"));
  messages.clear();
  w->bPostChanges1->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  expected[int32Key(1)]["i"] = bigEndian(-5, 4);
  EXPECT_EQ(storedRows(*conn, "typed", {"k"}), expected);

  // A deletion removes its row only, and the status line counts what is left.
  w->pc->setCurrentWidget(w->tsView);
  w->cbCasColFamilyChange(w->cbCasColFamily);
  ASSERT_EQ(gridRowCount(grid), 7);
  w->tlView->setCurrentIndex(grid->indexOf(rowWhere(grid, "k", "2"), 0));
  w->bDelRow->click();
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  expected.erase(int32Key(2));
  EXPECT_EQ(storedRows(*conn, "typed", {"k"}), expected);
  EXPECT_EQ(w->sbStatusPanel0->text().toStdString(), "View Data :: 6 of 6 rows loaded.");

  // A statement that names no table leaves the caption on the picked one.
  w->mCQL->setPlainText("create table made_here (id int primary key)");
  messages.clear();
  w->bRun->click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(caption(w), "Cassandra :: " + ks + ".typed" + host());
}

TEST_P(CassandraCorpus, RowsWithATimestampKeyAreFoundByTheirMilliseconds) {
  const std::vector<std::string> keys = {"a", "b", "c"};
  const Rows before = storedRows(*conn, "ck", keys);
  ASSERT_EQ(before.size(), 2u);
  TfrmCassView* w = openOn("ck");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 2);
  openAndLeaveEverything(w, w->tlView, grid, w->bJSONView);
  EXPECT_EQ(storedRows(*conn, "ck", keys), before);

  editCell(w->tlView, grid, rowWhere(grid, "v", "one"), columnOf(grid, "v"), typed("changed"));
  w->tlView->setCurrentIndex(grid->indexOf(rowWhere(grid, "v", "two"), 0));
  w->bDelRow->click();
  answer = true;
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  Rows expected;
  for (const auto& [key, row] : before)
    if (row.at("v") == "one") {
      expected[key] = row;
      expected[key]["v"] = "changed";
    }
  EXPECT_EQ(storedRows(*conn, "ck", keys), expected);
  EXPECT_EQ(w->sbStatusPanel0->text().toStdString(), "View Data :: 1 of 1 rows loaded.");
}

// Under a regional format with a decimal comma and day.month.year dates:
// editors opened and left write nothing; a double and a decimal typed the
// user's way ("2,5", "2,50") are those numbers; a float or a decimal typed
// with a point is refused by name, never taken for another number ("2.500"
// is not 2.5 to such a user); every other value keeps its bytes.
TEST_P(CassandraCorpus, UnderADecimalCommaNumbersAreTypedTheUsersWay) {
  struct FormatGuard {
    RegionalFormat saved = regionalFormat();
    ~FormatGuard() { setRegionalFormat(saved); }
  } guard;
  setRegionalFormat({"d.M.yyyy", "HH:mm:ss", ','});
  const Rows before = storedRows(*conn, "typed", {"k"});
  TfrmCassView* w = openOn("typed");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  openAndLeaveEverything(w, w->tlView, grid, w->bJSONView);
  EXPECT_FALSE(w->bPostChanges->isEnabled());
  EXPECT_EQ(storedRows(*conn, "typed", {"k"}), before);

  GridRow* row = rowWhere(grid, "k", "4");
  messages.clear();
  editCell(w->tlView, grid, row, columnOf(grid, "db"), typed("2,5"));
  editCell(w->tlView, grid, row, columnOf(grid, "fl"), typed("0.5"));
  editCell(w->tlView, grid, row, columnOf(grid, "de"), typed("2.500"));
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].second.toStdString(), "'0.5' is not a valid float number.");
  EXPECT_EQ(messages[1].second.toStdString(), "'2.500' is not a valid decimal number.");
  editCell(w->tlView, grid, row, columnOf(grid, "de"), typed("2,50"));
  answer = true;
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  Rows expected = before;
  const double d = 2.5;
  uint64_t u = 0;
  std::memcpy(&u, &d, 8);
  expected[int32Key(4)]["db"] = bigEndian(static_cast<int64_t>(u), 8);
  expected[int32Key(4)]["de"] = std::string("\0\0\0\x02\x00\xFA", 6);  // scale 2, unscaled 250
  EXPECT_EQ(storedRows(*conn, "typed", {"k"}), expected);
}

TEST_P(CassandraCorpus, TheWindowsOwnExportImportsBackUnchanged) { exportAndImportBack("_back"); }

// The grid's JSON export of the view page, imported back through the
// window's import, gives every value with its bytes too: a double that is no
// number (NaN) and a text holding a double quote beside "&str;" included.
TEST_P(CassandraCorpus, TheGridsJsonExportImportsBackUnchanged) {
  exportAndImportBack("_grid", nullptr, true);
}

// The export file is JSON: under a regional format with a decimal comma and
// day.month.year dates it holds the very text it holds under a decimal
// point, and imported back under the comma every value comes back with its
// bytes (a double, a float and a decimal with a fraction included).
TEST_P(CassandraCorpus, UnderADecimalCommaTheExportIsTheSameJsonAndImportsBack) {
  struct FormatGuard {
    RegionalFormat saved = regionalFormat();
    ~FormatGuard() { setRegionalFormat(saved); }
  } guard;
  std::map<std::string, std::string> point, comma;
  setRegionalFormat({"M/d/yyyy", "h:mm:ss AP", '.'});
  exportAndImportBack("_point", &point);
  ASSERT_FALSE(HasFailure());
  setRegionalFormat({"d.M.yyyy", "HH:mm:ss", ','});
  exportAndImportBack("_comma", &comma);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(comma, point);
  EXPECT_NE(comma["typed"].find("\"de\":\"0.123456789012345678901234567890\""), std::string::npos) << comma["typed"];
}

TEST_P(CassandraCorpus, ImportBindsTheExactNameAndEveryDigitOrNamesWhatItRefuses) {
  TfrmCassView* w = openOn("typed");
  ASSERT_NE(w, nullptr);
  rudo::test::TempDir dir;
  const std::string file = (dir.path() / "in.jsn").string();
  const auto chooser = JsonFormHooks::setFileChooser([&](const TFileChoice&) { return QString::fromStdString(file); });
  struct Case {
    std::string text;
    std::string message;  // the last message
    std::map<std::string, std::string> stored;  // of row k = 10
  };
  const std::string done = "1 rows have been imported to column family  " + ks + ".typed";
  for (const Case& c : std::vector<Case>{
           // The exact name wins over a later twin, which is named.
           {R"({"k":10,"tx":"exact","TX":"twin","Tx":"other"})",
            done + "\r\n2 members were left out because no column of the column family has its name: TX, Tx",
            {{"tx", "exact"}}},
           // Without the exact name, the first twin binds and the next is named.
           {R"({"k":10,"TX":"first","Tx":"second"})",
            done + "\r\n1 member was left out because no column of the column family has its name: Tx",
            {{"tx", "first"}}},
           // Numbers a double cannot hold, bound from their own text.
           {R"({"k":10,"vi":1234567890123456789012345678901234567890,"de":1E+5,"bi":-9223372036854775808})",
            done,
            {{"vi", std::string("\x03\xa0\xc9\x20\x75\xc0\xdb\xf3\xb8\xac\xbc\x5f\x96\xce\x3f\x0a\xd2", 17)},
             {"de", bigEndian(-5, 4) + std::string(1, '\x01')},
             {"bi", bigEndian(INT64_MIN, 8)}}},
       }) {
    cql(*conn, "delete from typed where k = 10");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
    answer = true;
    messages.clear();
    progressShown.clear();
    w->bLoadJSON->click();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().second.toStdString(), c.message) << c.text;
    const Rows rows = storedRows(*conn, "typed", {"k"});
    ASSERT_TRUE(rows.count(int32Key(10))) << c.text;
    for (const auto& [column, bytes] : c.stored) EXPECT_EQ(rows.at(int32Key(10)).at(column), bytes) << column;
  }

  // A refused record does not stop the import: the second of five (a value
  // its column's type cannot take, text that is no object) is named by its
  // place, key, member and type, the other four land, and the closing
  // message counts both, with the progress window gone.
  for (const auto& [second, reason] : std::vector<std::pair<std::string, std::string>>{
           {R"({"k":12,"vi":1.5e3})",
            "Record 2 (k = 12): The member vi of row 2 cannot be stored as varint: "},
           {R"({"k":12,"i":})", R"(Record 2: Unable to parse text {"k":12,"i":})"},
           {R"({"k":12,"i":"&base64;AAAAAQ=="})",
            "Record 2 (k = 12): The member i of row 2 cannot be stored as int: "},
       }) {
    for (const char* k : {"11", "12", "13", "14", "15"})
      cql(*conn, std::string("delete from typed where k = ") + k);
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        << R"({"k":11,"i":7})"
        << "\n"
        << second << "\n"
        << R"({"k":13,"i":-13} {"k":14,"bl":"&base64;AP8="})"
        << "\r\n"
        << R"({"k":15,"db":"NaN"})";
    messages.clear();
    progressShown.clear();
    w->bLoadJSON->click();
    ASSERT_EQ(messages.size(), 2u) << second;
    EXPECT_EQ(messages[1].first, TMessageKind::Information);
    const std::string head =
        "4 rows have been imported to column family  " + ks + ".typed\r\n1 record was refused:\r\n";
    EXPECT_EQ(messages[1].second.toStdString().rfind(head + reason, 0), 0u)
        << messages[1].second.toStdString();
    for (size_t i = 1; i < progressShown.size(); ++i) EXPECT_FALSE(progressShown[i]) << i;
    const Rows rows = storedRows(*conn, "typed", {"k"});
    EXPECT_EQ(rows.count(int32Key(12)), 0u);
    ASSERT_EQ(rows.count(int32Key(11)) + rows.count(int32Key(13)) + rows.count(int32Key(14)) +
                  rows.count(int32Key(15)),
              4u);
    EXPECT_EQ(rows.at(int32Key(13)).at("i"), bigEndian(-13, 4));
    EXPECT_EQ(rows.at(int32Key(14)).at("bl"), std::string("\0\xff", 2));
    EXPECT_EQ(rows.at(int32Key(15)).at("db"), std::string("\x7f\xf8\0\0\0\0\0\0", 8));
  }
  JsonFormHooks::setFileChooser(chooser);
}

TEST_P(CassandraCorpus, AnotherClientsChangeOrRemovalIsReportedAndNothingIsWritten) {
  TfrmCassView* w = openOn("typed");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 7);
  // Since the read, another client changed row 4, removed row 5, and changed
  // row 6, which the user deletes.
  cql(*conn, "update typed set tx = 'theirs' where k = 4");
  cql(*conn, "delete from typed where k = 5");
  cql(*conn, "update typed set i = 66 where k = 6");
  const Rows theirs = storedRows(*conn, "typed", {"k"});
  struct Case {
    std::string key;
    bool remove;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {"4", false,
            "The row (k = 4) has been changed by another client since it was read; nothing has been written. "
            "Refresh the rows and make the change again."},
           {"5", false, "The row (k = 5) no longer exists in the column family."},
           {"6", true,
            "The row (k = 6) has been changed by another client since it was read; nothing has been written. "
            "Refresh the rows and make the change again."},
       }) {
    // A row nobody else touched is changed in the same post: it is not
    // written either.
    editCell(w->tlView, grid, rowWhere(grid, "k", "1"), columnOf(grid, "i"), typed("-7"));
    if (c.remove) {
      w->tlView->setCurrentIndex(grid->indexOf(rowWhere(grid, "k", c.key), 0));
      w->bDelRow->click();
    } else {
      editCell(w->tlView, grid, rowWhere(grid, "k", c.key), columnOf(grid, "i"), typed("9"));
    }
    answer = true;
    messages.clear();
    w->bPostChanges->click();
    ASSERT_EQ(messages.size(), 2u) << c.key;
    EXPECT_EQ(messages[1].first, TMessageKind::Error);
    EXPECT_EQ(messages[1].second.toStdString(), c.message);
    EXPECT_EQ(storedRows(*conn, "typed", {"k"}), theirs) << c.key;
    // Nothing is shown as done: the changes stay marked.
    EXPECT_FALSE(grid->changeList().empty());
    w->bUndoChanges->click();
    QTest::qWait(2);
  }

  // Read again, the same rows post; a second change of a row just posted
  // (typed numbers, a double, a timestamp through its editor) is no conflict.
  w->cbCasColFamilyChange(w->cbCasColFamily);
  ASSERT_EQ(gridRowCount(grid), 6);
  for (int round = 0; round < 2; ++round) {
    GridRow* row = rowWhere(grid, "k", "4");
    editCell(w->tlView, grid, row, columnOf(grid, "i"), typed(round ? "12" : "11"));
    editCell(w->tlView, grid, row, columnOf(grid, "db"), typed(round ? "2.5" : "1.25"));
    editCell(w->tlView, grid, row, columnOf(grid, "ts"), [](QWidget* editor) {
      auto* edit = qobject_cast<QDateTimeEdit*>(editor);
      ASSERT_NE(edit, nullptr);
      edit->setDateTime(edit->dateTime().addYears(1));
    });
    messages.clear();
    w->bPostChanges->click();
    ASSERT_EQ(messages.size(), 1u) << round << " " << messages.back().second.toStdString();
  }
  const Row four = storedRows(*conn, "typed", {"k"}).at(int32Key(4));
  EXPECT_EQ(four.at("i"), bigEndian(12, 4));
  EXPECT_EQ(four.at("tx"), "theirs");
}

// Collections whose elements hold quotes, timestamps with milliseconds,
// Booleans and uuids, and two columns whose names differ only in letter
// case: shown, changed one element at a time, exported and imported back.
TEST_P(CassandraCorpus, CollectionsAndCaseTwinColumnsKeepEveryByte) {
  const std::string create =
      " (k int PRIMARY KEY, lt list<text>, st set<timestamp>, mb map<text, boolean>, su set<uuid>, t text, "
      "\"T\" text)";
  cql(*conn, "create table twins" + create);
  cql(*conn, "create table twins_back" + create);
  const std::string values =
      "['it''s', 'say \"hi\"', ' blank '], {'2024-07-01 12:00:00.250+0000', '1900-01-01 00:00:00.001+0000'}, "
      "{'k''': true, 'n': false}, {73ffd264-44b3-4c69-90e8-e7d1dfc035d4}, 'lower', 'UPPER'";
  cql(*conn, "insert into twins (k, lt, st, mb, su, t, \"T\") values (1, " + values + ")");
  const Rows before = storedRows(*conn, "twins", {"k"});
  TfrmCassView* w = openOn("twins");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 1);
  GridRow* row = grid->rowAt(grid->index(0, 0));
  int t = -1, T = -1;
  for (int c = 0; c < grid->columnCount(); ++c) {
    if (grid->column(c).caption.rfind("t (", 0) == 0) t = c;
    if (grid->column(c).caption.rfind("T (", 0) == 0) T = c;
  }
  ASSERT_GE(t, 0);
  ASSERT_GE(T, 0);
  EXPECT_EQ(row->value(t).asString(), "lower");
  EXPECT_EQ(row->value(T).asString(), "UPPER");
  // Timestamps inside a collection with their milliseconds (UTC).
  const std::string set = row->value(columnOf(grid, "st")).asString();
  EXPECT_NE(set.find(R"("1900-01-01 00:00:00.001")"), std::string::npos) << set;
  EXPECT_NE(set.find(R"("2024-07-01 12:00:00.250")"), std::string::npos) << set;
  openAndLeaveEverything(w, w->tlView, grid, w->bJSONView);
  EXPECT_EQ(storedRows(*conn, "twins", {"k"}), before);

  // One element added to the list, one map value changed, the upper twin changed.
  const int lt = columnOf(grid, "lt");
  std::string list = row->value(lt).asString();
  ASSERT_EQ(list.back(), ']') << list;
  list.insert(list.size() - 1, ", \"new\" ");
  ASSERT_TRUE(grid->setData(grid->indexOf(row, lt), QString::fromStdString(list)));
  const int mb = columnOf(grid, "mb");
  std::string map = row->value(mb).asString();
  const size_t n = map.find("\"n\" : False");
  ASSERT_NE(n, std::string::npos) << map;
  map.replace(n, 11, "\"n\" : True");
  ASSERT_TRUE(grid->setData(grid->indexOf(row, mb), QString::fromStdString(map)));
  ASSERT_TRUE(grid->setData(grid->indexOf(row, T), "CHANGED"));
  answer = true;
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  cql(*conn,
      "insert into twins (k, lt, mb) values (2, ['it''s', 'say \"hi\"', ' blank ', 'new'], {'k''': true, "
      "'n': true})");
  Rows now = storedRows(*conn, "twins", {"k"});
  Row expected = before.at(int32Key(1));
  expected["lt"] = now.at(int32Key(2)).at("lt");
  expected["mb"] = now.at(int32Key(2)).at("mb");
  expected["T"] = "CHANGED";
  EXPECT_EQ(now.at(int32Key(1)), expected);
  cql(*conn, "delete from twins where k = 2");

  // The window's own export imported back gives the same bytes.
  rudo::test::TempDir dir;
  const std::string file = (dir.path() / "twins.jsn").string();
  saveJson(w, file);
  ASSERT_FALSE(HasFatalFailure());
  importInto(w, "twins_back", file);
  ASSERT_FALSE(HasFailure());
  // Columns whose names differ only in letter case each get their own value back.
  const Rows back = storedRows(*conn, "twins_back", {"k"}), original = storedRows(*conn, "twins", {"k"});
  EXPECT_EQ(back, original) << rudo::test::readFile(file);
  ASSERT_EQ(back.count(int32Key(1)), 1u);
  EXPECT_EQ(back.at(int32Key(1)).at("t"), "lower");
  EXPECT_EQ(back.at(int32Key(1)).at("T"), "CHANGED");
}

// The corpus's collections: binary elements, -0.0, the float edges, NaN
// and the infinities, instants before 1900, nested lists. Shown so that
// their text reads back as their bytes, opened and left, one element of
// each changed (or added) in one post: every other element keeps its bytes.
TEST_P(CassandraCorpus, CollectionElementsOfEveryKindKeepTheirBytes) {
  const Rows before = storedRows(*conn, "coll", {"k"});
  ASSERT_EQ(before.size(), 1u);
  TfrmCassView* w = openOn("coll");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 1);
  GridRow* row = grid->rowAt(grid->index(0, 0));
  struct Shown {
    std::string column;
    std::vector<std::string> parts;  // texts the cell holds (a set's order is the server's)
  };
  for (const Shown& s : std::vector<Shown>{
           {"lb", {"[ \"&base64;AP8=\" , \"A\" ]"}},
           {"mb", {"{ \"a\" : \"&base64;AP+A\" , \"b\" : \"\" }"}},
           {"ld", {"[ -0.0 , 1.5 , 2 ]"}},
           {"sd", {"-0.0", "3.5"}},
           {"lf", {"[ 3.4028235e+38 , \"NaN\" , \"Infinity\" ]"}},
           {"st",
            {"\"1803-03-13 20:24:56.789\"", "\"1850-02-28 22:54:00.000\"", "\"1899-12-29 23:59:59.999\""}},
           {"fl", {"[ [ 1 , 2 ] , [] ]"}},
       }) {
    const std::string text = row->value(columnOf(grid, s.column)).asString();
    for (const std::string& part : s.parts)
      EXPECT_NE(text.find(part), std::string::npos) << s.column << ": " << text;
  }
  openAndLeaveEverything(w, w->tlView, grid, w->bJSONView);
  EXPECT_EQ(storedRows(*conn, "coll", {"k"}), before);

  // One element of each collection: changed in a list and a map, added to a set.
  const auto edit = [&](const std::string& column, const std::string& from, const std::string& to) {
    replaceInCell(grid, row, columnOf(grid, column), from, to);
  };
  edit("lb", "\"A\"", "\"B\"");
  edit("mb", "\"b\" : \"\"", "\"b\" : \"&base64;AQ==\"");
  edit("ld", "1.5", "2.5");
  edit("sd", "3.5", "3.5 , 4.5");
  edit("lf", "\"Infinity\"", "\"-Infinity\"");
  // (The test server keeps a set's elements in the order they are sent:
  // the new instant goes where the server's order puts it, first.)
  edit("st", "{ ", "{ \"2000-01-01 00:00:00.000\" , ");
  edit("fl", "[] ]", "[ 3 ] ]");
  answer = true;
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  cql(*conn,
      "insert into coll (k, lb, mb, ld, sd, lf, st, fl) values (2, [0x00ff, 0x42], {'a': 0x00ff80, 'b': "
      "0x01}, "
      "[-0.0, 2.5, 2], {-0.0, 3.5, 4.5}, [3.4028235E38, NaN, -Infinity], {'1803-03-13 20:24:56.789+0000', "
      "'1850-02-28 22:54:00.000+0000', '1899-12-29 23:59:59.999+0000', '2000-01-01 00:00:00.000+0000'}, "
      "[[1, 2], [3]])");
  const Rows now = storedRows(*conn, "coll", {"k"});
  Row expected = now.at(int32Key(2));
  expected["k"] = now.at(int32Key(1)).at("k");
  EXPECT_EQ(now.at(int32Key(1)), expected);

  // The window's own export of the changed rows imports back to the same bytes.
  rudo::test::TempDir dir;
  const std::string file = (dir.path() / "coll.jsn").string();
  cql(*conn,
      "create table coll_back (k int PRIMARY KEY, lb list<blob>, mb map<text, blob>, ld list<double>, "
      "sd set<double>, lf list<float>, st set<timestamp>, fl list<frozen<list<int>>>)");
  saveJson(w, file);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(importInto(w, "coll_back", file),
            "2 rows have been imported to column family  " + ks + ".coll_back");
  EXPECT_EQ(storedRows(*conn, "coll_back", {"k"}), now) << rudo::test::readFile(file);
}

// Exact numbers inside collections: decimals keep every digit and their
// scale, varints beyond 64 bits every digit, bigints beyond 2^53 their value,
// whether another element of the collection is edited or the column family
// is exported and imported back.
TEST_P(CassandraCorpus, ExactNumbersInsideCollectionsKeepTheirBytes) {
  const std::string columns =
      " (k int PRIMARY KEY, ld list<decimal>, sv set<varint>, mb map<text, bigint>, md map<decimal, decimal>, "
      "nd list<frozen<list<decimal>>>)";
  cql(*conn, "create table exact" + columns);
  cql(*conn, "create table exact_back" + columns);
  cql(*conn,
      "insert into exact (k, ld, sv, mb, md, nd) values (1, [1.50, 0.123456789012345678901234567890, "
      "-1.000000000000000000000000000001], {1234567890123456789012345678901234567890, 7}, {'big': "
      "9007199254740993, 'small': 1}, {2.50: 0.10}, [[3.00, 0.30000000000000000001], []])");
  const Rows before = storedRows(*conn, "exact", {"k"});
  TfrmCassView* w = openOn("exact");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 1);
  GridRow* row = grid->rowAt(grid->index(0, 0));
  openAndLeaveEverything(w, w->tlView, grid, w->bJSONView);
  EXPECT_EQ(storedRows(*conn, "exact", {"k"}), before);

  // One element of each collection changed; the others keep their bytes.
  const auto edit = [&](const std::string& column, const std::string& from, const std::string& to) {
    replaceInCell(grid, row, columnOf(grid, column), from, to);
  };
  edit("ld", "1.50", "2.50");
  edit("sv", " 7", " 8");
  edit("mb", "1 }", "2 }");
  edit("md", "0.10", "0.20");
  edit("nd", "[]", "[ 4.0 ]");
  answer = true;
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  cql(*conn,
      "insert into exact (k, ld, sv, mb, md, nd) values (2, [2.50, 0.123456789012345678901234567890, "
      "-1.000000000000000000000000000001], {1234567890123456789012345678901234567890, 8}, {'big': "
      "9007199254740993, 'small': 2}, {2.50: 0.20}, [[3.00, 0.30000000000000000001], [4.0]])");
  Rows now = storedRows(*conn, "exact", {"k"});
  Row expected = now.at(int32Key(2));
  expected["k"] = now.at(int32Key(1)).at("k");
  EXPECT_EQ(now.at(int32Key(1)), expected);
  cql(*conn, "delete from exact where k = 2");

  rudo::test::TempDir dir;
  const std::string file = (dir.path() / "exact.jsn").string();
  saveJson(w, file);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(importInto(w, "exact_back", file),
            "1 rows have been imported to column family  " + ks + ".exact_back");
  EXPECT_EQ(storedRows(*conn, "exact_back", {"k"}), storedRows(*conn, "exact", {"k"}))
      << rudo::test::readFile(file);
}

// Rows whose key is a blob (bytes that are no text, a text, the text of the
// marker) are reached by the bytes they were read with, on both pages.
TEST_P(CassandraCorpus, BlobKeysReachTheirOwnRows) {
  cql(*conn, "create table bkeys (k blob PRIMARY KEY, v text)");
  for (const char* key : {"0x00ff", "0x41", "0x266261736536343b51513d3d", "0x26424153453634"})
    cql(*conn, std::string("insert into bkeys (k, v) values (").append(key) + ", 'was')");
  Rows expected = storedRows(*conn, "bkeys", {"k"});
  TfrmCassView* w = openOn("bkeys");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 4);
  openAndLeaveEverything(w, w->tlView, grid, w->bJSONView);
  EXPECT_EQ(storedRows(*conn, "bkeys", {"k"}), expected);
  for (const auto& [shown, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"&base64;AP8=", std::string("\0\xff", 2)},
           {"A", "A"},
           {"&base64;JmJhc2U2NDtRUT09", "&base64;QQ=="},
           {"&BASE64", "&BASE64"}}) {
    GridRow* row = rowWhere(grid, "k", shown);
    ASSERT_NE(row, nullptr) << shown;
    editCell(w->tlView, grid, row, columnOf(grid, "v"), typed(QString::fromStdString("new " + shown)));
    expected[bytes + '\x1f']["v"] = "new " + shown;
  }
  answer = true;
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  EXPECT_EQ(storedRows(*conn, "bkeys", {"k"}), expected);

  w->mCQL->setPlainText("select * from bkeys");
  w->bRun->click();
  GridModel* query = w->queryGrid;
  ASSERT_EQ(gridRowCount(query), 4);
  w->tlQuery->setCurrentIndex(query->indexOf(rowWhere(query, "k", "&base64;JmJhc2U2NDtRUT09"), 0));
  w->bDelRec1->click();
  messages.clear();
  w->bPostChanges1->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  expected.erase(std::string("&base64;QQ==") + '\x1f');
  EXPECT_EQ(storedRows(*conn, "bkeys", {"k"}), expected);
}

// Values whose display text is not the value: a counter, the last
// millisecond of 9999, a blob holding the text of the marker, NaN; and an
// instant before 1899-12-30 typed through the date editor.
TEST_P(CassandraCorpus, EdgeValuesShowAsTheirValueAndEditorsWriteWhatTheyShow) {
  TfrmCassView* counter = openOn("cnt");
  ASSERT_NE(counter, nullptr);
  ASSERT_EQ(gridRowCount(counter->viewGrid), 1);
  EXPECT_EQ(counter->viewGrid->rowAt(counter->viewGrid->index(0, 0))
                ->value(columnOf(counter->viewGrid, "c"))
                .asString(),
            "5");

  cql(*conn, "update typed set ts = '1803-03-13 20:24:56.789+0000' where k = 3");
  const Rows before = storedRows(*conn, "typed", {"k"});
  TfrmCassView* w = openOn("typed");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  GridRow* seven = rowWhere(grid, "k", "7");
  ASSERT_NE(seven, nullptr);
  const Variant last = seven->value(columnOf(grid, "ts"));
  ASSERT_TRUE(last.isDateTime());
  const DateTimeParts p = decodeDateTime(last.rawDouble());
  EXPECT_EQ(std::vector<int>({p.year, p.month, p.day, p.hour, p.minute, p.second, p.msec}),
            std::vector<int>({9999, 12, 31, 23, 59, 59, 999}));
  EXPECT_EQ(dateTimeToStr(last.rawDouble()).find("2958465"), std::string::npos);
  EXPECT_EQ(seven->value(columnOf(grid, "bl")).asString(), "&base64;JmJhc2U2NDtRUT09");
  EXPECT_EQ(seven->value(columnOf(grid, "tx")).asString(), "tab\there");
  GridRow* three = rowWhere(grid, "k", "3");
  const Variant early = three->value(columnOf(grid, "ts"));
  ASSERT_TRUE(early.isDateTime());
  const DateTimeParts e = decodeDateTime(early.rawDouble());
  EXPECT_EQ(std::vector<int>({e.year, e.month, e.day, e.hour, e.minute, e.second, e.msec}),
            std::vector<int>({1803, 3, 13, 20, 24, 56, 789}));

  // The date editor starts from the stored instant: one year on keeps the
  // time of day and its milliseconds.
  editCell(w->tlView, grid, three, columnOf(grid, "ts"), [](QWidget* editor) {
    auto* edit = qobject_cast<QDateTimeEdit*>(editor);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->dateTime().toString("yyyy-MM-dd HH:mm:ss.zzz"), "1803-03-13 20:24:56.789");
    edit->setDateTime(edit->dateTime().addYears(1));
  });
  // A blob typed with the text of the marker in another case and strict
  // Base64 is those bytes.
  ASSERT_TRUE(grid->setData(grid->indexOf(seven, columnOf(grid, "bl")), "&BASE64;QUI="));
  answer = true;
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  Rows expected = before;
  expected[int32Key(3)]["ts"] =
      bigEndian(QDateTime(QDate(1804, 3, 13), QTime(20, 24, 56, 789), Qt::UTC).toMSecsSinceEpoch(), 8);
  expected[int32Key(7)]["bl"] = "AB";
  EXPECT_EQ(storedRows(*conn, "typed", {"k"}), expected);
}

// Instants before 1899-12-30 typed into the date editor, key by key: the
// year typed over the stored instant keeps its time of day and milliseconds.
TEST_P(CassandraCorpus, InstantsBefore1900TypedIntoTheDateEditorKeepTheirTime) {
  cql(*conn, "update typed set ts = '1803-03-13 20:24:56.789+0000' where k = 3");
  cql(*conn, "update typed set ts = '1899-12-29 23:59:59.999+0000' where k = 2");
  Rows expected = storedRows(*conn, "typed", {"k"});
  TfrmCassView* w = openOn("typed");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  struct Case {
    const char* key;
    const char* year;  // typed over the year
    QDateTime stored;
  };
  for (const Case& c : std::vector<Case>{
           {"3", "1850", QDateTime(QDate(1850, 3, 13), QTime(20, 24, 56, 789), Qt::UTC)},
           {"2", "1898", QDateTime(QDate(1898, 12, 29), QTime(23, 59, 59, 999), Qt::UTC)},
       }) {
    editCell(w->tlView, grid, rowWhere(grid, "k", c.key), columnOf(grid, "ts"), [&](QWidget* editor) {
      auto* edit = qobject_cast<QDateTimeEdit*>(editor);
      ASSERT_NE(edit, nullptr);
      edit->setFocus();
      edit->setSelectedSection(QDateTimeEdit::YearSection);
      QTest::keyClicks(edit, c.year);
      EXPECT_EQ(edit->dateTime().toString("yyyy-MM-dd HH:mm:ss.zzz"),
                c.stored.toString("yyyy-MM-dd HH:mm:ss.zzz"));
    });
    expected[int32Key(std::stoi(c.key))]["ts"] = bigEndian(c.stored.toMSecsSinceEpoch(), 8);
  }
  answer = true;
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(storedRows(*conn, "typed", {"k"}), expected);
}

// A deletion removes the whole row: on the query page, whose select read
// some columns only, it is checked against every column of the stored row.
TEST_P(CassandraCorpus, AQueryPageDeletionIsCheckedAgainstTheWholeRow) {
  TfrmCassView* w = openOn("typed");
  ASSERT_NE(w, nullptr);
  w->mCQL->setPlainText("select k, i from typed");
  w->bRun->click();
  GridModel* query = w->queryGrid;
  ASSERT_EQ(gridRowCount(query), 7);
  // Row 3 holds nothing but its key and i: deleted. Row 4 holds a text the
  // page did not read: refused, and nothing is written.
  cql(*conn, "update typed set i = 33 where k = 3");
  w->mCQL->setPlainText("select k, i from typed");
  w->bRun->click();
  const Rows before = storedRows(*conn, "typed", {"k"});
  w->tlQuery->setCurrentIndex(query->indexOf(rowWhere(query, "k", "4"), 0));
  w->bDelRec1->click();
  answer = true;
  messages.clear();
  w->bPostChanges1->click();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].second.toStdString().rfind("The row (k = 4) holds a value in the column ", 0), 0u)
      << messages[1].second.toStdString();
  EXPECT_EQ(storedRows(*conn, "typed", {"k"}), before);
  w->bUndoChanges1->click();
  QTest::qWait(2);

  // Another client changes a column the page shows: reported.
  cql(*conn, "update typed set i = 34 where k = 3");
  w->tlQuery->setCurrentIndex(query->indexOf(rowWhere(query, "k", "3"), 0));
  w->bDelRec1->click();
  messages.clear();
  w->bPostChanges1->click();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].second.toStdString(),
            "The row (k = 3) has been changed by another client since it was read; nothing has been written. "
            "Refresh the rows and make the change again.");
  w->bUndoChanges1->click();
  QTest::qWait(2);

  // Read again, the row whose every value the page read is deleted.
  w->bRun->click();
  w->tlQuery->setCurrentIndex(query->indexOf(rowWhere(query, "k", "3"), 0));
  w->bDelRec1->click();
  messages.clear();
  w->bPostChanges1->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  EXPECT_EQ(storedRows(*conn, "typed", {"k"}).count(int32Key(3)), 0u);
}

// Texts of 5, 40 and 120 KB (one held JSON), a blob of every byte value, a
// list and a map of many elements, beside a small text, in two rows that
// come on two pages: loaded by the view and the query page; every editor,
// the value panel and the JSON view opened and left; the export imported
// back; another cell of a row changed; a large text and one list element
// changed by one character (through the cell's line editor and through the
// value panel); a row deleted. Each time the table is read back and only
// what the user changed differs.
TEST_P(CassandraCorpus, LargeValuesKeepEveryByteTheUserDidNotChange) {
  using rudo::test::cellDifferences;
  const std::string columns =
      "(k int PRIMARY KEY, small text, t5 text, t40 text, t120 text, js text, bl blob, li list<text>, "
      "ma map<text, text>)";
  cql(*conn, "create table big " + columns);
  std::string json = "{\n  \"items\": [";
  for (int i = 0; json.size() < 40 * 1024; ++i)
    json += std::string(i ? "," : "") + "\n    {\"n\": 1.10, \"s\": \"\\u00e4 " + std::to_string(i) + "\"}";
  json += "\n  ]\n}\n";
  std::string blob = "0x";
  for (int i = 0; i < 120 * 1024; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", i % 256);
    blob += hex;
  }
  const auto listOf = [](int changed) {
    std::string list = "[";
    for (int i = 0; i < 3000; ++i)
      list += std::string(i ? ", " : "") + "'element " + std::to_string(i) + (i == changed ? " \xc3\xa4X'" : " \xc3\xa4x'");
    return list + "]";
  };
  std::string map = "{";
  for (int i = 0; i < 1000; ++i)
    map += std::string(i ? ", " : "") + "'key " + std::to_string(i) + "': 'value \xe6\x9d\xb1 " + std::to_string(i) + "'";
  map += "}";
  const std::string t5 = "  " + rudo::test::largeText(5 * 1024) + " ";
  const std::string t120 = rudo::test::largeText(120 * 1024);
  for (const char* k : {"1", "2"})
    cql(*conn, std::string("insert into big (k, small, t5, t40, t120, js, bl, li, ma) values (") + k + ", 's', '" +
                   t5 + "', '" + rudo::test::largeText(40 * 1024) + "\x07', '" + t120 + "', '" + json + "', " + blob +
                   ", " + listOf(-1) + ", " + map + ")");
  const Rows before = storedRows(*conn, "big", {"k"});
  ASSERT_EQ(before.size(), 2u);
  ASSERT_EQ(before.at(int32Key(1)).at("t120"), t120);

  TfrmCassView* w = openOn("big");
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("1");
  choose(w, "big");
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 1);
  w->loadView(w->bNextPage);
  ASSERT_EQ(gridRowCount(grid), 2);
  // Opened and left on both pages, the value panel too: nothing is marked,
  // nothing written.
  const auto panelOnEveryCell = [&](GridModel* on) {
    for (int r = 0; r < on->rowCount(QModelIndex()); ++r)
      for (int c = 0; c < on->columnCount(); ++c) {
        if (on->hasChangeStatusColumn() && c == on->changeStatusColumn()) continue;
        w->panelBlob->popupInit(on, on->rowAt(on->index(r, 0)), c);
        w->panelBlob->popupClose();
      }
    EXPECT_TRUE(on->changeList().empty());
  };
  openAndLeaveEverything(w, w->tlView, grid, w->bJSONView);
  panelOnEveryCell(grid);
  w->seRowLimit->setText("0");
  w->mCQL->setPlainText("select * from big");
  w->bRun->click();
  ASSERT_EQ(gridRowCount(w->queryGrid), 2);
  openAndLeaveEverything(w, w->tlQuery, w->queryGrid, w->bJSONView1);
  panelOnEveryCell(w->queryGrid);
  EXPECT_FALSE(w->bPostChanges->isEnabled());
  EXPECT_FALSE(w->bPostChanges1->isEnabled());
  EXPECT_EQ(cellDifferences(storedRows(*conn, "big", {"k"}), before), "");

  // The window's own export imported back.
  rudo::test::TempDir dir;
  const std::string file = (dir.path() / "big.jsn").string();
  cql(*conn, "create table big_back " + columns);
  w->pc->setCurrentWidget(w->tsView);
  saveJson(w, file);
  ASSERT_FALSE(HasFatalFailure());
  importInto(w, "big_back", file);
  // A text holding a JSON object comes back in the import's own layout.
  Rows back = storedRows(*conn, "big_back", {"k"});
  for (auto& [key, row] : back) {
    EXPECT_EQ(nlohmann::json::parse(row["js"]), nlohmann::json::parse(json));
    row["js"] = json;
  }
  EXPECT_EQ(cellDifferences(back, before), "");
  choose(w, "big");
  ASSERT_EQ(gridRowCount(grid), 2);

  Rows expected = before;
  const auto post = [&] {
    answer = true;
    messages.clear();
    w->bPostChanges->click();
    ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
    EXPECT_EQ(cellDifferences(storedRows(*conn, "big", {"k"}), expected), "");
  };
  // Another cell of the row.
  editCell(w->tlView, grid, rowWhere(grid, "k", "1"), columnOf(grid, "small"), typed("t"));
  expected[int32Key(1)]["small"] = "t";
  post();
  // The 5 KB text by one character in its line editor.
  size_t at = 0;
  expected[int32Key(1)]["t5"] = rudo::test::oneCharacterChanged(t5, &at);
  editCell(w->tlView, grid, rowWhere(grid, "k", "1"), columnOf(grid, "t5"), [&](QWidget* editor) {
    auto* line = qobject_cast<QLineEdit*>(editor);
    ASSERT_NE(line, nullptr);
    ASSERT_FALSE(line->isReadOnly());
    line->setCursorPosition(static_cast<int>(QString::fromStdString(t5.substr(0, at)).size()));
    QTest::keyClick(line, Qt::Key_Delete);
    QTest::keyClicks(line, "X");
  });
  post();
  // The 120 KB text and one element of the list by one character in the
  // value panel: every line break stays as it was, the last one too.
  const auto inPanel = [&](const std::string& column, const std::string& from, const std::string& to) {
    w->panelBlob->popupInit(grid, rowWhere(grid, "k", "1"), columnOf(grid, column));
    const QString shown = w->panelBlob->memoBlob->toPlainText();
    const qsizetype place = shown.indexOf(QString::fromStdString(from));
    ASSERT_GE(place, 0) << column;
    QTextCursor cursor(w->panelBlob->memoBlob->document());
    cursor.setPosition(static_cast<int>(place));
    cursor.setPosition(static_cast<int>(place + QString::fromStdString(from).size()), QTextCursor::KeepAnchor);
    cursor.insertText(QString::fromStdString(to));
    w->panelBlob->popupClose();
  };
  inPanel("t120", "e 2000 ", "e 2X00 ");
  std::string& text = expected[int32Key(1)]["t120"];
  text.replace(text.find("e 2000 "), 7, "e 2X00 ");
  post();
  inPanel("li", "element 1500 \xc3\xa4x", "element 1500 \xc3\xa4X");
  cql(*conn, "insert into big (k, li) values (3, " + listOf(1500) + ")");
  expected[int32Key(1)]["li"] = storedRows(*conn, "big", {"k"}).at(int32Key(3)).at("li");
  cql(*conn, "delete from big where k = 3");
  post();
  // A row deleted: nothing else goes.
  w->tlView->setCurrentIndex(grid->indexOf(rowWhere(grid, "k", "2"), 0));
  w->bDelRow->click();
  expected.erase(int32Key(2));
  post();
}

INSTANTIATE_TEST_SUITE_P(Peers, CassandraCorpus, ::testing::Values("cassandra", "cassandra2"));

}  // namespace

namespace {

// Text key columns (partition and clustering) whose text reads as a JSON
// list or object: the window's column-family export and its grid's JSON
// export each import back to the same rows under the same keys, every byte
// kept.
TEST_P(CassandraCorpus, KeysThatReadAsJsonComeBackUnderTheSameKey) {
  if (GetParam() != "cassandra") GTEST_SKIP() << "one server generation is enough";
  const std::string columns = " (p text, c text, v text, PRIMARY KEY (p, c))";
  for (const char* name : {"jk", "jk_t", "jk_g"}) cql(*conn, std::string("create table ") + name + columns);
  for (const auto& [p, c] : std::vector<std::pair<std::string, std::string>>{
           {"[1, 2]", "{}"}, {"{\"a\": 1}", "[]"}, {"[1]", "[\"say \"\"hi\"\"\"]"}, {"plain", "{\"k\":[1]}"}})
    cql(*conn, "insert into jk (p, c, v) values ('" + p + "', '" + c + "', 'v')");
  const Rows original = storedRows(*conn, "jk", {"p", "c"});
  TfrmCassView* w = openOn("jk");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(gridRowCount(w->viewGrid), 4);
  rudo::test::TempDir dir;
  const std::string tableFile = (dir.path() / "table.jsn").string(),
                    gridFile = (dir.path() / "grid.jsn").string();
  saveJson(w, tableFile);
  ASSERT_FALSE(HasFatalFailure());
  const auto chooser =
      JsonFormHooks::setFileChooser([&](const TFileChoice&) { return QString::fromStdString(gridFile); });
  for (QAction* a : w->actExportGrid->menu()->actions())
    if (a->text() == "JSON") a->trigger();
  JsonFormHooks::setFileChooser(chooser);
  ASSERT_TRUE(messages.empty()) << messages.back().second.toStdString();
  for (const auto& [copy, file] : {std::pair{"jk_t", tableFile}, std::pair{"jk_g", gridFile}}) {
    SCOPED_TRACE(copy);
    EXPECT_EQ(importInto(w, copy, file), "4 rows have been imported to column family  " + ks + "." + copy);
    EXPECT_EQ(storedRows(*conn, copy, {"p", "c"}), original) << rudo::test::readFile(file);
  }
}

}  // namespace
