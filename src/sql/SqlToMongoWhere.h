#pragma once

// The WHERE clause of the SQL-to-MongoDB translator: the clause is cut out of
// the normalised statement, checked by the SQL parser, read into a condition
// tree, and the tree becomes the MongoDB query document.

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "sql/SqlToMongoText.h"

namespace sqltomongo {

// Shell code that a document stands for where a string stands in it (an
// ObjectId call, a regular expression): each piece gets a marker string that
// the statement cannot hold, and `apply` puts the code in place of the
// marker's JSON string in the written text.
class ShellMarkers {
 public:
  explicit ShellMarkers(std::string_view statement);
  std::string add(std::string code);
  void apply(std::string& written) const;

 private:
  std::string prefix_;
  std::vector<std::string> codes_;
};

struct WhereToken {
  enum Kind { word, quoted, op, leftParen, rightParen, comma } kind = word;
  std::string text;     // the word or operator as written
  size_t literal = 0;   // the literal's number
};

struct ConditionNode {
  enum Kind { root, group, condition, connective, negation } kind = root;
  std::string text;  // "WHERE", "AND" / "OR", or the field of a condition
  // A condition: "=", "<>", "<", ">", "<=", ">=", "in", "not in", "like",
  // "not like", "is null", "is not null", and its values.
  std::string op;
  std::vector<WhereToken> values;
  std::vector<std::unique_ptr<ConditionNode>> children;
};

// Empties the tree and fills it from the WHERE clause of the normalised
// statement; no clause leaves it empty (no root children, `found` false).
// Returns "" or "Invalid WHERE clause.".
std::string whereClauseToTree(const MaskedText& statement, ConditionNode& tree, bool& found);

// The query document of the tree; an empty object for an empty tree.
nlohmann::ordered_json whereTreeToJson(const ConditionNode& tree, const std::vector<Literal>& literals,
                                       ShellMarkers& markers);

// The JSON number of a number text: an integer with all its digits when it
// has neither point nor exponent and fits, else a double; the text itself
// when it is beyond the range of a double.
nlohmann::ordered_json numberValue(const std::string& text);

// The shell code of an integer that the shell cannot read as a bare number:
// beyond 2^53 a double loses digits, so it is NumberLong("digits"). Empty for
// any other value.
std::string longNumberCode(const nlohmann::ordered_json& number);

}  // namespace sqltomongo
