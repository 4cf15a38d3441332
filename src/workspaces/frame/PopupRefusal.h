#pragma once

// A pop-up that refuses its input with an error dialog and stays open for
// the user to correct it. A modal dialog closes every open pop-up, so the
// pop-up is shown again where it was once the message is gone.

#include <QString>

class QWidget;

void refuseInPopup(QWidget* popup, const QString& message, QWidget* parent);
