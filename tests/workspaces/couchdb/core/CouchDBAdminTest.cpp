#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "access/couch/CouchDBHelpers.h"
#include "access/couch/HttpHelpers.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/GridRows.h"
#include "platform/http/SslHttpCli.h"
#include "shell/core/CellTyping.h"
#include "support/PeerEnv.h"
#include "support/TcpProxy.h"
#include "workspaces/couch/core/CouchDBAdmin.h"
#include "workspaces/couch/core/CouchDBJsonView.h"
#include "workspaces/couch/core/CouchDBViewLoader.h"

namespace {

using json = nlohmann::ordered_json;

TEST(CouchDBAdmin, CreateChecks) {
  const std::vector<std::string> listed = {"orders", "Sales"};
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {
      {"", "Database name is not specified."},
      {"  ", "Database name is not specified."},
      {"ORDERS", "Database already exists."},
      {" sales ", "Database already exists."},
      {"orders2", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(couchCreateDatabaseCheck(c.name, listed), c.message) << c.name;
}

TEST(CouchDBAdmin, CreatesClearsCompactsAndDropsEvenWithASlashInTheName) {
  THttpCli cli;
  cli.URL = std::string("http://127.0.0.1:").append(std::to_string(rudo::test::peerPort("couchdb")));
  for (const std::string& name : {std::string("admin_plain"), std::string("admin/with/slash")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(createCouchDatabase(&cli, nullptr, " " + name + " "), "");
    EXPECT_EQ(createCouchDatabase(&cli, nullptr, name), "Database already exists.");
    const std::string path = couchDatabasePath(name);
    ASSERT_EQ(jsonErrorText(httpPostText(&cli, nullptr, path, R"({"a":1})", "application/json")), "");
    EXPECT_EQ(getCouchDBInfoValue(&cli, nullptr, name, "doc_count"), "1");
    EXPECT_EQ(couchCompactRunning(&cli, nullptr, name), false);
    EXPECT_EQ(compactCouchDatabase(&cli, nullptr, name), "");
    EXPECT_EQ(clearCouchDatabase(&cli, nullptr, name), "");
    EXPECT_EQ(getCouchDBInfoValue(&cli, nullptr, name, "doc_count"), "0");
    // (pouchdb-server lists a name without its "/", so the list is checked for the plain one)
    auto listed = [&] {
      const json all = json::parse(httpGetText(&cli, nullptr, "/_all_dbs"));
      return std::find(all.begin(), all.end(), json(name)) != all.end();
    };
    if (name == "admin_plain") {
      EXPECT_TRUE(listed());
    }
    EXPECT_EQ(dropCouchDatabase(&cli, nullptr, name), "");
    EXPECT_FALSE(listed());
  }
}

// A server that creates or deletes a database while the answer is lost on
// the way back (no body, a body cut short, no answer within the time-out):
// the database is read back, so the command is done without a false
// failure, and a clear (a deletion, then a creation) goes on to its end.
TEST(CouchDBAdmin, ADatabaseCommandWhoseAnswerIsLostIsSettledByReadingItBack) {
  THttpCli cli;
  cli.URL = std::string("http://127.0.0.1:").append(std::to_string(rudo::test::peerPort("couchdb")));
  rudo::test::TcpProxy proxy(rudo::test::peerPort("couchdb"));
  THttpCli viaProxy;
  viaProxy.URL = std::string("http://127.0.0.1:").append(std::to_string(proxy.port()));
  viaProxy.Timeout = 1;
  const std::vector<rudo::test::LostHttpAnswer> shapes = rudo::test::lostHttpAnswers(proxy, 2000);
  auto exists = [&](const std::string& name) {
    return jsonErrorText(httpGetText(&cli, nullptr, couchDatabasePath(name))).empty();
  };
  int round = 0;
  for (const auto& [shape, arm] : shapes) {
    SCOPED_TRACE(shape);
    const std::string name = "admin_lost" + std::to_string(++round);
    arm("PUT /" + name);
    EXPECT_EQ(createCouchDatabase(&viaProxy, nullptr, name), "");
    EXPECT_TRUE(exists(name));
    ASSERT_EQ(jsonErrorText(httpPostText(&cli, nullptr, couchDatabasePath(name), R"({"a":1})", "application/json")),
              "");
    arm("DELETE /" + name);
    EXPECT_EQ(clearCouchDatabase(&viaProxy, nullptr, name), "");
    EXPECT_TRUE(exists(name));
    EXPECT_EQ(getCouchDBInfoValue(&cli, nullptr, name, "doc_count"), "0");
    arm("DELETE /" + name);
    EXPECT_EQ(dropCouchDatabase(&viaProxy, nullptr, name), "");
    EXPECT_FALSE(exists(name));
  }
  // A command that never reached the server, which then cannot be read: its
  // outcome is unknown and said so.
  proxy.stopOnRequest("PUT /admin_never");
  const std::string error = createCouchDatabase(&viaProxy, nullptr, "admin_never");
  EXPECT_EQ(error.rfind("Whether the database admin_never was created is unknown (", 0), 0u) << error;
  proxy.resume();
  EXPECT_FALSE(exists("admin_never"));
}

// A database the server has already (another client made it after the
// window listed the names) is refused before anything is sent: a read back
// after a lost answer would take it for created.
TEST(CouchDBAdmin, CreatingADatabaseThatIsThereSendsNothing) {
  THttpCli cli;
  cli.URL = std::string("http://127.0.0.1:").append(std::to_string(rudo::test::peerPort("couchdb")));
  rudo::test::TcpProxy proxy(rudo::test::peerPort("couchdb"));
  THttpCli viaProxy;
  viaProxy.URL = std::string("http://127.0.0.1:").append(std::to_string(proxy.port()));
  viaProxy.Timeout = 1;
  const std::string name = "admin_there";
  httpPutText(&cli, nullptr, couchDatabasePath(name), "", "application/json");
  ASSERT_EQ(jsonErrorText(httpGetText(&cli, nullptr, couchDatabasePath(name))), "");
  for (const auto& [shape, arm] : rudo::test::lostHttpAnswers(proxy, 2000)) {
    SCOPED_TRACE(shape);
    arm("PUT /" + name);
    EXPECT_EQ(createCouchDatabase(&viaProxy, nullptr, name), "Database already exists.");
  }
  EXPECT_EQ(proxy.requests().find("PUT /"), std::string::npos) << proxy.requests();
  EXPECT_EQ(dropCouchDatabase(&cli, nullptr, name), "");
}

TEST(CouchDBAdmin, ARunningCompactionIsSeen) {
  THttpCli cli;
  cli.URL = std::string("http://127.0.0.1:").append(std::to_string(rudo::test::peerPort("httpscript")));
  EXPECT_EQ(couchCompactRunning(&cli, nullptr, "compacting"), true);
}

// ---- Documents from the JSON viewer ----------------------------------------------

class CouchDBJsonView : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"_ID", "n"}) CouchDBViewColumns::addAttributeColumn(grid, name);
    grid.enableChangeList();
    grid.addChangeStatusColumn();
    for (const char* id : {"a", " B "}) {
      GridRow* row = grid.addRow();
      grid.setValue(row, 0, Variant::wideText(id));
      grid.setValue(row, 1, Variant(int64_t{1}));
      grid.keepRowCopy(row);
    }
  }
  GridRow* row(int i) {
    int seen = 0;
    for (int r = 0; r < grid.topRowCount(); ++r)
      if (!grid.topRow(r)->copyOf() && seen++ == i) return grid.topRow(r);
    return nullptr;
  }
  GridModel grid;
};

TEST_F(CouchDBJsonView, FillsTheRowOfTheSameIdOrTheFocusedOne) {
  EXPECT_EQ(findIdColumn(grid), 0);
  EXPECT_EQ(findRowById(grid, json{{"_id", "b"}}), row(1));
  EXPECT_EQ(findRowById(grid, json{{"_id", nullptr}}), nullptr);
  EXPECT_EQ(findRowById(grid, json{{"x", 1}}), nullptr);

  // The same document only viewed: the row becomes "Changed" with no cell changed.
  GridRow* r = fillRowFromJsonDocument(grid, json{{"_ID", "a"}, {"n", 1}});
  EXPECT_EQ(r, row(0));
  EXPECT_EQ(grid.rowStatus(r).text(), "Changed");
  EXPECT_EQ(grid.changeList().size(), 1u);
  EXPECT_EQ(cellTextOf(r->value(0)), "a");

  // A matching id fills that row; members go to their exact columns, new ones are added.
  r = fillRowFromJsonDocument(grid, json{{"_ID", "B"}, {"N", 2.5}, {"tags", {1, 2}}});
  EXPECT_EQ(r, row(1));
  EXPECT_TRUE(r->value(1).isNull());  // "n" emptied: "N" is another member
  const int upper = CouchDBViewColumns::memberColumnOf(grid, "N");
  ASSERT_GE(upper, 0);
  EXPECT_EQ(cellTextOf(r->value(upper)), cellTextOf(Variant(2.5)));
  EXPECT_EQ(grid.column(upper).width, 100);
  EXPECT_FALSE(grid.column(upper).readOnly);

  // A new id fills the focused row as "Inserted"; without one a new row is added.
  grid.setFocusedRow(nullptr);
  const int before = grid.topRowCount();
  r = fillRowFromJsonDocument(grid, json{{"n", 7}});
  EXPECT_EQ(grid.topRowCount(), before + 1);
  EXPECT_EQ(grid.rowStatus(r).text(), "Inserted");
  EXPECT_EQ(cellTextOf(r->value(1)), "7");
}

}  // namespace
