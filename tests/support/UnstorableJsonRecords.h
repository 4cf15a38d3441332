#pragma once

// JSON records that no BSON document can hold: a member name with a zero
// byte (written \u0000) at the top level, in a nested object and in an
// object inside a list, each small and padded past 32 KB (kept in the
// compact form until read). Every reader takes them as JSON; writing one
// as BSON is refused with `message`.

#include <cstddef>
#include <string>
#include <vector>

namespace rudo::test {

inline const char* const kUnstorableNameMessage = "Can't serialize the name \"a...\": a name cannot hold a zero byte.";

inline std::vector<std::string> unstorableJsonRecords() {
  const char* const records[] = {
      R"({"a\u0000b": 2})",
      R"({"o": {"x": 1, "a\u0000": {}}})",
      R"({"l": [1, {"a\u0000b": "t"}]})",
  };
  std::vector<std::string> out;
  for (const char* record : records)
    for (std::size_t pad : {std::size_t{0}, std::size_t{40} << 10}) {
      std::string text = record;
      if (pad) text.insert(1, R"("pad": ")" + std::string(pad, 'p') + R"(", )");
      out.push_back(std::move(text));
    }
  return out;
}

}  // namespace rudo::test
