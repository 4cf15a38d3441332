#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "access/bson/Base64.h"
#include "access/couch/CouchDBHelpers.h"
#include "access/couch/HttpHelpers.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/GridRows.h"
#include "platform/http/SslHttpCli.h"
#include "shell/core/CellTyping.h"
#include "shell/core/ValuePanelData.h"
#include "support/PeerEnv.h"
#include "workspaces/couch/core/CouchDBViewLoader.h"

namespace {

using json = nlohmann::ordered_json;
using C = CouchDBViewColumns;

// A fresh database on the CouchDB peer and a loader on it.
class CouchDBView : public ::testing::Test {
 protected:
  void SetUp() override {
    cli.URL = "http://127.0.0.1:" + std::to_string(rudo::test::peerPort("couchdb"));
    db = "v" + std::to_string(++counter) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : db) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + db, "", "application/json")), "");
    loader.cli = &cli;
    loader.database = db;
    loader.mapFunction = defaultMapFunction();
    loader.showError = [this](const std::string& text) { errors.push_back(text); };
  }

  void addDocuments(const json& docs) {
    const std::string answer =
        httpPostText(&cli, nullptr, "/" + db + "/_bulk_docs", json{{"docs", docs}}.dump(), "application/json");
    ASSERT_EQ(jsonErrorText(answer), "") << answer;
  }
  void addNumbered(int count) {
    json docs = json::array();
    for (int i = 0; i < count; ++i) docs.push_back({{"_id", "n" + std::to_string(1000 + i)}, {"n", i}});
    addDocuments(docs);
  }

  int64_t load(GridPageMode mode, int64_t limit) { return runGridLoad(grid, loader, mode, limit, state); }

  // The rows without their hidden copies.
  std::vector<GridRow*> rows() {
    std::vector<GridRow*> out;
    for (int i = 0; i < grid.topRowCount(); ++i)
      if (!grid.topRow(i)->copyOf()) out.push_back(grid.topRow(i));
    return out;
  }
  GridRow* row(int i) { return rows().at(static_cast<size_t>(i)); }
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (GridRow* r : rows()) out.push_back(C::getDocumentId(grid, r));
    return out;
  }

  THttpCli cli;
  std::string db;
  GridModel grid;
  TGridLoadState state;
  TCouchDBViewLoader loader;
  std::vector<std::string> errors;
  static inline int counter = 0;
};

TEST_F(CouchDBView, PagesThroughADatabaseAndCountsWhatWasRead) {
  addNumbered(250);
  EXPECT_EQ(load(GridPageMode::Refresh, 100), 100);
  EXPECT_EQ(loader.planned, 100);
  EXPECT_EQ(loader.statusText, "Database Status :: 100 of total 100 documents loaded. ");
  EXPECT_EQ(load(GridPageMode::NextPage, 100), 100);
  EXPECT_EQ(loader.statusText, "Database Status :: 200 of total 200 documents loaded. ");
  EXPECT_EQ(load(GridPageMode::All, 100), 50);
  EXPECT_EQ(loader.planned, 50);
  EXPECT_EQ(loader.statusText, "Database Status :: 250 of total 250 documents loaded. ");
  std::vector<std::string> expected;
  for (int i = 0; i < 250; ++i) expected.push_back("n" + std::to_string(1000 + i));
  EXPECT_EQ(ids(), expected);
  // Every document is loaded: the next page reads nothing and sets the status again.
  EXPECT_EQ(load(GridPageMode::NextPage, 100), 0);
  EXPECT_EQ(loader.statusText, "Database Status :: 250 of total 250 documents loaded. ");
  // Each loaded row keeps its document as read.
  const json* doc = loader.documentOf(row(7));
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ((*doc)["n"], 7);
  EXPECT_TRUE(doc->contains("_rev"));
  EXPECT_TRUE(errors.empty());
}

TEST_F(CouchDBView, SmallDatabasesAndTheLimitZeroLoadEverything) {
  addNumbered(40);
  for (int64_t limit : {100, 0}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(load(GridPageMode::Refresh, limit), 40);
    EXPECT_EQ(loader.planned, 40);
    EXPECT_EQ(loader.statusText, "Database Status :: 40 of total 40 documents loaded. ");
  }
  // Columns: "_id" read-only, then the members; "_rev" read-only.
  ASSERT_GE(grid.columnCount(), 3);
  EXPECT_EQ(grid.column(0).caption, "_id");
  EXPECT_TRUE(grid.column(0).readOnly);
  EXPECT_TRUE(grid.column(C::columnIndexOf(grid, "_rev")).readOnly);
  EXPECT_FALSE(grid.column(C::columnIndexOf(grid, "n")).readOnly);
  EXPECT_EQ(grid.column(grid.columnCount() - 1).caption, "$ChangeStatus$");
}

TEST_F(CouchDBView, QueryPageParametersScalarsAndLineBreaks) {
  addNumbered(30);
  loader.queryPage = true;

  loader.parameters = " limit=5 ";
  EXPECT_EQ(load(GridPageMode::Refresh, 100), 5);
  EXPECT_EQ(loader.documentCount, 5);

  // A view that emits scalars shows the row's own members.
  loader.parameters = "";
  loader.mapFunction = couchQueryMapFunction("function(doc) {\r\n  emit(doc.n, 1);\r\n}\r\n");
  EXPECT_EQ(loader.mapFunction, "function(doc) {  emit(doc.n, 1);}");
  EXPECT_EQ(load(GridPageMode::Refresh, 0), 30);
  std::vector<std::string> captions;
  for (int c = 0; c < grid.columnCount(); ++c) captions.push_back(grid.column(c).caption);
  EXPECT_EQ(captions, (std::vector<std::string>{"_id", "key", "id", "value", "$ChangeStatus$"}));
  EXPECT_EQ(cellTextOf(row(3)->value(C::columnIndexOf(grid, "key"))), "3");
  EXPECT_EQ(cellTextOf(row(3)->value(C::memberColumnOf(grid, "id"))), "n1003");
  EXPECT_TRUE(errors.empty());
}

TEST_F(CouchDBView, CountsViewsWithAndWithoutParameters) {
  addNumbered(12);
  struct Case {
    const char* parameters;
    double count;
  } cases[] = {
      {"", 12},
      {"limit=5", 5},
      {"descending=true&limit=7&skip=1", 7},
      {"limit=abc", 12},  // no number: the view is counted
      {"limit=0", 12},
      {"include_docs=true", 12},  // the whole parameter goes, value included
      {"descending=true&include_docs=true", 12},
      {"startkey=\"n1010\"", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    std::string error;
    EXPECT_EQ(countDocuments(&cli, nullptr, db, defaultMapFunction(), c.parameters, &error), c.count);
    EXPECT_EQ(error, "");
  }
  EXPECT_EQ(countDocuments(&cli, nullptr, "no_such_db", defaultMapFunction(), "", nullptr), 0);
}

TEST_F(CouchDBView, AttachmentsArriveByteForByteWhateverTheIds) {
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89", 33);
  const std::string edges("\0\r\n\t payload \xff\xfe\r\n\0", 17);
  const std::vector<std::string> idList = {"a/b", "what?", "with blank", "100%", "plain#hash"};
  json docs = json::array();
  for (size_t i = 0; i < idList.size(); ++i) {
    const std::string& bytes = i % 2 ? edges : png;
    docs.push_back({{"_id", idList[i]},
                    {"i", i},
                    {"_attachments",
                     {{"pic file.png",
                       {{"content_type", "application/octet-stream"},
                        {"data", base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())}}}}}});
  }
  docs.push_back({{"_id", "zz"}, {"i", 99}});
  addDocuments(docs);

  EXPECT_EQ(load(GridPageMode::Refresh, 2), 2);
  EXPECT_EQ(load(GridPageMode::All, 2), 4);
  EXPECT_TRUE(errors.empty()) << errors.front();
  const int att = C::memberColumnOf(grid, "pic file.png");
  ASSERT_GE(att, 0);
  EXPECT_FALSE(grid.column(C::memberColumnOf(grid, "_attachments")).visible);
  for (int r = 0; r < static_cast<int>(rows().size()); ++r) {
    const std::string id = C::getDocumentId(grid, row(r));
    SCOPED_TRACE(id);
    const Variant& cell = row(r)->value(att);
    if (id == "zz") {
      EXPECT_TRUE(cell.isNull() || cell.isEmpty());
      continue;
    }
    const size_t i = std::find(idList.begin(), idList.end(), id) - idList.begin();
    ASSERT_LT(i, idList.size());
    const std::string& bytes = i % 2 ? edges : png;
    EXPECT_EQ(cellTextOf(cell), cellTextOf(binaryValueOfBytes(TBytes(bytes.begin(), bytes.end()))));
    EXPECT_EQ(cellTextOf(cell).rfind("&base64;", 0), 0u);
  }
}

TEST_F(CouchDBView, MemberColumnsKeepTheirExactNames) {
  addDocuments(json::array({{{"_id", "a"}, {"Name", "upper"}, {"big", 9007199254740991LL}},
                            {{"_id", "b"}, {"name", "lower"}, {"obj", {{"x", 1}}}, {"flag", true}}}));
  EXPECT_EQ(load(GridPageMode::Refresh, 100), 2);
  const int upper = C::memberColumnOf(grid, "Name");
  const int lower = C::memberColumnOf(grid, "name");
  ASSERT_GE(upper, 0);
  ASSERT_GE(lower, 0);
  EXPECT_NE(upper, lower);
  EXPECT_EQ(cellTextOf(row(0)->value(upper)), "upper");
  EXPECT_TRUE(row(0)->value(lower).isNull());
  EXPECT_EQ(cellTextOf(row(1)->value(lower)), "lower");
  EXPECT_TRUE(row(1)->value(upper).isNull());
  // Numbers stay exact, booleans read "True", objects show as readable JSON.
  EXPECT_EQ(row(0)->value(C::memberColumnOf(grid, "big")).rawDouble(), 9007199254740991.0);
  EXPECT_EQ(cellTextOf(row(1)->value(C::memberColumnOf(grid, "flag"))), "True");
  EXPECT_EQ(cellTextOf(row(1)->value(C::memberColumnOf(grid, "obj"))),
            readableJsonText(json{{"x", 1}}));
  // The revision is read as it stands.
  int revColumn = -1;
  EXPECT_EQ(C::getRevision(grid, row(0), &revColumn), (*loader.documentOf(row(0)))["_rev"]);
  EXPECT_GE(revColumn, 0);
}

TEST_F(CouchDBView, AddNewAttributeChecksTheName) {
  addNumbered(3);
  load(GridPageMode::Refresh, 100);
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {
      {"  ", "Atribute name is not specified."},
      {"_ID", "Unable to specify reserved attribute name _id."},
      {" id ", "Unable to specify reserved attribute name _id."},
      {"N", "Attrubute already exists."},
      {"_rev", "Attrubute already exists."},
      {"fresh", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(C::newAttributeError(grid, c.name), c.message) << c.name;
  const int column = C::addNewAttribute(grid, " fresh ");
  EXPECT_EQ(grid.column(column).caption, "fresh");
  EXPECT_EQ(grid.column(column).width, 100);
  EXPECT_FALSE(grid.column(column).readOnly);
  EXPECT_TRUE(grid.changeList().empty());
  EXPECT_TRUE(changedColumns(grid, row(0)).empty());
}

TEST_F(CouchDBView, AMissingDatabaseReportsAndLeavesTheGridEmpty) {
  addNumbered(3);
  load(GridPageMode::Refresh, 100);
  loader.database = "no_such_db";
  EXPECT_EQ(load(GridPageMode::Refresh, 100), 0);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Error for the database no_such_db: ", 0), 0u) << errors[0];
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(loader.statusText, "");
}

TEST(CouchDBViewText, PathsNamesAndPlans) {
  EXPECT_EQ(couchDocumentPath(" db ", "a/b?c#d%e f"), "/db/a%2Fb%3Fc%23d%25e%20f");
  EXPECT_EQ(couchAttachmentPath("db", "x", "p q.png"), "/db/x/p%20q.png");
  EXPECT_EQ(json::parse(couchViewDefinition("function(doc) { emit(\"a\\\"\", 1); }", true)),
            (json{{"map", "function(doc) { emit(\"a\\\"\", 1); }"}, {"reduce", "_count"}}));
  EXPECT_EQ(couchDatabaseNames(R"(["_replicator","a","_USERS","_users","b"])"),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(couchDatabaseNames("{}").empty());
  EXPECT_EQ(couchQueryMapFunction(" \r\n "), defaultMapFunction());
  EXPECT_EQ(couchPlannedRows(GridPageMode::Refresh, 100, 250, 0), 100);
  EXPECT_EQ(couchPlannedRows(GridPageMode::All, 100, 250, 200), 50);
  EXPECT_EQ(couchPlannedRows(GridPageMode::Refresh, 0, 250, 0), 250);
  EXPECT_EQ(couchProgressPercent(10, 0), 0);
  EXPECT_EQ(couchProgressPercent(10, -5), 0);
  EXPECT_EQ(couchProgressPercent(50, 200), 25);
}

}  // namespace
