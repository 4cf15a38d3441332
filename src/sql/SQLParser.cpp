/*
 * Turns SQL text into a syntax tree by recursive descent with one token of lookahead. StartText
 * resets the state and reads the first token; the parsing functions then decide by FTokenType and
 * move on through GetNextToken, which drops blanks, line breaks and comments. As a rule a Parse
 * function returns null or an empty value when its construct does not begin at the current token,
 * while its Expect counterpart raises an error. There is no way back to an earlier token, so
 * alternatives are tried in an order where a failed attempt has read nothing. FNesting and
 * FChainedOperators limit how deep the tree can grow.
 */
#include "sql/SQLParser.h"

#include <charconv>
#include <utility>

ESqlParser::ESqlParser(const std::string& msg, const TSqlParser* parser)
    : ESqlError(msg), FParser(parser), FLineNr(parser ? parser->LineNr() : 0) {}

ESqlParser::~ESqlParser() = default;

// One more level of nesting for as long as the guard lives.
class TSqlNestingGuard {
 public:
  explicit TSqlNestingGuard(TSqlParser& parser) : FParser(parser) {
    // The test comes before the increment because the destructor does not run for a constructor
    // that throws; counting first would leave FNesting one too high.
    if (FParser.FNesting >= TSqlParser::kMaxNesting) FParser.ParseError("Expression nested too deeply");
    ++FParser.FNesting;
  }
  ~TSqlNestingGuard() { --FParser.FNesting; }
  // A copy would lower the count a second time for a single increment.
  TSqlNestingGuard(const TSqlNestingGuard&) = delete;
  TSqlNestingGuard& operator=(const TSqlNestingGuard&) = delete;

 private:
  TSqlParser& FParser;
};

namespace {

template <class T, class... A>
std::unique_ptr<T> mk(A&&... args) {
  return std::make_unique<T>(std::forward<A>(args)...);
}

// A numeric text converted with "." as the decimal separator, whatever the
// locale; false when it is not one number as a whole.
bool textToFloat(const std::string& text, long double& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  // The whole text must be used up: "1.5e3" gives 1500, while "1e2.5" stops at the second period
  // and fails. A value outside the range of long double sets ec.
  return first != last && ec == std::errc() && end == last;
}

// The character followed by the text.
std::string prefixed(char first, const std::string& text) {
  std::string result(1, first);
  result += text;
  return result;
}

bool textToInt64(const std::string& text, int64_t& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  const auto [end, ec] = std::from_chars(first, last, value);
  // 9223372036854775807 is the largest text that converts; one more sets ec and gives false.
  return first != last && ec == std::errc() && end == last;
}

}  // namespace

// --- frame -------------------------------------------------------------------

void TSqlParser::StartText(const std::string& sql) {
  // The line number must be set before the first token is read, because line breaks ahead of that
  // token already count.
  FLineNr = 1;
  FNesting = 0;
  FChainedOperators = 0;
  FTokenType = sttNONE;
  // Comments and "@" names belong to the extended syntax. Without it "--" reaches the parser as
  // two minus signs.
  FLexer.FOptions =
      (FOptions & spoExtendedSyntax) ? (sloAllowLineComment | sloAllowBlockComment | sloExtendedSyntax) : 0u;
  // The lexer consults its options while reading, so they have to be in place before GetNextToken
  // fetches the first token.
  FLexer.SetText(sql);
  GetNextToken();
}

// Gives null for a text that is empty or holds just semicolons, the statement itself when there is
// one, and a TSqlStatementSequence from the second statement on. Callers have to handle these
// three shapes.
std::unique_ptr<ASqlStatement> TSqlParser::ParseSql(const std::string& sql) {
  StartText(sql);
  std::unique_ptr<ASqlStatement> result;
  TSqlStatementSequence* sequence = nullptr;  // the result, once it is a sequence
  while (FTokenType != sttEOF) {
    if (SkipToken(sttSEMICOLON)) continue;
    FNesting = 0;
    // The operator limit applies to one statement, so a long script of small statements does not
    // run into it.
    FChainedOperators = 0;
    std::unique_ptr<ASqlStatement> statement = ParseStatement();
    // The loop condition has ruled out sttEOF, the one token for which ParseStatement returns
    // null.
    RUDO_SQL_CHECK(statement != nullptr);
    if (!result) {
      result = std::move(statement);
    } else {
      if (!sequence) {
        // The second statement has arrived: the first one moves into a new sequence, which takes
        // its place as the result.
        auto created = mk<TSqlStatementSequence>();
        created->Add(std::move(result));
        // The plain pointer stays valid after the move below, since moving a unique_ptr does not
        // move the object it owns.
        sequence = created.get();
        result = std::move(created);
      }
      sequence->Add(std::move(statement));
    }
  }
  return result;
}

int TSqlParser::GetNextToken() {
  for (;;) {
    const int type = FLexer.GetNextToken();
    // A CR LF pair is one sttNL token and so counts as one line. A line comment ends before its
    // line break, so that break is counted as well.
    if (type == sttNL) ++FLineNr;
    if (type != sttSP && type != sttNL && type != sttLINE_COMMENT && type != sttBLOCK_COMMENT)
      return FTokenType = type;
  }
}

// Tests and consumes in one step. Optional words and list separators rely on this: on false the
// token is still current.
bool TSqlParser::SkipToken(int kind) {
  if (FTokenType != kind) return false;
  GetNextToken();
  return true;
}

// Returns the kind it consumed, for use in a switch. The result 0 equals sttNONE, which
// GetNextToken does not return, so it can stand for no match.
int TSqlParser::SkipAnyToken(std::initializer_list<int> kinds) {
  for (int kind : kinds) {
    if (FTokenType == kind) {
      GetNextToken();
      return kind;
    }
  }
  return 0;
}

// Leaves the token unread, so the caller can still take its text; ExpectToken also moves past it.
void TSqlParser::CheckToken(int kind, const std::string& message) {
  if (FTokenType != kind) ParseError(message);
}

void TSqlParser::ExpectToken(int kind, const std::string& message) {
  CheckToken(kind, message);
  GetNextToken();
}

void TSqlParser::ExpectKeyword(int kind, const std::string& keyword) { ExpectToken(kind, keyword + " expected"); }

void TSqlParser::ParseError(const std::string& message) const {
  // The exception stores the line number as a field too, taken from this parser.
  throw ESqlParser("Line " + std::to_string(FLineNr) + ": " + message, this);
}

void TSqlParser::UnexpectedToken() const { ParseError("Unexpected token: " + FLexer.GetTokenID()); }

// Operators in a row are read by loops, which the nesting guard does not see, yet each one makes
// the tree a level deeper: in a + b + c the first sum is the left child of the second. This count
// limits that depth. It runs over the whole statement and does not restart with a new chain.
void TSqlParser::CountChainedOperator() {
  if (++FChainedOperators > kMaxChainedOperators) ParseError("Expression nested too deeply");
}

// --- statements ------------------------------------------------------------

std::unique_ptr<ASqlStatement> TSqlParser::ParseStatement() {
  // The first token alone selects the statement. It is not consumed here, so the chosen function
  // still sees it and can tell CONNECT from DISCONNECT, for example.
  switch (FTokenType) {
    case sttEOF:
      return nullptr;
    case sttEMBEDDED_SQL:
      return ParseEmbeddedSqlStatementForm2();
    case kwCONNECT:
    case kwDISCONNECT:
      return ParseSqlConnectionStatement();
    case kwCREATE:
      return ParseCreateStatement();
    case kwDROP:
      return ParseDropStatement();
    case kwALTER:
      return ParseAlterStatement();
    case kwINSERT:
    case kwDELETE:
    case kwUPDATE:
      return ParseDirectSqlDataStatement();
    case kwSELECT:
      return ParseSelectStatement();
    case kwCOMMIT:
    case kwROLLBACK:
      return ParseSqlTransactionStatement();
    case kwSET:
      return ParseSetStatement();
    default:
      UnexpectedToken();
  }
}

std::unique_ptr<TSqlSelectStatement> TSqlParser::ParseSelectStatement() {
  auto statement = mk<TSqlSelectStatement>();
  // The argument true permits an INTO clause, and the query functions pass it down to the first
  // SELECT. The second side of a UNION and a query in parentheses get false.
  statement->FQueryExpr = ParseQueryExpression(true);
  statement->FOrderBy = ParseOrderByClause();
  return statement;
}

TSqlOwnedArray<TSqlSortSpecification> TSqlParser::ParseOrderByClause() {
  // An empty list stands for a missing ORDER BY. When the clause is present the list has at least
  // one entry.
  if (!SkipToken(kwORDER)) return {};
  ExpectKeyword(kwBY, "BY");
  return ParseSortSpecificationList();
}

TSqlOwnedArray<TSqlSortSpecification> TSqlParser::ParseSortSpecificationList() {
  TSqlOwnedArray<TSqlSortSpecification> list;
  do {
    list.push_back(ParseSortSpecification());
  } while (SkipToken(sttCOMMA));
  return list;
}

std::unique_ptr<TSqlSortSpecification> TSqlParser::ParseSortSpecification() {
  auto spec = mk<TSqlSortSpecification>();
  // An integer is a column position and anything else is read as a column name: ORDER BY 2 DESC
  // sets ColumnKey to 2 and FOrderSpec to sosDescending.
  if (FTokenType == sttU_INT) {
    spec->ColumnKey = FLexer.GetTokenInt64();  // ESqlLexer beyond 64 bits
    GetNextToken();
  } else {
    spec->FColumnName = ParseColumnName();
  }
  spec->CollateClause = ParseCollateClause();
  spec->FOrderSpec = ParseOrderingSpecification();
  return spec;
}

TSqlOrderSpecification TSqlParser::ParseOrderingSpecification() {
  if (SkipToken(kwASC)) return sosAscending;
  if (SkipToken(kwDESC)) return sosDescending;
  // Keeps an unwritten direction distinct from an explicit ASC.
  return sosUndefined;
}

TSqlOwnedArray<ASqlValueExpression> TSqlParser::ParseSelectTargetList() {
  TSqlOwnedArray<ASqlValueExpression> targets;
  do {
    targets.push_back(ParseTargetSpecification());
  } while (SkipToken(sttCOMMA));
  return targets;
}

TSqlParser::ValuePtr TSqlParser::ParseTargetSpecification() {
  if (FTokenType != sttCOLON) return nullptr;
  auto param = mk<TSqlParameterSpecification>();
  GetNextToken();
  // The lexer delivers the colon and the name as two tokens, so the colon is put back in front.
  // ":a:b" gives FName ":a" and FIndicator ":b".
  param->FName = prefixed(':', ExpectIdentifier(false));
  if (SkipToken(sttCOLON)) param->FIndicator = prefixed(':', ExpectIdentifier(false));
  return param;
}

TSqlParser::ValuePtr TSqlParser::ParseValueSpecification() {
  if (ValuePtr literal = ParseLiteral()) return literal;
  return ParseGeneralValueSpecification();
}

// --- names -------------------------------------------------------------------

bool TSqlParser::TokenIsIdentifier(bool allowKeyword) const {
  // Quoted identifiers count as names here. With allowKeyword set, reserved words do too, as the
  // lexer gives those a keyword type rather than sttIDEN.
  return FTokenType == sttIDEN || FTokenType == sttQ_IDEN || (allowKeyword && FLexer.TokenIsKeyword());
}

std::string TSqlParser::ParseIdentifier(bool allowKeyword) {
  // An empty result for a token that is no name leaves that token unread, so the caller can try
  // something else.
  if (!TokenIsIdentifier(allowKeyword)) return {};
  std::string name = TokenStr();
  GetNextToken();
  return name;
}

std::string TSqlParser::ExpectIdentifier(bool allowKeyword) {
  // The check has to come first, because ParseIdentifier reports a missing name just by an empty
  // string.
  if (!TokenIsIdentifier(allowKeyword)) ParseError("Identifier expected");
  return ParseIdentifier(allowKeyword);
}

TSqlStringList TSqlParser::ParseIdentifierList(bool allowKeyword) {
  TSqlStringList list;
  // The list must open with an unquoted identifier, or the result is empty and nothing is read.
  // Later entries may be quoted.
  if (FTokenType != sttIDEN) return list;
  do {
    list.push_back(ExpectIdentifier(allowKeyword));
  } while (SkipToken(sttCOMMA));
  return list;
}

// Reads "a" or "a.b" into one string. Once a period is consumed a name has to follow, so "a." is
// an error.
std::string TSqlParser::ParseSchemaName() {
  std::string name = ParseIdentifier(false);
  if (!name.empty() && SkipToken(sttPERIOD)) name += prefixed('.', ExpectIdentifier(false));
  return name;
}

std::string TSqlParser::ParseQualifiedName() {
  // ParseSchemaName takes up to two parts and the line below adds a third: "c.s.t" is read as
  // "c.s" and then ".t".
  std::string name = ParseSchemaName();
  if (!name.empty() && SkipToken(sttPERIOD)) name += prefixed('.', ExpectIdentifier(false));
  return name;
}

// A table name has to start with an unquoted identifier; the parts after it may be quoted.
std::string TSqlParser::ParseTableName() { return FTokenType == sttIDEN ? ParseQualifiedName() : std::string(); }

std::string TSqlParser::ParseQualifier() {
  std::string name = ParseTableName();
  return name.empty() ? ParseIdentifier(false) : name;
}

std::string TSqlParser::ParseCharacterSetSpecification() {
  std::string name = ParseSchemaName();
  if (SkipToken(sttPERIOD)) name += prefixed('.', ExpectIdentifier(false));
  return name;
}

std::unique_ptr<TSqlColumnReference> TSqlParser::ParseColumnReference() {
  if (FTokenType != sttIDEN) return nullptr;
  std::string name = ParseQualifier();
  // ParseQualifier already takes up to three parts, so "t.c" is complete before this line. A
  // fourth part, as in "c.s.t.x", is read here as the column name.
  if (SkipToken(sttPERIOD)) name += prefixed('.', ExpectColumnName());
  return mk<TSqlColumnReference>(std::move(name));
}

// --- parameters and special values -----------------------------------------

std::string TSqlParser::ParseParameterName() {
  // An empty result means there is no parameter. A real one has at least the colon, so the two
  // cannot be confused.
  if (!SkipToken(sttCOLON)) return {};
  return prefixed(':', ExpectIdentifier(false));
}

TSqlParser::ValuePtr TSqlParser::ParseParameterSpecification() {
  if (FTokenType != sttCOLON) return nullptr;
  auto param = mk<TSqlParameterSpecification>();
  param->FName = ParseParameterName();
  // The second call finds a colon just when an indicator is attached; otherwise it reads nothing
  // and FIndicator stays empty.
  param->FIndicator = ParseParameterName();
  return param;
}

TSqlParser::ValuePtr TSqlParser::ParseParameterIdentifier() {
  std::string name = ParseParameterName();
  if (name.empty()) return nullptr;
  return mk<TSqlIdentifier>(std::move(name));
}

// Covers parameters, "?" and USER. Any other token gives null and stays unread, so callers can go
// on testing.
TSqlParser::ValuePtr TSqlParser::ParseGeneralValueSpecification() {
  switch (FTokenType) {
    case sttCOLON:
      return ParseParameterSpecification();
    case sttQ_MARK:
      GetNextToken();
      return mk<TSqlDynamicParameterSpecification>();
    case kwUSER:
      GetNextToken();
      return mk<TSqlSpecialValue>(ssvUSER);
    default:
      return nullptr;
  }
}

TSqlParser::ValuePtr TSqlParser::ParseSimpleValueSpecification() {
  if (ValuePtr param = ParseParameterIdentifier()) return param;
  return ParseLiteral();
}

TSqlParser::ValuePtr TSqlParser::ExpectSimpleValueSpecification() {
  ValuePtr value = ParseSimpleValueSpecification();
  if (!value) ParseError("Simple value expected");
  return value;
}

// Takes no sign, because ParseFactor has handled it before it asks for the operand.
TSqlParser::ValuePtr TSqlParser::ParseUnsignedValueSpecification() {
  if (ValuePtr literal = ParseUnsignedLiteral()) return literal;
  return ParseGeneralValueSpecification();
}

// --- literals ----------------------------------------------------------------

TSqlParser::ValuePtr TSqlParser::ParseLiteral() {
  if (ValuePtr number = ParseSignedNumericLiteral()) return number;
  return ParseGeneralLiteral();
}

TSqlParser::ValuePtr TSqlParser::ParseUnsignedLiteral() {
  if (ValuePtr number = ParseUnsignedNumericLiteral()) return number;
  return ParseGeneralLiteral();
}

TSqlParser::ValuePtr TSqlParser::ParseSignedNumericLiteral() {
  // The sign has to be noted before SkipAnyToken consumes it.
  const bool negative = FTokenType == sttMINUS;
  const bool signedLiteral = SkipAnyToken({sttPLUS, sttMINUS}) != 0;
  ValuePtr literal = ParseUnsignedNumericLiteral();
  if (!literal) {
    // The sign is already consumed, so returning null would lose it; a missing number is an error
    // from here on.
    if (signedLiteral) ParseError("Number expected");
    return nullptr;
  }
  // The minus becomes a node around the literal: -5 is a TSqlNegateExpression over 5. A plus
  // leaves no trace.
  if (negative) return mk<TSqlNegateExpression>(std::move(literal));
  return literal;
}

TSqlParser::ValuePtr TSqlParser::ParseUnsignedNumericLiteral() {
  switch (FTokenType) {
    case sttU_INT:
    case sttREAL:
    // A number such as .5 starts with a period token, because the lexer begins numbers just at a
    // digit.
    case sttPERIOD:
      return ParseExactNumericLiteral();
    case sttSCI_REAL: {
      // Any failure here, of the conversion or of the next token, reads
      // "Invalid float value".
      try {
        long double value = 0;
        if (!textToFloat(TokenStr(), value)) throw ESqlParser("Invalid float value", this);
        ValuePtr literal = TSqlLiteralValue::CreateFloat(value);
        GetNextToken();
        return literal;
      } catch (const ESqlError&) {
        throw ESqlParser("Invalid float value", this);
      }
    }
    default:
      return nullptr;
  }
}

TSqlParser::ValuePtr TSqlParser::ParseExactNumericLiteral() {
  ValuePtr literal;
  if (FTokenType == sttU_INT) {
    int64_t value = 0;
    // Integers beyond 64 bits are refused, not turned into floating point values.
    if (!textToInt64(TokenStr(), value)) ParseError("Invalid numeric value");
    literal = TSqlLiteralValue::CreateInteger(value);
  } else {
    std::string text = TokenStr();
    if (FTokenType == sttPERIOD) {
      GetNextToken();
      if (FTokenType != sttU_INT) ParseError("Invalid floating point value");
      // The text .05 arrives as a period and the integer token 05. Joining the texts gives "0.05";
      // going through the integer's value would lose the zero.
      text = "0." + TokenStr();
    }
    long double value = 0;
    if (!textToFloat(text, value)) ParseError("Invalid numeric value");
    literal = TSqlLiteralValue::CreateFloat(value);
  }
  GetNextToken();
  return literal;
}

TSqlParser::ValuePtr TSqlParser::ParseGeneralLiteral() {
  // The kind is remembered because FTokenType changes as tokens are read, and both the loop and
  // the final choice need it.
  const int kind = FTokenType;
  if (kind != sttNSTR && kind != sttHEX_STR && kind != sttBIT_STR) return ParseCharacterStringLiteral();
  std::string text;
  // Neighbouring literals of the same kind form one value: N'ab' N'cd' gives abcd. The loop ends
  // at the first token of another kind.
  while (FTokenType == kind) {
    text += TokenStr();
    GetNextToken();
  }
  if (kind == sttNSTR) return TSqlLiteralValue::CreateNString(sqlWideFromUtf8(text));
  if (kind == sttHEX_STR) return TSqlLiteralValue::CreateHexString(std::move(text));
  return TSqlLiteralValue::CreateBitString(std::move(text));
}

TSqlParser::ValuePtr TSqlParser::ParseCharacterStringLiteral() {
  std::string charSet;
  // An unquoted name that starts with an underscore introduces a character set, and a string
  // literal must follow it. The underscore stays in the stored name.
  if (FTokenType == sttIDEN && TokenStr().starts_with("_")) {
    charSet = ParseCharacterSetSpecification();
    CheckToken(sttSTR, "String literal expected");
  }
  if (FTokenType != sttSTR) return nullptr;
  std::string text;
  while (FTokenType == sttSTR) {
    text += TokenStr();
    GetNextToken();
  }
  return TSqlLiteralValue::CreateString(std::move(text), std::move(charSet));
}

// --- data types, DEFAULT and COLLATE -----------------------------------------

void TSqlParser::ExpectDataType(TSqlDataTypeDefinition&) { ParseError("Type expected"); }

std::unique_ptr<TSqlColumnDefinitionEx> TSqlParser::ParseColumnDefinition() {
  auto column = mk<TSqlColumnDefinitionEx>();
  column->FName = ExpectColumnName();
  ExpectDataType(*column->FTypeDefinition);
}

TSqlParser::ValuePtr TSqlParser::ParseDefaultClause() {
  // Null means that no DEFAULT was written. Otherwise either FSpecial is set, for NULL or USER, or
  // FLiteral holds the value.
  if (!SkipToken(kwDEFAULT)) return nullptr;
  auto option = mk<TSqlDefaultOption>();
  if (SkipToken(kwNULL)) {
    option->FSpecial = ssdNull;
  } else if (SkipToken(kwUSER)) {
    option->FSpecial = ssdUser;
  } else {
    option->FLiteral = ParseLiteral();
    if (!option->FLiteral) ParseError("Default option expected");
  }
  return option;
}

std::string TSqlParser::ParseCollateClause() {
  if (!SkipToken(kwCOLLATE)) return {};
  return ParseCollationName();
}

// --- value expressions ---------------------------------------------------------

template <class ReadOperand>
TSqlParser::ValuePtr TSqlParser::ContinueArithmetic(ValuePtr left, int operator1, int operator2,
                                                    ReadOperand readOperand, const char* missingOperand) {
  // Groups to the left: a - b - c becomes (a - b) - c, since each new node takes the result so far
  // as its left side.
  while (FTokenType == operator1 || FTokenType == operator2) {
    // Saved because reading the right operand replaces the current token.
    const int op = FTokenType;
    CountChainedOperator();
    GetNextToken();
    ValuePtr right = readOperand();
    if (!right && missingOperand) ParseError(missingOperand);
    switch (op) {
      case sttPLUS: left = mk<TSqlAddExpression>(std::move(left), std::move(right)); break;
      case sttMINUS: left = mk<TSqlSubtractExpression>(std::move(left), std::move(right)); break;
      case sttASTERISK: left = mk<TSqlMultiplyExpression>(std::move(left), std::move(right)); break;
      // Callers pass either plus and minus or asterisk and solidus, so the remaining case is
      // division.
      default: left = mk<TSqlDivideExpression>(std::move(left), std::move(right)); break;
    }
  }
  return left;
}

// The factor is an operand the caller has already read, or null; ParseTerm uses it in place of a
// first factor. The numeric form is tried first. It leaves a word such as UPPER unread and returns
// null, which gives the string form its turn.
TSqlParser::ValuePtr TSqlParser::ParseValueExpression(ValuePtr factor) {
  // Parentheses come back to this function through ParseValueExpressionPrimary, so ((a)) takes
  // three levels. The guard reports an error before such nesting can exhaust the stack.
  TSqlNestingGuard nesting(*this);
  if (ValuePtr value = ParseNumericValueExpression(std::move(factor))) return value;
  if (ValuePtr value = ParseStringValueExpression()) return value;
  if (ValuePtr value = ParseDateTimeValueExpression()) return value;
  return ParseIntervalValueExpression();
}

TSqlParser::ValuePtr TSqlParser::ExpectValueExpression(ValuePtr factor) {
  ValuePtr value = ParseValueExpression(std::move(factor));
  if (!value) ParseError("Value expression expected");
  return value;
}

TSqlParser::ValuePtr TSqlParser::ParseValueExpressionPrimary() {
  switch (FTokenType) {
    case sttIDEN:
      return ParseColumnReference();
    case sttLOCAL_IDEN: {
      auto param = mk<TSqlParameterReference>(TokenStr());
      GetNextToken();
      return param;
    }
    case sttL_PAREN: {
      GetNextToken();
      ValuePtr inner = ExpectValueExpression();
      ExpectRightParen();
      // Parentheses get no node of their own; the grouping survives in the shape of the tree.
      return inner;
    }
    case kwCASE:
      return ParseCaseExpression();
    case kwCAST:
      return ParseCastSpecification();
    case kwAVG:
    case kwMAX:
    case kwMIN:
    case kwSUM:
    case kwCOUNT:
      return ParseSetFunction();
    default:
      // Literals, parameters, "?" and USER are handled there. It returns null for any other token,
      // which ends up as this function's way of saying that no operand begins here.
      return ParseUnsignedValueSpecification();
  }
}

TSqlParser::ValuePtr TSqlParser::ParseFactor() {
  // The sign binds to the operand alone: -a * b becomes (-a) * b.
  const bool negative = FTokenType == sttMINUS;
  SkipAnyToken({sttPLUS, sttMINUS});
  ValuePtr primary = ParseValueExpressionPrimary();
  if (negative) return mk<TSqlNegateExpression>(std::move(primary));
  return primary;
}

TSqlParser::ValuePtr TSqlParser::ParseTerm(ValuePtr factor) {
  // A factor from the caller is used as it is, without looking for a sign, because its tokens have
  // already been consumed.
  ValuePtr left = factor ? std::move(factor) : ParseFactor();
  return ContinueArithmetic(std::move(left), sttASTERISK, sttSOLIDUS, [this] { return ParseFactor(); }, nullptr);
}

TSqlParser::ValuePtr TSqlParser::ParseNumericValueExpression(ValuePtr factor) {
  ValuePtr left = ParseTerm(std::move(factor));
  if (!left) return nullptr;
  // Each right operand is a whole term, which gives multiplication its precedence: a + b * c
  // becomes a + (b * c).
  return ContinueArithmetic(std::move(left), sttPLUS, sttMINUS, [this] { return ParseTerm(nullptr); }, nullptr);
}

TSqlParser::ValuePtr TSqlParser::ParseCharacterPrimary() {
  // The case and trim functions are recognised here and not in ParseValueExpressionPrimary, so the
  // numeric attempt in ParseValueExpression passes them by.
  switch (FTokenType) {
    case kwUPPER:
    case kwLOWER:
      return ParseCharacterFoldFunction();
    case kwTRIM:
      return ParseCharacterTrimFunction();
    default:
      return ParseValueExpressionPrimary();
  }
}

TSqlParser::ValuePtr TSqlParser::ParseCharacterFactor() {
  ValuePtr primary = ParseCharacterPrimary();
  if (!primary) return nullptr;
  std::string collation = ParseCollateClause();
  // Without COLLATE the operand is returned bare, so the wrapper node appears just where a
  // collation was written.
  if (collation.empty()) return primary;
  return mk<TSqlValueExpressionWithCollate>(std::move(primary), std::move(collation));
}

TSqlParser::ValuePtr TSqlParser::ParseCharacterValueExpression() {
  // Needed besides the guard in ParseValueExpression, because UPPER(UPPER(x)) comes back here
  // without passing through that function.
  TSqlNestingGuard nesting(*this);
  ValuePtr left = ParseCharacterFactor();
  if (!left) return nullptr;
  // Groups to the left like ContinueArithmetic: a || b || c becomes (a || b) || c.
  while (FTokenType == sttCONCAT) {
    CountChainedOperator();
    GetNextToken();
    ValuePtr right = ParseCharacterFactor();
    left = mk<TSqlCharacterConcatenationOperation>(std::move(left), std::move(right));
  }
  return left;
}

TSqlParser::ValuePtr TSqlParser::ExpectCharacterValueExpression() {
  ValuePtr value = ParseCharacterValueExpression();
  if (!value) ParseError("Character value expression expected");
  return value;
}

TSqlParser::ValuePtr TSqlParser::ParseCharacterFoldFunction() {
  auto fold = mk<TSqlCharacterFoldFunction>();
  // The function has to be settled before its token is consumed by the next line.
  fold->FOperation = FTokenType == kwUPPER ? scfUpper : scfLower;
  GetNextToken();
  ExpectLeftParen();
  fold->FValueExpr = ExpectCharacterValueExpression();
  ExpectRightParen();
  return fold;
}

TSqlParser::ValuePtr TSqlParser::ParseCharacterTrimFunction() {
  auto trim = mk<TSqlCharacterTrimFunction>();
  GetNextToken();
  ExpectLeftParen();
  switch (SkipAnyToken({kwLEADING, kwTRAILING, kwBOTH})) {
    case kwLEADING: trim->FTrimOperation = stoLeading; break;
    case kwTRAILING: trim->FTrimOperation = stoTrailing; break;
    // No keyword means both ends, so TRIM(x) and TRIM(BOTH ...) store the same operation.
    default: trim->FTrimOperation = stoBoth; break;
  }
  ValuePtr first = ExpectCharacterValueExpression();
  // What the first expression means shows just by what follows it. With a closing parenthesis it
  // is the value to trim; otherwise it names the characters to remove, as in TRIM(LEADING '0' FROM
  // x), and the value comes next.
  if (FTokenType == sttR_PAREN) {
    trim->FValueExpr = std::move(first);
  } else {
    trim->FTrimCharacters = std::move(first);
    SkipToken(kwFROM);
    trim->FValueExpr = ExpectCharacterValueExpression();
  }
  ExpectRightParen();
  return trim;
}

TSqlParser::ValuePtr TSqlParser::ParseDateTimeValueExpression() {
  ValuePtr left = ParseValueExpressionPrimary();
  return ContinueArithmetic(std::move(left), sttPLUS, sttMINUS, [this] { return ParseIntervalTerm(); }, nullptr);
}

TSqlParser::ValuePtr TSqlParser::ParseIntervalValueExpression() {
  ValuePtr left = ParseIntervalTerm();
  if (!left) return nullptr;
  // The message makes the right operand mandatory: ContinueArithmetic raises it when none follows
  // the operator.
  return ContinueArithmetic(std::move(left), sttPLUS, sttMINUS, [this] { return ParseTerm(nullptr); },
                            "Interval term expected");
}

TSqlParser::ValuePtr TSqlParser::ParseIntervalTerm() {
  ValuePtr left = ParseIntervalFactor();
  if (!left) return nullptr;
  return ContinueArithmetic(std::move(left), sttASTERISK, sttSOLIDUS, [this] { return ParseFactor(); },
                            "Factor expected");
}

TSqlParser::ValuePtr TSqlParser::ParseIntervalFactor() {
  const bool negative = FTokenType == sttMINUS;
  SkipAnyToken({sttPLUS, sttMINUS});
  ValuePtr primary = ParseValueExpressionPrimary();
  // Without a minus a missing operand is passed up as null. After a minus it is an error, as there
  // must be something to negate.
  if (!negative) return primary;
  if (!primary) ParseError("Interval primary expected");
  return mk<TSqlNegateExpression>(std::move(primary));
}

TSqlParser::ValuePtr TSqlParser::ParseCaseResult() {
  // NULL is tested here because the value expression functions do not accept it as an operand.
  if (SkipToken(kwNULL)) return mk<TSqlNullValue>();
  return ExpectValueExpression();
}

TSqlParser::ValuePtr TSqlParser::ParseCaseExpression() {
  TSqlNestingGuard nesting(*this);
  auto expr = mk<TSqlCaseExpression>();
  GetNextToken();
  // A WHEN directly after CASE marks the form with conditions, stored in FSearchedWhen. Otherwise
  // an operand comes first, and the WHEN values to compare it with go to FSimpleWhen. In the first
  // form FCaseOperand stays null.
  if (FTokenType == kwWHEN) {
    while (SkipToken(kwWHEN)) {
      auto when = mk<TSqlSearchedWhen>();
      when->Condition = ParseSearchCondition();
      ExpectKeyword(kwTHEN, "THEN");
      when->ResultExpr = ParseCaseResult();
      expr->FSearchedWhen.push_back(std::move(when));
    }
  } else {
    expr->FCaseOperand = ExpectValueExpression();
    while (SkipToken(kwWHEN)) {
      auto when = mk<TSqlSimpleWhen>();
      when->WhenOperand = ExpectValueExpression();
      ExpectKeyword(kwTHEN, "THEN");
      when->ResultExpr = ParseCaseResult();
      expr->FSimpleWhen.push_back(std::move(when));
    }
  }
  if (SkipToken(kwELSE)) expr->FElseValue = ParseCaseResult();
  // A missing ELSE leaves FElseValue null; END is required in both forms.
  ExpectKeyword(kwEND, "END");
  return expr;
}

TSqlParser::ValuePtr TSqlParser::ParseCastSpecification() {
  auto cast = mk<TSqlCastExpression>();
  GetNextToken();
  ExpectLeftParen();
  if (SkipToken(kwNULL))
    cast->FOperand = mk<TSqlNullValue>();
  else
    cast->FOperand = ExpectValueExpression();
  ExpectKeyword(kwAS, "AS");
  cast->FTypeDefinition = mk<TSqlDataTypeDefinition>();
  ExpectDataType(*cast->FTypeDefinition);
}

TSqlParser::ValuePtr TSqlParser::ParseSetFunction() {
  auto function = mk<TSqlSetFunctionExpression>();
  function->FFunctionType = tokenToComputationalOperation(FTokenType);
  function->FQuantifier = ssqNone;
  GetNextToken();
  ExpectLeftParen();
  // The function is tested first, so the asterisk is consumed for COUNT alone. COUNT(*) sets Wild
  // and leaves FValueExpr null.
  if (function->FFunctionType == scmCOUNT && SkipToken(sttASTERISK)) {
    function->Wild = true;
  } else {
    // SUM(DISTINCT x) stores ssqDistinct and steps over the word; in SUM(x) the quantifier is
    // ssqNone and x is still the current token.
    function->FQuantifier = tokenToSetQuantifier(FTokenType);
    if (function->FQuantifier != ssqNone) GetNextToken();
    function->FValueExpr = ExpectValueExpression();
  }
  ExpectRightParen();
  return function;
}

// --- search conditions -----------------------------------------------------------

TSqlParser::ConditionPtr TSqlParser::ParseSearchCondition() {
  TSqlNestingGuard nesting(*this);
  // No condition begins at the end of the text, a closing parenthesis or a
  // semicolon: an empty CHECK () keeps no condition, and a WHERE with nothing
  // after it reports the missing condition itself.
  if (FTokenType == sttEOF || FTokenType == sttR_PAREN || FTokenType == sttSEMICOLON) return nullptr;
  ConditionPtr left = ParseBooleanTerm();
  if (!left) return nullptr;
  // Operands are whole AND chains, so AND binds tighter: a OR b AND c becomes a OR (b AND c).
  // Chains of OR group to the left.
  while (SkipToken(kwOR)) {
    CountChainedOperator();
    ConditionPtr right = ParseBooleanTerm();
    left = mk<TSqlLogicalOrCondition>(std::move(left), std::move(right));
  }
  return left;
}

TSqlParser::ConditionPtr TSqlParser::ExpectSearchCondition() {
  ConditionPtr condition = ParseSearchCondition();
  if (!condition) ParseError("Search condition expected");
  return condition;
}

TSqlParser::ConditionPtr TSqlParser::ParseBooleanTerm() {
  ConditionPtr left = ParseBooleanFactor();
  if (!left) return nullptr;
  // An AND that belongs to BETWEEN does not reach this loop, because ParseBetweenPredicate has
  // consumed it.
  while (SkipToken(kwAND)) {
    CountChainedOperator();
    ConditionPtr right = ParseBooleanFactor();
    left = mk<TSqlLogicalAndCondition>(std::move(left), std::move(right));
  }
  return left;
}

TSqlParser::ConditionPtr TSqlParser::ParseBooleanFactor() {
  // Pairs of NOT cancel out: two in a row leave the bare condition and three give a single NOT
  // node. Counting in a loop also means that a long row of NOT adds no recursion.
  bool negated = false;
  while (SkipToken(kwNOT)) negated = !negated;
  ConditionPtr test = ParseBooleanTest();
  if (negated) return mk<TSqlLogicalNotCondition>(std::move(test));
  return test;
}

TSqlParser::ConditionPtr TSqlParser::ParseBooleanTest() {
  ConditionPtr primary = ParseBooleanPrimary();
  // Without IS the condition is returned as it came, with no test node around it. For (a = b) IS
  // NOT TRUE the node gets FNotValue true and stvTrue.
  if (!SkipToken(kwIS)) return primary;
  auto test = mk<TSqlBooleanTest>();
  test->FCondition = std::move(primary);
  test->FNotValue = SkipToken(kwNOT);
  if (SkipToken(kwTRUE))
    test->FTruthValue = stvTrue;
  else if (SkipToken(kwFALSE))
    test->FTruthValue = stvFalse;
  else
    ParseError("Truth value expected");
  return test;
}

TSqlParser::ConditionPtr TSqlParser::ParseBooleanPrimary() {
  if (!SkipToken(sttL_PAREN)) return ParsePredicate();
  // A condition is mandatory between the parentheses, unlike in a direct call of
  // ParseSearchCondition, which may return null.
  ConditionPtr condition = ExpectSearchCondition();
  ExpectRightParen();
  return condition;
}

TSqlParser::ConditionPtr TSqlParser::ParsePredicate() {
  // EXISTS and UNIQUE have no left operand, so they are sorted out before a row value is read.
  if (FTokenType == kwEXISTS) return ParseExistsPredicate();
  if (FTokenType == kwUNIQUE) return ParseUniquePredicate();
  ValuePtr row = ParseRowValue();
  if (FTokenType == kwIS) {
    // The row is passed by reference, so it stays here unless the predicate takes it.
    if (ConditionPtr predicate = ParseIsPredicate(row)) return predicate;
  }
  // NOT at this place belongs to the word after it, as in x NOT IN (1, 2), and is stored as a flag
  // in that predicate; a NOT before the operand has been handled by ParseBooleanFactor.
  const bool negated = SkipToken(kwNOT);
  switch (FTokenType) {
    case kwIN:
      return ParseInPredicate(std::move(row), negated);
    case kwLIKE:
      return ParseLikePredicate(std::move(row), negated);
    case kwBETWEEN:
      return ParseBetweenPredicate(std::move(row), negated);
    default:
      // The NOT is consumed and none of the three words follows, so a comparison is no longer
      // possible.
      if (negated) UnexpectedToken();
      break;
  }
  ConditionPtr comparison = ParseComparisonPredicate(std::move(row));
  if (!comparison) ParseError("Predicate expected");
  return comparison;
}

// Fills one of three fields: FRowElement for a value without parentheses, FRowSubQuery for a query
// in parentheses, FRowElements for a list in parentheses.
std::unique_ptr<TSqlRowValueConstructor> TSqlParser::ParseRowValueConstructor() {
  TSqlNestingGuard nesting(*this);
  auto row = mk<TSqlRowValueConstructor>();
  if (!SkipToken(sttL_PAREN)) {
    row->FRowElement = ExpectRowValueConstructorElement();
    return row;
  }
  // The argument true says that the parenthesis is already consumed. If a query follows,
  // ParseSubQuery reads the closing one too. For (1, 2) it returns null with nothing read, and the
  // list is parsed below.
  if (QueryPtr query = ParseSubQuery(true)) {
    row->FRowSubQuery = std::move(query);
    return row;
  }
  do {
    row->FRowElements.push_back(ExpectRowValueConstructorElement());
  } while (SkipToken(sttCOMMA));
  ExpectRightParen();
  return row;
}

std::unique_ptr<TSqlRowValueConstructor> TSqlParser::ExpectRowValueConstructor() {
  auto row = ParseRowValueConstructor();
  if (!row) ParseError("Row Value Constructor expected");
  return row;
}

TSqlParser::ValuePtr TSqlParser::ParseRowValueConstructorElement() {
  // NULL and DEFAULT are words of the row syntax and no value expressions, so they are tested
  // first.
  if (SkipToken(kwNULL)) return mk<TSqlNullValue>();
  if (SkipToken(kwDEFAULT)) return mk<TSqlDefaultValue>();
  return ParseValueExpression();
}

TSqlParser::ValuePtr TSqlParser::ExpectRowValueConstructorElement() {
  ValuePtr element = ParseRowValueConstructorElement();
  if (!element) ParseError("Row Value expected");
  return element;
}

TSqlParser::ValuePtr TSqlParser::ExpectRowValue() {
  ValuePtr row = ParseRowValue();
  if (!row) ParseError("Row Value expected");
  return row;
}

TSqlParser::ValuePtr TSqlParser::ParseRowValueExpression() {
  if (ValuePtr value = ParseValueSpecification()) return value;
  if (ValuePtr value = ParseValueExpression()) return value;
  return ParseRowValueConstructor();
}

TSqlParser::ValuePtr TSqlParser::ExpectRowValueExpression() {
  ValuePtr value = ParseRowValueExpression();
  if (!value) ParseError("Row value expression expected");
  return value;
}

TSqlParser::ConditionPtr TSqlParser::ParseComparisonPredicate(ValuePtr row) {
  const TSqlComparisonOperator op = tokenToComparisonOperator(FTokenType);
  // Null tells ParsePredicate that there is no operator, which it reports as a missing predicate.
  if (op == scoUndefined) return nullptr;
  GetNextToken();
  // For a > ALL (SELECT ...) the right side goes to FQuery and FRight stays null. Code that walks
  // the tree has to look at FQuery here.
  if (SkipToken(kwALL)) {
    auto quantified = mk<TSqlQuantifiedComparisonPredicate>();
    quantified->FCompOperator = op;
    quantified->FCompQuantifier = scqAll;
    quantified->FLeft = std::move(row);
    quantified->FQuery = ExpectTableSubQuery(false);
    return quantified;
  }
  ValuePtr right = ExpectRowValue();
  return mk<TSqlComparisonCondition>(op, std::move(row), std::move(right));
}

TSqlParser::ConditionPtr TSqlParser::ParseBetweenPredicate(ValuePtr row, bool notBetween) {
  auto between = mk<TSqlBetweenPredicate>();
  between->FNotBetween = notBetween;
  between->FExpr = std::move(row);
  GetNextToken();
  between->FLowValue = ExpectRowValue();
  // This AND separates the two bounds. In a BETWEEN 1 AND 2 AND b = 3 the first AND is taken here,
  // and the second is left for ParseBooleanTerm.
  ExpectKeyword(kwAND, "AND");
  between->FHighValue = ExpectRowValue();
  return between;
}

TSqlParser::ConditionPtr TSqlParser::ParseInPredicate(ValuePtr row, bool notIn) {
  auto in = mk<TSqlInCondition>(std::move(row), notIn, TSqlOwnedArray<ASqlValueExpression>(), nullptr);
  GetNextToken();
  ExpectLeftParen();
  // A value is tried first. At SELECT the attempt returns null with nothing read, so the query
  // branch can begin at that same token.
  if (ValuePtr first = ParseValueExpression()) {
    in->FValueList.push_back(std::move(first));
    while (SkipToken(sttCOMMA)) in->FValueList.push_back(ParseValueExpression());
    ExpectRightParen();
  } else {
    // The opening parenthesis is consumed, hence true. ParseSubQuery reads the closing one, which
    // is why the list branch alone expects it.
    in->FQueryExpr = ExpectTableSubQuery(true);
  }
  return in;
}

TSqlParser::ConditionPtr TSqlParser::ParseLikePredicate(ValuePtr row, bool notLike) {
  auto like = mk<TSqlLikeCondition>();
  like->FMatchValue = std::move(row);
  like->FNotLike = notLike;
  GetNextToken();
  // Read as a character expression so that a pattern can be put together, as in LIKE 'a' || b.
  like->FPattern = ExpectCharacterValueExpression();
  return like;
}

// Called with IS as the current token. The row is moved out just when a node is built from it; x
// IS NOT NULL gives a TSqlNullCondition with FNotNull true.
TSqlParser::ConditionPtr TSqlParser::ParseIsPredicate(ValuePtr& row) {
  GetNextToken();
  const bool negated = SkipToken(kwNOT);
  if (SkipToken(kwNULL)) return mk<TSqlNullCondition>(std::move(row), negated);
  if (FTokenType == kwDISTINCT) {
    // The node has no field for a negation, so the word NOT is refused instead of being dropped.
    if (negated) ParseError("NOT not allowed for DISTINCT predicate");
    GetNextToken();
    ExpectKeyword(kwFROM, "FROM");
    ValuePtr other = ExpectRowValueExpression();
    return mk<TSqlDistinctPredicate>(std::move(row), std::move(other));
  }
  if (SkipToken(kwOF)) {
    ExpectLeftParen();
    return nullptr;
  }
  ParseError("Invalid IS predicate");
}

TSqlParser::ConditionPtr TSqlParser::ParseExistsPredicate() {
  GetNextToken();
  // TABLE or VIEW directly after EXISTS asks about a named object. A subquery starts with a
  // parenthesis, so the two forms cannot be confused.
  if ((FOptions & spoExtendedSyntax) && (FTokenType == kwTABLE || FTokenType == kwVIEW)) {
    const TSqlExistsStructureType type = FTokenType == kwTABLE ? sesTable : sesView;
    GetNextToken();
    return mk<TSqlExistsStructureCondition>(type, sqlWideFromUtf8(ExpectIdentifier(false)));
  }
  return mk<TSqlExistsCondition>(ExpectTableSubQuery(false));
}

TSqlParser::ConditionPtr TSqlParser::ParseUniquePredicate() {
  GetNextToken();
  return mk<TSqlUniqueCondition>(ExpectTableSubQuery(false));
}

// --- queries -------------------------------------------------------------------

TSqlParser::QueryPtr TSqlParser::ParseQueryExpression(bool isStatement) {
  // Subqueries come back through this function, so the guard limits their nesting as well.
  TSqlNestingGuard nesting(*this);
  if (QueryPtr query = ParseNonJoinQueryExpression(isStatement)) return query;
  return ParseJoinedTable(nullptr);
}

TSqlParser::QueryPtr TSqlParser::ExpectQueryExpression() {
  QueryPtr query = ParseQueryExpression(false);
  if (!query) ParseError("Query expression expected");
  return query;
}

TSqlParser::QueryPtr TSqlParser::ParseNonJoinQueryExpression(bool allowInto) {
  TSqlNestingGuard nesting(*this);
  QueryPtr primary = ParseNonJoinQueryPrimary(allowInto);
  // A query without UNION is returned as it is; a union node is made just when the word follows.
  if (!primary || FTokenType != kwUNION) return primary;
  auto unionQuery = mk<TSqlUnionQueryExpression>();
  unionQuery->FUnionType = sutUnion;
  unionQuery->FQuery1 = std::move(primary);
  GetNextToken();
  unionQuery->FAll = SkipToken(kwALL);
  // INTO is not permitted on the second side, whatever applied to the first. If no plain query
  // begins there, a joined table is tried.
  unionQuery->FQuery2 = ParseNonJoinQueryPrimary(false);
  if (!unionQuery->FQuery2) unionQuery->FQuery2 = ParseJoinedTable(nullptr);
  return unionQuery;
}

TSqlParser::QueryPtr TSqlParser::ParseNonJoinQueryPrimary(bool allowInto) {
  if (QueryPtr table = ParseSimpleTable(allowInto)) return table;
  if (!SkipToken(sttL_PAREN)) return nullptr;
  // Inside parentheses INTO is ruled out, even when the surrounding query allows it.
  QueryPtr inner = ParseNonJoinQueryExpression(false);
  ExpectRightParen();
  return inner;
}

TSqlParser::QueryPtr TSqlParser::ParseSimpleTable(bool allowInto) {
  if (QueryPtr spec = ParseQuerySpecification(allowInto)) return spec;
  if (SkipToken(kwVALUES)) {
    TSqlOwnedArray<ASqlValueExpression> rows;
    do {
      rows.push_back(ExpectRowValueConstructor());
    } while (SkipToken(sttCOMMA));
    return mk<TSqlTableValueConstructor>(std::move(rows));
  }
  // TABLE name stands for the whole table; it takes a single identifier without qualifier.
  if (SkipToken(kwTABLE)) return mk<TSqlExplicitTable>(ExpectIdentifier(false));
  return nullptr;
}

std::unique_ptr<TSqlQueryExpression> TSqlParser::ParseQuerySpecification(bool allowIntoClause) {
  if (FTokenType != kwSELECT) return nullptr;
  auto spec = mk<TSqlQueryExpression>();
  GetNextToken();
  spec->FQuantifier = tokenToSetQuantifier(FTokenType);
  // A quantifier is stepped over; for ssqNone the token already belongs to the select list.
  if (spec->FQuantifier != ssqNone) GetNextToken();
  spec->FSelectList = ParseSelectList();
  // Where INTO is not allowed the word stays unread, and whoever expects the next token runs into
  // it.
  if (allowIntoClause && SkipToken(kwINTO)) spec->FInto = ParseSelectTargetList();
  // FROM is tested but not consumed, because ParseFromClause expects to find it. Without FROM,
  // FTableExpr stays null.
  if (FTokenType == kwFROM) spec->FTableExpr = ParseTableExpression();
  return spec;
}

std::unique_ptr<TSqlSelectList> TSqlParser::ParseSelectList() {
  auto list = mk<TSqlSelectList>();
  // A lone asterisk is the entire list: FWild is set, there are no items, and a comma after it is
  // not read.
  if (SkipToken(sttASTERISK)) {
    list->FWild = true;
    return list;
  }
  do {
    list->AddItem(ParseSelectItem());
  } while (SkipToken(sttCOMMA));
  return list;
}

std::unique_ptr<TSqlSelectItem> TSqlParser::ParseSelectItem() {
  auto item = mk<TSqlSelectItem>();
  if (FTokenType == sttIDEN) {
    std::string name = TokenStr();
    GetNextToken();
    bool endsWithPeriod = false;
    while (SkipToken(sttPERIOD)) {
      // A period without a name after it ends the loop; the test below then accepts an asterisk
      // and nothing else.
      if (!TokenIsIdentifier(false)) {
        endsWithPeriod = true;
        break;
      }
      name += prefixed('.', ParseIdentifier(false));
    }
    if (endsWithPeriod) {
      if (FTokenType != sttASTERISK) ParseError("Column identifier expected");
      GetNextToken();
      // The wildcard is kept in the text of the column reference: t.* becomes a column named
      // "t.*". It returns at once, so no AS name is read.
      item->FValueExpr = mk<TSqlColumnReference>(name + ".*");
      return item;
    }
    // The name is already consumed, so it goes in as a finished first factor. For t.c + 1,
    // ParseTerm takes the column t.c and the arithmetic loops read the rest.
    item->FValueExpr = ExpectValueExpression(mk<TSqlColumnReference>(std::move(name)));
  } else {
    item->FValueExpr = ExpectValueExpression();
  }
  if (SkipToken(kwAS)) item->FAsName = ExpectIdentifier(false);
  return item;
}

std::unique_ptr<TSqlTableExpression> TSqlParser::ParseTableExpression() {
  auto expr = mk<TSqlTableExpression>();
  // The calls follow the fixed order of the clauses. One that is absent returns null and reads
  // nothing, so a clause in the wrong place is left unread.
  expr->FFromTable = ParseFromClause();
  expr->FWhere = ParseWhereClause();
  expr->FGroupBy = ParseGroupByClause();
  expr->FHaving = ParseHavingClause();
  return expr;
}

TSqlParser::QueryPtr TSqlParser::ParseFromClause() {
  ExpectKeyword(kwFROM, "FROM");
  QueryPtr first = ParseTableReference();
  // A single table is returned without a wrapper; TSqlFromMultipleQuery appears from the second
  // table on.
  if (FTokenType != sttCOMMA) return first;
  TSqlOwnedArray<ASqlQueryExpression> tables;
  tables.push_back(std::move(first));
  while (SkipToken(sttCOMMA)) tables.push_back(ParseTableReference());
  return mk<TSqlFromMultipleQuery>(std::move(tables));
}

TSqlParser::ConditionPtr TSqlParser::ParseWhereClause() {
  if (!SkipToken(kwWHERE)) return nullptr;
  // The word WHERE is consumed, so a condition has to follow; null means that there was no WHERE.
  return ExpectSearchCondition();
}

std::unique_ptr<TSqlGroupByClause> TSqlParser::ParseGroupByClause() {
  if (!SkipToken(kwGROUP)) return nullptr;
  ExpectKeyword(kwBY, "BY");
  auto groupBy = mk<TSqlGroupByClause>();
  do {
    auto ref = mk<TSqlGroupingColumnReference>();
    ref->ColumnRef = ParseColumnReference();
    ref->Collate = ParseCollateClause();
    groupBy->ColumnRefs.push_back(std::move(ref));
  } while (SkipToken(sttCOMMA));
  return groupBy;
}

TSqlParser::ConditionPtr TSqlParser::ParseHavingClause() {
  if (!SkipToken(kwHAVING)) return nullptr;
  return ExpectSearchCondition();
}

TSqlParser::QueryPtr TSqlParser::ParseTableReference() {
  // A parenthesis here opens a subquery used as a table, with an optional name and optional column
  // names after it.
  if (FTokenType == sttL_PAREN) {
    auto derived = mk<TSqlDerivedTableReference>();
    derived->FQueryExpr = ExpectTableSubQuery(false);
    derived->FCorrelationName = ParseCorrelationName();
    derived->FDerivedColumns = ParseDerivedColumnList();
    return derived;
  }
  if (FTokenType != sttIDEN) return nullptr;
  auto table = mk<TSqlSimpleTableReference>();
  table->FName = ParseTableName();
  table->FIdentifier = ParseCorrelationName();
  // Column names are looked for just when the table has a second name, as in t AS x (a, b). After
  // a bare table name a parenthesis is left unread.
  if (!table->FIdentifier.empty()) table->FColumnList = ParseDerivedColumnList();
  // A join word makes the table just read the left side of a join, so it is handed over and the
  // joined result is returned.
  switch (FTokenType) {
    case kwUNION:
    case kwJOIN:
    case kwLEFT:
    case kwRIGHT:
    case kwINNER:
    case kwCROSS:
    case kwNATURAL:
    case kwFULL:
      return ParseJoinedTable(std::move(table));
    default:
      return table;
  }
}

std::string TSqlParser::ParseCorrelationName() {
  if (SkipToken(kwAS)) {
    // After AS a name is mandatory and has to be unquoted. Without AS an identifier is optional
    // and taken as the name if it is there.
    CheckToken(sttIDEN, "Identifier expected");
    return ParseIdentifier(false);
  }
  if (FTokenType == sttIDEN) return ParseIdentifier(false);
  return {};
}

TSqlStringList TSqlParser::ParseDerivedColumnList() {
  if (!SkipToken(sttL_PAREN)) return {};
  TSqlStringList columns = ParseColumnNameList();
  ExpectRightParen();
  return columns;
}

TSqlParser::QueryPtr TSqlParser::ParseJoinedTable(QueryPtr tableRef) {
  // The right side of a join may be a join itself, read through ParseTableReference, so a chain of
  // joins recurses and needs the limit.
  TSqlNestingGuard nesting(*this);
  if (SkipToken(sttL_PAREN)) {
    QueryPtr inner = ParseJoinedTable(nullptr);
    ExpectRightParen();
    return inner;
  }
  if (!tableRef) {
    tableRef = ParseTableReference();
    if (!tableRef) return nullptr;
  }
  auto join = mk<TSqlJoinedQuery>();
  switch (FTokenType) {
    // A cross join is finished separately, since it takes neither NATURAL nor ON nor USING.
    case kwCROSS:
      join->FJoinType = sjtCross;
      join->FTableRef1 = std::move(tableRef);
      GetNextToken();
      ExpectKeyword(kwJOIN, "JOIN");
      join->FTableRef2 = ParseTableReference();
      return join;
    case kwUNION:
    case kwJOIN:
    case kwLEFT:
    case kwRIGHT:
    case kwINNER:
    case kwNATURAL:
    case kwFULL:
      break;
    default:
      throw ESqlParser("Join expected", this);
  }
  join->FTableRef1 = std::move(tableRef);
  join->FNatural = SkipToken(kwNATURAL);
  // A plain JOIN matches none of the words and counts as an inner join. OUTER is optional noise
  // after LEFT, RIGHT and FULL, so LEFT JOIN and LEFT OUTER JOIN give the same node.
  switch (SkipAnyToken({kwINNER, kwLEFT, kwRIGHT, kwFULL, kwUNION})) {
    case kwLEFT: join->FJoinType = sjtLeftOuter; SkipToken(kwOUTER); break;
    case kwRIGHT: join->FJoinType = sjtRightOuter; SkipToken(kwOUTER); break;
    case kwFULL: join->FJoinType = sjtFullOuter; SkipToken(kwOUTER); break;
    case kwUNION: join->FJoinType = sjtUnion; break;
    default: join->FJoinType = sjtInner; break;
  }
  ExpectKeyword(kwJOIN, "JOIN");
  // This call takes further joins with it: in a JOIN b JOIN c ON p ON q the right side becomes b
  // JOIN c with p, and q then belongs to the outer join.
  join->FTableRef2 = ParseTableReference();
  if (SkipToken(kwON)) {
    join->FJoinCondition = ExpectSearchCondition();
  } else if (SkipToken(kwUSING)) {
    ExpectLeftParen();
    join->FJoinColumnList = ParseColumnNameList();
    ExpectRightParen();
  }
  return join;
}

TSqlParser::QueryPtr TSqlParser::ParseSubQuery(bool gotLeftParen) {
  // gotLeftParen says that the caller has consumed the opening parenthesis. If it has not, a
  // missing parenthesis gives null with nothing read.
  if (!gotLeftParen && !SkipToken(sttL_PAREN)) return nullptr;
  QueryPtr query = ParseQueryExpression(false);
  if (query) {
    // The closing parenthesis is read here in both cases, so callers must not expect it again
    // after a query was found.
    ExpectRightParen();
    return query;
  }
  // A caller that read the parenthesis itself can still try another construct, as
  // ParseRowValueConstructor does. When it was read here, nobody else would know about it, so the
  // missing query is an error.
  if (gotLeftParen) return nullptr;
  ParseError("Query expression expected");
}

TSqlParser::QueryPtr TSqlParser::ExpectTableSubQuery(bool gotLeftParen) {
  QueryPtr query = ParseSubQuery(gotLeftParen);
  // Null means either no parenthesis or, when the caller had read it, no query behind it; both end
  // in the same message.
  if (!query) ParseError("Table sub query expected");
  return query;
}
