// Loading 10,000 rows of 10 columns into a grid through the Cassandra view
// loader (select, typed columns from the schema, cell texts, hidden row
// copies, the status column), against running the same select and rendering
// every cell with getCqlColumnText alone. The server is the in-memory test
// server, started on a free port of 127.0.0.1 for the run. Prints the
// reference's time divided by the loader's.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "access/thrift/CassandraHelpers.h"
#include "access/thrift/TCassandraConnection.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/GridRows.h"
#include "workspaces/widecolumn/core/CassandraView.h"

namespace {

constexpr int kRows = 10000;
const char* const kKeyspace = "bench";
const char* const kTable = "wide";
const std::vector<std::pair<std::string, std::string>> kColumns = {
    {"id", "int"},      {"name", "text"},       {"n", "bigint"},     {"d", "double"},     {"flag", "boolean"},
    {"at", "timestamp"}, {"note", "varchar"},   {"tags", "set<text>"}, {"l", "list<int>"}, {"u", "uuid"}};

TCassandraConnection* gConn = nullptr;
const auto kOne = cassandra::ConsistencyLevel::ONE;

cassandra::CqlResult run(const std::string& statement) {
  cassandra::CqlResult result;
  gConn->RawAPI().execute_cql3_query(result, statement, cassandra::Compression::NONE, kOne);
  return result;
}

void fill() {
  run(std::string("create keyspace ") + kKeyspace +
      " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
  gConn->RawAPI().set_keyspace(kKeyspace);
  std::string columns;
  for (const auto& [name, type] : kColumns) columns += name + " " + type + ", ";
  run(std::string("create table ") + kTable + " (" + columns + "primary key (id))");
  for (int i = 0; i < kRows; ++i) {
    const std::string n = std::to_string(i);
    run(std::string("insert into ") + kTable +
        " (id, name, n, d, flag, at, note, tags, l, u) values (" + n + ", 'name " + n + "', " + n + "000, " + n +
        ".25, true, '2024-05-06 07:08:09', 'note " + n + "', {'a', 'b'}, [1, 2, 3], " +
        "123e4567-e89b-12d3-a456-426614174000)");
  }
}

void GridLoad_ViewLoader(benchmark::State& state) {
  TCassandraViewLoader loader;
  loader.conn = gConn;
  loader.jsonConfig = R"({"host":"127.0.0.1","readlevel":"ONE"})";
  loader.target = [](std::string& keyspace, std::string& columnFamily) {
    keyspace = kKeyspace;
    columnFamily = kTable;
  };
  for (auto _ : state) {
    GridModel grid;
    TGridLoadState loadState;
    runGridLoad(grid, loader, GridPageMode::Refresh, 0, loadState);
    if (gridRowCount(&grid) != kRows) state.SkipWithError("the loader did not load every row");
    benchmark::DoNotOptimize(grid.topRowCount());
  }
}

void GridLoad_SelectAndRender(benchmark::State& state) {
  for (auto _ : state) {
    gConn->RawAPI().set_keyspace(kKeyspace);
    const cassandra::CqlResult result = run(std::string("select * from ") + kTable);
    std::vector<std::string> cells;
    cells.reserve(result.rows.size() * kColumns.size());
    for (const auto& row : result.rows)
      for (const auto& [name, type] : kColumns)
        cells.push_back(getCqlColumnText(row, name, TTextEncoding::UTF8, type, gConn->collectionFieldWidth()));
    if (result.rows.size() != static_cast<size_t>(kRows)) state.SkipWithError("the select did not return every row");
    benchmark::DoNotOptimize(cells.data());
  }
}

BENCHMARK(GridLoad_ViewLoader)->Name("GridLoad/loader")->Unit(benchmark::kMillisecond);
BENCHMARK(GridLoad_SelectAndRender)->Name("GridLoad/render")->Unit(benchmark::kMillisecond);

// A port of 127.0.0.1 that nothing listens on.
int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(s);
  return port;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int port = freePort();
  QProcess server;
  server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  server.start(RUDO_CASSANDRA_PEER, {"--port", QString::number(port), "--release-version", "3.11.4"});
  if (!server.waitForStarted() || !server.waitForReadyRead(10000)) {
    std::fprintf(stderr, "the Cassandra test server did not start\n");
    return 1;
  }
  int status = 0;
  try {
    // The server announces itself before it listens: try for a while.
    std::unique_ptr<TCassandraConnection> conn;
    for (int attempt = 0; !conn; ++attempt) {
      try {
        conn = std::make_unique<TCassandraConnection>("127.0.0.1", port);
        getCassandraMajorVersion(*conn, kOne);
      } catch (const std::exception&) {
        conn.reset();
        if (attempt == 100) throw;
        ::usleep(50000);
      }
    }
    gConn = conn.get();
    fill();
    benchratios::runAndPrintRatios(argc, argv, {"GridLoad"}, "loader", "render");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  }
  gConn = nullptr;
  server.kill();
  server.waitForFinished();
  return status;
}
