/*
 * Builds an HTTP or HTTPS client from a connection description and keeps it only if the server
 * behind it answers as expected. Both connectors follow the same path: release the caller's old
 * clients, parse, configure a new client, set its URL, then send test requests. The client lives
 * in one of the caller's two pointers throughout, so success simply returns and leaves it there.
 * Once the description has parsed, a failure is reported and both pointers are emptied.
 */
#include <optional>

#include "access/connect/ConnectCommon.h"
#include "access/bson/JsonParse.h"
#include "access/connect/Connectors.h"
#include "access/couch/CouchDBHelpers.h"
#include "access/couch/CouchErrorDialog.h"
#include "access/couch/CouchbaseHelpers.h"
#include "access/couch/HttpHelpers.h"
#include "platform/http/HttpCli.h"
#include "platform/http/SslHttpCli.h"
#include "shell/core/Settings.h"

using namespace connect_detail;

namespace {

// Makes the plain or the TLS client and gives it the description's settings.
// (TLS comes with the HTTP library; no TLS libraries are loaded here.)
THttpCli* makeClient(const json& d, bool plain, std::unique_ptr<THttpCli>& cli,
                     std::unique_ptr<TSslHttpCli>& cliSsl) {
  THttpCli* client;
  if (plain) {
    cli = std::make_unique<THttpCli>();
    client = cli.get();
  } else {
    cliSsl = std::make_unique<TSslHttpCli>();
    cliSsl->SslContext = TSslContext{};
    client = cliSsl.get();
  }
  client->NoCache = true;
  client->Timeout = httpTimeout.load();
  // The "proxyhost" member must exist even when no proxy is used, since text raises on a missing
  // key; null or blank means a direct connection. The other proxy members are read, and so
  // required, only when a host is given.
  if (!text(d, "proxyhost").empty()) {
    client->Proxy = text(d, "proxyhost");
    client->ProxyPort = portNumber(d, "proxyport");
    client->ProxyUsername = credentialText(d, "proxyuser");
    client->ProxyPassword = credentialText(d, "proxypwd");
    const std::string auth = text(d, "proxyauthtype");
    // The names are matched with exact case; with any other value ProxyAuth keeps what the client
    // was constructed with.
    if (auth == "None")
      client->ProxyAuth = THttpAuth::None;
    else if (auth == "Basic")
      client->ProxyAuth = THttpAuth::Basic;
    else if (auth == "Ntlm")
      client->ProxyAuth = THttpAuth::Ntlm;
    else if (auth == "Digest")
      client->ProxyAuth = THttpAuth::Digest;
  }
  // A blank user is none; a given one and its password are used exactly as
  // stored.
  if (!trim(credentialText(d, "user")).empty()) {
    client->ServerAuth = THttpAuth::Basic;
    client->Username = credentialText(d, "user");
    client->Password = credentialText(d, "password");
  } else {
    client->ServerAuth = THttpAuth::None;
    client->Username.clear();
    client->Password.clear();
  }
  return client;
}

std::string baseUrl(const json& d, bool plain, const char* portKey) {
  return std::string(plain ? "http://" : "https://") + text(d, "host") + ":" + numberText(number(d, portKey));
}

void freeClients(std::unique_ptr<THttpCli>& cli, std::unique_ptr<TSslHttpCli>& cliSsl) {
  cli.reset();
  cliSsl.reset();
}

}  // namespace

bool connectCouchDB(const std::string& description, std::unique_ptr<THttpCli>& cli,
                    std::unique_ptr<TSslHttpCli>& cliSsl, bool showDialogs, IConnectDialogs* dialogs,
                    std::string* error) {
  const Report report(showDialogs, dialogs, error);
  // Released before parsing, so a description that is no JSON object also leaves the caller with
  // two empty pointers.
  freeClients(cli, cliSsl);
  json d;
  if (!parseDescription(description, d)) return false;
  try {
    const bool plain = text(d, "protocol") == "http";
    THttpCli* client = makeClient(d, plain, cli, cliSsl);
    const std::string url = baseUrl(d, plain, "port");
    // The test requests below are handed only the client pointers and a path, so the base URL has
    // to be in the client first.
    client->URL = url;
    std::string message;
    if (checkCouchDBServer(cli.get(), cliSsl.get(), "", message)) {
      // A passed server check is not enough: the root path must also return some text. This return
      // skips the release at the end, which is how the caller gets to keep the client.
      if (!httpGetText(cli.get(), cliSsl.get(), "/").empty()) return true;
      report.fail("Unable to connect to the following URL: " + url);
    } else if (message.empty()) {
      report.fail("Unable to connect to the CouchDB: " + url + " Check the connection configuration.");
    } else {
      // This local string hides the helper function text until the block ends.
      std::string text = "CouchDB connection " + url + " error: " + message;
      if (contains(lower(message), "null response from server"))
        text += " Make sure that CouchDB database server is running or check connection configuration.";
      report.fail(text);
    }
  } catch (const std::exception& e) {
    report.fail(e.what());
  }
  // Reached by each failure after parsing, exceptions included. It destroys the object that the
  // raw client pointer referred to.
  freeClients(cli, cliSsl);
  return false;
}

bool connectCouchbase(const std::string& description, std::string& adminUrl, std::string& viewUrl,
                      std::unique_ptr<THttpCli>& cli, std::unique_ptr<TSslHttpCli>& cliSsl, bool showDialogs,
                      IConnectDialogs* dialogs, std::string* error) {
  const Report report(showDialogs, dialogs, error);
  freeClients(cli, cliSsl);
  json d;
  if (!parseDescription(description, d)) return false;
  try {
    const bool plain = lower(text(d, "protocol")) == "http";
    THttpCli* client = makeClient(d, plain, cli, cliSsl);
    adminUrl = baseUrl(d, plain, "port");
    viewUrl = baseUrl(d, plain, "restport");

    // The bucket test runs against the view port. The URL is switched to the administration port
    // only after that test passes, and stays there for the caller on success.
    client->URL = viewUrl;
    std::string message;
    bool bucketOk;
    {
      // The bucket test shows its query errors itself; not when the caller
      // asked for silence.
      std::optional<TCouchErrorDialogMute> mute;
      // The optional creates the mute only for silent calls, and the enclosing block ends it right
      // after the bucket test, before any failure is reported here.
      if (!showDialogs) mute.emplace();
      bucketOk = checkCouchbaseBucket(cli.get(), cliSsl.get(), "", message);
    }
    if (!bucketOk) {
      std::string text = "Couchbase connection " + viewUrl + " error: " + message;
      if (contains(lower(message), "null response from server"))
        text += " Make sure that Couchbase database server is running or check connection configuration.";
      report.fail(text);
    } else {
      client->URL = adminUrl;
      const std::string answer = httpGetText(cli.get(), cliSsl.get(), "/pools");
      // The answer is sorted from the most specific failure to the least: an error text found in
      // it, then no answer, then something other than an object. An answer of "[]" that yields no
      // error text therefore ends in the parse message.
      const std::string errorLine = jsonErrorText(answer);
      if (!errorLine.empty()) {
        report.fail("Couchbase connection " + adminUrl + " error: " + errorLine);
      } else if (answer.empty()) {
        report.fail("Error: Get NULL response when retrieving URL " + adminUrl + "/pools \r" +
                    "Please check that this URL can be retrieved in your browser.");
      } else if (!parseJsonText(answer).is_object()) {
        report.fail("Error: Unable to parse Couchbase response: " + trim(answer));
      } else {
        return true;
      }
    }
  } catch (const std::exception& e) {
    report.fail(e.what());
  }
  freeClients(cli, cliSsl);
  return false;
}
