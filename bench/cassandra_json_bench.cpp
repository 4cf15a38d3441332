// The Cassandra window's JSON import and column-family export (no window) on
// 10,000 rows, each against the plain loop it is built on:
// - import: importCassandraJsonFile against calling insertCass for the same
//   objects, parsed beforehand;
// - export: exportCassandraColumnFamily against running the same select and
//   writing each row's readable JSON of its getCqlColumnText cells.
// The server is the in-memory test server, started on a free port of
// 127.0.0.1 for the run. Prints each reference's time divided by ours.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "CassandraBenchServer.h"
#include "access/bson/BSONObject.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/ReadableJsonLayout.h"
#include "access/thrift/RowWriters.h"
#include "workspaces/widecolumn/core/CassandraJson.h"

namespace {

using json = nlohmann::ordered_json;

constexpr int kRows = 10000;
const char* const kKeyspace = "bench";
const std::vector<std::pair<std::string, std::string>> kColumns = {
    {"id", "int"},   {"name", "text"},    {"n", "bigint"},
    {"d", "double"}, {"flag", "boolean"}, {"tags", "set<text>"}};
TCassandraConnection* gConn = nullptr;
const auto kOne = cassandra::ConsistencyLevel::ONE;
// Set in main before prepare() runs; both file paths below are built from it at each call.
std::string gFolder;
std::vector<std::string> gTexts;  // the import file's objects

void run(const std::string& statement) {
  cassandra::CqlResult result;
  gConn->RawAPI().execute_cql3_query(result, statement, cassandra::Compression::NONE, kOne);
}

std::string importFile() { return gFolder + "/import.jsn"; }
std::string exportFile() { return gFolder + "/export.jsn"; }

// Creates the table in the connection's current keyspace, so set_keyspace must have run before.
// The source and the import targets share this layout.
void createTable(const std::string& name) {
  std::string columns;
  for (const auto& [column, type] : kColumns) columns += column + " " + type + ", ";
  run("create table " + name + " (" + columns + "primary key (id))");
}

// Fills the source table with the import routine that is also measured, so the export benchmarks
// depend on it; a short count throws, and main ends with status 1 before a benchmark runs.
void prepare() {
  run(std::string("create keyspace ") + kKeyspace +
      " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
  gConn->RawAPI().set_keyspace(kKeyspace);
  createTable("source");
  std::ofstream out(importFile(), std::ios::binary);
  for (int i = 0; i < kRows; ++i) {
    // Row 3 becomes id 3, n 3000, d 3.25 and flag false. The set is given as JSON text inside a
    // string, not as an array; int64_t makes the product 64 bits wide like the bigint column.
    const json row = {{"id", i},
                      {"name", "name " + std::to_string(i)},
                      {"n", int64_t{i} * 1000},
                      {"d", i + 0.25},
                      {"flag", i % 2 == 0},
                      {"tags", "[\"a\",\"b\"]"}};
    // The same text goes to the file and to gTexts, so both import benchmarks store equal objects
    // in equal order.
    gTexts.push_back(row.dump());
    out << gTexts.back() << "\r\n";
  }
  // Closing flushes the stream; without it the import below could read a file that lacks its last
  // rows.
  out.close();
  const TCassandraJsonResult r =
      importCassandraJsonFile(*gConn, kKeyspace, "source", TTextEncoding::UTF8, kOne, importFile(), nullptr);
  if (r.done != kRows) throw std::runtime_error("the source table was not filled: " + r.error);
}

// A fresh table per iteration, made outside the timing.
std::string freshTable(benchmark::State& state) {
  // Shared by both import benchmarks, so the names run target1, target2 and so on, and no create
  // table meets a name used earlier in the run.
  static int counter = 0;
  state.PauseTiming();
  const std::string name = "target" + std::to_string(++counter);
  createTable(name);
  state.ResumeTiming();
  return name;
}

void Import_Ours(benchmark::State& state) {
  for (auto _ : state) {
    const std::string table = freshTable(state);
    const TCassandraJsonResult r =
        importCassandraJsonFile(*gConn, kKeyspace, table, TTextEncoding::UTF8, kOne, importFile(), nullptr);
    if (r.done != kRows) state.SkipWithError("the import missed rows");
  }
}

void Import_Reference(benchmark::State& state) {
  std::vector<IBSONObject> documents;
  // Parsing happens before the timed loop, so the reference's time holds the insertCass calls but
  // no parsing, while the routine works from the file.
  for (const std::string& text : gTexts) documents.push_back(jsonTextToBson(text, true));
  for (auto _ : state) {
    const std::string table = freshTable(state);
    int written = 0;
    for (const IBSONObject& d : documents)
      written += insertCass(*gConn, kKeyspace, kOne, d, table, TTextEncoding::UTF8);
    if (written != kRows) state.SkipWithError("the reference missed rows");
  }
}

void Export_Ours(benchmark::State& state) {
  TCassandraExportOptions options;
  options.path = exportFile();
  for (const auto& [column, type] : kColumns) options.columns.emplace_back(column, true);
  for (auto _ : state) {
    const TCassandraJsonResult r =
        exportCassandraColumnFamily(*gConn, kKeyspace, "source", TTextEncoding::UTF8, kOne, options, nullptr);
    if (r.written != kRows) state.SkipWithError("the export missed rows");
  }
}

void Export_Reference(benchmark::State& state) {
  for (auto _ : state) {
    gConn->RawAPI().set_keyspace(kKeyspace);
    cassandra::CqlResult result;
    gConn->RawAPI().execute_cql3_query(result, "select * from source", cassandra::Compression::NONE, kOne);
    // Mode wb empties the file at each iteration and keeps the line ends as written.
    std::FILE* file = std::fopen(exportFile().c_str(), "wb");
    for (const auto& row : result.rows) {
      // The cells are texts, so numbers and flags come out as JSON strings here; ordered_json
      // keeps the column order of kColumns.
      json document = json::object();
      for (const auto& [column, type] : kColumns)
        document[column] =
            getCqlColumnText(row, column, TTextEncoding::UTF8, type, gConn->collectionFieldWidth());
      std::string text = readableJsonLayout(document, JsonNumberForm::shortest, 4);
      text += "\r\n";
      std::fwrite(text.data(), 1, text.size(), file);
      // Flushing after each row puts at least one write per row, 10,000 in all, into the
      // reference's time.
      std::fflush(file);
    }
    std::fclose(file);
    if (result.rows.size() != static_cast<size_t>(kRows)) state.SkipWithError("the select missed rows");
  }
}

// A fixed iteration count makes the library add /iterations:1 to the reported name, which main has
// to repeat when it looks up the times.
BENCHMARK(Import_Ours)->Name("Import/ours")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Import_Reference)->Name("Import/reference")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Export_Ours)->Name("Export/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Export_Reference)->Name("Export/reference")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const auto folder =
      std::filesystem::temp_directory_path() / ("cassandra_json_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  gFolder = folder.string();
  QProcess server;
  int status = 0;
  try {
    std::unique_ptr<TCassandraConnection> conn = benchcassandra::startServer(server);
    gConn = conn.get();
    prepare();
    benchratios::RatioReporter reporter;
    benchratios::runBenchmarks(argc, argv, reporter);
    std::printf("\nreference time / ours (above 1.0: ours is faster)\n");
    for (const char* pair : {"Import", "Export"}) {
      // Only the import pair has a fixed count: it is found as Import/ours/iterations:1, the
      // export as Export/ours.
      const std::string suffix = std::string(pair) == "Import" ? "/iterations:1" : "";
      // If either side has no recorded time, for instance because it was filtered out, the pair's
      // line is not printed. 300 ms for the reference and 200 ms for ours print 1.50x.
      auto mine = reporter.realTimes.find(std::string(pair) + "/ours" + suffix);
      auto theirs = reporter.realTimes.find(std::string(pair) + "/reference" + suffix);
      if (mine != reporter.realTimes.end() && theirs != reporter.realTimes.end())
        std::printf("  %-8s wall clock %6.2fx\n", pair, theirs->second / mine->second);
    }
    benchmark::Shutdown();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  }
  // The connection died with the try block, so the pointer is cleared before the cleanup, which
  // runs after success and after a caught failure alike.
  gConn = nullptr;
  server.kill();
  server.waitForFinished();
  std::filesystem::remove_all(folder);
  return status;
}
