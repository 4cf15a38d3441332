#include "projects/core/TLdThread.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TTransport.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

#include "access/bson/BSONBinary.h"
#include "access/bson/BSONObject.h"
#include "access/bson/BSONObjectId.h"
#include "access/bson/Base64.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/JsonParse.h"
#include "access/bson/MongoException.h"
#include "access/bson/RegionalFormat.h"
#include "access/connect/ConnectCommon.h"
#include "access/connect/Connectors.h"
#include "access/couch/CouchDBHelpers.h"
#include "access/couch/CouchText.h"
#include "access/couch/CouchbaseClient.h"
#include "access/couch/CouchbaseHelpers.h"
#include "access/couch/HttpHelpers.h"
#include "access/mongo/CommandResult.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "access/mongo/MongoDBCursor.h"
#include "access/mongo/MongoProvider.h"
#include "access/mongo/WriteResult.h"
#include "access/thrift/CassandraHelpers.h"
#include "access/thrift/HBaseHelpers.h"
#include "access/thrift/TCassandraConnection.h"
#include "access/thrift/TextEncoder.h"
#include "hbase/Hbase.h"
#include "platform/grid/GridModel.h"
#include "platform/http/SslHttpCli.h"
#include "platform/net/TcpSocket.h"
#include "platform/oracle/TOraQuery.h"
#include "platform/oracle/TOraSQL.h"
#include "platform/oracle/TOraSession.h"
#include "projects/core/JsonSourceReader.h"
#include "projects/core/OracleQuery.h"
#include "projects/core/RowCount.h"
#include "shell/core/CellTyping.h"
#include "shell/core/FileHelpers.h"
#include "shell/core/GridConversions.h"
#include "shell/core/JSONText.h"
#include "shell/core/Settings.h"

namespace hb = apache::hadoop::hbase::thrift;
using json = nlohmann::ordered_json;
using connect_detail::lower;
using connect_detail::trim;

namespace {

const std::string kHyphens(51, '-');

// A read the stop command cut short: the row it stands on is not the
// worker's to load, and the rest of the entry stays unread.
class ELdReadStopped : public std::runtime_error {
 public:
  ELdReadStopped() : std::runtime_error("stopped") {}
};

// Requests of one view page before the entry gives up: the first and one
// after each of the waits of a reconnection.
constexpr int kViewPageAttempts = 1 + TLdThread::kReconnectAttempts;

// A view's error text with one "Error: " in front.
std::string viewError(const std::string& error) {
  return error.rfind("Error: ", 0) == 0 ? error : "Error: " + error;
}

// A view page request that failed: no record was read, so nothing is
// counted; the next call asks for the page again.
class ELdPageFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The worker's share of the entry holds no record: the source has none, or
// fewer than the records before the share (some were removed after the
// count). Nothing of the entry is left for this worker to read; it goes on
// with the next entry.
class ELdShareEmpty : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

TDateTime localNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm t{};
  localtime_r(&ts.tv_sec, &t);
  return encodeDateTime(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                        static_cast<int>(ts.tv_nsec / 1000000));
}

std::string nowText() { return dateTimeToStr(localNow()); }

// A member as trimmed text: strings as they are, other values in their JSON
// form, a missing member or null as empty text.
std::string memberText(const json* object, const char* key) {
  if (!object || !object->is_object()) return {};
  auto it = object->find(key);
  if (it == object->end() || it->is_null()) return {};
  return trim(it->is_string() ? it->get<std::string>() : it->dump());
}

std::string prefixed(const std::string& prefix, const std::string& name) {
  return prefix.empty() ? name : prefix + "." + name;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\r\n";
    out += lines[i];
  }
  return out;
}

std::string errorText(const std::exception& e) { return e.what(); }

// A JSON scalar as the variant putBsonValue types.
Variant scalarOf(const json& value) {
  if (value.is_boolean()) return Variant(value.get<bool>());
  if (value.is_number_integer()) return Variant(value.get<long long>());
  if (value.is_number()) return Variant(value.get<double>());
  if (value.is_string()) return Variant(value.get<std::string>());
  return Variant::Null();
}

// A parsed JSON object as an embedded document, a list as an array; false
// for any other value (nothing is put).
bool putJsonContainer(const IBSONObject& doc, const std::string& name, const json& parsed) {
  if (parsed.is_object())
    doc->PutExact(name, Variant(jsonToBson(parsed, true)));
  else if (parsed.is_array())
    doc->PutExact(name, Variant(jsonListToBson(parsed, true)));
  else
    return false;
  return true;
}

// A Cassandra or HBase value text as a member: JSON-looking text as an
// embedded document, an array or a typed value; other text typed.
void putTypedText(const IBSONObject& doc, const std::string& name, const std::string& text) {
  std::optional<json> unused;
  if (!isJSONText(Variant(text), unused, false)) {
    putExactBsonValue(doc, name, Variant(text), true);
    return;
  }
  const json parsed = parseJsonText(text);
  if (parsed.is_discarded())
    doc->PutExact(name, escapeQuotes(Variant(text)));
  else if (!putJsonContainer(doc, name, parsed))
    putExactBsonValue(doc, name, scalarOf(parsed), true);
}

// A text, varchar or ascii column's value: a JSON object or list it spells
// as an embedded document or array, any other text as the text read, never
// read again by the rules for typed text ("MinKey", a braced GUID, "true",
// a control character). A blank text goes the typed way (left out).
void putColumnText(const IBSONObject& doc, const std::string& name, const std::string& text) {
  std::optional<json> unused;
  if (detail::isBlank(text)) {
    putTypedText(doc, name, text);
    return;
  }
  if (isJSONText(Variant(text), unused, false) && putJsonContainer(doc, name, parseJsonText(text))) return;
  doc->PutExact(name, Variant::storedText(text));
}

// A column's text as the load reads it: a double or float by the shortest
// text that reads back as the very value (its display text keeps six
// decimals: 1e-7 would be 0,00), any other column by its display text.
std::string cassandraValueText(const ICqlRow& row, const std::string& name, TTextEncoding encoding,
                               const std::string& type, int fieldWidth) {
  if (type == "double" || type == "float")
    if (const cassandra::Column* column = findCqlColumn(row, name); column && column->__isset.value)
      if (const Variant exact = exactCqlValue(type, column->value); !exact.isEmpty())
        return cqlExactNumberText(exact);
  return getCqlColumnText(row, name, encoding, type, fieldWidth);
}

// A timestamp column's value as the date-time it holds, every millisecond
// kept (its display text keeps whole seconds); empty for a null.
Variant cassandraDateTime(const ICqlRow& row, const std::string& name) {
  const cassandra::Column* column = findCqlColumn(row, name);
  if (!column || !column->__isset.value || column->value.size() != 8) return Variant();
  uint64_t ms = 0;
  for (const char c : column->value) ms = (ms << 8) | static_cast<unsigned char>(c);
  return Variant::storedDateTime(static_cast<int64_t>(ms));
}

std::string withoutQuotes(std::string text) {
  std::erase(text, '"');
  return text;
}

// Runs every closing step even when one fails.
template <class F>
void guarded(F&& step) {
  try {
    step();
  } catch (...) {
  }
}

}  // namespace

std::string loadNowText() { return nowText(); }

TLdThread::TLdThread()
    : fileReadStep(std::max(1, bufLen.load())),
      waitUnitMs(std::max(1, loadWaitUnitMs.load())),
      dataTimeoutMs(std::max(1, loadReadTimeoutMs.load())) {}

TLdThread::~TLdThread() {
  term = true;
  wait();
}

void TLdThread::start() { FThread = std::thread([this] { Execute(); }); }

void TLdThread::wait() {
  if (FThread.joinable()) FThread.join();
}

// ------------------------------------------------------------------ log hand-over

void TLdThread::log(const std::string& text) {
  if (trim(text).empty() || name.empty()) return;
  std::size_t held = 0;
  {
    std::lock_guard<std::mutex> lock(linesLock);
    logBuf.push_back(nowText() + ": " + name + ": " + text);
    held = logBuf.size();
  }
  // The main thread would do nothing with fewer lines or while stopped:
  // the synchronous call is made only when it hands something over.
  if (!term && held > 1000)
    handOverNow();
  else
    handOverWhenDue();
}

void TLdThread::disc(const std::string& text) {
  if (trim(text).empty()) return;
  std::size_t held = 0;
  {
    std::lock_guard<std::mutex> lock(linesLock);
    dscBuf.push_back(text);
    held = dscBuf.size();
  }
  if (!term && held > 1000)
    handOverNow();
  else
    handOverWhenDue();
}

bool TLdThread::linesPending() {
  std::lock_guard<std::mutex> lock(linesLock);
  return !logBuf.empty() || !dscBuf.empty();
}

void TLdThread::clearLines() {
  std::lock_guard<std::mutex> lock(linesLock);
  logBuf.clear();
  logShown = 0;
  dscBuf.clear();
}

void TLdThread::handOverWhenDue() {
  {
    std::lock_guard<std::mutex> lock(linesLock);
    if (logBuf.empty() && dscBuf.empty()) return;
    if (std::chrono::steady_clock::now() - lastHandOver < std::chrono::milliseconds(handOverMs)) return;
  }
  forceHandOver();
}

void TLdThread::handOverPending() {
  if (term || threadFinished || !handOver) return;
  std::lock_guard<std::mutex> lock(linesLock);
  if (logBuf.empty() && dscBuf.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastHandOver < std::chrono::milliseconds(handOverMs)) return;
  lastHandOver = now;
  try {
    writeLines();
  } catch (const std::exception&) {
    // The lines stay; the worker's next hand-over writes them or reports why not.
  }
}

void TLdThread::forceHandOver() {
  forceLogWrite = true;
  handOverNow();
}

void TLdThread::handOverNow() {
  if (!handOver) return;
  {
    std::lock_guard<std::mutex> lock(linesLock);
    lastHandOver = std::chrono::steady_clock::now();
  }
  try {
    handOver->synchronize([this] { writeToFiles(); });
  } catch (const std::exception& e) {
    if (filesFailure.empty()) filesFailure = e.what();
  }
}

// Main thread. Each file is written whatever happens to the other; a failed
// write leaves its lines in the buffer for the next hand-over, and the error
// goes back to the worker.
void TLdThread::writeToFiles() {
  std::lock_guard<std::mutex> lock(linesLock);
  if (term && !forceLogWrite) return;
  if (!forceLogWrite && logBuf.size() <= 1000 && dscBuf.size() <= 1000) return;
  forceLogWrite = false;
  writeLines();
}

void TLdThread::writeLines() {
  std::string failure;
  const std::string all = joined(logBuf);
  const std::string logText = trim(all);
  // The lines of a failed hand-over are shown already: the memo takes the
  // block from the first line added since.
  std::size_t shown = 0;
  if (logShown > 0) {
    std::size_t begins = 0;
    for (std::size_t i = 0; i < logShown && i < logBuf.size(); ++i) begins += logBuf[i].size() + 2;
    const std::size_t lead = all.find(logText);  // blanks trimmed off the front
    shown = begins > lead ? std::min(begins - lead, logText.size()) : 0;
  }
  try {
    if (!logText.empty()) handOver->logAgain(logText, shown);
    logBuf.clear();
    logShown = 0;
  } catch (const std::exception& e) {
    failure = e.what();
    // The sink shows a block before it writes it.
    logShown = logBuf.size();
  }
  // Record by record: a discard file that becomes full keeps every record
  // that fitted, whole, and those after it stay for the next hand-over.
  std::size_t handed = 0;
  try {
    for (; handed < dscBuf.size(); ++handed)
      if (!trim(dscBuf[handed]).empty()) handOver->disc(dscBuf[handed]);
  } catch (const std::exception& e) {
    if (failure.empty()) failure = e.what();
  }
  dscBuf.erase(dscBuf.begin(), dscBuf.begin() + static_cast<std::ptrdiff_t>(handed));
  if (!failure.empty()) throw ELdFilesFailed(failure);
}

void TLdThread::updateTotals() {
  if (!handOver || !currMapJson) return;
  const std::size_t entry = static_cast<std::size_t>(currMapJson - lists->mapEntries.data());
  const std::int64_t loaded = currCnt, discarded = discCnt, skipped = skipCnt, rows = viewTotalRows;
  const std::int64_t unknown = unknownCnt;
  handOver->synchronize([&] {
    handOver->addTotals(entry, loaded, discarded, skipped);
    if (unknown > 0) handOver->entryUnknown(entry, unknown);
    if (rows >= 0) handOver->entryRows(entry, rows);
  });
}

void TLdThread::closeEntryCounts() {
  if (!entryCounting) return;
  entryCounting = false;
  guarded([&] { updateTotals(); });
  currCntTotal += currCnt;
  discCntTotal += discCnt;
  skipCntTotal += skipCnt;
  currCnt = 0;
  discCnt = 0;
  skipCnt = 0;
  unknownCnt = 0;
}

void TLdThread::reportStopped(std::size_t entry, bool entryDone) {
  if (!handOver || !lists) return;
  const std::int64_t bytes = srcDBType == "JSON File" ? std::int64_t{currPos} : -1;
  for (std::size_t e = entryDone ? entry + 1 : entry; e < lists->mapEntries.size(); ++e)
    guarded([&] { handOver->synchronize([&] { handOver->entryStopped(e, e == entry ? bytes : -1); }); });
}

void TLdThread::reportShort(std::size_t first, bool certain, bool laterEntries) {
  if (!handOver || !lists) return;
  const std::size_t end =
      laterEntries ? lists->mapEntries.size() : std::min(first + 1, lists->mapEntries.size());
  const std::int64_t bytes = srcDBType == "JSON File" ? std::int64_t{currPos} : -1;
  for (std::size_t entry = first; entry < end; ++entry)
    handOver->synchronize([&] { handOver->entryShort(entry, certain, bytes); });
}

// ------------------------------------------------------------------ run loop

void TLdThread::Execute() {
  clearLines();
  bool loggedIn = true;
  currMapJsonId = 0;
  currCntTotal = 0;
  discCntTotal = 0;
  skipCntTotal = 0;
  try {
    log("Load operation started at " + nowText());
    log("Initializing source and target database connections.");
    initConnections();
    log("Successfully connected to source and target databases.");
    forceHandOver();
  } catch (const std::exception& e) {
    if (!oracleStopped(e)) {
      guarded([&] {
        log("Initialization error: " + errorText(e));
        forceHandOver();
      });
      entriesDone = true;
      // None of the entries is read by this worker.
      guarded([&] { reportShort(0, false, true); });
      // What was opened before the failure is released too.
      guarded([&] { closeConnections(); });
      clearLines();
      term = true;
      threadFinished = true;
      return;
    }
    // A stop ended the wait of an Oracle log-in: the run ends as one stopped
    // before its first entry, every entry unread.
    loggedIn = false;
    guarded([&] { reportStopped(0, false); });
  }

  if (loggedIn) guarded([&] { runEntries(); });
  entriesDone = true;

  guarded([&] {
    log(std::string(term ? "Load operation cancelled at " : "Load operation finished at ") + nowText());
    const std::int64_t l = currCntTotal, d = discCntTotal, s = skipCntTotal;
    log("Total loaded " + std::to_string(l) + " documents.");
    log("Total discarded " + std::to_string(d) + " documents.");
    log("Total skipped " + std::to_string(s) + " documents.");
    log("Total processed " + std::to_string(l + d + s) + " documents.");
    log(kHyphens);
    forceHandOver();
  });

  guarded([&] { log("Closing database connections..."); });
  guarded([&] { closeConnections(); });
  guarded([&] {
    log("Finished closing database connections...");
    log("Stopped.");
    forceHandOver();
  });
  clearLines();
  if (bulkCnt > 1) insertArray.clear();
  term = true;
  threadFinished = true;
}

void TLdThread::runEntries() {
  for (;;) {
    try {
      currCnt = 0;
      discCnt = 0;
      skipCnt = 0;
      unknownCnt = 0;
      commitCount = 0;
      viewTotalRows = -1;
      currMapJson = loadMapConfig();
      if (!currMapJson) break;
      if (term) {
        // Prepared, not read: this entry and the later ones stay unread.
        reportStopped(static_cast<std::size_t>(currMapJsonId - 1), false);
        break;
      }
      const std::string route =
          trim(currMapJson->source.value_or("")) + " -> " + trim(currMapJson->target);
      log("Loading " + route);
      forceHandOver();

      entryLost = false;
      entryReadAll = false;
      entryCounting = true;
      recordLoop();
      flushBatch();
      // Records the count of the start did not know of (added after it),
      // read by the last worker after its counted share.
      const std::int64_t beyond = std::int64_t{currCnt} + discCnt + skipCnt - rowsToLoad;
      if (entryReadAll && readsToEnd() && beyond > 0 &&
          (srcDBType == "MongoDB" || srcDBType == "Cassandra" || srcDBType == "HBase" ||
           srcDBType == "CouchDB"))
        log("Read " + std::to_string(beyond) +
            " rows/documents more than the count of the start (added to the source after it).");
      if (entryLost || !filesFailure.empty()) reportShort(static_cast<std::size_t>(currMapJsonId - 1), true, false);

      log(std::string(term ? "Cancelled loading " : "Finished loading ") + route);
      const std::int64_t l = currCnt, d = discCnt, s = skipCnt;
      log("Loaded " + std::to_string(l) + " documents.");
      log("Discarded " + std::to_string(d) + " documents.");
      log("Skipped " + std::to_string(s) + " documents.");
      log("Processed " + std::to_string(l + d + s) + " documents.");
      closeEntryCounts();
      // A stop leaves the rest of this entry (unless it was read to its
      // end or lost) and every later entry unread.
      if (term) reportStopped(static_cast<std::size_t>(currMapJsonId - 1), entryReadAll || entryLost);
      const bool filesFine = filesFailure.empty();
      forceHandOver();
      if (!filesFailure.empty()) {
        // The entry's last lines did not reach the files: it ended short,
        // and the worker loads nothing more without its log.
        if (filesFine) reportShort(static_cast<std::size_t>(currMapJsonId - 1), true, false);
        if (currMapJsonId < static_cast<int>(lists->mapEntries.size()))
          reportShort(static_cast<std::size_t>(currMapJsonId), false, true);
        break;
      }
      if (term) break;
    } catch (const std::exception& e) {
      if (oracleStopped(e)) {
        // A stop ended the wait of an Oracle call that prepared the entry
        // (its query, its insert): this entry and the later ones stay unread.
        closeEntryCounts();
        guarded([&] { reportStopped(static_cast<std::size_t>(std::max(currMapJsonId - 1, 0)), false); });
        break;
      }
      // Nothing here may raise past the report: the entry's counts and the
      // word that it ended short reach the main thread whatever the log does.
      const std::string message = errorText(e);
      guarded([&] {
        log("General error occurred: " + message);
        if (srcDBType == "Oracle" && nestedPLSQL && srcQuery) log("Query text: " + srcQuery->SQL());
      });
      const bool stoppedMidEntry = entryCounting;
      closeEntryCounts();
      if (message.find("returns no rows/documents. Skipping") != std::string::npos) continue;
      // A share with no record in it leaves nothing of the entry unread:
      // the worker's shares of the later entries are still its own to read.
      if (dynamic_cast<const ELdShareEmpty*>(&e)) continue;
      // The failed entry (loadMapConfig has moved past it) and every later
      // one are left to the other workers; an entry stopped in the middle
      // of its records did not read them all.
      const std::size_t failed = static_cast<std::size_t>(std::max(currMapJsonId - 1, 0));
      if (stoppedMidEntry) guarded([&] { reportShort(failed, true, false); });
      guarded([&] { reportShort(failed, false, true); });
      break;
    }
  }
}

std::string TLdThread::recordText(const IBSONObject& doc) const {
  if (!doc) return {};
  try {
    return documentFileText(doc);
  } catch (...) {
    return {};
  }
}

void TLdThread::logRecordKey(const IBSONObject& doc, bool unknown) {
  if (!doc) return;
  // The member the target keys its records by: "id" for Couchbase, "_id"
  // (else "id") for the others.
  const std::vector<const char*> names =
      trgDBType == "Couchbase" ? std::vector<const char*>{"id"} : std::vector<const char*>{"_id", "id"};
  for (const char* member : names) {
    const TBSONItem* item = doc->Find(member);
    if (!item || item->ValueType() == bvtNull) continue;
    std::string key;
    try {
      // (An ObjectId as the shell writes it.)
      const IBSONObjectId oid = item->GetAsObjectId();
      key = oid ? oid->ToStringMongo() : item->GetAsString();
    } catch (const std::exception&) {
      continue;
    }
    log((unknown ? "Key of the record whose outcome is unknown: " : "Key of the record not stored: ") + key);
    return;
  }
}

void TLdThread::discardRecord(const std::string& text) {
  log("Error document/row:");
  log(kHyphens);
  log(text.substr(0, 2000) + "...");
  log(kHyphens);
  disc(text);
}

void TLdThread::recordLoop() {
  while (!term) {
    if (!filesFailure.empty()) {
      // Without its log (or its discard file) the load cannot go on.
      log(filesFailure);
      log("The log or discard file cannot be written; loading of this entry ends.");
      break;
    }
    // Lines reach the log within about a second even when a record takes
    // long or logs nothing.
    handOverWhenDue();
    IBSONObject doc;
    FRecordDoc.reset();
    FSentDoc.reset();
    FRecordText.clear();
    try {
      doc = getJsonObj();
    } catch (const ELdReadStopped&) {
      break;
    } catch (const ELdSourceLost& e) {
      // Nothing more can be read: the records not read yet stay unread.
      log("Data retrieval error occurred: " + errorText(e));
      log("The source cannot be read further; loading of this entry ends.");
      entryLost = true;
      break;
    } catch (const ELdPageFailed& e) {
      // The page is asked for again after a wait, as a lost target is.
      log("Data retrieval error occurred: " + errorText(e));
      const int units = retryWait(viewFailures);
      log("Waiting for " + waitSeconds(units) + " seconds timeout.");
      if (!waitWatched(units)) break;
      log("Attempt # " + std::to_string(viewFailures) + " of " + std::to_string(kViewPageAttempts - 1) +
          " to read the page again.");
      continue;
    } catch (const std::exception& e) {
      ++skipCnt;
      log("Data retrieval error occurred: " + errorText(e));
      const std::string text = FRecordDoc ? recordText(FRecordDoc) : FRecordText;
      FRecordDoc.reset();
      if (!text.empty()) {
        discardRecord(text);
        if (term) break;
      }
      continue;
    }
    const IBSONObject read = FRecordDoc;
    FRecordDoc.reset();
    if (!doc) {
      entryReadAll = true;
      break;
    }
    if (doc->Count() == 0) {  // a record that gives an empty document
      ++skipCnt;
      log("Skipped a record that gives an empty document.");
      std::string text = FRecordText;
      if (text.empty()) text = recordText(read ? read : doc);
      if (!text.empty()) discardRecord(text);
      continue;
    }
    try {
      // A record not stored: counted, logged and kept in the discard file.
      const auto skip = [&](const char* why) {
        ++skipCnt;
        log(why);
        const std::string text = recordText(doc);
        if (!text.empty()) discardRecord(text);
      };
      const int stored = insert(doc);
      if (stored == 1) {
        ++currCnt;
      } else if (stored == kUnknown) {
        // Not known to be stored nor known not to be: kept in the discard
        // file, to be loaded again.
        ++discCnt;
        ++unknownCnt;
        const std::string text = recordText(doc);
        if (!text.empty()) disc(text);
      } else if (stored == kStopped) {
        // Not stored: the stop came while it waited to be tried again.
        skip("The record was not stored before the stop.");
      } else if (stored != kInBatch) {  // a batched document counts once its batch is answered
        // Nothing was written for it: it is found in the log and the
        // discard file as every record that is not loaded.
        skip("Skipped a record that gives an empty document.");
      }
    } catch (const ELdTargetLost& e) {
      log("Load error: " + errorText(e));
      if (e.outcome() == ELdTargetLost::TOutcome::Stored) {
        ++currCnt;
      } else if (e.outcome() != ELdTargetLost::TOutcome::Counted) {
        ++discCnt;
        // Of unknown outcome it is kept in the discard file all the same.
        const bool unknown = e.outcome() == ELdTargetLost::TOutcome::Unknown;
        if (unknown) ++unknownCnt;
        logRecordKey(FSentDoc ? FSentDoc : doc, unknown);
        const std::string text = recordText(doc);
        if (!text.empty()) disc(text);
      }
      log("The target cannot be written further; loading of this entry ends.");
      entryLost = true;
      break;
    } catch (const std::exception& e) {
      ++discCnt;
      log("Load error: " + errorText(e));
      logRecordKey(FSentDoc ? FSentDoc : doc);
      const std::string text = recordText(doc);
      if (!text.empty()) disc(text);
      if (term) break;
    }
  }
}

void TLdThread::flushBatch() {
  if (trgDBType != "MongoDB" || bulkCnt <= 1 || arrIdx <= 0) return;
  try {
    sendMongoBatch();
  } catch (const ELdTargetLost& e) {
    // The batch's documents are counted; the entry ends short as one whose
    // target was lost in the middle.
    log("Load error: " + errorText(e));
    log("The target cannot be written further; loading of this entry ends.");
    entryLost = true;
  }
}

// ------------------------------------------------------------------ seams

int TLdThread::insert(const IBSONObject& doc) {
  if (!target) return writeTarget(doc);
  return target->insert(*this, *currMapJson, doc);
}

void TLdThread::prepareTarget(const TLoadMapEntry& entry) {
  if (trgDBType == "JSON File") {
    if (trgFileStr) trgFileStr->seekp(0, std::ios::end);
  } else if (trgDBType == "MongoDB") {
    if (trgDB) trgCollection = trgDB->GetCollection(getDTbyName(entry.target));
  } else if (trgDBType == "HBase") {
    trgHBaseTable = trim(getDTbyName(entry.target));
    trgEncoding = connectionTextEncoding(trgJSONConn);
  } else if (trgDBType == "CouchDB") {
    trgCouchDBDatabase = trim(getDTbyName(entry.target));
  } else if (trgDBType == "Cassandra") {
    prepareCassandraTarget(getDTbyName(entry.target));
  } else if (trgDBType == "Oracle") {
    prepareOracleTarget(getDTbyName(entry.target), entry);
  } else if (trgDBType == "Couchbase") {
    prepareCouchbaseTarget(getDTbyName(entry.target), getSASLPwdByName(entry.target));
  }
}

// ------------------------------------------------------------------ run configuration

const nlohmann::ordered_json* TLdThread::getDSbyName(const std::string& dsName) const {
  const TLoadDataSource* ds = lists ? lists->findDataSource(dsName) : nullptr;
  return ds && ds->datasource.is_object() ? &ds->datasource : nullptr;
}

std::int64_t TLdThread::getDSCountByName(const std::string& dsName) const {
  const TLoadDataSource* ds = lists ? lists->findDataSource(dsName) : nullptr;
  return ds ? static_cast<std::int64_t>(ds->count) : 0;
}

std::string TLdThread::getDTbyName(const std::string& dtName) const {
  const TLoadDataTarget* dt = lists ? lists->findDataTarget(dtName) : nullptr;
  return dt ? trim(dt->datatarget) : std::string();
}

std::string TLdThread::getSASLPwdByName(const std::string& dtName) const {
  const TLoadDataTarget* dt = lists ? lists->findDataTarget(dtName) : nullptr;
  // The bucket password exactly as the project holds it.
  return dt && dt->saslpwd ? *dt->saslpwd : std::string();
}

std::int64_t TLdThread::sourceFileCount() const {
  if (!lists) return -1;
  const TLoadDataSource* ds = lists->dataSources.size() == 1
                                  ? &lists->dataSources.front()
                                  : lists->findDataSource(currMapJson ? currMapJson->source.value_or("") : "");
  return ds ? static_cast<std::int64_t>(ds->count) : -1;
}

int TLdThread::retryWait(int attempt) {
  static constexpr int kWaits[kReconnectAttempts] = {1, 1, 2, 6};
  return kWaits[std::clamp(attempt, 1, kReconnectAttempts) - 1];
}

bool TLdThread::waitWatched(int units) {
  // What led to the wait is in the log before it starts.
  if (linesPending()) forceHandOver();
  const int unit = std::max(1, waitUnitMs);
  for (int step = 0; step < 2 * units; ++step) {
    std::this_thread::sleep_for(std::chrono::milliseconds(unit));
    if (term) return false;
  }
  return true;
}

std::function<bool(const std::function<void()>&, const std::function<void()>&)> TLdThread::oracleWaiter() {
  return [this](const std::function<void()>& call, const std::function<void()>&) {
    struct TCall {
      std::mutex lock;
      std::condition_variable ended;
      bool done = false;
      std::exception_ptr failure;
    };
    auto state = std::make_shared<TCall>();
    std::thread([state, call] {
      std::exception_ptr failure;
      try {
        call();
      } catch (...) {
        failure = std::current_exception();
      }
      std::lock_guard<std::mutex> guard(state->lock);
      state->failure = failure;
      state->done = true;
      state->ended.notify_all();
    }).detach();
    const auto unit = std::chrono::milliseconds(std::max(1, waitUnitMs));
    std::unique_lock<std::mutex> guard(state->lock);
    std::optional<std::chrono::steady_clock::time_point> givenUp;
    while (!state->done) {
      if (term && !givenUp) givenUp = std::chrono::steady_clock::now() + 2 * unit;
      if (givenUp && std::chrono::steady_clock::now() >= *givenUp) return false;
      state->ended.wait_for(guard, unit);
    }
    if (state->failure) std::rethrow_exception(state->failure);
    return true;
  };
}

bool TLdThread::oracleStopped(const std::exception& e) const {
  return term && (dynamic_cast<const EOraCancelled*>(&e) || dynamic_cast<const EOraSessionBusy*>(&e));
}

std::string TLdThread::waitSeconds(int units) const {
  const std::int64_t ms = std::int64_t{2} * units * std::max(1, waitUnitMs);
  if (ms % 1000 == 0) return std::to_string(ms / 1000);
  std::string text = std::to_string(ms / 1000) + "." + std::to_string(1000 + ms % 1000).substr(1);
  while (text.back() == '0') text.pop_back();
  return text;
}

std::string TLdThread::sourceName() const { return currMapJson ? trim(currMapJson->source.value_or("")) : ""; }

const TLoadMapEntry* TLdThread::loadMapConfig() {
  if (!lists || currMapJsonId >= static_cast<int>(lists->mapEntries.size())) return nullptr;
  const TLoadMapEntry& entry = lists->mapEntries[static_cast<size_t>(currMapJsonId)];
  ++currMapJsonId;
  currMapJson = &entry;
  const std::string source = trim(entry.source.value_or(""));

  if (srcDBType == "JSON File") {
    startRow = 0;
    rowsToLoad = 0;
    srcFileStr->rewind();
    currPos = 0;
  } else {
    const json* description = getDSbyName(source);
    if (!description) throw std::runtime_error("Unable to find root data source " + source);
    totalRows = getDSCountByName(source);
    if (!(srcDBType == "Oracle" && skipRowCount)) {
      if (totalRows == 0)
        throw std::runtime_error("Data source " + source + " returns no rows/documents. Skipping...");
      if (threadCount > totalRows)
        throw std::runtime_error(
            "Parallel degree cannot be greater than the number of documents/rows to be loaded. You should "
            "decrease parallel degree for the data source " +
            source);
    }
    const std::int64_t count = threadCount > 0 ? threadCount : 1;
    rowsToLoad = totalRows / count;
    startRow = (threadNum - 1) * rowsToLoad;
    if (threadNum == threadCount && threadCount > 1) rowsToLoad = totalRows - startRow;
    if (threadCount > 1 && srcDBType != "Oracle") {
      log("Start row/document number " + std::to_string(startRow + 1));
      log("Finish row/document number " + std::to_string(startRow + rowsToLoad));
      log("Total thread rows/documents to load " + std::to_string(rowsToLoad));
    }
    if (srcDBType == "Oracle")
      prepareOracleSource(nestedPLSQL ? nullptr : description, entry);
    else if (srcDBType == "MongoDB")
      prepareMongoSource(*description);
    else if (srcDBType == "Cassandra")
      prepareCassandraSource(*description);
    else if (srcDBType == "HBase")
      prepareHBaseSource(*description);
    else if (srcDBType == "CouchDB")
      prepareCouchDBSource(*description);
    else if (srcDBType == "Couchbase")
      prepareCouchbaseSource(*description);
  }
  prepareTarget(entry);
  return &entry;
}

bool TLdThread::readsToEnd() const {
  if (threadNum < threadCount) return false;
  // Rows the user's view parameters limit end at that limit, which is the
  // count of the start.
  if (srcDBType == "CouchDB" && limitParameterCount(srcViewParams)) return false;
  return true;
}

IBSONObject TLdThread::getJsonObj() {
  // A Couchbase share is bounded by key (its rows may be more or fewer
  // than the count of the start).
  if (srcDBType != "JSON File" && srcDBType != "Oracle" && srcDBType != "Couchbase" && !readsToEnd() &&
      currCnt + discCnt + skipCnt > rowsToLoad)
    return {};
  if (srcDBType == "JSON File") return getJSONFromFile();
  if (srcDBType == "Oracle") return getOracleJSON();
  if (srcDBType == "MongoDB") return getMongoJSON();
  if (srcDBType == "Cassandra") return getCassJSON();
  if (srcDBType == "HBase") return getHBaseJSON();
  if (srcDBType == "CouchDB") return getCouchDBJSON();
  if (srcDBType == "Couchbase") return getCouchBaseJSON();
  return {};
}

// ------------------------------------------------------------------ connections

void TLdThread::initConnections() {
  if (srcDBType == "JSON File") {
    const std::string path = withoutQuotes(srcJSONConn);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
      throw std::runtime_error("Unable to find source JSON file " + path);
    srcFileStr = std::make_unique<TJsonSourceReader>(path, TTextEncoding::UTF8, fileReadStep);
    if (!srcFileStr->isOpen()) throw std::runtime_error("Unable to find source JSON file " + path);
    currPos = 0;
  }
  if (trgDBType == "JSON File") {
    trgFileName = withoutQuotes(trgJSONConn);
    // Only a file (or a link) is replaced: a folder, a named pipe or a
    // socket at the path would be removed with it, and a device (/dev/null)
    // is written to, never removed.
    if (const std::string why = appendFileRefusal(trgFileName); !why.empty())
      throw std::runtime_error("Cannot create file \"" + trgFileName + "\": " + why);
    std::error_code ec;
    const auto type = std::filesystem::symlink_status(trgFileName, ec).type();
    if (type == std::filesystem::file_type::regular || type == std::filesystem::file_type::symlink)
      std::filesystem::remove(trgFileName, ec);
    trgFileStr = std::make_unique<std::ofstream>();
    // A named pipe put under the name after the check is refused as well.
    if (const std::string why =
            openFileForWriting(*trgFileStr, trgFileName, std::ios::binary | std::ios::trunc);
        !why.empty())
      throw std::runtime_error("Cannot create file \"" + trgFileName + "\": " + why);
    if (!trgFileStr->is_open())
      throw std::runtime_error("Cannot create file \"" + trgFileName + "\". " + std::strerror(errno));
    trgEncoding = TTextEncoding::UTF8;
  }
  std::string error;
  // The log-in waits as every later call does: a stop ends its wait.
  const auto loggedInOrStopped = [&](const std::unique_ptr<TOraSession>& session, const char* failure) {
    if (session) return;
    if (term && error == kOraCancelledText) throw EOraCancelled(error);
    throw std::runtime_error(failure);
  };
  if (srcDBType == "Oracle") {
    srcOracle = openOracleSession(srcJSONConn, false, nullptr, &error, oracleWaiter());
    loggedInOrStopped(srcOracle, "Unable to connect to source Oracle.");
  }
  if (trgDBType == "Oracle") {
    trgOracle = openOracleSession(trgJSONConn, false, nullptr, &error, oracleWaiter());
    loggedInOrStopped(trgOracle, "Unable to connect to target Oracle.");
  }
  if (srcDBType == "MongoDB") {
    srcMongoDB = connectMongoDB(srcJSONConn, false, nullptr, &error);
    if (!srcMongoDB) throw std::runtime_error("Unable to connect to source MongoDB.");
  }
  if (trgDBType == "MongoDB") {
    trgMongoDB = connectMongoDB(trgJSONConn, false, nullptr, &error);
    if (!trgMongoDB) throw std::runtime_error("Unable to connect to target MongoDB.");
    // A write whose answer is lost ends its connection; the collection is
    // read back, and the next entry written, over a connection made again.
    trgMongoDB->Provider()->SetReconnect(true);
    const json description = parseJsonText(trgJSONConn);
    if (!description.is_object())
      throw std::runtime_error("Unable to connect to target MongoDB: unable to parse connection string.");
    trgDB = trgMongoDB->getDB(memberText(&description, "database"));
    arrIdx = 0;
    if (bulkCnt > 1) insertArray.assign(static_cast<size_t>(bulkCnt), IBSONObject());
  }
  if (srcDBType == "Cassandra") {
    srcCasCli = connectCassandra(srcJSONConn, false, nullptr, &error);
    if (!srcCasCli) throw std::runtime_error("Unable to connect to source Cassandra.");
    srcCasColTypes.clear();
    srcEncoding = connectionTextEncoding(srcJSONConn);
    // The source is read at its own connection's level, whatever the
    // target's connection says.
    consLevelRead = readConsistencyLevel(srcJSONConn);
  }
  if (trgDBType == "Cassandra") {
    trgCasCli = connectCassandra(trgJSONConn, false, nullptr, &error);
    if (!trgCasCli) throw std::runtime_error("Unable to connect to target Cassandra.");
    trgEncoding = connectionTextEncoding(trgJSONConn);
    consLevelWrite = writeConsistencyLevel(trgJSONConn);
  }
  auto openHBase = [&](const std::string& description, std::shared_ptr<apache::thrift::transport::TTransport>& transport,
                       std::shared_ptr<hb::HbaseClient>& client, const char* failure) {
    connectHBase(description, false, transport, nullptr, &error);
    if (!transport || !transport->isOpen()) throw std::runtime_error(failure);
    client = std::make_shared<hb::HbaseClient>(std::make_shared<apache::thrift::protocol::TBinaryProtocol>(transport));
  };
  if (srcDBType == "HBase") {
    openHBase(srcJSONConn, srcTransport, srcHbaseCli, "Unable to connect to source HBase database.");
    tlExp = std::make_unique<GridModel>();
    tlExp->addColumn("Row Key", tlExp->addBand(""));
  }
  if (trgDBType == "HBase") openHBase(trgJSONConn, trgTransport, trgHbaseCli, "Unable to connect to target HBase database.");
  if (srcDBType == "CouchDB" && !connectCouchDB(srcJSONConn, srcCli, srcCliSsl, false, nullptr, &error))
    throw std::runtime_error("Unable to connect to source CouchDB.");
  if (trgDBType == "CouchDB" && !connectCouchDB(trgJSONConn, trgCli, trgCliSsl, false, nullptr, &error))
    throw std::runtime_error("Unable to connect to target CouchDB.");
  if (srcDBType == "Couchbase") {
    srcCliUrl.clear();
    srcCliRESTUrl.clear();
    if (!connectCouchbase(srcJSONConn, srcCliUrl, srcCliRESTUrl, srcCli, srcCliSsl, false, nullptr, &error))
      throw std::runtime_error("Unable to connect to source Couchbase.");
  }
  if (trgDBType == "Couchbase") {
    trgCliUrl.clear();
    trgCliRESTUrl.clear();
    if (!connectCouchbase(trgJSONConn, trgCliUrl, trgCliRESTUrl, trgCli, trgCliSsl, false, nullptr, &error))
      throw std::runtime_error("Unable to connect to target Couchbase.");
    const json description = parseJsonText(trgJSONConn);
    trgTCP = std::make_unique<TcpSocket>();
    trgTCPHost = memberText(&description, "host");
  }
}

void TLdThread::closeConnections() {
  guarded([&] { srcFileStr.reset(); });
  guarded([&] {
    if (trgFileStr) trgFileStr->close();
    trgFileStr.reset();
  });
  guarded([&] {
    if (srcQuery) srcQuery->Close();
    srcQuery.reset();
  });
  // The log-off is a round trip of its own that a server may never answer:
  // it runs on a thread of its own, so that the worker ends (and a stop
  // reaches its end) whatever the server does. Every statement was
  // committed as it was carried out; the log-off changes nothing stored.
  guarded([&] {
    if (srcOracle) srcOracle->DisconnectInBackground();
    srcOracle.reset();
  });
  guarded([&] {
    if (trgOracle) trgOracle->DisconnectInBackground();
    trgOracle.reset();
  });
  guarded([&] {
    srcCursor.reset();
    srcCollection = nullptr;
    srcDB = nullptr;
    srcMongoDB.reset();
  });
  guarded([&] {
    insertArray.clear();
    trgCollection = nullptr;
    trgDB = nullptr;
    trgMongoDB.reset();
  });
  guarded([&] {
    srcCasColTypes.clear();
    srcRslt.reset();
    srcCasCli.reset();
  });
  guarded([&] { trgCasCli.reset(); });
  guarded([&] { tlExp.reset(); });
  guarded([&] {
    if (srcScannerID > 0 && srcHbaseCli) srcHbaseCli->scannerClose(srcScannerID);
    srcScannerID = 0;
  });
  guarded([&] {
    if (srcTransport && srcTransport->isOpen()) srcTransport->close();
    srcHbaseCli.reset();
    srcTransport.reset();
  });
  guarded([&] {
    if (trgTransport && trgTransport->isOpen()) trgTransport->close();
    trgHbaseCli.reset();
    trgTransport.reset();
  });
  guarded([&] {
    srcRows.reset();
    srcCli.reset();
    srcCliSsl.reset();
  });
  guarded([&] {
    trgCli.reset();
    trgCliSsl.reset();
  });
  guarded([&] {
    if (trgTCP && trgTCP->isConnected()) trgTCP->close();
    trgTCP.reset();
    trgCouchbase.reset();
  });
}

// ------------------------------------------------------------------ Oracle

void TLdThread::setOraQueryOptions(TOraQuery& query) const {
  query.FetchRows = fetchLimit;
  query.FetchAll = false;
  query.Unidirectional = true;
  query.Options.DeferredLobRead = false;
  query.Options.CacheLobs = false;
  query.Options.ScrollableCursor = false;
  query.Options.QueryRecCount = false;
  query.Options.LongStrings = false;
  query.Options.TemporaryLobUpdate = false;
  query.Options.StatementCache = false;
  query.PrefetchRows = fetchLimit;
  query.Options.CompressBlob = TCompressBlobMode::cbNone;
  query.Options.FlatBuffers = false;
}

int TLdThread::oracleQueryFetchRows(TOraQuery& query, int count) const {
  int moved = 0;
  while (moved < count && !query.Eof() && !term) {
    query.Next();
    ++moved;
  }
  return moved;
}

void TLdThread::prepareOracleSource(const json* description, const TLoadMapEntry& entry) {
  srcOracleLost.clear();
  srcOracleStopped = false;
  if (srcQuery) srcQuery->Close();
  srcQuery.reset();
  srcQuery = std::make_unique<TOraQuery>(srcOracle.get());
  setOraQueryOptions(*srcQuery);
  srcQuery->setSQL(description ? memberText(description, "query") : trim(entry.sqlQuery.value_or("")));
  log("Start query initialization.");
  srcQuery->Open();
  currFetchRowNumber = 0;
  if (threadCount > 1) oracleQueryFetchRows(*srcQuery, fetchLimit * (threadNum - 1));
  log("Query initialization done.");
  if (srcQuery->Eof()) {
    srcQuery->Close();
    srcQuery.reset();
    currFetchRowNumber = 0;
    throw ELdShareEmpty("Oracle data source SQL query does not return any rows.");
  }
}

IBSONObject TLdThread::getOracleBSON(const std::string& dsName, TOraQuery& query, bool ignoreNulls) {
  IBSONObject doc = TBSONObject::Create();
  putOracleRow(doc, dsName, query);
  return bsonForExport(doc, ignoreNulls, {}, true);
}

void TLdThread::putOracleRow(const IBSONObject& doc, const std::string& dsName, TOraQuery& query) {
  if (query.Active()) {
    for (int i = 0; i < query.FieldCount(); ++i) {
      const TOraField& field = query.Fields(i);
      if (lower(field.FieldName()) == "row_num") continue;
      const std::string member = prefixed(dsName, field.FieldName());
      if (field.IsNull()) {
        doc->Put(member, Variant::Null());
        continue;
      }
      const TFieldType type = field.DataType();
      if (isOraNumberType(type)) {
        doc->Put(member, oracleNumberValue(field));
        continue;
      }
      switch (type) {
        case TFieldType::ftBoolean:
          doc->Put(member, Variant(field.AsBoolean()));
          break;
        case TFieldType::ftOraBlob:
        case TFieldType::ftVarBytes: {
          const std::string bytes = field.AsBytes();
          IBSONBinary binary = TBSONBinary::Create();
          if (!bytes.empty()) binary->GetStream().Write(bytes.data(), static_cast<int64_t>(bytes.size()));
          doc->Put(member, Variant(binary));
          break;
        }
        case TFieldType::ftDateTime:
          doc->Put(member, Variant::fromDateTime(field.AsDateTime()));
          break;
        case TFieldType::ftOraTimeStamp:
          doc->Put(member, Variant(field.AsString()));
          break;
        default: {
          // A text column's value is the text read, written as a text
          // whatever it reads like: a control character in it, the binary
          // marker at its start, "MinKey" or a braced GUID make it no binary
          // value, key or UUID (binary columns give binary values).
          Variant text = unescapeValue(Variant(field.AsString()));
          if (text.isText()) text = Variant::asStored(std::move(text));
          doc->Put(member, text);
          break;
        }
      }
    }
  }
}

IBSONObject TLdThread::getOracleJSON() {
  if (!srcOracleLost.empty()) throw ELdSourceLost(srcOracleLost);
  if (srcOracleStopped) throw ELdReadStopped();
  if (!srcQuery || !srcQuery->Active()) return {};
  // A fetch that fails leaves the query where it cannot go on; one whose
  // wait a stop ended leaves the rows after it unread.
  auto fetch = [&](const std::function<void()>& step) {
    try {
      step();
    } catch (const std::exception& e) {
      if (oracleStopped(e))
        srcOracleStopped = true;
      else
        srcOracleLost = e.what();
    }
  };
  if (threadCount > 1 && currFetchRowNumber >= fetchLimit) {
    const int others = (threadCount - 1) * fetchLimit;
    int passed = others;
    fetch([&] { passed = oracleQueryFetchRows(*srcQuery, others); });
    if (!srcOracleLost.empty()) throw ELdSourceLost(srcOracleLost);
    if (srcOracleStopped) throw ELdReadStopped();
    // Stopped while passing over the other workers' blocks: the query
    // stands on a row of one of them, which that worker loads.
    if (passed < others && !srcQuery->Eof()) throw ELdReadStopped();
    currFetchRowNumber = 0;
  }
  if (srcQuery->Eof()) {
    currFetchRowNumber = 0;
    srcQuery->Close();
    return {};
  }
  IBSONObject doc;
  try {
    doc = getOracleBSON(sourceName(), *srcQuery, ignoreNulls);
    FRecordDoc = doc;
    if (doc->Count() > 0) process(*currMapJson, TLdRecord{srcQuery.get(), nullptr}, sourceName(), "Oracle", doc);
  } catch (...) {
    fetch([&] { srcQuery->Next(); });
    ++currFetchRowNumber;
    throw;
  }
  // The row moves on after the mapping: nested data sources read the row.
  // The row in hand is loaded even when the fetch of the next one fails.
  fetch([&] { srcQuery->Next(); });
  ++currFetchRowNumber;
  return doc;
}

// ------------------------------------------------------------------ MongoDB

void TLdThread::prepareMongoSource(const json& description) {
  srcCursor.reset();
  srcDB = srcMongoDB->getDB(memberText(&description, "database"));
  srcCollection = srcDB->GetCollection(memberText(&description, "collection"));
  const std::string query = memberText(&description, "query");
  if (!query.empty()) {
    const json parsed = parseJsonText(query);
    if (!parsed.is_object()) throw std::runtime_error("Invalid MongoDB JSON query.");
    srcCursor = srcCollection->Find(jsonToBson(parsed, true));
  } else {
    srcCursor = srcCollection->Find();
  }
  if (threadCount > 1) {
    srcCursor->Sort(TBSONObject::NewFrom("_id", Variant(1)));
    if (startRow > 0) srcCursor->Skip(startRow);
  }
  srcMongoCurrRow = 0;
  if (srcCursor->Count() == 0) {
    srcCursor.reset();
    throw ELdShareEmpty("MongoDB data source does not return documents.");
  }
}

IBSONObject TLdThread::getMongoJSON() {
  if (!srcCursor || (srcMongoCurrRow >= rowsToLoad && !readsToEnd())) return {};
  IBSONObject read;
  try {
    if (!srcCursor->HasNext()) return {};
    // The share's position moves on before the document is decoded: one
    // that cannot be decoded is passed over by the cursor too, so the worker
    // never reads into the next worker's share.
    ++srcMongoCurrRow;
    read = srcCursor->Next();
  } catch (const EMongoDecoderException&) {
    throw;  // that one document is skipped
  } catch (const std::exception& e) {
    throw ELdSourceLost(e.what());
  }
  IBSONObject doc = detail::prefixedExportForm(sourceName(), read, ignoreNulls);
  FRecordDoc = doc;
  if (doc->Count() > 0) process(*currMapJson, TLdRecord{}, sourceName(), "MongoDB", doc);
  return doc;
}

// ------------------------------------------------------------------ Cassandra

void TLdThread::prepareCassandraSource(const json& description) {
  srcRslt.reset();
  srcKeySpace = memberText(&description, "keyspace");
  srcColFamily = memberText(&description, "columnfamily");
  const std::string query = memberText(&description, "query");
  srcCasCli->RawAPI().set_keyspace(srcKeySpace);
  auto result = std::make_unique<cassandra::CqlResult>();
  srcCasCli->RawAPI().execute_cql3_query(*result, query, cassandra::Compression::NONE, consLevelRead);
  cacheTableColumnTypes(*srcCasCli, srcCasColTypes, srcKeySpace, consLevelRead, srcColFamily);
  if (result->rows.empty())
    throw ELdShareEmpty("Cassandra data source CQL query does not return rows: " + query);
  srcRslt = std::move(result);
  srcId = startRow;
}

IBSONObject TLdThread::getCassandraBSON(const std::string& dsName, TCassandraConnection& cli,
                                        std::vector<std::string>& colTypes, bool ignoreNulls, int rowIndex,
                                        const std::string& colFamily, const std::string& keySpace,
                                        const cassandra::CqlResult& result, TConsistencyLevel consistency,
                                        TTextEncoding encoding) {
  IBSONObject doc = TBSONObject::Create();
  if (rowIndex < 0 || rowIndex >= static_cast<int>(result.rows.size())) return doc;
  const ICqlRow& row = result.rows[static_cast<size_t>(rowIndex)];
  for (const cassandra::Column& column : row.columns) {
    const std::string name = bytesToText(column.name, encoding);
    std::string type = lookupCachedColumnType(colTypes, keySpace, colFamily, name);
    if (type.empty()) {
      type = getColumnCqlType(cli, keySpace, colFamily, consistency, name);
      colTypes.push_back(keySpace + "." + colFamily + "." + name + ":" + type);
    }
    const std::string low = lower(type);
    const std::string text = cassandraValueText(row, name, encoding, low, cli.collectionFieldWidth());
    const std::string member = prefixed(dsName, name);
    const Variant when = low == "timestamp" ? cassandraDateTime(row, name) : Variant();
    if (low.find("map<") != std::string::npos || low.find("set<") != std::string::npos ||
        low.find("list<") != std::string::npos)
      doc->PutExact(member, Variant(text));
    else if (low == "text" || low == "varchar" || low == "ascii")
      putColumnText(doc, member, text);
    else if (!when.isEmpty())
      doc->PutExact(member, when);
    else if (low != "blob" && hasBinaryMarker(text))
      // A text the column stored that starts with the binary marker is that
      // text, not the bytes of a Base64 (a blob shows its bytes so).
      doc->PutExact(member, Variant::storedText(text));
    else
      putTypedText(doc, member, text);
  }
  return bsonForExport(doc, ignoreNulls, {}, true);
}

IBSONObject TLdThread::getCassJSON() {
  if (!srcRslt) return {};
  const int rows = static_cast<int>(srcRslt->rows.size());
  if (srcId >= rows || (srcId >= startRow + rowsToLoad && !readsToEnd())) return {};
  const int index = static_cast<int>(srcId++);
  IBSONObject doc = getCassandraBSON(sourceName(), *srcCasCli, srcCasColTypes, ignoreNulls, index, srcColFamily,
                                     srcKeySpace, *srcRslt, consLevelRead, srcEncoding);
  FRecordDoc = doc;
  if (doc->Count() > 0)
    process(*currMapJson, TLdRecord{nullptr, &srcRslt->rows[static_cast<size_t>(index)]}, sourceName(),
            "Cassandra", doc);
  return doc;
}

// ------------------------------------------------------------------ HBase

bool TLdThread::readHBaseBlock(int count) {
  srcRowsList.clear();
  srcHbaseCli->scannerGetList(srcRowsList, srcScannerID, count);
  srcHBaseId = 0;
  return !srcRowsList.empty();
}

void TLdThread::prepareHBaseSource(const json& description) {
  srcHBaseTable = memberText(&description, "table");
  normalizeHBaseFilter(memberText(&description, "query"), srcHBaseQuery);
  if (srcScannerID > 0) guarded([&] { srcHbaseCli->scannerClose(srcScannerID); });
  srcScannerID = 0;
  srcScannerID = openHBaseScanner(*srcHbaseCli, srcHBaseTable, srcHBaseQuery);
  // The other workers' rows are read in blocks of the fetch limit, not in
  // one reply of them all.
  const int block = fetchLimit > 0 ? fetchLimit : 1;
  for (int left = startRow; left > 0;) {
    std::vector<hb::TRowResult> skipped;
    srcHbaseCli->scannerGetList(skipped, srcScannerID, std::min(left, block));
    if (skipped.empty()) break;
    left -= static_cast<int>(skipped.size());
  }
  readHBaseBlock(fetchLimit);
  srcHBaseTotCnt = 0;
  if (srcRowsList.empty()) throw ELdShareEmpty("Unable to retrieve rows from HBase table " + srcHBaseTable);
  srcEncoding = connectionTextEncoding(srcJSONConn);
}

IBSONObject TLdThread::getHBaseBSON(const std::string& dsName, const hb::TRowResult& row, bool ignoreNulls,
                                    GridModel& layout, TTextEncoding encoding) {
  GridRow* node = layout.addRow();
  struct Release {
    GridModel& grid;
    GridRow* row;
    ~Release() { grid.freeRow(row); }
  } release{layout, node};
  // Keys and qualifiers are bytes: shown as text only where that text gives
  // the same bytes back, else in their "&base64;" form (as the HBase window
  // shows them and an HBase target writes them back).
  layout.setValue(node, 0, Variant(hbaseNameText(row.row, encoding, false)));
  // Each cell's column, found by its exact band and column captions ("q"
  // and "Q" are two columns; see hbaseCellCaptions), added where new.
  std::vector<int> columns;
  columns.reserve(row.columns.size());
  for (const auto& [key, cell] : row.columns) {
    std::string family, qualifier;
    hbaseCellCaptions(key, encoding, family, qualifier);
    int band = -1;
    for (int b = 0; b < layout.bandCount() && band < 0; ++b)
      if (layout.bandCaption(b) == family) band = b;
    if (band < 0) band = layout.addBand(family);
    int column = -1;
    for (int c = 0; c < layout.columnCount() && column < 0; ++c)
      if (layout.columnBand(c) == band && layout.columnCaption(c) == qualifier) column = c;
    columns.push_back(column >= 0 ? column : layout.addColumn(qualifier, band));
  }
  auto nextColumn = columns.begin();
  for (const auto& [key, cell] : row.columns) {
    // Bytes that their text would not give back travel in the "&base64;"
    // form: invalid in the encoding, control characters (also when there
    // is nothing else, as in a zero number, which as text would be blank
    // and left out), or a text that starts with the marker (which would be
    // written as the bytes of its Base64).
    std::string text = bytesToText(cell.value, encoding);
    bool lossless = false;
    try {
      lossless = textToBytes(text, encoding) == cell.value;
    } catch (const ETextEncodingError&) {
    }
    const bool control = std::any_of(text.begin(), text.end(), [](char c) {
      return static_cast<unsigned char>(c) < 32 && c != '\t' && c != '\n' && c != '\r';
    });
    if (!lossless || control || hasBinaryMarker(text))
      text = "&base64;" + base64Encode(reinterpret_cast<const uint8_t*>(cell.value.data()), cell.value.size());
    std::optional<json> unused;
    const Variant value = isJSONText(Variant(text), unused, false) ? Variant(text) : unescapeValue(Variant(text));
    layout.setValue(node, *nextColumn++, value);
  }
  IBSONObject doc = TBSONObject::Create();
  doc->Put(prefixed(dsName, "rowkey"), Variant(cellTextOf(node->value(0))));
  for (int band = 0; band < layout.bandCount(); ++band) {
    IBSONObject sub = TBSONObject::Create();
    for (int column = 0; column < layout.columnCount(); ++column) {
      if (layout.columnBand(column) != band) continue;
      const std::string text = cellTextOf(node->value(column));
      if (detail::isBlank(text)) continue;
      putTypedText(sub, layout.columnCaption(column), text);
    }
    if (sub->Count() == 1) {
      const TBSONItem* item = sub->GetItem(0);
      doc->PutExact(prefixed(dsName, item->Name()), item->Value());
    } else if (sub->Count() > 1) {
      doc->PutExact(prefixed(dsName, layout.bandCaption(band)), Variant(sub));
    }
  }
  return bsonForExport(doc, ignoreNulls);
}

IBSONObject TLdThread::getHBaseJSON() {
  if (!srcHbaseCli || (srcHBaseTotCnt >= rowsToLoad && !readsToEnd())) return {};
  if (srcHBaseId >= static_cast<int>(srcRowsList.size())) {
    bool more = false;
    try {
      more = readHBaseBlock(fetchLimit);
    } catch (const std::exception& e) {
      // A page whose answer was lost may have moved the scanner past its
      // rows, and its connection is gone: asked again, those rows would be
      // passed over. The rows not read yet stay unread.
      throw ELdSourceLost(e.what());
    }
    if (!more) return {};
  }
  const hb::TRowResult& row = srcRowsList[static_cast<size_t>(srcHBaseId)];
  ++srcHBaseId;
  ++srcHBaseTotCnt;
  IBSONObject doc = getHBaseBSON(sourceName(), row, ignoreNulls, *tlExp, srcEncoding);
  FRecordDoc = doc;
  if (doc->Count() > 0) process(*currMapJson, TLdRecord{}, sourceName(), "HBase", doc);
  return doc;
}

// ------------------------------------------------------------------ CouchDB and Couchbase

// CouchDB and Couchbase sources page through a temporary view the same way;
// `store` names the database or bucket member.
void TLdThread::prepareViewSource(const json& description, const char* store) {
  srcViewDatabase = memberText(&description, store);
  srcViewQuery = memberText(&description, "query");
  srcViewParams = memberText(&description, "parameters");
  srcViewId = 0;
  totViewCnt = 0;
  viewFailures = 0;
  skipRows = startRow;
  srcRows.reset();
}

void TLdThread::prepareCouchDBSource(const json& description) {
  prepareViewSource(description, "database");
  // The rows the parameters' own offset passes over at the view's start
  // come before every share (the page requests put their own offset in
  // place of the parameters').
  skipRows = startRow + skipParameterCount(srcViewParams);
  viewLast = json();
  viewReadAtLast.clear();
}

void TLdThread::prepareCouchbaseSource(const json& description) {
  prepareViewSource(description, "bucket");
  viewLast = json();
  viewFrom = json();
  viewTo = json();
  viewLastRepeat = 0;
  viewShareEmpty = false;
  couchbaseShareBounds(static_cast<std::size_t>(currMapJsonId - 1));
}

namespace {

// Where a view row stands in its view: its key and document id.
json rowPlace(const json& row) {
  json place = json::object();
  place["key"] = row.is_object() && row.contains("key") ? row["key"] : json();
  place["id"] = row.is_object() && row.contains("id") ? row["id"] : json();
  return place;
}

bool samePlace(const json& row, const json& place) {
  return row.is_object() && row.value("key", json()) == place["key"] && row.value("id", json()) == place["id"];
}

std::string idText(const json& id) { return id.is_string() ? id.get<std::string>() : id.dump(); }

// The user's view parameters with a page's bounds in place of their own:
// from the row `from` on (null: where the user's parameters start) and
// before the row `to` (null: where they end). The user's offset is taken
// out: the caller asks for it where a page starts where the user's
// parameters start; every other page is found by key.
// Whether the view parameters hold a parameter of that name.
bool hasParameter(const std::string& parameters, const std::string& name) {
  std::size_t from = 0;
  const std::string text = trim(parameters);
  while (from <= text.size()) {
    const std::size_t end = std::min(text.find('&', from), text.size());
    const std::string part = text.substr(from, end - from);
    if (part.substr(0, part.find('=')) == name) return true;
    from = end + 1;
  }
  return false;
}

std::string viewPageParameters(const std::string& parameters, const json& from, const json& to) {
  std::string kept = couch_detail::withoutParameters("?" + trim(parameters), {"skip"});
  if (!from.is_null()) {
    kept = couch_detail::withoutParameters(kept, {"startkey", "startkey_docid"});
    kept += std::string(kept.find('?') == std::string::npos ? "?" : "&") +
            "startkey=" + couch_detail::urlSegment(from["key"].dump()) +
            "&startkey_docid=" + couch_detail::urlSegment(idText(from["id"]));
  }
  if (!to.is_null()) {
    kept = couch_detail::withoutParameters(kept, {"endkey", "endkey_docid", "inclusive_end"});
    kept += std::string(kept.find('?') == std::string::npos ? "?" : "&") +
            "endkey=" + couch_detail::urlSegment(to["key"].dump()) +
            "&endkey_docid=" + couch_detail::urlSegment(idText(to["id"])) + "&inclusive_end=false";
  }
  const std::size_t q = kept.find('?');
  return q == std::string::npos ? std::string() : kept.substr(q + 1);
}

}  // namespace

void TLdThread::couchbaseShareBounds(std::size_t entry) {
  const std::optional<std::int64_t> limit = limitParameterCount(srcViewParams);
  const std::int64_t count = threadCount > 0 ? threadCount : 1;
  // Boundaries between the shares, and after the last one when the user's
  // parameters limit the rows.
  const std::int64_t wanted = limit ? count : count - 1;
  if (wanted <= 0) return;
  if (!viewBounds) viewBounds = std::make_shared<TLdViewBounds>();
  std::lock_guard<std::mutex> lock(viewBounds->mutex);
  std::vector<json>& bounds = viewBounds->entries[entry];
  if (bounds.empty()) {
    const std::int64_t per = totalRows / count;
    std::int64_t at = 0;  // the index of `from`
    json from;            // null: the start of the view
    bool ended = false;
    const std::string quoted = json(srcViewQuery).dump();
    const std::string map = quoted.substr(1, quoted.size() - 2);
    for (std::int64_t k = 1; k <= wanted; ++k) {
      if (ended) {
        bounds.push_back(json());
        continue;
      }
      const std::int64_t index = k < count ? k * per : (limit ? *limit : totalRows);
      // Each boundary is found from the one before it, so that they stand
      // in the view's order whatever changes between the requests; the
      // first from where the user's parameters start (after their offset).
      std::int64_t skip = index - at + (from.is_null() ? skipParameterCount(srcViewParams) : 0);
      if (THttpCli* cli = srcCli ? srcCli.get() : srcCliSsl.get()) cli->URL = srcCliRESTUrl;
      const std::string answer = queryCouchbaseTempView(srcCli.get(), srcCliSsl.get(), srcViewDatabase,
                                                        viewPageParameters(srcViewParams, from, json()), map, 1,
                                                        skip, false);
      if (const std::string error = jsonErrorText(answer); !error.empty()) throw std::runtime_error(viewError(error));
      const json parsed = parseJsonText(answer);
      if (!parsed.is_object() || !parsed.contains("rows") || !parsed["rows"].is_array())
        throw std::runtime_error("Unable to read the view answer: " + answer.substr(0, 300));
      if (auto errors = parsed.find("errors"); errors != parsed.end() && !errors->is_null() && !errors->empty())
        throw std::runtime_error("The view answered with errors: " + errors->dump().substr(0, 300));
      const json& rows = parsed["rows"];
      if (rows.empty()) {
        ended = true;
        bounds.push_back(json());
        continue;
      }
      from = rowPlace(rows[0]);
      at = index;
      bounds.push_back(from);
    }
  }
  const std::size_t n = static_cast<std::size_t>(threadNum > 0 ? threadNum : 1);
  viewFrom = n > 1 ? bounds[n - 2] : json();
  viewShareEmpty = n > 1 && viewFrom.is_null();
  viewTo = n - 1 < bounds.size() ? bounds[n - 1] : json();
}

bool TLdThread::readCouchbasePage() {
  if (viewShareEmpty) return false;
  if (THttpCli* cli = srcCli ? srcCli.get() : srcCliSsl.get()) cli->URL = srcCliRESTUrl;
  // The map function stands inside a JSON string of the design document.
  const std::string quoted = json(srcViewQuery).dump();
  // Only the share that starts where the user's parameters start passes
  // over their offset; every other page starts at a key.
  std::int64_t skip = viewLast.is_null() && viewFrom.is_null() ? skipParameterCount(srcViewParams) : 0;
  // The rows read last come again first (the page starts at the last row
  // read, which may be gone): asked for on top of the page.
  const int limit = fetchLimit > 0 ? fetchLimit + viewLastRepeat : 0;
  const std::string answer = queryCouchbaseTempView(
      srcCli.get(), srcCliSsl.get(), srcViewDatabase,
      viewPageParameters(srcViewParams, viewLast.is_null() ? viewFrom : viewLast, viewTo),
      quoted.substr(1, quoted.size() - 2), limit, skip, false);
  const std::string where =
      viewLast.is_null() ? std::string("the first page") : "the page after key " + viewLast["key"].dump() +
                                                                 " (document " + idText(viewLast["id"]) + ")";
  auto failed = [&](const std::string& message) {
    if (++viewFailures >= kViewPageAttempts)
      throw ELdSourceLost(message + " (" + where + " failed " + std::to_string(viewFailures) + " times)");
    throw ELdPageFailed(message);
  };
  if (const std::string error = jsonErrorText(answer); !error.empty()) failed(viewError(error));
  json parsed = parseJsonText(answer);
  // An answer that is no view result is a failed page, not the end of the data.
  if (!parsed.is_object()) failed("Unable to read the view answer: " + answer.substr(0, 300));
  // A node that failed leaves its rows out of the page: it is no page.
  if (auto errors = parsed.find("errors"); errors != parsed.end() && !errors->is_null() && !errors->empty())
    failed("The view page came back with errors: " + errors->dump().substr(0, 300));
  viewFailures = 0;
  // The view's own count of its rows: what "not read" is measured against.
  if (auto total = parsed.find("total_rows"); total != parsed.end() && total->is_number_integer())
    viewTotalRows = total->get<std::int64_t>();
  auto found = parsed.find("rows");
  if (found == parsed.end() || !found->is_array()) return false;
  json& rows = *found;
  std::size_t first = 0;
  if (!viewLast.is_null())
    while (first < rows.size() && first < static_cast<std::size_t>(viewLastRepeat) && samePlace(rows[first], viewLast))
      ++first;
  if (first >= rows.size()) return false;
  rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(first));
  const json last = rowPlace(rows.back());
  int repeat = 0;
  for (std::size_t i = rows.size(); i-- > 0 && samePlace(rows[i], last);) ++repeat;
  if (static_cast<std::size_t>(repeat) == rows.size() && !viewLast.is_null() && last == viewLast)
    repeat += viewLastRepeat;
  viewLast = last;
  viewLastRepeat = repeat;
  srcRows = std::make_unique<json>(std::move(rows));
  return true;
}

bool TLdThread::readCouchDBPage() {
  const json view{{"map", srcViewQuery}};
  // The share's first page starts at its offset; every later one at the
  // last row read (its key and document id), so that rows removed behind
  // the read do not move rows still to be read past the page's start. The
  // rows read at that key that come again are passed over by document id.
  // (Parameters that name the keys themselves take no start key: their
  // pages go by offset.)
  const bool byKey =
      !viewLast.is_null() && !hasParameter(srcViewParams, "key") && !hasParameter(srcViewParams, "keys");
  // A page starting at the last row brings back only its own repeats; a
  // server that starts it at the key's first row instead brings back every
  // row before it at the key (read by this worker, or before its share or
  // the parameters' offset), and is asked again with more room while a
  // whole page holds none but those.
  const int lastRepeats = byKey ? viewReadAtLast[viewLast["id"].dump()] : 0;
  int again = lastRepeats;
  for (;;) {
    std::int64_t skip = byKey ? 0 : skipRows;
    const int limit = fetchLimit > 0 ? fetchLimit + again : 0;
    const std::string answer =
        queryCouchDBView(srcCli.get(), srcCliSsl.get(),
                         "/" + srcViewDatabase + "/_temp_view?" +
                             (byKey ? viewPageParameters(srcViewParams, viewLast, json()) : srcViewParams),
                         view.dump(), limit, skip, false);
    if (!byKey) skipRows = skip;
    const std::string where =
        byKey ? "the page from key " + viewLast["key"].dump() + " (document " + idText(viewLast["id"]) + ")"
              : "the page at offset " + std::to_string(skipRows);
    const std::string error = jsonErrorText(answer);
    if (!error.empty()) {
      if (++viewFailures >= kViewPageAttempts)
        throw ELdSourceLost(viewError(error) + " (" + where + " failed " + std::to_string(viewFailures) +
                            " times)");
      throw ELdPageFailed(viewError(error));
    }
    json parsed = parseJsonText(answer);
    if (!parsed.is_object()) {
      // An answer that is no view result is a failed page, not the end of
      // the data.
      if (++viewFailures >= kViewPageAttempts)
        throw ELdSourceLost("Unable to read the view answer (" + where + "): " + answer.substr(0, 300));
      throw ELdPageFailed("Unable to read the view answer: " + answer.substr(0, 300));
    }
    viewFailures = 0;
    // The view's own count of its rows: what "not read" is measured against.
    if (auto total = parsed.find("total_rows"); total != parsed.end() && total->is_number_integer())
      viewTotalRows = total->get<std::int64_t>();
    auto rows = parsed.find("rows");
    if (rows == parsed.end() || !rows->is_array() || rows->empty()) return false;
    const bool full = limit > 0 && rows->size() >= static_cast<std::size_t>(limit);
    const auto keyOf = [](const json& row) { return row.is_object() ? row.value("key", json()) : json(); };
    const auto idOf = [](const json& row) { return row.is_object() ? row.value("id", json()) : json(); };
    const auto grown = [&] { return std::max(2 * again, std::max(fetchLimit, 1)); };
    // The rows at the page's start up to the last row read (the same key
    // and document id, as often as it was read) lie behind the read,
    // whichever row of the key the server started at.
    std::size_t first = 0;
    bool behind = false;
    if (byKey) {
      int seen = 0;
      std::size_t k = 0;
      for (; k < rows->size() && keyOf((*rows)[k]) == viewLast["key"]; ++k)
        if (idOf((*rows)[k]) == viewLast["id"] && ++seen == lastRepeats) {
          first = k + 1;
          behind = true;
          break;
        }
      // A whole page of the key's rows before the last row read.
      if (!behind && full && k == rows->size()) {
        again = grown();
        continue;
      }
    }
    json page = json::array();
    // Without the last row read (removed since), the rows read at its key
    // that come again are passed over by document id.
    std::map<std::string, int> passOver = behind ? std::map<std::string, int>() : viewReadAtLast;
    for (std::size_t k = first; k < rows->size(); ++k) {
      json& row = (*rows)[k];
      if (byKey && keyOf(row) == viewLast["key"]) {
        auto read = passOver.find(idOf(row).dump());
        if (read != passOver.end() && read->second > 0) {
          --read->second;
          continue;
        }
      }
      page.push_back(std::move(row));
    }
    if (page.empty()) {
      // A whole page of rows behind the read: asked again with more room;
      // short of a whole page, the view has no more.
      if (!full) return false;
      again = grown();
      continue;
    }
    for (const json& row : page) {
      const json key = keyOf(row);
      const json id = idOf(row);
      if (viewLast.is_null() || key != viewLast["key"]) viewReadAtLast.clear();
      viewLast = json{{"key", key}, {"id", id}};
      ++viewReadAtLast[id.dump()];
    }
    srcRows = std::make_unique<json>(std::move(page));
    return true;
  }
}

IBSONObject TLdThread::readViewRow(bool couchbase) {
  // A Couchbase share ends where its key bounds say, not at a count.
  if (!couchbase && totViewCnt >= rowsToLoad && !readsToEnd()) {
    srcRows.reset();
    return {};
  }
  if (couchbase && (!srcRows || srcViewId >= static_cast<int>(srcRows->size()))) {
    srcRows.reset();
    srcViewId = 0;
    if (!readCouchbasePage()) return {};
  }
  if (!srcRows || srcViewId >= static_cast<int>(srcRows->size())) {
    srcRows.reset();
    srcViewId = 0;
    if (!readCouchDBPage()) return {};
  }
  const int index = srcViewId;
  ++srcViewId;
  ++totViewCnt;
  IBSONObject doc = viewRowDocument(couchbase, index);
  FRecordDoc = doc;
  if (doc->Count() > 0) process(*currMapJson, TLdRecord{}, sourceName(), couchbase ? "Couchbase" : "CouchDB", doc);
  return doc;
}

IBSONObject TLdThread::viewRowDocument(bool couchbase, int index) {
  const json& row = (*srcRows)[static_cast<size_t>(index)];
  if (!row.is_object() || !row.contains("value") || !row["value"].is_object()) {
    // A counter, raw bytes, a text: no document, and the row is kept whole.
    FRecordText = row.dump();
    const std::string id = row.is_object() && row.contains("id") ? idText(row["id"]) : std::string();
    throw std::runtime_error("The view row with key " +
                             (row.is_object() && row.contains("key") ? row["key"].dump() : std::string("null")) +
                             (id.empty() ? std::string() : " (document " + id + ")") +
                             " has a value that is not a JSON object.");
  }
  return couchbase ? fetchCouchbaseRowDocument(sourceName(), srcCli.get(), srcCliSsl.get(), srcRows.get(), srcCliRESTUrl,
                                            srcViewDatabase, srcViewQuery, srcViewParams, fetchLimit, skipRows, index,
                                            ignoreNulls)
                   : fetchCouchDBRowDocument(sourceName(), srcCli.get(), srcCliSsl.get(), srcRows.get(),
                                             srcViewDatabase, srcViewQuery, srcViewParams, fetchLimit, skipRows, index,
                                             ignoreNulls);
}

IBSONObject TLdThread::getCouchDBJSON() { return readViewRow(false); }

IBSONObject TLdThread::getCouchBaseJSON() { return readViewRow(true); }

// ------------------------------------------------------------------ JSON file

IBSONObject TLdThread::getJSONFromFile() {
  if (!srcFileStr) throw std::runtime_error("Source file stream is not initialized.");
  std::string bad, text;
  const std::int64_t before = currPos;
  try {
    text = srcFileStr->next(bad);
  } catch (const EJSONFileError& e) {
    currPos = srcFileStr->position();
    // Nothing to pass over: the file itself cannot be read there.
    if (bad.empty() && currPos == before) throw ELdSourceLost(e.what());
    // A record cut short swallows the records after it (its open string or
    // object runs on into them): the next record is found at the start of a
    // line after it, and only the broken record is passed over. Stray text
    // and a record whose end was found are passed over whole as they are.
    std::string broken;
    std::int64_t start = 0, next = 0;
    if (srcFileStr->badTextRunsOn() && srcFileStr->resync(before, currPos, broken, start, next)) {
      currPos = next;
      FRecordText = broken;
      throw std::runtime_error(std::string(e.what()) + " The record at byte " + std::to_string(start) +
                               " of the source file is broken; reading goes on with the record at byte " +
                               std::to_string(next) + ".");
    }
    FRecordText = bad;
    throw std::runtime_error(e.what());
  }
  currPos = srcFileStr->position();
  if (text.empty()) {
    // The file ends before the size the start counted: cut short while the
    // run read it, so the rest of its records can never be read.
    const std::int64_t counted = sourceFileCount();
    if (counted > 0 && currPos < counted)
      throw ELdSourceLost("The source file ends at byte " + std::to_string(currPos) + " of the " +
                          std::to_string(counted) + " bytes counted at the start.");
    return {};
  }
  FRecordText = text;
  // The record's text read straight into a document (no parsed JSON model
  // in between); text that is no JSON object is refused as before.
  IBSONObject doc;
  try {
    doc = jsonTextToBson(text, true);
  } catch (const EIllegalArgumentException&) {
    // The splitter found where the record ends: whatever it holds (raw line
    // feeds in its strings, a line that opens with "{"), it is one bad
    // record, passed over whole, and reading goes on after it.
    throw std::runtime_error("Unable to parse text " + text.substr(0, 300) + "...");
  }
  process(*currMapJson, TLdRecord{}, "", "JSON File", doc);
  return doc;
}
