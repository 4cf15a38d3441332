#include "shell/forms/FormPlacement.h"

#include <QSettings>
#include <QWidget>

#include "shell/core/Settings.h"

void restoreFormPlacement(QWidget& window, const std::string& key) {
  auto s = openSettingsStore();
  const QByteArray geometry = s->value(QString::fromStdString(key) + "/geometry").toByteArray();
  if (!geometry.isEmpty()) window.restoreGeometry(geometry);
}

void saveFormPlacement(const QWidget& window, const std::string& key) {
  auto s = openSettingsStore();
  s->setValue(QString::fromStdString(key) + "/geometry", window.saveGeometry());
}
