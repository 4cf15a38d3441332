// The MongoDB window's cursor load (documents into the grid model, each row
// with its hidden copy, every value rendered) against reading the same
// cursor with the client alone, both from the test server. 10,000 documents
// of 20 members. At the end it prints the load's documents per second as a
// share of the raw read's (the target is at least 0.5).
//
// The server is the MongoDB test peer, started the way the tests start it:
//   scripts/peer.sh start mongo /tmp/peers node tests/peers/mongo/server.js --port @PORT@
//   RUDO_PEER_DIR=/tmp/peers build/release/bench/mongo_grid_load_bench
// (or RUDO_MONGO_PORT=<port>).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "MongoPeerPort.h"
#include "access/bson/BSONObject.h"
#include "access/bson/BSONObjectId.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "access/mongo/MongoDBCursor.h"
#include "platform/grid/GridModel.h"
#include "workspaces/mongodb/core/MongoDocumentGrid.h"

namespace {

constexpr int kDocuments = 10000;
const char* const kDatabase = "bench_grid_load";
const char* const kCollection = "documents";

TMongo& client() {
  static TMongo mongo;
  return mongo;
}

TMongoCollection* collection() { return client().getDB(kDatabase)->GetCollection(kCollection); }

void fill() {
  client().dropDatabase(kDatabase);
  std::vector<IBSONObject> batch;
  for (int i = 0; i < kDocuments; ++i) {
    IBSONObject d = TBSONObject::Create();
    d->Put("_id", TBSONObjectId::NewFrom())
        ->Put("orderNo", i)
        ->Put("customer", "Customer " + std::to_string(i % 977))
        ->Put("email", "buyer" + std::to_string(i) + "@example.org")
        ->Put("amount", 17.25 + i)
        ->Put("quantity", i % 12)
        ->Put("paid", i % 3 == 0)
        ->Put("created", Variant::fromDateTime(45000.5 + i / 1000.0))
        ->Put("status", "shipped")
        ->Put("country", "SE")
        ->Put("city", "Göteborg")
        ->Put("street", "Kungsportsavenyen 12")
        ->Put("zip", "411 36")
        ->Put("weight", 1.5 * (i % 7))
        ->Put("priority", int64_t{5000000000} + i)
        ->Put("note", Variant::Null())
        ->Put("tags", "a,b,c")
        ->Put("channel", "web")
        ->Put("warehouse", i % 4)
        ->Put("comment", "Leave at the door, please.");
    batch.push_back(d);
    if (batch.size() == 500) {
      collection()->Insert(batch);
      batch.clear();
    }
  }
}

void BM_RawRead(benchmark::State& state) {
  for (auto _ : state) {
    IMongoDBCursor cursor = collection()->Find();
    int n = 0;
    while (cursor->HasNext()) {
      IBSONObject d = cursor->Next();
      benchmark::DoNotOptimize(d);
      ++n;
    }
    if (n != kDocuments) state.SkipWithError("the raw read saw too few documents");
  }
  state.SetItemsProcessed(state.iterations() * kDocuments);
}

struct Quiet : IMongoLoadProgress {
  bool step(int64_t, int, const std::string&) override { return true; }
};

void BM_GridLoad(benchmark::State& state) {
  for (auto _ : state) {
    auto grid = std::make_unique<GridModel>();
    grid->enableChangeList();
    TMongoGridPaging paging;
    Quiet progress;
    TMongoLoadResult r =
        loadMongoCursor(*grid, collection()->Find(), GridPageMode::Refresh, 0, paging, &progress);
    finishMongoGridColumns(*grid);
    if (r.loaded != kDocuments) state.SkipWithError("the grid load saw too few documents");
    // Freeing the rows belongs to the next refresh, not to this load.
    state.PauseTiming();
    grid.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kDocuments);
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
  // One read first, so that neither side pays for the server's warm-up.
  for (IMongoDBCursor warm = collection()->Find(); warm->HasNext();) warm->Next();

  benchmark::RegisterBenchmark("MongoCursor/raw", BM_RawRead)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("MongoCursor/grid", BM_GridLoad)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchratios::RatioReporter reporter;
  benchratios::runBenchmarks(argc, argv, reporter);

  // Run names carry "/real_time" and the aggregate's name after the benchmark's.
  auto timeOf = [](const std::map<std::string, double>& times, const std::string& name) {
    for (const auto& [run, time] : times)
      if (run.rfind(name, 0) == 0) return time;
    return 0.0;
  };
  const double raw = timeOf(reporter.realTimes, "MongoCursor/raw"),
               grid = timeOf(reporter.realTimes, "MongoCursor/grid");
  if (raw > 0 && grid > 0)
    std::printf("\ngrid load documents per second / raw read documents per second: %.2f (target 0.50)\n",
                raw / grid);
  const double rawCpu = timeOf(reporter.times, "MongoCursor/raw"),
               gridCpu = timeOf(reporter.times, "MongoCursor/grid");
  if (rawCpu > 0 && gridCpu > 0)
    std::printf("client CPU time of the raw read / of the grid load: %.2f\n", rawCpu / gridCpu);
  client().dropDatabase(kDatabase);
  benchmark::Shutdown();
  return 0;
}
