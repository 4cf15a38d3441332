// The SQL conversion command on a QPlainTextEdit: whole text, a selection
// among other lines, blank and rejected input.

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTextCursor>

#include "ShellFormsEnv.h"
#include "shell/forms/SqlConvertEditor.h"
#include "sql/SqlToMongo.h"
#include "workspaces/ServerWaitCheck.h"

namespace {

class SqlConvertEditorTest : public ShellFormsEnv {};

// What the editor reads back after holding `command`: every break, a lone CR
// included, as LF.
std::string readBack(std::string command) {
  std::string out;
  for (size_t i = 0; i < command.size(); ++i) {
    if (command[i] == '\r' && i + 1 < command.size() && command[i + 1] == '\n') continue;
    out += command[i] == '\r' ? '\n' : command[i];
  }
  return out;
}

// The command's CR LF pieces, trimmed, one a line.
std::string asLines(const std::string& command) {
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t br = command.find("\r\n", pos);
    std::string piece = command.substr(pos, br == std::string::npos ? std::string::npos : br - pos);
    while (!piece.empty() && static_cast<unsigned char>(piece.front()) <= 32) piece.erase(0, 1);
    while (!piece.empty() && static_cast<unsigned char>(piece.back()) <= 32) piece.pop_back();
    out += piece;
    if (br == std::string::npos) break;
    out += "\r\n";
    pos = br + 2;
  }
  return readBack(out);
}

void select(QPlainTextEdit& editor, const QString& what) {
  const int at = static_cast<int>(typedText(&editor).indexOf(what));
  ASSERT_GE(at, 0);
  QTextCursor cursor(editor.document());
  cursor.setPosition(at);
  cursor.setPosition(at + what.size(), QTextCursor::KeepAnchor);
  editor.setTextCursor(cursor);
}

TEST_F(SqlConvertEditorTest, WholeTextBecomesTheFindCommand) {
  QPlainTextEdit editor;
  editor.setPlainText("  select * from users\n");
  EXPECT_EQ(sqlConvertClick(&editor), 1);
  TPlainTextQueryEditor adapter(&editor);
  EXPECT_EQ(adapter.text(), readBack(convertSqlToMongo("select * from users").command));
  EXPECT_TRUE(messages.empty());
}

TEST_F(SqlConvertEditorTest, SelectionIsReplacedAndSelected) {
  const std::string sql = "select name from users where age > 30 and name = 'Bob'";
  const std::string lines = asLines(convertSqlToMongo(sql).command);
  const QString original = "// @st@ keep\nx " + QString::fromStdString(sql) + " y\n@Fin@ last";
  QPlainTextEdit editor;
  editor.setPlainText(original);
  select(editor, QString::fromStdString(sql));
  EXPECT_EQ(sqlConvertClick(&editor), 1);
  TPlainTextQueryEditor adapter(&editor);
  EXPECT_EQ(adapter.text(), "// @st@ keep\n" + lines + "\nx  y\n@Fin@ last");
  EXPECT_EQ(adapter.selectedText(), lines);
  EXPECT_EQ(adapter.selStartLine(), 1);
  EXPECT_TRUE(messages.empty());
  editor.undo();  // one step
  EXPECT_EQ(editor.toPlainText(), original);

  // A selection over two lines is read with its paragraph separator as LF.
  editor.setPlainText("a\nselect *\nfrom users");
  select(editor, "select *\nfrom users");
  EXPECT_EQ(adapter.selectedText(), "select *\nfrom users");
  EXPECT_EQ(sqlConvertClick(&editor), 1);
  const std::string find = asLines(convertSqlToMongo("select * from users").command);
  EXPECT_EQ(adapter.text(), "a\n" + find + "\n");
  EXPECT_EQ(adapter.selectedText(), find);
}

// The text is read as the document holds it: a no-break space, U+2028
// (Shift+Enter) and tabs stay, and line breaks are LF, with or without a
// selection; the plain-text readers would map them.
TEST_F(SqlConvertEditorTest, TheTextIsReadAsTyped) {
  QPlainTextEdit editor;
  const QString typed = QString("a") + QChar(0x00A0) + "b" + QChar::LineSeparator + "c\td\ne";
  QTextCursor(editor.document()).insertText(typed);
  EXPECT_NE(editor.toPlainText(), typed);
  EXPECT_EQ(typedText(&editor), typed);
  EXPECT_TRUE(typedText(&editor, true).isEmpty());
  select(editor, typed.mid(1));
  EXPECT_EQ(typedText(&editor, true), typed.mid(1));

  // A selected statement converts from its typed literals, and the command
  // put in its place is selected again.
  const QString sql = QString("update t set a = 'p") + QChar(0x00A0) + "q\nr' where b <> 's" + QChar::LineSeparator + "t'";
  editor.setPlainText("x\n" + sql + "\ny");
  select(editor, sql);
  TPlainTextQueryEditor adapter(&editor);
  EXPECT_EQ(adapter.selectedText(), sql.toStdString());
  EXPECT_EQ(adapter.selStart(), 2);
  EXPECT_EQ(sqlConvertClick(&editor), 1);
  const std::string lines = asLines(convertSqlToMongo(sql.toStdString()).command);
  EXPECT_NE(lines.find("\"p\xC2\xA0" R"(q\nr")"), std::string::npos) << lines;
  EXPECT_NE(lines.find(R"("s\u2028t")"), std::string::npos) << lines;
  EXPECT_EQ(adapter.text(), "x\n" + lines + "\n\ny");
  EXPECT_EQ(adapter.selectedText(), lines);
}

TEST_F(SqlConvertEditorTest, BlankOrRejectedChangesNothing) {
  QPlainTextEdit editor;
  editor.setPlainText("  \n\t ");
  EXPECT_EQ(sqlConvertClick(&editor), 0);
  EXPECT_EQ(editor.toPlainText(), "  \n\t ");
  EXPECT_TRUE(messages.empty());

  const QString text = "a\nselect a from\nb";
  editor.setPlainText(text);
  select(editor, "select a from");
  const int start = editor.textCursor().selectionStart(), end = editor.textCursor().selectionEnd();
  EXPECT_EQ(sqlConvertClick(&editor), 0);
  EXPECT_EQ(editor.toPlainText(), text);
  EXPECT_EQ(editor.textCursor().selectionStart(), start);
  EXPECT_EQ(editor.textCursor().selectionEnd(), end);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, TMessageKind::Error);
  EXPECT_EQ(messages[0].second.toStdString(), convertSqlToMongo("select a from").message);
}

// A statement of 200 KB (a large one: 64 KB and more) takes a moment to
// translate: that runs off the user-interface thread, with progress and
// Cancel while another window takes a click. Cancel leaves the editor and
// its selection as they were; without Cancel the editor holds the command.
TEST_F(SqlConvertEditorTest, ALargeStatementIsTranslatedWithProgressAndCancel) {
  std::string sql = "select * from t where a in (";
  for (int i = 0; i < 30000; ++i) sql += (i ? ",\n" : "") + std::to_string(i);
  sql += ")";
  QWidget window;
  auto* editor = new QPlainTextEdit(&window);
  window.show();
  for (const bool selected : {false, true}) {
    SCOPED_TRACE(selected ? "selected" : "whole text");
    const QString text = selected ? "x\n" + QString::fromStdString(sql) + "\ny" : QString::fromStdString(sql);
    editor->setPlainText(text);
    if (selected) select(*editor, QString::fromStdString(sql));
    const int start = editor->textCursor().selectionStart(), end = editor->textCursor().selectionEnd();
    {
      rudo::test::ServerWaitCheck wait("Translating the SQL statement...");
      EXPECT_EQ(sqlConvertClick(editor, &window), 0);
      wait.expectSeen();
    }
    EXPECT_EQ(typedText(editor), text);
    EXPECT_EQ(editor->textCursor().selectionStart(), start);
    EXPECT_EQ(editor->textCursor().selectionEnd(), end);
    QCoreApplication::processEvents();  // the user's next click comes from the event loop
  }
  // Without Cancel the whole text becomes the command.
  editor->setPlainText(QString::fromStdString(sql));
  EXPECT_EQ(sqlConvertClick(editor, &window), 1);
  const std::string command = TPlainTextQueryEditor(editor).text();
  EXPECT_EQ(command.rfind("db.t.find(", 0), 0u) << command.substr(0, 80);
  EXPECT_NE(command.find("29999"), std::string::npos);
  EXPECT_TRUE(messages.empty());
}

}  // namespace
