/*
 * Runs a database workspace window with two grid pages, one to browse a target and one for a
 * query, which share their commands. A Page record ties each grid model to its view, buttons,
 * loader and load state; a command finds the Page from the button pressed and works on that grid.
 * Loads go through loadPage, which asks about unposted edits, runs the loader under a progress
 * session and puts the window back in order afterwards. Edits and row commands enable Post and
 * Undo, and a successful post disables them. FKind holds the captions and switches in which the
 * windows differ.
 */
#include "workspaces/frame/TfrmWorkspace.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QSignalBlocker>
#include <QCloseEvent>
#include <QDialog>
#include <QScrollArea>
#include <QHash>
#include <memory>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "platform/grid/GridModel.h"
#include "platform/grid/GridRows.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/OpenCellEditors.h"
#include "workspaces/frame/TJsonExportPopup.h"
#include "shell/core/GridExport.h"
#include "shell/core/JsonGrid.h"
#include "shell/core/CellTyping.h"
#include "shell/core/Settings.h"
#include "shell/core/ValuePanelData.h"
#include "shell/forms/PopupKeys.h"
#include "shell/forms/ButtonCaptions.h"
#include "shell/forms/ChildWindowMenus.h"
#include "shell/forms/FormPlacement.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/GridCommands.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/core/FileHelpers.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/SqlConvertEditor.h"
#include "shell/forms/TValuePanel.h"
#include "shell/forms/TfrmMain.h"
#include "shell/forms/TfrmJSON.h"
#include "shell/forms/TfrmProgress.h"
#include "shell/forms/TfrmViewJSON.h"
#include "shell/forms/ValueColumnDelegate.h"
#include "shell/forms/SourceEditorLook.h"
#include "shell/forms/FitWidgets.h"

using forms_detail::toolButton;
using forms_detail::WaitCursor;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

QToolButton* button(QWidget* parent, QLayout* layout, const char* name, QStyle::StandardPixmap icon,
                    const QString& hint) {
  QToolButton* b = toolButton(parent, icon, hint, hint);
  b->setObjectName(name);
  layout->addWidget(b);
  return b;
}

// No icon is set here: the image is kept as an index in a property of the action.
QAction* imagedAction(const QString& caption, int image, QObject* parent) {
  auto* a = new QAction(caption, parent);
  a->setProperty("imageIndex", image);
  return a;
}

// Cap of a typed row limit. It lies below the largest int64_t, about 9.22 x 10^18, so the cast in
// rowLimit cannot overflow.
constexpr int64_t kMaxRowLimit = 1000000000000000000LL;  // 10^18

}  // namespace

// The parts of one grid page. The pointers are borrowed: Qt parents own the widgets and models,
// and the window's destructor deletes just the two Page records.
struct TfrmWorkspace::Page {
  bool isView = true;
  GridModel* grid = nullptr;
  GridView* view = nullptr;
  QToolButton *add = nullptr, *del = nullptr, *post = nullptr, *clear = nullptr, *undo = nullptr;
  QToolButton *first = nullptr, *prev = nullptr, *next = nullptr, *last = nullptr;
  QToolButton *copy = nullptr, *print = nullptr, *preview = nullptr, *exportGrid = nullptr, *copyAll = nullptr,
              *json = nullptr;
  QWidget* editPanel = nullptr;  // pViewHeader or pQueryHeader
  // Points to the window's member, not to a loader, so a loader set or replaced after construction
  // is found when a load starts. While that member is null the page cannot load.
  IGridLoader* TfrmWorkspace::*loader = nullptr;
  TGridLoadState state;

  // Tells whether a signal came from this page. The null test is needed because a part that is not
  // created yet is null too and would match. Header controls such as bRefresh belong to neither
  // page.
  bool owns(const QObject* o) const {
    const std::initializer_list<const QObject*> parts = {add,  del,        post,    clear, undo, first,
                                                         prev, next,       last,    copy,  print, preview,
                                                         exportGrid, copyAll, json, grid,  view};
    return o && std::find(parts.begin(), parts.end(), o) != parts.end();
  }
};

// ---- FormCreate ---------------------------------------------------------------

TfrmWorkspace::TfrmWorkspace(TfrmMain& frmMain, const TWorkspaceKind& kind)
    : TfrmDBWindow(frmMain), FKind(kind), FView(new Page), FQuery(new Page) {
  // The order of the steps below matters. The build functions fill the Page records, setupGrid
  // then needs those pointers and the value panel, and buildMenus needs the export buttons of the
  // header and both pages.
  FView->isView = true;
  FView->loader = &TfrmWorkspace::viewLoader;
  FQuery->isView = false;
  FQuery->loader = &TfrmWorkspace::queryLoader;

  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(0, 0, 0, 0);
  // The header and the pages scroll where the tab area is smaller than they
  // need (a small screen, a large scale factor); the status line stays.
  QWidget* body = forms_detail::scrollingBody(this, main);
  // The cast relies on scrollingBody having given the body a QVBoxLayout.
  auto* bodyLayout = static_cast<QVBoxLayout*>(body->layout());
  buildHeader();
  bodyLayout->addWidget(panelHeader);
  pc = new QTabWidget(body);
  pc->setObjectName("pc");
  bodyLayout->addWidget(pc, 1);
  buildViewPage();
  buildQueryPage();
  // This page is hidden further down and serves as the place before which addDesignPage inserts
  // its pages.
  tsEdits = new QWidget;
  tsEdits->setObjectName("tsEdits");
  pc->addTab(tsEdits, "Edits");
  sbStatus = new QStatusBar(this);
  sbStatus->setObjectName("sbStatus");
  sbStatusPanel0 = new QLabel(sbStatus);
  sbStatus->addWidget(sbStatusPanel0, 1);
  main->addWidget(sbStatus);
  panelBlob = new TValuePanel(TValuePanelKind::Editor, this);
  panelBlob->setObjectName("panelBlob");
  setupGrid(*FView);
  setupGrid(*FQuery);
  setupValuePanel();
  buildTemplatePopup();
  buildMenus();

  // 1. Icon-only buttons lose their captions.
  clearButtonCaptions(this);
  // 2. Query editor height, header state (the panel's size stays with the
  //    value panel itself).
  FSqlMemoHeight = sqlMemoHeight;
  // Provisional sizes: the splitter has no real height until its page is shown, and eventFilter
  // sets them again at that first show.
  splitQuery->setSizes({FSqlMemoHeight, 400});
  bHeaderExpander->setChecked(headerExpanded);
  // A checkable button starts unchecked, so setChecked(false) emits no toggled signal. Without
  // this line a header saved as collapsed would still show its tools row.
  panelTools->setVisible(headerExpanded);
  // 3. The settings; the view page first; hidden pages.
  seRowLimit->setText(QString::number(fetchSize));
  cbAutoRowHeight->setChecked(rowAutoHeight);
  cbColAutoWidth->setChecked(colAutoWidth);
  pc->setCurrentWidget(tsView);
  pc->setTabVisible(pc->indexOf(tsEdits), false);
  // 4. The grids take the main window's background and column-header styles
  //    (the design pages' grids as they are added), 5. the export menus its
  //    menu styler and image list.
  for (GridView* v : {tlView, tlQuery, tlQueryTemplView}) frmMain.styles.styleGrid(*v);
  for (QMenu* m : {popExport, menuExportGrid}) frmMain.styles.styleMenu(*m);
  // The status line belongs to the page shown: a grid page shows its loader's
  // status where the loader keeps one, else the text the page showed last (a
  // grid page never shown before: its selection text).
  connect(pc, &QTabWidget::currentChanged, this, [this, shownPage = QPointer<QWidget>(tsView),
                                                  texts = std::make_shared<QHash<QWidget*, QString>>()]() mutable {
    QWidget* page = pc->currentWidget();
    // The signal reports an index, not a page. When the page behind it is still the same one, its
    // text must not be filed as that of a page being left.
    if (page == shownPage) return;
    // The page left is held by a QPointer, so one deleted in the meantime is null here and no text
    // is stored for it.
    if (shownPage) texts->insert(shownPage, sbStatusPanel0->text());
    shownPage = page;
    if (page == tsView || page == tsQuery) {
      Page& shown = page == tsView ? *FView : *FQuery;
      IGridLoader* loader = this->*shown.loader;
      const std::string status = loader ? loader->statusText(*shown.grid) : std::string();
      if (!status.empty())
        sbStatusPanel0->setText(qs(status));
      else if (texts->contains(page))
        sbStatusPanel0->setText(texts->value(page));
      else
        sbStatusPanel0->setText(qs(selectionStatusText(*shown.grid)));
    } else {
      // A page that was not left before has no stored text, so value() gives an empty string and
      // the status line is cleared.
      sbStatusPanel0->setText(texts->value(page));
    }
  });
  for (GridView* v : {tlView, tlQuery}) {
    v->setRowAutoHeight(rowAutoHeight);
    v->setColumnAutoWidth(colAutoWidth);
  }
  // 7, 12. The source editor and the value memo take the Edit menu while
  //    they have the focus.
  watchSourceEditor(frmMain, mQuery);
  watchSourceEditor(frmMain, panelBlob->memoBlob);
  // 13. Both grids track their changes.
  viewGrid->enableChangeList();
  queryGrid->enableChangeList();
  // Nothing is edited yet. cellEdited and the row commands enable these buttons.
  setPostUndoEnabled(viewGrid, false);
  setPostUndoEnabled(queryGrid, false);
  // The keys of every control pass here first (F8).
  qApp->installEventFilter(this);
}

TfrmWorkspace::~TfrmWorkspace() {
  // Taken off first, so that no application event is filtered through this window while it is
  // being torn down.
  qApp->removeEventFilter(this);
  delete FView;
  delete FQuery;
}

void TfrmWorkspace::buildHeader() {
  panelHeader = new QWidget(this);
  panelHeader->setObjectName("panelHeader");
  panelHeader->setMinimumHeight(0);
  auto* v = new QVBoxLayout(panelHeader);
  v->setContentsMargins(3, 0, 3, 0);
  auto* title = new QHBoxLayout;
  bHeaderExpander = new QToolButton(panelHeader);
  bHeaderExpander->setObjectName("bHeaderExpander");
  bHeaderExpander->setCheckable(true);
  bHeaderExpander->setArrowType(Qt::DownArrow);
  bHeaderExpander->setAutoRaise(true);
  lHeaderCaption = new QLabel(qs(FKind.headerPrefix), panelHeader);
  lHeaderCaption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // never widens the window
  title->addWidget(bHeaderExpander);
  title->addWidget(lHeaderCaption, 1);
  v->addLayout(title);

  panelTop = new QWidget(panelHeader);
  panelTop->setObjectName("panelTop");
  auto* top = new QHBoxLayout(panelTop);
  top->setContentsMargins(0, 0, 0, 0);
  lRowLimit = new QLabel(qs(FKind.rowLimitLabel), panelTop);
  seRowLimit = new QLineEdit(panelTop);
  seRowLimit->setObjectName("seRowLimit");
  seRowLimit->setToolTip("Display row limit");
  // Digits only, so a sign or a group separator cannot be typed. The box can still be emptied, and
  // 19 digits can exceed int64_t; rowLimit handles both.
  seRowLimit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{1,19}"), seRowLimit));
  seRowLimit->setMaximumWidth(160);
  top->addStretch(1);
  top->addWidget(lRowLimit);
  top->addWidget(seRowLimit);
  bRefresh = button(panelTop, top, "bRefresh", QStyle::SP_BrowserReload, "Refresh data for the selcted collection");
  bRefresh->setText("Refresh");
  bExportData = button(panelTop, top, "bExportData", QStyle::SP_DialogSaveButton, "Export data to file");
  bExportData->setText("Export Grid Data");
  v->addWidget(panelTop);

  panelTools = new QWidget(panelHeader);
  panelTools->setObjectName("panelTools");
  auto* tools = new QHBoxLayout(panelTools);
  tools->setContentsMargins(0, 0, 0, 0);
  tools->addStretch(1);
  cbAutoRowHeight = new QCheckBox("Row Auto Height", panelTools);
  cbAutoRowHeight->setObjectName("cbAutoRowHeight");
  cbColAutoWidth = new QCheckBox("Column Auto Width", panelTools);
  cbColAutoWidth->setObjectName("cbColAutoWidth");
  tools->addWidget(cbAutoRowHeight);
  tools->addWidget(cbColAutoWidth);
  v->addWidget(panelTools);

  connect(bHeaderExpander, &QToolButton::toggled, this, [this](bool expanded) {
    panelHeaderStartCollapsePanel();
    headerExpanded = expanded;
    bHeaderExpander->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    panelHeaderEndCollapsePanel();
  });
  connect(bRefresh, &QToolButton::clicked, this, [this] { loadView(bRefresh); });
  connect(cbAutoRowHeight, &QCheckBox::toggled, this, [this](bool on) {
    tlView->setRowAutoHeight(on);
    tlQuery->setRowAutoHeight(on);
  });
  connect(cbColAutoWidth, &QCheckBox::toggled, this, [this](bool on) {
    tlView->setColumnAutoWidth(on);
    tlQuery->setColumnAutoWidth(on);
  });
}

namespace {

// The buttons every page has: edit, paging, copy, print, export, view.
void addPageButtons(QWidget* parent, QHBoxLayout* edit, QHBoxLayout* paging, QHBoxLayout* tools,
                    const char* suffix, QToolButton** add, QToolButton** del, QToolButton** post,
                    QToolButton** clear, QToolButton** undo, QToolButton** first, QToolButton** prev,
                    QToolButton** next, QToolButton** last, QToolButton** copy, QToolButton** print,
                    QToolButton** preview, QToolButton** exportGrid, QToolButton** copyAll, QToolButton** json,
                    bool viewNames) {
  // Button names on the query page carry a suffix, so "bFirst" becomes "bFirst1". Add and delete
  // differ by more than a suffix ("bAddRow" and "bAddRec1"), which is why viewNames chooses those
  // two.
  auto name = [&](const char* base) { return QByteArray(base) + suffix; };
  *del = button(parent, edit, viewNames ? "bDelRow" : "bDelRec1", QStyle::SP_TrashIcon, "Delete record");
  *add = button(parent, edit, viewNames ? "bAddRow" : "bAddRec1", QStyle::SP_FileDialogNewFolder, "Add record");
  *post = button(parent, edit, name("bPostChanges"), QStyle::SP_DialogApplyButton, "Post changes");
  *clear = button(parent, edit, name("bClearData"), QStyle::SP_DialogResetButton, "Clear data in selected cell");
  *undo = button(parent, edit, name("bUndoChanges"), QStyle::SP_ArrowBack, "Undo changes");
  *first = button(parent, paging, name("bFirst"), QStyle::SP_MediaSkipBackward, "Go to first record");
  *prev = button(parent, paging, name("bPrevPage"), QStyle::SP_MediaSeekBackward, "Go to previous page");
  *next = button(parent, paging, name("bNextPage"), QStyle::SP_MediaSeekForward, "Go to next page");
  *last = button(parent, paging, name("bLast"), QStyle::SP_MediaSkipForward, "Go to last item");
  *copy = button(parent, tools, name("bCopyGrid"), QStyle::SP_FileLinkIcon, "Copy selected");
  *print = button(parent, tools, name("bPrintGrid"), QStyle::SP_ComputerIcon, "Print grid");
  *preview = button(parent, tools, name("bGridPreview"), QStyle::SP_FileDialogContentsView, "Print preview");
  *exportGrid = button(parent, tools, name("bGridExport"), QStyle::SP_DialogSaveButton, "Export grid data");
  *copyAll = button(parent, tools, name("bCopyAll"), QStyle::SP_FileIcon, "Copy all");
  *json = button(parent, tools, name("bJSONView"), QStyle::SP_FileDialogDetailedView, "View as JSON Document");
}

}  // namespace

void TfrmWorkspace::buildViewPage() {
  tsView = new QWidget;
  tsView->setObjectName("tsView");
  auto* v = new QVBoxLayout(tsView);
  v->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QHBoxLayout;
  // This panel holds just the buttons that change data. Its enabled state also decides, through
  // editAllowed in setupValuePanel, whether the value panel may write to this grid.
  pViewHeader = new QWidget(tsView);
  pViewHeader->setObjectName("pViewHeader");
  auto* edit = new QHBoxLayout(pViewHeader);
  edit->setContentsMargins(0, 0, 0, 0);
  panelPaging = new QWidget(tsView);
  panelPaging->setObjectName("panelPaging");
  auto* paging = new QHBoxLayout(panelPaging);
  paging->setContentsMargins(0, 0, 0, 0);
  auto* tools = new QHBoxLayout;
  // Adding a button to the edit or paging layout moves it into that layout's panel. The tools
  // layout has no widget of its own yet, so its buttons stay children of tsView.
  addPageButtons(tsView, edit, paging, tools, "", &bAddRow, &bDelRow, &bPostChanges, &bClearData, &bUndoChanges,
                 &bFirst, &bPrevPage, &bNextPage, &bLast, &bCopyGrid, &bPrintGrid, &bGridPreview, &bGridExport,
                 &bCopyAll, &bJSONView, true);
  bar->addWidget(pViewHeader);
  bar->addWidget(panelPaging);
  bar->addLayout(tools);
  bar->addStretch(1);
  v->addLayout(bar);
  tlView = new GridView(tsView);
  tlView->setObjectName("tlView");
  viewGrid = new GridModel(this);
  viewGrid->setObjectName("vList");
  tlView->setGridModel(viewGrid);
  v->addWidget(tlView, 1);
  pc->addTab(tsView, "View Data");

  // The shared commands reach the page through this record. A button left out of it would not be
  // found by owns(), and its click would go to whichever page is shown.
  Page& p = *FView;
  p.grid = viewGrid;
  p.view = tlView;
  p.add = bAddRow, p.del = bDelRow, p.post = bPostChanges, p.clear = bClearData, p.undo = bUndoChanges;
  p.first = bFirst, p.prev = bPrevPage, p.next = bNextPage, p.last = bLast;
  p.copy = bCopyGrid, p.print = bPrintGrid, p.preview = bGridPreview, p.exportGrid = bGridExport;
  p.copyAll = bCopyAll, p.json = bJSONView;
  p.editPanel = pViewHeader;
}

void TfrmWorkspace::buildQueryPage() {
  tsQuery = new QWidget;
  tsQuery->setObjectName("tsQuery");
  auto* v = new QVBoxLayout(tsQuery);
  v->setContentsMargins(0, 0, 0, 0);
  splitQuery = new QSplitter(Qt::Vertical, tsQuery);
  pSQLTop = new QWidget(splitQuery);
  pSQLTop->setObjectName("pSQLTop");
  auto* top = new QVBoxLayout(pSQLTop);
  top->setContentsMargins(0, 0, 0, 0);
  pQueryHeader1 = new QWidget(pSQLTop);
  pQueryHeader1->setObjectName("pQueryHeader1");
  auto* bar = new QHBoxLayout(pQueryHeader1);
  bar->setContentsMargins(0, 0, 0, 0);
  bSaveQuery = button(pQueryHeader1, bar, "bSaveQuery", QStyle::SP_DialogSaveButton, "Save query to a file");
  bLoadQuery = button(pQueryHeader1, bar, "bLoadQuery", QStyle::SP_DialogOpenButton, "Load query from a file");
  bRun = button(pQueryHeader1, bar, "bRun", QStyle::SP_MediaPlay, qs(FKind.runHint));
  bRun->setText("Execute");
  pQueryHeader = new QWidget(pQueryHeader1);
  pQueryHeader->setObjectName("pQueryHeader");
  auto* edit = new QHBoxLayout(pQueryHeader);
  edit->setContentsMargins(0, 0, 0, 0);
  auto* paging = new QHBoxLayout;
  auto* tools = new QHBoxLayout;
  addPageButtons(pQueryHeader1, edit, paging, tools, "1", &bAddRec1, &bDelRec1, &bPostChanges1, &bClearData1,
                 &bUndoChanges1, &bFirst1, &bPrevPage1, &bNextPage1, &bLast1, &bCopyGrid1, &bPrintGrid1,
                 &bGridPreview1, &bGridExport1, &bCopyAll1, &bJSONView1, false);
  bar->addWidget(pQueryHeader);
  bar->addLayout(paging);
  bar->addLayout(tools);
  bAddTempl = button(pQueryHeader1, bar, "bAddTempl", QStyle::SP_FileDialogNewFolder, "Add query text to templates");
  bQueryTempl = button(pQueryHeader1, bar, "bQueryTempl", QStyle::SP_FileDialogListView, "Query templates");
  bar->addStretch(1);
  top->addWidget(pQueryHeader1);
  mQuery = new QPlainTextEdit(pSQLTop);
  mQuery->setObjectName(qs(FKind.sourceEditorName));
  mQuery->setPlainText(qs(FKind.sourceText));
  styleSourceEditor(mQuery, FKind.styler == TSourceStyler::SQL ? TSourceLanguage::SQL : TSourceLanguage::JavaScript);
  top->addWidget(mQuery, 1);
  tlQuery = new GridView(splitQuery);
  tlQuery->setObjectName("tlQuery");
  queryGrid = new GridModel(this);
  queryGrid->setObjectName("qList");
  tlQuery->setGridModel(queryGrid);
  splitQuery->addWidget(pSQLTop);
  splitQuery->addWidget(tlQuery);
  // Neither part can be dragged shut. When the window grows, the stretch factors leave the
  // editor's height alone and give the extra room to the grid.
  splitQuery->setChildrenCollapsible(false);
  splitQuery->setStretchFactor(0, 0);
  splitQuery->setStretchFactor(1, 1);
  v->addWidget(splitQuery);
  pc->addTab(tsQuery, "Query Data");
  connect(bRun, &QToolButton::clicked, this, [this] { bRunClick(); });
  connect(bLoadQuery, &QToolButton::clicked, this, [this] { bLoadQueryClick(); });
  connect(bSaveQuery, &QToolButton::clicked, this, [this] { bSaveQueryClick(); });
  connect(bAddTempl, &QToolButton::clicked, this, [this] { bAddTemplClick(); });
  connect(bQueryTempl, &QToolButton::clicked, this, [this] { bQueryTemplClick(); });

  Page& p = *FQuery;
  p.grid = queryGrid;
  p.view = tlQuery;
  p.add = bAddRec1, p.del = bDelRec1, p.post = bPostChanges1, p.clear = bClearData1, p.undo = bUndoChanges1;
  p.first = bFirst1, p.prev = bPrevPage1, p.next = bNextPage1, p.last = bLast1;
  p.copy = bCopyGrid1, p.print = bPrintGrid1, p.preview = bGridPreview1, p.exportGrid = bGridExport1;
  p.copyAll = bCopyAll1, p.json = bJSONView1;
  p.editPanel = pQueryHeader;
}

void TfrmWorkspace::setupGrid(Page& page) {
  GridModel* grid = page.grid;
  ValueColumnDelegate::Options options;
  options.jsonIcon = true;
  options.alternateRows = true;
  auto* delegate = new ValueColumnDelegate(
      panelBlob, page.view, [grid](int column) { return column != grid->changeStatusColumn(); }, options);
  delegate->setButtonsOnly([this, grid](const QModelIndex& index) {
    GridRow* row = grid->rowAt(index);
    // An index without a row, or beyond the grid's columns, is answered here before a cell or
    // column is read through it.
    if (!row || index.column() >= grid->columnCount()) return false;
    return takesButtonsOnlyEditor(row->value(index.column()), grid->column(index.column()).caption,
                                  FKind.binaryByCaption);
  });
  page.view->setItemDelegate(delegate);
  page.view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  page.view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);

  // The edit and paging handlers pass their own button as sender. pageOf finds the page by it, and
  // loadPage tells a further page from a refresh by comparing it with the next and last buttons.
  Page* p = &page;
  connect(p->add, &QToolButton::clicked, this, [this, p] { bAddRowClick(p->add); });
  connect(p->del, &QToolButton::clicked, this, [this, p] { bDelRowClick(p->del); });
  connect(p->post, &QToolButton::clicked, this, [this, p] { bPostChangesClick(p->post); });
  connect(p->clear, &QToolButton::clicked, this, [this, p] { bClearDataClick(p->clear); });
  connect(p->undo, &QToolButton::clicked, this, [this, p] { bUndoChangesClick(p->undo); });
  connect(p->first, &QToolButton::clicked, this, [this, p] { bFirstClick(p->first); });
  connect(p->prev, &QToolButton::clicked, this, [this, p] { bPrevPageClick(p->prev); });
  connect(p->next, &QToolButton::clicked, this, [this, p] { bNextPageClick(p->next); });
  connect(p->last, &QToolButton::clicked, this, [this, p] { bLastClick(p->last); });
  connect(p->copy, &QToolButton::clicked, this, [this] { copyRows(false); });
  connect(p->copyAll, &QToolButton::clicked, this, [this] { copyRows(true); });
  connect(p->print, &QToolButton::clicked, this, [this, p] { printGrid(*p->grid, false); });
  connect(p->preview, &QToolButton::clicked, this, [this, p] { printGrid(*p->grid, true); });
  connect(p->json, &QToolButton::clicked, this, [this, p] { viewTypedAsJson(*p->grid); });
  connect(p->view, &QAbstractItemView::doubleClicked, this, [this, p](const QModelIndex& index) {
    // A double click on an editable cell opens its editor, so the JSON viewer answers it only for
    // cells that cannot be edited.
    if (!(p->grid->flags(index) & Qt::ItemIsEditable)) viewTypedAsJson(*p->grid);
  });
  // Edits made in the cells arrive here. Values written from the value panel come through
  // valueWritten instead and are led to the same cellEdited.
  connect(grid, &GridModel::cellEdited, this, [this, p](GridRow* row, int) { cellEdited(*p, row); });
  connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this, p](const QModelIndex& current, const QModelIndex& previous) {
            focusedColumnChanged(*p);
            // The parent is compared too, because row numbers start again under each parent: row 0
            // of one group and row 0 of another are different rows.
            if (current.row() != previous.row() || current.parent() != previous.parent())
              focusedRowChanged(*p->grid);
          });
}

void TfrmWorkspace::buildMenus() {
  popExport = new QMenu(this);
  popExport->setObjectName("popExport");
  menuExportGrid = new QMenu("Export Grid Data", this);
  const struct {
    const char* caption;
    int image;
    TGridExportFormat format;
  } formats[] = {{"Text", 18, TGridExportFormat::Text}, {"Excel", 16, TGridExportFormat::Excel},
                 {"HTML", 17, TGridExportFormat::HTML}, {"XML", 19, TGridExportFormat::XML},
                 {"JSON", 54, TGridExportFormat::JSON}, {"PDF", 57, TGridExportFormat::PDF}};
  for (const auto& f : formats) {
    const TGridExportFormat format = f.format;
    // The grid is asked for when the command runs, not when the menu is built, so one menu serves
    // both pages. The format is captured by value because the table it comes from is local.
    auto run = [this, format] { exportGridData(*activeGrid(), format); };
    QAction* popItem = imagedAction(f.caption, f.image, popExport);
    popExport->addAction(popItem);
    connect(popItem, &QAction::triggered, this, run);
    QAction* item = imagedAction(f.caption, f.image, menuExportGrid);
    menuExportGrid->addAction(item);
    connect(item, &QAction::triggered, this, run);
  }
  auto add = [this](const char* caption, int image) {
    QAction* item = imagedAction(caption, image, popExport);
    popExport->addAction(item);
    return item;
  };
  popExport->addSeparator();
  connect(add("Copy Selected", 66), &QAction::triggered, this, [this] { copyRows(false); });
  connect(add("Copy All", 11), &QAction::triggered, this, [this] { copyRows(true); });
  connect(add("Print", 55), &QAction::triggered, this, [this] { printGrid(*activeGrid(), false); });
  connect(add("Print Preview", 56), &QAction::triggered, this, [this] { printGrid(*activeGrid(), true); });
  popExport->addSeparator();
  connect(add("View as JSON Document", 19), &QAction::triggered, this, [this] { viewTypedAsJson(*activeGrid()); });
  // The three buttons share one menu. With InstantPopup a press opens it at once, so these buttons
  // need no click handler.
  for (QToolButton* b : {bExportData, bGridExport, bGridExport1}) {
    b->setMenu(popExport);
    b->setPopupMode(QToolButton::InstantPopup);
  }

  // These actions repeat the pop-up's commands for the main window's menus; loadMenuItems hands
  // them over.
  actExportGrid = imagedAction("Export Grid Data", 31, this);
  actExportGrid->setMenu(menuExportGrid);
  actCopySelected = imagedAction("Copy Selected", 66, this);
  actCopyAll = imagedAction("Copy All", 11, this);
  actViewJson = imagedAction("View as JSON Document", 19, this);
  actPrint = imagedAction("Print", 55, this);
  actPrintPreview = imagedAction("Print Preview", 56, this);
  connect(actCopySelected, &QAction::triggered, this, [this] { copyRows(false); });
  connect(actCopyAll, &QAction::triggered, this, [this] { copyRows(true); });
  connect(actViewJson, &QAction::triggered, this, [this] { viewTypedAsJson(*activeGrid()); });
  connect(actPrint, &QAction::triggered, this, [this] { printGrid(*activeGrid(), false); });
  connect(actPrintPreview, &QAction::triggered, this, [this] { printGrid(*activeGrid(), true); });
}

// Inserts the page before the hidden Edits page and hides its tab; showing it is left to the
// caller. The constructor styled only the grids that existed then, so the page's own grids are
// styled here.
void TfrmWorkspace::addDesignPage(QWidget* page, const QString& caption) {
  pc->insertTab(pc->indexOf(tsEdits), page, caption);
  pc->setTabVisible(pc->indexOf(page), false);
  frmMain().styles.styleGrids(*page);
}

// The counter is the insert position, so pickers stand in the order they were added. Combo boxes
// are also recorded in FShownTargets in that order, which forgetDroppedTarget reads as outer to
// inner.
void TfrmWorkspace::addTargetPicker(QWidget* widget) {
  widget->setParent(panelTop);
  if (auto* picker = qobject_cast<QComboBox*>(widget)) FShownTargets.push_back({picker, {}, {}});
  if (auto* row = qobject_cast<QBoxLayout*>(panelTop->layout()))
    row->insertWidget(FTargetPickers++, widget);
  else
    panelTop->layout()->addWidget(widget);
}

// Takes a dropped target out of what restoreTargets can bring back. Pickers recorded after this
// one count as lying inside it: if the remembered database is dropped, the collections remembered
// for it go too, while dropping another database removes just its name. Call it while the picker
// still has the dropped target selected, since the name is read from there.
void TfrmWorkspace::forgetDroppedTarget(QComboBox* picker) {
  if (!picker || picker->currentIndex() < 0) return;
  const QString dropped = picker->currentText();
  bool inside = false;
  for (ShownTarget& shown : FShownTargets) {
    if (inside) {
      shown.items.clear();
      shown.text.clear();
    } else if (shown.picker == picker) {
      shown.items.removeAll(dropped);
      inside = shown.text == dropped;
      if (inside) shown.text.clear();
    }
  }
}

// Works like addTargetPicker, for the tools row: the running index keeps the tools in the order
// they were added.
void TfrmWorkspace::addHeaderTool(QWidget* widget) {
  widget->setParent(panelTools);
  if (auto* row = qobject_cast<QBoxLayout*>(panelTools->layout()))
    row->insertWidget(FHeaderTools++, widget);
  else
    panelTools->layout()->addWidget(widget);
}

// ---- Menus, picker, placement -------------------------------------------------

void TfrmWorkspace::loadMenuItems() {
  // The window's own commands come first, the shared grid commands after them.
  QList<QAction*> commands = windowCommands();
  commands << actExportGrid << actCopySelected << actCopyAll << actViewJson << actPrint << actPrintPreview;
  loadChildMenuItems(frmMain(), this, commands, windowTitle());
  if (QAction* item = windowMenuItem(frmMain(), this)) item->setProperty("imageIndex", 38);
}

void TfrmWorkspace::populateDataSource(const std::string& jsonDS) {
  const nlohmann::ordered_json ds = parseDataSource(jsonDS);
  if (ds.is_discarded()) return;  // no JSON object: the window stays a browser
  // Set only once the text has parsed. A non-empty jsonDataSource is what makes closeEvent offer
  // to save the query, so a text that cannot be read must not get here.
  jsonDataSource = jsonDS;
  showDataSource(ds);
}

void TfrmWorkspace::activateQueryPage() { pc->setCurrentWidget(tsQuery); }

bool TfrmWorkspace::hasUnpostedChanges() const {
  return viewGrid->hasUnpostedChanges() || queryGrid->hasUnpostedChanges();
}

// As a child, the window fills an MDI sub-window, and it is the sub-window that moves and resizes.
// Restoring and saving the placement both ask here, so they work on the same widget.
QWidget* TfrmWorkspace::placementTarget() {
  if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) return sub;
  return this;
}

void TfrmWorkspace::showEvent(QShowEvent* event) {
  TfrmDBWindow::showEvent(event);
  // Show events come again whenever the window is hidden and shown. Restoring the placement each
  // time would undo the user's moves, and the rows would be wrapped twice.
  if (FPlacementRestored) return;
  FPlacementRestored = true;
  // Rows of controls wrap where the window is narrow; done once every window
  // of the frame has added its own controls to them.
  for (QWidget* row : {panelTop, panelTools, pQueryHeader1}) forms_detail::wrapButtonRow(row);
  forms_detail::wrapRowOf(pViewHeader);
  QWidget* target = placementTarget();
  restoreFormPlacement(*target, FKind.placementKey);
  // A child restored as maximized takes the tab area's size of today, not the
  // size it had when its placement was saved.
  if (auto* sub = qobject_cast<QMdiSubWindow*>(target); sub && sub->isMaximized()) {
    sub->showNormal();
    sub->showMaximized();
  }
  // A child fills the tab area below the tool bar; a window of its own (the
  // picker) keeps its top below the main window's tool bar.
  if (!target->isWindow()) return;
  const int dock = frmMain().tbMain ? frmMain().tbMain->height() : 0;
  // Only a window of its own gets here. It is moved only when its restored top differs from the
  // lowest top the tool bar allows, and its left edge stays as restored.
  const int top = topBelowDock(target->y(), dock);
  if (top != target->y()) target->move(target->x(), top);
}

void TfrmWorkspace::closeEvent(QCloseEvent* event) {
  // 1. The query editor's height (written with the settings at exit).
  sqlMemoHeight = sqlMemoHeightNow();
  // 2. Picker: the new description, or the window stays open.
  if (!jsonDataSource.empty() &&
      showMessage(TMessageKind::Question, "Are you sure to save current query to data source?", this)) {
    std::string description, error;
    // A description that cannot be built stops the close here, before the placement is saved or
    // the connection closed, so the window goes on working.
    if (!buildDataSource(description, error)) {
      messageError(qs(error), this);
      event->ignore();
      return;
    }
    // Answering no skips this: the old description stays, ModalResult is not set, and the close
    // goes on.
    jsonDataSource = description;
    ModalResult = QDialog::Accepted;
  }
  // 3. The view page and its grid.
  pc->setCurrentWidget(tsView);
  tlView->setFocus();
  // 4, 5. The tab goes with the sub-window; the menu items with the base.
  // 6. The placement.
  saveFormPlacement(*placementTarget(), FKind.placementKey);
  // 7. The connection.
  closeConnection();
  // 8. Hidden as a picker, freed with its sub-window as a child.
  TfrmDBWindow::closeEvent(event);
}

int TfrmWorkspace::sqlMemoHeightNow() const {
  // The splitter has its real sizes once the query page was shown.
  if (!FQueryShown) return FSqlMemoHeight;
  // A first part of height 0 or an empty list is no usable height, so the one read at creation is
  // returned and the stored setting survives.
  const QList<int> sizes = splitQuery->sizes();
  return sizes.isEmpty() || sizes.first() <= 0 ? FSqlMemoHeight : sizes.first();
}

bool TfrmWorkspace::eventFilter(QObject* watched, QEvent* event) {
  // The filter sits on the application, so the query page's show event passes here as well. With a
  // saved height of 150 in a splitter of 600 the parts get 150 and 450; a splitter lower than the
  // saved height still leaves the grid 1.
  if (watched == tsQuery && event->type() == QEvent::Show && !FQueryShown) {
    FQueryShown = true;
    splitQuery->setSizes({FSqlMemoHeight, std::max(1, splitQuery->height() - FSqlMemoHeight)});
  }
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F8) {
    auto* w = qobject_cast<QWidget*>(watched);
    QWidget* modal = QApplication::activeModalWidget();
    // Key presses of the whole application arrive here. F8 counts only for a widget inside this
    // window, with the window enabled and no other modal dialog open. The cast above yields null
    // for objects that are no widgets, such as the native window, which see the same press first.
    if (w && (w == this || isAncestorOf(w)) && isEnabled() && (!modal || modal == this)) {
      // click() does nothing on a disabled button, so F8 obeys the same state as the mouse.
      // Returning true consumes the key; passed on, it could reach a parent widget and run the
      // query again.
      bRun->click();
      return true;
    }
  }
  return TfrmDBWindow::eventFilter(watched, event);
}

// ---- Pages ------------------------------------------------------------------------

TfrmWorkspace::Page& TfrmWorkspace::pageOf(QObject* sender) {
  // A sender that belongs to neither page, null included, means the page now shown.
  if (FQuery->owns(sender)) return *FQuery;
  if (FView->owns(sender)) return *FView;
  return activePage();
}

// Whatever is not the query grid maps to the view page, null and foreign grids too. Callers that
// may hold another grid must check it first, as the valueWritten handler does.
TfrmWorkspace::Page& TfrmWorkspace::pageOfGrid(const GridModel* grid) {
  return grid == queryGrid ? *FQuery : *FView;
}

TfrmWorkspace::Page& TfrmWorkspace::activePage() { return pc->currentWidget() == tsQuery ? *FQuery : *FView; }

// While another page is shown, such as a design page, the view grid counts as the active one.
GridModel* TfrmWorkspace::activeGrid() const { return pc->currentWidget() == tsQuery ? queryGrid : viewGrid; }

const TGridLoadState& TfrmWorkspace::loadState(const GridModel* grid) const {
  return grid == queryGrid ? FQuery->state : FView->state;
}

void TfrmWorkspace::setPostUndoEnabled(GridModel* grid, bool enabled) {
  Page& p = pageOfGrid(grid);
  p.post->setEnabled(enabled);
  p.undo->setEnabled(enabled);
}

int64_t TfrmWorkspace::rowLimit() const {
  bool ok = false;
  // Parsed as unsigned because 19 digits can exceed the signed range: 9999999999999999999 still
  // parses and is then capped to 10^18. A typed 0 is kept as 0.
  const qulonglong v = seRowLimit->text().trimmed().toULongLong(&ok);
  // An emptied box is no request to read everything.
  if (!ok) return fetchSize;
  return static_cast<int64_t>(std::min<qulonglong>(v, kMaxRowLimit));
}

bool TfrmWorkspace::targetCheck(const Page& page) {
  // The view page needs a selected target in any case, the query page only where the window's kind
  // asks for it. The user has already been told when this gives false.
  if ((!page.isView && !FKind.targetCheckOnBothPages) || targetSelected()) return true;
  messageError(qs(FKind.nothingSelected), this);
  return false;
}

// ---- Loads --------------------------------------------------------------------------

void TfrmWorkspace::bRunClick() { loadQuery(bRun); }

bool TfrmWorkspace::loadView(QObject* sender) { return loadPage(*FView, sender); }
bool TfrmWorkspace::loadQuery(QObject* sender) { return loadPage(*FQuery, sender); }

bool TfrmWorkspace::mayDropChanges(const GridModel& grid) {
  // Text typed into a cell whose editor is still open counts as a change.
  commitOpenCellEditors(this);
  if (!grid.hasUnpostedChanges()) return true;
  return showMessage(TMessageKind::Question, unpostedChangesQuestion("continue?"), this);
}

// Notes what each picker shows and lists as a refresh begins, so that restoreTargets can return to
// it. No selection is noted as an empty text.
void TfrmWorkspace::rememberTargets() {
  for (auto& [picker, items, text] : FShownTargets) {
    if (!picker) continue;
    text = picker->currentIndex() < 0 ? QString() : picker->currentText();
    items.clear();
    for (int i = 0; i < picker->count(); ++i) items << picker->itemText(i);
  }
}

void TfrmWorkspace::restoreTargets() {
  for (const ShownTarget& shown : FShownTargets) {
    QComboBox* picker = shown.picker;
    // A picker that is gone or already shows its remembered text is left alone.
    if (!picker || (picker->currentIndex() < 0 ? QString() : picker->currentText()) == shown.text) continue;
    // Setting the old index is no choice by the user. Without the block the picker's change
    // signals would run as if a new target had been picked.
    const QSignalBlocker block(picker);
    int at = shown.text.isEmpty() ? -1 : picker->findText(shown.text, Qt::MatchExactly);
    if (at < 0 && !shown.text.isEmpty()) {
      // The list was refilled for the new target: the old one comes back.
      picker->clear();
      picker->addItems(shown.items);
      at = picker->findText(shown.text, Qt::MatchExactly);
    }
    // An empty remembered text, or one that is no longer found, gives -1 and leaves the picker
    // without a selection.
    picker->setCurrentIndex(at);
  }
}

// Gives false when the page has no loader or the user chose to keep unposted changes. True says
// that the load ran, not that it read all its rows.
bool TfrmWorkspace::loadPage(Page& page, QObject* sender) {
  IGridLoader* loader = this->*page.loader;
  if (!loader) return false;
  // Any sender other than this page's next and last buttons means a refresh, null included.
  // Further pages add to the rows present, so only a refresh has to ask about unposted changes.
  GridPageMode mode = GridPageMode::Refresh;
  if (sender && sender == page.next) mode = GridPageMode::NextPage;
  if (sender && sender == page.last) mode = GridPageMode::All;
  if (mode == GridPageMode::Refresh && !mayDropChanges(*page.grid)) {
    // The refused refresh leaves the old rows in the grid, so the pickers go back to the target
    // those rows came from.
    if (page.isView) restoreTargets();
    return false;
  }
  // Text typed into a cell whose editor is still open counts as typed.
  commitOpenCellEditors(this);
  // Noted once the refresh is agreed to and before it runs: from here on the grid belongs to the
  // targets now selected, even if the load fails.
  if (page.isView && mode == GridPageMode::Refresh) rememberTargets();
  const int64_t limit = rowLimit();
  // The destructor does the closing work on every way out of the load, an exception included, so
  // the grid cannot stay hidden. It is declared before the progress session and therefore runs
  // after the session has ended.
  struct Finally {
    TfrmWorkspace* w;
    GridModel* grid;
    IGridLoader* loader;
    QWidget* view;
    ~Finally() {
      if (view) view->show();
      // Changes made before a further page are still there to post.
      w->setPostUndoEnabled(grid, grid->hasChangeList() && !grid->changeList().empty());
      const std::string status = loader->statusText(*grid);
      w->sbStatusPanel0->setText(QString::fromStdString(status.empty() ? selectionStatusText(*grid) : status));
      w->gridLoaded(*grid);
    }
  } finally{this, page.grid, loader, loader->hidesGridWhileLoading() && !page.view->isHidden() ? page.view : nullptr};
  // The view is noted only when the loader wants it hidden and it was not hidden already, so the
  // closing step does not show a view that someone else had hidden.
  if (finally.view) finally.view->hide();
  ProgressSession progress(this, &frmMain());
  // Lets hideLoadProgress and showLoadProgress reach the running session. endProgress is declared
  // after the session and so clears the pointer before the session is destroyed.
  FLoadProgress = &progress;
  FLoadProgressOwnText = false;
  struct EndProgress {
    TfrmWorkspace* w;
    ~EndProgress() { w->FLoadProgress = nullptr; }
  } endProgress{this};
  // Shown every tenth row; a Cancel is taken after every row, so the load
  // stops after the row during which it was pressed.
  auto step = [this, &progress, loader, limit, mode](int64_t rows) {
    // Once showLoadProgress has written a text of its own, the row text would overwrite it. From
    // then on a step only checks for a Cancel.
    if (FLoadProgressOwnText) return !progress.cancelled();
    // With a limit of 200, 50 rows give 50 x 100 / 200 = 25 percent, and anything above 100 is cut
    // to 100. Without a limit, or when all rows are asked for, it starts at 0. progressText takes
    // the value by reference and may replace it.
    int percent = mode != GridPageMode::All && limit > 0 ? static_cast<int>(std::min<int64_t>(100, rows * 100 / limit)) : 0;
    const std::string text = loader->progressText(rows, percent);
    return progress.recordDone(
        rows, false, percent,
        text.empty() ? QString("Load Progress :: %1").arg(rows) : QString::fromStdString(text));
  };
  runGridLoad(*page.grid, *loader, mode, limit, page.state, step);
  return true;
}

// Outside a load, or while the session has no window, there is nothing to hide.
void TfrmWorkspace::hideLoadProgress() {
  if (FLoadProgress && FLoadProgress->form()) FLoadProgress->form()->hide();
}

void TfrmWorkspace::showLoadProgress(int64_t row, const QString& text, int percent) {
  if (!FLoadProgress || !FLoadProgress->form()) return;
  // Stops the row steps of loadPage from writing over this text for the rest of the load; the next
  // load clears the flag.
  FLoadProgressOwnText = true;
  FLoadProgress->recordDone(row, false, percent, text);
}

// ---- Row commands ---------------------------------------------------------------------

void TfrmWorkspace::bAddRowClick(QObject* sender) {
  Page& p = pageOf(sender);
  if (!targetCheck(p)) return;
  GridRow* row = addWorkspaceRow(*p.grid, FKind.booleanDefaults, FKind.addKeepsReadOnly);
  // No row came back, so nothing was added here and Post and Undo keep their state.
  // addRowWithoutColumns takes over.
  if (!row) {
    addRowWithoutColumns(*p.grid);
    return;
  }
  setPostUndoEnabled(p.grid, true);
  // Without a current cell the column is -1; the new row then gets the focus in column 0.
  const QModelIndex at = p.grid->indexOf(row, std::max(0, p.view->currentIndex().column()));
  p.view->setCurrentIndex(at);
  p.view->scrollTo(at);
}

void TfrmWorkspace::bDelRowClick(QObject* sender) {
  Page& p = pageOf(sender);
  if (!targetCheck(p)) return;
  if (!p.grid->focusedRow()) return;
  setPostUndoEnabled(p.grid, true);
  GridModel& grid = *p.grid;
  // Rows whose add was sent but not answered may already be stored on the server, so the predicate
  // has them left in the grid. Their number comes back in kept and is told once, after the
  // deletion.
  int kept = 0;
  deleteWorkspaceRows(
      grid, [this, &grid](const GridRow* row) { return addSentUnanswered(grid, row); }, &kept);
  if (kept > 0) messageError(qs(addSentUnansweredText(kept)), this);
}

void TfrmWorkspace::bClearDataClick(QObject* sender) {
  Page& p = pageOf(sender);
  if (!targetCheck(p)) return;
  GridRow* row = p.grid->focusedRow();
  const int column = p.view->currentIndex().column();
  if (!row || column < 0) return;
  // An editor left open on the cell would go on showing the old text over the emptied value.
  p.view->closePersistentEditor(p.view->currentIndex());
  // False means the cell was left as it was, so there is nothing new to post.
  if (!clearWorkspaceCell(*p.grid, row, column, FKind)) return;
  p.view->viewport()->update();
  setPostUndoEnabled(p.grid, true);
}

// Common end of each edit, from a cell or from the value panel. The change list and the status
// column are created when the grid lacks them, before markRowChanged records the row.
void TfrmWorkspace::cellEdited(Page& page, GridRow* row) {
  if (!row) return;
  setPostUndoEnabled(page.grid, true);
  if (!page.grid->hasChangeList()) page.grid->enableChangeList();
  if (!page.grid->hasChangeStatusColumn()) page.grid->addChangeStatusColumn();
  page.grid->markRowChanged(row);
}

void TfrmWorkspace::bUndoChangesClick(QObject* sender) {
  // Committed before the undo, so that text still in an editor is undone with the rest and not
  // written into the grid afterwards.
  commitOpenCellEditors(this);
  Page& p = pageOf(sender);
  if (!targetCheck(p)) return;
  if (!showMessage(TMessageKind::Question, "Are you sure to undo all changes?", this)) return;
  GridModel& grid = *p.grid;
  int kept = 0, keptWrites = 0;
  {
    // The block ends the hourglass before the messages below open.
    WaitCursor hourglass;
    TRestoredRows restored;
    kept = undoWorkspaceChanges(
        grid, [this, &grid](const GridRow* row) { return addSentUnanswered(grid, row); },
        [this, &grid](const GridRow* row) { return writeSentUnanswered(grid, row); }, &keptWrites, &restored);
    // Undo may put a copy in the place of a row. State kept by row pointer has to move to the new
    // row, and this call hands over the list of such rows.
    rowsRestored(grid, restored);
  }
  p.view->viewport()->update();
  // Rows kept because their add or write got no answer still need a post to settle them. One kept
  // add and no kept write gives 1 > 0, so both buttons stay enabled.
  setPostUndoEnabled(p.grid, kept + keptWrites > 0);
  if (kept > 0) messageError(qs(addSentUnansweredText(kept)), this);
  if (keptWrites > 0) messageError(qs(writeSentUnansweredText(keptWrites)), this);
}

void TfrmWorkspace::bPostChangesClick(QObject* sender) {
  commitOpenCellEditors(this);
  Page& p = pageOf(sender);
  // When posting does not succeed, the change list and the buttons stay as they are, so the user
  // can correct the rows and post again.
  if (!postChanges(*p.grid)) return;
  acceptPostedChanges(*p.grid, p.state);
  setPostUndoEnabled(p.grid, false);
  changesPosted(*p.grid);
}

// ---- Navigation --------------------------------------------------------------------

int TfrmWorkspace::shownRowCount(const Page& page) const { return page.grid->rowCount(QModelIndex()); }

// How many rows make up one page of the view. Free space below the last row counts as further rows
// of the average height: in a viewport of 100 with just two rows of 20, the 60 left over adds 60 /
// 20 = 3, which gives 5.
int TfrmWorkspace::visibleRowCount(const Page& page) const {
  // The rows as the view lays them out, from the top row in view: their
  // heights come from the shown columns only, so tall text in a hidden
  // column does not shrink a page.
  const int height = page.view->viewport()->height();
  QModelIndex at = page.view->indexAt(QPoint(1, 1));
  // With no row at the top of the view the hint for row 0 stands in. sizeHintForRow gives -1 when
  // there is no such row, so the inner max keeps the divisor positive.
  if (!at.isValid()) return std::max(1, height / std::max(1, page.view->sizeHintForRow(0)));
  const int top = page.view->visualRect(at).top();
  int rows = 0, bottom = top;
  for (; at.isValid(); at = page.view->indexBelow(at)) {
    const int rowHeight = std::max(1, page.view->visualRect(at).height());
    // A row that fits only in part is not counted. With a height of 100 and rows of 30, three fill
    // 90 and the fourth would end at 120, so the count stops at 3.
    if (bottom + rowHeight - top > height) break;
    bottom += rowHeight;
    ++rows;
  }
  // Rows below the last one are as high as the last one.
  if (!at.isValid() && rows > 0) rows += (height - (bottom - top)) / std::max(1, (bottom - top) / rows);
  // At least 1, so that paging still moves when a single row is taller than the view.
  return std::max(1, rows);
}

// Moves the focus to a row by its shown position and keeps the current column. Positions outside
// the grid are clamped to the first or last row, so callers need no check beyond an empty grid.
void TfrmWorkspace::focusRowAt(Page& page, int shownRow) {
  const int n = shownRowCount(page);
  if (n == 0) return;
  shownRow = std::clamp(shownRow, 0, n - 1);
  const int column = std::max(0, page.view->currentIndex().column());
  const QModelIndex at = page.grid->index(shownRow, column);
  // The model's focused row and the view's current cell are set together, because the row commands
  // read the first and the column comes from the second.
  page.grid->setFocusedRow(page.grid->rowAt(at));
  page.view->setCurrentIndex(at);
  page.view->scrollTo(at);
}

void TfrmWorkspace::bFirstClick(QObject* sender) {
  Page& p = pageOf(sender);
  if (shownRowCount(p) == 0) return;
  focusRowAt(p, 0);
}

void TfrmWorkspace::bPrevPageClick(QObject* sender) {
  Page& p = pageOf(sender);
  if (shownRowCount(p) == 0) return;
  // indexAt gives an invalid index, with row -1, when no row lies at that point; the page is then
  // counted from row 0.
  const int top = std::max(0, p.view->indexAt(QPoint(1, 1)).row());
  focusRowAt(p, previousPageRow(top, visibleRowCount(p), shownRowCount(p)));
}

void TfrmWorkspace::bNextPageClick(QObject* sender) {
  Page& p = pageOf(sender);
  const int n = shownRowCount(p);
  if (n == 0) return;
  const QModelIndex bottom = p.view->indexAt(QPoint(1, p.view->viewport()->height() - 2));
  // Empty space at the lower edge means that the last row is already in view.
  const int lastVisible = bottom.isValid() ? bottom.row() : n - 1;
  // While further rows are already in the grid, the step only moves the focus, and no load is
  // started.
  if (!nextPageLoads(lastVisible, visibleRowCount(p), n)) {
    focusRowAt(p, nextPageRow(lastVisible, visibleRowCount(p), n));
    return;
  }
  // The focus goes to the last row present first, so the view stands where the rows of the next
  // page will follow.
  focusRowAt(p, n - 1);
  loadPage(p, p.next);
}

void TfrmWorkspace::bLastClick(QObject* sender) {
  Page& p = pageOf(sender);
  if (shownRowCount(p) == 0) return;
  focusRowAt(p, shownRowCount(p) - 1);
  loadPage(p, p.last);
  // Focused a second time because the load may have added rows: the last row from before it need
  // no longer be the last one.
  focusRowAt(p, shownRowCount(p) - 1);
  // A loader's own status outlasts the focus move.
  if (IGridLoader* loader = this->*p.loader) {
    const std::string status = loader->statusText(*p.grid);
    if (!status.empty()) sbStatusPanel0->setText(qs(status));
  }
}

// ---- Display ------------------------------------------------------------------------

void TfrmWorkspace::panelHeaderStartCollapsePanel() {
  panelTop->hide();
  panelTools->hide();
}

void TfrmWorkspace::panelHeaderEndCollapsePanel() {
  // The row with the pickers and the limit comes back in either state; only the tools row follows
  // the expander.
  panelTop->show();
  panelTools->setVisible(bHeaderExpander->isChecked());
}

void TfrmWorkspace::focusedColumnChanged(Page& page) {
  sbStatusPanel0->setText(qs(selectionStatusText(*page.grid)));
}

void TfrmWorkspace::copyRows(bool all) {
  // Text typed into a cell whose editor is still open is copied as typed.
  commitOpenCellEditors(this);
  // Copying is offered by buttons and by menus, so it works on the grid of the page shown instead
  // of on a sender.
  GridModel* grid = activeGrid();
  const std::vector<GridRow*> rows = all ? shownGridRows(*grid) : grid->selectedRows();
  QApplication::clipboard()->setText(qs(gridRowsText(*grid, rows)));
}

// ---- Value panel ----------------------------------------------------------------------

void TfrmWorkspace::setupValuePanel() {
  panelBlob->pcBlob->setTabText(static_cast<int>(TValuePage::DataValue), "Data Value");
  panelBlob->binaryReadOnly = true;
  // The page's edit panel decides whether the cell may change at all.
  panelBlob->editAllowed = [this] {
    const GridModel* grid = panelBlob->grid();
    // A panel without a grid has no edit panel to ask and is not held back here.
    return !grid || pageOfGrid(grid).editPanel->isEnabled();
  };
  panelBlob->onEditJson = [this](TValuePanel& panel) {
    TfrmJSON::editPanelJson(panel, this, FKind.className, cbAutoRowHeight->isChecked(), cbColAutoWidth->isChecked());
  };
  connect(panelBlob, &TValuePanel::valueWritten, this, [this](GridRow* row, int) {
    GridModel* grid = panelBlob->grid();
    // The value panel may be showing a grid that is not one of the two. pageOfGrid would take it
    // for the view grid and mark a change there, so such a write is left out.
    if (grid != viewGrid && grid != queryGrid) return;
    Page& p = pageOfGrid(grid);
    cellEdited(p, row);
    focusedColumnChanged(p);
    p.view->viewport()->update();
  });
}

// ---- Query templates ----------------------------------------------------------------

namespace {

// Column positions in the template grid, in the order buildTemplatePopup adds them. The second
// column is hidden and carries the text "Selected" for the template chosen last.
constexpr int kTemplateText = 0;
constexpr int kTemplateSelected = 1;

// Template texts span lines: they are edited in a text box of their own.
class TemplateTextDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
    auto* edit = new QPlainTextEdit(parent);
    edit->setObjectName("templateEditor");
    return edit;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    static_cast<QPlainTextEdit*>(editor)->setPlainText(index.data(Qt::EditRole).toString());
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    // Untouched text keeps its own line breaks.
    const QString text = typedText(static_cast<QPlainTextEdit*>(editor));
    // The editor gives its line breaks back as \n, so the stored text is brought to that form
    // before the two are compared. A stored "a\r\nb" that was only opened compares equal and keeps
    // its \r\n.
    QString before = index.data(Qt::EditRole).toString();
    before.replace("\r\n", "\n").replace('\r', '\n');
    if (text != before) model->setData(index, text, Qt::EditRole);
  }
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override {
    // Gives the editor a height of at least 80: a row of 20 gets 60 more, a row of 100 gets
    // nothing added. The editor may cover the rows below it.
    editor->setGeometry(option.rect.adjusted(0, 0, 0, std::max(0, 80 - option.rect.height())));
  }
};

}  // namespace

std::string TfrmWorkspace::templateFile() const { return templateFilePath(FKind.templateFile); }

void TfrmWorkspace::buildTemplatePopup() {
  popupQueryTempl = new QDialog(this, Qt::Tool);
  popupQueryTempl->setObjectName("popupQueryTempl");
  popupQueryTempl->setWindowTitle("Query Templates");
  popupQueryTempl->resize(460, 300);
  auto* v = new QVBoxLayout(popupQueryTempl);
  tlQueryTempl = new GridModel(popupQueryTempl);
  tlQueryTempl->setObjectName("tlQueryTempl");
  tlQueryTempl->addColumn("Query Template");
  tlQueryTempl->addColumn("Selected");
  tlQueryTempl->setColumnVisible(kTemplateSelected, false);
  tlQueryTemplView = new GridView(popupQueryTempl);
  tlQueryTemplView->setGridModel(tlQueryTempl);
  tlQueryTemplView->setItemDelegate(new TemplateTextDelegate(tlQueryTemplView));
  tlQueryTemplView->setRowAutoHeight(true);
  tlQueryTemplView->setColumnAutoWidth(true);
  tlQueryTemplView->setSelectionMode(QAbstractItemView::SingleSelection);
  tlQueryTemplView->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  v->addWidget(tlQueryTemplView, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  // The position in this array is the number given to popupQueryTemplButtonClick, so the order
  // must match its switch. The captions also make up the object names, and "bTemplUse" is looked
  // up below.
  const char* captions[] = {"Cancel", "Use", "Delete", "Add"};
  for (int i = 0; i < 4; ++i) {
    auto* b = new QPushButton(captions[i], popupQueryTempl);
    b->setObjectName(QString("bTempl") + captions[i]);
    // Push buttons in a dialog are auto-default, so Enter would otherwise press whichever of them
    // has the focus.
    b->setAutoDefault(false);
    buttons->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, i] { popupQueryTemplButtonClick(i); });
  }
  v->addLayout(buttons);
  forms_detail::setPopupAction(popupQueryTempl, popupQueryTempl->findChild<QPushButton*>("bTemplUse"));
  // Saving is tied to the end of the dialog, so changes to the list are kept whether it ends by
  // Cancel, Use or Escape.
  connect(popupQueryTempl, &QDialog::finished, this, [this] { popupQueryTemplClose(); });
  connect(tlQueryTemplView, &QAbstractItemView::doubleClicked, this, [this] { popupQueryTemplButtonClick(1); });
  // The focused row alone is the one chosen last.
  connect(tlQueryTempl->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            for (int i = 0; i < tlQueryTempl->topRowCount(); ++i) {
              GridRow* r = tlQueryTempl->topRow(i);
              tlQueryTempl->setValue(r, kTemplateSelected,
                                     Variant::ansiText(r == tlQueryTempl->rowAt(current) ? "Selected" : ""));
            }
          });
}

void TfrmWorkspace::loadTemplates() {
  // Without a file there is nothing to read, and the rows already in the list are kept.
  if (!QFile::exists(qs(templateFile()))) return;
  tlQueryTempl->clearRows();
  TQueryTemplateList list;
  std::string error;
  loadQueryTemplates(templateFile(), list, &error);
  for (const TQueryTemplate& t : list) {
    GridRow* r = tlQueryTempl->addRow();
    tlQueryTempl->setValue(r, kTemplateText, Variant::ansiText(t.text));
    tlQueryTempl->setValue(r, kTemplateSelected, Variant::ansiText(t.selected ? "Selected" : ""));
  }
  // The pop-up opens all the same, empty.
  if (!error.empty()) messageError(qs(error), this);
}

void TfrmWorkspace::focusTemplate(int row) {
  if (row < 0 || row >= tlQueryTempl->topRowCount()) return;
  const QModelIndex at = tlQueryTempl->indexOf(tlQueryTempl->topRow(row), kTemplateText);
  tlQueryTemplView->setCurrentIndex(at);
  tlQueryTemplView->scrollTo(at);
}

void TfrmWorkspace::openTemplatePopup() {
  // The template marked as chosen last gets the focus before the pop-up is shown. Without a mark
  // the current row stays where it is.
  for (int i = 0; i < tlQueryTempl->topRowCount(); ++i)
    if (cellTextOf(tlQueryTempl->topRow(i)->value(kTemplateSelected)) == "Selected") {
      focusTemplate(i);
      break;
    }
  placePopupBelow(popupQueryTempl, bQueryTempl);
  popupQueryTempl->setWindowModality(Qt::WindowModal);
  popupQueryTempl->show();
  tlQueryTemplView->viewport()->update();
}

void TfrmWorkspace::bQueryTemplClick() {
  // Loading again while the pop-up is open would replace edits that are not saved before it
  // closes.
  if (popupQueryTempl->isVisible()) return;
  loadTemplates();
  openTemplatePopup();
}

void TfrmWorkspace::bAddTemplClick() {
  const std::string query = detail::trimText(typedText(mQuery).toStdString());
  if (query.empty() || popupQueryTempl->isVisible()) return;
  loadTemplates();
  // Built in the order of the grid rows, so that the index findQueryTemplate gives is also a row
  // number.
  TQueryTemplateList list;
  for (int i = 0; i < tlQueryTempl->topRowCount(); ++i)
    list.push_back({cellTextOf(tlQueryTempl->topRow(i)->value(kTemplateText)), false});
  int at = findQueryTemplate(list, query);
  // A query that is already listed is not added again; its row is only marked and focused.
  if (at < 0) {
    GridRow* r = tlQueryTempl->addRow();
    tlQueryTempl->setValue(r, kTemplateText, Variant::ansiText(query));
    at = tlQueryTempl->topRowCount() - 1;
  }
  // Rewrites the mark of each row, so that the text "Selected" remains in one row only, which
  // openTemplatePopup then focuses.
  for (int i = 0; i < tlQueryTempl->topRowCount(); ++i)
    tlQueryTempl->setValue(tlQueryTempl->topRow(i), kTemplateSelected, Variant::ansiText(i == at ? "Selected" : ""));
  openTemplatePopup();
}

void TfrmWorkspace::popupQueryTemplButtonClick(int index) {
  GridRow* focused = tlQueryTempl->rowAt(tlQueryTemplView->currentIndex());
  switch (index) {
    case 1:  // Use
      if (focused) mQuery->setPlainText(qs(cellTextOf(focused->value(kTemplateText))));
      popupQueryTempl->close();
      break;
    case 2:  // Delete
      // The row leaves the grid at once, but the file changes only when the pop-up closes and
      // saves the list.
      if (focused) tlQueryTempl->freeRow(focused);
      break;
    case 3: {  // Add
      GridRow* r = tlQueryTempl->addRow();
      tlQueryTempl->setValue(r, kTemplateText, Variant::ansiText(kTemplatePlaceholder));
      // Focusing the new row makes the selection handler rewrite the marks of the whole list, so
      // the row's own mark is set after it. edit() then opens the cell that has just become
      // current.
      focusTemplate(tlQueryTempl->topRowCount() - 1);
      tlQueryTempl->setValue(r, kTemplateSelected, Variant::ansiText("Selected"));
      tlQueryTemplView->edit(tlQueryTemplView->currentIndex());
      break;
    }
    default:  // Cancel
      popupQueryTempl->close();
      break;
  }
}

void TfrmWorkspace::popupQueryTemplClose() {
  // A pending edit is taken first.
  if (QWidget* editor = tlQueryTemplView->indexWidget(tlQueryTemplView->currentIndex())) {
    QAbstractItemDelegate* delegate = tlQueryTemplView->itemDelegate();
    // The commit has to come before the close: it writes the editor's text into the grid through
    // setModelData, and the rows are read right after this.
    emit delegate->commitData(editor);
    emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
  // Collected in full before the rows are cleared, because the grid is the only place that holds
  // the edited texts.
  TQueryTemplateList list;
  for (int i = 0; i < tlQueryTempl->topRowCount(); ++i) {
    const GridRow* r = tlQueryTempl->topRow(i);
    list.push_back({cellTextOf(r->value(kTemplateText)), cellTextOf(r->value(kTemplateSelected)) == "Selected"});
  }
  removeEmptyQueryTemplates(list);
  // The rows the file keeps are the rows the list shows.
  tlQueryTempl->clearRows();
  for (const TQueryTemplate& t : list) {
    GridRow* r = tlQueryTempl->addRow();
    tlQueryTempl->setValue(r, kTemplateText, Variant::ansiText(t.text));
    tlQueryTempl->setValue(r, kTemplateSelected, Variant::ansiText(t.selected ? "Selected" : ""));
  }
  std::string error;
  // The pop-up has already finished when this runs, so a failed save is only told and does not
  // reopen it.
  if (!saveQueryTemplates(templateFile(), list, &error)) messageError(qs(error), this);
}

// ---- Query files ---------------------------------------------------------------------

void TfrmWorkspace::bLoadQueryClick() {
  TFileChoice choice;
  choice.title = qs(FKind.openQueryTitle);
  choice.filter = qs(dialogFilter(FKind.openQueryFilter));
  choice.defaultSuffix = qs(FKind.queryExtension);
  TBytes bytes;
  // False ends the command with the editor and the remembered file form unchanged.
  if (!JsonFormHooks::chooseAndReadFile(this, choice, bytes)) return;
  // A file that is no text would reach the editor as U+FFFD and be saved
  // so: it is refused and the editor keeps the query.
  TTextFileRead read = readTextFileBytes(bytes, false);
  if (!read.error.empty()) {
    messageError(qs(read.error), this);
    return;
  }
  mQuery->setPlainText(qs(read.text));
  // Kept for bSaveQueryClick, which writes the text back in the form the file was read in. It is
  // set only after a successful read, so a refused file does not alter it.
  FQueryFileForm = read.form;
}

void TfrmWorkspace::bSaveQueryClick() {
  TFileChoice choice;
  choice.save = true;
  choice.title = qs(FKind.saveQueryTitle);
  choice.filter = qs(dialogFilter(FKind.saveQueryFilter));
  choice.defaultSuffix = qs(FKind.queryExtension);
  const QString path = JsonFormHooks::chooseFile(this, choice);
  // An empty path means that no file was chosen.
  if (path.isEmpty()) return;
  const std::string text = typedText(mQuery).toStdString();
  if (const std::string error = writeBytesToFile(path.toStdString(), textFileBytes(text, FQueryFileForm));
      !error.empty())
    messageError(QString::fromStdString(error), this);
}

// ---- Exports and print ------------------------------------------------------------------

void TfrmWorkspace::exportGridData(GridModel& grid, TGridExportFormat format) {
  // Text typed into a cell whose editor is still open is exported as typed.
  commitOpenCellEditors(this);
  // JSON takes its own way, with export rules and a progress window. It must return here, since
  // the map below has no entry for it and at() would throw.
  if (format == TGridExportFormat::JSON) {
    exportGridJsonFile(grid);
    return;
  }
  static const std::map<TGridExportFormat, TGridFileFormat> formats = {
      {TGridExportFormat::Text, TGridFileFormat::Text}, {TGridExportFormat::Excel, TGridFileFormat::Excel},
      {TGridExportFormat::HTML, TGridFileFormat::Html}, {TGridExportFormat::XML, TGridFileFormat::Xml},
      {TGridExportFormat::PDF, TGridFileFormat::Pdf}};
  exportGridFile(this, grid, formats.at(format), reportTitle(grid), true);
}

void TfrmWorkspace::printGrid(GridModel& grid, bool preview) {
  commitOpenCellEditors(this);
  // The leading :: below picks the free function; the plain name would find this member again.
  if (preview)
    previewGrid(this, grid, reportTitle(grid));
  else
    ::printGrid(this, grid, reportTitle(grid));
}

void TfrmWorkspace::viewTypedAsJson(GridModel& grid) {
  commitOpenCellEditors(this);
  viewAsJson(grid);
}

void TfrmWorkspace::viewAsJson(GridModel& grid) {
  GridRow* row = grid.focusedRow();
  // The viewer shows a single row, so it needs a focused one and at least one visible column. A
  // row whose document comes out empty is not shown either.
  if (!row || grid.visibleColumns().empty()) return;
  const nlohmann::ordered_json doc = viewedRowDocument(grid, *row);
  if (doc.empty()) return;
  TfrmViewJSON viewer(this);
  if (!viewer.setup(&grid, doc, true)) return;
  viewer.setRowDocument(rowJsonDocument);
  viewer.exec();
  // exec() returns when the viewer is closed, and by then it may have changed cells of this row,
  // so the view is painted again.
  pageOfGrid(&grid).view->viewport()->update();
}

// Gives fresh rules for each export. Where null is returned instead, exportGridJsonFile ends
// without asking for a file.
std::unique_ptr<TGridJsonRules> TfrmWorkspace::jsonExportRules(const GridModel&) {
  auto rules = std::make_unique<TGridJsonRules>();
  rules->collectionsAsText = FKind.binaryByCaption;  // the Cassandra window's typed captions
  return rules;
}

void TfrmWorkspace::JSON1Click() {
  commitOpenCellEditors(this);
  exportGridJsonFile(*activeGrid());
}

// Exports the grid of the JSON editor window that asked, not that of the page shown here.
void TfrmWorkspace::JSON1Click(TfrmJSON& sender) { exportGridJsonFile(*sender.tlJson); }

namespace {

TFileChoice jsonFileChoice() {
  TFileChoice choice;
  choice.save = true;
  choice.title = "Save JSON File";
  choice.filter = "JSON Files (*.jsn);;All Files (*.*)";
  choice.defaultSuffix = "jsn";
  return choice;
}

}  // namespace

void TfrmWorkspace::exportGridJsonFile(const GridModel& grid) {
  // Goes by the rows shown, so a grid without any ends here before a file name is asked for.
  if (shownGridRows(grid).empty()) return;
  std::unique_ptr<TGridJsonRules> rules = jsonExportRules(grid);
  if (!rules) return;
  const QString path = JsonFormHooks::chooseFile(this, jsonFileChoice());
  if (path.isEmpty()) return;
  // Lives outside the block, which ends the progress window and the hourglass before the outcome
  // is told in a message.
  TGridJsonExportResult result;
  {
    ProgressSession session(this, &frmMain());
    WaitCursor hourglass;
    TProgressWindow progress(session);
    result = exportGridJson(grid, path.toStdString(), *rules, &progress);
  }
  tellExportNotEnded(result.error, result.cancelled, path.toStdString(), this);
}

void TfrmWorkspace::eJSONFileButtonClick(QLineEdit* eJSONFile) {
  // The save dialog takes the focus, which closes a pop-up holding the edit:
  // it opens again where it was, with the choice.
  auto* popup = eJSONFile ? qobject_cast<QDialog*>(eJSONFile->window()) : nullptr;
  // Visibility and position are read before the save dialog opens, because by the time it returns
  // the pop-up may have been closed.
  const bool shown = popup && popup->isVisible();
  const QPoint at = popup ? popup->pos() : QPoint();
  const QString path = JsonFormHooks::chooseFile(this, jsonFileChoice());
  if (!path.isEmpty() && eJSONFile) eJSONFile->setText(path);
  // The pop-up also comes back after a cancelled choice, then with its old file name. It was shown
  // only if the edit was given, so the edit needs no further null test here.
  if (shown && !popup->isVisible()) {
    popup->move(at);
    popup->show();
    eJSONFile->setFocus();
  }
}
