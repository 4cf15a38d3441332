#pragma once

// SQL syntax colouring for a source editor: key words, quoted texts,
// numbers and comments ("--" to the end of the line, "/* */" across lines).

#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class QTextDocument;

class SqlHighlighter : public QSyntaxHighlighter {
  Q_OBJECT

 public:
  explicit SqlHighlighter(QTextDocument* document);

 protected:
  void highlightBlock(const QString& text) override;

 private:
  QRegularExpression FKeywords;
  QRegularExpression FNumbers;
  QRegularExpression FStrings;
  QTextCharFormat FKeywordFormat;
  QTextCharFormat FNumberFormat;
  QTextCharFormat FStringFormat;
  QTextCharFormat FCommentFormat;
};
