#pragma once

// The MongoDB window's JSON export and import and its grid exports: the
// collection export pop-up, the import into the selected collection, the
// grid's JSON export and "As New Collection" (also for the JSON value
// editor's grid), and the entries of the export menu that hand a grid to the
// shared grid commands (text, Excel, HTML, XML, PDF, printing, clipboard).
// A child of the window; the work is done by MongoJsonTransfer.

#include <QObject>
#include <memory>
#include <string>

class GridModel;
class QCheckBox;
class QDialog;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QToolButton;
class TfrmMongoDBView;

class TMongoJsonCommands : public QObject {
  Q_OBJECT

 public:
  explicit TMongoJsonCommands(TfrmMongoDBView& window);

  // Opens the collection export pop-up for the database and collection
  // selected now; Export writes that collection whatever the boxes show by
  // then.
  void bSaveToJSONClick();
  void eJSONFileButtonClick();
  void bAddExpAttrClick();
  void popupSaveToJSONButtonClick(int index);  // 0 Cancel, 1 Export
  void bLoadFromJsonClick();
  // The grid's rows to a JSON file; `editorGrid` is the JSON value editor's
  // grid when the editor asks (then "_id" is left out without a question).
  void JSON1Click(const GridModel* editorGrid = nullptr);
  // Opens the pop-up for the database selected and the rows the active grid
  // shows now: a copy of them, which Save writes whatever the window shows
  // by then.
  void AsNewCollection1Click();
  // Saves the rows taken when the pop-up opened (or the editor's grid, into
  // the database selected now: the editor is modal) into the collection
  // named in eSaveAsColl; false when a check refused it.
  bool popSaveAsNewCollButtonClick(int index, const GridModel* editorGrid = nullptr);

  QDialog* popupSaveToJSON;
  QLineEdit* eJSONFile;
  QSpinBox* neJSONRows;
  QCheckBox* cbExportAllAttr;
  QListWidget* lbAttrList;
  QLineEdit* eAddAttr;
  QToolButton* bAddExpAttr;
  QDialog* popSaveAsNewColl;
  QLineEdit* eSaveAsColl;

 private:
  const GridModel& activeGrid() const;
  TfrmMongoDBView& w_;
  // What the collection export pop-up was opened for.
  std::string exportDatabase_, exportCollection_;
  // What the save-as-collection pop-up was opened for.
  std::string saveAsDatabase_;
  std::shared_ptr<const GridModel> saveAsRows_;
};
