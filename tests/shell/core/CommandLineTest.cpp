/*
 * Checks how an argument list becomes a start plan: a normal start, a batch run or a refusal,
 * together with the file to open, the debug flag and the message. The table test passes its own
 * existence check and touches no file. The second test makes real paths in a temporary folder and
 * plans without that check, so the plan has to agree with fileOpenRefusal and existingFile for the
 * same path.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "shell/core/CommandLine.h"
#include "support/TestPaths.h"

namespace {

using Start = TCommandLinePlan::Start;

// One command line and the plan expected for it. With an empty error the plan must carry no
// message at all.
struct Case {
  std::vector<std::string> args;
  Start start;
  bool debugLog;
  std::string osFileName;
  std::string error;  // a part of the message
};

TEST(CommandLine, Table) {
  // The lookup is exact, while the plan takes the words batchmode and debug in any case, so
  // "BatchMode" names no file but "batchmode" does. Listing "debug" shows that {"debug", "p.kvx"}
  // is refused even though both are existing files.
  const std::set<std::string> files = {"p.kvx", "/work/project.kvx", "batchmode", "debug"};
  const auto exists = [&](const std::string& f) { return files.count(f) > 0; };
  // Two arguments make a batch call only if one of them is the word batchmode, in either position;
  // three are refused even with that word among them.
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
    // The brackets show where each argument ends: {"batchmode", "p.kvx"} prints as
    // [batchmode][p.kvx].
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

// Only a regular file is opened: a folder, a named pipe (whose opening would
// wait for a writer) and a missing file are refused with the reason, in a
// batch call (the run ends) and as the single argument (the window starts
// and says why).
TEST(CommandLine, WhatIsNoRegularFileIsRefusedWithTheReason) {
  rudo::test::TempDir tmp;
  const std::string file = (tmp.path() / "p.kvx").string();
  std::ofstream(file) << "x";
  const std::string folder = (tmp.path() / "folder.kvx").string();
  std::filesystem::create_directory(folder);
  const std::string pipe = (tmp.path() / "pipe.kvx").string();
  // Nothing in this test writes to the pipe, so a check that opened it for reading would hang the
  // test instead of failing it.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string missing = (tmp.path() / "missing.kvx").string();
  const std::string link = (tmp.path() / "link.kvx").string();
  // The link is judged by what it leads to, but the message names the link.
  std::filesystem::create_symlink(pipe, link);
  // Two links that name each other: the path cannot be followed.
  const std::string loop = (tmp.path() / "loop.kvx").string();
  // loop2.kvx does not exist yet at this point; a symbolic link can be made before its target.
  std::filesystem::create_symlink(tmp.path() / "loop2.kvx", loop);
  std::filesystem::create_symlink(loop, tmp.path() / "loop2.kvx");
  // The refusal is the whole expected text, and an empty one means that the path may be opened.
  struct Path {
    std::string path, refusal;
  };
  const Path paths[] = {
      {file, ""},
      {folder, "Unable to open " + folder + ": it is a folder, not a file."},
      {pipe, "Unable to open " + pipe + ": it is not a regular file (a named pipe, a device or a socket)."},
      {link, "Unable to open " + link + ": it is not a regular file (a named pipe, a device or a socket)."},
      {"/dev/null", "Unable to open /dev/null: it is not a regular file (a named pipe, a device or a socket)."},
      {missing, "Unable to find file " + missing},
      {loop, "Unable to open " + loop + ": Too many levels of symbolic links."},
      {"", "Unable to find file "},
  };
  for (const Path& p : paths) {
    SCOPED_TRACE(p.path);
    EXPECT_EQ(fileOpenRefusal(p.path), p.refusal);
    EXPECT_EQ(existingFile(p.path), p.refusal.empty());
    if (p.path.empty()) continue;
    // The same refusal text lands in different fields: in notice for a single argument, where the
    // start stays Normal without a file, and in error for a batch call, where the start becomes
    // Refused.
    const TCommandLinePlan alone = planCommandLine({p.path});
    EXPECT_EQ(alone.start, Start::Normal);
    EXPECT_EQ(alone.osFileName, p.refusal.empty() ? p.path : "");
    EXPECT_EQ(alone.notice, p.refusal);
    const TCommandLinePlan batch = planCommandLine({"batchmode", p.path});
    EXPECT_EQ(batch.start, p.refusal.empty() ? Start::Batch : Start::Refused);
    EXPECT_EQ(batch.error, p.refusal);
  }
}

// The candidate is the argument beside the word batchmode, returned in its own spelling. An empty
// result means no batch call: a single argument, or two of which neither is the word.
TEST(CommandLine, BatchCandidateWithBothArgumentsBatchmodeIsTheFirst) {
  EXPECT_EQ(batchCallCandidate({"BatchMode", "batchmode"}), "BatchMode");
  EXPECT_EQ(batchCallCandidate({"batchmode"}), "");
  EXPECT_EQ(batchCallCandidate({"a", "b"}), "");
}

}  // namespace
