#pragma once

#include <QDate>
#include <QDialog>

class QLabel;

// The about box: program title, version and the date the program file was
// built, with a single OK button (also Enter and Escape).
class TfrmAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmAbout(QWidget* owner = nullptr);

  // "Built: " and the date in the user's short date format.
  static QString builtText(const QDate& date);

  QLabel* lTitle = nullptr;
  QLabel* lVersion = nullptr;
  QLabel* lBuilt = nullptr;
};
