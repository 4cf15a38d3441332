// The workspace windows' grid JSON export (exportGridJson: every shown row
// of a grid as one readable JSON document of a file) against writing the
// same rows as readable JSON with nlohmann::ordered_json. At the end it
// prints the reference's time divided by ours (above 1.0: ours is faster).
//
// The grid: 10,000 rows of 20 columns, each with its hidden copy as the
// windows keep them: whole and fractional numbers, short and longer texts
// (some with double quotes and non-ASCII letters), Boolean texts, JSON
// object and list texts, and empty cells.
// - ours: exportGridJson with the default rules, to a file;
// - reference: each shown row's cells put into an ordered_json by their
//   kind (numbers as numbers, texts as strings, empty cells left out),
//   dumped with four blanks of indentation and written with a line break
//   to a file, flushed after each document as ours does.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "platform/grid/GridModel.h"
#include "shell/core/CellTyping.h"
#include "shell/core/GridExport.h"
#include "workspaces/frame/core/GridJsonExport.h"

namespace {

constexpr int kRows = 10000;
constexpr int kColumns = 20;

GridModel& benchGrid() {
  static GridModel* grid = [] {
    auto* g = new GridModel;
    for (int c = 0; c < kColumns; ++c) g->addColumn("col" + std::to_string(c) + (c % 5 == 0 ? " (text)" : ""));
    g->enableChangeList();
    for (int r = 0; r < kRows; ++r) {
      GridRow* row = g->addRow();
      for (int c = 0; c < kColumns; ++c) {
        Variant v;
        switch (c % 10) {
          case 0: v = Variant(int64_t{r} * 1000 + c); break;
          case 1: v = Variant(r * 0.25 + c); break;
          case 2: v = Variant::ansiText("customer " + std::to_string(r)); break;
          case 3: v = Variant::ansiText("Kungsportsavenyen " + std::to_string(c) + ", Göteborg \"centre\""); break;
          case 4: v = Variant::ansiText(r % 2 ? "true" : "False"); break;
          case 5: v = Variant::ansiText(R"({"street":"Main","no":)" + std::to_string(r) + "}"); break;
          case 6: v = Variant::ansiText("[1,2,3]"); break;
          case 7: v = r % 3 ? Variant::ansiText("note " + std::to_string(r * c)) : Variant::Null(); break;
          case 8: v = Variant::ansiText(std::string(60, 'x')); break;
          default: v = Variant(int64_t{r}); break;
        }
        g->setValue(row, c, v);
      }
      g->keepRowCopy(row);
    }
    g->addChangeStatusColumn();
    return g;
  }();
  return *grid;
}

std::string benchFile(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("grid_json_export_bench_") + name)).string();
}

void BM_Ours(benchmark::State& state) {
  GridModel& grid = benchGrid();
  const std::string path = benchFile("ours.jsn");
  TGridJsonRules rules;
  for (auto _ : state) {
    const TGridJsonExportResult r = exportGridJson(grid, path, rules);
    if (!r.error.empty() || r.documents != kRows) state.SkipWithError("export failed");
    benchmark::DoNotOptimize(r.documents);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  std::filesystem::remove(path);
}

void BM_Reference(benchmark::State& state) {
  GridModel& grid = benchGrid();
  const std::string path = benchFile("reference.jsn");
  const std::vector<int> columns = grid.visibleColumns();
  std::vector<std::string> names;
  for (int c : columns) names.push_back(memberNameOfCaption(grid.columnCaption(c)));
  for (auto _ : state) {
    FILE* file = std::fopen(path.c_str(), "wb");
    int64_t documents = 0;
    for (GridRow* row : shownGridRows(grid)) {
      nlohmann::ordered_json doc = nlohmann::ordered_json::object();
      for (size_t i = 0; i < columns.size(); ++i) {
        const Variant& v = row->value(columns[i]);
        if (v.isInteger())
          doc[names[i]] = v.rawInt();
        else if (v.isFloat())
          doc[names[i]] = v.asDouble();
        else if (v.isText() && !v.text().empty())
          doc[names[i]] = v.text();
      }
      std::string text = doc.dump(4, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
      text += "\r\n";
      std::fwrite(text.data(), 1, text.size(), file);
      std::fflush(file);
      ++documents;
    }
    std::fclose(file);
    benchmark::DoNotOptimize(documents);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  std::filesystem::remove(path);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("grid_json/ours", BM_Ours)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("grid_json/nlohmann", BM_Reference)->Unit(benchmark::kMillisecond);
  benchratios::runAndPrintRatios(argc, argv, {"grid_json"}, "ours", "nlohmann");
  return 0;
}
