/*
 * Builds syntax trees by hand, so that tests can work on nodes without parsing text. The builders
 * return unique_ptr and take their children by value, so ownership moves inward as calls nest: a
 * condition from cmp can be handed to selectAll, whose result then owns the whole tree. The probes
 * are nodes that log their destruction, which makes the release and its order visible to a test.
 */
#pragma once

// Small builders and probes for the syntax-tree tests.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sql/SQLTree.h"

namespace sqltest {

template <class T, class... A>
std::unique_ptr<T> mk(A&&... args) {
  return std::make_unique<T>(std::forward<A>(args)...);
}

// T is named by the caller and U deduced, so nodes of derived types can share one array. The fold
// pushes them from left to right; with no arguments the array is empty.
template <class T, class... U>
TSqlOwnedArray<T> arr(std::unique_ptr<U>... items) {
  TSqlOwnedArray<T> a;
  (a.push_back(std::move(items)), ...);
  return a;
}

inline std::unique_ptr<ASqlValueExpression> col(const std::string& name) {
  return mk<TSqlColumnReference>(name);
}

inline std::unique_ptr<TSqlRowValueConstructor> row(std::unique_ptr<ASqlValueExpression> value) {
  auto r = mk<TSqlRowValueConstructor>();
  r->FRowElement = std::move(value);
  return r;
}

// column op integer, both operands wrapped in row value constructors.
inline std::unique_ptr<TSqlComparisonCondition> cmp(TSqlComparisonOperator op, const std::string& column,
                                                    int64_t value) {
  return mk<TSqlComparisonCondition>(op, row(col(column)), row(TSqlLiteralValue::CreateInteger(value)));
}

inline std::unique_ptr<TSqlSimpleTableReference> table(const std::string& name) {
  auto t = mk<TSqlSimpleTableReference>();
  t->FName = name;
  return t;
}

// SELECT * FROM name [WHERE ...].
inline std::unique_ptr<TSqlQueryExpression> selectAll(const std::string& name,
                                                      std::unique_ptr<ASqlSearchCondition> where = nullptr) {
  // A null condition leaves FWhere empty, which is how a query without WHERE is represented here.
  auto q = mk<TSqlQueryExpression>();
  q->FQuantifier = ssqNone;
  q->FSelectList = mk<TSqlSelectList>();
  q->FSelectList->FWild = true;
  q->FTableExpr = mk<TSqlTableExpression>();
  q->FTableExpr->FFromTable = table(name);
  q->FTableExpr->FWhere = std::move(where);
  return q;
}

// Objects that write their name into a log when they are destroyed, one
// for each node family.
using Log = std::vector<std::string>;

class ValueProbe : public ASqlSearchCondition {
 public:
  ValueProbe(Log& log, std::string name) : FLog(log), FName(std::move(name)) {}
  ~ValueProbe() override { FLog.push_back(FName); }

 private:
  // Held by reference, so the log must outlive the probe: the destructor still writes to it.
  Log& FLog;
  std::string FName;
};

class QueryProbe : public ASqlQueryExpression {
 public:
  QueryProbe(Log& log, std::string name) : FLog(log), FName(std::move(name)) {}
  ~QueryProbe() override { FLog.push_back(FName); }

 private:
  Log& FLog;
  std::string FName;
};

class StatementProbe : public ASqlStatement {
 public:
  StatementProbe(Log& log, std::string name) : FLog(log), FName(std::move(name)) {}
  ~StatementProbe() override { FLog.push_back(FName); }

 private:
  Log& FLog;
  std::string FName;
};

}  // namespace sqltest
