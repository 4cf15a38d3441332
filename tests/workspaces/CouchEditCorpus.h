#pragma once

// The project's edit corpus of stored CouchDB and Couchbase values
// (tests/data/couch-edit-corpus.txt), for the tests of both windows.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "access/bson/Base64.h"
#include "support/TestPaths.h"

namespace rudo::test {

// One stored value of the project's edit corpus: a JSON document's text, or
// the raw bytes of a value that is not JSON.
struct CorpusValue {
  std::string bytes;
  bool isJson = true;
};

inline std::vector<CorpusValue> couchCorpus() {
  const std::string text = rudo::test::readFile(rudo::test::sourceDir() / "tests/data/couch-edit-corpus.txt");
  std::vector<CorpusValue> values;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("base64:", 0) == 0) {
      const std::vector<uint8_t> raw = base64Decode(line.substr(7));
      values.push_back({std::string(raw.begin(), raw.end()), false});
    } else {
      values.push_back({line, true});
    }
  }
  return values;
}

// The text with the value of its last top-level "name" member (a string
// without escapes, the one readers use) replaced.
inline std::string withName(const std::string& text, const std::string& value) {
  const size_t at = text.rfind("\"name\":\"");
  if (at == std::string::npos) return "(no name member)";
  const size_t end = text.find('"', at + 8);
  return text.substr(0, at + 7) + nlohmann::json(value).dump() + text.substr(end + 1);
}

}  // namespace rudo::test
