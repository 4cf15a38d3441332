#pragma once

// The database window of an Oracle connection: an SQL editor, a read-only
// result grid filled page by page, the grid's exports, the result-set export
// to a JSON file, saved query templates, the value panel for binary, picture
// and JSON cells, and the main "Action" menu entries of the window. Opened by
// the window dispatcher (kind "Oracle") with an open session, as a child of
// the main window or modally as the project editor's picker of an Oracle
// data source ({"query"}). The work itself is done by the routines of
// projects/core/OracleQuery.h.

#include <QPointer>
#include <exception>
#include <memory>
#include <string>

#include "platform/grid/GridModel.h"
#include "shell/core/TextFileForm.h"
#include "shell/forms/TfrmDBWindow.h"

class GridView;
class QAction;
class QCheckBox;
class QDialog;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QSpinBox;
class QStatusBar;
class QTabWidget;
class QTableWidget;
class QToolButton;
class TOraSession;
class TValuePanel;

class TfrmOracleView : public TfrmDBWindow {
  Q_OBJECT

 public:
  explicit TfrmOracleView(TfrmMain& frmMain);
  ~TfrmOracleView() override;

  // The connection; the window disconnects and frees it when it closes.
  std::unique_ptr<TOraSession> session;

  void loadMenuItems() override;
  void populateDataSource(const std::string& jsonDS) override;
  void activateQueryPage() override;

  // The editor's selected text, trimmed, when not blank, else its whole
  // text, trimmed; as typed (LF line breaks).
  std::string getQueryText() const;
  // The editor's text as typed (LF line breaks).
  std::string editorText() const;

  QTabWidget* pc;
  QWidget* tsQuery;
  QPlainTextEdit* mQuery;
  GridModel* tlQuery;
  GridView* tlQueryView;
  QSpinBox* seRowLimit;
  QCheckBox* cbColAutoWidth;
  QCheckBox* cbAutoRowHeight;
  QStatusBar* sbStatus;
  TValuePanel* panelBlob;
  QMenu* popExport;
  QToolButton* bRun;
  QToolButton* bQueryTempl;
  QToolButton* bSaveToJSON;
  // The templates pop-up "Query Templates": column 0 the text, column 1
  // (hidden) the mark "Selected"; buttons 0 "Cancel", 1 "Use", 2 "Delete",
  // 3 "Add".
  QDialog* popupQueryTempl;
  QTableWidget* tlQueryTempl;
  // The result-set export pop-up "Export Collection Data To JSON File".
  QDialog* popupSaveToJSON;
  QLineEdit* eJSONFile;
  QSpinBox* neJSONRows;
  QListWidget* lbAttrList;
  // The "Action" menu entries, in order.
  QList<QAction*> actionItems;

  QString statusText() const;

 public slots:
  // The run in a mode; fromRunButton also selects the query page.
  void bRunClick(GridPageMode mode = GridPageMode::Refresh, bool fromRunButton = true);
  void bFirstClick();
  void bPrevPageClick();
  void bNextPageClick();
  void bLastClick();
  void copySelectedClick();
  void copyAllClick();
  void viewAsJsonClick();
  void exportJsonClick();
  void bLoadQueryClick();
  void bSaveQueryClick();
  // "Add query text to templates" and "Query templates".
  void bAddTemplClick();
  void bQueryTemplClick();
  void popupQueryTemplButtonClick(int index);
  // "Export SQL result set to JSON file": prepares and opens the pop-up.
  void bSaveToJSONClick();
  void popupSaveToJSONButtonClick(int index);

 protected:
  void closeEvent(QCloseEvent* event) override;  // FormClose
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setStatus(const std::string& text);
  void focusRow(int index);
  void loadTemplates();
  void saveTemplates();
  void addTemplateRow(const QString& text, bool selected);
  void markTemplate(int row);
  void templatesClosed();
  void updateSelectionStatus();
  // A cancelled wait's error, saying also that the window takes new
  // requests only once the server has answered, while the session waits.
  std::exception_ptr withBusyNote(std::exception_ptr failure) const;

  bool FTemplatesOpen = false;
  // The text of the query whose rows the grid shows; its pages are read by
  // it alone.
  std::string FRowsQuery;
  // The form "Save Query" writes the query editor in: that of the file
  // "Load Query" read, else UTF-8 with CR LF.
  TTextFileForm FQueryFileForm{QStringConverter::Utf8, false, true};
};

// Registers the window as the dispatcher's kind "Oracle": the factory opens
// the description's session (showing its error when there is none) and
// gives it to a new window.
void registerOracleWindow();
