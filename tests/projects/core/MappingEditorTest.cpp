// The mapping tree editor's rules, with Oracle sources and targets through the
// SQLite-backed test driver.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ProjectTestSupport.h"
#include "access/bson/BSONItem.h"
#include "access/bson/BSONObject.h"
#include "access/connect/Connectors.h"
#include "platform/oracle/OraDriver.h"
#include "platform/oracle/TOraQuery.h"
#include "platform/oracle/TOraSession.h"
#include "projects/core/MappingEditor.h"
#include "projects/core/MappingFields.h"
#include "support/TestPaths.h"
#include "support/oracle/TSqliteOraDriver.h"

namespace {

using List = std::vector<std::string>;
using project_test::addRow;
// The table setup, the catalog connections and the row document test share this one connection
// string, so what SetUp creates is what the editor later reads.
const std::string kOracle = R"({"dbtype":"Oracle","user":"scott","password":"tiger","database":"ORCL"})";

// Building the JSON with the library rather than by hand keeps quotes or backslashes in a query
// correctly escaped.
std::string oracleSource(const std::string& query) { return nlohmann::json{{"query", query}}.dump(); }

// Each test gets a fresh project with two data sources and two data targets, but no mapping
// entries and no database kinds. A test calls sides() first to choose the kinds, then drives the
// editor and reads the outcome back from project.map().
class MappingEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    driver = std::make_shared<TSqliteOraDriver>(dir.path());
    // setOraDriver hands back the driver it replaces. It is kept so TearDown can restore it for
    // whatever runs next in the process. The exec calls below need the new driver already in
    // place.
    previous = setOraDriver(driver);
    exec("create table PEOPLE (ID NUMBER NOT NULL, NAME VARCHAR2(20), FIRST_NAME VARCHAR2(20))");
    exec("insert into PEOPLE (ID, NAME, FIRST_NAME) values (1, 'Doe', 'Jane')");
    exec("create table ORDERS (ORDER_ID NUMBER NOT NULL, TOTAL NUMBER)");
    exec("create table TARGET_T (ID NUMBER NOT NULL, NAME VARCHAR2(20))");
    // B_DS goes in before A_DS on purpose: an editor that picked the first row instead of the
    // first name would fail the tests. It also means that topRow(1) of the data sources is A_DS.
    addRow(project.ds(), {"B_DS", oracleSource("select ORDER_ID, TOTAL from ORDERS").c_str()});
    addRow(project.ds(), {"A_DS", oracleSource("select * from PEOPLE").c_str()});
    addRow(project.dt(), {"DT1", "TARGET_T"});
    addRow(project.dt(), {"DT2", "OTHER"});
  }
  void TearDown() override {
    // Both connections were opened under the test driver, so they are released before the previous
    // one comes back.
    src.release();
    trg.release();
    setOraDriver(previous);
  }
  // Runs one statement in a session of its own. ASSERT_TRUE leaves only this helper on failure, so
  // the calling test or SetUp carries on with the failure recorded.
  void exec(const std::string& sql) {
    std::unique_ptr<TOraSession> session = openOracleSession(kOracle, false);
    ASSERT_TRUE(session);
    TOraQuery q(session.get());
    q.setSQL(sql);
    q.ExecSQL();
  }
  // Source and target kinds; Oracle sides get their catalog connection.
  void sides(const std::string& source, const std::string& target) {
    // May be called again within a test to switch kinds. It leaves the mapping tree alone, and it
    // does not close a connection when a side moves away from Oracle.
    project.setValue("vgGeneralSourceDBType", source);
    project.setValue("vgGeneralSourceConn", source == "JSON File" ? "/in.jsn" : kOracle);
    project.setValue("vgGeneralTargetDBType", target);
    // Kinds other than Oracle and JSON File get a made-up connection text with just their dbtype
    // and a database name. For Oracle this value is replaced a few lines down.
    project.setValue("vgGeneralTargetConn",
                     target == "JSON File" ? "/out.jsn" : R"({"dbtype":")" + target + R"(","database":"db"})");
    if (source == "Oracle") src.open("Oracle", kOracle, false, nullptr);
    if (target == "Oracle") {
      project.setValue("vgGeneralTargetConn", kOracle);
      trg.open("Oracle", kOracle, false, nullptr);
    }
  }
  static std::string cell(const GridRow* node, int column) {
    const Variant& v = node->value(column);
    // The marker makes an empty cell visible in the joined node texts, so "no source" cannot be
    // mistaken for a missing separator.
    return cellEmpty(v) ? "<null>" : v.asString();
  }
  // A node as "target|source|type".
  static std::string node(const GridRow* n) {
    return cell(n, tlMapTarget) + "|" + cell(n, tlMapSource) + "|" + cell(n, tlMapType);
  }
  static List children(const GridRow* n) {
    List list;
    for (int i = 0; i < n->childCount(); ++i) list.push_back(node(n->child(i)));
    return list;
  }
  GridRow* entry(int i) const { return project.map().topRow(i); }
  // Focuses a node as a view does.
  void select(GridRow* n) {
    // Moving the grid's focus and telling the editor about it are separate steps. Tests that
    // merely need a node for a command to act on call setFocusedRow alone.
    project.map().setFocusedRow(n);
    editor.userFocusChanged(n);
  }

  // Members are built in this order and destroyed in reverse. The directory precedes the driver
  // that works in it, and the editor comes last because its initializer uses the project and both
  // connections.
  rudo::test::TempDir dir;
  std::shared_ptr<TSqliteOraDriver> driver;
  std::shared_ptr<IOraDriver> previous;
  ProjectModel project;
  TCatalogConnections src, trg;
  TMappingEditor editor{project, src, trg};
};

TEST_F(MappingEditor, FirstEntryOfAnOracleTargetTakesItsColumnsWithMatchingFields) {
  sides("Oracle", "Oracle");
  // The editor's commands return an empty string on success and the text to show the user on
  // refusal.
  EXPECT_EQ(editor.addTarget(), "");
  ASSERT_EQ(project.map().topRowCount(), 1);
  // The alphabetically first data source, the first data target, the
  // table's columns without "(*)", each with the first field containing its
  // name: NAME takes A_DS.FIRST_NAME before A_DS.NAME.
  EXPECT_EQ(node(entry(0)), "DT1|A_DS|Data Source (JSON List)");
  EXPECT_EQ(children(entry(0)), (List{"ID|A_DS.ID|String", "NAME|A_DS.FIRST_NAME|String"}));
  // The field list is sorted by name, not in table order (ID, NAME, FIRST_NAME). That sorting is
  // why FIRST_NAME is met before NAME when a column looks for its field.
  EXPECT_EQ(editor.fieldItems, (List{"A_DS.FIRST_NAME", "A_DS.ID", "A_DS.NAME"}));
  EXPECT_TRUE(editor.changed);
  EXPECT_EQ(editor.typeItems.size(), 10u) << "no \"Linked Data\" for an Oracle target";

  // Columns are kept: no rename, no removal, no nesting; add appends an entry.
  GridRow* id = entry(0)->child(0);
  project.map().setFocusedRow(id);
  EXPECT_EQ(editor.validateTarget(id, std::string("KEY")), "You cannot change column name.");
  // Validating the unchanged name must pass, otherwise leaving the cell without an edit would be
  // refused.
  EXPECT_EQ(editor.validateTarget(id, std::string("ID")), "");
  // Neither command reports anything here; the unchanged child count below is the evidence that
  // both did nothing.
  editor.remove();
  editor.addAttribute();
  EXPECT_EQ(entry(0)->childCount(), 2);
  EXPECT_EQ(editor.addTarget(), "");
  EXPECT_EQ(project.map().topRowCount(), 2);

  // A target that is no data target: the attributes go, none come.
  project.map().setValue(entry(0), tlMapTarget, Variant(std::string("nothing")));
  // targetChanged takes no node, so the edited entry has to be focused before the call.
  project.map().setFocusedRow(entry(0));
  editor.targetChanged();
  EXPECT_EQ(entry(0)->childCount(), 0);
}

// No target connection is opened for CouchDB, so the attributes come from the source side:
// A_DS.ORDER_ID gives an attribute ORDER_ID with the data source prefix removed.
TEST_F(MappingEditor, WithoutTargetColumnsTheRootSourceFieldsBecomeAttributes) {
  sides("Oracle", "CouchDB");
  // The root data source's query returns no row: its columns still count.
  project.ds().setValue(project.ds().topRow(1), tlDSJSON, Variant(oracleSource("select * from ORDERS")));
  EXPECT_EQ(editor.addTarget(), "");
  EXPECT_EQ(node(entry(0)), "DT1|A_DS|Data Source (JSON List)");
  EXPECT_EQ(children(entry(0)), (List{"ORDER_ID|A_DS.ORDER_ID|String", "TOTAL|A_DS.TOTAL|String"}));

  // Two data sources on a nested attribute: its children see both field
  // lists, each under its own name.
  GridRow* nested = addRow(project.map(), {"items", "A_DS, B_DS", "Data Source (JSON List)"}, entry(0));
  // nullptr leaves the source cell empty.
  GridRow* leaf = addRow(project.map(), {"x", nullptr, "String"}, nested);
  select(leaf);
  editor.initSourcePopup();
  EXPECT_EQ(editor.fieldItems, (List{"A_DS.ORDER_ID", "A_DS.TOTAL", "B_DS.ORDER_ID", "B_DS.TOTAL"}));
  // The cache serves the siblings; another parent empties it.
  project.map().setValue(leaf, tlMapSource, Variant(std::string("B_DS.TOTAL")));
  GridRow* sibling = addRow(project.map(), {"y", "B_DS.TOTAL", "String"}, nested);
  // No popup call comes before the next check: the four fields are still those loaded for the
  // leaf, because both nodes have the same parent.
  select(sibling);
  EXPECT_EQ(editor.fieldItems.size(), 4u);
  editor.initSourcePopup();
  // Opening the popup also preselects the field the focused node already uses.
  EXPECT_EQ(editor.selectedField, "B_DS.TOTAL");
  // This node's parent is the entry, not the nested attribute, so the fields loaded for A_DS and
  // B_DS no longer apply.
  select(entry(0)->child(0));
  EXPECT_TRUE(editor.fieldItems.empty());
}

TEST_F(MappingEditor, CouchbaseIdAndHBaseRowkeyAreProtected) {
  sides("Oracle", "Couchbase");
  EXPECT_EQ(editor.addTarget(), "");
  // The one generated attribute is "id" in lower case, yet it finds A_DS.ID because the field
  // search ignores case.
  EXPECT_EQ(children(entry(0)), (List{"id|A_DS.ID|String"}));
  GridRow* id = entry(0)->child(0);
  project.map().setFocusedRow(id);
  editor.remove();
  EXPECT_EQ(entry(0)->childCount(), 1);
  EXPECT_EQ(editor.validateTarget(id, std::string("key")), "You cannot change id attribute name.");
  // The refusal concerns this attribute only; other Couchbase attributes may be nested, as the
  // validation table further down shows.
  EXPECT_EQ(editor.validateType(id, std::string("Data Source (JSON Object)")),
            "Nested objects or lists are not supported for this attribute.");
  // A field chosen for "id" keeps the name.
  editor.fieldChosen("A_DS.NAME");
  EXPECT_EQ(node(id), "id|A_DS.NAME|String");

  // HBase: "rowkey" stays; add with an attribute focused appends a sibling.
  sides("Oracle", "HBase");
  // The Couchbase entry is still in the tree, so this root is a second top entry and is reached
  // through its own pointer rather than entry(0).
  GridRow* root = addRow(project.map(), {"DT1", "A_DS", "Data Source (JSON List)"});
  // The padding and capitals check that the protected name is recognised after trimming and
  // without regard to case.
  GridRow* rowkey = addRow(project.map(), {" ROWKEY ", "A_DS.ID", "String"}, root);
  project.map().setFocusedRow(rowkey);
  editor.remove();
  EXPECT_EQ(root->childCount(), 1);
  EXPECT_EQ(editor.addTarget(), "");
  EXPECT_EQ(root->childCount(), 2);
  EXPECT_EQ(node(root->child(1)), "<null>|A_DS.FIRST_NAME|String") << "no name derived for an HBase column";
  // This succeeds only because addTarget moved the focus to the new sibling. With "rowkey" still
  // focused, remove would change nothing and the count would stay 2.
  editor.remove();
  EXPECT_EQ(root->childCount(), 1);
}

TEST_F(MappingEditor, MongoDBAttributesBecomeNestedSourcesAndKeepTheChosenType) {
  sides("Oracle", "MongoDB");
  // Without a MongoDB catalog connection the entry gets no attributes.
  EXPECT_EQ(editor.addTarget(), "");
  EXPECT_EQ(entry(0)->childCount(), 0);
  EXPECT_EQ(editor.typeItems.back(), "Linked Data");
  // Each pass leaves its attribute in the tree, so the entry holds two children after the loop and
  // the next one added is child(2).
  for (const char* type : {"Data Source (JSON List)", "Data Source (JSON Object)"}) {
    SCOPED_TRACE(type);
    GridRow* attribute = addRow(project.map(), {"plain", "A_DS.NAME", "String"}, entry(0));
    select(attribute);
    project.map().setValue(attribute, tlMapType, Variant(std::string(type)));
    editor.typeChanged();
    // A nested type needs a data source rather than a field: A_DS.NAME is cut to A_DS, and the
    // attribute "plain" takes that name too.
    EXPECT_EQ(node(attribute), std::string("A_DS|A_DS|") + type);
    EXPECT_EQ(children(attribute), (List{"FIRST_NAME|A_DS.FIRST_NAME|String"}));
    EXPECT_EQ(project.map().focusedRow(), attribute->child(0));
    // Back to a value type: the children go, the source follows the fields.
    select(attribute);
    project.map().setValue(attribute, tlMapType, Variant(std::string("Number")));
    editor.typeChanged();
    EXPECT_EQ(attribute->childCount(), 0);
    // The original A_DS.NAME is not restored; the attribute gets the first field of the sorted
    // list.
    EXPECT_EQ(cell(attribute, tlMapSource), "A_DS.FIRST_NAME");
  }
  // The nested-attribute command on the entry: a child named after its field.
  select(entry(0));
  editor.addAttribute();
  EXPECT_EQ(node(entry(0)->child(2)), "FIRST_NAME|A_DS.FIRST_NAME|String");
  // A new source empties the sources of the entry's leaves only.
  addRow(project.map(), {"deep", "A_DS.ID", "String"}, entry(0)->child(0));
  project.map().setFocusedRow(entry(0));
  editor.sourceChanged();
  EXPECT_EQ(cell(entry(0)->child(2), tlMapSource), "<null>");
  EXPECT_EQ(cell(entry(0)->child(0), tlMapSource), "A_DS.FIRST_NAME") << "a node with children keeps its source";
}

// The refusals are checked in order: with neither sources nor targets the message names the
// sources, and the targets are mentioned only once a source exists.
TEST_F(MappingEditor, CommandsRefuseWithTheirTextsAndMoveAmongSiblings) {
  sides("Oracle", "JSON File");
  ProjectModel empty;
  TMappingEditor bare(empty, src, trg);
  empty.setValue("vgGeneralSourceDBType", "Oracle");
  empty.setValue("vgGeneralTargetDBType", "Oracle");
  EXPECT_EQ(bare.addTarget(), "No data sources created.");
  addRow(empty.ds(), {"DS", "{}"});
  EXPECT_EQ(bare.addTarget(), "No data targets created.");

  project.dt().clearRows();
  addRow(project.dt(), {"JSON File", "/out.jsn"});
  EXPECT_EQ(editor.addTarget(), "");
  EXPECT_EQ(node(entry(0)), "JSON File|A_DS|Data Source (JSON List)");
  EXPECT_EQ(entry(0)->childCount(), 0) << "no attributes generated for a JSON file";
  EXPECT_EQ(editor.addTarget(), "Only one target JSON file is supported.");

  GridRow* root = entry(0);
  for (const char* name : {"a", "b", "c"}) addRow(project.map(), {name, nullptr, "String"}, root);
  // Joins the children's target names in tree order, read afresh on every call, so one short
  // string shows the effect of a move.
  auto order = [&] {
    std::string s;
    for (int i = 0; i < root->childCount(); ++i) s += cell(root->child(i), tlMapTarget);
    return s;
  };
  project.map().setFocusedRow(root->child(0));
  // The first child cannot move up and the last cannot move down; both calls leave the order as it
  // is.
  editor.moveUp();
  EXPECT_EQ(order(), "abc");
  editor.moveDown();
  EXPECT_EQ(order(), "bac");
  project.map().setFocusedRow(root->child(2));
  editor.moveDown();
  EXPECT_EQ(order(), "bac");
  editor.moveUp();
  EXPECT_EQ(order(), "bca");
  // Focus travels with the moved node "c", now at index 1, so the following remove deletes "c" and
  // leaves "ba".
  EXPECT_EQ(project.map().focusedRow(), root->child(1));
  editor.remove();
  EXPECT_EQ(order(), "ba");
  EXPECT_TRUE(editor.canClear());
  editor.clear();
  EXPECT_FALSE(editor.canClear());
}

// When several checks refuse, the later text wins. A blank name gives "Target name is not
// specified." for MongoDB, but for an Oracle column the rename check also refuses and its text is
// returned.
TEST_F(MappingEditor, ValidationsShowTheLastRefusingCheck) {
  struct Case {
    const char* source;
    const char* target;
    // true validates the top entry, false a child attribute below it.
    bool root;
    // Also selects which of the three validators is called.
    int column;
    const char* current;  // the node's value of the column
    const char* value;    // nullptr: no value
    const char* message;
  };
  const Case cases[] = {
      {"Oracle", "MongoDB", false, tlMapTarget, "a", "  ", "Target name is not specified."},
      {"Oracle", "MongoDB", false, tlMapTarget, "a", "b", ""},
      {"Oracle", "Cassandra", false, tlMapTarget, "a", "b", "You cannot change column name."},
      {"Oracle", "Oracle", false, tlMapTarget, "a", " ", "You cannot change column name."},
      {"Oracle", "Oracle", true, tlMapTarget, "DT1", "DT2", ""},
      {"Oracle", "Couchbase", false, tlMapTarget, "ID", "key", "You cannot change id attribute name."},
      {"Oracle", "Couchbase", false, tlMapTarget, "name", "key", ""},
      {"Oracle", "MongoDB", true, tlMapSource, "A_DS", nullptr, "Root data source is not specified."},
      {"Oracle", "MongoDB", true, tlMapSource, "A_DS", "A_DS,B_DS", "Only one root data source is supported."},
      {"Oracle", "MongoDB", false, tlMapSource, "A_DS", "A_DS,B_DS", ""},
      {"Oracle", "MongoDB", true, tlMapType, "Data Source (JSON List)", "String",
       "Unable to change root data target type."},
      {"Oracle", "HBase", false, tlMapType, "String", "Data Source (JSON Object)",
       "Nested objects or lists are not supported for this database type: HBase"},
      {"Oracle", "Cassandra", false, tlMapType, "String", "Data Source (JSON List)",
       "Nested objects or lists are not supported for this database type: Cassandra"},
      {"Oracle", "Couchbase", false, tlMapType, "String", "Data Source (JSON List)", ""},
      {"JSON File", "MongoDB", false, tlMapType, "String", "JSON from XML",
       "This data type is not supported for JSON File."},
      {"JSON File", "MongoDB", false, tlMapType, "String", "Linked Data", ""},
      // Both checks refuse; the later one's text is shown, the cell is set back.
      {"JSON File", "MongoDB", true, tlMapType, "Data Source (JSON List)", "JSON Object",
       "This data type is not supported for JSON File."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + c.current + " -> " + (c.value ? c.value : "null"));
    // Cases share one project, so the tree is emptied to keep nodes of the previous case out.
    project.map().clearRows();
    sides(c.source, c.target);
    GridRow* root = addRow(project.map(), {"DT1", "A_DS", "Data Source (JSON List)"});
    GridRow* n = c.root ? root : addRow(project.map(), {"a", "A_DS.ID", "String"}, root);
    // Overwrites what addRow stored, so a case can start from a special name such as "ID" for
    // Couchbase.
    project.map().setValue(n, c.column, Variant(std::string(c.current)));
    // A null pointer must become nullopt, since a std::string cannot be built from it.
    const std::optional<std::string> value = c.value ? std::optional<std::string>(c.value) : std::nullopt;
    const std::string message = c.column == tlMapTarget   ? editor.validateTarget(n, value)
                                : c.column == tlMapSource ? editor.validateSource(n, value)
                                                          : editor.validateType(n, value);
    EXPECT_EQ(message, c.message);
    if (c.root && c.column == tlMapType) { EXPECT_EQ(cell(n, tlMapType), "Data Source (JSON List)"); }
  }
}

TEST_F(MappingEditor, LookupsAndTheOracleRowDocument) {
  // Names match whole, after trimming and ignoring case, so "DT" does not match DT1 and an empty
  // name matches nothing.
  EXPECT_TRUE(isDataTargetName(project, " dt1 "));
  EXPECT_FALSE(isDataTargetName(project, "DT"));
  EXPECT_FALSE(isDataTargetName(project, ""));
  const List fields = {"DS1.FIRST_NAME", "DS1.NAME"};
  EXPECT_EQ(findFieldContaining(fields, "name"), 0);
  EXPECT_EQ(findFieldContaining(fields, "NAME"), 0);
  EXPECT_EQ(findFieldContaining(fields, "id"), -1);
  // An empty search text finds no field, although a plain substring search would match the first
  // one.
  EXPECT_EQ(findFieldContaining(fields, ""), -1);

  std::unique_ptr<TOraSession> session = openOracleSession(kOracle, false);
  // The query is declared after its session and so is destroyed before it.
  TOraQuery q(session.get());
  q.setSQL("select ID, NAME, null as GONE from PEOPLE");
  q.Open();
  IBSONObject start = TBSONObject::NewFrom("kept", Variant(1));
  IBSONObject doc = oracleRowToDocument("P", &q, true, start);
  List names;
  for (int i = 0; i < doc->Count(); ++i) names.push_back(doc->GetItem(i)->Name());
  // The order reads as if each column were put in front of what is there: ID before "kept", then
  // NAME before ID. GONE is null and skipped.
  EXPECT_EQ(names, (List{"P.NAME", "P.ID", "kept"})) << "export form; nulls ignored on request";
  EXPECT_EQ(doc->Find("P.NAME")->Value().asString(), "Doe");
  EXPECT_EQ(oracleRowToDocument("", &q, false)->Count(), 3) << "nulls kept";
  q.Close();
  EXPECT_EQ(oracleRowToDocument("", &q, false)->Count(), 0) << "a closed query adds nothing";
}

}  // namespace
