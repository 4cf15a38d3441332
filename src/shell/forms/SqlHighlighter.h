#pragma once

// SQL syntax colouring for a source editor: key words, quoted texts,
// numbers and comments ("--" to the end of the line, "/* */" across lines).

#include "shell/forms/SourceHighlighter.h"

class SqlHighlighter : public SourceHighlighter {
  Q_OBJECT

 public:
  explicit SqlHighlighter(QTextDocument* document);

 protected:
  int quotedTextEnd(const QString& text, int at) const override;

 private:
  QRegularExpression FStrings;
};
