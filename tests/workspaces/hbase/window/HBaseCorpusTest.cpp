// The edit-path corpus through the HBase window: the rows of the project's
// copy of the corpus (binary row keys and qualifiers, invalid UTF-8, a key
// with a trailing blank, a long key, a family's own column) loaded by the
// window, every editor and the JSON view opened and left, one cell per row
// changed, rows deleted, the table exported and imported back; each time the
// table is read back from the peer and compared byte for byte.

#include <hbase/Hbase.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "access/bson/Base64.h"
#include "access/thrift/HBaseHelpers.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/GridRows.h"
#include "platform/widgets/GridView.h"
#include "shell/core/CellTyping.h"
#include "shell/core/Settings.h"
#include "shell/forms/DBWindowDispatcher.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/forms/ShellFormsEnv.h"
#include "shell/forms/TValuePanel.h"
#include "shell/forms/TfrmJSON.h"
#include "shell/forms/TfrmMain.h"
#include "shell/forms/TfrmViewJSON.h"
#include "support/CellEditing.h"
#include "support/EditorTyping.h"
#include "support/LargeValues.h"
#include "support/NextModal.h"
#include "support/PeerEnv.h"
#include "support/TestPaths.h"
#include "workspaces/JsonViewerOk.h"
#include "workspaces/widecolumn/TfrmHBaseView.h"
#include "workspaces/widecolumn/core/HBaseViewCore.h"

namespace {

namespace hb = apache::hadoop::hbase::thrift;
using namespace apache::thrift;

const char* kCorpus = "tests/workspaces/hbase/window/edit-corpus.json";

std::string decoded(const std::string& base64) {
  const std::vector<uint8_t> bytes = base64Decode(base64);
  return std::string(bytes.begin(), bytes.end());
}

// Row key -> "family:qualifier" -> value, all as bytes.
using Table = std::map<std::string, std::map<std::string, std::string>>;

class HBaseCorpus : public ShellFormsEnv {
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
    const auto corpus = nlohmann::json::parse(rudo::test::readFile(rudo::test::sourceDir() / kCorpus));
    for (const auto& family : corpus["families"]) families.push_back(family.get<std::string>());
    create(table);
    for (const auto& row : corpus["rows"]) {
      std::vector<hb::Mutation> mutations;
      for (const auto& [column, value] : row["cells"].items()) {
        hb::Mutation m;
        m.column = decoded(column);
        m.value = decoded(value.get<std::string>());
        mutations.push_back(m);
      }
      api->mutateRow(table, decoded(row["row"].get<std::string>()), mutations, {});
    }
  }
  void TearDown() override {
    frm.reset();
    registerDBWindowKind("HBase", {});
    transport->close();
    ShellFormsEnv::TearDown();
  }
  // A table with the corpus's families ("f", "g" and "F").
  void create(const std::string& name) {
    std::vector<hb::ColumnDescriptor> descriptors;
    for (const std::string& family : families) {
      hb::ColumnDescriptor d;
      d.name = family + ":";
      descriptors.push_back(d);
    }
    api->createTable(name, descriptors);
  }
  Table stored(const std::string& name) {
    Table out;
    const int32_t id = api->scannerOpen(name, "", {}, {});
    for (;;) {
      std::vector<hb::TRowResult> rows;
      api->scannerGetList(rows, id, 100);
      if (rows.empty()) break;
      for (const auto& r : rows)
        for (const auto& [column, cell] : r.columns) out[r.row][column] = cell.value;
    }
    api->scannerClose(id);
    return out;
  }
  // The window on the table, its connection naming `encoding` when given.
  TfrmHBaseView* openOn(const std::string& name, const std::string& encoding = {}) {
    nlohmann::ordered_json description{{"dbtype", "HBase"}, {"host", "127.0.0.1"}, {"port", port}};
    if (!encoding.empty()) description["encoding"] = encoding;
    auto* w = dynamic_cast<TfrmHBaseView*>(frm->openDBWindow("HBase", description.dump(), "MDIChildType"));
    if (!w) return nullptr;
    qobject_cast<QMdiSubWindow*>(w->parentWidget())->resize(800, 600);
    QTest::qWait(5);
    pick(w, name);
    return w;
  }
  void pick(TfrmHBaseView* w, const std::string& name) {
    int i = w->cbHBaseTables->findText(QString::fromStdString(name));
    if (i < 0) {
      w->cbHBaseTables->addItem(QString::fromStdString(name));
      i = w->cbHBaseTables->count() - 1;
    }
    w->cbHBaseTables->setCurrentIndex(i);
    emit w->cbHBaseTables->activated(i);
  }
  // Imports the file into a new table with the corpus's families through the
  // window's own command; gives its closing message (the only one besides
  // the question).
  std::string importInto(TfrmHBaseView* w, const std::string& name, const QString& file) {
    create(name);
    pick(w, name);
    const auto previous = JsonFormHooks::setFileChooser([&](const TFileChoice&) { return file; });
    answer = true;
    messages.clear();
    w->bLoadFromJson->click();
    JsonFormHooks::setFileChooser(previous);
    EXPECT_EQ(messages.size(), 2u) << messages.back().second.toStdString();
    return messages.size() == 2 ? messages[1].second.toStdString() : std::string();
  }
  // The table's export through the window's pop-up into the file; its
  // messages are failures.
  void exportTable(TfrmHBaseView* w, const QString& file) {
    w->bSaveToJSON->click();
    ASSERT_TRUE(w->popupSaveToJSON->isVisible());
    w->eJSONFile->setText(file);
    w->popupSaveToJSONButtonClick(1);
    for (const auto& m : messages) ADD_FAILURE() << m.second.toStdString();
  }
  // The grid row whose key cell shows `keyText`.
  static GridRow* rowOf(GridModel* grid, const std::string& keyText) {
    const int key = hbase_view::hbaseKeyColumn(*grid);
    for (int r = 0; r < grid->rowCount(QModelIndex()); ++r) {
      GridRow* row = grid->rowAt(grid->index(r, 0));
      if (row->value(key).asString() == keyText) return row;
    }
    return nullptr;
  }
  // The column captioned exactly `caption` in the family's band.
  static int columnOf(GridModel* grid, const std::string& family, const std::string& caption) {
    for (int c = 0; c < grid->columnCount(); ++c) {
      const int band = grid->columnBand(c);
      if (band > 0 && grid->bandCaption(band) == family && grid->column(c).caption == caption) return c;
    }
    return -1;
  }

  std::unique_ptr<TfrmMain> frm;
  int port = 0;
  std::shared_ptr<transport::TTransport> transport;
  std::unique_ptr<hb::HbaseClient> api;
  std::string table;
  std::vector<std::string> families;
  // The window's own export of the corpus table with hostile values added,
  // imported back into a new table: every cell comes back. `gridExport`: the
  // grid's JSON export of every row of the view page in place of the table's
  // export.
  void exportAndImportBack(bool gridExport);
};

// The project's copy holds every case of the shared corpus.
TEST(HBaseCorpusFixture, HoldsTheSharedCorpus) {
  const auto shared = rudo::test::sharedDir() / "edit-corpus" / "hbase.json";
  if (!std::filesystem::exists(shared)) GTEST_SKIP() << "no shared corpus";
  EXPECT_EQ(rudo::test::readFile(rudo::test::sourceDir() / kCorpus), rudo::test::readFile(shared));
}

TEST_F(HBaseCorpus, EditorsViewsAndPostsReachEveryRowByItsBytes) {
  const Table before = stored(table);
  ASSERT_EQ(before.size(), 9u);
  TfrmHBaseView* w = openOn(table);
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 9);

  // Names that are no plain text show as their bytes do.
  struct Shown {
    std::string key;       // the key cell's text
    std::string family;    // a cell of the row: its band and column caption
    std::string caption;
    std::string value;     // and its text
  };
  const std::vector<Shown> shown = {
      {"r1", "f", "q", "text \xc3\xbc"},
      {"&base64;cgD/", "f", "plain", "v"},
      {"&base64;cgD/", "f", "bin", "&base64;AAH+/w=="},
      {"r2", "f", "&base64;cQH+", "x"},
      {"&base64;a2V5IMO8IA==", "f", "q", "1"},  // blanks at its end
      {"&base64;YmFkwyg=", "f", "&base64;4oI=", "&base64;wyggdmFsdWU="},
      {"r3", "f", "f", "own"},
      // Families f and F are two bands, each with its own column.
      {"r5", "f", "q", "small"},
      {"r5", "F", "q", "bigF"},
      {"r5", "f", "f", "own-f"},
      {"r5", "F", "F", "own-F"},
      // Tab, line feed and carriage return are text; a stored text that
      // looks like the marker is shown by its bytes, never as the marker.
      {"r6", "f", "ctl", "a\tb\nc\rd"},
      {"r6", "f", "marker", "&base64;JmJhc2U2NDtRUT09"},
      {"r6", "f", "upper", "&base64;JkJBU0U2NDtRUT09"},
      {"r6", "f", "bad", "&base64;JmJhc2U2NDtoZWxsbyB3b3JsZCE="},
  };
  for (const Shown& s : shown) {
    GridRow* row = rowOf(grid, s.key);
    ASSERT_NE(row, nullptr) << s.key;
    const int c = columnOf(grid, s.family, s.caption);
    ASSERT_GE(c, 0) << s.caption;
    EXPECT_EQ(row->value(c).asString(), s.value) << s.key << " " << s.caption;
  }

  // Opened and left: every editor of every row, and the JSON view.
  for (int r = 0; r < grid->rowCount(QModelIndex()); ++r) {
    GridRow* row = grid->rowAt(grid->index(r, 0));
    for (int c = 0; c < grid->columnCount(); ++c) {
      if (grid->hasChangeStatusColumn() && c == grid->changeStatusColumn()) continue;
      const QModelIndex at = grid->indexOf(row, c);
      w->tlView->setCurrentIndex(at);
      if (!(grid->flags(at) & Qt::ItemIsEditable)) continue;
      w->tlView->edit(at);
      w->tlView->setCurrentIndex(grid->indexOf(row, 0));
      QTest::qWait(1);
    }
    EXPECT_TRUE(rudo::test::okInJsonViewer(w->bJSONView)) << r;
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
  EXPECT_EQ(stored(table), before);

  // One cell of every row changed: each reaches its own row and column.
  Table expected = before;
  std::string longKey;
  for (const auto& [key, cells] : before)
    if (key.size() == 1000) longKey = key;
  ASSERT_EQ(longKey.size(), 1000u);
  struct Change {
    std::string keyText, family, caption, typed;
    std::string key, column, value;  // the bytes expected back
  };
  const std::vector<Change> changes = {
      {"r1", "f", "q", "changed", "r1", "f:q", "changed"},
      {"&base64;cgD/", "f", "plain", "w", std::string("r\0\xff", 3), "f:plain", "w"},
      {"r2", "f", "&base64;cQH+", "y", "r2", "f:q\x01\xfe", "y"},
      {"&base64;a2V5IMO8IA==", "f", "q", "2", "key \xc3\xbc ", "f:q", "2"},
      {"&base64;YmFkwyg=", "f", "&base64;4oI=", "&base64;AAE=", "bad\xc3(", "f:\xe2\x82",
       std::string("\0\x01", 2)},
      {longKey, "f", "q", "long", longKey, "f:q", "long"},
      {"r3", "f", "f", "mine", "r3", "f:", "mine"},
      {"r5", "F", "q", "BIG", "r5", "F:q", "BIG"},
      // Typed "&base64;" text in any letter case is the bytes of its Base64.
      {"r6", "f", "upper", "&BASE64;QUI=", "r6", "f:upper", "AB"},
  };
  for (const Change& c : changes) {
    GridRow* row = rowOf(grid, c.keyText);
    ASSERT_NE(row, nullptr) << c.keyText;
    const int column = columnOf(grid, c.family, c.caption);
    ASSERT_GE(column, 0) << c.caption;
    ASSERT_TRUE(grid->setData(grid->indexOf(row, column), QString::fromStdString(c.typed)));
    expected[c.key][c.column] = c.value;
  }
  answer = true;
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  EXPECT_EQ(stored(table), expected);

  // Deletions by the bytes each row was read with; nothing else goes.
  for (const char* key : {"&base64;cgD/", "&base64;YmFkwyg="}) {
    w->tlView->setCurrentIndex(grid->indexOf(rowOf(grid, key), 0));
    w->bDelRow->click();
  }
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  expected.erase(std::string("r\0\xff", 3));
  expected.erase("bad\xc3(");
  EXPECT_EQ(stored(table), expected);
  EXPECT_EQ(w->sbStatusPanel0->text().toStdString(), "Table Status :: 7 rows loaded. ");

  // Typed "&base64;" text that is no strict Base64 is refused with its
  // reason, and nothing is written.
  ASSERT_TRUE(
      grid->setData(grid->indexOf(rowOf(grid, "r6"), columnOf(grid, "f", "bad")), "&base64;hello world!"));
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[1].second.toStdString().find("is not valid Base64 text"), std::string::npos)
      << messages[1].second.toStdString();
  EXPECT_EQ(stored(table), expected);
  w->bUndoChanges->click();

  // A row another client removed is reported, not written again.
  api->deleteAllRow(table, "r1", {});
  expected.erase("r1");
  ASSERT_TRUE(grid->setData(grid->indexOf(rowOf(grid, "r1"), columnOf(grid, "f", "q")), "again"));
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].second.toStdString(), "The row r1 no longer exists in the table.");
  EXPECT_EQ(stored(table), expected);
}

TEST_F(HBaseCorpus, ANewRowsKeyTypedAsBase64IsStoredAsItsBytes) {
  TfrmHBaseView* w = openOn(table);
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  const int key = hbase_view::hbaseKeyColumn(*grid);
  w->bAddRow->click();
  GridRow* added = grid->focusedRow();
  ASSERT_NE(added, nullptr);
  ASSERT_TRUE(grid->setData(grid->indexOf(added, key), "&base64;AAEC/w=="));
  ASSERT_TRUE(grid->setData(grid->indexOf(added, columnOf(grid, "f", "q")), "new"));
  answer = true;
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  const Table now = stored(table);
  ASSERT_TRUE(now.count(std::string("\0\x01\x02\xff", 4)));
  EXPECT_EQ(now.at(std::string("\0\x01\x02\xff", 4)).at("f:q"), "new");
  EXPECT_EQ(now.size(), 10u);
}

TEST_F(HBaseCorpus, AnotherClientsChangeIsReportedAndNothingIsWritten) {
  TfrmHBaseView* w = openOn(table);
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(gridRowCount(grid), 9);
  const std::string changed =
      " has been changed by another client since it was read; nothing has been written. Refresh the rows and "
      "make the change again.";
  struct Case {
    std::string keyText;  // the row the user changes or deletes
    bool remove;
    std::string key, column, value;  // another client's write since the read ("" value: a deletion)
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           // the cell the user changes
           {"&base64;cgD/", false, std::string("r\0\xff", 3), "f:plain", "theirs", "The row &base64;cgD/" + changed},
           // another cell of the row, and a cell the window has never seen
           {"r2", false, "r2", "f:plain", "theirs", "The row r2" + changed},
           {"r3", false, "r3", "g:new", "theirs", "The row r3" + changed},
           // a row the user deletes
           {"&base64;YmFkwyg=", true, "bad\xc3(", "f:\xe2\x82", "theirs", "The row &base64;YmFkwyg=" + changed},
           // a row removed since
           {"&base64;a2V5IMO8IA==", false, "key \xc3\xbc ", "", "",
            "The row &base64;a2V5IMO8IA== no longer exists in the table."},
       }) {
    w->cbHBaseTablesChange(w->cbHBaseTables);  // read again
    ASSERT_NE(rowOf(grid, c.keyText), nullptr) << c.keyText;
    if (c.column.empty()) {
      api->deleteAllRow(table, c.key, {});
    } else {
      hb::Mutation m;
      m.column = c.column;
      m.value = c.value;
      api->mutateRow(table, c.key, {m}, {});
    }
    const Table theirs = stored(table);
    // A row nobody else touched, changed in the same post, is not written either.
    ASSERT_TRUE(grid->setData(grid->indexOf(rowOf(grid, "r1"), columnOf(grid, "f", "q")), "mine"));
    if (c.remove) {
      w->tlView->setCurrentIndex(grid->indexOf(rowOf(grid, c.keyText), 0));
      w->bDelRow->click();
    } else {
      ASSERT_TRUE(grid->setData(grid->indexOf(rowOf(grid, c.keyText), columnOf(grid, "f", "plain")), "mine"));
    }
    answer = true;
    messages.clear();
    w->bPostChanges->click();
    ASSERT_EQ(messages.size(), 2u) << c.keyText;
    EXPECT_EQ(messages[1].second.toStdString(), c.message);
    EXPECT_EQ(stored(table), theirs) << c.keyText;
    EXPECT_FALSE(grid->changeList().empty());
    w->bUndoChanges->click();
  }

  // Read again, a row posted twice in a row is no conflict with itself.
  w->cbHBaseTablesChange(w->cbHBaseTables);
  for (const char* value : {"one", "two"}) {
    ASSERT_TRUE(grid->setData(grid->indexOf(rowOf(grid, "r1"), columnOf(grid, "f", "q")), value));
    ASSERT_TRUE(grid->setData(grid->indexOf(rowOf(grid, "r1"), columnOf(grid, "f", "empty")), ""));
    messages.clear();
    w->bPostChanges->click();
    ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  }
  EXPECT_EQ(stored(table).at("r1").at("f:q"), "two");

  // Rows read on the query page are written to the table they came from,
  // whatever table is picked since.
  w->mQuery->setPlainText("PrefixFilter ('r1')");
  w->bRun->click();
  ASSERT_EQ(gridRowCount(w->queryGrid), 1);
  const std::string other = table + "_other";
  create(other);
  pick(w, other);
  GridModel* query = w->queryGrid;
  ASSERT_TRUE(query->setData(query->indexOf(rowOf(query, "r1"), columnOf(query, "f", "q")), "three"));
  messages.clear();
  w->bPostChanges1->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  EXPECT_EQ(stored(table).at("r1").at("f:q"), "three");
  EXPECT_TRUE(stored(other).empty());
}

TEST_F(HBaseCorpus, TheWindowsOwnExportImportsBackUnchanged) { exportAndImportBack(false); }

// The grid's JSON export of the view page, imported back through the
// window's import, gives every cell with its bytes too.
TEST_F(HBaseCorpus, TheGridsJsonExportImportsBackUnchanged) { exportAndImportBack(true); }

void HBaseCorpus::exportAndImportBack(bool gridExport) {
  // Values whose text a JSON reader would trim or unescape.
  std::vector<hb::Mutation> hostile;
  for (const std::string& value :
       {std::string(" padded "), std::string("a&str;b"), std::string("&quot;x&quot;"), std::string("{broken"),
        std::string("say \"hi\""), std::string("&amp; &lt;")}) {
    hb::Mutation m;
    m.column = std::string("g:v").append(std::to_string(hostile.size()));
    m.value = value;
    hostile.push_back(m);
  }
  // Qualifiers that differ only in letter case: two cells, two values.
  for (const auto& [column, value] : {std::pair{"g:q", "lower"}, std::pair{"g:Q", "UPPER"}}) {
    hb::Mutation m;
    m.column = column;
    m.value = value;
    hostile.push_back(m);
  }
  api->mutateRow(table, "r4", hostile, {});
  QTemporaryDir dir;
  const QString file = dir.filePath("corpus.jsn");
  TfrmHBaseView* w = openOn(table);
  ASSERT_NE(w, nullptr);
  if (gridExport) {
    w->seRowLimit->setText("0");
    w->bLast->click();
    const auto previous = JsonFormHooks::setFileChooser([&](const TFileChoice&) { return file; });
    messages.clear();
    w->JSON1Click();
    JsonFormHooks::setFileChooser(previous);
    for (const auto& m : messages) ADD_FAILURE() << m.second.toStdString();
  } else {
    exportTable(w, file);
  }
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(messages.empty());

  const std::string copy = table + "_b";
  EXPECT_EQ(importInto(w, copy, file), "10 rows have been imported to the table " + copy);
  // The export leaves empty values out: they come back as no cell.
  Table original = stored(table);
  for (auto& [key, cells] : original)
    std::erase_if(cells, [](const auto& cell) { return cell.second.empty(); });
  const Table back = stored(copy);
  EXPECT_EQ(back, original) << rudo::test::readFile(file.toStdString());
  ASSERT_EQ(back.count("r4"), 1u);
  EXPECT_EQ(back.at("r4").count("g:q") ? back.at("r4").at("g:q") : "", "lower");
  EXPECT_EQ(back.at("r4").count("g:Q") ? back.at("r4").at("g:Q") : "", "UPPER");
}

}  // namespace

namespace {

// A refused record does not stop an import: the others land, and the closing
// message counts both and names the refused one by its place and key.
TEST_F(HBaseCorpus, AnImportGoesOnPastARefusedRecordAndNamesIt) {
  QTemporaryDir dir;
  const QString file = dir.filePath("five.jsn");
  TfrmHBaseView* w = openOn(table);
  ASSERT_NE(w, nullptr);
  struct Case {
    std::string second;  // the refused record
    std::string reason;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"rowkey": "i2", "f.q": "&base64;hello world!"})",
            "Record 2 (i2): '&base64;hello world!' is not valid Base64 text after \"&base64;\""},
           {R"({"rowkey": "i2", "f.q": })", R"(Record 2: Unable to parse text {"rowkey": "i2", "f.q": })"},
       }) {
    const std::string copy = table + "_i" + std::to_string(c.reason.size());
    std::ofstream(file.toStdString(), std::ios::binary)
        << R"({"rowkey": "i1", "f.q": "one"})"
        << "\n"
        << c.second << "\n"
        << R"({"rowkey": "i3", "f.q": "three"} {"rowkey": "i4", "F": {"q": "four"}})"
        << "\r\n"
        << R"({"rowkey": "i5", "f": {"f": "five"}})";
    EXPECT_EQ(importInto(w, copy, file),
              "4 rows have been imported to the table " + copy + "\r\n1 record was refused:\r\n" + c.reason);
    EXPECT_EQ(stored(copy), (Table{{"i1", {{"f:q", "one"}}},
                                   {"i3", {{"f:q", "three"}}},
                                   {"i4", {{"F:q", "four"}}},
                                   {"i5", {{"f:", "five"}}}}));
  }
}

}  // namespace

namespace {

// Qualifiers named like their family (in either letter case) beside the
// family's own column, and values whose text reads as a number, a Boolean,
// null or a quoted string: the window's own export imports back to the same
// cells and bytes.
TEST_F(HBaseCorpus, NamesLikeTheFamilyAndNumberLikeValuesComeBackUnchanged) {
  std::vector<hb::Mutation> cells;
  for (const auto& [column, value] : std::vector<std::pair<std::string, std::string>>{
           {"g:", "own"}, {"g:g", "named g"}, {"g:G", "named G"}, {"g:g:x", "prefixed"},
           {"g:n1", "007"}, {"g:n2", "1.50"}, {"g:n3", "-0"}, {"g:n4", "1e5"}, {"g:n5", "true"},
           {"g:n6", "null"}, {"g:n7", "\"quoted\""}, {"g:n8", "123456789012345678901234567890"},
           {"g:n9", "0x41"}}) {
    hb::Mutation m;
    m.column = column;
    m.value = value;
    cells.push_back(m);
  }
  api->mutateRow(table, "007", cells, {});
  const Table before = stored(table);
  QTemporaryDir dir;
  const QString file = dir.filePath("names.jsn");
  TfrmHBaseView* w = openOn(table);
  ASSERT_NE(w, nullptr);
  exportTable(w, file);
  ASSERT_FALSE(HasFatalFailure());
  const std::string copy = table + "_n";
  EXPECT_EQ(importInto(w, copy, file), "10 rows have been imported to the table " + copy);
  Table original = before;
  for (auto& [key, row] : original) std::erase_if(row, [](const auto& cell) { return cell.second.empty(); });
  EXPECT_EQ(stored(copy), original) << rudo::test::readFile(file.toStdString());
}

}  // namespace

namespace {

// A deletion on the query page removes the whole row: a cell another client
// added since the page read the row is never removed unseen, a cell changed
// since is reported, and a row that still holds what the page read goes.
TEST_F(HBaseCorpus, AQueryPageDeletionIsCheckedAgainstTheWholeRow) {
  TfrmHBaseView* w = openOn(table);
  ASSERT_NE(w, nullptr);
  GridModel* query = w->queryGrid;
  const std::string changed =
      " has been changed by another client since it was read; nothing has been written. Refresh the rows and "
      "make the change again.";
  struct Case {
    std::string key, column, value;  // another client's write since the read
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {"r3", "g:added", "theirs",
            "The row r3 holds the cell g:added, which this page did not read; nothing has been written. Delete "
            "the row where its every cell is shown."},
           {"r3", "f:q", "theirs", "The row r3" + changed},
       }) {
    w->mQuery->setPlainText("PrefixFilter ('r3')");
    w->bRun->click();
    ASSERT_EQ(gridRowCount(query), 1);
    hb::Mutation m;
    m.column = c.column;
    m.value = c.value;
    api->mutateRow(table, c.key, {m}, {});
    const Table theirs = stored(table);
    w->tlQuery->setCurrentIndex(query->indexOf(rowOf(query, "r3"), 0));
    w->bDelRec1->click();
    answer = true;
    messages.clear();
    w->bPostChanges1->click();
    ASSERT_EQ(messages.size(), 2u) << c.column;
    EXPECT_EQ(messages[1].second.toStdString(), c.message);
    EXPECT_EQ(stored(table), theirs) << c.column;
    w->bUndoChanges1->click();
  }
  // Read again, the row goes, and no other row.
  w->bRun->click();
  ASSERT_EQ(gridRowCount(query), 1);
  w->tlQuery->setCurrentIndex(query->indexOf(rowOf(query, "r3"), 0));
  w->bDelRec1->click();
  messages.clear();
  w->bPostChanges1->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  Table expected = stored(table);
  EXPECT_EQ(expected.count("r3"), 0u);
  EXPECT_EQ(expected.size(), 8u);
}

}  // namespace

namespace {

// Values of 5, 40 and 120 KB beside a small one, through every path of the
// window: loaded by the view and the query page, every editor, the value
// panel and the JSON view opened and left; another cell of the row changed;
// each large value changed by one character (through the cell's line editor
// and through the value panel); the export imported back; the row deleted.
// Each time the table is read back and only what the user changed differs.
TEST_F(HBaseCorpus, LargeValuesKeepEveryByteTheUserDidNotChange) {
  std::string everyByte;
  while (everyByte.size() < 120 * 1024) everyByte += static_cast<char>(everyByte.size() % 256);
  std::string json = "{\n  \"items\": [";
  for (int i = 0; json.size() < 40 * 1024; ++i)
    json += std::string(i ? "," : "") + "\n    {\"n\": 1.10, \"s\": \"\\u00e4 " + std::to_string(i) + "\"}";
  json += "\n  ]\n}\n";
  const std::map<std::string, std::string> cells = {
      {"f:small", "s"},
      // Blanks at both ends.
      {"f:t5", "  " + rudo::test::largeText(5 * 1024) + " "},
      {"f:t40", rudo::test::largeText(40 * 1024) + "\x07"},  // a bell: binary to the window
      {"f:t120", rudo::test::largeText(120 * 1024)},
      {"f:json", json},
      {"f:bin", everyByte},
  };
  std::vector<hb::Mutation> mutations;
  for (const auto& [column, value] : cells) {
    hb::Mutation m;
    m.column = column;
    m.value = value;
    mutations.push_back(m);
  }
  api->mutateRow(table, "big", mutations, {});
  const Table before = stored(table);
  ASSERT_TRUE(before.at("big") == cells);

  TfrmHBaseView* w = openOn(table);
  ASSERT_NE(w, nullptr);
  // Opened and left on both pages: nothing is marked, nothing written.
  const auto openAndLeave = [&](GridView* view, GridModel* grid, QToolButton* jsonView) {
    GridRow* row = rowOf(grid, "big");
    ASSERT_NE(row, nullptr);
    for (const auto& [column, value] : cells) {
      const int c = columnOf(grid, "f", column.substr(2));
      ASSERT_GE(c, 0) << column;
      if (column != "f:bin" && column != "f:t40") {
        EXPECT_EQ(row->value(c).asString(), value) << column;
      }
      w->panelBlob->popupInit(grid, row, c);
      w->panelBlob->popupClose();
    }
    rudo::test::openEveryCellEditor(view, *grid, row);
    view->setCurrentIndex(grid->indexOf(row, 0));
    EXPECT_TRUE(rudo::test::okInJsonViewer(jsonView));
    EXPECT_TRUE(grid->changeList().empty());
  };
  openAndLeave(w->tlView, w->viewGrid, w->bJSONView);
  w->mQuery->setPlainText("PrefixFilter ('big')");
  w->bRun->click();
  ASSERT_EQ(gridRowCount(w->queryGrid), 1);
  openAndLeave(w->tlQuery, w->queryGrid, w->bJSONView1);
  for (const auto& m : messages) ADD_FAILURE() << m.second.toStdString();
  EXPECT_EQ(rudo::test::cellDifferences(stored(table), before), "");

  // The window's own export imported back.
  QTemporaryDir dir;
  const QString file = dir.filePath("large.jsn");
  exportTable(w, file);
  ASSERT_FALSE(HasFatalFailure());
  const std::string copy = table + "_l";
  EXPECT_EQ(importInto(w, copy, file), "10 rows have been imported to the table " + copy);
  // A value holding a JSON object comes back in the import's own layout.
  Table original = before, back = stored(copy);
  for (auto& [key, row] : original) std::erase_if(row, [](const auto& cell) { return cell.second.empty(); });
  EXPECT_EQ(nlohmann::json::parse(back["big"]["f:json"]), nlohmann::json::parse(json));
  back["big"]["f:json"] = json;
  EXPECT_EQ(rudo::test::cellDifferences(back, original), "");
  pick(w, table);

  // Another cell of the row changed, then each text by one character: the
  // 5 KB one in its line editor, the larger ones in the value panel.
  Table expected = before;
  GridModel* grid = w->viewGrid;
  const auto post = [&] {
    answer = true;
    messages.clear();
    w->bPostChanges->click();
    ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
    EXPECT_EQ(rudo::test::cellDifferences(stored(table), expected), "");
  };
  ASSERT_TRUE(grid->setData(grid->indexOf(rowOf(grid, "big"), columnOf(grid, "f", "small")), "t"));
  expected["big"]["f:small"] = "t";
  post();
  size_t at = 0;
  expected["big"]["f:t5"] = rudo::test::oneCharacterChanged(cells.at("f:t5"), &at);
  {
    const QModelIndex index = grid->indexOf(rowOf(grid, "big"), columnOf(grid, "f", "t5"));
    w->tlView->setCurrentIndex(index);
    w->tlView->edit(index);
    auto* line = qobject_cast<QLineEdit*>(w->tlView->indexWidget(index));
    ASSERT_NE(line, nullptr);
    ASSERT_FALSE(line->isReadOnly());
    line->setCursorPosition(static_cast<int>(QString::fromStdString(cells.at("f:t5").substr(0, at)).size()));
    QTest::keyClick(line, Qt::Key_Delete);
    QTest::keyClicks(line, "X");
    w->tlView->setCurrentIndex(grid->indexOf(rowOf(grid, "big"), 0));
  }
  post();
  // Every line break stays as it was, the last one too.
  for (const char* column : {"f:json", "f:t120"}) {
    expected["big"][column] = rudo::test::oneCharacterChanged(cells.at(column), &at);
    w->panelBlob->popupInit(grid, rowOf(grid, "big"), columnOf(grid, "f", std::string(column).substr(2)));
    QTextCursor cursor(w->panelBlob->memoBlob->document());
    // The panel shows each CR LF as one line break.
    cursor.setPosition(
        static_cast<int>(QString::fromStdString(cells.at(column).substr(0, at)).replace("\r\n", "\n").size()));
    cursor.deleteChar();
    cursor.insertText("X");
    w->panelBlob->popupClose();
    post();
  }

  // The row deleted: nothing else goes.
  w->tlView->setCurrentIndex(grid->indexOf(rowOf(grid, "big"), 0));
  w->bDelRow->click();
  expected.erase("big");
  post();
}

// The value panel on cells of a row, each changed as a user does and
// posted, then read back byte for byte: after "Clear" the typed text is the
// value as typed, with nothing of the cell's text before (its end blanks,
// its CR LF); a binary value's text ("&base64;" and Base64) typed over the
// text of bytes read with a byte-order mark is the bytes it names, as it is
// over a plain text; text typed at the end of those bytes' text keeps their
// encoding. Every cell the user did not change keeps its bytes.
TEST_F(HBaseCorpus, TheValuePanelStoresWhatWasTypedOverAClearedOrEncodedText) {
  const auto encoded = [](const QString& text, QStringConverter::Encoding encoding) {
    QStringEncoder encode(encoding, QStringConverter::Flag::WriteBom);
    const QByteArray data = encode(text);
    return std::string(data.constData(), static_cast<size_t>(data.size()));
  };
  const struct {
    const char* column;
    std::string before;
    bool clear;  // "Clear" first, else the text is typed over whole
    bool atEnd;  // typed at the end of the text, nothing selected
    QString typed;
    std::string after;
  } cases[] = {
      {"f:blanks", "  x  ", true, false, "x y", "x y"},
      {"f:crlf", "a\r\nb", true, false, "a\nb c", "a\nb c"},
      {"f:plain", "hello", false, false, "&base64;AAEC", std::string("\0\x01\x02", 3)},
      {"f:utf16", encoded("hello", QStringConverter::Utf16LE), false, false, "&base64;AAEC",
       std::string("\0\x01\x02", 3)},
      {"f:utf32", encoded("hello", QStringConverter::Utf32BE), false, false, "&BASE64;QUI=", "AB"},
      {"f:utf8", encoded("hello", QStringConverter::Utf8), false, false, "&base64;QUI=", "AB"},
      {"f:more", encoded("hello", QStringConverter::Utf16BE), false, true, " you",
       encoded("hello you", QStringConverter::Utf16BE)},
  };
  std::vector<hb::Mutation> mutations;
  for (const auto& c : cases) {
    hb::Mutation m;
    m.column = c.column;
    m.value = c.before;
    mutations.push_back(m);
  }
  api->mutateRow(table, "panel", mutations, {});
  Table expected = stored(table);

  TfrmHBaseView* w = openOn(table);
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    GridRow* row = rowOf(grid, "panel");
    ASSERT_NE(row, nullptr);
    const int column = columnOf(grid, "f", std::string(c.column).substr(2));
    ASSERT_GE(column, 0);
    TValuePanel* panel = w->panelBlob;
    ASSERT_TRUE(panel->popupInit(grid, row, column));
    ASSERT_EQ(panel->activePage(), TValuePage::DataValue);
    if (c.clear)
      panel->bClearBlobClick();
    else if (c.atEnd)
      panel->memoBlob->moveCursor(QTextCursor::End);
    else
      panel->memoBlob->selectAll();
    rudo::test::typeInto(panel->memoBlob, c.typed);
    panel->popupClose();
    answer = true;
    messages.clear();
    w->bPostChanges->click();
    ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
    expected["panel"][c.column] = c.after;
    EXPECT_EQ(rudo::test::cellDifferences(stored(table), expected), "");
  }
}

// A cell whose bytes the connection's encoding does not read back (UTF-8
// letters beyond ASCII under "ASCII") shows as binary, and the value panel
// shows its bytes as UTF-8 text. Edited there, posted and read back, it is
// the UTF-8 bytes of the text as edited, never that text in the
// connection's encoding (which refuses it); the cell left alone keeps its
// bytes.
TEST_F(HBaseCorpus, TheValuePanelWritesTheTextOfBytesBackAsBytes) {
  hb::Mutation edited, left;
  edited.column = "f:edited";
  edited.value = "caf\xC3\xA9";
  left.column = "f:left";
  left.value = edited.value;
  api->mutateRow(table, "panel", {edited, left}, {});
  Table expected = stored(table);
  TfrmHBaseView* w = openOn(table, "ASCII");
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  GridRow* row = rowOf(grid, "panel");
  ASSERT_NE(row, nullptr);
  TValuePanel* panel = w->panelBlob;
  const int column = columnOf(grid, "f", "edited");
  ASSERT_TRUE(isBinaryValue(row->value(column), true)) << cellTextOf(row->value(column));
  ASSERT_TRUE(panel->popupInit(grid, row, columnOf(grid, "f", "left")));
  panel->popupClose();
  ASSERT_TRUE(panel->popupInit(grid, row, column));
  ASSERT_EQ(panel->activePage(), TValuePage::DataValue);
  ASSERT_EQ(panel->text(), QStringLiteral("caf\u00e9"));
  panel->memoBlob->moveCursor(QTextCursor::End);
  rudo::test::typeInto(panel->memoBlob, " noir");
  panel->popupClose();
  answer = true;
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();  // the question only
  expected["panel"]["f:edited"] = "caf\xC3\xA9 noir";
  EXPECT_EQ(rudo::test::cellDifferences(stored(table), expected), "");
}

// A cell holding JSON cleared in the value panel, then "Edit JSON" left by
// Cancel or by OK without a change: the post writes the cell cleared (no
// bytes), as after "Clear" alone; it was written as "{}". The row's other
// cells keep their bytes.
TEST_F(HBaseCorpus, EditJsonAfterClearLeavesTheCellCleared) {
  const std::function<void(TfrmJSON*)> leaves[] = {[](TfrmJSON* editor) { editor->bCancelClick(); },
                                                   [](TfrmJSON* editor) { editor->bOKClick(); }};
  std::vector<hb::Mutation> cells;
  for (const char* column : {"f:cancel", "f:ok", "f:left"}) {
    hb::Mutation m;
    m.column = column;
    m.value = R"({"x": 1.50})";
    cells.push_back(m);
  }
  api->mutateRow(table, "panel", cells, {});
  Table expected = stored(table);
  TfrmHBaseView* w = openOn(table);
  ASSERT_NE(w, nullptr);
  GridModel* grid = w->viewGrid;
  GridRow* row = rowOf(grid, "panel");
  ASSERT_NE(row, nullptr);
  TValuePanel* panel = w->panelBlob;
  int i = 0;
  for (const char* column : {"cancel", "ok"}) {
    SCOPED_TRACE(column);
    ASSERT_TRUE(panel->popupInit(grid, row, columnOf(grid, "f", column)));
    panel->bClearBlobClick();
    bool shown = false;
    rudo::test::onNextModal<TfrmJSON>([&](TfrmJSON* editor) {
      shown = true;
      leaves[i](editor);
    });
    panel->bEditJsonClick();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(panel->text().isEmpty());
    panel->popupClose();
    expected["panel"][std::string("f:") + column] = "";
    ++i;
  }
  answer = true;
  messages.clear();
  w->bPostChanges->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();  // the question only
  EXPECT_EQ(rudo::test::cellDifferences(stored(table), expected), "");
}

}  // namespace

namespace {

// Row keys whose text reads as a JSON list or object, a number, a Boolean or
// null: the window's table export and its grid's JSON export each import
// back to rows under the same key bytes with the same cells.
TEST_F(HBaseCorpus, RowKeysThatReadAsJsonComeBackUnderTheSameKey) {
  int n = 0;
  for (const std::string& key :
       {std::string("[1]"), std::string("[1, 2]"), std::string("[]"), std::string("{}"),
        std::string(R"({"k":1})"), std::string("[x]"), std::string("true"), std::string("null"),
        std::string("1e2"), std::string("-0")}) {
    hb::Mutation m;
    m.column = "g:v";
    m.value = "v" + std::to_string(n++);
    api->mutateRow(table, key, {m}, {});
  }
  Table original = stored(table);
  for (auto& [key, row] : original) std::erase_if(row, [](const auto& cell) { return cell.second.empty(); });
  QTemporaryDir dir;
  TfrmHBaseView* w = openOn(table);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(gridRowCount(w->viewGrid), static_cast<int64_t>(original.size()));
  const QString tableFile = dir.filePath("table.jsn"), gridFile = dir.filePath("grid.jsn");
  exportTable(w, tableFile);
  ASSERT_FALSE(HasFatalFailure());
  const auto previous = JsonFormHooks::setFileChooser([&](const TFileChoice&) { return gridFile; });
  for (QAction* a : w->actExportGrid->menu()->actions())
    if (a->text() == "JSON") a->trigger();
  JsonFormHooks::setFileChooser(previous);
  ASSERT_TRUE(messages.empty()) << messages.back().second.toStdString();
  const std::string rows = std::to_string(original.size());
  for (const auto& [what, file] :
       {std::pair{"table export", tableFile}, std::pair{"grid export", gridFile}}) {
    SCOPED_TRACE(what);
    const std::string copy = table + (file == tableFile ? "_t" : "_g");
    EXPECT_EQ(importInto(w, copy, file), rows + " rows have been imported to the table " + copy);
    EXPECT_EQ(stored(copy), original) << rudo::test::readFile(file.toStdString());
  }
}

// Every row of the corpus, read on the view page and on the query page, a
// cell changed by the user while the window's boxes change (another table
// picked, the filter and the row limit edited) and one of the row's cells
// changed by another client since the read (also one the row was read
// without, which the post does not write): the post reports the other
// client's change and writes nothing. Without it, the change reaches the
// row it was read from, in the table it was read from, and nothing else.
TEST_F(HBaseCorpus, EveryRowIsPostedToWhereItWasReadWhateverTheBoxesSayAndAnotherClientsChangeIsTold) {
  const Table before = stored(table);
  ASSERT_EQ(before.size(), 9u);
  const std::string other = table + "_other";
  create(other);
  TfrmHBaseView* w = openOn(table);
  ASSERT_NE(w, nullptr);
  // Rows without the column "f:zz" pass: every row of the table.
  const QString everyRow = "SingleColumnValueFilter('f', 'zz', =, 'binary:none')";
  const std::string changed =
      " has been changed by another client since it was read; nothing has been written.";
  for (const bool query : {false, true}) {
    SCOPED_TRACE(query ? "query page" : "view page");
    GridModel* grid = query ? w->queryGrid : w->viewGrid;
    // Read: the view page by a refresh of the table, the query page by its filter.
    const auto read = [&] {
      w->seRowLimit->setText("");
      pick(w, table);
      if (query) {
        w->mQuery->setPlainText(everyRow);
        w->bRun->click();
      }
      ASSERT_EQ(gridRowCount(grid), 9);
    };
    // The boxes changed after the read: another table picked (on the view
    // page, changes kept: its question answered No), the filter and the row
    // limit edited.
    const auto changeBoxes = [&] {
      answer = false;
      pick(w, other);
      answer = true;
      w->mQuery->setPlainText("PrefixFilter('nothing')");
      w->seRowLimit->setText("1");
      EXPECT_EQ(w->cbHBaseTables->currentText().toStdString(), query ? other : table);
      EXPECT_FALSE(grid->changeList().empty());
    };
    const auto post = [&] {
      answer = true;
      messages.clear();
      (query ? w->bPostChanges1 : w->bPostChanges)->click();
    };
    const auto cellOf = [&](const std::string& key, const std::string& name) {
      std::string family, caption;
      hbaseCellCaptions(name, TTextEncoding::UTF8, family, caption);
      return grid->indexOf(rowOf(grid, hbase_view::hbaseKeyText(key, TTextEncoding::UTF8)),
                           columnOf(grid, family, caption));
    };
    for (const auto& [key, cells] : before) {
      const std::string mine = cells.begin()->first;
      // Their change to the cell the user changes, to another cell of the
      // row, and to a cell the row was read without (a column another row
      // shows), which the post does not write.
      std::vector<std::string> theirs = {mine};
      if (cells.size() > 1) theirs.push_back(std::next(cells.begin())->first);
      for (const auto& [otherKey, otherCells] : before)
        if (const auto absent = std::find_if(otherCells.begin(), otherCells.end(),
                                             [&](const auto& cell) { return !cells.count(cell.first); });
            absent != otherCells.end()) {
          theirs.push_back(absent->first);
          break;
        }
      for (const std::string& column : theirs) {
        SCOPED_TRACE(hbase_view::hbaseKeyText(key, TTextEncoding::UTF8) + " " + column);
        read();
        hb::Mutation m;
        m.column = column;
        m.value = "theirs";
        api->mutateRow(table, key, {m}, {});
        const Table now = stored(table);
        const QModelIndex at = cellOf(key, mine);
        ASSERT_TRUE(at.isValid());
        ASSERT_TRUE(grid->setData(at, "mine"));
        changeBoxes();
        post();
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_NE(messages[1].second.toStdString().find(changed), std::string::npos)
            << messages[1].second.toStdString();
        EXPECT_EQ(stored(table), now);
        EXPECT_TRUE(stored(other).empty());
        EXPECT_EQ(grid->changeList().size(), 1u);
        (query ? w->bUndoChanges1 : w->bUndoChanges)->click();
        api->mutateRow(table, key, {[&] {
                         hb::Mutation back;
                         back.column = column;
                         const auto was = before.at(key).find(column);
                         if (was == before.at(key).end())
                           back.isDelete = true;
                         else
                           back.value = was->second;
                         return back;
                       }()},
                       {});
      }
    }
    ASSERT_EQ(stored(table), before);

    // Nobody else writes: each row's change reaches its own row and cell.
    read();
    Table expected = before;
    for (const auto& [key, cells] : before) {
      const std::string mine = cells.begin()->first;
      const QModelIndex at = cellOf(key, mine);
      ASSERT_TRUE(at.isValid());
      ASSERT_TRUE(grid->setData(at, query ? "posted from the query page" : "posted from the view page"));
      expected[key][mine] = query ? "posted from the query page" : "posted from the view page";
    }
    changeBoxes();
    post();
    ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
    EXPECT_EQ(stored(table), expected);
    EXPECT_TRUE(stored(other).empty());
    EXPECT_TRUE(grid->changeList().empty());
    for (const auto& [key, cells] : before)
      for (const auto& [name, value] : cells) {
        hb::Mutation back;
        back.column = name;
        back.value = value;
        api->mutateRow(table, key, {back}, {});
      }
  }
}

}  // namespace
