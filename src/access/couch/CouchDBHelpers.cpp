/*
 * Turns CouchDB operations into HTTP requests on a pair of clients, taking the plain one when it
 * is not null and the SSL one otherwise. A query on "_temp_view" stores its view in a random-named
 * design document, reads the view there and deletes the document on leaving, on a background
 * thread if the window's client gets no answer. Imports post a document under an id made here and
 * then upload its attachment at the revision the post gave. When a write's answer is lost, the
 * document is read back by its id before the outcome is reported, so each write's client state
 * must be examined before the next request.
 */
#include "access/couch/CouchDBHelpers.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "access/bson/BSONObject.h"
#include "access/bson/Base64.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/JsonParse.h"
#include "access/couch/CouchErrorDialog.h"
#include "access/couch/CouchException.h"
#include "access/couch/CouchText.h"
#include "access/couch/HttpHelpers.h"
#include "platform/http/SslHttpCli.h"

using couch_detail::abortBusy;
using couch_detail::lower;
using couch_detail::trim;
using couch_detail::urlSegment;
using json = nlohmann::ordered_json;

namespace {

// One engine per thread, seeded on that thread's first use, so that drawing numbers needs no lock.
std::mt19937_64& randomEngine() {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return engine;
}

std::string randomFraction() {
  return couch_detail::formatGeneral(std::uniform_real_distribution<double>(0.0, 1.0)(randomEngine()));
}

// The parameters after the first "?" of a path, trimmed (empty when none).
std::string pathParameters(const std::string& path) {
  const size_t q = path.find('?');
  return q == std::string::npos ? std::string() : trim(path.substr(q + 1));
}

// Deletes a temporary view's design document (looking its revision up when
// the answer to its creation was lost). False where no answer said whether
// it is gone.
bool deleteTempDesign(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& path, std::string rev) {
  // The rev can be unusable in two ways: empty, or the raw answer that jsonRevisionText hands back
  // when it cannot parse it. Both lead to a lookup of the stored revision.
  if (rev.empty() || !jsonErrorText(rev).empty()) {
    const std::string now = httpGetText(cli, cliSsl, path);
    // Without an answer the document may still exist, so the caller has to try again.
    if (httpAnswerMissing(now)) return false;
    const json doc = parseJsonText(now);
    if (!doc.is_object() || !doc.contains("_rev") || !doc["_rev"].is_string()) return true;  // never created
    rev = doc["_rev"].get<std::string>();
  }
  // Any answer counts as settled, a refusal too; only a missing one makes the caller hand the
  // deletion to TempDesignCleanups.
  return !httpAnswerMissing(httpDeleteText(cli, cliSsl, path + "?rev=" + urlSegment(rev)));
}

// Design documents whose deletion the window's client could not make (the
// user cancelled the view's read: the window waits for nothing more in that
// command; or the server did not answer in time). Each is deleted by a
// client of its own on another thread, so that the window does not wait for
// it; those still running when the program ends are cut off.
class TempDesignCleanups {
 public:
  // Built on first use and destroyed at program exit, where the destructor ends the jobs still
  // running.
  static TempDesignCleanups& instance() {
    static TempDesignCleanups cleanups;
    return cleanups;
  }
  void start(const THttpCli& from, const TSslHttpCli* fromSsl, const std::string& path,
             const std::string& rev) {
    auto job = std::make_unique<Job>();
    job->client = fromSsl ? std::make_unique<TSslHttpCli>() : std::make_unique<THttpCli>();
    // The settings are copied on the caller's thread before the worker starts, so the worker never
    // touches the window's client, which may be busy or gone by then.
    copySettings(from, *job->client);
    if (fromSsl) static_cast<TSslHttpCli&>(*job->client).SslContext = fromSsl->SslContext;
    // The job lives on the heap, so this pointer stays valid when the unique_ptr moves into the
    // vector and when the vector grows or erases other jobs.
    Job* j = job.get();
    std::lock_guard<std::mutex> lock(mutex_);
    // Finished jobs are cleared only here, when the next one starts. Each is joined before it is
    // erased, since destroying a joinable std::thread ends the program.
    for (auto it = jobs_.begin(); it != jobs_.end();) {
      if ((*it)->done) {
        (*it)->thread.join();
        it = jobs_.erase(it);
      } else {
        ++it;
      }
    }
    const bool ssl = fromSsl != nullptr;
    // Path and rev are captured by value because the TempDesignDocument they come from is being
    // destroyed.
    j->thread = std::thread([j, ssl, path, rev] {
      // An exception that left the thread's function would end the program.
      try {
        THttpCli* plain = ssl ? nullptr : j->client.get();
        TSslHttpCli* secure = ssl ? static_cast<TSslHttpCli*>(j->client.get()) : nullptr;
        deleteTempDesign(plain, secure, path, rev);
      } catch (...) {
        // nothing more can be done for it
      }
      // Must stay the worker's last access to the job: once it is set, start() may join the thread
      // and free the job.
      j->done = true;
    });
    jobs_.push_back(std::move(job));
  }
  ~TempDesignCleanups() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& job : jobs_) {
      // Aborted first, so that the join does not have to wait for the request's timeout.
      job->client->Abort();
      job->thread.join();
    }
  }

 private:
  struct Job {
    std::unique_ptr<THttpCli> client;
    std::thread thread;
    // Atomic because the worker sets it without holding mutex_, while start() reads it.
    std::atomic<bool> done{false};
  };
  static void copySettings(const THttpCli& from, THttpCli& to) {
    to.URL = from.URL;
    to.Timeout = from.Timeout;
    to.NoCache = from.NoCache;
    to.Proxy = from.Proxy;
    to.ProxyPort = from.ProxyPort;
    to.ProxyUsername = from.ProxyUsername;
    to.ProxyPassword = from.ProxyPassword;
    to.ProxyAuth = from.ProxyAuth;
    to.ServerAuth = from.ServerAuth;
    to.Username = from.Username;
    to.Password = from.Password;
  }
  // Guards jobs_, which start() may change from several threads.
  std::mutex mutex_;
  std::vector<std::unique_ptr<Job>> jobs_;
};

// The throw-away design document of a temporary view. It is deleted when
// the query is done, on every path; when the answer to its creation was
// lost, its revision is looked up first.
class TempDesignDocument {
 public:
  TempDesignDocument(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& path) : cli_(cli), cliSsl_(cliSsl) {}

  std::string create(const std::string& databasePart, const std::string& viewDefinition) {
    path_ = databasePart + "/_design/bramwelkist" + randomFraction();
    // Set before the PUT, so that the destructor also cleans up when the request throws or its
    // answer is lost after the server stored the document.
    created_ = true;
    // The definition is inserted as JSON text, not quoted: {"map":"..."} becomes
    // {"views":{"query":{"map":"..."}}}. The view's name "query" is the one queryCouchDBView asks
    // for.
    const std::string body = "{\"views\":{\"query\":" + trim(viewDefinition) + "}}";
    rev_ = jsonRevisionText(httpPutText(cli_, cliSsl_, path_, body, "application/json"));
    return path_;
  }

  ~TempDesignDocument() {
    if (!created_) return;
    // A destructor must not let an exception out, least of all while another one is unwinding the
    // stack.
    try {
      // The view's own client is tried first; only when it gets no answer does a second client
      // take over on another thread.
      if (deleteTempDesign(cli_, cliSsl_, path_, rev_)) return;
      const THttpCli* from = cli_ ? cli_ : cliSsl_;
      if (from) TempDesignCleanups::instance().start(*from, cli_ ? nullptr : cliSsl_, path_, rev_);
    } catch (...) {
      // the view's own answer matters more than the clean-up
    }
  }

 private:
  THttpCli* cli_;
  TSslHttpCli* cliSsl_;
  std::string path_;
  std::string rev_;
  bool created_ = false;
};

}  // namespace

std::string defaultMapFunction() { return "function(doc) { emit(doc._id, doc); }"; }

// Tests a database by running the default map function as a temporary view for one row, which
// needs the right to store a design document there; without a name it reads the server's root.
// Exceptions count as failure with an empty message.
bool checkCouchDBServer(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& database, std::string& message) {
  message.clear();
  try {
    std::string answer;
    const std::string name = trim(database);
    if (!name.empty()) {
      int skip = 0;
      answer = queryCouchDBView(cli, cliSsl, "/" + urlSegment(name) + "/_temp_view?startkey=0&limit=1",
                                "{ \"map\" : \"" + defaultMapFunction() + "\" }", 1, skip, true);
    } else {
      answer = httpGetText(cli, cliSsl, "/");
    }
    if (answer.empty()) return false;
    const json parsed = parseJsonText(answer);
    // Text that is no JSON, such as a proxy's error page, becomes the message as it stands.
    if (parsed.is_discarded()) {
      message = answer;
      return false;
    }
    if (!parsed.is_object()) return false;
    auto text = [&](const char* key) {
      auto it = parsed.find(key);
      if (it == parsed.end() || it->is_null()) return std::string();
      return it->is_string() ? it->get<std::string>() : it->dump();
    };
    message = "Error: " + text("error") + " Reason: " + text("reason");
    return jsonErrorText(answer).empty();
  } catch (const std::exception&) {
    message.clear();
    return false;
  }
}

// Reads the database's information document and formats the member by its name. An answer that is
// no object, or lacks the member, gives empty text, so a server error cannot be told from a
// missing member here.
std::string getCouchDBInfoValue(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& database,
                                const std::string& member) {
  const json info = parseJsonText(httpGetText(cli, cliSsl, "/" + urlSegment(trim(database))));
  if (!info.is_object()) return {};
  auto it = info.find(member);
  if (it == info.end()) return {};
  if (member == "compact_running") {
    if (it->is_boolean()) return it->get<bool>() ? "true" : "false";
    // A value that is no boolean is compared as text in any letter case: "TRUE" gives "true", and
    // everything else, such as 1, gives "false".
    return lower(it->is_string() ? it->get<std::string>() : it->dump()) == "true" ? "true" : "false";
  }
  if (member == "disk_size" || member == "doc_count" || member == "doc_del_count" ||
      member == "instance_start_time") {
    // Sizes, counts and start time all pass through a double and are written with the regional
    // decimal point, so the text is meant for display rather than for parsing as JSON.
    double value = 0;
    if (it->is_number()) {
      value = it->get<double>();
    } else if (it->is_string()) {
      // CouchDB sends the start time as a text of digits
      try {
        // std::stod throws when the text does not begin with a number or is out of range; both
        // give empty text.
        value = std::stod(it->get<std::string>());
      } catch (const std::exception&) {
        return {};
      }
    } else {
      return {};
    }
    return couch_detail::formatGeneral(value, couch_detail::regionalDecimalPoint());
  }
  if (member == "db_name") return it->is_string() ? it->get<std::string>() : it->dump();
  return {};
}

std::string queryCouchDBView(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& path,
                             const std::string& viewDefinition, int limit, int& skip, bool showErrors) {
  std::int64_t wide = skip;
  std::string answer = queryCouchDBView(cli, cliSsl, path, viewDefinition, limit, wide, showErrors);
  skip = static_cast<int>(wide);
  return answer;
}

std::string queryCouchDBView(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& path,
                             const std::string& viewDefinition, int limit, std::int64_t& skip,
                             bool showErrors) {
  abortBusy(cli, cliSsl);
  // Lives until the function returns, so the design document is deleted only after the answer has
  // been read and any error dialog closed. For an ordinary view path create() is not called and
  // the destructor does nothing.
  TempDesignDocument designDocument(cli, cliSsl, path);
  std::string queryPath = path;
  const size_t temp = path.find("_temp_view");
  if (temp != std::string::npos) {
    // For "/db/_temp_view?startkey=0" the slash before "_temp_view" is at 3, so the database part
    // is "/db" and the query path becomes the new design document's path plus
    // "/_view/query?startkey=0".
    const size_t slash = path.rfind('/', temp);
    const std::string databasePart = path.substr(0, slash == std::string::npos ? temp : slash);
    queryPath = designDocument.create(databasePart, viewDefinition) + "/_view/query";
    const std::string params = pathParameters(path);
    if (!params.empty()) queryPath += "?" + params;
  }

  std::string answer;
  // Without a limit the path goes out unchanged, including any "limit" or "skip" of its own.
  if (limit <= 0) {
    answer = httpGetText(cli, cliSsl, queryPath);
    if (jsonErrorText(answer).empty()) skip = 0;
  } else {
    // The caller's own "limit" and "skip" are taken out first, so that neither is sent twice. With
    // limit 1 and skip 0, "?startkey=0&limit=1" goes out as "?startkey=0&limit=1&skip=0".
    queryPath = couch_detail::withoutParameters(queryPath, {"limit", "skip"});
    queryPath += pathParameters(queryPath).empty() ? "?limit=" : "&limit=";
    queryPath += std::to_string(limit) + "&skip=" + std::to_string(skip);
    answer = httpGetText(cli, cliSsl, queryPath);
    // Skip moves by the limit, not by the rows received: from 100 with limit 50 it becomes 150
    // even if 7 rows came. After an error or an answer that is no view result it stays, so the
    // same page can be asked for again.
    if (jsonErrorText(answer).empty() && couch_detail::isViewResult(answer)) skip += limit;
  }
  const std::string error = jsonErrorText(answer);
  if (!error.empty() && showErrors) showCouchErrorDialog(error);
  return answer;
}

std::string jsonRevisionText(const std::string& answer) {
  // A cheap text test that spares parsing answers which cannot hold the member.
  if (answer.empty() || lower(answer).find("rev") == std::string::npos) return {};
  const json parsed = parseJsonText(answer);
  // Unparsable text is returned whole rather than dropped, so a caller must not take a non-empty
  // result for a valid revision; deleteTempDesign checks it with jsonErrorText.
  if (parsed.is_discarded()) return answer;
  if (!parsed.is_object()) return {};
  auto it = parsed.find("rev");
  if (it == parsed.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

void deleteJsonMember(json& object, const std::string& name) {
  if (!object.is_object()) return;
  const std::string wanted = lower(name);
  // ordered_json keeps its members in a vector of pairs, in order
  auto& members = *object.get_ptr<json::object_t*>();
  // Walks from the end so that the last match goes: removing "ID" from {"Id":1,"id":2} leaves
  // {"Id":1}. The search stops there because the erase invalidates the iterators.
  for (auto it = members.end(); it != members.begin();) {
    --it;
    if (lower(it->first) == wanted) {
      members.erase(it);
      return;
    }
  }
}

std::string newCouchDocumentId() {
  // Two 64-bit numbers of 16 digits each, padded with zeros, plus the terminating null make 33
  // characters.
  char out[33];
  std::snprintf(out, sizeof out, "%016llx%016llx", static_cast<unsigned long long>(randomEngine()()),
                static_cast<unsigned long long>(randomEngine()()));
  return out;
}

// A missing answer alone is not enough: the client must also report that the request never went
// out. That report belongs to the client's latest request, so call this before sending another.
bool couchWriteNotSent(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& answer) {
  const THttpCli* client = cli ? cli : cliSsl;
  return client && httpAnswerMissing(answer) && !client->RequestSent();
}

// Also true for a write that was never sent, so callers that tell the two apart must ask
// couchWriteNotSent as well. The status code is that of the client's latest request.
bool couchWriteAnswerLost(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& answer) {
  if (httpAnswerMissing(answer)) return true;
  // A gateway's own answer: what the server did with the request is not in it.
  const THttpCli* client = cli ? cli : cliSsl;
  return client && (client->StatusCode() == 502 || client->StatusCode() == 504);
}

std::string putCouchDBAttachment(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& database,
                                 const std::string& id, const std::string& name, const std::string& rev,
                                 const std::string& bytes, const std::string& errorPrefix, bool* answerLost,
                                 const std::function<void()>& beforeReadBack) {
  const std::string documentPath = "/" + urlSegment(trim(database)) + "/" + urlSegment(id);
  const std::string attachmentPath = documentPath + "/" + urlSegment(name);
  const std::string answer =
      httpPutText(cli, cliSsl, attachmentPath + "?rev=" + urlSegment(rev), bytes, "application/octet-stream");
  const json reply = parseJsonText(answer);
  const std::string error = jsonErrorText(answer);
  // Gives the member only when it is a string, and empty text otherwise, which the callers below
  // treat as no revision.
  auto revisionIn = [](const json& object, const char* member) {
    auto it = object.is_object() ? object.find(member) : object.end();
    return object.is_object() && it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  // Worked out before the read-back, which replaces the client's status with its own.
  const bool lost = couchWriteAnswerLost(cli, cliSsl, answer);
  if (!lost && error.empty() && !revisionIn(reply, "rev").empty()) return revisionIn(reply, "rev");
  // A whole answer with an error is the server's refusal, so nothing was stored and nothing needs
  // reading back.
  if (!lost && !error.empty()) throw ECouchException(errorPrefix + error);
  const std::string what = "the attachment " + name + " of the document " + id;
  // Reached for a lost answer and also for a whole one that holds neither an error nor a revision.
  if (answerLost) *answerLost = true;
  if (couchWriteNotSent(cli, cliSsl, answer))
    throw ECouchException(errorPrefix + what + " was not stored (" + (error.empty() ? answer : error) + ").");
  // The answer was lost: the document and its attachment are read back.
  const std::string why = error.empty() ? "the answer was no JSON object: " + answer.substr(0, 100) : error;
  if (beforeReadBack) beforeReadBack();
  const std::string now = httpGetText(cli, cliSsl, documentPath);
  const std::string nowRev = revisionIn(parseStoredJsonText(now), "_rev");
  if (nowRev.empty())
    throw ECouchOutcomeUnknown(errorPrefix + "whether " + what + " was stored is unknown (" + why +
                          "); reading it back failed: " + (jsonErrorText(now).empty() ? now.substr(0, 100)
                                                                                      : jsonErrorText(now)));
  // Storing an attachment gives the document a new revision, so an unchanged one proves that the
  // upload was not done.
  if (nowRev == rev) throw ECouchException(errorPrefix + what + " was not stored (" + why + ").");
  std::string storedBytes;
  try {
    // A new revision alone could come from someone else's change; only equal bytes under the name
    // show that this upload was stored.
    storedBytes = couch_detail::httpGetBytes(cli, cliSsl, attachmentPath);
  } catch (const std::exception& e) {
    throw ECouchOutcomeUnknown(errorPrefix + "whether " + what + " was stored is unknown (" + why +
                          "); reading it back failed: " + e.what());
  }
  if (storedBytes != bytes)
    throw ECouchOutcomeUnknown(errorPrefix + "whether " + what + " was stored is unknown: it now holds another change (" +
                          why + ").");
  return nowRev;
}

bool importCouchDBDocument(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& database, json document,
                           const std::function<std::string(const json&)>& bodyText, std::string* sentId,
                           const std::function<void()>& beforeReadBack) {
  if (!document.is_object()) return false;
  std::string attachmentName, attachmentValue;
  bool hasAttachment = false;
  // Only the first binary text member becomes an attachment; further ones stay in the document as
  // text.
  for (auto it = document.begin(); it != document.end(); ++it) {
    if (it->is_string() && isBinaryValue(Variant::wideText(it->get<std::string>()), true)) {
      attachmentName = it.key();
      attachmentValue = it->get<std::string>();
      hasAttachment = true;
      break;
    }
  }
  deleteJsonMember(document, "_id");
  deleteJsonMember(document, "_rev");
  deleteJsonMember(document, "_attachments");
  if (hasAttachment) deleteJsonMember(document, attachmentName);
  const bool sentBefore = sentId && !sentId->empty();
  const std::string id = sentBefore ? *sentId : newCouchDocumentId();
  // Handed out before anything is sent, so that a caller who gets an exception still holds the id
  // and can pass it to the next attempt.
  if (sentId) *sentId = id;
  document["_id"] = id;

  const std::string dbPath = "/" + urlSegment(trim(database));
  json stored;
  bool attachmentStored = false;
  if (sentBefore) {
    // Sent before with an outcome not known: what is stored under the id is
    // that document (no one else makes the id), and it is not stored again.
    const std::string now = httpGetText(cli, cliSsl, dbPath + "/" + urlSegment(id));
    const json back = parseStoredJsonText(now);
    if (back.is_object() && back.contains("_rev") && back["_rev"].is_string()) {
      // Shaped like the server's reply to a POST, so that the attachment step below reads id and
      // rev the same way in either case.
      stored = json{{"id", id}, {"rev", back["_rev"]}};
      const auto attachments = back.find("_attachments");
      attachmentStored = hasAttachment && attachments != back.end() && attachments->is_object() &&
                         attachments->contains(attachmentName);
    } else if (jsonErrorText(now).find("not_found") == std::string::npos) {
      throw ECouchOutcomeUnknown("Data import error: whether the document " + id +
                                 " was stored is unknown; reading it back failed: " +
                                 (jsonErrorText(now).empty() ? now.substr(0, 100) : jsonErrorText(now)));
    }
  }
  // Null means that nothing is known to be stored: a first attempt, or a repeated one whose id the
  // server reported as "not_found".
  if (stored.is_null()) {
    std::string body = bodyText ? bodyText(document) : document.dump();
    // Line breaks inside strings are escaped in JSON, so a raw CR LF pair can only stand between
    // tokens, where one space is equivalent. It can come only from bodyText, as dump() writes
    // compact text.
    for (size_t at; (at = body.find("\r\n")) != std::string::npos;) body.replace(at, 2, 1, ' ');
    const std::string answer = httpPostText(cli, cliSsl, dbPath, body, "application/json");
    stored = parseJsonText(answer);
    // No connection could be made for it: nothing was sent, and there is
    // nothing to read back.
    if (couchWriteNotSent(cli, cliSsl, answer))
      throw ECouchException("Data import error: the document " + id + " was not stored (" +
                            (jsonErrorText(answer).empty() ? answer.substr(0, 100) : jsonErrorText(answer)) +
                            ").");
    // An answer with neither an error nor an object is treated like a lost one, since it does not
    // say whether the document was stored.
    if (couchWriteAnswerLost(cli, cliSsl, answer) || (jsonErrorText(answer).empty() && !stored.is_object())) {
      // The answer was lost: the document is read back by its id.
      const std::string why = jsonErrorText(answer).empty() ? answer.substr(0, 100) : jsonErrorText(answer);
      if (beforeReadBack) beforeReadBack();
      const std::string now = httpGetText(cli, cliSsl, dbPath + "/" + urlSegment(id));
      const json back = parseStoredJsonText(now);
      if (back.is_object() && back.contains("_rev"))
        stored = json{{"id", id}, {"rev", back["_rev"]}};
      else if (jsonErrorText(now).find("not_found") != std::string::npos)
        throw ECouchException("Data import error: the document " + id + " was not stored (" + why + ").");
      else
        throw ECouchOutcomeUnknown("Data import error: whether the document " + id +
                                   " was stored is unknown (" + why + "); reading it back failed: " +
                                   (jsonErrorText(now).empty() ? now.substr(0, 100) : jsonErrorText(now)));
    } else if (const std::string error = jsonErrorText(answer); !error.empty()) {
      throw ECouchException("Data import error: " + error);
    }
  }
  if (!stored.is_object()) return false;

  if (hasAttachment && !attachmentStored) {
    std::string bytes;
    // Without the "&base64;" marker the text itself is the content, as with a member chosen for
    // its control characters; with it, the decoded bytes are uploaded.
    if (lower(attachmentValue).find("&base64;") == std::string::npos) {
      bytes = attachmentValue;
    } else {
      const TBytes decoded = base64Decode(stripBase64Prefix(attachmentValue));
      bytes.assign(decoded.begin(), decoded.end());
    }
    auto text = [&](const char* key) {
      auto it = stored.find(key);
      return it != stored.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    try {
      putCouchDBAttachment(cli, cliSsl, database, text("id"), attachmentName, text("rev"), bytes,
                           "Data import error: ", nullptr, beforeReadBack);
    } catch (const ECouchOutcomeUnknown&) {
      // Rethrown before the handler below can act: the attachment may have been stored, and
      // removing the document would then destroy a complete record.
      throw;
    } catch (const ECouchException& e) {
      // The attachment is not stored: the document stored without it goes
      // again, so that the record is stored whole or not at all.
      const std::string documentPath = dbPath + "/" + urlSegment(id);
      // The revision from the post is still the current one as far as is known, because the upload
      // did not take place. Had someone changed the document since, the server would refuse this
      // deletion as a conflict.
      const std::string gone = httpDeleteText(cli, cliSsl, documentPath + "?rev=" + urlSegment(text("rev")));
      const std::string stays = std::string(e.what()) + " The document " + id +
                                " stays stored without the attachment " + attachmentName +
                                ": removing it failed: ";
      const std::string why = jsonErrorText(gone).empty() ? gone.substr(0, 100) : jsonErrorText(gone);
      // Never sent: the document stays.
      if (couchWriteNotSent(cli, cliSsl, gone)) throw ECouchException(stays + why);
      if (couchWriteAnswerLost(cli, cliSsl, gone)) {
        // The removal's answer was lost: the document is read back.
        if (beforeReadBack) beforeReadBack();
        const std::string now = httpGetText(cli, cliSsl, documentPath);
        const json back = parseStoredJsonText(now);
        if (back.is_object() && back.contains("_rev")) throw ECouchException(stays + why);
        if (jsonErrorText(now).find("not_found") == std::string::npos)
          throw ECouchOutcomeUnknown(std::string(e.what()) + " Whether the document " + id +
                                     ", stored without the attachment, was removed again is unknown (" + why +
                                     "); reading it back failed: " +
                                     (jsonErrorText(now).empty() ? now.substr(0, 100) : jsonErrorText(now)));
      } else if (const std::string error = jsonErrorText(gone); !error.empty()) {
        throw ECouchException(stays + error);
      }
      // Reached when the document is gone again: the caller gets the attachment's original error,
      // and nothing of the record remains.
      throw;
    }
  }
  return true;
}

IBSONObject fetchCouchDBRowDocument(const std::string& prefix, THttpCli* cli, TSslHttpCli* cliSsl,
                                    const json* rows, const std::string& database,
                                    const std::string& mapFunction, const std::string& parameters, int limit,
                                    std::int64_t skip, int rowIndex, bool ignoreNulls) {
  const std::string namePrefix = prefix.empty() ? prefix : prefix + ".";
  const std::string dbPath = "/" + urlSegment(trim(database));
  json queried;
  if (!rows) {
    // A copy that queryCouchDBView may move on; the new offset is not passed back to the caller.
    std::int64_t pageSkip = skip;
    // Built through json so that quotes and line breaks in the map function are escaped.
    const std::string answer = queryCouchDBView(cli, cliSsl, dbPath + "/_temp_view?" + trim(parameters),
                                                json{{"map", mapFunction}}.dump(), limit, pageSkip, false);
    // The prefix is added only when the text does not already begin with it, so it is not doubled.
    if (const std::string error = jsonErrorText(answer); !error.empty())
      throw ECouchException(error.rfind("Error: ", 0) == 0 ? error : "Error: " + error);
    queried = couch_detail::viewRows(answer);
    rows = &queried;
  }
  // Rows queried here are moved from, as nothing else needs them; the caller's list is const and
  // stays intact.
  json doc = rows == &queried ? couch_detail::rowValue(std::move(queried), rowIndex)
                              : couch_detail::rowValue(*rows, rowIndex);
  if (doc.is_null()) return TBSONObject::Create();

  // The first attachment comes along as "&base64;" text under its name.
  if (const json* attachments = couch_detail::findMemberNoCase(doc, "_attachments");
      attachments && attachments->is_object() && !attachments->empty()) {
    // Copied, because the changes to doc below can move its members and leave the attachments
    // pointer dangling.
    const std::string name = attachments->begin().key();
    const json* id = doc.contains("_id") ? &doc["_id"] : nullptr;
    const std::string idText = id && id->is_string() ? trim(id->get<std::string>()) : std::string();
    const std::string bytes =
        couch_detail::httpGetBytes(cli, cliSsl, dbPath + "/" + urlSegment(idText) + "/" + urlSegment(name));
    // An attachment without content adds no member, and a member of the same name then keeps its
    // value.
    if (!bytes.empty()) {
      const std::string text =
          trim("&base64;" + base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
      // A member of that name in any letter case gives way, so the attachment's text does not
      // stand beside an older value.
      deleteJsonMember(doc, name);
      doc[name] = text;
    }
  }
  // Removed only now, since the attachment's name was read from it; it goes even when it was empty
  // or no object.
  deleteJsonMember(doc, "_attachments");
  return bsonForExport(jsonToBson(doc, ignoreNulls, namePrefix), ignoreNulls, {});
}
