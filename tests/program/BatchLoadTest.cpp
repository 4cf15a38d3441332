// Batch runs of the built program, headless, with a temporary data folder
// and settings store, on projects written by the project-file writer: JSON
// file to Couchbase and back, a kind this edition refuses, and runs whose
// source or target server stops in the middle (a proxy in front of it) or
// that a signal stops.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "ProgramEnv.h"
#include "platform/crypto/TCodec.h"
#include "platform/net/TcpSocket.h"
#include "projects/core/ProjectConnections.h"
#include "projects/core/ProjectFile.h"
#include "projects/core/ProjectModel.h"
#include "support/PeerEnv.h"
#include "support/TcpProxy.h"
#include "support/TestPaths.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using rudo::test::peerPort;
using rudo::test::peerValue;

const char* const kPassword = "batch load test password";

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The number after `prefix` on its line.
long long numberAfter(const std::string& text, const std::string& prefix) {
  const std::size_t at = text.find(prefix);
  if (at == std::string::npos) return -1;
  return std::stoll(text.substr(at + prefix.size()));
}

std::string couchbaseConnection(int restPort = 0) {
  return json{{"dbtype", "Couchbase"},
              {"protocol", "http"},
              {"host", "127.0.0.1"},
              {"port", peerPort("couchbase")},
              {"restport", restPort ? restPort : std::stoi(peerValue("couchbase", "restport"))},
              {"user", ""},
              {"password", ""},
              {"proxyhost", ""},
              {"proxyport", 0},
              {"proxyuser", ""},
              {"proxypwd", ""},
              {"proxyauthtype", "None"}}
      .dump();
}

std::string bucketValue(const std::string& key) {
  TcpSocket data;
  data.connect("127.0.0.1", std::atoi(peerValue("couchbase", "dataport").c_str()), 5000);
  data.writeAll("get " + key + "\r\n");
  if (data.readLine() == "END") return {};
  return data.readLine();
}

// One request to the Couchbase peer's administration port; the answer's body.
std::string adminRequest(const std::string& method, const std::string& path, const std::string& body = "",
                         const std::string& type = "application/json") {
  TcpSocket http;
  http.connect("127.0.0.1", peerPort("couchbase"), 5000);
  http.writeAll(method + " " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: " + type +
                std::string("\r\nContent-Length: ").append(std::to_string(body.size())) + "\r\n\r\n" + body);
  std::string answer;
  char buffer[4096];
  try {
    for (;;) answer.append(buffer, http.readSome(buffer, sizeof buffer));
  } catch (const ESocketError&) {
  }
  const std::size_t at = answer.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

// A new bucket of the peer with a data port of its own; that port.
int newBucket(const std::string& name) {
  adminRequest("POST", "/pools/default/buckets", "name=" + name + "&ramQuotaMB=100&authType=none&proxyPort=0",
               "application/x-www-form-urlencoded");
  const json info = json::parse(adminRequest("GET", "/pools/default/buckets/" + name), nullptr, false);
  return info.is_object() && info.contains("proxyPort") ? info["proxyPort"].get<int>() : 0;
}

// A bucket name of its own for row `index` of a table of cases.
std::string caseBucket(const char* table, std::ptrdiff_t index) {
  return std::string(table).append(std::to_string(index)).append("_").append(std::to_string(::getpid()));
}

// Stores a value under a key through a bucket's data port; whether it was stored.
bool storeValue(TcpSocket& data, const std::string& key, const std::string& value) {
  data.writeAll("set " + key + std::string(" 0 0 ").append(std::to_string(value.size())) + "\r\n" + value + "\r\n");
  return data.readLine() == "STORED";
}

long long bucketItems(const std::string& name) {
  const json info = json::parse(adminRequest("GET", "/pools/default/buckets/" + name), nullptr, false);
  return info.is_object() ? info["basicStats"]["itemCount"].get<long long>() : -1;
}

// The figures of an entry's summary and of the run's closing lines.
struct Figures {
  long long loaded = -1, discarded = -1, skipped = -1, read = -1, counted = -1, unread = -1;
};

Figures figures(const std::string& log, const std::string& route) {
  Figures f;
  f.loaded = numberAfter(log, route + " total loaded documents ");
  f.discarded = numberAfter(log, route + " total discarded documents ");
  f.skipped = numberAfter(log, route + " total skipped documents ");
  const std::string shortLine = route + " ended short: read ";
  const std::size_t at = log.find(shortLine);
  if (at != std::string::npos) {
    std::istringstream line(
        log.substr(at + shortLine.size(), log.find_first_of("\r\n", at) - at - shortLine.size()));
    std::string of, what;
    line >> f.read >> of >> f.counted >> what;
    if (what.rfind("rows/documents", 0) == 0) line >> f.unread;
  }
  return f;
}

// Waits (up to a minute) until `part` has passed through the proxy `times` times.
void waitForRequests(const rudo::test::TcpProxy& proxy, const std::string& part, int times) {
  for (int i = 0; i < 6000 && count(proxy.requests(), part) < times; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

class BatchLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    QSettings store(QString::fromStdString(settingsFile()), QSettings::IniFormat);
    store.setValue("codecPassword", kPassword);
    // Waits between a load's attempts of a fifth of the usual length.
    store.setValue("loadWaitUnitMs", 200);
  }
  void setting(const char* name, int value) {
    QSettings store(QString::fromStdString(settingsFile()), QSettings::IniFormat);
    store.setValue(name, value);
  }
  std::string settingsFile() const { return (tmp.path() / "settings.ini").string(); }
  fs::path path(const std::string& name) const { return tmp.path() / name; }

  void sides(ProjectModel& p, const std::string& srcKind, const std::string& srcConn, const std::string& trgKind,
             const std::string& trgConn) {
    p.setValue("vgGeneralProjectName", "Batch");
    p.setValue("vgGeneralSourceDBType", srcKind);
    p.setValue("vgGeneralSourceConn", srcConn);
    p.setValue("vgGeneralTargetDBType", trgKind);
    p.setValue("vgGeneralTargetConn", trgConn);
    p.setValue("vgGeneralTargetDegree", "1");
    p.setValue("vgGeneralSourceFetchLimit", "3");
    p.setValue("vgGeneralLogFile", path("run.log").string());
    p.setValue("vgGeneralDiscFile", path("run.disc").string());
  }
  void row(GridModel& grid, const std::vector<std::string>& cells, GridRow* parent = nullptr) {
    GridRow* r = grid.addRow(parent);
    for (std::size_t i = 0; i < cells.size(); ++i) grid.setValue(r, static_cast<int>(i), Variant(cells[i]));
  }
  std::string write(const ProjectModel& p, const std::string& name) {
    const std::string file = path(name).string();
    writeProjectFile(file, buildProjectDocument(p), TCodec(kPassword));
    return file;
  }
  // The project file of a load of a JSON file into a Couchbase bucket.
  std::string fileToBucket(const fs::path& input, const std::string& bucket, const std::string& name) {
    ProjectModel p;
    sides(p, "JSON File", input.string(), "Couchbase", couchbaseConnection());
    setJsonFileRow(p.ds(), input.string());
    row(p.dt(), {"Bucket", bucket, ""});
    row(p.map(), {"Bucket", "JSON File", "String"});
    return write(p, name);
  }

  // Runs the program in batch mode on the project; its exit code.
  int runBatch(const std::string& project) {
    QProcess proc;
    if (fileSizeLimit > 0)
      proc.setChildProcessModifier([limit = fileSizeLimit] {
        const rlimit r{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        ::setrlimit(RLIMIT_FSIZE, &r);
      });
    QProcessEnvironment env = program_test::programEnvironment(tmp.path(), settingsFile(), false);
    for (const auto& [name, value] : environment)
      env.insert(QString::fromStdString(name), QString::fromStdString(value));
    proc.setProcessEnvironment(env);
    proc.setWorkingDirectory(QString::fromStdString(tmp.path().string()));
    proc.start(RUDO_PROGRAM, {"batchmode", QString::fromStdString(project)});
    EXPECT_TRUE(proc.waitForStarted(10000));
    runningPid = proc.processId();
    if (whileRunning) whileRunning(proc);
    EXPECT_TRUE(proc.waitForFinished(120000));
    runEnded = true;
    stderrText = proc.readAllStandardError().toStdString();
    return proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
  }

  // Sends `signal` to the program runBatch runs (from another thread), as a
  // user's Ctrl-C or a service manager's stop does; nothing once it ended.
  void signalRun(int signal) {
    while (runningPid == 0 && !runEnded) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!runEnded) ::kill(static_cast<pid_t>(runningPid.load()), signal);
  }
  // Waits until the log file holds `part`.
  static void waitForLogLine(const fs::path& log, const std::string& part) {
    for (int i = 0; i < 6000 && fileText(log).find(part) == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  rudo::test::TempDir tmp;
  std::atomic<qint64> runningPid{0};
  std::atomic<bool> runEnded{false};
  std::string stderrText;
  long long fileSizeLimit = 0;  // bytes a file of the program may grow to (0: no limit)
  std::function<void(QProcess&)> whileRunning;  // called once the program has started
  fs::path runLog;                              // the log file of the run in progress
  std::map<std::string, std::string> environment;  // variables set for the program besides the test's own
};

TEST_F(BatchLoad, JsonFileToCouchbaseAndBack) {
  const std::string suite = std::string("batch").append(std::to_string(::getpid()));
  // Four documents with an id and two without: the two are discarded.
  std::string records;
  for (int i = 1; i <= 6; ++i) {
    json doc = {{"suite", suite}, {"n", i}};
    if (i != 2 && i != 5) doc["id"] = suite + std::string("_").append(std::to_string(i));
    records += doc.dump() + "\r\n";
  }
  const fs::path input = path("input.json");
  std::ofstream(input, std::ios::binary) << records;

  const std::string load = fileToBucket(input, "default", "in.kvx");
  // Two records not stored: no success.
  ASSERT_EQ(runBatch(load), 1) << stderrText << fileText(path("run.log"));
  EXPECT_NE(stderrText.find("Load operation completed with 2 rows/documents not stored (2 discarded, 0 skipped)."),
            std::string::npos)
      << stderrText;

  const std::string log = fileText(path("run.log"));
  for (const std::string& part :
       {std::string(": Initializing...\r\n"),
        std::string("Root data source JSON File returns ").append(std::to_string(records.size())) + " bytes.",
        std::string(": Thread#1: Load operation started at "),
        std::string("Load error: Unable to find value for id attribute."),
        std::string("Load operation results summary"),
        std::string("JSON File -> Bucket total loaded documents 4"),
        std::string("JSON File -> Bucket total discarded documents 2"),
        std::string("Total processed rows/documents 6"),
        std::string("Load operation completed with 2 rows/documents not stored (2 discarded, 0 skipped).\r\n"),
        std::string("Processing completed with rows/documents not stored, exit code 1\r\n")})
    EXPECT_NE(log.find(part), std::string::npos) << part << "\n" << log;
  const long long loaded = numberAfter(log, "Total loaded rows/documents ");
  const long long discarded = numberAfter(log, "Total discarded rows/documents ");
  const long long skipped = numberAfter(log, "Total skipped rows/documents ");
  EXPECT_EQ(loaded + discarded + skipped, 6);
  // The discard file holds the failed records; the bucket the loaded ones.
  const std::string disc = fileText(path("run.disc"));
  EXPECT_EQ(count(disc, "\"suite\""), 2) << disc;
  std::string packed = disc;
  std::erase(packed, ' ');
  EXPECT_NE(packed.find("\"n\":2"), std::string::npos) << disc;
  EXPECT_NE(packed.find("\"n\":5"), std::string::npos) << disc;
  for (int i : {1, 3, 4, 6}) {
    const std::string value = bucketValue(suite + std::string("_").append(std::to_string(i)));
    ASSERT_FALSE(value.empty()) << i;
    EXPECT_EQ(json::parse(value)["n"], i);
  }

  // Back: the bucket's documents of this run through a view into a JSON file.
  const fs::path output = path("output.json");
  ProjectModel out;
  sides(out, "Couchbase", couchbaseConnection(), "JSON File", output.string());
  row(out.ds(), {"CB", json{{"bucket", "default"},
                            {"query", "function(doc, meta) { if (doc.suite == \"" + suite + "\") emit(meta.id, doc); }"},
                            {"parameters", ""}}
                           .dump()});
  setJsonFileRow(out.dt(), output.string());
  row(out.map(), {"JSON File", "CB", "String"});
  const std::string back = write(out, "out.kvx");
  ASSERT_EQ(runBatch(back), 0) << stderrText;
  const std::string log2 = fileText(path("run.log"));
  EXPECT_EQ(log2.rfind(log, 0), 0u);  // appended to
  const std::string second = log2.substr(log.size());
  EXPECT_NE(second.find("Root data source CB returns "), std::string::npos) << second;
  EXPECT_NE(second.find("CB -> JSON File total loaded documents 4"), std::string::npos) << second;
  EXPECT_NE(second.find("Processing successfully completed with exit code 0"), std::string::npos);
  EXPECT_TRUE(fileText(path("run.disc")).empty());  // rewritten at each start
  const std::string written = fileText(output);
  for (int i : {1, 3, 4, 6})
    EXPECT_NE(written.find(suite + std::string("_").append(std::to_string(i))), std::string::npos) << written;
  EXPECT_EQ(written.find(suite + "_2"), std::string::npos);
}

// A machine whose locale writes numbers with a decimal comma (German) loads
// a JSON file's numbers as one whose locale writes a point: 1.5 stays 1.5, a
// number too small for a double is 0, and one too large for a double is
// refused with its reason, never stored as another number. The German
// locale of the C library is made here from the Debian locale sources.
TEST_F(BatchLoad, ALocaleWithADecimalCommaLoadsTheSameNumbers) {
  const fs::path locales = path("locales");
  fs::create_directories(locales);
  QProcess localedef;
  const QString german = QString::fromStdString((locales / "de_DE.UTF-8").string());
  localedef.start("localedef", {"-i", "de_DE", "-f", "UTF-8", german});
  ASSERT_TRUE(localedef.waitForFinished(60000));
  ASSERT_EQ(localedef.exitCode(), 0) << "localedef (Debian package locales) makes the German locale: "
                                     << localedef.readAllStandardError().toStdString();
  for (const std::string locale : {"C.UTF-8", "de_DE.UTF-8"}) {
    SCOPED_TRACE(locale);
    environment = {{"LC_ALL", locale}, {"LANG", locale}, {"LOCPATH", locales.string()}};
    const std::string suite =
        std::string("comma").append(std::to_string(::getpid())).append(locale.substr(0, 1));
    const fs::path input = path(suite + ".json");
    std::ofstream(input, std::ios::binary)
        << R"({"id": ")" + suite + R"(_a", "x": 1.5, "small": 1.5e-7, "tiny": 2.5e-400})" "\r\n"
        << R"({"id": ")" + suite + R"(_b", "big": 1.5e400})" "\r\n";
    const std::size_t before = fileText(path("run.log")).size();
    ASSERT_EQ(runBatch(fileToBucket(input, "default", suite + ".kvx")), 1) << stderrText;
    const std::string log = fileText(path("run.log")).substr(before);
    EXPECT_NE(log.find(R"(Data retrieval error occurred: Unable to parse text {"id": ")" + suite + "_b\""),
              std::string::npos)
        << log;
    EXPECT_EQ(bucketValue(suite + "_b"), "");
    const std::string value = bucketValue(suite + "_a");
    ASSERT_FALSE(value.empty()) << log;
    const json a = json::parse(value);
    EXPECT_EQ(a["x"], 1.5) << value;
    EXPECT_EQ(a["small"], 1.5e-7) << value;
    EXPECT_EQ(a["tiny"], 0.0) << value;
  }
}

// A log file that fills up while the run's closing lines are written (every
// record loaded, the summary cut off) is no success: the exit code is 1 and
// the summary, which the log lacks, goes to standard error.
TEST_F(BatchLoad, ALogThatFillsUpAtTheSummaryEndsWithExitCodeOne) {
  auto load = [&](const std::string& suite, const fs::path& logFile) {
    std::string records;
    for (int i = 1; i <= 3; ++i)
      records += json{{"id", suite + std::string("_").append(std::to_string(i))}, {"n", i}}.dump() + "\r\n";
    const fs::path input = path(suite + ".json");
    std::ofstream(input, std::ios::binary) << records;
    ProjectModel p;
    sides(p, "JSON File", input.string(), "Couchbase", couchbaseConnection());
    setJsonFileRow(p.ds(), input.string());
    row(p.dt(), {"Bucket", "default", ""});
    row(p.map(), {"Bucket", "JSON File", "String"});
    p.setValue("vgGeneralLogFile", logFile.string());
    return runBatch(write(p, suite + ".kvx"));
  };
  // The same run with room enough shows where its closing lines begin.
  const std::string pid = std::to_string(::getpid());
  ASSERT_EQ(load("sumA" + pid, path("whole.log")), 0) << stderrText;
  const std::string whole = fileText(path("whole.log"));
  const std::size_t closing = whole.find("Load operation finished.");
  ASSERT_NE(closing, std::string::npos) << whole;

  // Room up to the middle of the closing lines.
  constexpr long long kLimit = 100000;
  const long long prefill = kLimit - 2 - static_cast<long long>(closing + (whole.size() - closing) / 2);
  const fs::path logFile = path("cut.log");
  std::ofstream(logFile, std::ios::binary) << std::string(static_cast<std::size_t>(prefill), '#') << "\r\n";
  fileSizeLimit = kLimit;
  const std::string suite = "sumB" + pid;
  const int exitCode = load(suite, logFile);
  fileSizeLimit = 0;
  const std::string log = fileText(logFile);
  EXPECT_EQ(exitCode, 1) << stderrText << log.substr(static_cast<std::size_t>(prefill));
  EXPECT_EQ(log.find("Processing successfully completed"), std::string::npos);
  for (const std::string& part :
       {std::string("JSON File -> Bucket total loaded documents 3\n"),
        std::string("Unable to write log file "), std::string("Processing ended short with exit code 1")})
    EXPECT_NE(stderrText.find(part), std::string::npos) << part << "\n" << stderrText;
  for (int i = 1; i <= 3; ++i) EXPECT_FALSE(bucketValue(suite + "_" + std::to_string(i)).empty()) << i;
}

TEST_F(BatchLoad, AKindThisEditionRefusesEndsWithExitCodeOne) {
  const fs::path input = path("input.json");
  std::ofstream(input, std::ios::binary) << "{\"a\":1}\r\n";
  ProjectModel p;
  const std::string mongo = json{{"dbtype", "MongoDB"}, {"host", "127.0.0.1"}, {"port", peerPort("mongo")},
                                 {"database", "batchtest"}, {"authdb", ""}, {"user", ""}, {"password", ""}}
                                .dump();
  sides(p, "JSON File", input.string(), "MongoDB", mongo);
  setJsonFileRow(p.ds(), input.string());
  row(p.dt(), {"Coll", "items", ""});
  row(p.map(), {"Coll", "JSON File", "String"});
  const std::string file = write(p, "mongo.kvx");
  EXPECT_EQ(runBatch(file), 1) << stderrText;
  const std::string log = fileText(path("run.log"));
  EXPECT_NE(log.find("Batch execution error for project " + file +
                     ": Target database type is not supported.\r\nTerminating processing with exit code 1\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Initializing..."), std::string::npos);
  EXPECT_NE(stderrText.find("Target database type is not supported."), std::string::npos) << stderrText;
}

// A log or discard file that names a file of the run itself (the source
// file, the project file, one another) would overwrite or grow it before
// anything is read: the run is refused and every file stays as it was.
TEST_F(BatchLoad, ALogOrDiscardFileThatIsAFileOfTheRunIsRefused) {
  const std::string suite = std::string("clash").append(std::to_string(::getpid()));
  const fs::path input = path("clash.json");
  const std::string records =
      json{{"id", suite + "_1"}}.dump() + "\r\n" + json{{"id", suite + "_2"}}.dump() + "\r\n";
  const fs::path project = path("clash.kvx"), log = path("clash.log");
  struct Case {
    const char* name;
    fs::path logFile, discFile;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"discard file is the source file", log, input, "Unable to open discard file "},
      {"log file is the source file", input, path("clash.disc"), "Unable to open log file "},
      {"log file is the project file", project, path("clash.disc"), "Unable to open log file "},
      {"discard file is the project file", log, project, "Unable to open discard file "},
      {"discard file is the log file", log, log, "Unable to open discard file "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(input, std::ios::binary | std::ios::trunc) << records;
    std::ofstream(log, std::ios::binary | std::ios::trunc) << "an earlier run\r\n";
    ProjectModel p;
    sides(p, "JSON File", input.string(), "Couchbase", couchbaseConnection());
    setJsonFileRow(p.ds(), input.string());
    row(p.dt(), {"Bucket", "default", ""});
    row(p.map(), {"Bucket", "JSON File", "String"});
    // The same file by another name.
    p.setValue("vgGeneralLogFile", (c.logFile.parent_path() / "." / c.logFile.filename()).string());
    p.setValue("vgGeneralDiscFile", c.discFile.string());
    writeProjectFile(project.string(), buildProjectDocument(p), TCodec(kPassword));
    const std::string projectText = fileText(project);

    EXPECT_EQ(runBatch(project.string()), 1) << stderrText;
    EXPECT_NE(stderrText.find(c.message), std::string::npos) << stderrText;
    EXPECT_EQ(fileText(input), records);
    EXPECT_EQ(fileText(project), projectText);
    EXPECT_EQ(fileText(log).rfind("an earlier run\r\n", 0), 0u) << fileText(log);
    EXPECT_TRUE(bucketValue(suite + "_1").empty());
  }
}

// A log or discard file that is a named pipe would keep the run waiting for
// a reader for ever: the batch run refuses it, says why, and ends.
TEST_F(BatchLoad, ALogOrDiscardFileThatIsANamedPipeIsRefused) {
  const fs::path input = path("input.json");
  std::ofstream(input, std::ios::binary) << "{\"a\":1}\r\n";
  const std::string pipe = path("pipe.out").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  struct Case {
    const char* setting;
    const char* kind;
  };
  for (const Case& c : {Case{"vgGeneralLogFile", "log"}, Case{"vgGeneralDiscFile", "discard"}}) {
    SCOPED_TRACE(c.setting);
    ProjectModel p;
    sides(p, "JSON File", input.string(), "JSON File", path("output.json").string());
    setJsonFileRow(p.ds(), input.string());
    setJsonFileRow(p.dt(), path("output.json").string());
    p.setValue(c.setting, pipe);
    const std::string file = write(p, std::string(c.kind) + ".kvx");
    EXPECT_EQ(runBatch(file), 1) << stderrText;
    const std::string refusal =
        std::string("Unable to open ") + c.kind + " file " + pipe + ": it is a named pipe, not a file.";
    EXPECT_NE(stderrText.find(refusal), std::string::npos) << stderrText;
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_FALSE(fs::exists(path("output.json")));  // nothing ran
  }
}

// A Couchbase source whose view port goes away in the middle of the read:
// the entry ends there, its summary says how much of the counted data was
// read, and the batch run ends with exit code 1.
TEST_F(BatchLoad, ASourceThatStopsMidReadEndsShortWithExitCodeOne) {
  const std::string bucket = std::string("srcshort").append(std::to_string(::getpid()));
  const int port = newBucket(bucket);
  ASSERT_GT(port, 0);
  constexpr int kDocs = 400;
  {
    TcpSocket data;
    data.connect("127.0.0.1", port, 5000);
    for (int i = 1; i <= kDocs; ++i) {
      const std::string value = json{{"n", i}}.dump();
      data.writeAll(std::string("set d").append(std::to_string(i)) +
                    std::string(" 0 0 ").append(std::to_string(value.size())) + "\r\n" + value + "\r\n");
      ASSERT_EQ(data.readLine(), "STORED");
    }
  }
  rudo::test::TcpProxy views(std::stoi(peerValue("couchbase", "restport")));
  const fs::path output = path("short.json");
  ProjectModel p;
  sides(p, "Couchbase", couchbaseConnection(views.port()), "JSON File", output.string());
  p.setValue("vgGeneralSourceFetchLimit", "10");
  row(p.ds(),
      {"CB",
       json{{"bucket", bucket}, {"query", "function(doc, meta) { emit(meta.id, doc); }"}, {"parameters", ""}}
           .dump()});
  setJsonFileRow(p.dt(), output.string());
  row(p.map(), {"JSON File", "CB", "String"});
  const std::string file = write(p, "srcshort.kvx");
  std::thread stopper([&] {
    waitForRequests(views, "/_view/_temp_view?", 12);  // a few pages in
    views.stop();
  });
  const int exitCode = runBatch(file);
  stopper.join();
  const std::string log = fileText(path("run.log"));
  EXPECT_EQ(exitCode, 1) << stderrText << log;
  const Figures f = figures(log, "CB -> JSON File");
  EXPECT_EQ(f.counted, kDocs) << log;
  EXPECT_GT(f.read, 0) << log;
  EXPECT_LT(f.read, kDocs) << log;
  EXPECT_EQ(f.loaded + f.discarded + f.skipped, f.read) << log;
  EXPECT_EQ(f.loaded + f.discarded + f.skipped + f.unread, kDocs) << log;
  EXPECT_EQ(f.discarded + f.skipped, 0) << log;
  for (const std::string part :
       {"The source cannot be read further; loading of this entry ends.",
        "Load operation ended short: not every record was read for CB -> JSON File.\r\n",
        "Processing ended short with exit code 1\r\n"})
    EXPECT_NE(log.find(part), std::string::npos) << part << "\n" << log;
  EXPECT_EQ(log.find("Processing successfully completed"), std::string::npos);
  // The file holds exactly the documents counted as loaded, each once.
  const std::string written = fileText(output);
  std::set<std::string> ids;
  for (std::size_t at = written.find("\"CB.id\""); at != std::string::npos;
       at = written.find("\"CB.id\"", at + 1))
    ids.insert(written.substr(at, written.find('\r', at) - at));
  EXPECT_EQ(static_cast<long long>(count(written, "\"CB.id\"")), f.loaded);
  EXPECT_EQ(static_cast<long long>(ids.size()), f.loaded);
  adminRequest("DELETE", "/pools/default/buckets/" + bucket);
}

// A JSON file into a Couchbase bucket whose data port stops in the middle of
// the writes: restarted within the retry waits, the load completes with
// nothing discarded; left stopped, the entry ends there with exit code 1.
TEST_F(BatchLoad, ATargetThatStopsMidWrite) {
  constexpr int kRecords = 3000;
  const fs::path input = path("many.json");
  std::string records;
  std::vector<std::size_t> ends;  // the byte after each record's closing brace
  for (int i = 1; i <= kRecords; ++i) {
    records += json{{"id", std::string("r").append(std::to_string(i))}, {"n", i}}.dump();
    ends.push_back(records.size());
    records += "\r\n";
  }
  std::ofstream(input, std::ios::binary) << records;
  struct Case {
    const char* name;
    bool restarted;
  };
  for (const Case c : {Case{"restarted", true}, Case{"gone", false}}) {
    SCOPED_TRACE(c.name);
    const std::string bucket = std::string("trg") + c.name + std::to_string(::getpid());
    const int port = newBucket(bucket);
    ASSERT_GT(port, 0);
    rudo::test::TcpProxy data(port);
    adminRequest("POST", "/_peer/dataport", json{{"bucket", bucket}, {"port", data.port()}}.dump());
    const std::string file = fileToBucket(input, bucket, bucket + ".kvx");
    std::thread stopper([&] {
      waitForRequests(data, "set r", 300);
      data.stop();
      if (!c.restarted) return;
      std::this_thread::sleep_for(std::chrono::seconds(3));
      data.resume();
    });
    std::error_code ec;
    fs::remove(path("run.log"), ec);
    const int exitCode = runBatch(file);
    stopper.join();
    const std::string log = fileText(path("run.log"));
    const Figures f = figures(log, "JSON File -> Bucket");
    EXPECT_NE(log.find("Lost the connection to target Couchbase: "), std::string::npos) << log;
    if (c.restarted) {
      EXPECT_EQ(exitCode, 0) << stderrText << log;
      EXPECT_EQ(f.loaded, kRecords) << log;
      EXPECT_EQ(f.discarded, 0) << log;
      EXPECT_EQ(f.skipped, 0) << log;
      EXPECT_NE(log.find("Reconnected to target Couchbase."), std::string::npos) << log;
      EXPECT_NE(log.find("Processing successfully completed with exit code 0\r\n"), std::string::npos) << log;
      EXPECT_EQ(log.find("ended short"), std::string::npos) << log;
      EXPECT_TRUE(fileText(path("run.disc")).empty());
      EXPECT_EQ(bucketItems(bucket), kRecords);
    } else {
      EXPECT_EQ(exitCode, 1) << stderrText << log;
      EXPECT_NE(log.find("Load error: Unable to reconnect to target Couchbase after 4 attempts."),
                std::string::npos)
          << log;
      EXPECT_NE(log.find("The target cannot be written further; loading of this entry ends."),
                std::string::npos);
      EXPECT_NE(
          log.find("Load operation ended short: not every record was read for JSON File -> Bucket.\r\n"),
          std::string::npos)
          << log;
      EXPECT_NE(log.find("Processing ended short with exit code 1\r\n"), std::string::npos) << log;
      // The summary names the byte the read stopped at: the records before
      // it are the ones handled, the rest are unread.
      EXPECT_EQ(f.counted, static_cast<long long>(records.size())) << log;
      const long long handled =
          std::upper_bound(ends.begin(), ends.end(), static_cast<std::size_t>(f.read)) - ends.begin();
      EXPECT_EQ(f.loaded + f.discarded + f.skipped, handled) << log;
      const long long unread = kRecords - handled;
      EXPECT_GT(unread, 0);
      EXPECT_EQ(f.loaded + f.discarded + f.skipped + unread, kRecords);
      EXPECT_EQ(f.discarded, 1) << log;  // the record in hand
      EXPECT_EQ(count(fileText(path("run.disc")), "\"id\""), 1);
      // The record in hand may have reached the server before its answer was lost.
      const long long items = bucketItems(bucket);
      EXPECT_TRUE(items == f.loaded || items == f.loaded + 1) << items << " " << f.loaded;
    }
    adminRequest("DELETE", "/pools/default/buckets/" + bucket);
  }
}

// The records of a fault row: {"n":n,"id":"r<n>","pad":...}, in order, one
// a line; those of a range have no "id" (the target refuses them).
struct FaultRecords {
  std::string text;
  std::vector<std::size_t> starts;  // the byte each record starts at
  int count = 0;
};

// Records of a range [badFrom, badTo] are no JSON (a comma before their
// closing brace), and record `cut` is cut short to 40 bytes in the middle of
// its text.
FaultRecords faultRecords(int count, int noIdFrom, int noIdTo, int pad, int noIdPad, int badFrom = 0,
                          int badTo = -1, int cut = 0) {
  FaultRecords r;
  r.count = count;
  for (int n = 1; n <= count; ++n) {
    const bool noId = n >= noIdFrom && n <= noIdTo;
    json doc = {{"n", n}};
    if (!noId) doc["id"] = std::string("r").append(std::to_string(n));
    doc["pad"] = std::string(static_cast<std::size_t>(noId ? noIdPad : pad), 'x');
    r.starts.push_back(r.text.size());
    std::string text = doc.dump();
    if (n >= badFrom && n <= badTo) text.insert(text.size() - 1, ",");
    if (n == cut) text.resize(40);
    r.text += text + "\r\n";
  }
  return r;
}

// The numbers of the records a bucket holds, read through its own data port
// (the peer answers with the bucket's prefixed keys).
std::set<int> storedRecords(int port, int count) {
  std::set<int> held;
  TcpSocket data;
  data.connect("127.0.0.1", port, 5000);
  for (int from = 1; from <= count; from += 100) {
    std::string command = "get";
    for (int n = from; n < from + 100 && n <= count; ++n)
      command += std::string(" r").append(std::to_string(n));
    data.writeAll(command + "\r\n");
    for (std::string line = data.readLine(); line != "END"; line = data.readLine()) {
      std::istringstream head(line);
      std::string value, key;
      std::size_t bytes = 0;
      int flags = 0;
      head >> value >> key >> flags >> bytes;
      data.readExact(bytes + 2);
      held.insert(std::stoi(key.substr(key.rfind('r') + 1)));
    }
  }
  return held;
}

// The numbers of the records in a discard file, each as often as it is there.
std::multiset<int> discardedRecords(const std::string& disc) {
  std::multiset<int> numbers;
  static const std::regex n(R"re("n"\s*:\s*(\d+))re");
  for (auto it = std::sregex_iterator(disc.begin(), disc.end(), n); it != std::sregex_iterator(); ++it)
    numbers.insert(std::stoi((*it)[1]));
  return numbers;
}

// A JSON file into a Couchbase bucket whose data port sits behind a proxy,
// under one fault per row. Whatever the fault, every record the start
// counted is loaded, discarded, skipped or left unread (and the summary
// says which); a loaded record is stored, once; a stored one is counted
// loaded; a record that was read and not loaded is in the discard file; and
// the exit code is 0 only when the run read and wrote everything it should.
TEST_F(BatchLoad, FaultsLoseNoRecordAndNeverPassForSuccess) {
  struct Row {
    const char* name;
    int records = 400;
    int pad = 20;                                // bytes of padding of each record
    int noIdFrom = 0, noIdTo = -1, noIdPad = 0;  // records without an id
    int refused = 150;                           // the store the server refuses
    int waitUnitMs = 100;
    long long fileLimit = 0, logPrefill = 0;
    int loadNum = 0, discNum = 0, skipNum = 0;   // the thresholds
    int badFrom = 0, badTo = -1, cut = 0;         // records that are no JSON, one cut short
    int unknown = 0;                              // the record whose outcome is unknown (it may be stored)
    std::function<void(rudo::test::TcpProxy&, const fs::path& input, const FaultRecords&)> fault = {};
    int exitCode = 0;         // 1: the run ends short (records not stored give 1 as well)
    bool endedShort = false;  // the entry names what was read of it
    bool stopped = false;     // a threshold stopped the run: the rest is unread
    const char* line = "";    // a line of the log (of standard error when the log is full)
    bool logFull = false, discardFull = false;
    bool noneRead = false;  // stopped before the first record
  };
  auto afterSets = [](int sets) {
    return [sets](rudo::test::TcpProxy& proxy) { waitForRequests(proxy, "set r", sets); };
  };
  const std::vector<Row> rows = {
      {.name = "held reply",
       .fault = [](rudo::test::TcpProxy& p, const fs::path&,
                   const FaultRecords&) { p.holdAnswerTo("set r100 ", 10 * 60 * 1000); },
       .line = "Reconnected to target Couchbase."},
      {.name = "paused server",
       .fault =
           [&](rudo::test::TcpProxy& p, const fs::path&, const FaultRecords&) {
             afterSets(100)(p);
             p.pause();
             // Paused until the run has found its connection lost (its
             // read time-out is shorter than its reconnect waits).
             waitForLogLine(runLog, "Lost the connection to target Couchbase: ");
             p.unpause();
           },
       .line = "Reconnected to target Couchbase."},
      {.name = "refused store",
       .line = "Load error: Encountered server error: SERVER_ERROR out of memory storing object"},
      {.name = "restarted within the retry window",
       .fault =
           [](rudo::test::TcpProxy& p, const fs::path&, const FaultRecords&) {
             p.stopOnRequest("set r100 ");
             while (!p.stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             p.resume();
           },
       .line = "Reconnected to target Couchbase."},
      {.name = "restarted after the retry window",
       .fault = [](rudo::test::TcpProxy& p, const fs::path&,
                   const FaultRecords&) { p.stopOnRequest("set r100 "); },
       .exitCode = 1,
       .endedShort = true,
       .line = "Load error: Unable to reconnect to target Couchbase after 4 attempts."},
      {.name = "log file full",
       .records = 1200,
       .noIdFrom = 101,
       .noIdTo = 1150,
       .fileLimit = 300000,
       .logPrefill = 280000,
       .exitCode = 1,
       .endedShort = true,
       .line = "Unable to write log file ",
       .logFull = true},
      {.name = "discard file full",
       .records = 1200,
       .noIdFrom = 101,
       .noIdTo = 1150,
       .noIdPad = 2000,
       .fileLimit = 1000000,
       .exitCode = 1,
       .endedShort = true,
       .line = "Unable to write discard file ",
       .discardFull = true},
      {.name = "source file cut during the run",
       .pad = 400,
       .fault =
           [&](rudo::test::TcpProxy& p, const fs::path& input, const FaultRecords& r) {
             afterSets(100)(p);  // the reader holds no more than the first 64 KB
             fs::resize_file(input, r.starts[299] + 200);  // inside record 300
           },
       .exitCode = 1,
       .endedShort = true,
       .line = "The source cannot be read further; loading of this entry ends."},
      {.name = "stop in a reconnect wait, record stored",
       .waitUnitMs = 1000,
       .loadNum = 100,
       .fault = [](rudo::test::TcpProxy& p, const fs::path&,
                   const FaultRecords&) { p.holdAnswerTo("set r101 ", 10 * 60 * 1000); },
       .stopped = true,
       .line = "The record was stored before the stop."},
      {.name = "stop in a reconnect wait, server gone, record not stored",
       .waitUnitMs = 1000,
       .loadNum = 100,
       .unknown = 101,
       .fault = [](rudo::test::TcpProxy& p, const fs::path&,
                   const FaultRecords&) { p.stopOnRequest("set r101 "); },
       .exitCode = 1,
       .stopped = true,
       .line = "The outcome of the record with key r101 is unknown: target Couchbase could not be read after "
               "the stop."},
      {.name = "stop in a reconnect wait, server gone, record stored",
       .waitUnitMs = 1000,
       .loadNum = 100,
       .unknown = 101,
       .fault =
           [](rudo::test::TcpProxy& p, const fs::path&, const FaultRecords&) {
             // The store reaches the server and its answer is held; the
             // server is gone when the record is read back.
             p.holdAnswerTo("set r101 ", 10 * 60 * 1000);
             p.stopOnRequest("get r101\r\n");
           },
       .exitCode = 1,
       .stopped = true,
       .line = "The outcome of the record with key r101 is unknown: target Couchbase could not be read after "
               "the stop."},
      // The program stopped by a signal, as by the stop command: the record
      // in hand is finished (or its outcome said to be unknown), the rest is
      // unread, and the run ends short with exit code 1.
      {.name = "SIGTERM between writes",
       .fault =
           [&](rudo::test::TcpProxy& p, const fs::path&, const FaultRecords&) {
             p.delayAnswers(20);
             afterSets(100)(p);
             signalRun(SIGTERM);
           },
       .exitCode = 1,
       .endedShort = true,
       .line = "Stopping loading threads..."},
      {.name = "SIGINT in a reconnect wait, server gone",
       .waitUnitMs = 1000,
       .unknown = 101,
       .fault =
           [&](rudo::test::TcpProxy& p, const fs::path&, const FaultRecords&) {
             p.stopOnRequest("set r101 ");
             while (!p.stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
             signalRun(SIGINT);
           },
       .exitCode = 1,
       .endedShort = true,
       .line = "The outcome of the record with key r101 is unknown: target Couchbase could not be read after "
               "the stop."},
      {.name = "SIGINT before the first write",
       .fault =
           [&](rudo::test::TcpProxy&, const fs::path&, const FaultRecords&) {
             waitForLogLine(runLog, "Initializing...");  // the workers start a second later
             signalRun(SIGINT);
           },
       .exitCode = 1,
       .endedShort = true,
       .line = "Stopping loading threads...",
       .noneRead = true},
      {.name = "discard threshold",
       .noIdFrom = 1,
       .noIdTo = 100,
       .discNum = 50,
       // Slow stores: the monitor's first look comes in the middle of the run.
       .fault = [](rudo::test::TcpProxy& p, const fs::path&, const FaultRecords&) { p.delayAnswers(20); },
       .exitCode = 1,
       .endedShort = true,
       .line = "Reached threshold of 50 discarded rows/documents."},
      {.name = "skip threshold",
       .skipNum = 50,
       .badFrom = 1,
       .badTo = 100,
       .fault = [](rudo::test::TcpProxy& p, const fs::path&, const FaultRecords&) { p.delayAnswers(20); },
       .exitCode = 1,
       .endedShort = true,
       .line = "Reached threshold of 50 skipped rows/documents."},
      {.name = "a record cut short in the middle of the file",
       .records = 1000,
       .cut = 600,
       .line = "of the source file is broken; reading goes on with the record at byte "},
  };
  setting("loadReadTimeoutMs", 500);
  setting("bufLen", 65536);
  for (const Row& c : rows) {
    SCOPED_TRACE(c.name);
    const FaultRecords records =
        faultRecords(c.records, c.noIdFrom, c.noIdTo, c.pad, c.noIdPad, c.badFrom, c.badTo, c.cut);
    const fs::path input = path("faults.json");
    std::ofstream(input, std::ios::binary | std::ios::trunc) << records.text;
    const std::string bucket = caseBucket("fault", &c - rows.data());
    const int port = newBucket(bucket);
    ASSERT_GT(port, 0);
    rudo::test::TcpProxy proxy(port);
    adminRequest("POST", "/_peer/dataport", json{{"bucket", bucket}, {"port", proxy.port()}}.dump());
    adminRequest("POST", "/_peer/fail",
                 json{{"key", std::string("r").append(std::to_string(c.refused))},
                      {"times", 1},
                      {"reply", "SERVER_ERROR out of memory storing object"}}
                     .dump());
    setting("loadWaitUnitMs", c.waitUnitMs);
    ProjectModel p;
    sides(p, "JSON File", input.string(), "Couchbase", couchbaseConnection());
    setJsonFileRow(p.ds(), input.string());
    row(p.dt(), {"Bucket", bucket, ""});
    row(p.map(), {"Bucket", "JSON File", "String"});
    const fs::path logFile = path(bucket + ".log"), discFile = path(bucket + ".disc");
    p.setValue("vgGeneralLogFile", logFile.string());
    p.setValue("vgGeneralDiscFile", discFile.string());
    if (c.loadNum) p.setValue("vgGeneralLoadNum", std::to_string(c.loadNum));
    if (c.discNum) p.setValue("vgGeneralDiscNum", std::to_string(c.discNum));
    if (c.skipNum) p.setValue("vgGeneralSkipNum", std::to_string(c.skipNum));
    const std::string project = write(p, bucket + ".kvx");
    if (c.logPrefill) std::ofstream(logFile, std::ios::binary) << std::string(static_cast<std::size_t>(c.logPrefill), '#') << "\r\n";

    runLog = logFile;
    runningPid = 0;
    runEnded = false;
    std::thread fault([&] {
      if (c.fault) c.fault(proxy, input, records);
    });
    fileSizeLimit = c.fileLimit;
    const int exitCode = runBatch(project);
    fileSizeLimit = 0;
    fault.join();
    const std::string log = fileText(logFile);
    const std::string& report = c.logFull ? stderrText : log;
    EXPECT_NE(report.find(c.line), std::string::npos) << c.line << "\n" << report.substr(std::min<std::size_t>(report.size(), c.logPrefill));

    // The summary, and where the entry stopped.
    const Figures f = figures(report, "JSON File -> Bucket");
    ASSERT_GE(f.loaded, 0) << report;
    ASSERT_GE(f.discarded, 0);
    ASSERT_GE(f.skipped, 0);
    const long long processed = f.loaded + f.discarded + f.skipped;
    long long unread = 0;
    // A run that read everything and stored all but some records (the store
    // the server refuses) is no success either.
    const bool notStored = f.discarded + f.skipped > 0;
    EXPECT_EQ(exitCode, c.exitCode != 0 || notStored ? 1 : 0)
        << stderrText << log.substr(std::min<std::size_t>(log.size(), c.logPrefill));
    EXPECT_NE(report.find(c.exitCode != 0 ? "Processing ended short with exit code 1"
                          : notStored     ? "Processing completed with rows/documents not stored, exit code 1"
                                          : "Processing successfully completed with exit code 0"),
              std::string::npos);
    if (c.exitCode == 0 && notStored) {
      EXPECT_NE(stderrText.find("Load operation completed with " + std::to_string(f.discarded + f.skipped) +
                                " rows/documents not stored"),
                std::string::npos)
          << stderrText;
    }
    if (c.endedShort) {
      ASSERT_GE(f.read, 0) << report;
      EXPECT_EQ(f.counted, static_cast<long long>(records.text.size()));
      // Every record that starts before the byte the read stopped at was handled.
      const long long handled =
          std::lower_bound(records.starts.begin(), records.starts.end(), static_cast<std::size_t>(f.read)) -
          records.starts.begin();
      EXPECT_EQ(processed, handled) << report;
      unread = records.count - handled;
      // A full log or discard file shows when the workers hand their lines
      // over, which on a busy machine may come after the last record.
      if (!c.logFull && !c.discardFull) {
        EXPECT_GT(unread, 0) << report;
      }
    } else {
      EXPECT_EQ(report.find("JSON File -> Bucket ended short"), std::string::npos) << report;
      unread = records.count - processed;
      if (c.stopped) {
        EXPECT_GT(unread, 0);
      } else {
        EXPECT_EQ(unread, 0);
      }
    }
    EXPECT_EQ(f.loaded + f.discarded + f.skipped + unread, records.count);
    if (c.noneRead) {
      EXPECT_EQ(processed, 0) << report;
    }
    if (c.exitCode != 0) {
      EXPECT_NE(stderrText.find(c.discardFull || c.logFull ? c.line : "ended short"), std::string::npos)
          << stderrText;
    }

    // Loaded means stored, once; stored means counted loaded; read and not
    // loaded means in the discard file. Records are handled in file order.
    // A record of unknown outcome is discarded (to be loaded again) and may
    // be stored.
    const std::set<int> stored = storedRecords(port, records.count);
    const long long unknownHeld = c.unknown && stored.count(c.unknown) ? 1 : 0;
    EXPECT_EQ(static_cast<long long>(stored.size()), f.loaded + unknownHeld);
    EXPECT_EQ(bucketItems(bucket), f.loaded + unknownHeld);
    if (c.unknown) {
      EXPECT_NE(report.find("JSON File -> Bucket outcome unknown of 1 discarded documents"), std::string::npos)
          << report;
      EXPECT_NE(report.find("Load operation ended short: whether every record was stored is unknown for "
                            "JSON File -> Bucket."),
                std::string::npos)
          << report;
      EXPECT_EQ(report.find("was not stored before the stop"), std::string::npos) << report;
    }
    const std::multiset<int> discarded = discardedRecords(fileText(discFile));
    for (int n = 1; n <= records.count; ++n) {
      const bool held = stored.count(n) > 0;
      const std::size_t lines = discarded.count(n);
      if (n == c.unknown) {
        EXPECT_EQ(lines, 1u) << "record of unknown outcome " << n;
      } else if (n <= processed && !c.discardFull) {
        EXPECT_TRUE(held != (lines == 1)) << "record " << n << " stored " << held << ", discard lines " << lines;
      } else if (n > processed) {
        EXPECT_FALSE(held) << "unread record " << n << " is stored";
        EXPECT_EQ(lines, 0u) << "unread record " << n;
      }
    }
    if (!c.discardFull) {
      EXPECT_EQ(static_cast<long long>(discarded.size()), f.discarded + f.skipped);
      if (c.refused <= processed) {
        EXPECT_EQ(discarded.count(c.refused), 1u);
      }
    } else {
      // A discard file that became full holds whole records only, each a
      // record not stored, once: a write that did not fit is taken back, so
      // the file can be loaded again as it is.
      std::istringstream disc(fileText(discFile));
      std::set<int> whole;
      for (disc >> std::ws; disc.peek() != EOF; disc >> std::ws) {
        json record;
        try {
          disc >> record;
        } catch (const std::exception& e) {
          ADD_FAILURE() << "a record cut short after " << whole.size() << " whole ones: " << e.what();
          break;
        }
        ASSERT_TRUE(record.contains("n")) << record.dump().substr(0, 200);
        const int n = record["n"].get<int>();
        EXPECT_TRUE(whole.insert(n).second) << "record " << n << " is in the discard file twice";
        EXPECT_FALSE(stored.count(n)) << "record " << n << " is stored and in the discard file";
      }
      EXPECT_FALSE(whole.empty());
    }
    if (c.logFull) {
      // The same for a full log: its last line is a whole one.
      EXPECT_TRUE(log.size() >= 2 && log.compare(log.size() - 2, 2, "\r\n") == 0)
          << log.substr(log.size() - std::min<std::size_t>(log.size(), 300));
    }
    adminRequest("DELETE", "/pools/default/buckets/" + bucket);
  }
}

// A Couchbase view source into a JSON file, under one fault per row: the
// source changing between pages (one and two workers), a page a node failed
// to give in full, a view of several rows per document, rows whose value is
// no document. A row that exists throughout the run is written once (once
// per row of the view); the summary accounts for every row of the view
// (loaded, discarded, skipped or not read); a row not loaded is in the
// discard file with its key in the log; and the exit code is 0 only when
// every row was read and stored.
TEST_F(BatchLoad, ViewSourceFaultsReadEveryRowOnce) {
  struct Row {
    const char* name;
    int workers = 1;
    json fault = json::object();  // the peer's view fault ("after", "errors", "remove", "add")
    int rowsPerDoc = 1;
    bool extraValues = false;  // two documents that are no JSON object
    int exitCode = 0;
    const char* line = "";
  };
  const std::vector<Row> rows = {
      {.name = "a read document deleted between pages", .fault = {{"after", 3}, {"remove", {"d0040"}}}},
      {.name = "a document added between pages", .fault = {{"after", 3}, {"add", {{"d0040a", {{"n", 0}}}}}}},
      {.name = "a read document deleted between pages, two workers",
       .workers = 2,
       .fault = {{"after", 3}, {"remove", {"d0040"}}}},
      {.name = "a document added between pages, two workers",
       .workers = 2,
       .fault = {{"after", 3}, {"add", {{"d0040a", {{"n", 0}}}}}}},
      {.name = "a page with errors",
       .fault = {{"after", 2}, {"errors", 1}},
       .line = "Data retrieval error occurred: The view page came back with errors: "},
      {.name = "a page with errors on every attempt",
       .fault = {{"after", 2}, {"errors", 10}},
       .exitCode = 1,
       .line = "The source cannot be read further; loading of this entry ends."},
      {.name = "a view of three rows per document", .rowsPerDoc = 3},
      {.name = "rows whose value is no document",
       .extraValues = true,
       .line = "has a value that is not a JSON object."},
  };
  constexpr int kDocs = 400;
  auto key = [](int n) {
    std::string text = std::to_string(n);
    std::string out("d");
    out.append(4 - text.size(), '0').append(text);
    return out;
  };
  for (const Row& c : rows) {
    SCOPED_TRACE(c.name);
    const std::string bucket = caseBucket("view", &c - rows.data());
    const int port = newBucket(bucket);
    ASSERT_GT(port, 0);
    {
      TcpSocket data;
      data.connect("127.0.0.1", port, 5000);
      auto set = [&](const std::string& k, const std::string& value) {
        ASSERT_TRUE(storeValue(data, k, value)) << k;
      };
      for (int n = 1; n <= kDocs; ++n) set(key(n), json{{"n", n}}.dump());
      if (c.extraValues) {
        set("c1", "42");                             // a counter
        set("c2", std::string("\x01\x02\xff raw", 7));  // bytes that are no JSON
      }
    }
    if (!c.fault.empty()) {
      json fault = c.fault;
      fault["bucket"] = bucket;
      adminRequest("POST", "/_peer/viewfault", fault.dump());
    }
    // One worker writes a JSON file (each row a line); workers (a JSON-file
    // side has one) write into a bucket by the document's key, where a row
    // read twice would be counted loaded twice and stored once.
    const fs::path output = path(bucket + ".json");
    const std::string target = bucket + "_t";
    const int targetPort = c.workers > 1 ? newBucket(target) : 0;
    ProjectModel p;
    p.setValue("vgGeneralTargetDegree", std::to_string(c.workers));
    const std::string map = c.rowsPerDoc == 1 ? "function(doc, meta) { emit(meta.id, doc); }"
                                              : "function(doc, meta) { for (var i = 0; i < " +
                                                    std::to_string(c.rowsPerDoc) + "; i++) emit([meta.id, i], doc); }";
    std::string route;
    if (c.workers > 1) {
      ASSERT_GT(targetPort, 0);
      sides(p, "Couchbase", couchbaseConnection(), "Couchbase", couchbaseConnection());
      row(p.dt(), {"Bucket", target, ""});
      row(p.map(), {"Bucket", "CB", "String"});
      row(p.map(), {"id", "CB.id", "String"}, p.map().topRow(0));
      row(p.map(), {"n", "CB.n", "Number"}, p.map().topRow(0));
      route = "CB -> Bucket";
    } else {
      sides(p, "Couchbase", couchbaseConnection(), "JSON File", output.string());
      setJsonFileRow(p.dt(), output.string());
      row(p.map(), {"JSON File", "CB", "String"});
      route = "CB -> JSON File";
    }
    p.setValue("vgGeneralTargetDegree", std::to_string(c.workers));
    p.setValue("vgGeneralSourceFetchLimit", "50");
    row(p.ds(), {"CB", json{{"bucket", bucket}, {"query", map}, {"parameters", ""}}.dump()});
    const fs::path logFile = path(bucket + ".log"), discFile = path(bucket + ".disc");
    p.setValue("vgGeneralLogFile", logFile.string());
    p.setValue("vgGeneralDiscFile", discFile.string());
    const std::string project = write(p, bucket + ".kvx");
    const int exitCode = runBatch(project);
    const std::string log = fileText(logFile);
    EXPECT_NE(log.find(c.line), std::string::npos) << c.line << "\n" << log;
    const Figures f = figures(log, route);
    ASSERT_GE(f.loaded, 0) << log;
    // Rows read and not stored (no document, gone by the time it was read)
    // give exit code 1 as well.
    const bool notStored = f.discarded + f.skipped > 0;
    EXPECT_EQ(exitCode, c.exitCode != 0 || notStored ? 1 : 0) << stderrText << log;

    // The documents written, by their key, each as often as it is there.
    std::map<std::string, int> seen;
    if (c.workers > 1) {
      TcpSocket data;
      data.connect("127.0.0.1", targetPort, 5000);
      std::vector<std::string> keys = {"d0040a"};
      for (int n = 1; n <= kDocs; ++n) keys.push_back(key(n));
      for (const std::string& k : keys) {
        data.writeAll("get " + k + "\r\n");
        for (std::string line = data.readLine(); line != "END"; line = data.readLine()) {
          std::istringstream head(line);
          std::string value, name;
          std::size_t bytes = 0;
          int flags = 0;
          head >> value >> name >> flags >> bytes;
          const json doc = json::parse(data.readExact(bytes + 2).substr(0, bytes));
          EXPECT_EQ(doc["id"], k);
          ++seen[k];
        }
      }
      EXPECT_EQ(bucketItems(target), f.loaded) << log;  // nothing counted twice
    } else {
      const std::string written = fileText(output);
      static const std::regex id(R"re("CB\.id"\s*:\s*"([^"]*)")re");
      for (auto it = std::sregex_iterator(written.begin(), written.end(), id); it != std::sregex_iterator(); ++it)
        ++seen[(*it)[1]];
    }
    long long documents = 0;
    for (const auto& [k, n] : seen) documents += n;
    EXPECT_EQ(documents, f.loaded) << log;
    std::set<std::string> removed;
    for (const json& k : c.fault.value("remove", json::array())) removed.insert(k.get<std::string>());
    const bool complete = c.exitCode == 0;
    for (int n = 1; n <= kDocs; ++n) {
      const auto it = seen.find(key(n));
      const int times = it == seen.end() ? 0 : it->second;
      if (removed.count(key(n))) {
        EXPECT_LE(times, c.rowsPerDoc) << key(n);
      } else if (complete) {
        EXPECT_EQ(times, c.rowsPerDoc) << key(n);  // existed throughout: read once per row
      } else {
        EXPECT_TRUE(times == 0 || times == c.rowsPerDoc) << key(n) << " " << times;
      }
    }
    for (const auto& [k, n] : seen) EXPECT_LE(n, c.rowsPerDoc) << k;  // an added one at most once
    const std::string disc = fileText(discFile);
    if (complete) {
      EXPECT_EQ(log.find("ended short"), std::string::npos) << log;
      EXPECT_NE(log.find(notStored ? "Processing completed with rows/documents not stored, exit code 1"
                                   : "Processing successfully completed with exit code 0"),
                std::string::npos)
          << log;
      // Every row that stood throughout, and at most those that came or went.
      const long long processed = f.loaded + f.discarded + f.skipped;
      const long long throughout =
          (kDocs - static_cast<long long>(removed.size())) * c.rowsPerDoc + (c.extraValues ? 2 : 0);
      const long long changed =
          static_cast<long long>(removed.size()) * c.rowsPerDoc + (c.fault.contains("add") ? 1 : 0);
      EXPECT_GE(processed, throughout) << log;
      EXPECT_LE(processed, throughout + changed) << log;
    } else {
      EXPECT_NE(log.find("Processing ended short with exit code 1"), std::string::npos) << log;
      ASSERT_GE(f.read, 0) << log;
      EXPECT_EQ(f.counted, kDocs) << log;
      EXPECT_EQ(f.read, f.loaded + f.discarded + f.skipped) << log;
      EXPECT_EQ(f.loaded + f.discarded + f.skipped + f.unread, kDocs) << log;
      EXPECT_GT(f.unread, 0) << log;
    }
    if (c.extraValues) {
      EXPECT_EQ(f.skipped, 2) << log;
      EXPECT_NE(log.find("The view row with key \"c1\" (document c1) has a value that is not a JSON object."),
                std::string::npos)
          << log;
      EXPECT_NE(log.find("The view row with key \"c2\" (document c2) has a value that is not a JSON object."),
                std::string::npos)
          << log;
      EXPECT_EQ(count(log, "Error document/row:"), 2) << log;
      EXPECT_EQ(count(disc, "\"key\":\"c"), 2) << disc;  // each row whole in the discard file
    } else {
      EXPECT_EQ(f.skipped + f.discarded, 0) << log;
      EXPECT_TRUE(disc.empty()) << disc;
    }
    adminRequest("DELETE", "/pools/default/buckets/" + bucket);
    if (targetPort) adminRequest("DELETE", "/pools/default/buckets/" + target);
  }
}

// A Couchbase view source read by key under view keys and parameters of
// every kind: keys many documents share, keys and document ids that need
// escaping in a URL, keys of every JSON type, one row emitted several times
// for the same key and document, and the user's own range, order, offset and
// limit. Each row of the view (within the user's parameters) is stored once,
// by one worker or two, and counted once.
TEST_F(BatchLoad, ViewRowsOfEveryKeyKindAreReadOnce) {
  struct Row {
    const char* name;
    int workers = 1;
    std::string body = "";        // the map function's body (doc, meta; each value's "id" names the row)
    std::string parameters = "";  // the user's view parameters
    std::function<std::vector<std::string>(int n)> gives;  // the rows a document gives within them
    json fault = json::object();
  };
  constexpr int kDocs = 300;
  // Document ids holding what a URL must escape.
  auto docId = [](int n) {
    static const std::vector<std::string> marks = {"a+b", "a&b", "p%2B", "h#", "s/l",
                                                   "\xc3\xbc", "q=", "x;y", "sp"};
    return marks[static_cast<std::size_t>(n) % marks.size()] + std::to_string(n);
  };
  auto one = [&](int n) { return std::vector<std::string>{std::string("r").append(std::to_string(n))}; };
  auto within = [&](int from, int to) {
    return [=](int n) { return n >= from && n <= to ? one(n) : std::vector<std::string>(); };
  };
  const std::string byN = "emit(doc.n, {id: 'r' + doc.n, n: doc.n});";
  const std::vector<Row> rows = {
      {.name = "three keys for all documents",
       .body = "emit(doc.n % 3, {id: 'r' + doc.n, n: doc.n});",
       .gives = one},
      {.name = "three keys for all documents, two workers",
       .workers = 2,
       .body = "emit(doc.n % 3, {id: 'r' + doc.n, n: doc.n});",
       .gives = one},
      {.name = "three keys, the last row read deleted",
       .body = "emit(doc.n % 3, {id: 'r' + doc.n, n: doc.n});",
       .gives = one,
       .fault = {{"after", 2}, {"removeAt", 49}}},  // the last row of the second page
      {.name = "keys of every JSON type, two workers",
       .workers = 2,
       .body = "var k = [null, false, true, -1.5, 0.1, 1e21, 'a+b', 'a&b c', '50%', "
               "'\\u00fc\\\"\\\\', ['x', 1], "
               "{o: 'p#q'}][doc.n % 12]; emit(k, {id: 'r' + doc.n, n: doc.n});",
       .gives = one},
      {.name = "ids that need escaping, one key",
       .body = "emit('same', {id: 'r' + doc.n, n: doc.n});",
       .gives = one},
      {.name = "one row emitted three times for the same key and document, two workers",
       .workers = 2,
       .body = "for (var i = 0; i < 3; i++) emit(doc.n % 7, {id: 'r' + doc.n + 'x' + i, n: doc.n});",
       .gives =
           [](int n) {
             std::vector<std::string> r;
             for (int i = 0; i < 3; ++i)
               r.push_back(std::string("r").append(std::to_string(n)).append("x").append(std::to_string(i)));
             return r;
           }},
      {.name = "the user's key range, two workers",
       .workers = 2,
       .body = byN,
       .parameters = "startkey=50&endkey=250",
       .gives = within(50, 250)},
      {.name = "the user's descending order and limit, two workers",
       .workers = 2,
       .body = byN,
       .parameters = "descending=true&limit=120",
       .gives = within(181, 300)},
      {.name = "the user's offset", .body = byN, .parameters = "skip=10", .gives = within(11, 300)},
      {.name = "the user's offset and limit, two workers",
       .workers = 2,
       .body = byN,
       .parameters = "skip=10&limit=100",
       .gives = within(11, 110)},
  };
  for (const Row& c : rows) {
    SCOPED_TRACE(c.name);
    const std::string bucket = caseBucket("keys", &c - rows.data());
    const int port = newBucket(bucket);
    ASSERT_GT(port, 0);
    {
      TcpSocket data;
      data.connect("127.0.0.1", port, 5000);
      for (int n = 1; n <= kDocs; ++n) ASSERT_TRUE(storeValue(data, docId(n), json{{"n", n}}.dump())) << n;
    }
    std::set<std::string> removed;
    if (!c.fault.empty()) {
      json fault = c.fault;
      fault["bucket"] = bucket;
      // The document at a place of the view (ordered by key, then id).
      std::vector<std::pair<int, std::string>> order;
      for (int n = 1; n <= kDocs; ++n) order.emplace_back(n % 3, docId(n));
      std::sort(order.begin(), order.end());
      const std::string gone = order[c.fault["removeAt"].get<std::size_t>()].second;
      fault["remove"] = json::array({gone});
      for (int n = 1; n <= kDocs; ++n)
        if (docId(n) == gone)
          for (const std::string& k : c.gives(n)) removed.insert(k);
      adminRequest("POST", "/_peer/viewfault", fault.dump());
    }
    const std::string target = bucket + "_t";
    const int targetPort = newBucket(target);
    ASSERT_GT(targetPort, 0);
    ProjectModel p;
    sides(p, "Couchbase", couchbaseConnection(), "Couchbase", couchbaseConnection());
    p.setValue("vgGeneralTargetDegree", std::to_string(c.workers));
    p.setValue("vgGeneralSourceFetchLimit", "25");
    row(p.dt(), {"Bucket", target, ""});
    row(p.map(), {"Bucket", "CB", "String"});
    row(p.map(), {"id", "CB.id", "String"}, p.map().topRow(0));
    row(p.map(), {"n", "CB.n", "Number"}, p.map().topRow(0));
    row(p.ds(), {"CB", json{{"bucket", bucket}, {"query", "function(doc, meta) { " + c.body + " }"},
                            {"parameters", c.parameters}}
                           .dump()});
    const fs::path logFile = path(bucket + ".log");
    p.setValue("vgGeneralLogFile", logFile.string());
    p.setValue("vgGeneralDiscFile", path(bucket + ".disc").string());
    const int exitCode = runBatch(write(p, bucket + ".kvx"));
    const std::string log = fileText(logFile);
    EXPECT_EQ(exitCode, 0) << stderrText << log;
    const Figures f = figures(log, "CB -> Bucket");
    EXPECT_EQ(f.discarded + f.skipped, 0) << log;

    // Every row stood throughout is stored; nothing is counted twice.
    std::set<std::string> expected;
    for (int n = 1; n <= kDocs; ++n)
      for (const std::string& k : c.gives(n)) expected.insert(k);
    TcpSocket data;
    data.connect("127.0.0.1", targetPort, 5000);
    long long held = 0;
    for (const std::string& k : expected) {
      data.writeAll("get " + k + "\r\n");
      bool found = false;
      for (std::string line = data.readLine(); line != "END"; line = data.readLine()) {
        std::istringstream head(line);
        std::string value, name;
        std::size_t bytes = 0;
        head >> value >> name >> bytes >> bytes;
        data.readExact(bytes + 2);
        found = true;
      }
      if (found) ++held;
      EXPECT_TRUE(found || removed.count(k)) << k << " is not stored";
    }
    EXPECT_EQ(bucketItems(target), held) << "rows stored outside the user's parameters";
    EXPECT_EQ(f.loaded, held) << log;
    adminRequest("DELETE", "/pools/default/buckets/" + bucket);
    adminRequest("DELETE", "/pools/default/buckets/" + target);
  }
}

// A worker that waits on a late answer has handed over the lines it wrote
// before: a refused record's log block (with its key) and its discard line
// are in the files while the next store's answer is still out, and stay
// there when the run is killed from outside.
TEST_F(BatchLoad, LinesReachTheFilesWhileTheWorkerWaits) {
  const std::string bucket = std::string("lines").append(std::to_string(::getpid()));
  const int port = newBucket(bucket);
  ASSERT_GT(port, 0);
  rudo::test::TcpProxy proxy(port);
  adminRequest("POST", "/_peer/dataport", json{{"bucket", bucket}, {"port", proxy.port()}}.dump());
  adminRequest("POST", "/_peer/fail",
               json{{"key", "r150"}, {"times", 1}, {"reply", "SERVER_ERROR out of memory storing object"}}
                   .dump());
  setting("loadReadTimeoutMs", 120000);
  const FaultRecords records = faultRecords(400, 0, -1, 20, 0);
  const fs::path input = path("lines.json");
  std::ofstream(input, std::ios::binary) << records.text;
  const std::string project = fileToBucket(input, bucket, "lines.kvx");
  proxy.holdAnswerTo("set r152 ", 20000);
  bool before = false;
  whileRunning = [&](QProcess& proc) {
    // Until the refused record's key is in the log, or the held answer has
    // come and the worker went on.
    for (int i = 0; i < 6000; ++i) {
      if (fileText(path("run.log")).find("Key of the record not stored: r150") != std::string::npos) {
        before = count(proxy.requests(), "set r153 ") == 0;
        break;
      }
      if (count(proxy.requests(), "set r153 ")) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    proc.kill();
  };
  runBatch(project);
  whileRunning = nullptr;
  const std::string log = fileText(path("run.log"));
  EXPECT_TRUE(before) << log;
  EXPECT_NE(log.find("Load error: Encountered server error: SERVER_ERROR out of memory storing object"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Key of the record not stored: r150"), std::string::npos) << log;
  const std::multiset<int> discarded = discardedRecords(fileText(path("run.disc")));
  EXPECT_EQ(discarded.count(150), 1u);
  adminRequest("DELETE", "/pools/default/buckets/" + bucket);
}

// A JSON source with records cut short, in the layouts a file comes in:
// each broken record is passed over alone (logged with its position, kept
// in the discard file) and every record after it is loaded.
TEST_F(BatchLoad, AJsonSourceGoesOnAfterEachBrokenRecord) {
  struct Row {
    const char* name;
    const char* lineEnd = "\r\n";
    int indent = -1;  // records written over several lines
    std::set<int> cut = {};
  };
  const std::vector<Row> rows = {
      {.name = "line feeds only", .lineEnd = "\n", .cut = {150}},
      {.name = "records over several lines", .indent = 2, .cut = {150}},
      {.name = "the first record", .cut = {1}},
      {.name = "two records in a row", .cut = {150, 151}},
      {.name = "the last record", .cut = {300}},
  };
  constexpr int kRecords = 300;
  for (const Row& c : rows) {
    SCOPED_TRACE(c.name);
    const std::string bucket = caseBucket("cut", &c - rows.data());
    const int port = newBucket(bucket);
    ASSERT_GT(port, 0);
    std::string text;
    for (int n = 1; n <= kRecords; ++n) {
      const json doc = {{"n", n}, {"id", std::string("r").append(std::to_string(n))}, {"sub", {{"a", n}}},
                        {"pad", std::string(60, 'x')}};
      std::string record = doc.dump(c.indent);
      if (c.cut.count(n)) record.resize(40);
      text += record + c.lineEnd;
    }
    const fs::path input = path(bucket + ".json");
    std::ofstream(input, std::ios::binary) << text;
    const std::string project = fileToBucket(input, bucket, bucket + ".kvx");
    fs::remove(path("run.log"));  // a run appends to its log
    const int exitCode = runBatch(project);
    const std::string log = fileText(path("run.log"));
    // Read to its end, the broken records not stored: exit code 1.
    EXPECT_EQ(exitCode, 1) << stderrText << log;
    EXPECT_NE(log.find("Processing completed with rows/documents not stored, exit code 1"), std::string::npos) << log;
    const Figures f = figures(log, "JSON File -> Bucket");
    EXPECT_EQ(f.loaded, kRecords - static_cast<long long>(c.cut.size())) << log;
    EXPECT_EQ(f.skipped, static_cast<long long>(c.cut.size())) << log;
    EXPECT_EQ(f.discarded, 0) << log;
    const std::set<int> stored = storedRecords(port, kRecords);
    for (int n = 1; n <= kRecords; ++n) EXPECT_EQ(stored.count(n), c.cut.count(n) ? 0u : 1u) << n;
    const std::multiset<int> discarded = discardedRecords(fileText(path("run.disc")));
    EXPECT_EQ(discarded.size(), c.cut.size());
    for (int n : c.cut) EXPECT_EQ(discarded.count(n), 1u) << n;
    adminRequest("DELETE", "/pools/default/buckets/" + bucket);
  }
}

// A JSON file target on a full disk (a file size limit here): the entry
// ends short with exit code 1 at the record that did not fit, which is
// discarded; the file holds exactly the records counted loaded, each whole,
// and the records after it are left unread.
TEST_F(BatchLoad, AFullTargetFileEndsTheEntryShortWithWholeRecordsOnly) {
  const std::string bucket = std::string("fullfile").append(std::to_string(::getpid()));
  const int port = newBucket(bucket);
  ASSERT_GT(port, 0);
  constexpr int kDocs = 300;
  {
    TcpSocket data;
    data.connect("127.0.0.1", port, 5000);
    for (int i = 1; i <= kDocs; ++i) {
      const std::string value = json{{"n", i}, {"pad", std::string(2000, 'p')}}.dump();
      data.writeAll(std::string("set d").append(std::to_string(i)) +
                    std::string(" 0 0 ").append(std::to_string(value.size())) + "\r\n" + value + "\r\n");
      ASSERT_EQ(data.readLine(), "STORED");
    }
  }
  const fs::path output = path("full.json");
  ProjectModel p;
  sides(p, "Couchbase", couchbaseConnection(), "JSON File", output.string());
  p.setValue("vgGeneralSourceFetchLimit", "50");
  row(p.ds(), {"CB", json{{"bucket", bucket}, {"query", "function(doc, meta) { emit(meta.id, doc); }"},
                          {"parameters", ""}}
                         .dump()});
  setJsonFileRow(p.dt(), output.string());
  row(p.map(), {"JSON File", "CB", "String"});
  const std::string file = write(p, "full.kvx");
  fileSizeLimit = 150000;  // room for some 70 records
  const int exitCode = runBatch(file);
  fileSizeLimit = 0;
  const std::string log = fileText(path("run.log"));
  EXPECT_EQ(exitCode, 1) << stderrText << log;
  const Figures f = figures(log, "CB -> JSON File");
  EXPECT_GT(f.loaded, 0) << log;
  EXPECT_EQ(f.discarded, 1) << log;
  EXPECT_EQ(f.skipped, 0) << log;
  EXPECT_EQ(f.counted, kDocs) << log;
  EXPECT_EQ(f.read, f.loaded + f.discarded) << log;
  EXPECT_EQ(f.loaded + f.discarded + f.skipped + f.unread, kDocs) << log;
  for (const std::string& part :
       {"Load error: Unable to write to the file " + output.string() + ": File too large",
        std::string("The target cannot be written further; loading of this entry ends."),
        std::string("Processing ended short with exit code 1\r\n")})
    EXPECT_NE(log.find(part), std::string::npos) << part << "\n" << log;
  // Whole records only, as many as were counted loaded.
  const std::string written = fileText(output);
  EXPECT_EQ(static_cast<long long>(count(written, "\"CB.id\"")), f.loaded);
  EXPECT_EQ(count(written, "\"CB.pad\""), count(written, "\"CB.id\""));
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.back(), '\r');
  EXPECT_EQ(count(fileText(path("run.disc")), "\"CB.id\""), 1);
  adminRequest("DELETE", "/pools/default/buckets/" + bucket);
}

// A JSON-file target whose path holds no file: a folder, a named pipe or a
// device. Only a file is replaced; the folder and the pipe are refused (the
// worker's initialization fails, nothing is read, exit code 1) and stay as
// they were, and a device is written to and stays a device.
TEST_F(BatchLoad, AJsonFileTargetThatIsNoFileIsNeverRemoved) {
  const std::string bucket = std::string("nofile").append(std::to_string(::getpid()));
  const int port = newBucket(bucket);
  ASSERT_GT(port, 0);
  constexpr int kDocs = 5;
  {
    TcpSocket data;
    data.connect("127.0.0.1", port, 5000);
    for (int i = 1; i <= kDocs; ++i)
      ASSERT_TRUE(storeValue(data, std::string("d").append(std::to_string(i)), json{{"n", i}}.dump()));
  }
  struct Case {
    const char* name;
    std::function<bool(const fs::path&)> make;  // false: this machine cannot make it
    fs::file_type type;
    const char* refusal;  // empty: loaded
  };
  const Case cases[] = {
      {"an empty folder", [](const fs::path& at) { return fs::create_directory(at); },
       fs::file_type::directory, "it is a folder, not a file."},
      {"a named pipe", [](const fs::path& at) { return ::mkfifo(at.c_str(), 0600) == 0; },
       fs::file_type::fifo, "it is a named pipe, not a file."},
      {"a null device",
       [](const fs::path& at) { return ::mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
       fs::file_type::character, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path output = path(std::string("target ").append(c.name));
    if (!c.make(output)) {
      EXPECT_EQ(c.type, fs::file_type::character) << "cannot make " << c.name;
      continue;  // a device node needs the right to make one
    }
    ProjectModel p;
    sides(p, "Couchbase", couchbaseConnection(), "JSON File", output.string());
    row(p.ds(), {"CB", json{{"bucket", bucket},
                            {"query", "function(doc, meta) { emit(meta.id, doc); }"},
                            {"parameters", ""}}
                           .dump()});
    setJsonFileRow(p.dt(), output.string());
    row(p.map(), {"JSON File", "CB", "String"});
    std::error_code ec;
    fs::remove(path("run.log"), ec);
    const int exitCode = runBatch(write(p, "nofile.kvx"));
    const std::string log = fileText(path("run.log"));
    EXPECT_EQ(fs::symlink_status(output).type(), c.type) << log;
    const Figures f = figures(log, "CB -> JSON File");
    if (*c.refusal) {
      EXPECT_EQ(exitCode, 1) << stderrText << log;
      EXPECT_NE(
          log.find("Initialization error: Cannot create file \"" + output.string() + "\": " + c.refusal),
          std::string::npos)
          << log;
      EXPECT_EQ(f.loaded, 0) << log;
      EXPECT_NE(log.find("Processing ended short with exit code 1"), std::string::npos) << log;
    } else {
      EXPECT_EQ(exitCode, 0) << stderrText << log;
      EXPECT_EQ(f.loaded, kDocs) << log;
    }
    fs::remove(output, ec);
  }
  adminRequest("DELETE", "/pools/default/buckets/" + bucket);
}

// Records that give an empty document are skipped, each with its log lines
// and its discard line; as records not stored they end the run with exit
// code 1.
TEST_F(BatchLoad, EmptyRecordsAreLoggedAndDiscarded) {
  const std::string suite = std::string("empty").append(std::to_string(::getpid()));
  const fs::path input = path("empty.json");
  // A record of null members only gives an empty document once the nulls
  // are left out (the default).
  std::ofstream(input, std::ios::binary) << json{{"id", suite + "_1"}}.dump() << "\r\n{}\r\n"
                                         << json{{"id", suite + "_2"}}.dump() << "\r\n{ }\r\n"
                                         << json{{"id", suite + "_3"}}.dump() << "\r\n{\"nulls\":null}\r\n";
  const std::string file = fileToBucket(input, "default", "empty.kvx");
  ASSERT_EQ(runBatch(file), 1) << stderrText << fileText(path("run.log"));
  const std::string log = fileText(path("run.log"));
  EXPECT_NE(log.find("Load operation completed with 3 rows/documents not stored (0 discarded, 3 skipped).\r\n"
                     "Processing completed with rows/documents not stored, exit code 1"),
            std::string::npos)
      << log;
  const Figures f = figures(log, "JSON File -> Bucket");
  EXPECT_EQ(f.loaded, 3) << log;
  EXPECT_EQ(f.skipped, 3) << log;
  EXPECT_EQ(f.discarded, 0) << log;
  EXPECT_EQ(count(log, "Skipped a record that gives an empty document."), 3) << log;
  EXPECT_EQ(count(log, "Error document/row:"), 3) << log;
  EXPECT_EQ(log.find("ended short"), std::string::npos) << log;
  const std::string disc = fileText(path("run.disc"));
  EXPECT_NE(disc.find("{}"), std::string::npos) << disc;
  EXPECT_NE(disc.find("{ }"), std::string::npos) << disc;
  EXPECT_NE(disc.find("\"nulls\""), std::string::npos) << disc;
  for (int i = 1; i <= 3; ++i)
    EXPECT_FALSE(bucketValue(suite + std::string("_").append(std::to_string(i))).empty()) << i;
}

}  // namespace
