/*
 * Supplies the shared colouring with the SQL words, in any letter case, the number pattern, the
 * "--" mark and the rule for quoted texts.
 */
#include "shell/forms/SqlHighlighter.h"

#include <algorithm>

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
    : SourceHighlighter(document, sqlWords(), QRegularExpression::CaseInsensitiveOption, "\\b\\d+(\\.\\d+)?\\b", "--"),
      FStrings("'([^']|'')*'?") {}

// A doubled quote stays inside the text: 'it''s' from position 0 ends at 7. An unclosed quote runs
// to the end of the block. The minimum of 1 steps over the quote even if the match fails with
// length 0.
int SqlHighlighter::quotedTextEnd(const QString& text, int at) const {
  if (text[at] != '\'') return -1;
  return at + std::max(static_cast<int>(FStrings.match(text, at).capturedLength()), 1);
}
