/*
 * Speaks the MongoDB wire protocol over a single socket. A request is built in a stream by
 * BeginMsg, putInt32 and Encode, then sent by SendMsg; queries go on to ReadResponse, which leaves
 * the reply in the same stream, positioned at its first document, while writes and cursor kills
 * get no reply. Commands are queries on "$cmd", and logins are commands. A failure that leaves the
 * connection out of step closes it and sets FBroken, after which EnsureConnected may reconnect and
 * repeat the logins kept in FLogins.
 */
#include "access/mongo/MongoProvider.h"

#include <chrono>
#include <cstring>

#include "access/bson/BSONBinary.h"
#include "access/bson/BSONObjectQueryHelper.h"
#include "access/bson/Base64.h"
#include "access/bson/MongoException.h"
#include "access/bson/MongoUtils.h"
#include "access/mongo/MongoAuth.h"
#include "platform/net/AnswerTimeout.h"

namespace {

// The most asked of the socket in one read, and the size of the buffer that unwanted replies are
// drained through.
constexpr size_t kReceiveChunk = 65536;
// Sixteen bytes of message header, then flags (4), cursor id (8), starting position (4) and
// document count (4).
constexpr int32_t kReplyHeaderLength = 36;
constexpr int32_t kReplyCursorNotFound = 1;

// The protocol is little-endian whatever the host is: 1000 goes out as E8 03 00 00. The shift is
// done on the unsigned value so that negative numbers keep their bit pattern.
void putInt32(TMemoryStream& s, int32_t v) {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  s.WriteBuffer(b, 4);
}

void putInt64(TMemoryStream& s, int64_t v) {
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
  s.WriteBuffer(b, 8);
}

// The zero byte ends the text on the wire, so the text itself must not contain one; BeginMsg
// checks this for collection names.
void putCString(TMemoryStream& s, const std::string& text) {
  s.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  const uint8_t zero = 0;
  s.WriteBuffer(&zero, 1);
}

// Starts from the highest byte and works down. The result can be negative when the bytes are
// damaged, so callers check the range of lengths and counts.
int32_t getInt32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
  return static_cast<int32_t>(v);
}

int64_t getInt64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return static_cast<int64_t>(v);
}

std::string quoted(int requestId) { return '"' + std::to_string(requestId) + '"'; }

std::exception_ptr invalidResponse(int requestId) {
  return std::make_exception_ptr(
      EMongoInvalidResponse("Invalid response for requestId " + quoted(requestId) + "."));
}

IBSONObject emptyIfNull(const IBSONObject& doc) { return doc ? doc : TBSONObject::Create(); }

// The bytes of a SASL payload: Base64 text, or binary data.
std::string payloadOf(const ICommandResult& reply) {
  // A missing payload, or one that is neither binary nor a string, gives an empty string instead
  // of an error.
  const TBSONItem* item = reply->Find("payload");
  if (!item) return {};
  if (IBSONBinary binary = item->GetAsBSONBinary()) {
    TMemoryStream& s = binary->GetStream();
    return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.size()));
  }
  if (item->ValueType() != bvtString) return {};
  return bytesToRawString(base64Decode(item->GetAsString()));
}

}  // namespace

TDefaultMongoProvider::TDefaultMongoProvider() : FReadTimeoutMs(answerTimeoutMs()) {
  FSocket.setTimeout(FReadTimeoutMs);
}

TDefaultMongoProvider::~TDefaultMongoProvider() { Close(); }

IMongoProvider TDefaultMongoProvider::Create() { return std::make_shared<TDefaultMongoProvider>(); }

// The read time-out applies to the socket at once, the connect time-out from the next connect on.
void TDefaultMongoProvider::SetTimeouts(int connectMs, int readMs) {
  FConnectTimeoutMs = connectMs;
  FReadTimeoutMs = readMs;
  FSocket.setTimeout(readMs);
}

void TDefaultMongoProvider::Connect(const std::string& host, int port) {
  Close();
  FHost = host;
  FPort = port;
  // Clearing the broken state and the logins first means that a failed Connect leaves a plain "not
  // connected" state: EnsureConnected will not retry it, and logins for the former server are not
  // sent to the new one.
  FBroken = false;
  FBrokenBy.clear();
  FLogins.clear();
  try {
    FSocket.connect(host, port, FConnectTimeoutMs);
  } catch (const ESocketError&) {
    FSocket.close();
  }
  // Covers both a connect that raised and one that returned without a connection.
  if (!FSocket.isConnected()) {
    throw EMongoConnectionFailureException("failed to connect to \"" + host + ":" + std::to_string(port) +
                                           "\"");
  }
  FSocket.setTimeout(FReadTimeoutMs);
}

// Leaves FBroken as it is, so an intact connection that is closed here is not opened again by
// EnsureConnected.
void TDefaultMongoProvider::Close() { FSocket.close(); }

// Returns only with an open connection. It reconnects only after a failure (FBroken) and when
// reconnection is on; otherwise it raises, naming the earlier error if there was one.
void TDefaultMongoProvider::EnsureConnected() {
  if (FSocket.isConnected()) return;
  const std::string where = "\"" + FHost + ":" + std::to_string(FPort) + "\"";
  if (FBroken && FReconnect && !FReconnecting) {
    // The logins below send commands, which come back into this method. The flag keeps a failure
    // among them from starting another reconnection, and Done resets it on every way out,
    // exceptions included.
    FReconnecting = true;
    struct Done {
      bool& flag;
      ~Done() { flag = false; }
    } done{FReconnecting};
    try {
      FSocket.connect(FHost, FPort, FConnectTimeoutMs);
    } catch (const ESocketError& e) {
      FSocket.close();
      throw EMongoConnectionFailureException("The connection to " + where + " was closed after an earlier error (" +
                                             FBrokenBy + ") and cannot be opened again: " + e.what());
    }
    FSocket.setTimeout(FReadTimeoutMs);
    FBroken = false;
    FBrokenBy.clear();
    // A failure of a login closes the connection again (Fail) and names itself.
    const std::vector<TLogin> logins = FLogins;
    // Login is called and not Authenticate, because Authenticate rewrites FLogins.
    for (const TLogin& login : logins)
      if (!Login(login.db, login.userName, login.password, login.mechanism)) {
        FSocket.close();
        FBroken = true;
        FBrokenBy = "the login to the database " + login.db + " was refused on connecting again";
        throw EMongoConnectionFailureException("The connection to " + where + " was opened again, but " + FBrokenBy +
                                               ".");
      }
    return;
  }
  if (FBroken) {
    // The earlier error is named again: it is the reason, and a window may
    // only now be telling the user about it.
    throw EMongoConnectionFailureException("The connection to " + where + " was closed after an earlier error" +
                                           (FBrokenBy.empty() ? std::string(".") : ": " + FBrokenBy));
  }
  throw EMongoConnectionFailureException("Not connected to a MongoDB server.");
}

// Never returns: it always raises the error it was given, and callers rely on that by having no
// return of their own after it. The text of the error is kept in FBrokenBy so that later requests
// can name the cause.
void TDefaultMongoProvider::Fail(std::exception_ptr error) {
  // A connection that failed in the middle of a message is out of step with
  // the server: it is closed and never used again.
  FSocket.close();
  FBroken = true;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    FBrokenBy = e.what();
  } catch (...) {
  }
  std::rethrow_exception(error);
}

void TDefaultMongoProvider::setReadPref(const std::string& readPrefMode) {
  static const char* const modes[] = {"primary", "primaryPreferred", "secondary", "secondaryPreferred",
                                      "nearest"};
  // An unknown mode ends up as "primary"; the comparison is case-sensitive.
  FReadPrefMode = "primary";
  for (const char* m : modes) {
    if (readPrefMode == m) FReadPrefMode = readPrefMode;
  }
}

// ------------------------------------------------------------------ messages

int TDefaultMongoProvider::BeginMsg(TBSONStream& stream, int32_t opCode) {
  // Ids rise with each message. ReadNow depends on this to tell a late reply to an earlier request
  // from a reply that cannot belong here.
  const int id = ++FRequestId;
  // Streams are reused, so documents still unread in a cursor's stream are lost once a new message
  // is begun in it.
  stream.Clear();
  putInt32(stream, 0);  // length, filled in by SendMsg
  putInt32(stream, id);
  putInt32(stream, 0);  // responseTo
  putInt32(stream, opCode);
  putInt32(stream, 0);  // flags or reserved word
  return id;
}

int TDefaultMongoProvider::BeginMsg(TBSONStream& stream, const std::string& db, const std::string& collection,
                                    int32_t opCode) {
  const std::string fullName = db + "." + collection;
  // A zero byte would end the name early on the wire, and the server would read the rest of it as
  // the fields that follow.
  if (fullName.find('\0') != std::string::npos) {
    throw EIllegalArgumentException("Invalid collection name \"" + fullName.substr(0, fullName.find('\0')) +
                                    "\".");
  }
  const int id = BeginMsg(stream, opCode);
  putCString(stream, fullName);
  return id;
}

void TDefaultMongoProvider::Encode(TBSONStream& stream, const IBSONObject& document) {
  if (!FEncoder) FEncoder = TMongoEncoderFactory::DefaultEncoder();
  // One encoder serves all messages, so it has to be pointed at the current stream each time. A
  // null document is written as an empty one; callers for which that would be wrong must check
  // beforehand.
  FEncoder->SetBuffer(&stream);
  FEncoder->Encode(emptyIfNull(document));
}

void TDefaultMongoProvider::Waited(const std::function<void()>& io) {
  // Without a waiter the work runs directly. It also does when a wait is already under way, as
  // when a reconnection inside SendNow sends its logins, so waits are never nested.
  if (!FWaiter || FWaiting) {
    io();
    return;
  }
  FWaiting = true;
  // The cancel flag is cleared before the socket starts watching it; a flag left over from an
  // earlier wait would stop this one at once.
  FCancel = false;
  FSocket.watchStop(&FCancel);
  struct Done {
    TDefaultMongoProvider& self;
    ~Done() {
      self.FSocket.watchStop(nullptr);
      self.FWaiting = false;
    }
  } done{*this};
  // The waiter gets the work and a callback that requests the stop. A false result is taken as
  // cancelled.
  if (FWaiter(io, [this] { FCancel = true; })) return;
  // A request may be half sent, or its answer still to come: the connection
  // is out of step and ends (the next request connects again when
  // reconnection is on).
  FSocket.close();
  FBroken = true;
  FBrokenBy = kMongoWaitCancelled;
  throw EMongoProviderException(kMongoWaitCancelled);
}

void TDefaultMongoProvider::SendMsg(TBSONStream& stream) {
  Waited([&] { SendNow(stream); });
}

TResponse TDefaultMongoProvider::ReadResponse(TBSONStream& stream, int requestId) {
  TResponse response;
  Waited([&] { response = ReadNow(stream, requestId); });
  return response;
}

void TDefaultMongoProvider::SendNow(TBSONStream& stream) {
  // Connecting here, inside the wait, lets a slow reconnection be cancelled too. Repeated logins
  // take higher ids than the message already built, which does no harm because ReadNow looks for
  // the exact id.
  EnsureConnected();
  // Checked before a byte is sent, so an oversized message leaves the connection usable. The bound
  // also keeps the narrowing to 32 bits below exact.
  const int64_t size = stream.Size();
  if (size > kMaxMessageLength) {
    throw EIllegalArgumentException("The message of " + std::to_string(size) +
                                    " bytes is longer than a server accepts (" +
                                    std::to_string(kMaxMessageLength) + " bytes).");
  }
  uint8_t* bytes = stream.Memory();
  const int32_t length = static_cast<int32_t>(size);
  // Fills in the length that BeginMsg left as 0; it counts the whole message, these four bytes
  // included.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(length) >> (8 * i));
  try {
    FSocket.writeAll(bytes, static_cast<size_t>(size));
  } catch (const ESocketError& e) {
    Fail(std::make_exception_ptr(EMongoProviderException(e.what())));
  }
}

// Returns only when all count bytes have arrived, however many reads that takes; every failure
// goes through Fail and ends the connection. The body flag only chooses the error for a connection
// the server closed: aborted inside a reply, invalid before one.
void TDefaultMongoProvider::ReceiveBuf(uint8_t* buffer, size_t count, int requestId, bool body) {
  while (count > 0) {
    size_t n = 0;
    // Taken anew for each read, so the time-out limits the silence between pieces and not the
    // duration of a whole answer.
    const auto start = std::chrono::steady_clock::now();
    try {
      n = FSocket.readSome(buffer, count < kReceiveChunk ? count : kReceiveChunk);
    } catch (const ESocketError& e) {
      // The answer time-out ran out (rather than the system finding the
      // server gone, which is a time-out of its own kind and says so).
      const auto waited = std::chrono::steady_clock::now() - start;
      // With a time-out of 10000 ms, a time-out error after at least 9000 ms counts as the server
      // not answering; an earlier one is reported with its own text.
      if (e.kind() == ESocketError::Kind::Timeout && FReadTimeoutMs > 0 &&
          waited >= std::chrono::milliseconds(FReadTimeoutMs) * 9 / 10) {
        Fail(std::make_exception_ptr(EMongoProviderException(noAnswerText(
            "The MongoDB server \"" + FHost + ":" + std::to_string(FPort) + "\"", FReadTimeoutMs))));
      }
      if (e.kind() != ESocketError::Kind::Closed)
        Fail(std::make_exception_ptr(EMongoProviderException(e.what())));
      if (body) {
        Fail(std::make_exception_ptr(
            EMongoReponseAborted("Response aborted for requestId " + quoted(requestId) + ".")));
      }
      Fail(invalidResponse(requestId));
    }
    buffer += n;
    count -= n;
  }
}

TResponse TDefaultMongoProvider::ReadNow(TBSONStream& stream, int requestId) {
  EnsureConnected();
  for (;;) {
    // Twelve bytes hold the length, the reply's own id and the id it answers, enough to decide
    // whether the rest is wanted.
    uint8_t prefix[12];
    ReceiveBuf(prefix, sizeof prefix, requestId, false);
    const int32_t length = getInt32(prefix);
    const int32_t responseTo = getInt32(prefix + 8);
    // Checked before the length is used to size the stream, so a damaged length cannot cause a
    // huge allocation.
    if (length < kReplyHeaderLength || length > kMaxMessageLength) Fail(invalidResponse(requestId));
    // While waiting for request 12, a reply to 9 is drained and the loop reads on, but one to 0 or
    // to 15 means the connection is out of step.
    if (responseTo != requestId) {
      // The reply to an earlier request nobody waited for: drop it whole.
      if (responseTo <= 0 || responseTo > requestId) Fail(invalidResponse(requestId));
      std::vector<uint8_t> drop(kReceiveChunk);
      // The prefix has already been read: of a reply of 100 bytes, 88 are left to drain.
      size_t rest = static_cast<size_t>(length) - sizeof prefix;
      while (rest > 0) {
        const size_t n = rest < drop.size() ? rest : drop.size();
        ReceiveBuf(drop.data(), n, requestId, true);
        rest -= n;
      }
      continue;
    }
    stream.SetSize(length);
    uint8_t* bytes = stream.Memory();
    // The prefix is put back in front so that the offsets below count from the start of the
    // message.
    std::memcpy(bytes, prefix, sizeof prefix);
    ReceiveBuf(bytes + sizeof prefix, static_cast<size_t>(length) - sizeof prefix, requestId, true);
    bytes = stream.Memory();

    TResponse r;
    r.FLength = length;
    r.FRequestID = getInt32(bytes + 4);
    r.FResponseTo = responseTo;
    r.FOpCode = getInt32(bytes + 12);
    r.FFlags = getInt32(bytes + 16);
    r.FCursorId = getInt64(bytes + 20);
    r.FStartingFrom = getInt32(bytes + 28);
    r.FNumberReturned = getInt32(bytes + 32);
    // Every announced document must lie whole inside the reply, and nothing
    // may follow the last one.
    if (r.FOpCode != OP_REPLY || r.FNumberReturned < 0) Fail(invalidResponse(requestId));
    // A reply of 58 bytes with one document of 22 bytes passes, since 36 + 22 = 58. The position
    // is 64 bits wide, so adding a damaged length cannot overflow before the comparison.
    int64_t pos = kReplyHeaderLength;
    for (int32_t i = 0; i < r.FNumberReturned; ++i) {
      if (pos + 5 > length) Fail(invalidResponse(requestId));
      const int32_t docLength = getInt32(bytes + pos);
      if (docLength < 5 || pos + docLength > length || bytes[pos + docLength - 1] != 0) {
        Fail(invalidResponse(requestId));
      }
      pos += docLength;
    }
    if (pos != length) Fail(invalidResponse(requestId));
    // Decoding starts here, both in FindOne and in a cursor's Next.
    stream.SetPosition(kReplyHeaderLength);
    return r;
  }
}

// ------------------------------------------------------------------ queries and commands

IBSONObject TDefaultMongoProvider::FindOne(const std::string& db, const std::string& collection) {
  return FindOne(db, collection, nullptr, nullptr);
}

IBSONObject TDefaultMongoProvider::FindOne(const std::string& db, const std::string& collection,
                                           const IBSONObject& query) {
  return FindOne(db, collection, query, nullptr);
}

IBSONObject TDefaultMongoProvider::FindOne(const std::string& db, const std::string& collection,
                                           const IBSONObject& query, const IBSONObject& fields) {
  TBSONStream stream;
  const int id = BeginMsg(stream, db, collection, OP_QUERY);
  putInt32(stream, 0);  // numberToSkip
  // Asking for exactly 1 makes the server close its cursor after the reply, so there is none to
  // kill.
  putInt32(stream, 1);  // numberToReturn
  Encode(stream, query);
  if (fields && fields->Count() > 0) Encode(stream, fields);
  SendMsg(stream);
  const TResponse r = ReadResponse(stream, id);
  // Null means that nothing matched; a failure raises instead.
  if (r.FNumberReturned == 0) return nullptr;
  if (!FDecoder) FDecoder = TMongoDecoderFactory::DefaultDecoder();
  return FDecoder->Decode(stream);
}

// A command is a query on the pseudo collection "$cmd". A refusal by the server is not raised
// here: it stands in the result, and the caller decides whether to call RaiseOnError.
ICommandResult TDefaultMongoProvider::RunCommand(const std::string& db, const IBSONObject& command) {
  IBSONObject reply = FindOne(db, "$cmd", command);
  if (!reply) throw EMongoProviderException("The server sent no answer to the command on \"" + db + "\".");
  ICommandResult result = TCommandResult::Create();
  result->PutAll(reply);
  return result;
}

ICommandResult TDefaultMongoProvider::GetLastError(const std::string& db, int requestId) {
  // The server remembers only the connection's latest operation. If write 7 was followed by
  // request 8, the error of 7 can no longer be fetched and the result is null; an id of 0 skips
  // this check.
  if (requestId > 0 && requestId != FRequestId.load()) return nullptr;
  return RunCommand(db, TBSONObject::NewFrom("getlasterror", 1));
}

void TDefaultMongoProvider::Logout(const std::string& db) {
  RunCommand(db, TBSONObject::NewFrom("logout", 1));
}

IBSONObject TDefaultMongoProvider::OpenQuery(TBSONStream& stream, const std::string& db,
                                             const std::string& collection, const IBSONObject& query,
                                             const IBSONObject& fields, int skip, int batchSize) {
  // The caller's stream carries the request and then the reply, whose documents stay in it for the
  // caller to decode. The answer holds only the numbers needed to go on.
  const int id = BeginMsg(stream, db, collection, OP_QUERY);
  putInt32(stream, skip);
  putInt32(stream, batchSize);
  Encode(stream, query);
  if (fields && fields->Count() > 0) Encode(stream, fields);
  SendMsg(stream);
  const TResponse r = ReadResponse(stream, id);
  IBSONObject answer = TBSONObject::Create();
  answer->Put("requestId", id);
  answer->Put("numberReturned", r.FNumberReturned);
  answer->Put("cursorId", static_cast<int64_t>(r.FCursorId));
  return answer;
}

IBSONObject TDefaultMongoProvider::HasNext(TBSONStream& stream, const std::string& db,
                                           const std::string& collection, int64_t cursorId, int batchSize) {
  bool more = false;
  int32_t returned = 0;
  int64_t nextCursor = 0;
  // An id of 0 means the server has already sent everything, so nothing goes out and the answer
  // says there is no more.
  if (cursorId > 0) {
    const int id = BeginMsg(stream, db, collection, OP_GET_MORE);
    putInt32(stream, batchSize);
    putInt64(stream, cursorId);
    SendMsg(stream);
    const TResponse r = ReadResponse(stream, id);
    // Tested after the whole reply has been read, so the connection stays in step and can still be
    // used.
    if (r.FFlags & kReplyCursorNotFound) throw EMongoException("Query: cursor not found");
    more = r.FNumberReturned != 0;
    returned = r.FNumberReturned;
    nextCursor = r.FCursorId;
  }
  IBSONObject answer = TBSONObject::Create();
  answer->Put("requestId", FRequestId.load());
  answer->Put("hasNext", more);
  answer->Put("numberReturned", returned);
  answer->Put("cursorId", static_cast<int64_t>(nextCursor));
  return answer;
}

void TDefaultMongoProvider::KillCursor(int64_t cursorId) { KillCursors({cursorId}); }

void TDefaultMongoProvider::KillCursors(const std::vector<int64_t>& cursorIds) {
  size_t i = 0;
  while (i < cursorIds.size()) {
    // At most two ids go into one message: five ids make messages of 2, 2 and 1, and an empty list
    // sends nothing.
    const size_t n = cursorIds.size() - i < 2 ? cursorIds.size() - i : 2;
    TBSONStream stream;
    BeginMsg(stream, OP_KILL_CURSORS);
    putInt32(stream, static_cast<int32_t>(n));
    for (size_t k = 0; k < n; ++k) putInt64(stream, cursorIds[i + k]);
    SendMsg(stream);
    i += n;
  }
}

// ------------------------------------------------------------------ writes

IWriteResult TDefaultMongoProvider::Write(TBSONStream& stream, const std::string& db, int requestId) {
  // These messages are not answered, so a return from here means sent and not carried out; the
  // write result is given what it needs to ask for the error. shared_from_this requires that the
  // provider is held by a shared_ptr, as Create arranges.
  SendMsg(stream);
  return TWriteResult::Create(shared_from_this(), db, requestId);
}

IWriteResult TDefaultMongoProvider::Insert(const std::string& db, const std::string& collection,
                                           const IBSONObject& document) {
  return Insert(db, collection, std::vector<IBSONObject>{document});
}

IWriteResult TDefaultMongoProvider::Insert(const std::string& db, const std::string& collection,
                                           const std::vector<IBSONObject>& documents) {
  TBSONStream stream;
  const int id = BeginMsg(stream, db, collection, OP_INSERT);
  for (const IBSONObject& doc : documents) {
    // Encode would turn a null into an empty document and store that. The documents share one
    // message, so an error here stops the whole group before anything is sent.
    if (!doc) throw EIllegalArgumentException("Cannot insert a missing document.");
    Encode(stream, doc);
  }
  return Write(stream, db, id);
}

IWriteResult TDefaultMongoProvider::Update(const std::string& db, const std::string& collection,
                                           const IBSONObject& query, const IBSONObject& document) {
  return Update(db, collection, query, document, false, false);
}

IWriteResult TDefaultMongoProvider::UpdateMulti(const std::string& db, const std::string& collection,
                                                const IBSONObject& query, const IBSONObject& document) {
  return Update(db, collection, query, document, false, true);
}

IWriteResult TDefaultMongoProvider::Update(const std::string& db, const std::string& collection,
                                           const IBSONObject& query, const IBSONObject& document, bool upsert,
                                           bool multi) {
  // A null written as an empty document would replace the matched document's contents with
  // nothing.
  if (!document) throw EIllegalArgumentException("Cannot update with a missing document.");
  TBSONStream stream;
  const int id = BeginMsg(stream, db, collection, OP_UPDATE);
  // Bit 0 is upsert and bit 1 is multi, so both together give 3.
  putInt32(stream, (upsert ? 1 : 0) + (multi ? 2 : 0));
  Encode(stream, query && query->HasOid() ? TBSONObjectQueryHelper::NewFilterOid(query) : query);
  Encode(stream, document);
  return Write(stream, db, id);
}

IWriteResult TDefaultMongoProvider::Remove(const std::string& db, const std::string& collection,
                                           const IBSONObject& selector) {
  TBSONStream stream;
  const int id = BeginMsg(stream, db, collection, OP_DELETE);
  // A selector with an id removes at most one document, by the filter made from it. Without an id
  // every match goes, and a null selector, sent as an empty document, empties the collection.
  const bool single = selector && selector->HasOid();
  putInt32(stream, single ? 1 : 0);
  Encode(stream, single ? TBSONObjectQueryHelper::NewFilterOid(selector) : selector);
  return Write(stream, db, id);
}

IWriteResult TDefaultMongoProvider::CreateIndex(const std::string& db, const std::string& collection,
                                                const IBSONObject& keyFields, const std::string& indexName) {
  // An index is made by inserting its description into system.indexes, so a refusal shows only in
  // the write result, as with any other insert.
  IBSONObject spec = TBSONObject::Create();
  spec->Put("name", indexName);
  spec->Put("ns", db + "." + collection);
  spec->Put("key", emptyIfNull(keyFields));
  return Insert(db, "system.indexes", spec);
}

// ------------------------------------------------------------------ login

bool TDefaultMongoProvider::Authenticate(const std::string& db, const std::string& userName,
                                         const std::string& password, const std::string& mechanism) {
  // A login that raises leaves FLogins untouched, so an earlier login for the database is still
  // the one repeated on reconnecting.
  const bool ok = Login(db, userName, password, mechanism);
  if (ok) {
    // One login is kept per database; a newer one replaces it and moves to the end of the order in
    // which they are repeated.
    std::erase_if(FLogins, [&db](const TLogin& l) { return l.db == db; });
    FLogins.push_back({db, userName, password, mechanism});
  }
  return ok;
}

bool TDefaultMongoProvider::Login(const std::string& db, const std::string& userName, const std::string& password,
                                  const std::string& mechanism) {
  // Every mechanism other than exactly "SCRAM-SHA-1", an empty one included, takes the older nonce
  // login.
  if (mechanism != "SCRAM-SHA-1") {
    ICommandResult nonceReply = RunCommand(db, TBSONObject::NewFrom("getnonce", 1));
    nonceReply->RaiseOnError();
    const std::string nonce = nonceReply->GetItems("nonce")->GetAsString();
    IBSONObject command = TBSONObject::Create();
    command->Put("authenticate", 1);
    command->Put("user", userName);
    command->Put("nonce", nonce);
    // The key mixes the server's one-time nonce with the password digest, so neither the password
    // nor its digest is sent, and a key does not fit another nonce.
    command->Put("key", md5HexUtf8(nonce + userName + TMongoUtils::MakeHash(userName, password)));
    ICommandResult reply = RunCommand(db, command);
    const bool ok = reply->Ok();
    reply->RaiseOnError();
    return ok;
  }

  // One client object must see the whole exchange, since each message depends on those before it:
  // its first message, the server's challenge, the proof, then the server's final message.
  detail::ScramSha1Client scram(userName, password, detail::scramClientNonce());
  IBSONObject start = TBSONObject::Create();
  start->Put("saslStart", 1);
  start->Put("mechanism", "SCRAM-SHA-1");
  start->Put("payload", detail::base64OneLine(scram.clientFirstMessage()));
  ICommandResult reply = RunCommand(db, start);
  reply->RaiseOnError();

  const std::string clientFinal = scram.clientFinalMessage(payloadOf(reply));
  IBSONObject next = TBSONObject::Create();
  next->Put("saslContinue", 1);
  next->Put("conversationId", 1);
  next->Put("payload", detail::base64OneLine(clientFinal));
  reply = RunCommand(db, next);
  reply->RaiseOnError();
  // In SCRAM the server's final message carries its own signature, by which it shows that it knows
  // the user's credentials too.
  scram.verifyServerFinal(payloadOf(reply));

  // A third round trip closes the conversation, and the "done" of its reply is the result of the
  // login.
  IBSONObject finish = TBSONObject::Create();
  finish->Put("saslContinue", 1);
  finish->Put("conversationId", 1);
  finish->Put("payload", "");
  reply = RunCommand(db, finish);
  const bool done = reply->GetItems("done")->GetAsBoolean();
  reply->RaiseOnError();
  return done;
}
