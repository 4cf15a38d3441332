// Loading 10,000 documents of a CouchDB database into a grid through the
// CouchDB window's loader (no window), against reading the same pages with
// queryCouchDBView and parsing them. The loader also checks the server and
// counts the view, and fills a row per document; the reference only reads.
// Prints the reference's time divided by the loader's.
//
// Needs a CouchDB-compatible server: RUDO_BENCH_COUCHDB_URL (default
// http://127.0.0.1:5984), for example tests/peers/couchdb/couchdb.sh.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "BenchRatios.h"
#include "access/couch/CouchDBHelpers.h"
#include "access/couch/HttpHelpers.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/GridRows.h"
#include "platform/http/SslHttpCli.h"
#include "workspaces/couch/core/CouchDBViewLoader.h"

namespace {

using json = nlohmann::ordered_json;

constexpr int kDocuments = 10000;
constexpr int kPage = 1000;
const std::string kDatabase = "bench_couchdb_load";

THttpCli& client() {
  static THttpCli cli;
  return cli;
}

void fillDatabase() {
  THttpCli& cli = client();
  const char* url = std::getenv("RUDO_BENCH_COUCHDB_URL");
  cli.URL = url ? url : "http://127.0.0.1:5984";
  httpDeleteText(&cli, nullptr, "/" + kDatabase);
  httpPutText(&cli, nullptr, "/" + kDatabase, "", "application/json");
  for (int start = 0; start < kDocuments; start += kPage) {
    json docs = json::array();
    for (int i = start; i < start + kPage; ++i)
      docs.push_back({{"_id", std::string("d").append(std::to_string(100000 + i))},
                      {"n", i},
                      {"name", "document " + std::to_string(i)},
                      {"flag", i % 2 == 0},
                      {"tags", {"a", "b"}}});
    httpPostText(&cli, nullptr, "/" + kDatabase + "/_bulk_docs", json{{"docs", docs}}.dump(), "application/json");
  }
}

void Load_Loader(benchmark::State& state) {
  for (auto _ : state) {
    GridModel grid;
    TGridLoadState loadState;
    TCouchDBViewLoader loader;
    loader.cli = &client();
    loader.database = kDatabase;
    loader.mapFunction = defaultMapFunction();
    const int64_t added = runGridLoad(grid, loader, GridPageMode::All, kPage, loadState);
    if (added != kDocuments) state.SkipWithError("the loader missed documents");
    benchmark::DoNotOptimize(grid.topRowCount());
  }
}

void Load_Reference(benchmark::State& state) {
  const std::string view = json{{"map", defaultMapFunction()}}.dump();
  for (auto _ : state) {
    int skip = 0;
    size_t rows = 0;
    for (;;) {
      const json page =
          json::parse(queryCouchDBView(&client(), nullptr, "/" + kDatabase + "/_temp_view?", view, kPage, skip, false));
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
  fillDatabase();
  benchratios::RatioReporter reporter;
  benchratios::runBenchmarks(argc, argv, reporter);
  benchratios::printWallAndCpuRatios(reporter, "Load/Loader/real_time", "Load/Reference/real_time", "Loader",
                                    "Reference");
  benchmark::Shutdown();
  httpDeleteText(&client(), nullptr, "/" + kDatabase);
  return 0;
}
