/*
 * Runs one query lazily and hands out its documents batch by batch. Option setters only store
 * values; OpenCursor combines them into the request on the first HasNext or Next, and the reply
 * lands in FStream, from which Next decodes. HasNext asks for a further batch once the current one
 * is used up, so callers alternate HasNext and Next. FFetchedRecords counts within the batch,
 * FTotalRecordsReturned over the whole cursor, and the latter is what the limit is measured
 * against.
 */
#include "access/mongo/MongoDBCursor.h"

#include <cstdlib>

#include "access/bson/DocumentConversions.h"
#include "access/bson/MongoException.h"
#include "access/mongo/MongoCollection.h"

TMongoDBCursor::TMongoDBCursor(TMongoCollection* collection, IBSONObject query, IBSONObject fields,
                               IMongoProvider provider)
    : FCollection(collection),
      FQuery(std::move(query)),
      FFields(std::move(fields)),
      FProvider(std::move(provider)) {}

TMongoDBCursor::~TMongoDBCursor() {
  // The id from the opening reply is used because HasNext overwrites FCursorId, with 0 once the
  // server has no more. An id of 0 means there was no server cursor to kill.
  if (FSavedCursorId > 0) {
    try {
      FProvider->KillCursor(FSavedCursorId);
    } catch (...) {
      // The connection is gone; so is the server cursor's only user.
    }
  }
}

IMongoDBCursor TMongoDBCursor::Create(TMongoCollection* collection, IBSONObject query, IBSONObject fields,
                                      IMongoProvider provider) {
  return std::make_shared<TMongoDBCursor>(collection, std::move(query), std::move(fields),
                                          std::move(provider));
}

int TMongoDBCursor::ChooseBatchSize(int batchSize, int limit, int fetched) {
  const int b = std::abs(batchSize);
  // With a batch size of 20, a limit of 50 and 40 fetched, 10 remain and the result is 10; a batch
  // size of -20 gives -10. A remainder of 0 reads as "no limit", so HasNext has to stop at a
  // reached limit before it calls this.
  const int remaining = limit > 0 ? limit - fetched : 0;
  int result;
  if (b == 0 && remaining > 0)
    result = remaining;
  else if (b > 0 && remaining == 0)
    result = b;
  else
    result = b < remaining ? b : remaining;
  if (batchSize < 0) result = -result;
  if (result == 1) result = -1;
  return result;
}

void TMongoDBCursor::AssertCursorIsNotOpen() const {
  // The request id doubles as the "opened" mark: it stays 0 until OpenCursor has its reply.
  if (FRequestId > 0) throw EMongoDBCursorStateException("Cannot change state after open query.");
}

IMongoDBCursor TMongoDBCursor::Sort(const IBSONObject& order) {
  AssertCursorIsNotOpen();
  FOrderBy = order;
  return Self();
}

IMongoDBCursor TMongoDBCursor::Hint(const IBSONObject& indexKeys) {
  AssertCursorIsNotOpen();
  FIndexKeys = indexKeys;
  return Self();
}

IMongoDBCursor TMongoDBCursor::Hint(const std::string& indexName) {
  AssertCursorIsNotOpen();
  FIndexName = indexName;
  return Self();
}

IMongoDBCursor TMongoDBCursor::Snapshot() {
  AssertCursorIsNotOpen();
  FSnapShot = true;
  return Self();
}

IMongoDBCursor TMongoDBCursor::Limit(int n) {
  AssertCursorIsNotOpen();
  FLimit = n;
  return Self();
}

IMongoDBCursor TMongoDBCursor::Skip(int n) {
  AssertCursorIsNotOpen();
  FSkip = n;
  return Self();
}

IMongoDBCursor TMongoDBCursor::BatchSize(int n) {
  AssertCursorIsNotOpen();
  FBatchSize = n == 1 ? 2 : n;
  return Self();
}

int TMongoDBCursor::Count() { return FCollection->Count(FQuery, 0); }

int TMongoDBCursor::Size() { return FCollection->Count(FQuery, FLimit); }

void TMongoDBCursor::OpenCursor() {
  if (FRequestId > 0) return;
  IBSONObject query = TBSONObject::Create();
  // The filter is nested under "query" so that the sort order and the "$" modifiers can stand
  // beside it. A null filter becomes an empty document, which matches everything.
  query->Put("query", FQuery ? FQuery : TBSONObject::Create());
  if (FOrderBy) query->Put("orderby", FOrderBy);
  if (!detail::trimText(FIndexName).empty()) query->Put("$hint", FIndexName);
  if (FIndexKeys) query->Put("$hint", FIndexKeys);
  if (FExplain) query->Put("$explain", true);
  if (FSnapShot) query->Put("$snapshot", true);
  const std::string mode = FProvider->getReadPref();
  if (mode != "primary") query->Put("$readPreference", TBSONObject::NewFrom("mode", mode));

  IBSONObject answer =
      FProvider->OpenQuery(FStream, FCollection->GetDBName(), FCollection->GetCollectionName(), query,
                           FFields, FSkip, ChooseBatchSize(FBatchSize, FLimit, 0));
  // The state is set only after the reply has arrived, so a query that failed leaves the cursor
  // unopened and the next call sends it again.
  FRequestId = answer->Find("requestId")->GetAsInteger();
  FNumberReturned = answer->Find("numberReturned")->GetAsInteger();
  FCursorId = answer->Find("cursorId")->GetAsInt64();
  FSavedCursorId = FCursorId;
  FFetchedRecords = 0;
}

bool TMongoDBCursor::HasNext() {
  OpenCursor();
  if (FLimit > 0 && FTotalRecordsReturned >= FLimit) return false;
  if (FFetchedRecords < FNumberReturned) return true;
  // This overwrites FStream, which is possible only because the batch in it is used up. For a
  // cursor id of 0 the provider sends nothing and answers that there is no more.
  IBSONObject answer =
      FProvider->HasNext(FStream, FCollection->GetDBName(), FCollection->GetCollectionName(), FCursorId,
                         ChooseBatchSize(FBatchSize, FLimit, FTotalRecordsReturned));
  FRequestId = answer->Find("requestId")->GetAsInteger();
  FNumberReturned = answer->Find("numberReturned")->GetAsInteger();
  FCursorId = answer->Find("cursorId")->GetAsInt64();
  FFetchedRecords = 0;
  return answer->Find("hasNext")->GetAsBoolean();
}

IBSONObject TMongoDBCursor::Next() {
  OpenCursor();
  // Next never asks for another batch itself; after the last document of a batch, HasNext must be
  // called first.
  if (FFetchedRecords >= FNumberReturned) throw EMongoDBCursorException("The cursor has no more documents.");
  const int64_t start = FStream.position();
  // Counted before decoding, so a document that cannot be read still uses up its place in the
  // batch and in the limit.
  ++FFetchedRecords;
  ++FTotalRecordsReturned;
  try {
    return TMongoDecoderFactory::DefaultDecoder()->Decode(FStream);
  } catch (const EMongoDecoderException&) {
    // The document that cannot be read is passed over (its error goes to the
    // caller) so that the next Next reads the one after it. When even its
    // length is broken, the rest of the batch cannot be found and is dropped.
    const uint8_t* p = FStream.Memory() + start;
    const int64_t left = FStream.size() - start;
    const int64_t length = left >= 4 ? static_cast<int32_t>(TBSONStream::load(p, 4)) : 0;
    // Five bytes is the smallest BSON document: a four-byte length and the closing zero.
    if (length >= 5 && length <= left)
      FStream.SetPosition(start + length);
    else
      FFetchedRecords = FNumberReturned;
    throw;
  }
}

IBSONObject TMongoDBCursor::Explain() {
  // The copy lives on the stack without a shared_ptr, so the chaining setters, which call
  // shared_from_this, cannot be used on it and its fields are set directly.
  TMongoDBCursor copy(FCollection, FQuery, FFields, FProvider);
  copy.FBatchSize = FBatchSize;
  copy.FLimit = FLimit;
  copy.FSkip = FSkip;
  copy.FOrderBy = FOrderBy;
  copy.FExplain = true;
  copy.FSnapShot = FSnapShot;
  copy.FIndexName = FIndexName;
  copy.FIndexKeys = FIndexKeys;
  if (copy.FLimit > 0) {
    // A limit of 10 is sent as -10, which asks for a single batch and leaves no server cursor
    // open.
    copy.FBatchSize = -copy.FLimit;
    copy.FLimit = 0;
  }
  return copy.Next();
}
