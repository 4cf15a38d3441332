// The statements besides SELECT: data changes, table, view and user
// definitions, DROP and ALTER TABLE, transactions, connections, local
// variables and the embedded form. Each production starts on its first word,
// stops on the first token it does not use and raises the parser error on the
// first mismatch; what it has built is owned by smart pointers, so an error
// frees it on the way out.

#include "sql/SQLParser.h"

#include <utility>

namespace {

// Gives each production a node already owned by a unique_ptr, so a parser error raised halfway
// through frees whatever was attached to it.
template <class T, class... A>
std::unique_ptr<T> mk(A&&... args) {
  return std::make_unique<T>(std::forward<A>(args)...);
}

// The "$BRAMWELKIST$..." form of a disabled word, for keyword checks that can
// never pass: the token number is one no token ever has.
struct DisabledKeyword {
  // Compared against the current token type. Because it matches no token, passing it to
  // ExpectKeyword is a way to always raise, with text as the keyword in question.
  int id;
  std::string text;
};

DisabledKeyword disabled(std::string_view word) { return {sqlDisabledWordId(word), sqlDisabledWordText(word)}; }

}  // namespace

// --- data-change statements ----------------------------------------------------

std::unique_ptr<ASqlStatement> TSqlParser::ParseDirectSqlDataStatement() {
  // Chooses by the current token without consuming it; the chosen production skips its own first
  // word. Calling GetNextToken here would make that production drop the word after it instead.
  switch (FTokenType) {
    case kwINSERT:
      return ParseInsertStatement();
    case kwDELETE:
      return ParseDeleteStatementSearched();
    case kwUPDATE:
      return ParseUpdateStatementSearched();
    default:
      // UnexpectedToken is declared noreturn, which is why the function needs no return after the
      // switch.
      UnexpectedToken();
  }
}

// After the table name there are two shapes: DEFAULT VALUES, which ends the statement at once with
// no column list or query, or an optional column list followed by a query expression.
std::unique_ptr<TSqlInsertStatement> TSqlParser::ParseInsertStatement() {
  auto statement = mk<TSqlInsertStatement>();
  GetNextToken();  // INSERT
  ExpectKeyword(kwINTO, "INTO");
  statement->FTableName = ExpectIdentifier(false);
  statement->FDefaultValues = false;
  if (SkipToken(kwDEFAULT)) {
    ExpectKeyword(kwVALUES, "VALUES");
    statement->FDefaultValues = true;
    return statement;
  }
  // A parenthesis straight after the table name is taken as the start of the column list, never as
  // a parenthesised query. In INSERT INTO t (a, b) ..., FColumnList gets a and b and the query
  // starts after the closing parenthesis.
  if (SkipToken(sttL_PAREN)) {
    statement->FColumnList = ParseIdentifierList(false);
    ExpectRightParen();
  }
  statement->FQueryExpr = ParseQueryExpression(false);
  return statement;
}

std::unique_ptr<TSqlUpdateStatement> TSqlParser::ParseUpdateStatementSearched() {
  return ParseUpdateStatement(supSearched);
}

// The update type is only recorded in the node and does not change what is accepted. The direct
// route passes supSearched and the embedded one supUndefined. WHERE is optional, and without it
// FWhere is not assigned here.
std::unique_ptr<TSqlUpdateStatement> TSqlParser::ParseUpdateStatement(TSqlUpdateStatementType updateType) {
  GetNextToken();  // UPDATE
  auto statement = mk<TSqlUpdateStatement>();
  statement->FUpdateType = updateType;
  statement->FTableName = ExpectIdentifier(false);
  ExpectKeyword(kwSET, "SET");
  statement->FSetList = ParseUpdateSetList();
  if (SkipToken(kwWHERE)) statement->FWhere = ExpectSearchCondition();
  return statement;
}

// Reads at least one assignment. SET a = 1, b = NULL gives two items; a comma commits the loop to
// another clause, so a trailing comma fails at the column name check.
std::unique_ptr<TSqlUpdateSetList> TSqlParser::ParseUpdateSetList() {
  auto list = mk<TSqlUpdateSetList>();
  do {
    list->AddItem(ParseUpdateSetClause());
  } while (SkipToken(sttCOMMA));
  return list;
}

std::unique_ptr<TSqlUpdateSetItem> TSqlParser::ParseUpdateSetClause() {
  auto item = mk<TSqlUpdateSetItem>();
  item->FColumnName = ExpectColumnName();
  ExpectEqualSign();
  // NULL and DEFAULT are tested before the general expression and form the whole value: no
  // operator is read after them, and the next token goes back to the list loop.
  if (SkipToken(kwNULL)) {
    item->FValue = mk<TSqlNullValue>();
  } else if (SkipToken(kwDEFAULT)) {
    item->FValue = mk<TSqlDefaultValue>();
  } else {
    item->FValue = ExpectValueExpression();
  }
  return item;
}

std::unique_ptr<TSqlDeleteStatement> TSqlParser::ParseDeleteStatementSearched() {
  return ParseDeleteStatement(sdsSearched);
}

// Works like ParseUpdateStatement: the type is stored and not interpreted, and a missing WHERE
// leaves FWhere unassigned.
std::unique_ptr<TSqlDeleteStatement> TSqlParser::ParseDeleteStatement(TSqlDeleteStatementType deleteType) {
  GetNextToken();  // DELETE
  ExpectKeyword(kwFROM, "FROM");
  auto statement = mk<TSqlDeleteStatement>();
  statement->FDeleteType = deleteType;
  statement->FTableName = ParseTableName();
  if (SkipToken(kwWHERE)) statement->FWhere = ExpectSearchCondition();
  return statement;
}

// --- table, view and user definitions ------------------------------------------

std::unique_ptr<ASqlStatement> TSqlParser::ParseCreateStatement() {
  GetNextToken();  // CREATE
  switch (FTokenType) {
    // The scope words and TEMPORARY are left unread here, because ParseTableDefinition records
    // them itself before it expects TABLE.
    case kwTABLE:
    case kwGLOBAL:
    case kwLOCAL:
    case kwTEMPORARY:
      return ParseTableDefinition();
    case kwVIEW:
      return ParseViewDefinition();
    case kwUSER:
      return ParseUserDefinition();
    default:
      UnexpectedToken();
  }
}

// The CREATE of the embedded form, narrower than ParseCreateStatement: the table branch is entered
// on TABLE alone, so GLOBAL, LOCAL, TEMPORARY and USER after CREATE are unexpected tokens.
std::unique_ptr<ASqlStatement> TSqlParser::ParseSqlSchemaDefinitionStatement() {
  GetNextToken();  // CREATE
  switch (FTokenType) {
    case kwTABLE:
      return ParseTableDefinition();
    case kwVIEW:
      return ParseViewDefinition();
    default:
      UnexpectedToken();
  }
}

// Entered with the first word after CREATE still current. The optional words are tested in a fixed
// order, scope before TEMPORARY, so CREATE GLOBAL TEMPORARY TABLE t sets stsGlobal and FTemporary
// before TABLE is checked.
std::unique_ptr<TSqlCreateTableStatement> TSqlParser::ParseTableDefinition() {
  auto statement = mk<TSqlCreateTableStatement>();
  if (SkipToken(kwGLOBAL)) {
    statement->FScope = stsGlobal;
  } else if (SkipToken(kwLOCAL)) {
    statement->FScope = stsLocal;
  }
  if (SkipToken(kwTEMPORARY)) statement->FTemporary = true;
  ExpectKeyword(kwTABLE, "TABLE");
  statement->FTableName = ExpectIdentifier(false);
  statement->FElementList = ParseTableElementList();
  statement->FCommitAction = stcUndefined;
  if (SkipToken(kwON)) {
    ExpectKeyword(kwCOMMIT, "COMMIT");
    if (!SkipToken(kwDELETE)) ParseError("DELETE or PRESERVE expected");
    statement->FCommitAction = stcDeleteRows;
    // ROWS goes through a disabled word, so an ON COMMIT clause ends in a parser error and the
    // half-built node is freed. A statement that is returned therefore carries stcUndefined.
    const DisabledKeyword rows = disabled("ROWS");
    ExpectKeyword(rows.id, rows.text);
  }
  return statement;
}

TSqlOwnedArray<TSqlTableElement> TSqlParser::ParseTableElementList() {
  TSqlOwnedArray<TSqlTableElement> elements;
  ExpectLeftParen();
  do {
    elements.push_back(ParseTableElement());
  } while (SkipToken(sttCOMMA));
  ExpectRightParen();
  return elements;
}

// The constraint is tried first. When none begins here it returns null with no token consumed, so
// the column definition starts on the same token. An element never holds both.
std::unique_ptr<TSqlTableElement> TSqlParser::ParseTableElement() {
  auto element = mk<TSqlTableElement>();
  element->TableConstraint = ParseTableConstraintDefinition();
  if (!element->TableConstraint) element->ColumnDefinition = ParseColumnDefinition();
  return element;
}

std::unique_ptr<TSqlTableConstraint> TSqlParser::ParseTableConstraintDefinition() {
  std::string name = ParseConstraintNameDefinition();
  std::unique_ptr<ASqlConstraint> constraint = ParseTableConstraint();
  if (!constraint) {
    // Once a constraint name has been read there is no going back to a column definition, so a
    // missing constraint is an error. Null is returned only when the name is empty, which lets
    // ParseTableElement try a column.
    if (!name.empty()) ParseError("Table constraint expected");
    return nullptr;
  }
  auto definition = mk<TSqlTableConstraint>();
  definition->Name = std::move(name);
  definition->Constraint = std::move(constraint);
  definition->Attributes = ParseConstraintAttributes();
  return definition;
}

std::string TSqlParser::ParseConstraintNameDefinition() {
  if (!SkipToken(kwCONSTRAINT)) return {};
  return ParseConstraintName();
}

// Decides on the current token alone and consumes nothing when it returns null; the fallback in
// ParseTableElement depends on that.
std::unique_ptr<ASqlConstraint> TSqlParser::ParseTableConstraint() {
  switch (FTokenType) {
    case kwUNIQUE:
    case kwPRIMARY:
      return ParseUniqueConstraintDefinition();
    case kwCHECK:
      return ParseCheckConstraintDefinition();
    default:
      return nullptr;
  }
}

std::unique_ptr<TSqlUniqueConstraint> TSqlParser::ParseUniqueConstraintDefinition() {
  auto constraint = mk<TSqlUniqueConstraint>();
  constraint->Specification = ParseUniqueSpecification();
  ExpectLeftParen();
  // Column names are read with keywords allowed, unlike the column list of INSERT, which passes
  // false to ParseIdentifierList.
  constraint->UniqueColumns = ParseColumnNameList();
  ExpectRightParen();
  return constraint;
}

// Must be called on UNIQUE or PRIMARY, as ParseTableConstraint ensures: when the token is not
// UNIQUE, it is skipped as PRIMARY without a check.
TSqlUniqueSpecification TSqlParser::ParseUniqueSpecification() {
  if (SkipToken(kwUNIQUE)) return susUnique;
  GetNextToken();  // PRIMARY
  ExpectKeyword(kwKEY, "KEY");
  return susPrimaryKey;
}

std::unique_ptr<TSqlCheckConstraint> TSqlParser::ParseCheckConstraintDefinition() {
  auto constraint = mk<TSqlCheckConstraint>();
  GetNextToken();  // CHECK
  ExpectLeftParen();
  constraint->FCheckCondition = ParseSearchCondition();
  ExpectRightParen();
  return constraint;
}

// Returns null when no NOT follows the constraint and raises otherwise, so Attributes stays empty
// in every finished definition. CHECK (a > 0) NOT DEFERRABLE fails at DEFERRABLE.
std::unique_ptr<TSqlConstraintAttributes> TSqlParser::ParseConstraintAttributes() {
  if (!SkipToken(kwNOT)) return nullptr;
  const DisabledKeyword deferrable = disabled("DEFERRABLE");
  ExpectKeyword(deferrable.id, deferrable.text);
  return nullptr;  // not reached: the check cannot pass
}

std::unique_ptr<TSqlViewDefinitionStatement> TSqlParser::ParseViewDefinition() {
  auto statement = mk<TSqlViewDefinitionStatement>();
  GetNextToken();  // VIEW
  statement->FTableName = ParseTableName();
  // The parenthesis can only open the view's column list here, since the query has to wait for AS.
  if (SkipToken(sttL_PAREN)) {
    statement->FViewColumns = ParseColumnNameList();
    ExpectRightParen();
  }
  ExpectKeyword(kwAS, "AS");
  statement->FQueryExpr = ParseQueryExpression(false);
  return statement;
}

std::unique_ptr<TSqlUserDefinitionStatement> TSqlParser::ParseUserDefinition() {
  // Tested before USER is consumed, so without the extended syntax option the error is raised
  // while USER is still the current token.
  if (!(FOptions & spoExtendedSyntax)) UnexpectedToken();
  auto statement = mk<TSqlUserDefinitionStatement>();
  GetNextToken();  // USER
  statement->FUserName = ExpectIdentifier(true);
  SkipAnyToken({kwFOR, kwFROM});
  return statement;
}

// --- DROP and ALTER TABLE --------------------------------------------------------

std::unique_ptr<ASqlStatement> TSqlParser::ParseDropStatement() {
  GetNextToken();  // DROP
  switch (FTokenType) {
    case kwTABLE:
      return ParseDropTableStatement();
    case kwVIEW:
      return ParseDropViewStatement();
    default:
      UnexpectedToken();
  }
}

std::unique_ptr<TSqlDropTableStatement> TSqlParser::ParseDropTableStatement() {
  auto statement = mk<TSqlDropTableStatement>();
  GetNextToken();  // TABLE
  statement->FTableName = ExpectIdentifier(false);
  statement->FDropBehavior = ParseDropBehavior();
  return statement;
}

std::unique_ptr<TSqlDropStatement> TSqlParser::ParseDropViewStatement() {
  auto statement = mk<TSqlDropStatement>();
  GetNextToken();  // VIEW
  // Views use the general drop node and need the type set, while DROP TABLE has a node class of
  // its own.
  statement->FDropType = sdtView;
  statement->FIdentifier = ParseTableName();
  statement->FDropBehavior = ParseDropBehavior();
  return statement;
}

// Consumes a token only when it is one of the two words. An absent behavior is reported as
// sdbUndefined, which keeps it distinct from a written RESTRICT.
TSqlDropBehavior TSqlParser::ParseDropBehavior() {
  if (SkipToken(kwCASCADE)) return sdbCascade;
  if (SkipToken(kwRESTRICT)) return sdbRestrict;
  return sdbUndefined;
}

std::unique_ptr<TSqlAlterTableStatement> TSqlParser::ParseAlterStatement() {
  GetNextToken();  // ALTER
  // TABLE is checked here because ParseAlterTableStatement skips its first token unseen.
  if (FTokenType != kwTABLE) ParseError("Alter type expected");
  return ParseAlterTableStatement();
}

// Reads exactly one action. The helpers fill this same node through a reference, and FAction tells
// which of the column, constraint, default and drop behavior fields were set.
std::unique_ptr<TSqlAlterTableStatement> TSqlParser::ParseAlterTableStatement() {
  auto statement = mk<TSqlAlterTableStatement>();
  GetNextToken();  // TABLE
  statement->FTableName = ExpectIdentifier(false);
  switch (FTokenType) {
    case kwDROP:
      ParseAlterDropDefinition(*statement);
      break;
    case kwALTER:
      ParseAlterColumnDefinition(*statement);
      break;
    default:
      ParseError("Alter table action expected");
  }
  return statement;
}

void TSqlParser::ParseAlterDropDefinition(TSqlAlterTableStatement& statement) {
  GetNextToken();  // DROP
  // Only CONSTRAINT selects the constraint form; anything else is read as a column, since the word
  // COLUMN may be left out. DROP COLUMN a and DROP a give the same node.
  if (FTokenType == kwCONSTRAINT) {
    ParseDropTableConstraintDefinition(statement);
  } else {
    ParseDropColumnDefinition(statement);
  }
}

void TSqlParser::ParseDropColumnDefinition(TSqlAlterTableStatement& statement) {
  SkipToken(kwCOLUMN);
  statement.FAction = satDropColumn;
  statement.FColumnName = ExpectColumnName();
  statement.FDropBehavior = ParseDropBehavior();
}

void TSqlParser::ParseDropTableConstraintDefinition(TSqlAlterTableStatement& statement) {
  GetNextToken();  // CONSTRAINT
  statement.FAction = satDropTableConstraint;
  statement.FConstraintName = ParseConstraintName();
  statement.FDropBehavior = ParseDropBehavior();
}

// The column name comes before the action, so it is already stored when DROP or SET is tested.
// ALTER COLUMN a DROP DEFAULT yields satAlterColumnDropDefault with FColumnName a.
void TSqlParser::ParseAlterColumnDefinition(TSqlAlterTableStatement& statement) {
  GetNextToken();  // ALTER
  SkipToken(kwCOLUMN);
  statement.FColumnName = ExpectColumnName();
  if (SkipToken(kwDROP)) {
    ExpectKeyword(kwDEFAULT, "DEFAULT");
    statement.FAction = satAlterColumnDropDefault;
  } else if (SkipToken(kwSET)) {
    statement.FAction = satAlterColumnSetDefault;
    // Unlike the DROP branch, DEFAULT is not consumed here; ParseDefaultClause starts on the token
    // right after SET.
    statement.FDefaultClause = ParseDefaultClause();
  } else {
    ParseError("Alter column action expected");
  }
}

// --- transactions, connections and local variables ---------------------------------

std::unique_ptr<ASqlStatement> TSqlParser::ParseSqlTransactionStatement() {
  // The caller must have seen COMMIT or ROLLBACK: any other token would be skipped as if it were
  // ROLLBACK.
  if (FTokenType == kwCOMMIT) return ParseCommitStatement();
  return ParseRollbackStatement();
}

// WORK reads as an identifier and AND [NO] CHAIN is a later dialect's: both
// statements end after their word.
std::unique_ptr<TSqlCommitStatement> TSqlParser::ParseCommitStatement() {
  GetNextToken();  // COMMIT
  return mk<TSqlCommitStatement>();
}

std::unique_ptr<TSqlRollbackStatement> TSqlParser::ParseRollbackStatement() {
  GetNextToken();  // ROLLBACK
  return mk<TSqlRollbackStatement>();
}

// Relies on the caller in the same way: whatever is not CONNECT is handled as DISCONNECT without a
// check.
std::unique_ptr<ASqlStatement> TSqlParser::ParseSqlConnectionStatement() {
  if (FTokenType == kwCONNECT) return ParseConnectStatement();
  return ParseDisconnectStatement();
}

std::unique_ptr<TSqlConnectStatement> TSqlParser::ParseConnectStatement() {
  auto statement = mk<TSqlConnectStatement>();
  GetNextToken();  // CONNECT
  ExpectKeyword(kwTO, "TO");
  // TO DEFAULT ends the statement, so no AS or USER part is read after it.
  if (SkipToken(kwDEFAULT)) {
    statement->FConnectDefault = true;
    return statement;
  }
  statement->FConnectDefault = false;
  statement->FServerName = ExpectSimpleValueSpecification();
  // Both parts are optional but their order is fixed. After a USER part, an AS is not consumed and
  // is left to the caller.
  if (SkipToken(kwAS)) statement->FConnectionName = ExpectSimpleValueSpecification();
  if (SkipToken(kwUSER)) statement->FUserName = ExpectSimpleValueSpecification();
  return statement;
}

std::unique_ptr<TSqlDisconnectStatement> TSqlParser::ParseDisconnectStatement() {
  auto statement = mk<TSqlDisconnectStatement>();
  GetNextToken();  // DISCONNECT
  statement->FDisconnectObj = ParseDisconnectObject();
  return statement;
}

std::unique_ptr<TSqlDisconnectObject> TSqlParser::ParseDisconnectObject() {
  auto object = mk<TSqlDisconnectObject>();
  if (SkipToken(kwALL)) {
    object->ObjType = sdoAll;
  } else if (SkipToken(kwDEFAULT)) {
    object->ObjType = sdoDefault;
  } else {
    // sdoUndefined is the normal mark of a named connection, not an error: ConnectionName then
    // holds the value. ALL and DEFAULT leave that field unassigned.
    object->ObjType = sdoUndefined;
    object->ConnectionName = ExpectSimpleValueSpecification();
  }
  return object;
}

std::unique_ptr<ASqlStatement> TSqlParser::ParseSetStatement() {
  GetNextToken();  // SET
  // Only looks at the variable's token; ParseSetLocalVariable still needs it as the current token
  // to take the name from.
  if (FTokenType != sttLOCAL_IDEN) UnexpectedToken();
  return ParseSetLocalVariable();
}

std::unique_ptr<TSqlSetLocalVariableStatement> TSqlParser::ParseSetLocalVariable() {
  auto statement = mk<TSqlSetLocalVariableStatement>();
  // The name has to be taken before GetNextToken, because TokenStr refers to the lexer's current
  // token text.
  statement->FName = TokenStr();
  GetNextToken();
  ExpectEqualSign();
  statement->FValueExpr = ParseValueExpression();
  return statement;
}

// --- the embedded form ------------------------------------------------------------

std::unique_ptr<TSqlEmbeddedSqlStatement> TSqlParser::ParseEmbeddedSqlStatementForm2() {
  auto statement = mk<TSqlEmbeddedSqlStatement>();
  // The opening parenthesis is part of this one token, which is why only the closing one is
  // checked below.
  GetNextToken();  // &SQL(
  // May be null: when no known statement begins here, nothing is consumed. With an immediately
  // closing parenthesis the node is then returned with an empty FSQLStatement; any other token
  // raises the error for the missing parenthesis.
  statement->FSQLStatement = ParseStatementOrDeclaration();
  ExpectRightParen();
  return statement;
}

// DECLARE and WHENEVER read as identifiers, so no declaration begins here.
std::unique_ptr<ASqlStatement> TSqlParser::ParseStatementOrDeclaration() { return ParseSqlProcedureStatement(); }

// Dispatches on the current token and leaves it for the production to skip. DELETE and UPDATE go
// straight to the shared productions with an undefined type, so they bypass ParseSqlDataStatement.
std::unique_ptr<ASqlStatement> TSqlParser::ParseSqlProcedureStatement() {
  switch (FTokenType) {
    case kwCONNECT:
    case kwDISCONNECT:
      return ParseSqlConnectionStatement();
    case kwCREATE:
    case kwDROP:
    case kwALTER:
      return ParseSqlSchemaStatement();
    case kwINSERT:
    case kwSELECT:
      return ParseSqlDataStatement();
    case kwDELETE:
      return ParseDeleteStatement(sdsUndefined);
    case kwUPDATE:
      return ParseUpdateStatement(supUndefined);
    case kwCOMMIT:
    case kwROLLBACK:
      return ParseSqlTransactionStatement();
    case kwSET:
      // No SET target is a keyword here, and a local variable is not taken.
      GetNextToken();
      // ParseError does not return, so control cannot fall through into the default case.
      ParseError("SET identifier expected");
    default:
      return nullptr;
  }
}

std::unique_ptr<ASqlStatement> TSqlParser::ParseSqlSchemaStatement() {
  switch (FTokenType) {
    case kwCREATE:
      return ParseSqlSchemaDefinitionStatement();
    case kwDROP:
      return ParseDropStatement();
    default:
      // Reached for ALTER, the third word that ParseSqlProcedureStatement sends here; a new word
      // added there needs its own case.
      return ParseAlterStatement();
  }
}

std::unique_ptr<ASqlStatement> TSqlParser::ParseSqlDataStatement() {
  if (FTokenType == kwSELECT) return ParseSelectStatementSingleRow();
  return ParseSqlDataChangeStatement();
}

// INSERT is the one data change that arrives here, as DELETE and UPDATE are already dispatched in
// ParseSqlProcedureStatement.
std::unique_ptr<ASqlStatement> TSqlParser::ParseSqlDataChangeStatement() { return ParseInsertStatement(); }

std::unique_ptr<TSqlSelectStatement> TSqlParser::ParseSelectStatementSingleRow() {
  auto statement = mk<TSqlSelectStatement>();
  // Reads a single query specification directly instead of going through ParseQueryExpression, and
  // the argument true permits an INTO clause in it.
  statement->FQueryExpr = ParseQuerySpecification(true);
  return statement;
}
