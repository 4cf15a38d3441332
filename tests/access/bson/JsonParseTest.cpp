#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "access/bson/JsonNumberText.h"
#include "access/bson/JsonParse.h"
#include "access/bson/ReadableJsonLayout.h"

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
      // Zeroes with exponents past a double's range are zeroes.
      R"({"z": 0e400, "nz": -0.0E+999, "f": 0.000e312, "l": [0e99999999999, 1], "n": 1e-400})",
      "{\"z\": 0e400, \"big\": 1e999}",
      "{\"z\": 0.e400}",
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
  EXPECT_EQ(parseStoredJsonText(R"([0e400, 1e999, -0.0E+999])").dump(), "[0.0,null,-0.0]");
  EXPECT_EQ(parseExactJsonText(R"([0e400, 1e999])"), json::array({0.0, jsonNumberText("1e999")}));
  // Texts that are no JSON, also where a number beyond the range is written
  // in a form JSON does not allow (a leading zero, nothing after the point),
  // are refused by both readers of stored text, as by every other reader.
  for (const char* bad : {"{\"a\": 1e400", "{\"a\": Infinity}", "1e400 x", "{\"a\": 1e}", "{\"a\": 01e400}",
                          "{\"a\": -01e400}", "{\"a\": 1.e400}", "[1.E+400]", "[00001e400]", "{\"a\": -.5e400}"}) {
    EXPECT_TRUE(parseStoredJsonText(bad).is_discarded()) << bad;
    EXPECT_TRUE(parseExactJsonText(bad).is_discarded()) << bad;
    EXPECT_FALSE(json::accept(bad)) << bad;
  }
  EXPECT_TRUE(parseJsonText("{\"a\": 1e400}").is_discarded());
}

// Read with numbers by their text, a number the model cannot hold exactly
// keeps its text (and compares equal only to the same text); one it holds
// exactly is the ordinary number. Every writer writes the text back as read.
TEST(JsonParse, ExactReadingKeepsNumbersTheModelCannotHoldAsTheirText) {
  struct Case {
    const char* text;
    bool byText;
  };
  const Case cases[] = {
      {"123456789012345678901234567890", true},
      {"123456789012345678901234567891", true},
      {"-123456789012345678901234567890", true},
      {"18446744073709551616", true},  // 2^64
      {"1e400", true},
      {"-1E+999", true},
      {"1e-400", true},
      {"0.30000000000000001", true},
      {"1.2345678901234567890123", true},
      {"-0", true},                 // the model's whole numbers have no negative zero
      {"9007199254740993", false},  // within 64 bits
      {"18446744073709551615", false},
      {"-9223372036854775808", false},
      {"1.10", false},
      {"1E2", false},
      {"-0.0", false},
      {"0.1", false},
      {"1.2345678901234568e+29", false},
      {"12", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(isJsonNumberSyntax(c.text));
    EXPECT_EQ(jsonNumberHeldExactly(c.text), !c.byText);
    const std::string document = std::string("{\"a\" : [1, ") + c.text + "], \"n\":" + c.text + "}";
    const json exact = parseExactJsonText(document);
    ASSERT_TRUE(exact.is_object());
    EXPECT_EQ(isJsonNumberText(exact["n"]), c.byText);
    EXPECT_EQ(isJsonNumberText(exact["a"][1]), c.byText);
    if (c.byText) {
      EXPECT_EQ(jsonNumberTextOf(exact["n"]), c.text);
      EXPECT_EQ(jsonTextWithNumbers(exact, -1), std::string("{\"a\":[1,") + c.text + "],\"n\":" + c.text + "}");
      EXPECT_EQ(jsonTextWithNumbers(exact, 2),
                std::string("{\n  \"a\": [\n    1,\n    ") + c.text + "\n  ],\n  \"n\": " + c.text + "\n}");
      EXPECT_EQ(readableJsonLayout(exact, JsonNumberForm::shortest, 4),
                std::string("{\r\n    \"a\":[\r\n        1,\r\n        ") + c.text + "\r\n    ],\r\n    \"n\":" +
                    c.text + "\r\n}");
    } else {
      EXPECT_EQ(exact, parseStoredJsonText(document));
    }
  }
  // Only the same text is the same number.
  EXPECT_EQ(parseExactJsonText("123456789012345678901234567890"),
            parseExactJsonText("123456789012345678901234567890"));
  EXPECT_NE(parseExactJsonText("123456789012345678901234567890"),
            parseExactJsonText("123456789012345678901234567891"));
  EXPECT_NE(parseExactJsonText("1e400"), parseExactJsonText("1E400"));
  // A value without such numbers is written as the model writes it.
  const json plain = parseExactJsonText(R"({"s":"1e400","e":{},"l":[],"f":1.5})");
  EXPECT_EQ(jsonTextWithNumbers(plain, -1), plain.dump());
  EXPECT_EQ(jsonTextWithNumbers(plain, 2), plain.dump(2));
  for (const char* bad : {"", "-", "01", "1.", ".5", "1e", "+1", "1 ", "0x10", "NaN"})
    EXPECT_FALSE(isJsonNumberSyntax(bad)) << bad;
  EXPECT_TRUE(parseExactJsonText("{\"a\": 1e400").is_discarded());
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
