#pragma once

// A pop-up that refuses its input with an error dialog and stays open for
// the user to correct it, its field focused with the text selected
// (forms_detail::refusePopupInput).

#include <QString>

class QWidget;

void refuseInPopup(QWidget* popup, const QString& message, QWidget* parent, QWidget* field = nullptr);
