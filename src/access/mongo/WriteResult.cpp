/*
 * Defers the last-error request until a caller first needs it, then answers both the error and the
 * row count from that one result.
 */
#include "access/mongo/WriteResult.h"

#include "access/mongo/CommandResult.h"
#include "access/mongo/MongoProvider.h"

TWriteResult::TWriteResult(IMongoProvider provider, std::string db, int requestId)
    : FProvider(std::move(provider)), FRequestId(requestId), FDB(std::move(db)) {}

IWriteResult TWriteResult::Create(IMongoProvider provider, std::string db, int requestId) {
  return std::make_shared<TWriteResult>(std::move(provider), std::move(db), requestId);
}

ICommandResult TWriteResult::getLastError() {
  if (FLastErrorResult || FFetched) return FLastErrorResult;
  FLastErrorResult = FProvider->GetLastError(FDB, FRequestId);
  // Set only after the request returns: a null answer is then final, while an exception leaves the
  // next call free to ask again.
  FFetched = true;
  return FLastErrorResult;
}

int TWriteResult::getRowsAffected() {
  ICommandResult result = getLastError();
  if (!result) return -1;
  // An answer without a usable "n" counts as 0 rows, distinct from -1.
  return static_cast<int>(answerInteger(result->Find("n")).value_or(0));
}
