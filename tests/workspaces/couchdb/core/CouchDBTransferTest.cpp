/*
 * Runs import, export and copy of whole databases against CouchDB peers and compares what arrives
 * with what was sent. The fixture makes fresh databases and a temporary folder for each test; its
 * helpers fill a database, read it back, and write or split JSON files. Most checks read the
 * target through a direct client, while a TcpProxy stands between the importer and the server
 * where requests are recorded or answers are lost. Progress callbacks serve as hooks into a
 * running transfer: they collect texts, cancel, set up the next lost answer or change the source
 * database.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "access/bson/Base64.h"
#include "access/bson/StoredJsonText.h"
#include "access/couch/CouchDBHelpers.h"
#include "access/couch/HttpHelpers.h"
#include "platform/http/SslHttpCli.h"
#include "shell/core/JSONFileReader.h"
#include "support/FileSizeLimit.h"
#include "support/PeerEnv.h"
#include "support/TcpProxy.h"
#include "support/TestPaths.h"
#include "workspaces/CouchEditCorpus.h"
#include "workspaces/couch/core/CouchDBTransfer.h"

namespace {

using json = nlohmann::ordered_json;

// Bytes that no text conversion leaves alone: zeros, line breaks, high bytes.
std::string imageBytes() {
  // The result is 312 bytes: 8 of header, 300 computed and 4 at the end. As 37 is odd, the
  // products run through all 256 byte values before they repeat, so the first 256 rounds produce
  // each value once. The last piece needs its explicit length because it begins with a zero.
  std::string bytes = "\x89PNG\r\n\x1a\n";
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>((i * 37) % 256);
  bytes += std::string("\0\r\n\0", 4);
  return bytes;
}

// Records each status text and asks for a cancel by returning false once the row count equals
// cancelAt. The default of -1 matches no count, so a plain Progress lets the transfer run to its
// end.
struct Progress : IExportProgress {
  std::vector<std::string> texts;
  int64_t cancelAt = -1;
  bool exportProgress(int64_t rows, int64_t, int, const std::string& status) override {
    texts.push_back(status);
    return rows != cancelAt;
  }
};

// Fresh databases on the CouchDB peer (and on the second one).
class CouchDBTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    port = rudo::test::peerPort("couchdb");
    cli.URL = std::string("http://127.0.0.1:").append(std::to_string(port));
    db = newDatabase(cli);
  }
  std::string newDatabase(THttpCli& on) {
    // The letter in front and the lower-casing keep the name within CouchDB's rules. The counter
    // rises with each call, so a test that asks for several databases gets a different name for
    // each, even on the same server.
    std::string name = std::string("t").append(std::to_string(++counter)) + "_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in a
    // function that returns a string.
    EXPECT_EQ(jsonErrorText(httpPutText(&on, nullptr, "/" + name, "", "application/json")), "");
    return name;
  }
  void addDocuments(THttpCli& on, const std::string& name, const json& docs) {
    const std::string answer = httpPostText(&on, nullptr, "/" + name + "/_bulk_docs",
                                            json{{"docs", docs}}.dump(), "application/json");
    ASSERT_EQ(jsonErrorText(answer), "") << answer;
  }
  // Counting from 1000 keeps the ids at four digits, so that their text order is their number
  // order: n1000, n1001 and so on up to n1999 for 1000 documents. The export tests depend on this
  // to know which document comes last.
  void addNumbered(int count) {
    json docs = json::array();
    for (int i = 0; i < count; ++i)
      docs.push_back({{"_id", std::string("n").append(std::to_string(1000 + i))}, {"n", i}});
    addDocuments(cli, db, docs);
  }
  // A document with an attachment, stored through its own requests.
  void addWithAttachment(THttpCli& on, const std::string& name, const std::string& id, const json& members,
                         const std::string& attachment, const std::string& bytes) {
    // CouchDB adds an attachment to an existing document only under its current revision, so the
    // revision from the first answer goes into the second request. The id is put into the path as
    // given; a caller has to encode it, as with "a%20b" for the id "a b".
    const std::string rev = jsonRevisionText(
        httpPutText(&on, nullptr, "/" + name + "/" + id, members.dump(), "application/json"));
    ASSERT_FALSE(rev.empty());
    ASSERT_EQ(
        jsonErrorText(httpPutText(&on, nullptr, "/" + name + "/" + id + "/" + attachment + "?rev=" + rev,
                                  bytes, "application/octet-stream")),
        "");
  }
  // Every document of a database (without design documents), in id order.
  std::vector<json> documents(THttpCli& on, const std::string& name) {
    // With include_docs each row carries the whole document in "doc". Attachments come as stubs
    // without their bytes here, which is why attachmentBytes makes a request of its own.
    const json all = json::parse(httpGetText(&on, nullptr, "/" + name + "/_all_docs?include_docs=true"));
    std::vector<json> out;
    for (const json& row : all["rows"])
      if (row["id"].get<std::string>().rfind("_design/", 0) != 0) out.push_back(row["doc"]);
    return out;
  }
  std::string attachmentBytes(THttpCli& on, const std::string& name, const std::string& id,
                              const std::string& file) {
    // attachments=true makes the server put the bytes into the document as Base64, so one JSON
    // answer is enough to compare them.
    const json doc = json::parse(httpGetText(&on, nullptr, "/" + name + "/" + id + "?attachments=true"));
    const std::vector<uint8_t> bytes = base64Decode(doc["_attachments"][file]["data"].get<std::string>());
    return std::string(bytes.begin(), bytes.end());
  }
  std::string writeFile(const std::string& text) {
    const std::string path = (dir.path() / "in.jsn").string();
    // The stream is a temporary that is closed at the end of this statement, so the text is on
    // disk before the path is returned. A second call in the same test overwrites the file.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // The documents of an export file.
  static std::vector<json> fileDocuments(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Export files hold one object after another without an enclosing array, so they cannot be
    // parsed in one go; the splitter hands out the text of one object at a time.
    TJSONFileSplitter splitter(in, 0, TTextEncoding::UTF8, 1 << 16, 1 << 16);
    std::vector<json> out;
    std::string text;
    while (splitter.next(text)) out.push_back(json::parse(text));
    return out;
  }

  int port = 0;
  THttpCli cli;
  std::string db;
  rudo::test::TempDir dir;
  static inline int counter = 0;
};

// ---- Import ------------------------------------------------------------------

TEST_F(CouchDBTransfer, ImportsObjectsUntilTheFirstThatIsNoObject) {
  // The broken text is 157 characters long: 6 before the run of x, 150 in it and the closing
  // brace. The expected message quotes the first 100, which is the opening and 94 of the x,
  // followed by dots.
  const std::string longBroken = std::string("{\"a\": ").append(std::string(150, 'x')) + "}";
  struct Case {
    std::string file;
    int64_t stored;
    std::string error;
  } cases[] = {
      {"{\"a\":1}  {\"a\":2}\r\n\r\n\t{\"a\":3}\n", 3, ""},
      {"{\"a\":1}\n" + longBroken + "\n{\"a\":3}", 1,
       std::string("Unable to parse text ").append(longBroken.substr(0, 100)) + "..."},
      {"{\"a\":1} [1,2] {\"a\":3}", 1, "Unable to parse text [1,2] ..."},
      {"{\"a\":1} {\"a\":", 1, "Unable to parse text {\"a\":..."},
      {"", 0, ""},
  };
  // The objects before the first bad text stay stored and those after it are not read: of the
  // three in the second case only the first arrives. An object cut off by the end of the file is
  // an error too, while an empty file is a success with no documents.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string target = newDatabase(cli);
    Progress progress;
    const TCouchTransferResult r =
        importCouchDBJsonFile(&cli, nullptr, target, writeFile(c.file), &progress, 4);
    EXPECT_EQ(r.done, c.stored);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(documents(cli, target).size(), static_cast<size_t>(c.stored));
    // The guard is needed because back() on an empty vector is undefined, and an import that
    // stores nothing may have reported no progress.
    if (c.stored > 0) {
      EXPECT_EQ(progress.texts.back(), couchImportProgressText(c.stored));
    }
  }
  EXPECT_EQ(couchImportDoneText(3, "d"), "3 objects have been imported to the database d");
}

TEST_F(CouchDBTransfer, ImportStoresNewIdsAttachmentsAndTextUnchanged) {
  const std::string bytes = imageBytes();
  // One object with each kind of member the import treats in its own way: "_id" and "_rev" are not
  // taken over, "a.b" stays a single member despite its dot, and a text that starts with
  // "&base64;" becomes an attachment named after the member.
  const json object = {
      {"_id", "keep"},
      {"_rev", "1-0123456789abcdef0123456789abcdef"},
      {"name", "é and 中"},
      {"a.b", 1.5},
      {"photo.png", "&base64;" + base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())}};
  const std::string path = writeFile(object.dump(2) + "\r\n");
  const TCouchTransferResult r = importCouchDBJsonFile(&cli, nullptr, db, path, nullptr);
  EXPECT_EQ(r.error, "");
  ASSERT_EQ(r.done, 1);
  const std::vector<json> docs = documents(cli, db);
  ASSERT_EQ(docs.size(), 1u);
  const json& doc = docs[0];
  EXPECT_NE(doc["_id"], "keep");
  EXPECT_EQ(doc["name"], "é and 中");
  EXPECT_EQ(doc["a.b"], 1.5);
  EXPECT_FALSE(doc.contains("photo.png"));
  EXPECT_EQ(attachmentBytes(cli, db, doc["_id"].get<std::string>(), "photo.png"), bytes);
  // Importing the same file again stores every document again.
  EXPECT_EQ(importCouchDBJsonFile(&cli, nullptr, db, path, nullptr).done, 1);
  // The file's "_id" plays no part in where a document is stored, so the second import meets no
  // conflict and adds a second document.
  EXPECT_EQ(documents(cli, db).size(), 2u);
  // A file that cannot be opened stores nothing.
  EXPECT_NE(importCouchDBJsonFile(&cli, nullptr, db, (dir.path() / "none.jsn").string(), nullptr).error, "");
}

// The server is sent each object's own text: numbers beyond the model's
// digits, "1.10", "1E2", "-0.0" and escapes as the file writes them; only
// the members not sent ("_id", "_rev", "_attachments") are taken out.
TEST_F(CouchDBTransfer, ImportSendsEachObjectAsTheFileWritesIt) {
  std::string file;
  std::vector<std::string> expected;
  for (const rudo::test::CorpusValue& v : rudo::test::couchCorpus()) {
    if (!v.isJson || v.bytes.find("_attachments") != std::string::npos) continue;
    // The expected text below is cut after the first comma, which removes the id only if "_id" is
    // the first member.
    ASSERT_EQ(v.bytes.rfind("{\"_id\":", 0), 0u) << v.bytes;
    // Laid out with blanks and line breaks, as an export writes it.
    std::string laid;
    bool inString = false;
    for (size_t i = 0; i < v.bytes.size(); ++i) {
      const char c = v.bytes[i];
      laid += c;
      // A backslash takes the next character along unseen, so an escaped quote does not count as
      // the end of the string. Without this, line breaks would land inside texts and the file
      // would no longer be valid JSON.
      if (inString && c == '\\') laid += v.bytes[++i];
      else if (c == '"') inString = !inString;
      else if (!inString && c == ',') laid += "\r\n    ";
    }
    file += laid + "\r\n";
    // From {"_id":"x","n": 1} this makes {"n":1}: everything up to the first comma goes, a new
    // brace is put in front, and the blanks between the tokens are dropped.
    expected.push_back(std::string("{").append(compactJsonTokens(v.bytes.substr(v.bytes.find(',') + 1))));
  }
  // Guards against a pass with nothing compared, should the filter above skip nearly the whole
  // corpus.
  ASSERT_GE(expected.size(), 5u);
  rudo::test::TcpProxy proxy(port);
  THttpCli viaProxy;
  viaProxy.URL = std::string("http://127.0.0.1:").append(std::to_string(proxy.port()));
  const TCouchTransferResult r = importCouchDBJsonFile(&viaProxy, nullptr, db, writeFile(file), nullptr);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.done, static_cast<int64_t>(expected.size()));
  std::vector<std::string> bodies;
  const std::string wire = proxy.requests();
  // The recorded traffic is one long text. Each round finds a request line, then the blank line
  // that ends its header, and takes as many bytes after that as the header announces.
  for (size_t at = 0; (at = wire.find("POST /", at)) != std::string::npos; ++at) {
    const size_t head = wire.find("\r\n\r\n", at);
    std::string header = wire.substr(at, head - at);
    // Header names may be written in any letter case, so the header is lowered before the search;
    // the body is cut from the untouched text.
    for (char& c : header) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t length = header.find("content-length:");
    ASSERT_NE(length, std::string::npos);
    // The 4 skips the blank line's two line breaks and the 15 is the length of "content-length:".
    // stoul passes over the blank before the number and stops at the line end.
    std::string body = wire.substr(head + 4, std::stoul(header.substr(length + 15)));
    // Each document goes with an id of the import's own in the place of the
    // file's "_id".
    const std::regex ownId(R"(^\{"_id":"[0-9a-f]{32}",)");
    EXPECT_TRUE(std::regex_search(body, ownId)) << body;
    bodies.push_back(std::regex_replace(body, ownId, "{"));
  }
  // Comparing the vectors whole also checks that the documents are sent in the order of the file,
  // each of them once.
  EXPECT_EQ(bodies, expected);
  ASSERT_FALSE(bodies.empty());
  // The expected texts went through compactJsonTokens themselves, so these literals check the
  // spelling independently: a number turned into 1.1 or 100 on both sides would pass the
  // comparison above but fail here.
  for (const char* kept : {"123456789012345678901234567890", "\"price\":1.10", "\"exp\":1E2", "\"negzero\":-0.0",
                           "\"esc\":\"caf\\u00e9 \\/ x\""})
    EXPECT_NE(bodies[0].find(kept), std::string::npos) << kept;
}

// A server whose answers to the import's documents are lost on the way (no
// body, a body cut short, no answer within the time-out): each document is
// read back by its id, so every one is stored once and counted, and the
// import ends without an error.
TEST_F(CouchDBTransfer, AnImportWhoseAnswersAreLostStoresAndCountsEachDocumentOnce) {
  std::string file;
  // Each line comes out as {"_id":"x0","n":0}, with the number rising to 4. The "n" members
  // identify the documents afterwards, since their ids are replaced.
  for (int i = 0; i < 5; ++i) file += R"({"_id":"x)" + std::to_string(i) + R"(","n":)" + std::to_string(i) + "}\n";
  rudo::test::TcpProxy proxy(port);
  THttpCli viaProxy;
  viaProxy.URL = std::string("http://127.0.0.1:").append(std::to_string(proxy.port()));
  // The time-out has to be shorter than the 2000 for which the proxy holds an answer, or the third
  // kind of loss would be no more than a slow success.
  viaProxy.Timeout = 1;
  // Sets up the next lost answer from within the import: every progress call arms the proxy again
  // and returns true, so the import goes on. It keeps a reference to the proxy, which is declared
  // before it and therefore outlives it.
  struct Lost : IExportProgress {
    rudo::test::TcpProxy& proxy;
    std::string db;
    int n = 0;
    explicit Lost(rudo::test::TcpProxy& p, std::string d) : proxy(p), db(std::move(d)) {}
    bool exportProgress(int64_t, int64_t, int, const std::string&) override {
      arm();
      return true;
    }
    void arm() {
      const std::string part = "POST /" + db;
      // The counter walks through the three kinds in turn: calls 0, 1 and 2 give an empty body, a
      // cut body and a held answer, and call 3 starts again with the empty one.
      switch (n++ % 3) {
        case 0: proxy.shapeAnswerTo(part, rudo::test::TcpProxy::HttpAnswer::EmptyBody); break;
        case 1: proxy.shapeAnswerTo(part, rudo::test::TcpProxy::HttpAnswer::CutBody); break;
        default: proxy.holdAnswerTo(part, 2000); break;
      }
    }
  } lost(proxy, db);
  // The first document is sent before any document has been counted, so its lost answer has to be
  // armed by hand.
  lost.arm();
  const TCouchTransferResult r = importCouchDBJsonFile(&viaProxy, nullptr, db, writeFile(file), &lost);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.done, 5);
  // Read through the direct client, so an answer shape still armed in the proxy cannot disturb the
  // check. A document stored twice would show up as a repeated number in the list.
  const json all = json::parse(httpGetText(&cli, nullptr, "/" + db + "/_all_docs?include_docs=true"));
  std::vector<int> numbers;
  for (const json& row : all["rows"]) numbers.push_back(row["doc"]["n"].get<int>());
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 3, 4}));
}

// An attachment whose upload the server takes while its answer is lost: the
// import reads it back and counts the document once, without an error.
TEST_F(CouchDBTransfer, AnImportWhoseAttachmentAnswerIsLostCountsItsDocumentOnce) {
  rudo::test::TcpProxy proxy(port);
  THttpCli viaProxy;
  viaProxy.URL = std::string("http://127.0.0.1:").append(std::to_string(proxy.port()));
  viaProxy.Timeout = 1;
  const std::string bytes = imageBytes();
  const std::string file =
      json{{"name", "p"},
           {"photo.png", "&base64;" + base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())}}
          .dump();
  const std::vector<rudo::test::LostHttpAnswer> shapes = rudo::test::lostHttpAnswers(proxy, 2000);
  for (const auto& [name, arm] : shapes) {
    SCOPED_TRACE(name);
    const std::string target = newDatabase(cli);
    // Documents are sent with POST and attachments with PUT, so this pattern leaves the document's
    // own answer alone and hits only the upload. The database is new in each round, which is why
    // exactly one document is expected every time.
    arm("PUT /" + target);
    const TCouchTransferResult r = importCouchDBJsonFile(&viaProxy, nullptr, target, writeFile(file), nullptr);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.done, 1);
    const std::vector<json> docs = documents(cli, target);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(attachmentBytes(cli, target, docs[0]["_id"].get<std::string>(), "photo.png"), bytes);
  }
}

// ---- Export ------------------------------------------------------------------

TEST_F(CouchDBTransfer, ExportWritesTheChosenNumberOfDocumentsPageByPage) {
  addNumbered(1000);
  const std::string path = (dir.path() / "out.jsn").string();
  TCouchExportOptions options;
  options.path = path;
  options.pageSize = 100;
  options.allAttributes = true;
  for (int64_t rows : {5, 0}) {
    SCOPED_TRACE(rows);
    options.rows = rows;
    Progress progress;
    const TCouchTransferResult r = exportCouchDBDatabase(&cli, nullptr, db, options, &progress);
    EXPECT_EQ(r.error, "");
    // A row count of 0 stands for the whole database. With 5 the last document is n1004 with "n"
    // 4, with 0 it is n1999 with "n" 999; both runs write to the same path, so the second also
    // replaces a finished file.
    const int64_t expected = rows ? rows : 1000;
    EXPECT_EQ(r.written, expected);
    EXPECT_EQ(progress.texts.back(), exportProgressText(expected, expected));
    const std::vector<json> docs = fileDocuments(path);
    ASSERT_EQ(docs.size(), static_cast<size_t>(expected));
    EXPECT_EQ(docs.back()["_id"], std::string("n").append(std::to_string(1000 + expected - 1)));
    EXPECT_EQ(docs.back()["n"], expected - 1);
  }
  // Four blanks per level, CR LF, members as read.
  std::ifstream in(path, std::ios::binary);
  std::string first;
  // Reading up to the first closing brace gives the whole first object, because the numbered
  // documents have no nested ones.
  std::getline(in, first, '}');
  // Eight characters are the brace, CR, LF, four blanks and the quote that opens the first member.
  EXPECT_EQ(first.substr(0, 8), "{\r\n    \"");
  EXPECT_NE(first.find(",\r\n    \"_id\":\"n1000\""), std::string::npos) << first;

  // The whole view in one request, and a cancel: the file is as the
  // complete export before left it.
  options.pageSize = 0;
  Progress cancelling;
  cancelling.cancelAt = 7;
  // The cancel comes at row 7, yet the file still holds 1000 documents: what a cancelled export
  // has written so far does not take the place of the earlier file.
  const TCouchTransferResult r = exportCouchDBDatabase(&cli, nullptr, db, options, &cancelling);
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(fileDocuments(path).size(), 1000u);
}

// Another client removes a document already read and adds one before and
// one after the place the export or copy has read to, while it runs: every
// document present for the whole run is written exactly once (a page at an
// offset would have left out the document after the removed one and shown
// one twice after the added one), and the one added after the place is read
// too.
TEST_F(CouchDBTransfer, ExportAndCopyWriteEachDocumentOnceWhileAnotherClientChangesTheDatabase) {
  for (const bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "copy" : "export");
    const std::string source = newDatabase(cli);
    json docs = json::array();
    for (int i = 0; i < 10; ++i)
      docs.push_back({{"_id", std::string("n").append(std::to_string(1000 + i))}, {"n", i}});
    addDocuments(cli, source, docs);
    // The callback runs in the middle of a transfer that is using cli, so the changes go through a
    // client of their own.
    THttpCli otherClient;
    otherClient.URL = cli.URL;
    struct Changing : IExportProgress {
      THttpCli* on;
      std::string database;
      bool exportProgress(int64_t rows, int64_t, int, const std::string&) override {
        // With n1000 to n1002 already read, removing n1000 moves every later document up by one. A
        // next page taken at offset 3 would begin with n1004 and miss n1003.
        if (rows == 2) {  // n1000 and n1001 read, n1002 read on the same page
          const json doc = json::parse(httpGetText(on, nullptr, "/" + database + "/n1000"));
          EXPECT_EQ(jsonErrorText(httpDeleteText(
                        on, nullptr, "/" + database + "/n1000?rev=" + doc["_rev"].get<std::string>())),
                    "");
        }
        // m0999 sorts before everything read so far and n2000 after it. The first must not appear
        // in the result and the second must, so 11 documents are expected: the ten from the start,
        // n1000 among them, and n2000.
        if (rows == 5) {
          EXPECT_EQ(jsonErrorText(httpPutText(on, nullptr, "/" + database + "/m0999", R"({"n":-1})",
                                              "application/json")),
                    "");
          EXPECT_EQ(jsonErrorText(httpPutText(on, nullptr, "/" + database + "/n2000", R"({"n":100})",
                                              "application/json")),
                    "");
        }
        return true;
      }
    } changing;
    changing.on = &otherClient;
    changing.database = source;
    std::vector<json> written;
    // Both branches feed the same check: a copy is read back from its target database, an export
    // from its file.
    if (copy) {
      const std::string target = newDatabase(cli);
      const TCouchTransferResult r =
          copyCouchDBDatabase(&cli, nullptr, source, &cli, nullptr, target, {{"n", true}}, 3, &changing);
      EXPECT_EQ(r.error, "");
      EXPECT_EQ(r.written, 11);
      written = documents(cli, target);
    } else {
      TCouchExportOptions options;
      options.path = (dir.path() / "changing.jsn").string();
      options.pageSize = 3;
      options.allAttributes = true;
      const TCouchTransferResult r = exportCouchDBDatabase(&cli, nullptr, source, options, &changing);
      EXPECT_EQ(r.error, "");
      EXPECT_EQ(r.written, 11);
      written = fileDocuments(options.path);
    }
    std::vector<int> numbers;
    for (const json& d : written) numbers.push_back(d["n"].get<int>());
    // The copies have new ids, so the order in which they are read back says nothing; sorting
    // leaves gaps and repeats as the only differences that can show.
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 100}));
  }
}

TEST_F(CouchDBTransfer, ExportKeepsTheCheckedAttributesAndInlinesTheAttachment) {
  const std::string bytes = imageBytes();
  // The id is written encoded because addWithAttachment puts it straight into the path; the
  // document is stored, and expected below, as "a b".
  addWithAttachment(cli, db, "a%20b", {{"n", 1}, {"name", "é 中"}, {"nested", {{"x", 1}}}}, "photo.png",
                    bytes);
  addWithAttachment(cli, db, "c", {{"n", 2}, {"name", "plain"}}, "photo.png", bytes);
  addDocuments(cli, db, json::array({{{"_id", "d"}, {"N", 3}}}));
  const std::string path = (dir.path() / "out.jsn").string();
  TCouchExportOptions options;
  options.path = path;
  options.pageSize = 2;
  // The attachment is chosen by its file name, like any other attribute. It then appears as a
  // member of that name, and the "_attachments" stubs are left out.
  options.attributes = {{"_id", true},   {"_rev", false},     {"n", true},
                        {"name", false}, {"photo.png", true}, {"nested", true}};
  Progress progress;
  TCouchTransferResult r = exportCouchDBDatabase(&cli, nullptr, db, options, &progress);
  EXPECT_EQ(r.error, "");
  std::vector<json> docs = fileDocuments(path);
  ASSERT_EQ(docs.size(), 3u);
  EXPECT_EQ(docs[0]["_id"], "a b");
  EXPECT_EQ(docs[0]["nested"], json({{"x", 1}}));
  EXPECT_FALSE(docs[0].contains("name"));
  EXPECT_FALSE(docs[0].contains("_rev"));
  EXPECT_FALSE(docs[0].contains("_attachments"));
  const std::string inlined = docs[0]["photo.png"].get<std::string>();
  // The 8 characters of "&base64;" mark the text as an attachment, the same form that the import
  // turns back into one, and have to be cut off before decoding.
  ASSERT_EQ(inlined.rfind("&base64;", 0), 0u);
  const std::vector<uint8_t> decoded = base64Decode(inlined.substr(8));
  EXPECT_EQ(std::string(decoded.begin(), decoded.end()), bytes);
  EXPECT_EQ(docs[2].size(), 2u);  // "_id" and "N": the list's lookup ignores letter case
  EXPECT_EQ(docs[2]["N"], 3);

  // Every entry unchecked: nothing written, the progress still runs to the end.
  for (auto& a : options.attributes) a.second = false;
  // Cleared so that the last text checked below can only come from the second run.
  progress.texts.clear();
  r = exportCouchDBDatabase(&cli, nullptr, db, options, &progress);
  EXPECT_EQ(r.written, 0);
  EXPECT_EQ(progress.texts.back(), exportProgressText(3, 3));
  // The documents were read but none had a member left to write, so the file exists and is empty.
  // An export from a database without documents makes no file at all.
  EXPECT_EQ(std::filesystem::file_size(path), 0u);

  // All attributes: the stubs and the text come along.
  options.allAttributes = true;
  // The attribute list still has every entry unchecked, so this shows that allAttributes overrules
  // it.
  r = exportCouchDBDatabase(&cli, nullptr, db, options, nullptr);
  docs = fileDocuments(path);
  ASSERT_EQ(docs.size(), 3u);
  EXPECT_EQ(docs[0]["name"], "é 中");
  EXPECT_TRUE(docs[0].contains("_attachments"));
  EXPECT_TRUE(docs[0].contains("_rev"));
}

// The corpus's documents as stored and made large, exported with every
// attribute and imported back into an empty database: the same documents,
// members, values and types (the ids are the import's own). (The records
// with attachments are left out: an export inlines the first only.)
TEST_F(CouchDBTransfer, TheCorpusMadeLargeComesBackFromItsExport) {
  // The paddings are 0, 5120 and 40960 bytes. The larger two both exceed the 4096 passed to the
  // import below, so the same documents are tried in small and in large sizes.
  for (const size_t padding : {size_t{0}, size_t{5} << 10, size_t{40} << 10}) {
    SCOPED_TRACE(padding);
    const std::string source = newDatabase(cli), target = newDatabase(cli);
    for (const rudo::test::CorpusValue& v : rudo::test::couchCorpus()) {
      if (!v.isJson || v.bytes.find("_attachments") != std::string::npos) continue;
      const std::string text = padding ? rudo::test::largeCouchRecord(v, padding).bytes : v.bytes;
      ASSERT_EQ(jsonErrorText(httpPostText(&cli, nullptr, "/" + source, text, "application/json")), "");
    }
    TCouchExportOptions options;
    options.path = (dir.path() / "corpus.jsn").string();
    options.allAttributes = true;
    options.pageSize = 3;
    const TCouchTransferResult exported = exportCouchDBDatabase(&cli, nullptr, source, options, nullptr);
    ASSERT_EQ(exported.error, "");
    const TCouchTransferResult imported = importCouchDBJsonFile(&cli, nullptr, target, options.path, nullptr, 4096);
    EXPECT_EQ(imported.error, "");
    // Reduces a database to a sorted list of document texts. Ids and revisions are dropped because
    // the import assigns new ones, and sorting is needed because new ids also mean a new order.
    // The json type here keeps the order of members, so a changed order would count as a
    // difference.
    auto contents = [&](const std::string& name) {
      std::vector<std::string> out;
      for (json doc : documents(cli, name)) {
        doc.erase("_id");
        doc.erase("_rev");
        out.push_back(doc.dump());
      }
      std::sort(out.begin(), out.end());
      return out;
    };
    const std::vector<std::string> before = contents(source);
    EXPECT_GE(before.size(), 7u);
    EXPECT_EQ(imported.done, static_cast<int64_t>(before.size()));
    EXPECT_EQ(contents(target), before);
  }
}

// A document of large texts (blanks at the ends, "&quot;", CR LF), a list
// of 3,000 numbers and 100 nested levels, exported and imported back into
// an empty database, comes back with the same members, values and types.
// (The import stores a text that starts with "&base64;" or holds control
// characters as the document's attachment: those members are left out.)
TEST_F(CouchDBTransfer, AHostileDocumentComesBackFromItsExport) {
  const std::string source = newDatabase(cli), target = newDatabase(cli);
  std::string text = rudo::test::couchHostileDocument(R"("_id":"hostile")");
  for (const char* member : {",\"ctl\":", ",\"b64\":"}) {
    const size_t at = text.find(member);
    // Erases from the comma before the member up to the next comma, so that ,"ctl":"x","n":1
    // becomes ,"n":1. This relies on the member being there, on its value holding no comma and on
    // another member following it.
    text.erase(at, text.find(',', at + 1) - at);
  }
  ASSERT_EQ(jsonErrorText(httpPostText(&cli, nullptr, "/" + source, text, "application/json")), "");
  TCouchExportOptions options;
  options.path = (dir.path() / "hostile.jsn").string();
  options.allAttributes = true;
  const TCouchTransferResult exported = exportCouchDBDatabase(&cli, nullptr, source, options, nullptr);
  ASSERT_EQ(exported.error, "");
  const TCouchTransferResult imported = importCouchDBJsonFile(&cli, nullptr, target, options.path, nullptr);
  EXPECT_EQ(imported.error, "");
  EXPECT_EQ(imported.done, 1);
  const std::vector<json> stored = documents(cli, source), back = documents(cli, target);
  ASSERT_EQ(stored.size(), 1u);
  ASSERT_EQ(back.size(), 1u);
  json want = stored[0], got = back[0];
  for (json* doc : {&want, &got}) {
    doc->erase("_id");
    doc->erase("_rev");
  }
  // Converted to the plain json type first, which sorts members by name: unlike the comparison of
  // ordered_json, this one ignores the order of members and looks at names, values and types only.
  EXPECT_TRUE(nlohmann::json(got) == nlohmann::json(want)) << got.dump().substr(0, 300);
}

// An export whose write fails part way (a full disk) says why and leaves
// the file under its name as it was, with no temporary file beside it.
TEST_F(CouchDBTransfer, AnExportOnAFullDiskLeavesTheFileAsItWas) {
  addDocuments(cli, db, json::array({{{"_id", "a"}, {"n", 1}}, {{"_id", "b"}, {"n", 2}}, {{"_id", "c"}, {"n", 3}}}));
  TCouchExportOptions options;
  options.path = (dir.path() / "out.jsn").string();
  options.allAttributes = true;
  options.pageSize = 1;
  {
    // The stream has its own block so that the old text is flushed and the file closed before the
    // export starts.
    std::ofstream old(options.path, std::ios::binary);
    old << "the file as it was";
  }
  TCouchTransferResult r;
  {
    // The limit of 60 bytes makes a write fail part way through the three documents. It lives in
    // this block only, so that the checks after it run without the limit.
    rudo::test::FileSizeLimit limit(60);
    r = exportCouchDBDatabase(&cli, nullptr, db, options, nullptr);
  }
  EXPECT_EQ(r.error.rfind("The file cannot be written: " + options.path + " (File too large)", 0), 0u) << r.error;
  std::ifstream in(options.path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the file as it was");
  // The folder belongs to this test alone, so a single entry means that only out.jsn is left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

// The two outcomes are told apart by their field: an empty database is no failure and fills info,
// a missing one fills error. Neither creates the file.
TEST_F(CouchDBTransfer, ExportOfAnEmptyOrMissingDatabaseMakesNoFile) {
  TCouchExportOptions options;
  options.path = (dir.path() / "out.jsn").string();
  options.allAttributes = true;
  TCouchTransferResult r = exportCouchDBDatabase(&cli, nullptr, db, options, nullptr);
  EXPECT_EQ(r.info, "There is nothing to export because no documents loaded from the database " + db);
  EXPECT_FALSE(std::filesystem::exists(options.path));
  r = exportCouchDBDatabase(&cli, nullptr, "missing_db", options, nullptr);
  EXPECT_NE(r.error, "");
  EXPECT_FALSE(std::filesystem::exists(options.path));
}

// ---- Copy --------------------------------------------------------------------

json connection(const std::string& host, int port, const std::string& protocol = "http") {
  return {{"dbtype", "CouchDB"}, {"protocol", protocol}, {"host", host}, {"port", port}, {"user", ""}};
}

TEST_F(CouchDBTransfer, CopyChecksAndTheSameDatabaseInAnotherSpelling) {
  const std::string own = connection("127.0.0.1", 5984).dump();
  // The same server as in lower, with the port as text, blanks around the host, capitals in it and
  // no protocol.
  const std::string spaced = R"({ "port" : "5984", "host" : " LocalHost ", "dbtype" : "CouchDB" })";
  const std::string lower = connection("localhost", 5984).dump();
  const TCouchAttributeList some = {{"a", false}, {"b", true}};
  // Each case changes one thing in an otherwise valid request. The last two use the same database
  // name on purpose: another port or another protocol makes it another server, so the copy is
  // allowed.
  struct Case {
    TCouchAttributeList attributes;
    std::string source, targetConnection, target;
    std::string message;
  } cases[] = {
      {{{"a", false}}, "s", own, "t", "No document attributes specified to copy."},
      {{}, "s", own, "t", "No document attributes specified to copy."},
      {some, " ", own, "t", "Source CouchDB database name is not specified."},
      {some, "s", " ", "t", "Target CouchDB connection is not specified."},
      {some, "s", own, "  ", "Target CouchDB database name is not specified."},
      {some, "s", own, " s ", "Source and target databases must be different."},
      {some, "s", own, "t", ""},
      {some, "s", connection("127.0.0.1", 5985).dump(), "s", ""},
      {some, "s", connection("127.0.0.1", 5984, "https").dump(), "s", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(couchCopyCheck(c.attributes, c.source, own, c.targetConnection, c.target), c.message);
  }
  // Written differently: member order, blanks, letter case, the port as text, no protocol.
  EXPECT_TRUE(sameCouchDBDatabase(lower, "db", spaced, " db"));
  // Blanks around a database name are ignored, but its letter case counts, in contrast to the
  // host's.
  EXPECT_FALSE(sameCouchDBDatabase(lower, "db", spaced, "DB"));

  // Only the first two rows can be targets. The third is of another type, and the last is dropped
  // because its description cannot be parsed, although it carries "CouchDB" as well.
  const std::vector<TConnListRow> rows = {connListRow(own),
                                          connListRow(connection("h2", 7000).dump()),
                                          connListRow(R"({"dbtype":"MongoDB","host":"m","port":27017})"),
                                          {"x", "1", "CouchDB", "", "not json"}};
  const std::vector<TCouchTargetConnection> targets = couchTargetConnections(rows);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].caption, "127.0.0.1:5984");
  EXPECT_EQ(targets[0].description, own);
  EXPECT_EQ(targets[1].caption, "h2:7000");
}

TEST_F(CouchDBTransfer, CopiesIntoAnotherDatabaseAndToAnotherServer) {
  const std::string bytes = imageBytes();
  // The ids put this document first, and it alone supplies the attribute names. The later ones
  // test what that leaves open: "DROP" in another letter case, "late" as a name not in the list,
  // and a document with nothing but an unchecked member.
  addWithAttachment(cli, db, "first", {{"a.b", 1}, {"keep", "é"}, {"drop", true}}, "photo.jpg", bytes);
  addDocuments(cli, db,
               json::array({{{"_id", "second"}, {"keep", 2}, {"DROP", 3}, {"late", 4}},
                            {{"_id", "third"}, {"drop", 5}}}));
  std::vector<std::string> names;
  ASSERT_TRUE(couchCopyAttributes(&cli, nullptr, db, names));
  // "_id" and "_rev" are not offered for copying, and "DROP" and "late" are missing because only
  // the second document has them.
  EXPECT_EQ(names, (std::vector<std::string>{"a.b", "keep", "drop", "_attachments"}));
  const TCouchAttributeList attributes = {
      {"a.b", true}, {"keep", true}, {"drop", false}, {"_attachments", true}};

  THttpCli other;
  other.URL = std::string("http://127.0.0.1:").append(std::to_string(rudo::test::peerPort("couchdb2")));
  struct Target {
    THttpCli* on;
    // The same copy goes once to the source's own server and once to the second peer, so the
    // attachment has to travel between servers as well.
    std::string name;
  } targets[] = {{&cli, newDatabase(cli)}, {&other, newDatabase(other)}};
  for (const Target& t : targets) {
    SCOPED_TRACE(t.name);
    Progress progress;
    TCouchTransferResult r =
        copyCouchDBDatabase(&cli, nullptr, db, t.on, nullptr, t.name, attributes, 2, &progress);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.done, 3);
    // done counts the documents read and written those stored, so the two differ by the document
    // that had only "drop".
    EXPECT_EQ(r.written, 2);  // the third had nothing left
    ASSERT_FALSE(progress.texts.empty());
    EXPECT_EQ(progress.texts.back(), "Copy Progress :: 3 of 3 documents copied.");
    std::vector<json> docs = documents(*t.on, t.name);
    ASSERT_EQ(docs.size(), 2u);
    for (const json& d : docs) {
      EXPECT_FALSE(d.contains("drop"));
      // An unchecked name removes a member whatever its letter case, so "drop" in the list also
      // keeps "DROP" out.
      EXPECT_FALSE(d.contains("DROP"));
      EXPECT_NE(d["_id"], "first");
      EXPECT_NE(d["_id"], "second");
      if (d.contains("a.b")) {
        EXPECT_EQ(d["a.b"], 1);
        EXPECT_EQ(d["keep"], "é");
        EXPECT_FALSE(d.contains("photo.jpg"));
        EXPECT_EQ(attachmentBytes(*t.on, t.name, d["_id"].get<std::string>(), "photo.jpg"), bytes);
      } else {
        EXPECT_EQ(d["late"], 4);  // a name the first document lacks is copied
      }
    }
    // Copying twice doubles the target.
    r = copyCouchDBDatabase(&cli, nullptr, db, t.on, nullptr, t.name, attributes, 0, nullptr);
    EXPECT_EQ(r.error, "");
    // Each run gives the copies new ids, so two more documents join the two from the first run
    // instead of replacing them.
    EXPECT_EQ(documents(*t.on, t.name).size(), 4u);
  }

  // An empty source, and a target that refuses the documents.
  const std::string empty = newDatabase(cli);
  TCouchTransferResult r =
      copyCouchDBDatabase(&cli, nullptr, empty, &other, nullptr, "x", attributes, 2, nullptr);
  // Nothing to copy is reported in info and not as an error, as with the export.
  EXPECT_EQ(r.info, "There is nothing to copy because no documents loaded from the database " + empty);
  r = copyCouchDBDatabase(&cli, nullptr, db, &other, nullptr, "no_such_db", attributes, 2, nullptr);
  // The source has documents this time, so the missing target is met when the first one is to be
  // stored, and the count stays at 0.
  EXPECT_EQ(r.error.rfind("Data import error: ", 0), 0u) << r.error;
  EXPECT_EQ(r.done, 0);
}

}  // namespace
