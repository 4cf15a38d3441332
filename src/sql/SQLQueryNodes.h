#pragma once

// Query nodes and the auxiliary objects of a SELECT block: select
// list and items, table expression, GROUP BY, table references, joins,
// VALUES lists, TABLE name and UNION.

#include <memory>
#include <string>

#include "sql/SQLNodes.h"

// One entry of a select list (for t.* a column reference with the text t.*).
class TSqlSelectItem : public TSqlObject {
 public:
  std::unique_ptr<ASqlValueExpression> FValueExpr;
  std::string FAsName;
};

// The select list; FWild for SELECT * (the list is then empty).
class TSqlSelectList : public TSqlObject {
 public:
  bool FWild = false;
  TSqlOwnedArray<TSqlSelectItem> FList;

  // Appends the item; the list owns it. No check.
  void AddItem(std::unique_ptr<TSqlSelectItem> item) { FList.push_back(std::move(item)); }
};

// One grouping column.
class TSqlGroupingColumnReference : public TSqlObject {
 public:
  std::unique_ptr<ASqlValueExpression> ColumnRef;
  std::string Collate;
};

// GROUP BY list.
class TSqlGroupByClause : public TSqlObject {
 public:
  TSqlOwnedArray<TSqlGroupingColumnReference> ColumnRefs;
};

// FROM ... [WHERE ...] [GROUP BY ...] [HAVING ...].
class TSqlTableExpression : public TSqlObject {
 public:
  std::unique_ptr<ASqlQueryExpression> FFromTable;
  std::unique_ptr<ASqlSearchCondition> FWhere;
  std::unique_ptr<TSqlGroupByClause> FGroupBy;
  std::unique_ptr<ASqlSearchCondition> FHaving;
};

// One SELECT block: SELECT [DISTINCT or ALL] list [INTO ...] [FROM ...].
class TSqlQueryExpression : public ASqlQueryExpression {
 public:
  TSqlSetQuantifier FQuantifier = ssqUndefined;
  std::unique_ptr<TSqlSelectList> FSelectList;
  // The INTO targets in text order; an element may be absent.
  TSqlOwnedArray<ASqlValueExpression> FInto;
  // Absent when there is no FROM.
  std::unique_ptr<TSqlTableExpression> FTableExpr;
};

// A named table in FROM with an optional correlation name and column list.
class TSqlSimpleTableReference : public ASqlQueryExpression {
 public:
  std::string FName;
  std::string FIdentifier;
  TSqlStringList FColumnList;
};

// A parenthesised query in FROM.
class TSqlDerivedTableReference : public ASqlQueryExpression {
 public:
  std::unique_ptr<ASqlQueryExpression> FQueryExpr;
  std::string FCorrelationName;
  TSqlStringList FDerivedColumns;
};

// TABLE name.
class TSqlExplicitTable : public ASqlQueryExpression {
 public:
  TSqlExplicitTable() = default;
  explicit TSqlExplicitTable(std::string name) : FName(std::move(name)) {}

  std::string FName;
};

// VALUES row, row, ...: one row value constructor per row.
class TSqlTableValueConstructor : public ASqlQueryExpression {
 public:
  TSqlTableValueConstructor() = default;
  explicit TSqlTableValueConstructor(TSqlOwnedArray<ASqlValueExpression> rowValues)
      : FRowValues(std::move(rowValues)) {}

  TSqlOwnedArray<ASqlValueExpression> FRowValues;
};

// A FROM list of two or more table references.
class TSqlFromMultipleQuery : public ASqlQueryExpression {
 public:
  TSqlFromMultipleQuery() = default;
  explicit TSqlFromMultipleQuery(TSqlOwnedArray<ASqlQueryExpression> queries) : FQueries(std::move(queries)) {}

  TSqlOwnedArray<ASqlQueryExpression> FQueries;
};

// A joined table.
class TSqlJoinedQuery : public ASqlQueryExpression {
 public:
  TSqlJoinType FJoinType = sjtUndefined;
  std::unique_ptr<ASqlQueryExpression> FTableRef1;
  std::unique_ptr<ASqlQueryExpression> FTableRef2;
  bool FNatural = false;
  std::unique_ptr<ASqlSearchCondition> FJoinCondition;
  TSqlStringList FJoinColumnList;
};

// query UNION [ALL] query.
class TSqlUnionQueryExpression : public ASqlQueryExpression {
 public:
  TSqlUnionType FUnionType = sutUndefined;
  std::unique_ptr<ASqlQueryExpression> FQuery1;
  std::unique_ptr<ASqlQueryExpression> FQuery2;
  bool FAll = false;
};
