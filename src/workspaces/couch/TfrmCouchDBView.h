#pragma once

// The CouchDB window: the databases of one CouchDB connection, the documents
// of the selected database page by page, map-function queries.

#include <memory>
#include <string>

#include "workspaces/couch/core/CouchDBTransfer.h"
#include "workspaces/couch/core/CouchDBViewLoader.h"
#include "workspaces/frame/TJsonExportPopup.h"
#include "workspaces/frame/TfrmWorkspace.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QTreeWidget;
class THttpCli;
class TSslHttpCli;

class TfrmCouchDBView : public TfrmWorkspace {
  Q_OBJECT

 public:
  explicit TfrmCouchDBView(TfrmMain& frmMain);
  ~TfrmCouchDBView() override;

  // The live connection: exactly one is set.
  std::unique_ptr<THttpCli> cli;
  std::unique_ptr<TSslHttpCli> cliSsl;

  void loadMenuItems() override;
  // Requests of these clients wait through this window: it repaints, shows
  // progress with Cancel, and the other windows stay usable.
  void waitThroughWindow(THttpCli* plain, TSslHttpCli* tls);
  // Connects to another CouchDB connection (the copy's target) off the
  // user-interface thread, this window waiting; its requests then wait
  // through this window. With `databases`, the answer of "/_all_dbs" too.
  // False when cancelled or refused (the refusal shown).
  bool connectTarget(const std::string& description, std::unique_ptr<THttpCli>& plain,
                     std::unique_ptr<TSslHttpCli>& tls, std::string* databases = nullptr);

  // Fills the database list (nothing selected).
  void setDatabaseNames(const std::vector<std::string>& names);
  // The selected database's name; empty when none is selected.
  std::string databaseText() const;

  // Loads a grid: the next-page and last buttons continue the active page,
  // bRun refreshes the query page, anything else (or none) the data page.
  void cbCouchDBListChange(QObject* sender);

  // "Add New Attribute".
  void bAddNewAttrClick();
  // 0 "Cancel", 1 "Create".
  void popupNewAttrButtonClick(int index);

  // The document a loaded row was read as (nullptr for other rows).
  const nlohmann::ordered_json* documentOf(const GridModel& grid, const GridRow* row) const;

  // ---- Import, export and copy (TfrmCouchDBViewTransfer.cpp) ----------------
  // "Import Data From JSON File".
  void bLoadFromJsonClick();
  // "Export Data To JSON File": opens the export pop-up.
  void bSaveToJSONClick();
  // 0 "Cancel", 1 "Export".
  void popupSaveToJSONButtonClick(int index);
  // "Copy Data": prepares and shows the copy page.
  void bCopyClick();
  void cbTargetConnChange();
  void bStartCopyClick();
  void bCancelCopyClick();

  QToolButton *bSaveToJSON, *bLoadFromJson;
  TJsonExportPopup* popupSaveToJSON;  // "Export Database Data To JSON File"
  // The database the export pop-up was opened on (its attributes): Export
  // writes it, whatever database the window shows by then.
  std::string exportSource;
  QWidget* tsCopy;  // "Copy Database Data"
  QLabel* lSrcCopy;
  // The database the copy page was prepared on (its label and attributes):
  // Start copies from it, whatever database the window shows by then.
  std::string copySource;
  QComboBox *cbTargetConn, *cbTargetDB;
  QTreeWidget* tlCopy;  // "Document Attribute", "Copy?" (a check box)
  QToolButton *bStartCopy, *bCancelCopy;

  // ---- Database commands (TfrmCouchDBViewAdmin.cpp) ---------------------------
  void bCreateNewDBClick();
  // 0 "Cancel", 1 "Create".
  void popupCreateDBButtonClick(int index);
  void bDropCouchDBClick();
  void bClearCouchDBClick();
  void bCompactDBClick();
  // "View as JSON Document" and "Add as JSON document" (from an empty
  // object): the document edited in the viewer fills its grid row.
  void bJSONViewClick(GridModel& grid, bool emptyDocument);

  QToolButton *bCreateNewDB, *bDropCouchDB, *bClearCouchDB, *bCompactDB;
  QDialog* popupCreateDB;  // "Create New Database"
  QLineEdit* eDBName;
  QToolButton *bAddJSON, *bAddJSON1;
  QAction *actCreateDatabase, *actDropDatabase, *actCompactDatabase, *actClearDatabase, *actAddDocAttribute,
      *actExportToJson, *actImportFromJson;

  QComboBox* cbCouchDBList;
  QToolButton* bCopy;
  QLineEdit* eParam;
  QToolButton *bAddNewAttr, *bAddNewAttr1, *bAddNewAttr2;
  QDialog* popupNewAttr;
  QLineEdit* eNewAttrName;
  QAction* actRefreshDatabase;

 protected:
  QList<QAction*> windowCommands() override;
  bool targetSelected() const override;
  bool postChanges(GridModel& grid) override;
  void showDataSource(const nlohmann::ordered_json& dataSource) override;
  bool buildDataSource(std::string& description, std::string& error) override;
  void bRunClick() override;
  void gridLoaded(GridModel& grid) override;
  void addRowWithoutColumns(GridModel& grid) override;
  bool addSentUnanswered(const GridModel& grid, const GridRow* row) const override;
  bool writeSentUnanswered(const GridModel& grid, const GridRow* row) const override;
  void rowsRestored(GridModel& grid, const TRestoredRows& restored) override;
  void viewAsJson(GridModel& grid) override;
  QString reportTitle(const GridModel& grid) const override;
  std::unique_ptr<TGridJsonRules> jsonExportRules(const GridModel& grid) override;
  void closeConnection() override;

 private:
  friend void registerCouchDBWindow();
  void prepareLoad(TCouchDBViewLoader& loader, bool queryPage);
  void showHeaderCaption(const std::string& database);
  void buildTransferControls();
  void buildAdminControls();
  // Clear's and compact's first steps: a selected database that passes the
  // server check and is not being compacted (else the message, false).
  bool databaseIdle(const std::string& name, const char* runningMessage);

  TCouchDBViewLoader FViewDocs;
  TCouchDBViewLoader FQueryDocs;
  // The document an import left with its outcome unknown: the next import
  // of it sends it under the same id.
  TCouchImportUnknown FImportUnknown;
};

// Registers the "CouchDB" kind with the window dispatcher.
void registerCouchDBWindow();
