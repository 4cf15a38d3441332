/*
 * Hands a pop-up's refused input on to the shared shell helper.
 */
#include "workspaces/frame/PopupRefusal.h"

#include "shell/forms/PopupKeys.h"

void refuseInPopup(QWidget* popup, const QString& message, QWidget* parent, QWidget* field) {
  forms_detail::refusePopupInput(popup, message, parent, field);
}
