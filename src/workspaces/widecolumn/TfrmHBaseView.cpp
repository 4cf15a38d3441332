#include "workspaces/widecolumn/TfrmHBaseView.h"

#include <hbase/Hbase.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TTransport.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QToolButton>

#include "access/connect/Connectors.h"
#include "access/thrift/TextUtil.h"
#include "platform/grid/GridRows.h"
#include "shell/core/GridHelpers.h"
#include "shell/forms/DBWindowDispatcher.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/TConnectDialogs.h"
#include "shell/forms/TfrmMain.h"
#include "workspaces/widecolumn/core/HBaseViewCore.h"

namespace hb = apache::hadoop::hbase::thrift;
using hbase_view::THBaseGridLoader;
using rudo::thrift::detail::trim;

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

TfrmHBaseView::TfrmHBaseView(TfrmMain& frmMain, std::shared_ptr<apache::thrift::transport::TTransport> transport,
                             const std::string& config)
    : TfrmWorkspace(frmMain, hbaseWorkspaceKind()), Transport(std::move(transport)) {
  setObjectName("TfrmHBaseView");
  jsonConfig = config;
  encoding = connectionTextEncoding(config);
  rawAPI = std::make_shared<hb::HbaseClient>(std::make_shared<apache::thrift::protocol::TBinaryProtocol>(Transport));

  lTable = new QLabel("Table");
  cbHBaseTables = new QComboBox;
  cbHBaseTables->setObjectName("cbHBaseTables");
  cbHBaseTables->setEditable(false);
  cbHBaseTables->setMinimumWidth(200);
  addTargetPicker(lTable);
  addTargetPicker(cbHBaseTables);

  auto makeLoader = [this](bool query) {
    auto loader = std::make_unique<THBaseGridLoader>(*rawAPI, Transport, encoding, query);
    loader->table = [this] { return currentTable(); };
    loader->filter = [this, query]() -> std::string {
      if (!query) return {};
      const QTextCursor cursor = mQuery->textCursor();
      // The selected text (its paragraph separators as line breaks), else all.
      QString text = cursor.hasSelection() ? cursor.selectedText().replace(QChar(0x2029), '\n')
                                           : mQuery->toPlainText();
      return text.toStdString();
    };
    loader->report = [this](const std::string& message) { messageError(qs(message), this); };
    loader->progressText = [this](const std::string& text, int percent) { showLoadProgress(qs(text), percent); };
    return loader;
  };
  FViewLoader = makeLoader(false);
  FQueryLoader = makeLoader(true);
  viewLoader = FViewLoader.get();
  queryLoader = FQueryLoader.get();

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
}

TfrmHBaseView::~TfrmHBaseView() = default;

void TfrmHBaseView::setTableNames(const std::vector<std::string>& names) {
  cbHBaseTables->clear();
  for (const auto& name : names) cbHBaseTables->addItem(qs(bytesToText(name, encoding)));
  cbHBaseTables->setCurrentIndex(-1);
}

std::string TfrmHBaseView::currentTable() const {
  return cbHBaseTables->currentIndex() < 0 ? std::string() : cbHBaseTables->currentText().toStdString();
}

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

void TfrmHBaseView::afterLoad(GridModel* grid) {
  const std::string table = currentTable();
  lHeaderCaption->setText(qs("HBase :: " + (table.empty() ? std::string() : table) + hostPortCaption(jsonConfig)));
  sbStatusPanel0->setText(qs(hbase_view::hbaseStatusText(gridRowCount(grid))));
}

QList<QAction*> TfrmHBaseView::windowCommands() {
  if (!actRefreshTable) {
    actRefreshTable = new QAction("Refresh Table", this);
    connect(actRefreshTable, &QAction::triggered, this, [this] { cbHBaseTablesChange(actRefreshTable); });
  }
  return {actRefreshTable};
}

void TfrmHBaseView::bRunClick() { cbHBaseTablesChange(bRun); }

bool TfrmHBaseView::targetSelected() const { return cbHBaseTables->currentIndex() >= 0; }

bool TfrmHBaseView::postChanges(GridModel&) {
  // Writing rows back belongs to the row editing of this window, which is
  // not part of this build yet: nothing is written.
  messageError("Posting changes is not available in this window yet.", this);
  return false;
}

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
  if (!targetSelected()) {
    error = "HBase table is not specified.";
    return false;
  }
  description = nlohmann::ordered_json{{"table", trim(currentTable())},
                                       {"query", trim(mQuery->toPlainText().toStdString())}}
                    .dump();
  return true;
}

void TfrmHBaseView::closeConnection() {
  hbase_view::closeHBaseScanners(*FViewLoader, *FQueryLoader);
  hbase_view::closeHBaseTransport(Transport.get());
}

void registerHBaseWindow() {
  registerDBWindowKind("HBase", [](TDBWindowOpening& opening) -> TfrmDBWindow* {
    TConnectDialogs dialogs(&opening.frmMain);
    std::shared_ptr<apache::thrift::transport::TTransport> transport;
    if (!connectHBase(opening.jsonConnection, true, transport, &dialogs) || !transport) return nullptr;
    auto* window = new TfrmHBaseView(opening.frmMain, transport, opening.jsonConnection);
    opening.adopt(window);
    std::vector<std::string> names;
    try {
      window->rawAPI->getTableNames(names);
    } catch (const std::exception& e) {
      const auto& d = opening.description;
      const std::string host = d.contains("host") && d["host"].is_string() ? d["host"].get<std::string>() : "";
      const std::string port = d.contains("port") ? (d["port"].is_string() ? d["port"].get<std::string>()
                                                                           : d["port"].dump())
                                                  : "";
      hbase_view::closeHBaseTransport(transport.get());
      messageError(qs("Unable to connect to the HBase database host " + host + ":" + port + " : " +
                      hbase_view::hbaseErrorMessage(e)),
                   &opening.frmMain);
      return nullptr;
    }
    window->setTableNames(names);
    return window;
  });
}
