/*
 * Checks the Variant value type: the name of its kind, its text form, its number conversions and
 * the date functions it relies on. A date is a double that counts days from 30 December 1899, with
 * the time of day as the fraction. Only the text test needs the fixture, which sets a decimal
 * comma and dotted dates and restores the old format afterwards.
 */
#include <gtest/gtest.h>

#include "access/bson/RegionalFormat.h"
#include "access/bson/Variant.h"

namespace {

class RegionalFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = regionalFormat();
    setRegionalFormat({"dd.MM.yyyy", "HH:mm:ss", ','});
  }
  void TearDown() override { setRegionalFormat(saved_); }
  RegionalFormat saved_;
};

TEST(VariantTest, KindNamesFollowTheLow12Bits) {
  // The C++ type of the argument picks the kind, which is why small integers are cast: a bare 1 is
  // an int and would give varInteger. Kinds without a name fall back to "varString", so that name
  // alone does not prove the kind.
  struct Case {
    Variant value;
    const char* name;
  } cases[] = {
      {Variant(), "varEmpty"},
      {Variant::Null(), "varNull"},
      {Variant(short(1)), "varSmallInt"},
      {Variant(1), "varInteger"},
      {Variant(1.5f), "varSingle"},
      {Variant(1.5), "varDouble"},
      {Variant::fromCurrency(1.5), "varCurrency"},
      {Variant::fromDateTime(25569), "varDate"},
      {Variant::wideText("x"), "varOleStr"},
      {Variant::ofType(varDispatch), "varDispatch"},
      {Variant::ofType(varError), "varError"},
      {Variant(true), "varBoolean"},
      {Variant::ofType(varVariant), "varVariant"},
      {Variant(std::make_shared<TInterfacedObject>()), "varUnknown"},
      {Variant(static_cast<unsigned char>(1)), "varByte"},
      {Variant(static_cast<unsigned short>(1)), "varWord"},
      {Variant(1u), "varLongWord"},
      {Variant(int64_t{1}), "varInt64"},
      {Variant::ofType(varStrArg), "varStrArg"},
      {Variant::ansiText("x"), "varString"},
      {Variant::ofType(varAny), "varAny"},
      {Variant::ofType(varTypeMask), "varTypeMask"},
      // Kinds without a name of their own.
      {Variant::ofType(varDecimal), "varString"},
      {Variant(static_cast<signed char>(1)), "varString"},
      {Variant(uint64_t{1}), "varString"},
      {Variant("text"), "varString"},
      // Flags above the low 12 bits are ignored.
      {Variant::ofType(0x2000 | varInteger), "varInteger"},
  };
  for (const Case& c : cases) EXPECT_EQ(varTypeName(c.value), c.name) << c.name;
}

TEST_F(RegionalFixture, TextFormsUseTheRegionalFormat) {
  // Doubles show at most 15 significant digits, so 0.1 + 0.2 gives 0,3 and a number of 16 digits
  // turns to exponent form, as does 0.00001, while 0.0001 stays plain. For a negative date the
  // fraction still counts forward: -1.25 is day -1, 29.12.1899, plus a quarter day, 06:00. A time
  // of midnight is left off.
  struct Case {
    Variant value;
    const char* text;
  } cases[] = {
      {Variant(), ""},
      {Variant::Null(), ""},
      {Variant(true), "True"},
      {Variant(false), "False"},
      {Variant(-42), "-42"},
      {Variant(int64_t{5000000000}), "5000000000"},
      {Variant(uint64_t{18446744073709551615ull}), "18446744073709551615"},
      {Variant(2.5), "2,5"},
      {Variant(0.1 + 0.2), "0,3"},
      {Variant(1e20), "1E20"},
      {Variant(1.5e-7), "1,5E-7"},
      {Variant(0.0001), "0,0001"},
      {Variant(0.00001), "1E-5"},
      {Variant(123456789012345.0), "123456789012345"},
      {Variant(1234567890123456.0), "1,23456789012346E15"},
      {Variant(0.1f), "0,1"},
      {Variant::fromCurrency(12.3400), "12,34"},
      {Variant::fromCurrency(-0.0001), "-0,0001"},
      {Variant::fromDateTime(25569.0), "01.01.1970"},
      {Variant::fromDateTime(25569.5), "01.01.1970 12:00:00"},
      {Variant::fromDateTime(-1.25), "29.12.1899 06:00:00"},
      {Variant::ansiText("as is"), "as is"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.asString(), c.text) << c.text;
}

TEST(VariantTest, InterfacesHaveNoTextAndConversionsCheckKinds) {
  EXPECT_THROW(Variant(std::make_shared<TInterfacedObject>()).asString(), EVariantTypeCastError);
  EXPECT_THROW(Variant("x").asInt64(), EVariantTypeCastError);
  // The value is a valid double but far beyond 64 bits, so the conversion must throw rather than
  // return a cut number.
  EXPECT_THROW(Variant(1e300).asInt64(), EVariantTypeCastError);
  EXPECT_EQ(Variant(2.5).asInt64(), 2);  // halves to even
  EXPECT_EQ(Variant(3.5).asInt64(), 4);
  EXPECT_EQ(Variant::fromCurrency(-3.5).asInt64(), -4);
  // Currency holds four decimals, so the fifth is rounded: 1.23456 becomes 1.2346.
  EXPECT_DOUBLE_EQ(Variant::fromCurrency(1.23456).asDouble(), 1.2346);
}

TEST(VariantTest, DateTimePartsRoundTrip) {
  // A leap day shortly before midnight with milliseconds: the fraction of a day is not exact in a
  // double, so a decoder that cut instead of rounding could lose a millisecond.
  TDateTime t = encodeDateTime(2024, 2, 29, 23, 59, 58, 250);
  DateTimeParts p = decodeDateTime(t);
  EXPECT_EQ(p.year, 2024);
  EXPECT_EQ(p.month, 2);
  EXPECT_EQ(p.day, 29);
  EXPECT_EQ(p.hour, 23);
  EXPECT_EQ(p.minute, 59);
  EXPECT_EQ(p.second, 58);
  EXPECT_EQ(p.msec, 250);
  EXPECT_DOUBLE_EQ(encodeDateTime(1970, 1, 1), 25569.0);
  EXPECT_DOUBLE_EQ(encodeDateTime(1899, 12, 30), 0.0);
}

}  // namespace
