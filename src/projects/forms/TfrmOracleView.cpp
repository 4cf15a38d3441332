/*
 * Runs an Oracle query window: SQL goes from the editor through runOracleQuery into the tlQuery
 * grid, whose rows can be copied, printed, exported or viewed as JSON. The registered opener
 * connects first and then gives the window its session; without one, running and result-set export
 * do nothing. Paging calls bRunClick with another GridPageMode, and long commands report and take
 * Cancel through WindowProgress. As a picker, the window asks on closing whether the editor's
 * query becomes the data source. Query templates are reloaded when their pop-up opens and written
 * back when it closes.
 */
#include "projects/forms/TfrmOracleView.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <climits>
#include <fstream>
#include <sstream>

#include "access/bson/DocumentConversions.h"
#include "access/connect/Connectors.h"
#include "shell/forms/FitWidgets.h"
#include "shell/forms/SqlConvertEditor.h"
#include "platform/oracle/TOraSession.h"
#include "platform/widgets/GridView.h"
#include "projects/core/OracleQuery.h"
#include "shell/core/CellTyping.h"
#include "shell/core/FileHelpers.h"
#include "shell/core/GridExport.h"
#include "shell/core/JSONText.h"
#include "shell/core/JsonGrid.h"
#include "shell/core/Settings.h"
#include "shell/forms/ButtonCaptions.h"
#include "shell/forms/ChildWindowMenus.h"
#include "shell/forms/DBWindowDispatcher.h"
#include "shell/forms/FormPlacement.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/GridCommands.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/SourceEditorLook.h"
#include "shell/forms/TValuePanel.h"
#include "shell/forms/TfrmJSON.h"
#include "shell/forms/TfrmMain.h"
#include "shell/forms/TfrmProgress.h"
#include "shell/forms/TfrmViewJSON.h"
#include "shell/forms/ValueColumnDelegate.h"
#include "shell/forms/PopupKeys.h"
#include "shell/forms/ServerWait.h"

using forms_detail::toolButton;
using forms_detail::WaitCursor;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

constexpr const char* kInitialQuery = "select * from";
constexpr const char* kPlacementKey = "oracle";
constexpr const char* kSqlFilter = "SQL Files (*.sql);;All Files (*.*)";
constexpr const char* kJsonFilter = "JSON Files (*.jsn);;All Files (*.*)";

// The progress window of a long command as the core routines see it.
class WindowProgress : public IOraProgress {
 public:
  // Keeps only a reference, so the session must outlive this object. Callers declare the session
  // first and the report after it in one block, which destroys them in the right order.
  explicit WindowProgress(ProgressSession& session) : session_(session) {}
  void showProgress(int percent, const std::string& text) override {
    // While the session has no form there is nothing to draw on, and the report is dropped.
    if (session_.form()) session_->showProgress(percent, qs(text));
  }
  // Events (a Cancel press among them) run while the progress is shown.
  bool cancelled() override { return session_.cancelled(); }
  // Repainted every tenth row; pending input (a Cancel press) let in after
  // every row.
  bool rowDone(std::int64_t row, int percent, const std::string& text) override {
    return session_.recordDone(row, false, percent, qs(text));
  }

 private:
  ProgressSession& session_;
};

// The pop-up buttons at the bottom right, in order; a click reports the
// button's index.
QHBoxLayout* popupButtons(QDialog* pop, const QStringList& captions, int action, std::function<void(int)> clicked) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  for (int i = 0; i < captions.size(); ++i) {
    auto* b = new QPushButton(captions[i], pop);
    b->setObjectName("popupButton" + QString::number(i));
    b->setAutoDefault(false);
    // The lambda copies both the callback and i, because the parameter and the loop variable are
    // gone when a button is pressed. For the captions Cancel, Use, Delete, Add, a click on Delete
    // reports 2.
    QObject::connect(b, &QPushButton::clicked, pop, [clicked, i] { clicked(i); });
    row->addWidget(b);
    // The action parameter is an index into captions: 1 makes the second button, such as Use or
    // Export, the pop-up's action.
    if (i == action) forms_detail::setPopupAction(pop, b);
  }
  return row;
}

// Callers take an empty result as no file chosen and stop without a message.
QString chooseFile(QWidget* owner, bool save, const QString& title, const char* filter, const char* suffix) {
  TFileChoice choice;
  choice.save = save;
  choice.title = title;
  choice.filter = filter;
  choice.defaultSuffix = suffix;
  return JsonFormHooks::chooseFile(owner, choice);
}

// Editor text with its line breaks written as CR LF, as the window's files
// hold them.
std::string crlf(const std::string& text) { return crlfText(QString::fromStdString(text)).toStdString(); }

}  // namespace

// Builds the widgets, both pop-ups and the menu entries. No session exists yet, since the opener
// sets it after construction, so nothing in here may ask the server for anything.
TfrmOracleView::TfrmOracleView(TfrmMain& frmMain) : TfrmDBWindow(frmMain) {
  setWindowTitle("Oracle ::");
  resize(900, 640);
  auto* layout = new QVBoxLayout(this);

  auto* bar = new QHBoxLayout;
  bRun = toolButton(this, QStyle::SP_MediaPlay, "Run", "Execute query (F8)");
  bRun->setObjectName("bRun");
  auto* bLoadQuery = toolButton(this, QStyle::SP_DialogOpenButton, "Load query from a file");
  auto* bSaveQuery = toolButton(this, QStyle::SP_DialogSaveButton, "Save query to a file");
  auto* bAddTempl = toolButton(this, QStyle::SP_FileDialogNewFolder, "Add query text to templates");
  bAddTempl->setObjectName("bAddTempl");
  bQueryTempl = toolButton(this, QStyle::SP_FileDialogDetailedView, "Query templates");
  bQueryTempl->setObjectName("bQueryTempl");
  auto* bFirst = toolButton(this, QStyle::SP_MediaSkipBackward, "Go to first row");
  auto* bPrevPage = toolButton(this, QStyle::SP_MediaSeekBackward, "Go to previous page");
  auto* bNextPage = toolButton(this, QStyle::SP_MediaSeekForward, "Go to next page");
  auto* bLast = toolButton(this, QStyle::SP_MediaSkipForward, "Go to last row");
  auto* bCopySelected = toolButton(this, QStyle::SP_FileLinkIcon, "Copy selected");
  auto* bCopyAll = toolButton(this, QStyle::SP_DirLinkIcon, "Copy all");
  auto* bPrint = toolButton(this, QStyle::SP_ComputerIcon, "Print grid");
  auto* bPreview = toolButton(this, QStyle::SP_DesktopIcon, "Print preview");
  auto* bExport = toolButton(this, QStyle::SP_DriveFDIcon, "Export grid data");
  auto* bViewJson = toolButton(this, QStyle::SP_FileDialogContentsView, "JSON Document Text/Tree View");
  bSaveToJSON = toolButton(this, QStyle::SP_ArrowDown, "Export SQL result set to JSON file");
  bSaveToJSON->setObjectName("bSaveToJSON");
  for (QToolButton* b : {bRun, bLoadQuery, bSaveQuery, bAddTempl, bQueryTempl, bFirst, bPrevPage, bNextPage, bLast,
                         bCopySelected, bCopyAll, bPrint, bPreview, bExport, bViewJson, bSaveToJSON})
    bar->addWidget(b);
  bar->addSpacing(12);
  auto* lRowLimit = new QLabel("Fetch Rows", this);
  bar->addWidget(lRowLimit);
  seRowLimit = new QSpinBox(this);
  seRowLimit->setRange(0, INT_MAX);
  seRowLimit->setToolTip("Display row limit");
  // Only the starting value comes from the shared fetchSize. The run and the result-set export
  // read the box when they start, so a new number applies from the next command on.
  seRowLimit->setValue(fetchSize);
  bar->addWidget(seRowLimit);
  cbColAutoWidth = new QCheckBox("Column Auto Width", this);
  cbAutoRowHeight = new QCheckBox("Row Auto Height", this);
  bar->addWidget(cbColAutoWidth);
  bar->addWidget(cbAutoRowHeight);
  bar->addStretch(1);
  layout->addLayout(bar);
  // The row wraps where the window is too narrow for it.
  forms_detail::wrapButtonRow(bar);

  pc = new QTabWidget(this);
  tsQuery = new QWidget;
  pc->addTab(tsQuery, "Query");
  pc->tabBar()->hide();
  auto* split = new QSplitter(Qt::Vertical, tsQuery);
  mQuery = new QPlainTextEdit(split);
  mQuery->setObjectName("mQuery");
  mQuery->setPlainText(kInitialQuery);
  styleSourceEditor(mQuery, TSourceLanguage::SQL);
  watchSourceEditor(frmMain, mQuery);

  tlQuery = new GridModel(this);
  tlQueryView = new GridView(split);
  tlQueryView->setObjectName("tlQuery");
  tlQueryView->setGridModel(tlQuery);
  tlQueryView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tlQueryView->setContextMenuPolicy(Qt::CustomContextMenu);
  tlQueryView->installEventFilter(this);
  split->addWidget(mQuery);
  split->addWidget(tlQueryView);
  split->setSizes({sqlMemoHeight, 400});
  forms_detail::fillPage(tsQuery, split);
  layout->addWidget(pc, 1);

  sbStatus = new QStatusBar(this);
  layout->addWidget(sbStatus);

  cbColAutoWidth->setChecked(colAutoWidth);
  cbAutoRowHeight->setChecked(rowAutoHeight);
  // The toggled signals are connected only after the boxes have been set, so the starting values
  // must be handed to the view by hand.
  tlQueryView->setColumnAutoWidth(colAutoWidth);
  tlQueryView->setRowAutoHeight(rowAutoHeight);
  connect(cbColAutoWidth, &QCheckBox::toggled, this, [this](bool on) { tlQueryView->setColumnAutoWidth(on); });
  connect(cbAutoRowHeight, &QCheckBox::toggled, this, [this](bool on) { tlQueryView->setRowAutoHeight(on); });

  // The value panel: only viewed, never written back.
  panelBlob = new TValuePanel(TValuePanelKind::Editor, this);
  panelBlob->bLoadBlob->hide();
  panelBlob->bClearBlob->hide();
  panelBlob->bEditJson->setText("View JSON");
  // Lets eventFilter see the panel being shown, which is where JSON text gets its layout.
  panelBlob->installEventFilter(this);
  // The grid's row height and column width modes are read when the button is pressed, so the JSON
  // window follows the check boxes as they stand then.
  panelBlob->onEditJson = [this](TValuePanel& panel) {
    TfrmJSON::editPanelJson(panel, this, "TfrmOracleView", tlQueryView->rowAutoHeight(),
                            tlQueryView->columnAutoWidth());
  };
  // The test keeps the change status column out of the value panel; it compares the caption, so it
  // holds wherever that column stands.
  tlQueryView->setItemDelegate(new ValueColumnDelegate(
      panelBlob, tlQueryView,
      [this](int column) { return tlQuery->column(column).caption != kChangeStatusCaption; }, {true, true}));

  popExport = new QMenu(this);
  QAction* miText = popExport->addAction("Text");
  QAction* miExcel = popExport->addAction("Excel");
  QAction* miHtml = popExport->addAction("HTML");
  QAction* miXml = popExport->addAction("XML");
  QAction* miJson = popExport->addAction("JSON");
  QAction* miPdf = popExport->addAction("PDF");
  popExport->addSeparator();
  QAction* miCopySelected = popExport->addAction("Copy Selected");
  QAction* miCopyAll = popExport->addAction("Copy All");
  QAction* miPrint = popExport->addAction("Print");
  QAction* miPreview = popExport->addAction("Print Preview");
  popExport->addSeparator();
  QAction* miViewJson = popExport->addAction("View as JSON Document");
  bExport->setMenu(popExport);
  bExport->setPopupMode(QToolButton::InstantPopup);

  // Returns a slot bound to one format. The window title is read when the slot runs, not here, so
  // an export carries the title of that moment; print and preview below do the same.
  auto exporter = [this](TGridFileFormat f) {
    return [this, f] { exportGridFile(this, *tlQuery, f, windowTitle()); };
  };
  auto print = [this] { printGrid(this, *tlQuery, windowTitle()); };
  auto preview = [this] { previewGrid(this, *tlQuery, windowTitle()); };
  connect(miText, &QAction::triggered, this, exporter(TGridFileFormat::Text));
  connect(miExcel, &QAction::triggered, this, exporter(TGridFileFormat::Excel));
  connect(miHtml, &QAction::triggered, this, exporter(TGridFileFormat::Html));
  connect(miXml, &QAction::triggered, this, exporter(TGridFileFormat::Xml));
  connect(miPdf, &QAction::triggered, this, exporter(TGridFileFormat::Pdf));
  connect(miJson, &QAction::triggered, this, &TfrmOracleView::exportJsonClick);
  connect(miCopySelected, &QAction::triggered, this, &TfrmOracleView::copySelectedClick);
  connect(miCopyAll, &QAction::triggered, this, &TfrmOracleView::copyAllClick);
  connect(miPrint, &QAction::triggered, this, print);
  connect(miPreview, &QAction::triggered, this, preview);
  connect(miViewJson, &QAction::triggered, this, &TfrmOracleView::viewAsJsonClick);
  // Qt reports the position of this signal in viewport coordinates for item views. Mapping from
  // the view itself would shift the menu by the header and frame.
  connect(tlQueryView, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { popExport->exec(tlQueryView->viewport()->mapToGlobal(at)); });
  connect(tlQueryView, &QAbstractItemView::doubleClicked, this, &TfrmOracleView::viewAsJsonClick);
  // A binary or JSON cell shows no text: a click on it opens the value panel
  // (F4 or Alt+Down does for any cell).
  connect(tlQueryView, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
    // The raw value is asked for under its own role, because the displayed text cannot tell these
    // cells apart.
    const Variant v = index.data(GridModel::CellValueRole).value<Variant>();
    std::optional<nlohmann::ordered_json> parsed;
    if (!isBinaryValue(v, true) && !isJSONText(v, parsed, false)) return;
    if (auto* d = qobject_cast<ValueColumnDelegate*>(tlQueryView->itemDelegate())) d->openPanel(index);
  });
  connect(tlQuery->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TfrmOracleView::updateSelectionStatus);

  // The button passes true and so brings the query page to the front; F8 and the menu entry pass
  // false and leave the page alone.
  connect(bRun, &QToolButton::clicked, this, [this] { bRunClick(GridPageMode::Refresh, true); });
  auto* f8 = new QShortcut(QKeySequence(Qt::Key_F8), this);
  // F8 answers only while the focus is in this window or one of its children. With a wider
  // context, several open query windows would each claim the key, and Qt treats such a key as
  // ambiguous and activates none of them normally.
  f8->setContext(Qt::WidgetWithChildrenShortcut);
  connect(f8, &QShortcut::activated, this, [this] { bRunClick(GridPageMode::Refresh, false); });
  connect(bLoadQuery, &QToolButton::clicked, this, &TfrmOracleView::bLoadQueryClick);
  connect(bSaveQuery, &QToolButton::clicked, this, &TfrmOracleView::bSaveQueryClick);
  connect(bAddTempl, &QToolButton::clicked, this, &TfrmOracleView::bAddTemplClick);
  connect(bQueryTempl, &QToolButton::clicked, this, &TfrmOracleView::bQueryTemplClick);
  connect(bFirst, &QToolButton::clicked, this, &TfrmOracleView::bFirstClick);
  connect(bPrevPage, &QToolButton::clicked, this, &TfrmOracleView::bPrevPageClick);
  connect(bNextPage, &QToolButton::clicked, this, &TfrmOracleView::bNextPageClick);
  connect(bLast, &QToolButton::clicked, this, &TfrmOracleView::bLastClick);
  connect(bCopySelected, &QToolButton::clicked, this, &TfrmOracleView::copySelectedClick);
  connect(bCopyAll, &QToolButton::clicked, this, &TfrmOracleView::copyAllClick);
  connect(bPrint, &QToolButton::clicked, this, print);
  connect(bPreview, &QToolButton::clicked, this, preview);
  connect(bViewJson, &QToolButton::clicked, this, &TfrmOracleView::viewAsJsonClick);
  connect(bSaveToJSON, &QToolButton::clicked, this, &TfrmOracleView::bSaveToJSONClick);

  // Templates pop-up.
  popupQueryTempl = new QDialog(this, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  popupQueryTempl->setObjectName("popupQueryTempl");
  popupQueryTempl->setWindowTitle("Query Templates");
  popupQueryTempl->resize(520, 320);
  auto* tl = new QVBoxLayout(popupQueryTempl);
  tlQueryTempl = new QTableWidget(0, 2, popupQueryTempl);
  tlQueryTempl->setHorizontalHeaderLabels({"Query Template", "Selected"});
  // The hidden column carries the text "Selected" for the marked row. It is working data:
  // saveTemplates reads the mark back from it.
  tlQueryTempl->setColumnHidden(1, true);
  tlQueryTempl->horizontalHeader()->setStretchLastSection(true);
  tlQueryTempl->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  tlQueryTempl->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  tlQueryTempl->setWordWrap(true);
  tlQueryTempl->setSelectionBehavior(QAbstractItemView::SelectRows);
  tlQueryTempl->setSelectionMode(QAbstractItemView::SingleSelection);
  tl->addWidget(tlQueryTempl, 1);
  // The order of the captions fixes the numbers in popupQueryTemplButtonClick: 0 Cancel, 1 Use, 2
  // Delete, 3 Add. A button put in between needs the cases renumbered.
  tl->addLayout(popupButtons(popupQueryTempl, {"Cancel", "Use", "Delete", "Add"}, 1,
                             [this](int i) { popupQueryTemplButtonClick(i); }));
  connect(tlQueryTempl, &QTableWidget::currentCellChanged, this, [this](int row) { markTemplate(row); });
  // A double click does the same as the Use button.
  connect(tlQueryTempl, &QTableWidget::cellDoubleClicked, this, [this] { popupQueryTemplButtonClick(1); });
  // The finished signal follows accept, reject and the close button alike, so additions and
  // deletions are saved even after Cancel.
  connect(popupQueryTempl, &QDialog::finished, this, [this] { templatesClosed(); });

  // Result-set export pop-up.
  popupSaveToJSON = new QDialog(this, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  popupSaveToJSON->setObjectName("popupSaveToJSON");
  popupSaveToJSON->setWindowTitle("Export Collection Data To JSON File");
  auto* el = new QVBoxLayout(popupSaveToJSON);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(new QLabel("File", popupSaveToJSON));
  eJSONFile = new QLineEdit(popupSaveToJSON);
  fileRow->addWidget(eJSONFile, 1);
  auto* bChooseFile = new QToolButton(popupSaveToJSON);
  bChooseFile->setText("...");
  fileRow->addWidget(bChooseFile);
  el->addLayout(fileRow);
  auto* rowsRow = new QHBoxLayout;
  rowsRow->addWidget(new QLabel("Export Rows\n(0 - Export All)", popupSaveToJSON));
  neJSONRows = new QSpinBox(popupSaveToJSON);
  neJSONRows->setRange(0, INT_MAX);
  rowsRow->addWidget(neJSONRows, 1);
  el->addLayout(rowsRow);
  el->addWidget(new QLabel("Export Only\nColumns", popupSaveToJSON));
  lbAttrList = new QListWidget(popupSaveToJSON);
  el->addWidget(lbAttrList, 1);
  el->addLayout(popupButtons(popupSaveToJSON, {"Cancel", "Export"}, 1,
                             [this](int i) { popupSaveToJSONButtonClick(i); }));
  connect(bChooseFile, &QToolButton::clicked, this, [this] {
    const QString path = chooseFile(popupSaveToJSON, true, "Save To File", kJsonFilter, "jsn");
    if (!path.isEmpty()) eJSONFile->setText(path);
  });

  // The "Action" menu entries.
  auto action = [this](const QString& caption, int image) {
    auto* a = new QAction(caption, this);
    a->setProperty("imageIndex", image);
    actionItems << a;
    return a;
  };
  connect(action("Execute Query (F8)", 30), &QAction::triggered, this,
          [this] { bRunClick(GridPageMode::Refresh, false); });
  connect(action("Export Data To JSON File", 31), &QAction::triggered, this, &TfrmOracleView::bSaveToJSONClick);
  QAction* exportGrid = action("Export Grid Data", 31);
  auto* exportMenu = new QMenu(this);
  const std::pair<const char*, int> exports[] = {{"Text", 18}, {"Excel", 16}, {"HTML", 17},
                                                 {"XML", 19},  {"JSON", 54},  {"PDF", 57}};
  const TGridFileFormat formats[] = {TGridFileFormat::Text, TGridFileFormat::Excel, TGridFileFormat::Html,
                                     TGridFileFormat::Xml};
  // The index serves two arrays: 0 to 3 pick from formats as well, 4 is JSON with its own handler,
  // and 5 is PDF. Moving an entry means changing both arrays and these tests together.
  for (int i = 0; i < 6; ++i) {
    QAction* a = exportMenu->addAction(exports[i].first);
    a->setProperty("imageIndex", exports[i].second);
    if (i < 4)
      connect(a, &QAction::triggered, this, exporter(formats[i]));
    else if (i == 4)
      connect(a, &QAction::triggered, this, &TfrmOracleView::exportJsonClick);
    else
      connect(a, &QAction::triggered, this, exporter(TGridFileFormat::Pdf));
  }
  exportGrid->setMenu(exportMenu);
  connect(action("Copy Selected", 66), &QAction::triggered, this, &TfrmOracleView::copySelectedClick);
  connect(action("Copy All", 11), &QAction::triggered, this, &TfrmOracleView::copyAllClick);
  connect(action("View as JSON Document", 19), &QAction::triggered, this, &TfrmOracleView::viewAsJsonClick);
  connect(action("Print", 55), &QAction::triggered, this, print);
  connect(action("Print Preview", 56), &QAction::triggered, this, preview);

  frmMain.DeactivateAdvMemoMenus();
  clearButtonCaptions(this);
  // Comes after the resize at the top, so that a stored placement can replace the default size.
  restoreFormPlacement(*this, kPlacementKey);
  pc->setCurrentWidget(tsQuery);
}

// The session's log-off runs on a thread of its own (TOraSession): a
// server that does not answer it keeps no window from closing.
TfrmOracleView::~TfrmOracleView() {
  // After an ordinary close the session is already null, as closeEvent drops it. This covers a
  // window destroyed without a close event.
  if (session) session->DisconnectInBackground();
}

// ---- Texts ---------------------------------------------------------------------

std::string TfrmOracleView::editorText() const { return typedText(mQuery).toStdString(); }

std::string TfrmOracleView::getQueryText() const {
  // The run, the field list and the result-set export all take their SQL from here and so agree on
  // what is executed. The picker differs: it stores editorText().
  return oracleQueryText(editorText(), typedText(mQuery, true).toStdString());
}

QString TfrmOracleView::statusText() const { return sbStatus->currentMessage(); }

void TfrmOracleView::setStatus(const std::string& text) { sbStatus->showMessage(qs(text)); }

void TfrmOracleView::updateSelectionStatus() {
  // The total counts the rows loaded in the grid, not what the query could return: 2 selected out
  // of 50 loaded rows reads "Selected :: 2 of total 50".
  setStatus("Selected :: " + std::to_string(tlQuery->selectedRows().size()) + " of total " +
            std::to_string(tlQuery->rowCount()));
}

// ---- Menus and picker -------------------------------------------------------------

void TfrmOracleView::loadMenuItems() {
  removeTaggedItems(frmMain().File1);
  loadChildMenuItems(frmMain(), this, actionItems, windowTitle());
  if (QAction* item = windowMenuItem(frmMain(), this)) item->setProperty("imageIndex", 91);
}

// Text that does not parse changes nothing. Text that parses is kept as received even if it has no
// members, and in that case the editor keeps its present query.
void TfrmOracleView::populateDataSource(const std::string& jsonDS) {
  const auto ds = parseOracleDataSource(jsonDS);
  if (!ds) return;
  jsonDataSource = jsonDS;
  if (!ds->hasMembers) return;
  mQuery->setPlainText(qs(ds->query));
  activateQueryPage();
}

void TfrmOracleView::activateQueryPage() { pc->setCurrentWidget(tsQuery); }

void TfrmOracleView::closeEvent(QCloseEvent* event) {
  // Either answer lets the window close. Yes replaces jsonDataSource with the editor's text and
  // accepts; No leaves jsonDataSource as it was and rejects, so the caller has to look at
  // ModalResult.
  if (pickerMode()) {
    if (showMessage(TMessageKind::Question, "Are you sure to save current query to data source?", this)) {
      jsonDataSource = oracleDataSourceText(editorText());
      ModalResult = QDialog::Accepted;
    } else {
      ModalResult = QDialog::Rejected;
    }
  }
  tlQueryView->setFocus();
  saveFormPlacement(*this, kPlacementKey);
  if (session) {
    session->DisconnectInBackground();
    // The null pointer is what bRunClick, bSaveToJSONClick and the destructor test, so a late
    // click does nothing and the log-off is not requested a second time.
    session.reset();
  }
  TfrmDBWindow::closeEvent(event);
}

// ---- Run and paging ----------------------------------------------------------------

void TfrmOracleView::bRunClick(GridPageMode mode, bool fromRunButton) {
  if (!session) return;
  if (fromRunButton) pc->setCurrentWidget(tsQuery);
  // Taken before the progress window appears, because events run while the query does; this run
  // keeps the text it started with.
  const std::string sql = getQueryText();
  std::string status;
  // The exception is carried out of the block below, so that it is reported after the progress
  // window has closed and the windows accept input again. Reporting it from the catch would put
  // the message up while they are disabled.
  std::exception_ptr failure;
  {
    ProgressSession progress(this, &frmMain());
    WindowProgress report(progress);
    setStatus("Query Status :: 0 rows loaded.");
    // The grid stays hidden while rows arrive, which spares a repaint for each change. The catch
    // below lets nothing through, so show() is reached after a failure as well.
    tlQueryView->hide();
    try {
      // FRowsQuery is a member passed by address, so what one call leaves in it is there for the
      // next, such as a request for the following page.
      status = runOracleQuery(*session, sql, *tlQuery, mode, seRowLimit->value(), &report, &FRowsQuery);
    } catch (...) {
      failure = std::current_exception();
    }
    tlQueryView->show();
  }  // the progress window closes, both windows are enabled again
  if (failure) {
    frmMain().appException(this, withBusyNote(failure));
    return;
  }
  if (!status.empty()) setStatus(status);
}

// Rethrows the exception to learn its type. Only a cancellation with the session still busy gets
// the extra sentence, and it stays an EOraCancelled so handlers for that type still match.
// Anything else comes back as the same pointer. The argument must not be null, as
// std::rethrow_exception requires.
std::exception_ptr TfrmOracleView::withBusyNote(std::exception_ptr failure) const {
  try {
    std::rethrow_exception(failure);
  } catch (const EOraCancelled& e) {
    if (session && session->Busy())
      return std::make_exception_ptr(EOraCancelled(
          std::string(e.what()) + " The window takes new requests once the server has answered the cancelled one."));
  } catch (...) {
  }
  return failure;
}

void TfrmOracleView::focusRow(int index) {
  // Callers rely on this range check: on an empty grid bFirstClick asks for row 0 and bLastClick
  // for row -1, and both end here.
  if (index < 0 || index >= tlQuery->rowCount()) return;
  GridRow* row = tlQuery->rowAt(tlQuery->index(index, 0));
  tlQuery->setFocusedRow(row);
  tlQueryView->scrollTo(tlQuery->indexOf(row));
}

void TfrmOracleView::bFirstClick() { focusRow(0); }

void TfrmOracleView::bPrevPageClick() {
  const int rows = tlQuery->rowCount();
  if (rows == 0) return;
  const auto [first, last] = shownRowRange(*tlQueryView, rows);
  // The page size is what the view shows now: rows 20 to 29 give first 20 and a size of 10.
  focusRow(previousPageRow(first, last - first + 1, rows));
}

void TfrmOracleView::bNextPageClick() {
  const int rows = tlQuery->rowCount();
  if (rows == 0) return;
  const auto [first, last] = shownRowRange(*tlQueryView, rows);
  // The target lies one page below the last row shown. With rows 0 to 9 in view it is 9 + 10 = 19:
  // of 50 loaded rows, row 19 gets the focus; with only 15 loaded, row 14 does and the next page
  // is fetched.
  const int target = last + (last - first + 1);
  if (target < rows) {
    focusRow(target);
    return;
  }
  focusRow(rows - 1);
  bRunClick(GridPageMode::NextPage, false);
}

// The count is read again after the run because the run can add rows: from 200 loaded rows the
// focus goes to 199 first, and to 999 if the grid then holds 1000. Without a session the second
// call lands on the same row.
void TfrmOracleView::bLastClick() {
  focusRow(tlQuery->rowCount() - 1);
  bRunClick(GridPageMode::All, false);
  focusRow(tlQuery->rowCount() - 1);
}

// ---- Grid commands ----------------------------------------------------------------

void TfrmOracleView::copySelectedClick() { copyGridRows(*tlQuery, tlQuery->selectedRows()); }

void TfrmOracleView::copyAllClick() { copyGridRows(*tlQuery, shownGridRows(*tlQuery)); }

// Works on the focused row, not on the selection. Without a focused row, a visible column or any
// content in the document, no viewer opens.
void TfrmOracleView::viewAsJsonClick() {
  GridRow* row = tlQuery->focusedRow();
  if (!row || tlQuery->visibleColumns().empty()) return;
  const nlohmann::ordered_json document = oracleRowDocument(*tlQuery, row);
  if (document.empty()) return;
  TfrmViewJSON viewer(this);
  if (!viewer.setup(tlQuery, document, true)) return;
  viewer.bLoad->setEnabled(false);
  viewer.exec();
  tlQueryView->viewport()->update();
}

// Writes the rows already in the grid and runs no query, unlike bSaveToJSONClick, which sends the
// SQL to the server again.
void TfrmOracleView::exportJsonClick() {
  if (tlQuery->rowCount() == 0) return;
  const QString path = chooseFile(this, true, "Save To File", kJsonFilter, "jsn");
  if (path.isEmpty()) return;
  std::string error;
  bool cancelled = false;
  {
    // The block closes the progress window before the outcome is told below.
    ProgressSession progress(this, &frmMain());
    WindowProgress report(progress);
    error = exportGridRowsToJson(*tlQuery, path.toStdString(), &report, &cancelled);
  }
  tellExportNotEnded(error, cancelled, path.toStdString(), this);
}

void TfrmOracleView::bLoadQueryClick() {
  TFileChoice choice;
  choice.title = "Open Query";
  choice.filter = kSqlFilter;
  choice.defaultSuffix = "sql";
  // Read as what the name holds when it is opened: a named pipe put there
  // after the choice is refused instead of holding the window for a writer.
  std::vector<std::uint8_t> bytes;
  // On false both the editor and FQueryFileForm stay as they were.
  if (!JsonFormHooks::chooseAndReadFile(this, choice, bytes)) return;
  forms_detail::putQueryFileText(
      mQuery, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
      FQueryFileForm, this);
}

void TfrmOracleView::bSaveQueryClick() {
  const QString path = chooseFile(this, true, "Save Query", kSqlFilter, "sql");
  if (path.isEmpty()) return;
  // Written in the form of the file the query was loaded from.
  const std::vector<std::uint8_t> bytes = textFileBytes(editorText(), FQueryFileForm);
  // The view carries its length, so a text form whose bytes include zeros is written whole instead
  // of ending at the first one.
  if (const std::string error = writeWholeFile(
          path.toStdString(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      !error.empty())
    messageError(qs(error), this);
}

// Handles two cases: the keys that open the value panel over the grid, and the panel being shown.
// Apart from those keys, events also go on to the base class.
bool TfrmOracleView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tlQueryView && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_F4 || (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier))) {
      if (auto* d = qobject_cast<ValueColumnDelegate*>(tlQueryView->itemDelegate()))
        d->openPanel(tlQueryView->currentIndex());
      // The key is consumed even when no panel opens; passed on, Alt+Down would reach the view as
      // a cursor key as well.
      return true;
    }
  }
  if (watched == panelBlob && event->type() == QEvent::Show) {
    // JSON text shows formatted; only then are "View JSON" and "Format JSON" on.
    const auto json = parseJsonContainer(panelBlob->text().toStdString());
    if (json) panelBlob->replaceText(qs(readableJsonText(*json)), false);
    // Measured after the text may have been replaced. An empty panel keeps bEditJson enabled too,
    // while bFormatJson needs text that parsed.
    const bool empty = panelBlob->text().trimmed().isEmpty();
    panelBlob->bEditJson->setEnabled(json.has_value() || empty);
    panelBlob->bFormatJson->setEnabled(json.has_value());
  }
  return TfrmDBWindow::eventFilter(watched, event);
}

// ---- Templates ---------------------------------------------------------------------

void TfrmOracleView::addTemplateRow(const QString& text, bool selected) {
  // The row count before the insertion is the index of the new last row.
  const int row = tlQueryTempl->rowCount();
  tlQueryTempl->insertRow(row);
  tlQueryTempl->setItem(row, 0, new QTableWidgetItem(text));
  // The mark is this exact word or nothing; bQueryTemplClick and saveTemplates compare against it.
  tlQueryTempl->setItem(row, 1, new QTableWidgetItem(selected ? "Selected" : ""));
}

void TfrmOracleView::loadTemplates() {
  const std::string path = oracleTemplatesPath();
  // Without a file the rows already in the table are kept, not cleared.
  if (!QFile::exists(qs(path))) return;
  // Emptying the table can change the current cell, and that signal would run markTemplate over
  // the marks being loaded.
  const QSignalBlocker block(tlQueryTempl);
  tlQueryTempl->setRowCount(0);
  for (const TQueryTemplate& t : readQueryTemplates(path)) addTemplateRow(qs(t.text), t.selected);
}

// Leaves at most one row marked. When the table has no current cell the signal reports -1, which
// matches no row and so clears the marks.
void TfrmOracleView::markTemplate(int row) {
  const QSignalBlocker block(tlQueryTempl);
  for (int i = 0; i < tlQueryTempl->rowCount(); ++i)
    if (auto* item = tlQueryTempl->item(i, 1)) item->setText(i == row ? "Selected" : "");
}

void TfrmOracleView::bAddTemplClick() {
  const std::string text = detail::trimText(crlf(editorText()));
  // While the pop-up is open its rows may hold unsaved changes, and loadTemplates would replace
  // them with the file's, so the command is ignored then.
  if (text.empty() || FTemplatesOpen) return;
  loadTemplates();
  int found = -1;
  // Stops at the first match, ignoring letter case and outer blanks: "SELECT 1 FROM DUAL" finds a
  // stored "select 1 from dual ". A query already stored is only selected, not added twice.
  for (int i = 0; i < tlQueryTempl->rowCount() && found < 0; ++i) {
    const QString t = tlQueryTempl->item(i, 0) ? tlQueryTempl->item(i, 0)->text().trimmed() : QString();
    if (t.compare(qs(text), Qt::CaseInsensitive) == 0) found = i;
  }
  if (found < 0) {
    addTemplateRow(qs(text), false);
    found = tlQueryTempl->rowCount() - 1;
  }
  tlQueryTempl->setCurrentCell(found, 0);
  // Called directly because setCurrentCell sends no signal if that cell is already current, and
  // the mark would then stay on another row.
  markTemplate(found);
  tlQueryTempl->scrollToItem(tlQueryTempl->item(found, 0));
  // open() returns at once and the pop-up stays up, so this flag is what tells both template
  // commands that it is showing. templatesClosed clears it.
  FTemplatesOpen = true;
  placePopupBelow(popupQueryTempl, bQueryTempl, TPopupAlign::Left);
  popupQueryTempl->open();
}

void TfrmOracleView::bQueryTemplClick() {
  if (FTemplatesOpen) return;
  loadTemplates();
  // Only the first marked row is looked for. Moving the current cell there runs markTemplate,
  // which removes the mark from the others.
  for (int i = 0; i < tlQueryTempl->rowCount(); ++i)
    if (tlQueryTempl->item(i, 1) && tlQueryTempl->item(i, 1)->text() == "Selected") {
      tlQueryTempl->setCurrentCell(i, 0);
      break;
    }
  FTemplatesOpen = true;
  placePopupBelow(popupQueryTempl, bQueryTempl, TPopupAlign::Left);
  popupQueryTempl->open();
}

void TfrmOracleView::popupQueryTemplButtonClick(int index) {
  // The row is -1 when nothing is selected: Use then only closes the pop-up and Delete does
  // nothing. Cancel and Use close it, while Delete and Add leave it open for more changes.
  const int row = tlQueryTempl->currentRow();
  switch (index) {
    case 0:
      popupQueryTempl->reject();
      break;
    case 1:
      // Replaces the whole editor text. It must come before accept(), which leads to
      // templatesClosed, where rows can be removed and the numbering shifts.
      if (row >= 0 && tlQueryTempl->item(row, 0)) mQuery->setPlainText(tlQueryTempl->item(row, 0)->text().trimmed());
      popupQueryTempl->accept();
      break;
    case 2:
      if (row >= 0) tlQueryTempl->removeRow(row);
      break;
    case 3:
      addTemplateRow(kInitialQuery, true);
      // Moving to the new row also moves the mark there, through the currentCellChanged
      // connection.
      tlQueryTempl->setCurrentCell(tlQueryTempl->rowCount() - 1, 0);
      break;
  }
}

// Turns each table row into one entry, in table order. A cell without an item counts as empty text
// or as not marked, so the list always has as many entries as the table has rows.
void TfrmOracleView::saveTemplates() {
  std::vector<TQueryTemplate> list;
  for (int i = 0; i < tlQueryTempl->rowCount(); ++i) {
    TQueryTemplate t;
    t.text = tlQueryTempl->item(i, 0) ? tlQueryTempl->item(i, 0)->text().toStdString() : std::string();
    t.selected = tlQueryTempl->item(i, 1) && tlQueryTempl->item(i, 1)->text() == "Selected";
    list.push_back(std::move(t));
  }
  const std::string error = writeQueryTemplates(oracleTemplatesPath(), list);
  if (!error.empty()) messageError(qs(error), this);
}

void TfrmOracleView::templatesClosed() {
  FTemplatesOpen = false;
  // A template still being edited counts with its edit.
  if (QWidget* editor = QApplication::focusWidget();
      editor && editor != tlQueryTempl && tlQueryTempl->viewport()->isAncestorOf(editor))
    emit tlQueryTempl->itemDelegate()->commitData(editor);
  // Removing the current row moves the current cell, and without the blocker markTemplate would
  // give the mark to a neighbouring row just before saving.
  const QSignalBlocker block(tlQueryTempl);
  // Runs from the bottom up because a removal shifts the rows below it: dropping row 3 turns row 4
  // into row 3, which has been checked already. Going down, that row would be skipped.
  for (int i = tlQueryTempl->rowCount() - 1; i >= 0; --i) {
    const QTableWidgetItem* item = tlQueryTempl->item(i, 0);
    if (!keepQueryTemplate(item ? item->text().toStdString() : std::string())) tlQueryTempl->removeRow(i);
  }
  // Comes last, so the file gets the committed edit and none of the dropped rows.
  saveTemplates();
}

// ---- Result-set export ----------------------------------------------------------------

void TfrmOracleView::bSaveToJSONClick() {
  if (popupSaveToJSON->isVisible() || !session) return;
  std::vector<std::string> names;
  try {
    // Declared inside the try, so unwinding takes the wait cursor down before the handler shows
    // its message.
    WaitCursor hourglass;
    names = oracleResultFieldNames(*session, getQueryText());
  } catch (const std::exception&) {
    try {
      // withBusyNote returns an exception pointer, and its text can be read only by throwing it
      // again, hence the nested try.
      std::rethrow_exception(withBusyNote(std::current_exception()));
    } catch (const std::exception& e) {
      messageError("Unable to export SQL result set: " + QString::fromUtf8(e.what()), this);
    }
    return;
  }
  // Nothing is remembered from the last export: the file name is empty, the row count is 0 for all
  // rows, and each column of the present query starts checked.
  eJSONFile->clear();
  neJSONRows->setValue(0);
  lbAttrList->clear();
  for (const std::string& name : names) {
    auto* item = new QListWidgetItem(qs(name), lbAttrList);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
  }
  placePopupBelow(popupSaveToJSON, bSaveToJSON, TPopupAlign::Left);
  popupSaveToJSON->open();
}

void TfrmOracleView::popupSaveToJSONButtonClick(int index) {
  if (index == 0) {
    popupSaveToJSON->reject();
    return;
  }
  const QString file = eJSONFile->text().trimmed();
  if (file.isEmpty()) {
    // The pop-up stays open after this refusal, so the other entries are not lost.
    forms_detail::refusePopupInput(popupSaveToJSON, "JSON file name is not specified.", popupSaveToJSON, eJSONFile);
    return;
  }
  TOraResultExport options;
  options.path = file.toStdString();
  options.exportRows = neJSONRows->value();
  // Two separate numbers: exportRows comes from this pop-up and limits the export, while fetchRows
  // comes from the Fetch Rows box of the main bar.
  options.fetchRows = seRowLimit->value();
  // Unchecked columns are left out; the rest keep the order in which the query's fields were
  // listed.
  for (int i = 0; i < lbAttrList->count(); ++i)
    if (lbAttrList->item(i)->checkState() == Qt::Checked) options.columns.push_back(lbAttrList->item(i)->text().toStdString());
  TOraExportOutcome outcome = TOraExportOutcome::Written;
  try {
    ProgressSession progress(this, &frmMain());
    WindowProgress report(progress);
    outcome = exportResultSetToJson(*session, getQueryText(), options, &report);
  } catch (...) {
    // After an error the pop-up closes first, then the message comes. By this point the progress
    // window is gone too, since it was local to the try block.
    popupSaveToJSON->reject();
    frmMain().appException(this, withBusyNote(std::current_exception()));
    return;
  }
  // No rows and a cancelled export both leave the pop-up open with its settings for another try;
  // only a written file closes it.
  if (outcome == TOraExportOutcome::NoRows) {
    showMessage(TMessageKind::Information, "There is nothing to export because no row returned by the query.",
                this);
    return;
  }
  if (outcome == TOraExportOutcome::Cancelled) {
    showMessage(TMessageKind::Information, qs(exportCancelledText(options.path)), this);
    return;
  }
  popupSaveToJSON->accept();
}

// ---- Registration -------------------------------------------------------------------

void registerOracleWindow() {
  registerDBWindowKind("Oracle", [](TDBWindowOpening& opening) -> TfrmDBWindow* {
    // The session connects off the user-interface thread: the program stays
    // usable while the server is waited for, and Cancel ends the wait (a
    // session connected after it is dropped with the worker's objects). A
    // connection that cannot be made (no client library, a refused login)
    // is shown, and no window opens.
    struct TOpened {
      std::unique_ptr<TOraSession> session;
      std::string error;
    };
    // Shared between this function and the worker's lambda. After a cancelled wait this function
    // returns while the worker may still be connecting, and the worker's copy of the pointer keeps
    // the result alive until it ends.
    auto opened = std::make_shared<TOpened>();
    // Copied for the same reason: the worker must not reach into `opening`, which belongs to the
    // caller and may be gone by then.
    const std::string description = opening.jsonConnection;
    const bool ended = waitForServer(opening.caller, "Connecting to the Oracle server...", [opened, description] {
      opened->session = openOracleSession(description, false, nullptr, &opened->error);
    });
    if (!ended) return nullptr;  // cancelled: no window
    if (!opened->session) {
      // With neither a session nor an error text, the opening ends without a message.
      if (!opened->error.empty()) messageError(qs(opened->error), &opening.frmMain);
      return nullptr;
    }
    auto* window = new TfrmOracleView(opening.frmMain);
    opening.adopt(window);
    window->session = std::move(opened->session);
    // The waiter is tied to the window, so it can be set only now that the window exists. It
    // serves the session's later steps, while connecting was waited for by the caller.
    window->session->setWaiter(serverStepWaiterFor(window, "Waiting for the Oracle server..."));
    return window;
  });
}
