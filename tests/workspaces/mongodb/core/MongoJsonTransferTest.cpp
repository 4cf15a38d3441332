// The MongoDB window's JSON export and import, grid-row documents and the
// copy between collections, without the window, against the test servers.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "access/bson/BSONArray.h"
#include "access/bson/BSONBinary.h"
#include "access/bson/BSONItem.h"
#include "access/bson/DocumentConversions.h"
#include "access/mongo/CommandResult.h"
#include "access/mongo/MongoDBCursor.h"
#include "access/mongo/MongoTestSupport.h"
#include "shell/core/json_locale_fixture.h"
#include "support/ArenaSizedJsonRecords.h"
#include "support/ControlByteTexts.h"
#include "support/FileSizeLimit.h"
#include "support/TcpProxy.h"
#include "support/TestPaths.h"
#include "support/UnstorableJsonRecords.h"
#include "workspaces/mongodb/MongoEditCorpusRecords.h"
#include "workspaces/mongodb/core/MongoDocumentGrid.h"
#include "workspaces/mongodb/core/MongoGridEdit.h"
#include "workspaces/mongodb/core/MongoJsonTransfer.h"

namespace {

namespace fs = std::filesystem;

class Progress : public IExportProgress {
 public:
  bool exportProgress(int64_t, int64_t, int percent, const std::string& status) override {
    statuses.push_back(status);
    percents.push_back(percent);
    return stopAfter < 0 || static_cast<int>(statuses.size()) < stopAfter;
  }
  std::vector<std::string> statuses;
  std::vector<int> percents;
  int stopAfter = -1;
};

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class MongoTransfer : public mongotest::MongoPeerTest {
 protected:
  void SetUp() override {
    mongotest::MongoPeerTest::SetUp();
    saved = regionalFormat();
    setRegionalFormat({"M/d/yyyy", "h:mm:ss AP", '.'});
  }
  void TearDown() override {
    setRegionalFormat(saved);
    mongotest::MongoPeerTest::TearDown();
  }
  std::vector<IBSONObject> all(const char* collection) {
    std::vector<IBSONObject> docs;
    IMongoDBCursor c = db->GetCollection(collection)->Find();
    while (c->HasNext()) docs.push_back(c->Next());
    return docs;
  }
  RegionalFormat saved;
  rudo::test::TempDir tmp;
};

TEST_F(MongoTransfer, CollectionExportLayoutLimitAndAttributeFilter) {
  IBSONBinary bin = TBSONBinary::Create();
  const uint8_t bytes[] = {1, 2, 3};
  bin->GetStream().Write(bytes, 3);
  IBSONObject first = TBSONObject::NewFrom("_id", 1);
  first->Put("text", "say \"hi\" é 中");
  first->Put("bin", bin);
  first->Put("big", (int64_t{1} << 53) + 1);
  first->Put("nested", TBSONObject::NewFrom("a", 2.5)->Put("b", TBSONArray::NewFromValues({Variant(1), Variant("x")})));
  IBSONObject second = TBSONObject::NewFrom("_id", 2);
  second->Put("other", 1);
  TMongoCollection* orders = db->GetCollection("orders");
  orders->Insert(first);
  orders->Insert(second);
  orders->Insert(TBSONObject::NewFrom("_id", 3)->Put("text", "three"));

  TMongoExportOptions options;
  options.path = (tmp.path() / "all.jsn").string();
  options.limit = 5;
  Progress progress;
  TMongoTransferResult r = exportMongoCollection(*db, "orders", options, &progress);
  EXPECT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(r.written, 3);
  EXPECT_EQ(progress.statuses.back(), "Export Progress :: 3 of 5 documents exported.");
  EXPECT_EQ(progress.percents.back(), 60);
  const std::string text = readAll(options.path);
  const std::string expectedFirst =
      "{\r\n"
      "    \"nested\":{\r\n"
      "        \"b\":[\r\n"
      "            1,\r\n"
      "            \"x\"\r\n"
      "        ],\r\n"
      "        \"a\":2.5\r\n"
      "    },\r\n"
      "    \"big\":9007199254740993,\r\n"
      "    \"bin\":\"&base64;AQID\",\r\n"
      "    \"text\":\"say &quot;hi&quot; é 中\",\r\n"
      "    \"_id\":1\r\n"
      "}\r\n";
  EXPECT_EQ(text.substr(0, expectedFirst.size()), expectedFirst);
  EXPECT_EQ(text.substr(expectedFirst.size()),
            "{\r\n    \"other\":1,\r\n    \"_id\":2\r\n}\r\n{\r\n    \"text\":\"three\",\r\n    \"_id\":3\r\n}\r\n");

  // The filter: listed and checked names only (letter case ignored); a
  // document left empty is counted, not written.
  options.allAttributes = false;
  options.attributes = {{"TEXT", true}, {"_id", false}, {"big", true}};
  options.limit = 0;
  r = exportMongoCollection(*db, "orders", options, nullptr);
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(r.written, 2);
  EXPECT_EQ(readAll(options.path),
            "{\r\n    \"big\":9007199254740993,\r\n    \"text\":\"say &quot;hi&quot; é 中\"\r\n}\r\n"
            "{\r\n    \"text\":\"three\"\r\n}\r\n");

  // An empty collection, and a file that cannot be written.
  bool empty = false;
  r = exportMongoCollection(*db, "missing", options, nullptr, &empty);
  EXPECT_TRUE(empty);
  EXPECT_EQ(mongoNothingToExportText("shop", "orders"),
            "There is nothing to export because no documents loaded from the collection shop.orders");
  const std::string written = options.path;
  options.path = "/dev/full";
  r = exportMongoCollection(*db, "orders", options, nullptr, &empty);
  EXPECT_NE(r.error.find("/dev/full"), std::string::npos) << r.error;
  EXPECT_EQ(r.written, 0);
  // A named pipe typed as the file is refused at once with what it is (a
  // write would wait for a reader).
  {
    const rudo::test::TempDir pipes;
    options.path = (pipes.path() / "pipe").string();
    ASSERT_EQ(::mkfifo(options.path.c_str(), 0600), 0);
    r = exportMongoCollection(*db, "orders", options, nullptr, &empty);
    EXPECT_EQ(r.error, "The file cannot be created: " + options.path + " (it is a named pipe, not a file)");
    EXPECT_EQ(r.written, 0);
  }
  // A write that fails part way (a full disk): the error, and the file
  // under the name as it was, with no temporary file beside it.
  options.path = written;
  const std::string before = readAll(written);
  {
    rudo::test::FileSizeLimit limit(40);
    r = exportMongoCollection(*db, "orders", options, nullptr, &empty);
  }
  EXPECT_NE(r.error.find("File too large"), std::string::npos) << r.error;
  EXPECT_EQ(readAll(written), before);
  const std::filesystem::path folder = std::filesystem::path(written).parent_path();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
  EXPECT_EQ(mongoExportRefusal("shop", "orders", " "), "JSON file name is not specified.");
}

TEST_F(MongoTransfer, ImportReadsObjectsOneByOne) {
  const fs::path two = tmp.path() / "two.jsn";
  std::ofstream(two, std::ios::binary) << "  {\"_id\": 1, \"a\": \"é 中\"}\r\n\r\n \t{\"_id\": 2,\n \"b\": [1, 2]}\r\n\r\n\r\n";
  Progress progress;
  TMongoTransferResult r = importMongoJsonFile(*db, "people", two.string(), &progress);
  EXPECT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(progress.statuses.back(), "Import Progress :: 2 documents imported.");
  std::vector<IBSONObject> docs = all("people");
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0]->Find("a")->GetAsString(), "é 中");

  // The same again: the first "_id" is refused with the server's message.
  r = importMongoJsonFile(*db, "people", two.string(), nullptr);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(r.error.rfind("Error Code: 11000\rError Message: E11000 duplicate key error", 0), 0u) << r.error;

  const fs::path list = tmp.path() / "list.jsn";
  std::ofstream(list, std::ios::binary) << "[{\"a\": 1}, {\"a\": 2}]";
  r = importMongoJsonFile(*db, "lists", list.string(), nullptr);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(r.error.rfind("Unable to parse text [", 0), 0u) << r.error;
  EXPECT_EQ(r.error.substr(r.error.size() - 3), "...");
  EXPECT_EQ(mongoImportSummary(0, "lists"), "0 objects have been imported to the collection lists");
  EXPECT_EQ(mongoImportRefusal(" app.system.js "), "Unable to load system MongoDB collection.");
  EXPECT_EQ(mongoImportRefusal(" "), "Collection name is not specified.");
  EXPECT_NE(importMongoJsonFile(*db, "x", (tmp.path() / "none.jsn").string(), nullptr).error, "");
  // A named pipe under the name (put there after the user chose a file) is
  // refused at once: the import never waits for a writer of it.
  const fs::path pipe = tmp.path() / "pipe.jsn";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(importMongoJsonFile(*db, "x", pipe.string(), nullptr).error,
            "The file cannot be opened: " + pipe.string() + " (it is a named pipe, not a file.)");

  // Exported and imported back: the same texts.
  TMongoExportOptions options;
  options.path = (tmp.path() / "back.jsn").string();
  ASSERT_TRUE(exportMongoCollection(*db, "people", options, nullptr).error.empty());
  r = importMongoJsonFile(*db, "again", options.path, nullptr);
  ASSERT_EQ(r.count, 2) << r.error;
  EXPECT_EQ(all("again")[0]->Find("a")->GetAsString(), "é 中");

  // A record large enough to be kept in its compact form until read: its
  // binary texts, however deep, are stored as binary and the rest as texts,
  // as for a small record.
  for (size_t pad : {10, 40000}) {
    const fs::path file = tmp.path() / "record.jsn";
    std::ofstream(file, std::ios::binary)
        << R"({"_id": 7, "pad": ")" << std::string(pad, 'p')
        << R"(", "l": [1, {"b": "&base64;AAEC", "t": "&x", "n": {"cr": "a\r\nb"}}], "c": "a\u0001b", "s": "plain"})";
    const std::string collection = "record" + std::to_string(pad);
    r = importMongoJsonFile(*db, collection, file.string(), nullptr);
    ASSERT_EQ(r.count, 1) << r.error;
  }
  IBSONObject small = all("record10")[0], large = all("record40000")[0];
  small->Remove("pad");
  large->Remove("pad");
  EXPECT_EQ(large->AsJson(), small->AsJson());
  IBSONObject inner = large->Find("l")->GetAsBSONArray()->GetItem(1)->GetAsBSONObject();
  ASSERT_TRUE(inner->Find("b")->GetAsBSONBinary());
  EXPECT_EQ(inner->Find("b")->GetAsBSONBinary()->GetStream().size(), 3);
  EXPECT_EQ(inner->Find("t")->GetAsString(), "&x");
  EXPECT_TRUE(large->Find("c")->GetAsBSONBinary());
  EXPECT_EQ(large->Find("s")->GetAsString(), "plain");
}

// Records of 3.9 to 32.1 KB, whose objects and lists below the top are made
// in an arena one record after another (each record's chunks serve the
// next), imported from one file: each is stored byte for byte as the parsed
// model's document (its binary texts made binary, as the import makes
// them), and every part of it as the one part of the small twin.
TEST_F(MongoTransfer, ImportStoresRecordsAroundTheArenaSizesAsTheirSmallTwins) {
  std::vector<std::string> lines = {rudo::test::arenaSizedJsonRecord(0, 0)};
  for (size_t size : rudo::test::arenaRecordSizes()) {
    lines.push_back(rudo::test::arenaSizedJsonRecord(static_cast<int>(lines.size()), size));
    ASSERT_EQ(lines.back().size(), size);
  }
  const fs::path file = tmp.path() / "sized.jsn";
  {
    std::ofstream out(file, std::ios::binary);
    for (const std::string& line : lines) out << line << "\n";
  }
  TMongoTransferResult r = importMongoJsonFile(*db, "sized", file.string(), nullptr);
  ASSERT_TRUE(r.error.empty()) << r.error;
  ASSERT_EQ(r.count, static_cast<int64_t>(lines.size()));
  ICommandResult stored = db->RunCommand(TBSONObject::NewFrom("rudoTestStoredDocuments", "sized"));
  ASSERT_TRUE(stored->Ok()) << stored->AsJson();
  IBSONArray documents = stored->Find("documents")->GetAsBSONArray();
  ASSERT_EQ(documents->Count(), static_cast<int>(lines.size()));
  const std::vector<IBSONObject> read = all("sized");
  std::string twinPart;
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(std::to_string(lines[i].size()) + " bytes");
    IBSONObject model = jsonToBson(nlohmann::ordered_json::parse(lines[i]), true);
    mongoBinaryTextsToBinary(*model);
    TMemoryStream& bytes = documents->GetItem(static_cast<int>(i))
                               ->GetAsBSONObject()
                               ->Find("bytes")
                               ->GetAsBSONBinary()
                               ->GetStream();
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(bytes.Memory()),
                            static_cast<size_t>(bytes.size())) == rudo::test::documentBytes(model));
    IBSONArray parts = read[i]->Find("parts")->GetAsBSONArray();
    ASSERT_GE(parts->Count(), 1);
    if (i == 0) twinPart = rudo::test::documentBytes(parts->GetItem(0)->GetAsBSONObject());
    for (int p = 0; p < parts->Count(); ++p)
      EXPECT_TRUE(rudo::test::documentBytes(parts->GetItem(p)->GetAsBSONObject()) == twinPart)
          << "part " << p;
  }
  // The small twin's part as the window shows it.
  EXPECT_EQ(read[0]
                ->Find("parts")
                ->GetAsBSONArray()
                ->GetItem(0)
                ->GetAsBSONObject()
                ->Find("n")
                ->GetAsBSONObject()
                ->Find("r")
                ->GetAsString(),
            "again");
}

// A record holding a raw byte below 0x20 inside a text is no JSON at any
// size and wherever the byte falls: the import stops at it with the parse
// error, as the load refuses it (see the load's test); 0x20 and 0x7F are
// imported as they are.
TEST_F(MongoTransfer, ImportRefusesRawControlBytesInTextsAtEverySize) {
  const fs::path file = tmp.path() / "control.jsn";
  int imported = 0;
  for (const rudo::test::ControlByteText& c : rudo::test::controlByteTexts()) {
    if (c.inName) continue;
    SCOPED_TRACE(c.label());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
    TMongoTransferResult r = importMongoJsonFile(*db, "control", file.string(), nullptr);
    if (c.refused()) {
      EXPECT_EQ(r.count, 0);
      EXPECT_EQ(r.error.rfind("Unable to parse text {", 0), 0u) << r.error;
    } else {
      EXPECT_EQ(r.count, 1);
      EXPECT_TRUE(r.error.empty()) << r.error;
      ++imported;
    }
  }
  const std::vector<IBSONObject> docs = all("control");
  ASSERT_EQ(static_cast<int>(docs.size()), imported);
  for (const IBSONObject& doc : docs) {
    const std::string v = doc->Find("v")->GetAsString();
    EXPECT_TRUE(v == "0123456789abcdefghij k" || v == "0123456789abcdefghij\x7Fk") << v;
  }
}

// A record that is JSON but that no BSON document can hold (a member name
// with a zero byte, at any depth), small or kept in its compact form: the
// import ends at it with the reason, what came before stays, and the
// summary follows (as the load discards such a record: see its test).
TEST_F(MongoTransfer, ImportEndsAtARecordNoDocumentCanHold) {
  int n = 0;
  for (const std::string& bad : rudo::test::unstorableJsonRecords()) {
    SCOPED_TRACE(bad.substr(0, 40));
    const std::string collection = "unstorable" + std::to_string(++n);
    const fs::path file = tmp.path() / "unstorable.jsn";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "{\"_id\": 1}\n" << bad << "\n{\"_id\": 3}\n";
    TMongoTransferResult r = importMongoJsonFile(*db, collection, file.string(), nullptr);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.error, rudo::test::kUnstorableNameMessage);
    EXPECT_EQ(r.count, 1);
    const std::vector<IBSONObject> docs = all(collection.c_str());
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]->AsJson(), R"({"_id" : 1})");
  }
}

TEST_F(MongoTransfer, GridRowsBecomeTypedDocuments) {
  GridModel grid;
  for (const char* caption : {"_id", "num (number)", "word", "obj", "none", "list", "big", "quote", "blank"})
    grid.addColumn(caption);
  GridRow* row = grid.addRow();
  const Variant values[] = {Variant("5a1b2c3d4e5f60718293a4b5"), Variant("12"), Variant("hello"),
                            Variant(R"({"a": 1, "b": {"c": "d"}})"), Variant("{}"), Variant("[1, 2]"),
                            Variant(static_cast<long long>((int64_t{1} << 53) + 1)), Variant("say \"x\""),
                            Variant::Null()};
  for (int c = 0; c < 9; ++c) grid.setValue(row, c, values[c]);
  IBSONObject doc = mongoRowDocument(grid, *row, true);
  std::vector<std::string> names;
  for (int i = 0; i < doc->Count(); ++i) names.push_back(doc->GetItem(i)->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"_id", "num", "word", "obj", "list", "big", "quote"}));
  EXPECT_TRUE(doc->Find("num")->IsInteger());
  EXPECT_EQ(doc->Find("num")->GetAsInt64(), 12);
  EXPECT_EQ(doc->Find("word")->GetAsString(), "hello");
  EXPECT_EQ(doc->Find("obj")->GetAsBSONObject()->Find("b")->GetAsBSONObject()->Find("c")->GetAsString(), "d");
  EXPECT_EQ(doc->Find("list")->GetAsBSONArray()->Count(), 2);
  EXPECT_EQ(doc->Find("big")->GetAsInt64(), (int64_t{1} << 53) + 1);
  EXPECT_FALSE(mongoRowDocument(grid, *row, false)->Find("_id"));

  // Hidden rows are not written; a file and a collection get the shown ones.
  GridRow* hidden = grid.addRow();
  grid.setValue(hidden, 2, Variant("hidden"));
  grid.setRowVisible(hidden, false);
  Progress progress;
  const fs::path file = tmp.path() / "grid.jsn";
  TGridJsonExportResult exported = exportMongoGridJson(grid, file.string(), false, &progress);
  EXPECT_EQ(exported.documents, 1);
  const std::string text = readAll(file);
  EXPECT_EQ(text.find("_id"), std::string::npos);
  EXPECT_NE(text.find("\"big\":9007199254740993"), std::string::npos) << text;
  EXPECT_NE(text.find("\"quote\":\"say &quot;x&quot;\""), std::string::npos) << text;

  TMongoTransferResult saved = saveMongoGridAsCollection(grid, *db->GetCollection("fromgrid"), true, &progress);
  EXPECT_TRUE(saved.error.empty()) << saved.error;
  EXPECT_EQ(saved.count, 1);
  EXPECT_EQ(progress.statuses.back(), "Save Progress :: 1 of 1 documents saved.");
  std::vector<IBSONObject> docs = all("fromgrid");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0]->Find("quote")->GetAsString(), "say \"x\"");
  EXPECT_EQ(docs[0]->Find("_id")->GetAsString(), "5a1b2c3d4e5f60718293a4b5");
  // The same rows again: the stored "_id" refuses the first.
  saved = saveMongoGridAsCollection(grid, *db->GetCollection("fromgrid"), true, nullptr);
  EXPECT_EQ(saved.count, 0);
  EXPECT_EQ(saved.error.rfind("Error Code: 11000", 0), 0u);
  EXPECT_EQ(mongoSaveAsCollectionRefusal("shop", "my.system.x"), "Unable to load system MongoDB collection.");
  EXPECT_EQ(mongoSaveAsCollectionRefusal("shop", " "), "Resulting collection name is not specified.");
  EXPECT_EQ(mongoSaveAsCollectionRefusal("", "x"), "MongoDB database name is not specified.");
  EXPECT_EQ(mongoSaveAsCollectionSummary(3, "x"), "3 documents have been saved to a new collection x");
}

TEST(MongoCopyChecks, EntriesSameCollectionsAndRefusals) {
  EXPECT_EQ(mongoConnectionEntryText(R"({"host":"db1","port":27017,"database":"shop","user":"ann"})"),
            "db1:27017@shop:ann");
  EXPECT_EQ(mongoConnectionEntryText(R"({"host":"db1","port":"27017","database":"shop","user":null})"),
            "db1:27017@shop");
  EXPECT_EQ(mongoConnectionEntryText("not json"), "");

  const std::string a = R"({"host":"localhost","port":27017,"database":"shop"})";
  const std::string b = R"({ "port": "27017 ", "host": " LocalHost", "user": "x" })";
  EXPECT_TRUE(sameMongoCollection(a, "shop", "orders", b, " shop", "orders "));
  EXPECT_FALSE(sameMongoCollection(a, "shop", "orders", b, "shop", "orders2"));
  EXPECT_FALSE(sameMongoCollection(a, "shop", "orders", R"({"host":"localhost","port":27018})", "shop", "orders"));

  TMongoCopyPlan plan{a, "shop", "orders", b, "localhost:27017@", "shop", "copy", {{"_id", true}}};
  EXPECT_EQ(mongoCopyRefusal(plan), "");
  struct Case {
    std::function<void(TMongoCopyPlan&)> change;
    const char* refusal;
  };
  const Case cases[] = {
      {[](TMongoCopyPlan& p) { p.attributes = {{"_id", false}}; }, "No document attributes specified to copy."},
      {[](TMongoCopyPlan& p) { p.sourceDatabase = std::string(" "); }, "Source MongoDB database name is not specified."},
      {[](TMongoCopyPlan& p) { p.sourceCollection = std::string(""); }, "Source collection name is not specified."},
      {[](TMongoCopyPlan& p) { p.targetConnectionText = std::string(""); }, "Target MongoDB connection is not specified."},
      {[](TMongoCopyPlan& p) { p.targetDatabase = std::string(""); }, "Target database name is not specified."},
      {[](TMongoCopyPlan& p) { p.targetCollection = std::string(""); }, "Target collection name is not specified."},
      {[](TMongoCopyPlan& p) { p.targetCollection = std::string("orders"); }, "Source and target collections must be different."},
      {[](TMongoCopyPlan& p) { p.targetCollection = std::string("SYSTEM.x"); }, "Unable to copy data to system collection"},
  };
  for (const Case& c : cases) {
    TMongoCopyPlan changed = plan;
    c.change(changed);
    EXPECT_EQ(mongoCopyRefusal(changed), c.refusal);
  }
}

// A copy whose write gets no answer (late past the time-out, or the target
// server gone at the write): the copy ends with that message and counts
// the document in flight only when the target is read (over a connection
// made again) to hold it as sent; where it cannot be read, the message says
// so. Small documents and documents of 40 KB alike.
TEST_F(MongoTransfer, ACopyWhoseWriteGetsNoAnswerCountsWhatTheTargetHolds) {
  struct Case {
    const char* how;
    std::function<void(rudo::test::TcpProxy&)> arm;
    int copied;
    std::string unknown;  // the message's end when the outcome cannot be read
  };
  const std::vector<Case> cases = {
      {"answer late", [](rudo::test::TcpProxy& p) { p.holdAnswerTo("second-record", 3000); }, 2, ""},
      {"server gone at the write", [](rudo::test::TcpProxy& p) { p.stopOnRequest("second-record"); }, 1,
       "\r\nWhether the document 2 was copied is unknown: the server's answer did not come."},
  };
  const std::vector<std::string> names = {"first", "second-record", "third"};
  int n = 0;
  for (const Case& c : cases)
    for (const size_t pad : {size_t(3), size_t(40000)}) {
      SCOPED_TRACE(std::string(c.how) + ", pad " + std::to_string(pad));
      const std::string source = "from" + std::to_string(++n), copy = "to" + std::to_string(n);
      for (size_t i = 0; i < names.size(); ++i)
        db->GetCollection(source)->Insert(TBSONObject::NewFrom("_id", static_cast<int>(i + 1))
                                              ->Put("v", names[i])
                                              ->Put("pad", std::string(pad, 'p')));
      rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
      TMongo target;
      target.SetTimeouts(5000, 1000);
      target.Connect("127.0.0.1", proxy.port());
      target.Provider()->SetReconnect(true);
      c.arm(proxy);
      const TMongoTransferResult r =
          copyMongoDocuments(*db->GetCollection(source), *target.getDB(dbName)->GetCollection(copy), {}, nullptr);
      EXPECT_EQ(r.count, c.copied);
      EXPECT_FALSE(r.error.empty());
      if (c.unknown.empty()) {
        EXPECT_EQ(r.error.find('\r'), std::string::npos) << r.error;
      } else {
        ASSERT_GE(r.error.size(), c.unknown.size()) << r.error;
        EXPECT_EQ(r.error.substr(r.error.size() - c.unknown.size()), c.unknown);
      }
      EXPECT_EQ(mongoCopySummary(r),
                std::to_string(c.copied) + " documents have been copied before the copy stopped.");
      std::vector<std::string> stored;
      for (const IBSONObject& d : all(copy.c_str())) stored.push_back(d->Find("v")->GetAsString());
      EXPECT_EQ(stored, std::vector<std::string>(names.begin(), names.begin() + (c.unknown.empty() ? 2 : 1)));
    }
}

TEST_F(MongoTransfer, CopiesWithProgressStopsAtADuplicateAndReachesAnotherServer) {
  std::vector<IBSONObject> docs;
  for (int i = 0; i < 25; ++i)
    docs.push_back(TBSONObject::NewFrom("_id", i)->Put("Name", std::string("n").append(std::to_string(i))));
  db->GetCollection("source")->Insert(docs);
  TMongoCollection& source = *db->GetCollection("source");

  Progress progress;
  TMongoTransferResult r = copyMongoDocuments(source, *db->GetCollection("copy"), {{"_id", true}}, &progress);
  EXPECT_EQ(r.count, 25);
  // Progress after every document, where the window takes a Cancel.
  std::vector<std::string> statuses;
  for (int i = 1; i <= 25; ++i)
    statuses.push_back("Copy Progress :: " + std::to_string(i) + " of 25 documents copied.");
  EXPECT_EQ(progress.statuses, statuses);
  EXPECT_EQ(mongoCopySummary(r), "25 documents have been successfully copied.");
  EXPECT_EQ(all("copy")[7]->Find("_id")->GetAsInteger(), 7);

  // A target already holding "_id" 5: five copied, then the server's message.
  db->GetCollection("partial")->Insert(TBSONObject::NewFrom("_id", 5));
  r = copyMongoDocuments(source, *db->GetCollection("partial"), {{"_id", true}}, nullptr);
  EXPECT_EQ(r.count, 5);
  EXPECT_EQ(r.error.rfind("Error Code: 11000\rError Message: E11000 duplicate key error", 0), 0u) << r.error;
  EXPECT_EQ(mongoCopySummary(r), "5 documents have been copied before the copy stopped.");

  // "_id" unchecked in another letter case (no entry is spelled "_id"): new
  // identifiers. "Name" has an entry of its own, checked: it is copied, the
  // unchecked "name" being another member's entry.
  r = copyMongoDocuments(source, *db->GetCollection("fresh"), {{"_ID", false}, {"name", false}, {"Name", true}},
                         nullptr);
  EXPECT_EQ(r.count, 25);
  std::vector<IBSONObject> fresh = all("fresh");
  EXPECT_TRUE(fresh[0]->HasOid());
  EXPECT_TRUE(fresh[0]->Find("Name"));
  // Without an entry of its own, a member takes the first one differing from
  // its name only in letter case.
  r = copyMongoDocuments(source, *db->GetCollection("fresh2"),
                         {{"_id", true}, {"NAME", false}, {"name", true}}, nullptr);
  EXPECT_EQ(r.count, 25);
  fresh = all("fresh2");
  EXPECT_FALSE(fresh[0]->Find("Name"));

  Progress cancel;
  cancel.stopAfter = 2;
  r = copyMongoDocuments(source, *db->GetCollection("cancelled"), {{"_id", true}}, &cancel);
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(
      mongoCopySummary(r),
      "2 documents have been copied before the copy stopped.\r\nThe copy was cancelled after document 2; "
      "the documents after it were not copied.");
  // The target holds the two documents before the cancel, as the source does.
  std::vector<std::pair<int64_t, std::string>> held, expected;
  for (const IBSONObject& d : all("cancelled"))
    held.emplace_back(d->Find("_id")->GetAsInteger(), d->Find("Name")->GetAsString());
  for (int i = 0; i < 2; ++i) expected.emplace_back(i, "n" + std::to_string(i));
  EXPECT_EQ(held, expected);
  EXPECT_EQ(copyMongoDocuments(*db->GetCollection("none"), *db->GetCollection("x"), {}, nullptr).error,
            "Source collection does not contain documents.");

  TMongo other;
  other.Connect("127.0.0.1", rudo::test::peerPort("mongo2"));
  other.dropDatabase(dbName);
  r = copyMongoDocuments(source, *other.getDB(dbName)->GetCollection("copy"), {{"_id", true}}, nullptr);
  EXPECT_EQ(r.count, 25);
  EXPECT_EQ(other.getDB(dbName)->GetCollection("copy")->Count(), 25);
  other.dropDatabase(dbName);
}

// The edit corpus carried by each of the window's JSON transfers, every
// record as it is and made large (its text and its BSON past the sizes where
// the codec keeps a compact form, nested parts too): the collection's export
// imported back, the loaded grid's rows exported and imported back, and the
// grid's rows saved as a collection. A large record comes back as its small
// twin does, the padding aside, with the same types and bytes.
TEST_F(MongoTransfer, LargeCorpusRecordsTravelAsTheirSmallTwins) {
  using json = nlohmann::ordered_json;
  const std::vector<std::string> lines = rudo::test::mongoCorpusLines();
  ASSERT_GE(lines.size(), 16u);
  const std::string& pad = rudo::test::mongoCorpusPadding();
  // A read-back document without the padding its large twin was given at
  // the top, in a sub-document and in a list (the export lists members from
  // the last); `found` counts the places it was found.
  auto padding = [&pad](const json& v) { return v.is_string() && v.get<std::string>() == pad; };
  auto unpadded = [&padding](json doc, int& found) {
    found = 0;
    for (const char* added : {"padding", "paddedSub", "paddedList"}) found += static_cast<int>(doc.erase(added));
    for (auto& [name, value] : doc.items()) {
      if (value.is_object() && value.contains("padding") && padding(value["padding"]))
        found += static_cast<int>(value.erase("padding"));
      if (value.is_array())
        for (auto at = value.begin(); at != value.end(); ++at)
          if (padding(*at)) {
            value.erase(at);
            ++found;
            break;
          }
    }
    return doc;
  };
  enum Way { CollectionExport, GridExport, GridSaved, Ways };
  const char* wayName[] = {"collection export", "grid export", "grid saved as a collection"};
  // Each record on its own (the exports write dates and timestamps alike as
  // date texts: two "_id"s of the corpus would meet).
  std::vector<json> back[Ways][2];
  std::string skipped[2];
  for (size_t n = 0; n < lines.size(); ++n) {
    for (const bool large : {false, true}) {
      const std::string source = std::string(large ? "large" : "small").append(std::to_string(n));
      IBSONArray documents = TBSONArray::Create();
      documents->Put(Variant(large ? rudo::test::largeMongoCorpusLine(lines[n], true) : lines[n]));
      ICommandResult r = db->RunCommand(
          TBSONObject::NewFrom("rudoTestInsertExtendedJson", source)->Put("documents", Variant(documents)));
      ASSERT_TRUE(r->Ok()) << r->AsJson();
      GridModel grid;
      TMongoGridPaging paging;
      loadMongoCursor(grid, db->GetCollection(source)->Find(), GridPageMode::Refresh, 100, paging, nullptr);
      for (int way = 0; way < Ways; ++way) {
        SCOPED_TRACE(source + ", " + wayName[way]);
        const std::string target = source + "back" + std::to_string(way);
        const std::string path = (tmp.path() / (target + ".jsn")).string();
        TMongoTransferResult written;
        if (way == CollectionExport) {
          TMongoExportOptions options;
          options.path = path;
          written = exportMongoCollection(*db, source, options, nullptr);
          for (const std::string& line : written.skipped) skipped[large] += line + "\n";
        } else if (way == GridExport) {
          const TGridJsonExportResult result = exportMongoGridJson(grid, path, true, nullptr);
          written.error = result.error;
          written.written = result.documents;
        } else {
          written = saveMongoGridAsCollection(grid, *db->GetCollection(target), true, nullptr);
        }
        ASSERT_TRUE(written.error.empty()) << written.error;
        if (written.written == 0) continue;
        if (way != GridSaved) {
          TMongoTransferResult imported = importMongoJsonFile(*db, target, path, nullptr);
          ASSERT_TRUE(imported.error.empty()) << imported.error;
          EXPECT_EQ(imported.count, 1);
        }
        r = db->RunCommand(TBSONObject::NewFrom("rudoTestStoredDocuments", target));
        ASSERT_TRUE(r->Ok()) << r->AsJson();
        IBSONArray stored = r->Find("documents")->GetAsBSONArray();
        for (int i = 0; i < stored->Count(); ++i)
          back[way][large].push_back(
              json::parse(stored->GetItem(i)->GetAsBSONObject()->Find("json")->GetAsString()));
      }
    }
  }
  // The Decimal128 record is refused alike.
  EXPECT_EQ(skipped[1], skipped[0]);
  for (int way = 0; way < Ways; ++way) {
    SCOPED_TRACE(wayName[way]);
    ASSERT_EQ(back[way][1].size(), back[way][0].size());
    ASSERT_GE(back[way][0].size(), lines.size() - 1);
    for (size_t i = 0; i < back[way][0].size(); ++i) {
      int found = 0;
      const json large = unpadded(back[way][1][i], found);
      EXPECT_EQ(large.dump(), back[way][0][i].dump()) << back[way][0][i]["case"];
      EXPECT_EQ(found, 3) << back[way][0][i]["case"];
    }
  }
}
}  // namespace
