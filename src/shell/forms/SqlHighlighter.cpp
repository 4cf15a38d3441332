#include "shell/forms/SqlHighlighter.h"

namespace {

const QStringList& sqlWords() {
  static const QStringList words = {
      "all",    "alter",   "and",     "as",      "asc",      "begin",    "between", "by",     "case",
      "commit", "connect", "create",  "delete",  "desc",     "distinct", "drop",    "else",   "end",
      "exists", "from",    "group",   "having",  "in",       "index",    "insert",  "intersect", "into",
      "is",     "join",    "left",    "like",    "minus",    "not",      "null",    "on",     "or",
      "order",  "outer",   "prior",   "right",   "rollback", "rownum",   "select",  "set",    "start",
      "table",  "then",    "union",   "update",  "values",   "view",     "when",    "where",  "with"};
  return words;
}

}  // namespace

SqlHighlighter::SqlHighlighter(QTextDocument* document)
    : SourceHighlighter(document, sqlWords(), QRegularExpression::CaseInsensitiveOption, "\\b\\d+(\\.\\d+)?\\b"),
      FStrings("'([^']|'')*'?") {}

void SqlHighlighter::highlightBlock(const QString& text) {
  highlightWords(text);
  // Texts and comments, left to right: a quote inside a comment (or the
  // reverse) is part of it.
  int i = continueComment(text);
  if (i < 0) return;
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
      i = blockComment(text, i);
      if (i < 0) return;
    } else {
      ++i;
    }
  }
}
