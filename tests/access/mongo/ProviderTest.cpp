/*
 * Checks the MongoDB client down to the bytes of its messages and its handling of the replies.
 * Tests against a scripted server record the requests and compare fields at fixed offsets, or feed
 * the client malformed replies; the fixture tests use the real test server with a database each
 * and count messages through sent(). Request ids tie these together: they grow by one per message,
 * replies are matched by them, and a write's outcome can be asked for only while the write is the
 * latest message.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "MongoTestSupport.h"
#include "ScriptedServer.h"
#include "support/ShortKeepAlive.h"
#include "support/TcpProxy.h"
#include "access/bson/BSONObjectId.h"
#include "access/bson/MongoException.h"
#include "access/mongo/MongoDBCursor.h"

namespace {

using mongotest::MongoPeerTest;

class MongoProvider : public MongoPeerTest {};

// Reads the documents of a request from a byte offset to its end.
std::vector<IBSONObject> documentsOf(const std::string& request, size_t from) {
  // The bytes are written and the stream rewound, then decoding repeats until the end, each
  // document moving the position on by its own length. The offset must therefore point exactly at
  // a document's first byte: for a query on "test.$cmd" that is 16 header + 4 flags + 10 name + 4
  // skip + 4 count = 38.
  TBSONStream stream;
  stream.WriteBytes(request.data() + from, request.size() - from);
  stream.SetPosition(0);
  std::vector<IBSONObject> docs;
  while (stream.Position() < stream.Size()) docs.push_back(TDefaultMongoDecoder().Decode(stream));
  return docs;
}

TEST(MongoWire, MessagesHaveTheLegacyLayout) {
  // The answer has to name the request it belongs to, so the id is read from bytes 4 to 7 of the
  // request and handed to the reply.
  mongotest::ScriptedServer server([](const std::string& request) {
    return mongotest::reply(mongotest::le32(request, 4), {mongotest::okDocument()});
  });
  TMongo mongo;
  mongo.Connect("127.0.0.1", server.port());
  TMongoCollection* c = mongo.getDB("test")->GetCollection("c");
  EXPECT_TRUE(mongo.getDB("test")->RunCommand(TBSONObject::NewFrom("ping", 1))->Ok());
  c->Remove(TBSONObject::NewFrom("name", "x"));
  // The extra "name" field is there to be dropped: the checks on the third and fifth requests
  // expect a selector with an ObjectId to be cut down to that id.
  IBSONObject withOid = TBSONObject::NewFrom("_id", TBSONObjectId::NewFromOID("507f1f77bcf86cd799439011"));
  withOid->Put("name", "y");
  c->Remove(withOid);
  c->Update(TBSONObject::NewFrom("k", 1), TBSONObject::NewFrom("$set", TBSONObject::NewFrom("k", 2)), true,
            true);
  c->Update(withOid, TBSONObject::NewFrom("k", 3));
  // Three ids exceed the limit of two, so this one call yields two messages, requests 5 and 6 in
  // the list below.
  mongo.Provider()->KillCursors({11, 12, 13});
  c->Insert(std::vector<IBSONObject>{TBSONObject::NewFrom("a", 1), TBSONObject::NewFrom("a", 2)});
  // With an empty name the client makes one up from the key, here "idx_a" for the key a.
  c->CreateIndex(TBSONObject::NewFrom("a", 1), "");
  mongo.getDB("test")->RunCommand(TBSONObject::NewFrom("ping", 1));  // everything before has arrived

  const auto r = server.requests();
  // One ping, two removes, two updates, two kill-cursors messages, one insert, one index insert
  // and the closing ping make 10.
  ASSERT_EQ(10u, r.size());
  for (size_t i = 0; i < r.size(); ++i) {
    // The header is four little-endian 32-bit numbers: total length, request id, id answered (0 in
    // a request) and operation code at offset 12.
    EXPECT_EQ(static_cast<int32_t>(r[i].size()), mongotest::le32(r[i], 0));
    EXPECT_EQ(static_cast<int32_t>(i + 1), mongotest::le32(r[i], 4));  // 1 for the first message
    EXPECT_EQ(0, mongotest::le32(r[i], 8));
    EXPECT_EQ(0, mongotest::le32(r[i], 16));  // flags of query and insert, reserved word of the others
  }
  // query: name, numberToSkip 0, numberToReturn 1, the command
  EXPECT_EQ(2004, mongotest::le32(r[0], 12));
  // The explicit length 10 keeps the terminating NUL in the comparison. The name fills bytes 20 to
  // 29, which puts the two counts at 30 and 34.
  EXPECT_EQ(std::string("test.$cmd\0", 10), r[0].substr(20, 10));
  EXPECT_EQ(0, mongotest::le32(r[0], 30));
  EXPECT_EQ(1, mongotest::le32(r[0], 34));
  EXPECT_EQ("{\"ping\" : 1}", documentsOf(r[0], 38).at(0)->AsJson());
  // delete: name, flags, selector
  const size_t afterName = 20 + 7;
  // "test.c" with its NUL takes 7 bytes from offset 20, so the field after the name is at 27 in
  // the messages on this collection.
  EXPECT_EQ(2006, mongotest::le32(r[1], 12));
  EXPECT_EQ(std::string("test.c\0", 7), r[1].substr(20, 7));
  EXPECT_EQ(0, mongotest::le32(r[1], afterName));
  EXPECT_EQ(1, mongotest::le32(r[2], afterName));  // one document: its ObjectId only
  std::vector<IBSONObject> sel = documentsOf(r[2], afterName + 4);
  ASSERT_EQ(1u, sel.size());
  EXPECT_EQ(1, sel[0]->Count());
  EXPECT_EQ("507f1f77bcf86cd799439011", sel[0]->GetOid()->GetOID());
  // update: name, flags, selector, document
  EXPECT_EQ(2001, mongotest::le32(r[3], 12));
  // Upsert is bit 0 and multi is bit 1, so both together give 3; the next update passes neither
  // and sends 0.
  EXPECT_EQ(3, mongotest::le32(r[3], afterName));
  EXPECT_EQ(0, mongotest::le32(r[4], afterName));
  std::vector<IBSONObject> upd = documentsOf(r[4], afterName + 4);
  ASSERT_EQ(2u, upd.size());
  // The update's selector is reduced to the id just as the remove's was, while the replacement
  // document follows it unchanged in second place.
  EXPECT_EQ(1, upd[0]->Count());
  EXPECT_TRUE(upd[0]->HasOid());
  // kill-cursors: at most two ids a message
  EXPECT_EQ(2007, mongotest::le32(r[5], 12));
  EXPECT_EQ(2, mongotest::le32(r[5], 20));
  // Cursor ids take 8 bytes, so the second one lies at 24 + 8 = 32. Reading 4 bytes is enough here
  // because the ids are small and the low half comes first.
  EXPECT_EQ(11, mongotest::le32(r[5], 24));
  EXPECT_EQ(12, mongotest::le32(r[5], 32));
  EXPECT_EQ(1, mongotest::le32(r[6], 20));
  EXPECT_EQ(13, mongotest::le32(r[6], 24));
  // insert: name, the documents in order
  EXPECT_EQ(2002, mongotest::le32(r[7], 12));
  // An insert has its flags before the name and no further field after it, so the documents begin
  // right at offset 27.
  std::vector<IBSONObject> ins = documentsOf(r[7], afterName);
  ASSERT_EQ(2u, ins.size());
  EXPECT_EQ("{\"a\" : 2}", ins[1]->AsJson());
  // index creation: an insert into system.indexes
  EXPECT_EQ(std::string("test.system.indexes\0", 20), r[8].substr(20, 20));
  // "test.system.indexes" and its NUL take 20 bytes from offset 20, which puts the index
  // description at 40.
  EXPECT_EQ("{\"name\" : \"idx_a\", \"ns\" : \"test.c\", \"key\" : {\"a\" : 1}}",
            documentsOf(r[8], 40).at(0)->AsJson());
}

// Answers every query with no documents and keeps what was asked.
TEST(MongoWire, TheCursorSendsItsQueryWrapped) {
  mongotest::ScriptedServer server(
      [](const std::string& request) { return mongotest::reply(mongotest::le32(request, 4), {}); });
  TMongo mongo;
  mongo.Connect("127.0.0.1", server.port());
  TMongoCollection* c = mongo.getDB("test")->GetCollection("c");
  EXPECT_FALSE(c->Find(TBSONObject::NewFrom("a", 1))->HasNext());
  // The query can't leave before HasNext, since options set after Find still end up in it. Find's
  // second argument is the field selector, which travels as a separate document behind the wrapped
  // query.
  IMongoDBCursor cursor = c->Find(TBSONObject::NewFrom("a", 1), TBSONObject::NewFrom("a", 1))
                              ->Sort(TBSONObject::NewFrom("b", -1))
                              ->Hint(" by_a ")
                              ->Hint(TBSONObject::NewFrom("a", 1))
                              ->Snapshot()
                              ->Skip(3)
                              ->Limit(7)
                              ->BatchSize(5);
  EXPECT_FALSE(cursor->HasNext());
  // Set after the first two queries, so the third request alone carries a read preference; the
  // exact texts expected for the others would reveal one sent too early.
  mongo.setReadPref("nearest");
  EXPECT_FALSE(c->Find()->Limit(1)->HasNext());

  const auto r = server.requests();
  ASSERT_EQ(3u, r.size());
  const size_t afterName = 20 + 7;
  // Plain: the query wrapped, no field selector, the server's batch size.
  EXPECT_EQ(0, mongotest::le32(r[0], afterName + 4));
  std::vector<IBSONObject> plain = documentsOf(r[0], afterName + 8);
  ASSERT_EQ(1u, plain.size());
  EXPECT_EQ("{\"query\" : {\"a\" : 1}}", plain[0]->AsJson());
  // Every option, in its place; the key hint replaces the name in its position.
  EXPECT_EQ(3, mongotest::le32(r[1], afterName));
  // The first request asks for the batch size of 5, as it is below the limit of 7.
  EXPECT_EQ(5, mongotest::le32(r[1], afterName + 4));
  std::vector<IBSONObject> full = documentsOf(r[1], afterName + 8);
  ASSERT_EQ(2u, full.size());
  EXPECT_EQ(
      "{\"query\" : {\"a\" : 1}, \"orderby\" : {\"b\" : -1}, \"$hint\" : {\"a\" : 1}, \"$snapshot\" : true}",
      full[0]->AsJson());
  EXPECT_EQ("{\"a\" : 1}", full[1]->AsJson());
  // A limit of 1 asks for one document and a closed cursor; a read
  // preference other than primary goes along.
  EXPECT_EQ(-1, mongotest::le32(r[2], afterName + 4));
  EXPECT_EQ("{\"query\" : {}, \"$readPreference\" : {\"mode\" : \"nearest\"}}",
            documentsOf(r[2], afterName + 8).at(0)->AsJson());
}

// The server's last error describes the latest operation on the connection. Once another message
// has followed the write, asking would report on the wrong operation, so the write result has to
// compare its own position with the connection's counter.
TEST_F(MongoProvider, LastErrorOnlyWhileTheWriteIsTheLastMessage) {
  TMongoCollection* c = db->GetCollection("c");
  IWriteResult w = c->Insert(TBSONObject::NewFrom("a", 1));
  const int before = sent();
  ICommandResult le = w->getLastError();
  ASSERT_TRUE(le);
  EXPECT_EQ(before + 1, sent());
  EXPECT_TRUE(le->Ok());
  EXPECT_FALSE(le->HasError());
  EXPECT_EQ(le, w->getLastError());  // fetched once
  EXPECT_EQ(before + 1, sent());
  EXPECT_EQ(le, w->getCachedLastError());

  IWriteResult late = c->Insert(TBSONObject::NewFrom("a", 2));
  EXPECT_FALSE(late->getCachedLastError());
  // The find sends a message of its own, which makes the preceding insert's outcome unavailable
  // for good.
  c->FindOne();
  const int after = sent();
  EXPECT_FALSE(late->getLastError());
  // The row count is -1 when the outcome is unknown, which keeps it apart from a write that
  // touched 0 documents.
  EXPECT_EQ(-1, late->getRowsAffected());
  EXPECT_EQ(after, sent());  // nothing sent for a write that is no longer the last

  IWriteResult removed = c->Remove(TBSONObject::Create());
  // Both inserts took effect even though the second one's outcome was never read, so the empty
  // selector removes 2.
  EXPECT_EQ(2, removed->getRowsAffected());
  EXPECT_EQ(0, c->Count());
}

TEST_F(MongoProvider, DuplicateKeyIsReportedWithTheServersCodeAndText) {
  TMongoCollection* c = db->GetCollection("c");
  ASSERT_FALSE(c->Insert(TBSONObject::NewFrom("_id", 7))->getLastError()->HasError());
  ICommandResult le = c->Insert(TBSONObject::NewFrom("_id", 7))->getLastError();
  ASSERT_TRUE(le);
  // Ok tells that the last-error command itself ran, HasError that the write it reports on failed.
  // A caller who checked Ok alone would take the duplicate for a success.
  EXPECT_TRUE(le->Ok());
  EXPECT_TRUE(le->HasError());
  EXPECT_EQ(11000, le->GetCode());
  EXPECT_EQ("Error Code: 11000\rError Message: E11000 duplicate key error collection: " + dbName +
                ".c index: _id_ dup key: { : 7 }",
            mongotest::errorText(le));
  try {
    // Raising turns the same answer into a typed exception, so code and text must match what the
    // result already held.
    le->RaiseOnError();
    FAIL() << "no exception";
  } catch (const EMongoDuplicateKey& e) {
    EXPECT_EQ(11000, e.Code());
    EXPECT_EQ(le->GetErrorMessage(), e.what());
  }
}

TEST_F(MongoProvider, ARefusedCommandComesBackInItsAnswer) {
  ICommandResult r = db->RunCommand(TBSONObject::NewFrom("noSuchCommand", 1));
  // A refusal by the server is returned as a result and throws nothing until RaiseOnError is
  // called. Here the command itself failed, so Ok is false, unlike for a failed write.
  EXPECT_FALSE(r->Ok());
  EXPECT_EQ(59, r->GetCode());
  EXPECT_EQ("Error Code: 59\rError Message: no such command: noSuchCommand, bad cmd: '{ noSuchCommand: 1 }'",
            mongotest::errorText(r));
  try {
    r->RaiseOnError();
    FAIL() << "no exception";
  } catch (const ECommandFailure& e) {
    EXPECT_STREQ("command failed [0]\r\n", e.what());
  }
  // The connection stays usable after a refusal.
  EXPECT_TRUE(db->RunCommand(TBSONObject::NewFrom("ping", 1))->Ok());
}

TEST_F(MongoProvider, RemoveByObjectIdSendsOnlyTheIdAndRemovesOne) {
  TMongoCollection* c = db->GetCollection("c");
  IBSONObjectId oid = TBSONObjectId::NewFrom();
  IBSONObject target = TBSONObject::NewFrom("_id", oid);
  target->Put("name", "a");
  c->Insert(
      std::vector<IBSONObject>{target, TBSONObject::NewFrom("name", "x"), TBSONObject::NewFrom("name", "x")});

  // The stored name is "a", so this selector would match nothing if it were sent whole. One
  // removed document proves that the id went out alone.
  IBSONObject selector = TBSONObject::NewFrom("_id", oid);
  selector->Put("name", "not what is stored");
  EXPECT_EQ(1, c->Remove(selector)->getRowsAffected());
  // The id is rebuilt from its text, so the lookup goes by value and not by the object used for
  // the insert.
  EXPECT_FALSE(c->FindOne(TBSONObject::NewFrom("_id", TBSONObjectId::NewFromOID(oid->GetOID()))));
  EXPECT_EQ(2, c->Remove(TBSONObject::NewFrom("name", "x"))->getRowsAffected());
  EXPECT_EQ(0, c->Count());
}

TEST_F(MongoProvider, UpdateFlagsUpsertAndMulti) {
  TMongoCollection* c = db->GetCollection("c");
  c->Insert(std::vector<IBSONObject>{TBSONObject::NewFrom("k", 1), TBSONObject::NewFrom("k", 1)});
  IBSONObject set = TBSONObject::NewFrom("$set", TBSONObject::NewFrom("seen", true));

  // Two documents have k = 1, so the multi flag updates both and upsert has nothing to add.
  ICommandResult le = c->Update(TBSONObject::NewFrom("k", 1), set, true, true)->getLastError();
  EXPECT_EQ(2, le->Find("n")->GetAsInteger());
  EXPECT_TRUE(le->Find("updatedExisting")->GetAsBoolean());
  // No document has k = 2, so this time upsert inserts one, made from the selector's k and the
  // $set field.
  le = c->Update(TBSONObject::NewFrom("k", 2), set, true, true)->getLastError();
  EXPECT_FALSE(le->Find("updatedExisting")->GetAsBoolean());
  EXPECT_TRUE(le->Find("upserted"));
  // Two updated documents and the upserted one give 3.
  EXPECT_EQ(3, c->Count(TBSONObject::NewFrom("seen", true), 0));

  // Without flags a replacement touches the first match only.
  EXPECT_EQ(1, c->Update(TBSONObject::NewFrom("k", 1), TBSONObject::NewFrom("k", 5))->getRowsAffected());
  EXPECT_EQ(1, c->Count(TBSONObject::NewFrom("k", 5), 0));
  IBSONObject unset = TBSONObject::NewFrom("$set", TBSONObject::NewFrom("seen", false));
  // The replacement above swapped a whole document for {k: 5}, which lost its "seen" field, so 2
  // of the 3 marked documents are left to match.
  EXPECT_EQ(2, c->UpdateMulti(TBSONObject::NewFrom("seen", true), unset)->getRowsAffected());
}

TEST_F(MongoProvider, KillCursorsSendsAtMostTwoIdsPerMessage) {
  TMongoCollection* c = db->GetCollection("c");
  std::vector<IBSONObject> docs;
  for (int i = 0; i < 10; ++i) docs.push_back(TBSONObject::NewFrom("i", i));
  c->Insert(docs);

  const IMongoProvider& p = mongo.Provider();
  TBSONStream stream;
  // Fetching 2 of the 10 documents leaves the cursor open on the server, which is why its id is
  // above 0. The stream is passed on to HasNext later.
  IBSONObject opened = p->OpenQuery(stream, dbName, "c", TBSONObject::Create(), nullptr, 0, 2);
  EXPECT_EQ(2, opened->Find("numberReturned")->GetAsInteger());
  const int64_t id = opened->Find("cursorId")->GetAsInt64();
  ASSERT_GT(id, 0);

  int before = sent();
  // Three ids need two messages, and the live cursor is among them; 11 and 12 merely fill up the
  // list.
  p->KillCursors({id, 11, 12});
  EXPECT_EQ(before + 2, sent());
  before = sent();
  p->KillCursors({13, 14});
  EXPECT_EQ(before + 1, sent());
  // An empty list sends nothing, so the counter stays where the two-id call left it.
  p->KillCursors({});
  EXPECT_EQ(before + 1, sent());

  try {
    // The server no longer knows the cursor, and that has to surface as an error: a plain "no more
    // documents" would silently cut the result short.
    p->HasNext(stream, dbName, "c", id, 2);
    FAIL() << "a killed cursor went on";
  } catch (const EMongoException& e) {
    EXPECT_STREQ("Query: cursor not found", e.what());
  }
  // Id 0 means that the query is finished, so continuing it is no error: hasNext is false and
  // requestId equals the connection's current counter.
  IBSONObject none = p->HasNext(stream, dbName, "c", 0, 2);
  EXPECT_FALSE(none->Find("hasNext")->GetAsBoolean());
  EXPECT_EQ(sent(), none->Find("requestId")->GetAsInteger());
}

TEST_F(MongoProvider, RepliesToEarlierRequestsAreSkipped) {
  const IMongoProvider& p = mongo.Provider();
  TBSONStream stream;
  // A query whose reply nobody reads.
  p->BeginMsg(stream, dbName, "$cmd", OP_QUERY);
  // These are the two little-endian counts of a query, 0 to skip and 1 to return. The document
  // after them is the smallest there is: its length 5 in four bytes and the closing zero.
  const uint8_t skipAndCount[8] = {0, 0, 0, 0, 1, 0, 0, 0};
  stream.WriteBuffer(skipAndCount, sizeof skipAndCount);
  const uint8_t emptyDoc[5] = {5, 0, 0, 0, 0};
  stream.WriteBuffer(emptyDoc, sizeof emptyDoc);
  // Sending does not wait for the reply, so that reply arrives ahead of the ping's. RunCommand has
  // to pass over it by its request id, or every later answer would be off by one.
  p->SendMsg(stream);
  ICommandResult r = p->RunCommand(dbName, TBSONObject::NewFrom("ping", 1));
  EXPECT_TRUE(r->Ok());
  // The ping's answer consists of the one field "ok"; an error answer would also carry its text.
  EXPECT_EQ(1, r->Count());
}

TEST_F(MongoProvider, LargeRepliesArriveWhole) {
  TMongoCollection* c = db->GetCollection("c");
  std::string big(100000, 'x');
  // A run of equal letters would hide a lost, repeated or shifted piece, so every 997th byte gets
  // a letter derived from its position: 'a' at 0, and 'j' at 997, since 997 % 26 is 9.
  for (size_t i = 0; i < big.size(); i += 997) big[i] = static_cast<char>('a' + i % 26);
  c->Insert(TBSONObject::NewFrom("big", big));
  IBSONObject doc = c->FindOne();
  ASSERT_TRUE(doc);
  EXPECT_EQ(big, doc->Find("big")->GetAsString());
}

TEST(MongoWire, ReadPreferenceAcceptsOnlyTheKnownModes) {
  TMongo mongo;
  EXPECT_EQ("primary", mongo.getReadPref());
  mongo.setReadPref("nearest");
  EXPECT_EQ("nearest", mongo.getReadPref());
  // The modes are compared with case, so "Secondary" is unknown. An unknown mode resets the
  // preference to primary; it does not keep the "nearest" set before.
  mongo.setReadPref("Secondary");
  EXPECT_EQ("primary", mongo.getReadPref());
}

// Replies are awaited without a time limit: a command that a live server
// answers after longer than the keep-alive timings succeeds, and a server
// whose host vanishes mid-request is found dead by keep-alive.
TEST(MongoWire, KeepAliveWaitsForASlowServerAndFindsAVanishedOne) {
  rudo::test::ShortKeepAlive timings;  // a silent peer is given 2 s
  rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
  TMongo mongo;
  mongo.Connect("127.0.0.1", proxy.port());
  TMongoDB* db = mongo.getDB("keepalive");
  EXPECT_TRUE(db->RunCommand(TBSONObject::NewFrom("ping", 1))->Ok());

  // Four seconds is twice what a silent peer is given, so success shows that a slow answer alone
  // does not end the wait.
  proxy.delayAnswers(4000);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(db->RunCommand(TBSONObject::NewFrom("ping", 1))->Ok());
  // The lower bound proves that the delay really took place; without it the test could pass on a
  // quick answer. It leaves 100 ms for timer inaccuracy.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3900));

  // The delay is lifted first so that the time measured next comes from the vanished host alone.
  proxy.delayAnswers(0);
  proxy.vanishOnNextRequest();
  start = std::chrono::steady_clock::now();
  try {
    db->RunCommand(TBSONObject::NewFrom("ping", 1));
    FAIL() << "an answer came from a vanished host";
  } catch (const EMongoProviderException& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("stopped answering")) << e.what();
  }
  EXPECT_TRUE(proxy.vanished());
  // The bound is generous against the 2 s of the short timings, yet fails if the client falls back
  // on much longer waits.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // The connection is given up after the failure, so the next command fails with the connection
  // error and does not wait for the dead host again.
  EXPECT_THROW(db->RunCommand(TBSONObject::NewFrom("ping", 1)), EMongoConnectionFailureException);
}

TEST(MongoWire, AConnectionThatCannotBeOpenedFails) {
  int port;
  {
    // This server exists to obtain a port number. It is destroyed at the end of the block, so
    // nothing listens there when the client connects.
    mongotest::ScriptedServer gone([](const std::string&) { return mongotest::kClose; });
    port = gone.port();
  }
  TMongo mongo;
  mongo.SetTimeouts(2000, 2000);
  try {
    mongo.Connect("127.0.0.1", port);
    FAIL() << "connected to a closed port";
  } catch (const EMongoConnectionFailureException& e) {
    EXPECT_EQ(std::string("failed to connect to \"127.0.0.1:").append(std::to_string(port)) + "\"", e.what());
  }
  // A command after a failed connect reports the same class of error, so callers can treat both
  // moments alike.
  EXPECT_THROW(mongo.getDB("x")->RunCommand(TBSONObject::NewFrom("ping", 1)),
               EMongoConnectionFailureException);
}

// Replies that no server should send: each is an error with a clear message,
// and the connection is closed rather than reused out of step.
struct BrokenReply {
  // Becomes part of the test's name, so it must be unique in the table and consist of letters,
  // digits or underscores.
  const char* name;
  // Gets the id of the request, so that a case can build an otherwise fitting reply and spoil one
  // thing in it.
  std::function<std::string(int32_t requestId)> answer;
  const char* message;  // empty: only the class is checked
  // Selects the exception class expected: Invalid for a reply that breaks the format or never
  // starts, Aborted for one cut off midway, Provider for a server that stays silent.
  enum Kind { Invalid, Aborted, Provider } kind;
};

class MongoBrokenReplies : public ::testing::TestWithParam<BrokenReply> {};

TEST_P(MongoBrokenReplies, AreErrorsAndEndTheConnection) {
  const BrokenReply& c = GetParam();
  // The reply function holds c by reference, which is fine because the parameter outlives the test
  // body.
  mongotest::ScriptedServer server(
      [&](const std::string& request) { return c.answer(mongotest::le32(request, 4)); });
  TMongo mongo;
  mongo.SetTimeouts(2000, 500);
  mongo.Connect("127.0.0.1", server.port());
  TMongoDB* db = mongo.getDB("test");
  try {
    db->RunCommand(TBSONObject::NewFrom("ping", 1));
    FAIL() << "the reply was accepted";
  } catch (const EMongoException& e) {
    // Catching the common base and testing the class here lets a wrong class be reported with its
    // text, where a narrower catch would let it escape.
    switch (c.kind) {
      case BrokenReply::Invalid:
        EXPECT_TRUE(dynamic_cast<const EMongoInvalidResponse*>(&e)) << e.what();
        break;
      case BrokenReply::Aborted:
        EXPECT_TRUE(dynamic_cast<const EMongoReponseAborted*>(&e)) << e.what();
        break;
      case BrokenReply::Provider:
        EXPECT_TRUE(dynamic_cast<const EMongoProviderException*>(&e)) << e.what();
        break;
    }
    // The start of the text is compared, because the message for a silent server goes on with a
    // port that changes from run to run.
    if (*c.message) {
      EXPECT_EQ(c.message, std::string(e.what()).substr(0, strlen(c.message)));
    }
  }
  try {
    db->RunCommand(TBSONObject::NewFrom("ping", 1));
    FAIL() << "the connection was reused";
  } catch (const EMongoConnectionFailureException& e) {
    // The earlier error is named again.
    const std::string prefix =
        std::string("The connection to \"127.0.0.1:").append(std::to_string(server.port())) +
        "\" was closed after an earlier error: ";
    EXPECT_EQ(prefix, std::string(e.what()).substr(0, prefix.size())) << e.what();
    if (*c.message) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find(c.message)) << e.what();
    }
  }
  // A single request shows that the second command was refused inside the client and never reached
  // the server.
  EXPECT_EQ(1u, server.requests().size());
}

// Overwrites the first four bytes with the given length, lowest byte first, and leaves the rest
// alone, so the announced and the real size can differ. For 60000000, which is 0x03938700, the
// bytes are 00 87 93 03. The text must hold at least four bytes.
std::string withLength(std::string m, int32_t length) {
  for (int i = 0; i < 4; ++i)
    m[static_cast<size_t>(i)] = static_cast<char>(static_cast<uint32_t>(length) >> (8 * i));
  return m;
}

// The messages name request "1" because each case uses a new client whose first message is the
// ping. A reply has 36 fixed bytes, 16 of header and 20 of fields, before its documents. The first
// case therefore announces 20 and also sends exactly 20, leaving the too small length as its one
// fault.
const BrokenReply kBrokenReplies[] = {
    {"LengthBelowTheHeader",
     [](int32_t id) { return withLength(mongotest::reply(id, {}), 20).substr(0, 20); },
     "Invalid response for requestId \"1\".", BrokenReply::Invalid},
    {"LengthBeyondTheLimit", [](int32_t id) { return withLength(mongotest::reply(id, {}), 60000000); },
     "Invalid response for requestId \"1\".", BrokenReply::Invalid},
    {"ResponseToAnUnsentRequest",
     [](int32_t id) { return mongotest::reply(id + 5, {mongotest::okDocument()}); },
     "Invalid response for requestId \"1\".", BrokenReply::Invalid},
    {"NotAReply",
     [](int32_t id) {
       std::string m = mongotest::reply(id, {mongotest::okDocument()});
       // Byte 12 is the lowest byte of the operation code, which is 1 for a reply; with 2 the
       // message is of another kind although its length and ids still fit.
       m[12] = 2;
       return m;
     },
     "Invalid response for requestId \"1\".", BrokenReply::Invalid},
    {"TruncatedDocument",
     [](int32_t id) {
       // The length of the whole message stays right here; it is the document's own length that
       // reaches past the end.
       std::string doc = mongotest::okDocument();
       doc[0] = 40;  // claims more bytes than the reply holds
       return mongotest::reply(id, {doc});
     },
     "Invalid response for requestId \"1\".", BrokenReply::Invalid},
    {"FewerDocumentsThanAnnounced",
     [](int32_t id) { return mongotest::reply(id, {mongotest::okDocument()}, 0, 0, 2); },
     "Invalid response for requestId \"1\".", BrokenReply::Invalid},
    {"BytesAfterTheLastDocument",
     [](int32_t id) {
       // Two pieces are sent but one document is announced, so "xyz" remains once that document
       // has been read.
       return mongotest::reply(id, {mongotest::okDocument(), "xyz"}, 0, 0, 1);
     },
     "Invalid response for requestId \"1\".", BrokenReply::Invalid},
    {"ClosedBeforeAnswering", [](int32_t) { return mongotest::kClose; },
     "Invalid response for requestId \"1\".", BrokenReply::Invalid},
    {"ClosedInTheBody",
     [](int32_t id) {
       // Forty bytes are the 36 fixed ones and the first 4 of the document. The reply has thus
       // begun properly before the close, which makes it aborted and not invalid.
       return mongotest::reply(id, {mongotest::okDocument()}).substr(0, 40) + mongotest::kClose;
     },
     "Response aborted for requestId \"1\".", BrokenReply::Aborted},
    {"Silent", [](int32_t) { return mongotest::kSilence; }, "The MongoDB server \"127.0.0.1:", BrokenReply::Provider},
};

INSTANTIATE_TEST_SUITE_P(Cases, MongoBrokenReplies, ::testing::ValuesIn(kBrokenReplies),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
