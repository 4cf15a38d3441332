#pragma once

// The "Collection Indexes" page of the MongoDB window: the secondary
// indexes of the selected collection in an editable name box, the keys of
// the named index (viewing) or of a new one (designing), and the commands
// that create and drop them. Sits in the window's page tsIndexes.

#include <QWidget>
#include <vector>

#include "workspaces/mongodb/core/MongoIndexes.h"

class QComboBox;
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
  void bCreateIndexClick();
  void bDropIndexClick();
  void bDropAllIndClick();

  // The entries of the name box (name and key document text).
  std::vector<TMongoIndexEntry> entries() const;
  // The key names of the rows, in order.
  std::vector<std::string> keyRows() const;
  bool designing() const;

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
  TfrmMongoDBView& w_;
  bool designing_ = true;
};
