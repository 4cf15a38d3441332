// SQL colouring of a source editor: key words, texts and comments.

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "shell/forms/SqlHighlighter.h"

namespace {

// The format the highlighter gave the character at a position of a block.
QTextCharFormat formatAt(const QTextDocument& doc, int block, int position) {
  const QTextBlock b = doc.findBlockByNumber(block);
  for (const QTextLayout::FormatRange& r : b.layout()->formats())
    if (position >= r.start && position < r.start + r.length) return r.format;
  return {};
}

TEST(SqlHighlighter, ColoursKeywordsTextsAndComments) {
  QTextDocument doc;
  SqlHighlighter highlighter(&doc);
  doc.setPlainText("SELECT name FROM t WHERE a = 'from -- x' -- from\n/* select\nfrom */ select");
  highlighter.rehighlight();
  const QColor keyword = formatAt(doc, 0, 0).foreground().color();
  EXPECT_EQ(formatAt(doc, 0, 0).fontWeight(), QFont::Bold);           // SELECT
  EXPECT_NE(formatAt(doc, 0, 7).fontWeight(), QFont::Bold);           // name
  const QColor text = formatAt(doc, 0, 30).foreground().color();      // inside the quotes
  EXPECT_NE(text, keyword);
  EXPECT_TRUE(formatAt(doc, 0, 44).fontItalic());                     // the line comment
  EXPECT_TRUE(formatAt(doc, 1, 4).fontItalic());                      // a comment over lines
  EXPECT_TRUE(formatAt(doc, 2, 0).fontItalic());
  EXPECT_FALSE(formatAt(doc, 2, 9).fontItalic());                     // after "*/"
  EXPECT_EQ(formatAt(doc, 2, 9).fontWeight(), QFont::Bold);
}

}  // namespace
