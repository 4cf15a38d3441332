/*
 * Copies the documents of one collection into a collection of another connection, leaving out the
 * attributes the user unchecks. The three target boxes form a chain: choosing a connection fills
 * the databases, choosing a database fills the collections, and each step first empties what
 * depends on it. Every step opens a client of its own and closes it on return, so the copy
 * connects to the target once more. The source is fixed when the page opens, and the start reads
 * it from listedDatabase and listedCollection instead of from the window's boxes.
 */
#include "workspaces/mongodb/TMongoCopyPage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "access/bson/BSONItem.h"
#include "access/bson/DocumentConversions.h"
#include "access/connect/Connectors.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "access/mongo/MongoDBCursor.h"
#include "shell/core/TConnListModel.h"
#include "shell/forms/FitWidgets.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/ServerWait.h"
#include "shell/forms/TConnectDialogs.h"
#include "shell/forms/TfrmMain.h"
#include "shell/forms/TfrmProgress.h"
#include "workspaces/mongodb/MongoAdminPages.h"
#include "workspaces/mongodb/MongoDBWindowKind.h"
#include "workspaces/mongodb/TfrmMongoDBView.h"
#include "workspaces/mongodb/core/MongoJsonTransfer.h"
#include "workspaces/mongodb/core/MongoWindowRules.h"

using forms_detail::WaitCursor;
using namespace mongo_admin_detail;

namespace {

// The target's connection, made as the window's own is: off the
// user-interface thread with Cancel, its later requests waiting the same
// way. A failure is shown; a cancelled wait ends without a word.
std::unique_ptr<TMongo> connectCopyTarget(TfrmMongoDBView& window, const std::string& description, bool& cancelled) {
  std::string error;
  std::unique_ptr<TMongo> client = connectMongoDBWaited(&window, description, error, cancelled);
  // Null has two meanings for the callers: with `cancelled` set the user ended the wait and
  // nothing was shown, otherwise the connection failed and any reason given has been shown here.
  // They can simply return on null.
  if (!client && !cancelled && !error.empty()) TConnectDialogs(&window).showError(error);
  return client;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// The order must match the header labels of tlCopy: 0 is the attribute's name, 1 its check box.
enum { colName, colCopy };

// The copy's progress: shown every tenth document and the last, a Cancel
// taken after every document.
struct CopyProgress : IExportProgress {
  // Held by reference, so the session has to be declared before this object and outlive it, as in
  // bStartCopyClick.
  ProgressSession& session;
  explicit CopyProgress(ProgressSession& s) : session(s) {}
  bool exportProgress(int64_t rows, int64_t total, int percent, const std::string& status) override {
    // The second argument marks the last document: with a total of 25 it is false up to 24 and
    // true at 25. The session's answer goes back to the copy unchanged.
    return session.recordDone(rows, rows == total, percent, q(status));
  }
};

}  // namespace

// Fills the window's tsCopy page and hooks up its bCopy button, so both must exist before this
// runs. The page starts without connections; bCopyClick fills it at each opening.
TMongoCopyPage::TMongoCopyPage(TfrmMongoDBView& window) : w_(window) {
  setObjectName("mongoCopyPage");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  lSrcCopy = new QLabel(this);
  lSrcCopy->setObjectName("lSrcCopy");
  v->addWidget(lSrcCopy);
  auto* grid = new QGridLayout;
  const char* labels[] = {"Target Connection", "Target Database", "Target Collection"};
  cbTargetConn = new QComboBox(this);
  cbTargetConn->setObjectName("cbTargetConn");
  cbTargetDB = new QComboBox(this);
  cbTargetDB->setObjectName("cbTargetDB");
  cbTargetCollection = new QComboBox(this);
  cbTargetCollection->setObjectName("cbTargetCollection");
  // Editable, so that the target may be a collection that is not in the list. NoInsert keeps a
  // typed name from becoming an entry when Enter is pressed.
  cbTargetCollection->setEditable(true);
  cbTargetCollection->setInsertPolicy(QComboBox::NoInsert);
  // Paired with `labels` by index: label i stands in row 0 above box i in row 1, so both arrays
  // need the same order and length.
  QComboBox* boxes[] = {cbTargetConn, cbTargetDB, cbTargetCollection};
  for (int i = 0; i < 3; ++i) {
    grid->addWidget(new QLabel(labels[i], this), 0, i);
    grid->addWidget(boxes[i], 1, i);
    boxes[i]->setMinimumWidth(180);
  }
  auto* start = new QHBoxLayout;
  bStartCopy = pageTool(this, start, QStyle::SP_MediaPlay, "bStartCopy", "Start data copy");
  grid->addLayout(start, 1, 3);
  // Column 4 holds nothing. It takes up the spare width, which keeps the boxes and the start
  // button in column 3 together on the left.
  grid->setColumnStretch(4, 1);
  v->addLayout(grid);
  tlCopy = new QTreeWidget(this);
  tlCopy->setObjectName("tlCopy");
  tlCopy->setHeaderLabels({"Document Attribute", "Copy?"});
  tlCopy->setRootIsDecorated(false);
  forms_detail::fitCheckColumn(tlCopy);
  v->addWidget(tlCopy, 1);
  fillToolPage(w_.tsCopy, this);

  // `activated` fires only when the user picks an entry. Filling the boxes or resetting them to -1
  // from code therefore opens no connection, and code that needs the handlers calls them itself.
  connect(cbTargetConn, qOverload<int>(&QComboBox::activated), this, &TMongoCopyPage::cbTargetConnChange);
  connect(cbTargetDB, qOverload<int>(&QComboBox::activated), this, &TMongoCopyPage::cbTargetDBChange);
  connect(bStartCopy, &QToolButton::clicked, this, &TMongoCopyPage::bStartCopyClick);
  w_.bCopy->setToolTip("Copy data between collections");
  connect(w_.bCopy, &QPushButton::clicked, this, &TMongoCopyPage::bCopyClick);
  if (QAction* a = windowAction(w_, "Copy Data")) connect(a, &QAction::triggered, w_.bCopy, &QPushButton::click);
}

// Empties the whole page before checking anything, so a refused or failed opening leaves no
// targets or attributes from an earlier source behind.
void TMongoCopyPage::bCopyClick() {
  cbTargetConn->clear();
  cbTargetDB->clear();
  cbTargetCollection->clear();
  cbTargetCollection->setEditText(QString());
  tlCopy->clear();
  lSrcCopy->clear();
  listedDatabase.clear();
  listedCollection.clear();
  // The connection box has just been cleared and its index is -1, so this call only empties the
  // dependent boxes and does not connect.
  cbTargetConnChange();
  if (!databaseAndCollectionNamed(w_)) return;
  const std::string database = selectedDatabase(w_);
  const std::string collection = selectedCollection(w_);
  listedDatabase = database;
  listedCollection = collection;
  lSrcCopy->setText(q("Source Collection :: " + database + "." + collection));
  for (const TConnListRow& row : w_.frmMain().getConnList().rows()) {
    if (row[2] != "MongoDB") continue;
    const std::string description = detail::trimText(row[4]);
    // A description that yields no entry text is left out of the box. For the others the
    // description travels as the entry's data, and the handlers connect with that, not with the
    // text shown.
    const std::string text = mongoConnectionEntryText(description);
    if (!text.empty()) cbTargetConn->addItem(q(text), q(description));
  }
  // Adding the first entry to an empty box selects it. Going back to -1 makes the user choose, and
  // keeps the box in line with the still empty database list.
  cbTargetConn->setCurrentIndex(-1);
  try {
    IMongoDBCursor cursor = w_.MongoDb->getDB(database)->GetCollection(collection)->Find();
    // The attribute list comes from the first document alone, so attributes found only in later
    // documents do not appear in it. An empty collection gives an empty list, and the page still
    // opens.
    if (cursor->HasNext()) {
      IBSONObject first = cursor->Next();
      for (int i = 0; i < first->Count(); ++i) {
        auto* item = new QTreeWidgetItem(tlCopy, {q(first->GetItem(i)->Name()), QString()});
        item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
        // Every attribute starts checked, so by default none is left out.
        item->setCheckState(colCopy, Qt::Checked);
      }
    }
  } catch (const std::exception& e) {
    messageError(q(e.what()), &w_);
    // Returns before showToolPage: when the source cannot be read, the window stays on the page it
    // was showing.
    return;
  }
  w_.showToolPage(w_.tsCopy);
}

// Clears the databases and collections before connecting, so a cancelled or failed connection
// cannot leave the names of the previous one beside the new choice.
void TMongoCopyPage::cbTargetConnChange() {
  cbTargetDB->clear();
  cbTargetCollection->clear();
  cbTargetCollection->setEditText(QString());
  cbTargetDBChange();
  if (cbTargetConn->currentIndex() < 0) return;
  bool cancelled = false;
  std::unique_ptr<TMongo> client =
      connectCopyTarget(w_, cbTargetConn->currentData().toString().toStdString(), cancelled);
  if (!client) return;
  WaitCursor hourglass;
  std::vector<std::string> names;
  try {
    client->GetDatabaseNames(names);
  } catch (const std::exception& e) {
    // The normal pointer has to come back before the dialog, since the hourglass would otherwise
    // last until the function returns.
    hourglass.restore();
    messageError(q(e.what()), &w_);
    return;
  }
  for (const std::string& name : names) cbTargetDB->addItem(q(name));
  // As with the connections, no database is preselected, so the collection box stays empty until
  // the user picks one.
  cbTargetDB->setCurrentIndex(-1);
}

void TMongoCopyPage::cbTargetDBChange() {
  cbTargetCollection->clear();
  cbTargetCollection->setEditText(QString());
  if (cbTargetConn->currentIndex() < 0 || cbTargetDB->currentIndex() < 0) return;
  const std::string description = detail::trimText(cbTargetConn->currentData().toString().toStdString());
  bool cancelled = false;
  std::unique_ptr<TMongo> client = connectCopyTarget(w_, description, cancelled);
  if (!client) return;
  WaitCursor hourglass;
  const std::string database = cbTargetDB->currentText().toStdString();
  // The version check comes first because its compatible30 result is handed to the listing below.
  // If the user cancels it, no listing is tried.
  const TMongoServerVersion server = checkMongoServerVersion(*client, description, database);
  if (server.cancelled) {
    hourglass.restore();
    messageError(q(mongoVersionCheckCancelledText(database)), &w_);
    return;
  }
  const TMongoCollectionList list = listMongoCollections(*client, description, database, server.compatible30);
  // The names go in before the error is looked at, so whatever was listed can be chosen even when
  // the listing also reports a failure.
  for (const std::string& name : list.names) cbTargetCollection->addItem(q(name));
  cbTargetCollection->setCurrentIndex(-1);
  cbTargetCollection->setEditText(QString());
  try {
    // A logout that fails is ignored: the names are already in the box, and the client is closed
    // on return in any case.
    client->getDB(database)->Logout();
  } catch (const std::exception&) {
  }
  if (!list.error.empty()) {
    hourglass.restore();
    messageError(q(list.error), &w_);
  }
}

// Gathers the whole form into a plan first, so that mongoCopyRefusal can judge it before the user
// is asked or a connection is made.
void TMongoCopyPage::bStartCopyClick() {
  TMongoCopyPlan plan;
  plan.sourceDescription = w_.jsonConnection;
  plan.sourceDatabase = listedDatabase;
  plan.sourceCollection = listedCollection;
  plan.targetDescription = cbTargetConn->currentData().toString().toStdString();
  plan.targetConnectionText = cbTargetConn->currentText().toStdString();
  plan.targetDatabase = cbTargetDB->currentText().toStdString();
  plan.targetCollection = cbTargetCollection->currentText().toStdString();
  // Unchecked attributes are listed too, marked false: with "name" checked and "age" unchecked the
  // plan holds (name, true) and (age, false).
  for (int i = 0; i < tlCopy->topLevelItemCount(); ++i)
    plan.attributes.emplace_back(tlCopy->topLevelItem(i)->text(colName).toStdString(),
                                 tlCopy->topLevelItem(i)->checkState(colCopy) == Qt::Checked);
  if (std::string refusal = mongoCopyRefusal(plan); !refusal.empty()) {
    messageError(q(refusal), &w_);
    return;
  }
  if (!showMessage(TMessageKind::Question, "Are you sure to start data copy?", &w_)) return;
  if (!w_.MongoDb) {
    messageError("Unable to connect to source database.", &w_);
    return;
  }
  bool cancelled = false;
  std::unique_ptr<TMongo> target = connectCopyTarget(w_, detail::trimText(plan.targetDescription), cancelled);
  if (!target) {
    // connectCopyTarget has already shown the reason for the failure, if there was one. This adds
    // which side of the copy could not be reached, and stays silent after a Cancel.
    if (!cancelled) messageError("Unable to connect to target database.", &w_);
    return;
  }
  // Listed names are taken as listed; the target collection's box also
  // takes a typed name, trimmed.
  TMongoCollection& source = *w_.MongoDb->getDB(plan.sourceDatabase)->GetCollection(plan.sourceCollection);
  // `into` is reached through `target`, so that client must stay alive until the copy has
  // returned.
  TMongoCollection& into =
      *target->getDB(plan.targetDatabase)->GetCollection(detail::trimText(plan.targetCollection));
  TMongoTransferResult result;
  {
    // The inner block ends the progress session before the result dialogs open. `progress` refers
    // to the session and, being declared after it, is destroyed first.
    ProgressSession session(&w_, &w_.frmMain());
    CopyProgress progress(session);
    // A write whose wait the user cancelled is read back, waiting again
    // with its own progress and Cancel.
    result = copyMongoDocuments(source, into, plan.attributes, &progress, [this] { resumeServerWaits(&w_); });
  }
  // The two messages are independent. A copy that breaks off midway shows its error and then the
  // summary of what was done; one that never started shows the error alone.
  if (!result.error.empty()) messageError(q(result.error), &w_);
  if (result.started) showMessage(TMessageKind::Information, q(mongoCopySummary(result)), &w_);
}
