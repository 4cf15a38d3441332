// The SQL conversion command on a QPlainTextEdit: whole text, a selection
// among other lines, blank and rejected input.

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTextCursor>

#include "ShellFormsEnv.h"
#include "shell/forms/SqlConvertEditor.h"
#include "sql/SqlToMongo.h"

namespace {

class SqlConvertEditorTest : public ShellFormsEnv {};

// What the editor reads back after holding `command`: every break, a lone CR
// included, as CR LF.
std::string readBack(std::string command) {
  std::string out;
  for (size_t i = 0; i < command.size(); ++i) {
    out += command[i];
    if (command[i] == '\r' && (i + 1 >= command.size() || command[i + 1] != '\n')) out += '\n';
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
  const int at = editor.toPlainText().indexOf(what);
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
  EXPECT_EQ(adapter.text(), "// @st@ keep\r\n" + lines + "\r\nx  y\r\n@Fin@ last");
  EXPECT_EQ(adapter.selectedText(), lines);
  EXPECT_EQ(adapter.selStartLine(), 1);
  EXPECT_TRUE(messages.empty());
  editor.undo();  // one step
  EXPECT_EQ(editor.toPlainText(), original);

  // A selection over two lines is read with its paragraph separator as CR LF.
  editor.setPlainText("a\nselect *\nfrom users");
  select(editor, "select *\nfrom users");
  EXPECT_EQ(adapter.selectedText(), "select *\r\nfrom users");
  EXPECT_EQ(sqlConvertClick(&editor), 1);
  const std::string find = asLines(convertSqlToMongo("select * from users").command);
  EXPECT_EQ(adapter.text(), "a\r\n" + find + "\r\n");
  EXPECT_EQ(adapter.selectedText(), find);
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

}  // namespace
