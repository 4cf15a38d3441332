/*
 * Checks the JSON text that BSON documents, arrays and values turn into, in a compact form and in
 * a readable one with CRLF line ends and four blanks per level. The fixture sets a regional format
 * with a decimal comma and day-first dates; the expected dates follow it, the numbers must not.
 * The document tests compare whole texts, so a single changed blank or line end fails them. The
 * last test passes raw text to the reindenting routine and needs no fixture.
 */
#include <gtest/gtest.h>

#include "access/bson/BSONTypes.h"
#include "access/bson/JsonWriter.h"
#include "access/bson/RegionalFormat.h"

namespace {

// The regional format is global state, so saved_ is filled before the new format is set and put
// back after each test. Otherwise later tests would see the comma and the day-first dates.
class JsonWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = regionalFormat();
    // A comma as decimal separator: JSON numbers must not follow it.
    setRegionalFormat({"dd/MM/yyyy", "HH:mm:ss", ','});
  }
  void TearDown() override { setRegionalFormat(saved_); }
  RegionalFormat saved_;
};

IBSONBinary binaryOf(const std::string& bytes) {
  IBSONBinary bin = TBSONBinary::Create();
  bin->GetStream().WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bin;
}

TEST_F(JsonWriterTest, SimpleDocumentCompactAndReadable) {
  IBSONObject doc = TBSONObject::Create();
  doc->Put("a", "x")->Put("n", 5);
  EXPECT_EQ(doc->AsJson(), "{\"a\" : \"x\", \"n\" : 5}");
  EXPECT_EQ(doc->AsJsonReadable(), "{\r\n    \"a\": \"x\",\r\n    \"n\": 5\r\n}");
  EXPECT_EQ(TBSONObject::Create()->AsJson(), "{}");
  // Even an empty object gets its line break and indent, so a line of four blanks stands between
  // the braces.
  EXPECT_EQ(TBSONObject::Create()->AsJsonReadable(), "{\r\n    \r\n}");
  EXPECT_EQ(TJsonWriter::ToJson(doc), doc->AsJson());
  EXPECT_EQ(TJsonWriter::ToJsonReadable(doc), doc->AsJsonReadable());
}

TEST_F(JsonWriterTest, EveryValueKindNested) {
  IBSONObject inner = TBSONObject::Create();
  inner->Put("deep", TBSONArray::NewFromValues({1, "two", Variant::Null()}));
  IBSONObject scope = TBSONObject::NewFrom("s", 1);
  IBSONObject doc = TBSONObject::Create();
  doc->Put("_id", TBSONObjectId::NewFromOID("507f1f77bcf86cd799439011"))
      ->Put("null", Variant::Null())
      ->Put("yes", true)
      ->Put("no", false)
      ->Put("int", -7)
      ->Put("long", int64_t{-5000000000})
      ->Put("pi", 3.14159)
      ->Put("tiny", 0.001)
      ->Put("when", Variant::fromDateTime(encodeDateTime(2021, 3, 4, 5, 6, 7)))
      ->Put("day", Variant::fromDateTime(encodeDateTime(2021, 3, 4)))
      ->Put("text", "say \"hi\" \\ back\r\nnext")
      ->Put("inner", inner)
      ->Put("list", TBSONArray::NewFromValues({TBSONObject::NewFrom("k", "v"), 2.5}))
      ->Put("ref", TBSONDBRef::NewFrom("", "people", TBSONObjectId::NewFromOID("000000000000000000000001")))
      ->Put("bin", binaryOf("abc"))
      ->Put("sym", TBSONSymbol::NewFrom("symbol"))
      ->Put("code", TBSONCode::NewFrom("function(){}"))
      ->Put("scoped", TBSONCode_W_Scope::NewFrom("x = s", scope))
      ->Put("ts", TBSONTimeStamp::NewFrom(86400, 7))
      ->Put("re", TBSONRegEx::NewFrom("^a.*b$", "i"))
      ->Put("min", "MinKey")
      ->Put("other", std::make_shared<TInterfacedObject>());
  // Some kinds keep only part of their value: the reference gives database, dot and collection
  // without the id, the scoped code drops its scope, the expression its options. The timestamp
  // counts 86400 seconds, one day after 1 January 1970, hence 02/01/1970, and its 7 does not show.
  // A midnight time is left off, so "day" is the date alone. Quotes turn into an entity, while the
  // backslash and the line break pass unchanged.
  const std::string compact =
      "{\"_id\" : \"507f1f77bcf86cd799439011\", \"null\" : null, \"yes\" : true, \"no\" : false, "
      "\"int\" : -7, \"long\" : -5000000000, \"pi\" : 3.14, \"tiny\" : 0.00, "
      "\"when\" : \"04/03/2021 05:06:07\", \"day\" : \"04/03/2021\", "
      "\"text\" : \"say &quot;hi&quot; \\ back\r\nnext\", "
      "\"inner\" : {\"deep\" : [1, \"two\", null]}, \"list\" : [{\"k\" : \"v\"}, 2.50], "
      "\"ref\" : \".people\", \"bin\" : \"&base64;YWJj\", \"sym\" : \"symbol\", \"code\" : \"function(){}\", "
      "\"scoped\" : \"x = s\", \"ts\" : \"02/01/1970\", \"re\" : \"^a.*b$\", \"min\" : \"MinKey\", "
      "\"other\" : \"\"}";
  EXPECT_EQ(doc->AsJson(), compact);
  const std::string readable =
      "{\r\n"
      "    \"_id\": \"507f1f77bcf86cd799439011\",\r\n"
      "    \"null\": null,\r\n"
      "    \"yes\": true,\r\n"
      "    \"no\": false,\r\n"
      "    \"int\": -7,\r\n"
      "    \"long\": -5000000000,\r\n"
      "    \"pi\": 3.14,\r\n"
      "    \"tiny\": 0.00,\r\n"
      "    \"when\": \"04/03/2021 05:06:07\",\r\n"
      "    \"day\": \"04/03/2021\",\r\n"
      "    \"text\": \"say &quot;hi&quot; \\ back\r\nnext\",\r\n"
      "    \"inner\": {\r\n"
      "        \"deep\": [\r\n"
      "            1,\r\n"
      "            \"two\",\r\n"
      "            null\r\n"
      "        ]\r\n"
      "    },\r\n"
      "    \"list\": [\r\n"
      "        {\r\n"
      "            \"k\": \"v\"\r\n"
      "        },\r\n"
      "        2.50\r\n"
      "    ],\r\n"
      "    \"ref\": \".people\",\r\n"
      "    \"bin\": \"&base64;YWJj\",\r\n"
      "    \"sym\": \"symbol\",\r\n"
      "    \"code\": \"function(){}\",\r\n"
      "    \"scoped\": \"x = s\",\r\n"
      "    \"ts\": \"02/01/1970\",\r\n"
      "    \"re\": \"^a.*b$\",\r\n"
      "    \"min\": \"MinKey\",\r\n"
      "    \"other\": \"\"\r\n"
      "}";
  EXPECT_EQ(doc->AsJsonReadable(), readable);
  // An array handed over as a document is written as an array.
  EXPECT_EQ(TJsonWriter::ToJson(TBSONArray::NewFromValues({1, 2})), "[1, 2]");
}

TEST_F(JsonWriterTest, FloatsHaveTwoDecimalsWhateverTheLocale) {
  // Halves round away from zero: 0.125 is exact in binary and gives 0.13. Other values go by what
  // the double holds: 1.005 is stored slightly below and gives 1.00, 99.995 slightly above and
  // carries to 100.00. A negative value that rounds to zero loses its sign, and 1e20 is written
  // out without an exponent.
  struct Case {
    double value;
    const char* text;
  } cases[] = {{3.14159, "3.14"},
               {0.001, "0.00"},
               {-0.001, "0.00"},
               {2.5, "2.50"},
               {-2.5, "-2.50"},
               {0.125, "0.13"},
               {-0.125, "-0.13"},
               {0.375, "0.38"},
               {1.005, "1.00"},
               {99.995, "100.00"},
               {9.875, "9.88"},
               {1234567.891, "1234567.89"},
               {1e20, "100000000000000000000.00"}};
  for (const Case& c : cases) EXPECT_EQ(detail::formatTwoDecimals(c.value), c.text) << c.value;
  EXPECT_EQ(TBSONObject::NewFrom("f", 1e20)->AsJson(), "{\"f\" : 100000000000000000000.00}");
}

TEST_F(JsonWriterTest, BinaryBase64BreaksLinesAfter76Characters) {
  // 57 bytes are 19 groups of three and give 76 characters, exactly one full line; the break is
  // written although nothing follows. 60 bytes give 80 characters, so four go to the second line.
  std::string bytes57(57, '\xff');
  EXPECT_EQ(TBSONObject::NewFrom("b", binaryOf(bytes57))->AsJson(),
            std::string("{\"b\" : \"&base64;").append(std::string(76, '/')) + "\r\n\"}");
  std::string bytes60(60, '\0');
  EXPECT_EQ(TBSONObject::NewFrom("b", binaryOf(bytes60))->AsJson(),
            std::string("{\"b\" : \"&base64;").append(std::string(76, 'A')) + "\r\nAAAA\"}");
  // The whole stream, whatever its position.
  IBSONBinary bin = binaryOf("abc");
  bin->GetStream().SetPosition(2);
  EXPECT_EQ(TBSONObject::NewFrom("b", bin)->AsJson(), "{\"b\" : \"&base64;YWJj\"}");
  EXPECT_EQ(TBSONObject::NewFrom("b", TBSONBinary::Create())->AsJson(), "{\"b\" : \"&base64;\"}");
}

TEST_F(JsonWriterTest, ReadableTextKeepsValuesThatEndInABackslash) {
  // The path ends in an unescaped backslash right before its closing quote. A scan that took this
  // pair for an escaped quote would stay inside the string, count the next quotes the wrong way
  // round and drop the blank in "two words".
  IBSONObject doc = TBSONObject::Create();
  doc->Put("path", "C:\\dir\\")->Put("words", "two words");
  EXPECT_EQ(doc->AsJsonReadable(), "{\r\n    \"path\": \"C:\\dir\\\",\r\n    \"words\": \"two words\"\r\n}");
}

TEST(BeautifierTest, ReindentsJsonText) {
  // Blanks outside strings are dropped and one is put after a colon, but a tab is kept, so the
  // second case shows a blank and then the tab. A closing brace with no open level gets a line
  // break and no indent.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"{\"a\":[1, 2]}", "{\r\n    \"a\": [\r\n        1,\r\n        2\r\n    ]\r\n}"},
      {"{ \"a b\" :\t1 }", "{\r\n    \"a b\": \t1\r\n}"},
      // Escapes inside strings: an escaped quote stays inside, an escaped
      // backslash does not swallow the closing quote.
      {"{\"q\":\"x\\\"y, z\"}", "{\r\n    \"q\": \"x\\\"y, z\"\r\n}"},
      {"{\"p\":\"c:\\\\\", \"w\":\"a b\"}", "{\r\n    \"p\": \"c:\\\\\",\r\n    \"w\": \"a b\"\r\n}"},
      // A text that starts with a quote is a string from its first character.
      {"\"a b, c\"", "\"a b, c\""},
      {"}", "\r\n}"},
  };
  for (const Case& c : cases) EXPECT_EQ(TJsonWriter::Beautifier(c.in), c.out) << c.in;
}

}  // namespace
