/*
 * Judges hand-built server answers without any connection. Each table row fills a fresh command
 * result, and one parameterised test compares its verdicts, code and message, then lets it raise
 * and matches the exception type and text. A separate test covers the side effect that asking for
 * a verdict has on the document itself.
 */
#include <gtest/gtest.h>

#include <functional>

#include "access/bson/MongoException.h"
#include "access/mongo/CommandResult.h"

namespace {

// Creates an empty result and lets the callback fill it in place. Member order matters, since the
// first member ends up in the failure text.
ICommandResult answer(const std::function<void(TBSONObject&)>& fill) {
  ICommandResult r = TCommandResult::Create();
  fill(*r);
  return r;
}

// Names the catch clause that must receive the exception from RaiseOnError.
enum class Raises { Nothing, CommandFailure, DuplicateKey, Other };

struct AnswerCase {
  const char* name;
  std::function<void(TBSONObject&)> fill;
  bool ok;
  bool hasError;
  // -1 stands for an answer without a "code" member.
  int code;
  const char* message;
  Raises raises;
  // Compared only when something is raised; rows that raise nothing leave it empty.
  const char* raisedText;
};

class MongoCommandResult : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(MongoCommandResult, IsJudgedByOkAndErr) {
  const AnswerCase& c = GetParam();
  ICommandResult r = answer(c.fill);
  EXPECT_EQ(c.ok, r->Ok());
  EXPECT_EQ(c.hasError, r->HasError());
  EXPECT_EQ(c.code, r->GetCode());
  EXPECT_EQ(c.message, r->GetErrorMessage());
  // C++ takes the first handler that fits, so the general EMongoException has to stay last.
  try {
    r->RaiseOnError();
    EXPECT_EQ(Raises::Nothing, c.raises);
  } catch (const EMongoDuplicateKey& e) {
    EXPECT_EQ(Raises::DuplicateKey, c.raises);
    EXPECT_STREQ(c.raisedText, e.what());
    EXPECT_EQ(c.code, e.Code());
  } catch (const ECommandFailure& e) {
    EXPECT_EQ(Raises::CommandFailure, c.raises);
    EXPECT_STREQ(c.raisedText, e.what());
  } catch (const EMongoException& e) {
    EXPECT_EQ(Raises::Other, c.raises);
    EXPECT_STREQ(c.raisedText, e.what());
    EXPECT_EQ(c.code, e.Code());
  }
}

// "ok" counts as success only when it equals 1, as double, integer or true; 2 fails. "err" is an
// error only from two characters on, so "x" passes. A duplicate key is recognised by code 11000 or
// by its text, as with E11001 under code 12. A failed command is named by its first member's
// value: "nIndexesWas" 2 gives "[2]". HasError looks at "err" alone, so a refused command raises
// although HasError is false.
const AnswerCase kAnswers[] = {
    {"OkDouble", [](TBSONObject& d) { d.Put("n", 3)->Put("ok", 1.0); }, true, false, -1, "", Raises::Nothing,
     ""},
    {"OkTrue", [](TBSONObject& d) { d.Put("ok", true); }, true, false, -1, "", Raises::Nothing, ""},
    {"OkInteger", [](TBSONObject& d) { d.Put("ok", 1); }, true, false, -1, "", Raises::Nothing, ""},
    {"OkTwoIsNotOk", [](TBSONObject& d) { d.Put("ok", 2); }, false, false, -1, "", Raises::CommandFailure,
     "command failed [2]\r\n"},
    {"Refused", [](TBSONObject& d) { d.Put("ok", 0.0)->Put("errmsg", "ns not found")->Put("code", 26); },
     false, false, 26, "ns not found", Raises::CommandFailure, "command failed [0]\r\n"},
    {"FirstMemberNamesTheFailure",
     [](TBSONObject& d) { d.Put("nIndexesWas", 2)->Put("ok", 0.0)->Put("errmsg", "index not found"); }, false,
     false, -1, "index not found", Raises::CommandFailure, "command failed [2]\r\n"},
    {"LastErrorClean", [](TBSONObject& d) { d.Put("n", 0)->Put("err", Variant::Null())->Put("ok", 1.0); },
     true, false, -1, "", Raises::Nothing, ""},
    {"LastErrorDuplicateByCode",
     [](TBSONObject& d) { d.Put("err", "E11000 duplicate key error")->Put("code", 11000)->Put("ok", 1.0); },
     true, true, 11000, "E11000 duplicate key error", Raises::DuplicateKey, "E11000 duplicate key error"},
    {"LastErrorDuplicateByText",
     [](TBSONObject& d) { d.Put("err", "E11001 duplicate key on update")->Put("code", 12)->Put("ok", 1.0); },
     true, true, 12, "E11001 duplicate key on update", Raises::DuplicateKey,
     "E11001 duplicate key on update"},
    {"LastErrorOther",
     [](TBSONObject& d) {
       d.Put("err", "not authorized for insert on t.c")->Put("code", 13)->Put("ok", 1.0);
     },
     true, true, 13, "not authorized for insert on t.c", Raises::Other, "not authorized for insert on t.c"},
    {"OneCharacterIsNoError", [](TBSONObject& d) { d.Put("err", "x")->Put("ok", 1.0); }, true, false, -1, "x",
     Raises::Nothing, ""},
    {"NoOkAtAll", [](TBSONObject& d) { d.Put("errmsg", "odd"); }, false, false, -1, "odd",
     Raises::CommandFailure, "command failed [odd]\r\n"},
};

// The row names become part of the test names, so they must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Answers, MongoCommandResult, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

// Asking is not read-only: Ok adds a null "ok" and HasError a null "err", so the document grows
// from 1 member to 3. The count must therefore be taken after both calls.
TEST(MongoCommandResultDetails, OkAndHasErrorAddMissingMembersAsNull) {
  ICommandResult r = answer([](TBSONObject& d) { d.Put("n", 1); });
  EXPECT_FALSE(r->Ok());
  EXPECT_FALSE(r->HasError());
  ASSERT_EQ(3, r->Count());
  EXPECT_EQ(bvtNull, r->Find("ok")->ValueType());
  EXPECT_EQ(bvtNull, r->Find("err")->ValueType());
  // GetException hands the failure over without throwing it, and gives an empty result for a good
  // answer.
  EXPECT_TRUE(r->GetException());
  ICommandResult clean = answer([](TBSONObject& d) { d.Put("ok", 1.0); });
  EXPECT_FALSE(clean->GetException());
}

}  // namespace
