// Loading 10,000 rows of 10 columns into a grid through the Cassandra view
// loader (select, typed columns from the schema, cell texts, hidden row
// copies, the status column), against running the same select and rendering
// every cell with getCqlColumnText alone. The server is the in-memory test
// server, started on a free port of 127.0.0.1 for the run. Prints the
// reference's time divided by the loader's.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "CassandraBenchServer.h"
#include "access/thrift/CassandraHelpers.h"
#include "access/thrift/TCassandraConnection.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/GridRows.h"
#include "workspaces/widecolumn/core/CassandraView.h"

namespace {

// Ids run from 0 to 9999 and id is the primary key, so each insert makes a row of its own and both
// benchmarks can check for exactly this count.
constexpr int kRows = 10000;
const char* const kKeyspace = "bench";
const char* const kTable = "wide";
// The create table statement in fill() and the reference's rendering both follow this list, but
// the insert in fill() spells out its own column names and values, so a change here needs the
// matching change there.
const std::vector<std::pair<std::string, std::string>> kColumns = {
    {"id", "int"},      {"name", "text"},       {"n", "bigint"},     {"d", "double"},     {"flag", "boolean"},
    {"at", "timestamp"}, {"note", "varchar"},   {"tags", "set<text>"}, {"l", "list<int>"}, {"u", "uuid"}};

// Borrowed from the unique_ptr in main, which sets it before fill() and clears it once that owner
// is gone.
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
  // The create table, insert and select statements name the table without its keyspace, so this
  // has to come before them.
  gConn->RawAPI().set_keyspace(kKeyspace);
  std::string columns;
  for (const auto& [name, type] : kColumns) columns += name + " " + type + ", ";
  run(std::string("create table ") + kTable + " (" + columns + "primary key (id))");
  for (int i = 0; i < kRows; ++i) {
    const std::string n = std::to_string(i);
    // Row 7 gets the name 'name 7', n 7000 and d 7.25. The digits are appended as text, so row 0
    // writes 0000, still the number 0.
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
    // A new grid and load state for each iteration keep the count below at one load's rows.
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
    // 10,000 rows by 10 columns make 100,000 slots up front, so the vector does not regrow and
    // move its strings inside the timed loop.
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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Declared outside the try block so that it can be stopped after a failure too; the connection
  // lives inside the block and is destroyed first.
  QProcess server;
  int status = 0;
  try {
    std::unique_ptr<TCassandraConnection> conn = benchcassandra::startServer(server);
    gConn = conn.get();
    fill();
    benchratios::runAndPrintRatios(argc, argv, {"GridLoad"}, "loader", "render");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  }
  gConn = nullptr;
  // kill() only asks for the end; waiting lets the process go before the QProcess object is
  // destroyed.
  server.kill();
  server.waitForFinished();
  return status;
}
