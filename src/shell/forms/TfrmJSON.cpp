#include "shell/forms/TfrmJSON.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <atomic>
#include <memory>
#include <utility>

#include "access/bson/StoredJsonText.h"
#include "platform/grid/GridModel.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/OpenCellEditors.h"
#include "shell/core/CellTyping.h"
#include "shell/core/GridExport.h"
#include "shell/core/JSONText.h"
#include "shell/core/JsonTree.h"
#include "shell/core/Settings.h"
#include "shell/forms/ButtonCaptions.h"
#include "shell/forms/FormPlacement.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/GridCommands.h"
#include "shell/forms/JsonEditorParent.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/PopupKeys.h"
#include "shell/forms/ServerWait.h"
#include "shell/forms/SqlConvertEditor.h"
#include "shell/forms/TValuePanel.h"
#include "shell/forms/TextPageDocument.h"
#include "shell/forms/TfrmViewJSON.h"
#include "shell/forms/ValueColumnDelegate.h"

using forms_detail::toolButton;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

const char* const kReadingJsonText = "Reading the JSON value...";
const char* const kPreparingJsonText = "Preparing the JSON value...";
const char* const kFillingGridText = "Filling the grid...";
const char* const kReadingGridText = "Reading the grid...";

// The database windows whose JSON export takes the editor's grid.
bool hasJsonExport(const std::string& cls) {
  return cls == "TfrmMongoDBView" || cls == "TfrmCassView" || cls == "TfrmHBaseView" ||
         cls == "TfrmCouchDBView" || cls == "TfrmCouchBaseView";
}

// A small pop-up with one edit and the buttons "Cancel" and the given one
// (bottom right, in that order).
QDialog* makePopup(QWidget* owner, const QString& title, const QString& label, QLineEdit*& edit,
                   const QString& second, std::function<void(int)> clicked) {
  auto* pop = new QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  pop->setWindowTitle(title);
  auto* layout = new QVBoxLayout(pop);
  layout->addWidget(new QLabel(label));
  edit = new QLineEdit;
  layout->addWidget(edit);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton("Cancel");
  auto* ok = new QPushButton(second);
  ok->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  layout->addLayout(buttons);
  QObject::connect(cancel, &QPushButton::clicked, pop, [clicked] { clicked(0); });
  QObject::connect(ok, &QPushButton::clicked, pop, [clicked] { clicked(1); });
  forms_detail::setPopupAction(pop, ok);
  return pop;
}

}  // namespace

TfrmJSON::TfrmJSON(QWidget* owner) : QDialog(owner) {
  setObjectName("frmJSON");
  setWindowTitle("Edit JSON");
  resize(sizeOnScreen(*this, QSize(760, 520)));
  auto* layout = new QVBoxLayout(this);

  tbGrid = new QWidget(this);
  auto* bar = new QHBoxLayout(tbGrid);
  bar->setContentsMargins(0, 0, 0, 0);
  bAddDocument = toolButton(tbGrid, QStyle::SP_FileIcon, "Add document");
  bDeleteDocument = toolButton(tbGrid, QStyle::SP_DialogDiscardButton, "Delete document");
  bClearCell = toolButton(tbGrid, QStyle::SP_DialogResetButton, "Clear data in selected cell");
  bAddAttribute = toolButton(tbGrid, QStyle::SP_FileDialogNewFolder, "Add document attribute");
  bAddAsJson = toolButton(tbGrid, QStyle::SP_FileDialogStart, "Add as JSON document");
  bViewAsJson = toolButton(tbGrid, QStyle::SP_FileDialogContentsView, "JSON Document Text/Tree View");
  auto* bFirst = toolButton(tbGrid, QStyle::SP_MediaSkipBackward, "First document");
  auto* bPrevPage = toolButton(tbGrid, QStyle::SP_MediaSeekBackward, "Go to previous page");
  auto* bNextPage = toolButton(tbGrid, QStyle::SP_MediaSeekForward, "Go to next page");
  auto* bLast = toolButton(tbGrid, QStyle::SP_MediaSkipForward, "Last document");
  auto* bCopySelected = toolButton(tbGrid, QStyle::SP_FileLinkIcon, "Copy selected");
  auto* bCopyAll = toolButton(tbGrid, QStyle::SP_DirLinkIcon, "Copy all");
  auto* bPrint = toolButton(tbGrid, QStyle::SP_ComputerIcon, "Print grid");
  auto* bPreview = toolButton(tbGrid, QStyle::SP_DesktopIcon, "Print preview");
  bExport = toolButton(tbGrid, QStyle::SP_DialogSaveButton, "Export grid data");
  for (QToolButton* b : {bAddDocument, bDeleteDocument, bClearCell, bAddAttribute, bAddAsJson, bViewAsJson, bFirst,
                         bPrevPage, bNextPage, bLast, bCopySelected, bCopyAll, bPrint, bPreview, bExport})
    bar->addWidget(b);
  bar->addStretch(1);
  layout->addWidget(tbGrid);

  pmExport = new QMenu(this);
  QAction* miText = pmExport->addAction("Text");
  QAction* miExcel = pmExport->addAction("Excel");
  QAction* miHtml = pmExport->addAction("HTML");
  QAction* miXml = pmExport->addAction("XML");
  QAction* miPdf = pmExport->addAction("PDF");
  miExportJson = pmExport->addAction("JSON");
  miAsNewCollection = pmExport->addAction("As New Collection");
  miAsNewCollection->setVisible(false);
  bExport->setMenu(pmExport);
  bExport->setPopupMode(QToolButton::InstantPopup);

  tlJson = new GridModel(this);
  tlJsonView = new GridView;
  tlJsonView->setObjectName("tlJson");
  tlJsonView->setGridModel(tlJson);
  tlJsonView->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed |
                              QAbstractItemView::SelectedClicked);
  tlJsonView->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(tlJsonView, 1);
  tlJsonView->setRowAutoHeight(rowAutoHeight);
  tlJsonView->setColumnAutoWidth(colAutoWidth);

  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  layout->addWidget(box);

  panelBlob = new TValuePanel(TValuePanelKind::Editor, this);
  panelBlob->onEditJson = [this](TValuePanel& panel) {
    editPanelJson(panel, frmParent, frmParentClass, tlJsonView->rowAutoHeight(), tlJsonView->columnAutoWidth());
  };
  tlJsonView->setItemDelegate(new ValueColumnDelegate(
      panelBlob, tlJsonView, [](int) { return true; }, {true, true}));

  popAddAttribute = makePopup(this, "Add Document Attribute", "Attribute Name", eAttributeName, "Create",
                              [this](int i) { popAddAttributeButtonClick(i); });
  popSaveAsNewColl = makePopup(this, "Save Grid Data As New Collection", "Collection Name", eSaveAsColl, "Save",
                               [this](int i) { popSaveAsNewCollButtonClick(i); });
  popAddAttribute->setObjectName("popAddAttribute");
  popSaveAsNewColl->setObjectName("popSaveAsNewColl");

  auto* pmGrid = new QMenu(this);
  connect(pmGrid->addAction("View as JSON Document"), &QAction::triggered, this, [this] { viewAsJsonDocument(false); });
  connect(pmGrid->addAction("Copy Selected"), &QAction::triggered, this, &TfrmJSON::copySelectedClick);
  connect(pmGrid->addAction("Copy All"), &QAction::triggered, this, &TfrmJSON::copyAllClick);
  connect(pmGrid->addAction("Print"), &QAction::triggered, this, &TfrmJSON::printClick);
  connect(pmGrid->addAction("Print Preview"), &QAction::triggered, this, &TfrmJSON::printPreviewClick);
  pmGrid->addMenu(pmExport)->setText("Export grid data");
  connect(tlJsonView, &QWidget::customContextMenuRequested, this,
          [this, pmGrid](const QPoint& at) { pmGrid->exec(tlJsonView->viewport()->mapToGlobal(at)); });

  connect(box, &QDialogButtonBox::accepted, this, &TfrmJSON::bOKClick);
  connect(box, &QDialogButtonBox::rejected, this, &TfrmJSON::bCancelClick);
  connect(bAddDocument, &QToolButton::clicked, this, &TfrmJSON::bAddDocumentClick);
  connect(bDeleteDocument, &QToolButton::clicked, this, &TfrmJSON::bDeleteDocumentClick);
  connect(bClearCell, &QToolButton::clicked, this, &TfrmJSON::bClearCellClick);
  connect(bAddAttribute, &QToolButton::clicked, this, &TfrmJSON::bAddAttributeClick);
  connect(bAddAsJson, &QToolButton::clicked, this, [this] { viewAsJsonDocument(true); });
  connect(bViewAsJson, &QToolButton::clicked, this, [this] { viewAsJsonDocument(false); });
  connect(tlJsonView, &QAbstractItemView::doubleClicked, this, [this] { viewAsJsonDocument(false); });
  connect(bFirst, &QToolButton::clicked, this, &TfrmJSON::bFirstClick);
  connect(bPrevPage, &QToolButton::clicked, this, &TfrmJSON::bPrevPageClick);
  connect(bNextPage, &QToolButton::clicked, this, &TfrmJSON::bNextPageClick);
  connect(bLast, &QToolButton::clicked, this, &TfrmJSON::bLastClick);
  connect(bCopySelected, &QToolButton::clicked, this, &TfrmJSON::copySelectedClick);
  connect(bCopyAll, &QToolButton::clicked, this, &TfrmJSON::copyAllClick);
  connect(bPrint, &QToolButton::clicked, this, &TfrmJSON::printClick);
  connect(bPreview, &QToolButton::clicked, this, &TfrmJSON::printPreviewClick);
  connect(miText, &QAction::triggered, this, &TfrmJSON::exportTextClick);
  connect(miExcel, &QAction::triggered, this, &TfrmJSON::exportExcelClick);
  connect(miHtml, &QAction::triggered, this, &TfrmJSON::exportHtmlClick);
  connect(miXml, &QAction::triggered, this, &TfrmJSON::exportXmlClick);
  connect(miPdf, &QAction::triggered, this, &TfrmJSON::exportPdfClick);
  connect(miExportJson, &QAction::triggered, this, &TfrmJSON::exportJsonClick);
  connect(miAsNewCollection, &QAction::triggered, this, &TfrmJSON::asNewCollectionClick);

  auto changed = [this] {
    if (!FLoading) FModified = true;
  };
  connect(tlJson, &QAbstractItemModel::dataChanged, this, changed);
  connect(tlJson, &QAbstractItemModel::rowsInserted, this, changed);
  connect(tlJson, &QAbstractItemModel::rowsRemoved, this, changed);
  connect(tlJson, &QAbstractItemModel::columnsInserted, this, changed);
  connect(tlJson, &QAbstractItemModel::columnsRemoved, this, changed);
  connect(tlJson, &QAbstractItemModel::modelReset, this, changed);

  clearButtonCaptions(this);
  restoreFormPlacement(*this, "editJson");
}

TfrmJSON::~TfrmJSON() = default;

void TfrmJSON::loadJson(const nlohmann::ordered_json& value) {
  const bool base = &value == &jsonBase;
  FLoading = true;
  const TJsonGridShape shape = loadJsonGrid(*tlJson, value, base, &FGiven, FJsonForm);
  FLoading = false;
  if (base) {
    FShape = shape;
    FModified = false;
  } else {
    FModified = true;
  }
  if (shape.plainValues) bAddAttribute->setEnabled(false);
}

void TfrmJSON::takeJsonGrid(GridModel& made, const TJsonGridShape& shape, TJsonGridGiven&& given) {
  FLoading = true;
  tlJson->beginUpdate();
  tlJson->clearRows();
  tlJson->clearColumns();
  for (int c = 0; c < made.columnCount(); ++c) tlJson->insertColumn(c, made.column(c));
  tlJson->takeRowsOf(made);
  tlJson->endUpdate();
  FLoading = false;
  FGiven = std::move(given);
  FShape = shape;
  FModified = false;
  if (shape.plainValues) bAddAttribute->setEnabled(false);
}

void TfrmJSON::setNumbersByText(bool byText) {
  FNumbersByText = byText;
  panelBlob->numbersByText = byText;
}

void TfrmJSON::setJsonForm(const TJsonTextForm& form) {
  FJsonForm = form;
  panelBlob->jsonForm = form;
}

void TfrmJSON::setCommandBarEnabled(bool enabled) { tbGrid->setEnabled(enabled); }

bool TfrmJSON::commandBarEnabled() const { return tbGrid->isEnabled(); }

bool TfrmJSON::editPanelJson(TValuePanel& panel, QWidget* parentWindow, const std::string& parentClass,
                             bool rowAuto, bool colAuto) {
  // An empty panel (a value cleared, a cell without one) starts the editor
  // at an empty object; the panel itself stays empty until an OK with a
  // change replaces its text, so Cancel leaves a cleared value cleared.
  const QString given = panel.text().isEmpty() ? QStringLiteral("{}") : panel.text();
  // Reading a large text, making the edited value's text and laying it out
  // take a moment per megabyte: that runs off the user-interface thread, on
  // copies, as the panel's other steps on a large value do, with progress
  // and Cancel after a moment. Cancel leaves the panel and its cell as they
  // were. The editor's grid, its rows, columns and the values they were
  // given, is made there too, on a model of its own that the editor then
  // takes over; only that hand-over touches the editor's widgets.
  auto source = std::make_shared<const std::string>(given.trimmed().toStdString());
  const bool large = TValuePanel::isLargeValue(source->size());
  auto run = [&panel, large](const char* status, const std::function<void()>& work) {
    if (large) return panel.runLargeStep(status, work);
    work();
    return true;
  };
  // The value as given, and the editor's copy of it. The text is read with
  // every number the model cannot hold exactly kept as its text (an integer
  // beyond 64 bits, a long fraction, an exponent beyond a double's range):
  // the members the user leaves alone are written back with their digits.
  // The window's own rule for numbers the user types stays the editor's.
  struct TRead {
    std::optional<nlohmann::ordered_json> given;
    nlohmann::ordered_json edited;
  };
  auto read = std::make_shared<TRead>();
  // The window's own reading and writing of its text, when it has them.
  const TJsonTextForm form = panel.jsonForm;
  if (!run(kReadingJsonText, [read, source, form] {
        read->given = form.parse(*source, true);
        if (read->given) read->edited = *read->given;
      }))
    return false;
  source.reset();
  if (!read->given) {
    messageError("Invalid JSON document.", &panel);
    return false;
  }
  TfrmJSON editor(&panel);
  editor.FLargeValue = large;
  editor.setNumbersByText(panel.numbersByText);
  editor.setJsonForm(form);
  editor.frmParent = parentWindow;
  editor.frmParentClass = parentClass;
  if (!large) {
    editor.jsonBase = std::move(read->edited);
    editor.loadJson(editor.jsonBase);
  } else {
    struct TFilled {
      std::unique_ptr<GridModel> grid;
      TJsonGridShape shape;
      TJsonGridGiven given;
    };
    auto filled = std::make_shared<TFilled>();
    if (!panel.runLargeStep(kFillingGridText, [filled, read, form] {
          auto grid = std::make_unique<GridModel>();
          filled->shape = loadJsonGrid(*grid, read->edited, true, &filled->given, form);
          // Bound to no thread: this one takes it over (or whichever thread
          // drops it deletes it).
          grid->moveToThread(nullptr);
          filled->grid = std::move(grid);
        }))
      return false;
    filled->grid->moveToThread(editor.thread());
    editor.jsonBase = std::move(read->edited);
    editor.takeJsonGrid(*filled->grid, filled->shape, std::move(filled->given));
  }
  editor.tlJsonView->setRowAutoHeight(rowAuto);
  editor.tlJsonView->setColumnAutoWidth(colAuto);
  if (editor.exec() != QDialog::Accepted) return false;
  // The value decides, not its layout: a value the editor gives back as it
  // was given (the panel's text may be laid out otherwise, a database
  // window's own readable form) leaves the panel and its cell untouched.
  // Both sides are written by one writer, so a number's type and letter
  // case count.
  struct TMade {
    bool replace = false;
    QString text;
    std::unique_ptr<QTextDocument> page;  // a large text's
  };
  auto made = std::make_shared<TMade>();
  // The value is laid out anew between what stood before and after it in
  // the panel (blank lines, a last line break), which stays as it was.
  auto write = [made, read, large, form,
                edited = std::make_shared<const nlohmann::ordered_json>(std::move(editor.jsonBase)),
                shown = given, keeps = panel.keepsStoredText, look = TTextPageLook(*panel.memoBlob),
                ends = pageTextEnds(*panel.memoBlob->document())] {
    const std::string before = form.text(*read->given);
    const std::string after = form.text(*edited);
    if (after == before) return;
    QString text = ends.before + jsonPageText(after) + ends.after;
    if (keeps)
      if (const auto kept = rewriteJsonText(shown.toStdString(), *edited, true))
        text = QString::fromStdString(*kept);
    if (text.trimmed() == shown.trimmed()) return;
    made->replace = true;
    if (large)
      made->page = look.make(text);
    else
      made->text = std::move(text);
  };
  if (!run(kPreparingJsonText, write) || !made->replace) return false;
  if (made->page)
    panel.replaceText(std::move(made->page));
  else
    panel.replaceText(made->text);
  return true;
}

void TfrmJSON::commitPendingEdit() {
  const QModelIndex current = tlJsonView->currentIndex();
  if (QWidget* editor = current.isValid() ? tlJsonView->indexWidget(current) : nullptr) {
    QMetaObject::invokeMethod(tlJsonView, "commitData", Q_ARG(QWidget*, editor));
    QMetaObject::invokeMethod(tlJsonView, "closeEditor", Q_ARG(QWidget*, editor),
                              Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
  }
}

GridModel& TfrmJSON::typedGrid() {
  commitOpenCellEditors(tlJsonView);
  return *tlJson;
}

void TfrmJSON::bOKClick() {
  commitPendingEdit();
  if (FModified && !FLargeValue) {
    jsonBase = jsonGridValue(*tlJson, FShape, FNumbersByText, &FGiven, nullptr, FJsonForm);
  } else if (FModified) {
    // The grid of a large value takes a moment per megabyte to read back:
    // that runs off the user-interface thread while the editor, disabled,
    // cannot change it, with progress and Cancel after a moment. Cancel
    // stops the reading before the wait ends; the editor stays open as it
    // was, jsonBase untouched.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto value = std::make_shared<nlohmann::ordered_json>();
    const GridModel* grid = tlJson;
    const TJsonGridGiven* given = &FGiven;
    if (!waitForServer(
            this, kReadingGridText,
            [value, grid, given, stop, shape = FShape, byText = FNumbersByText, form = FJsonForm] {
              *value = jsonGridValue(*grid, shape, byText, given, stop.get(), form);
            },
            [stop] { *stop = true; }))
      return;
    jsonBase = std::move(*value);
  }
  accept();
}

void TfrmJSON::bCancelClick() { reject(); }

void TfrmJSON::showEvent(QShowEvent* event) {
  miAsNewCollection->setVisible(frmParentClass == "TfrmMongoDBView");
  QDialog::showEvent(event);
}

void TfrmJSON::done(int result) {
  saveFormPlacement(*this, "editJson");
  QDialog::done(result);
}

bool TfrmJSON::hasRows() const { return tlJson->rowCount() > 0; }

void TfrmJSON::focusRow(GridRow* row, int column) {
  if (!row) return;
  tlJson->setFocusedRow(row);
  const QModelIndex at = tlJson->indexOf(row, column < 0 ? std::max(0, tlJsonView->currentIndex().column()) : column);
  if (at.isValid()) {
    tlJsonView->selectionModel()->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
    tlJsonView->scrollTo(at);
  }
}

void TfrmJSON::bAddDocumentClick() {
  if (tlJson->columnCount() == 0) return;
  focusRow(tlJson->addRow());
}

void TfrmJSON::bDeleteDocumentClick() {
  const std::vector<GridRow*> rows = tlJson->selectedRows();
  tlJson->setFocusedRow(nullptr);
  tlJson->beginUpdate();
  // A row that goes takes what it was given with it (its address may be
  // that of a row added later).
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    FGiven.forget(*it);
    tlJson->freeRow(*it);
  }
  tlJson->endUpdate();
}

void TfrmJSON::bClearCellClick() {
  const QModelIndex current = tlJsonView->currentIndex();
  if (!current.isValid()) return;
  tlJson->setData(current, QVariant::fromValue(Variant::Null()), GridModel::CellValueRole);
  const QModelIndex last = tlJson->index(current.row(), tlJson->columnCount() - 1, current.parent());
  tlJsonView->selectionModel()->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
  tlJsonView->viewport()->update();
}

void TfrmJSON::bAddAttributeClick() {
  if (FShape.plainValues) return;
  eAttributeName->clear();
  placePopupBelow(popAddAttribute, bAddAttribute, TPopupAlign::Left);
  popAddAttribute->exec();
}

void TfrmJSON::popAddAttributeButtonClick(int index) {
  if (index == 0) {
    popAddAttribute->reject();
    return;
  }
  const std::string name = eAttributeName->text().toStdString();
  const std::string error = newAttributeError(*tlJson, name);
  if (!error.empty()) {
    forms_detail::refusePopupInput(popAddAttribute, qs(error), popAddAttribute);
    return;
  }
  addAttributeColumn(*tlJson, name);
  popAddAttribute->accept();
}

void TfrmJSON::viewAsJsonDocument(bool add) {
  // The document of a row, built alike for the row viewed first and for
  // those the viewer's "Previous document" and "Next document" reach.
  const auto rowDocument = [byText = FNumbersByText](const GridModel& grid, const GridRow& row) {
    return jsonDocumentOfRow(grid, &row, true, byText);
  };
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  GridRow* viewed = nullptr;
  if (!add) {
    viewed = tlJson->focusedRow();
    if (!viewed || tlJson->visibleColumns().empty()) return;
    document = rowDocument(typedGrid(), *viewed);
  }
  const bool editable = commandBarEnabled();
  TfrmViewJSON viewer(this);
  viewer.numbersByText = FNumbersByText;
  if (!viewer.setup(tlJson, document, !editable)) return;
  viewer.setRowDocument(rowDocument);
  if (viewer.exec() == QDialog::Accepted && editable && viewer.jsonObj) {
    GridRow* target = add ? tlJson->addRow() : tlJson->focusedRow();
    if (target) {
      // In the row the document was built from (the row viewed first, or
      // the one the viewer's paging reached), what comes back as it was
      // shown keeps its cell: OK without a change writes nothing.
      std::optional<nlohmann::ordered_json> shown;
      if (!add) shown = target == viewed ? document : rowDocument(*tlJson, *target);
      writeJsonDocumentToRow(*tlJson, target, *viewer.jsonObj, shown ? &*shown : nullptr, &FGiven, FJsonForm);
      focusRow(target);
    }
  }
  tlJsonView->viewport()->update();
}

void TfrmJSON::bFirstClick() {
  if (hasRows()) focusRow(tlJson->rowAt(tlJson->index(0, 0)));
}

void TfrmJSON::bLastClick() {
  if (hasRows()) focusRow(tlJson->rowAt(tlJson->index(tlJson->rowCount() - 1, 0)));
}

void TfrmJSON::bPrevPageClick() {
  const int rows = tlJson->rowCount();
  if (rows == 0) return;
  const auto [first, last] = shownRowRange(*tlJsonView, rows);
  focusRow(tlJson->rowAt(tlJson->index(previousPageRow(first, last - first + 1, rows), 0)));
}

void TfrmJSON::bNextPageClick() {
  const int rows = tlJson->rowCount();
  if (rows == 0) return;
  const auto [first, last] = shownRowRange(*tlJsonView, rows);
  focusRow(tlJson->rowAt(tlJson->index(nextPageRow(last, last - first + 1, rows), 0)));
}

void TfrmJSON::copySelectedClick() { copyGridRows(typedGrid(), tlJson->selectedRows()); }

void TfrmJSON::copyAllClick() { copyGridRows(typedGrid(), shownGridRows(*tlJson)); }

void TfrmJSON::printClick() { printGrid(this, typedGrid(), windowTitle()); }

void TfrmJSON::printPreviewClick() { previewGrid(this, typedGrid(), windowTitle()); }

void TfrmJSON::exportTextClick() { exportGridFile(this, typedGrid(), TGridFileFormat::Text, windowTitle()); }

void TfrmJSON::exportExcelClick() { exportGridFile(this, typedGrid(), TGridFileFormat::Excel, windowTitle()); }

void TfrmJSON::exportHtmlClick() { exportGridFile(this, typedGrid(), TGridFileFormat::Html, windowTitle()); }

void TfrmJSON::exportXmlClick() { exportGridFile(this, typedGrid(), TGridFileFormat::Xml, windowTitle()); }

void TfrmJSON::exportPdfClick() { exportGridFile(this, typedGrid(), TGridFileFormat::Pdf, windowTitle()); }

IJsonEditorParent* TfrmJSON::parentWindow() const { return dynamic_cast<IJsonEditorParent*>(frmParent.data()); }

void TfrmJSON::exportJsonClick() {
  if (!hasJsonExport(frmParentClass)) return;
  typedGrid();
  if (IJsonEditorParent* parent = parentWindow()) parent->JSON1Click(*this);
}

void TfrmJSON::asNewCollectionClick() {
  if (popSaveAsNewColl->isVisible() || !hasRows()) return;
  eSaveAsColl->clear();
  placePopupBelow(popSaveAsNewColl, bExport, TPopupAlign::Left);
  popSaveAsNewColl->exec();
}

void TfrmJSON::popSaveAsNewCollButtonClick(int index) {
  if (index == 0) {
    popSaveAsNewColl->reject();
    return;
  }
  if (frmParentClass != "TfrmMongoDBView") return;
  typedGrid();
  IJsonEditorParent* parent = parentWindow();
  if (parent && parent->popSaveAsNewCollButtonClick(*this, eSaveAsColl->text().toStdString(), index))
    popSaveAsNewColl->accept();
  else
    forms_detail::focusPopupField(popSaveAsNewColl, eSaveAsColl);  // refused: the name is corrected
}
