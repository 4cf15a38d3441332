// The recent projects list file and its menu entries.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ShellEnv.h"
#include "shell/core/RecentProjects.h"

namespace {

namespace fs = std::filesystem;

class RecentProjects : public ShellEnv {
 protected:
  std::string project(const std::string& name) {
    const std::string path = (tmp.path() / name).string();
    // The file has to exist on disk, because the menu leaves out paths that point to nothing.
    std::ofstream(path) << "x";
    return path;
  }
  std::string listFile() const { return (tmp.path() / "projectFiles.txt").string(); }
  std::string listText() const {
    // Binary mode keeps the \r\n line ends as stored; text mode turns them into \n on some
    // platforms.
    std::ifstream in(listFile(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(RecentProjects, FifteenExistingPathsShowTenAndTheFileKeepsAll) {
  std::vector<std::string> paths;
  // p0.kvx is saved first and p14.kvx last.
  for (int i = 0; i < 15; ++i) paths.push_back(project(std::string("p").append(std::to_string(i)) + ".kvx"));
  for (const std::string& p : paths) ASSERT_EQ(saveFileToMenuFile(listFile(), p), "");
  const std::vector<std::string> menu = recentProjectMenuItems(listFile());
  ASSERT_EQ(menu.size(), 10u);
  EXPECT_EQ(menu.front(), paths.back());  // newest first
  // Entry 0 of the menu is p14, so entry 9, the last of ten, is p5; p0 to p4 remain in the file
  // only.
  EXPECT_EQ(menu.back(), paths[5]);
  std::string expected;
  for (auto it = paths.rbegin(); it != paths.rend(); ++it) expected += *it + "\r\n";
  EXPECT_EQ(listText(), expected);
}

TEST_F(RecentProjects, OnePathInTwoLetterCasesStaysOneLineAtTheTopAndMissingFilesGo) {
  const std::string a = project("Orders.kvx");
  const std::string b = project("other.kvx");
  const std::string gone = project("gone.kvx");
  ASSERT_EQ(saveFileToMenuFile(listFile(), a), "");
  ASSERT_EQ(saveFileToMenuFile(listFile(), gone), "");
  ASSERT_EQ(saveFileToMenuFile(listFile(), b), "");
  fs::remove(gone);
  // The menu drops the missing file in memory only.
  EXPECT_EQ(recentProjectMenuItems(listFile()), (std::vector<std::string>{b, a}));
  EXPECT_EQ(listText(), b + "\r\n" + gone + "\r\n" + a + "\r\n");
  std::string upper = a;
  // Orders.kvx has 10 characters, so just the file name changes case. The stored line keeps the
  // first spelling.
  upper.replace(upper.size() - 10, 10, "ORDERS.KVX");
  ASSERT_EQ(saveFileToMenuFile(listFile(), upper), "");
  // The line written first is moved to the top; the missing file is dropped.
  EXPECT_EQ(listText(), a + "\r\n" + b + "\r\n");
}

TEST_F(RecentProjects, ARelativePathIsStoredAbsoluteAndStaysOneEntry) {
  const std::string a = project("orders.kvx");
  // A relative path is resolved against the current folder during the save. The results are
  // asserted after the way back, as a failing ASSERT returns at once and would leave later tests
  // in the wrong folder.
  const fs::path before = fs::current_path();
  fs::current_path(tmp.path());
  const std::string relative = saveFileToMenuFile(listFile(), "orders.kvx");
  // The folder sub does not exist; the path is still reduced to the same absolute line, so no
  // second entry appears.
  const std::string dotted = saveFileToMenuFile(listFile(), "./sub/../orders.kvx");
  fs::current_path(before);
  ASSERT_EQ(relative, "");
  ASSERT_EQ(dotted, "");
  EXPECT_EQ(listText(), a + "\r\n");
  ASSERT_EQ(saveFileToMenuFile(listFile(), a), "");
  EXPECT_EQ(recentProjectMenuItems(listFile()), std::vector<std::string>{a});
}

TEST_F(RecentProjects, NoListFileGivesNoEntries) {
  EXPECT_TRUE(recentProjectMenuItems(listFile()).empty());
  // Missing folders on the way to the list file are not created: the save returns an error text.
  EXPECT_NE(saveFileToMenuFile((tmp.path() / "no/such/folder/list.txt").string(), project("a.kvx")), "");
}

}  // namespace
