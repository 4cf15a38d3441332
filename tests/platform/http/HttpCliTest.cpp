#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/http/SslHttpCli.h"
#include "support/PeerEnv.h"
#include "support/TcpProxy.h"

namespace {

using nlohmann::json;
using rudo::test::peerPort;
using rudo::test::peerValue;

// The result has no closing slash, so each path added to it begins with one.
std::string base(const std::string& scheme, int port) {
  return scheme + std::string("://127.0.0.1:").append(std::to_string(port));
}

// Sends one request and returns the answer's body.
std::string fetch(THttpCli& cli, const std::string& url, const char* verb = "GET", const std::string* body = nullptr) {
  std::string rcvd;
  cli.URL = url;
  cli.SendStream = body;
  // The string is a local of this call, so a test that calls Get() or Post() itself sets its own
  // RcvdStream first.
  cli.RcvdStream = &rcvd;
  // Held as a std::string so that == compares the text and not the pointers. Any verb other than
  // the three named here is sent as DELETE.
  const std::string v = verb;
  if (v == "GET") cli.Get();
  else if (v == "POST") cli.Post();
  else if (v == "PUT") cli.Put();
  else cli.Del();
  return rcvd;
}

TEST(HttpCli, SendsMethodBodyAndHeaders) {
  THttpCli cli;
  cli.NoCache = true;
  cli.ContentTypePost = "application/octet-stream";
  // The length is given because the second byte is zero, where a constructor taking only the
  // literal would stop. The six bytes are 61 00 62 FF 0D 0A.
  const std::string body("a\0b\xff\r\n", 6);
  for (const char* verb : {"POST", "PUT"}) {
    const json echo = json::parse(fetch(cli, base("http", peerPort("httpscript")) + "/echo", verb, &body));
    EXPECT_EQ(echo["method"], verb);
    EXPECT_EQ(echo["body"], "YQBi/w0K");  // the six bytes, unchanged
    EXPECT_EQ(echo["headers"]["content-type"], "application/octet-stream");
    EXPECT_EQ(echo["headers"]["pragma"], "no-cache");
    EXPECT_EQ(echo["headers"]["cache-control"], "no-cache");
  }
  // No body is passed, so fetch() sets SendStream to null and the body of the PUT before it does
  // not go out again.
  const json del = json::parse(fetch(cli, base("http", peerPort("httpscript")) + "/echo", "DELETE"));
  EXPECT_EQ(del["method"], "DELETE");
  EXPECT_EQ(del["body"], "");
  EXPECT_EQ(cli.StatusCode(), 200);
  EXPECT_EQ(cli.ReasonPhrase(), "OK");
}

TEST(HttpCli, EncodesCharactersThatMayNotStandInAnAddress) {
  THttpCli cli;
  const json echo =
      json::parse(fetch(cli, base("http", peerPort("httpscript")) + "/echo/x?startkey=\"a b\"&k={1}#2"));
  // Quotes, blanks, braces and the "#" are encoded, the last so that "2" is sent and not cut off
  // as a fragment. The characters that structure the query (?, = and &) stay as they are.
  EXPECT_EQ(echo["url"], "/echo/x?startkey=%22a%20b%22&k=%7B1%7D%232");
}

TEST(HttpCli, RaisesOnServerErrorsButNotOnAuthenticationRequests) {
  THttpCli cli;
  const std::string url = base("http", peerPort("httpscript"));
  std::string rcvd;
  cli.RcvdStream = &rcvd;
  cli.URL = url + "/status/404?body=nothing%20here&reason=Object%20Not%20Found";
  try {
    cli.Get();
    FAIL() << "no exception";
  } catch (const EHttpException& e) {
    EXPECT_EQ(e.StatusCode(), 404);
    EXPECT_EQ(cli.ReasonPhrase(), "Object Not Found");
    EXPECT_EQ(rcvd, "nothing here");  // the body arrived before the raise
  }
  cli.URL = url + "/auth";
  // A 401 is returned like a normal answer, so the caller can read the status and try again with
  // credentials, as the next lines do on the same client.
  EXPECT_NO_THROW(cli.Get());
  EXPECT_EQ(cli.StatusCode(), 401);
  cli.ServerAuth = THttpAuth::Basic;
  cli.Username = "couchuser";
  cli.Password = "s3cret";
  // Empties the string of the earlier answers, so that the comparison sees the last one alone.
  rcvd.clear();
  cli.Get();
  EXPECT_EQ(cli.StatusCode(), 200);
  EXPECT_EQ(rcvd, R"({"ok":true,"user":"couchuser"})");
}

TEST(HttpCli, GoesThroughAProxyWithCredentials) {
  THttpCli cli;
  cli.Proxy = "127.0.0.1";
  cli.ProxyPort = std::atoi(peerValue("httpscript", "proxyport").c_str());
  const std::string url = base("http", peerPort("httpscript")) + "/echo";
  fetch(cli, url);
  EXPECT_EQ(cli.StatusCode(), 407);  // no credentials: refused, not raised
  cli.ProxyAuth = THttpAuth::Basic;
  cli.ProxyUsername = "proxyuser";
  cli.ProxyPassword = "proxypwd";
  const json echo = json::parse(fetch(cli, url));
  // The header is added on the way by the proxy, which proves that the request did not go to the
  // server directly.
  EXPECT_EQ(echo["headers"]["x-via-test-proxy"], "1");
}

// A request that is no GET goes out once: when the kept-open connection it
// went over ends before a byte of its answer came (the server may have
// carried it out), it raises as a request without an answer, and is not
// sent again over a new connection (a second document, a second change).
// A GET is asked again.
TEST(HttpCli, AWriteWhoseConnectionEndsBeforeItsAnswerIsNotSentAgain) {
  for (const std::string verb : {"POST", "PUT", "DELETE", "GET"}) {
    SCOPED_TRACE(verb);
    rudo::test::TcpProxy proxy(peerPort("httpscript"));
    THttpCli cli;
    const std::string url = base("http", proxy.port());
    // Without this first request the next one would open a new connection, and the case of a
    // reused connection would not be tested.
    fetch(cli, url + "/status/200?body=x");  // the connection is kept open
    const std::string key = "once" + verb;
    // The key contains the verb, so each round has its own hit count on the server. The answer is
    // withheld once only: the repeated GET gets through.
    proxy.shapeAnswerTo("/empty/" + key + "/", rudo::test::TcpProxy::HttpAnswer::None);
    const std::string body = "{}";
    if (verb == "GET") {
      EXPECT_EQ(fetch(cli, url + "/empty/" + key + "/0"), R"({"ok":true})");
    } else {
      try {
        fetch(cli, url + "/empty/" + key + "/0", verb.c_str(), &body);
        ADD_FAILURE() << "no exception";
      } catch (const EHttpException& e) {
        // Status 0 stands for no answer at all. It does not count as cut, because not a byte of
        // the answer came.
        EXPECT_EQ(e.StatusCode(), 0);
        EXPECT_FALSE(e.Cut());
      }
    }
    // Asks the server past the proxy how often the request reached it: twice for GET, once for the
    // others.
    THttpCli direct;
    EXPECT_EQ(fetch(direct, base("http", peerPort("httpscript")) + "/hits/" + key),
              verb == "GET" ? "2" : "1");
  }
}

TEST(HttpCli, IgnoresProxiesNamedByTheEnvironment) {
  const char* old = std::getenv("http_proxy");
  // Copied, because setenv() may invalidate the pointer from getenv(). Afterwards "old" is only
  // tested for null, to choose between restoring the variable and removing it.
  const std::string saved = old ? old : "";
  setenv("http_proxy", "http://127.0.0.1:9", 1);
  THttpCli cli;
  EXPECT_NO_THROW(fetch(cli, base("http", peerPort("httpscript")) + "/status/200?body=x"));
  if (old) setenv("http_proxy", saved.c_str(), 1);
  else unsetenv("http_proxy");
}

TEST(HttpCli, VerifiesCertificateAndHostByDefault) {
  const int good = std::atoi(peerValue("httpscript", "tlsport").c_str());
  const int wrong = std::atoi(peerValue("httpscript", "tlswrongport").c_str());
  const std::string path = "/status/200?body=secure";

  TSslHttpCli untrusted;  // the test authority is not among the system's
  EXPECT_THROW(fetch(untrusted, base("https", good) + path), EHttpException);

  TSslHttpCli trusted;
  trusted.SslContext.CAFile = peerValue("httpscript", "cafile");
  EXPECT_EQ(fetch(trusted, base("https", good) + path), "secure");
  try {
    // The authority is trusted by now, so only the host name in the certificate can make this
    // fail; the message has to name the host that was asked for.
    fetch(trusted, base("https", wrong) + path);
    FAIL() << "a certificate for another host was accepted";
  } catch (const EHttpException& e) {
    EXPECT_NE(std::string(e.what()).find("127.0.0.1"), std::string::npos) << e.what();
  }
  // Turns off the host check alone, and the same request then succeeds.
  trusted.SslContext.VerifyHost = false;
  EXPECT_EQ(fetch(trusted, base("https", wrong) + path), "secure");

  THttpCli plain;  // the plain client never speaks TLS
  EXPECT_THROW(fetch(plain, base("https", good) + path), EHttpException);
}

// An answer whose connection ends before its last byte raises as a cut
// answer, whatever its status and however it is framed, and leaves none of
// its body in the receive stream (what was there before stays).
TEST(HttpCli, AnAnswerCutShortRaisesAndHandsNoFragmentOn) {
  // The same 78 bytes stand percent-encoded in the address below, and the message is checked
  // against this length, so the two must be changed together.
  const std::string body = R"({"total_rows":30,"rows":[{"id":"a","value":{"name":"name 1 with some text"}}]})";
  struct Cut {
    int status;
    bool chunked;
    size_t keep;
  };
  // The 404 must raise as cut rather than as an ordinary server error. In the last case the head
  // arrives but none of the body, which is still a cut answer with its status, unlike the request
  // without any answer above.
  const Cut cases[] = {{200, false, 40}, {200, true, 40}, {201, false, 10}, {404, false, 5}, {200, false, 0}};
  THttpCli cli;
  cli.ContentTypePost = "application/json";
  const std::string send = "{}";
  for (const Cut& c : cases) {
    for (const char* verb : {"GET", "POST"}) {
      SCOPED_TRACE(std::string(verb) + " status " + std::to_string(c.status) + (c.chunked ? " chunked" : "") +
                   " keep " + std::to_string(c.keep));
      std::string rcvd = "before";
      cli.URL = base("http", peerPort("httpscript")) + "/cut/" + std::to_string(c.status) +
                "?keep=" + std::to_string(c.keep) + (c.chunked ? "&chunked=1" : "") + "&body=" +
                "%7B%22total_rows%22:30,%22rows%22:%5B%7B%22id%22:%22a%22,%22value%22:%7B%22name%22:%22name%201%20with"
                "%20some%20text%22%7D%7D%5D%7D";
      cli.RcvdStream = &rcvd;
      cli.SendStream = &send;
      try {
        if (std::string(verb) == "GET") cli.Get();
        else cli.Post();
        FAIL() << "a cut answer was taken whole";
      } catch (const EHttpException& e) {
        EXPECT_TRUE(e.Cut());
        EXPECT_EQ(e.StatusCode(), c.status);
        const std::string what = e.what();
        // rfind() with position 0 looks only at the start, so this checks that the message begins
        // with the text.
        EXPECT_EQ(what.rfind(std::string("The answer of the server \"127.0.0.1:")
                                 .append(std::to_string(peerPort("httpscript")))
                                 .append("\" was cut short ("),
                             0),
                  0u)
            << what;
        // A chunked answer does not announce its full length, so there is no total the message
        // could name.
        if (!c.chunked) {
          EXPECT_NE(what.find(" of " + std::to_string(body.size()) + " bytes arrived"), std::string::npos) << what;
        }
      }
      // The receive string keeps what it held before the request, with no part of the answer added
      // to it.
      EXPECT_EQ(rcvd, "before");
    }
  }
  // The connection that was cut is not the next request's.
  cli.URL = base("http", peerPort("httpscript")) + "/status/200?body=whole";
  std::string rcvd;
  cli.RcvdStream = &rcvd;
  cli.Get();
  EXPECT_EQ(rcvd, "whole");
}

TEST(HttpCli, TimeOutEndsARequestWithinTheConfiguredTime) {
  THttpCli cli;
  cli.Timeout = 1;
  const auto start = std::chrono::steady_clock::now();
  try {
    fetch(cli, base("http", peerPort("httpscript")) + "/slow/5000");
    FAIL() << "no time-out";
  } catch (const EHttpException& e) {
    EXPECT_EQ(std::string(e.what()),
              std::string("The server \"127.0.0.1:").append(std::to_string(peerPort("httpscript"))) +
                  "\" did not answer within 1 s.");
  }
  // Leaves 1.5 s above the limit for a slow machine. The steady clock is not moved by changes of
  // the system time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
}

}  // namespace
