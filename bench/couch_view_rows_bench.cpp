// Reading a CouchDB view answer of about 1 MB whose one row holds a wide
// object (50,000 members), as the CouchDB and Couchbase helpers read it: the
// answer's rows (couch_detail::viewRows), the row's value
// (couch_detail::rowValue) and the value as a document (jsonToBson). The
// reference converts the same text with jsonTextToBson. Both sides then read
// every member of their documents once (a large text's document makes its
// members on first access, so without that the reference would do less
// work). The ratio of their times is printed at the end (CPU time, median of
// five runs; goal: the view read takes at most twice the time, a ratio of
// 0.50x or more). A second pair reads an answer of 1,000 rows of ten members
// each.

#include <benchmark/benchmark.h>

#include <string>

#include "BenchRatios.h"
#include "access/bson/BSONTypes.h"
#include "access/bson/DocumentConversions.h"
#include "access/couch/CouchText.h"

namespace {

std::string wideAnswer() {
  std::string value = "{";
  for (int i = 0; i < 50000; ++i) {
    if (i) value += ", ";
    value += "\"m" + std::to_string(i) + "\": ";
    value += i % 3 == 0 ? std::to_string(i) : i % 3 == 1 ? "\"v" + std::to_string(i) + "\"" : "0.5";
  }
  value += "}";
  return R"({"total_rows": 1, "offset": 0, "rows": [{"id": "doc1", "key": "doc1", "value": )" + value + "}]}";
}

std::string manyRowsAnswer() {
  std::string text = R"({"total_rows": 1000, "offset": 0, "rows": [)";
  for (int i = 0; i < 1000; ++i) {
    std::string id = "doc" + std::to_string(i);
    text += (i ? ", " : "") + std::string(R"({"id": ")") + id + R"(", "key": ")" + id + R"(", "value": {"_id": ")" +
            id + R"(", "_rev": "1-967a00dff5e02add41819138abb3284d", "name": "Margarethe Lindqvist", )" +
            R"("email": "m.lindqvist@example.org", "age": 42, "balance": 18234.57, "active": true, )" +
            R"("city": "Göteborg", "tags": ["priority", "gift"], "notes": null}})";
  }
  return text + "]}";
}

// Reads every member of the document once; the number of members.
size_t readAll(const TBSONObject& doc) {
  size_t members = 0;
  for (int i = 0, n = doc.Count(); i < n; ++i) {
    const TBSONItem* item = doc.GetItem(i);
    ++members;
    if (item->ValueType() == bvtInterface)
      if (IBSONObject child = item->GetAsBSONObject()) members += readAll(*child);
  }
  return members;
}

const std::string& answerOf(int which) {
  static const std::string wide = wideAnswer(), many = manyRowsAnswer();
  return which == 0 ? wide : many;
}

void BM_ViewRead(benchmark::State& state, int which) {
  const std::string& answer = answerOf(which);
  for (auto _ : state) {
    // (The helpers take a row's value out of rows they queried themselves.)
    nlohmann::ordered_json rows = couch_detail::viewRows(answer);
    for (size_t i = 0; i < rows.size(); ++i) {
      IBSONObject doc = jsonToBson(couch_detail::rowValue(std::move(rows), static_cast<int>(i)), true);
      benchmark::DoNotOptimize(readAll(*doc));
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(answer.size()));
}

void BM_TextToDocument(benchmark::State& state, int which) {
  const std::string& answer = answerOf(which);
  for (auto _ : state) {
    IBSONObject doc = jsonTextToBson(answer, true);
    benchmark::DoNotOptimize(readAll(*doc));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(answer.size()));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("ViewWideRow/view", BM_ViewRead, 0);
  benchmark::RegisterBenchmark("ViewWideRow/jsonTextToBson", BM_TextToDocument, 0);
  benchmark::RegisterBenchmark("View1000Rows/view", BM_ViewRead, 1);
  benchmark::RegisterBenchmark("View1000Rows/jsonTextToBson", BM_TextToDocument, 1);
  benchratios::runAndPrintRatios(argc, argv, {"ViewWideRow", "View1000Rows"}, "view", "jsonTextToBson");
  return 0;
}
