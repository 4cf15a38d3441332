// Loading 10,000 documents of 20 members from a Couchbase bucket into a grid
// through the Couchbase window's loader (no window), against reading the
// same view pages with queryCouchbaseTempView and parsing them. The loader
// also finds the data port and counts the bucket, and fills a row per
// document; the reference only reads. Prints the reference's time divided by
// the loader's.
//
// Needs a Couchbase-compatible cluster (tests/peers/couchbase):
// RUDO_BENCH_COUCHBASE_URL (administration, default http://127.0.0.1:8091),
// RUDO_BENCH_COUCHBASE_REST (views, default http://127.0.0.1:8092) and
// RUDO_BENCH_COUCHBASE_DATAPORT (memcached text protocol, default 11210).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "BenchRatios.h"
#include "CouchbaseBenchPeer.h"
#include "access/couch/CouchbaseHelpers.h"
#include "platform/grid/GridModel.h"
#include "platform/http/HttpCli.h"
#include "platform/net/TcpSocket.h"
#include "workspaces/couch/core/CouchbaseViewLoad.h"

namespace {

using json = nlohmann::ordered_json;

constexpr int kDocuments = 10000;
constexpr int kPage = 1000;
const std::string kMark = "bench_cb_" + std::to_string(getpid());

using couchbase_bench::client;
using couchbase_bench::connection;
using couchbase_bench::env;

std::string mapFunction() {
  return "function(doc, meta) { if (doc.mark == \"" + kMark + "\") emit(meta.id, doc); }";
}

void fillBucket() {
  TcpSocket data;
  data.connect("127.0.0.1", std::atoi(env("RUDO_BENCH_COUCHBASE_DATAPORT", "11210").c_str()), 5000);
  for (int i = 0; i < kDocuments; ++i) {
    json doc{{"mark", kMark}, {"n", i}};
    for (int m = 2; m < 20; ++m) doc[std::string("m").append(std::to_string(m))] = m % 3 == 0 ? json(i * m) : json(std::string("value ").append(std::to_string(m)));
    couch_detail::storeCouchbaseText(data, doc.dump(), kMark + "_" + std::to_string(100000 + i), [](int) {});
  }
}

void Load_Loader(benchmark::State& state) {
  for (auto _ : state) {
    GridModel grid;
    TGridLoadState loadState;
    TCouchbaseViewLoader loader(connection(), false);
    loader.showViewErrors = false;
    loader.bucket = "default";
    loader.mapFunction = mapFunction();
    const int64_t added = runGridLoad(grid, loader, GridPageMode::All, kPage, loadState);
    if (added != kDocuments) state.SkipWithError("the loader missed documents");
    benchmark::DoNotOptimize(grid.topRowCount());
  }
}

void Load_Reference(benchmark::State& state) {
  const std::string quoted = json(mapFunction()).dump();
  const std::string map = quoted.substr(1, quoted.size() - 2);
  for (auto _ : state) {
    int skip = 0;
    size_t rows = 0;
    for (;;) {
      connection().useRestURL();
      const json page = json::parse(queryCouchbaseTempView(&client(), nullptr, "default", "", map, kPage, skip, false));
      if (page["rows"].empty()) break;
      rows += page["rows"].size();
      if (rows >= kDocuments) break;
    }
    if (rows != kDocuments) state.SkipWithError("the reference missed documents");
  }
}

BENCHMARK(Load_Loader)->Name("Load/Loader")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Load_Reference)->Name("Load/Reference")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  fillBucket();
  benchratios::RatioReporter reporter;
  benchratios::runBenchmarks(argc, argv, reporter);
  benchratios::printWallAndCpuRatios(reporter, "Load/Loader/real_time", "Load/Reference/real_time", "Loader",
                                    "Reference");
  benchmark::Shutdown();
  return 0;
}
