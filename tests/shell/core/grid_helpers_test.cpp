/*
 * Checks three helpers against fixed inputs: a host and port caption from a JSON description, a
 * search in a JSON list, and bytes as hex text.
 */
#include "shell/core/GridHelpers.h"

#include <gtest/gtest.h>

namespace {

TEST(GridHelpers, HostPortCaption) {
  // The port may be a number or a text. An object with neither member gives " ()", while a JSON
  // list and unparsable text give an empty caption.
  struct Case {
    const char* description;
    const char* caption;
  } cases[] = {
      {R"({"dbtype":"MongoDB","host":"db1","port":27017})", " (db1:27017)"},
      {R"({"host":"db1","port":"8091"})", " (db1:8091)"},
      {R"({"host":"db1"})", " (db1)"},
      {R"({"port":5984})", " (:5984)"},
      {R"({"dbtype":"Oracle"})", " ()"},
      {R"([1,2])", ""},
      {"not json", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(hostPortCaption(c.description), c.caption) << c.description;
}

TEST(GridHelpers, ListContainsText) {
  // Whole items match regardless of case, beyond ASCII too, and 42 matches by its text.
  const auto list = nlohmann::ordered_json::parse(R"(["Alpha", "beta", 42, "Größe"])");
  EXPECT_TRUE(listContainsText(list, "BETA"));
  EXPECT_TRUE(listContainsText(list, "alpha"));
  EXPECT_TRUE(listContainsText(list, "42"));
  EXPECT_TRUE(listContainsText(list, "GRÖßE"));
  EXPECT_FALSE(listContainsText(list, "gamma"));
  EXPECT_FALSE(listContainsText(list, "alph"));
  EXPECT_FALSE(listContainsText(nlohmann::ordered_json::array(), ""));
  EXPECT_FALSE(listContainsText(nlohmann::ordered_json::object(), "a"));
}

TEST(GridHelpers, BytesToHex) {
  EXPECT_EQ(bytesToHex({0, 171, 15}), "00AB0F");
  EXPECT_EQ(bytesToHex({255, 16, 1}), "FF1001");
  EXPECT_EQ(bytesToHex({}), "");
}

}  // namespace
