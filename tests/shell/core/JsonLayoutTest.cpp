// The readable JSON layout of stored files.

#include <gtest/gtest.h>

#include "shell/core/JSONText.h"

namespace {

using json = nlohmann::ordered_json;

std::string crlf(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(JsonLayout, NestingEmptyContainersEscapesAndShortestNumbers) {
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

}  // namespace
