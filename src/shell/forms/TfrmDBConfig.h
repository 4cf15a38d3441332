#pragma once

// The connection dialog "Configure Database": one page per database kind, each
// with a help box and the rows of that kind's connection settings. OK checks
// the active page and builds its connection description into jsonConnection.
//
// Typical use by a caller:
//     auto text = TfrmDBConfig::configureConnection(this);             // new
//     auto text = TfrmDBConfig::configureConnection(this, stored);     // edit
// Both give the new description on OK and nothing on Cancel.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QString>

#include "shell/core/ConnectionDescription.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTabBar;
class QTextBrowser;

class TfrmDBConfig : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmDBConfig(QWidget* parent = nullptr);
  ~TfrmDBConfig() override;

  // Opens the dialog modally and returns the new description on OK. With no
  // description (or a blank one) it configures a new connection: every kind's
  // rows at their defaults, Cassandra levels "ONE" and "ANY", the Oracle page
  // active. With a description it edits it on its kind's page. Returns nothing
  // on Cancel, and without showing anything when the text is no JSON object
  // or names no known kind.
  static std::optional<std::string> configureConnection(QWidget* parent,
                                                        const std::string& description = {});

  // The description built by OK.
  std::string jsonConnection;

  // Makes the description's kind page active with its tab visible and fills
  // its rows; a key the description lacks leaves its row empty (a port row at
  // its default). False, with nothing changed, when the text is no JSON object
  // or names no known kind.
  bool loadConnection(const std::string& description);

  // Presets of a new connection: all tabs visible, the Cassandra encoding
  // "Default", read level "ONE", write level "ANY", the HBase encoding
  // "Default"; then the edition's tabs, with the Oracle page active.
  void presetNewConnection();

  // Rows of one kind's page, read or written as description keys. Writing
  // sets only the page named by settings.dbtype; keys not given are emptied.
  ConnectionSettings pageSettings(const std::string& kind) const;
  void setPageSettings(const ConnectionSettings& settings);

  // Pages and tab headers by kind. Hiding a tab header never changes the
  // active page.
  std::string activeKind() const;
  void setActiveKind(const std::string& kind);
  bool isKindTabVisible(const std::string& kind) const;
  void setKindTabVisible(const std::string& kind, bool visible);
  void setAllKindTabsVisible(bool visible);

  // Shows only the tab headers of the kinds this edition offers (Oracle and
  // Couchbase) and the active page's own; the active page stays as it is.
  // Run whenever the dialog shows.
  void loadAllowedDataSourceTypes();

  // Fills the help boxes from "<folder>/mongodb.html" ... "<folder>/oracle.html";
  // a missing file is named inside its box.
  void loadHelpTexts(const QString& folder);
  // The Help folder beside the program.
  static QString programHelpFolder();

  // Where validation messages go; by default an error message box. Tests set
  // their own so that nothing modal ever opens.
  void setMessageHandler(std::function<void(const QString&)> handler);

  // OK: validates the active page; on success stores its description in
  // jsonConnection and closes with Accepted, else shows the message and stays.
  void bOKClick();

  // The pager and its pages, in the order of connectionKinds().
  QTabBar* tabDBConfig = nullptr;
  QStackedWidget* pcDBConfig = nullptr;
  QWidget* tsMongoDB = nullptr;
  QWidget* tsCassandra = nullptr;
  QWidget* tsHBase = nullptr;
  QWidget* tsCouchDB = nullptr;
  QWidget* tsCouchbase = nullptr;
  QWidget* tsOracle = nullptr;

  // Help boxes.
  QTextBrowser* mMongoDB = nullptr;
  QTextBrowser* mCass = nullptr;
  QTextBrowser* mHBase = nullptr;
  QTextBrowser* mCouchDB = nullptr;
  QTextBrowser* mCouchBase = nullptr;
  QTextBrowser* mOracle = nullptr;

  // Rows.
  QLineEdit* vgMongoDBHost = nullptr;
  QSpinBox* vgMongoDBPort = nullptr;
  QLineEdit* vgMongoDBName = nullptr;
  QLineEdit* vgMongoDBUser = nullptr;
  QLineEdit* vgMongoDBPwd = nullptr;
  QComboBox* vgMongoDBAuthMech = nullptr;
  QLineEdit* vgMongoDBAuthDB = nullptr;

  QLineEdit* vgCassHost = nullptr;
  QSpinBox* vgCassPort = nullptr;
  QLineEdit* vgCassUser = nullptr;
  QLineEdit* vgCassPwd = nullptr;
  QComboBox* vgCassEncoding = nullptr;
  QComboBox* vgCassReadLevel = nullptr;
  QComboBox* vgCassWriteLevel = nullptr;

  QLineEdit* vgHBaseHost = nullptr;
  QSpinBox* vgHBasePort = nullptr;
  QSpinBox* vgHBaseInfoPort = nullptr;
  QComboBox* vgHBaseEncoding = nullptr;

  QLineEdit* vgCouchDBHost = nullptr;
  QSpinBox* vgCouchDBPort = nullptr;
  QComboBox* vgCouchDBProt = nullptr;
  QLineEdit* vgCouchDBUser = nullptr;
  QLineEdit* vgCouchDBPwd = nullptr;
  QComboBox* vgCouchDBProxyAuthType = nullptr;
  QLineEdit* vgCouchDBProxyHost = nullptr;
  QSpinBox* vgCouchDBProxyPort = nullptr;
  QLineEdit* vgCouchDBProxyUser = nullptr;
  QLineEdit* vgCouchDBProxyPwd = nullptr;

  QLineEdit* vgCouchbaseHost = nullptr;
  QSpinBox* vgCouchbasePort = nullptr;
  QSpinBox* vgCouchbaseRestPort = nullptr;
  QComboBox* vgCouchbaseProt = nullptr;
  QLineEdit* vgCouchbaseUser = nullptr;
  QLineEdit* vgCouchbasePwd = nullptr;
  QComboBox* vgCouchbaseProxyAuthType = nullptr;
  QLineEdit* vgCouchbaseProxyHost = nullptr;
  QSpinBox* vgCouchbaseProxyPort = nullptr;
  QLineEdit* vgCouchbaseProxyUser = nullptr;
  QLineEdit* vgCouchbaseProxyPwd = nullptr;

  QLineEdit* vgOracleUser = nullptr;
  QLineEdit* vgOraclePwd = nullptr;
  QLineEdit* vgOracleDB = nullptr;

  QPushButton* bOK = nullptr;
  QPushButton* bCancel = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;  // FormShow
  bool eventFilter(QObject* watched, QEvent* event) override;

 public:
  void done(int result) override;  // FormClose: saves the placement

 private:
  struct Row {
    std::string key;
    QWidget* editor;
  };
  void FormCreate();
  void buildPages();
  int kindIndex(const std::string& kind) const;
  void syncTabBar();
  // Gives the focus to the first row of the active page.
  void focusFirstField();
  void tabClicked(int index);
  void showMessage(const QString& text);

  std::map<std::string, std::vector<Row>> rows_;
  std::function<void(const QString&)> messageHandler_;
};
