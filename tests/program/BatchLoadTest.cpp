// Batch runs of the built program, headless, with a temporary data folder
// and settings store, on projects written by the project-file writer: JSON
// file to Couchbase and back, and a kind this edition refuses.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <unistd.h>

#include "ProgramEnv.h"
#include "platform/crypto/TCodec.h"
#include "platform/net/TcpSocket.h"
#include "projects/core/ProjectConnections.h"
#include "projects/core/ProjectFile.h"
#include "projects/core/ProjectModel.h"
#include "support/PeerEnv.h"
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

std::string couchbaseConnection() {
  return json{{"dbtype", "Couchbase"}, {"protocol", "http"}, {"host", "127.0.0.1"}, {"port", peerPort("couchbase")},
              {"restport", std::stoi(peerValue("couchbase", "restport"))},
              {"user", ""}, {"password", ""}, {"proxyhost", ""}, {"proxyport", 0}, {"proxyuser", ""},
              {"proxypwd", ""}, {"proxyauthtype", "None"}}
      .dump();
}

std::string bucketValue(const std::string& key) {
  TcpSocket data;
  data.connect("127.0.0.1", std::atoi(peerValue("couchbase", "dataport").c_str()), 5000);
  data.writeAll("get " + key + "\r\n");
  if (data.readLine() == "END") return {};
  return data.readLine();
}

class BatchLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    QSettings store(QString::fromStdString(settingsFile()), QSettings::IniFormat);
    store.setValue("codecPassword", kPassword);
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

  // Runs the program in batch mode on the project; its exit code.
  int runBatch(const std::string& project) {
    QProcess proc;
    proc.setProcessEnvironment(program_test::programEnvironment(tmp.path(), settingsFile(), false));
    proc.setWorkingDirectory(QString::fromStdString(tmp.path().string()));
    proc.start(RUDO_PROGRAM, {"batchmode", QString::fromStdString(project)});
    EXPECT_TRUE(proc.waitForStarted(10000));
    EXPECT_TRUE(proc.waitForFinished(120000));
    stderrText = proc.readAllStandardError().toStdString();
    return proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
  }

  rudo::test::TempDir tmp;
  std::string stderrText;
};

TEST_F(BatchLoad, JsonFileToCouchbaseAndBack) {
  const std::string suite = "batch" + std::to_string(::getpid());
  // Four documents with an id and two without: the two are discarded.
  std::string records;
  for (int i = 1; i <= 6; ++i) {
    json doc = {{"suite", suite}, {"n", i}};
    if (i != 2 && i != 5) doc["id"] = suite + "_" + std::to_string(i);
    records += doc.dump() + "\r\n";
  }
  const fs::path input = path("input.json");
  std::ofstream(input, std::ios::binary) << records;

  ProjectModel in;
  sides(in, "JSON File", input.string(), "Couchbase", couchbaseConnection());
  setJsonFileRow(in.ds(), input.string());
  row(in.dt(), {"Bucket", "default", ""});
  row(in.map(), {"Bucket", "JSON File", "String"});
  const std::string load = write(in, "in.kvx");
  ASSERT_EQ(runBatch(load), 0) << stderrText << fileText(path("run.log"));

  const std::string log = fileText(path("run.log"));
  for (const std::string& part :
       {std::string(": Initializing...\r\n"),
        "Root data source JSON File returns " + std::to_string(records.size()) + " bytes.",
        std::string(": Thread#1: Load operation started at "), std::string("Load error: Unable to find value for id attribute."),
        std::string("Load operation results summary"), std::string("JSON File -> Bucket total loaded documents 4"),
        std::string("JSON File -> Bucket total discarded documents 2"), std::string("Total processed rows/documents 6"),
        std::string("Processing successfully completed with exit code 0\r\n")})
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
    const std::string value = bucketValue(suite + "_" + std::to_string(i));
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
  for (int i : {1, 3, 4, 6}) EXPECT_NE(written.find(suite + "_" + std::to_string(i)), std::string::npos) << written;
  EXPECT_EQ(written.find(suite + "_2"), std::string::npos);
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

}  // namespace
