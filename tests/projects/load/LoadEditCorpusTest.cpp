// The MongoDB edit corpus (tests/data/mongodb-edit-corpus.jsonl) through
// loads as a user runs them: a collection holding the records, loaded with
// the mapping the project builds by default for it (the fields of its first
// document, each under its own name as a "String"; none for a JSON-file
// target), into another collection and into a JSON file that is then loaded
// into an empty collection. What the target holds is read back from the
// test server as the reference BSON implementation stored it.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "LoadTestSupport.h"
#include "access/bson/BSONArray.h"
#include "access/bson/BSONItem.h"
#include "access/mongo/CommandResult.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoDB.h"
#include "projects/core/MappingFields.h"
#include "support/PeerEnv.h"
#include "support/TestPaths.h"
#include "workspaces/mongodb/MongoEditCorpusRecords.h"

namespace {

using json = nlohmann::ordered_json;
using rudo::test::peerPort;

class LoadEditCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    mongo.Connect("127.0.0.1", peerPort("mongo"));
    prefix = "corpus" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + "_";
  }
  std::string mongoConn() const {
    return json{{"dbtype", "MongoDB"},    {"host", "127.0.0.1"}, {"port", peerPort("mongo")},
                {"database", "loadtest"}, {"authdb", ""},        {"user", ""},
                {"password", ""}}
        .dump();
  }
  // Canonical Extended JSON lines stored, and what the collection holds.
  void store(const std::string& collection, const std::vector<std::string>& lines) {
    load_test::storeExtendedJson(mongo, prefix + collection, lines);
  }
  std::vector<json> held(const std::string& collection) {
    return load_test::storedExtendedJson(mongo, prefix + collection);
  }
  TLoadDataSource source(const std::string& collection, std::size_t count) const {
    return {"src", json{{"database", "loadtest"}, {"collection", prefix + collection}, {"query", ""}},
            static_cast<double>(count)};
  }
  // The mapping entry the project builds for a MongoDB target without
  // attributes of its own: one child per field of the source's first
  // document, in the field list's order, each a "String" under its name.
  TLoadMapEntry defaultEntry(const std::string& collection, const std::string& target) {
    TCatalogConnections catalogs;
    catalogs.mongoDB = std::make_unique<TMongo>();
    catalogs.mongoDB->Connect("127.0.0.1", peerPort("mongo"));
    const auto fields =
        dataSourceFields("MongoDB", mongoConn(), source(collection, 0).datasource.dump(), catalogs);
    std::vector<std::string> items;
    for (const std::string& f : fields.value_or(std::vector<std::string>{})) items.push_back("src." + f);
    std::sort(items.begin(), items.end());
    TLoadMapEntry e = load_test::entry("src", target);
    e.children = json::array();
    for (const std::string& item : items)
      e.children.push_back({{"source", item}, {"target", item.substr(4)}, {"targettype", "String"}});
    return e;
  }
  // Loads the collection (count records) into the collection target
  // through the entry (its data source "src", its target "t"), to the end.
  std::unique_ptr<TLdThread> loadCollection(const std::string& collection, std::size_t count,
                                            const std::string& target, const TLoadMapEntry& entry,
                                            load_test::HandOver& h, int bulk) {
    TLoadRunLists lists;
    lists.dataSources = {source(collection, count)};
    lists.dataTargets = {{"t", prefix + target, {}}};
    lists.mapEntries = {entry};
    return run("MongoDB", mongoConn(), "MongoDB", mongoConn(), lists, h, bulk);
  }
  std::unique_ptr<TLdThread> run(const std::string& srcKind, const std::string& srcConn,
                                 const std::string& trgKind, const std::string& trgConn,
                                 const TLoadRunLists& lists, load_test::HandOver& h, int bulk) {
    auto w = std::make_unique<TLdThread>();
    load_test::runWorker(*w, srcKind, srcConn, trgKind, trgConn, lists, h, bulk,
                         [](TLdThread& worker) { worker.ignoreNulls = true; });
    return w;
  }

  TMongo mongo;
  std::string prefix;
  rudo::test::TempDir dir;
  static inline int counter = 0;
};

// Texts read from the source are texts in the target, whatever they read
// like: a braced GUID (as "_id" too, beside the binary GUID it spells), the
// words MinKey and MaxKey, a "&base64;" marker. No record takes another's
// key, and both are loaded, one by one and in batches.
TEST_F(LoadEditCorpus, TextsThatReadAsOtherTypesStayTextsThroughTheDefaultMapping) {
  const std::string guid = "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}";
  const std::vector<std::string> records = {
      R"({"_id":")" + guid + R"(","top":"MinKey","s":"MaxKey","amp":"&base64;AAEC"})",
      R"({"_id":{"$binary":{"base64":"4AQlP4lP0xGaDAMF6CwzAQ==","subType":"03"}},"top":"x","s":"y","amp":"z"})",
  };
  store("src", records);
  const std::vector<json> expected = {
      json::parse(R"({"_id":")" + guid + R"(","amp":"&base64;AAEC","s":"MaxKey","top":"MinKey"})"),
      json::parse(R"({"_id":{"$binary":{"base64":"4AQlP4lP0xGaDAMF6CwzAQ==","subType":"03"}},)"
                  R"("amp":"z","s":"y","top":"x"})"),
  };
  for (int bulk : {0, 3}) {
    SCOPED_TRACE("bulk " + std::to_string(bulk));
    const std::string target = "t" + std::to_string(bulk);
    const TLoadMapEntry entry = defaultEntry("src", "t");
    ASSERT_EQ(entry.children.size(), 4u);
    load_test::HandOver h;
    const auto w = loadCollection("src", records.size(), target, entry, h, bulk);
    EXPECT_EQ(held(target), expected);
    EXPECT_EQ(w->currCntTotal, 2);
    EXPECT_EQ(w->discCntTotal + w->skipCntTotal, 0);
    EXPECT_TRUE(h.discBlocks.empty());
  }
}

// Every record of the corpus and a list of 5,000 items, as they are and made
// large, goes into a JSON file
// and from there into an empty collection, one by one and in batches: each
// one arrives once (the Decimal128 record, which the decoder refuses, is
// skipped with its reason), values of their own class (timestamp, regular
// expression, code) as the text the readable JSON shows for them, NaN and
// the infinities as their texts, and the counters say what the targets hold.
TEST_F(LoadEditCorpus, EveryRecordGoesThroughAJsonFileIntoAnEmptyCollection) {
  const std::vector<std::string> lines = rudo::test::mongoCorpusLines();
  ASSERT_FALSE(lines.empty());
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large ? "large" : "small");
    std::vector<std::string> records;
    std::set<std::string> cases;
    std::vector<std::string> withLongList = lines;
    json many = json::array();
    for (int i = 0; i < 5000; ++i) many.push_back({{"$numberInt", std::to_string(i)}});
    withLongList.push_back(json{
        {"_id", {{"$oid", "5f00000000000000000000ff"}}},
        {"case", "a list of 5000 items"},
        {"many", many}}.dump());
    for (const std::string& line : withLongList) {
      records.push_back(large ? rudo::test::largeMongoCorpusLine(line, true) : line);
      const std::string name = json::parse(line)["case"].get<std::string>();
      if (name.rfind("Decimal128", 0) != 0) cases.insert(name);
    }
    const std::string src = large ? "large" : "small";
    store(src, records);

    TLoadRunLists toFile;
    toFile.dataSources = {source(src, records.size())};
    toFile.dataTargets = {{"file", "out.json", {}}};
    toFile.mapEntries = {load_test::entry("src", "file")};
    const auto file = dir.path() / (src + ".json");
    load_test::HandOver h;
    const auto w = run("MongoDB", mongoConn(), "JSON File", file.string(), toFile, h, 0);
    EXPECT_EQ(w->currCntTotal, static_cast<int>(cases.size()));
    EXPECT_EQ(w->discCntTotal, 0);
    EXPECT_EQ(w->skipCntTotal, 1);
    EXPECT_TRUE(h.has("Thread#1", "Data retrieval error occurred: Decoder not implements the type \"19\"."));
    EXPECT_TRUE(h.discBlocks.empty());

    for (int bulk : {0, 3}) {
      SCOPED_TRACE("bulk " + std::to_string(bulk));
      const std::string back = src + "back" + std::to_string(bulk);
      TLoadRunLists fromFile;
      fromFile.dataTargets = {{"t", prefix + back, {}}};
      fromFile.mapEntries = {load_test::entry("", "t")};
      load_test::HandOver hb;
      const auto wb = run("JSON File", file.string(), "MongoDB", mongoConn(), fromFile, hb, bulk);
      EXPECT_EQ(wb->currCntTotal, static_cast<int>(cases.size()));
      EXPECT_EQ(wb->discCntTotal + wb->skipCntTotal, 0);
      const std::vector<json> docs = held(back);
      ASSERT_EQ(docs.size(), cases.size());
      std::set<std::string> arrived;
      for (const json& d : docs) {
        const auto at = [&](const char* name) { return d.contains(name) ? d.at(name) : json(); };
        ASSERT_TRUE(d.contains("src.case")) << d.dump().substr(0, 300);
        arrived.insert(d["src.case"].get<std::string>());
        if (d["src.case"] == "every scalar type") {
          EXPECT_EQ(at("src.re"), "^a.*b$");
          EXPECT_EQ(at("src.code"), "function () { return 1; }");
          EXPECT_EQ(at("src.ts"), "7 Feb 2106 06:28:15");
          EXPECT_EQ(at("src.i64"), json::parse(R"({"$numberLong":"9007199254740993"})"));
        }
        if (d["src.case"] == "a list of 5000 items") {
          ASSERT_TRUE(at("src.many").is_array());
          ASSERT_EQ(at("src.many").size(), large ? 5001u : 5000u);  // the large one's padding last
          EXPECT_EQ(at("src.many")[4999], json::parse(R"({"$numberLong":"4999"})"));
        }
        if (d["src.case"] == "special doubles") {
          EXPECT_EQ(at("src.nan"), "NaN");
          EXPECT_EQ(at("src.inf"), "Infinity");
          EXPECT_EQ(at("src.ninf"), "-Infinity");
        }
        if (d["src.case"] == "_id is a timestamp") {
          EXPECT_EQ(at("src._id"), "13 Sep 2020 12:26:40");
        }
      }
      EXPECT_EQ(arrived, cases);
    }
  }
}

// Names that differ only in letter case stay apart through the default
// mapping: each child takes the member spelled as its source and puts its
// own target; a member spelled otherwise goes to a child only when no child
// names it exactly, and is dropped like any member no child maps. The
// mapping built from a record with one spelling, and from one with three.
TEST_F(LoadEditCorpus, NamesDifferingOnlyInLetterCaseStayApartThroughTheDefaultMapping) {
  const std::string plain = R"({"_id":"a","case":"plain","tw":"1"})";
  const std::string variants =
      R"({"_id":"b","case":"variants","tw":"1","TW":"2","Tw":"three","x":"u","X":"U"})";
  struct Case {
    const char* what;
    std::vector<std::string> records;
    std::vector<std::string> expected;
  } cases[] = {
      {"mapped from one spelling", {plain, variants}, {plain, R"({"_id":"b","case":"variants","tw":"1"})"}},
      {"mapped from three spellings",
       {variants, plain},
       {R"({"_id":"b","TW":"2","Tw":"three","X":"U","case":"variants","tw":"1","x":"u"})", plain}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string src = "src" + std::to_string(++n);
    store(src, c.records);
    load_test::HandOver h;
    const auto w = loadCollection(src, c.records.size(), src + "t", defaultEntry(src, "t"), h, 0);
    std::vector<json> expected;
    for (const std::string& e : c.expected) expected.push_back(json::parse(e));
    EXPECT_EQ(held(src + "t"), expected);
    EXPECT_EQ(w->currCntTotal, 2);
    EXPECT_EQ(w->discCntTotal + w->skipCntTotal, 0);
  }
}

// A record the target refuses amid the corpus (its key is taken), one by
// one and in batches: the records not stored are counted discarded, each
// named by its key in the log, and the discard file's text of each, loaded
// again as a JSON file into an empty collection, gives the document a clean
// run stores for it. What the target holds is what the counters say.
TEST_F(LoadEditCorpus, ARefusedRecordComesBackWholeFromTheDiscardFile) {
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large ? "large" : "small");
    const std::string src = large ? "large" : "small";
    std::vector<std::string> lines;
    for (const std::string& line : rudo::test::mongoCorpusLines())
      lines.push_back(large ? rudo::test::largeMongoCorpusLine(line, true) : line);
    store(src, lines);
    const auto loadInto = [&](const std::string& target, int bulk, load_test::HandOver& h) {
      return loadCollection(src, lines.size(), target, defaultEntry(src, "t"), h, bulk);
    };
    load_test::HandOver clean;
    loadInto(src + "clean", 0, clean);
    const std::vector<json> cleanDocs = held(src + "clean");
    ASSERT_GT(cleanDocs.size(), 3u);
    const json taken = json::parse(R"({"_id":"3","other":"taken"})");

    for (int bulk : {0, 3}) {
      SCOPED_TRACE("bulk " + std::to_string(bulk));
      const std::string busy = src + "busy" + std::to_string(bulk);
      store(busy, {taken.dump()});
      load_test::HandOver h;
      const auto w = loadInto(busy, bulk, h);
      const std::vector<json> docs = held(busy);
      ASSERT_FALSE(docs.empty());
      EXPECT_EQ(docs[0], taken);
      EXPECT_EQ(w->currCntTotal, static_cast<int>(docs.size()) - 1);
      std::vector<json> refused;
      for (const json& d : cleanDocs)
        if (std::find(docs.begin() + 1, docs.end(), d) == docs.end()) refused.push_back(d);
      ASSERT_FALSE(refused.empty());
      EXPECT_EQ(refused[0]["_id"], "3");
      EXPECT_EQ(w->discCntTotal, static_cast<int>(refused.size()));
      EXPECT_EQ(w->currCntTotal + w->discCntTotal, static_cast<int>(cleanDocs.size()));
      for (const json& d : refused)
        EXPECT_TRUE(h.has("Thread#1", "Key of the record not stored: " + d["_id"].get<std::string>()))
            << d.dump();

      std::string discarded;
      for (const std::string& block : h.discBlocks) discarded += block;
      const auto file = dir.path() / (busy + ".json");
      std::ofstream(file, std::ios::binary) << discarded;
      TLoadRunLists again;
      again.dataTargets = {{"t", prefix + busy + "again", {}}};
      again.mapEntries = {load_test::entry("", "t")};
      load_test::HandOver ha;
      run("JSON File", file.string(), "MongoDB", mongoConn(), again, ha, 0);
      const std::vector<json> back = held(busy + "again");
      for (const json& d : refused)
        EXPECT_NE(std::find(back.begin(), back.end(), d), back.end()) << d.dump().substr(0, 300);
    }
  }
}

// The corpus's first record has an ObjectId "_id", which the default
// mapping's "String" cannot take: that record is skipped with its reason,
// and the records after it are mapped in full, none keeping a member under
// its source name beside its target.
TEST_F(LoadEditCorpus, AFirstRecordTheMappingRefusesLeavesTheOthersMappedInFull) {
  const std::vector<std::string> records = {
      R"({"_id":{"$oid":"5f0000000000000000000001"},"case":"object id","v":"1"})",
      R"({"_id":"b","case":"text id","v":"2"})",
  };
  store("src", records);
  load_test::HandOver h;
  const auto w = loadCollection("src", records.size(), "t", defaultEntry("src", "t"), h, 0);
  EXPECT_EQ(held("t"), std::vector<json>{json::parse(R"({"_id":"b","case":"text id","v":"2"})")});
  EXPECT_EQ(w->currCntTotal, 1);
  EXPECT_EQ(w->skipCntTotal, 1);
  EXPECT_TRUE(
      h.has("Thread#1",
            "Data retrieval error occurred: Could not convert variant of type (Unknown) into type (String)"));
}

// The form a document arrives in through an entry without attributes: the
// top-level names after the data source's name, the members of each
// document in reverse order; typed values and list order as they are.
json readForm(const json& v, const std::string& prefix = {}) {
  if (v.is_array()) {
    json out = json::array();
    for (const json& e : v) out.push_back(readForm(e));
    return out;
  }
  if (!v.is_object() || v.empty() || v.begin().key().rfind('$', 0) == 0) return v;
  json out = json::object();
  for (auto it = v.rbegin(); it != v.rend(); ++it) out[prefix + it.key()] = readForm(it.value());
  return out;
}

// An entry whose attributes were all removed passes each record on as it is
// read: texts read from the source stay the texts they are at every depth
// (GUID-like, MinKey, "&base64;", control bytes, blanks at their ends).
TEST_F(LoadEditCorpus, AnEntryWithoutAttributesKeepsEveryStoredText) {
  std::vector<std::string> records;
  for (const std::string& line : rudo::test::mongoCorpusLines()) {
    const std::string name = json::parse(line)["case"].get<std::string>();
    if (name.rfind("texts", 0) == 0 || name == "names and texts") records.push_back(line);
  }
  ASSERT_EQ(records.size(), 3u);
  records.push_back(
      R"({"_id":{"$oid":"5f00000000000000000000fe"},"pad":" x ","sub":{"t":"  y"},"l":[" z\t"]})");
  store("src", records);
  for (int bulk : {0, 3}) {
    SCOPED_TRACE("bulk " + std::to_string(bulk));
    const std::string target = "t" + std::to_string(bulk);
    load_test::HandOver h;
    const auto w = loadCollection("src", records.size(), target, load_test::entry("src", "t"), h, bulk);
    EXPECT_EQ(w->currCntTotal, static_cast<int>(records.size()));
    std::vector<json> docs = held(target);
    ASSERT_EQ(docs.size(), records.size());
    for (size_t i = 0; i < docs.size(); ++i) {
      docs[i].erase("_id");  // a new one: the source's is "src._id"
      EXPECT_EQ(docs[i], readForm(json::parse(records[i]), "src.")) << records[i].substr(0, 80);
    }
  }
}

// Texts that hold double quotes are the texts they are too, at every depth,
// through an entry without attributes and through "String" attributes: the
// blanks at their ends, a "&str;" and a "&quot;" they hold stay.
TEST_F(LoadEditCorpus, TextsWithQuotesKeepTheirBlanksAndEntities) {
  const std::string record =
      R"({"_id":"q1","q":" say \"hi\" ","s":"x &str; y \"","e":"a &quot; \"b\"",)"
      R"("sub":{"t":" \"w\" "},"l":[" \"z\" ","\"","&quot;\"&str;"]})";
  store("src", {record});
  TLoadMapEntry strings = load_test::entry("src", "t");
  strings.children = json::array();
  for (const char* name : {"_id", "q", "s", "e"})
    strings.children.push_back(
        {{"source", std::string("src.") + name}, {"target", name}, {"targettype", "String"}});
  struct Case {
    const char* what;
    TLoadMapEntry entry;
    json expected;
  } cases[] = {
      {"without attributes", load_test::entry("src", "t"), readForm(json::parse(record), "src.")},
      {"String attributes", strings,
       json::parse(R"({"_id":"q1","q":" say \"hi\" ","s":"x &str; y \"","e":"a &quot; \"b\""})")},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string target = "t" + std::to_string(++n);
    load_test::HandOver h;
    const auto w = loadCollection("src", 1, target, c.entry, h, 0);
    EXPECT_EQ(w->currCntTotal, 1) << ::testing::PrintToString(h.lines());
    std::vector<json> docs = held(target);
    ASSERT_EQ(docs.size(), 1u);
    if (c.entry.children.is_null()) docs[0].erase("_id");  // a new one: the source's is "src._id"
    EXPECT_EQ(docs[0], c.expected);
  }
}

}  // namespace
