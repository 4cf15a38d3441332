#pragma once

#include <QString>
#include <functional>

class QWidget;

// Message dialogs of the shell. In batch mode nothing is shown: the text goes
// to standard error and a question is answered No, so a batch run never
// blocks on a dialog. Tests replace the dialogs with a handler.

enum class TMessageKind {
  Error,           // error icon, OK
  Information,     // information icon, OK
  Question,        // question icon, Yes and No
  ErrorQuestion,   // error icon, Yes and No
  WarningQuestion  // warning icon, Yes and No
};

// Shows the message; true when the answer is Yes (always false for OK-only kinds).
bool showMessage(TMessageKind kind, const QString& text, QWidget* parent = nullptr);

inline void messageError(const QString& text, QWidget* parent = nullptr) {
  showMessage(TMessageKind::Error, text, parent);
}

// Receives every message instead of the dialogs (also in batch mode) and
// gives the answer. Returns the handler it replaces; an empty one restores
// the dialogs.
using TMessageHandler = std::function<bool(TMessageKind, const QString&)>;
TMessageHandler setMessageHandler(TMessageHandler handler);
