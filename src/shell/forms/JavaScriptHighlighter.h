#pragma once

// JavaScript syntax colouring for the query editors of the document stores:
// key words, literals (true, false, null, undefined), quoted texts ('' and
// ""), numbers and comments ("//" to the end of the line, "/* */" across
// lines).

#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class QTextDocument;

class JavaScriptHighlighter : public QSyntaxHighlighter {
  Q_OBJECT

 public:
  explicit JavaScriptHighlighter(QTextDocument* document);

 protected:
  void highlightBlock(const QString& text) override;

 private:
  QRegularExpression FKeywords;
  QRegularExpression FNumbers;
  QTextCharFormat FKeywordFormat;
  QTextCharFormat FNumberFormat;
  QTextCharFormat FStringFormat;
  QTextCharFormat FCommentFormat;
};
