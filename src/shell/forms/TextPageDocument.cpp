#include "shell/forms/TextPageDocument.h"

#include <QEvent>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

TTextPageLook::TTextPageLook(const QPlainTextEdit& page)
    : font(page.document()->defaultFont()),
      option(page.document()->defaultTextOption()),
      margin(page.document()->documentMargin()) {
  // Lines whole, as a text page shows them and prints them: a page that
  // wraps a long line gives its wrap to the documents it takes itself.
  option.setWrapMode(QTextOption::NoWrap);
}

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

bool holdsLongPageLine(const QString& text) {
  if (text.size() < kLongPageLine) return false;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c != QChar('\n') && c != QChar('\r') && c != QChar::ParagraphSeparator && c != QChar::LineSeparator)
      continue;
    if (i - start >= kLongPageLine) return true;
    start = i + 1;
  }
  return text.size() - start >= kLongPageLine;
}

bool holdsLongPageLine(const QTextDocument& document) {
  if (document.characterCount() < kLongPageLine) return false;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    if (block.length() > kLongPageLine) return true;
  return false;
}

namespace {

bool isLongPageLine(const QTextBlock& block) { return block.length() > kLongPageLine; }

// The layout of a page document holding a long line. Laying out such a line
// takes a moment per megabyte, and a plain page lays a line out whenever it
// asks where the line is: when the document is attached (at no width, and
// twice over for a document of one line), when the page takes it (at no
// width again, for its cursor), and at every resize while the page is shown
// (a page coming up is resized more than once before it is drawn). This
// layout lays out a long line only when the page draws it or its text
// changes: until the page's first paint after it took the document, where a
// long line not laid out is asked for it is taken as not laid out yet (as a
// plain page takes it between a resize and the next paint), so the line is
// laid out once, at the width it is shown at. Once drawn, the page asks as a
// plain page does.
class TLongLinePageLayout : public QPlainTextDocumentLayout {
 public:
  using QPlainTextDocumentLayout::QPlainTextDocumentLayout;
  // Whether the document is being attached: what the text changed (all of
  // it) is laid out later, by the page.
  bool held = true;
  // Whether the page has yet to draw the document.
  bool unpainted = true;
  // How often a long line was laid out.
  mutable int layouts = 0;

  QRectF blockBoundingRect(const QTextBlock& block) const override {
    if (isLongPageLine(block) && block.layout()->lineCount() == 0) {
      // A change lays the line out anew itself: it is not laid out twice.
      if (unpainted || changing) return QRectF();
      ++layouts;
    }
    return QPlainTextDocumentLayout::blockBoundingRect(block);
  }

 protected:
  void documentChanged(int from, int charsRemoved, int charsAdded) override {
    if (held) return;
    // A change inside one line lays that line out anew.
    const QTextBlock first = document()->findBlock(from);
    if (isLongPageLine(first) &&
        first == document()->findBlock(qMax(0, from + charsRemoved + charsAdded - 1)))
      ++layouts;
    changing = true;
    QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
    changing = false;
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      unpainted = false;
      watched->removeEventFilter(this);
    }
    return false;
  }

 private:
  bool changing = false;
};

// How the page shows its lines for a text that holds a long line or not.
void fitPageLines(QPlainTextEdit& page, bool longLine) {
  const auto mode = longLine ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap;
  if (page.lineWrapMode() == mode) return;
  // The vertical scroll bar of a long line's page stays: shown only once
  // the lines were laid out, it would narrow the page and have them laid
  // out again.
  page.setVerticalScrollBarPolicy(longLine ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
  // Anywhere at the page's edge: a compact JSON text may hold no place to
  // break a line for megabytes, and a wrap at word boundaries looks for one
  // from each line of the page to the end of the text.
  page.setWordWrapMode(longLine ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
  page.setLineWrapMode(mode);
}

}  // namespace

QTextDocument* putPageText(QPlainTextEdit& page, const QString& text, QObject* owner,
                           QTextDocument* previous) {
  if (holdsLongPageLine(text))
    return putTextPageDocument(page, TTextPageLook(page).make(text), owner, previous);
  page.setPlainText(text);
  // The page's earlier text is replaced before its lines are shown whole:
  // a long line of it is never laid out so.
  fitPageLines(page, false);
  return previous;
}

QTextDocument* putTextPageDocument(QPlainTextEdit& page, std::unique_ptr<QTextDocument> made, QObject* owner,
                                   QTextDocument* previous) {
  QTextDocument* filled = made.release();
  filled->moveToThread(page.thread());
  filled->setParent(owner);
  const bool longLine = holdsLongPageLine(*filled);
  if (!longLine) {
    filled->setDocumentLayout(new QPlainTextDocumentLayout(filled));
    page.setDocument(filled);
    // The page's earlier text is replaced before its lines are shown whole:
    // a long line of it is never laid out so.
    fitPageLines(page, false);
  } else {
    fitPageLines(page, true);
    for (QTextBlock block = filled->begin(); block.isValid(); block = block.next())
      if (block.length() > kLongPageLine) block.layout()->setCacheEnabled(true);
    auto* layout = new TLongLinePageLayout(filled);
    filled->setDocumentLayout(layout);
    page.viewport()->installEventFilter(layout);
    page.setDocument(filled);
    layout->held = false;
  }
  delete previous;  // no longer the page's
  return filled;
}

int longPageLineLayouts(const QPlainTextEdit& page) {
  const auto* layout = dynamic_cast<const TLongLinePageLayout*>(page.document()->documentLayout());
  return layout ? layout->layouts : 0;
}
