// A load run as the project window's start builds it, headless: an Oracle
// source on the SQLite test driver (200,000 rows ordered by key, fetch limit
// 1000) into a Couchbase bucket whose data port is memcached's own, so the
// target is not the bottleneck. Runs the same load with 1, 2 and 4 workers,
// each into an empty bucket (a new memcached), and prints documents per second, the speed-up over one worker (goal: 2
// workers at least 1.7 times one, 4 workers at least 3 times) and the
// program's own CPU time per record (getrusage).
//
// Starts its own memcached and Couchbase test cluster (node and
// tests/peers/couchbase/server.js with --direct-bucket).

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "BenchNet.h"
#include "BenchRatios.h"
#include "platform/net/TcpSocket.h"
#include "platform/oracle/OraDriver.h"
#include "platform/oracle/TOraQuery.h"
#include "platform/oracle/TOraSession.h"
#include "access/connect/Connectors.h"
#include "projects/core/LoadRun.h"
#include "projects/core/LoadStart.h"
#include "projects/core/ProjectCatalogs.h"
#include "projects/core/ProjectConnections.h"
#include "projects/core/ProjectFile.h"
#include "projects/core/ProjectModel.h"
#include "projects/core/RowCount.h"
#include "shell/core/Settings.h"
#include "support/oracle/TSqliteOraDriver.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

constexpr int kRows = 200000;
const std::string kOracle = R"({"dbtype":"Oracle","user":"scott","password":"tiger","database":"ORCL"})";

using benchnet::freePort;

bool reachable(int port) {
  try {
    TcpSocket s;
    s.connect("127.0.0.1", port, 200);
    return true;
  } catch (...) {
    return false;
  }
}

pid_t spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 0;
  return pid;
}

struct Cluster {
  fs::path dir;
  pid_t memcached = 0, node = 0;
  int adminPort = 0, restPort = 0, memcachedPort = 0;

  bool start() {
    dir = fs::temp_directory_path() / ("rudo_load_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const int mcPort = freePort();
    memcachedPort = mcPort;
    startMemcached();
    std::ofstream(dir / "memcached.env") << "port=" << mcPort << "\n";
    adminPort = freePort();
    node = spawn({"node", std::string(RUDO_SOURCE_DIR) + "/tests/peers/couchbase/server.js", std::to_string(adminPort),
                  (dir / "memcached.env").string(), "--direct-bucket"});
    for (int i = 0; i < 200 && !(reachable(mcPort) && reachable(adminPort)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The view port is announced in the peer's state: read it from the pools answer's bucket list.
    return memcached > 0 && node > 0 && reachable(adminPort);
  }
  void startMemcached() {
    std::vector<std::string> mc = {"memcached", "-l", "127.0.0.1", "-p", std::to_string(memcachedPort), "-U", "0",
                                   "-m", "1024"};
    if (::geteuid() == 0) mc.insert(mc.end(), {"-u", "root"});  // memcached refuses root otherwise
    memcached = spawn(mc);
  }
  // A new memcached on the same port: the bucket is empty, and the cluster's
  // walks over every key (item counts, views) have nothing left to walk. (A
  // flush leaves the items to the crawler until they are reclaimed.)
  bool restartMemcached() {
    if (memcached > 0) {
      ::kill(memcached, SIGTERM);
      ::waitpid(memcached, nullptr, 0);
    }
    for (int i = 0; i < 100 && reachable(memcachedPort); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    startMemcached();
    for (int i = 0; i < 200 && !reachable(memcachedPort); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return memcached > 0 && reachable(memcachedPort);
  }
  ~Cluster() {
    for (pid_t p : {node, memcached})
      if (p > 0) {
        ::kill(p, SIGTERM);
        ::waitpid(p, nullptr, 0);
      }
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

class NullHandOver : public ILdHandOver {
 public:
  void synchronize(const std::function<void()>& call) override {
    std::lock_guard<std::mutex> lock(mutex_);
    call();
  }
  void log(const std::string& text) override {
    lines += 1 + static_cast<long>(std::count(text.begin(), text.end(), '\n'));
    last = text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
    // The failures, for the message of a run that did not load everything.
    std::size_t from = 0;
    while (from < text.size() && failures.size() < 4000) {
      const std::size_t end = std::min(text.find('\n', from), text.size());
      const std::string line = text.substr(from, end - from);
      if (line.find("error") != std::string::npos || line.find("ended") != std::string::npos)
        failures += line + "\n";
      from = end + 1;
    }
  }
  std::string last, failures;
  void disc(const std::string&) override { ++discards; }
  void addTotals(std::size_t entry, std::int64_t loaded, std::int64_t discarded,
                 std::int64_t skipped) override {
    totals->add(entry, loaded, discarded, skipped);
  }
  TLoadRunTotals* totals = nullptr;
  long lines = 0, discards = 0;

 private:
  std::mutex mutex_;
};

Cluster* cluster = nullptr;
fs::path* oracleDir = nullptr;
std::map<int, double> cpuPerRecord;

void fillOracle() {
  auto session = openOracleSession(kOracle, false);
  auto exec = [&](const std::string& sql) {
    TOraQuery q(session.get());
    q.setSQL(sql);
    q.ExecSQL();
  };
  exec("create table src (key varchar2(20), n number(10), name varchar2(40), price number(10,2))");
  exec("insert into src (key, n, name, price) with recursive c(x) as (select 1 union all select x + 1 from c where x < " +
       std::to_string(kRows) + ") select printf('k%07d', x), x, 'name of ' || x, x * 0.25 from c");
}

// The project the start reads: Oracle source, Couchbase target, one entry.
void project(ProjectModel& p, int degree) {
  const json target = {{"dbtype", "Couchbase"}, {"protocol", "http"}, {"host", "127.0.0.1"},
                       {"port", cluster->adminPort}, {"restport", cluster->adminPort}, {"user", ""}, {"password", ""},
                       {"proxyhost", ""}, {"proxyport", 0}, {"proxyuser", ""}, {"proxypwd", ""},
                       {"proxyauthtype", "None"}};
  p.setValue("vgGeneralSourceDBType", "Oracle");
  p.setValue("vgGeneralSourceConn", kOracle);
  p.setValue("vgGeneralTargetDBType", "Couchbase");
  p.setValue("vgGeneralTargetConn", target.dump());
  p.setValue("vgGeneralTargetDegree", std::to_string(degree));
  p.setValue("vgGeneralSourceFetchLimit", "1000");
  GridRow* ds = p.ds().addRow();
  p.ds().setValue(ds, tlDSName, Variant(std::string("SRC")));
  p.ds().setValue(ds, tlDSJSON, Variant(json{{"query", "select * from src order by key"}}.dump()));
  GridRow* dt = p.dt().addRow();
  p.dt().setValue(dt, tlDTName, Variant(std::string("Bucket")));
  p.dt().setValue(dt, tlDTTarget, Variant(std::string("direct")));
  GridRow* top = p.map().addRow();
  p.map().setValue(top, tlMapTarget, Variant(std::string("Bucket")));
  p.map().setValue(top, tlMapSource, Variant(std::string("SRC")));
  for (const char* column : {"KEY", "N", "NAME", "PRICE"}) {
    GridRow* a = p.map().addRow(top);
    p.map().setValue(a, tlMapTarget, Variant(std::string(column == std::string("KEY") ? "id" : column)));
    p.map().setValue(a, tlMapSource, Variant("SRC." + std::string(column)));
    p.map().setValue(a, tlMapType, Variant(std::string(column == std::string("KEY") || column == std::string("NAME")
                                                           ? "String"
                                                           : "Number")));
  }
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void Load_Workers(benchmark::State& state) {
  const int degree = static_cast<int>(state.range(0));
  // Every worker count starts from an empty bucket.
  if (!cluster->restartMemcached()) {
    state.SkipWithError("Unable to empty the bucket");
    return;
  }
  std::int64_t loaded = 0;
  double cpu = 0;
  for (auto _ : state) {
    ProjectModel p;
    project(p, degree);
    const TLoadSettings s = readLoadSettings(p);
    const std::string problem = checkLoadProject(p, [](const std::string& kind, const std::string& d) {
      return testConnection(kind, d, false, nullptr);
    });
    if (!problem.empty()) {
      state.SkipWithError(problem.c_str());
      return;
    }
    const double cpuBefore = cpuSeconds();
    TCatalogConnections catalog;
    catalog.open(s.srcKind, s.srcConn, false, nullptr);
    const json dsList = buildDataSourceList(p, true, [&](const std::string& kind, const json& d) {
      std::string error;
      const std::int64_t n = getRowCount(kind, d, catalog, s.srcConn, error);
      return std::make_pair(n, error);
    });
    TLoadRun run;
    run.settings = s;
    run.lists = runListsFromJson(dsList, buildDataTargetList(p), buildDataMapList(p));
    run.totals = TLoadRunTotals(run.lists.mapEntries.size());
    NullHandOver handOver;
    handOver.totals = &run.totals;
    for (int n = 1; n <= degree; ++n) run.addWorker(n, &handOver);
    run.startTime = loadTickCount();
    for (auto& w : run.workers) w->start();
    for (auto& w : run.workers) w->wait();
    cpu += cpuSeconds() - cpuBefore;
    loaded += run.totals.entry(0).loaded.value_or(0);
    if (run.totals.entry(0).loaded.value_or(0) != kRows) {
      std::fprintf(stderr, "%s\n%s\n", handOver.failures.c_str(), handOver.last.c_str());
      state.SkipWithError(("loaded " + std::to_string(run.totals.entry(0).loaded.value_or(0)) + " of " +
                           std::to_string(kRows))
                              .c_str());
      return;
    }
  }
  state.counters["docs_per_s"] = benchmark::Counter(static_cast<double>(loaded), benchmark::Counter::kIsRate);
  cpuPerRecord[degree] = loaded > 0 ? cpu / static_cast<double>(loaded) : 0;
}
BENCHMARK(Load_Workers)->Arg(1)->Arg(2)->Arg(4)->Iterations(1)->Repetitions(1)->UseRealTime()->Unit(
    benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  Cluster c;
  if (!c.start()) {
    std::fprintf(stderr, "Unable to start memcached and the Couchbase test cluster\n");
    return 1;
  }
  cluster = &c;
  // The test cluster walks every key of memcached for a bucket's item count,
  // which a worker's target preparation asks for while the others already
  // write: give its answer the time a real cluster never needs.
  httpTimeout = 60;
  fs::path dir = c.dir / "oracle";
  fs::create_directories(dir);
  oracleDir = &dir;
  auto previous = setOraDriver(std::make_shared<TSqliteOraDriver>(dir));
  fillOracle();

  benchratios::RatioReporter reporter;
  std::vector<char*> args(argv, argv + argc);
  static char reps[] = "--benchmark_repetitions=1";
  args.push_back(reps);
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&n, args.data());
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto wall = [&](int degree) {
    auto it = reporter.realTimes.find("Load_Workers/" + std::to_string(degree) +
                                      "/iterations:1/repeats:1/real_time");
    if (it == reporter.realTimes.end()) it = reporter.realTimes.find("Load_Workers/" + std::to_string(degree) +
                                                                      "/iterations:1/real_time");
    return it == reporter.realTimes.end() ? 0.0 : it->second;
  };
  std::printf("\nDocuments per second and speed-up over one worker (%d rows)\n", kRows);
  const double one = wall(1);
  for (int degree : {1, 2, 4}) {
    const double t = wall(degree);
    if (t <= 0) {
      std::printf("  %d worker(s): no result (names: ", degree);
      for (const auto& [name, v] : reporter.realTimes) std::printf("%s ", name.c_str());
      std::printf(")\n");
      continue;
    }
    std::printf("  %d worker(s): %10.0f docs/s  %5.2fx  CPU %.2f us/record\n", degree, kRows / (t / 1000.0),
                one > 0 ? one / t : 0.0, cpuPerRecord[degree] * 1e6);
  }
  benchmark::Shutdown();
  setOraDriver(previous);
  return 0;
}
