/*
 * Checks how the HTTP helpers turn a server's reply, or the lack of one, into a single text, using
 * a scripted local server whose request path dictates the status, body, delay or cut. The verb
 * helpers return errors as text, while the send-once and byte paths throw them. jsonErrorText then
 * extracts the error line from such a text, or gives an empty string when it finds no error. The
 * tests also hold the helpers to restoring the client's base URL and to repeating empty GET
 * answers but not empty write answers.
 */
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "access/couch/HttpHelpers.h"
#include "platform/http/SslHttpCli.h"
#include "support/PeerEnv.h"

namespace {

// Compared character by character, so the blanks inside the braces matter.
const std::string kNoResponse =
    "{ \"error\" : \"No response.\", \"reason\" : \"Failed to perform operation. Null response from server.\" }";

std::string scriptUrl() {
  return std::string("http://127.0.0.1:").append(std::to_string(rudo::test::peerPort("httpscript")));
}

struct Case {
  const char* verb;
  const char* path;
  const char* expected;
};

// A verb other than GET, POST or PUT is sent as DELETE.
std::string call(THttpCli& cli, const std::string& verb, const std::string& path) {
  if (verb == "GET") return httpGetText(&cli, nullptr, path);
  if (verb == "POST") return httpPostText(&cli, nullptr, path, "{}", "application/json");
  if (verb == "PUT") return httpPutText(&cli, nullptr, path, "{}", "application/json");
  return httpDeleteText(&cli, nullptr, path);
}

// Success depends on the verb: here GET takes 200 and 202 but not 201, PUT takes 201 and 202 but
// not 200, and POST takes 200 and 201. Otherwise a JSON error body is passed through, and a status
// line replaces other bodies.
TEST(HttpHelpers, StatusRules) {
  // The second path decodes to two blanks, x, a blank and a line break, and comes back trimmed to
  // "x".
  const Case cases[] = {
      {"GET", "/status/200?body=%7B%22a%22:1%7D", R"({"a":1})"},
      {"GET", "/status/202?body=%20%20x%20%0D%0A", "x"},
      {"GET", "/status/201?body=x", "Error code: 201 Created"},
      {"GET", "/status/204", "Error code: 204 No Content"},
      {"GET", "/status/401?body=x", "Error code: 401 Unauthorized"},
      {"GET", "/status/404?body=%7B%22error%22:%22not_found%22,%22reason%22:%22missing%22%7D",
       R"({"error":"not_found","reason":"missing"})"},
      {"GET", "/status/500", "Error: 500 Internal Server Error"},
      {"PUT", "/status/201?body=%7B%22ok%22:true%7D", R"({"ok":true})"},
      {"PUT", "/status/202?body=%7B%22ok%22:true%7D", R"({"ok":true})"},
      {"PUT", "/status/200?body=x", "Error code: 200 OK"},
      {"POST", "/status/201?body=%7B%22ok%22:true%7D", R"({"ok":true})"},
      {"POST", "/status/200?body=y", "y"},
      {"DELETE", "/status/200?body=z", "z"},
      {"DELETE", "/status/409?body=%7B%22error%22:%22conflict%22%7D", R"({"error":"conflict"})"},
  };
  THttpCli cli;
  cli.URL = scriptUrl();
  for (const Case& c : cases) {
    EXPECT_EQ(call(cli, c.verb, c.path), c.expected) << c.verb << " " << c.path;
    // One client serves every case, so a path left in its URL would spoil the next request.
    EXPECT_EQ(cli.URL, scriptUrl()) << "the base URL is back after " << c.path;
  }
}

TEST(HttpHelpers, EmptyAnswersAreAskedThreeTimes) {
  TSslHttpCli ssl;  // the TLS client serves when there is no plain one
  ssl.URL = scriptUrl();
  // The number in the path says how many requests get an empty answer. Nine is more than the
  // helper tries, so it gives up after three, as the hit counter confirms.
  EXPECT_EQ(httpGetText(nullptr, &ssl, "/empty/always/9"), kNoResponse);
  EXPECT_EQ(httpGetText(nullptr, &ssl, "/hits/always"), "3");
  // Two empty answers are followed by a real one, which the third and last try still catches.
  EXPECT_EQ(httpGetText(nullptr, &ssl, "/empty/twice/2"), R"({"ok":true})");
  EXPECT_EQ(httpGetText(nullptr, &ssl, "/hits/twice"), "3");
  // A write the server accepted without an answer is not sent again.
  EXPECT_EQ(httpPostText(nullptr, &ssl, "/empty/post/9", "{}", "application/json"), kNoResponse);
  EXPECT_EQ(httpGetText(nullptr, &ssl, "/hits/post"), "1");
  EXPECT_EQ(httpDeleteText(nullptr, &ssl, "/empty/delete/9"), kNoResponse);
  EXPECT_EQ(httpGetText(nullptr, &ssl, "/hits/delete"), "1");
  // The double full stop is right: the error text brings its own and the joining text adds
  // another.
  EXPECT_EQ(jsonErrorText(kNoResponse),
            "Error: No response.. Reason: Failed to perform operation. Null response from server.");
}

TEST(HttpHelpers, TransportFailuresComeBackAsText) {
  THttpCli cli;
  // Nothing is expected to listen on port 1, so the connection itself fails.
  cli.URL = "http://127.0.0.1:1";
  const std::string answer = httpGetText(&cli, nullptr, "/");
  EXPECT_EQ(answer.rfind("Error: ", 0), 0u) << answer;
  EXPECT_NE(answer.find("127.0.0.1"), std::string::npos) << answer;
  // An error line that is not JSON passes through unchanged, so callers can hand over any helper's
  // answer.
  EXPECT_EQ(jsonErrorText(answer), answer);
  EXPECT_EQ(cli.URL, "http://127.0.0.1:1");
  EXPECT_EQ(httpGetText(nullptr, nullptr, "/"), "Error: No HTTP client.");
}

// An answer cut short is an error line that says so, on every verb and for
// the send-once and byte paths too: never the fragment, never a retry.
TEST(HttpHelpers, AnswersCutShortAreErrorsThatSaySo) {
  THttpCli cli;
  cli.URL = scriptUrl();
  const std::string fragment = "%7B%22total_rows%22:30,%22rows%22:%5B%7B%22name%22:%22name%201%20with%20some%22%7D%5D%7D";
  // Ends at the open bracket because the tests compare this prefix and leave the details after it
  // open.
  const std::string cut = "The answer of the server \"127.0.0.1:" +
                          std::to_string(rudo::test::peerPort("httpscript")) + "\" was cut short (";
  for (const char* verb : {"GET", "POST", "PUT", "DELETE"})
    for (const char* status : {"200", "201", "404"}) {
      // The cut outranks the status rules: a GET with 201 would otherwise give "Error code: 201
      // Created", and a 404 its own error.
      const std::string path = std::string("/cut/") + status + "?keep=30&body=" + fragment;
      const std::string answer = call(cli, verb, path);
      EXPECT_EQ(answer.rfind("Error: " + cut, 0), 0u) << verb << " " << status << ": " << answer;
      EXPECT_EQ(jsonErrorText(answer), answer);
      EXPECT_EQ(cli.URL, scriptUrl());
    }
  try {
    // This path throws instead of returning text, so reaching the next line is a failure.
    httpSendOnce(&cli, nullptr, "POST", "/cut/201?keep=3&body=" + fragment, "{}", "application/json");
    ADD_FAILURE() << "a cut answer came back as an answer";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Error: " + cut, 0), 0u) << e.what();
  }
  try {
    couch_detail::httpGetBytes(&cli, nullptr, "/cut/200?keep=3&chunked=1&body=" + fragment);
    ADD_FAILURE() << "cut bytes came back as an answer";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Error: " + cut, 0), 0u) << e.what();
  }
}

TEST(HttpHelpers, ASilentServerGivesAnErrorWithinTheTimeOut) {
  THttpCli cli;
  cli.URL = scriptUrl();
  cli.Timeout = 1;
  const auto start = std::chrono::steady_clock::now();
  const std::string answer = httpGetText(&cli, nullptr, "/slow/4000");
  // One time-out takes about 1 s, while three tries would need at least 3 s, so 2.5 s tells them
  // apart and leaves slack for a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));  // asked once
  EXPECT_EQ(answer.rfind("Error: ", 0), 0u) << answer;
  EXPECT_NE(answer.find("did not answer within 1 s."), std::string::npos) << answer;
}

TEST(HttpHelpers, JsonErrorText) {
  // Only a top-level member spelled exactly "error" with a non-empty value counts: "errors",
  // "ERROR" and an array holding "error" give nothing. A missing reason leaves its place blank,
  // and a numeric error such as 404 is written out as text.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {R"({"ok":true})", ""},
      {R"({"error":"not_found","reason":"missing"})", "Error: not_found. Reason: missing"},
      {R"({"error":"conflict"})", "Error: conflict. Reason: "},
      {R"({"error":"","reason":"x"})", ""},
      {R"({"errors":1})", ""},
      {R"({"ERROR":"x"})", ""},
      {R"(["error"])", ""},
      {"Error code: 201 Created", "Error code: 201 Created"},
      {"an error, but no JSON", "an error, but no JSON"},
      {R"({"error":404,"reason":"gone"})", "Error: 404. Reason: gone"},
  };
  for (const auto& [answer, expected] : cases) EXPECT_EQ(jsonErrorText(answer), expected) << answer;
}

}  // namespace
