// The project window's Data Mapping page, offscreen, with Oracle sources and
// targets through the SQLite-backed test driver.

#include <QApplication>
#include <QWindow>
#include <fstream>
#include <tuple>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QToolButton>

#include "ProjectFormsTestSupport.h"
#include "access/connect/Connectors.h"
#include "platform/oracle/OraDriver.h"
#include "platform/oracle/TOraQuery.h"
#include "platform/oracle/TOraSession.h"
#include "platform/widgets/GridView.h"
#include "projects/forms/TProjectOpener.h"
#include "shell/core/Settings.h"
#include "shell/forms/ShellFormsEnv.h"
#include "support/oracle/TSqliteOraDriver.h"

namespace {

using List = std::vector<std::string>;
// Drives the data mapping page through its own buttons, cell editors and pop-up lists, then checks
// the rows in the mapping grid and the messages shown. The fixture creates two tables and shows
// the window; a test then fills the project, usually with oracleProject, and switches to the page.
// The add button turns a data source and a data target into a root row with attribute rows below
// it, which the tests read back as text through cell. Messages pile up in one list, so a test
// clears it before a later step whose errors it compares.
const std::string kOracle = R"({"dbtype":"Oracle","user":"scott","password":"tiger","database":"ORCL"})";

class ProjectMappingWindow : public project_forms_test::ProjectWindowEnv {
 protected:
  void SetUp() override {
    ProjectWindowEnv::SetUp();
    // PEOPLE has one column more than TARGET_T, so the tests can tell source fields, three of
    // them, from generated attributes, two of them.
    exec("create table PEOPLE (ID NUMBER NOT NULL, NAME VARCHAR2(20), FIRST_NAME VARCHAR2(20))");
    exec("create table TARGET_T (ID NUMBER NOT NULL, NAME VARCHAR2(20))");
    w->showChild();
  }
  void exec(const std::string& sql) {
    std::unique_ptr<TOraSession> session = openOracleSession(kOracle, false);
    // A failed assertion here leaves only exec: the failure is recorded, but the calling test goes
    // on.
    ASSERT_TRUE(session);
    // The query works on a session it is handed as a raw pointer. Being declared after the
    // session, it is destroyed first.
    TOraQuery q(session.get());
    q.setSQL(sql);
    q.ExecSQL();
  }
  // Oracle on both sides, one data source and one data target, the page shown.
  void oracleProject(const std::string& targetKind = "Oracle") {
    w->project.setValue("vgGeneralSourceDBType", "Oracle");
    w->project.setValue("vgGeneralSourceConn", kOracle);
    w->project.setValue("vgGeneralTargetDBType", targetKind);
    // Any kind other than "Oracle" gets the Couchbase connection, so a third kind would need its
    // own branch here.
    w->project.setValue("vgGeneralTargetConn", targetKind == "Oracle" ? kOracle : R"({"dbtype":"Couchbase"})");
    GridRow* ds = w->project.ds().addRow();
    w->project.ds().setValue(ds, tlDSName, Variant(std::string("DS1")));
    // The query decides which fields the pickers offer: the columns of PEOPLE, each prefixed with
    // the data source name, such as DS1.ID.
    w->project.ds().setValue(ds, tlDSJSON, Variant(std::string(R"({"query":"select * from PEOPLE"})")));
    GridRow* dt = w->project.dt().addRow();
    w->project.dt().setValue(dt, tlDTName, Variant(std::string("DT1")));
    w->project.dt().setValue(dt, tlDTTarget, Variant(std::string("TARGET_T")));
    w->pc->setCurrentWidget(w->tsMap);  // opens the catalog connections
  }
  QStringList errors() const { return project_forms_test::errorTexts(messages); }
  GridModel& map() const { return w->project.map(); }
  // An empty cell reads as "<null>", so it stands out in a failed comparison and cannot be
  // mistaken for text.
  static std::string cell(const GridRow* n, int column) {
    return cellEmpty(n->value(column)) ? "<null>" : n->value(column).asString();
  }
  // Opens the editor of a cell and returns it.
  QWidget* openEditor(GridRow* n, int column) {
    // The cell is made current before editing starts, and the result is the widget the view holds
    // for that cell. It is null when no editor opened, so callers check it before use, and the
    // pointer is good only while that editor stays open.
    const QModelIndex index = map().indexOf(n, column);
    w->tlMap->setCurrentIndex(index);
    w->tlMap->edit(index);
    return w->tlMap->indexWidget(index);
  }
};

TEST_F(ProjectMappingWindow, ToolBarAddsEntriesWithGeneratedAttributes) {
  EXPECT_EQ(w->bAddMapTarget->toolTip(), "Add target object or new attribute");
  // Only the source type is set so far and there are no data source rows, so the click is refused
  // with a single message.
  w->project.setValue("vgGeneralSourceDBType", "Oracle");
  w->bAddMapTarget->click();
  EXPECT_EQ(errors(), (QStringList{"No data sources created."}));

  oracleProject();
  messages.clear();
  // Reset after the project is filled, so that the flag checked below can only come from the
  // click.
  w->changed = false;
  w->bAddMapTarget->click();
  EXPECT_TRUE(errors().isEmpty()) << errors().join("; ").toStdString();
  ASSERT_EQ(map().topRowCount(), 1);
  GridRow* entry = map().topRow(0);
  EXPECT_EQ(cell(entry, tlMapTarget), "DT1");
  EXPECT_EQ(cell(entry, tlMapSource), "DS1");
  // One attribute for each column of TARGET_T, in the table's order: ID, then NAME.
  ASSERT_EQ(entry->childCount(), 2);
  EXPECT_EQ(cell(entry->child(1), tlMapTarget), "NAME");
  // NAME is paired with FIRST_NAME although PEOPLE has a NAME column too; the expected values here
  // and in the by-name test rely on this pairing.
  EXPECT_EQ(cell(entry->child(1), tlMapSource), "DS1.FIRST_NAME");
  EXPECT_TRUE(w->changed);
  EXPECT_TRUE(w->tlMap->isExpanded(map().indexOf(entry)));
  // The field list shows what the editor found, sorted.
  EXPECT_EQ(w->lbOraFields->count(), 3);
  EXPECT_EQ(w->lbOraFields->item(0)->text(), "DS1.FIRST_NAME");

  // Clear asks first.
  answer = false;
  w->bClearMap->click();
  EXPECT_EQ(map().topRowCount(), 1);
  answer = true;
  w->bClearMap->click();
  EXPECT_EQ(map().topRowCount(), 0);
  EXPECT_EQ(messages.back().second, "Are you sure to clear data mapping?");
}

TEST_F(ProjectMappingWindow, SourceDropDownOffersTheFieldsAndAPickNamesTheAttribute) {
  oracleProject("Couchbase");
  w->bAddMapTarget->click();
  GridRow* entry = map().topRow(0);
  // Unlike an Oracle table, this target gives no column list, so the entry starts with the single
  // attribute "id".
  ASSERT_EQ(entry->childCount(), 1);
  GridRow* id = entry->child(0);
  EXPECT_EQ(cell(id, tlMapTarget), "id");
  EXPECT_EQ(cell(id, tlMapSource), "DS1.ID");

  // A second attribute, then its source picked from the drop-down.
  w->bAddMapTarget->click();
  // With an entry already there, the same button adds an attribute under it instead of a second
  // root row.
  ASSERT_EQ(entry->childCount(), 2);
  GridRow* added = entry->child(1);
  // The new attribute is named after its source without the prefix: DS1.FIRST_NAME gives
  // FIRST_NAME.
  EXPECT_EQ(cell(added, tlMapTarget), "FIRST_NAME");
  QWidget* editor = openEditor(added, tlMapSource);
  ASSERT_NE(editor, nullptr);
  editor->findChild<QToolButton*>("dropDown")->click();
  EXPECT_TRUE(w->lbOraFields->isVisible());
  EXPECT_EQ(w->lbOraFields->currentItem()->text(), "DS1.FIRST_NAME") << "the node's source is selected";
  QListWidgetItem* name = w->lbOraFields->findItems("DS1.NAME", Qt::MatchExactly).front();
  w->lbOraFields->setCurrentItem(name);
  // Setting the current item only moves the selection, so the click handler is called directly to
  // make the pick.
  w->lbOraFieldsClick();
  EXPECT_FALSE(w->lbOraFields->isVisible());
  EXPECT_EQ(cell(added, tlMapSource), "DS1.NAME");
  // The pick also renames the attribute, from FIRST_NAME to NAME, and the next check expects the
  // current cell to move to that name.
  EXPECT_EQ(cell(added, tlMapTarget), "NAME");
  EXPECT_EQ(w->tlMap->currentIndex(), map().indexOf(added, tlMapTarget));

  // The entry's tick list refuses a second root data source.
  GridRow* ds2 = w->project.ds().addRow();
  w->project.ds().setValue(ds2, tlDSName, Variant(std::string("DS2")));
  map().setFocusedRow(entry);
  openEditor(entry, tlMapSource)->findChild<QToolButton*>("dropDown")->click();
  ASSERT_EQ(w->checkListOraDS->count(), 2);
  // DS1 is ticked on opening because the entry already reads from it; DS2 is the second item.
  EXPECT_EQ(w->checkListOraDS->item(0)->checkState(), Qt::Checked);
  messages.clear();
  // Changing the check state in code sends the same item change as a user's tick, so the refusal
  // runs at once and the cell keeps DS1.
  w->checkListOraDS->item(1)->setCheckState(Qt::Checked);
  EXPECT_EQ(errors(), (QStringList{"Only one root data source is supported."}));
  EXPECT_EQ(cell(entry, tlMapSource), "DS1");
  // Hidden by hand, since the refused tick is not expected to close the list and the next step
  // works on the grid again.
  w->checkListOraDS->hide();

  // "id" cannot be removed.
  map().setFocusedRow(id);
  w->bDelMap->click();
  EXPECT_EQ(entry->childCount(), 2);
}

// The editor finds a data source or target by its name as the load does
// (blanks around it and letter case aside); a name two rows share is
// refused, never taken for the first of them.
TEST_F(ProjectMappingWindow, DataSourcesAndTargetsAreFoundByNameAsTheLoadFindsThem) {
  oracleProject();
  // These values also hold for the source named " DS1 ": the prefix comes out as DS1, without the
  // blanks.
  const List generated = {"ID=DS1.ID", "NAME=DS1.FIRST_NAME"};
  const struct {
    List sources, targets;
    List attributes;  // target=source of the entry's attributes; none when refused
    QString error;
  } cases[] = {
      {{"DS1"}, {"DT1"}, generated, {}},
      {{" DS1 "}, {"DT1"}, generated, {}},
      {{"DS1"}, {" DT1\t"}, generated, {}},
      {{"DS1", "ds1 "}, {"DT1"}, {}, "More than one data source is named \"DS1\"."},
      {{"DS1"}, {"DT1", " dt1"}, {}, "More than one data target is named \"DT1\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sources.front() + "|" + c.targets.back());
    messages.clear();
    // Without this the click could add an attribute to the previous case's entry instead of
    // building a new one.
    map().clearRows();
    // One loop body fills both lists. The two tuples in the braced list must have the same type,
    // so ds() and dt() have to return the same kind of grid.
    for (auto [list, names, column, object] :
         {std::tuple{&w->project.ds(), &c.sources, tlDSJSON,
                     std::string(R"({"query":"select * from PEOPLE"})")},
          std::tuple{&w->project.dt(), &c.targets, tlDTTarget, std::string("TARGET_T")}}) {
      list->clearRows();
      for (const std::string& name : *names) {
        GridRow* row = list->addRow();
        // Column 0 serves as the name column in both lists, so this depends on tlDSName and
        // tlDTName both being 0.
        list->setValue(row, 0, Variant(name));
        list->setValue(row, column, Variant(object));
      }
    }
    w->bAddMapTarget->click();
    EXPECT_EQ(errors(), c.error.isEmpty() ? QStringList() : QStringList{c.error});
    if (c.error.isEmpty()) {
      ASSERT_EQ(map().topRowCount(), 1);
      // Each attribute is flattened to target=source, for example NAME=DS1.FIRST_NAME, so one
      // comparison covers count, order and content.
      List attributes;
      for (int i = 0; i < map().topRow(0)->childCount(); ++i)
        attributes.push_back(cell(map().topRow(0)->child(i), tlMapTarget) + "=" +
                             cell(map().topRow(0)->child(i), tlMapSource));
      EXPECT_EQ(attributes, c.attributes);
    } else {
      EXPECT_EQ(map().topRowCount(), 0) << "the command leaves nothing behind";
    }
  }
}

// A pick in either picker takes the name or field the item stands for, not
// its display text: bytes that are no UTF-8 show as U+FFFD.
TEST_F(ProjectMappingWindow, APickTakesTheNameOrFieldAsListedNotAsShown) {
  // The byte E9 stands alone before an ASCII character, which is not valid UTF-8, so the column
  // name cannot survive a round trip through QString.
  exec("create table ODD (ID NUMBER, \"N\xE9\" VARCHAR2(20))");
  oracleProject("Couchbase");
  const std::string name = "D\xE9", field = name + ".N\xE9";
  // Reuses the row oracleProject added, renaming it before the add button reads it.
  GridRow* ds = w->project.ds().topRow(0);
  w->project.ds().setValue(ds, tlDSName, Variant(name));
  w->project.ds().setValue(ds, tlDSJSON, Variant(std::string(R"({"query":"select * from ODD"})")));
  w->bAddMapTarget->click();
  ASSERT_EQ(map().topRowCount(), 1);
  GridRow* entry = map().topRow(0);
  EXPECT_EQ(cell(entry, tlMapSource), name);
  ASSERT_EQ(entry->childCount(), 1);
  GridRow* id = entry->child(0);

  // The field list.
  openEditor(id, tlMapSource)->findChild<QToolButton*>("dropDown")->click();
  ASSERT_TRUE(w->lbOraFields->isVisible());
  // The search uses the displayed form, where each bad byte has become U+FFFD. Exactly one match
  // is required, so the pick is unambiguous.
  const QList<QListWidgetItem*> shown =
      w->lbOraFields->findItems(QString::fromStdString(field), Qt::MatchExactly);
  ASSERT_EQ(shown.size(), 1);
  w->lbOraFields->setCurrentItem(shown.front());
  w->lbOraFieldsClick();
  // Had the pick copied the display text, the cell would hold the bytes EF BF BD wherever the name
  // has E9.
  EXPECT_EQ(cell(id, tlMapSource), field);

  // The data-source tick list: ticked again after being cleared.
  map().setFocusedRow(entry);
  openEditor(entry, tlMapSource)->findChild<QToolButton*>("dropDown")->click();
  ASSERT_EQ(w->checkListOraDS->count(), 1);
  // The cell is emptied first, so the name found afterwards can only have come from the new tick.
  map().setValue(entry, tlMapSource, Variant::Null());
  // An item reports a change only when its state differs, so it has to pass through Unchecked
  // before it can be ticked again.
  w->checkListOraDS->item(0)->setCheckState(Qt::Unchecked);
  w->checkListOraDS->item(0)->setCheckState(Qt::Checked);
  EXPECT_EQ(cell(entry, tlMapSource), name);
  w->checkListOraDS->hide();
}

// The pickers close as a drop-down does, through the window as a user
// presses Escape or clicks elsewhere; one with nothing to pick stays closed.
TEST_F(ProjectMappingWindow, PickersCloseOnEscapeAndOnAClickElsewhere) {
  oracleProject("Couchbase");
  w->bAddMapTarget->click();
  GridRow* entry = map().topRow(0);
  ASSERT_EQ(entry->childCount(), 1);
  // Keys and clicks are sent to the native window rather than to the picker, so Qt itself has to
  // route them to the open popup.
  QWindow* window = frm->windowHandle();
  ASSERT_NE(window, nullptr);
  // Five pixels in from the left and bottom edges: at a height of 600 this is (5, 595). The point
  // must lie outside the pickers.
  const QPoint elsewhere(5, frm->height() - 5);
  struct Case {
    const char* what;
    // The row decides which picker opens: the root entry gives the data source tick list, an
    // attribute gives the field list.
    GridRow* node;
    QListWidget* picker;
    bool escape;
  };
  const Case cases[] = {
      {"tick list, Escape", entry, w->checkListOraDS, true},
      {"tick list, click elsewhere", entry, w->checkListOraDS, false},
      {"field list, Escape", entry->child(0), w->lbOraFields, true},
      {"field list, click elsewhere", entry->child(0), w->lbOraFields, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    map().setFocusedRow(c.node);
    QWidget* editor = openEditor(c.node, tlMapSource);
    ASSERT_NE(editor, nullptr);
    editor->findChild<QToolButton*>("dropDown")->click();
    ASSERT_TRUE(c.picker->isVisible());
    ASSERT_GT(c.picker->count(), 0);
    EXPECT_EQ(QApplication::activePopupWidget(), c.picker);
    if (c.escape)
      QTest::keyClick(window, Qt::Key_Escape);
    else
      QTest::mouseClick(window, Qt::LeftButton, {}, elsewhere);
    // Lets pending events run before the checks, so a close that is still queued is not missed.
    QApplication::processEvents();
    EXPECT_FALSE(c.picker->isVisible());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // Each picker is tried twice on the same cell, so the editor is closed to let the next case
    // open a new one.
    w->tlMap->closePersistentEditor(map().indexOf(c.node, tlMapSource));
  }
  EXPECT_EQ(cell(entry, tlMapSource), "DS1") << "closing the picker changes nothing";
  EXPECT_EQ(cell(entry->child(0), tlMapSource), "DS1.ID");
}

TEST_F(ProjectMappingWindow, AnEmptyPickerDoesNotOpen) {
  // A "JSON File" source offers no fields to pick.
  const std::string file = (tmp.path() / "people.jsn").string();
  { std::ofstream(file) << "{\"ID\":1}\r\n"; }
  w->project.setValue("vgGeneralSourceDBType", "JSON File");
  w->project.setValue("vgGeneralSourceConn", file);
  // The target stays Oracle, so the entry still gets attributes from TARGET_T although the source
  // offers no fields.
  w->project.setValue("vgGeneralTargetDBType", "Oracle");
  w->project.setValue("vgGeneralTargetConn", kOracle);
  GridRow* ds = w->project.ds().addRow();
  w->project.ds().setValue(ds, tlDSName, Variant(std::string("DS1")));
  GridRow* dt = w->project.dt().addRow();
  w->project.dt().setValue(dt, tlDTName, Variant(std::string("DT1")));
  w->project.dt().setValue(dt, tlDTTarget, Variant(std::string("TARGET_T")));
  w->pc->setCurrentWidget(w->tsMap);
  w->bAddMapTarget->click();
  ASSERT_EQ(map().topRowCount(), 1);
  GridRow* entry = map().topRow(0);
  ASSERT_GT(entry->childCount(), 0);
  GridRow* attribute = entry->child(0);
  map().setFocusedRow(attribute);
  QWidget* editor = openEditor(attribute, tlMapSource);
  ASSERT_NE(editor, nullptr);
  editor->findChild<QToolButton*>("dropDown")->click();
  EXPECT_EQ(w->lbOraFields->count(), 0);
  EXPECT_FALSE(w->lbOraFields->isVisible());
  // In Qt an open popup receives the key presses, even when it shows nothing, so an empty picker
  // must not become one.
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  // The window still takes the user's keys: the cell's text can be typed.
  auto* text = editor->findChild<QLineEdit*>();
  ASSERT_NE(text, nullptr);
  QTest::keyClicks(text, "DS1.ID");
  EXPECT_EQ(text->text(), "DS1.ID");
}

TEST_F(ProjectMappingWindow, RefusedValuesKeepTheirEditorOpen) {
  oracleProject();
  w->bAddMapTarget->click();
  GridRow* entry = map().topRow(0);
  GridRow* column = entry->child(0);
  auto* target = qobject_cast<QComboBox*>(openEditor(column, tlMapTarget));
  ASSERT_NE(target, nullptr);
  target->setEditText("OTHER");
  messages.clear();
  // Return goes to the line edit inside the combo box, as it would when a user finishes typing.
  QTest::keyClick(target->lineEdit(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(errors(), (QStringList{"You cannot change column name."}));
  // The view must still hold the very same widget, so the refused text stays there to be corrected
  // while the grid keeps ID.
  EXPECT_EQ(w->tlMap->indexWidget(map().indexOf(column, tlMapTarget)), target);
  EXPECT_EQ(cell(column, tlMapTarget), "ID");
  w->tlMap->closePersistentEditor(map().indexOf(column, tlMapTarget));

  // The root's type: refused and set back.
  auto* type = qobject_cast<QComboBox*>(openEditor(entry, tlMapType));
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->count(), 10) << "no \"Linked Data\" for an Oracle target";
  messages.clear();
  type->setCurrentText("String");
  // Selecting an item in code does not emit activated, which Qt sends for a user's choice, so the
  // test emits it itself.
  emit type->activated(type->currentIndex());
  EXPECT_EQ(errors(), (QStringList{"Unable to change root data target type."}));
  EXPECT_EQ(cell(entry, tlMapType), "Data Source (JSON List)");

  // Moving: the first child stays first, the second goes up.
  map().setFocusedRow(entry->child(0));
  w->bUpMap->click();
  EXPECT_EQ(cell(entry->child(0), tlMapTarget), "ID");
  map().setFocusedRow(entry->child(1));
  // The order goes from ID, NAME to NAME, ID; the earlier click on the first child left it
  // unchanged.
  w->bUpMap->click();
  EXPECT_EQ(cell(entry->child(0), tlMapTarget), "NAME");
}

}  // namespace
