/*
 * Runs the Couchbase helpers against a local peer that offers an admin port, a view port, a data
 * port and a direct memcached port. The fixture gives each test its own mark; documents stored
 * through the data port carry it, and the map function selects them by it, so view answers hold
 * that test's rows alone. Failures are armed over the admin port before a store, and results are
 * read back from memcached directly. Retry waits go into shared vectors instead of being slept
 * through, so a test that checks several stores must clear them in between.
 */
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "access/bson/BSONObject.h"
#include "access/couch/CouchErrorDialog.h"
#include "access/couch/CouchbaseClient.h"
#include "access/couch/CouchException.h"
#include "access/couch/CouchbaseHelpers.h"
#include "access/couch/HttpHelpers.h"
#include "platform/http/SslHttpCli.h"
#include "platform/net/TcpSocket.h"
#include "support/PeerEnv.h"

namespace {

using json = nlohmann::ordered_json;
using rudo::test::peerPort;
using rudo::test::peerValue;

// Text that is not a number becomes 0 instead of raising an error, so a bad setting surfaces
// later, as a failing connection or comparison.
int peerInt(const char* key) { return std::atoi(peerValue("couchbase", key).c_str()); }

// The Couchbase peer shares its memcached with other tests, so every test
// marks its documents and selects them by that mark.
class Couchbase : public ::testing::Test {
 protected:
  void SetUp() override {
    admin.URL = std::string("http://127.0.0.1:").append(std::to_string(peerPort("couchbase")));
    view.URL = std::string("http://127.0.0.1:").append(std::to_string(peerInt("restport")));
    // The process id keeps parallel runs apart and the counter keeps tests within one process
    // apart: the second test of process 4711 gets "s4711_2".
    suite = std::string("s").append(std::to_string(getpid())) +
            std::string("_").append(std::to_string(++counter));
    data.connect("127.0.0.1", peerInt("dataport"), 5000);
  }

  // Adding 100 keeps the suffix at three digits for i from 0 to 899, so text order equals numeric
  // order there. From i = 900 on this breaks: "_1000" sorts between "_100" and "_101".
  std::string key(int i) const { return suite + std::string("_").append(std::to_string(100 + i)); }

  void addDocuments(int count) {
    // The number n equals the index behind the key, so the n values of an answer show which rows
    // came back and in what order.
    for (int i = 0; i < count; ++i)
      couch_detail::storeCouchbaseText(data, json{{"suite", suite}, {"n", i}}.dump(), key(i), noWait);
  }

  // Emitting meta.id as the key makes the view sort by document key, and emitting the whole
  // document puts n where numbers() looks for it. The mark holds just letters, digits and an
  // underscore, so it needs no escaping inside the quotes.
  std::string mapFunction() const {
    return "function(doc, meta) { if (doc.suite == '" + suite + "') emit(meta.id, doc); }";
  }

  // The next `times` stores of the key get this reply (text protocol) or
  // status (binary protocol) from the data port.
  void failNext(const std::string& k, int times, const std::string& reply, int status = 0) {
    const json order{{"key", k}, {"times", times}, {"reply", reply}, {"status", status}};
    // A failed ASSERT leaves this helper alone; the calling test runs on.
    ASSERT_EQ(httpPostText(&admin, nullptr, "/_peer/fail", order.dump(), "application/json"), R"({"ok":true})");
  }

  // Reads over a fresh connection to memcached itself, past the data port where failures are
  // armed, so it shows what was really stored. A hit is a header line, the data and a closing END;
  // a miss is END alone. The data is read as one line, so values must hold no line break.
  std::string memcachedValue(const std::string& k) {
    TcpSocket direct;
    direct.connect("127.0.0.1", peerInt("memcachedport"), 5000);
    direct.writeAll("get " + k + "\r\n");
    const std::string head = direct.readLine();
    if (head == "END") return "(missing)";
    const std::string value = direct.readLine();
    direct.readLine();
    return value;
  }

  // Keeps the order of the rows. An answer that is plain error text makes the parser throw, which
  // fails the test.
  static std::vector<int> numbers(const std::string& answer) {
    std::vector<int> out;
    const json parsed = json::parse(answer);
    for (const auto& row : parsed["rows"]) out.push_back(row["value"]["n"]);
    return out;
  }

  THttpCli admin, view;
  TcpSocket data;
  std::string suite;
  std::vector<int> waits;
  std::vector<std::string> reasons;  // the server's reason of each wait
  TCouchbaseRetryWait noWait = [](int, const std::string&) {};
  // Returns at once, so even the longest retry series costs no time.
  TCouchbaseRetryWait record = [this](int s, const std::string& reason) {
    waits.push_back(s);
    reasons.push_back(reason);
  };
  // Static because gtest builds a new fixture object for every test; an ordinary member would
  // start at 0 each time and repeat the mark.
  static inline int counter = 0;
};

TEST_F(Couchbase, PagesATemporaryViewToTheEnd) {
  addDocuments(7);
  int skip = 0;
  std::vector<int> seen;
  // Seven documents in pages of three give 3, 3 and 1 rows. skip is read and then advanced by the
  // page size, not by the rows received, so it ends at 9.
  for (int page = 0; page < 3; ++page) {
    const std::string answer = queryCouchbaseTempView(&view, nullptr, "default", "", mapFunction(), 3, skip, false);
    const std::vector<int> got = numbers(answer);
    EXPECT_EQ(got.size(), page < 2 ? 3u : 1u) << answer;
    seen.insert(seen.end(), got.begin(), got.end());
    EXPECT_EQ(skip, 3 * (page + 1));
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  // Offset 9 lies past the seven rows; that gives an empty row list, not an error.
  EXPECT_TRUE(numbers(queryCouchbaseTempView(&view, nullptr, "default", "", mapFunction(), 3, skip, false)).empty());

  // every row at once, with the view's own parameters first; skip goes back to 0
  const std::string all =
      queryCouchbaseTempView(&view, nullptr, "default", " descending=true ", mapFunction(), 0, skip, false);
  EXPECT_EQ(numbers(all), (std::vector<int>{6, 5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(skip, 0);
}

// An error must leave skip where it was, so the caller can ask for the same page again. With the
// last argument true the error text also goes to the dialog hook.
TEST_F(Couchbase, AFailedPageIsNotSkippedOver) {
  addDocuments(2);
  std::vector<std::string> shown;
  setCouchErrorDialog([&](const std::string& text) { shown.push_back(text); });
  int skip = 0;
  const std::string answer =
      queryCouchbaseTempView(&view, nullptr, "default", "startkey=notjson", mapFunction(), 10, skip, true);
  EXPECT_EQ(jsonErrorText(answer), "Error: query_parse_error. Reason: Invalid value for json: \"notjson\"");
  EXPECT_EQ(skip, 0);
  // The hook gets the same text that jsonErrorText makes of the answer, and gets it once.
  EXPECT_EQ(shown, std::vector<std::string>{jsonErrorText(answer)});

  // the design document is refused: the routine ends there
  const std::string refused = queryCouchbaseTempView(&view, nullptr, "nobucket", "", mapFunction(), 10, skip, true);
  EXPECT_EQ(jsonErrorText(refused), "Error: not_found. Reason: no_couchbase_bucket_exists");
  EXPECT_EQ(shown.size(), 2u);
  // The hook holds a reference to the local vector, so it must be removed before the test returns.
  setCouchErrorDialog({});
}

// The bucket check asks for one row however large the bucket: without
// paging the caller's own limit and skip stand; paging replaces them.
TEST_F(Couchbase, TheBucketCheckReceivesOneRowOfALargeBucket) {
  addDocuments(1000);
  // The peer reports on the latest view request, so this must be called before another query is
  // made.
  auto lastView = [&] { return json::parse(httpGetText(&admin, nullptr, "/_peer/lastview")); };
  std::string message;
  EXPECT_TRUE(checkCouchbaseBucket(&view, nullptr, "", message)) << message;
  json last = lastView();
  EXPECT_EQ(last["rows"], 1) << last.dump();
  // A lower bound, because documents of other tests may be in the same bucket.
  EXPECT_GE(last["total_rows"], 1000);
  EXPECT_EQ(last["query"], "limit=1&stale=false");

  // keys sort as text: ..._100, ..._1000, ..._1001, ...
  int skip = 7;
  // Page size 0 turns paging off: the incoming 7 is ignored and reset to 0, and stale=ok is
  // replaced by stale=false. In text order the rows are n = 0, 900, 901, 902, 903, so skipping
  // three and taking two gives 902 and 903.
  const std::string own =
      queryCouchbaseTempView(&view, nullptr, "default", "limit=2&skip=3&stale=ok", mapFunction(), 0, skip, false);
  EXPECT_EQ(numbers(own), (std::vector<int>{902, 903}));
  EXPECT_EQ(skip, 0);
  EXPECT_EQ(lastView()["query"], "limit=2&skip=3&stale=false");

  // The call before left skip at 0, so a page of four starts at the first row: 0, 900, 901, 902.
  // The caller's limit and skip are dropped from the query.
  const std::string page =
      queryCouchbaseTempView(&view, nullptr, "default", "limit=2&skip=3", mapFunction(), 4, skip, false);
  EXPECT_EQ(numbers(page), (std::vector<int>{0, 900, 901, 902}));
  EXPECT_EQ(skip, 4);
  EXPECT_EQ(lastView()["query"], "stale=false&limit=4&skip=0");

  TcpSocket direct;
  direct.connect("127.0.0.1", peerInt("memcachedport"), 5000);
  std::string deletes;
  for (int i = 0; i < 1000; ++i) deletes += "delete " + key(i) + " noreply\r\n";
  // The deletes ask for no reply, so the answer to version is the first line to come back.
  // Commands on one connection run in order, so that answer also means the deletes are done.
  direct.writeAll(deletes + "version\r\n");
  EXPECT_EQ(direct.readLine().rfind("VERSION", 0), 0u);
}

TEST_F(Couchbase, ChecksBuckets) {
  // Starts non-empty to show that a successful check clears it.
  std::string message = "old";
  EXPECT_TRUE(checkCouchbaseBucket(&view, nullptr, "", message));
  EXPECT_EQ(message, "");
  EXPECT_TRUE(checkCouchbaseBucket(&view, nullptr, " other ", message));
  EXPECT_FALSE(checkCouchbaseBucket(&view, nullptr, "nobucket", message));
  EXPECT_EQ(message, "Error: not_found. Reason: no_couchbase_bucket_exists");
}

TEST_F(Couchbase, CountsDocuments) {
  addDocuments(4);
  THttpCli nowhere;  // a limit in the parameters needs no request
  nowhere.URL = "http://127.0.0.1:1";
  EXPECT_EQ(bucketDocumentCount(&nowhere, nullptr, "default", "limit=1"), 1);
  // The parameter name matches in any case and blanks around the number are dropped.
  EXPECT_EQ(bucketDocumentCount(&nowhere, nullptr, "default", "stale=ok&LIMIT= 250 &skip=0"), 250);
  // Neither "abc" nor 0 counts as a limit, so the server is asked for the real count.
  EXPECT_GE(bucketDocumentCount(&admin, nullptr, "default", "limit=abc"), 4);
  EXPECT_GE(bucketDocumentCount(&admin, nullptr, "default", "limit=0"), 4);
  EXPECT_EQ(bucketDocumentCount(&admin, nullptr, "nobucket", ""), 0);  // "Requested resource not found."
  // An unknown bucket counts as 0, but an unreachable server throws.
  EXPECT_THROW(bucketDocumentCount(&nowhere, nullptr, "default", ""), ECouchException);
}

TEST_F(Couchbase, FindsTheDataPort) {
  EXPECT_EQ(bucketDataPort(&admin, nullptr, " default "), peerInt("dataport"));
  // This bucket yields the literal 11211, memcached's standard port, instead of a port from the
  // peer's settings.
  EXPECT_EQ(bucketDataPort(&admin, nullptr, "zeroport"), 11211);
  THttpCli nowhere;
  nowhere.URL = "http://127.0.0.1:1";
  try {
    bucketDataPort(&nowhere, nullptr, "default");
    FAIL() << "no exception";
  } catch (const ECouchException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Error: ", 0), 0u) << e.what();
  }
}

TEST_F(Couchbase, TextStoreRetriesTemporaryFailures) {
  const std::string k = key(1);
  // Two failures are armed, so the third attempt succeeds after two waits.
  failNext(k, 2, "SERVER_ERROR temporary failure");
  EXPECT_TRUE(couch_detail::storeCouchbaseText(data, "0123456789", k, record));
  EXPECT_EQ(waits, (std::vector<int>{1, 1}));
  EXPECT_EQ(reasons, (std::vector<std::string>(2, "SERVER_ERROR temporary failure")));
  EXPECT_EQ(memcachedValue(k), "0123456789");

  waits.clear();
  failNext(k, 11, "SERVER_ERROR proxy downstream timeout");
  try {
    couch_detail::storeCouchbaseText(data, "x", k, record);
    FAIL() << "no exception";
  } catch (const ECouchException& e) {
    EXPECT_STREQ(e.what(),
                 "Encountered server error: SERVER_ERROR proxy downstream timeout failed to insert data after 10 "
                 "attempts.");
  }
  // The waits are the factorials 0! to 9!. Eleven armed failures are enough to outlast all ten.
  EXPECT_EQ(waits, (std::vector<int>{1, 1, 2, 6, 24, 120, 720, 5040, 40320, 362880}));
  // The value of the earlier store survives the failed one.
  EXPECT_EQ(memcachedValue(k), "0123456789");
}

TEST_F(Couchbase, BinaryStoreRetriesTemporaryFailures) {
  Tcouchbaseclient client;
  client.LoadServerList(std::vector<std::string>{"127.0.0.1:" + peerValue("couchbase", "dataport") + " secure@s3cret"});
  // The client must load its server list, log in and authenticate, in that order, before it can
  // store.
  ASSERT_TRUE(client.LogIn());
  ASSERT_TRUE(client.Auth());

  const std::string k = key(4);
  failNext(k, 3, "", 134);
  EXPECT_TRUE(storeCouchbaseDocument(nullptr, &client, R"({"n":4})", k, record));
  EXPECT_EQ(waits, (std::vector<int>{1, 1, 2}));
  EXPECT_EQ(reasons, (std::vector<std::string>(3, "Temporary failure")));
  EXPECT_EQ(memcachedValue("bkt~secure~" + k), R"({"n":4})");  // the bucket's own keys

  waits.clear();
  failNext(k, 11, "", 134);
  try {
    storeCouchbaseDocument(nullptr, &client, "x", k, record);
    FAIL() << "no exception";
  } catch (const ECouchException& e) {
    EXPECT_STREQ(e.what(), "Encountered server error: Temporary failure failed to insert data after 10 attempts.");
  }
  EXPECT_EQ(waits.size(), 10u);

  waits.clear();
  // Status 2 is final, unlike 134: the store throws at once without a wait.
  failNext(k, 1, "", 2);
  try {
    storeCouchbaseDocument(nullptr, &client, "x", k, record);
    FAIL() << "no exception";
  } catch (const ECouchException& e) {
    EXPECT_STREQ(e.what(), "Key exists");
  }
  EXPECT_TRUE(waits.empty());
  EXPECT_EQ(memcachedValue("bkt~secure~" + k), R"({"n":4})");  // the bucket's own keys

  // the text protocol when there is no binary client
  EXPECT_TRUE(storeCouchbaseDocument(&data, nullptr, "plain", key(5), record));
  EXPECT_EQ(memcachedValue(key(5)), "plain");
}

TEST_F(Couchbase, FetchesRowDocuments) {
  addDocuments(3);
  THttpCli client;
  const std::string viewUrl = view.URL;
  client.URL = admin.URL;  // the routine moves the client to the view URL
  // The numbers are page size 2, skip 1 and row 0, which picks n = 1. The prefix "src" goes in
  // front of the field names.
  const IBSONObject doc =
      fetchCouchbaseRowDocument("src", &client, nullptr, nullptr, viewUrl, " default ", mapFunction(), "", 2, 1, 0, true);
  EXPECT_EQ(client.URL, viewUrl);
  EXPECT_EQ(doc->Find("src.n")->GetAsInt64(), 1);
  EXPECT_EQ(doc->Find("src.id")->GetAsString(), key(1));  // the row id, as text
  // Skipping two of three documents leaves one row, so row index 1 is past the end and gives an
  // empty object.
  EXPECT_EQ(fetchCouchbaseRowDocument("", &client, nullptr, nullptr, viewUrl, "default", mapFunction(), "", 2, 2, 1,
                                      true)
                ->Count(),
            0);
  EXPECT_THROW(fetchCouchbaseRowDocument("", &client, nullptr, nullptr, viewUrl, "nobucket", mapFunction(), "", 2, 0,
                                         0, true),
               ECouchException);

  const json rows = json::parse(R"([{"id":"42","value":{"a":1}},{"id":"007","value":{"a":2}},)"
                                R"({"id":"5","value":{"a":3,"id":"own"}},{"id":"x","value":[1]}])");
  // Rows handed in replace the query. The id "42" becomes an integer, "007" stays text because a
  // number would lose its zeros, an id inside the value wins over the row id, and a value that is
  // not an object throws.
  auto row = [&](int i) {
    return fetchCouchbaseRowDocument("", &client, nullptr, &rows, viewUrl, "default", "", "", 0, 0, i, true);
  };
  EXPECT_EQ(row(0)->Find("id")->ValueType(), bvtInt64);
  EXPECT_EQ(row(0)->Find("id")->GetAsInt64(), 42);
  EXPECT_EQ(row(1)->Find("id")->GetAsString(), "007");
  EXPECT_EQ(row(2)->Find("id")->GetAsString(), "own");
  EXPECT_THROW(row(3), ECouchException);
}

TEST_F(Couchbase, TextStoreReplies) {
  const std::pair<const char*, const char*> cases[] = {
      {"stored", ""},
      {"NOT_STORED", "Value with key: @ already exists."},
      {"SERVER_ERROR out of memory storing object", "Encountered server error: SERVER_ERROR out of memory storing object"},
      {"CLIENT_ERROR bad data chunk", "Encountered client error: CLIENT_ERROR bad data chunk"},
      {"EXISTS", "EXISTS"},
  };
  for (const auto& [reply, expected] : cases) {
    const std::string k = key(2);
    failNext(k, 1, reply);
    std::string error;
    try {
      EXPECT_TRUE(couch_detail::storeCouchbaseText(data, "v", k, record));
    } catch (const ECouchException& e) {
      error = e.what();
    }
    std::string want = expected;
    // The @ in an expected text marks where the key belongs.
    if (const size_t at = want.find('@'); at != std::string::npos) want.replace(at, 1, k);
    EXPECT_EQ(error, want) << reply;
  }
  // None of these replies is retried, not even the out of memory SERVER_ERROR.
  EXPECT_TRUE(waits.empty());
  // The text protocol separates fields by blanks and commands by line breaks, so such keys would
  // garble the command.
  for (const std::string bad : {"a b", "a\r\nb", ""}) {
    EXPECT_THROW(couch_detail::storeCouchbaseText(data, "v", bad, record), ECouchException) << bad;
  }
  // One more store shows that replies still pair up with commands after the errors and refused
  // keys.
  EXPECT_TRUE(couch_detail::storeCouchbaseText(data, "still in step", key(3), record));
}

}  // namespace
