#include "sql/SqlToMongo.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string_view>
#include <vector>

#include "access/bson/ReadableJsonLayout.h"
#include "sql/SqlToMongoText.h"
#include "sql/SqlToMongoWhere.h"

using namespace sqltomongo;
using json = nlohmann::ordered_json;

namespace {

const char* const kCR = "\r";
const char* const kKindMessage =
    "Unable to parse valid SELECT, UPDATE, or DELETE SQL statement. Please check the SQL statement syntax.";
// MongoDB reads a name starting with "$" as an operator (or, in a sort, as
// an instruction such as $natural), never as a field.
const char* const kDollarName = "Invalid field name: a field name may not start with \"$\".";
// A column that is no field (a constant, an expression, a function call):
// the projection would name a field that the SQL does not mean.
const char* const kColumnName =
    "Invalid column list clause in the SQL statement: a column must be a field name, or * alone.";

void step(std::string& text, std::string_view from, std::string_view to) {
  replaceAll(text, from, to);
  text = trim(text);
}

std::string collapseBlanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  return out;
}

// Single blanks, each comparison operator and parenthesis between blanks.
// The literals are out of the text, so none of this reaches them.
std::string normalise(std::string text) {
  text = trim(text);
  step(text, "!=", "<>");
  step(text, "=", " = ");
  step(text, "<>", " <> ");
  step(text, ">", " > ");
  step(text, "<", " < ");
  step(text, "< =", " <= ");
  step(text, "> =", " >= ");
  step(text, "<  =", " <= ");
  step(text, ">  =", " >= ");
  step(text, "< >", " <> ");
  step(text, "<  >", " <> ");
  text = collapseBlanks(text);
  replaceWhileFound(text, " (", "(");
  replaceWhileFound(text, "( ", "(");
  replaceWhileFound(text, " )", ")");
  replaceWhileFound(text, ") ", ")");
  for (size_t p = lower(text).find(")as"); p != std::string::npos; p = lower(text).find(")as", p + 2))
    text.insert(p + 1, 1, ' ');
  text = trim(text);
  step(text, "(", " ( ");
  step(text, ")", " ) ");
  return text;
}

// The clause texts of the normalised statement, found by whole keywords
// outside literals.
class Statement {
 public:
  explicit Statement(std::string text) : text_(std::move(text)), lowered_(lower(text_)) {}

  const std::string& text() const { return text_; }
  bool holds(std::string_view word) const { return findWord(lowered_, word) != std::string::npos; }
  bool startsWith(std::string_view word) const { return findWord(lowered_, word) == 0; }

  // The text behind the first `word`, trimmed.
  std::string after(std::string_view word) const {
    const size_t p = findWord(lowered_, word);
    return p == std::string::npos ? std::string() : trim(std::string_view(text_).substr(p + word.size()));
  }

 private:
  std::string text_;
  std::string lowered_;
};

// The text before the first of the words that it holds, tried in order.
std::string cutAtFirstOf(const std::string& text, std::initializer_list<std::string_view> words) {
  const std::string lowered = lower(text);
  for (std::string_view word : words) {
    const size_t p = findWord(lowered, word);
    if (p != std::string::npos) return trim(std::string_view(text).substr(0, p));
  }
  return text;
}

// Splits a clause at its commas; false when an item is empty.
bool splitItems(std::string rest, std::vector<std::string>& items) {
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    std::string head;
    if (comma == std::string::npos) {
      head = rest;
      rest.clear();
    } else {
      head = trim(std::string_view(rest).substr(0, comma));
      rest = trim(std::string_view(rest).substr(comma + 1));
      if (rest.empty()) head.clear();
    }
    if (head.empty()) return false;
    items.push_back(head);
  }
  return true;
}

struct Clauses {
  std::vector<std::string> colList, tabList, groupByList, havingList, orderByList, limitList;
};

std::string splitSqlClauses(const std::string& kind, const Statement& s, Clauses& c) {
  if (kind == "select") {
    const std::string columns = cutAtFirstOf(trim(std::string_view(s.text()).substr(6)), {"from"});
    if (!splitItems(columns, c.colList)) return "Invalid column list in SQL SELECT statement.";
  }
  if (kind == "select" || kind == "delete") {
    const std::string tables = cutAtFirstOf(s.after("from"), {"where", "group by", "having", "order by", "limit"});
    if (tables.empty()) return "Table name is not specified.";
    if (!splitItems(tables, c.tabList)) return "Invalid FROM table clause in SQL statement.";
  }
  if (kind == "select") {
    if (s.holds("group by")) {
      const std::string text = cutAtFirstOf(s.after("group by"), {"having", "order by", "limit"});
      if (text.empty() || !splitItems(text, c.groupByList)) return "Invalid GROUP BY clause in SQL statement.";
    }
    if (s.holds("having")) {
      const std::string text = cutAtFirstOf(s.after("having"), {"order by", "limit"});
      if (text.empty()) return "HAVING clause is not specified.";
      if (!splitItems(text, c.havingList)) return "Invalid HAVING clause in SQL statement.";
    }
    if (s.holds("order by")) {
      const std::string text = cutAtFirstOf(s.after("order by"), {"limit"});
      if (text.empty() || !splitItems(text, c.orderByList)) return "Invalid ORDER BY clause in SQL statement.";
    }
    if (s.holds("limit")) {
      const std::string text = s.after("limit");
      if (text.empty() || !splitItems(text, c.limitList)) return "Invalid LIMIT clause in SQL statement.";
    }
  }
  if (kind == "update") {
    const std::string tables = cutAtFirstOf(trim(std::string_view(s.text()).substr(6)), {"set"});
    if (tables.empty()) return "Table name is not specified.";
    if (!splitItems(tables, c.tabList)) return "Invalid FROM table clause in SQL statement.";
    if (!splitItems(cutAtFirstOf(s.after("set"), {"where"}), c.colList))
      return "Invalid column list in SQL UPDATE statement.";
  }
  return "";
}

bool holdsBlank(std::string_view text) { return text.find(' ') != std::string_view::npos; }

// The literal whose placeholder is the whole text, or null.
const Literal* wholeLiteral(std::string_view text, const std::vector<Literal>& literals) {
  size_t index = 0;
  size_t length = 0;
  if (literalAt(text, 0, index, length) && length == text.size() && index < literals.size())
    return &literals[index];
  return nullptr;
}

// The field that a column, GROUP BY or ORDER BY item names: a plain dotted
// name, or any name in double quotes. False for anything else (a constant, a
// position, an expression, a function call): as a field name it would pick
// a field the SQL does not mean.
bool fieldName(const std::string& item, const std::vector<Literal>& literals, std::string& name) {
  if (const Literal* lit = wholeLiteral(item, literals)) {
    name = trim(lit->value);
    return lit->quote == '"' && !name.empty();
  }
  name = restoreRaw(item, literals);
  return isPlainName(name);
}

size_t distinctAt(const std::string& item) {
  const std::string lowered = lower(item);
  for (size_t p = findWord(lowered, "distinct"); p != std::string::npos; p = findWord(lowered, "distinct", p + 1))
    if (p + 8 < item.size() && item[p + 8] == ' ') return p;
  return std::string::npos;
}

// Drops the aliases and marks a DISTINCT column; true when the column list is
// invalid.
bool checkColumnList(std::vector<std::string>& cols, bool& distinct, const std::vector<Literal>& literals) {
  for (std::string& item : cols) {
    const size_t as = lower(item).find(" as ");
    if (as != std::string::npos) item = trim(std::string_view(item).substr(0, as));
  }
  size_t distincts = 0;
  for (const std::string& item : cols)
    if (distinctAt(item) != std::string::npos) ++distincts;
  if (distincts > 1) return true;
  if (cols.size() == 1 && distincts == 1) {
    std::string& item = cols.front();
    item = trim(std::string_view(item).substr(distinctAt(item) + 9));
    if (holdsBlank(item) && restoreRaw(item, literals).find('"') == std::string::npos) return true;
    distinct = true;
    return false;
  }
  for (std::string& item : cols) {
    replaceWhileFound(item, " (", "(");
    replaceWhileFound(item, "( ", "(");
    replaceWhileFound(item, " )", ")");
    replaceWhileFound(item, ") ", ")");
    if (holdsBlank(item) && restoreRaw(item, literals).find('"') == std::string::npos) return true;
  }
  return false;
}

bool anyHoldsBlank(const std::vector<std::string>& items) {
  for (const std::string& item : items)
    if (holdsBlank(item)) return true;
  return false;
}

bool checkOrderBy(const std::vector<std::string>& items) {
  for (const std::string& item : items) {
    const std::string lowered = lower(item);
    const size_t desc = lowered.find(" desc");
    const size_t asc = lowered.find(" asc");
    if (desc != std::string::npos && desc + 5 != item.size()) return true;
    if (asc != std::string::npos && asc + 4 != item.size()) return true;
    if (holdsBlank(item) && desc == std::string::npos && asc == std::string::npos) return true;
  }
  return false;
}

bool checkLimit(const std::vector<std::string>& items) {
  for (const std::string& item : items)
    if (holdsBlank(item) || item.find_first_not_of("0123456789") != std::string::npos) return true;
  return false;
}

// A LIMIT number (digits only) that is zero.
bool isZero(const std::string& digits) { return digits.find_first_not_of('0') == std::string::npos; }

// A LIMIT number (digits, no leading zero) above the largest 32-bit integer.
bool beyond32Bits(const std::string& digits) {
  return digits.size() > 10 || (digits.size() == 10 && digits > "2147483647");
}

bool checkUpdateItems(const std::vector<std::string>& items) {
  for (const std::string& raw : items) {
    std::string item = trim(raw);
    if (item.find('=') == std::string::npos) return true;
    int words = 1;
    for (size_t p; (p = item.find(' ')) != std::string::npos;) {
      item = trim(std::string_view(item).substr(p + 1));
      ++words;
    }
    if (words > 3) return true;
  }
  return false;
}

std::string jsonString(const std::string& text) {
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

// A name in shell code: bare when it is a plain identifier, else quoted.
std::string shellName(const std::string& name) {
  if (isPlainName(name) && name.find('.') == std::string::npos) return name;
  return jsonString(name);
}

// The shell code of a number; empty when no double holds it.
std::string numberText(const std::string& text) {
  const json n = numberValue(text);
  // A zero typed with its minus sign is stored as the negative zero it reads
  // as in the shell, not as 0.
  if (n.is_number() && n == 0 && text[0] == '-') return "-0";
  if (n.is_number_float()) return generalNumberText(n.get<double>());
  if (std::string code = longNumberCode(n); !code.empty()) return code;
  if (n.is_number()) return shortestNumberText(n);
  return "";
}

// The update document of the SET items; a text holding "$ERROR$" on failure.
std::string buildUpdateSet(const std::vector<std::string>& items, const std::vector<Literal>& literals) {
  const char* const badName = "$ERROR$ Unable to parse column name in UPDATE SET clause.";
  const char* const badValue = "$ERROR$ Unable to parse column value in UPDATE SET clause.";
  std::string set;
  std::string unset;
  for (const std::string& item : items) {
    const size_t eq = item.find('=');
    const std::string nameText = trim(std::string_view(item).substr(0, eq));
    const std::string valueText = trim(std::string_view(item).substr(eq + 1));
    if (nameText.empty()) return badName;
    std::string name;
    if (const Literal* lit = wholeLiteral(nameText, literals))
      name = lit->value;
    else if (isPlainName(nameText))
      name = nameText;
    if (name.empty() || hasDollarPart(name)) return badName;
    if (valueText.empty()) return badValue;
    std::string value;
    if (const Literal* lit = wholeLiteral(valueText, literals))
      value = jsonString(lit->value);
    else if (isNumberText(valueText))
      value = numberText(valueText);
    else if (lower(valueText) == "null")
      value = "null";
    else if (lower(valueText) == "true" || lower(valueText) == "false")
      value = lower(valueText);
    // Anything else, and a number that no double holds (it would become a
    // text), is refused.
    if (value.empty()) return badValue;
    if (value == "null")
      unset += jsonString(name) + " : 1 ," + kCR;
    else
      set += jsonString(name) + " : " + value + "," + kCR;
  }
  auto part = [](std::string text, const char* op) {
    text.resize(text.size() - 2);
    return std::string(" ") + op + " : {" + trim(text) + "}";
  };
  std::string out = std::string("{") + kCR;
  if (!set.empty()) out += part(set, "$set");
  if (!set.empty() && !unset.empty()) out += std::string(",") + kCR;
  if (!unset.empty()) out += part(unset, "$unset");
  return out + kCR + "}";
}

bool isAggregate(const std::string& item) {
  const std::string u = upper(item);
  for (const char* f : {"COUNT(", "SUM(", "AVG(", "MAX(", "MIN("})
    if (u.find(f) != std::string::npos) return true;
  return false;
}

void moveAggregates(std::vector<std::string>& cols, std::vector<std::string>& aggregates) {
  for (size_t i = cols.size(); i-- > 0;) {
    if (isAggregate(cols[i])) {
      aggregates.insert(aggregates.begin(), cols[i]);
      cols.erase(cols.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

// The value of a field of the reduce function's document, null when the
// field or a document on its path is missing.
std::string fieldValue(const std::string& field) {
  std::string path = "obj";
  std::string guard;
  size_t start = 0;
  for (size_t dot; (dot = field.find('.', start)) != std::string::npos; start = dot + 1) {
    path.append(1, '.').append(field, start, dot - start);
    guard.append(guard.empty() ? "" : " || ").append(path).append(" == null");
  }
  path.append(1, '.').append(field, start);
  return guard.empty() ? path : "(" + guard + " ? null : " + path + ")";
}

// A member of the accumulator object by its name, which may hold a dot.
std::string prevMember(const std::string& name) {
  return name.find('.') == std::string::npos ? "prev." + name : "prev[" + jsonString(name) + "]";
}

// Functions of the group command's code. `number` gives the number a value
// holds (a plain, 32-bit or 64-bit number), else null; `order` orders two
// values as MongoDB and SQL do: null first, then numbers, then texts, then
// the rest.
const char* const kNumberFunction =
    "var number = function(v) { return typeof v == \"number\" ? v : (typeof NumberLong != \"undefined\" && v "
    "instanceof NumberLong) || (typeof NumberInt != \"undefined\" && v instanceof NumberInt) ? Number(v) : null; };";
const char* const kOrderFunction =
    "var order = function(a, b) { var rank = function(v) { return v == null ? 0 : number(v) != null ? 1 : typeof v "
    "== \"string\" ? 2 : 3; }; if (rank(a) != rank(b)) return rank(a) - rank(b); if (rank(a) == 1) { a = number(a); "
    "b = number(b); } return a < b ? -1 : a > b ? 1 : 0; };";

// One accumulator of the group command. As in SQL, every aggregate but
// COUNT(*) skips null and missing values; SUM, AVG, MIN and MAX of no value
// are null. SUM and AVG count numbers only, as MongoDB's own sums do: a text
// is skipped like a null. MIN and MAX order mixed values by `order`.
struct Accumulator {
  std::string name;     // the member of the result
  std::string reduce;   // its lines of the reduce function
  std::string finalize; // its lines of the finalize function
  std::vector<std::string> helpers;  // members used on the way, deleted at the end
  bool count = false;
  bool numbers = false;  // uses `number`
  bool ordered = false;  // uses `order`
};

// The group command's document (its functions as markers) and the
// accumulators in column order; a message when an aggregate call is invalid.
// `keys` are the fields of the GROUP BY items.
std::string buildGroupDocument(const std::vector<std::string>& keys,
                               const std::vector<std::string>& aggregates, const json& query,
                               const std::vector<Literal>& literals, ShellMarkers& markers, json& doc,
                               std::vector<Accumulator>& accumulators) {
  doc = json::object();
  if (!keys.empty()) {
    json key = json::object();
    for (const std::string& name : keys) key[name] = true;
    doc["key"] = std::move(key);
  }
  json initial = json::object();
  for (const std::string& a : aggregates) {
    // The item is the call alone: a text around it (an operator, another
    // call) would be dropped and the row would hold another value.
    const size_t open = a.find('(');
    const std::string u = upper(trim(std::string_view(a).substr(0, open)));
    if (open == std::string::npos || a.back() != ')' || a.find(')') + 1 != a.size() ||
        (u != "COUNT" && u != "SUM" && u != "AVG" && u != "MIN" && u != "MAX"))
      return "Invalid aggregate function call.";
    std::string arg = trim(std::string_view(a).substr(open + 1, a.size() - open - 2));
    arg = restoreRaw(arg, literals);
    if (arg.empty()) return "Invalid aggregate function call.";
    const bool count = u == "COUNT";
    // COUNT of "*" or of a constant counts every document.
    const bool countAll = count && (arg == "*" || isNumberText(arg));
    if (!countAll && !isPlainName(arg)) return "Invalid aggregate function call.";
    if (!countAll && hasDollarPart(arg)) return kDollarName;
    const std::string v = countAll ? "" : fieldValue(arg);
    const std::string present = "if (" + v + " != null) ";
    const std::string numeric = "if (number(" + v + ") != null) ";
    Accumulator acc;
    acc.count = count;
    if (countAll) {
      acc.name = "cntVar_";
      acc.reduce = "if (true != null) if (true instanceof Array) prev.cntVar_ += true.length; else prev.cntVar_++;";
    } else if (count) {
      acc.name = "cntVar_" + arg;
      acc.reduce = present + prevMember(acc.name) + "++;";
    } else if (u == "SUM") {
      acc.name = "sum_" + arg;
      const std::string p = prevMember(acc.name);
      acc.numbers = true;
      acc.reduce = numeric + p + " = (" + p + " == null ? 0 : " + p + ") + number(" + v + ");";
    } else if (u == "AVG") {
      acc.name = "avg_" + arg;
      acc.helpers = {"sumAvg_" + arg, "cntAvg_" + arg};
      const std::string sum = prevMember(acc.helpers[0]);
      const std::string n = prevMember(acc.helpers[1]);
      acc.numbers = true;
      acc.reduce = numeric + "{ " + sum + " += number(" + v + "); " + n + "++; }";
      acc.finalize = prevMember(acc.name) + " = " + n + " == 0 ? null : " + sum + " / " + n + ";";
    } else {
      const bool min = u == "MIN";
      acc.name = (min ? "minVal_" : "maxVal_") + arg;
      const std::string p = prevMember(acc.name);
      acc.ordered = true;
      acc.reduce = "if (" + v + " != null && (" + p + " == null || order(" + v + ", " + p + ")" + (min ? " < " : " > ") +
                   "0)) " + p + " = " + v + ";";
    }
    // The same aggregate again (COUNT(1) beside COUNT(*)) is the same
    // member of the row, as a column named twice is on a find: a second
    // accumulator would add every document to it twice.
    const auto same = [&acc](const Accumulator& other) { return other.name == acc.name; };
    if (std::any_of(accumulators.begin(), accumulators.end(), same)) continue;
    initial[acc.name] = count ? json(0) : json(nullptr);
    for (const std::string& helper : acc.helpers) initial[helper] = 0;
    accumulators.push_back(std::move(acc));
  }
  doc["initial"] = std::move(initial);
  std::string reduce;
  std::string finalize;
  bool numbers = false;
  bool ordered = false;
  for (const Accumulator& acc : accumulators) {
    numbers = numbers || acc.numbers;
    ordered = ordered || acc.ordered;
  }
  if (numbers || ordered) reduce += std::string(kNumberFunction) + kCR;
  if (ordered) reduce += std::string(kOrderFunction) + kCR;
  for (const Accumulator& acc : accumulators) {
    reduce += acc.reduce + kCR;
    if (!acc.finalize.empty()) finalize += acc.finalize + kCR;
    for (const std::string& helper : acc.helpers) finalize += "delete " + prevMember(helper) + ";" + kCR;
  }
  if (!reduce.empty()) doc["reduce"] = markers.add("function(obj, prev) {" + std::string(kCR) + reduce + "}");
  if (!finalize.empty()) doc["finalize"] = markers.add("function(prev) {" + std::string(kCR) + finalize + "}");
  if (!query.empty()) doc["cond"] = query;
  return "";
}

// Without GROUP BY the aggregates make one row even over no document, as in
// SQL: the group command's rows, or else that row of counts 0 and nulls. On
// that one row ORDER BY changes nothing, and LIMIT keeps it or, with no row
// to give or one to skip, leaves none.
std::string singleRowText(const std::vector<Accumulator>& accumulators, const std::vector<std::string>& limit) {
  json row = json::object();
  for (const Accumulator& acc : accumulators) row[acc.name] = acc.count ? json(0) : json(nullptr);
  const bool none = !limit.empty() && (isZero(limit[0]) || (limit.size() > 1 && !isZero(limit[1])));
  return ".concat([" + row.dump(-1, ' ', false, json::error_handler_t::replace) + "]).slice(0, " + (none ? "0" : "1") +
         ")";
}

// The field of a column item (its alias already dropped).
std::string columnName(const std::string& item, const std::vector<Literal>& literals) {
  size_t index = 0;
  size_t length = 0;
  if (literalAt(item, 0, index, length) && literals[index].quote == '"') return trim(literals[index].value);
  if (holdsBlank(item)) return trim(restoreRaw(std::string_view(item).substr(0, item.find(' ')), literals));
  std::string name = restoreRaw(item, literals);
  replaceAll(name, "\"", "");
  return name;
}

std::string buildProjection(const std::vector<std::string>& cols, const std::vector<Literal>& literals) {
  if (cols.size() == 1 && cols.front() == "*") return "{}";
  json projection = json::object();
  bool withId = false;
  for (const std::string& item : cols) {
    const std::string name = columnName(item, literals);
    projection[name] = 1;
    withId = withId || lower(name) == "_id";
  }
  if (!withId) projection["_id"] = 0;
  return readableJsonLayout(projection, JsonNumberForm::general);
}

// The field an ORDER BY item sorts on; empty when it names none.
std::string orderName(const std::string& item, const std::vector<Literal>& literals) {
  std::string name;
  return fieldName(trim(std::string_view(item).substr(0, item.find(' '))), literals, name) ? name : std::string();
}

bool isDescending(const std::string& item) { return holdsBlank(item) && lower(item).find(" asc") == std::string::npos; }

std::string sortText(const std::vector<std::string>& items, const std::vector<Literal>& literals) {
  if (items.empty()) return "";
  std::string text;
  for (const std::string& item : items)
    text += shellName(orderName(item, literals)) + (isDescending(item) ? ": -1," : ": 1,");
  text.pop_back();
  return "sort({ " + trim(text) + " })";
}

std::string limitText(const std::vector<std::string>& items) {
  if (items.empty()) return "";
  if (items.size() == 1) return "limit(" + items[0] + ")";
  return "limit(" + items[0] + ").skip(" + items[1] + ")";
}

// The group command gives an array of rows, not a cursor: ORDER BY sorts it
// with a comparison of the grouped columns, null first as in a MongoDB sort,
// and LIMIT takes its slice (the first number the rows, the second the rows
// skipped, as on a find).
std::string groupRowsText(const std::vector<std::string>& orderBy, const std::vector<std::string>& limit,
                          const std::vector<Literal>& literals) {
  std::string text;
  if (!orderBy.empty()) {
    std::string compare;
    for (const std::string& item : orderBy) {
      std::string member(1, '[');
      member.append(jsonString(orderName(item, literals))).push_back(']');
      if (!compare.empty()) compare.append(" || ");
      if (isDescending(item)) compare.push_back('-');
      compare.append("order(x").append(member).append(", y").append(member).push_back(')');
    }
    text.append(".sort(function(x, y) {").append(kCR).append(kNumberFunction).append(kCR).append(kOrderFunction);
    text.append(kCR).append("return ").append(compare).append(";").append(kCR).append("})");
  }
  if (limit.size() > 1) text += ".slice(" + limit[1] + ")";
  if (!limit.empty()) text += ".slice(0, " + limit[0] + ")";
  return text;
}

}  // namespace

SqlToMongoResult convertSqlToMongo(const std::string& sql) {
  SqlToMongoResult result;
  auto fail = [&result](std::string message) {
    result.command.clear();
    result.message = std::move(message);
    return result;
  };
  if (trim(sql).empty()) return result;
  MaskedText masked = maskLiterals(sql);
  masked.text = trim(masked.text);
  if (!masked.text.empty() && masked.text.back() == ';') masked.text = trim(masked.text.substr(0, masked.text.size() - 1));
  masked.text = normalise(masked.text);
  const Statement s(masked.text);
  const std::vector<Literal>& literals = masked.literals;

  std::string kind;
  if (s.startsWith("select") && s.holds("from"))
    kind = "select";
  else if (s.startsWith("update") && s.holds("set"))
    kind = "update";
  else if (s.startsWith("delete") && s.holds("from"))
    kind = "delete";
  else
    return fail(kKindMessage);
  // A change statement acts on every match: clauses that would narrow a
  // select cannot narrow it.
  if (kind != "select" && (s.holds("group by") || s.holds("having") || s.holds("order by") || s.holds("limit")))
    return fail(kKindMessage);

  Clauses c;
  if (std::string message = splitSqlClauses(kind, s, c); !message.empty()) return fail(message);
  if (kind != "delete" && c.colList.empty()) return fail("No column list is specified.");
  if (c.tabList.empty()) return fail("No table name is specified.");
  if (c.tabList.size() > 1) return fail("More than one table is specified in the SQL statement.");
  if (kind == "select" && c.havingList.size() > 1) return fail("Invalid HAVING clause in the SQL statement.");
  // The group command has no filter on its groups: a HAVING dropped would
  // give groups that the statement leaves out.
  if (kind == "select" && !c.havingList.empty())
    return fail("HAVING clause is not supported: the MongoDB group command cannot filter the groups.");
  if (kind == "select" && c.limitList.size() > 2) return fail("Invalid LIMIT clause in the SQL statement.");

  ConditionNode tree;
  bool hasWhere = false;
  if (std::string message = whereClauseToTree(masked, tree, hasWhere); !message.empty()) return fail(message);
  // A quote left open takes the rest of the statement as its text: a WHERE
  // behind it would be lost, and an UPDATE would reach every document.
  if (std::any_of(literals.begin(), literals.end(), [](const Literal& lit) { return !lit.closed; }))
    return fail("Quote character expected: a quoted text or name of the SQL statement is not closed.");

  bool distinct = false;
  if (kind == "select" && checkColumnList(c.colList, distinct, literals))
    return fail("Invalid column list clause in the SQL statement. AS keyword is not found for column alias.");
  if (kind == "update" && checkUpdateItems(c.colList))
    return fail("Invalid column list clause in the SQL UPDATE statement.");
  const std::string table = restoreRaw(c.tabList.front(), literals);
  // No collection name holds "$": "$cmd" would run a command.
  if (anyHoldsBlank(c.tabList) || !isPlainName(table) || table.find('$') != std::string::npos)
    return fail("Invalid table list clause in the SQL statement.");
  if (kind == "select") {
    if (anyHoldsBlank(c.groupByList)) return fail("Invalid GROUP BY clause in the SQL statement.");
    if (checkOrderBy(c.orderByList)) return fail("Invalid ORDER BY clause in the SQL statement.");
    if (checkLimit(c.limitList)) return fail("Invalid LIMIT clause in the SQL statement.");
    // The shell reads a number with a leading zero as octal: 010 is 8.
    for (std::string& item : c.limitList) item.erase(0, std::min(item.find_first_not_of('0'), item.size() - 1));
  }
  std::vector<std::string> aggregates;
  std::vector<std::string> keys;  // the fields of the GROUP BY items
  if (kind == "select") {
    moveAggregates(c.colList, aggregates);
    const auto& cols = c.colList;
    const auto& groups = c.groupByList;
    if (!groups.empty() && !cols.empty()) {
      bool fits = groups.size() == cols.size();
      for (size_t i = 0; fits && i < cols.size(); ++i) {
        const std::string col = lower(restoreRaw(cols[i], literals));
        bool found = false;
        for (const std::string& g : groups) found = found || lower(restoreRaw(g, literals)).find(col) != std::string::npos;
        fits = found;
      }
      if (!fits) return fail("Invalid GROUP BY clause or aggregation column list. ");
    }
    if (groups.empty() && !cols.empty() && !aggregates.empty())
      return fail("GROUP BY clause is not specified for aggregate functions in the SQL statement.");
    if (!groups.empty() && cols.empty() && !aggregates.empty())
      return fail("No GROUP BY columns are specified in SELECT clause.");
    if (!groups.empty() && aggregates.empty()) return fail("No group functions are specified for GROUP BY SQL statement.");
    // The distinct command gives every value, unsorted.
    if (distinct && aggregates.empty() && (!c.orderByList.empty() || !c.limitList.empty()))
      return fail("ORDER BY and LIMIT are not supported with SELECT DISTINCT: the MongoDB distinct command returns "
                  "every distinct value, unsorted.");
    // "*" stands alone: with other columns or after DISTINCT it would be
    // taken for a field named "*".
    for (const std::string& item : cols) {
      std::string name;
      if (item == "*" ? cols.size() > 1 || distinct : !fieldName(item, literals, name))
        return fail(kColumnName);
      if (item != "*" && hasDollarPart(name)) return fail(kDollarName);
    }
    for (const std::string& item : groups) {
      std::string name;
      if (!fieldName(item, literals, name)) return fail("Invalid GROUP BY clause in the SQL statement.");
      if (hasDollarPart(name)) return fail(kDollarName);
      keys.push_back(name);
    }
    for (const std::string& item : c.orderByList) {
      const std::string name = orderName(item, literals);
      if (name.empty()) return fail("Invalid ORDER BY clause in the SQL statement.");
      if (hasDollarPart(name)) return fail(kDollarName);
      if (!groups.empty() && std::find(keys.begin(), keys.end(), name) == keys.end())
        return fail("Invalid ORDER BY clause: after GROUP BY the rows can be ordered by the grouped columns only.");
    }
    // A find's limit(0) sets no limit at all.
    if (aggregates.empty() && groups.empty() && !c.limitList.empty() && isZero(c.limitList.front()))
      return fail("LIMIT 0 is not supported: the MongoDB limit(0) returns every document.");
    // The shell sends a find's limit and skip as 32-bit integers, wrapping a
    // larger number round: 4294967297 would be 1, and 2147483648 a negative
    // limit, which gives one batch only.
    if (aggregates.empty() && groups.empty())
      for (const std::string& item : c.limitList)
        if (beyond32Bits(item))
          return fail("LIMIT beyond 2147483647 is not supported: the MongoDB shell takes a 32-bit limit and skip.");
  }
  std::string set;
  if (kind == "update") {
    set = buildUpdateSet(c.colList, literals);
    if (set.find("$ERROR$") != std::string::npos) {
      replaceAll(set, "$ERROR$", "");
      return fail(set);
    }
  }

  ShellMarkers markers(sql);
  const json query = whereTreeToJson(tree, literals, markers);
  std::string queryText = readableJsonLayout(query, JsonNumberForm::general);
  markers.apply(queryText);
  const std::string head = "db." + table;
  std::string sort = kind == "select" ? sortText(c.orderByList, literals) : "";
  std::string limit = kind == "select" ? limitText(c.limitList) : "";
  if (!sort.empty()) sort = "." + sort;
  if (!limit.empty()) limit = "." + limit;

  if (kind == "select" && (!c.groupByList.empty() || !aggregates.empty())) {
    json doc;
    std::vector<Accumulator> accumulators;
    if (std::string message =
            buildGroupDocument(keys, aggregates, query, literals, markers, doc, accumulators);
        !message.empty())
      return fail(message);
    std::string text = readableJsonLayout(doc, JsonNumberForm::general);
    markers.apply(text);
    const std::string rows = c.groupByList.empty() ? singleRowText(accumulators, c.limitList)
                                                   : groupRowsText(c.orderByList, c.limitList, literals);
    result.command = head + ".group" + "( " + kCR + text + kCR + ")" + rows + ";";
  } else if (kind == "select" && distinct) {
    const std::string column = columnName(c.colList.front(), literals);
    result.command = head + ".distinct( " + jsonString(column) + ", " + kCR + queryText + kCR + ");";
  } else if (kind == "select") {
    result.command = head + ".find" + "( " + kCR + queryText + "," + kCR + buildProjection(c.colList, literals) + kCR +
                     ")" + sort + limit + ";";
  } else if (kind == "update") {
    result.command = head + ".update" + "( " + kCR + queryText + "," + kCR + set + "," + kCR + "{ multi: true }" + kCR +
                     ");";
  } else {
    result.command = head + ".remove" + "( " + kCR + queryText + kCR + ");";
  }
  (void)hasWhere;
  // U+2028 and U+2029 end a line in the shell's older JavaScript engines,
  // also inside a string: written as escapes they stay the same characters.
  replaceAll(result.command, "\xE2\x80\xA8", "\\u2028");
  replaceAll(result.command, "\xE2\x80\xA9", "\\u2029");
  return result;
}
