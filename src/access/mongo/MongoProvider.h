#pragma once

// The MongoDB protocol client: one TCP connection to one server, carrying the
// legacy wire-protocol messages (query, get-more, kill-cursors, insert,
// update, delete) and their replies. The client objects and the cursor reach
// the server only through it. Used by one thread at a time; only the request
// counter is atomic.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "access/bson/BSONObject.h"
#include "access/bson/BSONStream.h"
#include "access/bson/MongoDecoder.h"
#include "access/bson/MongoEncoder.h"
#include "access/mongo/CommandResult.h"
#include "access/mongo/WriteResult.h"
#include "platform/net/TcpSocket.h"

// Operation codes of the legacy wire protocol.
enum TMongoOpCode : int32_t {
  OP_REPLY = 1,
  OP_UPDATE = 2001,
  OP_INSERT = 2002,
  OP_QUERY = 2004,
  OP_GET_MORE = 2005,
  OP_DELETE = 2006,
  OP_KILL_CURSORS = 2007,
};

// One reply header (the first 36 bytes of a reply).
struct TResponse {
  int32_t FLength = 0;
  int32_t FRequestID = 0;
  int32_t FResponseTo = 0;
  int32_t FOpCode = 0;
  int32_t FFlags = 0;
  int64_t FCursorId = 0;
  int32_t FStartingFrom = 0;
  int32_t FNumberReturned = 0;
};

class TDefaultMongoProvider : public std::enable_shared_from_this<TDefaultMongoProvider> {
 public:
  // A server that does not accept the connection within the connect
  // time-out is an error, and so is a server that accepted it but does not
  // answer a request within the answer time-out: a window waiting for a
  // reply must never wait for ever on a server that is up but stuck. A
  // provider starts with the process-wide answer time-out
  // (platform/net/AnswerTimeout.h); SetTimeouts overrides it.
  static constexpr int kDefaultConnectTimeoutMs = 15000;
  // Replies longer than this are refused (the server's own message limit).
  static constexpr int32_t kMaxMessageLength = 48000000;

  TDefaultMongoProvider();
  ~TDefaultMongoProvider();
  TDefaultMongoProvider(const TDefaultMongoProvider&) = delete;
  TDefaultMongoProvider& operator=(const TDefaultMongoProvider&) = delete;

  static IMongoProvider Create();

  void SetEncoder(IMongoEncoder encoder) { FEncoder = std::move(encoder); }
  void SetDecoder(IMongoDecoder decoder) { FDecoder = std::move(decoder); }
  // Time-outs of the next Connect and of every read and write, in ms (a
  // read time-out of 0 waits as long as the server is alive). A read that
  // times out ends the connection (it is out of step with the server) with
  // the error "The MongoDB server "host:port" did not answer within N s.".
  void SetTimeouts(int connectMs, int readMs);

  // Opens the connection (closing any earlier one); raises
  // EMongoConnectionFailureException "failed to connect to "host:port"".
  void Connect(const std::string& host, int port);
  void Close();
  // A connection that failed in the middle of a message (a time-out, a
  // broken reply) is closed, and by default every later request names that
  // failure. With reconnection on, the next request connects again first and
  // repeats the logins that succeeded so far; the failed request itself is
  // never repeated. When connecting again fails, the request fails with the
  // reason and the next one tries again.
  void SetReconnect(bool on) { FReconnect = on; }
  // How a request waits for the server: the waiter runs `io` (sending a
  // message, or reading its reply) and returns true when it ended (what it
  // raised is raised again), false when the user cancelled the wait; `abort`
  // (callable from any thread) makes the wait end at once. A cancelled wait
  // ends the connection (the answer may still come) and raises
  // EMongoProviderException kMongoWaitCancelled. Without a waiter (the
  // default) every request waits where it is made.
  using TWaiter = std::function<bool(const std::function<void()>& io, const std::function<void()>& abort)>;
  void SetWaiter(TWaiter waiter) { FWaiter = std::move(waiter); }
  // The waiter given, if any: work the client does beside its connection
  // (the user's shell run for it) waits the same way.
  const TWaiter& Waiter() const { return FWaiter; }
  static constexpr const char* kMongoWaitCancelled = "Cancelled while waiting for the server's answer.";
  bool Connected() const { return FSocket.isConnected(); }

  // {"getlasterror": 1} on db when requestId is 0 or less or is still the
  // last request sent; otherwise null and nothing is sent.
  ICommandResult GetLastError(const std::string& db, int requestId);
  ICommandResult RunCommand(const std::string& db, const IBSONObject& command);

  IWriteResult Insert(const std::string& db, const std::string& collection, const IBSONObject& document);
  IWriteResult Insert(const std::string& db, const std::string& collection,
                      const std::vector<IBSONObject>& documents);
  IWriteResult Update(const std::string& db, const std::string& collection, const IBSONObject& query,
                      const IBSONObject& document);
  IWriteResult Update(const std::string& db, const std::string& collection, const IBSONObject& query,
                      const IBSONObject& document, bool upsert, bool multi);
  IWriteResult UpdateMulti(const std::string& db, const std::string& collection, const IBSONObject& query,
                           const IBSONObject& document);
  IWriteResult Remove(const std::string& db, const std::string& collection, const IBSONObject& selector);

  IBSONObject FindOne(const std::string& db, const std::string& collection);
  IBSONObject FindOne(const std::string& db, const std::string& collection, const IBSONObject& query);
  IBSONObject FindOne(const std::string& db, const std::string& collection, const IBSONObject& query,
                      const IBSONObject& fields);

  // Sends a query into the caller's stream and reads its reply there (the
  // position at the first document); answers {"requestId", "numberReturned",
  // "cursorId"}.
  IBSONObject OpenQuery(TBSONStream& stream, const std::string& db, const std::string& collection,
                        const IBSONObject& query, const IBSONObject& fields, int skip, int batchSize);
  // The next batch of a server cursor into the caller's stream; answers
  // {"requestId", "hasNext", "numberReturned", "cursorId"}. Sends nothing when
  // the cursor id is 0 or negative.
  IBSONObject HasNext(TBSONStream& stream, const std::string& db, const std::string& collection,
                      int64_t cursorId, int batchSize);
  void KillCursor(int64_t cursorId);
  // At most two ids per message.
  void KillCursors(const std::vector<int64_t>& cursorIds);

  // The login: "SCRAM-SHA-1" (exactly) or else MONGODB-CR.
  bool Authenticate(const std::string& db, const std::string& userName, const std::string& password,
                    const std::string& mechanism);
  void Logout(const std::string& db);

  IWriteResult CreateIndex(const std::string& db, const std::string& collection, const IBSONObject& keyFields,
                           const std::string& indexName);

  std::string getReadPref() const { return FReadPrefMode.empty() ? "primary" : FReadPrefMode; }
  void setReadPref(const std::string& readPrefMode);

  // The request counter (the id of the last message sent).
  int RequestId() const noexcept { return FRequestId.load(); }

  // Message building and reading, used by the operations above.
  int BeginMsg(TBSONStream& stream, int32_t opCode);
  int BeginMsg(TBSONStream& stream, const std::string& db, const std::string& collection, int32_t opCode);
  void SendMsg(TBSONStream& stream);
  // Reads the reply to requestId into the stream (replies to earlier requests
  // are skipped) and leaves the position at its first document.
  TResponse ReadResponse(TBSONStream& stream, int requestId);

 private:
  void EnsureConnected();
  // Runs io through the waiter (see SetWaiter).
  void Waited(const std::function<void()>& io);
  void SendNow(TBSONStream& stream);
  TResponse ReadNow(TBSONStream& stream, int requestId);
  // One login exchange (Authenticate without remembering it).
  bool Login(const std::string& db, const std::string& userName, const std::string& password,
             const std::string& mechanism);
  void Encode(TBSONStream& stream, const IBSONObject& document);
  [[noreturn]] void Fail(std::exception_ptr error);
  void ReceiveBuf(uint8_t* buffer, size_t count, int requestId, bool body);
  IWriteResult Write(TBSONStream& stream, const std::string& db, int requestId);

  std::atomic<int> FRequestId{0};
  IMongoEncoder FEncoder;
  IMongoDecoder FDecoder;
  std::string FReadPrefMode = "primary";
  TcpSocket FSocket;
  std::string FHost;
  int FPort = 0;
  int FConnectTimeoutMs = kDefaultConnectTimeoutMs;
  int FReadTimeoutMs;
  bool FBroken = false;  // closed after a failure; never reused
  std::string FBrokenBy;  // that failure's message
  bool FReconnect = false;  // see SetReconnect
  bool FReconnecting = false;
  struct TLogin {
    std::string db, userName, password, mechanism;
  };
  std::vector<TLogin> FLogins;  // the logins that succeeded, repeated on a reconnection
  TWaiter FWaiter;
  bool FWaiting = false;  // io runs in a wait: what it sends and reads waits there too
  std::atomic<bool> FCancel{false};
};
