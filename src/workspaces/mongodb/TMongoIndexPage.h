#pragma once

// The "Collection Indexes" page of the MongoDB window: the secondary
// indexes of the selected collection in an editable name box, the keys of
// the named index (viewing) or of a new one (designing), and the commands
// that create and drop them. Sits in the window's page tsIndexes.

#include <QWidget>
#include <string>
#include <vector>

#include "workspaces/mongodb/core/MongoIndexes.h"

class QComboBox;
class QLabel;
class QToolButton;
class QTreeWidget;
class TfrmMongoDBView;

class TMongoIndexPage : public QWidget {
  Q_OBJECT

 public:
  explicit TMongoIndexPage(TfrmMongoDBView& window);

  void bIndexesClick();  // opens the page
  void cbCollIndChange();
  void bNewIndexClick();
  void bAddKeyClick();
  void bDelKeyClick();
  // The names of the collection's indexes as the server lists them now
  // (raises where they cannot be listed): the read back of an index command
  // whose answer did not come.
  std::vector<std::string> indexNames(const std::string& database, const std::string& collection);
  void bCreateIndexClick();
  void bDropIndexClick();
  void bDropAllIndClick();

  // The entries of the name box (name and key document text).
  std::vector<TMongoIndexEntry> entries() const;
  // The key names of the rows, in order.
  std::vector<std::string> keyRows() const;
  bool designing() const;

  // The collection whose indexes the page lists (set by opening it): they
  // are created and dropped there, whichever collection the window's boxes
  // show by then. lIndexColl names it.
  std::string listedDatabase;
  std::string listedCollection;
  QLabel* lIndexColl;
  QComboBox* cbCollInd;
  QTreeWidget* tlIndexKeyList;
  QToolButton* bNewIndex;
  QToolButton* bAddKey;
  QToolButton* bDelKey;
  QToolButton* bCreateIndex;
  QToolButton* bDropIndex;
  QToolButton* bDropAllInd;
  QStringList keyNames;  // the key column's drop-down

 private:
  void setDesigning(bool designing);
  bool listedNamed();
  TfrmMongoDBView& w_;
  bool designing_ = true;
};
