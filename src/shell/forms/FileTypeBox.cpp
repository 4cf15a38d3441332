#include "shell/forms/FileTypeBox.h"

#include <QComboBox>

#include "shell/core/FileTypes.h"

void loadFileTypes(QComboBox* box) {
  // The type database does not change while the program runs.
  static const std::vector<std::string> entries = fileTypeEntries();
  box->clear();
  for (const std::string& e : entries) box->addItem(QString::fromStdString(e));
}
