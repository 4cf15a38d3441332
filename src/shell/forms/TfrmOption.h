#pragma once

#include <QDialog>
#include <map>
#include <string>

#include "shell/core/ProgramOptions.h"

class QTreeWidget;
class QWidget;

// The options window "Program Options": one row per option (optionRows) in
// its category, filled from the settings. OK takes the rows back into the
// settings and writes them; Cancel changes nothing.
class TfrmOption : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmOption(QWidget* parent = nullptr);

  // The rows' texts, by setting name (see TOptionValues).
  TOptionValues values() const;

  // The editor of a setting's row (a QSpinBox, a QCheckBox, or a QLineEdit
  // for a file name), or null.
  QWidget* editor(const std::string& setting) const;

  // OK: the rows go into the settings, which are written to the store.
  void bOKClick();

 private:
  void chooseFile(const std::string& setting);

  QTreeWidget* vgOption_ = nullptr;
  std::map<std::string, QWidget*> editors_;
};
