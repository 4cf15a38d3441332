#pragma once

// The look of the query editors: a fixed-pitch font ("Courier New", or the
// system's fixed font where it is missing), lines wrapped at the editor's
// width, a right margin mark, the active line highlighted, and the SQL or
// JavaScript colouring.

class QPlainTextEdit;

enum class TSourceLanguage { SQL, JavaScript };

// The column of the right margin mark.
constexpr int kSourceMarginColumn = 150;

void styleSourceEditor(QPlainTextEdit* editor, TSourceLanguage language);
