#include "workspaces/frame/PopupRefusal.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include "shell/forms/MessageDialogs.h"

void refuseInPopup(QWidget* popup, const QString& message, QWidget* parent) {
  const bool wasOpen = popup && popup->isVisible();
  const QPoint at = popup ? popup->pos() : QPoint();
  QWidget* focused = popup ? popup->focusWidget() : nullptr;
  const QPointer<QWidget> guard(popup);
  messageError(message, parent);
  if (!wasOpen || !guard || guard->isVisible()) return;
  guard->move(at);
  guard->show();
  if (focused) focused->setFocus();
}
