// The window-free rules of a load start and of its monitor: the project
// checks, the data sources the mapping names, the ORDER BY rule, the run
// lists, the counting rules that need no server, thresholds and summary.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>

#include "ProjectTestSupport.h"
#include "projects/core/LoadRun.h"
#include "projects/core/LoadStart.h"
#include "projects/core/NestedOracleQuery.h"
#include "projects/core/RowCount.h"

namespace {

using json = nlohmann::ordered_json;
using project_test::addRow;
using Lines = std::vector<std::string>;

// An Oracle-to-Couchbase project that passes every check.
void validProject(ProjectModel& p) {
  // The tests start from this project and break it in one place. They address its rows by
  // position: data source 0 is ORD and 1 is ITEMS, and below the one mapping row child 0 is "id"
  // and child 1 is "items". Adding or moving rows here changes what those tests alter.
  p.setValue("vgGeneralSourceDBType", "Oracle");
  p.setValue("vgGeneralTargetDBType", "Couchbase");
  p.setValue("vgGeneralSourceConn", R"({"dbtype":"Oracle","user":"scott"})");
  p.setValue("vgGeneralTargetConn", R"({"dbtype":"Couchbase","host":"cb"})");
  p.setValue("vgGeneralTargetDegree", "1");
  // The root query has an ORDER BY and the nested one below has none; the test of the ORDER BY
  // rule relies on both.
  addRow(p.ds(), {"ORD", R"({"query":"select * from ord order by id"})"});
  addRow(p.ds(), {"ITEMS", R"({"query":"select * from items where ord_id = :ID"})"});
  addRow(p.dt(), {"Orders", "orders", ""});
  // The top row ties the data target "Orders" to the root data source "ORD". Of its children, "id"
  // takes a field, while "items" is a nested data source by virtue of its type.
  GridRow* top = addRow(p.map(), {"Orders", "ORD", "String"});
  addRow(p.map(), {"id", "ORD.ID", "String"}, top);
  addRow(p.map(), {"items", "ITEMS", "Data Source (JSON List)"}, top);
}

// Each case makes one change to the valid project and expects the message of the first check that
// objects. The numbers in the names give the place in the order of checks, which matters when a
// change offends more than one of them.
TEST(LoadStart, TheProjectChecksInTheirOrder) {
  struct Case {
    const char* what;
    std::function<void(ProjectModel&)> change;
    std::string message;
  };
  // The text the connection check below returns for Oracle. The project check has to pass it on
  // unchanged behind its own prefix.
  const std::string unreachable = "Unable to connect to Oracle database.";
  const std::vector<Case> cases = {
      {"valid", [](ProjectModel&) {}, ""},
      {"1", [](ProjectModel& p) { p.setValue("vgGeneralSourceDBType", " "); }, "Source database type not defined."},
      {"2", [](ProjectModel& p) { p.clearValue("vgGeneralTargetDBType"); }, "Target database type not defined."},
      {"3",
       [](ProjectModel& p) {
         p.setValue("vgGeneralSourceDBType", "JSON File");
         p.setValue("vgGeneralTargetDBType", "JSON File");
       },
       "Source and target cannot have type \"JSON File\"."},
      {"4",
       [](ProjectModel& p) {
         // Both settings are needed: a file as target is accepted with degree 1, and the message
         // is about the combination with more than one worker.
         p.setValue("vgGeneralTargetDBType", "JSON File");
         p.setValue("vgGeneralTargetDegree", "4");
       },
       "Parallel processing is not yet supported for sources or targets with type \"JSON File\"."},
      {"4 truncated", [](ProjectModel& p) {
         // "1.9" counts as 1 because the fraction is cut off, not rounded, so a file source is
         // still accepted. With rounding it would become 2 and meet the message of the case
         // before.
         p.setValue("vgGeneralSourceDBType", "JSON File");
         p.setValue("vgGeneralTargetDegree", "1.9");
       }, ""},
      {"5", [](ProjectModel& p) { p.setValue("vgGeneralSourceDBType", "MongoDB"); },
       "Source database type is not supported."},
      {"6", [](ProjectModel& p) { p.setValue("vgGeneralTargetDBType", "MongoDB"); },
       "Target database type is not supported."},
      {"7", [](ProjectModel& p) { p.setValue("vgGeneralSourceConn", " {} "); },
       "Source database connection not configured."},
      {"8", [](ProjectModel& p) { p.clearValue("vgGeneralTargetConn"); }, "Target database connection not configured."},
      {"9", [](ProjectModel& p) { p.setValue("vgGeneralSourceConn", R"({"user":"down"})"); },
       "Unable to connect to source database: " + unreachable},
      {"10", [](ProjectModel& p) { p.setValue("vgGeneralTargetConn", R"({"host":"down"})"); },
       "Unable to connect to target database: Unable to connect to Couchbase database."},
      {"11", [](ProjectModel& p) { p.ds().clearRows(); }, "No data sources defined."},
      {"12", [](ProjectModel& p) { p.dt().clearRows(); }, "No data targets defined."},
      {"13", [](ProjectModel& p) { p.map().clearRows(); }, "No data mapping defined."},
      {"14", [](ProjectModel& p) { addRow(p.map(), {" Missing ", "ORD", "String"}); },
       "Unable to find data target: Missing"},
      {"14 letter case", [](ProjectModel& p) { addRow(p.map(), {"ORDERS", "ORD", "String"}); }, ""},
      {"15",
       [](ProjectModel& p) {
         // The mark "(*)" makes the field required, and a source of one blank counts as not
         // mapped.
         GridRow* top = p.map().topRow(0);
         addRow(p.map(), {"NAME (*)", " ", "String"}, top);
       },
       "Required data field is not mapped: NAME (*)"},
      {"15 deeper levels are not checked",
       [](ProjectModel& p) {
         // Child 1 is the nested "items" list. The same kind of required but unmapped field as in
         // the case above passes when it lies one level deeper.
         GridRow* items = p.map().topRow(0)->child(1);
         addRow(p.map(), {"QTY (*)", nullptr, "String"}, items);
       },
       ""},
      {"16",
       [](ProjectModel& p) {
         p.setValue("vgGeneralTargetDBType", "HBase");
         addRow(p.map(), {"RowKey", nullptr, "String"}, p.map().topRow(0));
       },
       // HBase is no kind of this edition's lists: check 6 comes first.
       "Target database type is not supported."},
      {"17", [](ProjectModel& p) { p.map().setValue(p.map().topRow(0)->child(0), tlMapSource, Variant::Null()); },
       "ID field is not mapped: id"},
  };
  for (const Case& c : cases) {
    // A new model for every case, so that no change carries over to the next.
    ProjectModel p;
    validProject(p);
    c.change(p);
    // Replaces the real connection test: a description containing "down" counts as unreachable,
    // any other as reachable. The kind is built into the answer, which shows that each side is
    // tested with its own kind.
    const std::string message = checkLoadProject(p, [](const std::string& kind, const std::string& d) {
      return d.find("down") != std::string::npos ? "Unable to connect to " + kind + " database." : std::string();
    });
    EXPECT_EQ(message, c.message) << c.what;
  }
}

TEST(LoadStart, DataSourcesNamedByTheMappingMustHaveAQuery) {
  ProjectModel p;
  validProject(p);
  EXPECT_EQ(checkMappedDataSources(p), "");
  // A nested data source without a query, and a joined name reported whole.
  p.ds().setValue(p.ds().topRow(1), tlDSJSON, Variant(std::string(R"({"query":"  "})")));
  // The query of ITEMS is two blanks, which counts as no query. The source exists, so the message
  // covers both a name that is unknown and one without a query.
  EXPECT_EQ(checkMappedDataSources(p), "Data source \"ITEMS\" is not found or not defined.");
  p.map().setValue(p.map().topRow(0)->child(1), tlMapSource, Variant(std::string("ITEMS,LINES")));
  EXPECT_EQ(checkMappedDataSources(p), "Data source \"ITEMS,LINES\" is not found or not defined.");
  // Attributes of other types are not data sources.
  p.map().setValue(p.map().topRow(0)->child(1), tlMapType, Variant(std::string("JSON List")));
  EXPECT_EQ(checkMappedDataSources(p), "");
  // A top row is checked whatever its type: this one is a "String" and its source X is still
  // reported, whereas the child above was left alone once its type was no data source.
  addRow(p.map(), {"Orders", "X", "String"});
  EXPECT_EQ(checkMappedDataSources(p), "Data source \"X\" is not found or not defined.");
  // The lookup ignores letter case: "ord" finds ORD.
  EXPECT_EQ(getDataSourceQuery(p, "ord"), "select * from ord order by id");
}

TEST(LoadStart, OrderByAtTheOuterLevelOnly) {
  // The rule has to read the statement as SQL and not search for the words. Text in quotes,
  // comments and parentheses does not count, blanks, line breaks or a comment may stand between
  // ORDER and BY, and "border, byte" contains both words without being a match. In the literal
  // 'it''s (' the doubled quote does not end the text, so its parenthesis opens no level and the
  // ORDER BY after it is still an outer one.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"select * from t order by id", true},
      {"SELECT * FROM t\r\nORDER\r\n  BY id desc", true},
      {"select * from t order /* c */ by id", true},
      {"select * from t", false},
      {"select * from (select * from t order by id)", false},
      {"select 'order by' from t", false},
      {"select \"ORDER BY\" from t", false},
      {"select * from t -- order by id", false},
      {"select * from t /* order by id */", false},
      {"select border, byte from t", false},
      {"select row_number() over (order by id) from t", false},
      {"select 'it''s (' from t order by 1", true},
      {"", false},
  };
  for (const auto& [sql, expected] : cases) EXPECT_EQ(hasOrderBy(sql), expected) << sql;
}

TEST(LoadStart, ParallelOracleRootsNeedOrderBy) {
  ProjectModel p;
  validProject(p);
  // ITEMS has no ORDER BY, but it is nested and not a root, so the project passes.
  EXPECT_EQ(checkOrderBy(p), "");
  // The project's degree is still 1 and the message comes all the same: the function does not look
  // at the degree, so its caller has to decide when the rule applies. The blank at the end of the
  // message is part of the text.
  p.ds().setValue(p.ds().topRow(0), tlDSJSON, Variant(std::string(R"({"query":"select * from ord"})")));
  EXPECT_EQ(checkOrderBy(p),
            "Root data source \"ORD\" does not have ORDER BY clause. This clause is required for root data sources "
            "when parallel degree > 1 ");
}

// The run's own files apart: one file by two names is a clash; a device
// taken for both the log and the discard file is none.
TEST(LoadStart, LogAndDiscardFilesApartFromTheRunsFiles) {
  TLoadSettings s;
  s.srcKind = "JSON File";
  s.srcConn = "/tmp/in.json";
  s.trgKind = "Couchbase";
  s.trgConn = "{}";
  s.logFile = "/dev/null";
  s.discFile = "/dev/null";
  EXPECT_EQ(checkRunFiles(s, "/tmp/p.kvx"), "");
  // The path is another spelling of /tmp/in.json, so comparing the texts would not notice the
  // clash. The message repeats the path as the user wrote it, not the resolved one.
  s.discFile = "/tmp/../tmp/in.json";
  EXPECT_EQ(checkRunFiles(s, "/tmp/p.kvx"),
            "Unable to open discard file /tmp/../tmp/in.json: it is the source file of the load.");
  s.discFile = "/tmp/d.txt";
  // "/tmp/./d.txt" and "/tmp/d.txt" are one file, and this time the clash is between the log and
  // the discard file. The project path is empty here, which must not count as a file of the run.
  s.logFile = "/tmp/./d.txt";
  EXPECT_EQ(checkRunFiles(s, ""), "Unable to open discard file /tmp/d.txt: it is the log file.");
}

TEST(LoadStart, SettingsListsRootLinesAndProgressMaximum) {
  ProjectModel p;
  validProject(p);
  // The degree is cut to a whole number, so 3.7 gives 3 and not 4. A log file name of blanks
  // counts as none.
  p.setValue("vgGeneralTargetDegree", "3.7");
  p.setValue("vgGeneralBulkInsert", "50");
  p.setValue("vgGeneralLogFile", "  ");
  TLoadSettings s = readLoadSettings(p);
  EXPECT_EQ(s.degree, 3);
  EXPECT_EQ(s.bulkCnt, 0);  // only for a MongoDB target
  EXPECT_TRUE(s.logFile.empty());

  // The first count lies above 4294967296, the range of 32 bits. Cut to 32 bits it would become
  // 705032704, so a narrow type anywhere on the way shows in the results below.
  const json ds = json::parse(R"([{"name":"ORD","datasource":{"query":"q"},"count":5000000000},
                                   {"name":"ITEMS","datasource":{"query":"q2"},"count":7}])");
  const json dt = json::parse(R"([{"name":"Orders","datatarget":"orders","saslpwd":"pw"}])");
  // The first entry names its source in lower case and must still find ORD. The second has a JSON
  // null as source, which must become an empty optional and not a text.
  const json map = json::parse(R"([{"target":"Orders","source":"ord","children":[{"target":"a"}],
                                    "targettype":"String","sqlQuery":"select 1"},
                                   {"target":"Orders","source":null,"targettype":"String"}])");
  const TLoadRunLists lists = runListsFromJson(ds, dt, map);
  ASSERT_EQ(lists.mapEntries.size(), 2u);
  EXPECT_EQ(lists.mapEntries[0].sqlQuery.value_or(""), "select 1");
  EXPECT_FALSE(lists.mapEntries[1].source);
  EXPECT_EQ(lists.dataTargets[0].saslpwd.value_or(""), "pw");
  // The maximum takes in the root source alone: with the 7 of ITEMS, which no top entry names, it
  // would be 5000000007.
  EXPECT_EQ(progressMaximum(lists), 5000000000LL);  // no 32-bit wrap

  // One line for two entries, since the one without a source gives none. The name is spelled as in
  // the data source list, not as in the mapping.
  EXPECT_EQ(rootDataSourceLines(lists, s), Lines{"Root data source ORD returns 5000000000 rows/documents."});
  s.skipCount = true;
  EXPECT_EQ(rootDataSourceLines(lists, s),
            Lines{"Root data source ORD returns all table rows/documents (not counted)"});
  // skipCount is still set and the size is printed all the same: for a file the number is its
  // length in bytes, which needs no counting of records.
  s.srcKind = "JSON File";
  EXPECT_EQ(rootDataSourceLines(lists, s), Lines{"Root data source ORD returns 5000000000 bytes."});
}

TEST(RowCountRules, LimitIncludeDocsAndTheCassandraStatement) {
  // The name of the parameter is matched without regard to case and blanks around the number are
  // ignored. Zero or a text that is no number counts as no limit, which is told apart from a count
  // by an empty optional. The last value exceeds 32 bits and has to stay whole.
  EXPECT_EQ(limitParameterCount("limit=50&skip=10"), 50);
  EXPECT_EQ(limitParameterCount("skip=1&LIMIT= 7 "), 7);
  EXPECT_EQ(limitParameterCount("limit=0"), std::nullopt);
  EXPECT_EQ(limitParameterCount("limit=abc&x=1"), std::nullopt);
  EXPECT_EQ(limitParameterCount("descending=true"), std::nullopt);
  EXPECT_EQ(limitParameterCount("limit=9999999999"), 9999999999LL);

  // The parameter is removed whatever its value or letter case, and the "&" goes with it, so that
  // neither a leading nor a doubled separator is left.
  EXPECT_EQ(withoutIncludeDocs("include_docs=true&descending=true"), "descending=true");
  EXPECT_EQ(withoutIncludeDocs("descending=true&Include_Docs=false&key=1"), "descending=true&key=1");
  EXPECT_EQ(withoutIncludeDocs(" include_docs=true "), "");

  // Everything after the first real FROM is kept, its leading blank included, hence the two blanks
  // in the results. "fromage" is no FROM, because the word goes on, and neither is the quoted
  // "from". A statement without one gives an empty text.
  EXPECT_EQ(cassandraCountStatement("select * from ks.cf where k = 1"), "select count(*) from  ks.cf where k = 1");
  EXPECT_EQ(cassandraCountStatement("SELECT fromage FROM ks.cf"), "select count(*) from  ks.cf");
  EXPECT_EQ(cassandraCountStatement("select \"from\" From t"), "select count(*) from  t");
  EXPECT_EQ(cassandraCountStatement("select 1"), "");
}

// Holds a run whose counters the tests set by hand in place of a real load, so times, speeds and
// messages can be worked out exactly. No source or target is contacted.
class FakeRun : public ::testing::Test {
 protected:
  // Numbers the workers from 1 in the order they are added. The run holds them through pointers,
  // so a reference returned earlier stays valid when another worker is added, and a test can go on
  // changing its counts.
  TLdThread& worker(int loaded, int discarded = 0, int skipped = 0) {
    TLdThread& w = run.addWorker(static_cast<int>(run.workers.size()) + 1, nullptr);
    w.currCnt = loaded;
    w.discCnt = discarded;
    w.skipCnt = skipped;
    return w;
  }
  // One entry of a JSON file of 1000 bytes, 7 records loaded and 1 discarded.
  void jsonFileEntry() {
    // Turns the run into one with a single file entry. resize(1) keeps the first entry if there is
    // one, so its target stays: after the tests below it is still "B" or "A" in the summary. The
    // totals are replaced, which drops earlier marks and counts.
    run.settings.srcKind = "JSON File";
    run.lists.dataSources = {{"JSON File", "/tmp/in.json", 1000}};
    run.lists.mapEntries.resize(1);
    run.lists.mapEntries[0].source = "JSON File";
    run.totals = TLoadRunTotals(1);
    run.totals.add(0, 7, 1, 0);
  }
  TLoadRun run;
};

TEST_F(FakeRun, RefreshSpeedChartPointsAndThresholds) {
  run.settings.srcKind = "Oracle";
  run.settings.loadNum = 1000;
  TLdThread& first = worker(400);
  TLdThread& second = worker(500, 2, 1);
  // With the start at 0, the first argument of refresh is the elapsed time in milliseconds:
  // 3723000 is 3723 seconds, that is 1 hour, 2 minutes and 3 seconds.
  run.startTime = 0;
  TLoadProgress p = run.refresh(3723000, 2.0);
  EXPECT_EQ(p.time, "01:02:03");
  // 400 + 500 loaded, 2 discarded and 1 skipped make 903. Over the 2.0 seconds since the start of
  // counting that is 451.5, cut to 451.
  EXPECT_EQ(p.processed(), 903);
  EXPECT_EQ(p.speed, 451);
  EXPECT_FALSE(p.chartPoint);
  EXPECT_EQ(p.running, 2);
  EXPECT_TRUE(run.thresholdLines(p).empty());

  // The loaded count is now 400 + 500 + 100 = 1000: the counts of finished entries and of the
  // current one are added up. Reaching the number exactly is enough for the threshold.
  second.currCntTotal = 100;  // an entry ended: its counts moved to the totals
  first.term = true;
  p = run.refresh(3725000, 2.0);
  EXPECT_FALSE(p.chartPoint);
  EXPECT_EQ(p.loaded, 1000);
  EXPECT_EQ(p.stopped, 1);
  EXPECT_EQ(run.thresholdLines(p),
            (Lines{"Reached threshold of 1000 rows/documents to load.", "Stopping loading threads..."}));
  // No counter changed since the second refresh, so the speed is 0: it is taken from the
  // difference between two refreshes and not from the total.
  p = run.refresh(3727000, 2.0);
  EXPECT_TRUE(p.chartPoint);  // from the third refresh on
  EXPECT_EQ(p.speed, 0);

  // A threshold of 0 is switched off, although 1000 records are loaded. The single skipped record
  // of the second worker then meets the limit of 1.
  run.settings.loadNum = 0;  // no threshold
  run.settings.skipNum = 1;
  EXPECT_EQ(run.thresholdLines(p), (Lines{"Reached threshold of 1 skipped rows/documents.",
                                          "Stopping loading threads..."}));
}

TEST_F(FakeRun, SummaryLinesPerEntry) {
  run.lists.mapEntries = {TLoadMapEntry{}, TLoadMapEntry{}};
  run.lists.mapEntries[0].source = "ORD";
  run.lists.mapEntries[0].target = "Orders";
  run.lists.mapEntries[1].source = "CUST";
  run.lists.mapEntries[1].target = "Customers";
  run.totals = TLoadRunTotals(2);
  // Two additions to the same entry, as from two workers, must add up: 6 + 4 loaded and 2
  // discarded give 12 processed. The second entry gets none and still has its lines, with zeros.
  run.totals.add(0, 6, 2, 0);
  run.totals.add(0, 4, 0, 0);
  const std::string hyphens(54, '-');
  EXPECT_EQ(run.summaryLines(), (Lines{"Load operation finished.", "Load operation results summary", hyphens,
                                       "ORD -> Orders total loaded documents 10",
                                       "ORD -> Orders total discarded documents 2",
                                       "ORD -> Orders total skipped documents 0",
                                       "ORD -> Orders total processed documents 12", hyphens,
                                       "CUST -> Customers total loaded documents 0",
                                       "CUST -> Customers total discarded documents 0",
                                       "CUST -> Customers total skipped documents 0",
                                       "CUST -> Customers total processed documents 0", hyphens}));
  TLoadProgress p;
  p.loaded = 10;
  p.discarded = 2;
  // 3725 seconds are 1 x 3600 + 2 x 60 + 5.
  EXPECT_EQ(TLoadRun::totalLines(p, 3725),
            (Lines{"Total loaded rows/documents 10", "Total discarded rows/documents 2",
                   "Total skipped rows/documents 0", "Total processed rows/documents 12",
                   "Processing time 1 hours 2 minutes 5 seconds"}));
  // 360000 seconds are 100 hours: the hours run on past 24 and take a third digit instead of
  // wrapping.
  EXPECT_EQ(elapsedClock(360000), "100:00:00");
}

// Which entries ended short, and what their summary and the run's closing
// line say: a failed source or target always; a worker's run that ended
// with an error only when the entry's totals stay below its count. Counts
// beyond 32 bits stay whole.
TEST_F(FakeRun, EntriesThatEndedShort) {
  // This is 4295031658. Cut to 32 bits it would be 64362, so a narrow type would show at once in
  // the "read ... of ..." line.
  const std::int64_t big = 64362LL + (1LL << 32);
  run.settings.srcKind = "Couchbase";
  run.lists.dataSources = {{"CB", nlohmann::ordered_json::object(), static_cast<double>(big)},
                           {"ALL", nlohmann::ordered_json::object(), 5},
                           {"NONE", nlohmann::ordered_json::object(), 0}};
  for (const char* source : {"CB", "ALL", "ALL", "NONE"}) {
    TLoadMapEntry e;
    e.source = source;
    e.target = "B";
    run.lists.mapEntries.push_back(e);
  }
  // Four entries for the four outcomes: a failed source; an error with all 5 of 5 read; an error
  // with 3 of 5 read; and an error with a count of 0. The flag of markShort says that the source
  // or target itself failed; -1 says there is no position in a file.
  run.totals = TLoadRunTotals(4);
  run.totals.add(0, 4000, 2, 1);
  run.totals.markShort(0, true, -1);  // the source failed for good
  run.totals.add(1, 5, 0, 0);
  run.totals.markShort(1, false, -1);  // an error of one worker, the others read everything
  run.totals.add(2, 3, 0, 0);
  run.totals.markShort(2, false, -1);  // an error that left two records unread
  run.totals.markShort(3, false, -1);  // nothing counted: nothing known to be missing
  EXPECT_TRUE(run.endedShort(0));
  EXPECT_FALSE(run.endedShort(1));
  EXPECT_TRUE(run.endedShort(2));
  EXPECT_FALSE(run.endedShort(3));
  const Lines lines = run.summaryLines();
  const std::string hyphens(54, '-');
  // Skips the three heading lines and takes the six of the first entry: four counts, the line
  // about the short end, and the hyphens. Discarded and skipped records were read too, so 4000 + 2
  // + 1 = 4003 are subtracted from the count.
  EXPECT_EQ(Lines(lines.begin() + 3, lines.begin() + 9),
            (Lines{"CB -> B total loaded documents 4000", "CB -> B total discarded documents 2",
                   "CB -> B total skipped documents 1", "CB -> B total processed documents 4003",
                   std::string("CB -> B ended short: read 4003 of ").append(std::to_string(big)) +
                       std::string(" rows/documents, ").append(std::to_string(big - 4003)) + " not read",
                   hyphens}));
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "ALL -> B ended short: read 3 of 5 rows/documents, 2 not read"),
      lines.end());
  // Three heading lines, five for each of the four entries, and one more for each of the two that
  // ended short: 25.
  EXPECT_EQ(lines.size(), 3u + 4 * 5 + 2);
  EXPECT_EQ(run.shortLines(),
            (Lines{"Load operation ended short: not every record was read for CB -> B, ALL -> B."}));
  // The view's own rows, once a worker read them, stand for the records the
  // entry can give, in place of the bucket's items counted at the start.
  run.totals.setSourceRows(0, 5000);
  EXPECT_EQ(run.summaryLines()[7], "CB -> B ended short: read 4003 of 5000 rows/documents, 997 not read");

  // A JSON-file source: where the read stopped, in bytes of the file.
  jsonFileEntry();
  // The position 420 is what the line reports; the 8 records counted for the entry cannot be
  // compared with a size in bytes.
  run.totals.markShort(0, true, 420);
  EXPECT_EQ(run.summaryLines()[7], "JSON File -> B ended short: read 420 of 1000 bytes of the file");
  // New totals carry no marks, and without marks the closing line is left out altogether.
  run.totals = TLoadRunTotals(1);
  EXPECT_TRUE(run.shortLines().empty());
}

// A stop leaves the rest of the entries it fell in unread. The number to
// load is the user's goal: reaching it is a success. A stop by the limit of
// discarded or skipped records, or by the user, ends the run short, each
// stopped entry saying how much was not read. Records of unknown outcome
// end it short too.
TEST_F(FakeRun, StopsThatEndTheRunShort) {
  run.settings.srcKind = "Couchbase";
  run.lists.dataSources = {{"CB", nlohmann::ordered_json::object(), 100}};
  for (int i = 0; i < 2; ++i) {
    TLoadMapEntry e;
    e.source = "CB";
    e.target = i == 0 ? "A" : "B";
    run.lists.mapEntries.push_back(e);
  }
  run.totals = TLoadRunTotals(2);
  // 40 loaded, 3 discarded and 2 skipped: 45 records read of the 100, the number the summary line
  // has to show.
  run.totals.add(0, 40, 3, 2);
  run.totals.markStopped(0, -1);
  run.totals.markStopped(1, -1);  // never begun

  struct Case {
    const char* what;
    std::int64_t loadNum, discNum, skipNum;
    bool endsShort;
  };
  TLoadProgress p;
  p.loaded = 40;
  p.discarded = 3;
  p.skipped = 2;
  // A limit of 0 is off, and a limit is met when the count equals it. With the goal of 40 and the
  // discard limit of 3 met together, the goal decides and the run does not end short. In the last
  // case every limit is one or more above its count.
  for (const Case c : {Case{"to load", 40, 0, 0, false}, Case{"discarded", 0, 3, 0, true},
                       Case{"skipped", 0, 0, 2, true}, Case{"goal and discarded at once", 40, 3, 0, false},
                       Case{"none reached", 50, 4, 3, false}}) {
    SCOPED_TRACE(c.what);
    run.settings.loadNum = c.loadNum;
    run.settings.discNum = c.discNum;
    run.settings.skipNum = c.skipNum;
    EXPECT_EQ(run.thresholdEndsShort(p), c.endsShort);
  }

  // Both entries are marked as stopped, but the mark alone decides nothing: an entry counts as
  // short only once the run says that the stop does.
  EXPECT_FALSE(run.endedShort(0));  // stopped by the goal
  EXPECT_TRUE(run.shortLines().empty());
  run.stopEndsShort = true;  // a limit of discarded or skipped records, or the user
  EXPECT_TRUE(run.endedShort(0));
  EXPECT_TRUE(run.endedShort(1));
  // Entry B was stopped before it began, so it has read 0 of 100 and must be reported like the one
  // that was interrupted.
  const Lines lines = run.summaryLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "CB -> A ended short: read 45 of 100 rows/documents, 55 not read"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "CB -> B ended short: read 0 of 100 rows/documents, 100 not read"),
            lines.end());
  EXPECT_EQ(run.shortLines(),
            (Lines{"Load operation ended short: not every record was read for CB -> A, CB -> B."}));

  // Takes the effect of the stops away again, so that the record of unknown outcome is the one
  // reason left for the closing line, which then has another wording.
  run.stopEndsShort = false;
  run.totals.addUnknown(1, 1);
  const Lines unknown = run.summaryLines();
  EXPECT_NE(std::find(unknown.begin(), unknown.end(),
                      "CB -> B outcome unknown of 1 discarded documents (they may be stored)"),
            unknown.end());
  EXPECT_EQ(run.shortLines(),
            (Lines{"Load operation ended short: whether every record was stored is unknown for CB -> B."}));

  // A JSON-file source stopped: where the read stopped, in bytes.
  jsonFileEntry();
  // The entry keeps its target "A" through jsonFileEntry, while the totals are new and have to be
  // marked again. The flag was cleared above and must be set again too, or the stop would not
  // count as a short end.
  run.totals.markStopped(0, 420);
  run.stopEndsShort = true;
  EXPECT_EQ(run.summaryLines()[7], "JSON File -> A ended short: read 420 of 1000 bytes of the file");
}

// A view's rows stand for what the entry can give, a view of several rows
// per document included; the parameters' limit caps them.
TEST_F(FakeRun, AViewsRowsAreWhatItsEntryGives) {
  run.settings.srcKind = "Couchbase";
  // The counts at the start are 1000 and 500 here. Both entries later report 3000 rows, and only
  // the second source has a limit among its parameters.
  run.lists.dataSources = {{"CB", nlohmann::ordered_json{{"parameters", ""}}, 1000},
                           {"LIM", nlohmann::ordered_json{{"parameters", "stale=false&limit=500"}}, 500}};
  for (const char* source : {"CB", "LIM"}) {
    TLoadMapEntry e;
    e.source = source;
    e.target = "T";
    run.lists.mapEntries.push_back(e);
  }
  run.totals = TLoadRunTotals(2);
  // The rows replace the count in the first entry: 3000 - 100 leaves 2900. In the second the limit
  // still holds, so the smaller of 3000 and 500 counts and 400 are left.
  for (std::size_t e : {0u, 1u}) {
    run.totals.add(e, 100, 0, 0);
    run.totals.markShort(e, true, -1);
    run.totals.setSourceRows(e, 3000);  // three rows per document
  }
  const Lines lines = run.summaryLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "CB -> T ended short: read 100 of 3000 rows/documents, 2900 not read"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "LIM -> T ended short: read 100 of 500 rows/documents, 400 not read"),
            lines.end());
}

TEST_F(FakeRun, WorkerFieldsOfTheRun) {
  run.settings.srcKind = "Couchbase";
  run.settings.trgKind = "Oracle";
  run.settings.degree = 3;
  run.settings.fetchLimit = 250;
  run.settings.srcConn = "{src}";
  // All workers are created before any is looked at, so the checks also show that adding a later
  // one leaves the earlier ones unchanged.
  for (int n = 1; n <= 3; ++n) run.addWorker(n, nullptr);
  for (int n = 1; n <= 3; ++n) {
    const TLdThread& w = *run.workers[n - 1];
    EXPECT_EQ(w.name, std::string("Thread#").append(std::to_string(n)));
    EXPECT_EQ(w.threadNum, n);
    EXPECT_EQ(w.threadCount, 3);
    EXPECT_EQ(w.fetchLimit, 250);
    EXPECT_TRUE(w.canUseBulk);
    EXPECT_EQ(w.bulkCnt, 0);
    EXPECT_EQ(w.srcJSONConn, "{src}");
    // The workers point to the run's own lists and hold no copy, so the run has to outlive them
    // and a change to its lists is seen by every worker.
    EXPECT_EQ(w.lists, &run.lists);  // one shared set of run lists
  }
  run.settings.trgKind = "JSON File";
  // With a file as target the degree of 3 is set aside and the worker is told it is the only one,
  // so it does not leave a share of the records to others.
  EXPECT_EQ(run.addWorker(4, nullptr).threadCount, 1);
}

}  // namespace
