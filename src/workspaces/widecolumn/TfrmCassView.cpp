#include "workspaces/widecolumn/TfrmCassView.h"

#include <thrift/transport/TTransportException.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "access/bson/RegionalFormat.h"
#include "access/connect/Connectors.h"
#include "access/thrift/CassandraHelpers.h"
#include "access/thrift/CqlCodec.h"
#include "access/thrift/RowWriters.h"
#include "access/thrift/TCassandraConnection.h"
#include "access/thrift/TextUtil.h"
#include "platform/grid/GridModel.h"
#include "platform/widgets/GridView.h"
#include "shell/core/GridHelpers.h"
#include "shell/forms/DBWindowDispatcher.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/ServerWait.h"
#include "shell/forms/SqlConvertEditor.h"
#include "shell/forms/TValuePanel.h"
#include "shell/forms/TfrmMain.h"
#include "shell/forms/TfrmProgress.h"
#include "shell/forms/ValueColumnDelegate.h"

using forms_detail::toolButton;
using rudo::thrift::detail::lower;
using forms_detail::WaitCursor;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

QString checkText(int state) {
  return state == Qt::PartiallyChecked ? QString("null") : state == Qt::Checked ? QString("True") : QString("False");
}

// Whether a typed number is the stored value of a number column: by their
// bytes for the type (a double typed with six decimals is not the stored
// double it was rounded from).
bool sameStoredNumber(const std::string& type, const Variant& stored, const std::string& typed) {
  const std::string text = rudo::thrift::detail::trim(typed);
  const bool storedNull = stored.isNull() || stored.isEmpty() || (stored.isText() && stored.text().empty());
  if (text.empty() || storedNull) return text.empty() && storedNull;
  try {
    return valueToCqlBytes(type, stored, TTextEncoding::UTF8) ==
           valueToCqlBytes(type, Variant::wideText(text), TTextEncoding::UTF8);
  } catch (const std::exception&) {
    return sameCqlValueText(type, text, stored.asString());
  }
}

QAction* imagedAction(const QString& caption, int image, QObject* parent) {
  auto* a = new QAction(caption, parent);
  a->setProperty("imageIndex", image);
  return a;
}

// The program's date-times and Qt's, both read as wall-clock times. The
// timestamps are UTC wall-clock times: Qt keeps them in UTC, where no clock
// change leaves a time out (as a local time 02:30 may not exist).
QDateTime toQDateTime(TDateTime when) {
  const DateTimeParts p = decodeDateTime(when);
  return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second, p.msec), Qt::UTC);
}
TDateTime fromQDateTime(const QDateTime& when) {
  const QDate d = when.date();
  const QTime t = when.time();
  return encodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

// The cells of a Cassandra grid: an editor by the CQL type of the column's
// caption; text, collection and blob columns carry the value panel.
class TCassCellDelegate : public ValueColumnDelegate {
 public:
  TCassCellDelegate(TValuePanel* panel, GridView* view, GridModel* grid, Options options)
      : ValueColumnDelegate(
            panel, view,
            [grid](int c) {
              return c < grid->columnCount() && !(grid->hasChangeStatusColumn() && c == grid->changeStatusColumn()) &&
                     cqlEditorKind(parseCassandraCaption(grid->column(c).caption).cqlType) ==
                         TCqlEditorKind::ValuePanel;
            },
            options),
        FGridView(view), FGrid(grid) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    switch (kindOf(index)) {
      case TCqlEditorKind::Spin: {
        // Typed as text: a double spin box would hold neither a bigint beyond
        // 2^53 nor a varint or decimal of any size exactly.
        auto* edit = new QLineEdit(parent);
        edit->setObjectName("numberCellEditor");
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        edit->setFrame(false);
        return edit;
      }
      case TCqlEditorKind::CheckBox: {
        // Three states: a null cell shows "null" until the user chooses
        // True or False; the editor covers the cell's text.
        auto* box = new QCheckBox(parent);
        box->setObjectName("checkCellEditor");
        box->setTristate(true);
        box->setAutoFillBackground(true);
        box->setBackgroundRole(QPalette::Base);
        connect(box, &QCheckBox::stateChanged, box, [box](int state) { box->setText(checkText(state)); });
        return box;
      }
      case TCqlEditorKind::DateTime: {
        auto* edit = new QDateTimeEdit(parent);
        edit->setObjectName("dateTimeCellEditor");
        edit->setTimeSpec(Qt::UTC);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat("yyyy-MM-dd HH:mm:ss.zzz");
        return edit;
      }
      default:
        return ValueColumnDelegate::createEditor(parent, option, index);
    }
  }

  // Doubles and floats hold their stored value and show the display text of
  // their type.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    ValueColumnDelegate::initStyleOption(option, index);
    if (kindOf(index) != TCqlEditorKind::Spin) return;
    const Variant value = index.data(GridModel::CellValueRole).value<Variant>();
    if (value.kind() == varDouble || value.kind() == varSingle)
      option->text = qs(cqlFloatDisplayText(value.rawDouble()));
  }

  // Each editor starts from the stored value and keeps what it showed first:
  // an editor opened and left unchanged writes nothing.
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    const QString text = index.data(Qt::EditRole).toString().trimmed();
    const Variant value = index.data(GridModel::CellValueRole).value<Variant>();
    if (kindOf(index) == TCqlEditorKind::Spin) {
      if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        // Starts from the stored value with every digit it has (a double
        // shows six decimals in the grid).
        const QString shown =
            value.kind() == varDouble || value.kind() == varSingle ? qs(cqlExactNumberText(value)) : text;
        edit->setText(shown);
        return;
      }
    }
    if (auto* box = qobject_cast<QCheckBox*>(editor)) {
      const Qt::CheckState state = value.isNull() || value.isEmpty() || text.isEmpty() ? Qt::PartiallyChecked
                                   : text.compare("True", Qt::CaseInsensitive) == 0 ? Qt::Checked
                                                                                    : Qt::Unchecked;
      box->setCheckState(state);
      box->setText(checkText(state));
      box->setProperty("shownState", static_cast<int>(state));
    } else if (auto* edit = qobject_cast<QDateTimeEdit*>(editor)) {
      // Starts from the stored instant (milliseconds kept).
      TDateTime when = 0;
      const bool read = value.isDateTime() ? (when = value.rawDouble(), true)
                                           : rudo::thrift::detail::regionalTextToDateTime(text.toStdString(), when);
      edit->setDateTime(read ? toQDateTime(when) : QDateTime::currentDateTimeUtc());
      edit->setProperty("shownDateTime", edit->dateTime());
    } else {
      ValueColumnDelegate::setEditorData(editor, index);
    }
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    if (kindOf(index) == TCqlEditorKind::Spin) {
      if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        const std::string type = lower(parseCassandraCaption(FGrid->column(index.column()).caption).cqlType);
        const QString text = edit->text().trimmed();
        // The typed value against the stored one, not against any text.
        const Variant stored = index.data(GridModel::CellValueRole).value<Variant>();
        if (sameStoredNumber(type, stored, text.toStdString())) return;
        if (const std::string error = cqlNumberTextError(type, text.toStdString()); !error.empty()) {
          // Shown once the editor has closed: a dialog opened while the editor
          // commits would take its focus and have it commit again.
          QTimer::singleShot(0, FGridView, [view = QPointer<QWidget>(FGridView), message = qs(error)] {
            messageError(message, view ? view->window() : nullptr);
          });
          return;
        }
        if (type == "double" || type == "float") {
          // Kept as a number, as the loaded cells are.
          const Variant typed = text.isEmpty() ? Variant::Null()
                                               : exactCqlValue(type, valueToCqlBytes(type, Variant::wideText(
                                                                                         text.toStdString()),
                                                                                     TTextEncoding::UTF8));
          model->setData(index, QVariant::fromValue(typed), GridModel::CellValueRole);
          return;
        }
        model->setData(index, text, Qt::EditRole);
        return;
      }
    }
    if (auto* box = qobject_cast<QCheckBox*>(editor)) {
      const Qt::CheckState state = box->checkState();
      if (static_cast<int>(state) == box->property("shownState").toInt()) return;
      if (state == Qt::PartiallyChecked)
        model->setData(index, QVariant::fromValue(Variant::Null()), GridModel::CellValueRole);
      else
        model->setData(index, state == Qt::Checked ? "True" : "False", Qt::EditRole);
    } else if (auto* edit = qobject_cast<QDateTimeEdit*>(editor)) {
      if (edit->dateTime() == edit->property("shownDateTime").toDateTime()) return;
      // Kept as a date-time, so that its milliseconds reach the server.
      model->setData(index, QVariant::fromValue(Variant::fromDateTime(fromQDateTime(edit->dateTime()))),
                     GridModel::CellValueRole);
    } else {
      ValueColumnDelegate::setModelData(editor, model, index);
    }
  }

 private:
  TCqlEditorKind kindOf(const QModelIndex& index) const {
    const int c = index.column();
    if (c < 0 || c >= FGrid->columnCount() || (FGrid->hasChangeStatusColumn() && c == FGrid->changeStatusColumn()))
      return TCqlEditorKind::Text;
    return cqlEditorKind(parseCassandraCaption(FGrid->column(c).caption).cqlType);
  }

  GridView* FGridView;
  GridModel* FGrid;
};

}  // namespace

TfrmCassView::TfrmCassView(TfrmMain& frmMain) : TfrmWorkspace(frmMain, cassandraWorkspaceKind()) {
  mCQL = mQuery;
  // A text cell is written as its text: "Edit JSON" changes only the parts
  // the user changed in it.
  panelBlob->keepsStoredText = true;

  // The target pickers.
  auto* lKeySpace = new QLabel("Keyspace", panelTop);
  cbCasKeySpace = new QComboBox(panelTop);
  cbCasKeySpace->setObjectName("cbCasKeySpace");
  cbCasKeySpace->setMinimumContentsLength(16);
  // The pickers grow with their longest name, as the other windows' do.
  cbCasKeySpace->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  auto* lColFamily = new QLabel("Column Family", panelTop);
  cbCasColFamily = new QComboBox(panelTop);
  cbCasColFamily->setObjectName("cbCasColFamily");
  cbCasColFamily->setMinimumContentsLength(16);
  cbCasColFamily->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  addTargetPicker(lKeySpace);
  addTargetPicker(cbCasKeySpace);
  addTargetPicker(lColFamily);
  addTargetPicker(cbCasColFamily);
  connect(cbCasKeySpace, &QComboBox::activated, this, [this] { guarded([this] { cbCasKeySpaceChange(); }); });
  connect(cbCasColFamily, &QComboBox::activated, this,
          [this] { guarded([this] { cbCasColFamilyChange(cbCasColFamily); }); });

  // panelTools.
  const struct {
    QToolButton** button;
    const char* name;
    const char* caption;
    QStyle::StandardPixmap icon;
  } tools[] = {
      {&bCreateKeySpace, "bCreateKeySpace", "Create Keyspace", QStyle::SP_FileDialogNewFolder},
      {&bDropKeyspace, "bDropKeyspace", "Drop Keyspace", QStyle::SP_TrashIcon},
      {&bCreateCF, "bCreateCF", "Create Column Family", QStyle::SP_FileIcon},
      {&bDropCF, "bDropCF", "Drop Column Family", QStyle::SP_DialogDiscardButton},
      {&bAlterCF, "bAlterCF", "Alter Column Family", QStyle::SP_FileDialogDetailedView},
      {&bTruncateCF, "bTruncateCF", "Truncate Column Family", QStyle::SP_DialogResetButton},
      {&bSaveJSON, "bSaveJSON", "Export Data To JSON File", QStyle::SP_DialogSaveButton},
      {&bLoadJSON, "bLoadJSON", "Import Data From JSON", QStyle::SP_DialogOpenButton},
  };
  for (const auto& t : tools) {
    *t.button = toolButton(panelTools, t.icon, t.caption);
    (*t.button)->setObjectName(t.name);
    addHeaderTool(*t.button);
  }

  // The Action commands.
  actRefreshCF = imagedAction("Refresh Column Family", 23, this);
  actCreateKeyspace = imagedAction("Create Keyspace", 44, this);
  actDropKeyspace = imagedAction("Drop Keyspace", 43, this);
  actCreateCF = imagedAction("Create Column Family", 33, this);
  actAlterCF = imagedAction("Alter Column Family", 28, this);
  actDropCF = imagedAction("Drop Column Family", 27, this);
  actTruncateCF = imagedAction("Truncate Column Family", 29, this);
  actExportJSON = imagedAction("Export Data To JSON File", 31, this);
  actImportJSON = imagedAction("Import Data From JSON File", 32, this);
  connect(actRefreshCF, &QAction::triggered, this, [this] { guarded([this] { cbCasColFamilyChange(actRefreshCF); }); });
  buildJsonCommands();
  buildSchemaCommands();
  buildDesignPage();

  // The edit panels open once a load shows a user keyspace.
  pViewHeader->setEnabled(false);
  pQueryHeader->setEnabled(false);

  setupCellEditors(tlView, viewGrid);
  setupCellEditors(tlQuery, queryGrid);

  FViewLoader.target = [this](std::string& keyspace, std::string& columnFamily) {
    lHeaderCaption->setText(qs(cassandraLoadingCaption(jsonConfig)));
    sbStatusPanel0->setText("View Data :: 0 rows loaded.");
    keyspace = selectedKeyspace();
    columnFamily = selectedColumnFamily();
    if (!keyspace.empty() && !columnFamily.empty())
      lHeaderCaption->setText(qs(cassandraHeaderCaption(keyspace, columnFamily, jsonConfig)));
  };
  FViewLoader.showError = [this](const std::string& message) {
    hideLoadProgress();
    messageError(qs(message), this);
  };
  viewLoader = &FViewLoader;

  FQueryLoader.editorText = [this] {
    lHeaderCaption->setText(qs(cassandraLoadingCaption(jsonConfig)));
    sbStatusPanel0->setText("Execute CQL Query :: 0 rows loaded.");
    return editorStatement();
  };
  FQueryLoader.selectedKeyspace = [this] { return selectedKeyspace(); };
  FQueryLoader.showError = [this](const std::string& message) {
    hideLoadProgress();
    messageError(qs(message), this);
  };
  FQueryLoader.showInfo = [this](const std::string& message) {
    hideLoadProgress();
    showMessage(TMessageKind::Information, qs(message), this);
  };
  queryLoader = &FQueryLoader;
}

TfrmCassView::~TfrmCassView() = default;

void TfrmCassView::setupCellEditors(GridView* view, GridModel* grid) {
  ValueColumnDelegate::Options options;
  options.jsonIcon = true;
  options.alternateRows = true;
  auto* delegate = new TCassCellDelegate(panelBlob, view, grid, options);
  delegate->setButtonsOnly([grid](const QModelIndex& index) {
    GridRow* row = grid->rowAt(index);
    if (!row || index.column() >= grid->columnCount()) return false;
    return takesButtonsOnlyEditor(row->value(index.column()), grid->column(index.column()).caption, true);
  });
  QAbstractItemDelegate* old = view->itemDelegate();
  view->setItemDelegate(delegate);
  if (old && old->parent() == view) old->deleteLater();
}

void TfrmCassView::guarded(const std::function<void()>& f) {
  try {
    f();
  } catch (...) {
    frmMain().appException(this, std::current_exception());
  }
}

void TfrmCassView::openConnection(std::unique_ptr<TCassandraConnection> connection, const std::string& description,
                                  const std::vector<std::string>& keyspaces) {
  clCasMain = std::move(connection);
  // Every later call waits with the window usable and Cancel; the next
  // action after a failed or cancelled call connects again.
  clCasMain->setWaiter(serverStepWaiterFor(this, "Waiting for the Cassandra server..."));
  clCasMain->setReconnect(true);
  jsonConfig = description;
  encoding = connectionTextEncoding(description);
  consLevelRead = readConsistencyLevel(description);
  consLevelWrite = writeConsistencyLevel(description);
  FViewLoader.conn = clCasMain.get();
  FViewLoader.jsonConfig = description;
  FViewLoader.encoding = encoding;
  FViewLoader.level = consLevelRead;
  FQueryLoader.conn = clCasMain.get();
  FQueryLoader.jsonConfig = description;
  FQueryLoader.encoding = encoding;
  FQueryLoader.level = consLevelRead;
  FQueryLoader.writeLevel = consLevelWrite;
  cbCasKeySpace->clear();
  for (const std::string& name : keyspaces) cbCasKeySpace->addItem(qs(name));
  cbCasKeySpace->setCurrentIndex(-1);
}

std::string TfrmCassView::selectedKeyspace() const {
  return cbCasKeySpace->currentIndex() < 0 ? std::string() : cbCasKeySpace->currentText().toStdString();
}

std::string TfrmCassView::selectedColumnFamily() const {
  return cbCasColFamily->currentIndex() < 0 ? std::string() : cbCasColFamily->currentText().toStdString();
}

void TfrmCassView::cbCasKeySpaceChange() {
  const std::string keyspace = selectedKeyspace();
  if (keyspace.empty()) {
    messageError("Keyspace is not specified.", this);
    return;
  }
  WaitCursor wait;
  struct Caption {
    TfrmCassView* w;
    ~Caption() {
      w->lHeaderCaption->setText(
          qs(cassandraHeaderCaption(w->selectedKeyspace(), w->selectedColumnFamily(), w->jsonConfig)));
    }
  } caption{this};
  cbCasColFamily->clear();
  cbCasColFamily->setCurrentIndex(-1);
  // Kept the shown rows and their changes: the pickers are back.
  if (!cbCasColFamilyChange(cbCasKeySpace)) return;
  if (!clCasMain) return;
  for (const std::string& name : readCassandraColumnFamilies(*clCasMain, keyspace, consLevelRead))
    cbCasColFamily->addItem(qs(name));
  cbCasColFamily->setCurrentIndex(-1);
}

bool TfrmCassView::cbCasColFamilyChange(QObject* sender) {
  pc->setCurrentWidget(tsView);
  return loadView(sender);
}

TCqlTarget TfrmCassView::parseCqlTarget(const std::string& cql) const {
  return ::parseCqlTarget(cql, selectedKeyspace());
}

QList<QAction*> TfrmCassView::windowCommands() {
  return {actRefreshCF, actCreateKeyspace, actDropKeyspace, actCreateCF, actAlterCF,
          actDropCF,    actTruncateCF,     actExportJSON,   actImportJSON};
}

bool TfrmCassView::targetSelected() const { return !selectedColumnFamily().empty(); }

std::string TfrmCassView::editorStatement() const {
  const QString selection = typedText(mCQL, true);
  if (!selection.isEmpty()) return selection.toStdString();
  return typedText(mCQL).toStdString();
}

void TfrmCassView::bRunClick() {
  pc->setCurrentWidget(tsQuery);
  guarded([this] { TfrmWorkspace::bRunClick(); });
}

bool TfrmCassView::postChanges(GridModel& grid) {
  const bool view = &grid == viewGrid;
  if (view && selectedColumnFamily().empty()) {
    messageError("Column family is not selected.", this);
    return false;
  }
  if (!showMessage(TMessageKind::Question, "Are you sure to post data changes to the current column family?", this))
    return false;
  std::string keyspace, columnFamily;
  if (view) {
    keyspace = rudo::thrift::detail::trim(selectedKeyspace());
    columnFamily = rudo::thrift::detail::trim(selectedColumnFamily());
  } else {
    // The table the shown rows came from, whatever the editor holds now.
    keyspace = rudo::thrift::detail::trim(FQueryLoader.keyspace);
    columnFamily = rudo::thrift::detail::trim(FQueryLoader.columnFamily);
  }
  if (keyspace.empty() || columnFamily.empty()) {
    messageError("Unable to determine keyspace or column family for change.", this);
    return false;
  }
  if (isSystemKeyspace(keyspace)) {
    messageError("Unable to change data in system keyspace.", this);
    return false;
  }
  if (!view && !FQueryLoader.readsStoredColumns) {
    messageError(qs(cassandraDerivedRowsText()), this);
    return false;
  }
  if (!clCasMain) return false;
  bool posted = false;
  std::vector<const GridRow*> written;
  // The rows returned by the page's load, as the rows written change them
  // (a new row adds one, a deletion takes one away), also when the post
  // stops after them. Counted from the rows' marks, before they are taken
  // as posted.
  const auto countWritten = [&] {
    int64_t added = 0;
    for (const GridRow* row : written) {
      const Variant status = grid.rowStatus(row);
      if (status.isText() && status.text() == kStatusInserted) ++added;
      if (status.isText() && status.text() == kStatusDeleted) --added;
    }
    (view ? FViewLoader.rowsReturned : FQueryLoader.rowsReturned) += added;
  };
  // The rows written before a post stopped are stored: taken as posted, and
  // the status line counts them.
  const auto keepWritten = [&] {
    countWritten();
    acceptWrittenRows(grid, mutableLoadState(&grid), written);
    if (!written.empty()) changesPosted(grid);
  };
  guarded([&] {
    const size_t changed = grid.changeList().size();
    std::string error;
    try {
      error = checkCassandraPostKeys(*clCasMain, grid, keyspace, columnFamily, jsonConfig);
    } catch (const std::exception& e) {
      // The key check got no answer (or the server's time-out), or the
      // connection had ended and could not open again: nothing was
      // written, every row keeps its mark.
      if (writeFailureKind(e) == TWriteFailure::Refused) throw;
      messageError(qs(unpostedRestText(e.what(), 0, changed)), this);
      return;
    }
    if (!error.empty()) {
      messageError(qs(error), this);
      return;
    }
    WaitCursor wait;
    PostProgress progress(this, &frmMain());
    bool checked = false;
    try {
      postCassandraChanges(
          *clCasMain, grid, keyspace, columnFamily, encoding, consLevelWrite, &written, &FLostWrites,
          [&progress](size_t posted, size_t rows) { return progress.step(posted, rows); }, &checked,
          [this] { resumeServerWaits(this); });
    } catch (const ECassandraPostConflict& e) {
      // Refused before anything was written: the marks stay.
      progress.close();
      messageError(qs(e.what()), this);
      return;
    } catch (const EPostCancelled& e) {
      // The rows answered before the Cancel are stored; the rest were not sent.
      keepWritten();
      focusedRowChanged(grid);
      progress.close();
      showMessage(TMessageKind::Information, qs(e.what()), this);
      return;
    } catch (const std::exception& e) {
      progress.close();
      // The rows written before the failure are stored now: a later delete
      // of one of them must reach the server.
      keepWritten();
      const TWriteFailure failure = writeFailureKind(e);
      // The key of a new row whose write got no answer is kept from now on.
      focusedRowChanged(grid);
      if (failure != TWriteFailure::NoAnswer || !checked) {
        // The server refused the row (or its value did not convert), the
        // connection had ended (and could not open again) before the
        // request went out, a row whose write got no answer was read back
        // as not done, or a row's check (the read before any write) got no
        // answer: the rows written before are stored, that row and the rest
        // were not stored (the rest not sent) and keep their marks.
        messageError(qs(unpostedRestText(e.what(), written.size(), changed)), this);
        return;
      }
      // No answer (a Cancel, a time-out, the server ending the connection,
      // the server's own time-out): the rows written before are stored, the
      // one in flight may or may not be.
      messageError(qs(unansweredPostText(e.what(), written.size(), changed)), this);
      return;
    } catch (...) {
      progress.close();
      // The rows written before the failure are stored now: a later delete of
      // one of them must reach the server.
      keepWritten();
      throw;
    }
    for (int c = 0; c < grid.columnCount(); ++c)
      if (parseCassandraCaption(grid.column(c).caption).key) grid.setColumnReadOnly(c, true);
    countWritten();
    posted = true;
  });
  return posted;
}

void TfrmCassView::showDataSource(const nlohmann::ordered_json& ds) {
  auto member = [&ds](const char* key) -> std::string {
    const auto it = ds.find(key);
    if (it == ds.end() || it->is_null()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
  };
  if (!ds.empty()) {
    const int ks = cbCasKeySpace->findText(qs(member("keyspace")), Qt::MatchExactly);
    if (!member("keyspace").empty() && ks >= 0) {
      cbCasKeySpace->setCurrentIndex(ks);
      guarded([this] { cbCasKeySpaceChange(); });
    }
    const int cf = cbCasColFamily->findText(qs(member("columnfamily")), Qt::MatchExactly);
    if (!member("columnfamily").empty() && cf >= 0) cbCasColFamily->setCurrentIndex(cf);
    mCQL->setPlainText(QString::fromStdString(member("query")).trimmed());
  }
  pc->setCurrentWidget(tsQuery);
}

bool TfrmCassView::buildDataSource(std::string& description, std::string& error) {
  return buildCassandraDataSource(typedText(mCQL).toStdString(), selectedKeyspace(), description, error);
}

void TfrmCassView::focusedRowChanged(GridModel& grid) {
  // The page's own setting, also while the window waits on the server (a
  // wait disables the whole window, the edit panel with it).
  const bool writable = (&grid == viewGrid ? pViewHeader : pQueryHeader)->isEnabledTo(this);
  GridRow* row = grid.focusedRow();
  if (!row) {
    if (grid.columnCount() > 0 && !(grid.hasChangeStatusColumn() && grid.changeStatusColumn() == 0))
      grid.setColumnReadOnly(0, true);
    return;
  }
  const Variant status = grid.rowStatus(row);
  // A new row sent without an answer keeps the key it was sent under.
  const bool inserted = status.isText() && status.text() == "Inserted" && !addSentUnanswered(grid, row);
  for (int c = 0; c < grid.columnCount(); ++c) {
    if (grid.hasChangeStatusColumn() && c == grid.changeStatusColumn()) continue;
    grid.setColumnReadOnly(c, !cassandraCellEditable(grid.column(c).caption, inserted, writable));
  }
}

bool TfrmCassView::addSentUnanswered(const GridModel& grid, const GridRow* row) const {
  const bool view = &grid == viewGrid;
  using rudo::thrift::detail::trim;
  return cassandraKeySentUnanswered(grid, row, trim(view ? selectedKeyspace() : FQueryLoader.keyspace),
                                    trim(view ? selectedColumnFamily() : FQueryLoader.columnFamily), encoding,
                                    FLostWrites);
}

bool TfrmCassView::writeSentUnanswered(const GridModel& grid, const GridRow* row) const {
  // A stored row is found by the key it was read with (its hidden copy's).
  return row && row->copy() && addSentUnanswered(grid, row);
}

void TfrmCassView::refreshSchemaPickers() {
  if (!clCasMain) return;
  const QString keyspace = cbCasKeySpace->currentIndex() < 0 ? QString() : cbCasKeySpace->currentText();
  const QString columnFamily = cbCasColFamily->currentIndex() < 0 ? QString() : cbCasColFamily->currentText();
  // Both lists are read before either picker changes: a read that fails
  // leaves the pickers as they were.
  const std::vector<std::string> keyspaces = readCassandraKeyspaces(*clCasMain, consLevelRead);
  const bool kept = !keyspace.isEmpty() &&
                    std::find(keyspaces.begin(), keyspaces.end(), keyspace.toStdString()) != keyspaces.end();
  const std::vector<std::string> columnFamilies =
      kept ? readCassandraColumnFamilies(*clCasMain, keyspace.toStdString(), consLevelRead)
           : std::vector<std::string>();
  cbCasKeySpace->clear();
  for (const std::string& name : keyspaces) cbCasKeySpace->addItem(qs(name));
  cbCasKeySpace->setCurrentIndex(kept ? cbCasKeySpace->findText(keyspace, Qt::MatchExactly) : -1);
  cbCasColFamily->clear();
  if (selectedKeyspace().empty()) return;
  for (const std::string& name : columnFamilies) cbCasColFamily->addItem(qs(name));
  cbCasColFamily->setCurrentIndex(columnFamily.isEmpty() ? -1 : cbCasColFamily->findText(columnFamily, Qt::MatchExactly));
}

void TfrmCassView::gridLoaded(GridModel& grid) {
  if (&grid == queryGrid) {
    // A statement may have created or dropped a keyspace or a column family.
    if (FQueryLoader.ranChange && FQueryLoader.outcomeUnknown) {
      // Told as unknown already: pickers that cannot be read now (after a
      // Cancel) stay as they are, with no second message.
      try {
        refreshSchemaPickers();
      } catch (const std::exception&) {
      }
    } else if (FQueryLoader.ranChange) {
      guarded([this] { refreshSchemaPickers(); });
    }
    const bool writable = FQueryLoader.ranSelect && FQueryLoader.writable;
    pQueryHeader->setEnabled(writable);
    if (!writable)
      for (int c = 0; c < grid.columnCount(); ++c) grid.setColumnReadOnly(c, true);
    sbStatusPanel0->setText(FQueryLoader.rowsReturned > 0
                                ? qs(cassandraQueryStatusText(grid, FQueryLoader.rowsReturned))
                                : QString("Execute CQL Query :: 0 rows loaded."));
    // A statement that names no table (create table, insert ...) leaves the
    // caption on the pickers' column family.
    if (FQueryLoader.keyspace.empty() && FQueryLoader.columnFamily.empty())
      lHeaderCaption->setText(qs(cassandraHeaderCaption(selectedKeyspace(), selectedColumnFamily(), jsonConfig)));
    else
      lHeaderCaption->setText(
          qs(cassandraHeaderCaption(FQueryLoader.keyspace, FQueryLoader.columnFamily, jsonConfig)));
    return;
  }
  if (&grid != viewGrid) return;
  pViewHeader->setEnabled(FViewLoader.writable);
  if (!FViewLoader.writable)
    for (int c = 0; c < grid.columnCount(); ++c) grid.setColumnReadOnly(c, true);
  if (FViewLoader.rowsReturned > 0)
    sbStatusPanel0->setText(qs(cassandraViewStatusText(grid, FViewLoader.rowsReturned)));
  else
    sbStatusPanel0->setText("View Data :: 0 rows loaded.");
  lHeaderCaption->setText(qs(cassandraHeaderCaption(selectedKeyspace(), selectedColumnFamily(), jsonConfig)));
}

void TfrmCassView::changesPosted(GridModel& grid) {
  // The rows shown now (deleted rows are gone from view), of the rows
  // returned and changed by the post.
  const std::string shown = std::to_string(grid.rowCount(QModelIndex()));
  if (&grid == viewGrid)
    sbStatusPanel0->setText(
        qs("View Data :: " + shown + " of " + std::to_string(FViewLoader.rowsReturned) + " rows loaded."));
  else if (&grid == queryGrid)
    sbStatusPanel0->setText(
        qs("Execute CQL Query :: " + shown + " of " + std::to_string(FQueryLoader.rowsReturned) + " rows loaded."));
}

void TfrmCassView::closeConnection() {
  FViewLoader.conn = nullptr;
  FQueryLoader.conn = nullptr;
  clCasMain.reset();
}

void registerCassandraWindow() {
  registerDBWindowKind("Cassandra", [](TDBWindowOpening& opening) -> TfrmDBWindow* {
    // Connected, logged in and the keyspaces read off the user-interface
    // thread: the program stays usable while the server is waited for, and
    // Cancel ends the wait (a connection made after it is dropped with the
    // worker's objects).
    struct TOpened {
      std::unique_ptr<TCassandraConnection> connection;
      std::vector<std::string> keyspaces;
      std::string error;
    };
    auto opened = std::make_shared<TOpened>();
    const std::string description = opening.jsonConnection;
    const bool ended = waitForServer(opening.caller, "Connecting to the Cassandra server...", [opened, description] {
      opened->connection = connectCassandra(description, false, nullptr, &opened->error);
      if (!opened->connection) return;
      try {
        opened->keyspaces = readCassandraKeyspaces(*opened->connection, readConsistencyLevel(description));
      } catch (const std::exception& e) {
        opened->error = std::string("Error occurred: ").append(e.what());
        opened->connection.reset();
      }
    });
    if (!ended) return nullptr;  // cancelled: no window
    if (!opened->connection) {
      if (!opened->error.empty()) messageError(qs(opened->error), &opening.frmMain);
      return nullptr;
    }
    auto* window = new TfrmCassView(opening.frmMain);
    opening.adopt(window);
    window->openConnection(std::move(opened->connection), opening.jsonConnection, opened->keyspaces);
    return window;
  });
}
