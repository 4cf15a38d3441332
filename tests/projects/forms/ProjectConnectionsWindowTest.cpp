// The project window's General, Data Sources and Data Targets pages, offscreen.

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "ProjectFormsTestSupport.h"
#include "access/connect/Connectors.h"
#include "access/thrift/ThriftPeers.h"
#include "platform/oracle/OraDriver.h"
#include "platform/oracle/TOraQuery.h"
#include "platform/oracle/TOraSession.h"
#include "platform/widgets/GridView.h"
#include "projects/core/ProjectConnections.h"
#include "projects/forms/TProjectOpener.h"
#include "shell/core/Settings.h"
#include "shell/core/TConnListModel.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/forms/ShellFormsEnv.h"
#include "shell/forms/TestDBWindow.h"
#include "shell/forms/TfrmConnList.h"
#include "shell/forms/TfrmDBConfig.h"
#include "support/NextModal.h"
#include "support/TcpProxy.h"
#include "support/oracle/LogoffHold.h"
#include "support/oracle/TSqliteOraDriver.h"
#include "workspaces/ServerWaitCheck.h"

namespace {

using json = nlohmann::ordered_json;
using List = std::vector<std::string>;

// The description most tests connect with. The choice lists show it as "Oracle scott@ORCL", that
// is kind, user and database without the password, and several tests compare the stored text with
// it exactly, so its key order and spacing matter.
const std::string kOracle = R"({"dbtype":"Oracle","user":"scott","password":"tiger","database":"ORCL"})";

// Fixture for the tests below: it adds a scripted file chooser to the shared project window
// environment and offers short ways to change rows and read grids and messages. Tests put plain
// state in place with project.setValue, and use edit() where the window's reaction to a change is
// what they check.
class ProjectConnectionsWindow : public project_forms_test::ProjectWindowEnv {
 protected:
  void SetUp() override {
    ProjectWindowEnv::SetUp();
    // Stands in for the modal file chooser, which would block an offscreen run: it records the
    // title asked for and answers with chooseAnswer. The lambda captures this, so TearDown has to
    // take it out again before the fixture is destroyed.
    previousChooser = JsonFormHooks::setFileChooser([this](const TFileChoice& choice) {
      chosenTitles << choice.title;
      return chooseAnswer;
    });
  }
  void TearDown() override {
    // Tests install runners that capture their local variables by reference. An empty runner here
    // keeps a later test from calling into a finished one.
    TfrmProject::setConfigDialogRunner({});
    JsonFormHooks::setFileChooser(std::move(previousChooser));
    ProjectWindowEnv::TearDown();
  }
  // Changes a general row as its editor does.
  void edit(const char* row, const std::string& value) {
    // General rows form a tree, so the index needs the row's position under its parent as well as
    // the value column. A row without a parent gets an invalid parent index, which stands for the
    // top level. Going through setData is what makes the window react, for instance by clearing a
    // side when its kind changes.
    GridModel& g = w->project.general();
    GridRow* r = w->project.generalRow(row);
    g.setData(g.index(r->index(), tlGeneralValue, r->parent() ? g.index(r->parent()->index(), 0) : QModelIndex()),
              QString::fromStdString(value));
  }
  // GeneralClick rebuilds the choices of the focused row, so a test has to focus a database row
  // before calling it.
  void focus(const char* row) { w->project.general().setFocusedRow(w->project.generalRow(row)); }
  QStringList errors() const { return project_forms_test::errorTexts(messages); }
  QStringList questions() const {
    // Keeps the order in which the questions were asked, so a test can check their sequence as
    // well as their texts.
    QStringList list;
    for (const auto& [kind, text] : messages)
      if (kind == TMessageKind::Question) list << text;
    return list;
  }
  // Counts top-level rows alone; the child entries of a mapping node are not included.
  int rows(const GridModel& g) const { return g.topRowCount(); }
  std::string cell(const GridModel& g, int row, int column) const { return g.topRow(row)->value(column).asString(); }

  JsonFormHooks::FileChooser previousChooser;
  // The path the scripted chooser returns; empty until a test sets it.
  QString chooseAnswer;
  // One title for each time the chooser was asked, which also shows that it was asked at all.
  QStringList chosenTitles;
};

TEST_F(ProjectConnectionsWindow, ChoicesFromTheConnectionListAndPicking) {
  EXPECT_EQ(w->dbTypeItems, (List{"JSON File", "Oracle", "Couchbase"}));
  TConnListModel& list = frm->getConnList();
  list.appendConnection(R"({"dbtype":"Couchbase","host":"cb1","port":8091})");
  list.appendConnection(kOracle);
  list.appendConnection(R"({"dbtype":"MongoDB","host":"db1","port":27017,"database":"shop","user":"u"})");
  // Adds a row whose description does not parse, to show that such a row neither stops the save
  // nor turns up among the choices. The lambda works on a copy of the rows and hands the longer
  // list back.
  list.setRows([&] {
    auto rows = list.rows();
    rows.push_back({"bad", "1", "CouchDB", "", "not json"});
    return rows;
  }());
  ASSERT_TRUE(frm->saveConnList(list));  // the list is read again from its file
  list.appendConnection(R"({"dbtype":"CouchDB","host":"couch1","port":5984})");
  ASSERT_TRUE(frm->saveConnList(list));
  // Only the kinds the project's type list offers are choices.
  focus("vgGeneralSourceDB");
  w->GeneralClick();
  // Five connections are saved by now and two are offered: MongoDB and both CouchDB rows are of
  // kinds missing from dbTypeItems. The texts differ by kind, host and port for Couchbase, user
  // and database for Oracle.
  EXPECT_EQ(w->sourceDBItems, (List{"Couchbase cb1:8091", "Oracle scott@ORCL"}));
  focus("vgGeneralTargetDB");
  w->GeneralClick();
  EXPECT_EQ(w->targetDBItems, w->sourceDBItems);
  focus("vgGeneralSourceDB");
  // A connection of another kind cannot be chosen: the kind stays unset.
  edit("vgGeneralSourceDB", "MongoDB db1:27017/u");
  EXPECT_EQ(w->getSourceDBType(), "");
  EXPECT_EQ(w->getSourceConnection(), "");
  edit("vgGeneralTargetDB", "CouchDB couch1:5984");
  EXPECT_EQ(w->getTargetDBType(), "");
  // The rule behind the two refusals above: a side's kind is either empty or one of the offered
  // kinds.
  for (const std::string& kind : {w->getSourceDBType(), w->getTargetDBType()})
    EXPECT_TRUE(kind.empty() || std::find(w->dbTypeItems.begin(), w->dbTypeItems.end(), kind) != w->dbTypeItems.end());

  // Picking the Oracle choice sets kind and description; a source list of the
  // same kind stays, one of another kind goes with the mapping.
  edit("vgGeneralSourceDB", "Oracle scott@ORCL");
  EXPECT_EQ(w->getSourceDBType(), "Oracle");
  EXPECT_EQ(w->getSourceConnection(), kOracle);
  // One source row and one mapping row give the next two picks something to keep or to drop.
  w->bAddDSClick();
  w->project.map().addRow();
  // Picks the same kind again: the source row has to survive, so its count stays 1.
  edit("vgGeneralSourceDB", "Oracle scott@ORCL");
  EXPECT_EQ(rows(w->project.ds()), 1);
  edit("vgGeneralSourceDB", "Couchbase cb1:8091");
  EXPECT_EQ(w->getSourceDBType(), "Couchbase");
  EXPECT_EQ(rows(w->project.ds()), 0);
  EXPECT_EQ(rows(w->project.map()), 0);
  // Changing the kind through the Database row drops the sources and the mapping without asking,
  // unlike accepting the configuration dialog, which asks first.
  EXPECT_TRUE(questions().isEmpty());

  // A choice no longer in the list is emptied; kind and description stay.
  TConnListModel& stored = frm->getConnList();
  // Row 0 is the Couchbase connection, the first one appended and the one the source side shows
  // now. The source row still has the focus from before, so GeneralClick looks at that side.
  stored.removeConnection(0);
  ASSERT_TRUE(frm->saveConnList(stored));
  w->GeneralClick();
  EXPECT_EQ(w->project.text("vgGeneralSourceDB"), "");
  EXPECT_EQ(w->getSourceDBType(), "Couchbase");
  EXPECT_NE(w->getSourceConnection(), "");
  // Another row focused: nothing is rebuilt.
  focus("vgGeneralProjectName");
  // Emptied on purpose as a marker: the Oracle connection is still saved, so a rebuild would put
  // an item back and fail the check below.
  w->sourceDBItems.clear();
  w->GeneralClick();
  EXPECT_TRUE(w->sourceDBItems.empty());
}

TEST_F(ProjectConnectionsWindow, AKindChangeResetsTheSideAndTheSaslColumn) {
  // Set without the window reacting, so that the "{}" found after the kind change can come from
  // nothing but that change.
  w->project.setValue("vgGeneralTargetConn", kOracle);
  w->project.dt().addRow();
  w->targetObjects = {"T"};
  edit("vgGeneralTargetDBType", "Couchbase");
  EXPECT_EQ(w->project.text("vgGeneralTargetConn"), "{}");
  EXPECT_EQ(rows(w->project.dt()), 0);
  EXPECT_TRUE(w->targetObjects.empty());
  // The column is shown for a Couchbase target and hidden again for an Oracle one.
  EXPECT_TRUE(w->project.dt().column(tlDTSaslPWD).visible);
  edit("vgGeneralTargetDBType", "Oracle");
  EXPECT_FALSE(w->project.dt().column(tlDTSaslPWD).visible);
}

TEST_F(ProjectConnectionsWindow, ConfigureShowsTheKindsPageAndSavesANewConnection) {
  // The blanks around the kind are deliberate: the dialog is expected to open on "Oracle" and the
  // target of the lookup must not depend on them.
  w->project.setValue("vgGeneralSourceDBType", " Oracle ");
  w->project.setValue("vgGeneralSourceConn", kOracle);
  std::string activeKind, user;
  bool otherTabVisible = true;
  const std::string configured = R"({"dbtype":"Oracle","user":"ann","password":"pw","database":"XE"})";
  // Runs in place of the modal dialog: it notes what the dialog would show, then leaves a new
  // description in jsonConnection as an edited page would. Returning 1 accepts the dialog, 0
  // cancels it.
  TfrmProject::setConfigDialogRunner([&](TfrmDBConfig& dialog) {
    activeKind = dialog.activeKind();
    user = dialog.pageSettings("Oracle").value("user");
    otherTabVisible = dialog.isKindTabVisible("MongoDB");
    dialog.jsonConnection = configured;
    return 1;
  });
  // One reply serves both questions that follow, so the connection is saved and the reset is
  // agreed to.
  answer = true;
  // The argument chooses the side: true for the source, false for the target.
  w->vgGeneralConnEditPropertiesButtonClick(true);
  EXPECT_EQ(activeKind, "Oracle");
  EXPECT_EQ(user, "scott");
  EXPECT_FALSE(otherTabVisible);
  EXPECT_EQ(w->project.text("vgGeneralSourceConn"), configured);
  // The order counts here: saving the connection is offered before the reset of the data sources
  // and mappings.
  EXPECT_EQ(questions(), (QStringList{"Would you like to save this database connection for future use?",
                                      "Would you like to reset all existing data sources and data mappings?"}));
  TConnListModel& list = frm->getConnList();
  ASSERT_EQ(list.rows().size(), 1u);
  // Saving also makes the new connection the side's choice, and the choices are rebuilt from the
  // saved list without a further click.
  EXPECT_EQ(w->project.text("vgGeneralSourceDB"), "Oracle ann@XE");
  EXPECT_EQ(w->sourceDBItems, (List{"Oracle ann@XE"}));
  EXPECT_TRUE(w->src.oracle) << "the catalog connection is opened";

  // The same description in other letter case: no question about saving.
  messages.clear();
  // Upper-cases the whole description, keys included. It is no longer equal to the saved text byte
  // for byte, so a missing question shows that the comparison ignores letter case.
  std::string upper = configured;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  TfrmProject::setConfigDialogRunner([&](TfrmDBConfig& dialog) {
    dialog.jsonConnection = upper;
    return 1;
  });
  answer = false;
  EXPECT_EQ(w->configureConnection("source"), 1);
  EXPECT_TRUE(questions().isEmpty());
  EXPECT_EQ(frm->getConnList().rows().size(), 1u);

  // Without a kind: the error and nothing shown.
  w->project.clearValue("vgGeneralTargetDBType");
  // The runner set above is still in place and would return 1, so a result of 0 shows that the
  // dialog was not reached.
  EXPECT_EQ(w->configureConnection("target"), 0);
  EXPECT_EQ(errors(), (QStringList{"Please specify target database type."}));
}

// From the General page, a side without a description opens the dialog with
// the page's defaults, as a new connection of the connection list does.
TEST_F(ProjectConnectionsWindow, ANewConnectionStartsWithTheDefaultsOfTheConnectionList) {
  TfrmDBConfig fromList;
  // Fills the pages as for a new connection in the connection list; this dialog is not shown and
  // serves as the expected side of the comparison.
  fromList.presetNewConnection();
  for (const char* kind : {"Couchbase", "Oracle"}) {
    SCOPED_TRACE(kind);
    const ConnectionSettings expected = fromList.pageSettings(kind);
    // Choosing a kind resets the side's description to "{}", which is the state the test needs: a
    // kind with no connection configured yet.
    edit("vgGeneralTargetDBType", kind);
    ASSERT_EQ(w->project.text("vgGeneralTargetConn"), "{}");
    ConnectionSettings shown;
    // Copies the page while the dialog still exists, then cancels with 0, so nothing is stored and
    // the next kind starts from an empty description too.
    TfrmProject::setConfigDialogRunner([&](TfrmDBConfig& dialog) {
      shown = dialog.pageSettings(kind);
      return 0;
    });
    w->vgGeneralConnEditPropertiesButtonClick(false);
    EXPECT_EQ(shown.values, expected.values);
    if (std::string(kind) == "Couchbase") {
      // Fixed values in addition to the comparison, because two pages that were both left blank
      // would also be equal.
      EXPECT_EQ(shown.value("protocol"), "http");
      EXPECT_EQ(shown.value("proxyauthtype"), "None");
    }
  }
}

TEST_F(ProjectConnectionsWindow, AJsonFileSourceTakesThePathAndItsSingleRow) {
  edit("vgGeneralSourceDBType", "JSON File");
  // For a JSON file the properties button leads to the file chooser instead of the connection
  // dialog, and the chosen path itself becomes the connection.
  chooseAnswer = "/data/in.jsn";
  w->vgGeneralConnEditPropertiesButtonClick(true);
  EXPECT_EQ(chosenTitles, (QStringList{"Open JSON File"}));
  EXPECT_EQ(w->project.text("vgGeneralSourceConn"), "/data/in.jsn");
  // The connection of this kind is a plain path and not a JSON description, so its display text is
  // the path unchanged.
  EXPECT_EQ(connectionDisplayText(Variant("/data/in.jsn")), "/data/in.jsn");
  // The source list is filled by the choice of the file: one row with a fixed name that carries
  // the path.
  ASSERT_EQ(rows(w->project.ds()), 1);
  EXPECT_EQ(cell(w->project.ds(), 0, tlDSName), "JSON File");
  EXPECT_EQ(cell(w->project.ds(), 0, tlDSJSON), "/data/in.jsn");
  EXPECT_TRUE(questions().isEmpty());
  // Add, remove and clear leave the row alone.
  answer = true;
  w->project.ds().setFocusedRow(w->project.ds().topRow(0));
  w->bAddDSClick();
  w->bDelDSClick();
  w->bClearDSClick();
  EXPECT_EQ(rows(w->project.ds()), 1);
  EXPECT_EQ(w->testConnection("JSON File", "/data/in.jsn"), "");
}

TEST_F(ProjectConnectionsWindow, DataSourcesAndTargets) {
  w->bAddDSClick();
  w->bAddTargetClick();
  // Each side is checked for itself, so each button gives its own message and adds no row.
  EXPECT_EQ(errors(), (QStringList{"Source database connection is not configured.",
                                   "Target database connection is not configured."}));
  EXPECT_EQ(rows(w->project.ds()), 0);

  w->project.setValue("vgGeneralSourceDBType", "Oracle");
  w->project.setValue("vgGeneralSourceConn", kOracle);
  // Creates Data Source 1 to 3; the first is then removed, which leaves 2 and 3.
  for (int i = 0; i < 3; ++i) w->bAddDSClick();
  w->project.ds().setFocusedRow(w->project.ds().topRow(0));
  // Cleared so that the flag found afterwards is the work of the removal and not of the rows added
  // before.
  w->changed = false;
  w->bDelDSClick();
  EXPECT_TRUE(w->changed);
  w->bAddDSClick();
  // Two rows are left when this one is added, and a number taken from the row count would give 3,
  // which is in use. The new name is Data Source 4, in the third row.
  EXPECT_EQ(cell(w->project.ds(), 2, tlDSName), "Data Source 4");
  EXPECT_EQ(cell(w->project.ds(), 2, tlDSJSON), "{}");

  w->project.setValue("vgGeneralTargetDBType", "Couchbase");
  w->project.setValue("vgGeneralTargetConn", R"({"dbtype":"Couchbase","host":"h"})");
  w->bAddTargetClick();
  // With no target objects known, a new target gets this placeholder name; once the list is
  // filled, it gets the first object, here "beer".
  EXPECT_EQ(cell(w->project.dt(), 0, tlDTTarget), "TargetObject");
  w->targetObjects = {"beer", "default"};
  w->bAddTargetClick();
  EXPECT_EQ(cell(w->project.dt(), 1, tlDTName), "Data Target 2");
  EXPECT_EQ(cell(w->project.dt(), 1, tlDTTarget), "beer");
  // The lookup ignores letter case and returns the target object, not the name of the data target.
  EXPECT_EQ(w->findDataTarget("DATA TARGET 2"), "beer");

  // Clearing asks first: with no as the reply both targets stay, with yes they go.
  answer = false;
  w->bClearTargetClick();
  EXPECT_EQ(rows(w->project.dt()), 2);
  answer = true;
  w->bClearTargetClick();
  EXPECT_EQ(rows(w->project.dt()), 0);
}

TEST_F(ProjectConnectionsWindow, EditOpensThePickerAndTakesItsDataSourceOnOk) {
  // With this in place, the window that opens for a Couchbase source is the TTestDBWindow that the
  // timer below looks for.
  TestDBWindowKind couch("Couchbase");
  w->project.setValue("vgGeneralSourceDBType", "Couchbase");
  w->project.setValue("vgGeneralSourceConn", R"({"dbtype":"Couchbase","host":"h"})");
  w->bAddDSClick();
  const std::string picked = R"({"bucket":"beer","parameters":"","query":"","saslpwd":""})";
  // The first pass accepts the picker, the second cancels it. The second therefore opens with what
  // the first stored, and the text it leaves behind must not reach the row.
  for (const int result : {1, 0}) {
    // Queued before the edit because bEditDSClick does not return while the picker is open; the
    // timer fires inside the picker's own event loop.
    QTimer::singleShot(0, [&, result] {
      auto* picker = dynamic_cast<TTestDBWindow*>(QApplication::activeModalWidget());
      ASSERT_NE(picker, nullptr);
      EXPECT_EQ(picker->shownDataSource, result == 1 ? "{}" : picked);
      picker->jsonDataSource = result == 1 ? picked : "{\"changed\":1}";
      picker->closeModal(result);
    });
    w->changed = false;
    w->bEditDSClick();
    // The flag is set after either way of closing the picker, although the row's text changes on
    // acceptance alone.
    EXPECT_TRUE(w->changed);
    EXPECT_EQ(cell(w->project.ds(), 0, tlDSJSON), picked);
  }
  EXPECT_EQ(w->findDataSource("data source 1"), picked);

  // A kind whose window this build lacks: the dispatcher's message, nothing changed.
  w->project.setValue("vgGeneralSourceDBType", "HBase");
  w->changed = false;
  messages.clear();
  w->bEditDSClick();
  EXPECT_FALSE(w->changed);
  // Passes on a message of whatever kind; the wording and kind are left to the dispatcher.
  EXPECT_EQ(errors().size() + static_cast<int>(messages.size()) > 0, true);
}

TEST_F(ProjectConnectionsWindow, TargetObjectsAndMappingPickers) {
  // A second session to the same database the window will use; the table has to exist before the
  // window reads the target's objects.
  std::unique_ptr<TOraSession> session = openOracleSession(kOracle, false);
  ASSERT_TRUE(session);
  TOraQuery create(session.get());
  create.setSQL("create table ITEMS (ID NUMBER NOT NULL, NAME VARCHAR2(10))");
  create.ExecSQL();
  w->project.setValue("vgGeneralTargetDBType", "Oracle");
  // An empty description counts as not configured even though the kind is set.
  w->project.setValue("vgGeneralTargetConn", "{}");
  w->getTargetObjects();
  EXPECT_EQ(errors(), (QStringList{"Target database connection is not configured."}));
  w->project.setValue("vgGeneralTargetConn", kOracle);
  w->getTargetObjects();
  EXPECT_EQ(w->targetObjects, (List{"ITEMS"}));
  // The column lookup below reads through the target's catalog connection, so that has to be open
  // first.
  w->openTargetConnection();
  // The table is found although its name is given in lower case, and "(*)" marks the NOT NULL
  // column.
  EXPECT_EQ(w->getOracleColumns("items"), (List{"ID(*)", "NAME"}));

  // The pickers act on the focused mapping node.
  GridModel& map = w->project.map();
  // A mapping is a tree: the root stands for a pair of source and target, its children for single
  // fields.
  GridRow* root = map.addRow();
  map.setValue(root, tlMapSource, Variant("Orders"));
  GridRow* leaf = map.addRow(root);
  map.setValue(leaf, tlMapTarget, Variant("KEEP"));
  // The click handler writes to the focused node, so choosing leaf or root here decides what the
  // picked item changes.
  map.setFocusedRow(leaf);
  w->lbOraFields->addItem("Orders.order_date");
  w->lbOraFields->setCurrentRow(0);
  w->lbOraFieldsClick();
  EXPECT_EQ(leaf->value(tlMapTarget).asString(), "KEEP") << "an Oracle target keeps the name";
  EXPECT_EQ(leaf->value(tlMapSource).asString(), "Orders.order_date");
  map.setFocusedRow(root);
  messages.clear();
  for (const char* name : {"Orders", "Customers"}) {
    auto* item = new QListWidgetItem(name);
    // Items are made checkable and unchecked before the ticking starts, so each tick below is a
    // real change of state that the window can react to.
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    w->checkListOraDS->addItem(item);
  }
  // Ticks Orders and then Customers for the same root. A root takes one data source, so two ticked
  // items have to bring the message.
  for (int i = 0; i < w->checkListOraDS->count(); ++i) w->checkListOraDS->item(i)->setCheckState(Qt::Checked);
  EXPECT_TRUE(errors().contains("Only one root data source is supported."));
}

}  // namespace

namespace {

// Commits a text through the delegate's editor, as the user would.
void editThroughDelegate(GridView* view, const QModelIndex& index, const QString& text) {
  // Drives the delegate by hand in the order a view does: create the editor, load the cell, change
  // it, write it back. No key or focus event takes part, so a refused text shows up as a message
  // and an unchanged cell.
  QStyleOptionViewItem option;
  QAbstractItemDelegate* delegate = view->itemDelegate();
  std::unique_ptr<QWidget> editor(delegate->createEditor(view->viewport(), option, index));
  delegate->setEditorData(editor.get(), index);
  // The column decides which editor the delegate creates, so at most one of these two casts
  // applies.
  if (auto* line = qobject_cast<QLineEdit*>(editor.get())) line->setText(text);
  if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor.get())) spin->setValue(text.toDouble());
  delegate->setModelData(editor.get(), view->model(), index);
}

TEST_F(ProjectConnectionsWindow, EditorsRefuseBadNamesAndKeepRanges) {
  w->project.setValue("vgGeneralSourceDBType", "Oracle");
  w->project.setValue("vgGeneralSourceConn", kOracle);
  w->bAddDSClick();
  w->bAddDSClick();
  GridModel& ds = w->project.ds();
  // The index is reused for four edits; this holds because no row is added or removed between
  // them.
  const QModelIndex second = ds.indexOf(ds.topRow(1), tlDSName);
  // Blanks and letter case do not get a reserved name through: " PARENT " is refused with its own
  // message.
  editThroughDelegate(w->tlDS, second, " PARENT ");
  // This is the row's own name, Data Source 2, in other letter case. It is refused as a duplicate
  // just like the name of the first row.
  editThroughDelegate(w->tlDS, second, "data source 2");
  editThroughDelegate(w->tlDS, second, "data source 1");
  EXPECT_EQ(errors(), (QStringList{"This data source name cannot be used.", "Data source name already exists.",
                                   "Data source name already exists."}));
  EXPECT_EQ(cell(ds, 1, tlDSName), "Data Source 2");
  editThroughDelegate(w->tlDS, second, "Orders");
  EXPECT_EQ(cell(ds, 1, tlDSName), "Orders");

  GridModel& g = w->project.general();
  GridRow* name = w->project.generalRow("vgGeneralProjectName");
  messages.clear();
  editThroughDelegate(w->vgGeneral, g.indexOf(name, tlGeneralValue), "  ");
  EXPECT_EQ(errors(), (QStringList{"Project name is not specified."}));
  EXPECT_EQ(w->project.text("vgGeneralProjectName"), "NewProject");
  GridRow* fetch = w->project.generalRow("vgGeneralSourceFetchLimit");
  // The spin box limits the number to its maximum when it is set, so 99999 is written as 10000.
  editThroughDelegate(w->vgGeneral, g.indexOf(fetch, tlGeneralValue), "99999");
  EXPECT_EQ(w->project.text("vgGeneralSourceFetchLimit"), "10000");
}

}  // namespace

#include "projects/forms/TfrmOracleView.h"

namespace {

TEST_F(ProjectConnectionsWindow, EditThroughTheOracleWindowPicker) {
  // Registering an empty factory is a way to get the current one back, so that it can be restored
  // at the end; the registration is shared beyond this test.
  TDBWindowFactory previous = registerDBWindowKind("Oracle", {});
  registerOracleWindow();
  w->project.setValue("vgGeneralSourceDBType", "Oracle");
  w->project.setValue("vgGeneralSourceConn", kOracle);
  w->bAddDSClick();
  answer = true;  // "Are you sure to save current query to data source?"
  // The picker shows once its session is connected (off the user-interface
  // thread): the answer waits for it.
  rudo::test::onNextModal<TfrmOracleView>([](TfrmOracleView* picker) {
    // The blanks around the query are there to be trimmed: the stored description holds "select id
    // from items".
    picker->mQuery->setPlainText("  select id from items  ");
    // Closing the picker brings up the question about saving the query, which the reply set above
    // answers with yes.
    picker->close();
  });
  w->bEditDSClick();
  EXPECT_EQ(cell(w->project.ds(), 0, tlDSJSON), R"({"query":"select id from items"})");
  EXPECT_EQ(w->findDataSource("Data Source 1"), R"({"query":"select id from items"})");
  // Puts the earlier factory back so that tests run later open the window they expect.
  registerDBWindowKind("Oracle", std::move(previous));
}

}  // namespace

namespace {

TEST_F(ProjectConnectionsWindow, PageChangesFillTheTargetCatalogAndOpenTheConnections) {
  w->showChild();
  w->project.setValue("vgGeneralSourceDBType", "Oracle");
  w->project.setValue("vgGeneralSourceConn", kOracle);
  w->project.setValue("vgGeneralTargetDBType", "Oracle");
  w->project.setValue("vgGeneralTargetConn", kOracle);
  // The database has no table yet: an empty catalog is reported once as an error and leaves the
  // list of objects empty.
  w->pc->setCurrentWidget(w->tsDT);
  EXPECT_TRUE(w->targetObjects.empty());
  ASSERT_EQ(errors().size(), 1);
  EXPECT_TRUE(errors()[0].startsWith("Unable to find objects in the target database"));

  std::unique_ptr<TOraSession> session = openOracleSession(kOracle, false);
  TOraQuery create(session.get());
  create.setSQL("create table ITEMS (ID NUMBER NOT NULL)");
  create.ExecSQL();
  // The objects are read when the page is entered, so the test leaves the page and comes back to
  // have the new table found.
  w->pc->setCurrentWidget(w->tsGeneral);
  w->pc->setCurrentWidget(w->tsDT);
  EXPECT_EQ(w->targetObjects, (List{"ITEMS"}));
  w->bAddTargetClick();
  EXPECT_EQ(cell(w->project.dt(), 0, tlDTTarget), "ITEMS");
  EXPECT_FALSE(w->project.dt().column(tlDTSaslPWD).visible);

  // Filling the target page opens no source catalog connection; going to the mapping page opens
  // both sides.
  EXPECT_FALSE(w->src.oracle);
  w->pc->setCurrentWidget(w->tsMap);
  EXPECT_TRUE(w->src.oracle);
  EXPECT_TRUE(w->trg.oracle);
  EXPECT_EQ(w->getOracleColumns("ITEMS"), (List{"ID(*)"}));
}

// A server that does not answer while a page fills its boxes (the target's
// objects) or opens its catalog connections (the mapping page): another
// window takes a click and repaints, Cancel ends the wait with no message
// and nothing taken; once the server answers the same page fills.
TEST_F(ProjectConnectionsWindow, PagesWaitingOnAServerThatDoesNotAnswerCanBeCancelled) {
  {
    // Lives in a block of its own so that this session is gone before the driver is held further
    // down.
    std::unique_ptr<TOraSession> session = openOracleSession(kOracle, false);
    TOraQuery create(session.get());
    create.setSQL("create table ITEMS (ID NUMBER NOT NULL)");
    create.ExecSQL();
  }
  w->showChild();
  w->project.setValue("vgGeneralSourceDBType", "Oracle");
  w->project.setValue("vgGeneralSourceConn", kOracle);
  w->project.setValue("vgGeneralTargetDBType", "Oracle");
  w->project.setValue("vgGeneralTargetConn", kOracle);
  // For each page the status text shown during the wait, and a test that tells whether the page
  // got what it asked the server for.
  const struct {
    QWidget* page;
    QString status;
    std::function<bool()> filled;
  } cases[] = {
      {w->tsDT, "Reading the objects of the Oracle server...", [this] { return w->targetObjects == List{"ITEMS"}; }},
      {w->tsMap, "Connecting to the Oracle server...", [this] { return w->src.oracle && w->trg.oracle; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status.toStdString());
    // Starts each round from another page, so that going to the tested page is a real change and
    // reads from the server.
    w->pc->setCurrentWidget(w->tsGeneral);
    messages.clear();
    driver->hold();
    {
      // Has to exist before the page change, which does not return until the wait is over. The
      // driver is still held at that point, so the wait ends through Cancel and not through an
      // answer.
      rudo::test::ServerWaitCheck wait(c.status);
      w->pc->setCurrentWidget(c.page);
      wait.expectSeen();
    }
    // The text after the check is evaluated on failure alone, when there is a last message to
    // print.
    EXPECT_TRUE(messages.empty()) << messages.back().second.toStdString();
    EXPECT_FALSE(c.filled());
    // Both windows have to accept input again once the wait was cancelled.
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(frm->isEnabled());
    driver->release();
    // Handles what the released server left in the queue before the page is entered a second time.
    QCoreApplication::processEvents();
    w->pc->setCurrentWidget(w->tsGeneral);
    w->pc->setCurrentWidget(c.page);
    EXPECT_TRUE(messages.empty()) << messages.back().second.toStdString();
    EXPECT_TRUE(c.filled());
  }
  EXPECT_EQ(w->getOracleColumns("ITEMS"), (List{"ID(*)"}));
}

// The project window's catalog connections to an Oracle server go without
// waiting for the server's log-off: when the mapping page opens them again
// and when the window closes, the window comes back while the server holds
// the log-offs of the two connections let go, which then run once each.
TEST_F(ProjectConnectionsWindow, CatalogConnectionsGoWithoutWaitingForTheirLogoff) {
  w->showChild();
  w->project.setValue("vgGeneralSourceDBType", "Oracle");
  w->project.setValue("vgGeneralSourceConn", kOracle);
  w->project.setValue("vgGeneralTargetDBType", "Oracle");
  w->project.setValue("vgGeneralTargetConn", kOracle);
  // Opens the source and the target connection, the two that each case below lets go.
  w->pc->setCurrentWidget(w->tsMap);
  ASSERT_TRUE(w->src.oracle && w->trg.oracle);
  // The order matters: the first case opens both connections anew, which gives the second case two
  // more to let go, and the second ends with the window gone.
  const struct {
    const char* how;
    std::function<void()> act;
  } cases[] = {
      {"the mapping page shown again",
       [this] {
         w->pc->setCurrentWidget(w->tsGeneral);
         w->pc->setCurrentWidget(w->tsMap);
         EXPECT_TRUE(w->src.oracle && w->trg.oracle);
       }},
      {"the window closed",
       [this] {
         EXPECT_TRUE(w->closeProject());
         // The closed window is deleted through a deferred delete event, which ordinary event
         // processing at this level would leave waiting.
         QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
         EXPECT_TRUE(project_forms_test::projectWindows(*frm).empty());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    rudo::test::LogoffHold hold(*driver);
    // Runs the action while log-offs are held. An action that waited for them could not return in
    // that time.
    EXPECT_TRUE(hold.returnsWhileHeld(c.act));
    EXPECT_TRUE(errors().isEmpty()) << errors().join("; ").toStdString();
    // Two log-offs are pending, one for the source and one for the target; after the release the
    // count of finished ones must be exactly 2, so none is lost or run twice.
    EXPECT_TRUE(hold.held(2));
    EXPECT_TRUE(hold.release());
    EXPECT_EQ(hold.done(), 2);
  }
}

// The mapping page's column lists of a Cassandra or HBase server that stops
// answering (paused behind a proxy): adding a mapping entry reads the
// target's columns and the source's fields off the user-interface thread,
// so another window takes a click and repaints; Cancel ends the wait, says
// so and leaves no entry; once the server answers again the same page lists
// the columns.
TEST_F(ProjectConnectionsWindow, ColumnListsOfAServerThatStopsAnsweringCanBeCancelled) {
  // Unique names, because the keyspace and the table are created on the peer servers and the test
  // does not drop them.
  const std::string ks = rudo::test::uniqueName("mapks"), table = rudo::test::uniqueName("maptable");
  {
    std::unique_ptr<TCassandraConnection> conn = rudo::test::openCassandra("cassandra");
    rudo::test::cql(*conn, "create keyspace " + ks +
                               " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
    rudo::test::cql(*conn, "create table " + ks + ".items (id int primary key, name text)");
    rudo::test::HBaseClient hbase(rudo::test::peerPort("hbase"));
    apache::hadoop::hbase::thrift::ColumnDescriptor family;
    // The family is created with its trailing colon, while the column list further down shows it
    // as "cf1".
    family.name = "cf1:";
    hbase->createTable(table, {family});
  }
  // What differs between the kinds: the source's description, the name of the target object and
  // the columns expected. The attributes are listed in sorted order because the check sorts what
  // it finds.
  const struct {
    std::string kind;
    std::string peer;
    json source;  // the data source's description
    std::string object;
    List attributes;
  } cases[] = {
      {"Cassandra", "cassandra", json{{"keyspace", ks}, {"columnfamily", "items"}, {"query", "select * from items"}},
       ks + ".items", List{"id", "name"}},
      {"HBase", "hbase", json{{"table", table}, {"query", ""}}, table, List{"cf1", "rowkey"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // The window connects to the proxy's port and not to the server's. Pausing the proxy then
    // silences an open connection without touching the server.
    rudo::test::TcpProxy proxy(rudo::test::peerPort(c.peer));
    const json connection = {{"dbtype", c.kind},  {"host", "127.0.0.1"}, {"port", proxy.port()}, {"user", ""},
                             {"password", ""},    {"readlevel", "ONE"},  {"infoport", 0},        {"encoding", "Default"}};
    frm->actNewProject->trigger();  // a window of its own for each kind
    // The newest project window is the last in the list; the fixture's pointer moves to it so that
    // the rest of the loop works on that window.
    w = project_forms_test::projectWindows(*frm).back();
    w->showChild();
    // Builds the row names of both sides, such as vgGeneralSourceDBType, and gives both the same
    // server.
    for (const char* side : {"Source", "Target"}) {
      w->project.setValue(std::string("vgGeneral") + side + "DBType", c.kind);
      w->project.setValue(std::string("vgGeneral") + side + "Conn", connection.dump());
    }
    // The rows are written straight into the grids, which gives them known names and objects
    // without a picker.
    GridRow* ds = w->project.ds().addRow();
    w->project.ds().setValue(ds, tlDSName, Variant(std::string("DS1")));
    w->project.ds().setValue(ds, tlDSJSON, Variant(c.source.dump()));
    GridRow* dt = w->project.dt().addRow();
    w->project.dt().setValue(dt, tlDTName, Variant(std::string("DT1")));
    w->project.dt().setValue(dt, tlDTTarget, Variant(c.object));
    w->pc->setCurrentWidget(w->tsMap);  // the catalogs connect while the server answers
    // The connection has to be open before the pause, otherwise opening it would be what waits.
    // Which of the two members is set depends on the kind.
    ASSERT_TRUE(w->src.cassandra || w->src.hbaseTransport);

    proxy.pause();
    messages.clear();
    {
      rudo::test::ServerWaitCheck wait(QString::fromStdString("Waiting for the " + c.kind + " server..."));
      // Does not return until the wait has ended, which is why the check is set up in front of it.
      w->bAddMapTarget->click();
      wait.expectSeen();
    }
    // Cancelling here is reported, whereas a cancelled wait on entering a page stays silent.
    EXPECT_EQ(errors(), (QStringList{kServerWaitCancelled}));
    EXPECT_EQ(w->project.map().topRowCount(), 0);  // no column was read: no entry half made
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(frm->isEnabled());

    proxy.unpause();
    QCoreApplication::processEvents();
    messages.clear();
    w->bAddMapTarget->click();  // the same page, its connection opened again
    EXPECT_TRUE(errors().isEmpty()) << errors().join("; ").toStdString();
    ASSERT_EQ(w->project.map().topRowCount(), 1);
    GridRow* entry = w->project.map().topRow(0);
    List attributes;
    // The new entry has one child for each target column; they are collected and sorted so that
    // the server's order plays no part.
    for (int i = 0; i < entry->childCount(); ++i) attributes.push_back(entry->child(i)->value(tlMapTarget).asString());
    std::sort(attributes.begin(), attributes.end());
    EXPECT_EQ(attributes, c.attributes);
    // Marked as unchanged so that closing does not depend on how a question about unsaved work
    // would be answered.
    w->changed = false;
    EXPECT_TRUE(w->closeProject());
  }
  // Without this the fixture would be left with a pointer to the window closed last.
  w = nullptr;  // every window it opened is closed
}

TEST_F(ProjectConnectionsWindow, ActivatingTheConnectionListRefreshesTheChoices) {
  frm->actConnList->trigger();
  TfrmConnList* connList = TfrmConnList::openWindow(*frm);
  ASSERT_NE(connList, nullptr);
  // Added to the open list window and not saved, so the choices found at the end must come from
  // that window and not from the file.
  connList->list->appendConnection(kOracle);
  // The project window comes forward, then the list again: its activation
  // asks every project window to refresh its choices from the open list.
  frm->mdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(w->parentWidget()));
  // An activation happens on a change of the active window, so the project window had to come
  // forward first. No row is focused and no click simulated: both sides refresh together.
  frm->mdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(connList->parentWidget()));
  QApplication::processEvents();
  EXPECT_EQ(w->sourceDBItems, (List{"Oracle scott@ORCL"}));
  EXPECT_EQ(w->targetDBItems, (List{"Oracle scott@ORCL"}));
}

}  // namespace

#include <QComboBox>
#include <QHeaderView>
#include <QTest>

namespace {

// The open editor of a cell, or null.
QWidget* openEditor(GridView* view, const QModelIndex& index) { return view->indexWidget(index); }

TEST_F(ProjectConnectionsWindow, GeneralEditorsMoveOnAndKeepRefusedValuesOpen) {
  w->showChild();
  w->pc->setCurrentWidget(w->tsGeneral);
  EXPECT_EQ(w->vgGeneral->header()->sectionSize(tlGeneralCaption), 294);
  GridModel& g = w->project.general();
  // Looks the index up anew on each call instead of keeping one across the edits.
  auto valueCell = [&](const char* row) { return g.indexOf(w->project.generalRow(row), tlGeneralValue); };

  // A blank project name: the message, the editor stays open, nothing written.
  w->vgGeneralFocusRow("vgGeneralProjectName");
  auto* name = qobject_cast<QLineEdit*>(openEditor(w->vgGeneral, valueCell("vgGeneralProjectName")));
  ASSERT_NE(name, nullptr);
  name->setText("  ");
  QTest::keyClick(name, Qt::Key_Return);
  // Gives a commit or close queued by the key press the chance to run before the editor is
  // checked.
  QApplication::processEvents();
  EXPECT_EQ(errors(), (QStringList{"Project name is not specified."}));
  // Compares with the earlier pointer: the same editor has to remain, not a new one opened on the
  // same cell.
  EXPECT_EQ(openEditor(w->vgGeneral, valueCell("vgGeneralProjectName")), name);
  EXPECT_EQ(w->project.text("vgGeneralProjectName"), "NewProject");
  // An accepted one is written and Enter moves to the next row, Tab too.
  name->setText("Orders");
  QTest::keyClick(name, Qt::Key_Return);
  EXPECT_EQ(w->project.text("vgGeneralProjectName"), "Orders");
  EXPECT_EQ(w->vgGeneral->currentIndex(), valueCell("vgGeneralSourceDB"));
  w->vgGeneralFocusRow("vgGeneralDiscFile");
  QWidget* disc = openEditor(w->vgGeneral, valueCell("vgGeneralDiscFile"));
  ASSERT_NE(disc, nullptr);
  // This row's editor is a composite with a button, so the key goes to the line edit inside it,
  // found by its object name.
  QTest::keyClick(disc->findChild<QLineEdit*>("text"), Qt::Key_Tab);
  EXPECT_EQ(w->vgGeneral->currentIndex(), valueCell("vgGeneralProjectComment"));

  // The file pickers store the path and come back to their row, whose open
  // editor shows the new path.
  for (const char* row : {"vgGeneralLogFile", "vgGeneralDiscFile"}) {
    w->vgGeneralFocusRow(row);
    // The path contains the row's name, so a value stored in the wrong row would be noticed.
    chooseAnswer = QString("/logs/") + row;
    if (std::string(row) == "vgGeneralLogFile") w->vgGeneralLogFileEditPropertiesButtonClick();
    else w->vgGeneralDiscFileEditPropertiesButtonClick();
    EXPECT_EQ(w->project.text(row), chooseAnswer.toStdString());
    EXPECT_EQ(w->vgGeneral->currentIndex(), valueCell(row));
    QWidget* editor = openEditor(w->vgGeneral, valueCell(row));
    ASSERT_NE(editor, nullptr) << row;
    EXPECT_EQ(editor->findChild<QLineEdit*>("text")->text(), chooseAnswer);
  }
}

TEST_F(ProjectConnectionsWindow, ListEditorsKeepRefusedNamesOpen) {
  w->showChild();
  w->project.setValue("vgGeneralSourceDBType", "Oracle");
  w->project.setValue("vgGeneralSourceConn", kOracle);
  w->project.setValue("vgGeneralTargetDBType", "Oracle");
  w->project.setValue("vgGeneralTargetConn", kOracle);
  // Two sources are needed for a name clash; one target is enough for the two blank texts.
  w->bAddDSClick();
  w->bAddDSClick();
  w->bAddTargetClick();
  w->pc->setCurrentWidget(w->tsDS);
  messages.clear();
  struct Case {
    GridView* view;
    GridModel* grid;
    int column;
    const char* text;
    const char* message;
  };
  // Each case edits the last row of its list. For the sources that is Data Source 2, and " data
  // source 1 " clashes with the first row once blanks and letter case are disregarded.
  for (const Case& c : {Case{w->tlDS, &w->project.ds(), tlDSName, " data source 1 ", "Data source name already exists."},
                        Case{w->tlDT, &w->project.dt(), tlDTName, "", "Data target name is not specified."},
                        Case{w->tlDT, &w->project.dt(), tlDTTarget, " ", "Target object is not specified."}}) {
    // The editor needs its page on show, so the page is changed before the cell is opened.
    w->pc->setCurrentWidget(c.view == w->tlDS ? w->tsDS : w->tsDT);
    GridRow* row = c.grid->topRow(c.grid->topRowCount() - 1);
    const std::string before = row->value(c.column).asString();
    const QModelIndex index = c.grid->indexOf(row, c.column);
    c.view->setCurrentIndex(index);
    c.view->edit(index);
    QWidget* editor = openEditor(c.view, index);
    ASSERT_NE(editor, nullptr) << c.message;
    // Name cells open a line edit and the target object an editable box, so one of the two lines
    // applies in each case.
    if (auto* line = qobject_cast<QLineEdit*>(editor)) line->setText(c.text);
    if (auto* box = qobject_cast<QComboBox*>(editor)) box->setEditText(c.text);
    // Cleared after the page change on purpose: entering the target page with no tables in the
    // database reports an error of its own, which would spoil the exact comparison below.
    messages.clear();
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(errors(), (QStringList{c.message}));
    EXPECT_EQ(openEditor(c.view, index), editor) << c.message;
    EXPECT_EQ(row->value(c.column).asString(), before);
  }
}

}  // namespace

#include "projects/core/ProjectFile.h"

namespace {

// Two saved connections that show the same choice (the same kind and server,
// another user or password): the Database row's list gives the side the one
// the user picked, the saved project keeps its description, and the list
// opened again shows it picked. A side whose description is neither of them
// shows the first of that text, as before, and keeps its description when
// that is taken.
TEST_F(ProjectConnectionsWindow, TwoSavedConnectionsOfOneTextArePickedByWhichOneWasPicked) {
  // In each entry first, second and neither share one display text and differ in what it leaves
  // out: the password for Oracle, user and password for Couchbase. The first two get saved, the
  // third does not.
  const struct {
    const char* db;
    const char* conn;
    const char* fileSide;
    std::string text, first, second, neither;
  } sides[] = {
      {"vgGeneralSourceDB", "vgGeneralSourceConn", "vgGeneralCategorySourceDB", "Oracle scott@ORCL", kOracle,
       R"({"dbtype":"Oracle","user":"scott","password":"lion","database":"ORCL"})",
       R"({"dbtype":"Oracle","user":"scott","password":"puma","database":"ORCL"})"},
      {"vgGeneralTargetDB", "vgGeneralTargetConn", "vgGeneralCategoryTargetDB", "Couchbase cb1:8091",
       R"({"dbtype":"Couchbase","host":"cb1","port":8091,"user":"ann","password":"a1"})",
       R"({"dbtype":"Couchbase","host":"cb1","port":8091,"user":"bob","password":"b2"})",
       R"({"dbtype":"Couchbase","host":"cb1","port":8091,"user":"cid","password":"c3"})"},
  };
  TConnListModel& list = frm->getConnList();
  for (const auto& s : sides) {
    list.appendConnection(s.first);
    list.appendConnection(s.second);
  }
  ASSERT_TRUE(frm->saveConnList(list));
  w->showChild();
  w->refreshConnectionChoices();  // as the window's activation does
  w->pc->setCurrentWidget(w->tsGeneral);
  GridModel& g = w->project.general();
  const std::string path = (tmp.path() / "picked.kvx").string();
  for (const auto& s : sides) {
    SCOPED_TRACE(s.db);
    const QModelIndex cell = g.indexOf(w->project.generalRow(s.db), tlGeneralValue);
    // The row's list, opened as the user goes to the row.
    auto openList = [&] {
      // Goes to another row first, so that coming back opens a new list built from the side's
      // present description.
      w->vgGeneralFocusRow("vgGeneralProjectName");
      w->vgGeneralFocusRow(s.db);
      return qobject_cast<QComboBox*>(openEditor(w->vgGeneral, cell));
    };
    auto pick = [&](QComboBox* box, int at) {
      // Setting the index from code does not emit activated, which Qt sends for a user's choice,
      // so the signal is emitted by hand to complete the pick.
      box->setCurrentIndex(at);
      emit box->activated(at);
      QApplication::processEvents();
    };
    QComboBox* box = openList();
    ASSERT_NE(box, nullptr);
    // The saved order decides the positions: at[0] is the first connection of the text and at[1]
    // the second.
    std::vector<int> at;  // the items of the side's text, in list order
    for (int i = 0; i < box->count(); ++i)
      if (box->itemText(i).toStdString() == s.text) at.push_back(i);
    ASSERT_EQ(at.size(), 2u);
    // Takes the second on purpose: a lookup by text alone would end at the first and store the
    // wrong password.
    pick(box, at[1]);
    EXPECT_EQ(w->project.text(s.conn), s.second);
    w->saveProject(path);
    const std::optional<json> saved = readProjectFile(path, frm->ds);
    ASSERT_TRUE(saved);
    // The file holds the description as a JSON object, so it is compared with the parsed text.
    EXPECT_EQ((*saved)[s.fileSide][s.conn], json::parse(s.second));

    box = openList();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->currentIndex(), at[1]);
    pick(box, at[0]);
    EXPECT_EQ(w->project.text(s.conn), s.first);

    // A description that matches no saved connection but has the same text, such as the one with
    // the password puma.
    w->project.setValue(s.conn, s.neither);
    box = openList();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->currentIndex(), at[0]);
    // Picks the item already shown. It stands for the side's own connection here, so the password
    // puma must not be replaced by the first saved one.
    pick(box, at[0]);
    EXPECT_EQ(w->project.text(s.conn), s.neither);
  }
}

TEST_F(ProjectConnectionsWindow, ATypedDatabaseTextTakesOnlyTheSavedConnectionItStandsFor) {
  const std::string lion = R"({"dbtype":"Oracle","user":"scott","password":"lion","database":"ORCL"})";
  const std::string puma = R"({"dbtype":"Oracle","user":"scott","password":"puma","database":"ORCL"})";
  const std::string ann = R"({"dbtype":"Oracle","user":"ann","password":"pw","database":"XE"})";
  TConnListModel& list = frm->getConnList();
  // Two of the three connections share the text "Oracle scott@ORCL", while "Oracle ann@XE" belongs
  // to one alone; that gives an ambiguous and a clear text to type.
  for (const std::string& d : {lion, puma, ann}) list.appendConnection(d);
  ASSERT_TRUE(frm->saveConnList(list));
  const std::string scott = "Oracle scott@ORCL", xe = "Oracle ann@XE";
  const QString several =
      "More than one saved connection is shown as \"Oracle scott@ORCL\". Please pick the "
      "connection from the list.";
  const struct {
    const char *db, *dbType, *conn, *fileSide;
  } sides[] = {
      {"vgGeneralSourceDB", "vgGeneralSourceDBType", "vgGeneralSourceConn", "vgGeneralCategorySourceDB"},
      {"vgGeneralTargetDB", "vgGeneralTargetDBType", "vgGeneralTargetConn", "vgGeneralCategoryTargetDB"}};
  // The side's description and shown text before the edit, the text typed, then both as they
  // should be afterwards. An empty error means that no message may appear.
  const struct {
    std::string conn, shown, typed, connAfter, shownAfter;
    QString error;
  } cases[] = {
      // The one saved connection of the text.
      {"{}", "", xe, ann, xe, {}},
      {lion, scott, xe, ann, xe, {}},
      // The side's own connection among those of the text stays.
      {puma, scott, scott, puma, scott, {}},
      {puma, "", scott, puma, scott, {}},
      // Several of the text, none the side's: refused, the side as it was.
      {ann, xe, scott, ann, xe, several},
      {"{}", "", scott, "{}", "", several},
  };
  const std::string path = (tmp.path() / "typed.kvx").string();
  for (const auto& s : sides)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(s.db) + " " + c.conn + " typed " + c.typed);
      messages.clear();
      // Sets kind, description and text afresh, since the case before may have changed them, and
      // does so without the window reacting. Typing is then the single step under test.
      w->project.setValue(s.dbType, "Oracle");
      w->project.setValue(s.conn, c.conn);
      w->project.setValue(s.db, c.shown);
      // With puma stored and "Oracle scott@ORCL" typed, two saved connections fit and one is the
      // side's own, so puma stays. With ann stored the same text fits two and neither is the
      // side's, so the edit is refused.
      edit(s.db, c.typed);
      EXPECT_EQ(w->project.text(s.conn), c.connAfter);
      EXPECT_EQ(w->project.text(s.db), c.shownAfter);
      EXPECT_EQ(errors(), c.error.isEmpty() ? QStringList() : QStringList{c.error});
      w->saveProject(path);
      const std::optional<json> saved = readProjectFile(path, frm->ds);
      ASSERT_TRUE(saved);
      // The saved file has to agree with the window after a refused text as well: ann stays ann,
      // and an unset side is written as an empty object.
      EXPECT_EQ((*saved)[s.fileSide][s.conn], json::parse(c.connAfter));
    }
}

}  // namespace
