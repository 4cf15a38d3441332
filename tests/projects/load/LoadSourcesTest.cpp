/*
 * Loads records from Oracle, MongoDB, Cassandra, HBase, CouchDB and Couchbase sources with one or
 * more workers, and checks which worker loads which record, what is logged and how the totals come
 * out. A test fills its source, describes the connection in a LoadRun and the entries in a
 * TLoadRunLists, and passes both to runLoad with a HandOver and a Target. Afterwards the Target
 * holds the stored documents by worker name, while the HandOver holds the log lines, the discarded
 * blocks and the totals by entry index. The Oracle tests can swap the global driver for a wrapper
 * that breaks or watches fetches, and must put the former one back.
 */
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "LoadTestSupport.h"
#include "projects/core/LoadRun.h"
#include "access/bson/RegionalFormat.h"
#include <QString>
#include "access/bson/BSONArray.h"
#include "access/bson/BSONObject.h"
#include "access/connect/Connectors.h"
#include "access/couch/HttpHelpers.h"
#include "access/mongo/CommandResult.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "access/thrift/ThriftPeers.h"
#include "platform/http/HttpCli.h"
#include "platform/net/AnswerTimeout.h"
#include "platform/net/TcpSocket.h"
#include "platform/oracle/OraDriver.h"
#include "platform/oracle/TOraQuery.h"
#include "platform/oracle/TOraSession.h"
#include "support/PeerEnv.h"
#include "support/TcpProxy.h"
#include "support/TestPaths.h"
#include "support/oracle/TSqliteOraDriver.h"

namespace {

using json = nlohmann::ordered_json;
using load_test::entry;
using load_test::HandOver;
using load_test::LoadRun;
using load_test::runLoad;
using load_test::Target;
using rudo::test::peerPort;
using rudo::test::peerValue;
namespace hb = apache::hadoop::hbase::thrift;

// A missing key gives a readable marker instead of a null dereference, so a failed comparison
// shows which field was absent.
std::string text(const IBSONObject& doc, const std::string& key) {
  TBSONItem* item = doc->Find(key);
  return item ? item->Value().asString() : "(missing " + key + ")";
}

json couchdb(int port) {
  return json{{"dbtype", "CouchDB"}, {"protocol", "http"}, {"host", "127.0.0.1"}, {"port", port},
              {"user", ""},          {"password", ""},     {"proxyhost", ""},       {"proxyport", 0},
              {"proxyuser", ""},     {"proxypwd", ""},     {"proxyauthtype", "None"}};
}

// A document without the key yields -1 instead of being left out, so the result has one number per
// document and a missing field shows up at its own position.
std::vector<long long> numbers(const std::vector<IBSONObject>& docs, const std::string& key) {
  std::vector<long long> out;
  for (const auto& d : docs) {
    TBSONItem* item = d->Find(key);
    out.push_back(item ? item->Value().asInt64() : -1);
  }
  return out;
}

// Both ends are included: range(4, 6) gives 4, 5, 6. When `from` is greater than `to` the result
// is empty.
std::vector<long long> range(long long from, long long to) {
  std::vector<long long> out;
  for (long long i = from; i <= to; ++i) out.push_back(i);
  return out;
}

// Builds lists with a single entry from the source to "out", so its totals are found at entry(0).
// `count` is the number of records the run is told to expect; it need not match what the source
// holds, and some tests pass a different number on purpose.
TLoadRunLists oneSource(const std::string& name, json description, double count) {
  TLoadRunLists lists;
  lists.dataSources.push_back({name, std::move(description), count});
  lists.dataTargets.push_back({"out", "out", std::nullopt});
  lists.mapEntries.push_back(entry(name, "out"));
  return lists;
}

// ------------------------------------------------------------------ Oracle

class OracleLoad : public load_test::OracleTest {
 protected:
  // Fills t with the ids 1 to count and the names n1, n2 and so on; rows(3) gives (1, n1), (2,
  // n2), (3, n3). The recursion starts from a fixed first row, so even a count of 0 inserts one
  // row.
  void rows(int count) {
    exec("create table t (id number(10), name varchar2(20))");
    exec(std::string("insert into t (id, name) with recursive c(x) as (select 1 union all select x + 1 from "
                     "c where x < ")
             .append(std::to_string(count)) +
         ") select x, 'n' || x from c");
  }
};

// Block k of 100 rows belongs to worker (k - 1) % 3 + 1. The 650 rows make seven blocks, and the
// seventh, the short one with 601 to 650, falls to worker 1 because 6 % 3 is 0.
TEST_F(OracleLoad, WorkersTakeEveryDthBlockOfTheFetchLimit) {
  rows(650);
  LoadRun run{"Oracle", description};
  run.workers = 3;
  run.fetchLimit = 100;
  const auto lists = oneSource("ora", json{{"query", "select id, name from t order by id"}}, 650);
  runLoad(run, lists, h, t);
  // Appends `more` after the range a..b, so calls can be nested to spell out several separate
  // blocks in the order in which a worker reads them.
  auto block = [](long long a, long long b, std::vector<long long> more = {}) {
    std::vector<long long> out = range(a, b);
    out.insert(out.end(), more.begin(), more.end());
    return out;
  };
  std::vector<long long> w1 = block(1, 100, block(301, 400, range(601, 650)));
  std::vector<long long> w2 = block(101, 200, range(401, 500));
  std::vector<long long> w3 = block(201, 300, range(501, 600));
  EXPECT_EQ(numbers(t.docsOf("Thread#1"), "ora.ID"), w1);
  EXPECT_EQ(numbers(t.docsOf("Thread#2"), "ora.ID"), w2);
  EXPECT_EQ(numbers(t.docsOf("Thread#3"), "ora.ID"), w3);
  // The first row of the second worker is row 101, which shows that the name column travels with
  // its id when the leading block is passed over.
  EXPECT_EQ(text(t.docsOf("Thread#2")[0], "ora.NAME"), "n101");
  EXPECT_EQ(*h.totals.entry(0).loaded, 650);
  // Oracle logs no share lines
  for (const auto& l : h.lines()) EXPECT_EQ(l.find("Start row/document number"), std::string::npos);
}

// Dates before 1899-12-30 with a time of day reach the documents with their
// own day and time.
TEST_F(OracleLoad, DatesBeforeTheDateTimeEpochKeepTheirDayAndTime) {
  // The second and third dates lie one second before and one second after the midnight of
  // 1899-12-30, so a wrong treatment of the sign would move the day or mirror the time on one side
  // only.
  exec("create table d (id number(3), at date)");
  exec("insert into d values (1, '1850-06-15 12:00:00'), (2, '1899-12-29 23:59:59'), (3, '1899-12-30 00:00:01')");
  LoadRun run{"Oracle", description};
  runLoad(run, oneSource("ora", json{{"query", "select at from d order by id"}}, 3), h, t);
  std::vector<std::string> dates;
  for (const IBSONObject& doc : t.docsOf("Thread#1")) {
    const DateTimeParts p = decodeDateTime(doc->Find("ora.AT")->GetAsDateTime());
    // The parts are put back into the text form of the insert, so the comparison covers each part
    // from the year down to the second.
    dates.push_back(QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                                      p.second)
                        .toStdString());
  }
  EXPECT_EQ(dates, (std::vector<std::string>{"1850-06-15 12:00:00", "1899-12-29 23:59:59", "1899-12-30 00:00:01"}));
}

// The test driver with query cursors that fail for good from their n-th
// fetch on, as a connection that dies in the middle of a read.
class DyingFetchDriver : public IOraDriver {
 public:
  // The failing fetch is counted from 1 and separately for each cursor: with 4, the first three
  // fetches of a cursor reach the inner driver and the fourth throws. The number is handed down
  // from driver to connection to cursor, since only the cursor sees the fetches.
  DyingFetchDriver(std::shared_ptr<IOraDriver> inner, int failingFetch)
      : inner_(std::move(inner)), failing_(failingFetch) {}
  std::string name() const override { return inner_->name(); }
  std::unique_ptr<IOraConnection> connect(const TOraConnectParams& params) override {
    return std::make_unique<Connection>(inner_->connect(params), failing_);
  }

 private:
  class Cursor : public IOraCursor {
   public:
    Cursor(std::unique_ptr<IOraCursor> inner, int failing) : inner_(std::move(inner)), failing_(failing) {}
    const std::vector<TOraFieldDesc>& fields() const override { return inner_->fields(); }
    std::size_t fetch(std::size_t maxRows, std::vector<TOraRow>& rows) override {
      // The counter goes up before the comparison, so the n-th fetch itself fails. With >= each
      // later fetch on this cursor fails too, and repeating the fetch cannot bring the rows back.
      if (++fetches_ >= failing_) throw EOraError("ORA-03113: end-of-file on communication channel", 3113);
      return inner_->fetch(maxRows, rows);
    }

   private:
    std::unique_ptr<IOraCursor> inner_;
    int failing_, fetches_ = 0;
  };
  class Connection : public IOraConnection {
   public:
    Connection(std::unique_ptr<IOraConnection> inner, int failing)
        : inner_(std::move(inner)), failing_(failing) {}
    std::unique_ptr<IOraCursor> execute(const std::string& sql, std::vector<TOraBind>& binds,
                                        const TOraExecOptions& options) override {
      // The statement runs on the inner connection first, and only its cursor is wrapped. A null
      // cursor is passed on as null, because a wrapper around it would dereference null on the
      // first call to fields() or fetch().
      auto cursor = inner_->execute(sql, binds, options);
      return cursor ? std::make_unique<Cursor>(std::move(cursor), failing_) : nullptr;
    }
    void commit() override { inner_->commit(); }
    void rollback() override { inner_->rollback(); }

   private:
    std::unique_ptr<IOraConnection> inner_;
    int failing_;
  };
  std::shared_ptr<IOraDriver> inner_;
  int failing_;
};

// A fetch that dies ends the entry: the rows read so far are loaded once,
// the rest stay unread and the entry counts as ended short.
TEST_F(OracleLoad, AFetchThatDiesEndsTheEntryShort) {
  rows(100);
  // The table is filled before the swap, so the failure touches only the load. setOraDriver hands
  // back the driver that was set before, which is kept to be put back after the run.
  const auto restore = setOraDriver(std::make_shared<DyingFetchDriver>(driver, 4));
  LoadRun run{"Oracle", description};
  run.fetchLimit = 10;
  const auto lists = oneSource("ora", json{{"query", "select id, name from t order by id"}}, 100);
  runLoad(run, lists, h, t);
  // The driver is put back before the first check, because a failing ASSERT leaves the test at
  // once and would otherwise leave the dying driver in place for later tests.
  setOraDriver(restore);
  const std::vector<long long> loaded = numbers(t.docsOf("Thread#1"), "ora.ID");
  ASSERT_FALSE(loaded.empty()) << ::testing::PrintToString(h.lines());
  EXPECT_LT(loaded.size(), 100u);
  // How many rows got through is left open; they only have to be an unbroken run from 1. A row
  // loaded twice, or a gap before the failure, breaks this equality.
  EXPECT_EQ(loaded, range(1, static_cast<long long>(loaded.size())));
  EXPECT_EQ(*h.totals.entry(0).loaded, static_cast<long long>(loaded.size()));
  // The unread rows are not booked as skipped or discarded; the `lost` flag below is what tells
  // that the entry is incomplete.
  EXPECT_EQ(*h.totals.entry(0).skipped + *h.totals.entry(0).discarded, 0);
  EXPECT_TRUE(h.totals.entry(0).lost);
  EXPECT_TRUE(
      h.has("Thread#1", "Data retrieval error occurred: ORA-03113: end-of-file on communication channel"));
  EXPECT_TRUE(h.has("Thread#1", "The source cannot be read further; loading of this entry ends."));
}

TEST_F(OracleLoad, AWorkerWhoseLeadingSkipPassesTheEndStops) {
  // With blocks of 100 the 250 rows fill only three blocks: 1 to 100, 101 to 200 and 201 to 250.
  // The fourth worker has to pass 300 rows before its first block, and the source ends before
  // that.
  rows(250);
  LoadRun run{"Oracle", description};
  run.workers = 4;
  run.fetchLimit = 100;
  // Without a count the workers cannot know in advance that there are fewer blocks than workers.
  // The fourth one finds out by reading, and the 0 given as count below is no statement about the
  // table.
  run.skipRowCount = true;
  TLoadRunLists lists = oneSource("ora", json{{"query", "select id from t order by id"}}, 0);
  runLoad(run, lists, h, t);
  EXPECT_TRUE(h.has("Thread#4", "General error occurred: Oracle data source SQL query does not return any rows."));
  EXPECT_FALSE(h.has("Thread#4", "Loading ora -> out") && h.has("Thread#4", "Finished loading ora -> out"));
  EXPECT_TRUE(t.docsOf("Thread#4").empty());
  // Workers store in no fixed order, so the ids are sorted first. Equality with 1 to 250 then
  // proves that no row is missing and none was loaded twice, although one worker had nothing to
  // do.
  std::vector<long long> all;
  for (const auto& s : t.stored) all.push_back(s.doc->Find("ora.ID")->Value().asInt64());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, range(1, 250));
}

// The test driver with query cursors that call `onFetch` with the number
// of each of their fetches before it is made (on the thread that fetches).
class WatchedFetchDriver : public IOraDriver {
 public:
  // The callback is copied into each connection and each cursor, but what it captured by reference
  // stays shared. Cursors of several workers may call it at the same time, so it has to do its own
  // locking.
  WatchedFetchDriver(std::shared_ptr<IOraDriver> inner, std::function<void(int)> onFetch)
      : inner_(std::move(inner)), onFetch_(std::move(onFetch)) {}
  std::string name() const override { return inner_->name(); }
  std::unique_ptr<IOraConnection> connect(const TOraConnectParams& params) override {
    return std::make_unique<Connection>(inner_->connect(params), onFetch_);
  }

 private:
  class Cursor : public IOraCursor {
   public:
    Cursor(std::unique_ptr<IOraCursor> inner, std::function<void(int)> onFetch)
        : inner_(std::move(inner)), onFetch_(std::move(onFetch)) {}
    const std::vector<TOraFieldDesc>& fields() const override { return inner_->fields(); }
    std::size_t fetch(std::size_t maxRows, std::vector<TOraRow>& rows) override {
      // Numbers start at 1 for each cursor. The callback returns before the inner fetch starts, so
      // whatever it changes is already in force when the rows of this fetch arrive.
      onFetch_(++fetches_);
      return inner_->fetch(maxRows, rows);
    }

   private:
    std::unique_ptr<IOraCursor> inner_;
    std::function<void(int)> onFetch_;
    int fetches_ = 0;
  };
  class Connection : public IOraConnection {
   public:
    Connection(std::unique_ptr<IOraConnection> inner, std::function<void(int)> onFetch)
        : inner_(std::move(inner)), onFetch_(std::move(onFetch)) {}
    std::unique_ptr<IOraCursor> execute(const std::string& sql, std::vector<TOraBind>& binds,
                                        const TOraExecOptions& options) override {
      // As in the driver above, a statement without a cursor must stay null instead of being
      // wrapped.
      auto cursor = inner_->execute(sql, binds, options);
      return cursor ? std::make_unique<Cursor>(std::move(cursor), onFetch_) : nullptr;
    }
    void commit() override { inner_->commit(); }
    void rollback() override { inner_->rollback(); }

   private:
    std::unique_ptr<IOraConnection> inner_;
    std::function<void(int)> onFetch_;
  };
  std::shared_ptr<IOraDriver> inner_;
  std::function<void(int)> onFetch_;
};

// A stop that comes while a worker passes over the other workers' blocks
// (the third fetch of the first worker falls in the middle of that) ends
// its reading there: no worker loads a row of another's block, and no row
// is loaded twice.
TEST_F(OracleLoad, AStopWhileAWorkerPassesOtherBlocksLoadsNoRowOfThem) {
  rows(30);
  // Guards `started`, which worker threads fill through the target's behaviour and read through
  // the fetch callback.
  std::mutex lock;
  std::set<TLdThread*> started;
  // A worker enters the set when its first document reaches the target. The set makes repeated
  // inserts for later documents harmless.
  t.behaviour = [&](TLdThread& w, const IBSONObject&) {
    std::lock_guard<std::mutex> guard(lock);
    started.insert(&w);
    return 1;
  };
  // The stop command, as the project window gives it: every worker is told.
  const auto restore = setOraDriver(std::make_shared<WatchedFetchDriver>(driver, [&](int fetch) {
    // Each cursor has a third fetch of its own, so this can pass more than once in a run. Setting
    // `term` again changes nothing.
    if (fetch != 3) return;
    std::lock_guard<std::mutex> guard(lock);
    for (TLdThread* w : started) w->term = true;
  }));
  LoadRun run{"Oracle", description};
  run.workers = 3;
  run.fetchLimit = 2;
  runLoad(run, oneSource("ora", json{{"query", "select id from t order by id"}}, 30), h, t);
  setOraDriver(restore);
  // A multiset keeps duplicates, so the count of an id further down can reveal a row loaded twice,
  // which a set would hide.
  std::multiset<long long> all;
  for (int n = 1; n <= 3; ++n) {
    const std::string worker = "Thread#" + std::to_string(n);
    for (long long id : numbers(t.docsOf(worker), "ora.ID")) {
      all.insert(id);
      // Rows are numbered from 1 and blocks hold two. Row 9 gives (9 - 1) / 2 = 4 and 4 % 3 = 1,
      // so it belongs to worker 2; rows 1, 2, 7 and 8 give 0 and belong to worker 1.
      EXPECT_EQ((id - 1) / 2 % 3, n - 1) << worker << " loaded row " << id << " of another worker's block";
    }
  }
  EXPECT_FALSE(all.empty());
  for (long long id : all) EXPECT_EQ(all.count(id), 1u) << "row " << id << " loaded twice";
  // The entry is told as stopped, its rows neither skipped nor discarded.
  EXPECT_TRUE(h.totals.entry(0).stopped);
  // Where the stop takes effect depends on thread timing, so the total is compared with what the
  // target really received and not with a fixed number.
  EXPECT_EQ(*h.totals.entry(0).loaded, static_cast<std::int64_t>(all.size()));
  EXPECT_EQ(*h.totals.entry(0).skipped + *h.totals.entry(0).discarded, 0);
}

// A worker whose mapping fails for the row with ID 3.
class FailingMapping : public TLdThread {
 protected:
  // The mapping of the base class is not called, so documents that pass keep the fields read from
  // the row. The exception stands for an error that concerns one record and not the source.
  void process(const TLoadMapEntry&, const TLdRecord& record, const std::string&, const std::string&,
               IBSONObject& doc) override {
    // ASSERT_TRUE only returns from this method when it fails; the load goes on and the test is
    // marked as failed.
    ASSERT_TRUE(record.oracle);  // the query stands on the row
    if (doc->Find("ora.id")->Value().asInt64() == 3) throw std::runtime_error("no such map type");
  }
};

TEST_F(OracleLoad, ARowWhoseMappingFailsIsSkippedOnce) {
  // Five rows in blocks of two give worker 1 the rows 1, 2 and 5 and worker 2 the rows 3 and 4.
  // Row 3 fails in the middle of the run, and row 4 of the same block must still be loaded.
  rows(5);
  LoadRun run{"Oracle", description};
  run.workers = 2;
  run.fetchLimit = 2;
  const auto lists = oneSource("ora", json{{"query", "select id from t order by id"}}, 5);
  runLoad<FailingMapping>(run, lists, h, t);
  EXPECT_EQ(numbers(t.docsOf("Thread#1"), "ora.id"), (std::vector<long long>{1, 2, 5}));
  EXPECT_EQ(numbers(t.docsOf("Thread#2"), "ora.id"), (std::vector<long long>{4}));
  EXPECT_TRUE(h.has("Thread#2", "Data retrieval error occurred: no such map type"));
  EXPECT_TRUE(h.has("Thread#2", "Skipped 1 documents."));
  // Comparing the whole list shows that the skipped row was written out exactly once, and by one
  // worker only.
  EXPECT_EQ(h.discBlocks, std::vector<std::string>{"{\r\n  \"ora.id\":3\r\n}"});
}

// A worker that cannot prepare the target of the second entry.
class SecondTargetFails : public TLdThread {
 protected:
  // Worker 2 passes the first entry, whose target is "out", and fails only when it turns to
  // "later". All other combinations go to the base class, so worker 1 completes both entries.
  void prepareTarget(const TLoadMapEntry& entry) override {
    if (threadNum == 2 && entry.target == "later") throw std::runtime_error("target not reachable");
    TLdThread::prepareTarget(entry);
  }
};

// A worker whose run ends with an error before it reads an entry of an
// Oracle source leaves its blocks of the entry unread: no other worker
// reads them. Counted, the entry's totals fall below its count; not
// counted, how many were left is unknown, and the entry ends short all the
// same instead of the run passing for complete.
TEST_F(OracleLoad, AWorkerThatEndsBeforeAnUncountedEntryLeavesItShort) {
  rows(10);
  for (const bool counted : {true, false}) {
    SCOPED_TRACE(counted ? "counted" : "not counted");
    // Each pass gets its own hand-over and target, because totals and log lines of the counted
    // pass would otherwise mix with those of the other one.
    HandOver handOver;
    Target target;
    LoadRun run{"Oracle", description};
    run.workers = 2;
    run.fetchLimit = 2;
    run.skipRowCount = !counted;
    // This object is not run itself. It carries the same settings and lists as the run and later
    // receives its totals, so that the judgement of endedShort and the wording of the report can
    // be checked on real numbers.
    TLoadRun load;
    load.settings.srcKind = "Oracle";
    load.settings.skipCount = !counted;
    load.lists.dataSources = {{"ora", json{{"query", "select id from t order by id"}}, counted ? 10.0 : 0.0}};
    load.lists.dataTargets = {{"out", "out", std::nullopt}, {"later", "later", std::nullopt}};
    load.lists.mapEntries = {entry("ora", "out"), entry("ora", "later")};
    runLoad<SecondTargetFails>(run, load.lists, handOver, target);
    EXPECT_TRUE(handOver.has("Thread#2", "General error occurred: target not reachable"));
    // The ten rows make five blocks of two. Worker 1 reads three of them, which is 6 rows; blocks
    // 2 and 4 of worker 2, 4 rows in all, stay unread.
    EXPECT_EQ(*handOver.totals.entry(1).loaded, 6);  // blocks 1, 3 and 5 of worker 1
    load.totals = handOver.totals;
    // Both workers finished the first entry before worker 2 failed, so the failure must not be
    // charged to it.
    EXPECT_FALSE(load.endedShort(0));
    EXPECT_TRUE(load.endedShort(1));
    const std::vector<std::string> summary = load.summaryLines();
    // With a count the report can give the rest as 10 - 6 = 4. Without one it may only say that
    // something was left, and must not invent a number.
    EXPECT_NE(std::find(summary.begin(), summary.end(),
                        counted ? "ora -> later ended short: read 6 of 10 rows/documents, 4 not read"
                                : "ora -> later ended short: read 6 rows/documents, the rest not read"),
              summary.end())
        << ::testing::PrintToString(summary);
    EXPECT_EQ(load.shortLines(),
              std::vector<std::string>{"Load operation ended short: not every record was read for ora -> later."});
  }
}

// Whole numbers of NUMBER columns without a fraction reach the documents as
// integers with every digit; a fraction, or a NUMBER(p,s) column, a double.
TEST_F(OracleLoad, WholeNumbersOfWideNumberColumnsKeepEveryDigit) {
  // Covers a NUMBER without precision, one with 38 digits and one with two decimals, because the
  // type a value gets depends on the column's scale as well as on the value.
  exec("create table w (k number(3), n number, p number(38), f number(10,2))");
  // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; a detour through
  // double would end in 992. The negative value lies one above the lowest 64-bit integer and would
  // lose digits in the same way.
  exec(
      "insert into w values (1, 9007199254740993, -9223372036854775807, 3), (2, 2.5, 12345678901234567, "
      "0.25)");
  LoadRun run{"Oracle", description};
  runLoad(run, oneSource("ora", json{{"query", "select n, p, f from w order by k"}}, 2), h, t);
  const std::vector<IBSONObject> docs = t.docsOf("Thread#1");
  ASSERT_EQ(docs.size(), 2u);
  const Variant& n = docs[0]->Find("ora.N")->Value();
  ASSERT_TRUE(n.isInteger()) << n.asString();
  EXPECT_EQ(n.asInt64(), 9007199254740993LL);
  EXPECT_TRUE(docs[0]->Find("ora.P")->Value().isInteger());
  EXPECT_EQ(docs[0]->Find("ora.P")->Value().asInt64(), -9223372036854775807LL);
  // The value 3 is whole, yet it comes as a double because the column is declared with decimals.
  EXPECT_TRUE(docs[0]->Find("ora.F")->Value().isFloat());
  EXPECT_EQ(docs[1]->Find("ora.N")->Value().asDouble(), 2.5);
  // Column n gave an integer in the first row and gives a double here: for a NUMBER without a
  // scale the type is chosen value by value, not once for the column.
  EXPECT_TRUE(docs[1]->Find("ora.N")->Value().isFloat());
  EXPECT_EQ(docs[1]->Find("ora.P")->Value().asInt64(), 12345678901234567LL);
}

TEST_F(OracleLoad, RowNumNullsAndBinaryColumns) {
  // One row gathers the special cases: a column named row_num, a null, a blob with a zero byte and
  // a byte above 127, and a text with a quotation mark.
  exec("create table b (id number(10), row_num number(10), note varchar2(10), data blob, q varchar2(10))");
  exec("insert into b values (1, 7, null, x'00ff41', 'a\"b')");
  LoadRun run{"Oracle", description};
  // With nulls not ignored, the empty note has to appear as a null member instead of being left
  // out.
  run.ignoreNulls = false;
  const auto lists = oneSource("ora", json{{"query", "select * from b"}}, 1);
  runLoad(run, lists, h, t);
  ASSERT_EQ(t.stored.size(), 1u);
  const IBSONObject& doc = t.stored[0].doc;
  // The row_num column does not reach the document, and the others come in the reverse of the
  // table's order. The quotation mark becomes &quot;, and the bytes 00 ff 41 become AP9B in base64
  // behind the &base64; mark.
  EXPECT_EQ(doc->AsJson(), R"({"ora.q" : "a&quot;b", "ora.data" : "&base64;AP9B", "ora.note" : null, "ora.id" : 1})");
}

// ------------------------------------------------------------------ MongoDB

class MongoLoad : public ::testing::Test {
 protected:
  // The process id keeps parallel test processes apart and the counter keeps the tests of one
  // process apart, so each test starts with a collection of its own.
  void SetUp() override {
    mongo.Connect("127.0.0.1", peerPort("mongo"));
    collection = std::string("load").append(std::to_string(::getpid())) +
                 std::string("_").append(std::to_string(++counter));
  }
  // Stores the documents in the order given, which lets a test insert ids out of order and check
  // that the load still sorts them. Document 3 carries the value "d3" in v.
  void insert(const std::vector<int>& ids) {
    TMongoCollection* c = mongo.getDB("loadtest")->GetCollection(collection);
    for (int id : ids)
      c->Insert(TBSONObject::Create()
                    ->Put("_id", Variant(id))
                    ->Put("v", Variant(std::string("d").append(std::to_string(id)))));
  }
  std::string description() const {
    return json{{"dbtype", "MongoDB"}, {"host", "127.0.0.1"}, {"port", peerPort("mongo")}, {"database", "loadtest"},
                {"authdb", ""},        {"user", ""},         {"password", ""}}
        .dump();
  }
  // An empty query stands for the whole collection. The count is not part of this description; it
  // is passed next to it, so several sources with different counts can point to the same
  // collection.
  json source(const std::string& query = "") const {
    return json{{"database", "loadtest"}, {"collection", collection}, {"query", query}};
  }

  TMongo mongo;
  std::string collection;
  HandOver h;
  Target t;
  // The test framework creates a new fixture object for each test, so the counter has to be static
  // to go on counting.
  static inline int counter = 0;
};

// Five documents for two workers give a share of 5 / 2 = 2, and the last worker also takes the
// remainder: ids 1 and 2 for the first, 3 to 5 for the second.
TEST_F(MongoLoad, TwoWorkersSplitTheDocumentsByAscendingId) {
  insert({4, 1, 5, 3, 2});
  // The filter matches all documents, as no v equals "x". A load with a query must therefore split
  // them exactly like one without.
  for (const std::string query : {"", R"({"v": {"$ne": "x"}})"}) {
    HandOver h2;
    Target t2;
    LoadRun run{"MongoDB", description()};
    run.workers = 2;
    const auto lists = oneSource("mg", source(query), 5);
    runLoad(run, lists, h2, t2);
    EXPECT_EQ(numbers(t2.docsOf("Thread#1"), "mg._id"), (std::vector<long long>{1, 2})) << query;
    EXPECT_EQ(numbers(t2.docsOf("Thread#2"), "mg._id"), (std::vector<long long>{3, 4, 5})) << query;
    EXPECT_TRUE(h2.has("Thread#1", "Start row/document number 1"));
    EXPECT_TRUE(h2.has("Thread#1", "Finish row/document number 2"));
    EXPECT_TRUE(h2.has("Thread#2", "Start row/document number 3"));
    EXPECT_TRUE(h2.has("Thread#2", "Total thread rows/documents to load 3"));
    EXPECT_EQ(text(t2.docsOf("Thread#2")[0], "mg.v"), "d3");
  }
}

TEST_F(MongoLoad, SharesAndTheChecksOfTheCountedRecords) {
  insert({10, 9, 8, 7, 6, 5, 4, 3, 2, 1});
  TLoadRunLists lists;
  // All three sources read the same ten documents and differ only in the count given. That count
  // alone makes "none" count as empty and "three" too small for four workers.
  lists.dataSources = {{"ten", source(), 10}, {"none", source(), 0}, {"three", source(), 3}};
  lists.dataTargets = {{"out", "out", std::nullopt}};
  // The entry names its source as " TEN " although the list has "ten": blanks around the name and
  // letter case do not matter for finding it. The fields then carry the entry's spelling without
  // the blanks, as in TEN._id.
  lists.mapEntries = {entry("none", "out"), entry(" TEN ", "out")};
  LoadRun run{"MongoDB", description()};
  run.workers = 3;
  runLoad(run, lists, h, t);
  // Ten documents for three workers give 10 / 3 = 3 each, and the last worker takes the remaining
  // one as well: 3, 3 and 4.
  EXPECT_EQ(numbers(t.docsOf("Thread#1"), "TEN._id"), range(1, 3));
  EXPECT_EQ(numbers(t.docsOf("Thread#2"), "TEN._id"), range(4, 6));
  EXPECT_EQ(numbers(t.docsOf("Thread#3"), "TEN._id"), range(7, 10));
  for (const char* w : {"Thread#1", "Thread#2", "Thread#3"}) {
    const auto lines = h.linesOf(w);
    const auto skipped = std::find(lines.begin(), lines.end(),
                                   "General error occurred: Data source none returns no rows/documents. Skipping...");
    ASSERT_NE(skipped, lines.end()) << w;
    // The search starts at the message about the empty source, so it also proves the order: the
    // worker goes on to the next entry after passing over this one.
    EXPECT_NE(std::find(skipped, lines.end(), "Loading TEN -> out"), lines.end()) << w;
  }
  EXPECT_TRUE(h.has("Thread#3", "Start row/document number 7"));
  EXPECT_TRUE(h.has("Thread#3", "Finish row/document number 10"));
  EXPECT_TRUE(h.has("Thread#3", "Total thread rows/documents to load 4"));
  EXPECT_EQ(*h.totals.entry(1).loaded, 10);
  // The empty entry has no loaded value at all, which is different from a loaded count of 0.
  EXPECT_FALSE(h.totals.entry(0).loaded);

  // one worker: the whole source, without the share lines
  HandOver h1;
  Target t1;
  run.workers = 1;
  runLoad(run, lists, h1, t1);
  EXPECT_EQ(t1.stored.size(), 10u);
  for (const auto& l : h1.lines()) EXPECT_EQ(l.find("row/document number"), std::string::npos) << l;

  // more workers than records: every worker ends its run
  HandOver h4;
  Target t4;
  // Three counted records for four workers leave a share of 3 / 4 = 0. This ends the whole run and
  // not just the entry, so the second entry, which has enough documents, is not loaded either.
  lists.mapEntries = {entry("three", "out"), entry("ten", "out")};
  run.workers = 4;
  runLoad(run, lists, h4, t4);
  EXPECT_TRUE(t4.stored.empty());
  for (const char* w : {"Thread#1", "Thread#2", "Thread#3", "Thread#4"})
    EXPECT_TRUE(h4.has(w,
                       "General error occurred: Parallel degree cannot be greater than the number of documents/rows "
                       "to be loaded. You should decrease parallel degree for the data source three"))
        << w;

  // an unknown root data source ends the run too
  HandOver hu;
  // The unknown source comes first, so a run that merely passed over it would go on to load "ten"
  // and fill the target that is checked to be empty.
  lists.mapEntries = {entry("nowhere", "out"), entry("ten", "out")};
  run.workers = 1;
  runLoad(run, lists, hu, t4);
  EXPECT_TRUE(hu.has("Thread#1", "General error occurred: Unable to find root data source nowhere"));
  EXPECT_TRUE(t4.stored.empty());
}

// A document the decoder refuses is skipped by the worker whose share holds
// it; every other document is loaded once, by the worker whose share it is.
TEST_F(MongoLoad, AnUndecodableDocumentIsSkippedWithoutReadingIntoTheNextShare) {
  // Id 5 is left out here and added below through a command that the test server offers for
  // storing a document the client cannot decode.
  insert({1, 2, 3, 4, 6, 7, 8, 9, 10});
  const ICommandResult stored = mongo.getDB("loadtest")
                                    ->RunCommand(TBSONObject::Create()
                                                     ->Put("rudoInsertUndecodable", Variant(collection))
                                                     ->Put("_id", Variant(5)));
  // Without this document the cases below would test nothing, so the test stops here if it could
  // not be stored.
  ASSERT_TRUE(stored && !stored->HasError());
  struct Case {
    int workers;
    std::vector<std::vector<long long>> loaded;  // per worker
    int skippedBy;                               // the worker whose share holds document 5
  };
  // The count of 10 includes the broken document, so it takes up a place in a share. Three workers
  // get 1 to 3, 4 to 6 and 7 to 10; the second loads only 4 and 6 and must not fetch 7 to make up
  // for the missing one.
  for (const Case& c :
       {Case{1, {{1, 2, 3, 4, 6, 7, 8, 9, 10}}, 1}, Case{2, {{1, 2, 3, 4}, {6, 7, 8, 9, 10}}, 1},
        Case{3, {{1, 2, 3}, {4, 6}, {7, 8, 9, 10}}, 2}}) {
    HandOver hc;
    Target tc;
    LoadRun run{"MongoDB", description()};
    run.workers = c.workers;
    const auto lists = oneSource("mg", source(), 10);
    // The finished workers are kept, because their own counters are checked besides the totals of
    // the run.
    auto workers = runLoad(run, lists, hc, tc);
    for (int w = 1; w <= c.workers; ++w) {
      const std::string name = std::string("Thread#").append(std::to_string(w));
      EXPECT_EQ(numbers(tc.docsOf(name), "mg._id"), c.loaded[static_cast<size_t>(w - 1)])
          << c.workers << name;
      EXPECT_EQ(workers[static_cast<size_t>(w - 1)]->skipCntTotal, w == c.skippedBy ? 1 : 0)
          << c.workers << name;
      EXPECT_EQ(workers[static_cast<size_t>(w - 1)]->discCntTotal, 0) << c.workers << name;
    }
    EXPECT_EQ(*hc.totals.entry(0).loaded, 9) << c.workers;
    // Nine loaded and one skipped add up to the ten counted, so each record is accounted for and
    // the entry does not count as lost.
    EXPECT_EQ(*hc.totals.entry(0).skipped, 1) << c.workers;
    EXPECT_FALSE(hc.totals.entry(0).lost) << c.workers;
    bool reported = false;
    // The decoder's wording is left open. Only the start of the line is compared, and only in the
    // log of the worker whose share holds the document.
    for (const auto& l : hc.linesOf(std::string("Thread#").append(std::to_string(c.skippedBy))))
      reported |= l.rfind("Data retrieval error occurred: ", 0) == 0;
    EXPECT_TRUE(reported) << c.workers;
  }
}

// Four workers over two entries of one run, also under ThreadSanitizer.
TEST_F(MongoLoad, FourWorkersShareOneRun) {
  std::vector<int> ids;
  for (int i = 1; i <= 42; ++i) ids.push_back(i);
  insert(ids);
  TLoadRunLists lists;
  // Source b selects the ids above 20, which are 21 to 42 and so 22 documents. Neither 42 nor 22
  // can be divided by four, so the last worker has a larger share in both entries.
  lists.dataSources = {{"a", source(), 42}, {"b", source(R"({"_id": {"$gt": 20}})"), 22}};
  lists.dataTargets = {{"out", "out", std::nullopt}};
  lists.mapEntries = {entry("a", "out"), entry("b", "out")};
  LoadRun run{"MongoDB", description()};
  run.workers = 4;
  run.fetchLimit = 5;
  auto workers = runLoad(run, lists, h, t);
  std::multiset<long long> a, b;
  for (const auto& s : t.stored) {
    // Both entries store into the same target, and the source name in front of the field tells
    // them apart. A document has one of the two fields, so the other lookup gives null and is
    // passed over.
    if (TBSONItem* i = s.doc->Find("a._id")) a.insert(i->Value().asInt64());
    if (TBSONItem* i = s.doc->Find("b._id")) b.insert(i->Value().asInt64());
  }
  EXPECT_EQ(a.size(), 42u);
  // The multiset has 42 ids and the set made from it has 42 as well, so no id occurs twice and no
  // worker read into another's share.
  EXPECT_EQ(std::set<long long>(a.begin(), a.end()).size(), 42u);
  EXPECT_EQ(b.size(), 22u);
  EXPECT_EQ(*b.begin(), 21);
  EXPECT_EQ(*h.totals.entry(0).loaded, 42);
  EXPECT_EQ(*h.totals.entry(1).loaded, 22);
  int total = 0;
  for (const auto& w : workers) total += w->currCntTotal;
  // 42 + 22 = 64: the workers' own counters, summed over both entries, have to agree with the
  // totals of the run.
  EXPECT_EQ(total, 64);
}

// ------------------------------------------------------------------ Cassandra

TEST(CassandraLoad, CollectionsStayTextAndJsonTextBecomesDocuments) {
  auto conn = rudo::test::openCassandra("cassandra");
  const std::string ks = rudo::test::uniqueName("load");
  rudo::test::cql(*conn, "create keyspace " + ks +
                             " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
  // The doc column is plain text for the database. The first row holds a JSON object in it and the
  // second a simple word, to show that the content decides whether a value becomes a nested
  // document.
  rudo::test::cql(*conn, "create table " + ks + ".items (id int primary key, tags set<text>, doc text, n int)");
  rudo::test::cql(*conn, "insert into " + ks + ".items (id, tags, doc, n) values (1, {'x', 'y'}, '{\"k\": [1, 2]}', 5)");
  rudo::test::cql(*conn, "insert into " + ks + ".items (id, tags, doc, n) values (2, {'z'}, 'plain', 6)");
  HandOver h;
  Target t;
  LoadRun run{"Cassandra", json{{"dbtype", "Cassandra"}, {"host", "127.0.0.1"}, {"port", peerPort("cassandra")},
                                {"user", ""}, {"password", ""}, {"encoding", "UTF8"}}
                               .dump()};
  run.workers = 2;
  const auto lists =
      oneSource("cs", json{{"keyspace", ks}, {"columnfamily", "items"}, {"query", "select * from items"}}, 2);
  runLoad(run, lists, h, t);
  ASSERT_EQ(t.stored.size(), 2u) << ::testing::PrintToString(h.lines());
  // The two workers may store in either order, so the expected values are chosen by the id of each
  // document and not by its position.
  for (const auto& s : t.stored) {
    const IBSONObject& doc = s.doc;
    const long long id = std::stoll(text(doc, "cs.id"));  // values come as text; the mapping types them
    const Variant& tags = doc->Find("cs.tags")->Value();
    EXPECT_TRUE(tags.isText()) << id;
    // The exact text form of a set is left open; it only has to contain an element of that row.
    EXPECT_NE(tags.asString().find(id == 1 ? "x" : "z"), std::string::npos);
    if (id == 1) {
      // The nested document is held as an interface in the value, and the cast gives null if it
      // stayed text. The check after it must end the test then, because the next line dereferences
      // the pointer.
      IBSONObject inner = std::dynamic_pointer_cast<TBSONObject>(doc->Find("cs.doc")->Value().asInterface());
      ASSERT_TRUE(inner);
      EXPECT_EQ(inner->AsJson(), R"({"k" : [1, 2]})");
    } else {
      EXPECT_EQ(text(doc, "cs.doc"), "plain");
    }
    EXPECT_EQ(s.worker, id == 1 ? "Thread#1" : "Thread#2");
  }
}

// A load from one Cassandra cluster into another reads the source at the
// level of the source's connection: the target connection's read level
// (which is there for reads of the target) does not reach the source's
// queries, and the rows arrive in the target as read.
TEST(CassandraLoad, TheSourceIsReadAtItsOwnConnectionsLevel) {
  auto conn = rudo::test::openCassandra("cassandra");
  const std::string ks = rudo::test::uniqueName("lvl");
  rudo::test::cql(*conn, "create keyspace " + ks +
                             " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
  rudo::test::cql(*conn, "create table " + ks + ".src (k text primary key, v text)");
  rudo::test::cql(*conn, "create table " + ks + ".dst (k text primary key, v text)");
  rudo::test::cql(*conn, "insert into " + ks + ".src (k, v) values ('a', 'one')");
  rudo::test::cql(*conn, "insert into " + ks + ".src (k, v) values ('b', 'two')");
  // Only the source connection goes through the proxy; the target is reached directly at the
  // server's port. The recorded requests therefore hold nothing that was sent to the target.
  rudo::test::TcpProxy source(peerPort("cassandra"));
  const auto description = [](int port, const char* readLevel, const char* writeLevel) {
    return json{
        {"dbtype", "Cassandra"}, {"host", "127.0.0.1"}, {"port", port},           {"user", ""},
        {"password", ""},        {"encoding", "UTF8"},  {"readlevel", readLevel}, {"writelevel", writeLevel}}
        .dump();
  };
  // The two connections get different read levels, QUORUM for the source and ALL for the target,
  // so the level found in the request shows from which connection it was taken.
  LoadRun run{"Cassandra", description(source.port(), "QUORUM", "ONE"), "Cassandra",
              description(peerPort("cassandra"), "ALL", "ONE")};
  // The rows are written to the second cluster connection here, so the result is read back from
  // the dst table instead of the Target object.
  run.realTarget = true;
  const std::string query = "select k, v from src";
  TLoadRunLists lists = oneSource("cs", json{{"keyspace", ks}, {"columnfamily", "src"}, {"query", query}}, 2);
  lists.dataTargets = {{"out", ks + ".dst", {}}};
  // Maps the two fields one by one to the columns k and v of the target table, both as strings.
  lists.mapEntries[0].children =
      json::array({json{{"source", "cs.k"}, {"target", "k"}, {"targettype", "String"}},
                   json{{"source", "cs.v"}, {"target", "v"}, {"targettype", "String"}}});
  HandOver h;
  Target t;
  runLoad(run, lists, h, t);
  EXPECT_EQ(*h.totals.entry(0).loaded, 2) << ::testing::PrintToString(h.lines());
  // Collected in a map by key, because the order in which the table returns its rows must not
  // matter.
  std::map<std::string, std::string> held;
  for (const auto& row : rudo::test::cql(*conn, "select k, v from " + ks + ".dst").rows)
    held[row.columns[0].value] = row.columns[1].value;
  EXPECT_EQ(held, (std::map<std::string, std::string>{{"a", "one"}, {"b", "two"}}));
  // The query's request: the query, its compression (field 2), then its
  // consistency level (field 3, a 32-bit integer).
  const std::string bytes = source.requests();
  // The query text marks where the request lies in the recorded bytes; without it there is nothing
  // to measure from, so the test ends.
  const std::size_t at = bytes.find(query);
  ASSERT_NE(at, std::string::npos);
  // The three bytes are a Thrift field header: type 8 and the field id 3 in two bytes. The length
  // is given explicitly because the zero byte would otherwise end the string after one character.
  const std::size_t field = bytes.find(std::string("\x08\x00\x03", 3), at + query.size());
  ASSERT_NE(field, std::string::npos);
  // The header takes three bytes and the value four, so field + 7 must still lie within the record
  // before the loop reads it.
  ASSERT_LE(field + 7, bytes.size());
  int level = 0;
  // Puts the value together with the highest byte first: 00 00 01 02 would give 258. The cast to
  // unsigned char keeps bytes from 0x80 on from being extended as negative numbers.
  for (std::size_t i = field + 3; i < field + 7; ++i)
    level = (level << 8) | static_cast<unsigned char>(bytes[i]);
  EXPECT_EQ(level, static_cast<int>(cassandra::ConsistencyLevel::QUORUM));
}

// ------------------------------------------------------------------ HBase

TEST(HBaseLoad, TwoWorkersAndTheRowShapes) {
  rudo::test::HBaseClient client{peerPort("hbase")};
  const std::string table = rudo::test::uniqueName("hload");
  hb::ColumnDescriptor cf;
  cf.name = "cf:";
  client->createTable(table, {cf});
  // Ten rows have one cell each, and only the first gets a second one with JSON text, so that both
  // shapes of a row's document turn up in one load.
  for (int i = 1; i <= 10; ++i) {
    std::vector<hb::Mutation> m(1);
    m[0].column = "cf:a";
    m[0].value = std::to_string(i);
    if (i == 1) {
      m.emplace_back();
      m[1].column = "cf:b";
      m[1].value = "{\"deep\": true}";
    }
    char key[8];
    // HBase sorts rows by the bytes of their keys. The leading zero keeps k10 behind k09; without
    // it k10 would come before k2 and the shares would hold other rows.
    std::snprintf(key, sizeof key, "k%02d", i);
    client->mutateRow(table, key, m, {});
  }
  HandOver h;
  Target t;
  LoadRun run{"HBase", json{{"dbtype", "HBase"}, {"host", "127.0.0.1"}, {"port", peerPort("hbase")}}.dump()};
  run.workers = 2;
  // A share is five rows and a page three, so the share's end falls inside the second page, and
  // the first worker must not pass on the sixth row.
  run.fetchLimit = 3;
  const auto lists = oneSource("hb", json{{"table", table}, {"query", ""}}, 10);
  runLoad(run, lists, h, t);
  std::vector<std::string> keys1, keys2;
  for (const auto& d : t.docsOf("Thread#1")) keys1.push_back(text(d, "hb.rowkey"));
  for (const auto& d : t.docsOf("Thread#2")) keys2.push_back(text(d, "hb.rowkey"));
  EXPECT_EQ(keys1, (std::vector<std::string>{"k01", "k02", "k03", "k04", "k05"}));
  EXPECT_EQ(keys2, (std::vector<std::string>{"k06", "k07", "k08", "k09", "k10"}));
  const IBSONObject first = t.docsOf("Thread#1").at(0);
  // A family with two cells becomes a nested document under its name, and the JSON text in b
  // becomes a document of its own. The second row below has one cell, which is stored directly as
  // hb.a without the family.
  EXPECT_EQ(first->AsJson(), R"({"hb.cf" : {"b" : {"deep" : true}, "a" : "1"}, "hb.Row Key" : "k01", "hb.rowkey" : "k01"})");
  const IBSONObject second = t.docsOf("Thread#1").at(1);
  EXPECT_EQ(second->AsJson(), R"({"hb.a" : "2", "hb.Row Key" : "k02", "hb.rowkey" : "k02"})");
}

// A page of rows whose answer is lost (late past the time-out, or the
// server gone at the request) ends the entry short: the rows read before it
// are loaded once and the others stay unread. The failed read is no record
// (nothing is skipped), and the scanner is not asked again for a page whose
// rows it may already have passed on.
TEST(HBaseLoad, APageWhoseAnswerIsLostEndsTheEntryShort) {
  rudo::test::HBaseClient client{peerPort("hbase")};
  const std::string table = rudo::test::uniqueName("hlost");
  hb::ColumnDescriptor cf;
  cf.name = "cf:";
  client->createTable(table, {cf});
  for (int i = 1; i <= 6; ++i) {
    std::vector<hb::Mutation> m(1);
    m[0].column = "cf:a";
    m[0].value = std::to_string(i);
    client->mutateRow(table, "k0" + std::to_string(i), m, {});
  }
  // The time-out is a setting shared by the whole process, so the old value is kept and put back
  // after the loop. Nothing in between leaves the test early.
  const int before = answerTimeoutMs();
  setAnswerTimeoutMs(1000);
  // The first case holds the answer for 3000 ms, well past the time-out of 1000 ms set above; in
  // the second the proxy stops when the request arrives. Both must lead to the same result.
  const std::vector<std::pair<const char*, std::function<void(rudo::test::TcpProxy&)>>> losses = {
      {"answer late", [](rudo::test::TcpProxy& p) { p.holdAnswerTo("scannerGetList", 3000); }},
      {"server gone at the request", [](rudo::test::TcpProxy& p) { p.stopOnRequest("scannerGetList"); }},
  };
  for (const auto& [how, arm] : losses) {
    SCOPED_TRACE(how);
    rudo::test::TcpProxy proxy(peerPort("hbase"));
    HandOver h;
    Target t;
    // Armed once the first page is in: the second page's answer is lost.
    bool armed = false;
    // The function is captured by a copy under its own name, since a name from a structured
    // binding cannot be captured implicitly in older language standards. It runs for the first
    // stored document only, when the first page has already arrived.
    t.behaviour = [&, arm = arm](TLdThread&, const IBSONObject&) {
      if (!armed) arm(proxy);
      armed = true;
      return 1;
    };
    LoadRun run{"HBase", json{{"dbtype", "HBase"}, {"host", "127.0.0.1"}, {"port", proxy.port()}}.dump()};
    // Pages of two rows put k01 and k02 on the first page, so these are exactly the rows that may
    // arrive before the loss.
    run.fetchLimit = 2;
    runLoad(run, oneSource("hb", json{{"table", table}, {"query", ""}}, 6), h, t);
    std::vector<std::string> keys;
    for (const auto& d : t.docsOf("Thread#1")) keys.push_back(text(d, "hb.rowkey"));
    EXPECT_EQ(keys, (std::vector<std::string>{"k01", "k02"})) << ::testing::PrintToString(h.lines());
    const auto& totals = h.totals.entry(0);
    EXPECT_EQ(*totals.loaded, 2);
    EXPECT_EQ(*totals.skipped, 0);
    EXPECT_EQ(*totals.discarded, 0);
    EXPECT_TRUE(totals.lost);
    EXPECT_TRUE(h.discBlocks.empty());
    EXPECT_TRUE(h.has("Thread#1", "The source cannot be read further; loading of this entry ends."))
        << ::testing::PrintToString(h.lines());
  }
  setAnswerTimeoutMs(before);
}

// Keys, qualifiers and values that are no plain text reach the documents in
// the "&base64;" form that leads back to their bytes.
TEST(HBaseLoad, BinaryKeysAndNamesKeepTheirBytes) {
  rudo::test::HBaseClient client{peerPort("hbase")};
  const std::string table = rudo::test::uniqueName("hbytes");
  hb::ColumnDescriptor cf;
  cf.name = "cf:";
  client->createTable(table, {cf});
  std::vector<hb::Mutation> m(4);
  m[0].column = "cf:q";
  m[0].value = "plain";
  // The qualifier consists of q and the bytes 01 and fe, so it is no readable text, yet it starts
  // like the plain qualifier q and must stay separate from it.
  m[1].column = std::string("cf:q\x01\xfe", 6);
  m[1].value = "x";
  m[2].column = "cf:bad";
  // The byte c3 opens a two-byte UTF-8 character, but the bracket cannot continue it, so the value
  // is no valid text.
  m[2].value = "\xc3(";
  // A qualifier that differs from another only in letter case is a member of its own.
  m[3].column = "cf:Q";
  m[3].value = "UPPER";
  // The length of 3 has to be given because the key contains a zero byte; without it only "r"
  // would be stored.
  client->mutateRow(table, std::string("r\0\xff", 3), m, {});
  HandOver h;
  Target t;
  LoadRun run{"HBase", json{{"dbtype", "HBase"}, {"host", "127.0.0.1"}, {"port", peerPort("hbase")}}.dump()};
  runLoad(run, oneSource("hb", json{{"table", table}, {"query", ""}}, 1), h, t);
  ASSERT_EQ(t.docsOf("Thread#1").size(), 1u) << ::testing::PrintToString(h.lines());
  // Each binary part is encoded on its own: the key 72 00 ff becomes cgD/, the qualifier 71 01 fe
  // becomes cQH+ and the value c3 28 becomes wyg=. Readable names and values beside them stay as
  // they are.
  EXPECT_EQ(t.docsOf("Thread#1").at(0)->AsJson(),
            R"({"hb.cf" : {"&base64;cQH+" : "x", "q" : "plain", "bad" : "&base64;wyg=", "Q" : "UPPER"}, )"
            R"("hb.Row Key" : "&base64;cgD/", "hb.rowkey" : "&base64;cgD/"})");
}

// ------------------------------------------------------------------ CouchDB and Couchbase

TEST(CouchDBLoad, PagesRunningOutEarlyAndQuotesInTheMapFunction) {
  THttpCli cli;
  cli.URL = std::string("http://127.0.0.1:").append(std::to_string(peerPort("couchdb")));
  const std::string db = std::string("load").append(std::to_string(::getpid()));
  httpPutText(&cli, nullptr, "/" + db, "", "application/json");
  // The third document is of another kind, which the view leaves out, so the expected numbers are
  // 1, 2 and 4.
  for (int i = 1; i <= 4; ++i)
    httpPostText(&cli, nullptr, "/" + db, json{{"n", i}, {"kind", i == 3 ? "other" : "item"}}.dump(), "application/json");
  HandOver h;
  Target t;
  LoadRun run{"CouchDB", couchdb(peerPort("couchdb")).dump()};
  run.fetchLimit = 2;
  // The map function contains quotation marks, which have to survive being put into the request.
  // Pages of two rows bring 1 and 2, then only 4, and the load must end there normally instead of
  // waiting for the ten rows that were counted.
  const auto lists = oneSource(
      "cd", json{{"database", db}, {"query", R"(function(doc) { if (doc.kind == "item") emit(doc.n, doc); })"},
                 {"parameters", ""}},
      10);  // counted 10, the view gives 3
  runLoad(run, lists, h, t);
  EXPECT_EQ(numbers(t.docsOf("Thread#1"), "cd.n"), (std::vector<long long>{1, 2, 4}))
      << ::testing::PrintToString(h.lines());
  EXPECT_TRUE(h.has("Thread#1", "Finished loading cd -> out"));
  EXPECT_TRUE(h.has("Thread#1", "Loaded 3 documents."));
}

TEST(CouchDBLoad, APageThatKeepsFailingEndsTheEntry) {
  HandOver h;
  Target t;
  LoadRun run{"CouchDB", couchdb(peerPort("couchdb")).dump()};
  auto lists = oneSource("cd", json{{"database", "no_such_db"}, {"query", "function(doc) { emit(null, doc); }"}}, 50);
  // The same source is entered twice to show that giving up on the first entry does not end the
  // run; the second is tried with its full number of attempts.
  lists.mapEntries.push_back(entry("cd", "out"));
  runLoad(run, lists, h, t);
  const auto lines = h.linesOf("Thread#1");
  int errors = 0;
  // The comparison gives 0 or 1 for each line, so the sum counts the lines that start with this
  // text.
  for (const auto& l : lines) errors += l.rfind("Data retrieval error occurred: Error: ", 0) == 0;
  // Five attempts per entry, with a wait before each repeat.
  EXPECT_EQ(errors, 10) << ::testing::PrintToString(lines);
  int waits = 0;
  for (const auto& l : lines) waits += l.rfind("Waiting for ", 0) == 0;
  // One first attempt and four repeats make five errors per entry, and only the repeats have a
  // wait before them: 2 * 5 = 10 errors, but 2 * 4 = 8 waits.
  EXPECT_EQ(waits, 8);
  EXPECT_TRUE(h.has("Thread#1", "Attempt # 4 of 4 to read the page again."));
  // A failed page request is no record: nothing is counted, and each entry
  // ends short, read nowhere near its count.
  EXPECT_TRUE(h.has("Thread#1", "Skipped 0 documents."));
  EXPECT_TRUE(h.has("Thread#1", "The source cannot be read further; loading of this entry ends."));
  for (std::size_t e : {0u, 1u}) {
    EXPECT_EQ(*h.totals.entry(e).skipped, 0) << e;
    EXPECT_TRUE(h.totals.entry(e).lost) << e;
  }
}

// Stores documents {"suite": suite, "n": 1..count} under the keys
// suite_1..suite_count through the Couchbase peer's data port.
void storeCouchbaseSuite(const std::string& suite, int count) {
  // Speaks the memcached text protocol: a line with the command, key, flags, expiry and byte
  // count, then the value. The byte count must be the size of the JSON text, or the server would
  // take the rest for the next command.
  TcpSocket data;
  data.connect("127.0.0.1", std::atoi(peerValue("couchbase", "dataport").c_str()), 5000);
  for (int i = 1; i <= count; ++i) {
    const std::string value = json{{"suite", suite}, {"n", i}}.dump();
    data.writeAll("set " + suite + std::string("_").append(std::to_string(i)) +
                  std::string(" 0 0 ").append(std::to_string(value.size())) + "\r\n" + value + "\r\n");
    // The answer is read after each document, so all of them are stored when the function returns,
    // and a refused one is reported right away.
    EXPECT_EQ(data.readLine(), "STORED");
  }
}

// Takes over the fields of the CouchDB description, replaces the type and adds the REST port,
// which a Couchbase connection needs besides the normal one.
json couchbaseDescription() {
  json description = couchdb(peerPort("couchbase"));
  description["dbtype"] = "Couchbase";
  description["restport"] = std::stoi(peerValue("couchbase", "restport"));
  return description;
}

TEST(CouchbaseLoad, ViewPagesWithLimitAndSkip) {
  // The bucket is shared, so the suite name with the process id is what separates this test's
  // documents: the map function emits only those that carry it.
  const std::string suite = std::string("load").append(std::to_string(::getpid()));
  storeCouchbaseSuite(suite, 5);
  const json description = couchbaseDescription();
  HandOver h;
  Target t;
  LoadRun run{"Couchbase", description.dump()};
  run.workers = 2;
  run.fetchLimit = 2;
  const auto lists = oneSource(
      "cb",
      json{{"bucket", "default"},
           {"query", "function(doc, meta) { if (doc.suite == \"" + suite + "\") emit(meta.id, doc); }"},
           {"parameters", ""}},
      6);  // counted 6: the second worker's pages run out after 2
  runLoad(run, lists, h, t);
  // Six counted rows give each worker a share of three. The view really has five, sorted by
  // document id, so the second worker starts at the fourth and gets two.
  EXPECT_EQ(numbers(t.docsOf("Thread#1"), "cb.n"), (std::vector<long long>{1, 2, 3}))
      << ::testing::PrintToString(h.lines());
  EXPECT_EQ(numbers(t.docsOf("Thread#2"), "cb.n"), (std::vector<long long>{4, 5}));
}

// Workers share a view by key: each reads from its share's first row up to
// the next share's, whatever the count of the start says. A view of two
// rows per document is read whole (the count was of documents); the
// parameters' limit is the number of rows read, shared the same way.
TEST(CouchbaseLoad, WorkersShareAViewByKeyAndReadEveryRowItGives) {
  const std::string suite = std::string("share").append(std::to_string(::getpid()));
  storeCouchbaseSuite(suite, 7);
  const json description = couchbaseDescription();
  // Each document gives two rows whose keys differ in the second part. The border between two
  // shares can therefore lie between the two rows of one document, as it does in the first case
  // below.
  const std::string map = "function(doc, meta) { if (doc.suite == \"" + suite +
                          "\") { emit([meta.id, 1], doc); emit([meta.id, 2], doc); } }";
  // Holds the expected n values per worker; a number appears twice when one worker reads both rows
  // of a document.
  struct Case {
    const char* what;
    std::string parameters;
    double counted;
    std::vector<long long> first, second;
  };
  // Seven documents give 14 rows. The first worker takes 7 / 2 = 3 of them and the second all the
  // others, 11 instead of the 4 the count would suggest. With the limit of 5 the first takes 2,
  // and the second stops after 3.
  for (const Case& c : {Case{"every row", "", 7, {1, 1, 2}, {2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7}},
                        Case{"the parameters' limit", "stale=false&limit=5", 5, {1, 1}, {2, 2, 3}}}) {
    SCOPED_TRACE(c.what);
    HandOver h;
    Target t;
    LoadRun run{"Couchbase", description.dump()};
    run.workers = 2;
    run.fetchLimit = 2;
    runLoad(run, oneSource("cb", json{{"bucket", "default"}, {"query", map}, {"parameters", c.parameters}}, c.counted),
            h, t);
    EXPECT_EQ(numbers(t.docsOf("Thread#1"), "cb.n"), c.first) << ::testing::PrintToString(h.lines());
    EXPECT_EQ(numbers(t.docsOf("Thread#2"), "cb.n"), c.second) << ::testing::PrintToString(h.lines());
  }
}

}  // namespace
