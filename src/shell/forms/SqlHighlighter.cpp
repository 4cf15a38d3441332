#include "shell/forms/SqlHighlighter.h"

#include <QStringList>

SqlHighlighter::SqlHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
  static const QStringList words = {
      "all",    "alter",   "and",     "as",      "asc",      "begin",    "between", "by",     "case",
      "commit", "connect", "create",  "delete",  "desc",     "distinct", "drop",    "else",   "end",
      "exists", "from",    "group",   "having",  "in",       "index",    "insert",  "intersect", "into",
      "is",     "join",    "left",    "like",    "minus",    "not",      "null",    "on",     "or",
      "order",  "outer",   "prior",   "right",   "rollback", "rownum",   "select",  "set",    "start",
      "table",  "then",    "union",   "update",  "values",   "view",     "when",    "where",  "with"};
  FKeywords = QRegularExpression("\\b(" + words.join('|') + ")\\b", QRegularExpression::CaseInsensitiveOption);
  FNumbers = QRegularExpression("\\b\\d+(\\.\\d+)?\\b");
  FStrings = QRegularExpression("'([^']|'')*'?");
  FKeywordFormat.setForeground(Qt::darkBlue);
  FKeywordFormat.setFontWeight(QFont::Bold);
  FNumberFormat.setForeground(Qt::darkCyan);
  FStringFormat.setForeground(Qt::darkRed);
  FCommentFormat.setForeground(Qt::darkGreen);
  FCommentFormat.setFontItalic(true);
}

void SqlHighlighter::highlightBlock(const QString& text) {
  for (const auto& [pattern, format] :
       {std::pair{&FKeywords, &FKeywordFormat}, std::pair{&FNumbers, &FNumberFormat}}) {
    auto it = pattern->globalMatch(text);
    while (it.hasNext()) {
      const auto m = it.next();
      setFormat(static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()), *format);
    }
  }
  // Texts and comments, left to right: a quote inside a comment (or the
  // reverse) is part of it.
  int i = 0;
  setCurrentBlockState(0);
  if (previousBlockState() == 1) {
    const int end = static_cast<int>(text.indexOf("*/"));
    if (end < 0) {
      setFormat(0, static_cast<int>(text.size()), FCommentFormat);
      setCurrentBlockState(1);
      return;
    }
    setFormat(0, end + 2, FCommentFormat);
    i = end + 2;
  }
  while (i < text.size()) {
    if (text[i] == '\'') {
      const auto m = FStrings.match(text, i);
      const int len = static_cast<int>(m.capturedLength());
      setFormat(i, len, FStringFormat);
      i += std::max(len, 1);
    } else if (text.mid(i, 2) == "--") {
      setFormat(i, static_cast<int>(text.size()) - i, FCommentFormat);
      return;
    } else if (text.mid(i, 2) == "/*") {
      const int end = static_cast<int>(text.indexOf("*/", i + 2));
      if (end < 0) {
        setFormat(i, static_cast<int>(text.size()) - i, FCommentFormat);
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
