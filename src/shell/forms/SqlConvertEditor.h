#pragma once

// The SQL conversion command on a text widget: the query-editor interface
// over a QPlainTextEdit, and the click handler of a "Convert SQL" button.

#include <QString>

#include "sql/SqlConvertCommand.h"

class QPlainTextEdit;
class QTextDocument;
class QWidget;

// The widget's text as typed (typedText): lines broken by LF. Text put in
// may break lines with CR LF, LF or a lone CR; each becomes a line break of
// the widget.
class TPlainTextQueryEditor : public TQueryEditor {
 public:
  explicit TPlainTextQueryEditor(QPlainTextEdit* editor) : editor_(editor) {}

  std::string text() const override;
  std::string selectedText() const override;
  int selStart() const override;
  int selLength() const override;
  int selStartLine() const override;
  int selEndLine() const override;
  int lineCount() const override;
  void clear() override;
  void setText(const std::string& text) override;
  void deleteSelection() override;
  void insertLines(int index, const std::vector<std::string>& lines) override;
  void appendLine(const std::string& line) override;
  void setSelection(int start, int length) override;

 private:
  QPlainTextEdit* editor_;
};

// Widget text with every line break written as CR LF.
QString crlfText(QString text);

// The editor's text as the user typed it, or with `selection` its selected
// text: lines broken by LF, every other character as the document holds it.
// toPlainText() and selectedText() map characters on the way (a no-break
// space to a blank, U+2028 to a line break, line breaks to U+2029), which
// would change the literals of a query.
QString typedText(const QPlainTextEdit* editor, bool selection = false);

// A JSON text as an editor page holds it: each U+2029 (valid JSON has one
// only inside a string) as its escape "\u2029", the same value. The page
// takes the character itself for a line break, and typedText would give it
// back as LF, a control character that is no JSON inside a string.
QString jsonPageText(const std::string& json);

// What surrounds the document on a JSON page: the blanks and line breaks
// (as LF) before its first character and after its last, as the page holds
// them (the characters a reader of the text passes over at its ends). A
// page of blanks only is all `after`. A text laid out anew keeps them, so
// that only what the user changed differs.
struct TPageTextEnds {
  QString before, after;
};
TPageTextEnds pageTextEnds(const QTextDocument& page);

// Runs the conversion on the editor as one undo step; the translator's
// message goes to the error dialog. Returns the flag: 1 when the editor now
// holds the command, else 0.
int sqlConvertClick(QPlainTextEdit* editor, QWidget* parent = nullptr);
