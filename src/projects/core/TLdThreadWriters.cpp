// The load worker's target writers: how one mapped record is stored in each
// kind of target, and how a MongoDB batch is counted once the server has
// answered for it.

#include <thrift/transport/TBufferTransports.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "access/bson/BSONArray.h"
#include "access/bson/BSONBinary.h"
#include "access/bson/BSONCode.h"
#include "access/bson/BSONDBRef.h"
#include "access/bson/BSONObject.h"
#include "access/bson/BSONObjectId.h"
#include "access/bson/BSONRegEx.h"
#include "access/bson/BSONSymbol.h"
#include "access/bson/BSONTimeStamp.h"
#include "access/bson/BSONTypes.h"
#include "access/bson/Base64.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/JsonNumberText.h"
#include "access/bson/MongoException.h"
#include "access/bson/ReadableJsonLayout.h"
#include "access/bson/RegionalFormat.h"
#include "access/connect/ConnectCommon.h"
#include "access/connect/Connectors.h"
#include "access/couch/CouchDBHelpers.h"
#include "access/couch/CouchException.h"
#include "access/couch/CouchbaseClient.h"
#include "access/couch/CouchbaseHelpers.h"
#include "access/mongo/CommandResult.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "access/mongo/MongoDBCursor.h"
#include "access/mongo/WriteResult.h"
#include "access/thrift/RowReadBack.h"
#include "access/thrift/RowWriters.h"
#include "access/thrift/TAnswerSocket.h"
#include "access/thrift/TCassandraConnection.h"
#include "hbase/Hbase.h"
#include "platform/http/SslHttpCli.h"
#include "platform/net/TcpSocket.h"
#include "platform/oracle/TOraQuery.h"
#include "platform/oracle/TOraSQL.h"
#include "platform/oracle/TOraSession.h"
#include "projects/core/TLdThread.h"
#include "shell/core/GridConversions.h"

using json = nlohmann::ordered_json;
using connect_detail::trim;

namespace {

std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The text with every occurrence of `what` removed, letter case ignored.
std::string removeAllNoCase(const std::string& text, const std::string& what) {
  const std::string l = lowerAscii(text), w = lowerAscii(what);
  std::string out;
  size_t from = 0;
  for (;;) {
    const size_t at = l.find(w, from);
    out += text.substr(from, at == std::string::npos ? std::string::npos : at - from);
    if (at == std::string::npos) return out;
    from = at + w.size();
  }
}

// "&quot;" for each double quote (blank texts stay as they are).
std::string quotesEscaped(const std::string& text) {
  const Variant escaped = escapeQuotes(Variant(text));
  return escaped.isNull() ? text : escaped.asString();
}

json itemFileJson(const TBSONItem& item);

json documentFileJson(const TBSONObject& doc) {
  json out = json::object();
  for (int i = 0; i < doc.Count(); ++i) {
    const TBSONItem* item = doc.GetItem(i);
    out[item->Name()] = itemFileJson(*item);
  }
  return out;
}

// A value as the JSON-file source reads it back: numbers at full precision,
// texts with "&quot;" for double quotes, binary as "&base64;" text, a DBRef
// as its {"$ref", "$id", "$db"} object, date-times in the regional format;
// symbols, code and regular expressions as their text and timestamps as
// their time, as the readable JSON text shows them; NaN and the infinities
// as the texts "NaN", "Infinity" and "-Infinity".
json itemFileJson(const TBSONItem& item) {
  const Variant& v = item.Value();
  if (auto a = variantAs<TBSONArray>(v)) {
    json list = json::array();
    for (int i = 0; i < a->Count(); ++i) list.push_back(itemFileJson(*a->GetItem(i)));
    return list;
  }
  if (auto r = variantAs<TBSONDBRef>(v)) {
    json ref = json::object();
    ref["$ref"] = quotesEscaped(r->GetCollection());
    ref["$id"] = r->GetObjectId() ? r->GetObjectId()->GetOID() : std::string();
    if (!r->GetDB().empty()) ref["$db"] = quotesEscaped(r->GetDB());
    return ref;
  }
  if (auto d = variantAs<TBSONObject>(v)) return documentFileJson(*d);
  if (auto b = variantAs<TBSONBinary>(v)) {
    const TMemoryStream& s = b->GetStream();
    std::string text = "&base64;" + base64Encode(s.Memory(), s.size());
    std::string compact;
    for (char c : text)
      if (c != '\r' && c != '\n') compact += c;
    return compact;
  }
  if (auto o = variantAs<TBSONObjectId>(v)) return o->GetOID();
  // The other values of their own class as the readable JSON text shows
  // them: their text, a timestamp its time.
  if (auto s = variantAs<TBSONSymbol>(v)) return quotesEscaped(s->GetSymbol());
  if (auto c = variantAs<TBSONCode>(v)) return quotesEscaped(c->GetCode());
  if (auto c = variantAs<TBSONCode_W_Scope>(v)) return quotesEscaped(c->GetCode());
  if (auto r = variantAs<TBSONRegEx>(v)) return quotesEscaped(r->GetPattern());
  if (auto t = variantAs<TBSONTimeStamp>(v))
    return dateTimeToStr(unixMillisToDateTime(std::int64_t{t->GetTime()} * 1000));
  switch (item.ValueType()) {
    case bvtNull:
      return nullptr;
    case bvtBoolean:
      return item.GetAsBoolean();
    case bvtInteger:
    case bvtInt64:
      // A double that is a negative zero is typed as the whole number 0:
      // written as that (or as "-0", a whole number too) it would read back
      // without its sign.
      if (!item.HoldsFraction())
        return isNegativeZero(item.Value()) ? jsonNumberText("-0.0") : json(item.GetAsInt64());
      [[fallthrough]];
    case bvtDouble:
      return jsonOfDouble(item.GetAsFloat());
    default:
      return quotesEscaped(item.GetAsString());
  }
}

// A plain Oracle identifier: a letter, then letters, digits, "_", "$" or "#".
bool plainIdentifier(const std::string& name) {
  if (name.empty() || name.size() > 128) return false;
  if (!((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
          c == '#'))
      return false;
  return true;
}

bool plainTableName(const std::string& name) {
  const size_t dot = name.find('.');
  if (dot == std::string::npos) return plainIdentifier(name);
  return plainIdentifier(name.substr(0, dot)) && plainIdentifier(name.substr(dot + 1));
}

// Ends a Couchbase retry wait when the worker is stopped.
class ECouchbaseStopped : public std::runtime_error {
 public:
  ECouchbaseStopped() : std::runtime_error("stopped") {}
};

// A linked document whose outcome is unknown (logged where it was found):
// the record is not sent, and its own outcome is unknown.
struct TLinkedOutcomeUnknown {};

std::string mongoError(const ICommandResult& last) {
  return "Error Code: " + std::to_string(last->GetCode()) + "\r" + "Error Message: " + last->GetErrorMessage();
}

}  // namespace

std::string TLdThread::documentFileText(const IBSONObject& doc) {
  return readableJsonLayout(documentFileJson(*doc));
}

int TLdThread::writeTarget(const IBSONObject& document) {
  const IBSONObject doc = document ? bsonForInsert(document, ignoreNulls) : IBSONObject();
  if (trgDBType == "JSON File") return writeJsonFileTarget(doc);
  if (trgDBType == "MongoDB") return writeMongoDBTarget(doc);
  if (trgDBType == "CouchDB") return writeCouchDBTarget(doc);
  if (trgDBType == "Cassandra") return writeCassandraTarget(doc);
  if (trgDBType == "HBase") return writeHBaseTarget(doc);
  if (trgDBType == "Couchbase") return writeCouchbaseTarget(doc);
  if (trgDBType == "Oracle") return writeOracleTarget(doc);
  throw std::runtime_error("Loading into " + trgDBType + " is not available in this build.");
}

// ------------------------------------------------------------------ JSON file

int TLdThread::writeJsonFileTarget(const IBSONObject& doc) {
  if (!doc) return 0;
  if (!trgFileStr) throw ELdTargetLost("Unable to write to the file " + trgFileName);
  // A text that cannot be made raises: the record is discarded, not stored.
  const std::string text = documentFileText(doc) + "\r";
  const std::streamoff before = trgFileStr->tellp();
  errno = 0;
  trgFileStr->write(text.data(), static_cast<std::streamsize>(text.size()));
  trgFileStr->flush();
  if (*trgFileStr) return 1;
  // A full disk or a size limit: the file is cut back to its last whole
  // record, and nothing more can be written to it.
  const std::string reason = errno ? std::string(": ") + std::strerror(errno) : std::string();
  trgFileStr.reset();
  std::error_code ec;
  if (before >= 0) std::filesystem::resize_file(trgFileName, static_cast<std::uintmax_t>(before), ec);
  throw ELdTargetLost("Unable to write to the file " + trgFileName + reason);
}

// ------------------------------------------------------------------ MongoDB

int TLdThread::writeMongoDBTarget(const IBSONObject& doc) {
  if (!doc || doc->Count() == 0) return 0;
  if (!trgCollection) throw std::runtime_error("No target MongoDB collection.");
  if (!doc->Find("_id")) doc->Put("_id", Variant(TBSONObjectId::NewFrom()));
  FSentDoc = doc;
  try {
    writeLinkedData(doc);
  } catch (const TLinkedOutcomeUnknown&) {
    logRecordKey(doc, true);
    return kUnknown;
  }
  if (bulkCnt < 2) {
    try {
      const IWriteResult result = trgCollection->Insert(doc);
      const ICommandResult last = result ? result->getLastError() : ICommandResult();
      if (last && last->HasError() && !mongoStoredAfterError(doc, last)) {
        logRecordKey(doc, true);
        return kUnknown;
      }
    } catch (const EMongoConnectionFailureException& e) {
      // Not sent: the connection had ended and cannot be made again.
      throw ELdTargetLost(e.what());
    } catch (const EMongoProviderException& e) {
      // Sent, and its answer lost: what the collection holds tells.
      switch (mongoHolds({doc}).front()) {
        case THeld::Yes:
          log("The record was stored before its answer was lost.");
          throw ELdTargetLost(e.what(), ELdTargetLost::TOutcome::Stored);
        case THeld::No:
          throw ELdTargetLost(e.what());
        case THeld::Unknown:
          break;
      }
      log("The outcome of the record is unknown: target MongoDB could not be read after its answer was lost.");
      throw ELdTargetLost(e.what(), ELdTargetLost::TOutcome::Unknown);
    }
    return 1;
  }
  if (insertArray.size() < static_cast<size_t>(bulkCnt)) insertArray.resize(static_cast<size_t>(bulkCnt));
  insertArray[static_cast<size_t>(arrIdx)] = doc;
  ++arrIdx;
  if (arrIdx >= bulkCnt) sendMongoBatch();
  return kInBatch;
}

std::vector<TLdThread::THeld> TLdThread::mongoHolds(const std::vector<IBSONObject>& docs,
                                                    TMongoCollection* collection) {
  const std::optional<std::vector<bool>> stored =
      mongoStoredAsSent(collection ? *collection : *trgCollection, docs);
  if (!stored) {
    log("Unable to read back the documents written.");
    return std::vector<THeld>(docs.size(), THeld::Unknown);
  }
  std::vector<THeld> held;
  for (const bool s : *stored) held.push_back(s ? THeld::Yes : THeld::No);
  return held;
}

bool TLdThread::mongoStoredAfterError(const IBSONObject& doc, const ICommandResult& last,
                                      TMongoCollection* collection) {
  const THeld held = mongoHolds({doc}, collection).front();
  if (held == THeld::Yes) {
    log("The server reported \"" + last->GetErrorMessage() + "\" but the " +
        (collection ? "linked document" : "record") + " is stored.");
    return true;
  }
  // A refusal that cannot be read back stays a refusal; an error that did
  // not say the write was refused leaves it unknown.
  if (held == THeld::No || !last->WriteUnconfirmed()) throw std::runtime_error(mongoError(last));
  log("Load error: " + mongoError(last));
  log("The outcome of the record is unknown: target MongoDB could not be read after the server reported \"" +
      last->GetErrorMessage() + (collection ? "\" for its linked document." : "\"."));
  return false;
}

void TLdThread::sendMongoBatch() {
  if (arrIdx <= 0) return;
  std::vector<IBSONObject> docs(insertArray.begin(), insertArray.begin() + arrIdx);
  arrIdx = 0;
  insertArray.assign(static_cast<size_t>(bulkCnt > 1 ? bulkCnt : 0), IBSONObject());
  std::string error, reported;
  bool lost = false, sent = true;
  try {
    if (!trgCollection) throw std::runtime_error("No target MongoDB collection.");
    const IWriteResult result = trgCollection->Insert(docs);
    const ICommandResult last = result ? result->getLastError() : ICommandResult();
    if (last && last->HasError()) {
      error = mongoError(last);
      reported = last->GetErrorMessage();
    }
  } catch (const EMongoConnectionFailureException& e) {
    error = e.what();
    lost = true;
    sent = false;
  } catch (const EMongoProviderException& e) {
    error = e.what();
    lost = true;
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (error.empty()) {
    currCnt += static_cast<int>(docs.size());
    return;
  }
  // Ask which of the batch's documents the server did store: those count as
  // loaded (each stored document once), the others are discarded. A batch
  // whose answer was lost is read over a connection made again; where that
  // cannot be read, its documents are of unknown outcome.
  const std::vector<THeld> held = sent ? mongoHolds(docs) : std::vector<THeld>(docs.size(), THeld::No);
  if (const auto stored = std::count(held.begin(), held.end(), THeld::Yes);
      !lost && !reported.empty() && stored > 0)
    log("The server reported \"" + reported + "\" but " + std::to_string(stored) + " of the batch's " +
        std::to_string(docs.size()) + " records are stored.");
  for (size_t i = 0; i < docs.size(); ++i) {
    if (held[i] == THeld::Yes) {
      ++currCnt;
      continue;
    }
    ++discCnt;
    if (held[i] == THeld::Unknown) ++unknownCnt;
    // Each record not stored is named by its key, as one written alone is:
    // the server's error names only the record that stopped the batch.
    if (!lost) log("Load error: " + error);
    logRecordKey(docs[i], held[i] == THeld::Unknown);
    disc(documentFileText(docs[i]));
  }
  if (lost) {
    if (std::count(held.begin(), held.end(), THeld::Unknown) > 0)
      log("The outcome of " + std::to_string(std::count(held.begin(), held.end(), THeld::Unknown)) +
          " records is unknown: target MongoDB could not be read after the answer to their batch was lost.");
    throw ELdTargetLost(error, ELdTargetLost::TOutcome::Counted);
  }
}

void TLdThread::writeLinkedData(const IBSONObject& doc) {
  static const std::string kLinked = "$LinkedData$";
  for (int i = doc->Count() - 1; i >= 0; --i) {
    const TBSONItem* item = doc->GetItem(i);
    if (lowerAscii(item->Name()).find(lowerAscii(kLinked)) == std::string::npos) continue;
    const IBSONArray elements = variantAs<TBSONArray>(item->Value());
    if (!elements) continue;
    const std::string itemName = item->Name();
    TMongoCollection* linked = trgDB->GetCollection(getDTbyName(removeAllNoCase(itemName, kLinked)));
    for (int e = 0; e < elements->Count(); ++e) {
      const IBSONObject element = variantAs<TBSONObject>(elements->GetItem(e)->Value());
      if (!element) continue;
      for (int k = element->Count() - 1; k >= 0; --k) {
        const TBSONItem* field = element->GetItem(k);
        if (field->ValueType() == bvtNull) continue;
        std::string text;
        try {
          text = field->GetAsString();
        } catch (const std::exception&) {
          continue;
        }
        if (lowerAscii(text).find("parent.") == std::string::npos) continue;
        const std::string parentField = removeAllNoCase(text, "parent.");
        const std::string name = field->Name();
        element->Remove(name);
        if (const TBSONItem* parentValue = doc->Find(parentField)) element->Put(name, parentValue->Value());
      }
      writeLinkedData(element);
      // An "_id" of its own before it is sent, so that it can be read back
      // when its answer is lost, as the record itself is.
      if (!element->Find("_id")) element->Put("_id", Variant(TBSONObjectId::NewFrom()));
      try {
        const IWriteResult result = linked->Insert(element);
        const ICommandResult last = result ? result->getLastError() : ICommandResult();
        if (last && last->HasError() && !mongoStoredAfterError(element, last, linked))
          throw TLinkedOutcomeUnknown();
      } catch (const EMongoConnectionFailureException& e) {
        // Not sent: the connection had ended and cannot be made again.
        throw ELdTargetLost(e.what());
      } catch (const EMongoProviderException& e) {
        // Sent, and its answer lost: what the linked collection holds tells.
        switch (mongoHolds({element}, linked).front()) {
          case THeld::Yes:
            log("The linked document was stored before its answer was lost.");
            continue;
          case THeld::No:
            throw ELdTargetLost(e.what());
          case THeld::Unknown:
            break;
        }
        log("The outcome of the record is unknown: target MongoDB could not be read after the answer to its "
            "linked document was lost.");
        throw ELdTargetLost(e.what(), ELdTargetLost::TOutcome::Unknown);
      }
    }
    doc->Remove(itemName);
  }
}

// ------------------------------------------------------------------ CouchDB

int TLdThread::writeCouchDBTarget(const IBSONObject& doc) {
  if (!doc || doc->Count() == 0) return 0;
  if (!trgCli && !trgCliSsl) throw ELdTargetLost("Unable to reconnect to target CouchDB.");
  try {
    importCouchDBDocument(trgCli.get(), trgCliSsl.get(), trgCouchDBDatabase,
                          bsonToJson(doc, TJsonWholeNumbers::AsNumbers));
    return 1;
  } catch (const ECouchOutcomeUnknown& e) {
    // Its answer was lost and it could not be read back: counted as of
    // unknown outcome (and kept in the discard file).
    log("Load error: " + std::string(e.what()));
    return kUnknown;
  } catch (const std::exception& e) {
    const std::string message = e.what();
    if (lowerAscii(message).find("request aborted on timeout") == std::string::npos &&
        message.find("10048") == std::string::npos)
      throw;
    trgCli.reset();
    trgCliSsl.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    std::string error;
    connectCouchDB(trgJSONConn, trgCli, trgCliSsl, false, nullptr, &error);
    if (!trgCli && !trgCliSsl) throw ELdTargetLost("Unable to reconnect to target CouchDB.");
    throw std::runtime_error(message + " Check if discarded data was inserted to CouchDB. Reconnected.");
  }
}

// ------------------------------------------------------------------ Cassandra and HBase

namespace {
// A Cassandra or HBase write. One that got no answer (a time-out, a
// connection that ended while it waited) may have stored the record: the
// row is read back (`readBack`, on the load's connection opened again) and
// the entry ends with the record stored, not stored, or of unknown outcome
// where the row cannot be read; the records after it are not tried. One
// whose connection had ended before it ends the entry with the record not
// stored. A refusal stays the record's own.
template <typename Write, typename ReadBack, typename Log>
auto thriftWrite(const Write& write, const ReadBack& readBack, const Log& log, const std::string& target) {
  try {
    return write();
  } catch (const std::exception& e) {
    const TWriteFailure failure = writeFailureKind(e);
    if (failure == TWriteFailure::Refused) throw;
    if (failure == TWriteFailure::NotSent) throw ELdTargetLost(e.what(), ELdTargetLost::TOutcome::NotStored);
    switch (readBack()) {
      case TRowReadBack::Stored:
        log("The record was stored before its answer was lost.");
        throw ELdTargetLost(e.what(), ELdTargetLost::TOutcome::Stored);
      case TRowReadBack::NotStored:
        throw ELdTargetLost(e.what(), ELdTargetLost::TOutcome::NotStored);
      case TRowReadBack::Unknown:
        break;
    }
    log("The outcome of the record is unknown: target " + target +
        " could not be read after its answer was lost.");
    throw ELdTargetLost(e.what(), ELdTargetLost::TOutcome::Unknown);
  }
}

// Runs `read` on a connection that opens again when a time-out or an error
// has closed it (`reconnect` turns that on and off).
template <typename Reconnect, typename Read>
TRowReadBack readBackReconnecting(const Reconnect& reconnect, const Read& read) {
  reconnect(true);
  const TRowReadBack held = read();
  reconnect(false);
  return held;
}
}  // namespace

void TLdThread::prepareCassandraTarget(const std::string& targetName) {
  trgKeySpace.clear();
  trgColFamily.clear();
  const std::string name = trim(targetName);
  const size_t dot = name.find('.');
  if (dot == std::string::npos) throw std::runtime_error("Unable to determine target Cassandra keyspace : " + name);
  const std::string keyspace = trim(name.substr(0, dot)), family = trim(name.substr(dot + 1));
  if (keyspace.empty()) throw std::runtime_error("Unable to determine target Cassandra keyspace : " + name);
  if (family.empty()) throw std::runtime_error("Unable to determine target Cassandra column family : " + name);
  trgKeySpace = keyspace;
  trgColFamily = family;
}

int TLdThread::writeCassandraTarget(const IBSONObject& doc) {
  if (!doc || doc->Count() == 0) return 0;
  if (!trgCasCli) throw std::runtime_error("No target Cassandra connection.");
  // A record of which no item names a column of the table stores nothing:
  // it is discarded, not counted as loaded.
  std::vector<TCassandraSentColumn> sent;
  const int stored = thriftWrite(
      [&] {
        return insertCass(*trgCasCli, trgKeySpace, consLevelWrite, doc, trgColFamily, trgEncoding, &sent);
      },
      [&] {
        if (sent.empty()) return TRowReadBack::Unknown;
        return readBackReconnecting([&](bool on) { trgCasCli->setReconnect(on); },
                                    [&] {
                                      return cassandraRowAsSent(*trgCasCli, trgKeySpace, trgColFamily,
                                                                trgEncoding, consLevelWrite, sent);
                                    });
      },
      [&](const std::string& line) { log(line); }, "Cassandra");
  if (stored != 1)
    throw std::runtime_error("No value of the record could be bound to a column of " + trgKeySpace + "." +
                             trgColFamily + ".");
  return 1;
}

int TLdThread::writeHBaseTarget(const IBSONObject& doc) {
  if (!doc || doc->Count() == 0) return 0;
  if (!trgHbaseCli) throw std::runtime_error("No target HBase connection.");
  // Without "rowkey" or without a column of a known family nothing is
  // written: the record is discarded, not counted as loaded.
  if (!doc->Find("rowkey")) throw std::runtime_error("The record has no \"rowkey\" value.");
  std::string sentKey;
  std::vector<apache::hadoop::hbase::thrift::Mutation> sent;
  const auto reconnect = [&](bool on) {
    if (auto framed = std::dynamic_pointer_cast<apache::thrift::transport::TFramedTransport>(trgTransport))
      if (auto* socket = dynamic_cast<TAnswerSocket*>(framed->getUnderlyingTransport().get()))
        socket->setReconnect(on);
  };
  if (!thriftWrite(
          [&] { return insertHBase(*trgHbaseCli, trgHBaseTable, trgEncoding, doc, &sentKey, &sent); },
          [&] {
            if (sent.empty()) return TRowReadBack::Unknown;
            return readBackReconnecting(
                reconnect, [&] { return hbaseRowAsSent(*trgHbaseCli, trgHBaseTable, sentKey, sent); });
          },
          [&](const std::string& line) { log(line); }, "HBase"))
    throw std::runtime_error("The record has no column of a column family of the table " + trgHBaseTable + ".");
  return 1;
}

// ------------------------------------------------------------------ Couchbase

void TLdThread::prepareCouchbaseTarget(const std::string& bucket, const std::string& saslPassword) {
  trgCouchbaseBucket = trim(bucket);
  THttpCli* cli = trgCli ? trgCli.get() : trgCliSsl.get();
  if (cli) cli->URL = trgCliUrl;
  const int port = bucketDataPort(trgCli.get(), trgCliSsl.get(), trgCouchbaseBucket);
  const std::string host = trim(trgTCPHost);
  if (port == 11211) {
    trgCouchbase.reset();
    // The password exactly as given; a blank one is none.
    const std::string& password = saslPassword;
    if (trim(password).empty())
      throw std::runtime_error("SALS authentication password is not provided for the bucket " + trgCouchbaseBucket);
    trgCouchbase = std::make_unique<Tcouchbaseclient>();
    // An answer that does not come within the time-out ends the connection.
    trgCouchbase->setTimeouts(std::max(dataTimeoutMs, 1), std::max(dataTimeoutMs, 1));
    // Set as they are, not through a server-list line that a ";" or a line
    // break in the password would cut.
    trgCouchbase->setcluster(host, std::to_string(trgSASLPort), trgCouchbaseBucket, password);
    // A server that cannot be reached is reported as such; only a server
    // that answered refused the login.
    if (!trgCouchbase->LogIn() || !trgCouchbase->Auth()) {
      if (!trgCouchbase->LastConnectError().empty()) throw std::runtime_error(trgCouchbase->LastConnectError());
      throw std::runtime_error("Error performing SASL authentication for the bucket " + trgCouchbaseBucket);
    }
    return;
  }
  // A bucket with its own port: the text protocol, without a binary client
  // of an earlier entry.
  trgCouchbase.reset();
  if (!trgTCP) trgTCP = std::make_unique<TcpSocket>();
  if (trgTCP->isConnected()) trgTCP->close();
  // A reply that does not come within the time-out ends the connection: the
  // text protocol's replies carry no request id to tell a late one by.
  trgTCP->setTimeout(std::max(dataTimeoutMs, 1));
  trgDataPort = 0;
  try {
    trgTCP->connect(host, port, 10000);
  } catch (const std::exception&) {
  }
  trgDataPort = port;
  if (!trgTCP->isConnected())
    throw std::runtime_error("Unable to connect to Memcached Couchbase server " + host + ":" + std::to_string(port));
}

int TLdThread::writeCouchbaseTarget(const IBSONObject& doc) {
  if (!doc || doc->Count() == 0) return 0;
  const TBSONItem* id = doc->Find("id");
  if (!id || id->ValueType() == bvtNull) throw std::runtime_error("Unable to find value for id attribute.");
  const std::string key = id->GetAsString();
  // The binary protocol takes keys of 1 to 250 bytes; the text protocol's
  // own check also refuses blanks and control characters.
  if (trgCouchbase && (key.empty() || key.size() > 250))
    throw std::runtime_error("Value with key: " + key + " cannot be stored: a key has 1 to 250 bytes.");
  return insertCouchbase(key, bsonToJson(doc, TJsonWholeNumbers::AsNumbers).dump());
}

bool TLdThread::reconnectCouchbase() {
  try {
    if (trgCouchbase) return trgCouchbase->LogIn() && trgCouchbase->Auth();
    if (!trgTCP || trgDataPort <= 0) return false;
    trgTCP->connect(trim(trgTCPHost), trgDataPort, std::max(dataTimeoutMs, 1));
    return trgTCP->isConnected();
  } catch (const std::exception&) {
    return false;
  }
}

TLdThread::THeld TLdThread::couchbaseHolds(const std::string& key, const std::string& jsonText) {
  try {
    if (trgCouchbase) {
      std::string value;
      const int status = trgCouchbase->Get(key, value);
      if (status == 0) return value == jsonText ? THeld::Yes : THeld::No;
      // Only the server's "no such key" says the record is not there.
      return status == 1 ? THeld::No : THeld::Unknown;
    }
    if (!trgTCP || trgDataPort <= 0 || !memcachedKeyProblem(key, true).empty()) return THeld::Unknown;
    try {
      // Bytes of no request end the connection; the read opens a new one.
      endConnectionWithStrayInput(*trgTCP);
    } catch (const std::exception&) {
    }
    if (!trgTCP->isConnected()) trgTCP->connect(trim(trgTCPHost), trgDataPort, std::max(dataTimeoutMs, 1));
    trgTCP->writeAll("get " + key + "\r\n");
    const std::string head = trgTCP->readLine("\r\n");
    if (head == "END") return THeld::No;
    if (head.rfind("VALUE ", 0) != 0) {
      trgTCP->close();
      return THeld::Unknown;
    }
    const std::size_t lengthAt = head.rfind(' ');
    const std::size_t length = static_cast<std::size_t>(std::stoull(head.substr(lengthAt + 1)));
    const std::string value = trgTCP->readExact(length + 2).substr(0, length);
    if (trgTCP->readLine("\r\n") != "END") {
      trgTCP->close();
      return THeld::Unknown;
    }
    return value == jsonText ? THeld::Yes : THeld::No;
  } catch (const std::exception&) {
    if (trgTCP && !trgCouchbase) trgTCP->close();
    return THeld::Unknown;
  }
}

int TLdThread::insertCouchbase(const std::string& key, const std::string& jsonText) {
  int attempt = 0;  // reconnections tried for this record
  bool answerLost = false;  // a store of the record may have reached the server
  for (;;) {
    std::string message;
    // A store whose answer was lost may have stored the record: the bucket
    // is read over the new connection before the record is sent again, so
    // that what a second store meets (a refusal, a stop in its waits) never
    // tells of a record the first one stored.
    const THeld held = answerLost ? couchbaseHolds(key, jsonText) : THeld::No;
    if (held == THeld::Yes) {
      log("The record was stored before the connection was lost.");
      return 1;
    }
    if (held == THeld::Unknown) {
      message = "the record with key " + key + " could not be read back";
    } else {
      try {
        return storeCouchbaseRecord(key, jsonText);
      } catch (const std::exception& e) {
        // A store the server refused fails the record alone; a connection
        // that is gone (a time-out ends it too) would fail every later record.
        message = e.what();
        const bool lost =
            trgCouchbase ? message == Tcouchbaseclient::ErrorCodeToString(Tcouchbaseclient::kNoServerConnect)
                         : !trgTCP || !trgTCP->isConnected();
        if (!lost) throw;
        // Only a store that went out may have reached the server. One found
        // its connection ended and could not open it again (or log in on
        // it), or (text protocol) found it ended by the server before the
        // command was written: nothing of it was sent, the record is not
        // stored. (An earlier store of it was read back as not stored.)
        answerLost = trgCouchbase ? !trgCouchbase->LastRequestUnsent()
                                  : dynamic_cast<const ECouchOutcomeUnknown*>(&e) != nullptr;
      }
    }
    forceLogWrite = true;
    log("Lost the connection to target Couchbase: " + message);
    // The waits of a store's first repeats, each watched by the stop flag.
    // A record whose store may have reached the server before its answer
    // was lost counts as loaded when the bucket holds it; one never sent
    // is not stored, whatever the bucket can tell.
    for (bool back = false; !back;) {
      if (attempt >= kReconnectAttempts) {
        const std::string message = "Unable to reconnect to target Couchbase after " +
                                    std::to_string(kReconnectAttempts) + " attempts.";
        switch (answerLost ? couchbaseHolds(key, jsonText) : THeld::No) {
          case THeld::Yes:
            log("The record was stored before the connection was lost.");
            throw ELdTargetLost(message, ELdTargetLost::TOutcome::Stored);
          case THeld::No:
            throw ELdTargetLost(message);
          case THeld::Unknown:
            break;
        }
        log("The outcome of the record with key " + key +
            " is unknown: target Couchbase could not be read after the connection was lost.");
        throw ELdTargetLost(message, ELdTargetLost::TOutcome::Unknown);
      }
      const int units = retryWait(++attempt);
      log("Waiting for " + waitSeconds(units) + " seconds timeout.");
      if (!waitWatched(units)) {
        switch (answerLost ? couchbaseHolds(key, jsonText) : THeld::No) {
          case THeld::Yes:
            log("The record was stored before the stop.");
            return 1;
          case THeld::No:
            return kStopped;
          case THeld::Unknown:
            break;
        }
        // Neither stored nor refused as far as anyone here can tell.
        log("The outcome of the record with key " + key +
            " is unknown: target Couchbase could not be read after the stop.");
        return kUnknown;
      }
      log("Attempt # " + std::to_string(attempt) + " of " + std::to_string(kReconnectAttempts) +
          " to reconnect to target Couchbase.");
      back = reconnectCouchbase();
    }
    log("Reconnected to target Couchbase.");
  }
}

int TLdThread::storeCouchbaseRecord(const std::string& key, const std::string& jsonText) {
  forceLogWrite = false;
  int attempt = 0;
  // Each wait is watched every unit, both of its halves, so that a stop
  // ends it within about a second; the server said the record was not
  // stored, so it then counts as skipped.
  const TCouchbaseRetryWait wait = [&](int seconds, const std::string& reason) {
    forceLogWrite = true;
    log("Encountered server error: " + reason);
    log("Waiting for " + waitSeconds(seconds) + " seconds timeout.");
    if (!waitWatched(seconds)) throw ECouchbaseStopped();
    ++attempt;
    log("Attempt # " + std::to_string(attempt) + " of 10 to insert data.");
  };
  try {
    storeCouchbaseDocument(trgTCP.get(), trgCouchbase.get(), jsonText, key, wait);
  } catch (const ECouchbaseStopped&) {
    return kStopped;
  } catch (const std::exception&) {
    forceLogWrite = true;
    throw;
  }
  return 1;
}

// ------------------------------------------------------------------ Oracle

namespace {

// Whether a parameter binds a column that holds text (a LOB included).
bool oraTextColumn(TFieldType type) {
  return type == TFieldType::ftString || type == TFieldType::ftWideString || type == TFieldType::ftMemo ||
         type == TFieldType::ftOraBlob || type == TFieldType::ftOraClob;
}

// The text a column of text takes for a number or a date-time: the one that
// reads back as the value (every digit of a double, "-0", a date-time's
// milliseconds). Neither the regional display text (15 digits, no
// milliseconds, the machine's separators) nor the server's conversion of a
// double or a DATE into text (its date format has no time) keeps them.
std::string oraColumnText(const TBSONItem& item) {
  if (item.Value().isFloat()) return oraValueText(TOraValue{item.GetAsFloat()});
  if (item.ValueType() == bvtDateTime) return oraTimeStampText(item.GetAsDateTime());
  return item.GetAsString();
}

}  // namespace

void TLdThread::getOraInsertSQL(const std::string& tableName, const TLoadMapEntry& entry, std::string& statement,
                                std::unique_ptr<TOraQuery>& probe) {
  statement.clear();
  if (!entry.children.is_array()) return;
  const std::string table = trim(tableName);
  if (!plainTableName(table)) throw std::runtime_error("Invalid Oracle table name: " + table);
  std::string columns;
  for (const json& child : entry.children) {
    if (!child.is_object()) continue;
    const auto target = child.find("target");
    if (target == child.end() || !target->is_string()) continue;
    const std::string column = trim(target->get<std::string>());
    if (column.empty()) continue;
    if (!plainIdentifier(column)) throw std::runtime_error("Invalid Oracle column name: " + column);
    columns += (columns.empty() ? "" : ",") + column;
  }
  if (columns.empty()) return;
  probe = std::make_unique<TOraQuery>(trgOracle.get());
  setOraQueryOptions(*probe);
  probe->setSQL("select " + columns + " from " + table + " where rownum <= 1");
  probe->Open();
  std::string names, values, returning, into;
  for (int i = 0; i < probe->FieldCount(); ++i) {
    const TOraField& field = probe->Fields(i);
    const std::string& name = field.FullName();
    names += name + ",";
    if (field.DataType() == TFieldType::ftOraBlob || field.DataType() == TFieldType::ftOraClob) {
      values += field.DataType() == TFieldType::ftOraBlob ? " empty_blob()," : " empty_clob(),";
      returning += name + ",";
      into += ":" + name + ",";
    } else {
      values += ":" + name + ",";
    }
  }
  auto cut = [](std::string& text) {
    if (!text.empty()) text.pop_back();
  };
  cut(names);
  cut(values);
  cut(returning);
  cut(into);
  if (!returning.empty())
    statement = "begin insert into " + table + " ( " + names + " ) values ( " + values + " ) returning " + returning +
                " into " + into + " ; end;";
  else
    statement = "begin insert into " + table + " ( " + names + " ) values ( " + values + " ); end;";
}

void TLdThread::prepareOracleTarget(const std::string& tableName, const TLoadMapEntry& entry) {
  trgSQL.reset();
  std::string statement;
  std::unique_ptr<TOraQuery> probe;
  getOraInsertSQL(tableName, entry, statement, probe);
  if (statement.empty())
    throw std::runtime_error("Unable to generate SQL insert statement for Oracle table " + trim(tableName));
  trgSQL = std::make_unique<TOraSQL>(trgOracle.get());
  trgSQL->ParamCheck = true;
  trgSQL->NonBlocking = false;
  trgSQL->setSQL(statement);
  for (int i = 0; i < probe->FieldCount(); ++i) {
    const TOraField& field = probe->Fields(i);
    if (TOraParam* param = trgSQL->FindParam(field.FullName())) param->setDataType(field.DataType());
  }
  probe->Close();
}

int TLdThread::writeOracleTarget(const IBSONObject& doc) {
  if (!doc || !trgSQL) return 0;
  TOraParams& params = trgSQL->Params();
  for (int i = 0; i < params.Count(); ++i) params.Items(i).Clear();
  for (int i = 0; i < doc->Count(); ++i) {
    const TBSONItem* item = doc->GetItem(i);
    TOraParam* param = trgSQL->FindParam(item->Name());
    if (!param) continue;
    const Variant& v = item->Value();
    const bool lob = param->DataType() == TFieldType::ftOraBlob || param->DataType() == TFieldType::ftOraClob;
    if (auto b = variantAs<TBSONBinary>(v)) {
      const TMemoryStream& s = b->GetStream();
      param->setAsBlob(std::string(reinterpret_cast<const char*>(s.Memory()), s.size()));
    } else if (auto a = variantAs<TBSONArray>(v)) {
      param->setAsString(a->AsJsonReadable());
    } else if (auto r = variantAs<TBSONDBRef>(v)) {
      param->setAsString(r->GetDB() + "." + r->GetCollection());
    } else if (auto d = variantAs<TBSONObject>(v)) {
      param->setAsString(d->AsJsonReadable());
    } else if (auto t = variantAs<TBSONTimeStamp>(v)) {
      if (lob)
        param->setAsString(dateTimeToStr(unixTimeToDateTime(t->GetTime())));
      else
        param->setAsDateTime(unixTimeToDateTime(t->GetTime()));
    } else if (auto sy = variantAs<TBSONSymbol>(v)) {
      param->setAsString(sy->GetSymbol());
    } else if (auto c = variantAs<TBSONCode>(v)) {
      param->setAsString(c->GetCode());
    } else if (auto c = variantAs<TBSONCode_W_Scope>(v)) {
      param->setAsString(c->GetCode());
    } else if (auto re = variantAs<TBSONRegEx>(v)) {
      param->setAsString(re->GetPattern());
    } else if (lob) {
      if (item->ValueType() != bvtNull) param->setAsString(oraColumnText(*item));
    } else if (oraTextColumn(param->DataType()) &&
               (item->Value().isFloat() || item->ValueType() == bvtDateTime)) {
      param->setAsString(oraColumnText(*item));
    } else {
      switch (item->ValueType()) {
        case bvtNull:
          break;
        case bvtBoolean:
          param->setAsBoolean(item->GetAsBoolean());
          break;
        case bvtInteger:
        case bvtInt64:
          if (!item->HoldsFraction()) {
            param->setAsInteger(item->GetAsInt64());
            break;
          }
          [[fallthrough]];
        case bvtDouble:
          param->setAsFloat(item->GetAsFloat());
          break;
        case bvtDateTime:
          param->setAsDateTime(item->GetAsDateTime());
          break;
        default:
          param->setAsString(item->GetAsString());
      }
    }
  }
  // A connection that ended while the insert waited for its answer leaves
  // the record's outcome unknown (the session commits each statement it
  // carries out); one that had ended before leaves it not stored. Either
  // way the records after it cannot be written.
  try {
    trgSQL->Execute();
  } catch (const EOraError& e) {
    // A stop ended the wait for the insert's answer: the insert may still
    // be carried out (and committed) by the server.
    if (term && dynamic_cast<const EOraCancelled*>(&e)) {
      log("The outcome of the record is unknown: target Oracle had not answered when the load was stopped.");
      throw ELdTargetLost(e.what(), ELdTargetLost::TOutcome::Unknown);
    }
    switch (oraConnectionLoss(e)) {
      case TOraConnectionLoss::AnswerLost:
        throw ELdTargetLost(e.what(), ELdTargetLost::TOutcome::Unknown);
      case TOraConnectionLoss::NotConnected:
        throw ELdTargetLost(e.what(), ELdTargetLost::TOutcome::NotStored);
      case TOraConnectionLoss::None:
        throw;
    }
  }
  ++commitCount;
  if (fetchLimit > 0 && commitCount >= fetchLimit) {
    commitCount = 0;
    try {
      trgOracle->Commit();
    } catch (const std::exception& e) {
      // The insert was answered and committed with it: the record is
      // stored whatever became of this commit.
      throw ELdTargetLost(e.what(), ELdTargetLost::TOutcome::Stored);
    }
  }
  return 1;
}
