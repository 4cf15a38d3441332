/*
 * Builds syntax tree nodes whose required children must be present. The constructors first move
 * their arguments into the fields and then check the fields, since a moved-from pointer argument
 * is already null. The literal factories wrap a value in a literal object and hand it to the
 * TSqlLiteralValue constructor, so the same check covers them.
 */
#include "sql/SQLTree.h"

// The constructors that check for required children.

void ASqlStatementList::Add(std::unique_ptr<ASqlStatement> statement) {
  // Checking before the append keeps a null statement out of the list.
  RUDO_SQL_CHECK(statement != nullptr);
  FList.push_back(std::move(statement));
}

TSqlLiteralValue::TSqlLiteralValue(TSqlLiteralRef value) : FValue(std::move(value)) {
  RUDO_SQL_CHECK(FValue);
}

std::unique_ptr<TSqlLiteralValue> TSqlLiteralValue::CreateInteger(int64_t value) {
  return std::make_unique<TSqlLiteralValue>(makeSqlLiteral<TSqlInteger>(value));
}

std::unique_ptr<TSqlLiteralValue> TSqlLiteralValue::CreateFloat(long double value) {
  return std::make_unique<TSqlLiteralValue>(makeSqlLiteral<TSqlFloat>(value));
}

std::unique_ptr<TSqlLiteralValue> TSqlLiteralValue::CreateString(std::string value, std::string charSetSpec) {
  return std::make_unique<TSqlLiteralValue>(makeSqlLiteral<TSqlString>(std::move(value), std::move(charSetSpec)));
}

std::unique_ptr<TSqlLiteralValue> TSqlLiteralValue::CreateNString(std::u16string value) {
  return std::make_unique<TSqlLiteralValue>(makeSqlLiteral<TSqlNString>(std::move(value)));
}

std::unique_ptr<TSqlLiteralValue> TSqlLiteralValue::CreateHexString(std::string value) {
  // Hex and bit literals are held as plain strings without a character set; the digits are not
  // converted, and the node does not record which kind it was.
  return CreateString(std::move(value), {});
}

std::unique_ptr<TSqlLiteralValue> TSqlLiteralValue::CreateBitString(std::string value) {
  return CreateString(std::move(value), {});
}

ASqlValueExpressionProxy::ASqlValueExpressionProxy(std::unique_ptr<ASqlValueExpression> valueExpr)
    : FValueExpr(std::move(valueExpr)) {
  RUDO_SQL_CHECK(FValueExpr != nullptr);
}

ASqlBinaryOperatorCondition::ASqlBinaryOperatorCondition(std::unique_ptr<ASqlValueExpression> left,
                                                         std::unique_ptr<ASqlValueExpression> right)
    : FLeft(std::move(left)), FRight(std::move(right)) {
  // The checks stand in the base class, so comparison nodes built from operands get them without
  // code of their own.
  RUDO_SQL_CHECK(FLeft != nullptr);
  RUDO_SQL_CHECK(FRight != nullptr);
}

ASqlBinaryCondition::ASqlBinaryCondition(std::unique_ptr<ASqlSearchCondition> left,
                                         std::unique_ptr<ASqlSearchCondition> right)
    : FLeft(std::move(left)), FRight(std::move(right)) {
  // Covers both AND and OR nodes, which pass their operands through to this constructor.
  RUDO_SQL_CHECK(FLeft != nullptr);
  RUDO_SQL_CHECK(FRight != nullptr);
}

TSqlLogicalNotCondition::TSqlLogicalNotCondition(std::unique_ptr<ASqlSearchCondition> operand)
    : FOperand(std::move(operand)) {
  RUDO_SQL_CHECK(FOperand != nullptr);
}

TSqlSelectStatement::TSqlSelectStatement(std::unique_ptr<ASqlQueryExpression> queryExpr,
                                         TSqlOwnedArray<TSqlSortSpecification> orderBy)
    : FQueryExpr(std::move(queryExpr)), FOrderBy(std::move(orderBy)) {
  // Just the query is required; an empty FOrderBy means that there was no ORDER BY.
  RUDO_SQL_CHECK(FQueryExpr != nullptr);
}
