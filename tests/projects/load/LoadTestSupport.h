#pragma once

// Runs load workers headless: a hand-over that plays the project window's
// main thread (one synchronous call at a time) and a target that records the
// documents it is given.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "access/bson/BSONArray.h"
#include "access/bson/BSONObject.h"
#include "access/connect/Connectors.h"
#include "access/mongo/CommandResult.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoDB.h"
#include "platform/oracle/OraDriver.h"
#include "platform/oracle/TOraQuery.h"
#include "platform/oracle/TOraSession.h"
#include "projects/core/LoadLists.h"
#include "projects/core/TLdThread.h"
#include "support/TestPaths.h"
#include "support/oracle/TSqliteOraDriver.h"

namespace load_test {

class HandOver : public ILdHandOver {
 public:
  void synchronize(const std::function<void()>& call) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++calls;
    call();
  }
  void log(const std::string& text) override {
    if (++logWrites == failLogWrite) throw std::runtime_error("I/O error 5 writing the log file");
    logBlocks.push_back(text);
  }
  void disc(const std::string& text) override {
    if (++discWrites == failDiscWrite) throw std::runtime_error("I/O error 28 writing the discard file");
    discBlocks.push_back(text);
  }
  void addTotals(std::size_t entry, std::int64_t loaded, std::int64_t discarded,
                 std::int64_t skipped) override {
    totals.add(entry, loaded, discarded, skipped);
  }
  void entryShort(std::size_t entry, bool certain, std::int64_t bytesRead) override {
    totals.markShort(entry, certain, bytesRead);
  }
  void entryStopped(std::size_t entry, std::int64_t bytesRead) override { totals.markStopped(entry, bytesRead); }
  void entryUnknown(std::size_t entry, std::int64_t records) override { totals.addUnknown(entry, records); }
  void entryRows(std::size_t entry, std::int64_t rows) override { totals.setSourceRows(entry, rows); }

  // Every log line without its date and time: "Thread#1: text".
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const std::string& block : logBlocks) {
      size_t from = 0;
      for (;;) {
        const size_t end = block.find("\r\n", from);
        const std::string line = block.substr(from, end == std::string::npos ? std::string::npos : end - from);
        const size_t at = line.find(": ");
        out.push_back(at == std::string::npos ? line : line.substr(at + 2));
        if (end == std::string::npos) break;
        from = end + 2;
      }
    }
    return out;
  }
  // The lines of one worker, without its name.
  std::vector<std::string> linesOf(const std::string& worker) const {
    std::vector<std::string> out;
    for (const std::string& line : lines())
      if (line.rfind(worker + ": ", 0) == 0) out.push_back(line.substr(worker.size() + 2));
    return out;
  }
  bool has(const std::string& worker, const std::string& line) const {
    for (const std::string& l : linesOf(worker))
      if (l == line) return true;
    return false;
  }

  std::mutex mutex;
  int calls = 0;
  int logWrites = 0;
  int discWrites = 0;
  int failDiscWrite = 0;  // the number of the discard write that fails (0: none)
  int failLogWrite = 0;  // the number of the log write that fails (0: none)
  std::vector<std::string> logBlocks, discBlocks;
  TLoadRunTotals totals{8};
};

class Target : public ILdTarget {
 public:
  struct Stored {
    std::string worker;
    IBSONObject doc;
  };
  int insert(TLdThread& worker, const TLoadMapEntry&, const IBSONObject& doc) override {
    std::lock_guard<std::mutex> lock(mutex);
    stored.push_back({worker.name, doc});
    return behaviour ? behaviour(worker, doc) : 1;
  }
  std::vector<IBSONObject> docsOf(const std::string& worker) {
    std::vector<IBSONObject> out;
    for (const Stored& s : stored)
      if (s.worker == worker) out.push_back(s.doc);
    return out;
  }

  std::mutex mutex;
  std::vector<Stored> stored;
  std::function<int(TLdThread&, const IBSONObject&)> behaviour;
};

struct LoadRun {
  LoadRun(std::string srcKind, std::string srcConn, std::string trgKind = "", std::string trgConn = "")
      : srcKind(std::move(srcKind)), srcConn(std::move(srcConn)), trgKind(std::move(trgKind)),
        trgConn(std::move(trgConn)) {}
  std::string srcKind, srcConn, trgKind, trgConn;  // no target kind: only the recording target
  int workers = 1;
  int fetchLimit = 100;
  bool skipRowCount = false;
  bool ignoreNulls = true;
  bool nestedPLSQL = false;
  bool realTarget = false;  // the target kind's own writer instead of the recording target
  std::int64_t fileReadStep = 1 << 20;
  int waitUnitMs = 1;  // the waits between attempts pass at once
};

// Starts one worker per degree, each with the run's settings, and waits for
// all of them; they stay for inspection.
template <class Worker = TLdThread>
std::vector<std::unique_ptr<TLdThread>> runLoad(const LoadRun& run, const TLoadRunLists& lists, HandOver& handOver,
                                                Target& target) {
  std::vector<std::unique_ptr<TLdThread>> workers;
  const auto bounds = std::make_shared<TLdViewBounds>();  // one per run, as the project window's
  for (int n = 1; n <= run.workers; ++n) {
    std::unique_ptr<TLdThread> w = std::make_unique<Worker>();
    w->name = std::string("Thread#").append(std::to_string(n));
    w->threadNum = n;
    w->threadCount = run.workers;
    w->fetchLimit = run.fetchLimit;
    w->skipRowCount = run.skipRowCount;
    w->ignoreNulls = run.ignoreNulls;
    w->nestedPLSQL = run.nestedPLSQL;
    w->srcDBType = run.srcKind;
    w->srcJSONConn = run.srcConn;
    w->trgDBType = run.trgKind;
    w->trgJSONConn = run.trgConn;
    w->lists = &lists;
    w->handOver = &handOver;
    w->target = run.realTarget ? nullptr : &target;
    w->fileReadStep = run.fileReadStep;
    w->waitUnitMs = run.waitUnitMs;
    w->viewBounds = bounds;
    workers.push_back(std::move(w));
  }
  for (auto& w : workers) w->start();
  for (auto& w : workers) {
    w->wait();
    EXPECT_TRUE(w->threadFinished);
    EXPECT_TRUE(w->term);
  }
  return workers;
}

// Runs the worker as the only one of a load from the source into the
// target, to its end (its waits between attempts pass at once); `setup`,
// when given, changes the worker before it starts.
inline void runWorker(TLdThread& w, const std::string& srcKind, const std::string& srcConn,
                      const std::string& trgKind, const std::string& trgConn, const TLoadRunLists& lists,
                      HandOver& h, int bulkCnt, const std::function<void(TLdThread&)>& setup = {}) {
  w.name = "Thread#1";
  w.threadNum = 1;
  w.threadCount = 1;
  w.fetchLimit = 100;
  w.bulkCnt = bulkCnt;
  w.srcDBType = srcKind;
  w.srcJSONConn = srcConn;
  w.trgDBType = trgKind;
  w.trgJSONConn = trgConn;
  w.lists = &lists;
  w.handOver = &h;
  w.fileReadStep = 1 << 20;
  w.waitUnitMs = 1;
  if (setup) setup(w);
  w.start();
  w.wait();
}

inline TLoadMapEntry entry(const std::string& source, const std::string& target) {
  TLoadMapEntry e;
  e.source = source;
  e.target = target;
  return e;
}

// An Oracle session on the SQLite test driver in a temporary folder.
class OracleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver = std::make_shared<TSqliteOraDriver>(dir.path());
    previous = setOraDriver(driver);
    session = openOracleSession(description, false);
    ASSERT_TRUE(session);
  }
  void TearDown() override {
    session.reset();
    setOraDriver(previous);
  }
  void exec(const std::string& sql) {
    TOraQuery q(session.get());
    q.setSQL(sql);
    q.ExecSQL();
  }

  rudo::test::TempDir dir;
  std::shared_ptr<TSqliteOraDriver> driver;
  std::shared_ptr<IOraDriver> previous;
  const std::string description = R"({"dbtype":"Oracle","user":"scott","password":"tiger","database":"ORCL"})";
  std::unique_ptr<TOraSession> session;
  HandOver h;
  Target t;
};

// Canonical Extended JSON lines stored as they stand in a collection of the
// MongoDB test server's "loadtest" database.
inline void storeExtendedJson(TMongo& mongo, const std::string& collection,
                              const std::vector<std::string>& lines) {
  IBSONArray documents = TBSONArray::Create();
  for (const std::string& line : lines) documents->Put(Variant(line));
  const ICommandResult r = mongo.getDB("loadtest")
                               ->RunCommand(TBSONObject::NewFrom("rudoTestInsertExtendedJson", collection)
                                                ->Put("documents", Variant(documents)));
  ASSERT_TRUE(r->Ok()) << r->AsJson();
}

// What such a collection holds, each document as canonical Extended JSON.
inline std::vector<nlohmann::ordered_json> storedExtendedJson(TMongo& mongo, const std::string& collection) {
  std::vector<nlohmann::ordered_json> out;
  const ICommandResult r =
      mongo.getDB("loadtest")->RunCommand(TBSONObject::NewFrom("rudoTestStoredDocuments", collection));
  if (!r->Find("documents")) return out;
  const IBSONArray documents = r->Find("documents")->GetAsBSONArray();
  for (int i = 0; i < documents->Count(); ++i)
    out.push_back(
        nlohmann::ordered_json::parse(documents->GetItem(i)->GetAsBSONObject()->Find("json")->GetAsString()));
  return out;
}

}  // namespace load_test
