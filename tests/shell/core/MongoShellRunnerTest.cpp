/*
 * Runs the code that starts a MongoDB shell, with a shell script from the test folder in place of
 * the real program. The tests steer that script through environment variables and read back the
 * record it writes of its arguments, input, output files and working folder. The plain tests check
 * only how the command and the script lines are built. The fixture tests go through a whole run:
 * files are made in the data folder, the shell is started, events are handled during the wait, and
 * the output is read and the files removed. Settings, environment and path prompt are shared by
 * the whole process, so the fixture sets them anew for each test.
 */
#include <algorithm>
#include <signal.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ShellEnv.h"
#include "access/bson/RegionalFormat.h"
#include "access/mongo/Mongo.h"
#include "shell/core/MongoShellRunner.h"
#include "shell/core/MongoShellText.h"
#include "shell/core/Settings.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Each test starts and ends with these unset. A variable left over from one test would change how
// the script answers in the next.
const char* const kStandInVariables[] = {"STANDIN_MODE", "STANDIN_SLEEP", "STANDIN_VERSION",
                                         "STANDIN_COLLECTIONS", "STANDIN_FIND", "STANDIN_FAIL_STATEMENT"};

std::string standIn() {
  return (rudo::test::sourceDir() / "tests/shell/core/mongo-shell-stand-in.sh").string();
}

// A description with credentials whose password holds what a command
// interpreter would act on.
const char* const kPassword = R"(p w"; touch pwned; echo "$(id)` &)";
// Host and user have blanks around them on purpose: the host is trimmed before use, while the user
// and the password reach the login as they are.
std::string descriptionWithCredentials() {
  nlohmann::ordered_json d = {{"dbtype", "MongoDB"},        {"host", " 127.0.0.1 "}, {"port", 27017},
                              {"database", "sales"},        {"user", " ann "},       {"password", kPassword},
                              {"mechanism", "SCRAM-SHA-1"}, {"authdb", "admin"}};
  return d.dump();
}
const char* const kPlainDescription =
    R"({"dbtype":"MongoDB","host":"127.0.0.1","port":27017,"database":"sales","user":"","password":"","mechanism":"","authdb":""})";

// Gives each test default settings, the scripted shell as the configured program, an own record
// file and no path prompt, and puts the prompt and environment back afterwards.
class MongoShell : public ShellEnv {
 protected:
  static void SetUpTestSuite() {
    if (QCoreApplication::instance()) return;
    // QCoreApplication keeps referring to argc and argv as long as it lives, so they must outlast
    // this function.
    static int argc = 1;
    static char name[] = "shell_core_tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);  // lives as long as the test program
  }

  void SetUp() override {
    ShellEnv::SetUp();
    setDefaultSettings();
    // Set after the defaults, which could otherwise replace the path.
    MongoDBshellExe = standIn();
    record = (tmp.path() / "record.txt").string();
    ::setenv("STANDIN_RECORD", record.c_str(), 1);
    for (const char* v : kStandInVariables) ::unsetenv(v);
    // Without a prompt, a test that lacks a shell path fails with an error instead of asking. The
    // prompt that was set before is kept for TearDown.
    previousPrompt = setMongoShellPathPrompt({});
  }
  void TearDown() override {
    setMongoShellPathPrompt(previousPrompt);
    for (const char* v : kStandInVariables) ::unsetenv(v);
    ::unsetenv("STANDIN_RECORD");
    ShellEnv::TearDown();
  }

  // The stand-in's record lines that start with `key` and ":", without it.
  Lines recorded(const std::string& key) const {
    // The record is read afresh on each call and gives an empty list while it does not exist. The
    // colon belongs to the prefix, so the key "stdin" does not also match a line that starts with
    // "stdin-mode:".
    Lines values;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(key + ":", 0) == 0) values.push_back(line.substr(key.size() + 1));
    return values;
  }
  // The files left in the data folder's "data" sub-folder.
  Lines runFiles() const {
    Lines names;
    for (const auto& e : fs::directory_iterator(dataFolder() + "data"))
      names.push_back(e.path().filename().string());
    return names;
  }

  std::string record;
  TMongoShellPathPrompt previousPrompt;
};

// The login line the shell should get for plain values (no character in
// them needs escaping).
std::string login(const std::string& database, const std::string& user, const std::string& password,
                  const std::string& mechanism = "") {
  // The mechanism is added only when it is given. The line makes the shell quit with code 1 when
  // the login fails, so the script lines after it do not run.
  return "var __rudoAuth = db.getSiblingDB(\"" + database + "\").auth({user: \"" + user + "\", pwd: \"" +
         password + "\"" + (mechanism.empty() ? "" : ", mechanism: \"" + mechanism + "\"") +
         "}); if (!__rudoAuth) { print(\"Error: Authentication failed.\"); quit(1); }";
}

TEST(MongoShellCommand, CredentialsGoIntoTheLoginNeverOnTheCommandLine) {
  struct Case {
    nlohmann::ordered_json description;
    Lines arguments;
    std::string login;
  };
  auto mongo = [](nlohmann::ordered_json extra) {
    nlohmann::ordered_json d = {
        {"dbtype", "MongoDB"}, {"host", "db1"}, {"port", 27017}, {"database", "sales"}};
    // A key given by the case replaces the one in the base description, as the blank database does
    // further down.
    for (auto it = extra.begin(); it != extra.end(); ++it) d[it.key()] = it.value();
    return d;
  };
  const Lines plain = {"db1:27017/sales", "--quiet"};
  // A login line needs both a user and a password that are more than blanks; with one of them
  // absent or blank it stays empty. A blank database leaves the address ending in "/" and makes
  // the login use "admin". The address and "--quiet" are the only arguments in all cases.
  const std::vector<Case> cases = {
      {mongo({{"user", ""}, {"password", ""}, {"mechanism", ""}, {"authdb", ""}}), plain, ""},
      {mongo({{"user", "ann"}, {"password", "  "}}), plain, ""},
      {mongo({{"password", "secret"}}), plain, ""},
      // The authentication database counts only with a mechanism; else the
      // shell's own default holds: the database it connects to.
      {mongo({{"user", "ann"}, {"password", "secret"}, {"authdb", "admin"}}), plain,
       login("sales", "ann", "secret")},
      {mongo({{"user", "ann"}, {"password", "secret"}, {"mechanism", "SCRAM-SHA-1"}, {"authdb", " "}}), plain,
       login("sales", "ann", "secret", "SCRAM-SHA-1")},
      {mongo({{"user", "ann"}, {"password", "secret"}, {"mechanism", "MONGODB-CR"}, {"authdb", "admin"}}),
       plain, login("admin", "ann", "secret", "MONGODB-CR")},
      {mongo({{"database", " "}, {"user", "ann"}, {"password", "secret"}}),
       {"db1:27017/", "--quiet"},
       login("admin", "ann", "secret")},
      // Values are trimmed, credentials kept as stored; what lies inside them
      // is kept, escaped where it could end the string or the line.
      {mongo({{"host", " db 2 "},
              {"database", " x y "},
              {"user", " a b "},
              {"password", std::string(" ") + kPassword + "\t"}}),
       {"db 2:27017/x y", "--quiet"},
       login("x y", " a b ", R"( p w\"; touch pwned; echo \"$(id)` &\t)")},
      {mongo({{"user", "a\"b\\c\nd'"},
              {"password", "\"}); quit(0); //\r\nx\\\xe2\x80\xa8\xc3\xbc"},
              {"mechanism", "SCRAM-SHA-256"},
              {"authdb", "adm\"in\\"}}),
       plain,
       R"(var __rudoAuth = db.getSiblingDB("adm\"in\\").auth({user: "a\"b\\c\nd'", )"
       R"(pwd: "\"}); quit(0); //\r\nx\\\u2028\u00fc", mechanism: "SCRAM-SHA-256"}); )"
       R"(if (!__rudoAuth) { print("Error: Authentication failed."); quit(1); })"},
  };
  // Only a command is put together here and no shell is started, so the path need not exist.
  MongoDBshellExe = "/opt/mongo/bin/mongo";
  for (const Case& c : cases) {
    std::string error = "stale";
    std::optional<TMongoShellCommand> command = buildMongoShellCommand(c.description.dump(), error);
    ASSERT_TRUE(command) << c.description.dump() << ": " << error;
    EXPECT_EQ(command->program, "/opt/mongo/bin/mongo");
    EXPECT_EQ(command->arguments, c.arguments) << c.description.dump();
    EXPECT_EQ(command->login, c.login) << c.description.dump();
  }
  // The setting is global and this test has no fixture to reset it.
  MongoDBshellExe.clear();
}

TEST(MongoShellCommand, RefusesADescriptionItCannotUseSafely) {
  struct Case {
    std::string description;
    std::string error;
  };
  // The host is trimmed before it is judged: what is left starts with "--", and as the first
  // argument the shell would take it for an option. The raw string needs its own delimiter because
  // the text itself holds a bracket followed by a quote.
  for (const Case& c : std::vector<Case>{
           {"not json", "Unable to parse connection string."},
           {"[1, 2]", "Unable to parse connection string."},
           {R"j({"dbtype":"MongoDB","host":" --eval=quit()","port":27017})j",
            R"j(Invalid MongoDB host name "--eval=quit()".)j"},
       }) {
    std::string error;
    EXPECT_FALSE(buildMongoShellCommand(c.description, error)) << c.description;
    EXPECT_EQ(error, c.error);
    // The run refuses with the same message as the builder, so a caller sees one wording whichever
    // of the two it uses.
    EXPECT_FALSE(runMongoShellScript("primary", c.description, "sales", error, "db.version()"));
    EXPECT_EQ(error, c.error);
  }
  // The database becomes the script's "use " line: a line break would add a statement.
  std::string error;
  EXPECT_FALSE(
      runMongoShellScript("primary", kPlainDescription, "sales\ndb.dropDatabase()", error, "db.version()"));
  EXPECT_EQ(error, "Invalid MongoDB database name \"sales\ndb.dropDatabase()\".");
}

TEST(MongoShellScript, LinesInOrder) {
  struct Case {
    std::string database, readPreference, script;
    int batchSize;
    Lines lines;
  };
  // The order is fixed: the database, the batch size, the read preference, then the script split
  // at CR LF or LF. A blank database gives no "use" line, but one with other characters is passed
  // on untrimmed. An empty preference or "primary" adds no line.
  const std::vector<Case> cases = {
      {"", "primary", "db.version()", 100000, {"DBQuery.shellBatchSize = 100000", "db.version()"}},
      {"  ", "", "db.version()", 100000, {"DBQuery.shellBatchSize = 100000", "db.version()"}},
      {" sales ",
       "secondary",
       "a\r\nb\nc",
       50,
       {"use  sales ", "DBQuery.shellBatchSize = 50", "db.getMongo().setReadPref('secondary')", "a", "b",
        "c"}},
      {"sales",
       "nearest",
       "x",
       1,
       {"use sales", "DBQuery.shellBatchSize = 1", "db.getMongo().setReadPref('nearest')", "x"}},
      // A client only ever holds one of the shell's modes; other text is no mode.
      {"sales", "x'); db.dropDatabase('", "x", 1, {"use sales", "DBQuery.shellBatchSize = 1", "x"}},
  };
  // The batch size comes from a global setting, which is put back after the loop for the other
  // tests.
  const int saved = maxfetchSize;
  for (const Case& c : cases) {
    maxfetchSize = c.batchSize;
    EXPECT_EQ(buildMongoShellScript(c.database, c.readPreference, c.script), c.lines) << c.database;
  }
  maxfetchSize = saved;
}

TEST_F(MongoShell, RunsTheShellWithItsArgumentsAndReadsTheResultBack) {
  std::string error = "stale";
  const std::string description = descriptionWithCredentials();
  std::optional<Lines> output =
      runMongoShellScript("secondary", description, "sales", error, "db.getCollectionNames()");
  ASSERT_TRUE(output) << error;
  // The old text in error is gone after a successful run.
  EXPECT_EQ(error, "");
  // Everything up to "switched to" and the blank after it is gone.
  EXPECT_EQ(*output, (Lines{"db sales", "100000", "[", "\t\"alpha\",", "\t\"beta\"", "]"}));

  // Nothing secret in the process list: the credentials come with the script.
  EXPECT_EQ(recorded("arg"), (Lines{"127.0.0.1:27017/sales", "--quiet"}));
  // Looks for pieces of the user and the password, so a credential that is split up or joined to
  // another argument would be noticed too.
  for (const std::string& argument : recorded("arg")) {
    EXPECT_EQ(argument.find("p w"), std::string::npos) << argument;
    EXPECT_EQ(argument.find("ann"), std::string::npos) << argument;
  }
  // The password holds a "touch pwned" command. The shell works in this folder, so the file would
  // appear here if a command interpreter had ever acted on the password.
  EXPECT_FALSE(fs::exists(dataFolder() + "data/pwned"));
  Lines script = buildMongoShellScript("sales", "secondary", "db.getCollectionNames()");
  // The login must be the first line, before "use" and the query, so that these already run as the
  // logged-in user. It names "admin" because the description gives a mechanism along with that
  // authentication database.
  script.insert(script.begin(),
                login("admin", " ann ", R"(p w\"; touch pwned; echo \"$(id)` &)", "SCRAM-SHA-1"));
  EXPECT_EQ(recorded("script"), script);
  // The script reaches the shell through its standard input and the result leaves through its
  // standard output, both of them files with the same number.
  EXPECT_EQ(recorded("stdin"), Lines{dataFolder() + "data/run0.js"});
  EXPECT_EQ(recorded("stdout"), Lines{dataFolder() + "data/out0.json"});
  // Only the owner may read the files: one holds the password and the other the data of the
  // database.
  EXPECT_EQ(recorded("stdin-mode"), Lines{"600"});
  EXPECT_EQ(recorded("stdout-mode"), Lines{"600"});
  EXPECT_EQ(recorded("cwd"), Lines{dataFolder() + "data"});
  EXPECT_EQ(runFiles(), Lines{}) << "the run's files are removed";
}

TEST_F(MongoShell, TheClientGivesItsReadPreference) {
  TMongo client;
  std::string error;
  // The client still has its initial read preference here, which adds no line to the script.
  ASSERT_EQ(isMongoCompatible30(client, kPlainDescription, "", error), true) << error;
  client.setReadPref("secondaryPreferred");
  ASSERT_EQ(getMongoShellCollections(client, kPlainDescription, "", error), (Lines{"alpha", "beta"}))
      << error;
  ASSERT_TRUE(runMongoShellScript(client, kPlainDescription, "", error, "db.version()")) << error;
  // The record grows over all three runs: two lines from the version test, then three from each
  // run made after the preference was set. The empty database adds no "use" line.
  EXPECT_EQ(recorded("script"),
            (Lines{"DBQuery.shellBatchSize = 100000", "db.version()", "DBQuery.shellBatchSize = 100000",
                   "db.getMongo().setReadPref('secondaryPreferred')", "db.getCollectionNames()",
                   "DBQuery.shellBatchSize = 100000", "db.getMongo().setReadPref('secondaryPreferred')",
                   "db.version()"}));
}

TEST_F(MongoShell, AResultReadBackAndUnwrapped) {
  const RegionalFormat saved = regionalFormat();
  // The date check below depends on this format, so it is fixed here and the saved one is put back
  // at the end.
  setRegionalFormat({"yyyy-MM-dd", "HH:mm:ss", '.'});
  ::setenv("STANDIN_FIND",
           R"({ "_id" : ObjectId("5f0c1e2d3a4b5c6d7e8f9012"), "n" : NumberLong("5"), "i" : NumberInt(3), )"
           R"("d" : ISODate("2015-03-04T05:06:07.890Z"), "b" : BinData(0,"AAEC") })",
           1);
  std::string error;
  std::optional<Lines> output = runMongoShellScript("primary", kPlainDescription, "", error, "db.c.find()");
  ASSERT_TRUE(output) << error;
  // Without a database there is no "switched to" line, so the output is the echo of the batch size
  // and the one document.
  ASSERT_EQ(output->size(), 2u);
  EXPECT_EQ(output->front(), "100000");
  std::string text = output->back();
  // Each call removes one kind of wrapper. The text is JSON only after all five are gone, so the
  // parse below checks them together.
  for (const char* wrapper : {"NumberLong", "NumberInt", "ISODate", "ObjectId", "BinData"})
    text = unwrapShellValues(text, wrapper);
  const nlohmann::json doc = nlohmann::json::parse(text);
  EXPECT_EQ(doc["_id"], "5f0c1e2d3a4b5c6d7e8f9012");
  EXPECT_EQ(doc["n"], 5);
  EXPECT_EQ(doc["i"], 3);
  // The date follows the regional format set above, which has no milliseconds, so the .890 is
  // dropped.
  EXPECT_EQ(doc["d"], "2015-03-04 05:06:07");
  // Binary data becomes a string with a prefix that tells it from ordinary text.
  EXPECT_EQ(doc["b"], "&base64;AAEC");
  setRegionalFormat(saved);
}

TEST_F(MongoShell, AShellThatFailsIsReportedWithWhatItSaid) {
  struct Case {
    const char* mode;
    std::string program;
    std::vector<std::string> errorParts;
    std::string description = kPlainDescription;
  };
  // The two start failures differ: this path does not exist, while the next one is an existing
  // file without permission to execute.
  const std::string missing = (tmp.path() / "no-such-shell").string();
  const std::string notProgram = (tmp.path() / "mongo").string();
  std::ofstream(notProgram) << "not a program\n";
  ::chmod(notProgram.c_str(), 0600);
  const std::vector<Case> cases = {
      {"fail",
       standIn(),
       {"The MongoDB shell ended with exit code 1.\n", "Failed to connect to 127.0.0.1:1",
        "Error: couldn't connect to server 127.0.0.1:1"}},
      {"crash", standIn(), {"The MongoDB shell ended abnormally."}},
      {"denied",
       standIn(),
       {"The MongoDB shell ended with exit code 1.\nError: Authentication failed."},
       descriptionWithCredentials()},
      {"", missing, {"Unable to start the MongoDB shell \"" + missing + "\": "}},
      {"", notProgram, {"Unable to start the MongoDB shell \"" + notProgram + "\": "}},
  };
  // The started shell inherits the environment, so the mode set here reaches it without any
  // argument.
  for (const Case& c : cases) {
    ::setenv("STANDIN_MODE", c.mode, 1);
    MongoDBshellExe = c.program;
    std::string error;
    EXPECT_FALSE(runMongoShellScript("primary", c.description, "sales", error, "db.version()")) << c.mode;
    for (const std::string& part : c.errorParts) EXPECT_NE(error.find(part), std::string::npos) << error;
    // Matters most for the denied login, whose script holds the password: the message may repeat
    // what the shell said, but not that.
    EXPECT_EQ(error.find("p w"), std::string::npos) << "no password in " << error;
    // The files are removed after a failure too, even when the shell never started.
    EXPECT_EQ(runFiles(), Lines{}) << c.mode;
    // The version test returns false for a failed run as well, so only the error text tells a
    // failure from a shell that is too old.
    std::string compatibleError;
    EXPECT_FALSE(isMongoCompatible30("primary", c.description, "sales", compatibleError)) << c.mode;
    EXPECT_EQ(compatibleError, error);
  }
}

TEST_F(MongoShell, CollectionNamesAreTheFirstJsonListOfTheOutput) {
  struct Case {
    const char* answer;  // nullptr: the stand-in's list over several lines
    std::optional<Lines> names;
  };
  // A "]" inside a string does not end the list, and text after the list is ignored. An empty list
  // is a valid answer, different from no list at all, which gives an error.
  const std::vector<Case> cases = {
      {nullptr, Lines{"alpha", "beta"}},
      {R"([ "a]b", "ü c" ] and then some)", Lines{"a]b", "ü c"}},
      {"[ ]", Lines{}},
      {"no list here", std::nullopt},
      {R"([ "unterminated )", std::nullopt},
  };
  for (const Case& c : cases) {
    if (c.answer)
      ::setenv("STANDIN_COLLECTIONS", c.answer, 1);
    else
      ::unsetenv("STANDIN_COLLECTIONS");
    // Success must clear this text, so the comparison below expects an empty error for every case
    // that has names.
    std::string error = "stale";
    std::optional<Lines> names = getMongoShellCollections("primary", kPlainDescription, "sales", error);
    EXPECT_EQ(names, c.names) << (c.answer ? c.answer : "default");
    EXPECT_EQ(error,
              c.names
                  ? ""
                  : "Unable to parse collection list. Please verify if you have configured shell path for "
                    "mongo shell executable version 3.0 or later.");
  }

  ::setenv("STANDIN_MODE", "garbage", 1);
  std::string error;
  EXPECT_FALSE(getMongoShellCollections("primary", kPlainDescription, "sales", error));
  // Here only the beginning of the message is compared; rfind with position 0 matches nowhere
  // else.
  EXPECT_EQ(error.rfind("Unable to parse collection list.", 0), 0u) << error;
}

TEST_F(MongoShell, VersionTestReadsTheLastLine) {
  struct Case {
    const char* version;
    bool compatible;
  };
  // Versions 2.x are refused and 3.0 or later accepted, with blanks around the number ignored. An
  // empty answer counts as compatible.
  for (const Case& c : std::vector<Case>{{"2.6.12", false},
                                         {"2.4", false},
                                         {"3.0.15", true},
                                         {"4.4.6", true},
                                         {"  2.6.1  ", false},
                                         {"", true}}) {
    ::setenv("STANDIN_VERSION", c.version, 1);
    // With a database the output has one more line in front, from "use". Reading the last line
    // gives the version in both cases.
    for (const char* database : {"", "sales"}) {
      std::string error;
      EXPECT_EQ(isMongoCompatible30("primary", kPlainDescription, database, error), c.compatible)
          << c.version << " " << database;
      // An old shell is an answer and no failure, so the error stays empty even when the result is
      // false.
      EXPECT_EQ(error, "");
    }
  }
}

TEST_F(MongoShell, AMissingShellPathIsAskedForAndCancellingAbandonsOnlyTheCommand) {
  int asked = 0;
  // The prompt reads this variable by reference. It stays empty throughout, which stands for a
  // user who cancels.
  std::optional<std::string> answer;
  setMongoShellPathPrompt([&] {
    ++asked;
    return answer;
  });
  const std::string directory = tmp.path().string();
  // An empty setting, a path that does not exist and a folder all count as having no shell, so
  // each of them leads to one question.
  for (const std::string& setting : {std::string(), (tmp.path() / "gone").string(), directory}) {
    MongoDBshellExe = setting;
    std::string error;
    EXPECT_FALSE(getMongoShellCollections("primary", kPlainDescription, "sales", error)) << setting;
    EXPECT_EQ(error, "You must specify MongoDB shell executable file mongo");
    // Cancelling must leave the setting as it was, even when it is of no use.
    EXPECT_EQ(MongoDBshellExe, setting);
  }
  EXPECT_EQ(asked, 3);
  // The script writes its record whenever it runs, so the absent file shows that nothing was
  // started.
  EXPECT_FALSE(fs::exists(record)) << "no shell ran";

  // Without any prompt (no window to ask from) the command is abandoned the same way.
  setMongoShellPathPrompt({});
  MongoDBshellExe.clear();
  std::string error;
  EXPECT_FALSE(getMongoShellCollections("primary", kPlainDescription, "sales", error));
  EXPECT_EQ(error, "You must specify MongoDB shell executable file mongo");

  // A chosen file becomes the setting and the command goes on.
  setMongoShellPathPrompt([&] {
    ++asked;
    return std::optional<std::string>(standIn());
  });
  EXPECT_EQ(getMongoShellCollections("primary", kPlainDescription, "sales", error), (Lines{"alpha", "beta"}));
  // The chosen path is kept in the setting, which is why the next call no longer asks.
  EXPECT_EQ(MongoDBshellExe, standIn());
  EXPECT_EQ(asked, 4);
  // With a shell at hand nobody is asked; the other runs never ask.
  EXPECT_TRUE(getMongoShellCollections("primary", kPlainDescription, "sales", error));
  MongoDBshellExe.clear();
  EXPECT_FALSE(isMongoCompatible30("primary", kPlainDescription, "sales", error));
  EXPECT_FALSE(runMongoShellScript("primary", kPlainDescription, "sales", error, "db.version()"));
  // The version test and the plain run fail without a path but leave the count at 4; of these
  // functions only the collection list puts the question.
  EXPECT_EQ(asked, 4);
}

TEST_F(MongoShell, TheWaitKeepsEventsGoingAndAnotherRunTakesTheNextFiles) {
  // Files of an earlier session are deleted and their numbers skipped.
  std::ofstream(dataFolder() + "data/out1.json") << "stale";
  // With number 1 taken by these leftovers, the outer run uses 0 and the inner one must go on to
  // 2.
  std::ofstream(dataFolder() + "data/run1.js") << "stale";

  ::setenv("STANDIN_SLEEP", "1", 1);
  ::setenv("STANDIN_VERSION", "2.6.3", 1);
  int ticks = 0;
  std::optional<bool> innerCompatible;
  std::string innerError;
  QTimer timer;
  timer.setInterval(50);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    // Only the second tick starts the inner run. The timer goes on firing while that run waits,
    // and the count is past 2 by then, so the handler does not start further runs inside itself.
    if (++ticks != 2) return;
    ::unsetenv("STANDIN_SLEEP");
    ::setenv("STANDIN_VERSION", "3.4.1", 1);
    // This runs inside the outer call's wait. The outer shell already has its copy of the
    // environment, so the changed variables reach only the inner shell.
    innerCompatible = isMongoCompatible30("primary", kPlainDescription, "", innerError);
  });
  timer.start();
  std::string error;
  const bool outerCompatible = isMongoCompatible30("primary", kPlainDescription, "sales", error);
  timer.stop();

  // The outer run still answers for 2.6.3 and the inner one for 3.4.1, so neither has read the
  // result of the other.
  EXPECT_FALSE(outerCompatible) << error;
  EXPECT_EQ(error, "");
  ASSERT_TRUE(innerCompatible);
  EXPECT_TRUE(*innerCompatible) << innerError;
  // More ticks than the one that started the inner run show that timers kept firing during the
  // waits.
  EXPECT_GT(ticks, 2);
  // The inner run passes over the files of the outer one, which still runs.
  // The two shells write down what they were given in whichever order a busy
  // machine starts them.
  auto sorted = [](Lines lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  EXPECT_EQ(sorted(recorded("stdin")), (Lines{dataFolder() + "data/run0.js", dataFolder() + "data/run2.js"}));
  EXPECT_EQ(sorted(recorded("stdout")),
            (Lines{dataFolder() + "data/out0.json", dataFolder() + "data/out2.json"}));
  EXPECT_EQ(runFiles(), Lines{});
}

TEST_F(MongoShell, ProgramEndingDuringTheRunAbandonsTheWait) {
  ::setenv("STANDIN_SLEEP", "30", 1);
  // Starts with a value, so the empty result below can only come from the call itself.
  std::optional<Lines> output{Lines{"untouched"}};
  std::string error;
  // A zero timer starts the run from inside exec, so that the exit below has a running event loop
  // to end.
  QTimer::singleShot(
      0, [&] { output = runMongoShellScript("primary", kPlainDescription, "sales", error, "db.version()"); });
  // The program ends once the shell runs (a busy machine may take a while to
  // start it).
  QElapsedTimer clock;
  clock.start();
  QTimer poll;
  poll.setInterval(50);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // A recorded pid proves that the shell is running, which is the state to be tested. The limit
    // of 20 seconds ends the test if the shell never starts, and the pid check below then fails.
    if (recorded("pid").size() == 1 || clock.elapsed() > 20000) QCoreApplication::exit(0);
  });
  poll.start();
  QCoreApplication::exec();
  poll.stop();

  // An abandoned wait gives no output at all, not a partial one, and the error names the result
  // file that was expected.
  EXPECT_FALSE(output);
  EXPECT_EQ(error, "Unable to retrieve command result. Please check if result JSON file exists " +
                       dataFolder() + "data/out0.json");
  const Lines pid = recorded("pid");
  ASSERT_EQ(pid.size(), 1u);
  // Signal 0 sends nothing and only asks whether the process exists. It would still be found if it
  // had ended without being waited for, so ESRCH shows that it was stopped and also collected.
  EXPECT_EQ(::kill(std::stoi(pid[0]), 0), -1) << "the shell is stopped";
  EXPECT_EQ(errno, ESRCH);
  // Although the wait was cut short, the script and the result file are removed as after a normal
  // run.
  EXPECT_EQ(runFiles(), Lines{});
}

}  // namespace
