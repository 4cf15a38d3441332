/*
 * Checks the round trip between program settings and the text values of the options table.
 * Settings are read into a map keyed by setting name, some texts are changed, and applying the map
 * writes them back to the global variables.
 */
#include "ShellEnv.h"
#include "shell/core/ProgramOptions.h"
#include "shell/core/Settings.h"

namespace {

class ProgramOptions : public ShellEnv {};

TEST_F(ProgramOptions, RowsTakeTheirSettingsBack) {
  setDefaultSettings();
  TOptionValues v = optionValuesFromSettings();
  // Equal sizes show that no two rows share a setting name, since a repeated key would merge in
  // the map.
  EXPECT_EQ(v.size(), optionRows().size());
  EXPECT_EQ(v["ignoreNulls"], "True");
  EXPECT_EQ(v["rowAutoHeight"], "False");
  EXPECT_EQ(v["showJsonIcon"], "N");
  EXPECT_EQ(v["bufLen"], "1000000");

  v["fetchLimit"] = "500";  // project default ...
  v["fetchSize"] = "42";    // ... and the grid's row limit are different settings
  v["logFile"] = "  /var/log/rudo.log \t";
  v["discFile"] = " /var/log/discard.txt ";
  v["ignoreNulls"] = "False";
  v["colAutoWidth"] = "true";  // only "True" sets a check row
  v["showJsonIcon"] = "Y";
  v["loadNum"] = "999999999999999";  // the row allows more than 32 bits
  v["skipNum"] = "abc";
  v["httpTimeout"] = "30";
  v["MongoDBshellExe"] = " /opt/mongo/bin/mongo ";
  applyOptionValues(v);
  EXPECT_EQ(fetchLimit, 500);
  EXPECT_EQ(fetchSize, 42);
  EXPECT_EQ(logFile, "/var/log/rudo.log");
  EXPECT_EQ(discFile, "/var/log/discard.txt");
  EXPECT_FALSE(ignoreNulls);
  EXPECT_FALSE(colAutoWidth);
  EXPECT_EQ(showJsonIcon, "Y");
  // A number too large for the 32-bit setting is cut to the maximum instead of wrapping round, and
  // text that isn't a number gives 0.
  EXPECT_EQ(loadNum, 2147483647);
  EXPECT_EQ(skipNum, 0);
  EXPECT_EQ(httpTimeout.load(), 30);
  EXPECT_EQ(MongoDBshellExe, "/opt/mongo/bin/mongo");
}

// The caption alone doesn't identify a row, so setting and category are checked together.
TEST_F(ProgramOptions, BothFetchLimitRowsExistInTheirCategories) {
  int project = 0, grid = 0;
  for (const TOptionRow& r : optionRows()) {
    if (r.caption != "Fetch Limit") continue;
    if (r.setting == "fetchLimit" && r.category == "Default Project Settings") ++project;
    if (r.setting == "fetchSize" && r.category == "Data Grid Properties") ++grid;
  }
  EXPECT_EQ(project, 1);
  EXPECT_EQ(grid, 1);
}

}  // namespace
