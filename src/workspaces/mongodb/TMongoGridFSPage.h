#pragma once

// The "GridFS" page of the MongoDB window: the files stored in the selected
// database, listed a page (the fetch limit) at a time and searched by name,
// with upload, open, save and delete. Sits in the window's page tsGridFS.

#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TfrmMongoDBView;

class TMongoGridFSPage : public QWidget {
  Q_OBJECT

 public:
  explicit TMongoGridFSPage(TfrmMongoDBView& window);

  // Fresh lists the window's chosen database; Again the one listed, afresh.
  enum class Trigger { Fresh, Again, NextPage, Last };

  void bGridFSClick();  // opens the page
  // False when the user cancelled it: the page is as it was.
  bool bGridFSRefreshClick(Trigger trigger = Trigger::Fresh);
  void bFindFileClick();
  void bClearFilterClick();
  void bFirstFileClick();
  void bPrevFileClick();
  void bNextFileClick();
  void bLastFileClick();
  void bAddFileClick();
  void bOpenFileClick();
  void bSaveFileClick();
  void bDelFileClick();

  // The file choices; tests replace them. The upload's answers the chosen
  // files (none when cancelled); the save's the chosen path for the
  // proposed name (empty when cancelled).
  std::function<QStringList()> chooseUploadFiles;
  std::function<QString(const QString& proposed)> chooseSavePath;

  QTreeWidget* tlGridFS;  // File Name, File Size, Upload Date, Open File, OID (hidden)
  int skipCount = 0;      // the list's Tag: files passed over by the current listing
  // The database the rows shown were listed from (set by a fresh listing):
  // their further pages are read from it, files are uploaded to it, and
  // its files are opened, saved and deleted there, whichever database the
  // window shows by then. lGridFSDatabase names it.
  std::string listedDatabase;
  QLabel* lGridFSDatabase;
  QLineEdit* eSearchGridFSFile;
  QPushButton* bSaveFile;
  QPushButton* bOpenFile;
  QPushButton* bAddFile;
  QPushButton* bDelFile;
  QPushButton* bFindFile;
  QToolButton* bFirstFile;
  QToolButton* bPrevFile;
  QToolButton* bNextFile;
  QToolButton* bLastFile;
  QPushButton* bClearFilter;
  QPushButton* bGridFSRefresh;

 private:
  bool databaseSelected();
  void focusRow(int row);
  int rowsInView() const;
  TfrmMongoDBView& w_;
};
