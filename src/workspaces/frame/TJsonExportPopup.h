#pragma once

// The workspace windows' "Export ... Data To JSON File" pop-up: the number of
// documents or rows, the file (chosen with the save dialog), the check list
// of member names to keep and, for the windows whose documents have free
// members, an edit to add a name and "Export All Available Attributes". Its
// buttons are "Cancel" (0) and "Export" (1); the window handles them.
// Also the progress window adapter of the windows' long commands.

#include <QDialog>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "workspaces/frame/core/GridJsonExport.h"

class ProgressSession;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QToolButton;

class TJsonExportPopup : public QDialog {
  Q_OBJECT

 public:
  struct Captions {
    QString header;               // "Export Database Data To JSON File"
    QString rows;                 // "Export Docs\n(0 - Export All)"
    QString attributes;           // "Export Only\nAttributes"
    bool freeAttributes = false;  // the add edit and "Export All Available Attributes"
  };
  TJsonExportPopup(QWidget* owner, const Captions& captions);

  QSpinBox* neJSONRows;
  QLineEdit* eJSONFile;  // typed, or set by the file button
  QToolButton* bJSONFile;
  QListWidget* lbAttrList;
  QLineEdit* eAddAttr = nullptr;
  QToolButton* bAddExpAttr = nullptr;
  QCheckBox* cbExportAllAttr = nullptr;

  // Empties the file (and the add edit), sets the rows to 0 and lists the
  // names, checked.
  void reset(const std::vector<std::string>& names);
  // Adds the trimmed add-edit text, checked and selected, unless it is empty
  // or listed already (letter case ignored).
  void bAddExpAttrClick();
  // The list's names with their check marks.
  std::vector<std::pair<std::string, bool>> attributes() const;
  // Shows the pop-up below the centre of a button.
  void showBelow(QWidget* button);

  // The window's handler of the buttons (0 "Cancel", 1 "Export") and of the
  // file button.
  std::function<void(int)> onButton;
  std::function<void()> onChooseFile;
};

// Shows a command's progress in the progress window (every tenth step and
// the last) and takes a Cancel after every step; false once Cancel was
// pressed.
class TProgressWindow : public IExportProgress {
 public:
  explicit TProgressWindow(ProgressSession& session) : FSession(session) {}
  bool exportProgress(int64_t rows, int64_t total, int percent, const std::string& status) override;

 private:
  ProgressSession& FSession;
};
