#pragma once

// The handle a write returns: it fetches the server's last error of that
// write when asked, which works only while the write is still the last
// message sent on its connection.

#include <memory>
#include <string>

#include "access/mongo/CommandResult.h"

class TDefaultMongoProvider;
using IMongoProvider = std::shared_ptr<TDefaultMongoProvider>;

class TWriteResult;
using IWriteResult = std::shared_ptr<TWriteResult>;

class TWriteResult {
 public:
  TWriteResult(IMongoProvider provider, std::string db, int requestId);
  static IWriteResult Create(IMongoProvider provider, std::string db, int requestId);

  // The last-error answer fetched before, or null.
  ICommandResult getCachedLastError() const { return FLastErrorResult; }
  // The cached answer, else the server's last error of this write (run once;
  // null, and cached as such, when another message has been sent since).
  ICommandResult getLastError();
  // "n" of getLastError; -1 when the last error can no longer be fetched.
  int getRowsAffected();

  int RequestId() const noexcept { return FRequestId; }

 private:
  IMongoProvider FProvider;
  int FRequestId;
  std::string FDB;
  ICommandResult FLastErrorResult;
  bool FFetched = false;
};
