/*
 * Posts edited grid rows to a CouchDB peer over HTTP and checks both sides afterwards: the
 * documents the server holds, and the grid's revision cells, row statuses, change list and
 * stored-row count. The fixture creates one database per test and ties a loader and a poster to
 * the same client and database. A test adds documents, calls load(), edits or removes rows, then
 * calls postChanges with the grid and the load state. load() has to follow addDocuments, because
 * rowOf and column look only into the loaded grid.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "access/bson/Base64.h"
#include "access/couch/CouchException.h"
#include "access/couch/HttpHelpers.h"
#include "access/couch/CouchDBHelpers.h"
#include "platform/grid/GridModel.h"
#include "platform/http/SslHttpCli.h"
#include "shell/core/CellTyping.h"
#include "shell/core/ValuePanelData.h"
#include "support/PeerEnv.h"
#include "workspaces/couch/core/CouchDBViewLoader.h"

namespace {

using json = nlohmann::ordered_json;
using C = CouchDBViewColumns;

// A fresh database on the CouchDB peer, loaded into a grid, and a poster on it.
class CouchDBPost : public ::testing::Test {
 protected:
  void SetUp() override {
    cli.URL = "http://127.0.0.1:" + std::to_string(rudo::test::peerPort("couchdb"));
    // The leading letter and the lower-casing below are needed because CouchDB takes only database
    // names that begin with a lower-case letter and hold no capitals.
    db = "p" + std::to_string(++counter) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : db) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_EQ(jsonErrorText(httpPutText(&cli, nullptr, "/" + db, "", "application/json")), "");
    loader.cli = &cli;
    loader.database = db;
    loader.mapFunction = defaultMapFunction();
    loader.showError = [this](const std::string& text) { errors.push_back(text); };
    poster.cli = &cli;
    poster.database = db;
    poster.documents = &loader;
  }

  void addDocuments(const json& docs) {
    const std::string answer =
        httpPostText(&cli, nullptr, "/" + db + "/_bulk_docs", json{{"docs", docs}}.dump(), "application/json");
    // A failed ASSERT leaves this helper only; the calling test is marked as failed but runs on.
    ASSERT_EQ(jsonErrorText(answer), "") << answer;
  }
  void load() { runGridLoad(grid, loader, GridPageMode::Refresh, 0, state); }

  json stored(const std::string& id) {
    // The false turns off parse exceptions: an answer that is no JSON comes back as a discarded
    // value instead of ending the test.
    return json::parse(httpGetText(&cli, nullptr, couchDocumentPath(db, id)), nullptr, false);
  }
  std::string attachment(const std::string& id, const std::string& name) {
    return couch_detail::httpGetBytes(&cli, nullptr, couchAttachmentPath(db, id, name));
  }

  // Finds a row by the document id in it, not by position. Rows that are copies of another row are
  // passed over, so that edits go to the row itself; an unknown id gives null.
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
    // Input reaches the grid as text whatever type the member had, so the poster has to find the
    // JSON type: "5" is stored as the number 5, while "007" stays a text.
    grid.setValue(row, column(name), Variant::ansiText(text));
    grid.markRowChanged(row);
  }
  void remove(GridRow* row) {
    // deleteWorkspaceRows is given no row, so the focus has to be on the right one before the
    // call.
    grid.setFocusedRow(row);
    ASSERT_EQ(deleteWorkspaceRows(grid), 1);
  }
  std::string cell(GridRow* row, const std::string& name) { return cellTextOf(row->value(column(name))); }

  THttpCli cli;
  std::string db;
  GridModel grid;
  TGridLoadState state;
  TCouchDBViewLoader loader;
  TCouchDBPoster poster;
  std::vector<std::string> errors;
  // Static because GoogleTest makes a new fixture object for each test; a plain member would start
  // again at 0 every time.
  static inline int counter = 0;
};

std::string bytesOf(const Variant& binary) {
  const TBytes b = binaryValueBytes(binary);
  return std::string(b.begin(), b.end());
}

// One post carries a change, an insertion and a deletion, and a second post follows without a
// load() between them. That works only if the first writes ids and revisions back into the cells,
// since CouchDB refuses an update that does not name the current revision.
TEST_F(CouchDBPost, InsertsChangesAndDeletesWithoutReloading) {
  addDocuments(json::array({{{"_id", "a"}, {"n", 1}, {"code", "01234"}, {"flag", true}, {"sub", {{"x", 1}}},
                              {"hidden", nullptr}},
                             {{"_id", "b"}, {"n", 2}}}));
  load();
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
  // Two documents were loaded and one was deleted, which gives 1: the inserted row is not added to
  // the count.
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
  load();
  // The columns are added in this order, so "pic.png" is the new row's first binary cell and
  // "other" its second, which becomes neither a member nor an attachment.
  C::addNewAttribute(grid, "pic.png");
  C::addNewAttribute(grid, "other");
  // The length is given because the zeros inside would end a plain C string. The 24 bytes are the
  // 23 written here and the literal's closing zero.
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

// The attachments are stored as Base64: "Zmlyc3Q=" is "first" and "AAEC/w==" the bytes 0, 1, 2 and
// 255. Three posts change a text, then an attachment, then a text again, and both attachments have
// to outlive each of them.
TEST_F(CouchDBPost, ChangedDocumentKeepsItsAttachments) {
  addDocuments(json::array({{{"_id", "d"},
                             {"title", "t"},
                             {"_attachments",
                              {{"a.txt", {{"content_type", "text/plain"}, {"data", "Zmlyc3Q="}}},
                               {"b.bin", {{"content_type", "application/octet-stream"}, {"data", "AAEC/w=="}}}}}}}));
  load();
  GridRow* row = rowOf("d");
  ASSERT_NE(row, nullptr);
  ASSERT_GE(column("a.txt"), 0);
  EXPECT_EQ(bytesOf(row->value(column("a.txt"))), "first");
  edit(row, "title", "changed");
  poster.postChanges(grid, state);
  json doc = stored("d");
  EXPECT_EQ(doc["title"], "changed");
  // A CouchDB revision begins with a count of the document's writes, so "2-" means one write since
  // its creation.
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

// One conflict among four rows shows how far a failed post gets: the deletion of "d" and the
// change of "a" are stored, "b" is refused and "c" is not written. The change list then holds
// exactly b and c, so the same call can be repeated.
TEST_F(CouchDBPost, StaleRevisionStopsThePostAfterAcceptingTheRowsBefore) {
  addDocuments(json::array({{{"_id", "a"}, {"n", 1}},
                            {{"_id", "b"}, {"n", 2}},
                            {{"_id", "c"}, {"n", 3}},
                            {{"_id", "d"}, {"n", 4}}}));
  load();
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

  // With the server's revision the second post writes the rest; the
  // deletion is not sent again.
  grid.setValue(b, column("_rev"), Variant::wideText(stored("b")["_rev"].get<std::string>()));
  poster.postChanges(grid, state);
  EXPECT_EQ(stored("b")["n"], 20);
  EXPECT_EQ(stored("c")["n"], 30);
  EXPECT_TRUE(grid.changeList().empty());
}

// A "/" or a blank written as it is would change the request path, so loading, updating and
// deleting all have to work with the encoded id.
TEST_F(CouchDBPost, IdsWithSlashAndBlankTravelEncoded) {
  addDocuments(json::array({{{"_id", "dir/a b"}, {"n", 1}}}));
  load();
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
  load();
  GridRow* row = rowOf("a");
  grid.setValue(row, column("_rev"), Variant::wideText("1-00000000000000000000000000000000"));
  remove(row);
  try {
    poster.postChanges(grid, state);
    FAIL() << "the stale deletion was accepted";
  } catch (const ECouchException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Data delete error: ", 0), 0u) << e.what();
  }
  // A refused deletion stays in the change list, and the stored count is not what tells the
  // caller; the exception is.
  EXPECT_EQ(grid.changeList(), (std::vector<GridRow*>{row}));
  EXPECT_EQ(stored("a")["n"], 1);
}

}  // namespace
