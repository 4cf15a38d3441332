#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "access/bson/Base64.h"
#include "access/bson/JsonParse.h"
#include "access/bson/RegionalFormat.h"
#include "access/couch/CouchException.h"
#include "access/couch/CouchbaseClient.h"
#include "access/couch/HttpHelpers.h"
#include "platform/grid/GridRows.h"
#include "platform/http/HttpCli.h"
#include "platform/net/TcpSocket.h"
#include "shell/core/CellTyping.h"
#include "shell/core/GridExport.h"
#include "shell/core/ValuePanelData.h"
#include "support/ClosedPort.h"
#include "support/PeerEnv.h"
#include "support/TestPaths.h"
#include "support/TcpProxy.h"
#include "workspaces/CouchEditCorpus.h"
#include "workspaces/couch/core/CouchDocumentEdits.h"
#include "workspaces/couch/core/CouchbasePosting.h"
#include "workspaces/couch/core/CouchbaseTransfer.h"
#include "workspaces/couch/core/CouchbaseViewLoad.h"
#include "workspaces/frame/core/GridJsonExport.h"

namespace {

using json = nlohmann::ordered_json;
using rudo::test::CorpusValue;
using rudo::test::couchCorpus;
using rudo::test::withName;
using rudo::test::peerPort;
using rudo::test::peerValue;

int peerInt(const char* key) { return std::atoi(peerValue("couchbase", key).c_str()); }

TEST(CouchbaseReplies, TextProtocolRepliesAndWriteChecks) {
  struct Case {
    const char* reply;
    const char* add;
    const char* replace;
  };
  const Case stores[] = {
      {"STORED", "", ""},
      {"stored", "", ""},
      {"NOT_STORED", "value with key: k already exists", "Requested document ID does not exist"},
      {"SERVER_ERROR out of memory", "Encountered server error: SERVER_ERROR out of memory",
       "Encountered server error: SERVER_ERROR out of memory"},
      {"CLIENT_ERROR bad data chunk", "Encountered client error: CLIENT_ERROR bad data chunk",
       "Encountered client error: CLIENT_ERROR bad data chunk"},
      {"EXISTS", "EXISTS", "EXISTS"},
  };
  for (const Case& c : stores) {
    EXPECT_EQ(couchbaseAddReplyError(c.reply, "k"), c.add) << c.reply;
    EXPECT_EQ(couchbaseReplaceReplyError(c.reply, "k"), c.replace) << c.reply;
  }
  const std::pair<const char*, const char*> deletes[] = {
      {"DELETED", ""},
      {"COUCHBASE_ETMPFAIL", "Temporary failure; try the operation again"},
      {"SERVER_ERROR COUCHBASE_KEY_ENOENT", "Requested document ID does not exist"},
      {"x COUCHBASE_NOT_MY_VBUCKET", "The command was sent to the wrong server; may be triggered during a rebalance "
                                     "or failover operation. Retry the operation"},
      {"COUCHBASE_NOT_STORED", "The object was not stored"},
      {"NOT_FOUND", "NOT_FOUND"},
  };
  for (const auto& [reply, error] : deletes) EXPECT_EQ(couchbaseDeleteReplyError(reply), error) << reply;

  bool password = true;
  EXPECT_EQ(couchbaseWriteCheck(0, "pw", password), "Unable to determine bucket port.");
  EXPECT_FALSE(password);
  EXPECT_EQ(couchbaseWriteCheck(11211, "  ", password), "You must specify SASL password for the bucket.");
  EXPECT_TRUE(password);
  EXPECT_EQ(couchbaseWriteCheck(11211, "pw", password), "");
  EXPECT_EQ(couchbaseWriteCheck(11210, "", password), "");
}

// Every test marks its documents; its map function selects them.
class CouchbasePosting : public ::testing::Test {
 protected:
  void SetUp() override {
    cli.URL = std::string("http://127.0.0.1:").append(std::to_string(peerPort("couchbase")));
    connection.cli = &cli;
    connection.URL = cli.URL;
    connection.restURL = std::string("http://127.0.0.1:").append(std::to_string(peerInt("restport")));
    connection.bucketHost = "127.0.0.1";
    suite = std::string("p").append(std::to_string(getpid())) +
            std::string("_").append(std::to_string(++counter));
    loader.bucket = "default";
    loader.showViewErrors = false;
    loader.mapFunction = "function(doc, meta) { if (doc.suite == '" + suite + "') emit(meta.id, doc); }";
    setCouchbaseBinaryDialPort(peerInt("dataport"));
  }
  void TearDown() override { setCouchbaseBinaryDialPort(11211); }

  std::string key(const std::string& name) const { return suite + "_" + name; }
  void store(const std::string& name, json document) {
    document["suite"] = suite;
    TcpSocket data;
    TCouchbaseWriter writer(data);
    writer.open("127.0.0.1", peerInt("dataport"), "default", "", 5000);
    writer.add(key(name), document.dump());
  }
  // The document stored under a key, or "(missing)".
  std::string stored(const std::string& k) {
    TcpSocket direct;
    direct.connect("127.0.0.1", peerInt("memcachedport"), 5000);
    direct.writeAll("get " + k + "\r\n");
    const std::string head = direct.readLine();
    if (head == "END") return "(missing)";
    const std::string value = direct.readLine();
    direct.readLine();
    return value;
  }
  json storedJson(const std::string& k) { return json::parse(stored(k), nullptr, false); }
  void failNext(const std::string& k, const json& how) {
    json order = how;
    order["key"] = k;
    order["times"] = 1;
    THttpCli admin;
    admin.URL = connection.URL;
    ASSERT_EQ(httpPostText(&admin, nullptr, "/_peer/fail", order.dump(), "application/json"), R"({"ok":true})");
  }
  int64_t load() { return runGridLoad(grid, loader, GridPageMode::Refresh, 0, state); }
  GridRow* rowOf(const std::string& k) {
    for (GridRow* r : shownGridRows(grid))
      if (cellTextOf(r->value(0)) == k) return r;
    return nullptr;
  }
  void edit(GridRow* row, const std::string& member, const Variant& value) {
    int c = memberColumnIndex(grid, member);
    if (c < 0) c = addMemberColumn(grid, member);
    grid.setValue(row, c, value);
    grid.markRowChanged(row);
  }
  GridRow* insert(const std::string& id) {
    GridRow* row = addWorkspaceRow(grid, true);
    grid.setValue(row, 0, Variant::ansiText(id));
    return row;
  }
  std::string post(TCouchbaseWriter& writer) {
    TCouchbasePoster poster(writer, &loader);
    try {
      poster.postChanges(grid, state);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  // Loads the query page of a map function (expecting rows rows), changes
  // one member of its first row and posts it.
  void postQueryPageEdit(const std::string& mapFunction, int64_t rows, const std::string& member,
                         const Variant& value) {
    TCouchbaseViewLoader query{connection, true};
    query.bucket = "default";
    query.showViewErrors = false;
    query.mapFunction = mapFunction;
    GridModel queryGrid;
    TGridLoadState queryState;
    ASSERT_EQ(runGridLoad(queryGrid, query, GridPageMode::Refresh, 0, queryState), rows);
    GridRow* row = shownGridRows(queryGrid).at(0);
    queryGrid.setValue(row, memberColumnIndex(queryGrid, member), value);
    queryGrid.markRowChanged(row);
    TCouchbaseWriter writer(tcp);
    writer.open("127.0.0.1", peerInt("dataport"), "default", "", 2000);
    TCouchbasePoster poster(writer, &query);
    poster.postChanges(queryGrid, queryState);
  }
  std::string postText() {
    TCouchbaseWriter writer(tcp);
    writer.open("127.0.0.1", peerInt("dataport"), "default", "", 2000);
    return post(writer);
  }

  THttpCli cli;
  TCouchbaseConnection connection;
  TCouchbaseViewLoader loader{connection, false};
  GridModel grid;
  TGridLoadState state;
  TcpSocket tcp;
  std::string suite;
  static inline int counter = 0;
};

// A value that is JSON but no object shows in a "value" cell: a text typed
// there keeps the stored value's kind whenever it is a value of it, as a
// member's cell does, and a text of another kind makes the value that kind.
TEST_F(CouchbasePosting, ATypedValueCellKeepsTheKindOfTheStoredValue) {
  struct Case {
    const char* name;
    const char* stored;
    const char* typed;
    const char* written;
  };
  const Case cases[] = {{"s", R"("007")", "8", R"("8")"},
                        {"t", R"("x")", "true", R"("true")"},
                        {"n", "7.5", "8.0", "8.0"},
                        {"b", "true", "FALSE", "false"},
                        {"o", "7", "abc", R"("abc")"}};
  loader.mapFunction =
      "function(doc, meta) { if (meta.id.indexOf('" + suite + "_') == 0) emit(meta.id, doc); }";
  {
    TcpSocket data;
    TCouchbaseWriter writer(data);
    writer.open("127.0.0.1", peerInt("dataport"), "default", "", 5000);
    for (const Case& c : cases) writer.add(key(c.name), c.stored);
  }
  ASSERT_EQ(load(), static_cast<int64_t>(std::size(cases)));
  for (const Case& c : cases) {
    GridRow* row = rowOf(key(c.name));
    ASSERT_NE(row, nullptr) << c.name;
    edit(row, "value", Variant::ansiText(c.typed));
  }
  EXPECT_EQ(postText(), "");
  for (const Case& c : cases) EXPECT_EQ(stored(key(c.name)), c.written) << c.name;
}

TEST_F(CouchbasePosting, InsertsChangesAndDeletesOverTheTextProtocol) {
  store("a", {{"n", 1}});
  store("b", {{"n", 2}});
  ASSERT_EQ(load(), 2);
  // A new row: its "id" goes into the document, a JSON object cell nests,
  // "&base64;" text stays text.
  GridRow* fresh = insert(key("c"));
  edit(fresh, "suite", Variant::ansiText(suite));
  edit(fresh, "obj", Variant::ansiText(R"({"x":[1,2]})"));
  edit(fresh, "bin", Variant::ansiText("&base64;AAEC"));
  edit(rowOf(key("a")), "n", Variant::ansiText("10"));
  grid.setFocusedRow(rowOf(key("b")));
  ASSERT_EQ(deleteWorkspaceRows(grid), 1);
  EXPECT_EQ(postText(), "");
  EXPECT_TRUE(grid.changeList().empty());

  const json c = storedJson(key("c"));
  EXPECT_EQ(c["id"], key("c"));
  EXPECT_EQ(c["obj"], json::parse(R"({"x":[1,2]})"));
  EXPECT_EQ(c["bin"], "&base64;AAEC");
  EXPECT_FALSE(c.contains("n"));  // an empty cell of a new row is left out
  EXPECT_EQ(storedJson(key("a"))["n"], 10);
  EXPECT_EQ(stored(key("b")), "(missing)");

  // Read back through the view; the query page's "key" column is never stored.
  ASSERT_NO_FATAL_FAILURE(postQueryPageEdit(loader.mapFunction, 2, "n", Variant::ansiText("11")));
  const json a = storedJson(key("a"));
  EXPECT_EQ(a["n"], 11);
  EXPECT_FALSE(a.contains("key"));
}

TEST_F(CouchbasePosting, AChangedCellLeavesEveryOtherMemberAsItWas) {
  const json original = json::parse(R"({"id":7,"a":null,"b":"","c":" x ","d":"true","e":1.5,"f":[1,{"g":null}]})");
  store("p7", original);
  ASSERT_EQ(load(), 1);
  GridRow* row = rowOf(key("p7"));
  ASSERT_NE(row, nullptr);
  edit(row, "e", Variant::ansiText("2"));
  EXPECT_EQ(postText(), "");
  json expected = original;
  expected["e"] = 2;
  expected["suite"] = suite;
  EXPECT_EQ(storedJson(key("p7")), expected);

  // A second change starts from the document as written; an emptied cell
  // removes its member; a document without "id" is not given one.
  edit(row, "c", Variant::Null());
  EXPECT_EQ(postText(), "");
  expected.erase("c");
  EXPECT_EQ(storedJson(key("p7")), expected);

  store("noid", {{"n", 1}});
  ASSERT_EQ(load(), 2);
  edit(rowOf(key("noid")), "n", Variant::ansiText("3"));
  EXPECT_EQ(postText(), "");
  EXPECT_EQ(storedJson(key("noid")), json({{"n", 3}, {"suite", suite}}));
}

// Under a regional format with a decimal comma the grid shows numbers the
// user's way: a number typed that way ("2,5") is that number, and a change
// of another member leaves every number and date-like text as stored, byte
// for byte.
TEST_F(CouchbasePosting, UnderADecimalCommaTypedNumbersAreTheUsersAndTheRestStaysAsStored) {
  struct FormatGuard {
    RegionalFormat saved = regionalFormat();
    ~FormatGuard() { setRegionalFormat(saved); }
  } guard;
  setRegionalFormat({"d.M.yyyy", "HH:mm:ss", ','});
  const std::string text = R"({"suite":")" + suite +
                           R"(","d":1.5,"neg":-0.25,"tiny":1e-7,"big":1e20,"sum":0.30000000000000004,"whole":7.0,)"
                           R"("i64":9223372036854775807,"t1":"1,5","t2":"1.5","t3":"3.4.2024","t4":"1,234.5","n":"x"})";
  {
    TcpSocket data;
    TCouchbaseWriter writer(data);
    writer.open("127.0.0.1", peerInt("dataport"), "default", "", 5000);
    writer.add(key("c"), text);
  }
  ASSERT_EQ(load(), 1);
  GridRow* row = rowOf(key("c"));
  ASSERT_NE(row, nullptr);
  edit(row, "n", Variant::ansiText("y"));
  EXPECT_EQ(postText(), "");
  std::string expected = text;
  expected.replace(expected.find(R"("n":"x")"), 7, R"("n":"y")");
  EXPECT_EQ(stored(key("c")), expected);

  ASSERT_EQ(load(), 1);
  edit(rowOf(key("c")), "d", Variant::ansiText("2,5"));
  EXPECT_EQ(postText(), "");
  expected.replace(expected.find(R"("d":1.5)"), 7, R"("d":2.5)");
  EXPECT_EQ(stored(key("c")), expected);
}

TEST_F(CouchbasePosting, RefusalsAndKeys) {
  store("taken", {{"n", 1}});
  ASSERT_EQ(load(), 1);
  // An inserted row on an existing key does not overwrite it.
  insert(key("taken"));
  EXPECT_EQ(postText(), "value with key: " + key("taken") + " already exists");
  EXPECT_EQ(storedJson(key("taken"))["n"], 1);
  undoGridChanges(&grid);

  // A changed row whose document vanished.
  edit(rowOf(key("taken")), "n", Variant::ansiText("2"));
  {
    TcpSocket direct;
    direct.connect("127.0.0.1", peerInt("memcachedport"), 5000);
    direct.writeAll("delete " + key("taken") + "\r\n");
    ASSERT_EQ(direct.readLine(), "DELETED");
  }
  EXPECT_EQ(postText(), "Document with key: " + key("taken") + " does not exist.");
  EXPECT_EQ(stored(key("taken")), "(missing)");
  // The same over the binary protocol, for a change and a delete.
  for (const bool remove : {false, true}) {
    undoGridChanges(&grid);
    if (remove) {
      grid.setFocusedRow(rowOf(key("taken")));
      ASSERT_EQ(deleteWorkspaceRows(grid), 1);
    } else {
      edit(rowOf(key("taken")), "n", Variant::ansiText("3"));
    }
    TcpSocket socket;
    TCouchbaseWriter writer(socket);
    writer.open("127.0.0.1", 11211, "default", "", 2000);
    EXPECT_EQ(post(writer), "Document with key: " + key("taken") + " does not exist.");
  }
  undoGridChanges(&grid);

  // A key with a blank never reaches the text protocol.
  GridRow* blank = insert(key("two words"));
  EXPECT_EQ(postText(), "Document with key: " + key("two words") +
                            " cannot be stored: a key has 1 to 250 bytes and no blanks or control characters.");
  EXPECT_EQ(stored(key("two")), "(missing)");
  EXPECT_EQ(grid.rowStatus(blank).text(), kStatusInserted);
  undoGridChanges(&grid);

  // A new row without a key stops the post and keeps its mark.
  GridRow* nokey = insert("");
  edit(nokey, "n", Variant::ansiText("5"));
  EXPECT_NE(postText().find("has no ID"), std::string::npos);
  EXPECT_EQ(grid.rowStatus(nokey).text(), kStatusInserted);
}

TEST_F(CouchbasePosting, RowsBeforeAFailureAreAcceptedAndASilentServerTimesOut) {
  ASSERT_EQ(load(), 0);
  for (int i = 0; i < 3; ++i)
    edit(insert(key(std::string("r").append(std::to_string(i)))), "suite", Variant::ansiText(suite));
  // The change list keeps the marking order.
  const std::vector<GridRow*> order = grid.changeList();
  ASSERT_EQ(order.size(), 3u);
  const std::string failing = cellTextOf(order[1]->value(0));
  failNext(failing, {{"reply", "SERVER_ERROR out of memory storing object"}});
  EXPECT_EQ(postText(), "Encountered server error: SERVER_ERROR out of memory storing object");
  EXPECT_TRUE(grid.rowStatus(order[0]).isNull() || grid.rowStatus(order[0]).text().empty());
  EXPECT_EQ(grid.rowStatus(order[1]).text(), kStatusInserted);
  EXPECT_EQ(grid.rowStatus(order[2]).text(), kStatusInserted);
  EXPECT_EQ(grid.changeList(), (std::vector<GridRow*>{order[1], order[2]}));
  EXPECT_EQ(postText(), "");
  for (GridRow* r : order) EXPECT_EQ(storedJson(cellTextOf(r->value(0)))["suite"], suite);

  // A data port that never answers ends with the time-out.
  edit(order[0], "n", Variant::ansiText("1"));
  failNext(cellTextOf(order[0]->value(0)), {{"silent", true}});
  TCouchbaseWriter writer(tcp);
  writer.open("127.0.0.1", peerInt("dataport"), "default", "", 1000);
  const auto start = std::chrono::steady_clock::now();
  const std::string error = post(writer);
  const auto took = std::chrono::steady_clock::now() - start;
  // Worded as every other client words a server that does not answer.
  const std::string silent =
      std::string("The server \"127.0.0.1:").append(peerValue("couchbase", "dataport")) + "\" did not answer within 1 s.";
  EXPECT_NE(error.find(silent), std::string::npos) << error;
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_EQ(grid.rowStatus(order[0]).text(), kStatusChanged);
}

// A data port whose server went away between two writes says so in the
// words every other client uses, before anything is sent.
TEST_F(CouchbasePosting, AClosedDataConnectionIsWordedAsTheOtherKinds) {
  ASSERT_EQ(load(), 0);
  GridRow* row = insert(key("closed"));
  edit(row, "suite", Variant::ansiText(suite));
  rudo::test::TcpProxy proxy(peerInt("dataport"));
  TCouchbaseWriter writer(tcp);
  writer.open("127.0.0.1", proxy.port(), "default", "", 2000);
  proxy.stop();
  // The close reaches this side in its own time, late on a busy machine.
  for (int i = 0; i < 12000 && !tcp.hasUnreadInput(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(tcp.hasUnreadInput()) << "the server's close never came";
  EXPECT_EQ(post(writer), std::string("The server \"127.0.0.1:").append(std::to_string(proxy.port())) +
                              "\" closed the connection.");
  EXPECT_EQ(grid.rowStatus(row).text(), kStatusInserted);
  EXPECT_EQ(stored(key("closed")), "(missing)");
}

TEST_F(CouchbasePosting, BinaryProtocolWithSaslThroughTheSeam) {
  TcpSocket unused;
  // A wrong password, and the right one with blanks at its ends (another
  // password: it is sent as typed), are refused.
  for (const char* password : {"wrong", " s3cret "}) {
    TCouchbaseWriter writer(unused);
    try {
      writer.open("127.0.0.1", 11211, "secure", password, 2000);
      FAIL() << "no exception for \"" << password << "\"";
    } catch (const ECouchException& e) {
      EXPECT_STREQ(e.what(), "Error performing SASL authentication for the bucket secure");
    }
  }
  ASSERT_EQ(load(), 0);
  GridRow* row = insert(key("bin word"));  // the binary protocol carries any bytes
  edit(row, "suite", Variant::ansiText(suite));
  TCouchbaseWriter writer(unused);
  writer.open("127.0.0.1", 11211, "secure", "s3cret", 2000);
  ASSERT_TRUE(writer.isBinary());
  EXPECT_EQ(post(writer), "");
  std::string value;
  ASSERT_EQ(writer.client()->Get(key("bin word"), value), 0);
  EXPECT_EQ(json::parse(value)["id"], key("bin word"));

  // Add on an existing key, replace of a vanished key, delete.
  EXPECT_THROW(writer.add(key("bin word"), "{}"), ECouchException);
  try {
    writer.add(key("bin word"), "{}");
  } catch (const ECouchException& e) {
    EXPECT_EQ(std::string(e.what()), "value with key: " + key("bin word") + " already exists");
  }
  writer.remove(key("bin word"));
  EXPECT_EQ(writer.client()->Get(key("bin word"), value), 1);
  try {
    writer.replace(key("bin word"), "{}");
    FAIL() << "no exception";
  } catch (const ECouchException& e) {
    EXPECT_STREQ(e.what(), "Key not found");  // the plain replace: the server's words
  }
}

// Another client's write straight into the bucket's memcached.
void storeDirect(const std::string& k, const std::string& value) {
  TcpSocket direct;
  direct.connect("127.0.0.1", peerInt("memcachedport"), 5000);
  direct.writeAll("set " + k + std::string(" 0 0 ").append(std::to_string(value.size())) + "\r\n" + value +
                  "\r\n");
  ASSERT_EQ(direct.readLine(), "STORED");
}

TEST_F(CouchbasePosting, ADocumentChangedByAnotherClientIsAConflictOverBothProtocols) {
  for (const bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    const std::string k = binary ? "cb" : "ct";
    store(k, {{"n", 1}, {"m", "x"}});
    ASSERT_EQ(load(), binary ? 2 : 1);
    GridRow* row = rowOf(key(k));
    ASSERT_NE(row, nullptr);
    // Another client changes "n" after the read; the user edits "m".
    json theirs = storedJson(key(k));
    theirs["n"] = 2;
    storeDirect(key(k), theirs.dump());
    edit(row, "m", Variant::ansiText("y"));
    TcpSocket unused;
    TCouchbaseWriter writer(binary ? unused : tcp);
    if (binary)
      writer.open("127.0.0.1", 11211, "default", "", 2000);
    else
      writer.open("127.0.0.1", peerInt("dataport"), "default", "", 2000);
    ASSERT_EQ(writer.isBinary(), binary);
    EXPECT_EQ(post(writer), couchbaseConflictError());
    EXPECT_EQ(couchbaseConflictError(), "Data change error: Error: conflict. Reason: Document update conflict.");
    EXPECT_EQ(storedJson(key(k)), theirs);
    EXPECT_EQ(grid.rowStatus(row).text(), kStatusChanged);  // the change stays to be looked at
    undoGridChanges(&grid);
  }
}

// Another client's change that only adds a member, after the read: the
// change through a cell, the JSON view, the value panel, a new attribute's
// value and the delete are each a conflict over both protocols, and the
// member added stays; so too for rows of a map function that emits a part
// of each document, whether the load or the user asked for the documents.
TEST_F(CouchbasePosting, AMemberAddedByAnotherClientIsAConflictForEveryWrite) {
  const std::string wholeMap = loader.mapFunction;
  const std::string partMap =
      "function(doc, meta) { if (doc.suite == '" + suite + "') emit(meta.id, {name: doc.name}); }";
  // The map, and the user's own view parameters.
  const std::vector<std::pair<std::string, std::string>> views = {
      {wholeMap, ""}, {partMap, ""}, {partMap, "include_docs=true"}};
  for (const auto& [map, parameters] : views) {
    for (const bool binary : {false, true}) {
      for (const std::string way : {"cell", "json", "panel", "attribute", "delete"}) {
        SCOPED_TRACE(std::string(map == partMap ? "part " : "whole ") + parameters + (binary ? " binary " : " text ") +
                     way);
        const std::string k = std::string("add_") + (map == partMap ? "p_" : "w_") +
                              (parameters.empty() ? "" : "u_") + (binary ? "b_" : "t_") + way;
        store(k, {{"name", "x"}, {"n", 1}});
        loader.mapFunction = map;
        loader.parameters = parameters;
        load();
        GridRow* row = rowOf(key(k));
        ASSERT_NE(row, nullptr);
        json theirs = storedJson(key(k));
        theirs["added"] = "theirs";
        ASSERT_NO_FATAL_FAILURE(storeDirect(key(k), theirs.dump()));
        if (way == "cell") {
          edit(row, "name", Variant::ansiText("mine"));
        } else if (way == "json") {
          json doc = couchRowJsonDocument(grid, *row, loader.documentOf(row));
          doc["name"] = "mine";
          ASSERT_EQ(applyCouchbaseJsonDocument(grid, row, doc), row);
        } else if (way == "panel") {
          edit(row, "name", valuePanelResult(TValuePage::DataValue, {}, " mine "));
        } else if (way == "attribute") {
          if (memberColumnIndex(grid, "mine") < 0) addMemberColumn(grid, "mine");
          edit(row, "mine", Variant::ansiText("1"));
        } else {
          grid.setFocusedRow(row);
          ASSERT_EQ(deleteWorkspaceRows(grid), 1);
        }
        TcpSocket socket;
        TCouchbaseWriter writer(socket);
        writer.open("127.0.0.1", binary ? 11211 : peerInt("dataport"), "default", "", 2000);
        EXPECT_EQ(post(writer), way == "delete" ? couchbaseDeleteConflictError() : couchbaseConflictError());
        EXPECT_EQ(storedJson(key(k)), theirs);
        EXPECT_EQ(grid.changeList().size(), 1u);
        undoGridChanges(&grid);
      }
    }
  }
  EXPECT_EQ(couchbaseDeleteConflictError(), "Data delete error: Error: conflict. Reason: Document update conflict.");
}

// Rows of a map function that emits a part of each document, nobody else
// writing: numbers a double cannot hold in the members not shown make no
// conflict; the change is written and every other byte stays. A user's own
// "include_docs=false" leaves the rows checked by the members they show.
TEST_F(CouchbasePosting, APartShownIsPostedWhenNobodyElseWrote) {
  loader.mapFunction = "function(doc, meta) { if (doc.suite == '" + suite + "') emit(meta.id, {name: doc.name}); }";
  for (const std::string parameters : {"", "include_docs=false", "include_docs=true"}) {
    for (const bool binary : {false, true}) {
      SCOPED_TRACE(parameters + (binary ? " binary" : " text"));
      loader.parameters = parameters;
      const std::string k = key(std::string("part_") + std::to_string(parameters.size()) + "_" + (binary ? "b" : "t"));
      const std::string text = R"({"suite":")" + suite +
                               R"(","name":"x","n53":9007199254740993,"inf":1e400,"big2":123456789012345678901234567891})";
      ASSERT_NO_FATAL_FAILURE(storeDirect(k, text));
      load();
      GridRow* row = rowOf(k);
      ASSERT_NE(row, nullptr);
      EXPECT_LT(memberColumnIndex(grid, "doc"), 0);
      EXPECT_EQ(loader.includedDocumentOf(row) != nullptr, parameters != "include_docs=false");
      TcpSocket socket;
      TCouchbaseWriter writer(socket);
      writer.open("127.0.0.1", binary ? 11211 : peerInt("dataport"), "default", "", 2000);
      edit(row, "name", Variant::ansiText("y"));
      EXPECT_EQ(post(writer), "");
      EXPECT_EQ(stored(k), withName(text, "y"));
      grid.setFocusedRow(row);
      ASSERT_EQ(deleteWorkspaceRows(grid), 1);
      EXPECT_EQ(post(writer), "");
      EXPECT_EQ(stored(k), "(missing)");
    }
  }
}

// Numbers a double cannot hold, as the view (a JavaScript reader) shows
// them: 2^53 + 1 shows as 2^53, 1e400 as null, 30 digits as 17. Compared as
// stored, they never make a conflict: the document is edited (every other
// byte stays) and deleted over both protocols.
TEST_F(CouchbasePosting, NumbersADoubleCannotHoldAreEditedAndDeleted) {
  for (const bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    const std::string k = key(binary ? "big_b" : "big_t");
    const std::string text = R"({"suite":")" + suite +
                             R"(","name":"x","n53":9007199254740993,"inf":1e400,"big2":123456789012345678901234567891})";
    ASSERT_NO_FATAL_FAILURE(storeDirect(k, text));
    load();
    GridRow* row = rowOf(k);
    ASSERT_NE(row, nullptr);
    TcpSocket socket;
    TCouchbaseWriter writer(socket);
    writer.open("127.0.0.1", binary ? 11211 : peerInt("dataport"), "default", "", 2000);
    edit(row, "name", Variant::ansiText("y"));
    EXPECT_EQ(post(writer), "");
    EXPECT_EQ(stored(k), withName(text, "y"));
    // The JSON view opened and confirmed marks nothing.
    applyCouchbaseJsonDocument(grid, row, couchRowJsonDocument(grid, *row, loader.documentOf(row)));
    EXPECT_TRUE(grid.changeList().empty());
    grid.setFocusedRow(row);
    ASSERT_EQ(deleteWorkspaceRows(grid), 1);
    EXPECT_EQ(post(writer), "");
    EXPECT_EQ(stored(k), "(missing)");
  }
}

// A document with members named "value" and "Value" on the query page is a
// document: the grid stays editable and the member is written.
TEST_F(CouchbasePosting, AQueryPageDocumentWithAValueMemberStaysEditable) {
  store("vv", {{"name", "x"}, {"Value", "v1"}, {"value", "v2"}});
  TCouchbaseViewLoader query{connection, true};
  query.bucket = "default";
  query.showViewErrors = false;
  query.mapFunction = loader.mapFunction;
  bool valueView = true;
  query.onLoadFinished = [&valueView](bool v) { valueView = v; };
  GridModel queryGrid;
  TGridLoadState queryState;
  ASSERT_EQ(runGridLoad(queryGrid, query, GridPageMode::Refresh, 0, queryState), 1);
  EXPECT_FALSE(valueView);
  EXPECT_FALSE(query.showsViewValues());
  const int value = memberColumnIndex(queryGrid, "value");
  ASSERT_GE(value, 0);
  EXPECT_FALSE(queryGrid.column(value).readOnly);
  GridRow* row = shownGridRows(queryGrid).at(0);
  queryGrid.setValue(row, value, Variant::ansiText("v3"));
  queryGrid.markRowChanged(row);
  TCouchbaseWriter writer(tcp);
  writer.open("127.0.0.1", peerInt("dataport"), "default", "", 2000);
  TCouchbasePoster poster(writer, &query);
  poster.postChanges(queryGrid, queryState);
  const json now = storedJson(key("vv"));
  EXPECT_EQ(now["value"], "v3");
  EXPECT_EQ(now["Value"], "v1");
}

// A data port that takes a write and whose answer comes too late: the key
// is read back before the row is marked, so a new document, a change and a
// deletion are each done once and shown as done, over both protocols. A
// write the server never took is said not to be stored, and stays marked.
TEST_F(CouchbasePosting, AWriteWhoseAnswerIsLostIsSettledByReadingItBack) {
  for (const bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    rudo::test::TcpProxy proxy(peerInt("dataport"));
    setCouchbaseBinaryDialPort(proxy.port());
    const std::string k = key(binary ? "lost_b" : "lost_t");
    store(binary ? "lost_b" : "lost_t", {{"name", "x"}});
    load();
    TcpSocket socket;
    TCouchbaseWriter writer(socket);
    writer.open("127.0.0.1", binary ? 11211 : proxy.port(), "default", "", 1000);
    // A new document.
    GridRow* fresh = insert(k + "_new");
    edit(fresh, "suite", Variant::ansiText(suite));
    proxy.holdAnswerTo(binary ? std::string("\x80\x02", 2) : "add " + k + "_new", 2500);
    EXPECT_EQ(post(writer), "");
    EXPECT_TRUE(grid.changeList().empty());
    EXPECT_EQ(storedJson(k + "_new")["suite"], suite);
    // A change, then another from the value written.
    GridRow* row = rowOf(k);
    edit(row, "name", Variant::ansiText("lost answer"));
    proxy.holdAnswerTo("lost answer", 2500);
    EXPECT_EQ(post(writer), "");
    EXPECT_TRUE(grid.changeList().empty());
    EXPECT_EQ(storedJson(k)["name"], "lost answer");
    edit(row, "name", Variant::ansiText("again"));
    EXPECT_EQ(post(writer), "");
    EXPECT_EQ(storedJson(k)["name"], "again");
    // A deletion.
    grid.setFocusedRow(row);
    ASSERT_EQ(deleteWorkspaceRows(grid), 1);
    proxy.holdAnswerTo(binary ? std::string("\x80\x04", 2) : "md " + k, 2500);
    EXPECT_EQ(post(writer), "");
    EXPECT_TRUE(grid.changeList().empty());
    EXPECT_EQ(stored(k), "(missing)");
  }
  // A store the server never took (the peer drops it unanswered).
  setCouchbaseBinaryDialPort(peerInt("dataport"));
  store("never", {{"name", "x"}});
  load();
  GridRow* row = rowOf(key("never"));
  ASSERT_NE(row, nullptr);
  edit(row, "name", Variant::ansiText("mine"));
  failNext(key("never"), {{"silent", true}});
  TCouchbaseWriter writer(tcp);
  writer.open("127.0.0.1", peerInt("dataport"), "default", "", 1000);
  const std::string error = post(writer);
  EXPECT_EQ(error.rfind("Data change error: the document with key: " + key("never") + " was not stored (", 0), 0u)
      << error;
  EXPECT_EQ(grid.rowStatus(row).text(), kStatusChanged);
  EXPECT_EQ(storedJson(key("never"))["name"], "x");
  // The store lands after the read back after all (a server that had taken
  // it): the next post takes it as the row's own, not as another client's.
  const TCouchbaseViewLoader::TLostWrite* sent = loader.lostWrite(key("never"));
  ASSERT_NE(sent, nullptr);
  {
    TcpSocket data;
    TCouchbaseWriter other(data);
    other.open("127.0.0.1", peerInt("dataport"), "default", "", 5000);
    other.set(key("never"), sent->text);
  }
  EXPECT_EQ(post(writer), "");
  EXPECT_TRUE(grid.changeList().empty());
  EXPECT_EQ(storedJson(key("never"))["name"], "mine");
}

TEST_F(CouchbasePosting, CasGuardsTheReplaceAfterTheRead) {
  // The window between reading a document and replacing it: a write of
  // another client in between makes the replace fail, over both protocols.
  store("w", {{"n", 1}});
  for (const bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    TcpSocket socket;
    TCouchbaseWriter writer(socket);
    writer.open("127.0.0.1", binary ? 11211 : peerInt("dataport"), "default", "", 2000);
    std::string value;
    uint64_t cas = 0;
    ASSERT_TRUE(writer.read(key("w"), value, cas));
    EXPECT_NE(cas, 0u);
    EXPECT_EQ(json::parse(value), storedJson(key("w")));
    storeDirect(key("w"), R"({"n":2})");
    try {
      writer.replace(key("w"), R"({"n":3})", cas, 0);
      ADD_FAILURE() << "no conflict";
    } catch (const ECouchException& e) {
      EXPECT_EQ(std::string(e.what()), couchbaseConflictError());
    }
    EXPECT_EQ(stored(key("w")), R"({"n":2})");
    ASSERT_TRUE(writer.read(key("w"), value, cas));
    writer.replace(key("w"), R"({"n":4})", cas, 0);
    EXPECT_EQ(stored(key("w")), R"({"n":4})");
    EXPECT_FALSE(writer.read(key("nothing"), value, cas));
  }
}

TEST_F(CouchbasePosting, AProjectedRowChangesOnlyItsEditedMember) {
  const json original = json::parse(R"({"id":"p1","name":"a","n":12,"t":"12","deep":{"x":[1,2]}})");
  store("p1", original);
  // The query page shows what the map function emits: two members.
  ASSERT_NO_FATAL_FAILURE(postQueryPageEdit(
      "function(doc, meta) { if (doc.suite == '" + suite + "') emit(meta.id, {name: doc.name, t: doc.t}); }", 1,
      "name", Variant::ansiText("b")));
  json expected = original;
  expected["suite"] = suite;
  expected["name"] = "b";
  EXPECT_EQ(storedJson(key("p1")), expected);
  EXPECT_EQ(storedJson(key("p1")).dump(), expected.dump());  // member order and types too
}

// Keys whose shown text would differ from the stored key ("&quot;" and
// "&str;" are cell markup) and keys that differ only in letter case: edits
// through a cell and through the JSON view, and deletes, reach the document
// by the key it was read with, and no other.
TEST_F(CouchbasePosting, EditsAndDeletesReachTheKeyAsStored) {
  const std::vector<std::string> names = {"&quot;q", "&str;k", "Kx", "kx"};
  for (const std::string& n : names) store(n, {{"name", "a"}});
  ASSERT_EQ(load(), 4);
  for (const std::string& n : names) ASSERT_NE(rowOf(key(n)), nullptr) << n;
  edit(rowOf(key("&quot;q")), "name", Variant::wideText("cell"));
  // The JSON view of "kx", confirmed with a new name: back into "kx".
  GridRow* kx = rowOf(key("kx"));
  grid.setFocusedRow(kx);
  json doc = couchRowJsonDocument(grid, *kx, loader.documentOf(kx));
  EXPECT_EQ(doc["id"], key("kx"));
  doc["name"] = "json";
  EXPECT_EQ(applyCouchbaseJsonDocument(grid, kx, doc), kx);
  grid.setFocusedRow(rowOf(key("&str;k")));
  ASSERT_EQ(deleteWorkspaceRows(grid), 1);
  ASSERT_EQ(postText(), "");
  EXPECT_EQ(storedJson(key("&quot;q"))["name"], "cell");
  EXPECT_EQ(storedJson(key("kx"))["name"], "json");
  EXPECT_EQ(storedJson(key("Kx"))["name"], "a");
  EXPECT_EQ(stored(key("&str;k")), "(missing)");
  for (const char* other : {"\"q", "k", "q"}) EXPECT_EQ(stored(key(other)), "(missing)") << other;
}

// ---- The edit corpus -------------------------------------------------------------

std::string plainBase64(const std::string& bytes) {
  std::string text = base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  return text;
}

// The corpus stored afresh under the suite's keys, over both protocols.
// A stored member whose name holds "(" is its whole name: an edit of another
// member leaves it as stored, an edit of it is written under that name, and
// the grid's JSON export keeps it.
TEST_F(CouchbasePosting, AMemberNameWithABracketStaysWhole) {
  const std::vector<std::string> names = {"f (x)", "(y)", "g(", "h (int)(*)"};
  for (size_t i = 0; i < names.size(); ++i)
    store(std::string("w").append(std::to_string(i)), {{"n", 1}, {names[i], 1}, {"flag (boolean)", "no"}});
  ASSERT_EQ(load(), static_cast<int64_t>(names.size()));
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string k = key(std::string("w").append(std::to_string(i))), name = names[i];
    SCOPED_TRACE(name);
    ASSERT_GE(memberColumnIndex(grid, name), 0);
    json expected = storedJson(k);
    edit(rowOf(k), "n", Variant::ansiText("2"));
    EXPECT_EQ(postText(), "");
    expected["n"] = 2;
    EXPECT_EQ(storedJson(k), expected);
    edit(rowOf(k), name, Variant::ansiText("3"));
    EXPECT_EQ(postText(), "");
    expected[name] = 3;
    EXPECT_EQ(storedJson(k), expected);
  }

  const rudo::test::TempDir folder;
  const std::string path = (folder.path() / (suite + ".json")).string();
  ASSERT_EQ(exportGridJson(grid, path, *couchbaseGridJsonRules()).error, "");
  std::ifstream in(path);
  std::vector<json> exported;  // one document after the other
  for (json doc; (in >> std::ws).peek() != EOF;) {
    in >> doc;
    exported.push_back(doc);
  }
  ASSERT_EQ(exported.size(), names.size());
  for (const json& doc : exported) {
    int found = 0;
    for (const std::string& name : names) found += doc.value(name, 0) == 3 ? 1 : 0;
    EXPECT_EQ(found, 1) << doc.dump();
    EXPECT_EQ(doc.value("flag (boolean)", ""), "no");
    EXPECT_FALSE(doc.contains("f") || doc.contains("g") || doc.contains("h") || doc.contains("")) << doc.dump();
  }
}

// The corpus as stored (padding 0) and made large by the padding's bytes.
class CouchbaseCorpus : public CouchbasePosting, public ::testing::WithParamInterface<size_t> {
 protected:
  void SetUp() override {
    CouchbasePosting::SetUp();
    for (const CorpusValue& v : couchCorpus()) {
      if (GetParam() == 0) {
        corpus.push_back(v);
        continue;
      }
      large.push_back(rudo::test::largeCouchRecord(v, GetParam()));
      corpus.push_back({large.back().bytes, v.isJson});
    }
    ASSERT_GE(corpus.size(), 8u);
    loader.mapFunction = "function(doc, meta) { if (meta.id.indexOf('" + suite + "_') == 0) emit(meta.id, doc); }";
  }
  std::string keyOf(size_t i) const { return key(std::string(corpus[i].isJson ? "c" : "v").append(std::to_string(i))); }
  void storeCorpus() {
    for (size_t i = 0; i < corpus.size(); ++i) ASSERT_NO_FATAL_FAILURE(storeDirect(keyOf(i), corpus[i].bytes));
  }
  // The bytes stored under a key, whatever they hold.
  std::string raw(const std::string& k) {
    TcpSocket direct;
    direct.connect("127.0.0.1", peerInt("memcachedport"), 5000);
    direct.writeAll("get " + k + "\r\n");
    const std::string head = direct.readLine();
    if (head == "END") return "(missing)";
    const size_t size = std::stoul(head.substr(head.rfind(' ') + 1));
    const std::string value = direct.readExact(size);
    direct.readExact(2);
    direct.readLine();
    return value;
  }
  void open(TCouchbaseWriter& writer, bool binary) {
    if (binary)
      writer.open("127.0.0.1", 11211, "default", "", 2000);
    else
      writer.open("127.0.0.1", peerInt("dataport"), "default", "", 2000);
    ASSERT_EQ(writer.isBinary(), binary);
  }
  std::string postOver(bool binary, TCouchbaseViewLoader& documents, GridModel& g, TGridLoadState& s) {
    TcpSocket socket;
    TCouchbaseWriter writer(socket);
    open(writer, binary);
    TCouchbasePoster poster(writer, &documents);
    try {
      poster.postChanges(g, s);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  static void expectAsStored(const std::string& got, const std::string& want, const std::string& what) {
    EXPECT_EQ(got, want) << what;
  }

  std::vector<CorpusValue> corpus;
  std::vector<rudo::test::LargeCouchRecord> large;  // made large: each record with its paddings
};

INSTANTIATE_TEST_SUITE_P(Padding, CouchbaseCorpus, ::testing::Values(0, 5u << 10, 40u << 10));

// One member changed through each path a user takes (a view page cell, a
// query page cell of a projection, the JSON view), posted over each
// protocol, twice: every other byte of every stored value reads back as it
// was stored, the values that are not JSON included.
TEST_P(CouchbaseCorpus, ChangingOneMemberLeavesEveryOtherByteAsStored) {
  for (const bool binary : {false, true}) {
    for (const std::string path : {"view", "query", "json"}) {
      SCOPED_TRACE(std::string(binary ? "binary" : "text") + " protocol, " + path);
      ASSERT_NO_FATAL_FAILURE(storeCorpus());
      TCouchbaseViewLoader query{connection, true};
      query.bucket = "default";
      query.showViewErrors = false;
      query.mapFunction = "function(doc, meta) { if (meta.id.indexOf('" + suite +
                          "_') == 0 && meta.type == 'json') emit(meta.id, {name: doc.name}); }";
      TCouchbaseViewLoader& documents = path == "query" ? query : loader;
      GridModel queryGrid;
      TGridLoadState queryState;
      GridModel& g = path == "query" ? queryGrid : grid;
      TGridLoadState& s = path == "query" ? queryState : state;
      size_t jsonCount = 0;
      for (const CorpusValue& v : corpus) jsonCount += v.isJson ? 1 : 0;
      ASSERT_EQ(runGridLoad(g, documents, GridPageMode::Refresh, 0, s),
                static_cast<int64_t>(path == "query" ? jsonCount : corpus.size()));
      // Opening the JSON view of every row and confirming it marks nothing.
      for (GridRow* row : shownGridRows(g))
        applyCouchbaseJsonDocument(g, row, couchRowJsonDocument(g, *row, documents.documentOf(row)));
      EXPECT_TRUE(g.changeList().empty());

      for (const std::string value : {"edit-1", "edit-2"}) {
        for (size_t i = 0; i < corpus.size(); ++i) {
          if (!corpus[i].isJson) continue;
          GridRow* row = nullptr;
          for (GridRow* r : shownGridRows(g))
            if (cellTextOf(r->value(0)) == keyOf(i)) row = r;
          ASSERT_NE(row, nullptr) << keyOf(i);
          if (path == "json") {
            json doc = couchRowJsonDocument(g, *row, documents.documentOf(row));
            doc["name"] = value;
            applyCouchbaseJsonDocument(g, row, doc);
          } else {
            g.setValue(row, memberColumnIndex(g, "name"), Variant::wideText(value));
            g.markRowChanged(row);
          }
        }
        ASSERT_EQ(postOver(binary, documents, g, s), "");
        EXPECT_TRUE(g.changeList().empty());
        for (size_t i = 0; i < corpus.size(); ++i)
          expectAsStored(raw(keyOf(i)), corpus[i].isJson ? withName(corpus[i].bytes, value) : corpus[i].bytes,
                         keyOf(i) + " after " + value);
      }
    }
  }
}

// Paged through a few rows at a time, every value shows once, as stored:
// the documents' cells hold their stored members, the values that are not
// JSON their bytes.
TEST_P(CouchbaseCorpus, PagingShowsEveryValueOnceAsStored) {
  ASSERT_NO_FATAL_FAILURE(storeCorpus());
  std::vector<std::string> all;
  for (size_t i = 0; i < corpus.size(); ++i) all.push_back(keyOf(i));
  std::sort(all.begin(), all.end());
  // Each page's stored values read by key, as the window reads them.
  TcpSocket socket;
  TCouchbaseWriter reader(socket);
  open(reader, false);
  loader.readStored = [&reader](const std::vector<std::string>& keys) {
    TCouchbaseViewLoader::TStoredValues read;
    reader.readMany(keys, read.values, &read.unread);
    return read;
  };
  for (const int64_t limit : {1, 4}) {
    SCOPED_TRACE(limit);
    runGridLoad(grid, loader, GridPageMode::Refresh, limit, state);
    for (size_t page = 0; page < corpus.size(); ++page) runGridLoad(grid, loader, GridPageMode::NextPage, limit, state);
    std::vector<std::string> shown;
    for (GridRow* r : shownGridRows(grid)) shown.push_back(cellTextOf(r->value(0)));
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, all);
    for (size_t i = 0; i < corpus.size(); ++i) {
      GridRow* row = rowOf(keyOf(i));
      ASSERT_NE(row, nullptr) << keyOf(i);
      if (!corpus[i].isJson) {
        EXPECT_EQ(cellTextOf(row->value(memberColumnIndex(grid, "value"))), plainBase64(corpus[i].bytes)) << keyOf(i);
        continue;
      }
      const json* read = loader.shownDocumentOf(row);
      ASSERT_NE(read, nullptr) << keyOf(i);
      EXPECT_EQ(*read, parseExactJsonText(corpus[i].bytes)) << keyOf(i);
    }
  }
}

// The grid's JSON export of the page (read by key, as the window reads it)
// imported back into the bucket whose documents were removed: every
// document comes back with its members, values and types, every number by
// its digits, texts in the grids' text form.
TEST_P(CouchbaseCorpus, TheGridsJsonExportComesBackAsStored) {
  ASSERT_NO_FATAL_FAILURE(storeCorpus());
  TcpSocket socket;
  TCouchbaseWriter writer(socket);
  open(writer, false);
  loader.readStored = [&writer](const std::vector<std::string>& keys) {
    TCouchbaseViewLoader::TStoredValues read;
    writer.readMany(keys, read.values, &read.unread);
    return read;
  };
  ASSERT_EQ(load(), static_cast<int64_t>(corpus.size()));
  const rudo::test::TempDir folder;
  const std::string path = (folder.path() / (suite + ".json")).string();
  ASSERT_EQ(exportGridJson(grid, path, *couchbaseGridJsonRules()).error, "");
  size_t documents = 0;
  for (size_t i = 0; i < corpus.size(); ++i)
    if (corpus[i].isJson) {
      ++documents;
      writer.remove(keyOf(i));
    }
  const TCouchbaseImportResult imported = importCouchbaseJson(path, writer, nullptr);
  EXPECT_EQ(imported.error, "");
  EXPECT_EQ(imported.imported, static_cast<int64_t>(documents));
  for (size_t i = 0; i < corpus.size(); ++i) {
    SCOPED_TRACE(keyOf(i));
    if (!corpus[i].isJson) {
      EXPECT_EQ(raw(keyOf(i)), corpus[i].bytes);  // kept: the key was taken
      continue;
    }
    json back = parseExactJsonText(raw(keyOf(i)));
    ASSERT_TRUE(back.is_object());
    EXPECT_EQ(back["id"], keyOf(i));
    back.erase("id");
    json want = parseExactJsonText(corpus[i].bytes);
    rudo::test::asGridJsonText(want);
    for (auto it = want.begin(); it != want.end(); ++it)
      EXPECT_EQ(nlohmann::json(back[it.key()]), nlohmann::json(it.value())) << it.key();
    EXPECT_EQ(back.size(), want.size());
  }
}

// A raw control byte inside a string (0x00-0x1F, before and after the
// padding) makes a value that is not JSON at every size: it is shown by its
// bytes, a change of another cell is refused, and nothing is written.
TEST_P(CouchbaseCorpus, AControlByteInAStringIsNoJsonAtEverySize) {
  std::vector<std::pair<std::string, std::string>> values;  // key, bytes
  for (int c = 0; c < 0x20; ++c) {
    for (const bool first : {true, false}) {
      const std::string member = std::string("\"v\":\"0123456789abcdefghij").append(1, static_cast<char>(c)) + "k\"";
      const std::string plain = "{" + member + ",\"n\":1}";
      std::string text = GetParam() ? rudo::test::largeCouchRecord({plain, true}, GetParam()).bytes : plain;
      if (!first) {  // the member moved after the paddings
        text.erase(text.find(member), member.size() + 1);
        text.insert(text.size() - 1, "," + member);
      }
      values.emplace_back(key(std::string("cb").append(std::to_string(c)).append(first ? "f" : "l")), text);
      ASSERT_NO_FATAL_FAILURE(storeDirect(values.back().first, text));
    }
  }
  ASSERT_EQ(load(), static_cast<int64_t>(values.size()));
  for (const auto& [k, bytes] : values) {
    SCOPED_TRACE(k);
    GridRow* row = rowOf(k);
    ASSERT_NE(row, nullptr);
    ASSERT_GE(memberColumnIndex(grid, "value"), 0);
    EXPECT_EQ(cellTextOf(row->value(memberColumnIndex(grid, "value"))), plainBase64(bytes));
    edit(row, "n", Variant::ansiText("2"));
    EXPECT_EQ(postText(), couchbaseNotJsonEditError(k));
    EXPECT_EQ(raw(k), bytes);
    undoGridChanges(&grid);
  }
}

// A record made large, changed inside its sub-document and its list (one
// member changed; an element removed at the front, in the middle; one
// inserted at the front) through the JSON viewer and through the cell of
// the member holding them, posted over each protocol: the stored bytes are
// the stored text with that change alone. Another client's change between
// the read and the post is a conflict and stays; each record is then deleted
// by its key.
TEST_P(CouchbaseCorpus, ChangesInsideALargeRecordLeaveEveryOtherByteAsStored) {
  if (GetParam() == 0) GTEST_SKIP() << "the records as stored hold no paddings";
  for (const bool binary : {false, true}) {
    for (const std::string path : {"json", "cell"}) {
      for (const rudo::test::CouchPaddingEdit& change : rudo::test::couchPaddingEdits()) {
        SCOPED_TRACE(std::string(binary ? "binary protocol, " : "text protocol, ") + path + ", " + change.name);
        ASSERT_NO_FATAL_FAILURE(storeCorpus());
        ASSERT_EQ(load(), static_cast<int64_t>(corpus.size()));
        for (size_t i = 0; i < corpus.size(); ++i) {
          if (!corpus[i].isJson) continue;
          GridRow* row = rowOf(keyOf(i));
          ASSERT_NE(row, nullptr) << keyOf(i);
          if (path == "json") {
            json doc = couchRowJsonDocument(grid, *row, loader.documentOf(row), true);
            change.document(doc, large[i]);
            applyCouchbaseJsonDocument(grid, row, doc);
          } else {
            // The user edits the text of the cell that shows the padding.
            const std::string& pad = change.inList ? large[i].listPad : large[i].subPad;
            const int column = rudo::test::couchColumnShowing(grid, *row, pad);
            ASSERT_GE(column, 0) << keyOf(i);
            std::string text = cellTextOf(row->value(column));
            change.text(text, large[i]);
            ASSERT_TRUE(grid.setData(grid.indexOf(row, column), QString::fromStdString(text), Qt::EditRole));
            grid.markRowChanged(row);  // (as the window does on the edit)
          }
          ASSERT_EQ(grid.rowStatus(row).text(), kStatusChanged) << keyOf(i);
        }
        TcpSocket socket;
        TCouchbaseWriter writer(socket);
        open(writer, binary);
        EXPECT_EQ(post(writer), "");
        EXPECT_TRUE(grid.changeList().empty());
        for (size_t i = 0; i < corpus.size(); ++i) {
          std::string want = corpus[i].bytes;
          if (corpus[i].isJson) change.text(want, large[i]);
          expectAsStored(raw(keyOf(i)), want, keyOf(i));
        }
      }
    }
  }
  // Another client's change between the read and the post.
  ASSERT_NO_FATAL_FAILURE(storeCorpus());
  ASSERT_EQ(load(), static_cast<int64_t>(corpus.size()));
  for (size_t i = 0; i < corpus.size(); ++i) {
    if (!corpus[i].isJson) continue;
    SCOPED_TRACE(keyOf(i));
    GridRow* row = rowOf(keyOf(i));
    ASSERT_NE(row, nullptr);
    json doc = couchRowJsonDocument(grid, *row, loader.documentOf(row), true);
    rudo::test::couchPaddingEdits()[0].document(doc, large[i]);
    applyCouchbaseJsonDocument(grid, row, doc);
    const std::string theirs = withName(corpus[i].bytes, "theirs");
    ASSERT_NO_FATAL_FAILURE(storeDirect(keyOf(i), theirs));
    EXPECT_EQ(postText(), couchbaseConflictError());
    EXPECT_EQ(raw(keyOf(i)), theirs);
    undoGridChanges(&grid);
    ASSERT_NO_FATAL_FAILURE(storeDirect(keyOf(i), corpus[i].bytes));
  }
  // Each record deleted by its key.
  ASSERT_EQ(load(), static_cast<int64_t>(corpus.size()));
  for (size_t i = 0; i < corpus.size(); ++i) {
    grid.setFocusedRow(rowOf(keyOf(i)));
    ASSERT_EQ(deleteWorkspaceRows(grid), 1);
  }
  EXPECT_EQ(postText(), "");
  for (size_t i = 0; i < corpus.size(); ++i) EXPECT_EQ(raw(keyOf(i)), "(missing)") << keyOf(i);
}

// Values that are not JSON, over both protocols: left alone they stay;
// their "value" cell writes new bytes; any other edit of such a row is
// refused; another client's change since the read is a conflict and stays;
// a delete is guarded the same way.
TEST_P(CouchbaseCorpus, ValuesThatAreNotJsonAreWrittenOnlyAsTheirBytes) {
  std::vector<size_t> values;
  for (size_t i = 0; i < corpus.size(); ++i)
    if (!corpus[i].isJson) values.push_back(i);
  ASSERT_GE(values.size(), 3u);
  const std::string fresh("\x00\xfe new bytes \x80", 14);
  for (const bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary protocol" : "text protocol");
    ASSERT_NO_FATAL_FAILURE(storeCorpus());
    ASSERT_EQ(load(), static_cast<int64_t>(corpus.size()));
    auto row = [&](size_t i) { return rowOf(keyOf(i)); };
    const size_t first = values[0], second = values[1], third = values[2];
    ASSERT_GE(memberColumnIndex(grid, "value"), 0);
    EXPECT_EQ(cellTextOf(row(first)->value(memberColumnIndex(grid, "value"))), plainBase64(corpus[first].bytes));

    // The value cell changed (through the JSON view), as the value panel
    // writes it: the bytes of its Base64 text.
    json doc = couchRowJsonDocument(grid, *row(first), loader.documentOf(row(first)));
    doc["value"] = "&base64;" + plainBase64(fresh);
    applyCouchbaseJsonDocument(grid, row(first), doc);
    EXPECT_EQ(grid.rowStatus(row(first)).text(), kStatusChanged);
    EXPECT_EQ(postOver(binary, loader, grid, state), "");
    EXPECT_EQ(raw(keyOf(first)), fresh);
    // ... and again, starting from the bytes written.
    edit(row(first), "value", Variant::ansiText(plainBase64(corpus[first].bytes)));
    EXPECT_EQ(postOver(binary, loader, grid, state), "");
    EXPECT_EQ(raw(keyOf(first)), corpus[first].bytes);

    // Text that is not Base64 and an emptied value are refused.
    for (const Variant& bad : {Variant::ansiText("not base64!"), Variant::Null()}) {
      edit(row(first), "value", bad);
      const std::string error = postOver(binary, loader, grid, state);
      EXPECT_NE(error.find("Document with key: " + keyOf(first)), std::string::npos) << error;
      EXPECT_EQ(raw(keyOf(first)), corpus[first].bytes);
      EXPECT_EQ(grid.rowStatus(row(first)).text(), kStatusChanged);
      undoGridChanges(&grid);
    }

    // Another cell of such a row: refused, nothing written, the row stays marked.
    edit(row(second), "extra", Variant::ansiText("1"));
    EXPECT_EQ(postOver(binary, loader, grid, state), couchbaseNotJsonEditError(keyOf(second)));
    EXPECT_EQ(raw(keyOf(second)), corpus[second].bytes);
    EXPECT_EQ(grid.rowStatus(row(second)).text(), kStatusChanged);
    undoGridChanges(&grid);

    // Another client changed the value since the read: a conflict, and
    // their bytes stay; the same for a delete.
    ASSERT_NO_FATAL_FAILURE(storeDirect(keyOf(third), "theirs"));
    edit(row(third), "value", Variant::ansiText(plainBase64(fresh)));
    EXPECT_EQ(postOver(binary, loader, grid, state), couchbaseConflictError());
    EXPECT_EQ(raw(keyOf(third)), "theirs");
    undoGridChanges(&grid);
    grid.setFocusedRow(row(third));
    ASSERT_EQ(deleteWorkspaceRows(grid), 1);
    EXPECT_EQ(postOver(binary, loader, grid, state), couchbaseDeleteConflictError());
    EXPECT_EQ(raw(keyOf(third)), "theirs");
    undoGridChanges(&grid);

    // A JSON document changed by another client is not deleted either; an
    // unchanged value is.
    ASSERT_NO_FATAL_FAILURE(storeDirect(keyOf(0), withName(corpus[0].bytes, "theirs")));
    grid.setFocusedRow(rowOf(keyOf(0)));
    ASSERT_EQ(deleteWorkspaceRows(grid), 1);
    EXPECT_EQ(postOver(binary, loader, grid, state), couchbaseDeleteConflictError());
    EXPECT_EQ(raw(keyOf(0)), withName(corpus[0].bytes, "theirs"));
    undoGridChanges(&grid);
    grid.setFocusedRow(row(second));
    ASSERT_EQ(deleteWorkspaceRows(grid), 1);
    EXPECT_EQ(postOver(binary, loader, grid, state), "");
    EXPECT_EQ(raw(keyOf(second)), "(missing)");

    // Every value nobody changed is still as stored.
    for (size_t i : values) {
      if (i == second || i == third) continue;
      EXPECT_EQ(raw(keyOf(i)), corpus[i].bytes) << keyOf(i);
    }
  }
}

TEST_F(CouchbasePosting, ABucketWhoseServerIsDownCannotBeReachedOverEitherProtocol) {
  // A port nothing listens on: the test's dial port for 11211 points there.
  const int closed = rudo::test::closedPort();
  setCouchbaseBinaryDialPort(closed);
  for (const bool binary : {false, true}) {
    TcpSocket socket;
    TCouchbaseWriter writer(socket);
    try {
      writer.open("127.0.0.1", binary ? 11211 : closed, "secure", "s3cret", 2000);
      ADD_FAILURE() << "no exception";
    } catch (const ECouchException& e) {
      const std::string text = e.what();
      EXPECT_EQ(text.find("SASL"), std::string::npos) << text;
      EXPECT_NE(text.find(std::string("Cannot connect to 127.0.0.1:").append(std::to_string(closed))),
                std::string::npos)
          << text;
    }
  }
}

// A data port that answers its first request twice: the second "STORED"
// answers no request. Every later request is refused. Whatever the window
// sends next (an add, a store, a read) must not take the stray line for its
// own reply: the connection is ended and the request fails.
TEST(CouchbaseWriter, AReplyToNoRequestIsNeverTakenForTheNextOne) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  const int port = ntohs(address.sin_port);
  std::thread server([listener] {
    for (int connection = 0; connection < 3; ++connection) {
      const int fd = ::accept(listener, nullptr, nullptr);
      if (fd < 0) return;
      // Each request here is one write of the client: answer it once it has come.
      char buffer[4096];
      for (int request = 0; ::recv(fd, buffer, sizeof buffer, 0) > 0; ++request) {
        const std::string reply = request == 0 ? "STORED\r\nSTORED\r\n" : "NOT_STORED\r\n";
        if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) break;
      }
      ::close(fd);
    }
  });
  const auto strayHasCome = [](TcpSocket& tcp) {
    for (int i = 0; i < 12000 && !tcp.hasUnreadInput(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(tcp.hasUnreadInput()) << "the second answer never came";
  };
  struct Case {
    const char* name;
    std::function<void(TCouchbaseWriter&)> next;
  };
  const std::vector<Case> cases = {
      {"add", [](TCouchbaseWriter& w) { w.add("k2", "{}"); }},
      {"set", [](TCouchbaseWriter& w) { w.set("k2", "{}"); }},
      {"replace", [](TCouchbaseWriter& w) { w.replace("k2", "{}"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpSocket tcp;
    TCouchbaseWriter writer(tcp);
    writer.open("127.0.0.1", port, "default", "", 2000);
    writer.add("k1", "{}");
    strayHasCome(tcp);
    try {
      c.next(writer);
      ADD_FAILURE() << "a refused request was taken for stored";
    } catch (const ECouchException& e) {
      EXPECT_NE(std::string(e.what()).find("held a reply to no request"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(tcp.isConnected());
  }
  ::shutdown(listener, SHUT_RDWR);
  ::close(listener);
  server.join();
}

}  // namespace
