#include <gtest/gtest.h>

#include <string>

#include "shell/core/LineBreaks.h"

namespace {

// A text typed over one whose lines are not all broken alike gets back the
// break of every line left as it was, wherever the changes around it are:
// the lines are matched as a line diff matches them, not by their place.
TEST(LineBreaks, EachLineLeftAsItWasKeepsItsBreak) {
  struct Case {
    const char* name;
    std::string read, typed, written;
  } cases[] = {
      {"changes at both ends, a line added between", "a\r\nb\nc\r\nd\ne\r\nf", "A\nb\nX\nc\nd\nE\nf",
       "A\r\nb\nX\r\nc\r\nd\nE\r\nf"},
      {"a line removed between two changes", "a\r\nb\nc\r\nd\ne", "A\nb\nd\nE", "A\r\nb\nd\nE"},
      {"a line moved: added where it is now", "a\r\nb\nc\rd", "c\na\nb\nd", "c\r\na\r\nb\nd"},
      {"a line added after the last break", "a\nb\r\n", "a\nb\nc\n", "a\nb\r\nc\n"},
      {"lines added after a last line without a break", "a\r\nb\nc", "a\nb\nc\nd\ne", "a\r\nb\nc\r\nd\r\ne"},
      {"every line replaced", "a\r\nb\nc", "x\ny\nz\nw", "x\r\ny\nz\r\nw"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(withLineBreaksOf(c.read, c.typed, usualLineBreak(c.read, "\n")), c.written) << c.name;
}

TEST(LineBreaks, TheUsualBreakAndWhetherAllAreAlike) {
  EXPECT_EQ(usualLineBreak("a\nb\r\nc\r\n", "\n"), "\r\n");
  EXPECT_EQ(usualLineBreak("a\rb\nc", "\n"), "\r");  // as frequent: the one met first
  EXPECT_EQ(usualLineBreak("abc", "\r\n"), "\r\n");
  for (const char* alike : {"", "a", "a\nb\n", "a\r\nb\r\n"}) EXPECT_TRUE(lineBreaksAlike(alike)) << alike;
  for (const char* mixed : {"a\r\nb\n", "a\rb", "a\r\nb\r"}) EXPECT_FALSE(lineBreaksAlike(mixed)) << mixed;
}

}  // namespace
