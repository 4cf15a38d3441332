// The SQL conversion command on a plain in-memory editor.

#include "sql/SqlConvertCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sql/SqlToMongo.h"
#include "support/EditorForm.h"

namespace {

// The lines of a text put into an editor: CR LF, LF and a lone CR each end
// a line, as in the window's editor.
std::vector<std::string> splitBreaks(const std::string& text) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += text[i];
    }
  }
  return lines;
}

int linesBefore(const std::string& text, size_t pos) {
  return static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
}

// An editor held as its lines; the selection as offsets of the text, whose
// lines are broken by LF.
class MemoryEditor : public TQueryEditor {
 public:
  explicit MemoryEditor(const std::string& text) : lines_(splitBreaks(text)) {}

  std::string text() const override {
    std::string t;
    for (size_t i = 0; i < lines_.size(); ++i) t += (i ? "\n" : "") + lines_[i];
    return t;
  }
  std::string selectedText() const override { return text().substr(start_, length_); }
  int selStart() const override { return start_; }
  int selLength() const override { return length_; }
  int selStartLine() const override { return linesBefore(text(), start_); }
  int selEndLine() const override { return linesBefore(text(), start_ + length_); }
  int lineCount() const override { return static_cast<int>(lines_.size()); }
  void clear() override { lines_ = {""}, start_ = length_ = 0; }
  void setText(const std::string& text) override { lines_ = splitBreaks(text), start_ = length_ = 0; }
  void deleteSelection() override {
    std::string t = text();
    t.erase(start_, length_);
    lines_ = splitBreaks(t);
    length_ = 0;
  }
  void insertLines(int index, const std::vector<std::string>& lines) override {
    std::vector<std::string> broken;
    for (const std::string& line : lines)
      for (const std::string& piece : splitBreaks(line)) broken.push_back(piece);
    lines_.insert(lines_.begin() + index, broken.begin(), broken.end());
  }
  void appendLine(const std::string& line) override { insertLines(lineCount(), {line}); }
  void setSelection(int start, int length) override { start_ = start, length_ = length; }

 private:
  std::vector<std::string> lines_;
  int start_ = 0;
  int length_ = 0;
};

void select(MemoryEditor& editor, const std::string& what) {
  const size_t at = editor.text().find(what);
  ASSERT_NE(at, std::string::npos);
  editor.setSelection(static_cast<int>(at), static_cast<int>(what.size()));
}

// The command as the editor holds it: its CR LF pieces trimmed, every line
// break (a lone CR too) one LF.
std::string asLines(const std::string& command) { return rudo::test::editorForm(command, true); }

// The command as the editor holds it after setText: every break one LF.
std::string asText(const std::string& command) {
  std::string out;
  const std::vector<std::string> lines = splitBreaks(command);
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

TEST(SqlConvertCommand, WholeTextBecomesTheCommand) {
  MemoryEditor editor("  select * from users \n");
  const SqlConvertResult r = runSqlConvert(editor);
  EXPECT_EQ(r.flag, 1);
  EXPECT_EQ(r.message, "");
  EXPECT_EQ(editor.text(), asText(convertSqlToMongo("select * from users").command));
}

TEST(SqlConvertCommand, SelectionIsReplacedByLinesAndSelected) {
  const std::string sql = "select name from users where age > 30 and name = 'Bob'";
  const std::string command = convertSqlToMongo(sql).command;
  ASSERT_NE(command.find("\r\n"), std::string::npos);  // several pieces
  const std::string expected = asLines(command);

  // A statement in the middle of a line, among other lines that hold the
  // old markers' texts in any case: they all stay.
  MemoryEditor editor("// @st@ first\nx " + sql + " y\n@FIN@ last");
  select(editor, sql);
  const SqlConvertResult r = runSqlConvert(editor);
  EXPECT_EQ(r.flag, 1);
  EXPECT_EQ(editor.text(), "// @st@ first\n" + expected + "\nx  y\n@FIN@ last");
  EXPECT_EQ(editor.selectedText(), expected);
  EXPECT_EQ(editor.selStartLine(), 1);

  // A selection over two lines, on the last line, and one whose end line
  // comes first: the command starts on the selection's first line.
  MemoryEditor multi("a\nselect *\nfrom users");
  select(multi, "select *\nfrom users");
  EXPECT_EQ(runSqlConvert(multi).flag, 1);
  const std::string find = asLines(convertSqlToMongo("select * from users").command);
  EXPECT_EQ(multi.text(), "a\n" + find + "\n");
  EXPECT_EQ(multi.selectedText(), find);
}

// The statement reaches the translator as typed: a line break inside a
// literal is the LF the editor holds, with or without a selection.
TEST(SqlConvertCommand, TheTranslatorGetsTheTypedText) {
  const std::string sql = "delete from people where t <> 'line1\nline2' and u <> 'a\xC2\xA0" "b\xE2\x80\xA8" "c\td'";
  const std::string command = convertSqlToMongo(sql).command;
  ASSERT_NE(command.find(R"("line1\nline2")"), std::string::npos) << command;
  MemoryEditor whole(sql);
  EXPECT_EQ(runSqlConvert(whole).flag, 1);
  EXPECT_EQ(whole.text(), asText(command));
  MemoryEditor part("x\n" + sql + "\ny");
  select(part, sql);
  EXPECT_EQ(runSqlConvert(part).flag, 1);
  EXPECT_EQ(part.selectedText(), asLines(command));
}

TEST(SqlConvertCommand, BlankOrRejectedLeavesTheEditorAlone) {
  struct Case {
    std::string text, selection, message;
  };
  const std::vector<Case> cases = {
      {" \n\t ", "", ""},
      {"a\n   \nb", "   ", ""},
      {"select a from", "", convertSqlToMongo("select a from").message},
      {"x\ninsert into t values (1)\ny", "insert into t values (1)",
       convertSqlToMongo("insert into t values (1)").message},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MemoryEditor editor(c.text);
    if (!c.selection.empty()) select(editor, c.selection);
    const int start = editor.selStart(), length = editor.selLength();
    const SqlConvertResult r = runSqlConvert(editor);
    EXPECT_EQ(r.flag, 0);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(editor.text(), c.text);
    EXPECT_EQ(editor.selStart(), start);
    EXPECT_EQ(editor.selLength(), length);
  }
  EXPECT_FALSE(cases[2].message.empty());
}

}  // namespace
