#include "shell/forms/TextPageDocument.h"

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextDocument>

TTextPageLook::TTextPageLook(const QPlainTextEdit& page)
    : font(page.document()->defaultFont()),
      option(page.document()->defaultTextOption()),
      margin(page.document()->documentMargin()) {}

std::unique_ptr<QTextDocument> TTextPageLook::make(const QString& text) const {
  auto filled = std::make_unique<QTextDocument>();
  filled->setDefaultFont(font);
  filled->setDefaultTextOption(option);
  filled->setDocumentMargin(margin);
  // No layout here: laying text out takes font engines of the thread that
  // does it, and those end with that thread (a text made off the page's
  // thread would be drawn with fonts already freed). The page's thread
  // lays it out when it takes the document.
  filled->setUndoRedoEnabled(false);
  filled->setPlainText(text);
  filled->setUndoRedoEnabled(true);
  // Bound to no thread: the page's thread takes it over (or whichever
  // thread drops it deletes it).
  filled->moveToThread(nullptr);
  return filled;
}

QString typedTextOf(const QTextDocument& document) {
  QString text = document.toRawText();
  text.replace(QChar::ParagraphSeparator, QChar('\n'));
  return text;
}

QTextDocument* putTextPageDocument(QPlainTextEdit& page, std::unique_ptr<QTextDocument> made, QObject* owner,
                                   QTextDocument* previous) {
  QTextDocument* filled = made.release();
  filled->moveToThread(page.thread());
  filled->setParent(owner);
  filled->setDocumentLayout(new QPlainTextDocumentLayout(filled));
  page.setDocument(filled);
  delete previous;  // no longer the page's
  return filled;
}
