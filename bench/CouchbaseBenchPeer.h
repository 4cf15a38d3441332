#pragma once

// The Couchbase cluster the Couchbase benchmarks run against (such as the
// test peer): RUDO_BENCH_COUCHBASE_URL (administration, default
// http://127.0.0.1:8091) and RUDO_BENCH_COUCHBASE_REST (views, default
// http://127.0.0.1:8092).

#include <cstdlib>
#include <string>

#include "platform/http/HttpCli.h"
#include "workspaces/couch/core/CouchbaseViewLoad.h"

namespace couchbase_bench {

inline std::string env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

inline THttpCli& client() {
  static THttpCli cli;
  return cli;
}

inline TCouchbaseConnection& connection() {
  static TCouchbaseConnection c = [] {
    TCouchbaseConnection made;
    made.cli = &client();
    made.URL = env("RUDO_BENCH_COUCHBASE_URL", "http://127.0.0.1:8091");
    made.restURL = env("RUDO_BENCH_COUCHBASE_REST", "http://127.0.0.1:8092");
    made.bucketHost = "127.0.0.1";
    return made;
  }();
  return c;
}

}  // namespace couchbase_bench
