// The Couchbase window's bucket import, export and copy (no window) on
// 10,000 documents of 20 members, each against a plain loop doing the same
// work: the import against reading the same file and storing each object
// with storeCouchbaseDocument; the export against paging the same view and
// writing each value's readable JSON; the copy against page reads and
// stores. Prints the reference's time divided by the routine's.
//
// Needs a Couchbase-compatible cluster (tests/peers/couchbase) with the
// buckets "other" (source) and "default" (copy target):
// RUDO_BENCH_COUCHBASE_URL (administration, default http://127.0.0.1:8091)
// and RUDO_BENCH_COUCHBASE_REST (views, default http://127.0.0.1:8092).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "BenchRatios.h"
#include "CouchbaseBenchPeer.h"
#include "access/bson/ReadableJsonLayout.h"
#include "access/couch/CouchDBHelpers.h"
#include "access/couch/CouchbaseHelpers.h"
#include "platform/http/HttpCli.h"
#include "platform/net/TcpSocket.h"
#include "shell/core/JSONFileReader.h"
#include "workspaces/couch/core/CouchbasePosting.h"
#include "workspaces/couch/core/CouchbaseTransfer.h"

namespace {

using json = nlohmann::ordered_json;

constexpr int kDocuments = 10000;
// 10,000 documents make ten full pages; the reference loops stop at an empty page, so they ask for
// an eleventh.
constexpr int kPage = 1000;
// Must stay above kInput: globals of one source file are initialised in order, and kInput is built
// from this path.
const std::string kDir = (std::filesystem::temp_directory_path() / ("cbjson_bench_" + std::to_string(getpid()))).string();
const std::string kInput = kDir + "/in.jsn";

using couchbase_bench::client;
using couchbase_bench::connection;
using couchbase_bench::env;

// Switches the shared client to the administration address to ask for the port and does not switch
// it back, so view queries afterwards have to select the views address again.
int dataPort(const std::string& bucket) {
  connection().useAdminURL();
  return bucketDataPort(&client(), nullptr, bucket);
}

// A text-protocol write connection to a bucket.
struct Writer {
  TcpSocket tcp;
  // Built from tcp, so tcp must be declared first: members are initialised in declaration order
  // and destroyed in reverse.
  TCouchbaseWriter writer{tcp};
  // Looks up the bucket's port for each new Writer. The benchmarks create theirs inside the timed
  // loop, so the routine and its reference both pay for the lookup and the opening.
  explicit Writer(const std::string& bucket) { writer.open("127.0.0.1", dataPort(bucket), bucket, "", 30000); }
};

void makeInput() {
  std::filesystem::create_directories(kDir);
  std::ofstream out(kInput, std::ios::binary);
  // Ids run from d100000 to d109999. They are unique, and with six digits each their text order is
  // their number order.
  for (int i = 0; i < kDocuments; ++i) {
    json doc{{"id", std::string("d").append(std::to_string(100000 + i))}, {"n", i}};
    // Members m2 to m19 join id and n to make 20. In document 5, m3 is the number 15 and m4 the
    // text "value 4".
    for (int m = 2; m < 20; ++m)
      doc[std::string("m").append(std::to_string(m))] =
          m % 3 == 0 ? json(i * m) : json(std::string("value ").append(std::to_string(m)));
    out << doc.dump() << "\r\n";
  }
}

// Stores into the bucket that the export and copy benchmarks read. Benchmarks run in registration
// order, so the imports come first; when they are filtered out, the bucket must already hold the
// 10,000 documents.
void Import_Routine(benchmark::State& state) {
  for (auto _ : state) {
    Writer w("other");
    const TCouchbaseImportResult result = importCouchbaseJson(kInput, w.writer, nullptr);
    if (result.imported != kDocuments) state.SkipWithError("the import missed documents");
  }
}

void Import_Reference(benchmark::State& state) {
  for (auto _ : state) {
    Writer w("other");
    std::ifstream file(kInput, std::ios::binary);
    TJSONFileSplitter splitter(file, 0, TTextEncoding::UTF8, 1000000, 65536);
    std::string text;
    int stored = 0;
    while (splitter.next(text)) {
      // The object is parsed because its id is the key it is stored under; the stored text is a
      // fresh dump, not the file's text.
      const json object = json::parse(text);
      storeCouchbaseDocument(&w.tcp, nullptr, object.dump(), object["id"].get<std::string>());
      ++stored;
    }
    if (stored != kDocuments) state.SkipWithError("the reference missed documents");
  }
}

void Export_Routine(benchmark::State& state) {
  TCouchbaseExportOptions options;
  options.bucket = "other";
  options.pageSize = kPage;
  options.showViewErrors = false;
  for (auto _ : state) {
    const TCouchbaseExportResult result = exportCouchbaseBucket(connection(), kDir + "/out.jsn", options, nullptr);
    if (result.written != kDocuments) state.SkipWithError("the export missed documents");
  }
}

void Export_Reference(benchmark::State& state) {
  for (auto _ : state) {
    FILE* file = std::fopen((kDir + "/ref.jsn").c_str(), "wb");
    int skip = 0;
    int written = 0;
    for (;;) {
      connection().useRestURL();
      // Nothing in this loop changes skip itself, so it relies on the query call to move it past
      // the rows read; otherwise the empty page that ends the loop would not come.
      const json page = json::parse(
          queryCouchbaseTempView(&client(), nullptr, "other", "", defaultMapFunction(), kPage, skip, false));
      if (page["rows"].empty()) break;
      for (const json& row : page["rows"]) {
        const std::string text = readableJsonLayout(row["value"], JsonNumberForm::shortest, 4) + "\r\n";
        std::fwrite(text.data(), 1, text.size(), file);
        std::fflush(file);
        ++written;
      }
    }
    std::fclose(file);
    if (written != kDocuments) state.SkipWithError("the reference missed documents");
  }
}

void Copy_Routine(benchmark::State& state) {
  TCouchbaseCopyOptions options;
  options.bucket = "other";
  options.pageSize = kPage;
  options.showViewErrors = false;
  for (auto _ : state) {
    Writer target("default");
    const TCouchbaseCopyResult result = copyCouchbaseBucket(connection(), target.writer, options, nullptr);
    if (result.copied != kDocuments) state.SkipWithError("the copy missed documents");
  }
}

void Copy_Reference(benchmark::State& state) {
  for (auto _ : state) {
    // Making the Writer moves the shared client to the administration address, which is why
    // useRestURL has to follow before the first page is read.
    Writer target("default");
    int skip = 0;
    int copied = 0;
    for (;;) {
      connection().useRestURL();
      const json page = json::parse(
          queryCouchbaseTempView(&client(), nullptr, "other", "", defaultMapFunction(), kPage, skip, false));
      if (page["rows"].empty()) break;
      for (const json& row : page["rows"]) {
        storeCouchbaseDocument(&target.tcp, nullptr, row["value"].dump(), row["id"].get<std::string>());
        ++copied;
      }
    }
    if (copied != kDocuments) state.SkipWithError("the reference missed documents");
  }
}

// UseRealTime goes by wall-clock time, which counts the waiting for the server, and adds
// /real_time to the name that main looks up.
BENCHMARK(Import_Routine)->Name("Import/Routine")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Import_Reference)->Name("Import/Reference")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Export_Routine)->Name("Export/Routine")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Export_Reference)->Name("Export/Reference")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Copy_Routine)->Name("Copy/Routine")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Copy_Reference)->Name("Copy/Reference")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Both import benchmarks read this file, so it has to be complete before they start; the stream
  // is closed when makeInput returns.
  makeInput();
  benchratios::RatioReporter reporter;
  benchratios::runBenchmarks(argc, argv, reporter);
  for (const char* what : {"Import", "Export", "Copy"})
    benchratios::printWallAndCpuRatios(reporter, std::string(what) + "/Routine/real_time",
                                       std::string(what) + "/Reference/real_time", "Routine", "Reference");
  benchmark::Shutdown();
  // Removes the input and export files; the documents stay in both buckets.
  std::filesystem::remove_all(kDir);
  return 0;
}
