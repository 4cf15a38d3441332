// The HBase window's JSON file commands: importing a JSON file into the
// current table and exporting the table through the export pop-up. The work
// itself is in core/HBaseJsonTransfer.

#include <hbase/Hbase.h>

#include <QBoxLayout>
#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <fstream>
#include <limits>

#include "access/thrift/TextUtil.h"
#include "shell/core/FileHelpers.h"
#include "shell/forms/FormPlacement.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/PopupKeys.h"
#include "shell/forms/ServerWait.h"
#include "shell/forms/TfrmMain.h"
#include "shell/forms/TfrmProgress.h"
#include "workspaces/widecolumn/TfrmHBaseView.h"
#include "workspaces/widecolumn/core/HBaseJsonTransfer.h"
#include "workspaces/widecolumn/core/HBaseViewCore.h"

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The progress window of a long command as the transfer routines report to it.
struct TransferProgress : IExportProgress {
  ProgressSession& session;
  explicit TransferProgress(ProgressSession& s) : session(s) {}
  bool exportProgress(int64_t, int64_t, int percent, const std::string& status) override {
    return session->showProgress(percent, qs(status));
  }
};

}  // namespace

void TfrmHBaseView::buildJsonCommands() {
  bSaveToJSON = new QToolButton;
  bSaveToJSON->setObjectName("bSaveToJSON");
  bSaveToJSON->setText("Export Data To JSON File");
  bSaveToJSON->setToolTip("Save table data to JSON file");
  bLoadFromJson = new QToolButton;
  bLoadFromJson->setObjectName("bLoadFromJson");
  bLoadFromJson->setText("Import Data From JSON File");
  bLoadFromJson->setToolTip("Load data from JSON file to current table.");
  addHeaderTool(bSaveToJSON);
  addHeaderTool(bLoadFromJson);
  connect(bSaveToJSON, &QToolButton::clicked, this, [this] { bSaveToJSONClick(); });
  connect(bLoadFromJson, &QToolButton::clicked, this, [this] { bLoadFromJsonClick(); });

  popupSaveToJSON = new QDialog(this, Qt::Popup);
  popupSaveToJSON->setObjectName("popupSaveToJSON");
  popupSaveToJSON->setWindowTitle("Export Table Data To JSON File");
  auto* pv = new QVBoxLayout(popupSaveToJSON);
  auto* panel = new QWidget(popupSaveToJSON);
  panel->setObjectName("panelSaveToJSON");
  auto* g = new QGridLayout(panel);
  g->setContentsMargins(0, 0, 0, 0);
  g->addWidget(new QLabel("Export Rows\n(0 - Export All)", panel), 0, 0);
  neJSONRows = new QSpinBox(panel);
  neJSONRows->setObjectName("neJSONRows");
  neJSONRows->setRange(0, std::numeric_limits<int>::max());
  g->addWidget(neJSONRows, 0, 1, 1, 2);
  g->addWidget(new QLabel("File", panel), 1, 0);
  eJSONFile = new QLineEdit(panel);
  eJSONFile->setObjectName("eJSONFile");
  g->addWidget(eJSONFile, 1, 1);
  bJSONFile = new QToolButton(panel);
  bJSONFile->setObjectName("bJSONFile");
  bJSONFile->setText("...");
  g->addWidget(bJSONFile, 1, 2);
  g->addWidget(new QLabel("Export Only\nColumns", panel), 2, 0);
  lbAttrList = new QListWidget(panel);
  lbAttrList->setObjectName("lbAttrList");
  g->addWidget(lbAttrList, 2, 1, 1, 2);
  g->addWidget(new QLabel("Add Column\nAttribute", panel), 3, 0);
  eAddAttr = new QLineEdit(panel);
  eAddAttr->setObjectName("eAddAttr");
  g->addWidget(eAddAttr, 3, 1);
  bAddExpAttr = new QToolButton(panel);
  bAddExpAttr->setObjectName("bAddExpAttr");
  bAddExpAttr->setText("+");
  bAddExpAttr->setToolTip("Add attribute to list");
  g->addWidget(bAddExpAttr, 3, 2);
  cbExportAllAttr = new QCheckBox("Export All Available Columns && Attributes", panel);
  cbExportAllAttr->setObjectName("cbExportAllAttr");
  g->addWidget(cbExportAllAttr, 4, 0, 1, 3);
  pv->addWidget(panel);
  auto* pb = new QHBoxLayout;
  pb->addStretch(1);
  auto* bCancel = new QPushButton("Cancel", popupSaveToJSON);
  auto* bExport = new QPushButton("Export", popupSaveToJSON);
  pb->addWidget(bCancel);
  pb->addWidget(bExport);
  pv->addLayout(pb);
  connect(bJSONFile, &QToolButton::clicked, this, [this] { eJSONFileButtonClick(eJSONFile); });
  connect(bAddExpAttr, &QToolButton::clicked, this, [this] { bAddExpAttrClick(); });
  connect(bCancel, &QPushButton::clicked, this, [this] { popupSaveToJSONButtonClick(0); });
  connect(bExport, &QPushButton::clicked, this, [this] { popupSaveToJSONButtonClick(1); });
  forms_detail::setPopupAction(popupSaveToJSON, bExport);
  forms_detail::setFieldAction(eAddAttr, bAddExpAttr);
}

void TfrmHBaseView::bLoadFromJsonClick() {
  const std::string table = currentTable();
  if (table.empty()) {
    messageError("Table is not specified.", this);
    return;
  }
  if (!showMessage(TMessageKind::Question, qs("Are you sure to import data to the table " + table + " ?"), this))
    return;
  TFileChoice choice;
  choice.title = "Open JSON File";
  choice.filter = "JSON Files (*.jsn);;All Files (*.*)";
  const QString path = JsonFormHooks::chooseFile(this, choice);
  if (path.isEmpty()) return;
  // Only a regular file is read, as what the name holds when it is opened
  // (a named pipe put there after the choice would hold the window for a
  // writer).
  std::ifstream file;
  if (!openRegularFile(path.toStdString(), file).empty()) {
    messageError("Unable to open the file " + path, this);
    return;
  }
  file.seekg(0, std::ios::end);
  const int64_t size = static_cast<int64_t>(file.tellg());
  file.seekg(0);
  hbase_view::THBaseImportResult result;
  try {
    ProgressSession session(this, &frmMain());
    forms_detail::WaitCursor hourglass;
    TransferProgress progress(session);
    // A write whose wait the user cancelled is read back on a wait of its own.
    result = hbase_view::importHBaseJson(*rawAPI, table, encoding, file, size, &progress,
                                         [this] { resumeServerWaits(this); });
  } catch (const std::exception& e) {
    // The file could not be read through: no count.
    messageError(qs(hbase_view::hbaseErrorMessage(e)), this);
    return;
  }
  if (!result.error.empty()) messageError(qs(result.error), this);
  showMessage(TMessageKind::Information, qs(hbase_view::hbaseImportMessage(result, table)), this);
}

void TfrmHBaseView::bSaveToJSONClick() {
  if (rudo::thrift::detail::trim(currentTable()).empty()) {
    messageError("Table name is not specified.", this);
    return;
  }
  pc->setCurrentWidget(tsView);
  if (!bHeaderExpander->isChecked()) bHeaderExpander->click();
  eJSONFile->clear();
  neJSONRows->setValue(0);
  eAddAttr->clear();
  lbAttrList->clear();
  hbase_view::THBaseAttributeList list = hbase_view::hbaseExportAttributes(*viewGrid);
  // The export reads the whole table: the list offers what every row holds,
  // not only the rows loaded here (a list left empty before any load stays so).
  // The table is read under the progress window, with Cancel, showing the
  // status of a wait on the server; a Cancel or a failure opens no pop-up.
  if (!list.empty()) {
    bool read = false;
    std::string error;
    {
      ProgressSession session(this, &frmMain());
      if (session.form()) session->setProperty(kProgressShowsWaitStatus, true);
      TransferProgress progress(session);
      try {
        read = hbase_view::addHBaseTableAttributes(*rawAPI, currentTable(), encoding, list, &progress);
      } catch (const std::exception& e) {
        // A Cancel during a wait on the server ends that wait with a failure:
        // it is the user's Cancel, not an error.
        if (!session.cancelled()) error = hbase_view::hbaseErrorMessage(e);
      }
    }
    if (!error.empty()) messageError(qs(error), this);
    if (!read) return;
  }
  for (const auto& [name, checked] : list) {
    auto* item = new QListWidgetItem(qs(name), lbAttrList);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  }
  showPopupBelow(popupSaveToJSON, bSaveToJSON, TPopupAlign::Left);
}

void TfrmHBaseView::bAddExpAttrClick() {
  hbase_view::THBaseAttributeList list;
  for (int i = 0; i < lbAttrList->count(); ++i) list.emplace_back(lbAttrList->item(i)->text().toStdString(), true);
  if (!hbase_view::addHBaseExportAttribute(list, eAddAttr->text().toStdString())) return;
  auto* item = new QListWidgetItem(qs(list.back().first), lbAttrList);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(Qt::Checked);
  lbAttrList->setCurrentItem(item);
}

void TfrmHBaseView::popupSaveToJSONButtonClick(int index) {
  if (index == 0) {
    popupSaveToJSON->hide();
    return;
  }
  const std::string path = rudo::thrift::detail::trim(eJSONFile->text().toStdString());
  if (path.empty()) {
    forms_detail::refusePopupInput(popupSaveToJSON, "JSON file is not specified,", this, eJSONFile);
    return;
  }
  hbase_view::THBaseExportOptions options;
  options.rows = neJSONRows->value();
  options.allAttributes = cbExportAllAttr->isChecked();
  for (int i = 0; i < lbAttrList->count(); ++i)
    options.attributes.emplace_back(lbAttrList->item(i)->text().toStdString(),
                                    lbAttrList->item(i)->checkState() == Qt::Checked);
  hbase_view::THBaseExportResult result;
  try {
    ProgressSession session(this, &frmMain());
    forms_detail::WaitCursor hourglass;
    TransferProgress progress(session);
    result = hbase_view::exportHBaseTable(*rawAPI, rudo::thrift::detail::trim(currentTable()), encoding, path,
                                          options, &progress);
  } catch (const std::exception& e) {
    tellExportNotEnded(hbase_view::hbaseErrorMessage(e), false, path, this);
    return;
  }
  if (tellExportNotEnded({}, result.cancelled, path, this)) return;
  popupSaveToJSON->hide();
}
