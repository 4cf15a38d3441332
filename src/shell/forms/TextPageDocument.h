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

// A text page shows its lines whole, each on one line of the page, as a
// text page always does; but a page holding a line of kLongPageLine
// characters or more (a compact JSON text of megabytes is one line) wraps
// its lines at the page's width, and keeps such a line laid out between
// paints. Laying out a line takes a moment per megabyte of it, and a line
// shown whole was laid out anew at every paint of the page (each blink of
// the cursor), holding the window's thread all that time; wrapped and kept
// laid out, a paint draws the page's visible part only. The text is the same
// either way: the wrap is the page's drawing, never a line break of the text.
inline constexpr qsizetype kLongPageLine = qsizetype(1) << 16;
// Whether `text`, or `document`, holds a line of kLongPageLine characters
// or more.
bool holdsLongPageLine(const QString& text);
bool holdsLongPageLine(const QTextDocument& document);
// Fills the page with `text` (a text with a long line in a document made
// for it: see putTextPageDocument), its lines shown as said above. Returns
// the document the page now shows when it was made here, else `previous`.
QTextDocument* putPageText(QPlainTextEdit& page, const QString& text, QObject* owner,
                           QTextDocument* previous);

// The page shows `made`, pulled onto the page's thread and owned by `owner`.
// Its lines are shown as said above. `previous` (a document made so before,
// or nullptr) is deleted. Returns the document now shown, for the next
// call's `previous`.
QTextDocument* putTextPageDocument(QPlainTextEdit& page, std::unique_ptr<QTextDocument> made, QObject* owner,
                                   QTextDocument* previous);

// How often the long lines of the page's document were laid out since the
// page took it (0 for a document without a long line).
int longPageLineLayouts(const QPlainTextEdit& page);
