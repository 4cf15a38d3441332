// The Cassandra window's keyspace commands and the drop and truncate of a
// column family. Checks and statements are CassandraSchema's.

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

#include "access/thrift/TCassandraConnection.h"
#include "access/thrift/TextUtil.h"
#include "shell/forms/FormPlacement.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/PopupKeys.h"
#include "shell/forms/ServerWait.h"
#include "shell/forms/TfrmMain.h"
#include "workspaces/frame/PopupRefusal.h"
#include "workspaces/widecolumn/TfrmCassView.h"
#include "workspaces/widecolumn/core/CassandraSchema.h"

using rudo::thrift::detail::trim;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

void information(const std::string& text, QWidget* parent) {
  showMessage(TMessageKind::Information, qs(text), parent);
}

}  // namespace

// Builds the keyspace pop-up and wires the four schema commands. The tool buttons and actions must
// exist before this runs, and the pop-up's widgets belong to the dialog, which belongs to the
// window.
void TfrmCassView::buildSchemaCommands() {
  popupCreateKeyspace = new QDialog(this, Qt::Popup);
  popupCreateKeyspace->setObjectName("popupCreateKeyspace");
  popupCreateKeyspace->setWindowTitle("Create New Keyspace");
  auto* v = new QVBoxLayout(popupCreateKeyspace);
  v->addWidget(new QLabel("Create New Keyspace", popupCreateKeyspace));
  v->addWidget(new QLabel("Keyspace", popupCreateKeyspace));
  eKeyspaceName = new QLineEdit(popupCreateKeyspace);
  eKeyspaceName->setObjectName("eKeyspaceName");
  v->addWidget(eKeyspaceName);
  v->addWidget(new QLabel("Replication Strategy", popupCreateKeyspace));
  eReplication = new QLineEdit(popupCreateKeyspace);
  eReplication->setObjectName("eReplication");
  v->addWidget(eReplication);
  cbDurableWrites = new QCheckBox("Durable Writes?", popupCreateKeyspace);
  cbDurableWrites->setObjectName("cbDurableWrites");
  v->addWidget(cbDurableWrites);
  auto* buttons = new QHBoxLayout;
  auto* bCancel = new QPushButton("Cancel", popupCreateKeyspace);
  auto* bCreate = new QPushButton("Create", popupCreateKeyspace);
  buttons->addWidget(bCancel);
  buttons->addWidget(bCreate);
  v->addLayout(buttons);
  // These two buttons are connected without guarded, unlike the commands below;
  // popupCreateKeyspaceButtonClick calls it itself around the part that talks to the server.
  connect(bCancel, &QPushButton::clicked, this, [this] { popupCreateKeyspaceButtonClick(0); });
  connect(bCreate, &QPushButton::clicked, this, [this] { popupCreateKeyspaceButtonClick(1); });
  forms_detail::setPopupAction(popupCreateKeyspace, bCreate);

  // Paired by position with handlers below: entry 2, the column family drop, runs handlers[2]. A
  // new command needs an entry at the same place in both arrays and a higher loop bound.
  const std::pair<QToolButton*, QAction*> commands[] = {{bCreateKeySpace, actCreateKeyspace},
                                                        {bDropKeyspace, actDropKeyspace},
                                                        {bDropCF, actDropCF},
                                                        {bTruncateCF, actTruncateCF}};
  const std::function<void()> handlers[] = {[this] { bCreateKeySpaceClick(); },
                                            [this] { bDropKeyspaceClick(); }, [this] { bDropCFClick(); },
                                            [this] { bTruncateCFClick(); }};
  for (size_t i = 0; i < 4; ++i) {
    // Copied because the array is local and gone by the time a button is clicked; the lambdas then
    // hold their own copies.
    const std::function<void()> handler = handlers[i];
    connect(commands[i].first, &QToolButton::clicked, this, [this, handler] { guarded(handler); });
    connect(commands[i].second, &QAction::triggered, this, [this, handler] { guarded(handler); });
  }
}

// Sends one CQL3 statement uncompressed at the write consistency level and drops the result, so
// failure shows only as an exception. It does not test clCasMain; callers do that before they get
// here.
void TfrmCassView::runWriteCql(const std::string& statement) {
  cassandra::CqlResult result;
  clCasMain->RawAPI().execute_cql3_query(result, statement, cassandra::Compression::NONE, consLevelWrite);
}

// Handed to settleCassandraSchemaStatement so that waiting can be resumed for reading back a
// statement whose own wait was cancelled. The closure holds the bare window pointer and must not
// outlive the window.
std::function<void()> TfrmCassView::resumeWaits() {
  return [this] { resumeServerWaits(this); };
}

// Reads the list from the server on each call rather than trusting the picker, which may be out of
// date. The comparison is exact, case included, so the caller passes the name in the form the
// server stores.
bool TfrmCassView::keyspaceListed(const std::string& keyspace) {
  const std::vector<std::string> listed = readCassandraKeyspaces(*clCasMain, consLevelRead);
  return std::find(listed.begin(), listed.end(), keyspace) != listed.end();
}

// The same fresh reading for one keyspace; a column family of that name in another keyspace does
// not count.
bool TfrmCassView::columnFamilyListed(const std::string& keyspace, const std::string& columnFamily) {
  const std::vector<std::string> listed = readCassandraColumnFamilies(*clCasMain, keyspace, consLevelRead);
  return std::find(listed.begin(), listed.end(), columnFamily) != listed.end();
}

// Puts the defaults back at each opening, so nothing typed for an earlier keyspace is carried
// over.
void TfrmCassView::bCreateKeySpaceClick() {
  eKeyspaceName->clear();
  eReplication->setText("{'class': 'SimpleStrategy', 'replication_factor' : 3}");
  cbDurableWrites->setChecked(true);
  bHeaderExpander->setChecked(true);
  showPopupBelow(popupCreateKeyspace, bCreateKeySpace);
}

// Index 1 creates; any other index closes the pop-up. A refused name or replication text leaves it
// open for correction, and nothing is sent.
void TfrmCassView::popupCreateKeyspaceButtonClick(int index) {
  if (index != 1) {
    popupCreateKeyspace->hide();
    return;
  }
  const std::string name = eKeyspaceName->text().toStdString(),
                    replication = eReplication->text().toStdString();
  if (const std::string error = createKeyspaceCheck(name, replication); !error.empty()) {
    refuseInPopup(popupCreateKeyspace, qs(error), this);
    return;
  }
  if (!clCasMain) return;
  guarded([&] {
    {
      forms_detail::WaitCursor hourglass;
      // Cassandra folds unquoted names to lower case, so the list is searched for the folded name:
      // " Sales " typed here is looked for as "sales".
      const std::string wanted = rudo::thrift::detail::lower(trim(name));
      // The first callable sends the statement; the second tells from the keyspace list whether it
      // took effect. The name and the verb are there for the wording of messages.
      settleCassandraSchemaStatement(
          [&] { runWriteCql(createKeyspaceStatement(name, replication, cbDurableWrites->isChecked())); },
          [&] { return keyspaceListed(wanted); }, "the keyspace " + wanted, "created", resumeWaits());
    }
    // Told before the keyspace is shown: showing it asks about changes not
    // posted (kept, the picker shows the keyspace shown before) and reads
    // its column families, which may fail; the keyspace is created either way.
    const std::string created = rudo::thrift::detail::lower(trim(name));
    information("Keyspace " + created + " has been created.", this);
    // The new name goes to the end of the picker whatever its spelling, so its index is count() -
    // 1: with four keyspaces listed before, it is 4.
    cbCasKeySpace->addItem(qs(created));
    cbCasKeySpace->setCurrentIndex(cbCasKeySpace->count() - 1);
    cbCasKeySpaceChange();
  });
}

// Does nothing without a selected keyspace or a connection, and refuses system keyspaces before
// asking. An exception from the server leaves the method before the picker is touched, so the
// keyspace stays listed.
void TfrmCassView::bDropKeyspaceClick() {
  const std::string keyspace = selectedKeyspace();
  if (keyspace.empty() || !clCasMain) return;
  if (isSystemKeyspace(keyspace)) {
    messageError("Unable to drop system keyspace.", this);
    return;
  }
  if (!showMessage(TMessageKind::Question, qs("Are you sure to drop keyspace " + keyspace + " ?"), this))
    return;
  {
    forms_detail::WaitCursor hourglass;
    // The test is negated compared with creating: the drop has taken effect once the name is
    // missing from the list.
    settleCassandraSchemaStatement([&] { runWriteCql(dropKeyspaceStatement(keyspace)); },
                                   [&] { return !keyspaceListed(keyspace); }, "the keyspace " + keyspace,
                                   "dropped", resumeWaits());
  }
  information("Keyspace " + keyspace + " has been dropped.", this);
  // Called while the picker still shows the dropped keyspace; after the removal below the current
  // item is gone.
  forgetDroppedTarget(cbCasKeySpace);
  {
    // Removing the current item makes Qt choose a neighbour. Signals are blocked so that this
    // passing choice reaches no slot, and -1 then clears it.
    const QSignalBlocker block(cbCasKeySpace);
    cbCasKeySpace->removeItem(cbCasKeySpace->currentIndex());
    cbCasKeySpace->setCurrentIndex(-1);
  }
  // With keyspaces left, the first is selected silently and loaded by one explicit call. When the
  // last one was dropped, the picker stays empty and nothing is loaded.
  if (cbCasKeySpace->count() > 0) {
    {
      const QSignalBlocker block(cbCasKeySpace);
      cbCasKeySpace->setCurrentIndex(0);
    }
    cbCasKeySpaceChange();
  }
}

// The drop statement is built from the column family's name alone, so the keyspace has to be
// selected on the same connection first. That step is the first callable given below, ahead of the
// drop and of the test that the name has left the list.
void TfrmCassView::bDropCFClick() {
  const std::string keyspace = selectedKeyspace(), columnFamily = selectedColumnFamily();
  if (keyspace.empty() || columnFamily.empty() || !clCasMain) return;
  if (isSystemKeyspace(keyspace)) {
    messageError("Unable to drop column family in system keyspace.", this);
    return;
  }
  if (!showMessage(TMessageKind::Question, qs("Are you sure to drop column family " + columnFamily + " ?"),
                   this))
    return;
  // Nothing is sent when the keyspace cannot be selected.
  settleCassandraSchemaStatement([&] { clCasMain->RawAPI().set_keyspace(keyspace); },
                                 [&] { runWriteCql(dropColumnFamilyStatement(columnFamily)); },
                                 [&] { return !columnFamilyListed(keyspace, columnFamily); },
                                 "the column family " + columnFamily, "dropped", resumeWaits());
  information("Column family " + columnFamily + " has been dropped.", this);
  forgetDroppedTarget(cbCasColFamily);
  {
    // Blocked for the same reason as in bDropKeyspaceClick: the neighbour Qt picks on removal must
    // not be taken for the user's choice.
    const QSignalBlocker block(cbCasColFamily);
    cbCasColFamily->removeItem(cbCasColFamily->currentIndex());
    cbCasColFamily->setCurrentIndex(-1);
  }
  // Runs with nothing selected. Unlike after a keyspace drop, no other entry is chosen in place of
  // the dropped one.
  cbCasColFamilyChange(cbCasColFamily);
}

void TfrmCassView::bTruncateCFClick() {
  const std::string keyspace = selectedKeyspace(), columnFamily = selectedColumnFamily();
  if (const std::string error = truncateCheck(keyspace, columnFamily); !error.empty()) {
    messageError(qs(error), this);
    return;
  }
  if (!clCasMain) return;
  if (!showMessage(TMessageKind::Question,
                   qs("Are you sure tu truncate column family " + keyspace + "." + columnFamily + " ?"),
                   this))
    return;
  {
    forms_detail::WaitCursor hourglass;
    // The empty callable stands where the other commands pass a test: a column family is listed
    // before and after a truncate, so the list cannot tell whether it ran. With nothing to read
    // back, no resumeWaits is passed either.
    settleCassandraSchemaStatement([&] { runWriteCql(truncateStatement(keyspace, columnFamily)); }, {},
                                   "the column family " + keyspace + "." + columnFamily, "truncated");
  }
  // Told before the column family is read again: that read may fail, and
  // the column family is truncated either way.
  information("Column family has been truncated.", this);
  // Selection and picker are unchanged; the call only makes the page follow the emptied column
  // family.
  cbCasColFamilyChange(cbCasColFamily);
}
