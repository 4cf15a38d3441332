// The MongoDB window's JSON import, collection export and copy between
// collections against plain loops doing the same work with the client, all
// against the test server: 10,000 documents of about 1 KB.
//  - import: the file of the export read and inserted by importMongoJsonFile,
//    against splitting the same file and inserting each document with its
//    getLastError (target at least 0.8);
//  - export: exportMongoCollection against a raw cursor read writing each
//    document's JSON text (target at least 0.6);
//  - copy: copyMongoDocuments against a raw read-and-insert loop (target at
//    least 0.8).
// Each ratio is the reference's wall-clock time over ours (above 1.0: ours
// is faster).
//
// The server is the MongoDB test peer, started the way the tests start it:
//   scripts/peer.sh start mongo /tmp/peers node tests/peers/mongo/server.js --port @PORT@
//   RUDO_PEER_DIR=/tmp/peers build/release/bench/mongo_import_export_bench
// (or RUDO_MONGO_PORT=<port>).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "MongoPeerPort.h"
#include "access/bson/BSONObject.h"
#include "access/bson/BSONObjectId.h"
#include "access/bson/DocumentConversions.h"
#include "access/mongo/CommandResult.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "access/mongo/MongoDBCursor.h"
#include "shell/core/JSONFileReader.h"
#include "workspaces/mongodb/core/MongoJsonTransfer.h"

namespace {

// Must stay a multiple of 500: fill() sends only full batches, here 20 of them, and the exact
// count checks in the benchmarks compare against this number.
constexpr int kDocuments = 10000;
const char* const kDatabase = "bench_import_export";

// The one connection that fill(), every benchmark and the cleanup share. It is built on the first
// call, and main() sets its timeouts and connects it before anything else uses it.
TMongo& client() {
  static TMongo mongo;
  return mongo;
}

TMongoDB& database() { return *client().getDB(kDatabase); }

// The initializer runs once per process, so the directory is created at the first call only and
// must not be removed before the last benchmark has run.
std::string folder() {
  static const std::string dir = [] {
    const std::filesystem::path p = std::filesystem::temp_directory_path() / "rudo_import_export_bench";
    std::filesystem::create_directories(p);
    return p.string();
  }();
  return dir;
}
std::string exportFile() { return folder() + "/export.jsn"; }
std::string referenceFile() { return folder() + "/reference.jsn"; }

void fill() {
  // Documents left by an interrupted run would otherwise add to the new ones and break the exact
  // count checks.
  client().dropDatabase(kDatabase);
  std::vector<IBSONObject> batch;
  // Twelve members of 60 characters give 720 bytes of values; member names, type and length bytes
  // and the other members bring a document to about 1 KB.
  const std::string text(60, 'x');
  for (int i = 0; i < kDocuments; ++i) {
    IBSONObject d = TBSONObject::NewFrom("_id", TBSONObjectId::NewFrom());
    d->Put("orderNo", i)->Put("amount", 17.25 + i)->Put("paid", i % 3 == 0)->Put("customer", "Customer " + std::to_string(i));
    for (int k = 0; k < 12; ++k) d->Put("field" + std::to_string(k), text);
    batch.push_back(d);
    // The last batch goes out at i = 9999, so nothing is left over and no insert is needed after
    // the loop.
    if (batch.size() == 500) {
      database().GetCollection("source")->Insert(batch);
      batch.clear();
    }
  }
}

// Empties the target before each timed import or copy. The reference copy inserts documents with
// the _id they have in the source, and a collection holds an _id only once, so a second pass into
// a full target would clash.
void dropTarget() { database().RunCommand(TBSONObject::NewFrom("drop", "target")); }

// Answers true to every report and does nothing else, so progress reporting adds little more than
// the call itself to our side's time.
struct Quiet : IExportProgress {
  bool exportProgress(int64_t, int64_t, int, const std::string&) override { return true; }
};

void BM_ExportOurs(benchmark::State& state) {
  TMongoExportOptions options;
  options.path = exportFile();
  Quiet quiet;
  for (auto _ : state) {
    TMongoTransferResult r = exportMongoCollection(database(), "source", options, &quiet);
    // A short export would look fast; marking the run as failed keeps its time from counting as a
    // result.
    if (r.written != kDocuments) state.SkipWithError("the export wrote too few documents");
  }
}

void BM_ExportReference(benchmark::State& state) {
  for (auto _ : state) {
    // Mode "wb" truncates, so each pass writes the whole file anew. It is a separate file, which
    // leaves the one the imports read untouched.
    FILE* file = std::fopen(referenceFile().c_str(), "wb");
    IMongoDBCursor cursor = database().GetCollection("source")->Find();
    while (cursor->HasNext()) {
      const std::string text = cursor->Next()->AsJson() + "\r\n";
      std::fwrite(text.data(), 1, text.size(), file);
      // Flushing hands each document to the system on its own instead of letting the C library
      // gather several into one write.
      std::fflush(file);
    }
    std::fclose(file);
  }
}

void BM_ImportOurs(benchmark::State& state) {
  Quiet quiet;
  for (auto _ : state) {
    // The drop is preparation, so the clock stands still while it runs.
    state.PauseTiming();
    dropTarget();
    state.ResumeTiming();
    TMongoTransferResult r = importMongoJsonFile(database(), "target", exportFile(), &quiet);
    if (r.count != kDocuments) state.SkipWithError(("the import stopped: " + r.error).c_str());
  }
}

void BM_ImportReference(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    dropTarget();
    state.ResumeTiming();
    std::ifstream in(exportFile(), std::ios::binary);
    TJSONFileSplitter splitter(in, 0, TTextEncoding::UTF8, 1000000, 1000000);
    // The collection itself was just dropped; the server creates it again at the first insert.
    TMongoCollection* target = database().GetCollection("target");
    std::string text;
    while (splitter.next(text)) {
      IWriteResult w = target->Insert(jsonTextToBson(text, true));
      benchmark::DoNotOptimize(w->getLastError());
    }
  }
}

void BM_CopyOurs(benchmark::State& state) {
  Quiet quiet;
  for (auto _ : state) {
    state.PauseTiming();
    dropTarget();
    state.ResumeTiming();
    TMongoTransferResult r = copyMongoDocuments(*database().GetCollection("source"),
                                                *database().GetCollection("target"), {{"_id", true}}, &quiet);
    if (r.count != kDocuments) state.SkipWithError(("the copy stopped: " + r.error).c_str());
  }
}

void BM_CopyReference(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    dropTarget();
    state.ResumeTiming();
    TMongoCollection* target = database().GetCollection("target");
    // The cursor reads the source while the inserts go to another collection, so the loop never
    // meets its own copies and ends after the source's documents.
    IMongoDBCursor cursor = database().GetCollection("source")->Find();
    while (cursor->HasNext()) {
      IWriteResult w = target->Insert(cursor->Next());
      benchmark::DoNotOptimize(w->getLastError());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int port = mongoPeerPort();
  if (port <= 0) {
    std::fprintf(stderr, "no MongoDB test peer: set RUDO_PEER_DIR or RUDO_MONGO_PORT\n");
    return 1;
  }
  client().SetTimeouts(5000, 60000);
  client().Connect("127.0.0.1", port);
  fill();
  // Reads the source through once, untimed, so that the benchmark that happens to run first does
  // not bear the cost of the first read.
  for (IMongoDBCursor warm = database().GetCollection("source")->Find(); warm->HasNext();) warm->Next();
  // The import reads the export's file, whichever benchmarks run.
  TMongoExportOptions options;
  options.path = exportFile();
  exportMongoCollection(database(), "source", options, nullptr);

  // The part before the slash must match a name in targets below, and the part after it must be
  // "ours" or "reference", because the ratios find their times by these names.
  const std::pair<const char*, void (*)(benchmark::State&)> runs[] = {
      {"Export/ours", BM_ExportOurs},       {"Export/reference", BM_ExportReference},
      {"Import/ours", BM_ImportOurs},       {"Import/reference", BM_ImportReference},
      {"Copy/ours", BM_CopyOurs},           {"Copy/reference", BM_CopyReference},
  };
  // One iteration is one pass over all the documents. Real time is measured because waiting for
  // the server uses no CPU time in this process.
  for (const auto& [name, run] : runs)
    benchmark::RegisterBenchmark(name, run)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);
  benchratios::RatioReporter reporter;
  benchratios::runBenchmarks(argc, argv, reporter);

  // Matches by prefix because the library appends to the registered name, as in
  // "Copy/ours/iterations:1/real_time". A benchmark that a filter left out gives 0.
  auto timeOf = [&](const std::string& name) {
    for (const auto& [run, time] : reporter.realTimes)
      if (run.rfind(name, 0) == 0) return time;
    return 0.0;
  };
  std::printf("\nreference wall-clock time / ours (above 1.0: ours is faster)\n");
  // The targets are only printed beside the ratios; missing one does not change the exit code.
  const std::pair<const char*, double> targets[] = {{"Import", 0.8}, {"Export", 0.6}, {"Copy", 0.8}};
  for (const auto& [pair, target] : targets) {
    // With a reference of 900 ms and ours at 1000 ms the ratio is 0.90, slower than the reference
    // but above a target of 0.8.
    const double ours = timeOf(std::string(pair) + "/ours"), reference = timeOf(std::string(pair) + "/reference");
    // Skips a pair when either side did not run, which also avoids dividing by zero.
    if (ours > 0 && reference > 0)
      std::printf("  %-8s %6.2fx (target %.1f)\n", pair, reference / ours, target);
  }
  client().dropDatabase(kDatabase);
  std::filesystem::remove_all(folder());
  benchmark::Shutdown();
  return 0;
}
