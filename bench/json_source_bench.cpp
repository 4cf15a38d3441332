// Splitting a JSON file into its objects, as a load reads a JSON-file
// source: the load's sequential reader (TJsonSourceReader, one pass with a
// kept buffer) against readNextJSONDocument called once per object, which
// seeks and reads afresh every time. Both read the same file of about 1 KB
// objects and must give the same objects; the ratio of their times is
// printed at the end (CPU time, median of five runs; goal: 10x or more),
// with each reader's throughput in MB/s.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "projects/core/JsonSourceReader.h"
#include "shell/core/JSONFileReader.h"
#include "BenchRatios.h"

namespace {

constexpr int kObjects = 40000;
constexpr std::int64_t kReadStep = 1000000;  // the "bufLen" setting's default

std::string gPath;
std::int64_t gSize = 0;

void writeFile() {
  gPath = (std::filesystem::temp_directory_path() / ("json_source_bench_" + std::to_string(::getpid()) + ".json"))
              .string();
  std::ofstream out(gPath, std::ios::binary);
  for (int i = 0; i < kObjects; ++i) {
    out << "{\"_id\":" << i << ",\"name\":\"customer " << i
        << "\",\"active\":true,\"score\":" << (i * 7 % 1000) / 10.0 << ",\"tags\":[\"a\",\"b\",\"c\"],"
        << "\"address\":{\"street\":\"" << std::string(40, 's') << "\",\"city\":\"City {" << i % 97
        << "}\",\"zip\":\"" << 10000 + i % 89999 << "\"},\"note\":\"" << std::string(760, 'n')
        << " \\\"quoted\\\" }\"}\r\n";
  }
  out.close();
  gSize = static_cast<std::int64_t>(std::filesystem::file_size(gPath));
}

std::size_t splitStreaming(std::string* last = nullptr) {
  TJsonSourceReader reader(gPath, TTextEncoding::UTF8, kReadStep);
  std::size_t count = 0;
  std::string bad;
  for (;;) {
    std::string text = reader.next(bad);
    if (text.empty()) break;
    ++count;
    benchmark::DoNotOptimize(text.data());
    if (last) *last = std::move(text);
  }
  return count;
}

std::size_t splitPerCall(std::string* last = nullptr) {
  std::ifstream in(gPath, std::ios::binary);
  std::int64_t position = 0;
  std::size_t count = 0;
  for (;;) {
    std::string text;
    readNextJSONDocument(in, position, TTextEncoding::UTF8, text, kReadStep);
    if (text.empty()) break;
    ++count;
    benchmark::DoNotOptimize(text.data());
    if (last) *last = std::move(text);
  }
  return count;
}

void BM_Split_Load(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(splitStreaming());
  state.SetBytesProcessed(state.iterations() * gSize);
}

void BM_Split_PerCall(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(splitPerCall());
  state.SetBytesProcessed(state.iterations() * gSize);
}

}  // namespace

int main(int argc, char** argv) {
  writeFile();
  std::string a, b;
  const std::size_t na = splitStreaming(&a), nb = splitPerCall(&b);
  if (na != static_cast<std::size_t>(kObjects) || nb != na || a != b) {
    std::fprintf(stderr, "the two readers split the file differently (%zu and %zu objects)\n", na, nb);
    std::filesystem::remove(gPath);
    return 1;
  }
  // CPU time of the thread (the kernel's copying included): the machine may
  // be busy with other work.
  benchmark::RegisterBenchmark("JsonFileSplit/load", BM_Split_Load)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("JsonFileSplit/perCall", BM_Split_PerCall)->Unit(benchmark::kMillisecond);
  const auto times =
      benchratios::runAndPrintRatios(argc, argv, {"JsonFileSplit"}, "load", "perCall");  // goal: 10x or more
  // Throughput beside the ratio: megabytes (10^6 bytes) of the file per
  // second of CPU time (the times are in milliseconds per pass).
  auto throughput = [&](const std::string& name) {
    const auto it = times.find(name);
    return it == times.end() || it->second <= 0 ? 0.0
                                                : static_cast<double>(gSize) / 1e6 / (it->second / 1000.0);
  };
  std::printf(
      "\nMB/s (CPU time, %.1f MB file)\n  streaming reader %8.1f MB/s\n  per-call reader  %8.1f MB/s\n",
      static_cast<double>(gSize) / 1e6, throughput("JsonFileSplit/load"),
      throughput("JsonFileSplit/perCall"));
  std::filesystem::remove(gPath);
  return 0;
}
