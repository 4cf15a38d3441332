/*
 * Feeds text to Qt editors mostly as input events, so the widgets' own key and input method
 * handling runs. Multi-line typing gathers plain characters into a piece and commits it before
 * each break or tab; the one-line variant sends a key press per character.
 */
#include "support/EditorTyping.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace rudo::test {

void typeInto(QPlainTextEdit* editor, const QString& text) {
  QString piece;
  // Also hides an open popup when nothing is pending, as after two breaks in a row.
  auto flush = [&] {
    if (!piece.isEmpty()) {
      QInputMethodEvent event;
      event.setCommitString(piece);
      QApplication::sendEvent(editor, &event);
      piece.clear();
    }
    if (QWidget* popup = QApplication::activePopupWidget()) popup->hide();
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // Tested before the lone LF, so the pair goes in once and no Return follows; a lone CR joins
    // the piece.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      flush();
      editor->insertPlainText(QStringLiteral("\r\n"));
      ++i;
    } else if (c == '\n' || c == '\t' || c == QChar::LineSeparator) {
      flush();
      QTest::keyClick(editor, c == '\t' ? Qt::Key_Tab : Qt::Key_Return,
                      c == QChar::LineSeparator ? Qt::ShiftModifier : Qt::NoModifier);
    } else {
      piece += c;
    }
  }
  flush();
}

void typeIntoLine(QLineEdit* field, const QString& text) {
  field->setFocus();
  for (qsizetype i = 0; i < text.size(); ++i) {
    const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text.mid(i, n));
    QApplication::sendEvent(field, &press);
    i += n - 1;
  }
}

void typeQuery(QPlainTextEdit* editor, const QString& query, const QString& before) {
  editor->clear();
  if (before.isEmpty()) {
    typeInto(editor, query);
    return;
  }
  typeInto(editor, before + '\n' + query);
  // Blocks count from 0: with "a\nb" before, the query starts at block 2.
  QTextCursor cursor(editor->document()->findBlockByNumber(static_cast<int>(before.count('\n')) + 1));
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  editor->setTextCursor(cursor);
}

}  // namespace rudo::test
