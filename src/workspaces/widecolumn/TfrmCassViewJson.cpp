// The Cassandra window's JSON import and column-family export: the pop-up,
// the questions and the progress. The work is CassandraJson's (no widgets).

#include <QAction>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include "access/thrift/TCassandraConnection.h"
#include "access/thrift/TextUtil.h"
#include "platform/grid/GridModel.h"
#include "shell/core/CellTyping.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/ServerWait.h"
#include "shell/forms/TfrmMain.h"
#include "shell/forms/TfrmProgress.h"
#include "workspaces/frame/PopupRefusal.h"
#include "workspaces/frame/TJsonExportPopup.h"
#include "workspaces/widecolumn/TfrmCassView.h"
#include "workspaces/widecolumn/core/CassandraJson.h"

using rudo::thrift::detail::trim;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The import's progress window, updated after every record: a Cancel the
// user pressed meanwhile is taken before the next record is written.
struct ImportProgress : IExportProgress {
  ProgressSession& session;
  explicit ImportProgress(ProgressSession& s) : session(s) {}
  // The two counts are left unused, since the window is given only a percentage and a text. The
  // answer of showProgress goes back unchanged, which is how a pressed Cancel reaches the import
  // loop.
  bool exportProgress(int64_t, int64_t, int percent, const std::string& status) override {
    return session->showProgress(percent, qs(status));
  }
};

}  // namespace

// Runs once the tool buttons and actions exist, because it connects to them. Button and action
// share one handler, so both ways in pass the same checks.
void TfrmCassView::buildJsonCommands() {
  popupSaveToJSON = new TJsonExportPopup(this, {"Export Column Family Data To JSON File",
                                                "Export Rows\n(0 - Export All)", "Export\nColumns", false});
  popupSaveToJSON->onButton = [this](int index) { popupSaveToJSONButtonClick(index); };
  popupSaveToJSON->onChooseFile = [this] { eJSONFileButtonClick(popupSaveToJSON->eJSONFile); };
  connect(bLoadJSON, &QToolButton::clicked, this, [this] { bLoadJSONClick(); });
  connect(bSaveJSON, &QToolButton::clicked, this, [this] { bSaveJSONClick(); });
  connect(actImportJSON, &QAction::triggered, this, [this] { bLoadJSONClick(); });
  connect(actExportJSON, &QAction::triggered, this, [this] { bSaveJSONClick(); });
}

// The grid is ignored: the same Cassandra rules serve whichever grid is exported.
std::unique_ptr<TGridJsonRules> TfrmCassView::jsonExportRules(const GridModel&) { return cassandraGridJsonRules(); }

void TfrmCassView::bLoadJSONClick() {
  // The names are read once, before any dialog, so the question, the import and the closing
  // message speak of the same column family.
  const std::string keyspace = selectedKeyspace(), columnFamily = selectedColumnFamily();
  if (const std::string error = cassandraImportCheck(keyspace, columnFamily); !error.empty()) {
    messageError(qs(error), this);
    return;
  }
  if (!showMessage(
          TMessageKind::Question,
          qs("Are you sure to import data to the column family " + keyspace + "." + columnFamily + " ?"),
          this))
    return;
  TFileChoice choice;
  choice.title = "Open JSON File";
  choice.filter = "JSON Files (*.jsn);;All Files (*.*)";
  const QString path = JsonFormHooks::chooseFile(this, choice);
  // An empty path means no file was chosen. The connection is tested here because it is
  // dereferenced below.
  if (path.isEmpty() || !clCasMain) return;
  TCassandraJsonResult result;
  {
    ProgressSession session(this, &frmMain());
    forms_detail::WaitCursor hourglass;
    ImportProgress progress(session);
    // A write whose wait the user cancelled is read back on a wait of its own.
    result =
        importCassandraJsonFile(*clCasMain, keyspace, columnFamily, encoding, consLevelWrite,
                                path.toStdString(), &progress, 1000000, [this] { resumeServerWaits(this); });
  }
  // The progress window is gone before any message.
  if (!result.error.empty()) messageError(qs(result.error), this);
  // Reached after an error too: the user then sees the error first and this text, built from the
  // same result, second.
  showMessage(TMessageKind::Information, qs(cassandraImportDoneText(result, keyspace, columnFamily)), this);
}

// Only prepares and opens the pop-up; the export itself starts in popupSaveToJSONButtonClick.
void TfrmCassView::bSaveJSONClick() {
  if (trim(selectedColumnFamily()).empty()) {
    messageError("Column family name is not specified.", this);
    return;
  }
  pc->setCurrentWidget(tsView);
  bHeaderExpander->setChecked(true);
  std::vector<std::string> names;
  // Only columns visible in the view grid are offered, each under the name parsed out of its
  // caption rather than the caption itself.
  for (int c : viewGrid->visibleColumns()) names.push_back(parseCassandraCaption(viewGrid->column(c).caption).name);
  popupSaveToJSON->reset(names);
  popupSaveToJSON->showBelow(bSaveJSON);
}

// Index 1 exports; any other index just closes the pop-up.
void TfrmCassView::popupSaveToJSONButtonClick(int index) {
  if (index != 1) {
    popupSaveToJSON->hide();
    return;
  }
  TCassandraExportOptions options;
  options.path = popupSaveToJSON->eJSONFile->text().trimmed().toStdString();
  const std::string keyspace = selectedKeyspace(), columnFamily = selectedColumnFamily();
  // The first failing test wins: with both the path and the keyspace empty, the user is told of
  // the file name only.
  const char* error = options.path.empty()   ? "JSON file name is not specified."
                      : keyspace.empty()     ? "Keyspace is not specified."
                      : columnFamily.empty() ? "Column family is not selected."
                                             : nullptr;
  if (error) {
    // The file name box is passed along only when the path is what is missing; the other two
    // refusals concern pickers outside the pop-up.
    refuseInPopup(popupSaveToJSON, error, this, options.path.empty() ? popupSaveToJSON->eJSONFile : nullptr);
    return;
  }
  if (!clCasMain) return;
  // 0 stands for all rows, as the pop-up's label says.
  options.rows = popupSaveToJSON->neJSONRows->value();
  options.columns = popupSaveToJSON->attributes();
  TCassandraJsonResult result;
  {
    // The block ends the session and the wait cursor before the outcome is told below.
    ProgressSession session(this, &frmMain());
    forms_detail::WaitCursor hourglass;
    TProgressWindow progress(session);
    result = exportCassandraColumnFamily(*clCasMain, keyspace, columnFamily, encoding, consLevelRead, options,
                                         &progress);
  }
  // True means the export did not end normally and has been reported; the pop-up is left as it is,
  // with its entries.
  if (tellExportNotEnded(result.error, result.cancelled, options.path, this)) return;
  if (result.done > 0) popupSaveToJSON->hide();  // without rows the pop-up stays open
}
