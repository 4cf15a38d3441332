// The HBase window's JSON file commands against the HBase test server,
// which this program starts on a free 127.0.0.1 port and fills with 10,000
// rows of 3 families with 5 qualifiers each:
//  - the import of a JSON file (reading, splitting, parsing, writing each
//    object through insertHBase) against calling insertHBase for the same
//    objects parsed beforehand;
//  - the table export (its own scanner, row documents, the attribute
//    filter, readable JSON written to a file) against a raw loop of
//    scannerGet calls that builds and writes the same documents.
// Prints each reference's time over ours (above 1.0: ours is faster).
//
//   hbase_json_bench [--peer <path of rudo_peer_hbase>]

#include <benchmark/benchmark.h>
#include <hbase/Hbase.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "HBaseBenchServer.h"
#include "access/bson/BSONObject.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/TextEncoding.h"
#include "access/thrift/RowWriters.h"
#include "shell/core/JSONFileReader.h"
#include "workspaces/widecolumn/core/HBaseJsonTransfer.h"

namespace {

namespace hb = apache::hadoop::hbase::thrift;
using hbasebench::kRows;
using hbasebench::kTable;
using hbasebench::Server;

Server* server = nullptr;
std::string exportFile, rawFile;
constexpr const char* kImportTable = "imported";

void Export_Exporter(benchmark::State& state) {
  hbase_view::THBaseExportOptions options;
  options.allAttributes = true;
  for (auto _ : state) {
    const auto result =
        hbase_view::exportHBaseTable(*server->api, kTable, TTextEncoding::UTF8, exportFile, options, nullptr);
    if (result.written != kRows) state.SkipWithError("wrong document count");
  }
}

void Export_RawLoop(benchmark::State& state) {
  hb::HbaseClient& api = *server->api;
  for (auto _ : state) {
    FILE* file = std::fopen(rawFile.c_str(), "wb");
    const int32_t id = api.scannerOpen(kTable, "", {}, {});
    int written = 0;
    for (;;) {
      std::vector<hb::TRowResult> rows;
      api.scannerGet(rows, id);
      if (rows.empty()) break;
      for (const auto& r : rows) {
        IBSONObject doc = TBSONObject::Create();
        doc->Put("rowkey", Variant::wideText(bytesToText(r.row, TTextEncoding::UTF8)));
        IBSONObject family;
        std::string familyName;
        for (const auto& [name, cell] : r.columns) {
          const std::string text = bytesToText(name, TTextEncoding::UTF8);
          const size_t colon = text.find(':');
          if (!family || text.compare(0, colon, familyName) != 0) {
            familyName = text.substr(0, colon);
            family = TBSONObject::Create();
            doc->Put(familyName, Variant(family));
          }
          family->Put(text.substr(colon + 1), Variant::wideText(bytesToText(cell.value, TTextEncoding::UTF8)));
        }
        const std::string json = bsonForExport(doc, true, {})->AsJsonReadable() + "\r\n";
        std::fwrite(json.data(), 1, json.size(), file);
        std::fflush(file);
        ++written;
      }
    }
    api.scannerClose(id);
    std::fclose(file);
    if (written != kRows) state.SkipWithError("wrong document count");
  }
}

void Import_Importer(benchmark::State& state) {
  const int64_t size = static_cast<int64_t>(std::filesystem::file_size(exportFile));
  for (auto _ : state) {
    std::ifstream in(exportFile, std::ios::binary);
    const auto result =
        hbase_view::importHBaseJson(*server->api, kImportTable, TTextEncoding::UTF8, in, size, nullptr);
    if (result.rows != kRows || !result.error.empty()) state.SkipWithError("wrong row count");
  }
}

void Import_InsertOnly(benchmark::State& state) {
  std::vector<IBSONObject> documents;
  {
    std::ifstream in(exportFile, std::ios::binary);
    TJSONFileSplitter splitter(in, 0, TTextEncoding::UTF8, 1000000, 1000000);
    std::string text;
    while (splitter.next(text) && !text.empty()) documents.push_back(jsonTextToBson(text, false));
  }
  for (auto _ : state) {
    int rows = 0;
    for (const auto& doc : documents)
      if (insertHBase(*server->api, kImportTable, TTextEncoding::UTF8, doc)) ++rows;
    if (rows != kRows) state.SkipWithError("wrong row count");
  }
}

}  // namespace

BENCHMARK(Export_Exporter)->Name("Export/exporter")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Export_RawLoop)->Name("Export/raw")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Import_Importer)->Name("Import/importer")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Import_InsertOnly)->Name("Import/insertHBase")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  Server s;
  std::vector<char*> rest;
  if (!s.startFilled(argc, argv, RUDO_HBASE_PEER, rest)) return 1;
  s.createTable(kImportTable);
  server = &s;
  const auto dir = std::filesystem::temp_directory_path() / ("hbase_json_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  exportFile = (dir / "export.jsn").string();
  rawFile = (dir / "raw.jsn").string();
  {
    // The import reads the export's file: write it once before the runs.
    hbase_view::THBaseExportOptions options;
    options.allAttributes = true;
    hbase_view::exportHBaseTable(*s.api, kTable, TTextEncoding::UTF8, exportFile, options, nullptr);
  }
  benchratios::RatioReporter reporter;
  benchratios::runBenchmarks(static_cast<int>(rest.size()), rest.data(), reporter);
  benchratios::printWallAndCpuRatios(reporter, "Import/importer/real_time", "Import/insertHBase/real_time", "import",
                                     "insertHBase alone (target 0.8)");
  benchratios::printWallAndCpuRatios(reporter, "Export/exporter/real_time", "Export/raw/real_time", "export",
                                     "raw scannerGet loop (target 0.7)");
  std::filesystem::remove_all(dir);
  benchmark::Shutdown();
  return 0;
}
