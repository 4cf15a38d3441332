/*
 * Checks how the program's settings get their defaults, are loaded and are saved, and how the data
 * folder is made. The settings are variables shared by the whole process, so each test that loads
 * or saves first calls setDefaultSettings to drop what an earlier test left behind. It then calls
 * loadSettings or saveSettings and looks at both the variables and the store file, which ShellEnv
 * places in a temporary folder. One test gives up that placement and works on the per-user store
 * below the test's own home.
 */
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "ShellEnv.h"
#include "shell/core/DataFolder.h"
#include "shell/core/Settings.h"
#include "support/PipeWaitWatch.h"

namespace {

namespace fs = std::filesystem;

class Settings : public ShellEnv {};

// Every stored value with the text its default has in the store.
std::map<std::string, std::string> storedDefaults(const std::string& dataFolder) {
  // Flags such as rowAutoHeight are stored as 0 or 1, while showJsonIcon is a letter. The two log
  // paths are made by plain joining, so dataFolder must end with a separator.
  return {{"SoftwareVersion", "2.0.72"},
          {"warnVersion", "2.0.72"},
          {"MongoDBshellExe", ""},
          {"rowAutoHeight", "0"},
          {"colAutoWidth", "1"},
          {"ignoreNulls", "1"},
          {"fetchSize", "100"},
          {"fetchLimit", "100"},
          {"maxfetchSize", "100000"},
          {"httpTimeout", "5"},
          {"loadDegree", "1"},
          {"loadNum", "0"},
          {"discardNum", "0"},
          {"skipNum", "0"},
          {"logFile", dataFolder + "logs/log.txt"},
          {"discFile", dataFolder + "logs/discard.txt"},
          {"showConnWindow", "0"},
          {"bit64Warn", "1"},
          {"bufLen", "1000000"},
          {"sqlMemoHeight", "150"},
          {"showJsonIcon", "N"}};
}

TEST_F(Settings, FirstStartWritesEveryDefaultAndMakesTheDataFolder) {
  setDefaultSettings();
  EXPECT_EQ(loadSettings(), "");
  auto s = store();
  const auto defaults = storedDefaults(dataFolder());
  // storedDefaults has 21 entries, so an extra key of whatever name fails here although the loop
  // below would not notice it.
  EXPECT_EQ(s->allKeys().size(), 21);
  for (const auto& [name, value] : defaults) {
    ASSERT_TRUE(s->contains(QString::fromStdString(name))) << name;
    EXPECT_EQ(s->value(QString::fromStdString(name)).toString().toStdString(), value) << name;
  }
  EXPECT_FALSE(s->contains("codecPassword")) << "the built-in password must not be copied into the store";
  for (const char* sub : {"data", "logs", "templates"})
    EXPECT_TRUE(fs::is_directory(dataFolder() + sub)) << sub;
  // With no password in the store the variable keeps the built-in one, which has to come out the
  // same on each call.
  EXPECT_EQ(codecPassword, makeCodecPassword());
  EXPECT_EQ(makeCodecPassword().size(), 14u);
  EXPECT_EQ(makeCodecPassword().find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
}

TEST_F(Settings, StoredValuesAreReadAndADeletedOneComesBackWithItsDefault) {
  {
    // The block ends the store object before the load: its destructor writes the pending values to
    // the file.
    auto s = store();
    s->setValue("fetchSize", 250);
    s->setValue("colAutoWidth", 0);
    // A flag may be stored as a word or as a number: false here and 0 for colAutoWidth both read
    // as false.
    s->setValue("ignoreNulls", "false");
    s->setValue("showJsonIcon", "Y");
    s->setValue("MongoDBshellExe", "/opt/mongo/bin/mongo");
    s->setValue("bufLen", "not a number");  // wrong type: keeps the default
    s->setValue("loadNum", "99999999999");  // beyond 32 bits: keeps the default
    s->setValue("codecPassword", "a password of the user");
  }
  setDefaultSettings();
  EXPECT_EQ(loadSettings(), "");
  EXPECT_EQ(fetchSize, 250);
  EXPECT_FALSE(colAutoWidth);
  EXPECT_FALSE(ignoreNulls);
  EXPECT_EQ(showJsonIcon, "Y");
  EXPECT_EQ(MongoDBshellExe, "/opt/mongo/bin/mongo");
  EXPECT_EQ(bufLen.load(), 1000000);
  EXPECT_EQ(loadNum, 0);
  EXPECT_EQ(codecPassword, "a password of the user");
  EXPECT_EQ(store()->value("fetchLimit").toString(), "100");  // missing: written with its default

  // The store object is temporary and ends with this statement, so the removal is in the file
  // before the next load. The reset then takes fetchSize in memory from 250 back to 100.
  store()->remove("fetchSize");
  setDefaultSettings();
  EXPECT_EQ(loadSettings(), "");
  EXPECT_EQ(fetchSize, 100);
  EXPECT_EQ(store()->value("fetchSize").toString(), "100");
}

TEST_F(Settings, SaveWritesEveryValueButNotThePassword) {
  setDefaultSettings();
  fetchLimit = 77;
  rowAutoHeight = true;
  logFile = "/tmp/my log.txt";
  httpTimeout = 9;
  // Nothing was loaded before, so the store is still empty and all 21 keys have to come from this
  // one save.
  EXPECT_EQ(saveSettings(), "");
  auto s = store();
  EXPECT_EQ(s->allKeys().size(), 21);
  EXPECT_EQ(s->value("fetchLimit").toString(), "77");
  EXPECT_EQ(s->value("rowAutoHeight").toString(), "1");
  EXPECT_EQ(s->value("logFile").toString(), "/tmp/my log.txt");
  EXPECT_EQ(s->value("httpTimeout").toString(), "9");
  EXPECT_EQ(s->value("warnVersion").toString(), "2.0.72");
}

TEST_F(Settings, AStoreThatCannotBeWrittenIsReportedAndDefaultsStay) {
  // A folder where the store file should be: nothing can be read or written.
  fs::create_directories(settingsFile());
  setDefaultSettings();
  EXPECT_EQ(loadSettings(),
            "Unable to create or read the registry key \\Software\\FennadroSoftware\\RudoriverAdivevaz\\");
  EXPECT_EQ(fetchLimit, 100);
  EXPECT_EQ(saveSettings(),
            "Unable to write to the registry key \\Software\\FennadroSoftware\\RudoriverAdivevaz\\");
}

// A named pipe under a file the user's store reads (its own file, the lock
// file beside it, the organisation's) is neither read nor written: both
// would wait for the other end of the pipe. The settings keep their
// defaults, and both errors are told as for a store that cannot be read or
// written.
TEST_F(Settings, AStoreFileThatIsANamedPipeIsNeitherWaitedOnNorReplaced) {
  ::unsetenv("RUDO_SETTINGS_FILE");
  // Qt itself is asked for the path of the per-user store, so the test does not depend on its
  // folder rules.
  const fs::path own =
      QSettings(QSettings::NativeFormat, QSettings::UserScope, "FennadroSoftware", "RudoriverAdivevaz")
          .fileName()
          .toStdString();
  // The test's own home (the test main sets it), never the user's.
  ASSERT_EQ(own.string().rfind(std::string(std::getenv("HOME")) + "/", 0), 0u) << own;
  // The store file lies in a folder named after the organisation; two steps up is the folder that
  // also holds the organisation's own .conf file.
  const fs::path folder = own.parent_path().parent_path();
  fs::create_directories(own.parent_path());
  for (const fs::path& pipe : {own, fs::path(own.string() + ".lock"), folder / "FennadroSoftware.conf"}) {
    SCOPED_TRACE(pipe);
    // mkfifo fails on a path that exists, and a leftover store file would blur which file is being
    // tested.
    fs::remove(own);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    PipeWaitWatch watch(pipe);
    setDefaultSettings();
    // 250 differs from the default of 100, so the check after the load shows that a failed load
    // leaves the variables as they were.
    fetchLimit = 250;
    EXPECT_EQ(loadSettings(),
              "Unable to create or read the registry key \\Software\\FennadroSoftware\\RudoriverAdivevaz\\");
    EXPECT_EQ(fetchLimit, 250);
    EXPECT_EQ(saveSettings(),
              "Unable to write to the registry key \\Software\\FennadroSoftware\\RudoriverAdivevaz\\");
    // No result is looked at here; the call is made while the watch still runs, so a wait in it
    // would be noticed too.
    storeMongoShellRefusal();
    watch.end();
    EXPECT_FALSE(watch.waited()) << "the settings store waited on the pipe";
    // A store that saves by renaming a new file over the old one would leave a regular file here.
    EXPECT_TRUE(fs::is_fifo(pipe));
    fs::remove(pipe);
  }
}

TEST_F(Settings, DataFolderEndsWithASeparatorAndGetsItsSubFoldersBack) {
  const std::string folder = getDataFolder();
  EXPECT_EQ(folder, dataFolder());
  fs::remove_all(folder + "data");
  // The second call has to make the removed folder again, not just return the path.
  EXPECT_EQ(getDataFolder(), folder);
  EXPECT_TRUE(fs::is_directory(folder + "data"));
  EXPECT_EQ(getSpecialFolder(CSIDL_COMMON_APPDATA), (tmp.path() / "common").string());
  // A folder number that is not supported gives an empty text and no exception.
  EXPECT_EQ(getSpecialFolder(5), "");
}

}  // namespace
