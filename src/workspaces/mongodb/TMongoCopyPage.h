#pragma once

// The "Copy Collection Data" page of the MongoDB window: copies every
// document of the selected collection into a collection of any MongoDB
// connection of the connection list, leaving out the attributes unchecked in
// "Copy?". Sits in the window's page tsCopy.

#include <QWidget>
#include <string>

class QComboBox;
class QLabel;
class QToolButton;
class QTreeWidget;
class TfrmMongoDBView;

class TMongoCopyPage : public QWidget {
  Q_OBJECT

 public:
  explicit TMongoCopyPage(TfrmMongoDBView& window);

  void bCopyClick();  // opens the page
  void cbTargetConnChange();
  void cbTargetDBChange();
  void bStartCopyClick();

  // The collection the page was opened on (named in lSrcCopy): its
  // documents are copied, whichever collection the window's boxes show by
  // the start.
  std::string listedDatabase;
  std::string listedCollection;
  QLabel* lSrcCopy;
  QComboBox* cbTargetConn;  // entries carry the connection description
  QComboBox* cbTargetDB;
  QComboBox* cbTargetCollection;
  QToolButton* bStartCopy;
  QTreeWidget* tlCopy;  // "Document Attribute", "Copy?"

 private:
  TfrmMongoDBView& w_;
};
