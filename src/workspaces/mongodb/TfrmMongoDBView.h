#pragma once

// The window of one MongoDB connection: its databases and collections, the
// document grid ("View Data") and the query grid ("Query Data"), paged by the
// "Fetch Document Limit". A child of the main window, or modally the editor
// of a project's MongoDB data source (picker mode: jsonDataSource not empty).
//
// The logic lives in workspaces/mongodb/core (rendering, loading, paging,
// filter query, catalog, data-source description); the window wires it to
// its controls. Main thread only.

#include <memory>
#include <string>

#include "access/bson/BSONObject.h"
#include "access/mongo/MongoDBCursor.h"
#include "platform/grid/GridModel.h"
#include "shell/core/TextFileForm.h"
#include "shell/forms/JsonEditorParent.h"
#include "shell/forms/TfrmDBWindow.h"
#include "workspaces/mongodb/core/MongoDocumentGrid.h"
#include "workspaces/mongodb/core/MongoQueryText.h"

class GridView;
class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QCompleter;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QToolButton;
class TMongo;
class TValuePanel;
class TMongoUsersPage;

class TfrmMongoDBView : public TfrmDBWindow, public IJsonEditorParent {
  Q_OBJECT

 public:
  explicit TfrmMongoDBView(TfrmMain& frmMain);
  ~TfrmMongoDBView() override;

  // ---- Fields ----
  std::unique_ptr<TMongo> MongoDb;  // handed over by the dispatcher, freed on close
  std::string jsonConnection;       // the connection description
  std::string mongoDBVersion;       // "Unknown" when unreadable; empty before the first database change
  bool compatible30 = false;
  bool versionChecked = false;

  // ---- TfrmDBWindow ----
  void loadMenuItems() override;
  void populateDataSource(const std::string& jsonDS) override;
  void activateQueryPage() override;
  bool hasUnpostedChanges() const override;

  // ---- IJsonEditorParent (TMongoJsonCommands.cpp): the JSON export and
  // "As New Collection" on the value editor's grid ----
  void JSON1Click(TfrmJSON& sender) override;
  bool popSaveAsNewCollButtonClick(TfrmJSON& sender, const std::string& collectionName, int buttonIndex) override;

  // ---- Handlers ----
  void FormActivate();
  // Lists the chosen database's collections; false when the user cancelled
  // a wait of it (the command that chose the database ends there).
  bool cbMongoDBChange();
  // The load of both grids; the sender decides mode and grid (bNextPage(1):
  // next page, bLast(1): all, bRun: the query grid afresh, anything else:
  // the document grid afresh).
  void cbMongoCollectionChange(QObject* sender);
  void bFirstClick();
  void bPrevPageClick();
  void bNextPageClick();
  void bLastClick();
  void bCancelCreateClick();  // "Close page" of the tool pages
  void panelHeaderStartCollapsePanel();
  void panelHeaderEndCollapsePanel();
  void cbAutoRowHeightClick();
  void cbColAutoWidthClick();

  // Opens one of the five tool pages: the other four are hidden, except
  // when the page is "Create Collection".
  void showToolPage(QWidget* page);

  // The query runner of the "Query Data" page: a JSON query through the
  // client, SQL through the conversion and again, anything else through the
  // user's shell. Called by the load between its preparation and finishing.
  void runQuery(GridModel* grid, GridPageMode mode);
  // Set by runQuery when the shell could not run the text (no shell, a
  // shell that did not start or left no output).
  bool FShellRunFailed = false;
  // The form "Save Query" writes the query editor in: that of the file
  // "Load Query" read, else UTF-8 with CR LF.
  TTextFileForm FQueryFileForm{QStringConverter::Utf8, false, true};
  // The query text as typed (typedText): the selection when there is one,
  // else the whole text.
  std::string queryEditorText() const;

  // ---- Query editor ----
  void bSQLConvertClick();  // Tag: 1 after a conversion replaced the text
  void bRunClick();
  void bFormatClick();
  void bLoadQueryClick();
  void bSaveQueryClick();
  // Templates (the list is kept in `queryTemplates`; the popup shows it).
  void bQueryTemplClick();
  void bAddTemplClick();
  void popupQueryTemplButtonClick(int index);  // 0 Cancel, 1 Use, 2 Delete, 3 Add
  void popupQueryTemplClose();
  void tlQueryTemplDblClick();
  void tlQueryTemplFocusedNodeChanged();
  // Database commands.
  void bDbCmdClick();
  void bFindCmdClick();
  void bUseCmdClick();
  // Completion: the list for the word at the caret, shown over the editor;
  // the picked entry as inserted.
  QStringList mQueryGetAutoCompletionList();
  void mQueryInsertAutoCompletionEntry(const QString& entry);

  // ---- Editing the document grids (TfrmMongoDBViewEditing.cpp) ----
  // Every command works on the grid of the active page.
  void bAddRowClick();
  void bDelRowClick();
  void bClearDataClick();
  void bUndoChangesClick();
  void bPostChangesClick();
  // Whether the grid's (and `also`'s) unposted changes may be dropped: true
  // without any, else the user's answer to mongoUnpostedChangesQuestion.
  bool mayDropChanges(const GridModel* grid, const GridModel* also = nullptr);
  // A cell edit of a grid changed a row.
  void tlViewEditValueChanged(GridModel* grid, GridRow* row);
  // The status bar's selection text; the editor style of the focused cell.
  void tlViewFocusedColumnChanged(GridModel* grid);
  // The JSON document view; with bAddJSON or bAddJSON1 an empty document.
  void bJSONViewClick(QObject* sender);
  // "Add New Attribute": opens the popup below the button; its buttons
  // 0 "Cancel", 1 "Create".
  void bAddNewAttrClick(QWidget* button);
  void popupNewAttrButtonClick(int index);
  // The grid filter of the data page.
  void bFilterCollClick();
  void bAddFilterClick();
  void bDelFilterClick();
  void bApplyFilterClick();
  void bClearFilter1Click();

  QToolButton* bClearData;
  QToolButton* bAddNewAttr;
  QToolButton* bAddJSON;
  QToolButton* bAddRec1;
  QToolButton* bDelRec1;
  QToolButton* bClearData1;
  QToolButton* bAddNewAttr1;
  QToolButton* bJSONView1;
  QToolButton* bAddJSON1;
  QWidget* popupNewAttr;
  QLineEdit* eNewAttrName;
  QWidget* popupFilter;  // "Collection Filter"
  QComboBox* cbFilterAttr;
  QComboBox* cbFilterOper;
  QLineEdit* eFilterValue;
  QPushButton* bAddFilter;
  QPushButton* bDelFilter;
  QPushButton* bClearFilter1;
  GridView* tlFilterView;

  // ---- Users and roles (TMongoUsersPage) ----
  // Shows "Manage Users && Roles" and refreshes its users and roles.
  void bManageUsersClick();
  TMongoUsersPage* usersPage = nullptr;

  // ---- Components ----
  QWidget* panelHeader;
  QLabel* lHeader;
  QToolButton* bExpandHeader;
  QWidget* panelTop;
  QWidget* panelTools;
  QComboBox* cbMongoDB;
  QComboBox* cbMongoCollection;
  QDoubleSpinBox* seRowLimit;
  QPushButton* bRefresh;
  QPushButton* bManageUsers;
  QPushButton* bGridFS;
  QPushButton* bCollInfo;
  QPushButton* bDBInfo;
  QPushButton* bCreateNewDB;
  QPushButton* bDropMongoDB;
  QPushButton* bDropCollection;
  QPushButton* bCreateColl;
  QPushButton* bClearCollection;
  QPushButton* bSaveToJSON;
  QPushButton* bExportGrid;
  QPushButton* bLoadFromJson;
  QPushButton* bCopy;
  QPushButton* bIndexes;
  QCheckBox* cbAutoRowHeight;
  QCheckBox* cbColAutoWidth;

  QTabWidget* pc;
  QWidget* tsView;
  QWidget* tsQuery;
  QWidget* tsNewCollection;
  QWidget* tsIndexes;
  QWidget* tsCopy;
  QWidget* tsGridFS;
  QWidget* tsUsers;
  QWidget* tsEdits;

  QWidget* pViewHeader;  // the document grid's editing tool bar
  QToolButton* bAddRow;
  QToolButton* bDeleteRow;
  QToolButton* bPostChanges;
  QToolButton* bUndoChanges;
  QToolButton* bFirst;
  QToolButton* bPrevPage;
  QToolButton* bNextPage;
  QToolButton* bLast;
  QToolButton* bCopySelected;
  QToolButton* bPrint;
  QToolButton* bExport;
  QToolButton* bJSONView;
  QToolButton* bFilterColl;  // "Find"
  QToolButton* bApplyFilter;
  QLabel* lFilterStatus;  // "Filter Active"
  GridModel* gridView;    // the document grid's rows
  GridView* tlView;

  QWidget* pSQLTop;
  QWidget* pQueryHeader;  // the query grid's editing tool bar
  QToolButton* bRun;
  QToolButton* bSQLConvert;
  QToolButton* bSaveQuery;
  QToolButton* bLoadQuery;
  QToolButton* bFormat;
  QToolButton* bAddTempl;
  QToolButton* bQueryTempl;
  QToolButton* bDbCmd;
  QWidget* popupQueryTempl;
  QTreeWidget* tlQueryTempl;
  TQueryTemplateList queryTemplates;
  QWidget* popupDbCmd;
  QLineEdit* eFindCmd;
  QPushButton* bFindCmd;
  QTreeWidget* tlDbCmd;
  QPushButton* bUseCmd;
  QCompleter* queryCompleter = nullptr;
  QToolButton* bPostChanges1;
  QToolButton* bUndoChanges1;
  QToolButton* bFirst1;
  QToolButton* bPrevPage1;
  QToolButton* bNextPage1;
  QToolButton* bLast1;
  QPlainTextEdit* mQuery;
  GridModel* gridQuery;
  GridView* tlQuery;
  QPlainTextEdit* mOutput;

  GridModel* tlFilter;  // the grid filter's rows: attribute, operator, value
  TValuePanel* panelBlob;
  QMenu* popExport;
  QStatusBar* sbStatus;
  QLabel* lStatus;  // the status bar's first panel

  // The Action menu's commands, in menu order.
  QList<QAction*> actionCommands;
  QAction* actRefreshCollection;

  // What the loads of each grid keep between pages.
  TMongoGridPaging viewPaging;
  TMongoGridPaging queryPaging;

 protected:
  void closeEvent(QCloseEvent* event) override;                // FormClose
  bool eventFilter(QObject* watched, QEvent* event) override;  // FormKeyDown: F8, F9

 private:
  void FormCreate();
  void buildHeader(QWidget* parent);
  void buildViewPage();
  void buildQueryPage();
  void buildToolPages();
  void buildActions();
  void buildEditing();  // TfrmMongoDBViewEditing.cpp
  void buildUsersPage();
  bool collectionSelected();
  QWidget* activeEditBar() const;
  void setPostUndoEnabled(GridModel* grid, bool enabled);
  void buildQueryPopups();
  void fillTemplateList(int focus);
  QWidget* toolPage(const QString& caption);
  GridView* documentGrid(QWidget* parent, const char* name, GridModel*& grid);
  bool viewActive() const;
  GridView* activeGridView() const;
  void setHeader(const std::string& database, const std::string& collection);
  void hideToolTabs(bool alsoGridFSAndUsers);
  void clearGrid(GridModel* grid);
  void loadCursor(GridModel* grid, const IMongoDBCursor& cursor, GridPageMode mode, TMongoGridPaging& paging,
                  const IBSONObject& fieldList);
  void browseCollection(GridModel* grid, GridPageMode mode);
  std::string serverCaption() const;
  std::string currentDatabase() const;
  std::string currentCollection() const;
  int rowsInView(GridView* view) const;
  // The database and collection whose documents the grids show, given back
  // to their boxes when the user keeps unposted changes.
  QString shownDatabase_;
  QString shownCollection_;
};
