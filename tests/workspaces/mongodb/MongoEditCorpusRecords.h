#pragma once

// The MongoDB records of the edit corpus (tests/data/mongodb-edit-corpus.jsonl,
// canonical Extended JSON, one a line), as they are and made large.

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/TestPaths.h"

namespace rudo::test {

inline std::vector<std::string> mongoCorpusLines() {
  std::ifstream in(sourceDir() / "tests/data/mongodb-edit-corpus.jsonl");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// A member whose Extended JSON value is a plain document (not a typed value).
inline bool plainExtendedJsonDocument(const nlohmann::ordered_json& v) {
  if (!v.is_object() || v.empty()) return false;
  for (const auto& [k, unused] : v.items())
    if (!k.empty() && k[0] == '$') return false;
  return true;
}

// The text every large record is padded with (about 40 KB).
inline const std::string& mongoCorpusPadding() {
  static const std::string pad = [] {
    std::string text;
    while (text.size() < (40u << 10)) text += "0123456789 abcdef é €,";
    return text;
  }();
  return pad;
}

// The record made large, so that its JSON text (over 32 KB) and its BSON
// (over 64 KB) take the codec's route for large documents: the padding as
// the record's last member and as the last member of its first sub-document
// and the last element of its first list that is not empty, so that the
// large part is nested too. With `addContainers`, a record without a sub-document or a list gets
// "paddedSub" {"k": "v", "t": <padding>} and "paddedList" ["x", <padding>,
// "y"]; without, it gets its padding twice at the top ("padding2") instead,
// so that the same edits apply to it as to the record as it is.
inline std::string largeMongoCorpusLine(const std::string& line, bool addContainers) {
  nlohmann::ordered_json record = nlohmann::ordered_json::parse(line);
  const std::string& pad = mongoCorpusPadding();
  bool sub = false, list = false;
  for (auto& [name, value] : record.items()) {
    if (name == "_id") continue;
    if (!sub && plainExtendedJsonDocument(value)) {
      value["padding"] = pad;
      sub = true;
    } else if (!list && value.is_array() && !value.empty()) {
      value.push_back(pad);
      list = true;
    }
  }
  if (addContainers && !sub) record["paddedSub"] = nlohmann::ordered_json{{"k", "v"}, {"t", pad}};
  if (addContainers && !list) record["paddedList"] = nlohmann::ordered_json::array({"x", pad, "y"});
  if (!addContainers && !(sub && list)) record["padding2"] = pad;
  record["padding"] = pad;
  return record.dump();
}

}  // namespace rudo::test
