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

}  // namespace
