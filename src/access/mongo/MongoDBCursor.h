#pragma once

// A cursor over the result of a query on a collection: the query goes out on
// the first HasNext or Next, the documents of each reply batch are decoded
// one at a time from the cursor's own stream, the next batch is asked for
// when one is used up, and the server cursor is killed when the cursor goes.
// Options are set before the first use; afterwards they raise
// EMongoDBCursorStateException.

#include <cstdint>
#include <memory>
#include <string>

#include "access/mongo/MongoProvider.h"

class TMongoCollection;
class TMongoDBCursor;
using IMongoDBCursor = std::shared_ptr<TMongoDBCursor>;

class TMongoDBCursor : public std::enable_shared_from_this<TMongoDBCursor> {
 public:
  TMongoDBCursor(TMongoCollection* collection, IBSONObject query, IBSONObject fields,
                 IMongoProvider provider);
  ~TMongoDBCursor();
  TMongoDBCursor(const TMongoDBCursor&) = delete;
  TMongoDBCursor& operator=(const TMongoDBCursor&) = delete;

  static IMongoDBCursor Create(TMongoCollection* collection, IBSONObject query, IBSONObject fields,
                               IMongoProvider provider);

  // The documents the query matches (no skip, no limit), by a count command.
  int Count();
  // As Count, with the cursor's limit.
  int Size();
  IMongoDBCursor Sort(const IBSONObject& order);
  IMongoDBCursor Hint(const IBSONObject& indexKeys);
  IMongoDBCursor Hint(const std::string& indexName);
  IMongoDBCursor Snapshot();
  // The server's query plan, from a copy of this cursor (this one stays unopened).
  IBSONObject Explain();
  IMongoDBCursor Limit(int n);
  IMongoDBCursor Skip(int n);
  // A batch size of 1 is taken as 2 (1 would close the server cursor).
  IMongoDBCursor BatchSize(int n);
  bool HasNext();
  // The next document; raises EMongoDBCursorException when HasNext would
  // have said there is none in the batch received. A document that cannot
  // be decoded raises the decoder's EMongoDecoderException and is passed
  // over: the next call reads the document after it.
  IBSONObject Next();

  // The numberToReturn of a request: the batch size, cut to what the limit
  // leaves, negative for a single batch, and 1 as -1.
  static int ChooseBatchSize(int batchSize, int limit, int fetched);

 private:
  void OpenCursor();
  void AssertCursorIsNotOpen() const;
  IMongoDBCursor Self() { return shared_from_this(); }

  TMongoCollection* FCollection;
  IBSONObject FQuery;
  IBSONObject FFields;
  int FBatchSize = 0;
  int FLimit = 0;
  int FSkip = 0;
  IBSONObject FOrderBy;
  bool FExplain = false;
  bool FSnapShot = false;
  int FRequestId = 0;
  int FNumberReturned = 0;
  int FFetchedRecords = 0;
  int FTotalRecordsReturned = 0;
  TBSONStream FStream;
  int64_t FCursorId = 0;
  int64_t FSavedCursorId = 0;
  std::string FIndexName;
  IBSONObject FIndexKeys;
  IMongoProvider FProvider;
};
