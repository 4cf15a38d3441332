#pragma once

// The "Create Collection" page of the MongoDB window: a collection name and
// the attribute rows of one sample document (rows of type "Collection" and
// "Nested Object" hold child rows to any depth), saved as the new
// collection's first document. Sits in the window's page tsNewCollection.

#include <QWidget>
#include <vector>

#include "workspaces/mongodb/core/MongoAdmin.h"

class QLineEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TfrmMongoDBView;

class TMongoCollectionDesigner : public QWidget {
  Q_OBJECT

 public:
  explicit TMongoCollectionDesigner(TfrmMongoDBView& window);

  void bCreateCollClick();  // opens the page
  void bAddAttrClick();
  void bNestedAttrClick();
  void bDelAttrClick();
  void bAttrUpClick();
  void bAttrDownClick();
  void bClearAttrClick();
  void bCreateCollectionClick();

  // The rows as the sample document's builder reads them.
  std::vector<TAttributeRow> attributeRows() const;

  QLineEdit* eNewCollection;
  QTreeWidget* tlNewCollection;
  QToolButton* bAddAttr;
  QToolButton* bNestedAttr;
  QToolButton* bDelAttr;
  QToolButton* bAttrUp;
  QToolButton* bAttrDown;
  QToolButton* bClearAttr;
  QToolButton* bCreateCollection;

 private:
  QTreeWidgetItem* newRow(QTreeWidgetItem* parent);
  TfrmMongoDBView& w_;
};
