/*
 * Lets the user name a new collection and describe one sample document as a tree of attribute
 * rows, then creates the collection with that document. The tree widget is the only store of the
 * rows: the toolbar slots edit it in place around its current item, and attributeRows reads it out
 * when the collection is created. Creation goes through four gates in order: a check against the
 * names in the window's box, the user's consent, a check against the server's own list, and the
 * command itself. The window's collection box and current page change only after all four have
 * passed.
 */
#include "workspaces/mongodb/TMongoCollectionDesigner.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <stdexcept>

#include "access/bson/DocumentConversions.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoDB.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/ServerWait.h"
#include "workspaces/mongodb/MongoAdminPages.h"
#include "workspaces/mongodb/TfrmMongoDBView.h"
#include "workspaces/mongodb/core/MongoAdmin.h"
#include "workspaces/mongodb/core/MongoWindowRules.h"

using forms_detail::WaitCursor;
using namespace mongo_admin_detail;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The name column refuses a blank name; the type column is a fixed list.
class AttributeDelegate : public QStyledItemDelegate {
 public:
  // The two pointers do different jobs: `parent` owns the delegate, while `owner` is only the
  // widget that the error dialog is shown over.
  AttributeDelegate(QWidget* owner, QObject* parent) : QStyledItemDelegate(parent), owner_(owner) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Only column 1 gets the list of types. The two methods below tell the editors apart by their
    // class, not by the column, so a combo box used for another column would be handled as a type
    // list too.
    if (index.column() != 1) return QStyledItemDelegate::createEditor(parent, option, index);
    auto* box = new QComboBox(parent);
    for (const std::string& type : mongoAttributeTypes()) box->addItem(q(type));
    return box;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
      // The box is not editable, so a text missing from the list changes nothing and the first
      // type stays selected.
      box->setCurrentText(index.data().toString());
      return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
      model->setData(index, box->currentText());
      return;
    }
    auto* edit = qobject_cast<QLineEdit*>(editor);
    // Trimming serves the test alone: a name of nothing but spaces is refused, while any other
    // name is stored as typed, with its outer spaces.
    if (edit && edit->text().trimmed().isEmpty()) {
      messageError("Attribute name is not provided.", owner_);
      return;  // the name stays as it was
    }
    QStyledItemDelegate::setModelData(editor, model, index);
  }

 private:
  QWidget* owner_;
};


// Copies `count` sibling items and everything below them into `rows`, in the order shown. The
// `child` callback lets one walk serve both levels: top-level items come from the tree, deeper
// ones from their parent item. Rows a and b, with c nested in b, give two entries, a without
// children and b holding c. Child rows are read whatever the type of their parent.
void collectRows(int count, const std::function<QTreeWidgetItem*(int)>& child, std::vector<TAttributeRow>& rows) {
  for (int i = 0; i < count; ++i) {
    const QTreeWidgetItem* item = child(i);
    TAttributeRow row;
    const QString name = item->text(0);
    // An empty cell leaves row.name as TAttributeRow initialises it, instead of assigning an empty
    // text.
    if (!name.isEmpty()) row.name = name.toStdString();
    row.type = item->text(1).toStdString();
    // The children must be collected before the push below, which moves the row away.
    collectRows(item->childCount(), [item](int k) { return item->child(k); }, row.children);
    rows.push_back(std::move(row));
  }
}

}  // namespace

// Reads tsNewCollection and bCreateColl from the window, so the window must have created its own
// widgets before it builds this page. The window is kept by reference and has to outlive the page.
TMongoCollectionDesigner::TMongoCollectionDesigner(TfrmMongoDBView& window) : w_(window) {
  setObjectName("mongoCollectionDesigner");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QHBoxLayout;
  bar->addWidget(new QLabel("Collection Name", this));
  eNewCollection = new QLineEdit(this);
  eNewCollection->setObjectName("eNewCollection");
  bar->addWidget(eNewCollection, 1);
  bAddAttr = pageTool(this, bar, QStyle::SP_FileDialogNewFolder, "bAddAttr", "Add new attribute");
  bNestedAttr = pageTool(this, bar, QStyle::SP_FileDialogDetailedView, "bNestedAttr", "Add nested attribute");
  bDelAttr = pageTool(this, bar, QStyle::SP_TrashIcon, "bDelAttr", "Remove attribute");
  bAttrUp = pageTool(this, bar, QStyle::SP_ArrowUp, "bAttrUp", "Move selected attribute up");
  bAttrDown = pageTool(this, bar, QStyle::SP_ArrowDown, "bAttrDown", "Move selected attribute down");
  bClearAttr = pageTool(this, bar, QStyle::SP_DialogResetButton, "bClearAttr", "Clear all attributes");
  bCreateCollection = pageTool(this, bar, QStyle::SP_DialogSaveButton, "bCreateCollection", "Create collection");
  v->addLayout(bar);
  tlNewCollection = new QTreeWidget(this);
  tlNewCollection->setObjectName("tlNewCollection");
  tlNewCollection->setHeaderLabels({"Attribute Name", "Data Type"});
  tlNewCollection->setRootIsDecorated(false);
  // The tree is the delegate's parent and frees it, since setItemDelegate does not take ownership.
  // The window goes in as the place for the delegate's error dialog.
  tlNewCollection->setItemDelegate(new AttributeDelegate(&w_, tlNewCollection));
  tlNewCollection->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                   QAbstractItemView::SelectedClicked);
  v->addWidget(tlNewCollection, 1);
  fillToolPage(w_.tsNewCollection, this);

  connect(bAddAttr, &QToolButton::clicked, this, &TMongoCollectionDesigner::bAddAttrClick);
  connect(bNestedAttr, &QToolButton::clicked, this, &TMongoCollectionDesigner::bNestedAttrClick);
  connect(bDelAttr, &QToolButton::clicked, this, &TMongoCollectionDesigner::bDelAttrClick);
  connect(bAttrUp, &QToolButton::clicked, this, &TMongoCollectionDesigner::bAttrUpClick);
  connect(bAttrDown, &QToolButton::clicked, this, &TMongoCollectionDesigner::bAttrDownClick);
  connect(bClearAttr, &QToolButton::clicked, this, &TMongoCollectionDesigner::bClearAttrClick);
  connect(bCreateCollection, &QToolButton::clicked, this, &TMongoCollectionDesigner::bCreateCollectionClick);
  w_.bCreateColl->setToolTip("Create new collection.");
  connect(w_.bCreateColl, &QPushButton::clicked, this, &TMongoCollectionDesigner::bCreateCollClick);
  // The menu action clicks the button instead of calling the slot, so a disabled button blocks the
  // action as well. A window without such an action is left with the button alone.
  if (QAction* a = windowAction(w_, "Create Collection"))
    connect(a, &QAction::triggered, w_.bCreateColl, &QPushButton::click);
}

// Each opening starts a new form: the name and all rows of an earlier visit are dropped without a
// question, unlike in bClearAttrClick.
void TMongoCollectionDesigner::bCreateCollClick() {
  w_.showToolPage(w_.tsNewCollection);
  eNewCollection->clear();
  tlNewCollection->clear();
  eNewCollection->setFocus();
}

// Appends a row of type "String" under `parent`, or at the top level when `parent` is null, and
// makes it the current row. The toolbar slots work from the current row, so a second "Add new
// attribute" puts its row beside this one.
QTreeWidgetItem* TMongoCollectionDesigner::newRow(QTreeWidgetItem* parent) {
  auto* item = new QTreeWidgetItem({QString(), "String"});
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  if (parent) {
    parent->addChild(item);
    // A parent that is folded would hide the new row, so it is opened first.
    parent->setExpanded(true);
  } else {
    tlNewCollection->addTopLevelItem(item);
  }
  // The number is the sibling count with this row included, which is why the name is set after the
  // insertion: the first top-level row becomes NewAttr1, and a row added to a parent with three
  // children becomes NewAttr4.
  item->setText(0, "NewAttr" + QString::number(parent ? parent->childCount() : tlNewCollection->topLevelItemCount()));
  tlNewCollection->setCurrentItem(item, 1);
  tlNewCollection->scrollToItem(item);
  return item;
}

void TMongoCollectionDesigner::bAddAttrClick() {
  QTreeWidgetItem* focused = tlNewCollection->currentItem();
  // The new row becomes a sibling of the current one. A current row at the top level has no parent
  // item, so it leads to the same null, and the same top-level insertion, as having no current
  // row.
  newRow(focused ? focused->parent() : nullptr);
}

void TMongoCollectionDesigner::bNestedAttrClick() {
  QTreeWidgetItem* focused = tlNewCollection->currentItem();
  if (!focused) return;
  const QString type = focused->text(1);
  // Only these two types may receive child rows. The comparison uses the text shown in the type
  // column, so it has to match the names that mongoAttributeTypes supplies.
  if (type != "Collection" && type != "Nested Object") return;
  newRow(focused);
}

// Deleting an item takes it out of the tree together with its child rows. Without a current row
// this deletes a null pointer, which does nothing.
void TMongoCollectionDesigner::bDelAttrClick() { delete tlNewCollection->currentItem(); }

namespace {

// Moves a row among its siblings to the given place, with its child rows
// and their unfolding.
void moveRow(QTreeWidget* tree, QTreeWidgetItem* item, int to) {
  QTreeWidgetItem* parent = item->parent();
  const int from = parent ? parent->indexOfChild(item) : tree->indexOfTopLevelItem(item);
  // Whether an item is unfolded is kept by the view, not by the item, and is lost when the item is
  // taken out. The state of the whole subtree is therefore noted before the move and put back
  // after it.
  std::vector<std::pair<QTreeWidgetItem*, bool>> expanded;
  std::function<void(QTreeWidgetItem*)> remember = [&](QTreeWidgetItem* i) {
    expanded.emplace_back(i, i->isExpanded());
    for (int k = 0; k < i->childCount(); ++k) remember(i->child(k));
  };
  remember(item);
  if (parent) {
    // The row is taken out before it is inserted, so `to` counts places in the list without it.
    // Moving b from 1 to 2 in a, b, c leaves a, c, and inserting at 2 gives a, c, b.
    parent->insertChild(to, parent->takeChild(from));
  } else {
    tree->insertTopLevelItem(to, tree->takeTopLevelItem(from));
  }
  for (auto& [i, open] : expanded) i->setExpanded(open);
  // Taking the row out moves the current item elsewhere. Setting it back lets repeated clicks on
  // up or down keep moving the same row.
  tree->setCurrentItem(item);
}

// Returns the row's place among its siblings and writes their number to `count`, for nested and
// top-level rows alike.
int siblingIndex(QTreeWidget* tree, QTreeWidgetItem* item, int& count) {
  QTreeWidgetItem* parent = item->parent();
  count = parent ? parent->childCount() : tree->topLevelItemCount();
  return parent ? parent->indexOfChild(item) : tree->indexOfTopLevelItem(item);
}

}  // namespace

void TMongoCollectionDesigner::bAttrUpClick() {
  QTreeWidgetItem* focused = tlNewCollection->currentItem();
  if (!focused) return;
  int count = 0;
  const int at = siblingIndex(tlNewCollection, focused, count);
  if (at > 0) moveRow(tlNewCollection, focused, at - 1);
}

void TMongoCollectionDesigner::bAttrDownClick() {
  QTreeWidgetItem* focused = tlNewCollection->currentItem();
  if (!focused) return;
  int count = 0;
  const int at = siblingIndex(tlNewCollection, focused, count);
  // With three siblings the last row is at 2, and 2 + 1 < 3 fails, so it stays where it is.
  if (at + 1 < count) moveRow(tlNewCollection, focused, at + 1);
}

void TMongoCollectionDesigner::bClearAttrClick() {
  if (tlNewCollection->topLevelItemCount() == 0) return;
  if (showMessage(TMessageKind::Question, "Are you sure?", &w_)) tlNewCollection->clear();
}

std::vector<TAttributeRow> TMongoCollectionDesigner::attributeRows() const {
  std::vector<TAttributeRow> rows;
  collectRows(tlNewCollection->topLevelItemCount(),
              [this](int i) { return tlNewCollection->topLevelItem(i); }, rows);
  return rows;
}

void TMongoCollectionDesigner::bCreateCollectionClick() {
  const std::string database = selectedDatabase(w_);
  // Trimmed once here, so the checks, the command and the new entry in the box all use the same
  // name.
  const std::string collection = detail::trimText(eNewCollection->text().toStdString());
  // These names come from the window's box and need no request, so a known duplicate is refused
  // before the user is asked anything.
  std::vector<std::string> existing;
  for (int i = 0; i < w_.cbMongoCollection->count(); ++i)
    existing.push_back(w_.cbMongoCollection->itemText(i).toStdString());
  if (std::string refusal = mongoCreateCollectionRefusal(database, collection, existing); !refusal.empty()) {
    messageError(q(refusal), &w_);
    return;
  }
  if (!showMessage(TMessageKind::Question, "Are you sure to create collection?", &w_)) return;
  std::string error;
  {
    WaitCursor hourglass;
    // The box lists the collections as they were when it was filled: the
    // server's own list, read now, tells whether another client has made
    // the collection since. Its sample document is not saved into that
    // collection as into a new one, and a lost answer's read back below
    // finds only what this command made.
    TMongoCollectionList listed;
    try {
      listed = listMongoCollections(*w_.MongoDb, w_.jsonConnection, database, w_.compatible30);
    } catch (const std::exception& e) {
      listed.error = e.what();  // a connection that could not be made again
    }
    // A failed listing goes into the same check as the names, so one call decides both cases. The
    // block ends here to take the hourglass away before any dialog opens.
    error = mongoListedCollectionRefusal(database, collection, listed.names, listed.error);
  }
  if (!error.empty()) {
    messageError(q(error), &w_);
    return;
  }
  {
    WaitCursor hourglass;
    const IBSONObject sample = buildSampleDocument(attributeRows(), mongoLocalNow());
    // The second function answers whether the command took effect, here that the name is now
    // listed. It throws when the list cannot be read, because an incomplete list would otherwise
    // count as "not created".
    error = settleMongoAdminCommand(
        [&] { return createMongoCollection(*w_.MongoDb->getDB(database), collection, sample); },
        [&] {
          const TMongoCollectionList listed =
              listMongoCollections(*w_.MongoDb, w_.jsonConnection, database, w_.compatible30);
          if (!listed.error.empty()) throw std::runtime_error(listed.error);
          return std::find(listed.names.begin(), listed.names.end(), collection) != listed.names.end();
        },
        "the collection " + database + "." + collection, "created",
        // After a Cancel the read back waits on the server again.
        [this] { resumeServerWaits(&w_); });
  }
  if (!error.empty()) {
    messageError(q(error), &w_);
    return;
  }
  showMessage(TMessageKind::Information, "Collection has been successfully created.", &w_);
  w_.pc->setCurrentWidget(w_.tsView);
  // The entry is appended, so the last index is the new collection. The change handler is then
  // called directly to bring the window in line with the selection.
  w_.cbMongoCollection->addItem(q(collection));
  w_.cbMongoCollection->setCurrentIndex(w_.cbMongoCollection->count() - 1);
  w_.cbMongoCollectionChange(w_.cbMongoCollection);
}
