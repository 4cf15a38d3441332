/*
 * Shows HBase tables in a workspace window over one Thrift connection, with a page for browsing a
 * table and a page for scanning it with a typed filter. Each page has its own loader, which asks
 * the window for table and filter when it loads; cbHBaseTablesChange routes table choices, runs
 * and refreshes to them. Edits go through postChanges, which checks and writes rows against the
 * table they were read from, and a shared record of unanswered writes decides which keys stay
 * editable. The registration at the end connects and reads the table names on a worker before the
 * window is built.
 */
#include "workspaces/widecolumn/TfrmHBaseView.h"

#include <hbase/Hbase.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TTransport.h>
#include <thrift/transport/TTransportException.h>

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QToolButton>

#include "access/connect/Connectors.h"
#include "access/thrift/RowWriters.h"
#include "access/thrift/TAnswerSocket.h"
#include "access/thrift/TextUtil.h"
#include "platform/grid/GridRows.h"
#include "platform/widgets/GridView.h"
#include "shell/core/GridHelpers.h"
#include "shell/forms/ChildWindowMenus.h"
#include "shell/forms/DBWindowDispatcher.h"
#include "shell/forms/FormPlacement.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/PopupKeys.h"
#include "shell/forms/ServerWait.h"
#include "shell/forms/SqlConvertEditor.h"
#include "shell/forms/TValuePanel.h"
#include "shell/forms/TfrmMain.h"
#include "shell/forms/TfrmProgress.h"
#include "workspaces/frame/PopupRefusal.h"
#include "workspaces/widecolumn/core/HBaseJsonTransfer.h"
#include "workspaces/widecolumn/core/HBaseTableDesign.h"
#include "workspaces/widecolumn/core/HBaseViewCore.h"

namespace hb = apache::hadoop::hbase::thrift;
using hbase_view::THBaseGridLoader;
using rudo::thrift::detail::trim;

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }

// The button is placed only when the parent has a box layout; otherwise it is a bare child of the
// parent. The object name and the returned pointer let the caller tell the two pages' buttons
// apart.
QToolButton* attrButton(QWidget* parent, const char* name) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText("+");
  b->setToolTip("Add column family attribute");
  if (auto* l = qobject_cast<QBoxLayout*>(parent->layout())) l->addWidget(b);
  return b;
}
}  // namespace

// Takes a transport that is already open, and the configuration it was opened with. The client
// comes first because the loaders hold a reference to it; the pop-up and the connections follow
// once the widgets they use exist.
TfrmHBaseView::TfrmHBaseView(TfrmMain& frmMain, std::shared_ptr<apache::thrift::transport::TTransport> transport,
                             const std::string& config)
    : TfrmWorkspace(frmMain, hbaseWorkspaceKind()), Transport(std::move(transport)) {
  setObjectName("TfrmHBaseView");
  jsonConfig = config;
  encoding = connectionTextEncoding(config);
  // Built on the member, as the parameter has been moved from. The same transport also goes to
  // both loaders, so all calls share one connection.
  rawAPI = std::make_shared<hb::HbaseClient>(std::make_shared<apache::thrift::protocol::TBinaryProtocol>(Transport));
  // Every call waits with the window usable and Cancel; the next action
  // after a failed or cancelled call connects again.
  if (auto framed = std::dynamic_pointer_cast<apache::thrift::transport::TFramedTransport>(Transport))
    if (auto* socket = dynamic_cast<TAnswerSocket*>(framed->getUnderlyingTransport().get())) {
      // Reached only for a framed transport over a TAnswerSocket; with any other transport, calls
      // wait in that transport's own way.
      socket->setWaiter(serverStepWaiterFor(this, "Waiting for the HBase server..."));
      socket->setReconnect(true);
    }

  lTable = new QLabel("Table");
  cbHBaseTables = new QComboBox;
  cbHBaseTables->setObjectName("cbHBaseTables");
  cbHBaseTables->setEditable(false);
  // At least 200 pixels, and as wide as its longest table name.
  cbHBaseTables->setMinimumWidth(200);
  cbHBaseTables->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  addTargetPicker(lTable);
  addTargetPicker(cbHBaseTables);

  // Makes the loader of one page. Table and filter are passed as callbacks, not values, so a load
  // uses what the window shows when it starts. The callbacks hold the window's pointer, and the
  // window owns the loaders.
  auto makeLoader = [this](bool query) {
    auto loader = std::make_unique<THBaseGridLoader>(*rawAPI, Transport, encoding, query);
    loader->table = [this] { return currentTable(); };
    loader->filter = [this, query]() -> std::string {
      // The view page has no filter and reads whole rows.
      if (!query) return {};
      // The selected text, else all, as typed.
      return typedText(mQuery, mQuery->textCursor().hasSelection()).toStdString();
    };
    loader->report = [this](const std::string& message) {
      // The progress is taken down first so that it does not stand over the message.
      hideLoadProgress();
      messageError(qs(message), this);
    };
    loader->progressText = [this](int64_t row, const std::string& text, int percent) {
      showLoadProgress(row, qs(text), percent);
    };
    return loader;
  };
  FViewLoader = makeLoader(false);
  FQueryLoader = makeLoader(true);
  // One record for both pages: a write that got no answer on one page also counts when the other
  // shows rows of the same table.
  FLostWrites = std::make_unique<hbase_view::THBaseLostWrites>();
  // Plain pointers for the frame's use; FViewLoader and FQueryLoader stay the owners.
  viewLoader = FViewLoader.get();
  queryLoader = FQueryLoader.get();

  // Row editing: the attribute buttons and their pop-up.
  bAddAttr = attrButton(pViewHeader, "bAddAttr");
  bAddAttr1 = attrButton(pQueryHeader, "bAddAttr1");
  for (QToolButton* b : {bAddAttr, bAddAttr1})
    connect(b, &QToolButton::clicked, this, [this, b] { bAddAttrClick(b); });
  // One pop-up serves both pages; bAddAttrClick fills it for the page it was opened from, each
  // time it is shown.
  popupNewAttr = new QDialog(this, Qt::Popup);
  popupNewAttr->setObjectName("popupNewAttr");
  popupNewAttr->setWindowTitle("Add New Column Attribute");
  auto* pv = new QVBoxLayout(popupNewAttr);
  auto* panelNewAttr = new QWidget(popupNewAttr);
  panelNewAttr->setObjectName("panelNewAttr");
  auto* pl = new QVBoxLayout(panelNewAttr);
  pl->setContentsMargins(0, 0, 0, 0);
  pl->addWidget(new QLabel("Column Family", panelNewAttr));
  cbTabCols = new QComboBox(panelNewAttr);
  cbTabCols->setObjectName("cbTabCols");
  cbTabCols->setEditable(false);
  pl->addWidget(cbTabCols);
  pl->addWidget(new QLabel("Column Attribute Name", panelNewAttr));
  eNewAttrName = new QLineEdit(panelNewAttr);
  eNewAttrName->setObjectName("eNewAttrName");
  pl->addWidget(eNewAttrName);
  pv->addWidget(panelNewAttr);
  auto* pb = new QHBoxLayout;
  pb->addStretch(1);
  auto* bCancel = new QPushButton("Cancel", popupNewAttr);
  auto* bCreate = new QPushButton("Create", popupNewAttr);
  pb->addWidget(bCancel);
  pb->addWidget(bCreate);
  pv->addLayout(pb);
  connect(bCancel, &QPushButton::clicked, this, [this] { popupNewAttrButtonClick(0); });
  connect(bCreate, &QPushButton::clicked, this, [this] { popupNewAttrButtonClick(1); });
  forms_detail::setPopupAction(popupNewAttr, bCreate);
  // A cell is written as its text: "Edit JSON" changes only the parts the
  // user changed in it.
  panelBlob->keepsStoredText = true;
  // The key of a stored row never changes through the value panel either.
  panelBlob->editAllowed = [this, allowed = panelBlob->editAllowed] {
    // The capture copied the callback that was set before this one replaced it. It is asked first,
    // and its refusal stands.
    if (allowed && !allowed()) return false;
    const GridModel* grid = panelBlob->grid();
    // Without a grid there is no key to protect, so the earlier callback's consent is enough.
    return !grid || keyEditable(*grid, panelBlob->row(), panelBlob->column());
  };

  buildDesignCommands();
  buildJsonCommands();

  // The activated signal comes only from a choice by the user. Setting the index in code, as
  // setTableNames and showDataSource do, therefore starts no load.
  connect(cbHBaseTables, &QComboBox::activated, this, [this] {
    pc->setCurrentWidget(tsView);
    cbHBaseTablesChange(cbHBaseTables);
  });
  // The frame's refresh and paging buttons run the loads; the HBase texts
  // follow them (these connections come after the frame's).
  connect(bRefresh, &QToolButton::clicked, this, [this] { afterLoad(viewGrid); });
  for (QToolButton* b : {bNextPage, bLast}) connect(b, &QToolButton::clicked, this, [this] { afterLoad(viewGrid); });
  for (QToolButton* b : {bNextPage1, bLast1})
    connect(b, &QToolButton::clicked, this, [this] { afterLoad(queryGrid); });
  for (QToolButton* b : {bLast, bLast1}) b->setToolTip("Go to last record");
}

// Defaulted here, where the types held by the unique_ptr members are complete, as deleting them
// requires.
TfrmHBaseView::~TfrmHBaseView() = default;

// The server's names are raw bytes and are decoded with the connection's encoding. Nothing is
// selected afterwards, so currentTable is empty until a table is picked.
void TfrmHBaseView::setTableNames(const std::vector<std::string>& names) {
  cbHBaseTables->clear();
  for (const auto& name : names) cbHBaseTables->addItem(qs(bytesToText(name, encoding)));
  cbHBaseTables->setCurrentIndex(-1);
}

std::string TfrmHBaseView::currentTable() const {
  return cbHBaseTables->currentIndex() < 0 ? std::string() : cbHBaseTables->currentText().toStdString();
}

// The sender decides both page and action. For example, bLast1 gives the query page, bLastClick
// and then afterLoad(queryGrid). A sender that is none of the tested buttons, such as the table
// picker or actRefreshTable, loads the view page from the start.
void TfrmHBaseView::cbHBaseTablesChange(QObject* sender) {
  const bool query = sender == bRun || sender == bNextPage1 || sender == bLast1;
  pc->setCurrentWidget(query ? tsQuery : tsView);
  if (query) {
    if (sender == bRun) loadQuery(bRun);
    else if (sender == bNextPage1) bNextPageClick(bNextPage1);
    else bLastClick(bLast1);
  } else {
    if (sender == bNextPage) bNextPageClick(bNextPage);
    else if (sender == bLast) bLastClick(bLast);
    else loadView(sender);
  }
  afterLoad(query ? queryGrid : viewGrid);
}

// Brings caption and status line in step with a finished load; the row count is taken from the
// grid passed in, so the caller has to name the page that was loaded.
void TfrmHBaseView::afterLoad(GridModel* grid) {
  const std::string table = currentTable();
  lHeaderCaption->setText(qs("HBase :: " + (table.empty() ? std::string() : table) + hostPortCaption(jsonConfig)));
  sbStatusPanel0->setText(qs(hbase_view::hbaseStatusText(gridRowCount(grid))));
}

void TfrmHBaseView::changesPosted(GridModel& grid) {
  // The rows shown now: deleted rows are gone from view.
  sbStatusPanel0->setText(qs(hbase_view::hbaseStatusText(grid.rowCount(QModelIndex()))));
}

QList<QAction*> TfrmHBaseView::windowCommands() {
  // The actions are made on the first call and reused later. This one pointer stands for all
  // seven, so a new action belongs inside the block, or it would be created again at each call.
  if (!actRefreshTable) {
    auto action = [this](const char* caption, int image, auto handler) {
      auto* a = new QAction(caption, this);
      a->setProperty("imageIndex", image);
      connect(a, &QAction::triggered, this, handler);
      return a;
    };
    // The action passes itself as sender, which matches no query button and so refreshes the view
    // page even when the query page is in front.
    actRefreshTable = action("Refresh Table", 23, [this] { cbHBaseTablesChange(actRefreshTable); });
    actCreateTable = action("Create Table", 33, [this] { bCreateNewTableClick(); });
    actDropTable = action("Drop Table", 27, [this] { bDropTableClick(); });
    actCompactTable = action("Compact Table", 26, [this] { bCompactTableClick(); });
    actTruncateTable = action("Truncate Table", 29, [this] { bTruncateTableClick(); });
    actExportJSON = action("Export Data To JSON File", 31, [this] { bSaveToJSONClick(); });
    actImportJSON = action("Import Data From JSON File", 32, [this] { bLoadFromJsonClick(); });
  }
  return {actRefreshTable, actCreateTable, actDropTable, actCompactTable,
          actTruncateTable, actExportJSON,  actImportJSON};
}

void TfrmHBaseView::loadMenuItems() {
  // The frame's version goes first because the window's menu item is looked up right after it;
  // without an item no icon is set.
  TfrmWorkspace::loadMenuItems();
  if (QAction* item = windowMenuItem(frmMain(), this)) item->setProperty("imageIndex", 39);
}

// Only the view grid shows a table as such; the query page's rows get an empty title.
QString TfrmHBaseView::reportTitle(const GridModel& grid) const {
  return &grid == viewGrid ? qs(currentTable()) : QString();
}

std::unique_ptr<TGridJsonRules> TfrmHBaseView::jsonExportRules(const GridModel&) {
  return hbase_view::hbaseGridJsonRules();
}

nlohmann::ordered_json TfrmHBaseView::viewedRowDocument(const GridModel& grid, const GridRow& row) const {
  // Grouped by family, as the row's document: two families may hold the same qualifier.
  return hbase_view::hbaseRowJson(grid, &row);
}

void TfrmHBaseView::bRunClick() { cbHBaseTablesChange(bRun); }

bool TfrmHBaseView::targetSelected() const { return cbHBaseTables->currentIndex() >= 0; }

// Returns true only when the whole change list was written, upon which the frame accepts it. On
// false, the rows written before the failure have already been accepted here, and the others keep
// their marks for another attempt.
bool TfrmHBaseView::postChanges(GridModel& grid) {
  if (!targetSelected()) {
    messageError("Table is not selected.", this);
    return false;
  }
  if (!showMessage(TMessageKind::Question, "Are you sure to post data changes to the current table?", this))
    return false;
  // Filled by postHBaseChanges as it goes and still readable after it throws, so the catch block
  // knows which rows are stored. The pointers refer to rows of the grid.
  std::vector<const GridRow*> written;
  bool checked = false;
  // Counted before posting, because accepting written rows changes the list. With 5 changes and a
  // failure after 2 written, the messages are given 2 and 5.
  const size_t changed = grid.changeList().size();
  // Declared outside the try so that the catch block can close it before showing a message.
  PostProgress progress(this, &frmMain());
  try {
    forms_detail::WaitCursor wait;
    // The table the rows were read from; the view page and a blank filter
    // read whole rows, a query's filter may leave cells out: the rows are
    // checked through the filter they were read with.
    const bool view = &grid == viewGrid;
    // A blank filter also tells postHBaseChanges, through filter.empty(), that whole rows were
    // read. The query's filter is asked from its loader, not from the editor, whose text may have
    // changed since the scan.
    const std::string filter = view ? std::string() : FQueryLoader->scanFilter();
    hbase_view::postHBaseChanges(
        *rawAPI, grid, (view ? FViewLoader : FQueryLoader)->rowsTable(), encoding, &written, filter.empty(),
        FLostWrites.get(), [&progress](size_t posted, size_t rows) { return progress.step(posted, rows); },
        &checked, filter, [this] { resumeServerWaits(this); });
  } catch (const std::exception& e) {
    // The rows written before the failure are stored now.
    acceptWrittenRows(grid, mutableLoadState(&grid), written);
    // The focused row may be a new one that has just been stored; its key must be locked now.
    focusedRowChanged(grid);
    progress.close();
    // The kind of failure and the checked flag together choose the message. A Cancel is tested
    // first, since it is news and not an error; the last branch takes whatever the earlier ones
    // did not match.
    const TWriteFailure failure = writeFailureKind(e);
    if (dynamic_cast<const EPostCancelled*>(&e))
      // The rows answered before the Cancel are stored; the rest were not sent.
      showMessage(TMessageKind::Information, qs(e.what()), this);
    else if (checked && failure == TWriteFailure::NoAnswer)
      // No answer (a Cancel, a time-out, the server ending the connection):
      // the rows written before are stored, the one in flight may or may
      // not be.
      messageError(qs(unansweredPostText(e.what(), written.size(), changed)), this);
    else if (!checked && failure == TWriteFailure::Refused && dynamic_cast<const hbase_view::EHBasePost*>(&e))
      // A row gone or changed by another client: nothing was written.
      messageError(qs(hbase_view::hbaseErrorMessage(e)), this);
    else
      // A row's check got no answer or was refused, the connection had
      // ended before the request went out, the server refused a row, or a
      // new row had no key: the rows written before are stored, that row
      // and the rest were not and keep their marks.
      messageError(qs(unpostedRestText(hbase_view::hbaseErrorMessage(e), written.size(), changed)), this);
    return false;
  }
  // The frame accepts the changes; the new rows' keys are stored from now on.
  QMetaObject::invokeMethod(this, [this, g = &grid] { focusedRowChanged(*g); }, Qt::QueuedConnection);
  // The queued call above runs only when control is back in the event loop, thus after the frame
  // has acted on this result.
  return true;
}

// Read-only is a property of the whole column, while only new rows may have their key typed. The
// flag is therefore set anew for whichever row has the focus; a grid without a key column is left
// alone.
void TfrmHBaseView::focusedRowChanged(GridModel& grid) {
  const int key = hbase_view::hbaseKeyColumn(grid);
  if (key >= 0) grid.setColumnReadOnly(key, !keyEditable(grid, grid.focusedRow(), key));
}

// The grid's address picks the loader. Its rowsTable is the table the shown rows came from, which
// may differ from the one now selected in the picker.
bool TfrmHBaseView::keyEditable(const GridModel& grid, const GridRow* row, int column) const {
  const hbase_view::THBaseGridLoader& rows = &grid == queryGrid ? *FQueryLoader : *FViewLoader;
  return hbase_view::hbaseCellEditable(grid, row, column, FLostWrites.get(), rows.rowsTable(), encoding);
}

// Asks the shared record about a sent row addition that got no answer; writeSentUnanswered below
// asks the same about a write. Both pass the loader's table so that equal keys in different tables
// are kept apart.
bool TfrmHBaseView::addSentUnanswered(const GridModel& grid, const GridRow* row) const {
  const hbase_view::THBaseGridLoader& rows = &grid == queryGrid ? *FQueryLoader : *FViewLoader;
  return hbase_view::hbaseAddSentUnanswered(grid, row, *FLostWrites, rows.rowsTable(), encoding);
}

bool TfrmHBaseView::writeSentUnanswered(const GridModel& grid, const GridRow* row) const {
  const hbase_view::THBaseGridLoader& rows = &grid == queryGrid ? *FQueryLoader : *FViewLoader;
  return hbase_view::hbaseWriteSentUnanswered(grid, row, *FLostWrites, rows.rowsTable(), encoding);
}

void TfrmHBaseView::bAddAttrClick(QObject* sender) {
  if (!targetSelected()) {
    messageError("Table is not selected.", this);
    return;
  }
  // The two buttons name their page themselves; for any other sender the page in front decides.
  const bool query = sender == bAddAttr1 || (sender != bAddAttr && pc->currentWidget() == tsQuery);
  GridModel& grid = query ? *queryGrid : *viewGrid;
  // Bands stand for column families here, so without them there is no family to add an attribute
  // to.
  if (grid.bandCount() == 0) return;
  cbTabCols->clear();
  for (const std::string& family : hbase_view::hbaseAttributeFamilies(grid)) cbTabCols->addItem(qs(family));
  // Starts with no family chosen; the band of the current cell then preselects one, if there is a
  // current cell. Its column is checked against the grid's range before the band is asked for.
  cbTabCols->setCurrentIndex(-1);
  GridView* view = query ? tlQuery : tlView;
  const int column = view->currentIndex().column();
  if (column >= 0 && column < grid.columnCount()) {
    const int band = grid.columnBand(column);
    // findText gives -1 for a band that is not among the offered families, which leaves the choice
    // open.
    if (band >= 0 && band < grid.bandCount()) cbTabCols->setCurrentIndex(cbTabCols->findText(qs(grid.bandCaption(band)), Qt::MatchExactly));
  }
  eNewAttrName->clear();
  QToolButton* anchor = query ? bAddAttr1 : bAddAttr;
  showPopupBelow(popupNewAttr, anchor, TPopupAlign::Left);
  // The name box takes the focus after the pop-up is shown, so the user can type at once.
  eNewAttrName->setFocus();
}

void TfrmHBaseView::popupNewAttrButtonClick(int index) {
  if (!targetSelected()) {
    refuseInPopup(popupNewAttr, "Table is not selected.", this);
    return;
  }
  if (index == 0) {
    popupNewAttr->hide();
    return;
  }
  // The column goes into the grid of the page in front when the button is pressed.
  GridModel& grid = *activeGrid();
  if (grid.bandCount() == 0) return;
  // No choice becomes an empty family name, which is left to hbaseNewAttributeError to judge
  // together with the typed name.
  const std::string family = cbTabCols->currentIndex() < 0 ? std::string() : cbTabCols->currentText().toStdString();
  const std::string name = eNewAttrName->text().toStdString();
  if (const std::string error = hbase_view::hbaseNewAttributeError(grid, family, name); !error.empty()) {
    refuseInPopup(popupNewAttr, qs(error), this);
    return;
  }
  // Changes the grid only and sends nothing to the server; values typed into the new column are
  // written later by postChanges.
  hbase_view::addHBaseAttributeColumn(grid, family, name);
  popupNewAttr->hide();
}

// Restores a saved table and filter without running them. Values that are not strings are shown as
// their JSON text, so a table given as the number 5 is looked up as "5". A table missing from the
// picker leaves the current selection alone, while a missing or null query clears the editor.
void TfrmHBaseView::showDataSource(const nlohmann::ordered_json& ds) {
  if (ds.contains("table") && !ds["table"].is_null()) {
    const int i = cbHBaseTables->findText(qs(ds["table"].is_string() ? ds["table"].get<std::string>() : ds["table"].dump()));
    if (i >= 0) cbHBaseTables->setCurrentIndex(i);
  }
  if (ds.contains("query") && !ds["query"].is_null())
    mQuery->setPlainText(qs(trim(ds["query"].is_string() ? ds["query"].get<std::string>() : ds["query"].dump())));
  else
    mQuery->clear();
  pc->setCurrentWidget(tsQuery);
}

bool TfrmHBaseView::buildDataSource(std::string& description, std::string& error) {
  return hbase_view::hbasePickerDescription(currentTable(), typedText(mQuery).toStdString(), description, error);
}

// The scanners go first: closing one is a call to the server and needs the transport still open.
void TfrmHBaseView::closeConnection() {
  hbase_view::closeHBaseScanners(*FViewLoader, *FQueryLoader);
  hbase_view::closeHBaseTransport(Transport.get());
}

void registerHBaseWindow() {
  // Returns null when no window is to be opened, either after a Cancel or after a failure.
  registerDBWindowKind("HBase", [](TDBWindowOpening& opening) -> TfrmDBWindow* {
    // Connected and the tables read off the user-interface thread: the
    // program stays usable while the server is waited for, and Cancel ends
    // the wait (a connection made after it is dropped with the worker's
    // objects).
    struct TOpened {
      std::shared_ptr<apache::thrift::transport::TTransport> transport;
      std::vector<std::string> names;
      std::string error;
    };
    // Worker and caller share this object, and the worker has its own copies of the strings. After
    // a Cancel this function returns at once, and the worker may still finish with valid data.
    auto opened = std::make_shared<TOpened>();
    const std::string description = opening.jsonConnection;
    const auto& d = opening.description;
    // Host and port serve only the error text below; connectHBase reads the full description. A
    // port stored as the number 9090 and one stored as "9090" both read 9090.
    const std::string host = d.contains("host") && d["host"].is_string() ? d["host"].get<std::string>() : "";
    const std::string port =
        d.contains("port") ? (d["port"].is_string() ? d["port"].get<std::string>() : d["port"].dump()) : "";
    const bool ended = waitForServer(opening.caller, "Connecting to the HBase server...", [opened, description, host,
                                                                                           port] {
      // An empty transport is the sign of failure for the code after the wait, so it is cleared
      // even when connectHBase leaves one behind.
      if (!connectHBase(description, false, opened->transport, nullptr, &opened->error) || !opened->transport) {
        opened->transport.reset();
        return;
      }
      try {
        hb::HbaseClient client(std::make_shared<apache::thrift::protocol::TBinaryProtocol>(opened->transport));
        // The first real request: it fetches the picker's names and also shows that the other end
        // answers HBase calls, which an open connection alone does not.
        client.getTableNames(opened->names);
      } catch (const std::exception& e) {
        // Closed before the pointer is dropped; the empty pointer then marks the failure, and the
        // message is shown later on the user-interface thread.
        hbase_view::closeHBaseTransport(opened->transport.get());
        opened->transport.reset();
        opened->error =
            "Unable to connect to the HBase database host " + host + ":" + port + " : " + hbase_view::hbaseErrorMessage(e);
      }
    });
    if (!ended) return nullptr;  // cancelled: no window
    if (!opened->transport) {
      // A failure without a text opens no window and shows no message.
      if (!opened->error.empty()) messageError(qs(opened->error), &opening.frmMain);
      return nullptr;
    }
    auto* window = new TfrmHBaseView(opening.frmMain, opened->transport, opening.jsonConnection);
    // The opening takes the window over before it is filled. It starts with the names listed and
    // no table selected, so no rows are read until the user picks one.
    opening.adopt(window);
    window->setTableNames(opened->names);
    return window;
  });
}
