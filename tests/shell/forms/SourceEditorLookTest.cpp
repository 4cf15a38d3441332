// The query editors' look: font, wrapping, margin mark, active line and the
// SQL and JavaScript colouring.

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

#include "shell/forms/SourceEditorLook.h"
#include "support/WindowFit.h"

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

// A palette with the given base, text and highlight colours.
QPalette paletteOf(const QColor& base, const QColor& text, const QColor& highlight) {
  QPalette p;
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(group, QPalette::Base, base);
    p.setColor(group, QPalette::Window, base);
    p.setColor(group, QPalette::Text, text);
    p.setColor(group, QPalette::WindowText, text);
    p.setColor(group, QPalette::Highlight, highlight);
  }
  return p;
}

// Under light, dark and mid-grey desktops every colour of the editor reads on
// its base, the text reads on the active line, and the editor follows a
// palette changed while it is open: the formats the highlighter leaves and the
// active line's mark take the new colours. The dark editor is pictured.
TEST(SourceEditorLook, ColouringReadsUnderLightAndDarkPalettes) {
  struct Case {
    const char* name;
    QPalette palette;
  };
  const Case cases[] = {
      {"light", paletteOf(Qt::white, Qt::black, QColor(48, 140, 198))},
      {"dark", paletteOf(QColor(30, 30, 30), QColor(220, 220, 220), QColor(42, 130, 218))},
      {"black-on-grey", paletteOf(QColor(128, 128, 128), Qt::black, QColor(0, 0, 128))},
      {"dark-pale-highlight", paletteOf(QColor(20, 20, 40), QColor(200, 200, 200), QColor(210, 210, 210))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TSourceColours colours = sourceColours(c.palette);
    const QColor base = c.palette.color(QPalette::Base);
    for (const QColor& fg : {colours.keyword, colours.number, colours.string, colours.comment})
      EXPECT_GE(colourContrast(fg, base), kSourceMinContrast) << fg.name().toStdString();
    EXPECT_GE(colourContrast(c.palette.color(QPalette::Text), colours.activeLine), kSourceMinContrast);
    EXPECT_NE(colours.activeLine, base);
  }
  // The light desktop keeps the classic colours.
  const TSourceColours light = sourceColours(cases[0].palette);
  EXPECT_EQ(light.string, QColor(Qt::darkRed));
  EXPECT_EQ(light.keyword, QColor(Qt::darkBlue));

  for (const TSourceLanguage language : {TSourceLanguage::JavaScript, TSourceLanguage::SQL}) {
    QPlainTextEdit editor;
    editor.setPalette(cases[0].palette);
    styleSourceEditor(&editor, language);
    const QString line = QString("select 'text' from t where n = 12 ") +
                         (language == TSourceLanguage::SQL ? "-- note" : "// note");
    editor.setPlainText(line + "\nsecond");
    editor.resize(600, 200);
    editor.show();
    editor.setPalette(cases[1].palette);  // the desktop turns dark
    const TSourceColours dark = sourceColours(cases[1].palette);
    const QTextBlock block = editor.document()->firstBlock();
    EXPECT_EQ(formatAt(block, static_cast<int>(line.indexOf("text"))).foreground().color(), dark.string);
    EXPECT_EQ(formatAt(block, static_cast<int>(line.indexOf("12"))).foreground().color(), dark.number);
    EXPECT_EQ(formatAt(block, static_cast<int>(line.indexOf("note"))).foreground().color(), dark.comment);
    ASSERT_EQ(editor.extraSelections().size(), 1);
    EXPECT_EQ(editor.extraSelections().at(0).format.background().color(), dark.activeLine);
    if (language == TSourceLanguage::SQL) {
      EXPECT_EQ(formatAt(block, 0).foreground().color(), dark.keyword);
      // The picture: the text of the active line (the first) is drawn on the
      // active line's colour, the quoted text in its own colour.
      const QImage shot = editor.grab().toImage();
      EXPECT_FALSE(rudo::test::saveScreenshot(&editor, "query-editor-dark").isEmpty());
      const int y = editor.cursorRect(editor.textCursor()).center().y() + editor.viewport()->y();
      EXPECT_EQ(shot.pixelColor(editor.width() - 30, y).rgb(), dark.activeLine.rgb());
      bool stringDrawn = false;
      for (int x = 0; x < shot.width() && !stringDrawn; ++x)
        stringDrawn = colourContrast(shot.pixelColor(x, y), dark.string) < 1.2 &&
                      colourContrast(shot.pixelColor(x, y), dark.activeLine) >= kSourceMinContrast - 1;
      EXPECT_TRUE(stringDrawn);
    }
  }
}

}  // namespace
