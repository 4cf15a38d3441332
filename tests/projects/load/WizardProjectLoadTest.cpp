// Projects built by the Oracle-to-JSON wizard, opened as a project and
// loaded: the documents hold what the tables hold, whatever their names.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "LoadTestSupport.h"
#include "projects/core/LoadStart.h"
#include "projects/core/ProjectCatalogs.h"
#include "projects/core/OraToJSONWizard.h"
#include "projects/core/ProjectFile.h"
#include "projects/core/ProjectModel.h"
#include "projects/core/RowCount.h"

namespace {

using json = nlohmann::ordered_json;

class WizardProjectLoad : public load_test::OracleTest {
 protected:
  // The wizard's project for the tables, opened as the project window opens
  // it, and loaded by one worker; the documents as JSON text.
  std::vector<std::string> load(const std::vector<std::string>& tables, int nestingLevel) {
    TOraToJSONTables wizard;
    wizard.nestingLevel = nestingLevel;
    wizard.addTables(*session, tables);
    const json built = wizard.buildWizardProject(*session, json::parse(description),
                                                 json{{"dbtype", "Couchbase"}, {"host", "h"}}, "c");
    ProjectModel project;
    fillProjectModel(project, built);
    // The start's checks take the project as the wizard built it.
    EXPECT_EQ(checkLoadProject(project, {}), "");
    EXPECT_EQ(checkMappedDataSources(project), "");
    // The data sources are counted at the start, as the project window does.
    TCatalogConnections catalog;
    catalog.oracle = openOracleSession(description, false);
    const TRowCounter counter = [&](const std::string& kind, const json& ds) {
      std::string error;
      const std::int64_t n = getRowCount(kind, ds, catalog, description, error);
      return std::make_pair(n, error);
    };
    const TLoadRunLists lists = runListsFromJson(buildDataSourceList(project, true, counter),
                                                 buildDataTargetList(project), buildDataMapList(project));
    load_test::LoadRun run{"Oracle", description};
    load_test::runLoad(run, lists, h, t);
    std::vector<std::string> docs;
    for (const auto& s : t.stored) docs.push_back(s.doc->AsJson());
    return docs;
  }
  std::string log() const {
    std::string text;
    for (const std::string& line : h.lines()) text += line + "\n";
    return text;
  }
};

TEST_F(WizardProjectLoad, NamesThatNeedQuotesReadTheirOwnTablesAndColumns) {
  exec("create table \"Dept (Ü)\" (\"Dept No\" NUMBER(10), \"name\" VARCHAR2(20), \"Nom\" VARCHAR2(20), "
       "\"a.b\" VARCHAR2(5), constraint \"pk dept\" primary key (\"Dept No\"))");
  exec("create table \"ORDER\" (\"LEVEL\" NUMBER(10), \"Dept Ref\" NUMBER(10), "
       "constraint FK_ORD foreign key (\"Dept Ref\") references \"Dept (Ü)\" (\"Dept No\"))");
  exec("create table \"Dept\" (X NUMBER(10))");
  exec("insert into \"Dept (Ü)\" values (10, 'low', 'UP', 'x.y'), (20, 'l2', 'U2', NULL)");
  exec("insert into \"ORDER\" values (1, 10), (2, 10), (3, 20)");
  exec("insert into \"Dept\" values (99)");
  exec("create table \"Sales.2024\" (\"Key\" NUMBER(10), \"Dept\" NUMBER(10), "
       "constraint \"fk.sales\" foreign key (\"Dept\") references \"Dept (Ü)\" (\"Dept No\"))");
  exec("insert into \"Sales.2024\" values (5, 20)");

  EXPECT_EQ(load({"Dept (Ü)"}, 1), (std::vector<std::string>{
                                         R"({"Dept No" : 10, "name" : "low", "Nom" : "UP", "a.b" : "x.y", )"
                                         R"("ORDER_FK_ORD_1" : [{"LEVEL" : 1, "Dept Ref" : 10}, )"
                                         R"({"LEVEL" : 2, "Dept Ref" : 10}], "Sales.2024_fk.sales_2" : []})",
                                         R"({"Dept No" : 20, "name" : "l2", "Nom" : "U2", )"
                                         R"("ORDER_FK_ORD_1" : [{"LEVEL" : 3, "Dept Ref" : 20}], )"
                                         R"("Sales.2024_fk.sales_2" : [{"Key" : 5, "Dept" : 20}]})"}))
      << log();
}

// Values at their edges, in a parent table and in its child rows, reach the
// documents of the wizard's project as the tables hold them: whole numbers
// beyond a double's 53 bits, tiny fractions, dates with a time of day, text
// with a line break and a character beyond the BMP (mapped as String),
// binary bytes, and NULL (left out).
TEST_F(WizardProjectLoad, ValuesAtTheirEdgesReachTheDocumentsAsHeld) {
  exec(
      "create table P (ID NUMBER(10) primary key, BIG NUMBER, TINY NUMBER, AT DATE, NOTE VARCHAR2(40), "
      "DATA BLOB)");
  exec(
      "create table C (CID NUMBER(10), PID NUMBER(10), BIG NUMBER(38), "
      "constraint FK_C foreign key (PID) references P (ID))");
  exec(
      "insert into P values (1, 9007199254740993, 0.0000001, '2020-05-17 08:30:15', 'a\nb \xF0\x9F\x98\x80', "
      "x'00ff10'), (2, -9223372036854775807, -2.5, '1850-06-15', NULL, NULL)");
  exec("insert into C values (7, 1, 12345678901234567), (8, 2, -9007199254740993)");
  ASSERT_EQ(load({"P"}, 1).size(), 2u) << log();
  const IBSONObject first = t.stored[0].doc, second = t.stored[1].doc;
  const auto value = [](const IBSONObject& doc, const std::string& name) { return doc->Find(name)->Value(); };
  const auto child = [](const IBSONObject& doc) {
    return variantAs<TBSONArray>(doc->Find("C_FK_C_1")->Value())->GetItem(0)->GetAsBSONObject();
  };
  EXPECT_TRUE(value(first, "BIG").isInteger());
  EXPECT_EQ(value(first, "BIG").asInt64(), 9007199254740993LL);
  EXPECT_EQ(value(first, "TINY").asDouble(), 1e-7);
  EXPECT_TRUE(value(first, "AT").isDateTime());
  EXPECT_EQ(value(first, "AT").asDouble(), oraEncodeDateTime(2020, 5, 17, 8, 30, 15));
  EXPECT_EQ(value(second, "AT").asDouble(), oraEncodeDateTime(1850, 6, 15, 0, 0, 0));
  EXPECT_EQ(value(first, "DATA").text(), "&base64;AP8Q");  // (the binary's form before it is written)
  EXPECT_EQ(value(first, "NOTE").text(), "a\nb \xF0\x9F\x98\x80");
  EXPECT_EQ(value(child(first), "BIG").asInt64(), 12345678901234567LL);
  EXPECT_TRUE(value(child(first), "BIG").isInteger());
  EXPECT_EQ(value(second, "BIG").asInt64(), -9223372036854775807LL);
  EXPECT_EQ(value(child(second), "BIG").asInt64(), -9007199254740993LL);
  EXPECT_EQ(value(second, "TINY").asDouble(), -2.5);
  EXPECT_EQ(second->Find("NOTE"), nullptr);
}

}  // namespace
