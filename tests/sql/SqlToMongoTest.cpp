// The SQL-to-MongoDB translator against its table of cases
// (sql_to_mongo_cases.txt), and the meaning of the commands checked by
// running them with mingo on a fixture collection (sql_to_mongo_meaning.js),
// against SQLite running the same SQL on the same rows.

#include "sql/SqlToMongo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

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
  {"_id":1,"id":5,"name":"Jackson","a":1,"b":2,"c":0,"x":3,"s":"x<y","brand":"x","color":"y","t":"x and y",
   "u":"http://a"},
  {"_id":2,"id":6,"name":"Johnson","a":1,"b":0,"c":3,"x":4,"s":"y","brand":"x","color":"z","t":"x","u":"O'Brien"},
  {"_id":3,"id":7,"name":"Sonny","a":0,"b":2,"c":0,"x":3,"s":"a","brand":"q","color":"y","t":"and",
   "u":"say \"hi/\""},
  {"_id":4,"id":8,"name":"son","a":0,"b":0,"c":3,"x":5,"s":"x<yz","brand":"w","color":"w","t":"y","u":"http:/x"},
  {"_id":5,"id":9,"name":"Sonya","a":1,"b":2,"c":3,"x":2,"s":"x","brand":"x","color":"y","t":"x and y",
   "u":"https://b"}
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

// Runs the shell commands on the fixture with mingo (see the script).
void runWithMingo(const json& fixture, const json& commands, json& results) {
  const json input = {{"fixture", fixture}, {"commands", commands}};
  rudo::test::TempDir dir;
  const auto file = dir.path() / "cases.json";
  std::ofstream(file, std::ios::binary) << input.dump();
  const std::string script = (rudo::test::sourceDir() / "tests/sql/sql_to_mongo_meaning.js").string();
  const std::string command = "node '" + script + "' '" + file.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  const std::string output = readAll(pipe);
  ASSERT_EQ(pclose(pipe), 0) << "node (with the test peers' npm packages) must be installed: " << output;
  results = json::parse(output);
  ASSERT_EQ(results.size(), commands.size());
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
      {"delete from t where u like 'http://%' or u like 'O''Br%'", "t", {1, 2}, nullptr, {}},
      {"update t set flag = 2 where u like '%\"hi/\"' or u not like '%//%'", "t", {2, 3, 4}, "flag", 2},
  };
  json commands = json::array();
  for (const Meaning& m : cases) {
    const SqlToMongoResult r = convertSqlToMongo(m.sql);
    ASSERT_EQ(r.message, "") << m.sql;
    commands.push_back(r.command);
  }
  json results;
  ASSERT_NO_FATAL_FAILURE(runWithMingo(json::parse(kFixture), commands, results));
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

namespace {

using json = nlohmann::ordered_json;

// A collection with null and missing fields: the rows SQL compares as
// unknown. Some _id values are ObjectIds ({"$oid": hex}; SQLite holds their
// hex text), and so are some values of the reference field "ref", beside
// texts (one of them the same hex digits); "note" holds texts over several
// lines, "v" numbers and texts mixed (numeric texts among them), and "flag"
// 64-bit integers that no double holds, the largest and the smallest among
// them.
const char* const kPeople = R"([
  {"_id":1,"name":"Ann","age":30,"score":10,"city":"Oslo","note":"line1 2","v":3.5,
   "ref":{"$oid":"0123456789abcdef01234567"}},
  {"_id":2,"name":"Bob","age":null,"score":20,"city":"Oslo","v":"7","ref":"0123456789abcdef01234567"},
  {"_id":3,"name":"Cid","score":30,"city":null,"note":null,"ref":{"$oid":"0123456789abcdef01234568"},
   "flag":{"$numberLong":"9223372036854775807"}},
  {"_id":4,"name":"Dan","age":40,"city":"Rome","note":"x\ny\r\nz","v":100,"ref":"x"},
  {"_id":5,"name":"Eve","age":25,"score":null,"v":null,"flag":{"$numberLong":"-9223372036854775808"}},
  {"_id":6,"age":30,"score":5,"city":"Rome","v":-2,"flag":{"$numberLong":"12345678901234567"}},
  {"_id":7,"name":null,"age":50,"score":15,"city":"Rome","v":"12x","flag":{"$numberLong":"-9007199254740993"}},
  {"_id":{"$oid":"0123456789abcdef01234567"},"name":"Fay","age":35,"score":12,"city":"Oslo","note":"line1\nline2","v":12},
  {"_id":{"$oid":"0123456789abcdef01234568"},"name":"Gus","age":3,"score":8,"city":"Rome","note":"line1","v":"1x"},
  {"_id":{"$oid":"fedcba9876543210fedcba98"},"name":"Hal","age":60,"note":"line2\nline1","v":"abc"}
])";
const std::vector<std::string> kPeopleColumns = {"_id", "name", "age", "score", "city", "flag", "note", "v", "ref"};

// A number compares as a double: SQLite's AVG is real, JavaScript has one
// number type. An integer that no double holds compares as its digits, as
// the meaning script writes a NumberLong.
json comparable(const json& value) {
  constexpr std::int64_t exact = std::int64_t(1) << 53;
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(exact))
    return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_integer() && (value.get<std::int64_t>() > exact || value.get<std::int64_t>() < -exact))
    return std::to_string(value.get<std::int64_t>());
  if (value.is_number()) return value.get<double>();
  if (value.is_array()) {
    json out = json::array();
    for (const json& v : value) out.push_back(comparable(v));
    return out;
  }
  return value;
}

json sortedRows(const json& rows) {
  std::vector<json> list;
  for (const json& row : rows) list.push_back(comparable(row));
  std::sort(list.begin(), list.end());
  return json(list);
}

// The same SQL run by SQLite on the fixture's rows (a missing field is
// NULL). A SELECT gives its rows; an UPDATE or DELETE the _id values it
// touched ("ids") and the table afterwards ("after").
class SqliteFixture {
 public:
  explicit SqliteFixture(const json& documents) {
    EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    exec("pragma case_sensitive_like = on");
    std::string columns;
    std::string places;
    for (const std::string& c : kPeopleColumns) {
      columns += (columns.empty() ? "" : ", ") + c;
      places += places.empty() ? "?" : ", ?";
    }
    exec("create table people(" + columns + ")");
    for (const json& d : documents) {
      sqlite3_stmt* insert = prepare("insert into people(" + columns + ") values(" + places + ")");
      for (size_t i = 0; i < kPeopleColumns.size(); ++i) {
        json v = d.value(kPeopleColumns[i], json());
        if (v.is_object() && v.contains("$oid")) v = v["$oid"];
        if (v.is_object() && v.contains("$numberLong")) v = std::stoll(v["$numberLong"].get<std::string>());
        const int at = static_cast<int>(i + 1);
        if (v.is_number_integer()) sqlite3_bind_int64(insert, at, v.get<std::int64_t>());
        else if (v.is_number_float()) sqlite3_bind_double(insert, at, v.get<double>());
        else if (v.is_string()) sqlite3_bind_text(insert, at, v.get<std::string>().c_str(), -1, SQLITE_TRANSIENT);
        else sqlite3_bind_null(insert, at);
      }
      EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
      sqlite3_finalize(insert);
    }
  }
  ~SqliteFixture() { sqlite3_close(db_); }
  SqliteFixture(const SqliteFixture&) = delete;
  SqliteFixture& operator=(const SqliteFixture&) = delete;

  json rows(const std::string& sql) {
    sqlite3_stmt* s = prepare(sql);
    json out = json::array();
    if (!s) return out;
    for (int rc; (rc = sqlite3_step(s)) == SQLITE_ROW;) {
      json row = json::array();
      for (int i = 0; i < sqlite3_column_count(s); ++i) {
        switch (sqlite3_column_type(s, i)) {
          case SQLITE_INTEGER: row.push_back(sqlite3_column_int64(s, i)); break;
          case SQLITE_FLOAT: row.push_back(sqlite3_column_double(s, i)); break;
          case SQLITE_TEXT: row.push_back(reinterpret_cast<const char*>(sqlite3_column_text(s, i))); break;
          default: row.push_back(nullptr);
        }
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(s);
    return out;
  }

  json table() {
    std::string columns;
    for (const std::string& c : kPeopleColumns) columns += (columns.empty() ? "" : ", ") + c;
    return rows("select " + columns + " from people");
  }

 private:
  void exec(const std::string& sql) { EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
  sqlite3_stmt* prepare(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db_);
    return s;
  }
  sqlite3* db_ = nullptr;
};

// The collection after a change, as rows of the table's columns.
json documentsAsRows(const json& documents) {
  json out = json::array();
  for (const json& d : documents) {
    json row = json::array();
    for (const std::string& c : kPeopleColumns) row.push_back(d.value(c, json()));
    out.push_back(std::move(row));
  }
  return out;
}

// A row of the meaning table: the statement, and where SQLite needs other
// words for the same meaning, the SQL that SQLite runs instead.
struct MeaningCase {
  MeaningCase(const char* statement, const char* forSqlite = nullptr, bool fewer = false)
      : sql(statement), sqlite(forSqlite ? forSqlite : statement), subset(fewer) {}
  std::string sql;
  std::string sqlite;
  // A change whose query cannot mean what the SQL means: it touches some of
  // the documents that SQLite touches, never one that SQLite leaves alone.
  bool subset = false;
};

const char* const kId1 = "'0123456789abcdef01234567'";
const char* const kId2 = "'0123456789abcdef01234568'";
const char* const kId3 = "'fedcba9876543210fedcba98'";

std::string withIds(std::string sql) {
  for (const auto& [mark, id] : {std::pair{"ID1", kId1}, std::pair{"ID2", kId2}, std::pair{"ID3", kId3}})
    for (size_t p; (p = sql.find(mark)) != std::string::npos;) sql.replace(p, 3, id);
  return sql;
}

// The numbers of a field, as SUM and AVG count them.
#define NUMBERS(f) "case when typeof(" f ") in ('integer', 'real') then " f " end"

// The meaning table: each statement converted and run with mingo on the
// fixture gives the rows, or touches the documents, that SQLite gives for
// the same SQL on the same rows. The selected columns stand in the order of
// the converted command's result (the group's key, then the aggregates). Rows
// are compared in order where the statement has an ORDER BY.
TEST(SqlToMongo, MeaningTableMatchesSqlite) {
  const std::vector<MeaningCase> statements = {
      // Negations leave out the null and missing fields.
      "select _id from people where age <> 30",
      "select _id from people where age != 30 or score = 20",
      "select _id from people where age not in (30, 40)",
      "select _id from people where not (age = 30)",
      "select _id from people where not age in (30, 40)",
      "select _id from people where not (age > 26 and score < 25)",
      "select _id from people where not (age = 30 or city = 'Rome')",
      "select _id from people where not (age >= 30) or not (score <= 10)",
      "select _id from people where name not like '%n'",
      "select _id from people where not (name like 'A%' or name like '%e')",
      "select _id from people where age not between 26 and 45",
      "select _id from people where not (age between 26 and 45)",
      "select _id from people where not (age is null) and not city = 'Oslo'",
      "select _id from people where not (city is not null and score > 10)",
      "select _id from people where not (not (score >= 15))",
      "select _id from people where score in (10, 15) and not city in ('Oslo')",
      "select _id from people where age = 30 and score > 1 or city = 'Oslo' and name <> 'Ann'",
      "select _id from people where not (age = 30 and score > 1 or city = 'Oslo' and name <> 'Ann')",
      "select _id, name, age from people where age >= 30 or city is null",
      "select distinct city from people",
      // Aggregates skip nulls; without GROUP BY one row, also over nothing.
      "select count(*), count(age), sum(age), avg(age), min(age), max(age) from people",
      "select city, count(*), count(score), sum(score), avg(score), min(score), max(score) from people group by city",
      "select count(*), count(score), sum(score), avg(score), min(name), max(name) from people where age > 100",
      "select sum(score), avg(score), min(score), max(score) from people where score is null",
      "select min(name), max(name), count(name) from people",
      "select name, count(*), sum(age) from people where not (score > 10) group by name",
      // An aggregate named twice is one member of the row, counted once.
      {"select count(*), count(1), sum(score), sum(score), avg(age), avg(age), min(age), min(age) from people",
       "select count(*), sum(score), avg(age), min(age) from people"},
      {"select city, count(*), count(5), avg(score), avg(score) from people group by city",
       "select city, count(*), avg(score) from people group by city"},
      // A name in double quotes is the field, in GROUP BY as in the columns.
      "select \"city\", count(*), max(age) from people group by \"city\" order by \"city\"",
      "select \"_id\", name from people where age > 40",
      // Changes touch only the rows the SQL touches.
      "delete from people where age <> 30",
      "delete from people where age not in (30, 40)",
      "delete from people where not (age = 30)",
      "delete from people where name not like 'A%'",
      "delete from people where age not between 26 and 45",
      "delete from people where not (score < 15 or city = 'Oslo')",
      "delete from people where age is null",
      "update people set flag = 1 where city <> 'Oslo'",
      "update people set flag = 'x' where not (name like '%n')",
      "update people set flag = 2 where score not in (5, 10) and age is not null",
      "update people set score = null where not (age < 40)",
      // A 24-hex text compared with _id is the ObjectId under every
      // operator and in every list.
      "select _id, name from people where _id = ID1",
      "select _id from people where _id <> ID1",
      "select _id from people where not (_id = ID1)",
      "select _id from people where _id in (ID1, ID3, 3)",
      "select _id from people where _id not in (ID1, 2)",
      "select _id from people where not (_id in (ID2)) and age > 20",
      "select _id from people where _id > ID1",
      "delete from people where _id <> ID1",
      "delete from people where _id not in (ID1, ID3)",
      "update people set flag = 3 where not (_id = ID2 or _id = 4)",
      // "%" and "_" match any character, line breaks included.
      "select _id from people where note like 'line1%line2'",
      "select _id from people where note like 'line1_line2'",
      "select _id from people where note like '%1'",
      "select _id from people where note like 'x_y%z'",
      "select _id from people where note not like '%1%2'",
      "select _id from people where not (note like 'line_')",
      "delete from people where note not like '%1%2'",
      "delete from people where note like '%line2'",
      // SUM and AVG count numbers only; MIN and MAX order numbers before
      // texts.
      {"select sum(v), avg(v), min(v), max(v), count(v) from people",
       "select sum(" NUMBERS("v") "), avg(" NUMBERS("v") "), min(v), max(v), count(v) from people"},
      {"select city, sum(v), avg(v), min(v), max(v) from people group by city",
       "select city, sum(" NUMBERS("v") "), avg(" NUMBERS("v") "), min(v), max(v) from people group by city"},
      {"select avg(v) from people where v >= 'a' or v < 0",
       "select avg(" NUMBERS("v") ") from people where v >= 'a' or v < 0"},
      // A pattern matches texts only: NOT LIKE keeps every number.
      {"delete from people where age not like '3%'", nullptr, true},
      {"delete from people where v not like '1%'", nullptr, true},
      {"update people set flag = 4 where not (v like '%x')", nullptr, true},
      // An integer beyond 2^53 keeps all its digits under every operator,
      // and so does one that an UPDATE sets.
      "select _id from people where flag = 12345678901234567",
      "select _id from people where flag in (-9007199254740993, 5)",
      "delete from people where flag <> 12345678901234567",
      "delete from people where not (flag in (-9007199254740993))",
      "update people set flag = 9007199254740993 where _id = 1",
      "update people set flag = -12345678901234567 where flag <> -9007199254740993",
      // A negated condition against a 24-hex text keeps the documents
      // holding the ObjectId with those digits in any field, as SQL (which
      // holds the hex text) keeps both.
      {"delete from people where ref = ID1", nullptr, true},
      "delete from people where ref <> ID1",
      "delete from people where ref not in (ID1, ID2)",
      "update people set flag = 5 where not (ref = ID2)",
      "update people set flag = 6 where not (ref in (ID1, 'x')) or _id = 5",
      // A negated condition against a text that reads as a number keeps
      // the documents holding that number: SQL compares the text with the
      // number as a number.
      {"delete from people where v <> '12'", "delete from people where v <> '12' and v <> 12"},
      {"delete from people where v not in (' 100 ', '3.5', '7')",
       "delete from people where v not in (' 100 ', '3.5', '7', 100, 3.5, 7)"},
      {"update people set flag = 7 where not (v = '-2' or age = '30')",
       "update people set flag = 7 where not (v in ('-2', -2) or age in ('30', 30))"},
      {"update people set flag = 8 where v <> '9007199254740993' and not (age in ('3e1'))",
       "update people set flag = 8 where v <> '9007199254740993' and not (age in ('3e1', 30))"},
      // A negated condition against a number keeps the documents holding a
      // text that reads as that number, as SQL compares the two as numbers.
      {"delete from people where v <> 7", "delete from people where v <> 7 and v <> '7'"},
      {"select _id from people where v not in (3.5, 7.0)", "select _id from people where v not in (3.5, 7, '7')"},
      {"update people set flag = 9 where not (v in (-2, 7) or score = 99)",
       "update people set flag = 9 where not (v in (-2, 7, '7') or score = 99)"},
      // Integers at the 64-bit edges and beyond: the edges are NumberLong,
      // an integer beyond 64 bits a double, as in SQL.
      "select _id from people where flag = 9223372036854775807",
      "select _id from people where flag = -9223372036854775808",
      "select _id from people where flag = 9223372036854775808",
      "select _id from people where flag in (12345678901234567890, -9223372036854775808)",
      "delete from people where flag <> 9223372036854775808",
      "delete from people where not (flag in (-9223372036854775808, 12345678901234567890))",
      "update people set flag = -9223372036854775808 where flag = 9223372036854775807",
      // A LIMIT number with a leading zero is the decimal number.
      "select name from people order by name limit 010",
      {"select name from people order by name limit 1, 010",
       "select name from people order by name limit 1 offset 10"},
      // ORDER BY and LIMIT on the single row of the aggregates, and on the
      // groups.
      "select count(*), sum(score) from people order by name limit 1",
      "select count(*) from people limit 0",
      "select max(age) from people where age > 100 order by city desc limit 5",
      "select min(name) from people order by city limit 0",
      "select city, count(*), max(age) from people group by city order by city desc",
      "select city, sum(score) from people group by city order by city limit 2",
      "select name, count(*) from people where score > 0 group by name order by name desc limit 3",
  };
  const json fixture = json::parse(kPeople);
  json commands = json::array();
  for (const MeaningCase& m : statements) {
    const SqlToMongoResult r = convertSqlToMongo(withIds(m.sql));
    ASSERT_EQ(r.message, "") << m.sql;
    commands.push_back(r.command);
  }
  json results;
  ASSERT_NO_FATAL_FAILURE(runWithMingo(fixture, commands, results));
  for (size_t i = 0; i < statements.size(); ++i) {
    const std::string& sql = statements[i].sql;
    const std::string sqliteSql = withIds(statements[i].sqlite);
    const json& r = results[i];
    ASSERT_FALSE(r.contains("error")) << sql << ": " << r.dump();
    EXPECT_EQ(r.value("collection", ""), "people") << sql;
    SqliteFixture sqlite(fixture);
    if (sql.rfind("select", 0) == 0) {
      const json expected = sqlite.rows(sqliteSql);
      if (sql.find("order by") != std::string::npos)
        EXPECT_EQ(comparable(r["rows"]), comparable(expected)) << sql << "\n" << commands[i].get<std::string>();
      else
        EXPECT_EQ(sortedRows(r["rows"]), sortedRows(expected)) << sql << "\n" << commands[i].get<std::string>();
      continue;
    }
    const json touched = sqlite.rows(sqliteSql + " returning _id");
    json ids = json::array();
    for (const json& id : sql.rfind("delete", 0) == 0 ? r["removed"] : r["changed"]) ids.push_back(json::array({id}));
    if (statements[i].subset) {
      // Some documents, all of them among SQLite's, and the rest unchanged.
      const json mine = sortedRows(ids);
      const json theirs = sortedRows(touched);
      EXPECT_TRUE(std::includes(theirs.begin(), theirs.end(), mine.begin(), mine.end()))
          << sql << "\n" << mine.dump() << " is not within " << theirs.dump();
      EXPECT_LT(mine.size(), theirs.size()) << sql;
      continue;
    }
    EXPECT_EQ(sortedRows(ids), sortedRows(touched)) << sql << "\n" << commands[i].get<std::string>();
    EXPECT_EQ(sortedRows(documentsAsRows(r["after"])), sortedRows(sqlite.table())) << sql;
  }
}

}  // namespace

namespace {

using json = nlohmann::ordered_json;

// Fields holding arrays and sub-documents: a query matches an array when one
// of its elements matches.
const char* const kLists = R"([
  {"_id":1,"score":[5,20],"tags":["a","b"],"a":[{"b":1},{"b":3}],"name":"x"},
  {"_id":2,"score":[5],"tags":["b",null],"a":{"b":2},"name":["x","y"]},
  {"_id":3,"score":20,"tags":"a","a":[{"b":5}],"name":"ab\ncd"},
  {"_id":4,"score":[],"tags":[],"a":[],"name":[]},
  {"_id":5,"score":[null,11],"tags":[1,"ab"],"a":[{"b":null},{"b":0}],"name":[1,"xy"]},
  {"_id":6,"score":"20","tags":{"x":1},"a":{"c":1},"name":null},
  {"_id":7}
])";

// A negated condition never reaches a document that the condition itself
// selects, whatever the field holds: a DELETE of "not (C)" never removes a
// document that a SELECT of "C" shows. A change of "C" touches what the
// SELECT shows.
TEST(SqlToMongo, NegationNeverReachesWhatTheConditionSelects) {
  const std::vector<std::string> conditions = {
      "score > 10",        "score >= 20",           "score < 6",         "score <= 5",
      "score between 6 and 25", "score = 5",        "score in (5, 20)",  "score is null",
      "tags = 'a'",        "tags in ('b', 1)",      "tags like 'a%'",    "tags > 'a'",
      "a.b >= 2",          "a.b < 2",               "a.b is null",       "a.b between 1 and 3",
      "name like 'x%'",    "name like '%d'",        "name < 'y'",        "name = 'x' or score > 10",
      "score > 10 and tags = 'a'",
  };
  json commands = json::array();
  for (const std::string& c : conditions) {
    for (const std::string& sql : {"select _id from people where " + c, "delete from people where not (" + c + ")",
                                   "update people set flag = 1 where " + c}) {
      const SqlToMongoResult r = convertSqlToMongo(sql);
      ASSERT_EQ(r.message, "") << sql;
      commands.push_back(r.command);
    }
  }
  json results;
  ASSERT_NO_FATAL_FAILURE(runWithMingo(json::parse(kLists), commands, results));
  for (size_t i = 0; i < conditions.size(); ++i) {
    const json& selected = results[3 * i];
    const json& removed = results[3 * i + 1];
    const json& changed = results[3 * i + 2];
    ASSERT_FALSE(selected.contains("error") || removed.contains("error") || changed.contains("error"))
        << conditions[i] << ": " << selected.dump() << removed.dump() << changed.dump();
    std::vector<int> shown;
    for (const json& row : selected["rows"]) shown.push_back(row[0].get<int>());
    for (const json& id : removed["removed"])
      EXPECT_EQ(std::count(shown.begin(), shown.end(), id.get<int>()), 0)
          << "not (" << conditions[i] << ") removes " << id << ", which " << conditions[i] << " selects";
    std::vector<int> touched = changed["changed"].get<std::vector<int>>();
    std::sort(shown.begin(), shown.end());
    std::sort(touched.begin(), touched.end());
    EXPECT_EQ(touched, shown) << conditions[i];
  }
}

}  // namespace

namespace {

// Literals as users write them reach the query with the type and value
// written: quotes inside texts, backslashes, letters beyond ASCII and
// outside the basic plane, characters that mean something in a regular
// expression (in LIKE patterns and plain comparisons), doubles with more
// digits than they hold, negative numbers, lists in IN, quoted names. Each
// statement converted and run with mingo gives the rows, or touches the
// documents, that SQLite gives on the same rows.
TEST(SqlToMongo, LiteralsMeanWhatTheyAreWritten) {
  const char* const documents = R"J([
  {"_id":1,"name":"O'Brien","v":0.1,"age":-5,"city":"Zo\u00eb \u2603","note":"say \"hi\"","score":1e-7},
  {"_id":2,"name":"a\\b","v":0.30000000000000004,"age":-0.5,"city":"a.b*c(d)","note":"50%","score":123456789.12345679},
  {"_id":3,"name":"[x]","v":0.3,"age":5,"city":"a_b","note":"a+b?","score":-1e300},
  {"_id":4,"name":"\ud83d\ude00 smile","v":7,"age":-7,"city":"it's","note":"$^","score":1.5},
  {"_id":5,"name":"tab\there","v":-2,"age":0,"city":"x/y","note":"a|b","score":2.5e-308},
  {"_id":6,"name":"nl\nx","v":null,"city":"\\d","note":"{1}","score":100}
  ])J";
  const std::vector<std::string> statements = {
      "select _id from people where name = 'O''Brien'",
      "select _id from people where note = 'say \"hi\"'",
      "select _id from people where name = 'a\\b'",
      "select _id from people where city = 'Zo\u00eb \u2603'",
      "select _id from people where name = '\U0001F600 smile'",
      "select _id from people where name = 'nl\nx'",
      "select _id from people where note = '$^' or note = '{1}' or city = '\\d'",
      "select _id from people where name like '%''%'",
      "select _id from people where city like 'a.b*c(d)'",
      "select _id from people where city like 'a.%'",
      "select _id from people where note like '50%'",
      "select _id from people where note like 'a+b?' or note like '$^' or note like '{1}'",
      "select _id from people where note like '%|%' or city like '\\d' or name like '[x]'",
      "select _id from people where name like '%\\%' or city like 'x/y' or name like 'nl_x'",
      "select _id, note from people where note like '%(%'",
      "select _id from people where v = 0.1",
      "select _id from people where v = 0.30000000000000004",
      "select _id from people where v = 0.3 or v > 0.3",
      "select _id from people where age < -5 or age = -0.5",
      "select _id from people where age >= -5 and age <= -0.5",
      "select _id from people where score = 0.0000001 or score = 100.000",
      "select _id from people where score = 123456789.12345679",
      "select _id from people where score = 123456789.123456789",
      "select _id from people where score < -1e299 or score = 1.5E0 or score = +100",
      "select _id from people where v in (0.1, -2, 0.3)",
      "select _id from people where name in ('O''Brien', 'a\\b', '\U0001F600 smile')",
      "select _id from people where name not in ('O''Brien', 'a\\b')",
      "select _id from people where \"city\" = 'x/y'",
      "select _id from people where name >= 'O''B' and name < 'b'",
      "update people set note = 'it''s \"q\" \\ /' where _id = 1",
      "update people set \"note\" = 'Zo\u00eb \u2603 \U0001F600' where \"city\" = 'it''s'",
      "update people set note = 'a''b', city = 'c\"d' where _id in (1, 2)",
      "update people set v = 0.30000000000000004 where _id = 3",
      "update people set v = 123456789.123456789 where _id = 3",
      "update people set v = -.5 where _id = 3",
      "update people set v = 1.10 where _id = 1",
      "update people set v = null where name like 'O''%'",
      "update people set note = 'x' where note like '%\"%' or name like '%\\%'",
      "update people set note = 'x' where name not like '%\\%'",
      "update people set note = 'x' where name not in ('a\\b', '[x]')",
      "update people set note = 'a=b<c>d; limit 5 -- (x)' where _id = 1",
      "update people set note = '  A  B  ' where note = 'a|b'",
      "delete from people where name in ('O''Brien', 'tab\there')",
      "delete from people where v = 0.1 or v = 0.30000000000000004",
      "delete from people where age between -5 and -0.5",
  };
  const json fixture = json::parse(documents);
  json commands = json::array();
  for (const std::string& sql : statements) {
    const SqlToMongoResult r = convertSqlToMongo(sql);
    ASSERT_EQ(r.message, "") << sql;
    commands.push_back(r.command);
  }
  json results;
  ASSERT_NO_FATAL_FAILURE(runWithMingo(fixture, commands, results));
  for (size_t i = 0; i < statements.size(); ++i) {
    const std::string& sql = statements[i];
    const json& r = results[i];
    ASSERT_FALSE(r.contains("error")) << sql << ": " << r.dump();
    SqliteFixture sqlite(fixture);
    if (sql.rfind("select", 0) == 0) {
      EXPECT_EQ(sortedRows(r["rows"]), sortedRows(sqlite.rows(sql))) << sql << "\n"
                                                                     << commands[i].get<std::string>();
      continue;
    }
    const json touched = sqlite.rows(sql + " returning _id");
    json ids = json::array();
    for (const json& id : sql.rfind("delete", 0) == 0 ? r["removed"] : r["changed"])
      ids.push_back(json::array({id}));
    EXPECT_EQ(sortedRows(ids), sortedRows(touched)) << sql << "\n" << commands[i].get<std::string>();
    EXPECT_EQ(sortedRows(documentsAsRows(r["after"])), sortedRows(sqlite.table())) << sql;
  }
}

}  // namespace
