/*
 * Checks the ownership rules of the SQL syntax tree: reference counts of shared literals, which
 * missing children the node constructors accept, the order in which a node frees its children, and
 * the complete release of whole trees. The fixture measures against the global count of live tree
 * objects, taken before each test. Destruction order is observed through probe nodes that write
 * their names to a log. The builders near the end nest into each other, values and conditions into
 * a query and the query into a statement list, and pass one shared literal down so that its count
 * can be followed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SQLTreeSupport.h"
#include "sql/SQLTree.h"

using namespace sqltest;

namespace {

// Every test starts and ends with the same number of live tree objects.
class SqlTree : public ::testing::Test {
 protected:
  // The counter is shared by all tests, so each one measures from its own start; objects an
  // earlier test left alive do not shift its figures.
  void SetUp() override { FBaseline = TSqlObject::liveCount(); }
  // Runs after the locals of the test body are destroyed, so handles and stack objects still alive
  // at the end of a body do not count as left behind.
  void TearDown() override { EXPECT_EQ(TSqlObject::liveCount(), FBaseline) << "tree objects left behind"; }
  // Includes tree objects on the stack, and counts a literal apart from the node that holds it:
  // one literal node with its literal adds two.
  long live() const { return TSqlObject::liveCount() - FBaseline; }

  long FBaseline = 0;
};

// Runs the action, which must fail an internal check, and leaves nothing.
void expectAssertion(const std::string& what, const std::function<void()>& action, const char* file) {
  // Taken on entry, since the caller may already hold objects: the release-at-zero test comes in
  // with one live literal and must leave with the same one.
  const long before = TSqlObject::liveCount();
  try {
    action();
    // Only records the failure and goes on, so the leak check below still runs when no exception
    // came.
    ADD_FAILURE() << what << ": no error";
  } catch (const ESqlAssertionFailed& e) {
    const std::string msg = e.what();
    // rfind with start position 0 can match only at index 0, so this is a prefix test. The
    // comparison stops before the line number, which ties the check to the source file that raised
    // it but lets code in that file move.
    EXPECT_EQ(msg.rfind(std::string("Assertion failure (") + file + ", line ", 0), 0u) << what << ": " << msg;
  } catch (...) {
    // Swallows foreign exceptions too, so that a wrong case is reported by name and the remaining
    // cases of the calling test still run.
    ADD_FAILURE() << what << ": another exception";
  }
  // By now the stack of the action has been unwound. Whatever was passed to the failing
  // constructor, or built beside it, must have been freed on the way.
  EXPECT_EQ(TSqlObject::liveCount(), before) << what << ": objects left behind";
}

// --- literal values and structures -----------------------------------------

TEST_F(SqlTree, LiteralReleasedOnceIsDestroyed) {
  // A new literal starts with a count of one, and this handle stands for it, so a single reset
  // brings the count to zero and destroys the object.
  TSqlLiteralRef ref = makeSqlLiteral<TSqlInteger>(5);
  EXPECT_EQ(live(), 1);
  EXPECT_EQ(ref->FReferenceCount, 1);
  EXPECT_FALSE(ref->FNullValue);
  ref.reset();
  EXPECT_EQ(live(), 0);
  EXPECT_FALSE(ref);
  ref.reset();  // an empty reference: nothing happens
  TSqlLiteralRef empty;
  empty.reset();
  EXPECT_EQ(live(), 0);
}

// Follows the count through copy, assignment, scope end and move: 1 for a, 2 with b, 3 with c,
// back to 1 when the inner block ends. The live count stays at 1 meanwhile, because copying a
// handle does not copy the literal.
TEST_F(SqlTree, CopiesShareOneLiteral) {
  TSqlLiteralRef a = makeSqlLiteral<TSqlString>("x", "latin1");
  {
    TSqlLiteralRef b = a;
    TSqlLiteralRef c;
    c = b;
    EXPECT_EQ(a->FReferenceCount, 3);
    EXPECT_EQ(live(), 1);
  }
  EXPECT_EQ(a->FReferenceCount, 1);
  // A move hands the reference over without changing the count and empties the source; otherwise
  // two handles would stand for one counted reference.
  TSqlLiteralRef moved = std::move(a);
  EXPECT_EQ(moved->FReferenceCount, 1);
  EXPECT_FALSE(a);
}

TEST_F(SqlTree, ReleaseAtCountZeroFailsTheInternalCheck) {
  TSqlLiteralRef ref = makeSqlLiteral<TSqlFloat>(1.5L);
  ASqlLiteral* literal = ref.get();
  // Forces a state by hand in which the handle still points at the literal although no reference
  // is counted.
  literal->FReferenceCount = 0;
  expectAssertion("release at zero", [&] { literal->ReleaseReference(); }, "SQLStructs.cpp");
  // The check has to fire before anything changes: the count must not drop below zero and the
  // object must still exist, or it could not be put in order below.
  EXPECT_EQ(literal->FReferenceCount, 0);
  EXPECT_EQ(live(), 1);
  // Restores the one reference that the handle stands for, so that its reset takes the count from
  // 1 to 0 in the normal way.
  literal->FReferenceCount = 1;
  ref.reset();
  EXPECT_EQ(live(), 0);
}

TEST_F(SqlTree, LiteralNodeTakesOverTheCallersReference) {
  TSqlLiteralRef ref = makeSqlLiteral<TSqlInteger>(7);
  {
    TSqlLiteralRef raised = ref;  // the caller raises the count to two ...
    auto node = mk<TSqlLiteralValue>(std::move(raised));  // ... and hands one reference over
    EXPECT_EQ(node->FValue.get(), ref.get());
    // One reference for ref and one inside the node. A node that added its own instead of taking
    // over the one it was given would show three here.
    EXPECT_EQ(ref->FReferenceCount, 2);
  }
  EXPECT_EQ(ref->FReferenceCount, 1);
  EXPECT_EQ(static_cast<TSqlInteger*>(ref.get())->FValue, 7);
  EXPECT_EQ(live(), 1);
}

TEST_F(SqlTree, LiteralNodeConstructors) {
  {
    auto i = TSqlLiteralValue::CreateInteger(INT64_MIN);
    auto f = TSqlLiteralValue::CreateFloat(1.25L);
    auto s = TSqlLiteralValue::CreateString("O'Brien", "latin1");
    // The two UTF-8 bytes C3 A9 become the single UTF-16 unit 00E9, so three input bytes give a
    // value of two units.
    auto n = TSqlLiteralValue::CreateNString(sqlWideFromUtf8("x\xC3\xA9"));
    auto h = TSqlLiteralValue::CreateHexString("0F");
    auto b = TSqlLiteralValue::CreateBitString("101");
    // Six nodes and six literals; each factory function creates both.
    EXPECT_EQ(live(), 12);
    // A cast to a reference throws std::bad_cast if the literal has another class, so these lines
    // also pin down which class each factory picks. Hex and bit strings end up as TSqlString, with
    // their digits kept as text and not converted.
    EXPECT_EQ(dynamic_cast<TSqlInteger&>(*i->FValue.get()).FValue, INT64_MIN);
    EXPECT_EQ(dynamic_cast<TSqlFloat&>(*f->FValue.get()).FValue, 1.25L);
    const auto& str = dynamic_cast<TSqlString&>(*s->FValue.get());
    EXPECT_EQ(str.FValue, "O'Brien");
    EXPECT_EQ(str.FCharSet, "latin1");
    EXPECT_EQ(dynamic_cast<TSqlNString&>(*n->FValue.get()).FValue, u"x\u00e9");
    EXPECT_EQ(dynamic_cast<TSqlString&>(*h->FValue.get()).FValue, "0F");
    EXPECT_EQ(dynamic_cast<TSqlString&>(*h->FValue.get()).FCharSet, "");
    EXPECT_EQ(dynamic_cast<TSqlString&>(*b->FValue.get()).FValue, "101");
    for (const auto* node : {i.get(), f.get(), s.get(), n.get(), h.get(), b.get()}) {
      EXPECT_EQ(node->FValue->FReferenceCount, 1);
      EXPECT_FALSE(node->FValue->FNullValue);
    }
  }
  // Round trip with a three-byte character: E2 82 AC is U+20AC, one UTF-16 unit, and must come
  // back as the same three bytes.
  EXPECT_EQ(sqlUtf8FromWide(sqlWideFromUtf8("a\xE2\x82\xAC")), "a\xE2\x82\xAC");
}

TEST_F(SqlTree, DefinitionsStartWithTheirInitialValues) {
  TSqlDataTypeDefinition type;
  EXPECT_EQ(type.FDataType, stUndefined);
  EXPECT_EQ(type.FLength + type.FPrecision + type.FScale, 0);
  EXPECT_FALSE(type.FWithTimeZone);
  EXPECT_TRUE(type.Qualifier.empty());

  auto column = mk<TSqlColumnDefinitionEx>();
  EXPECT_EQ(live(), 3);  // the definition, the data type object of the stack and the column's own
  // Stops the test if the pointer is null, as the next line dereferences it.
  ASSERT_NE(column->FTypeDefinition, nullptr);
  EXPECT_EQ(column->FTypeDefinition->FDataType, stUndefined);
  EXPECT_TRUE(column->FAllowNull);
  EXPECT_FALSE(column->FUnique || column->FPrimaryKey);
  EXPECT_FALSE(column->FDefaultValue);
  EXPECT_FALSE(column->DefaultClause || column->ColumnConstraint);
  EXPECT_TRUE(column->Collate.empty());
  // Adds a counted literal, so that the deletion below has both a type definition and a reference
  // to release.
  column->FDefaultValue = makeSqlLiteral<TSqlInteger>(0);
  // Deleting through the base class is correct only with a virtual destructor, which must free
  // what the derived class holds as well. The live count goes from 4 (stack data type, column, its
  // own data type, literal) to 1, the data type on the stack.
  std::unique_ptr<TSqlColumnDefinition> asBase = std::move(column);
  asBase.reset();
  EXPECT_EQ(live(), 1);

  TSqlSortSpecification sort;
  EXPECT_EQ(sort.FOrderSpec, sosUndefined);
  EXPECT_EQ(sort.ColumnKey, 0);
  EXPECT_TRUE(sort.FColumnName.empty() && sort.CollateClause.empty());
}

// --- constructors ----------------------------------------------------------

TEST_F(SqlTree, CheckingConstructorsRejectMissingChildrenAndLeakNothing) {
  // The braces matter: with parentheses around TSqlLiteralRef() this would declare a function, no
  // constructor would run, and the case would be reported as raising no error.
  expectAssertion("literal value without literal", [] { TSqlLiteralValue node{TSqlLiteralRef()}; },
                  "SQLNodes.cpp");
  expectAssertion("collate without value", [] { TSqlValueExpressionWithCollate node(nullptr, "de"); },
                  "SQLNodes.cpp");
  // Here and in the other two-operand cases one operand is a real subtree, complete before the
  // constructor fails. It has been moved into the call, so only the unwinding of that call can
  // free it, and expectAssertion notices if it does not.
  expectAssertion("comparison without left", [] { TSqlComparisonCondition node(scoEqual, nullptr, row(col("a"))); },
                  "SQLNodes.cpp");
  expectAssertion("comparison without right",
                  [] { TSqlComparisonCondition node(scoLess, row(TSqlLiteralValue::CreateInteger(1)), nullptr); },
                  "SQLNodes.cpp");
  expectAssertion("AND without right", [] { TSqlLogicalAndCondition node(cmp(scoEqual, "a", 1), nullptr); },
                  "SQLNodes.cpp");
  expectAssertion("OR without left", [] { TSqlLogicalOrCondition node(nullptr, cmp(scoEqual, "a", 1)); },
                  "SQLNodes.cpp");
  expectAssertion("NOT without operand", [] { TSqlLogicalNotCondition node(nullptr); }, "SQLNodes.cpp");
  expectAssertion("SELECT statement without query", [] {
    // The sort entry is moved into the array before the missing query is noticed, so the array and
    // its element have to be freed as well.
    auto sort = mk<TSqlSortSpecification>();
    sort->FColumnName = "a";
    TSqlSelectStatement node(nullptr, arr<TSqlSortSpecification>(std::move(sort)));
  }, "SQLNodes.cpp");
  // This time the check sits in Add and not in a constructor. The sequence already owns the commit
  // statement at that point and must free it while unwinding.
  expectAssertion("statement list given nothing", [] {
    TSqlStatementSequence sequence;
    sequence.Add(mk<TSqlCommitStatement>());
    sequence.Add(nullptr);
  }, "SQLNodes.cpp");
}

TEST_F(SqlTree, CheckingConstructorsStoreWhatTheyAreGiven) {
  auto cmpNode = cmp(scoNotEqual, "a", 1);
  EXPECT_EQ(cmpNode->FComparisonOperator, scoNotEqual);
  // cmp wraps its column in a row value constructor, so the column reference sits one level below
  // FLeft. Either cast throws if the shape differs.
  EXPECT_EQ(dynamic_cast<TSqlColumnReference&>(*dynamic_cast<TSqlRowValueConstructor&>(*cmpNode->FLeft).FRowElement)
                .FColumnName,
            "a");
  auto collate = mk<TSqlValueExpressionWithCollate>(col("b"), "de.ci");
  EXPECT_EQ(collate->FCollate, "de.ci");
  EXPECT_NE(collate->FValueExpr, nullptr);
  auto sequence = mk<TSqlStatementSequence>();
  sequence->Add(mk<TSqlCommitStatement>());
  sequence->Add(mk<TSqlRollbackStatement>());
  // Ends the test on a wrong size, since element 1 is read next.
  ASSERT_EQ(sequence->FList.size(), 2u);
  EXPECT_NE(dynamic_cast<TSqlRollbackStatement*>(sequence->FList[1].get()), nullptr);
  auto select = mk<TSqlSelectStatement>(selectAll("t"), arr<TSqlSortSpecification>(mk<TSqlSortSpecification>()));
  EXPECT_EQ(select->FOrderBy.size(), 1u);
}

// These classes store a null child as it is, so code that walks a tree must expect null pointers
// in these places. The inner block ends the life of the nodes before the final count, which also
// shows that their destructors cope with absent children.
TEST_F(SqlTree, UncheckedConstructorsAcceptAbsentChildren) {
  {
    TSqlNegateExpression negate(nullptr);
    TSqlAddExpression add(col("a"), nullptr);
    TSqlSubtractExpression subtract(nullptr, nullptr);
    TSqlCharacterConcatenationOperation concat(nullptr, col("b"));
    TSqlExistsCondition exists(nullptr);
    TSqlUniqueCondition unique(nullptr);
    TSqlDistinctPredicate distinct(nullptr, nullptr);
    TSqlNullCondition isNull(nullptr, true);
    TSqlInCondition in(nullptr, true, {}, nullptr);
    TSqlExplicitTable explicitTable("t");
    // Braces again, because parentheses would turn this line and the next into function
    // declarations.
    TSqlTableValueConstructor values{TSqlOwnedArray<ASqlValueExpression>()};
    TSqlFromMultipleQuery from{TSqlOwnedArray<ASqlQueryExpression>()};
    TSqlSelectList list;
    // A null item is stored and not dropped, as the size of one checked below confirms.
    list.AddItem(nullptr);
    TSqlUpdateSetList setList;
    setList.AddItem(nullptr);
    TSqlSpecialValue user(ssvUSER);
    // Passed as UTF-16 but kept as UTF-8: the unit 00E9 turns into the bytes C3 A9 expected below.
    TSqlExistsStructureCondition structure(sesView, u"v\u00e9");
    EXPECT_EQ(add.FRight, nullptr);
    EXPECT_TRUE(isNull.FNotNull);
    EXPECT_TRUE(in.FNotIn);
    EXPECT_EQ(explicitTable.FName, "t");
    EXPECT_EQ(user.FValueType, ssvUSER);
    EXPECT_EQ(user.FPrecision, 0);
    EXPECT_EQ(structure.FStructureType, sesView);
    EXPECT_EQ(structure.FIdentifier, "v\xC3\xA9");
    EXPECT_EQ(list.FList.size(), 1u);
  }
  EXPECT_EQ(live(), 0);
}

// --- destruction order -------------------------------------------------------

struct OrderCase {
  std::string name;
  // Builds the tree on demand, because the probes need the log of the loop pass that destroys
  // them. The common return type lets cases with different root classes share one table.
  std::function<std::unique_ptr<TSqlObject>(Log&)> build;
  // Probe names in the order of destruction, so it reads backwards against the order in which the
  // children are declared.
  Log expected;
};

// The probe enters its name in the log when it is destroyed, so the log must outlive the tree. A
// value probe also fits where a condition is expected, as in the AND case.
std::unique_ptr<ValueProbe> v(Log& log, const std::string& name) { return mk<ValueProbe>(log, name); }
std::unique_ptr<QueryProbe> q(Log& log, const std::string& name) { return mk<QueryProbe>(log, name); }

// The expected lists follow two rules: members of a node go in reverse order of declaration, and
// array elements go from last to first. Children that are not probes, such as data types and sort
// entries, leave no name; the live count covers them. Reordering the owned members of a node class
// means changing the matching list here.
std::vector<OrderCase> orderCases() {
  std::vector<OrderCase> cases;
  cases.push_back({"arithmetic", [](Log& l) { return mk<TSqlMultiplyExpression>(v(l, "L"), v(l, "R")); }, {"R", "L"}});
  cases.push_back(
      {"concatenation", [](Log& l) { return mk<TSqlCharacterConcatenationOperation>(v(l, "L"), v(l, "R")); },
       {"R", "L"}});
  cases.push_back({"negate", [](Log& l) { return mk<TSqlNegateExpression>(v(l, "O")); }, {"O"}});
  cases.push_back({"cast", [](Log& l) {
                     auto c = mk<TSqlCastExpression>();
                     c->FOperand = v(l, "O");
                     c->FTypeDefinition = mk<TSqlDataTypeDefinition>();
                     return c;
                   }, {"O"}});
  // Operand, ELSE, simple and searched branches are all filled so that one log shows their full
  // order. The searched branch goes first, result q1 before condition k1; then the simple branches
  // from second to first, each result before its operand; then ELSE and the operand.
  cases.push_back({"case", [](Log& l) {
                     auto c = mk<TSqlCaseExpression>();
                     c->FCaseOperand = v(l, "operand");
                     c->FElseValue = v(l, "else");
                     for (const char* n : {"1", "2"}) {
                       auto w = mk<TSqlSimpleWhen>();
                       w->WhenOperand = v(l, std::string("w") + n);
                       w->ResultExpr = v(l, std::string("r") + n);
                       c->FSimpleWhen.push_back(std::move(w));
                     }
                     auto s = mk<TSqlSearchedWhen>();
                     s->Condition = v(l, "k1");
                     s->ResultExpr = v(l, "q1");
                     c->FSearchedWhen.push_back(std::move(s));
                     return c;
                   }, {"q1", "k1", "r2", "w2", "r1", "w1", "else", "operand"}});
  cases.push_back({"trim", [](Log& l) {
                     auto t = mk<TSqlCharacterTrimFunction>();
                     t->FValueExpr = v(l, "value");
                     t->FTrimCharacters = v(l, "chars");
                     return t;
                   }, {"chars", "value"}});
  // The trees further down fill one of these three members per row. Setting all of them here shows
  // the order between them, with the list's own elements e2 and e1 in the middle.
  cases.push_back({"row value constructor", [](Log& l) {
                     auto r = mk<TSqlRowValueConstructor>();
                     r->FRowElement = v(l, "element");
                     r->FRowElements = arr<ASqlValueExpression>(v(l, "e1"), v(l, "e2"));
                     r->FRowSubQuery = q(l, "query");
                     return r;
                   }, {"query", "e2", "e1", "element"}});
  cases.push_back({"default option", [](Log& l) {
                     auto d = mk<TSqlDefaultOption>();
                     d->FLiteral = v(l, "literal");
                     d->FDateTimeVal = v(l, "datetime");
                     return d;
                   }, {"datetime", "literal"}});
  cases.push_back({"comparison", [](Log& l) { return mk<TSqlComparisonCondition>(scoLess, v(l, "L"), v(l, "R")); },
                   {"R", "L"}});
  cases.push_back({"quantified comparison", [](Log& l) {
                     auto c = mk<TSqlQuantifiedComparisonPredicate>();
                     c->FLeft = v(l, "L");
                     c->FRight = v(l, "R");
                     c->FQuery = q(l, "Q");
                     return c;
                   }, {"Q", "R", "L"}});
  cases.push_back({"and", [](Log& l) { return mk<TSqlLogicalAndCondition>(v(l, "L"), v(l, "R")); }, {"R", "L"}});
  cases.push_back({"distinct", [](Log& l) { return mk<TSqlDistinctPredicate>(v(l, "1"), v(l, "2")); }, {"2", "1"}});
  // The constructor takes the value list before the query, so by parameter order the query would
  // go first. The log shows the list ahead of the query, because the declaration order of the
  // members decides and not that of the parameters.
  cases.push_back({"in", [](Log& l) {
                     return mk<TSqlInCondition>(v(l, "value"), false, arr<ASqlValueExpression>(v(l, "a"), v(l, "b")),
                                                q(l, "query"));
                   }, {"b", "a", "query", "value"}});
  cases.push_back({"like", [](Log& l) {
                     auto c = mk<TSqlLikeCondition>();
                     c->FMatchValue = v(l, "match");
                     c->FPattern = v(l, "pattern");
                     c->FEscapeChar = v(l, "escape");
                     return c;
                   }, {"escape", "pattern", "match"}});
  cases.push_back({"between", [](Log& l) {
                     auto c = mk<TSqlBetweenPredicate>();
                     c->FExpr = v(l, "expr");
                     c->FLowValue = v(l, "low");
                     c->FHighValue = v(l, "high");
                     return c;
                   }, {"high", "low", "expr"}});
  // The table expression goes first, with HAVING, the groups, WHERE and FROM in that order, then
  // the INTO list and last the select list. Wrapping a probe in a select item or grouping
  // reference does not disturb the reverse order of the array around it.
  cases.push_back({"select block", [](Log& l) {
                     auto s = mk<TSqlQueryExpression>();
                     s->FSelectList = mk<TSqlSelectList>();
                     for (const char* n : {"item1", "item2"}) {
                       auto item = mk<TSqlSelectItem>();
                       item->FValueExpr = v(l, n);
                       s->FSelectList->AddItem(std::move(item));
                     }
                     // The middle entry is null. It must leave no name and must not keep the
                     // others from being freed, so into3 is followed directly by into1.
                     s->FInto = arr<ASqlValueExpression>(v(l, "into1"), std::unique_ptr<ASqlValueExpression>(),
                                                         v(l, "into3"));
                     s->FTableExpr = mk<TSqlTableExpression>();
                     s->FTableExpr->FFromTable = q(l, "from");
                     s->FTableExpr->FWhere = v(l, "where");
                     s->FTableExpr->FGroupBy = mk<TSqlGroupByClause>();
                     for (const char* n : {"group1", "group2"}) {
                       auto g = mk<TSqlGroupingColumnReference>();
                       g->ColumnRef = v(l, n);
                       s->FTableExpr->FGroupBy->ColumnRefs.push_back(std::move(g));
                     }
                     s->FTableExpr->FHaving = v(l, "having");
                     return s;
                   },
                   {"having", "group2", "group1", "where", "from", "into3", "into1", "item2", "item1"}});
  cases.push_back({"join", [](Log& l) {
                     auto j = mk<TSqlJoinedQuery>();
                     j->FTableRef1 = q(l, "t1");
                     j->FTableRef2 = q(l, "t2");
                     j->FJoinCondition = v(l, "on");
                     return j;
                   }, {"on", "t2", "t1"}});
  cases.push_back({"union", [](Log& l) {
                     auto u = mk<TSqlUnionQueryExpression>();
                     u->FQuery1 = q(l, "q1");
                     u->FQuery2 = q(l, "q2");
                     return u;
                   }, {"q2", "q1"}});
  cases.push_back({"from list",
                   [](Log& l) { return mk<TSqlFromMultipleQuery>(arr<ASqlQueryExpression>(q(l, "a"), q(l, "b"), q(l, "c"))); },
                   {"c", "b", "a"}});
  cases.push_back({"values", [](Log& l) {
                     return mk<TSqlTableValueConstructor>(arr<ASqlValueExpression>(v(l, "row1"), v(l, "row2")));
                   }, {"row2", "row1"}});
  cases.push_back({"update", [](Log& l) {
                     auto u = mk<TSqlUpdateStatement>();
                     u->FSetList = mk<TSqlUpdateSetList>();
                     for (const char* n : {"a", "b"}) {
                       auto item = mk<TSqlUpdateSetItem>();
                       item->FValue = v(l, n);
                       u->FSetList->AddItem(std::move(item));
                     }
                     u->FWhere = v(l, "where");
                     u->FCursorName = v(l, "cursor");
                     return u;
                   }, {"cursor", "where", "b", "a"}});
  cases.push_back({"delete", [](Log& l) {
                     auto d = mk<TSqlDeleteStatement>();
                     d->FWhere = v(l, "where");
                     d->FCursorName = v(l, "cursor");
                     return d;
                   }, {"cursor", "where"}});
  // The second element goes first, so its column constraint and default are logged ahead of the
  // check in the first element. The constraint attributes hold no probe and show up only in the
  // live count.
  cases.push_back({"create table", [](Log& l) {
                     auto t = mk<TSqlCreateTableStatement>();
                     auto e1 = mk<TSqlTableElement>();
                     e1->TableConstraint = mk<TSqlTableConstraint>();
                     auto check = mk<TSqlCheckConstraint>();
                     check->FCheckCondition = v(l, "check1");
                     e1->TableConstraint->Constraint = std::move(check);
                     e1->TableConstraint->Attributes = mk<TSqlConstraintAttributes>();
                     auto e2 = mk<TSqlTableElement>();
                     e2->ColumnDefinition = mk<TSqlColumnDefinitionEx>();
                     e2->ColumnDefinition->DefaultClause = v(l, "default2");
                     auto columnCheck = mk<TSqlCheckConstraint>();
                     columnCheck->FCheckCondition = v(l, "constraint2");
                     e2->ColumnDefinition->ColumnConstraint = std::move(columnCheck);
                     t->FElementList = arr<TSqlTableElement>(std::move(e1), std::move(e2));
                     return t;
                   }, {"constraint2", "default2", "check1"}});
  cases.push_back({"alter table", [](Log& l) {
                     auto a = mk<TSqlAlterTableStatement>();
                     a->FColumnDefinition = mk<TSqlColumnDefinitionEx>();
                     a->FColumnDefinition->DefaultClause = v(l, "column");
                     a->FTableConstraint = mk<TSqlTableConstraint>();
                     auto check = mk<TSqlCheckConstraint>();
                     check->FCheckCondition = v(l, "constraint");
                     a->FTableConstraint->Constraint = std::move(check);
                     a->FDefaultClause = v(l, "default");
                     return a;
                   }, {"default", "constraint", "column"}});
  cases.push_back({"connect", [](Log& l) {
                     auto c = mk<TSqlConnectStatement>();
                     c->FServerName = v(l, "server");
                     c->FConnectionName = v(l, "connection");
                     c->FUserName = v(l, "user");
                     return c;
                   }, {"user", "connection", "server"}});
  // A single name cannot show an order; this case checks that deletion passes through the
  // disconnect object and reaches its child.
  cases.push_back({"disconnect", [](Log& l) {
                     auto d = mk<TSqlDisconnectStatement>();
                     d->FDisconnectObj = mk<TSqlDisconnectObject>();
                     d->FDisconnectObj->ConnectionName = v(l, "name");
                     return d;
                   }, {"name"}});
  cases.push_back({"statement sequence", [](Log& l) {
                     auto s = mk<TSqlStatementSequence>();
                     for (const char* n : {"s1", "s2", "s3"}) s->Add(mk<StatementProbe>(l, n));
                     return s;
                   }, {"s3", "s2", "s1"}});
  cases.push_back({"select statement", [](Log& l) {
                     return mk<TSqlSelectStatement>(q(l, "query"),
                                                    arr<TSqlSortSpecification>(mk<TSqlSortSpecification>()));
                   }, {"query"}});
  cases.push_back({"embedded", [](Log& l) {
                     auto e = mk<TSqlEmbeddedSqlStatement>();
                     e->FSQLStatement = mk<StatementProbe>(l, "inner");
                     return e;
                   }, {"inner"}});
  return cases;
}

TEST_F(SqlTree, DestructionFreesChildrenLastDeclaredFirstAndArraysLastElementFirst) {
  for (const auto& c : orderCases()) {
    // Declared before the object and so destroyed after it; should an exception leave the loop
    // body early, the probes would still find a valid log to write to.
    Log log;
    std::unique_ptr<TSqlObject> object = c.build(log);
    // A name in the log at this stage would mean that building the tree had already destroyed a
    // child, for instance one lost while being moved into place.
    EXPECT_TRUE(log.empty()) << c.name;
    object.reset();
    EXPECT_EQ(log, c.expected) << c.name;
    // Complements the log, which cannot tell whether children other than probes were freed.
    EXPECT_EQ(live(), 0) << c.name;
  }
}

// --- whole trees -------------------------------------------------------------

// Every value-expression class, some nested in others.
std::unique_ptr<TSqlSelectList> everyValueNode(const TSqlLiteralRef& shared) {
  auto list = mk<TSqlSelectList>();
  // The list holds select items and not bare values, so each value gets an item of its own; the
  // alias stays empty unless one is given.
  const auto add = [&](std::unique_ptr<ASqlValueExpression> value, const std::string& as = {}) {
    auto item = mk<TSqlSelectItem>();
    item->FValueExpr = std::move(value);
    item->FAsName = as;
    list->AddItem(std::move(item));
  };
  add(TSqlLiteralValue::CreateInteger(1), "i");
  add(TSqlLiteralValue::CreateFloat(2.5L));
  add(TSqlLiteralValue::CreateString("s", ""));
  add(TSqlLiteralValue::CreateNString(u"n"));
  add(TSqlLiteralValue::CreateHexString("0F"));
  add(TSqlLiteralValue::CreateBitString("1"));
  // Two nodes on one literal: each copied handle adds a reference, so the pair raises the
  // reference count by two, while the live count grows by the two nodes only.
  add(mk<TSqlLiteralValue>(shared));
  add(mk<TSqlLiteralValue>(shared));
  add(mk<TSqlNullValue>());
  add(mk<TSqlDefaultValue>());
  add(mk<TSqlSpecialValue>(ssvUSER));
  add(mk<TSqlColumnReference>("t.*"));
  add(mk<TSqlIdentifier>(":conn"));
  add(mk<TSqlParameterReference>("@p"));
  auto param = mk<TSqlParameterSpecification>();
  param->FName = ":p";
  param->FIndicator = ":i";
  add(std::move(param));
  add(mk<TSqlDynamicParameterSpecification>());
  auto cast = mk<TSqlCastExpression>();
  cast->FOperand = mk<TSqlNullValue>();
  cast->FTypeDefinition = mk<TSqlDataTypeDefinition>();
  add(std::move(cast));
  add(mk<TSqlValueExpressionWithCollate>(col("c"), "de"));
  // This CASE has an operand and no ELSE, the next one an ELSE and no operand, so the deletion
  // meets both members filled and absent.
  auto simpleCase = mk<TSqlCaseExpression>();
  simpleCase->FCaseOperand = col("k");
  for (int i = 0; i < 2; ++i) {
    auto w = mk<TSqlSimpleWhen>();
    w->WhenOperand = TSqlLiteralValue::CreateInteger(i);
    w->ResultExpr = mk<TSqlNullValue>();
    simpleCase->FSimpleWhen.push_back(std::move(w));
  }
  add(std::move(simpleCase));
  auto searchedCase = mk<TSqlCaseExpression>();
  for (int i = 0; i < 3; ++i) {
    auto w = mk<TSqlSearchedWhen>();
    w->Condition = cmp(scoGreater, "a", i);
    w->ResultExpr = TSqlLiteralValue::CreateString("r", "");
    searchedCase->FSearchedWhen.push_back(std::move(w));
  }
  searchedCase->FElseValue = TSqlLiteralValue::CreateString("else", "");
  add(std::move(searchedCase));
  // Reads as -(a + (b - nothing)). The missing right operand lies below three operators, so the
  // deletion meets a null child deep inside a tree.
  add(mk<TSqlNegateExpression>(mk<TSqlAddExpression>(col("a"), mk<TSqlSubtractExpression>(col("b"), nullptr))));
  add(mk<TSqlDivideExpression>(mk<TSqlMultiplyExpression>(col("a"), TSqlLiteralValue::CreateInteger(3)), col("c")));
  // The star is a flag, so this count has no argument node to free, unlike the sum after it.
  auto count = mk<TSqlSetFunctionExpression>();
  count->FFunctionType = scmCOUNT;
  count->FQuantifier = ssqNone;
  count->Wild = true;
  add(std::move(count));
  auto sum = mk<TSqlSetFunctionExpression>();
  sum->FFunctionType = scmSUM;
  sum->FQuantifier = ssqDistinct;
  sum->FValueExpr = col("x");
  add(std::move(sum));
  auto upper = mk<TSqlCharacterFoldFunction>();
  upper->FOperation = scfUpper;
  upper->FValueExpr = mk<TSqlCharacterConcatenationOperation>(col("a"), TSqlLiteralValue::CreateString("b", ""));
  add(std::move(upper));
  auto trim = mk<TSqlCharacterTrimFunction>();
  trim->FTrimOperation = stoLeading;
  trim->FValueExpr = col("x");
  trim->FTrimCharacters = TSqlLiteralValue::CreateString("a", "");
  add(std::move(trim));
  auto trimBoth = mk<TSqlCharacterTrimFunction>();
  trimBoth->FTrimOperation = stoBoth;
  trimBoth->FValueExpr = col("y");
  add(std::move(trimBoth));
  auto defaultOption = mk<TSqlDefaultOption>();
  defaultOption->FLiteral = TSqlLiteralValue::CreateInteger(-5);
  add(std::move(defaultOption));
  return list;
}

// Every condition class, combined under AND and OR.
std::unique_ptr<ASqlSearchCondition> everyCondition() {
  std::vector<std::unique_ptr<ASqlSearchCondition>> c;
  c.push_back(cmp(scoEqual, "a", 1));
  auto quantified = mk<TSqlQuantifiedComparisonPredicate>();
  quantified->FCompOperator = scoGreaterOrEqual;
  quantified->FCompQuantifier = scqAll;
  quantified->FLeft = row(col("a"));
  quantified->FQuery = selectAll("t");
  c.push_back(std::move(quantified));
  c.push_back(mk<TSqlLogicalNotCondition>(cmp(scoLess, "b", 2)));
  c.push_back(mk<TSqlExistsCondition>(selectAll("u", cmp(scoEqual, "k", 1))));
  c.push_back(mk<TSqlUniqueCondition>(selectAll("v")));
  c.push_back(mk<TSqlExistsStructureCondition>(sesTable, u"t"));
  c.push_back(mk<TSqlNullCondition>(row(col("x")), true));
  // The list form of IN, with a null query; the next entry is the query form, with an empty list.
  c.push_back(mk<TSqlInCondition>(row(col("x")), true,
                                  arr<ASqlValueExpression>(TSqlLiteralValue::CreateInteger(1),
                                                           TSqlLiteralValue::CreateInteger(2),
                                                           TSqlLiteralValue::CreateInteger(3)),
                                  nullptr));
  c.push_back(mk<TSqlInCondition>(row(col("y")), false, TSqlOwnedArray<ASqlValueExpression>(), selectAll("w")));
  auto like = mk<TSqlLikeCondition>();
  like->FMatchValue = row(col("n"));
  like->FPattern = TSqlLiteralValue::CreateString("a%", "");
  like->FNotLike = true;
  c.push_back(std::move(like));
  auto between = mk<TSqlBetweenPredicate>();
  between->FExpr = row(col("z"));
  between->FLowValue = row(TSqlLiteralValue::CreateInteger(1));
  between->FHighValue = row(TSqlLiteralValue::CreateInteger(9));
  c.push_back(std::move(between));
  c.push_back(mk<TSqlDistinctPredicate>(row(col("p")), row(col("q"))));
  auto test = mk<TSqlBooleanTest>();
  test->FCondition = cmp(scoNotEqual, "a", 1);
  test->FNotValue = true;
  test->FTruthValue = stvFalse;
  c.push_back(std::move(test));
  // One comparison with a row of values on the left and a row taken from a subquery on the right,
  // so two different members of the row node are filled.
  auto rowList = mk<TSqlRowValueConstructor>();
  rowList->FRowElements = arr<ASqlValueExpression>(TSqlLiteralValue::CreateInteger(1), mk<TSqlDefaultValue>());
  auto rowQuery = mk<TSqlRowValueConstructor>();
  rowQuery->FRowSubQuery = selectAll("s");
  c.push_back(mk<TSqlComparisonCondition>(scoEqual, std::move(rowList), std::move(rowQuery)));

  // Folds the conditions into a left-deep tree: c0 AND c1 after i = 1, that whole OR c2 after i =
  // 2, and so on, so the earliest conditions end up deepest. Fourteen entries give thirteen joins,
  // seven AND and six OR, and deleting the root has to descend through them all.
  std::unique_ptr<ASqlSearchCondition> all = std::move(c[0]);
  for (size_t i = 1; i < c.size(); ++i) {
    if (i % 2)
      all = mk<TSqlLogicalAndCondition>(std::move(all), std::move(c[i]));
    else
      all = mk<TSqlLogicalOrCondition>(std::move(all), std::move(c[i]));
  }
  return all;
}

// Every query class: a join of a derived table, a table list, TABLE and
// VALUES, a union, grouping.
std::unique_ptr<TSqlQueryExpression> everyQuery(const TSqlLiteralRef& shared) {
  auto query = mk<TSqlQueryExpression>();
  query->FQuantifier = ssqDistinct;
  query->FSelectList = everyValueNode(shared);
  auto into = mk<TSqlParameterSpecification>();
  into->FName = ":x";
  // The second target is null, an entry the array must keep and pass over when it is freed.
  query->FInto = arr<ASqlValueExpression>(std::move(into), std::unique_ptr<ASqlValueExpression>());

  auto derived = mk<TSqlDerivedTableReference>();
  auto noFrom = mk<TSqlQueryExpression>();  // SELECT 1 without FROM
  noFrom->FSelectList = mk<TSqlSelectList>();
  auto one = mk<TSqlSelectItem>();
  one->FValueExpr = TSqlLiteralValue::CreateInteger(1);
  noFrom->FSelectList->AddItem(std::move(one));
  derived->FQueryExpr = std::move(noFrom);
  derived->FCorrelationName = "d";
  derived->FDerivedColumns = {"c1"};

  auto named = table("s.t");
  named->FIdentifier = "x";
  named->FColumnList = {"a", "b"};
  // This join has a condition and no column list; the one after it has a column list and leaves
  // the condition null.
  auto join = mk<TSqlJoinedQuery>();
  join->FJoinType = sjtLeftOuter;
  join->FTableRef1 = std::move(derived);
  join->FTableRef2 = std::move(named);
  join->FJoinCondition = cmp(scoEqual, "d.c1", 0);
  auto natural = mk<TSqlJoinedQuery>();
  natural->FJoinType = sjtInner;
  natural->FNatural = true;
  natural->FTableRef1 = mk<TSqlExplicitTable>("e");
  natural->FTableRef2 = table("f");
  natural->FJoinColumnList = {"k", "m"};
  auto values = mk<TSqlTableValueConstructor>(
      arr<ASqlValueExpression>(row(TSqlLiteralValue::CreateInteger(1)), row(mk<TSqlNullValue>())));
  auto unionQuery = mk<TSqlUnionQueryExpression>();
  unionQuery->FUnionType = sutUnion;
  unionQuery->FAll = true;
  unionQuery->FQuery1 = selectAll("g");
  unionQuery->FQuery2 = std::move(values);
  // Wraps the union in a derived table before it enters the FROM list. One side of the union is a
  // VALUES node, so the query classes nest in each other here.
  auto unionTable = mk<TSqlDerivedTableReference>();
  unionTable->FQueryExpr = std::move(unionQuery);

  query->FTableExpr = mk<TSqlTableExpression>();
  query->FTableExpr->FFromTable =
      mk<TSqlFromMultipleQuery>(arr<ASqlQueryExpression>(std::move(join), std::move(natural), std::move(unionTable)));
  query->FTableExpr->FWhere = everyCondition();
  query->FTableExpr->FGroupBy = mk<TSqlGroupByClause>();
  for (const char* name : {"a", "b"}) {
    auto g = mk<TSqlGroupingColumnReference>();
    g->ColumnRef = col(name);
    // name is a plain char pointer, so it is compared through std::string; comparing it directly
    // with the literal would compare addresses.
    g->Collate = name == std::string("b") ? "c" : "";
    query->FTableExpr->FGroupBy->ColumnRefs.push_back(std::move(g));
  }
  // The set function is left without type or argument: the tree is only built and freed, so the
  // node needs no more.
  auto having = mk<TSqlComparisonCondition>(scoGreater, row(mk<TSqlSetFunctionExpression>()),
                                            row(TSqlLiteralValue::CreateInteger(1)));
  query->FTableExpr->FHaving = std::move(having);
  return query;
}

// Every statement class in one sequence.
std::unique_ptr<TSqlStatementSequence> everyStatement(const TSqlLiteralRef& shared) {
  auto seq = mk<TSqlStatementSequence>();
  auto sort = mk<TSqlSortSpecification>();
  sort->FColumnName = "a";
  sort->FOrderSpec = sosDescending;
  // Sorts by position: the key 2 takes the place of a column name, which stays empty.
  auto byNumber = mk<TSqlSortSpecification>();
  byNumber->ColumnKey = 2;
  // The default constructor does not insist on a query, so the members are assigned afterwards.
  // The next statement uses the checking constructor instead.
  auto select = mk<TSqlSelectStatement>();
  select->FQueryExpr = everyQuery(shared);
  select->FOrderBy = arr<TSqlSortSpecification>(std::move(sort), std::move(byNumber));
  seq->Add(std::move(select));
  seq->Add(mk<TSqlSelectStatement>(selectAll("plain"), TSqlOwnedArray<TSqlSortSpecification>()));

  auto insert = mk<TSqlInsertStatement>();
  insert->FTableName = "t";
  insert->FColumnList = {"a"};
  insert->FQueryExpr = mk<TSqlTableValueConstructor>(arr<ASqlValueExpression>(row(mk<TSqlDefaultValue>())));
  seq->Add(std::move(insert));
  auto insertDefaults = mk<TSqlInsertStatement>();
  insertDefaults->FDefaultValues = true;
  seq->Add(std::move(insertDefaults));

  auto update = mk<TSqlUpdateStatement>();
  update->FUpdateType = supSearched;
  update->FTableName = "t";
  update->FSetList = mk<TSqlUpdateSetList>();
  for (int i = 0; i < 2; ++i) {
    auto item = mk<TSqlUpdateSetItem>();
    item->FColumnName = i ? "b" : "a";
    // Both branches of the conditional need one type, and neither unique pointer converts to the
    // other. Converting the first to the base pointer lets the second follow. The result is NULL
    // for column a at i = 0 and DEFAULT for column b at i = 1.
    item->FValue = i ? std::unique_ptr<ASqlValueExpression>(mk<TSqlDefaultValue>()) : mk<TSqlNullValue>();
    update->FSetList->AddItem(std::move(item));
  }
  seq->Add(std::move(update));

  auto del = mk<TSqlDeleteStatement>();
  del->FDeleteType = sdsSearched;
  del->FTableName = "t";
  del->FWhere = cmp(scoEqual, "b", 2);
  seq->Add(std::move(del));

  auto create = mk<TSqlCreateTableStatement>();
  create->FScope = stsGlobal;
  create->FTemporary = true;
  create->FTableName = "t";
  auto unique = mk<TSqlUniqueConstraint>();
  unique->Specification = susUnique;
  unique->UniqueColumns = {"a", "b"};
  auto key = mk<TSqlUniqueConstraint>();
  key->Specification = susPrimaryKey;
  key->UniqueColumns = {"c"};
  auto check = mk<TSqlCheckConstraint>();
  check->FCheckCondition = cmp(scoGreater, "a", 0);
  // Base pointers let one loop wrap constraints of two classes. The loop moves each one out into
  // its own table element, and the order is kept: 0 unique, 1 primary key, 2 check.
  std::vector<std::unique_ptr<ASqlConstraint>> constraints;
  constraints.push_back(std::move(unique));
  constraints.push_back(std::move(key));
  constraints.push_back(std::move(check));
  for (auto& constraint : constraints) {
    auto element = mk<TSqlTableElement>();
    element->TableConstraint = mk<TSqlTableConstraint>();
    element->TableConstraint->Constraint = std::move(constraint);
    create->FElementList.push_back(std::move(element));
  }
  // Index 1 is the primary key. Of the three constraints only this one gets a name and attributes,
  // so the others are freed with their attributes absent.
  create->FElementList[1]->TableConstraint->Name = "k";
  create->FElementList[1]->TableConstraint->Attributes = mk<TSqlConstraintAttributes>();
  auto columnElement = mk<TSqlTableElement>();
  columnElement->ColumnDefinition = mk<TSqlColumnDefinitionEx>();
  columnElement->ColumnDefinition->FName = "id";
  // Copies the handle, which adds a reference held directly by the column and not through a
  // literal node.
  columnElement->ColumnDefinition->FDefaultValue = shared;
  create->FElementList.push_back(std::move(columnElement));
  seq->Add(std::move(create));

  auto view = mk<TSqlViewDefinitionStatement>();
  view->FTableName = "v";
  view->FViewColumns = {"a"};
  view->FQueryExpr = selectAll("t");
  seq->Add(std::move(view));
  auto user = mk<TSqlUserDefinitionStatement>();
  user->FUserName = "u";
  seq->Add(std::move(user));
  auto dropTable = mk<TSqlDropTableStatement>();
  dropTable->FTableName = "t";
  seq->Add(std::move(dropTable));
  auto drop = mk<TSqlDropStatement>();
  drop->FDropType = sdtView;
  drop->FIdentifier = "v";
  drop->FDropBehavior = sdbCascade;
  seq->Add(std::move(drop));

  auto alter = mk<TSqlAlterTableStatement>();
  alter->FTableName = "t";
  alter->FAction = satAlterColumnSetDefault;
  alter->FColumnName = "a";
  auto option = mk<TSqlDefaultOption>();
  option->FSpecial = ssdUser;
  alter->FDefaultClause = std::move(option);
  // The action concerns only the default clause. The column definition and the constraint are
  // filled as well, so that the statement has three owned children to free.
  alter->FColumnDefinition = mk<TSqlColumnDefinitionEx>();
  alter->FTableConstraint = mk<TSqlTableConstraint>();
  seq->Add(std::move(alter));

  auto connectDefault = mk<TSqlConnectStatement>();
  connectDefault->FConnectDefault = true;
  seq->Add(std::move(connectDefault));
  auto connect = mk<TSqlConnectStatement>();
  connect->FServerName = TSqlLiteralValue::CreateString("srv", "");
  connect->FConnectionName = mk<TSqlIdentifier>(":c");
  connect->FUserName = TSqlLiteralValue::CreateString("me", "");
  seq->Add(std::move(connect));
  auto disconnect = mk<TSqlDisconnectStatement>();
  disconnect->FDisconnectObj = mk<TSqlDisconnectObject>();
  disconnect->FDisconnectObj->ConnectionName = mk<TSqlIdentifier>(":c");
  seq->Add(std::move(disconnect));
  // The object type says it all here, and there is no connection name to free.
  auto disconnectAll = mk<TSqlDisconnectStatement>();
  disconnectAll->FDisconnectObj = mk<TSqlDisconnectObject>();
  disconnectAll->FDisconnectObj->ObjType = sdoAll;
  seq->Add(std::move(disconnectAll));
  seq->Add(mk<TSqlCommitStatement>());
  seq->Add(mk<TSqlRollbackStatement>());
  auto set = mk<TSqlSetLocalVariableStatement>();
  set->FName = "@v";
  set->FValueExpr = TSqlLiteralValue::CreateInteger(3);
  seq->Add(std::move(set));

  // Nests a statement in a statement: the deletion has to pass through the embedded select and its
  // query to reach the INTO target.
  auto embedded = mk<TSqlEmbeddedSqlStatement>();
  auto embeddedQuery = selectAll("t", cmp(scoEqual, "a", 1));
  auto target = mk<TSqlParameterSpecification>();
  target->FName = ":a";
  embeddedQuery->FInto = arr<ASqlValueExpression>(std::move(target));
  embedded->FSQLStatement = mk<TSqlSelectStatement>(std::move(embeddedQuery), TSqlOwnedArray<TSqlSortSpecification>());
  seq->Add(std::move(embedded));
  seq->Add(mk<TSqlEmbeddedSqlStatement>());  // an empty embedding
  return seq;
}

TEST_F(SqlTree, FreeingATreeOfEveryClassLeavesNothingBehind) {
  TSqlLiteralRef shared = makeSqlLiteral<TSqlString>("shared", "");
  auto tree = everyStatement(shared);
  EXPECT_EQ(tree->FList.size(), 21u);
  // A lower bound leaves the builders room to change, yet shows that the counter really moved; a
  // counter stuck at zero would let the leak checks pass.
  EXPECT_GT(live(), 250);
  EXPECT_EQ(shared->FReferenceCount, 4);  // ours, two literal nodes and a column default
  // Moves the list into a pointer to the abstract statement, so the whole tree is deleted through
  // a base class, as by an owner that does not know the concrete type.
  std::unique_ptr<ASqlStatement> root = std::move(tree);
  root.reset();
  EXPECT_EQ(shared->FReferenceCount, 1);
  // The one object left is the shared literal, held by the local handle; it goes when the body
  // ends, before TearDown counts.
  EXPECT_EQ(live(), 1);
  std::unique_ptr<ASqlStatement> none;
  none.reset();  // an absent root: nothing to do
}

TEST_F(SqlTree, TheTranslatorsQueryShape) {
  // select * from test where a = 1
  auto query = selectAll("test", cmp(scoEqual, "a", 1));
  auto statement = mk<TSqlSelectStatement>(std::move(query), TSqlOwnedArray<TSqlSortSpecification>());
  // Refers into the tree and is valid only until the statement is reset below.
  const auto& spec = dynamic_cast<const TSqlQueryExpression&>(*statement->FQueryExpr);
  EXPECT_EQ(spec.FQuantifier, ssqNone);
  // The star is recorded in FWild and not as an item, so the item list is empty.
  EXPECT_TRUE(spec.FSelectList->FWild);
  EXPECT_TRUE(spec.FSelectList->FList.empty());
  EXPECT_TRUE(spec.FInto.empty());
  EXPECT_EQ(dynamic_cast<const TSqlSimpleTableReference&>(*spec.FTableExpr->FFromTable).FName, "test");
  EXPECT_NE(dynamic_cast<const TSqlComparisonCondition*>(spec.FTableExpr->FWhere.get()), nullptr);
  // Absent clauses are null pointers and not empty nodes, so readers of the tree have to test for
  // null.
  EXPECT_EQ(spec.FTableExpr->FGroupBy, nullptr);
  EXPECT_EQ(spec.FTableExpr->FHaving, nullptr);
  EXPECT_GT(live(), 0);
  statement.reset();
  EXPECT_EQ(live(), 0);
}

}  // namespace
