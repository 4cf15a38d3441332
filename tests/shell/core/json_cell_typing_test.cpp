/*
 * Checks how cell text becomes typed values: numbers and dates in the regional format, cells of a
 * grid, and member names read from column captions. The number and date readers return an optional
 * that is empty when the text as a whole does not fit, and typedCellValue is checked on similar
 * texts held in variants. The cases expect a point as decimal separator and month-first dates; one
 * test sets a comma instead. The last test follows member names kept with a grid's columns while
 * columns are removed and cleared.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "access/bson/RegionalFormat.h"
#include "json_locale_fixture.h"
#include "platform/grid/GridModel.h"
#include "shell/core/CellTyping.h"

namespace {

using CellTyping = JsonLocaleTest;

TEST_F(CellTyping, ReadsRegionalNumbers) {
  struct Case {
    const char* text;
    uint16_t kind;  // varEmpty: no number
    double value;
  };
  // A whole value gives varInt64 however it is written: "12.0" becomes 12 and "1E3" becomes 1000.
  // "1e999" is beyond the range of a double and gives no number.
  const Case cases[] = {
      {"12", varInt64, 12},         {"-5", varInt64, -5},          {" 7 ", varInt64, 7},
      {"+3", varInt64, 3},          {"12.5", varDouble, 12.5},     {"-0.25", varDouble, -0.25},
      {"12.0", varInt64, 12},       {"1E3", varInt64, 1000},       {"1.5e-7", varDouble, 1.5e-7},
      {".5", varDouble, 0.5},       {"5.", varInt64, 5},           {"", varEmpty, 0},
      {"abc", varEmpty, 0},         {"1.2.3", varEmpty, 0},        {"--5", varEmpty, 0},
      {"1e", varEmpty, 0},          {"12a", varEmpty, 0},          {".", varEmpty, 0},
      {"1,5", varEmpty, 0},         {"1e999", varEmpty, 0},        {"0x10", varEmpty, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto n = readRegionalNumber(c.text);
    if (c.kind == varEmpty) {
      EXPECT_FALSE(n.has_value());
      continue;
    }
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(n->kind(), c.kind);
    EXPECT_DOUBLE_EQ(n->asDouble(), c.value);
  }
}

TEST_F(CellTyping, LargeWholeNumbersAreExact) {
  // This is 2^53 + 1, which no double holds exactly; going through one would give
  // 9007199254740992.
  auto big = readRegionalNumber("9007199254740993");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->rawInt(), 9007199254740993LL);
  auto unsignedBig = readRegionalNumber("12345678901234567890");
  ASSERT_TRUE(unsignedBig);
  // The value is above the int64 maximum of 9223372036854775807 but fits uint64, so the kind
  // changes and no digit is lost.
  EXPECT_EQ(unsignedBig->kind(), varUInt64);
  EXPECT_EQ(unsignedBig->rawUInt(), 12345678901234567890ULL);
  auto lowest = readRegionalNumber("-9223372036854775808");
  ASSERT_TRUE(lowest);
  EXPECT_EQ(lowest->rawInt(), INT64_MIN);
}

TEST_F(CellTyping, DecimalSeparatorFollowsTheRegion) {
  setRegionalFormat({"dd.MM.yyyy", "HH:mm:ss", ','});
  auto n = readRegionalNumber("12,5");
  ASSERT_TRUE(n);
  EXPECT_DOUBLE_EQ(n->asDouble(), 12.5);
  EXPECT_FALSE(readRegionalNumber("12.5"));
}

TEST_F(CellTyping, OnlyWholeDateTimesAreDates) {
  struct Case {
    const char* text;
    bool date;
    TDateTime value;
  };
  // The month comes first, so "13/5/2020" has no valid month. A date without a year, a time alone
  // and the ISO forms are refused as well.
  const Case cases[] = {
      {"1/5/2020", true, encodeDateTime(2020, 1, 5)},
      {"01/05/2020", true, encodeDateTime(2020, 1, 5)},
      {" 1/5/2020 3:04:05 PM ", true, encodeDateTime(2020, 1, 5, 15, 4, 5)},
      {"1/5/2020 3:04 AM", true, encodeDateTime(2020, 1, 5, 3, 4, 0)},
      {"12/31/1899", true, encodeDateTime(1899, 12, 31)},
      {"1/2", false, 0},
      {"1-2", false, 0},
      {"12:30", false, 0},
      {"12:30:00 PM", false, 0},
      {"555-1234", false, 0},
      {"1/5/2020 abc", false, 0},
      {"2020-01-05", false, 0},
      {"2020-01-05T10:00:00Z", false, 0},
      {"13/5/2020", false, 0},
      {"a / b", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto d = readRegionalDateTime(c.text);
    // A mismatch ends the test here, so *d below is read only when it holds a value.
    ASSERT_EQ(d.has_value(), c.date);
    if (c.date) {
      // TDateTime counts days, so 1e-9 is less than a tenth of a millisecond.
      EXPECT_NEAR(*d, c.value, 1e-9);
    }
  }
  // What dateTimeToStr writes reads back.
  const TDateTime t = encodeDateTime(2021, 11, 30, 23, 59, 58);
  auto back = readRegionalDateTime(dateTimeToStr(t));
  ASSERT_TRUE(back);
  EXPECT_NEAR(*back, t, 1e-9);
}

TEST_F(CellTyping, TypesCellsLikeTheUserTypedThem) {
  struct Case {
    const char* name;
    Variant cell;
    bool withDates;
    uint16_t kind;
    std::string text;
  };
  // The kind of text decides: ansiText is read as a number or date where it fits, while wideText
  // keeps its kind, so the JSON text "01234" does not lose its leading zero.
  const Case cases[] = {
      {"typed minus five is a number", Variant::ansiText("-5"), true, varInt64, "-5"},
      {"typed decimal", Variant::ansiText("12.5"), true, varDouble, "12.5"},
      {"typed date", Variant::ansiText("1/5/2020"), true, varDate, "1/5/2020"},
      {"no dates asked", Variant::ansiText("1/5/2020"), false, varString, "1/5/2020"},
      {"dash text stays text", Variant::ansiText("1-2"), true, varString, "1-2"},
      {"slash text stays text", Variant::ansiText("a/b"), true, varString, "a/b"},
      {"blank-holding text", Variant::ansiText("hello world"), true, varString, "hello world"},
      {"JSON text value stays text", Variant::wideText("01234"), true, varOleStr, "01234"},
      {"JSON text date stays text", Variant::wideText("1/5/2020"), true, varOleStr, "1/5/2020"},
      {"whole double", Variant(5.0), true, varInt64, "5"},
      {"negative number", Variant(-5.0), true, varInt64, "-5"},
      {"fraction", Variant(0.1), true, varDouble, "0.1"},
      {"boolean", Variant(true), true, varBoolean, "True"},
      {"null", Variant::Null(), true, varNull, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Variant v = typedCellValue(c.cell, c.withDates);
    EXPECT_EQ(v.kind(), c.kind);
    EXPECT_EQ(cellTextOf(v), c.text);
  }
}

TEST_F(CellTyping, CaptionsAndJsonHelpers) {
  EXPECT_EQ(memberNameOfCaption(" name (String) "), "name");
  EXPECT_EQ(memberNameOfCaption("  age "), "age");
  EXPECT_EQ(memberNameOfCaption("(x)"), "");
  // Only an object or a list counts; "12" and "\"x\"" are valid JSON but are refused.
  EXPECT_TRUE(parseJsonContainer(" {\"a\":1} "));
  EXPECT_TRUE(parseJsonContainer("[1]"));
  EXPECT_FALSE(parseJsonContainer("12"));
  EXPECT_FALSE(parseJsonContainer("\"x\""));
  EXPECT_FALSE(parseJsonContainer("{"));
  EXPECT_EQ(readableJsonText(nlohmann::ordered_json::parse(R"({"b":1,"a":[true]})")),
            "{\n  \"b\": 1,\n  \"a\": [\n    true\n  ]\n}");
}

// A stored member's whole name stays with its column: a column the user
// adds later under the same caption, after the grid is cleared, reads its
// caption by the rule.
TEST_F(CellTyping, KeptMemberNamesGoWithTheirColumns) {
  GridModel grid;
  grid.addColumn("a");
  grid.addColumn("x (int)");
  keepWholeColumnName(grid, 1);
  grid.addColumn("c (text)");
  // The kept name need not equal the caption: this column shows "c (text)" while its member is "c
  // (y)".
  keepColumnMemberName(grid, 2, "c (y)");
  EXPECT_EQ(memberNameOfColumn(grid, 1), "x (int)");
  EXPECT_EQ(memberNameOfColumn(grid, 2), "c (y)");
  grid.removeColumn(0);
  // Removing column 0 moves the others down by one, and their kept names move along: index 1
  // becomes 0.
  EXPECT_EQ(memberNameOfColumn(grid, 0), "x (int)");
  EXPECT_EQ(memberNameOfColumn(grid, 1), "c (y)");
  grid.clearColumns();
  grid.addColumn("x (int)");
  EXPECT_EQ(memberNameOfColumn(grid, 0), "x");
  EXPECT_FALSE(keptColumnMemberName(grid, 0));
}

}  // namespace
