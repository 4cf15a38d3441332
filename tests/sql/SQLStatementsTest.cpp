// The statements besides SELECT: what each production accepts, the exact
// message of what it rejects, and the shapes of the trees it builds.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sql/SQLParser.h"
#include "SqlParseSupport.h"

namespace {

using sqltest::as;
using sqltest::errorOf;
using sqltest::parse;

// One row of a case table: a statement and the exact outcome required for it. It stays a plain
// aggregate so that each {text, error} pair in the tables can initialise it directly.
struct TextCase {
  std::string text;
  std::string error;  // "" when accepted
};

// Equal to what errorOf must return for accepted text, since the comparison is on the whole
// string. Naming it keeps the accepted rows easy to tell from the rejected ones.
const char* const kAccepted = "";

// EXPECT_EQ rather than ASSERT_EQ lets the remaining rows run after a mismatch. The statement is
// streamed into the failure because the rows share one source line, which alone would not say
// which of them failed.
void expectCases(const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) EXPECT_EQ(errorOf(c.text), c.error) << c.text;
}

// Near-identical rows mark the limits of each production. The INSERT table is a single name, so
// s.t stops at the period, while DELETE takes cat.sch.t. A column list must be followed by a
// query, so DEFAULT VALUES is refused after (a) but accepted without it. A reserved word may be a
// SET target ("set select = 1") but not an INSERT table. In a column list, (a, "b") passes while a
// quoted first name, ("a"), fails at the closing parenthesis.
TEST(SqlStatements, DataChanges) {
  expectCases({
      {"insert into t values (1, 'a')", kAccepted},
      {"insert into t (a, b) select x, y from u", kAccepted},
      {"insert into t default values", kAccepted},
      {"insert into t", kAccepted},
      {"insert into \"T\" values (1)", kAccepted},
      {"insert t values (1)", "Line 1: INTO expected"},
      {"insert into t default (1)", "Line 1: VALUES expected"},
      {"insert into t (a) default values", "Line 1: Unexpected token: {default}"},
      {"insert into t (\"a\") values (1)", "Line 1: ) expected"},
      {"insert into t (a, \"b\") values (1)", kAccepted},
      {"insert into s.t values (1)", "Line 1: Unexpected token: <PERIOD>"},
      {"insert into select values (1)", "Line 1: Identifier expected"},
      {"update t set a = null, b = default where c = 1", kAccepted},
      {"update t set select = 1", kAccepted},
      {"update t set a = 1 where", "Line 1: Search condition expected"},
      {"update t set a =", "Line 1: Value expression expected"},
      {"update t a = 1", "Line 1: SET expected"},
      {"update t set a 1", "Line 1: = expected"},
      {"update t set 5 = 1", "Line 1: Identifier expected"},
      {"delete from t", kAccepted},
      {"delete from cat.sch.t where x > 1", kAccepted},
      {"delete t", "Line 1: FROM expected"},
      {"delete from where a = 1", kAccepted},
      {"delete from t where", "Line 1: Search condition expected"},
  });
}

// The parenthesised element list holds table constraints, so "a int" is refused. It may not be
// empty, although the lists inside UNIQUE and CHECK may. LOCAL or TEMPORARY commits the parser to
// a table: "create local view" asks for TABLE instead of trying the view production. USER accepts
// a reserved word as its name, as "create user select for" shows.
TEST(SqlStatements, TableViewAndUserDefinitions) {
  expectCases({
      {"create table t (primary key (a), unique (b, c), check (a > 0))", kAccepted},
      {"create global temporary table t (unique (a))", kAccepted},
      {"create local table t (unique (a))", kAccepted},
      {"create table t (constraint c1 primary key (a))", kAccepted},
      {"create table t (a int)", "Line 1: Type expected"},
      {"create table t ()", "Line 1: Identifier expected"},
      {"create table t (constraint c1 x)", "Line 1: Table constraint expected"},
      {"create table t (unique (a)) on commit delete rows", "Line 1: $BRAMWELKIST$ROWS expected"},
      {"create table t (unique (a)) on commit preserve rows", "Line 1: DELETE or PRESERVE expected"},
      {"create table t (unique (a)) on delete", "Line 1: COMMIT expected"},
      {"create table t (unique (a) not deferrable)", "Line 1: $BRAMWELKIST$DEFERRABLE expected"},
      {"create table t (unique (a) deferrable)", "Line 1: ) expected"},
      {"create table t (unique ())", kAccepted},
      {"create table t (check ())", kAccepted},
      {"create table t (primary (a))", "Line 1: KEY expected"},
      {"create table t (unique a)", "Line 1: ( expected"},
      {"create table t unique (a)", "Line 1: ( expected"},
      {"create table t (unique (a)", "Line 1: ) expected"},
      {"create temporary t (unique (a))", "Line 1: TABLE expected"},
      {"create local view v as select a from t", "Line 1: TABLE expected"},
      {"create view v (x) as select a from t", kAccepted},
      {"create view v select a from t", "Line 1: AS expected"},
      {"create view as", kAccepted},
      {"create view v as select a from t with check option", "Line 1: Unexpected token: {check}"},
      {"create user bob", kAccepted},
      {"create user select for", kAccepted},
      {"create user bob for login l", "Line 1: Unexpected token: [login]"},
      {"create user", "Line 1: Identifier expected"},
      {"create index i on t (a)", "Line 1: Unexpected token: [index]"},
      {"create", "Line 1: Unexpected token: <EOF>"},
  });
}

// DROP VIEW takes a qualified name and even none at all, whereas DROP TABLE needs exactly one
// unqualified name. In ALTER TABLE the word COLUMN is optional, for DROP as well as ALTER. A bare
// SET is accepted after the column, but once DEFAULT follows it a value is required.
TEST(SqlStatements, DropAndAlterTable) {
  expectCases({
      {"drop table t", kAccepted},
      {"drop table t cascade", kAccepted},
      {"drop view s.v restrict", kAccepted},
      {"drop view", kAccepted},
      {"drop table", "Line 1: Identifier expected"},
      {"drop index i", "Line 1: Unexpected token: [index]"},
      {"drop table t.x", "Line 1: Unexpected token: <PERIOD>"},
      {"alter table t drop column c cascade", kAccepted},
      {"alter table t drop c", kAccepted},
      {"alter table t drop constraint k restrict", kAccepted},
      {"alter table t drop cascade", kAccepted},
      {"alter table t alter column c set default 0", kAccepted},
      {"alter table t alter c drop default", kAccepted},
      {"alter table t alter c set", kAccepted},
      {"alter table t alter c drop", "Line 1: DEFAULT expected"},
      {"alter table t alter c", "Line 1: Alter column action expected"},
      {"alter table t add c int", "Line 1: Alter table action expected"},
      {"alter domain d set default 0", "Line 1: Alter type expected"},
      {"alter table t alter c set default", "Line 1: Default option expected"},
  });
}

// The brackets in a message show how the token was read: [work] is an identifier, {and} a keyword.
// So COMMIT and ROLLBACK stand alone here, and the word after them is the one reported. Connection
// operands must be simple values such as 'srv' or :srv, which is why the bare name srv fails. SET
// takes an @ name and may end after the equals sign.
TEST(SqlStatements, TransactionsConnectionsAndLocalVariables) {
  expectCases({
      {"commit", kAccepted},
      {"rollback", kAccepted},
      {"commit work", "Line 1: Unexpected token: [work]"},
      {"rollback work", "Line 1: Unexpected token: [work]"},
      {"commit and chain", "Line 1: Unexpected token: {and}"},
      {"connect to default", kAccepted},
      {"connect to 'srv' as 'c1' user 'bob'", kAccepted},
      {"connect to :srv", kAccepted},
      {"connect to srv", "Line 1: Simple value expected"},
      {"connect 'srv'", "Line 1: TO expected"},
      {"connect to 'srv' as", "Line 1: Simple value expected"},
      {"disconnect 'c1'", kAccepted},
      {"disconnect all", kAccepted},
      {"disconnect default", kAccepted},
      {"disconnect current", "Line 1: Simple value expected"},
      {"set @x = 5", kAccepted},
      {"set @x 5", "Line 1: = expected"},
      {"set @x =", kAccepted},
      {"set x = 5", "Line 1: Unexpected token: [x]"},
      {"set transaction read only", "Line 1: Unexpected token: [transaction]"},
  });
}

// The embedded form holds at most one statement and expects its closing parenthesis straight after
// it. A semicolon, ORDER BY or UNION therefore fails with ") expected", not with a message about
// the clause. Its CREATE is narrower than the standalone one: tables and views pass, but USER and
// TEMPORARY are rejected. SET is refused inside it even for an @ name that the standalone
// statement accepts.
TEST(SqlStatements, EmbeddedFormAndStatementCoverage) {
  expectCases({
      {"&SQL(commit)", kAccepted},
      {"&SQL()", kAccepted},
      {"&SQL(commit;)", "Line 1: ) expected"},
      {"&SQL(set x = 1)", "Line 1: SET identifier expected"},
      {"&SQL(set @x = 1)", "Line 1: SET identifier expected"},
      {"&SQL(select a into :x from t)", kAccepted},
      {"&SQL(select a from t order by a)", "Line 1: ) expected"},
      {"&SQL(select a from t where a = 1 union select b from u)", "Line 1: ) expected"},
      {"&SQL(insert into t values (1))", kAccepted},
      {"&SQL(delete from t where a = 1)", kAccepted},
      {"&SQL(update t set a = 1)", kAccepted},
      {"&SQL(create table t (unique (a)))", kAccepted},
      {"&SQL(create view v as select a from t)", kAccepted},
      {"&SQL(create user bob)", "Line 1: Unexpected token: {user}"},
      {"&SQL(create temporary table t (unique (a)))", "Line 1: Unexpected token: {temporary}"},
      {"&SQL(drop table t)", kAccepted},
      {"&SQL(alter table t drop c)", kAccepted},
      {"&SQL(connect to default)", kAccepted},
      {"&SQL(declare c cursor for select a from t)", "Line 1: ) expected"},
      {"declare c cursor for select a from t", "Line 1: Unexpected token: [declare]"},
      {"case", "Line 1: Unexpected token: {case}"},
      {"for", "Line 1: Unexpected token: {for}"},
  });
  // Every word that would begin another statement kind reads as an identifier.
  for (const char* word : {"begin", "declare", "exec", "execute", "prepare", "allocate", "deallocate", "describe",
                           "open", "fetch", "close", "get", "grant", "revoke", "whenever", "use", "if", "while",
                           "call", "return", "loop", "repeat", "iterate", "leave", "merge", "go"}) {
    // For "begin" the input is "begin x" and the message must name [begin]. The error falls on the
    // first word, so the trailing x never matters; square brackets rather than braces prove that
    // the word is not a keyword.
    EXPECT_EQ(errorOf(std::string(word) + " x"), std::string("Line 1: Unexpected token: [") + word + "]");
  }
}

// A second statement may follow the search condition with or without a semicolon, as the UPDATE
// row shows, and its own errors surface unchanged. The last case wraps the value 1 in 300 pairs of
// parentheses, which must end in an ordinary parse error instead of exhausting the stack.
TEST(SqlStatements, TheTranslatorsFormWithAStatementAfterTheClause) {
  const std::string where = "select * from test where ";
  EXPECT_EQ(errorOf(where + "a = 1; delete from x"), kAccepted);
  EXPECT_EQ(errorOf(where + "a = 1; delete x"), "Line 1: FROM expected");
  EXPECT_EQ(errorOf(where + "a = 1 update t set b = 2"), kAccepted);
  EXPECT_EQ(errorOf(where + "a = 1; drop table t"), kAccepted);
  // The nesting limit holds inside these statements too.
  EXPECT_EQ(errorOf(std::string("update t set a = ").append(std::string(300, '(')) +
                    std::string("1").append(std::string(300, ')'))),
            "Line 1: Expression nested too deeply");
}

TEST(SqlStatements, TreeShapes) {
  // Baseline for the leak check at the end. Each block below owns its trees through local
  // variables, so they are destroyed at its closing brace, before the count is compared. The
  // references taken from a tree are valid only while that block's owner lives.
  const long before = TSqlObject::liveCount();
  {
    // Two statements give a sequence node as the root; the single statements further down are
    // themselves the root.
    auto root = parse("select * from test where a = 1; delete from x where b = 2");
    auto& sequence = as<TSqlStatementSequence>(root);
    // ASSERT, because the lines after it index the list and would read past its end if the size
    // were wrong.
    ASSERT_EQ(sequence.FList.size(), 2u);
    // The pointer form of dynamic_cast yields null for another node type, so this checks the kind
    // of the statement as well as its presence.
    EXPECT_NE(dynamic_cast<TSqlSelectStatement*>(sequence.FList[0].get()), nullptr);
    auto& del = as<TSqlDeleteStatement>(sequence.FList[1]);
    // The WHERE clause is what makes this a searched delete. The embedded DELETE without one, near
    // the end, expects sdsUndefined.
    EXPECT_EQ(del.FDeleteType, sdsSearched);
    EXPECT_EQ(del.FTableName, "x");
    EXPECT_NE(del.FWhere, nullptr);
  }
  {
    auto root = parse("update t set a = null, b = default, c = c + 1 where d = 1");
    auto& update = as<TSqlUpdateStatement>(root);
    EXPECT_EQ(update.FUpdateType, supSearched);
    EXPECT_EQ(update.FTableName, "t");
    // The assignments must keep their source order, since the checks below reach a, b and c + 1 by
    // index 0, 1 and 2.
    ASSERT_EQ(update.FSetList->FList.size(), 3u);
    EXPECT_EQ(update.FSetList->FList[0]->FColumnName, "a");
    // NULL and DEFAULT each have a node type of their own, so neither can be confused with a
    // missing value, which would be a null pointer.
    EXPECT_NE(dynamic_cast<TSqlNullValue*>(update.FSetList->FList[0]->FValue.get()), nullptr);
    EXPECT_NE(dynamic_cast<TSqlDefaultValue*>(update.FSetList->FList[1]->FValue.get()), nullptr);
    EXPECT_NE(update.FSetList->FList[2]->FValue, nullptr);
    EXPECT_NE(update.FWhere, nullptr);
  }
  {
    auto root = parse("insert into t default values");
    auto& insert = as<TSqlInsertStatement>(root);
    // DEFAULT VALUES is recorded as a flag with no query, while a VALUES list is stored as a query
    // expression. The two inserts in this block check both sides of that split.
    EXPECT_TRUE(insert.FDefaultValues);
    EXPECT_EQ(insert.FQueryExpr, nullptr);
    auto withQuery = parse("insert into t (a, b) values (1, 2)");
    auto& values = as<TSqlInsertStatement>(withQuery);
    // The extra parentheses are needed: without them the preprocessor would split the macro
    // argument at the comma inside the braces.
    EXPECT_EQ(values.FColumnList, (TSqlStringList{"a", "b"}));
    EXPECT_FALSE(values.FDefaultValues);
    EXPECT_NE(values.FQueryExpr, nullptr);
  }
  {
    auto root = parse("create global temporary table t (constraint k primary key (a, b), unique (c), check (a > 0))");
    auto& table = as<TSqlCreateTableStatement>(root);
    EXPECT_EQ(table.FScope, stsGlobal);
    EXPECT_TRUE(table.FTemporary);
    EXPECT_EQ(table.FTableName, "t");
    // With no ON COMMIT clause the action stays undefined, even for a temporary table.
    EXPECT_EQ(table.FCommitAction, stcUndefined);
    ASSERT_EQ(table.FElementList.size(), 3u);
    const TSqlTableConstraint& primary = *table.FElementList[0]->TableConstraint;
    EXPECT_EQ(primary.Name, "k");
    EXPECT_EQ(primary.Attributes, nullptr);
    // PRIMARY KEY and UNIQUE share one node type and differ only in Specification, so a type check
    // alone would not separate elements 0 and 1.
    auto& key = as<TSqlUniqueConstraint>(primary.Constraint);
    EXPECT_EQ(key.Specification, susPrimaryKey);
    EXPECT_EQ(key.UniqueColumns, (TSqlStringList{"a", "b"}));
    EXPECT_EQ(as<TSqlUniqueConstraint>(table.FElementList[1]->TableConstraint->Constraint).Specification,
              susUnique);
    EXPECT_NE(as<TSqlCheckConstraint>(table.FElementList[2]->TableConstraint->Constraint).FCheckCondition,
              nullptr);
    // A constraint element leaves its column side null, so code that walks the list must test
    // which pointer is set.
    for (const auto& element : table.FElementList) EXPECT_EQ(element->ColumnDefinition, nullptr);
  }
  {
    auto root = parse("drop view s.v cascade");
    auto& drop = as<TSqlDropStatement>(root);
    EXPECT_EQ(drop.FDropType, sdtView);
    // The qualified name is kept as one string, dot included, not split into schema and view.
    EXPECT_EQ(drop.FIdentifier, "s.v");
    EXPECT_EQ(drop.FDropBehavior, sdbCascade);
  }
  {
    auto root = parse("alter table t alter column c set default 0");
    auto& alter = as<TSqlAlterTableStatement>(root);
    // One action value covers both the ALTER COLUMN part and its SET DEFAULT, and the new value is
    // held in FDefaultClause.
    EXPECT_EQ(alter.FAction, satAlterColumnSetDefault);
    EXPECT_EQ(alter.FColumnName, "c");
    EXPECT_NE(alter.FDefaultClause, nullptr);
    auto dropped = parse("alter table t drop constraint k restrict");
    auto& constraint = as<TSqlAlterTableStatement>(dropped);
    EXPECT_EQ(constraint.FAction, satDropTableConstraint);
    // The dropped constraint's name has its own field, separate from the FColumnName used for
    // column actions.
    EXPECT_EQ(constraint.FConstraintName, "k");
    EXPECT_EQ(constraint.FDropBehavior, sdbRestrict);
  }
  {
    auto root = parse("connect to default");
    // DEFAULT sets a flag, while a named connection fills FServerName. The optional AS and USER
    // parts are null when omitted, as FUserName shows below.
    EXPECT_TRUE(as<TSqlConnectStatement>(root).FConnectDefault);
    auto named = parse("connect to 'srv' as 'c1'");
    auto& connect = as<TSqlConnectStatement>(named);
    EXPECT_FALSE(connect.FConnectDefault);
    EXPECT_NE(connect.FServerName, nullptr);
    EXPECT_NE(connect.FConnectionName, nullptr);
    EXPECT_EQ(connect.FUserName, nullptr);
    auto all = parse("disconnect all");
    EXPECT_EQ(as<TSqlDisconnectStatement>(all).FDisconnectObj->ObjType, sdoAll);
    auto set = parse("set @v = 5");
    // The @ prefix is part of the stored name, just as the colon is kept in parameter names.
    EXPECT_EQ(as<TSqlSetLocalVariableStatement>(set).FName, "@v");
    EXPECT_NE(as<TSqlSetLocalVariableStatement>(set).FValueExpr, nullptr);
  }
  {
    // No comma stands between :x and :ind, so they form one target with an indicator. With :y that
    // makes two INTO entries, not three.
    auto root = parse("&SQL(select a into :x :ind, :y from t)");
    auto& embedded = as<TSqlEmbeddedSqlStatement>(root);
    // The embedded node is a wrapper: the statement inside has the same node type as a standalone
    // one, so the checks go down one level first.
    auto& select = as<TSqlSelectStatement>(embedded.FSQLStatement);
    EXPECT_TRUE(select.FOrderBy.empty());
    auto& spec = as<TSqlQueryExpression>(select.FQueryExpr);
    ASSERT_EQ(spec.FInto.size(), 2u);
    auto& target = as<TSqlParameterSpecification>(spec.FInto[0]);
    EXPECT_EQ(target.FName, ":x");
    EXPECT_EQ(target.FIndicator, ":ind");
    auto empty = parse("&SQL()");
    // An empty body still yields the wrapper, with a null statement that callers must allow for.
    EXPECT_EQ(as<TSqlEmbeddedSqlStatement>(empty).FSQLStatement, nullptr);
    // Without WHERE the update type stays undefined; the standalone UPDATE above, with its WHERE,
    // expects supSearched.
    auto update = parse("&SQL(update t set a = 1)");
    EXPECT_EQ(as<TSqlUpdateStatement>(as<TSqlEmbeddedSqlStatement>(update).FSQLStatement).FUpdateType,
              supUndefined);
    auto del = parse("&SQL(delete from t)");
    EXPECT_EQ(as<TSqlDeleteStatement>(as<TSqlEmbeddedSqlStatement>(del).FSQLStatement).FDeleteType,
              sdsUndefined);
  }
  // Equality means that the trees built here released their nodes. A failed ASSERT returns from
  // the test earlier and skips this check.
  EXPECT_EQ(TSqlObject::liveCount(), before);
}

}  // namespace
