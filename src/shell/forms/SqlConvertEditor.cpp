#include "shell/forms/SqlConvertEditor.h"

#include <QPlainTextEdit>
#include <algorithm>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "shell/forms/MessageDialogs.h"

QString crlfText(QString text) {
  text.replace(QChar::ParagraphSeparator, QChar('\n'));
  text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  return text;
}

namespace {

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

// The widget position of a byte offset of the CR LF text.
int widgetPosition(const std::string& crlf, int offset) {
  const QString prefix = QString::fromUtf8(crlf.data(), std::min<qsizetype>(offset, crlf.size()));
  return static_cast<int>(prefix.size() - prefix.count(QStringLiteral("\r\n")));
}

}  // namespace

std::string TPlainTextQueryEditor::text() const { return utf8(crlfText(editor_->toPlainText())); }

std::string TPlainTextQueryEditor::selectedText() const {
  return utf8(crlfText(editor_->textCursor().selectedText()));
}

int TPlainTextQueryEditor::selStart() const {
  const int start = editor_->textCursor().selectionStart();
  return static_cast<int>(utf8(crlfText(editor_->toPlainText().left(start))).size());
}

int TPlainTextQueryEditor::selLength() const { return static_cast<int>(selectedText().size()); }

int TPlainTextQueryEditor::selStartLine() const {
  return editor_->document()->findBlock(editor_->textCursor().selectionStart()).blockNumber();
}

int TPlainTextQueryEditor::selEndLine() const {
  return editor_->document()->findBlock(editor_->textCursor().selectionEnd()).blockNumber();
}

int TPlainTextQueryEditor::lineCount() const { return editor_->document()->blockCount(); }

void TPlainTextQueryEditor::clear() { setText(std::string()); }

void TPlainTextQueryEditor::setText(const std::string& text) {
  // Through a cursor, so that the change can be undone.
  QTextCursor cursor(editor_->document());
  cursor.select(QTextCursor::Document);
  cursor.insertText(QString::fromStdString(text));
  cursor.movePosition(QTextCursor::Start);
  editor_->setTextCursor(cursor);
}

void TPlainTextQueryEditor::deleteSelection() {
  QTextCursor cursor = editor_->textCursor();
  cursor.removeSelectedText();
  editor_->setTextCursor(cursor);
}

void TPlainTextQueryEditor::insertLines(int index, const std::vector<std::string>& lines) {
  QString joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) joined += QChar('\n');
    joined += QString::fromStdString(lines[i]);
  }
  QTextDocument* doc = editor_->document();
  if (index < doc->blockCount()) {
    QTextCursor cursor(doc->findBlockByNumber(index));
    cursor.insertText(joined + QChar('\n'));
  } else {
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QChar('\n') + joined);
  }
}

void TPlainTextQueryEditor::appendLine(const std::string& line) { insertLines(lineCount(), {line}); }

void TPlainTextQueryEditor::setSelection(int start, int length) {
  const std::string crlf = text();
  QTextCursor cursor(editor_->document());
  cursor.setPosition(widgetPosition(crlf, start));
  cursor.setPosition(widgetPosition(crlf, start + length), QTextCursor::KeepAnchor);
  editor_->setTextCursor(cursor);
}

int sqlConvertClick(QPlainTextEdit* editor, QWidget* parent) {
  TPlainTextQueryEditor adapter(editor);
  QTextCursor group(editor->document());
  group.beginEditBlock();
  const SqlConvertResult result = runSqlConvert(adapter);
  group.endEditBlock();
  if (!result.message.empty()) messageError(QString::fromStdString(result.message), parent);
  return result.flag;
}
