#pragma once

// Large values for the windows' edit paths: texts of a given size with
// multi-byte characters and line breaks, a one-character change of such a
// text, and a short account of where two byte strings part.

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

namespace rudo::test {

// Text of at least `size` bytes: characters of two, three and four bytes in
// UTF-8, tabs and CR LF line breaks.
inline std::string largeText(size_t size) {
  std::string out;
  for (int i = 0; out.size() < size; ++i)
    out += "Gr\xc3\xbc\xc3\x9f" "e " + std::to_string(i) + " \xe6\x9d\xb1\xe4\xba\xac \xf0\x9d\x84\x9e\t|\r\n";
  return out;
}

// `text` with a letter near its middle replaced by 'X'; `at` gets its byte
// offset.
inline std::string oneCharacterChanged(std::string text, size_t* at) {
  size_t i = text.size() / 2;
  while (text[i] < 'A' || text[i] > 'z' || text[i] == 'X') ++i;
  text[i] = 'X';
  *at = i;
  return text;
}

// Empty when the two are the same; else their sizes and the bytes around the
// first place where they differ.
inline std::string bytesDifference(const std::string& got, const std::string& want) {
  if (got == want) return {};
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const auto around = [at](const std::string& v) {
    std::string out;
    for (size_t i = at < 8 ? 0 : at - 8; i < std::min(v.size(), at + 16); ++i) {
      const auto c = static_cast<unsigned char>(v[i]);
      char shown[5];
      std::snprintf(shown, sizeof shown, c < 32 || c > 126 ? "\\x%02x" : "%c", c);
      out += shown;
    }
    return out;
  };
  return std::to_string(got.size()) + " bytes, expected " + std::to_string(want.size()) + "; at " +
         std::to_string(at) + " [" + around(got) + "] expected [" + around(want) + "]";
}

// Rows of cells by key and name, as bytes.
using StoredCells = std::map<std::string, std::map<std::string, std::string>>;

// The cells in which two tables differ, each with where its bytes part;
// empty when the tables are the same.
inline std::string cellDifferences(const StoredCells& got, const StoredCells& want) {
  std::map<std::string, std::map<std::string, int>> cells;
  for (const StoredCells* t : {&got, &want})
    for (const auto& [key, row] : *t)
      for (const auto& [column, value] : row) cells[key][column] = 0;
  std::string out;
  for (const auto& [key, row] : cells)
    for (const auto& [column, unused] : row) {
      const auto value = [&](const StoredCells& t) -> const std::string* {
        const auto r = t.find(key);
        if (r == t.end()) return nullptr;
        const auto c = r->second.find(column);
        return c == r->second.end() ? nullptr : &c->second;
      };
      const std::string *a = value(got), *b = value(want);
      if (a && b && *a == *b) continue;
      out += key.substr(0, 20) + " " + column + ": " +
             (!a ? "missing" : !b ? "not expected" : bytesDifference(*a, *b)) + "\n";
    }
  return out;
}

}  // namespace rudo::test
