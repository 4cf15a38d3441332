/*
 * Exercises the CouchDB helpers against a live server: paging through views, server checks,
 * database information, and the import and fetch of documents with attachments. The fixture
 * creates one database per test and talks to it through a THttpCli whose URL is the server's root,
 * so the paths passed to the helpers start with the database name. Failures come back in three
 * ways that the tests keep apart: an error answer to be read with jsonErrorText, a false or empty
 * result, or an ECouchException. Two tests at the end need no server and check text functions
 * alone.
 */
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "access/bson/BSONObject.h"
#include "access/bson/Base64.h"
#include "access/couch/CouchDBHelpers.h"
#include "access/couch/CouchException.h"
#include "access/couch/CouchErrorDialog.h"
#include "access/couch/HttpHelpers.h"
#include "platform/http/SslHttpCli.h"
#include "support/PeerEnv.h"

namespace {

using json = nlohmann::ordered_json;

// A fresh database on the CouchDB peer holding documents n0 .. n<count-1>
// with their number in "n".
class CouchDB : public ::testing::Test {
 protected:
  void SetUp() override {
    cli.URL = std::string("http://127.0.0.1:").append(std::to_string(rudo::test::peerPort("couchdb")));
    // The running number and the test's name keep the databases of one run apart. CouchDB wants a
    // database name to begin with a letter and to hold no capitals, hence the "t" in front and the
    // lower-casing below.
    db = std::string("t").append(std::to_string(++counter)) + "_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : db) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // An empty error text means success. The name must be new to the server, since creating an
    // existing database is refused with file_exists.
    ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + db, "", "application/json")), "");
  }

  // Ids start at n100 so that their text order is their number order: 25 documents give n100 to
  // n124, whereas n2 would sort after n10. This holds up to 900 documents.
  void addDocuments(int count) {
    json docs = json::array();
    for (int i = 0; i < count; ++i)
      docs.push_back({{"_id", std::string("n").append(std::to_string(100 + i))}, {"n", i}});
    const std::string answer = httpPostText(&cli, nullptr, "/" + db + "/_bulk_docs", json{{"docs", docs}}.dump(),
                                            "application/json");
    ASSERT_EQ(jsonErrorText(answer), "") << answer;
  }

  // Lists the ids that begin with "_design/". Tests expect an empty list after a "_temp_view"
  // query, which shows that the helper cleaned up after itself.
  std::vector<std::string> designDocuments() {
    const json all = json::parse(httpGetText(&cli, nullptr, "/" + db + "/_all_docs"));
    std::vector<std::string> out;
    for (const auto& row : all["rows"])
      if (row["id"].get<std::string>().rfind("_design/", 0) == 0) out.push_back(row["id"]);
    return out;
  }

  // Takes "n" out of each row's value, so the view must emit whole documents and the answer must
  // be a successful one with "rows".
  static std::vector<int> numbers(const std::string& answer) {
    std::vector<int> out;
    const json parsed = json::parse(answer);
    for (const auto& row : parsed["rows"]) out.push_back(row["value"]["n"]);
    return out;
  }

  THttpCli cli;
  std::string db;
  // Static because the test framework builds a new fixture object for each test; a plain member
  // would start at 0 every time.
  static inline int counter = 0;
};

// The body of a view as JSON, keyed by id, so rows come in the order in which addDocuments
// numbered them.
const std::string kAllDocs = R"({ "map" : "function(doc) { emit(doc._id, doc); }" })";

TEST_F(CouchDB, PagesThroughATemporaryViewAndLeavesNoDesignDocument) {
  addDocuments(25);
  int skip = 0;
  const std::string path = "/" + db + "/_temp_view?";  // nothing after "?"
  std::vector<int> seen;
  for (int page = 0; page < 3; ++page) {
    const std::vector<int> got = numbers(queryCouchDBView(&cli, nullptr, path, kAllDocs, 10, skip, false));
    EXPECT_EQ(got.size(), page < 2 ? 10u : 5u);
    seen.insert(seen.end(), got.begin(), got.end());
    // skip moves on by the limit and not by the rows received: the last page brings 5 rows, yet
    // skip goes from 20 to 30.
    EXPECT_EQ(skip, 10 * (page + 1));
  }
  std::vector<int> all(25);
  for (int i = 0; i < 25; ++i) all[i] = i;
  EXPECT_EQ(seen, all);
  // Starting at 30 of 25 rows is no error, just an empty page.
  EXPECT_TRUE(numbers(queryCouchDBView(&cli, nullptr, path, kAllDocs, 10, skip, false)).empty());

  // without a limit: every row, and skip goes back to 0
  EXPECT_EQ(numbers(queryCouchDBView(&cli, nullptr, path, kAllDocs, 0, skip, false)).size(), 25u);
  EXPECT_EQ(skip, 0);
  EXPECT_TRUE(designDocuments().empty());
}

TEST_F(CouchDB, RunsAMapFunctionWithViewParameters) {
  addDocuments(12);
  const std::string evens =
      R"({ "map" : "function(doc) { if (doc.n % 2 == 0) emit(doc.n, doc); }" })";
  int skip = 1;
  const std::string answer =
      queryCouchDBView(&cli, nullptr, "/" + db + "/_temp_view?descending=true", evens, 3, skip, false);
  // The even numbers downwards are 10, 8, 6, 4, 2, 0; skip 1 passes over 10 and the limit of 3
  // takes 8, 6, 4. skip then becomes 1 + 3 = 4.
  EXPECT_EQ(numbers(answer), (std::vector<int>{8, 6, 4}));
  EXPECT_EQ(skip, 4);

  const std::string counting = R"({ "map" : "function(doc) { emit(doc._id, null); }", "reduce" : "_count" })";
  // The reduce turns the 12 rows into a single one. skip enters as 4 from the call before, but
  // with a limit of 0 that one row still arrives.
  const json reduced = json::parse(queryCouchDBView(&cli, nullptr, "/" + db + "/_temp_view", counting, 0, skip, false));
  EXPECT_EQ(reduced["rows"][0]["value"], 12);
  EXPECT_TRUE(designDocuments().empty());
}

TEST_F(CouchDB, AFailedPageKeepsSkipAndStillRemovesTheDesignDocument) {
  addDocuments(3);
  int skip = -1;  // refused by the server
  std::vector<std::string> shown;
  setCouchErrorDialog([&](const std::string& text) { shown.push_back(text); });
  const std::string answer = queryCouchDBView(&cli, nullptr, "/" + db + "/_temp_view", kAllDocs, 10, skip, true);
  EXPECT_EQ(jsonErrorText(answer).rfind("Error: query_parse_error. Reason: ", 0), 0u) << answer;
  // Had the helper advanced skip before looking at the answer, this would be 9, and a retry would
  // start at the wrong row.
  EXPECT_EQ(skip, -1);
  EXPECT_TRUE(designDocuments().empty());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], jsonErrorText(answer));

  // a worker thread never shows a dialog, whatever it asks for
  std::thread worker([&] {
    // The thread gets a client of its own with the same URL, so that the two threads share no
    // connection state.
    THttpCli own;
    own.URL = cli.URL;
    int s = 0;
    queryCouchDBView(&own, nullptr, "/nodb_here/_temp_view", kAllDocs, 10, s, true);
  });
  // The join comes before shown is read again; the dialog handler writes to that vector.
  worker.join();
  EXPECT_EQ(shown.size(), 1u);
  // The handler refers to the local vector, so it is taken out before the vector goes away.
  setCouchErrorDialog({});
}

TEST_F(CouchDB, RefusedRequestsGiveTheServersErrorLine) {
  int skip = 0;
  // A path that names an existing view takes no map function, hence the empty text. skip stays 0
  // on the refusal instead of moving to 5.
  const std::string answer = queryCouchDBView(&cli, nullptr, "/nodb_here/_all_docs", "", 5, skip, false);
  EXPECT_EQ(jsonErrorText(answer), "Error: not_found. Reason: no_db_file");
  EXPECT_EQ(skip, 0);

  // SetUp has created this database already, so the second PUT is the conflict.
  const std::string conflict = httpPutText(&cli, nullptr, "/" + db, "", "application/json");
  EXPECT_EQ(jsonErrorText(conflict), "Error: file_exists. Reason: The database could not be created.");
}

TEST_F(CouchDB, ChecksServerAndDatabase) {
  std::string message = "old";
  // An empty database name asks about the server alone; with a name, blanks around it are dropped
  // before the check.
  EXPECT_TRUE(checkCouchDBServer(&cli, nullptr, "", message));
  EXPECT_TRUE(checkCouchDBServer(&cli, nullptr, " " + db + " ", message));
  EXPECT_TRUE(designDocuments().empty());
  EXPECT_FALSE(checkCouchDBServer(&cli, nullptr, "nodb_here", message));
  // This message has no full stop after the error code, unlike the text jsonErrorText makes of the
  // same answer.
  EXPECT_EQ(message, "Error: not_found Reason: no_db_file");

  THttpCli closed;
  closed.URL = "http://127.0.0.1:1";
  EXPECT_FALSE(checkCouchDBServer(&closed, nullptr, "", message));
  EXPECT_EQ(message.rfind("Error: ", 0), 0u) << message;
}

TEST_F(CouchDB, ReadsDatabaseInformation) {
  addDocuments(42);
  // Numbers come back as text. An empty result covers an unknown member, a member the server left
  // out and a missing database alike, so callers cannot tell these apart.
  EXPECT_EQ(getCouchDBInfoValue(&cli, nullptr, db, "doc_count"), "42");
  EXPECT_EQ(getCouchDBInfoValue(&cli, nullptr, db, "db_name"), db);
  EXPECT_EQ(getCouchDBInfoValue(&cli, nullptr, db, "update_seq"), "");  // not one of the members offered
  EXPECT_EQ(getCouchDBInfoValue(&cli, nullptr, db, "disk_size"), "");   // not sent by this server
  EXPECT_NE(getCouchDBInfoValue(&cli, nullptr, db, "instance_start_time"), "");
  EXPECT_EQ(getCouchDBInfoValue(&cli, nullptr, "nodb_here", "doc_count"), "");
}

// Gives 261 bytes: 3 in front, the values 0 to 255 once each, and 2 behind. Any step that trims,
// stops at a zero byte or converts text would change them.
std::string allBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return " \r\n" + bytes + "\t ";  // blanks and line breaks at both ends too
}

std::string base64Text(const std::string& bytes) {
  return "&base64;" + base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Cuts off the 8 characters of "&base64;" without checking them; a shorter text makes substr
// throw.
std::string decodeBase64Text(const std::string& text) {
  const std::vector<uint8_t> bytes = base64Decode(text.substr(8));
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(CouchDB, ImportsAnAttachmentAndReadsItBackByteForByte) {
  const std::string bytes = allBytes();
  json object = {{"_id", "old"}, {"_rev", "1-abc"}, {"name", "pic"}, {"my photo/1", base64Text(bytes)}, {"n", 5}};
  ASSERT_TRUE(importCouchDBDocument(&cli, nullptr, db, object));

  // stored as a new document without those members, the bytes as its attachment
  const json all = json::parse(httpGetText(&cli, nullptr, "/" + db + "/_all_docs?include_docs=true"));
  ASSERT_EQ(all["rows"].size(), 1u);
  const json stored = all["rows"][0]["doc"];
  // The "_id" and "_rev" of the source belong to another database's document, so the import drops
  // them and the new document gets its own id.
  EXPECT_NE(stored["_id"], "old");
  EXPECT_EQ(stored["name"], "pic");
  EXPECT_FALSE(stored.contains("my photo/1"));
  ASSERT_TRUE(stored["_attachments"].contains("my photo/1"));
  EXPECT_EQ(couch_detail::httpGetBytes(&cli, nullptr,
                                       "/" + db + "/" + stored["_id"].get<std::string>() + "/my%20photo%2F1"),
            bytes);

  // and back as a row document: the attachment is a "&base64;" member of its name
  const IBSONObject doc = fetchCouchDBRowDocument("src", &cli, nullptr, nullptr, db, defaultMapFunction(), "", 10, 0, 0,
                                                  true);
  // The first argument of the fetch becomes the prefix of the member paths, so "name" is found as
  // "src.name".
  ASSERT_NE(doc->Find("src.my photo/1"), nullptr);
  EXPECT_EQ(decodeBase64Text(doc->Find("src.my photo/1")->GetAsString()), bytes);
  EXPECT_EQ(doc->Find("src.name")->GetAsString(), "pic");
  EXPECT_EQ(doc->Find("src.n")->GetAsInt64(), 5);
  EXPECT_EQ(doc->Find("src._attachments"), nullptr);
}

TEST_F(CouchDB, ImportsRawBinaryTextAndRefusesWhatCannotBeStored) {
  // The value holds control bytes and carries no "&base64;" mark; the import is still expected to
  // store it as an attachment called "blob".
  const std::string raw = std::string("a\x01b\x02", 4);
  ASSERT_TRUE(importCouchDBDocument(&cli, nullptr, db, json{{"title", "t"}, {"blob", raw}}));
  const json all = json::parse(httpGetText(&cli, nullptr, "/" + db + "/_all_docs"));
  const std::string id = all["rows"][0]["id"];
  EXPECT_EQ(couch_detail::httpGetBytes(&cli, nullptr, "/" + db + "/" + id + "/blob"), raw);

  // JSON that is no object is turned down with false, while a refusal by the server raises
  // ECouchException with a prefix in front of the server's error line.
  EXPECT_FALSE(importCouchDBDocument(&cli, nullptr, db, json::array({1, 2})));
  try {
    importCouchDBDocument(&cli, nullptr, "nodb_here", json{{"a", 1}});
    FAIL() << "no exception";
  } catch (const ECouchException& e) {
    EXPECT_STREQ(e.what(), "Data import error: Error: not_found. Reason: no_db_file");
  }
}

TEST_F(CouchDB, FetchesRowDocuments) {
  addDocuments(3);
  THttpCli nowhere;  // a given row list needs no request
  nowhere.URL = "http://127.0.0.1:1";
  const json rows = json::parse(R"([{"id":"a","value":{"_id":"a","x":"v&quot;q","e":"  "}},{"id":"b","value":7}])");
  const IBSONObject first = fetchCouchDBRowDocument("", &nowhere, nullptr, &rows, db, "", "", 0, 0, 0, true);
  EXPECT_EQ(first->Find("x")->GetAsString(), "v&quot;q");
  EXPECT_EQ(first->Find("e"), nullptr);  // blank, left out with ignore-nulls
  // The list has two rows, so row index 5 gives an empty document. Index 1 exists but its value is
  // the number 7, which is no document, and that throws.
  EXPECT_EQ(fetchCouchDBRowDocument("", &nowhere, nullptr, &rows, db, "", "", 0, 0, 5, true)->Count(), 0);
  EXPECT_THROW(fetchCouchDBRowDocument("", &nowhere, nullptr, &rows, db, "", "", 0, 0, 1, true), ECouchException);

  // row 2 of the page at skip 1: the fourth document does not exist
  const std::string evens = "function(doc) { emit(doc.n, doc); }";
  // This map function emits each document under its number. Skip 1 with limit 2 gives a page of n
  // = 1 and n = 2, and row index 1 of that page is n = 2.
  const IBSONObject third = fetchCouchDBRowDocument("p", &cli, nullptr, nullptr, db, evens, "", 2, 1, 1, false);
  EXPECT_EQ(third->Find("p.n")->GetAsInt64(), 2);
  EXPECT_EQ(fetchCouchDBRowDocument("p", &cli, nullptr, nullptr, db, evens, "", 2, 1, 2, false)->Count(), 0);
  try {
    fetchCouchDBRowDocument("", &cli, nullptr, nullptr, "nodb_here", evens, "", 2, 0, 0, false);
    FAIL() << "no exception";
  } catch (const ECouchException& e) {
    EXPECT_STREQ(e.what(), "Error: not_found. Reason: no_db_file");
  }
}

// An answer that is no JSON comes back unchanged, while JSON without a usable "rev" gives an empty
// text.
TEST(CouchDBText, RevisionText) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {R"({"ok":true,"id":"x"})", ""},
      {R"({"ok":true,"id":"x","rev":"1-abc"})", "1-abc"},
      {R"({"rev":""})", ""},
      {R"(["rev"])", ""},
      {"revision, but no JSON", "revision, but no JSON"},
  };
  for (const auto& [answer, expected] : cases) EXPECT_EQ(jsonRevisionText(answer), expected) << answer;
  EXPECT_EQ(defaultMapFunction(), "function(doc) { emit(doc._id, doc); }");
}

// One call removes one member at most: "PHOTO" matches both "photo" and "Photo", and the later one
// goes. The other members keep their order.
TEST(CouchDBText, DeleteJsonMemberRemovesTheLastMatchInAnyCase) {
  json doc = json::parse(R"({"photo":1,"x":2,"Photo":3,"y":4})");
  deleteJsonMember(doc, "PHOTO");
  EXPECT_EQ(doc.dump(), R"({"photo":1,"x":2,"y":4})");
  deleteJsonMember(doc, "none");
  EXPECT_EQ(doc.dump(), R"({"photo":1,"x":2,"y":4})");
}

}  // namespace
