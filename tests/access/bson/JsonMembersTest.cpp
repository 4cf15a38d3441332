#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "access/bson/JsonMembers.h"

namespace {

using json = nlohmann::ordered_json;

std::vector<std::pair<std::string, json>> manyNames(int count, const std::string& prefix) {
  std::vector<std::pair<std::string, json>> out;
  for (int i = 0; i < count; ++i) out.emplace_back(std::string(prefix).append(std::to_string(i)), i);
  return out;
}

// Members put through the index give the object the model's own operator[]
// gives: order of first appearance, a repeated name takes the last value in
// its first place, names that differ in letter case apart; below, at and
// beyond the size from which names are indexed, starting empty, from members
// already there, or from a value that is no object.
TEST(JsonMembersTest, PutsAsTheModelsOwnLookupDoes) {
  struct Case {
    const char* what;
    json start;
    std::vector<std::pair<std::string, json>> puts;
  };
  std::vector<Case> cases = {
      {"a few, one repeated",
       json::object(),
       {{"b", 1}, {"a", 2}, {"b", "again"}, {"B", 3}, {"", 4}, {"", 5}}},
      {"no object at the start", json(7), {{"x", 1}}},
      {"null at the start", json(), {{"x", nullptr}, {"x", json::array({1})}}},
      {"members there before", json{{"k", 1}, {"m", 2}}, {{"m", 3}, {"n", 4}, {"k", json::object()}}},
  };
  Case wide{"past the indexed size", json::object(), manyNames(40, "m")};
  for (int i : {0, 15, 16, 17, 39})
    wide.puts.emplace_back(std::string("m").append(std::to_string(i)),
                           std::string("again ").append(std::to_string(i)));
  wide.puts.emplace_back("M0", "twin");
  cases.push_back(wide);
  Case crossing{"repeats on both sides of the indexed size", json::object(), manyNames(16, "n")};
  crossing.puts.emplace_back("n3", "before");
  crossing.puts.emplace_back("n16", 16);
  crossing.puts.emplace_back("n3", "after");
  crossing.puts.emplace_back("n16", "again");
  cases.push_back(crossing);
  json manyBefore = json::object();
  for (int i = 0; i < 30; ++i) manyBefore[std::string("p").append(std::to_string(i))] = i;
  cases.push_back({"many members there before", manyBefore, {{"p29", "x"}, {"p0", "y"}, {"q", 1}}});

  for (const Case& c : cases) {
    json expected = c.start.is_object() ? c.start : json::object();
    for (const auto& [name, value] : c.puts) expected[name] = value;
    json got = c.start;
    TJsonMembers members(got);
    for (const auto& [name, value] : c.puts) members[name] = value;
    EXPECT_EQ(got.dump(), expected.dump()) << c.what;
    for (const auto& [name, value] : c.puts) {
      ASSERT_TRUE(members.contains(name)) << c.what << " " << name;
      EXPECT_EQ(*members.find(name), expected[name]) << c.what << " " << name;
    }
    EXPECT_FALSE(members.contains("absent")) << c.what;
    // Finding only, on the finished object.
    const json& finished = got;
    const TJsonMembers reader(finished);
    for (const auto& [name, value] : expected.items()) {
      ASSERT_NE(reader.find(name), nullptr) << c.what << " " << name;
      EXPECT_EQ(*reader.find(name), value) << c.what << " " << name;
    }
    EXPECT_EQ(reader.find("absent"), nullptr) << c.what;
  }
  const json notAnObject = json::array({1, 2});
  EXPECT_FALSE(TJsonMembers(notAnObject).contains("0"));
}

}  // namespace
