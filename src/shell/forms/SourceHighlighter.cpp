/*
 * Colours a block in two passes: patterns mark words and numbers, then a left-to-right scan lays
 * quoted texts and comments over them. The block state carries an open comment into the next
 * block, and Qt recolours that block when the state changes. A subclass supplies the word list and
 * patterns, and decides through quotedTextEnd where a quoted text ends.
 */
#include "shell/forms/SourceHighlighter.h"

#include "shell/forms/SourceEditorLook.h"

SourceHighlighter::SourceHighlighter(QTextDocument* document, const QStringList& words,
                                     QRegularExpression::PatternOptions options, const QString& numbers,
                                     const QString& lineComment)
    : QSyntaxHighlighter(document),
      FKeywords("\\b(" + words.join('|') + ")\\b", options),
      FNumbers(numbers),
      FLineComment(lineComment) {
  FKeywordFormat.setForeground(Qt::darkBlue);
  FKeywordFormat.setFontWeight(QFont::Bold);
  FNumberFormat.setForeground(Qt::darkCyan);
  FStringFormat.setForeground(Qt::darkRed);
  FCommentFormat.setForeground(Qt::darkGreen);
  FCommentFormat.setFontItalic(true);
}

void SourceHighlighter::setColours(const TSourceColours& colours) {
  FKeywordFormat.setForeground(colours.keyword);
  FNumberFormat.setForeground(colours.number);
  FStringFormat.setForeground(colours.string);
  FCommentFormat.setForeground(colours.comment);
  // The text holds copies of the formats, so it shows the new colours only once it is coloured
  // again.
  rehighlight();
}

void SourceHighlighter::highlightWords(const QString& text) {
  for (const auto& [pattern, format] :
       {std::pair{&FKeywords, &FKeywordFormat}, std::pair{&FNumbers, &FNumberFormat}}) {
    auto it = pattern->globalMatch(text);
    while (it.hasNext()) {
      const auto m = it.next();
      setFormat(static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()), *format);
    }
  }
}

int SourceHighlighter::continueComment(const QString& text) {
  setCurrentBlockState(0);
  if (previousBlockState() != 1) return 0;
  const int end = static_cast<int>(text.indexOf("*/"));
  if (end < 0) {
    setFormat(0, static_cast<int>(text.size()), FCommentFormat);
    setCurrentBlockState(1);
    return -1;
  }
  setFormat(0, end + 2, FCommentFormat);
  return end + 2;
}

int SourceHighlighter::blockComment(const QString& text, int at) {
  const int end = static_cast<int>(text.indexOf("*/", at + 2));
  if (end < 0) {
    setFormat(at, static_cast<int>(text.size()) - at, FCommentFormat);
    setCurrentBlockState(1);
    return -1;
  }
  setFormat(at, end + 2 - at, FCommentFormat);
  return end + 2;
}

void SourceHighlighter::highlightBlock(const QString& text) {
  highlightWords(text);
  // Texts and comments, left to right: a quote inside a comment (or the
  // reverse) is part of it.
  const int size = static_cast<int>(text.size());
  int i = continueComment(text);
  if (i < 0) return;
  while (i < size) {
    // An end past i guarantees that the scan advances; -1 falls through to the comment tests.
    if (const int end = quotedTextEnd(text, i); end > i) {
      setFormat(i, end - i, FStringFormat);
      i = end;
    } else if (text.mid(i, FLineComment.size()) == FLineComment) {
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
