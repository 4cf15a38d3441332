// Loading an HBase table into a grid through the window's scanner loader
// (rows fetched in batches, bands and columns built from the cells, every
// value decoded and mapped, hidden row copies) against a raw loop of
// scannerGet calls that only decodes each cell's bytes (one row per call),
// and against the same loop reading 256 rows per call as the loader does.
// All read the same 10,000 rows of 3 families with 5 qualifiers each from the HBase test
// server, which this program starts on a free 127.0.0.1 port. Prints the
// loader's speed as a share of the raw loop's (wall-clock), and the same
// for the client's CPU time.
//
//   hbase_scan_load_bench [--peer <path of rudo_peer_hbase>]

#include <benchmark/benchmark.h>
#include <hbase/Hbase.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "HBaseBenchServer.h"
#include "access/bson/TextEncoding.h"
#include "platform/grid/GridModel.h"
#include "workspaces/widecolumn/core/HBaseViewCore.h"

namespace {

namespace hb = apache::hadoop::hbase::thrift;
using namespace apache::thrift;

using hbasebench::kRows;
using hbasebench::kTable;
using hbasebench::Server;

Server* server = nullptr;

void Load_Loader(benchmark::State& state) {
  hbase_view::THBaseGridLoader loader(*server->api, server->transport, TTextEncoding::UTF8, false);
  loader.table = [] { return std::string(kTable); };
  TGridLoadState load;
  for (auto _ : state) {
    auto grid = std::make_unique<GridModel>();
    const int64_t rows = runGridLoad(*grid, loader, GridPageMode::Refresh, kRows, load);
    if (rows != kRows) state.SkipWithError("wrong row count");
    // Freeing the grid and the scanner is no part of the load.
    state.PauseTiming();
    loader.closeScanner();
    grid.reset();
    state.ResumeTiming();
  }
}

// A raw loop reading `perCall` rows per call (1: scannerGet) that decodes
// every cell.
void rawLoop(benchmark::State& state, int32_t perCall) {
  hb::HbaseClient& api = *server->api;
  for (auto _ : state) {
    const int32_t id = api.scannerOpen(kTable, "", {}, {});
    size_t cells = 0;
    for (;;) {
      std::vector<hb::TRowResult> rows;
      if (perCall == 1)
        api.scannerGet(rows, id);
      else
        api.scannerGetList(rows, id, perCall);
      if (rows.empty()) break;
      for (const auto& r : rows) {
        benchmark::DoNotOptimize(bytesToText(r.row, TTextEncoding::UTF8));
        for (const auto& [name, cell] : r.columns) {
          benchmark::DoNotOptimize(bytesToText(name, TTextEncoding::UTF8));
          benchmark::DoNotOptimize(bytesToText(cell.value, TTextEncoding::UTF8));
          ++cells;
        }
      }
    }
    state.PauseTiming();
    api.scannerClose(id);
    state.ResumeTiming();
    if (cells != static_cast<size_t>(kRows) * 15) state.SkipWithError("wrong cell count");
  }
}

void Load_RawLoop(benchmark::State& state) { rawLoop(state, 1); }
// The same raw loop reading 256 rows per call, as the loader does.
void Load_RawBatched(benchmark::State& state) { rawLoop(state, 256); }

}  // namespace

BENCHMARK(Load_Loader)->Name("Load/loader")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Load_RawLoop)->Name("Load/raw")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Load_RawBatched)->Name("Load/rawBatched")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  Server s;
  std::vector<char*> rest;
  if (!s.startFilled(argc, argv, RUDO_HBASE_PEER, rest)) return 1;
  server = &s;
  benchratios::RatioReporter reporter;
  benchratios::runBenchmarks(static_cast<int>(rest.size()), rest.data(), reporter);
  auto at = [](const std::map<std::string, double>& m, const char* name) {
    auto it = m.find(name);
    return it == m.end() ? 0.0 : it->second;
  };
  const double raw = at(reporter.realTimes, "Load/raw/real_time"), loader = at(reporter.realTimes, "Load/loader/real_time");
  const double rawCpu = at(reporter.times, "Load/raw/real_time"), loaderCpu = at(reporter.times, "Load/loader/real_time");
  if (raw > 0 && loader > 0)
    std::printf("\nloader rows per second / raw loop rows per second: %.2f (target 0.50)\n", raw / loader);
  const double batched = at(reporter.realTimes, "Load/rawBatched/real_time");
  if (batched > 0 && loader > 0)
    std::printf("loader rows per second / raw loop of 256-row calls rows per second: %.2f\n", batched / loader);
  if (rawCpu > 0 && loaderCpu > 0)
    std::printf("client CPU time of the raw loop / of the loader: %.2f\n", rawCpu / loaderCpu);
  benchmark::Shutdown();
  return 0;
}
