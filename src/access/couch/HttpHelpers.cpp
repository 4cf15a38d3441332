#include "access/couch/HttpHelpers.h"

#include <initializer_list>

#include <nlohmann/json.hpp>

#include "access/bson/JsonParse.h"
#include "access/couch/CouchException.h"
#include "access/couch/CouchText.h"
#include "platform/http/SslHttpCli.h"

using couch_detail::trim;

namespace {

const char* const kNoResponse =
    "{ \"error\" : \"No response.\", \"reason\" : \"Failed to perform operation. Null response from server.\" }";

enum class Verb { Get, Post, Put, Delete };

// Statuses that mean success. A document POST is answered 201 by CouchDB,
// and a cluster that has not yet reached its write quorum answers 202 to a
// POST or PUT: in both cases the document is stored.
bool accepted(Verb verb, int status) {
  switch (verb) {
    case Verb::Get:
    case Verb::Delete: return status == 200 || status == 202;
    case Verb::Post: return status == 200 || status == 201 || status == 202;
    case Verb::Put: return status == 201 || status == 202;
  }
  return false;
}

// Lends the client the request's URL and streams for one call and gives
// them back on every path.
class Borrow {
 public:
  Borrow(THttpCli& cli, const std::string& path, const std::string* send, std::string* rcvd)
      : cli_(cli), base_(cli.URL) {
    cli_.URL = base_ + path;
    cli_.SendStream = send;
    cli_.RcvdStream = rcvd;
  }
  ~Borrow() {
    cli_.URL = base_;
    cli_.SendStream = nullptr;
    cli_.RcvdStream = nullptr;
  }

 private:
  THttpCli& cli_;
  std::string base_;
};

void send(THttpCli& cli, Verb verb) {
  switch (verb) {
    case Verb::Get: cli.Get(); break;
    case Verb::Post: cli.Post(); break;
    case Verb::Put: cli.Put(); break;
    case Verb::Delete: cli.Del(); break;
  }
}

std::string request(THttpCli* plain, TSslHttpCli* ssl, Verb verb, const std::string& path, const std::string& body,
                    const std::string& contentType) {
  THttpCli* cli = plain ? plain : ssl;
  if (!cli) return "Error: No HTTP client.";
  const bool withBody = verb == Verb::Post || verb == Verb::Put;
  if (withBody) cli->ContentTypePost = contentType;
  std::string received;
  Borrow borrow(*cli, path, withBody ? &body : nullptr, &received);
  std::string result;
  // An empty answer is asked again, but a write the server accepted is
  // never sent again: a second POST would store a second document.
  const int attempts = verb == Verb::Get ? 3 : 1;
  for (int attempt = 0; attempt < attempts && result.empty(); ++attempt) {
    received.clear();
    try {
      send(*cli, verb);
      if (!accepted(verb, cli->StatusCode())) {
        result = "Error code: " + std::to_string(cli->StatusCode()) + " " + cli->ReasonPhrase();
        break;
      }
      result = trim(received);
    } catch (const std::exception& e) {
      // An error status comes with the server's own answer; an answer cut
      // short leaves nothing received (the client drops its fragment).
      result = received.empty() ? std::string("Error: ") + e.what() : trim(received);
    }
  }
  if (result.empty()) result = kNoResponse;
  return result;
}

// A member's value as text, as the error line shows it.
std::string memberText(const nlohmann::ordered_json& obj, const char* name) {
  auto it = obj.find(name);
  if (it == obj.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

}  // namespace

THttpReply httpSendOnce(THttpCli* plain, TSslHttpCli* ssl, const std::string& method, const std::string& path,
                        const std::string& body, const std::string& contentType) {
  THttpCli* cli = plain ? plain : ssl;
  if (!cli) throw ECouchException("Error: No HTTP client.");
  const Verb verb = method == "POST" ? Verb::Post : method == "PUT" ? Verb::Put : method == "DELETE" ? Verb::Delete
                                                                                                     : Verb::Get;
  const bool withBody = verb == Verb::Post || verb == Verb::Put;
  if (withBody) cli->ContentTypePost = contentType;
  THttpReply reply;
  Borrow borrow(*cli, path, withBody ? &body : nullptr, &reply.body);
  try {
    send(*cli, verb);
  } catch (const EHttpException& e) {
    // An answer with an error status is an answer; no status, or an answer
    // cut short, is a failure.
    if (e.Cut() || cli->StatusCode() <= 0) throw ECouchException(std::string("Error: ") + e.what());
  } catch (const std::exception& e) {
    if (cli->StatusCode() <= 0) throw ECouchException(std::string("Error: ") + e.what());
  }
  reply.status = cli->StatusCode();
  reply.reason = cli->ReasonPhrase();
  return reply;
}

std::string httpGetText(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& path) {
  return request(cli, cliSsl, Verb::Get, path, {}, {});
}

std::string httpPostText(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& path, const std::string& body,
                         const std::string& contentType) {
  return request(cli, cliSsl, Verb::Post, path, body, contentType);
}

std::string httpPutText(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& path, const std::string& body,
                        const std::string& contentType) {
  return request(cli, cliSsl, Verb::Put, path, body, contentType);
}

std::string httpDeleteText(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& path) {
  return request(cli, cliSsl, Verb::Delete, path, {}, {});
}

bool httpAnswerMissing(const std::string& answer) {
  if (answer == kNoResponse) return true;
  if (answer.rfind("Error: ", 0) != 0 || answer.rfind("Error: No HTTP client.", 0) == 0) return false;
  // "Error: 409 Conflict": an error status without a body is an answer.
  auto digit = [&](size_t i) { return i < answer.size() && answer[i] >= '0' && answer[i] <= '9'; };
  return !(digit(7) && digit(8) && digit(9) && answer.size() > 10 && answer[10] == ' ');
}

std::string jsonErrorText(const std::string& answer) {
  if (answer.empty()) return {};
  if (couch_detail::lower(answer).find("error") == std::string::npos) return {};
  nlohmann::ordered_json parsed = parseJsonText(answer);
  if (parsed.is_discarded()) return answer;
  if (!parsed.is_object()) return {};
  const std::string error = memberText(parsed, "error");
  if (error.empty()) return {};
  return "Error: " + error + ". Reason: " + memberText(parsed, "reason");
}

namespace couch_detail {

std::string httpGetBytes(THttpCli* plain, TSslHttpCli* ssl, const std::string& path) {
  THttpCli* cli = plain ? plain : ssl;
  if (!cli) throw ECouchException("Error: No HTTP client.");
  std::string received;
  Borrow borrow(*cli, path, nullptr, &received);
  std::string failure;
  try {
    cli->Get();
    if (accepted(Verb::Get, cli->StatusCode())) return received;
    failure = "Error code: " + std::to_string(cli->StatusCode()) + " " + cli->ReasonPhrase();
  } catch (const std::exception& e) {
    failure = received.empty() ? std::string("Error: ") + e.what() : trim(received);
  }
  const std::string line = jsonErrorText(failure);
  throw ECouchException(line.empty() ? failure : line);
}

void abortBusy(THttpCli* cli, TSslHttpCli* cliSsl) {
  if (cli && cli->State() == THttpState::Busy) cli->Abort();
  if (cliSsl && cliSsl->State() == THttpState::Busy) cliSsl->Abort();
}

}  // namespace couch_detail
