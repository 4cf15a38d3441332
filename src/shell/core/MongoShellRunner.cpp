#include "shell/core/MongoShellRunner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string_view>

#include "access/bson/DocumentConversions.h"
#include "access/mongo/Mongo.h"
#include "platform/net/TcpSocket.h"
#include "shell/core/ConnectionDescription.h"
#include "shell/core/DataFolder.h"
#include "shell/core/ProcessRunner.h"
#include "shell/core/Settings.h"

namespace fs = std::filesystem;

namespace {

const char* const kMustSpecifyShell = "You must specify MongoDB shell executable file mongo";
const char* const kUnparsableCollections =
    "Unable to parse collection list. Please verify if you have configured shell path for mongo shell "
    "executable version 3.0 or later.";
// How much of a failed shell's output an error text shows.
constexpr size_t kMaxFailureText = 4000;

bool hasControlCharacter(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < ' ' || c == '\x7f') return true;
  return false;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

TMongoShellPathPrompt& pathPrompt() {
  static TMongoShellPathPrompt prompt;
  return prompt;
}



// Run files of the calls under way in this process: a later call (started
// while an earlier shell still runs) must neither reuse nor delete them.
std::mutex busyMutex;
std::set<std::string> busyFiles;

// A run file: its name is chosen and the empty file made, readable and
// writable by the user alone, when the object is made; it is deleted when the
// object goes.
class TRunFile {
 public:
  // The first free "<prefix><N><ext>" in `folder` from N = 0. A file of a
  // name that exists from an earlier run is deleted and the next N is tried,
  // as is a name another call of this process uses.
  TRunFile(const std::string& folder, const std::string& prefix, const std::string& ext) {
    for (int n = 0; n < 100000; ++n) {
      std::string path = folder + prefix + std::to_string(n) + ext;
      std::lock_guard lock(busyMutex);
      if (busyFiles.count(path)) continue;
      std::error_code ec;
      if (fs::exists(fs::symlink_status(path, ec))) {
        fs::remove(path, ec);
        continue;
      }
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        error_ = "Unable to create file " + path + ": " + std::strerror(errno);
        return;
      }
      fd_ = fd;
      path_ = std::move(path);
      busyFiles.insert(path_);
      return;
    }
    error_ = "Unable to find a free file name for " + folder + prefix + "<N>" + ext;
  }
  ~TRunFile() {
    closeFile();
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove(path_, ec);
    std::lock_guard lock(busyMutex);
    busyFiles.erase(path_);
  }
  TRunFile(const TRunFile&) = delete;
  TRunFile& operator=(const TRunFile&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }

  bool write(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = "Unable to write file " + path_ + ": " + std::strerror(errno);
        return false;
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  bool closeFile() {
    if (fd_ < 0) return true;
    int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) {
      error_ = "Unable to write file " + path_ + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }

 private:
  std::string path_;
  std::string error_;
  int fd_ = -1;
};

// Callers show the hourglass while the shell runs; the run puts the default
// cursor back.
void restoreDefaultCursor() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
}

bool isShellReadPreference(const std::string& mode) {
  for (const char* m : {"primaryPreferred", "secondary", "secondaryPreferred", "nearest"})
    if (mode == m) return true;
  return false;
}


}  // namespace

// A JavaScript string literal of UTF-8 text: quotes, backslashes, control
// characters and everything beyond ASCII (U+2028 and U+2029 end a line in
// older engines) are escaped, so the text can neither end the string nor the
// script line. Text that is no valid UTF-8 has its bad bytes replaced.
std::vector<std::string> splitShellOutputLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

std::string mongoShellString(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

namespace {

std::string failureText(std::string head, const std::vector<std::string>& output,
                        const std::string& standardError) {
  std::string said = detail::trimText(joinLines(output) + standardError);
  if (said.size() > kMaxFailureText) said = said.substr(0, kMaxFailureText) + "...";
  if (!said.empty()) head += "\n" + said;
  return head;
}

// Writes the login and the script into a private run file, runs the shell
// with it on its standard input and its standard output in a second run file,
// and gives that output; both files are gone when it returns.
std::optional<std::string> runShellFiles(const TMongoShellCommand& command, const std::string& script,
                                         TProcessOutcome& outcome, std::string& errorText,
                                         const std::atomic<bool>* stop = nullptr,
                                         const TMongoShellWaiter& waiter = {}) {
  const std::string folder = getDataFolder() + "data/";
  TRunFile output(folder, "out", ".json");
  if (!output.ok() || !output.closeFile()) {
    errorText = output.error();
    return std::nullopt;
  }
  TRunFile scriptFile(folder, "run", ".js");
  if (!scriptFile.ok() || !scriptFile.write((command.login.empty() ? std::string() : command.login + "\n") + script) ||
      !scriptFile.closeFile()) {
    errorText = scriptFile.error();
    return std::nullopt;
  }
  const std::string workFolder = getDataFolder() + "data";
  const auto run = [&](const std::atomic<bool>* watched) {
    runProcessAndWait("open", command.program, command.arguments, true, workFolder,
                      {scriptFile.path(), output.path()}, &outcome, watched);
  };
  if (waiter && !stop) {
    // The shell runs where the waiter runs it; its Cancel stops the shell
    // (the run has ended when the waiter returns).
    std::atomic<bool> stopWanted{false};
    if (!waiter([&] { run(&stopWanted); }, [&] { stopWanted = true; })) outcome.stopped = true;
  } else {
    run(stop);
  }
  if (!stop) restoreDefaultCursor();
  if (outcome.stopped) {
    errorText = mongoShellStoppedText();
    return std::nullopt;
  }
  if (!outcome.started) {
    errorText = "Unable to start the MongoDB shell \"" + command.program + "\": " + outcome.errorText;
    return std::nullopt;
  }
  std::ifstream in(output.path(), std::ios::binary);
  if (!outcome.finished || !in) {
    errorText = detail::trimText("Unable to retrieve command result. Please check if result JSON file exists " +
                                 output.path());
    return std::nullopt;
  }
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

std::string mongoShellStoppedText(const std::string& notDone) {
  std::string text = std::string(kWaitStoppedText) + " The MongoDB shell was stopped";
  return notDone.empty() ? text + "." : text + ": " + notDone;
}

bool isMongoShellStopped(const std::string& errorText) { return errorText == mongoShellStoppedText(); }

std::optional<std::string> runMongoShellText(const std::string& description, const std::string& script,
                                             std::string& errorText, const std::atomic<bool>* stop) {
  errorText.clear();
  std::optional<TMongoShellCommand> command = buildMongoShellCommand(description, errorText);
  if (!command) return std::nullopt;
  TProcessOutcome outcome;
  std::optional<std::string> text = runShellFiles(*command, script, outcome, errorText, stop);
  if (!text) return std::nullopt;
  if (outcome.crashed) {
    errorText = failureText("The MongoDB shell ended abnormally.", splitShellOutputLines(*text), outcome.standardError);
    return std::nullopt;
  }
  return text;
}

std::optional<TMongoShellCommand> buildMongoShellCommand(const std::string& description,
                                                         std::string& errorText) {
  std::optional<ConnectionSettings> settings = parseConnectionDescription(description);
  if (!settings) {
    errorText = "Unable to parse connection string.";
    return std::nullopt;
  }
  auto value = [&](const char* key) { return detail::trimText(settings->value(key)); };
  const std::string host = value("host");
  // The address is the shell's first argument: text that starts like an
  // option would be taken as one.
  if (!host.empty() && host[0] == '-') {
    errorText = "Invalid MongoDB host name \"" + host + "\".";
    return std::nullopt;
  }
  TMongoShellCommand command;
  command.program = MongoDBshellExe;
  command.arguments.push_back(host + ":" + value("port") + "/" + value("database"));
  command.arguments.push_back("--quiet");

  // The login's credentials exactly as the connection holds them.
  const std::string user = settings->value("user");
  const std::string password = settings->value("password");
  // Blank credentials are none; given ones go into the login as stored.
  if (!detail::trimText(user).empty() && !detail::trimText(password).empty()) {
    const std::string mechanism = value("mechanism");
    const std::string authdb = mechanism.empty() ? std::string() : value("authdb");
    std::string database = authdb.empty() ? value("database") : authdb;
    if (database.empty()) database = "admin";
    command.login = "var __rudoAuth = db.getSiblingDB(" + mongoShellString(database) +
                    ").auth({user: " + mongoShellString(user) + ", pwd: " + mongoShellString(password);
    if (!mechanism.empty()) command.login += ", mechanism: " + mongoShellString(mechanism);
    command.login += "}); if (!__rudoAuth) { print(\"Error: Authentication failed.\"); quit(1); }";
  }
  return command;
}

std::vector<std::string> buildMongoShellScript(const std::string& database, const std::string& readPreference,
                                               const std::string& script) {
  std::vector<std::string> lines;
  if (!detail::trimText(database).empty()) lines.push_back("use " + database);
  lines.push_back("DBQuery.shellBatchSize = " + std::to_string(maxfetchSize));
  if (isShellReadPreference(readPreference))
    lines.push_back("db.getMongo().setReadPref('" + readPreference + "')");
  // The shell reads lines ended by a line feed.
  for (std::string& line : splitShellOutputLines(script)) lines.push_back(std::move(line));
  return lines;
}

std::optional<std::vector<std::string>> runMongoShellScript(const std::string& readPreference,
                                                            const std::string& description,
                                                            const std::string& database,
                                                            std::string& errorText,
                                                            const std::string& script,
                                                            const TMongoShellWaiter& waiter) {
  errorText.clear();
  std::optional<TMongoShellCommand> command = buildMongoShellCommand(description, errorText);
  if (!command) return std::nullopt;
  // The database goes into the script's "use " line: a line break in it
  // would add statements of its own.
  if (hasControlCharacter(database)) {
    errorText = "Invalid MongoDB database name \"" + detail::trimText(database) + "\".";
    return std::nullopt;
  }

  TProcessOutcome outcome;
  std::optional<std::string> text =
      runShellFiles(*command, joinLines(buildMongoShellScript(database, readPreference, script)), outcome,
                    errorText, nullptr, waiter);
  if (!text) return std::nullopt;

  std::vector<std::string> lines = splitShellOutputLines(*text);
  if (outcome.crashed) {
    errorText = failureText("The MongoDB shell ended abnormally.", lines, outcome.standardError);
    return std::nullopt;
  }
  if (outcome.exitCode != 0) {
    errorText =
        failureText("The MongoDB shell ended with exit code " + std::to_string(outcome.exitCode) + ".", lines,
                    outcome.standardError);
    return std::nullopt;
  }

  const std::string whole = joinLines(lines);
  const size_t switched = whole.find("switched to");
  if (switched != std::string::npos) {
    const size_t from = switched + std::strlen("switched to") + 1;
    lines =
        splitShellOutputLines(detail::trimText(from < whole.size() ? std::string_view(whole).substr(from) : std::string_view()));
  }
  return lines;
}

TMongoShellPathPrompt setMongoShellPathPrompt(TMongoShellPathPrompt prompt) {
  TMongoShellPathPrompt previous = std::move(pathPrompt());
  pathPrompt() = std::move(prompt);
  MongoDBshellRefused.reset();
  return previous;
}

bool mongoShellPathRefused() { return MongoDBshellRefused && *MongoDBshellRefused == MongoDBshellExe; }

bool ensureMongoShellPath(std::string& errorText) {
  std::error_code ec;
  if (!MongoDBshellExe.empty() && fs::is_regular_file(MongoDBshellExe, ec)) return true;
  if (mongoShellPathRefused() || !pathPrompt()) {
    errorText = kMustSpecifyShell;
    return false;
  }
  std::optional<std::string> chosen = pathPrompt()();
  if (!chosen || chosen->empty()) {
    // Remembered in the settings: the next start does not ask again either.
    MongoDBshellRefused = MongoDBshellExe;
    storeMongoShellRefusal();
    errorText = kMustSpecifyShell;
    return false;
  }
  MongoDBshellExe = *chosen;
  if (MongoDBshellRefused) {
    MongoDBshellRefused.reset();
    storeMongoShellRefusal();
  }
  return true;
}

std::optional<std::vector<std::string>> getMongoShellCollections(const std::string& readPreference,
                                                                 const std::string& description,
                                                                 const std::string& database,
                                                                 std::string& errorText,
                                                                 const TMongoShellWaiter& waiter) {
  errorText.clear();
  if (!ensureMongoShellPath(errorText)) return std::nullopt;
  std::optional<std::vector<std::string>> output =
      runMongoShellScript(readPreference, description, database, errorText, "db.getCollectionNames()", waiter);
  if (!output) return std::nullopt;

  // The list is the JSON value that starts at the first "[" (read as a whole,
  // so a "]" inside a collection name does not end it).
  const std::string text = joinLines(*output);
  const size_t open = text.find('[');
  nlohmann::json list;
  if (open != std::string::npos) {
    std::istringstream in(text.substr(open));
    try {
      in >> list;
    } catch (const nlohmann::json::exception&) {
      list = nullptr;
    }
  }
  if (!list.is_array()) {
    errorText = kUnparsableCollections;
    return std::nullopt;
  }
  std::vector<std::string> names;
  names.reserve(list.size());
  for (const nlohmann::json& element : list)
    names.push_back(element.is_string() ? element.get<std::string>() : element.dump());
  return names;
}

bool isMongoCompatible30(const std::string& readPreference, const std::string& description,
                         const std::string& database, std::string& errorText,
                         const TMongoShellWaiter& waiter) {
  std::optional<std::vector<std::string>> output =
      runMongoShellScript(readPreference, description, database, errorText, "db.version()", waiter);
  if (!output || !errorText.empty()) return false;
  const std::string last = output->empty() ? std::string() : detail::trimText(output->back());
  return last.rfind("2.", 0) != 0;
}

std::optional<std::vector<std::string>> runMongoShellScript(const TMongo& client,
                                                            const std::string& description,
                                                            const std::string& database,
                                                            std::string& errorText,
                                                            const std::string& script) {
  return runMongoShellScript(client.getReadPref(), description, database, errorText, script,
                             client.Provider()->Waiter());
}

std::optional<std::vector<std::string>> getMongoShellCollections(const TMongo& client,
                                                                 const std::string& description,
                                                                 const std::string& database,
                                                                 std::string& errorText) {
  return getMongoShellCollections(client.getReadPref(), description, database, errorText,
                                  client.Provider()->Waiter());
}

bool isMongoCompatible30(const TMongo& client, const std::string& description, const std::string& database,
                         std::string& errorText) {
  return isMongoCompatible30(client.getReadPref(), description, database, errorText,
                             client.Provider()->Waiter());
}
