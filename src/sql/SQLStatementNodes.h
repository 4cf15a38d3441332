#pragma once

// Statement nodes and their auxiliary objects: SELECT, INSERT, UPDATE,
// DELETE, CREATE TABLE with its elements and constraints, CREATE VIEW,
// CREATE USER, DROP, ALTER TABLE, CONNECT, DISCONNECT, COMMIT, ROLLBACK,
// SET of a local variable and the embedded form.

#include <memory>
#include <string>

#include "sql/SQLNodes.h"
#include "sql/SQLStructs.h"

class TSqlSelectStatement : public ASqlStatement {
 public:
  TSqlSelectStatement() = default;
  // CreateEx: the query is required (internal-check error when missing);
  // takes the sort keys (empty when none).
  TSqlSelectStatement(std::unique_ptr<ASqlQueryExpression> queryExpr,
                      TSqlOwnedArray<TSqlSortSpecification> orderBy);

  std::unique_ptr<ASqlQueryExpression> FQueryExpr;
  TSqlOwnedArray<TSqlSortSpecification> FOrderBy;
};

class TSqlInsertStatement : public ASqlStatement {
 public:
  std::string FTableName;
  TSqlStringList FColumnList;
  std::unique_ptr<ASqlQueryExpression> FQueryExpr;
  bool FDefaultValues = false;
};

// column = value.
class TSqlUpdateSetItem : public TSqlObject {
 public:
  std::string FColumnName;
  std::unique_ptr<ASqlValueExpression> FValue;
};

class TSqlUpdateSetList : public TSqlObject {
 public:
  TSqlOwnedArray<TSqlUpdateSetItem> FList;

  // Appends the item; the list owns it. No check.
  void AddItem(std::unique_ptr<TSqlUpdateSetItem> item) { FList.push_back(std::move(item)); }
};

class TSqlUpdateStatement : public ASqlStatement {
 public:
  TSqlUpdateStatementType FUpdateType = supUndefined;
  std::string FTableName;
  std::unique_ptr<TSqlUpdateSetList> FSetList;
  std::unique_ptr<ASqlSearchCondition> FWhere;
  // The cursor of WHERE CURRENT OF; never filled by the parser.
  std::unique_ptr<ASqlValueExpression> FCursorName;
};

class TSqlDeleteStatement : public ASqlStatement {
 public:
  TSqlDeleteStatementType FDeleteType = sdsUndefined;
  std::string FTableName;
  std::unique_ptr<ASqlSearchCondition> FWhere;
  std::unique_ptr<ASqlValueExpression> FCursorName;
};

// Abstract base of the table constraints.
class ASqlConstraint : public TSqlObject {
 protected:
  ASqlConstraint() = default;
};

// UNIQUE (columns) or PRIMARY KEY (columns).
class TSqlUniqueConstraint : public ASqlConstraint {
 public:
  TSqlUniqueSpecification Specification = susUndefined;
  TSqlStringList UniqueColumns;
};

// CHECK (condition).
class TSqlCheckConstraint : public ASqlConstraint {
 public:
  std::unique_ptr<ASqlSearchCondition> FCheckCondition;
};

class TSqlConstraintAttributes : public TSqlObject {
 public:
  TSqlConstraintDeferrable Deferrable = scdUndefined;
  TSqlConstraintCheckTime CheckTime = sccUndefined;
};

// [CONSTRAINT name] constraint [attributes].
class TSqlTableConstraint : public TSqlObject {
 public:
  std::string Name;
  std::unique_ptr<ASqlConstraint> Constraint;
  std::unique_ptr<TSqlConstraintAttributes> Attributes;
};

// A column definition with its DEFAULT clause, column constraint and
// collation; the clauses stand behind the data type, which is never read,
// so they stay empty.
class TSqlColumnDefinitionEx : public TSqlColumnDefinition {
 public:
  std::unique_ptr<ASqlValueExpression> DefaultClause;
  std::unique_ptr<ASqlConstraint> ColumnConstraint;
  std::string Collate;
};

// One element of a table definition: a column or a table constraint.
class TSqlTableElement : public TSqlObject {
 public:
  std::unique_ptr<TSqlColumnDefinitionEx> ColumnDefinition;
  std::unique_ptr<TSqlTableConstraint> TableConstraint;
};

class TSqlCreateTableStatement : public ASqlStatement {
 public:
  TSqlTableScope FScope = stsUndefined;
  bool FTemporary = false;
  std::string FTableName;
  TSqlTableCommitAction FCommitAction = stcUndefined;
  TSqlOwnedArray<TSqlTableElement> FElementList;
};

class TSqlViewDefinitionStatement : public ASqlStatement {
 public:
  std::string FTableName;
  TSqlStringList FViewColumns;
  std::unique_ptr<ASqlQueryExpression> FQueryExpr;
  bool FWithCheckOpt = false;
  bool FCascaded = false;
  bool FLocal = false;
};

class TSqlUserDefinitionStatement : public ASqlStatement {
 public:
  std::string FUserName;
  std::string FLoginName;
};

class TSqlDropTableStatement : public ASqlStatement {
 public:
  std::string FTableName;
  TSqlDropBehavior FDropBehavior = sdbUndefined;
};

class TSqlDropStatement : public ASqlStatement {
 public:
  TSqlDropType FDropType = sdtUndefined;
  std::string FIdentifier;
  TSqlDropBehavior FDropBehavior = sdbUndefined;
};

class TSqlAlterTableStatement : public ASqlStatement {
 public:
  std::string FTableName;
  TSqlAlterTableAction FAction = satUndefined;
  std::unique_ptr<TSqlColumnDefinitionEx> FColumnDefinition;
  std::unique_ptr<TSqlTableConstraint> FTableConstraint;
  std::string FColumnName;
  TSqlDropBehavior FDropBehavior = sdbUndefined;
  std::string FConstraintName;
  std::unique_ptr<ASqlValueExpression> FDefaultClause;
};

class ASqlConnectionStatement : public ASqlStatement {
 protected:
  ASqlConnectionStatement() = default;
};

// CONNECT TO DEFAULT or CONNECT TO server [AS name] [USER user].
class TSqlConnectStatement : public ASqlConnectionStatement {
 public:
  bool FConnectDefault = false;
  std::unique_ptr<ASqlValueExpression> FServerName;
  std::unique_ptr<ASqlValueExpression> FConnectionName;
  std::unique_ptr<ASqlValueExpression> FUserName;
};

// What DISCONNECT names; ConnectionName when ObjType is sdoUndefined.
class TSqlDisconnectObject : public TSqlObject {
 public:
  TSqlDisconnectObjectType ObjType = sdoUndefined;
  std::unique_ptr<ASqlValueExpression> ConnectionName;
};

class TSqlDisconnectStatement : public ASqlConnectionStatement {
 public:
  std::unique_ptr<TSqlDisconnectObject> FDisconnectObj;
};

class ASqlTransactionStatement : public ASqlStatement {
 protected:
  ASqlTransactionStatement() = default;
};

class TSqlCommitStatement : public ASqlTransactionStatement {
 public:
  bool FWork = false;
};

class TSqlRollbackStatement : public ASqlTransactionStatement {
 public:
  bool FWork = false;
};

// SET parameter = value.
class TSqlSetLocalVariableStatement : public ASqlStatement {
 public:
  std::string FName;
  std::unique_ptr<ASqlValueExpression> FValueExpr;
};

// The embedded form: a statement between the EMBEDDED_SQL token and ")";
// absent for an empty embedding.
class TSqlEmbeddedSqlStatement : public ASqlStatement {
 public:
  std::unique_ptr<ASqlStatement> FSQLStatement;
};
