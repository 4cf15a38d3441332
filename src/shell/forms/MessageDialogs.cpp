#include "shell/forms/MessageDialogs.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QScreen>
#include <algorithm>
#include <iostream>
#include <vector>

#include "shell/core/CommandLine.h"
#include "shell/core/FileHelpers.h"
#include "shell/forms/FormPlacement.h"

namespace {

TMessageHandler& handler() {
  static TMessageHandler h;
  return h;
}

// The message box of the program: once shown it lies on the available area
// of its screen. A text too long for that area is summarised: the box shows
// its beginning, cut after a whole line or word and followed by an ellipsis,
// and the whole text scrolls in the box's details (room for them is kept), so
// that the buttons are always on the screen.
class TMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

  // `shown` is `text` with its line-break opportunities.
  void setWholeText(const QString& shown, const QString& text) {
    whole_ = shown;
    original_ = text;
    setText(shown);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    fitting_ = true;
    if (!summarised_ && !fitsScreen(0)) summarise();
    fitting_ = false;
    fitWindowOnScreen(*this);
  }

  // The details opened or closed: the box is placed again.
  void resizeEvent(QResizeEvent* event) override {
    QMessageBox::resizeEvent(event);
    if (isVisible() && !fitting_) fitWindowOnScreen(*this);
  }

 private:
  QRect screenArea() const {
    const QScreen* s = screen();
    return s ? s->availableGeometry() : availableScreenArea(pos());
  }

  // Whether the box, `extra` pixels taller, lies within the screen's area.
  bool fitsScreen(int extra) const {
    const QSize frame = frameGeometry().size() - size();
    const QRect area = screenArea();
    return height() + frame.height() + extra <= area.height() && width() + frame.width() <= area.width();
  }

  QAbstractButton* detailsButton() const {
    for (QAbstractButton* b : buttons())
      if (buttonRole(b) == QMessageBox::ActionRole) return b;
    return nullptr;
  }

  void summarise() {
    summarised_ = true;
    setDetailedText(original_);
    // The room the details take when they are opened.
    int detailsRoom = 0;
    if (QAbstractButton* details = detailsButton()) {
      const int closed = height();
      details->click();
      detailsRoom = std::max(0, height() - closed);
      details->click();
    }
    // Where the shown part may end: after a line or a word.
    std::vector<qsizetype> cuts;
    for (qsizetype i = 1; i < whole_.size(); ++i)
      if (whole_[i].isSpace() && !whole_[i - 1].isSpace()) cuts.push_back(i);
    const auto shownText = [this](qsizetype cut) { return whole_.left(cut) + QChar('\n') + QChar(0x2026); };
    // The longest beginning that fits (at least the first word).
    size_t low = 0, high = cuts.size() + 1;
    while (high - low > 1) {
      const size_t middle = (low + high) / 2;
      setText(shownText(cuts[middle - 1]));
      if (fitsScreen(detailsRoom))
        low = middle;
      else
        high = middle;
    }
    setText(shownText(low == 0 ? (cuts.empty() ? whole_.size() : cuts[0]) : cuts[low - 1]));
  }

  QString whole_;
  QString original_;
  bool summarised_ = false;
  bool fitting_ = false;
};

}  // namespace

TMessageHandler setMessageHandler(TMessageHandler h) {
  TMessageHandler previous = std::move(handler());
  handler() = std::move(h);
  return previous;
}

QString wrappableText(const QString& text) {
  constexpr int kLongRun = 30;
  static const QString separators = QStringLiteral("/\\.,:;_-=&?)]}");
  const QChar zeroWidthSpace(0x200B);
  QString out;
  out.reserve(text.size() + text.size() / 8);
  int start = 0;
  while (start < text.size()) {
    int end = start;
    while (end < text.size() && !text[end].isSpace()) ++end;
    const int length = end - start;
    if (length <= kLongRun) {
      out += text.mid(start, length);
    } else {
      int sinceBreak = 0;
      for (int i = start; i < end; ++i) {
        out += text[i];
        ++sinceBreak;
        // Never between the halves of a surrogate pair.
        const bool lastOfRun = i + 1 == end;
        if (lastOfRun || text[i].isHighSurrogate()) continue;
        if (separators.contains(text[i]) || sinceBreak >= kLongRun) {
          out += zeroWidthSpace;
          sinceBreak = 0;
        }
      }
    }
    while (end < text.size() && text[end].isSpace()) out += text[end++];
    start = end;
  }
  return out;
}

std::unique_ptr<QMessageBox> messageBox(TMessageKind kind, const QString& text, QWidget* parent) {
  QMessageBox::Icon icon = QMessageBox::Critical;
  QString title = "Error";
  QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
  switch (kind) {
    case TMessageKind::Error:
      buttons = QMessageBox::Ok;
      break;
    case TMessageKind::Information:
      icon = QMessageBox::Information;
      title = "Information";
      buttons = QMessageBox::Ok;
      break;
    case TMessageKind::Question:
      icon = QMessageBox::Question;
      title = "Confirm";
      break;
    case TMessageKind::ErrorQuestion:
      break;
    case TMessageKind::WarningQuestion:
      icon = QMessageBox::Warning;
      title = "Warning";
      break;
  }
  auto box = std::make_unique<TMessageBox>(icon, title, QString(), buttons, parent);
  // Plain text: a message that quotes "<" or "&" shows them as they are.
  box->setTextFormat(Qt::PlainText);
  box->setWholeText(wrappableText(text), text);
  return box;
}

bool showMessage(TMessageKind kind, const QString& text, QWidget* parent) {
  if (handler()) return handler()(kind, text);
  if (batchMode) {
    std::cerr << text.toStdString() << std::endl;
    return false;
  }
  return messageBox(kind, text, parent)->exec() == QMessageBox::Yes;
}

bool tellExportNotEnded(const std::string& error, bool cancelled, const std::string& path, QWidget* parent) {
  if (!error.empty())
    messageError(QString::fromStdString(exportFailedText(error, path)), parent);
  else if (cancelled)
    showMessage(TMessageKind::Information, QString::fromStdString(exportCancelledText(path)), parent);
  return !error.empty() || cancelled;
}
