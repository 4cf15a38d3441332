/*
 * Builds the pop-up in which the user sets the row count, file and member names of a JSON export,
 * and adapts the progress session to the exporter's interface. The constructor creates the
 * controls once, reset blanks them and lists new names, and attributes reads the check list back.
 * The pop-up neither exports nor opens a file dialog itself: its buttons call onButton and
 * onChooseFile, which the owner sets.
 */
#include "workspaces/frame/TJsonExportPopup.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <limits>

#include "shell/forms/FormPlacement.h"
#include "shell/forms/PopupKeys.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/TfrmProgress.h"

namespace {

// Giving the list as parent appends the item, so no addItem call is needed. Without a check state
// set the list would draw no check box.
void addChecked(QListWidget* list, const QString& name) {
  auto* item = new QListWidgetItem(name, list);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(Qt::Checked);
}

}  // namespace

TJsonExportPopup::TJsonExportPopup(QWidget* owner, const Captions& captions) : QDialog(owner, Qt::Popup) {
  setObjectName("popupSaveToJSON");
  setWindowTitle(captions.header);
  auto* form = new QFormLayout(this);
  form->addRow(new QLabel(captions.header, this));
  neJSONRows = new QSpinBox(this);
  neJSONRows->setObjectName("neJSONRows");
  neJSONRows->setRange(0, std::numeric_limits<int>::max());
  neJSONRows->setGroupSeparatorShown(true);
  form->addRow(captions.rows, neJSONRows);
  auto* fileRow = new QHBoxLayout;
  eJSONFile = new QLineEdit(this);
  eJSONFile->setObjectName("eJSONFile");
  bJSONFile = forms_detail::namedToolButton(this, "bJSONFile", "...", "Choose the file");
  fileRow->addWidget(eJSONFile, 1);
  fileRow->addWidget(bJSONFile);
  form->addRow("File", fileRow);
  lbAttrList = new QListWidget(this);
  lbAttrList->setObjectName("lbAttrList");
  form->addRow(captions.attributes, lbAttrList);
  // The controls for free attributes exist only when the captions ask for them. Otherwise their
  // pointers stay null, so code that uses eAddAttr tests it first.
  if (captions.freeAttributes) {
    auto* addRow = new QHBoxLayout;
    eAddAttr = new QLineEdit(this);
    eAddAttr->setObjectName("eAddAttr");
    bAddExpAttr = forms_detail::namedToolButton(this, "bAddExpAttr", "Add record", "Add attribute to list");
    addRow->addWidget(eAddAttr, 1);
    addRow->addWidget(bAddExpAttr);
    form->addRow("Add Attribute", addRow);
    cbExportAllAttr = new QCheckBox("Export All Available Attributes", this);
    cbExportAllAttr->setObjectName("cbExportAllAttr");
    form->addRow(cbExportAllAttr);
    connect(bAddExpAttr, &QToolButton::clicked, this, [this] { bAddExpAttrClick(); });
  }
  auto* buttons = new QHBoxLayout;
  auto* bCancel = new QPushButton("Cancel", this);
  auto* bExport = new QPushButton("Export", this);
  buttons->addWidget(bCancel);
  buttons->addWidget(bExport);
  form->addRow(buttons);
  // The handler is looked up at the click, so the owner may set onButton after construction.
  // Closing the pop-up is left to that handler.
  connect(bCancel, &QPushButton::clicked, this, [this] {
    if (onButton) onButton(0);
  });
  connect(bExport, &QPushButton::clicked, this, [this] {
    if (onButton) onButton(1);
  });
  connect(bJSONFile, &QToolButton::clicked, this, [this] {
    if (onChooseFile) onChooseFile();
  });
  bExport->setObjectName("bExport");
  forms_detail::setPopupAction(this, bExport);
  if (eAddAttr) forms_detail::setFieldAction(eAddAttr, bAddExpAttr);
}

void TJsonExportPopup::reset(const std::vector<std::string>& names) {
  eJSONFile->clear();
  if (eAddAttr) eAddAttr->clear();
  neJSONRows->setValue(0);
  lbAttrList->clear();
  for (const std::string& name : names) addChecked(lbAttrList, QString::fromStdString(name));
}

void TJsonExportPopup::bAddExpAttrClick() {
  if (!eAddAttr) return;
  const QString name = eAddAttr->text().trimmed();
  if (name.isEmpty()) return;
  // With "Name" listed, typing " name " adds nothing and leaves the typed text in the edit.
  for (int i = 0; i < lbAttrList->count(); ++i)
    if (lbAttrList->item(i)->text().compare(name, Qt::CaseInsensitive) == 0) return;
  addChecked(lbAttrList, name);
  lbAttrList->setCurrentRow(lbAttrList->count() - 1);
}

// Names come in list order. Unchecked ones are included with false, so the caller can tell a
// deselected name from an unlisted one.
std::vector<std::pair<std::string, bool>> TJsonExportPopup::attributes() const {
  std::vector<std::pair<std::string, bool>> out;
  for (int i = 0; i < lbAttrList->count(); ++i)
    out.emplace_back(lbAttrList->item(i)->text().toStdString(),
                     lbAttrList->item(i)->checkState() == Qt::Checked);
  return out;
}

void TJsonExportPopup::showBelow(QWidget* button) { showPopupBelow(this, button); }

// Reaching the total marks the last step. The session's answer goes back as it is, so false stops
// the exporter.
bool TProgressWindow::exportProgress(int64_t rows, int64_t total, int percent, const std::string& status) {
  return FSession.recordDone(rows, rows == total, percent, QString::fromStdString(status));
}
