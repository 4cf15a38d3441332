// The SQL-to-MongoDB translator against its table of cases
// (sql_to_mongo_cases.txt), and the meaning of the change commands checked
// by running them with mingo on a fixture collection (sql_to_mongo_meaning.js).

#include "sql/SqlToMongo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/TestPaths.h"

namespace {

struct Case {
  int line = 0;
  std::string sql;
  std::string expected;
  bool isMessage = false;
  std::string mend;
};

// Escapes of the table: \r, \n, \t, \\ and \xHH.
std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    if (c == 'r') out += '\r';
    else if (c == 'n') out += '\n';
    else if (c == 't') out += '\t';
    else if (c == 'x' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else out += c;
  }
  return out;
}

std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n\n| ";
    else if (c == '\t') out += "\\t";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

std::vector<Case> readCases() {
  std::ifstream in(rudo::test::sourceDir() / "tests/sql/sql_to_mongo_cases.txt", std::ios::binary);
  std::vector<Case> cases;
  std::string line;
  int number = 0;
  Case current;
  std::string* continued = nullptr;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("| ", 0) == 0 && continued) {
      *continued += unescape(line.substr(2));
      continue;
    }
    continued = nullptr;
    if (line.rfind("mend: ", 0) == 0) {
      current.mend = line.substr(6);
    } else if (line.rfind("sql: ", 0) == 0) {
      current.sql = unescape(line.substr(5));
      current.line = number;
    } else if (line.rfind("cmd: ", 0) == 0 || line.rfind("msg: ", 0) == 0) {
      current.isMessage = line[0] == 'm';
      current.expected = unescape(line.substr(5));
      cases.push_back(current);
      continued = &cases.back().expected;
      current = Case();
    }
  }
  return cases;
}

TEST(SqlToMongo, TableOfCases) {
  const std::vector<Case> cases = readCases();
  ASSERT_GT(cases.size(), 50u);
  for (const Case& c : cases) {
    const SqlToMongoResult r = convertSqlToMongo(c.sql);
    if (c.isMessage) {
      EXPECT_EQ(r.message, c.expected) << "line " << c.line << ": " << c.sql;
      EXPECT_EQ(r.command, "") << "line " << c.line;
    } else {
      EXPECT_EQ(r.message, "") << "line " << c.line << ": " << c.sql;
      EXPECT_EQ(r.command, c.expected) << "line " << c.line << ": " << c.sql << "\nactual:\ncmd: " << escape(r.command);
    }
  }
}

TEST(SqlToMongo, BlankInputGivesNothing) {
  for (const char* blank : {"", "   ", "\r\n\t "}) {
    const SqlToMongoResult r = convertSqlToMongo(blank);
    EXPECT_EQ(r.command, "");
    EXPECT_EQ(r.message, "");
  }
}

}  // namespace

namespace {

using json = nlohmann::ordered_json;

// The fixture collection of the meaning check.
const char* const kFixture = R"([
  {"_id":1,"id":5,"name":"Jackson","a":1,"b":2,"c":0,"x":3,"s":"x<y","brand":"x","color":"y","t":"x and y"},
  {"_id":2,"id":6,"name":"Johnson","a":1,"b":0,"c":3,"x":4,"s":"y","brand":"x","color":"z","t":"x"},
  {"_id":3,"id":7,"name":"Sonny","a":0,"b":2,"c":0,"x":3,"s":"a","brand":"q","color":"y","t":"and"},
  {"_id":4,"id":8,"name":"son","a":0,"b":0,"c":3,"x":5,"s":"x<yz","brand":"w","color":"w","t":"y"},
  {"_id":5,"id":9,"name":"Sonya","a":1,"b":2,"c":3,"x":2,"s":"x","brand":"x","color":"y","t":"x and y"}
])";

struct Meaning {
  const char* sql;
  const char* collection;
  std::vector<int> ids;       // removed or changed, in fixture order
  const char* field;          // an update: the field set on each changed document
  json value;
};

std::string readAll(FILE* f) {
  std::string out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  return out;
}

// The change commands run with mingo: the documents they touch are the ones
// the SQL means, for the statements whose text rules would have picked others.
TEST(SqlToMongo, ChangeCommandsTouchTheDocumentsTheSqlMeans) {
  const std::vector<Meaning> cases = {
      {"delete from t\twhere id = 5", "t", {1}, nullptr, {}},
      {"delete from somewhere where id = 6", "somewhere", {2}, nullptr, {}},
      {"delete from t where t = 'x and y'", "t", {1, 5}, nullptr, {}},
      {"delete from t where s = 'x<y'", "t", {1}, nullptr, {}},
      {"delete from t where a = 1 and b = 2 or c = 3", "t", {1, 2, 4, 5}, nullptr, {}},
      {"delete from t where not (x = 3)", "t", {2, 4, 5}, nullptr, {}},
      {"delete from t where name like '%son'", "t", {1, 2, 4}, nullptr, {}},
      {"delete from t where x BETWEEN 3 AND 4", "t", {1, 2, 3}, nullptr, {}},
      {"delete from t where brand = 'x' and color = 'y'", "t", {1, 5}, nullptr, {}},
      {"update t set flag = 1 where name like '%son'", "t", {1, 2, 4}, "flag", 1},
      {"update t set note = 'it''s' where brand = 'x' and not color = 'y'", "t", {2}, "note", "it's"},
      {"update t set t = null where t = 'and' or c = 0 and b = 2", "t", {1, 3}, "t", nullptr},
  };
  json input = {{"fixture", json::parse(kFixture)}, {"commands", json::array()}};
  for (const Meaning& m : cases) {
    const SqlToMongoResult r = convertSqlToMongo(m.sql);
    ASSERT_EQ(r.message, "") << m.sql;
    input["commands"].push_back(r.command);
  }
  rudo::test::TempDir dir;
  const auto file = dir.path() / "cases.json";
  std::ofstream(file, std::ios::binary) << input.dump();
  const std::string script = (rudo::test::sourceDir() / "tests/sql/sql_to_mongo_meaning.js").string();
  const std::string command = "node '" + script + "' '" + file.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  const std::string output = readAll(pipe);
  ASSERT_EQ(pclose(pipe), 0) << "node (with the test peers' npm packages) must be installed: " << output;
  const json results = json::parse(output);
  ASSERT_EQ(results.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Meaning& m = cases[i];
    const json& r = results[i];
    ASSERT_FALSE(r.contains("error")) << m.sql << ": " << r.dump();
    EXPECT_EQ(r.value("collection", ""), m.collection) << m.sql;
    const json& ids = m.field ? r["changed"] : r["removed"];
    EXPECT_EQ(ids.get<std::vector<int>>(), m.ids) << m.sql;
    if (m.field) {
      for (const json& doc : r["documents"]) {
        if (m.value.is_null()) {
          EXPECT_FALSE(doc.contains(m.field)) << m.sql;
        } else {
          EXPECT_EQ(doc.value(m.field, json()), m.value) << m.sql;
        }
      }
    }
  }
}

}  // namespace
