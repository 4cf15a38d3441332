// The files that hold connections, passwords and projects are the user's
// alone whatever the umask: the data folder, the connection list, project
// files, the settings store and the recent projects list; and a save never
// writes through a link planted at its temporary file's name.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/crypto/TCodec.h"
#include "projects/core/ProjectFile.h"
#include "shell/core/DataFolder.h"
#include "shell/core/RecentProjects.h"
#include "shell/core/Settings.h"
#include "shell/core/TConnListModel.h"
#include "support/TestPaths.h"
#include "shell/core/PrivateFile.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// A description with a password in it, the one row of the connection lists that these tests save.
const std::string kOracle = R"({"dbtype":"Oracle","user":"scott","password":"tiger","database":"ORCL"})";

// Gives the permission bits of the name itself: lstat does not follow a link, so a link is not
// reported with its target's mode. A missing path gives 01000, which the mask 0777 below cannot
// produce, so a file that was not written fails the comparison.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 01000;  // missing
  return st.st_mode & 0777;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets the process umask for one test and puts the old one back.
class Umask {
 public:
  // umask() sets the new mask and returns the former one in one call. The mask belongs to the
  // whole process, so the destructor has to put it back before another test creates files.
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t old_;
};

// The data folder and the settings store in a fresh temporary folder.
class PrivateFiles : public ::testing::Test {
 protected:
  // Neither path exists yet; the code under test has to create the folders itself, which is what
  // makes their modes worth checking.
  void SetUp() override {
    ::setenv("RUDO_DATA_DIR", (tmp.path() / "appdata").c_str(), 1);
    ::setenv("RUDO_SETTINGS_FILE", (tmp.path() / "config" / "settings.ini").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("RUDO_DATA_DIR");
    ::unsetenv("RUDO_SETTINGS_FILE");
  }
  rudo::test::TempDir tmp;
  TCodec codec{"file password"};
};

struct Row {
  std::string what;
  std::string path;
  unsigned expected;
};

// The table of modes, under a usual and a strict umask.
TEST_F(PrivateFiles, ModesUnderUmask022And077) {
  // Under 022 a file created with 0666 ends as 0644 and a folder created with 0777 as 0755, so
  // 0600 and 0700 come out only if the program asks for them. Under 077 the same results must
  // still hold.
  for (const mode_t mask : {022, 077}) {
    // to_string prints the mask in decimal, so a failure names 022 as 18 and 077 as 63.
    SCOPED_TRACE(std::string("umask ").append(std::to_string(mask)));
    const Umask scoped(mask);
    // The second mask must meet no files of the first pass, or the rows called new would be about
    // files that were already there.
    fs::remove_all(tmp.path() / "appdata");
    fs::remove_all(tmp.path() / "config");
    fs::remove_all(tmp.path() / "projects");
    fs::create_directories(tmp.path() / "projects");
    std::vector<Row> rows;

    // The returned text ends in a separator: the subfolder names are appended to it directly, and
    // parent_path() takes off just that separator, so the second row is the data folder and not
    // the one above it.
    const std::string folder = getDataFolder();
    rows.push_back({"maker folder", (tmp.path() / "appdata" / "FennadroSoftware").string(), 0700});
    rows.push_back({"data folder", fs::path(folder).parent_path().string(), 0700});
    for (const char* sub : {"data", "logs", "templates"}) rows.push_back({std::string("data folder's ") + sub, folder + sub, 0700});

    TConnListModel list;
    list.appendConnection(kOracle);
    EXPECT_EQ(writeConnListFile(list, connListPath(), codec), "");
    rows.push_back({"connection list, new", connListPath(), 0600});

    const json document = {{"vgGeneralProjectName", "Orders"}, {"password", "tiger"}};
    const std::string project = (tmp.path() / "projects" / "orders.kvx").string();
    writeProjectFile(project, document, codec);
    rows.push_back({"project file, new", project, 0600});
    // Each entry holds a label, the mode set before the second save and the mode expected after
    // it. A save takes the bits of group and others away (0644 becomes 0600) but keeps a mode that
    // is already narrower (0400 stays).
    for (const auto& [what, before, after] : std::vector<std::tuple<std::string, unsigned, unsigned>>{
             {"project file, saved again", 0600, 0600},
             {"project file, saved after chmod 600", 0600, 0600},
             {"project file, saved after chmod 644 (an older save)", 0644, 0600},
             {"project file, saved after chmod 400", 0400, 0400},
         }) {
      // The name comes from the number of rows so far. Seven rows precede the loop and each round
      // adds one, so the files are 7.kvx to 10.kvx and no round meets another's file.
      const std::string file = (tmp.path() / "projects" / (std::to_string(rows.size()) + ".kvx")).string();
      writeProjectFile(file, document, codec);
      fs::permissions(file, static_cast<fs::perms>(before), fs::perm_options::replace);
      writeProjectFile(file, document, codec);
      // The decrypted texts are compared, so the check does not need two encryptions of one
      // document to be equal byte for byte.
      EXPECT_EQ(codec.DecryptString(fileText(file)), codec.DecryptString(fileText(project))) << what;
      rows.push_back({what, file, after});
    }

    fs::permissions(connListPath(), static_cast<fs::perms>(0644), fs::perm_options::replace);
    EXPECT_EQ(writeConnListFile(list, connListPath(), codec), "");
    rows.push_back({"connection list, saved after chmod 644", connListPath(), 0600});

    setDefaultSettings();
    EXPECT_EQ(saveSettings(), "");
    const std::string settings = (tmp.path() / "config" / "settings.ini").string();
    rows.push_back({"settings store, new", settings, 0600});
    // The right mode alone would also fit an empty file, so a known key is looked for.
    EXPECT_NE(fileText(settings).find("fetchSize"), std::string::npos);

    const std::string recent = folder + "templates/projectFiles.txt";
    EXPECT_EQ(saveFileToMenuFile(recent, project), "");
    rows.push_back({"recent projects list", recent, 0600});

    // The modes are read after all the saves of the pass, so a row shows the state its path has at
    // the end.
    for (const Row& row : rows) EXPECT_EQ(modeOf(row.path), row.expected) << row.what << ": " << row.path;
  }
}

// A settings store that an older version left readable by all is the
// user's alone once the program has opened it, and stays so when written.
TEST_F(PrivateFiles, SettingsStoreLeftReadableIsNarrowed) {
  const Umask scoped(022);
  const std::string settings = (tmp.path() / "config" / "settings.ini").string();
  fs::create_directories(tmp.path() / "config");
  std::ofstream(settings) << "[General]\nfetchSize=7\n";
  fs::permissions(settings, static_cast<fs::perms>(0644), fs::perm_options::replace);
  // The settings live in globals that an earlier test may have changed, so they are put to their
  // defaults before the load.
  setDefaultSettings();
  EXPECT_EQ(loadSettings(), "");
  EXPECT_EQ(fetchSize, 7);
  // Loading by itself has to narrow the mode; nothing has been saved at this point.
  EXPECT_EQ(modeOf(settings), 0600u);
  EXPECT_EQ(saveSettings(), "");
  EXPECT_EQ(modeOf(settings), 0600u);
}

// A link planted where a save puts its temporary file (to another file, or
// to a name that does not exist) is not written through.
TEST_F(PrivateFiles, LinkAtTheTemporaryNameIsNotFollowed) {
  const std::string victim = (tmp.path() / "victim.txt").string();
  const std::string absent = (tmp.path() / "absent.txt").string();
  const json document = {{"vgGeneralProjectName", "Orders"}};
  // `run` returns an error text, empty on success. `expected` is the exact text of the saved file;
  // it stays empty for the encrypted files, which are read back after the loop instead.
  struct Save {
    std::string what;
    std::string path;
    std::function<std::string()> run;
    std::string expected;
  };
  TConnListModel list;
  list.appendConnection(kOracle);
  const std::string project = (tmp.path() / "orders.kvx").string();
  const std::string recent = (tmp.path() / "projectFiles.txt").string();
  const std::string connections = (tmp.path() / "connlist.dat").string();
  const std::vector<Save> saves = {
      {"project file", project, [&] { writeProjectFile(project, document, codec); return std::string(); }, ""},
      {"connection list", connections, [&] { return writeConnListFile(list, connections, codec); }, ""},
      {"recent projects list", recent, [&] { return saveFileToMenuFile(recent, "/p/orders.kvx"); }, "/p/orders.kvx\r\n"},
  };
  for (const Save& save : saves) {
    // An existing target shows whether its content is overwritten, a missing one whether it is
    // created through the link.
    for (const std::string& target : {victim, absent}) {
      SCOPED_TRACE(save.what + " with a link to " + target);
      std::ofstream(victim, std::ios::binary | std::ios::trunc) << "not yours";
      fs::permissions(victim, static_cast<fs::perms>(0644), fs::perm_options::replace);
      // create_symlink throws if the name is taken. remove() takes away a link and not its target,
      // and does nothing when the name is free.
      fs::remove(privateFileTemporary(save.path));
      fs::create_symlink(target, privateFileTemporary(save.path));
      EXPECT_EQ(save.run(), "");
      EXPECT_EQ(fileText(victim), "not yours");
      EXPECT_EQ(modeOf(victim), 0644u);
      EXPECT_FALSE(fs::exists(absent));
      // symlink_status looks at the link itself. A plain exists() follows it and would report a
      // leftover link to the absent file as gone.
      EXPECT_FALSE(fs::exists(fs::symlink_status(privateFileTemporary(save.path))));
      // Makes sure the saved name holds a file of its own and not the planted link moved into
      // place.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(save.path)));
      EXPECT_EQ(modeOf(save.path), 0600u);
      if (!save.expected.empty()) {
        EXPECT_EQ(fileText(save.path), save.expected);
      }
    }
  }
  EXPECT_NE(codec.DecryptString(fileText(project)).find("Orders"), std::string::npos);
  TConnListModel back;
  EXPECT_EQ(readConnListFile(back, connections, codec), "");
  EXPECT_EQ(back.rows(), list.rows());
}

}  // namespace
