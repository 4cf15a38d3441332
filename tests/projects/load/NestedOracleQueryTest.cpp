/*
 * Checks that nested Oracle data sources are folded into one SQL text whose getJsonFromSQL calls
 * produce the inner JSON inside the database. The NestedOracleBuild tests work on text and
 * in-memory models, comparing the generated SQL, the rewritten attributes and the results of the
 * text helpers. The NestedOracleRun tests first cover installing the function from its script,
 * then run built queries through runLoad. Order matters there: the tables are filled, the builder
 * rewrites the map entries in place, and the load then reads those same entries with nestedPLSQL
 * switched on.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "LoadTestSupport.h"
#include "access/bson/BSONObject.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "access/mongo/MongoDBCursor.h"
#include "platform/oracle/TOraQuery.h"
#include "projects/core/NestedOracleQuery.h"
#include "projects/core/ProjectModel.h"
#include "support/PeerEnv.h"
#include "support/TestPaths.h"

namespace {

using json = nlohmann::ordered_json;
using load_test::LoadRun;
using load_test::runLoad;

// Passing null leaves the children key out; otherwise it stands before targettype. Key order
// counts, because ordered_json keeps its members in sequence and compares them that way, so the
// same pairs in another order are unequal.
json attr(const std::string& source, const std::string& target, const std::string& type,
          json children = nullptr) {
  json c{{"target", target}, {"source", source}};
  if (!children.is_null()) c["children"] = std::move(children);
  c["targettype"] = type;
  return c;
}

// The closure holds its own copy of the map, so callers may pass a temporary. An unknown name
// gives an empty string, as getDataSourceQuery does for a name without a row, but the match here
// is case-sensitive.
TDataSourceQueryLookup lookup(std::map<std::string, std::string> queries) {
  return [queries](const std::string& name) {
    auto it = queries.find(name);
    return it == queries.end() ? std::string() : it->second;
  };
}

const std::string kOrd = "select id, name from orders order by id";
// The :ID parameter refers to a column of the enclosing row. The builder hands it over as the
// argument pair 'ID' and to_char(ID).
const std::string kItems = "select sku from items where order_id = :ID order by sku";

TEST(NestedOracleBuild, RootQueryTextAndRewrittenAttributes) {
  std::vector<TLoadMapEntry> entries(1);
  entries[0].target = "out";
  entries[0].source = "ORD";
  entries[0].targettype = "Data Source (JSON List)";
  // A brace list of objects becomes a JSON array even when it holds one element, so ITEMS gets an
  // array with a single child.
  entries[0].children = json{attr("ORD.ID", "id", "Number"),
                             attr("ITEMS", "items", "Data Source (JSON List)", json{attr("ITEMS.SKU", "sku", "String")})};
  TNestedOracleBuilder(lookup({{"ORD", kOrd}, {"ITEMS", kItems}})).build(entries);

  ASSERT_TRUE(entries[0].sqlQuery);
  // The query of ITEMS keeps :ID inside the literal, since the name and the value travel as
  // separate arguments. Mapped columns are quoted and aliased, so ORD.ID with target id becomes
  // "ID" as "id" and the target keeps its lower case.
  EXPECT_EQ(*entries[0].sqlQuery,
            "select \r\"ID\" as \"id\",   getJsonFromSQL ( '\rselect \r\"SKU\" as \"sku\" from ( \r" + kItems +
                "\r\r )\r', 'ID', to_char(ID), 'JSONLIST', 1 )  as \"items\" from ( \r" + kOrd + "\r\r )");
  // After the build the attributes describe the columns of the combined result: ORD.ID with target
  // id turns into the source ORD.id. The items attribute loses its children and becomes a JSON
  // List, because that column already arrives as finished JSON.
  EXPECT_EQ(entries[0].children, (json{{{"target", "id"}, {"source", "ORD.id"}, {"targettype", "Number"}},
                                       {{"target", "items"}, {"source", "ORD.items"}, {"targettype", "JSON List"}}}));
  EXPECT_EQ(entries[0].targettype, "Data Source (JSON List)");
}

TEST(NestedOracleBuild, CallsOfNestedSourcesWithoutAttributes) {
  // literals of a first-level call, a query without bind variables, a
  // trailing comment, two attributes naming one data source
  json list = json::array({attr("ORD", "out", "Data Source (JSON List)",
                                json{attr("TAG", "tag", "Data Source (JSON Object)"),
                                     attr("ITEMS", "first", "Data Source (JSON List)"),
                                     attr("ITEMS", "again", "Data Source (JSON List)",
                                          json{attr("ITEMS.SKU", "sku", "String")}),
                                     attr("LINKS", "links", "Linked Data", json{attr("parent.ID", "p", "String")})})});
  TNestedOracleBuilder(lookup({{"ORD", "select id from orders"},
                               {"TAG", "select 'A' as tag from dual -- the tag"},
                               {"ITEMS", kItems}}))
      .build(list);
  // The quotes of 'A' turn into $quot$1$ so that they cannot end the literal around the query.
  // Without a bind variable the names argument is empty and the value is null. The trailing
  // comment is gone, but the blank before it stays.
  const std::string tag = " getJsonFromSQL ( '\rselect $quot$1$A$quot$1$ as tag from dual \r', '', null, 'JSONOBJECT', 1 ) ";
  const std::string first = " getJsonFromSQL ( '\r" + kItems + "\r', 'ID', to_char(ID), 'JSONLIST', 1 ) ";
  // Attributes make the difference between these two calls on ITEMS: with them the query is
  // wrapped in a select of the mapped columns, without them it is passed as it stands.
  const std::string again = " getJsonFromSQL ( '\rselect \r\"SKU\" as \"sku\" from ( \r" + kItems +
                            "\r\r )\r', 'ID', to_char(ID), 'JSONLIST', 1 ) ";
  EXPECT_EQ(list[0]["sqlQuery"], "select \r" + tag + " as \"tag\",  " + first + " as \"first\",  " + again +
                                     " as \"again\" from ( \rselect id from orders\r\r )");
  const json& attrs = list[0]["children"];
  EXPECT_EQ(attrs[0], (json{{"target", "tag"}, {"source", "ORD.tag"}, {"targettype", "JSON Object"}}));
  EXPECT_EQ(attrs[1]["targettype"], "JSON List");
  EXPECT_EQ(attrs[2], (json{{"target", "again"}, {"source", "ORD.again"}, {"targettype", "JSON List"}}));
  // linked data keeps its source and children
  EXPECT_EQ(attrs[3], attr("LINKS", "links", "Linked Data", json{attr("parent.ID", "p", "String")}));
}

TEST(NestedOracleBuild, TextHelpers) {
  // Level 0 is the plain quote. A deeper level gets a token carrying its number, so that literals
  // inside literals can be told apart.
  EXPECT_EQ(quoteForLevel(0), "'");
  EXPECT_EQ(quoteForLevel(2), "$quot$2$");

  // A comment ends at CR LF, a lone CR or a lone LF, and the line end is removed with it. Where
  // blanks stood on both sides, as around "-- first", one remains. Dashes inside single or double
  // quotes are text and stay.
  const std::vector<std::pair<std::string, std::string>> comments = {
      {"select 1 from dual -- one", "select 1 from dual "},
      {"select a -- first\r\n from t --x\r where b = 1", "select a from t where b = 1"},
      {"select a --\nfrom t", "select a from t"},
      {"select '--x' as a, \"b--\" from t", "select '--x' as a, \"b--\" from t"},
      {"select 'it''s' -- c\rfrom t", "select 'it''s' from t"},
  };
  for (const auto& [in, out] : comments) EXPECT_EQ(stripSqlComments(in), out) << in;

  struct Case {
    std::string query, names, values, rewritten;
  };
  // Names come out in reverse order of first appearance with the values in step, so :P1 before :p2
  // gives "p2,P1". In the second case :ID and :Id are one parameter under its first spelling, and
  // :idx is not taken for :ID plus an x. The :ID inside the string literal is rewritten too, while
  // := and 'a:b' yield no parameters.
  const std::vector<Case> cases = {
      {"select * from t where a = :P1 and b = :p2", "p2,P1", "to_char(p2)||','|| to_char(P1)",
       "select * from t where a = $PARAM_FENNADRO$P1 and b = $PARAM_FENNADRO$p2"},
      {"select * from t where a = :ID and b = :idx and c = ':ID' and d = :Id", "idx,ID",
       "to_char(idx)||','|| to_char(ID)",
       "select * from t where a = $PARAM_FENNADRO$ID and b = $PARAM_FENNADRO$idx and c = '$PARAM_FENNADRO$ID' and d = "
       "$PARAM_FENNADRO$ID"},
      {"select x := 1, 'a:b' from t", "", "", "select x := 1, 'a:b' from t"},
  };
  for (const Case& c : cases) {
    const TJoinParameters p = extractJoinParameters(c.query);
    EXPECT_EQ(p.names, c.names) << c.query;
    EXPECT_EQ(p.values, c.values) << c.query;
    EXPECT_EQ(p.query, c.rewritten) << c.query;
  }
}

TEST(NestedOracleBuild, DataSourceQueriesOfTheProjectRows) {
  ProjectModel project;
  GridModel& ds = project.ds();
  // The rows cover a null name, two names that differ only in case, a description that is not
  // JSON, one without a query, and a name with a blank and a tab around it.
  const std::vector<std::pair<Variant, std::string>> rows = {
      {Variant::Null(), R"({"query":"select 0 from dual"})"},
      {Variant(std::string("Ord")), R"({"query":"  select 1 from dual  "})"},
      {Variant(std::string("ORD")), R"({"query":"select 2 from dual"})"},
      {Variant(std::string("text")), "select 3 from dual"},
      {Variant(std::string("noquery")), R"({"other":"x"})"},
      {Variant(std::string(" Item\t")), R"({"query":"select 4 from dual"})"},
  };
  for (const auto& [name, description] : rows) {
    GridRow* row = ds.addRow();
    ds.setValue(row, tlDSName, name);
    ds.setValue(row, tlDSJSON, Variant(description));
  }
  // Names as the load compares them; a name two rows share is refused.
  EXPECT_THROW(getDataSourceQuery(project, "ord"), std::runtime_error);
  // Both sides are trimmed and compared without regard to case, so "ITEM " finds " Item\t". A row
  // without a usable query gives an empty string, not an exception.
  EXPECT_EQ(getDataSourceQuery(project, "ITEM "), "select 4 from dual");
  EXPECT_EQ(getDataSourceQuery(project, "text"), "");
  EXPECT_EQ(getDataSourceQuery(project, "noquery"), "");
  EXPECT_EQ(getDataSourceQuery(project, "none"), "");
}

// ------------------------------------------------------- on the test driver

class NestedOracleRun : public load_test::OracleTest {};

// The steps build on each other. Both failures come first, while no valid function exists, because
// a valid one ends the check before the script is looked for. An empty result means success;
// otherwise the string is the error message.
TEST_F(NestedOracleRun, FunctionInstalledFromTheScript) {
  EXPECT_FALSE(isJsonFunctionValid(*session));
  const std::string missing = (dir.path() / "sql" / "getJsonFromSQL.sql").string();
  EXPECT_EQ(ensureJsonFunction(*session, missing), "Unable to find " + missing);

  const std::string broken = (dir.path() / "broken.sql").string();
  // The temporary stream is closed at the end of this statement, so the text is on disk before
  // ensureJsonFunction reads it. The function body stops after begin and therefore cannot compile.
  std::ofstream(broken) << "create or replace function getJsonFromSQL (p_query in clob) return clob is begin";
  EXPECT_EQ(ensureJsonFunction(*session, broken),
            "Function getJsonFromSQL is compiled with errors. Fix errors and try again." + broken);
  EXPECT_FALSE(isJsonFunctionValid(*session));

  // the script the program installs beside itself
  const std::string script = jsonFunctionScriptPath((rudo::test::sourceDir()).string());
  EXPECT_EQ(checkJsonFunction(description, false, nullptr, script), "");
  EXPECT_TRUE(isJsonFunctionValid(*session));
  // valid now: a missing script is not looked for again
  EXPECT_EQ(checkJsonFunction(description, false, nullptr, missing), "");
  EXPECT_EQ(jsonFunctionScriptPath("/opt/rudo"), "/opt/rudo/sql/getJsonFromSQL.sql");
  // a session that does not open gives its error
  driver->addUser("scott", "other");
  // The changed password makes the next logon fail. The function is valid by now, so the error
  // also shows that checkJsonFunction opens a session of its own before anything else can end the
  // check.
  EXPECT_NE(checkJsonFunction(description, false, nullptr, script).find("ORA-01017"), std::string::npos);
}

TEST_F(NestedOracleRun, BuiltQueryGivesEachOrderItsNestedRows) {
  exec("create table orders (id number(10), name varchar2(20))");
  exec("insert into orders values (1, 'one'), (2, 'two''s'), (3, 'three')");
  exec("create table lines (order_id number(10), line_no number(5), item varchar2(20))");
  exec("insert into lines values (1, 1, 'a'), (1, 2, 'b, {c}'), (3, 1, 'x')");
  exec("create table parts (order_id number(10), line_no number(5), part varchar2(20), kind varchar2(5))");
  exec("insert into parts values (1, 1, 'p2', 'std'), (1, 1, 'p1', 'std'), (1, 1, 'q', 'spec'), (3, 1, 'z', 'std')");

  TLoadRunLists lists;
  // PARTS sits two levels down and takes ORDER_ID and LINE_NO from the LINES row, which is why
  // LINES selects order_id although no attribute maps it. The literal 'std' has to survive being
  // quoted at both levels.
  const std::map<std::string, std::string> queries = {
      {"ORD", kOrd},
      {"LINES", "select order_id, line_no, item from lines where order_id = :ID order by line_no -- by line"},
      {"PARTS",
       "select part from parts where order_id = :ORDER_ID and line_no = :LINE_NO and kind = 'std' order by part"},
      {"TAG", "select 'A' as tag from dual"}};
  lists.dataSources = {{"ORD", json{{"query", kOrd}}, 3}};
  lists.mapEntries = {load_test::entry("ORD", "out")};
  lists.mapEntries[0].targettype = "Data Source (JSON List)";
  lists.mapEntries[0].children = json{
      attr("ORD.ID", "id", "Number"), attr("ORD.NAME", "name", "String"),
      attr("TAG", "tag", "Data Source (JSON Object)"),
      attr("LINES", "lines", "Data Source (JSON List)",
           json{attr("LINES.LINE_NO", "line", "Number"), attr("LINES.ITEM", "item", "String"),
                attr("PARTS", "parts", "Data Source (JSON List)", json{attr("PARTS.PART", "part", "String")})})};
  TNestedOracleBuilder(lookup(queries)).build(lists.mapEntries);

  LoadRun run{"Oracle", description};
  run.nestedPLSQL = true;
  runLoad(run, lists, h, t);
  std::vector<std::string> docs;
  for (const auto& s : t.stored) docs.push_back(s.doc->AsJson());
  // TAG has no attributes, so the inner member is named by the column of its own query, while the
  // outer name is the target.
  const std::string tag = R"("tag" : {"tag" : "A"})";
  EXPECT_EQ(docs, (std::vector<std::string>{
                      R"({"id" : 1, "name" : "one", )" + tag +
                          R"(, "lines" : [{"line" : 1, "item" : "a", "parts" : [{"part" : "p1"}, {"part" : "p2"}]}, )"
                          R"({"line" : 2, "item" : "b, {c}", "parts" : []}]})",
                      R"({"id" : 2, "name" : "two's", )" + tag + R"(, "lines" : []})",
                      R"({"id" : 3, "name" : "three", )" + tag +
                          R"(, "lines" : [{"line" : 1, "item" : "x", "parts" : [{"part" : "z"}]}]})"}));
}

TEST_F(NestedOracleRun, TwoWorkersLoadTheCombinedQueryIntoMongoDB) {
  exec("create table orders (id number(10), name varchar2(20))");
  exec("insert into orders values (1, 'one'), (2, 'two'), (3, 'three'), (4, 'four')");
  exec("create table items (order_id number(10), sku varchar2(20))");
  exec("insert into items values (1, 'a'), (1, 'b'), (2, 'c'), (4, 'd')");
  // The process id keeps the documents of different runs on the same server apart.
  const std::string collection = std::string("nestedora").append(std::to_string(::getpid()));
  TLoadRunLists lists;
  lists.dataSources = {{"ORD", json{{"query", kOrd}}, 4}};
  lists.dataTargets = {{"out", collection, {}}};
  lists.mapEntries = {load_test::entry("ORD", "out")};
  lists.mapEntries[0].targettype = "Data Source (JSON List)";
  lists.mapEntries[0].children =
      json{attr("ORD.ID", "id", "Number"),
           attr("ITEMS", "items", "Data Source (JSON List)", json{attr("ITEMS.SKU", "sku", "String")})};
  TNestedOracleBuilder(lookup({{"ORD", kOrd}, {"ITEMS", kItems}})).build(lists.mapEntries);

  const std::string mongoConn =
      json{{"dbtype", "MongoDB"}, {"host", "127.0.0.1"}, {"port", rudo::test::peerPort("mongo")},
           {"database", "loadtest"}, {"authdb", ""}, {"user", ""}, {"password", ""}}
          .dump();
  LoadRun run{"Oracle", description, "MongoDB", mongoConn};
  run.workers = 2;
  // One row per fetch spreads the four orders over several fetches shared by two workers, so the
  // documents may arrive in any order.
  run.fetchLimit = 1;
  run.nestedPLSQL = true;
  run.realTarget = true;
  runLoad(run, lists, h, t);
  EXPECT_EQ(*h.totals.entry(0).loaded, 4) << ::testing::PrintToString(h.lines());
  EXPECT_EQ(*h.totals.entry(0).discarded + *h.totals.entry(0).skipped, 0);

  TMongo mongo;
  mongo.Connect("127.0.0.1", rudo::test::peerPort("mongo"));
  std::vector<std::string> docs;
  const IMongoDBCursor c = mongo.getDB("loadtest")->GetCollection(collection)->Find();
  while (c->HasNext()) {
    IBSONObject d = c->Next();
    // The _id is generated on insertion and differs from run to run, so it is taken out before the
    // comparison.
    d->Remove("_id");
    docs.push_back(d->AsJson());
  }
  // Sorting the texts restores the order of the orders, because each text begins with its id and
  // the ids have one digit.
  std::sort(docs.begin(), docs.end());
  EXPECT_EQ(docs, (std::vector<std::string>{R"({"id" : 1, "items" : [{"sku" : "a"}, {"sku" : "b"}]})",
                                            R"({"id" : 2, "items" : [{"sku" : "c"}]})",
                                            R"({"id" : 3, "items" : []})",
                                            R"({"id" : 4, "items" : [{"sku" : "d"}]})"}));
}

}  // namespace
