/*
 * Gives a plain-text editor its source-code look: fixed-pitch font, syntax colours, tinted current
 * line and right margin line. styleSourceEditor sets this up once, and helper objects parented to
 * the editor and its viewport keep it current. The colours come from sourceColours, which derives
 * them from the editor's palette; when that palette changes, an event filter hands new ones to the
 * highlighter, rebuilds the line tint and repaints.
 */
#include "shell/forms/SourceEditorLook.h"

#include <QEvent>
#include <QFontDatabase>
#include <QPainter>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>
#include <cmath>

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
    // The filter reports only later resizes, so the first size is taken here.
    resize(editor->viewport()->size());
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) resize(FEditor->viewport()->size());
    return QWidget::eventFilter(watched, event);
  }
  // The editor scrolls its viewport's children with the text: the mark stays.
  void moveEvent(QMoveEvent*) override {
    // move() brings another moveEvent; the test ends that recursion once the mark is back at the
    // origin.
    if (pos() != QPoint(0, 0)) move(0, 0);
  }
  void paintEvent(QPaintEvent*) override {
    // With a document margin of 4, a scroll offset of 10 and columns measuring 640 pixels
    // together, x is 4 - 10 + 640 = 634.
    const int x = static_cast<int>(FEditor->document()->documentMargin()) - FEditor->horizontalScrollBar()->value() +
                  FEditor->fontMetrics().horizontalAdvance(QString(kSourceMarginColumn, 'x'));
    if (x >= width()) return;
    QPainter painter(this);
    painter.setPen(sourceColours(FEditor->palette()).marginMark);
    painter.drawLine(x, 0, x, height());
  }

 private:
  QPlainTextEdit* FEditor;
};

// setExtraSelections replaces the whole list, so extra selections set elsewhere on this editor are
// lost at each cursor move.
void highlightActiveLine(QPlainTextEdit* editor) {
  QTextEdit::ExtraSelection line;
  line.format.setBackground(sourceColours(editor->palette()).activeLine);
  line.format.setProperty(QTextFormat::FullWidthSelection, true);
  line.cursor = editor->textCursor();
  // Works on a copy of the cursor, so the user's selection stays. Without selected text the
  // full-width format tints the line that holds the cursor.
  line.cursor.clearSelection();
  editor->setExtraSelections({line});
}

// Undoes the sRGB gamma of each channel, then weights the channels by how bright the eye sees
// them: black gives 0, white 1.
double relativeLuminance(const QColor& c) {
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  const QColor rgb = c.toRgb();
  return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

// A share of 0 gives a and 1 gives b; a channel of 1.0 mixed with 0.0 at a share of 0.1 gives 0.9.
QColor mix(const QColor& a, const QColor& b, double share) {
  const QColor x = a.toRgb(), y = b.toRgb();
  return QColor::fromRgbF(static_cast<float>(x.redF() * (1 - share) + y.redF() * share),
                          static_cast<float>(x.greenF() * (1 - share) + y.greenF() * share),
                          static_cast<float>(x.blueF() * (1 - share) + y.blueF() * share));
}

// `colour` made lighter (over a dark base) or darker (over a light one) in
// steps of its HSL lightness until it reads on `base`.
QColor readableOn(const QColor& colour, const QColor& base) {
  // Near a luminance of 0.18 black and white contrast about equally with the base (0.23 / 0.05 and
  // 1.05 / 0.23, both about 4.6), so below it lightening has more room than darkening.
  const bool darkBase = relativeLuminance(base) < 0.18;
  QColor c = colour.toHsl();
  for (int step = 0; step < 100 && colourContrast(c, base) < kSourceMinContrast + 0.05; ++step) {
    const float l = c.lightnessF() + (darkBase ? 0.02f : -0.02f);
    // At the end of the lightness range the last colour is kept, even if it falls short of the
    // wanted contrast.
    if (l < 0 || l > 1) break;
    c.setHslF(c.hslHueF(), c.hslSaturationF(), l);
  }
  return c.toRgb();
}

// Keeps the colouring in step with the editor's palette.
class PaletteFollower : public QObject {
 public:
  PaletteFollower(QPlainTextEdit* editor, SourceHighlighter* highlighter)
      : QObject(editor), FEditor(editor), FHighlighter(highlighter) {
    editor->installEventFilter(this);
    // The filter sees only later palette changes, so the first colours are applied here.
    apply();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == FEditor && event->type() == QEvent::PaletteChange) apply();
    return QObject::eventFilter(watched, event);
  }

 private:
  void apply() {
    FHighlighter->setColours(sourceColours(FEditor->palette()));
    // The selection stores a fixed colour, so it has to be built again. The margin mark reads its
    // colour while painting and needs only the repaint below.
    highlightActiveLine(FEditor);
    FEditor->viewport()->update();
  }

  QPlainTextEdit* FEditor;
  SourceHighlighter* FHighlighter;
};

}  // namespace

double colourContrast(const QColor& a, const QColor& b) {
  const double la = relativeLuminance(a), lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TSourceColours sourceColours(const QPalette& palette) {
  // Reads the active group throughout, so the colours do not depend on whether the window has the
  // focus.
  const QColor base = palette.color(QPalette::Active, QPalette::Base);
  TSourceColours out;
  out.keyword = readableOn(QColor(Qt::darkBlue), base);
  out.number = readableOn(QColor(Qt::darkCyan), base);
  out.string = readableOn(QColor(Qt::darkRed), base);
  out.comment = readableOn(QColor(Qt::darkGreen), base);
  out.activeLine = mix(base, palette.color(QPalette::Active, QPalette::Highlight), 0.1);
  // The text must still read on the active line (a highlight close to the
  // text colour would take it away): then a plain step towards the text.
  const QColor text = palette.color(QPalette::Active, QPalette::Text);
  if (colourContrast(text, out.activeLine) < kSourceMinContrast) out.activeLine = mix(base, text, 0.08);
  out.marginMark = mix(base, text, 0.25);
  return out;
}

void styleSourceEditor(QPlainTextEdit* editor, TSourceLanguage language) {
  QFont font("Courier New");
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  // QFont holds only the request; QFontInfo tells which font was really matched, so a proportional
  // substitute is caught here.
  if (!QFontInfo(font).fixedPitch()) font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  editor->setFont(font);
  editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  SourceHighlighter* highlighter = nullptr;
  if (language == TSourceLanguage::SQL)
    highlighter = new SqlHighlighter(editor->document());
  else
    highlighter = new JavaScriptHighlighter(editor->document());
  new MarginMark(editor);
  QObject::connect(editor, &QPlainTextEdit::cursorPositionChanged, editor,
                   [editor] { highlightActiveLine(editor); });
  // Comes after the highlighter, which its constructor colours at once. That also tints the
  // current line before the cursor first moves.
  new PaletteFollower(editor, highlighter);
}
