/*
 * Builds a window for browsing, querying and administering one MongoDB connection, and steers the
 * loads that fill its two document grids. Refresh, a picked collection, Run and the paging buttons
 * end up in cbMongoCollectionChange, which tells them apart by the sender, prepares the grid and
 * hands over to browseCollection or runQuery; both pass a cursor to loadCursor, while shell text
 * fills the grid from the shell's output. viewPaging and queryPaging remember where each grid's
 * rows came from, so that a later page goes on there whatever the boxes show by then. The pages
 * have to be built before FormCreate applies the stored settings to them.
 */
#include "workspaces/mongodb/TfrmMongoDBView.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTextCursor>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <atomic>
#include <cctype>
#include <nlohmann/json.hpp>

#include "access/bson/DocumentConversions.h"
#include "access/bson/MongoException.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "platform/grid/GridRows.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/OpenCellEditors.h"
#include "shell/core/CommandLine.h"
#include "shell/core/FileHelpers.h"
#include "shell/core/GridHelpers.h"
#include "shell/core/MongoShellRunner.h"
#include "shell/core/Settings.h"
#include "shell/forms/ButtonCaptions.h"
#include "shell/forms/ChildWindowMenus.h"
#include "shell/forms/FitWidgets.h"
#include "shell/forms/FormPlacement.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/PopupKeys.h"
#include "shell/forms/ServerWait.h"
#include "shell/forms/SourceEditorLook.h"
#include "shell/forms/SqlConvertEditor.h"
#include "shell/forms/TValuePanel.h"
#include "shell/forms/TfrmMain.h"
#include "shell/forms/TfrmProgress.h"
#include "shell/forms/ValueColumnDelegate.h"
#include "workspaces/mongodb/ClosingPopup.h"
#include "workspaces/mongodb/MongoAdminPages.h"
#include "workspaces/mongodb/TMongoUsersPage.h"
#include "workspaces/mongodb/core/MongoQueryText.h"
#include "workspaces/mongodb/core/MongoWindowRules.h"

using forms_detail::toolButton;
using forms_detail::WaitCursor;

namespace {

// FormCreate restores the window's placement under this key and closeEvent saves it under the same
// one; if the two differed, the saved placement would not be found again.
const char* const kPlacementKey = "mongodb";

// The progress window of one cursor load, shown when the first document is
// read and repainted every tenth document; its Cancel stops the load after
// the document during which it was pressed.
class LoadProgress : public IMongoLoadProgress {
 public:
  LoadProgress(QWidget* owner, QWidget* mainWindow) : owner_(owner), main_(mainWindow) {}
  // The progress window is made here and not in the constructor, so a load that reads no document
  // shows none. A second call would replace the session of the first.
  void begin() override { session_ = std::make_unique<ProgressSession>(owner_, main_); }
  // Closes the progress window (before any message about the load).
  void finish() { session_.reset(); }
  bool step(int64_t n, int percent, const std::string& status) override {
    // Before begin() and after finish() there is no window that could be cancelled, so the answer
    // is true and the load goes on.
    if (!session_) return true;
    return session_->recordDone(n, false, percent, QString::fromStdString(status));
  }

 private:
  QWidget* owner_;
  QWidget* main_;
  std::unique_ptr<ProgressSession> session_;
};

// Runs the given work when it goes out of scope, also after an exception.
class OnExit {
 public:
  // The work must be set: calling an empty std::function throws, and it would do so in the
  // destructor.
  explicit OnExit(std::function<void()> work) : work_(std::move(work)) {}
  // A destructor is noexcept by default, so work that lets an exception escape ends the program.
  // Locals are destroyed in reverse order, so whatever the work uses has to be declared before the
  // OnExit object.
  ~OnExit() { work_(); }
  // A copy would run the same work a second time when it went out of scope, so copying and
  // assigning are ruled out.
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;

 private:
  std::function<void()> work_;
};

// Compares letter by letter so that the case of "id" does not matter: "_id", "_ID" and "_Id"
// match, while "id" (two characters) and "_idx" (four) fail on the size already.
bool isIdCaption(const std::string& caption) {
  return caption.size() == 3 && caption[0] == '_' && (caption[1] == 'i' || caption[1] == 'I') &&
         (caption[2] == 'd' || caption[2] == 'D');
}

// The button becomes a child of the parent, which deletes it, so callers keep a plain pointer. The
// object name tells apart buttons that share a caption.
QPushButton* pushButton(QWidget* parent, QLayout* layout, const QString& caption, const char* name) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  layout->addWidget(b);
  return b;
}

QToolButton* tool(QWidget* parent, QLayout* layout, QStyle::StandardPixmap icon, const QString& caption,
                  const char* name) {
  QToolButton* b = toolButton(parent, icon, caption);
  b->setObjectName(name);
  layout->addWidget(b);
  return b;
}

}  // namespace

// The order of the build steps matters: the header makes the export menu that the View page
// attaches to its button, the pages make the grids that the status line and the settings speak of,
// and FormCreate runs last because it touches all of them.
TfrmMongoDBView::TfrmMongoDBView(TfrmMain& frmMain) : TfrmDBWindow(frmMain) {
  setObjectName("frmMongoDBView");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The header and the pages scroll where the tab area is smaller than they
  // need (a small screen, a large scale factor); the status line stays.
  QWidget* body = forms_detail::scrollingBody(this, layout);
  // The cast is not checked at run time: it relies on scrollingBody giving the body a QVBoxLayout.
  auto* bodyLayout = static_cast<QVBoxLayout*>(body->layout());
  buildHeader(body);
  bodyLayout->addWidget(panelHeader);

  pc = new QTabWidget(body);
  pc->setObjectName("pc");
  bodyLayout->addWidget(pc, 1);
  // Made before the pages, because documentGrid hands this one panel to the cell delegates of both
  // grids.
  panelBlob = new TValuePanel(TValuePanelKind::Editor, this);
  buildViewPage();
  buildQueryPage();
  buildToolPages();

  // The filter is kept as rows of a grid model without a view of its own here. browseCollection
  // turns the rows into a query, and cbMongoCollectionChange empties them for loads that start
  // without a filter.
  tlFilter = new GridModel(this);
  for (const char* caption : {"Attribute", "Condition", "Filter Value"}) tlFilter->addColumn(caption);

  sbStatus = new QStatusBar(this);
  lStatus = new QLabel(sbStatus);
  sbStatus->addWidget(lStatus, 1);
  layout->addWidget(sbStatus);

  buildActions();
  buildEditing();
  // Called after the pages, the actions and the editing parts exist, since it is handed the whole
  // window to work on.
  installMongoAdminPages(*this);
  // Rows of controls wrap where the window is narrow.
  for (QWidget* row : {panelTop, panelTools}) forms_detail::wrapButtonRow(row);
  for (QWidget* member : {pViewHeader, pQueryHeader}) forms_detail::wrapRowOf(member);

  // FormKeyDown: the keys of every control of the window pass here first.
  qApp->installEventFilter(this);

  // FormActivate: the base rebuilds the Action menu on activation; the grid
  // of the active page is repainted first.
  onChildActivated(frmMain, this, [this] { activeGridView()->viewport()->update(); });

  FormCreate();
}

// Ends the filter before the members it reads are destroyed. Left to the QObject destructor, it
// would still be registered while this class's own part was already gone.
TfrmMongoDBView::~TfrmMongoDBView() { qApp->removeEventFilter(this); }

// Turns F8 and F9 pressed in this window into clicks on Run and Convert, whichever control has the
// focus. A load disables the window, so the isEnabled() test lets the keys pass by without
// starting a second run, and a modal dialog other than this window keeps them for itself.
bool TfrmMongoDBView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // The filter sits on the application and so also sees objects that are not widgets, such as
    // native window objects. For these the cast gives null, and the key is dealt with when it
    // arrives at a widget.
    auto* w = qobject_cast<QWidget*>(watched);
    QWidget* modal = QApplication::activeModalWidget();
    // The completion list is a window of its own over the query editor.
    QWidget* completion = queryCompleter ? queryCompleter->popup() : nullptr;
    const bool inCompletion = completion && w == completion;
    if ((key == Qt::Key_F8 || key == Qt::Key_F9) && w && (w == this || isAncestorOf(w) || inCompletion) &&
        isEnabled() && (!modal || modal == this)) {
      // The completion list is a popup above the editor; it is closed first so that it does not
      // stay open over a running query.
      if (completion && completion->isVisible()) completion->hide();
      (key == Qt::Key_F8 ? bRun : bSQLConvert)->click();
      // Swallows the key. Passed on, an ignored key press travels up the parent widgets and goes
      // through this filter again at each step, which would click the button several times.
      return true;
    }
  }
  return TfrmDBWindow::eventFilter(watched, event);
}

void TfrmMongoDBView::buildHeader(QWidget* parent) {
  panelHeader = new QWidget(parent);
  panelHeader->setObjectName("panelHeader");
  panelHeader->setMinimumHeight(90);
  auto* v = new QVBoxLayout(panelHeader);
  auto* captionLine = new QHBoxLayout;
  lHeader = new QLabel(panelHeader);
  lHeader->setObjectName("lHeader");
  lHeader->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // a long caption never widens the window
  bExpandHeader = new QToolButton(panelHeader);
  bExpandHeader->setCheckable(true);
  bExpandHeader->setArrowType(Qt::DownArrow);
  captionLine->addWidget(lHeader, 1);
  captionLine->addWidget(bExpandHeader);
  v->addLayout(captionLine);

  panelTop = new QWidget(panelHeader);
  auto* top = new QHBoxLayout(panelTop);
  top->setContentsMargins(3, 0, 20, 0);
  // Puts a caption above a control and adds the pair to the row as one column. It captures the
  // local layout by reference, which is fine because it is called during this method only.
  auto labelled = [&](const QString& caption, QWidget* w) {
    auto* box = new QVBoxLayout;
    box->addWidget(new QLabel(caption, panelTop));
    box->addWidget(w);
    top->addLayout(box);
  };
  cbMongoDB = new QComboBox(panelTop);
  cbMongoDB->setObjectName("cbMongoDB");
  cbMongoDB->setMinimumWidth(160);
  labelled("Database", cbMongoDB);
  cbMongoCollection = new QComboBox(panelTop);
  cbMongoCollection->setObjectName("cbMongoCollection");
  cbMongoCollection->setMinimumWidth(200);
  labelled("Collection", cbMongoCollection);
  seRowLimit = new QDoubleSpinBox(panelTop);
  seRowLimit->setObjectName("seRowLimit");
  // A floating-point box is used with no decimals because an integer spin box ends at 2147483647.
  // The upper end of 1e18 still fits int64_t (about 9.2e18), so the casts of the limit further
  // down cannot overflow.
  seRowLimit->setDecimals(0);
  seRowLimit->setRange(0, 1e18);
  labelled("Fetch Document Limit", seRowLimit);
  bRefresh = pushButton(panelTop, top, "Refresh", "bRefresh");
  // Qt takes a single ampersand in a caption as the mark of a shortcut letter; the doubled one
  // shows as one "&".
  bManageUsers = pushButton(panelTop, top, "Manage Users && Roles", "bManageUsers");
  bGridFS = pushButton(panelTop, top, "Manage GridFS Files", "bGridFS");
  // Two buttons carry the caption "Info", one for the collection and one for the database; their
  // object names tell them apart.
  bCollInfo = pushButton(panelTop, top, "Info", "bCollInfo");
  bDBInfo = pushButton(panelTop, top, "Info", "bDBInfo");
  top->addStretch(1);
  v->addWidget(panelTop);

  panelTools = new QWidget(panelHeader);
  auto* tools = new QHBoxLayout(panelTools);
  tools->setContentsMargins(3, 0, 20, 0);
  bCreateNewDB = pushButton(panelTools, tools, "Create Database", "bCreateNewDB");
  bDropMongoDB = pushButton(panelTools, tools, "Drop Database", "bDropMongoDB");
  bDropCollection = pushButton(panelTools, tools, "Drop Collection", "bDropCollection");
  bCreateColl = pushButton(panelTools, tools, "Create Collection", "bCreateColl");
  bClearCollection = pushButton(panelTools, tools, "Clear Collection", "bClearCollection");
  bSaveToJSON = pushButton(panelTools, tools, "Export Data To JSON File", "bSaveToJSON");
  bExportGrid = pushButton(panelTools, tools, "Export Grid Data", "bExportGrid");
  bLoadFromJson = pushButton(panelTools, tools, "Import Data From JSON File", "bLoadFromJson");
  bCopy = pushButton(panelTools, tools, "Copy Data", "bCopy");
  bIndexes = pushButton(panelTools, tools, "Collection Indexes", "bIndexes");
  cbAutoRowHeight = new QCheckBox("Row Auto Height", panelTools);
  cbColAutoWidth = new QCheckBox("Column Auto Width", panelTools);
  tools->addWidget(cbAutoRowHeight);
  tools->addWidget(cbColAutoWidth);
  tools->addStretch(1);
  v->addWidget(panelTools);

  // One menu serves two buttons, this one and the export button of the View page. It is empty
  // until buildActions adds the formats.
  popExport = new QMenu(this);
  bExportGrid->setMenu(popExport);

  // Both rows are hidden, the state is changed, and then the rows that belong to the new state are
  // shown. headerExpanded is kept because FormCreate sets the button from it.
  connect(bExpandHeader, &QToolButton::toggled, this, [this](bool expanded) {
    panelHeaderStartCollapsePanel();
    headerExpanded = expanded;
    bExpandHeader->setArrowType(expanded ? Qt::UpArrow : Qt::DownArrow);
    panelHeaderEndCollapsePanel();
  });
  // activated comes from a choice by the user and not from setCurrentIndex. Code that switches the
  // database therefore has to call cbMongoDBChange itself, and can move the box without setting
  // off a load.
  connect(cbMongoDB, qOverload<int>(&QComboBox::activated), this, [this] {
    // Another database empties the grid of the page shown.
    if (!mayDropChanges(viewActive() ? gridView : gridQuery)) {
      // The box already shows the new name when this runs, so a refusal puts back the database
      // recorded by cbMongoDBChange. setCurrentIndex does not emit activated, so the question is
      // not asked again.
      cbMongoDB->setCurrentIndex(cbMongoDB->findText(shownDatabase_, Qt::MatchFixedString | Qt::MatchCaseSensitive));
      return;
    }
    cbMongoDBChange();
  });
  // The box passes itself as the sender, which marks the load as a picked collection. The Refresh
  // button below passes its own pointer; it is none of the specially treated senders, so it
  // reloads the View grid and brings that page to the front even from the query page.
  connect(cbMongoCollection, qOverload<int>(&QComboBox::activated), this,
          [this] { cbMongoCollectionChange(cbMongoCollection); });
  connect(bRefresh, &QPushButton::clicked, this, [this] { cbMongoCollectionChange(bRefresh); });
  // clicked is emitted for the user's click but not for setChecked, so FormCreate has to call the
  // two handlers itself after setting the boxes.
  connect(cbAutoRowHeight, &QCheckBox::clicked, this, &TfrmMongoDBView::cbAutoRowHeightClick);
  connect(cbColAutoWidth, &QCheckBox::clicked, this, &TfrmMongoDBView::cbColAutoWidthClick);
  // The grids do not exist yet while the header is built. This is in order because the limit is
  // first changed in FormCreate, after both pages were made; an earlier setValue would use unset
  // pointers.
  connect(seRowLimit, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this](double limit) {
    gridView->setRowLimit(static_cast<int64_t>(limit));
    gridQuery->setRowLimit(static_cast<int64_t>(limit));
  });
}

// Makes a grid model and its view and gives them back by two ways: the view as the result, the
// model through the reference, which is the window's gridView or gridQuery. The model belongs to
// the window and not to the view.
GridView* TfrmMongoDBView::documentGrid(QWidget* parent, const char* name, GridModel*& grid) {
  grid = new GridModel(this);
  // The change list is what later decides whether there is something to post or undo, and whether
  // a load has to ask before it empties the grid.
  grid->enableChangeList();
  auto* view = new GridView(parent);
  view->setObjectName(name);
  view->setGridModel(grid);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // "_id" has a plain editor; every other column the value panel (addDocumentColumn).
  GridModel* model = grid;
  // The lambda holds a copy of the model pointer, as the reference parameter is gone after this
  // call. The test against the column count comes first because clearGrid removes the columns, and
  // column() must not be asked for one that no longer exists. The icon setting is compared once,
  // when the grid is made.
  view->setItemDelegate(new ValueColumnDelegate(
      panelBlob, view,
      [model](int c) { return c < model->columnCount() && !isIdCaption(model->column(c).caption); },
      {showJsonIcon == "Y", true}));
  return view;
}

void TfrmMongoDBView::buildViewPage() {
  tsView = new QWidget;
  tsView->setObjectName("tsView");
  pc->addTab(tsView, "View Data");
  auto* v = new QVBoxLayout(tsView);
  auto* bar = new QHBoxLayout;
  // The editing buttons have a widget of their own so that browseCollection can switch them off
  // together for a collection that cannot be edited, while the navigation and copy buttons beside
  // them stay usable.
  pViewHeader = new QWidget(tsView);
  auto* edits = new QHBoxLayout(pViewHeader);
  edits->setContentsMargins(0, 0, 0, 0);
  bAddRow = tool(pViewHeader, edits, QStyle::SP_FileDialogNewFolder, "Add Row", "bAddRow");
  bDeleteRow = tool(pViewHeader, edits, QStyle::SP_TrashIcon, "Delete Rows", "bDeleteRow");
  bPostChanges = tool(pViewHeader, edits, QStyle::SP_DialogSaveButton, "Post Changes", "bPostChanges");
  bUndoChanges = tool(pViewHeader, edits, QStyle::SP_DialogResetButton, "Undo Changes", "bUndoChanges");
  bar->addWidget(pViewHeader);
  bFirst = tool(tsView, bar, QStyle::SP_MediaSkipBackward, "First", "bFirst");
  bPrevPage = tool(tsView, bar, QStyle::SP_MediaSeekBackward, "Previous Page", "bPrevPage");
  bNextPage = tool(tsView, bar, QStyle::SP_MediaSeekForward, "Next Page", "bNextPage");
  bLast = tool(tsView, bar, QStyle::SP_MediaSkipForward, "Last", "bLast");
  bCopySelected = tool(tsView, bar, QStyle::SP_FileDialogContentsView, "Copy", "bCopySelected");
  bPrint = tool(tsView, bar, QStyle::SP_FileIcon, "Print", "bPrint");
  bExport = tool(tsView, bar, QStyle::SP_DriveFDIcon, "Export", "bExport");
  bExport->setMenu(popExport);
  bExport->setPopupMode(QToolButton::InstantPopup);
  bJSONView = tool(tsView, bar, QStyle::SP_FileDialogDetailedView, "View as JSON Document", "bJSONView");
  bFilterColl = tool(tsView, bar, QStyle::SP_FileDialogStart, "Find", "bFilterColl");
  // As the sender of cbMongoCollectionChange this button stands for "load with the filter": a
  // fresh load started by it keeps the filter rows that the others clear.
  bApplyFilter = new QToolButton(tsView);  // on the filter pop-up of the grid filter
  bApplyFilter->setText("Apply Filter");
  bApplyFilter->hide();
  bar->addStretch(1);
  lFilterStatus = new QLabel("Filter Active", tsView);
  lFilterStatus->setObjectName("lFilterStatus");
  lFilterStatus->hide();
  bar->addWidget(lFilterStatus);
  v->addLayout(bar);

  tlView = documentGrid(tsView, "tlView", gridView);
  v->addWidget(tlView, 1);

  connect(bFirst, &QToolButton::clicked, this, &TfrmMongoDBView::bFirstClick);
  connect(bPrevPage, &QToolButton::clicked, this, &TfrmMongoDBView::bPrevPageClick);
  connect(bNextPage, &QToolButton::clicked, this, &TfrmMongoDBView::bNextPageClick);
  connect(bLast, &QToolButton::clicked, this, &TfrmMongoDBView::bLastClick);
}

// Builds the query page as a splitter with the editor above and the result below. The result area
// holds the grid and a read-only text box, of which the text box shows when a shell run prints
// text but gives no rows.
void TfrmMongoDBView::buildQueryPage() {
  tsQuery = new QWidget;
  tsQuery->setObjectName("tsQuery");
  pc->addTab(tsQuery, "Query Data");
  auto* v = new QVBoxLayout(tsQuery);
  auto* split = new QSplitter(Qt::Vertical, tsQuery);
  v->addWidget(split);

  // A direct child of the splitter: FormCreate finds the splitter as its parent to set the
  // heights, and closeEvent reads its height to remember the editor's size.
  pSQLTop = new QWidget(split);
  auto* top = new QVBoxLayout(pSQLTop);
  top->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QHBoxLayout;
  bRun = tool(pSQLTop, bar, QStyle::SP_MediaPlay, "Run Query (F8)", "bRun");
  bSQLConvert = tool(pSQLTop, bar, QStyle::SP_BrowserReload, "Convert SQL (F9)", "bSQLConvert");
  bSQLConvert->setToolTip("Convert SQL To MongoDB Query (F9)");
  // Tag carries the result of a conversion from bSQLConvertClick to runQuery: 1 means that the
  // editor now holds converted text, 0 that it does not.
  bSQLConvert->setProperty("Tag", 0);
  bRun->setToolTip("Execute query (F8)");
  bSaveQuery = tool(pSQLTop, bar, QStyle::SP_DialogSaveButton, "Save query to a file", "bSaveQuery");
  bLoadQuery = tool(pSQLTop, bar, QStyle::SP_DialogOpenButton, "Load query from a file", "bLoadQuery");
  bFormat = tool(pSQLTop, bar, QStyle::SP_FileDialogDetailedView, "Format JSON Document", "bFormat");
  bAddTempl = tool(pSQLTop, bar, QStyle::SP_FileDialogNewFolder, "Add query text to templates", "bAddTempl");
  bQueryTempl = tool(pSQLTop, bar, QStyle::SP_FileDialogListView, "Query templates", "bQueryTempl");
  bDbCmd = tool(pSQLTop, bar, QStyle::SP_ComputerIcon, "DB Commands", "bDbCmd");
  bDbCmd->setToolTip("Database commands quick access");
  pQueryHeader = new QWidget(pSQLTop);
  auto* edits = new QHBoxLayout(pQueryHeader);
  edits->setContentsMargins(0, 0, 0, 0);
  bPostChanges1 = tool(pQueryHeader, edits, QStyle::SP_DialogSaveButton, "Post Changes", "bPostChanges1");
  bUndoChanges1 = tool(pQueryHeader, edits, QStyle::SP_DialogResetButton, "Undo Changes", "bUndoChanges1");
  bar->addWidget(pQueryHeader);
  bFirst1 = tool(pSQLTop, bar, QStyle::SP_MediaSkipBackward, "First", "bFirst1");
  bPrevPage1 = tool(pSQLTop, bar, QStyle::SP_MediaSeekBackward, "Previous Page", "bPrevPage1");
  bNextPage1 = tool(pSQLTop, bar, QStyle::SP_MediaSeekForward, "Next Page", "bNextPage1");
  bLast1 = tool(pSQLTop, bar, QStyle::SP_MediaSkipForward, "Last", "bLast1");
  bar->addStretch(1);
  top->addLayout(bar);
  mQuery = new QPlainTextEdit(pSQLTop);
  mQuery->setObjectName("mQuery");
  styleSourceEditor(mQuery, TSourceLanguage::JavaScript);
  top->addWidget(mQuery, 1);

  auto* bottom = new QWidget(split);
  auto* b = new QVBoxLayout(bottom);
  b->setContentsMargins(0, 0, 0, 0);
  tlQuery = documentGrid(bottom, "tlQuery", gridQuery);
  b->addWidget(tlQuery, 1);
  mOutput = new QPlainTextEdit(bottom);
  mOutput->setObjectName("mOutput");
  mOutput->setReadOnly(true);
  mOutput->hide();
  b->addWidget(mOutput, 1);

  buildQueryPopups();
  connect(bRun, &QToolButton::clicked, this, &TfrmMongoDBView::bRunClick);
  connect(bSQLConvert, &QToolButton::clicked, this, &TfrmMongoDBView::bSQLConvertClick);
  connect(bFormat, &QToolButton::clicked, this, &TfrmMongoDBView::bFormatClick);
  connect(bLoadQuery, &QToolButton::clicked, this, &TfrmMongoDBView::bLoadQueryClick);
  connect(bSaveQuery, &QToolButton::clicked, this, &TfrmMongoDBView::bSaveQueryClick);
  // The navigation buttons of both pages share their slots; the slot finds out through
  // activeGridView which grid is meant.
  connect(bFirst1, &QToolButton::clicked, this, &TfrmMongoDBView::bFirstClick);
  connect(bPrevPage1, &QToolButton::clicked, this, &TfrmMongoDBView::bPrevPageClick);
  connect(bNextPage1, &QToolButton::clicked, this, &TfrmMongoDBView::bNextPageClick);
  connect(bLast1, &QToolButton::clicked, this, &TfrmMongoDBView::bLastClick);
}

namespace {

// Shows the editor's line breaks as lines and gives them back as CR LF.
QString templateShown(const std::string& text) {
  // The pairs have to go first. For "a\r\nb" this gives one line break; replacing the lone CR
  // first would leave two and show an empty line between a and b.
  return QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar('\r'), QChar('\n'));
}

// Template texts are edited in place with a multi-line editor.
class TemplateDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
    auto* editor = new QPlainTextEdit(parent);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return editor;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    // The cast here and the one in setModelData rely on createEditor, which makes a QPlainTextEdit
    // for whichever cell is edited.
    static_cast<QPlainTextEdit*>(editor)->setPlainText(index.data(Qt::EditRole).toString());
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    // Setting the item's text makes the tree emit itemChanged, and the handler connected in
    // buildQueryPopups carries the text on into queryTemplates.
    model->setData(index, typedText(static_cast<QPlainTextEdit*>(editor)), Qt::EditRole);
  }
};

using Popup = TClosingPopup;

}  // namespace

void TfrmMongoDBView::buildQueryPopups() {
  // The built-in templates are the starting list; opening the popup replaces them when a saved
  // list can be loaded.
  queryTemplates = mongoBuiltInTemplates();
  popupQueryTempl = new Popup(this, [this] { popupQueryTemplClose(); });
  popupQueryTempl->setObjectName("popupQueryTempl");
  popupQueryTempl->resize(500, 300);
  auto* tv = new QVBoxLayout(popupQueryTempl);
  tv->addWidget(new QLabel("Query Templates", popupQueryTempl));
  tlQueryTempl = new QTreeWidget(popupQueryTempl);
  tlQueryTempl->setObjectName("tlQueryTempl");
  tlQueryTempl->setHeaderHidden(true);
  tlQueryTempl->setColumnCount(1);
  tlQueryTempl->setRootIsDecorated(false);
  tlQueryTempl->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tlQueryTempl->setTextElideMode(Qt::ElideRight);
  tlQueryTempl->setItemDelegate(new TemplateDelegate(tlQueryTempl));
  tlQueryTempl->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  tv->addWidget(tlQueryTempl, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  // The position of a caption is the case number in popupQueryTemplButtonClick: 0 Cancel, 1 Use, 2
  // Delete, 3 Add. A changed order here needs the same change there. The lambda copies the index,
  // since the loop goes on counting.
  int index = 0;
  for (const char* caption : {"Cancel", "Use", "Delete", "Add"}) {
    auto* b = new QPushButton(caption, popupQueryTempl);
    buttons->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, index] { popupQueryTemplButtonClick(index); });
    if (index == 1) forms_detail::setPopupAction(popupQueryTempl, b);
    ++index;
  }
  tv->addLayout(buttons);
  connect(tlQueryTempl, &QTreeWidget::itemDoubleClicked, this, [this] { tlQueryTemplDblClick(); });
  connect(tlQueryTempl, &QTreeWidget::currentItemChanged, this, [this] { tlQueryTemplFocusedNodeChanged(); });
  // Row n of the tree stands for entry n of queryTemplates, so the edited text is stored by
  // position, with its line breaks turned back into CR LF. An item that is not in the tree gives
  // row -1 and is passed over.
  connect(tlQueryTempl, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
    const int row = tlQueryTempl->indexOfTopLevelItem(item);
    if (row >= 0 && row < static_cast<int>(queryTemplates.size()))
      queryTemplates[static_cast<size_t>(row)].text =
          item->text(0).replace(QStringLiteral("\n"), QStringLiteral("\r\n")).toStdString();
  });

  // This popup has nothing to do when it closes, unlike the templates popup, which saves its list.
  popupDbCmd = new Popup(this, nullptr);
  popupDbCmd->setObjectName("popupDbCmd");
  popupDbCmd->resize(600, 350);
  auto* cv = new QVBoxLayout(popupDbCmd);
  cv->addWidget(new QLabel("Database Commands", popupDbCmd));
  auto* find = new QHBoxLayout;
  find->addWidget(new QLabel("Find Command", popupDbCmd));
  eFindCmd = new QLineEdit(popupDbCmd);
  eFindCmd->setObjectName("eFindCmd");
  eFindCmd->setToolTip("Command filter");
  find->addWidget(eFindCmd, 1);
  bFindCmd = pushButton(popupDbCmd, find, "Find", "bFindCmd");
  bFindCmd->setToolTip("Find command");
  cv->addLayout(find);
  tlDbCmd = new QTreeWidget(popupDbCmd);
  tlDbCmd->setObjectName("tlDbCmd");
  tlDbCmd->setRootIsDecorated(false);
  tlDbCmd->setHeaderLabels({"Command", "Admin?", "Description"});
  tlDbCmd->setEditTriggers(QAbstractItemView::NoEditTriggers);
  cv->addWidget(tlDbCmd, 1);
  auto* use = new QHBoxLayout;
  use->addStretch(1);
  bUseCmd = pushButton(popupDbCmd, use, "Use Command", "bUseCmd");
  cv->addLayout(use);
  connect(bFindCmd, &QPushButton::clicked, this, &TfrmMongoDBView::bFindCmdClick);
  forms_detail::setPopupAction(popupDbCmd, bUseCmd);
  forms_detail::setFieldAction(eFindCmd, bFindCmd);
  connect(bUseCmd, &QPushButton::clicked, this, &TfrmMongoDBView::bUseCmdClick);
  connect(tlDbCmd, &QTreeWidget::itemDoubleClicked, this, [this] { bUseCmdClick(); });

  connect(bQueryTempl, &QToolButton::clicked, this, &TfrmMongoDBView::bQueryTemplClick);
  connect(bAddTempl, &QToolButton::clicked, this, &TfrmMongoDBView::bAddTemplClick);
  connect(bDbCmd, &QToolButton::clicked, this, &TfrmMongoDBView::bDbCmdClick);

  queryCompleter = new QCompleter(this);
  queryCompleter->setModel(new QStringListModel(queryCompleter));
  queryCompleter->setWidget(mQuery);
  // The entries are worked out for the text at the caret before the list opens, so the completer
  // must show them as they are and not narrow them by a prefix of its own.
  queryCompleter->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
  connect(queryCompleter, qOverload<const QString&>(&QCompleter::activated), this,
          &TfrmMongoDBView::mQueryInsertAutoCompletionEntry);
  // Offers completion after "(" or "." only. With "db." typed the caret is at 3 and the character
  // at 2 is looked at; at position 0 there is no character before the caret, hence the early
  // return.
  connect(mQuery, &QPlainTextEdit::textChanged, this, [this] {
    const QTextCursor cursor = mQuery->textCursor();
    const int at = cursor.position();
    if (at == 0 || mQuery->signalsBlocked()) return;
    const QChar typed = mQuery->document()->characterAt(at - 1);
    if (typed != '(' && typed != '.') return;
    const QStringList list = mQueryGetAutoCompletionList();
    if (list.isEmpty()) return;
    static_cast<QStringListModel*>(queryCompleter->model())->setStringList(list);
    QRect rect = mQuery->cursorRect();
    // The caret's rectangle is about as wide as the caret itself, and the completer takes the
    // width of its popup from the rectangle given.
    rect.setWidth(300);
    queryCompleter->popup()->setFixedHeight(150);
    queryCompleter->complete(rect);
  });
}

// Rebuilds the tree from queryTemplates, one row for each template in the same order, and selects
// a row. A negative focus asks for the first template marked as selected; when there is none, no
// row becomes current.
void TfrmMongoDBView::fillTemplateList(int focus) {
  // Clearing and filling the tree would emit currentItemChanged and itemChanged, whose handlers
  // write into queryTemplates: the selected mark would be changed before the search below reads
  // it.
  const QSignalBlocker block(tlQueryTempl);
  tlQueryTempl->clear();
  for (const TQueryTemplate& t : queryTemplates) {
    auto* item = new QTreeWidgetItem(tlQueryTempl, {templateShown(t.text)});
    item->setFlags(item->flags() | Qt::ItemIsEditable);
  }
  if (focus < 0)
    for (size_t i = 0; i < queryTemplates.size() && focus < 0; ++i)
      if (queryTemplates[i].selected) focus = static_cast<int>(i);
  if (QTreeWidgetItem* item = focus >= 0 ? tlQueryTempl->topLevelItem(focus) : nullptr) {
    tlQueryTempl->setCurrentItem(item);
    tlQueryTempl->scrollToItem(item);
  }
}

// The file is read again at each opening. When it cannot be loaded, the list in memory stays as it
// is and is shown instead.
void TfrmMongoDBView::bQueryTemplClick() {
  if (popupQueryTempl->isVisible()) return;
  if (TQueryTemplateList saved; loadQueryTemplates(mongoTemplatesPath(), saved)) queryTemplates = std::move(saved);
  fillTemplateList(-1);
  showPopupBelow(popupQueryTempl, bQueryTempl);
}

void TfrmMongoDBView::bAddTemplClick() {
  // Templates keep CR LF line breaks, as the file always held them.
  const std::string text = detail::trimText(crlfText(QString::fromStdString(queryEditorText())).toStdString());
  if (text.empty() || popupQueryTempl->isVisible()) return;
  // Loaded before the new text is added, because loading replaces the whole list and would drop
  // the addition. The index that addQueryTemplate returns then becomes the focused row.
  if (TQueryTemplateList saved; loadQueryTemplates(mongoTemplatesPath(), saved)) queryTemplates = std::move(saved);
  fillTemplateList(addQueryTemplate(queryTemplates, text));
  showPopupBelow(popupQueryTempl, bQueryTempl);
}

void TfrmMongoDBView::tlQueryTemplFocusedNodeChanged() {
  // Without a current item the index is -1, which is passed on as "none selected".
  selectQueryTemplate(queryTemplates, tlQueryTempl->indexOfTopLevelItem(tlQueryTempl->currentItem()));
}

void TfrmMongoDBView::popupQueryTemplButtonClick(int index) {
  const int row = tlQueryTempl->indexOfTopLevelItem(tlQueryTempl->currentItem());
  switch (index) {
    case 1:  // Use
      // Takes the template trimmed and in place of the editor's whole text. With no row chosen the
      // editor keeps its text and the popup just closes.
      if (row >= 0)
        mQuery->setPlainText(templateShown(detail::trimText(queryTemplates[static_cast<size_t>(row)].text)));
      popupQueryTempl->hide();
      break;
    case 2:  // Delete
      if (row >= 0) {
        queryTemplates.erase(queryTemplates.begin() + row);
        // The row that moved up into the gap gets the focus, or the new last row. Deleting row 2
        // of three gives min(2, 1) = 1; deleting the only template gives -1, so nothing is
        // focused.
        fillTemplateList(std::min(row, static_cast<int>(queryTemplates.size()) - 1));
      }
      break;
    case 3:  // Add
      queryTemplates.push_back({kTemplatePlaceholder, false});
      // The mark has to be set by hand: fillTemplateList blocks the signal through which choosing
      // a row would otherwise set it.
      selectQueryTemplate(queryTemplates, static_cast<int>(queryTemplates.size()) - 1);
      fillTemplateList(static_cast<int>(queryTemplates.size()) - 1);
      break;
    default:  // Cancel
      // Cancel puts nothing into the editor, but it does not bring back templates deleted or
      // edited while the popup was open.
      popupQueryTempl->hide();
  }
}

void TfrmMongoDBView::tlQueryTemplDblClick() {
  const int row = tlQueryTempl->indexOfTopLevelItem(tlQueryTempl->currentItem());
  // A double click takes the template's text as stored, where the Use button trims it first.
  if (row >= 0) mQuery->setPlainText(templateShown(queryTemplates[static_cast<size_t>(row)].text));
  popupQueryTempl->hide();
}

void TfrmMongoDBView::popupQueryTemplClose() {
  // A pending edit is committed by moving the focus off the editor.
  if (QWidget* editor = tlQueryTempl->indexWidget(tlQueryTempl->currentIndex())) {
    // Writing the open editor's text through the delegate fires itemChanged and so updates
    // queryTemplates. It has to happen before empty templates are removed and the list is saved,
    // or the last edit would be missing from the file. closeEditor is called by name because it is
    // a protected slot of the view.
    tlQueryTempl->itemDelegate()->setModelData(editor, tlQueryTempl->model(), tlQueryTempl->currentIndex());
    QMetaObject::invokeMethod(tlQueryTempl, "closeEditor", Q_ARG(QWidget*, editor),
                              Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
  }
  // The new list replaces the file only once it is written in full.
  removeEmptyQueryTemplates(queryTemplates);
  std::string error;
  saveQueryTemplates(mongoTemplatesPath(), queryTemplates, &error);
  // Removing empty templates may have shifted the entries, so the tree is filled again to keep row
  // n and entry n together. This comes before the error message, which would otherwise stand over
  // an outdated list.
  fillTemplateList(-1);
  if (!error.empty()) messageError(QString::fromStdString(error), this);
}

void TfrmMongoDBView::bDbCmdClick() {
  // A second click on the button closes the popup again, and a new opening starts from an empty
  // list that is read from the server of the chosen database.
  tlDbCmd->clear();
  if (popupDbCmd->isVisible()) {
    popupDbCmd->hide();
    return;
  }
  if (currentDatabase().empty()) {
    messageError("MongoDB database is not selected.", this);
    return;
  }
  std::string error;
  std::optional<std::vector<TMongoCommandRow>> rows = listMongoCommands(*MongoDb->getDB(currentDatabase()), error);
  if (!rows) {
    messageError(QString::fromStdString(error), this);
    return;
  }
  {
    // The block ends the hourglass once the rows are in the list, before the popup is shown.
    WaitCursor hourglass;
    for (const TMongoCommandRow& row : *rows) {
      auto* item = new QTreeWidgetItem(tlDbCmd, {QString::fromStdString(row.name), QString(),
                                                 QString::fromStdString(row.help)});
      // Setting a check state makes the "Admin?" column show a box; taking away the checkable flag
      // afterwards keeps the user from ticking it.
      item->setCheckState(1, row.adminOnly ? Qt::Checked : Qt::Unchecked);
      item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
    }
    // Text left in the filter field from an earlier opening also applies to the new rows, so the
    // field and the list agree.
    if (!eFindCmd->text().trimmed().isEmpty()) bFindCmdClick();
  }
  showPopupBelow(popupDbCmd, bDbCmd);
}

// Rows are hidden and not removed, so another filter text can bring them back without asking the
// server again.
void TfrmMongoDBView::bFindCmdClick() {
  const std::string filter = eFindCmd->text().toStdString();
  for (int i = 0; i < tlDbCmd->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = tlDbCmd->topLevelItem(i);
    item->setHidden(!mongoCommandShown(item->text(0).toStdString(), filter));
  }
}

void TfrmMongoDBView::bUseCmdClick() {
  QTreeWidgetItem* item = tlDbCmd->currentItem();
  if (!item) return;
  const QString text = typedText(mQuery);
  const int caret = mQuery->textCursor().position();
  // The editor counts UTF-16 units, the insertion works on UTF-8 bytes. The caret is converted by
  // encoding the text before it: after a single "é" the caret is 1 but the byte offset is 2.
  const TMongoCommandInsertion inserted = insertMongoCommand(
      text.toStdString(), static_cast<size_t>(text.left(caret).toUtf8().size()), item->text(0).toStdString());
  const QString result = QString::fromStdString(inserted.text);
  mQuery->setPlainText(result);
  // npos means that there is no part of the text to select, and the caret stays where setPlainText
  // put it.
  if (inserted.start != std::string::npos) {
    // The way back from bytes to editor positions: the text before the start is decoded and its
    // length counted. A byte offset of 2 after "é" becomes position 1. Using byte offsets directly
    // would shift the selection by the extra bytes of non-ASCII characters.
    const int start = static_cast<int>(QString::fromStdString(inserted.text.substr(0, inserted.start)).size());
    const int length = static_cast<int>(
        QString::fromStdString(inserted.text.substr(inserted.start, inserted.length)).size());
    QTextCursor cursor = mQuery->textCursor();
    cursor.setPosition(start);
    cursor.setPosition(start + length, QTextCursor::KeepAnchor);
    mQuery->setTextCursor(cursor);
  }
  popupDbCmd->hide();
}

// Collects what can follow the word before the caret. In "x = db.users." with the caret at 13 the
// walk back stops at the blank, start is 4 and the word is "db.users.".
QStringList TfrmMongoDBView::mQueryGetAutoCompletionList() {
  // The word at the caret: blanks and line breaks end it; dots, parentheses
  // and commas stay inside.
  const QString text = mQuery->toPlainText();
  const int caret = mQuery->textCursor().position();
  int start = caret;
  while (start > 0 && !text[start - 1].isSpace()) --start;
  const std::string word = text.mid(start, caret - start).toStdString();
  // Collection names come from the box, so offering them needs no call to the server.
  TMongoCompletionSource source;
  for (int i = 0; i < cbMongoCollection->count(); ++i)
    source.collections.push_back(cbMongoCollection->itemText(i).toStdString());
  // Given as a function so that the first document is read only if the names in it are needed. It
  // gives an empty list without a chosen database or once closeEvent has released the connection.
  source.firstDocumentNames = [this](const std::string& collection) -> std::vector<std::string> {
    if (currentDatabase().empty() || !MongoDb) return {};
    return mongoFirstDocumentNames(*MongoDb->getDB(currentDatabase()), collection);
  };
  std::vector<std::string> list;
  mongoCompletionList(word, QString(text).replace(QStringLiteral("\n"), QStringLiteral("\r\n")).toStdString(),
                      source, list);
  QStringList shown;
  for (const std::string& entry : list) shown << QString::fromStdString(entry);
  return shown;
}

void TfrmMongoDBView::mQueryInsertAutoCompletionEntry(const QString& entry) {
  mQuery->textCursor().insertText(QString::fromStdString(mongoCompletionEntry(entry.toStdString())));
}

// Makes a hidden-by-default style of page: a Close button at the top right, then a stretch that
// takes the remaining height. The button leads to bCancelCreateClick, which hides the tool pages
// and goes back to the View page.
QWidget* TfrmMongoDBView::toolPage(const QString& caption) {
  auto* page = new QWidget;
  pc->addTab(page, caption);
  auto* v = new QVBoxLayout(page);
  auto* bar = new QHBoxLayout;
  auto* close = new QPushButton("Close page", page);
  close->setObjectName("bClosePage");
  bar->addStretch(1);
  bar->addWidget(close);
  v->addLayout(bar);
  v->addStretch(1);
  connect(close, &QPushButton::clicked, this, &TfrmMongoDBView::bCancelCreateClick);
  return page;
}

// These tabs are added here and hidden by FormCreate; showToolPage makes one visible when it is
// wanted.
void TfrmMongoDBView::buildToolPages() {
  tsNewCollection = toolPage("Create Collection");
  tsIndexes = toolPage("Collection Indexes");
  tsCopy = toolPage("Copy Collection Data");
  tsGridFS = toolPage("GridFS");
  tsUsers = toolPage("Manage Users && Roles");
  tsEdits = new QWidget;
  pc->addTab(tsEdits, "Edits");
}

// The order of the calls to add is the order of actionCommands, which loadMenuItems hands to the
// main window's menu. Inserting an action in the middle moves those after it.
void TfrmMongoDBView::buildActions() {
  auto add = [this](const char* caption, int image) {
    auto* a = new QAction(caption, this);
    a->setProperty("imageIndex", image);
    actionCommands << a;
    return a;
  };
  actRefreshCollection = add("Refresh Collection", 23);
  add("Create Database", 22);
  add("Drop Database", 21);
  add("Create Collection", 33);
  add("Drop Collection", 27);
  add("Clear Collection", 34);
  add("Export Data To JSON File", 31);
  add("Import Data From JSON File", 32);
  QAction* exportGrid = add("Export Grid Data", 31);
  auto* exportMenu = new QMenu(this);
  // Each format gets two separate actions, one in the submenu of the menu entry and one in the
  // menu shared by the export buttons, so a handler has to be attached to both.
  const std::pair<const char*, int> formats[] = {{"Text", 18}, {"Excel", 16}, {"HTML", 17},
                                                 {"XML", 19},  {"JSON", 54},  {"PDF", 57}};
  for (const auto& [caption, image] : formats) {
    exportMenu->addAction(caption)->setProperty("imageIndex", image);
    popExport->addAction(caption)->setProperty("imageIndex", image);
  }
  exportGrid->setMenu(exportMenu);
  add("Copy Selected", 66);
  add("Copy All", 11);
  add("View as JSON Document", 19);
  add("Print", 55);
  add("Print Preview", 56);
  add("Manage Users && Roles", 87);
  add("Collection Indexes", 85);
  add("Copy Data", 86);
  add("Manage GridFS Files", 84);
  // The action passes itself as the sender and is treated like the Refresh button.
  connect(actRefreshCollection, &QAction::triggered, this,
          [this] { cbMongoCollectionChange(actRefreshCollection); });
}

void TfrmMongoDBView::FormCreate() {
  clearButtonCaptions(this);
  // Without a usable shell the window still opens: only what needs the
  // shell (the version check, the catalog of newer servers, shell queries)
  // fails, each with its own message.
  // A refusal given before is not asked again, nor repeated at every window.
  std::string shellError;
  // Read before ensureMongoShellPath runs. Asked afterwards, a refusal given during that very call
  // would look like an earlier one and its message would be left out.
  const bool refusedBefore = mongoShellPathRefused();
  if (!ensureMongoShellPath(shellError) && !refusedBefore) messageError(QString::fromStdString(shellError), this);

  pSQLTop->resize(pSQLTop->width(), sqlMemoHeight);
  // The editor gets its remembered height and the result area the rest of 600, but at least 100: a
  // height of 200 gives 200 and 400, one of 550 gives 550 and 100.
  if (auto* split = qobject_cast<QSplitter*>(pSQLTop->parentWidget()))
    split->setSizes({sqlMemoHeight, std::max(100, 600 - sqlMemoHeight)});
  {
    // Without the block, setChecked would run the whole collapse handler. Because it is blocked,
    // the arrow and the visibility of panelTools have to be set here by hand.
    const QSignalBlocker block(bExpandHeader);
    bExpandHeader->setChecked(headerExpanded);
    bExpandHeader->setArrowType(headerExpanded ? Qt::UpArrow : Qt::DownArrow);
  }
  panelTools->setVisible(headerExpanded);

  // setValue reaches the grids through valueChanged only if the number changes. A fetchSize of 0
  // equals the box's starting value and emits nothing, so both limits are also set directly.
  seRowLimit->setValue(fetchSize);
  gridView->setRowLimit(fetchSize);
  gridQuery->setRowLimit(fetchSize);
  cbAutoRowHeight->setChecked(rowAutoHeight);
  cbColAutoWidth->setChecked(colAutoWidth);

  // The View page is made current before the tabs are hidden, so that the tab widget does not have
  // to choose another page for a hidden current one.
  pc->setCurrentWidget(tsView);
  for (QWidget* page : {tsEdits, tsNewCollection, tsIndexes, tsCopy, tsGridFS, tsUsers})
    pc->setTabVisible(pc->indexOf(page), false);
  // setChecked above did not run the click handlers, so the stored settings are applied to the
  // views here.
  cbAutoRowHeightClick();
  cbColAutoWidthClick();
  // The tree lists take the main window's background and column-header
  // styles, the export menu its menu styler and image list.
  frmMain().styles.styleGrids(*this);
  frmMain().styles.styleMenu(*popExport);

  restoreFormPlacement(*this, kPlacementKey);
  watchSourceEditor(frmMain(), mQuery);
  frmMain().DeactivateAdvMemoMenus();
}

// ---- Menus, activation, header ----

void TfrmMongoDBView::loadMenuItems() {
  loadChildMenuItems(frmMain(), this, actionCommands, windowTitle());
  // The main window may have no entry for this window, in which case there is nothing to give an
  // icon.
  if (QAction* item = windowMenuItem(frmMain(), this)) item->setProperty("imageIndex", 37);
}

void TfrmMongoDBView::FormActivate() {
  activeGridView()->viewport()->update();
  // update() merely asks for a repaint; handling the pending events lets it happen before the menu
  // is rebuilt.
  QApplication::processEvents();
  loadMenuItems();
}

void TfrmMongoDBView::panelHeaderStartCollapsePanel() {
  panelTop->hide();
  panelTools->hide();
}

void TfrmMongoDBView::panelHeaderEndCollapsePanel() {
  panelTop->show();
  // The upper row comes back in both states; the row of tools depends on the button.
  panelTools->setVisible(bExpandHeader->isChecked());
}

void TfrmMongoDBView::cbAutoRowHeightClick() {
  tlView->setRowAutoHeight(cbAutoRowHeight->isChecked());
  tlQuery->setRowAutoHeight(cbAutoRowHeight->isChecked());
}

void TfrmMongoDBView::cbColAutoWidthClick() {
  tlView->setColumnAutoWidth(cbColAutoWidth->isChecked());
  tlQuery->setColumnAutoWidth(cbColAutoWidth->isChecked());
}

std::string TfrmMongoDBView::serverCaption() const { return hostPortCaption(jsonConnection); }

// An empty name stands for "nothing chosen", which callers test for. The index decides and not the
// text of the box.
std::string TfrmMongoDBView::currentDatabase() const {
  return cbMongoDB->currentIndex() < 0 ? std::string() : cbMongoDB->currentText().toStdString();
}

std::string TfrmMongoDBView::currentCollection() const {
  return cbMongoCollection->currentIndex() < 0 ? std::string()
                                               : cbMongoCollection->currentText().toStdString();
}

// Two empty names are used to blank the header while a load or a switch is under way; the method
// that blanked it sets the real names afterwards.
void TfrmMongoDBView::setHeader(const std::string& database, const std::string& collection) {
  lHeader->setText(
      QString::fromStdString(mongoHeaderText(mongoDBVersion, database, collection, serverCaption())));
}

bool TfrmMongoDBView::viewActive() const { return pc->currentWidget() == tsView; }

// Any page other than View counts as the query side, so the query grid is also the answer while a
// tool page is in front.
GridView* TfrmMongoDBView::activeGridView() const { return viewActive() ? tlView : tlQuery; }

// Hides the first three tool tabs, and GridFS and Users as well if asked. With Users in front and
// false passed, the page stays; with true the window goes back to View. The "Edits" tab is left
// alone.
void TfrmMongoDBView::hideToolTabs(bool alsoGridFSAndUsers) {
  // Read before hiding: QTabWidget picks another current page when the current tab disappears, and
  // the test at the end would then look at the wrong one.
  QWidget* active = pc->currentWidget();
  const bool firstThree = active == tsNewCollection || active == tsIndexes || active == tsCopy;
  for (QWidget* page : {tsNewCollection, tsIndexes, tsCopy}) pc->setTabVisible(pc->indexOf(page), false);
  if (alsoGridFSAndUsers)
    for (QWidget* page : {tsGridFS, tsUsers}) pc->setTabVisible(pc->indexOf(page), false);
  if (firstThree || (alsoGridFSAndUsers && (active == tsGridFS || active == tsUsers)))
    pc->setCurrentWidget(tsView);
}

void TfrmMongoDBView::showToolPage(QWidget* page) {
  // Opening "Create Collection" leaves the other tool tabs as they are; opening one of the others
  // hides the rest, so that a single one of them is visible.
  if (page != tsNewCollection)
    for (QWidget* other : {tsNewCollection, tsIndexes, tsCopy, tsGridFS, tsUsers})
      if (other != page) pc->setTabVisible(pc->indexOf(other), false);
  pc->setTabVisible(pc->indexOf(page), true);
  pc->setCurrentWidget(page);
}

void TfrmMongoDBView::bCancelCreateClick() {
  for (QWidget* page : {tsNewCollection, tsIndexes, tsCopy, tsGridFS, tsUsers})
    pc->setTabVisible(pc->indexOf(page), false);
  pc->setCurrentWidget(tsView);
}

// Empties a grid together with its paging state. With paged set to false, a later Next Page or
// Last finds nothing to go on with, even though the old source and query are still stored. A
// method that starts a new load must therefore set paged after this call.
void TfrmMongoDBView::clearGrid(GridModel* grid) {
  grid->beginUpdate();
  clearGridRows(grid);
  grid->clearColumns();
  grid->endUpdate();
  TMongoGridPaging& paging = grid == gridView ? viewPaging : queryPaging;
  paging.documentsRead = 0;
  paging.unknownOutcome.clear();
  paging.paged = false;
  // The status line speaks of the grid shown: it holds nothing now (another
  // database chosen or created, a load about to start).
  lStatus->setText(kMongoNoDocumentsStatus);
}

// ---- Databases and collections ----

bool TfrmMongoDBView::mayDropChanges(const GridModel* grid, const GridModel* also) {
  // Text typed into a cell whose editor is still open counts as a change.
  commitOpenCellEditors(this);
  // True means that the caller may go on: nothing is unposted in either grid, or the user agreed
  // to lose it. The second grid is optional and may be null.
  if (!grid->hasUnpostedChanges() && !(also && also->hasUnpostedChanges())) return true;
  return showMessage(TMessageKind::Question,
                     QString::fromStdString(mongoUnpostedChangesQuestion(windowTitle().toStdString())), this);
}

// Lists the collections of the chosen database and forgets what belonged to the former one. False
// means that the user cancelled the version check or the listing, and callers then stop what they
// were about to do; a plain listing error is shown but still gives true.
bool TfrmMongoDBView::cbMongoDBChange() {
  shownDatabase_ = cbMongoDB->currentText();
  setHeader("", "");
  hideToolTabs(false);
  // The grid of the page in front is emptied; the other one keeps its rows, whose origin is held
  // in its paging state.
  if (pc->currentWidget() == tsView) clearGrid(gridView);
  if (pc->currentWidget() == tsQuery) clearGrid(gridQuery);
  cbMongoCollection->clear();
  cbMongoCollection->setCurrentIndex(-1);
  // Nothing chosen is not a cancellation, so the caller may go on with an empty collection box.
  if (cbMongoDB->currentIndex() < 0 || !MongoDb) return true;

  const std::string database = currentDatabase();
  WaitCursor hourglass;
  // Sets the header on each way out from here, including the returns after an error message and an
  // exception.
  OnExit restore([&] { setHeader(database, ""); });
  // The server is asked for its version once for this window; after an answer, further database
  // changes reuse compatible30 and mongoDBVersion.
  if (!versionChecked) {
    const TMongoServerVersion server = checkMongoServerVersion(*MongoDb, jsonConnection, database);
    if (server.cancelled) {
      // Nothing is known of the version: it is checked again with the next
      // choice of a database, and nothing is listed by a guess meanwhile.
      hourglass.restore();
      messageError(QString::fromStdString(mongoVersionCheckCancelledText(database)), this);
      return false;
    }
    compatible30 = server.compatible30;
    mongoDBVersion = server.version;
    versionChecked = true;
  }
  const TMongoCollectionList list = listMongoCollections(*MongoDb, jsonConnection, database, compatible30);
  for (const std::string& name : list.names) cbMongoCollection->addItem(QString::fromStdString(name));
  // An empty combo box selects the first entry added to it. Setting the index back to -1 keeps
  // that collection from counting as the user's choice.
  cbMongoCollection->setCurrentIndex(-1);
  // The names that were read stay in the box even when the listing reports an error.
  if (!list.error.empty()) {
    hourglass.restore();
    messageError(QString::fromStdString(list.error), this);
    return !list.cancelled;
  }
  QWidget* active = pc->currentWidget();
  // Tool pages are closed only when the View or Query page is in front; a tool page the user is
  // working on stays open across the change of database.
  if (active == tsView || active == tsQuery) hideToolTabs(true);
  return true;
}

// ---- Loads ----

namespace {

// The output loop's progress window, shown from the first value on; within
// a printed list it is repainted every tenth row and its Cancel stops the
// loop after the row during which it was pressed.
class ShellProgress : public IMongoShellProgress {
 public:
  ShellProgress(QWidget* owner, QWidget* mainWindow) : session_(owner, mainWindow) {}
  bool step(int percent, const std::string& status) override {
    // As long as the progress window is not up there is nothing to repaint or cancel, and the loop
    // goes on.
    if (!session_.form()) return true;
    return session_.form()->showProgress(percent, QString::fromStdString(status));
  }
  bool rowDone(int64_t n, int percent, const std::string& status) override {
    return session_.recordDone(n, false, percent, QString::fromStdString(status));
  }

 private:
  ProgressSession session_;
};

}  // namespace

std::string TfrmMongoDBView::queryEditorText() const {
  // With a selection, just that part is asked for, so the user can run or store one statement out
  // of several in the editor.
  return typedText(mQuery, mQuery->textCursor().hasSelection()).toStdString();
}

// Fills the query grid. A later page goes on with the recorded JSON query; a fresh run classifies
// the text and takes one of three ways: JSON is read through a cursor, SQL is converted and sent
// round through cbMongoCollectionChange once more, and the rest runs in the external shell, whose
// output is turned into rows.
void TfrmMongoDBView::runQuery(GridModel* grid, GridPageMode mode) {
  if (mode != GridPageMode::Refresh) {
    // A later page reads more of the JSON query that filled the grid, where
    // it read: the editor's text now (another query, SQL, a script) is not
    // run. A shell run's rows have no later page.
    if (!queryPaging.paged) return;
    TMongoCollection* collection =
        MongoDb->getDB(queryPaging.source.database)->GetCollection(queryPaging.source.collection);
    IMongoDBCursor cursor = queryPaging.fieldList ? collection->Find(queryPaging.query, queryPaging.fieldList)
                                                  : collection->Find(queryPaging.query);
    loadCursor(grid, cursor, mode, queryPaging, queryPaging.fieldList);
    return;
  }
  // Cleared before anything can fail, so a run that ends early, or one through the shell, leaves
  // nothing for the paging buttons to continue. The JSON branch sets it again after the query was
  // split without error.
  queryPaging.paged = false;
  if (detail::trimText(mQuery->toPlainText().toStdString()).empty()) return;
  const std::string query = stripLineComments(detail::trimText(queryEditorText()));
  const TMongoQueryKind kind = classifyMongoQuery(query);
  switch (kind) {
    case TMongoQueryKind::Json: {
      if (currentCollection().empty()) {
        messageError("Collection is not selected.", this);
        return;
      }
      queryPaging.source = {currentDatabase(), currentCollection()};
      // A JSON query reads documents as stored from a collection known by name, so neither mark
      // that keeps rows from being written applies.
      queryPaging.sourceUnknown = queryPaging.computedRows = false;
      TMongoDB* database = MongoDb->getDB(queryPaging.source.database);
      TMongoCollection* collection = database->GetCollection(queryPaging.source.collection);
      for (QToolButton* b : {bFirst1, bPrevPage1, bNextPage1, bLast1}) b->setEnabled(true);
      TMongoJsonQuery json;
      try {
        json = splitMongoJsonQuery(query);
      } catch (const std::exception& e) {
        messageError(QString::fromStdString(e.what()), this);
        return;
      }
      queryPaging.query = json.query;
      queryPaging.fieldList = json.fieldList;
      queryPaging.paged = true;
      IMongoDBCursor cursor = json.fieldList ? collection->Find(json.query, json.fieldList) : collection->Find(json.query);
      loadCursor(grid, cursor, mode, queryPaging, json.fieldList);
      return;
    }
    case TMongoQueryKind::Sql: {
      // The converted text runs through the shell: without one the user's
      // own statement stays in the editor, and so it does when the run fails.
      std::string why;
      if (!ensureMongoShellPath(why)) {
        messageError(QString::fromStdString(why), this);
        return;
      }
      // Saved before the conversion, which writes its result into the same editor. The whole text
      // is taken, not just a selection, as the whole text is replaced.
      const QString userText = typedText(mQuery);
      const QTextCursor userCursor = mQuery->textCursor();
      const int anchor = userCursor.anchor(), position = userCursor.position();
      bSQLConvertClick();
      if (bSQLConvert->property("Tag").toInt() == 1) {
        bSQLConvert->setProperty("Tag", 0);
        pc->setCurrentWidget(tsQuery);
        FShellRunFailed = false;
        // Runs the converted text as a fresh run, which comes back into this method and now meets
        // shell text or JSON. The call returns nothing, so FShellRunFailed, cleared just before,
        // carries the outcome back to the lines below.
        cbMongoCollectionChange(bRun);
        if (FShellRunFailed) {
          mQuery->setPlainText(userText);
          QTextCursor back = mQuery->textCursor();
          // Setting the anchor first and then the position with KeepAnchor brings back the
          // selection with the caret at the same end as before.
          back.setPosition(anchor);
          back.setPosition(position, QTextCursor::KeepAnchor);
          mQuery->setTextCursor(back);
        }
      }
      bSQLConvert->setProperty("Tag", 0);
      return;
    }
    case TMongoQueryKind::RefusedInsert:
    case TMongoQueryKind::RefusedToArray:
      messageError(QString::fromStdString(mongoQueryRefusal(kind)), this);
      return;
    case TMongoQueryKind::Shell:
      break;
  }

  // Shell text.
  const auto description = nlohmann::ordered_json::parse(jsonConnection, nullptr, false);
  // Parsing with exceptions off gives a discarded value for invalid JSON, and that is no object
  // either, so one test covers broken text and JSON of another kind.
  if (!description.is_object()) {
    messageError("Unable to parse MongoDB connection string.", this);
    return;
  }
  const int64_t rowLimit = static_cast<int64_t>(seRowLimit->value());
  // The shell run needs a number to work with: a limit of 500 is used as it is, a limit of 0
  // becomes maxfetchSize.
  const int64_t batch = rowLimit > 0 ? rowLimit : maxfetchSize;
  std::string database = currentDatabase();
  // A "use" line moves the window to its database, provided the box lists it. For a name that is
  // not listed the box and the local variable stay as they are; the source recorded after the run
  // still takes the name from the text.
  if (std::optional<std::string> use = mongoQueryUseDatabase(query)) {
    const int index = cbMongoDB->findText(QString::fromStdString(*use), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (index >= 0) {
      cbMongoDB->setCurrentIndex(index);
      // A Cancel in the switch ends the run: its script is not run.
      if (!cbMongoDBChange()) {
        FShellRunFailed = true;
        return;
      }
      database = *use;
    }
  }
  std::string error;
  std::optional<std::string> output;
  if (ensureMongoShellPath(error)) {
    // The shell runs on a worker while the window waits, with progress and
    // Cancel; Cancel stops the shell.
    const std::string script = buildMongoQueryScript(database, batch, MongoDb->getReadPref(), query);
    // Set by Cancel and read by the worker, hence atomic. The lambdas refer to locals of this
    // method, so the work must not outlive the wait.
    std::atomic<bool> stop{false};
    const bool ended = waitForServer(
        this, "Waiting for the MongoDB shell...",
        [&] { output = runMongoShellText(jsonConnection, script, error, &stop); }, [&] { stop = true; });
    // The run leaves the hourglass to the window when it runs off this thread.
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    if (!ended) {
      FShellRunFailed = true;
      messageError(QString::fromStdString(mongoShellStoppedText(
                       "what its script had done by then stays done, and its output is not shown.")),
                   this);
      return;
    }
  }
  // No output means either that no shell was found or that the run failed; in both cases the
  // reason is in error. The flag tells an enclosing SQL run to put the user's statement back.
  if (!output) {
    FShellRunFailed = true;
    messageError(QString::fromStdString(error), this);
    return;
  }
  // Rows from the shell have no cursor that could be read on, so the paging buttons go off until
  // the next load turns them on.
  for (QToolButton* b : {bFirst1, bPrevPage1, bNextPage1, bLast1}) b->setEnabled(false);
  // The rows come from the collection the query names, in the database its
  // "use" line names (listed in the box or not); a query that names none
  // plainly (another database's, a command's output) gives rows whose source
  // is not known, and one that reads it otherwise than with find() (an
  // aggregation, a second statement) rows that are not its documents as
  // stored: neither is ever written.
  const std::string named = mongoQueryReadCollection(query);
  const bool plain = mongoPlainCollectionName(named);
  // Three cases follow. A find on a plainly named collection leaves both marks false and records
  // the name. An aggregation on such a collection sets both. A query that names no plain
  // collection sets sourceUnknown alone. In the last two the recorded collection name is empty.
  queryPaging.computedRows = plain && !mongoQueryReadsStoredDocuments(query);
  queryPaging.sourceUnknown = !plain || queryPaging.computedRows;
  const std::optional<std::string> used = mongoQueryUseDatabase(query);
  queryPaging.source = {used ? *used : currentDatabase(), queryPaging.sourceUnknown ? std::string() : named};
  TMongoShellOutcome outcome;
  {
    ShellProgress progress(this, &frmMain());
    outcome = loadMongoShellOutput(*grid, *output, currentDatabase(), batch, &progress, queryPaging.source);
  }
  if (outcome.hasText) {
    mOutput->setPlainText(QString::fromStdString(outcome.text));
    // The text takes the grid's place only if no rows came. With rows the grid stays, and the text
    // waits in the hidden box.
    if (grid->topRowCount() == 0) {
      tlQuery->hide();
      mOutput->show();
    }
  }
  if (outcome.ending == TMongoShellOutcome::Value) return;
  if (outcome.ending == TMongoShellOutcome::NestedList) {
    messageError(QString::fromStdString(outcome.message), this);
    return;
  }
  // Unlike the two endings above, a failed one goes on to the completion below, so the header and
  // the row count describe the rows that were loaded before the failure.
  if (outcome.ending == TMongoShellOutcome::Failed)
    showMessage(TMessageKind::Information, QString::fromStdString(outcome.message), this);

  // Completion.
  if (const std::string name = mongoQueryCollection(query); !name.empty()) {
    const int index = cbMongoCollection->findText(QString::fromStdString(name),
                                                  Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (index >= 0) cbMongoCollection->setCurrentIndex(index);  // no load: only a user's choice loads
  }
  if (!currentDatabase().empty()) setHeader(currentDatabase(), currentCollection());
  for (QToolButton* b : {bFirst1, bPrevPage1, bNextPage1, bLast1}) b->setEnabled(false);
  lStatus->setText(QString::fromStdString("Collection Status :: " + std::to_string(gridRowCount(grid)) +
                                          " documents loaded. "));
}

// ---- Query editor ----


void TfrmMongoDBView::bRunClick() {
  // The query page comes to the front first, since the choice between the two grids depends on the
  // page shown.
  pc->setCurrentWidget(tsQuery);
  cbMongoCollectionChange(bRun);
}

void TfrmMongoDBView::bFormatClick() {
  const std::string text = detail::trimText(typedText(mQuery).toStdString());
  if (text.empty()) return;
  WaitCursor hourglass;
  const std::optional<std::string> formatted = formatJsonQuery(text);
  // When the text cannot be formatted the editor is left untouched, so the user can correct it.
  // The hourglass ends before the message opens.
  if (!formatted) {
    hourglass.restore();
    messageError("Invalid JSON query document.", this);
    return;
  }
  QString shown = QString::fromStdString(*formatted);
  mQuery->setPlainText(shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void TfrmMongoDBView::bLoadQueryClick() {
  // The shared chooser refuses a folder, a named pipe or a device (reading a
  // pipe would wait for ever for a writer).
  TFileChoice choice;
  choice.title = "Load Query";
  choice.filter = "Text Files (*.txt);;All Files (*.*)";
  const QString path = JsonFormHooks::chooseFile(this, choice);
  if (path.isEmpty()) return;
  if (const std::string why = fileOpenRefusal(path.toStdString()); !why.empty()) {
    messageError(QString::fromStdString(why), this);
    return;
  }
  // Read as what the name holds when it is opened: a named pipe put there
  // after the look above is refused instead of holding the window.
  std::string bytes;
  if (const std::string why = readRegularFile(path.toStdString(), bytes); !why.empty()) {
    messageError("Unable to open " + path + ": " + QString::fromStdString(why), this);
    return;
  }
  // FQueryFileForm goes along to be used again by bSaveQueryClick, which writes the text in that
  // form.
  forms_detail::putQueryFileText(mQuery, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                 FQueryFileForm, this);
}

void TfrmMongoDBView::bSaveQueryClick() {
  TFileChoice choice;
  choice.save = true;
  choice.title = "Save Query";
  choice.filter = "Text Files (*.txt);;All Files (*.*)";
  choice.defaultSuffix = "txt";
  const QString path = JsonFormHooks::chooseFile(this, choice);
  if (path.isEmpty()) return;
  // QSaveFile writes beside the target and replaces it at commit(). The condition below stops at
  // the first failure, so a short write is not committed and the old file keeps its contents.
  QSaveFile file(path);
  // Written in the form of the file the query was loaded from.
  const std::vector<std::uint8_t> form = textFileBytes(typedText(mQuery).toStdString(), FQueryFileForm);
  const QByteArray bytes(reinterpret_cast<const char*>(form.data()), static_cast<qsizetype>(form.size()));
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    messageError("Unable to write file " + path + ": " + file.errorString(), this);
}

// The one way into both grids. The sender gives the kind of load: the Next and Last buttons read
// on, Run starts the query grid afresh, and another sender refreshes the View grid. The method
// asks about unposted changes, locks the window, chooses page and grid, lets browseCollection or
// runQuery do the reading, and undoes the locking through a scope guard.
void TfrmMongoDBView::cbMongoCollectionChange(QObject* sender) {
  // A load that starts a grid afresh drops its unposted changes: the user is
  // asked first, as on closing; keeping them leaves the grid (and the
  // collection box) as they are.
  // Picking another collection asks for the query grid's changes too: its
  // rows stay, but the changes are dropped.
  const bool picked = sender == cbMongoCollection;
  // Reading on keeps the rows and their changes, so those four buttons skip the question. For Run
  // the query grid is at stake, otherwise the View grid.
  if (sender != bNextPage && sender != bNextPage1 && sender != bLast && sender != bLast1 &&
      !mayDropChanges(sender == bRun ? gridQuery : gridView, picked ? gridQuery : nullptr)) {
    if (picked)
      cbMongoCollection->setCurrentIndex(
          cbMongoCollection->findText(shownCollection_, Qt::MatchFixedString | Qt::MatchCaseSensitive));
    return;
  }
  if (picked && gridQuery->hasUnpostedChanges()) {
    undoGridChanges(gridQuery);
    setPostUndoEnabled(gridQuery, false);
  }
  // Remembered as the name to return to when the user picks another collection and then decides to
  // keep the changes. Run and paging do not change what the View grid shows.
  if (sender != bRun && sender != bNextPage && sender != bNextPage1 && sender != bLast && sender != bLast1)
    shownCollection_ = cbMongoCollection->currentText();
  // Preparation
  panelTop->setEnabled(false);
  pc->setEnabled(false);
  hideToolTabs(true);
  mOutput->hide();
  tlQuery->show();
  tlQuery->raise();
  for (QToolButton* b : {bFirst1, bPrevPage1, bNextPage1, bLast1}) b->setEnabled(true);
  setHeader("", "");
  lFilterStatus->hide();

  GridPageMode mode = GridPageMode::Refresh;
  const bool nextPage = sender == bNextPage || sender == bNextPage1;
  const bool all = sender == bLast || sender == bLast1;
  // Paging goes on with the filter in force; other loads start without it,
  // except the one that applies it.
  if (sender != bApplyFilter && !nextPage && !all) tlFilter->clearRows();
  if (nextPage) {
    mode = GridPageMode::NextPage;
  } else if (all) {
    mode = GridPageMode::All;
  } else if (sender == bRun) {
    pc->setCurrentWidget(tsQuery);
    clearGrid(gridQuery);
  } else {
    pc->setCurrentWidget(tsView);
    clearGrid(gridView);
  }
  // Asked after the page was switched above, because the answer selects the grid, the view and the
  // paging state for the rest of the load.
  const bool onView = viewActive();
  GridModel* grid = onView ? gridView : gridQuery;
  GridView* view = onView ? tlView : tlQuery;
  // Paired with endUpdate in the finishing work, so that the returns further down need no call of
  // their own.
  grid->beginUpdate();

  QWidget* mainWindow = &frmMain();
  // The states are saved and not assumed to be "enabled": a converted SQL run calls this method
  // from within itself, and its inner finish must leave both windows disabled for the outer load.
  const bool selfEnabled = isEnabled(), mainEnabled = mainWindow->isEnabled();
  // Declared before the finishing work, which resets it; locals are destroyed in reverse order, so
  // it still exists then. It is empty until the load really starts.
  std::unique_ptr<WaitCursor> hourglass;
  // Finishing, whatever ends the load.
  OnExit finish([&] {
    finishMongoGridColumns(*grid);
    hourglass.reset();
    setEnabled(selfEnabled);
    mainWindow->setEnabled(mainEnabled);
    panelTop->setEnabled(true);
    pc->setEnabled(true);
    // Changes made before a further page are still there to post (a load
    // that starts afresh has emptied the list, after asking).
    setPostUndoEnabled(grid, grid->hasChangeList() && !grid->changeList().empty());
    grid->endUpdate();
    // loadCursor hides the grid while it fills it. It is shown again here unless the text output
    // has taken its place on the query page.
    if (onView || mOutput->isHidden()) view->show();
  });

  // A later page reads where the grid's rows were read, whatever the boxes
  // show now.
  const bool refresh = mode == GridPageMode::Refresh;
  const TMongoGridPaging& paging = onView ? viewPaging : queryPaging;
  if (!onView && refresh && currentDatabase().empty()) {
    messageError("MongoDB database is not selected.", this);
    return;
  }
  // On the View page a refresh needs a chosen collection and a later page needs a load to
  // continue; without them the method ends quietly.
  if (onView && (refresh ? currentCollection().empty() : !paging.paged)) return;
  if (onView && refresh) {
    // Listing the collections anew empties the box, so the name is kept and chosen again. A
    // collection that is gone by now is not found, and the box stays without a choice.
    const QString remembered = cbMongoCollection->currentText();
    // A listing the user cancelled ends the refresh: nothing is loaded after it.
    if (!cbMongoDBChange()) return;
    cbMongoCollection->setCurrentIndex(
        cbMongoCollection->findText(remembered, Qt::MatchFixedString | Qt::MatchCaseSensitive));
  }
  if (!refresh && paging.paged)
    setHeader(paging.source.database, paging.source.collection);
  else
    setHeader(currentDatabase(), currentCollection());
  hourglass = std::make_unique<WaitCursor>();
  setEnabled(false);
  mainWindow->setEnabled(false);

  // A server that stopped answering (or a broken connection) ends the load
  // with its message; the window stays as usable as before.
  try {
    if (onView) {
      browseCollection(grid, mode);
    } else {
      runQuery(grid, mode);
    }
  } catch (const EMongoProviderException& e) {
    // The hourglass is ended before the message; the finishing work resets it again, which does
    // nothing the second time.
    hourglass.reset();
    messageError(QString::fromStdString(e.what()), this);
  } catch (const EMongoConnectionFailureException& e) {
    hourglass.reset();
    messageError(QString::fromStdString(e.what()), this);
  }
}

void TfrmMongoDBView::browseCollection(GridModel* grid, GridPageMode mode) {
  // A refresh reads the collection picked under the filter list; a later
  // page reads more of what the grid shows: its collection under the filter
  // that was applied, whatever the boxes and the filter list hold now.
  if (mode == GridPageMode::Refresh) {
    const TMongoSource picked{currentDatabase(), mongo_admin_detail::selectedCollection(*this)};
    const std::vector<TMongoFilterRow> filter = mongoFilterRows(*tlFilter);
    // A null query stands for "no filter": the collection is then read without a condition and the
    // filter label stays hidden.
    IBSONObject query = filter.empty() ? nullptr : buildFilterQuery(filter);
    // Has to come before the new source and query are recorded, as it sets paged back to false.
    clearGrid(grid);
    viewPaging.source = picked;
    viewPaging.query = std::move(query);
    viewPaging.paged = true;
  } else if (!viewPaging.paged) {
    return;
  }
  TMongoDB* database = MongoDb->getDB(viewPaging.source.database);
  TMongoCollection* collection = database->GetCollection(viewPaging.source.collection);
  // Switched on before the probe. An empty collection returns before the editable test, so the
  // editing buttons stay on and its first row can be added.
  pViewHeader->setEnabled(true);
  lStatus->setText(kMongoNoDocumentsStatus);

  const TMongoBrowseProbe probe = probeMongoCollection(*grid, *database, *collection);
  if (!probe.ok) {
    messageError(QString::fromStdString(probe.error), this);
    return;
  }
  if (probe.count == 0) return;
  pViewHeader->setEnabled(probe.editable);

  IMongoDBCursor cursor;
  if (!viewPaging.query) {
    cursor = collection->Find();
  } else {
    cursor = collection->Find(viewPaging.query);
    // cbMongoCollectionChange hid the label at the start of the load, so it is shown again for
    // later pages under the same filter too.
    lFilterStatus->show();
  }
  loadCursor(grid, cursor, mode, viewPaging, nullptr);
}

// Reads the cursor into the grid and reports how it ended. The view stays hidden here; the
// finishing work of cbMongoCollectionChange shows it again, on errors as well.
void TfrmMongoDBView::loadCursor(GridModel* grid, const IMongoDBCursor& cursor, GridPageMode mode,
                                 TMongoGridPaging& paging, const IBSONObject& fieldList) {
  LoadProgress progress(this, &frmMain());
  (grid == gridView ? tlView : tlQuery)->hide();
  const TMongoLoadResult result = loadMongoCursor(
      *grid, cursor, mode, static_cast<int64_t>(seRowLimit->value()), paging, &progress, fieldList);
  // Ended by hand before the messages below, which would otherwise open while the progress window
  // is still up.
  progress.finish();
  if (result.ending == TMongoLoadResult::ServerError) {
    messageError(QString::fromStdString(result.error), this);
    return;
  }
  if (!result.statusText.empty()) lStatus->setText(QString::fromStdString(result.statusText));
  // Skipped documents were read as well, so they count: 95 loaded and 5 skipped make 100 in the
  // message. The list of skipped ones may follow as a second message.
  if (result.ending == TMongoLoadResult::Cut)
    messageError(QString::fromStdString(mongoLoadCutText(
                     result.loaded + static_cast<int>(result.skipped.size()), result.limit, result.error)),
                 this);
  if (!result.skipped.empty())
    showMessage(TMessageKind::Information, QString::fromStdString(mongoSkippedDocumentsMessage(result.skipped)), this);
}

// ---- Paging ----

int TfrmMongoDBView::rowsInView(GridView* view) const {
  // Without rows the size hint is -1, and the lower bound of 1 avoids a division by it or by zero.
  // A view 300 high with rows of 20 gives 15. The first row stands for the others, so with
  // automatic row heights this is an estimate.
  const int rowHeight = std::max(1, view->sizeHintForRow(0));
  return std::max(1, view->viewport()->height() / rowHeight);
}

namespace {

// The shown row at a position among the top-level rows (hidden copies
// counted): a hidden copy stands for the row it belongs to.
GridRow* shownRowAt(GridModel* grid, int position) {
  if (grid->topRowCount() == 0) return nullptr;
  // Positions outside the grid are pulled to its ends. The search goes upwards first and then
  // downwards: if row 5 is hidden and row 4 shown, 5 gives row 4; if rows 0 to 2 are hidden, 0
  // gives row 3. Null comes back only when no row is shown.
  position = std::clamp(position, 0, grid->topRowCount() - 1);
  for (int p = position; p >= 0; --p) {
    GridRow* row = grid->topRow(p);
    if (grid->isShown(row)) return row;
    if (row->copyOf() && grid->isShown(row->copyOf())) return row->copyOf();
  }
  for (int p = position + 1; p < grid->topRowCount(); ++p)
    if (grid->isShown(grid->topRow(p))) return grid->topRow(p);
  return nullptr;
}

GridRow* lastShownRow(GridModel* grid) { return shownRowAt(grid, grid->topRowCount() - 1); }

void focusRow(GridView* view, GridModel* grid, GridRow* row) {
  // Null is accepted so that callers can pass on what shownRowAt found without testing it.
  if (!row) return;
  grid->setFocusedRow(row);
  view->scrollTo(grid->indexOf(row));
}

int rowPosition(GridModel* grid, const QModelIndex& index) {
  GridRow* row = grid->rowAt(index);
  // An index without a row counts as position 0, the top of the grid.
  return row ? row->index() : 0;
}

}  // namespace

void TfrmMongoDBView::bFirstClick() {
  GridView* view = activeGridView();
  GridModel* grid = view->gridModel();
  if (grid->topRowCount() == 0) return;
  focusRow(view, grid, shownRowAt(grid, 0));
}

void TfrmMongoDBView::bPrevPageClick() {
  GridView* view = activeGridView();
  GridModel* grid = view->gridModel();
  if (grid->topRowCount() == 0) return;
  // The row at the upper left corner of the visible area is where the step back is counted from.
  const int top = rowPosition(grid, view->indexAt(QPoint(1, 1)));
  focusRow(view, grid, shownRowAt(grid, previousPagePosition(top, rowsInView(view))));
}

void TfrmMongoDBView::bNextPageClick() {
  GridView* view = activeGridView();
  GridModel* grid = view->gridModel();
  if (grid->topRowCount() == 0) return;
  QModelIndex bottom = view->indexAt(QPoint(1, view->viewport()->height() - 2));
  // When the rows end above the lower edge there is nothing at that point, and the last row is
  // taken as the bottom one.
  const int bottomPosition = bottom.isValid() ? rowPosition(grid, bottom) : grid->topRowCount() - 1;
  const std::optional<int> next = nextPagePosition(bottomPosition, rowsInView(view), grid->topRowCount());
  if (next) {
    focusRow(view, grid, shownRowAt(grid, *next));
    return;
  }
  focusRow(view, grid, lastShownRow(grid));
  // Reached when the grid has no further page of its own: the last row is focused and more
  // documents are read behind it. The button passed as sender tells which grid is to read on.
  cbMongoCollectionChange(viewActive() ? bNextPage : bNextPage1);
}

void TfrmMongoDBView::bLastClick() {
  GridView* view = activeGridView();
  GridModel* grid = view->gridModel();
  if (grid->topRowCount() == 0) return;
  // The focus moves to the last row twice: now among the rows already there, and again after the
  // load, which may have added rows behind it.
  focusRow(view, grid, lastShownRow(grid));
  cbMongoCollectionChange(viewActive() ? bLast : bLast1);
  focusRow(view, grid, lastShownRow(grid));
}

// ---- Picker mode and closing ----

void TfrmMongoDBView::populateDataSource(const std::string& jsonDS) {
  const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(jsonDS, nullptr, false);
  // A text that is no JSON object is replaced by an empty one. The member must not be empty here,
  // because closeEvent takes a non-empty text as the sign that the query is to be offered back to
  // the data source.
  jsonDataSource = parsed.is_object() ? jsonDS : std::string("{}");
  const TMongoDataSource source = parseMongoDataSource(jsonDataSource);
  if (source.database) {
    const int at = cbMongoDB->findText(QString::fromStdString(*source.database),
                                       Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (at >= 0) {
      cbMongoDB->setCurrentIndex(at);
      // The database comes before the collection: this call clears and refills the collection box,
      // so a collection chosen earlier would be lost and its name might not be listed yet.
      cbMongoDBChange();
    }
  }
  if (source.collection) {
    const int at = cbMongoCollection->findText(QString::fromStdString(*source.collection),
                                               Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (at >= 0) cbMongoCollection->setCurrentIndex(at);
  }
  mQuery->setPlainText(source.query ? QString::fromStdString(detail::trimText(*source.query)) : QString());
  pc->setCurrentWidget(tsQuery);
}

void TfrmMongoDBView::activateQueryPage() { pc->setCurrentWidget(tsQuery); }

bool TfrmMongoDBView::hasUnpostedChanges() const {
  // The users and roles page's changes are lost with the window as well.
  return gridView->hasUnpostedChanges() || gridQuery->hasUnpostedChanges() ||
         (usersPage && usersPage->hasUnsavedChanges());
}

void TfrmMongoDBView::closeEvent(QCloseEvent* event) {
  // The height the user gave the editor is kept for the next window, where FormCreate applies it.
  sqlMemoHeight = pSQLTop->height();
  if (!jsonDataSource.empty()) {
    if (showMessage(TMessageKind::Question, "Are you sure to save current query to data source?", this)) {
      const std::string database = currentDatabase();
      const std::string collection = currentCollection();
      const std::string query = typedText(mQuery).toStdString();
      // The three parts are checked before anything is stored. With an error the close is called
      // off, the connection stays open, and the user can correct the query. Answering No closes
      // the window with Rejected instead.
      const std::string error = mongoDataSourceError(database, collection, query);
      if (!error.empty()) {
        messageError(QString::fromStdString(error), this);
        event->ignore();
        return;
      }
      jsonDataSource = mongoDataSourceText(database, collection, query);
      ModalResult = QDialog::Accepted;
    } else {
      ModalResult = QDialog::Rejected;
    }
  }
  pc->setCurrentWidget(tsView);
  tlView->setFocus();
  saveFormPlacement(*this, kPlacementKey);
  // Released once nothing below needs the server; methods such as cbMongoDBChange test the pointer
  // before they use it.
  MongoDb.reset();
  event->accept();
  TfrmDBWindow::closeEvent(event);
}

// ---- Query editor ----

void TfrmMongoDBView::bSQLConvertClick() {
  // Set to 0 before converting, so a result left over from an earlier conversion cannot be
  // mistaken for this one; runQuery goes on only when it finds 1.
  bSQLConvert->setProperty("Tag", 0);
  bSQLConvert->setProperty("Tag", sqlConvertClick(mQuery, this));
}
