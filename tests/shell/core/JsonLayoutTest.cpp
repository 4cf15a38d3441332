// The readable JSON layout of stored files.

#include <gtest/gtest.h>

#include "shell/core/JSONText.h"

namespace {

using json = nlohmann::ordered_json;

// Puts "\r" before each "\n", because the layout breaks its lines with CR LF while the raw strings
// below hold plain line feeds.
std::string crlf(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(JsonLayout, NestingEmptyContainersEscapesAndShortestNumbers) {
  // The big number is 2^64 - 1, which fits only an unsigned 64-bit integer. 3.0 is written without
  // its fraction.
  const json value = json::parse(
      R"({"name":"a \"quoted\"\ttext","n":100,"neg":-7,"big":18446744073709551615,"half":2.5,"whole":3.0,
          "empty":{},"none":[],"list":[1,{"x":null,"y":[true,false]},[]],"nested":{"deep":{"k":"v"}}})");
  EXPECT_EQ(readableJsonLayout(value), crlf(R"({
  "name":"a \"quoted\"\ttext",
  "n":100,
  "neg":-7,
  "big":18446744073709551615,
  "half":2.5,
  "whole":3,
  "empty":{},
  "none":[],
  "list":[
    1,
    {
      "x":null,
      "y":[
        true,
        false
      ]
    },
    []
  ],
  "nested":{
    "deep":{
      "k":"v"
    }
  }
})"));
  EXPECT_EQ(readableJsonLayout(json::object()), "{}");
  EXPECT_EQ(readableJsonLayout(json::array()), "[]");
  EXPECT_EQ(readableJsonLayout(json(0.1)), "0.1");
  EXPECT_EQ(readableJsonLayout(json(1e21)), "1e+21");
  // The layout reads back as the same value.
  EXPECT_EQ(json::parse(readableJsonLayout(value)), value);
}

TEST(JsonLayout, GeneralNumberFormKeepsTheDigitsThatReadBack) {
  // The table marks where the exponent form starts: 123456789012345 is written out but 1E15 is
  // not, and 0.00001 is but 1E-6 is not. The last value needs all 17 digits to read back the same.
  const struct {
    double value;
    const char* text;
  } cases[] = {{30, "30"},           {2.5, "2.5"},         {-2.5, "-2.5"},
               {1e20, "1E20"},       {1e15, "1E15"},       {123456789012345.0, "123456789012345"},
               {0.1, "0.1"},         {0.00001, "0.00001"}, {0.000001, "1E-6"},
               {1.5e-7, "1.5E-7"},   {0, "0"},             {1234567.125, "1234567.125"},
               {0.30000000000000004, "0.30000000000000004"}};
  for (const auto& c : cases) {
    EXPECT_EQ(generalNumberText(c.value), c.text);
    EXPECT_EQ(std::stod(c.text), c.value) << c.text;
  }
  // Integers keep all their digits in either form.
  const json value = json::parse(R"({"id":1234567890123456789,"x":1e20})");
  // The id is larger than 2^53, so passing it through a double would change its last digits.
  EXPECT_EQ(readableJsonLayout(value, JsonNumberForm::general), "{\r\n  \"id\":1234567890123456789,\r\n  \"x\":1E20\r\n}");
}

}  // namespace
