#pragma once

// Small pieces the windows build themselves from.

#include <QString>
#include <QStyle>

class QByteArray;
class QPlainTextEdit;
class QToolButton;
class QWidget;
struct TTextFileForm;

namespace forms_detail {

// The hourglass from construction until restore() or destruction, whichever
// comes first, also when the work in between fails.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
  void restore();

 private:
  bool active_ = true;
};

// A flat tool button with a standard icon, a caption and a hint (the caption
// when no hint is given).
QToolButton* toolButton(QWidget* parent, QStyle::StandardPixmap icon, const QString& caption,
                        const QString& hint);
QToolButton* toolButton(QWidget* parent, QStyle::StandardPixmap icon, const QString& caption);
// A plain tool button with an object name, a caption and a hint.
QToolButton* namedToolButton(QWidget* parent, const char* name, const QString& caption, const QString& hint);

// Fills a tab page with one widget, edge to edge.
void fillPage(QWidget* page, QWidget* content);

// Makes a pop-up window (Qt::Popup) close on Escape and on a press outside
// it, as a drop-down list does. An item view needs this: it takes both
// events itself, so as a pop-up it would stay open and keep the mouse and
// the keyboard to itself.
void closePopupOnEscapeOrClickOutside(QWidget* popup);

// Puts a query file's bytes into a query editor and keeps the form they were
// written in for the save (lines by CR LF where the file has none). Bytes
// that are no text would reach the editor as U+FFFD and be saved so: they
// are refused with a message, and the editor keeps its query. A byte-order
// mark is the file's, not the query's.
bool putQueryFileText(QPlainTextEdit* editor, const QByteArray& bytes, TTextFileForm& form, QWidget* parent);

}  // namespace forms_detail
