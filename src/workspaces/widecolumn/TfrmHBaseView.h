#pragma once

// The HBase workspace window: browses the tables of one HBase Thrift server
// page by page through server-side scanners, on the workspace frame. The
// loading, the row mapping and the scanners are in HBaseViewCore.h.

#include <memory>
#include <string>

#include "access/bson/TextEncoding.h"
#include "workspaces/frame/TfrmWorkspace.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QListWidget;
class QSpinBox;
class QLabel;
class QLineEdit;

namespace apache::hadoop::hbase::thrift {
class HbaseClient;
}
namespace apache::thrift::transport {
class TTransport;
}
namespace hbase_view {
class THBaseGridLoader;
struct THBaseLostWrites;
}

class TfrmHBaseView : public TfrmWorkspace {
  Q_OBJECT

 public:
  // Creates the window over an open transport (the dispatcher's step).
  TfrmHBaseView(TfrmMain& frmMain, std::shared_ptr<apache::thrift::transport::TTransport> transport,
                const std::string& jsonConfig);
  ~TfrmHBaseView() override;

  // Fills the table list in the order given, none selected.
  void setTableNames(const std::vector<std::string>& names);

  // The loader: the sender chooses the mode and the page ("nextPage" for the
  // next-page buttons, "all" for the last-record buttons; the query page for
  // bRun, bNextPage1 and bLast1).
  void cbHBaseTablesChange(QObject* sender);
  // The current table, or empty.
  std::string currentTable() const;

  std::shared_ptr<apache::hadoop::hbase::thrift::HbaseClient> rawAPI;
  std::shared_ptr<apache::thrift::transport::TTransport> Transport;
  TTextEncoding encoding;
  QComboBox* cbHBaseTables;
  QLabel* lTable;
  QAction* actRefreshTable = nullptr;  // "Refresh Table"

  // Row editing: "Add column family attribute" on each page, and its pop-up
  // "Add New Column Attribute" with the family list and the name.
  QToolButton *bAddAttr, *bAddAttr1;
  QDialog* popupNewAttr;
  QComboBox* cbTabCols;  // "Column Family"
  QLineEdit* eNewAttrName;  // "Column Attribute Name"
  void bAddAttrClick(QObject* sender);
  // 0 "Cancel", 1 "Create".
  void popupNewAttrButtonClick(int index);

  // JSON files: the import of a file into the current table, and the
  // table's export through the pop-up "Export Table Data To JSON File".
  QToolButton *bSaveToJSON, *bLoadFromJson;
  QDialog* popupSaveToJSON;
  QSpinBox* neJSONRows;       // "Export Rows" (0 - Export All)
  QLineEdit* eJSONFile;       // "File", with its button
  QToolButton* bJSONFile;
  QListWidget* lbAttrList;    // "Export Only Columns", checkable entries
  QLineEdit* eAddAttr;        // "Add Column Attribute"
  QToolButton* bAddExpAttr;   // "Add attribute to list"
  QCheckBox* cbExportAllAttr; // "Export All Available Columns & Attributes"
  void bLoadFromJsonClick();
  void bSaveToJSONClick();
  void bAddExpAttrClick();
  // 0 "Cancel", 1 "Export".
  void popupSaveToJSONButtonClick(int index);

  // Table commands on the header's tool panel and in the Action menu, and
  // the "Create Table" page with its family list.
  QToolButton *bCreateNewTable, *bCompactTable, *bDropTable, *bTruncateTable;
  QAction *actCreateTable = nullptr, *actDropTable = nullptr, *actCompactTable = nullptr,
          *actTruncateTable = nullptr, *actExportJSON = nullptr, *actImportJSON = nullptr;
  QWidget* tsNewTable;
  QLineEdit* eTableName;   // "Table Name"
  QLineEdit* colName;      // "Name"
  QSpinBox* seMaxVersions; // "Max Versions"
  QComboBox* cbCompression;
  QCheckBox* cbInMemory;
  QSpinBox* seTimeToLive;
  QComboBox* cbBloomFilterType;
  QCheckBox* cbBlockCacheEnabled;
  GridModel* tlColsGrid;   // "Column Families List"
  GridView* tlCols;
  QToolButton *bDSAdd, *bDSDel, *bDSClear, *bCFApply, *bCFCancel;
  void bCreateNewTableClick();
  void bDSAddClick();
  void bDSDelClick();
  void bDSClearClick();
  void tlColsFocusedNodeChanged();
  void bCFApplyClick();
  void bCFCancelClick();
  void bDropTableClick();
  void bTruncateTableClick();
  void bCompactTableClick();

  void loadMenuItems() override;

  hbase_view::THBaseGridLoader& viewScanner() { return *FViewLoader; }
  hbase_view::THBaseGridLoader& queryScanner() { return *FQueryLoader; }

 protected:
  bool targetSelected() const override;
  bool postChanges(GridModel& grid) override;
  void changesPosted(GridModel& grid) override;
  void showDataSource(const nlohmann::ordered_json& dataSource) override;
  bool buildDataSource(std::string& description, std::string& error) override;
  void bRunClick() override;
  QList<QAction*> windowCommands() override;
  void closeConnection() override;
  void focusedRowChanged(GridModel& grid) override;
  bool addSentUnanswered(const GridModel& grid, const GridRow* row) const override;
  bool writeSentUnanswered(const GridModel& grid, const GridRow* row) const override;
  // Whether a cell of a grid's row can be typed into (hbaseCellEditable
  // with the writes whose answer never came).
  bool keyEditable(const GridModel& grid, const GridRow* row, int column) const;
  QString reportTitle(const GridModel& grid) const override;
  std::unique_ptr<TGridJsonRules> jsonExportRules(const GridModel& grid) override;
  nlohmann::ordered_json viewedRowDocument(const GridModel& grid, const GridRow& row) const override;

 private:
  void afterLoad(GridModel* grid);
  void buildJsonCommands();
  void buildDesignCommands();

  std::unique_ptr<hbase_view::THBaseGridLoader> FViewLoader;
  std::unique_ptr<hbase_view::THBaseGridLoader> FQueryLoader;
  // Writes whose answer never came, settled by the rows' next post.
  std::unique_ptr<hbase_view::THBaseLostWrites> FLostWrites;
};

// Registers the kind "HBase" with the window dispatcher.
void registerHBaseWindow();
