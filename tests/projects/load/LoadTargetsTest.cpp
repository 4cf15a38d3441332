// Load workers writing into real targets: the documents read back equal and
// every record read is counted loaded, discarded or skipped.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LoadTestSupport.h"
#include "access/bson/BSONBinary.h"
#include "access/bson/BSONDBRef.h"
#include "access/bson/BSONObject.h"
#include "access/bson/BSONObjectId.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/JsonNumberText.h"
#include "access/bson/JsonParse.h"
#include "access/connect/Connectors.h"
#include "access/couch/HttpHelpers.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "access/mongo/MongoDBCursor.h"
#include "access/thrift/TCassandraConnection.h"
#include "access/thrift/ThriftPeers.h"
#include "hbase/Hbase.h"
#include "platform/http/HttpCli.h"
#include "platform/net/AnswerTimeout.h"
#include "platform/net/TcpSocket.h"
#include "platform/oracle/OraDriver.h"
#include "platform/oracle/TOraQuery.h"
#include "platform/oracle/TOraSession.h"
#include "shell/core/Settings.h"
#include "support/ArenaSizedJsonRecords.h"
#include "support/ClosedPort.h"
#include "support/PeerEnv.h"
#include "support/TcpProxy.h"
#include "support/TestPaths.h"
#include "support/UnstorableJsonRecords.h"
#include "support/oracle/LogoffHold.h"
#include "support/oracle/TSqliteOraDriver.h"

namespace {

using json = nlohmann::ordered_json;
using load_test::HandOver;
using load_test::Target;
using rudo::test::peerPort;

// A worker whose mapping passes each document on as it was read.
class PassThrough : public TLdThread {
 protected:
  void process(const TLoadMapEntry&, const TLdRecord&, const std::string&, const std::string&, IBSONObject&) override {}
};

// One worker into a real target (no recording target), run to its end.
std::unique_ptr<TLdThread> runInto(const std::string& srcKind, const std::string& srcConn, const std::string& trgKind,
                                   const std::string& trgConn, const TLoadRunLists& lists, HandOver& h,
                                   int bulkCnt = 0, const std::function<void(TLdThread&)>& setup = {}) {
  std::unique_ptr<TLdThread> w = std::make_unique<PassThrough>();
  load_test::runWorker(*w, srcKind, srcConn, trgKind, trgConn, lists, h, bulkCnt, setup);
  return w;
}

TLoadMapEntry entry(const std::string& source, const std::string& target) { return load_test::entry(source, target); }

// The connection text of the CouchDB server on the port.
std::string couchDBConn(int port) {
  return json{{"dbtype", "CouchDB"}, {"protocol", "http"}, {"host", "127.0.0.1"}, {"port", port},
              {"user", ""},          {"password", ""},     {"proxyhost", ""},       {"proxyport", 0},
              {"proxyuser", ""},     {"proxypwd", ""},     {"proxyauthtype", "None"}}
      .dump();
}

// The OP_INSERT messages among a client's bytes: collection and documents.
std::vector<std::pair<std::string, int>> insertBatches(const std::string& bytes) {
  const auto int32 = [&](size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return static_cast<size_t>(v);
  };
  std::vector<std::pair<std::string, int>> out;
  for (size_t at = 0; at + 16 <= bytes.size();) {
    const size_t length = int32(at);
    if (length < 16 || at + length > bytes.size()) break;
    if (int32(at + 12) == 2002) {
      const size_t name = at + 20;
      const size_t end = bytes.find('\0', name);
      int docs = 0;
      for (size_t d = end + 1; d + 4 <= at + length; d += int32(d)) ++docs;
      out.emplace_back(bytes.substr(name, end - name), docs);
    }
    at += length;
  }
  return out;
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

class TargetLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    mongo.Connect("127.0.0.1", peerPort("mongo"));
    prefix = std::string("trg").append(std::to_string(::getpid())) +
             std::string("_").append(std::to_string(++counter)) + "_";
  }
  std::string mongoConn(int port = 0) const {
    return json{{"dbtype", "MongoDB"}, {"host", "127.0.0.1"}, {"port", port ? port : peerPort("mongo")},
                {"database", "loadtest"},
                {"authdb", ""},        {"user", ""},         {"password", ""}}
        .dump();
  }
  TMongoCollection* collection(const std::string& name) { return mongo.getDB("loadtest")->GetCollection(prefix + name); }
  std::vector<IBSONObject> all(const std::string& name) {
    std::vector<IBSONObject> out;
    const IMongoDBCursor c = collection(name)->Find();
    while (c->HasNext()) out.push_back(c->Next());
    return out;
  }
  // A JSON file of this content (written as name.json) loaded into the
  // collection prefix + name.
  void loadJsonFileIntoMongo(const std::string& name, const std::string& content, HandOver& hc) {
    const auto file = dir.path() / (name + ".json");
    writeFile(file, content);
    TLoadRunLists lists;
    lists.dataTargets = {{name, prefix + name, {}}};
    lists.mapEntries = {entry("", name)};
    runInto("JSON File", file.string(), "MongoDB", mongoConn(), lists, hc);
  }
  // A JSON-file source read into the recording target.
  std::vector<IBSONObject> readBack(const std::filesystem::path& file) {
    TLoadRunLists lists;
    lists.dataTargets = {{"t", "t", {}}};
    lists.mapEntries = {entry("", "t")};
    HandOver h2;
    Target t2;
    load_test::LoadRun run{"JSON File", file.string()};
    load_test::runLoad(run, lists, h2, t2);
    std::vector<IBSONObject> out;
    for (const auto& s : t2.stored) out.push_back(s.doc);
    return out;
  }
  static std::string text(const IBSONObject& doc, const std::string& key) {
    const TBSONItem* item = doc->Find(key);
    return item ? item->GetAsString() : "<none>";
  }

  TMongo mongo;
  std::string prefix;
  rudo::test::TempDir dir;
  HandOver h;
  static inline int counter = 0;
};

TEST_F(TargetLoad, MongoDBToJsonFileReadsBackWithoutLoss) {
  const IBSONObjectId ref = TBSONObjectId::NewFrom();
  collection("src")->Insert(TBSONObject::Create()
                                ->Put("_id", Variant(1))
                                ->Put("pi", Variant(3.14159))
                                ->Put("path", Variant("C:\\data\\x"))
                                ->Put("lines", Variant("one\ntwo"))
                                ->Put("euro", Variant("5 \xE2\x82\xAC"))
                                ->Put("quote", Variant("say \"hi\""))
                                ->Put("ref", Variant(TBSONDBRef::NewFrom("loadtest", "people", ref))));
  TLoadRunLists lists;
  lists.dataSources = {{"src", json{{"database", "loadtest"}, {"collection", prefix + "src"}, {"query", ""}}, 1}};
  lists.dataTargets = {{"file", "out.json", {}}};
  lists.mapEntries = {entry("src", "file")};
  const auto file = dir.path() / "out.json";
  const auto w = runInto("MongoDB", mongoConn(), "JSON File", file.string(), lists, h);
  EXPECT_EQ(w->currCntTotal, 1);
  EXPECT_EQ(w->discCntTotal + w->skipCntTotal, 0);

  std::ifstream in(file, std::ios::binary);
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(stored.back(), '\r');
  EXPECT_NE(stored[stored.size() - 2], '\r');
  EXPECT_NE(stored.find("\"src.pi\":3.14159"), std::string::npos) << stored;

  const std::vector<IBSONObject> docs = readBack(file);
  ASSERT_EQ(docs.size(), 1u);
  const IBSONObject& d = docs[0];
  ASSERT_TRUE(d->Find("src.pi") && d->Find("src.ref")) << d->AsJson();
  EXPECT_DOUBLE_EQ(d->Find("src.pi")->GetAsFloat(), 3.14159);
  EXPECT_EQ(text(d, "src.path"), "C:\\data\\x");
  EXPECT_EQ(text(d, "src.lines"), "one\ntwo");
  EXPECT_EQ(text(d, "src.euro"), "5 \xE2\x82\xAC");
  EXPECT_EQ(text(d, "src.quote"), "say \"hi\"");
  const IBSONObject r = variantAs<TBSONObject>(d->Find("src.ref")->Value());
  ASSERT_TRUE(r);
  EXPECT_EQ(text(r, "$ref"), "people");
  EXPECT_EQ(text(r, "$id"), ref->GetOID());
}

TEST_F(TargetLoad, MongoDBBatchesCountOnlyAcknowledgedDocuments) {
  std::string records;
  for (int i = 1; i <= 7; ++i)
    records += std::string("{\"_id\":").append(std::to_string(i)) +
               std::string(",\"v\":\"a").append(std::to_string(i)) + "\"}\n";
  const auto file = dir.path() / "in.json";
  writeFile(file, records);
  TLoadRunLists lists;
  lists.dataTargets = {{"one", prefix + "one", {}}, {"two", prefix + "two", {}}};
  lists.mapEntries = {entry("", "one"), entry("", "two")};
  rudo::test::TcpProxy wire(peerPort("mongo"));
  const auto w = runInto("JSON File", file.string(), "MongoDB", mongoConn(wire.port()), lists, h, 3);
  // the inserts on the wire: batches of 3, 3 and 1 into each collection
  EXPECT_EQ(insertBatches(wire.requests()),
            (std::vector<std::pair<std::string, int>>{{"loadtest." + prefix + "one", 3},
                                                      {"loadtest." + prefix + "one", 3},
                                                      {"loadtest." + prefix + "one", 1},
                                                      {"loadtest." + prefix + "two", 3},
                                                      {"loadtest." + prefix + "two", 3},
                                                      {"loadtest." + prefix + "two", 1}}));
  EXPECT_EQ(all("one").size(), 7u);
  EXPECT_EQ(all("two").size(), 7u);
  EXPECT_EQ(*h.totals.entry(0).loaded, 7);
  EXPECT_EQ(*h.totals.entry(1).loaded, 7);
  EXPECT_EQ(w->discCntTotal, 0);
}

TEST_F(TargetLoad, AFailedBatchCountsTheStoredDocumentsLoadedAndTheOthersDiscarded) {
  // The second batch holds a duplicate "_id": the server stores what comes
  // before it, refuses the second 4 and stops; 6 follows in the batch after.
  // A record without "_id" is given one at its end and stored with it first.
  const std::vector<std::string> files = {
      "{\"_id\":1,\"v\":\"a\"}{\"_id\":2,\"v\":\"b\"}{\"_id\":3,\"v\":\"c\"}"
      "{\"_id\":4,\"v\":\"d\"}{\"_id\":4,\"v\":\"dup\"}{\"_id\":5,\"v\":\"e\"}{\"_id\":6,\"v\":\"f\"}",
      "{\"_id\":1,\"v\":\"a\"}{\"_id\":2,\"v\":\"b\"}{\"_id\":3,\"v\":\"c\"}"
      "{\"v\":\"no id\"}{\"_id\":4,\"v\":\"d\"}{\"_id\":4,\"v\":\"dup\"}{\"_id\":6,\"v\":\"f\"}",
  };
  int n = 0;
  for (const std::string& records : files) {
    SCOPED_TRACE(records);
    HandOver handOver;
    const auto file = dir.path() / "in.json";
    writeFile(file, records);
    const std::string name = "one" + std::to_string(++n);
    TLoadRunLists lists;
    lists.dataTargets = {{"one", prefix + name, {}}};
    lists.mapEntries = {entry("", "one")};
    runInto("JSON File", file.string(), "MongoDB", mongoConn(), lists, handOver, 3);
    const std::vector<IBSONObject> stored = all(name);
    const int loaded = *handOver.totals.entry(0).loaded, discarded = *handOver.totals.entry(0).discarded;
    EXPECT_EQ(loaded, static_cast<int>(stored.size()));
    EXPECT_EQ(loaded + discarded + *handOver.totals.entry(0).skipped, 7);
    EXPECT_GE(discarded, 1);
    bool coded = false;
    for (const auto& l : handOver.linesOf("Thread#1"))
      if (l.rfind("Load error: Error Code: 11000\rError Message: ", 0) == 0) coded = true;
    EXPECT_TRUE(coded);
    ASSERT_EQ(static_cast<int>(handOver.discBlocks.size()) >= 1, true);
    std::string discards;
    for (const auto& b : handOver.discBlocks) discards += b;
    EXPECT_NE(discards.find("\"v\":\"dup\""), std::string::npos) << discards;
    for (const IBSONObject& d : stored) {
      EXPECT_NE(text(d, "v"), "dup");
      // What is stored is not in the discard file.
      EXPECT_EQ(discards.find("\"v\":\"" + text(d, "v") + "\""), std::string::npos) << text(d, "v");
    }
  }
}

TEST_F(TargetLoad, NamesDifferingOnlyInCaseStayApartThroughReadersAndWriters) {
  const auto exactly = [](const IBSONObject& doc, const std::string& name) -> std::string {
    for (int i = 0; i < doc->Count(); ++i)
      if (doc->GetItem(i)->Name() == name) {
        const TBSONItem* item = doc->GetItem(i);
        return item->ValueType() == bvtInterface ? std::string("<doc>") : item->GetAsString();
      }
    return "<none>";
  };
  // A JSON file into a collection...
  const auto file = dir.path() / "in.json";
  writeFile(file, R"({"_id":1,"a":1,"A":"two","sub":{"k":"x","K":"y"}})");
  TLoadRunLists lists;
  lists.dataTargets = {{"one", prefix + "one", {}}};
  lists.mapEntries = {entry("", "one")};
  runInto("JSON File", file.string(), "MongoDB", mongoConn(), lists, h);
  const std::vector<IBSONObject> stored = all("one");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->Count(), 4);
  EXPECT_EQ(exactly(stored[0], "a"), "1");
  EXPECT_EQ(exactly(stored[0], "A"), "two");
  IBSONObject sub = stored[0]->Find("sub")->GetAsBSONObject();
  ASSERT_TRUE(sub);
  EXPECT_EQ(exactly(sub, "k"), "x");
  EXPECT_EQ(exactly(sub, "K"), "y");

  // ...and that collection into a JSON file, read back.
  TLoadRunLists back;
  back.dataSources = {{"src", json{{"database", "loadtest"}, {"collection", prefix + "one"}, {"query", ""}}, 1}};
  back.dataTargets = {{"file", "out.json", {}}};
  back.mapEntries = {entry("src", "file")};
  HandOver h2;
  const auto out = dir.path() / "out.json";
  runInto("MongoDB", mongoConn(), "JSON File", out.string(), back, h2);
  const std::vector<IBSONObject> docs = readBack(out);
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(exactly(docs[0], "src.a"), "1");
  EXPECT_EQ(exactly(docs[0], "src.A"), "two");
  sub = docs[0]->Find("src.sub") ? docs[0]->Find("src.sub")->GetAsBSONObject() : nullptr;
  ASSERT_TRUE(sub) << docs[0]->AsJson();
  EXPECT_EQ(exactly(sub, "k"), "x");
  EXPECT_EQ(exactly(sub, "K"), "y");
}

// A record of a JSON file that ends but does not parse (raw line feeds in
// its strings or names, a line of it that opens with "{") is one bad record:
// skipped once with its reason, its whole text in the discard file once, and
// nothing of it stored; the records around it are stored as they are. A
// record whose end is never found is cut at the next line that opens with
// "{", and only its own bytes are passed over.
TEST_F(TargetLoad, AJsonFileRecordThatDoesNotParseIsSkippedWhole) {
  // Names, types and values, nested documents too; the "_id" the server
  // gives a document without one is left out.
  std::function<std::string(const IBSONObject&)> typed = [&](const IBSONObject& doc) {
    std::string out = "{";
    for (int i = 0; i < doc->Count(); ++i) {
      const TBSONItem* item = doc->GetItem(i);
      if (item->Name() == "_id" && item->ValueType() != bvtInteger) continue;
      out.append(item->Name()).append(":").append(std::to_string(static_cast<int>(item->ValueType()))).append("=");
      out += item->ValueType() == bvtInterface ? typed(item->GetAsBSONObject()) : item->GetAsString();
      out += ";";
    }
    return out + "}";
  };
  const std::string readable = "{\r\n    \"s\": \"line1\n{}\"\r\n}";
  const std::string quotedLines = "{\"s\": \"a\n{\\\"n\\\": 9}\n\"}";
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> stored;  // the documents the collection holds, in order
    std::string discarded;            // the discard file
    std::string reason;               // the start of the record's one log line
  };
  const std::vector<Case> cases = {
      {"a string with raw line feeds and a line that opens with {",
       "{\"a\":1}\n{\"s\": \"x\n{\"k\": 1}\n\"}\n{\"c\":2}\n",
       {R"({"a":1})", R"({"c":2})"},
       "{\"s\": \"x\n{\"k\": 1}\n\"}\r\n",
       "Unable to parse text {\"s\": \"x\n{\"k\": 1}\n\"}..."},
      {"the readable layout", "{\"a\":1}\r\n" + readable + "\r\n{\"c\":2.5}\r\n", {R"({"a":1})", R"({"c":2.5})"},
       readable + "\r\n", "Unable to parse text " + readable + "..."},
      {"a raw line feed in a name", "{\"a\":1}\n{\"b\n{k}\": 2}\n{\"c\":2}\n", {R"({"a":1})", R"({"c":2})"},
       "{\"b\n{k}\": 2}\r\n", "Unable to parse text {\"b\n{k}\": 2}..."},
      {"a broken last record", "{\"a\":1}\n{\"c\":\"d\"}\n{\"s\": \"tail\n{x}\"}", {R"({"a":1})", R"({"c":"d"})"},
       "{\"s\": \"tail\n{x}\"}\r\n", "Unable to parse text {\"s\": \"tail\n{x}\"}..."},
      {"a last record cut short", "{\"a\":1}\n{\"s\": \"x\ny", {R"({"a":1})"}, "{\"s\": \"x\ny\r\n",
       "The JSON file ends inside the document that begins at byte 8."},
      {"good records in the readable layout after it",
       quotedLines + "\r\n{\r\n    \"n\": 2,\r\n    \"o\": {\r\n        \"x\": true\r\n    }\r\n}\r\n{\r\n    \"n\": 3\r\n}\r\n",
       {R"({"n":2,"o":{"x":true}})", R"({"n":3})"},
       quotedLines + "\r\n",
       "Unable to parse text " + quotedLines + "..."},
      {"a record not UTF-8 with a line that opens with {", "{\"a\":1}\n{\"s\": \"\xff\n{k}\n\"}\n{\"c\":2}\n",
       {R"({"a":1})", R"({"c":2})"},
       "{\"s\": \"\xEF\xBF\xBD\n{k}\n\"}\r\n",
       "The JSON file holds text that is not UTF-8 at byte 15."},
      {"a record cut short in the middle is cut at the next line", "{\"a\":1}\n{\"n\":3,\n{\"c\":2}\n",
       {R"({"a":1})", R"({"c":2})"},
       "{\"n\":3,\r\n",
       "The JSON file ends inside the document that begins at byte 8. The record at byte 8 of the source file is "
       "broken; reading goes on with the record at byte 16."},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = std::string("bad").append(std::to_string(++n));
    HandOver hc;
    loadJsonFileIntoMongo(name, c.content, hc);
    const auto log = ::testing::PrintToString(hc.lines());

    std::vector<std::string> stored, expected;
    for (const IBSONObject& d : all(name)) stored.push_back(typed(d));
    for (const std::string& text : c.stored) expected.push_back(typed(jsonTextToBson(text, true)));
    EXPECT_EQ(stored, expected) << log;

    std::string discardFile;  // as the load writes it: each block and a line end
    for (const std::string& block : hc.discBlocks) discardFile += block + "\r\n";
    EXPECT_EQ(discardFile, c.discarded) << log;

    ASSERT_TRUE(hc.totals.entry(0).skipped);
    EXPECT_EQ(*hc.totals.entry(0).skipped, 1) << log;
    EXPECT_EQ(*hc.totals.entry(0).loaded, static_cast<int>(c.stored.size())) << log;
    EXPECT_EQ(*hc.totals.entry(0).discarded, 0) << log;
    EXPECT_TRUE(hc.has("Thread#1", "Skipped 1 documents.")) << log;
    // One report, with its reason (the record's text may hold line ends:
    // the log is read as it is written).
    std::string written;
    for (const std::string& block : hc.logBlocks) written += block + "\r\n";
    int reports = 0;
    for (size_t at = written.find("Data retrieval error occurred: "); at != std::string::npos;
         at = written.find("Data retrieval error occurred: ", at + 1))
      ++reports;
    EXPECT_EQ(reports, 1) << log;
    EXPECT_NE(written.find("Data retrieval error occurred: " + c.reason), std::string::npos) << log;
    EXPECT_EQ(written.find("empty document"), std::string::npos) << log;
  }
}

// A record that is JSON but that no BSON document can hold (a member name
// with a zero byte, at any depth), small or kept in its compact form: read
// as any record, then discarded by the MongoDB target with the reason; the
// records around it are stored (the MongoDB import ends at such a record:
// see its test).
TEST_F(TargetLoad, AJsonFileRecordNoDocumentCanHoldIsDiscarded) {
  int n = 0;
  for (const std::string& bad : rudo::test::unstorableJsonRecords()) {
    SCOPED_TRACE(bad.substr(0, 40));
    const std::string name = std::string("unstorable").append(std::to_string(++n));
    HandOver hc;
    loadJsonFileIntoMongo(name, "{\"n\":1}\n" + bad + "\n{\"n\":3}\n", hc);
    const auto log = ::testing::PrintToString(hc.lines());
    std::vector<int64_t> stored;
    for (const IBSONObject& d : all(name)) stored.push_back(d->Find("n")->GetAsInt64());
    EXPECT_EQ(stored, (std::vector<int64_t>{1, 3})) << log;
    EXPECT_EQ(*hc.totals.entry(0).loaded, 2) << log;
    EXPECT_EQ(*hc.totals.entry(0).discarded, 1) << log;
    EXPECT_EQ(*hc.totals.entry(0).skipped, 0) << log;
    EXPECT_TRUE(hc.has("Thread#1", std::string("Load error: ") + rudo::test::kUnstorableNameMessage)) << log;
    ASSERT_EQ(hc.discBlocks.size(), 1u) << log;
    EXPECT_NE(hc.discBlocks[0].find("\"a\\u0000"), std::string::npos) << hc.discBlocks[0].substr(0, 200);
  }
}

// Records of 3.9 to 32.1 KB in one JSON file, whose objects and lists
// below the top are made in an arena one record after another, are loaded
// into MongoDB as their small twin is, one by one and in batches (the
// documents of a batch kept while the next records are read): every part
// of every record is stored byte for byte as the twin's one part. As linked
// data, each part is changed where it stands (its "pid" given the record's
// "_id"), stored in the linked collection as the twin's part with its own
// record's "_id", and the record stored without the list.
TEST_F(TargetLoad, JsonFileRecordsAroundTheArenaSizesAreStoredAsTheirSmallTwins) {
  const std::vector<size_t> sizes = rudo::test::arenaRecordSizes();
  struct Case {
    const char* what;
    int bulk;
    bool linked;
  } cases[] = {{"one by one", 0, false},
               {"in batches", 3, false},
               {"linked", 0, true},
               {"linked in batches", 3, true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = std::string("sized").append(std::to_string(++n)), kids = name + "kids",
                      list = c.linked ? "kids$LinkedData$" : "parts";
    std::string content = rudo::test::arenaSizedJsonRecord(0, 0, list) + "\n";
    for (size_t i = 0; i < sizes.size(); ++i)
      content += rudo::test::arenaSizedJsonRecord(static_cast<int>(i + 1), sizes[i], list) + "\n";
    const auto file = dir.path() / (name + ".json");
    writeFile(file, content);
    TLoadRunLists lists;
    lists.dataTargets = {{name, prefix + name, {}}, {"kids", prefix + kids, {}}};
    lists.mapEntries = {entry("", name)};
    HandOver hc;
    runInto("JSON File", file.string(), "MongoDB", mongoConn(), lists, hc, c.bulk);
    const auto log = ::testing::PrintToString(hc.lines());
    EXPECT_EQ(*hc.totals.entry(0).loaded, static_cast<int>(sizes.size() + 1)) << log;
    const std::vector<IBSONObject> stored = all(name);
    ASSERT_EQ(stored.size(), sizes.size() + 1) << log;
    // Each record's parts, in order, with the record's "_id" they hold.
    std::vector<std::pair<int64_t, IBSONObject>> parts;
    for (size_t i = 0; i < stored.size(); ++i) {
      EXPECT_EQ(stored[i]->Find("_id")->GetAsInt64(), static_cast<int64_t>(i));
      if (c.linked) {
        EXPECT_FALSE(stored[i]->Find(list)) << stored[i]->AsJson().substr(0, 100);
        continue;
      }
      const IBSONArray list = stored[i]->Find("parts")->GetAsBSONArray();
      for (int p = 0; p < list->Count(); ++p) parts.emplace_back(i, list->GetItem(p)->GetAsBSONObject());
    }
    if (c.linked)
      for (const IBSONObject& kid : all(kids)) {
        const TBSONItem* pid = kid->Find("pid");
        ASSERT_TRUE(pid && pid->IsInteger()) << kid->AsJson().substr(0, 100);
        parts.emplace_back(pid->GetAsInt64(), kid);
      }
    ASSERT_GE(parts.size(), sizes.size() + 1) << log;
    ASSERT_EQ(parts[0].first, 0);
    const IBSONObject twinPart = parts[0].second;
    // (A linked part is stored with an "_id" of its own.)
    if (c.linked) twinPart->Remove("pid")->Remove("_id");
    const std::string twin = rudo::test::documentBytes(twinPart);
    int64_t record = 0;
    for (const auto& [id, part] : parts) {
      EXPECT_TRUE(id == record || id == record + 1) << id << " after " << record;
      record = id;
      if (c.linked) part->Remove("pid")->Remove("_id");
      EXPECT_TRUE(rudo::test::documentBytes(part) == twin) << "record " << id << ": " << part->AsJson();
    }
    EXPECT_EQ(record, static_cast<int64_t>(sizes.size()));
  }
}

TEST_F(TargetLoad, LinkedDataGoesToItsCollectionWithTheParentId) {
  const auto file = dir.path() / "in.json";
  writeFile(file,
            "{\"_id\":10,\"name\":\"p\",\"kids$LinkedData$\":[{\"k\":1,\"pid\":\"parent._id\"},"
            "{\"k\":2,\"pid\":\"parent._id\"}]}");
  TLoadRunLists lists;
  lists.dataTargets = {{"one", prefix + "one", {}}, {"kids", prefix + "kids", {}}};
  lists.mapEntries = {entry("", "one")};
  runInto("JSON File", file.string(), "MongoDB", mongoConn(), lists, h);
  const std::vector<IBSONObject> parents = all("one"), kids = all("kids");
  ASSERT_EQ(parents.size(), 1u);
  EXPECT_EQ(parents[0]->Count(), 2);
  EXPECT_FALSE(parents[0]->Find("kids$LinkedData$"));
  ASSERT_EQ(kids.size(), 2u);
  for (const IBSONObject& k : kids) EXPECT_EQ(k->Find("pid")->GetAsInt64(), 10);
  EXPECT_EQ(*h.totals.entry(0).loaded, 1);
}

// A linked document whose answer is lost is read back as the record is:
// stored, the record goes on to its own collection and counts as loaded,
// once; not readable, the record is of unknown outcome and the entry ends.
// It is never told as a record not stored while its linked documents went
// in, nor are the records after it tried on the lost connection.
TEST_F(TargetLoad, ALinkedDocumentWhoseAnswerIsLostIsReadBackBeforeTheRecordIsCounted) {
  const int before = answerTimeoutMs();
  setAnswerTimeoutMs(1000);
  struct Case {
    const char* how;
    std::function<void(rudo::test::TcpProxy&)> arm;
    bool readable;  // the linked collection can be read after the loss
  };
  const std::vector<Case> cases = {
      {"answer late", [](rudo::test::TcpProxy& p) { p.holdAnswerTo("kid-two", 3000); }, true},
      {"server gone at the write", [](rudo::test::TcpProxy& p) { p.stopOnRequest("kid-two"); }, false},
  };
  int n = 0;
  for (const Case& c : cases)
    for (const int bulk : {0, 3}) {
      SCOPED_TRACE(std::string(c.how) + ", batch " + std::to_string(bulk));
      const auto file = dir.path() / "linked.json";
      writeFile(file,
                "{\"_id\":10,\"name\":\"p\",\"kids$LinkedData$\":[{\"k\":\"kid-one\",\"pid\":\"parent._id\"},"
                "{\"k\":\"kid-two\",\"pid\":\"parent._id\"}]}\n"
                "{\"_id\":20,\"name\":\"q\"}\n");
      const std::string one = "lone" + std::to_string(++n), kids = "lkids" + std::to_string(n);
      TLoadRunLists lists;
      lists.dataTargets = {{"one", prefix + one, {}}, {"kids", prefix + kids, {}}};
      lists.mapEntries = {entry("", "one")};
      HandOver handOver;
      rudo::test::TcpProxy proxy(peerPort("mongo"));
      c.arm(proxy);
      runInto("JSON File", file.string(), "MongoDB", mongoConn(proxy.port()), lists, handOver, bulk);

      std::vector<std::string> kidsHeld, parentsHeld;
      for (const IBSONObject& d : all(kids)) kidsHeld.push_back(text(d, "k"));
      for (const IBSONObject& d : all(one)) parentsHeld.push_back(text(d, "_id"));
      std::sort(kidsHeld.begin(), kidsHeld.end());
      std::sort(parentsHeld.begin(), parentsHeld.end());
      const auto& t = handOver.totals.entry(0);
      EXPECT_EQ(*t.skipped, 0);
      std::string discarded;
      for (const std::string& b : handOver.discBlocks) discarded += b;
      if (c.readable) {
        // Each linked document once, both records stored and counted.
        EXPECT_EQ(kidsHeld, (std::vector<std::string>{"kid-one", "kid-two"}));
        EXPECT_EQ(parentsHeld, (std::vector<std::string>{"10", "20"}));
        EXPECT_EQ(*t.loaded, 2) << ::testing::PrintToString(handOver.lines());
        EXPECT_EQ(*t.discarded, 0);
        EXPECT_EQ(t.unknown, 0);
        EXPECT_TRUE(discarded.empty()) << discarded;
      } else {
        EXPECT_EQ(kidsHeld, (std::vector<std::string>{"kid-one"}));
        EXPECT_TRUE(parentsHeld.empty());
        EXPECT_EQ(*t.loaded, 0);
        EXPECT_EQ(*t.discarded, 1);
        EXPECT_EQ(t.unknown, 1);
        EXPECT_TRUE(handOver.has("Thread#1", "Key of the record whose outcome is unknown: 10"))
            << ::testing::PrintToString(handOver.lines());
        EXPECT_TRUE(
            handOver.has("Thread#1", "The target cannot be written further; loading of this entry ends."));
        EXPECT_NE(discarded.find("\"p\""), std::string::npos) << discarded;
        EXPECT_EQ(discarded.find("\"q\""), std::string::npos) << discarded;
      }
    }
  setAnswerTimeoutMs(before);
}

TEST_F(TargetLoad, MongoDBToCouchDBReadsBackAndARefusedDocumentIsDiscarded) {
  collection("src")->Insert(TBSONObject::Create()->Put("_id", Variant(1))->Put("name", Variant("one")));
  collection("src")->Insert(TBSONObject::Create()->Put("_id", Variant(2))->Put("_bogus", Variant("x")));
  collection("src")->Insert(TBSONObject::Create()->Put("_id", Variant(3))->Put("name", Variant("three")));
  // Its binary member becomes an attachment, whose name the server refuses
  // (it starts with "_"): the document stored without it goes again.
  const IBSONBinary bin = TBSONBinary::Create();
  bin->GetStream().Write("\x01\x02", 2);
  collection("src")->Insert(
      TBSONObject::Create()->Put("_id", Variant(4))->Put("name", Variant("four"))->Put("_bin", Variant(bin)));
  THttpCli cli;
  cli.URL = std::string("http://127.0.0.1:").append(std::to_string(peerPort("couchdb")));
  const std::string db = prefix + "couch";
  httpPutText(&cli, nullptr, "/" + db, "", "application/json");
  TLoadRunLists lists;
  lists.dataSources = {{"src", json{{"database", "loadtest"}, {"collection", prefix + "src"}, {"query", ""}}, 4}};
  lists.dataTargets = {{"db", db, {}}};
  lists.mapEntries = {entry("src", "db")};
  const std::string connText = couchDBConn(peerPort("couchdb"));
  runInto("MongoDB", mongoConn(), "CouchDB", connText, lists, h);
  EXPECT_EQ(*h.totals.entry(0).loaded, 2) << ::testing::PrintToString(h.lines());
  EXPECT_EQ(*h.totals.entry(0).discarded, 2);
  EXPECT_EQ(h.totals.entry(0).unknown, 0);
  std::string discarded;
  for (const std::string& b : h.discBlocks) discarded += b;
  EXPECT_NE(discarded.find("_bogus"), std::string::npos);
  EXPECT_NE(discarded.find("four"), std::string::npos);
  const json all = json::parse(httpGetText(&cli, nullptr, "/" + db + "/_all_docs?include_docs=true"));
  std::vector<std::string> names;
  for (const json& row : all["rows"]) names.push_back(row["doc"].value("name", ""));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"one", "three"}));
}

// A CouchDB write whose answer is lost is read back by the id it was sent
// with: stored, it counts as loaded; when the read back fails too, it counts
// as of unknown outcome (among the discarded, kept in the discard file),
// never as a plain failure. A write whose kept-open connection ends before
// its answer is read back too, never sent again (sent again, the server
// refused its id as taken, and the stored record counted discarded). The
// records after it are written as usual; once the server has stopped, a
// record for which no connection can be made is not stored, and known so
// (it was counted of unknown outcome). A gateway's own 502 or 504 in the
// server's place is an answer lost too: read back, the record is counted
// loaded when the server stored it, discarded when it did not (it was
// discarded as refused, also when stored).
TEST_F(TargetLoad, CouchDBWritesWhoseAnswerIsLostAreReadBackOrCountedUnknown) {
  const int before = httpTimeout;
  httpTimeout = 1;
  THttpCli cli;
  cli.URL = std::string("http://127.0.0.1:").append(std::to_string(peerPort("couchdb")));
  using Names = std::vector<std::string>;
  struct Case {
    const char* name;
    std::function<void(rudo::test::TcpProxy&, const std::string& db)> arm;
    std::int64_t loaded, unknown;
    Names discarded, stored;
  };
  const Names all = {"first", "second-record", "third"};
  const std::vector<Case> cases = {
      {"answer late, read back",
       [](rudo::test::TcpProxy& p, const std::string&) { p.holdAnswerTo("second-record", 3000); },
       3,
       0,
       {},
       all},
      {"answer late, read back fails",
       [](rudo::test::TcpProxy& p, const std::string& db) {
         p.holdAnswerTo("second-record", 3000);
         p.shapeAnswerTo("GET /" + db + "/", rudo::test::TcpProxy::HttpAnswer::CutBody);
       },
       2,
       1,
       {"second-record"},
       all},
      {"connection ends before the answer",
       [](rudo::test::TcpProxy& p, const std::string&) {
         p.shapeAnswerTo("second-record", rudo::test::TcpProxy::HttpAnswer::None);
       },
       3,
       0,
       {},
       all},
      {"server stops at a write",
       [](rudo::test::TcpProxy& p, const std::string&) { p.stopOnRequest("second-record"); },
       1,
       1,
       {"second-record", "third"},
       {"first"}},
      {"a gateway answers 502 after the server stored it",
       [](rudo::test::TcpProxy& p, const std::string&) { p.answerStatusTo("second-record", 502, true); },
       3,
       0,
       {},
       all},
      {"a gateway answers 504 without passing the write on",
       [](rudo::test::TcpProxy& p, const std::string&) { p.answerStatusTo("second-record", 504, false); },
       2,
       0,
       {"second-record"},
       {"first", "third"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string db = prefix + "couchlost" + std::to_string(++n);
    httpPutText(&cli, nullptr, "/" + db, "", "application/json");
    rudo::test::TcpProxy proxy(peerPort("couchdb"));
    c.arm(proxy, db);
    const auto file = dir.path() / "couchlost.json";
    writeFile(file, R"({"name":"first"}{"name":"second-record"}{"name":"third"})");
    TLoadRunLists lists;
    lists.dataTargets = {{"db", db, {}}};
    lists.mapEntries = {entry("", "db")};
    const std::string connText = couchDBConn(proxy.port());
    HandOver handOver;
    runInto("JSON File", file.string(), "CouchDB", connText, lists, handOver);
    const auto log = ::testing::PrintToString(handOver.lines());
    const auto& t = handOver.totals.entry(0);
    EXPECT_EQ(*t.loaded, c.loaded) << log;
    EXPECT_EQ(*t.discarded, static_cast<std::int64_t>(c.discarded.size())) << log;
    EXPECT_EQ(t.unknown, c.unknown) << log;
    std::string discarded;
    for (const std::string& b : handOver.discBlocks) discarded += b;
    for (const std::string& name : all)
      EXPECT_EQ(discarded.find("\"" + name + "\"") != std::string::npos,
                std::count(c.discarded.begin(), c.discarded.end(), name) > 0)
          << name << "\n"
          << discarded;
    // (The server stored each record once, or not at all.)
    const json stored = json::parse(httpGetText(&cli, nullptr, "/" + db + "/_all_docs?include_docs=true"));
    Names names;
    for (const json& row : stored["rows"]) names.push_back(row["doc"].value("name", ""));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.stored);
  }
  httpTimeout = before;
}

// A record whose attachment the server refuses is removed again; when the
// answer to that removal is lost, the document is read back: found gone, the
// record is discarded as not stored (loading the discard file stores it
// once), never told as of unknown outcome.
TEST_F(TargetLoad, CouchDBRemovalOfADocumentWithoutItsAttachmentWhoseAnswerIsLostIsReadBack) {
  THttpCli cli;
  cli.URL = std::string("http://127.0.0.1:").append(std::to_string(peerPort("couchdb")));
  const std::string db = prefix + "couchatt";
  httpPutText(&cli, nullptr, "/" + db, "", "application/json");
  rudo::test::TcpProxy proxy(peerPort("couchdb"));
  proxy.shapeAnswerTo("DELETE /", rudo::test::TcpProxy::HttpAnswer::CutBody);
  const auto file = dir.path() / "couchatt.json";
  writeFile(file, R"({"name":"first"}{"name":"refused","_bin":"&base64;AQI="})");
  TLoadRunLists lists;
  lists.dataTargets = {{"db", db, {}}};
  lists.mapEntries = {entry("", "db")};
  const std::string connText = couchDBConn(proxy.port());
  runInto("JSON File", file.string(), "CouchDB", connText, lists, h);
  const auto log = ::testing::PrintToString(h.lines());
  const auto& t = h.totals.entry(0);
  EXPECT_EQ(*t.loaded, 1) << log;
  EXPECT_EQ(*t.discarded, 1) << log;
  EXPECT_EQ(t.unknown, 0) << log;
  std::string discarded;
  for (const std::string& b : h.discBlocks) discarded += b;
  EXPECT_NE(discarded.find("refused"), std::string::npos) << discarded;
  const json stored = json::parse(httpGetText(&cli, nullptr, "/" + db + "/_all_docs?include_docs=true"));
  ASSERT_EQ(stored["rows"].size(), 1u);
  EXPECT_EQ(stored["rows"][0]["doc"]["name"], "first");
}

class CouchbaseTarget : public TargetLoad {
 protected:
  std::string conn() const {
    return json{{"dbtype", "Couchbase"}, {"protocol", "http"}, {"host", "127.0.0.1"}, {"port", peerPort("couchbase")},
                {"restport", std::stoi(rudo::test::peerValue("couchbase", "restport"))},
                {"user", ""}, {"password", ""}, {"proxyhost", ""}, {"proxyport", 0}, {"proxyuser", ""},
                {"proxypwd", ""}, {"proxyauthtype", "None"}}
        .dump();
  }
  void fail(const std::string& key, int times) {
    THttpCli cli;
    cli.URL = std::string("http://127.0.0.1:").append(std::to_string(peerPort("couchbase")));
    httpPostText(&cli, nullptr, "/_peer/fail",
                 json{{"key", key}, {"times", times}, {"reply", "SERVER_ERROR temporary failure"}}.dump(),
                 "application/json");
  }
  std::string get(const std::string& key) {
    TcpSocket data;
    data.connect("127.0.0.1", std::atoi(rudo::test::peerValue("couchbase", "dataport").c_str()), 5000);
    data.writeAll("get " + key + "\r\n");
    const std::string head = data.readLine();
    if (head == "END") return {};
    const std::string value = data.readLine();
    data.readLine();
    return value;
  }
  // The document of a key in a bucket other than "default" (the peer keeps
  // each bucket's keys behind the prefix "bkt~<bucket>~").
  std::string getIn(const std::string& bucket, const std::string& key) {
    TcpSocket direct;
    direct.connect("127.0.0.1", std::atoi(rudo::test::peerValue("couchbase", "memcachedport").c_str()), 5000);
    direct.writeAll("get bkt~" + bucket + "~" + key + "\r\n");
    if (direct.readLine() == "END") return {};
    return direct.readLine();
  }
};

TEST_F(CouchbaseTarget, IdsBadKeysAndATemporaryFailureRetried) {
  const std::string a = prefix + "a", b = prefix + "b";
  fail(b, 1);
  const auto file = dir.path() / "cb.json";
  writeFile(file, "{\"id\":\"" + a + "\",\"v\":1}{\"v\":2}{\"id\":\"has blank\",\"v\":3}{\"id\":\"" + b +
                      "\",\"v\":4}");
  TLoadRunLists lists;
  lists.dataTargets = {{"bk", "default", {}}};
  lists.mapEntries = {entry("", "bk")};
  runInto("JSON File", file.string(), "Couchbase", conn(), lists, h);
  EXPECT_EQ(*h.totals.entry(0).loaded, 2) << ::testing::PrintToString(h.lines());
  EXPECT_EQ(*h.totals.entry(0).discarded, 2);
  EXPECT_TRUE(h.has("Thread#1", "Load error: Unable to find value for id attribute."));
  EXPECT_TRUE(h.has("Thread#1", "Encountered server error: SERVER_ERROR temporary failure"));
  EXPECT_TRUE(h.has("Thread#1", "Attempt # 1 of 10 to insert data."));
  // The wait logged is the wait made: twice the first wait's unit.
  EXPECT_TRUE(h.has("Thread#1", "Waiting for 0.002 seconds timeout.")) << ::testing::PrintToString(h.lines());
  EXPECT_EQ(json::parse(get(a)), (json{{"id", a}, {"v", 1}}));
  EXPECT_EQ(json::parse(get(b)), (json{{"id", b}, {"v", 4}}));
}

// A double whose fraction is at most 0.00001 (the document model types it
// as a whole number) reaches the JSON file, CouchDB and Couchbase targets
// with its fraction: 1e-7 is not 0, 2.000001 is not 2.
TEST_F(CouchbaseTarget, DoublesWithATinyFractionKeepItInTheJsonTargets) {
  const std::string key = prefix + "tiny";
  const auto input = dir.path() / "tiny.json";
  writeFile(input, R"({"id":")" + key + R"(","a":1e-7,"b":2.000001,"c":-1.0000001,"d":1.5,"e":3})");
  const json expected = {{"id", key}, {"a", 1e-7}, {"b", 2.000001}, {"c", -1.0000001}, {"d", 1.5}, {"e", 3}};
  THttpCli cli;
  cli.URL = std::string("http://127.0.0.1:").append(std::to_string(peerPort("couchdb")));
  const std::string db = prefix + "tiny";
  httpPutText(&cli, nullptr, "/" + db, "", "application/json");
  const auto output = dir.path() / "out.json";
  struct Case {
    const char* kind;
    std::string conn, target;
    std::function<json()> stored;
  };
  const std::vector<Case> cases = {
      {"JSON File", output.string(), "out.json",
       [&] { return json::parse(std::ifstream(output)); }},
      {"CouchDB", couchDBConn(peerPort("couchdb")), db,
       [&] {
         const json all = json::parse(httpGetText(&cli, nullptr, "/" + db + "/_all_docs?include_docs=true"));
         json doc = all["rows"].at(0)["doc"];
         doc.erase("_id");
         doc.erase("_rev");
         return doc;
       }},
      {"Couchbase", conn(), "default", [&] { return json::parse(get(key)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TLoadRunLists lists;
    lists.dataTargets = {{"t", c.target, {}}};
    lists.mapEntries = {entry("", "t")};
    HandOver hc;
    runInto("JSON File", input.string(), c.kind, c.conn, lists, hc);
    EXPECT_EQ(*hc.totals.entry(0).loaded, 1) << ::testing::PrintToString(hc.lines());
    EXPECT_EQ(c.stored(), expected);
  }
}

// Whole numbers beyond 32 bits reach the JSON file, CouchDB and Couchbase
// targets as the numbers they are, every digit kept, at the top and in a
// list; they arrived at CouchDB and Couchbase as texts of their digits (a
// number mapped as a number became a string). A double that is a negative
// zero keeps its sign in all three (it was written 0). Each target's text
// is read with every number as written (CouchDB's as the load sent it: the
// test server keeps numbers as doubles).
TEST_F(CouchbaseTarget, WholeNumbersAndANegativeZeroKeepTheirTypeInTheJsonTargets) {
  const std::string key = prefix + "wide";
  const auto input = dir.path() / "wide.json";
  writeFile(input, R"({"id":")" + key +
                       R"(","big":5000000000,"n53":9007199254740993,"min":-9223372036854775808,"small":-7,)"
                       R"("negzero":-0.0,"list":[2147483648,-0.0,-2147483649,{"in":-4294967296}]})");
  const auto number = [](const char* text) { return jsonNumberText(text); };
  const json expected = {
      {"id", key},
      {"big", number("5000000000")},
      {"n53", number("9007199254740993")},
      {"min", number("-9223372036854775808")},
      {"small", number("-7")},
      {"negzero", number("-0.0")},
      {"list",
       {number("2147483648"), number("-0.0"), number("-2147483649"), {{"in", number("-4294967296")}}}}};
  THttpCli cli;
  cli.URL = std::string("http://127.0.0.1:").append(std::to_string(peerPort("couchdb")));
  const std::string db = prefix + "wide";
  httpPutText(&cli, nullptr, "/" + db, "", "application/json");
  rudo::test::TcpProxy couchDB(peerPort("couchdb"));
  const auto output = dir.path() / "wide-out.json";
  // The body of the load's document write to CouchDB, as it went over the wire.
  const auto postedBody = [&] {
    const std::string all = couchDB.requests();
    const size_t post = all.find("POST /" + db);
    const size_t head = all.find("\r\n\r\n", post);
    const size_t length = all.find("Content-Length: ", post);
    if (post == std::string::npos || head == std::string::npos || length == std::string::npos ||
        length > head)
      return std::string();
    return all.substr(head + 4, std::stoul(all.substr(length + 16)));
  };
  struct Case {
    const char* kind;
    std::string conn, target;
    std::function<std::string()> stored;
  };
  const std::vector<Case> cases = {
      {"JSON File", output.string(), "wide-out.json", [&] { return rudo::test::readFile(output); }},
      {"CouchDB", couchDBConn(couchDB.port()), db, postedBody},
      {"Couchbase", conn(), "default", [&] { return get(key); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TLoadRunLists lists;
    lists.dataTargets = {{"t", c.target, {}}};
    lists.mapEntries = {entry("", "t")};
    HandOver hc;
    runInto("JSON File", input.string(), c.kind, c.conn, lists, hc);
    EXPECT_EQ(*hc.totals.entry(0).loaded, 1) << ::testing::PrintToString(hc.lines());
    const std::string text = c.stored();
    json stored = parseJsonTextWithNumberTexts(text);
    if (stored.is_object()) {
      stored.erase("_id");
      stored.erase("_rev");
    }
    EXPECT_EQ(stored, expected) << text;
  }
}

TEST_F(CouchbaseTarget, ABucketOnTheSaslPortNeedsItsPassword) {
  const auto file = dir.path() / "cb.json";
  writeFile(file, "{\"id\":\"x\"}");
  TLoadRunLists lists;
  lists.dataTargets = {{"bk", "zeroport", {}}};
  lists.mapEntries = {entry("", "bk")};
  runInto("JSON File", file.string(), "Couchbase", conn(), lists, h);
  EXPECT_TRUE(h.has("Thread#1", "General error occurred: SALS authentication password is not provided for the bucket zeroport"))
      << ::testing::PrintToString(h.lines());
}

TEST_F(CouchbaseTarget, ASaslBucketWhoseServerIsDownIsNotARefusedLogin) {
  const int closed = rudo::test::closedPort();
  const auto file = dir.path() / "cb.json";
  writeFile(file, "{\"id\":\"x\"}");
  TLoadRunLists lists;
  lists.dataTargets = {{"sasl", "zeroport", std::string("s3cret")}};
  lists.mapEntries = {entry("", "sasl")};
  runInto("JSON File", file.string(), "Couchbase", conn(), lists, h, 0, [closed](TLdThread& t) { t.trgSASLPort = closed; });
  const std::vector<std::string> lines = h.linesOf("Thread#1");
  const auto holds = [&](const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  EXPECT_TRUE(holds(std::string("Cannot connect to 127.0.0.1:").append(std::to_string(closed))))
      << ::testing::PrintToString(lines);
  EXPECT_FALSE(holds("SASL authentication")) << ::testing::PrintToString(lines);
}

// The bucket password is sent exactly as the project holds it: with blanks
// at its ends it is another password, and the login is refused.
TEST_F(CouchbaseTarget, TheBucketPasswordIsNotTrimmed) {
  const auto file = dir.path() / "cb.json";
  writeFile(file, "{\"id\":\"" + prefix + "blank\"}");
  TLoadRunLists lists;
  lists.dataTargets = {{"sasl", "zeroport", std::string(" s3cret ")}};
  lists.mapEntries = {entry("", "sasl")};
  runInto("JSON File", file.string(), "Couchbase", conn(), lists, h, 0, [](TLdThread& t) {
    t.trgSASLPort = std::atoi(rudo::test::peerValue("couchbase", "dataport").c_str());
  });
  const std::vector<std::string> lines = h.linesOf("Thread#1");
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("Error performing SASL authentication for the bucket zeroport") != std::string::npos;
  })) << ::testing::PrintToString(lines);
  EXPECT_TRUE(getIn("zeroport", prefix + "blank").empty());
}

TEST_F(CouchbaseTarget, ASaslBucketEntryThenAnOwnPortEntry) {
  // Each store fails once: through the binary protocol (SASL bucket, first
  // entry) for a, through the text protocol (own port, second entry) for b.
  const std::string a = prefix + "sa", b = prefix + "sb";
  THttpCli cli;
  cli.URL = std::string("http://127.0.0.1:").append(std::to_string(peerPort("couchbase")));
  httpPostText(&cli, nullptr, "/_peer/fail", json{{"key", a}, {"times", 1}, {"status", 134}}.dump(), "application/json");
  httpPostText(&cli, nullptr, "/_peer/fail",
               json{{"key", b}, {"times", 1}, {"reply", "SERVER_ERROR temporary failure on the text port"}}.dump(),
               "application/json");
  const auto file = dir.path() / "cb.json";
  writeFile(file, "{\"id\":\"" + a + "\",\"v\":1}{\"id\":\"" + b + "\",\"v\":2}");
  TLoadRunLists lists;
  lists.dataTargets = {{"sasl", "zeroport", std::string("s3cret")}, {"own", "other", {}}};
  lists.mapEntries = {entry("", "sasl"), entry("", "own")};
  runInto("JSON File", file.string(), "Couchbase", conn(), lists, h, 0, [](TLdThread& t) {
    t.trgSASLPort = std::atoi(rudo::test::peerValue("couchbase", "dataport").c_str());
  });
  EXPECT_EQ(*h.totals.entry(0).loaded, 2) << ::testing::PrintToString(h.lines());
  EXPECT_EQ(*h.totals.entry(1).loaded, 2);
  const std::vector<std::string> lines = h.linesOf("Thread#1");
  const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
  const auto binary = at("Encountered server error: Temporary failure");
  const auto text = at("Encountered server error: SERVER_ERROR temporary failure on the text port");
  ASSERT_LT(binary, text);
  ASSERT_LT(text, static_cast<long>(lines.size()));
  for (const char* bucket : {"zeroport", "other"}) {
    EXPECT_EQ(json::parse(getIn(bucket, a)), (json{{"id", a}, {"v", 1}})) << bucket;
    EXPECT_EQ(json::parse(getIn(bucket, b)), (json{{"id", b}, {"v", 2}})) << bucket;
  }
}

// A bucket on the SASL port whose server is down, or does not answer the
// login within the time-out: the entry fails with that cause, not with a
// refused login.
TEST_F(CouchbaseTarget, ASaslServerThatCannotBeReachedIsReportedAsSuch) {
  const auto file = dir.path() / "cb.json";
  writeFile(file, "{\"id\":\"" + prefix + "x\"}");
  TLoadRunLists lists;
  lists.dataTargets = {{"sasl", "zeroport", std::string("s3cret")}};
  lists.mapEntries = {entry("", "sasl")};
  struct Case {
    const char* name;
    bool down;
    const char* cause;
  };
  for (const Case c : {Case{"down", true, "Cannot connect to 127.0.0.1:"},
                       Case{"login held", false, "The server \"127.0.0.1:"}}) {
    SCOPED_TRACE(c.name);
    HandOver run;
    rudo::test::TcpProxy proxy(std::atoi(rudo::test::peerValue("couchbase", "dataport").c_str()));
    if (c.down) proxy.stop();
    else proxy.holdAnswerTo(std::string("\x80\x20", 2), 1500);  // the list of SASL mechanisms
    runInto("JSON File", file.string(), "Couchbase", conn(), lists, run, 0, [&](TLdThread& t) {
      t.trgSASLPort = proxy.port();
      t.dataTimeoutMs = 500;
    });
    bool reported = false;
    for (const std::string& line : run.linesOf("Thread#1")) {
      EXPECT_EQ(line.find("SASL"), std::string::npos) << line;
      reported |= line.rfind(std::string("General error occurred: ") + c.cause, 0) == 0;
    }
    EXPECT_TRUE(reported) << ::testing::PrintToString(run.lines());
    EXPECT_TRUE(getIn("zeroport", prefix + "x").empty());
  }
}

// A Couchbase write whose answer is lost (late past the time-out) is read
// back over the connection made again before anything is sent again: the
// bucket holds it, so it counts as loaded, once, whatever a second store
// would meet. Sent again, a refusal of the second store (here the server
// out of memory) counted the stored record discarded. Both protocols: a
// bucket on the SASL port, and one with its own port.
TEST_F(CouchbaseTarget, AWriteWhoseAnswerIsLostIsReadBackBeforeItIsSentAgain) {
  THttpCli admin;
  admin.URL = std::string("http://127.0.0.1:").append(std::to_string(peerPort("couchbase")));
  const int dataPort = std::atoi(rudo::test::peerValue("couchbase", "dataport").c_str());
  struct Case {
    const char* name;
    bool sasl;
  };
  for (const Case c : {Case{"binary protocol", true}, Case{"text protocol", false}}) {
    SCOPED_TRACE(c.name);
    const std::string key = prefix + (c.sasl ? "lostb" : "lostt");
    std::string bucket = "zeroport";
    std::unique_ptr<rudo::test::TcpProxy> proxy;
    if (c.sasl) {
      proxy = std::make_unique<rudo::test::TcpProxy>(dataPort);
    } else {
      bucket = prefix + "lost";
      httpPostText(&admin, nullptr, "/pools/default/buckets",
                   "name=" + bucket + "&ramQuotaMB=100&authType=none&proxyPort=0",
                   "application/x-www-form-urlencoded");
      const json info =
          json::parse(httpGetText(&admin, nullptr, "/pools/default/buckets/" + bucket), nullptr, false);
      ASSERT_TRUE(info.is_object() && info.contains("proxyPort")) << info.dump();
      proxy = std::make_unique<rudo::test::TcpProxy>(info["proxyPort"].get<int>());
      httpPostText(&admin, nullptr, "/_peer/dataport",
                   json{{"bucket", bucket}, {"port", proxy->port()}}.dump(), "application/json");
    }
    proxy->holdAnswerTo(key, 2000);
    const auto file = dir.path() / "cb.json";
    writeFile(file, "{\"id\":\"" + key + "\",\"v\":1}");
    TLoadRunLists lists;
    lists.dataTargets = {{"t", bucket, c.sasl ? std::optional<std::string>("s3cret") : std::nullopt}};
    lists.mapEntries = {entry("", "t")};
    // Once the first store is in the bucket, the server refuses the next one of the key.
    std::thread refuser([&] {
      for (int i = 0; i < 2000 && getIn(bucket, key).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const json refusal = c.sasl ? json{{"key", key}, {"times", 1}, {"status", 130}}
                                  : json{{"key", key}, {"times", 1}, {"reply", "SERVER_ERROR out of memory"}};
      httpPostText(&admin, nullptr, "/_peer/fail", refusal.dump(), "application/json");
    });
    HandOver run;
    runInto("JSON File", file.string(), "Couchbase", conn(), lists, run, 0, [&](TLdThread& t) {
      if (c.sasl) t.trgSASLPort = proxy->port();
      t.dataTimeoutMs = 500;
    });
    refuser.join();
    const auto log = ::testing::PrintToString(run.lines());
    EXPECT_TRUE(run.has("Thread#1", "Reconnected to target Couchbase.")) << log;
    EXPECT_TRUE(run.has("Thread#1", "The record was stored before the connection was lost.")) << log;
    EXPECT_EQ(*run.totals.entry(0).loaded, 1) << log;
    EXPECT_EQ(*run.totals.entry(0).discarded, 0) << log;
    EXPECT_TRUE(run.discBlocks.empty()) << log;
    EXPECT_EQ(json::parse(getIn(bucket, key)), (json{{"id", key}, {"v", 1}}));
    // (The refusal armed for a second store is not left for another test.)
    httpPostText(&admin, nullptr, "/_peer/fail", json{{"key", key}, {"times", 0}, {"status", 130}}.dump(),
                 "application/json");
    if (!c.sasl) httpDeleteText(&admin, nullptr, "/pools/default/buckets/" + bucket);
  }
}

// A worker whose hook runs just before the record of one key is stored.
class HookBeforeKey : public PassThrough {
 public:
  std::string key;
  std::function<void()> hook;

 protected:
  int insert(const IBSONObject& doc) override {
    const TBSONItem* id = doc ? doc->Find("id") : nullptr;
    if (hook && id && id->GetAsString() == key) std::exchange(hook, {})();
    return PassThrough::insert(doc);
  }
};

// A hand-over that sets a worker's stop flag once a block holding a text is
// handed over (as the user's stop would come while the worker waits).
class StopsOnLine : public HandOver {
 public:
  TLdThread* worker = nullptr;
  std::string line;
  void log(const std::string& text) override {
    HandOver::log(text);
    if (worker && !line.empty() && text.find(line) != std::string::npos) worker->term = true;
  }
};

// A store that never went out (the server stopped before the record's turn:
// its connection had ended and could not be opened again) leaves the record
// not stored: once the reconnections fail it is discarded with its key, and
// stopped by the user while they wait it is skipped; never of unknown
// outcome. Loaded again from the discard file, the bucket holds it, each
// record once. Both protocols: a bucket on the SASL port, and one with its
// own port.
TEST_F(CouchbaseTarget, AStoreNeverSentCountsTheRecordNotStored) {
  THttpCli admin;
  admin.URL = std::string("http://127.0.0.1:").append(std::to_string(peerPort("couchbase")));
  const int dataPort = std::atoi(rudo::test::peerValue("couchbase", "dataport").c_str());
  struct Case {
    const char* name;
    bool sasl, userStops;
  };
  int n = 0;
  for (const Case c : {Case{"binary protocol, the reconnections fail", true, false},
                       Case{"binary protocol, the user stops", true, true},
                       Case{"text protocol, the reconnections fail", false, false},
                       Case{"text protocol, the user stops", false, true}}) {
    SCOPED_TRACE(c.name);
    const std::string bucket = prefix + "unsent" + std::to_string(++n);
    const std::string first = prefix + "one", key = prefix + "two";
    std::unique_ptr<rudo::test::TcpProxy> proxy;
    if (c.sasl) {
      httpPostText(&admin, nullptr, "/pools/default/buckets",
                   "name=" + bucket + "&ramQuotaMB=100&authType=sasl&saslPassword=s3cret",
                   "application/x-www-form-urlencoded");
      proxy = std::make_unique<rudo::test::TcpProxy>(dataPort);
    } else {
      httpPostText(&admin, nullptr, "/pools/default/buckets",
                   "name=" + bucket + "&ramQuotaMB=100&authType=none&proxyPort=0",
                   "application/x-www-form-urlencoded");
      const json info =
          json::parse(httpGetText(&admin, nullptr, "/pools/default/buckets/" + bucket), nullptr, false);
      ASSERT_TRUE(info.is_object() && info.contains("proxyPort")) << info.dump();
      proxy = std::make_unique<rudo::test::TcpProxy>(info["proxyPort"].get<int>());
      httpPostText(&admin, nullptr, "/_peer/dataport",
                   json{{"bucket", bucket}, {"port", proxy->port()}}.dump(), "application/json");
    }
    const auto file = dir.path() / "cb.json";
    writeFile(file, "{\"id\":\"" + first + "\",\"v\":1}{\"id\":\"" + key + "\",\"v\":2}");
    TLoadRunLists lists;
    lists.dataTargets = {{"t", bucket, c.sasl ? std::optional<std::string>("s3cret") : std::nullopt}};
    lists.mapEntries = {entry("", "t")};
    const auto setup = [&](TLdThread& t) {
      if (c.sasl) t.trgSASLPort = proxy->port();
      t.dataTimeoutMs = 500;
    };

    StopsOnLine run;
    HookBeforeKey w;
    w.key = key;
    w.hook = [&] { proxy->stop(); };
    if (c.userStops) {
      run.worker = &w;
      run.line = "Lost the connection to target Couchbase";
    }
    load_test::runWorker(w, "JSON File", file.string(), "Couchbase", conn(), lists, run, 0, setup);
    const auto log = ::testing::PrintToString(run.lines());
    const auto& totals = run.totals.entry(0);
    EXPECT_EQ(*totals.loaded, 1) << log;
    EXPECT_EQ(totals.unknown, 0) << log;
    for (const std::string& line : run.linesOf("Thread#1"))
      EXPECT_EQ(line.find("unknown"), std::string::npos) << line;
    if (c.userStops) {
      EXPECT_EQ(*totals.skipped, 1) << log;
      EXPECT_EQ(*totals.discarded, 0) << log;
      EXPECT_TRUE(run.has("Thread#1", "The record was not stored before the stop.")) << log;
    } else {
      EXPECT_EQ(*totals.discarded, 1) << log;
      EXPECT_EQ(*totals.skipped, 0) << log;
      EXPECT_TRUE(
          run.has("Thread#1", "Load error: Unable to reconnect to target Couchbase after 4 attempts."))
          << log;
      EXPECT_TRUE(run.has("Thread#1", "Key of the record not stored: " + key)) << log;
    }
    ASSERT_EQ(run.discBlocks.size(), 1u) << log;
    EXPECT_EQ(json::parse(run.discBlocks[0]), (json{{"id", key}, {"v", 2}}));
    EXPECT_TRUE(getIn(bucket, key).empty());

    // The discard file loaded again once the server is back.
    proxy->resume();
    const auto again = dir.path() / "again.json";
    writeFile(again, run.discBlocks[0]);
    HandOver rerun;
    runInto("JSON File", again.string(), "Couchbase", conn(), lists, rerun, 0, setup);
    EXPECT_EQ(*rerun.totals.entry(0).loaded, 1) << ::testing::PrintToString(rerun.lines());
    EXPECT_EQ(*rerun.totals.entry(0).discarded, 0);
    EXPECT_EQ(json::parse(getIn(bucket, first)), (json{{"id", first}, {"v", 1}}));
    EXPECT_EQ(json::parse(getIn(bucket, key)), (json{{"id", key}, {"v", 2}}));
    const json info =
        json::parse(httpGetText(&admin, nullptr, "/pools/default/buckets/" + bucket), nullptr, false);
    EXPECT_EQ(info["basicStats"]["itemCount"], 2) << info.dump();
    httpDeleteText(&admin, nullptr, "/pools/default/buckets/" + bucket);
  }
}

TEST_F(CouchbaseTarget, AStopDuringAWaitEndsItAndSkipsTheRecord) {
  const std::string a = prefix + "a";
  fail(a, 5);
  const auto file = dir.path() / "cb.json";
  writeFile(file, "{\"id\":\"" + a + "\",\"v\":1}");
  TLoadRunLists lists;
  lists.dataTargets = {{"bk", "default", {}}};
  lists.mapEntries = {entry("", "bk")};
  auto w = std::make_unique<TLdThread>();
  w->name = "Thread#1";
  w->threadNum = 1;
  w->threadCount = 1;
  w->srcDBType = "JSON File";
  w->srcJSONConn = file.string();
  w->trgDBType = "Couchbase";
  w->trgJSONConn = conn();
  w->lists = &lists;
  w->handOver = &h;
  w->fileReadStep = 1 << 20;
  w->start();
  // The first wait lasts 2 seconds; stop within it, once the worker says it
  // waits (its start and the refused store come first, slow on a busy machine).
  const auto waiting = [this] {
    std::lock_guard<std::mutex> lock(h.mutex);
    for (const std::string& line : h.linesOf("Thread#1"))
      if (line.rfind("Waiting for ", 0) == 0) return true;
    return false;
  };
  for (int i = 0; i < 12000 && !waiting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(waiting()) << ::testing::PrintToString(h.lines());
  const auto stopped = std::chrono::steady_clock::now();
  w->term = true;
  w->wait();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(1500));
  EXPECT_EQ(*h.totals.entry(0).skipped, 1) << ::testing::PrintToString(h.lines());
  EXPECT_EQ(*h.totals.entry(0).loaded, 0);
}

// Every kind of record a wide-column target cannot take is discarded with
// its reason; the others read back.
TEST_F(TargetLoad, CassandraAndHBaseDiscardWhatTheyCannotStore) {
  {
    auto conn = rudo::test::openCassandra("cassandra");
    const std::string ks = rudo::test::uniqueName("ldtrg");
    rudo::test::cql(*conn, "create keyspace " + ks +
                               " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
    rudo::test::cql(*conn, "create table " + ks + ".items (id int primary key, name text)");
    const auto file = dir.path() / "cass.json";
    writeFile(file, "{\"id\":1,\"name\":\"one\"}{\"ID\":2}{\"id\":3,\"name\":\"three\"}");
    TLoadRunLists lists;
    lists.dataTargets = {{"items", ks + ".items", {}}, {"bad", "nodot", {}}};
    lists.mapEntries = {entry("", "items"), entry("", "bad")};
    const std::string connText = json{{"dbtype", "Cassandra"}, {"host", "127.0.0.1"}, {"port", peerPort("cassandra")},
                                      {"user", ""}, {"password", ""}, {"encoding", "UTF8"}}
                                     .dump();
    runInto("JSON File", file.string(), "Cassandra", connText, lists, h);
    EXPECT_EQ(*h.totals.entry(0).loaded, 2);
    EXPECT_EQ(*h.totals.entry(0).discarded, 1);
    EXPECT_EQ(h.discBlocks, std::vector<std::string>{"{\r\n  \"ID\":2\r\n}"});
    EXPECT_TRUE(h.has("Thread#1", "General error occurred: Unable to determine target Cassandra keyspace : nodot"));
    const cassandra::CqlResult rows = rudo::test::cql(*conn, "select id from " + ks + ".items");
    EXPECT_EQ(rows.rows.size(), 2u);
  }
  {
    HandOver h2;
    rudo::test::HBaseClient client{peerPort("hbase")};
    const std::string table = rudo::test::uniqueName("htrg");
    apache::hadoop::hbase::thrift::ColumnDescriptor cf;
    cf.name = "cf:";
    client->createTable(table, {cf});
    const auto file = dir.path() / "hb.json";
    writeFile(file, "{\"rowkey\":\"r1\",\"cf.a\":\"x\"}{\"cf.a\":\"y\"}{\"rowkey\":\"r3\",\"zz.a\":\"q\"}");
    TLoadRunLists lists;
    lists.dataTargets = {{"t", table, {}}};
    lists.mapEntries = {entry("", "t")};
    runInto("JSON File", file.string(), "HBase",
            json{{"dbtype", "HBase"}, {"host", "127.0.0.1"}, {"port", peerPort("hbase")}}.dump(), lists, h2);
    EXPECT_EQ(*h2.totals.entry(0).loaded, 1);
    EXPECT_EQ(*h2.totals.entry(0).discarded, 2);
    EXPECT_TRUE(h2.has("Thread#1", "Load error: The record has no \"rowkey\" value."));
    EXPECT_TRUE(h2.has("Thread#1", "Load error: The record has no column of a column family of the table " + table + "."));
    std::vector<apache::hadoop::hbase::thrift::TRowResult> row;
    const auto scanner = client->scannerOpen(table, "", {}, {});
    client->scannerGetList(row, scanner, 10);
    client->scannerClose(scanner);
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0].row, "r1");
    EXPECT_EQ(row[0].columns["cf:a"].value, "x");
  }
}

// A Cassandra or HBase write whose answer does not come in time is read
// back by its key (over the load's connection opened again) before it is
// counted, and ends the entry: the records after it are not tried. Its
// answer late (the server stored it), the record counts as loaded; its
// request lost on the way, it is not stored; the server gone, it cannot be
// read back and is of unknown outcome. Not loaded, it is kept in the
// discard file. The connection opened again for the read back serves the
// entries after it: a second entry into the same target loads every record.
TEST_F(TargetLoad, CassandraAndHBaseWritesWithoutAnAnswerAreReadBackBeforeTheyAreCounted) {
  const int before = answerTimeoutMs();
  setAnswerTimeoutMs(1000);
  auto conn = rudo::test::openCassandra("cassandra");
  const std::string ks = rudo::test::uniqueName("ldlost");
  rudo::test::cql(*conn, "create keyspace " + ks +
                             " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
  rudo::test::HBaseClient client{peerPort("hbase")};
  struct Kind {
    std::string kind, records;
    int upstream;
    std::function<std::string(const std::string&)> create;  // the target of a fresh table
    std::function<std::vector<std::string>(const std::string&)> storedKeys;
  };
  const std::vector<Kind> kinds = {
      {"Cassandra", R"({"id":1,"name":"first"}{"id":2,"name":"second-record"}{"id":3,"name":"third"})",
       peerPort("cassandra"),
       [&](const std::string& name) {
         rudo::test::cql(*conn, "create table " + ks + "." + name + " (id int primary key, name text)");
         return ks + "." + name;
       },
       [&](const std::string& target) {
         std::vector<std::string> keys;
         for (const auto& row : rudo::test::cql(*conn, "select name from " + target).rows)
           keys.push_back(row.columns.at(0).value);
         std::sort(keys.begin(), keys.end());
         return keys;
       }},
      {"HBase",
       R"({"rowkey":"first","cf.a":"x"}{"rowkey":"second-record","cf.a":"y"}{"rowkey":"third","cf.a":"z"})",
       peerPort("hbase"),
       [&](const std::string& name) {
         apache::hadoop::hbase::thrift::ColumnDescriptor cf;
         cf.name = "cf:";
         client->createTable(name, {cf});
         return name;
       },
       [&](const std::string& target) {
         std::vector<std::string> keys;
         std::vector<apache::hadoop::hbase::thrift::TRowResult> rows;
         const auto scanner = client->scannerOpen(target, "", {}, {});
         client->scannerGetList(rows, scanner, 10);
         client->scannerClose(scanner);
         for (const auto& r : rows) keys.push_back(r.row);
         return keys;
       }},
  };
  enum class Outcome { Stored, NotStored, Unknown };
  struct Case {
    const char* how;
    std::function<void(rudo::test::TcpProxy&)> arm;
    Outcome outcome;
    bool secondEntry = false;  // a second entry of the same records into the same target follows
  };
  const std::vector<Case> cases = {
      {"answer late", [](rudo::test::TcpProxy& p) { p.holdAnswerTo("second-record", 3000); },
       Outcome::Stored},
      {"request lost", [](rudo::test::TcpProxy& p) { p.dropRequestsFrom("second-record"); },
       Outcome::NotStored},
      {"server gone", [](rudo::test::TcpProxy& p) { p.stopOnRequest("second-record"); }, Outcome::Unknown},
      // (The hold is taken once: the second entry's answers come in time.)
      {"answer late, then a second entry",
       [](rudo::test::TcpProxy& p) { p.holdAnswerTo("second-record", 3000); }, Outcome::Stored, true},
  };
  int n = 0;
  for (const Kind& k : kinds)
    for (const Case& c : cases) {
      SCOPED_TRACE(k.kind + ", " + c.how);
      const std::string target = k.create(rudo::test::uniqueName("lost") + std::to_string(++n));
      HandOver handOver;
      rudo::test::TcpProxy proxy(k.upstream);
      c.arm(proxy);
      const auto file = dir.path() / (k.kind + ".json");
      writeFile(file, k.records);
      TLoadRunLists lists;
      lists.dataTargets = {{"t", target, {}}};
      lists.mapEntries = {entry("", "t")};
      if (c.secondEntry) lists.mapEntries.push_back(entry("", "t"));
      json connection{{"dbtype", k.kind}, {"host", "127.0.0.1"}, {"port", proxy.port()}};
      if (k.kind == "Cassandra") connection.update({{"user", ""}, {"password", ""}, {"encoding", "UTF8"}});
      runInto("JSON File", file.string(), k.kind, connection.dump(), lists, handOver);

      const bool stored = c.outcome == Outcome::Stored, unknown = c.outcome == Outcome::Unknown;
      const auto& t = handOver.totals.entry(0);
      EXPECT_EQ(*t.loaded, stored ? 2 : 1);
      EXPECT_EQ(*t.discarded, stored ? 0 : 1);
      EXPECT_EQ(t.unknown, unknown ? 1 : 0);
      EXPECT_EQ(*t.skipped, 0);
      EXPECT_TRUE(
          handOver.has("Thread#1", "The target cannot be written further; loading of this entry ends."))
          << ::testing::PrintToString(handOver.lines());
      EXPECT_EQ(handOver.has("Thread#1", "The record was stored before its answer was lost."), stored);
      EXPECT_EQ(handOver.has("Thread#1", "The outcome of the record is unknown: target " + k.kind +
                                             " could not be read after its answer was lost."),
                unknown)
          << ::testing::PrintToString(handOver.lines());
      // (The key's line says what is known of the record.)
      if (k.kind == "Cassandra") {
        EXPECT_EQ(handOver.has("Thread#1", "Key of the record whose outcome is unknown: 2"), unknown);
        EXPECT_EQ(handOver.has("Thread#1", "Key of the record not stored: 2"),
                  c.outcome == Outcome::NotStored);
      }
      ASSERT_EQ(handOver.discBlocks.size(), stored ? 0u : 1u);
      if (!stored) {
        EXPECT_NE(handOver.discBlocks[0].find("second-record"), std::string::npos) << handOver.discBlocks[0];
      }
      if (!c.secondEntry) {
        EXPECT_EQ(k.storedKeys(target), stored ? (std::vector<std::string>{"first", "second-record"})
                                               : std::vector<std::string>{"first"});
        continue;
      }
      // The second entry: every record written and counted, nothing lost.
      const auto& second = handOver.totals.entry(1);
      EXPECT_EQ(second.loaded.value_or(-1), 3) << ::testing::PrintToString(handOver.lines());
      EXPECT_EQ(second.discarded.value_or(0), 0);
      EXPECT_EQ(second.unknown, 0);
      EXPECT_FALSE(second.lost);
      size_t ends = 0;
      for (const std::string& line : handOver.lines())
        ends += line == "Thread#1: The target cannot be written further; loading of this entry ends." ? 1 : 0;
      EXPECT_EQ(ends, 1u) << ::testing::PrintToString(handOver.lines());
      EXPECT_EQ(k.storedKeys(target), (std::vector<std::string>{"first", "second-record", "third"}));
    }
  setAnswerTimeoutMs(before);
}

// A MongoDB write whose answer is lost (late past the time-out, or the
// server gone at the write) is read back over a connection made again
// before anything is counted: stored, the record counts as loaded, once;
// not readable, it is of unknown outcome and kept in the discard file. The
// entry ends there, as for the other targets. Single inserts and batches,
// small records and records kept in their compact form alike.
TEST_F(TargetLoad, MongoDBWritesWhoseAnswerIsLostAreReadBackBeforeTheyAreCounted) {
  const int before = answerTimeoutMs();
  setAnswerTimeoutMs(1000);
  const std::vector<std::string> names = {"first", "second-record", "third", "fourth"};
  struct Case {
    const char* how;
    std::function<void(rudo::test::TcpProxy&)> arm;
    bool readable;  // the collection can be read after the loss
  };
  const std::vector<Case> cases = {
      {"answer late", [](rudo::test::TcpProxy& p) { p.holdAnswerTo("second-record", 3000); }, true},
      {"server gone at the write", [](rudo::test::TcpProxy& p) { p.stopOnRequest("second-record"); }, false},
  };
  int n = 0;
  for (const Case& c : cases)
    for (const int bulk : {0, 3})
      for (const size_t pad : {size_t(3), size_t(40000)}) {
        SCOPED_TRACE(std::string(c.how) + ", batch " + std::to_string(bulk) + ", pad " + std::to_string(pad));
        std::string records;
        for (const std::string& v : names)
          records += R"({"v":")" + v + R"(","pad":")" + std::string(pad, 'p') + "\"}\n";
        const auto file = dir.path() / "lost.json";
        writeFile(file, records);
        const std::string name = "lost" + std::to_string(++n);
        TLoadRunLists lists;
        lists.dataTargets = {{"t", prefix + name, {}}};
        lists.mapEntries = {entry("", "t")};
        HandOver handOver;
        rudo::test::TcpProxy proxy(peerPort("mongo"));
        c.arm(proxy);
        runInto("JSON File", file.string(), "MongoDB", mongoConn(proxy.port()), lists, handOver, bulk);

        // In flight: the second record alone, or the first batch of three.
        const size_t inFlight = bulk ? 3 : 1, firstInFlight = bulk ? 0 : 1;
        std::vector<std::string> stored;
        for (const IBSONObject& d : all(name)) stored.push_back(text(d, "v"));
        std::sort(stored.begin(), stored.end());
        std::vector<std::string> expected(names.begin(), names.begin() + static_cast<long>(c.readable ? firstInFlight + inFlight : firstInFlight));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(stored, expected);
        const auto& t = handOver.totals.entry(0);
        EXPECT_EQ(*t.loaded, static_cast<int>(stored.size()));
        EXPECT_EQ(*t.discarded, c.readable ? 0 : static_cast<int>(inFlight));
        EXPECT_EQ(t.unknown, c.readable ? 0 : static_cast<std::int64_t>(inFlight));
        EXPECT_EQ(*t.skipped, 0);
        EXPECT_TRUE(handOver.has("Thread#1", "The target cannot be written further; loading of this entry ends."));
        // Each document of unknown outcome, alone or in a batch, is named by
        // the "_id" the load gave it when it was sent.
        const std::string keyLine = "Thread#1: Key of the record whose outcome is unknown: ObjectId(\"";
        size_t keyLines = 0;
        for (const std::string& line : handOver.lines())
          keyLines += line.rfind(keyLine, 0) == 0 && line.size() == keyLine.size() + 26 ? 1 : 0;
        EXPECT_EQ(keyLines, c.readable ? 0 : inFlight) << ::testing::PrintToString(handOver.lines());
        std::string discarded;
        for (const std::string& b : handOver.discBlocks) discarded += b;
        for (size_t i = 0; i < names.size(); ++i)
          EXPECT_EQ(discarded.find("\"" + names[i] + "\"") != std::string::npos,
                    !c.readable && i >= firstInFlight && i < firstInFlight + inFlight)
              << names[i];
        EXPECT_EQ(discarded.find("fourth"), std::string::npos);
      }
  setAnswerTimeoutMs(before);
}

// A MongoDB write whose answer carries an error that says only that its
// confirmation failed (a replica set's write concern not met in time, one
// that cannot be met) is applied: the collection is read back before the
// record is counted. Stored, it counts as loaded, once, with the server's
// error in the log, and stays out of the discard file (a rerun of that file
// would store it twice); where the collection cannot be read, it is of
// unknown outcome, never a record not stored. Single inserts and batches.
TEST_F(TargetLoad, MongoDBWritesWhoseWriteConcernFailsAreReadBackAndCountedStored) {
  const std::vector<std::string> names = {"first", "second", "third", "fourth"};
  struct Answer {
    const char* what;
    json members;  // what the peer adds to the answer of an applied write
    std::string reported;
  };
  const std::vector<Answer> answers = {
      {"time-out", json{{"err", "timeout"}, {"wtimeout", true}, {"waited", 1000}}, "timeout"},
      {"write concern failed",
       json{
           {"err", "waiting for replication timed out"}, {"code", 64}, {"errInfo", json{{"wtimeout", true}}}},
       "waiting for replication timed out"},
      {"no replication",
       json{{"err", "norepl"}, {"wnote", "no replication has been enabled, so w=2 won't work"}}, "norepl"},
  };
  int n = 0;
  for (const Answer& a : answers)
    for (const int bulk : {0, 2})
      for (const bool readable : {true, false}) {
        if (!readable && a.members != answers.front().members) continue;
        SCOPED_TRACE(std::string(a.what) + ", batch " + std::to_string(bulk) +
                     (readable ? "" : ", unreadable"));
        std::string records;
        for (const std::string& v : names) records += R"({"v":")" + v + "\"}\n";
        const auto file = dir.path() / "concern.json";
        writeFile(file, records);
        const std::string name = "concern" + std::to_string(++n);
        mongo.getDB("loadtest")
            ->RunCommand(TBSONObject::NewFrom("rudoTestWriteConcernFails", prefix + name)
                             ->Put("n", 100)
                             ->Put("answer", Variant(jsonToBson(a.members, false))));
        TLoadRunLists lists;
        lists.dataTargets = {{"t", prefix + name, {}}};
        lists.mapEntries = {entry("", "t")};
        HandOver handOver;
        rudo::test::TcpProxy proxy(peerPort("mongo"));
        // The read back after the first write: the server goes.
        if (!readable) proxy.stopOnRequest("$in");
        runInto("JSON File", file.string(), "MongoDB", mongoConn(proxy.port()), lists, handOver, bulk);
        mongo.getDB("loadtest")
            ->RunCommand(TBSONObject::NewFrom("rudoTestWriteConcernFails", prefix + name)->Put("n", 0));

        std::vector<std::string> stored;
        for (const IBSONObject& d : all(name)) stored.push_back(text(d, "v"));
        std::sort(stored.begin(), stored.end());
        const auto& t = handOver.totals.entry(0);
        std::string discarded;
        for (const std::string& b : handOver.discBlocks) discarded += b;
        EXPECT_EQ(*t.skipped, 0);
        if (readable) {
          std::vector<std::string> expected = names;
          std::sort(expected.begin(), expected.end());
          EXPECT_EQ(stored, expected);
          EXPECT_EQ(*t.loaded, 4) << ::testing::PrintToString(handOver.lines());
          EXPECT_EQ(*t.discarded, 0);
          EXPECT_EQ(t.unknown, 0);
          EXPECT_TRUE(discarded.empty()) << discarded;
          const std::string said =
              bulk ? "The server reported \"" + a.reported + "\" but 2 of the batch's 2 records are stored."
                   : "The server reported \"" + a.reported + "\" but the record is stored.";
          const std::vector<std::string> lines = handOver.linesOf("Thread#1");
          EXPECT_EQ(std::count(lines.begin(), lines.end(), said), bulk ? 2 : 4)
              << ::testing::PrintToString(handOver.lines());
          for (const std::string& line : lines) EXPECT_NE(line.rfind("Load error", 0), 0u) << line;
        } else {
          // The first write (a record, or a batch of two) reached the server
          // and cannot be read back; the server is gone for the others. The
          // next write finds the connection closed before it is sent (not
          // stored) or, on a busy machine, only once it was sent (unknown).
          const size_t inFlight = bulk ? 2 : 1;
          EXPECT_EQ(stored,
                    std::vector<std::string>(names.begin(), names.begin() + static_cast<long>(inFlight)));
          EXPECT_EQ(*t.loaded, 0);
          EXPECT_GE(t.unknown, static_cast<std::int64_t>(inFlight))
              << ::testing::PrintToString(handOver.lines());
          EXPECT_LE(t.unknown, static_cast<std::int64_t>(2 * inFlight))
              << ::testing::PrintToString(handOver.lines());
          EXPECT_GE(*t.discarded, static_cast<int>(inFlight));
          for (size_t i = 0; i < inFlight; ++i)
            EXPECT_NE(discarded.find("\"" + names[i] + "\""), std::string::npos) << names[i];
          size_t keyLines = 0;
          for (const std::string& line : handOver.linesOf("Thread#1"))
            keyLines += line.rfind("Key of the record whose outcome is unknown: ObjectId(\"", 0) == 0 ? 1 : 0;
          EXPECT_GE(keyLines, inFlight) << ::testing::PrintToString(handOver.lines());
        }
      }
}

class OracleTarget : public load_test::OracleTest {
 protected:
  void SetUp() override {
    load_test::OracleTest::SetUp();
    exec("create table DOCS (ID number(10), NAME varchar2(20), BODY clob)");
  }
  static TLoadMapEntry docsEntry() {
    TLoadMapEntry e = entry("", "docs");
    e.children = json::array({json{{"target", "ID"}}, json{{"target", " NAME "}}, json{{"target", nullptr}},
                              json{{"target", "BODY"}}});
    return e;
  }
};

TEST_F(OracleTarget, TheInsertBlockAndTheNamesItRefuses) {
  TLdThread w;
  w.trgOracle = openOracleSession(description, false);
  std::string statement;
  std::unique_ptr<TOraQuery> probe;
  w.getOraInsertSQL("DOCS", docsEntry(), statement, probe);
  EXPECT_EQ(statement,
            "begin insert into DOCS ( ID,NAME,BODY ) values ( :ID,:NAME, empty_clob() ) returning BODY into :BODY ; end;");
  for (const std::string bad : {"DOCS\"; drop table DOCS; --", "DOCS x", "1DOCS"}) {
    EXPECT_THROW(w.getOraInsertSQL(bad, docsEntry(), statement, probe), std::runtime_error) << bad;
  }
  TLoadMapEntry badColumn = docsEntry();
  badColumn.children.push_back(json{{"target", "NAME) values (1); --"}});
  EXPECT_THROW(w.getOraInsertSQL("DOCS", badColumn, statement, probe), std::runtime_error);
}

// A double whose fraction is at most 0.00001 is bound as that double, not
// as the whole number next to it.
TEST_F(OracleTarget, DoublesWithATinyFractionKeepIt) {
  exec("create table NUMS (ID number(10), A float, B float)");
  const auto file = dir.path() / "nums.json";
  writeFile(file, R"({"ID":1,"A":1e-7,"B":-2.000001})");
  TLoadRunLists lists;
  lists.dataTargets = {{"nums", "NUMS", {}}};
  TLoadMapEntry e = entry("", "nums");
  e.children = json::array({json{{"target", "ID"}}, json{{"target", "A"}}, json{{"target", "B"}}});
  lists.mapEntries = {e};
  runInto("JSON File", file.string(), "Oracle", description, lists, h);
  EXPECT_EQ(*h.totals.entry(0).loaded, 1) << ::testing::PrintToString(h.lines());
  TOraQuery q(session.get());
  q.setSQL("select A, B from NUMS where ID = 1");
  q.Open();
  EXPECT_EQ(q.Fields(0).AsFloat(), 1e-7);
  EXPECT_EQ(q.Fields(1).AsFloat(), -2.000001);
}

TEST_F(OracleTarget, RecordsLoadThroughTheBlockAndAnEntryWithoutChildrenFails) {
  std::string records;
  for (int i = 1; i <= 250; ++i)
    records += std::string("{\"ID\":").append(std::to_string(i)) +
               std::string(",\"NAME\":\"n").append(std::to_string(i)) +
               std::string("\",\"BODY\":\"body ").append(std::to_string(i)) + "\"}";
  const auto file = dir.path() / "in.json";
  writeFile(file, records);
  TLoadRunLists lists;
  lists.dataTargets = {{"docs", "DOCS", {}}};
  lists.mapEntries = {docsEntry(), entry("", "docs")};
  const auto w = runInto("JSON File", file.string(), "Oracle", description, lists, h);
  EXPECT_EQ(*h.totals.entry(0).loaded, 250) << ::testing::PrintToString(h.lines());
  // a commit after every fetch limit of records (100)
  EXPECT_EQ(driver->commits(), (std::vector<long long>{100, 200}));
  EXPECT_TRUE(h.has("Thread#1", "General error occurred: Unable to generate SQL insert statement for Oracle table DOCS"));
  TOraQuery q(session.get());
  q.setSQL("select count(*), max(BODY) from DOCS where NAME = 'n7' or ID > 0");
  q.Open();
  EXPECT_EQ(q.Fields(0).AsInteger(), 250);
  TOraQuery one(session.get());
  one.setSQL("select BODY from DOCS where ID = 7");
  one.Open();
  EXPECT_EQ(one.Fields(0).AsString(), "body 7");
}

// A connection that ends while an insert or a commit waits for its answer:
// the insert's record is of unknown outcome (it was carried out) and kept in
// the discard file under that word, a commit's record (its insert was
// answered) is loaded; the entry ends there, the records after it unread,
// and the table holds what the counts say.
TEST_F(OracleTarget, AnAnswerLostWithTheConnectionIsToldAsItIs) {
  struct Case {
    std::string lose;
    int records;
    std::int64_t loaded, discarded, unknown;
    std::string discardText;  // a text of the discard file
    long long stored;
  };
  for (const Case& c : std::vector<Case>{
           {"n2-lost", 3, 1, 1, 1, "n2-lost", 2},
           {"commit", 150, 100, 0, 0, "", 100},
       }) {
    SCOPED_TRACE(c.lose);
    exec("delete from DOCS");
    std::string records;
    for (int i = 1; i <= c.records; ++i)
      records += "{\"ID\":" + std::to_string(i) + ",\"NAME\":\"n" + std::to_string(i) +
                 (i == 2 ? "-lost" : "") + "\",\"BODY\":\"b\"}";
    const auto file = dir.path() / "lost.json";
    writeFile(file, records);
    TLoadRunLists lists;
    lists.dataTargets = {{"docs", "DOCS", {}}};
    lists.mapEntries = {docsEntry()};
    HandOver handOver;
    driver->loseAnswerTo(c.lose);
    runInto("JSON File", file.string(), "Oracle", description, lists, handOver);
    const TLoadEntryTotals& totals = handOver.totals.entry(0);
    EXPECT_EQ(totals.loaded.value_or(-1), c.loaded) << ::testing::PrintToString(handOver.lines());
    EXPECT_EQ(totals.discarded.value_or(-1), c.discarded);
    EXPECT_EQ(totals.unknown, c.unknown);
    EXPECT_TRUE(totals.lost);
    EXPECT_TRUE(
        handOver.has("Thread#1", "The target cannot be written further; loading of this entry ends."));
    if (c.unknown > 0) {
      EXPECT_TRUE(handOver.has("Thread#1", "Key of the record whose outcome is unknown: 2"))
          << ::testing::PrintToString(handOver.lines());
      EXPECT_FALSE(handOver.has("Thread#1", "Key of the record not stored: 2"));
    }
    ASSERT_EQ(handOver.discBlocks.size(), c.discardText.empty() ? 0u : 1u);
    if (!c.discardText.empty()) {
      EXPECT_NE(handOver.discBlocks[0].find(c.discardText), std::string::npos);
    }
    TOraQuery q(session.get());
    q.setSQL("select count(*) from DOCS");
    q.Open();
    EXPECT_EQ(q.Fields(0).AsInteger(), c.stored);
  }
}

// A stop while the server does not answer an insert: the load ends within
// its wait unit, the records before that one loaded and the one whose insert
// got no answer told as of unknown outcome (its key logged, kept in the
// discard file). The server, answering later, stores it: "unknown" was so.
TEST_F(OracleTarget, AStopWhileAnInsertGetsNoAnswerEndsTheLoadWithItsOutcomeUnknown) {
  std::string records;
  for (int i = 1; i <= 3000; ++i)
    records += "{\"ID\":" + std::to_string(i) + ",\"NAME\":\"n\",\"BODY\":\"b\"}";
  const auto file = dir.path() / "held.json";
  writeFile(file, records);
  TLoadRunLists lists;
  lists.dataTargets = {{"docs", "DOCS", {}}};
  lists.mapEntries = {docsEntry()};
  HandOver handOver;
  std::thread stopper;
  std::int64_t loadedAtHold = -1;
  bool heldInsert = false, endedByStop = false;
  const auto within = [](int ms, const std::function<bool()>& done) {
    for (int waited = 0; waited < ms; waited += 5) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  };
  const auto w =
      runInto("JSON File", file.string(), "Oracle", description, lists, handOver, 0, [&](TLdThread& worker) {
        worker.fetchLimit = 100000;  // no commit of its own before the end
        worker.waitUnitMs = 100;
        stopper = std::thread([&, self = &worker] {
          // The server stops answering once a few records are loaded; the user
          // stops the load while the next insert waits.
          if (!within(60000, [&] { return self->currCnt >= 5; })) return;
          driver->hold();
          heldInsert = within(60000, [&] { return driver->heldCalls() == 1; });
          loadedAtHold = self->currCnt;
          self->term = true;
          endedByStop = within(20000, [&] { return self->threadFinished.load(); });
          // A worker the stop did not free is let go, so that the test ends.
          driver->release();
        });
      });
  stopper.join();
  driver->release();
  ASSERT_TRUE(heldInsert);
  EXPECT_TRUE(endedByStop) << "the stop did not end the load while its insert got no answer";
  const TLoadEntryTotals& totals = handOver.totals.entry(0);
  EXPECT_EQ(totals.loaded.value_or(-1), loadedAtHold) << ::testing::PrintToString(handOver.lines());
  EXPECT_EQ(totals.discarded.value_or(-1), 1);
  EXPECT_EQ(totals.unknown, 1);
  EXPECT_TRUE(totals.lost);  // ended short at that record
  EXPECT_TRUE(
      handOver.has("Thread#1",
                   "The outcome of the record is unknown: target Oracle had not answered when the load was "
                   "stopped."))
      << ::testing::PrintToString(handOver.lines());
  const std::string key = std::to_string(loadedAtHold + 1);
  EXPECT_TRUE(handOver.has("Thread#1", "Key of the record whose outcome is unknown: " + key));
  ASSERT_EQ(handOver.discBlocks.size(), 1u);
  EXPECT_NE(handOver.discBlocks[0].find("\"ID\":" + key + ","), std::string::npos) << handOver.discBlocks[0];
  // The insert left waiting is carried out once the server answers again.
  const auto stored = [&] {
    TOraQuery q(session.get());
    q.setSQL("select count(*) from DOCS");
    q.Open();
    return q.Fields(0).AsInteger();
  };
  EXPECT_TRUE(within(20000, [&] { return stored() == loadedAtHold + 1; })) << stored();
}

// A stop while the Oracle server does not answer the worker's log-in (of the
// source or of the target): the load ends within its wait unit, nothing read
// and nothing written, the entry told as stopped, not as failed. The log-in
// left waiting is let go once the server answers it.
TEST_F(OracleTarget, AStopWhileTheLogInGetsNoAnswerEndsTheLoad) {
  writeFile(dir.path() / "one.json", "{\"ID\":1,\"NAME\":\"n\",\"BODY\":\"b\"}");
  exec("create table SRC (ID number(10), NAME varchar2(20))");
  exec("insert into SRC values (1, 'n')");
  struct Case {
    const char* name;
    std::string srcKind, srcConn, trgKind, trgConn;
  };
  const std::string out = (dir.path() / "out.json").string();
  const std::vector<Case> cases = {
      {"the source's log-in", "Oracle", description, "JSON File", out},
      {"the target's log-in", "JSON File", (dir.path() / "one.json").string(), "Oracle", description},
  };
  const auto within = [](int ms, const std::function<bool()>& done) {
    for (int waited = 0; waited < ms; waited += 5) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLoadRunLists lists;
    lists.dataSources = {{"SRC", json{{"query", "select * from SRC"}}, 1}};
    lists.dataTargets = {{"docs", "DOCS", {}}};
    lists.mapEntries = {docsEntry()};
    lists.mapEntries[0].source = c.srcKind == "Oracle" ? "SRC" : "";
    HandOver handOver;
    std::thread stopper;
    bool heldLogIn = false, endedByStop = false;
    const int logoffsBefore = driver->logoffs();
    const auto w =
        runInto(c.srcKind, c.srcConn, c.trgKind, c.trgConn, lists, handOver, 0, [&](TLdThread& worker) {
          worker.waitUnitMs = 100;
          // The server answers nothing from the worker's first call on: its log-in.
          driver->hold();
          stopper = std::thread([&, self = &worker] {
            heldLogIn = within(60000, [&] { return driver->heldCalls() == 1; });
            self->term = true;
            endedByStop = within(20000, [&] { return self->threadFinished.load(); });
            // A worker the stop did not free is let go, so that the test ends.
            driver->release();
          });
        });
    stopper.join();
    driver->release();
    ASSERT_TRUE(heldLogIn);
    EXPECT_TRUE(endedByStop) << "the stop did not end the load while its log-in got no answer";
    const TLoadEntryTotals& totals = handOver.totals.entry(0);
    EXPECT_TRUE(totals.stopped) << ::testing::PrintToString(handOver.lines());
    EXPECT_FALSE(totals.unfinished);
    EXPECT_EQ(totals.processed(), 0);
    EXPECT_EQ(totals.unknown, 0);
    EXPECT_TRUE(handOver.discBlocks.empty());
    for (const std::string& line : handOver.lines())
      EXPECT_EQ(line.find("Initialization error"), std::string::npos) << line;
    EXPECT_TRUE(handOver.has("Thread#1", "Stopped.")) << ::testing::PrintToString(handOver.lines());
    // The log-in the worker left is carried out once the server answers,
    // and its connection then ends.
    EXPECT_TRUE(within(20000, [&] { return driver->logoffs() == logoffsBefore + 1; })) << driver->logoffs();
    const auto rows = [&] {
      TOraQuery q(session.get());
      q.setSQL("select count(*) from DOCS");
      q.Open();
      return q.Fields(0).AsInteger();
    };
    EXPECT_EQ(rows(), 0);
  }
}

// A server that does not answer the log-off at the end of a load from or into
// Oracle: the worker ends all the same (a stop could not reach it there, and
// the project window could not be closed), its records loaded and stored as
// counted; the log-off ends once the server answers it.
TEST_F(OracleTarget, TheLoadEndsWhileTheServerDoesNotAnswerItsLogOff) {
  writeFile(dir.path() / "one.json", "{\"ID\":1,\"NAME\":\"n\",\"BODY\":\"b\"}");
  exec("create table SRC (ID number(10), NAME varchar2(20))");
  exec("insert into SRC values (7, 'n')");
  struct Case {
    const char* name;
    std::string srcKind, srcConn, trgKind, trgConn;
  };
  const std::string out = (dir.path() / "out.json").string();
  const std::vector<Case> cases = {
      {"from Oracle", "Oracle", description, "JSON File", out},
      {"into Oracle", "JSON File", (dir.path() / "one.json").string(), "Oracle", description},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLoadRunLists lists;
    lists.dataSources = {{"SRC", json{{"query", "select * from SRC"}}, 1}};
    lists.dataTargets = {{"docs", "DOCS", {}}};
    lists.mapEntries = {docsEntry()};
    lists.mapEntries[0].source = c.srcKind == "Oracle" ? "SRC" : "";
    HandOver handOver;
    rudo::test::LogoffHold hold(*driver);
    EXPECT_TRUE(hold.returnsWhileHeld([&] {
      runInto(c.srcKind, c.srcConn, c.trgKind, c.trgConn, lists, handOver);
    })) << "the load waited for the server's log-off";
    const TLoadEntryTotals& totals = handOver.totals.entry(0);
    EXPECT_EQ(totals.loaded.value_or(-1), 1) << ::testing::PrintToString(handOver.lines());
    EXPECT_EQ(totals.processed(), 1);
    EXPECT_TRUE(handOver.has("Thread#1", "Stopped."));
    EXPECT_TRUE(hold.held(1));
    EXPECT_TRUE(hold.release());
    EXPECT_EQ(hold.done(), 1);
  }
  TOraQuery q(session.get());
  q.setSQL("select count(*) from DOCS");
  q.Open();
  EXPECT_EQ(q.Fields(0).AsInteger(), 1);
  EXPECT_NE(rudo::test::readFile(out).find("\"SRC.ID\":7"), std::string::npos) << rudo::test::readFile(out);
}

// A MongoDB collection loaded into an Oracle table through a mapping of one
// child per column: each column, read back through the driver, holds the
// value the source document held, with its type and every digit and byte
// (a TIMESTAMP its milliseconds, a RAW or BLOB its bytes, texts their
// characters beyond the basic plane, whole numbers every digit, a number or
// date-time in a CLOB or VARCHAR2 the text that reads back as it).
class MongoToOracleTarget : public load_test::OracleTest {
 protected:
  void SetUp() override {
    load_test::OracleTest::SetUp();
    mongo.Connect("127.0.0.1", peerPort("mongo"));
    collection = "oratrg" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
  }
  std::string mongoConn() const {
    return json{{"dbtype", "MongoDB"},    {"host", "127.0.0.1"}, {"port", peerPort("mongo")},
                {"database", "loadtest"}, {"authdb", ""},        {"user", ""},
                {"password", ""}}
        .dump();
  }

  TMongo mongo;
  std::string collection;
  static inline int counter = 0;
};

TEST_F(MongoToOracleTarget, EachColumnHoldsTheValueAsRead) {
  struct Column {
    std::string name, decl, extendedJson, mapType;
    TOraValue expected;
  };
  const std::string bytes("\x00\xff\x80\x7f\x01", 5);
  const std::string wide = "a\xF0\x9F\x98\x80 \xF0\x9D\x84\x9E \xC3\xA9 z";  // U+1F600, U+1D11E, U+00E9
  const std::vector<Column> columns = {
      // 2024-01-02 03:04:05.123 as milliseconds since 1970
      {"TS", "timestamp(6)", R"({"$date":{"$numberLong":"1704164645123"}})", "DateTime",
       std::string("2024-01-02 03:04:05.123")},
      {"TSTZ", "timestamp with time zone", R"({"$date":{"$numberLong":"1704164645007"}})", "DateTime",
       std::string("2024-01-02 03:04:05.007")},
      {"TSLTZ", "timestamp with local time zone", R"({"$date":{"$numberLong":"1704164645999"}})", "DateTime",
       std::string("2024-01-02 03:04:05.999")},
      {"D", "date", R"({"$date":{"$numberLong":"1704164645000"}})", "DateTime",
       TOraDateTime{oraEncodeDateTime(2024, 1, 2, 3, 4, 5)}},
      {"R", "raw(16)", R"({"$binary":{"base64":"AP+AfwE=","subType":"00"}})", "Binary", TOraBytes{bytes}},
      {"B", "blob", R"({"$binary":{"base64":"AP+AfwE=","subType":"00"}})", "Binary", TOraBytes{bytes}},
      {"C", "clob", json(wide).dump(), "String", wide},
      {"NC", "nclob", json(wide).dump(), "String", wide},
      // a number or date-time in a LOB or a text column: the text that reads
      // back as it, not a display text (15 digits, no milliseconds)
      {"CD", "clob", R"({"$numberDouble":"0.30000000000000004"})", "Number",
       std::string("0.30000000000000004")},
      {"CZ", "clob", R"({"$numberDouble":"-0.0"})", "Number", std::string("-0")},
      {"CT", "nclob", R"({"$date":{"$numberLong":"1704164645123"}})", "DateTime",
       std::string("2024-01-02 03:04:05.123")},
      {"VD", "varchar2(30)", R"({"$numberDouble":"0.30000000000000004"})", "Number",
       std::string("0.30000000000000004")},
      {"VT", "nvarchar2(30)", R"({"$date":{"$numberLong":"1704164645123"}})", "DateTime",
       std::string("2024-01-02 03:04:05.123")},
      {"V", "varchar2(40)", json(wide).dump(), "String", wide},
      {"OID", "varchar2(24)", R"({"$oid":"5f00000000000000000000ff"})", "String",
       std::string("5f00000000000000000000ff")},
      {"N", "number", R"({"$numberLong":"9007199254740993"})", "Number", std::int64_t{9007199254740993}},
      {"NMIN", "number(19)", R"({"$numberLong":"-9223372036854775808"})", "Number",
       std::numeric_limits<std::int64_t>::min()},
      {"NPS", "number(10,2)", R"({"$numberDouble":"12345.67"})", "Number", 12345.67},
      {"BD", "binary_double", R"({"$numberDouble":"0.1"})", "Number", 0.1},
      {"BF", "binary_double", R"({"$numberDouble":"-1.7976931348623157E+308"})", "Number",
       -1.7976931348623157e308},
  };
  std::string create = "create table T (";
  json doc = json::object();
  TLoadMapEntry e = load_test::entry("src", "t");
  e.children = json::array();
  for (const Column& c : columns) {
    create += c.name + " " + c.decl + (&c == &columns.back() ? ")" : ", ");
    doc[c.name] = json::parse(c.extendedJson);
    e.children.push_back({{"source", "src." + c.name}, {"target", c.name}, {"targettype", c.mapType}});
  }
  exec(create);
  load_test::storeExtendedJson(mongo, collection, {doc.dump()});

  TLoadRunLists lists;
  lists.dataSources = {
      {"src", json{{"database", "loadtest"}, {"collection", collection}, {"query", ""}}, 1.0}};
  lists.dataTargets = {{"t", "T", {}}};
  lists.mapEntries = {e};
  TLdThread w;
  load_test::runWorker(w, "MongoDB", mongoConn(), "Oracle", description, lists, h, 0);
  ASSERT_EQ(w.currCntTotal, 1) << ::testing::PrintToString(h.lines())
                               << ::testing::PrintToString(h.discBlocks);

  TOraQuery q(session.get());
  q.setSQL("select * from T");
  q.Open();
  for (const Column& c : columns) {
    SCOPED_TRACE(c.name + " " + c.decl);
    const TOraValue& got = q.FieldByName(c.name).Value();
    EXPECT_EQ(got.index(), c.expected.index());
    EXPECT_TRUE(got == c.expected) << oraValueBytes(got);
  }
}

// The same from a JSON file: each column holds what the file's member held.
TEST_F(OracleTarget, JsonFileColumnsHoldTheValuesAsRead) {
  struct Column {
    std::string name, decl, jsonValue, mapType;
    TOraValue expected;
  };
  const std::vector<Column> columns = {
      // a "&base64;" text is how a JSON file carries bytes
      {"R", "raw(8)", R"("&base64;AAEC")", "Binary", TOraBytes{std::string("\x00\x01\x02", 3)}},
      {"V1", "varchar2(40)", R"("a&amp;b &lt;")", "String", std::string("a&amp;b &lt;")},
      {"V2", "varchar2(40)", R"("007")", "String", std::string("007")},
      {"N1", "number", "9007199254740993", "Number", std::int64_t{9007199254740993}},
      {"N2", "number", "0.30000000000000004", "Number", 0.30000000000000004},
      {"N3", "binary_double", "-2.5e-300", "Number", -2.5e-300},
  };
  std::string create = "create table T (";
  TLoadMapEntry e = entry("", "t");
  e.children = json::array();
  std::string record = "{";
  for (const Column& c : columns) {
    create += c.name + " " + c.decl + (&c == &columns.back() ? ")" : ", ");
    record += "\"" + c.name + "\":" + c.jsonValue + (&c == &columns.back() ? "}" : ",");
    e.children.push_back({{"source", c.name}, {"target", c.name}, {"targettype", c.mapType}});
  }
  exec(create);
  const auto file = dir.path() / "cols.json";
  writeFile(file, record);
  TLoadRunLists lists;
  lists.dataTargets = {{"t", "T", {}}};
  lists.mapEntries = {e};
  TLdThread w;
  load_test::runWorker(w, "JSON File", file.string(), "Oracle", description, lists, h, 0);
  ASSERT_EQ(w.currCntTotal, 1) << ::testing::PrintToString(h.lines())
                               << ::testing::PrintToString(h.discBlocks);

  TOraQuery q(session.get());
  q.setSQL("select * from T");
  q.Open();
  for (const Column& c : columns) {
    SCOPED_TRACE(c.name + " " + c.decl);
    const TOraValue& got = q.FieldByName(c.name).Value();
    EXPECT_EQ(got.index(), c.expected.index());
    EXPECT_TRUE(got == c.expected) << oraValueBytes(got);
  }
}

// One Oracle table loaded into another of the same columns: each column of
// the target reads back as the source's, type and value.
TEST_F(OracleTarget, AnOracleTableIntoAnotherKeepsEachColumnAsRead) {
  struct Column {
    std::string name, decl, literal, mapType;
  };
  const std::vector<Column> columns = {
      {"TS", "timestamp(6)", "'2024-01-02 03:04:05.123456'", "String"},
      {"TSTZ", "timestamp with time zone", "'2024-01-02 03:04:05.120000 +02:00'", "String"},
      {"D", "date", "'2024-01-02 03:04:05'", "DateTime"},
      {"R", "raw(8)", "x'00ff807f'", "Binary"},
      {"B", "blob", "x'0001fffe'", "Binary"},
      {"C", "clob", "'a\xF0\x9F\x98\x80 z'", "String"},
      {"V", "varchar2(20)", "'\xF0\x9D\x84\x9E x'", "String"},
      {"N", "number", "9007199254740993", "Number"},
      {"NPS", "number(10,2)", "12345.67", "Number"},
      {"BD", "binary_double", "0.30000000000000004", "Number"},
  };
  std::string columnsDecl, values, names;
  TLoadMapEntry e = entry("src", "t");
  e.children = json::array();
  for (const Column& c : columns) {
    const bool last = &c == &columns.back();
    columnsDecl += c.name + " " + c.decl + (last ? "" : ", ");
    values += c.literal + (last ? "" : ", ");
    names += c.name + (last ? "" : ", ");
    e.children.push_back({{"source", "src." + c.name}, {"target", c.name}, {"targettype", c.mapType}});
  }
  exec("create table S (" + columnsDecl + ")");
  exec("create table T (" + columnsDecl + ")");
  exec("insert into S values (" + values + ")");
  TLoadRunLists lists;
  lists.dataSources = {{"src", json{{"query", "select " + names + " from S"}}, 1.0}};
  lists.dataTargets = {{"t", "T", {}}};
  lists.mapEntries = {e};
  TLdThread w;
  load_test::runWorker(w, "Oracle", description, "Oracle", description, lists, h, 0);
  ASSERT_EQ(w.currCntTotal, 1) << ::testing::PrintToString(h.lines())
                               << ::testing::PrintToString(h.discBlocks);

  TOraQuery source(session.get()), target(session.get());
  source.setSQL("select " + names + " from S");
  target.setSQL("select " + names + " from T");
  source.Open();
  target.Open();
  for (const Column& c : columns) {
    SCOPED_TRACE(c.name + " " + c.decl);
    const TOraValue& read = source.FieldByName(c.name).Value();
    const TOraValue& written = target.FieldByName(c.name).Value();
    EXPECT_FALSE(oraIsNull(read));
    EXPECT_EQ(written.index(), read.index());
    EXPECT_TRUE(written == read) << oraValueBytes(written) << " / " << oraValueBytes(read);
  }
}

}  // namespace
