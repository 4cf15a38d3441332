#pragma once

// JavaScript syntax colouring for the query editors of the document stores:
// key words, literals (true, false, null, undefined), quoted texts ('' and
// ""), numbers and comments ("//" to the end of the line, "/* */" across
// lines).

#include "shell/forms/SourceHighlighter.h"

class JavaScriptHighlighter : public SourceHighlighter {
  Q_OBJECT

 public:
  explicit JavaScriptHighlighter(QTextDocument* document);

 protected:
  int quotedTextEnd(const QString& text, int at) const override;
};
