// The project window and the main window's project commands, offscreen.

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QTabWidget>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "ProjectFormsTestSupport.h"
#include "projects/core/ProjectConnections.h"
#include "projects/core/ProjectFile.h"
#include "projects/forms/TProjectOpener.h"
#include "projects/forms/TfrmProject.h"
#include "shell/core/RecentProjects.h"
#include "shell/core/Settings.h"
#include "shell/core/ShellOpen.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/forms/PageSetup.h"
#include "shell/forms/ShellFormsEnv.h"
#include "shell/forms/TestDBWindow.h"
#include "platform/widgets/GridView.h"
#include "support/CellEditing.h"
#include "support/FileSizeLimit.h"
#include "support/WindowFit.h"
#include "workspaces/GridStyleCheck.h"
#include "shell/core/PrivateFile.h"

namespace {

namespace fs = std::filesystem;

// Names a menu's entries in order, with "-" for a separator, so that one list comparison checks
// the texts, their order and where the groups are divided.
QStringList captions(const QMenu* menu) {
  QStringList list;
  for (const QAction* a : menu->actions()) list << (a->isSeparator() ? "-" : a->text());
  return list;
}

// Reads in binary, so a CR LF stays two characters and line endings can be compared. A file that
// cannot be opened gives an empty string, the same as an empty file, so tests that care about
// existence check it with fs::exists.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Fixture that gives each test its own shown main window and replaces the file dialog by a lambda.
// The lambda records the dialog's title in chosenTitles and returns chooseAnswer. The question
// dialogs are steered through answer and everything shown lands in messages, so a test sets the
// replies, triggers an action and then reads what was asked and reported.
class ProjectWindow : public ShellFormsEnv {
 protected:
  // The base set-up runs first and the settings and the project opener are in place before the
  // main window is built. The chooser that was installed before is kept, because TearDown must
  // give it back.
  void SetUp() override {
    ShellFormsEnv::SetUp();
    setDefaultSettings();
    bit64Warn = false;  // no Oracle client warning from the main window's timer
    installProjectOpener();
    frm = std::make_unique<TfrmMain>();
    frm->show();
    previousChooser = JsonFormHooks::setFileChooser([this](const TFileChoice& choice) {
      chosenTitles << choice.title;
      return chooseAnswer;
    });
  }
  // The lambda in the file chooser holds this fixture's address, so it is taken out before the
  // fixture goes. The main window is then destroyed while the base environment still stands, which
  // is why the base's TearDown comes last.
  void TearDown() override {
    JsonFormHooks::setFileChooser(std::move(previousChooser));
    frm.reset();
    setProjectOpenerFactory({});
    ShellFormsEnv::TearDown();
  }

  std::vector<TfrmProject*> projects() const { return project_forms_test::projectWindows(*frm); }
  // Goes through the same action as the menu and takes the last window of the list as the new one.
  // The main window owns it, so the pointer must not be kept beyond the window's closing.
  TfrmProject* newProject() {
    frm->actNewProject->trigger();
    return projects().back();
  }
  // A saved project file of the main window's codec.
  std::string savedProject(const std::string& name, const std::string& projectName) {
    // Builds the file from a bare model, without a project window, so opening it is tested apart
    // from saving it. A source connection is set but no target one. The file is written with the
    // same frm->ds that the readers in these tests pass.
    ProjectModel p;
    p.setValue("vgGeneralProjectName", projectName);
    p.setValue("vgGeneralSourceDBType", "Oracle");
    p.setValue("vgGeneralSourceConn", R"({"dbtype":"Oracle","user":"scott","database":"ORCL"})");
    const std::string file = (tmp.path() / name).string();
    writeProjectFile(file, buildProjectDocument(p), frm->ds);
    return file;
  }
  // Picks the errors out of messages anew at each call, so the list keeps growing until a test
  // clears messages. Questions are not in it, so tests that count those read messages directly.
  QStringList errors() const { return project_forms_test::errorTexts(messages); }

  std::unique_ptr<TfrmMain> frm;
  JsonFormHooks::FileChooser previousChooser;
  // The path that the replaced file dialog returns; empty stands for a cancelled dialog.
  QString chooseAnswer;
  // One title for each dialog asked for, in order, so its size also tells how often the user would
  // have been asked.
  QStringList chosenTitles;
};

TEST_F(ProjectWindow, NewProjectAsksToSaveWhenClosed) {
  EXPECT_EQ(frm->actNewProject->shortcut(), QKeySequence("Ctrl+N"));
  EXPECT_EQ(frm->actOpenProject->shortcut(), QKeySequence("Ctrl+O"));
  // Set before the window is created, because a new project takes its starting values from these
  // settings: 250 becomes the text "250" and false becomes "False".
  fetchLimit = 250;
  ignoreNulls = false;
  TfrmProject* w = newProject();
  // The caption is the project name, " :: " and the file path. With no file yet the part after the
  // separator is empty, though the separator and its space stay.
  EXPECT_EQ(w->windowTitle(), "NewProject :: ");
  EXPECT_EQ(w->subWindow()->windowTitle(), "NewProject :: ");
  // The number in the name is the counter's value before it is raised: the first window is frm0
  // and leaves frmCnt at 1, the second is frm1.
  EXPECT_EQ(w->objectName(), "frm0");
  EXPECT_EQ(frm->frmCnt, 1);
  // A new project counts as changed from the start, so closing it asks to save even when nothing
  // was typed.
  EXPECT_TRUE(w->changed);
  EXPECT_TRUE(w->projectFile.empty());
  EXPECT_EQ(w->pHeader->text(), "Project File ::");
  EXPECT_EQ(w->project.text("vgGeneralProjectName"), "NewProject");
  EXPECT_EQ(w->project.text("vgGeneralSourceConn"), "{}");
  EXPECT_EQ(w->project.text("vgGeneralSourceFetchLimit"), "250");
  EXPECT_EQ(w->project.text("vgGeneralIgnoreNulls"), "False");
  EXPECT_EQ(w->project.text("vgGeneralBulkInsert"), "0");
  // The row exists with its value "0" but is hidden, so a value can be read and saved without
  // being on view.
  EXPECT_FALSE(w->project.rowVisible("vgGeneralBulkInsert"));
  EXPECT_EQ(w->project.text("vgGeneralLogFile"), dataFolder() + "logs/log.txt");
  EXPECT_EQ(w->pc->currentWidget(), w->tsGeneral);
  EXPECT_EQ(w->pc->count(), 6);

  // Every page change checks the connections; the page changes anyway.
  w->pc->setCurrentWidget(w->tsDS);
  // The source is checked before the target and the check stops at the first gap: both are missing
  // here, yet there is one message. An empty JSON object, "{}", counts as not configured.
  EXPECT_EQ(errors(), QStringList{"Source database connection is not configured."});
  EXPECT_EQ(w->pc->currentWidget(), w->tsDS);
  w->project.setValue("vgGeneralSourceConn", R"({"dbtype":"Oracle"})");
  w->pc->setCurrentWidget(w->tsGeneral);
  EXPECT_EQ(errors().last(), "Target database connection is not configured.");

  // Dropped here so that the count below covers just what closing brings up, not the two
  // connection errors.
  messages.clear();
  answer = false;  // No: closes without saving
  EXPECT_TRUE(w->closeProject());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, TMessageKind::Question);
  EXPECT_EQ(messages[0].second, "Would you like to save project changes?");
  // Pending events are run first, so that whatever the close left to the event loop is done before
  // the window list is read.
  QApplication::processEvents();
  EXPECT_TRUE(projects().empty());
  EXPECT_TRUE(chosenTitles.isEmpty());
}

// Yes to "save project changes" and then no file chosen: the window stays
// with its changes, whether it was closing alone or with the program; once
// a file is chosen the project is saved and the window closes.
TEST_F(ProjectWindow, ACancelledSaveChoiceOnClosingKeepsTheWindowAndItsChanges) {
  TfrmProject* w = newProject();
  w->project.setValue("vgGeneralProjectName", "Typed");
  // Yes to the question leads on to the file dialog, because the project has no file yet. The
  // window's own close and the main window's close each ask for themselves, which gives the two
  // equal titles below.
  answer = true;
  chooseAnswer.clear();  // the save dialog is cancelled
  EXPECT_FALSE(w->closeProject());
  EXPECT_FALSE(frm->close());
  QApplication::processEvents();
  ASSERT_EQ(projects().size(), 1u);
  EXPECT_TRUE(w->changed);
  EXPECT_EQ(w->project.text("vgGeneralProjectName"), "Typed");
  EXPECT_EQ(chosenTitles, (QStringList{"Save Project As", "Save Project As"}));

  // The same window is closed again after the two refusals, this time with a path to return, which
  // shows that a refused close leaves it fully usable.
  const std::string file = (tmp.path() / "typed.kvx").string();
  chooseAnswer = QString::fromStdString(file);
  EXPECT_TRUE(w->closeProject());
  QApplication::processEvents();
  EXPECT_TRUE(projects().empty());
  const auto saved = readProjectFile(file, frm->ds);
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["vgGeneralProjectName"], "Typed");
}

TEST_F(ProjectWindow, TheActiveWindowOwnsTheSixActionsAndTheTwoFileEntries) {
  TfrmProject* a = newProject();
  TfrmProject* b = newProject();
  EXPECT_EQ(b->objectName(), "frm1");
  auto actionMenu = [&] { return captions(frm->Action1); };
  const QStringList six = {"Query Source Database", "Query Target Database", "Start Load Operation",
                           "Stop Load Operation",   "Open Log File",         "Open Discard File"};
  // Both windows bring the same six captions, so a menu that added the new window's actions
  // without taking out the old ones would show twelve here.
  EXPECT_EQ(actionMenu(), six);
  EXPECT_EQ(captions(frm->File1),
            (QStringList{"New Project", "Open Project", "Save Project", "Save Project As", "-", "Page Setup", "Exit"}));
  EXPECT_TRUE(frm->Action1->actions().contains(b->actStart));
  EXPECT_TRUE(frm->File1->actions().contains(b->actSave));

  frm->mdiArea->setActiveSubWindow(a->subWindow());
  EXPECT_EQ(actionMenu(), six);
  // The captions are equal for both windows, so the texts cannot tell whose entries are shown.
  // Comparing the action objects does.
  EXPECT_TRUE(frm->Action1->actions().contains(a->actStart));
  EXPECT_FALSE(frm->Action1->actions().contains(b->actStart));
  EXPECT_TRUE(frm->File1->actions().contains(a->actSave));
  EXPECT_FALSE(frm->File1->actions().contains(b->actSave));
  // Five entries belong to the main window, counting the separator, and two to the active project.
  // A switch that left the old pair in place would give nine.
  EXPECT_EQ(captions(frm->File1).size(), 7);
  EXPECT_TRUE(windowMenuItem(*frm, a)->isChecked());
  EXPECT_FALSE(windowMenuItem(*frm, b)->isChecked());
  EXPECT_FALSE(a->actStop->isEnabled());

  answer = false;
  // With changed cleared the window closes without a question. No events are run between the close
  // and the checks after it, since they still read the window through its pointer.
  a->changed = false;
  EXPECT_TRUE(a->closeProject());
  EXPECT_FALSE(frm->File1->actions().contains(a->actSave));
  EXPECT_EQ(windowMenuItem(*frm, a), nullptr);
}

// A "Project Name" typed into its cell, the editor still open, is the
// project's: a save writes it and a close counts it as a change (asks).
TEST_F(ProjectWindow, AValueTypedIntoACellStillBeingEditedIsSavedAndAskedAbout) {
  const std::string file = savedProject("typed.kvx", "Alpha");
  // Setting osFileName and calling the slot directly opens that path without a dialog, while
  // triggering actOpenProject asks the file chooser. The tests use both ways in.
  frm->osFileName = file;
  frm->actOpenProjectExecute(nullptr);
  ASSERT_EQ(projects().size(), 1u);
  TfrmProject* w = projects()[0];
  ASSERT_FALSE(w->changed);
  // Types into the name cell and leaves its editor open, so the text has not been committed by a
  // change of focus. An ASSERT inside a lambda ends just the lambda; the test itself would go on
  // after a failure.
  auto typeName = [&](const char* text) {
    const QModelIndex at =
        w->project.general().indexOf(w->project.generalRow("vgGeneralProjectName"), tlGeneralValue);
    ASSERT_NE(rudo::test::typeWithoutLeaving(w->vgGeneral, at, text), nullptr);
  };
  typeName("Beta");
  // Triggering the action moves no focus, so the save itself has to take over the text of the open
  // editor. Clicking elsewhere first would commit it and hide a fault.
  w->actSave->trigger();
  auto saved = readProjectFile(file, frm->ds);
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["vgGeneralProjectName"], "Beta");
  EXPECT_FALSE(w->changed);

  // Checks the opposite outcome: the question shows that the uncommitted "Gamma" counted as a
  // change, and after No the file must still hold the "Beta" saved before.
  typeName("Gamma");
  messages.clear();
  answer = false;  // No: closes without saving
  EXPECT_TRUE(w->closeProject());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, "Would you like to save project changes?");
  saved = readProjectFile(file, frm->ds);
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["vgGeneralProjectName"], "Beta");
}

// The same for a cell of the data sources, the data targets and the mapping
// grid: text typed there, the editor still open, is a change of the project
// when the window closes or the program quits; Yes to the question saves it
// as typed.
TEST_F(ProjectWindow, TextTypedIntoAListCellStillBeingEditedIsSavedOnCloseAndQuit) {
  // A grid is described by pointers to members rather than by objects, because each pass opens a
  // new window and applies them to that one. The model is reached through a pointer to the getter,
  // which serves both the window's model and the one read back from the file.
  struct Grid {
    const char* name;
    QWidget* TfrmProject::*page;
    GridView* TfrmProject::*view;
    GridModel& (ProjectModel::*model)() const;
    int column;
  };
  const Grid grids[] = {
      {"data source name", &TfrmProject::tsDS, &TfrmProject::tlDS, &ProjectModel::ds, tlDSName},
      {"data target name", &TfrmProject::tsDT, &TfrmProject::tlDT, &ProjectModel::dt, tlDTName},
      {"mapping target (a list to pick from or type)", &TfrmProject::tsMap, &TfrmProject::tlMap, &ProjectModel::map,
       tlMapTarget},
      {"mapping source (a text with a button)", &TfrmProject::tsMap, &TfrmProject::tlMap, &ProjectModel::map,
       tlMapSource}};
  // Four columns and two ways to leave make eight passes. The trace names the pass in a failure
  // message, since the checks are the same for all of them.
  for (const Grid& g : grids)
    for (const bool quit : {false, true}) {
      SCOPED_TRACE(std::string(g.name) + (quit ? ", quit" : ", close"));
      // Both connections are filled in so that changing pages raises no error about them. Each
      // list gets exactly one top row, which lets the code below address the edited cell as row 0.
      ProjectModel p;
      p.setValue("vgGeneralProjectName", "Lists");
      p.setValue("vgGeneralSourceDBType", "JSON File");
      p.setValue("vgGeneralSourceConn", "in.json");
      p.setValue("vgGeneralTargetDBType", "JSON File");
      p.setValue("vgGeneralTargetConn", "out.json");
      GridRow* source = p.ds().addRow();
      p.ds().setValue(source, tlDSName, Variant(std::string("S1")));
      p.ds().setValue(source, tlDSJSON, Variant(std::string("in.json")));
      GridRow* target = p.dt().addRow();
      p.dt().setValue(target, tlDTName, Variant(std::string("T1")));
      p.dt().setValue(target, tlDTTarget, Variant(std::string("out.json")));
      p.map().setValue(p.map().addRow(), tlMapTarget, Variant(std::string("T1")));
      const std::string file = (tmp.path() / "lists.kvx").string();
      // The same file is rewritten in every pass. Without that, the "Typed" saved by an earlier
      // pass could make a later one succeed although nothing was saved.
      writeProjectFile(file, buildProjectDocument(p), frm->ds);
      frm->osFileName = file;
      frm->actOpenProjectExecute(nullptr);
      ASSERT_EQ(projects().size(), 1u);
      TfrmProject* w = projects()[0];
      w->pc->setCurrentWidget(w->*g.page);
      QApplication::processEvents();
      // Opening a project and changing its page must not mark it as changed, otherwise the
      // question below would come up even if the typed text were lost.
      ASSERT_FALSE(w->changed);
      GridModel& model = (w->project.*g.model)();
      ASSERT_EQ(model.topRowCount(), 1);
      const QModelIndex at = model.indexOf(model.topRow(0), g.column);
      QLineEdit* typed = rudo::test::typeWithoutLeaving(w->*g.view, at, "Typed");
      ASSERT_NE(typed, nullptr);
      messages.clear();
      answer = true;  // Yes: save the changes
      EXPECT_TRUE(quit ? frm->close() : w->closeProject());
      QApplication::processEvents();
      EXPECT_TRUE(projects().empty());
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].second, "Would you like to save project changes?");
      const auto saved = readProjectFile(file, frm->ds);
      ASSERT_TRUE(saved);
      // The file is loaded into a fresh model, so the check covers what was written and not what
      // the closed window held in memory.
      ProjectModel back;
      fillProjectModel(back, *saved);
      GridModel& read = (back.*g.model)();
      ASSERT_EQ(read.topRowCount(), 1);
      EXPECT_EQ(read.topRow(0)->value(g.column).text(), "Typed");
      // The main window has been closed in this pass, so a new one is put in its place for the
      // next pass and for TearDown.
      if (quit) {
        frm = std::make_unique<TfrmMain>();
        frm->show();
      }
    }
}

TEST_F(ProjectWindow, SaveAskOnceThenSavesInPlaceAndAFailedSaveChangesNothing) {
  TfrmProject* w = newProject();
  const std::string file = (tmp.path() / "orders.kvx").string();
  chooseAnswer = QString::fromStdString(file);
  // The leading space is deliberate: the caption shows the name as typed, " Orders", while the
  // file receives it trimmed, "Orders".
  w->project.setValue("vgGeneralProjectName", " Orders");
  w->actSave->trigger();
  EXPECT_EQ(chosenTitles, QStringList{"Save Project As"});
  EXPECT_FALSE(w->changed);
  EXPECT_EQ(w->projectFile, file);
  EXPECT_EQ(w->windowTitle().toStdString(), " Orders :: " + file);
  EXPECT_EQ(w->subWindow()->windowTitle(), w->windowTitle());
  EXPECT_EQ(w->pHeader->text().toStdString(), "Project File :: " + file);
  // A successful save also enters the file in the recent projects. The failed save further down
  // must leave this list as it is.
  EXPECT_EQ(recentProjectMenuItems(recentProjectsFile()), std::vector<std::string>{file});
  const auto saved = readProjectFile(file, frm->ds);
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["vgGeneralProjectName"], "Orders");

  // The second save asks nothing.
  w->changed = true;
  w->actSave->trigger();
  EXPECT_EQ(chosenTitles.size(), 1);
  EXPECT_FALSE(w->changed);

  // A save that cannot write keeps file, caption, list, projectFile and changed.
  const std::string before = fileText(file);
  const QString caption = w->windowTitle();
  const std::string other = (tmp.path() / "other.kvx").string();
  // A folder is put where the save wants its temporary file, and the entry inside it keeps it from
  // being removed as an empty folder. The write therefore fails before other.kvx comes into being.
  fs::create_directories(privateFileTemporary(other) + "/blocker");
  w->changed = true;
  w->project.setValue("vgGeneralProjectName", "Renamed");
  chooseAnswer = QString::fromStdString(other);
  w->actSaveAs->trigger();
  ASSERT_EQ(errors().size(), 1);
  // Only the beginning is compared, because the rest of the message depends on the reason for the
  // failure.
  EXPECT_TRUE(errors()[0].startsWith("Unable to write project file"));
  EXPECT_TRUE(w->changed);
  EXPECT_EQ(w->projectFile, file);
  EXPECT_EQ(w->windowTitle(), caption);
  EXPECT_EQ(fileText(file), before);
  EXPECT_FALSE(fs::exists(other));
  EXPECT_EQ(recentProjectMenuItems(recentProjectsFile()), std::vector<std::string>{file});

  // Save As to a new name makes it the project's file; the first one stays.
  chooseAnswer = QString::fromStdString((tmp.path() / "second.kvx").string());
  // The target has no blocker this time, so the same window that just failed to save succeeds. The
  // name "Renamed" set before the failure is still in the model and goes to the new file, which is
  // why orders.kvx must stay equal to its earlier content.
  w->actSaveAs->trigger();
  EXPECT_EQ(w->projectFile, chooseAnswer.toStdString());
  EXPECT_EQ(fileText(file), before);
  // A cancelled dialog changes nothing.
  w->changed = true;
  chooseAnswer.clear();
  w->actSaveAs->trigger();
  EXPECT_TRUE(w->changed);
  EXPECT_EQ(w->projectFile, (tmp.path() / "second.kvx").string());
}

TEST_F(ProjectWindow, OpeningReadsTheFileOnceAndRefusesBadFiles) {
  const std::string file = savedProject("a.kvx", "Alpha");
  frm->osFileName = file;
  frm->actOpenProjectExecute(nullptr);
  ASSERT_EQ(projects().size(), 1u);
  TfrmProject* w = projects()[0];
  EXPECT_EQ(w->windowTitle().toStdString(), "Alpha :: " + file);
  EXPECT_EQ(w->pHeader->text().toStdString(), "Project File :: " + file);
  EXPECT_FALSE(w->changed);
  EXPECT_EQ(w->project.text("vgGeneralSourceDBType"), "Oracle");
  EXPECT_EQ(recentProjectMenuItems(recentProjectsFile()), std::vector<std::string>{file});

  // The same file under another letter case (here a second file whose
  // content would not read) brings the open window forward.
  const std::string upper = (tmp.path() / "A.kvx").string();
  // The content is unreadable on purpose: if the program read this file instead of recognising the
  // open window by its path, an error would appear and the check for no errors would fail.
  std::ofstream(upper) << "not a project";
  // A second window is opened so that the first is no longer active; otherwise bringing it forward
  // could not be seen.
  TfrmProject* other = newProject();
  EXPECT_EQ(frm->mdiArea->activeSubWindow(), other->subWindow());
  frm->osFileName = upper;
  frm->actOpenProjectExecute(nullptr);
  EXPECT_EQ(projects().size(), 2u);
  EXPECT_EQ(frm->mdiArea->activeSubWindow(), w->subWindow());
  EXPECT_TRUE(errors().isEmpty());

  // Bad files: no window.
  const std::string plain = (tmp.path() / "plain.kvx").string();
  // Readable JSON with a proper project key, but not in the encoded form that a save writes, so it
  // must be refused.
  std::ofstream(plain) << R"({"vgGeneralProjectName":"P"})";
  const std::string empty = (tmp.path() / "empty.kvx").string();
  // The braces matter: with parentheses this statement would declare a new stream variable called
  // empty instead of creating the file.
  std::ofstream{empty};
  for (const std::string& bad : {plain, empty}) {
    chooseAnswer = QString::fromStdString(bad);
    frm->actOpenProject->trigger();  // through the open dialog
  }
  EXPECT_EQ(chosenTitles, (QStringList{"Open Project", "Open Project"}));
  // Each says which file it is and why.
  EXPECT_EQ(errors(), (QStringList{QString::fromStdString(invalidProjectFileMessage(
                                       plain, "the file is not a project file: it holds bytes that a project file "
                                              "never holds.")),
                                   QString::fromStdString(invalidProjectFileMessage(empty, "the file is empty."))}));
  const std::string missing = (tmp.path() / "missing.kvx").string();
  frm->osFileName = missing;
  frm->actOpenProjectExecute(nullptr);
  EXPECT_EQ(errors().last().toStdString(), "Unable to find file " + missing);
  EXPECT_EQ(projects().size(), 2u);
  // A cancelled open dialog does nothing.
  chooseAnswer.clear();
  frm->actOpenProject->trigger();
  // The three are the two bad files and the missing one; a cancelled dialog adds none.
  EXPECT_EQ(errors().size(), 3);
}

// Names that just fit the system's limit are saved and opened again: the
// save's temporary file has a short name of its own.
TEST_F(ProjectWindow, AProjectFileWithALongNameIsSavedAndOpened) {
  // With the four characters of ".kvx" the names are 250, 254 and 255 bytes long, the last being
  // the usual Linux limit for one file name. Merely adding ".saving" to the shortest would already
  // make 257.
  for (const size_t length : {size_t{246}, size_t{250}, size_t{251}}) {
    SCOPED_TRACE(length);
    TfrmProject* w = newProject();
    const std::string file = (tmp.path() / (std::string(length, 'n') + ".kvx")).string();
    chooseAnswer = QString::fromStdString(file);
    messages.clear();
    w->project.setValue("vgGeneralProjectName", std::string(length, 'n'));
    w->actSave->trigger();
    EXPECT_TRUE(errors().isEmpty()) << errors().join("|").toStdString();
    EXPECT_FALSE(w->changed);
    EXPECT_EQ(w->projectFile, file);
    const auto saved = readProjectFile(file, frm->ds);
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["vgGeneralProjectName"], std::string(length, 'n'));
    // Looks through the whole folder for a leftover, because the temporary file's name need not
    // resemble the project's.
    for (const auto& entry : fs::directory_iterator(tmp.path()))
      EXPECT_EQ(entry.path().string().find(".saving"), std::string::npos) << entry.path();
    answer = false;
    EXPECT_TRUE(w->closeProject());
  }
}

// Something that is no regular file is refused with the reason before
// anything reads it (a named pipe would keep the program waiting for a
// writer): named on the command line, chosen in the open dialog, or listed
// among the recent projects.
TEST_F(ProjectWindow, ANamedPipeOrAFolderIsRefusedWithTheReason) {
  const std::string pipe = (tmp.path() / "pipe.kvx").string();
  // Creates a pipe that has no writer, so a plain open for reading would block and the test would
  // hang instead of failing.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string folder = (tmp.path() / "folder.kvx").string();
  fs::create_directory(folder);
  const std::pair<std::string, std::string> cases[] = {
      {pipe, "Unable to open " + pipe + ": it is not a regular file (a named pipe, a device or a socket)."},
      {folder, "Unable to open " + folder + ": it is a folder, not a file."},
  };
  // Both ways in, the direct call and the dialog, must give the same single message, so messages
  // is emptied between them.
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path);
    messages.clear();
    frm->osFileName = path;
    frm->actOpenProjectExecute(nullptr);
    EXPECT_EQ(errors(), QStringList{QString::fromStdString(reason)});
    messages.clear();
    chooseAnswer = QString::fromStdString(path);
    frm->actOpenProject->trigger();
    EXPECT_EQ(errors(), QStringList{QString::fromStdString(reason)});
    EXPECT_TRUE(projects().empty());
  }
  // The project file routine refuses it on its own as well.
  std::string why;
  // The reason comes back without path or full stop; the message above is that text with "Unable
  // to open", the path and a colon before it and a full stop after it.
  EXPECT_FALSE(readProjectFile(pipe, frm->ds, &why));
  EXPECT_EQ(why, "it is not a regular file (a named pipe, a device or a socket)");
}

// A file the system does not let us read is reported with the system's
// reason, not as a file of the wrong content.
TEST_F(ProjectWindow, AnUnreadableProjectFileSaysWhy) {
  const std::string locked = savedProject("locked.kvx", "Locked");
  // Takes away all permissions, the owner's too. That stops an ordinary user, while root is not
  // held back by them, hence the change of user below.
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0711), 0);  // the file itself stays in reach
  struct Case {
    std::string file;
    std::string reason;
    bool asNobody;  // root reads any file: the open runs as another user
  };
  // The first case switches user just when the test runs as root; under any other account the file
  // mode is enough.
  const Case cases[] = {
      {locked, "Permission denied", ::geteuid() == 0},
      {"/proc/self/mem", "Input/output error", false},  // opens, but its first page cannot be read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    messages.clear();
    frm->osFileName = c.file;
    if (c.asNobody) {
      // Changes the effective user only. The real user stays root, which is what allows the change
      // back after the open.
      ASSERT_EQ(::seteuid(65534), 0);
    }
    frm->actOpenProjectExecute(nullptr);
    if (c.asNobody) {
      // The identity is restored before the results are checked, so that a failing check cannot
      // leave the rest of the run under the other user.
      ASSERT_EQ(::seteuid(0), 0);
    }
    EXPECT_EQ(errors(), QStringList{QString::fromStdString("Unable to read project file " + c.file + ": " + c.reason)});
    EXPECT_TRUE(projects().empty());
  }
}

TEST_F(ProjectWindow, RecentProjectsMenuShowsTenAndOpensTheEntry) {
  std::vector<std::string> files;
  // The names hold an "&", which Qt menus take as a shortcut mark. The path must therefore come
  // through unaltered in the entry's data and tool tip, whatever the caption does with it.
  for (int i = 0; i < 15; ++i)
    files.push_back(savedProject(std::string("p").append(std::to_string(i)) + "&.kvx",
                                 std::string("P").append(std::to_string(i))));
  for (const std::string& f : files) ASSERT_TRUE(frm->saveFileToMenuFile(f));
  frm->popupProjectFilesPopup();
  const QList<QAction*> entries = frm->popupProjectFiles->actions();
  ASSERT_EQ(entries.size(), 10);
  // The newest comes first: of files 0 to 14 the first entry is number 14, so entry 3 is number
  // 11, the one opened below.
  EXPECT_EQ(entries[0]->data().toString().toStdString(), files.back());
  EXPECT_EQ(entries[0]->toolTip().toStdString(), "Open project file " + files.back());
  std::ifstream list(recentProjectsFile());
  int lines = 0;
  for (std::string l; std::getline(list, l);) ++lines;
  // The limit of ten belongs to the menu; the list on disk keeps all fifteen.
  EXPECT_EQ(lines, 15);

  entries[3]->trigger();
  ASSERT_EQ(projects().size(), 1u);
  EXPECT_EQ(projects()[0]->projectFile, files[11]);
  // Opening put it first in the list.
  EXPECT_EQ(recentProjectMenuItems(recentProjectsFile()).front(), files[11]);
}

TEST_F(ProjectWindow, QueryCommandsOpenTheConnectionsWindowOrSayWhatIsMissing) {
  // Stands in for the Oracle connections window and records the connection texts and the windows
  // created, so the test can inspect them without a database.
  TestDBWindowKind oracle("Oracle");
  TfrmProject* w = newProject();
  w->actQuerySource->trigger();
  w->project.setValue("vgGeneralTargetDBType", "Oracle");
  w->actQueryTarget->trigger();
  // The two messages differ because the checks go in order: the source has no type at all, while
  // the target was given one and fails at the next step, the connection.
  EXPECT_EQ(errors(), (QStringList{"Source database type is not specified.", "Target connection is not configured."}));
  // The spaces around the JSON must be gone when the connection reaches the window.
  w->project.setValue("vgGeneralTargetConn", R"(  {"dbtype":"Oracle","user":"scott","database":"ORCL"}  )");
  w->actQueryTarget->trigger();
  ASSERT_EQ(oracle.connections.size(), 1u);
  EXPECT_EQ(oracle.connections[0], R"({"dbtype":"Oracle","user":"scott","database":"ORCL"})");
  ASSERT_EQ(oracle.created.size(), 1u);
  EXPECT_TRUE(oracle.created[0]->isVisible());
}

TEST_F(ProjectWindow, LogFilesOpenOnlyWhenTheyExist) {
  std::vector<QUrl> opened;
  TShellOpener previous = setShellOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  TfrmProject* w = newProject();
  // A new project already names a log file by default, so a set path is not enough: the file must
  // exist, and its absence is passed over without an error.
  w->actOpenLog->trigger();  // no run so far: no file
  const std::string disc = (tmp.path() / "discard.txt").string();
  std::ofstream(disc) << "x";
  // The path is padded with spaces to show that it is trimmed before the file is looked for.
  w->project.setValue("vgGeneralDiscFile", " " + disc + " ");
  w->actOpenDisc->trigger();
  // Put back before the ASSERT that follows, since a failing ASSERT leaves the test and the opener
  // refers to the local list opened.
  setShellOpener(std::move(previous));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].toLocalFile().toStdString(), disc);
  EXPECT_TRUE(errors().isEmpty());
}

// A log file that no program can open says so.
TEST_F(ProjectWindow, ALogFileNoProgramCanOpenSaysWhy) {
  // Returning false is how the opener reports that nothing could be started.
  TShellOpener previous = setShellOpener([](const QUrl&) { return false; });
  TfrmProject* w = newProject();
  const std::string log = (tmp.path() / "log.txt").string();
  std::ofstream(log) << "x";
  w->project.setValue("vgGeneralLogFile", log);
  w->actOpenLog->trigger();
  setShellOpener(std::move(previous));
  EXPECT_EQ(errors(),
            QStringList{QString::fromStdString("Unable to open file " + log + ": no program to open it could be started.")});
}

TEST_F(ProjectWindow, SummaryPageWritesTheSummaryThatPrintAndSaveUse) {
  std::vector<QString> printed;
  auto previous = TfrmProject::setTextPrinter([&](QWidget*, const QString& text) { printed.push_back(text); });
  TfrmProject* w = newProject();
  // An empty summary is neither printed nor saved.
  w->RzBitBtn1->click();
  w->RzBitBtn2->click();
  EXPECT_TRUE(printed.empty());
  EXPECT_TRUE(chosenTitles.isEmpty());

  // Both connections are set so that the check made on each page change stays silent and the
  // errors below can be expected empty.
  w->project.setValue("vgGeneralSourceConn", R"({"dbtype":"Oracle"})");
  w->project.setValue("vgGeneralTargetConn", R"({"dbtype":"Oracle"})");
  w->pc->setCurrentWidget(w->tsSummary);
  EXPECT_TRUE(errors().isEmpty());
  EXPECT_TRUE(w->mSummary->isReadOnly());
  EXPECT_TRUE(w->mSummary->toPlainText().startsWith("Data Load Project Summary\n"));
  EXPECT_TRUE(w->mSummary->toPlainText().contains("Project name: NewProject"));
  w->RzBitBtn1->click();
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0], w->mSummary->toPlainText());
  const std::string out = (tmp.path() / "summary.txt").string();
  chooseAnswer = QString::fromStdString(out);
  w->RzBitBtn2->click();
  EXPECT_EQ(chosenTitles, QStringList{"Save Project Summary To File"});
  // The heading has 25 characters and CR LF adds two, which makes the 27 compared here.
  EXPECT_EQ(fileText(out).substr(0, 27), "Data Load Project Summary\r\n");
  // The log is saved as it stands: lines broken by CR LF, a no-break space
  // and a U+2028 inside a line kept.
  w->mLog->setPlainText(QStringLiteral("a\u00A0b\u2028c\nd"));
  const std::string log = (tmp.path() / "run.log").string();
  chooseAnswer = QString::fromStdString(log);
  w->RzBitBtn3->click();
  // Qt's toPlainText would turn the no-break space into a space and U+2028 into a line break, so
  // these bytes show that the save does not rely on it. The last line gets its CR LF as well.
  EXPECT_EQ(fileText(log), QStringLiteral("a\u00A0b\u2028c\r\nd\r\n").toStdString());
  TfrmProject::setTextPrinter(std::move(previous));
}

// A log saved to a full disk (here a size limit) says why and keeps the
// file of that name as it was.
TEST_F(ProjectWindow, ALogSavedToAFullDiskSaysWhyAndKeepsTheFile) {
  TfrmProject* w = newProject();
  // A line has 25 characters with its break, so 400 of them make 10000, far more than the 1024
  // bytes allowed below.
  w->mLog->setPlainText(QString("a line of the load's log\n").repeated(400));
  const std::string out = (tmp.path() / "load.log").string();
  { std::ofstream(out) << "kept"; }
  chooseAnswer = QString::fromStdString(out);
  {
    // The limit holds for the inner block alone and is lifted before the results are read and the
    // second save is made.
    rudo::test::FileSizeLimit full(1024);
    w->RzBitBtn3->click();
  }
  ASSERT_EQ(errors().size(), 1);
  EXPECT_TRUE(errors()[0].startsWith(QString::fromStdString("Unable to write file " + out + ": File too large")))
      << errors()[0].toStdString();
  EXPECT_EQ(fileText(out), "kept");
  // The same save without the limit goes through, so the earlier failure left nothing in the way.
  // The line's 24 characters and CR LF make the 26 compared.
  w->RzBitBtn3->click();
  EXPECT_EQ(fileText(out).substr(0, 26), "a line of the load's log\r\n");
}

TEST_F(ProjectWindow, SummaryAndLogPrintWithThePageSetup) {
  TfrmProject* w = newProject();
  w->project.setValue("vgGeneralSourceConn", R"({"dbtype":"Oracle"})");
  w->project.setValue("vgGeneralTargetConn", R"({"dbtype":"Oracle"})");
  w->pc->setCurrentWidget(w->tsSummary);
  ASSERT_FALSE(w->mSummary->toPlainText().isEmpty());
  w->mLog->setPlainText("a log line");
  // The page setup is shared by the whole program, so the earlier layout is kept and put back at
  // the end for the tests that follow.
  const QPageLayout before = pageSetupLayout();
  setPageSetupLayout(QPageLayout(QPageSize(QPageSize::A5), QPageLayout::Landscape, QMarginsF(7, 7, 7, 7)));
  for (QToolButton* print : {w->RzBitBtn1, w->RzBitBtn4}) {
    QPageLayout seen;
    bool shown = false;
    // The click does not return while the print dialog is open, so the timer is started
    // beforehand. It fires inside the dialog's event loop, reads the layout and rejects the
    // dialog, which lets the click return.
    QTimer::singleShot(10, w, [&] {
      if (auto* d = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget())) {
        shown = true;
        seen = d->printer()->pageLayout();
        d->reject();
      }
    });
    print->click();
    EXPECT_TRUE(shown) << print->objectName().toStdString();
    EXPECT_EQ(seen.orientation(), QPageLayout::Landscape);
    EXPECT_EQ(seen.pageSize().id(), QPageSize::A5);
  }
  setPageSetupLayout(before);
}

TEST_F(ProjectWindow, ARunningLoadRefusesTheCloseAndBatchModeAsksNothing) {
  TfrmProject* w = newProject();
  // Starting tLoad is enough for the window to count as loading. The refusal is an error and not a
  // question, so the user gets no choice to close anyway.
  w->tLoad->start();
  EXPECT_FALSE(w->closeProject());
  EXPECT_EQ(errors(), QStringList{"Unable to close this window because load operation is still in progress."});
  w->tLoad->stop();
  messages.clear();
  // The new project is still marked as changed, so outside batch mode this close would ask to
  // save.
  batchMode = true;
  EXPECT_TRUE(w->closeProject());
  EXPECT_TRUE(messages.empty());
}

TEST_F(ProjectWindow, AFailedSaveOnCloseKeepsTheWindowOpen) {
  TfrmProject* w = newProject();
  const std::string file = (tmp.path() / "blocked.kvx").string();
  // A file name is chosen here, so what stops the close is the failing write and not a cancelled
  // dialog. The blocked temporary path works as in the Save As test above.
  fs::create_directories(privateFileTemporary(file) + "/blocker");
  chooseAnswer = QString::fromStdString(file);
  answer = true;  // Yes, save
  EXPECT_FALSE(w->closeProject());
  EXPECT_TRUE(w->changed);
  EXPECT_EQ(projects().size(), 1u);
  EXPECT_EQ(errors().size(), 1);
}

// A long data-source path takes the room of the page and is shown whole; the
// check of texts cut where there is room finds it when its column is held to
// a narrow width, and finds a label held narrow in a wide window.
TEST_F(ProjectWindow, ALongDataSourcePathIsShownWhole) {
  frm->resize(rudo::test::screenFitSize());
  TfrmProject* w = newProject();
  const std::string path = "/home/someone/exports/2026/december/customers-and-orders-before-the-move/customers.json";
  w->project.setValue("vgGeneralSourceDBType", "JSON File");
  w->project.setValue("vgGeneralSourceConn", path);
  setJsonFileRow(w->project.ds(), path);
  if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) sub->showMaximized();
  w->pc->setCurrentWidget(w->tsDS);
  // Gives the event loop time to lay out the maximized window; column widths read earlier could be
  // those from before the resize.
  QTest::qWait(20);
  const QModelIndex cell = w->project.ds().index(0, tlDSJSON);
  EXPECT_EQ(cell.data(Qt::DisplayRole).toString().toStdString(), path);
  // Compares the cell's width with the text's width in the view's own font, which makes the check
  // independent of the fonts installed.
  EXPECT_GE(w->tlDS->visualRect(cell).width(), w->tlDS->fontMetrics().horizontalAdvance(QString::fromStdString(path)));
  for (QWidget* page : {w->tsGeneral, w->tsDS, w->tsDT}) {
    w->pc->setCurrentWidget(page);
    QTest::qWait(20);
    EXPECT_EQ(rudo::test::textsCutWithRoom(w).join("\n").toStdString(), "") << w->pc->indexOf(page);
  }

  // A long source path in the mapping takes the room beside the target; the
  // target type after it keeps a width of its own.
  const std::string source = "customers.orders.delivery_addresses.postal_region.administrative_area_name";
  GridModel& map = w->project.map();
  GridRow* top = map.addRow();
  map.setValue(top, tlMapTarget, Variant(std::string("customers")));
  map.setValue(top, tlMapSource, Variant(source));
  map.setValue(top, tlMapType, Variant(std::string("String")));
  w->pc->setCurrentWidget(w->tsMap);
  QTest::qWait(20);
  const QModelIndex sourceCell = map.indexOf(top, tlMapSource);
  EXPECT_GE(w->tlMap->visualRect(sourceCell).width(),
            w->tlMap->fontMetrics().horizontalAdvance(QString::fromStdString(source)));
  // Keeps the type column from taking the room that the long source path needs: it must stay below
  // a third of the visible width.
  EXPECT_LT(w->tlMap->columnWidth(tlMapType), w->tlMap->viewport()->width() / 3);
  EXPECT_EQ(rudo::test::textsCutWithRoom(w).join("\n").toStdString(), "");

  // The same path in a column held at a fixed narrow width, the room left
  // unused beside it, and in a label held narrow.
  w->pc->setCurrentWidget(w->tsDS);
  // The path is in the last column, and a stretched last section would fill the free room and
  // override the width of 160 set next.
  w->tlDS->header()->setStretchLastSection(false);
  w->tlDS->setColumnWidth(tlDSJSON, 160);
  QTest::qWait(20);
  // Shows that the checker does report a cut text, as its empty results above would otherwise
  // prove little. An entry names the widget, the column caption and the text.
  EXPECT_EQ(rudo::test::textsCutWithRoom(w),
            QStringList{"GridView: Configure Data Source: " + QString::fromStdString(path)});
  w->tlDS->header()->setStretchLastSection(true);
  QTest::qWait(20);
  EXPECT_EQ(rudo::test::textsCutWithRoom(w), QStringList{});

  struct Case {
    int maximum;
    bool cut;
  };
  // The label is tried once held to 160 pixels and once without a limit. Only the first is to be
  // reported, so the checker must tell a cut text from one that has its room.
  for (const Case& c : {Case{160, true}, Case{QWIDGETSIZE_MAX, false}}) {
    QWidget box;
    box.resize(900, 100);
    auto* layout = new QHBoxLayout(&box);
    auto* label = new QLabel(QString::fromStdString(path), &box);
    label->setObjectName("lPath");
    label->setMaximumWidth(c.maximum);
    layout->addWidget(label);
    // The stretch leaves the free width beside the label, which is the situation the checker looks
    // for: text cut although there is room.
    layout->addStretch();
    box.show();
    QTest::qWait(10);
    EXPECT_EQ(rudo::test::textsCutWithRoom(&box),
              c.cut ? QStringList{"lPath: " + QString::fromStdString(path)} : QStringList{})
        << c.maximum;
  }
}

// Every page fits the first-run main window, and no list cuts its captions
// (the data-target list with its Couchbase column shown).
TEST_F(ProjectWindow, EveryPageFitsTheFirstRunWindow) {
  frm->resize(rudo::test::screenFitSize());
  TfrmProject* w = newProject();
  w->project.setValue("vgGeneralTargetDBType", "Couchbase");
  // The column is shown by hand, so that the list is measured at its widest, with three captions.
  w->project.dt().setColumnVisible(tlDTSaslPWD, true);
  if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) sub->showMaximized();
  QTest::qWait(20);
  // Hides the function of the same name for menus within this test and reads the column headers
  // from the view's model.
  auto captions = [](QAbstractItemView* view) {
    QStringList list;
    for (int c = 0; c < view->model()->columnCount(); ++c) list << view->model()->headerData(c, Qt::Horizontal).toString();
    return list;
  };
  EXPECT_EQ(captions(w->tlDS), (QStringList{"Data Source Name", "Configure Data Source"}));
  EXPECT_EQ(captions(w->tlDT), (QStringList{"Data Target Name", "Target Object", "Bucket SASL Password"}));
  // The mapping has further columns, so just the first three are compared.
  EXPECT_EQ(captions(w->tlMap).mid(0, 3),
            (QStringList{"Target Object/Attribute", "Source Object/Attribute", "Target Type"}));
  // The problems are joined into one text and compared with an empty one, so a failure prints all
  // of them at once.
  EXPECT_EQ(rudo::test::pagesFitProblems(frm.get(), w->pc, w, "project").join("\n").toStdString(), "");
}

// On a dark desktop every grid of the project window reads: the general
// grid, the data-source and data-target lists and the mapping tree with its
// JSON-node rows (drawn bold), its striped rows and its focused cell.
TEST_F(ProjectWindow, EveryGridReadsOnADarkDesktop) {
  // Lives to the end of the test, so every page below is drawn and checked under the dark colours.
  rudo::test::DarkDesktop dark;
  frm->resize(rudo::test::screenFitSize());
  TfrmProject* w = newProject();
  if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) sub->showMaximized();
  ProjectModel& p = w->project;
  // Several rows are needed for the striping to show, since neighbouring rows differ in
  // background.
  for (const char* name : {"ORDERS", "ITEMS", "CUSTOMERS"}) {
    GridRow* ds = p.ds().addRow();
    p.ds().setValue(ds, tlDSName, Variant(std::string(name)));
    p.ds().setValue(ds, tlDSJSON, Variant(std::string(R"({"query":"select * from )") + name + R"("})"));
    GridRow* dt = p.dt().addRow();
    p.dt().setValue(dt, tlDTName, Variant(std::string(name)));
    p.dt().setValue(dt, tlDTTarget, Variant(std::string(name) + "_JSON"));
  }
  GridModel& map = p.map();
  GridRow* top = map.addRow();
  map.setValue(top, tlMapTarget, Variant(std::string("ORDERS")));
  map.setValue(top, tlMapSource, Variant(std::string("ORDERS")));
  map.setValue(top, tlMapType, Variant(std::string("Data Source (JSON List)")));
  // One of the four types is itself a JSON node, so the tree has such a row below the top level
  // too, among plain attributes.
  for (const char* type : {"String", "Number", "Data Source (JSON Object)", "Boolean"}) {
    GridRow* a = map.addRow(top);
    map.setValue(a, tlMapTarget, Variant(std::string("attr_") + type));
    map.setValue(a, tlMapSource, Variant(std::string("ORDERS.ID")));
    map.setValue(a, tlMapType, Variant(std::string(type)));
  }
  for (QWidget* page : {w->tsGeneral, w->tsDS, w->tsDT, w->tsMap}) {
    w->pc->setCurrentWidget(page);
    QTest::qWait(20);
    for (GridView* view : {w->vgGeneral, w->tlDS, w->tlDT, w->tlMap}) {
      // The views of the other pages are hidden and are left for the pass that shows their page.
      if (!view->isVisible()) continue;
      // Rows under a closed node are not drawn, so the attribute rows of the mapping would escape
      // the check.
      view->expandAll();
      view->setCurrentIndex(view->model()->index(1, 0));
    }
    QTest::qWait(20);
    // The picture is taken for each page before the check, so there is something to look at when a
    // text is reported as unreadable.
    EXPECT_FALSE(rudo::test::saveScreenshot(frm.get(), "dark-project-" + page->objectName()).isEmpty());
    EXPECT_EQ(rudo::test::unreadableTexts(w), QStringList()) << page->objectName().toStdString();
  }
}

}  // namespace
