// The query editors' look: font, wrapping, margin mark, active line and the
// SQL and JavaScript colouring.

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

#include "shell/forms/SourceEditorLook.h"

namespace {

// The colour format at a position of a block, as the highlighter left it.
QTextCharFormat formatAt(const QTextBlock& block, int position) {
  for (const QTextLayout::FormatRange& r : block.layout()->formats())
    if (position >= r.start && position < r.start + r.length) return r.format;
  return {};
}

TEST(SourceEditorLook, JavaScriptEditorColoursWordsTextsNumbersAndComments) {
  QPlainTextEdit editor;
  styleSourceEditor(&editor, TSourceLanguage::JavaScript);
  const QString line = R"(db.people.find({"name" : 'a//b', "n" : 12}) // all of them)";
  editor.setPlainText(line + "\n/* spans\nlines */ var x = true;");
  editor.resize(600, 300);
  editor.show();
  EXPECT_TRUE(QFontInfo(editor.font()).fixedPitch());
  EXPECT_EQ(editor.lineWrapMode(), QPlainTextEdit::WidgetWidth);
  const QTextBlock first = editor.document()->firstBlock();
  const QTextCharFormat name = formatAt(first, static_cast<int>(line.indexOf("\"name\"")) + 1);
  const QTextCharFormat quoted = formatAt(first, static_cast<int>(line.indexOf("a//b")) + 2);
  const QTextCharFormat number = formatAt(first, static_cast<int>(line.indexOf("12")));
  const QTextCharFormat comment = formatAt(first, static_cast<int>(line.indexOf("// all")) + 4);
  EXPECT_EQ(name.foreground().color(), QColor(Qt::darkRed));
  EXPECT_EQ(quoted.foreground().color(), QColor(Qt::darkRed));  // "//" inside a text is no comment
  EXPECT_EQ(number.foreground().color(), QColor(Qt::darkCyan));
  EXPECT_TRUE(comment.fontItalic());
  const QTextBlock third = first.next().next();
  EXPECT_TRUE(formatAt(third, 2).fontItalic());  // still inside the comment
  EXPECT_EQ(formatAt(third, static_cast<int>(third.text().indexOf("var"))).fontWeight(), QFont::Bold);
  EXPECT_FALSE(formatAt(third, static_cast<int>(third.text().indexOf("x"))).fontItalic());
  // The active line is marked, and the mark follows the cursor.
  QTextCursor cursor = editor.textCursor();
  cursor.setPosition(third.position());
  editor.setTextCursor(cursor);
  ASSERT_EQ(editor.extraSelections().size(), 1);
  EXPECT_EQ(editor.extraSelections().at(0).cursor.block().blockNumber(), 2);
  EXPECT_NE(editor.viewport()->findChild<QWidget*>("marginMark"), nullptr);
}

TEST(SourceEditorLook, SqlEditorColoursKeyWords) {
  QPlainTextEdit editor;
  styleSourceEditor(&editor, TSourceLanguage::SQL);
  editor.setPlainText("select * from t -- note");
  const QTextBlock block = editor.document()->firstBlock();
  EXPECT_EQ(formatAt(block, 0).fontWeight(), QFont::Bold);
  EXPECT_TRUE(formatAt(block, 18).fontItalic());
}

}  // namespace
