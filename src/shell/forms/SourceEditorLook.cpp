#include "shell/forms/SourceEditorLook.h"

#include <QEvent>
#include <QFontDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include "shell/forms/JavaScriptHighlighter.h"
#include "shell/forms/SqlHighlighter.h"

namespace {

// The right margin mark: a line over the editor's text area that lets the
// mouse through.
class MarginMark : public QWidget {
 public:
  MarginMark(QPlainTextEdit* editor) : QWidget(editor->viewport()), FEditor(editor) {
    setObjectName("marginMark");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    editor->viewport()->installEventFilter(this);
    resize(editor->viewport()->size());
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) resize(FEditor->viewport()->size());
    return QWidget::eventFilter(watched, event);
  }
  // The editor scrolls its viewport's children with the text: the mark stays.
  void moveEvent(QMoveEvent*) override {
    if (pos() != QPoint(0, 0)) move(0, 0);
  }
  void paintEvent(QPaintEvent*) override {
    const int x = static_cast<int>(FEditor->document()->documentMargin()) - FEditor->horizontalScrollBar()->value() +
                  FEditor->fontMetrics().horizontalAdvance(QString(kSourceMarginColumn, 'x'));
    if (x >= width()) return;
    QPainter painter(this);
    painter.setPen(QColor(192, 192, 192));
    painter.drawLine(x, 0, x, height());
  }

 private:
  QPlainTextEdit* FEditor;
};

void highlightActiveLine(QPlainTextEdit* editor) {
  QTextEdit::ExtraSelection line;
  line.format.setBackground(QColor(232, 242, 254));
  line.format.setProperty(QTextFormat::FullWidthSelection, true);
  line.cursor = editor->textCursor();
  line.cursor.clearSelection();
  editor->setExtraSelections({line});
}

}  // namespace

void styleSourceEditor(QPlainTextEdit* editor, TSourceLanguage language) {
  QFont font("Courier New");
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  if (!QFontInfo(font).fixedPitch()) font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  editor->setFont(font);
  editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  if (language == TSourceLanguage::SQL)
    new SqlHighlighter(editor->document());
  else
    new JavaScriptHighlighter(editor->document());
  new MarginMark(editor);
  QObject::connect(editor, &QPlainTextEdit::cursorPositionChanged, editor,
                   [editor] { highlightActiveLine(editor); });
  highlightActiveLine(editor);
}
