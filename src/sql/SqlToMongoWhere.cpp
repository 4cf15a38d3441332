#include "sql/SqlToMongoWhere.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "sql/SQLParser.h"

namespace sqltomongo {

namespace {

const char* const kInvalidWhere = "Invalid WHERE clause.";
const char* const kNullComparison =
    "Invalid WHERE clause: a comparison with NULL is never true in SQL. Use IS NULL or IS NOT NULL.";
const char* const kColumnComparison =
    "Invalid WHERE clause: a column can be compared only with a number or a quoted text, not with another column.";
const char* const kDollarField = "Invalid WHERE clause: a field name may not start with \"$\".";
const char* const kNumberRange = "Invalid WHERE clause: a number is beyond the range of a double.";
constexpr int kMaxDepth = 256;

bool isWord(const std::vector<WhereToken>& t, size_t i, std::string_view word) {
  return i < t.size() && t[i].kind == WhereToken::word && lower(t[i].text) == word;
}

std::vector<WhereToken> tokenize(std::string_view clause) {
  std::vector<WhereToken> out;
  auto isOpChar = [](char c) { return c == '<' || c == '>' || c == '=' || c == '!'; };
  size_t i = 0;
  while (i < clause.size()) {
    const char c = clause[i];
    size_t index = 0;
    size_t length = 0;
    if (c == ' ') {
      ++i;
    } else if (literalAt(clause, i, index, length)) {
      out.push_back({WhereToken::quoted, std::string(clause.substr(i, length)), index});
      i += length;
    } else if (c == '(' || c == ')' || c == ',') {
      out.push_back({c == '(' ? WhereToken::leftParen : c == ')' ? WhereToken::rightParen : WhereToken::comma,
                     std::string(1, c), 0});
      ++i;
    } else if (isOpChar(c)) {
      size_t j = i;
      while (j < clause.size() && isOpChar(clause[j])) ++j;
      out.push_back({WhereToken::op, std::string(clause.substr(i, j - i)), 0});
      i = j;
    } else {
      size_t j = i;
      while (j < clause.size() && clause[j] != ' ' && clause[j] != '(' && clause[j] != ')' && clause[j] != ',' &&
             clause[j] != kLiteralStart && !isOpChar(clause[j]))
        ++j;
      if (j == i) ++j;
      out.push_back({WhereToken::word, std::string(clause.substr(i, j - i)), 0});
      i = j;
    }
  }
  return out;
}

bool isFieldToken(const WhereToken& t, const std::vector<Literal>& literals) {
  if (t.kind == WhereToken::quoted) {
    const std::string& name = literals[t.literal].value;
    return !name.empty() && !hasDollarPart(name);
  }
  if (t.kind != WhereToken::word || !isPlainName(t.text) || hasDollarPart(t.text)) return false;
  const std::string w = lower(t.text);
  return w != "not" && w != "and" && w != "or" && w != "null" && w != "is" && w != "in" && w != "like" &&
         w != "between";
}

bool isValueToken(const WhereToken& t) {
  if (t.kind == WhereToken::quoted) return true;
  if (t.kind != WhereToken::word) return false;
  const std::string w = lower(t.text);
  if (w == "and" || w == "or" || w == "not") return false;
  return isNumberText(t.text) || isPlainName(t.text);
}

// "x between a and b" becomes "x >= a and x <= b"; "x not between a and b"
// and "not x between a and b" become "not ( x >= a and x <= b )".
bool expandBetween(std::vector<WhereToken>& t) {
  for (size_t i = 0; i < t.size(); ++i) {
    if (!isWord(t, i, "between")) continue;
    if (i == 0 || !isWord(t, i + 2, "and") || i + 3 >= t.size()) return false;
    size_t first = i - 1;
    bool negated = false;
    if (isWord(t, first, "not")) {
      if (first == 0) return false;
      --first;
      negated = true;
    } else if (first > 0 && isWord(t, first - 1, "not")) {
      --first;
      negated = true;
    }
    const WhereToken column = t[i - 1 - (isWord(t, i - 1, "not") ? 1 : 0)];
    const WhereToken low = t[i + 1];
    const WhereToken high = t[i + 3];
    std::vector<WhereToken> with;
    if (negated) {
      with.push_back({WhereToken::word, "not", 0});
      with.push_back({WhereToken::leftParen, "(", 0});
    }
    with.push_back(column);
    with.push_back({WhereToken::op, ">=", 0});
    with.push_back(low);
    with.push_back({WhereToken::word, "and", 0});
    with.push_back(column);
    with.push_back({WhereToken::op, "<=", 0});
    with.push_back(high);
    if (negated) with.push_back({WhereToken::rightParen, ")", 0});
    t.erase(t.begin() + static_cast<std::ptrdiff_t>(first), t.begin() + static_cast<std::ptrdiff_t>(i + 4));
    t.insert(t.begin() + static_cast<std::ptrdiff_t>(first), with.begin(), with.end());
    i = first + with.size() - 1;
  }
  return true;
}

class ClauseReader {
 public:
  ClauseReader(const std::vector<WhereToken>& tokens, const std::vector<Literal>& literals)
      : t_(tokens), literals_(literals) {}

  bool read(ConditionNode& root) {
    if (!sequence(root, 0)) return false;
    return pos_ == t_.size() && !root.children.empty();
  }

  // Why the clause was refused when it is a clause that cannot mean the
  // same in a MongoDB query; empty for a plain syntax fault.
  const std::string& refusal() const { return refusal_; }

 private:
  bool sequence(ConditionNode& node, int depth) {
    for (;;) {
      auto item = std::make_unique<ConditionNode>();
      if (!readItem(*item, depth)) return false;
      node.children.push_back(std::move(item));
      if (isWord(t_, pos_, "and") || isWord(t_, pos_, "or")) {
        auto conn = std::make_unique<ConditionNode>();
        conn->kind = ConditionNode::connective;
        conn->text = upper(t_[pos_].text);
        node.children.push_back(std::move(conn));
        ++pos_;
        continue;
      }
      return true;
    }
  }

  bool readItem(ConditionNode& node, int depth) {
    if (depth > kMaxDepth || pos_ >= t_.size()) return false;
    if (isWord(t_, pos_, "not")) {
      ++pos_;
      node.kind = ConditionNode::negation;
      node.text = "NOT";
      auto inner = std::make_unique<ConditionNode>();
      if (!readItem(*inner, depth + 1)) return false;
      node.children.push_back(std::move(inner));
      return true;
    }
    if (t_[pos_].kind == WhereToken::leftParen) {
      ++pos_;
      node.kind = ConditionNode::group;
      if (!sequence(node, depth + 1)) return false;
      if (pos_ >= t_.size() || t_[pos_].kind != WhereToken::rightParen) return false;
      ++pos_;
      return true;
    }
    return readCondition(node);
  }

  bool readCondition(ConditionNode& node) {
    if (!isFieldToken(t_[pos_], literals_)) {
      if (t_[pos_].kind == WhereToken::quoted && hasDollarPart(literals_[t_[pos_].literal].value))
        refusal_ = kDollarField;
      return false;
    }
    node.kind = ConditionNode::condition;
    node.text = t_[pos_].kind == WhereToken::quoted ? literals_[t_[pos_].literal].value : t_[pos_].text;
    ++pos_;
    if (pos_ >= t_.size()) return false;
    const WhereToken& next = t_[pos_];
    if (next.kind == WhereToken::op) {
      static const char* const ops[] = {"=", "<>", "<", ">", "<=", ">="};
      bool known = false;
      for (const char* op : ops) known = known || next.text == op;
      if (!known) return false;
      node.op = next.text;
      ++pos_;
      return readValue(node);
    }
    if (isWord(t_, pos_, "is")) {
      ++pos_;
      node.op = "is null";
      if (isWord(t_, pos_, "not")) {
        ++pos_;
        node.op = "is not null";
      }
      if (!isWord(t_, pos_, "null")) return false;
      ++pos_;
      return true;
    }
    std::string negation;
    if (isWord(t_, pos_, "not")) {
      ++pos_;
      negation = "not ";
    }
    if (isWord(t_, pos_, "like")) {
      ++pos_;
      node.op = negation + "like";
      return readValue(node);
    }
    if (isWord(t_, pos_, "in")) {
      ++pos_;
      node.op = negation + "in";
      if (pos_ >= t_.size() || t_[pos_].kind != WhereToken::leftParen) return false;
      ++pos_;
      for (;;) {
        if (!readValue(node)) return false;
        if (pos_ < t_.size() && t_[pos_].kind == WhereToken::comma) {
          ++pos_;
          continue;
        }
        break;
      }
      if (pos_ >= t_.size() || t_[pos_].kind != WhereToken::rightParen) return false;
      ++pos_;
      return true;
    }
    return false;
  }

  // A number or a quoted text. NULL compares as unknown in SQL, and a
  // query document can compare a field with a constant only: both refused.
  bool readValue(ConditionNode& node) {
    if (pos_ >= t_.size() || !isValueToken(t_[pos_])) return false;
    const WhereToken& t = t_[pos_];
    if (t.kind == WhereToken::word && !isNumberText(t.text)) {
      // A word that stands alone as the value (not the start of a subquery).
      const bool alone = pos_ + 1 == t_.size() || t_[pos_ + 1].kind == WhereToken::rightParen ||
                         t_[pos_ + 1].kind == WhereToken::comma || isWord(t_, pos_ + 1, "and") ||
                         isWord(t_, pos_ + 1, "or");
      if (alone) refusal_ = lower(t.text) == "null" ? kNullComparison : kColumnComparison;
      return false;
    }
    node.values.push_back(t_[pos_++]);
    return true;
  }

  const std::vector<WhereToken>& t_;
  const std::vector<Literal>& literals_;
  size_t pos_ = 0;
  std::string refusal_;
};

bool isObjectIdText(const std::string& text) {
  if (text.size() != 24) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// The shell regular expression of an SQL LIKE pattern: "%" any run of
// characters, "_" one character, line breaks included; anchored at each end
// without "%". The end is "no character follows": a "$" would also match
// before a last line break on the server. A slash and the quotes are written
// as hexadecimal escapes: the query runner drops "//" comments from the code
// outside quoted texts, and "\//" (a slash at the end of the pattern) or a
// lone quote would have it cut the expression.
std::string likeRegex(const std::string& pattern) {
  if (pattern.find_first_not_of('%') == std::string::npos && !pattern.empty()) return "/(?:)/";
  size_t b = 0;
  size_t e = pattern.size();
  while (b < e && pattern[b] == '%') ++b;
  while (e > b && pattern[e - 1] == '%') --e;
  std::string body;
  if (b == 0) body += '^';
  for (size_t i = b; i < e; ++i) {
    const char c = pattern[i];
    if (c == '%') {
      body += "[\\s\\S]*";
    } else if (c == '_') {
      body += "[\\s\\S]";
    } else if (c == '\n') {
      body += "\\n";
    } else if (c == '\r') {
      body += "\\r";
    } else if (c == '/' || c == '\'' || c == '"') {
      body += c == '/' ? "\\x2F" : c == '\'' ? "\\x27" : "\\x22";
    } else if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) {
      body += '\\';
      body += c;
    } else if (c == '\xE2' && i + 2 < e && pattern[i + 1] == '\x80' &&
               (pattern[i + 2] == '\xA8' || pattern[i + 2] == '\xA9')) {
      body += pattern[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      body += c;
    }
  }
  if (e == pattern.size()) body += "(?![\\s\\S])";
  if (body.empty()) body = "(?:)";
  return "/" + body + "/";
}

}  // namespace

ShellMarkers::ShellMarkers(std::string_view statement) {
  for (int n = 0;; ++n) {
    prefix_ = "$rudo" + std::to_string(n) + "$";
    if (statement.find(prefix_) == std::string_view::npos) break;
  }
}

std::string ShellMarkers::add(std::string code) {
  codes_.push_back(std::move(code));
  return prefix_ + std::to_string(codes_.size() - 1) + "$";
}

void ShellMarkers::apply(std::string& written) const {
  for (size_t i = 0; i < codes_.size(); ++i)
    replaceAll(written, "\"" + prefix_ + std::to_string(i) + "$\"", codes_[i]);
}

nlohmann::ordered_json numberValue(const std::string& text) {
  std::string_view digits = text;
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (digits.find_first_of(".eE") == std::string_view::npos) {
    std::int64_t n = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (r.ec == std::errc() && r.ptr == digits.data() + digits.size()) return n;
  }
  double d = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), d);
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return text;
  return d;
}

std::string longNumberCode(const nlohmann::ordered_json& number) {
  constexpr std::int64_t exact = std::int64_t(1) << 53;
  if (!number.is_number_integer()) return "";
  if (number.is_number_unsigned()) {
    const auto n = number.get<std::uint64_t>();
    return n <= static_cast<std::uint64_t>(exact) ? "" : "NumberLong(\"" + std::to_string(n) + "\")";
  }
  const auto n = number.get<std::int64_t>();
  return n >= -exact && n <= exact ? "" : "NumberLong(\"" + std::to_string(n) + "\")";
}

namespace {

// The clause as the SQL parser checks it. The parser reads an integer into
// 64 bits and refuses a longer one, which the translator takes as a double,
// as SQL does: such an integer reaches the parser as 0.
std::string clauseForParser(std::string_view clause, const std::vector<Literal>& literals) {
  std::string out;
  size_t i = 0;
  while (i < clause.size()) {
    size_t index = 0;
    size_t length = 0;
    if (literalAt(clause, i, index, length)) {
      out.append(clause.substr(i, length));
      i += length;
      continue;
    }
    const bool digit = clause[i] >= '0' && clause[i] <= '9';
    if (!digit || (i > 0 && isWordChar(clause[i - 1]))) {
      out += clause[i++];
      continue;
    }
    size_t end = i;
    while (end < clause.size() && clause[end] >= '0' && clause[end] <= '9') ++end;
    std::int64_t n = 0;
    const bool wide = (end == clause.size() || !isWordChar(clause[end])) &&
                      std::from_chars(clause.data() + i, clause.data() + end, n).ec == std::errc::result_out_of_range;
    out.append(wide ? std::string_view("0") : clause.substr(i, end - i));
    i = end;
  }
  return restoreSingleQuoted(out, literals);
}

}  // namespace

std::string whereClauseToTree(const MaskedText& statement, ConditionNode& tree, bool& found) {
  tree = ConditionNode();
  tree.text = "WHERE";
  found = false;
  const std::string lowered = lower(statement.text);
  const size_t where = findWord(lowered, "where");
  if (where == std::string::npos) return "";
  found = true;
  std::string clause = trim(std::string_view(statement.text).substr(where + 5));
  const std::string lowClause = lower(clause);
  for (const char* end : {"group by", "having", "order by", "limit"}) {
    const size_t p = findWord(lowClause, end);
    if (p != std::string::npos) {
      clause = trim(std::string_view(clause).substr(0, p));
      break;
    }
  }
  std::vector<WhereToken> tokens = tokenize(clause);
  // The parser checks the clause as SQL; its tree is not used. A name with
  // "$" is not SQL either: the refusal says why.
  try {
    TSqlParser parser;
    parser.ParseSql("select * from test where " + clauseForParser(clause, statement.literals));
  } catch (...) {
    for (const WhereToken& t : tokens)
      if (t.kind == WhereToken::word && hasDollarPart(t.text)) return kDollarField;
    return kInvalidWhere;
  }
  if (!expandBetween(tokens)) return kInvalidWhere;
  // A number that no double holds would turn into a text.
  for (const WhereToken& t : tokens)
    if (t.kind == WhereToken::word && isNumberText(t.text) && numberValue(t.text).is_string()) return kNumberRange;
  ClauseReader reader(tokens, statement.literals);
  if (!reader.read(tree)) {
    tree.children.clear();
    return reader.refusal().empty() ? kInvalidWhere : reader.refusal();
  }
  return "";
}

namespace {

// A regular expression part that matches the decimal texts holding `number`
// (any sign, leading and trailing zeros), as SQL reads a text compared with
// a number; empty for a number no text of that form holds.
std::string numberTextPattern(const nlohmann::ordered_json& number) {
  std::string digits;
  bool negative = false;
  if (number.is_number_unsigned()) {
    digits = std::to_string(number.get<std::uint64_t>());
  } else if (number.is_number_integer()) {
    const auto n = number.get<std::int64_t>();
    negative = n < 0;
    digits = std::to_string(negative ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n));
  } else if (number.is_number()) {
    const double d = number.get<double>();
    if (!std::isfinite(d)) return "";
    negative = d < 0;
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(d), std::chars_format::fixed);
    if (r.ec != std::errc()) return "";
    digits.assign(buffer, r.ptr);
  } else {
    return "";
  }
  const size_t point = digits.find('.');
  const std::string whole = digits.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : digits.substr(point + 1);
  std::string pattern = whole == "0" && fraction.empty() ? "[+-]?" : negative ? "-" : "\\+?";
  pattern += "0*";
  if (whole != "0") pattern += whole;
  if (fraction.empty()) pattern += "(?:\\.0*)?";
  else pattern += "\\." + fraction + "0*";
  return pattern;
}

}  // namespace

namespace {

nlohmann::ordered_json tokenValue(const WhereToken& t, const std::vector<Literal>& literals) {
  if (t.kind == WhereToken::quoted) return literals[t.literal].value;
  if (isNumberText(t.text)) return numberValue(t.text);
  return t.text;
}

// A condition is true, false or, on a null or missing field, unknown; a
// document matches the query where the clause is true. `negated` asks for
// the documents where the condition is false, so a NOT leaves out the
// unknown ones as SQL does: every operator has its own false form, each
// requiring a value in the field. Where a query cannot mean exactly what the
// SQL means, the false forms match fewer documents, never more, so that a
// DELETE or UPDATE never reaches a document the SQL keeps.
//
// A field holding an array matches a condition when one of its elements
// does; the false forms then ask that none does, so that a negated
// condition never reaches a document that the condition itself selects.
nlohmann::ordered_json conditionJson(const ConditionNode& c, bool negated, const std::vector<Literal>& literals,
                                     ShellMarkers& markers) {
  using json = nlohmann::ordered_json;
  json operand;
  const std::string& op = c.op;
  const bool onId = lower(c.text) == "_id";
  auto idText = [&](const WhereToken& v) {
    return onId && v.kind == WhereToken::quoted && isObjectIdText(literals[v.literal].value);
  };
  // Under every operator and in every list, a 24-hex text compared with
  // _id stands for the ObjectId.
  auto value = [&](const WhereToken& v) -> json {
    if (idText(v)) return markers.add("ObjectId(\"" + literals[v.literal].value + "\")");
    json plain = tokenValue(v, literals);
    if (v.kind == WhereToken::word) {
      if (std::string code = longNumberCode(plain); !code.empty()) return markers.add(std::move(code));
    }
    return plain;
  };
  // The false form of "=" and "in": a value and none of the listed ones.
  // A listed value also keeps the documents holding what SQL may take for
  // the same value: a 24-hex text the ObjectId with those digits (and, on
  // _id, the text itself), a text that reads as a number that number, and a
  // number the texts that read as it (a text in exponent form, which no
  // pattern lists exactly, is kept whatever its number).
  auto noneOf = [&](const std::vector<WhereToken>& values) {
    json list = json::array();
    std::string numberTexts;
    for (const WhereToken& v : values) {
      list.push_back(value(v));
      if (v.kind == WhereToken::word && isNumberText(v.text)) {
        if (std::string p = numberTextPattern(numberValue(v.text)); !p.empty())
          numberTexts += (numberTexts.empty() ? "" : "|") + p;
      }
      if (v.kind != WhereToken::quoted) continue;
      const std::string& text = literals[v.literal].value;
      if (isObjectIdText(text))
        list.push_back(idText(v) ? json(text) : json(markers.add("ObjectId(\"" + text + "\")")));
      const std::string digits = trim(text);
      if (!isNumberText(digits)) continue;
      const json number = numberValue(digits);
      if (number.is_string()) continue;  // beyond a double's range: no field holds it
      std::string code = longNumberCode(number);
      list.push_back(code.empty() ? number : json(markers.add(std::move(code))));
    }
    list.push_back(nullptr);
    json operand = json::object({{"$nin", std::move(list)}});
    if (!numberTexts.empty())
      operand["$not"] = markers.add("/^[\\x00-\\x20]*(?:" + numberTexts +
                                    "|[+-]?(?:\\d+\\.?\\d*|\\.\\d+)[eE][+-]?\\d+)[\\x00-\\x20]*$/");
    return operand;
  };
  const bool in = op == "in" || op == "not in";
  const bool like = op == "like" || op == "not like";
  // The positive operators; "<>", "not in" and "not like" are the false
  // forms of "=", "in" and "like".
  const bool positive = !(op == "<>" || op == "not in" || op == "not like" || op == "is not null");
  const bool wantTrue = positive != negated;
  if (op == "=" || op == "<>") {
    operand = wantTrue ? value(c.values.front()) : noneOf(c.values);
  } else if (op == "is null" || op == "is not null") {
    operand = wantTrue ? json(nullptr) : json::object({{"$ne", nullptr}});
  } else if (in) {
    if (wantTrue) {
      json list = json::array();
      for (const WhereToken& v : c.values) list.push_back(value(v));
      operand = json::object({{"$in", std::move(list)}});
    } else {
      operand = noneOf(c.values);
    }
  } else if (like) {
    // A pattern matches texts only. Its false form asks for a text too: a
    // number never matches the regular expression, though SQL would compare
    // its digits. The type is given by its number (2, a text): servers
    // before 3.2 know no type names and would refuse the command.
    const WhereToken& v = c.values.front();
    const std::string pattern = v.kind == WhereToken::quoted ? literals[v.literal].value : v.text;
    json regex = markers.add(likeRegex(pattern));
    operand = wantTrue ? regex : json::object({{"$type", 2}, {"$not", regex}});
  } else {
    // An order comparison is false where the opposite one is true, and no
    // element of an array makes it true: {"$lte": 10} alone would also
    // reach the array [5, 20] that "> 10" selects.
    static const char* const names[][3] = {
        {">=", "$gte", "$lt"}, {"<=", "$lte", "$gt"}, {"<", "$lt", "$gte"}, {">", "$gt", "$lte"}};
    const char* name = "";
    const char* positiveName = "";
    for (const auto& n : names)
      if (op == n[0]) {
        name = negated ? n[2] : n[1];
        positiveName = n[1];
      }
    const json bound = value(c.values.front());
    operand = json::object({{name, bound}});
    if (negated) operand["$not"] = json::object({{positiveName, bound}});
  }
  return json::object({{c.text, std::move(operand)}});
}

nlohmann::ordered_json nodeJson(const ConditionNode& node, bool negated, const std::vector<Literal>& literals,
                                ShellMarkers& markers);

// A sequence of conditions joined by AND and OR: one connective keeps one
// flat list; a mix becomes an OR of the runs joined by AND. Negated, the
// connectives swap (an AND of the runs, each an OR of its negated items).
nlohmann::ordered_json sequenceJson(const ConditionNode& node, bool negated, const std::vector<Literal>& literals,
                                    ShellMarkers& markers) {
  using json = nlohmann::ordered_json;
  std::vector<std::vector<const ConditionNode*>> runs(1);
  for (const auto& child : node.children) {
    if (child->kind == ConditionNode::connective) {
      if (child->text == "OR") runs.emplace_back();
      continue;
    }
    runs.back().push_back(child.get());
  }
  const char* const inner = negated ? "$or" : "$and";
  const char* const outer = negated ? "$and" : "$or";
  auto runJson = [&](const std::vector<const ConditionNode*>& items) {
    if (items.size() == 1) return nodeJson(*items[0], negated, literals, markers);
    json list = json::array();
    for (const ConditionNode* item : items) list.push_back(nodeJson(*item, negated, literals, markers));
    return json::object({{inner, std::move(list)}});
  };
  if (runs.size() == 1) return runJson(runs[0]);
  json list = json::array();
  for (const auto& run : runs) list.push_back(runJson(run));
  return json::object({{outer, std::move(list)}});
}

nlohmann::ordered_json nodeJson(const ConditionNode& node, bool negated, const std::vector<Literal>& literals,
                                ShellMarkers& markers) {
  switch (node.kind) {
    case ConditionNode::condition:
      return conditionJson(node, negated, literals, markers);
    case ConditionNode::negation:
      return nodeJson(*node.children.front(), !negated, literals, markers);
    default:
      return sequenceJson(node, negated, literals, markers);
  }
}

}  // namespace

nlohmann::ordered_json whereTreeToJson(const ConditionNode& tree, const std::vector<Literal>& literals,
                                       ShellMarkers& markers) {
  if (tree.children.empty()) return nlohmann::ordered_json::object();
  return nodeJson(tree, false, literals, markers);
}

}  // namespace sqltomongo
