#pragma once

// Value-expression nodes: literals, column and parameter references,
// arithmetic, character functions, concatenation, COLLATE, CASE, CAST, set
// functions, the row value constructor and the DEFAULT option.

#include <memory>
#include <string>

#include "sql/SQLNodes.h"

// Abstract base of the three literal nodes.
class ASqlLiteralValueExpression : public ASqlValueExpression {
 protected:
  ASqlLiteralValueExpression() = default;
};

// A number, or a character, national, hex or bit string literal: holds one
// counted reference to its literal value and gives it back when destroyed.
class TSqlLiteralValue : public ASqlLiteralValueExpression {
 public:
  TSqlLiteralValue() = default;
  // CreateEx: takes over the given reference; an empty one is an
  // internal-check error.
  explicit TSqlLiteralValue(TSqlLiteralRef value);

  static std::unique_ptr<TSqlLiteralValue> CreateInteger(int64_t value);
  static std::unique_ptr<TSqlLiteralValue> CreateFloat(long double value);
  static std::unique_ptr<TSqlLiteralValue> CreateString(std::string value, std::string charSetSpec);
  static std::unique_ptr<TSqlLiteralValue> CreateNString(std::u16string value);
  static std::unique_ptr<TSqlLiteralValue> CreateHexString(std::string value);
  static std::unique_ptr<TSqlLiteralValue> CreateBitString(std::string value);

  TSqlLiteralRef FValue;
};

// The keyword NULL as a value.
class TSqlNullValue : public ASqlLiteralValueExpression {};

// The keyword DEFAULT as a value.
class TSqlDefaultValue : public ASqlLiteralValueExpression {};

// A niladic function such as USER.
class TSqlSpecialValue : public ASqlValueExpression {
 public:
  TSqlSpecialValue() = default;
  explicit TSqlSpecialValue(TSqlSpecialValueType valueType) : FValueType(valueType) {}

  TSqlSpecialValueType FValueType = ssvUndefined;
  // Fractional-second precision, 0 when not given.
  int32_t FPrecision = 0;
};

// A column: qualifier and column joined by "." (t.c); t.* in a select list.
class TSqlColumnReference : public ASqlValueExpression {
 public:
  TSqlColumnReference() = default;
  explicit TSqlColumnReference(std::string columnName) : FColumnName(std::move(columnName)) {}

  std::string FColumnName;
};

// A parameter name used as a simple value (":" and the name).
class TSqlIdentifier : public ASqlValueExpression {
 public:
  TSqlIdentifier() = default;
  explicit TSqlIdentifier(std::string name) : FName(std::move(name)) {}

  std::string FName;
};

// A parameter identifier token.
class TSqlParameterReference : public ASqlValueExpression {
 public:
  TSqlParameterReference() = default;
  explicit TSqlParameterReference(std::string name) : FName(std::move(name)) {}

  std::string FName;
};

// A colon and a name, with an optional indicator parameter of the same form.
class TSqlParameterSpecification : public ASqlValueExpression {
 public:
  std::string FName;
  std::string FIndicator;
};

// The dynamic parameter (a question mark).
class TSqlDynamicParameterSpecification : public ASqlValueExpression {};

// CAST(operand AS type).
class TSqlCastExpression : public ASqlValueExpression {
 public:
  std::unique_ptr<ASqlValueExpression> FOperand;
  std::unique_ptr<TSqlDataTypeDefinition> FTypeDefinition;
};

// Abstract wrapper of one value, which is required.
class ASqlValueExpressionProxy : public ASqlValueExpression {
 public:
  std::unique_ptr<ASqlValueExpression> FValueExpr;

 protected:
  ASqlValueExpressionProxy() = default;
  // CreateEx: a missing value is an internal-check error.
  explicit ASqlValueExpressionProxy(std::unique_ptr<ASqlValueExpression> valueExpr);
};

// value COLLATE name.
class TSqlValueExpressionWithCollate : public ASqlValueExpressionProxy {
 public:
  TSqlValueExpressionWithCollate() = default;
  TSqlValueExpressionWithCollate(std::unique_ptr<ASqlValueExpression> valueExpr, std::string collate)
      : ASqlValueExpressionProxy(std::move(valueExpr)), FCollate(std::move(collate)) {}

  std::string FCollate;
};

// WHEN value THEN result of a simple CASE.
class TSqlSimpleWhen : public TSqlObject {
 public:
  std::unique_ptr<ASqlValueExpression> WhenOperand;
  std::unique_ptr<ASqlValueExpression> ResultExpr;
};

// WHEN condition THEN result of a searched CASE.
class TSqlSearchedWhen : public TSqlObject {
 public:
  std::unique_ptr<ASqlSearchCondition> Condition;
  std::unique_ptr<ASqlValueExpression> ResultExpr;
};

// A CASE expression: a simple one fills FCaseOperand and FSimpleWhen, a
// searched one only FSearchedWhen.
class TSqlCaseExpression : public ASqlValueExpression {
 public:
  std::unique_ptr<ASqlValueExpression> FCaseOperand;
  std::unique_ptr<ASqlValueExpression> FElseValue;
  TSqlOwnedArray<TSqlSimpleWhen> FSimpleWhen;
  TSqlOwnedArray<TSqlSearchedWhen> FSearchedWhen;
};

// Abstract one-operand operator; the operand is stored as given, absent or not.
class ASqlUnaryOperatorExpression : public ASqlValueExpression {
 public:
  std::unique_ptr<ASqlValueExpression> FOperand;

 protected:
  ASqlUnaryOperatorExpression() = default;
  explicit ASqlUnaryOperatorExpression(std::unique_ptr<ASqlValueExpression> operand)
      : FOperand(std::move(operand)) {}
};

// Unary minus.
class TSqlNegateExpression : public ASqlUnaryOperatorExpression {
 public:
  TSqlNegateExpression() = default;
  explicit TSqlNegateExpression(std::unique_ptr<ASqlValueExpression> operand)
      : ASqlUnaryOperatorExpression(std::move(operand)) {}
};

// Abstract two-operand arithmetic; the operands are stored as given, absent
// or not.
class ASqlBinaryOperatorExpression : public ASqlValueExpression {
 public:
  std::unique_ptr<ASqlValueExpression> FLeft;
  std::unique_ptr<ASqlValueExpression> FRight;

 protected:
  ASqlBinaryOperatorExpression() = default;
  ASqlBinaryOperatorExpression(std::unique_ptr<ASqlValueExpression> left,
                               std::unique_ptr<ASqlValueExpression> right)
      : FLeft(std::move(left)), FRight(std::move(right)) {}
};

#define RUDO_SQL_BINARY_OPERATOR(Name)                                                        \
  class Name : public ASqlBinaryOperatorExpression {                                          \
   public:                                                                                    \
    Name() = default;                                                                         \
    Name(std::unique_ptr<ASqlValueExpression> left, std::unique_ptr<ASqlValueExpression> right) \
        : ASqlBinaryOperatorExpression(std::move(left), std::move(right)) {}                  \
  };
RUDO_SQL_BINARY_OPERATOR(TSqlAddExpression)       // +
RUDO_SQL_BINARY_OPERATOR(TSqlSubtractExpression)  // -
RUDO_SQL_BINARY_OPERATOR(TSqlMultiplyExpression)  // *
RUDO_SQL_BINARY_OPERATOR(TSqlDivideExpression)    // /
#undef RUDO_SQL_BINARY_OPERATOR

// AVG, MAX, MIN, SUM or COUNT; COUNT(*) has Wild and no FValueExpr.
class TSqlSetFunctionExpression : public ASqlValueExpression {
 public:
  TSqlComputationalOperation FFunctionType = scmUndefined;
  TSqlSetQuantifier FQuantifier = ssqUndefined;
  std::unique_ptr<ASqlValueExpression> FValueExpr;
  bool Wild = false;
};

// Abstract one-argument character function.
class ASqlUnaryCharacterFunction : public ASqlValueExpression {
 public:
  std::unique_ptr<ASqlValueExpression> FValueExpr;

 protected:
  ASqlUnaryCharacterFunction() = default;
};

// UPPER(value) or LOWER(value).
class TSqlCharacterFoldFunction : public ASqlUnaryCharacterFunction {
 public:
  TSqlCharacterFoldOperation FOperation = scfUndefined;
};

// left || right; the operands are stored as given, absent or not.
class TSqlCharacterConcatenationOperation : public ASqlValueExpression {
 public:
  TSqlCharacterConcatenationOperation() = default;
  TSqlCharacterConcatenationOperation(std::unique_ptr<ASqlValueExpression> left,
                                      std::unique_ptr<ASqlValueExpression> right)
      : FLeft(std::move(left)), FRight(std::move(right)) {}

  std::unique_ptr<ASqlValueExpression> FLeft;
  std::unique_ptr<ASqlValueExpression> FRight;
};

// TRIM([LEADING, TRAILING or BOTH] [characters FROM] value).
class TSqlCharacterTrimFunction : public ASqlValueExpression {
 public:
  TSqlTrimOperation FTrimOperation = stoUndefined;
  std::unique_ptr<ASqlValueExpression> FValueExpr;
  std::unique_ptr<ASqlValueExpression> FTrimCharacters;
};

// One operand of a predicate or one row of a VALUES list: exactly one of a
// single value, a parenthesised list of values or a parenthesised query.
class TSqlRowValueConstructor : public ASqlValueExpression {
 public:
  std::unique_ptr<ASqlValueExpression> FRowElement;
  TSqlOwnedArray<ASqlValueExpression> FRowElements;
  std::unique_ptr<ASqlQueryExpression> FRowSubQuery;
};

// The option after DEFAULT in ALTER TABLE ... SET DEFAULT: a literal, a
// special option, or a date-time value (never filled here).
class TSqlDefaultOption : public ASqlValueExpression {
 public:
  std::unique_ptr<ASqlValueExpression> FLiteral;
  TSqlSpecialDefaultOption FSpecial = ssdUndefined;
  std::unique_ptr<ASqlValueExpression> FDateTimeVal;
};
