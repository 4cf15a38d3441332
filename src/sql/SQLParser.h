#pragma once

// The SQL parser: a recursive-descent parser over the lexer's tokens that
// turns an SQL text into a syntax tree: queries, data changes, table, view
// and user definitions, DROP and ALTER TABLE, transactions, connections,
// local variables and the embedded form. Words that the keyword table does
// not make keywords read as identifiers, so the statements they would begin
// are unexpected tokens.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "sql/SQLLexer.h"
#include "sql/SQLTree.h"

class TSqlParser;

// The parser's error: "Line %d: %s" for grammar errors, a few messages
// without the line prefix.
class ESqlParser : public ESqlError {
 public:
  ESqlParser(const std::string& msg, const TSqlParser* parser);
  ~ESqlParser() override;

  // The parser that raised it (not owned; valid while that parser lives).
  const TSqlParser* FParser;
  // The parser's line number when it was raised.
  int32_t FLineNr;
};

enum TSqlParserOption : unsigned { spoExtendedSyntax = 1u << 0 };
using TSqlParserOptions = unsigned;
enum TSqlParserCompatibility : uint8_t { spcSql92, spcSql99, spcSql2003 };

class TSqlParser {
 public:
  // Text nested deeper than this (parentheses, subqueries, CASE ...) is
  // rejected, and so is a statement with more chained operators (+, *, ||,
  // AND, OR ...): the tree and its destruction stay far inside the stack.
  static constexpr int kMaxNesting = 200;
  static constexpr int kMaxChainedOperators = 1000;

  TSqlParser() = default;
  virtual ~TSqlParser() = default;

  TSqlParserOptions FOptions = spoExtendedSyntax;
  TSqlParserCompatibility FCompatibility = spcSql92;

  // Parses a whole text: nothing when it holds no statement, the statement
  // when it holds one, a TSqlStatementSequence for two or more. On an error
  // nothing of the parse remains and the parser can parse again.
  std::unique_ptr<ASqlStatement> ParseSql(const std::string& sql);

  int32_t LineNr() const noexcept { return FLineNr; }

 protected:
  using ValuePtr = std::unique_ptr<ASqlValueExpression>;
  using ConditionPtr = std::unique_ptr<ASqlSearchCondition>;
  using QueryPtr = std::unique_ptr<ASqlQueryExpression>;

  // Starts a scan of the text and reads its first token.
  void StartText(const std::string& sql);

  // --- token helpers ---
  int GetNextToken();
  bool SkipToken(int kind);
  int SkipAnyToken(std::initializer_list<int> kinds);
  void CheckToken(int kind, const std::string& message);
  void ExpectToken(int kind, const std::string& message);
  void ExpectKeyword(int kind, const std::string& keyword);
  void ExpectLeftParen() { ExpectToken(sttL_PAREN, "( expected"); }
  void ExpectRightParen() { ExpectToken(sttR_PAREN, ") expected"); }
  void ExpectEqualSign() { ExpectToken(sttEQ, "= expected"); }
  [[noreturn]] void ParseError(const std::string& message) const;
  [[noreturn]] void UnexpectedToken() const;

  // --- statements ---
  std::unique_ptr<ASqlStatement> ParseStatement();
  std::unique_ptr<TSqlSelectStatement> ParseSelectStatement();
  TSqlOwnedArray<TSqlSortSpecification> ParseOrderByClause();
  TSqlOwnedArray<TSqlSortSpecification> ParseSortSpecificationList();
  std::unique_ptr<TSqlSortSpecification> ParseSortSpecification();
  TSqlOrderSpecification ParseOrderingSpecification();
  TSqlOwnedArray<ASqlValueExpression> ParseSelectTargetList();
  ValuePtr ParseTargetSpecification();
  ValuePtr ParseValueSpecification();

  // --- data-change statements ---
  std::unique_ptr<ASqlStatement> ParseDirectSqlDataStatement();
  std::unique_ptr<TSqlInsertStatement> ParseInsertStatement();
  std::unique_ptr<TSqlUpdateStatement> ParseUpdateStatementSearched();
  std::unique_ptr<TSqlUpdateStatement> ParseUpdateStatement(TSqlUpdateStatementType updateType);
  std::unique_ptr<TSqlUpdateSetList> ParseUpdateSetList();
  std::unique_ptr<TSqlUpdateSetItem> ParseUpdateSetClause();
  std::unique_ptr<TSqlDeleteStatement> ParseDeleteStatementSearched();
  std::unique_ptr<TSqlDeleteStatement> ParseDeleteStatement(TSqlDeleteStatementType deleteType);

  // --- table, view and user definitions ---
  std::unique_ptr<ASqlStatement> ParseCreateStatement();
  std::unique_ptr<ASqlStatement> ParseSqlSchemaDefinitionStatement();
  std::unique_ptr<TSqlCreateTableStatement> ParseTableDefinition();
  TSqlOwnedArray<TSqlTableElement> ParseTableElementList();
  std::unique_ptr<TSqlTableElement> ParseTableElement();
  std::unique_ptr<TSqlTableConstraint> ParseTableConstraintDefinition();
  std::string ParseConstraintNameDefinition();
  std::unique_ptr<ASqlConstraint> ParseTableConstraint();
  std::unique_ptr<TSqlUniqueConstraint> ParseUniqueConstraintDefinition();
  TSqlUniqueSpecification ParseUniqueSpecification();
  std::unique_ptr<TSqlCheckConstraint> ParseCheckConstraintDefinition();
  std::unique_ptr<TSqlConstraintAttributes> ParseConstraintAttributes();
  std::unique_ptr<TSqlViewDefinitionStatement> ParseViewDefinition();
  std::unique_ptr<TSqlUserDefinitionStatement> ParseUserDefinition();

  // --- DROP and ALTER TABLE ---
  std::unique_ptr<ASqlStatement> ParseDropStatement();
  std::unique_ptr<TSqlDropTableStatement> ParseDropTableStatement();
  std::unique_ptr<TSqlDropStatement> ParseDropViewStatement();
  TSqlDropBehavior ParseDropBehavior();
  std::unique_ptr<TSqlAlterTableStatement> ParseAlterStatement();
  std::unique_ptr<TSqlAlterTableStatement> ParseAlterTableStatement();
  void ParseAlterDropDefinition(TSqlAlterTableStatement& statement);
  void ParseDropColumnDefinition(TSqlAlterTableStatement& statement);
  void ParseDropTableConstraintDefinition(TSqlAlterTableStatement& statement);
  void ParseAlterColumnDefinition(TSqlAlterTableStatement& statement);

  // --- transactions, connections and local variables ---
  std::unique_ptr<ASqlStatement> ParseSqlTransactionStatement();
  std::unique_ptr<TSqlCommitStatement> ParseCommitStatement();
  std::unique_ptr<TSqlRollbackStatement> ParseRollbackStatement();
  std::unique_ptr<ASqlStatement> ParseSqlConnectionStatement();
  std::unique_ptr<TSqlConnectStatement> ParseConnectStatement();
  std::unique_ptr<TSqlDisconnectStatement> ParseDisconnectStatement();
  std::unique_ptr<TSqlDisconnectObject> ParseDisconnectObject();
  std::unique_ptr<ASqlStatement> ParseSetStatement();
  std::unique_ptr<TSqlSetLocalVariableStatement> ParseSetLocalVariable();

  // --- the embedded form ---
  std::unique_ptr<TSqlEmbeddedSqlStatement> ParseEmbeddedSqlStatementForm2();
  std::unique_ptr<ASqlStatement> ParseStatementOrDeclaration();
  std::unique_ptr<ASqlStatement> ParseSqlProcedureStatement();
  std::unique_ptr<ASqlStatement> ParseSqlSchemaStatement();
  std::unique_ptr<ASqlStatement> ParseSqlDataStatement();
  std::unique_ptr<ASqlStatement> ParseSqlDataChangeStatement();
  std::unique_ptr<TSqlSelectStatement> ParseSelectStatementSingleRow();

  // --- names and literals ---
  bool TokenIsIdentifier(bool allowKeyword) const;
  std::string ParseIdentifier(bool allowKeyword);
  std::string ExpectIdentifier(bool allowKeyword);
  TSqlStringList ParseIdentifierList(bool allowKeyword);
  std::string ParseColumnName() { return ParseIdentifier(true); }
  std::string ExpectColumnName() { return ExpectIdentifier(true); }
  TSqlStringList ParseColumnNameList() { return ParseIdentifierList(true); }
  std::string ParseSchemaName();
  std::string ParseQualifiedName();
  std::string ParseCollationName() { return ParseQualifiedName(); }
  std::string ParseConstraintName() { return ParseQualifiedName(); }
  std::string ParseTableName();
  std::string ParseQualifier();
  std::string ParseCharacterSetSpecification();
  std::string ParseCharacterSetName() { return ParseCharacterSetSpecification(); }
  std::unique_ptr<TSqlColumnReference> ParseColumnReference();
  std::string ParseParameterName();
  ValuePtr ParseParameterSpecification();
  ValuePtr ParseParameterIdentifier();
  ValuePtr ParseGeneralValueSpecification();
  ValuePtr ParseSimpleValueSpecification();
  ValuePtr ExpectSimpleValueSpecification();
  ValuePtr ParseUnsignedValueSpecification();
  ValuePtr ParseLiteral();
  ValuePtr ParseUnsignedLiteral();
  ValuePtr ParseSignedNumericLiteral();
  ValuePtr ParseUnsignedNumericLiteral();
  ValuePtr ParseExactNumericLiteral();
  ValuePtr ParseGeneralLiteral();
  ValuePtr ParseCharacterStringLiteral();

  // --- data types, DEFAULT and COLLATE ---
  [[noreturn]] void ExpectDataType(TSqlDataTypeDefinition& typeDefinition);
  std::unique_ptr<TSqlColumnDefinitionEx> ParseColumnDefinition();
  ValuePtr ParseDefaultClause();
  std::string ParseCollateClause();

  // --- value expressions ---
  ValuePtr ParseValueExpression(ValuePtr factor = nullptr);
  ValuePtr ExpectValueExpression(ValuePtr factor = nullptr);
  ValuePtr ParseValueExpressionPrimary();
  ValuePtr ParseFactor();
  ValuePtr ParseTerm(ValuePtr factor);
  ValuePtr ParseNumericValueExpression(ValuePtr factor);
  // While one of the two operators follows: the operator and an operand read
  // by readOperand, combined left to right into the arithmetic node of the
  // operator; an operand that is missing leaves the right side empty, or
  // raises missingOperand when one is given.
  template <class ReadOperand>
  ValuePtr ContinueArithmetic(ValuePtr left, int operator1, int operator2, ReadOperand readOperand,
                              const char* missingOperand);
  ValuePtr ParseCharacterPrimary();
  ValuePtr ParseCharacterFactor();
  ValuePtr ParseCharacterValueExpression();
  ValuePtr ExpectCharacterValueExpression();
  ValuePtr ParseStringValueExpression() { return ParseCharacterValueExpression(); }
  ValuePtr ParseCharacterFoldFunction();
  ValuePtr ParseCharacterTrimFunction();
  ValuePtr ParseDateTimeValueExpression();
  ValuePtr ParseIntervalValueExpression();
  ValuePtr ParseIntervalTerm();
  ValuePtr ParseIntervalFactor();
  ValuePtr ParseCaseExpression();
  ValuePtr ParseCaseResult();
  ValuePtr ParseCastSpecification();
  ValuePtr ParseSetFunction();

  // --- search conditions ---
  ConditionPtr ParseSearchCondition();
  ConditionPtr ExpectSearchCondition();
  ConditionPtr ParseBooleanTerm();
  ConditionPtr ParseBooleanFactor();
  ConditionPtr ParseBooleanTest();
  ConditionPtr ParseBooleanPrimary();
  ConditionPtr ParsePredicate();
  std::unique_ptr<TSqlRowValueConstructor> ParseRowValueConstructor();
  std::unique_ptr<TSqlRowValueConstructor> ExpectRowValueConstructor();
  ValuePtr ParseRowValueConstructorElement();
  ValuePtr ExpectRowValueConstructorElement();
  ValuePtr ParseRowValue() { return ParseRowValueConstructor(); }
  ValuePtr ExpectRowValue();
  ValuePtr ParseRowValueExpression();
  ValuePtr ExpectRowValueExpression();
  ConditionPtr ParseComparisonPredicate(ValuePtr row);
  ConditionPtr ParseBetweenPredicate(ValuePtr row, bool notBetween);
  ConditionPtr ParseInPredicate(ValuePtr row, bool notIn);
  ConditionPtr ParseLikePredicate(ValuePtr row, bool notLike);
  ConditionPtr ParseIsPredicate(ValuePtr& row);
  ConditionPtr ParseExistsPredicate();
  ConditionPtr ParseUniquePredicate();

  // --- queries ---
  QueryPtr ParseQueryExpression(bool isStatement);
  QueryPtr ExpectQueryExpression();
  QueryPtr ParseNonJoinQueryExpression(bool allowInto);
  QueryPtr ParseNonJoinQueryPrimary(bool allowInto);
  QueryPtr ParseSimpleTable(bool allowInto);
  std::unique_ptr<TSqlQueryExpression> ParseQuerySpecification(bool allowIntoClause);
  std::unique_ptr<TSqlSelectList> ParseSelectList();
  std::unique_ptr<TSqlSelectItem> ParseSelectItem();
  std::unique_ptr<TSqlTableExpression> ParseTableExpression();
  QueryPtr ParseFromClause();
  ConditionPtr ParseWhereClause();
  std::unique_ptr<TSqlGroupByClause> ParseGroupByClause();
  ConditionPtr ParseHavingClause();
  QueryPtr ParseTableReference();
  std::string ParseCorrelationName();
  TSqlStringList ParseDerivedColumnList();
  QueryPtr ParseJoinedTable(QueryPtr tableRef);
  QueryPtr ParseSubQuery(bool gotLeftParen);
  QueryPtr ExpectTableSubQuery(bool gotLeftParen);

  // The lexer's current token text.
  const std::string& TokenStr() const noexcept { return FLexer.TokenStr(); }

  TSqlLexer FLexer;
  int32_t FTokenType = sttNONE;
  int32_t FLineNr = 1;

 private:
  friend class TSqlNestingGuard;
  // One more chained operator in the current statement.
  void CountChainedOperator();

  int FNesting = 0;
  int FChainedOperators = 0;
};
