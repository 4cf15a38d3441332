/*
 * Stores documents in a Couchbase bucket and reads them back through views, over three channels:
 * the memcached text protocol on a socket, the binary client, and HTTP. A store checks the key,
 * sends the request and sorts the server's answer into stored, key present, temporary failure
 * (wait, then repeat) or an exception. Reading writes the caller's map function into a design
 * document, queries the view it defines and turns one row into a BSON document. An HTTP refusal is
 * recognised by the error text found in the answer.
 */
#include "access/couch/CouchbaseHelpers.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "access/bson/BSONObject.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/JsonParse.h"
#include "access/couch/CouchDBHelpers.h"
#include "access/couch/CouchErrorDialog.h"
#include "access/couch/CouchbaseClient.h"
#include "access/couch/CouchException.h"
#include "access/couch/CouchText.h"
#include "access/couch/HttpHelpers.h"
#include "platform/http/SslHttpCli.h"
#include "platform/net/TcpSocket.h"

using couch_detail::abortBusy;
using couch_detail::lower;
using couch_detail::trim;
using couch_detail::urlSegment;
using json = nlohmann::ordered_json;

namespace {

// Replaces every "&map_text", in any letter case, by the map function.
std::string designDocumentText(const std::string& mapFunction) {
  const std::string marker = "&map_text";
  std::string text = R"({ "views" : { "_temp_view" : { "map" : "&map_text"  }}})";
  std::string out;
  // The search runs on the lowered copy while the pieces are cut from the original, which works
  // because both have the same length and so share their offsets. The inserted function goes to
  // the output only and is never searched for the marker itself.
  const std::string low = lower(text);
  size_t pos = 0;
  for (size_t hit; (hit = low.find(marker, pos)) != std::string::npos; pos = hit + marker.size())
    out += text.substr(pos, hit - pos) + mapFunction;
  out += text.substr(pos);
  return trim(out);
}

json bucketInformation(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& bucket) {
  // The name is trimmed and escaped as one path segment, so a slash in it cannot lead to another
  // resource.
  const std::string answer = httpGetText(cli, cliSsl, "/pools/default/buckets/" + urlSegment(trim(bucket)));
  if (!jsonErrorText(answer).empty()) throw ECouchException(answer);
  return parseJsonText(answer);
}

// Attempts of a store that the server answers with a temporary failure.
constexpr int kStoreAttempts = 11;

// Seconds to wait after the k-th failed attempt: (k-1)!.
int retryDelay(int attempt) {
  // The product stops below the attempt number: attempts 1 and 2 give 1, attempt 4 gives 2*3 = 6.
  // The last wait follows attempt 10 and is 9! = 362880 seconds, which still fits an int.
  int f = 1;
  for (int i = 2; i < attempt; ++i) f *= i;
  return f;
}

std::string upper(std::string text) {
  // Only ASCII letters change, whatever the locale; the bytes of UTF-8 text stay as they are.
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// A key of the text protocol is one word: anything else would change the
// command line that carries it.
void checkKey(const std::string& key, bool textProtocol) {
  const std::string problem = memcachedKeyProblem(key, textProtocol);
  if (!problem.empty()) throw ECouchException("Value with key: " + key + " cannot be stored: " + problem + ".");
}

// A row id as the document's "id": a number when the id is the canonical
// text of one ("42"), so that ids such as "007" or "1e3" keep their text.
json rowIdValue(const json& id) {
  if (!id.is_string()) return id;
  const std::string text = id.get<std::string>();
  json number = parseJsonText(text);
  // Writing the number out again is the test: "42" parses to 42 and prints as "42", so it becomes
  // a number, while "1e3" prints as "1000.0" and stays text.
  if (number.is_number() && number.dump() == text) return number;
  return id;
}

}  // namespace

std::string memcachedKeyProblem(const std::string& key, bool textProtocol) {
  bool ok = !key.empty() && key.size() <= 250;
  // The bytes are taken as unsigned so that those of UTF-8 characters (128 and up) count as above
  // 32; as signed values they would be negative and the key would be refused.
  if (textProtocol)
    for (unsigned char c : key) ok = ok && c > 32 && c != 127;
  if (ok) return {};
  return textProtocol ? "a key has 1 to 250 bytes and no blanks or control characters" : "a key has 1 to 250 bytes";
}

void endConnectionWithStrayInput(TcpSocket& tcp) {
  if (!tcp.isConnected() || !tcp.hasUnreadInput()) return;
  // The address is noted first, while the connection still exists, because both exceptions name it
  // after the close.
  const std::string where = tcp.host() + ":" + std::to_string(tcp.port());
  // isOpen closes a connection whose peer has gone.
  const bool gone = !tcp.isOpen();
  // Whether the peer had gone has to be asked before this close, since afterwards the connection
  // is down in either case and the two messages could not be told apart.
  tcp.close();
  if (gone) throw ECouchException("The server \"" + where + "\" closed the connection.");
  throw ECouchException("The data connection to " + where + " held a reply to no request.");
}

namespace couch_detail {

namespace {

// One text-protocol store ("set" or "add"): true when stored, false when
// "add" found the key; temporary failures tried again.
bool storeText(TcpSocket& tcp, const char* verb, const std::string& value, const std::string& key,
               const TCouchbaseRetryWait& wait) {
  checkKey(key, true);
  // The byte count tells the server where the value ends, so the value may itself hold line ends.
  // Key "k" with value "hello" under "set" travels as "set k 0 0 5", CR LF, "hello", CR LF; the
  // two zeros are the flags and the expiration (none).
  const std::string command =
      std::string(verb) + " " + key + " 0 0 " + std::to_string(value.size()) + "\r\n" + value + "\r\n";
  for (int attempt = 1;; ++attempt) {
    std::string reply;
    // Repeated before each attempt, since input may arrive or the peer may close during a wait. It
    // stands outside the try block because nothing of this attempt has been sent yet: its
    // exception must not be turned into an unknown outcome.
    endConnectionWithStrayInput(tcp);
    try {
      tcp.writeAll(command);
      reply = tcp.readLine("\r\n");
    } catch (const std::exception& e) {
      // No whole answer (a time-out, a connection that broke): the value
      // may have been stored or not.
      throw ECouchOutcomeUnknown(e.what());
    }
    // Replies are compared in upper case, but the messages and the wait callback get the server's
    // own spelling.
    const std::string up = upper(reply);
    if (up == "STORED") return true;
    // For "add" this reply is an ordinary result, the key being taken, and goes back as false; for
    // another verb it is an error.
    if (up == "NOT_STORED") {
      if (std::string(verb) == "add") return false;
      throw ECouchException("Value with key: " + key + " already exists.");
    }
    // A server error is worth another attempt only when its text speaks of a temporary failure or
    // of a downstream; any other one ends the store at once.
    if (up.find("SERVER_ERROR") != std::string::npos) {
      if (up.find("TEMPORARY FAILURE") == std::string::npos && up.find("DOWNSTREAM") == std::string::npos)
        throw ECouchException("Encountered server error: " + reply);
      // Tested before the wait, so the last attempt fails immediately instead of sleeping once
      // more.
      if (attempt == kStoreAttempts)
        throw ECouchException("Encountered server error: " + reply + " failed to insert data after 10 attempts.");
      wait(retryDelay(attempt), reply);
      continue;
    }
    if (up.find("CLIENT_ERROR") != std::string::npos) throw ECouchException("Encountered client error: " + reply);
    throw ECouchException(reply);
  }
}

}  // namespace

bool storeCouchbaseText(TcpSocket& tcp, const std::string& value, const std::string& key,
                        const TCouchbaseRetryWait& wait) {
  return storeText(tcp, "set", value, key, wait);
}

}  // namespace couch_detail

TCouchbaseRetryWait::TCouchbaseRetryWait()
    : FWait([](int seconds, const std::string&) {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
      }) {}

namespace {

// One binary store ("set" or "add"): true when stored, false when "add"
// found the key; temporary failures tried again.
bool storeBinary(Tcouchbaseclient& client, bool add, const std::string& value, const std::string& key,
                 const TCouchbaseRetryWait& wait) {
  // Blanks and control characters pass here, because the binary protocol sends the key's length in
  // its header and needs no separator.
  checkKey(key, false);
  constexpr uint16_t kKeyExists = 2;
  constexpr uint16_t kTemporaryFailure = 134;
  // The loop has no end condition of its own: it is left by a return or an exception, at the
  // latest on attempt 11. Only the temporary-failure status reaches the wait.
  for (int attempt = 1;; ++attempt) {
    const uint16_t status = add ? client.Add(key, value) : client.Set_(key, value);
    if (status == 0) return true;
    // Counts as a plain "no" for an add only; the same status from a set falls through to the
    // exception below.
    if (add && status == kKeyExists) return false;
    // No answer from the server: the value may have been stored or not.
    if (status == Tcouchbaseclient::kNoServerConnect)
      throw ECouchOutcomeUnknown(Tcouchbaseclient::ErrorCodeToString(status));
    if (status != kTemporaryFailure) throw ECouchException(Tcouchbaseclient::ErrorCodeToString(status));
    if (attempt == kStoreAttempts)
      throw ECouchException("Encountered server error: " + Tcouchbaseclient::ErrorCodeToString(status) +
                            " failed to insert data after 10 attempts.");
    wait(retryDelay(attempt), Tcouchbaseclient::ErrorCodeToString(status));
  }
}

}  // namespace

bool storeCouchbaseDocument(TcpSocket* tcp, Tcouchbaseclient* client, const std::string& value,
                            const std::string& key, const TCouchbaseRetryWait& wait) {
  // The binary client takes precedence: when both are given, the socket is not touched.
  if (!client) {
    if (!tcp) throw ECouchException("Value with key: " + key + " cannot be stored: no connection to the data port.");
    return couch_detail::storeCouchbaseText(*tcp, value, key, wait);
  }
  return storeBinary(*client, false, value, key, wait);
}

bool addCouchbaseDocument(TcpSocket* tcp, Tcouchbaseclient* client, const std::string& value,
                          const std::string& key, const TCouchbaseRetryWait& wait) {
  if (!client) {
    if (!tcp) throw ECouchException("Value with key: " + key + " cannot be stored: no connection to the data port.");
    return couch_detail::storeText(*tcp, "add", value, key, wait);
  }
  return storeBinary(*client, true, value, key, wait);
}

std::string queryCouchbaseTempView(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& bucket,
                                   const std::string& parameters, const std::string& mapFunction, int limit, int& skip,
                                   bool showErrors) {
  // The 64-bit routine does the work on a copy, and the offset is written back only when it
  // returns; an exception leaves the caller's skip as it was.
  std::int64_t wide = skip;
  std::string answer =
      queryCouchbaseTempView(cli, cliSsl, bucket, parameters, mapFunction, limit, wide, showErrors);
  skip = static_cast<int>(wide);
  return answer;
}

std::string queryCouchbaseTempView(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& bucket,
                                   const std::string& parameters, const std::string& mapFunction, int limit,
                                   std::int64_t& skip, bool showErrors) {
  abortBusy(cli, cliSsl);
  const std::string design = designDocumentText(mapFunction);
  const std::string designPath = "/" + urlSegment(bucket) + "/_design/_temp_view";
  // Showing the error is all this does. The caller still receives the server's answer and has to
  // look for the error in it.
  auto failed = [&](const std::string& error) {
    if (showErrors) showCouchErrorDialog(error);
  };

  std::string answer = httpPutText(cli, cliSsl, designPath, design, "application/json");
  std::string error = jsonErrorText(answer);
  // The design document is written twice. After the first write "Error: OK" is let through; after
  // the second any error text ends the query.
  if (!error.empty() && error != "Error: OK") {
    failed(error);
    return answer;
  }
  answer = httpPutText(cli, cliSsl, designPath, design, "application/json");
  error = jsonErrorText(answer);
  if (!error.empty()) {
    failed(error);
    return answer;
  }

  // The view parameters come first, then ours. Only what a query adds itself
  // is taken out of the caller's parameters, so that it stands once: the
  // staleness always, the limit and skip only where paging replaces them (a
  // caller's "limit=1" without paging still asks for one row).
  const std::string viewPath = designPath + "/_view/_temp_view";
  auto viewQuery = [&](std::initializer_list<std::string_view> ours) {
    // The question mark is put in front for the removal and cut off again afterwards. With no
    // parameters left the query simply becomes "?&stale=false".
    const std::string kept = couch_detail::withoutParameters('?' + trim(parameters), ours);
    return viewPath + "?" + (kept.empty() ? kept : kept.substr(1)) + "&stale=false";
  };
  const std::string paged = viewQuery({"limit", "skip", "stale"});
  // Asks for a single row and drops the answer; the result comes from the requests below. With
  // stale=false the server brings the view's index up to date before it replies.
  httpGetText(cli, cliSsl, paged + "&limit=1&skip=" + std::to_string(skip));
  if (limit > 0) {
    answer = httpGetText(cli, cliSsl, paged + "&limit=" + std::to_string(limit) + "&skip=" + std::to_string(skip));
    // The offset moves by the limit, not by the rows received: from skip 20 with limit 10 it
    // becomes 30 even if only 3 rows came. An error, or an answer that is no view result, leaves
    // it in place so the same page can be asked for again.
    if (jsonErrorText(answer).empty() && couch_detail::isViewResult(answer)) skip += limit;
  } else {
    answer = httpGetText(cli, cliSsl, viewQuery({"stale"}));
    if (jsonErrorText(answer).empty()) skip = 0;
  }
  error = jsonErrorText(answer);
  if (!error.empty()) failed(error);
  return answer;
}

bool checkCouchbaseBucket(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& bucket, std::string& message) {
  std::string name = trim(bucket);
  if (name.empty()) name = "default";
  std::string answer;
  try {
    // The limit argument of 0 turns paging off, which is what lets the "limit=1" in the parameters
    // survive and keeps the probe to one row. The offset is a throwaway, and an error is also
    // shown as a dialog.
    int skip = 0;
    answer = queryCouchbaseTempView(cli, cliSsl, name, "limit=1", defaultMapFunction(), 0, skip, true);
    message = jsonErrorText(answer);
    return message.empty();
  } catch (const std::exception&) {
    message = jsonErrorText(answer);
    return false;
  }
}

double bucketDocumentCount(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& bucket,
                           const std::string& parameters) {
  const std::string low = lower(parameters);
  const size_t at = low.find("limit=");
  if (at != std::string::npos) {
    // Six is the length of "limit=". In "a=1&limit=25&b=2" the name is found at 4, the value runs
    // from 10 up to the ampersand at 12, and 25 is returned without asking the server.
    const size_t from = at + 6;
    const size_t amp = parameters.find('&', from);
    std::string text = trim(parameters.substr(from, amp == std::string::npos ? std::string::npos : amp - from));
    // the number of rows the view gives at most, in the server's number form
    char* end = nullptr;
    const double value = text.empty() ? 0 : std::strtod(text.c_str(), &end);
    // The whole text must be a finite number: "10x" or "inf" is not accepted and, like a limit of
    // 0, leads to the bucket's item count.
    const bool readable = !text.empty() && end && *end == 0 && std::isfinite(value);
    if (readable && value > 0) return value;
  }
  const json info = bucketInformation(cli, cliSsl, bucket);
  // A missing or oddly typed member on the way to the count gives 0 rather than an exception.
  if (!info.is_object()) return 0;
  auto stats = info.find("basicStats");
  if (stats == info.end() || !stats->is_object()) return 0;
  auto count = stats->find("itemCount");
  if (count == stats->end() || !count->is_number()) return 0;
  return count->get<double>();
}

int bucketDataPort(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& bucket) {
  const json info = bucketInformation(cli, cliSsl, bucket);
  if (!info.is_object()) return 11211;
  auto port = info.find("proxyPort");
  if (port == info.end() || !port->is_number()) return 11211;
  const int value = static_cast<int>(port->get<double>());
  // A port of 0 is treated like an absent one.
  return value == 0 ? 11211 : value;
}

IBSONObject fetchCouchbaseRowDocument(const std::string& prefix, THttpCli* cli, TSslHttpCli* cliSsl,
                                      const json* rows, const std::string& viewUrl, const std::string& bucket,
                                      const std::string& mapFunction, const std::string& parameters,
                                      int limit, std::int64_t skip, int rowIndex, bool ignoreNulls) {
  // Set before the query, which takes host and port from this URL. The plain client is preferred
  // when both are given.
  if (THttpCli* inUse = cli ? cli : cliSsl) inUse->URL = viewUrl;
  const std::string namePrefix = prefix.empty() ? prefix : prefix + ".";
  json queried;
  if (!rows) {
    // A copy, because a successful query moves the offset on and this routine reads one row
    // without advancing its caller.
    std::int64_t pageSkip = skip;
    const std::string answer =
        queryCouchbaseTempView(cli, cliSsl, trim(bucket), parameters, mapFunction, limit, pageSkip, false);
    if (const std::string error = jsonErrorText(answer); !error.empty())
      throw ECouchException(error.rfind("Error: ", 0) == 0 ? error : "Error: " + error);
    queried = couch_detail::viewRows(answer);
    rows = &queried;
  }
  // The list queried here is handed over as movable, the caller's is only read. The row's id is
  // still taken from the same list below, so rowValue must leave that member in place.
  json doc = rows == &queried ? couch_detail::rowValue(std::move(queried), rowIndex)
                              : couch_detail::rowValue(*rows, rowIndex);
  // Returning here also keeps the index below from being used for a row that does not exist.
  if (doc.is_null()) return TBSONObject::Create();
  const json& row = (*rows)[static_cast<size_t>(rowIndex)];
  // Only a plain value is taken over as the id, and a member "id" of the document itself wins over
  // the row's.
  if (auto id = row.find("id");
      id != row.end() && !id->is_null() && !id->is_array() && !id->is_object() && !doc.contains("id"))
    doc["id"] = rowIdValue(*id);
  return bsonForExport(jsonToBson(doc, ignoreNulls, namePrefix), ignoreNulls, {});
}
