/*
 * Moves documents between collections, grids and JSON files for the MongoDB window, and wires its
 * grid export, copy and print commands. The constructor builds two popups, one for exporting a
 * collection and one for saving grid rows as a new collection, and connects menu entries to
 * commands by their captions. Opening a popup records what it is about, and its button handler
 * later works from that record, not from what the window shows by then. Each transfer runs inside
 * a progress session that ends before its outcome is told. The value editor uses the same grid
 * commands by passing in its own grid.
 */
#include "workspaces/mongodb/TMongoJsonCommands.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <climits>
#include <functional>
#include <map>

#include "access/bson/DocumentConversions.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoDB.h"
#include "platform/grid/GridModel.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/OpenCellEditors.h"
#include "shell/core/GridExport.h"
#include "shell/forms/FormPlacement.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/GridCommands.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/PopupKeys.h"
#include "shell/forms/ServerWait.h"
#include "shell/forms/TfrmJSON.h"
#include "shell/forms/TfrmMain.h"
#include "shell/forms/TfrmProgress.h"
#include "workspaces/mongodb/MongoAdminPages.h"
#include "workspaces/mongodb/TfrmMongoDBView.h"
#include "workspaces/mongodb/core/MongoDocumentGrid.h"
#include "workspaces/mongodb/core/MongoJsonTransfer.h"

using namespace mongo_admin_detail;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The progress window of a run, updated after every document.
struct RunProgress : IExportProgress {
  // Held by reference, so the session must be declared before this object and outlive it, as in
  // the blocks that run the transfers.
  ProgressSession& session;
  explicit RunProgress(ProgressSession& s) : session(s) {}
  // The two counts are ignored; the window shows just the percentage and the status text.
  bool exportProgress(int64_t, int64_t, int percent, const std::string& status) override {
    return session->showProgress(percent, q(status));
  }
};

TFileChoice jsonChoice(bool save) {
  TFileChoice choice;
  choice.save = save;
  choice.title = save ? "Save JSON File" : "Open JSON File";
  choice.filter = "JSON Files (*.jsn);;All Files (*.*)";
  choice.defaultSuffix = save ? "jsn" : "txt";
  return choice;
}

// Case is ignored: with "Orders" in the box, "orders" counts as listed and gets no second entry.
bool listed(const QComboBox* box, const QString& name) {
  for (int i = 0; i < box->count(); ++i)
    if (box->itemText(i).compare(name, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// The grid's columns and a copy of the values of its shown rows, in display
// order, as top-level rows: what a command that runs later writes, whatever
// the grid is reloaded with meanwhile.
std::unique_ptr<GridModel> shownRowsCopy(const GridModel& grid) {
  auto copy = std::make_unique<GridModel>();
  for (int c = 0; c < grid.columnCount(); ++c) copy->insertColumn(c, grid.column(c));
  copy->beginUpdate();
  for (const GridRow* row : shownGridRows(grid)) copy->assignValues(copy->addRow(), row);
  copy->endUpdate();
  return copy;
}

}  // namespace

// Being a child of the window makes this object its property and lets the window's own methods
// find it with findChild.
TMongoJsonCommands::TMongoJsonCommands(TfrmMongoDBView& window) : QObject(&window), w_(window) {
  setObjectName("mongoJsonCommands");
  auto* form = new QGridLayout;
  form->addWidget(new QLabel("File"), 0, 0);
  auto* fileRow = new QHBoxLayout;
  eJSONFile = new QLineEdit;
  eJSONFile->setObjectName("eJSONFile");
  // The path comes from the file chooser alone; typing is not possible.
  eJSONFile->setReadOnly(true);
  fileRow->addWidget(eJSONFile, 1);
  auto* browse = new QToolButton;
  browse->setText("...");
  fileRow->addWidget(browse);
  form->addLayout(fileRow, 0, 1);
  form->addWidget(new QLabel("Export Docs\n(0 - Export All)"), 1, 0);
  neJSONRows = new QSpinBox;
  neJSONRows->setObjectName("neJSONRows");
  // A spin box stops at 99 by default, which would cap the number of documents; 0 stands for all
  // of them.
  neJSONRows->setRange(0, INT_MAX);
  form->addWidget(neJSONRows, 1, 1);
  cbExportAllAttr = new QCheckBox("Export All Available Attributes");
  cbExportAllAttr->setObjectName("cbExportAllAttr");
  form->addWidget(cbExportAllAttr, 2, 1);
  form->addWidget(new QLabel("Export Only\nAttributes"), 3, 0);
  lbAttrList = new QListWidget;
  lbAttrList->setObjectName("lbAttrList");
  form->addWidget(lbAttrList, 3, 1);
  form->addWidget(new QLabel("Add Attribute"), 4, 0);
  auto* addRow = new QHBoxLayout;
  eAddAttr = new QLineEdit;
  eAddAttr->setObjectName("eAddAttr");
  addRow->addWidget(eAddAttr, 1);
  bAddExpAttr = pageTool(nullptr, addRow, QStyle::SP_FileDialogNewFolder, "bAddExpAttr", "Add attribute to list");
  form->addLayout(addRow, 4, 1);
  // The handler gets the button's number: 0 is Cancel and 1 is Export, so the order of these
  // captions matters.
  popupSaveToJSON = popupPanel(&w_, "popupSaveToJSON", "Export Collection Data To JSON File", form, {"Cancel", "Export"},
                          [this](int i) { popupSaveToJSONButtonClick(i); });
  popupSaveToJSON->resize(460, 360);
  forms_detail::setFieldAction(eAddAttr, bAddExpAttr);
  connect(browse, &QToolButton::clicked, this, &TMongoJsonCommands::eJSONFileButtonClick);
  connect(bAddExpAttr, &QToolButton::clicked, this, &TMongoJsonCommands::bAddExpAttrClick);

  auto* saveAs = new QVBoxLayout;
  saveAs->addWidget(new QLabel("Save Grid Data As New Collection"));
  eSaveAsColl = new QLineEdit;
  eSaveAsColl->setObjectName("eSaveAsColl");
  saveAs->addWidget(eSaveAsColl);
  popSaveAsNewColl = popupPanel(&w_, "popSaveAsNewColl", "Save Grid Data As New Collection", saveAs, {"Cancel", "Save"},
                           [this](int i) { popSaveAsNewCollButtonClick(i); });
  popSaveAsNewColl->resize(320, 110);

  w_.bSaveToJSON->setToolTip("Export collection data to JSON file");
  w_.bLoadFromJson->setToolTip("Import data from JSON file to current collection");
  w_.bExportGrid->setToolTip("Export data to file");
  w_.bExport->setToolTip("Export grid data");
  connect(w_.bSaveToJSON, &QPushButton::clicked, this, &TMongoJsonCommands::bSaveToJSONClick);
  connect(w_.bLoadFromJson, &QPushButton::clicked, this, &TMongoJsonCommands::bLoadFromJsonClick);

  // The grid commands, by the captions of the export menus.
  const auto gridTitle = [this] {
    // Worked out when a command runs, not when it is wired: the document page gives a title such
    // as "shop.orders", any other page the window's title.
    return w_.pc->currentWidget() == w_.tsView
               ? q(selectedDatabase(w_) + "." + selectedCollection(w_))
               : w_.windowTitle();
  };
  // The captions are the keys, so renaming a menu entry means renaming it here too. The commands
  // look up the active grid when they run, which lets one entry serve both grids.
  const std::map<QString, std::function<void()>> commands = {
      {"Text", [=, this] { exportGridFile(&w_, activeGrid(), TGridFileFormat::Text, gridTitle(), true); }},
      {"Excel", [=, this] { exportGridFile(&w_, activeGrid(), TGridFileFormat::Excel, gridTitle(), true); }},
      {"HTML", [=, this] { exportGridFile(&w_, activeGrid(), TGridFileFormat::Html, gridTitle(), true); }},
      {"XML", [=, this] { exportGridFile(&w_, activeGrid(), TGridFileFormat::Xml, gridTitle(), true); }},
      {"PDF", [=, this] { exportGridFile(&w_, activeGrid(), TGridFileFormat::Pdf, gridTitle(), true); }},
      {"JSON", [this] { JSON1Click(); }},
      {"As New Collection", [this] { AsNewCollection1Click(); }},
      {"Copy Selected", [this] { copyGridRows(activeGrid(), activeGrid().selectedRows()); }},
      {"Copy All", [this] { copyGridRows(activeGrid(), shownGridRows(activeGrid())); }},
      {"Print", [=, this] { printGrid(&w_, activeGrid(), gridTitle()); }},
      {"Print Preview", [=, this] { previewGrid(&w_, activeGrid(), gridTitle()); }},
      {"Export Data To JSON File", [this] { w_.bSaveToJSON->click(); }},
      {"Import Data From JSON File", [this] { w_.bLoadFromJson->click(); }},
  };
  // Entries whose caption is not in the map, separators among them, are passed over silently. Each
  // connection keeps its own copy of the command, because the map is gone once the constructor
  // ends.
  const auto wire = [&](const QList<QAction*>& actions) {
    for (QAction* a : actions)
      if (auto it = commands.find(a->text()); it != commands.end())
        connect(a, &QAction::triggered, this, [this, command = it->second] {
          // Text typed into a cell whose editor is still open is part of the
          // rows exported, copied or printed.
          commitOpenCellEditors(&w_);
          command();
        });
  };
  // The entries have to be added before wire goes over this menu below, or they would stay
  // unconnected.
  w_.popExport->addAction("As New Collection")->setProperty("imageIndex", 53);
  w_.popExport->addSeparator();
  const std::pair<const char*, int> gridCommands[] = {
      {"Copy Selected", 66}, {"Copy All", 11}, {"Print", 55}, {"Print Preview", 56}};
  for (const auto& [caption, image] : gridCommands) w_.popExport->addAction(caption)->setProperty("imageIndex", image);
  w_.popExport->addSeparator();
  // The JSON view of the active page (the Action menu's entry is wired with the editing).
  QAction* viewJson = w_.popExport->addAction("View as JSON Document");
  viewJson->setProperty("imageIndex", 19);
  // Connected by hand because its caption is not in the map. The page is looked up at the click,
  // so the entry follows the user from one page to the other.
  connect(viewJson, &QAction::triggered, this,
          [this] { (w_.pc->currentWidget() == w_.tsView ? w_.bJSONView : w_.bJSONView1)->click(); });
  wire(w_.popExport->actions());
  wire(w_.actionCommands);
  if (QAction* exportGrid = windowAction(w_, "Export Grid Data"); exportGrid && exportGrid->menu())
    wire(exportGrid->menu()->actions());
  // The export menu is the grids' right-click menu (unless a grid has one already).
  for (GridView* view : {w_.tlView, w_.tlQuery}) {
    if (view->contextMenuPolicy() != Qt::DefaultContextMenu) continue;
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& at) {
      // A scroll area reports the position in its viewport's coordinates, so the viewport has to
      // map it; the view itself would be off by its header and frame.
      w_.popExport->popup(view->viewport()->mapToGlobal(at));
    });
  }
  // Here at() raises if the caption is missing from the map, where wire would just skip it.
  connect(w_.bCopySelected, &QToolButton::clicked, this, commands.at("Copy Selected"));
  connect(w_.bPrint, &QToolButton::clicked, this, commands.at("Print"));
}

// Any page other than the document page answers with the query grid. The reference is to the live
// grid, so a command that runs later needs a copy of the rows.
const GridModel& TMongoJsonCommands::activeGrid() const {
  return w_.pc->currentWidget() == w_.tsView ? *w_.gridView : *w_.gridQuery;
}

// ---- Collection export ----

void TMongoJsonCommands::bSaveToJSONClick() {
  // A second click while the popup is open keeps what the user has entered; everything below would
  // reset it.
  if (popupSaveToJSON->isVisible()) return;
  if (detail::trimText(w_.cbMongoCollection->currentText().toStdString()).empty()) {
    messageError("Collection name is not specified.", &w_);
    return;
  }
  // Recorded now, since the window's boxes may show another collection by the time Export is
  // pressed.
  exportDatabase_ = w_.cbMongoDB->currentText().toStdString();
  exportCollection_ = w_.cbMongoCollection->currentText().toStdString();
  w_.pc->setCurrentWidget(w_.tsView);
  // Comes before the visible columns are read below, so the attribute list is taken with the
  // header expanded.
  if (!w_.bExpandHeader->isChecked()) w_.bExpandHeader->setChecked(true);
  eJSONFile->clear();
  neJSONRows->setValue(0);
  eAddAttr->clear();
  lbAttrList->clear();
  // The list starts with every visible column ticked. The file, the limit and the list begin
  // afresh at each opening, while the "all attributes" box keeps its last state.
  for (int column : w_.gridView->visibleColumns()) {
    auto* item = new QListWidgetItem(q(w_.gridView->columnCaption(column)), lbAttrList);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
  }
  showPopupBelow(popupSaveToJSON, w_.bSaveToJSON);
}

void TMongoJsonCommands::eJSONFileButtonClick() {
  const QString path = JsonFormHooks::chooseFile(&w_, jsonChoice(true));
  // Cancelling the chooser gives an empty path and leaves the file chosen before.
  if (!path.isEmpty()) eJSONFile->setText(path);
}

void TMongoJsonCommands::bAddExpAttrClick() {
  const QString name = eAddAttr->text().trimmed();
  if (name.isEmpty()) return;
  // The comparison is exact, so "Name" can stand beside "name". A name already listed is left as
  // it is and is not ticked again if the user had unticked it.
  for (int i = 0; i < lbAttrList->count(); ++i)
    if (lbAttrList->item(i)->text() == name) return;
  auto* item = new QListWidgetItem(name, lbAttrList);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(Qt::Checked);
  lbAttrList->setCurrentItem(item);
}

void TMongoJsonCommands::popupSaveToJSONButtonClick(int index) {
  if (index != 1) {
    popupSaveToJSON->hide();
    return;
  }
  // The names recorded when the popup opened, not the present text of the window's boxes.
  const std::string& database = exportDatabase_;
  const std::string& collection = exportCollection_;
  if (std::string refusal = mongoExportRefusal(database, collection, eJSONFile->text().toStdString());
      !refusal.empty()) {
    // The popup stays open after a refusal, so the input can be corrected and Export pressed
    // again.
    forms_detail::refusePopupInput(popupSaveToJSON, q(refusal), &w_);
    return;
  }
  TMongoExportOptions options;
  options.path = eJSONFile->text().toStdString();
  options.limit = neJSONRows->value();
  options.allAttributes = cbExportAllAttr->isChecked();
  // Unticked attributes are passed on too, marked false: with "name" ticked and "age" not, the
  // options hold ("name", true) and ("age", false).
  for (int i = 0; i < lbAttrList->count(); ++i)
    options.attributes.emplace_back(lbAttrList->item(i)->text().toStdString(),
                                    lbAttrList->item(i)->checkState() == Qt::Checked);
  bool empty = false;
  TMongoTransferResult result;
  {
    // The session ends with this block, so the progress window is finished before any message is
    // shown.
    ProgressSession session(&w_, &w_.frmMain());
    RunProgress progress(session);
    result = exportMongoCollection(*w_.MongoDb->getDB(database), collection, options, &progress, &empty);
  }
  if (empty) {
    showMessage(TMessageKind::Information, q(mongoNothingToExportText(database, collection)), &w_);
    return;
  }
  // Told before the outcome, so documents left out are reported even when the export then failed
  // or was cancelled.
  if (!result.skipped.empty())
    showMessage(TMessageKind::Information, q(mongoSkippedDocumentsMessage(result.skipped)), &w_);
  // An export that did not end leaves the popup open with its settings for another try; only a
  // finished one closes it.
  if (tellExportNotEnded(result.error, result.cancelled, options.path, &w_)) return;
  popupSaveToJSON->hide();
}

// ---- Import ----

void TMongoJsonCommands::bLoadFromJsonClick() {
  // Without a selected database there is nothing to import into, and the click is ignored without
  // a message.
  if (w_.cbMongoDB->currentIndex() < 0) return;
  const std::string collection = selectedCollection(w_);
  if (std::string refusal = mongoImportRefusal(collection); !refusal.empty()) {
    messageError(q(refusal), &w_);
    return;
  }
  if (!showMessage(TMessageKind::Question, q("Are you sure to import data to the collection " + collection + " ?"),
                   &w_))
    return;
  const QString path = JsonFormHooks::chooseFile(&w_, jsonChoice(false));
  if (path.isEmpty()) return;
  TMongoTransferResult result;
  {
    ProgressSession session(&w_, &w_.frmMain());
    RunProgress progress(session);
    // A write whose wait the user cancelled is read back, waiting again
    // with its own progress and Cancel.
    result = importMongoJsonFile(*w_.MongoDb->getDB(selectedDatabase(w_)), collection, path.toStdString(),
                                 &progress, [this] { resumeServerWaits(&w_); });
  }
  // An error does not rule out the summary: an import that failed after it had started shows both,
  // one that failed before starting shows just the error.
  if (!result.error.empty()) messageError(q(result.error), &w_);
  if (!result.started) return;
  showMessage(TMessageKind::Information, q(mongoImportSummary(result, collection)), &w_);
  // The import may have made the collection, so a name new to the box is added, selected and
  // opened through the window's own change handler. For a name already listed the window is left
  // as it is.
  if (!listed(w_.cbMongoCollection, q(collection))) {
    w_.cbMongoCollection->addItem(q(collection));
    w_.cbMongoCollection->setCurrentIndex(w_.cbMongoCollection->count() - 1);
    w_.cbMongoCollectionChange(w_.cbMongoCollection);
  }
}

// ---- Grid rows ----

void TMongoJsonCommands::JSON1Click(const GridModel* editorGrid) {
  const GridModel& grid = editorGrid ? *editorGrid : activeGrid();
  // Checked before the file chooser opens, so a grid without shown rows asks the user nothing.
  if (shownGridRows(grid).empty()) return;
  const QString path = JsonFormHooks::chooseFile(&w_, jsonChoice(true));
  if (path.isEmpty()) return;
  // The question concerns the window's own grids; for the value editor's grid the first test
  // already settles it as false and no question appears.
  const bool keepId =
      !editorGrid && showMessage(TMessageKind::Question, "Would you like to save _ID attribute?", &w_);
  TGridJsonExportResult result;
  {
    ProgressSession session(&w_, &w_.frmMain());
    RunProgress progress(session);
    result = exportMongoGridJson(grid, path.toStdString(), keepId, &progress);
  }
  tellExportNotEnded(result.error, result.cancelled, path.toStdString(), &w_);
}

void TMongoJsonCommands::AsNewCollection1Click() {
  // While the popup is open, a second call must not replace the rows it was opened for.
  if (popSaveAsNewColl->isVisible() || shownGridRows(activeGrid()).empty()) return;
  saveAsDatabase_ = selectedDatabase(w_);
  // The grid may be reloaded before Save is pressed, so the rows are copied now, together with the
  // database name above.
  saveAsRows_ = shownRowsCopy(activeGrid());
  eSaveAsColl->clear();
  showPopupBelow(popSaveAsNewColl, w_.bExport);
}

// Handles the popup's buttons, for the window's rows or for a grid passed by the value editor. The
// result tells whether the request is over: false after Cancel or a refused name, true otherwise,
// even if there were no rows or the save failed.
bool TMongoJsonCommands::popSaveAsNewCollButtonClick(int index, const GridModel* editorGrid) {
  if (index == 0) {
    popSaveAsNewColl->hide();
    return false;
  }
  const std::string name = detail::trimText(eSaveAsColl->text().toStdString());
  // The value editor's call does not go through AsNewCollection1Click, so nothing was recorded for
  // it and the selected database is used.
  const std::string database = editorGrid ? selectedDatabase(w_) : saveAsDatabase_;
  if (std::string refusal = mongoSaveAsCollectionRefusal(database, name); !refusal.empty()) {
    forms_detail::refusePopupInput(popSaveAsNewColl, q(refusal), &w_);
    return false;
  }
  popSaveAsNewColl->hide();
  // The popup is hidden by now, so it could be opened again and saveAsRows_ replaced; sharing the
  // pointer keeps these rows alive until the method returns.
  const std::shared_ptr<const GridModel> rows = saveAsRows_;  // kept while the save runs
  if (!editorGrid && !rows) return true;
  const GridModel& grid = editorGrid ? *editorGrid : *rows;
  if (shownGridRows(grid).empty()) return true;
  const bool keepId =
      !editorGrid && showMessage(TMessageKind::Question, "Would you like to save _ID attribute?", &w_);
  TMongoTransferResult result;
  {
    ProgressSession session(&w_, &w_.frmMain());
    RunProgress progress(session);
    // A write whose wait the user cancelled is read back, waiting again
    // with its own progress and Cancel.
    result = saveMongoGridAsCollection(grid, *w_.MongoDb->getDB(database)->GetCollection(name), keepId,
                                       &progress, [this] { resumeServerWaits(&w_); });
  }
  // After an error the collection list is left unchanged and no summary is shown.
  if (!result.error.empty()) {
    messageError(q(result.error), &w_);
    return true;
  }
  // The collection list is the selected database's. A save cancelled at
  // its first document, which was not read back as saved, may have made no
  // collection.
  if (selectedDatabase(w_) == database && !listed(w_.cbMongoCollection, q(name)) &&
      (result.count > 0 || !result.cancelledInWait))
    w_.cbMongoCollection->addItem(q(name));
  showMessage(TMessageKind::Information, q(mongoSaveAsCollectionSummary(result, name)), &w_);
  return true;
}

// ---- The value editor's grid ----

void TfrmMongoDBView::JSON1Click(TfrmJSON& sender) {
  // Passing the editor's grid makes the command skip the _ID question. If the window has no
  // commands object, nothing happens.
  if (auto* commands = findChild<TMongoJsonCommands*>()) commands->JSON1Click(sender.tlJson);
}

bool TfrmMongoDBView::popSaveAsNewCollButtonClick(TfrmJSON& sender, const std::string& collectionName,
                                                  int buttonIndex) {
  auto* commands = findChild<TMongoJsonCommands*>();
  if (!commands) return false;
  // The name travels through the popup's own field, because the handler reads it from there; it
  // has to be set before the call.
  commands->eSaveAsColl->setText(QString::fromStdString(collectionName));
  return commands->popSaveAsNewCollButtonClick(buttonIndex, sender.tlJson);
}
