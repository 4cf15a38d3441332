// The document grid's routines without a window: cell rendering, the
// cursor load and its paging against the test server, the probe, and the
// paging arithmetic.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "access/bson/BSONArray.h"
#include "access/bson/BSONBinary.h"
#include "access/bson/BSONCode.h"
#include "access/bson/BSONDBRef.h"
#include "access/bson/BSONItem.h"
#include "access/bson/BSONObjectId.h"
#include "access/bson/BSONRegEx.h"
#include "access/bson/BSONSymbol.h"
#include "access/bson/BSONTimeStamp.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/RegionalFormat.h"
#include "access/mongo/MongoDBCursor.h"
#include "access/mongo/MongoTestSupport.h"
#include "platform/grid/GridRows.h"
#include "shell/core/json_locale_fixture.h"
#include "workspaces/mongodb/core/MongoDocumentGrid.h"
#include "workspaces/mongodb/core/MongoWindowRules.h"

namespace {

// Shows null as a marker, so that a null cell cannot pass for one with empty text.
std::string cellText(const Variant& v) { return v.isNull() ? "<null>" : v.asString(); }

// The member has to exist, since the result of Find is dereferenced unchecked.
std::string renderOne(const IBSONObject& doc, const std::string& name) {
  return cellText(mongoCellValue(*doc, *doc->Find(name)));
}

using CellRendering = JsonLocaleTest;  // month/day/year, 12-hour clock

TEST_F(CellRendering, EveryValueKind) {
  IBSONBinary bin = TBSONBinary::Create();
  // The 100 bytes wrap around modulo 256, so they include values above 127 and zero, which a text
  // conversion would damage. Their number is chosen so that the base64 text needs exactly one line
  // break.
  std::vector<uint8_t> bytes(100);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  bin->GetStream().Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  IBSONObject nested = TBSONObject::NewFrom("a", 1);
  // 2^53 + 1 is the first whole number a double cannot hold; a detour through double would turn it
  // into 2^53.
  const int64_t big = (int64_t{1} << 53) + 1;

  IBSONObject doc = TBSONObject::Create();
  doc->Put("_id", TBSONObjectId::NewFromOID("5a1b2c3d4e5f60718293a4b5"));
  // Tests three changes at once: &quot; becomes a quote, &str; disappears, and the blanks at both
  // ends are trimmed.
  doc->Put("text", Variant("  say &quot;hi&quot;&str; "));
  doc->Put("int", 42);
  doc->Put("big", big);
  doc->Put("double", 2.5);
  doc->Put("nan", std::numeric_limits<double>::quiet_NaN());
  doc->Put("inf", std::numeric_limits<double>::infinity());
  doc->Put("ninf", -std::numeric_limits<double>::infinity());
  doc->Put("yes", true);
  doc->Put("none", Variant::Null());
  doc->Put("date", Variant::fromDateTime(encodeDateTime(2024, 3, 5, 14, 7, 9)));
  doc->Put("doc", nested);
  doc->Put("list", TBSONArray::NewFromValues({Variant(1), Variant("x")}));
  doc->Put("bin", bin);
  doc->Put("sym", TBSONSymbol::NewFrom("sym&quot;bol"));
  doc->Put("code", TBSONCode::NewFrom("function(){}"));
  doc->Put("scoped", TBSONCode_W_Scope::NewFrom("f()", TBSONObject::NewFrom("x", 1)));
  doc->Put("ts", TBSONTimeStamp::NewFrom(86400, 3));
  doc->Put("ref", TBSONDBRef::NewFrom("shop", "orders", TBSONObjectId::NewFrom()));
  doc->Put("re", TBSONRegEx::NewFrom("^ab", "i"));
  doc->Put("oid", TBSONObjectId::NewFromOID("000000000000000000000001"));

  EXPECT_EQ(renderOne(doc, "_id"), "5a1b2c3d4e5f60718293a4b5");
  EXPECT_EQ(renderOne(doc, "text"), "say \"hi\"");
  EXPECT_EQ(renderOne(doc, "int"), "42");
  // The cell is taken as a Variant here, since its text alone would not show that the number
  // stayed an integer.
  const Variant bigCell = mongoCellValue(*doc, *doc->Find("big"));
  EXPECT_TRUE(bigCell.isInteger());
  EXPECT_EQ(bigCell.asInt64(), big);  // exact beyond 2^53
  EXPECT_EQ(renderOne(doc, "double"), "2.5");
  EXPECT_EQ(renderOne(doc, "nan"), "NaN");
  EXPECT_EQ(renderOne(doc, "inf"), "Infinity");
  EXPECT_EQ(renderOne(doc, "ninf"), "-Infinity");
  EXPECT_EQ(renderOne(doc, "yes"), "True");
  EXPECT_EQ(renderOne(doc, "none"), "<null>");
  EXPECT_EQ(renderOne(doc, "date"), "3/5/2024 2:07:09 PM");
  // The cell keeps a real date value; the 12-hour text checked above comes from formatting it with
  // the fixture's locale.
  EXPECT_TRUE(mongoCellValue(*doc, *doc->Find("date")).isDateTime());
  EXPECT_EQ(renderOne(doc, "doc"), nested->AsJsonReadable());
  EXPECT_NE(renderOne(doc, "list").find("\r\n"), std::string::npos);
  // 100 bytes make 34 groups of three, the last one padded, and 34 x 4 = 136 characters. They are
  // split into 76 and 60 with a CRLF between, after the 8-character prefix "&base64;" that substr
  // removes.
  const std::string b64 = renderOne(doc, "bin");
  ASSERT_EQ(b64.rfind("&base64;", 0), 0u);
  const std::string body = b64.substr(8);
  EXPECT_EQ(body.size(), 136u + 2u);  // 136 characters and one line break after the 76th
  EXPECT_EQ(body.find("\r\n"), 76u);
  EXPECT_EQ(body.find("\r\n", 77), std::string::npos);
  // A symbol has its entities decoded just as a string does.
  EXPECT_EQ(renderOne(doc, "sym"), "sym\"bol");
  EXPECT_EQ(renderOne(doc, "code"), "function(){}");
  // Some kinds show only part of their value: scoped code loses its scope, a reference its id, and
  // a regular expression its options.
  EXPECT_EQ(renderOne(doc, "scoped"), "f()");
  // 86400 seconds are one day after the start of 1970. The time is midnight, so the text holds the
  // date alone.
  EXPECT_EQ(renderOne(doc, "ts"), "1/2/1970");
  EXPECT_EQ(renderOne(doc, "ref"), "shop.orders");
  EXPECT_EQ(renderOne(doc, "re"), "^ab");
  EXPECT_EQ(renderOne(doc, "oid"), "000000000000000000000001");
}

TEST_F(CellRendering, IdWithoutObjectIdIsItsText) {
  // An "_id" need not be an ObjectId: a number or a string is shown as its plain text instead of
  // 24 hex digits.
  IBSONObject numeric = TBSONObject::NewFrom("_id", 17);
  EXPECT_EQ(renderOne(numeric, "_id"), "17");
  IBSONObject text = TBSONObject::NewFrom("_id", "order-1");
  EXPECT_EQ(renderOne(text, "_id"), "order-1");
  // "_ID" is rendered like any other attribute.
  IBSONObject upper = TBSONObject::NewFrom("_ID", 2.5);
  EXPECT_EQ(renderOne(upper, "_ID"), "2.5");
}

TEST(MongoPaging, LimitsAndPositions) {
  struct Case {
    GridPageMode mode;
    int64_t rowLimit;
    int count, skip;
    int64_t limit;
  };
  // The limit is what remains after `skip`, cut to the row limit unless the mode is All or the row
  // limit is 0. With 250 documents and 200 skipped, 50 remain, so NextPage gets 50 and not 100.
  // Skipping 300 would leave -50, which becomes 0.
  const Case cases[] = {
      {GridPageMode::Refresh, 100, 250, 0, 100},   {GridPageMode::NextPage, 100, 250, 100, 100},
      {GridPageMode::NextPage, 100, 250, 200, 50}, {GridPageMode::All, 100, 250, 100, 150},
      {GridPageMode::Refresh, 0, 250, 0, 250},     {GridPageMode::Refresh, 100, 80, 0, 80},
      {GridPageMode::NextPage, 100, 250, 300, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mongoLoadLimit(c.mode, c.rowLimit, c.count, c.skip), c.limit) << c.count << " " << c.skip;
  // Going back stops at the first row: 5 - 20 becomes 0.
  EXPECT_EQ(previousPagePosition(30, 20), 10);
  EXPECT_EQ(previousPagePosition(5, 20), 0);
  // Positions count from 0, so the last of 200 rows is 199. 179 + 20 lands exactly on it and is
  // allowed; 190 + 20 = 210 lies beyond it and gives no position, rather than being cut to 199.
  EXPECT_EQ(nextPagePosition(19, 20, 200), std::optional<int>(39));
  EXPECT_EQ(nextPagePosition(190, 20, 200), std::nullopt);
  EXPECT_EQ(nextPagePosition(179, 20, 200), std::optional<int>(199));
}

// Documents of 20,000 and 100,000 members, the second with its members in
// the opposite order: each member finds its own column by its name, without
// a walk over the columns. The times are printed (measured, not asserted).
TEST(MongoGridWide, EveryMemberFindsItsColumnByName) {
  for (int members : {20000, 100000}) {
    IBSONObject forward = TBSONObject::Create(), backward = TBSONObject::Create();
    appendBsonMember(*forward, "_id", Variant(1));
    appendBsonMember(*backward, "_id", Variant(2));
    for (int i = 0; i < members; ++i) {
      appendBsonMember(*forward, std::string("m").append(std::to_string(i)), Variant(i));
      // Member m<k> holds k in the first document and -k in the second, so a value put into the
      // wrong column shows up at once. The loop runs k from members - 1 down to 0.
      appendBsonMember(*backward, std::string("m").append(std::to_string(members - 1 - i)), Variant(-(members - 1 - i)));
    }
    GridModel grid;
    const auto start = std::chrono::steady_clock::now();
    // Both rows are added within one update, so that the grid does not react to each of the many
    // new columns on its own.
    grid.beginUpdate();
    GridRow* first = addMongoDocumentRow(grid, *forward, forward);
    GridRow* second = addMongoDocumentRow(grid, *backward, backward);
    grid.endUpdate();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d members: two rows in %lld ms\n", members, static_cast<long long>(ms));
    // The one extra column is "_id". The second row adds none, because its names all exist
    // already, only in another order.
    EXPECT_EQ(static_cast<int>(grid.visibleColumns().size()), members + 1);
    // Samples both ends and the middle, where a column chosen by position instead of name would be
    // wrong at the ends.
    for (int i : {0, 1, members / 2, members - 1}) {
      const int c = mongoMemberColumn(grid, std::string("m").append(std::to_string(i)));
      ASSERT_GE(c, 0);
      EXPECT_EQ(first->value(c).asString(), std::to_string(i));
      EXPECT_EQ(second->value(c).asString(), std::to_string(-i));
    }
  }
}

// Stops the load after a given number of documents.
struct StopAt : IMongoLoadProgress {
  explicit StopAt(int n) : n(n) {}
  // Returning false ends the load. `read` already includes the current document, so with n = 40
  // the answer turns false at the 40th and 40 documents stay loaded.
  bool step(int64_t read, int percent, const std::string& status) override {
    steps.push_back(status);
    lastPercent = percent;
    return read < n;
  }
  int n;
  // Starts at -1, a value no progress report gives, so a load that never called step can be told
  // from one at 0 percent.
  int lastPercent = -1;
  std::vector<std::string> steps;
};

// Loads into a grid and its paging state, which belong together: the grid holds the rows, and
// `paging` carries how far the reading has come from one call to the next.
class MongoGridLoad : public mongotest::MongoPeerTest {
 protected:
  // Stores n documents with "_id" running from 0, so the order and completeness of a load can be
  // read off the ids. Document 150 alone has "extra", which in pages of 100 first appears on the
  // second page.
  TMongoCollection* fill(const std::string& name, int n) {
    TMongoCollection* coll = db->GetCollection(name);
    std::vector<IBSONObject> docs;
    for (int i = 0; i < n; ++i) {
      IBSONObject d = TBSONObject::Create();
      d->Put("_id", i);
      d->Put("n", i);
      d->Put("even", i % 2 == 0);
      if (i == 150) d->Put("extra", "late");
      docs.push_back(d);
    }
    coll->Insert(docs);
    return coll;
  }
  std::vector<int64_t> idColumn() {
    std::vector<int64_t> ids;
    const int c = columnIndexByName(&grid, "_id");
    // Takes the rows of real documents only: the hidden copies are passed over by visibility, and
    // a row the user added by its null "_id".
    for (int i = 0; i < grid.topRowCount(); ++i)
      if (grid.topRow(i)->isVisible() && !grid.topRow(i)->value(c).isNull())
        ids.push_back(std::stoll(grid.topRow(i)->value(c).asString()));  // a number "_id" shows as text
    return ids;
  }
  GridModel grid;
  TMongoGridPaging paging;
};

TEST_F(MongoGridLoad, PagesOfAHundredThenTheRest) {
  TMongoCollection* coll = fill("orders", 250);
  grid.enableChangeList();
  // A null progress means that nothing can cancel the load.
  TMongoLoadResult r = loadMongoCursor(grid, coll->Find(), GridPageMode::Refresh, 100, paging, nullptr);
  EXPECT_EQ(r.ending, TMongoLoadResult::Completed);
  EXPECT_EQ(r.statusText, "Collection Status :: 100 of total 250 documents loaded. ");
  EXPECT_EQ(grid.topRowCount(), 200);  // each row with its hidden copy
  EXPECT_EQ(columnIndexByName(&grid, "extra"), -1);

  // Each call gets a new cursor that starts at the first document; `paging`, not the cursor,
  // remembers where the next page begins.
  r = loadMongoCursor(grid, coll->Find(), GridPageMode::NextPage, 100, paging, nullptr);
  EXPECT_EQ(r.statusText, "Collection Status :: 200 of total 250 documents loaded. ");
  // The attribute that only document 150 has is appended as a column.
  const int extra = columnIndexByName(&grid, "extra");
  ASSERT_EQ(extra, grid.columnCount() - 1);
  // Each document takes two top rows, itself and its hidden copy, so document 150 is at row 150 x
  // 2 = 300.
  EXPECT_EQ(grid.topRow(300)->value(extra).asString(), "late");

  r = loadMongoCursor(grid, coll->Find(), GridPageMode::NextPage, 100, paging, nullptr);
  EXPECT_EQ(r.statusText, "Collection Status :: 250 of total 250 documents loaded. ");
  // `loaded` counts this call alone, here 250 - 200 = 50, while the status text gives the running
  // total.
  EXPECT_EQ(r.loaded, 50);
  std::vector<int64_t> expected(250);
  for (int i = 0; i < 250; ++i) expected[i] = i;
  EXPECT_EQ(idColumn(), expected);

  // Last after the first page reads all the rest at once; limit 0 reads everything.
  GridModel other;
  TMongoGridPaging otherPaging;
  loadMongoCursor(other, coll->Find(), GridPageMode::Refresh, 100, otherPaging, nullptr);
  // All ignores the page size of 100 and reads what the first page left: 250 - 100 = 150.
  r = loadMongoCursor(other, coll->Find(), GridPageMode::All, 100, otherPaging, nullptr);
  EXPECT_EQ(r.loaded, 150);
  // gridRowCount counts the documents without their hidden copies, unlike topRowCount.
  EXPECT_EQ(gridRowCount(&other), 250);
  GridModel whole;
  TMongoGridPaging wholePaging;
  r = loadMongoCursor(whole, coll->Find(), GridPageMode::Refresh, 0, wholePaging, nullptr);
  EXPECT_EQ(r.statusText, "Collection Status :: 250 of total 250 documents loaded. ");
}

TEST_F(MongoGridLoad, NextPageSkipsOnlyTheDocumentsReadAndKeepsMarks) {
  TMongoCollection* coll = fill("orders", 30);
  grid.enableChangeList();
  loadMongoCursor(grid, coll->Find(), GridPageMode::Refresh, 10, paging, nullptr);
  finishMongoGridColumns(grid);
  // A row the user added and an edit not yet posted.
  grid.addInsertedRow();
  // The added row takes index 0 and moves the others down: document 0 is at 1, its copy at 2, and
  // document 1 at 3. So it is document 1 that is marked here.
  grid.markRowChanged(grid.topRow(3));
  EXPECT_EQ(gridRowCount(&grid), 10);  // 21 rows: the grid's count is off by the new row
  // The skip has to come from the number of documents read, which is 10, and not from the rows in
  // the grid, which the user can add to.
  loadMongoCursor(grid, coll->Find(), GridPageMode::NextPage, 10, paging, nullptr);
  finishMongoGridColumns(grid);
  std::vector<int64_t> ids = idColumn();
  // 20 ids from 41 top rows: the added row has no "_id" and the copies are hidden.
  ASSERT_EQ(ids.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(ids[i], i) << i;  // nothing skipped, nothing twice
  EXPECT_EQ(grid.rowStatus(grid.topRow(0)).asString(), "Inserted");
  EXPECT_EQ(grid.rowStatus(grid.topRow(3)).asString(), "Changed");
  // finishMongoGridColumns has run twice by now; the status column is still the last one and
  // hidden.
  EXPECT_EQ(grid.column(grid.columnCount() - 1).caption, "$ChangeStatus$");
  EXPECT_FALSE(grid.column(grid.columnCount() - 1).visible);
}

TEST_F(MongoGridLoad, CancelAfterFortyKeepsFortyRowsWithCopies) {
  TMongoCollection* coll = fill("orders", 100);
  StopAt stop(40);
  TMongoLoadResult r = loadMongoCursor(grid, coll->Find(), GridPageMode::Refresh, 100, paging, &stop);
  EXPECT_EQ(r.ending, TMongoLoadResult::Cancelled);
  EXPECT_EQ(grid.topRowCount(), 80);
  // A cancelled load must not leave half a pair: each even row is followed directly by its own
  // copy.
  for (int i = 0; i < 80; i += 2) EXPECT_EQ(grid.topRow(i)->copy(), grid.topRow(i + 1));
  EXPECT_EQ(r.statusText, "Collection Status :: 40 of total 100 documents loaded. ");
  EXPECT_EQ(stop.steps.back(), "Load Progress :: 40 of 100 documents loaded.");
  EXPECT_EQ(stop.lastPercent, 40);
  // The paging counts what was really read and not the 100 asked for, so a further page can go on
  // after the 40th document.
  EXPECT_EQ(paging.documentsRead, 40);
}

TEST_F(MongoGridLoad, FilteredCursorAndFieldList) {
  TMongoCollection* coll = fill("orders", 40);
  // The filter's value is the text "true", while the documents store a boolean. The query has to
  // convert it, or nothing would match.
  IBSONObject query = buildFilterQuery({{"even", "=", Variant("true")}});
  loadMongoCursor(grid, coll->Find(query), GridPageMode::Refresh, 10, paging, nullptr);
  // Skipping applies to the filtered result: the second page passes over ten matching documents,
  // not the first ten of the collection. The ids therefore run on evenly from 0 to 38.
  loadMongoCursor(grid, coll->Find(query), GridPageMode::NextPage, 10, paging, nullptr);
  std::vector<int64_t> ids = idColumn();
  ASSERT_EQ(ids.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(ids[i], 2 * i);

  GridModel projected;
  TMongoGridPaging p;
  // The cursor itself returns whole documents; the field list is handed to the load, which picks
  // the columns. Naming "n" keeps "_id" as well.
  loadMongoCursor(projected, coll->Find(), GridPageMode::Refresh, 5, p, nullptr,
                  TBSONObject::NewFrom("n", 1));
  ASSERT_EQ(projected.visibleColumns().size(), 2u);  // beside the hidden "_id" as read
  EXPECT_EQ(projected.column(0).caption, "_id");
  EXPECT_EQ(projected.column(1).caption, "n");
  GridModel excluded;
  // A field list with 0 works the other way round: the named member is left out and the others
  // stay.
  loadMongoCursor(excluded, coll->Find(), GridPageMode::Refresh, 5, p, nullptr,
                  TBSONObject::NewFrom("even", 0));
  EXPECT_EQ(columnIndexByName(&excluded, "even"), -1);
  EXPECT_NE(columnIndexByName(&excluded, "n"), -1);
}

TEST_F(MongoGridLoad, SpecialNumbersLoadAndStayExact) {
  TMongoCollection* coll = db->GetCollection("numbers");
  const int64_t big = 9007199254740993;  // 2^53 + 1
  IBSONObject d = TBSONObject::Create();
  d->Put("_id", 1);
  d->Put("nan", std::numeric_limits<double>::quiet_NaN());
  d->Put("big", big);
  coll->Insert(d);
  // This document lacks "nan" and "big", so the load also has to cope with a row that has no value
  // for existing columns.
  coll->Insert(TBSONObject::NewFrom("_id", 2));
  TMongoLoadResult r = loadMongoCursor(grid, coll->Find(), GridPageMode::Refresh, 0, paging, nullptr);
  EXPECT_EQ(r.ending, TMongoLoadResult::Completed);
  EXPECT_EQ(gridRowCount(&grid), 2);
  EXPECT_EQ(grid.topRow(0)->value(columnIndexByName(&grid, "nan")).asString(), "NaN");
  EXPECT_EQ(grid.topRow(0)->value(columnIndexByName(&grid, "big")).asInt64(), big);
}

TEST_F(MongoGridLoad, TimestampSecondsAreUnsigned) {
  TMongoCollection* coll = db->GetCollection("stamps");
  // 4294967295 is 2^32 - 1; read as a signed number it would be -1, one second before 1970,
  // instead of a moment in 2106. 2147483648 is 2^31, the first value that a signed reading would
  // make negative.
  coll->Insert(TBSONObject::NewFrom("_id", 1)->Put("ts", TBSONTimeStamp::NewFrom(4294967295u, 1)));
  coll->Insert(TBSONObject::NewFrom("_id", 2)->Put("ts", TBSONTimeStamp::NewFrom(2147483648u, 1)));
  loadMongoCursor(grid, coll->Find(), GridPageMode::Refresh, 0, paging, nullptr);
  const int ts = columnIndexByName(&grid, "ts");
  ASSERT_EQ(gridRowCount(&grid), 2);
  const Variant last = grid.topRow(0)->value(ts);
  ASSERT_TRUE(last.isDateTime());
  EXPECT_DOUBLE_EQ(last.rawDouble(), encodeDateTime(2106, 2, 7, 6, 28, 15));
  // The second document is at row 2, because row 1 is the hidden copy of the first.
  EXPECT_DOUBLE_EQ(grid.topRow(2)->value(ts).rawDouble(), encodeDateTime(2038, 1, 19, 3, 14, 8));
}

TEST_F(MongoGridLoad, ProbeDecidesEditingAndReadOnlyColumns) {
  struct Case {
    std::string collection;
    IBSONObject first;
    bool editable;
    int columns;
  };
  // The server gives the "_ID" document an "_id" of its own: two members,
  // two columns.
  const std::vector<Case> cases = {
      {"orders", TBSONObject::NewFrom("_id", 1)->Put("a", 1), true, 2},
      {"upper", TBSONObject::NewFrom("_ID", 1)->Put("a", 1), true, 3},
      {"system.users", TBSONObject::NewFrom("_id", "x")->Put("user", "u"), false, 2},
  };
  // Each case gets its own grid, so that columns from one collection cannot be counted for the
  // next.
  for (const Case& c : cases) {
    db->GetCollection(c.collection)->Insert(c.first);
    GridModel g;
    TMongoBrowseProbe probe = probeMongoCollection(g, *db, *db->GetCollection(c.collection));
    EXPECT_TRUE(probe.ok) << c.collection;
    EXPECT_EQ(probe.count, 1) << c.collection;
    // An id member spelled "_ID" does not prevent editing, but a system collection does. The
    // columns must agree with the probe: read-only exactly when it is not editable.
    EXPECT_EQ(probe.editable, c.editable) << c.collection;
    ASSERT_EQ(g.columnCount(), c.columns) << c.collection;
    EXPECT_EQ(g.column(0).readOnly, !c.editable) << c.collection;
    EXPECT_EQ(g.column(1).readOnly, !c.editable) << c.collection;
  }
  GridModel empty;
  // A collection that does not exist is no error: the probe succeeds with a count of 0.
  TMongoBrowseProbe probe = probeMongoCollection(empty, *db, *db->GetCollection("missing"));
  EXPECT_TRUE(probe.ok);
  EXPECT_EQ(probe.count, 0);
}

TEST(MongoGridProbe, ARefusedCountSaysWhy) {
  TMongo mongo;
  mongo.SetTimeouts(5000, 20000);
  // This server demands a login and none is given, so the connection opens but the count is
  // refused. The test makes its own TMongo for that reason and uses no fixture.
  mongo.Connect("127.0.0.1", rudo::test::peerPort("mongo_auth"));
  TMongoDB* other = mongo.getDB("elsewhere");
  GridModel grid;
  TMongoBrowseProbe probe = probeMongoCollection(grid, *other, *other->GetCollection("orders"));
  EXPECT_FALSE(probe.ok);
  // The error holds the server's own words as well as the added hint, so both are looked for.
  EXPECT_NE(probe.error.find("not authorized"), std::string::npos) << probe.error;
  EXPECT_NE(probe.error.find(" You might be not authorized to perform this operation."), std::string::npos)
      << probe.error;
}

}  // namespace
