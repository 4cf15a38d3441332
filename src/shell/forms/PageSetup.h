#pragma once

#include <QDialog>
#include <QPageLayout>
#include <QPageSize>

class QComboBox;
class QDoubleSpinBox;
class QPrinter;
class QRadioButton;
class QWidget;

// The page set-up chosen with "Page Setup" in the File menu, used by every
// print and preview command of the program (main thread only).
QPageLayout pageSetupLayout();
void setPageSetupLayout(const QPageLayout& layout);

// Gives a printer the chosen page set-up; call it before a print or preview
// dialog is shown.
void applyPageSetup(QPrinter& printer);

// Paper size, orientation and margins. Qt's own page set-up dialog refuses
// printers that are not the system's (the PDF printer a machine without a
// print service has), so the choice is made here for every printer.
class TPageSetupDialog : public QDialog {
  Q_OBJECT
 public:
  TPageSetupDialog(const QPageLayout& layout, QWidget* parent = nullptr);
  QPageLayout layout() const;

  QComboBox* cbPaper = nullptr;
  QRadioButton* rbPortrait = nullptr;
  QRadioButton* rbLandscape = nullptr;
  QDoubleSpinBox* seLeft = nullptr;
  QDoubleSpinBox* seTop = nullptr;
  QDoubleSpinBox* seRight = nullptr;
  QDoubleSpinBox* seBottom = nullptr;

 private:
  QPageSize customSize_;
};

// Shows the page set-up dialog on the current choice; OK keeps the new choice.
bool showPageSetupDialog(QWidget* parent);
