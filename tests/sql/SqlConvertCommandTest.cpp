// The SQL conversion command on a plain in-memory editor.

#include "sql/SqlConvertCommand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/SqlToMongo.h"

namespace {

std::vector<std::string> splitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  for (size_t br; (br = text.find("\r\n", pos)) != std::string::npos; pos = br + 2)
    lines.push_back(text.substr(pos, br - pos));
  lines.push_back(text.substr(pos));
  return lines;
}

int linesBefore(const std::string& text, size_t pos) {
  int n = 0;
  for (size_t br = text.find("\r\n"); br != std::string::npos && br < pos; br = text.find("\r\n", br + 2)) ++n;
  return n;
}

// An editor held as its lines; the selection as offsets of the CR LF text.
class MemoryEditor : public TQueryEditor {
 public:
  explicit MemoryEditor(const std::string& text) : lines_(splitCrLf(text)) {}

  std::string text() const override {
    std::string t;
    for (size_t i = 0; i < lines_.size(); ++i) t += (i ? "\r\n" : "") + lines_[i];
    return t;
  }
  std::string selectedText() const override { return text().substr(start_, length_); }
  int selStart() const override { return start_; }
  int selLength() const override { return length_; }
  int selStartLine() const override { return linesBefore(text(), start_); }
  int selEndLine() const override { return linesBefore(text(), start_ + length_); }
  int lineCount() const override { return static_cast<int>(lines_.size()); }
  void clear() override { lines_ = {""}, start_ = length_ = 0; }
  void setText(const std::string& text) override { lines_ = splitCrLf(text), start_ = length_ = 0; }
  void deleteSelection() override {
    std::string t = text();
    t.erase(start_, length_);
    lines_ = splitCrLf(t);
    length_ = 0;
  }
  void insertLines(int index, const std::vector<std::string>& lines) override {
    lines_.insert(lines_.begin() + index, lines.begin(), lines.end());
  }
  void appendLine(const std::string& line) override { lines_.push_back(line); }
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

// The command as its trimmed CR LF pieces, joined again.
std::string asLines(const std::string& command) {
  std::string out;
  const std::vector<std::string> pieces = splitCrLf(command);
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::string p = pieces[i];
    while (!p.empty() && static_cast<unsigned char>(p.front()) <= 32) p.erase(0, 1);
    while (!p.empty() && static_cast<unsigned char>(p.back()) <= 32) p.pop_back();
    out += (i ? "\r\n" : "") + p;
  }
  return out;
}

TEST(SqlConvertCommand, WholeTextBecomesTheCommand) {
  MemoryEditor editor("  select * from users \r\n");
  const SqlConvertResult r = runSqlConvert(editor);
  EXPECT_EQ(r.flag, 1);
  EXPECT_EQ(r.message, "");
  EXPECT_EQ(editor.text(), convertSqlToMongo("select * from users").command);
}

TEST(SqlConvertCommand, SelectionIsReplacedByLinesAndSelected) {
  const std::string sql = "select name from users where age > 30 and name = 'Bob'";
  const std::string command = convertSqlToMongo(sql).command;
  ASSERT_NE(command.find("\r\n"), std::string::npos);  // several pieces
  const std::string expected = asLines(command);

  // A statement in the middle of a line, among other lines that hold the
  // old markers' texts in any case: they all stay.
  MemoryEditor editor("// @st@ first\r\nx " + sql + " y\r\n@FIN@ last");
  select(editor, sql);
  const SqlConvertResult r = runSqlConvert(editor);
  EXPECT_EQ(r.flag, 1);
  EXPECT_EQ(editor.text(), "// @st@ first\r\n" + expected + "\r\nx  y\r\n@FIN@ last");
  EXPECT_EQ(editor.selectedText(), expected);
  EXPECT_EQ(editor.selStartLine(), 1);

  // A selection over two lines, on the last line, and one whose end line
  // comes first: the command starts on the selection's first line.
  MemoryEditor multi("a\r\nselect *\r\nfrom users");
  select(multi, "select *\r\nfrom users");
  EXPECT_EQ(runSqlConvert(multi).flag, 1);
  const std::string find = asLines(convertSqlToMongo("select * from users").command);
  EXPECT_EQ(multi.text(), "a\r\n" + find + "\r\n");
  EXPECT_EQ(multi.selectedText(), find);
}

TEST(SqlConvertCommand, BlankOrRejectedLeavesTheEditorAlone) {
  struct Case {
    std::string text, selection, message;
  };
  const std::vector<Case> cases = {
      {" \r\n\t ", "", ""},
      {"a\r\n   \r\nb", "   ", ""},
      {"select a from", "", convertSqlToMongo("select a from").message},
      {"x\r\ninsert into t values (1)\r\ny", "insert into t values (1)",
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
