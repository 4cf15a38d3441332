/*
 * Exercises the BSON encoder, the decoder and the stream they share by comparing whole documents
 * as hex text. Most tests build a document with the object model, encode it through encodeHex and
 * compare it with fixed bytes, or go the other way through decodeHex and then encode the result
 * again, so that a loss in either direction shows as a text difference. Other tests write elements
 * straight into a TBSONStream to get inputs the model would not produce, such as repeated names or
 * broken lengths. A stream has one position for reading and writing, so it must be set back to 0
 * between filling and decoding. Refusals are checked by exception class and, in some cases, by
 * exact message.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "access/bson/BSONStream.h"
#include "access/bson/BSONTypes.h"
#include "access/bson/MongoDecoder.h"
#include "access/bson/MongoEncoder.h"
#include "access/bson/MongoUtils.h"

namespace {

// Walks the memory from offset 0 to size() and ignores the stream's position, so it can be called
// right after writing without a rewind. The high half of a byte comes first: 0x2e gives "2e".
// Digits are lower case, which the expected strings have to match.
std::string toHex(const TMemoryStream& s) {
  static const char d[] = "0123456789abcdef";
  std::string out;
  for (int64_t i = 0; i < s.size(); ++i) {
    out += d[s.Memory()[i] >> 4];
    out += d[s.Memory()[i] & 0xF];
  }
  return out;
}

// Takes two digits at a time and drops an odd last one. A pair that does not start with a hex
// digit makes std::stoi throw. The rewind at the end is what lets the caller read at once, because
// writing leaves the position behind the last byte.
void fromHex(TBSONStream& s, const std::string& hex) {
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    s.WriteByte(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  s.SetPosition(0);
}

// Uses a new stream and a new encoder for each call, so no bytes or position carry over between
// documents. An encoder refusal passes through to the caller as an exception.
std::string encodeHex(const IBSONObject& doc) {
  TBSONStream stream;
  IMongoEncoder encoder = TMongoEncoderFactory::DefaultEncoder();
  encoder->SetBuffer(&stream);
  encoder->Encode(doc);
  return toHex(stream);
}

// Besides decoding, checks that the decoder stopped exactly at the end of the input, so trailing
// bytes fail the test even when the document looks right. If Decode throws, that check is never
// reached, which the test of malformed buffers relies on.
IBSONObject decodeHex(const std::string& hex) {
  TBSONStream stream;
  fromHex(stream, hex);
  IBSONObject doc = TMongoDecoderFactory::DefaultDecoder()->Decode(stream);
  EXPECT_EQ(stream.position(), stream.size());
  return doc;
}

// The length comes from the std::string, not from a terminator. A literal passed here is cut at
// its first zero byte during conversion, so data containing zeros needs a string built with an
// explicit length.
IBSONBinary binaryOf(const std::string& bytes, int subtype = 0) {
  IBSONBinary bin = TBSONBinary::Create(subtype);
  bin->GetStream().WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bin;
}

// Golden bytes of a document holding every value kind the codec writes,
// element by element.
const char* const kEveryKind[][2] = {
    {"d 2.5", "0164000000000000000440"},
    {"s \"hi\"", "02730003000000686900"},
    {"o {x: null}", "036f00080000000a780000"},
    {"a [true]", "046100090000000830000100"},
    {"b binary 01 02", "05620002000000000102"},
    {"o2 old binary ff", "056f3200050000000201000000ff"},
    {"i ObjectId", "076900507f1f77bcf86cd799439011"},
    {"t false", "08740000"},
    {"dt 1970-01-01 12:00", "09647400002e930200000000"},
    {"n null", "0a6e00"},
    {"r /^a/im", "0b72005e6100696d00"},
    {"c code", "0d63000400000078282900"},
    {"sy symbol", "0e737900020000005300"},
    {"cs code with scope", "0f637300160000000200000066000c0000001076000100000000"},
    {"i32 7", "106933320007000000"},
    {"ts time 1 inc 2", "117473000200000001000000"},
    {"i64 -2", "1269363400feffffffffffffff"},
    {"mx MaxKey", "7f6d7800"},
    {"mn MinKey", "ff6d6e00"},
    {"g GUID as UUID", "056700100000000333221100554477668899aabbccddeeff"},
    {"$WHERE as code", "0d2457484552450007000000746869732e6100"},
};

// The Put order must follow kEveryKind, since the golden bytes are those elements joined in
// sequence. Several values go in as plain text and come out as other kinds: "MaxKey", "MinKey",
// the GUID in braces and the "$WHERE" text. The date 25569.5 is half a day after 1970-01-01, that
// is 43200000 ms or 0x02932e00, stored low byte first. The regular expression options go in as
// "mi" and are written as "im".
IBSONObject everyKind() {
  IBSONObject doc = TBSONObject::Create();
  doc->Put("d", 2.5)
      ->Put("s", "hi")
      ->Put("o", TBSONObject::NewFrom("x", Variant::Null()))
      ->Put("a", TBSONArray::NewFrom(true))
      ->Put("b", binaryOf("\x01\x02"))
      ->Put("o2", binaryOf("\xff", 2))
      ->Put("i", TBSONObjectId::NewFromOID("507f1f77bcf86cd799439011"))
      ->Put("t", false)
      ->Put("dt", Variant::fromDateTime(25569.5))
      ->Put("n", Variant::Null())
      ->Put("r", TBSONRegEx::NewFrom("^a", "mi"))
      ->Put("c", TBSONCode::NewFrom("x()"))
      ->Put("sy", TBSONSymbol::NewFrom("S"))
      ->Put("cs", TBSONCode_W_Scope::NewFrom("f", TBSONObject::NewFrom("v", 1)))
      ->Put("i32", 7)
      ->Put("ts", TBSONTimeStamp::NewFrom(1, 2))
      ->Put("i64", int64_t{-2})
      ->Put("mx", "MaxKey")
      ->Put("mn", "MinKey")
      ->Put("g", "{00112233-4455-6677-8899-aabbccddeeff}")
      ->Put("$WHERE", "this.a")
      ->Put("_TransientFields", "never written");
  return doc;
}

// Joins the table into one document and compares it both ways. A new kind needs a table row, a Put
// in everyKind, a new length prefix and a new count below.
TEST(CodecTest, EveryValueKindAgainstGoldenBytes) {
  std::string body;
  for (const auto& element : kEveryKind) body += element[1];
  // The prefix is the document's total size, low byte first: 4 bytes of length, 243 bytes of
  // elements and the closing zero make 248, or 0xf8.
  const std::string golden = "f8000000" + body + "00";
  // Catches a table edit that forgot the length prefix before the comparison below fails with two
  // long hex strings.
  ASSERT_EQ(golden.size() / 2, 0xf8u);
  EXPECT_EQ(encodeHex(everyKind()), golden);

  // Read back, then written again: the same bytes.
  IBSONObject back = decodeHex(golden);
  EXPECT_EQ(encodeHex(back), golden);
  // everyKind puts 22 members, but "_TransientFields" is not written, so 21 come back.
  EXPECT_EQ(back->Count(), 21);
  EXPECT_EQ(back->Find("d")->ValueType(), bvtDouble);
  EXPECT_EQ(back->Find("s")->GetAsString(), "hi");
  EXPECT_EQ(back->Find("o")->GetAsBSONObject()->Find("x")->ValueType(), bvtNull);
  EXPECT_TRUE(back->Find("a")->GetAsBSONArray()->GetItem(0)->GetAsBoolean());
  EXPECT_EQ(back->Find("o2")->GetAsBSONBinary()->GetSubType(), 2);
  EXPECT_EQ(back->Find("o2")->GetAsBSONBinary()->GetSize(), 1);
  // An id that came from stored bytes must not count as newly generated.
  EXPECT_FALSE(back->Find("i")->GetAsObjectId()->IsNew());
  EXPECT_DOUBLE_EQ(back->Find("dt")->GetAsDateTime(), 25569.5);
  EXPECT_EQ(back->Find("r")->GetAsBSONRegEx()->GetOptions(), "im");
  EXPECT_EQ(back->Find("cs")->GetAsBSONCode_W_Scope()->GetScope()->Find("v")->GetAsInteger(), 1);
  EXPECT_EQ(back->Find("i32")->ValueType(), bvtInteger);
  EXPECT_EQ(back->Find("ts")->GetAsBSONTimeStamp()->GetTime(), 1u);
  EXPECT_EQ(back->Find("ts")->GetAsBSONTimeStamp()->GetInc(), 2u);
  // The value -2 would fit in 32 bits; it must still come back as the 64-bit type it was stored
  // with.
  EXPECT_EQ(back->Find("i64")->ValueType(), bvtInt64);
  EXPECT_TRUE(back->Find("mx")->IsMaxKey());
  EXPECT_TRUE(back->Find("mn")->IsMinKey());
  // The binary holds the first three GUID groups with their bytes reversed (33221100 5544 7766).
  // Reading turns them back and shows the text with braces and upper case letters, although it was
  // put in lower case.
  EXPECT_EQ(back->Find("g")->GetAsString(), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
  // The stored name is "$WHERE"; the lookup succeeds because Find ignores letter case.
  EXPECT_NE(back->Find("$where")->GetAsBSONCode(), nullptr);
}

// Checks the encoder's choice of type, name and order, without decoding. Lengths in the expected
// text count themselves and the closing zero. For the array {1, 2} each item takes 1 + 2 + 4 = 7
// bytes, so the array is 4 + 7 + 7 + 1 = 19 (0x13) and the outer document 4 + 1 + 2 + 19 + 1 = 27
// (0x1b).
TEST(CodecTest, WhichElementEachItemBecomes) {
  struct Case {
    const char* label;
    IBSONObject doc;
    // The complete document in lower case hex; adjacent literals are joined by the compiler, so
    // the line breaks in the cases only separate the fields.
    const char* hex;
  } cases[] = {
      {"empty document", TBSONObject::Create(), "0500000000"},
      {"_id written first, once",
       TBSONObject::Create()
           ->Put("a", 1)
           ->Put("_id", TBSONObjectId::NewFromOID("507f1f77bcf86cd799439011"))
           ->Put("owner", TBSONObjectId::NewFromOID("000000000000000000000001")),
       "30000000"
       "075f696400"
       "507f1f77bcf86cd799439011"
       "106100"
       "01000000"
       "076f776e657200"
       "000000000000000000000001"
       "00"},
      // Another spelling is another member: it keeps its name and place.
      {"_ID is no _id",
       TBSONObject::Create()
           ->Put("a", 1)
           ->Put("_ID", TBSONObjectId::NewFromOID("507f1f77bcf86cd799439011"))
           ->Put("owner", TBSONObjectId::NewFromOID("000000000000000000000001")),
       "30000000"
       "106100"
       "01000000"
       "075f494400"
       "507f1f77bcf86cd799439011"
       "076f776e657200"
       "000000000000000000000001"
       "00"},
      {"text _id in its own place", TBSONObject::Create()->Put("a", true)->Put("_id", "k"),
       "14000000"
       "08610001"
       "025f696400"
       "020000006b00"
       "00"},
      {"GUID without braces stays a string",
       TBSONObject::NewFrom("g", "00112233-4455-6677-8899-aabbccddeeff"),
       "31000000"
       "026700"
       "25000000"
       "30303131323233332d343435352d363637372d383839392d61616262636364646565666600"
       "00"},
      {"other letter case of MinKey stays a string", TBSONObject::NewFrom("m", "minkey"),
       "13000000"
       "026d00"
       "07000000"
       "6d696e6b657900"
       "00"},
      {"$where holding a number", TBSONObject::NewFrom("$where", 1),
       "11000000"
       "1024776865726500"
       "01000000"
       "00"},
      {"date 25569.0 is 0 ms", TBSONObject::NewFrom("t", Variant::fromDateTime(25569.0)),
       "10000000"
       "097400"
       "0000000000000000"
       "00"},
      {"whole double is an int64", TBSONObject::NewFrom("x", 3.0),
       "10000000"
       "127800"
       "0300000000000000"
       "00"},
      // A floating value typed as whole but with a fraction is written as a
      // double, so that nothing is lost.
      {"2.000001 keeps its fraction", TBSONObject::NewFrom("x", 2.000001),
       "10000000"
       "017800"
       "06bd378600000040"
       "00"},
      // A 32-bit unsigned value beyond the signed range takes 64 bits.
      {"uint32 beyond int32", TBSONObject::NewFrom("x", 4000000000u),
       "10000000"
       "127800"
       "00286bee00000000"
       "00"},
      {"nil interface writes nothing", TBSONObject::NewFrom("x", IBSONObject()), "0500000000"},
      {"array names are positions", TBSONObject::NewFrom("a", TBSONArray::NewFromValues({1, 2})),
       "1b000000"
       "046100"
       "13000000"
       "103000"
       "01000000"
       "103100"
       "02000000"
       "00"
       "00"},
      {"binary user subtype", TBSONObject::NewFrom("b", binaryOf("z", 128)),
       "0e000000"
       "056200"
       "01000000"
       "80"
       "7a"
       "00"},
      {"constructed DBRef",
       TBSONObject::NewFrom(
           "r", TBSONDBRef::NewFrom("db", "c", TBSONObjectId::NewFromOID("507f1f77bcf86cd799439011"))),
       "2a000000"
       "037200"
       "22000000"
       "022472656600"
       "0200000063"
       "00"
       "0724696400"
       "507f1f77bcf86cd799439011"
       "00"
       "00"},
  };
  for (const Case& c : cases) EXPECT_EQ(encodeHex(c.doc), c.hex) << c.label;
}

// One encoder and one stream serve the whole test, so it also shows that the encoder still works
// through its checks after earlier refusals.
TEST(CodecTest, EncoderRefusals) {
  TBSONStream stream;
  TDefaultMongoEncoder encoder;
  // Written as try and catch rather than EXPECT_THROW because the message is checked too.
  // ADD_FAILURE reports the case where nothing was thrown.
  try {
    encoder.Encode(TBSONObject::Create());
    ADD_FAILURE();
  } catch (const EMongoBufferIsNotConfigured& e) {
    EXPECT_STREQ(e.what(), "Buffer is not configured for \"TDefaultMongoEncoder\".");
  }
  encoder.SetBuffer(&stream);
  // A zero byte would end the name early and let the rest pass for BSON.
  EXPECT_THROW(encoder.Encode(TBSONObject::NewFrom(std::string("a\0\x10x", 4), 1)),
               EIllegalArgumentException);
  // Wherever it stands, in names of every length, under every value type.
  // (Names of up to 16 bytes are looked at a word at a time: there, every place.)
  for (size_t length : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 40})
    for (size_t at = 0; at < length; ++at) {
      // Names over 16 bytes are tried with the zero byte only at the start, the middle and the
      // end. For length 17 those are places 0, 8 and 16.
      if (length > 16 && at != 0 && at != length / 2 && at != length - 1) continue;
      std::string name(length, 'n');
      name[at] = '\0';
      // One value for each of int32, int64, double, boolean, null and text, so that a name check
      // missing for one of these types would show.
      for (const Variant& value : {Variant(1), Variant(int64_t{1} << 40), Variant(2.5), Variant(true),
                                   Variant::Null(), Variant("t")}) {
        // Every attempt starts with an empty stream, so bytes left by a refused document cannot
        // affect the next one.
        stream.SetSize(0);
        stream.SetPosition(0);
        EXPECT_THROW(encoder.Encode(TBSONObject::NewFrom(name, value)), EIllegalArgumentException)
            << length << " " << at;
      }
    }
  // A pattern is stored as zero-terminated text without a length, so a zero inside it would end it
  // early just as in a name. The explicit size 3 is needed to get the zero into the string at all.
  EXPECT_THROW(encoder.Encode(TBSONObject::NewFrom("r", TBSONRegEx::NewFrom(std::string("a\0b", 3)))),
               EIllegalArgumentException);
  // Builds 300 documents nested inside each other. level points to the innermost one, and the
  // chain grows only because Put keeps the same object that next refers to. The encoder has to
  // refuse such depth with an exception.
  IBSONObject deep = TBSONObject::Create();
  IBSONObject level = deep;
  for (int i = 0; i < 300; ++i) {
    IBSONObject next = TBSONObject::Create();
    level->Put("x", next);
    level = next;
  }
  EXPECT_THROW(encoder.Encode(deep), EIllegalArgumentException);
}

TEST(CodecTest, DecodingDBRefsKeepsEveryMember) {
  // {"r": {"$ref": "c", "$id": 42, "$db": "db", "x": "y"}}
  IBSONObject ref = TBSONObject::Create();
  ref->Put("$ref", "c")->Put("$id", 42)->Put("$db", "db")->Put("x", "y");
  // The reference is encoded from an ordinary document that merely has the right members; it is
  // the decoder that must turn it into a TBSONDBRef.
  std::string hex = encodeHex(TBSONObject::NewFrom("r", ref));
  IBSONObject back = decodeHex(hex);
  IBSONDBRef dbref = back->Find("r")->GetAsBSONDBRef();
  // The pointer is null if the decoder produced a plain document, so the test must stop here
  // before using it.
  ASSERT_NE(dbref, nullptr);
  EXPECT_EQ(dbref->GetCollection(), "c");
  EXPECT_EQ(dbref->GetDB(), "db");
  // The reference offers its id as text even though the stored "$id" is the integer 42; the member
  // itself keeps the integer type, as checked below.
  EXPECT_EQ(dbref->GetObjectId()->GetOID(), "42");
  ASSERT_EQ(dbref->Count(), 4);
  EXPECT_EQ(dbref->Find("x")->GetAsString(), "y");
  EXPECT_EQ(dbref->Find("$id")->ValueType(), bvtInteger);
  EXPECT_EQ(encodeHex(back), hex);  // "$id" keeps its type, the members their order
  // The display text shows only database and collection, joined by a dot, so it cannot be used to
  // rebuild the reference. Without a database it begins with the dot, as in the second half of
  // this test.
  EXPECT_EQ(back->AsJson(), "{\"r\" : \"db.c\"}");

  // With an ObjectId "$id" and no database: the reference names no database.
  IBSONObject plain = TBSONObject::Create();
  plain->Put("$ref", "people")->Put("$id", TBSONObjectId::NewFromOID("507f1f77bcf86cd799439011"));
  hex = encodeHex(TBSONObject::NewFrom("r", plain));
  back = decodeHex(hex);
  dbref = back->Find("r")->GetAsBSONDBRef();
  ASSERT_NE(dbref, nullptr);
  EXPECT_EQ(dbref->GetDB(), "");
  EXPECT_EQ(dbref->GetObjectId()->GetOID(), "507f1f77bcf86cd799439011");
  EXPECT_EQ(back->AsJson(), "{\"r\" : \".people\"}");
  EXPECT_EQ(encodeHex(back), hex);
}

// A large document (built in memory of its own) comes back byte for byte,
// references included; a part of it outlives the whole and still changes as
// any document does.
TEST(CodecTest, LargeDocumentsDecodeAsStoredAndTheirPartsLiveOn) {
  IBSONArray records = TBSONArray::Create();
  for (int i = 0; records->Count() < 2000; ++i) {
    IBSONObject ref = TBSONObject::Create();
    // 10 + i % 90 stays between 10 and 99, always two digits, which with the 22 fixed ones gives
    // the 24 hex digits of an ObjectId. Record 7 therefore gets the ending 17 that is expected
    // below.
    ref->Put("$ref", "c")
        ->Put("$id", TBSONObjectId::NewFromOID(
                         std::string("507f1f77bcf86cd7994390").append(std::to_string(10 + i % 90))));
    IBSONObject record = TBSONObject::Create();
    record->Put("n", i)
        ->Put("text", std::string("a text longer than the short string room ").append(std::to_string(i)))
        ->Put("ref", ref);
    record->Put("list", TBSONArray::NewFromValues({Variant(1.5), Variant("x"), Variant(TBSONObject::NewFrom("k", i))}));
    records->Put(record);
  }
  const std::string hex = encodeHex(TBSONObject::NewFrom("records", records));
  // Two hex digits make one byte, so this demands more than 65536 bytes. It guards the premise of
  // the test: with shorter records the document might no longer count as large.
  ASSERT_GT(hex.size() / 2, size_t{64} << 10);
  IBSONObject back = decodeHex(hex);
  EXPECT_EQ(encodeHex(back), hex);
  // The record and its reference are held by their own pointers before the whole is released;
  // everything after the reset works through these two.
  IBSONObject record = back->Find("records")->GetAsBSONArray()->GetItem(7)->GetAsBSONObject();
  IBSONDBRef ref = record->Find("ref")->GetAsBSONDBRef();
  ASSERT_NE(ref, nullptr);
  back.reset();  // the whole document is gone now; its parts stay
  EXPECT_EQ(ref->GetObjectId()->GetOID(), "507f1f77bcf86cd799439017");
  EXPECT_EQ(record->Find("text")->GetAsString(), "a text longer than the short string room 7");
  // Forty new members with 40-character texts force a part of the released document to grow, so
  // added members must live beside the decoded ones.
  for (int i = 0; i < 40; ++i)
    record->Put(std::string("added").append(std::to_string(i)), std::string(40, 'z'));
  record->Remove("n");
  IBSONArray list = record->Find("list")->GetAsBSONArray();
  list->Insert(0, "first");
  // The record had 4 members (n, text, ref, list); 40 were added and "n" was removed, which leaves
  // 43.
  EXPECT_EQ(record->Count(), 43);
  EXPECT_EQ(list->Count(), 4);
  // Inserting at 0 moved the sub-document from index 2 to index 3.
  EXPECT_EQ(list->GetItem(3)->GetAsBSONObject()->Find("k")->GetAsInteger(), 7);
}

// Each buffer breaks one rule. In the first, the closing zero comes after 5 bytes while the header
// says 6. In the subtype 2 case the outer length 6 covers a 4-byte inner length and 2 data bytes,
// but the inner length says 3. Subtype 3 must hold 16 bytes and has 1.
TEST(CodecTest, DecoderRefusesMalformedBuffers) {
  struct Case {
    const char* label;
    const char* hex;
    const char* message;  // empty: only the class is checked
  } cases[] = {
      {"lengths don't match",
       "0600000000"
       "00",
       "Bad data. Lengths don't match read:\"5\" != len:\"6\""},
      {"unknown code", "0800000006610000", "Decoder not implements the type \"6\"."},
      {"subtype 2 inner length",
       "1300000005780006000000020300000"
       "0ffff00",
       "bad data size subtype \"2\" len: 3 totalLen: 6"},
      {"subtype 3 length", "0e0000000578000100000003ff00", "bad data size subtype \"3\" len: 1 totalLen: 16"},
      {"truncated header", "050000", ""},
      {"length beyond the data", "0600000000", ""},
      {"unknown regular expression flag", "0c0000000b72006100710000", ""},
      {"string without its zero", "1000000002610004000000616263ff00", ""},
  };
  for (const Case& c : cases) {
    // All refusals must arrive as EMongoDecoderException or a class derived from it; another
    // exception type would leave the loop and fail the whole test.
    try {
      decodeHex(c.hex);
      ADD_FAILURE() << c.label;
    } catch (const EMongoDecoderException& e) {
      if (*c.message) {
        EXPECT_STREQ(e.what(), c.message) << c.label;
      }
    }
  }
}

TEST(CodecTest, EveryElementIsKeptAsStoredInShortAndLongDocuments) {
  // Runs the same checks on a short and a long document, so that a different way of storing or
  // finding members in larger ones cannot change the result.
  for (int size : {3, 40}) {
    // Items k0 .. k<size-1>, then K1 (other letter case) and k2 (the same name) again.
    TBSONStream stream;
    // Reserves the 4 bytes for the document length, which is known only once all elements are
    // written.
    stream.WriteInt(0);
    auto element = [&](const std::string& name, int32_t value) {
      stream.WriteByte(0x10);
      stream.WriteUTF8String(name);
      stream.WriteInt(value);
    };
    for (int i = 0; i < size; ++i) element(std::string("k").append(std::to_string(i)), i);
    element("K1", -1);
    element("k2", -2);
    stream.WriteByte(0);
    // The form with two arguments writes at the given offset, here over the reserved length. For
    // size 3 there are 5 elements of 1 + 3 + 4 = 8 bytes, so the length is 4 + 40 + 1 = 45.
    stream.WriteInt(0, static_cast<int32_t>(stream.size()));
    std::string bytes = toHex(stream);
    // Needed because the position still stands at the end after writing.
    stream.SetPosition(0);
    IBSONObject doc = TDefaultMongoDecoder().Decode(stream);
    ASSERT_EQ(doc->Count(), size + 2) << size;
    EXPECT_EQ(doc->GetItem(1)->GetAsInteger(), 1);
    // Items k0 to k<size-1> take the indexes 0 to size - 1, so "K1" is at size and the repeated
    // "k2" at size + 1.
    EXPECT_EQ(doc->GetItem(size)->Name(), "K1");
    EXPECT_EQ(doc->GetItem(size)->GetAsInteger(), -1);
    EXPECT_EQ(doc->GetItem(size + 1)->GetAsInteger(), -2);
    // Lookups still ignore letter case and find the first.
    EXPECT_EQ(doc->Find("K1")->GetAsInteger(), 1);
    EXPECT_EQ(encodeHex(doc), bytes) << size;
  }
}

// Stored documents come back byte for byte: a whole double or -0.0 stays a
// double, names differing in letter case stay apart, texts and names that
// are not UTF-8 keep their bytes (and show U+FFFD in the display text).
TEST(CodecTest, StoredDocumentsWriteBackByteForByte) {
  struct Case {
    const char* label;
    const char* hex;
    // Expected display text; null means that only the bytes are compared.
    const char* json;
  } cases[] = {
      {"{d: 1.0}", "10000000016400000000000000f03f00", "{\"d\" : 1.00}"},
      {"{d: -0.0}", "10000000016400000000000000008000", nullptr},
      {"{d: 1.2345678921232E+18}", "100000000164002a1bf5f41022b14300", nullptr},
      {"{a: 1, A: 2}", "13000000106100010000001041000200000000", "{\"a\" : 1, \"A\" : 2}"},
      {"string a\xff(b", "110000000273000500000061ff28620000", "{\"s\" : \"a\xef\xbf\xbd(b\"}"},
      {"name \xc3 alone", "0b0000000ac3000a610000", nullptr},
      // Texts the rules for typed text would read as other types stay texts;
      // a GUID binary and a min key stay what they are.
      {"string {GUID}",
       "33000000026700270000007b33463235303445302d344638392d313144332d394130432d3033303545383243333330317d000"
       "0",
       nullptr},
      {"strings MinKey, MaxKey", "21000000026d00070000004d696e4b657900027800070000004d61784b65790000",
       nullptr},
      {"min key", "08000000ff6d0000", nullptr},
      {"GUID binary", "1d00000005670010000000034a5a51a5b4a1d311a2b3c4d5e6f7a8b900", nullptr},
      // Dates to the millisecond, whatever their year.
      {"dates 7000000000000001 ms, before year 1", "1b00000009740001806d8176de1800097900ff9ffb9075c7ffff00",
       nullptr},
      // Only the document's own ObjectId "_id" goes first: a member "_ID"
      // keeps its name and place, beside an "_id" or without one, and a
      // sub-document keeps its members' order.
      {"_ID ObjectId, no _id", "1d000000075f494400507f1f77bcf86cd7994390111061000100000000", nullptr},
      {"_ID ObjectId before a text _id", "21000000075f494400507f1f77bcf86cd799439011025f696400020000006b0000",
       nullptr},
      {"sub-document's ObjectId _id after a member",
       "250000000373001d00000010610001000000075f696400507f1f77bcf86cd7994390110000", nullptr},
      // "_transientFields" read from the server is written back, nested too.
      {"_transientFields",
       "4f000000105f7472616e7369656e744669656c64730001000000046c0031000000023000070000004d696e4b6579000331001"
       "b000000105f"
       "7472616e7369656e744669656c64730002000000000000",
       nullptr},
  };
  for (const Case& c : cases) {
    IBSONObject doc;
    // doc is declared outside because the macro runs its statement in a block of its own. Stopping
    // on a throw keeps the next lines from using an empty pointer.
    ASSERT_NO_THROW(doc = decodeHex(c.hex)) << c.label;
    EXPECT_EQ(encodeHex(doc), c.hex) << c.label;
    if (c.json) {
      EXPECT_EQ(doc->AsJson(), c.json) << c.label;
    }
  }
  IBSONObject doubles = decodeHex("10000000016400000000000000008000");
  EXPECT_EQ(doubles->GetItem(0)->ValueType(), bvtDouble);
  // -0.0 compares equal to 0.0, so only the sign bit tells whether the sign was kept.
  EXPECT_TRUE(std::signbit(doubles->GetItem(0)->GetAsFloat()));
  // A whole double put by a program is still typed by the model's rule.
  EXPECT_EQ(TBSONObject::NewFrom("d", 1.0)->GetItem(0)->ValueType(), bvtInt64);
  // The mark travels with copies of the value.
  IBSONObject copy = TBSONObject::NewFrom("d", doubles->GetItem(0)->Value());
  // Copying the Value carries the stored type along: the result is written as a double (0x01),
  // whereas a whole double put by a program becomes an int64.
  EXPECT_EQ(encodeHex(copy), "10000000016400000000000000008000");
  // A stored text and date copied into a document of the program's keep
  // their stored form; the same text put by the program goes through the
  // rules for text.
  IBSONObject read = decodeHex("21000000026d00070000004d696e4b657900027800070000004d61784b65790000");
  // The copied text "MinKey" is written as a string (0x02); the same six letters put as a literal
  // on the next line become the min key type (0xff).
  EXPECT_EQ(encodeHex(TBSONObject::NewFrom("m", read->GetItem(0)->Value())), "13000000026d00070000004d696e4b65790000");
  EXPECT_EQ(encodeHex(TBSONObject::NewFrom("m", "MinKey")), "08000000ff6d0000");
  IBSONObject dates = decodeHex("1b00000009740001806d8176de1800097900ff9ffb9075c7ffff00");
  // Compared as integer milliseconds because a date kept as a double counting days is too coarse
  // here: this value is about 81 million days, where neighbouring doubles lie roughly 1.3 ms
  // apart, so the final 1 could be lost.
  EXPECT_EQ(dates->GetItem(0)->Value().dateTimeMilliseconds(), 7000000000000001);
  EXPECT_EQ(dates->GetItem(1)->Value().dateTimeMilliseconds(), -62167219200001);
  EXPECT_EQ(encodeHex(TBSONObject::NewFrom("t", dates->GetItem(0)->Value())), "10000000097400" "01806d8176de1800" "00");
  // A program's "_transientFields" is still left out.
  EXPECT_EQ(encodeHex(TBSONObject::NewFrom("_transientFields", 1)), "0500000000");
}

// Names of every length are read, wherever their zero byte and their first
// non-ASCII byte fall; bytes that are not UTF-8 are kept as they are.
TEST(CodecTest, NamesOfEveryLengthAndLetter) {
  // Writes one int32 element per name with the name's index as its value, so a test can tell which
  // element a lookup found. Names go in unchecked, which allows repeated, empty and non-UTF-8
  // ones.
  auto decodeNames = [](const std::vector<std::string>& names) {
    TBSONStream stream;
    stream.WriteInt(0);
    for (size_t i = 0; i < names.size(); ++i) {
      stream.WriteByte(0x10);
      stream.WriteUTF8String(names[i]);
      stream.WriteInt(static_cast<int32_t>(i));
    }
    stream.WriteByte(0);
    stream.WriteInt(0, static_cast<int32_t>(stream.size()));
    stream.SetPosition(0);
    return TDefaultMongoDecoder().Decode(stream);
  };
  // Lengths 1 to 20 move the end of the name through every offset of an 8-byte or 16-byte block
  // and beyond.
  for (size_t length = 1; length <= 20; ++length) {
    std::string ascii(length, 'n');
    std::string accented = std::string(length - 1, 'n') + "\xc3\xa9";  // ends in U+00E9
    // 0xc3 announces a two-byte character, but "(" cannot be its second byte, so the name is not
    // valid UTF-8. It must come back with the same bytes.
    std::string broken = std::string(length - 1, 'n') + "\xc3(";
    IBSONObject doc = decodeNames({ascii, accented});
    ASSERT_EQ(doc->Count(), 2) << length;
    EXPECT_EQ(doc->GetItem(0)->Name(), ascii);
    EXPECT_EQ(doc->GetItem(1)->Name(), accented);
    doc = decodeNames({ascii, broken});
    ASSERT_EQ(doc->Count(), 2) << length;
    EXPECT_EQ(doc->GetItem(1)->Name(), broken);
  }
  IBSONObject doc = decodeNames({"\xc3\x84nderung", "x", "\xc3\xa4nderung", "", "$comment", ""});
  ASSERT_EQ(doc->Count(), 6);
  EXPECT_EQ(doc->GetItem(2)->Name(), "\xc3\xa4nderung");
  EXPECT_EQ(doc->GetItem(2)->GetAsInteger(), 2);
  // Finds element 0, whose name begins with the capital letter U+00C4, not element 2 with the
  // exact spelling: ignoring letter case covers letters outside ASCII too, and the first match
  // wins.
  EXPECT_EQ(doc->Find("\xc3\xa4nderung")->GetAsInteger(), 0);
  EXPECT_EQ(doc->GetItem(5)->GetAsInteger(), 5);
  EXPECT_EQ(doc->GetItem(4)->Name(), "$comment");
  // A "$" name such as "$comment" alone must not make the decoder take the document for a
  // reference.
  EXPECT_EQ(std::dynamic_pointer_cast<TBSONDBRef>(doc), nullptr);
  // Written, a name and a text of every length give their bytes in order.
  auto letters = [](size_t length, char first) {
    std::string s(length, ' ');
    for (size_t i = 0; i < length; ++i) s[i] = static_cast<char>(first + i % 26);
    return s;
  };
  for (size_t length = 1; length <= 40; ++length) {
    // The text is one shorter than the name, so lengths run from 1 to 40 for names and from 0 to
    // 39 for texts, the empty text included.
    const std::string name = letters(length, 'a'), text = letters(length - 1, 'A');
    TBSONStream expected;
    expected.WriteInt(0);
    expected.WriteByte(0x02);
    expected.WriteUTF8String(name);
    // The length of a BSON string counts its closing zero, hence the + 1; an empty text has length
    // 1.
    expected.WriteInt(static_cast<int32_t>(text.size() + 1));
    expected.WriteUTF8String(text);
    expected.WriteByte(0);
    expected.WriteInt(0, static_cast<int32_t>(expected.size()));
    TBSONStream written;
    TDefaultMongoEncoder encoder;
    encoder.SetBuffer(&written);
    encoder.Encode(TBSONObject::NewFrom(name, text));
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(written.Memory()), static_cast<size_t>(written.size())),
        std::string(reinterpret_cast<const char*>(expected.Memory()), static_cast<size_t>(expected.size())))
        << length;
  }
}

TEST(CodecTest, ConsecutiveDocumentsAndReplyHeader) {
  TBSONStream stream;
  TDefaultMongoEncoder encoder;
  encoder.SetBuffer(&stream);
  // Filler in place of a 36-byte reply header. The encoder writes from the stream's current
  // position, so the first document starts at offset 36 and its length must count from there, not
  // from offset 0.
  for (int i = 0; i < 36; ++i) stream.WriteByte(0xAA);
  encoder.Encode(TBSONObject::NewFrom("n", 1));
  encoder.Encode(TBSONObject::NewFrom("n", 2));
  stream.SetPosition(0);
  TDefaultMongoDecoder decoder;
  // With the position at 0, this call has to get past the filler by itself. It leaves the position
  // behind the first document, which is where the plain Decode on the next line continues.
  EXPECT_EQ(decoder.DecodeFromBeginning(stream)->Find("n")->GetAsInteger(), 1);
  EXPECT_EQ(decoder.Decode(stream)->Find("n")->GetAsInteger(), 2);
  EXPECT_EQ(stream.position(), stream.size());
  // With nothing left to read, a further call must throw rather than return an empty document.
  EXPECT_THROW(decoder.Decode(stream), EDecodeResponseSizeError);
}

TEST(BSONStreamTest, Primitives) {
  TBSONStream s;
  s.WriteByte(0x7f);
  s.WriteInt(-2);
  s.WriteInt64(int64_t{1} << 40);
  s.WriteDouble(-0.5);
  // The result is the number of bytes written with the closing zero: two for the letter and one
  // more. The empty text gives 1.
  EXPECT_EQ(s.WriteUTF8String("é"), 3);
  EXPECT_EQ(s.WriteUTF8String(""), 1);
  s.WriteInt(int32_t{5});
  // Five bytes from a four-letter literal include its zero. Together with the 5 written before,
  // they form a length-prefixed string that ReadUTF8String can read below.
  s.WriteBytes("abcd", 5);
  // Overwrites the -2 written at offset 1, right behind the first byte. The position must stay at
  // the end, or the following writes would land on earlier data.
  s.WriteInt(1, 0x01020304);
  EXPECT_EQ(s.position(), s.size());
  TMemoryStream other;
  other.WriteBuffer("xy", 2);
  // WriteStream must copy both bytes although the source stands at 1, and must leave the source's
  // position where it was.
  other.SetPosition(1);
  s.WriteStream(other);
  EXPECT_EQ(other.position(), 1);
  s.SetPosition(0);
  EXPECT_EQ(s.ReadByte(), 0x7f);
  EXPECT_EQ(s.ReadInt(), 0x01020304);
  EXPECT_EQ(s.ReadInt64(), int64_t{1} << 40);
  EXPECT_EQ(s.ReadDouble(), -0.5);
  EXPECT_EQ(s.ReadCString(), "é");
  EXPECT_EQ(s.ReadCString(), "");
  EXPECT_EQ(s.ReadUTF8String(), "abcd");
  EXPECT_EQ(s.ReadByte(), 'x');
  EXPECT_EQ(s.ReadByte(), 'y');
  EXPECT_THROW(s.ReadByte(), EDecodeResponseSizeError);
  EXPECT_THROW(s.ReadCString(), EDecodeResponseSizeError);

  TBSONStream oid;
  fromHex(oid, "507f1f77bcf86cd799439011");
  // Reads 12 raw bytes and returns them as 24 lower case hex digits.
  EXPECT_EQ(oid.ReadObjectId(), "507f1f77bcf86cd799439011");
  TBSONStream bad;
  // The length prefix is -1 as a signed 32-bit value, so it must be refused before it is used as a
  // size.
  fromHex(bad, "ffffffff00");
  EXPECT_THROW(bad.ReadUTF8String(), EDecodeResponseSizeError);
  TBSONStream noZero;
  // The length says 2, for one letter and its zero, but only the letter is there.
  fromHex(noZero, "0200000061");
  EXPECT_THROW(noZero.ReadUTF8String(), EDecodeResponseSizeError);
}

}  // namespace
