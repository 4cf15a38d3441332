/*
 * Checks the conversions between BSON documents, grid values and JSON in both directions. On the
 * way out, bsonToJson, the addJson routines and subDocumentForExport write double quotes as
 * &quot;, and binary data becomes base64 text behind a marker. On the way back, bsonForInsert
 * turns such texts into quotes and binary values again and can drop Nulls. Dates and decimals
 * follow a regional format shared by the whole process, so the fixture sets a fixed one before
 * each test and restores the former one afterwards.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "access/bson/BSONTypes.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/RegionalFormat.h"
#include "access/mongo/MongoDBCursor.h"
#include "shell/core/GridConversions.h"

namespace {

using json = nlohmann::ordered_json;

class GridConversions : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be read before the next line replaces it; otherwise TearDown would put the test
    // format back and later tests would run with it.
    saved = regionalFormat();
    setRegionalFormat(RegionalFormat{"yyyy-MM-dd", "HH:mm:ss", '.'});
  }
  void TearDown() override { setRegionalFormat(saved); }
  RegionalFormat saved;
};

IBSONBinary binaryOf(const std::vector<uint8_t>& bytes) {
  IBSONBinary b = TBSONBinary::Create();
  // An empty vector may give a null pointer from data(), so nothing is written for it and the
  // stream stays empty.
  if (!bytes.empty()) b->GetStream().Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  return b;
}

std::vector<uint8_t> bytesOf(const IBSONBinary& b) {
  return std::vector<uint8_t>(b->GetStream().Memory(), b->GetStream().Memory() + b->GetSize());
}

// Reads by position and not by name, so both the order and names that differ only in case can be
// checked.
std::vector<std::string> names(const IBSONObject& d) {
  std::vector<std::string> r;
  for (int i = 0; i < d->Count(); ++i) r.push_back(d->GetItem(i)->Name());
  return r;
}

TEST_F(GridConversions, BsonToJsonMembers) {
  IBSONObject doc = TBSONObject::Create();
  // The part up to the first dot is a prefix and is dropped: nested.city becomes city, and x.y.z
  // becomes y.z. What remains after a dropped prefix is trimmed, so "src. spaced " gives spaced,
  // but " plain " has no dot and keeps its blanks.
  doc->Put("nested.city", "Paris");
  doc->Put("_id", Variant(int64_t{7}));
  doc->Put("x.y.z", Variant(1));
  doc->Put("src. spaced ", Variant(2));
  doc->Put(" plain ", Variant(3));
  doc->Put("flagText", "TRUE");
  doc->Put("flag", Variant(false));
  // A 64-bit integer outside the 32-bit range is written as text. -2147483649 is one below the
  // smallest 32-bit value and so the first to change on that side; 5 stays a number although it is
  // stored with 64 bits.
  doc->Put("big", Variant(int64_t{5000000000}));
  doc->Put("negBig", Variant(int64_t{-2147483649LL}));
  doc->Put("small", Variant(int64_t{5}));
  doc->Put("whole", Variant(3.0));  // typed as a 64-bit integer
  doc->Put("ratio", Variant(2.5));
  doc->Put("quote", "a\"b");
  doc->Put("empty", "");
  doc->Put("blank", "   ");
  doc->Put("none", Variant::Null());
  doc->Put("when", Variant::fromDateTime(encodeDateTime(2024, 3, 5, 14, 30, 0)));
  // Some types lose a part on the way out: the reference keeps d.c without its id, the scoped code
  // keeps f() without its scope, and the regular expression loses its option i.
  doc->Put("ref", TBSONDBRef::NewFrom("d", "c", TBSONObjectId::NewFromOID("0123456789abcdef01234567")));
  doc->Put("bin", binaryOf({0, 1, 2}));
  doc->Put("emptyBin", binaryOf({}));
  doc->Put("sym", TBSONSymbol::NewFrom("s"));
  doc->Put("code", TBSONCode::NewFrom("function(){}"));
  doc->Put("scoped", TBSONCode_W_Scope::NewFrom("f()", TBSONObject::NewFrom("a", Variant(1))));
  doc->Put("re", TBSONRegEx::NewFrom("^a", "i"));
  // 86400 seconds are exactly one day after the start of 1970. The time is midnight and is left
  // out, so only the date appears; the second number of the timestamp is not written.
  doc->Put("ts", TBSONTimeStamp::NewFrom(86400, 3));
  doc->Put("tsLast", TBSONTimeStamp::NewFrom(4294967295u, 1));  // past 2038: still unsigned

  const json j = bsonToJson(doc);
  const json expected = json::parse(R"js({
    "city": "Paris", "_id": 7, "y.z": 1, "spaced": 2, " plain ": 3,
    "flagText": true, "flag": false, "big": "5000000000", "negBig": "-2147483649", "small": 5,
    "whole": 3, "ratio": 2.5, "quote": "a&quot;b", "empty": null, "blank": null, "none": null,
    "when": "2024-03-05 14:30:00", "ref": "d.c", "bin": "&base64;AAEC", "emptyBin": "&base64;",
    "sym": "s", "code": "function(){}", "scoped": "f()", "re": "^a", "ts": "1970-01-02",
    "tsLast": "2106-02-07 06:28:15"
  })js");
  // This JSON type keeps its members in the order added and compares them in that order, so the
  // sequence is checked too.
  EXPECT_EQ(j, expected) << j.dump(1);
  // JSON numbers compare equal when their values match, whether integer or floating point, so the
  // comparison above cannot show the type.
  EXPECT_TRUE(j["small"].is_number_integer());
  EXPECT_TRUE(j["ratio"].is_number_float());
}

TEST_F(GridConversions, BsonToJsonNestedDocumentsAndArrays) {
  IBSONArray inner =
      TBSONArray::NewFromValues({Variant(1), Variant("FALSE"), Variant("x\"y"), Variant::Null()});
  // The same rules hold inside an array: o.k loses its prefix, and 9000000000 becomes text.
  inner->Put(Variant(TBSONObject::NewFrom("o.k", Variant(int64_t{9000000000}))));
  inner->Put(Variant(TBSONArray::NewFrom(Variant(2.5))));
  IBSONObject sub = TBSONObject::Create();
  sub->Put("p.name", "n");
  sub->Put("list", inner);
  IBSONObject doc = TBSONObject::NewFrom("root.sub", sub);

  const json expected = json::parse(R"({"sub": {"name": "n",
      "list": [1, false, "x&quot;y", null, {"k": "9000000000"}, [2.5]]}})");
  EXPECT_EQ(bsonToJson(doc), expected);
  // An array converted by itself must give the same list as one met inside a document.
  EXPECT_EQ(bsonArrayToJsonList(inner), expected["sub"]["list"]);
}

TEST_F(GridConversions, BsonToJsonFailsOnAValueWithoutText) {
  IBSONObject doc = TBSONObject::NewFrom("_id", TBSONObjectId::NewFromOID("0123456789abcdef01234567"));
  // An ObjectId has no text here. The member is not skipped: one such value makes the conversion
  // of the whole document fail.
  EXPECT_THROW(bsonToJson(doc), EVariantTypeCastError);
}

TEST_F(GridConversions, GridValuesAsJsonMembers) {
  // Unlike in bsonToJson, the 64-bit integer 5000000000 stays a number. Plain text that reads true
  // or false in any letter case becomes a Boolean, but wide text does not. Currency and byte
  // values come out as text, and blank text as null.
  struct Case {
    const char* label;
    Variant value;
    json expected;
  } cases[] = {
      {"text False", Variant::ansiText("False"), json(false)},
      {"text true in a text cell", Variant("tRuE"), json(true)},
      {"wide text true stays text", Variant::wideText("true"), json("true")},
      {"Boolean", Variant(true), json(true)},
      {"integer", Variant(12), json(12)},
      {"small integer", Variant(static_cast<short>(-3)), json(-3)},
      {"64-bit integer", Variant(int64_t{5000000000}), json(5000000000)},
      {"double", Variant(2.5), json(2.5)},
      {"Null", Variant::Null(), json(nullptr)},
      {"empty", Variant(), json(nullptr)},
      {"blank text", Variant::ansiText("  "), json(nullptr)},
      {"currency", Variant::fromCurrency(1.5), json("1.5")},
      {"byte", Variant(static_cast<unsigned char>(7)), json("7")},
      {"date", Variant::fromDateTime(encodeDateTime(2020, 1, 2)), json("2020-01-02")},
      {"quotes", Variant::ansiText("say \"hi\""), json("say &quot;hi&quot;")},
      {"binary text",
       Variant::ansiText("a\x01"
                         "b"),
       json("a\x01"
            "b")},
      {"base64 text", Variant::ansiText("&base64;AAEC"), json("&base64;AAEC")},
  };
  json object = json::object();
  json list = json::array();
  // Each value goes through both routines, which must agree on the result.
  for (const auto& c : cases) {
    addJsonMember(&object, c.label, c.value);
    addJsonListItem(&list, c.value);
    EXPECT_EQ(object[c.label], c.expected) << c.label;
    EXPECT_EQ(list.back(), c.expected) << c.label;
  }
  // Values that become null are added as well, so the list has one item for each case.
  EXPECT_EQ(list.size(), std::size(cases));
  EXPECT_EQ(object.begin().key(), "text False");  // members in the order added

  // Without a target both calls do nothing and do not fail.
  addJsonMember(nullptr, "a", Variant(1));
  addJsonListItem(nullptr, Variant(1));
  EXPECT_THROW(addJsonMember(&object, "oid", Variant(TBSONObjectId::NewFromOID("0123456789abcdef01234567"))),
               EVariantTypeCastError);
}

// A cursor handle with the two calls the routine uses.
struct FakeCursor {
  std::deque<IBSONObject> documents;
  bool HasNext() const { return !documents.empty(); }
  IBSONObject Next() {
    // The handle is copied before pop_front destroys its slot. front() on an empty deque is
    // undefined, so HasNext must be asked first.
    IBSONObject d = documents.front();
    documents.pop_front();
    return d;
  }
};

// The routine serves the MongoDB client's cursors.
static_assert(requires(const IMongoDBCursor& c) { subDocumentForExport("p", c, true); });

TEST_F(GridConversions, SubDocumentForExportPrefixesTheNextDocument) {
  auto cursor = std::make_shared<FakeCursor>();
  IBSONObject first = TBSONObject::NewFrom("a", Variant(1));
  first->Put("b", Variant(2));
  cursor->documents = {first, TBSONObject::Create(), TBSONObject::NewFrom("c", "x\"")};

  IBSONObject d = subDocumentForExport("o", cursor, true);
  // The members come out in reverse order: a, b in the source gives o.b, o.a.
  EXPECT_EQ(names(d), (std::vector<std::string>{"o.b", "o.a"}));
  EXPECT_EQ(d->Find("o.a")->GetAsInt64(), 1);
  // The second document is empty. An exhausted cursor and a null cursor give the same answer
  // below, so a count of 0 does not mean that the cursor has ended.
  EXPECT_EQ(subDocumentForExport("o", cursor, true)->Count(), 0);
  // An empty prefix adds no dot either: the name stays c.
  IBSONObject unprefixed = subDocumentForExport("", cursor, true);
  EXPECT_EQ(names(unprefixed), (std::vector<std::string>{"c"}));
  EXPECT_EQ(unprefixed->Find("c")->GetAsString(), "x&quot;");
  EXPECT_EQ(subDocumentForExport("o", cursor, true)->Count(), 0);  // exhausted
  EXPECT_EQ(subDocumentForExport("o", std::shared_ptr<FakeCursor>(), true)->Count(), 0);
}

TEST_F(GridConversions, BsonForInsertTurnsTheExportFormBack) {
  // These handles are kept so that the checks below can tell whether a value was passed on or made
  // anew.
  IBSONBinary kept = binaryOf({9});
  IBSONSymbol sym = TBSONSymbol::NewFrom("s");
  IBSONDBRef ref = TBSONDBRef::NewFrom("d", "c", TBSONObjectId::NewFromOID("0123456789abcdef01234567"));
  IBSONObjectId oid = TBSONObjectId::NewFromOID("0123456789abcdef01234567");

  IBSONObject doc = TBSONObject::Create();
  doc->Put("_id", oid);
  // AAEC is the base64 form of the bytes 0, 1, 2. The wrapped text below shows that blanks around
  // the value and a line break within the code do no harm: AwQ= adds the bytes 3 and 4.
  doc->Put("b64", "&base64;AAEC");
  doc->Put("b64Wrapped", " &base64;AAEC\r\nAwQ= ");
  // Only the marker in small letters is decoded. This value still becomes binary, but it holds its
  // own 12 characters.
  doc->Put("upper", "&BASE64;AAEC");
  // The literal is split because \x01b would be read as a single escape. The control character is
  // what makes this text a binary value.
  doc->Put("raw",
           " a\x01"
           "b ");  // kept untrimmed; a control character at an end would be trimmed
  // Ordinary text is trimmed, &quot; in any letter case becomes a quote and &Str; is removed,
  // which leaves a"b.
  doc->Put("text", "  a&QUOT;b&Str; ");
  doc->Put("trueText", "true");
  doc->Put("blank", "  ");
  doc->Put("none", Variant::Null());
  doc->Put("n", Variant(5));
  doc->Put("bin", kept);
  doc->Put("sym", sym);
  doc->Put("ref", ref);
  IBSONObject sub = TBSONObject::Create();
  // The name in capitals counts as an id as well: this Null stays even when ignoreNulls drops the
  // others.
  sub->Put("_ID", Variant::Null());
  sub->Put("t", "&quot;q&quot;");
  doc->Put("sub", sub);
  doc->Put("list",
           TBSONArray::NewFromValues({Variant("x"), Variant(" "), Variant::Null(), Variant("&base64;AA==")}));

  // Both rounds convert the same document, so the first must leave its source as it was.
  for (bool ignoreNulls : {true, false}) {
    SCOPED_TRACE(ignoreNulls);
    IBSONObject out = bsonForInsert(doc, ignoreNulls);
    std::vector<std::string> expectedNames{"_id", "b64", "b64Wrapped", "upper", "raw", "text", "trueText"};
    // Blank text is treated like Null: both members go with ignoreNulls, and both are Null without
    // it.
    if (!ignoreNulls) expectedNames.insert(expectedNames.end(), {"blank", "none"});
    expectedNames.insert(expectedNames.end(), {"n", "bin", "sym", "ref", "sub", "list"});
    EXPECT_EQ(names(out), expectedNames);

    IBSONObjectId newOid = out->Find("_id")->GetAsObjectId();
    ASSERT_TRUE(newOid);
    // The id is a new object with the same digits, not the handle of the source.
    EXPECT_NE(newOid, oid);
    EXPECT_EQ(newOid->GetOID(), "0123456789abcdef01234567");
    EXPECT_FALSE(newOid->IsNew());

    EXPECT_EQ(bytesOf(out->Find("b64")->GetAsBSONBinary()), (std::vector<uint8_t>{0, 1, 2}));
    EXPECT_EQ(out->Find("b64")->GetAsBSONBinary()->GetSubType(), 0);
    EXPECT_EQ(bytesOf(out->Find("b64Wrapped")->GetAsBSONBinary()), (std::vector<uint8_t>{0, 1, 2, 3, 4}));
    const std::string upper = "&BASE64;AAEC";
    EXPECT_EQ(bytesOf(out->Find("upper")->GetAsBSONBinary()),
              std::vector<uint8_t>(upper.begin(), upper.end()));
    EXPECT_EQ(bytesOf(out->Find("raw")->GetAsBSONBinary()), (std::vector<uint8_t>{' ', 'a', 1, 'b', ' '}));
    EXPECT_EQ(out->Find("text")->GetAsString(), "a\"b");
    // The way back makes no Boolean of the word true, although the way out does.
    EXPECT_EQ(out->Find("trueText")->ValueType(), bvtString);
    if (!ignoreNulls) {
      EXPECT_EQ(out->Find("blank")->ValueType(), bvtNull);
      EXPECT_EQ(out->Find("none")->ValueType(), bvtNull);
    }
    EXPECT_EQ(out->Find("n")->GetAsInt64(), 5);
    // Binary values, symbols and references are passed on as the same handle, so source and result
    // share them.
    EXPECT_EQ(out->Find("bin")->GetAsBSONBinary(), kept);
    EXPECT_EQ(out->Find("sym")->GetAsBSONSymbol(), sym);
    EXPECT_EQ(out->Find("ref")->GetAsBSONDBRef(), ref);

    IBSONObject newSub = out->Find("sub")->GetAsBSONObject();
    EXPECT_NE(newSub, sub);
    EXPECT_EQ(names(newSub), (std::vector<std::string>{"_ID", "t"}));  // a Null "_id" is kept
    EXPECT_EQ(newSub->Find("t")->GetAsString(), "\"q\"");

    IBSONArray list = out->Find("list")->GetAsBSONArray();
    ASSERT_TRUE(list);
    // Of x, the blank, the Null and the binary text, ignoreNulls leaves two, which moves the
    // binary one from index 3 to 1.
    ASSERT_EQ(list->Count(), ignoreNulls ? 2 : 4);
    EXPECT_EQ(list->GetItem(0)->GetAsString(), "x");
    EXPECT_EQ(bytesOf(list->GetItem(ignoreNulls ? 1 : 3)->GetAsBSONBinary()), (std::vector<uint8_t>{0}));
  }
}

TEST_F(GridConversions, BsonForInsertKeepsNamesDifferingOnlyInCaseApart) {
  IBSONObject doc = jsonTextToBson(R"({"a": 1, "A": "&base64;AAEC", "sub": {"k": "x", "K": "y"}})", true);
  IBSONObject out = bsonForInsert(doc, true);
  ASSERT_EQ(names(out), (std::vector<std::string>{"a", "A", "sub"}));
  // Read by position, so the check does not depend on how a search by name treats a and A.
  EXPECT_EQ(out->GetItem(0)->GetAsInt64(), 1);
  EXPECT_EQ(bytesOf(out->GetItem(1)->GetAsBSONBinary()), (std::vector<uint8_t>{0, 1, 2}));
  IBSONObject sub = out->Find("sub")->GetAsBSONObject();
  ASSERT_EQ(names(sub), (std::vector<std::string>{"k", "K"}));
  EXPECT_EQ(sub->GetItem(1)->GetAsString(), "y");
}

TEST_F(GridConversions, BsonForInsertRaisesForAnUntypableValue) {
  IBSONObject doc = TBSONObject::NewFrom("u", Variant(1));
  // A failed retyping leaves the item holding the value it could not type.
  EXPECT_THROW(doc->GetItems("u")->SetValue(Variant(uint64_t{1})), EBSONValueTypeUnknown);
  // The value left in the item raises the same exception here; it is not dropped like a Null.
  EXPECT_THROW(bsonForInsert(doc, true), EBSONValueTypeUnknown);
}

TEST_F(GridConversions, StripControlChars) {
  EXPECT_EQ(stripControlChars("a\tb"), "ab");
  // 0x1f is the last control character before the blank, 0x20, which stays. Removed characters
  // leave no gap, so a tab between two letters joins them.
  EXPECT_EQ(stripControlChars("a\r\n\x01\x1f b"), "a b");
  // The UTF-8 bytes of these letters are all above 0x7f. As signed characters they are negative,
  // so a plain test for values below the blank would remove them.
  EXPECT_EQ(stripControlChars("Größe"), "Größe");
  EXPECT_EQ(stripControlChars(""), "");
}

}  // namespace
