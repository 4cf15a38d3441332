#pragma once

// The frame of the Cassandra, HBase, Couchbase and CouchDB windows: a
// database window with a collapsible header (target pickers, row limit,
// refresh, export, design buttons, grid options), a "View Data" page that
// browses one target page by page, a "Query Data" page with a source editor
// and a result grid, the window's design pages, the value panel for long and
// binary cells, a status bar, and a picker mode in which it edits a
// project's data source.
//
// A window derives from it, hands it its table of differences
// (TWorkspaceKind) and implements the hooks below: its loaders (see
// WorkspaceGrid.h for their contract), its post, its target check, its
// data-source keys. The frame holds the rest: the life cycle, the menus,
// row editing and change tracking in both grids, paging, drawing, F8.

#include <QList>
#include <QPointer>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/core/QueryTemplates.h"
#include "shell/core/TextFileForm.h"
#include "shell/forms/JsonEditorParent.h"
#include "shell/forms/TfrmDBWindow.h"
#include "workspaces/frame/core/GridJsonExport.h"
#include "workspaces/frame/core/WorkspaceGrid.h"
#include "workspaces/frame/core/WorkspaceKind.h"

class GridModel;
class GridRow;
class GridView;
class QAbstractButton;
class QDialog;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QToolButton;
class TValuePanel;
class ProgressSession;

// The formats of the grid export.
enum class TGridExportFormat { Text, Excel, HTML, XML, JSON, PDF };

class TfrmWorkspace : public TfrmDBWindow, public IJsonEditorParent {
  Q_OBJECT

 public:
  // Creates the window (FormCreate).
  TfrmWorkspace(TfrmMain& frmMain, const TWorkspaceKind& kind);
  ~TfrmWorkspace() override;

  const TWorkspaceKind& kind() const { return FKind; }

  // ---- TfrmDBWindow ------------------------------------------------------
  void loadMenuItems() override;
  // Enters picker mode with a data-source description; text that is no
  // JSON object leaves the window in browser mode.
  void populateDataSource(const std::string& jsonDS) override;
  void activateQueryPage() override;
  bool hasUnpostedChanges() const override;

  // The connection description the window was opened with.
  std::string jsonConfig;

  // ---- Controls ------------------------------------------------------------
  QWidget* panelHeader;
  QToolButton* bHeaderExpander;  // collapses and expands the header
  QLabel* lHeaderCaption;        // the kind's prefix
  QWidget* panelTop;             // target pickers, row limit, refresh, export
  QWidget* panelTools;           // design buttons, grid options, JSON export and import
  QLabel* lRowLimit;
  QLineEdit* seRowLimit;  // "Display row limit", 0 to 10^18
  QToolButton* bRefresh;
  QToolButton* bExportData;
  QCheckBox* cbAutoRowHeight;
  QCheckBox* cbColAutoWidth;

  QTabWidget* pc;
  QWidget* tsView;
  QWidget* tsQuery;
  QWidget* tsEdits;  // never shown

  // View page.
  GridView* tlView;
  GridModel* viewGrid;
  QWidget* pViewHeader;
  QToolButton *bDelRow, *bAddRow, *bPostChanges, *bClearData, *bUndoChanges;
  QWidget* panelPaging;
  QToolButton *bFirst, *bPrevPage, *bNextPage, *bLast;
  QToolButton *bCopyGrid, *bPrintGrid, *bGridPreview, *bGridExport, *bCopyAll, *bJSONView;

  // Query page.
  QSplitter* splitQuery;
  QWidget* pSQLTop;  // its height is the "sqlMemoHeight" setting
  QPlainTextEdit* mQuery;  // the source editor ("mCQL" in the Cassandra window)
  QWidget* pQueryHeader1;
  QToolButton *bSaveQuery, *bLoadQuery, *bRun;
  QWidget* pQueryHeader;
  QToolButton *bAddRec1, *bDelRec1, *bPostChanges1, *bClearData1, *bUndoChanges1;
  QToolButton *bFirst1, *bPrevPage1, *bNextPage1, *bLast1;
  QToolButton *bCopyGrid1, *bPrintGrid1, *bGridPreview1, *bGridExport1, *bCopyAll1, *bJSONView1;
  QToolButton *bAddTempl, *bQueryTempl;
  GridView* tlQuery;
  GridModel* queryGrid;

  QStatusBar* sbStatus;
  QLabel* sbStatusPanel0;  // panel 0: the load and selection texts
  QMenu* popExport;
  TValuePanel* panelBlob;

  // The Action menu's tail (after the window's own commands).
  QAction* actExportGrid;  // "Export Grid Data", with the export sub-menu
  QMenu* menuExportGrid;
  QAction* actCopySelected;
  QAction* actCopyAll;
  QAction* actViewJson;
  QAction* actPrint;
  QAction* actPrintPreview;

  // ---- Commands (both pages: the sender or the active page decides) --------
  void bAddRowClick(QObject* sender);
  void bDelRowClick(QObject* sender);
  void bClearDataClick(QObject* sender);
  void bUndoChangesClick(QObject* sender);
  void bPostChangesClick(QObject* sender);
  void bFirstClick(QObject* sender);
  void bPrevPageClick(QObject* sender);
  void bNextPageClick(QObject* sender);
  void bLastClick(QObject* sender);
  void panelHeaderStartCollapsePanel();
  void panelHeaderEndCollapsePanel();
  void copyRows(bool all);

  // ---- Value panel ------------------------------------------------------------
  // The panel serves the cells of both grids (their pop-up button). It opens
  // read-only, with its buttons disabled, while the page's edit panel is
  // disabled; a value it writes back marks the row changed and enables
  // Post and Undo of the page. "Edit JSON" edits in the JSON value editor
  // with this window as its parent.

  // ---- Query templates ------------------------------------------------------
  QDialog* popupQueryTempl;  // "Query Templates"
  GridModel* tlQueryTempl;   // column 0 the template, hidden column 1 "Selected"
  GridView* tlQueryTemplView;
  void bQueryTemplClick();
  void bAddTemplClick();
  // 0 "Cancel", 1 "Use", 2 "Delete", 3 "Add".
  void popupQueryTemplButtonClick(int index);
  // Runs however the pop-up closes: writes the list back to the file.
  void popupQueryTemplClose();
  // The template file of the window's kind.
  std::string templateFile() const;

  // ---- Query files, exports, print -------------------------------------------
  void bLoadQueryClick();
  void bSaveQueryClick();
  // The grid exports of the active page's grid, and of the JSON value
  // editor's grid when it is the sender.
  void JSON1Click();
  void JSON1Click(TfrmJSON& sender) override;
  // The JSON export pop-up's file button: the chosen file goes into the edit.
  void eJSONFileButtonClick(QLineEdit* eJSONFile);

  // Loads a grid in the mode its sender chooses ("nextPage" for the next-page
  // buttons, "all" for the last-item buttons, "refresh" for every other
  // sender) with the row limit of seRowLimit.
  // A load that replaces a grid's rows (not a next page) first takes an
  // open cell editor's text and asks before it drops the grid's unposted
  // changes; No keeps the rows and their changes, puts the target pickers
  // back to the target the view page's rows came from, and gives false.
  bool loadView(QObject* sender);
  bool loadQuery(QObject* sender);

  // The row limit of seRowLimit (0: no limit; "fetchSize" while the box
  // holds no number).
  int64_t rowLimit() const;
  // The grid of the active page.
  GridModel* activeGrid() const;
  // Post and Undo of a grid's page.
  void setPostUndoEnabled(GridModel* grid, bool enabled);
  // Rows read by loads that are still stored.
  const TGridLoadState& loadState(const GridModel* grid) const;

 protected:
  TGridLoadState& mutableLoadState(const GridModel* grid) { return const_cast<TGridLoadState&>(loadState(grid)); }
  // ---- What each window supplies -------------------------------------------
  // The loaders of the two grids (owned by the window); a grid without one
  // ignores loads.
  IGridLoader* viewLoader = nullptr;
  IGridLoader* queryLoader = nullptr;
  // The window's own commands, put into "Action" before the common tail.
  virtual QList<QAction*> windowCommands() { return {}; }
  // Whether a target is selected in the window's last picker (the target
  // check of the view page's commands).
  virtual bool targetSelected() const = 0;
  // Writes the change list of a grid to the database; false when nothing
  // was written (the window has said why). The frame then accepts the
  // changes and disables Post and Undo.
  virtual bool postChanges(GridModel& grid) = 0;
  // Picker mode: shows the description's members (the window's keys).
  virtual void showDataSource(const nlohmann::ordered_json& dataSource) {}
  // Picker mode: builds the new data-source description from the query
  // editor; false with the message for the user when that fails.
  virtual bool buildDataSource(std::string& description, std::string& error) = 0;
  // Execute ("bRun", F8): runs the query page's loader.
  virtual void bRunClick();
  // Add on a grid without visible columns (the frame adds nothing).
  virtual void addRowWithoutColumns(GridModel& grid) {}
  // Whether an added row of a grid was sent and got no answer, so it may be
  // stored (what the window recorded of its unanswered writes): Delete and
  // Undo keep such a row, and its next post settles it.
  virtual bool addSentUnanswered(const GridModel& grid, const GridRow* row) const { return false; }
  // Whether a stored row's change or deletion was sent and got no answer,
  // so it may be written: Undo keeps such a row, and its next post settles it.
  virtual bool writeSentUnanswered(const GridModel& grid, const GridRow* row) const { return false; }
  // Undo took stored rows back: each pair's second row (the first one's
  // copy) stands in the first one's place now, which is gone.
  virtual void rowsRestored(GridModel& grid, const TRestoredRows& restored) {}
  // The focused row of a grid changed (after the frame's own step).
  virtual void focusedRowChanged(GridModel& grid) {}
  // A load of a grid ended, also after a failure (after the frame's final steps).
  virtual void gridLoaded(GridModel& grid) {}
  // A post of a grid's changes succeeded and the grid has taken them (deleted
  // rows gone): a window brings its status line's counts up to date.
  virtual void changesPosted(GridModel& grid) {}
  // Frees the window's connection when it closes.
  virtual void closeConnection() {}
  // The exports, print and JSON view of a grid. Empty grids are not
  // exported, printed or shown.
  virtual void exportGridData(GridModel& grid, TGridExportFormat format);
  virtual void printGrid(GridModel& grid, bool preview);
  // "View as JSON Document": the focused row, read-only (the Couch windows
  // open it for editing).
  virtual void viewAsJson(GridModel& grid);
  // "View as JSON Document" as the user gives it: a value typed into a cell
  // whose editor is still open is taken into the grid first, so the viewer
  // shows it and a document confirmed there is not written over it.
  void viewTypedAsJson(GridModel& grid);
  // The document "View as JSON Document" shows for a row (by default
  // rowJsonDocument; HBase groups it by column family).
  virtual nlohmann::ordered_json viewedRowDocument(const GridModel& grid, const GridRow& row) const {
    return rowJsonDocument(grid, row);
  }
  // The report title of a grid's print and PDF (the view page's title is
  // the window's, set in its own code; empty by default).
  virtual QString reportTitle(const GridModel& grid) const { return {}; }
  // How rows become documents in the JSON export (the window's own rules);
  // nullptr cancels the export (the CouchDB window's question).
  virtual std::unique_ptr<TGridJsonRules> jsonExportRules(const GridModel& grid);
  // Writes a grid's rows to a JSON file the user chooses, with progress.
  void exportGridJsonFile(const GridModel& grid);
  // A loader that words its own progress reports it here after every row
  // while a load runs (`row` counts the grid's rows): from then on the load's
  // progress window shows these texts, every tenth row, in place of the
  // frame's "Load Progress :: n", and a Cancel is taken after every row.
  // Ignored outside a load.
  void showLoadProgress(int64_t row, const QString& text, int percent);
  // Hides the running load's progress window, so that a message of the load
  // is not shown in front of it (ignored outside a load).
  void hideLoadProgress();

  // Adds one of the window's design pages (hidden until the window shows it).
  void addDesignPage(QWidget* page, const QString& caption);
  // Places the window's target pickers (and their labels) in panelTop,
  // before the row limit, in the order of the calls.
  void addTargetPicker(QWidget* widget);
  // The current item of `picker` has just been dropped on the server: a
  // reload whose unposted changes the user keeps no longer puts it back in
  // the picker, nor what the pickers placed after it listed inside it.
  void forgetDroppedTarget(QComboBox* picker);
  // Places the window's design, JSON export and import buttons in
  // panelTools, before the grid options, in the order of the calls.
  void addHeaderTool(QWidget* widget);

  void closeEvent(QCloseEvent* event) override;  // FormClose
  void showEvent(QShowEvent* event) override;    // the stored placement, once
  bool eventFilter(QObject* watched, QEvent* event) override;  // F8 (FormKeyDown)

 private:
  struct Page;
  Page& pageOf(QObject* sender);
  Page& pageOfGrid(const GridModel* grid);
  Page& activePage();
  bool targetCheck(const Page& page);
  bool loadPage(Page& page, QObject* sender);
  // Whether a grid's unposted changes may be dropped (asked when it has any).
  bool mayDropChanges(const GridModel& grid);
  // The target pickers as the view page's last load found them, and back.
  void rememberTargets();
  void restoreTargets();
  void focusRowAt(Page& page, int shownRow);
  int shownRowCount(const Page& page) const;
  int visibleRowCount(const Page& page) const;
  void cellEdited(Page& page, GridRow* row);
  void focusedColumnChanged(Page& page);
  void buildHeader();
  void buildViewPage();
  void buildQueryPage();
  void buildMenus();
  void setupGrid(Page& page);
  void setupValuePanel();
  void buildTemplatePopup();
  void loadTemplates();
  void openTemplatePopup();
  void focusTemplate(int row);
  QWidget* placementTarget();
  // The height of pSQLTop, "sqlMemoHeight".
  int sqlMemoHeightNow() const;

  const TWorkspaceKind& FKind;
  ProgressSession* FLoadProgress = nullptr;  // the running load's
  bool FLoadProgressOwnText = false;
  Page* FView;
  Page* FQuery;
  int FTargetPickers = 0;
  struct ShownTarget {
    QPointer<QComboBox> picker;
    QStringList items;
    QString text;
  };
  std::vector<ShownTarget> FShownTargets;
  int FHeaderTools = 0;
  bool FPlacementRestored = false;
  bool FQueryShown = false;
  int FSqlMemoHeight = 150;
  // The form "Save Query" writes the query editor in: that of the file
  // "Load Query" read, else UTF-8 with LF.
  TTextFileForm FQueryFileForm;
};
