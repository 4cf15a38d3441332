#pragma once

// The window of one Couchbase cluster on the workspace frame: the bucket
// list, the bucket's data port and SASL password, the "View Data" grid (the
// default map function) and the "Query Data" grid (the user's map function
// and view parameters), both read through views page by page. The loads
// live in workspaces/couch/core (CouchbaseViewLoad); the window wires them
// to its controls. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "workspaces/couch/core/CouchbaseAdmin.h"
#include "workspaces/couch/core/CouchbasePosting.h"
#include "workspaces/couch/core/CouchbaseViewLoad.h"
#include "workspaces/frame/TfrmWorkspace.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDialog;
class QListWidget;
class QSpinBox;
class QToolButton;
class QTreeWidget;
class QLabel;
class QLineEdit;
class TSslHttpCli;
class TcpSocket;
struct TDBWindowOpening;
class THttpCli;

class TfrmCouchBaseView : public TfrmWorkspace {
  Q_OBJECT

 public:
  explicit TfrmCouchBaseView(TfrmMain& frmMain);
  ~TfrmCouchBaseView() override;

  // ---- Connection state ------------------------------------------------------
  std::unique_ptr<THttpCli> cli;        // "protocol" "http"
  std::unique_ptr<TSslHttpCli> cliSsl;  // otherwise; exactly one of the two is set
  std::string URL;                      // administration port
  std::string restURL;                  // view port
  std::string bucketHost;               // host of every data port
  int bucketPort = 0;                   // data port of the selected bucket, 0 until a load found it
  std::string& jsonConnection = jsonConfig;
  std::unique_ptr<TcpSocket> cliTCP;    // memcached text protocol (posting)

  // Takes the connector's client and addresses.
  void setConnection(std::unique_ptr<THttpCli> plain, std::unique_ptr<TSslHttpCli> tls, const std::string& adminUrl,
                     const std::string& viewUrl, const std::string& host);
  // Fills cbCouchBaseList from GET "/pools/default/buckets" (reply order,
  // nothing selected).
  void loadBucketList();
  // Fills cbCouchBaseList from the answer of that request.
  void showBucketList(const std::string& answer);
  // Requests of these clients wait through this window: it repaints, shows
  // progress with Cancel, and the other windows stay usable.
  void waitThroughWindow(THttpCli* plain, TSslHttpCli* tls);
  // Connects to another Couchbase connection (the copy's target) off the
  // user-interface thread, this window waiting; its requests then wait
  // through this window, on the administration port. With `buckets`, the
  // answer of "/pools/default/buckets" too. False when cancelled or refused
  // (the refusal shown).
  bool connectTarget(const std::string& description, std::unique_ptr<THttpCli>& plain,
                     std::unique_ptr<TSslHttpCli>& tls, std::string* buckets = nullptr);
  // The same for the exchanges of a write connection to a data port.
  TCouchbaseWriter::TWaiter writerWaiter();

  // ---- Controls ----------------------------------------------------------------
  QLabel* lBucket;
  QComboBox* cbCouchBaseList;
  QLabel* lSASLPwd;
  QLineEdit* eSASLPwd;  // "Bucket SASL Password", masked
  QLabel* lParam;
  QLineEdit* eParam;  // "Query Parameters", under the query editor
  QAction* actRefreshBucket;  // "Refresh Bucket"

  // The loads (OnChange of the bucket list, Refresh, Execute, "Refresh
  // Bucket"; the paging buttons go through the frame).
  void cbCouchBaseListChange(QObject* sender);

  // ---- Import, export and copy (CouchbaseWindowTransfer.cpp) -----------------
  QToolButton* bSaveToJSON;    // "Export Data To JSON File"
  QToolButton* bLoadFromJson;  // "Import Data From JSON File"
  QToolButton* bCopy;          // "Copy Data"
  QDialog* popupSaveToJSON;    // "Export Bucket Data To JSON File"
  QSpinBox* neJSONRows;        // documents to export, 0 for all
  QLineEdit* eJSONFile;
  QListWidget* lbAttrList;     // checkable attribute names
  QLineEdit* eAddAttr;
  QToolButton* bAddExpAttr;
  QCheckBox* cbExportAllAttr;
  // The bucket the export pop-up was opened on and its data port: Export
  // writes that bucket, whatever bucket the window shows by then.
  std::string exportSource;
  int exportSourcePort = 0;
  QWidget* tsCopy;             // "Copy Bucket Data"
  QLabel* lSrcCopy;
  // The bucket the copy page was prepared on (its label and attributes) and
  // its data port: Start copies from it, whatever bucket the window shows
  // by then.
  std::string copySource;
  int copySourcePort = 0;
  QComboBox* cbTargetConn;     // item data: the connection description
  QComboBox* cbTargetBucket;
  QLineEdit* eTargetBucketPwd;
  QToolButton* bStartCopy;
  QToolButton* bCancelCopy;
  QTreeWidget* tlCopy;         // "Document Attribute", "Copy?" (checked: "Y")

  // ---- Bucket administration and attributes (CouchbaseWindowAdmin.cpp) -------
  QToolButton* bCreateNewBucket;  // "Create Bucket"
  QToolButton* bDropBucket;       // "Drop Bucket"
  QToolButton* bClearBucket;      // "Flush Bucket"
  QToolButton* bCompactDB;        // "Compact Bucket"
  QToolButton* bAddNewAttr2;      // "Add Doc Attribute"
  QToolButton* bAddNewAttr;       // view page
  QToolButton* bAddNewAttr1;      // query page
  QWidget* tsNewBucket;           // "Create Bucket"
  QLineEdit* vgNewBucketName;
  QComboBox* vgNewBucketType;     // "Couchbase", "Memcached"
  QComboBox* vgNewBucketAuthType; // "None", "Sasl"
  QLineEdit* vgNewBucketPwd1;
  QLineEdit* vgNewBucketPwd2;
  QCheckBox* vgNewBucketFlushEnabled;
  QSpinBox* vgNewBucketProxyPort;
  QLineEdit* vgNewBucketRAM;
  QCheckBox* vgNewBucketReplicaInd;
  QSpinBox* vgNewBucketReplicaNum;
  QSpinBox* vgNewBucketThreadsNum;
  QToolButton* bCFApply;          // "Create collection"
  QToolButton* bCFCancel;
  QDialog* popupNewAttr;          // "Add New Attribute"
  QLineEdit* eNewAttrName;
  QAction *actCreateBucket, *actDropBucket, *actCompactBucket, *actFlushBucket, *actAddDocAttribute,
      *actExportJSON, *actImportJSON;

  void bCreateNewBucketClick();
  void vgNewBucketAuthTypeEditPropertiesChange();
  void bCFApplyClick();
  // The error of a bucket command sent by `send` (empty: done); one whose
  // answer did not come is settled by reading the bucket back.
  std::string bucketCommandError(TBucketCommand command, const std::string& bucket,
                                 const std::function<std::string()>& send);
  void bCFCancelClick();
  void bDropBucketClick();
  void bClearBucketClick();
  void bCompactDBClick();
  void bAddNewAttrClick();
  // 1 "Create"; any other index closes the pop-up.
  void popupNewAttrButtonClick(int index);

  void bLoadFromJsonClick();
  void bSaveToJSONClick();
  void bAddExpAttrClick();
  // 1 "Export"; any other index closes the pop-up.
  void popupSaveToJSONButtonClick(int index);
  void bCopyClick();
  void cbTargetConnChange();
  void bStartCopyClick();
  void bCancelCopyClick();

 protected:
  QList<QAction*> windowCommands() override;
  void loadMenuItems() override;
  bool targetSelected() const override;
  bool postChanges(GridModel& grid) override;
  void showDataSource(const nlohmann::ordered_json& dataSource) override;
  bool buildDataSource(std::string& description, std::string& error) override;
  void closeConnection() override;
  void bRunClick() override;

 private:
  void wireLoader(TCouchbaseViewLoader& loader, bool queryGrid);
  // The stored values of keys of the bucket, read by key through its data
  // port `port` (with the SASL password on port 11211); the keys not read,
  // with why.
  TCouchbaseViewLoader::TStoredValues readStoredValues(const std::string& bucket, int port,
                                                       const std::string& password,
                                                       const std::vector<std::string>& keys);
  void buildTransferControls();
  void buildAdminControls();
  void addRowWithoutColumns(GridModel& grid) override;
  bool addSentUnanswered(const GridModel& grid, const GridRow* row) const override;
  bool writeSentUnanswered(const GridModel& grid, const GridRow* row) const override;
  void rowsRestored(GridModel& grid, const TRestoredRows& restored) override;
  void viewAsJson(GridModel& grid) override;
  QString reportTitle(const GridModel& grid) const override;
  std::unique_ptr<TGridJsonRules> jsonExportRules(const GridModel& grid) override;

 public:
  QToolButton* bAddJSON;   // view page: "Add as JSON document"
  QToolButton* bAddJSON1;  // query page
  // "View/Modify JSON Document": the focused row, or an empty document for
  // the "Add as JSON document" buttons; OK writes it into the grid.
  void bJSONViewClick(GridModel& grid, bool emptyDocument);

 private:
  std::string bucketName() const;
  // The data port of the bucket shown, as a load of its rows found it: a
  // further page of a grid's rows read from another bucket (the one they
  // came from) finds that bucket's port, which is not the shown one's.
  int shownBucketPort() const;
  std::string queryMapFunction() const;

  TCouchbaseConnection FConnection;
  // The SASL password the box held when the running load began (the load
  // empties the box): its reads by key of a bucket on port 11211 log in
  // with it.
  std::string FLoadPassword;
  TCouchbaseViewLoader FViewLoader{FConnection, false};
  TCouchbaseViewLoader FQueryLoader{FConnection, true};
};

// Opens the window of a Couchbase connection (the dispatcher's factory).
TfrmDBWindow* openCouchbaseWindow(TDBWindowOpening& opening);
// Registers the kind "Couchbase" with the dispatcher.
void registerCouchbaseWindowKind();
