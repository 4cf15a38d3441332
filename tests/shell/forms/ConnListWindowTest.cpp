#include <sys/stat.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ShellFormsEnv.h"
#include "TestDBWindow.h"
#include "shell/core/Settings.h"
#include "shell/core/TConnListModel.h"
#include "shell/forms/ChildWindows.h"
#include "shell/forms/TfrmConnList.h"
#include "shell/forms/TfrmDBConfig.h"
#include "support/PipeWaitWatch.h"
#include "support/WindowFit.h"

namespace {

namespace fs = std::filesystem;

const std::string kOracle = R"({"dbtype":"Oracle","user":"scott","password":"tiger","database":"ORCL"})";
const std::string kMongo =
    R"({"dbtype":"MongoDB","host":"db1","port":27017,"database":"shop","user":"ann","password":" x ","mechanism":"SCRAM-SHA-1","authdb":"admin"})";
const std::string kCouch = R"({"dbtype":"CouchDB","host":"couch.local","port":5984,"protocol":"http"})";

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

QStringList captions(const QList<QAction*>& actions) {
  QStringList list;
  for (const QAction* a : actions) list << (a->isSeparator() ? QString("|") : a->text());
  return list;
}

// A project window that counts the refreshes of its connection choices.
class ChoicesWindow : public QWidget, public IConnectionChoicesWindow {
 public:
  void refreshConnectionChoices() override { ++refreshes; }
  int refreshes = 0;
};

class ConnListWindow : public ShellFormsEnv {
 protected:
  void SetUp() override {
    ShellFormsEnv::SetUp();
    setDefaultSettings();
    bit64Warn = false;  // no Oracle client warning from the main window's timer
    frm = std::make_unique<TfrmMain>();
    frm->show();
  }
  void TearDown() override {
    frm.reset();
    ShellFormsEnv::TearDown();
  }

  // Opens the window with the command; the dialog answers from `answers`
  // (one per call, nothing meaning Cancel) and records what it was given.
  TfrmConnList* open() {
    frm->actConnList->trigger();
    TfrmConnList* w = TfrmConnList::openWindow(*frm);
    if (w) {
      w->configureConnection = [this](QWidget*, const std::string& description) {
        dialogCalls.push_back(description);
        std::optional<std::string> answer = answers.empty() ? std::nullopt : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        return answer;
      };
    }
    return w;
  }
  // The rows in the file, read as the hidden list does.
  std::vector<TConnListRow> fileRows() {
    TConnListModel list;
    EXPECT_EQ(readConnListFile(list, connListPath(), frm->ds), "");
    return list.rows();
  }
  void closeWindow(TfrmConnList* w) {
    w->closeConnListWindow();
    QTest::qWait(10);
  }

  std::unique_ptr<TfrmMain> frm;
  std::vector<std::optional<std::string>> answers;
  std::vector<std::string> dialogCalls;
};

// The save failure names the file and, after it, the reason.
void expectSaveFailure(const QString& text) {
  const std::string prefix = "Failed to save database connection list to " + connListPath() + " :";
  EXPECT_EQ(text.toStdString().substr(0, prefix.size()), prefix);
  EXPECT_GT(text.size(), static_cast<qsizetype>(prefix.size())) << "no reason given";
}

TEST_F(ConnListWindow, CommandMenusAndANewFileOnClose) {
  EXPECT_EQ(captions(frm->Tools1->actions()),
            (QStringList{"Configure Database Connections", "|", "Program Options",
                         "Create Migration Project from Oracle Schema"}));
  EXPECT_EQ(captions(frm->tbMain->actions()).mid(0, 5),
            (QStringList{"New Project", "", "|", "Configure Database Connections", "Program Options"}));
  ASSERT_FALSE(fs::exists(connListPath()));

  TfrmConnList* w = open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->windowTitle(), "Configured Database Connections");
  EXPECT_EQ(w->list->rowCount(), 0);
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(w->tlDBList->isColumnHidden(colConnectionJSON));
  EXPECT_EQ(captions(w->tbConnList->actions()), (QStringList{"Add New Connection", "Edit Connection",
                                                             "Remove Connection", "|", "Open Connection"}));
  EXPECT_EQ(w->bOpenConn->toolTip(), "Connect to selected database");
  EXPECT_EQ(captions(frm->Action1->actions()),
            (QStringList{"Add New Connection", "Edit Connection", "Remove Connection", "Open Connection"}));
  for (QAction* a : frm->Action1->actions()) EXPECT_EQ(menuItemTag(a), w);
  QAction* item = windowMenuItem(*frm, w);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(), "Configured Database Connections");
  EXPECT_TRUE(item->isChecked());

  // The command brings the open window back instead of making a second one.
  EXPECT_EQ(open(), w);
  EXPECT_EQ(frm->mdiArea->subWindowList().size(), 1);

  closeWindow(w);
  EXPECT_EQ(TfrmConnList::openWindow(*frm), nullptr);
  EXPECT_TRUE(frm->Action1->actions().isEmpty());
  EXPECT_EQ(windowMenuItem(*frm, w), nullptr);
  EXPECT_TRUE(fs::exists(connListPath()));
  EXPECT_TRUE(fileRows().empty());
  EXPECT_TRUE(store()->contains("connlist/geometry"));
}

TEST_F(ConnListWindow, NewEditRemoveAndTheFileAtClose) {
  TfrmConnList* w = open();
  answers = {kOracle, kMongo, std::nullopt};
  w->bNewConn->trigger();
  w->bNewConn->trigger();
  w->bNewConn->trigger();  // Cancel adds nothing
  EXPECT_EQ(dialogCalls, (std::vector<std::string>{"", "", ""}));
  ASSERT_EQ(w->list->rowCount(), 2);
  EXPECT_EQ(w->focusedRow(), 1);
  EXPECT_EQ(w->list->rows()[0], (TConnListRow{"scott@ORCL", "", "Oracle", "", kOracle}));
  EXPECT_EQ(w->list->rows()[1], (TConnListRow{"db1@shop/ann", "27017", "MongoDB", "", kMongo}));

  // Edit hands the stored description to the dialog; OK rewrites the row.
  dialogCalls.clear();
  answers = {kCouch, std::nullopt};
  w->setFocusedRow(0);
  w->bEditConn->trigger();
  EXPECT_EQ(w->list->rows()[0], (TConnListRow{"couch.local", "5984", "CouchDB", "", kCouch}));
  EXPECT_EQ(w->focusedRow(), 0);
  w->tlDBListColConfigPropertiesButtonClick(1);  // the row's "Configure" button, then Cancel
  EXPECT_EQ(dialogCalls, (std::vector<std::string>{kOracle, kMongo}));
  EXPECT_EQ(w->list->connection(1), kMongo);

  // While the window is open, getConnList hands out its list with the unsaved rows.
  EXPECT_EQ(&frm->getConnList(), w->list);
  EXPECT_FALSE(fs::exists(connListPath()));

  w->setFocusedRow(0);
  w->bDelConn->trigger();
  ASSERT_EQ(w->list->rowCount(), 1);
  closeWindow(w);
  EXPECT_EQ(fileRows(), (std::vector<TConnListRow>{{"db1@shop/ann", "27017", "MongoDB", "", kMongo}}));

  // The hidden list reads the file once the window is closed.
  TConnListModel& hidden = frm->getConnList();
  EXPECT_EQ(hidden.objectName(), "tlConnList");
  EXPECT_EQ(hidden.rows(), fileRows());
  EXPECT_EQ(connListFind(hidden, std::string("{\"DBTYPE\"").append(kMongo.substr(9))), 0);

  // A new window reads the list back.
  w = open();
  EXPECT_EQ(w->list->rows(), fileRows());
}

TEST_F(ConnListWindow, AFailedSaveKeepsTheWindowAndItsRows) {
  // A file where the list's folder should be: the write fails, even for root.
  const fs::path folder = fs::path(connListPath()).parent_path();
  fs::remove_all(folder);
  std::ofstream(folder.string()) << "in the way";
  TfrmConnList* w = open();
  messages.clear();
  answers = {kOracle};
  w->bNewConn->trigger();
  closeWindow(w);
  ASSERT_EQ(messages.size(), 1u);
  expectSaveFailure(messages[0].second);
  ASSERT_EQ(TfrmConnList::openWindow(*frm), w);
  EXPECT_EQ(w->list->rows(), (std::vector<TConnListRow>{{"scott@ORCL", "", "Oracle", "", kOracle}}));
  EXPECT_FALSE(frm->Action1->actions().isEmpty());

  fs::remove(folder);
  closeWindow(w);
  EXPECT_EQ(TfrmConnList::openWindow(*frm), nullptr);
  EXPECT_EQ(fileRows(), (std::vector<TConnListRow>{{"scott@ORCL", "", "Oracle", "", kOracle}}));
}

// Quitting while the list cannot be saved asks whether to quit anyway: No
// keeps the program open with the list and its new row, Yes quits.
TEST_F(ConnListWindow, QuittingWithAListThatCannotBeSavedAsks) {
  const fs::path folder = fs::path(connListPath()).parent_path();
  fs::remove_all(folder);
  std::ofstream(folder.string()) << "in the way";
  TfrmConnList* w = open();
  answers = {kOracle};
  w->bNewConn->trigger();
  for (QAction* quit : {frm->actExit, static_cast<QAction*>(nullptr)}) {
    SCOPED_TRACE(quit ? "Exit command" : "closing the main window");
    messages.clear();
    answer = false;
    if (quit) {
      quit->trigger();
    } else {
      EXPECT_FALSE(frm->close());
    }
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].first, TMessageKind::Error);
    expectSaveFailure(messages[0].second);
    EXPECT_EQ(messages[1].first, TMessageKind::WarningQuestion);
    EXPECT_EQ(messages[1].second,
              "The database connection list could not be saved: its new and changed connections will be lost. "
              "Are you sure to exit?");
    EXPECT_TRUE(frm->isVisible());
    ASSERT_EQ(TfrmConnList::openWindow(*frm), w);
    EXPECT_EQ(w->list->rows(), (std::vector<TConnListRow>{{"scott@ORCL", "", "Oracle", "", kOracle}}));
  }
  // Once the folder can be written, quitting saves the list without asking.
  fs::remove(folder);
  messages.clear();
  EXPECT_TRUE(frm->close());
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(fileRows(), (std::vector<TConnListRow>{{"scott@ORCL", "", "Oracle", "", kOracle}}));
}

TEST_F(ConnListWindow, YesQuitsWithAListThatCannotBeSaved) {
  const fs::path folder = fs::path(connListPath()).parent_path();
  fs::remove_all(folder);
  std::ofstream(folder.string()) << "in the way";
  TfrmConnList* w = open();
  answers = {kOracle};
  w->bNewConn->trigger();
  messages.clear();
  answer = true;
  EXPECT_TRUE(frm->close());
  EXPECT_FALSE(frm->isVisible());
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].first, TMessageKind::WarningQuestion);
  fs::remove(folder);
}

TEST_F(ConnListWindow, RowsThatAreNoDescriptionAreIgnoredByEditAndOpen) {
  TestDBWindowKind couch("CouchDB");
  TfrmConnList* w = open();
  w->list->appendConnection("not a description");
  w->bEditConn->trigger();  // no focused row
  w->setFocusedRow(0);
  w->bEditConn->trigger();
  w->bOpenConn->trigger();
  EXPECT_TRUE(dialogCalls.empty());
  EXPECT_TRUE(couch.connections.empty());
}

TEST_F(ConnListWindow, OpenCallsTheDispatcherAndLeavesTheListEnabled) {
  TestDBWindowKind couch("CouchDB");
  TfrmConnList* w = open();
  w->list->appendConnection("  " + kCouch + " ");
  w->list->appendConnection(R"({"dbtype":" CouchDB ","host":"down","port":5984})");
  w->list->appendConnection(R"({"dbtype":"CouchDB","host":"broken"})");

  w->setFocusedRow(0);
  w->bOpenConnClick();
  ASSERT_EQ(couch.connections, std::vector{kCouch});
  ASSERT_EQ(frm->mdiArea->subWindowList().size(), 2);
  EXPECT_EQ(frm->mdiArea->activeSubWindow()->widget(), couch.created[0]);
  EXPECT_EQ(menuItemTag(frm->Action1->actions()[0]), couch.created[0]);
  EXPECT_TRUE(w->isEnabled());

  // A server that is down, and a failure while listing.
  w->setFocusedRow(1);
  w->bOpenConnClick();
  EXPECT_EQ(couch.connections.size(), 2u);
  EXPECT_EQ(messages.back().second, "Unable to connect to down");
  EXPECT_TRUE(w->isEnabled());
  w->setFocusedRow(2);
  EXPECT_THROW(w->bOpenConnClick(), std::runtime_error);
  EXPECT_TRUE(w->isEnabled());
  EXPECT_EQ(frm->mdiArea->subWindowList().size(), 2);

  // Activating the list again rebuilds the menu and refreshes the project windows.
  auto* project = new ChoicesWindow;
  frm->mdiArea->addSubWindow(project)->show();
  frm->mdiArea->setActiveSubWindow(frm->mdiArea->subWindowList().last());
  EXPECT_EQ(project->refreshes, 0);
  frm->childWindowShow(windowMenuItem(*frm, w));
  EXPECT_EQ(frm->mdiArea->activeSubWindow()->widget(), w);
  EXPECT_EQ(project->refreshes, 1);
  EXPECT_EQ(menuItemTag(frm->Action1->actions()[0]), w);
  EXPECT_TRUE(windowMenuItem(*frm, w)->isChecked());
  EXPECT_FALSE(windowMenuItem(*frm, couch.created[0])->isChecked());
}

TEST_F(ConnListWindow, ADamagedFileIsReportedAndNotOverwritten) {
  const std::string damaged = "not what the codec wrote";
  std::ofstream(connListPath(), std::ios::binary) << damaged;
  const std::string path = connListPath();

  TConnListModel& hidden = frm->getConnList();
  EXPECT_EQ(hidden.rowCount(), 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, TMessageKind::Error);
  EXPECT_TRUE(messages[0].second.startsWith(
      QString::fromStdString("Failed to load database connection list from " + path + " :")));
  EXPECT_GT(messages[0].second.size(), qsizetype(path.size() + 50));  // the reason follows
  const std::string first = messages[0].second.toStdString();

  messages.clear();
  TfrmConnList* w = open();
  ASSERT_EQ(messages.size(), 1u);
  // The window says why as well, in the same words.
  EXPECT_EQ(messages[0].second.toStdString(), first);
  EXPECT_EQ(w->list->rowCount(), 0);
  closeWindow(w);
  EXPECT_EQ(fileBytes(connListPath()), damaged);
  EXPECT_FALSE(fs::exists(connListPath() + ".unreadable"));

  // Connections added after the failure are saved; the unreadable file is kept aside.
  w = open();
  answers = {kOracle};
  w->bNewConnClick();
  closeWindow(w);
  EXPECT_EQ(fileBytes(connListPath() + ".unreadable"), damaged);
  EXPECT_EQ(fileRows(), (std::vector<TConnListRow>{connListRow(kOracle)}));
}

// A named pipe under the list file's name is no list: reading it would keep
// the main window waiting for a writer, for ever when there is none. The
// main window's list and the window both say why at once; connections added
// after are saved, with the pipe kept aside.
TEST_F(ConnListWindow, AListFileThatIsANamedPipeIsRefusedWithoutWaiting) {
  const std::string path = connListPath();
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const QString refusal = QString::fromStdString("Failed to load database connection list from " + path +
                                                 " :it is a named pipe, not a file.");
  PipeWaitWatch watch(path);

  EXPECT_EQ(frm->getConnList().rowCount(), 0);
  EXPECT_EQ(messages, (decltype(messages){{TMessageKind::Error, refusal}}));
  messages.clear();
  TfrmConnList* w = open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(messages, (decltype(messages){{TMessageKind::Error, refusal}}));
  answers = {kOracle};
  w->bNewConnClick();
  closeWindow(w);
  watch.end();
  EXPECT_FALSE(watch.waited()) << "the list file's reading waited on the pipe";
  EXPECT_TRUE(fs::is_fifo(path + ".unreadable"));
  EXPECT_EQ(fileRows(), (std::vector<TConnListRow>{connListRow(kOracle)}));
}

TEST_F(ConnListWindow, AFailedSaveIsReportedAndKeepsThePreviousFile) {
  TfrmConnList* w = open();
  answers = {kOracle};
  w->bNewConnClick();
  closeWindow(w);
  const std::string before = fileBytes(connListPath());

  w = open();
  answers = {kMongo};
  w->bNewConnClick();
  frm->ds.setPassword("");  // the codec cannot encrypt
  closeWindow(w);
  ASSERT_EQ(messages.size(), 1u);
  expectSaveFailure(messages[0].second);
  EXPECT_EQ(fileBytes(connListPath()), before);
}

TEST_F(ConnListWindow, TheMainWindowOpensItWhenAskedAndClosingSavesTheList) {
  frm.reset();
  store()->setValue("showConnWindow", true);
  frm = std::make_unique<TfrmMain>();
  frm->show();
  QTest::qWait(20);
  TfrmConnList* w = TfrmConnList::openWindow(*frm);
  ASSERT_NE(w, nullptr);
  w->list->appendConnection(kOracle);
  EXPECT_TRUE(frm->close());
  EXPECT_EQ(fileRows(), (std::vector<TConnListRow>{connListRow(kOracle)}));
  showConnWindow = false;
}

TEST_F(ConnListWindow, AtItsDefaultSizeHostAndButtonShowWhole) {
  TfrmConnList* w = open();
  answers = {R"({"dbtype":"MongoDB","host":"127.0.0.1","port":27017,"database":"shop"})"};
  w->bNewConn->trigger();
  QTest::qWait(20);
  const QFontMetrics metrics = w->tlDBList->fontMetrics();
  const int hostText = metrics.horizontalAdvance("127.0.0.1");
  EXPECT_GE(w->tlDBList->columnWidth(colHost), hostText + 8);
  const QRect host = w->tlDBList->visualRect(w->list->index(0, colHost));
  EXPECT_LE(host.right(), w->tlDBList->viewport()->width());
  // The button column is as wide as its caption needs, no more.
  const int caption = metrics.horizontalAdvance("Configure");
  const int button = w->tlDBList->columnWidth(colConfigure);
  EXPECT_GE(button, caption + 8);
  EXPECT_LE(button, 2 * caption + 40);
  for (QAction* a : w->tbConnList->actions()) {
    if (!a->isSeparator()) {
      EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
    }
  }
  EXPECT_FALSE(qobject_cast<QMdiSubWindow*>(w->parentWidget())->windowIcon().isNull());
}

// The rows are as high as the "Configure" button needs: its caption is drawn
// whole, not cut at its foot.
TEST_F(ConnListWindow, TheConfigureButtonsShowTheirWholeCaption) {
  TfrmConnList* w = open();
  for (const std::string& d : {kOracle, kMongo, kCouch}) w->list->appendConnection(d);
  QTest::qWait(20);
  QStyleOptionButton button;
  button.initFrom(w->tlDBList);
  button.text = "Configure";
  const QSize needed = w->tlDBList->style()->sizeFromContents(
      QStyle::CT_PushButton, &button, w->tlDBList->fontMetrics().size(Qt::TextShowMnemonic, button.text), w->tlDBList);
  for (int row = 0; row < w->list->rowCount(); ++row) {
    const QRect cell = w->tlDBList->visualRect(w->list->index(row, colConfigure));
    // The button is drawn one pixel inside the cell at the top and the foot.
    EXPECT_GE(cell.height() - 2, needed.height()) << row;
    EXPECT_GE(cell.width(), needed.width()) << row;
  }
  EXPECT_FALSE(rudo::test::saveScreenshot(w->tlDBList, "connlist-rows").isEmpty());
}

// The connection dialog opened the user's way (a new connection, and the
// Configure button of a row) lies on the screen with OK and Cancel inside,
// its pages scrolling where the screen is smaller than they are (800 by 600,
// a scale factor of 2 on 1024 by 768).
TEST_F(ConnListWindow, TheConnectionDialogFitsTheScreen) {
  TfrmConnList* w = open();
  w->list->appendConnection(kMongo);
  w->configureConnection = [](QWidget* parent, const std::string& description) {
    return TfrmDBConfig::configureConnection(parent, description);
  };
  EXPECT_EQ(rudo::test::modalFitProblems([w] { w->bNewConn->trigger(); }, "connection-new").join("\n").toStdString(),
            "");
  EXPECT_EQ(rudo::test::modalFitProblems([w] { w->tlDBListColConfigPropertiesButtonClick(0); }, "connection-edit")
                .join("\n")
                .toStdString(),
            "");
}

}  // namespace
