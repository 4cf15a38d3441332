#pragma once

#include <QDialog>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/oracle/TOraSession.h"
#include "projects/core/OraToJSONWizard.h"

class GridView;
class QAction;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class TfrmMain;

// "Create Migration Project from Oracle Schema": picks an Oracle connection,
// a target connection, the tables (and views) to move with their child
// tables, and writes a project file that then opens in a project window.
// Modal, 890 by 541, its placement is not stored. The work is done by
// TOraToJSONTables; an Oracle error or a failed write reaches the main
// window's exception handler and leaves the window open.
class TfrmOraToJSON : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmOraToJSON(TfrmMain& frmMain);
  ~TfrmOraToJSON() override;

  // Fills cbOraConn and cbTargetConn (nothing chosen in either).
  void setConnections(const TWizardConnections& connections);
  // The parsed description of the chosen item; null when none is chosen.
  nlohmann::ordered_json oraConnection() const;
  nlohmann::ordered_json targetConnection() const;

  // Handlers.
  void cbOraConnChange();
  void bAddClick();
  void bRemoveClick();
  void bClearClick();
  void eProjectFileButtonClick();
  void bOKClick();

  TOraToJSONTables tables;

  QComboBox* cbOraConn = nullptr;
  QComboBox* cbTargetConn = nullptr;
  QLineEdit* eProjectFile = nullptr;
  QAction* eProjectFileButton = nullptr;  // the field's folder button
  QSpinBox* seLevel = nullptr;
  QListWidget* lbTables = nullptr;
  QPushButton* bAdd = nullptr;
  QPushButton* bRemove = nullptr;
  QPushButton* bClear = nullptr;
  GridView* tlMap = nullptr;
  QPushButton* bOK = nullptr;
  QPushButton* bCancel = nullptr;

 private:
  void failed();
  TOraSession::TWaiter oracleWaiter();

  TfrmMain* frmMain_;
  std::vector<TWizardConnection> sources_, targets_;
};

// The main window's wizard command: the window with the connection list's
// Oracle connections as sources and its MongoDB, CouchDB and Couchbase
// connections as targets, shown modally.
void runOraToJSONWizard(TfrmMain& frmMain);
// Installs runOraToJSONWizard as the main window's wizard (the program
// entry calls it).
void installOraToJSONWizard();
