/*
 * Carries out the window's commands on whole databases and collections: create, drop, clear and
 * show statistics. The drop and clear commands share one path: check the names, ask the user, run
 * the command under an hourglass, and update the window's boxes or grid only on success. Create
 * asks for a name in a pop-up instead of a confirmation. Each of these commands also passes a
 * function that reads the server's state, which settles the outcome when the answer was lost. The
 * two statistics commands change nothing and fill a list in a pop-up.
 */
#include "workspaces/mongodb/TMongoDatabaseCommands.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "access/bson/DocumentConversions.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "platform/widgets/GridView.h"
#include "shell/forms/FitWidgets.h"
#include "shell/forms/FormPlacement.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/PopupKeys.h"
#include "shell/forms/ServerWait.h"
#include "workspaces/mongodb/MongoAdminPages.h"
#include "workspaces/mongodb/TfrmMongoDBView.h"
#include "workspaces/mongodb/core/MongoAdmin.h"
#include "workspaces/mongodb/core/MongoWindowRules.h"

using forms_detail::WaitCursor;
using namespace mongo_admin_detail;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Builds a read-only list of two columns whose rows can be selected in numbers. A null parent is
// allowed, as the layout that receives the list gives it one later.
QTreeWidget* statisticsList(QWidget* parent, const char* name) {
  auto* t = new QTreeWidget(parent);
  t->setObjectName(name);
  t->setColumnCount(2);
  t->setHeaderLabels({"Property", "Value"});
  t->setHeaderHidden(true);
  t->setRootIsDecorated(false);
  t->setColumnWidth(0, 150);
  t->setSelectionMode(QAbstractItemView::ExtendedSelection);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  return t;
}

// Fills a statistics list; its property column takes its widest name (at
// least 150 pixels) and the pop-up around it grows, as far as the screen
// lets it, to show the values whole beside them.
void fillStatistics(QTreeWidget* list, const std::vector<TStatisticsRow>& rows) {
  // Rows are appended and owned by the list, which is not cleared here. The callers empty it
  // first, or a second opening would show the old figures above the new ones.
  for (const TStatisticsRow& r : rows)
    new QTreeWidgetItem(list, {q(r.property), q(statisticsValueText(r.value))});
  forms_detail::fitColumnsToContents(list, 150);
  QWidget* popup = list->window();
  // The columns, the list's frame and scroll bar, and the panel's margins.
  const int need = list->columnWidth(0) + static_cast<const QAbstractItemView*>(list)->sizeHintForColumn(1) +
                   list->frameWidth() * 2 +
                   list->verticalScrollBar()->sizeHint().width() + 40;
  // A list without a parent is its own window, so there is no pop-up to resize. The width only
  // grows: 150 for names, 300 for values, a frame of 1 on both sides, a scroll bar of 16 and the
  // 40 make 508, so a pop-up of 420 widens to 508 and does not shrink for a later, narrower list.
  if (popup != list && popup->width() < need) popup->resize(need, popup->height());
}

}  // namespace

// Created as a child of the window and therefore deleted with it, which keeps w_ valid for the
// slots. The window's buttons are used here, so they must exist already.
TMongoDatabaseCommands::TMongoDatabaseCommands(TfrmMongoDBView& window) : QObject(&window), w_(window) {
  setObjectName("mongoDatabaseCommands");
  auto* panelCreateDB = new QWidget;
  auto* h = new QHBoxLayout(panelCreateDB);
  h->addWidget(new QLabel("Database", panelCreateDB));
  eDBName = new QLineEdit(panelCreateDB);
  eDBName->setObjectName("eDBName");
  h->addWidget(eDBName, 1);
  auto* createContent = new QVBoxLayout;
  createContent->addWidget(panelCreateDB);
  // The callback gets the button's place in this list, 0 for Cancel and 1 for Create, and
  // popupCreateDBButtonClick tests for 1. Reordering the captions means changing that test.
  popupCreateDB = popupPanel(&w_, "popupCreateDB", "Create New Database", createContent, {"Cancel", "Create"},
                        [this](int i) { popupCreateDBButtonClick(i); });
  popupCreateDB->resize(320, 100);

  tlCollInfo = statisticsList(nullptr, "tlCollInfo");
  auto* collContent = new QVBoxLayout;
  collContent->addWidget(tlCollInfo);
  // The callback reads popupCollInfo through `this` when the button is clicked, by which time the
  // assignment is done. Capturing the pointer by value here would take it before it is set.
  popupCollInfo = popupPanel(&w_, "popupCollInfo", "Collection Information", collContent, {"Close"},
                        [this](int) { popupCollInfo->hide(); });
  popupCollInfo->resize(420, 320);
  tlDBInfo = statisticsList(nullptr, "tlDBInfo");
  auto* dbContent = new QVBoxLayout;
  dbContent->addWidget(tlDBInfo);
  popupDBInfo = popupPanel(&w_, "popupDBInfo", "Database Information", dbContent, {"Close"},
                      [this](int) { popupDBInfo->hide(); });
  popupDBInfo->resize(420, 320);

  w_.bCreateNewDB->setToolTip("Create new MongoDB database.");
  w_.bDropMongoDB->setToolTip("Drop current MongoDB database.");
  w_.bDropCollection->setToolTip("Drop selected collection.");
  w_.bClearCollection->setToolTip("Clear selected collection.");
  w_.bCollInfo->setToolTip("Show collection statistics");
  w_.bDBInfo->setToolTip("Show database statistics");
  // Pairs each button with its slot, so a new command needs one more entry here and, if it has a
  // menu action, one in the table of captions below.
  const std::pair<QPushButton*, void (TMongoDatabaseCommands::*)()> buttons[] = {
      {w_.bCreateNewDB, &TMongoDatabaseCommands::bCreateNewDBClick},
      {w_.bDropMongoDB, &TMongoDatabaseCommands::bDropMongoDBClick},
      {w_.bDropCollection, &TMongoDatabaseCommands::bDropCollectionClick},
      {w_.bClearCollection, &TMongoDatabaseCommands::bClearCollectionClick},
      {w_.bCollInfo, &TMongoDatabaseCommands::bCollInfoClick},
      {w_.bDBInfo, &TMongoDatabaseCommands::bDBInfoClick},
  };
  for (const auto& [button, handler] : buttons) connect(button, &QPushButton::clicked, this, handler);
  const std::pair<const char*, QPushButton*> actions[] = {{"Create Database", w_.bCreateNewDB},
                                                          {"Drop Database", w_.bDropMongoDB},
                                                          {"Drop Collection", w_.bDropCollection},
                                                          {"Clear Collection", w_.bClearCollection}};
  // The actions click the buttons, so both ways lead through the same slot and a disabled button
  // stops both. Captions without an action in this window are skipped.
  for (const auto& [caption, button] : actions)
    if (QAction* a = windowAction(w_, caption)) connect(a, &QAction::triggered, button, &QPushButton::click);
}

std::function<void()> TMongoDatabaseCommands::resumeWaits() const {
  // The read back that settles a command whose wait the user cancelled
  // waits on the server again, with its own progress and Cancel.
  return [this] { resumeServerWaits(&w_); };
}

void TMongoDatabaseCommands::bCreateNewDBClick() {
  // A second click while the pop-up is open must not wipe the name being typed.
  if (popupCreateDB->isVisible()) return;
  eDBName->clear();
  // The pop-up is placed relative to bCreateNewDB, and the command can also come from the menu, so
  // the header is switched to expanded before the position is taken.
  if (!w_.bExpandHeader->isChecked()) w_.bExpandHeader->setChecked(true);
  showPopupBelow(popupCreateDB, w_.bCreateNewDB);
}

// Handles both buttons: any index but 1 just closes the pop-up. `created` and `error` are judged
// separately, as both can be set at once; the new name then enters the box although an error is
// reported.
void TMongoDatabaseCommands::popupCreateDBButtonClick(int index) {
  if (index != 1) {
    popupCreateDB->hide();
    return;
  }
  std::string created, error;
  {
    WaitCursor hourglass;
    // A lost or unconfirmed answer is settled from the new database's
    // collections as the server lists them, also after a Cancel.
    error = createMongoDatabase(
        *w_.MongoDb, eDBName->text().toStdString(), created,
        [this](const std::string& database) {
          TMongoCollectionList listed =
              listMongoCollections(*w_.MongoDb, w_.jsonConnection, database, w_.compatible30);
          // Throwing keeps a failed listing from passing for a database without collections.
          if (!listed.error.empty()) throw std::runtime_error(listed.error);
          // The explicit move is needed to avoid a copy, as a member of a local object is not
          // moved from automatically on return.
          return std::move(listed.names);
        },
        resumeWaits());
  }
  if (!created.empty()) w_.cbMongoDB->addItem(q(created));  // it is there, whatever else is said
  if (!error.empty()) {
    forms_detail::refusePopupInput(popupCreateDB, q(error), &w_);
    return;
  }
  showMessage(TMessageKind::Information, q("MongoDB database " + created + " has been created."), &w_);
  // Choosing it empties the grid shown: its changes not yet posted are asked
  // about first, as when the user picks another database; keeping them
  // keeps the database shown (the new one is listed).
  QWidget* page = w_.pc->currentWidget();
  // Only the view and query pages have a grid with changes to ask about. On other pages `shown` is
  // null and the new database is selected without a question.
  GridModel* shown = page == w_.tsView ? w_.gridView : page == w_.tsQuery ? w_.gridQuery : nullptr;
  if (shown && !w_.mayDropChanges(shown)) {
    popupCreateDB->hide();
    return;
  }
  // The new name was appended above, so it is the last entry.
  w_.cbMongoDB->setCurrentIndex(w_.cbMongoDB->count() - 1);
  w_.cbMongoDBChange();
  popupCreateDB->hide();
}

void TMongoDatabaseCommands::bDropMongoDBClick() {
  // The name is read once, so the question, the command, the read back and the final message all
  // mean the same database even if the box changes in between.
  const std::string name = w_.cbMongoDB->currentText().toStdString();
  if (std::string refusal = mongoDropDatabaseRefusal(name); !refusal.empty()) {
    messageError(q(refusal), &w_);
    return;
  }
  if (!showMessage(TMessageKind::Question,
                   q("Are you sure to drop MongoDB database " + name + " ? All data in this database will be lost!"),
                   &w_))
    return;
  std::string error;
  {
    WaitCursor hourglass;
    // For a drop the read back is turned round: it answers true when the name is no longer among
    // the server's databases.
    error = settleMongoAdminCommand([&] { return dropMongoDatabase(*w_.MongoDb, name); },
                                    [&] {
                                      std::vector<std::string> names;
                                      w_.MongoDb->GetDatabaseNames(names);
                                      return std::find(names.begin(), names.end(), name) == names.end();
                                    },
                                    "the database " + name, "dropped", resumeWaits());
  }
  if (!error.empty()) {
    messageError(q(error), &w_);
    return;
  }
  // Qt::MatchFixedString alone ignores case, so the second flag is needed to keep "Test" from
  // removing "test". If the name is no longer in the box, findText gives -1 and removeItem does
  // nothing.
  w_.cbMongoDB->removeItem(w_.cbMongoDB->findText(q(name), Qt::MatchFixedString | Qt::MatchCaseSensitive));
  showMessage(TMessageKind::Information, q("Database " + name + " has been dropped."), &w_);
  // Falls back to the first database left, or to no selection when the box is empty. The handler
  // is then called in both cases, so the window stops showing the dropped one.
  w_.cbMongoDB->setCurrentIndex(w_.cbMongoDB->count() > 0 ? 0 : -1);
  w_.cbMongoDBChange();
}

void TMongoDatabaseCommands::bDropCollectionClick() {
  const std::string database = w_.cbMongoDB->currentText().toStdString();
  const std::string collection = w_.cbMongoCollection->currentText().toStdString();
  if (std::string refusal = mongoCollectionCommandRefusal(TCollectionCommand::Drop, database, collection);
      !refusal.empty()) {
    messageError(q(refusal), &w_);
    return;
  }
  if (!showMessage(TMessageKind::Question,
                   q("Are you sure to drop the collection " + database + "." + collection + " ?"),
                   &w_))
    return;
  std::string error;
  {
    WaitCursor hourglass;
    error = settleMongoAdminCommand(
        [&] { return dropMongoCollection(*w_.MongoDb->getDB(database), collection); },
        [&] {
          const TMongoCollectionList listed =
              listMongoCollections(*w_.MongoDb, w_.jsonConnection, database, w_.compatible30);
          // The throw matters most for a drop: a failed listing may hold no names, and the search
          // below would take that for proof that the collection is gone.
          if (!listed.error.empty()) throw std::runtime_error(listed.error);
          return std::find(listed.names.begin(), listed.names.end(), collection) == listed.names.end();
        },
        "the collection " + database + "." + collection, "dropped", resumeWaits());
  }
  if (!error.empty()) {
    messageError(q(error), &w_);
    return;
  }
  w_.cbMongoCollection->removeItem(w_.cbMongoCollection->currentIndex());
  // Removing the current entry lets the box move on to a neighbour. Setting -1 leaves no
  // collection selected, so the handler called below does not open one the user never chose.
  w_.cbMongoCollection->setCurrentIndex(-1);
  showMessage(TMessageKind::Information, "Collection has been successfully dropped.", &w_);
  w_.cbMongoCollectionChange(w_.cbMongoCollection);
}

void TMongoDatabaseCommands::bClearCollectionClick() {
  const std::string database = w_.cbMongoDB->currentText().toStdString();
  const std::string collection = w_.cbMongoCollection->currentText().toStdString();
  if (std::string refusal = mongoCollectionCommandRefusal(TCollectionCommand::Clear, database, collection);
      !refusal.empty()) {
    messageError(q(refusal), &w_);
    return;
  }
  if (!showMessage(TMessageKind::Question, q("Are you sure to clear collection " + collection + " ?"), &w_)) return;
  // The grid is hidden while its documents are being deleted. Every way out from here on has to
  // show it again, as the error branch and the last line do.
  w_.tlView->hide();
  std::string error;
  {
    WaitCursor hourglass;
    // A lost answer is settled by counting what is left, on a wait of its
    // own (also after a Cancel); the collection is the one the question
    // named.
    error = settleMongoClear(
        [&] { return clearMongoCollection(*w_.MongoDb->getDB(database), collection); },
        [&] { return static_cast<int64_t>(w_.MongoDb->getDB(database)->GetCollection(collection)->Count()); },
        "the collection " + database + "." + collection, resumeWaits());
  }
  if (!error.empty()) {
    w_.tlView->show();
    messageError(q(error), &w_);
    return;
  }
  // Told before the collection is read again: that read may fail, and the
  // collection is cleared either way.
  showMessage(TMessageKind::Information, "Collection has been successfully cleared.", &w_);
  // The selected collection stays the same here, so the handler is given bRefresh as its sender,
  // where the drop passes the collection box.
  w_.cbMongoCollectionChange(w_.bRefresh);
  w_.tlView->show();
}

void TMongoDatabaseCommands::bCollInfoClick() {
  // Emptied before the checks, so figures of another collection cannot remain after a refusal or
  // an error.
  tlCollInfo->clear();
  if (w_.cbMongoDB->currentIndex() < 0) {
    messageError("MongoDB database is not selected.", &w_);
    return;
  }
  if (w_.cbMongoCollection->currentIndex() < 0) {
    messageError("MongoDB collection is not selected.", &w_);
    return;
  }
  std::string error;
  auto rows = collectionStatistics(*w_.MongoDb->getDB(selectedDatabase(w_)), selectedCollection(w_), error);
  // An empty result means the statistics could not be read, with the reason in `error`; the pop-up
  // is then not opened.
  if (!rows) {
    messageError(q(error), &w_);
    return;
  }
  fillStatistics(tlCollInfo, *rows);
  // Filling comes first because it may widen the pop-up, which is then placed with its final size.
  showPopupBelow(popupCollInfo, w_.bCollInfo);
}

// Follows the same steps as bCollInfoClick, but needs only a selected database, so it also works
// while no collection is chosen.
void TMongoDatabaseCommands::bDBInfoClick() {
  tlDBInfo->clear();
  if (w_.cbMongoDB->currentIndex() < 0) {
    messageError("MongoDB database is not selected.", &w_);
    return;
  }
  std::string error;
  auto rows = databaseStatistics(*w_.MongoDb->getDB(selectedDatabase(w_)), error);
  if (!rows) {
    messageError(q(error), &w_);
    return;
  }
  fillStatistics(tlDBInfo, *rows);
  showPopupBelow(popupDBInfo, w_.bDBInfo);
}
