/*
 * These tests drive a workspace window inside a real main window, with both of its grids fed by
 * servers in memory instead of a database. The fixture registers a factory for the "CouchDB" kind,
 * and frm->openDBWindow() then builds the window: the text "MDIChildType" gives an MDI child,
 * while a JSON description gives a modal picker that returns when it closes. Settings such as
 * fetchSize, sqlMemoHeight and headerExpanded are globals that windows read on opening, so a test
 * sets them first. Message boxes are not shown: their texts collect in messages, and answer holds
 * the reply to a question.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QLabel>
#include <QToolButton>

#include "core/MemoryServer.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/GridRows.h"
#include "platform/widgets/GridView.h"
#include "shell/core/Settings.h"
#include "shell/forms/ChildWindowMenus.h"
#include "shell/forms/DBWindowDispatcher.h"
#include "shell/forms/MenuItems.h"
#include "shell/forms/ShellFormsEnv.h"
#include "shell/forms/TfrmMain.h"
#include "workspaces/frame/TfrmWorkspace.h"

namespace {

// The host and port come back in the window captions the tests expect, "CouchDB ::
// couch.local:5984".
const std::string kCouch = R"({"dbtype":"CouchDB","host":"couch.local","port":5984,"protocol":"http"})";

// A window kind on the frame whose two grids read from servers in memory.
class TTestWorkspace : public TfrmWorkspace {
 public:
  // The loaders are pointers to this object's own servers, so the servers live exactly as long as
  // the window. addTargetPicker() puts its widget in the top panel, which stays visible when the
  // header collapses; addHeaderTool() puts its widget in the tools panel, which is hidden then.
  explicit TTestWorkspace(TfrmMain& frmMain) : TfrmWorkspace(frmMain, couchdbWorkspaceKind()) {
    viewServer.keyCaption = "_id";
    viewLoader = &viewServer;
    queryLoader = &queryServer;
    actOwn = new QAction("Compact Database", this);
    cbCouchDBList = new QComboBox;
    addTargetPicker(cbCouchDBList);
    bCompact = new QToolButton;
    addHeaderTool(bCompact);
  }

  // The sizes matter to the expected counts: 250 rows need several pages at a limit of 100, while
  // 30 rows fit in one.
  MemoryServer viewServer{250};
  MemoryServer queryServer{30};
  QAction* actOwn;
  QComboBox* cbCouchDBList;
  QToolButton* bCompact;
  // The answer of targetSelected(); a test sets it to false to see the row commands refused.
  bool target = true;
  int posts = 0;
  nlohmann::ordered_json shownSource;

 protected:
  // The window's own commands come first in the main window's menu, before the grid commands that
  // the frame adds.
  QList<QAction*> windowCommands() override { return {actOwn}; }
  bool targetSelected() const override { return target; }
  // Picks the server by comparing the grid's address with viewGrid, so any other grid posts to the
  // query server. It reports success unconditionally; posts lets a test check that one click gives
  // one call.
  bool postChanges(GridModel& grid) override {
    ++posts;
    (&grid == viewGrid ? viewServer : queryServer).post(grid);
    return true;
  }
  // Keeps the description for the tests and shows its query. A description without a "query" key
  // gives an empty editor, which buildDataSource() then refuses.
  void showDataSource(const nlohmann::ordered_json& ds) override {
    shownSource = ds;
    mQuery->setPlainText(QString::fromStdString(ds.value("query", "")));
  }
  // An empty editor is the one failure, and it leaves description untouched. ordered_json keeps
  // the keys in the order written here, so the dumped text can be compared with a literal
  // character by character.
  bool buildDataSource(std::string& description, std::string& error) override {
    const std::string query = mQuery->toPlainText().toStdString();
    if (query.empty()) {
      error = "Database is not selected.";
      return false;
    }
    description = nlohmann::ordered_json{{"database", "orders"}, {"parameters", ""}, {"query", query}}.dump();
    return true;
  }
};

int shownRows(const GridModel* grid) { return grid->rowCount(QModelIndex()); }

// Gives each test a fresh main window and swaps the "CouchDB" factory for one that builds
// TTestWorkspace, putting the earlier factory back afterwards.
class WorkspaceWindow : public ShellFormsEnv {
 protected:
  void SetUp() override {
    ShellFormsEnv::SetUp();
    // The defaults are set before the main window exists, so nothing it reads on creation is left
    // over from an earlier test.
    setDefaultSettings();
    bit64Warn = false;  // no Oracle client warning from the main window's timer
    frm = std::make_unique<TfrmMain>();
    frm->resize(1000, 800);
    frm->show();
    // Registering returns the factory that was in place, which TearDown() needs in order to
    // restore it. The new window is handed to the opening through adopt() before its connection
    // text is set.
    previous = registerDBWindowKind("CouchDB", [](TDBWindowOpening& opening) -> TfrmDBWindow* {
      auto* w = new TTestWorkspace(opening.frmMain);
      opening.adopt(w);
      w->jsonConfig = opening.jsonConnection;
      return w;
    });
  }
  void TearDown() override {
    // The main window goes first, while the test's factory is still registered and the settings
    // are still in place.
    frm.reset();
    registerDBWindowKind("CouchDB", std::move(previous));
    // The header test changes this global by clicking the expander; without the reset a later test
    // could open its windows collapsed.
    headerExpanded = true;
    ShellFormsEnv::TearDown();
  }

  // Opens an MDI child of a fixed size, so layout results don't depend on the default placement.
  // The result is null if the opening fails or gives another window type, so callers assert on it.
  // The short wait lets pending layout and show events run.
  TTestWorkspace* open() {
    auto* w = dynamic_cast<TTestWorkspace*>(frm->openDBWindow("CouchDB", kCouch, "MDIChildType"));
    if (w) sub(w)->resize(800, 600);
    QTest::qWait(5);
    return w;
  }
  // QMdiArea puts a child widget inside a QMdiSubWindow, which becomes its parent. The cast gives
  // null for a window that is not an MDI child.
  QMdiSubWindow* sub(QWidget* w) { return qobject_cast<QMdiSubWindow*>(w->parentWidget()); }
  // The wait runs the events that closing leaves queued, so menus and stored settings can be
  // checked right after. Don't use the pointer after this call.
  void closeChild(QWidget* w) {
    sub(w)->close();
    QTest::qWait(10);
  }

  std::unique_ptr<TfrmMain> frm;
  TDBWindowFactory previous;
};

TEST_F(WorkspaceWindow, AChildTakesTheSettingsAndKeepsItsMenusAndPlacement) {
  // These must be set before open(), because the window takes them over while it is being created.
  fetchSize = 77;
  rowAutoHeight = true;
  colAutoWidth = false;
  sqlMemoHeight = 120;
  TTestWorkspace* w = open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->seRowLimit->text(), "77");
  EXPECT_EQ(w->rowLimit(), 77);
  // An empty text falls back to the 77 the window opened with, and so does the 20-digit number,
  // which does not fit in an int64_t. 5000000000000000000 does fit but is cut to the upper bound
  // of 1000000000000000000. Zero is kept as zero.
  for (const auto& [text, limit] : std::vector<std::pair<QString, int64_t>>{
           {"0", 0}, {"250", 250}, {"", 77}, {"99999999999999999999", 77}, {"5000000000000000000", 1000000000000000000}}) {
    w->seRowLimit->setText(text);
    EXPECT_EQ(w->rowLimit(), limit) << text.toStdString();
  }
  w->seRowLimit->setText("77");
  EXPECT_TRUE(w->cbAutoRowHeight->isChecked());
  EXPECT_FALSE(w->cbColAutoWidth->isChecked());
  EXPECT_TRUE(w->tlView->rowAutoHeight());
  EXPECT_FALSE(w->tlQuery->columnAutoWidth());
  EXPECT_EQ(w->pc->currentWidget(), w->tsView);
  EXPECT_FALSE(w->pc->isTabVisible(w->pc->indexOf(w->tsEdits)));
  EXPECT_EQ(w->mQuery->objectName(), "mQuery");
  EXPECT_EQ(w->mQuery->toPlainText(), "function(doc) { emit(doc._id, doc); }");
  EXPECT_TRUE(w->bRefresh->text().isEmpty());  // icon buttons show no caption
  EXPECT_FALSE(w->bPostChanges->isEnabled());
  EXPECT_FALSE(w->bUndoChanges1->isEnabled());

  // The grid options act on both grids at once.
  w->cbColAutoWidth->setChecked(true);
  EXPECT_TRUE(w->tlView->columnAutoWidth());
  EXPECT_TRUE(w->tlQuery->columnAutoWidth());

  const QStringList tail = {"Export Grid Data", "Copy Selected", "Copy All", "View as JSON Document", "Print",
                            "Print Preview"};
  EXPECT_EQ(captions(frm->Action1), QStringList{"Compact Database"} + tail);
  EXPECT_EQ(captions(w->menuExportGrid), (QStringList{"Text", "Excel", "HTML", "XML", "JSON", "PDF"}));
  // Index 1, because the window's own command takes index 0.
  EXPECT_EQ(frm->Action1->actions()[1]->menu(), w->menuExportGrid);
  // The asterisk marks the active window.
  EXPECT_EQ(windowItems(*frm), QStringList{"*CouchDB :: couch.local:5984"});

  // A second window takes the menus; activating the first rebuilds them.
  TTestWorkspace* other = open();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(menuItemTag(frm->Action1->actions()[0]), other);
  frm->mdiArea->setActiveSubWindow(sub(w));
  EXPECT_EQ(captions(frm->Action1), QStringList{"Compact Database"} + tail);
  // The tag names the window an item acts on. The captions are the same for both windows, so only
  // the tags show that the menu was really rebuilt for the first one.
  for (QAction* a : frm->Action1->actions()) EXPECT_EQ(menuItemTag(a), w);
  EXPECT_EQ(windowItems(*frm), (QStringList{"*CouchDB :: couch.local:5984", "CouchDB :: couch.local:5984"}));
  closeChild(other);

  // The query editor takes its stored height.
  w->pc->setCurrentWidget(w->tsQuery);
  // The splitter gets its sizes only once the page is shown and laid out, so events must run
  // before they are read.
  QTest::qWait(5);
  EXPECT_EQ(w->splitQuery->sizes().value(0), 120);
  EXPECT_EQ(w->pSQLTop->height(), 120);

  // Closing stores the query editor's height and the placement and takes the items away.
  w->splitQuery->setSizes({200, w->splitQuery->height() - 200});
  // Taken before the close, since the subwindow can't be asked afterwards.
  const QByteArray placement = sub(w)->saveGeometry();
  closeChild(w);
  EXPECT_EQ(sqlMemoHeight, 200);
  EXPECT_TRUE(frm->Action1->actions().isEmpty());
  EXPECT_TRUE(windowItems(*frm).isEmpty());
  EXPECT_EQ(store()->value("couchdb/geometry").toByteArray(), placement);

  // Placed as the user left it (shown here as separate windows, not tabs).
  frm->mdiArea->setViewMode(QMdiArea::SubWindowView);
  // Opened directly, not through open(), whose resize would overwrite the restored placement that
  // is checked below.
  TTestWorkspace* again = dynamic_cast<TTestWorkspace*>(frm->openDBWindow("CouchDB", kCouch, "MDIChildType"));
  ASSERT_NE(again, nullptr);
  sub(again)->showNormal();
  sub(again)->setGeometry(40, 90, 640, 480);
  closeChild(again);
  again = dynamic_cast<TTestWorkspace*>(frm->openDBWindow("CouchDB", kCouch, "MDIChildType"));
  ASSERT_NE(again, nullptr);
  QTest::qWait(5);
  EXPECT_EQ(sub(again)->geometry(), QRect(40, 90, 640, 480));
  again->pc->setCurrentWidget(again->tsQuery);
  QTest::qWait(5);
  // The 200 was stored by the first window. The second one closed without showing its query page,
  // and that must not replace the stored height.
  EXPECT_EQ(again->pSQLTop->height(), 200);
}

TEST_F(WorkspaceWindow, APickerAboveTheMainToolBarMovesBelowIt) {
  {
    // This widget is never shown; it only produces geometry bytes in the format the window
    // restores. Its top of 0 lies above the lower edge of the main toolbar, which forces the move.
    QWidget shape;
    shape.setGeometry(60, 0, 500, 400);
    store()->setValue("couchdb/geometry", shape.saveGeometry());
  }
  QRect seen;
  // openDBWindow() blocks in the picker's own event loop, so the check is queued beforehand and
  // runs inside that loop. It must also close the picker, or the call below would not return.
  QTimer::singleShot(0, [&] {
    QWidget* p = QApplication::activeModalWidget();
    ASSERT_NE(p, nullptr);
    seen = p->frameGeometry();
    p->close();
  });
  // A JSON description in place of "MDIChildType" opens the window as a picker, and the caller
  // owns the result.
  std::unique_ptr<TfrmDBWindow> w(frm->openDBWindow("CouchDB", kCouch, R"({"database":"orders"})"));
  ASSERT_NE(w, nullptr);
  // The picker is placed 5 pixels below the height of the toolbar.
  EXPECT_EQ(seen.top(), frm->tbMain->height() + 5);
  EXPECT_NEAR(seen.left(), 60, 2);  // the left stays (give or take the frame)
}

TEST_F(WorkspaceWindow, RowCommandsFollowTheTargetCheckAndThePostUndoRules) {
  TTestWorkspace* w = open();
  ASSERT_NE(w, nullptr);
  // No columns yet: Add does nothing.
  w->bAddRow->click();
  EXPECT_EQ(w->viewGrid->topRowCount(), 0);
  EXPECT_FALSE(w->bPostChanges->isEnabled());
  // No target: only the message.
  w->target = false;
  // The buttons share one target check: each click gives exactly one error and no question, Undo
  // included.
  for (QToolButton* b : {w->bAddRow, w->bDelRow, w->bClearData, w->bUndoChanges}) {
    messages.clear();
    b->setEnabled(true);  // Undo starts disabled
    b->click();
    ASSERT_EQ(messages.size(), 1u) << b->objectName().toStdString();
    EXPECT_EQ(messages[0].first, TMessageKind::Error);
    EXPECT_EQ(messages[0].second, "Database is not selected.");
  }
  w->target = true;
  messages.clear();
  // The loop enabled Undo by hand, so the disabled state is put back before the button rules are
  // checked.
  w->setPostUndoEnabled(w->viewGrid, false);

  // The button passed in selects the kind of load. The default limit lets 100 of the server's 250
  // rows through.
  w->loadView(w->bRefresh);
  GridModel* grid = w->viewGrid;
  ASSERT_EQ(shownRows(grid), 100);
  // Protects "_id" for two later checks: a newly added row must still be editable in this column,
  // and Clear must leave a loaded row's cell alone.
  grid->setColumnReadOnly(0, true);

  // Add: an editable first row with its defaults.
  w->bAddRow->click();
  GridRow* added = grid->topRow(0);
  EXPECT_EQ(grid->focusedRow(), added);
  EXPECT_EQ(grid->rowStatus(added).text(), "Inserted");
  EXPECT_EQ(added->value(2).text(), "False");
  for (int c : grid->visibleColumns()) EXPECT_TRUE(grid->flags(grid->indexOf(added, c)) & Qt::ItemIsEditable);
  EXPECT_TRUE(w->bPostChanges->isEnabled());
  EXPECT_TRUE(w->bUndoChanges->isEnabled());
  // Post and Undo are kept per grid, so a change in the view grid leaves the query page's button
  // disabled.
  EXPECT_FALSE(w->bPostChanges1->isEnabled());

  // Deleting it before a post takes it out of the grid and the list.
  w->bDelRow->click();
  EXPECT_EQ(shownRows(grid), 100);
  EXPECT_EQ(gridRowCount(grid), 100);
  // The server never saw this row, so there is no deletion to post and no entry may remain.
  EXPECT_TRUE(grid->changeList().empty());

  // A loaded row edited in the grid, then deleted: listed once.
  w->loadView(w->bRefresh);
  EXPECT_FALSE(w->bPostChanges->isEnabled());
  const QModelIndex name = grid->index(3, 1);
  w->tlView->setCurrentIndex(name);
  // Goes through setData() with the edit role, the way a cell editor does, so the model itself
  // marks the row as changed.
  ASSERT_TRUE(grid->setData(name, "edited", Qt::EditRole));
  GridRow* edited = grid->rowAt(name);
  EXPECT_EQ(grid->rowStatus(edited).text(), "Changed");
  EXPECT_TRUE(w->bPostChanges->isEnabled());
  EXPECT_TRUE(w->bUndoChanges->isEnabled());
  grid->setFocusedRow(edited);
  w->bDelRow->click();
  // The row was already listed as changed. Deleting it must turn that entry into "Deleted", not
  // add a second one, or the row would be posted and undone twice.
  ASSERT_EQ(grid->changeList().size(), 1u);
  EXPECT_EQ(grid->rowStatus(grid->changeList()[0]).text(), "Deleted");
  EXPECT_EQ(shownRows(grid), 99);

  // Undo asks first; No keeps the changes, Yes restores the row once.
  ASSERT_TRUE(messages.empty()) << messages.front().second.toStdString();
  // False answers No to the question.
  answer = false;
  w->bUndoChanges->click();
  ASSERT_EQ(messages.size(), 1u) << messages.back().second.toStdString();
  EXPECT_EQ(messages[0].second, "Are you sure to undo all changes?");
  EXPECT_EQ(shownRows(grid), 99);
  answer = true;
  w->bUndoChanges->click();
  // 99 shown rows become 100; 101 would mean the row was put back twice. The name check below
  // shows that the edit made before the deletion is undone as well.
  EXPECT_EQ(shownRows(grid), 100);
  EXPECT_EQ(gridRowCount(grid), 100);
  EXPECT_EQ(grid->rowAt(grid->index(3, 1))->value(1).text(), "row 3");
  EXPECT_FALSE(w->bPostChanges->isEnabled());
  EXPECT_FALSE(w->bUndoChanges->isEnabled());

  // Clear: protected cells stay, others become Null and mark the row.
  messages.clear();
  // Column 0 was made read-only above, so Clear must neither empty the cell nor enable Post.
  w->tlView->setCurrentIndex(grid->index(2, 0));  // "_id"
  w->bClearData->click();
  EXPECT_FALSE(grid->rowAt(grid->index(2, 0))->value(0).isNull());
  EXPECT_FALSE(w->bPostChanges->isEnabled());
  w->tlView->setCurrentIndex(grid->index(2, 1));
  w->bClearData->click();
  GridRow* cleared = grid->rowAt(grid->index(2, 1));
  EXPECT_TRUE(cleared->value(1).isNull());
  EXPECT_EQ(grid->rowStatus(cleared).text(), "Changed");
  EXPECT_TRUE(w->bPostChanges->isEnabled());

  // A post disables Post and Undo.
  w->bPostChanges->click();
  EXPECT_EQ(w->posts, 1);
  EXPECT_FALSE(w->bPostChanges->isEnabled());
  EXPECT_FALSE(w->bUndoChanges->isEnabled());
  EXPECT_TRUE(grid->changeList().empty());
  // The list was emptied before the Clear steps, so this also shows that neither Clear nor Post
  // asks a question.
  EXPECT_TRUE(messages.empty());
}

TEST_F(WorkspaceWindow, PagesLoadWithTheLimitAndContinueAfterTheStoredRows) {
  TTestWorkspace* w = open();
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("100");
  GridModel* grid = w->viewGrid;
  // Three data columns and the hidden status column make four. It is checked after several loads,
  // because a load that continues must neither add a second status column nor leave it in front of
  // the data.
  auto expectStatusColumnLast = [&] {
    const int last = grid->columnCount() - 1;
    EXPECT_EQ(grid->column(last).caption, "$ChangeStatus$");
    EXPECT_TRUE(w->tlView->isColumnHidden(last));
    EXPECT_EQ(grid->columnCount(), 4);
  };
  w->bRefresh->click();
  EXPECT_EQ(shownRows(grid), 100);
  expectStatusColumnLast();
  EXPECT_EQ(w->viewServer.requests.back().mode, GridPageMode::Refresh);

  // Next page scrolls while rows lie below, then loads.
  w->bFirst->click();
  w->bNextPage->click();
  EXPECT_EQ(shownRows(grid), 100);
  const int focused = w->tlView->currentIndex().row();
  EXPECT_GT(focused, 0);
  int clicks = 0;
  // How many clicks reach the last row depends on the height of the grid, so the loop runs until a
  // load happens. The bound of 100 ends it if none does.
  while (shownRows(grid) == 100 && clicks < 100) {
    w->bNextPage->click();
    ++clicks;
  }
  EXPECT_EQ(shownRows(grid), 200);
  EXPECT_EQ(w->viewServer.requests.back().mode, GridPageMode::NextPage);
  // The 100 rows already stored are skipped, so the new page begins at id 100.
  EXPECT_EQ(w->viewServer.requests.back().skip, 100);
  expectStatusColumnLast();
  EXPECT_FALSE(w->bPostChanges->isEnabled());

  // Last loads the rest and focuses the new last row.
  w->bLast->click();
  // Loads the remaining 50 rows in one request of mode All.
  EXPECT_EQ(shownRows(grid), 250);
  EXPECT_EQ(w->viewServer.requests.back().mode, GridPageMode::All);
  EXPECT_EQ(w->tlView->currentIndex().row(), 249);
  EXPECT_EQ(grid->focusedRow()->value(0).asInt64(), 249);
  expectStatusColumnLast();
  EXPECT_EQ(w->sbStatusPanel0->text(), "Selected :: 1 of total 250");

  // Previous page and first.
  w->bPrevPage->click();
  EXPECT_LT(w->tlView->currentIndex().row(), 249);
  w->bFirst->click();
  EXPECT_EQ(w->tlView->currentIndex().row(), 0);

  // After a posted deletion the next page begins at the first row not shown.
  w->bRefresh->click();
  // The refresh shows ids 0 to 99. Once id 5 is deleted and posted, 99 rows are stored, so the
  // next page must skip 99: on the server, id 100 has moved up to that place. Skipping 100 would
  // lose it.
  grid->setFocusedRow(grid->rowAt(grid->index(5, 0)));
  w->bDelRow->click();
  w->bPostChanges->click();
  EXPECT_EQ(w->viewServer.table.size(), 249u);
  // Calls the load directly, because a click would only scroll while rows lie below the focus.
  w->loadView(w->bNextPage);
  std::vector<int> expected;
  for (int id = 0; id < 200; ++id)
    if (id != 5) expected.push_back(id);
  EXPECT_EQ(shownIds(*grid), expected);
}

TEST_F(WorkspaceWindow, AFailedLoadLeavesAUsableWindow) {
  TTestWorkspace* w = open();
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("100");
  w->bRefresh->click();
  w->bAddRow->click();
  ASSERT_TRUE(w->bPostChanges->isEnabled());
  // The server fails in the middle of the page, after handing over ten rows.
  w->viewServer.failAfter = 10;
  // Called directly and not by a click, since Qt does not support exceptions passing through its
  // event handling.
  EXPECT_THROW(w->loadView(w->bNextPage), std::runtime_error);
  GridModel* grid = w->viewGrid;
  EXPECT_EQ(shownRows(grid), 111);  // the new row, the first page and ten more
  // The status column must be back in last place even when the exception cuts the load short.
  EXPECT_EQ(grid->column(grid->columnCount() - 1).caption, "$ChangeStatus$");
  EXPECT_EQ(grid->columnCount(), 4);
  // The added row is still marked and can be posted or undone.
  EXPECT_EQ(grid->changeList().size(), 1u);
  EXPECT_FALSE(grid->rowStatus(grid->changeList().front()).isNull());
  EXPECT_TRUE(w->bPostChanges->isEnabled());
  EXPECT_TRUE(w->bUndoChanges->isEnabled());
  // A failed load must also leave the windows enabled and no wait cursor behind, or the user could
  // not go on.
  EXPECT_TRUE(w->isEnabled());
  EXPECT_TRUE(frm->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // 100 rows of the first page and 10 of the failed one. The added row is not counted because the
  // server does not have it yet, and counting it would make the next page skip a row.
  EXPECT_EQ(w->loadState(grid).storedRows, 110);
}

TEST_F(WorkspaceWindow, CopySelectedAndCopyAllTakeTheActiveGridsRows) {
  TTestWorkspace* w = open();
  ASSERT_NE(w, nullptr);
  w->seRowLimit->setText("3");
  w->bRefresh->click();
  GridModel* grid = w->viewGrid;
  grid->setFocusedRow(grid->rowAt(grid->index(1, 0)));
  w->actCopySelected->trigger();
  // Tabs part the cells and CR LF ends the row, the last one included. The hidden status column is
  // not copied.
  EXPECT_EQ(QApplication::clipboard()->text(), "1\trow 1\tTrue\r\n");
  w->actCopyAll->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "0\trow 0\tTrue\r\n1\trow 1\tTrue\r\n2\trow 2\tTrue\r\n");
  // On the query page the query grid is copied.
  w->bRun->click();
  w->pc->setCurrentWidget(w->tsQuery);
  w->actCopyAll->trigger();
  EXPECT_TRUE(QApplication::clipboard()->text().startsWith("0\trow 0\tTrue\r\n"));
  EXPECT_EQ(QApplication::clipboard()->text().count("\r\n"), 3);  // the query page's own limit of 3
}

TEST_F(WorkspaceWindow, TheSourceEditorTakesTheEditMenuWhileFocused) {
  TTestWorkspace* w = open();
  ASSERT_NE(w, nullptr);
  w->pc->setCurrentWidget(w->tsQuery);
  // A widget gets the keyboard focus only in an active window, so activation must be complete
  // before setFocus() can be checked.
  QApplication::setActiveWindow(frm.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(frm.get()));
  w->mQuery->setFocus();
  QTest::qWait(10);
  ASSERT_TRUE(w->mQuery->hasFocus());
  // The action belongs to the main window and has to find its way to the focused editor.
  frm->actEditSelectAll->trigger();
  EXPECT_EQ(w->mQuery->textCursor().selectedText(), "function(doc) { emit(doc._id, doc); }");
}

TEST_F(WorkspaceWindow, F8RunsTheQueryWhileTheViewPageIsShown) {
  TTestWorkspace* w = open();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->pc->currentWidget(), w->tsView);
  // The key goes to the view grid, yet it must run the query: one request to the query server,
  // none to the view server, and no change of page.
  QTest::keyClick(w->tlView, Qt::Key_F8);
  ASSERT_EQ(w->queryServer.requests.size(), 1u);
  EXPECT_EQ(w->queryServer.requests[0].mode, GridPageMode::Refresh);
  EXPECT_EQ(shownRows(w->queryGrid), 30);
  EXPECT_EQ(w->pc->currentWidget(), w->tsView);
  EXPECT_TRUE(w->viewServer.requests.empty());
}

TEST_F(WorkspaceWindow, TheHeaderCollapsesToItsTopPanel) {
  TTestWorkspace* w = open();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->panelTools->isVisible());
  EXPECT_TRUE(w->panelTop->isAncestorOf(w->cbCouchDBList));
  EXPECT_TRUE(w->panelTools->isAncestorOf(w->bCompact));
  w->bHeaderExpander->click();
  // The click also changes the global setting, which is how the next window learns its starting
  // state.
  EXPECT_FALSE(headerExpanded);
  EXPECT_TRUE(w->panelTop->isVisible());
  EXPECT_FALSE(w->panelTools->isVisible());
  EXPECT_TRUE(w->cbCouchDBList->isVisible());
  // A window opened now starts collapsed too.
  TTestWorkspace* other = open();
  EXPECT_FALSE(other->panelTools->isVisible());
  other->bHeaderExpander->click();
  EXPECT_TRUE(headerExpanded);
  EXPECT_TRUE(other->panelTools->isVisible());
}

TEST_F(WorkspaceWindow, BinaryCellsTakeOnlyTheButtonEditor) {
  TTestWorkspace* w = open();
  ASSERT_NE(w, nullptr);
  w->loadView(w->bRefresh);
  GridModel* grid = w->viewGrid;
  // The "&base64;" prefix makes the cell in row 0 count as binary. Row 1 keeps plain text for
  // comparison.
  grid->setValue(grid->rowAt(grid->index(0, 1)), 1, Variant::ansiText("&base64;AAECAw=="));
  for (int row : {0, 1}) {
    const QModelIndex at = grid->index(row, 1);
    w->tlView->setCurrentIndex(at);
    w->tlView->edit(at);
    auto* editor = qobject_cast<QLineEdit*>(w->tlView->indexWidget(at));
    // The editor may be a composite widget with the line edit inside it; the cast then gives null
    // and the line edit is looked up by name.
    if (!editor) editor = w->tlView->findChild<QLineEdit*>("valueCellEditor");
    ASSERT_NE(editor, nullptr) << row;
    // Text typed into a binary cell would replace its content, so the line edit is read-only there
    // and stays writable in the plain row.
    EXPECT_EQ(editor->isReadOnly(), row == 0) << row;
    // Closing the editor and letting events run keeps the lookup by name in the next round from
    // finding the editor of this row.
    w->tlView->closePersistentEditor(at);
    w->tlView->setCurrentIndex(grid->index(row, 0));
    QTest::qWait(5);
  }
}

// Uses the same fixture under a suite name of its own.
class WorkspacePicker : public WorkspaceWindow {};

TEST_F(WorkspacePicker, OpensModallyOnTheQueryPageAndReturnsTheDescription) {
  const std::string source = R"({"database":"orders","parameters":"","query":"function(doc){emit(doc._id,doc)}"})";
  // Filled inside the picker's event loop and checked after openDBWindow() returns, when the
  // picker is already closed.
  struct Seen {
    bool modal = false, onQueryPage = false, stayedOpen = false;
    QString failure;
  } seen;

  // Yes: a failing builder keeps the window open with its message; then OK.
  answer = true;
  QTimer::singleShot(0, [&] {
    auto* w = dynamic_cast<TTestWorkspace*>(QApplication::activeModalWidget());
    ASSERT_NE(w, nullptr);
    seen.modal = w->isModal();
    seen.onQueryPage = w->pc->currentWidget() == w->tsQuery;
    // An empty query makes buildDataSource() fail, so the first close asks, gets Yes, reports the
    // error and must leave the window open.
    w->mQuery->clear();
    w->close();
    seen.stayedOpen = w->isVisible();
    // Two messages are expected by now: the question, then the builder's error. The size check
    // keeps the index in range.
    seen.failure = messages.size() == 2 ? messages[1].second : QString();
    w->mQuery->setPlainText("function(doc){emit(doc.name,doc)}");
    // With a query present, the second close succeeds and ends the modal loop.
    w->close();
  });
  std::unique_ptr<TfrmDBWindow> w(frm->openDBWindow("CouchDB", kCouch, source));
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(seen.modal);
  EXPECT_TRUE(seen.onQueryPage);
  EXPECT_TRUE(seen.stayedOpen);
  EXPECT_EQ(messages[0].second, "Are you sure to save current query to data source?");
  EXPECT_EQ(seen.failure, "Database is not selected.");
  EXPECT_EQ(w->ModalResult, QDialog::Accepted);
  EXPECT_EQ(w->jsonDataSource,
            R"({"database":"orders","parameters":"","query":"function(doc){emit(doc.name,doc)}"})");
  EXPECT_FALSE(w->isVisible());
  // The description passed to openDBWindow() reached showDataSource() as parsed JSON.
  EXPECT_EQ(dynamic_cast<TTestWorkspace*>(w.get())->shownSource.value("database", ""), "orders");

  // No: Cancel and the old description.
  answer = false;
  messages.clear();
  QTimer::singleShot(0, [&] {
    auto* p = dynamic_cast<TTestWorkspace*>(QApplication::activeModalWidget());
    ASSERT_NE(p, nullptr);
    p->mQuery->setPlainText("changed");
    p->close();
  });
  // The new picker runs before reset() deletes the old window, so both exist for a while. The old
  // one is already closed and is not the active modal widget.
  w.reset(frm->openDBWindow("CouchDB", kCouch, source));
  ASSERT_NE(w, nullptr);
  // Only the question: after No the builder is not asked, so no error can follow.
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(w->ModalResult, QDialog::Rejected);
  // The edited text is dropped and the description comes back exactly as it was passed in.
  EXPECT_EQ(w->jsonDataSource, source);

  // A description that is no JSON object: no picker question, nothing returned.
  messages.clear();
  QTimer::singleShot(0, [&] {
    if (QWidget* p = QApplication::activeModalWidget()) p->close();
  });
  // Valid JSON, but an array. Unlike the No case, the result is empty and not the text passed in.
  w.reset(frm->openDBWindow("CouchDB", kCouch, "[1, 2]"));
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(w->ModalResult, QDialog::Rejected);
  EXPECT_TRUE(w->jsonDataSource.empty());
}

}  // namespace
