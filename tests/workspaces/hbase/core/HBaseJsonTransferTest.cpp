/*
 * Moves rows between JSON text and HBase tables in both directions against a running HBase Thrift
 * server, then reads the tables or files back to compare. The fixture opens one connection per
 * test and builds a table name of its own; create() has to run before put() or an import, since
 * the column families must exist. The import maps a member such as f.a to the cell f:a, and the
 * export writes families as nested objects, so an exported file can be imported again. Failing
 * exports are checked for the file left behind and for the closed scanner.
 */
#include <gtest/gtest.h>

#include <hbase/Hbase.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <sstream>

#include "platform/grid/GridModel.h"
#include "support/FileSizeLimit.h"
#include "support/PeerEnv.h"
#include "workspaces/widecolumn/core/HBaseJsonTransfer.h"
#include "workspaces/widecolumn/core/HBaseViewCore.h"

namespace {

namespace hb = apache::hadoop::hbase::thrift;
using namespace apache::thrift;
using namespace hbase_view;
using Cells = std::map<std::string, std::string>;

struct Progress : IExportProgress {
  bool exportProgress(int64_t rows, int64_t, int percent, const std::string& status) override {
    texts.push_back(status);
    last = percent;
    // Returning false asks for a stop; the default of 1 << 30 rows lies far beyond what these
    // tests move.
    return rows < stopAfter;
  }
  std::vector<std::string> texts;
  int last = -1;
  int64_t stopAfter = 1 << 30;
};

class HBaseJson : public ::testing::Test {
 protected:
  void SetUp() override {
    // Framing and protocol have to match the server's settings. open() throws when nothing
    // listens, which fails the test before its body runs.
    transport = std::make_shared<transport::TFramedTransport>(
        std::make_shared<transport::TSocket>("127.0.0.1", rudo::test::peerPort("hbase")));
    transport->open();
    api = std::make_unique<hb::HbaseClient>(std::make_shared<protocol::TBinaryProtocol>(transport));
    // The clock value gives each run a table of its own: the server keeps tables between runs and
    // TearDown drops none.
    table = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    ASSERT_TRUE(dir.isValid());
  }
  void TearDown() override { transport->close(); }

  void create(const std::string& name, const std::vector<std::string>& families) {
    std::vector<hb::ColumnDescriptor> ds;
    for (const auto& f : families) {
      ds.emplace_back();
      // The Thrift interface names a family with its colon, f:, the same form as the column f:
      // whose qualifier is empty.
      ds.back().name = f + ":";
    }
    api->createTable(name, ds);
  }
  void put(const std::string& row, const Cells& cells) {
    std::vector<hb::Mutation> ms;
    for (const auto& [c, v] : cells) {
      ms.emplace_back();
      ms.back().column = c;
      ms.back().value = v;
    }
    api->mutateRow(table, row, ms, {});
  }
  // Every row of a table with its cells.
  std::map<std::string, Cells> rows(const std::string& name) {
    std::map<std::string, Cells> out;
    // An empty start row and an empty column list scan the whole table. Each fetch brings up to
    // 100 rows, and an empty list marks the end.
    const int32_t id = api->scannerOpen(name, "", {}, {});
    for (;;) {
      std::vector<hb::TRowResult> rs;
      api->scannerGetList(rs, id, 100);
      if (rs.empty()) break;
      for (const auto& r : rs)
        for (const auto& [c, cell] : r.columns) out[r.row][c] = cell.value;
    }
    api->scannerClose(id);
    return out;
  }
  THBaseImportResult import(const std::string& name, const std::string& text) {
    std::istringstream in(text);
    return importHBaseJson(*api, name, TTextEncoding::UTF8, in, static_cast<int64_t>(text.size()), &progress);
  }
  std::string path(const char* file) { return dir.filePath(file).toStdString(); }
  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::shared_ptr<transport::TTransport> transport;
  std::unique_ptr<hb::HbaseClient> api;
  std::string table;
  QTemporaryDir dir;
  Progress progress;
};

TEST_F(HBaseJson, ImportWritesEachObjectAsARow) {
  create(table, {"f", "g"});
  // r1 shows the ways to name a cell: f.a and the nested b both go to family f, a plain g is the
  // cell g: with no qualifier, and f inside f means the same for its family. Members of the
  // unknown family x are passed over. In r2, G matches g without regard to case, and the full name
  // g:g reaches the qualifier that is really called g. The object without a rowkey is neither
  // written nor counted.
  const auto result = import(table,
                             "{\"rowkey\": \"r1\", \"f.a\": \"1\", \"g\": \"own\", \"f\": {\"b\": 2, \"f\": \"fo\"},"
                             " \"x\": \"unknown\", \"x.y\": \"unknown\"}\r\n"
                             "{\"f.a\": \"no key\"}\n"
                             "{\"rowkey\": \"r2\", \"G\": {\"q\": \"v\", \"g:g\": \"gg\"}}  \r\n \t\n");
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.rows, 2);
  EXPECT_EQ(rows(table), (std::map<std::string, Cells>{
                             {"r1", {{"f:a", "1"}, {"g:", "own"}, {"f:b", "2"}, {"f:", "fo"}}},
                             {"r2", {{"g:q", "v"}, {"g:g", "gg"}}}}));
  EXPECT_EQ(progress.texts.back(), "Import Progress :: 2 rows imported.");
  EXPECT_GT(progress.last, 50);  // the file's position
  EXPECT_EQ(hbaseImportMessage(result.rows, "t"), "2 rows have been imported to the table t");

  // Text that is no object is a refused record: named, and the import goes on.
  const auto bad = import(table, "{\"rowkey\": \"r3\", \"f.a\": \"3\"}\n{\"rowkey\": }\n{\"rowkey\": \"r4\", \"f.a\": \"4\"}");
  EXPECT_EQ(bad.rows, 2);
  EXPECT_EQ(bad.error, "");
  ASSERT_EQ(bad.refusals.count(), 1);
  EXPECT_EQ(bad.refusals.lines()[0], "Record 2: Unable to parse text {\"rowkey\": }");
  EXPECT_EQ(
      hbaseImportMessage(bad, "t"),
      "2 rows have been imported to the table t\r\n1 record was refused:\r\nRecord 2: Unable to parse text "
      "{\"rowkey\": }");
  EXPECT_EQ(rows(table).count("r4"), 1u);
}

TEST_F(HBaseJson, ExportedTablesImportAsTheSameRows) {
  create(table, {"f", "g"});
  put("007", {{"f:q", "5"}, {"g:", "own"}});
  // f: and f:f would share one member name if the export did not tell them apart. The literal is
  // split because \x01b would be read as the single character 0x1b.
  put("r1", {{"f:a", "x"}, {"f:b", "y"}, {"f:", "fo"}, {"f:f", "ff"}, {"g:bin", std::string("a\x01") + "b"}});
  put("r2", {{"g:", "x\"y"}, {"f:Z", "upper"}});
  THBaseExportOptions all;
  all.allAttributes = true;
  const std::string file = path("t.jsn");
  const auto result = exportHBaseTable(*api, table, TTextEncoding::UTF8, file, all, &progress);
  EXPECT_EQ(result.rows, 3);
  EXPECT_EQ(result.written, 3);
  EXPECT_EQ(progress.texts.back(), "Export Progress :: 3 rows exported.");
  EXPECT_EQ(progress.last, 100);
  const std::string text = read(file);
  // Export documents list their members last to first; "007" stays a text
  // and a single qualifier value sits in its family's sub-document.
  EXPECT_EQ(text.rfind("{\r\n    \"g\": \"own\",\r\n    \"f\": {\r\n        \"q\": \"5\"\r\n    },\r\n"
                       "    \"rowkey\": \"007\"\r\n}\r\n",
                       0),
            0u)
      << text;

  // The copy needs the same families, since an import skips members of families the table does not
  // have.
  create(table + "_copy", {"f", "g"});
  std::ifstream in(file, std::ios::binary);
  const auto back = importHBaseJson(*api, table + "_copy", TTextEncoding::UTF8, in,
                                    static_cast<int64_t>(text.size()), nullptr);
  EXPECT_EQ(back.error, "");
  EXPECT_EQ(back.rows, 3);
  EXPECT_EQ(rows(table + "_copy"), rows(table));
}

TEST_F(HBaseJson, ExportAppliesTheLimitAndTheAttributeList) {
  create(table, {"f"});
  put("r1", {{"f:a", "1"}, {"f:b", "2"}, {"f:", "own"}});
  put("r2", {{"f:a", "1"}, {"f:b", "2"}});
  put("r3", {{"f:a", "3"}});
  // The list the pop-up starts with comes from the loaded view grid.
  GridModel grid;
  addHBaseKeyBand(grid, false);
  std::map<std::string, hb::ColumnDescriptor> ds;
  ds["f:"].name = "f:";
  layoutHBaseFamilies(grid, ds, TTextEncoding::UTF8);
  hb::TRowResult r;
  r.row = "r1";
  r.columns["f:a"].value = "1";
  r.columns["f:b"].value = "2";
  addHBaseRow(grid, r, TTextEncoding::UTF8, false);
  THBaseAttributeList list = hbaseExportAttributes(grid);
  EXPECT_EQ(list, (THBaseAttributeList{{"rowkey", true}, {"f", true}, {"f.a", true}, {"f.b", true}}));
  // The name is trimmed and compared without regard to case, so this is f.a again and the list
  // stays as it is.
  EXPECT_FALSE(addHBaseExportAttribute(list, " F.A "));
  EXPECT_TRUE(addHBaseExportAttribute(list, " extra "));
  EXPECT_EQ(list.back(), (std::pair<std::string, bool>{"extra", true}));

  struct Case {
    int64_t rows;
    bool all;
    THBaseAttributeList list;
    int64_t handled, written;
    std::string text;
  };
  // Switching off both qualifiers leaves r1 with the family's own value, written as f inside f,
  // while r2 and r3 keep an empty object for the family.
  const THBaseAttributeList noQualifiers{{"rowkey", true}, {"f.a", false}, {"f.b", false}};
  for (const Case& c : std::vector<Case>{
           {10, true, {}, 3, 3, ""},
           {2, true, {}, 2, 2, ""},
           {0, false, {}, 3, 0, ""},  // an empty list leaves every member out
           {0, false, noQualifiers, 3, 3,
            "{\r\n    \"f\": {\r\n        \"f\": \"own\"\r\n    },\r\n    \"rowkey\": \"r1\"\r\n}\r\n"
            "{\r\n    \"f\": {\r\n        \r\n    },\r\n    \"rowkey\": \"r2\"\r\n}\r\n"
            "{\r\n    \"f\": {\r\n        \r\n    },\r\n    \"rowkey\": \"r3\"\r\n}\r\n"}}) {
    THBaseExportOptions options;
    // 0 means no limit, and a limit above the table's size ends with its 3 rows.
    options.rows = c.rows;
    options.allAttributes = c.all;
    options.attributes = c.list;
    const std::string file = path("limit.jsn");
    const auto result = exportHBaseTable(*api, table, TTextEncoding::UTF8, file, options, &progress);
    EXPECT_EQ(result.rows, c.handled) << c.rows;
    EXPECT_EQ(result.written, c.written) << c.rows;
    if (!c.text.empty()) { EXPECT_EQ(read(file), c.text); }
    if (c.rows == 2) { EXPECT_EQ(progress.texts.back(), "Export Progress :: 2 of 2 rows exported."); }
  }
}

// An export whose write fails part way (a full disk) says why and leaves
// the file under its name as it was, with no temporary file beside it.
TEST_F(HBaseJson, AnExportOnAFullDiskLeavesTheFileAsItWas) {
  create(table, {"f"});
  for (const char* key : {"r1", "r2", "r3"}) put(key, {{"f:a", std::string(40, 'x')}});
  THBaseExportOptions all;
  all.allAttributes = true;
  const std::string file = path("full.jsn");
  {
    // The block closes the stream, so the old text is on disk before the limit applies.
    std::ofstream old(file, std::ios::binary);
    old << "the file as it was";
  }
  try {
    // The first document opens with 15 bytes and its cell line takes 57 more, so the write fails
    // inside that document. The limit lies within the try block, so unwinding lifts it before the
    // file is read back.
    rudo::test::FileSizeLimit limit(60);
    exportHBaseTable(*api, table, TTextEncoding::UTF8, file, all, nullptr);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write the file " + file + ": File too large");
  }
  EXPECT_EQ(read(file), "the file as it was");
  // Hidden files are listed too, so a temporary file with a leading dot would show.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"full.jsn"});
}

TEST_F(HBaseJson, ExportFailuresCloseTheScanner) {
  create(table, {"f"});
  put("r1", {{"f:a", "1"}});
  THBaseExportOptions all;
  all.allAttributes = true;
  EXPECT_THROW(exportHBaseTable(*api, table, TTextEncoding::UTF8, path("no/such/dir.jsn"), all, nullptr),
               std::runtime_error);
  // The scan opens on the real server, the first fetch throws, and the close is counted and then
  // passed on, so the server's scanner is released as well.
  struct Failing : hb::HbaseClient {
    using hb::HbaseClient::HbaseClient;
    void scannerGetList(std::vector<hb::TRowResult>&, const int32_t, const int32_t) override {
      hb::IOError e;
      e.message = "lost";
      throw e;
    }
    void scannerClose(const int32_t id) override {
      ++closes;
      hb::HbaseClient::scannerClose(id);
    }
    int closes = 0;
  } failing(std::make_shared<protocol::TBinaryProtocol>(transport));
  // The Thrift error reaches the caller as it is, not turned into a runtime_error, and the scanner
  // is closed exactly once.
  EXPECT_THROW(exportHBaseTable(failing, table, TTextEncoding::UTF8, path("f.jsn"), all, nullptr), hb::IOError);
  EXPECT_EQ(failing.closes, 1);
}

}  // namespace
