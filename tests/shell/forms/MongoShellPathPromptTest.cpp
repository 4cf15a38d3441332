#include <sys/stat.h>

#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QGuiApplication>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ShellFormsEnv.h"
#include "shell/core/MongoShellRunner.h"
#include "shell/core/Settings.h"
#include "shell/forms/MongoShellPathPrompt.h"

namespace {

namespace fs = std::filesystem;

const char* const kDescription =
    R"({"dbtype":"MongoDB","host":"127.0.0.1","port":27017,"database":"sales","user":"","password":"","mechanism":"","authdb":""})";

class MongoShellPathPrompt : public ShellFormsEnv {
 protected:
  void SetUp() override {
    ShellFormsEnv::SetUp();
    setDefaultSettings();
    // The stand-in under the shell's own name.
    shell = (tmp.path() / "mongo").string();
    fs::copy_file(rudo::test::sourceDir() / "tests/shell/core/mongo-shell-stand-in.sh", shell);
    ::chmod(shell.c_str(), 0700);
    previousPrompt = setMongoShellPathPrompt({});
  }
  void TearDown() override {
    poll.reset();
    setMongoShellPathPrompt(previousPrompt);
    MongoDBshellExe.clear();
    ShellFormsEnv::TearDown();
  }

  // Hands the next modal file dialog of this test to `act` once it shows.
  void whenFileDialogShows(std::function<void(QFileDialog&)> act) {
    poll = std::make_unique<QTimer>();
    poll->setInterval(10);
    QObject::connect(poll.get(), &QTimer::timeout, [this, act] {
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        poll->stop();
        act(*dialog);
      }
    });
    poll->start();
  }

  std::unique_ptr<QTimer> poll;
  std::string shell;
  TMongoShellPathPrompt previousPrompt;
};

TEST_F(MongoShellPathPrompt, AsksWithTheMessageAndTheOpenDialog) {
  QString title;
  QStringList filters;
  whenFileDialogShows([&](QFileDialog& dialog) {
    title = dialog.windowTitle();
    filters = dialog.nameFilters();
    dialog.selectFile(QString::fromStdString(shell));
    static_cast<QDialog&>(dialog).accept();
  });
  EXPECT_EQ(askMongoShellPath(), shell);
  EXPECT_EQ(title, "Find MongoDB Shell Executable");
  EXPECT_EQ(filters, QStringList{"Mongo Shell Executable (mongo)"});
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, TMessageKind::Information);
  EXPECT_EQ(messages[0].second, "Please specify MongoDB shell executable file mongo");

  whenFileDialogShows([](QFileDialog& dialog) { dialog.reject(); });
  EXPECT_EQ(askMongoShellPath(), std::nullopt);
}

TEST_F(MongoShellPathPrompt, BatchModeShowsNoDialog) {
  batchMode = true;
  bool dialogShown = false;
  whenFileDialogShows([&](QFileDialog& dialog) {
    dialogShown = true;
    dialog.reject();
  });
  EXPECT_EQ(askMongoShellPath(), std::nullopt);
  EXPECT_FALSE(dialogShown);
  EXPECT_EQ(messages.size(), 1u);
}

TEST_F(MongoShellPathPrompt, CancellingAbandonsTheCatalogAndChoosingRunsIt) {
  installMongoShellPathPrompt(nullptr);
  std::string error;
  whenFileDialogShows([](QFileDialog& dialog) { dialog.reject(); });
  EXPECT_FALSE(getMongoShellCollections("primary", kDescription, "sales", error));
  EXPECT_EQ(error, "You must specify MongoDB shell executable file mongo");
  EXPECT_EQ(MongoDBshellExe, "");

  // The refusal holds: the next run does not ask again ...
  bool asked = false;
  whenFileDialogShows([&asked](QFileDialog& dialog) {
    asked = true;
    dialog.reject();
  });
  messages.clear();
  EXPECT_FALSE(getMongoShellCollections("primary", kDescription, "sales", error));
  EXPECT_EQ(error, "You must specify MongoDB shell executable file mongo");
  EXPECT_TRUE(messages.empty());
  QApplication::processEvents();
  EXPECT_FALSE(asked);

  // ... until the user sets a path (here one that names no file).
  MongoDBshellExe = (tmp.path() / "missing-mongo").string();
  whenFileDialogShows([this](QFileDialog& dialog) {
    dialog.selectFile(QString::fromStdString(shell));
    static_cast<QDialog&>(dialog).accept();
  });
  // Callers show the hourglass; the run puts the default cursor back.
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  EXPECT_EQ(getMongoShellCollections("primary", kDescription, "sales", error),
            (std::vector<std::string>{"alpha", "beta"}))
      << error;
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(MongoDBshellExe, shell);
}

// The refusal is kept in the settings: the next start does not ask either,
// until a path is set (in the options, or by a later prompt's choice).
TEST_F(MongoShellPathPrompt, ARefusalOutlivesTheProgramUntilAPathIsSet) {
  installMongoShellPathPrompt(nullptr);
  std::string error;
  whenFileDialogShows([](QFileDialog& dialog) { dialog.reject(); });
  EXPECT_FALSE(ensureMongoShellPath(error));
  EXPECT_EQ(store()->value("MongoDBshellRefused").toString(), "");
  EXPECT_TRUE(store()->contains("MongoDBshellRefused"));

  // Each new start: the prompt installed, then the settings read, as the
  // main window does.
  auto restart = [this] {
    setDefaultSettings();
    installMongoShellPathPrompt(nullptr);
    ASSERT_EQ(loadSettings(), "");
  };
  for (int start = 0; start < 2; ++start) {
    restart();
    bool asked = false;
    whenFileDialogShows([&asked](QFileDialog& dialog) {
      asked = true;
      dialog.reject();
    });
    messages.clear();
    EXPECT_FALSE(ensureMongoShellPath(error));
    EXPECT_EQ(error, "You must specify MongoDB shell executable file mongo");
    QApplication::processEvents();
    EXPECT_FALSE(asked) << "start " << start;
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(saveSettings(), "");  // quitting keeps it
  }

  // A path set in the options ends it, and saving the settings forgets it.
  MongoDBshellExe = (tmp.path() / "missing-mongo").string();
  ASSERT_EQ(saveSettings(), "");
  EXPECT_FALSE(store()->contains("MongoDBshellRefused"));
  restart();
  bool asked = false;
  whenFileDialogShows([&asked, this](QFileDialog& dialog) {
    asked = true;
    dialog.selectFile(QString::fromStdString(shell));
    static_cast<QDialog&>(dialog).accept();
  });
  EXPECT_TRUE(ensureMongoShellPath(error)) << error;
  EXPECT_TRUE(asked);
  EXPECT_EQ(MongoDBshellExe, shell);
  EXPECT_FALSE(store()->contains("MongoDBshellRefused"));
}

}  // namespace
