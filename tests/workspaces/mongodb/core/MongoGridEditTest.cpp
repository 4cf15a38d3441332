// Editing the document grids without a window: how typed cells are stored,
// what a post writes for each marked row (against the test server), the
// JSON document view's target row and the new attribute checks.

#include <gtest/gtest.h>

#include <cmath>

#include "access/bson/BSONArray.h"
#include "access/bson/BSONBinary.h"
#include "access/bson/BSONItem.h"
#include "access/bson/BSONObjectId.h"
#include "access/bson/RegionalFormat.h"
#include "access/mongo/MongoDBCursor.h"
#include "access/mongo/MongoTestSupport.h"
#include "platform/grid/GridRows.h"
#include "shell/core/CellTyping.h"
#include "shell/core/JsonGrid.h"
#include "workspaces/frame/core/GridJsonExport.h"
#include "workspaces/frame/core/WorkspaceGrid.h"
#include "workspaces/mongodb/core/MongoDocumentGrid.h"
#include "workspaces/mongodb/core/MongoGridEdit.h"

namespace {

using json = nlohmann::ordered_json;

class MongoGridEdit : public mongotest::MongoPeerTest {
 protected:
  void SetUp() override {
    MongoPeerTest::SetUp();
    saved = regionalFormat();
    setRegionalFormat({"dd.MM.yyyy", "HH:mm:ss", '.'});
    grid.enableChangeList();
    coll = db->GetCollection("docs");
  }
  void TearDown() override {
    setRegionalFormat(saved);
    MongoPeerTest::TearDown();
  }

  // Loads the collection into the grid as the data page does.
  void load() {
    grid.clearRows();
    grid.clearColumns();
    paging = {};
    loadMongoCursor(grid, coll->Find(), GridPageMode::Refresh, 0, paging, nullptr);
    finishMongoGridColumns(grid);
  }
  int column(const std::string& caption) {
    for (int c = 0; c < grid.columnCount(); ++c)
      if (grid.column(c).caption == caption) return c;
    return grid.addColumn(caption);
  }
  GridRow* rowWithText(const std::string& caption, const std::string& text) {
    const int c = column(caption);
    for (int i = 0; i < grid.topRowCount(); ++i) {
      GridRow* r = grid.topRow(i);
      if (!r->copyOf() && cellTextOf(r->value(c)) == text) return r;
    }
    return nullptr;
  }
  void edit(GridRow* row, const std::string& caption, const Variant& value) {
    grid.setValue(row, column(caption), value);
    grid.markRowChanged(row);
  }
  IBSONObject stored(const Variant& id) { return coll->FindOne(TBSONObject::NewFrom("_id", id)); }
  static std::string cellTextOf(const Variant& v) { return v.isNull() ? std::string() : v.asString(); }

  RegionalFormat saved;
  GridModel grid;
  TMongoGridPaging paging;
  TMongoCollection* coll = nullptr;
};

TEST_F(MongoGridEdit, InsertedRowsAreTypedFromTheirText) {
  grid.addColumn("_id");
  const char* names[] = {"num", "time", "neg", "blank", "list", "obj", "bin", "flag (boolean)", "empty"};
  for (const char* n : names) grid.addColumn(n);
  grid.addChangeStatusColumn();
  GridRow* row = grid.addInsertedRow();
  EXPECT_EQ(cellTextOf(row->value(column("flag (boolean)"))), "False");
  const std::pair<const char*, const char*> cells[] = {
      {"_id", "5a1b2c3d4e5f60718293a4b5"}, {"num", "42"},       {"time", "12:30:15"},
      {"neg", "-5"},                        {"blank", "a b"},     {"list", "[1, \"x\"]"},
      {"obj", "{\"a\": {\"b\": 2}}"},       {"bin", "&base64;AAEC"}};
  for (const auto& [caption, text] : cells) grid.setValue(row, column(caption), Variant(text));

  postMongoGridChanges(grid, *coll, paging);

  IBSONObject doc = stored(Variant("5a1b2c3d4e5f60718293a4b5"));
  ASSERT_TRUE(doc) << "a 24-hex identifier of a new row is stored as text";
  EXPECT_FALSE(doc->HasOid());
  EXPECT_EQ(doc->Find("num")->ValueType(), bvtInt64);
  EXPECT_EQ(doc->Find("num")->GetAsInt64(), 42);
  ASSERT_EQ(doc->Find("time")->ValueType(), bvtDateTime);
  const DateTimeParts t = decodeDateTime(doc->Find("time")->GetAsDateTime());
  EXPECT_EQ(t.hour * 10000 + t.minute * 100 + t.second, 123015);
  EXPECT_EQ(doc->Find("neg")->ValueType(), bvtString);
  EXPECT_EQ(doc->Find("neg")->GetAsString(), "-5");
  EXPECT_EQ(doc->Find("blank")->GetAsString(), "a b");
  IBSONArray list = doc->Find("list")->GetAsBSONArray();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->Count(), 2);
  IBSONObject obj = doc->Find("obj")->GetAsBSONObject();
  ASSERT_TRUE(obj && obj->Find("a")->GetAsBSONObject());
  IBSONBinary bin = doc->Find("bin")->GetAsBSONBinary();
  ASSERT_TRUE(bin);
  EXPECT_EQ(bin->GetSize(), 3);
  EXPECT_EQ(bin->GetSubType(), 0);
  ASSERT_TRUE(doc->Find("flag"));
  EXPECT_EQ(doc->Find("flag")->ValueType(), bvtBoolean);
  EXPECT_FALSE(doc->Find("flag")->GetAsBoolean());
  EXPECT_FALSE(doc->Find("empty"));
  // Accepted: unmarked, with its copy, off the list.
  EXPECT_TRUE(grid.changeList().empty());
  EXPECT_TRUE(grid.rowStatus(row).isNull());
  EXPECT_TRUE(row->copy());
}

TEST_F(MongoGridEdit, ChangedRowIsOneUpdateKeepingUntouchedMembers) {
  IBSONObject d = TBSONObject::Create();
  d->Put("_id", 1);
  d->Put("i32", Variant(int32_t{7}));
  d->Put("i64", Variant(int64_t{1} << 40));
  d->Put("code", "00123");
  d->Put("when", Variant::fromDateTime(encodeDateTime(2020, 1, 2, 3, 4, 5)));
  d->Put("hidden", "kept");
  d->Put("s", "old");
  d->Put("gone", "x");
  coll->Insert(d);
  load();
  grid.removeColumn(column("hidden"));  // a field list left it out of the grid
  GridRow* row = rowWithText("_id", "1");
  ASSERT_TRUE(row);
  edit(row, "s", Variant("new"));
  edit(row, "gone", Variant::Null());
  // Written back as the same text: no change.
  edit(row, "i32", Variant("7"));

  const int before = sent();
  postMongoGridChanges(grid, *coll, paging);
  EXPECT_EQ(sent() - before, 2) << "one update and its last-error check";

  IBSONObject doc = stored(Variant(1));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->Find("s")->GetAsString(), "new");
  EXPECT_FALSE(doc->Find("gone"));
  EXPECT_EQ(doc->Find("i32")->ValueType(), bvtInteger);
  EXPECT_EQ(doc->Find("i64")->ValueType(), bvtInt64);
  EXPECT_EQ(doc->Find("i64")->GetAsInt64(), int64_t{1} << 40);
  EXPECT_EQ(doc->Find("code")->ValueType(), bvtString);
  EXPECT_EQ(doc->Find("code")->GetAsString(), "00123");
  EXPECT_EQ(doc->Find("when")->ValueType(), bvtDateTime);
  EXPECT_EQ(doc->Find("hidden")->GetAsString(), "kept");
  EXPECT_EQ(coll->Count(), 1);
}

TEST_F(MongoGridEdit, EachIdentifierKindHitsItsOwnDocument) {
  const std::string hex = "5a1b2c3d4e5f60718293a4b5";
  const Variant ids[] = {Variant(5), Variant("5"), Variant(hex), Variant(TBSONObjectId::NewFromOID(hex))};
  int n = 0;
  for (const Variant& id : ids) {
    IBSONObject d = TBSONObject::NewFrom("_id", id);
    d->Put("v", n++);
    coll->Insert(d);
  }
  load();
  // Rows 0..3 in load order; each gets its own new value.
  std::vector<GridRow*> rows;
  for (int i = 0; i < grid.topRowCount(); ++i)
    if (!grid.topRow(i)->copyOf()) rows.push_back(grid.topRow(i));
  ASSERT_EQ(rows.size(), 4u);
  for (size_t i = 0; i < rows.size(); ++i) edit(rows[i], "v", Variant(std::to_string(100 + i)));
  postMongoGridChanges(grid, *coll, paging);
  for (size_t i = 0; i < 4; ++i) {
    IBSONObject doc = stored(ids[i]);
    ASSERT_TRUE(doc) << i;
    EXPECT_EQ(doc->Find("v")->GetAsInt64(), static_cast<int64_t>(100 + i)) << i;
  }
}

TEST_F(MongoGridEdit, RefusalStopsAtItsRowAndARepostWritesTheRestOnce) {
  coll->Insert(TBSONObject::NewFrom("_id", "taken"));
  load();
  GridRow* c = grid.addInsertedRow();
  grid.setValue(c, column("_id"), Variant("c"));
  GridRow* b = grid.addInsertedRow();
  grid.setValue(b, column("_id"), Variant("taken"));
  GridRow* a = grid.addInsertedRow();
  grid.setValue(a, column("_id"), Variant("a"));
  // The list is in marking order: c, b, a; make it a, b, c.
  grid.clearChangeList();
  for (GridRow* r : {a, b, c}) grid.addToChangeList(r);

  try {
    postMongoGridChanges(grid, *coll, paging);
    FAIL() << "the duplicate key was not reported";
  } catch (const EMongoPostError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Error Code: 11000\rError Message: E11000", 0), 0u) << e.what();
  }
  EXPECT_TRUE(grid.rowStatus(a).isNull());
  EXPECT_EQ(grid.rowStatus(b).asString(), kStatusInserted);
  EXPECT_EQ(grid.rowStatus(c).asString(), kStatusInserted);
  EXPECT_EQ(grid.changeList(), (std::vector<GridRow*>{b, c}));

  grid.setValue(b, column("_id"), Variant("b"));
  postMongoGridChanges(grid, *coll, paging);
  EXPECT_EQ(coll->Count(), 4);
  EXPECT_TRUE(grid.changeList().empty());
}

TEST_F(MongoGridEdit, RowsThatCannotBeWritten) {
  for (int i = 0; i < 3; ++i) coll->Insert(TBSONObject::NewFrom("_id", i)->Put("v", i));
  load();
  EXPECT_EQ(paging.documentsRead, 3);

  // An added row deleted before posting sends nothing.
  GridRow* added = grid.addInsertedRow();
  grid.setValue(added, column("_id"), Variant("new"));
  grid.setFocusedRow(added);
  EXPECT_EQ(deleteWorkspaceRows(grid), 1);
  const int before = sent();
  postMongoGridChanges(grid, *coll, paging);
  EXPECT_EQ(sent(), before);

  // A changed row whose document is gone is reported, not a success: it
  // keeps its changes and its place in the change list.
  GridRow* zero = rowWithText("_id", "0");
  edit(zero, "v", Variant("9"));
  coll->Remove(TBSONObject::NewFrom("_id", 0));
  EXPECT_EQ(postMongoGridChanges(grid, *coll, paging), std::vector<std::string>{mongoDocumentGoneText(Variant(0))});
  EXPECT_EQ(grid.rowStatus(zero).asString(), kStatusChanged);
  EXPECT_EQ(grid.changeList(), std::vector<GridRow*>{zero});
  undoGridChanges(&grid);

  // An emptied "_id" cannot be changed; a row without any identifier is refused.
  GridRow* one = rowWithText("_id", "1");
  edit(one, "_id", Variant::Null());
  try {
    postMongoGridChanges(grid, *coll, paging);
    FAIL();
  } catch (const EMongoPostError& e) {
    EXPECT_STREQ(e.what(), kMongoIdChangedMessage);
  }
  undoGridChanges(&grid);

  // A posted deletion lowers the count of stored documents read.
  grid.setFocusedRow(rowWithText("_id", "2"));
  deleteWorkspaceRows(grid);
  postMongoGridChanges(grid, *coll, paging);
  EXPECT_EQ(coll->Count(), 1);
  EXPECT_EQ(paging.documentsRead, 2);
}

TEST_F(MongoGridEdit, ShellRowsFallBackToTheirIdentifierCell) {
  const std::string hex = "5a1b2c3d4e5f60718293a4b5";
  coll->Insert(TBSONObject::NewFrom("_id", TBSONObjectId::NewFromOID(hex))->Put("v", 1));
  coll->Insert(TBSONObject::NewFrom("_id", Variant(hex.substr(1)))->Put("v", 1));
  grid.addColumn("_id");
  grid.addColumn("v");
  grid.addChangeStatusColumn();
  for (const std::string& id : {hex, hex.substr(1)}) {
    GridRow* r = grid.addRow();
    grid.setValue(r, 0, Variant(id));
    grid.setValue(r, 1, Variant("1"));
    grid.keepRowCopy(r);
    edit(r, "v", Variant("2"));
  }
  postMongoGridChanges(grid, *coll, paging);
  EXPECT_EQ(stored(Variant(TBSONObjectId::NewFromOID(hex)))->Find("v")->GetAsInt64(), 2);
  EXPECT_EQ(stored(Variant(hex.substr(1)))->Find("v")->GetAsInt64(), 2);

  GridModel noId;
  noId.enableChangeList();
  noId.addColumn("v");
  noId.addChangeStatusColumn();
  GridRow* r = noId.addRow();
  noId.keepRowCopy(r);
  noId.setValue(r, 0, Variant("3"));
  noId.markRowChanged(r);
  try {
    postMongoGridChanges(noId, *coll, paging);
    FAIL();
  } catch (const EMongoPostError& e) {
    EXPECT_STREQ(e.what(), kMongoNoIdentifierMessage);
  }
}

TEST_F(MongoGridEdit, JsonDocumentFindsItsRowExactly) {
  for (const char* id : {"abc", "ABC"}) coll->Insert(TBSONObject::NewFrom("_id", id)->Put("v", 1));
  load();
  GridRow* upper = rowWithText("_id", "ABC");
  EXPECT_EQ(findNodeById(grid, json{{"_id", "ABC"}}), upper);
  EXPECT_EQ(findNodeById(grid, json{{"_id", "abc"}}), rowWithText("_id", "abc"));
  // Identity is the value: a text with blanks is another "_id".
  EXPECT_EQ(findNodeById(grid, json{{"_id", " abc "}}), nullptr);
  EXPECT_EQ(findNodeById(grid, json{{"_id", "Abc"}}), nullptr);
  EXPECT_EQ(findNodeById(grid, json{{"v", 1}}), nullptr);

  // Unchanged, the row is marked "Changed" all the same; posting writes nothing.
  GridRow* target = writeMongoJsonDocument(grid, json{{"_id", "ABC"}, {"v", 1}});
  EXPECT_EQ(target, upper);
  EXPECT_EQ(grid.rowStatus(upper).asString(), kStatusChanged);
  EXPECT_EQ(mongoUpdateDocument(grid, upper)->Count(), 0);

  // An "_id" no row has is a new row, "Inserted"; the focused stored row
  // is never taken for it, nor the row the viewer was opened on.
  GridRow* lowerRow = rowWithText("_id", "abc");
  grid.setFocusedRow(lowerRow);
  GridRow* fresh = writeMongoJsonDocument(grid, json{{"_id", "new"}, {"extra", "e"}}, lowerRow);
  EXPECT_NE(fresh, lowerRow);
  EXPECT_EQ(grid.rowStatus(fresh).asString(), kStatusInserted);
  EXPECT_EQ(grid.rowStatus(lowerRow).asString(), "");
  EXPECT_GE(columnIndexByName(&grid, "extra"), 0);
  postMongoGridChanges(grid, *coll, paging);
  EXPECT_EQ(coll->Count(), 3);
  EXPECT_EQ(stored(Variant("new"))->Find("extra")->GetAsString(), "e");
  EXPECT_EQ(stored(Variant("abc"))->Find("v")->GetAsInt64(), 1);

  // Without a focused row a new row at the end.
  grid.setFocusedRow(nullptr);
  GridRow* added = writeMongoJsonDocument(grid, json::object());
  EXPECT_EQ(grid.topRow(grid.topRowCount() - 1), added);
  EXPECT_EQ(grid.rowStatus(added).asString(), kStatusInserted);
}

// The JSON document view's text with a zero typed with a minus over a stored
// zero, at the top and in a sub-document (a "-0" inside a text stays that
// text): the document read back from the text holds the negative zeros, is
// a change of the row, and is stored as typed.
TEST_F(MongoGridEdit, TheViewersNegativeZeroOverAZeroIsStored) {
  coll->Insert(TBSONObject::NewFrom("_id", 1)
                   ->Put("z", Variant::storedDouble(0.0))
                   ->Put("s", TBSONObject::NewFrom("z", Variant::storedDouble(0.0)))
                   ->Put("t", "x"));
  load();
  GridRow* row = rowWithText("_id", "1");
  ASSERT_NE(row, nullptr);
  const std::string text = R"({"_id": 1, "z": -0, "s": {"z": -0.0}, "t": "-0"})";
  const json taken = mongoViewerDocument(*parseJsonContainer(text), text, false);
  EXPECT_EQ(taken["t"], "-0");
  EXPECT_FALSE(sameMongoJson(taken, rowJsonDocument(grid, *row)));
  EXPECT_EQ(writeMongoJsonDocument(grid, taken, row), row);
  postMongoGridChanges(grid, *coll, paging);
  EXPECT_TRUE(grid.changeList().empty());
  const IBSONObject after = stored(Variant(1));
  for (const TBSONItem* z : {after->Find("z"), after->Find("s")->GetAsBSONObject()->Find("z")}) {
    EXPECT_EQ(z->ValueType(), bvtDouble);
    EXPECT_TRUE(std::signbit(z->GetAsFloat())) << after->AsJson();
  }
}

// A column the user added as "x (int)" (the member x, typed) and a stored
// member spelled "x (int)" are two members: a document the viewer writes
// into the grid puts the latter in a column of its own, and each row posts
// its own member.
TEST(MongoNewAttribute, AnAddedTypedColumnIsNotAMemberSpelledLikeItsCaption) {
  GridModel grid;
  grid.enableChangeList();
  grid.addColumn("_id");
  finishMongoGridColumns(grid);
  const int typed = addAttributeColumn(grid, "x (int)");
  GridRow* mine = grid.addRow();
  grid.setValue(mine, 0, Variant("m"));
  grid.setValue(mine, typed, Variant::ansiText("5"));
  GridRow* theirs = writeMongoJsonDocument(grid, json{{"_id", "t"}, {"x (int)", "whole"}});
  EXPECT_EQ(mongoInsertDocument(grid, mine)->AsJson(), R"({"_id" : "m", "x" : 5})");
  EXPECT_EQ(mongoInsertDocument(grid, theirs)->AsJson(), R"j({"_id" : "t", "x (int)" : "whole"})j");
}

TEST(MongoNewAttribute, Messages) {
  GridModel grid;
  grid.addColumn("_id");
  grid.addColumn("Name");
  const std::pair<const char*, const char*> cases[] = {
      {"  ", "Atribute name is not specified."},
      {"_ID", "Unable to specify reserved attribute name _id."},
      {" name ", "Attrubute already exists in collection people"},
      {"age", ""}};
  for (const auto& [name, message] : cases) EXPECT_EQ(mongoNewAttributeError(grid, name, "people"), message) << name;
}

}  // namespace

namespace {

// What a post that a failed connection ended says: the changes posted, the
// write whose answer never came (unknown, never guessed), the rest.
TEST(MongoPostInterrupted, SaysWhatWasPostedWhatIsUnknownAndWhatWasNot) {
  struct Case {
    TMongoPostOutcome outcome;
    std::string text;
  };
  const std::string unknown1 =
      "Whether the document 1 was written is unknown: the server's answer did not come. Its row stays marked; "
      "refresh to see what is stored.";
  const std::vector<Case> cases = {
      {{0, false, Variant::Null(), false, 3}, "0 changes were posted.\r\n3 changes were not posted and stay marked."},
      {{1, false, Variant::Null(), false, 1}, "1 change was posted.\r\n1 change was not posted and stays marked."},
      {{2, true, Variant(1), false, 0}, "2 changes were posted.\r\n" + unknown1},
      {{0, true, Variant(1), false, 2}, "0 changes were posted.\r\n" + unknown1 + "\r\n2 changes were not posted and stay marked."},
      {{1, true, Variant("a"), true, 0},
       "1 change was posted.\r\nWhether the document a was removed is unknown: the server's answer did not come. Its "
       "row stays marked; refresh to see what is stored."},
      {{0, true, Variant::Null(), false, 0},
       "0 changes were posted.\r\nWhether the document added was written is unknown: the server's answer did not "
       "come. Its row stays marked; refresh to see what is stored."},
  };
  for (const Case& c : cases) EXPECT_EQ(mongoPostInterruptedText(c.outcome), c.text);
}

}  // namespace
