#include "shell/forms/TfrmViewJSON.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <QTextDocument>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>
#include <atomic>
#include <memory>

#include "access/bson/BSONObject.h"
#include "access/bson/DocumentConversions.h"
#include "platform/grid/GridModel.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/OpenCellEditors.h"
#include "shell/core/CellTyping.h"
#include "shell/core/FileHelpers.h"
#include "shell/core/JsonTree.h"
#include "shell/core/TextFileForm.h"
#include "shell/core/ValuePanelData.h"
#include "shell/forms/ButtonCaptions.h"
#include "shell/forms/FormPlacement.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/PageSetup.h"
#include "shell/forms/ServerWait.h"
#include "shell/forms/SqlConvertEditor.h"
#include "shell/forms/TValuePanel.h"
#include "shell/forms/TextPageDocument.h"
#include "shell/forms/ValueColumnDelegate.h"

using forms_detail::fillPage;
using forms_detail::toolButton;
using forms_detail::WaitCursor;

namespace {

const char* const kJsonFileFilter = "JSON Files (*.jsn);;All Files (*.*)";

// A readable text from this many characters on is laid into a text document
// of its own off the user-interface thread (filling the page's document
// takes a moment per megabyte); a smaller one is put on the page at once.
constexpr qsizetype kLargeText = qsizetype(1) << 20;

const char* const kPreparingText = "Preparing the JSON document...";
const char* const kPrintingText = "Printing the JSON document...";
const char* const kSavingText = "Saving the JSON document...";
const char* const kReadingText = "Reading the JSON document...";

// The tree of a page's text, made in a model of its own: on any thread, as
// it touches nothing else.
struct TMadeTree {
  std::unique_ptr<GridModel> tree;
  bool tooDeep = false;
};

TMadeTree treeOfText(const std::string& text) {
  TMadeTree made;
  made.tree = std::make_unique<GridModel>();
  setupJsonTree(*made.tree);
  made.tooDeep = jsonTextTooDeep(text);
  // The tree only gives text back to the page: it holds every number as
  // written (OK reads the page as the caller reads numbers).
  jsonTextToTree(*made.tree, text, true);
  return made;
}

}  // namespace

TfrmViewJSON::TfrmViewJSON(QWidget* owner) : QDialog(owner) {
  setObjectName("frmViewJSON");
  setWindowTitle("View/Modify JSON Document");
  resize(sizeOnScreen(*this, QSize(640, 560)));
  auto* layout = new QVBoxLayout(this);

  auto* bar = new QHBoxLayout;
  bLoad = toolButton(this, QStyle::SP_DialogOpenButton, "Open", "Load JSON document from file");
  bSave = toolButton(this, QStyle::SP_DialogSaveButton, "Save", "Save JSON document to file");
  bPrint = toolButton(this, QStyle::SP_FileDialogDetailedView, "Print", "Print JSON document");
  bFormat = toolButton(this, QStyle::SP_FileDialogListView, "Format JSON Document", "Format JSON Document");
  bPrev = toolButton(this, QStyle::SP_ArrowBack, "Previous document", "Previous document");
  bNext = toolButton(this, QStyle::SP_ArrowForward, "Next document", "Next document");
  for (QToolButton* b : {bLoad, bSave, bPrint, bFormat, bPrev, bNext}) bar->addWidget(b);
  bar->addStretch(1);
  layout->addLayout(bar);

  pc = new QTabWidget(this);
  tsText = new QWidget;
  memoJSON = new QPlainTextEdit;
  memoJSON->setObjectName("memoJSON");
  memoJSON->setLineWrapMode(QPlainTextEdit::NoWrap);
  fillPage(tsText, memoJSON);
  pc->addTab(tsText, "JSON Text");

  tsTree = new QWidget;
  auto* treeLayout = new QVBoxLayout(tsTree);
  treeLayout->setContentsMargins(0, 0, 0, 0);
  tbTree = new QWidget;
  auto* treeBar = new QHBoxLayout(tbTree);
  treeBar->setContentsMargins(0, 0, 0, 0);
  auto* bAdd = toolButton(tbTree, QStyle::SP_FileDialogNewFolder, "Add new attribute", "Add new attribute");
  pmNested = new QMenu(this);
  QAction* nestedObject = pmNested->addAction("Nested JSON Object");
  QAction* nestedList = pmNested->addAction("Nested JSON List");
  auto* bNested = toolButton(tbTree, QStyle::SP_FileDialogToParent, "Nested JSON Object/List",
                             "Nested JSON Object/List");
  bNested->setMenu(pmNested);
  bNested->setPopupMode(QToolButton::InstantPopup);
  auto* bDelete =
      toolButton(tbTree, QStyle::SP_DialogDiscardButton, "Delete selected attribute", "Delete selected attribute");
  auto* bDeleteAll = toolButton(tbTree, QStyle::SP_TrashIcon, "Delete all document attributes",
                                "Delete all document attributes");
  for (QToolButton* b : {bAdd, bNested, bDelete, bDeleteAll}) treeBar->addWidget(b);
  treeBar->addStretch(1);
  treeLayout->addWidget(tbTree);

  tlJSON = new GridModel(this);
  setupJsonTree(*tlJSON);
  tlJSONView = new GridView;
  tlJSONView->setObjectName("tlJSON");
  tlJSONView->setGridModel(tlJSON);
  tlJSONView->setRootIsDecorated(true);
  tlJSONView->setSelectionMode(QAbstractItemView::SingleSelection);
  tlJSONView->setContextMenuPolicy(Qt::CustomContextMenu);
  // The values take the width the names and types leave.
  tlJSONView->header()->setSectionResizeMode(kTreeValueColumn, QHeaderView::Stretch);
  treeLayout->addWidget(tlJSONView);
  pc->addTab(tsTree, "JSON Tree View");
  layout->addWidget(pc, 1);

  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  layout->addWidget(box);

  panelBlob = new TValuePanel(TValuePanelKind::Viewer, this);
  tlJSONView->setItemDelegate(new ValueColumnDelegate(
      panelBlob, tlJSONView, [](int column) { return column == kTreeValueColumn; }, {}));

  connect(box, &QDialogButtonBox::accepted, this, &TfrmViewJSON::bOKClick);
  connect(box, &QDialogButtonBox::rejected, this, &TfrmViewJSON::bCancelClick);
  connect(bLoad, &QToolButton::clicked, this, &TfrmViewJSON::bLoadClick);
  connect(bSave, &QToolButton::clicked, this, &TfrmViewJSON::bSaveClick);
  connect(bPrint, &QToolButton::clicked, this, &TfrmViewJSON::bPrintClick);
  connect(bFormat, &QToolButton::clicked, this, &TfrmViewJSON::bFormatClick);
  connect(bPrev, &QToolButton::clicked, this, &TfrmViewJSON::bPrevClick);
  connect(bNext, &QToolButton::clicked, this, &TfrmViewJSON::bNextClick);
  connect(bAdd, &QToolButton::clicked, this, &TfrmViewJSON::bAddAttributeClick);
  connect(nestedObject, &QAction::triggered, this, &TfrmViewJSON::nestedObjectClick);
  connect(nestedList, &QAction::triggered, this, &TfrmViewJSON::nestedListClick);
  connect(bDelete, &QToolButton::clicked, this, &TfrmViewJSON::bDeleteAttributeClick);
  connect(bDeleteAll, &QToolButton::clicked, this, &TfrmViewJSON::bDeleteAllClick);
  connect(pc, &QTabWidget::currentChanged, this, &TfrmViewJSON::pcChange);
  connect(tlJSONView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (!memoJSON->isReadOnly()) pmNested->exec(tlJSONView->viewport()->mapToGlobal(at));
  });
  connect(tlJSON->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { applyEditingRules(); });
  auto edited = [this] {
    if (!FBuilding) FTreeEdited = true;
  };
  connect(tlJSON, &QAbstractItemModel::dataChanged, this, edited);
  connect(tlJSON, &QAbstractItemModel::rowsInserted, this, edited);
  connect(tlJSON, &QAbstractItemModel::rowsRemoved, this, edited);
  connect(tlJSON, &QAbstractItemModel::modelReset, this, edited);

  clearButtonCaptions(this);
  restoreFormPlacement(*this, "viewJson");
  pc->setCurrentWidget(tsText);
}

TfrmViewJSON::~TfrmViewJSON() = default;

bool TfrmViewJSON::setup(GridModel* grid, const nlohmann::ordered_json& document, bool readOnly) {
  setWindowTitle("View/Modify JSON Document");
  // The tree's value panel reads and formats numbers as the viewer does.
  panelBlob->numbersByText = numbersByText;
  tlData = grid;
  if (!showDocumentText(document, false)) return false;
  jsonObj = document;
  memoJSON->setReadOnly(readOnly);
  bLoad->setEnabled(!readOnly);
  if (pc->currentWidget() == tsTree && !textToTree()) return false;
  return true;
}

bool TfrmViewJSON::showDocumentText(const nlohmann::ordered_json& document, bool withTree) {
  const nlohmann::ordered_json* shown = &document;
  if (putOnPage(
          false, [shown]() -> std::optional<QString> { return jsonPageText(readableJsonText(*shown)); },
          withTree) != TPageFill::put)
    return false;
  FPageForm = TTextFileForm();
  FShownText = memoJSON->toPlainText();
  return true;
}

QWidget* TfrmViewJSON::waitingWindow() { return isVisible() ? static_cast<QWidget*>(this) : parentWidget(); }

TfrmViewJSON::TPageFill TfrmViewJSON::putOnPage(bool large,
                                                const std::function<std::optional<QString>()>& make,
                                                bool withTree, const std::function<void()>& abort) {
  if (!large) {
    std::optional<QString> text = make();
    if (!text) return TPageFill::refused;
    if (text->size() < kLargeText) {
      FLargeText = putPageText(*memoJSON, *text, this, FLargeText);
      if (withTree) {
        TMadeTree made = treeOfText(typedText(memoJSON).toStdString());
        showTree(*made.tree, made.tooDeep);
      }
      return TPageFill::put;
    }
    return putOnPage(
        true, [text = std::move(*text)]() -> std::optional<QString> { return text; }, withTree, abort);
  }
  // The worker has its own copy of everything it reads: after a Cancel it
  // ends on its own and drops what it made.
  struct TMade {
    std::unique_ptr<QTextDocument> page;
    TMadeTree tree;
  };
  auto made = std::make_shared<TMade>();
  auto fill = [made, make = make, withTree, look = TTextPageLook(*memoJSON)] {
    const std::optional<QString> text = make();
    if (!text) return;
    std::unique_ptr<QTextDocument> filled = look.make(*text);
    if (withTree) {
      made->tree = treeOfText(typedTextOf(*filled).toStdString());
      made->tree.tree->moveToThread(nullptr);
    }
    made->page = std::move(filled);
  };
  if (!waitForServer(waitingWindow(), kPreparingText, fill, abort)) return TPageFill::cancelled;
  // The worker has ended: what it noted is safe to read.
  if (!made->page) return TPageFill::refused;
  FLargeText = putTextPageDocument(*memoJSON, std::move(made->page), this, FLargeText);
  if (made->tree.tree) {
    made->tree.tree->moveToThread(thread());
    showTree(*made->tree.tree, made->tree.tooDeep);
  }
  return TPageFill::put;
}

bool TfrmViewJSON::textToTree() {
  const std::string text = typedText(memoJSON).toStdString();
  if (text.size() < static_cast<size_t>(kLargeText)) {
    TMadeTree made = treeOfText(text);
    showTree(*made.tree, made.tooDeep);
    return true;
  }
  // Reading and laying out a large text takes a moment per megabyte: the
  // tree is made off the user-interface thread, from a copy of the text.
  auto made = std::make_shared<TMadeTree>();
  auto source = std::make_shared<const std::string>(text);
  if (!waitForServer(waitingWindow(), kPreparingText, [made, source] {
        *made = treeOfText(*source);
        made->tree->moveToThread(nullptr);
      }))
    return false;
  made->tree->moveToThread(thread());
  showTree(*made->tree, made->tooDeep);
  return true;
}

void TfrmViewJSON::showTree(GridModel& made, bool tooDeep) {
  FBuilding = true;
  const bool readOnly = memoJSON->isReadOnly();
  for (int c = 0; c < tlJSON->columnCount(); ++c) tlJSON->setColumnReadOnly(c, readOnly);
  tbTree->setEnabled(!readOnly);
  tlJSONView->setContextMenuPolicy(readOnly ? Qt::NoContextMenu : Qt::CustomContextMenu);
  tlJSON->takeRowsOf(made);
  tlJSONView->expandAll();
  FBuilding = false;
  FTreeEdited = false;
  applyEditingRules();
  if (tooDeep) messageError(QString::fromStdString(jsonTooDeepText()), this);
}

bool TfrmViewJSON::treeToText() {
  // A tree nobody changed gives back the text it was built from: a text
  // that was no document is not lost, and an untouched document keeps its
  // own text.
  if (!FTreeEdited) return true;
  // The tree of a large text is read off the user-interface thread while
  // the viewer, disabled, cannot change it; Cancel stops the reading before
  // the wait ends.
  const bool large = memoJSON->document()->characterCount() >= kLargeText;
  auto stop = std::make_shared<std::atomic<bool>>(false);
  const GridModel* tree = tlJSON;
  // The document is laid out anew; what stood before and after it on the
  // page (blank lines or blanks a file began with, the line break it ended
  // with) stands there still, so that Save changes only the members the
  // user changed.
  const TPageFill fill = putOnPage(
      large,
      [tree, stop, ends = pageTextEnds(*memoJSON->document())]() -> std::optional<QString> {
        return ends.before + jsonPageText(readableJsonText(jsonTreeToObject(*tree, true, stop.get()))) +
               ends.after;
      },
      false, [stop] { *stop = true; });
  if (fill != TPageFill::put) return false;
  FTreeEdited = false;
  return true;
}

void TfrmViewJSON::pcChange(int index) {
  if (pc->widget(index) != tsTree) {
    // The tree stays shown while its text is made: the page's earlier text
    // (one long line above all) would be painted meanwhile, holding up every
    // window. Cancelled, the viewer shows the tree with its edits.
    QWidget* page = pc->widget(index);
    if (FTreeEdited) {
      const QSignalBlocker quiet(pc);
      pc->setCurrentWidget(tsTree);
    }
    if (treeToText()) {
      const QSignalBlocker quiet(pc);
      pc->setCurrentWidget(page);
    }
    return;
  }
  // Cancelled, the viewer shows the text page again, as it was.
  if (!textToTree()) {
    const QSignalBlocker quiet(pc);
    pc->setCurrentWidget(tsText);
  }
}

void TfrmViewJSON::applyEditingRules() {
  if (memoJSON->isReadOnly()) return;
  const TJsonTreeEditing rules = jsonTreeEditing(tlJSON->focusedRow());
  tlJSON->setColumnReadOnly(kTreeNameColumn, !rules.nameEditable);
  tlJSON->setColumnReadOnly(kTreeValueColumn, !rules.valueEditable);
}

void TfrmViewJSON::focusTreeRow(GridRow* row) {
  if (!row) return;
  if (GridRow* parent = row->parent()) tlJSONView->expand(tlJSON->indexOf(parent));
  tlJSON->setFocusedRow(row);
  tlJSONView->scrollTo(tlJSON->indexOf(row));
}

void TfrmViewJSON::bOKClick() {
  jsonObj.reset();
  if (memoJSON->isReadOnly()) {
    accept();
    return;
  }
  // A tree value whose editor is still open counts as typed.
  commitOpenCellEditors(tlJSONView);
  if (pc->currentWidget() != tsText) pc->setCurrentWidget(tsText);
  // The tree's text was not made (Cancel): the viewer stays open.
  if (pc->currentWidget() != tsText) return;
  const std::string text = typedText(memoJSON).toStdString();
  if (jsonTextTooDeep(text)) {
    messageError(QString::fromStdString(jsonTooDeepText()), this);
    return;
  }
  // A large text takes a moment to read: that runs off the user-interface
  // thread, with progress and Cancel after a moment; Cancel keeps the
  // viewer open with its text.
  auto parsed = std::make_shared<std::optional<nlohmann::ordered_json>>();
  if (text.size() < static_cast<size_t>(kLargeText)) {
    *parsed = parseJsonContainer(text, numbersByText);
  } else if (!waitForServer(waitingWindow(), kReadingText,
                            [parsed, source = std::make_shared<const std::string>(text),
                             byText = numbersByText] { *parsed = parseJsonContainer(*source, byText); })) {
    return;
  }
  if (!*parsed || !(*parsed)->is_object()) {
    messageError("Invalid JSON document.", this);
    return;
  }
  jsonObj = std::move(**parsed);
  accept();
}

void TfrmViewJSON::bCancelClick() {
  jsonObj.reset();
  reject();
}

void TfrmViewJSON::done(int result) {
  saveFormPlacement(*this, "viewJson");
  QDialog::done(result);
}

void TfrmViewJSON::bLoadClick() {
  TFileChoice choice;
  choice.title = "Open JSON File";
  choice.filter = kJsonFileFilter;
  const QString path = JsonFormHooks::chooseFile(this, choice);
  if (path.isEmpty()) return;
  // A large file is read and put on the page off the user-interface thread
  // (reading, decoding and filling the page take a moment per megabyte);
  // Cancel leaves the page as it was. Bytes that are no text would reach
  // the page as U+FFFD and be saved so: the file is refused and the page
  // keeps what it holds.
  auto refusal = std::make_shared<std::string>();
  auto form = std::make_shared<TTextFileForm>();
  const bool large = QFileInfo(path).size() >= kLargeText;
  const TPageFill fill = putOnPage(
      large,
      [file = path.toStdString(), refusal, form]() -> std::optional<QString> {
        TBytes bytes;
        if (!readBytesFromFile(file, bytes)) {
          *refusal = "The file cannot be read: " + file;
          return std::nullopt;
        }
        TTextFileRead read = readTextFileBytes(bytes, false, true);
        if (!read.error.empty()) {
          *refusal = read.error;
          return std::nullopt;
        }
        *form = read.form;
        return jsonPageText(read.text);
      },
      pc->currentWidget() == tsTree);
  if (fill == TPageFill::refused) messageError(QString::fromStdString(*refusal), this);
  if (fill != TPageFill::put) return;
  FPageForm = *form;
}

void TfrmViewJSON::bSaveClick() {
  if (pc->currentWidget() == tsTree && !treeToText()) return;
  if (memoJSON->toPlainText().isEmpty()) return;
  TFileChoice choice;
  choice.save = true;
  choice.title = "Save JSON File";
  choice.filter = kJsonFileFilter;
  choice.defaultSuffix = "jsn";
  const QString path = JsonFormHooks::chooseFile(this, choice);
  if (path.isEmpty()) return;
  // Saved in the form of the file the page was opened from: its encoding,
  // byte-order mark and line breaks (in a file whose lines were not all
  // broken alike, each line left as it was keeps its own). A large text
  // takes a moment to encode and write: that runs off the user-interface
  // thread, with progress and Cancel after a moment; Cancel ends the write
  // before the file has its name, and the file stays as it was.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto error = std::make_shared<std::string>();
  auto ran = std::make_shared<bool>(false);
  const bool ended = waitForServer(
      waitingWindow(), kSavingText,
      [text = typedText(memoJSON).toStdString(), form = FPageForm, file = path.toStdString(), stop, error,
       ran] {
        *ran = true;
        *error = writeBytesToFile(file, textFileBytes(text, form), stop.get());
      },
      [stop] { *stop = true; });
  // The write has ended either way: what it says is what it did. Cancel
  // that kept it from running, or ended it before the file had its name,
  // left the file as it was; a write that failed meanwhile is told, and so
  // is one that had given the file its name before Cancel took effect.
  if (!ended && (!*ran || *error == kWriteStoppedText)) return;
  if (!error->empty())
    messageError(QString::fromStdString(*error), this);
  else if (!ended)
    showMessage(TMessageKind::Information,
                "The JSON document was saved to " + path + ": the save had ended before Cancel took effect.",
                this);
}

void TfrmViewJSON::bPrintClick() {
  if (pc->currentWidget() == tsTree && !treeToText()) return;
  if (memoJSON->toPlainText().isEmpty()) return;
  QPrinter printer;
  applyPageSetup(printer);
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() != QDialog::Accepted) return;
  // A large text takes a moment to lay out and print: a copy of the page is
  // made and printed off the user-interface thread, with progress and
  // Cancel after a moment. Cancel before the pages are printed prints
  // nothing; the wait lasts until pages begun are printed.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto printed = std::make_shared<bool>(false);
  auto unopened = std::make_shared<bool>(false);
  QPrinter* target = &printer;
  waitForServer(
      waitingWindow(), kPrintingText,
      [text = typedText(memoJSON), look = TTextPageLook(*memoJSON), target, stop, printed, unopened] {
        std::unique_ptr<QTextDocument> page = look.make(text);
        page->moveToThread(QThread::currentThread());
        if (*stop) return;
        page->print(target);
        // A printer that could not be opened (a file to print to that
        // cannot be made) prints nothing, without a word from the print.
        *printed = target->printerState() != QPrinter::Error;
        *unopened = !*printed;
      },
      [stop] { *stop = true; });
  if (*printed) showMessage(TMessageKind::Information, "JSON document has been printed.", this);
  if (*unopened)
    messageError(
        "JSON document has not been printed: the printer or the file to print to could not be opened.", this);
}

void TfrmViewJSON::bFormatClick() {
  if (pc->currentWidget() == tsTree && !treeToText()) return;
  const std::string text = typedText(memoJSON).toStdString();
  if (text.empty()) return;
  if (jsonTextTooDeep(text)) {
    messageError(QString::fromStdString(jsonTooDeepText()), this);
    return;
  }
  // A new layout, never a new value: every number keeps its digits. The
  // blanks before the document go with the old layout; the text still ends
  // as it did after the document (a file's last line break), so that a
  // formatted file saved keeps it. A large text is read and laid out off
  // the user-interface thread; Cancel leaves the page as it was.
  auto source = std::make_shared<const std::string>(text);
  const bool large = text.size() >= static_cast<size_t>(kLargeText);
  const TPageFill fill = putOnPage(
      large, [source, ending = pageTextEnds(*memoJSON->document()).after]() -> std::optional<QString> {
        auto json = parseJsonContainer(*source, true);
        if (!json) return std::nullopt;
        return jsonPageText(readableJsonText(*json)) + ending;
      });
  if (fill == TPageFill::refused) messageError("Invalid JSON document.", this);
}

bool TfrmViewJSON::mayDropEdits() {
  if (memoJSON->isReadOnly()) return true;
  // A tree value whose editor is still open counts as typed.
  commitOpenCellEditors(tlJSONView);
  if (pc->currentWidget() == tsTree && !treeToText()) return false;
  if (memoJSON->toPlainText() == FShownText) return true;
  return showMessage(TMessageKind::Question, kDropDocumentEditsQuestion, this);
}

void TfrmViewJSON::moveToDocument(GridRow* target) {
  if (!tlData || !target || target == tlData->focusedRow()) return;
  // Another document replaces the text: edits of this one are dropped only
  // when the user agrees (No keeps the document and its edits).
  if (!mayDropEdits()) return;
  GridRow* shown = tlData->focusedRow();
  nlohmann::ordered_json document;
  {
    WaitCursor hourglass;
    tlData->setFocusedRow(target);
    document = rowDocument_ ? rowDocument_(*tlData, *target)
                            : jsonDocumentOfRow(*tlData, target, false, numbersByText);
  }
  // Cancelled: the document shown stays, with its row focused.
  if (!showDocumentText(document, pc->currentWidget() == tsTree)) {
    tlData->setFocusedRow(shown);
    return;
  }
  jsonObj = std::move(document);
}

void TfrmViewJSON::bPrevClick() {
  if (tlData) moveToDocument(previousDocumentRow(*tlData));
}

void TfrmViewJSON::bNextClick() {
  if (tlData) moveToDocument(nextDocumentRow(*tlData));
}

void TfrmViewJSON::bAddAttributeClick() {
  if (memoJSON->isReadOnly()) return;
  focusTreeRow(addJsonTreeRow(*tlJSON, tlJSON->focusedRow()));
}

void TfrmViewJSON::nestedObjectClick() {
  if (memoJSON->isReadOnly()) return;
  focusTreeRow(nestJsonTreeObject(*tlJSON, tlJSON->focusedRow()));
}

void TfrmViewJSON::nestedListClick() {
  if (memoJSON->isReadOnly()) return;
  focusTreeRow(nestJsonTreeList(*tlJSON, tlJSON->focusedRow()));
}

void TfrmViewJSON::bDeleteAttributeClick() {
  if (memoJSON->isReadOnly()) return;
  if (GridRow* row = tlJSON->focusedRow()) tlJSON->freeRow(row);
}

void TfrmViewJSON::bDeleteAllClick() {
  if (memoJSON->isReadOnly()) return;
  if (showMessage(TMessageKind::Question, "Are you sure to delete all JSON document data?", this))
    tlJSON->clearRows();
}
