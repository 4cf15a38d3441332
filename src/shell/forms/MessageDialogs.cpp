#include "shell/forms/MessageDialogs.h"

#include <QMessageBox>
#include <iostream>

#include "shell/core/CommandLine.h"

namespace {

TMessageHandler& handler() {
  static TMessageHandler h;
  return h;
}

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
  auto box = std::make_unique<QMessageBox>(icon, title, QString(), buttons, parent);
  // Plain text: a message that quotes "<" or "&" shows them as they are.
  box->setTextFormat(Qt::PlainText);
  box->setText(wrappableText(text));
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
