#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>
#include <nlohmann/json.hpp>
#include <string>

#include "projects/core/MappingEditor.h"
#include "projects/core/ProjectCatalogs.h"
#include "projects/core/ProjectModel.h"
#include "shell/core/ProjectWindows.h"
#include "shell/forms/ChildWindows.h"

class GridView;
class QAction;
class QLabel;
class QListWidget;
class QListWidgetItem;
class TfrmDBConfig;
class QMdiSubWindow;
class QPlainTextEdit;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class TfrmMain;
class TProjectLoad;

// The migration project window: a child of the main window with six pages
// ("General", "Data Sources", "Data Targets", "Data Mapping", "Import
// Summary", "Import Progress"), a header with the project file, the project
// tool bar and the window's eight commands. The project's data lives in
// `project` (no widgets); the pages show its grids.
class TfrmProject : public QWidget, public IProjectWindow, public IConnectionChoicesWindow {
  Q_OBJECT

 public:
  // FormCreate: builds the window (hidden; addTab makes it a child window),
  // adds its "Window" menu entry and makes "General" the active page.
  explicit TfrmProject(TfrmMain& frmMain);
  ~TfrmProject() override;

  TfrmMain& frmMain() const { return *frmMain_; }

  // Makes the window a child of the main window's tab bar, with the
  // placement kept under "project" and the project icon.
  void addTab();
  // Shows the window as the active child.
  void showChild();
  QMdiSubWindow* subWindow() const { return sub_; }

  // The window's caption, also of its tab.
  void setCaption(const QString& caption);
  // pHeader: "Project File ::", or "Project File :: " and the file.
  void setHeaderFile(const std::string& fileName);

  // Builds the project document. With a file name it also writes the file
  // (a failure throws and changes nothing), sets the caption to the project
  // name, " :: " and the file, puts the file first in the recent projects
  // list, rebuilds the menu entries and remembers the file in projectFile.
  nlohmann::ordered_json saveProject(const std::string& fileName);

  // Puts the window's commands into the main menus: "Save Project" and
  // "Save Project As" third and fourth in "File", the six others in
  // "Action"; checks the window's "Window" entry.
  void loadMenuItems();
  // The connection list window was activated: the choices follow the list.
  void refreshConnectionChoices() override;
  void FormActivate();
  void FormResize();
  // The page change: the two connection checks, then the page's own step.
  void pcChange(int index);

  void actSaveExecute();
  void actSaveAsExecute();
  void actQuerySourceExecute();
  void actQueryTargetExecute();
  void actStartExecute();
  void actOpenLogExecute();
  void actOpenDiscExecute();

  void RzBitBtn1Click();  // print the summary
  void RzBitBtn2Click();  // save the summary
  void RzBitBtn3Click();  // save the log
  void RzBitBtn4Click();  // print the log

  // IProjectWindow
  bool loadRunning() const override;
  std::string projectCaption() const override;
  bool closeProject() override;

  // Replaces the project's load start (tests); without one the start
  // command runs the window's own start (TProjectLoad).
  using TLoadStarter = std::function<void(TfrmProject&)>;
  static TLoadStarter setLoadStarter(TLoadStarter starter);
  // Prints a memo's text; tests replace the print dialog.
  using TTextPrinter = std::function<void(QWidget* parent, const QString& text)>;
  static TTextPrinter setTextPrinter(TTextPrinter printer);

  // --- General settings and connections (TfrmProjectConnections.cpp) ---

  // The item lists of both Database Type rows: "JSON File", "Oracle", "Couchbase".
  void setDBTypeLists();
  // Rebuilds the connection choices of the focused Database row from the
  // connection list; a value no longer among them becomes empty.
  void GeneralClick();
  // side "source" or "target": 0 when no connection dialog was shown, else
  // the dialog's result (1 for OK).
  int configureConnection(const std::string& side);
  std::string getSourceDBType() const;
  std::string getTargetDBType() const;
  std::string getSourceConnection() const;
  std::string getTargetConnection() const;
  // The connectivity test of one side; empty on success. It waits off the
  // user-interface thread (waitForProjectServers); a cancelled wait gives
  // its reason.
  std::string testConnection(const std::string& kind, const std::string& description, bool showDialogs = true);
  // Opens a side's catalog connections (TCatalogConnections::open) off the
  // user-interface thread; false when the wait was cancelled: the side then
  // holds no connection (what it had may be of another description), and
  // is marked to be opened again by the next mapping step that reads.
  bool openCatalog(TCatalogConnections& side, const std::string& kind, const std::string& description,
                   bool showDialogs);
  // The handlers of the general rows (source side when `source`).
  void vgGeneralDBEditPropertiesChange(bool source);      // a connection choice picked
  // A choice picked in the Database row's list: the row shows `choice`, the
  // side takes the description the picked item stood for (two saved
  // connections may show the same text).
  void vgGeneralDBPicked(bool source, const std::string& choice, const std::string& description);
  void vgGeneralDBTypeEditPropertiesChange(bool source);  // the kind changed
  void vgGeneralConnEditPropertiesButtonClick(bool source);  // "Configure"
  void vgGeneralConnEditPropertiesChange(bool source);    // the description edited
  void vgGeneralLogFileEditPropertiesButtonClick();
  void vgGeneralDiscFileEditPropertiesButtonClick();
  // Focuses a general row's value cell (its editor opens); Enter and Tab
  // move on to the next shown row.
  void vgGeneralFocusRow(const char* name);
  void vgGeneralFocusNextRow();
  // "Project name is not specified." for a blank name, else empty.
  static std::string vgGeneralProjectNameEditPropertiesValidate(const std::optional<std::string>& name);
  // The items of the Database rows and of the Database Type rows.
  std::vector<std::string> sourceDBItems, targetDBItems, dbTypeItems;
  // The saved description each item of a Database row stands for.
  std::vector<std::string> sourceDBConnections, targetDBConnections;

  // --- Data sources and data targets ---
  void bAddDSClick();
  void bEditDSClick();
  void bDelDSClick();
  void bClearDSClick();
  void bAddTargetClick();
  void bDelTargetClick();
  void bClearTargetClick();
  std::string findDataSource(const std::string& name) const;
  std::string findDataTarget(const std::string& name) const;
  // The mapping pickers: the data-source tick list and the field list.
  void checkListOraDSChange();
  void lbOraFieldsClick();
  QListWidget* checkListOraDS = nullptr;
  QListWidget* lbOraFields = nullptr;
  // An item of the two pickers: it shows a name or field and keeps it as the
  // editor gave it, for a display text may differ from it (bytes that are no
  // UTF-8 show as U+FFFD); a pick takes what the item keeps.
  static QListWidgetItem* pickerItem(const std::string& value);
  static std::string pickerItemValue(const QListWidgetItem* item);
  QToolButton* bAddDS = nullptr;
  QToolButton* bEditDS = nullptr;
  QToolButton* bDelDS = nullptr;
  QToolButton* bClearDS = nullptr;
  QToolButton* bAddTarget = nullptr;
  QToolButton* bDelTarget = nullptr;
  QToolButton* bClearTarget = nullptr;

  // --- Source and target catalogs ---
  void openSourceConnection();
  void openTargetConnection();
  // Refills targetObjects (the drop-down items of the Target Object column).
  // Fills targetObjects from the target server (off the user-interface
  // thread); false when the wait was cancelled (the list stays empty).
  bool getTargetObjects();
  TCatalogList getOracleColumns(const std::string& table);
  TCatalogList getCassandraColumns(const std::string& name, const std::string& description,
                                   TCassandraConnection* connection);
  TCatalogList getHBaseColumns(const std::string& table, const std::string& description,
                               const std::shared_ptr<apache::thrift::transport::TTransport>& transport);
  TCatalogList getCouchbaseAttributes();
  TCatalogConnections src, trg;
  TCatalogList targetObjects;

  // --- Data mapping (TfrmProjectMapping.cpp) ---
  // The page's tool bar commands.
  void bAddMapTargetClick();
  void bAddAttrMapClick();
  void bDelMapClick();
  void bClearMapClick();
  void bUpMapClick();
  void bDownMapClick();
  // The focused node changed in the tree.
  void tlMapFocusedNodeChanged();
  // Fills the focused node's picker; tlMapSourceDropDown also shows it
  // under the node's source cell.
  void tlMapSourcePropertiesInitPopup();
  void tlMapSourceDropDown();
  // A value posted through a cell editor, after its validation passed.
  // tlMapCellPosted writes it (`write`) and runs the column's handler below
  // as one step: when the step fails or its read is cancelled, the tree is
  // as it was before the value was written.
  void tlMapCellPosted(int column, const std::function<void()>& write);
  void tlMapSourcePropertiesChange();
  void tlMapTypePropertiesChange();
  void tlMapTargetPropertiesChange();
  // The refusal of a value typed into a mapping cell, or empty.
  std::string tlMapValidate(GridRow* node, int column, const std::optional<std::string>& value);
  std::unique_ptr<TMappingEditor> mapEditor;
  QToolButton* bAddMapTarget = nullptr;
  QToolButton* bAddAttrMap = nullptr;
  QToolButton* bDelMap = nullptr;
  QToolButton* bClearMap = nullptr;
  QToolButton* bUpMap = nullptr;
  QToolButton* bDownMap = nullptr;

  // Runs the connection dialog modally and returns its result; tests answer it.
  using TConfigDialogRunner = std::function<int(TfrmDBConfig&)>;
  static TConfigDialogRunner setConfigDialogRunner(TConfigDialogRunner runner);

  ProjectModel project;
  std::string projectFile;
  bool changed = false;

  QLabel* pHeader = nullptr;
  QToolBar* tbProject = nullptr;
  QTabWidget* pc = nullptr;
  QWidget* tsGeneral = nullptr;
  QWidget* tsDS = nullptr;
  QWidget* tsDT = nullptr;
  QWidget* tsMap = nullptr;
  QWidget* tsSummary = nullptr;
  QWidget* tsProgress = nullptr;
  GridView* vgGeneral = nullptr;
  GridView* tlDS = nullptr;
  GridView* tlDT = nullptr;
  GridView* tlMap = nullptr;
  QPlainTextEdit* mSummary = nullptr;
  QPlainTextEdit* mLog = nullptr;
  QToolButton* RzBitBtn1 = nullptr;
  QToolButton* RzBitBtn2 = nullptr;
  QToolButton* RzBitBtn3 = nullptr;
  QToolButton* RzBitBtn4 = nullptr;
  QTimer* tLoad = nullptr;  // the load monitor; enabled while a load runs
  TProjectLoad* load = nullptr;  // the load start, monitor and stop (TProjectLoad.cpp)

  QAction* actSave = nullptr;
  QAction* actSaveAs = nullptr;
  QAction* actQuerySource = nullptr;
  QAction* actQueryTarget = nullptr;
  QAction* actStart = nullptr;
  QAction* actStop = nullptr;
  QAction* actOpenLog = nullptr;
  QAction* actOpenDisc = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;  // FormClose
  void resizeEvent(QResizeEvent* event) override;

 private:
  void buildActions();
  void buildPages();
  void buildListPages();
  void buildMapPage();
  // Runs a mapping step behind the hourglass, as a whole
  // (TMappingEditor::runWhole): a database error (a Cancel of its wait
  // among them) is shown and leaves the tree and the project's changed
  // mark as they were; the pickers show what the editor holds, its changes
  // mark the project. A step that `reads` from the servers first opens
  // again a catalog whose opening was cancelled; when that is cancelled too
  // the step does not run, and the message says so.
  void runMapStep(const std::function<void()>& step, bool reads = false);
  bool reopenCancelledCatalogs();
  void showMapPickers();
  void generalCellEdited(GridRow* row, int column);
  void afterConfigure(bool source);
  void clearSide(bool source);
  bool askResetSide(bool source);
  void chooseSettingFile(const char* row, const QString& title, const QString& filter, const QString& suffix);
  GridRow* addListRow(bool source);
  void removeListRow(bool source);
  void clearList(bool source);
  void querySide(bool source);
  void openSideFile(const char* row);
  // The save dialog sdProject; empty when cancelled.
  std::string chooseProjectFile();
  void saveMemo(QPlainTextEdit* memo, const QString& title, const QString& filter, const QString& suffix);
  void printMemo(QPlainTextEdit* memo);

  TfrmMain* frmMain_;
  QMdiSubWindow* sub_ = nullptr;
};

// The open project window of a file (letter case ignored), or null.
TfrmProject* findProjectWindow(const TfrmMain& frmMain, const std::string& fileName);
