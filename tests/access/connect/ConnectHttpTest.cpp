/*
 * Runs the CouchDB and Couchbase connectors against live peer servers whose ports come from the
 * test environment. A test builds a JSON description, changes single settings and passes its text
 * to the connector, which fills one of two client pointers, for plain or for TLS connections.
 * Success is checked by the client's URL and the absence of dialogs, failure by the exact message
 * and by both pointers being empty. Couchbase has two addresses, the admin URL from "port" and the
 * view URL from "restport".
 */
#include <nlohmann/json.hpp>

#include "ConnectTestSupport.h"
#include "access/connect/Connectors.h"
#include "access/couch/CouchErrorDialog.h"
#include "access/couch/HttpHelpers.h"
#include "platform/http/HttpCli.h"
#include "platform/http/SslHttpCli.h"
#include "support/PeerEnv.h"

namespace {

using connect_test::CapturedDialogs;
using connect_test::expectFailure;
using rudo::test::peerPort;
using rudo::test::peerValue;
using json = nlohmann::ordered_json;

// The blanks around the host are deliberate: the URLs expected below have none, so the connector
// has to trim it.
json couchdb(int port, const std::string& protocol = "http") {
  return json{{"dbtype", "CouchDB"}, {"protocol", protocol}, {"host", " 127.0.0.1 "}, {"port", port},
              {"user", ""},          {"password", ""},       {"proxyhost", ""},        {"proxyport", 0},
              {"proxyuser", ""},     {"proxypwd", ""},       {"proxyauthtype", "None"}};
}

json couchbase(const std::string& peer) {
  json d = couchdb(peerPort(peer));
  d["dbtype"] = "Couchbase";
  d["protocol"] = "HTTP";  // letter case ignored for Couchbase
  // ordered_json keeps the order of insertion, so erasing "proxyhost" and adding it again moves it
  // behind "restport". The connector must therefore find settings by name and not by place.
  d.erase("proxyhost");
  d["restport"] = std::stoi(peerValue(peer, "restport"));
  d["proxyhost"] = "";
  return d;
}

TEST(ConnectCouchDB, GivesAPlainClientOnTheServersBaseUrl) {
  std::unique_ptr<THttpCli> cli;
  std::unique_ptr<TSslHttpCli> cliSsl;
  CapturedDialogs dialogs;
  json d = couchdb(peerPort("couchdb"));
  // As a double the port is dumped with a decimal part, such as 5984.0, yet the URL must end in
  // the bare integer.
  d["port"] = static_cast<double>(peerPort("couchdb"));  // printed without decimals
  ASSERT_TRUE(connectCouchDB(d.dump(), cli, cliSsl, true, &dialogs));
  ASSERT_TRUE(cli);
  EXPECT_FALSE(cliSsl);
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(cli->URL, std::string("http://127.0.0.1:").append(std::to_string(peerPort("couchdb"))));
  EXPECT_TRUE(cli->NoCache);
  EXPECT_EQ(cli->ServerAuth, THttpAuth::None);
  // A real request shows that the client works after the connector has returned it; an empty error
  // text means the answer held no error.
  const std::string welcome = httpGetText(cli.get(), nullptr, "/");
  EXPECT_FALSE(welcome.empty());
  EXPECT_EQ(jsonErrorText(welcome), "");
}

TEST(ConnectCouchDB, FailuresGiveTheirMessages) {
  const int closed = connect_test::closedPort();
  const std::string closedUrl = std::string("http://127.0.0.1:").append(std::to_string(closed));
  // The script server answers every request of this path with an empty body,
  // which the request helpers report as a null response.
  json empty = couchdb(peerPort("httpscript"));
  // The host carries its own port, a path and an open query, so what the connector appends,
  // ":port" and the request path, falls into the value of x and the script path stays intact. It
  // has no blanks around it, because emptyUrl below reuses it as it stands.
  empty["host"] =
      std::string("127.0.0.1:").append(std::to_string(peerPort("httpscript"))) + "/empty/connect/1000?x=";
  const std::string emptyUrl = "http://" + empty["host"].get<std::string>() +
                               std::string(":").append(std::to_string(peerPort("httpscript")));
  // The same port answers plain HTTP in the test above, so the TLS handshake cannot succeed.
  json tlsToPlain = couchdb(peerPort("couchdb"), "https");
  json badPort = couchdb(peerPort("couchdb"));
  badPort["port"] = "abc";
  json noProxyPort = couchdb(peerPort("couchdb"));
  // Naming a proxy host makes the proxy port necessary. The error is about the description itself,
  // so like the one for the bad port it carries no "CouchDB connection" prefix.
  noProxyPort["proxyhost"] = "127.0.0.1";
  noProxyPort.erase("proxyport");
  const std::pair<json, std::string> cases[] = {
      {couchdb(closed), "CouchDB connection " + closedUrl + " error: Error: ..."},
      {empty,
       "CouchDB connection " + emptyUrl +
           " error: Error: No response. Reason: Failed to perform operation. Null response from server. "
           "Make sure that CouchDB database server is running or check connection configuration."},
      {tlsToPlain,
       std::string("CouchDB connection https://127.0.0.1:").append(std::to_string(peerPort("couchdb"))) +
           " error: ..."},
      {badPort, "'abc' is not a valid integer value"},
      {noProxyPort, "The connection has no \"proxyport\" setting"},
  };
  for (const auto& [d, message] : cases)
    expectFailure(message, [&](bool show, IConnectDialogs* dialogs, std::string* error) {
      // The pointers are created inside the callback, so each call starts with empty ones and the
      // check after it sees only what this call left.
      std::unique_ptr<THttpCli> cli;
      std::unique_ptr<TSslHttpCli> cliSsl;
      const bool ok = connectCouchDB(d.dump(), cli, cliSsl, show, dialogs, error);
      EXPECT_FALSE(cli || cliSsl) << "a failure frees the client";
      return ok;
    });
}

TEST(ConnectCouchbase, TestsTheDefaultBucketAndThePools) {
  std::string adminUrl, viewUrl;
  std::unique_ptr<THttpCli> cli;
  std::unique_ptr<TSslHttpCli> cliSsl;
  CapturedDialogs dialogs;
  ASSERT_TRUE(connectCouchbase(couchbase("couchbase").dump(), adminUrl, viewUrl, cli, cliSsl, true, &dialogs));
  EXPECT_EQ(adminUrl, std::string("http://127.0.0.1:").append(std::to_string(peerPort("couchbase"))));
  EXPECT_EQ(viewUrl, "http://127.0.0.1:" + peerValue("couchbase", "restport"));
  ASSERT_TRUE(cli);
  EXPECT_FALSE(cliSsl);
  EXPECT_EQ(cli->URL, adminUrl);
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST(ConnectCouchbase, FailuresGiveTheirMessagesAndTheUrlsComeBackFirst) {
  const std::string noDefaultView = "http://127.0.0.1:" + peerValue("couchbase_nodefault", "restport");
  // A CouchDB server passes no Couchbase bucket test; its "/pools" is no cluster.
  json couchAsAdmin = couchbase("couchbase");
  // Only the admin port is replaced; "restport" still leads to the real Couchbase views. The
  // message must then name the admin URL, whereas the other two cases name the view URL.
  couchAsAdmin["port"] = peerPort("couchdb");
  const std::string couchAdmin = std::string("http://127.0.0.1:").append(std::to_string(peerPort("couchdb")));
  const int closed = connect_test::closedPort();
  json down = couchbase("couchbase");
  down["restport"] = closed;
  const std::pair<json, std::string> cases[] = {
      {couchbase("couchbase_nodefault"),
       "Couchbase connection " + noDefaultView + " error: Error: not_found..."},
      {couchAsAdmin, "Couchbase connection " + couchAdmin + " error: Error: not_found..."},
      {down,
       std::string("Couchbase connection http://127.0.0.1:").append(std::to_string(closed)) + " error: ..."},
  };
  for (const auto& [d, message] : cases)
    expectFailure(message, [&](bool show, IConnectDialogs* dialogs, std::string* error) {
      std::string adminUrl, viewUrl;
      std::unique_ptr<THttpCli> cli;
      std::unique_ptr<TSslHttpCli> cliSsl;
      const bool ok = connectCouchbase(d.dump(), adminUrl, viewUrl, cli, cliSsl, show, dialogs, error);
      EXPECT_FALSE(cli || cliSsl);
      // Both URLs are worked out from the description before any test of the server, so the caller
      // gets them even when the connection fails.
      EXPECT_EQ(adminUrl, std::string("http://127.0.0.1:").append(std::to_string(d["port"].get<int>())));
      EXPECT_EQ(viewUrl, std::string("http://127.0.0.1:").append(std::to_string(d["restport"].get<int>())));
      return ok;
    });
}

TEST(ConnectCouchbase, TheBucketTestShowsItsOwnDialogOnlyWhenDialogsAreWanted) {
  std::vector<std::string> bucketDialogs;
  // The hook is global and the lambda holds a reference to the local bucketDialogs. It has to be
  // reset before the test ends, or a later error would write to a dead vector. The checks in the
  // loop are EXPECT and not ASSERT, so a failed one does not return before the reset.
  setCouchErrorDialog([&](const std::string& text) { bucketDialogs.push_back(text); });
  for (const bool show : {false, true}) {
    bucketDialogs.clear();
    std::string adminUrl, viewUrl;
    std::unique_ptr<THttpCli> cli;
    std::unique_ptr<TSslHttpCli> cliSsl;
    CapturedDialogs dialogs;
    EXPECT_FALSE(connectCouchbase(couchbase("couchbase_nodefault").dump(), adminUrl, viewUrl, cli, cliSsl, show,
                                  &dialogs));
    // With dialogs wanted, a missing default bucket is reported twice: by the bucket test through
    // the hook and by the connector through dialogs.
    EXPECT_EQ(bucketDialogs.empty(), !show);
    EXPECT_EQ(dialogs.shown.size(), show ? 1u : 0u);
  }
  setCouchErrorDialog(nullptr);
}

}  // namespace
