#pragma once

// The abstract bases of the SQL syntax tree and the statement list.
//
// Ownership, the same for every node and auxiliary class: each reference
// field (std::unique_ptr) and each array (TSqlOwnedArray) owns what it holds;
// an object has exactly one holder and never refers to its holder.
// Destroying an object destroys its fields in reverse declaration order (the
// last declared first), arrays from their last element to their first, and
// skips absent ones; destroying the root destroys the whole tree. Every class
// can be created empty and filled field by field; the constructors that take
// field values are the ones that check for required children.

#include <memory>

#include "sql/SQLStructs.h"
#include "sql/SQLUtils.h"

using TSqlStringList = std::vector<std::string>;

// Root of all syntax-tree nodes.
class ASqlNode : public TSqlObject {
 protected:
  ASqlNode() = default;
};

// A value (literal, column, parameter, arithmetic, function, CASE, row).
class ASqlValueExpression : public ASqlNode {
 protected:
  ASqlValueExpression() = default;
};

// A condition; a condition is a value expression too.
class ASqlSearchCondition : public ASqlValueExpression {
 protected:
  ASqlSearchCondition() = default;
};

// A table-valued query.
class ASqlQueryExpression : public ASqlNode {
 protected:
  ASqlQueryExpression() = default;
};

class ASqlStatement : public ASqlNode {
 protected:
  ASqlStatement() = default;
};

// A list of statements in text order.
class ASqlStatementList : public ASqlStatement {
 public:
  TSqlOwnedArray<ASqlStatement> FList;

  // Appends the statement; the list owns it. A missing statement is an
  // internal-check error.
  void Add(std::unique_ptr<ASqlStatement> statement);

 protected:
  ASqlStatementList() = default;
};

// The statements of one text that holds two or more of them.
class TSqlStatementSequence : public ASqlStatementList {};
