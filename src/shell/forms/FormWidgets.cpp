#include "shell/forms/FormWidgets.h"

#include <QApplication>
#include <QToolButton>
#include <QVBoxLayout>

namespace forms_detail {

WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

WaitCursor::~WaitCursor() { restore(); }

void WaitCursor::restore() {
  if (active_) QApplication::restoreOverrideCursor();
  active_ = false;
}

QToolButton* toolButton(QWidget* parent, QStyle::StandardPixmap icon, const QString& caption,
                        const QString& hint) {
  auto* b = new QToolButton(parent);
  b->setIcon(QApplication::style()->standardIcon(icon));
  b->setText(caption);
  b->setToolTip(hint);
  b->setAutoRaise(true);
  return b;
}

QToolButton* toolButton(QWidget* parent, QStyle::StandardPixmap icon, const QString& caption) {
  return toolButton(parent, icon, caption, caption);
}

QToolButton* namedToolButton(QWidget* parent, const char* name, const QString& caption, const QString& hint) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(caption);
  b->setToolTip(hint);
  return b;
}

void fillPage(QWidget* page, QWidget* content) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
}

}  // namespace forms_detail
