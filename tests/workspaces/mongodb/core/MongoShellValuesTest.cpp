// The shell's printed notation read back with the types the values are
// stored with.

#include <gtest/gtest.h>

#include "access/bson/BSONBinary.h"
#include "access/bson/BSONItem.h"
#include "access/bson/BSONObjectId.h"
#include "access/bson/BSONStream.h"
#include "access/bson/BSONTimeStamp.h"
#include "access/bson/MongoEncoder.h"
#include "workspaces/mongodb/core/MongoShellValues.h"

namespace {

// Encodes a document into memory and returns the raw bytes as a string, so that two documents can
// be compared with == and a difference in type shows even where the JSON text would be the same.
std::string bsonBytes(const IBSONObject& doc) {
  TBSONStream stream;
  IMongoEncoder encoder = TMongoEncoderFactory::DefaultEncoder();
  encoder->SetBuffer(&stream);
  encoder->Encode(doc);
  // The length is passed on purpose: BSON contains zero bytes, and a string built from the pointer
  // alone would end at the first one.
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.size()));
}

// The "_id" of a document printed by the shell, as the JSON text our writer
// gives its stored type ({"_id": ...} compact).
std::string idOf(const std::string& shell) {
  std::optional<std::vector<Variant>> values = readShellValues(shell);
  // Failures come back as marker texts instead of stopping the test, so the comparison in the
  // caller fails and shows what went wrong.
  if (!values || values->size() != 1) return "<unreadable>";
  IBSONObject doc = variantAs<TBSONObject>((*values)[0]);
  if (!doc || !doc->Find("_id")) return "<no _id>";
  // The value is put into a new document with "_id" alone, and the number of its type is added,
  // because the JSON text need not tell two types apart.
  return TBSONObject::NewFrom("_id", doc->Find("_id")->Value())->AsJson() +
         std::string(" ").append(std::to_string(static_cast<int>(doc->Find("_id")->ValueType())));
}

TEST(MongoShellValues, EveryShellFormGivesItsStoredType) {
  // The printed document and the value its "_id" must be read as.
  struct Case {
    const char* shell;
    Variant expected;
  };
  IBSONObject sub = TBSONObject::NewFrom("a", 1)->Put("b", "x");
  IBSONBinary uuid = TBSONBinary::CreateAnySubType(4);
  // These are the UUID's bytes in the order in which its text prints them: 73ffd264-44b3 and so
  // on, with no group reversed.
  const uint8_t u[16] = {0x73, 0xff, 0xd2, 0x64, 0x44, 0xb3, 0x4c, 0x69, 0x90, 0xe8, 0xe7, 0xd1, 0xdf, 0xc0, 0x35, 0xd4};
  uuid->GetStream().WriteBuffer(u, 16);
  IBSONBinary bin = TBSONBinary::CreateAnySubType(0);
  // "AQID" is the base64 form of these three bytes.
  const uint8_t b[3] = {1, 2, 3};
  bin->GetStream().WriteBuffer(b, 3);
  // fromDateTime() counts days, with 25569 for 1970-01-01, so 1600000000000 ms are divided by
  // 86400000 and shifted; -1000 ms is the last second of 1969. storedDateTime() takes the
  // milliseconds themselves. 9007199254740993 is 2^53 + 1, which a double cannot hold, so reading
  // it through one would give ...992. A bare 3 is an int and 2.5 a double.
  const Case cases[] = {
      {R"({ "_id" : ObjectId("5f0000000000000000000001") })", Variant(TBSONObjectId::NewFromOID("5f0000000000000000000001"))},
      {R"({ "_id" : "0123456789abcdef01234567" })", Variant("0123456789abcdef01234567")},
      {R"({ "_id" : ISODate("2020-09-13T12:26:40Z") })", Variant::fromDateTime(1600000000000.0 / 86400000.0 + 25569)},
      {R"({ "_id" : ISODate("2020-09-13T12:26:40.123Z") })", Variant::fromDateTime(1600000000123.0 / 86400000.0 + 25569)},
      {R"({ "_id" : ISODate("1969-12-31T23:59:59Z") })", Variant::fromDateTime(-1000.0 / 86400000.0 + 25569)},
      {R"({ "_id" : NumberLong("9007199254740993") })", Variant(static_cast<long long>(9007199254740993LL))},
      {R"({ "_id" : NumberLong(2) })", Variant(static_cast<long long>(2))},
      {R"({ "_id" : NumberInt(7) })", Variant(7)},
      {R"({ "_id" : 3 })", Variant(3)},
      {R"({ "_id" : 2.5 })", Variant::storedDouble(2.5)},
      {R"({ "_id" : UUID("73ffd264-44b3-4c69-90e8-e7d1dfc035d4") })", Variant(uuid)},
      {R"({ "_id" : BinData(0,"AQID") })", Variant(bin)},
      {R"({ "_id" : Timestamp(1600000000, 7) })", Variant(TBSONTimeStamp::NewFrom(1600000000, 7))},
      {R"({ "_id" : { "a" : 1, "b" : "x" } })", Variant(sub)},
      {R"({ "_id" : "dir/a b \u00fc\u20ac" })", Variant("dir/a b ü€")},
      // A text that the rules for typed text would read as a GUID stays a text.
      {R"({ "_id" : "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}" })",
       Variant::storedText("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}")},
      {R"({ "_id" : "MinKey" })", Variant::storedText("MinKey")},
      // Dates to the millisecond, past year 9999 and before year 1.
      {R"({ "_id" : ISODate("223791-03-03T12:26:40.001Z") })", Variant::storedDateTime(7000000000000001)},
      {R"({ "_id" : ISODate("10000-01-01T00:00:00Z") })", Variant::storedDateTime(253402300800000)},
      {R"({ "_id" : ISODate("00-1-12-31T23:59:59.999Z") })", Variant::storedDateTime(-62167219200001)},
      {R"({ "_id" : ISODate("0000-01-01T00:00:00Z") })", Variant::storedDateTime(-62167219200000)},
  };
  for (const Case& c : cases) {
    // Names the case in the message of whichever check fails inside the loop.
    SCOPED_TRACE(c.shell);
    // Built the same way as the result of idOf(), JSON text first and type number after it, so the
    // two strings can be compared directly.
    const std::string expected = TBSONObject::NewFrom("_id", c.expected)->AsJson() +
                                 std::string(" ").append(std::to_string(static_cast<int>(
                                     TBSONObject::NewFrom("_id", c.expected)->Find("_id")->ValueType())));
    EXPECT_EQ(idOf(c.shell), expected);
    // Stored bytes: the document encodes as the stored one does.
    std::optional<std::vector<Variant>> values = readShellValues(c.shell);
    // Stops before an empty optional is read. The cases after this one are then not run.
    ASSERT_TRUE(values);
    EXPECT_EQ(bsonBytes(variantAs<TBSONObject>((*values)[0])), bsonBytes(TBSONObject::NewFrom("_id", c.expected)));
  }
}

// A printed list gives one value per element and a single document gives one value. The refused
// texts are an unclosed brace, something left over after the document, 4294967296 (2^32, too big
// for a 32-bit int) and an ObjectId of two hex digits instead of 24. They give an empty optional,
// not a partial result.
TEST(MongoShellValues, ListsAndRefusals) {
  std::optional<std::vector<Variant>> list = readShellValues(R"([ { "_id" : 1 }, { "_id" : 2, "s" : [ ] } ])");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 2u);
  // A decimal is read as its Extended JSON document, digits as printed.
  std::optional<std::vector<Variant>> decimal = readShellValues(R"({ "_id" : 1, "d" : NumberDecimal("1.10") })");
  ASSERT_TRUE(decimal);
  // The digits stay a string, so the last zero of "1.10" survives; as a number it would be lost.
  EXPECT_EQ(variantAs<TBSONObject>((*decimal)[0])->Find("d")->GetAsBSONObject()->AsJson(),
            TBSONObject::NewFrom("$numberDecimal", "1.10")->AsJson());
  // Text that is not the notation is unreadable.
  for (const char* text : {R"({ "_id" : 1 )", R"({ "_id" : 1 } trailing)",
                           R"({ "_id" : NumberInt(4294967296) })", R"({ "_id" : ObjectId("12") })"})
    EXPECT_FALSE(readShellValues(text)) << text;
}

}  // namespace
