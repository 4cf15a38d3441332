#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "access/bson/JsonParse.h"

namespace {

using json = nlohmann::ordered_json;
using namespace std::literals;

// The value with the kind of every part (the model's == takes 1 and 1u
// for equal), member order included.
std::string typed(const json& v) {
  switch (v.type()) {
    case json::value_t::object: {
      std::string s = "{";
      for (auto it = v.begin(); it != v.end(); ++it) s += json(it.key()).dump() + ":" + typed(it.value()) + ",";
      return s + "}";
    }
    case json::value_t::array: {
      std::string s = "[";
      for (const json& e : v) s += typed(e) + ",";
      return s + "]";
    }
    case json::value_t::discarded:
      return "discarded";
    default:
      return std::string(v.type_name()) + (v.is_number_unsigned() ? "u" : v.is_number_integer() ? "i" : "") + "=" +
             v.dump();
  }
}

// Every text reads as the model's own parse reads it, refusals included.
TEST(JsonParseTest, GivesWhatTheModelsParseGives) {
  const std::string_view texts[] = {
      R"({"a": 1, "b": -1, "c": 0, "d": -0, "e": 1.0, "f": -0.0, "g": 1e2, "h": 2.5E-3, "i": 5e-324, "j": 1e-400})",
      R"({"max": 9223372036854775807, "min": -9223372036854775808, "u": 18446744073709551615,
          "beyond": 18446744073709551616, "nbeyond": -9223372036854775809, "p": 0.30000000000000004})",
      R"({"s": "t\u00e9\t\"q\"\\\/", "e": "\ud83d\ude00", "raw": "Göteborg", "empty": "", "n": null,
          "t": true, "f": false})",
      R"({"a": {"b": [1, {"c": [[], {}]}, "x"]}, "l": [null, true, 2, "3", [4]]})",
      R"({"a": 1, "A": 2, "a": "again", "b": {"x": 1, "x": {"y": 2}}})",
      "\xEF\xBB\xBF{\"bom\": 1}",
      " [1, 2, 3] ",
      "\"top\"",
      "42",
      "-7",
      "null",
      "",
      "   ",
      "{",
      "{\"a\": 1,}",
      "[1, 2,]",
      "{\"a\": 1} x",
      "{'a': 1}",
      "{\"a\": 01}",
      "{\"a\": 1.}",
      "{\"a\": .5}",
      "{\"a\": +1}",
      "{\"a\": NaN}",
      "{\"a\": Infinity}",
      "{\"a\": 1e400}",
      "{\"a\": -1e400}",
      "{\"a\": \"\xc3(\"}",
      "{\"\xff\": 1}",
      "{\"a\": \"\\ud800\"}",
      "{\"a\": \"\x01\"}",
      "{\"a\": \"x\" /* c */}",
      "{\"a\": 1}\0"sv,
      "{\"a\": 1}\0 x"sv,
      "{\"a\": \"x\0y\"}"sv,
      "{\"a\": \"\\u0000\"}",
      "{\"a\": tru}",
  };
  for (std::string_view text : texts) {
    const json model = json::parse(text.begin(), text.end(), nullptr, false);
    EXPECT_EQ(typed(parseJsonText(text)), typed(model)) << text;
  }
}

// A stored document's text may hold numbers beyond a double's range: they
// are read as infinities of their sign, wherever they stand, and everything
// else as parseJsonText reads it; texts that are no JSON stay refused.
TEST(JsonParse, StoredTextReadsNumbersBeyondADoublesRangeAsInfinities) {
  const double inf = std::numeric_limits<double>::infinity();
  const json stored = parseStoredJsonText(
      "{\"a\": 1e400, \"b\" : -1E+999,\"s\":\"1e400 \\\" 1e999\",\"l\":[2, 1e400 ,-3],\"n\":9007199254740993,"
      "\"d\":1e308}");
  ASSERT_TRUE(stored.is_object()) << stored.dump();
  EXPECT_EQ(stored["a"].get<double>(), inf);
  EXPECT_EQ(stored["b"].get<double>(), -inf);
  EXPECT_EQ(stored["s"], "1e400 \" 1e999");
  EXPECT_EQ(stored["l"][1].get<double>(), inf);
  EXPECT_EQ(stored["l"][2], -3);
  EXPECT_EQ(stored["n"].get<uint64_t>(), 9007199254740993u);
  EXPECT_EQ(stored["d"].get<double>(), 1e308);
  EXPECT_EQ(parseStoredJsonText("1" + std::string(400, '0')).get<double>(), inf);
  for (const char* bad : {"{\"a\": 1e400", "{\"a\": Infinity}", "1e400 x", "{\"a\": 1e}"})
    EXPECT_TRUE(parseStoredJsonText(bad).is_discarded()) << bad;
  EXPECT_TRUE(parseJsonText("{\"a\": 1e400}").is_discarded());
}

// Objects of many members with repeated names and deep nesting, read in
// linear time (a repeated name keeps its first place, takes the last value).
TEST(JsonParseTest, WideObjectsAndDeepNesting) {
  std::string text = "{";
  for (int i = 0; i < 100000; ++i)
    text.append(i ? ", \"m" : "\"m").append(std::to_string(i)).append("\": ").append(std::to_string(i));
  text += R"(, "M7": "other case", "m99999": "again", "m5": {"x": [1]}})";
  const json wide = parseJsonText(text);
  ASSERT_TRUE(wide.is_object());
  ASSERT_EQ(wide.size(), 100001u);
  auto at = [&](int n) {
    auto it = wide.begin();
    while (n-- > 0) ++it;
    return it;
  };
  EXPECT_EQ(at(99999).key(), "m99999");
  EXPECT_EQ(at(99999).value(), "again");
  EXPECT_EQ(at(5).value().dump(), R"({"x":[1]})");
  EXPECT_EQ(at(100000).key(), "M7");

  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "{\"a\": [";
  deep += "1";
  for (int i = 0; i < 5000; ++i) deep += "]}";
  EXPECT_EQ(parseJsonText(deep).dump(), json::parse(deep).dump());
}

TEST(JsonParseTest, OrThrowRaisesTheModelsError) {
  EXPECT_EQ(parseJsonTextOrThrow(R"({"a": [1]})").dump(), R"({"a":[1]})");
  EXPECT_THROW(parseJsonTextOrThrow("{\"a\": }"), json::parse_error);
}

}  // namespace
