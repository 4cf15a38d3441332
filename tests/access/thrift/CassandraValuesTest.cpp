/*
 * Tests the conversion between Cassandra's value bytes and the texts shown and edited for them.
 * Writing goes from a Variant and a CQL type to bytes, for single values and for collections;
 * reading goes from bytes to a display text or to an exact value. Many tests join the two and
 * require that a shown text reads back as the very bytes it came from. Collection tests also pass
 * the field width, 2 or 4, which must match the bytes. Expected bytes are mostly written as hex.
 */
#include <gtest/gtest.h>

#include "Hex.h"
#include "access/bson/RegionalFormat.h"
#include "access/thrift/CassandraHelpers.h"
#include "access/thrift/HBaseHelpers.h"
#include "access/thrift/RowWriters.h"
#include "access/thrift/TextEncoder.h"

using rudo::test::hex;
using rudo::test::unhex;

namespace {

// Fixed regional formats, so that display texts do not depend on the machine.
class CqlValues : public ::testing::Test {
 protected:
  void SetUp() override {
    // The format is shared state that outlives a test, so it is kept here and put back in
    // TearDown; otherwise later tests would run with these patterns.
    saved = regionalFormat();
    setRegionalFormat(RegionalFormat{"yyyy-MM-dd", "HH:mm:ss", '.'});
  }
  void TearDown() override { setRegionalFormat(saved); }
  RegionalFormat saved;
};

const auto UTF8 = TTextEncoding::UTF8;

}  // namespace

TEST_F(CqlValues, ValueToBytes) {
  struct Case {
    std::string type;
    Variant value;
    std::string bytes;
  };
  // Null and the empty text give no bytes for an int, while blanks around a number are ignored.
  // The varint 300 is 01 2C, and "+128" needs a leading 00 to stay positive. 9007199254741213 is
  // 2^53 + 221, an odd number that a double cannot hold, so a detour through one would change it.
  // A boolean is true for the word in any letter case, and the text "1" is false. The decimal
  // 12.34 is scale 2 followed by 1234, or 04 D2. One second more in a timestamp adds 1000
  // milliseconds: 84 00 becomes 87 E8.
  const std::vector<Case> cases = {
      {"int", Variant(1), "00 00 00 01"},
      {"INT", Variant(" -2 "), "FF FF FF FE"},
      {"int", Variant(7.0), "00 00 00 07"},
      {"int", Variant::Null(), ""},
      {"int", Variant(""), ""},
      {"bigint", Variant(5), "00 00 00 00 00 00 00 05"},
      {"varint", Variant(300), "01 2C"},
      {"varint", Variant(-1), "FF"},
      {"varint", Variant("18446744073709551616"), "01 00 00 00 00 00 00 00 00"},
      {"varint", Variant(" -18446744073709551616 "), "FF 00 00 00 00 00 00 00 00"},
      {"varint", Variant("+128"), "00 80"},
      {"bigint", Variant("9007199254741213"), "00 20 00 00 00 00 00 DD"},
      {"float", Variant("1.1"), "3F 8C CC CD"},
      {"double", Variant(1.5), "3F F8 00 00 00 00 00 00"},
      {"double", Variant("2.5"), "40 04 00 00 00 00 00 00"},
      {"float", Variant(1.5), "3F C0 00 00"},
      {"boolean", Variant("TRUE"), "01"},
      {"boolean", Variant(true), "01"},
      {"boolean", Variant("1"), "00"},
      {"boolean", Variant("no"), "00"},
      {"timestamp", Variant::fromDateTime(encodeDateTime(2014, 1, 1)), "00 00 01 43 4B 19 84 00"},
      {"timestamp", Variant("2014-01-01 00:00:01"), "00 00 01 43 4B 19 87 E8"},
      {"timestamp", Variant("2014-01-01"), "00 00 01 43 4B 19 84 00"},
      {"uuid", Variant("123e4567-e89b-12d3-a456-426614174000"),
       "12 3E 45 67 E8 9B 12 D3 A4 56 42 66 14 17 40 00"},
      {"decimal", Variant("12.34"), "00 00 00 02 04 D2"},
      {"decimal", Variant(-1.5), "00 00 00 01 F1"},
      {"decimal", Variant(100), "00 00 00 00 64"},
      {"text", Variant("é"), "C3 A9"},
      {"varchar", Variant(12), "31 32"},
      {"blob", Variant("ab"), "61 62"},
      {"counter", Variant("x"), "78"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hex(valueToCqlBytes(c.type, c.value, UTF8)), c.bytes) << c.type << " " << c.value.asString();
}

TEST_F(CqlValues, ValueToBytesRefusesWhatDoesNotConvert) {
  // Refusal means an exception, not a rounded or cut value: 3000000000 is beyond a 32-bit int,
  // 3.5e38 is beyond the largest float, and a fraction is no bigint or varint. A timestamp of
  // blanks is refused too, although an empty int is accepted above. The comma in "1,5" is not
  // taken as a decimal point.
  const std::vector<std::pair<std::string, Variant>> cases = {
      {"int", Variant("abc")},    {"int", Variant("3000000000")}, {"bigint", Variant("1.5")},
      {"double", Variant("1,5")}, {"timestamp", Variant("  ")},   {"timestamp", Variant("yesterday")},
      {"uuid", Variant("12345")}, {"decimal", Variant("1.2.3")},
      {"varint", Variant("1.5")}, {"varint", Variant("12a")},      {"float", Variant("3.5e38")},
  };
  for (const auto& [type, value] : cases)
    EXPECT_THROW(valueToCqlBytes(type, value, UTF8), ECqlConversionError) << type << " " << value.asString();
}

TEST_F(CqlValues, TextsFollowTheConnectionEncoding) {
  // The euro sign is U+20AC, so its low byte AC comes first in this order.
  EXPECT_EQ(hex(valueToCqlBytes("text", Variant("é€"), TTextEncoding::UTF16LE)), "E9 00 AC 20");
  EXPECT_EQ(hex(valueToCqlBytes("text", Variant("é"), TTextEncoding::UTF16BE)), "00 E9");
  EXPECT_EQ(hex(valueToCqlBytes("text", Variant("é"), TTextEncoding::EightBit)), "E9");
  // In UTF-7 a plus sign opens an encoded run, so a literal one is written as "+-", the bytes 2B
  // 2D.
  EXPECT_EQ(hex(valueToCqlBytes("text", Variant("a+b"), TTextEncoding::UTF7)), "61 2B 2D 62");
  EXPECT_THROW(valueToCqlBytes("text", Variant("é"), TTextEncoding::ASCII), ETextEncodingError);
  // The 8-bit encoding has é but no euro sign. A character that cannot be encoded raises an error
  // and is not replaced.
  EXPECT_THROW(valueToCqlBytes("text", Variant("€"), TTextEncoding::EightBit), ETextEncodingError);
  // What is written reads back the same way.
  for (auto enc : {TTextEncoding::UTF8, TTextEncoding::UTF16LE, TTextEncoding::UTF16BE, TTextEncoding::UTF7})
    EXPECT_EQ(formatCqlValue("text", valueToCqlBytes("text", Variant("Grüße €"), enc), enc, false),
              "Grüße €");
}

TEST_F(CqlValues, DisplayTextsByType) {
  struct Case {
    std::string type, bytes;
    bool quote;
    std::string text;
  };
  // Display texts are for reading, so doubles get at least two decimals and are rounded to six.
  // The quote flag puts quotes around texts and timestamps but leaves an int bare. A timestamp at
  // midnight shows the date alone. A blob shows as text if its bytes are readable in the encoding:
  // C3 A9 is é, but a control byte or a lone FF turns the whole value into marked Base64. An
  // unknown type is shown as text, and no bytes give no text.
  const std::vector<Case> cases = {
      {"int", "00 00 00 01", false, "1"},
      {"bigint", "FF FF FF FF FF FF FF FE", false, "-2"},
      {"varint", "01 2C", false, "300"},
      {"varint", "01 00 00 00 00 00 00 00 00", false, "18446744073709551616"},
      {"varint", "FF 00 00 00 00 00 00 00 00", false, "-18446744073709551616"},
      {"double", "3F F8 00 00 00 00 00 00", false, "1.50"},
      {"double", "3F F3 C0 CA 2A 5B 1D 5D", false, "1.234568"},
      {"float", "3F C0 00 00", false, "1.50"},
      {"boolean", "01", false, "True"},
      {"boolean", "00", false, "False"},
      {"text", "78", false, "x"},
      {"text", "78", true, "'x'"},
      {"ascii", "78", true, "'x'"},
      {"int", "00 00 00 05", true, "5"},
      {"timestamp", "00 00 01 43 4B 19 87 E8", false, "2014-01-01 00:00:01"},
      {"timestamp", "00 00 01 43 4B 19 84 00", true, "'2014-01-01'"},
      {"uuid", "12 3E 45 67 E8 9B 12 D3 A4 56 42 66 14 17 40 00", false,
       "123e4567-e89b-12d3-a456-426614174000"},
      {"decimal", "00 00 00 02 04 D2", false, "12.34"},
      {"decimal", "00 00 00 03 F1", false, "-0.015"},
      // A negative scale: the text that gives the same scale back.
      {"decimal", "FF FF FF FB 01", false, "1E+5"},
      {"blob", "61 62", false, "ab"},
      {"blob", "61 01 62", false, "&base64;YQFi"},
      {"blob", "01 02", false, "&base64;AQI="},
      {"blob", "61 FF", false, "&base64;Yf8="},
      {"blob", "C3 A9", false, "é"},
      {"custom", "61", false, "a"},
      {"int", "", false, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(formatCqlValue(c.type, unhex(c.bytes), UTF8, c.quote), c.text) << c.type << " " << c.bytes;
}

// The first value reads as count 00 02, then key length 00 01 with 61 for "a", then value length
// 00 04 with the int 1, and the same again for "b" and 2. The 4-byte form has the same order with
// wider counts and lengths.
TEST_F(CqlValues, CollectionDisplayTexts) {
  // map<text, int> {a: 1, b: 2} in both widths.
  EXPECT_EQ(formatCqlMapValue(unhex("00 02 00 01 61 00 04 00 00 00 01 00 01 62 00 04 00 00 00 02"), "text",
                              "int", UTF8, 2),
            R"({ "a" : 1 , "b" : 2 })");
  EXPECT_EQ(
      formatCqlMapValue(unhex("00 00 00 01 00 00 00 01 61 00 00 00 04 00 00 00 01"), "text", "int", UTF8, 4),
      R"({ "a" : 1 })");
  // Text values keep every character (JSON escapes where needed); booleans
  // show as True/False.
  EXPECT_EQ(formatCqlMapValue(unhex("00 01 00 01 6B 00 04 69 74 27 73"), "text", "text", UTF8, 2),
            R"({ "k" : "it's" })");
  // The first element is three bytes, 61 22 62, whose quote has to be escaped; the apostrophe
  // stands as it is.
  EXPECT_EQ(formatCqlCollectionValue(unhex("00 02 00 03 61 22 62 00 01 27"), "list", "text", UTF8, 2),
            R"([ "a\"b" , "'" ])");
  EXPECT_EQ(formatCqlMapValue(unhex("00 01 00 01 6B 00 01 01"), "text", "boolean", UTF8, 2),
            R"({ "k" : True })");
  EXPECT_EQ(formatCqlCollectionValue(unhex("00 02 00 01 78 00 01 79"), "list", "text", UTF8, 2),
            R"([ "x" , "y" ])");
  // Lists and sets have the same bytes; the kind passed in decides between square brackets and
  // braces.
  EXPECT_EQ(
      formatCqlCollectionValue(unhex("00 02 00 04 00 00 00 01 00 04 00 00 00 02"), "set", "int", UTF8, 2),
      "{ 1 , 2 }");
  // Inside a collection a double is written as 1.5, not with the two decimals a single value gets.
  EXPECT_EQ(formatCqlCollectionValue(unhex("00 00 00 01 00 00 00 08 3F F8 00 00 00 00 00 00"), "list",
                                     "double", UTF8, 4),
            "[ 1.5 ]");
  // Empty, zero-count and malformed values (such as a value read with the
  // other generation's width) show nothing.
  EXPECT_EQ(formatCqlCollectionValue("", "list", "text", UTF8, 2), "");
  EXPECT_EQ(formatCqlCollectionValue(unhex("00 00"), "list", "text", UTF8, 2), "");
  // The count promises two elements but the bytes hold one, so nothing is shown rather than a
  // partial list.
  EXPECT_EQ(formatCqlCollectionValue(unhex("00 02 00 01 78"), "list", "text", UTF8, 2), "");
  // This is a 4-byte value read with width 2: its first two bytes give a count of 0 although more
  // bytes follow.
  EXPECT_EQ(formatCqlCollectionValue(unhex("00 00 00 01 00 00 00 01 78"), "list", "text", UTF8, 2), "");
}

TEST_F(CqlValues, ColumnTextOfARow) {
  ICqlRow row;
  auto add = [&](const std::string& name, const std::string& bytes) {
    cassandra::Column c;
    c.name = name;
    // Without bytes the value stays unset, which is how a null column looks, so the "empty" column
    // tests a null.
    if (!bytes.empty()) c.__set_value(unhex(bytes));
    row.columns.push_back(c);
  };
  add("Id", "00 00 00 07");
  add("tags", "00 01 00 01 78");
  add("attrs", "00 01 00 01 61 00 04 00 00 00 01");
  add("empty", "");
  // The column is found by name whatever its case, and the type text is just as tolerant. The type
  // also picks the brackets: the same "tags" bytes are shown once as a set and once as a list.
  EXPECT_EQ(getCqlColumnText(row, "ID", UTF8, "int", 2), "7");
  EXPECT_EQ(getCqlColumnText(row, "tags", UTF8, "set<text>", 2), R"({ "x" })");
  EXPECT_EQ(getCqlColumnText(row, "tags", UTF8, "List<Text>", 2), R"([ "x" ])");
  EXPECT_EQ(getCqlColumnText(row, "attrs", UTF8, "map<text, int>", 2), R"({ "a" : 1 })");
  EXPECT_EQ(getCqlColumnText(row, "empty", UTF8, "text", 2), "");
  // A column that the row does not have gives an empty text, the same as a null one.
  EXPECT_EQ(getCqlColumnText(row, "missing", UTF8, "text", 2), "");
}

TEST_F(CqlValues, MapAndSetBytes) {
  struct Case {
    std::string kind, keyType, valueType, text;
    int width;
    std::string bytes;
  };
  // Map keys are quoted in the text even when the key type is int, so "3" must become four bytes.
  // Booleans are taken with or without quotes. The brackets in "a[1]" belong to the string and
  // must not end the list. A set may be written in braces or in square brackets, and an empty text
  // is a collection with count 0. The long number in the text map keeps its 20 digits, hence the
  // length 00 14.
  const std::vector<Case> cases = {
      {"map", "text", "int", R"({"a": 1})", 2, "00 01 00 01 61 00 04 00 00 00 01"},
      {"map", "text", "int", R"({"a": 1})", 4, "00 00 00 01 00 00 00 01 61 00 00 00 04 00 00 00 01"},
      {"map", "int", "boolean", R"( {"3": "true", "4": false} )", 2,
       "00 02 00 04 00 00 00 03 00 01 01 00 04 00 00 00 04 00 01 00"},
      {"set", "", "text", R"(["a[1]","b"])", 2, "00 02 00 04 61 5B 31 5D 00 01 62"},
      {"set", "", "int", "{ 1 , 2 }", 2, "00 02 00 04 00 00 00 01 00 04 00 00 00 02"},
      {"list", "", "text", R"(["x"])", 4, "00 00 00 01 00 00 00 01 78"},
      {"list", "", "text", "", 2, "00 00"},
      // integers beyond 2^53 stay exact
      {"map", "text", "bigint", R"({"a": 1152921504606846977})", 2,
       "00 01 00 01 61 00 08 10 00 00 00 00 00 00 01"},
      {"map", "text", "text", R"({"a": 18446744073709551615})", 2,
       "00 01 00 01 61 00 14 31 38 34 34 36 37 34 34 30 37 33 37 30 39 35 35 31 36 31 35"},
      {"set", "", "bigint", "[-9007199254740993]", 2, "00 01 00 08 FF DF FF FF FF FF FF FF"},
  };
  for (const auto& c : cases) {
    // getSetData serves lists and sets alike, since their bytes do not differ; a map needs a key
    // type as well.
    const std::string bytes = c.kind == "map"
                                  ? getMapData(c.keyType, c.valueType, Variant(c.text), UTF8, c.width)
                                  : getSetData(c.valueType, Variant(c.text), UTF8, c.width);
    EXPECT_EQ(hex(bytes), c.bytes) << c.kind << " " << c.text;
  }
  // Null is written as an empty collection, a count of 0, just like the empty text.
  EXPECT_EQ(hex(getSetData("text", Variant::Null(), UTF8, 2)), "00 00");
  // Text that is no collection is refused, never written as an empty one.
  EXPECT_THROW(getMapData("text", "int", Variant("not json"), UTF8, 2), ECqlConversionError);
  // Valid JSON is not enough: an array has no keys, so it is refused as a map.
  EXPECT_THROW(getMapData("text", "int", Variant("[1]"), UTF8, 4), ECqlConversionError);
  EXPECT_THROW(getSetData("text", Variant("{ broken"), UTF8, 2), ECqlConversionError);
  // The texts the grids show read back: Booleans as True and False.
  EXPECT_EQ(hex(getMapData("text", "boolean", Variant(R"({ "k" : True , "l" : False })"), UTF8, 2)),
            "00 02 00 01 6B 00 01 01 00 01 6C 00 01 00");
  // A 2-byte length cannot carry more than 65535 bytes: refused, not cut.
  EXPECT_THROW(
      getSetData("text", Variant(std::string("[\"").append(std::string(70000, 'x')) + "\"]"), UTF8, 2),
      ECqlConversionError);
}

// Numbers inside collections keep every digit (the text is read back when a
// collection is written).
TEST_F(CqlValues, CollectionNumbersKeepEveryDigit) {
  // map<text, bigint> {big: 9007199254740993}
  EXPECT_EQ(formatCqlMapValue(unhex("00 01 00 03 62 69 67 00 08 00 20 00 00 00 00 00 01"), "text", "bigint", UTF8, 2),
            R"({ "big" : 9007199254740993 })");
  // list<double> [0.1, 5E-324]
  EXPECT_EQ(formatCqlCollectionValue(
                unhex("00 02 00 08 3F B9 99 99 99 99 99 9A 00 08 00 00 00 00 00 00 00 01"), "list", "double", UTF8, 2),
            "[ 0.1 , 5e-324 ]");
}

// Timestamps: the exact value a cell keeps, and the machine text the JSON
// files carry, read back into the same instant.
TEST_F(CqlValues, TimestampsKeepTheirMilliseconds) {
  struct Case {
    std::string bytes, text;
  };
  // The rows are instants that are easy to lose. The second lies before 1970, so its count of
  // milliseconds is negative. The last two fall in the hour skipped by the change to summer time
  // in the United States and in most of Europe; a conversion through local time could move them,
  // so the text must be treated as UTC.
  for (const Case& c : std::vector<Case>{
           {"00 00 01 90 6E 2A 8A FA", "2024-07-01 12:00:00.250"},
           {"FF FF FD FD AE 01 DC 01", "1900-01-01 00:00:00.001"},
           {"00 00 01 8E 26 32 15 3A", "2024-03-10 02:30:00.250"},
           {"00 00 01 8E 92 57 A2 34", "2024-03-31 02:30:00.500"},
       }) {
    const Variant v = exactCqlValue("timestamp", unhex(c.bytes));
    ASSERT_TRUE(v.isDateTime()) << c.text;
    EXPECT_EQ(cqlTimestampText(v.rawDouble()), c.text);
    // Two ways back are checked: from the exact value and, on the next line, from its text. Both
    // must restore the same milliseconds, including the fraction that the regional display format
    // leaves out.
    EXPECT_EQ(hex(valueToCqlBytes("timestamp", v, UTF8)), c.bytes) << c.text;
    EXPECT_EQ(hex(valueToCqlBytes("timestamp", Variant(c.text), UTF8)), c.bytes) << c.text;
  }
  // These texts keep the digits needed to restore the number, unlike the display text, which stops
  // at six decimals.
  EXPECT_EQ(cqlExactNumberText(exactCqlValue("double", unhex("40 09 21 FB 53 C8 D4 F1"))), "3.14159265");
  EXPECT_EQ(cqlExactNumberText(exactCqlValue("float", unhex("7F 7F FF FF"))), "3.4028235e+38");
  // An int has no separate exact value, and the result is empty; its display text already holds
  // all its digits.
  EXPECT_TRUE(exactCqlValue("int", unhex("00 00 00 01")).isEmpty());
}

// One rule for "&base64;" text wherever the windows read a value, key or
// qualifier back: the marker in any letter case, then strict Base64.
TEST(BinaryMarker, StrictBase64AfterTheMarkerAnyOtherTextAsItsBytes) {
  struct Case {
    std::string text;
    std::string bytes;  // "!" for a refusal
  };
  // The marker counts just at the very start, so a blank or a letter before it makes the text
  // plain. "QQ==" decodes to one byte: Q is 010000, and two of them give 01000001, the letter A,
  // with four zero bits over. In "QR==" those four bits are 0001, so it is refused although a
  // lenient decoder would give A as well. Line breaks inside the Base64 are skipped, and the
  // marker alone means no bytes.
  for (const Case& c : std::vector<Case>{
           {"&base64;QQ==", "A"},
           {"&BASE64;QQ==", "A"},
           {"&Base64;AP8=", std::string("\0\xff", 2)},
           {"&base64;", ""},
           {"&base64;QUJD\r\nREVG", "ABCDEF"},  // line breaks of the 76-character lines
           {"&base64;hello world!", "!"},
           {"&base64;QQ", "!"},     // no padding
           {"&base64;QR==", "!"},   // bits left over
           {"&base64;Q=Q=", "!"},   // padding inside
           {"&base64;QQ===", "!"},  // too much padding
           {"x&base64;QQ==", "x&base64;QQ=="},
           {" &base64;QQ==", " &base64;QQ=="},
           {"plain", "plain"},
       }) {
    if (c.bytes == "!") {
      EXPECT_THROW(markedTextBytes(c.text, TTextEncoding::UTF8), ETextEncodingError) << c.text;
      // Writing a blob must follow the same rule as markedTextBytes, so both are held to the same
      // expectation, in this branch and in the other.
      EXPECT_THROW(valueToCqlBytes("blob", Variant(c.text), TTextEncoding::UTF8), ETextEncodingError)
          << c.text;
    } else {
      EXPECT_EQ(markedTextBytes(c.text, TTextEncoding::UTF8), c.bytes) << c.text;
      EXPECT_EQ(valueToCqlBytes("blob", Variant(c.text), TTextEncoding::UTF8), c.bytes) << c.text;
    }
  }
  // A text column keeps the text as it stands.
  EXPECT_EQ(valueToCqlBytes("text", Variant("&base64;QQ=="), TTextEncoding::UTF8), "&base64;QQ==");
  // A stored blob or name that itself starts with the marker is shown by its
  // bytes, which read back as those bytes.
  for (const std::string bytes : {"&base64;QQ==", "&BASE64;QQ==", "&base64;hello world!"}) {
    // Shown as it stands, such a value would be decoded on the way back and "&base64;QQ==" would
    // turn into "A". Encoding the whole value, marker included, avoids that. It holds for the
    // third text too, which could not be decoded at all.
    const std::string shown = formatCqlValue("blob", bytes, TTextEncoding::UTF8, false);
    EXPECT_EQ(shown, binaryMarkerText(bytes));
    EXPECT_EQ(markedTextBytes(shown, TTextEncoding::UTF8), bytes);
    // HBase names go through their own pair of functions and must keep the same promise.
    EXPECT_EQ(hbaseNameBytes(hbaseNameText(bytes, TTextEncoding::UTF8, true), TTextEncoding::UTF8), bytes);
  }
}

// Inside collections every element reads back as its bytes: binary
// elements, -0.0, the float edges, NaN and the infinities, instants before
// 1899-12-30, collections inside collections, decimals and varints.
TEST_F(CqlValues, CollectionElementsReadBackAsTheirBytes) {
  struct Case {
    std::string type;
    std::string bytes;  // hex of the value (2-byte counts and lengths)
    std::string text;
  };
  // NaN and the infinities are quoted because JSON has no numbers for them, and -0.0 keeps its
  // sign. The blob of 12 bytes (00 0C) is itself marked text, so it is encoded once more. Nested
  // collections appear in square brackets even when they are sets, as the 7 in the map shows;
  // braces are used for the outermost set. The decimal 1.50 is scale 2 and 150, stored as 00 96
  // because 96 alone would be negative, and its last zero must survive.
  for (const Case& c : std::vector<Case>{
           {"list<blob>", "00 02 00 02 00 FF 00 01 41", R"([ "&base64;AP8=" , "A" ])"},
           {"list<blob>", "00 01 00 0C 26 62 61 73 65 36 34 3B 51 51 3D 3D",
            R"([ "&base64;JmJhc2U2NDtRUT09" ])"},
           {"map<text, blob>", "00 02 00 01 61 00 03 00 FF 80 00 01 62 00 00",
            R"({ "a" : "&base64;AP+A" , "b" : "" })"},
           {"list<double>", "00 02 00 08 80 00 00 00 00 00 00 00 00 08 3F F8 00 00 00 00 00 00",
            "[ -0.0 , 1.5 ]"},
           {"set<double>", "00 01 00 08 7F F8 00 00 00 00 00 00", R"({ "NaN" })"},
           {"list<float>", "00 03 00 04 7F 7F FF FF 00 04 7F 80 00 00 00 04 FF 80 00 00",
            R"([ 3.4028235e+38 , "Infinity" , "-Infinity" ])"},
           {"set<timestamp>", "00 01 00 08 FF FF FB 36 6A 4C 8C D5", R"({ "1803-03-13 20:24:56.789" })"},
           {"set<timestamp>", "00 01 00 08 00 00 E6 77 D2 1F DB FF", R"({ "9999-12-31 23:59:59.999" })"},
           {"list<frozen<list<int>>>", "00 02 00 0E 00 02 00 04 00 00 00 01 00 04 00 00 00 02 00 02 00 00",
            "[ [ 1 , 2 ] , [] ]"},
           {"map<text, frozen<set<int>>>", "00 01 00 01 61 00 08 00 01 00 04 00 00 00 07",
            R"({ "a" : [ 7 ] })"},
           // Decimals keep their scale and digits, varints every digit.
           {"list<decimal>",
            "00 02 00 06 00 00 00 02 00 96 00 11 00 00 00 1E F3 60 D3 63 2F B9 8B 12 15 BF FF FF FF",
            "[ 1.50 , -1.000000000000000000000000000001 ]"},
           {"set<varint>", "00 02 00 11 03 A0 C9 20 75 C0 DB F3 B8 AC BC 5F 96 CE 3F 0A D2 00 01 07",
            "{ 1234567890123456789012345678901234567890 , 7 }"},
           {"map<text, decimal>", "00 01 00 01 61 00 05 00 00 00 02 0A", R"({ "a" : 0.10 })"},
           {"list<frozen<list<decimal>>>", "00 01 00 0A 00 01 00 06 00 00 00 02 01 2C", "[ [ 3.00 ] ]"},
       }) {
    const std::string bytes = unhex(c.bytes);
    cassandra::Column column;
    column.__set_value(bytes);
    // The column function takes the full type text and finds the kind and the element types
    // itself; the writing side below needs them taken apart.
    const std::string text = formatCqlColumnText(column, UTF8, c.type, 2);
    EXPECT_EQ(text, c.text) << c.type;
    const std::string kind = cqlCollectionKind(c.type);
    std::string key, value;
    // This runs for lists and sets as well, but key and value are used just for maps.
    parseMapKeyValueTypes(c.type, key, value);
    const std::string back = kind == "map"
                                 ? getMapData(key, value, Variant(text), UTF8, 2)
                                 : getSetData(parseCollectionElementType(c.type), Variant(text), UTF8, 2);
    // Comparing the bytes, and not a second text, also catches a change the display would hide,
    // such as a lost scale or sign.
    EXPECT_EQ(hex(back), hex(bytes)) << c.type << " " << text;
  }
}

TEST(CqlTypeNames, NestedAndFrozenTypes) {
  // The frozen wrapper is dropped from the element type, so the result can be passed on as a
  // collection type of its own.
  EXPECT_EQ(parseCollectionElementType("list<frozen<list<int>>>"), "list<int>");
  EXPECT_EQ(cqlCollectionKind("frozen<map<text, int>>"), "map");
  // The outermost collection decides: the map inside this list does not count, while a frozen
  // wrapper around the whole type is looked through. A type that is no collection gives an empty
  // text.
  EXPECT_EQ(cqlCollectionKind("list<frozen<map<text, int>>>"), "list");
  EXPECT_EQ(cqlCollectionKind("blob"), "");
  std::string key, value;
  // The type holds two commas, and the split must happen at the outer one; cutting at the last
  // would tear the inner map apart.
  parseMapKeyValueTypes("map<text, frozen<map<int, text>>>", key, value);
  EXPECT_EQ(key, "text");
  EXPECT_EQ(value, "map<int, text>");
  EXPECT_EQ(validatorToCqlType("org.apache.cassandra.db.marshal.ListType(org.apache.cassandra.db.marshal."
                               "FrozenType(org.apache.cassandra.db.marshal.ListType(org.apache.cassandra.db."
                               "marshal.Int32Type)))"),
            "list<list<int>>");
  // The set class sits inside the parentheses of the map class, so the translation has to follow
  // the nesting and not stop at the first closing parenthesis.
  EXPECT_EQ(validatorToCqlType(
                "org.apache.cassandra.db.marshal.MapType(org.apache.cassandra.db.marshal.UTF8Type,"
                "org.apache.cassandra.db.marshal.SetType(org.apache.cassandra.db.marshal.LongType))"),
            "map<text,set<bigint>>");
}
