#include "sql/SqlConvertCommand.h"

#include <algorithm>

#include "sql/SqlToMongoText.h"

namespace {

// Offset of the start of line `line` in the editor's text; the text's size
// when it has fewer lines.
size_t lineStart(const std::string& text, int line) {
  size_t pos = 0;
  for (int i = 0; i < line; ++i) {
    const size_t br = text.find('\n', pos);
    if (br == std::string::npos) return text.size();
    pos = br + 1;
  }
  return pos;
}

std::vector<std::string> crlfPieces(const std::string& text) {
  std::vector<std::string> pieces;
  size_t pos = 0;
  for (;;) {
    const size_t br = text.find("\r\n", pos);
    if (br == std::string::npos) break;
    pieces.push_back(sqltomongo::trim(std::string_view(text).substr(pos, br - pos)));
    pos = br + 2;
  }
  pieces.push_back(sqltomongo::trim(std::string_view(text).substr(pos)));
  return pieces;
}

}  // namespace

SqlConvertResult runSqlConvert(TQueryEditor& editor, const TSqlTranslator& translate) {
  SqlConvertResult out;
  const bool selected = editor.selLength() > 0;
  const std::string source = sqltomongo::trim(selected ? editor.selectedText() : editor.text());
  if (source.empty()) return out;

  std::optional<SqlToMongoResult> translated = translate ? translate(source) : convertSqlToMongo(source);
  if (!translated) return out;
  SqlToMongoResult converted = std::move(*translated);
  out.message = std::move(converted.message);
  if (sqltomongo::trim(converted.command).empty()) return out;

  if (!selected) {
    editor.clear();
    editor.setText(converted.command);
    out.flag = 1;
    return out;
  }

  // The command goes in as whole lines in front of what is left of the
  // selection's first line. Its place is found from the text around it, which
  // the insertion leaves alone, so no marker has to be put into the text.
  const int line = std::min(editor.selStartLine(), editor.selEndLine());
  editor.deleteSelection();
  while (editor.lineCount() <= line) editor.appendLine(std::string());
  const std::string before = editor.text();
  const size_t start = lineStart(before, line);
  const size_t tail = before.size() - start;  // from line `line` to the end
  editor.insertLines(line, crlfPieces(converted.command));
  const std::string after = editor.text();
  // The inserted lines are followed by a line break and then the old line.
  const size_t end = after.size() - tail - 1;
  editor.setSelection(static_cast<int>(start), static_cast<int>(end - start));
  out.flag = 1;
  return out;
}
