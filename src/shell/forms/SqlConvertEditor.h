#pragma once

// The SQL conversion command on a text widget: the query-editor interface
// over a QPlainTextEdit, and the click handler of a "Convert SQL" button.

#include "sql/SqlConvertCommand.h"

class QPlainTextEdit;
class QString;
class QWidget;

// The widget's text read with CR LF line breaks (its paragraph separators
// included). Text put in may break lines with CR LF, LF or a lone CR; each
// becomes a line break of the widget.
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

// Runs the conversion on the editor as one undo step; the translator's
// message goes to the error dialog. Returns the flag: 1 when the editor now
// holds the command, else 0.
int sqlConvertClick(QPlainTextEdit* editor, QWidget* parent = nullptr);
