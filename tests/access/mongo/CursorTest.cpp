/*
 * Checks how a cursor fetches documents and how many messages that costs. Find only prepares a
 * cursor; options may be set until the first HasNext or Next sends the query, after which get-more
 * requests fetch further batches and releasing the cursor may send a kill. Most tests run against
 * the Mongo peer and compare sent() before and after a step. The batch size table needs no
 * connection, and the decoding test uses a scripted server to deliver a document that a real one
 * would not.
 */
#include <gtest/gtest.h>

#include "MongoTestSupport.h"
#include "ScriptedServer.h"
#include "access/bson/MongoException.h"
#include "access/mongo/MongoDBCursor.h"

namespace {

using mongotest::MongoPeerTest;

// The batch size and limit set by the caller, the number of documents already fetched, and the
// number that the next request must ask for.
struct BatchCase {
  int batchSize, limit, fetched, sent;
};

class MongoCursorBatchSize : public ::testing::TestWithParam<BatchCase> {};

TEST_P(MongoCursorBatchSize, FollowsTheTable) {
  const BatchCase& c = GetParam();
  EXPECT_EQ(c.sent, TMongoDBCursor::ChooseBatchSize(c.batchSize, c.limit, c.fetched));
}

// 0 means not set. The smaller of the batch size and the rest of the limit wins: with 100, 250 and
// 200 fetched, 50 remain, so 50 is sent; with nothing fetched it is 100. A limit of 1 becomes -1,
// since a negative number asks the server for one batch and a closed cursor. Negative batch sizes
// pass through unchanged.
INSTANTIATE_TEST_SUITE_P(Table, MongoCursorBatchSize,
                         ::testing::Values(BatchCase{0, 0, 0, 0}, BatchCase{100, 0, 0, 100},
                                           BatchCase{0, 50, 0, 50}, BatchCase{100, 250, 200, 50},
                                           BatchCase{0, 1, 0, -1}, BatchCase{-10, 0, 0, -10},
                                           BatchCase{100, 250, 0, 100}, BatchCase{2, 0, 0, 2},
                                           BatchCase{-1, 0, 0, -1}));

class MongoCursor : public MongoPeerTest {
 protected:
  // n documents {"i": 0 .. n-1} in collection "c".
  TMongoCollection* filled(int n) {
    TMongoCollection* c = db->GetCollection("c");
    std::vector<IBSONObject> docs;
    for (int i = 0; i < n; ++i) docs.push_back(TBSONObject::NewFrom("i", i));
    // With n = 0 nothing is inserted, so the collection is not created.
    if (n) c->Insert(docs);
    return c;
  }

  // Walks the cursor; the values of "i" in order.
  static std::vector<int> walk(const IMongoDBCursor& cursor) {
    // The walk starts where the cursor stands: documents already taken with Next are not repeated,
    // while a HasNext before it loses nothing.
    std::vector<int> out;
    while (cursor->HasNext()) out.push_back(cursor->Next()->Find("i")->GetAsInteger());
    return out;
  }
};

// The end is exclusive: range(0, 3) gives 0, 1, 2.
std::vector<int> range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i < to; ++i) v.push_back(i);
  return v;
}

TEST_F(MongoCursor, LimitAndBatchSizeAskForTheRightBatches) {
  TMongoCollection* c = filled(300);
  IMongoDBCursor cursor = c->Find()->Limit(250)->BatchSize(100);
  const int before = sent();
  std::vector<int> seen;
  while (true) {
    // Taken anew in each round, so that the last HasNext, the one returning false, can be shown to
    // send nothing.
    const int beforeAsk = sent();
    if (!cursor->HasNext()) {
      EXPECT_EQ(beforeAsk, sent()) << "the 250th document ends the walk without a message";
      break;
    }
    seen.push_back(cursor->Next()->Find("i")->GetAsInteger());
  }
  EXPECT_EQ(range(0, 250), seen);
  EXPECT_EQ(before + 3, sent());  // the query (100), get-more (100), get-more (50)
}

TEST_F(MongoCursor, MoreDocumentsThanTheServersFirstBatch) {
  TMongoCollection* c = filled(250);
  const int before = sent();
  // The cursor is a temporary released at the end of this statement, so its kill message is
  // already part of the count below.
  EXPECT_EQ(range(0, 250), walk(c->Find()));
  // 101 in the first reply, the rest in one get-more, then the kill of the
  // released cursor (sent even though the server has closed it).
  EXPECT_EQ(before + 3, sent());
}

TEST_F(MongoCursor, BatchSizeOneKeepsTheServerCursorOpenAndReleaseKillsIt) {
  TMongoCollection* c = filled(5);
  // Declared outside the block because the count is checked again after the cursor's release at
  // its end.
  int before;
  {
    // In the wire protocol a first request for 1 document makes the server close its cursor. The
    // first reply therefore brings two, and the third HasNext is the first to need a get-more.
    IMongoDBCursor cursor = c->Find()->BatchSize(1);
    before = sent();
    ASSERT_TRUE(cursor->HasNext());
    EXPECT_EQ(0, cursor->Next()->Find("i")->GetAsInteger());
    EXPECT_TRUE(cursor->HasNext());
    EXPECT_EQ(before + 1, sent());  // two documents came in the first reply
    cursor->Next();
    EXPECT_TRUE(cursor->HasNext());
    EXPECT_EQ(before + 2, sent());
  }
  EXPECT_EQ(before + 3, sent());  // kill-cursors on release
}

TEST_F(MongoCursor, LimitOneClosesTheServerCursorAtOnce) {
  TMongoCollection* c = filled(5);
  int before;
  {
    IMongoDBCursor cursor = c->Find()->Limit(1);
    before = sent();
    // The limit of 1 went out as -1, so the server closed its cursor with the reply and the
    // release has no id to kill.
    EXPECT_EQ(std::vector<int>{0}, walk(cursor));
    EXPECT_EQ(before + 1, sent());
  }
  EXPECT_EQ(before + 1, sent());  // nothing left to kill
}

TEST_F(MongoCursor, AnUnfinishedCursorIsKilledOnTheServer) {
  TMongoCollection* c = filled(20);
  IMongoDBCursor cursor = c->Find()->BatchSize(5);
  // Opens the query without consuming a document, which is why the walk at the end still starts at
  // 0.
  ASSERT_TRUE(cursor->HasNext());
  const IMongoProvider& p = mongo.Provider();
  // The same server cursor, opened by hand, is gone after a kill.
  TBSONStream stream;
  IBSONObject opened = p->OpenQuery(stream, dbName, "c", TBSONObject::Create(), nullptr, 0, 5);
  const int64_t id = opened->Find("cursorId")->GetAsInt64();
  // An id of 0 would mean that the server has nothing more; with 5 of 20 documents delivered it
  // must have kept the cursor open.
  ASSERT_GT(id, 0);
  p->KillCursor(id);
  // Asking for more with the killed id must fail, which shows that the kill reached the server.
  EXPECT_THROW(p->HasNext(stream, dbName, "c", id, 5), EMongoException);
  // Ours goes on.
  EXPECT_EQ(range(0, 20), walk(cursor));
}

TEST_F(MongoCursor, OptionsAreFixedOnceOpenButCountsStillWork) {
  TMongoCollection* c = filled(10);
  // The query leaves 2 to 9, eight documents. Skipping 4 of them starts at 6, and the limit of 3
  // ends at 8.
  IMongoDBCursor cursor =
      c->Find(TBSONObject::NewFrom("i", TBSONObject::NewFrom("$gte", 2)))->Limit(3)->Skip(4);
  ASSERT_TRUE(cursor->HasNext());
  try {
    cursor->Sort(TBSONObject::NewFrom("i", -1));
    FAIL() << "Sort changed an open cursor";
  } catch (const EMongoDBCursorStateException& e) {
    EXPECT_STREQ("Cannot change state after open query.", e.what());
  }
  EXPECT_THROW(cursor->Limit(1), EMongoDBCursorStateException);
  EXPECT_THROW(cursor->BatchSize(1), EMongoDBCursorStateException);
  EXPECT_EQ(8, cursor->Count());  // skip and limit ignored
  EXPECT_EQ(3, cursor->Size());   // limit applied
  // The two counts above ran while the cursor was open and must not have moved it.
  EXPECT_EQ((std::vector<int>{6, 7, 8}), walk(cursor));
  EXPECT_FALSE(cursor->HasNext());
  // HasNext is the way to test for the end; Next beyond it raises.
  EXPECT_THROW(cursor->Next(), EMongoDBCursorException);
}

// In descending order 9 and 8 are skipped, so the three documents are 7, 6 and 5. The first one is
// taken by hand and the walk yields the other two.
TEST_F(MongoCursor, SortSkipAndFields) {
  TMongoCollection* c = filled(10);
  IMongoDBCursor cursor = c->Find(TBSONObject::Create(), TBSONObject::NewFrom("i", 1))
                              ->Sort(TBSONObject::NewFrom("i", -1))
                              ->Skip(2)
                              ->Limit(3);
  ASSERT_TRUE(cursor->HasNext());
  IBSONObject first = cursor->Next();
  EXPECT_EQ(7, first->Find("i")->GetAsInteger());
  // "_id" comes along with the selected "i".
  EXPECT_EQ(2, first->Count());
  EXPECT_EQ((std::vector<int>{6, 5}), walk(cursor));
}

TEST_F(MongoCursor, HintsTheKeyDocumentWhenBothAreGiven) {
  TMongoCollection* c = filled(3);
  c->CreateIndex(TBSONObject::NewFrom("i", 1), "by_i");
  EXPECT_EQ(range(0, 3), walk(c->Find()->Hint("by_i")));
  // The key document replaces the (unknown) name, so the server accepts it.
  EXPECT_EQ(range(0, 3), walk(c->Find()->Hint("no such index")->Hint(TBSONObject::NewFrom("i", 1))));
  // A bad hint alone is refused: the failure document is handed out.
  IMongoDBCursor bad = c->Find()->Hint("no such index");
  ASSERT_TRUE(bad->HasNext());
  IBSONObject failure = bad->Next();
  // The refusal arrives as an ordinary document, so a caller recognises it by the "$err" member
  // and not by an exception.
  EXPECT_TRUE(failure->Contain("$err"));
  EXPECT_FALSE(bad->HasNext());
}

TEST_F(MongoCursor, ExplainLeavesTheCursorUnopened) {
  TMongoCollection* c = filled(20);
  IMongoDBCursor cursor = c->Find()->Limit(10);
  IBSONObject plan = cursor->Explain();
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->Contain("queryPlanner"));
  // Sort would raise on an open cursor, so this proves that Explain ran apart from it.
  EXPECT_NO_THROW(cursor->Sort(TBSONObject::NewFrom("i", -1)));
  // Next opens the query by itself when HasNext was not called. In the new order the first of the
  // 20 documents is 19.
  EXPECT_EQ(19, cursor->Next()->Find("i")->GetAsInteger());
}

TEST_F(MongoCursor, AnEmptyResultAsksOnce) {
  TMongoCollection* c = filled(0);
  IMongoDBCursor cursor = c->Find(TBSONObject::NewFrom("i", 99));
  const int before = sent();
  EXPECT_FALSE(cursor->HasNext());
  // The cursor remembers that the result is exhausted, so asking again costs no message.
  EXPECT_FALSE(cursor->HasNext());
  EXPECT_EQ(before + 1, sent());
}

// {"i": n} in BSON, with an element of the refused code 0x06 when broken.
std::string intDocument(int32_t n, bool broken) {
  std::string d;
  // The length counts itself (4), the type byte (1), "i" with its zero (2), the number (4) and the
  // closing zero (1), 12 in all. The broken element adds a type byte, "u" and a zero, making 15.
  mongotest::put32(d, broken ? 15 : 12);
  // The explicit length of 3 keeps the zero that ends the name; without it the string would stop
  // before that zero.
  d += std::string("\x10i\0", 3);
  mongotest::put32(d, n);
  if (broken) d += std::string("\x06u\0", 3);
  d += '\0';
  return d;
}

// A document that cannot be decoded is reported and passed over; the walk
// goes on with the next one.
TEST(MongoCursorDecoding, AnUndecodableDocumentIsReportedAndSkipped) {
  mongotest::ScriptedServer server([](const std::string& request) {
    std::vector<std::string> docs;
    for (int i = 0; i < 10; ++i) docs.push_back(intDocument(i, i == 4));
    // The request's id stands at offset 4 of the message header, and the reply has to repeat it to
    // be matched to the request.
    return mongotest::reply(mongotest::le32(request, 4), docs);
  });
  TMongo mongo;
  mongo.Connect("127.0.0.1", server.port());
  IMongoDBCursor cursor = mongo.getDB("test")->GetCollection("c")->Find();
  std::vector<int> seen;
  std::vector<std::string> errors;
  while (cursor->HasNext()) {
    // The try block sits inside the loop so that the walk survives the failure at document 4. Next
    // must move past that document before it raises, or the loop would meet it again without end.
    try {
      seen.push_back(cursor->Next()->Find("i")->GetAsInteger());
    } catch (const EMongoDecoderException& e) {
      errors.push_back(e.what());
    }
  }
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 5, 6, 7, 8, 9}), seen);
  EXPECT_EQ((std::vector<std::string>{"Decoder not implements the type \"6\"."}), errors);
}

}  // namespace
