// The project window's General, Data Sources and Data Targets pages and its
// catalog connections. The rules live in projects/core (ProjectConnections,
// ProjectCatalogs); this file shows the dialogs and moves the focus.

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QToolButton>

#include <memory>
#include <nlohmann/json.hpp>

#include "access/bson/DocumentConversions.h"
#include "platform/oracle/TOraSession.h"
#include "platform/widgets/GridView.h"
#include "projects/core/ProjectConnections.h"
#include "shell/core/CommandLine.h"
#include "projects/forms/ProjectServerWait.h"
#include "projects/forms/TProjectDelegates.h"
#include "projects/forms/TfrmProject.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/ServerWait.h"
#include "shell/forms/TfrmDBConfig.h"
#include "shell/forms/TfrmDBWindow.h"
#include "shell/forms/TfrmMain.h"

using detail::trimText;

namespace {

// The runner lives in a function-local static, so one setting serves every project window. It
// starts as an empty std::function, which configureConnection takes as the sign to run the real
// dialog.
TfrmProject::TConfigDialogRunner& configDialogRunner() {
  static TfrmProject::TConfigDialogRunner runner;
  return runner;
}

// Turns the source/target flag used throughout into the side's descriptor, whose db, dbType and
// conn members name that side's rows in the general grid.
const TProjectSide& sideOf(bool source) { return source ? sourceSide() : targetSide(); }

// fromStdString reads the bytes as UTF-8 and replaces invalid ones, so the result suits messages
// and status texts but not values that must be written back unchanged.
QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Hands back the runner that was in force so that a caller can restore it afterwards. Setting an
// empty one brings back the real dialog.
TfrmProject::TConfigDialogRunner TfrmProject::setConfigDialogRunner(TConfigDialogRunner runner) {
  TConfigDialogRunner previous = std::move(configDialogRunner());
  configDialogRunner() = std::move(runner);
  return previous;
}

// ---------------------------------------------------------------- general

void TfrmProject::setDBTypeLists() { dbTypeItems = projectDBTypes(); }

std::string TfrmProject::getSourceDBType() const { return project.sourceDBType(); }
std::string TfrmProject::getTargetDBType() const { return project.targetDBType(); }
std::string TfrmProject::getSourceConnection() const { return sideConnection(project, sourceSide()); }
std::string TfrmProject::getTargetConnection() const { return sideConnection(project, targetSide()); }

// Works on the focused row of the model, not on a row passed in, so a caller that wants a list
// rebuilt has to focus its Database row first. With any other row focused nothing happens.
void TfrmProject::GeneralClick() {
  GridRow* focused = project.general().focusedRow();
  // The test for a null focus comes first, so that a missing focus can't compare equal to a row
  // that was not found.
  const bool source = focused && focused == project.generalRow("vgGeneralSourceDB");
  const bool target = focused && focused == project.generalRow("vgGeneralTargetDB");
  if (!source && !target) return;
  // Items and descriptions are taken from the same snapshot because they are matched by position:
  // entry i of one list stands for entry i of the other. Refilling just one would pair texts with
  // the wrong connections.
  const TConnectionChoices choices = connectionChoices(frmMain().getConnList().rows());
  (source ? sourceDBItems : targetDBItems) = choices.items;
  (source ? sourceDBConnections : targetDBConnections) = choices.descriptions;
  dropStaleChoice(project, sideOf(source), choices.items);
}

void TfrmProject::clearSide(bool source) {
  (source ? project.ds() : project.dt()).clearRows();
  // The mapping is emptied whichever side is cleared, which is why both questions in askResetSide
  // mention data mappings.
  project.map().clearRows();
}

void TfrmProject::vgGeneralDBEditPropertiesChange(bool source) {
  // A text, not an item of the list: two saved connections may show it, and
  // the side never takes the first of them for the one meant.
  const TProjectSide& side = sideOf(source);
  const TConnectionChoices choices = connectionChoices(frmMain().getConnList().rows());
  const std::string typed = project.text(side.db);
  // The lookup gets the side's present description along with the text. Several restores the row
  // and warns, Take stores the description found, and any other outcome leaves the side as it is.
  const TTypedChoice taken = typedConnectionChoice(choices, typed, project.text(side.conn));
  if (taken.outcome == TTypedChoice::Several) {
    // The row goes back to what the side holds.
    project.setValue(side.db, choiceTextOf(choices, project.text(side.conn)));
    messageError(q("More than one saved connection is shown as \"" + typed +
                   "\". Please pick the connection from the list."),
                 this);
    return;
  }
  if (taken.outcome != TTypedChoice::Take) return;
  pickConnectionChoice(project, side, taken.description);
  // The object names were read from the earlier target, so they are dropped here. Until
  // getTargetObjects fills the list again, a new data target gets the fixed name instead.
  if (!source) targetObjects.clear();
}

// The caller already knows which item was picked, so this path needs no lookup by text and has no
// ambiguous outcome, unlike vgGeneralDBEditPropertiesChange.
void TfrmProject::vgGeneralDBPicked(bool source, const std::string& choice, const std::string& description) {
  const TProjectSide& side = sideOf(source);
  project.setValue(side.db, choice);
  pickConnectionChoice(project, side, description);
  if (!source) targetObjects.clear();
  changed = true;
}

void TfrmProject::vgGeneralDBTypeEditPropertiesChange(bool source) {
  resetSideForKind(project, sideOf(source));
  if (!source) targetObjects.clear();
}

// The result tells callers whether a dialog was confirmed, not whether the description changed: a
// chosen JSON file is stored and still gives 0. A missing kind and a kind without a dialog page
// give 0 too.
int TfrmProject::configureConnection(const std::string& sideName) {
  const bool source = sideName == "source";
  const TProjectSide& side = sideOf(source);
  const std::string kind = project.trimmed(side.dbType);
  if (kind.empty()) {
    messageError(source ? "Please specify source database type." : "Please specify target database type.", this);
    return 0;
  }
  if (kind == "JSON File") {
    TFileChoice choice;
    // A source file is opened for reading and a target file is named for writing, so only the
    // target uses the save form of the dialog.
    choice.save = !source;
    choice.title = source ? "Open JSON File" : "Save JSON File";
    choice.filter = "JSON Files (*.jsn);;All Files (*.*)";
    choice.defaultSuffix = source ? "txt" : "jsn";
    const QString path = JsonFormHooks::chooseFile(this, choice);
    // An empty path means the file dialog was cancelled; the row then keeps its earlier path.
    if (!path.isEmpty()) project.setValue(side.conn, path.toStdString());
    return 0;
  }
  const std::optional<ConnectionSettings> page = connectionDialogPage(kind, project.text(side.conn));
  if (!page) return 0;
  TfrmDBConfig dialog(this);
  // All tabs are hidden before the one for this kind is shown and activated. In the reverse order
  // the wanted tab would be hidden again.
  dialog.setAllKindTabsVisible(false);
  dialog.setKindTabVisible(page->dbtype, true);
  dialog.setActiveKind(page->dbtype);
  // Without a description the page keeps its own initial values, as a new
  // connection of the connection list starts (Cassandra and HBase have
  // theirs in the page settings).
  if (!page->values.empty()) dialog.setPageSettings(*page);
  const int result = configDialogRunner() ? configDialogRunner()(dialog) : dialog.exec();
  // Nothing has been written to the project up to this point, so leaving the dialog any other way
  // than with OK keeps the old description.
  if (result != 1) return result;
  // The description is stored before the question about saving it, so answering no still leaves
  // the project with the new connection.
  project.setValue(side.conn, dialog.jsonConnection);
  TConnListModel& list = frmMain().getConnList();
  // The question is asked only when the list does not hold this connection yet, because the second
  // operand is not evaluated otherwise.
  if (connectionIsNew(list, dialog.jsonConnection) &&
      showMessage(TMessageKind::Question, "Would you like to save this database connection for future use?", this)) {
    const int row = list.appendConnection(dialog.jsonConnection);
    frmMain().saveConnList(list);
    // The returned row index finds the entry just appended, and its display text goes into the
    // Database row. A connection that has no such text leaves that row unchanged.
    if (std::optional<std::string> choice = connectionChoice(list.rows()[static_cast<size_t>(row)]))
      project.setValue(side.db, *choice);
    GridModel& general = project.general();
    // GeneralClick rebuilds only the focused row's list, so the focus visits both Database rows to
    // bring the new connection into each. The stop at the project name rebuilds nothing.
    for (const char* name : {"vgGeneralProjectName", "vgGeneralSourceDB", "vgGeneralTargetDB"}) {
      general.setFocusedRow(project.generalRow(name));
      GeneralClick();
    }
    // The walk above moved the focus, so it is put on the connection row of the side being
    // configured.
    general.setFocusedRow(project.generalRow(side.conn));
  }
  return result;
}

// Brings the side's data in line with its description: a JSON File side gets its list row set from
// the file, then the catalog is opened. For JSON File that opening returns at once and leaves the
// catalog's connections alone.
void TfrmProject::afterConfigure(bool source) {
  const TProjectSide& side = sideOf(source);
  if (project.trimmed(side.dbType) == "JSON File")
    setJsonFileRow(source ? project.ds() : project.dt(), source ? getSourceConnection() : getTargetConnection());
  if (source)
    openSourceConnection();
  else
    openTargetConnection();
}

// True only when the user agreed and the side was cleared. After a no, the lists and the mapping
// stay as they are, although the connection may already be another one.
bool TfrmProject::askResetSide(bool source) {
  if (!showMessage(TMessageKind::Question,
                   source ? "Would you like to reset all existing data sources and data mappings?"
                          : "Would you like to reset all existing data targets and data mappings?",
                   this))
    return false;
  clearSide(source);
  return true;
}

void TfrmProject::vgGeneralConnEditPropertiesButtonClick(bool source) {
  // The chain stops at the first false: the reset is offered only after OK, and the target objects
  // are dropped only when it was accepted for the target side.
  if (configureConnection(source ? "source" : "target") == 1 && askResetSide(source) && !source)
    targetObjects.clear();
  // Runs whatever configureConnection returned, since a newly chosen JSON file comes back as 0 and
  // its list row still has to be set.
  afterConfigure(source);
}

// The edited description is already in the row here, so the old target objects are dropped even
// when the user declines the reset.
void TfrmProject::vgGeneralConnEditPropertiesChange(bool source) {
  askResetSide(source);
  if (!source) targetObjects.clear();
  afterConfigure(source);
}

void TfrmProject::chooseSettingFile(const char* row, const QString& title, const QString& filter,
                                    const QString& suffix) {
  TFileChoice choice;
  choice.save = true;
  choice.title = title;
  choice.filter = filter;
  choice.defaultSuffix = suffix;
  const QString path = JsonFormHooks::chooseFile(this, choice);
  // Cancelling the dialog gives an empty path and leaves the setting unchanged.
  if (!path.isEmpty()) project.setValue(row, path.toStdString());
}

void TfrmProject::vgGeneralLogFileEditPropertiesButtonClick() {
  chooseSettingFile("vgGeneralLogFile", "Save Log File", "Log Files (*.log);;All Files (*.*)", "log");
  // Away and back, so that the row's editor opens again on the new path.
  vgGeneralFocusRow("vgGeneralDiscFile");
  vgGeneralFocusRow("vgGeneralLogFile");
}

void TfrmProject::vgGeneralDiscFileEditPropertiesButtonClick() {
  chooseSettingFile("vgGeneralDiscFile", "Save Discard File", "Discard Files (*.txt);;All Files (*.*)", "txt");
  // The focus leaves the row and returns for the same reason as with the log file. The stop in
  // between only has to be a different row.
  vgGeneralFocusRow("vgGeneralProjectComment");
  vgGeneralFocusRow("vgGeneralDiscFile");
}

// Moves both the model's focused row, which GeneralClick reads, and the view's current cell, which
// opens the editor. The view part is skipped when there is no view or no row of that name.
void TfrmProject::vgGeneralFocusRow(const char* name) {
  GridModel& general = project.general();
  GridRow* row = project.generalRow(name);
  general.setFocusedRow(row);
  if (vgGeneral && row) vgGeneral->setCurrentIndex(general.indexOf(row, tlGeneralValue));
}

void TfrmProject::vgGeneralFocusNextRow() {
  if (!vgGeneral) return;
  // The search starts from column 0 of the current row and passes over rows that are not shown. On
  // the last row the index is invalid and the focus stays where it is.
  const QModelIndex below = vgGeneral->indexBelow(vgGeneral->currentIndex().siblingAtColumn(0));
  if (below.isValid()) vgGeneral->setCurrentIndex(below.siblingAtColumn(tlGeneralValue));
}

std::string TfrmProject::vgGeneralProjectNameEditPropertiesValidate(const std::optional<std::string>& name) {
  // An unset name and one that is empty after trimming are refused alike, so "   " gives the
  // message while " A " passes. The text itself is not altered here.
  if (!name || trimText(*name).empty()) return "Project name is not specified.";
  return {};
}

// Sends an edit in the value column to the handler of its row, trying the source side's three rows
// and then the target's. Rows such as the project name match none of them and need no further
// step.
void TfrmProject::generalCellEdited(GridRow* row, int column) {
  if (column != tlGeneralValue) return;
  for (bool source : {true, false}) {
    const TProjectSide& side = sideOf(source);
    if (row == project.generalRow(side.db)) vgGeneralDBEditPropertiesChange(source);
    else if (row == project.generalRow(side.dbType)) vgGeneralDBTypeEditPropertiesChange(source);
    else if (row == project.generalRow(side.conn)) vgGeneralConnEditPropertiesChange(source);
  }
}

std::string TfrmProject::testConnection(const std::string& kind, const std::string& description, bool showDialogs) {
  // The work shares ownership of the result and holds its own copies of the arguments, so it
  // depends on nothing in this call's frame if the wait ends before it does.
  auto result = std::make_shared<std::string>();
  const bool ended = waitForProjectServers(
      this, "Testing the connection to the " + q(kind) + " server...", showDialogs,
      [result, kind, description, showDialogs](IConnectDialogs* dialogs) {
        *result = ::testConnection(kind, description, showDialogs, dialogs);
      });
  // After a cancelled wait the result is not read, since the work may not have finished writing
  // it. The caller gets a non-empty text, so a cancel can't pass for a successful test.
  if (!ended) return std::string(kServerWaitCancelled) + " The connection was not tested.";
  return *result;
}

bool TfrmProject::openCatalog(TCatalogConnections& side, const std::string& kind, const std::string& description,
                              bool showDialogs) {
  // These kinds have no server behind them. The cancelled mark is taken off so that no later
  // mapping step tries to open this side again.
  if (kind.empty() || kind == "JSON File") {  // nothing to open, nothing released
    side.openCancelled = false;
    return true;
  }
  // The connection is opened into a separate object and handed to the side only after the wait has
  // ended normally, so the work never touches a side that the window is using.
  auto opened = std::make_shared<TCatalogConnections>();
  const bool ended = waitForProjectServers(this, "Connecting to the " + q(kind) + " server...", showDialogs,
                                           [opened, kind, description, showDialogs](IConnectDialogs* dialogs) {
                                             opened->open(kind, description, showDialogs, dialogs);
                                           });
  if (!ended) {
    side.release();
    // The mark sets a cancelled opening apart from a side that was never opened, and it stays
    // until a later call gets through.
    side.openCancelled = true;
    return false;
  }
  side.takeFrom(*opened);
  side.openCancelled = false;
  // The field list read through the source's earlier connection (perhaps
  // to another server) is read again through this one.
  if (&side == &src && mapEditor) mapEditor->fieldItems.clear();
  // The catalog's connections wait the same way when column or field lists
  // or row counts are read from them.
  if (!batchMode) {
    const QString status = "Waiting for the " + q(kind) + " server...";
    // The waiters are set after takeFrom, on the side that now holds the connections, and have to
    // be set again for each newly opened catalog.
    side.waitThrough(serverStepWaiterFor(this, status), serverWaiterFor(this, status));
  }
  return true;
}

// ---------------------------------------------------------------- lists

GridRow* TfrmProject::addListRow(bool source) {
  // Both refusals return null, but only a side that is not configured gives a message. A JSON File
  // side is refused silently because its row is set from the file in afterConfigure.
  if (!(source ? project.sourceConfigured() : project.targetConfigured())) {
    messageError(source ? "Source database connection is not configured."
                        : "Target database connection is not configured.",
                 this);
    return nullptr;
  }
  if ((source ? getSourceDBType() : getTargetDBType()) == "JSON File") return nullptr;
  GridModel& list = source ? project.ds() : project.dt();
  // The name is worked out before the row is added, so the still unnamed row plays no part in
  // finding the next one.
  const std::string name = nextRowName(list, source ? "Data Source " : "Data Target ");
  GridRow* row = list.addRow();
  list.setValue(row, 0, Variant(name));
  // The new row takes the focus, so an edit or remove command that follows acts on it.
  list.setFocusedRow(row);
  changed = true;
  return row;
}

void TfrmProject::bAddDSClick() {
  // A new source starts with an empty JSON object, which bEditDSClick later replaces with the
  // query window's result.
  if (GridRow* row = addListRow(true)) project.ds().setValue(row, tlDSJSON, Variant(std::string("{}")));
}

void TfrmProject::bAddTargetClick() {
  // The first known target object is the starting value. While targetObjects is empty, the literal
  // "TargetObject" fills the cell.
  if (GridRow* row = addListRow(false))
    project.dt().setValue(row, tlDTTarget,
                          Variant(targetObjects.empty() ? std::string("TargetObject") : targetObjects.front()));
}

void TfrmProject::bEditDSClick() {
  GridRow* row = project.ds().focusedRow();
  const std::string kind = getSourceDBType();
  // Editing needs a focused row and a kind that has a query window, so without either the command
  // does nothing. This also covers a double click in a JSON File list.
  if (!row || kind.empty() || kind == "JSON File") return;
  const Variant& cell = row->value(tlDSJSON);
  TfrmDBWindow* window =
      frmMain().openDBWindow(kind, project.trimmed("vgGeneralSourceConn"), cellEmpty(cell) ? "" : cell.asString());
  // No window means there is nothing to edit, so the row and the changed mark are left alone.
  if (!window) return;
  if (window->ModalResult == 1) project.ds().setValue(row, tlDSJSON, Variant(window->jsonDataSource));
  // The window belongs to this method once it is returned. It is deleted only after its result and
  // its JSON have been read.
  delete window;
  changed = true;
}

void TfrmProject::removeListRow(bool source) {
  // The list of a JSON File side follows the file, so its row can't be removed by hand.
  if ((source ? getSourceDBType() : getTargetDBType()) == "JSON File") return;
  GridModel& list = source ? project.ds() : project.dt();
  if (GridRow* row = list.focusedRow()) list.freeRow(row);
  changed = true;
}

void TfrmProject::bDelDSClick() { removeListRow(true); }
void TfrmProject::bDelTargetClick() { removeListRow(false); }

void TfrmProject::clearList(bool source) {
  GridModel& list = source ? project.ds() : project.dt();
  // An empty list or a JSON File side returns before the question, so the user is not asked to
  // confirm something that would have no effect.
  if (list.topRowCount() == 0 || (source ? getSourceDBType() : getTargetDBType()) == "JSON File") return;
  if (!showMessage(TMessageKind::Question,
                   source ? "Are you sure to clear data sources?" : "Are you sure to clear data targets?", this))
    return;
  list.clearRows();
  changed = true;
}

void TfrmProject::bClearDSClick() { clearList(true); }
void TfrmProject::bClearTargetClick() { clearList(false); }

std::string TfrmProject::findDataSource(const std::string& name) const { return ::findDataSource(project, name); }
std::string TfrmProject::findDataTarget(const std::string& name) const { return ::findDataTarget(project, name); }

void TfrmProject::checkListOraDSChange() {
  // Ticks belong to the focused mapping node; without one there is nothing to apply them to.
  if (!project.map().focusedRow()) return;
  // Each item's name as the editor gave it, not its display text.
  std::vector<std::string> ticked;
  // The whole set of ticks is collected on every change, not just the item that changed, and the
  // editor works from that full list.
  for (int i = 0; i < checkListOraDS->count(); ++i)
    if (checkListOraDS->item(i)->checkState() == Qt::Checked)
      ticked.push_back(pickerItemValue(checkListOraDS->item(i)));
  const std::string message = mapEditor->ticksChanged(ticked);
  // The editor's mark is carried over to the window and then reset, so the next call reports only
  // its own changes. The window's mark is only ever set here, which keeps earlier unsaved changes.
  if (mapEditor->changed) changed = true;
  mapEditor->changed = false;
  if (!message.empty()) messageError(q(message), this);
  // The editor may have changed what the tree's cells show, so the visible part is repainted.
  if (tlMap) tlMap->viewport()->update();
}

void TfrmProject::lbOraFieldsClick() {
  GridRow* node = project.map().focusedRow();
  QListWidgetItem* item = lbOraFields->currentItem();
  // Both a focused node and a current item are needed; otherwise the list stays open and nothing
  // is chosen.
  if (!node || !item) return;
  mapEditor->fieldChosen(pickerItemValue(item));
  if (mapEditor->changed) changed = true;
  mapEditor->changed = false;
  lbOraFields->hide();
  if (tlMap) {
    // After a field is chosen, the current cell moves to the target column of the same node, ready
    // for the next entry.
    tlMap->setCurrentIndex(project.map().indexOf(node, tlMapTarget));
    tlMap->viewport()->update();
  }
}

// ---------------------------------------------------------------- catalogs

void TfrmProject::openSourceConnection() { openCatalog(src, getSourceDBType(), getSourceConnection(), true); }

// The result is not needed here or for the source: a cancelled opening is recorded in the side's
// openCancelled, which openCatalog has already set.
void TfrmProject::openTargetConnection() { openCatalog(trg, getTargetDBType(), getTargetConnection(), true); }

// The result says only that the wait was not cancelled. True can come with an empty list, as for a
// JSON File target or one that is not configured.
bool TfrmProject::getTargetObjects() {
  // Emptied first, so each early return and a cancelled wait leave no names from an earlier
  // target.
  targetObjects.clear();
  // With the kind or the connection still unset this returns quietly; the message below is for a
  // target where both cells hold a value but the configuration is not complete.
  if (!project.value("vgGeneralTargetDBType") || !project.value("vgGeneralTargetConn")) return true;
  if (!project.targetConfigured()) {
    messageError("Target database connection is not configured.", this);
    return true;
  }
  const std::string kind = getTargetDBType();
  if (kind.empty() || kind == "JSON File") return true;
  // The names are gathered in a list shared with the work and moved into targetObjects only after
  // a completed wait, so a cancelled read can't leave a partial list there.
  auto items = std::make_shared<TCatalogList>();
  const std::string description = project.text("vgGeneralTargetConn");
  if (!waitForProjectServers(this, "Reading the objects of the " + q(kind) + " server...", true,
                             [items, kind, description](IConnectDialogs* dialogs) {
                               listTargetObjects(kind, *items, description, true, dialogs);
                             }))
    return false;  // cancelled: no objects to offer
  targetObjects = std::move(*items);
  return true;
}

// The leading :: picks the free function; without it the name would find this class's own method.
// The Oracle lookup uses the target catalog's connection, while the Cassandra and HBase ones are
// given theirs by the caller.
TCatalogList TfrmProject::getOracleColumns(const std::string& table) { return ::getOracleColumns(trg.oracle.get(), table); }

TCatalogList TfrmProject::getCassandraColumns(const std::string& name, const std::string& description,
                                              TCassandraConnection* connection) {
  return ::getCassandraColumns(name, description, connection);
}

TCatalogList TfrmProject::getHBaseColumns(const std::string& table, const std::string& description,
                                          const std::shared_ptr<apache::thrift::transport::TTransport>& transport) {
  return ::getHBaseColumns(table, description, transport);
}

// Here the :: is essential: the method has the same empty parameter list, so without it the call
// would be to itself without end.
TCatalogList TfrmProject::getCouchbaseAttributes() { return ::getCouchbaseAttributes(); }

// ---------------------------------------------------------------- pages

void TfrmProject::buildListPages() {
  // Builds one tool bar from a table of buttons, in table order. Each entry carries the address of
  // the member that receives the button, so the bXxx fields are set as a side effect. The pages
  // must exist by now, since they become the bars' parents.
  auto header = [this](QWidget* page, std::initializer_list<std::tuple<QToolButton**, QStyle::StandardPixmap, const char*, void (TfrmProject::*)()>> buttons) {
    auto* bar = new QWidget(page);
    auto* l = new QHBoxLayout(bar);
    l->setContentsMargins(0, 0, 0, 0);
    for (const auto& [field, icon, hint, run] : buttons) {
      *field = forms_detail::toolButton(bar, icon, "", hint);
      l->addWidget(*field);
      // The handler pointer is copied into the slot's lambda because the loop variable is gone by
      // the time the button is clicked.
      connect(*field, &QToolButton::clicked, this, [this, run = run] { (this->*run)(); });
    }
    // The stretch takes up the spare width and keeps the buttons together at the start of the bar.
    l->addStretch();
    return bar;
  };
  auto* dsBar = header(tsDS, {{&bAddDS, QStyle::SP_FileDialogNewFolder, "Add data source", &TfrmProject::bAddDSClick},
                              {&bEditDS, QStyle::SP_FileDialogDetailedView, "Edit data source", &TfrmProject::bEditDSClick},
                              {&bDelDS, QStyle::SP_TrashIcon, "Remove data source", &TfrmProject::bDelDSClick},
                              {&bClearDS, QStyle::SP_DialogResetButton, "Clear all data sources", &TfrmProject::bClearDSClick}});
  auto* dtBar = header(tsDT, {{&bAddTarget, QStyle::SP_FileDialogNewFolder, "Add data target", &TfrmProject::bAddTargetClick},
                              {&bDelTarget, QStyle::SP_TrashIcon, "Remove data target", &TfrmProject::bDelTargetClick},
                              {&bClearTarget, QStyle::SP_DialogResetButton, "Clear all data targets", &TfrmProject::bClearTargetClick}});
  for (auto [page, bar] : {std::pair{tsDS, dsBar}, std::pair{tsDT, dtBar}})
    if (auto* box = qobject_cast<QBoxLayout*>(page->layout())) box->insertWidget(0, bar);
  // A double click does the same as the Edit button and, like it, works on the list's focused row.
  connect(tlDS, &QAbstractItemView::doubleClicked, this, [this] { bEditDSClick(); });

  checkListOraDS = new QListWidget(tsMap);
  // Sorting orders the items by display text, so an item's position says nothing about the
  // editor's own order. The handlers therefore read the value kept in the item.
  checkListOraDS->setSortingEnabled(true);
  checkListOraDS->hide();
  // itemChanged reports changes made by code as well as the user's ticks, so code that fills or
  // ticks this list has to expect the handler to run unless signals are blocked.
  connect(checkListOraDS, &QListWidget::itemChanged, this, [this] { checkListOraDSChange(); });
  lbOraFields = new QListWidget(tsMap);
  lbOraFields->setSortingEnabled(true);
  lbOraFields->hide();
  connect(lbOraFields, &QListWidget::itemClicked, this, [this] { lbOraFieldsClick(); });
  // itemActivated adds the keyboard, so Enter picks a field as a click does.
  connect(lbOraFields, &QListWidget::itemActivated, this, [this] { lbOraFieldsClick(); });

  // A view does not take ownership of its delegate, so each delegate is made a child of its view
  // and is deleted with it.
  vgGeneral->setItemDelegate(new TProjectDelegate(*this, TProjectDelegate::Grid::General, vgGeneral));
  // The captions keep a row header of 294 pixels; the values take the rest.
  vgGeneral->header()->setSectionResizeMode(tlGeneralCaption, QHeaderView::Fixed);
  vgGeneral->header()->resizeSection(tlGeneralCaption, 294);
  vgGeneral->header()->setSectionResizeMode(tlGeneralValue, QHeaderView::Stretch);
  tlDS->setItemDelegate(new TProjectDelegate(*this, TProjectDelegate::Grid::DataSources, tlDS));
  tlDT->setItemDelegate(new TProjectDelegate(*this, TProjectDelegate::Grid::DataTargets, tlDT));
  tlMap->setItemDelegate(new TProjectDelegate(*this, TProjectDelegate::Grid::Mapping, tlMap));
  // The model reports edits without knowing what they mean; generalCellEdited decides which side
  // and which handler they concern.
  connect(&project.general(), &GridModel::cellEdited, this,
          [this](GridRow* row, int column) { generalCellEdited(row, column); });
  // A click on a Database row refreshes its choices, so connections saved or removed since the
  // last click are taken into account.
  connect(vgGeneral, &QAbstractItemView::clicked, this, [this] { GeneralClick(); });
}
