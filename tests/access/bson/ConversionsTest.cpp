#include <gtest/gtest.h>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#define RUDO_TEST_ASAN 1
// (AddressSanitizer's allocator keeps the count; its header is not always installed.)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#define RUDO_TEST_ASAN 0
#endif

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <tuple>
#include <vector>

#include "access/bson/BSONTypes.h"
#include "access/bson/DocumentBuilder.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/JsonParse.h"
#include "access/bson/MongoDecoder.h"
#include "access/bson/MongoEncoder.h"
#include "access/bson/RegionalFormat.h"
#include "access/bson/TextEncoding.h"
#include "support/ArenaSizedJsonRecords.h"
#include "support/ControlByteTexts.h"

namespace {

using json = nlohmann::ordered_json;

class ConversionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = regionalFormat();
    setRegionalFormat({"dd.MM.yyyy", "HH:mm:ss", ','});
  }
  void TearDown() override { setRegionalFormat(saved_); }
  RegionalFormat saved_;
};

// name:type=value for every item, in order.
std::string describe(const IBSONObject& doc) {
  std::string s;
  for (int i = 0; i < doc->Count(); ++i) {
    const TBSONItem* item = doc->GetItem(i);
    if (i) s += ' ';
    s += item->Name() + ":" + item->GetValueTypeDesc().substr(3);
    if (item->ValueType() == bvtInterface) {
      if (auto a = item->GetAsBSONArray())
        s += "=[" + describe(a) + "]";
      else if (auto d = item->GetAsBSONObject())
        s += "={" + describe(d) + "}";
    } else if (item->ValueType() != bvtNull) {
      s += "=" + item->GetAsString();
    }
  }
  return s;
}

TEST_F(ConversionsTest, JsonObjectsKeepTextsAsTexts) {
  json in = json::parse(R"({"When": "01.02.2021 10:00:00", "Flag": "TRUE", "Name": " a&QUOT;b&str; ",
                            "yes": true, "n": 12, "f": 12.5, "whole": 12.0, "blank": "   ", "none": null,
                            "big": 9007199254740993, "huge": 18446744073709551615,
                            "bin": "&base64;AAEC", "name": "twice"})");
  EXPECT_EQ(describe(jsonToBson(in, true)),
            "When:String=01.02.2021 10:00:00 Flag:String=TRUE Name:String=a\"b yes:Boolean=True n:Int64=12 "
            "f:Double=12,5 whole:Int64=12 blank:String= none:Null big:Int64=9007199254740993 "
            "huge:Double=1,84467440737096E19 bin:String=&base64;AAEC name:String=twice");
  EXPECT_EQ(describe(jsonToBson(json::parse(R"({"Name": " a&QUOT;b&str; "})"), true)), "Name:String=a\"b");
  // Names that differ in letter case are kept apart; a repeated name updates the first item.
  EXPECT_EQ(describe(jsonToBson(json::parse(R"({"a": 1, "A": "x"})"), false)), "a:Int64=1 A:String=x");
  EXPECT_THROW(jsonToBson(json::parse("[1]"), true), EIllegalArgumentException);
}

TEST_F(ConversionsTest, PrefixAppliesToObjectsNotToLists) {
  json in = json::parse(R"({"a": {"b": 1}, "l": [{"c": null}, "t", 12, 2.5, true, null, [3]]})");
  EXPECT_EQ(
      describe(jsonToBson(in, true, "p.")),
      "p.a:Interface={p.b:Int64=1} p.l:Interface=[0:Interface={c:Null} 1:String=t 2:Int64=12 3:Double=2,5 "
      "4:Boolean=True 5:Null 6:Interface=[0:Int64=3]]");
  EXPECT_EQ(describe(jsonListToBson(json::parse(R"([" ", "&base64;AAEC", "q&quot;"])"), true)),
            "0:String= 1:String=&base64;AAEC 2:String=q\"");
}

// The document's bytes (exact values and element types).
std::string bytesOf(const IBSONObject& doc) { return rudo::test::documentBytes(doc); }

// JSON text read straight into a document gives what the parsed JSON model
// gives, for every rule of the conversion.
TEST_F(ConversionsTest, JsonTextGivesTheSameDocumentAsTheParsedModel) {
  const char* const texts[] = {
      R"({"When": "01.02.2021 10:00:00", "Flag": "TRUE", "Name": " a&QUOT;b&str; ", "yes": true, "no": false})",
      R"({"n": 12, "f": 12.5, "whole": 12.0, "neg": -7, "zero": -0, "nz": -0.0, "e": 1e20, "small": 5e-324})",
      R"({"max": 9223372036854775807, "min": -9223372036854775808, "u": 18446744073709551615,
          "beyond": 184467440737095516150, "big": 9007199254740993, "tiny": -92233720368547758090})",
      R"({"p": 0.30000000000000004, "pi": 3.141592653589793, "l": [0.30000000000000004, 3.141592653589793]})",
      R"({"blank": "   ", "none": null, "bin": "&base64;AAEC", "esc": "t\u00e9\t\"q\"\\", "e2": "\ud83d\ude00"})",
      R"({"a": {"b": 1, "c": {"d": [1, {"e": null}]}}, "l": [{"c": null}, "t", 12, 2.5, true, null, [3], " "]})",
      R"({"a": 1, "A": 2, "a": "x", "Name": "1", "name": "2"})",
      R"({"empty": {}, "list": [], "nested": [[[]]]})",
  };
  for (const char* text : texts) {
    for (bool ignoreNulls : {false, true}) {
      for (const std::string prefix : {"", "p."}) {
        IBSONObject fromModel = jsonToBson(json::parse(text), ignoreNulls, prefix);
        IBSONObject fromText = jsonTextToBson(text, ignoreNulls, prefix);
        EXPECT_EQ(describe(fromText), describe(fromModel)) << text;
        EXPECT_EQ(bytesOf(fromText), bytesOf(fromModel)) << text;
      }
    }
  }
  // A byte order mark is skipped.
  EXPECT_EQ(describe(jsonTextToBson("\xEF\xBB\xBF{\"a\": 1}", true)), "a:Int64=1");
}

// Numbers keep every digit of their double in a member as in a list; 64-bit
// integers stay exact.
TEST_F(ConversionsTest, NumbersKeepFullPrecision) {
  const char* text = R"({"p": 0.30000000000000004, "pi": 3.141592653589793, "l": [0.30000000000000004],
                         "i": 9007199254740993, "x": 1.7976931348623157e308})";
  for (const IBSONObject& doc : {jsonTextToBson(text, true), jsonToBson(json::parse(text), true)}) {
    EXPECT_EQ(doc->Find("p")->ValueType(), bvtDouble);
    EXPECT_EQ(doc->Find("p")->Value().rawDouble(), 0.1 + 0.2);
    EXPECT_EQ(doc->Find("pi")->Value().rawDouble(), 3.141592653589793);
    EXPECT_EQ(doc->Find("l")->GetAsBSONArray()->GetItem(0)->Value().rawDouble(), 0.1 + 0.2);
    EXPECT_EQ(doc->Find("i")->GetAsInt64(), int64_t{9007199254740993});
    EXPECT_EQ(doc->Find("x")->Value().rawDouble(), 1.7976931348623157e308);
  }
  // Singles read back through their shortest text.
  IBSONObject doc = TBSONObject::Create();
  putBsonValue(doc, "f", Variant(0.1f), true);
  EXPECT_EQ(doc->Find("f")->Value().rawDouble(), 0.1);
}

TEST_F(ConversionsTest, JsonTextRefusals) {
  using namespace std::literals;
  auto deep = [](int levels, const char* open, const char* close) {
    std::string text = "{\"a\": ";
    for (int i = 1; i < levels; ++i) text += open;
    text += "1";
    for (int i = 1; i < levels; ++i) text += close;
    return text + "}";
  };
  // 201 levels (the top one and 200 nested) are what the codec writes.
  for (auto [open, close] : {std::pair{"{\"b\": ", "}"}, std::pair{"[", "]"}}) {
    std::string limit = deep(201, open, close);
    EXPECT_NO_THROW(bytesOf(jsonTextToBson(limit, true))) << open;
    EXPECT_NO_THROW(bytesOf(jsonToBson(json::parse(limit), true))) << open;
    for (int levels : {202, 20000}) {
      std::string text = deep(levels, open, close);
      try {
        jsonTextToBson(text, true);
        ADD_FAILURE() << levels;
      } catch (const EIllegalArgumentException& e) {
        EXPECT_STREQ(e.what(), "JSON nested deeper than 200 levels cannot be converted to a document.");
      }
      EXPECT_THROW(jsonToBson(json::parse(text), true), EIllegalArgumentException) << levels;
    }
  }
  struct Case {
    std::string_view text;
    const char* message;  // empty: only the class is checked
  } cases[] = {
      {"[1]", "A JSON object is required, not array."},
      {"5", "A JSON object is required, not number."},
      {"\"x\"", "A JSON object is required, not string."},
      {"", ""},
      {"{\"a\": 1", ""},
      {"{\"a\": 1} x", ""},
      {"{\"a\": \"\xc3(\"}", ""},
      {"{\"a\": 1e400}", ""},
      {"{\"a\": NaN}", ""},
      {"{\"a\": 1}\0 x"sv, "Invalid JSON text: a zero byte at byte 8."},
  };
  for (const Case& c : cases) {
    try {
      jsonTextToBson(c.text, true);
      ADD_FAILURE() << c.text;
    } catch (const EIllegalArgumentException& e) {
      if (*c.message) {
        EXPECT_STREQ(e.what(), c.message);
      }
    }
  }
}

// Building is linear in the number of members, with every member kept.
TEST_F(ConversionsTest, WideObjectsKeepEveryMember) {
  std::string text = "{";
  for (int i = 0; i < 50000; ++i)
    text.append(i ? ", \"m" : "\"m").append(std::to_string(i)).append("\": ").append(std::to_string(i));
  text += ", \"M7\": \"other case\", \"m49999\": \"again\"}";
  IBSONObject doc = jsonTextToBson(text, true);
  ASSERT_EQ(doc->Count(), 50001);
  EXPECT_EQ(doc->GetItem(49999)->GetAsString(), "again");
  EXPECT_EQ(doc->GetItem(50000)->Name(), "M7");
  // The parsed model (nlohmann's ordered objects look names up one by one
  // themselves, so a smaller object).
  json model = json::object();
  for (int i = 0; i < 2000; ++i) model[std::string("m").append(std::to_string(i))] = i;
  model["M7"] = "other case";
  IBSONObject fromModel = jsonToBson(model, true);
  ASSERT_EQ(fromModel->Count(), 2001);
  EXPECT_EQ(fromModel->GetItem(2000)->Name(), "M7");
}

// An object repeats a name, or does not, with names of every length (a few
// members compared pairwise, many through an index of their names): the
// document is the one the parsed model gives, in bytes and items.
TEST_F(ConversionsTest, RepeatedNamesAreFoundAtEveryNameLength) {
  auto nameOf = [](size_t length, int i) {
    std::string name(length, 'n');
    name[(length - 1) / 2] = static_cast<char>('a' + i % 26);
    if (length > 1) name[length - 1] = static_cast<char>('a' + i / 26);
    return name;
  };
  for (size_t length : {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 24, 33})
    for (int members : {5, 24})
      for (int repeated : {-1, 0, 3, members - 1}) {
        std::string text = "{";
        for (int i = 0; i < members; ++i)
          text += (i ? ", \"" : "\"") + nameOf(length, i) + "\": " + std::to_string(i);
        if (repeated >= 0) text += ", \"" + nameOf(length, repeated) + "\": \"again\"";
        text += "}";
        IBSONObject fromText = jsonTextToBson(text, false);
        IBSONObject fromModel = jsonToBson(json::parse(text), false);
        EXPECT_EQ(bytesOf(fromText), bytesOf(fromModel)) << text;
        EXPECT_EQ(describe(fromText), describe(fromModel)) << text;
        EXPECT_EQ(fromText->Count(), members) << text;
      }
}

// A large text (its documents are built in memory of their own) gives the
// document the parsed model gives; a part of it outlives the whole and
// still changes as any document does.
TEST_F(ConversionsTest, LargeTextsGiveTheSameDocumentsAndTheirPartsLiveOn) {
  std::string text = R"({"records": [)";
  for (int i = 0; text.size() < (size_t{1} << 20); ++i)
    text += std::string(i ? ", " : "") + std::string(R"({"_id": "id-)").append(std::to_string(i)) +
            std::string(R"(-with-a-long-text", "n": )").append(std::to_string(i)) +
            R"(, "f": 2.5, "ok": true, "none": null,)" +
            R"( "a": {"s": " q&quot; ", "l": [1, "x", null, {}]}, "N": 1, "n": "again"})";
  text += R"(], "wide": {)";
  for (int i = 0; i < 3000; ++i)
    text.append(i ? ", \"w" : "\"w").append(std::to_string(i)).append("\": ").append(std::to_string(i));
  text += R"(, "w5": "repeated", "W5": "other case"}})";
  for (bool ignoreNulls : {false, true}) {
    IBSONObject fromText = jsonTextToBson(text, ignoreNulls, "p.");
    IBSONObject fromModel = jsonToBson(json::parse(text), ignoreNulls, "p.");
    EXPECT_EQ(bytesOf(fromText), bytesOf(fromModel));
    EXPECT_EQ(describe(fromText->Find("p.wide")->GetAsBSONObject()),
              describe(fromModel->Find("p.wide")->GetAsBSONObject()));
  }
  IBSONArray records = jsonTextToBson(text, true)->Find("records")->GetAsBSONArray();
  ASSERT_GT(records->Count(), 1000);
  IBSONObject record = records->GetItem(7)->GetAsBSONObject();
  records.reset();  // the whole document is gone now; the record stays
  EXPECT_EQ(describe(record),
            "_id:String=id-7-with-a-long-text n:String=again f:Double=2,5 ok:Boolean=True none:Null "
            "a:Interface={s:String=q\" l:Interface=[0:Int64=1 1:String=x 2:Null 3:Interface={}]} N:Int64=1");
  record->Remove("f");
  for (int i = 0; i < 40; ++i)
    record->Put(std::string("added").append(std::to_string(i)), std::string(40, 'z'));
  IBSONArray list = record->Find("a")->GetAsBSONObject()->Find("l")->GetAsBSONArray();
  list->Insert(0, "first");
  list->Remove(2);
  EXPECT_EQ(record->Count(), 46);
  EXPECT_EQ(describe(list), "0:String=first 1:Int64=1 2:Null 3:Interface={}");
}

// A large text is read from a copy whose pages go back to the system in
// steps as the reading passes them (past 4 MB, all before the last 2 MB
// boundary). A member's name that stands on such a page, just before its
// value, is taken before the page goes: before a number, a text or an object, and
// wherever the boundary cuts the name.
TEST_F(ConversionsTest, ANameOnAPageOfTheCopyThatGoesBackIsKept) {
  const std::string name = "a-name-across-the-boundary";
  const size_t boundary = size_t{4} << 20;
  const std::string head = R"({"filler": ")", tail = "\", \"";
  for (const char* value : {"-12345678901", "2.5", R"("text")", R"({"in": 1})"})
    for (size_t before : {size_t{1}, size_t{9}, name.size(), name.size() + 1}) {
      const std::string members = name + "\": " + value + R"(, "after": 1)";
      std::string text = head;
      text.append(boundary - before - head.size() - tail.size(), 'f');
      text += tail + members + "}";
      ASSERT_EQ(text.find(name), boundary - before);
      IBSONObject read = jsonTextToBson(text, false);
      read->Remove("filler");
      EXPECT_EQ(describe(read), describe(jsonTextToBson("{\"" + members + "}", false)))
          << value << " " << before;
    }
}

// A text becomes documents whose members are made on first access, those of
// a small text on the heap, those of a large one in an arena. Every
// conversion rule holds at both sizes: the result equals the parsed
// model's, item types included.
std::string padded(const std::string& members) {
  return std::string(R"({"filler": ")").append(std::string(300 << 10, 'f')) + "\", " + members + "}";
}
// The members as a small text and as a large one.
std::vector<std::string> bothSizes(const std::string& members) {
  return {"{" + members + "}", padded(members)};
}

TEST_F(ConversionsTest, TextsMadeOnFirstAccessFollowEveryRule) {
  const std::string cases[] = {
      R"("n": 12, "f": 12.5, "whole": 12.0, "big": 9007199254740993, "huge": 18446744073709551615, "neg": -3)",
      R"("z": 0e400, "nz": -0.0E+999, "f": 0.000e312, "l": [0e99999999999, 1], "tiny": 1e-400)",
      R"("t": " a&QUOT;b&str; ", "blank": "   ", "flag": "TRUE", "bin": "&base64;AAEC", "ctl": "a\u0001b")",
      R"("yes": true, "no": false, "none": null, "e": {}, "l": [], "ll": [[], [{}], [null, true, 1, 1.5, "x"]])",
      R"("a": 1, "A": 2, "a": "retyped", "nested": {"x": 1, "X": {"deep": [1, {"y": 2, "y": 3}]}})",
      std::string(R"("long name of more than two hundred and fifty five bytes )")
              .append(std::string(300, 'n')) +
          std::string(R"(": ")").append(std::string(70000, 'v')) + R"(", "é€𝄞": "é€𝄞\u00e9")",
  };
  for (const std::string& member : cases)
    for (const std::string& text : bothSizes(member))
      for (bool ignoreNulls : {false, true})
        for (const std::string prefix : {"", "p."}) {
          IBSONObject fromText = jsonTextToBson(text, ignoreNulls, prefix);
          IBSONObject fromModel = jsonToBson(json::parse(text), ignoreNulls, prefix);
          EXPECT_EQ(describe(fromText), describe(fromModel)) << member.substr(0, 40);
          EXPECT_EQ(bytesOf(fromText), bytesOf(fromModel)) << member.substr(0, 40);
        }
  // Changed before it was read, a pending document changes as any other.
  for (const std::string& text : bothSizes(R"("k": {"a": 1, "b": [1, 2]})")) {
    IBSONObject doc = jsonTextToBson(text, false);
    IBSONObject inner = doc->Find("k")->GetAsBSONObject();
    inner->Put("A", "put");
    appendBsonMember(*inner, "A", Variant("appended"));
    EXPECT_THROW(inner->SetDuplicatesAction(daError), EBSONCannotChangeDuplicateAction);
    IBSONArray list = inner->Find("b")->GetAsBSONArray();
    IBSONArray list2 = jsonTextToBson(text, false)->Find("k")->GetAsBSONObject()->Find("b")->GetAsBSONArray();
    list2->Insert(0, "first");
    EXPECT_EQ(describe(list2), "0:String=first 1:Int64=1 2:Int64=2");
    list->Remove(0);
    EXPECT_EQ(describe(inner), "a:String=put b:Interface=[0:Int64=2] A:String=appended");
  }
}

// Texts whose conversions take memory blocks around 128 KB (where the heap
// maps a block of its own) and whose last block is only partly used (a
// block kept for the next conversion): each gives the parsed model's
// document, read through its items and written as BSON, and the documents
// kept meanwhile stay whole while later conversions take that memory.
TEST_F(ConversionsTest, TextsAroundTheHeapsOwnBlocksGiveTheSameDocuments) {
  auto records = [](size_t bytes) {
    std::string text = R"({"records": [)";
    for (int i = 0; text.size() < bytes; ++i)
      text.append(i ? ", " : "")
          .append(R"({"_id": "id-)")
          .append(std::to_string(i))
          .append(R"(", "n": )")
          .append(std::to_string(i * 7))
          .append(R"(, "name": "a name long enough for the heap", "f": 2.5, "on": true, "none": null,)")
          .append(R"( "a": {"s": "x", "zip": 41000}, "tags": ["one", "two"]})");
    return text + "]}";
  };
  struct Kept {
    IBSONObject doc;
    std::string members, bytes;
  };
  std::vector<Kept> kept;
  for (size_t kb : {31, 33, 40, 48, 60, 63, 64, 65, 66, 67, 68, 100, 126, 127, 128, 129, 130, 132, 134, 136, 140}) {
    const std::string text = records(kb << 10);
    const IBSONObject model = jsonToBson(json::parse(text), true);
    const std::string members = describe(model), bytes = bytesOf(model);
    // Read and dropped: its memory goes to the next conversion.
    EXPECT_EQ(describe(jsonTextToBson(text, true)), members) << kb << " KB";
    EXPECT_EQ(bytesOf(jsonTextToBson(text, true)), bytes) << kb << " KB";
    IBSONObject read = jsonTextToBson(text, true);
    EXPECT_EQ(describe(read), members) << kb << " KB";
    EXPECT_EQ(bytesOf(read), bytes) << kb << " KB";
    kept.push_back({std::move(read), members, bytes});
  }
  for (const Kept& k : kept) {
    EXPECT_EQ(describe(k.doc), k.members);
    EXPECT_EQ(bytesOf(k.doc), k.bytes);
  }
}

// Texts of several MB: the part of the reading copy read goes back while
// the rest is read, and the kept form's last large page, when mostly
// unused, is replaced by small pages. Written before they are read, read
// through their items, and kept while later conversions take the memory
// given back, they give the bytes their records give one by one (each a
// small text), put together as BSON.
TEST_F(ConversionsTest, TextsOfSeveralMegabytesGiveTheSameDocuments) {
  auto record = [](int i) {
    return std::string(R"({"_id": "id-)")
        .append(std::to_string(i))
        .append(R"(", "n": )")
        .append(std::to_string(i * 7))
        .append(R"(, "name": "a name of some length", "f": 2.5, "a": {"s": " x ", "l": [1, null]}})");
  };
  auto int32 = [](size_t n) {
    const auto v = static_cast<uint32_t>(n);
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  std::vector<std::pair<IBSONObject, std::string>> kept;
  // (The kept form of the first ends 0.95 MB into a large page, that of the
  // second 1.0 MB into one.)
  for (size_t kb : {9000, 9600}) {
    std::string text = R"({"records": [)", list;
    for (int i = 0; text.size() < (kb << 10); ++i) {
      const std::string one = record(i);
      text.append(i ? ", " : "").append(one);
      list.append(1, '\x03').append(std::to_string(i)).append(1, '\0').append(bytesOf(jsonTextToBson(one, false)));
    }
    text += "]}";
    list = int32(list.size() + 5) + list + std::string(1, '\0');
    std::string body = std::string(1, '\x04').append("records").append(1, '\0').append(list).append(1, '\0');
    const std::string bytes = int32(body.size() + 4) + body;
    EXPECT_TRUE(bytesOf(jsonTextToBson(text, false)) == bytes) << kb << " KB";
    // Every item made, then written from the items.
    IBSONObject read = jsonTextToBson(text, false);
    describe(read);
    EXPECT_TRUE(bytesOf(read) == bytes) << kb << " KB";
    kept.emplace_back(jsonTextToBson(text, false), bytes);
  }
  for (const auto& [doc, bytes] : kept) EXPECT_TRUE(bytesOf(doc) == bytes);
}

// Texts whose items take memory on large pages after the first chunks from
// the heap (lists of many small values), converted one after another (each
// may take the memory an earlier one gave back) and read through their
// items, give the parsed model's documents, also for the one kept meanwhile.
TEST_F(ConversionsTest, TextsOfManySmallValuesGiveTheSameDocumentsOneAfterAnother) {
  std::string text = R"({"series": [)";
  for (int i = 0; text.size() < (size_t{1} << 20); ++i) {
    text += i ? ", [" : "[";
    for (int j = 0; j < 32; ++j)
      text.append(j ? ", " : "").append((i + j) % 29 == 0 ? "null" : std::to_string((i * 32 + j) * 37 % 1000));
    text += "]";
  }
  text += "]}";
  const IBSONObject model = jsonToBson(json::parse(text), false);
  const std::string members = describe(model), bytes = bytesOf(model);
  IBSONObject keptDoc = jsonTextToBson(text, false);
  EXPECT_TRUE(describe(keptDoc) == members);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(describe(jsonTextToBson(text, false)) == members) << i;
  EXPECT_TRUE(describe(keptDoc) == members);
  EXPECT_TRUE(bytesOf(keptDoc) == bytes);
}

// A large text's document written as BSON before any member is read (its
// members are written from where they are kept) gives the bytes of the same
// document read in full first, and those of the parsed model; so does one
// read in part.
TEST_F(ConversionsTest, TextsWrittenBeforeTheyAreReadGiveTheSameBytes) {
  const std::string cases[] = {
      R"("n": 12, "big": 9007199254740993, "min": -9223372036854775808, "i32": 2147483648, "neg": -3,)"
      R"( "top32": 2147483647, "low32": -2147483648, "below32": -2147483649, "l": [0, -1, 2147483647, 2147483648],)"
      R"( "top16": 32767, "low16": -32768, "above16": 32768, "below16": -32769, "s": [32767, 32768, -32768, -32769])",
      R"("whole": 12.0, "f": 12.5, "almost": 2.0000001, "e": 1e300, "huge": 18446744073709551615, "nz": -0.0,)"
      R"( "edge": 9223372036854775807.0, "tiny": 5e-324, "l": [1.0, 1.5, -2.0, 1e19])",
      R"("t": " a&QUOT;b&str; ", "blank": "   ", "empty": "", "amp": "a&b", "flag": "TRUE", "ctl": "a\u0001b")",
      R"("g": "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}", "notg": "{x}", "lo": "MinKey", "hi": "MaxKey",)"
      R"( "$where": "this.a > 1", "$WHERE": "also code", "l": ["MinKey", "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}"])",
      R"("_transientFields": {"a": 1}, "_TRANSIENTFIELDS": 2, "k": {"_transientFields": [1]})",
      R"("a": 1, "A": 2, "a": "retyped", "nested": {"x": 1, "X": {"deep": [1, {"y": 2, "y": 3}]}})",
      R"("wide": {)" +
          [] {
            std::string w;
            for (int i = 0; i < 40; ++i)
              w += std::string("\"w").append(std::to_string(i)) +
                   std::string("\": ").append(std::to_string(i)) + ", ";
            return w +
                   R"("w7": "again"}, "wider": {"a": 1, "b": 2, "c": 3, "d": 4, "e": 5, "f": 6, "g": 7, "h": 8,)" +
                   R"( "i": 9, "j": 10, "k": 11, "l": 12, "m": 13, "n": 14, "o": 15, "p": 16, "q": 17, "r": 18})";
          }(),
      R"("yes": true, "no": false, "none": null, "e": {}, "l": [], "ll": [[], [{}], [null, true, 1, 1.5, "x"]])",
  };
  for (const std::string& member : cases)
    for (const std::string& text : bothSizes(member))
      for (bool ignoreNulls : {false, true})
        for (const std::string prefix : {"", "p."}) {
          const std::string written = bytesOf(jsonTextToBson(text, ignoreNulls, prefix));
          IBSONObject read = jsonTextToBson(text, ignoreNulls, prefix);
          describe(read);
          EXPECT_EQ(written, bytesOf(read)) << member.substr(0, 40);
          EXPECT_EQ(written, bytesOf(jsonToBson(json::parse(text), ignoreNulls, prefix)))
              << member.substr(0, 40);
        }
  // Read in part and changed: the changed parts are written as they are now.
  const std::vector<std::string> texts = bothSizes(R"("k": {"a": 1, "b": [1, 2]}, "m": {"c": [{"d": 1}]})"),
                                 wants = bothSizes(
                                     R"("k": {"a": "changed", "b": [1, 2]}, "m": {"c": [{"d": 1}]})");
  for (size_t i = 0; i < texts.size(); ++i) {
    IBSONObject doc = jsonTextToBson(texts[i], false);
    doc->Find("k")->GetAsBSONObject()->Put("a", "changed");
    EXPECT_EQ(bytesOf(doc), bytesOf(jsonToBson(json::parse(wants[i]), false))) << i;
  }
  // A name holding a zero byte cannot be written, read or not.
  for (const std::string& zero : bothSizes(R"("a\u0000b": 1)"))
    EXPECT_THROW(bytesOf(jsonTextToBson(zero, false)), EIllegalArgumentException);
  // Nesting counts the levels of the document the text's document is put in.
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += "[";
  deep += std::string(200, ']');
  for (const std::string& text : bothSizes(R"("d": )" + deep)) {
    IBSONObject holder = TBSONObject::Create();
    holder->Put("in", jsonTextToBson(text, false));
    EXPECT_THROW(bytesOf(holder), EIllegalArgumentException);
  }
}

// describe, through the document's member reader.
class DescribingReader final : public TBSONMemberReader {
 public:
  std::string s;
  bool Member(const TBSONMemberView& m) override {
    if (!s.empty() && s.back() != '[' && s.back() != '{') s += ' ';
    s += std::string(m.Name()) + ":" + std::string(bsonValueTypeName(m.ValueType())).substr(3);
    if (m.ValueType() == bvtString) {
      s.append("=").append(m.Text());
    } else if (m.IsDocument()) {
      s += m.IsList() ? "=[" : "={";
      m.ReadMembers(*this);
      s += m.IsList() ? "]" : "}";
    } else if (m.ValueType() != bvtNull && m.ValueType() != bvtInterface) {
      s.append("=").append(m.Value().asString());
    }
    return true;
  }
};

std::string describeRead(const IBSONObject& doc) {
  DescribingReader reader;
  EXPECT_TRUE(doc->ReadMembers(reader));
  return reader.s;
}

bool pending(const IBSONObject& doc) {
  size_t at = 0;
  return detail::DocumentBuilder::pendingSource(*doc, at) != nullptr;
}

// A raw byte below 0x20 inside a string is refused at every size and
// wherever it falls (JSON's rule), by every reader of JSON text, with the
// same message for a small text and a large one; 0x20 and 0x7F are taken,
// and so is every byte written as a \u escape, giving the parsed model's
// document.
TEST_F(ConversionsTest, ControlBytesInsideStringsAreRefusedAtEverySizeAndPlace) {
  for (const rudo::test::ControlByteText& c : rudo::test::controlByteTexts()) {
    SCOPED_TRACE(c.label());
    const std::string message =
        c.byte == 0 ? "Invalid JSON text: a zero byte at byte " + std::to_string(c.at) + "."
                    : "Invalid JSON text: Invalid escape character in string. (at byte " + std::to_string(c.at) + ").";
    for (const auto& [ignoreNulls, prefix, exactTexts] :
         {std::tuple<bool, const char*, bool>{false, "", false}, {true, "p.", true}}) {
      try {
        IBSONObject doc = jsonTextToBson(c.text, ignoreNulls, prefix, exactTexts);
        EXPECT_FALSE(c.refused());
        // Every reading of the document: in place, through its items, as
        // text and as bytes.
        const std::string model = bytesOf(jsonToBson(json::parse(c.text), ignoreNulls, prefix));
        EXPECT_EQ(describeRead(doc), describe(jsonToBson(json::parse(c.text), ignoreNulls, prefix)));
        EXPECT_EQ(bytesOf(doc), model);
        EXPECT_EQ(doc->AsJson(), jsonToBson(json::parse(c.text), ignoreNulls, prefix)->AsJson());
        describe(doc);
        EXPECT_EQ(bytesOf(doc), model);
      } catch (const EIllegalArgumentException& e) {
        EXPECT_TRUE(c.refused());
        EXPECT_EQ(e.what(), message);
      }
    }
    EXPECT_EQ(parseJsonText(c.text).is_discarded(), c.refused());
    // The JSON model's own reader (its reading does not depend on where the
    // byte falls) and the escaped byte, once for the large text.
    if (c.large && c.shift > 0) continue;
    EXPECT_EQ(json::accept(c.text), !c.refused());
    if (c.refused()) {
      EXPECT_THROW(parseJsonTextOrThrow(c.text), json::parse_error);
      // Escaped, the byte is taken by every reader.
      const std::string escaped = rudo::test::controlByteText(c.byte, c.shift, c.large, c.inName, true).text;
      EXPECT_EQ(describe(jsonTextToBson(escaped, false)), describe(jsonToBson(json::parse(escaped), false)));
      EXPECT_EQ(parseJsonText(escaped), json::parse(escaped));
    } else {
      EXPECT_EQ(parseJsonTextOrThrow(c.text), json::parse(c.text));
    }
  }
}

// A text holding a byte from 0x1A to 0x1F (no JSON text holds one) is read
// byte by byte. Every number before the byte is read where it stands, in a
// member or a list, at the text's end too: the text is refused for the byte
// at its place, by every reader, whatever the number.
TEST_F(ConversionsTest, NumbersOfATextReadByteByByteAreReadWhereTheyStand) {
  const char* const numbers[] = {"0", "-7", "123456789012345678", "12345678901234567890123", "2.5", "-1.5e300", "-0.0"};
  for (unsigned byte = 0x1A; byte <= 0x1F; ++byte)
    for (const char* number : numbers) {
      const std::string b(1, static_cast<char>(byte)), n(number);
      const std::pair<std::string, const char*> cases[] = {
          {R"("n": )" + n + R"(, "s": "x)" + b + R"(")", "Invalid escape character in string."},
          {R"("l": [)" + n + ", " + n + R"(], "s": ")" + b + R"(")", "Invalid escape character in string."},
          {R"("n": )" + n + b, "Missing a comma or '}' after an object member."},
      };
      for (const auto& [members, reason] : cases)
        for (const std::string& text : bothSizes(members)) {
          SCOPED_TRACE(members);
          const size_t at = text.find(static_cast<char>(byte));
          try {
            jsonTextToBson(text, false);
            ADD_FAILURE();
          } catch (const EIllegalArgumentException& e) {
            EXPECT_EQ(e.what(), std::string("Invalid JSON text: ") + reason + " (at byte " + std::to_string(at) + ").");
          }
          EXPECT_TRUE(parseJsonText(text).is_discarded());
          EXPECT_TRUE(parseStoredJsonText(text).is_discarded());
          EXPECT_TRUE(parseExactJsonText(text).is_discarded());
        }
    }
}

// The bytes the heap holds for the program now.
size_t heapInUse() {
#if RUDO_TEST_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

// A kept large document, read again and again in full (as text, in place,
// through its items, as bytes), takes no more memory with each reading,
// also where its objects repeat a name (such an object is made for the
// reading) and hold objects of their own.
TEST_F(ConversionsTest, ReadingAKeptLargeDocumentLeavesMemoryAsItFoundIt) {
  std::string text = R"({"records": [)";
  for (int i = 0; text.size() < (size_t{200} << 10); ++i)
    text += std::string(i ? ", " : "") + R"({"id": )" + std::to_string(i) +
            R"(, "a": 1, "a": 2, "sub": {"k": "v", "k": "w", "l": [1, {"x": 2}]}, "m": {"n": {"o": null}}})";
  text += R"(], "top": {"t": 1, "t": {"u": [{"v": 1}]}}})";
  const IBSONObject model = jsonToBson(json::parse(text), false);
  const std::string modelText = model->AsJson(), modelReadable = model->AsJsonReadable(),
                    modelMembers = describe(model), modelBytes = bytesOf(model);
  IBSONObject doc = jsonTextToBson(text, false);
  auto readAll = [&] {
    EXPECT_TRUE(doc->AsJson() == modelText);
    EXPECT_TRUE(doc->AsJsonReadable() == modelReadable);
    EXPECT_TRUE(describeRead(doc) == modelMembers);
    EXPECT_TRUE(bytesOf(doc) == modelBytes);
  };
  readAll();
  const size_t before = heapInUse();
  for (int i = 0; i < 5; ++i) readAll();
  const size_t after = heapInUse();
  EXPECT_LT(after, before + text.size() / 4) << before << " -> " << after;
  // Read through its items, the document is made once; more readings then
  // take nothing more either.
  describe(doc);
  readAll();
  const size_t made = heapInUse();
  for (int i = 0; i < 5; ++i) {
    describe(doc);
    readAll();
  }
  EXPECT_LT(heapInUse(), made + text.size() / 4) << made << " -> " << heapInUse();
}

// A large text written as BSON takes about the memory of the bytes
// written, also where they are far fewer than the text's (blanks trimmed,
// "&quot;" for a quote, members the BSON leaves out).
TEST_F(ConversionsTest, WritingALargeTextTakesTheMemoryOfItsBytes) {
  std::string text = R"({"_transientFields": {"big": ")" + std::string(size_t{200} << 10, 'x') +
                     R"("}, "list": [)";
  for (int i = 0; text.size() < (size_t{600} << 10); ++i)
    text += std::string(i ? ", " : "") + R"({"t": ")" + std::string(60, ' ') + "x" + std::string(60, ' ') +
            R"(", "q": ")" + [] {
              std::string q;
              for (int j = 0; j < 10; ++j) q += "&quot;";
              return q;
            }() + R"(", "_TRANSIENTFIELDS": [1, 2, 3]})";
  text += "]}";
  for (bool exactTexts : {false, true}) {
    IBSONObject doc = jsonTextToBson(text, false, "", exactTexts);
    const std::string model = bytesOf(jsonToBson(json::parse(text), false));
    const size_t before = heapInUse();
    TBSONStream stream;
    TDefaultMongoEncoder encoder;
    encoder.SetBuffer(&stream);
    encoder.Encode(doc);
    const size_t held = heapInUse() - before;
    const auto written = static_cast<size_t>(stream.size());
    if (!exactTexts) {
      EXPECT_TRUE(std::string(reinterpret_cast<const char*>(stream.Memory()), written) == model);
      EXPECT_LT(written, text.size() / 4);
    }
    EXPECT_LT(held, written + written / 4 + (size_t{16} << 10)) << written;
  }
}

// However a kept document is reached before it is written (its top level
// read first, the document or one of its objects put into another
// document), its output takes about the memory of the bytes written, and
// the bytes are those of the document written unread: texts that shrink in
// objects and lists below the top level, an object that repeats a name,
// "MinKey" texts.
TEST_F(ConversionsTest, WritingAKeptDocumentTakesTheMemoryOfItsBytesOnEveryPath) {
  const std::string blanks(size_t{1} << 20, ' '), plain(size_t{1} << 20, 'p');
  std::string quotes, minKeys = R"({"l": [)", guids = R"({"k": 1, "o": {"$where": "MinKey", "l": [)";
  for (int i = 0; i < 100000; ++i) {
    quotes += "&quot;";
    minKeys.append(i ? ", " : "").append(R"("MinKey")");
    if (i < 20000) guids.append(i ? ", " : "").append(R"("{01234567-89AB-cdef-0123-456789abcdef}", "MaxKey")");
  }
  minKeys += "]}";
  guids += "]}}";
  const std::string texts[] = {
      R"({"k": 1, "o": {"t": ")" + blanks + R"(x"}})",
      R"({"k": 1, "o": {"t": ")" + quotes + R"("}})",
      R"({"k": 1, "o": {"t": ")" + plain + R"("}})",
      R"({"k": 1, "l": [")" + blanks + R"(x", ")" + blanks + R"(y"]})",
      R"({"o": {"_transientFields": ")" + plain + R"(", "k": 1}})",
      R"({"k": 1, "o": {"a": ")" + plain + plain + plain + plain + R"(", "a": 1}})",
      R"({"k": 1, "o": {"n": {"a": ")" + blanks + R"(x", "b": 2, "a": ")" + quotes + R"("}, "n": [")" + blanks +
          R"(z"]}})",
      minKeys,
      guids,
  };
  enum Path { kUnread, kTopReadFirst, kInAnother, kMemberInAnother };
  // The document (or its last member) as a member of another document.
  auto inAnother = [](const IBSONObject& doc, Path path) {
    if (path == kInAnother) return TBSONObject::NewFrom("in", Variant(doc));
    return TBSONObject::NewFrom("in", doc->GetItem(doc->Count() - 1)->Value());
  };
  for (const std::string& text : texts) {
    const IBSONObject model = jsonToBson(json::parse(text), false);
    const std::string unread = bytesOf(jsonTextToBson(text, false));
    ASSERT_TRUE(unread == bytesOf(model)) << text.substr(0, 40);
    for (Path path : {kUnread, kTopReadFirst, kInAnother, kMemberInAnother}) {
      IBSONObject doc = jsonTextToBson(text, false);
      if (path == kTopReadFirst) doc->Find("k");
      if (path == kInAnother || path == kMemberInAnother) doc = inAnother(doc, path);
      const std::string expected = path == kInAnother || path == kMemberInAnother ? bytesOf(inAnother(model, path))
                                                                                    : unread;
      TBSONStream stream;
      TDefaultMongoEncoder encoder;
      encoder.SetBuffer(&stream);
      encoder.Encode(doc);
      const auto held = static_cast<size_t>(stream.capacity());
      const auto written = static_cast<size_t>(stream.size());
      EXPECT_TRUE(std::string(reinterpret_cast<const char*>(stream.Memory()), written) == expected)
          << text.substr(0, 40) << " path " << path;
      EXPECT_LT(held, written + written / 16 + (size_t{8} << 10))
          << text.substr(0, 40) << " path " << path << ": " << written << " written";
    }
  }
}

// The first object or list member's document, levels down (nil when
// there is none).
IBSONObject down(IBSONObject doc, int levels) {
  for (int level = 0; level < levels && doc; ++level) {
    IBSONObject next;
    for (int i = 0; i < doc->Count() && !next; ++i) next = doc->GetItem(i)->GetAsBSONObject();
    doc = next;
  }
  return doc;
}

// The document's bytes and the room its output holds.
std::pair<std::string, size_t> written(const IBSONObject& doc) {
  TBSONStream stream;
  TDefaultMongoEncoder encoder;
  encoder.SetBuffer(&stream);
  encoder.Encode(doc);
  return std::pair(
      std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.size())),
      static_cast<size_t>(stream.capacity()));
}

// A kept document read in part, changed (in a nested object too), copied,
// or given in part to another document is written, shown and read as the
// same document made from the parsed model, its output at most twice the
// bytes written (as a stream grows), never room reckoned from the text.
// Its objects repeat names at several depths, its texts shrink (blanks,
// "&quot;") or change their type (GUIDs, "$where", "MinKey") when written,
// its lists hold many small values. Readings repeated afterwards take no
// more memory, and readers on several threads at once (in place, as text,
// as bytes, through the items) see the same.
TEST_F(ConversionsTest, AKeptDocumentChangedCopiedOrGivenInPartIsWrittenAsTheModelIs) {
  std::string smalls, guids;
  for (int i = 0; i < 3000; ++i) {
    smalls.append(i ? ", " : "").append(std::to_string(i % 7));
    guids.append(i ? ", " : "")
        .append(R"({"$where": "MinKey", "g": "{01234567-89AB-cdef-0123-456789abcdef}"})");
  }
  // Large enough to be kept in the compact form.
  auto large = [](const std::string& members) {
    return std::string(R"({"filler": ")").append(std::string(40 << 10, 'f')) + "\", " + members + "}";
  };
  const std::string blanks(20000, ' '),
      texts[] = {
          large(R"("k": 1, "o": {"a": {"b": [1, {"c": "  x  "}], "t": ")" + blanks +
                R"(y"}, "q": "&quot;"}, "l": [)" + smalls + "]"),
          large(
              R"("k": 1, "o": {"x": {"y": 1, "y": {"z": [1, {"q": 1, "q": " w "}], "z": 2}}, "x": {"v": ")" +
              blanks + R"("}}, "k": {"r": 1, "r": [2]})"),
          R"({"k": 1, "o": {"w": [)" + guids + R"(], "m": " MaxKey "}, "l": [[)" + smalls + "], {}, []]}",
      };
  using Change = std::function<void(IBSONObject&)>;
  const std::pair<const char*, Change> changes[] = {
      {"one member read", [](IBSONObject& doc) { doc->Find("k"); }},
      {"one nested object read", [&](IBSONObject& doc) { down(doc, 2)->Count(); }},
      {"read in place, then a member changed",
       [&](IBSONObject& doc) {
         describeRead(doc);
         down(doc, 1)->GetItem(0)->SetValue(Variant("changed"));
       }},
      {"nested member put", [&](IBSONObject& doc) { down(doc, 2)->Put("added", Variant(" v ")); }},
      {"nested member set to a document",
       [&](IBSONObject& doc) {
         IBSONObject nested = down(doc, 2);
         nested->GetItem(nested->Count() - 1)->SetValue(Variant(TBSONObject::NewFrom("z", Variant(1))));
       }},
      {"nested member removed",
       [&](IBSONObject& doc) {
         IBSONObject nested = down(doc, 1);
         nested->Remove(nested->GetItem(0)->Name());
       }},
      {"nested member renamed", [&](IBSONObject& doc) { down(doc, 1)->GetItem(0)->SetName("renamed"); }},
      {"list element removed",
       [&](IBSONObject& doc) {
         if (TBSONItem* list = doc->Find("l")) list->GetAsBSONArray()->Remove(0);
       }},
      {"copied by its members",
       [](IBSONObject& doc) {
         IBSONObject copy = TBSONObject::Create();
         copy->PutAll(doc);
         doc = copy;
       }},
      {"nested object in another, the first gone",
       [&](IBSONObject& doc) { doc = TBSONObject::NewFrom("in", Variant(down(doc, 2))); }},
      {"decoded from its bytes",
       [](IBSONObject& doc) {
         const std::string bytes = bytesOf(doc);
         size_t at = 0;
         doc =
             TDefaultMongoDecoder().Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), at);
       }},
  };
  for (const std::string& text : texts)
    for (const auto& [what, change] : changes) {
      IBSONObject model = jsonToBson(json::parse(text), false), kept = jsonTextToBson(text, false);
      change(model);
      change(kept);
      const std::string modelBytes = written(model).first;
      const auto [keptBytes, keptHeld] = written(kept);
      EXPECT_TRUE(keptBytes == modelBytes) << what << ": " << text.substr(0, 40);
      // (Members written after a kept object's exact room grow it as the
      // stream grows, as the model's output grows.)
      EXPECT_LE(keptHeld, 2 * keptBytes.size() + 16384) << what << ": " << keptBytes.size() << " written";
      const std::string modelText = model->AsJson(), modelMembers = describe(model);
      EXPECT_TRUE(kept->AsJson() == modelText) << what;
      EXPECT_TRUE(describeRead(kept) == describeRead(model)) << what;
      // Readings again: nothing more is held.
      auto readAll = [&] {
        EXPECT_TRUE(bytesOf(kept) == modelBytes) << what;
        EXPECT_TRUE(kept->AsJson() == modelText) << what;
        EXPECT_TRUE(describe(kept) == modelMembers) << what;
      };
      readAll();
      const size_t before = heapInUse();
      for (int i = 0; i < 5; ++i) readAll();
      EXPECT_LT(heapInUse(), before + text.size() / 4) << what;
    }
  // Several readers at once on one kept document, each reading its own way.
  for (const std::string& text : texts) {
    const IBSONObject model = jsonToBson(json::parse(text), false);
    const std::string bytes = bytesOf(model), asJson = model->AsJson(), members = describe(model),
                      inPlace = describeRead(model);
    for (int round = 0; round < 4; ++round) {
      const IBSONObject kept = jsonTextToBson(text, false);
      std::atomic<int> wrong{0};
      std::vector<std::thread> threads;
      for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
          switch ((t + round) % 4) {
            case 0:
              wrong += bytesOf(kept) != bytes;
              break;
            case 1:
              wrong += kept->AsJson() != asJson;
              break;
            case 2:
              wrong += describeRead(kept) != inPlace;
              break;
            default:
              wrong += describe(kept) != members;
          }
        });
      for (std::thread& t : threads) t.join();
      EXPECT_EQ(wrong.load(), 0) << text.substr(0, 40);
    }
  }
}

// Texts around the sizes where a text's documents start to be made in an
// arena (4 KB) and where their chunks grow (8 to 32 KB): records, lists of
// small values, deep nesting and wide objects, each text exactly so long.
// Documents of each are kept while many like texts are converted after
// them (the arena's chunks then serve later conversions), changed in
// nested objects and lists (where their items stand in the arena), taken
// apart into other documents with the first let go, copied and cleared:
// each is written, shown and read as the parsed model's document is, and
// the bytes equal those of the heap-made document of the same records.
namespace arenasizes {
// members, padded with a last text member to exactly bytes.
std::string sized(const std::string& members, size_t bytes) {
  std::string text = "{" + members + R"(, "pad": ")";
  if (text.size() + 2 > bytes) return {};
  text.append(bytes - text.size() - 2, 'p');
  return text + "\"}";
}
std::string records(size_t bytes) {
  std::string m = R"("records": [)";
  for (int i = 0; m.size() + 200 < bytes; ++i)
    m.append(i ? ", " : "")
        .append(R"({"_id": "id-)")
        .append(std::to_string(i))
        .append(R"(", "n": )")
        .append(std::to_string(i * 7))
        .append(R"(, "s": " q&quot; ", "f": 2.5, "on": true, "none": null,)")
        .append(R"( "a": {"s": "x", "l": [1, "y", null, {}]}, "N": 1, "n": "again"})");
  return sized(m + "]", bytes);
}
std::string smallValues(size_t bytes) {
  std::string m = R"("series": [)";
  for (int i = 0; m.size() + 120 < bytes; ++i) {
    m.append(i ? ", [" : "[");
    m.append("[").append(std::to_string(i)).append(", 0]");
    for (int j = 0; j < 16; ++j)
      m.append(", ").append((i + j) % 11 == 0 ? "null" : std::to_string((i * 16 + j) % 97));
    m.append("]");
  }
  return sized(m + "]", bytes);
}
std::string deep(size_t bytes) {
  std::string m = R"("chains": [)";
  for (int i = 0; m.size() + 1200 < bytes; ++i) {
    m.append(i ? ", " : "");
    for (int d = 0; d < 40; ++d) m.append(R"({"v": )").append(std::to_string(d)).append(R"(, "d": )");
    m.append(R"([1, "x"])");
    m.append(40, '}');
  }
  return sized(m + "]", bytes);
}
std::string wide(size_t bytes) {
  std::string m = R"("o": {"inner": {"sub": {"k": 1, "l": [2]})";
  for (int i = 0; m.size() + 60 < bytes; ++i)
    m.append(", \"w").append(std::to_string(i)).append("\": ").append(i % 3 ? std::to_string(i) : "\"t\"");
  return sized(m + R"(, "w5": "again", "W5": "case"}})", bytes);
}
}  // namespace arenasizes

TEST_F(ConversionsTest, TextsAroundTheArenaSizesKeptChangedAndTakenApartAreTheModelsDocuments) {
  using namespace arenasizes;
  const std::vector<size_t> sizes = rudo::test::arenaRecordSizes();
  const std::pair<const char*, std::string (*)(size_t)> shapes[] = {
      {"records", records}, {"small values", smallValues}, {"deep", deep}, {"wide", wide}};
  using Change = std::function<void(IBSONObject&)>;
  const std::pair<const char*, Change> changes[] = {
      {"unchanged", [](IBSONObject&) {}},
      {"put at depth 2", [&](IBSONObject& doc) { down(doc, 2)->Put("added", Variant(" v ")); }},
      {"set at depth 3", [&](IBSONObject& doc) { down(doc, 3)->GetItem(0)->SetValue(Variant(int64_t{42})); }},
      {"removed at depth 2",
       [&](IBSONObject& doc) {
         IBSONObject d = down(doc, 2);
         d->Remove(d->GetItem(0)->Name());
       }},
      {"renamed at depth 2", [&](IBSONObject& doc) { down(doc, 2)->GetItem(0)->SetName("renamed"); }},
      {"many put at depth 2, then removed again",
       [&](IBSONObject& doc) {
         IBSONObject d = down(doc, 2);
         for (int i = 0; i < 300; ++i)
           d->Put(std::string("m").append(std::to_string(i)), Variant(std::string(30, 'z')));
         for (int i = 0; i < 300; i += 2) d->Remove(std::string("m").append(std::to_string(i)));
       }},
      {"list element inserted and removed",
       [&](IBSONObject& doc) {
         IBSONObject d = down(doc, 1);
         if (IBSONArray list = std::dynamic_pointer_cast<TBSONArray>(d)) {
           list->Insert(0, "first");
           list->Remove(2);
         }
       }},
      {"cleared at depth 2",
       [&](IBSONObject& doc) {
         IBSONObject d = down(doc, 2);
         while (d->Count()) d->Remove(d->GetItem(d->Count() - 1)->Name());
       }},
      {"depth 2 in another, the first gone",
       [&](IBSONObject& doc) { doc = TBSONObject::NewFrom("in", Variant(down(doc, 2))); }},
      {"depth 3 shared into a new document twice",
       [&](IBSONObject& doc) {
         IBSONObject d = down(doc, 3), other = TBSONObject::Create();
         other->Put("one", Variant(d));
         other->Put("two", Variant(d));
         doc = other;
       }},
      {"copied by members",
       [](IBSONObject& doc) {
         IBSONObject copy = TBSONObject::Create();
         copy->PutAll(doc);
         doc = copy;
       }},
      {"depth 2 copied by members, the first gone",
       [&](IBSONObject& doc) {
         IBSONObject copy = TBSONObject::Create();
         copy->PutAll(down(doc, 2));
         doc = copy;
       }},
      {"decoded from its bytes",
       [](IBSONObject& doc) {
         const std::string bytes = bytesOf(doc);
         size_t at = 0;
         doc =
             TDefaultMongoDecoder().Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), at);
       }},
  };
  struct Kept {
    IBSONObject doc;
    std::string bytes, json, readable, members, inPlace, what;
  };
  std::vector<Kept> kept;
  for (const auto& [shape, make] : shapes)
    for (size_t size : sizes) {
      const std::string text = make(size);
      if (text.empty()) continue;
      ASSERT_EQ(text.size(), size) << shape;
      const json parsed = json::parse(text);
      const std::string unchanged = describe(jsonToBson(parsed, false));
      for (const auto& [what, change] : changes) {
        const std::string label = std::string(shape) + " " + std::to_string(size) + ": " + what;
        IBSONObject model = jsonToBson(parsed, false);
        IBSONObject doc = jsonTextToBson(text, false);
        ASSERT_TRUE(down(model, 3)) << label;
        change(model);
        change(doc);
        Kept k{doc,
               bytesOf(model),
               model->AsJson(),
               model->AsJsonReadable(),
               describe(model),
               describeRead(model),
               label};
        EXPECT_TRUE(describeRead(doc) == k.inPlace) << label;
        const auto [bytes, held] = written(doc);
        EXPECT_TRUE(bytes == k.bytes) << label;
        EXPECT_LE(held, 2 * bytes.size() + 16384) << label << ": " << bytes.size() << " written";
        EXPECT_TRUE(doc->AsJson() == k.json) << label;
        // A like text converted meanwhile, read in full and let go.
        EXPECT_TRUE(describe(jsonTextToBson(text, false)) == unchanged) << label;
        EXPECT_TRUE(describe(doc) == k.members) << label;
        EXPECT_TRUE(doc->AsJsonReadable() == k.readable) << label;
        // Readings again take no more memory.
        const size_t before = heapInUse();
        for (int i = 0; i < 2; ++i) {
          EXPECT_TRUE(bytesOf(doc) == k.bytes && doc->AsJson() == k.json && describeRead(doc) == k.inPlace &&
                      doc->AsJsonReadable() == k.readable)
              << label;
        }
        EXPECT_LT(heapInUse(), before + (size_t{16} << 10)) << label;
        kept.push_back(std::move(k));
      }
    }
  // Every document kept, read again after all the conversions that came after it.
  for (const Kept& k : kept) {
    EXPECT_TRUE(bytesOf(k.doc) == k.bytes) << k.what;
    EXPECT_TRUE(describe(k.doc) == k.members) << k.what;
    EXPECT_TRUE(k.doc->AsJson() == k.json) << k.what;
    EXPECT_TRUE(describeRead(k.doc) == k.inPlace) << k.what;
  }
}

// Documents of those sizes made on threads that then end are read on
// others, several at once, each reading its own way; a nested document
// handed to another thread outlives its whole document, let go on the
// thread that made it; changed afterwards, each is the model's.
TEST_F(ConversionsTest, DocumentsAroundTheArenaSizesMadeOnOneThreadAreReadOnOthers) {
  using namespace arenasizes;
  struct Text {
    std::string text, bytes, json, members, inPlace, nested;
  };
  std::vector<Text> texts;
  for (auto make : {records, smallValues, deep, wide})
    for (size_t size : {4000, 4096, 8192, 16384, 32767, 32768}) {
      const std::string text = make(size);
      const IBSONObject model = jsonToBson(json::parse(text), false);
      const IBSONObject nested = model->GetItem(0)->GetAsBSONObject()->GetItem(0)->GetAsBSONObject();
      texts.push_back(
          {text, bytesOf(model), model->AsJson(), describe(model), describeRead(model), describe(nested)});
    }
  constexpr int kThreads = 4;
  // Each thread's documents, unread, and a nested document of each.
  std::vector<std::vector<IBSONObject>> made(kThreads), nested(kThreads);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (const Text& x : texts) {
        // Made and read here in full, and let go.
        const IBSONObject read = jsonTextToBson(x.text, false);
        wrong += describe(read) != x.members || bytesOf(read) != x.bytes;
        made[t].push_back(jsonTextToBson(x.text, false));
        IBSONObject whole = jsonTextToBson(x.text, false);
        nested[t].push_back(whole->GetItem(0)->GetAsBSONObject()->GetItem(0)->GetAsBSONObject());
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // Every document made by one thread read by all at once, each its own way.
  threads.clear();
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int from = 0; from < kThreads; ++from)
        for (size_t i = 0; i < texts.size(); ++i) {
          const IBSONObject& doc = made[from][i];
          switch ((t + from + static_cast<int>(i)) % 4) {
            case 0:
              wrong += bytesOf(doc) != texts[i].bytes;
              break;
            case 1:
              wrong += doc->AsJson() != texts[i].json;
              break;
            case 2:
              wrong += describeRead(doc) != texts[i].inPlace;
              break;
            default:
              wrong += describe(doc) != texts[i].members;
          }
          wrong += describe(nested[from][i]) != texts[i].nested;
        }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // Parts of one document made on several threads at once (they share its arena).
  for (const Text& x : texts) {
    const IBSONObject model = jsonToBson(json::parse(x.text), false);
    const IBSONObject doc = jsonTextToBson(x.text, false);
    const IBSONObject list = doc->GetItem(0)->GetAsBSONObject(),
                      modelList = model->GetItem(0)->GetAsBSONObject();
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = t; i < list->Count(); i += kThreads) {
          const TBSONItem* item = list->GetItem(i);
          const IBSONObject part = item->GetAsBSONObject();
          wrong += (part ? describe(part) : item->GetAsString()) !=
                   (part ? describe(modelList->GetItem(i)->GetAsBSONObject())
                         : modelList->GetItem(i)->GetAsString());
        }
      });
    for (std::thread& t : threads) t.join();
    EXPECT_TRUE(bytesOf(doc) == x.bytes);
  }
  EXPECT_EQ(wrong.load(), 0);
  // Changed, then let go on other threads.
  for (size_t i = 0; i < texts.size(); ++i) {
    IBSONObject model = jsonToBson(json::parse(texts[i].text), false);
    for (IBSONObject doc : {model, made[0][i]}) {
      IBSONObject d = doc->GetItem(0)->GetAsBSONObject()->GetItem(0)->GetAsBSONObject();
      d->Put("added", Variant(" v "));
      d->Remove(d->GetItem(0)->Name());
    }
    EXPECT_TRUE(bytesOf(made[0][i]) == bytesOf(model)) << i;
    EXPECT_TRUE(made[0][i]->AsJson() == model->AsJson()) << i;
  }
  threads.clear();
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      std::vector<IBSONObject> gone;
      gone.swap(made[(t + 1) % kThreads]);
      std::vector<IBSONObject>().swap(nested[(t + 2) % kThreads]);
    });
  for (std::thread& t : threads) t.join();
}

// A text of those sizes refused at its end (the reader has made its kept
// form up to there), or whose zero with a large exponent at its end is
// read once more, leaves the documents kept before it whole and the next
// conversion the model's; a document that cannot be written (a name with a
// zero byte, deep in it) is refused each time it is written and reads as
// the model's meanwhile; a conversion made while another document is read
// where it is kept leaves both the model's.
TEST_F(ConversionsTest, TextsAroundTheArenaSizesRefusedAtTheirEndLeaveEveryOtherDocumentWhole) {
  using namespace arenasizes;
  std::string deepEnd = R"("d": )";
  for (int i = 0; i < 201; ++i) deepEnd += "[";
  deepEnd += std::string(201, ']');
  const std::string ends[] = {
      R"(})"
      " x",
      R"()",
      R"(, "big": 1e400})",
      ", \"bad\": \"\xc3(\"}",
      ", \"ctl\": \"a\x1b"
      "b\"}",
      ", " + deepEnd + "}",
      R"(, "l": [1, 2})",
  };
  for (auto make : {records, deep})
    for (size_t size : {4096, 4097, 8192, 16384, 32767, 32768, 32769}) {
      const std::string text = make(size);
      const std::string label = std::to_string(size) + " " + text.substr(0, 12);
      const IBSONObject model = jsonToBson(json::parse(text), false);
      const std::string members = describe(model), bytes = bytesOf(model), asJson = model->AsJson();
      // Kept unread, kept read in part, kept read in full.
      IBSONObject unread = jsonTextToBson(text, false), part = jsonTextToBson(text, false),
                  full = jsonTextToBson(text, false);
      part->GetItem(0)->GetAsBSONObject()->GetItem(0)->GetAsBSONObject()->Count();
      describe(full);
      const std::string open = text.substr(0, text.size() - 1);
      for (const std::string& end : ends) {
        EXPECT_THROW(jsonTextToBson(open + end, false), EIllegalArgumentException)
            << label << end.substr(0, 12);
        EXPECT_TRUE(describe(jsonTextToBson(text, false)) == members) << label;
      }
      // Zeros with large exponents at the end: read once more.
      const std::string zeros = open + R"(, "z": [0e400, -0.0E+999], "y": 0.000e312})";
      const IBSONObject zeroModel = jsonToBson(json::parse(zeros), false);
      const IBSONObject zeroDoc = jsonTextToBson(zeros, false);
      EXPECT_TRUE(bytesOf(zeroDoc) == bytesOf(zeroModel)) << label;
      EXPECT_TRUE(describe(zeroDoc) == describe(zeroModel)) << label;
      // A name with a zero byte three levels down.
      const std::string zeroName = open + R"(, "o": {"p": {"a\u0000b": 1}, "q": 2}})";
      const IBSONObject zeroNameModel = jsonToBson(json::parse(zeroName), false);
      const IBSONObject zeroNameDoc = jsonTextToBson(zeroName, false);
      for (int i = 0; i < 2; ++i) {
        EXPECT_THROW(bytesOf(zeroNameDoc), EIllegalArgumentException) << label;
        EXPECT_TRUE(zeroNameDoc->AsJson() == zeroNameModel->AsJson()) << label;
        EXPECT_TRUE(describeRead(zeroNameDoc) == describeRead(zeroNameModel)) << label;
      }
      for (const IBSONObject& d : {zeroNameDoc, zeroNameModel}) d->Find("o")->GetAsBSONObject()->Remove("p");
      EXPECT_TRUE(bytesOf(zeroNameDoc) == bytesOf(zeroNameModel)) << label;
      // A conversion while another document is read where it is kept.
      struct ConvertsOnTheWay final : TBSONMemberReader {
        const std::string* text;
        std::vector<IBSONObject> made;
        bool Member(const TBSONMemberView& m) override {
          made.push_back(jsonTextToBson(*text, false));
          describe(made.back());
          if (m.IsDocument()) m.ReadMembers(*this);
          return made.size() < 6;
        }
      } onTheWay;
      onTheWay.text = &text;
      const IBSONObject read = jsonTextToBson(text, false);
      read->ReadMembers(onTheWay);
      for (const IBSONObject& d : onTheWay.made) EXPECT_TRUE(bytesOf(d) == bytes) << label;
      for (const IBSONObject& d : {read, unread, part, full}) {
        EXPECT_TRUE(bytesOf(d) == bytes) << label;
        EXPECT_TRUE(describe(d) == members) << label;
        EXPECT_TRUE(d->AsJson() == asJson) << label;
      }
    }
}

// Read through the member reader (as the JSON writer reads), a large
// text's document hands out what its items hold, and stays unmade; so does
// one read in part, changed, or converted from a small text.
TEST_F(ConversionsTest, TextsReadWhereTheyAreKeptHandOutWhatTheirItemsHold) {
  const std::string cases[] = {
      R"("n": 12, "whole": 12.0, "almost": 2.0000001, "f": 12.5, "big": 9007199254740993, "min": -9223372036854775808,)"
      R"( "i32": 2147483648, "huge": 18446744073709551615, "nz": -0.0, "mz": -0, "e18": 999999999999999999,)"
      R"( "e19": -9999999999999999999, "l": [0, -1, 1.0, 1.5, 1e19, 32767, -32769, 123456789012345678])",
      R"("t": " a&QUOT;b&str; ", "blank": "   ", "empty": "", "amp": "a&b", "flag": "TRUE", "bin": "&base64;AAEC",)"
      R"( "ctl": "a\u0001b", "q": "say \"hi\"", "é€𝄞": "é€𝄞\u00e9", "lt": ["  x  ", "&quot;"])",
      R"("yes": true, "no": false, "none": null, "e": {}, "l": [], "ll": [[], [{}], [null, true, 1, 1.5, "x"]])",
      R"("a": 1, "A": 2, "a": "retyped", "nested": {"x": 1, "X": {"deep": [1, {"y": 2, "y": 3}]}})",
      std::string(R"("long name of more than two hundred and fifty five bytes )")
              .append(std::string(300, 'n')) +
          std::string(R"(": ")").append(std::string(70000, 'v')) + R"(")",
  };
  for (const std::string& member : cases)
    for (const std::string& text : bothSizes(member))
      for (const auto& [ignoreNulls, prefix] : {std::pair<bool, const char*>{false, ""}, {true, "p."}})
        for (bool exactTexts : {false, true}) {
          IBSONObject read = jsonTextToBson(text, ignoreNulls, prefix, exactTexts);
          IBSONObject made = jsonTextToBson(text, ignoreNulls, prefix, exactTexts);
          const std::string inPlace = describeRead(read);
          EXPECT_EQ(inPlace, describe(made)) << member.substr(0, 40);
          // The JSON writer reads the same way.
          EXPECT_EQ(read->AsJson(), made->AsJson()) << member.substr(0, 40);
          EXPECT_TRUE(pending(read)) << member.substr(0, 40);
          // Its top level made (the parts below still kept), then all of it.
          read->Count();
          EXPECT_FALSE(pending(read));
          EXPECT_EQ(describeRead(read), inPlace);
          describe(read);
          EXPECT_EQ(describeRead(read), inPlace);
        }
  // Changed in part: the change shows, the rest is read where it is kept.
  IBSONObject doc = jsonTextToBson(padded(R"("k": {"a": 1, "b": [1, 2]}, "m": {"c": [{"d": 1}]})"), false);
  doc->Find("k")->GetAsBSONObject()->Put("a", "changed");
  IBSONObject m = doc->Find("m")->GetAsBSONObject();
  EXPECT_TRUE(pending(m));
  EXPECT_EQ(describeRead(doc).substr(describeRead(doc).find("k:")),
            "k:Interface={a:String=changed b:Interface=[0:Int64=1 1:Int64=2]} "
            "m:Interface={c:Interface=[0:Interface={d:Int64=1}]}");
  EXPECT_TRUE(pending(m));
  // A small text's document, and a reader that stops.
  const std::string small = R"({"a": {"b": [1, 2.5, " x "]}, "c": null, "d": 2.0})";
  EXPECT_EQ(describeRead(jsonTextToBson(small, false)), describe(jsonTextToBson(small, false)));
  struct Stops final : TBSONMemberReader {
    int seen = 0;
    bool Member(const TBSONMemberView&) override { return ++seen < 2; }
  };
  for (const std::string& text : {std::string(R"({"a": 1, "b": 2, "c": 3})"), padded(R"("a": 1, "b": 2)")}) {
    Stops stops;
    EXPECT_FALSE(jsonTextToBson(text, false)->ReadMembers(stops));
    EXPECT_EQ(stops.seen, 2);
  }
}

// A large text is checked whole when it is converted, not when its members
// are first read.
TEST_F(ConversionsTest, LargeTextsAreRefusedWhole) {
  std::string deep = R"("d": )";
  for (int i = 0; i < 201; ++i) deep += "[";
  deep += std::string(201, ']');
  struct Case {
    std::string members;
    const char* message;
  } cases[] = {
      {"\"a\": {\"b\": [1, \"\xc3(\"]}", "Invalid JSON text: a text or name is not valid UTF-8."},
      {"\"a\": {\"\xff\": 1}", "Invalid JSON text: a text or name is not valid UTF-8."},
      {R"("a": [1e400])", ""},
      {deep, "JSON nested deeper than 200 levels cannot be converted to a document."},
      {R"("a": [1, 2)", ""},
      {R"("a": tru)", ""},
  };
  for (const Case& c : cases) {
    try {
      jsonTextToBson(padded(c.members), false);
      ADD_FAILURE() << c.members.substr(0, 40);
    } catch (const EIllegalArgumentException& e) {
      if (*c.message) {
        EXPECT_STREQ(e.what(), c.message);
      }
    }
  }
  EXPECT_THROW(jsonTextToBson(padded(R"("a": 1)") + " x", false), EIllegalArgumentException);
  EXPECT_THROW(jsonTextToBson("[" + padded(R"("a": 1)") + "]", false), EIllegalArgumentException);
}

// One pending document read by several threads at once: each sees every
// member once.
TEST_F(ConversionsTest, APendingDocumentReadOnSeveralThreadsAtOnce) {
  std::string members = R"("list": [)";
  for (int i = 0; i < 2000; ++i)
    members +=
        std::string(i ? ", " : "") + std::string(R"({"k": )").append(std::to_string(i)) + R"(, "t": "x"})";
  members += "]";
  const std::string text = padded(members);
  const std::string want = describe(jsonToBson(json::parse(text), false));
  for (int round = 0; round < 5; ++round) {
    IBSONObject doc = jsonTextToBson(text, false);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 6; ++t)
      threads.emplace_back([&] {
        if (describe(doc) != want) ++wrong;
      });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
  }
}

// Conversions on several threads at once (each thread reuses its own work
// memory; large texts share the kept arena chunk) give the same documents.
TEST_F(ConversionsTest, ConversionsOnSeveralThreadsGiveTheSameDocuments) {
  std::string large = R"({"list": [)";
  for (int i = 0; large.size() < (size_t{300} << 10); ++i)
    large += std::string(i ? ", " : "") + std::string(R"({"k": )").append(std::to_string(i)) +
             std::string(R"(, "t": "text number )").append(std::to_string(i)) + R"("})";
  large += "]}";
  const std::string small = R"({"a": {"b": [1, 2.5, "x"]}, "c": null})";
  const std::string wantLarge = bytesOf(jsonTextToBson(large, true));
  const std::string wantSmall = bytesOf(jsonTextToBson(small, true));
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 3; ++i) {
        if (bytesOf(jsonTextToBson(large, true)) != wantLarge) ++wrong;
        if (bytesOf(jsonTextToBson(small, true)) != wantSmall) ++wrong;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(ConversionsTest, PutBsonValueTable) {
  struct Case {
    const char* label;
    Variant value;
    const char* withIgnore;     // the item after putting with ignore-nulls ("" when left out)
    const char* withoutIgnore;  // and without
  } cases[] = {
      {"null", Variant::Null(), "", "v:Null"},
      {"unassigned", Variant(), "", "v:Null"},
      {"empty text", Variant(""), "", "v:Null"},
      {"blank text", Variant::ansiText(" \t "), "", "v:Null"},
      {"boolean", Variant(false), "v:Boolean=False", "v:Boolean=False"},
      {"8-bit TRUE", Variant::ansiText("TRUE"), "v:Boolean=True", "v:Boolean=True"},
      {"text False", Variant("False"), "v:Boolean=False", "v:Boolean=False"},
      {"wide true stays text", Variant::wideText("true"), "v:String=true", "v:String=true"},
      {"small int", Variant(short(7)), "v:Int64=7", "v:Int64=7"},
      {"int64 beyond 2^53", Variant(int64_t{9007199254740993}), "v:Int64=9007199254740993",
       "v:Int64=9007199254740993"},
      {"double to 15 digits", Variant(0.1 + 0.2), "v:Double=0,3", "v:Double=0,3"},
      {"whole double", Variant(4.0), "v:Int64=4", "v:Int64=4"},
      {"single", Variant(0.1f), "v:Double=0,1", "v:Double=0,1"},
      {"byte is not numeric", Variant(static_cast<unsigned char>(5)), "v:Integer=5", "v:Integer=5"},
      {"date", Variant::fromDateTime(25569.5), "v:DateTime=01.01.1970 12:00:00",
       "v:DateTime=01.01.1970 12:00:00"},
      {"quoted text", Variant("say \"x\""), "v:String=say &quot;x&quot;", "v:String=say &quot;x&quot;"},
      {"document", Variant(TBSONObject::NewFrom("k", 1)), "v:Interface={k:Integer=1}",
       "v:Interface={k:Integer=1}"},
  };
  for (const Case& c : cases) {
    IBSONObject with = TBSONObject::Create(), without = TBSONObject::Create();
    putBsonValue(with, "v", c.value, true);
    putBsonValue(without, "v", c.value, false);
    EXPECT_EQ(describe(with), c.withIgnore) << c.label;
    EXPECT_EQ(describe(without), c.withoutIgnore) << c.label;
  }
  EXPECT_THROW(putBsonValue(TBSONObject::Create(), "v", Variant(uint64_t{1}), true), EBSONValueTypeUnknown);
}

TEST_F(ConversionsTest, PutBsonArrayValueTable) {
  struct Case {
    const char* label;
    Variant value;
    const char* withIgnore;
    const char* withoutIgnore;
  } cases[] = {
      {"null", Variant::Null(), "", "0:Null"},
      {"blank text is a Null element even with ignore-nulls", Variant(" "), "0:Null", "0:Null"},
      {"integer stays an integer", Variant(12), "0:Integer=12", "0:Integer=12"},
      {"double as it is", Variant(0.1 + 0.2), "0:Double=0,3", "0:Double=0,3"},
      {"8-bit false", Variant::ansiText("false"), "0:Boolean=False", "0:Boolean=False"},
      {"quoted text", Variant("\""), "0:String=&quot;", "0:String=&quot;"},
  };
  for (const Case& c : cases) {
    IBSONArray with = TBSONArray::Create(), without = TBSONArray::Create();
    putBsonArrayValue(with, c.value, true);
    putBsonArrayValue(without, c.value, false);
    EXPECT_EQ(describe(with), c.withIgnore) << c.label;
    EXPECT_EQ(describe(without), c.withoutIgnore) << c.label;
  }
  IBSONArray a = TBSONArray::Create();
  putBsonArrayValue(a, Variant(0.1 + 0.2), true);
  EXPECT_EQ(a->GetItem(0)->GetAsFloat(), 0.1 + 0.2);  // appended as it is, not read back from text
}

TEST_F(ConversionsTest, UnescapeValueTable) {
  struct Case {
    Variant value;
    const char* kind;
    const char* text;
  } cases[] = {
      {Variant::Null(), "varNull", ""},
      {Variant("   "), "varString", ""},
      {Variant(), "varString", ""},
      {Variant(true), "varString", "True"},
      {Variant(" a&Quot;b&STR;c "), "varString", "a\"bc"},
      {Variant::fromDateTime(25569.0), "varString", "01.01.1970"},
      {Variant(7), "varDouble", "7"},
      {Variant(0.1 + 0.2), "varDouble", "0,3"},
      {Variant(0.1f), "varDouble", "0,1"},
      {Variant(int64_t{9007199254740993}), "varInt64", "9007199254740993"},
      {Variant(std::nan("")), "varDouble", "NAN"},
      {Variant(static_cast<unsigned char>(9)), "varString", "9"},
  };
  for (const Case& c : cases) {
    Variant out = unescapeValue(c.value);
    EXPECT_EQ(varTypeName(out), c.kind) << c.text;
    EXPECT_EQ(out.asString(), c.text);
  }
  EXPECT_EQ(unescapeValue(Variant(0.1 + 0.2)).rawDouble(), 0.1 + 0.2);
}

TEST_F(ConversionsTest, EscapeQuotes) {
  EXPECT_EQ(varTypeName(escapeQuotes(Variant(5))), "varInteger");
  EXPECT_EQ(escapeQuotes(Variant(5)).rawInt(), 5);
  EXPECT_EQ(escapeQuotes(Variant("a\"b\"")).asString(), "a&quot;b&quot;");
  EXPECT_TRUE(escapeQuotes(Variant::Null()).isNull());
  EXPECT_TRUE(escapeQuotes(Variant("  ")).isNull());
  EXPECT_EQ(varTypeName(escapeQuotes(Variant::wideText("x"))), "varOleStr");
}

TEST_F(ConversionsTest, IsBinaryValueTable) {
  struct Case {
    Variant value;
    bool removeLineBreaks;
    bool binary;
  } cases[] = {
      {Variant::Null(), false, false},
      {Variant(), false, false},
      {Variant("\x01\x02"), false, false},  // only control characters: blank
      {Variant("ab\tc\r\nd\ne"), false, false},
      {Variant("ab\x01"
               "c"),
       false, true},
      {Variant("&BASE64;AAEC"), false, true},
      {Variant(" &base64;AAEC"), false, false},
      {Variant("x\x7f"), false, false},
      {Variant("a\r\x02"), false, true},
      {Variant(12), false, false},
      {Variant(1.5), false, false},
      {Variant::fromCurrency(1), false, false},
      {Variant(true), false, false},
      {Variant(TBSONBinary::Create()), false, false},
      {Variant("élan"), false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isBinaryValue(c.value, c.removeLineBreaks), c.binary)
        << varTypeName(c.value) << " " << c.value.text();
}

TEST_F(ConversionsTest, ExportFormReversesMembers) {
  IBSONBinary bin = TBSONBinary::Create();
  bin->GetStream().WriteBuffer("abc", 3);
  IBSONObjectId oid = TBSONObjectId::NewFrom();
  IBSONObject inner = TBSONObject::Create();
  inner->Put("x", 1)->Put("y", "q\"");
  IBSONObject doc = TBSONObject::Create();
  doc->Put("_id", oid)
      ->Put("a", "say \"hi\"")
      ->Put("blank", " ")
      ->Put("none", Variant::Null())
      ->Put("empty", TBSONBinary::Create())
      ->Put("bin", bin)
      ->Put("sub", inner)
      ->Put("list", TBSONArray::NewFromValues({1, " ", Variant::Null(), TBSONObject::NewFrom("m", 1), "z"}))
      ->Put("b", 2.5);
  IBSONObject out = bsonForExport(doc, true, "p.");
  EXPECT_EQ(describe(out),
            "p.b:Double=2,5 p.list:Interface=[0:Integer=1 1:Interface={m:Integer=1} 2:String=z] "
            "p.sub:Interface={y:String=q&quot; x:Integer=1} p.bin:String=&base64;YWJj p.a:String=say "
            "&quot;hi&quot; "
            "p._id:Interface");
  IBSONObjectId copied = out->Find("p._id")->GetAsObjectId();
  EXPECT_EQ(copied->GetOID(), oid->GetOID());
  EXPECT_TRUE(oid->IsNew());
  EXPECT_FALSE(copied->IsNew());

  IBSONObject kept = bsonForExport(doc, false, "");
  EXPECT_EQ(describe(kept).substr(0, describe(kept).find(" sub:")),
            "b:Double=2,5 list:Interface=[0:Integer=1 1:Null 2:Null 3:Interface={m:Integer=1} 4:String=z]");
  EXPECT_EQ(kept->Find("none")->ValueType(), bvtNull);
  EXPECT_EQ(kept->Find("blank")->ValueType(), bvtNull);
  EXPECT_FALSE(kept->Contain("empty"));
  // The Base64 text breaks its lines as in JSON text.
  IBSONBinary big = TBSONBinary::Create();
  big->GetStream().WriteBuffer(std::string(57, 'x').data(), 57);
  EXPECT_EQ(bsonForExport(TBSONObject::NewFrom("b", big), true)->Find("b")->GetAsString().substr(84), "\r\n");
  // Values of other kinds are shared, not copied.
  IBSONSymbol sym = TBSONSymbol::NewFrom("s");
  EXPECT_EQ(bsonForExport(TBSONObject::NewFrom("s", sym), true)->Find("s")->GetAsBSONSymbol(), sym);
  // An _id that is Null stays even with ignore-nulls.
  EXPECT_TRUE(bsonForExport(TBSONObject::NewFrom("_ID", Variant::Null()), true)->Contain("_id"));
}

TEST_F(ConversionsTest, ExportKeepsNamesDifferingOnlyInCaseApart) {
  IBSONObject doc = jsonTextToBson(R"({"a": 1, "A": "two", "sub": {"k": true, "K": 2.5}})", true);
  IBSONObject out = bsonForExport(doc, true, "p.");
  EXPECT_EQ(describe(out), "p.sub:Interface={K:Double=2,5 k:Boolean=True} p.A:String=two p.a:Int64=1");
}

TEST(ConversionHelpersTest, TextsBytesAndNames) {
  EXPECT_EQ(stripBase64Prefix("&Base64;QU\\/B&base64;"), "QU/B&base64;");
  TByteList list;
  TBytes bytes = textToByteList("aé\x01", &list);
  EXPECT_EQ(bytes, (TBytes{'a', 0xc3, 0xa9, 0x01}));
  ASSERT_EQ(list.size(), 1u);
  TMemoryStream stream;
  stream.WriteBuffer("xyz", 3);
  stream.SetPosition(1);
  EXPECT_EQ(streamToBytes(stream, &list), (TBytes{'x', 'y', 'z'}));
  EXPECT_EQ(stream.Position(), 3);
  EXPECT_EQ(list.size(), 2u);
  releaseByteList(&list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(bytes.size(), 4u);
  stream.SetPosition(1);
  bytesToStream({'A', 'B', 'C'}, stream);
  EXPECT_EQ(streamToBytes(stream), (TBytes{'x', 'A', 'B', 'C'}));
  EXPECT_DOUBLE_EQ(unixTimeToDateTime(0), 25569.0);
  EXPECT_DOUBLE_EQ(unixTimeToDateTime(43200), 25569.5);
  EXPECT_DOUBLE_EQ(unixTimeToDateTime(-86400), 25568.0);

  struct Case {
    const char* in;
    const char* out;
  } names[] = {{"name=abc, type=x", "abc"},
               {"ColumnDef(NAME= abc ,type=x)", "abc"},
               {"type=x, name=abc", "abc"},  // no comma after it: the rest of the text
               {"plain column", "plain column"},
               {"name=", ""}};
  for (const Case& c : names) EXPECT_EQ(extractNameValue(c.in), c.out) << c.in;
}

TEST(TextEncodingTest, NamesAndDecoding) {
  struct Named {
    const char* description;
    TTextEncoding encoding;
  } named[] = {
      {R"({"dbtype":"Cassandra","encoding":"UTF8"})", TTextEncoding::UTF8},
      {R"({"encoding":"Operating System Default"})", TTextEncoding::OperatingSystemDefault},
      {R"({"encoding":"8 Bit"})", TTextEncoding::EightBit},
      {R"({"encoding":"UTF7"})", TTextEncoding::UTF7},
      {R"({"encoding":"UTF16BE"})", TTextEncoding::UTF16BE},
      {R"({"encoding":"UTF16LE"})", TTextEncoding::UTF16LE},
      {R"({"encoding":"ASCII"})", TTextEncoding::ASCII},
      {R"({"encoding":"utf8"})", TTextEncoding::UTF8},
      {R"({"encoding":"Default"})", TTextEncoding::UTF8},
      {R"({"encoding":8})", TTextEncoding::UTF8},
      {R"({"dbtype":"HBase"})", TTextEncoding::UTF8},
      {"", TTextEncoding::UTF8},
      {"not json", TTextEncoding::UTF8},
      {"[1]", TTextEncoding::UTF8},
  };
  for (const Named& n : named) EXPECT_EQ(connectionTextEncoding(n.description), n.encoding) << n.description;

  struct Decoded {
    std::string bytes;
    TTextEncoding encoding;
    std::string text;
  } decoded[] = {
      {"caf\xc3\xa9", TTextEncoding::UTF8, "café"},
      {"caf\xc3\xa9", TTextEncoding::OperatingSystemDefault, "café"},
      {"a\xff"
       "b",
       TTextEncoding::UTF8,
       "a\xef\xbf\xbd"
       "b"},
      {"caf\xe9", TTextEncoding::EightBit, "café"},
      {"caf\xe9", TTextEncoding::ASCII, "caf?"},
      {"Hi Mom -+Jjo--!", TTextEncoding::UTF7, "Hi Mom -\xe2\x98\xba-!"},
      {"A+ImIDkQ.", TTextEncoding::UTF7, "A\xe2\x89\xa2\xce\x91."},
      {std::string("\x00h\x00\xe9\xd8\x3d\xde\x00", 8), TTextEncoding::UTF16BE, "hé\xf0\x9f\x98\x80"},
      {std::string("h\x00\xe9\x00", 4), TTextEncoding::UTF16LE, "hé"},
      {std::string("h\x00\x00\xd8", 4), TTextEncoding::UTF16LE, "h\xef\xbf\xbd"},
      {"", TTextEncoding::UTF7, ""},
  };
  for (const Decoded& d : decoded) EXPECT_EQ(bytesToText(d.bytes, d.encoding), d.text) << d.text;
}

}  // namespace

// Stored milliseconds and date-times agree on every day: before 1899-12-30
// the whole part counts the days back and the fraction is still the time of
// day, as the calendar routines read it; the last millisecond of 9999 has
// its calendar text.
TEST(DateTimeMilliseconds, AgreeWithTheCalendarBeforeAndAfterDayZero) {
  struct Case {
    int64_t ms;
    DateTimeParts parts;
  };
  for (const Case& c : std::vector<Case>{
           {-5263846503211, {1803, 3, 13, 20, 24, 56, 789}},
           {-3781731960000, {1850, 2, 28, 22, 54, 0, 0}},
           {-2209161600001, {1899, 12, 29, 23, 59, 59, 999}},
           {-2209161600000, {1899, 12, 30, 0, 0, 0, 0}},
           {-2209075200000, {1899, 12, 31, 0, 0, 0, 0}},
           {0, {1970, 1, 1, 0, 0, 0, 0}},
           {-1, {1969, 12, 31, 23, 59, 59, 999}},
           {253402300799999, {9999, 12, 31, 23, 59, 59, 999}},
           {-62135596800000, {1, 1, 1, 0, 0, 0, 0}},
       }) {
    const TDateTime when = unixMillisToDateTime(c.ms);
    const DateTimeParts p = decodeDateTime(when);
    EXPECT_EQ(std::vector<int>({p.year, p.month, p.day, p.hour, p.minute, p.second, p.msec}),
              std::vector<int>({c.parts.year, c.parts.month, c.parts.day, c.parts.hour, c.parts.minute,
                                c.parts.second, c.parts.msec}))
        << c.ms;
    EXPECT_EQ(dateTimeToUnixMillis(when), c.ms);
    const TDateTime encoded = encodeDateTime(c.parts.year, c.parts.month, c.parts.day, c.parts.hour,
                                             c.parts.minute, c.parts.second, c.parts.msec);
    EXPECT_EQ(dateTimeToUnixMillis(encoded), c.ms);
  }
  // 1899-12-29 06:00 is -1.25.
  EXPECT_EQ(unixMillisToDateTime(-2209161600000 - 18 * 3600000), -1.25);
  EXPECT_EQ(dateTimeToStr(unixMillisToDateTime(253402300799999)).find("2958465"), std::string::npos);
}
