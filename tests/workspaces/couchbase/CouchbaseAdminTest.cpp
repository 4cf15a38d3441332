/*
 * Checks creating, dropping, flushing and compacting Couchbase buckets, from the form a user fills
 * in to the error text shown for a server's reply. The first test needs no server: it changes one
 * form step by step and compares the check messages, the encoded form and the wording for made-up
 * replies. The fixture's test sends the same texts over HTTP to a test server and confirms the
 * results through the bucket list, a view count and real logins on the data port. Its steps build
 * on one another, since buckets made early are flushed, compacted and dropped later.
 */
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "access/couch/CouchException.h"
#include "access/couch/CouchDBHelpers.h"
#include "access/couch/CouchbaseHelpers.h"
#include "access/couch/HttpHelpers.h"
#include "platform/http/HttpCli.h"
#include "platform/net/TcpSocket.h"
#include "support/PeerEnv.h"
#include "workspaces/couch/core/CouchbaseAdmin.h"
#include "workspaces/couch/core/CouchbasePosting.h"

namespace {

using json = nlohmann::ordered_json;
using rudo::test::peerPort;
using rudo::test::peerValue;

// One form is changed from step to step, so each expectation depends on the assignments before it.
// The name is trimmed when sent (" sales " becomes "sales"), the password is not.
TEST(CouchbaseBucketForm, ChecksAndTheFormAsSent) {
  TCouchbaseBucketForm form;
  EXPECT_EQ(couchbaseBucketFormCheck(form), "Bucket name is not specified.");
  form.name = " sales ";
  EXPECT_EQ(couchbaseBucketFormCheck(form), "");
  // Without authentication the form carries proxyPort and no password; the Sasl form further down
  // carries saslPassword and no proxyPort.
  EXPECT_EQ(couchbaseBucketFormText(form),
            "name=sales&bucketType=couchbase&authType=none&flushEnabled=0&ramQuotaMB=100&replicaIndex=0"
            "&replicaNumber=1&threadsNumber=2&proxyPort=20000");
  form.authType = "Sasl";
  form.password1 = " pw ";
  // The second password is still empty, and that is reported as a missing password, not as a
  // mismatch.
  EXPECT_EQ(couchbaseBucketFormCheck(form), "Please specify bucket password.");
  form.password2 = "other";
  EXPECT_EQ(couchbaseBucketFormCheck(form), "Passwords do not match.");
  form.password2 = "pw";  // the same password trimmed is another one
  EXPECT_EQ(couchbaseBucketFormCheck(form), "Passwords do not match.");
  form.password2 = " pw ";
  form.type = "Memcached";
  form.flushEnabled = form.replicaIndex = true;
  EXPECT_EQ(couchbaseBucketFormCheck(form), "");
  EXPECT_EQ(couchbaseBucketFormText(form),
            "name=sales&bucketType=memcached&authType=sasl&flushEnabled=1&ramQuotaMB=100&replicaIndex=1"
            "&replicaNumber=1&threadsNumber=2&saslPassword=+pw+");
  // Form encoding turns a blank into "+" and works on UTF-8 bytes, so "é" becomes the two escapes
  // %C3%A9.
  EXPECT_EQ(formEncode("a&b=c d%é"), "a%26b%3Dc+d%25%C3%A9");
  // In a path a blank must be %20, and the slash is escaped so that the name stays one path
  // segment.
  EXPECT_EQ(couchbaseBucketPath("a b/c"), "/pools/default/buckets/a%20b%2Fc");

  // The three last fields are the expected error texts, where an empty one means success. A null
  // flush text means that case is not checked for flushing.
  struct Case {
    int status;
    const char* body;
    const char* create;
    const char* drop;
    const char* flush;
  };
  // The same status means different things to each action: 202 is a success for create but an
  // error for drop and flush, and 404 is a success for drop only. The flush text ends with a blank
  // and the reply's body, hence the trailing blank when the body is empty. For create, a JSON
  // "errors" object is listed as name:text, each entry closed by a carriage return.
  const Case cases[] = {
      {200, "", "", "", ""},
      {202, "", "", "Unable to drop bucket. Error code: 202 Accepted", "Unable to flush bucket. Error code: 202 Accepted "},
      {404, "Requested resource not found.", "Unable to create bucket. Error code: 404 Not Found", "",
       "Unable to flush bucket. Error code: 404 Not Found Requested resource not found."},
      {400, R"({"errors":{"name":"taken","ramQuotaMB":"too small"}})",
       "Unable to create bucket. Errors: \rname:taken\rramQuotaMB:too small\r",
       "Unable to drop bucket. Error code: 400 Bad Request", nullptr},
  };
  // Matched to the cases by index, so a new case needs its reason phrase here at the same
  // position.
  const char* reasons[] = {"OK", "Accepted", "Not Found", "Bad Request"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const THttpReply reply{c.status, reasons[i], c.body};
    EXPECT_EQ(couchbaseCreateError(reply), c.create) << c.status;
    EXPECT_EQ(couchbaseDropError(reply), c.drop) << c.status;
    if (c.flush) { EXPECT_EQ(couchbaseFlushError(reply), c.flush) << c.status; }
  }
  EXPECT_EQ(couchbaseCompactError({500, "Internal Server Error", ""}),
            "Unable to compact bucket. Error code: 500 Internal Server Error");
}

class CouchbaseAdmin : public ::testing::Test {
 protected:
  // Process id and counter go into the bucket names, so that runs and tests sharing one server do
  // not meet each other's buckets.
  void SetUp() override {
    cli.URL = std::string("http://127.0.0.1:").append(std::to_string(peerPort("couchbase")));
    suite = std::string("a").append(std::to_string(getpid())) +
            std::string("_").append(std::to_string(++counter));
  }
  // Sent a single time because creating is not repeatable: a second send after a success would be
  // answered with "already exists".
  THttpReply create(const TCouchbaseBucketForm& form) {
    return httpSendOnce(&cli, nullptr, "POST", "/pools/default/buckets", couchbaseBucketFormText(form),
                        "application/x-www-form-urlencoded");
  }
  json buckets() { return json::parse(httpGetText(&cli, nullptr, "/pools/default/buckets")); }
  bool listed(const std::string& name) {
    for (const json& b : buckets())
      if (b["name"] == name) return true;
    return false;
  }
  // Counts the rows of a temporary view using the default map function. Views are served on
  // another port than the bucket administration, hence the client of its own.
  int count(const std::string& bucket) {
    THttpCli view;
    view.URL = "http://127.0.0.1:" + peerValue("couchbase", "restport");
    int skip = 0;
    return static_cast<int>(
        json::parse(queryCouchbaseTempView(&view, nullptr, bucket, "", defaultMapFunction(), 0, skip, false))["rows"]
            .size());
  }

  THttpCli cli;
  std::string suite;
  // Static because the test framework builds a new fixture object for each test; a plain member
  // would start from 0 every time.
  static inline int counter = 0;
};

TEST_F(CouchbaseAdmin, CreatesDropsFlushesAndCompacts) {
  // A name and a password holding "&" and "=" arrive whole.
  TCouchbaseBucketForm sasl;
  // Sent without escaping, this name would end at "&" and the rest would be read as a proxyPort
  // field.
  sasl.name = suite + "&proxyPort=1";
  sasl.authType = "Sasl";
  sasl.password1 = sasl.password2 = "p&w=1";
  THttpReply reply = create(sasl);
  EXPECT_EQ(reply.status, 202);
  EXPECT_EQ(couchbaseCreateError(reply), "");
  EXPECT_TRUE(listed(suite + "&proxyPort=1"));
  // The test server hands back the last form it received, which is compared with the text as built
  // here.
  EXPECT_EQ(httpGetText(&cli, nullptr, "/_peer/lastform"), couchbaseBucketFormText(sasl));
  EXPECT_EQ(bucketDataPort(&cli, nullptr, suite + "&proxyPort=1"), 11211);

  // A password with blanks at its ends is the bucket's password as typed:
  // the login takes it so, and not trimmed.
  TCouchbaseBucketForm spaced;
  spaced.name = suite + "spaced";
  spaced.authType = "Sasl";
  spaced.password1 = spaced.password2 = " p w ";
  ASSERT_EQ(couchbaseCreateError(create(spaced)), "");
  // Makes logins addressed to 11211 reach the test server's data port. The setting outlives this
  // block, so it is put back after the loop.
  setCouchbaseBinaryDialPort(std::atoi(rudo::test::peerValue("couchbase", "dataport").c_str()));
  for (const auto& [password, accepted] : {std::pair{" p w ", true}, std::pair{"p w", false}}) {
    TcpSocket unused;
    TCouchbaseWriter writer(unused);
    // A refused login throws, so the flag lets one check cover both the accepted and the refused
    // password.
    bool opened = true;
    try {
      writer.open("127.0.0.1", 11211, spaced.name, password, 5000);
    } catch (const ECouchException&) {
      opened = false;
    }
    EXPECT_EQ(opened, accepted) << "\"" << password << "\"";
  }
  setCouchbaseBinaryDialPort(11211);

  // A taken name: the server's errors, once (no resend).
  reply = create(sasl);
  EXPECT_EQ(couchbaseCreateError(reply),
            "Unable to create bucket. Errors: \rname:Bucket with given name already exists\r");

  // A "None" bucket with flush: its own data port; flush empties it.
  TCouchbaseBucketForm plain;
  plain.name = suite;
  plain.flushEnabled = true;
  plain.proxyPort = "0";
  ASSERT_EQ(couchbaseCreateError(create(plain)), "");
  // The form asked for port 0, so the port actually in use has to be read back from the server.
  const int port = bucketDataPort(&cli, nullptr, suite);
  ASSERT_NE(port, 11211);
  {
    TcpSocket tcp;
    TCouchbaseWriter writer(tcp);
    writer.open("127.0.0.1", port, suite, "", 5000);
    writer.add("d1", R"({"n":1})");
    writer.add("d2", R"({"n":2})");
  }
  EXPECT_EQ(count(suite), 2);
  reply = httpSendOnce(&cli, nullptr, "POST", couchbaseBucketPath(suite) + "/controller/doFlush", "",
                       "application/json");
  EXPECT_EQ(couchbaseFlushError(reply), "");
  EXPECT_EQ(count(suite), 0);
  reply = httpSendOnce(&cli, nullptr, "POST", couchbaseBucketPath("other") + "/controller/doFlush", "",
                       "application/json");
  // Only the start is compared, as the server's own words follow it.
  EXPECT_EQ(couchbaseFlushError(reply).rfind("Unable to flush bucket. Error code: 400 Bad Request ", 0), 0u)
      << couchbaseFlushError(reply);
  reply = httpSendOnce(&cli, nullptr, "POST", couchbaseBucketPath(suite + "_none") + "/controller/doFlush", "",
                       "application/json");
  EXPECT_EQ(couchbaseFlushError(reply).rfind("Unable to flush bucket. Error code: 404", 0), 0u);

  reply = httpSendOnce(&cli, nullptr, "POST", couchbaseBucketPath(suite) + "/controller/compactBucket", "",
                       "application/json");
  EXPECT_EQ(couchbaseCompactError(reply), "");

  // A RAM quota below 100.
  TCouchbaseBucketForm small;
  small.name = suite + "_small";
  // One below the limit. The form check is not called here, so the refusal comes from the server.
  small.ramQuota = "99";
  EXPECT_EQ(couchbaseCreateError(create(small)),
            "Unable to create bucket. Errors: \rramQuotaMB:RAM quota cannot be less than 100 MB\r");

  // Drop: gone from the list; a second drop finds nothing (404, not an error).
  for (const std::string& name : {suite, suite + "&proxyPort=1"}) {
    reply = httpSendOnce(&cli, nullptr, "DELETE", couchbaseBucketPath(name));
    EXPECT_EQ(reply.status, 200);
    EXPECT_FALSE(listed(name));
  }
  reply = httpSendOnce(&cli, nullptr, "DELETE", couchbaseBucketPath(suite));
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(couchbaseDropError(reply), "");
}

}  // namespace
