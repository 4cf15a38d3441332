// The command line of the built program: what each kind of call starts, with
// a temporary data folder, settings store and home folder.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/crypto/TCodec.h"
#include "ProgramEnv.h"
#include "support/TestPaths.h"

namespace {

namespace fs = std::filesystem;

enum class Outcome {
  Runs,  // the program keeps running (its main window is up)
  Ends   // the program ends by itself
};

struct Case {
  std::vector<std::string> args;
  Outcome outcome;
  int exitCode;
  std::string stderrText;  // for Ends: a part of standard error
  int minMillis;           // for Ends: no earlier than this
};

class Program : public ::testing::Test {
 protected:
  std::string dataFolder() const {
    return (tmp.path() / "common/FennadroSoftware/RudoriverAdivevaz/").string();
  }
  std::string settingsFile() const { return (tmp.path() / "settings.ini").string(); }

  void start(QProcess& p, const std::vector<std::string>& args, bool display) {
    p.setProcessEnvironment(program_test::programEnvironment(tmp.path(), settingsFile(), display));
    p.setWorkingDirectory(QString::fromStdString(tmp.path().string()));
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    p.start(RUDO_PROGRAM, list);
    ASSERT_TRUE(p.waitForStarted(10000));
  }

  rudo::test::TempDir tmp;
};

TEST_F(Program, CommandLineTable) {
  const std::string file = (tmp.path() / "orders.kvx").string();
  std::ofstream(file) << "AAAA";
  const std::string missing = (tmp.path() / "missing.kvx").string();
  // Nothing that is no regular file is opened: a named pipe would keep the
  // program waiting for a writer.
  const std::string pipe = (tmp.path() / "pipe.kvx").string();
  EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string folder = (tmp.path() / "folder.kvx").string();
  fs::create_directory(folder);
  const std::string invalid = "Invalid project file.";
  const std::string usage = "Invalid command line";
  const std::vector<Case> cases = {
      {{}, Outcome::Runs, 0, "", 0},
      {{"DEBUG"}, Outcome::Runs, 0, "", 0},
      {{file}, Outcome::Runs, 0, "", 0},
      {{missing}, Outcome::Runs, 0, "", 0},
      {{"batchmode"}, Outcome::Runs, 0, "", 0},
      // The project opener gets the file from the batch timer; a file that is
      // no project ends the run, its message on standard error.
      {{"batchmode", file}, Outcome::Ends, 1, invalid, 500},
      {{file, "BatchMode"}, Outcome::Ends, 1, invalid, 500},
      {{"batchmode", missing}, Outcome::Ends, 1, "Unable to find file " + missing, 0},
      {{"batchmode", "BATCHMODE"}, Outcome::Ends, 1, "Unable to find file batchmode", 0},
      {{"batchmode", pipe}, Outcome::Ends, 1, "Unable to open " + pipe + ": it is not a regular file", 0},
      {{"batchmode", folder}, Outcome::Ends, 1, "Unable to open " + folder + ": it is a folder, not a file.", 0},
      {{pipe}, Outcome::Runs, 0, "", 0},
      {{folder}, Outcome::Runs, 0, "", 0},
      {{"debug", file}, Outcome::Ends, 1, usage, 0},
      {{"batchmode", file, "x"}, Outcome::Ends, 1, usage, 0},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += "[" + a + "]";
    fs::remove(settingsFile());
    fs::create_directories(dataFolder() + "data");
    std::ofstream(dataFolder() + "data/debug.log") << "an earlier run";

    QProcess p;
    QElapsedTimer clock;
    clock.start();
    start(p, c.args, c.outcome == Outcome::Runs);
    if (c.outcome == Outcome::Ends) {
      ASSERT_TRUE(p.waitForFinished(60000)) << line;
      EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << line;
      EXPECT_EQ(p.exitCode(), c.exitCode) << line;
      EXPECT_GE(clock.elapsed(), c.minMillis) << line;
      const std::string err = p.readAllStandardError().toStdString();
      EXPECT_NE(err.find(c.stderrText), std::string::npos) << line << ": " << err;
      continue;
    }
    // Running: the settings were read (and written) at start and the scratch folder emptied.
    while (!fs::exists(settingsFile()) && clock.elapsed() < 60000 && p.state() == QProcess::Running)
      QThread::msleep(50);
    // The scratch folder is emptied after the settings are written.
    while (!fs::is_empty(dataFolder() + "data") && clock.elapsed() < 60000 && p.state() == QProcess::Running)
      QThread::msleep(50);
    QThread::msleep(1000);
    EXPECT_EQ(p.state(), QProcess::Running) << line << ": " << p.readAllStandardError().toStdString();
    EXPECT_EQ(QSettings(QString::fromStdString(settingsFile()), QSettings::IniFormat).allKeys().size(), 21)
        << line;
    EXPECT_TRUE(fs::is_empty(dataFolder() + "data")) << line;
    p.kill();
    p.waitForFinished(10000);
  }
}

TEST_F(Program, WithoutADisplayOnlyABatchRunStarts) {
  // Not a batch call: a clear message and exit code 1, never a platform abort.
  for (const char* platform : {"", "xcb"}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("RUDO_DATA_DIR", QString::fromStdString((tmp.path() / "common").string()));
    env.insert("RUDO_SETTINGS_FILE", QString::fromStdString(settingsFile()));
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    if (*platform)
      env.insert("QT_QPA_PLATFORM", platform);
    else
      env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
    p.start(RUDO_PROGRAM, {});
    ASSERT_TRUE(p.waitForFinished(60000)) << platform;
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << platform;
    EXPECT_EQ(p.exitCode(), 1) << platform;
    const std::string err = p.readAllStandardError().toStdString();
    EXPECT_NE(err.find("needs a graphical display"), std::string::npos) << err;
  }
}

TEST_F(Program, BatchRunOfAValidProjectThatFailsTheLoadChecksEnds) {
  // The codec password comes from the settings store, so the test can seal a project.
  {
    QSettings store(QString::fromStdString(settingsFile()), QSettings::IniFormat);
    store.setValue("codecPassword", "batch test password");
  }
  const std::string file = (tmp.path() / "valid.kvx").string();
  std::ofstream(file, std::ios::binary) << TCodec("batch test password").EncryptString(R"({"vgGeneralProjectName":"P"})")
                                        << "\r\n";
  QProcess p;
  start(p, {"batchmode", file}, false);
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 1);
  const std::string err = p.readAllStandardError().toStdString();
  EXPECT_NE(err.find("Source database type not defined."), std::string::npos) << err;
  EXPECT_EQ(err.find("Invalid project file."), std::string::npos) << err;
}

}  // namespace
