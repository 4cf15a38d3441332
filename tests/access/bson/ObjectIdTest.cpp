/*
 * Checks how object ids are built, printed and parsed, and the digest and GUID helpers next to
 * them. An id is 24 hex digits: 8 for the seconds, 6 for the machine, 4 for a further number and 6
 * for a counter. The tests cut ids at offsets 8, 14 and 18, so a change of the layout breaks them
 * together. Fixed inputs go through the detail functions, while generated ids are checked against
 * the clock and against each other.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <mutex>
#include <set>
#include <thread>

#include "access/bson/BSONObjectId.h"
#include "access/bson/BSONObjectIdGenerator.h"
#include "access/bson/MongoUtils.h"

namespace {

TEST(ObjectIdTest, MachineIdentifierFromGuidOrName) {
  uint32_t id = 0;
  EXPECT_TRUE(detail::machineIdFromGuid("3f2a9c1e-0000", id));
  // The first six characters are read as a hex number, so five are too few and a "z" among them is
  // refused.
  EXPECT_EQ(id, 0x3f2a9cu);
  EXPECT_FALSE(detail::machineIdFromGuid("", id));
  EXPECT_FALSE(detail::machineIdFromGuid("3f2a9", id));
  EXPECT_FALSE(detail::machineIdFromGuid("zz2a9c1e", id));
  EXPECT_EQ(detail::machineIdFromName("AB"), 1382019u);
  EXPECT_EQ(detail::formatObjectId(0, detail::machineIdFromName("AB"), 0, 0).substr(8, 6), "151683");
  EXPECT_EQ(detail::machineIdFromName("ab-1"), 16198253u);
  EXPECT_EQ(detail::formatObjectId(0, detail::machineIdFromName("ab-1"), 0, 0).substr(8, 6), "f72a6d");
  // Arguments wider than their field keep their low digits: 0x12345678 fills four digits as 5678,
  // and 0xFF000001 fills six as 000001.
  EXPECT_EQ(detail::formatObjectId(0x01020304, 0xABCDEF, 0x12345678, 0xFF000001), "01020304abcdef5678000001");
}

TEST(ObjectIdTest, GeneratedLayout) {
  // The clock is read before the ids are made, so the seconds in an id cannot lie before expected
  // unless the clock is set back. The difference below is unsigned: an earlier value would wrap to
  // a huge number and fail.
  time_t now = std::time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  auto expected = static_cast<uint32_t>(now + local.tm_gmtoff);
  std::string a = TBSONObjectIdGenerator::GenId();
  std::string b = TBSONObjectIdGenerator::GenId();
  ASSERT_EQ(a.size(), 24u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  uint32_t seconds = static_cast<uint32_t>(std::stoul(a.substr(0, 8), nullptr, 16));
  EXPECT_LE(seconds - expected, 2u);  // the local clock, not UTC
  char machine[7];
  std::snprintf(machine, sizeof machine, "%06x", TBSONObjectIdGenerator::MachineId());
  EXPECT_EQ(a.substr(8, 6), machine);
  // One thread, back to back: only the counter differs, by one.
  if (a.substr(0, 8) == b.substr(0, 8)) {
    EXPECT_EQ(a.substr(0, 18), b.substr(0, 18));
    uint32_t ca = static_cast<uint32_t>(std::stoul(a.substr(18), nullptr, 16));
    uint32_t cb = static_cast<uint32_t>(std::stoul(b.substr(18), nullptr, 16));
    // The counter has 24 bits, so ffffff is followed by 000000; the mask lets the test pass at
    // that point too.
    EXPECT_EQ(cb, (ca + 1) & 0xFFFFFF);
  }
  IBSONObjectId fresh = TBSONObjectId::NewFrom();
  EXPECT_TRUE(fresh->IsNew());
  EXPECT_FALSE(TBSONObjectId::NewFromOID(fresh->GetOID())->IsNew());
}

TEST(ObjectIdTest, UniqueAcrossThreads) {
  constexpr int kThreads = 8, kEach = 2000;
  std::mutex lock;
  std::set<std::string> seen;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // Ids are collected without the lock, which guards only the merge into seen; that way the
      // threads really compete inside GenId. A duplicate id would make the set smaller than 16000.
      std::vector<std::string> mine;
      for (int i = 0; i < kEach; ++i) mine.push_back(TBSONObjectIdGenerator::GenId());
      std::lock_guard<std::mutex> guard(lock);
      seen.insert(mine.begin(), mine.end());
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
  // The counters of all the ids are distinct too: the counter is shared.
  std::set<std::string> counters;
  // 16000 ids are far fewer than the 16777216 values of the counter, so wrapping cannot cause a
  // repeat here.
  for (const std::string& id : seen) counters.insert(id.substr(18));
  EXPECT_EQ(counters.size(), seen.size());
}

TEST(ObjectIdTest, TextAndByteForms) {
  IBSONObjectId oid = TBSONObjectId::NewFromOID("507f1f77bcf86cd799439011");
  EXPECT_EQ(oid->ToStringMongo(), "ObjectId(\"507f1f77bcf86cd799439011\")");
  EXPECT_EQ(oid->GetOID(), "507f1f77bcf86cd799439011");
  TBSONObjectIdByteArray expected{0x50, 0x7f, 0x1f, 0x77, 0xbc, 0xf8, 0x6c, 0xd7, 0x99, 0x43, 0x90, 0x11};
  EXPECT_EQ(oid->AsByteArray(), expected);
  EXPECT_EQ(TBSONObjectId::NewFromOID("507F1F77BCF86CD799439011")->AsByteArray(), expected);
  // Neither length nor digits are checked on this path: the short text is kept as given, and its
  // first two digits become the first byte.
  EXPECT_EQ(TBSONObjectId::NewFromOID("abc")->GetOID(), "abc");
  EXPECT_EQ(TBSONObjectId::NewFromOID("abc")->AsByteArray()[0], 0xab);
}

TEST(MongoUtilsTest, DigestsAndGuids) {
  EXPECT_EQ(md5HexUtf8(""), "d41d8cd98f00b204e9800998ecf8427e");
  // The digest is taken over the UTF-8 bytes, so the result depends on this source being read as
  // UTF-8.
  EXPECT_EQ(md5HexUtf8("Grüße"), "49c5f675b49037b6044b803ac9d1a6d7");
  EXPECT_EQ(TMongoUtils::MakeHash("user", "pencil"), md5HexUtf8("user:mongo:pencil"));
  EXPECT_EQ(TStringUtils::UTF8Encode("é"), "\xc3\xa9");

  TGUID g;
  EXPECT_TRUE(TGUIDUtils::TryStringToGuid("{00112233-4455-6677-8899-aabbccddeeff}", g));
  EXPECT_EQ(g.D1, 0x00112233u);
  EXPECT_EQ(g.D2, 0x4455);
  EXPECT_EQ(g.D3, 0x6677);
  EXPECT_EQ(g.D4[0], 0x88);
  EXPECT_EQ(g.D4[7], 0xff);
  EXPECT_EQ(TGUIDUtils::GuidToString(g), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
  // Each text breaks one rule: no braces, one digit short, a wrong separator, a letter that is no
  // hex digit, and no text at all.
  for (const char* bad :
       {"00112233-4455-6677-8899-aabbccddeeff", "{00112233-4455-6677-8899-aabbccddeef}",
        "{00112233x4455-6677-8899-aabbccddeeff}", "{0011223g-4455-6677-8899-aabbccddeeff}", ""})
    EXPECT_FALSE(TGUIDUtils::TryStringToGuid(bad, g)) << bad;
  std::string fresh = TGUIDUtils::NewGuidAsString();
  EXPECT_TRUE(TGUIDUtils::TryStringToGuid(fresh, g));
  EXPECT_NE(fresh, TGUIDUtils::NewGuidAsString());
}

}  // namespace
