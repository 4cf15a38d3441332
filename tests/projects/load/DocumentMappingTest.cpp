/*
 * Checks how a load worker turns a source record into a target document by a list of children,
 * each naming a source item, a target item and a type. Two tests call mapDocument directly on a
 * document, which it rewrites in place, and compare the resulting JSON, item order included. The
 * last one runs whole loads of a JSON file with one worker and with four and expects equal
 * documents. A worker remembers things from its first document, so whether a test reuses a worker
 * or makes a new one matters.
 */
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LoadTestSupport.h"
#include "access/bson/BSONArray.h"
#include "access/bson/BSONObjectId.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/RegionalFormat.h"
#include "projects/core/DocumentMapping.h"
#include "support/TestPaths.h"

namespace {

using json = nlohmann::ordered_json;

// Makes mapDocument callable from the tests, so that a mapping can be run without a load around
// it.
class MappingWorker : public TLdThread {
 public:
  using TLdThread::mapDocument;
};

json child(const std::string& source, const std::string& target, const std::string& type) {
  return json{{"source", source}, {"target", target}, {"targettype", type}};
}

// Switches the decimal separator to a comma for its lifetime. The destructor puts the whole saved
// format back, also when a test returns early, so later tests don't inherit the comma.
class DecimalComma {
 public:
  DecimalComma() : saved(regionalFormat()) {
    RegionalFormat f = saved;
    f.decimalSeparator = ',';
    setRegionalFormat(f);
  }
  ~DecimalComma() { setRegionalFormat(saved); }

 private:
  RegionalFormat saved;
};

struct Case {
  const char* what;
  json children;
  // A function rather than a document: mapDocument changes what it is given, and the document is
  // built only when its case runs, after the decimal comma is set.
  std::function<IBSONObject()> doc;
  bool ignoreNulls;
  std::string expected;  // the mapped document's JSON; "!" when the record fails
};

IBSONObject fromJson(const char* text) { return jsonToBson(json::parse(text), false); }

TEST(DocumentMapping, TheMapTypesAndTheirConversions) {
  const std::string oid = "5f1d7a3b2c4e6f8091a2b3c4";
  // Puts a real ObjectId item under "_id" directly, without going through JSON text.
  const auto withOid = [oid] {
    IBSONObject d = TBSONObject::Create();
    d->Put("_id", Variant(TBSONObjectId::NewFromOID(oid)));
    return d;
  };
  // A value its type can't convert mostly stays as it was: under the decimal comma "12,5" becomes
  // 12.50, while "abc" remains a text. The cases marked "!" are the conversions that must fail the
  // record instead.
  const std::vector<Case> cases = {
      {"orders", json{child("orders.ID", "id", "Number"), child("orders.NAME", "name", "String")},
       [] { return fromJson(R"({"orders.ID":7,"orders.NAME":"a","orders.X":1})"); }, true,
       R"({"id" : 7, "name" : "a"})"},
      {"_id from a number as String", json{child("n", "_id", "String")},
       [] { return fromJson(R"({"n":5})"); }, true, R"({"_id" : "5"})"},
      {"_id kept as text", json{child("_id", "_id", "String")}, [] { return fromJson(R"({"_id":"k1"})"); },
       true, R"({"_id" : "k1"})"},
      {"ObjectId as String", json{child("_id", "_id", "String")}, withOid, true, "!"},
      {"ObjectId as Number", json{child("_id", "_id", "Number")}, withOid, true, "!"},
      {"ObjectId under another name", json{child("_id", "oid", "String")}, withOid, true,
       R"({"oid" : ")" + oid + "\"}"},
      {"number under a decimal comma", json{child("a", "a", "Number"), child("b", "b", "Number")},
       [] { return fromJson(R"({"a":"12,5","b":"abc"})"); }, true, R"({"a" : 12.50, "b" : "abc"})"},
      {"String keeps control characters", json{child("s", "S", "String")},
       [] { return fromJson(R"({"s":"x\r\ny\tz"})"); }, true, "{\"s\" : \"x\r\ny\tz\"}"},
      {"Boolean texts and numbers",
       json{child("a", "a", "Boolean"), child("b", "b", "Boolean"), child("c", "c", "Boolean")},
       [] { return fromJson(R"({"a":" TRUE ","b":0,"c":"maybe"})"); }, true,
       R"({"a" : true, "b" : false, "c" : "maybe"})"},
      {"JSON Object over a list", json{child("j", "j", "JSON Object")},
       [] { return fromJson(R"({"j":"[1,2]"})"); }, true, "!"},
      {"JSON List over an object", json{child("j", "j", "JSON List")},
       [] { return fromJson(R"({"j":"{}"})"); }, true, "!"},
      {"JSON Object over text and an absent item",
       json{child("j", "obj", "JSON Object"), child("k", "none", "JSON Object"),
            child("l", "list", "JSON List")},
       [] { return fromJson(R"({"j":"not json","l":"[{\"x\":1},2]"})"); }, true,
       R"({"obj" : "not json", "none" : "", "list" : [{"x" : 1}, 2]})"},
      {"JSON from XML", json{child("x", "x", "JSON from XML"), child("bad", "bad", "JSON from XML")},
       [] { return fromJson(R"({"x":"<o id=\"3\"><l>a</l><l>b</l><n/></o>","bad":"<o>"})"); }, true,
       R"({"bad" : "<o>", "x" : {"id" : "3", "l" : ["a", "b"], "n" : null}})"},
      {"Linked Data of a JSON-file document", json{child("lines", "items", "Linked Data")},
       [] { return fromJson(R"({"a":1})"); }, true, R"({"items$LinkedData$" : null})"},
      {"nulls ignored", json{child("a", "x", "String"), child("b", "b", "Number")},
       [] { return fromJson(R"({"a":null,"b":1})"); }, true, R"({"b" : 1})"},
      {"nulls kept", json{child("a", "x", "String"), child("b", "b", "Number")},
       [] { return fromJson(R"({"a":null,"b":1})"); }, false, R"({"b" : 1, "x" : null})"},
      {"parent placeholders and the reserved item",
       json{child("parent.ID", "pid", "String"), child("v", "v", "String")},
       [] { return fromJson(R"({"$dataObjectField$":1,"v":"x","w":2})"); }, true,
       R"({"$dataObjectField$" : 1, "v" : "x", "pid" : "parent.ID"})"},
  };
  DecimalComma comma;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new worker for each case, since one that has mapped a document would carry its caches into
    // the next mapping.
    MappingWorker w;
    w.ignoreNulls = c.ignoreNulls;
    IBSONObject doc = c.doc();
    if (c.expected == "!") {
      EXPECT_ANY_THROW(w.mapDocument(c.children, {}, "", "JSON File", doc));
    } else {
      w.mapDocument(c.children, {}, "", "JSON File", doc);
      EXPECT_EQ(doc->AsJson(), c.expected);
    }
  }
}

TEST(DocumentMapping, NewObjectIdsAndTheCachesOfTheFirstDocument) {
  MappingWorker w;
  // The Boolean child can't give a usable key from 5, so "_id" gets a new ObjectId. The child with
  // a blank source adds no item, and orders.X has no child, which leaves two items.
  json children{child("n", "_id", "Boolean"), child("orders.ID", "id", "Number"), child(" ", "skipped", "String")};
  IBSONObject doc = fromJson(R"({"n":5,"orders.ID":1,"orders.X":2})");
  w.mapDocument(children, {}, "", "MongoDB", doc);
  ASSERT_EQ(doc->Count(), 2);
  EXPECT_TRUE(doc->HasOid());
  // The new ObjectId differs from run to run, so only the text from "id" on is compared; the
  // search includes the opening quote and therefore passes over "_id".
  EXPECT_EQ(doc->AsJson().substr(doc->AsJson().find("\"id\"")), R"("id" : 1})");

  // a later document: orders.X goes before mapping; the target meets an
  // item ID, which keeps its spelling and takes the converted value
  doc = fromJson(R"({"orders.X":3,"orders.ID":"8","ID":9})");
  // The same worker again, so this mapping runs on what the first document left in its caches.
  w.mapDocument(children, {}, "", "MongoDB", doc);
  EXPECT_EQ(doc->AsJson(), R"({"ID" : 8})");

  // the shared list is left as it was
  EXPECT_EQ(children.size(), 3u);
  // The list is shared between workers, so what a worker works out about items to remove must not
  // be written into it.
  for (const json& c : children) EXPECT_FALSE(c.contains("removeFields"));
  // Matches orders.ID although the part before the dot and the letter case differ. A child's
  // target, such as "skipped", doesn't count as a source name.
  EXPECT_TRUE(isMappedSourceName(children, "other.id"));
  EXPECT_FALSE(isMappedSourceName(children, "skipped"));
}

// Workers share one mapping list; each keeps its own caches.
TEST(DocumentMapping, FourWorkersMapLikeOne) {
  rudo::test::TempDir dir;
  const std::string path = (dir.path() / "source.json").string();
  {
    // The inner block closes the stream, so the file is complete before a load opens it.
    std::ofstream out(path, std::ios::binary);
    // The unmapped item's name cycles through x0 to x6, so later records hold names the first one
    // lacked, and these must be dropped too. The item j is a text that spells a JSON object.
    for (int i = 0; i < 400; ++i)
      out << "{\"k\":" << i << ",\"x" << i % 7 << "\":1,\"s\":\"v\\t" << i << "\",\"j\":\"{\\\"a\\\":" << i
          << "}\"}\n";
  }
  TLoadRunLists lists;
  lists.mapEntries = {load_test::entry("", "t")};
  lists.mapEntries[0].children =
      json{child("k", "_id", "String"), child("s", "text", "String"), child("j", "j", "JSON Object")};
  auto run = [&](int workers) {
    load_test::LoadRun r{"JSON File", "\"" + path + "\""};
    r.workers = workers;
    load_test::HandOver h;
    load_test::Target t;
    load_test::runLoad(r, lists, h, t);
    std::vector<std::vector<std::string>> out(static_cast<size_t>(workers));
    // The last character of the worker's name picks its list, '1' giving index 0, which works for
    // up to nine workers.
    for (const auto& s : t.stored) out[static_cast<size_t>(s.worker.back() - '1')].push_back(s.doc->AsJson());
    return out;
  };
  const auto one = run(1);
  ASSERT_EQ(one[0].size(), 400u);
  // Record 3 had the unmapped item x3, now gone; its key 3 became a text, and the escaped tab in
  // the file is a real tab here.
  EXPECT_EQ(one[0][3], "{\"_id\" : \"3\", \"text\" : \"v\t3\", \"j\" : {\"a\" : 3}}");
  // Each of the four workers must deliver all 400 documents in file order, not a share of them.
  for (const auto& docs : run(4)) EXPECT_EQ(docs, one[0]);
}

}  // namespace
