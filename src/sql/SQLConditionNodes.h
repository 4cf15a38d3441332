#pragma once

// Condition nodes: comparisons, quantified comparisons, AND, OR, NOT,
// EXISTS, UNIQUE, IS [NOT] NULL, IS DISTINCT FROM, [NOT] IN, [NOT] LIKE,
// [NOT] BETWEEN and the test of a condition against TRUE or FALSE.

#include <memory>
#include <string>

#include "sql/SQLNodes.h"

// Abstract two-operand condition on values; both operands are required.
class ASqlBinaryOperatorCondition : public ASqlSearchCondition {
 public:
  std::unique_ptr<ASqlValueExpression> FLeft;
  std::unique_ptr<ASqlValueExpression> FRight;

 protected:
  ASqlBinaryOperatorCondition() = default;
  // CreateEx: a missing operand is an internal-check error.
  ASqlBinaryOperatorCondition(std::unique_ptr<ASqlValueExpression> left,
                              std::unique_ptr<ASqlValueExpression> right);
};

// left op right with op one of =, <>, <, >, <=, >=.
class TSqlComparisonCondition : public ASqlBinaryOperatorCondition {
 public:
  TSqlComparisonCondition() = default;
  TSqlComparisonCondition(TSqlComparisonOperator comparisonOperator,
                          std::unique_ptr<ASqlValueExpression> left,
                          std::unique_ptr<ASqlValueExpression> right)
      : ASqlBinaryOperatorCondition(std::move(left), std::move(right)),
        FComparisonOperator(comparisonOperator) {}

  TSqlComparisonOperator FComparisonOperator = scoUndefined;
};

// left op ALL (query).
class TSqlQuantifiedComparisonPredicate : public ASqlSearchCondition {
 public:
  TSqlComparisonOperator FCompOperator = scoUndefined;
  TSqlComparisonQuantifier FCompQuantifier = scqUndefined;
  std::unique_ptr<ASqlValueExpression> FLeft;
  std::unique_ptr<ASqlValueExpression> FRight;
  std::unique_ptr<ASqlQueryExpression> FQuery;
};

// Abstract two-operand logical connective; both operands are required.
class ASqlBinaryCondition : public ASqlSearchCondition {
 public:
  std::unique_ptr<ASqlSearchCondition> FLeft;
  std::unique_ptr<ASqlSearchCondition> FRight;

 protected:
  ASqlBinaryCondition() = default;
  // CreateEx: a missing operand is an internal-check error.
  ASqlBinaryCondition(std::unique_ptr<ASqlSearchCondition> left, std::unique_ptr<ASqlSearchCondition> right);
};

class TSqlLogicalOrCondition : public ASqlBinaryCondition {
 public:
  TSqlLogicalOrCondition() = default;
  TSqlLogicalOrCondition(std::unique_ptr<ASqlSearchCondition> left, std::unique_ptr<ASqlSearchCondition> right)
      : ASqlBinaryCondition(std::move(left), std::move(right)) {}
};

class TSqlLogicalAndCondition : public ASqlBinaryCondition {
 public:
  TSqlLogicalAndCondition() = default;
  TSqlLogicalAndCondition(std::unique_ptr<ASqlSearchCondition> left, std::unique_ptr<ASqlSearchCondition> right)
      : ASqlBinaryCondition(std::move(left), std::move(right)) {}
};

// NOT operand; the operand is required.
class TSqlLogicalNotCondition : public ASqlSearchCondition {
 public:
  TSqlLogicalNotCondition() = default;
  // CreateEx: a missing operand is an internal-check error.
  explicit TSqlLogicalNotCondition(std::unique_ptr<ASqlSearchCondition> operand);

  std::unique_ptr<ASqlSearchCondition> FOperand;
};

// Abstract condition on a subquery (stored as given, absent or not).
class ASqlQueryCondition : public ASqlSearchCondition {
 public:
  std::unique_ptr<ASqlQueryExpression> FSubQuery;

 protected:
  ASqlQueryCondition() = default;
  explicit ASqlQueryCondition(std::unique_ptr<ASqlQueryExpression> subQuery)
      : FSubQuery(std::move(subQuery)) {}
};

// EXISTS (query).
class TSqlExistsCondition : public ASqlQueryCondition {
 public:
  TSqlExistsCondition() = default;
  explicit TSqlExistsCondition(std::unique_ptr<ASqlQueryExpression> subQuery)
      : ASqlQueryCondition(std::move(subQuery)) {}
};

// UNIQUE (query).
class TSqlUniqueCondition : public ASqlQueryCondition {
 public:
  TSqlUniqueCondition() = default;
  explicit TSqlUniqueCondition(std::unique_ptr<ASqlQueryExpression> subQuery)
      : ASqlQueryCondition(std::move(subQuery)) {}
};

// EXISTS TABLE name or EXISTS VIEW name.
class TSqlExistsStructureCondition : public ASqlSearchCondition {
 public:
  TSqlExistsStructureCondition() = default;
  // The name arrives as UTF-16 and is kept as UTF-8 text.
  TSqlExistsStructureCondition(TSqlExistsStructureType structureType, const std::u16string& identifier)
      : FStructureType(structureType), FIdentifier(sqlUtf8FromWide(identifier)) {}

  TSqlExistsStructureType FStructureType = sesUndefined;
  std::string FIdentifier;
};

// value IS [NOT] NULL.
class TSqlNullCondition : public ASqlSearchCondition {
 public:
  TSqlNullCondition() = default;
  TSqlNullCondition(std::unique_ptr<ASqlValueExpression> valueExpr, bool notNull)
      : FValueExpr(std::move(valueExpr)), FNotNull(notNull) {}

  std::unique_ptr<ASqlValueExpression> FValueExpr;
  bool FNotNull = false;
};

// value [NOT] IN (list) or value [NOT] IN (query).
class TSqlInCondition : public ASqlSearchCondition {
 public:
  TSqlInCondition() = default;
  TSqlInCondition(std::unique_ptr<ASqlValueExpression> valueExpr, bool notIn,
                  TSqlOwnedArray<ASqlValueExpression> valueList, std::unique_ptr<ASqlQueryExpression> queryExpr)
      : FValueExpr(std::move(valueExpr)),
        FQueryExpr(std::move(queryExpr)),
        FValueList(std::move(valueList)),
        FNotIn(notIn) {}

  std::unique_ptr<ASqlValueExpression> FValueExpr;
  std::unique_ptr<ASqlQueryExpression> FQueryExpr;
  TSqlOwnedArray<ASqlValueExpression> FValueList;
  bool FNotIn = false;
};

// value [NOT] LIKE pattern [ESCAPE char].
class TSqlLikeCondition : public ASqlSearchCondition {
 public:
  std::unique_ptr<ASqlValueExpression> FMatchValue;
  std::unique_ptr<ASqlValueExpression> FPattern;
  std::unique_ptr<ASqlValueExpression> FEscapeChar;
  bool FNotLike = false;
};

// value [NOT] BETWEEN low AND high.
class TSqlBetweenPredicate : public ASqlSearchCondition {
 public:
  bool FNotBetween = false;
  std::unique_ptr<ASqlValueExpression> FExpr;
  std::unique_ptr<ASqlValueExpression> FLowValue;
  std::unique_ptr<ASqlValueExpression> FHighValue;
};

// value IS DISTINCT FROM value (stored as given, absent or not).
class TSqlDistinctPredicate : public ASqlSearchCondition {
 public:
  TSqlDistinctPredicate() = default;
  TSqlDistinctPredicate(std::unique_ptr<ASqlValueExpression> expr1, std::unique_ptr<ASqlValueExpression> expr2)
      : FExpr1(std::move(expr1)), FExpr2(std::move(expr2)) {}

  std::unique_ptr<ASqlValueExpression> FExpr1;
  std::unique_ptr<ASqlValueExpression> FExpr2;
};

// condition IS [NOT] TRUE or FALSE.
class TSqlBooleanTest : public ASqlSearchCondition {
 public:
  std::unique_ptr<ASqlSearchCondition> FCondition;
  bool FNotValue = false;
  TSqlTruthValue FTruthValue = stvUndefined;
};
