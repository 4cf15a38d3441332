/*
 * Works in a single pass, so a button that gets its icon later keeps its caption.
 */
#include "shell/forms/ButtonCaptions.h"

#include <QAbstractButton>
#include <QWidget>

void clearButtonCaptions(QWidget* form) {
  if (!form) return;
  for (QAbstractButton* b : form->findChildren<QAbstractButton*>())
    if (!b->icon().isNull()) b->setText(QString());
}
