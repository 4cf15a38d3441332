#pragma once

// The header commands of the MongoDB window that change or describe a
// database or collection: create and drop a database, drop and clear a
// collection, and the statistics pop-ups of both. A child of the window.

#include <QObject>
#include <functional>

class QDialog;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class TfrmMongoDBView;

class TMongoDatabaseCommands : public QObject {
  Q_OBJECT

 public:
  explicit TMongoDatabaseCommands(TfrmMongoDBView& window);

  void bCreateNewDBClick();
  void popupCreateDBButtonClick(int index);  // 0 Cancel, 1 Create
  void bDropMongoDBClick();
  void bDropCollectionClick();
  void bClearCollectionClick();
  void bCollInfoClick();
  void bDBInfoClick();

  QDialog* popupCreateDB;
  QLineEdit* eDBName;
  QDialog* popupCollInfo;
  QTreeWidget* tlCollInfo;
  QDialog* popupDBInfo;
  QTreeWidget* tlDBInfo;

 private:
  // Lets the window wait on the server again before a read back that
  // settles a command's outcome (resumeServerWaits).
  std::function<void()> resumeWaits() const;
  TfrmMongoDBView& w_;
};
