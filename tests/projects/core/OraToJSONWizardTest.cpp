// The Oracle-to-JSON wizard's tree and builders against the SQLite-backed
// Oracle driver and its dictionary views.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/oracle/OraDriver.h"
#include "platform/oracle/TOraQuery.h"
#include "platform/oracle/TOraSession.h"
#include "projects/core/OraToJSONWizard.h"
#include "support/TestPaths.h"
#include "support/oracle/TSqliteOraDriver.h"

namespace {

using json = nlohmann::ordered_json;

// Serves both as the description the session is opened with and as the source connection expected
// back inside the built project. Members of an ordered_json keep their order, and comparisons of
// it count that order.
const json kOracle = {{"dbtype", "Oracle"}, {"user", "scott"}, {"password", "tiger"}, {"database", "ORCL"}};

// Each test gets its own folder, driver and schema. The tables cover a three-level chain (PARENT,
// CHILD, GRANDCHILD), a table referring to itself (NODE), a two-column key (HEAD with LINE and
// "Odd Name"), and small tables for column types.
class OraToJSONWizard : public ::testing::Test {
 protected:
  // The test driver must be installed before openWizardSession is called, since the session
  // connects through it. The driver it replaces is kept for TearDown.
  void SetUp() override {
    driver = std::make_shared<TSqliteOraDriver>(dir.path());
    previous = setOraDriver(driver);
    session = openWizardSession(kOracle);
    // Order matters here: a table comes after the one its foreign key names, and V_PARENT after
    // PARENT. NODE can refer to itself within its own statement.
    for (const char* sql : {
             "create table PARENT (ID NUMBER(10), NAME VARCHAR2(20), CREATED TIMESTAMP(6), BORN DATE, NOTE CLOB, "
             "constraint PK_PARENT primary key (ID))",
             "create table CHILD (CID NUMBER(10), PARENT_ID NUMBER(10), constraint PK_CHILD primary key (CID), "
             "constraint FK_CHILD_PARENT foreign key (PARENT_ID) references PARENT (ID))",
             "create table GRANDCHILD (GID NUMBER, CHILD_ID NUMBER, "
             "constraint FK_GC_CHILD foreign key (CHILD_ID) references CHILD (CID))",
             "create table NODE (ID NUMBER, UP_ID NUMBER, constraint PK_NODE primary key (ID), "
             "constraint FK_NODE_UP foreign key (UP_ID) references NODE (ID))",
             "create table HEAD (K1 NUMBER, K2 VARCHAR2(5), constraint PK_HEAD primary key (K1, K2))",
             "create table LINE (L NUMBER, H2 VARCHAR2(5), H1 NUMBER, "
             "constraint FK_LINE_HEAD foreign key (H1, H2) references HEAD (K1, K2))",
             "create table \"Odd Name\" (\"Head Key\" NUMBER, \"Line;No\" VARCHAR2(5), "
             "constraint \"fk odd\" foreign key (\"Head Key\", \"Line;No\") references HEAD (K1, K2))",
             "create table A (X FLOAT)", "create table B (Y RAW(16))", "create table C (Z LONG RAW)",
             "create table \"T$X\" (V ANYDATA)", "create view V_PARENT as select ID from PARENT"}) {
      TOraQuery q(session.get());
      q.setSQL(sql);
      q.ExecSQL();
    }
  }
  // The session goes first, so that it ends while the driver it was opened with is still
  // installed.
  void TearDown() override {
    session.reset();
    setOraDriver(previous);
  }

  // Captions of one level only: the direct children of the given row, or the top rows when parent
  // is null. Deeper levels need a further call with the child row.
  std::vector<std::string> captions(const GridRow* parent = nullptr) const {
    std::vector<std::string> list;
    const GridModel& t = tables.tree();
    const int n = parent ? parent->childCount() : t.topRowCount();
    for (int i = 0; i < n; ++i) list.push_back(tables.cell(parent ? parent->child(i) : t.topRow(i), tlMapTable));
    return list;
  }
  // The mapping entries' targets and types, as "target:type".
  static std::vector<std::string> targets(const json& children) {
    // An entry with target ID and type Number becomes "ID:Number". Each entry must have both
    // members as strings, because the lookup is on a const object and adds nothing.
    std::vector<std::string> list;
    for (const json& c : children) list.push_back(c["target"].get<std::string>() + ":" + c["targettype"].get<std::string>());
    return list;
  }

  // Declared first and so destroyed last, after the session and the driver that work in this
  // folder.
  rudo::test::TempDir dir;
  std::shared_ptr<TSqliteOraDriver> driver;
  std::shared_ptr<IOraDriver> previous;
  std::unique_ptr<TOraSession> session;
  TOraToJSONTables tables;
};

TEST_F(OraToJSONWizard, ListsTablesAndViewsSorted) {
  // Views stand among the tables in one sorted list, and "Odd Name" keeps its mixed case, sorting
  // between NODE and PARENT.
  EXPECT_EQ(readWizardTableNames(*session),
            (std::vector<std::string>{"A", "B", "C", "CHILD", "GRANDCHILD", "HEAD", "LINE", "NODE", "Odd Name",
                                      "PARENT", "T$X", "V_PARENT"}));
  // No connect happens in this test itself; this looks at the one SetUp made through
  // openWizardSession.
  EXPECT_EQ(driver->lastConnect().username, "scott");
  EXPECT_FALSE(driver->lastConnect().direct);
}

TEST_F(OraToJSONWizard, LevelZeroGivesTheChosenTablesWithTheirColumns) {
  // Level 0 means no child rows at all, even though CHILD has a foreign key to PARENT.
  tables.nestingLevel = 0;
  tables.addTables(*session, {"PARENT"});
  EXPECT_EQ(captions(), std::vector<std::string>{"PARENT"});
  EXPECT_EQ(tables.tree().topRow(0)->childCount(), 0);

  // The blanks around MongoDB are deliberate: the target type is expected trimmed further down.
  const json doc = tables.buildWizardProject(*session, kOracle, json{{"dbtype", " MongoDB "}, {"host", "h"}}, "c");
  // The loop gathers member names in document order, so the comparison fixes their order as well
  // as their presence.
  std::vector<std::string> keys;
  for (const auto& [key, value] : doc.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "vgGeneralProjectName", "vgGeneralProjectComment", "vgGeneralSourceFetchLimit",
                      "vgGeneralTargetDegree", "vgGeneralLoadNum", "vgGeneralIgnoreNulls", "vgGeneralDiscNum",
                      "vgGeneralLogFile", "vgGeneralDiscFile", "vgGeneralCategorySourceDB",
                      "vgGeneralCategoryTargetDB", "datasourcelist", "datatargetlist", "datamaplist"}));
  EXPECT_EQ(doc["vgGeneralCategorySourceDB"],
            (json{{"vgGeneralSourceDBType", "Oracle"}, {"vgGeneralSourceConn", kOracle}}));
  EXPECT_EQ(doc["vgGeneralCategoryTargetDB"]["vgGeneralTargetDBType"], "MongoDB");
  // The source name is the table name followed by the row's place among the top rows, counted from
  // 1: PARENT in the first row gives PARENT1. The target keeps the bare table name beside it.
  EXPECT_EQ(doc["datasourcelist"], json::parse(R"([{"name":"PARENT1","datasource":{"query":"select * from PARENT"}}])"));
  EXPECT_EQ(doc["datatargetlist"], json::parse(R"([{"name":"PARENT1","datatarget":"PARENT","saslpwd":""}])"));
  const json& entry = doc["datamaplist"][0];
  EXPECT_EQ(entry["target"], "PARENT1");
  EXPECT_EQ(entry["source"], "PARENT1");
  EXPECT_EQ(entry["targettype"], "Data Source (JSON List)");
  // Types follow the column type: NUMBER(10) gives Number and DATE gives DateTime, but
  // TIMESTAMP(6) gives String and CLOB gives Binary.
  EXPECT_EQ(targets(entry["children"]), (std::vector<std::string>{"ID:Number", "NAME:String", "CREATED:String",
                                                                   "BORN:DateTime", "NOTE:Binary"}));
  // A column's source is the data source name, a dot and the column name, so it depends on the
  // numbering of the rows.
  EXPECT_EQ(entry["children"][1]["source"], "PARENT1.NAME");
}

TEST_F(OraToJSONWizard, LevelOneNestsTheChildTableAfterTheColumns) {
  // The nesting level is left at its initial value, which gives one level: CHILD appears, but
  // GRANDCHILD below it does not.
  tables.addTables(*session, {"PARENT"});
  GridRow* parent = tables.tree().topRow(0);
  ASSERT_EQ(captions(parent), std::vector<std::string>{"CHILD (FK_CHILD_PARENT)"});
  // The constraint name is also kept in a cell of its own, so two foreign keys from one table
  // could be told apart without reading the caption.
  EXPECT_EQ(tables.cell(parent->child(0), tlMapColumn2), "FK_CHILD_PARENT");
  EXPECT_EQ(parent->child(0)->childCount(), 0);

  const json doc = tables.buildWizardProject(*session, kOracle, json::object(), "c");
  // A child's query ties it to its parent row: the foreign key column PARENT_ID stands on the
  // left, and the referenced column ID becomes the bind variable :ID.
  EXPECT_EQ(doc["datasourcelist"], json::parse(R"([
    {"name":"PARENT1","datasource":{"query":"select * from PARENT"}},
    {"name":"CHILD_FK_CHILD_PARENT_1","datasource":{"query":"select * from CHILD where PARENT_ID = :ID"}}])"));
  EXPECT_EQ(tables.cell(parent->child(0), tlMapColumn1), "CHILD_FK_CHILD_PARENT_1");
  // Just the chosen table gets a target. The child table is written inside the parent's documents,
  // so it has a source and a map entry but no target.
  EXPECT_EQ(doc["datatargetlist"].size(), 1u);
  const json& children = doc["datamaplist"][0]["children"];
  // PARENT's five columns come first, which puts the nested table at index 5.
  EXPECT_EQ(targets(children),
            (std::vector<std::string>{"ID:Number", "NAME:String", "CREATED:String", "BORN:DateTime", "NOTE:Binary",
                                      "CHILD_FK_CHILD_PARENT_1:Data Source (JSON List)"}));
  EXPECT_EQ(children[5]["source"], "CHILD_FK_CHILD_PARENT_1");
  EXPECT_EQ(targets(children[5]["children"]), (std::vector<std::string>{"CID:Number", "PARENT_ID:Number"}));
  EXPECT_EQ(children[5]["children"][0]["source"], "CHILD_FK_CHILD_PARENT_1.CID");
}

TEST_F(OraToJSONWizard, NestingStopsAtTheLevelAndASelfReferenceRepeatsOncePerLevel) {
  tables.nestingLevel = 2;
  tables.addTables(*session, {"NODE", "PARENT"});
  // Tables added in one call stand in reverse order, so PARENT is row 0 and NODE row 1.
  ASSERT_EQ(captions(), (std::vector<std::string>{"PARENT", "NODE"}));
  GridRow* child = tables.tree().topRow(0)->child(0);
  EXPECT_EQ(captions(child), std::vector<std::string>{"GRANDCHILD (FK_GC_CHILD)"});
  EXPECT_EQ(child->child(0)->childCount(), 0);
  GridRow* node = tables.tree().topRow(1);
  ASSERT_EQ(captions(node), std::vector<std::string>{"NODE (FK_NODE_UP)"});
  ASSERT_EQ(captions(node->child(0)), std::vector<std::string>{"NODE (FK_NODE_UP)"});
  // NODE refers to itself, so nothing but the level ends its chain: the top row, one NODE below
  // it, one below that, and then no more.
  EXPECT_EQ(node->child(0)->child(0)->childCount(), 0);

  // Sources come depth first, a parent before its children and a whole subtree before the next top
  // row. That is why GRANDCHILD precedes NODE2.
  const json sources = tables.buildWizardDataSources(*session);
  std::vector<std::string> names;
  for (const json& s : sources) names.push_back(s["name"].get<std::string>() + " | " + s["datasource"]["query"].get<std::string>());
  // A top row's number counts among the top rows, a child's number within its own parent. Both
  // nested NODE rows are first children, so both get the name NODE_FK_NODE_UP_1.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "PARENT1 | select * from PARENT",
                       "CHILD_FK_CHILD_PARENT_1 | select * from CHILD where PARENT_ID = :ID",
                       "GRANDCHILD_FK_GC_CHILD_1 | select * from GRANDCHILD where CHILD_ID = :CID",
                       "NODE2 | select * from NODE",
                       "NODE_FK_NODE_UP_1 | select * from NODE where UP_ID = :ID",
                       "NODE_FK_NODE_UP_1 | select * from NODE where UP_ID = :ID",
                   }));
}

TEST_F(OraToJSONWizard, TablesChosenAtOnceComeInReverseAndNamesFollowTheTree) {
  tables.addTables(*session, {"A", "B", "C", "T$X"});
  EXPECT_EQ(captions(), (std::vector<std::string>{"T$X", "C", "B", "A"}));
  // Numbers are given by place in the tree, not by the order asked for: A was named first but
  // stands last, and becomes A4.
  const json doc = tables.buildWizardProject(*session, kOracle, json::object(), "c");
  EXPECT_EQ(doc["datasourcelist"], json::parse(R"([
    {"name":"T$X1","datasource":{"query":"select * from T$X"}},
    {"name":"C2","datasource":{"query":"select * from C"}},
    {"name":"B3","datasource":{"query":"select * from B"}},
    {"name":"A4","datasource":{"query":"select * from A"}}])"));
  // The dollar sign is dropped from the target name alone; the source name and the query keep T$X.
  EXPECT_EQ(doc["datatargetlist"][0], json::parse(R"({"name":"T$X1","datatarget":"TX","saslpwd":""})"));
  std::vector<std::string> types;
  // Each of these tables has one column, so the first entry is enough. The order is again that of
  // the tree: ANYDATA, LONG RAW, RAW, FLOAT.
  for (const json& e : doc["datamaplist"]) types.push_back(targets(e["children"])[0]);
  EXPECT_EQ(types, (std::vector<std::string>{"V:Binary", "Z:Binary", "Y:Binary", "X:Number"}));
}

TEST_F(OraToJSONWizard, ListedTablesHiddenOrNotAreNotAddedAgainAndHiddenNodesAreSkipped) {
  tables.addTables(*session, {"PARENT", "A"});
  tables.hideNodes({tables.tree().topRow(1)});  // PARENT
  // The lookup ignores letter case and also finds rows that are hidden.
  EXPECT_TRUE(tables.isTableListed("parent"));
  // The call returns the rows it added, so an empty result means that both names were already
  // listed.
  EXPECT_TRUE(tables.addTables(*session, {"PARENT", "a"}).empty());
  EXPECT_EQ(tables.tree().topRowCount(), 2);
  EXPECT_TRUE(tables.hasVisibleTable());

  tables.addTables(*session, {"B"});
  const json doc = tables.buildWizardProject(*session, kOracle, json::object(), "c");
  // Hidden PARENT still holds place 2, so B, added after it, is named B3 and not B2. Hiding a row
  // thus never renames the others here.
  EXPECT_EQ(doc["datasourcelist"], json::parse(R"([
    {"name":"A1","datasource":{"query":"select * from A"}},
    {"name":"B3","datasource":{"query":"select * from B"}}])"));
  EXPECT_EQ(doc["datamaplist"].size(), 2u);

  // Rows 0 and 2 are A and B; with PARENT hidden before, no visible table is left.
  tables.hideNodes({tables.tree().topRow(0), tables.tree().topRow(2)});
  EXPECT_FALSE(tables.hasVisibleTable());
  // Clearing also forgets the hidden rows, which is what lets PARENT be added again.
  tables.clear();
  EXPECT_FALSE(tables.isTableListed("PARENT"));
  EXPECT_EQ(tables.addTables(*session, {"PARENT"}).size(), 1u);
}

TEST_F(OraToJSONWizard, HiddenChildTablesAreLeftOutButKeepTheirPlace) {
  tables.nestingLevel = 1;
  tables.addTables(*session, {"HEAD"});
  GridRow* head = tables.tree().topRow(0);
  ASSERT_EQ(captions(head), (std::vector<std::string>{"LINE (FK_LINE_HEAD)", "Odd Name (fk odd)"}));
  // LINE declares H2 before H1, while its constraint lists H1, H2 against K1, K2. Pairing by the
  // table's column order would bind H2 to :K1, so the constraint's order has to be used.
  json sources = tables.buildWizardDataSources(*session);
  // Key columns pair by position; names that are no plain identifiers are quoted.
  EXPECT_EQ(sources[1]["datasource"]["query"], "select * from LINE where H1 = :K1 and H2 = :K2");
  // Quotes belong to the SQL text only. The source name is built from the raw table and constraint
  // names, blanks included.
  EXPECT_EQ(sources[2]["name"], "Odd Name_fk odd_2");
  EXPECT_EQ(sources[2]["datasource"]["query"],
            R"(select * from "Odd Name" where "Head Key" = :K1 and "Line;No" = :K2)");

  tables.hideNodes({head->child(0)});
  sources = tables.buildWizardDataSources(*session);
  // Two sources remain, HEAD and "Odd Name". The second keeps its number 2 although LINE, number
  // 1, is hidden.
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[1]["name"], "Odd Name_fk odd_2");
  // The map must use the same names as the data sources, since its entries refer to them by name.
  const json map = tables.buildWizardMap(*session);
  EXPECT_EQ(targets(map[0]["children"]),
            (std::vector<std::string>{"K1:Number", "K2:String", "Odd Name_fk odd_2:Data Source (JSON List)"}));
}

TEST_F(OraToJSONWizard, ADictionaryFailureReachesTheCaller) {
  // Both calls read the dictionary through the closed session. The error has to come out as an
  // exception, so that it can't be taken for a schema without tables.
  session->Disconnect();
  EXPECT_THROW(tables.addTables(*session, {"PARENT"}), EOraError);
  EXPECT_THROW(readWizardTableNames(*session), EOraError);
}

TEST(OraToJSONWizardText, TypesIdentifiersCaptionsAndConnections) {
  // Names are matched exactly and anything unknown becomes String. That holds for lower-case
  // "number", for INTEGER and for an empty type.
  const std::pair<const char*, const char*> types[] = {
      {"FLOAT", "Number"},     {"NUMBER", "Number"},  {"DATE", "DateTime"},     {"BLOB", "Binary"},
      {"CLOB", "Binary"},      {"LONG", "Binary"},    {"LONG RAW", "Binary"},   {"RAW", "Binary"},
      {"NCLOB", "Binary"},     {"ANYDATA", "Binary"}, {"VARCHAR2", "String"},   {"TIMESTAMP(6)", "String"},
      {"number", "String"},    {"INTEGER", "String"}, {"", "String"}};
  for (const auto& [type, target] : types) EXPECT_EQ(oraTargetType(type), target) << type;

  // A name stays bare when it starts with an upper-case letter and goes on with upper-case
  // letters, digits, $ or #. Lower case, a leading underscore or a blank leads to quotes.
  EXPECT_EQ(oraIdentifier("EMP$HIST#2"), "EMP$HIST#2");
  EXPECT_EQ(oraIdentifier("emp"), "\"emp\"");
  EXPECT_EQ(oraIdentifier("_X"), "\"_X\"");
  EXPECT_EQ(oraIdentifier("A B"), "\"A B\"");
  // A quote inside the name is doubled, which keeps the rest of the name within the identifier.
  EXPECT_EQ(oraIdentifier("X\"; drop"), "\"X\"\"; drop\"");
  // Reserved words are quoted although their letters are plain. The whole word has to match, so
  // ORDERS stays bare.
  EXPECT_EQ(oraIdentifier("ORDER"), "\"ORDER\"");
  EXPECT_EQ(oraIdentifier("LEVEL"), "\"LEVEL\"");
  EXPECT_EQ(oraIdentifier("ORDERS"), "ORDERS");

  // The caption is trimmed and cut before the bracketed constraint name; a top row's caption has
  // no bracket and is just trimmed.
  EXPECT_EQ(tableNameFromCaption(" CHILD (FK_CHILD_PARENT)"), "CHILD");
  EXPECT_EQ(tableNameFromCaption(" EMP "), "EMP");

  // Seven rows, four of them usable: one Oracle source and three targets. Cassandra is not offered
  // as a target, text that is not JSON is skipped, and so is "[1]", which is valid JSON but no
  // object.
  const std::vector<TConnListRow> rows = {
      {"", "", "Oracle", "", R"({"dbtype":"Oracle","user":"scott","password":"x","database":"db:1521:ORCL"})"},
      {"", "", "MongoDB", "", R"({"dbtype":"MongoDB","host":"m1","port":27017,"database":"d"})"},
      {"", "", "Cassandra", "", R"({"dbtype":"Cassandra","host":"c1","port":9160})"},
      {"", "", "CouchDB", "", R"({"dbtype":"CouchDB","host":"c2","port":" 5984 ","database":" db1 "})"},
      {"", "", "Oracle", "", "not json"},
      {"", "", "Couchbase", "", R"({"dbtype":"Couchbase","host":"c3","port":8091,"database":"default"})"},
      {"", "", "MongoDB", "", "[1]"},
  };
  const TWizardConnections c = wizardConnections(rows);
  ASSERT_EQ(c.sources.size(), 1u);
  EXPECT_EQ(c.sources[0].text, "scott@db:1521:ORCL");
  // The parsed description travels with the display text, password included, so a chosen entry can
  // be connected without going back to the list.
  EXPECT_EQ(c.sources[0].description["password"], "x");
  std::vector<std::string> targets;
  for (const auto& t : c.targets) targets.push_back(t.text);
  // The port may be a number or a string with blanks around it. CouchDB and Couchbase show their
  // database after "@", while MongoDB's "d" is left out.
  EXPECT_EQ(targets, (std::vector<std::string>{"MongoDB: m1:27017", "CouchDB: c2:5984@db1",
                                               "Couchbase: c3:8091@default"}));
  // A result of 0 from rfind with start 0 means that the text begins with this prefix. What
  // follows it is not checked.
  EXPECT_EQ(wizardProjectComment().rfind("Auto created by wizard on ", 0), 0u);
}

}  // namespace
