#pragma once

// The Cassandra window: one window per Cassandra connection on the workspace
// frame, with the keyspace and column-family pickers, the view page that
// browses one column family page by page with typed columns and editors by
// CQL type, and the picker mode that edits a project's data source
// ("keyspace", "columnfamily", "query").

#include <memory>
#include <string>
#include <vector>

#include "access/bson/TextEncoding.h"
#include "access/thrift/CassandraTypes.h"
#include "workspaces/frame/TJsonExportPopup.h"
#include "workspaces/frame/TfrmWorkspace.h"
#include "workspaces/widecolumn/core/CassandraQuery.h"
#include "workspaces/widecolumn/core/CassandraSchema.h"
#include "workspaces/widecolumn/core/CassandraView.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QLineEdit;
class QTabWidget;
class QTreeWidget;
class TCassandraConnection;

class TfrmCassView : public TfrmWorkspace {
  Q_OBJECT

 public:
  explicit TfrmCassView(TfrmMain& frmMain);
  ~TfrmCassView() override;

  // The dispatcher's steps: takes the connection and its description (text
  // encoding, read and write levels) and the server's keyspaces for the picker.
  void openConnection(std::unique_ptr<TCassandraConnection> connection, const std::string& description,
                      const std::vector<std::string>& keyspaces);

  std::unique_ptr<TCassandraConnection> clCasMain;
  TTextEncoding encoding = TTextEncoding::UTF8;
  TConsistencyLevel consLevelRead = cassandra::ConsistencyLevel::ONE;
  TConsistencyLevel consLevelWrite = cassandra::ConsistencyLevel::ONE;

  QComboBox* cbCasKeySpace;
  QComboBox* cbCasColFamily;
  QPlainTextEdit* mCQL;  // the frame's source editor

  // panelTools: the design and JSON commands (wired by their own windows).
  QToolButton *bCreateKeySpace, *bDropKeyspace, *bCreateCF, *bDropCF, *bAlterCF, *bTruncateCF;
  QToolButton *bSaveJSON, *bLoadJSON;

  // The window's own Action commands.
  QAction *actRefreshCF, *actCreateKeyspace, *actDropKeyspace, *actCreateCF, *actAlterCF, *actDropCF,
      *actTruncateCF, *actExportJSON, *actImportJSON;

  // The keyspace picker's change: the column families of the keyspace.
  void cbCasKeySpaceChange();
  // The view loader (sender decides the mode, see TfrmWorkspace::loadView);
  // false when the user kept the shown rows' unposted changes.
  bool cbCasColFamilyChange(QObject* sender);
  // The target of a statement, with the selected keyspace for an unqualified one.
  TCqlTarget parseCqlTarget(const std::string& cql) const;

  // The selected keyspace and column family (empty when none).
  std::string selectedKeyspace() const;
  std::string selectedColumnFamily() const;

  const TCassandraViewLoader& viewLoaderState() const { return FViewLoader; }
  const TCassandraQueryLoader& queryLoaderState() const { return FQueryLoader; }

  // The statement of the source editor: its selection, else its whole text.
  std::string editorStatement() const;

  // JSON import into the selected column family and its export to a file
  // (TfrmCassViewJson.cpp).
  void bLoadJSONClick();
  void bSaveJSONClick();
  // 0 "Cancel", 1 "Export".
  void popupSaveToJSONButtonClick(int index);
  TJsonExportPopup* popupSaveToJSON = nullptr;  // "Export Column Family Data To JSON File"

  // Keyspaces and column families (TfrmCassViewSchema.cpp).
  void bCreateKeySpaceClick();
  // 0 "Cancel", 1 "Create".
  void popupCreateKeyspaceButtonClick(int index);
  void bDropKeyspaceClick();
  void bDropCFClick();
  void bTruncateCFClick();
  // Column-family designs (TfrmCassViewDesign.cpp).
  void bCreateCFClick();
  void bAlterCFClick();
  void bCFApplyClick();
  void bCFCancelClick();
  void bDSAddClick();
  void bDSDelClick();
  void bDSClearClick();
  void bUpClick();
  void bDownClick();
  void cbColTypeChange();
  void lvCasDataFocusedNodeChanged();
  QWidget* tsColFamily = nullptr;  // "Manage Column Family"
  QLineEdit* eColFamilyName = nullptr;
  QToolButton *bCFApply = nullptr, *bCFCancel = nullptr;
  QTabWidget* pcColFamily = nullptr;
  QWidget *tsCFCols = nullptr, *tsCFOptions = nullptr;
  QLineEdit *eColName = nullptr, *mCollectionType = nullptr;
  QComboBox* cbColType = nullptr;
  QCheckBox* cbPrimaryKey = nullptr;
  QToolButton *bDSAdd = nullptr, *bDSDel = nullptr, *bDSClear = nullptr, *bUp = nullptr, *bDown = nullptr;
  QTreeWidget* lvCasData = nullptr;  // "Name", "Data Type", "Primary Key?"
  // The options: "comment", the numbers, "compaction", "compression".
  QLineEdit *optComment = nullptr, *optReadRepair = nullptr, *optDcLocalReadRepair = nullptr,
            *optGcGrace = nullptr, *optBloomFilter = nullptr, *optCompaction = nullptr, *optCompression = nullptr;
  QCheckBox* optReplicateOnWrite = nullptr;
  QComboBox* optCaching = nullptr;
  TCassandraDesign design;

  QDialog* popupCreateKeyspace = nullptr;  // "Create New Keyspace"
  QLineEdit *eKeyspaceName = nullptr, *eReplication = nullptr;
  QCheckBox* cbDurableWrites = nullptr;

 protected:
  QList<QAction*> windowCommands() override;
  bool targetSelected() const override;
  bool postChanges(GridModel& grid) override;
  void bRunClick() override;
  void showDataSource(const nlohmann::ordered_json& dataSource) override;
  bool buildDataSource(std::string& description, std::string& error) override;
  void focusedRowChanged(GridModel& grid) override;
  bool addSentUnanswered(const GridModel& grid, const GridRow* row) const override;
  bool writeSentUnanswered(const GridModel& grid, const GridRow* row) const override;
  void gridLoaded(GridModel& grid) override;
  void changesPosted(GridModel& grid) override;
  void closeConnection() override;
  std::unique_ptr<TGridJsonRules> jsonExportRules(const GridModel& grid) override;

 private:
  void guarded(const std::function<void()>& f);
  void setupCellEditors(GridView* view, GridModel* grid);
  void buildJsonCommands();
  void buildSchemaCommands();
  void buildDesignPage();
  void showDesignList(int focused);
  void openDesignPage();
  void runWriteCql(const std::string& statement);
  // Lets a schema command whose wait the user cancelled read the schema back
  // on a wait of its own (resumeServerWaits).
  std::function<void()> resumeWaits();
  // Whether the server lists the keyspace, or the keyspace's column family,
  // now (names as listed): the read back of a schema statement whose answer
  // did not come.
  bool keyspaceListed(const std::string& keyspace);
  bool columnFamilyListed(const std::string& keyspace, const std::string& columnFamily);
  // Reads the keyspaces and the selected keyspace's column families again,
  // keeping the selections that still exist.
  void refreshSchemaPickers();

  TCassandraViewLoader FViewLoader;
  TCassandraQueryLoader FQueryLoader;
  // Writes whose answer never came, settled by the rows' next post.
  TCassandraLostWrites FLostWrites;
};

// Registers the kind "Cassandra" with the window dispatcher.
void registerCassandraWindow();
