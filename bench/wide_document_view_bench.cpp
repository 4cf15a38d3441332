// Wide and large MongoDB documents shown as the window shows them: a row of
// 20,000 and of 100,000 top-level members put into a document grid on a
// shown grid view (columns found by name, caption and content widths
// fitted), View JSON on those rows (the row's document, its readable text
// in the viewer, shown), and View JSON on a document of nearly 16 MB (a list
// of 15,000 texts of 1,000 characters).
//
// Figures: the milliseconds of each (wall clock and the whole process's
// CPU). Ratios: 100,000 members against five
// times 20,000 (1.0 is time linear in the members; a step that walks all
// the columns per member gives about 5), and the 16 MB viewer against the
// readable text of the same document alone (its JSON text and the viewer's
// string of it).
//
// Runs on the offscreen platform; settings go to a temporary home.
//   build/release/bench/wide_document_view_bench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "BenchRatios.h"
#include "access/bson/BSONArray.h"
#include "access/bson/BSONObject.h"
#include "access/bson/DocumentConversions.h"
#include "platform/grid/GridModel.h"
#include "platform/widgets/GridView.h"
#include "shell/core/CellTyping.h"
#include "shell/forms/TfrmViewJSON.h"
#include "workspaces/frame/core/GridJsonExport.h"
#include "workspaces/mongodb/core/MongoDocumentGrid.h"

namespace {

IBSONObject wideDocument(int members) {
  IBSONObject d = TBSONObject::NewFrom("_id", 1);
  for (int i = 0; i < members; ++i)
    appendBsonMember(*d, std::string("member").append(std::to_string(i)),
                     Variant(std::string("v").append(std::to_string(i))));
  return d;
}

IBSONObject largeDocument() {
  IBSONArray list = TBSONArray::Create();
  const std::string chunk(1000, 'x');
  for (int i = 0; i < 15000; ++i) list->Put(Variant(std::string(chunk).append(std::to_string(i))));
  return TBSONObject::NewFrom("_id", 1)->Put("name", "big")->Put("list", Variant(list));
}

const IBSONObject& documentOf(int members) {
  static std::map<int, IBSONObject> made;
  auto& d = made[members];
  if (!d) d = members > 0 ? wideDocument(members) : largeDocument();
  return d;
}

// A shown grid view holding the document's row.
struct ShownRow {
  GridModel grid;
  GridView view;
  GridRow* row = nullptr;
  explicit ShownRow(const IBSONObject& document) {
    view.setGridModel(&grid);
    view.resize(1000, 700);
    view.show();
    QApplication::processEvents();
    grid.beginUpdate();
    row = addMongoDocumentRow(grid, *document, document);
    grid.endUpdate();
    QApplication::processEvents();
  }
};

void Shown(benchmark::State& state) {
  const IBSONObject& document = documentOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto shown = std::make_unique<ShownRow>(document);
    benchmark::DoNotOptimize(shown->row);
    state.PauseTiming();
    shown.reset();
    state.ResumeTiming();
  }
}

// View JSON: the row's document, the viewer filled and shown.
void ViewJson(benchmark::State& state) {
  const IBSONObject& document = documentOf(static_cast<int>(state.range(0)));
  ShownRow shown(document);
  for (auto _ : state) {
    TfrmViewJSON viewer(nullptr);
    viewer.setup(&shown.grid, rowJsonDocument(shown.grid, *shown.row), false);
    viewer.show();
    QApplication::processEvents();
    benchmark::DoNotOptimize(viewer.memoJSON->blockCount());
    state.PauseTiming();
    viewer.hide();
    state.ResumeTiming();
  }
}

// The reference: the same row's document as readable text, no widget.
void ReadableText(benchmark::State& state) {
  ShownRow shown(documentOf(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    const QString text = QString::fromStdString(readableJsonText(rowJsonDocument(shown.grid, *shown.row)));
    benchmark::DoNotOptimize(text.size());
  }
}

BENCHMARK(Shown)
    ->Name("shown/20000")
    ->Arg(20000)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Shown)
    ->Name("shown/100000")
    ->Arg(100000)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ViewJson)
    ->Name("view_json/20000")
    ->Arg(20000)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ViewJson)
    ->Name("view_json/100000")
    ->Arg(100000)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ViewJson)
    ->Name("view_json_16mb/viewer")
    ->Arg(0)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ReadableText)
    ->Name("view_json_16mb/text")
    ->Arg(0)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  ::setenv("HOME", home.path().toLocal8Bit().constData(), 1);
  ::setenv("XDG_CONFIG_HOME", home.path().toLocal8Bit().constData(), 1);
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchratios::RatioReporter reporter;
  benchratios::runBenchmarks(argc, argv, reporter);
  // A run is named by its benchmark's name followed by "/" and its settings;
  // times are in the benchmarks' unit, milliseconds.
  auto find = [](const std::map<std::string, double>& times, const std::string& name) {
    for (const auto& [run, time] : times)
      if (run.rfind(name + "/", 0) == 0) return time;
    return 0.0;
  };
  auto ms = [&](const std::string& name) { return find(reporter.realTimes, name); };
  std::printf(
      "\nmilliseconds: wall clock, CPU of the whole process (the viewer makes a large text on a worker)\n");
  for (const char* name : {"shown/20000", "shown/100000", "view_json/20000", "view_json/100000",
                           "view_json_16mb/viewer", "view_json_16mb/text"})
    std::printf("  %-22s %10.1f %10.1f\n", name, ms(name), find(reporter.times, name));
  std::printf("\n100,000 members / (5 x 20,000 members), wall clock (1.0: linear in the members)\n");
  for (const char* step : {"shown", "view_json"}) {
    const double small = ms(std::string(step) + "/20000"), large = ms(std::string(step) + "/100000");
    std::printf("  %-16s %6.2f\n", step, small > 0 ? large / (5 * small) : 0.0);
  }
  const double viewer = ms("view_json_16mb/viewer"), text = ms("view_json_16mb/text");
  std::printf("\nView JSON on 16 MB / its readable text alone, wall clock\n  %-16s %6.2f\n", "view_json_16mb",
              text > 0 ? viewer / text : 0.0);
  benchmark::Shutdown();
  return 0;
}
