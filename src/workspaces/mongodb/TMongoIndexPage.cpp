/*
 * Lets the user look at a collection's indexes, design a new one, and create or drop them on the
 * server. Opening the page lists the indexes into the name box, each entry holding the index name
 * as its text and the key document as its item data, so that looking at one needs no further
 * server call. Each change of the name then decides between viewing, with fixed key rows, and
 * designing, with editable ones. The commands work on the collection remembered at opening, can be
 * checked by listing the indexes again, and afterwards update the box themselves instead of
 * reloading it.
 */
#include "workspaces/mongodb/TMongoIndexPage.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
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
#include "workspaces/mongodb/core/MongoQueryText.h"

using forms_detail::WaitCursor;
using namespace mongo_admin_detail;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Key names: a drop-down of the first document's attribute names that also
// takes free text; a blank name is refused.
class KeyNameDelegate : public QStyledItemDelegate {
 public:
  // The page is the parent and so the owner: a view does not take ownership of its delegate. This
  // also keeps page_ valid for as long as the delegate lives.
  KeyNameDelegate(TMongoIndexPage* page, QWidget* owner) : QStyledItemDelegate(page), page_(page), owner_(owner) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    // Read each time an editor opens, so the choices are those of the collection the page was last
    // opened for.
    box->addItems(page_->keyNames);
    return box;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    // The cast holds because createEditor makes nothing but a QComboBox. Setting the edit text,
    // not an index, also shows a name that is not among the choices.
    static_cast<QComboBox*>(editor)->setEditText(index.data().toString());
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    const QString text = static_cast<QComboBox*>(editor)->currentText();
    // Returning before setData leaves the row's former text in place, so a newly added row stays
    // blank. Trimming serves the test only: " age " is stored with its spaces.
    if (text.trimmed().isEmpty()) {
      messageError("Key value is not specified.", owner_);
      return;
    }
    model->setData(index, text);
  }

 private:
  TMongoIndexPage* page_;
  QWidget* owner_;
};


}  // namespace

TMongoIndexPage::TMongoIndexPage(TfrmMongoDBView& window) : w_(window) {
  setObjectName("mongoIndexPage");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  lIndexColl = new QLabel(this);
  lIndexColl->setObjectName("lIndexColl");
  v->addWidget(lIndexColl);
  auto* bar = new QHBoxLayout;
  bar->addWidget(new QLabel("Index Name", this));
  cbCollInd = new QComboBox(this);
  cbCollInd->setObjectName("cbCollInd");
  cbCollInd->setEditable(true);
  // Without this, Enter would add the typed name as an entry without a key document, and entries()
  // would report it as an index.
  cbCollInd->setInsertPolicy(QComboBox::NoInsert);
  cbCollInd->setMinimumWidth(200);
  bar->addWidget(cbCollInd, 1);
  bNewIndex = pageTool(this, bar, QStyle::SP_FileDialogNewFolder, "bNewIndex", "New index");
  bAddKey = pageTool(this, bar, QStyle::SP_FileDialogDetailedView, "bAddKey", "Add index key");
  bDelKey = pageTool(this, bar, QStyle::SP_TrashIcon, "bDelKey", "Delete index key");
  bCreateIndex = pageTool(this, bar, QStyle::SP_DialogSaveButton, "bCreateIndex", "Create index");
  bDropIndex = pageTool(this, bar, QStyle::SP_DialogDiscardButton, "bDropIndex", "Drop index");
  bDropAllInd = pageTool(this, bar, QStyle::SP_DialogResetButton, "bDropAllInd", "Drop all collection indexes");
  v->addLayout(bar);
  tlIndexKeyList = new QTreeWidget(this);
  tlIndexKeyList->setObjectName("tlIndexKeyList");
  tlIndexKeyList->setHeaderLabels({"Key Name"});
  tlIndexKeyList->setRootIsDecorated(false);
  tlIndexKeyList->setItemDelegate(new KeyNameDelegate(this, &w_));
  v->addWidget(tlIndexKeyList, 1);
  fillToolPage(w_.tsIndexes, this);

  // editTextChanged covers typing and changes made by code; activated also fires when the user
  // picks the entry that is already current, where the text does not change.
  connect(cbCollInd, &QComboBox::editTextChanged, this, [this] { cbCollIndChange(); });
  connect(cbCollInd, qOverload<int>(&QComboBox::activated), this, [this] { cbCollIndChange(); });
  connect(bNewIndex, &QToolButton::clicked, this, &TMongoIndexPage::bNewIndexClick);
  connect(bAddKey, &QToolButton::clicked, this, &TMongoIndexPage::bAddKeyClick);
  connect(bDelKey, &QToolButton::clicked, this, &TMongoIndexPage::bDelKeyClick);
  connect(bCreateIndex, &QToolButton::clicked, this, &TMongoIndexPage::bCreateIndexClick);
  connect(bDropIndex, &QToolButton::clicked, this, &TMongoIndexPage::bDropIndexClick);
  connect(bDropAllInd, &QToolButton::clicked, this, &TMongoIndexPage::bDropAllIndClick);
  w_.bIndexes->setToolTip("Manage collection indices");
  connect(w_.bIndexes, &QPushButton::clicked, this, &TMongoIndexPage::bIndexesClick);
  // The menu entry clicks the button, so both take one path, and a disabled button makes the menu
  // entry do nothing as well.
  if (QAction* a = windowAction(w_, "Collection Indexes"))
    connect(a, &QAction::triggered, w_.bIndexes, &QPushButton::click);
}

std::vector<TMongoIndexEntry> TMongoIndexPage::entries() const {
  std::vector<TMongoIndexEntry> list;
  for (int i = 0; i < cbCollInd->count(); ++i)
    list.push_back({cbCollInd->itemText(i).toStdString(), cbCollInd->itemData(i).toString().toStdString()});
  return list;
}

// Rows are handed over as they stand, blank ones included; buildMongoIndexKey gets them in this
// order.
std::vector<std::string> TMongoIndexPage::keyRows() const {
  std::vector<std::string> rows;
  for (int i = 0; i < tlIndexKeyList->topLevelItemCount(); ++i)
    rows.push_back(tlIndexKeyList->topLevelItem(i)->text(0).toStdString());
  return rows;
}

bool TMongoIndexPage::designing() const { return designing_; }

// Switches between designing a new index and viewing a listed one. New index and the drop buttons
// are left alone, as they apply in both states.
void TMongoIndexPage::setDesigning(bool designing) {
  designing_ = designing;
  for (QToolButton* b : {bAddKey, bDelKey, bCreateIndex}) b->setEnabled(designing);
  tlIndexKeyList->setEditTriggers(designing ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                                  QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked
                                            : QAbstractItemView::NoEditTriggers);
}

void TMongoIndexPage::bIndexesClick() {
  if (!databaseAndCollectionNamed(w_)) return;
  const std::string database = selectedDatabase(w_);
  const std::string collection = selectedCollection(w_);
  // Remembered before the server is asked. If the listing fails, the page already names this
  // collection, but its name box is empty.
  listedDatabase = database;
  listedCollection = collection;
  lIndexColl->setText(q("Collection :: " + database + "." + collection));
  // Clearing and filling the box would otherwise run cbCollIndChange at every step. The block
  // lasts to the end of the method, which is why the last line calls it directly.
  const QSignalBlocker block(cbCollInd);
  cbCollInd->clear();
  std::optional<std::vector<TMongoIndexEntry>> list;
  std::string error;
  try {
    WaitCursor hourglass;
    list = listMongoIndexes(*w_.MongoDb, w_.jsonConnection, database, collection, w_.compatible30, error);
    // The drop-down names are replaced only once the indexes have come. Should reading the first
    // document raise, keyNames stays empty and the box is not filled.
    if (list) {
      keyNames.clear();
      for (const std::string& name : mongoFirstDocumentNames(*w_.MongoDb->getDB(database), collection))
        keyNames << q(name);
    }
  } catch (const std::exception& e) {
    messageError(q(e.what()), &w_);
    return;
  }
  if (!list) {
    messageError(q(error), &w_);
    return;
  }
  for (const TMongoIndexEntry& e : *list) cbCollInd->addItem(q(e.name), q(e.keyJson));
  w_.showToolPage(w_.tsIndexes);
  tlIndexKeyList->clear();
  cbCollInd->setFocus();
  // The name is blanked first, so nothing is carried over from the collection shown before; with
  // no indexes it stays blank, otherwise the first one is shown.
  cbCollInd->setCurrentIndex(-1);
  cbCollInd->setEditText(QString());
  if (cbCollInd->count() > 0) cbCollInd->setCurrentIndex(0);
  cbCollIndChange();
}

// Runs at every change of the name and rebuilds the key rows from the box's own entries. It
// assumes designing and turns to viewing only if mongoIndexKeyRows gives rows for the name. As the
// rows are emptied each time, keys entered for a new index last only until its name is changed.
void TMongoIndexPage::cbCollIndChange() {
  tlIndexKeyList->clear();
  setDesigning(true);
  const std::optional<std::vector<std::string>> rows =
      mongoIndexKeyRows(entries(), cbCollInd->currentText().toStdString());
  if (!rows) return;
  for (const std::string& name : *rows) new QTreeWidgetItem(tlIndexKeyList, {q(name)});
  setDesigning(false);
}

void TMongoIndexPage::bNewIndexClick() {
  cbCollInd->setCurrentIndex(-1);
  cbCollInd->setEditText(QString());
  // Done here as well because a box that is already blank sends no editTextChanged, and rows left
  // from before would stay.
  tlIndexKeyList->clear();
  setDesigning(true);
}

void TMongoIndexPage::bAddKeyClick() {
  if (cbCollInd->currentText().trimmed().isEmpty()) {
    messageError("Please specify index name.", &w_);
    return;
  }
  auto* item = new QTreeWidgetItem(tlIndexKeyList, {QString()});
  // Tree items are not editable by default, so the edit triggers alone would open no editor. The
  // rows made in cbCollIndChange go without this flag.
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  // With the row current and the list focused, the user can start typing the key name at once,
  // since AnyKeyPressed opens the editor.
  tlIndexKeyList->setCurrentItem(item);
  tlIndexKeyList->setFocus();
}

// Deleting an item takes it out of the tree; with no current row the pointer is null and nothing
// happens.
void TMongoIndexPage::bDelKeyClick() { delete tlIndexKeyList->currentItem(); }

std::vector<std::string> TMongoIndexPage::indexNames(const std::string& database,
                                                     const std::string& collection) {
  std::string errorText;
  const auto listed =
      listMongoIndexes(*w_.MongoDb, w_.jsonConnection, database, collection, w_.compatible30, errorText);
  // Raising matters here: an empty list would look to the drop commands' checks as if the indexes
  // were gone.
  if (!listed) throw std::runtime_error(errorText.empty() ? "The indexes could not be listed." : errorText);
  std::vector<std::string> names;
  for (const TMongoIndexEntry& e : *listed) names.push_back(e.name);
  return names;
}

// Both names are blank until the page has been opened. The drop commands ask this first; creating
// leaves the check to buildMongoIndexKey, which is given the names.
bool TMongoIndexPage::listedNamed() {
  if (detail::trimText(listedDatabase).empty()) {
    messageError("MongoDB database name is not specified.", &w_);
    return false;
  }
  if (detail::trimText(listedCollection).empty()) {
    messageError("Collection name is not specified.", &w_);
    return false;
  }
  return true;
}

void TMongoIndexPage::bCreateIndexClick() {
  // Copies, so that the command, its check and the messages keep to one collection even if the
  // fields change in between.
  const std::string database = listedDatabase;
  const std::string collection = listedCollection;
  const std::string name = detail::trimText(cbCollInd->currentText().toStdString());
  IBSONObject key;
  if (std::string refusal = buildMongoIndexKey(database, collection, name, keyRows(), key); !refusal.empty()) {
    messageError(q(refusal), &w_);
    return;
  }
  std::string error;
  {
    WaitCursor hourglass;
    // The first function sends the command; the second tells from the server's list whether it
    // took effect, going by the index name alone and not by its keys.
    error = settleMongoAdminCommand(
        [&] { return createMongoIndex(*w_.MongoDb->getDB(database), collection, key, name); },
        [&] {
          const std::vector<std::string> names = indexNames(database, collection);
          return std::find(names.begin(), names.end(), name) != names.end();
        },
        "the index " + name, "created", [this] { resumeServerWaits(&w_); });
  }
  if (!error.empty()) {
    messageError(q(error), &w_);
    return;
  }
  {
    // Adding and selecting the entry would each run cbCollIndChange; it is called once afterwards
    // instead, finds the new entry and shows the index as a listed one.
    const QSignalBlocker block(cbCollInd);
    cbCollInd->addItem(q(name), q(key->AsJson()));
    cbCollInd->setCurrentIndex(cbCollInd->count() - 1);
  }
  cbCollIndChange();
  showMessage(TMessageKind::Information, "Index has been created.", &w_);
}

void TMongoIndexPage::bDropIndexClick() {
  const std::string typed = detail::trimText(cbCollInd->currentText().toStdString());
  if (typed.empty()) {
    messageError("Index name is not specified.", &w_);
    return;
  }
  // This copy has to outlive entry, which is used until the box is updated, after its own item has
  // been removed.
  const std::vector<TMongoIndexEntry> list = entries();
  const TMongoIndexEntry* entry = findMongoIndex(list, typed);
  // A name that is not listed, such as one still being designed, is passed over without a message,
  // as is an entry without a key document.
  if (!entry || entry->keyJson.empty()) return;
  if (!listedNamed()) return;
  const std::string database = listedDatabase;
  const std::string collection = listedCollection;
  if (!showMessage(TMessageKind::Question, q("Are you sure to drop index " + entry->name + " ?"), &w_)) return;
  // The check is the reverse of the one for creating: the drop has taken effect when the name is
  // missing from the server's list.
  const std::string error = settleMongoAdminCommand(
      [&] { return dropMongoIndex(*w_.MongoDb->getDB(database), collection, entry->name); },
      [&] {
        const std::vector<std::string> names = indexNames(database, collection);
        return std::find(names.begin(), names.end(), entry->name) == names.end();
      },
      "the index " + entry->name, "dropped", [this] { resumeServerWaits(&w_); });
  if (!error.empty()) {
    messageError(q(error), &w_);
    return;
  }
  {
    const QSignalBlocker block(cbCollInd);
    // MatchFixedString alone ignores case, so "Age_1" could remove "age_1"; the second flag
    // prevents that. If nothing is found, the index is -1 and removeItem does nothing.
    cbCollInd->removeItem(cbCollInd->findText(q(entry->name), Qt::MatchFixedString | Qt::MatchCaseSensitive));
    cbCollInd->setCurrentIndex(-1);
    cbCollInd->setEditText(QString());
  }
  cbCollIndChange();
  showMessage(TMessageKind::Information, "Index has been successfully dropped.", &w_);
}

void TMongoIndexPage::bDropAllIndClick() {
  if (!listedNamed()) return;
  const std::string database = listedDatabase;
  const std::string collection = listedCollection;
  if (!showMessage(TMessageKind::Question, "Are you sure to drop all collection indexes?", &w_)) return;
  // MongoDB takes "*" as all indexes but the one on _id, which cannot be dropped. The check
  // therefore accepts a list of just "_id_", while "_id_" with "age_1" means the drop is not done.
  const std::string error = settleMongoAdminCommand(
      [&] { return dropMongoIndex(*w_.MongoDb->getDB(database), collection, "*"); },
      [&] {
        const std::vector<std::string> names = indexNames(database, collection);
        return std::all_of(names.begin(), names.end(), [](const std::string& n) { return n == "_id_"; });
      },
      "every index of the collection " + database + "." + collection, "dropped",
      [this] { resumeServerWaits(&w_); });
  if (!error.empty()) {
    messageError(q(error), &w_);
    return;
  }
  {
    const QSignalBlocker block(cbCollInd);
    cbCollInd->clear();
    cbCollInd->setEditText(QString());
  }
  cbCollIndChange();
  showMessage(TMessageKind::Information, "All collection indexes have been successfully dropped.", &w_);
}
