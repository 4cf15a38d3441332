/*
 * Runs a small shell script in place of the mongo shell and checks how the runner starts it, waits
 * for it and reports the outcome. Input and output go through files in a temporary directory, so
 * the results can be read back after the run.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "shell/core/ProcessRunner.h"
#include "support/TestPaths.h"

namespace {

namespace fs = std::filesystem;

std::string standIn() {
  return (rudo::test::sourceDir() / "tests/shell/core/mongo-shell-stand-in.sh").string();
}

// A file that doesn't exist reads as an empty string, which lets a caller poll for one that is
// still to be written.
std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ProcessRunner, RunsOnlyTheOpenVerb) {
  rudo::test::TempDir tmp;
  const fs::path script = tmp.path() / "in.js";
  // The temporary stream closes at the end of the statement, so the script is on disk before the
  // program starts.
  std::ofstream(script) << "db.version()\n";
  for (const char* verb : {"open", "OPEN", "Open", ""}) {
    TProcessOutcome outcome;
    EXPECT_TRUE(runProcessAndWait(verb, standIn(), {"a"}, true, tmp.path().string(),
                                  {script.string(), (tmp.path() / "out.txt").string()}, &outcome))
        << verb << ": " << outcome.errorText;
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, 0);
    // The same output file serves all four runs, so each must replace its content; appending would
    // give two lines on the second.
    EXPECT_EQ(readFile(tmp.path() / "out.txt"), "3.2.22\n");
  }
  TProcessOutcome outcome;
  EXPECT_FALSE(runProcessAndWait("print", standIn(), {}, true, "", {}, &outcome));
  EXPECT_FALSE(outcome.started);
  EXPECT_EQ(outcome.errorText, "Unsupported verb \"print\".");
}

TEST(ProcessRunner, WithoutWaitTheProgramRunsOnItsOwn) {
  rudo::test::TempDir tmp;
  const fs::path script = tmp.path() / "in.js";
  const fs::path record = tmp.path() / "record.txt";
  std::ofstream(script) << "db.version()\n";
  ::setenv("STANDIN_RECORD", record.c_str(), 1);
  ::setenv("STANDIN_SLEEP", "0.3", 1);
  TProcessOutcome outcome;
  EXPECT_TRUE(runProcessAndWait("open", standIn(), {}, false, tmp.path().string(),
                                {script.string(), (tmp.path() / "out.txt").string()}, &outcome));
  EXPECT_TRUE(outcome.started);
  // The call returns while the script still sleeps for 0.3 seconds, so the outcome can say only
  // that it started.
  EXPECT_FALSE(outcome.finished);
  ::unsetenv("STANDIN_RECORD");
  ::unsetenv("STANDIN_SLEEP");
  // The program goes on after the call and finishes its work.
  for (int i = 0; i < 300 && readFile(record).find("done") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The wait above lasts up to 300 times 50 ms, about 15 seconds, and ends early once the script
  // has recorded "done".
  EXPECT_NE(readFile(record).find("done"), std::string::npos);
  EXPECT_EQ(readFile(tmp.path() / "out.txt"), "3.2.22\n");
}

}  // namespace
