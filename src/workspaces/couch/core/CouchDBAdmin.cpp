#include "workspaces/couch/core/CouchDBAdmin.h"

#include "access/bson/JsonParse.h"
#include "access/couch/CouchDBHelpers.h"
#include "access/couch/CouchText.h"
#include "access/couch/HttpHelpers.h"
#include "platform/net/TcpSocket.h"
#include "workspaces/couch/core/CouchDBViewLoader.h"

using couch_detail::lower;
using couch_detail::trim;

namespace {

std::string failure(const char* prefix, const std::string& answer) {
  const std::string error = jsonErrorText(answer);
  return error.empty() ? std::string() : prefix + error;
}

// A database created or deleted whose answer was lost (none, cut short,
// timed out, a gateway's own answer) is read back before anything is said:
// there (created) or gone (deleted) it was done; the other way it was not;
// else unknown. Never sent (no connection could be made), it was not done.
std::string settled(const char* prefix, const std::string& answer, THttpCli* cli, TSslHttpCli* cliSsl,
                    const std::string& name, bool created, const std::function<void()>& beforeReadBack) {
  const std::string done = created ? "created" : "deleted";
  if (couchWriteNotSent(cli, cliSsl, answer))
    return prefix + std::string("the database ") + trim(name) + " was not " + done + " (" + answer + ").";
  if (!couchWriteAnswerLost(cli, cliSsl, answer)) return failure(prefix, answer);
  const std::string what = "the database " + trim(name) + " was " + done;
  if (beforeReadBack) beforeReadBack();
  const std::string now = httpGetText(cli, cliSsl, couchDatabasePath(name));
  const std::string line = jsonErrorText(now);
  const bool there = line.empty() && parseJsonText(now).is_object();
  const bool gone = line.find("not_found") != std::string::npos;
  if (created ? there : gone) return {};
  if (created ? gone : there)
    return prefix + std::string("the database ") + trim(name) + " was not " + done + " (" + answer + ").";
  // Not told as a failure: the server may have done it.
  return "Whether " + what + " is unknown (" + answer +
         "); reading it back failed: " + (line.empty() ? now.substr(0, 100) : line);
}

}  // namespace

std::string couchCreateDatabaseCheck(const std::string& name, const std::vector<std::string>& listed) {
  const std::string wanted = trim(name);
  if (wanted.empty()) return "Database name is not specified.";
  for (const std::string& n : listed)
    if (lower(n) == lower(wanted)) return "Database already exists.";
  return {};
}

std::string createCouchDatabase(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& name,
                                const std::function<void()>& beforeReadBack) {
  // The database is read first, as the server has it now: one there before
  // the command is refused and nothing is sent, so that reading it back
  // after a lost answer tells of this command only.
  const std::string now = httpGetText(cli, cliSsl, couchDatabasePath(name));
  const std::string line = jsonErrorText(now);
  if (line.empty() && parseJsonText(now).is_object()) return "Database already exists.";
  if (line.find("not_found") == std::string::npos)
    return "Database creation failed: whether the database " + trim(name) + " exists could not be read (" +
           (line.empty() ? now.substr(0, 100) : line) + ").";
  return settled(
      "Database creation failed: ", httpPutText(cli, cliSsl, couchDatabasePath(name), "", "application/json"),
      cli, cliSsl, name, true, beforeReadBack);
}

std::string dropCouchDatabase(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& name,
                              const std::function<void()>& beforeReadBack, bool* cancelled) {
  const std::string answer = httpDeleteText(cli, cliSsl, couchDatabasePath(name));
  if (cancelled) *cancelled = answer.find(kWaitStoppedText) != std::string::npos;
  return settled("Database deletion operation failed: ", answer, cli, cliSsl, name, false, beforeReadBack);
}

std::string clearCouchDatabase(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& name,
                               const std::function<void()>& beforeReadBack) {
  bool cancelled = false;
  if (std::string error = dropCouchDatabase(cli, cliSsl, name, beforeReadBack, &cancelled); !error.empty())
    return error;
  // The user cancelled the deletion's wait, and reading it back told it was
  // done: nothing more is sent.
  if (cancelled)
    return "Database clear operation was cancelled: the database " + trim(name) +
           " was deleted and not created again.";
  return createCouchDatabase(cli, cliSsl, name, beforeReadBack);
}

std::string compactCouchDatabase(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& name) {
  const std::string answer =
      httpPostText(cli, cliSsl, couchDatabasePath(name) + "/_compact", "", "application/json");
  // What a compaction did cannot be read back: an answer that did not come
  // (or a gateway's own) leaves it unknown. Never sent, it was not done.
  if (couchWriteNotSent(cli, cliSsl, answer)) return "Database compact operation failed: " + answer;
  if (couchWriteAnswerLost(cli, cliSsl, answer))
    return "Whether the database " + trim(name) + " was compacted is unknown (" + answer + ").";
  return failure("Database compact operation failed: ", answer);
}

std::optional<bool> couchCompactRunning(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& name,
                                        std::string* why) {
  const std::string answer = httpGetText(cli, cliSsl, couchDatabasePath(name));
  const std::string line = jsonErrorText(answer);
  const auto info = parseJsonText(answer);
  if (!line.empty() || !info.is_object()) {
    if (why) *why = line.empty() ? answer.substr(0, 100) : line;
    return std::nullopt;
  }
  // Read as getCouchDBInfoValue reads it; a server whose information has no
  // such member runs no compaction.
  const auto flag = info.find("compact_running");
  if (flag == info.end()) return false;
  if (flag->is_boolean()) return flag->get<bool>();
  return lower(flag->is_string() ? flag->get<std::string>() : flag->dump()) == "true";
}
