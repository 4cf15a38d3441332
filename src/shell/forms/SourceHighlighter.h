#pragma once

// What the SQL and JavaScript colourings share: the formats, key words and
// numbers, and comments between "/*" and "*/" that may span lines (block
// state 1: the block ends inside such a comment).

#include <QRegularExpression>
#include <QStringList>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class QTextDocument;

class SourceHighlighter : public QSyntaxHighlighter {
  Q_OBJECT

 protected:
  SourceHighlighter(QTextDocument* document, const QStringList& words, QRegularExpression::PatternOptions options,
                    const QString& numbers);

  // Colours the key words and numbers of a block; texts and comments
  // coloured afterwards win.
  void highlightWords(const QString& text);
  // Starts a block: ends a comment open from the previous one. Returns where
  // the block's own text starts, or -1 when the whole block is comment.
  int continueComment(const QString& text);
  // A "/*" comment at `at`: returns the position after it, or -1 when it
  // runs past the block.
  int blockComment(const QString& text, int at);

  QTextCharFormat FStringFormat;
  QTextCharFormat FCommentFormat;

 private:
  QRegularExpression FKeywords;
  QRegularExpression FNumbers;
  QTextCharFormat FKeywordFormat;
  QTextCharFormat FNumberFormat;
};
