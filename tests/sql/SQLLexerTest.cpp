/*
 * Checks the SQL lexer by feeding it short texts and comparing the token types, token texts and
 * error messages that come back. The shared path is lex(), which collects the tokens of a text up
 * to its end, and describe(), which flattens a token list into one string so that a mismatch
 * prints readably. Calls on a lexer follow a fixed order: set FOptions, call SetText, step with
 * GetNextToken, and then read the current token. The remaining tests cover the free functions for
 * keywords, descriptions and conversions, and a run over random bytes.
 */
#include "sql/SQLLexer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Token = std::pair<int, std::string>;

// A fresh lexer has the two comment options but not sloExtendedSyntax, so a test that wants "@p1"
// as one local identifier has to pass this set.
constexpr TSqlLexerOptions kAll = sloAllowLineComment | sloAllowBlockComment | sloExtendedSyntax;

// Every token of the text up to EOF (EOF not included).
std::vector<Token> lex(const std::string& text, TSqlLexerOptions options = kAll) {
  TSqlLexer lexer;
  lexer.FOptions = options;
  lexer.SetText(text);
  std::vector<Token> tokens;
  // A token other than EOF uses up at least one byte, so n bytes need at most n + 1 calls: "a-b"
  // gives three tokens and EOF on the fourth. The bound turns a lexer that stops advancing into a
  // failed test instead of a hang.
  for (size_t guard = 0; guard <= text.size(); ++guard) {
    const int type = lexer.GetNextToken();
    EXPECT_EQ(type, lexer.TokenType());
    if (type == sttEOF) return tokens;
    tokens.emplace_back(type, lexer.TokenStr());
  }
  // The tokens gathered so far are still returned, so the caller's comparison also shows where the
  // lexer got stuck.
  ADD_FAILURE() << "no EOF after " << text.size() + 1 << " tokens of \"" << text << "\"";
  return tokens;
}

// Number 56 with an empty text becomes R_BRACKET"" and a space.
std::string describe(const std::vector<Token>& tokens) {
  std::string s;
  for (const auto& [type, text] : tokens) {
    std::string name(tokenTypeName(type));
    // A type without a name, such as 18, is written as its number, so two unnamed types still
    // compare as different.
    s += (name.empty() ? std::to_string(type) : name) + "\"" + text + "\" ";
  }
  return s;
}

// The options come last and have a default, so a row lists them only when it needs another set.
struct LexCase {
  std::string text;
  std::vector<Token> tokens;
  TSqlLexerOptions options = kAll;
};

TEST(SqlLexer, TokenTable) {
  // Tokens fully told by their type carry an empty text. Doubled quotes collapse to one, an
  // exponent letter becomes lower case, and comments lose their delimiters. A run of blanks and
  // control characters is one sttSP, while CR LF or LF CR is one sttNL but CR CR is two. Outside
  // quotes each non-ASCII byte is an invalid character of its own; inside quotes the bytes are
  // kept.
  const std::vector<LexCase> cases = {
      {"name = 'O''Brien'", {{sttIDEN, "name"}, {sttSP, ""}, {sttEQ, ""}, {sttSP, ""}, {sttSTR, "O'Brien"}}},
      {"/ *", {{sttSOLIDUS, ""}, {sttSP, ""}, {sttASTERISK, ""}}},
      {"7.", {{sttREAL, "7."}}},
      {"7.25", {{sttREAL, "7.25"}}},
      {"42", {{sttU_INT, "42"}}},
      {"1.5e3", {{sttSCI_REAL, "1.5e3"}}},
      {"1E5", {{sttSCI_REAL, "1e5"}}},
      {"1x", {{sttU_INT, "1"}, {sttIDEN, "x"}}},
      {"a<>b", {{sttIDEN, "a"}, {sttNOT_EQ, ""}, {sttIDEN, "b"}}},
      {"a!=b", {{sttIDEN, "a"}, {sttINVALID_CHAR, ""}, {sttEQ, ""}, {sttIDEN, "b"}}},
      {"-- note", {{sttLINE_COMMENT, " note"}}},
      {"-- note\r\nx", {{sttLINE_COMMENT, " note"}, {sttNL, ""}, {sttIDEN, "x"}}},
      {"--", {{sttMINUS, ""}, {sttMINUS, ""}}, sloExtendedSyntax},
      {"a-b", {{sttIDEN, "a"}, {sttMINUS, ""}, {sttIDEN, "b"}}},
      {"/* c */x", {{sttBLOCK_COMMENT, " c "}, {sttIDEN, "x"}}},
      {"/**/", {{sttBLOCK_COMMENT, ""}}},
      {"/*x*/", {{sttSOLIDUS, ""}, {sttASTERISK, ""}, {sttIDEN, "x"}, {sttASTERISK, ""}, {sttSOLIDUS, ""}},
       sloAllowLineComment},
      {"N'x'", {{sttNSTR, "x"}}},
      {"n'x'", {{sttNSTR, "x"}}},
      {"X'0F'", {{sttHEX_STR, "0F"}}},
      {"b'101'", {{sttBIT_STR, "101"}}},
      {"Nx", {{sttIDEN, "Nx"}}},
      {"N 'x'", {{sttIDEN, "N"}, {sttSP, ""}, {sttSTR, "x"}}},
      {"@p1", {{sttLOCAL_IDEN, "@p1"}}},
      {"@p1", {{sttINVALID_CHAR, ""}, {sttIDEN, "p1"}}, sloAllowLineComment | sloAllowBlockComment},
      {"@@a_@9.x", {{sttLOCAL_IDEN, "@@a_@9"}, {sttPERIOD, ""}, {sttIDEN, "x"}}},
      {"\r\n", {{sttNL, ""}}},
      {"\n\r", {{sttNL, ""}}},
      {"\r\r", {{sttNL, ""}, {sttNL, ""}}},
      {"\n\n", {{sttNL, ""}, {sttNL, ""}}},
      {"a\t \x01\x0b\x1f" "b", {{sttIDEN, "a"}, {sttSP, ""}, {sttIDEN, "b"}}},
      {std::string("a\0b", 3), {{sttIDEN, "a"}, {sttSP, ""}, {sttIDEN, "b"}}},
      {"\xC3\xA9", {{sttINVALID_CHAR, ""}, {sttINVALID_CHAR, ""}}},
      {"'\xC3\xA9'", {{sttSTR, "\xC3\xA9"}}},
      {"\"\xC3\xA9\"", {{sttQ_IDEN, "\xC3\xA9"}}},
      {"\"a\"\"b\"", {{sttQ_IDEN, "a\"b"}}},
      {"''", {{sttSTR, ""}}},
      {"%(),:;=?[]",
       {{sttPERCENT, ""}, {sttL_PAREN, ""}, {sttR_PAREN, ""}, {sttCOMMA, ""}, {sttCOLON, ""},
        {sttSEMICOLON, ""}, {sttEQ, ""}, {sttQ_MARK, ""}, {sttL_BRACKET, ""}, {sttR_BRACKET, ""}}},
      {"+**..|||", {{sttPLUS, ""}, {sttPOWER, ""}, {sttDOUBLE_PERIOD, ""}, {sttCONCAT, ""}, {sttVERT_BAR, ""}}},
      {"<=>=<", {{sttLE_OR_EQ, ""}, {sttGR_OR_EQ, ""}, {sttLE, ""}}},
      {"< >", {{sttLE, ""}, {sttSP, ""}, {sttGR, ""}}},
      {"&SQL(", {{sttEMBEDDED_SQL, ""}}},
      {"&sQl(x", {{sttEMBEDDED_SQL, ""}, {sttIDEN, "x"}}},
      {"&SQL", {{sttAMPERSAND, ""}, {sttIDEN, "SQL"}}},
      {"& SQL(", {{sttAMPERSAND, ""}, {sttSP, ""}, {sttIDEN, "SQL"}, {sttL_PAREN, ""}}},
      {"!#$\\^`{}~", std::vector<Token>(9, {sttINVALID_CHAR, ""})},
      {"<", {{sttLE, ""}}},
      {"*", {{sttASTERISK, ""}}},
      {".", {{sttPERIOD, ""}}},
      {"Select x", {{kwSELECT, "Select"}, {sttSP, ""}, {sttIDEN, "x"}}},
      {"varchar char count", {{sttIDEN, "varchar"}, {sttSP, ""}, {sttIDEN, "char"}, {sttSP, ""}, {kwCOUNT, "count"}}},
      {"_a1$", {{sttIDEN, "_a1"}, {sttINVALID_CHAR, ""}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(lex(c.text, c.options)), describe(c.tokens)) << "text: " << c.text;
  }
}

TEST(SqlLexer, BadInputRaisesLexerErrors) {
  // An empty message means that an ESqlLexer must come but its wording is left open. That covers
  // the exponents: they take no sign and need a digit, so "1e-5" and "1e" both raise.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"'abc", "Quote character expected"},  {"\"abc", "Quote character expected"},
      {"'it''", "Quote character expected"}, {"N'abc", "Quote character expected"},
      {"X'", "Quote character expected"},    {"/* x", "Undelimited comment"},
      {"/* x *", "Undelimited comment"},     {"1e-5", ""},
      {"1e", ""},                            {"2.5E+1", ""},
      {"3ex", ""},
  };
  for (const auto& [text, message] : cases) {
    TSqlLexer lexer;
    lexer.FOptions = kAll;
    lexer.SetText(text);
    try {
      // The error may come after valid tokens, so the text is read on until something is thrown;
      // reaching EOF is the failure.
      while (lexer.GetNextToken() != sttEOF) {
      }
      ADD_FAILURE() << "no error for " << text;
    } catch (const ESqlLexer& e) {
      if (!message.empty()) {
        EXPECT_EQ(e.what(), message) << text;
      }
    }
  }
}

TEST(SqlLexer, SetTextRestartsAndTheCurrentTokenStays) {
  TSqlLexer lexer;
  EXPECT_EQ(lexer.FOptions, unsigned(sloAllowLineComment | sloAllowBlockComment));
  lexer.SetText("abc def");
  EXPECT_EQ(lexer.GetNextToken(), sttIDEN);
  EXPECT_EQ(lexer.TokenStr(), "abc");
  EXPECT_EQ(lexer.TokenStr(), "abc");
  // "def" is still unread here; the new text discards it and also clears the current token, which
  // stays sttNONE until the next GetNextToken.
  lexer.SetText("12");
  EXPECT_EQ(lexer.TokenType(), sttNONE);
  EXPECT_EQ(lexer.TokenStr(), "");
  EXPECT_EQ(lexer.GetNextToken(), sttU_INT);
  EXPECT_EQ(lexer.GetTokenInt64(), 12);
  EXPECT_EQ(lexer.GetNextToken(), sttEOF);
  // EOF repeats, so a caller may ask again after the end.
  EXPECT_EQ(lexer.GetNextToken(), sttEOF);
}

TEST(SqlLexer, TokenInt64) {
  TSqlLexer lexer;
  lexer.SetText("9223372036854775807 9223372036854775808 x");
  lexer.GetNextToken();
  EXPECT_EQ(lexer.GetTokenInt64(), INT64_MAX);
  // The first of these two calls only steps over the blank, which is a token too.
  lexer.GetNextToken();
  lexer.GetNextToken();
  // The value is INT64_MAX + 1. Lexing it works, since the token keeps its digits as text; only
  // the conversion raises.
  EXPECT_THROW(lexer.GetTokenInt64(), ESqlLexer);
  lexer.GetNextToken();
  lexer.GetNextToken();
  EXPECT_THROW(lexer.GetTokenInt64(), ESqlLexer);
}

TEST(SqlLexer, KeywordTableHoldsTheKeywordsAndTheDisabledWords) {
  const auto table = sqlKeywordTable();
  size_t keywords = 0, disabled = 0;
  std::set<int> ids;
  for (const auto& e : table) {
    // Keywords and disabled words share one number range, so a number may not occur in both
    // groups.
    EXPECT_TRUE(ids.insert(e.id).second) << "number used twice: " << e.id;
    EXPECT_GE(e.id, sttFirstKeyword);
    EXPECT_LE(e.id, sttLastKeyword);
    // The prefix marks words that own a number but are still lexed as plain identifiers.
    if (e.text.starts_with(sqlDisabledWordPrefix)) {
      ++disabled;
      const std::string word(e.text.substr(sqlDisabledWordPrefix.size()));
      EXPECT_EQ(keywordTokenId(word), sttIDEN) << word;
      EXPECT_EQ(keywordTokenId(e.text), sttIDEN) << e.text;
      EXPECT_EQ(sqlDisabledWordId(word), e.id);
      EXPECT_EQ(sqlDisabledWordText(word), e.text);
      EXPECT_EQ(describe(lex(word)), describe({{sttIDEN, word}}));
    } else {
      // One disabled word ahead of a keyword makes this count nonzero and fails the check.
      EXPECT_EQ(disabled, 0u) << "keywords come first";
      ++keywords;
      std::string lower(e.text), mixed(e.text);
      // The cast keeps the argument of tolower out of the negative range, where its behaviour is
      // undefined.
      for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      // Every second letter is lowered from the first on, so SELECT becomes sElEcT.
      for (size_t i = 0; i < mixed.size(); i += 2) mixed[i] = lower[i];
      for (const std::string& w : {std::string(e.text), lower, mixed}) {
        EXPECT_EQ(keywordTokenId(w), e.id) << w;
        EXPECT_EQ(describe(lex(w)), describe({{e.id, w}}));
      }
    }
  }
  // Adding, removing or enabling a word changes these two totals, so they have to be updated with
  // the table.
  EXPECT_EQ(keywords, 85u);
  EXPECT_EQ(disabled, 234u);
  // A few numbers the parser relies on.
  EXPECT_EQ(keywordTokenId("select"), 136);
  EXPECT_EQ(keywordTokenId("SeLeCt"), 136);
  EXPECT_EQ(keywordTokenId("count"), 504);
  EXPECT_EQ(keywordTokenId("INTO"), 65);
  EXPECT_EQ(keywordTokenId("varchar"), sttIDEN);
  EXPECT_EQ(keywordTokenId("selects"), sttIDEN);
  EXPECT_EQ(keywordTokenId(""), sttIDEN);
  EXPECT_EQ(keywordTokenId("_all"), sttIDEN);
  EXPECT_EQ(sqlDisabledWordText("work"), "$BRAMWELKIST$WORK");
  // The disabled-word lookups do not find real keywords; they answer 0 or an empty text instead of
  // raising.
  EXPECT_EQ(sqlDisabledWordId("SELECT"), 0);
  EXPECT_EQ(sqlDisabledWordText("nosuchword"), "");
}

TEST(SqlLexer, TokenDescriptions) {
  // The brackets tell the kind: square for identifiers, round for literals, curly for keywords,
  // and a type name in angle brackets for the rest. A blank is just a period.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  ", "."},
      {"abc", "[abc]"},
      {"@p", "[@p]"},
      {"12", "(12)"},
      {"1.5", "(1.5)"},
      {"1e3", "(1e3)"},
      {"'x'", "(\"x\")"},
      {"N'x'", "(\"x\")"},
      {"\"q\"", "<Q_IDEN>\"q\""},
      {"X'0F'", "<HEX_STR>\"0F\""},
      {"B'1'", "<BIT_STR>\"1\""},
      {"--c", "<LINE_COMMENT>\"c\""},
      {"/*c*/", "<BLOCK_COMMENT>\"c\""},
      {"\n", "<NL>"},
      {"(", "<L_PAREN>"},
      {"~", "<INVALID_CHAR>"},
      {"&SQL(", "<EMBEDDED_SQL>"},
      {"Select", "{Select}"},
      {"", "<EOF>"},
  };
  for (const auto& [text, expected] : cases) {
    TSqlLexer lexer;
    lexer.FOptions = kAll;
    lexer.SetText(text);
    lexer.GetNextToken();
    EXPECT_EQ(lexer.GetTokenID(), expected) << text;
  }
  TSqlLexer fresh;
  EXPECT_EQ(fresh.GetTokenID(), "<NONE>");
  // A number without a name is shown as the number alone, and the text passed along is dropped.
  EXPECT_EQ(describeSqlToken(20, ""), "<#20>");
  EXPECT_EQ(describeSqlToken(63, "x"), "<#63>");
  EXPECT_EQ(describeSqlToken(4096, "x"), "<#4096>");
  EXPECT_EQ(describeSqlToken(1005, "x"), "{x}");
  EXPECT_EQ(tokenTypeName(18), "");
  EXPECT_EQ(tokenTypeName(56), "R_BRACKET");
  EXPECT_EQ(tokenTypeName(-1), "");
}

TEST(SqlLexer, TokenConversions) {
  EXPECT_EQ(tokenToComparisonOperator(sttEQ), scoEqual);
  EXPECT_EQ(tokenToComparisonOperator(sttNOT_EQ), scoNotEqual);
  // sttLE is the single "<" and sttGR the single ">"; the forms with an equals sign are the _OR_EQ
  // types.
  EXPECT_EQ(tokenToComparisonOperator(sttLE), scoLess);
  EXPECT_EQ(tokenToComparisonOperator(sttGR), scoGreater);
  EXPECT_EQ(tokenToComparisonOperator(sttLE_OR_EQ), scoLessOrEqual);
  EXPECT_EQ(tokenToComparisonOperator(sttGR_OR_EQ), scoGreaterOrEqual);
  // A token outside the group gives the undefined value, not an exception.
  EXPECT_EQ(tokenToComparisonOperator(sttPLUS), scoUndefined);
  EXPECT_EQ(tokenToComputationalOperation(kwAVG), scmAVG);
  EXPECT_EQ(tokenToComputationalOperation(kwMAX), scmMAX);
  EXPECT_EQ(tokenToComputationalOperation(kwMIN), scmMIN);
  EXPECT_EQ(tokenToComputationalOperation(kwSUM), scmSUM);
  EXPECT_EQ(tokenToComputationalOperation(kwCOUNT), scmCOUNT);
  EXPECT_EQ(tokenToComputationalOperation(kwSELECT), scmUndefined);
  EXPECT_EQ(tokenToSetQuantifier(kwALL), ssqAll);
  EXPECT_EQ(tokenToSetQuantifier(kwDISTINCT), ssqDistinct);
  EXPECT_EQ(tokenToSetQuantifier(sttIDEN), ssqNone);
}

// Any bytes: every token either advances or raises ESqlLexer, and EOF comes
// within one token per byte.
TEST(SqlLexer, AnyBytesEndInEofOrALexerError) {
  std::string alphabet = "'\"-/*@&SQLqlNXBe1.5 \r\n\t|<>=!eE(\x80\xff";
  // A zero byte inside the literal would have ended the string there, so it is appended
  // separately.
  alphabet.push_back('\0');
  // The fixed seed gives the same texts on each run, which makes a failure repeatable.
  std::mt19937 random(38);
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 12, ' ');
    for (auto& ch : text) ch = alphabet[random() % alphabet.size()];
    for (TSqlLexerOptions options : {kAll, 0u}) {
      TSqlLexer lexer;
      lexer.FOptions = options;
      lexer.SetText(text);
      size_t tokens = 0;
      // Only ESqlLexer is accepted here; another exception type escapes and fails the test.
      try {
        while (lexer.GetNextToken() != sttEOF) ASSERT_LE(++tokens, text.size()) << text;
      } catch (const ESqlLexer&) {
      }
    }
  }
}

}  // namespace
