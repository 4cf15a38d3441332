// Loading an HBase table into a grid through the window's scanner loader
// (one scannerGet per row, bands and columns built from the cells, every
// value decoded and mapped, hidden row copies) against a raw loop of
// scannerGet calls that only decodes each cell's bytes. Both read the same
// 10,000 rows of 3 families with 5 qualifiers each from the HBase test
// server, which this program starts on a free 127.0.0.1 port. Prints the
// loader's speed as a share of the raw loop's (wall-clock), and the same
// for the client's CPU time.
//
//   hbase_scan_load_bench [--peer <path of rudo_peer_hbase>]

#include <benchmark/benchmark.h>
#include <hbase/Hbase.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "BenchNet.h"
#include "BenchRatios.h"
#include "access/bson/TextEncoding.h"
#include "platform/grid/GridModel.h"
#include "workspaces/widecolumn/core/HBaseViewCore.h"

namespace {

namespace hb = apache::hadoop::hbase::thrift;
using namespace apache::thrift;

constexpr const char* kTable = "bench";
constexpr int kRows = 10000;

using benchnet::freePort;

struct Server {
  pid_t pid = 0;
  int port = 0;
  std::shared_ptr<transport::TTransport> transport;
  std::unique_ptr<hb::HbaseClient> api;

  bool start(const std::string& peer) {
    port = freePort();
    const std::string portText = std::to_string(port);
    char* args[] = {const_cast<char*>(peer.c_str()), const_cast<char*>("--port"), const_cast<char*>(portText.c_str()),
                    nullptr};
    if (posix_spawn(&pid, peer.c_str(), nullptr, nullptr, args, environ) != 0) return false;
    for (int i = 0; i < 100; ++i) {
      try {
        transport = std::make_shared<transport::TFramedTransport>(
            std::make_shared<transport::TSocket>("127.0.0.1", port));
        transport->open();
        api = std::make_unique<hb::HbaseClient>(std::make_shared<protocol::TBinaryProtocol>(transport));
        return true;
      } catch (const std::exception&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    return false;
  }
  void fill() {
    std::vector<hb::ColumnDescriptor> families(3);
    for (int f = 0; f < 3; ++f) families[static_cast<size_t>(f)].name = "f" + std::to_string(f) + ":";
    api->createTable(kTable, families);
    for (int r = 0; r < kRows; ++r) {
      std::vector<hb::Mutation> ms;
      for (int f = 0; f < 3; ++f)
        for (int q = 0; q < 5; ++q) {
          hb::Mutation m;
          m.column = "f" + std::to_string(f) + ":q" + std::to_string(q);
          m.value = "value " + std::to_string(r) + "/" + std::to_string(f) + "/" + std::to_string(q);
          ms.push_back(std::move(m));
        }
      char key[16];
      std::snprintf(key, sizeof key, "row%06d", r);
      api->mutateRow(kTable, key, ms, {});
    }
  }
  ~Server() {
    if (transport && transport->isOpen()) transport->close();
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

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

void Load_RawLoop(benchmark::State& state) {
  hb::HbaseClient& api = *server->api;
  for (auto _ : state) {
    const int32_t id = api.scannerOpen(kTable, "", {}, {});
    size_t cells = 0;
    for (;;) {
      std::vector<hb::TRowResult> rows;
      api.scannerGet(rows, id);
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

}  // namespace

BENCHMARK(Load_Loader)->Name("Load/loader")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Load_RawLoop)->Name("Load/raw")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  std::string peer = RUDO_HBASE_PEER;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::string(argv[i]) == "--peer" && i + 1 < argc) {
      peer = argv[++i];
      continue;
    }
    rest.push_back(argv[i]);
  }
  Server s;
  if (!s.start(peer)) {
    std::fprintf(stderr, "cannot start the HBase test server %s\n", peer.c_str());
    return 1;
  }
  s.fill();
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
  if (rawCpu > 0 && loaderCpu > 0)
    std::printf("client CPU time of the raw loop / of the loader: %.2f\n", rawCpu / loaderCpu);
  benchmark::Shutdown();
  return 0;
}
