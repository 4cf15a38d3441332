#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>

class QMessageBox;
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

// The dialog showMessage shows (not yet shown): the text as plain text that
// wraps, so that a long path never pushes the reason after it beyond the
// dialog's edge. Every message of the program goes through it. Shown, the
// box lies on the available area of its screen; a text too long for it is
// summarised (its beginning, whole lines or words, and an ellipsis) with the
// whole text in the box's scrolling details, so the buttons stay reachable.
std::unique_ptr<QMessageBox> messageBox(TMessageKind kind, const QString& text, QWidget* parent = nullptr);

// The text with a line-break opportunity (a zero-width space) after each
// separator of a run of more than 30 characters without a space (a path, a
// URL, a long name) and at least every 30 characters of such a run; shorter
// runs and the characters themselves stay as they are.
QString wrappableText(const QString& text);

inline void messageError(const QString& text, QWidget* parent = nullptr) {
  showMessage(TMessageKind::Error, text, parent);
}

// Tells how an export to `path` that did not end left the file: with its
// error (exportFailedText) or, cancelled, as information
// (exportCancelledText). False, telling nothing, when it ended whole.
bool tellExportNotEnded(const std::string& error, bool cancelled, const std::string& path, QWidget* parent);

// Receives every message instead of the dialogs (also in batch mode) and
// gives the answer. Returns the handler it replaces; an empty one restores
// the dialogs.
using TMessageHandler = std::function<bool(TMessageKind, const QString&)>;
TMessageHandler setMessageHandler(TMessageHandler handler);
