/*
 * Runs SQL texts through the parser and checks either the shape of the resulting tree or the exact
 * error message. Tree tests call parse(), keep the returned root in a local variable and walk down
 * from it with as<> and the small accessors below, which hand out references into that tree. Error
 * tests compare errorOf() with the expected message, where an empty string stands for an accepted
 * text and the prefix "lexer:" for an error raised while reading tokens. A few productions are
 * called directly through a derived parser, and the last test checks the limits on nesting and
 * length.
 */
#include "sql/SQLParser.h"
#include "SqlParseSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using sqltest::as;
using sqltest::errorOf;
using sqltest::parse;

const std::string kWhere = "select * from test where ";

// The SELECT block of a single SELECT statement.
const TSqlQueryExpression& specOf(const std::unique_ptr<ASqlStatement>& statement) {
  // The result points into the tree that the statement owns, so the statement has to stay in a
  // local variable for as long as the reference is used. A UNION at the top has another node type
  // and does not fit here.
  return as<TSqlQueryExpression>(as<TSqlSelectStatement>(statement).FQueryExpr);
}

// The WHERE condition of "select * from test where <clause>".
const ASqlSearchCondition& whereOf(const std::unique_ptr<ASqlStatement>& statement) {
  // Neither pointer is checked, so the text needs both a FROM and a WHERE: "select 1" has a null
  // FTableExpr.
  return *specOf(statement).FTableExpr->FWhere;
}

// The value of the first select item of "select <value>".
const std::unique_ptr<ASqlValueExpression>& firstItemOf(const std::unique_ptr<ASqlStatement>& statement) {
  // "select *" leaves the list empty, and at(0) then throws instead of reading past the end.
  return specOf(statement).FSelectList->FList.at(0)->FValueExpr;
}

// The element of a row value constructor holding one value.
const std::unique_ptr<ASqlValueExpression>& element(const std::unique_ptr<ASqlValueExpression>& row) {
  // Only a single value sits in FRowElement. A row such as (1, 2) fills FRowElements and a
  // subquery fills FRowSubQuery, with FRowElement null for the former.
  return as<TSqlRowValueConstructor>(row).FRowElement;
}

// A qualified name comes back as one string with its parts joined by periods, for example "s.t.a".
std::string columnName(const std::unique_ptr<ASqlValueExpression>& value) {
  return as<TSqlColumnReference>(value).FColumnName;
}

struct ClauseCase {
  std::string clause;
  std::string error;  // "" for accepted
};

class SqlWhereClause : public ::testing::TestWithParam<ClauseCase> {};

// Each clause runs as a test of its own, so one failure does not hide the others.
TEST_P(SqlWhereClause, AcceptedOrRejectedWithItsMessage) {
  EXPECT_EQ(errorOf(kWhere + GetParam().clause), GetParam().error) << GetParam().clause;
}

const char* const kAccepted = "";

// A comparison does not chain: in "a = b = c" the second sign is left over and reported. "a == 1"
// and "a < > 1" fail earlier, because a row value must follow the first sign, and "a != 1" because
// "!" starts no operator. In "a BETWEEN 1 AND 5 AND b = 3" the first AND belongs to BETWEEN and
// the second joins two conditions. IS TRUE needs a complete condition before it, as in "a = 1 IS
// TRUE", whereas IS NULL needs a bare value.
INSTANTIATE_TEST_SUITE_P(
    Clauses, SqlWhereClause,
    ::testing::Values(
        ClauseCase{"a = 1", kAccepted}, ClauseCase{"a <> 'x' AND b >= 1.5", kAccepted},
        ClauseCase{"a = 1 OR b = 2 AND c = 3", kAccepted},
        ClauseCase{"(a = 1 OR b = 2) AND NOT c = 3", kAccepted}, ClauseCase{"NOT NOT a = 1", kAccepted},
        ClauseCase{"a IN (1, 2, 3)", kAccepted}, ClauseCase{"a NOT IN ('x', 'y')", kAccepted},
        ClauseCase{"a IN (1,)", kAccepted}, ClauseCase{"a IN (SELECT b FROM t WHERE c = 1)", kAccepted},
        ClauseCase{"a IN ()", "Line 1: Table sub query expected"},
        ClauseCase{"a BETWEEN 1 AND 5 AND b = 3", kAccepted},
        ClauseCase{"a BETWEEN 1 OR 2", "Line 1: AND expected"}, ClauseCase{"a LIKE 'x%'", kAccepted},
        ClauseCase{"a NOT LIKE 'x' || '%'", kAccepted},
        ClauseCase{"a LIKE 'x!%' ESCAPE '!'", "Line 1: Unexpected token: [ESCAPE]"},
        ClauseCase{"a IS NULL", kAccepted}, ClauseCase{"a IS NOT NULL", kAccepted},
        ClauseCase{"a = NULL", kAccepted}, ClauseCase{"a = DEFAULT", kAccepted},
        ClauseCase{"a IS TRUE", "Line 1: Invalid IS predicate"},
        ClauseCase{"a IS NOT TRUE", "Line 1: Invalid IS predicate"}, ClauseCase{"a = 1 IS TRUE", kAccepted},
        ClauseCase{"(a = 1) IS NOT FALSE", kAccepted},
        ClauseCase{"a = 1 IS NULL", "Line 1: Truth value expected"},
        ClauseCase{"a IS DISTINCT FROM b", kAccepted},
        ClauseCase{"a IS NOT DISTINCT FROM b", "Line 1: NOT not allowed for DISTINCT predicate"},
        ClauseCase{"EXISTS (SELECT * FROM t)", kAccepted}, ClauseCase{"EXISTS TABLE t", kAccepted},
        ClauseCase{"UNIQUE (SELECT a FROM t)", kAccepted},
        ClauseCase{"EXISTS t", "Line 1: Table sub query expected"},
        ClauseCase{"a = ALL (SELECT b FROM t)", kAccepted},
        ClauseCase{"a = ALL (1)", "Line 1: Query expression expected"},
        ClauseCase{"a = ANY (SELECT b FROM t)", "Line 1: Unexpected token: <L_PAREN>"},
        ClauseCase{"a + 1 = b * 2", kAccepted}, ClauseCase{"-a = 1", kAccepted},
        ClauseCase{"UPPER(a) = 'X'", kAccepted}, ClauseCase{"a = (1, 2)", kAccepted},
        ClauseCase{"a = (NULL)", kAccepted}, ClauseCase{"a = (SELECT MAX(b) FROM t)", kAccepted},
        ClauseCase{"a = (b)", "Join expected"}, ClauseCase{"a = (b + 1) * 2", "Join expected"},
        ClauseCase{"a = (1 + 2) * 3", "Line 1: Unexpected token: <ASTERISK>"},
        ClauseCase{"a = ((1))", "Line 1: ) expected"}, ClauseCase{"(a) = 1", "Line 1: Predicate expected"},
        ClauseCase{"(a + 1) * 2 = b", "Line 1: Predicate expected"},
        ClauseCase{"a || b = 'xy'", "Line 1: Predicate expected"},
        ClauseCase{"a = 'x' || 'y'", "Line 1: Unexpected token: <CONCAT>"},
        ClauseCase{"UPPER(a) || b = 'xy'", kAccepted},
        ClauseCase{"a = CAST(b AS INTEGER)", "Line 1: Type expected"},
        ClauseCase{"a = CASE WHEN b = 1 THEN 2 ELSE 3 END", kAccepted},
        ClauseCase{"_id = ObjectId('5a')", "Line 1: Unexpected token: <L_PAREN>"},
        ClauseCase{"t.count = 1", "Line 1: Identifier expected"}, ClauseCase{"a = @p", kAccepted},
        ClauseCase{"a = :p", kAccepted}, ClauseCase{"a = ?", kAccepted}, ClauseCase{"a = 1 +", kAccepted},
        ClauseCase{"a = -", kAccepted}, ClauseCase{"a NOT = 1", "Line 1: Unexpected token: <EQ>"},
        ClauseCase{"a = b = c", "Line 1: Unexpected token: <EQ>"},
        ClauseCase{"a", "Line 1: Predicate expected"}, ClauseCase{"NOT a", "Line 1: Predicate expected"},
        ClauseCase{"a =", "Line 1: Row Value expected"}, ClauseCase{"a = 1 AND", "Line 1: Row Value expected"},
        ClauseCase{"a == 1", "Line 1: Row Value expected"}, ClauseCase{"a < > 1", "Line 1: Row Value expected"},
        ClauseCase{"a != 1", "Line 1: Predicate expected"}, ClauseCase{"(a = 1", "Line 1: ) expected"},
        ClauseCase{"a = 1)", "Line 1: Unexpected token: <R_PAREN>"},
        ClauseCase{"a = 1 xyz", "Line 1: Unexpected token: [xyz]"},
        ClauseCase{"a = 1 GROUP BY b HAVING COUNT(*) > 1 ORDER BY b", kAccepted},
        ClauseCase{"a = 1 UNION SELECT 1", kAccepted}, ClauseCase{"a = 1 -- note", kAccepted},
        ClauseCase{"a = 'x", "lexer: Quote character expected"}, ClauseCase{"a IS OF (= 1", kAccepted}));

// --- frame -----------------------------------------------------------------------

TEST(SqlParser, StatementsOfAText) {
  auto one = parse(kWhere + "a = 1");
  EXPECT_NE(dynamic_cast<TSqlSelectStatement*>(one.get()), nullptr);
  // A closing semicolon adds no empty statement, so the root is still the SELECT itself and not a
  // sequence.
  auto withSemicolon = parse(kWhere + "a = 1;");
  EXPECT_NE(dynamic_cast<TSqlSelectStatement*>(withSemicolon.get()), nullptr);
  // Separators, comments and line breaks alone give a null root and no error, so a caller of the
  // parser has to test for null.
  EXPECT_EQ(parse(";; -- only a comment\r\n /* and another */ ;"), nullptr);
  EXPECT_EQ(parse(""), nullptr);
  // The semicolon is optional: a SELECT keyword after a complete statement begins the next one.
  for (const std::string text : {"select a from t; select b from u", "select a from t select b from u"}) {
    auto root = parse(text);
    auto& sequence = as<TSqlStatementSequence>(root);
    // This must stop the test on failure, as the lines below index both entries.
    ASSERT_EQ(sequence.FList.size(), 2u) << text;
    EXPECT_EQ(columnName(specOf(sequence.FList[0]).FSelectList->FList[0]->FValueExpr), "a");
    EXPECT_EQ(columnName(specOf(sequence.FList[1]).FSelectList->FList[0]->FValueExpr), "b");
  }
  auto three = parse("select 1; select 2; select 3");
  EXPECT_EQ(as<TSqlStatementSequence>(three).FList.size(), 3u);
}

TEST(SqlParser, FrameErrors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {kWhere + "a = 1 xyz", "Line 1: Unexpected token: [xyz]"},
      {kWhere + "a = 1 /* note", "lexer: Undelimited comment"},
      {kWhere + "a = 1 -- note", ""},
      {kWhere + "a = @p", ""},
      {"begin select 1 end", "Line 1: Unexpected token: [begin]"},
      {"true", "Line 1: Unexpected token: {true}"},
      {"5", "Line 1: Unexpected token: (5)"},
      {"||", "Line 1: Unexpected token: <CONCAT>"},
      {"select *\r\nfrom test\n\rwhere a == 1", "Line 3: Row Value expected"},
      {"select *\r\rfrom test where\n\n a = b = c", "Line 5: Unexpected token: <EQ>"},
      {"declare c cursor for select a from t", "Line 1: Unexpected token: [declare]"},
      {"grant select on t to u", "Line 1: Unexpected token: [grant]"},
      {"execute p", "Line 1: Unexpected token: [execute]"},
      {"case", "Line 1: Unexpected token: {case}"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(errorOf(text), error) << text;
}

TEST(SqlParser, ErrorCarriesTheParserAndLineAndTheParserServesTheNextText) {
  TSqlParser parser;
  try {
    parser.ParseSql("select *\nfrom t where a =");
    FAIL();
  } catch (const ESqlParser& e) {
    EXPECT_EQ(e.FParser, &parser);
    // The value is missing at the end of the text, which lies on the second line.
    EXPECT_EQ(e.FLineNr, 2);
  }
  // Lexer errors leave ParseSql with their own type and are not turned into ESqlParser, so callers
  // have to handle both.
  EXPECT_THROW(parser.ParseSql("select 'x"), ESqlLexer);
  // The same parser has now failed twice, once in the parser and once in the lexer. Neither may
  // leave a token, a nesting count or a line number behind that disturbs the next text.
  auto tree = parser.ParseSql(kWhere + "b = 2");
  EXPECT_NE(tree, nullptr);
  EXPECT_EQ(parser.LineNr(), 1);
}

// --- names and literals -------------------------------------------------------

TEST(SqlParser, Literals) {
  {
    auto s = parse("select 123, 1.5, .5, 1e5, 7., 'it''s', 'ab' 'cd', N'x', X'0F', B'01'");
    const auto& items = specOf(s).FSelectList->FList;
    // The lambda below indexes this list without a check, so a wrong count has to end the test
    // here.
    ASSERT_EQ(items.size(), 10u);
    // The lambda returns the base type, and the casts to a reference below throw std::bad_cast for
    // a wrong literal class. Each line thus checks the class as well as the value.
    const auto lit = [&](size_t i) -> ASqlLiteral& { return *as<TSqlLiteralValue>(items[i]->FValueExpr).FValue.get(); };
    EXPECT_EQ(dynamic_cast<TSqlInteger&>(lit(0)).FValue, 123);
    // The chosen numbers are exact in binary, so comparing for equality is reliable.
    EXPECT_EQ(dynamic_cast<TSqlFloat&>(lit(1)).FValue, 1.5L);
    EXPECT_EQ(dynamic_cast<TSqlFloat&>(lit(2)).FValue, 0.5L);
    EXPECT_EQ(dynamic_cast<TSqlFloat&>(lit(3)).FValue, 1e5L);
    EXPECT_EQ(dynamic_cast<TSqlFloat&>(lit(4)).FValue, 7.0L);
    EXPECT_EQ(dynamic_cast<TSqlString&>(lit(5)).FValue, "it's");
    // Neighbouring string literals without a comma merge into one value, which is why the text
    // gives ten items and not eleven.
    EXPECT_EQ(dynamic_cast<TSqlString&>(lit(6)).FValue, "abcd");
    EXPECT_EQ(dynamic_cast<TSqlNString&>(lit(7)).FValue, u"x");
    // Hex and bit strings keep their digits as text; nothing is decoded into bytes.
    EXPECT_EQ(dynamic_cast<TSqlString&>(lit(8)).FValue, "0F");
    EXPECT_EQ(dynamic_cast<TSqlString&>(lit(9)).FValue, "01");
    EXPECT_EQ(dynamic_cast<TSqlString&>(lit(9)).FCharSet, "");
  }
  // The integer limit is that of 64 bits: 9223372036854775807 passes and the next number is
  // rejected. A column name may have up to four parts, so "c.s.t.a" passes and "a.b.c.d.e" does
  // not. Quotes work as the last part of a qualified name or after AS, but not for a lone column
  // or table. "Invalid float value" comes without a line number, unlike the parser's other
  // messages in this list.
  const std::vector<std::pair<std::string, std::string>> errors = {
      {"select 9223372036854775807", ""},
      {"select 9223372036854775808", "Line 1: Invalid numeric value"},
      {kWhere + "a = .x", "Line 1: Invalid floating point value"},
      {"select 1e99999", "Invalid float value"},
      {"select 1e5 'x", "Invalid float value"},
      {kWhere + "a IS DISTINCT FROM _abc", "Line 1: String literal expected"},
      {kWhere + "a IS DISTINCT FROM _latin1 'x'", ""},
      {kWhere + "a IS DISTINCT FROM -", "Line 1: Number expected"},
      {kWhere + "a IS DISTINCT FROM +5", ""},
      {"select a AS \"x y\" from t", ""},
      {"select \"a\" from t", "Line 1: Value expression expected"},
      {"select * from \"t\"", "Line 1: Unexpected token: <Q_IDEN>\"t\""},
      {"select c.s.t.a from t", ""},
      {kWhere + "c.s.t.a = 1", ""},
      {kWhere + "a.b.c.d.e = 1", "Line 1: Predicate expected"},
      {kWhere + "t.\"count\" = 1", ""},
  };
  for (const auto& [text, error] : errors) EXPECT_EQ(errorOf(text), error) << text;

  auto distinct = parse(kWhere + "a IS DISTINCT FROM _latin1 'x' 'y'");
  // whereOf() returns a plain reference, not a unique_ptr, so the condition is cast with
  // dynamic_cast instead of as<>.
  const auto& d = dynamic_cast<const TSqlDistinctPredicate&>(whereOf(distinct));
  const auto& str = dynamic_cast<TSqlString&>(*as<TSqlLiteralValue>(d.FExpr2).FValue.get());
  EXPECT_EQ(str.FValue, "xy");
  // The character set keeps its leading underscore, and it holds for the merged string "xy".
  EXPECT_EQ(str.FCharSet, "_latin1");
  // The sign is a node of its own around the positive literal 5, so code reading the integer alone
  // would miss the minus.
  auto negative = parse(kWhere + "a IS DISTINCT FROM -5");
  const auto& n = dynamic_cast<const TSqlDistinctPredicate&>(whereOf(negative));
  EXPECT_EQ(dynamic_cast<TSqlInteger&>(*as<TSqlLiteralValue>(as<TSqlNegateExpression>(n.FExpr2).FOperand).FValue.get())
                .FValue,
            5);
}

TEST(SqlParser, ParametersAndSpecialValues) {
  // Two parameters without a comma between them form one item, the second being the indicator of
  // the first. The six names and marks therefore give five items.
  auto s = parse("select :a :b, :c, ?, USER, @p");
  const auto& items = specOf(s).FSelectList->FList;
  ASSERT_EQ(items.size(), 5u);
  // Names keep their leading colon or at sign.
  EXPECT_EQ(as<TSqlParameterSpecification>(items[0]->FValueExpr).FName, ":a");
  EXPECT_EQ(as<TSqlParameterSpecification>(items[0]->FValueExpr).FIndicator, ":b");
  EXPECT_EQ(as<TSqlParameterSpecification>(items[1]->FValueExpr).FIndicator, "");
  // The cast is the whole check; a question mark has no name to compare.
  as<TSqlDynamicParameterSpecification>(items[2]->FValueExpr);
  EXPECT_EQ(as<TSqlSpecialValue>(items[3]->FValueExpr).FValueType, ssvUSER);
  EXPECT_EQ(as<TSqlParameterReference>(items[4]->FValueExpr).FName, "@p");
  // COUNT is a keyword, and a keyword is not taken as a parameter name.
  EXPECT_EQ(errorOf("select :count"), "Line 1: Identifier expected");
}

// Productions that no SELECT reaches yet, called directly.
class ProductionParser : public TSqlParser {
 public:
  using TSqlParser::ParseCollateClause;
  using TSqlParser::ParseColumnDefinition;
  using TSqlParser::ParseDefaultClause;
  using TSqlParser::ParseSimpleValueSpecification;
  using TSqlParser::ExpectSimpleValueSpecification;
  using TSqlParser::StartText;
  // Shows the token at which a production stopped, so a test can tell whether it used up its text.
  int tokenType() const { return FTokenType; }
};

TEST(SqlParser, DefaultCollateAndColumnDefinitions) {
  for (const std::string text : {"DEFAULT NULL", "DEFAULT USER", "DEFAULT 5", "DEFAULT -5", "DEFAULT 'x'"}) {
    ProductionParser p;
    p.StartText(text);
    auto option = p.ParseDefaultClause();
    EXPECT_NE(option, nullptr) << text;
    // A default clause that left part of its text unread, such as the 5 after the sign, would
    // still return a node; only the EOF check reveals it.
    EXPECT_EQ(p.tokenType(), sttEOF) << text;
  }
  {
    ProductionParser p;
    p.StartText("DEFAULT NULL");
    // The returned tree is a temporary that lives until the end of this statement, long enough to
    // read one value. Two checks on the same node need a local variable, as with "DEFAULT -5"
    // below.
    EXPECT_EQ(as<TSqlDefaultOption>(p.ParseDefaultClause()).FSpecial, ssdNull);
    p.StartText("DEFAULT USER");
    EXPECT_EQ(as<TSqlDefaultOption>(p.ParseDefaultClause()).FSpecial, ssdUser);
    p.StartText("DEFAULT -5");
    auto option = p.ParseDefaultClause();
    // NULL and USER are recorded in FSpecial. A literal leaves that undefined and goes into
    // FLiteral instead.
    EXPECT_EQ(as<TSqlDefaultOption>(option).FSpecial, ssdUndefined);
    as<TSqlNegateExpression>(as<TSqlDefaultOption>(option).FLiteral);
    p.StartText("x");
    // The clause is optional: without the word DEFAULT the result is null and nothing is raised.
    // Once DEFAULT has been read, an unsuitable value is an error.
    EXPECT_EQ(p.ParseDefaultClause(), nullptr);
    p.StartText("DEFAULT CURRENT_DATE");
    try {
      p.ParseDefaultClause();
      ADD_FAILURE();
    } catch (const ESqlParser& e) {
      EXPECT_STREQ(e.what(), "Line 1: Default option expected");
    }
    p.StartText("COLLATE de.ci");
    EXPECT_EQ(p.ParseCollateClause(), "de.ci");
    p.StartText("COLLATE 5");
    // Without a name the result is empty, and the number stays the current token for whatever is
    // parsed next.
    EXPECT_EQ(p.ParseCollateClause(), "");
    EXPECT_EQ(p.tokenType(), sttU_INT);
    // Both texts get past the column name, the second although its name is a keyword, and fail at
    // the type.
    for (const std::string text : {"id INTEGER", "select INTEGER"}) {
      p.StartText(text);
      try {
        p.ParseColumnDefinition();
        ADD_FAILURE();
      } catch (const ESqlParser& e) {
        EXPECT_STREQ(e.what(), "Line 1: Type expected");
      }
    }
    p.StartText(":v");
    // This production makes a plain identifier of ":v", whereas a select list turns the same text
    // into a TSqlParameterSpecification.
    as<TSqlIdentifier>(p.ParseSimpleValueSpecification());
    p.StartText("'x'");
    as<TSqlLiteralValue>(p.ParseSimpleValueSpecification());
    p.StartText("a");
    // The Expect form raises when the text is no simple value, so its callers need no null check.
    EXPECT_THROW(p.ExpectSimpleValueSpecification(), ESqlParser);
  }
  // The block above has ended, so its parser and trees are gone. An object still alive here
  // leaked, possibly from a production that threw halfway.
  EXPECT_EQ(TSqlObject::liveCount(), 0);
}

// --- value expressions ----------------------------------------------------------

TEST(SqlParser, ValueExpressionShapes) {
  {
    auto s = parse("select a + b * 2, (a + b) * 2, 1 - 2 - 3, -a");
    const auto& items = specOf(s).FSelectList->FList;
    const auto& add = as<TSqlAddExpression>(items[0]->FValueExpr);
    EXPECT_EQ(columnName(add.FLeft), "a");
    as<TSqlMultiplyExpression>(add.FRight);
    // Parentheses leave no node behind; they show only in the shape, with the addition as the left
    // operand of the product.
    as<TSqlAddExpression>(as<TSqlMultiplyExpression>(items[1]->FValueExpr).FLeft);
    // Operators of equal rank group to the left: 1 - 2 - 3 is (1 - 2) - 3, so the outer node holds
    // the first subtraction on its left.
    as<TSqlSubtractExpression>(as<TSqlSubtractExpression>(items[2]->FValueExpr).FLeft);
    EXPECT_EQ(columnName(as<TSqlNegateExpression>(items[3]->FValueExpr).FOperand), "a");
  }
  {
    auto d = parse("select + - a * 2");
    const auto& subtract = as<TSqlSubtractExpression>(firstItemOf(d));
    // Here the minus ends up as a subtraction without a left operand, not as a negation, and the
    // product a * 2 is its right side. Code that walks a tree has to accept a null operand.
    EXPECT_EQ(subtract.FLeft, nullptr);
    EXPECT_EQ(columnName(as<TSqlMultiplyExpression>(subtract.FRight).FLeft), "a");
    auto s = parse("select 1 +, 1, * 2, +UPPER(a), SUM(*)");
    const auto& items = specOf(s).FSelectList->FList;
    // An operator at the end of an item is accepted and its missing side is null; the comma then
    // starts the next item. The same holds for the left side of "* 2".
    EXPECT_EQ(as<TSqlAddExpression>(items[0]->FValueExpr).FRight, nullptr);
    EXPECT_EQ(as<TSqlMultiplyExpression>(items[2]->FValueExpr).FLeft, nullptr);
    // A plus sign in front of a value adds no node.
    EXPECT_EQ(as<TSqlCharacterFoldFunction>(items[3]->FValueExpr).FOperation, scfUpper);
    const auto& sum = as<TSqlSetFunctionExpression>(items[4]->FValueExpr);
    // The star counts as a wildcard in COUNT(*), but in SUM(*) it is read as a multiplication
    // sign, so the argument is a product node.
    EXPECT_FALSE(sum.Wild);
    as<TSqlMultiplyExpression>(sum.FValueExpr);
  }
  {
    auto s = parse("select UPPER(a) || 'x' COLLATE c, UPPER(a) COLLATE c || 'x', LOWER(a || b)");
    const auto& items = specOf(s).FSelectList->FList;
    const auto& c1 = as<TSqlCharacterConcatenationOperation>(items[0]->FValueExpr);
    as<TSqlCharacterFoldFunction>(c1.FLeft);
    // COLLATE binds more tightly than "||": it wraps just the operand right before it, here the
    // literal 'x' and in the second item the function call.
    EXPECT_EQ(as<TSqlValueExpressionWithCollate>(c1.FRight).FCollate, "c");
    const auto& c2 = as<TSqlCharacterConcatenationOperation>(items[1]->FValueExpr);
    as<TSqlCharacterFoldFunction>(as<TSqlValueExpressionWithCollate>(c2.FLeft).FValueExpr);
    as<TSqlLiteralValue>(c2.FRight);
    const auto& lower = as<TSqlCharacterFoldFunction>(items[2]->FValueExpr);
    EXPECT_EQ(lower.FOperation, scfLower);
    as<TSqlCharacterConcatenationOperation>(lower.FValueExpr);
  }
  {
    auto s = parse("select COUNT(*), COUNT(DISTINCT a), SUM(ALL a + 1), MAX(a), AVG(a), MIN(a)");
    const auto& items = specOf(s).FSelectList->FList;
    const auto f = [&](size_t i) -> const TSqlSetFunctionExpression& {
      return as<TSqlSetFunctionExpression>(items[i]->FValueExpr);
    };
    EXPECT_TRUE(f(0).Wild);
    EXPECT_EQ(f(0).FFunctionType, scmCOUNT);
    // A missing quantifier is recorded as ssqNone and not as ALL, so the tree keeps what was
    // written.
    EXPECT_EQ(f(0).FQuantifier, ssqNone);
    // The wildcard flag replaces the argument, so FValueExpr has to be tested before use.
    EXPECT_EQ(f(0).FValueExpr, nullptr);
    EXPECT_EQ(f(1).FQuantifier, ssqDistinct);
    EXPECT_FALSE(f(1).Wild);
    EXPECT_EQ(f(2).FQuantifier, ssqAll);
    EXPECT_EQ(f(2).FFunctionType, scmSUM);
    as<TSqlAddExpression>(f(2).FValueExpr);
    EXPECT_EQ(f(3).FFunctionType, scmMAX);
    EXPECT_EQ(f(4).FFunctionType, scmAVG);
    EXPECT_EQ(f(5).FFunctionType, scmMIN);
  }
  {
    auto s = parse("select TRIM(x), TRIM(LEADING 'a' FROM x), TRIM(TRAILING a), TRIM(' ' a), TRIM(BOTH ' ' FROM a)");
    const auto& items = specOf(s).FSelectList->FList;
    const auto t = [&](size_t i) -> const TSqlCharacterTrimFunction& {
      return as<TSqlCharacterTrimFunction>(items[i]->FValueExpr);
    };
    // Without a direction TRIM works on both ends, the same value as an explicit BOTH. Missing
    // trim characters stay null; no blank is filled in.
    EXPECT_EQ(t(0).FTrimOperation, stoBoth);
    EXPECT_EQ(t(0).FTrimCharacters, nullptr);
    EXPECT_EQ(t(1).FTrimOperation, stoLeading);
    as<TSqlLiteralValue>(t(1).FTrimCharacters);
    EXPECT_EQ(columnName(t(1).FValueExpr), "x");
    EXPECT_EQ(t(2).FTrimOperation, stoTrailing);
    // The trim characters are recognised without the word FROM as well.
    as<TSqlLiteralValue>(t(3).FTrimCharacters);
    EXPECT_EQ(t(4).FTrimOperation, stoBoth);
  }
  {
    auto s = parse("select CASE WHEN a = 1 THEN 'x' WHEN b = 2 THEN NULL ELSE 'y' END, CASE a WHEN 1 THEN 'x' END, "
                   "CASE a END");
    const auto& items = specOf(s).FSelectList->FList;
    const auto& searched = as<TSqlCaseExpression>(items[0]->FValueExpr);
    // The two forms of CASE use separate lists: branches with conditions go to FSearchedWhen,
    // branches compared with an operand to FSimpleWhen.
    EXPECT_EQ(searched.FSearchedWhen.size(), 2u);
    EXPECT_TRUE(searched.FSimpleWhen.empty());
    as<TSqlNullValue>(searched.FSearchedWhen[1]->ResultExpr);
    as<TSqlLiteralValue>(searched.FElseValue);
    const auto& simple = as<TSqlCaseExpression>(items[1]->FValueExpr);
    EXPECT_EQ(columnName(simple.FCaseOperand), "a");
    EXPECT_EQ(simple.FSimpleWhen.size(), 1u);
    // A missing ELSE is null, which differs from a written ELSE NULL with its own node.
    EXPECT_EQ(simple.FElseValue, nullptr);
    // An operand without a single WHEN is accepted, so code that uses the branch list has to cope
    // with an empty one.
    EXPECT_TRUE(as<TSqlCaseExpression>(items[2]->FValueExpr).FSimpleWhen.empty());
  }
  // UPPER needs its parenthesis, while NULLIF is no known function, so the parenthesis after it is
  // the unexpected token. A name after AS must not be a keyword, and a subquery is not taken as a
  // select item.
  const std::vector<std::pair<std::string, std::string>> errors = {
      {"select CASE WHEN a = 1 THEN 'x' ELSE 'y'", "Line 1: END expected"},
      {"select CASE a WHEN 1 'x' END", "Line 1: THEN expected"},
      {"select CAST(a AS INTEGER)", "Line 1: Type expected"},
      {"select CAST(NULL AS INTEGER)", "Line 1: Type expected"},
      {"select CAST(a INTEGER)", "Line 1: AS expected"},
      {"select NULLIF(a, b)", "Line 1: Unexpected token: <L_PAREN>"},
      {"select UPPER a", "Line 1: ( expected"},
      {"select UPPER(a", "Line 1: ) expected"},
      {"select UPPER()", "Line 1: Character value expression expected"},
      {"select COUNT(a b)", "Line 1: ) expected"},
      {"select (select 1)", "Line 1: Value expression expected"},
      {"select (1", "Line 1: ) expected"},
      {"select 1 AS count", "Line 1: Identifier expected"},
      // After a lone PLUS the value is read again as a date-time expression.
      {"select + - a", ""},
      {"select + - a * +", "Line 1: Factor expected"},
  };
  for (const auto& [text, error] : errors) EXPECT_EQ(errorOf(text), error) << text;
}

// --- search conditions ---------------------------------------------------------

TEST(SqlParser, ConditionShapes) {
  {
    auto s = parse(kWhere + "a = 1 AND b = 2 OR c = 3");
    // AND binds more tightly than OR, so OR is the root and the first two comparisons share the
    // AND node on its left.
    const auto& orNode = dynamic_cast<const TSqlLogicalOrCondition&>(whereOf(s));
    const auto& andNode = as<TSqlLogicalAndCondition>(orNode.FLeft);
    const auto& first = as<TSqlComparisonCondition>(andNode.FLeft);
    EXPECT_EQ(first.FComparisonOperator, scoEqual);
    // Both sides of a comparison are wrapped in a row value constructor even for a single value,
    // and element() removes that wrapper.
    EXPECT_EQ(columnName(element(first.FLeft)), "a");
    as<TSqlLiteralValue>(element(first.FRight));
    as<TSqlComparisonCondition>(orNode.FRight);
  }
  {
    auto s = parse(kWhere + "NOT NOT a <> 1");
    // NOT cancels in pairs: two leave the bare comparison, and the three below leave one NOT node
    // around it.
    EXPECT_EQ(dynamic_cast<const TSqlComparisonCondition&>(whereOf(s)).FComparisonOperator, scoNotEqual);
    auto n = parse(kWhere + "NOT NOT NOT a < 1");
    as<TSqlComparisonCondition>(dynamic_cast<const TSqlLogicalNotCondition&>(whereOf(n)).FOperand);
  }
  {
    auto s = parse(kWhere + "a >= ALL (select b from t)");
    const auto& q = dynamic_cast<const TSqlQuantifiedComparisonPredicate&>(whereOf(s));
    EXPECT_EQ(q.FCompOperator, scoGreaterOrEqual);
    EXPECT_EQ(q.FCompQuantifier, scqAll);
    // The quantified form puts its subquery in FQuery and leaves FRight null, so code for plain
    // comparisons must not read FRight here.
    EXPECT_EQ(q.FRight, nullptr);
    as<TSqlQueryExpression>(q.FQuery);
  }
  {
    auto s = parse(kWhere + "x NOT IN (1, 2, 3)");
    const auto& in = dynamic_cast<const TSqlInCondition&>(whereOf(s));
    // The negation is a flag of the IN node, not a NOT node around it; BETWEEN, LIKE and IS NULL
    // do the same.
    EXPECT_TRUE(in.FNotIn);
    EXPECT_EQ(in.FValueList.size(), 3u);
    EXPECT_EQ(in.FQueryExpr, nullptr);
    auto e = parse(kWhere + "x IN (1,)");
    const auto& in2 = dynamic_cast<const TSqlInCondition&>(whereOf(e));
    ASSERT_EQ(in2.FValueList.size(), 2u);
    // The trailing comma yields a second, null entry, so code that walks the values has to check
    // each one.
    EXPECT_EQ(in2.FValueList[1], nullptr);
    // Besides SELECT, the parenthesis after IN may hold VALUES or TABLE. These arrive in
    // FQueryExpr too, with node types of their own.
    auto q = parse(kWhere + "x IN (values (1), (2))");
    EXPECT_EQ(as<TSqlTableValueConstructor>(dynamic_cast<const TSqlInCondition&>(whereOf(q)).FQueryExpr)
                  .FRowValues.size(),
              2u);
    auto t = parse(kWhere + "x IN (table t)");
    EXPECT_EQ(as<TSqlExplicitTable>(dynamic_cast<const TSqlInCondition&>(whereOf(t)).FQueryExpr).FName, "t");
  }
  {
    auto s = parse(kWhere + "x IS NOT NULL");
    EXPECT_TRUE(dynamic_cast<const TSqlNullCondition&>(whereOf(s)).FNotNull);
    auto b = parse(kWhere + "(a = 1) IS NOT FALSE");
    const auto& test = dynamic_cast<const TSqlBooleanTest&>(whereOf(b));
    EXPECT_TRUE(test.FNotValue);
    // IS NOT FALSE keeps the negation and the truth value apart and is not rewritten as IS TRUE,
    // which would give another answer for an unknown condition.
    EXPECT_EQ(test.FTruthValue, stvFalse);
    as<TSqlComparisonCondition>(test.FCondition);
    auto e = parse(kWhere + "EXISTS TABLE t");
    // EXISTS followed by TABLE or VIEW stores the kind and a name, while EXISTS with a
    // parenthesised query becomes a different node that holds a query.
    const auto& structure = dynamic_cast<const TSqlExistsStructureCondition&>(whereOf(e));
    EXPECT_EQ(structure.FStructureType, sesTable);
    EXPECT_EQ(structure.FIdentifier, "t");
    auto v = parse(kWhere + "EXISTS VIEW v");
    EXPECT_EQ(dynamic_cast<const TSqlExistsStructureCondition&>(whereOf(v)).FStructureType, sesView);
    auto x = parse(kWhere + "EXISTS (select 1 from t)");
    // The result goes unused because a wrong type already throws.
    dynamic_cast<const TSqlExistsCondition&>(whereOf(x));
  }
  {
    auto s = parse(kWhere + "a NOT BETWEEN 1 AND 5");
    const auto& between = dynamic_cast<const TSqlBetweenPredicate&>(whereOf(s));
    EXPECT_TRUE(between.FNotBetween);
    as<TSqlRowValueConstructor>(between.FLowValue);
    auto l = parse(kWhere + "a NOT LIKE 'x' || '%'");
    const auto& like = dynamic_cast<const TSqlLikeCondition&>(whereOf(l));
    EXPECT_TRUE(like.FNotLike);
    as<TSqlCharacterConcatenationOperation>(like.FPattern);
  }
  {
    auto s = parse(kWhere + "a = (1, 2) AND b = (select a from t) AND c = (NULL, DEFAULT)");
    const auto& outer = dynamic_cast<const TSqlLogicalAndCondition&>(whereOf(s));
    // AND groups to the left, so the first two of the three comparisons sit in the inner node.
    const auto& inner = as<TSqlLogicalAndCondition>(outer.FLeft);
    const auto& cmp1 = as<TSqlComparisonCondition>(inner.FLeft);
    EXPECT_EQ(as<TSqlRowValueConstructor>(cmp1.FRight).FRowElements.size(), 2u);
    const auto& cmp2 = as<TSqlComparisonCondition>(inner.FRight);
    as<TSqlQueryExpression>(as<TSqlRowValueConstructor>(cmp2.FRight).FRowSubQuery);
    const auto& cmp3 = as<TSqlComparisonCondition>(outer.FRight);
    const auto& row = as<TSqlRowValueConstructor>(cmp3.FRight);
    as<TSqlNullValue>(row.FRowElements[0]);
    as<TSqlDefaultValue>(row.FRowElements[1]);
    EXPECT_EQ(row.FRowElement, nullptr);
    // A row of several values is accepted to the right of the sign, as above, but not to its left.
    EXPECT_EQ(errorOf(kWhere + "(1, 2) = (1, 2)"), "Line 1: Predicate expected");
  }
}

// --- queries -------------------------------------------------------------------

TEST(SqlParser, QueryShapes) {
  {
    auto s = parse(kWhere + "a = 1");
    const auto& spec = specOf(s);
    EXPECT_EQ(spec.FQuantifier, ssqNone);
    // A lone star sets the flag and adds no item, so an empty list does not mean that the
    // statement selects nothing.
    EXPECT_TRUE(spec.FSelectList->FWild);
    EXPECT_TRUE(spec.FSelectList->FList.empty());
    EXPECT_TRUE(spec.FInto.empty());
    const auto& table = as<TSqlSimpleTableReference>(spec.FTableExpr->FFromTable);
    EXPECT_EQ(table.FName, "test");
    EXPECT_EQ(table.FIdentifier, "");
    EXPECT_EQ(spec.FTableExpr->FGroupBy, nullptr);
    EXPECT_EQ(spec.FTableExpr->FHaving, nullptr);
    // ORDER BY belongs to the statement node, not to the SELECT block inside it.
    EXPECT_TRUE(as<TSqlSelectStatement>(s).FOrderBy.empty());
  }
  {
    auto s = parse("SELECT DISTINCT a AS x, t.*, s.t.a + 1 FROM t");
    const auto& spec = specOf(s);
    EXPECT_EQ(spec.FQuantifier, ssqDistinct);
    const auto& items = spec.FSelectList->FList;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(columnName(items[0]->FValueExpr), "a");
    EXPECT_EQ(items[0]->FAsName, "x");
    // A qualified star is an ordinary item whose column name ends in ".*"; FWild stays reserved
    // for the lone star.
    EXPECT_EQ(columnName(items[1]->FValueExpr), "t.*");
    EXPECT_EQ(columnName(as<TSqlAddExpression>(items[2]->FValueExpr).FLeft), "s.t.a");
    auto quoted = parse("select t.\"a b\" from t");
    // The quotes are gone from the stored name, so "t.a b" no longer shows that its last part was
    // quoted.
    EXPECT_EQ(columnName(firstItemOf(quoted)), "t.a b");
    auto all = parse("select all a from t");
    EXPECT_EQ(specOf(all).FQuantifier, ssqAll);
  }
  {
    auto s = parse("select 1");
    // Without FROM the whole table expression is null, not just the table in it.
    EXPECT_EQ(specOf(s).FTableExpr, nullptr);
    auto m = parse("select b from a, b x, c AS y (c1, c2)");
    // A comma list of any length is one flat node, not a chain of pairs.
    const auto& multi = as<TSqlFromMultipleQuery>(specOf(m).FTableExpr->FFromTable);
    ASSERT_EQ(multi.FQueries.size(), 3u);
    EXPECT_EQ(as<TSqlSimpleTableReference>(multi.FQueries[1]).FIdentifier, "x");
    EXPECT_EQ(as<TSqlSimpleTableReference>(multi.FQueries[2]).FColumnList, (TSqlStringList{"c1", "c2"}));
    auto d = parse("select b from (select c from v) AS w (k)");
    const auto& derived = as<TSqlDerivedTableReference>(specOf(d).FTableExpr->FFromTable);
    EXPECT_EQ(derived.FCorrelationName, "w");
    EXPECT_EQ(derived.FDerivedColumns, (TSqlStringList{"k"}));
    auto e = parse("select * from where a = 1");
    // The word FROM creates the table expression even if no table follows, so FFromTable can be
    // null while FWhere is set.
    EXPECT_EQ(specOf(e).FTableExpr->FFromTable, nullptr);
    EXPECT_NE(specOf(e).FTableExpr->FWhere, nullptr);
  }
  {
    const auto joinOf = [](const std::unique_ptr<ASqlStatement>& s) -> const TSqlJoinedQuery& {
      return as<TSqlJoinedQuery>(specOf(s).FTableExpr->FFromTable);
    };
    auto j1 = parse("select b from a LEFT OUTER JOIN b ON a.k = b.k");
    EXPECT_EQ(joinOf(j1).FJoinType, sjtLeftOuter);
    EXPECT_NE(joinOf(j1).FJoinCondition, nullptr);
    EXPECT_EQ(as<TSqlSimpleTableReference>(joinOf(j1).FTableRef1).FName, "a");
    EXPECT_EQ(as<TSqlSimpleTableReference>(joinOf(j1).FTableRef2).FName, "b");
    auto j2 = parse("select b from a JOIN b USING (k, m)");
    // JOIN without another word counts as an inner join.
    EXPECT_EQ(joinOf(j2).FJoinType, sjtInner);
    EXPECT_EQ(joinOf(j2).FJoinColumnList, (TSqlStringList{"k", "m"}));
    auto j3 = parse("select b from t cross join u");
    EXPECT_EQ(joinOf(j3).FJoinType, sjtCross);
    auto j4 = parse("select b from t natural join u");
    // NATURAL is a separate flag beside the join type, so "natural left" is still a left outer
    // join.
    EXPECT_TRUE(joinOf(j4).FNatural);
    EXPECT_EQ(joinOf(j4).FJoinType, sjtInner);
    const std::vector<std::pair<std::string, TSqlJoinType>> kinds = {
        {"inner", sjtInner}, {"right", sjtRightOuter}, {"right outer", sjtRightOuter},
        {"full", sjtFullOuter}, {"full outer", sjtFullOuter}, {"union", sjtUnion}, {"natural left", sjtLeftOuter}};
    for (const auto& [word, kind] : kinds) {
      auto j = parse("select b from t " + word + " join u");
      EXPECT_EQ(joinOf(j).FJoinType, kind) << word;
    }
    auto right = parse("select b from t JOIN u JOIN v ON y = 2 ON x = 1");
    // The first ON closes the nearest open join, so "u JOIN v ON y = 2" becomes the right table of
    // the outer join, which then takes "ON x = 1". Chaining to the left, with an ON before the
    // next JOIN, is rejected in the error table below.
    as<TSqlJoinedQuery>(joinOf(right).FTableRef2);
  }
  {
    auto s = parse("select b from t group by a, b COLLATE c having count(*) > 1");
    const auto& groupBy = *specOf(s).FTableExpr->FGroupBy;
    ASSERT_EQ(groupBy.ColumnRefs.size(), 2u);
    EXPECT_EQ(groupBy.ColumnRefs[1]->Collate, "c");
    EXPECT_EQ(columnName(groupBy.ColumnRefs[1]->ColumnRef), "b");
    EXPECT_NE(specOf(s).FTableExpr->FHaving, nullptr);
    auto empty = parse("select b from t group by");
    // GROUP BY without a column gives one entry with a null reference, not an empty list.
    EXPECT_EQ(specOf(empty).FTableExpr->FGroupBy->ColumnRefs[0]->ColumnRef, nullptr);
  }
  {
    // The WHERE matters here: directly after a table name UNION is taken for the start of a UNION
    // JOIN, which is why the same text without it fails with "JOIN expected" below.
    auto s = parse("select b from t where c = 1 union all select c from u");
    const auto& u = as<TSqlUnionQueryExpression>(as<TSqlSelectStatement>(s).FQueryExpr);
    EXPECT_EQ(u.FUnionType, sutUnion);
    EXPECT_TRUE(u.FAll);
    as<TSqlQueryExpression>(u.FQuery1);
    as<TSqlQueryExpression>(u.FQuery2);
  }
  // A select item needs AS before its new name, whereas a table takes one with or without it. A
  // query holds at most one UNION, so a third SELECT fails at the second one. VALUES and TABLE are
  // no statements of their own, although both are allowed inside a condition.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"select a, b + 1 AS c from t", ""},
      {"select b c from t", "Line 1: Unexpected token: [c]"},
      {"select t.count from t", "Line 1: Column identifier expected"},
      {"select b from t x", ""},
      {"select b from t AS x (c, d)", ""},
      {"select b from t AS count", "Line 1: Identifier expected"},
      {"select b from (select c from v) AS w", ""},
      {"select b from (c)", "Join expected"},
      {"select b from t, u", ""},
      {"select b from t join u on t.a = u.a", ""},
      {"select b from t left outer join u using (a)", ""},
      {"select b from t cross u", "Line 1: JOIN expected"},
      {"select b from t union select c from u", "Line 1: JOIN expected"},
      {"select b from t JOIN u ON x = 1 JOIN v ON y = 2", "Line 1: Unexpected token: {JOIN}"},
      {"select 1 union select 2 union select 3", "Line 1: Unexpected token: {union}"},
      {"select (select 1 union select 2) from t", "Line 1: Value expression expected"},
      {"values (1), (2)", "Line 1: Unexpected token: {values}"},
      {"table t", "Line 1: Unexpected token: {table}"},
      {"select b from t group a", "Line 1: BY expected"},
      {kWhere + "a IN (select b from t)", ""},
      {kWhere + "a = (select max(b) from t)", ""},
      {kWhere + "a = ((select 1))", ""},
      {kWhere + "a IN ((select 1) union (select 2))", "Line 1: Value expression expected"},
      {kWhere + "EXISTS ((select 1) union (select 2))", ""},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(errorOf(text), error) << text;
}

// --- ORDER BY and INTO ------------------------------------------------------------

TEST(SqlParser, OrderByAndInto) {
  {
    auto s = parse("select a, b from t order by 2 desc, a asc");
    const auto& order = as<TSqlSelectStatement>(s).FOrderBy;
    ASSERT_EQ(order.size(), 2u);
    // A number is a column position and leaves the name empty; a name leaves the position at 0.
    // Code reading the order has to look at both.
    EXPECT_EQ(order[0]->ColumnKey, 2);
    EXPECT_EQ(order[0]->FColumnName, "");
    EXPECT_EQ(order[0]->FOrderSpec, sosDescending);
    EXPECT_EQ(order[1]->FColumnName, "a");
    EXPECT_EQ(order[1]->ColumnKey, 0);
    EXPECT_EQ(order[1]->FOrderSpec, sosAscending);
  }
  {
    auto s = parse("select a from t order by");
    const auto& order = as<TSqlSelectStatement>(s).FOrderBy;
    // ORDER BY with nothing behind it still makes one entry, with an empty name and no position.
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0]->FColumnName, "");
    auto a = parse("select a from t order by asc");
    // The name is read before the direction, so a lone "asc" is a column and the direction stays
    // undefined.
    EXPECT_EQ(as<TSqlSelectStatement>(a).FOrderBy[0]->FColumnName, "asc");
    EXPECT_EQ(as<TSqlSelectStatement>(a).FOrderBy[0]->FOrderSpec, sosUndefined);
    auto c = parse("select a from t order by a collate c1 desc, \"q\"");
    EXPECT_EQ(as<TSqlSelectStatement>(c).FOrderBy[0]->CollateClause, "c1");
    EXPECT_EQ(as<TSqlSelectStatement>(c).FOrderBy[0]->FOrderSpec, sosDescending);
    EXPECT_EQ(as<TSqlSelectStatement>(c).FOrderBy[1]->FColumnName, "q");
  }
  {
    auto s = parse("select a into :x :xi, :y from t");
    const auto& into = specOf(s).FInto;
    ASSERT_EQ(into.size(), 2u);
    EXPECT_EQ(as<TSqlParameterSpecification>(into[0]).FName, ":x");
    // As in the select list, a parameter right behind another one is its indicator, so three names
    // give two targets.
    EXPECT_EQ(as<TSqlParameterSpecification>(into[0]).FIndicator, ":xi");
    EXPECT_EQ(as<TSqlParameterSpecification>(into[1]).FName, ":y");
    auto e = parse("select a into from t");
    ASSERT_EQ(specOf(e).FInto.size(), 1u);
    // INTO without a target leaves one null entry in the list.
    EXPECT_EQ(specOf(e).FInto[0], nullptr);
  }
  // INTO is refused in a subquery, where the closing parenthesis is expected in its place, and a
  // sort position has to be a whole number.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"select a from t order a", "Line 1: BY expected"},
      {"select a from t order by 1.5", "Line 1: Unexpected token: (1.5)"},
      {"select a into :count from t", "Line 1: Identifier expected"},
      {kWhere + "a IN (select b into :x from t)", "Line 1: ) expected"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(errorOf(text), error) << text;
  // A column number beyond 64 bits is an exception like any other.
  TSqlParser parser;
  EXPECT_THROW(parser.ParseSql("select a from t order by 99999999999999999999"), ESqlError);
}

// --- limits -------------------------------------------------------------------------

TEST(SqlParser, DeepOrLongTextIsRejectedWithoutACrash) {
  // Deep nesting has to end in this ordinary error. Unbounded recursion would use up the stack and
  // take the process down, which no test could catch.
  const std::string tooDeep = "Line 1: Expression nested too deeply";
  EXPECT_EQ(errorOf(kWhere + std::string(100000, '(')), tooDeep);
  EXPECT_EQ(errorOf(kWhere + std::string("a = ").append(std::string(100000, '(')) + "1"), tooDeep);
  EXPECT_EQ(errorOf(std::string("select ").append(std::string(100000, '(')) + "1"), tooDeep);
  std::string andChain = kWhere + "a = 1";
  std::string plusChain = "select 1";
  std::string unionTower = "select 1 from t";
  // These chains hold no parentheses, yet grouping to the left makes each further term one more
  // level of the tree. They therefore need a limit just as nested text does.
  for (int i = 0; i < 100000; ++i) {
    andChain += " AND a = 1";
    plusChain += "+1";
  }
  EXPECT_EQ(errorOf(andChain), tooDeep);
  EXPECT_EQ(errorOf(plusChain), tooDeep);
  std::string joins = "select * from t";
  // No ON follows, so the joins stay open inside one another, and a much shorter chain than the
  // others is enough.
  for (int i = 0; i < 5000; ++i) joins += " join t";
  EXPECT_EQ(errorOf(joins), tooDeep);
  std::string nots = kWhere;
  for (int i = 0; i < 100000; ++i) nots += "NOT ";
  // The count is even, so the NOTs cancel and only the comparison is left. They add no depth, and
  // 100000 of them pass where as many AND terms fail.
  EXPECT_EQ(errorOf(nots + "a = 1"), "");

  // Within the limits: plenty for hand-written SQL.
  EXPECT_EQ(errorOf(kWhere + std::string(60, '(') + std::string("a = 1").append(std::string(60, ')'))), "");
  EXPECT_EQ(errorOf(kWhere + std::string("a = 1 + ").append(std::string(60, '(')) +
                    std::string("1").append(std::string(60, ')'))),
            "");
  std::string longAnd = kWhere + "a = 1";
  // With the first comparison this makes 901 terms, which have to fit within the limit.
  for (int i = 0; i < 900; ++i) longAnd += std::string(" AND a = ").append(std::to_string(i));
  EXPECT_EQ(errorOf(longAnd), "");
  // The limits hold per statement.
  std::string statements;
  // Five statements have 4500 ANDs between them. A count carried over from one statement to the
  // next would grow with the script instead of with its longest statement.
  for (int i = 0; i < 5; ++i) statements += longAnd + ";";
  EXPECT_EQ(errorOf(statements), "");
}

}  // namespace
