// The rules of the general settings, data sources and data targets that need
// no window.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ProjectTestSupport.h"
#include "projects/core/ProjectConnections.h"

namespace {

using json = nlohmann::ordered_json;
using project_test::addRow;
using List = std::vector<std::string>;

// Fills the cells in list order with the fourth left empty; the description is the cell that the
// tests read back through colConnectionJSON.
TConnListRow listRow(const std::string& host, const std::string& port, const std::string& type,
                     const std::string& description) {
  return {host, port, type, "", description};
}

// Oracle has no port, so its choice reads "Oracle scott@ORCL" without a colon, while Couchbase
// reads "Couchbase cb1:8091". MongoDB is a valid description of a kind that a project side does
// not offer.
const TConnListRow kCouchbase = listRow("cb1", "8091", "Couchbase", R"({"dbtype":"Couchbase","host":"cb1"})");
const TConnListRow kOracle = listRow("scott@ORCL", "", "Oracle", R"({"dbtype":"Oracle","user":"scott"})");
const TConnListRow kMongo = listRow("db1", "27017", "MongoDB", R"({"dbtype":"MongoDB","user":"u"})");

// Of six rows, numbers 0 and 2 remain: row 1 describes an array, row 3 is no JSON, and rows 4 and
// 5 are objects of kinds not offered. `choices.rows` keeps the positions in the full list, so the
// second choice leads to row 2 and not to 1. An unknown text gives -1.
TEST(ProjectConnections, ChoicesInListOrderOfTheProjectKindsOnly) {
  const std::vector<TConnListRow> rows = {kCouchbase, listRow("x", "1", "CouchDB", "[1]"), kOracle,
                                          listRow("y", "2", "HBase", "not json"), kMongo,
                                          listRow("c", "5984", "CouchDB", R"({"dbtype":"CouchDB"})")};
  const TConnectionChoices choices = connectionChoices(rows);
  EXPECT_EQ(choices.items, (List{"Couchbase cb1:8091", "Oracle scott@ORCL"}));
  EXPECT_EQ(choices.rows, (std::vector<int>{0, 2}));
  EXPECT_EQ(choices.rowOf("Oracle scott@ORCL"), 2);
  EXPECT_EQ(choices.rowOf("nothing"), -1);
}

// The result tells whether the choice was emptied. Only the choice text goes when the list no
// longer has it; the stored description stays, so the project keeps its connection settings.
TEST(ProjectConnections, AStaleChoiceIsEmptiedWhileKindAndDescriptionStay) {
  ProjectModel p;
  p.setValue("vgGeneralSourceDB", "Oracle gone@DB");
  p.setValue("vgGeneralSourceDBType", "Oracle");
  p.setValue("vgGeneralSourceConn", kOracle[colConnectionJSON]);
  const List items = connectionChoices({kOracle}).items;
  EXPECT_TRUE(dropStaleChoice(p, sourceSide(), items));
  EXPECT_EQ(p.text("vgGeneralSourceDB"), "");
  EXPECT_EQ(p.text("vgGeneralSourceDBType"), "Oracle");
  EXPECT_EQ(p.text("vgGeneralSourceConn"), kOracle[colConnectionJSON]);
  p.setValue("vgGeneralSourceDB", " oracle SCOTT@orcl ");
  EXPECT_FALSE(dropStaleChoice(p, sourceSide(), items)) << "letter case and blanks ignored";
}

// The result tells whether the kind changed, and with it whether the side's list and the mapping
// were emptied. A refused row also gives false, so false does not mean that the row was taken.
TEST(ProjectConnections, PickingAChoiceClearsOnlyWhenTheKindChanges) {
  ProjectModel p;
  p.setValue("vgGeneralSourceDBType", "Oracle");
  addRow(p.ds(), {"Data Source 1", "{}"});
  addRow(p.map(), {"Target", "Data Source 1"});
  // The same kind with another user: the description is replaced, while the data source and the
  // mapping that refers to it stay.
  const TConnListRow otherOracle = listRow("a@B", "", "Oracle", R"({"dbtype":"Oracle","user":"a"})");
  EXPECT_FALSE(pickConnectionChoice(p, sourceSide(), otherOracle));
  EXPECT_EQ(p.ds().topRowCount(), 1);
  EXPECT_EQ(p.map().topRowCount(), 1);
  EXPECT_EQ(p.text("vgGeneralSourceConn"), otherOracle[colConnectionJSON]);

  // From Oracle to Couchbase the old sources no longer fit, so both lists are emptied.
  EXPECT_TRUE(pickConnectionChoice(p, sourceSide(), kCouchbase));
  EXPECT_EQ(p.sourceDBType(), "Couchbase");
  EXPECT_EQ(p.ds().topRowCount(), 0);
  EXPECT_EQ(p.map().topRowCount(), 0);

  EXPECT_FALSE(pickConnectionChoice(p, sourceSide(), listRow("x", "", "Oracle", "broken")));
  EXPECT_EQ(p.sourceDBType(), "Couchbase") << "a row that is no JSON object changes nothing";
  EXPECT_FALSE(pickConnectionChoice(p, sourceSide(), kMongo));
  EXPECT_EQ(p.sourceDBType(), "Couchbase") << "a kind the type list does not offer changes nothing";
  EXPECT_EQ(p.text("vgGeneralSourceConn"), kCouchbase[colConnectionJSON]);
}

// resetSideForKind reads the new kind from the model, so the kind has to be set before the call.
// It empties the connection, the choice, the side's list and the mapping, and shows the password
// column for Couchbase alone.
TEST(ProjectConnections, AKindChangeResetsTheSide) {
  ProjectModel p;
  p.setValue("vgGeneralTargetDB", "Oracle a@B");
  p.setValue("vgGeneralTargetConn", R"({"dbtype":"Oracle"})");
  addRow(p.dt(), {"Data Target 1", "T"});
  addRow(p.map(), {"x", "y"});
  // The first round clears filled lists; the second starts from empty ones and shows that the
  // column is hidden again when the kind moves away from Couchbase.
  for (const char* kind : {"Couchbase", "Oracle"}) {
    p.setValue("vgGeneralTargetDBType", kind);
    resetSideForKind(p, targetSide());
    EXPECT_EQ(p.text("vgGeneralTargetConn"), "{}");
    EXPECT_EQ(p.text("vgGeneralTargetDB"), "");
    EXPECT_EQ(p.dt().topRowCount(), 0);
    EXPECT_EQ(p.map().topRowCount(), 0);
    EXPECT_EQ(p.dt().column(tlDTSaslPWD).visible, std::string(kind) == "Couchbase") << kind;
  }
}

// Null, blank and an empty object all count as not configured, with blanks around ignored. A
// connection's JSON object is shown just as "Configured", while other text, such as a file path,
// is shown as it is. A data source shows its object in full.
TEST(ProjectConnections, DisplayTexts) {
  EXPECT_EQ(connectionDisplayText(Variant::Null()), "Not Configured");
  EXPECT_EQ(connectionDisplayText(Variant(" {} ")), "Not Configured");
  EXPECT_EQ(connectionDisplayText(Variant("  ")), "Not Configured");
  EXPECT_EQ(connectionDisplayText(Variant(R"({"dbtype":"Oracle"})")), "Configured");
  EXPECT_EQ(connectionDisplayText(Variant("/data/in.jsn")), "/data/in.jsn");
  EXPECT_EQ(dataSourceDisplayText(Variant("{}")), "Not Configured");
  EXPECT_EQ(dataSourceDisplayText(Variant(R"({"query":"x"})")), R"({"query":"x"})");
}

TEST(ProjectConnections, AddedNamesAreFree) {
  ProjectModel p;
  // The name is taken from the rows already present, so each one has to be added before the next
  // is asked for: this gives Data Source 1, 2 and 3.
  for (int i = 0; i < 3; ++i) addRow(p.ds(), {nextRowName(p.ds(), "Data Source ").c_str(), "{}"});
  p.ds().freeRow(p.ds().topRow(0));
  EXPECT_EQ(nextRowName(p.ds(), "Data Source "), "Data Source 4")
      << "after removing Data Source 1 the next add is no second Data Source 3";
  // Blanks and letter case do not make a name different, so this row occupies Data Target 1.
  addRow(p.dt(), {" data target 1 ", "T"});
  EXPECT_EQ(nextRowName(p.dt(), "Data Target "), "Data Target 2");
}

// An empty message means that the value is accepted. Names are compared without outer blanks and
// letter case, and the name PARENT is refused for a data source but allowed for a data target.
TEST(ProjectConnections, NameAndTargetValidations) {
  ProjectModel p;
  addRow(p.ds(), {"Orders", "{}"});
  // A row without a name must neither break the comparison nor match a name that is checked.
  addRow(p.ds(), {nullptr, "{}"});
  const std::pair<std::optional<std::string>, std::string> sources[] = {
      {std::nullopt, "Data source name is not specified."},
      {"   ", "Data source name is not specified."},
      {" PARENT ", "This data source name cannot be used."},
      {"orders", "Data source name already exists."},
      {" ORDERS ", "Data source name already exists."},
      {"Customers", ""},
  };
  for (const auto& [name, message] : sources) EXPECT_EQ(validateDataSourceName(p.ds(), name), message);
  addRow(p.dt(), {"Target A", "T"});
  EXPECT_EQ(validateDataTargetName(p.dt(), std::string("parent")), "");
  EXPECT_EQ(validateDataTargetName(p.dt(), std::string(" target a")), "Data target name already exists.");
  EXPECT_EQ(validateDataTargetName(p.dt(), std::string("")), "Data target name is not specified.");
  EXPECT_EQ(validateTargetObject(std::nullopt), "Target object is not specified.");
  EXPECT_EQ(validateTargetObject(std::string(" ")), "Target object is not specified.");
  EXPECT_EQ(validateTargetObject(std::string("T")), "");
}

// A missing name gives an empty text, a name that two rows share gives an exception, and the found
// cell comes back without its outer blanks. The first row has no name and must be passed over.
TEST(ProjectConnections, LookupsByName) {
  ProjectModel p;
  addRow(p.ds(), {nullptr, "{\"query\":\"none\"}"});
  addRow(p.ds(), {"Orders", " {\"query\":\"a\"} "});
  addRow(p.ds(), {"ORDERS", "{\"query\":\"b\"}"});
  addRow(p.ds(), {" Items\t", "{\"query\":\"c\"}"});
  addRow(p.dt(), {"Out", " ks.t "});
  // Names compared as the load compares them: blanks around and letter case
  // aside; a name two rows share is refused, not taken for the first.
  EXPECT_EQ(findDataSource(p, "items "), "{\"query\":\"c\"}");
  EXPECT_THROW(findDataSource(p, "orders"), std::runtime_error);
  // The message quotes the spelling of the later of the two rows.
  EXPECT_EQ(checkSharedListNames(p), "More than one data source is named \"ORDERS\".");
  EXPECT_EQ(findDataSource(p, "missing"), "");
  EXPECT_EQ(findDataTarget(p, "OUT"), "ks.t");
}

// The mapping below is a root, a node under it, and the node's children: leaves of two sources,
// one leaf without a source, and a branch. An empty result means that the ticks were applied.
TEST(ProjectConnections, TickingASingleSourceClearsOnlyOtherSourcesLeaves) {
  ProjectModel p;
  GridModel& map = p.map();
  GridRow* root = addRow(map, {"Out", "Orders"});
  GridRow* node = addRow(map, {"lines", "Orders"}, root);
  GridRow* a = addRow(map, {"id", "orders.id"}, node);
  GridRow* b = addRow(map, {"name", "Customers.name"}, node);
  GridRow* c = addRow(map, {"empty", nullptr}, node);
  GridRow* inner = addRow(map, {"sub", "Customers.x"}, node);
  // This child makes `inner` a branch, which is why its own source survives the clearing.
  addRow(map, {"leaf", "Customers.y"}, inner);
  EXPECT_EQ(applyDataSourceTicks(map, node, {}), "No data sources are selected.");
  EXPECT_EQ(applyDataSourceTicks(map, root, {"Orders", "Customers"}), "Only one root data source is supported.");
  // A refused call leaves the source as it was.
  EXPECT_EQ(root->value(tlMapSource).text(), "Orders");
  // With Orders alone ticked, "orders.id" stays because the part before the dot matches without
  // regard to letter case, and "Customers.name" is cleared to null.
  EXPECT_EQ(applyDataSourceTicks(map, node, {"Orders"}), "");
  EXPECT_EQ(a->value(tlMapSource).text(), "orders.id");
  EXPECT_TRUE(b->value(tlMapSource).isNull());
  EXPECT_TRUE(c->value(tlMapSource).isNull());
  EXPECT_EQ(inner->value(tlMapSource).text(), "Customers.x") << "a node with children keeps its source";
  // Below the root several sources are allowed; they are stored in one cell, joined by commas.
  EXPECT_EQ(applyDataSourceTicks(map, node, {"Orders", "Customers"}), "");
  EXPECT_EQ(node->value(tlMapSource).text(), "Orders,Customers");
}

// The name is the part of the field after the dot: "Orders.order_date" gives "order_date", and
// "plain", which has no dot, is taken whole.
TEST(ProjectConnections, AChosenFieldNamesTheAttributeUnlessTheTargetKeepsNames) {
  ProjectModel p;
  GridModel& map = p.map();
  GridRow* root = addRow(map, {"Out", "Orders"});
  GridRow* node = addRow(map, {"Attribute1", nullptr}, root);
  EXPECT_TRUE(applyChosenField(map, node, "Orders.order_date", "MongoDB"));
  EXPECT_EQ(node->value(tlMapTarget).text(), "order_date");
  map.setValue(node, tlMapTarget, Variant("KEEP"));
  // For an Oracle target the source is set but the attribute keeps its name.
  EXPECT_TRUE(applyChosenField(map, node, "Orders.order_date", "Oracle"));
  EXPECT_EQ(node->value(tlMapTarget).text(), "KEEP");
  EXPECT_EQ(node->value(tlMapSource).text(), "Orders.order_date");
  map.setValue(node, tlMapTarget, Variant("ID"));
  // For a Couchbase target an attribute called ID keeps its name, and the call answers false.
  EXPECT_FALSE(applyChosenField(map, node, "Orders.x", "Couchbase"));
  EXPECT_EQ(node->value(tlMapTarget).text(), "ID");
  EXPECT_TRUE(applyChosenField(map, node, "plain", "CouchDB"));
  EXPECT_EQ(node->value(tlMapTarget).text(), "plain");
  // A blank field names nothing, so the attribute gets the name Attribute1 again.
  EXPECT_TRUE(applyChosenField(map, node, " ", "CouchDB"));
  EXPECT_EQ(node->value(tlMapTarget).text(), "Attribute1");
}

// The kind comes from the first argument, trimmed, and is held apart from the values, so "dbtype"
// does not appear among them.
TEST(ProjectConnections, DialogPagesTakeTheDescriptionsMembers) {
  const json oracle = {{"dbtype", "Oracle"}, {"user", "scott"}, {"password", "tiger"}, {"database", "ORCL"}};
  std::optional<ConnectionSettings> page = connectionDialogPage(" Oracle ", oracle.dump());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->dbtype, "Oracle");
  EXPECT_EQ(page->values, (std::map<std::string, std::string>{
                              {"user", "scott"}, {"password", "tiger"}, {"database", "ORCL"}}));
  const json mongo = {{"dbtype", "MongoDB"}, {"host", "h"}, {"port", 27017}};
  // A number in the description becomes text. Members that the description lacks, such as
  // "mechanism" and "authdb", are still on the page, so a caller can fill them without adding them
  // first.
  page = connectionDialogPage("MongoDB", mongo.dump());
  EXPECT_EQ(page->value("port"), "27017");
  EXPECT_TRUE(page->has("mechanism"));
  EXPECT_EQ(page->value("authdb"), "");
  // An empty object, broken JSON and an empty text all lead to the same page, which holds the
  // defaults of the kind.
  for (const char* empty : {"{}", "not json", ""}) {
    page = connectionDialogPage("Cassandra", empty);
    EXPECT_EQ(page->values, (std::map<std::string, std::string>{
                                {"encoding", "Default"}, {"readlevel", "ONE"}, {"writelevel", "ANY"}}));
  }
  EXPECT_EQ(connectionDialogPage("HBase", "{}")->value("encoding"), "Default");
  // A kind without a dialog page gives no value at all, which differs from a page with empty
  // values.
  EXPECT_FALSE(connectionDialogPage("JSON File", "{}"));
  EXPECT_FALSE(connectionDialogPage("Redis", "{}"));
}

// The second call replaces the path in the row of the first, so the side never gathers rows.
TEST(ProjectConnections, AJsonFileSideHasItsSingleRow) {
  ProjectModel p;
  setJsonFileRow(p.ds(), "/data/in.jsn");
  setJsonFileRow(p.ds(), "/data/other.jsn");
  ASSERT_EQ(p.ds().topRowCount(), 1);
  EXPECT_EQ(p.ds().topRow(0)->value(tlDSName).text(), "JSON File");
  EXPECT_EQ(p.ds().topRow(0)->value(tlDSJSON).text(), "/data/other.jsn");
  p.setValue("vgGeneralSourceDBType", "JSON File");
  // For a file side the connection is the trimmed path, and "{}" counts as no path.
  p.setValue("vgGeneralSourceConn", " /data/other.jsn ");
  EXPECT_EQ(sideConnection(p, sourceSide()), "/data/other.jsn");
  p.setValue("vgGeneralSourceConn", "{}");
  EXPECT_EQ(sideConnection(p, sourceSide()), "");
}

}  // namespace
