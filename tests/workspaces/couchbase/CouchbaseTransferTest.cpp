#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "access/bson/JsonParse.h"
#include "access/bson/StoredJsonText.h"
#include "access/couch/CouchDBHelpers.h"
#include "access/couch/CouchbaseClient.h"
#include "access/couch/CouchbaseHelpers.h"
#include "access/couch/HttpHelpers.h"
#include "platform/http/HttpCli.h"
#include "platform/net/TcpSocket.h"
#include "support/FileSizeLimit.h"
#include "support/PeerEnv.h"
#include "support/TcpProxy.h"
#include "workspaces/CouchEditCorpus.h"
#include "workspaces/couch/core/CouchbasePosting.h"
#include "workspaces/couch/core/CouchbaseTransfer.h"

namespace {

using json = nlohmann::ordered_json;
using rudo::test::peerPort;
using rudo::test::peerValue;
namespace fs = std::filesystem;

int peerInt(const std::string& peer, const char* key) { return std::atoi(peerValue(peer, key).c_str()); }

// One cluster of the peers: its connection and the data ports of its buckets.
struct Cluster {
  std::string peer;
  THttpCli cli;
  TCouchbaseConnection connection;

  explicit Cluster(const std::string& name) : peer(name) {
    connection.cli = &cli;
    connection.URL = std::string("http://127.0.0.1:").append(std::to_string(peerPort(peer)));
    connection.restURL = std::string("http://127.0.0.1:").append(std::to_string(peerInt(peer, "restport")));
    connection.bucketHost = "127.0.0.1";
  }
  std::string description() const {
    return json{{"dbtype", "Couchbase"}, {"host", "127.0.0.1"}, {"port", peerPort(peer)}}.dump();
  }
  int dataPort(const std::string& bucket) {
    connection.useAdminURL();
    return bucketDataPort(&cli, nullptr, bucket);
  }
  // A write connection to a bucket (its password for "secure").
  void open(TCouchbaseWriter& writer, const std::string& bucket) {
    writer.open("127.0.0.1", dataPort(bucket), bucket, bucket == "secure" ? "s3cret" : "", 5000);
  }
  // The bucket's documents by key, read through its default view.
  json documents(const std::string& bucket) {
    connection.useRestURL();
    int skip = 0;
    const json answer = json::parse(queryCouchbaseTempView(&cli, nullptr, bucket, "", defaultMapFunction(), 0, skip,
                                                           false));
    json out = json::object();
    for (const json& row : answer["rows"]) out[row["id"].get<std::string>()] = row["value"];
    return out;
  }
  // Deletes every document of a bucket.
  void empty(const std::string& bucket) {
    TcpSocket tcp;
    TCouchbaseWriter writer(tcp);
    open(writer, bucket);
    const json all = documents(bucket);
    for (auto it = all.begin(); it != all.end(); ++it) writer.remove(it.key());
  }
};

struct Recorder : ICouchbaseProgress {
  std::vector<std::pair<int, std::string>> steps;
  int stopAfter = -1;
  bool progress(int percent, const std::string& status) override {
    steps.emplace_back(percent, status);
    return stopAfter < 0 || static_cast<int>(steps.size()) < stopAfter;
  }
};

class CouchbaseTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    setCouchbaseBinaryDialPort(peerInt("couchbase", "dataport"));
    dir = fs::temp_directory_path() / (std::string("cbtransfer_").append(std::to_string(getpid())) +
                                       std::string("_").append(std::to_string(++counter)));
    fs::create_directories(dir);
    for (const char* bucket : {"other", "secure"}) one.empty(bucket);
    two.empty("other");
  }
  void TearDown() override {
    setCouchbaseBinaryDialPort(11211);
    fs::remove_all(dir);
  }
  std::string write(const std::string& name, const std::string& text) {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The documents of an export file.
  static std::vector<json> exported(const std::string& path) {
    std::vector<json> out;
    const std::string text = read(path);
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n}\r\n", start)) != std::string::npos; start = end + 5)
      out.push_back(json::parse(text.substr(start, end + 3 - start)));
    return out;
  }
  void fill(const std::string& bucket, int count) {
    TCouchbaseWriter writer(tcp);
    one.open(writer, bucket);
    for (int i = 0; i < count; ++i)
      writer.add(std::string("k").append(std::to_string(10 + i)),
                 json{{"n", i}, {"key", "x"}, {"name", std::string("d").append(std::to_string(i))}}.dump());
  }

  Cluster one{"couchbase"};
  Cluster two{"couchbase2"};
  TcpSocket tcp;
  fs::path dir;
  static inline int counter = 0;
};

TEST_F(CouchbaseTransfer, ImportsObjectsWithAnIdAndStopsAtTextThatIsNoObject) {
  const std::string path = write("in.jsn",
                                 "\xEF\xBB\xBF{\"id\":1,\"a\":\"\xC3\xA9\xE4\xB8\xAD\",\"key\":\"drop\",\"Key\":\"drop too\"}\r\n"
                                 "{\"id\":\"t2\",\"b\":[1,{\"c\":null}]}\n{\"id\":true}{\"id\":{\"x\":1}}\n{\"no\":1}\n");
  TCouchbaseWriter writer(tcp);
  one.open(writer, "other");
  Recorder progress;
  const TCouchbaseImportResult result = importCouchbaseJson(path, writer, &progress);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.imported, 2);
  EXPECT_EQ(couchbaseImportedText(result.imported, "other"), "2 objects have been imported to the bucket other");
  const json docs = one.documents("other");
  ASSERT_EQ(docs.size(), 2u);
  // "key" goes (the last one, any letter case: "Key"), "id" stays.
  EXPECT_EQ(docs["1"], json::parse("{\"id\":1,\"a\":\"\xC3\xA9\xE4\xB8\xAD\",\"key\":\"drop\"}"));
  EXPECT_EQ(docs["t2"], json::parse(R"({"id":"t2","b":[1,{"c":null}]})"));
  EXPECT_EQ(progress.steps.back().second, "Import Progress :: 2 documents imported.");
  EXPECT_GE(progress.steps.back().first, 95);  // the file position

  // A broken second object ends the import; the first is stored.
  const std::string broken = write("broken.jsn", R"({"id":"a1"} {"id":"a2","x": } {"id":"a3"})");
  const TCouchbaseImportResult stopped = importCouchbaseJson(broken, writer, nullptr);
  EXPECT_EQ(stopped.error, R"(Unable to parse text {"id":"a2","x": }...)");
  EXPECT_EQ(stopped.imported, 1);
  EXPECT_TRUE(one.documents("other").contains("a1"));
  EXPECT_FALSE(one.documents("other").contains("a3"));

  // The SASL bucket through the binary dialect.
  TCouchbaseWriter secure(tcp);
  one.open(secure, "secure");
  ASSERT_TRUE(secure.isBinary());
  EXPECT_EQ(importCouchbaseJson(write("s.jsn", R"({"id":5,"s":1})"), secure, nullptr).imported, 1);
  EXPECT_EQ(one.documents("secure"), json::parse(R"({"5":{"id":5,"s":1}})"));
}

TEST_F(CouchbaseTransfer, ExportsPagesOfTheBucket) {
  fill("other", 7);
  {
    TCouchbaseWriter writer(tcp);
    one.open(writer, "other");
    writer.set("k12", "{\"n\":2,\"t\":\"\xC3\xA9\xE4\xB8\xAD\",\"id\":\"k12\"}");
    writer.set("k13", "{\"n\":3,\"id\":13}");  // an own id of another type
    writer.set("k99", "not json");              // a value that is no document
  }
  TCouchbaseExportOptions options;
  options.bucket = "other";
  options.pageSize = 3;
  options.showViewErrors = false;
  const std::string all = (dir / "all.jsn").string();
  TCouchbaseExportResult result = exportCouchbaseBucket(one.connection, all, options, nullptr);
  EXPECT_FALSE(result.failed) << result.error;
  EXPECT_EQ(result.expected, 8);
  const std::vector<json> docs = exported(all);
  ASSERT_EQ(docs.size(), 7u);
  EXPECT_EQ(docs[0], json::parse(R"({"n":0,"key":"x","name":"d0","id":"k10"})"));
  EXPECT_EQ(docs[2], json::parse("{\"n\":2,\"t\":\"\xC3\xA9\xE4\xB8\xAD\",\"id\":\"k12\"}"));
  EXPECT_EQ(docs[3], json::parse(R"({"n":3,"id":"k13"})"));
  EXPECT_EQ(read(all).substr(0, 13), "{\r\n    \"n\":0,");

  // "Export Docs" 5: five documents, the progress never past 5.
  options.documents = 5;
  Recorder progress;
  result = exportCouchbaseBucket(one.connection, all, options, &progress);
  EXPECT_EQ(exported(all).size(), 5u);
  ASSERT_EQ(progress.steps.size(), 5u);
  EXPECT_EQ(progress.steps.back(), std::make_pair(100, std::string("Export Progress :: 5 of 5 documents exported.")));

  // Only the checked attributes.
  options.documents = 0;
  options.allAttributes = false;
  options.attributes = {{"ID", true}, {"name", false}};
  EXPECT_EQ(addExportAttribute(options.attributes, " id "), -1);
  result = exportCouchbaseBucket(one.connection, all, options, nullptr);
  const std::vector<json> ids = exported(all);
  ASSERT_EQ(ids.size(), 7u);
  EXPECT_EQ(ids[6], json::parse(R"({"id":"k16"})"));

  // An empty bucket: nothing to export, no file.
  one.empty("other");
  const std::string none = (dir / "none.jsn").string();
  EXPECT_EQ(exportCouchbaseBucket(one.connection, none, options, nullptr).expected, 0);
  EXPECT_FALSE(fs::exists(none));
  EXPECT_EQ(couchbaseNothingToExportText("other"),
            "There is nothing to export because no documents loaded from the bucket other");
}

TEST_F(CouchbaseTransfer, CopiesIntoAnotherBucketAndAnotherCluster) {
  fill("other", 6);
  {
    TCouchbaseWriter writer(tcp);
    one.open(writer, "other");
    writer.set("k13", R"({"n":3,"late":true,"name":"d3"})");  // a member the first document lacks
  }
  one.connection.useRestURL();
  int skip = 0;
  const std::string first = queryCouchbaseTempView(&one.cli, nullptr, "other", "", defaultMapFunction(), 1, skip, false);
  EXPECT_EQ(couchbaseCopyAttributes(first), (std::vector<std::string>{"n", "name"}));

  // Onto itself: refused, also through a second description of the cluster.
  const std::string again = json{{"port", std::to_string(peerPort("couchbase"))}, {"host", " 127.0.0.1 "},
                                 {"user", "someone"}}.dump();
  EXPECT_EQ(couchbaseCopyCheck(true, one.description(), "other", "127.0.0.1", again, " other "),
            "Source and target buckets must be different.");
  EXPECT_EQ(couchbaseCopyCheck(true, one.description(), "other", "127.0.0.1", two.description(), "other"), "");
  EXPECT_EQ(couchbaseCopyCheck(false, one.description(), "other", "x", again, "secure"),
            "No document attributes specified to copy.");
  EXPECT_EQ(couchbaseCopyCheck(true, one.description(), "other", " ", again, "secure"),
            "Target Couchbase connection is not specified.");

  TCouchbaseCopyOptions options;
  options.bucket = "other";
  options.pageSize = 4;
  options.leftOut = {"NAME"};
  options.showViewErrors = false;
  // Into a bucket of the same cluster (binary, SASL).
  {
    TCouchbaseWriter target(tcp);
    one.open(target, "secure");
    const TCouchbaseCopyResult result = copyCouchbaseBucket(one.connection, target, options, nullptr);
    EXPECT_EQ(result.copied, 6);
    EXPECT_FALSE(result.failed) << result.error;
    EXPECT_EQ(couchbaseCopiedText(result, "secure"), "6 objects have been copied to the bucket secure");
  }
  const json copied = one.documents("secure");
  ASSERT_EQ(copied.size(), 6u);
  EXPECT_EQ(copied["k10"], json::parse(R"({"n":0,"key":"x"})"));
  EXPECT_EQ(copied["k13"], json::parse(R"({"n":3,"late":true})"));
  EXPECT_EQ(one.documents("other")["k10"]["name"], "d0");  // the source keeps its members

  // Into the other cluster, with one store failing.
  {
    THttpCli admin;
    admin.URL = two.connection.URL;
    ASSERT_EQ(httpPostText(&admin, nullptr, "/_peer/fail",
                           json{{"key", "k12"}, {"times", 1}, {"reply", "SERVER_ERROR out of memory"}}.dump(),
                           "application/json"),
              R"({"ok":true})");
    TCouchbaseWriter target(tcp);
    two.open(target, "other");
    std::vector<std::string> errors;
    const TCouchbaseCopyResult result = copyCouchbaseBucket(
        one.connection, target, options, nullptr, [&errors](const std::string& e) { errors.push_back(e); });
    EXPECT_EQ(result.copied, 5);
    EXPECT_EQ(result.notCopied, 1);
    EXPECT_EQ(errors, std::vector<std::string>{"Encountered server error: SERVER_ERROR out of memory"});
    EXPECT_EQ(couchbaseCopiedText(result, "other"),
              "5 objects have been copied to the bucket other\r\n1 documents could not be copied.");
  }
  const json remote = two.documents("other");
  EXPECT_EQ(remote.size(), 5u);
  EXPECT_FALSE(remote.contains("k12"));

  // Cancel: the documents copied so far.
  two.empty("other");
  TCouchbaseWriter target(tcp);
  two.open(target, "other");
  Recorder progress;
  progress.stopAfter = 3;
  const TCouchbaseCopyResult cancelled = copyCouchbaseBucket(one.connection, target, options, &progress);
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_EQ(cancelled.copied, 3);
  EXPECT_EQ(progress.steps.back(), std::make_pair(50, std::string("Copy Progress :: 3 documents copied.")));
  EXPECT_EQ(two.documents("other").size(), 3u);

  // An empty source.
  one.empty("other");
  const TCouchbaseCopyResult nothing = copyCouchbaseBucket(one.connection, target, options, nullptr);
  EXPECT_EQ(nothing.error, "No data to copy");
}

// Another client removes a document already read and adds one before and
// one after the place an export or a copy has read to, while it runs: every
// document present for the whole run is written exactly once (a page at an
// offset would have left out the document after the removed one and shown
// one twice after the added one), and the one added after the place is read
// too.
TEST_F(CouchbaseTransfer, ExportAndCopyWriteEachDocumentOnceWhileAnotherClientChangesTheBucket) {
  for (const bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "copy" : "export");
    one.empty("other");
    one.empty("secure");
    fill("other", 10);  // k10 ... k19
    TcpSocket otherTcp;
    TCouchbaseWriter other(otherTcp);
    one.open(other, "other");
    struct Changing : ICouchbaseProgress {
      TCouchbaseWriter* on;
      int calls = 0;
      bool progress(int, const std::string&) override {
        ++calls;
        if (calls == 2) on->remove("k10");  // read, as is k11; k12 read on the same page
        if (calls == 5) {
          on->add("j09", R"({"n":-1})");
          on->add("k99", R"({"n":100})");
        }
        return true;
      }
    } changing;
    changing.on = &other;
    std::vector<json> written;
    if (copy) {
      TCouchbaseCopyOptions options;
      options.bucket = "other";
      options.pageSize = 3;
      options.showViewErrors = false;
      TCouchbaseWriter target(tcp);
      one.open(target, "secure");
      const TCouchbaseCopyResult result = copyCouchbaseBucket(one.connection, target, options, &changing);
      EXPECT_FALSE(result.failed) << result.error;
      EXPECT_EQ(result.copied, 11);
      const json docs = one.documents("secure");
      for (auto it = docs.begin(); it != docs.end(); ++it) written.push_back(it.value());
    } else {
      TCouchbaseExportOptions options;
      options.bucket = "other";
      options.pageSize = 3;
      options.showViewErrors = false;
      const std::string path = (dir / "changing.jsn").string();
      const TCouchbaseExportResult result = exportCouchbaseBucket(one.connection, path, options, &changing);
      EXPECT_FALSE(result.failed) << result.error;
      EXPECT_EQ(result.written, 11);
      written = exported(path);
    }
    std::vector<int> numbers;
    for (const json& d : written) numbers.push_back(d["n"].get<int>());
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 100}));
  }
}

// An export cut part way, by a full disk or by the view server stopping
// between two pages, fails, says why, and leaves the file under its name as
// it was: never a part of the bucket under the name, and no file beside it.
TEST_F(CouchbaseTransfer, AnExportCutPartWayLeavesTheFileAsItWas) {
  fill("other", 4);
  for (const bool fullDisk : {true, false}) {
    SCOPED_TRACE(fullDisk ? "full disk" : "server stopped");
    const fs::path folder = dir / (fullDisk ? "disk" : "stopped");
    fs::create_directories(folder);
    const std::string path = (folder / "out.jsn").string();
    std::ofstream(path, std::ios::binary) << "the file as it was";
    rudo::test::TcpProxy proxy(peerInt("couchbase", "restport"));
    Cluster through("couchbase");
    through.connection.restURL = std::string("http://127.0.0.1:").append(std::to_string(proxy.port()));
    struct Stopping : ICouchbaseProgress {
      rudo::test::TcpProxy* proxy = nullptr;
      int calls = 0;
      bool progress(int, const std::string&) override {
        if (++calls == 2 && proxy) proxy->stop();
        return true;
      }
    } stopping;
    if (!fullDisk) stopping.proxy = &proxy;
    TCouchbaseExportOptions options;
    options.bucket = "other";
    options.pageSize = 2;
    options.showViewErrors = false;
    TCouchbaseExportResult result;
    {
      std::optional<rudo::test::FileSizeLimit> limit;
      if (fullDisk) limit.emplace(60);
      result = exportCouchbaseBucket(through.connection, path, options, &stopping);
    }
    EXPECT_TRUE(result.failed);
    EXPECT_FALSE(result.error.empty());
    if (fullDisk) {
      EXPECT_EQ(result.error, "The file cannot be written: " + path + " (File too large)");
    }
    EXPECT_EQ(read(path), "the file as it was");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  }
}

// A copy whose store of one document gets no answer ends there and reads
// that key back before it counts it: stored (it reached the target, its
// answer held past the writer's time-out), it is counted as copied; not
// stored (the store lost on its way), it is said not to be copied; where it
// cannot be read back (the target stopped as the store arrived), its outcome
// is said to be unknown and it is counted neither copied nor as a document
// that could not be copied. The documents after it are not copied.
TEST_F(CouchbaseTransfer, ACopyWhoseStoreAnswerIsLostReadsThatDocumentBack) {
  fill("other", 3);  // k10, k11, k12
  struct Case {
    const char* how;
    std::function<void(rudo::test::TcpProxy&)> arm;
    int copied;        // documents counted copied
    const char* said;  // the message that ends the copy
    bool unknown;      // said as unknown (else as the copy's error)
  };
  const Case cases[] = {
      {"answer held past the time-out",
       [](rudo::test::TcpProxy& p) { p.holdAnswerTo("k11", 10 * 60 * 1000); }, 2,
       "\r\nThe document with key k11 was copied, as reading it back shows. The documents after it were not "
       "copied.",
       false},
      {"store lost on its way", [](rudo::test::TcpProxy& p) { p.dropRequestsFrom("k11"); }, 1,
       "\r\nThe document with key k11 was not copied, as reading it back shows. The documents after it were "
       "not "
       "copied.",
       false},
      {"target stopped as the store arrived", [](rudo::test::TcpProxy& p) { p.stopOnRequest("k11"); }, 1,
       "\r\nWhether the document with key k11 was copied is not known: the server's answer did not come. The "
       "documents after it were not copied.",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    two.empty("other");
    rudo::test::TcpProxy proxy(two.dataPort("other"));
    TCouchbaseWriter target(tcp);
    target.open("127.0.0.1", proxy.port(), "other", "", 300);
    ASSERT_FALSE(target.isBinary());
    c.arm(proxy);
    TCouchbaseCopyOptions options;
    options.bucket = "other";
    options.pageSize = 2;
    options.showViewErrors = false;
    std::vector<std::string> errors;
    const TCouchbaseCopyResult result = copyCouchbaseBucket(
        one.connection, target, options, nullptr, [&errors](const std::string& e) { errors.push_back(e); });
    target.close();
    EXPECT_EQ(result.copied, c.copied);
    EXPECT_EQ(result.notCopied, 0);
    EXPECT_EQ(errors, std::vector<std::string>{});
    const std::string& said = c.unknown ? result.unknown : result.error;
    EXPECT_EQ(result.failed, !c.unknown);
    EXPECT_TRUE(said.ends_with(c.said)) << said;
    EXPECT_EQ(couchbaseCopiedText(result, "other"),
              std::to_string(c.copied) + " objects have been copied to the bucket other");
    if (proxy.stopped()) proxy.resume();
    // What the target holds: the first document, and the one in flight
    // where it reached the target.
    const json copied = two.documents("other");
    EXPECT_EQ(copied.size(), static_cast<size_t>(c.copied));
    EXPECT_TRUE(copied.contains("k10"));
    EXPECT_EQ(copied.contains("k11"), c.copied == 2);
  }
}

// A copy whose target ended its connection between two stores (the server
// gone) ends at the next document: nothing of it was sent, so it is counted
// as not copied and said to be so; the documents after it are not tried.
TEST_F(CouchbaseTransfer, ACopyWhoseTargetIsGoneBetweenTwoStoresEndsThere) {
  fill("other", 3);  // k10, k11, k12
  two.empty("other");
  rudo::test::TcpProxy proxy(two.dataPort("other"));
  TCouchbaseWriter target(tcp);
  target.open("127.0.0.1", proxy.port(), "other", "", 300);
  struct Stopping : ICouchbaseProgress {
    rudo::test::TcpProxy* proxy;
    bool progress(int, const std::string& status) override {
      if (status.starts_with("Copy Progress :: 1 ") && !proxy->stopped()) proxy->stop();
      return true;
    }
  } progress;
  progress.proxy = &proxy;
  TCouchbaseCopyOptions options;
  options.bucket = "other";
  options.pageSize = 2;
  options.showViewErrors = false;
  std::vector<std::string> errors;
  const TCouchbaseCopyResult result = copyCouchbaseBucket(
      one.connection, target, options, &progress, [&errors](const std::string& e) { errors.push_back(e); });
  target.close();
  proxy.resume();
  EXPECT_EQ(result.copied, 1);
  EXPECT_EQ(result.notCopied, 1);
  EXPECT_TRUE(result.failed);
  EXPECT_EQ(errors, std::vector<std::string>{});
  EXPECT_TRUE(result.error.ends_with(
      "\r\nThe document with key k11 was not copied: nothing of it was sent. The documents after it were not "
      "copied."))
      << result.error;
  const json copied = two.documents("other");
  EXPECT_EQ(copied.size(), 1u);
  EXPECT_TRUE(copied.contains("k10"));
}

// An import or a copy stores new documents only: a key the bucket already
// holds keeps its value (another client's, JSON or not) and is reported;
// imported texts keep every number and escape as the file writes them.
TEST_F(CouchbaseTransfer, ImportAndCopyNeverOverwriteAKeyTheBucketHolds) {
  const std::string theirs("\x00theirs\xff", 8);
  for (const std::string bucket : {"other", "secure"}) {
    SCOPED_TRACE(bucket);
    TCouchbaseWriter writer(tcp);
    one.open(writer, bucket);
    ASSERT_EQ(writer.isBinary(), bucket == "secure");
    // The corpus's documents, each with an id, laid out with blanks; one key
    // taken before the import.
    std::string file;
    std::vector<std::pair<std::string, std::string>> expected;  // key, stored text
    int n = 0;
    for (const rudo::test::CorpusValue& v : rudo::test::couchCorpus()) {
      if (!v.isJson) continue;
      const std::string key = std::string("imp").append(std::to_string(++n));
      const std::string text = "{ \"id\" : \"" + key + "\" ,\r\n  " + v.bytes.substr(1);
      file += text + "\r\n";
      expected.emplace_back(key, "{\"id\":\"" + key + "\"," + compactJsonTokens(v.bytes.substr(1)));
    }
    file += "{\"id\":123456789012345678901234567890,\"d\":1.10,\"key\":\"goes\",\"e\":\"\\u00e9\"}\n";
    expected.emplace_back("123456789012345678901234567890",
                          "{\"id\":123456789012345678901234567890,\"d\":1.10,\"e\":\"\\u00e9\"}");
    file += "{\"id\":\"imp2\",\"mine\":true}\n{\"id\":\"taken\",\"mine\":true}\n";
    writer.add("taken", theirs);
    std::string value;
    uint64_t cas = 0;
    const TCouchbaseImportResult result = importCouchbaseJson(write("corpus.jsn", file), writer, nullptr);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.imported, static_cast<int64_t>(expected.size()));
    EXPECT_EQ(couchbaseImportedText(result, bucket),
              std::to_string(expected.size()) + " objects have been imported to the bucket " + bucket +
                  "\r\n2 documents were not imported: their keys already exist in the bucket " + bucket +
                  " (imp2, taken).");
    for (const auto& [key, text] : expected) {
      ASSERT_TRUE(writer.read(key, value, cas)) << key;
      EXPECT_EQ(value, text) << key;
    }
    ASSERT_TRUE(writer.read("taken", value, cas));
    EXPECT_EQ(value, theirs);
    ASSERT_TRUE(writer.read("imp2", value, cas));
    EXPECT_EQ(value, expected[1].second);  // the file's first imp2, not its second
  }

  // A copy into a bucket that holds one of the keys.
  one.empty("other");
  fill("other", 3);
  TCouchbaseWriter target(tcp);
  two.open(target, "other");
  target.add("k11", theirs);
  TCouchbaseCopyOptions options;
  options.bucket = "other";
  options.showViewErrors = false;
  std::vector<std::string> errors;
  const TCouchbaseCopyResult result =
      copyCouchbaseBucket(one.connection, target, options, nullptr, [&](const std::string& e) { errors.push_back(e); });
  EXPECT_FALSE(result.failed) << result.error;
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(result.existing.count, 1);
  EXPECT_EQ(result.copied, 2);
  EXPECT_NE(couchbaseCopiedText(result, "other")
                .find("\r\n1 documents were not copied: their keys already exist in the bucket other (k11)."),
            std::string::npos);
  std::string value;
  uint64_t cas = 0;
  ASSERT_TRUE(target.read("k11", value, cas));
  EXPECT_EQ(value, theirs);
  ASSERT_TRUE(target.read("k12", value, cas));
  EXPECT_EQ(json::parse(value), json::parse(R"({"n":2,"key":"x","name":"d2"})"));
}

// The corpus's values as stored and made large, exported (each written as
// stored) and imported back into the emptied bucket: every JSON document
// comes back with the same members, values and types, every number by its
// digits; the values that are not JSON are left out of the export.
TEST_F(CouchbaseTransfer, TheCorpusMadeLargeComesBackFromItsExport) {
  for (const size_t padding : {size_t{0}, size_t{5} << 10, size_t{40} << 10}) {
    SCOPED_TRACE(padding);
    TCouchbaseWriter writer(tcp);
    one.open(writer, "other");
    std::map<std::string, std::string> stored;  // key, text
    int n = 0;
    for (const rudo::test::CorpusValue& v : rudo::test::couchCorpus()) {
      const std::string key = std::string(v.isJson ? "doc" : "raw").append(std::to_string(++n));
      const std::string bytes = padding ? rudo::test::largeCouchRecord(v, padding).bytes : v.bytes;
      writer.add(key, bytes);
      if (v.isJson) stored[key] = bytes;
    }
    TCouchbaseExportOptions options;
    options.bucket = "other";
    options.pageSize = 4;
    options.showViewErrors = false;
    options.readStored = [&writer](const std::vector<std::string>& keys) {
      TCouchbaseViewLoader::TStoredValues read;
      writer.readMany(keys, read.values, &read.unread);
      return read;
    };
    const std::string path = (dir / "corpus.jsn").string();
    const TCouchbaseExportResult exported = exportCouchbaseBucket(one.connection, path, options, nullptr);
    ASSERT_FALSE(exported.failed) << exported.error;
    EXPECT_EQ(exported.written, static_cast<int64_t>(stored.size()));
    one.empty("other");
    const TCouchbaseImportResult imported = importCouchbaseJson(path, writer, nullptr);
    EXPECT_EQ(imported.error, "");
    EXPECT_EQ(imported.imported, static_cast<int64_t>(stored.size()));
    for (const auto& [key, text] : stored) {
      SCOPED_TRACE(key);
      std::string value;
      uint64_t cas = 0;
      ASSERT_TRUE(writer.read(key, value, cas));
      json back = parseExactJsonText(value);
      ASSERT_FALSE(back.is_discarded()) << value.substr(0, 200);
      EXPECT_EQ(back["id"], key);  // the export names each document's key
      back.erase("id");
      EXPECT_EQ(back, parseExactJsonText(text));
    }
    one.empty("other");
  }
}

// A document of large texts with blanks at their ends, "&quot;", CR LF and
// a control byte, a list of 3,000 numbers, 100 nested levels and numbers at
// their edges, exported and imported back into the emptied bucket, comes
// back with every text as stored and every number's value (those a double
// cannot hold by their digits; the export writes 7.0 as 7, 1E2 as 100).
TEST_F(CouchbaseTransfer, AHostileDocumentComesBackFromItsExport) {
  TCouchbaseWriter writer(tcp);
  one.open(writer, "other");
  const std::string text = rudo::test::couchHostileDocument(R"("name":"hostile")");
  writer.add("hostile", text);
  TCouchbaseExportOptions options;
  options.bucket = "other";
  options.showViewErrors = false;
  options.readStored = [&writer](const std::vector<std::string>& keys) {
    TCouchbaseViewLoader::TStoredValues read;
    writer.readMany(keys, read.values, &read.unread);
    return read;
  };
  const std::string path = (dir / "hostile.jsn").string();
  const TCouchbaseExportResult exported = exportCouchbaseBucket(one.connection, path, options, nullptr);
  ASSERT_FALSE(exported.failed) << exported.error;
  EXPECT_EQ(exported.written, 1);
  one.empty("other");
  const TCouchbaseImportResult imported = importCouchbaseJson(path, writer, nullptr);
  EXPECT_EQ(imported.error, "");
  EXPECT_EQ(imported.imported, 1);
  std::string value;
  uint64_t cas = 0;
  ASSERT_TRUE(writer.read("hostile", value, cas));
  json back = parseExactJsonText(value);
  ASSERT_FALSE(back.is_discarded()) << value.substr(0, 200);
  EXPECT_EQ(back["id"], "hostile");
  back.erase("id");
  EXPECT_TRUE(back == parseExactJsonText(text));
  one.empty("other");
}

// A store the server answers with a temporary failure is tried again after
// a pause (1, 1, 2, 6 ... seconds); a Cancel of the writer's wait during a
// pause ends the store at once with the Cancel's text, nothing stored, on
// both protocols.
TEST_F(CouchbaseTransfer, ACancelEndsTheRetriesOfAStoreAtOnce) {
  for (const char* bucket : {"other", "secure"}) {
    SCOPED_TRACE(bucket);
    THttpCli admin;
    admin.URL = one.connection.URL;
    ASSERT_EQ(httpPostText(&admin, nullptr, "/_peer/fail",
                           json{{"key", "r1"}, {"times", 10}, {"reply", "SERVER_ERROR temporary failure"},
                                {"status", 0x86}}
                               .dump(),
                           "application/json"),
              R"({"ok":true})");
    // The stores go through a proxy that counts them ("secure" is written
    // on the port the binary client dials).
    const int port = one.dataPort(bucket);
    const bool dialled = port == 11211;
    rudo::test::TcpProxy proxy(dialled ? peerInt("couchbase", "dataport") : port);
    if (dialled) setCouchbaseBinaryDialPort(proxy.port());
    const auto stores = [&proxy] {
      const std::string sent = proxy.requests();
      int n = 0;
      for (std::size_t at = sent.find("r1"); at != std::string::npos; at = sent.find("r1", at + 2)) ++n;
      return n;
    };
    TCouchbaseWriter writer(tcp);
    writer.open("127.0.0.1", dialled ? port : proxy.port(), bucket, dialled ? "s3cret" : "", 5000);
    // The user's Cancel comes once the fourth store has gone out: in the
    // pause of 6 s after its refusal. The wait ends when the call does.
    std::chrono::steady_clock::time_point cancelled;
    writer.setWaiter([&cancelled, &stores](const std::function<void()>& call,
                                           const std::function<void()>& abort) {
      std::thread worker([&call] {
        try {
          call();
        } catch (...) {  // a cancelled call's end is not the wait's
        }
      });
      for (int i = 0; i < 6000 && stores() < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      cancelled = std::chrono::steady_clock::now();
      abort();
      worker.join();
      return false;
    });
    try {
      writer.addNew("r1", R"({"r":1})");
      ADD_FAILURE() << "stored";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), kWaitStoppedText);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(1));  // not the pause's end
    EXPECT_EQ(stores(), 4);  // nothing was tried after the Cancel
    setCouchbaseBinaryDialPort(peerInt("couchbase", "dataport"));
    ASSERT_EQ(httpPostText(&admin, nullptr, "/_peer/fail", json{{"key", "r1"}, {"times", 0}}.dump(),
                           "application/json"),
              R"({"ok":true})");
    EXPECT_FALSE(one.documents(bucket).contains("r1"));
  }
}

}  // namespace
