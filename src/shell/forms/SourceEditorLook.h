#pragma once

// The look of the query editors: a fixed-pitch font ("Courier New", or the
// system's fixed font where it is missing), lines wrapped at the editor's
// width, a right margin mark, the active line highlighted, and the SQL or
// JavaScript colouring. The colours come from the editor's palette (its
// base and text colours) and follow it when it changes, so a dark desktop
// reads as well as a light one.

#include <QColor>

class QPalette;
class QPlainTextEdit;

enum class TSourceLanguage { SQL, JavaScript };

// The column of the right margin mark.
constexpr int kSourceMarginColumn = 150;

// The colours of a query editor over a palette's base colour. The words,
// numbers, quoted texts and comments keep their hues (blue, cyan, red, green)
// at a lightness that reads on the base; the active line is the base tinted
// a little towards the highlight colour, so the text colour reads on it too.
struct TSourceColours {
  QColor keyword;
  QColor number;
  QColor string;
  QColor comment;
  QColor activeLine;
  QColor marginMark;
};
TSourceColours sourceColours(const QPalette& palette);

// The contrast of two colours as a ratio of their relative luminance (1 to
// 21); texts need at least kSourceMinContrast on their background.
double colourContrast(const QColor& a, const QColor& b);
constexpr double kSourceMinContrast = 4.5;

void styleSourceEditor(QPlainTextEdit* editor, TSourceLanguage language);
