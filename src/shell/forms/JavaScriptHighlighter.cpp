/*
 * Supplies the JavaScript key words, number pattern and comment mark to SourceHighlighter, and
 * finds where a quoted text ends.
 */
#include "shell/forms/JavaScriptHighlighter.h"

#include <algorithm>

namespace {

const QStringList& javaScriptWords() {
  static const QStringList words = {
      "break",  "case",    "catch", "const",    "continue", "default", "delete",     "do",  "else",
      "false",  "finally", "for",   "function", "if",       "in",      "instanceof", "let", "new",
      "null",   "return",  "switch", "this",    "throw",    "true",    "try",        "typeof", "undefined",
      "var",    "void",    "while", "with"};
  return words;
}

}  // namespace

JavaScriptHighlighter::JavaScriptHighlighter(QTextDocument* document)
    : SourceHighlighter(document, javaScriptWords(), QRegularExpression::NoPatternOption,
                        "\\b(0[xX][0-9a-fA-F]+|\\d+(\\.\\d+)?([eE][+-]?\\d+)?)\\b", "//") {}

// Returns the position just past the closing quote, or -1 when no quote stands at `at`. A
// backslash skips two characters: for 'a\'b' j goes 1, 2, 4, 5 and the result is 6.
int JavaScriptHighlighter::quotedTextEnd(const QString& text, int at) const {
  const QChar quote = text[at];
  if (quote != '\'' && quote != '"') return -1;
  const int size = static_cast<int>(text.size());
  int j = at + 1;
  while (j < size && text[j] != quote) j += text[j] == '\\' ? 2 : 1;
  // An unclosed quote, or a backslash ending the line, takes j to size or beyond; the minimum ends
  // the text at the line's end.
  return std::min(j + 1, size);
}
