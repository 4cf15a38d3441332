#pragma once

// The load worker: one thread per degree of parallelism of a load run. It
// opens its own source and target connections, walks the run's mapping
// entries in order, reads its share of each root data source, maps each
// record to a document, hands it to the target and counts it as loaded,
// discarded or skipped. It holds no window: log lines, discard lines and the
// per-entry totals go to the main thread through ILdHandOver.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <map>
#include <mutex>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "access/bson/BSONTypesFwd.h"
#include "access/bson/TextEncoding.h"
#include "access/thrift/CassandraTypes.h"
#include "projects/core/LoadLists.h"

class TMongo;
class TMongoDB;
class TMongoCollection;
class TMongoDBCursor;
class TCommandResult;
using ICommandResult = std::shared_ptr<TCommandResult>;
class TCassandraConnection;
class THttpCli;
class TSslHttpCli;
class TcpSocket;
class Tcouchbaseclient;
class TOraSession;
class TOraQuery;
class TOraSQL;
class TOraField;
class GridModel;
class TJsonSourceReader;

namespace apache::thrift::transport {
class TTransport;
}
namespace apache::thrift::protocol {
class TProtocol;
}
namespace apache::hadoop::hbase::thrift {
class HbaseClient;
class TRowResult;
}

// What the worker hands to the main thread. The project window runs each
// call of `synchronize` in the main thread and blocks the worker until it
// has run; an exception the call raises comes back to the worker. log,
// disc and addTotals are only called from inside synchronize.
class ILdHandOver {
 public:
  virtual ~ILdHandOver() = default;
  virtual void synchronize(const std::function<void()>& call) = 0;
  // A block of log lines joined with CR LF (the project log memo and file).
  virtual void log(const std::string& text) = 0;
  // A block handed over again after its write failed, with the lines added
  // since: its first `shown` bytes are the lines the failed block held,
  // which the memo shows already; the file takes the whole block.
  virtual void logAgain(const std::string& text, std::size_t shown) {
    (void)shown;
    log(text);
  }
  // A block of discard lines joined with CR LF (the discard file).
  virtual void disc(const std::string& text) = 0;
  // A worker's counts of the mapping entry at `entry` (index in mapEntries).
  virtual void addTotals(std::size_t entry, std::int64_t loaded, std::int64_t discarded,
                         std::int64_t skipped) = 0;
  // The worker did not read its whole share of the entry. `certain`: its
  // source or target failed for good while it read the entry; otherwise its
  // run ended with an error before or while it prepared the entry, which
  // leaves records unread only when the entry's totals stay below its count.
  // `bytesRead`: where a JSON-file source stopped (-1 for other kinds).
  virtual void entryShort(std::size_t entry, bool certain, std::int64_t bytesRead) {
    (void)entry;
    (void)certain;
    (void)bytesRead;
  }
  // The worker's stop flag ended its read of the entry before the end of
  // its share, or before it began it. `bytesRead` as for entryShort.
  virtual void entryStopped(std::size_t entry, std::int64_t bytesRead) {
    (void)entry;
    (void)bytesRead;
  }
  // Records of the entry whose outcome is unknown (counted discarded).
  virtual void entryUnknown(std::size_t entry, std::int64_t records) {
    (void)entry;
    (void)records;
  }
  // The records the source itself says the entry has, where it says so (a
  // view's rows), in place of the count of the start.
  virtual void entryRows(std::size_t entry, std::int64_t rows) {
    (void)entry;
    (void)rows;
  }
};

class TLdThread;

// The key bounds of the workers' shares of a Couchbase view, per mapping
// entry, shared by the workers of a run. Boundary k is the first row
// (its "key" and "id") of share k + 1, found once by the first worker that
// needs it; null when the view ended before it. A share runs from its
// boundary up to the next one, so that a row that exists throughout the
// run is read by exactly one worker whatever is added or deleted meanwhile.
struct TLdViewBounds {
  std::mutex mutex;
  std::map<std::size_t, std::vector<nlohmann::ordered_json>> entries;
};

// The current local date and time in the user's format, as the load's log
// lines carry it.
std::string loadNowText();

// A target connection that could not be restored: the worker's load ends
// with a general error instead of failing every later record.
class ELdTargetLost : public std::runtime_error {
 public:
  // What became of the record in hand, as far as it can be read back.
  // Counted: the record's outcome was counted where it was written (its
  // MongoDB batch, read back document by document).
  enum class TOutcome { NotStored, Stored, Unknown, Counted };
  explicit ELdTargetLost(const std::string& message, TOutcome outcome = TOutcome::NotStored)
      : std::runtime_error(message), FOutcome(outcome) {}
  TOutcome outcome() const { return FOutcome; }

 private:
  TOutcome FOutcome;
};

// The log or the discard file could not be written (the sinks' message).
// The worker's hand-over raises it after it has tried both files; the lines
// stay in the worker's buffers for the next hand-over.
class ELdFilesFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A source that cannot be read further (a dead connection or cursor, a file
// that fails to read, a view page that keeps failing): the worker ends the
// entry there, and the entry counts as ended short.
class ELdSourceLost : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The target side of a load: stores one record's document; returns 1 when
// it was stored and any other number when there was nothing to store;
// raises when storing fails.
class ILdTarget {
 public:
  virtual ~ILdTarget() = default;
  virtual int insert(TLdThread& worker, const TLoadMapEntry& entry, const IBSONObject& doc) = 0;
};

// The record a document was read from, for the mapping step's nested data
// sources: the open Oracle query on the row, or the CQL row.
struct TLdRecord {
  TOraQuery* oracle = nullptr;
  const ICqlRow* cql = nullptr;
};

class TLdThread {
 public:
  TLdThread();
  virtual ~TLdThread();
  TLdThread(const TLdThread&) = delete;
  TLdThread& operator=(const TLdThread&) = delete;

  // ---- run settings, set before start() and never changed by the worker
  std::string name;
  int threadNum = 0;
  int threadCount = 0;
  bool ignoreNulls = true;
  bool nestedPLSQL = false;
  bool skipRowCount = false;
  bool canUseBulk = false;
  int fetchLimit = 0;
  int bulkCnt = 0;
  std::string srcDBType, trgDBType;
  std::string srcJSONConn, trgJSONConn;
  const TLoadRunLists* lists = nullptr;  // DSlist, DTlist and mapList of the run
  ILdHandOver* handOver = nullptr;
  ILdTarget* target = nullptr;
  // Shared by the workers of a run (a worker without one keeps its own).
  std::shared_ptr<TLdViewBounds> viewBounds;
  std::int64_t fileReadStep;  // read step of a JSON-file source: the "bufLen" setting when created
  // The waits between attempts are counted in units of this many
  // milliseconds (a second unless a test shortens it), and the target's
  // Couchbase data connection gives up on an answer after dataTimeoutMs.
  int waitUnitMs = 1000;
  // Waiting log and discard lines are handed over once the last hand-over
  // is this old (milliseconds).
  int handOverMs = 1000;
  int dataTimeoutMs = 30000;

  // ---- control and counters, read by the monitor without locks
  std::atomic<bool> term{false};
  std::atomic<bool> threadFinished{false};
  // Set once the worker has left its entries (before its closing lines):
  // a stop or a threshold can no longer change what it reads.
  std::atomic<bool> entriesDone{false};
  std::atomic<std::int64_t> currCnt{0}, discCnt{0}, skipCnt{0};
  std::atomic<std::int64_t> currCntTotal{0}, discCntTotal{0}, skipCntTotal{0};
  // Records of the current entry whose outcome is unknown (among discCnt).
  std::int64_t unknownCnt = 0;
  std::atomic<std::int64_t> currPos{0};

  // Starts the thread (the resumption of a worker created suspended).
  void start();
  // Main thread (the monitor's tick): the lines a worker wrote before it
  // went into a long request (a late answer, a connect) reach the files
  // once the last hand-over is handOverMs old, without waiting for the
  // worker's next line or record. A failed write keeps the lines for the
  // worker's own next hand-over, which reports it.
  void handOverPending();
  // Waits for the thread to end.
  void wait();
  // The run loop; start() runs it on the worker's own thread.
  void Execute();

  // ---- run configuration (the worker's share of an entry)
  const TLoadMapEntry* loadMapConfig();
  const nlohmann::ordered_json* getDSbyName(const std::string& dsName) const;
  std::int64_t getDSCountByName(const std::string& dsName) const;
  std::string getDTbyName(const std::string& dtName) const;
  std::string getSASLPwdByName(const std::string& dtName) const;

  // The next record of the current entry; empty at the end of the share.
  IBSONObject getJsonObj();

  std::int64_t startRow = 0, rowsToLoad = 0, totalRows = 0;
  const TLoadMapEntry* currMapJson = nullptr;
  int currMapJsonId = 0;

  // Text encodings of Cassandra and HBase values, one per side.
  TTextEncoding srcEncoding = TTextEncoding::ASCII;
  TTextEncoding trgEncoding = TTextEncoding::ASCII;

  // ---- shared record conversions (also for nested data sources)
  void setOraQueryOptions(TOraQuery& query) const;
  int oracleQueryFetchRows(TOraQuery& query, int count) const;
  static IBSONObject getOracleBSON(const std::string& dsName, TOraQuery& query, bool ignoreNulls);
  // The members of the query's current row added to doc as they are read
  // (before the export form); nothing for a query that is not open.
  static void putOracleRow(const IBSONObject& doc, const std::string& dsName, TOraQuery& query);
  static IBSONObject getCassandraBSON(const std::string& dsName, TCassandraConnection& cli,
                                      std::vector<std::string>& colTypes, bool ignoreNulls, int rowIndex,
                                      const std::string& colFamily, const std::string& keySpace,
                                      const cassandra::CqlResult& result, TConsistencyLevel consistency,
                                      TTextEncoding encoding);
  static IBSONObject getHBaseBSON(const std::string& dsName, const apache::hadoop::hbase::thrift::TRowResult& row,
                                  bool ignoreNulls, GridModel& layout, TTextEncoding encoding);

  // A scanner over the whole table: with the filter when it is not blank
  // (no caching), otherwise over all columns.
  static int openHBaseScanner(apache::hadoop::hbase::thrift::HbaseClient& cli, const std::string& table,
                              const std::string& filter);
  // The query with every ":name" parameter that names an item of the parent
  // document (as a whole name: the item of exactly that name, else the first
  // with letter case ignored) replaced by the item's
  // value text, passed through `literal`. Items that are null or objects
  // give nothing; replaced text is never searched again.
  static std::string processParams(const std::string& query, const IBSONObject& parent,
                                   const std::function<std::string(const std::string&)>& literal = {});
  // The field of an Oracle query a parameter name refers to (quotes removed;
  // the field of exactly that name, else the first with letter case
  // ignored), or null.
  static TOraField* findQueryFullName(const TOraQuery& query, const std::string& name);

  // ---- target writers (TLdThreadWriters.cpp), one per target kind; each
  // returns 1 when the record was stored, 0 when there was nothing to store,
  // kInBatch when it waits in the MongoDB batch (counted when the batch is
  // acknowledged), and raises when storing failed.
  static constexpr int kInBatch = 2;
  // The stop flag ended the record's waits before it was stored: it counts
  // as skipped, with its lines in the log and the discard file.
  static constexpr int kStopped = 3;
  // The stop flag ended the record's waits while the target could not be
  // reached, and whether it holds the record cannot be read: its outcome is
  // unknown. It counts as discarded (its text in the discard file, to be
  // loaded again), and the entry names it as of unknown outcome.
  static constexpr int kUnknown = 4;
  int writeTarget(const IBSONObject& doc);
  int writeJsonFileTarget(const IBSONObject& doc);
  int writeMongoDBTarget(const IBSONObject& doc);
  void writeLinkedData(const IBSONObject& doc);
  int writeCouchDBTarget(const IBSONObject& doc);
  int writeCassandraTarget(const IBSONObject& doc);
  int writeHBaseTarget(const IBSONObject& doc);
  // Splits a Cassandra data target "keyspace.columnfamily" of the entry.
  void prepareCassandraTarget(const std::string& targetName);
  std::string trgKeySpace, trgColFamily;
  int writeCouchbaseTarget(const IBSONObject& doc);
  // Stores one document in the Couchbase bucket of the entry; 0 when the
  // stop flag ended a wait between attempts. A connection to the data port
  // that drops is opened again (a few attempts, each after a wait that
  // watches the stop flag) and the document stored over the new one, unless
  // the bucket, read over it first, already holds it (the store whose
  // answer was lost stored it); when that fails it raises ELdTargetLost.
  // A store that was never sent (its connection had ended and could not
  // open again) is not read back: the record is not stored.
  int insertCouchbase(const std::string& key, const std::string& jsonText);
  // Connects to the entry's data port again; false when it cannot.
  bool reconnectCouchbase();
  // One store with the server's own repeats of a temporary failure.
  int storeCouchbaseRecord(const std::string& key, const std::string& jsonText);
  // Attempts of reconnectCouchbase before the entry ends; the waits before
  // them are those of a store's repeats.
  static constexpr int kReconnectAttempts = 4;
  // Whether the bucket holds the document under the key (read over a
  // connection made again when needed); Unknown when it cannot be read.
  enum class THeld { Yes, No, Unknown };
  THeld couchbaseHolds(const std::string& key, const std::string& jsonText);
  // The waits before the repeats of a failed attempt (reconnections, view
  // pages): wait n lasts twice retryWait(n) units, both halves watched.
  static int retryWait(int attempt);
  // Waits twice `units` wait units in steps of one unit; false as soon as
  // the stop flag is set after a step.
  bool waitWatched(int units);
  // The wait's length in seconds as the log tells it.
  std::string waitSeconds(int units) const;
  // How the load's Oracle sessions wait for a call of the driver: on a
  // thread of its own, watched by the stop flag. After a stop the call has
  // one wait unit more to answer; then the wait ends (the call goes on in
  // the background, and the session raises EOraCancelled), so that a server
  // that stopped answering never holds a stopped load.
  std::function<bool(const std::function<void()>& call, const std::function<void()>& abort)> oracleWaiter();
  // Whether a failure of an Oracle call is the end of its wait by a stop.
  bool oracleStopped(const std::exception& e) const;
  int trgDataPort = 0;  // the text-protocol data port of the entry
  // Opens the bucket's data connection: SASL through the memcached binary
  // client when the bucket's port is 11211, else its own port (text protocol).
  void prepareCouchbaseTarget(const std::string& bucket, const std::string& saslPassword);
  std::string trgCouchbaseBucket;
  int trgSASLPort = 11211;  // where a bucket that needs SASL is reached
  int writeOracleTarget(const IBSONObject& doc);
  // The insert block of the entry's columns into the table, and the probe
  // query whose fields give the columns' types. Table and column names must
  // be plain Oracle identifiers (a schema prefix allowed).
  void getOraInsertSQL(const std::string& table, const TLoadMapEntry& entry, std::string& statement,
                       std::unique_ptr<TOraQuery>& probe);
  void prepareOracleTarget(const std::string& table, const TLoadMapEntry& entry);
  std::unique_ptr<TOraSQL> trgSQL;
  // Sends the waiting MongoDB documents in one insert and counts each of
  // them loaded once stored, else discarded with the server's error. A
  // batch whose answer was lost (or that could not be sent) is counted the
  // same way from what the collection holds, and raises ELdTargetLost
  // (outcome Counted): the entry ends there.
  void sendMongoBatch();
  // Whether the target collection (or the one given, a linked document's)
  // holds each document as it was sent (read over a connection made again
  // when the write's own has ended); Unknown for all when the collection
  // cannot be read.
  std::vector<THeld> mongoHolds(const std::vector<IBSONObject>& docs, TMongoCollection* collection = nullptr);
  // A single document the server answered with an error (in "err"), read
  // back before it is counted, as a batch is: the error may say only that
  // the write's confirmation failed (a write concern not met: the write is
  // applied), and a refused document may be stored as sent already (a
  // discard file loaded again). True, logged with the server's error, when
  // the collection (the target's, or the given one) holds it as sent; the
  // server's error raised when not, and when a plain refusal cannot be read
  // back; false, logged as unknown, when an error that did not say the write
  // was refused cannot be read back.
  bool mongoStoredAfterError(const IBSONObject& doc, const ICommandResult& last,
                             TMongoCollection* collection = nullptr);
  // The lossless JSON text a JSON-file target and the discard file get.
  static std::string documentFileText(const IBSONObject& doc);

  // ---- target-side state the writers use
  int commitCount = 0;
  std::unique_ptr<TOraSession> trgOracle;
  std::unique_ptr<TMongo> trgMongoDB;
  TMongoDB* trgDB = nullptr;
  TMongoCollection* trgCollection = nullptr;
  std::vector<IBSONObject> insertArray;
  int arrIdx = 0;
  std::unique_ptr<TCassandraConnection> trgCasCli;
  // The source connection's read level and the target connection's write
  // level (each side's own, also when both are Cassandra).
  TConsistencyLevel consLevelRead{}, consLevelWrite{};
  std::shared_ptr<apache::thrift::transport::TTransport> trgTransport;
  std::shared_ptr<apache::hadoop::hbase::thrift::HbaseClient> trgHbaseCli;
  std::string trgHBaseTable;
  std::unique_ptr<THttpCli> trgCli;
  std::unique_ptr<TSslHttpCli> trgCliSsl;
  std::string trgCliUrl, trgCliRESTUrl;
  std::unique_ptr<TcpSocket> trgTCP;
  std::string trgTCPHost;  // the data port's host
  std::unique_ptr<Tcouchbaseclient> trgCouchbase;
  std::string trgCouchDBDatabase;
  std::string trgFileName;
  std::unique_ptr<std::ofstream> trgFileStr;

 protected:
  // The mapping step: changes the record's document in place into the
  // target's document. An entry without "children" passes it unchanged.
  virtual void process(const TLoadMapEntry& entry, const TLdRecord& record, const std::string& dsName,
                       const std::string& kind, IBSONObject& doc);
  // The mapping step over one mapping node: `children` is the node's
  // "children" list (the entry's tree, or a child node's member). A list that
  // is missing or no list maps nothing. The worker's caches of unmapped names
  // and renamed sources are its own, keyed by the list. Members whose names
  // differ only in letter case stay apart: a child takes the member spelled
  // as its source (another spelling only when no child names that one) and
  // puts its target as spelled; the other spellings of a name a child took
  // are not mapped.
  void mapDocument(const nlohmann::ordered_json& children, const TLdRecord& record, const std::string& dsName,
                   const std::string& kind, IBSONObject& doc);
  // The sub-document or array that a data-source map type draws for the
  // document from the data sources named in `source` (comma-separated),
  // read over the worker's source connection by the document's kind.
  IBSONObject nestedObject(const nlohmann::ordered_json& child, const TLdRecord& record, const IBSONObject& doc,
                           const std::string& source, const std::string& dsName, const std::string& kind);
  IBSONArray nestedList(const nlohmann::ordered_json& child, const TLdRecord& record, const IBSONObject& doc,
                        const std::string& source, const std::string& kind);
  // The lookups of the data-source map types, one pair per source kind.
  IBSONObject getNestedOracleObject(const nlohmann::ordered_json& child, TOraQuery* parent,
                                    const std::string& source, const std::string& dsName);
  IBSONArray getNestedOracleList(const nlohmann::ordered_json& child, TOraQuery* parent, const std::string& source);
  IBSONObject getNestedCassObject(const nlohmann::ordered_json& child, const ICqlRow* parent,
                                  const std::string& source);
  IBSONArray getNestedCassList(const nlohmann::ordered_json& child, const ICqlRow* parent, const std::string& source);
  void readNestedCass(const nlohmann::ordered_json& child, const ICqlRow* parent, const std::string& name, bool first,
                      const std::function<void(IBSONObject)>& each);
  // The CQL query with every ":name" that names a column of the parent row
  // (whole name, letter case ignored) turned into a marker; `values` gets the
  // value each marker binds: the column's bytes, or empty text when its
  // display text is blank.
  std::string processCassandraParams(const std::string& query, const std::string& keyspace, const ICqlRow* parent,
                                     const std::string& colFamily, std::vector<std::string>& values);
  IBSONObject getNestedHBaseObject(const nlohmann::ordered_json& child, const IBSONObject& parent,
                                   const std::string& source);
  IBSONArray getNestedHBaseList(const nlohmann::ordered_json& child, const IBSONObject& parent,
                                const std::string& source);
  // The rows of a nested HBase scanner, each mapped by the child node; only
  // the first with `first`.
  void readNestedHBase(const nlohmann::ordered_json& child, const IBSONObject& parent, const std::string& name,
                       bool first, const std::function<void(IBSONObject)>& each);
  IBSONObject getNestedCouchDBObject(const nlohmann::ordered_json& child, const IBSONObject& parent,
                                     const std::string& source);
  IBSONArray getNestedCouchDBList(const nlohmann::ordered_json& child, const IBSONObject& parent,
                                  const std::string& source);
  IBSONObject getNestedCouchBaseObject(const nlohmann::ordered_json& child, const IBSONObject& parent,
                                       const std::string& source);
  IBSONArray getNestedCouchBaseList(const nlohmann::ordered_json& child, const IBSONObject& parent,
                                    const std::string& source);
  // The documents of a nested view (CouchDB or Couchbase), page after page,
  // each mapped by the child node; only the first with `first`.
  void readNestedView(const nlohmann::ordered_json& child, const IBSONObject& parent, const std::string& name,
                      bool couchbase, bool first, const std::function<void(IBSONObject)>& each);
  IBSONObject getNestedMongoObject(const nlohmann::ordered_json& child, const IBSONObject& parent,
                                   const std::string& source);
  IBSONArray getNestedMongoList(const nlohmann::ordered_json& child, const IBSONObject& parent,
                                const std::string& source);
  // Stores a document through the target; 1 when stored.
  virtual int insert(const IBSONObject& doc);
  // Target preparations of the kinds whose writers prepare their own state.
  virtual void prepareTarget(const TLoadMapEntry& entry);

  // Buffered log and discard lines.
  void log(const std::string& text);
  void disc(const std::string& text);
  void forceHandOver();
  // A forced hand-over when lines wait and the last hand-over is
  // handOverMs old: lines reach the log and the window within about a
  // second, not only in blocks of a thousand.
  void handOverWhenDue();

 private:
  void writeToFiles();
  // Calls writeToFiles in the main thread; a failed write of the log or the
  // discard file is kept in filesFailure (the first one) instead of raising.
  void handOverNow();
  void updateTotals();
  // The entry's counts go to its totals and to the worker's, whatever ended
  // the entry; nothing twice.
  void closeEntryCounts();
  void initConnections();
  void closeConnections();
  void runEntries();
  void recordLoop();
  void flushBatch();
  // Tells the main thread that entries from `first` on will not be read in
  // full by this worker.
  void reportShort(std::size_t first, bool certain, bool laterEntries);
  // Tells the main thread that the stop flag left entries from `entry` on
  // unread (from the next one when `entryDone`: the entry was read to its
  // end or reported lost).
  void reportStopped(std::size_t entry, bool entryDone);
  // Logs the key of a record the target refused (or, with unknown, of one
  // whose outcome is unknown), when it has one.
  void logRecordKey(const IBSONObject& doc, bool unknown = false);
  // Logs a skipped record's block and hands its text to the discard file.
  void discardRecord(const std::string& text);
  std::string recordText(const IBSONObject& doc) const;

  void prepareOracleSource(const nlohmann::ordered_json* description, const TLoadMapEntry& entry);
  void prepareMongoSource(const nlohmann::ordered_json& description);
  void prepareCassandraSource(const nlohmann::ordered_json& description);
  void prepareHBaseSource(const nlohmann::ordered_json& description);
  void prepareCouchDBSource(const nlohmann::ordered_json& description);
  void prepareCouchbaseSource(const nlohmann::ordered_json& description);
  void prepareViewSource(const nlohmann::ordered_json& description, const char* store);
  IBSONObject getOracleJSON();
  IBSONObject getMongoJSON();
  IBSONObject getCassJSON();
  IBSONObject getHBaseJSON();
  IBSONObject getCouchDBJSON();
  IBSONObject getCouchBaseJSON();
  IBSONObject getJSONFromFile();
  IBSONObject readViewRow(bool couchbase);
  // Whether the worker reads on past its counted share to the end of the
  // source: the last worker of the run does, so that records added after
  // the count are read (unless the user's view parameters limit the rows).
  bool readsToEnd() const;
  // The next page of the Couchbase source, asked for by key: from the last
  // row read (or the share's first), up to the share's end. False when the
  // share has no more rows.
  bool readCouchbasePage();
  // The next page of the CouchDB source: the share's first at its offset,
  // every later one from the last row read. False when the view has no
  // more rows.
  bool readCouchDBPage();
  // The share's bounds of the entry's view, found on first need.
  void couchbaseShareBounds(std::size_t entry);
  // A view row as a record: its value's document, or an error naming the
  // row's key when the value is no JSON object.
  IBSONObject viewRowDocument(bool couchbase, int index);
  bool readHBaseBlock(int count);
  std::string sourceName() const;

  // Lines not handed over yet (each with its whole block taken at once).
  bool linesPending();
  void clearLines();
  // Writes the lines held to the log and the discard file (main thread).
  void writeLines();

  std::thread FThread;
  // Guards the lines and the time of the last hand-over: the worker adds
  // lines while the monitor may hand them over.
  std::mutex linesLock;
  std::vector<std::string> logBuf, dscBuf;
  // How many of the first lines of logBuf a failed hand-over showed.
  std::size_t logShown = 0;
  std::chrono::steady_clock::time_point lastHandOver = std::chrono::steady_clock::now();
  bool forceLogWrite = false;
  // The record in hand when reading it failed: its document or raw text.
  IBSONObject FRecordDoc;
  // The record in hand as the MongoDB writer sent it (with the "_id" the
  // load gave it), so that a record not stored or of unknown outcome is
  // named by the key it was sent with.
  IBSONObject FSentDoc;
  // The record loop ended because the source or the target failed for good.
  bool entryLost = false;
  // The record loop ended at the end of the worker's share of the entry.
  bool entryReadAll = false;
  // The first failed write of the log or the discard file.
  std::string filesFailure;
  // The entry's records are being counted (from "Loading" to its totals).
  bool entryCounting = false;
  // The rows the current entry's view says it gives (-1: not known).
  std::int64_t viewTotalRows = -1;
  // The JSON-file source's size counted at the start (-1: unknown).
  std::int64_t sourceFileCount() const;
  std::string FRecordText;

  // JSON file
  std::unique_ptr<TJsonSourceReader> srcFileStr;
  // Oracle
  std::unique_ptr<TOraSession> srcOracle;
  std::unique_ptr<TOraQuery> srcQuery;
  int currFetchRowNumber = 0;
  // MongoDB
  std::unique_ptr<TMongo> srcMongoDB;
  TMongoDB* srcDB = nullptr;
  TMongoCollection* srcCollection = nullptr;
  std::shared_ptr<TMongoDBCursor> srcCursor;
  std::int64_t srcMongoCurrRow = 0;
  // Cassandra
  std::unique_ptr<TCassandraConnection> srcCasCli;
  std::unique_ptr<cassandra::CqlResult> srcRslt;
  std::int64_t srcId = 0;
  std::string srcKeySpace, srcColFamily;
  std::vector<std::string> srcCasColTypes;
  // HBase
  std::shared_ptr<apache::thrift::transport::TTransport> srcTransport;
  std::shared_ptr<apache::hadoop::hbase::thrift::HbaseClient> srcHbaseCli;
  int srcScannerID = 0;
  std::string srcHBaseTable, srcHBaseQuery;
  std::vector<apache::hadoop::hbase::thrift::TRowResult> srcRowsList;
  int srcHBaseId = 0;
  std::int64_t srcHBaseTotCnt = 0;
  std::unique_ptr<GridModel> tlExp;
  // CouchDB and Couchbase
  std::unique_ptr<THttpCli> srcCli;
  std::unique_ptr<TSslHttpCli> srcCliSsl;
  std::string srcCliUrl, srcCliRESTUrl;
  std::string srcViewDatabase, srcViewQuery, srcViewParams;
  std::int64_t skipRows = 0, totViewCnt = 0;
  int srcViewId = 0, viewFailures = 0;
  // Couchbase key paging: the last row read ({"key","id"}; null before the
  // first) and how many rows with that key and id were read in a row; the
  // share's first row and the first row after it (null: none).
  nlohmann::ordered_json viewLast, viewFrom, viewTo;
  int viewLastRepeat = 0;
  // CouchDB key paging: the rows read with the last row's key, by document
  // id (its JSON text) and how often (viewLast holds the last row's key and
  // id).
  std::map<std::string, int> viewReadAtLast;
  bool viewShareEmpty = false;
  // Why the Oracle source cannot be read further, once its fetch failed.
  std::string srcOracleLost;
  bool srcOracleStopped = false;  // a stop ended the wait of a fetch
  std::unique_ptr<nlohmann::ordered_json> srcRows;
  // The mapping step's caches, per mapping node (TLdThreadMapping.cpp).
  std::shared_ptr<struct TLdMappingCaches> FMappingCaches;
};
