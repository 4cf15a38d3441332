#pragma once

// What the SQL and JavaScript colourings share: the formats, key words and
// numbers, quoted texts, comments to the end of the line, and comments
// between "/*" and "*/" that may span lines (block state 1: the block ends
// inside such a comment). A language gives its words, number pattern, line
// comment mark and how a quoted text ends.

#include <QRegularExpression>
#include <QStringList>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class QTextDocument;
struct TSourceColours;

class SourceHighlighter : public QSyntaxHighlighter {
  Q_OBJECT

 public:
  // Colours the formats anew (the editor's palette changed) and the text with them.
  void setColours(const TSourceColours& colours);

 protected:
  SourceHighlighter(QTextDocument* document, const QStringList& words, QRegularExpression::PatternOptions options,
                    const QString& numbers, const QString& lineComment);

  void highlightBlock(const QString& text) override;
  // Where the quoted text starting at `at` ends (the position after it), or
  // -1 when no quoted text starts there.
  virtual int quotedTextEnd(const QString& text, int at) const = 0;

 private:
  // Colours the key words and numbers of a block; texts and comments
  // coloured afterwards win.
  void highlightWords(const QString& text);
  // Starts a block: ends a comment open from the previous one. Returns where
  // the block's own text starts, or -1 when the whole block is comment.
  int continueComment(const QString& text);
  // A "/*" comment at `at`: returns the position after it, or -1 when it
  // runs past the block.
  int blockComment(const QString& text, int at);

  QRegularExpression FKeywords;
  QRegularExpression FNumbers;
  QString FLineComment;
  QTextCharFormat FKeywordFormat;
  QTextCharFormat FNumberFormat;
  QTextCharFormat FStringFormat;
  QTextCharFormat FCommentFormat;
};
