/*
 * Checks the in-memory BSON document model: how values are typed when stored and read back, how
 * documents match keys, how arrays number their elements, and how ObjectId, regex, binary and
 * DBRef values behave. Each test builds its own documents and arrays, so no test depends on
 * another having run. Chained Put calls set up a document, and the checks then go through Find,
 * GetItem or the typed getters. Error cases also compare the exact exception text, so rewording a
 * message breaks them. The array tests share the layout helper, which turns an array into one line
 * of name=value pairs so that order, numbering and content are compared at once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>

#include "access/bson/BSONTypes.h"
#include "access/bson/DocumentConversions.h"
#include "support/TestPaths.h"

namespace {

// The typing rule: what a value of each kind is stored as, and what the
// typed getters read back.
struct TypingCase {
  const char* label;
  Variant value;
  TBsonValueType type;
};

// Holds no state of its own; it exists because TEST_P needs a fixture class that carries the
// parameter type.
class PutTyping : public ::testing::TestWithParam<TypingCase> {};

TEST_P(PutTyping, ClassifiesTheValue) {
  const TypingCase& c = GetParam();
  IBSONObject doc = TBSONObject::NewFrom("v", c.value);
  TBSONItem* item = doc->Find("v");
  // Stops the case here when the key is not found, as the next lines would dereference a null
  // pointer.
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->ValueType(), c.type) << c.label;
  // The description has to come from the same name table as the enum value, so the item and
  // bsonValueTypeName cannot drift apart unnoticed.
  EXPECT_EQ(item->GetValueTypeDesc(), bsonValueTypeName(c.type));
}

// The doubles mark out the rounding limit: 2.000001 and -2.000001 count as whole and become
// bvtInt64, while 2.0001 and 2.99999 stay bvtDouble. Integers of up to 32 bits, signed or not,
// become bvtInteger; a whole float, double or currency value goes to bvtInt64 instead.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PutTyping,
    ::testing::Values(
        TypingCase{"empty", Variant(), bvtNull}, TypingCase{"null", Variant::Null(), bvtNull},
        TypingCase{"int8", Variant(static_cast<signed char>(-3)), bvtInteger},
        TypingCase{"uint8", Variant(static_cast<unsigned char>(3)), bvtInteger},
        TypingCase{"int16", Variant(short(-3)), bvtInteger},
        TypingCase{"uint16", Variant(static_cast<unsigned short>(3)), bvtInteger},
        TypingCase{"int32", Variant(-3), bvtInteger}, TypingCase{"uint32", Variant(3u), bvtInteger},
        TypingCase{"int64", Variant(int64_t{-3}), bvtInt64}, TypingCase{"double 3.0", Variant(3.0), bvtInt64},
        TypingCase{"double 2.000001", Variant(2.000001), bvtInt64},
        TypingCase{"double -2.000001", Variant(-2.000001), bvtInt64},
        TypingCase{"double 2.5", Variant(2.5), bvtDouble},
        TypingCase{"double -2.5", Variant(-2.5), bvtDouble},
        TypingCase{"double 2.0001", Variant(2.0001), bvtDouble},
        TypingCase{"double 2.99999", Variant(2.99999), bvtDouble},
        TypingCase{"single 4.0", Variant(4.0f), bvtInt64}, TypingCase{"single 0.5", Variant(0.5f), bvtDouble},
        TypingCase{"currency 7", Variant::fromCurrency(7), bvtInt64},
        TypingCase{"currency 7.25", Variant::fromCurrency(7.25), bvtDouble},
        // Whole, but beyond a 64-bit integer: kept a double so no digit is lost.
        TypingCase{"double 1e20", Variant(1e20), bvtDouble},
        TypingCase{"double inf", Variant(HUGE_VAL), bvtDouble},
        TypingCase{"date", Variant::fromDateTime(25569.5), bvtDateTime},
        TypingCase{"wide text", Variant::wideText("a"), bvtString},
        TypingCase{"8-bit text", Variant::ansiText("a"), bvtString},
        TypingCase{"text", Variant("a"), bvtString}, TypingCase{"boolean", Variant(true), bvtBoolean},
        TypingCase{"document", Variant(TBSONObject::Create()), bvtInterface},
        TypingCase{"objectid", Variant(TBSONObjectId::NewFromOID("abc")), bvtInterface},
        TypingCase{"dispatch", Variant::ofType(varDispatch), bvtInterface}),
    [](const ::testing::TestParamInfo<TypingCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter name and needs each
      // name to be unique. "double -2.5" becomes "double__2_5" and "double 2.5" becomes
      // "double_2_5", so the sign still keeps them apart. Two labels that differ only in which
      // punctuation they use would collide.
      std::string name;
      for (const char* p = info.param.label; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// An existing key and a new one fail differently: the existing item stays in the document, takes
// the new raw value and is left typed bvtNull, while a new key leaves no item behind. The code in
// the message is the variant type as four hex digits, so 0x2000 | varAny reads "2101".
TEST(BSONItemTest, UnknownKindsFailAndLeaveTheValueUntyped) {
  struct Case {
    Variant value;
    const char* code;
  } cases[] = {{Variant(uint64_t{7}), "0015"},
               {Variant::ofType(varError), "000A"},
               {Variant::ofType(varDecimal), "000E"},
               {Variant::ofType(0x2000 | varAny), "2101"}};
  for (const Case& c : cases) {
    // Starts with a typed integer under "a", so that bvtNull after the failed Put shows that the
    // old type was cleared and not merely never set.
    IBSONObject doc = TBSONObject::NewFrom("a", 1);
    try {
      doc->Put("a", c.value);
      ADD_FAILURE() << "no exception for " << c.code;
    } catch (const EBSONValueTypeUnknown& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Type \"") + c.code + "\" not implemented.");
    }
    EXPECT_EQ(doc->Count(), 1);
    EXPECT_EQ(doc->GetItem(0)->ValueType(), bvtNull);
    // The item's raw variant already has the rejected kind although its BSON type is null, which
    // means the value is assigned before it is classified.
    EXPECT_EQ(doc->GetItem(0)->Value().type(), c.value.type());
    // A new key is not added when its value cannot be typed.
    EXPECT_THROW(doc->Put("b", c.value), EBSONValueTypeUnknown);
    EXPECT_FALSE(doc->Contain("b"));
  }
}

TEST(BSONItemTest, TypedGettersAcceptTheirTypesOnly) {
  IBSONObject doc = TBSONObject::Create();
  doc->Put("big", int64_t{5000000000})
      ->Put("whole", 2.000001)
      ->Put("neg", -2.000001)
      ->Put("f", 2.5)
      ->Put("flag", true)
      ->Put("when", Variant::fromDateTime(25569.25))
      ->Put("s", "text")
      ->Put("n", Variant::Null());
  // GetAsInteger keeps the low 32 bits of a larger value and does not raise: 5000000000 -
  // 4294967296 = 705032704.
  EXPECT_EQ(doc->Find("big")->GetAsInteger(), 705032704);
  EXPECT_EQ(doc->Find("big")->GetAsInt64(), 5000000000);
  EXPECT_EQ(doc->Find("whole")->GetAsInt64(), 2);
  // Typing a nearly whole double as an integer does not round what is stored: GetAsInt64 gives 2,
  // and GetAsFloat still gives 2.000001.
  EXPECT_DOUBLE_EQ(doc->Find("whole")->GetAsFloat(), 2.000001);
  EXPECT_EQ(doc->Find("neg")->GetAsInt64(), -2);
  EXPECT_DOUBLE_EQ(doc->Find("f")->GetAsFloat(), 2.5);
  EXPECT_TRUE(doc->Find("flag")->GetAsBoolean());
  EXPECT_DOUBLE_EQ(doc->Find("when")->GetAsDateTime(), 25569.25);
  // A null is readable as text and gives an empty string, not a conversion error.
  EXPECT_EQ(doc->Find("n")->GetAsString(), "");

  // Each entry pairs a stored key with a getter that must refuse it. GetAsInteger reports "Int64"
  // in its message, the same text as GetAsInt64.
  struct Failure {
    const char* key;
    std::function<void(TBSONItem*)> get;
    const char* message;
  } failures[] = {
      {"flag", [](TBSONItem* i) { i->GetAsFloat(); }, "Cannot convert the value to Double."},
      {"f", [](TBSONItem* i) { i->GetAsInt64(); }, "Cannot convert the value to Int64."},
      {"s", [](TBSONItem* i) { i->GetAsInteger(); }, "Cannot convert the value to Int64."},
      {"big", [](TBSONItem* i) { i->GetAsBoolean(); }, "Cannot convert the value to Boolean."},
      {"s", [](TBSONItem* i) { i->GetAsDateTime(); }, "Cannot convert the value to TDateTime."},
  };
  for (const Failure& f : failures) {
    try {
      f.get(doc->Find(f.key));
      ADD_FAILURE() << f.message;
    } catch (const EBSONValueConvertError& e) {
      // Only EBSONValueConvertError is caught, so a getter that raises another type fails the test
      // even if its text matches.
      EXPECT_STREQ(e.what(), f.message);
    }
  }
}

// The interface getters answer a value of another kind with nil, whereas GetAsString on an array
// raises a cast error. Callers can therefore probe with the interface getters but not with
// GetAsString. The MinKey and MaxKey markers are plain texts here, and their letter case counts,
// unlike that of keys.
TEST(BSONItemTest, InterfaceGettersGiveNilForOtherValues) {
  IBSONArray array = TBSONArray::NewFromValues({1, 2});
  IBSONObject doc = TBSONObject::Create();
  doc->Put("s", "x")->Put("a", array)->Put("min", "MinKey")->Put("max", "MaxKey")->Put("minLower", "minkey");
  EXPECT_EQ(doc->Find("s")->GetAsBSONObject(), nullptr);
  EXPECT_EQ(doc->Find("a")->GetAsBSONObject(), array);  // the array's document view
  EXPECT_EQ(doc->Find("a")->GetAsBSONArray(), array);
  EXPECT_EQ(doc->Find("a")->GetAsBSONBinary(), nullptr);
  EXPECT_EQ(doc->Find("a")->GetAsObjectId(), nullptr);
  EXPECT_THROW(doc->Find("a")->GetAsString(), EVariantTypeCastError);
  EXPECT_TRUE(doc->Find("min")->IsMinKey());
  EXPECT_TRUE(doc->Find("max")->IsMaxKey());
  EXPECT_FALSE(doc->Find("minLower")->IsMinKey());
}

TEST(BSONObjectTest, KeysIgnoreLetterCaseAndKeepTheirFirstSpelling) {
  IBSONObject doc = TBSONObject::Create();
  // "first" takes position 0 so that the index found for "Name" is 1, which a default of 0 could
  // not imitate. The third Put matches "Name" without regard to case and replaces its value,
  // leaving two items.
  doc->Put("first", 0)->Put("Name", 1)->Put("NAME", 2);
  ASSERT_EQ(doc->Count(), 2);
  EXPECT_EQ(doc->GetItem(1)->Name(), "Name");
  EXPECT_EQ(doc->GetItem(1)->GetAsInteger(), 2);
  EXPECT_EQ(doc->Find("name"), doc->GetItem(1));
  // Starts at a value that neither lookup should give, so the checks prove that Find writes the
  // index on success and sets it to -1 on a miss.
  int index = 7;
  EXPECT_TRUE(doc->Find("nAmE", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(doc->Find("missing", index));
  EXPECT_EQ(index, -1);

  // Beyond ASCII, letter case is folded too; other bytes must match.
  doc->Put("Straße", 1)->Put("STRASSE", 2)->Put("Ärger", 3)->Put("äRGER", 4);
  EXPECT_EQ(doc->Find("ärger")->GetAsInteger(), 4);
  EXPECT_EQ(doc->Find("Ärger")->Name(), "Ärger");
  // Case folding does not strip accents: "arger" must not match "Ärger".
  EXPECT_EQ(doc->Find("arger"), nullptr);
  EXPECT_TRUE(doc->Contain("_ID") == doc->Contain("_id"));
}

TEST(BSONObjectTest, ExactPutAndRemoveKeepCaseTwinsApart) {
  IBSONObject doc = TBSONObject::Create();
  // The second "t" updates the first item in place and "T" becomes an item of its own, giving t=3
  // at position 0 and T=2 at position 1.
  doc->PutExact("t", 1)->PutExact("T", 2)->PutExact("t", 3);
  ASSERT_EQ(doc->Count(), 2);
  EXPECT_EQ(doc->GetItem(0)->Name(), "t");
  EXPECT_EQ(doc->GetItem(0)->GetAsInteger(), 3);
  EXPECT_EQ(doc->GetItem(1)->Name(), "T");
  EXPECT_EQ(doc->GetItem(1)->GetAsInteger(), 2);
  // RemoveExact returns the document for chaining and passes over a name that is absent.
  doc->RemoveExact("T")->RemoveExact("missing");
  ASSERT_EQ(doc->Count(), 1);
  EXPECT_EQ(doc->GetItem(0)->Name(), "t");
  // With both spellings present again, removing "t" has to leave the 4 stored under "T"; a lookup
  // that ignored case could remove the wrong twin.
  doc->PutExact("T", 4)->RemoveExact("t");
  ASSERT_EQ(doc->Count(), 1);
  EXPECT_EQ(doc->GetItem(0)->GetAsInteger(), 4);

  // Under daError only the exact spelling is a duplicate.
  IBSONObject strict = TBSONObject::Create();
  strict->SetDuplicatesAction(daError);
  strict->PutExact("q", 1)->PutExact("Q", 2);
  EXPECT_EQ(strict->Count(), 2);
  EXPECT_THROW(strict->PutExact("Q", 3), EBSONDuplicateKeyInList);
  EXPECT_EQ(strict->GetItem(1)->GetAsInteger(), 2);

  // The typed form keeps the name exactly too.
  IBSONObject typed = TBSONObject::Create();
  // With these arguments the text "true" is stored as a boolean and "UPPER" stays text. The blank
  // under "x" is not added at all, which is why the count below is 2 after three calls.
  putExactBsonValue(typed, "v", Variant("true"), true);
  putExactBsonValue(typed, "V", Variant("UPPER"), true);
  putExactBsonValue(typed, "x", Variant(" "), true);
  ASSERT_EQ(typed->Count(), 2);
  EXPECT_EQ(typed->AsJson(), R"({"v" : true, "V" : "UPPER"})");
}

TEST(BSONObjectTest, DuplicatePolicy) {
  IBSONObject doc = TBSONObject::Create();
  // The policy has to be set while the document is still empty; once it holds an item, switching
  // to a different policy raises EBSONCannotChangeDuplicateAction.
  doc->SetDuplicatesAction(daError);
  doc->Put("Name", 1);
  try {
    doc->Put("NAME", 2);
    ADD_FAILURE();
  } catch (const EBSONDuplicateKeyInList& e) {
    // The message quotes the key as the caller spelled it, not the stored "Name".
    EXPECT_STREQ(e.what(), "Key \"NAME\" already exist.");
  }
  EXPECT_EQ(doc->Find("name")->GetAsInteger(), 1);
  doc->SetDuplicatesAction(daError);  // the same value again: nothing happens
  try {
    doc->SetDuplicatesAction(daUpdateValue);
    ADD_FAILURE();
  } catch (const EBSONCannotChangeDuplicateAction& e) {
    EXPECT_STREQ(e.what(), "Cannot change duplicate action after items added ");
  }
  EXPECT_EQ(doc->GetDuplicatesAction(), daError);
}

TEST(BSONObjectTest, ItemAccessRemoveAndPutAll) {
  IBSONObject doc = TBSONObject::NewFrom("a", 1);
  // GetItems appends a null item when the key is missing, unlike Find, which gives nullptr. Using
  // it merely to look for a key therefore changes the document.
  TBSONItem* added = doc->GetItems("b");
  EXPECT_EQ(doc->Count(), 2);
  EXPECT_EQ(added->Name(), "b");
  EXPECT_EQ(added->ValueType(), bvtNull);
  EXPECT_EQ(doc->GetItems("A")->GetAsInteger(), 1);
  EXPECT_EQ(doc->Count(), 2);
  EXPECT_THROW(doc->GetItem(2), std::out_of_range);
  EXPECT_THROW(doc->GetItem(-1), std::out_of_range);

  IBSONObject other = TBSONObject::Create();
  other->Put("B", "x")->Put("c", 3.5);
  // PutAll follows the rules of Put: "B" updates the existing "b" in its place and under its first
  // spelling, and the unknown "c" is appended.
  doc->PutAll(other);
  ASSERT_EQ(doc->Count(), 3);
  EXPECT_EQ(doc->GetItem(1)->Name(), "b");
  EXPECT_EQ(doc->GetItem(1)->GetAsString(), "x");
  EXPECT_EQ(doc->GetItem(2)->Name(), "c");

  EXPECT_EQ(doc->Remove("B"), doc);
  doc->Remove("absent");
  EXPECT_EQ(doc->Count(), 2);
  EXPECT_FALSE(doc->Contain("b"));

  TBSONItem* c = doc->Find("c");
  // Renaming goes through the item itself, yet the document's lookup has to follow: the new name
  // finds the same item and the old one finds nothing.
  c->SetName("renamed");
  EXPECT_EQ(doc->Find("RENAMED"), c);
  EXPECT_EQ(doc->Find("c"), nullptr);
}

// Callers may hold a TBSONItem pointer while other members are removed and added. Each round takes
// out the 49 even keys other than k50 and appends them again, so the count returns to 100 and the
// pointer to k50 must still be the one Find gives.
TEST(BSONObjectTest, ItemsStayInPlaceWhileOthersComeAndGo) {
  IBSONObject doc = TBSONObject::Create();
  for (int i = 0; i < 100; ++i) doc->Put(std::string("k").append(std::to_string(i)), i);
  TBSONItem* kept = doc->Find("k50");
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 100; i += 2)
      if (i != 50) doc->Remove(std::string("k").append(std::to_string(i)));
    for (int i = 0; i < 100; i += 2)
      if (i != 50) doc->Put(std::string("k").append(std::to_string(i)), std::string(40, 'x'));
  }
  EXPECT_EQ(doc->Count(), 100);
  EXPECT_EQ(doc->Find("k50"), kept);
  EXPECT_EQ(kept->GetAsInteger(), 50);
  EXPECT_EQ(doc->Find("k98")->GetAsString(), std::string(40, 'x'));
}

TEST(BSONObjectTest, ObjectIdUnderId) {
  // A text that looks like an ObjectId is not one: HasOid needs an ObjectId value under the key,
  // and GetOid reports this text the same way as a missing field.
  IBSONObject textId = TBSONObject::NewFrom("_id", "507f1f77bcf86cd799439011");
  EXPECT_FALSE(textId->HasOid());
  try {
    textId->GetOid();
    ADD_FAILURE();
  } catch (const EBSONObjectHasNoObjectId& e) {
    EXPECT_STREQ(e.what(), "Object has no \"_id\" field.");
  }
  EXPECT_THROW(TBSONObject::Create()->GetOid(), EBSONObjectHasNoObjectId);
  IBSONObjectId oid = TBSONObjectId::NewFromOID("507f1f77bcf86cd799439011");
  IBSONObject doc = TBSONObject::NewFrom("_ID", oid);
  EXPECT_TRUE(doc->HasOid());
  EXPECT_EQ(doc->GetOid(), oid);

  // The filter is built from the ObjectId alone and spells its key "_id", although the document
  // has "_ID". AsJson shows the id as a plain string, but the filter still holds an ObjectId, as
  // HasOid confirms.
  IBSONObject filter = TBSONObjectQueryHelper::NewFilterOid(doc);
  EXPECT_EQ(filter->AsJson(), "{\"_id\" : \"507f1f77bcf86cd799439011\"}");
  EXPECT_TRUE(filter->HasOid());
  EXPECT_THROW(TBSONObjectQueryHelper::NewFilterOid(textId), EBSONObjectHasNoObjectId);
  IBSONObject second = TBSONObject::NewFrom("_id", TBSONObjectId::NewFromOID("000000000000000000000001"));
  // The batch form gathers the ids into one "$in" list in the order in which the documents are
  // passed.
  EXPECT_EQ(TBSONObjectQueryHelper::NewFilterBatchOID({doc, second})->AsJson(),
            "{\"_id\" : {\"$in\" : [\"507f1f77bcf86cd799439011\", \"000000000000000000000001\"]}}");
}

// Array operations: names always follow positions.
std::string layout(const IBSONArray& a) {
  std::string s;
  for (int i = 0; i < a->Count(); ++i) {
    TBSONItem* item = a->GetItem(i);
    if (i) s += ' ';
    // Nulls are written out as "null" because GetAsString gives an empty text for them, which
    // would look the same as an empty string element.
    s += item->Name() + "=" + (item->ValueType() == bvtNull ? "null" : item->GetAsString());
  }
  return s;
}

TEST(BSONArrayTest, OperationsKeepNamesAtPositions) {
  struct Case {
    const char* label;
    std::function<void(const IBSONArray&)> run;
    const char* result;
  } cases[] = {
      {"put at 5 of empty", [](const IBSONArray& a) { a->Put(5, "x"); },
       "0=null 1=null 2=null 3=null 4=null 5=x"},
      {"insert in the middle",
       [](const IBSONArray& a) {
         a->Put("a")->Put("b");
         a->Insert(1, "x");
       },
       "0=a 1=x 2=b"},
      {"insert beyond the end",
       [](const IBSONArray& a) {
         a->Put("a");
         // Inserting at 3 into an array of one element first fills positions 1 and 2 with nulls,
         // so the names stay without gaps.
         a->Insert(3, "x");
       },
       "0=a 1=null 2=null 3=x"},
      {"remove first, then position 1",
       [](const IBSONArray& a) {
         a->Put("a")->Put("b")->Put("c");
         // Removal renumbers what follows: b and c move to 0 and 1, so the next Remove(1) takes c
         // and not b.
         a->Remove(0);
         EXPECT_EQ(layout(a), "0=b 1=c");
         a->Remove(1);
       },
       "0=b"},
      {"remove outside does nothing",
       [](const IBSONArray& a) {
         a->Put("a");
         a->Remove(1);
         a->Remove(-1);
       },
       "0=a"},
      {"put at existing position retypes",
       [](const IBSONArray& a) {
         a->Put("a")->Put("b");
         a->Put(1, 7);
       },
       "0=a 1=7"},
  };
  for (const Case& c : cases) {
    IBSONArray a = TBSONArray::Create();
    c.run(a);
    EXPECT_EQ(layout(a), c.result) << c.label;
  }
  IBSONArray a = TBSONArray::NewFromValues({"a", "b"});
  EXPECT_TRUE(a->Contain(1));
  EXPECT_FALSE(a->Contain(2));
  EXPECT_FALSE(a->Contain(-1));
  EXPECT_TRUE(a->Contain("1"));  // the document view finds elements by their names
  EXPECT_EQ(a->Find("1")->GetAsString(), "b");
}

// Documents and lists built at once (as a conversion builds them, their
// items side by side) change as those built member by member: every change
// keeps the order and the places of the items it does not touch.
TEST(BSONArrayTest, DocumentsBuiltAtOnceChangeAsOthersDo) {
  // The same content is built in two ways, by the JSON conversion and member by member, and both
  // copies then go through the same changes.
  IBSONObject converted = jsonTextToBson(R"({"a": 1, "b": 2, "c": 3, "d": 4, "e": 5, "l": [1, 2, 3, 4, 5]})", false);
  IBSONObject made = TBSONObject::Create();
  // The letters give the same numbers as the JSON text, "a" being 1 and "e" being 5.
  for (const char* name : {"a", "b", "c", "d", "e"}) made->Put(name, static_cast<int64_t>(name[0] - 'a' + 1));
  made->Put("l", TBSONArray::NewFromValues({1, 2, 3, 4, 5}));
  // Prints the list first and then the other members in document order, so one comparison covers
  // both levels. "l" is skipped in the loop because it is an array, on which GetAsString raises.
  auto layoutOf = [](const IBSONObject& d) {
    std::string s = layout(d->GetItems("l")->GetAsBSONArray()) + " |";
    for (int i = 0; i < d->Count(); ++i)
      if (d->GetItem(i)->Name() != "l") s += " " + d->GetItem(i)->Name() + "=" + d->GetItem(i)->GetAsString();
    return s;
  };
  ASSERT_EQ(layoutOf(converted), layoutOf(made));
  // Both pointers are taken before any change. No step removes or replaces "d" or the element
  // holding 4, so both have to stay valid to the end.
  TBSONItem* kept = converted->Find("d");
  TBSONItem* keptElement = converted->GetItems("l")->GetAsBSONArray()->GetItem(3);
  // The steps build on one another and their order matters. "remove the last" relies on the "f"
  // added earlier, "B" retypes "b" through the case-blind lookup, and the list's Remove(4) hits
  // the last element only after the removal and insertion before it.
  const std::pair<const char*, std::function<void(const IBSONObject&)>> steps[] = {
      {"remove the first", [](const IBSONObject& d) { d->Remove("a"); }},
      {"remove the middle", [](const IBSONObject& d) { d->Remove("c"); }},
      {"add", [](const IBSONObject& d) { d->Put("f", 6); }},
      {"retype", [](const IBSONObject& d) { d->Put("B", "x"); }},
      {"remove the last", [](const IBSONObject& d) { d->Remove("f"); }},
      {"append by key", [](const IBSONObject& d) { d->GetItems("g")->SetValue(7); }},
      {"list: remove the first", [](const IBSONObject& d) { d->GetItems("l")->GetAsBSONArray()->Remove(0); }},
      {"list: insert", [](const IBSONObject& d) { d->GetItems("l")->GetAsBSONArray()->Insert(1, "x"); }},
      {"list: remove the last", [](const IBSONObject& d) { d->GetItems("l")->GetAsBSONArray()->Remove(4); }},
      {"list: put past the end", [](const IBSONObject& d) { d->GetItems("l")->GetAsBSONArray()->Put(6, "y"); }},
  };
  for (const auto& [label, step] : steps) {
    step(converted);
    step(made);
    EXPECT_EQ(layoutOf(converted), layoutOf(made)) << label;
  }
  EXPECT_EQ(converted->Find("d"), kept);
  EXPECT_EQ(kept->GetAsInteger(), 4);
  // The list runs 1 2 3 4 5, then 2 3 4 5, 2 x 3 4 5, 2 x 3 4 and finally 2 x 3 4 null null y. The
  // 4 thus ends at position 3, where it began, and must still be the same item.
  EXPECT_EQ(converted->GetItems("l")->GetAsBSONArray()->GetItem(3), keptElement);
  EXPECT_EQ(keptElement->GetAsInteger(), 4);
}

TEST(BSONArrayTest, Constructors) {
  EXPECT_EQ(layout(TBSONArray::NewFrom(4)), "0=4");
  IBSONObject doc = TBSONObject::Create();
  doc->Put("x", 1)->Put("y", "two");
  // The array takes the document's values in order and drops their keys, numbering them from 0.
  EXPECT_EQ(layout(TBSONArray::NewFromObject(doc)), "0=1 1=two");
  EXPECT_EQ(layout(TBSONArray::NewFromTStrings({"l1", "l2"})), "0=l1 1=l2");
  EXPECT_EQ(TBSONArray::NewFromTStrings({"l1"})->GetItem(0)->ValueType(), bvtString);
}

TEST(BSONValuesTest, RegExOptions) {
  IBSONRegEx re = TBSONRegEx::NewFrom("^a", "X");
  // SetOptions adds to the flags already there: the "X" given at creation is kept in lower case,
  // and the result is sorted, giving "imx".
  re->SetOptions("im");
  EXPECT_EQ(re->GetOptions(), "imx");
  EXPECT_EQ(TBSONRegEx::NewFrom("p", "")->GetOptions(), "");
  // Upper and lower case count as the same flag, so "L" and "l" leave a single l in the sorted
  // result.
  EXPECT_EQ(TBSONRegEx::NewFrom("p", "SULlmix")->GetOptions(), "ilmsux");
  IBSONRegEx partial = TBSONRegEx::NewFrom("p");
  try {
    partial->SetOptions("ig");
    ADD_FAILURE();
  } catch (const EBSONUnrecognizedRegExOption& e) {
    EXPECT_STREQ(e.what(), "Unrecognized regex flag \"g\".");
  }
  // Flags are applied one by one, so the "i" before the refused "g" stays set after the exception.
  EXPECT_EQ(partial->GetOptions(), "i");
}

TEST(BSONValuesTest, BinarySubtypesAndCopies) {
  for (int subtype : {0, 2, 128}) EXPECT_EQ(TBSONBinary::Create(subtype)->GetSubType(), subtype);
  try {
    TBSONBinary::Create(3);
    ADD_FAILURE();
  } catch (const EIllegalArgumentException& e) {
    EXPECT_STREQ(e.what(),
                 "Invalid subtype \"3\", only are accepted values \"BSON_SUBTYPE_GENERIC\" and "
                 "\"BSON_SUBTYPE_OLD_BINARY(deprecated)\".");
  }
  TMemoryStream source;
  source.WriteBuffer("abcdef", 6);
  // CopyFrom reads from the source's current position, not from its start, so the three bytes
  // copied below are "cde". A count of 0 copies nothing.
  source.SetPosition(2);
  IBSONBinary bin = TBSONBinary::Create();
  EXPECT_EQ(bin->CopyFrom(source, 0), 0);
  EXPECT_EQ(bin->GetSize(), 0);
  EXPECT_EQ(bin->CopyFrom(source, 3), 3);
  EXPECT_EQ(bin->GetSize(), 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bin->GetStream().Memory()), 3), "cde");
  EXPECT_THROW(bin->CopyFrom(source, 5), EReadError);  // the source is one byte short

  rudo::test::TempDir dir;
  std::string file = (dir.path() / "blob.bin").string();
  // The length is given because the data starts with a zero byte, which would end a C string. The
  // temporary stream is destroyed at the end of the statement, so the bytes are in the file before
  // NewFromFile opens it.
  std::ofstream(file, std::ios::binary).write("\x00\x01\x02", 3);
  IBSONBinary fromFile = TBSONBinary::NewFromFile(file, 128);
  EXPECT_EQ(fromFile->GetSize(), 3);
  EXPECT_EQ(fromFile->GetSubType(), 128);
}

TEST(BSONValuesTest, DBRefHoldsItsReference) {
  IBSONObjectId oid = TBSONObjectId::NewFromOID("507f1f77bcf86cd799439011");
  IBSONDBRef ref = TBSONDBRef::NewFrom("db", "people", oid);
  // A DBRef can be used as a document, but its database, collection and id are not members of it,
  // so it counts no items. Stored under a key, it comes back as the same object from both the
  // DBRef getter and the document getter.
  EXPECT_EQ(ref->Count(), 0);
  EXPECT_EQ(ref->GetDB(), "db");
  EXPECT_EQ(ref->GetCollection(), "people");
  EXPECT_EQ(ref->GetObjectId(), oid);
  EXPECT_EQ(ref->GetInstance(), ref);
  IBSONObject doc = TBSONObject::NewFrom("r", ref);
  EXPECT_EQ(doc->Find("r")->GetAsBSONDBRef(), ref);
  EXPECT_EQ(doc->Find("r")->GetAsBSONObject(), ref);
}

}  // namespace
