#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "access/couch/CouchErrorDialog.h"
#include "access/couch/CouchbaseHelpers.h"
#include "access/couch/HttpHelpers.h"
#include "platform/grid/GridRows.h"
#include "platform/http/HttpCli.h"
#include "platform/net/TcpSocket.h"
#include "shell/core/CellTyping.h"
#include "support/PeerEnv.h"
#include "support/TcpProxy.h"
#include "workspaces/couch/core/CouchDBViewLoader.h"
#include "workspaces/couch/core/CouchbaseViewLoad.h"

namespace {

using json = nlohmann::ordered_json;
using rudo::test::peerPort;
using rudo::test::peerValue;

int peerInt(const char* key) { return std::atoi(peerValue("couchbase", key).c_str()); }

// The rows the user sees (not their hidden copies), in order.
std::vector<GridRow*> shownRows(const GridModel& grid) {
  std::vector<GridRow*> out;
  for (int i = 0; i < grid.topRowCount(); ++i)
    if (!grid.topRow(i)->copyOf() && grid.topRow(i)->isVisible()) out.push_back(grid.topRow(i));
  return out;
}

std::vector<std::string> captions(const GridModel& grid) {
  std::vector<std::string> out;
  for (int i = 0; i < grid.columnCount(); ++i) out.push_back(grid.columnCaption(i));
  return out;
}

// The peer's memcached is shared: every test marks its documents and its map
// functions select them by that mark.
class CouchbaseLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    connection.cli = &cli;
    connection.URL = std::string("http://127.0.0.1:").append(std::to_string(peerPort("couchbase")));
    connection.restURL = std::string("http://127.0.0.1:").append(std::to_string(peerInt("restport")));
    connection.bucketHost = "127.0.0.1";
    suite = std::string("v").append(std::to_string(getpid())) +
            std::string("_").append(std::to_string(++counter));
    data.connect("127.0.0.1", peerInt("dataport"), 5000);
    loader.bucket = " default ";
    loader.showViewErrors = false;
    loader.onMessage = [this](TCouchbaseMessage kind, const std::string& text) {
      messages.emplace_back(kind == TCouchbaseMessage::Error ? "error: " + text : "info: " + text);
    };
    loader.onLoadStarted = [this] {
      events.push_back(std::string("start ").append(std::to_string(connection.bucketPort)));
    };
    loader.onPortFound = [this](int port) {
      events.push_back(std::string("port ").append(std::to_string(port)));
    };
  }

  void store(const std::string& key, const json& document) {
    couch_detail::storeCouchbaseText(data, document.dump(), key, [](int) {});
  }
  void addDocuments(int count) {
    for (int i = 0; i < count; ++i)
      store(suite + std::string("_").append(std::to_string(1000 + i)), json{{"suite", suite}, {"n", i}});
  }
  std::string mine(const std::string& body = "emit(meta.id, doc);") const {
    return "function(doc, meta) { if (doc.suite == '" + suite + "') " + body + " }";
  }

  int64_t load(GridPageMode mode, int64_t limit) { return runGridLoad(grid, loader, mode, limit, state); }

  THttpCli cli;
  TCouchbaseConnection connection;
  TCouchbaseViewLoader loader{connection, false};
  GridModel grid;
  TGridLoadState state;
  TcpSocket data;
  std::string suite;
  std::vector<std::string> messages, events;
  static inline int counter = 0;
};

TEST(CouchbaseLoadCounters, TargetSkipAndPageSize) {
  struct Case {
    GridPageMode mode;
    int64_t limit;
    double expected;
    int64_t grid, read;
    int64_t target, skip, page;
  };
  const Case cases[] = {
      {GridPageMode::Refresh, 100, 250, 0, 0, 100, 0, 100},   // a first page
      {GridPageMode::NextPage, 100, 250, 100, 100, 100, 100, 100},
      {GridPageMode::All, 100, 250.9, 200, 200, 50, 200, 100},  // E is truncated
      {GridPageMode::Refresh, 500, 250, 0, 0, 250, 0, 500},   // limit not below E
      {GridPageMode::Refresh, 0, 250, 0, 0, 250, 0, 0},       // whole view at once
      {GridPageMode::NextPage, 0, 250, 250, 250, 0, 250, 0},  // nothing left
      {GridPageMode::All, 0, 250, 100, 99, 150, 99, 150},     // paging after the rows read
      {GridPageMode::NextPage, 100, 5, 5, 5, 0, 5, 100},      // E from "limit=5"
  };
  for (const Case& c : cases) {
    const TCouchbaseLoadCounters got = couchbaseLoadCounters(c.mode, c.limit, c.expected, c.grid, c.read);
    EXPECT_EQ(got.target, c.target) << loadModeName(c.mode) << " " << c.limit << " " << c.grid;
    EXPECT_EQ(got.skip, c.skip) << loadModeName(c.mode) << " " << c.limit;
    EXPECT_EQ(got.pageSize, c.page) << loadModeName(c.mode) << " " << c.limit;
  }
  EXPECT_EQ(couchProgressPercent(5, 0), 0);
  EXPECT_EQ(couchProgressPercent(50, 200), 25);
}

TEST(CouchbaseViewRows, MemberColumnsByExactName) {
  GridModel grid;
  addMemberColumn(grid, "id");
  ASSERT_TRUE(addCouchbaseViewRow(
      grid, json::parse(R"({"id":"k1","key":"k1","value":{"id":"x","ID":"y","Name":"a","name":"b","Key":1,
                                                          "flag":true,"list":[1],"none":null}})"),
      false));
  EXPECT_EQ(captions(grid), (std::vector<std::string>{"id", "ID", "Name", "name", "Key", "flag", "list", "none"}));
  GridRow* row = grid.topRow(0);
  EXPECT_EQ(row->value(0).text(), "k1");  // neither "id" nor "ID" overwrites the key
  EXPECT_EQ(row->value(1).text(), "y");
  EXPECT_EQ(row->value(2).text(), "a");
  EXPECT_EQ(row->value(3).text(), "b");
  EXPECT_EQ(cellTextOf(row->value(4)), "1");
  EXPECT_EQ(row->value(5).text(), "True");
  EXPECT_TRUE(row->value(7).isNull());
  EXPECT_TRUE(grid.column(0).readOnly);
  EXPECT_TRUE(grid.column(4).readOnly);  // "Key"
  EXPECT_FALSE(grid.column(2).readOnly);
  EXPECT_EQ(memberColumnIndex(grid, "name"), 3);
  EXPECT_EQ(memberColumnIndex(grid, "NAME"), -1);
  grid.setColumnCaption(5, "flag (boolean)");
  EXPECT_EQ(memberColumnIndex(grid, "flag"), 5);

  // A row without "value" adds nothing.
  EXPECT_FALSE(addCouchbaseViewRow(grid, json::parse(R"({"id":"k2","key":"k2"})"), false));
  EXPECT_EQ(grid.topRowCount(), 1);

}

TEST(CouchbaseJsonView, AKeyColumnAddedForTheDocumentHoldsTheKeyAsWritten) {
  // A grid with no key column yet (nothing loaded): the "id" column the
  // document adds takes its key untrimmed and unread, as a load writes it.
  GridModel grid;
  GridRow* row = applyCouchbaseJsonDocument(grid, nullptr, json{{"n", 1}, {"id", " k1 "}});
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(cellTextOf(row->value(memberColumnIndex(grid, "id"))), " k1 ");
}

TEST(CouchbaseJsonView, FillsTheRowOfItsIdOrTheFocusedOne) {
  GridModel grid;
  grid.enableChangeList();
  addMemberColumn(grid, "id");
  for (const char* row : {R"({"id":"K1","value":{"n":1,"s":"a"}})", R"({"id":"k2","value":{"n":2}})"})
    addCouchbaseViewRow(grid, json::parse(row), false);
  grid.addChangeStatusColumn();
  for (GridRow* r : shownRows(grid)) keepRowCopy(r);
  GridRow* first = shownRows(grid).at(0);
  GridRow* second = shownRows(grid).at(1);

  // The id matches a row (trimmed, any letter case): that row, "Changed";
  // its other cells emptied; "007" stays text.
  GridRow* row = applyCouchbaseJsonDocument(grid, second, json::parse(R"({"id":" k1 ","n":"007","t":true})"));
  EXPECT_EQ(row, first);
  EXPECT_EQ(grid.rowStatus(first).text(), kStatusChanged);
  EXPECT_EQ(cellTextOf(first->value(memberColumnIndex(grid, "n"))), "007");
  EXPECT_TRUE(first->value(memberColumnIndex(grid, "s")).isNull());
  EXPECT_EQ(first->value(memberColumnIndex(grid, "t")).text(), "True");
  EXPECT_TRUE(grid.rowStatus(second).isNull());
  // A new id: the focused row, "Inserted"; no focused row: a new row.
  EXPECT_EQ(applyCouchbaseJsonDocument(grid, second, json::parse(R"({"id":"k9"})")), second);
  EXPECT_EQ(grid.rowStatus(second).text(), kStatusInserted);
  GridRow* fresh = applyCouchbaseJsonDocument(grid, nullptr, json::object());
  EXPECT_EQ(grid.rowStatus(fresh).text(), kStatusInserted);
  EXPECT_EQ(grid.changeList(), (std::vector<GridRow*>{first, second, fresh}));

  // The grid JSON export: numbers by the round-trip rule, nested objects,
  // empty nested objects left out.
  const auto rules = couchbaseGridJsonRules();
  struct Case {
    Variant cell;
    const char* member;
  };
  const Case cases[] = {
      {Variant::ansiText("12"), "12"},           {Variant::ansiText("007"), "\"007\""},
      {Variant::wideText(R"({"a":[1]})"), R"({"a":[1]})"}, {Variant::wideText("{}"), nullptr},
      {Variant::wideText("[]"), nullptr},        {Variant::ansiText("1.50"), "\"1.50\""},
  };
  for (const Case& c : cases) {
    const json member = rules->cellValue(c.cell, {});
    if (!c.member) {
      EXPECT_TRUE(member.is_discarded()) << c.cell.text();
    } else {
      EXPECT_EQ(member.dump(), c.member) << c.cell.text();
    }
  }
}

TEST_F(CouchbaseLoad, PagesOfTheRowLimit) {
  addDocuments(250);
  loader.mapFunction = mine();
  EXPECT_EQ(load(GridPageMode::Refresh, 100), 100);
  EXPECT_EQ(events, (std::vector<std::string>{
                        "start 0", std::string("port ").append(std::to_string(peerInt("dataport")))}));
  EXPECT_EQ(connection.bucketPort, peerInt("dataport"));
  EXPECT_EQ(captions(grid), (std::vector<std::string>{"id", "suite", "n", kChangeStatusCaption}));
  EXPECT_EQ(load(GridPageMode::NextPage, 100), 100);
  EXPECT_EQ(gridRowCount(&grid), 200);
  EXPECT_EQ(loader.counters().skip, 100);
  // The progress line counts against T, every tenth row; the status counts the grid.
  std::vector<std::string> progress;
  auto step = [this, &progress](int64_t rows) {
    int percent = -1;
    if (rows % 10 != 0) return true;
    const std::string text = loader.progressText(rows, percent);
    progress.push_back(text + std::string(" ").append(std::to_string(percent)));
    return true;
  };
  EXPECT_EQ(runGridLoad(grid, loader, GridPageMode::All, 100, state, step), 50);
  ASSERT_EQ(progress.size(), 5u);
  // T = E - G, E the bucket's item count (other tests' documents included).
  const int64_t t = loader.counters().target;
  ASSERT_GE(t, 50);
  EXPECT_EQ(progress[0], std::string("Load Progress :: 10 of ").append(std::to_string(t)) +
                             std::string(" documents loaded. ").append(std::to_string(1000 / t)));
  EXPECT_EQ(progress[4], std::string("Load Progress :: 50 of ").append(std::to_string(t)) +
                             std::string(" documents loaded. ").append(std::to_string(5000 / t)));
  EXPECT_EQ(loader.statusText(grid), "Bucket Status :: 250 documents loaded. ");
  EXPECT_TRUE(loader.hidesGridWhileLoading());
  EXPECT_EQ(gridRowCount(&grid), 250);
  // Each document once, in key order.
  const std::vector<GridRow*> rows = shownRows(grid);
  ASSERT_EQ(rows.size(), 250u);
  for (int i = 0; i < 250; ++i) ASSERT_EQ(cellTextOf(rows[i]->value(2)), std::to_string(i));
  EXPECT_EQ(load(GridPageMode::NextPage, 100), 0);
  EXPECT_TRUE(messages.empty());

  // Row limit 0: the whole view, and nothing more on the next page or "all".
  EXPECT_EQ(load(GridPageMode::Refresh, 0), 250);
  EXPECT_EQ(load(GridPageMode::NextPage, 0), 0);
  int percent = -1;
  const TCouchbaseViewLoader unused{connection, false};
  EXPECT_EQ(unused.progressText(10, percent), "Load Progress :: 10 of 0 documents loaded.");
  EXPECT_EQ(percent, 0);  // T = 0 divides nothing
  EXPECT_EQ(loader.statusText(grid), "Bucket Status :: 250 documents loaded. ");
  EXPECT_EQ(load(GridPageMode::All, 0), 0);
  EXPECT_EQ(gridRowCount(&grid), 250);
}

TEST_F(CouchbaseLoad, TheViewsOwnLimitAndAnEmptyView) {
  addDocuments(30);
  loader.mapFunction = mine();
  loader.parameters = "limit=5";
  for (int64_t limit : {0, 3, 100}) {
    EXPECT_EQ(load(GridPageMode::Refresh, limit), limit == 3 ? 3 : 5) << limit;
  }
  EXPECT_EQ(load(GridPageMode::NextPage, 100), 0);  // T = E - G = 0
  EXPECT_EQ(gridRowCount(&grid), 5);

  loader.parameters = "limit=5&skip=2";
  EXPECT_EQ(load(GridPageMode::Refresh, 0), 5);
  EXPECT_EQ(cellTextOf(shownRows(grid).at(0)->value(2)), "2");

  // A view that finds nothing: the count comes from the bucket, the page is empty.
  loader.parameters.clear();
  loader.mapFunction = "function(doc, meta) { if (doc.suite == 'nothing_" + suite + "') emit(meta.id, doc); }";
  EXPECT_EQ(load(GridPageMode::Refresh, 100), 0);
  EXPECT_EQ(captions(grid), (std::vector<std::string>{"id", kChangeStatusCaption}));
  // No bucket: nothing is read.
  loader.bucket = "  ";
  EXPECT_EQ(load(GridPageMode::Refresh, 100), 0);
  EXPECT_EQ(connection.bucketPort, 0);
  EXPECT_EQ(loader.statusText(grid), "");  // the frame's own text
}

TEST_F(CouchbaseLoad, PlainValuesQuotesAndErrors) {
  addDocuments(12);
  TCouchbaseViewLoader query{connection, true};
  query.showViewErrors = false;
  query.bucket = "default";
  query.onMessage = loader.onMessage;
  std::vector<bool> finished;
  query.onLoadFinished = [&finished](bool valueView) { finished.push_back(valueView); };
  // A map function with double quotes and a backslash, emitting plain values.
  query.mapFunction = "function(doc, meta) { if (doc.suite == \"" + suite + "\" && \"a\\\\b\".length == 3) emit(meta.id, 1); }";
  EXPECT_EQ(runGridLoad(grid, query, GridPageMode::Refresh, 100, state), 12);
  EXPECT_EQ(captions(grid), (std::vector<std::string>{"id", "key", "value", kChangeStatusCaption}));
  EXPECT_TRUE(query.showsViewValues());
  EXPECT_EQ(finished, std::vector<bool>{true});
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(grid.column(i).readOnly) << i;
  EXPECT_EQ(cellTextOf(shownRows(grid).at(0)->value(2)), "1");
  EXPECT_TRUE(messages.empty());

  // A view error: the load keeps nothing new and says nothing more (the view
  // query shows it).
  query.mapFunction = "function(doc) { this is not javascript";
  EXPECT_EQ(runGridLoad(grid, query, GridPageMode::Refresh, 100, state), 0);
  EXPECT_TRUE(messages.empty());

  // An administration port that does not answer: the port lookup raises.
  connection.URL = "http://127.0.0.1:1";
  EXPECT_ANY_THROW(runGridLoad(grid, query, GridPageMode::Refresh, 100, state));
  EXPECT_EQ(connection.bucketPort, 0);
}

// A Refresh whose view answer is cut short: the view's error dialog says the
// answer was cut, no fragment is shown as a reason, and no rows are taken
// from it.
TEST_F(CouchbaseLoad, AViewAnswerCutShortIsAnErrorThatSaysSo) {
  addDocuments(30);
  loader.mapFunction = mine();
  rudo::test::TcpProxy proxy(peerInt("restport"));
  connection.restURL = std::string("http://127.0.0.1:").append(std::to_string(proxy.port()));
  std::vector<std::string> dialogs;
  setCouchErrorDialog([&dialogs](const std::string& text) { dialogs.push_back(text); });
  loader.showViewErrors = true;
  // (The view's first request reads one row; the rows come with the next.)
  proxy.shapeAnswerTo("stale=false HTTP", rudo::test::TcpProxy::HttpAnswer::CutBody);
  EXPECT_EQ(load(GridPageMode::Refresh, 0), 0);
  setCouchErrorDialog({});
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_NE(dialogs[0].find("was cut short"), std::string::npos) << dialogs[0];
  EXPECT_EQ(dialogs[0].find("total_rows"), std::string::npos) << dialogs[0];
  EXPECT_TRUE(shownRows(grid).empty());
  // The next Refresh reads the whole view.
  EXPECT_EQ(load(GridPageMode::Refresh, 0), 30);
}

TEST(CouchbaseDataSource, KeysInOrderAndItsTwoRefusals) {
  std::string description, error;
  EXPECT_FALSE(couchbaseDataSource(" ", "p", "q", "x", false, description, error));
  EXPECT_EQ(error, "Couchbase bucket is not specified.");
  EXPECT_FALSE(couchbaseDataSource("b", "p", "q", "  ", true, description, error));
  EXPECT_EQ(error, "Couchbase bucket SASL password is not specified.");
  ASSERT_TRUE(couchbaseDataSource(" b ", " limit=5 ", " function(doc) {} ", " pw ", true, description, error));
  EXPECT_EQ(description, R"({"bucket":"b","parameters":"limit=5","query":"function(doc) {}","saslpwd":" pw "})");
  ASSERT_TRUE(couchbaseDataSource("b", "", "", "kept", false, description, error));
  EXPECT_EQ(description, R"({"bucket":"b","parameters":"","query":"","saslpwd":""})");

  const std::string connection = R"({"host":"127.0.0.1","port":8091})";
  EXPECT_EQ(couchbaseLoadingCaption(connection), "Couchbase :: (127.0.0.1:8091)");
  EXPECT_EQ(couchbaseBucketCaption("default", 11210, connection), "Couchbase :: default:11210 (127.0.0.1:8091)");
}

TEST_F(CouchbaseLoad, ZeroPortBucketUsesTheBinaryPort) {
  addDocuments(1);  // into "default": each bucket holds its own documents
  loader.bucket = "zeroport";
  loader.mapFunction = mine();
  EXPECT_EQ(load(GridPageMode::Refresh, 10), 0);
  EXPECT_EQ(connection.bucketPort, 11211);
}

}  // namespace
