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

bool showMessage(TMessageKind kind, const QString& text, QWidget* parent) {
  if (handler()) return handler()(kind, text);
  if (batchMode) {
    std::cerr << text.toStdString() << std::endl;
    return false;
  }
  switch (kind) {
    case TMessageKind::Error:
      QMessageBox::critical(parent, "Error", text);
      return false;
    case TMessageKind::Information:
      QMessageBox::information(parent, "Information", text);
      return false;
    case TMessageKind::Question:
      return QMessageBox::question(parent, "Confirm", text, QMessageBox::Yes | QMessageBox::No) ==
             QMessageBox::Yes;
    case TMessageKind::ErrorQuestion:
      return QMessageBox::critical(parent, "Error", text, QMessageBox::Yes | QMessageBox::No) ==
             QMessageBox::Yes;
    case TMessageKind::WarningQuestion:
      return QMessageBox::warning(parent, "Warning", text, QMessageBox::Yes | QMessageBox::No) ==
             QMessageBox::Yes;
  }
  return false;
}
