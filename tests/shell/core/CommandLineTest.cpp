#include <gtest/gtest.h>

#include <set>

#include "shell/core/CommandLine.h"

namespace {

using Start = TCommandLinePlan::Start;

struct Case {
  std::vector<std::string> args;
  Start start;
  bool debugLog;
  std::string osFileName;
  std::string error;  // a part of the message
};

TEST(CommandLine, Table) {
  const std::set<std::string> files = {"p.kvx", "/work/project.kvx", "batchmode", "debug"};
  const auto exists = [&](const std::string& f) { return files.count(f) > 0; };
  const std::vector<Case> cases = {
      {{}, Start::Normal, false, "", ""},
      {{"DEBUG"}, Start::Normal, true, "", ""},
      {{"Debug"}, Start::Normal, true, "", ""},
      {{"p.kvx"}, Start::Normal, false, "p.kvx", ""},
      {{"missing.kvx"}, Start::Normal, false, "", ""},
      {{"BatchMode"}, Start::Normal, false, "", ""},           // alone it is no batch call
      {{"batchmode"}, Start::Normal, false, "batchmode", ""},  // ... but an existing file of that name
      {{"batchmode", "p.kvx"}, Start::Batch, false, "p.kvx", ""},
      {{"p.kvx", "BatchMode"}, Start::Batch, false, "p.kvx", ""},
      {{"BATCHMODE", "/work/project.kvx"}, Start::Batch, false, "/work/project.kvx", ""},
      {{"batchmode", "missing.kvx"}, Start::Refused, false, "", "Unable to find file missing.kvx"},
      {{"batchmode", "BATCHMODE"}, Start::Batch, false, "batchmode", ""},  // the first one is the file
      {{"debug", "p.kvx"}, Start::Refused, false, "", "Invalid command line"},
      {{"p.kvx", "p.kvx"}, Start::Refused, false, "", "Invalid command line"},
      {{"batchmode", "p.kvx", "debug"}, Start::Refused, false, "", "Invalid command line"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += "[" + a + "]";
    const TCommandLinePlan plan = planCommandLine(c.args, exists);
    EXPECT_EQ(plan.start, c.start) << line;
    EXPECT_EQ(plan.debugLog, c.debugLog) << line;
    EXPECT_EQ(plan.osFileName, c.osFileName) << line;
    if (c.error.empty()) {
      EXPECT_EQ(plan.error, "") << line;
    } else {
      EXPECT_NE(plan.error.find(c.error), std::string::npos) << line << ": " << plan.error;
    }
  }
}

TEST(CommandLine, BatchCandidateWithBothArgumentsBatchmodeIsTheFirst) {
  EXPECT_EQ(batchCallCandidate({"BatchMode", "batchmode"}), "BatchMode");
  EXPECT_EQ(batchCallCandidate({"batchmode"}), "");
  EXPECT_EQ(batchCallCandidate({"a", "b"}), "");
}

}  // namespace
