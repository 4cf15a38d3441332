/*
 * Runs the HBase text helpers through tables of inputs and expected outputs, with the text at
 * fault printed on a failure. Column splitting and filter clean-up are checked in one direction,
 * names in both, because a displayed row key or qualifier has to lead back to the exact bytes. The
 * band lookups run on a small in-memory grid.
 */
#include <gtest/gtest.h>

#include <vector>

#include "access/thrift/HBaseHelpers.h"

TEST(SplitHBaseColumnName, Cases) {
  struct Case {
    std::string name, family, qualifier;
  };
  // The first colon splits, so "cf:a:b" leaves "a:b" as the qualifier. Blanks around the parts go
  // when there is a colon, but " info" without one keeps its blank. A missing qualifier takes the
  // family name; a missing family stays empty.
  const std::vector<Case> cases = {
      {"info : name", "info", "name"}, {"info", "info", "info"},
      {" info", " info", " info"},     {"cf:", "cf", "cf"},
      {"cf:a:b", "cf", "a:b"},         {":q", "", "q"},
      {"cf : ", "cf", "cf"},
  };
  for (const auto& c : cases) {
    // No case expects these values, so an output left unset fails.
    std::string family = "x", qualifier = "y";
    splitHBaseColumnName(c.name, family, qualifier);
    EXPECT_EQ(family, c.family) << c.name;
    EXPECT_EQ(qualifier, c.qualifier) << c.name;
  }
}

TEST(NormalizeHBaseFilter, Cases) {
  struct Case {
    std::string filter, expected;
  };
  // A keyword is raised only where it stands apart: "or(" and the "and" in "android" stay, and in
  // "a or or b" only the first changes. CR LF turns into one blank, while a lone CR or LF is kept.
  // Blank-only text becomes empty, yet outer blanks around other text remain.
  const std::vector<Case> cases = {
      {"   \r\n ", ""},
      {"PrefixFilter('a') and\r\nPrefixFilter('b')", "PrefixFilter('a') AND PrefixFilter('b')"},
      {"a or or b", "a OR or b"},
      {"PrefixFilter('a') or(PrefixFilter('b'))", "PrefixFilter('a') or(PrefixFilter('b'))"},
      {"x Less y less_or_equal z", "x LESS y LESS_OR_EQUAL z"},
      {"f not_equal g greater_or_equal h", "f NOT_EQUAL g GREATER_OR_EQUAL h"},
      {"a skip b while c no_op d", "a SKIP b WHILE c NO_OP d"},
      {"lone\nline\rbreaks and x ", "lone\nline\rbreaks AND x "},
      {"  keep outer blanks ", "  keep outer blanks "},
      {"android and orange", "android AND orange"},
  };
  for (const auto& c : cases) {
    // Old content must be replaced even when the result is empty.
    std::string out = "stale";
    normalizeHBaseFilter(c.filter, out);
    EXPECT_EQ(out, c.expected) << c.filter;
  }
}

namespace {
// The first member of a column pair is an index into bands. The accessors check no range, so
// callers must stay below the two counts.
struct BandGrid {
  std::vector<std::string> bands;
  std::vector<std::pair<int, std::string>> columns;  // band index, caption
  int bandCount() const { return static_cast<int>(bands.size()); }
  std::string bandCaption(int b) const { return bands[b]; }
  int columnCount() const { return static_cast<int>(columns.size()); }
  std::string columnCaption(int c) const { return columns[c].second; }
  int columnBand(int c) const { return columns[c].first; }
};
}  // namespace

TEST(GridBands, FindsBandAndColumnByFamilyAndQualifier) {
  // "name" sits under both families, so a lookup by qualifier alone would return column 1 for
  // "stats" too.
  BandGrid grid{{"", "Info", "stats"}, {{0, "Row Key"}, {1, "name"}, {2, "name"}, {2, "Count"}}};
  EXPECT_EQ(findGridBand(grid, "info"), 1);
  EXPECT_EQ(findGridBand(grid, "STATS"), 2);
  EXPECT_EQ(findGridBand(grid, "other"), -1);
  EXPECT_EQ(findGridBandColumn(grid, "info", "NAME"), 1);
  EXPECT_EQ(findGridBandColumn(grid, "stats", "name"), 2);  // same qualifier, other family
  EXPECT_EQ(findGridBandColumn(grid, "stats", "count"), 3);
  EXPECT_EQ(findGridBandColumn(grid, "info", "count"), -1);
}

// Row keys and qualifiers: plain text shows as itself, anything else as the
// Base64 of its bytes; either text leads back to the bytes.
TEST(HBaseNames, TextLeadsBackToTheBytes) {
  struct Case {
    std::string bytes;
    bool keepBlanks;
    std::string text;
  };
  // Control bytes, broken UTF-8 and, without keepBlanks, an outer blank lead to Base64: 72 00 FF
  // becomes "cgD/". Text that already begins with the marker is encoded as well, or it would be
  // decoded on the way back.
  const std::vector<Case> cases = {
      {"r1", true, "r1"},
      {std::string("r\0\xff", 3), true, "&base64;cgD/"},
      {"q\x01\xfe", false, "&base64;cQH+"},
      {"key \xc3\xbc ", true, "key \xc3\xbc "},
      {"key \xc3\xbc ", false, "&base64;a2V5IMO8IA=="},
      {"bad\xc3(", true, "&base64;YmFkwyg="},
      {"&base64;x", true, "&base64;JmJhc2U2NDt4"},
      {"", true, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hbaseNameText(c.bytes, TTextEncoding::UTF8, c.keepBlanks), c.text) << c.text;
    EXPECT_EQ(hbaseNameBytes(c.text, TTextEncoding::UTF8), c.bytes) << c.text;
  }
  // Typed forms: the marker in any case; no Base64 is refused.
  EXPECT_EQ(hbaseNameBytes("&BASE64;AAE=", TTextEncoding::UTF8), std::string("\0\x01", 2));
  EXPECT_THROW(hbaseNameBytes("&base64;a*b", TTextEncoding::UTF8), std::runtime_error);
}
