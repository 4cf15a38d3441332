// The Oracle-to-JSON wizard window and the main window's command, offscreen,
// against the SQLite-backed Oracle driver.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <filesystem>
#include <fstream>

#include "ProjectFormsTestSupport.h"
#include "platform/oracle/OraDriver.h"
#include "platform/oracle/TOraQuery.h"
#include "platform/oracle/TOraSession.h"
#include "platform/widgets/GridView.h"
#include "projects/core/ProjectFile.h"
#include "projects/forms/TProjectOpener.h"
#include "projects/forms/TfrmOraToJSON.h"
#include "projects/forms/TfrmProject.h"
#include "shell/core/CellTyping.h"
#include "shell/core/RecentProjects.h"
#include "shell/core/Settings.h"
#include "shell/core/TConnListModel.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/forms/OraToJSONCommand.h"
#include "shell/forms/ShellFormsEnv.h"
#include "shell/forms/TfrmMain.h"
#include "support/WindowFit.h"
#include "support/oracle/LogoffHold.h"
#include "support/oracle/TSqliteOraDriver.h"
#include "workspaces/ServerWaitCheck.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

const char* const kOracle = R"({"dbtype":"Oracle","user":"scott","password":"tiger","database":"ORCL"})";
const char* const kMongo = R"({"dbtype":"MongoDB","host":"m1","port":27017,"database":"d"})";

QStringList items(const QComboBox* box) {
  QStringList list;
  for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
  return list;
}

QStringList items(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

// Runs a real main window and a wizard on it against a small Oracle schema kept in SQLite. The
// wizard's slots are called directly, while message boxes and file choices are recorded, so a test
// can check what the user would have seen.
class OraToJSONWindow : public ShellFormsEnv {
 protected:
  // The order matters: the driver and its tables must be in place before a connection is used, and
  // the main window must hold its saved connection list before the wizard is filled from it.
  void SetUp() override {
    ShellFormsEnv::SetUp();
    setDefaultSettings();
    bit64Warn = false;  // no Oracle client warning from the main window's timer
    installProjectOpener();
    installOraToJSONWizard();
    driver = std::make_shared<TSqliteOraDriver>(tmp.path() / "oracle");
    driver->addUser("scott", "tiger");
    previousDriver = setOraDriver(driver);
    {
      // This session lives only for the block, so it is gone before the windows are created.
      TOraSession s;
      s.Username = "scott";
      s.Password = "tiger";
      s.Server = "ORCL";
      s.Connect();
      // CHILD refers to PARENT by a foreign key and so becomes its child node, A stands alone, and
      // V_A shows that views are offered as well.
      for (const char* sql :
           {"create table PARENT (ID NUMBER(10), NAME VARCHAR2(20), constraint PK_PARENT primary key (ID))",
            "create table CHILD (CID NUMBER(10), PARENT_ID NUMBER(10), "
            "constraint FK_CHILD_PARENT foreign key (PARENT_ID) references PARENT (ID))",
            "create table A (X NUMBER)", "create view V_A as select X from A"}) {
        TOraQuery q(&s);
        q.setSQL(sql);
        q.ExecSQL();
      }
    }
    frm = std::make_unique<TfrmMain>();
    frm->show();
    // The order fixes the combo indexes used below: Oracle index 0 is the good log-on and index 1
    // the one with the wrong password, MongoDB is target 0, and Cassandra is in neither combo.
    TConnListModel& list = frm->getConnList();
    for (const char* d : {kOracle, R"({"dbtype":"Cassandra","host":"c1","port":9160})", kMongo,
                          R"({"dbtype":"Oracle","user":"scott","password":"wrong","database":"ORCL"})"})
      list.appendConnection(d);
    ASSERT_TRUE(frm->saveConnList(list));
    // Stands in for the file dialog: it records what was asked and returns chooseAnswer, which
    // each test sets beforehand.
    previousChooser = JsonFormHooks::setFileChooser([this](const TFileChoice& choice) {
      choices.push_back(choice);
      return chooseAnswer;
    });
    w = std::make_unique<TfrmOraToJSON>(*frm);
    w->setConnections(wizardConnections(frm->getConnList().rows()));
  }
  // The wizard was built on a reference to the main window, so it goes first. The hooks and the
  // driver are put back only after both windows are gone.
  void TearDown() override {
    w.reset();
    JsonFormHooks::setFileChooser(std::move(previousChooser));
    frm.reset();
    setOraToJSONWizard({});
    setProjectOpenerFactory({});
    setOraDriver(previousDriver);
    ShellFormsEnv::TearDown();
  }

  std::vector<TfrmProject*> projects() const { return project_forms_test::projectWindows(*frm); }
  QStringList errors() const { return project_forms_test::errorTexts(messages); }
  // Replaces the selection of the available list; names that are not in the list are passed over.
  void select(const QStringList& names) {
    w->lbTables->clearSelection();
    for (int i = 0; i < w->lbTables->count(); ++i)
      if (names.contains(w->lbTables->item(i)->text())) w->lbTables->item(i)->setSelected(true);
  }
  // Reads the top level through the model's index, which leaves out hidden rows. topRowCount()
  // still counts them, so the two together tell a removed table from one that was never added.
  QStringList shownTables() const {
    QStringList list;
    GridModel& tree = w->tables.tree();
    for (int i = 0; i < tree.rowCount(); ++i) list << tree.index(i, tlMapTable).data().toString();
    return list;
  }

  std::shared_ptr<TSqliteOraDriver> driver;
  std::shared_ptr<IOraDriver> previousDriver;
  std::unique_ptr<TfrmMain> frm;
  std::unique_ptr<TfrmOraToJSON> w;
  JsonFormHooks::FileChooser previousChooser;
  QString chooseAnswer;
  std::vector<TFileChoice> choices;
};

TEST_F(OraToJSONWindow, TheToolsCommandShowsTheWizardWithTheConnectionsOfTheList) {
  QAction* a = frm->actOraToJSON;
  ASSERT_TRUE(a);
  EXPECT_TRUE(frm->Tools1->actions().contains(a));
  EXPECT_TRUE(frm->tbMain->actions().contains(a));
  EXPECT_EQ(a->text(), "Create Migration Project from Oracle Schema");
  EXPECT_EQ(a->toolTip(), "Create migration project from oracle schema");

  QStringList sources, targets;
  QSize size;
  QString title;
  // trigger() does not return while the modal dialog is open, so the look at the dialog is queued
  // first and runs inside its event loop. The locals captured by reference outlive it, because the
  // click on Cancel ends that loop. If no dialog appears, they stay empty and the checks below
  // fail.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<TfrmOraToJSON*>(QApplication::activeModalWidget());
    if (!dialog) return;
    sources = items(dialog->cbOraConn);
    targets = items(dialog->cbTargetConn);
    EXPECT_EQ(dialog->cbOraConn->currentIndex(), -1);
    EXPECT_EQ(dialog->cbTargetConn->currentIndex(), -1);
    EXPECT_EQ(dialog->seLevel->value(), 1);
    size = dialog->size();
    title = dialog->windowTitle();
    dialog->bCancel->click();
  });
  a->trigger();
  // Both Oracle connections have the same caption, since they differ only in the password.
  EXPECT_EQ(sources, (QStringList{"scott@ORCL", "scott@ORCL"}));
  EXPECT_EQ(targets, QStringList{"MongoDB: m1:27017"});
  EXPECT_EQ(size, QSize(890, 541));
  EXPECT_EQ(title, "Create Migration Project from Oracle Schema");
  EXPECT_TRUE(projects().empty());
}

TEST_F(OraToJSONWindow, ChoosingTablesAddsThemOnceRemovesAndClears) {
  w->bAddClick();  // no connection chosen: nothing
  EXPECT_EQ(w->tables.tree().topRowCount(), 0);
  // Changing the index is enough to load the table list.
  w->cbOraConn->setCurrentIndex(0);
  EXPECT_EQ(items(w->lbTables), (QStringList{"A", "CHILD", "PARENT", "V_A"}));

  select({"A", "PARENT"});
  w->bAddClick();
  // PARENT, which has a child table, comes first although A precedes it in the available list.
  EXPECT_EQ(shownTables(), (QStringList{"PARENT", "A"}));
  GridModel& tree = w->tables.tree();
  const QModelIndex parent = tree.index(0, tlMapTable);
  // A child node's caption is the table name with the foreign key's name in brackets.
  EXPECT_EQ(tree.index(0, tlMapTable, parent).data().toString(), "CHILD (FK_CHILD_PARENT)");
  EXPECT_TRUE(w->tlMap->isExpanded(parent));
  EXPECT_TRUE(w->tlMap->isColumnHidden(tlMapColumn1));
  EXPECT_TRUE(w->tlMap->isColumnHidden(tlMapColumn2));

  // Removed (hidden) or not, a listed table is not added again.
  tree.setRowSelected(tree.topRow(0), true);
  w->bRemoveClick();
  EXPECT_EQ(shownTables(), QStringList{"A"});
  select({"PARENT", "A"});
  w->bAddClick();
  EXPECT_EQ(tree.topRowCount(), 2);

  // The reply given to the next question; with false the tree must stay untouched.
  answer = false;
  w->bClearClick();
  EXPECT_EQ(tree.topRowCount(), 2);
  answer = true;
  w->bClearClick();
  EXPECT_EQ(tree.topRowCount(), 0);
  // Two questions, one refused and one accepted.
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].first, TMessageKind::Question);
  EXPECT_EQ(messages[0].second, "Are you sure to clear all selected tables?");
  w->bClearClick();  // an empty tree asks nothing
  EXPECT_EQ(messages.size(), 2u);

  // Double clicks: an available table is added, a tree node removed.
  select({"V_A"});
  // Item 3 is V_A in the list A, CHILD, PARENT, V_A. Emitting the signal checks its connection to
  // the slot, which a direct call would bypass.
  emit w->lbTables->itemDoubleClicked(w->lbTables->item(3));
  EXPECT_EQ(shownTables(), QStringList{"V_A"});
  tree.setRowSelected(tree.topRow(0), true);
  emit w->tlMap->doubleClicked(tree.index(0, tlMapTable));
  EXPECT_TRUE(shownTables().isEmpty());
  // The row is hidden, not deleted, so it is still counted.
  EXPECT_EQ(tree.topRowCount(), 1);

  // Another connection empties both lists; one that cannot log in shows the
  // error and leaves the available list empty.
  w->bAddClick();
  w->cbOraConn->setCurrentIndex(1);
  EXPECT_EQ(w->lbTables->count(), 0);
  EXPECT_EQ(tree.topRowCount(), 0);
  ASSERT_EQ(errors().size(), 1);
  EXPECT_TRUE(errors()[0].contains("ORA-01017")) << errors()[0].toStdString();
}

TEST_F(OraToJSONWindow, OKChecksComeFirstThenTheProjectIsWrittenAndOpened) {
  const std::string file = (tmp.path() / "wizard.kvx").string();
  chooseAnswer = QString::fromStdString(file);
  w->eProjectFileButtonClick();
  ASSERT_EQ(choices.size(), 1u);
  EXPECT_TRUE(choices[0].save);
  EXPECT_EQ(choices[0].title, "Save Project File");
  EXPECT_EQ(choices[0].defaultSuffix, "kvx");
  EXPECT_EQ(choices[0].filter, "Project File (*.kvx);;All Files (*.*)");
  EXPECT_EQ(w->eProjectFile->text().toStdString(), file);

  // From here each click on OK gets one check further than the last: source, target, file, tables.
  // A file name made of spaces counts as missing.
  w->eProjectFile->setText("  ");
  w->bOKClick();
  w->cbOraConn->setCurrentIndex(0);
  w->bOKClick();
  w->cbTargetConn->setCurrentIndex(0);
  w->bOKClick();
  w->eProjectFile->setText(QString::fromStdString(" " + file + " "));
  w->bOKClick();
  select({"PARENT"});
  w->bAddClick();
  // Hiding the only table must count as having none, so the same message comes a second time.
  w->tables.hideNodes({w->tables.tree().topRow(0)});
  w->bOKClick();
  EXPECT_EQ(errors(), (QStringList{"Oracle source connection is not specified.", "Target connection is not specified.",
                                   "Migration project file is not specified.",
                                   "No source Oracle tables are selected for the migration project.",
                                   "No source Oracle tables are selected for the migration project."}));
  EXPECT_FALSE(fs::exists(file));

  // A file that cannot be written: the error, no project, the window stays.
  w->tables.clear();
  // PARENT is still selected in the available list, so this adds it again as a visible row.
  w->bAddClick();
  // The folder does not exist, so the file cannot be created. Messages are not cleared in this
  // test: this is the sixth, after the five from the checks.
  w->eProjectFile->setText(QString::fromStdString((tmp.path() / "missing" / "x.kvx").string()));
  w->bOKClick();
  EXPECT_EQ(errors().size(), 6);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(projects().empty());
  // Rejected is also the result of a dialog that has not been closed, so this says that OK did not
  // accept.
  EXPECT_EQ(w->result(), QDialog::Rejected);

  // An Oracle error: shown, the cursor restored, the old file kept, no project.
  std::ofstream(file) << "old content";
  w->eProjectFile->setText(QString::fromStdString(file));
  // Changes the password on the server only. The connection still sends "tiger", so the log-on
  // made by OK fails.
  driver->addUser("scott", "changed");
  w->bOKClick();
  ASSERT_EQ(errors().size(), 7);
  EXPECT_TRUE(errors().last().contains("ORA-01017")) << errors().last().toStdString();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(projects().empty());
  EXPECT_EQ(w->result(), QDialog::Rejected);
  // The old content is not a project, so an empty result shows that no project was written over
  // it.
  EXPECT_FALSE(readProjectFile(file, frm->ds));
  driver->addUser("scott", "tiger");

  // The surrounding spaces must be dropped: the file name handed to the main window is compared
  // without them.
  w->eProjectFile->setText(QString::fromStdString(" " + file + " "));
  w->bOKClick();
  EXPECT_EQ(errors().size(), 7);
  EXPECT_EQ(w->result(), QDialog::Accepted);
  EXPECT_EQ(frm->osFileName, file);

  const std::optional<json> doc = readProjectFile(file, frm->ds);
  ASSERT_TRUE(doc);
  // These two keys are left out of the file, and the opened project must then read both as "0", as
  // checked further down.
  EXPECT_FALSE(doc->contains("vgGeneralBulkInsert"));
  EXPECT_FALSE(doc->contains("vgGeneralSkipNum"));
  EXPECT_EQ((*doc)["vgGeneralCategoryTargetDB"]["vgGeneralTargetConn"], json::parse(kMongo));
  // The child's query is built from the foreign key: its column PARENT_ID is compared with a
  // parameter named after the parent's key column, ID.
  EXPECT_EQ((*doc)["datasourcelist"][1]["datasource"]["query"], "select * from CHILD where PARENT_ID = :ID");

  ASSERT_EQ(projects().size(), 1u);
  TfrmProject* p = projects()[0];
  EXPECT_EQ(p->projectFile, file);
  EXPECT_EQ(p->project.text("vgGeneralProjectName"), "NewProject");
  // rfind from position 0 matches only at the start; the rest of the comment varies from run to
  // run.
  EXPECT_EQ(p->project.text("vgGeneralProjectComment").rfind("Auto created by wizard on ", 0), 0u);
  EXPECT_EQ(p->project.text("vgGeneralSourceDBType"), "Oracle");
  EXPECT_EQ(p->project.text("vgGeneralTargetDBType"), "MongoDB");
  EXPECT_EQ(p->project.text("vgGeneralBulkInsert"), "0");
  EXPECT_EQ(p->project.text("vgGeneralSkipNum"), "0");
  EXPECT_EQ(p->project.text("vgGeneralIgnoreNulls"), "True");
  EXPECT_EQ(p->project.text("vgGeneralSourceConn"), json::parse(kOracle).dump());
  GridModel& ds = p->project.ds();
  ASSERT_EQ(ds.topRowCount(), 2);
  EXPECT_EQ(cellTextOf(ds.topRow(1)->value(tlDSName)), "CHILD_FK_CHILD_PARENT_1");
  GridModel& map = p->project.map();
  ASSERT_EQ(map.topRowCount(), 1);
  const GridRow* top = map.topRow(0);
  EXPECT_EQ(cellTextOf(top->value(tlMapTarget)), "PARENT1");
  // Two columns of PARENT, ID and NAME, and then the child table, which takes its documents from
  // the data source of the same name.
  ASSERT_EQ(top->childCount(), 3);
  EXPECT_EQ(cellTextOf(top->child(2)->value(tlMapTarget)), "CHILD_FK_CHILD_PARENT_1");
  EXPECT_EQ(cellTextOf(top->child(2)->value(tlMapType)), "Data Source (JSON List)");
  EXPECT_EQ(recentProjectMenuItems(recentProjectsFile()), std::vector<std::string>{file});
}

// The wizard's reads of a server that stops answering (the table list,
// the tables added, the project's columns on OK) wait off the
// user-interface thread: another window takes a click and repaints, Cancel
// ends the wait with its message and writes no project; once the server
// answers the same window goes on.
TEST_F(OraToJSONWindow, ReadsOfAServerThatStopsAnsweringCanBeCancelled) {
  const std::string file = (tmp.path() / "wizard.kvx").string();
  w->show();
  w->cbTargetConn->setCurrentIndex(0);
  w->eProjectFile->setText(QString::fromStdString(file));
  // Lets the server answer, then handles events for at least a second (100 rounds of 10 ms), so
  // that anything the cancelled read still delivers arrives before the retry and cannot be taken
  // for its result.
  auto answerAgain = [this] {
    driver->release();
    for (int i = 0; i < 100; ++i) {
      QApplication::processEvents();
      QThread::msleep(10);
    }
  };
  // The steps share one window and build on each other: adding needs the table list, and OK needs
  // the added table. So each is cancelled first and then repeated with success before the next one
  // starts.
  const struct {
    const char* step;
    std::function<void()> act;
    std::function<bool()> done;
  } steps[] = {
      {"table list", [this] { w->cbOraConn->setCurrentIndex(0); },
       [this] { return items(w->lbTables) == QStringList{"A", "CHILD", "PARENT", "V_A"}; }},
      {"add",
       [this] {
         w->tables.clear();
         select({"PARENT"});
         w->bAddClick();
       },
       [this] {
         GridModel& tree = w->tables.tree();
         return shownTables() == QStringList{"PARENT"} &&
                tree.index(0, tlMapTable, tree.index(0, tlMapTable)).data().toString() == "CHILD (FK_CHILD_PARENT)";
       }},
      {"OK", [this] { w->bOKClick(); }, [&] { return fs::exists(file) && w->result() == QDialog::Accepted; }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    messages.clear();
    // The hold must be in place before the step acts, or the read would be answered at once and
    // there would be no wait to cancel.
    driver->hold();
    {
      rudo::test::ServerWaitCheck wait("Waiting for the Oracle server...");
      step.act();
      wait.expectSeen();
    }
    ASSERT_EQ(errors().size(), 1);
    EXPECT_TRUE(errors()[0].contains("Cancelled while waiting")) << errors()[0].toStdString();
    // A cancelled step must leave no result behind, neither in the lists nor as a file or project
    // window.
    EXPECT_FALSE(step.done());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(projects().empty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    answerAgain();
    messages.clear();
    // If the combo already stands at index 0, setting that index again emits no signal, so the
    // handler is called directly to read the list anew.
    if (std::string(step.step) == "table list") w->cbOraConnChange();
    step.act();
    EXPECT_TRUE(errors().empty()) << errors()[0].toStdString();
    EXPECT_TRUE(step.done());
  }
  // One window in total: the cancelled OK opened none and the repeated one opened one.
  EXPECT_EQ(projects().size(), 1u);
}

// Adding tables reads the child tables of each one: wherever among those
// reads the server stops answering and the user cancels, the tree is as it
// was before the add (no table without part of its child tables), and the
// same add then completes.
TEST_F(OraToJSONWindow, ATableAddCancelledAtAnyOfItsReadsLeavesTheTreeAsItWas) {
  w->show();
  w->cbOraConn->setCurrentIndex(0);
  // A is added first so that the tree has content which a cancelled add could damage.
  select({"A"});
  w->bAddClick();
  ASSERT_EQ(shownTables(), QStringList{"A"});
  bool completed = false;
  int cancels = 0;
  // Moves the held call one further each round: 1 holds the first read, 3 lets two pass and holds
  // the third. The loop ends when an add finishes without being cancelled; the limit of 100 only
  // keeps a failure from looping forever.
  for (int after = 1; !completed && after < 100; ++after) {
    SCOPED_TRACE(after);
    messages.clear();
    driver->hold(after);  // the calls before the held one are answered
    bool cancelled = false;
    {
      rudo::test::ServerWaitCheck wait("Waiting for the Oracle server...");
      // A read let pass may be slow enough on a busy machine to show its
      // wait: the wait taken is the one the server holds.
      wait.ready = [this] { return driver->heldCalls() > 0; };
      select({"PARENT"});
      w->bAddClick();
      // Copied out because the check object ends with this block.
      cancelled = wait.cancelled;
    }
    driver->release();
    // The held read has gone on before the next add is held.
    ASSERT_TRUE(QTest::qWaitFor([this] { return driver->heldCalls() == 0; }, 60000));
    QCoreApplication::processEvents();
    // The add made fewer calls than the hold needed, so it ran to its end and every read before
    // has had its turn.
    if (!cancelled) {
      completed = true;
      break;
    }
    ++cancels;
    ASSERT_EQ(errors().size(), 1);
    EXPECT_TRUE(errors()[0].contains("Cancelled while waiting")) << errors()[0].toStdString();
    // Both counts are needed: the shown list would miss a PARENT left behind as a hidden row,
    // while topRowCount() counts it.
    EXPECT_EQ(shownTables(), QStringList{"A"});
    EXPECT_EQ(w->tables.tree().topRowCount(), 1);
  }
  EXPECT_TRUE(completed);
  // With one cancel only the first read would have been covered; a second means that an add was
  // stopped after part of its data had arrived.
  EXPECT_GE(cancels, 2) << "the child tables' reads were among those cancelled";
  EXPECT_EQ(shownTables(), (QStringList{"A", "PARENT"}));
  GridModel& tree = w->tables.tree();
  // Row 1 is PARENT, added after A; its child must be there after the add that completed.
  EXPECT_EQ(tree.index(0, tlMapTable, tree.index(1, tlMapTable)).data().toString(),
            "CHILD (FK_CHILD_PARENT)");
}

// At its own size the wizard shows every control and its lists' captions whole.
// The wizard's reads let their session go without waiting for the
// server's log-off: choosing the connection (its table list) and adding
// tables come back while the server holds the log-off, which then runs once.
TEST_F(OraToJSONWindow, ReadsWaitForNoLogoff) {
  w->show();
  // The second case selects from the table list that the first one loads, so their order is fixed.
  const struct {
    const char* step;
    std::function<void()> act;
    std::function<bool()> done;
  } cases[] = {
      {"the table list", [this] { w->cbOraConn->setCurrentIndex(0); },
       [this] {
         return items(w->lbTables) == QStringList{"A", "CHILD", "PARENT", "V_A"};
       }},
      {"a table added",
       [this] {
         select({"A"});
         w->bAddClick();
       },
       [this] { return shownTables() == QStringList{"A"}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    // Each case gets its own hold, so the log-off counts below start anew.
    rudo::test::LogoffHold hold(*driver);
    EXPECT_TRUE(hold.returnsWhileHeld(c.act));
    EXPECT_TRUE(c.done());
    EXPECT_TRUE(errors().isEmpty()) << errors().join("; ").toStdString();
    // Checked after the action has come back: one log-off is waiting at the server, so the window
    // really did not wait for it.
    EXPECT_TRUE(hold.held(1));
    EXPECT_TRUE(hold.release());
    EXPECT_EQ(hold.done(), 1);
  }
}

TEST_F(OraToJSONWindow, FitsItsOwnSize) {
  w->show();
  // Gives the shown window a moment of event handling, so that it is laid out before it is
  // measured.
  QTest::qWait(20);
  // Joined into one text, so that a failure prints each problem found.
  EXPECT_EQ(rudo::test::fitProblems(w.get(), w.get(), "ora-to-json").join("\n").toStdString(), "");
}

}  // namespace
