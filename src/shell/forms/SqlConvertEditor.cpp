#include "shell/forms/SqlConvertEditor.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <memory>
#include <optional>

#include "shell/forms/MessageDialogs.h"
#include "shell/forms/ServerWait.h"

QString crlfText(QString text) {
  text.replace(QChar::ParagraphSeparator, QChar('\n'));
  text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  return text;
}

QString typedText(const QPlainTextEdit* editor, bool selection) {
  // The document separates its blocks by the paragraph separator and holds
  // no other: a typed U+2029 became a block as well.
  QString text = selection ? editor->textCursor().selectedText() : editor->document()->toRawText();
  text.replace(QChar::ParagraphSeparator, QChar('\n'));
  return text;
}

QString jsonPageText(const std::string& json) {
  QString text = QString::fromStdString(json);
  text.replace(QChar::ParagraphSeparator, QStringLiteral("\\u2029"));
  return text;
}

TPageTextEnds pageTextEnds(const QTextDocument& page) {
  // A character of the page as the text holds it, if it is a blank.
  const auto blank = [&page](int at) -> std::optional<QChar> {
    const QChar c = page.characterAt(at);
    if (c == QChar::ParagraphSeparator) return QChar('\n');
    if (c.unicode() <= 32) return c;
    return std::nullopt;
  };
  TPageTextEnds ends;
  // The document's last character is the separator that ends its last block.
  int last = page.characterCount() - 2;
  for (; last >= 0; --last) {
    const std::optional<QChar> c = blank(last);
    if (!c) break;
    ends.after.prepend(*c);
  }
  for (int at = 0; at < last; ++at) {
    const std::optional<QChar> c = blank(at);
    if (!c) break;
    ends.before.append(*c);
  }
  return ends;
}

namespace {

// A source from this many bytes on is translated off the user-interface
// thread.
constexpr size_t kLargeSqlSource = size_t(64) << 10;
const char* const kTranslatingSqlText = "Translating the SQL statement...";

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

// The widget position of a byte offset of the typed text: one character of
// the text is one position of the document.
int widgetPosition(const std::string& typed, int offset) {
  return static_cast<int>(QString::fromUtf8(typed.data(), std::min<qsizetype>(offset, typed.size())).size());
}

}  // namespace

std::string TPlainTextQueryEditor::text() const { return utf8(typedText(editor_)); }

std::string TPlainTextQueryEditor::selectedText() const { return utf8(typedText(editor_, true)); }

int TPlainTextQueryEditor::selStart() const {
  const int start = editor_->textCursor().selectionStart();
  return static_cast<int>(utf8(typedText(editor_).left(start)).size());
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
  const std::string typed = text();
  QTextCursor cursor(editor_->document());
  cursor.setPosition(widgetPosition(typed, start));
  cursor.setPosition(widgetPosition(typed, start + length), QTextCursor::KeepAnchor);
  editor_->setTextCursor(cursor);
}

int sqlConvertClick(QPlainTextEdit* editor, QWidget* parent) {
  TPlainTextQueryEditor adapter(editor);
  // A long statement (a list of thousands of values) takes a moment to
  // translate: that runs off the user-interface thread, on a copy of the
  // source, with progress and Cancel after a moment. Cancel leaves the
  // editor as it was.
  const TSqlTranslator translate = [parent](const std::string& source) -> std::optional<SqlToMongoResult> {
    if (source.size() < kLargeSqlSource) return convertSqlToMongo(source);
    auto made = std::make_shared<SqlToMongoResult>();
    if (!waitForServer(
            parent, kTranslatingSqlText,
            [made, copy = std::make_shared<const std::string>(source)] { *made = convertSqlToMongo(*copy); }))
      return std::nullopt;
    return std::move(*made);
  };
  QTextCursor group(editor->document());
  group.beginEditBlock();
  const SqlConvertResult result = runSqlConvert(adapter, translate);
  group.endEditBlock();
  if (!result.message.empty()) messageError(QString::fromStdString(result.message), parent);
  return result.flag;
}
