#include "shell/forms/JavaScriptHighlighter.h"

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
                        "\\b(0[xX][0-9a-fA-F]+|\\d+(\\.\\d+)?([eE][+-]?\\d+)?)\\b") {}

void JavaScriptHighlighter::highlightBlock(const QString& text) {
  highlightWords(text);
  // Texts and comments, left to right: a quote inside a comment (or the
  // reverse) is part of it.
  const int size = static_cast<int>(text.size());
  int i = continueComment(text);
  if (i < 0) return;
  while (i < size) {
    const QChar c = text[i];
    if (c == '\'' || c == '"') {
      int j = i + 1;
      while (j < size && text[j] != c) j += text[j] == '\\' ? 2 : 1;
      const int end = std::min(j + 1, size);
      setFormat(i, end - i, FStringFormat);
      i = end;
    } else if (text.mid(i, 2) == "//") {
      setFormat(i, size - i, FCommentFormat);
      return;
    } else if (text.mid(i, 2) == "/*") {
      i = blockComment(text, i);
      if (i < 0) return;
    } else {
      ++i;
    }
  }
}
