// Parsing and freeing the texts the translator checks ("select * from test
// where " and a clause) with our SQL parser, against SQLite compiling the
// same texts (sqlite3_prepare_v2 and sqlite3_finalize) on an in-memory
// database that holds matching tables. SQLite also resolves names and
// generates code, so its time is a floor for ours: a parser that allocates
// wastefully per token falls below it. Prints SQLite's time divided by ours.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "sql/SQLParser.h"

namespace {

struct Sample {
  const char* name;
  const char* text;
};

const Sample kSamples[] = {
    {"Comparison", "select * from test where a = 1"},
    {"Mix",
     "select * from test where a = 1 AND (b IN (1, 2, 3) OR c BETWEEN 5 AND 10) AND d LIKE 'x%' "
     "OR NOT e <> 'y' AND f IS NOT NULL"},
    {"Subquery",
     "select * from test where a IN (select b from t where c > 1 and b <> 'z') group by a, b "
     "having count(*) > 1 order by a desc, b"},
};

sqlite3* openDatabase() {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "create table test(a, b, c, d, e, f); create table t(b, c);", nullptr, nullptr, nullptr);
  return db;
}

void BM_Ours(benchmark::State& state, const Sample* sample) {
  const std::string text = sample->text;
  for (auto _ : state) {
    TSqlParser parser;
    std::unique_ptr<ASqlStatement> tree = parser.ParseSql(text);
    benchmark::DoNotOptimize(tree.get());
  }
}

void BM_Sqlite(benchmark::State& state, const Sample* sample) {
  sqlite3* db = openDatabase();
  for (auto _ : state) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sample->text, -1, &statement, nullptr) != SQLITE_OK) {
      state.SkipWithError(sqlite3_errmsg(db));
      break;
    }
    benchmark::DoNotOptimize(statement);
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
  // Both sides must accept every text.
  sqlite3* db = openDatabase();
  for (const Sample& s : kSamples) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, s.text, -1, &statement, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "SQLite rejects the %s text: %s\n", s.name, sqlite3_errmsg(db));
      return 1;
    }
    sqlite3_finalize(statement);
    try {
      TSqlParser().ParseSql(s.text);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "our parser rejects the %s text: %s\n", s.name, e.what());
      return 1;
    }
  }
  sqlite3_close(db);

  std::vector<std::string> pairs;
  for (const Sample& s : kSamples) {
    benchmark::RegisterBenchmark((std::string(s.name) + "/ours").c_str(), BM_Ours, &s);
    benchmark::RegisterBenchmark((std::string(s.name) + "/sqlite").c_str(), BM_Sqlite, &s);
    pairs.push_back(s.name);
  }
  benchratios::runAndPrintRatios(argc, argv, pairs, "ours", "sqlite");
  return 0;
}
