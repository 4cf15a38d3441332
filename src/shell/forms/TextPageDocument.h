#pragma once

// The document of a text page (a QPlainTextEdit) made off the user-interface
// thread: filling a page's own document with a text of megabytes takes a
// moment per megabyte on the thread that shows it. The page's look is taken
// on its thread, the document is made on any thread (bound to none once
// made), and the page takes it over on its thread.

#include <QFont>
#include <QString>
#include <QTextOption>
#include <memory>

class QObject;
class QPlainTextEdit;
class QTextDocument;

struct TTextPageLook {
  explicit TTextPageLook(const QPlainTextEdit& page);
  // A document of the page's look holding `text`; on any thread.
  std::unique_ptr<QTextDocument> make(const QString& text) const;

  QFont font;
  QTextOption option;
  qreal margin = 0;
};

// The text of a document as typedText reads a page's (a typed U+2029 is a
// line break); on any thread.
QString typedTextOf(const QTextDocument& document);

// The page shows `made`, pulled onto the page's thread and owned by `owner`.
// `previous` (a document made so before, or nullptr) is deleted. Returns
// the document now shown, for the next call's `previous`.
QTextDocument* putTextPageDocument(QPlainTextEdit& page, std::unique_ptr<QTextDocument> made, QObject* owner,
                                   QTextDocument* previous);
