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
