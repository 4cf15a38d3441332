/*
 * Drives one TExceptionLog through its off and on states against a file in a temporary folder,
 * then reads that file back to check which entries were written and what they say.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "shell/core/EInvalidOperation.h"
#include "shell/core/TExceptionLog.h"
#include "support/TestPaths.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ExceptionLog, WritesOnlyWhenSwitchedOnAndKeepsEarlierEntries) {
  rudo::test::TempDir tmp;
  TExceptionLog log;
  log.setFileName((tmp.path() / "debug.log").string());
  const auto e = std::make_exception_ptr(EInvalidOperation("Cannot focus a disabled or invisible window"));
  // While logging to a file is off, log returns false and does not even create the file.
  EXPECT_FALSE(log.log(e, "TfrmMain frmMain"));
  EXPECT_FALSE(std::filesystem::exists(log.fileName()));

  log.setLogToFile(true);
  EXPECT_TRUE(log.log(e, "TfrmMain frmMain"));
  // An exception that is no std::exception is logged as well, named by its type, and an empty
  // place is accepted.
  EXPECT_TRUE(log.log(std::make_exception_ptr(42), ""));
  const std::string text = readFile(log.fileName());
  EXPECT_NE(text.find("Class: EInvalidOperation"), std::string::npos) << text;
  EXPECT_NE(text.find("Where: TfrmMain frmMain"), std::string::npos);
  EXPECT_NE(text.find("Message: Cannot focus a disabled or invisible window"), std::string::npos);
  EXPECT_NE(text.find("Call stack:\n    #0 "), std::string::npos);
  EXPECT_NE(text.find("Class: int"), std::string::npos);  // the second entry follows the first
  EXPECT_LT(text.find("EInvalidOperation"), text.find("Class: int"));
}

}  // namespace
