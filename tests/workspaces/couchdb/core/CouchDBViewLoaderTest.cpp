#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "access/bson/Base64.h"
#include "access/couch/CouchDBHelpers.h"
#include "access/couch/CouchException.h"
#include "access/couch/HttpHelpers.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/GridRows.h"
#include "platform/http/SslHttpCli.h"
#include "shell/core/CellTyping.h"
#include "shell/core/ValuePanelData.h"
#include "support/PeerEnv.h"
#include "support/TestPaths.h"
#include "support/TcpProxy.h"
#include "workspaces/CouchEditCorpus.h"
#include "workspaces/couch/core/CouchDBJsonView.h"
#include "workspaces/couch/core/CouchDBViewLoader.h"
#include "workspaces/couch/core/CouchDocumentEdits.h"
#include "workspaces/frame/core/GridJsonExport.h"

namespace {

using json = nlohmann::ordered_json;
using C = CouchDBViewColumns;

// A fresh database on the CouchDB peer and a loader on it.
class CouchDBView : public ::testing::Test {
 protected:
  void SetUp() override {
    cli.URL = std::string("http://127.0.0.1:").append(std::to_string(rudo::test::peerPort("couchdb")));
    db = std::string("v").append(std::to_string(++counter)) + "_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : db) c = c == '/' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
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
    for (int i = 0; i < count; ++i)
      docs.push_back({{"_id", std::string("n").append(std::to_string(1000 + i))}, {"n", i}});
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
  EXPECT_EQ(loader.loadStatus, "Database Status :: 100 of total 100 documents loaded. ");
  EXPECT_EQ(load(GridPageMode::NextPage, 100), 100);
  EXPECT_EQ(loader.loadStatus, "Database Status :: 200 of total 200 documents loaded. ");
  EXPECT_EQ(load(GridPageMode::All, 100), 50);
  EXPECT_EQ(loader.planned, 50);
  EXPECT_EQ(loader.loadStatus, "Database Status :: 250 of total 250 documents loaded. ");
  std::vector<std::string> expected;
  for (int i = 0; i < 250; ++i) expected.push_back(std::string("n").append(std::to_string(1000 + i)));
  EXPECT_EQ(ids(), expected);
  // Every document is loaded: the next page reads nothing and sets the status again.
  EXPECT_EQ(load(GridPageMode::NextPage, 100), 0);
  EXPECT_EQ(loader.loadStatus, "Database Status :: 250 of total 250 documents loaded. ");
  // Each loaded row keeps its document as read.
  const json* doc = loader.documentOf(row(7));
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ((*doc)["n"], 7);
  EXPECT_TRUE(doc->contains("_rev"));
  EXPECT_TRUE(errors.empty());
}

TEST_F(CouchDBView, PagingShowsEveryRowOfTheViewOnceWhateverTheLimit) {
  addNumbered(253);
  std::vector<std::string> expected;
  for (int i = 0; i < 253; ++i) expected.push_back(std::string("n").append(std::to_string(1000 + i)));
  struct Case {
    int64_t limit;
    std::vector<GridPageMode> then;  // after the refresh
  };
  const Case cases[] = {
      {0, {GridPageMode::All}},
      {0, {GridPageMode::NextPage, GridPageMode::All}},
      {100, {GridPageMode::NextPage, GridPageMode::NextPage, GridPageMode::NextPage, GridPageMode::All}},
      {100, {GridPageMode::All, GridPageMode::NextPage}},
      {1, {GridPageMode::NextPage, GridPageMode::NextPage, GridPageMode::All, GridPageMode::NextPage}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    load(GridPageMode::Refresh, c.limit);
    for (GridPageMode mode : c.then) load(mode, c.limit);
    EXPECT_EQ(ids(), expected);
    EXPECT_EQ(loader.loadStatus, "Database Status :: 253 of total 253 documents loaded. ");
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(CouchDBView, SmallDatabasesAndTheLimitZeroLoadEverything) {
  addNumbered(40);
  for (int64_t limit : {100, 0}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(load(GridPageMode::Refresh, limit), 40);
    EXPECT_EQ(loader.planned, 40);
    EXPECT_EQ(loader.loadStatus, "Database Status :: 40 of total 40 documents loaded. ");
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
  EXPECT_EQ(loader.loadStatus, "");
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

// The loader fixture with a poster on its database.
class CouchDBPost : public CouchDBView {
 protected:
  void SetUp() override {
    CouchDBView::SetUp();
    poster.cli = &cli;
    poster.database = db;
    poster.documents = &loader;
  }

  void loadAll() { load(GridPageMode::Refresh, 0); }

  json stored(const std::string& id) {
    return json::parse(httpGetText(&cli, nullptr, couchDocumentPath(db, id)), nullptr, false);
  }
  std::string attachment(const std::string& id, const std::string& name) {
    return couch_detail::httpGetBytes(&cli, nullptr, couchAttachmentPath(db, id, name));
  }

  GridRow* rowOf(const std::string& id) {
    for (int i = 0; i < grid.topRowCount(); ++i) {
      GridRow* r = grid.topRow(i);
      if (!r->copyOf() && C::getDocumentId(grid, r) == id) return r;
    }
    return nullptr;
  }
  int column(const std::string& name) { return C::columnIndexOf(grid, name); }
  // The user types a text into a cell.
  void edit(GridRow* row, const std::string& name, const std::string& text) {
    ASSERT_GE(column(name), 0) << name;
    grid.setValue(row, column(name), Variant::ansiText(text));
    grid.markRowChanged(row);
  }
  void remove(GridRow* row) {
    grid.setFocusedRow(row);
    ASSERT_EQ(deleteWorkspaceRows(grid), 1);
  }
  std::string cell(GridRow* row, const std::string& name) { return cellTextOf(row->value(column(name))); }
  // Posts the grid's changes: the error, or empty text.
  std::string postError() {
    try {
      poster.postChanges(grid, state);
    } catch (const ECouchException& e) {
      return e.what();
    }
    return {};
  }

  TCouchDBPoster poster;
};

std::string bytesOf(const Variant& binary) {
  const TBytes b = binaryValueBytes(binary);
  return std::string(b.begin(), b.end());
}

TEST_F(CouchDBPost, InsertsChangesAndDeletesWithoutReloading) {
  addDocuments(json::array({{{"_id", "a"}, {"n", 1}, {"code", "01234"}, {"flag", true}, {"sub", {{"x", 1}}},
                              {"hidden", nullptr}},
                             {{"_id", "b"}, {"n", 2}}}));
  loadAll();
  ASSERT_EQ(state.storedRows, 2);
  GridRow* a = rowOf("a");
  edit(a, "n", "5");
  GridRow* fresh = addWorkspaceRow(grid, false);
  edit(fresh, "n", "7");
  edit(fresh, "sub", "{\"y\": [1, 2]}");
  edit(fresh, "code", "007");
  remove(rowOf("b"));

  poster.postChanges(grid, state);
  EXPECT_TRUE(grid.changeList().empty());
  EXPECT_EQ(state.storedRows, 1);  // the posted deletion lowers the paging count

  // The changed row keeps every untouched member with its type.
  json docA = stored("a");
  EXPECT_EQ(docA["n"], 5);
  EXPECT_EQ(docA["code"], "01234");
  EXPECT_EQ(docA["flag"], true);
  EXPECT_EQ(docA["sub"], json({{"x", 1}}));
  EXPECT_TRUE(docA.contains("hidden") && docA["hidden"].is_null());
  EXPECT_EQ(cell(a, "_rev"), docA["_rev"].get<std::string>());
  EXPECT_TRUE(grid.rowStatus(a).isNull());

  // The new row gets the server's id and revision; an object cell is nested.
  const std::string newId = C::getDocumentId(grid, fresh);
  ASSERT_FALSE(newId.empty());
  json docNew = stored(newId);
  EXPECT_EQ(cell(fresh, "_rev"), docNew["_rev"].get<std::string>());
  EXPECT_EQ(docNew["n"], 7);
  EXPECT_EQ(docNew["code"], "007");
  EXPECT_EQ(docNew["sub"], json({{"y", {1, 2}}}));

  EXPECT_NE(jsonErrorText(httpGetText(&cli, nullptr, couchDocumentPath(db, "b"))), "");

  // A second change of the same rows goes through on the revisions written back.
  edit(a, "n", "6");
  edit(fresh, "n", "8");
  poster.postChanges(grid, state);
  EXPECT_EQ(stored("a")["n"], 6);
  EXPECT_EQ(stored(newId)["n"], 8);
  EXPECT_TRUE(errors.empty());
}

TEST_F(CouchDBPost, NewRowUploadsItsFirstBinaryCellOnly) {
  addDocuments(json::array({{{"_id", "x"}, {"title", "t"}}}));
  loadAll();
  C::addNewAttribute(grid, "pic.png");
  C::addNewAttribute(grid, "other");
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe\x01 end", 24);
  GridRow* row = addWorkspaceRow(grid, false);
  edit(row, "title", "picture");
  grid.setValue(row, column("pic.png"), binaryValueOfBytes(TBytes(png.begin(), png.end())));
  grid.setValue(row, column("other"), binaryValueOfBytes(TBytes{0, 1, 2, 3}));
  poster.postChanges(grid, state);

  const std::string id = C::getDocumentId(grid, row);
  json doc = stored(id);
  EXPECT_EQ(doc["title"], "picture");
  EXPECT_FALSE(doc.contains("pic.png"));
  EXPECT_FALSE(doc.contains("other"));
  ASSERT_TRUE(doc["_attachments"].is_object());
  EXPECT_EQ(doc["_attachments"].size(), 1u);
  EXPECT_TRUE(doc["_attachments"].contains("pic.png"));
  EXPECT_EQ(attachment(id, "pic.png"), png);
  // The revision cell holds the upload's revision: the next edit is no conflict.
  EXPECT_EQ(cell(row, "_rev"), doc["_rev"].get<std::string>());
  edit(row, "title", "again");
  poster.postChanges(grid, state);
  doc = stored(id);
  EXPECT_EQ(doc["title"], "again");
  EXPECT_EQ(attachment(id, "pic.png"), png);
}

TEST_F(CouchDBPost, ChangedDocumentKeepsItsAttachments) {
  addDocuments(json::array({{{"_id", "d"},
                             {"title", "t"},
                             {"_attachments",
                              {{"a.txt", {{"content_type", "text/plain"}, {"data", "Zmlyc3Q="}}},
                               {"b.bin", {{"content_type", "application/octet-stream"}, {"data", "AAEC/w=="}}}}}}}));
  loadAll();
  GridRow* row = rowOf("d");
  ASSERT_NE(row, nullptr);
  ASSERT_GE(column("a.txt"), 0);
  EXPECT_EQ(bytesOf(row->value(column("a.txt"))), "first");
  edit(row, "title", "changed");
  poster.postChanges(grid, state);
  json doc = stored("d");
  EXPECT_EQ(doc["title"], "changed");
  EXPECT_EQ(doc["_rev"].get<std::string>().substr(0, 2), "2-");  // the untouched attachment is not sent again
  EXPECT_EQ(attachment("d", "a.txt"), "first");
  EXPECT_EQ(attachment("d", "b.bin"), std::string("\0\1\2\xff", 4));

  // A changed attachment cell is uploaded; both attachments stay.
  grid.setValue(row, column("a.txt"), binaryValueOfBytes(TBytes{'n', 'e', 'w'}));
  grid.markRowChanged(row);
  poster.postChanges(grid, state);
  EXPECT_EQ(attachment("d", "a.txt"), "new");
  EXPECT_EQ(attachment("d", "b.bin"), std::string("\0\1\2\xff", 4));
  edit(row, "title", "third");
  poster.postChanges(grid, state);
  EXPECT_EQ(stored("d")["title"], "third");
  EXPECT_EQ(stored("d")["_attachments"].size(), 2u);
}

TEST_F(CouchDBPost, StaleRevisionStopsThePostAfterAcceptingTheRowsBefore) {
  addDocuments(json::array({{{"_id", "a"}, {"n", 1}},
                            {{"_id", "b"}, {"n", 2}},
                            {{"_id", "c"}, {"n", 3}},
                            {{"_id", "d"}, {"n", 4}}}));
  loadAll();
  GridRow *a = rowOf("a"), *b = rowOf("b"), *c = rowOf("c"), *d = rowOf("d");
  remove(d);
  edit(a, "n", "10");
  edit(b, "n", "20");
  edit(c, "n", "30");
  // Someone else changes "b" meanwhile.
  json other = stored("b");
  other["n"] = 99;
  ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, couchDocumentPath(db, "b"), other.dump(), "application/json")),
            "");

  try {
    poster.postChanges(grid, state);
    FAIL() << "the stale revision was accepted";
  } catch (const ECouchException& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.rfind("Data change error: ", 0), 0u) << message;
    EXPECT_NE(message.find("conflict"), std::string::npos) << message;
  }
  EXPECT_TRUE(grid.rowStatus(a).isNull());
  EXPECT_EQ(cellTextOf(grid.rowStatus(b)), "Changed");
  EXPECT_EQ(cellTextOf(grid.rowStatus(c)), "Changed");
  EXPECT_EQ(grid.changeList(), (std::vector<GridRow*>{b, c}));
  EXPECT_EQ(state.storedRows, 3);
  EXPECT_EQ(stored("a")["n"], 10);
  EXPECT_EQ(stored("b")["n"], 99);
  EXPECT_EQ(stored("c")["n"], 3);

  // The row is guarded by the revision it was read at, never by its cell:
  // the server's revision typed into it changes nothing, the post is
  // refused again and the other client's change stays.
  grid.setValue(b, column("_rev"), Variant::wideText(stored("b")["_rev"].get<std::string>()));
  EXPECT_THROW(poster.postChanges(grid, state), ECouchException);
  EXPECT_EQ(stored("b")["n"], 99);
  EXPECT_EQ(grid.changeList(), (std::vector<GridRow*>{b, c}));
  // Without "b" the rest is written; the deletion is not sent again.
  undoGridChanges(&grid);
  edit(rowOf("c"), "n", "30");
  poster.postChanges(grid, state);
  EXPECT_EQ(stored("c")["n"], 30);
  EXPECT_TRUE(grid.changeList().empty());
}

TEST_F(CouchDBPost, AProjectedRowChangesOnlyItsEditedMember) {
  const json original = json::parse(R"({"_id":"p","name":"a","n":12,"t":"12","deep":{"x":[1,2]}})");
  addDocuments(json::array({original}));
  // A view that emits part of the document, without its revision.
  loader.mapFunction = "function(doc) { emit(doc._id, {name: doc.name, t: doc.t}); }";
  loader.queryPage = true;
  loadAll();
  const json before = stored("p");
  GridRow* row = rowOf("p");
  ASSERT_NE(row, nullptr);
  edit(row, "name", "b");
  poster.postChanges(grid, state);
  json expected = before;
  expected["name"] = "b";
  json now = stored("p");
  expected["_rev"] = now["_rev"];
  EXPECT_EQ(now, expected);
  EXPECT_EQ(now["t"], "12");

  // Another client changes a shown member: the next post is refused and the
  // other change stays.
  json theirs = now;
  theirs["t"] = "13";
  ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, couchDocumentPath(db, "p"), theirs.dump(), "application/json")),
            "");
  theirs = stored("p");
  edit(row, "name", "c");
  try {
    poster.postChanges(grid, state);
    FAIL() << "the changed document was overwritten";
  } catch (const ECouchException& e) {
    // The server refuses it: the row is guarded by the revision it was read at.
    EXPECT_EQ(std::string(e.what()).rfind("Data change error: Error: conflict. Reason: Document update conflict", 0), 0u)
        << e.what();
  }
  EXPECT_EQ(stored("p"), theirs);
  EXPECT_EQ(cellTextOf(grid.rowStatus(row)), "Changed");
}

TEST_F(CouchDBPost, AProjectionWithItsRevisionIsGuardedByTheServer) {
  addDocuments(json::array({{{"_id", "r"}, {"a", 1}, {"b", 2}}}));
  loader.mapFunction = "function(doc) { emit(doc._id, {_rev: doc._rev, a: doc.a}); }";
  loader.queryPage = true;
  loadAll();
  GridRow* row = rowOf("r");
  ASSERT_NE(row, nullptr);
  edit(row, "a", "5");
  poster.postChanges(grid, state);
  EXPECT_EQ(stored("r")["a"], 5);
  EXPECT_EQ(stored("r")["b"], 2);
  EXPECT_EQ(cell(row, "_rev"), stored("r")["_rev"].get<std::string>());
}

TEST_F(CouchDBPost, IdsWithSlashAndBlankTravelEncoded) {
  addDocuments(json::array({{{"_id", "dir/a b"}, {"n", 1}}}));
  loadAll();
  GridRow* row = rowOf("dir/a b");
  ASSERT_NE(row, nullptr);
  edit(row, "n", "2");
  poster.postChanges(grid, state);
  EXPECT_EQ(stored("dir/a b")["n"], 2);
  remove(row);
  poster.postChanges(grid, state);
  EXPECT_NE(jsonErrorText(httpGetText(&cli, nullptr, couchDocumentPath(db, "dir/a b"))), "");
  EXPECT_EQ(state.storedRows, 0);
}

TEST_F(CouchDBPost, RefusedDeletionStopsWithItsPrefix) {
  addDocuments(json::array({{{"_id", "a"}, {"n", 1}}}));
  loadAll();
  GridRow* row = rowOf("a");
  // Another client adds a member after the read.
  json theirs = stored("a");
  theirs["added"] = true;
  ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, couchDocumentPath(db, "a"), theirs.dump(), "application/json")),
            "");
  remove(row);
  try {
    poster.postChanges(grid, state);
    FAIL() << "the stale deletion was accepted";
  } catch (const ECouchException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Data delete error: ", 0), 0u) << e.what();
  }
  EXPECT_EQ(grid.changeList(), (std::vector<GridRow*>{row}));
  EXPECT_EQ(stored("a")["n"], 1);
  EXPECT_EQ(stored("a")["added"], true);
}

// Another client's change that only adds a member, after the read: every
// write of a row is guarded by the revision the row was read at (on the
// query page too, where the map function emits part of the document and no
// revision, whether the load or the user asked for the documents), so a cell's change, the JSON view's, the value panel's, a new
// attribute's value, a new attachment and the delete are each refused, and
// the member added stays.
TEST_F(CouchDBPost, AMemberAddedByAnotherClientStopsEveryWriteOfTheRow) {
  for (const std::string page : {"data", "query", "query include_docs=true"}) {
    SCOPED_TRACE(page);
    const bool queryPage = page != "data";
    loader.parameters = page == "query include_docs=true" ? "include_docs=true" : "";
    for (const std::string way : {"cell", "json", "panel", "attribute", "attachment", "delete"}) {
      SCOPED_TRACE(way);
      const std::string id = "m_" + std::to_string(page.size()) + "_" + way;
      addDocuments(json::array({{{"_id", id}, {"name", "x"}, {"n", 1}}}));
      loader.queryPage = queryPage;
      loader.mapFunction =
          queryPage ? "function(doc) { emit(doc._id, {name: doc.name}); }" : defaultMapFunction();
      loadAll();
      GridRow* row = rowOf(id);
      ASSERT_NE(row, nullptr);
      json theirs = stored(id);
      theirs["added"] = "theirs";
      ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, couchDocumentPath(db, id), theirs.dump(),
                                          "application/json")),
                "");
      theirs = stored(id);
      if (way == "cell") {
        edit(row, "name", "mine");
      } else if (way == "json") {
        grid.setFocusedRow(row);
        json doc = couchRowJsonDocument(grid, *row, loader.documentOf(row));
        doc["name"] = "mine";
        ASSERT_EQ(fillRowFromJsonDocument(grid, doc), row);
      } else if (way == "panel") {
        grid.setValue(row, column("name"), valuePanelResult(TValuePage::DataValue, {}, " mine "));
        grid.markRowChanged(row);
      } else if (way == "attribute") {
        if (C::memberColumnOf(grid, "mine") < 0) C::addNewAttribute(grid, "mine");
        edit(row, "mine", "1");
      } else if (way == "attachment") {
        if (C::memberColumnOf(grid, "pic.png") < 0) C::addNewAttribute(grid, "pic.png");
        grid.setValue(row, column("pic.png"), binaryValueOfBytes(TBytes{1, 2, 3}));
        grid.markRowChanged(row);
      } else {
        remove(row);
      }
      const std::string error = postError();
      EXPECT_NE(error.find("conflict"), std::string::npos) << error;
      EXPECT_EQ(stored(id), theirs);
      EXPECT_EQ(grid.changeList().size(), 1u);
      undoGridChanges(&grid);
    }
  }
}

// A server that takes a write and whose answer is lost on the way back: no
// body, a body cut short, or no answer within the time-out. Each write (a
// new document, a change, a deletion) is settled by reading the document
// back before its row is marked: done once, never a second document, never
// a false failure; the next write goes on from the revision written.
TEST_F(CouchDBPost, AWriteWhoseAnswerIsLostIsSettledByReadingItBack) {
  rudo::test::TcpProxy proxy(rudo::test::peerPort("couchdb"));
  THttpCli viaProxy;
  viaProxy.URL = std::string("http://127.0.0.1:").append(std::to_string(proxy.port()));
  viaProxy.Timeout = 2;
  poster.cli = &viaProxy;
  using Shape = rudo::test::TcpProxy::HttpAnswer;
  struct Case {
    const char* name;
    std::function<void(const std::string&)> arm;
  };
  const std::vector<Case> cases = {
      {"no body", [&](const std::string& part) { proxy.shapeAnswerTo(part, Shape::EmptyBody); }},
      {"cut body", [&](const std::string& part) { proxy.shapeAnswerTo(part, Shape::CutBody); }},
      {"no answer", [&](const std::string& part) { proxy.holdAnswerTo(part, 4000); }},
  };
  auto named = [&](const std::string& name) {
    const json all = json::parse(httpGetText(&cli, nullptr, "/" + db + "/_all_docs?include_docs=true"));
    int n = 0;
    for (const json& r : all["rows"]) n += r["doc"].value("name", "") == name ? 1 : 0;
    return n;
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "lost" + std::to_string(++round);
    const std::string fresh = "fresh" + std::to_string(round);
    addDocuments(json::array({{{"_id", id}, {"name", "x"}}}));
    loadAll();
    // A new document.
    GridRow* added = addWorkspaceRow(grid, false);
    edit(added, "name", fresh);
    c.arm("POST /" + db);
    ASSERT_NO_THROW(poster.postChanges(grid, state));
    EXPECT_TRUE(grid.changeList().empty());
    EXPECT_EQ(named(fresh), 1);
    const std::string newId = cell(added, "_id");
    ASSERT_FALSE(newId.empty());
    EXPECT_EQ(cell(added, "_rev"), stored(newId)["_rev"].get<std::string>());
    // A change, and another from the revision it wrote.
    GridRow* row = rowOf(id);
    edit(row, "name", "changed");
    c.arm("POST /" + db);
    ASSERT_NO_THROW(poster.postChanges(grid, state));
    EXPECT_TRUE(grid.changeList().empty());
    EXPECT_EQ(stored(id)["name"], "changed");
    EXPECT_EQ(cell(row, "_rev"), stored(id)["_rev"].get<std::string>());
    edit(row, "name", "again");
    ASSERT_NO_THROW(poster.postChanges(grid, state));
    EXPECT_EQ(stored(id)["name"], "again");
    // A deletion.
    remove(row);
    c.arm("DELETE /" + db);
    ASSERT_NO_THROW(poster.postChanges(grid, state));
    EXPECT_TRUE(grid.changeList().empty());
    EXPECT_NE(jsonErrorText(httpGetText(&cli, nullptr, couchDocumentPath(db, id))), "");
  }
  // A write that never reached the server, which then cannot be read: the
  // outcome is unknown and said so, and the row keeps its mark; once the
  // server is back, the post stores the document once.
  GridRow* added = addWorkspaceRow(grid, false);
  edit(added, "name", "late");
  proxy.stopOnRequest("POST /" + db);
  try {
    poster.postChanges(grid, state);
    ADD_FAILURE() << "a write that was not answered was taken as done";
  } catch (const ECouchException& e) {
    EXPECT_NE(std::string(e.what()).find("is unknown"), std::string::npos) << e.what();
  }
  EXPECT_EQ(grid.changeList(), (std::vector<GridRow*>{added}));
  proxy.resume();
  ASSERT_NO_THROW(poster.postChanges(grid, state));
  EXPECT_EQ(named("late"), 1);
  EXPECT_TRUE(errors.empty());
}

// A view answer cut short is an error that says so, never a fragment shown
// as the reason, and no rows are taken from it.
TEST_F(CouchDBView, AViewAnswerCutShortIsAnErrorThatSaysSo) {
  addNumbered(30);
  rudo::test::TcpProxy proxy(rudo::test::peerPort("couchdb"));
  THttpCli viaProxy;
  viaProxy.URL = std::string("http://127.0.0.1:").append(std::to_string(proxy.port()));
  loader.cli = &viaProxy;
  proxy.shapeAnswerTo("/_view/query", rudo::test::TcpProxy::HttpAnswer::CutBody);
  EXPECT_EQ(load(GridPageMode::Refresh, 100), 0);
  ASSERT_EQ(errors.size(), 1u);
  const std::string cut = "Error for the database " + db + ": Error: The answer of the server \"127.0.0.1:" +
                          std::to_string(proxy.port()) + "\" was cut short (";
  EXPECT_EQ(errors[0].rfind(cut, 0), 0u) << errors[0];
  EXPECT_EQ(errors[0].find("total_rows"), std::string::npos) << errors[0];
  EXPECT_EQ(loader.loadStatus, "");
  // The next load, answered whole, reads every row.
  errors.clear();
  EXPECT_EQ(load(GridPageMode::Refresh, 100), 30);
  EXPECT_TRUE(errors.empty());
}

// The body of the first POST among the bytes a proxy passed on.
std::string firstPostBody(const std::string& wire) {
  const size_t post = wire.find("POST /");
  if (post == std::string::npos) return "(no POST)";
  const size_t head = wire.find("\r\n\r\n", post);
  std::string header = wire.substr(post, head - post);
  for (char& c : header) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t length = header.find("content-length:");
  if (length == std::string::npos || head == std::string::npos) return "(no length)";
  return wire.substr(head + 4, std::stoul(header.substr(length + 15)));
}

// The corpus's documents stored as they are (padding 0) or made large by
// the padding's bytes, each with its paddings; posts go through a proxy
// that keeps what was sent.
class CouchDBCorpus : public CouchDBPost, public ::testing::WithParamInterface<size_t> {
 protected:
  void SetUp() override {
    CouchDBPost::SetUp();
    for (const rudo::test::CorpusValue& v : rudo::test::couchCorpus()) {
      if (!v.isJson) continue;
      large.push_back(GetParam() == 0 ? rudo::test::LargeCouchRecord{v.bytes, {}, {}}
                                      : rudo::test::largeCouchRecord(v, GetParam()));
      const std::string answer = httpPostText(&cli, nullptr, "/" + db, large.back().bytes, "application/json");
      ASSERT_EQ(jsonErrorText(answer), "") << answer;
      ids.push_back(json::parse(answer)["id"].get<std::string>());
    }
    ASSERT_GE(ids.size(), 5u);
    viaProxy.URL = std::string("http://127.0.0.1:").append(std::to_string(proxy.port()));
    poster.cli = &viaProxy;
  }
  std::string storedText(const std::string& id) { return httpGetText(&cli, nullptr, couchDocumentPath(db, id)); }

  std::vector<rudo::test::LargeCouchRecord> large;
  std::vector<std::string> ids;
  rudo::test::TcpProxy proxy{rudo::test::peerPort("couchdb")};
  THttpCli viaProxy;
};

INSTANTIATE_TEST_SUITE_P(Padding, CouchDBCorpus, ::testing::Values(0, 5u << 10, 40u << 10));

// The server keeps its own text of a document (pouchdb-server numbers as
// doubles); a post of one changed member sends every other member with the
// text the server gave, over two edits, for every record of the corpus.
TEST_P(CouchDBCorpus, APostSendsEveryUnchangedMemberAsTheServerGaveIt) {
  loadAll();
  for (const std::string value : {"edit-1", "edit-2"}) {
    for (const std::string& id : ids) {
      SCOPED_TRACE(id + " " + value);
      GridRow* row = rowOf(id);
      ASSERT_NE(row, nullptr);
      const std::string before = httpGetText(&cli, nullptr, couchDocumentPath(db, id));
      edit(row, "name", value);
      const size_t mark = proxy.requests().size();
      poster.postChanges(grid, state);
      EXPECT_EQ(firstPostBody(proxy.requests().substr(mark)), rudo::test::withName(before, value));
      EXPECT_EQ(stored(id)["name"], value);
    }
  }
  EXPECT_TRUE(errors.empty());
}

// A query page (the whole document, or a projection of one member) paged
// a few rows at a time shows every document once; one member changed
// there sends every other member with the text the server gave.
TEST_P(CouchDBCorpus, AQueryPageRowIsPostedAsTheServerGaveIt) {
  loader.queryPage = true;
  std::vector<std::string> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  for (const char* map : {"function(doc) { emit(doc._id, doc); }", "function(doc) { emit(doc._id, {name: doc.name}); }"}) {
    SCOPED_TRACE(map);
    loader.mapFunction = map;
    load(GridPageMode::Refresh, 3);
    for (size_t page = 0; page < ids.size(); ++page) load(GridPageMode::NextPage, 3);
    std::vector<std::string> shown;
    for (GridRow* r : rows()) shown.push_back(C::getDocumentId(grid, r));
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, sorted);
    for (const std::string& id : ids) {
      SCOPED_TRACE(id);
      GridRow* row = rowOf(id);
      ASSERT_NE(row, nullptr);
      const std::string before = storedText(id);
      edit(row, "name", std::string("query ").append(map, 20));
      const size_t mark = proxy.requests().size();
      EXPECT_EQ(postError(), "");
      EXPECT_EQ(firstPostBody(proxy.requests().substr(mark)),
                rudo::test::withName(before, std::string("query ").append(map, 20)));
    }
  }
  EXPECT_TRUE(errors.empty());
}

// A record made large, changed inside its sub-document and its list (one
// member changed; an element removed at the front, in the middle; one
// inserted at the front) through the JSON viewer and through the cell of
// the member holding them: the post sends the server's text with that
// change alone. Another client's change between the read and the post is a
// conflict and stays; each record is then deleted by its id.
TEST_P(CouchDBCorpus, ChangesInsideALargeRecordSendEveryOtherByteAsTheServerGaveIt) {
  if (GetParam() == 0) GTEST_SKIP() << "the records as stored hold no paddings";
  for (const std::string path : {"json", "cell"}) {
    for (const rudo::test::CouchPaddingEdit& change : rudo::test::couchPaddingEdits()) {
      SCOPED_TRACE(path + ", " + change.name);
      loadAll();
      for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(ids[i]);
        GridRow* row = rowOf(ids[i]);
        ASSERT_NE(row, nullptr);
        std::string want = storedText(ids[i]);
        change.text(want, large[i]);
        if (path == "json") {
          json doc = couchRowJsonDocument(grid, *row, loader.documentOf(row));
          change.document(doc, large[i]);
          ASSERT_EQ(fillRowFromJsonDocument(grid, doc), row);
        } else {
          // The user edits the text of the cell that shows the padding.
          const std::string& pad = change.inList ? large[i].listPad : large[i].subPad;
          const int at = rudo::test::couchColumnShowing(grid, *row, pad);
          ASSERT_GE(at, 0);
          std::string text = cellTextOf(row->value(at));
          change.text(text, large[i]);
          ASSERT_TRUE(grid.setData(grid.indexOf(row, at), QString::fromStdString(text), Qt::EditRole));
          grid.markRowChanged(row);  // (as the window does on the edit)
        }
        const size_t mark = proxy.requests().size();
        EXPECT_EQ(postError(), "");
        EXPECT_EQ(firstPostBody(proxy.requests().substr(mark)), want);
        EXPECT_TRUE(grid.changeList().empty());
        // Back as it was, for the next change.
        const std::string back = "{\"_rev\":" + stored(ids[i])["_rev"].dump() + "," + large[i].bytes.substr(1);
        ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, couchDocumentPath(db, ids[i]), back, "application/json")),
                  "");
      }
    }
  }
  // Another client's change between the read and the post.
  loadAll();
  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(ids[i]);
    GridRow* row = rowOf(ids[i]);
    ASSERT_NE(row, nullptr);
    json doc = couchRowJsonDocument(grid, *row, loader.documentOf(row));
    rudo::test::couchPaddingEdits()[0].document(doc, large[i]);
    ASSERT_EQ(fillRowFromJsonDocument(grid, doc), row);
    json theirs = stored(ids[i]);
    theirs["name"] = "theirs";
    const std::string written =
        httpPutText(&cli, nullptr, couchDocumentPath(db, ids[i]), theirs.dump(), "application/json");
    ASSERT_EQ(jsonErrorText(written), "") << written;
    EXPECT_NE(postError(), "");
    json now = stored(ids[i]);
    EXPECT_EQ(now["name"], "theirs");
    EXPECT_EQ(now["_rev"], json::parse(written)["rev"]);
    EXPECT_NE(rudo::test::couchPaddingHolder(now, large[i], false), nullptr);  // not changed
    undoGridChanges(&grid);
  }
  // Each record deleted by its id (read again: the other client wrote).
  loadAll();
  for (const std::string& id : ids) remove(rowOf(id));
  EXPECT_EQ(postError(), "");
  for (const std::string& id : ids)
    EXPECT_NE(jsonErrorText(httpGetText(&cli, nullptr, couchDocumentPath(db, id))), "") << id;
}

// A view that emits no revision: a deleted row is deleted at the server's
// revision when the members it shows are as read, refused when another
// client changed them or the document went; never shown as done while the
// document stays.
TEST_F(CouchDBPost, ARowReadWithoutItsRevisionIsDeletedOnlyAsRead) {
  addDocuments(json::array({{{"_id", "d1"}, {"a", 1}, {"b", 1}},
                            {{"_id", "d2"}, {"a", 2}},
                            {{"_id", "d3"}, {"a", 3}}}));
  loader.mapFunction = "function(doc) { emit(doc._id, {a: doc.a}); }";
  loader.queryPage = true;
  loadAll();
  ASSERT_LT(column("_rev"), 0);
  // Another client changes d2's "a" and deletes d3 after the read.
  json theirs = stored("d2");
  theirs["a"] = 20;
  ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, couchDocumentPath(db, "d2"), theirs.dump(), "application/json")),
            "");
  const json d3 = stored("d3");
  ASSERT_EQ(jsonErrorText(httpDeleteText(&cli, nullptr,
                                         couchDocumentPath(db, "d3") + "?rev=" + d3["_rev"].get<std::string>())),
            "");
  struct Case {
    const char* id;
    const char* error;  // empty: deleted
  };
  for (const Case& c : {Case{"d1", ""}, Case{"d2", "Data delete error: Error: conflict. Reason: Document update conflict"},
                        Case{"d3", "Data delete error: "}}) {
    SCOPED_TRACE(c.id);
    GridRow* row = rowOf(c.id);
    ASSERT_NE(row, nullptr);
    remove(row);
    const std::string error = postError();
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error);
    if (*c.error) {
      EXPECT_FALSE(error.empty());
      EXPECT_EQ(grid.changeList(), (std::vector<GridRow*>{row}));  // still marked
      undoGridChanges(&grid);
    } else {
      EXPECT_TRUE(error.empty()) << error;
      EXPECT_NE(jsonErrorText(httpGetText(&cli, nullptr, couchDocumentPath(db, c.id))), "");
    }
  }
  EXPECT_EQ(stored("d2")["a"], 20);
}

// Ids whose shown text would differ from the stored id (blanks around it,
// "&quot;" and "&str;" markup) and ids that differ only in letter case:
// edits through a cell and through the JSON view, and deletes, reach the
// document by the id it was read with, and no other.
TEST_F(CouchDBPost, EditsAndDeletesReachTheIdAsStored) {
  const std::vector<std::string> ids = {" lead", "&quot;q", "&str;k", "A", "a"};
  json docs = json::array();
  for (const std::string& id : ids) docs.push_back({{"_id", id}, {"name", "x"}});
  addDocuments(docs);
  loadAll();
  for (const std::string& id : ids) ASSERT_NE(rowOf(id), nullptr) << id;
  edit(rowOf(" lead"), "name", "cell");
  edit(rowOf("&quot;q"), "name", "cell");
  // The JSON view of "A" and of "a", each confirmed with a new name.
  for (const std::string id : {"A", "a"}) {
    GridRow* row = rowOf(id);
    grid.setFocusedRow(row);
    json doc = couchRowJsonDocument(grid, *row, loader.documentOf(row));
    EXPECT_EQ(doc["_id"], id);
    doc["name"] = "json " + id;
    EXPECT_EQ(fillRowFromJsonDocument(grid, doc), row) << id;
  }
  remove(rowOf("&str;k"));
  poster.postChanges(grid, state);
  EXPECT_EQ(stored(" lead")["name"], "cell");
  EXPECT_EQ(stored("&quot;q")["name"], "cell");
  EXPECT_EQ(stored("A")["name"], "json A");
  EXPECT_EQ(stored("a")["name"], "json a");
  EXPECT_NE(jsonErrorText(httpGetText(&cli, nullptr, couchDocumentPath(db, "&str;k"))), "");
  for (const char* other : {"lead", "\"q", "k"})
    EXPECT_NE(jsonErrorText(httpGetText(&cli, nullptr, couchDocumentPath(db, other))), "") << other;
}

// The JSON viewer can put another id into a loaded row. An unmarked row
// becomes a new document (the server refuses an id it holds); a row already
// changed stays "Changed", and the post refuses it rather than writing the
// row onto the document of that id.
TEST_F(CouchDBPost, ALoadedRowCannotTakeAnotherId) {
  addDocuments(json::array({{{"_id", "x1"}, {"n", 1}}, {{"_id", "zz"}, {"n", 1}}}));
  loader.mapFunction = "function(doc) { if (doc._id == 'x1') emit(doc._id, {n: doc.n}); }";
  loader.queryPage = true;
  loadAll();
  for (const bool editedFirst : {false, true}) {
    SCOPED_TRACE(editedFirst ? "a changed row" : "an unmarked row");
    GridRow* row = rowOf("x1");
    ASSERT_NE(row, nullptr);
    if (editedFirst) edit(row, "n", "1");
    grid.setFocusedRow(row);
    json doc = couchRowJsonDocument(grid, *row, loader.documentOf(row));
    doc["_id"] = "zz";
    doc["m"] = 2;
    ASSERT_EQ(fillRowFromJsonDocument(grid, doc), row);
    std::string error;
    try {
      poster.postChanges(grid, state);
    } catch (const ECouchException& e) {
      error = e.what();
    }
    EXPECT_EQ(error, editedFirst ? "Data change error: the document x1 cannot take another _id: add a new row for it "
                                   "instead."
                                 : "Data change error: Error: conflict. Reason: Document update conflict");
    EXPECT_FALSE(stored("zz").contains("m"));
    EXPECT_FALSE(stored("x1").contains("m"));
    undoGridChanges(&grid);
  }
}

// An undo puts a row's copy in its place; a later edit of that row still
// goes onto the document as stored, every other member kept.
TEST_F(CouchDBPost, AnEditAfterAnUndoKeepsTheOtherMembers) {
  addDocuments(json::array({{{"_id", "u"}, {"a", 1}, {"b", "x"}, {"c", {{"d", 2}}}}}));
  loadAll();
  edit(rowOf("u"), "a", "5");
  undoGridChanges(&grid);
  edit(rowOf("u"), "a", "6");
  poster.postChanges(grid, state);
  const json doc = stored("u");
  EXPECT_EQ(doc["a"], 6);
  EXPECT_EQ(doc["b"], "x");
  EXPECT_EQ(doc["c"], json({{"d", 2}}));
}

// A stored member whose name holds "(" is its whole name: an edit of another
// member leaves it as stored, an edit of it is written under that name, and
// the grid's JSON export keeps it.
// A column the user added as "x (int)" holds the member x; a document the
// JSON view brings with a member spelled "x (int)" gets a column of its own,
// and each is stored under its own name.
TEST_F(CouchDBPost, AnAddedTypedColumnIsNotAMemberSpelledLikeItsCaption) {
  addDocuments(json::array({{{"_id", "a"}, {"name", "n"}}}));
  loadAll();
  const int typed = C::addNewAttribute(grid, "x (int)");
  grid.setValue(rowOf("a"), typed, Variant::ansiText("5"));
  grid.markRowChanged(rowOf("a"));
  grid.setFocusedRow(nullptr);
  fillRowFromJsonDocument(grid, json{{"_id", "t"}, {"x (int)", "whole"}});
  poster.postChanges(grid, state);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(stored("a").value("x", json()), 5);
  EXPECT_FALSE(stored("a").contains("x (int)"));
  EXPECT_EQ(stored("t").value("x (int)", json()), "whole");
  EXPECT_FALSE(stored("t").contains("x"));
}

TEST_F(CouchDBPost, AMemberNameWithABracketStaysWhole) {
  const std::vector<std::string> names = {"f (x)", "(y)", "g(", "h (int)(*)"};
  json docs = json::array();
  for (size_t i = 0; i < names.size(); ++i)
    docs.push_back({{"_id", std::string("b").append(std::to_string(i))},
                    {"name", "n"},
                    {names[i], 1},
                    {"flag (boolean)", "no"}});
  addDocuments(docs);
  loadAll();
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string id = std::string("b").append(std::to_string(i)), name = names[i];
    SCOPED_TRACE(name);
    json before = stored(id);
    GridRow* row = rowOf(id);
    ASSERT_NE(row, nullptr);
    const int own = C::memberColumnOf(grid, name);
    ASSERT_GE(own, 0);
    EXPECT_EQ(C::columnIndexOf(grid, name), own);
    edit(row, "name", "m");
    poster.postChanges(grid, state);
    json after = stored(id);
    before["name"] = "m";
    before.erase("_rev");
    after.erase("_rev");
    EXPECT_EQ(after, before);

    grid.setValue(rowOf(id), own, Variant::ansiText("2"));
    grid.markRowChanged(rowOf(id));
    poster.postChanges(grid, state);
    after = stored(id);
    after.erase("_rev");
    before[name] = 2;
    EXPECT_EQ(after, before);
  }
  EXPECT_TRUE(errors.empty());

  TGridJsonRules rules;
  rules.numbersFromText = true;
  rules.leftOut = {"_id", "_rev"};
  const rudo::test::TempDir folder;
  const std::string path = (folder.path() / (db + ".json")).string();
  ASSERT_EQ(exportGridJson(grid, path, rules).error, "");
  std::ifstream in(path);
  std::vector<json> exported;  // one document after the other
  for (json doc; (in >> std::ws).peek() != EOF;) {
    in >> doc;
    exported.push_back(doc);
  }
  ASSERT_EQ(exported.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(exported[i].value(names[i], 0), 2) << exported[i].dump();
    EXPECT_EQ(exported[i].value("flag (boolean)", ""), "no");
    EXPECT_EQ(exported[i].size(), 3u) << exported[i].dump();
  }
}

}  // namespace

// An attachment whose upload the server takes while the answer is lost on
// the way back (no body, a body cut short, no answer within the time-out),
// for a new row and for a changed attachment cell: the upload is settled by
// reading the document back, so the row is unmarked with the revision the
// server holds, and the next edit goes through.
TEST_F(CouchDBPost, AnAttachmentWhoseAnswerIsLostIsSettledByReadingItBack) {
  rudo::test::TcpProxy proxy(rudo::test::peerPort("couchdb"));
  THttpCli viaProxy;
  viaProxy.URL = std::string("http://127.0.0.1:").append(std::to_string(proxy.port()));
  viaProxy.Timeout = 2;
  poster.cli = &viaProxy;
  const std::vector<rudo::test::LostHttpAnswer> shapes = rudo::test::lostHttpAnswers(proxy, 4000);
  addDocuments(json::array({{{"_id", "x"}, {"title", "t"}}}));
  loadAll();
  C::addNewAttribute(grid, "pic.png");
  int round = 0;
  for (const auto& [name, arm] : shapes) {
    SCOPED_TRACE(name);
    const std::string first = "first" + std::to_string(++round), second = "second" + std::to_string(round);
    GridRow* row = addWorkspaceRow(grid, false);
    edit(row, "title", "picture");
    grid.setValue(row, column("pic.png"), binaryValueOfBytes(TBytes(first.begin(), first.end())));
    arm("PUT /" + db);
    EXPECT_EQ(postError(), "");
    EXPECT_TRUE(grid.changeList().empty());
    const std::string id = C::getDocumentId(grid, row);
    EXPECT_EQ(attachment(id, "pic.png"), first);
    EXPECT_EQ(cell(row, "_rev"), stored(id)["_rev"].get<std::string>());
    // A changed attachment cell, its answer lost too.
    grid.setValue(row, column("pic.png"), binaryValueOfBytes(TBytes(second.begin(), second.end())));
    grid.markRowChanged(row);
    arm("PUT /" + db);
    EXPECT_EQ(postError(), "");
    EXPECT_TRUE(grid.changeList().empty());
    EXPECT_EQ(attachment(id, "pic.png"), second);
    EXPECT_EQ(cell(row, "_rev"), stored(id)["_rev"].get<std::string>());
    edit(row, "title", "again");
    EXPECT_EQ(postError(), "");
    EXPECT_EQ(stored(id)["title"], "again");
    EXPECT_EQ(attachment(id, "pic.png"), second);
  }
  // An upload refused after the document was stored leaves the row marked;
  // its next post goes on from the revision the document was stored at.
  GridRow* row = addWorkspaceRow(grid, false);
  edit(row, "title", "refused");
  grid.setValue(row, column("pic.png"), binaryValueOfBytes(TBytes{1, 2, 3}));
  proxy.stopOnRequest("PUT /" + db);
  EXPECT_NE(postError(), "");
  EXPECT_EQ(grid.changeList(), (std::vector<GridRow*>{row}));
  proxy.resume();
  EXPECT_EQ(postError(), "");
  const std::string id = C::getDocumentId(grid, row);
  EXPECT_EQ(attachment(id, "pic.png"), std::string("\1\2\3", 3));
  EXPECT_EQ(cell(row, "_rev"), stored(id)["_rev"].get<std::string>());
  EXPECT_TRUE(errors.empty());
}

// An attachment upload whose answer is lost and whose read back fails too:
// whether it was stored is unknown, and the row stays marked at the revision
// its document was stored at. Its next post reads the document back before
// it takes the server's conflict as another client's change: the attachment
// stored, the row goes on from the revision the upload made; not stored, the
// post goes on as it is. Either way nothing is reported and the row is done.
TEST_F(CouchDBPost, AnAttachmentWhoseOutcomeIsUnknownIsSettledByTheNextPost) {
  rudo::test::TcpProxy proxy(rudo::test::peerPort("couchdb"));
  THttpCli viaProxy;
  viaProxy.URL = std::string("http://127.0.0.1:").append(std::to_string(proxy.port()));
  poster.cli = &viaProxy;
  addDocuments(json::array({{{"_id", "x"}, {"title", "t"}}}));
  loadAll();
  C::addNewAttribute(grid, "pic.png");
  for (const bool uploaded : {true, false}) {
    SCOPED_TRACE(uploaded ? "stored" : "not stored");
    const std::string id = uploaded ? "att_stored" : "att_lost", bytes = "pic of " + id;
    GridRow* row = addWorkspaceRow(grid, false);
    edit(row, "_id", id);
    edit(row, "title", "picture");
    grid.setValue(row, column("pic.png"), binaryValueOfBytes(TBytes(bytes.begin(), bytes.end())));
    const std::string upload = "PUT /" + db + "/" + id + "/pic.png";
    if (uploaded)
      proxy.shapeAnswerTo(upload, rudo::test::TcpProxy::HttpAnswer::EmptyBody);
    else
      proxy.stopOnRequest(upload);
    if (uploaded) proxy.stopOnRequest("GET /" + db + "/" + id + " ");  // the read back
    const std::string unknown = postError();
    EXPECT_NE(unknown.find("whether the attachment pic.png of the document " + id + " was stored is unknown"),
              std::string::npos)
        << unknown;
    EXPECT_EQ(grid.changeList(), (std::vector<GridRow*>{row}));
    // The read back fails as the server stops, or, on a busy machine, as the
    // connection the shaped answer ended is found closed: unknown either way.
    if (proxy.stopped())
      proxy.resume();
    else
      proxy.stopOnRequest("");
    EXPECT_EQ(postError(), "");
    EXPECT_TRUE(grid.changeList().empty());
    const json now = stored(id);
    EXPECT_EQ(now["title"], "picture");
    EXPECT_EQ(attachment(id, "pic.png"), bytes);
    EXPECT_EQ(cell(row, "_rev"), now["_rev"].get<std::string>());
    edit(row, "title", "again");
    EXPECT_EQ(postError(), "");
    EXPECT_EQ(stored(id)["title"], "again");
    EXPECT_EQ(attachment(id, "pic.png"), bytes);
  }
  EXPECT_TRUE(errors.empty());
}

// A document another client deleted after the read: its change is refused
// with the server's reason and the id it was meant for, its deletion (at
// the revision read) as a conflict; the row keeps its mark.
TEST_F(CouchDBPost, ADocumentGoneSinceTheReadIsNamedInTheRefusal) {
  for (const std::string way : {"cell", "delete"}) {
    SCOPED_TRACE(way);
    const std::string id = "gone_" + way;
    addDocuments(json::array({{{"_id", id}, {"name", "x"}}}));
    loadAll();
    GridRow* row = rowOf(id);
    ASSERT_NE(row, nullptr);
    const std::string rev = stored(id)["_rev"].get<std::string>();
    ASSERT_EQ(jsonErrorText(httpDeleteText(&cli, nullptr, couchDocumentPath(db, id) + "?rev=" + rev)), "");
    if (way == "cell")
      edit(row, "name", "mine");
    else
      remove(row);
    const std::string error = postError();
    if (way == "cell") {
      EXPECT_NE(error.find("not_found"), std::string::npos) << error;
      EXPECT_NE(error.find("(document " + id + ")"), std::string::npos) << error;
    } else {
      EXPECT_NE(error.find("conflict"), std::string::npos) << error;
    }
    EXPECT_EQ(grid.changeList().size(), 1u);
    undoGridChanges(&grid);
  }
}
