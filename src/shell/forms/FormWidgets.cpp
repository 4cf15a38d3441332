/*
 * Builds small widgets for the windows, shows the wait cursor for a scope, closes pop-ups and
 * loads query files into an editor. The pieces are independent of each other; what they create is
 * handed to a Qt parent, which deletes it. Only WaitCursor and the pop-up's event filter carry
 * state beyond a call.
 */
#include "shell/forms/FormWidgets.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell/core/TextFileForm.h"
#include "shell/forms/MessageDialogs.h"

namespace forms_detail {

namespace {

// Its parent is the pop-up it watches, so popup_ stays valid while the filter lives. Returning
// true keeps a handled event from the pop-up; other events pass on unchanged.
class PopupCloser : public QObject {
 public:
  explicit PopupCloser(QWidget* popup) : QObject(popup), popup_(popup) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) break;
        popup_->hide();
        return true;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        // A press inside reaches a child (the view's viewport, a scroll
        // bar); the pop-up itself receives the presses outside it.
        if (watched != popup_) break;
        // The position is in the pop-up's own coordinates, so a press elsewhere on the screen,
        // which a Qt::Popup receives through its mouse grab, lies outside rect().
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (popup_->rect().contains(at)) break;
        popup_->hide();
        return true;
      }
      default:
        break;
    }
    return false;
  }

 private:
  QWidget* popup_;
};

}  // namespace

WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

WaitCursor::~WaitCursor() { restore(); }

void WaitCursor::restore() {
  // Qt keeps override cursors on a stack: without the flag, the destructor after an early
  // restore() would take off a cursor set by other code.
  if (active_) QApplication::restoreOverrideCursor();
  active_ = false;
}

QToolButton* toolButton(QWidget* parent, QStyle::StandardPixmap icon, const QString& caption,
                        const QString& hint) {
  auto* b = new QToolButton(parent);
  b->setIcon(QApplication::style()->standardIcon(icon));
  b->setText(caption);
  b->setToolTip(hint);
  b->setAutoRaise(true);
  return b;
}

QToolButton* toolButton(QWidget* parent, QStyle::StandardPixmap icon, const QString& caption) {
  return toolButton(parent, icon, caption, caption);
}

QToolButton* namedToolButton(QWidget* parent, const char* name, const QString& caption, const QString& hint) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(caption);
  b->setToolTip(hint);
  return b;
}

void fillPage(QWidget* page, QWidget* content) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
}

void closePopupOnEscapeOrClickOutside(QWidget* popup) {
  popup->installEventFilter(new PopupCloser(popup));
}

bool putQueryFileText(QPlainTextEdit* editor, const QByteArray& bytes, TTextFileForm& form, QWidget* parent) {
  const TTextFileRead read = readTextFileBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), true);
  // Checked before anything is written, so after an error both the editor and form keep what they
  // held.
  if (!read.error.empty()) {
    messageError(QString::fromStdString(read.error), parent);
    return false;
  }
  editor->setPlainText(QString::fromStdString(read.text));
  form = read.form;
  return true;
}

}  // namespace forms_detail
