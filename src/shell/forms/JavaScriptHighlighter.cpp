#include "shell/forms/JavaScriptHighlighter.h"

#include <QStringList>

JavaScriptHighlighter::JavaScriptHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
  static const QStringList words = {
      "break",  "case",   "catch",  "const",     "continue", "default", "delete", "do",    "else",
      "false",  "finally", "for",   "function",  "if",       "in",      "instanceof", "let", "new",
      "null",   "return", "switch", "this",      "throw",    "true",    "try",    "typeof", "undefined",
      "var",    "void",   "while",  "with"};
  FKeywords = QRegularExpression("\\b(" + words.join('|') + ")\\b");
  FNumbers = QRegularExpression("\\b(0[xX][0-9a-fA-F]+|\\d+(\\.\\d+)?([eE][+-]?\\d+)?)\\b");
  FKeywordFormat.setForeground(Qt::darkBlue);
  FKeywordFormat.setFontWeight(QFont::Bold);
  FNumberFormat.setForeground(Qt::darkCyan);
  FStringFormat.setForeground(Qt::darkRed);
  FCommentFormat.setForeground(Qt::darkGreen);
  FCommentFormat.setFontItalic(true);
}

void JavaScriptHighlighter::highlightBlock(const QString& text) {
  for (const auto& [pattern, format] :
       {std::pair{&FKeywords, &FKeywordFormat}, std::pair{&FNumbers, &FNumberFormat}}) {
    auto it = pattern->globalMatch(text);
    while (it.hasNext()) {
      const auto m = it.next();
      setFormat(static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()), *format);
    }
  }
  // Texts and comments, left to right: a quote inside a comment (or the
  // reverse) is part of it. Block state 1: inside a "/* */" comment.
  const int size = static_cast<int>(text.size());
  int i = 0;
  setCurrentBlockState(0);
  if (previousBlockState() == 1) {
    const int end = static_cast<int>(text.indexOf("*/"));
    if (end < 0) {
      setFormat(0, size, FCommentFormat);
      setCurrentBlockState(1);
      return;
    }
    setFormat(0, end + 2, FCommentFormat);
    i = end + 2;
  }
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
      const int end = static_cast<int>(text.indexOf("*/", i + 2));
      if (end < 0) {
        setFormat(i, size - i, FCommentFormat);
        setCurrentBlockState(1);
        return;
      }
      setFormat(i, end + 2 - i, FCommentFormat);
      i = end + 2;
    } else {
      ++i;
    }
  }
}
