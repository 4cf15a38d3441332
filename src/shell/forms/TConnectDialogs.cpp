/*
 * Passes a connector's failure text to the shell's error dialog.
 */
#include "shell/forms/TConnectDialogs.h"

#include <QString>

#include "shell/forms/MessageDialogs.h"

void TConnectDialogs::showError(const std::string& text) {
  messageError(QString::fromStdString(text), parent_);
}
