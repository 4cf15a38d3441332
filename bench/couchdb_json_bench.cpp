// The CouchDB window's JSON import, database export and copy (no window),
// each against the plain loop it is built on, on 5,000 documents:
// - import: importCouchDBJsonFile against splitting the same file and
//   calling importCouchDBDocument for each object;
// - export: exportCouchDBDatabase against paging the same view and writing
//   each document's readable JSON;
// - copy: copyCouchDBDatabase against page reads and importCouchDBDocument
//   calls.
// Prints each reference's wall-clock time divided by ours.
//
// Needs a CouchDB-compatible server: RUDO_BENCH_COUCHDB_URL (default
// http://127.0.0.1:5984), for example tests/peers/couchdb/couchdb.sh.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "BenchRatios.h"
#include "access/bson/ReadableJsonLayout.h"
#include "access/couch/CouchDBHelpers.h"
#include "access/couch/HttpHelpers.h"
#include "platform/http/SslHttpCli.h"
#include "shell/core/JSONFileReader.h"
#include "workspaces/couch/core/CouchDBTransfer.h"

namespace {

using json = nlohmann::ordered_json;

// Must be a multiple of kPage: prepare() writes whole pages without a clamp, so 5,500 would create
// 6,000 documents and the count checks would fail.
constexpr int kDocuments = 5000;
constexpr int kPage = 1000;
// The run deletes and recreates both databases and deletes them again at its end, so the server
// must not keep anything of value under these two names.
const std::string kSource = "bench_couchdb_json";
const std::string kTarget = "bench_couchdb_json_target";

// One client serves source and target alike. Its URL is set in prepare(), which must run before
// any other request.
THttpCli& client() {
  static THttpCli cli;
  return cli;
}

std::string folder() {
  static const std::string dir = [] {
    const auto d =
        std::filesystem::temp_directory_path() / ("couchdb_json_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d.string();
  }();
  return dir;
}
std::string importFile() { return folder() + "/import.jsn"; }
std::string exportFile() { return folder() + "/export.jsn"; }

// Document 3 has flag false and price 0.75. nlohmann reads the tags list as an array because its
// elements are not pairs, and nested as an object because its elements are. No _id is set here.
json document(int i) {
  return {{"n", i},
          {"name", "document " + std::to_string(i)},
          {"flag", i % 2 == 0},
          {"price", i * 0.25},
          {"tags", {"a", "b"}},
          {"nested", {{"x", i}, {"y", "é中"}}}};
}

void freshDatabase(const std::string& name) {
  // CouchDB refuses to create a database that already exists, so the delete comes first.
  httpDeleteText(&client(), nullptr, "/" + name);
  httpPutText(&client(), nullptr, "/" + name, "", "application/json");
}

void prepare() {
  THttpCli& cli = client();
  const char* url = std::getenv("RUDO_BENCH_COUCHDB_URL");
  cli.URL = url ? url : "http://127.0.0.1:5984";
  freshDatabase(kSource);
  std::ofstream out(importFile(), std::ios::binary);
  // The last start is 4000, which gives five bulk posts of 1,000 documents each.
  for (int start = 0; start < kDocuments; start += kPage) {
    json docs = json::array();
    for (int i = start; i < start + kPage; ++i) {
      json d = document(i);
      // Written before _id is added, so the import file carries no ids, while the source database
      // gets d100000 to d104999; six digits keep text order equal to number order.
      out << readableJsonLayout(d, JsonNumberForm::shortest, 4) << "\r\n";
      d["_id"] = std::string("d").append(std::to_string(100000 + i));
      docs.push_back(std::move(d));
    }
    httpPostText(&cli, nullptr, "/" + kSource + "/_bulk_docs", json{{"docs", docs}}.dump(),
                 "application/json");
  }
}

size_t documentCount(const std::string& name) {
  // Parsing with exceptions off turns a broken answer into a discarded value, which is not an
  // object and so gives 0, like an answer without doc_count.
  const json info = json::parse(httpGetText(&client(), nullptr, "/" + name), nullptr, false);
  return info.is_object() && info.contains("doc_count") ? info["doc_count"].get<size_t>() : 0;
}

// A fresh target outside the timing; the count checked afterwards.
template <typename Work>
void intoFreshTarget(benchmark::State& state, Work work) {
  // Only work() is timed; the delete, create and count requests fall into the pauses. The timer
  // has to run again at the end of each pass, since the next one starts by pausing it.
  for (auto _ : state) {
    state.PauseTiming();
    freshDatabase(kTarget);
    state.ResumeTiming();
    work();
    state.PauseTiming();
    if (documentCount(kTarget) != kDocuments) state.SkipWithError("documents are missing");
    state.ResumeTiming();
  }
}

void Import_Ours(benchmark::State& state) {
  intoFreshTarget(state, [] {
    // The result is only kept from being optimised away; the number of documents found in the
    // target decides whether the run counts.
    const TCouchTransferResult r = importCouchDBJsonFile(&client(), nullptr, kTarget, importFile(), nullptr);
    benchmark::DoNotOptimize(r.done);
  });
}

void Import_Reference(benchmark::State& state) {
  intoFreshTarget(state, [] {
    std::ifstream in(importFile(), std::ios::binary);
    TJSONFileSplitter splitter(in, 0, TTextEncoding::UTF8, 1000000, 1000000);
    std::string text;
    while (splitter.next(text)) importCouchDBDocument(&client(), nullptr, kTarget, json::parse(text));
  });
}

void Export_Ours(benchmark::State& state) {
  TCouchExportOptions options;
  options.path = exportFile();
  options.pageSize = kPage;
  options.allAttributes = true;
  for (auto _ : state) {
    const TCouchTransferResult r = exportCouchDBDatabase(&client(), nullptr, kSource, options, nullptr);
    if (r.written != kDocuments) state.SkipWithError("the export missed documents");
  }
}

void Export_Reference(benchmark::State& state) {
  const std::string view = json{{"map", defaultMapFunction()}}.dump();
  for (auto _ : state) {
    std::FILE* file = std::fopen(exportFile().c_str(), "wb");
    int skip = 0;
    size_t rows = 0;
    for (;;) {
      json page = json::parse(
          queryCouchDBView(&client(), nullptr, "/" + kSource + "/_temp_view?", view, kPage, skip, false));
      // Ends the loop when the source has fewer documents than expected, so that the check after
      // it reports the shortfall instead of the loop asking on.
      if (page["rows"].empty()) break;
      for (json& row : page["rows"]) {
        std::string text = readableJsonLayout(row["value"], JsonNumberForm::shortest, 4);
        text += "\r\n";
        std::fwrite(text.data(), 1, text.size(), file);
        std::fflush(file);
        ++rows;
      }
      // After five full pages rows is 5,000, and stopping here saves a sixth query that would come
      // back empty.
      if (rows >= kDocuments) break;
    }
    std::fclose(file);
    if (rows != kDocuments) state.SkipWithError("the reference missed documents");
  }
}

void Copy_Ours(benchmark::State& state) {
  const TCouchAttributeList attributes = {{"n", true}, {"name", true}};
  // Capturing by reference is enough, because intoFreshTarget calls the lambda only before it
  // returns.
  intoFreshTarget(state, [&] {
    const TCouchTransferResult r = copyCouchDBDatabase(&client(), nullptr, kSource, &client(), nullptr,
                                                       kTarget, attributes, kPage, nullptr);
    benchmark::DoNotOptimize(r.written);
  });
}

void Copy_Reference(benchmark::State& state) {
  const std::string view = json{{"map", defaultMapFunction()}}.dump();
  intoFreshTarget(state, [&] {
    int skip = 0;
    size_t rows = 0;
    for (;;) {
      json page = json::parse(
          queryCouchDBView(&client(), nullptr, "/" + kSource + "/_temp_view?", view, kPage, skip, false));
      if (page["rows"].empty()) break;
      for (json& row : page["rows"]) {
        // Moving the value out saves a copy of the document. The row's value must not be read
        // afterwards; the page is dropped before the next query.
        importCouchDBDocument(&client(), nullptr, kTarget, std::move(row["value"]));
        ++rows;
      }
      if (rows >= kDocuments) break;
    }
  });
}

// Both settings add to the reported name, giving Import/Ours/iterations:1/real_time, the form main
// looks up; changing one of them here means changing the lookup too.
BENCHMARK(Import_Ours)->Name("Import/Ours")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Import_Reference)
    ->Name("Import/Reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(Export_Ours)->Name("Export/Ours")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Export_Reference)
    ->Name("Export/Reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(Copy_Ours)->Name("Copy/Ours")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Copy_Reference)
    ->Name("Copy/Reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  prepare();
  benchratios::RatioReporter reporter;
  benchratios::runBenchmarks(argc, argv, reporter);
  for (const char* pair : {"Import", "Export", "Copy"}) {
    const std::string p = pair;
    // The text behind c_str() lives until this call ends, so the printing function can read the
    // label but must not keep the pointer.
    benchratios::printWallAndCpuRatios(reporter, p + "/Ours/iterations:1/real_time",
                                       p + "/Reference/iterations:1/real_time", (p + " ours").c_str(),
                                       "reference");
  }
  benchmark::Shutdown();
  httpDeleteText(&client(), nullptr, "/" + kSource);
  httpDeleteText(&client(), nullptr, "/" + kTarget);
  std::filesystem::remove_all(folder());
  return 0;
}
