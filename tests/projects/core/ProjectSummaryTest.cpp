// The summary page's text.

#include <gtest/gtest.h>

#include "ProjectTestSupport.h"
#include "projects/core/ProjectSummary.h"

namespace {

using project_test::addRow;

// The line of 66 dashes expected under the page title and under each section heading; lines are
// compared whole, so its length matters.
const std::string kRule(66, '-');

// Ends each line, the last one included, with a line feed, so a search text that closes with "\n"
// also proves that nothing follows on that line.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

TEST(ProjectSummary, OracleToCouchbaseProject) {
  ProjectModel p;
  // The spaces on both sides must be gone from the page: " Ora2CB " is expected as "Ora2CB".
  p.setValue("vgGeneralProjectName", " Ora2CB ");
  p.setValue("vgGeneralSourceDBType", "Oracle");
  p.setValue("vgGeneralSourceConn", R"({"dbtype":"Oracle","user":"scott","password":"tiger","database":"ORCL"})");
  p.setValue("vgGeneralTargetDBType", "Couchbase");
  p.setValue("vgGeneralTargetConn",
             R"({"dbtype":"Couchbase","host":"cb.local","port":8091,"user":"Administrator","password":"pw"})");
  // In a raw literal the backslash and the n are two characters. The page is expected to turn that
  // pair into one space, giving "/data ightly/log.txt".
  p.setValue("vgGeneralLogFile", R"(/data\nightly/log.txt)");
  p.setValue("vgGeneralDiscFile", "/data/discard.txt");
  p.setValue("vgGeneralProjectComment", "Nightly copy");
  // The escapes are literal pairs here too: \r and \n become one space each, hence the two spaces
  // before "from" in the expected line, and \" becomes a plain quote.
  addRow(p.ds(), {"emp", R"({"query":"select *\r\nfrom \"EMP\""})"});
  addRow(p.dt(), {"people", "peoplebucket", "bucketpw"});
  // The password stands both inside the JSON and in the third cell; the page may show only the
  // JSON, with its value masked.
  addRow(p.dt(), {"cfg", R"({"bucket":"cfg","saslpwd":"s3cret"})", "s3cret"});
  // The type cell is null, and the expected line falls back to "(String)".
  GridRow* people = addRow(p.map(), {"people", "emp", nullptr});
  GridRow* dept = addRow(p.map(), {"dept", "DEPTNO", "JSON Object"}, people);
  addRow(p.map(), {"loc", "LOC", "String"}, dept);
  // Added after dept but expected before it: the leaf is listed ahead of the sibling that has
  // children of its own.
  addRow(p.map(), {"name", "ENAME", "String"}, people);
  // A row with neither source nor type gets no line of its own, yet its child is still expected,
  // at the child's indent.
  GridRow* noSource = addRow(p.map(), {"audit", nullptr, nullptr});
  addRow(p.map(), {"when", "HIREDATE", "DateTime"}, noSource);

  // The values not set above (fetch limit, parallel degree, the counts and the two flags) are
  // expected with the model's defaults.
  const std::vector<std::string> expected = {
      "Data Load Project Summary",
      kRule,
      "",
      "Project name: Ora2CB",
      "Fetch limit: 100",
      "Parallel degree: 1",
      "Documents or rows to load (if zero load all): 0",
      "Ignore NULLs: TRUE ",
      "Use Oracle PL/SQL for Nested Documents: FALSE ",
      "Stop when the number of discarded documents or rows reaches: 0",
      "Stop when the number of skipped documents or rows reaches: 0",
      "Log file: /data ightly/log.txt",
      "Discard file: /data/discard.txt",
      "Description: Nightly copy",
      "Source (Oracle) scott@ORCL -> Target (Couchbase) cb.local:8091@Administrator",
      "",
      "Data Sources List",
      kRule,
      "Data source name: emp",
      R"(Data Source SQL : {"query":"select *  from "EMP""})",
      "",
      "Data Targets List",
      kRule,
      "Data target name: people",
      "Data Target Bucket : peoplebucket",
      "Data target name: cfg",
      R"(Data Target Bucket : {"bucket":"cfg","saslpwd":"*****"})",
      "",
      "Data Mapping",
      kRule,
      "people(String) <- emp",
      "  name(String) <- ENAME",
      "  dept(JSON Object) <- DEPTNO",
      "    loc(String) <- LOC",
      "  when(DateTime) <- HIREDATE",
  };
  const std::vector<std::string> lines = writeProjectSummary(p);
  EXPECT_EQ(lines, expected) << joined(lines);
  // The closing quote in "pw\"" is needed because a bare "pw" would also match the key "saslpwd",
  // which rightly stays on the page.
  for (const char* secret : {"tiger", "pw\"", "bucketpw", "s3cret"})
    EXPECT_EQ(joined(lines).find(secret), std::string::npos) << secret;
}

TEST(ProjectSummary, CouchbaseSourceToJsonFileMasksTheBucketPasswordAndShowsTheFile) {
  ProjectModel p;
  p.setValue("vgGeneralSourceDBType", "Couchbase");
  p.setValue("vgGeneralSourceConn", R"({"dbtype":"Couchbase","host":"cb","port":8091,"user":"u"})");
  p.setValue("vgGeneralTargetDBType", "JSON File");
  p.setValue("vgGeneralTargetConn", " /out/people.jsn ");
  p.setValue("vgGeneralIgnoreNulls", "False");
  // Only the text value is to be masked; the null Password and the empty strings stay as they are.
  addRow(p.ds(), {"b", R"({"bucket":"b","parameters":"","query":"","saslpwd":"hidden","Password":null})"});
  const std::string text = joined(writeProjectSummary(p));
  EXPECT_EQ(text.find("PL/SQL"), std::string::npos);
  EXPECT_NE(text.find("Ignore NULLs: FALSE \n"), std::string::npos);
  EXPECT_NE(text.find("Source (Couchbase) cb:8091@u -> Target (JSON File) /out/people.jsn\n"), std::string::npos);
  EXPECT_NE(text.find(R"(Data Source Bucket : {"bucket":"b","parameters":"","query":"","saslpwd":"*****","Password":null})"),
            std::string::npos)
      << text;
  // The model has no target rows, so for a JSON file target the list consists of the trimmed path.
  EXPECT_NE(text.find("Data Targets List\n" + kRule + "\n/out/people.jsn\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("hidden"), std::string::npos);
}

TEST(ProjectSummary, SidesWithoutKindOrDescriptionAreNotDefined) {
  ProjectModel p;
  p.setValue("vgGeneralTargetDBType", "Oracle");
  // Text that does not parse as JSON counts as no description, while the kind "Oracle" is still
  // shown.
  p.setValue("vgGeneralTargetConn", "not json");
  const std::string text = joined(writeProjectSummary(p));
  EXPECT_NE(text.find("Source () <Not defined> -> Target (Oracle) <Not defined>\n"), std::string::npos) << text;
}

}  // namespace
