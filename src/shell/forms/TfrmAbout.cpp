/*
 * Builds the about box: the constructor stacks title, version and build date above an OK button,
 * and builtText formats the date line.
 */
#include "shell/forms/TfrmAbout.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "access/bson/RegionalFormat.h"
#include "shell/core/Settings.h"

TfrmAbout::TfrmAbout(QWidget* owner) : QDialog(owner) {
  setObjectName("frmAbout");
  setWindowTitle("About...");
  auto* layout = new QVBoxLayout(this);
  lTitle = new QLabel("RudoriverAdivevaz", this);
  QFont big = lTitle->font();
  big.setPointSizeF(big.pointSizeF() * 1.6);
  big.setBold(true);
  lTitle->setFont(big);
  lVersion = new QLabel(QString("Version ") + programVersion, this);
  // The date comes from the program file's last modification time, so anything that rewrites the
  // file changes what is shown.
  const QFileInfo program(QCoreApplication::applicationFilePath());
  lBuilt = new QLabel(builtText(program.lastModified().date()), this);
  for (QLabel* l : {lTitle, lVersion, lBuilt}) {
    l->setAlignment(Qt::AlignCenter);
    layout->addWidget(l);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  setMinimumWidth(320);
}

// The user's pattern goes to QDate::toString: with "dd.MM.yyyy", 5 March 2024 becomes "Built:
// 05.03.2024". An invalid date leaves just the prefix.
QString TfrmAbout::builtText(const QDate& date) {
  return "Built: " + date.toString(QString::fromStdString(regionalFormat().shortDateFormat));
}
