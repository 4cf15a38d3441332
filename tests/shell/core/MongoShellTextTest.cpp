/*
 * Checks how typed values in shell output are reduced to plain text and how a command result
 * becomes an error message. A table of inputs runs under a fixed regional format, because dates
 * are written in that format. Random texts are then compared with a slow, simple loop that serves
 * as the model answer, and a large text repeats the work at scale. The error cases build their
 * results in memory, so no server is needed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "access/bson/BSONObject.h"
#include "access/bson/RegionalFormat.h"
#include "shell/core/MongoShellText.h"

namespace {

struct UnwrapCase {
  const char* wrapper;
  std::string text;
  std::string expected;
};

// The regional format is shared state, so each case saves it, sets its own and puts the old one
// back. Without the restore, later tests would write dates in the format left here.
class UnwrapShellValues : public ::testing::TestWithParam<UnwrapCase> {
 protected:
  void SetUp() override {
    saved_ = regionalFormat();
    setRegionalFormat({"dd.MM.yyyy", "HH:mm:ss", ','});
  }
  void TearDown() override { setRegionalFormat(saved_); }
  RegionalFormat saved_;
};

TEST_P(UnwrapShellValues, RewritesTheWrapper) {
  const UnwrapCase& c = GetParam();
  EXPECT_EQ(unwrapShellValues(c.text, c.wrapper), c.expected) << c.text;
}

// A row removes one wrapper only, so NumberInt(3) stays while NumberLong goes. BinData loses its
// subtype and gains the prefix inside quotes, but data that already has the prefix comes out
// without quotes. A date at midnight shows no time, fractions of a second are dropped, and an
// impossible day or hour leaves an empty pair of quotes.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnwrapShellValues,
    ::testing::Values(UnwrapCase{"NumberLong", R"({ "n" : NumberLong("5") })", R"({ "n" : 5 })"},
                      UnwrapCase{"NumberLong", R"([NumberLong(7), NumberLong("-8"), NumberInt(3)])",
                                 R"([7, -8, NumberInt(3)])"},
                      UnwrapCase{"NumberInt", R"({ "i" : NumberInt(42) })", R"({ "i" : 42 })"},
                      UnwrapCase{"NumberLong", R"(NumberLong(NumberLong("5")))", "5"},
                      UnwrapCase{"BinData", R"({ "b" : BinData(0,"AAEC") })", R"({ "b" : "&base64;AAEC" })"},
                      UnwrapCase{"BinData", R"(BinData(4,"&base64;AAEC"))", "&base64;AAEC"},
                      UnwrapCase{"BinData", R"(BinData("AAEC"))", R"("&base64;AAEC")"},
                      UnwrapCase{"ISODate", R"({ "d" : ISODate("2015-03-04T05:06:07.890Z") })",
                                 R"({ "d" : "04.03.2015 05:06:07" })"},
                      UnwrapCase{"ISODate", R"(ISODate("2015-03-04T00:00:00Z"))", R"("04.03.2015")"},
                      UnwrapCase{"ISODate", R"(ISODate("1899-12-29t23:59:59z"))", R"("29.12.1899 23:59:59")"},
                      // Years past 9999 show as dates too.
                      UnwrapCase{"ISODate", R"(ISODate("10000-01-01T00:00:00Z"))", R"("01.01.10000")"},
                      UnwrapCase{"ISODate", R"(ISODate("223791-03-03T12:26:40.001Z"))",
                                 R"("03.03.223791 12:26:40")"},
                      UnwrapCase{"ISODate", R"(ISODate("2015-02-30T00:00:00Z"))", R"("")"},
                      UnwrapCase{"ISODate", R"(ISODate("not a date"))", R"("")"},
                      UnwrapCase{"ISODate", R"(ISODate("2015-03-04T25:00:00Z"))", R"("")"},
                      UnwrapCase{"ObjectId", R"({ "_id" : ObjectId("5f0c1e2d3a4b5c6d7e8f9012") })",
                                 R"({ "_id" : "5f0c1e2d3a4b5c6d7e8f9012" })"},
                      // No ")" after the wrapper: the inner part is empty and the rest stays.
                      UnwrapCase{"ObjectId", R"(x ObjectId("abc)", R"(x "abc)"},
                      UnwrapCase{"NumberLong", "no wrapper here", "no wrapper here"},
                      // Removing a wrapper can join text into a new one, which is removed too.
                      UnwrapCase{"ObjectId", "ObjObjectId(ectId(x))", "x"}));

// The clean-up as a plain loop that searches the whole text from its start
// after every step; the runner's version must give the same text.
std::string referenceUnwrap(std::string text, const std::string& wrapper) {
  const std::string pattern = wrapper + "(";
  // The loop ends because each pass takes out at least one "(" and puts none in, even where
  // BinData makes the text longer.
  for (;;) {
    size_t at = text.find(pattern);
    if (at == std::string::npos) return text;
    std::string head = text.substr(0, at);
    std::string rest = text.substr(at + pattern.size());
    // The first ")" closes the wrapper, even when wrappers are nested. NumberLong(NumberLong("5"))
    // therefore becomes NumberLong(5) after one pass and 5 after the next.
    size_t close = rest.find(')');
    std::string inner = close == std::string::npos ? "" : rest.substr(0, close);
    if (wrapper == "NumberLong" || wrapper == "BinData") {
      if (wrapper == "BinData" && inner.find(',') != std::string::npos) inner.erase(0, inner.find(',') + 1);
      // Quotes go for these two wrappers only; ObjectId keeps them, so its value stays a quoted
      // string.
      inner.erase(std::remove(inner.begin(), inner.end(), '"'), inner.end());
      // The test for the prefix keeps nested BinData from getting it twice.
      if (wrapper == "BinData" && inner.find("&base64;") == std::string::npos)
        inner = "\"&base64;" + inner + "\"";
    }
    rest = close == std::string::npos ? rest : rest.substr(close + 1);
    // Joining the parts can form a new wrapper to the left of the search position:
    // "ObjObjectId(ectId(x))" becomes "ObjectId(x)", then "x". That is why the next search starts
    // from the beginning.
    text = head + inner + rest;
  }
}

TEST(UnwrapShellValuesText, GivesTheSameTextAsSearchingFromTheStartEveryTime) {
  // "Obj" with "ectId(" and "Number" with "Long(" are halves that make a wrapper only when they
  // meet, either at once or after a removal between them.
  const std::vector<std::string> pieces = {"NumberLong(", "BinData(", "ObjectId(", "Obj", "ectId(", "Number",
                                           "Long(",       ")",        "\"",        ",",   "5",      " ",
                                           "&base64;",    "x",        "(",         "Bin"};
  // The fixed seed repeats the same texts on every run with the same standard library, so a
  // failure can be reproduced.
  std::mt19937 random(20240511);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    int n = std::uniform_int_distribution<int>(0, 30)(random);
    for (int i = 0; i < n; ++i)
      text += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(random)];
    for (const char* wrapper : {"NumberLong", "ObjectId", "BinData"})
      ASSERT_EQ(unwrapShellValues(text, wrapper), referenceUnwrap(text, wrapper)) << wrapper << ": " << text;
  }
}

// The text is over a megabyte with 20000 wrappers. Copying all of it for each wrapper, as the
// model loop does, would move many gigabytes.
TEST(UnwrapShellValuesText, CleansLargeOutputDocumentByDocument) {
  std::string text, expected;
  for (int i = 0; i < 20000; ++i) {
    text += R"({ "_id" : ObjectId("5f0c1e2d3a4b5c6d7e8f9012"), "n" : )" + std::to_string(i) + " }\n";
    expected += R"({ "_id" : "5f0c1e2d3a4b5c6d7e8f9012", "n" : )" + std::to_string(i) + " }\n";
  }
  EXPECT_EQ(unwrapShellValues(text, "ObjectId"), expected);
}

// An "ok" of 1 means success as an integer or a double, and then "errmsg" is ignored. A missing
// "ok" counts as failure. A failure without message text gives an empty string, while a missing
// code only leaves its place blank.
TEST(CommandErrorText, IsEmptyForSuccessAndNamesCodeAndMessageOtherwise) {
  struct Case {
    IBSONObject result;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {TBSONObject::Create()->Put("ok", 1)->Put("errmsg", "ignored"), ""},
      {TBSONObject::Create()->Put("ok", 1.0)->Put("errmsg", "ignored"), ""},
      {TBSONObject::Create()->Put("ok", 0)->Put("errmsg", "ns not found")->Put("code", 26),
       "Error Code: 26\rError Message: ns not found"},
      {TBSONObject::Create()->Put("ok", 0)->Put("errmsg", "no code"), "Error Code: \rError Message: no code"},
      {TBSONObject::Create()->Put("errmsg", "no ok")->Put("code", 13),
       "Error Code: 13\rError Message: no ok"},
      {TBSONObject::Create()->Put("ok", 0)->Put("errmsg", ""), ""},
      {TBSONObject::Create()->Put("ok", 0), ""},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(getCommandErrorText(c.result), c.expected) << (c.result ? c.result->AsJson() : "null");
  }
  // Reading the result adds no items to it.
  IBSONObject result = TBSONObject::Create()->Put("ok", 0)->Put("errmsg", "x");
  // "code" is absent here, so a lookup that created missing items would raise the count to 3.
  getCommandErrorText(result);
  EXPECT_EQ(result->Count(), 2);
}

}  // namespace
