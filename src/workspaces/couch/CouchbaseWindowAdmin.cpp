// The Couchbase window's bucket commands, its "Create Bucket" page and the
// new-attribute pop-up, around the routines of
// workspaces/couch/core/CouchbaseAdmin.

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include "access/couch/CouchException.h"
#include "access/couch/CouchText.h"
#include "access/couch/HttpHelpers.h"
#include "platform/grid/GridModel.h"
#include "platform/widgets/GridView.h"
#include "shell/forms/FormPlacement.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/Pictures.h"
#include "shell/forms/PopupKeys.h"
#include "shell/forms/ServerWait.h"
#include "shell/forms/TValuePanel.h"
#include "shell/forms/TfrmMain.h"
#include "shell/forms/TfrmViewJSON.h"
#include "workspaces/couch/TfrmCouchBaseView.h"
#include "workspaces/couch/core/CouchDocumentEdits.h"
#include "workspaces/couch/core/CouchbaseAdmin.h"
#include "workspaces/frame/PopupRefusal.h"
#include "workspaces/frame/core/GridJsonExport.h"

using couch_detail::lower;
using couch_detail::trim;
using forms_detail::WaitCursor;

namespace {

// Error and message texts are built as std::string in this file; the conversion reads them as
// UTF-8, so bucket names with non-ASCII letters reach the message boxes intact.
QString qs(const std::string& text) { return QString::fromStdString(text); }

// The button is created without a parent. It gets an owner only when the caller puts it into a
// header or layout, so each new use has to do that as well.
QToolButton* tool(const char* name, const QString& text, const QString& hint = {}) {
  auto* b = new QToolButton;
  b->setObjectName(name);
  b->setText(text);
  if (!hint.isEmpty()) b->setToolTip(hint);
  return b;
}

// The image number is stored as a property beside the icon made from it, so it can be read back
// from the action, which a QIcon alone would not allow.
QAction* imagedAction(const QString& caption, int image, QObject* parent) {
  auto* a = new QAction(caption, parent);
  a->setProperty("imageIndex", image);
  a->setIcon(mainImageIcon(image));
  return a;
}

// Disables the window and the main window, with the hourglass, while a
// request runs; gives both back on every way out.
class Busy {
 public:
  // The window must not be null, while the main window may be. The destructor enables both without
  // looking at their earlier state, so an object of this class belongs around one request and is
  // not to be nested: an inner one would give the windows back too early.
  Busy(QWidget* window, QWidget* main) : window_(window), main_(main) {
    window_->setEnabled(false);
    if (main_) main_->setEnabled(false);
  }
  ~Busy() {
    window_->setEnabled(true);
    if (main_) main_->setEnabled(true);
  }

 private:
  QWidget* window_;
  QWidget* main_;
  // As a member it is constructed before the constructor body and destroyed after the destructor
  // body, so the hourglass covers the whole time the windows are disabled.
  WaitCursor hourglass_;
};

}  // namespace

// Expects the frame's own controls to exist already: the two headers, the value panel, both grids
// and the row buttons are used here without a check. It creates widgets and connections afresh on
// each call, so a second call would double them. The buttons and the Action entries lead to the
// same handlers, which therefore do all the checking themselves.
void TfrmCouchBaseView::buildAdminControls() {
  bCreateNewBucket = tool("bCreateNewBucket", "Create Bucket");
  bDropBucket = tool("bDropBucket", "Drop Bucket");
  bClearBucket = tool("bClearBucket", "Flush Bucket");
  bCompactDB = tool("bCompactDB", "Compact Bucket");
  bAddNewAttr2 = tool("bAddNewAttr2", "Add Doc Attribute", "Add new document attribute");
  for (QToolButton* b : {bCreateNewBucket, bDropBucket, bClearBucket, bCompactDB}) addHeaderTool(b);
  connect(bCreateNewBucket, &QToolButton::clicked, this, [this] { bCreateNewBucketClick(); });
  connect(bDropBucket, &QToolButton::clicked, this, [this] { bDropBucketClick(); });
  connect(bClearBucket, &QToolButton::clicked, this, [this] { bClearBucketClick(); });
  connect(bCompactDB, &QToolButton::clicked, this, [this] { bCompactDBClick(); });

  // The edit panels' attribute buttons.
  bAddNewAttr = tool("bAddNewAttr", "+", "Add new document attribute");
  bAddNewAttr1 = tool("bAddNewAttr1", "+", "Add new document attribute");
  // The parent is set apart from the layout call below, because the cast yields null when the
  // header's layout is not a QBoxLayout. The button then still has an owner, though no place in
  // the layout.
  bAddNewAttr->setParent(pViewHeader);
  bAddNewAttr1->setParent(pQueryHeader);
  if (auto* l = qobject_cast<QBoxLayout*>(pViewHeader->layout())) l->addWidget(bAddNewAttr);
  if (auto* l = qobject_cast<QBoxLayout*>(pQueryHeader->layout())) l->addWidget(bAddNewAttr1);
  for (QToolButton* b : {bAddNewAttr, bAddNewAttr1, bAddNewAttr2})
    connect(b, &QToolButton::clicked, this, [this] { bAddNewAttrClick(); });
  bAddJSON = tool("bAddJSON", "{+}", "Add as JSON document");
  bAddJSON1 = tool("bAddJSON1", "{+}", "Add as JSON document");
  bAddJSON->setParent(pViewHeader);
  bAddJSON1->setParent(pQueryHeader);
  if (auto* l = qobject_cast<QBoxLayout*>(pViewHeader->layout())) l->addWidget(bAddJSON);
  if (auto* l = qobject_cast<QBoxLayout*>(pQueryHeader->layout())) l->addWidget(bAddJSON1);
  // The flag true starts the viewer on an empty document, for adding one; viewAsJson passes false
  // to open the focused row.
  connect(bAddJSON, &QToolButton::clicked, this, [this] { bJSONViewClick(*viewGrid, true); });
  connect(bAddJSON1, &QToolButton::clicked, this, [this] { bJSONViewClick(*queryGrid, true); });
  // The value panel formats and edits JSON with numbers by their stored
  // text, as the cells hold them.
  panelBlob->numbersByText = true;
  // The value panel: "_id" and "_rev" cells are only shown.
  panelBlob->editAllowed = [this, frameRule = panelBlob->editAllowed] {
    // The frame's rule was captured before this lambda replaced it, and it is asked first: its
    // refusal is final, and the caption test below can only narrow what it allows.
    if (frameRule && !frameRule()) return false;
    const GridModel* grid = panelBlob->grid();
    // Without a grid or a valid column there is no caption to test, so the frame's consent stands.
    if (!grid || panelBlob->column() < 0 || panelBlob->column() >= grid->columnCount()) return true;
    // The caption is compared in lower case, so a column shown as "_ID" is locked just like "_id".
    const std::string caption = couch_detail::lower(grid->columnCaption(panelBlob->column()));
    return caption != "_id" && caption != "_rev";
  };
  // The frame's buttons in document words.
  for (QToolButton* b : {bAddRow, bAddRec1}) b->setToolTip("Add document");
  for (QToolButton* b : {bDelRow, bDelRec1}) b->setToolTip("Delete document");
  for (QToolButton* b : {bFirst, bFirst1}) b->setToolTip("Go to first document");
  for (QToolButton* b : {bLast, bLast1}) b->setToolTip("Go to last document");
  bRefresh->setToolTip("Refresh data for the selcted collection");
  bJSONView->setToolTip("JSON Document Text/Tree View");
  bJSONView1->setToolTip("JSON Document Text/Tree View");

  // A Qt::Popup window also closes on a click outside it, without passing through either button.
  // Nothing may therefore rely on the Cancel handler having run; the name field is cleared on the
  // next opening instead.
  popupNewAttr = new QDialog(this, Qt::Popup);
  popupNewAttr->setObjectName("popupNewAttr");
  popupNewAttr->setWindowTitle("Add New Attribute");
  auto* pv = new QVBoxLayout(popupNewAttr);
  pv->addWidget(new QLabel("Attribute Name", popupNewAttr));
  eNewAttrName = new QLineEdit(popupNewAttr);
  eNewAttrName->setObjectName("eNewAttrName");
  pv->addWidget(eNewAttrName);
  auto* buttons = new QHBoxLayout;
  auto* cancel = new QPushButton("Cancel", popupNewAttr);
  auto* create = new QPushButton("Create", popupNewAttr);
  buttons->addWidget(cancel);
  buttons->addWidget(create);
  pv->addLayout(buttons);
  // The handler takes 0 for Cancel and 1 for Create.
  connect(cancel, &QPushButton::clicked, this, [this] { popupNewAttrButtonClick(0); });
  connect(create, &QPushButton::clicked, this, [this] { popupNewAttrButtonClick(1); });
  forms_detail::setPopupAction(popupNewAttr, create);

  // The "Create Bucket" page.
  tsNewBucket = new QWidget;
  tsNewBucket->setObjectName("tsNewBucket");
  auto* page = new QVBoxLayout(tsNewBucket);
  auto* header = new QHBoxLayout;
  bCFApply = tool("bCFApply", "Create collection", "Create new bucket");
  bCFCancel = tool("bCFCancel", "Cancel");
  header->addWidget(bCFApply);
  header->addWidget(bCFCancel);
  header->addStretch(1);
  page->addLayout(header);
  auto* grid = new QFormLayout;
  vgNewBucketName = new QLineEdit;
  vgNewBucketType = new QComboBox;
  vgNewBucketType->addItems({"Couchbase", "Memcached"});
  vgNewBucketAuthType = new QComboBox;
  // These texts are data as well as captions: bCFApplyClick copies the current text into the form,
  // and the authorization handler compares it with "Sasl". A changed caption has to be changed
  // there too.
  vgNewBucketAuthType->addItems({"None", "Sasl"});
  vgNewBucketPwd1 = new QLineEdit;
  vgNewBucketPwd2 = new QLineEdit;
  for (QLineEdit* e : {vgNewBucketPwd1, vgNewBucketPwd2}) e->setEchoMode(QLineEdit::Password);
  vgNewBucketFlushEnabled = new QCheckBox;
  vgNewBucketProxyPort = new QSpinBox;
  vgNewBucketProxyPort->setRange(1, 99999);
  vgNewBucketRAM = new QLineEdit;
  // The pattern has to match the whole text, so at most 18 digits can be typed; the largest,
  // 999999999999999999, still fits a signed 64-bit integer. An empty field remains possible, since
  // a validator does not stop the user from leaving it so, and bCFApplyClick reads the text as it
  // is.
  vgNewBucketRAM->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{1,18}"), vgNewBucketRAM));
  vgNewBucketReplicaInd = new QCheckBox;
  vgNewBucketReplicaNum = new QSpinBox;
  vgNewBucketReplicaNum->setRange(0, 3);
  vgNewBucketThreadsNum = new QSpinBox;
  vgNewBucketThreadsNum->setRange(2, 8);
  grid->addRow("Bucket Name", vgNewBucketName);
  grid->addRow("Type", vgNewBucketType);
  grid->addRow("Authorization Type", vgNewBucketAuthType);
  grid->addRow("Password", vgNewBucketPwd1);
  grid->addRow("Repeat Password", vgNewBucketPwd2);
  grid->addRow("Flush Enabled?", vgNewBucketFlushEnabled);
  grid->addRow("Proxy Port", vgNewBucketProxyPort);
  grid->addRow("RAM Quota (MB)", vgNewBucketRAM);
  grid->addRow("Enable Replica Indexes?", vgNewBucketReplicaInd);
  grid->addRow("Replica Number", vgNewBucketReplicaNum);
  grid->addRow("Threads Number", vgNewBucketThreadsNum);
  page->addLayout(grid);
  page->addStretch(1);
  addDesignPage(tsNewBucket, "Create Bucket");
  frmMain().styles.styleBackground(*tsNewBucket);  // the new bucket's option grid
  // Connected after the items were added, so filling the box does not call the handler. The first
  // run comes from bCreateNewBucketClick.
  connect(vgNewBucketAuthType, &QComboBox::currentIndexChanged, this,
          [this] { vgNewBucketAuthTypeEditPropertiesChange(); });
  connect(bCFApply, &QToolButton::clicked, this, [this] { bCFApplyClick(); });
  connect(bCFCancel, &QToolButton::clicked, this, [this] { bCFCancelClick(); });

  // The window's own Action entries (after "Refresh Bucket").
  actCreateBucket = imagedAction("Create Bucket", 22, this);
  actDropBucket = imagedAction("Drop Bucket", 21, this);
  actCompactBucket = imagedAction("Compact Bucket", 26, this);
  actFlushBucket = imagedAction("Flush Bucket", 34, this);
  actAddDocAttribute = imagedAction("Add Doc Attribute", 58, this);
  actExportJSON = imagedAction("Export Data To JSON File", 31, this);
  actImportJSON = imagedAction("Import Data From JSON File", 32, this);
  connect(actCreateBucket, &QAction::triggered, this, [this] { bCreateNewBucketClick(); });
  connect(actDropBucket, &QAction::triggered, this, [this] { bDropBucketClick(); });
  connect(actCompactBucket, &QAction::triggered, this, [this] { bCompactDBClick(); });
  connect(actFlushBucket, &QAction::triggered, this, [this] { bClearBucketClick(); });
  connect(actAddDocAttribute, &QAction::triggered, this, [this] { bAddNewAttrClick(); });
  connect(actExportJSON, &QAction::triggered, this, [this] { bSaveToJSONClick(); });
  connect(actImportJSON, &QAction::triggered, this, [this] { bLoadFromJsonClick(); });
}

// ---- Create ------------------------------------------------------------------------

void TfrmCouchBaseView::bCreateNewBucketClick() {
  // A default-constructed form supplies the starting values, so the page and the structure that is
  // later sent share one set of defaults. The page is built once and reused, which is why every
  // field is reset here.
  const TCouchbaseBucketForm defaults;
  vgNewBucketName->clear();
  vgNewBucketType->setCurrentText(qs(defaults.type));
  vgNewBucketAuthType->setCurrentText(qs(defaults.authType));
  vgNewBucketPwd1->clear();
  vgNewBucketPwd2->clear();
  vgNewBucketFlushEnabled->setChecked(defaults.flushEnabled);
  // std::stoi throws on a text that does not begin with a number, and nothing here catches it, so
  // the numeric defaults of the form must stay decimal texts. The spin box then clamps the value
  // to its range: a replica number of 5 would show as 3.
  vgNewBucketProxyPort->setValue(std::stoi(defaults.proxyPort));
  vgNewBucketRAM->setText(qs(defaults.ramQuota));
  vgNewBucketReplicaInd->setChecked(defaults.replicaIndex);
  vgNewBucketReplicaNum->setValue(std::stoi(defaults.replicaNumber));
  vgNewBucketThreadsNum->setValue(std::stoi(defaults.threadsNumber));
  // Called by hand because setCurrentText emits no signal when the choice stays the same. With
  // "None" already selected from the last use, the read-only states would otherwise not be set.
  vgNewBucketAuthTypeEditPropertiesChange();
  // The tab is made visible before it is made current, the reverse of the order in bCFCancelClick.
  pc->setTabVisible(pc->indexOf(tsNewBucket), true);
  pc->setCurrentWidget(tsNewBucket);
}

// Lets the user edit either the passwords or the proxy port, never both. Leaving "Sasl" also
// clears both passwords, so none typed earlier travels with a "None" bucket. The port is only
// locked and keeps its number, which bCFApplyClick still copies into the form.
void TfrmCouchBaseView::vgNewBucketAuthTypeEditPropertiesChange() {
  const bool sasl = vgNewBucketAuthType->currentText() == "Sasl";
  for (QLineEdit* e : {vgNewBucketPwd1, vgNewBucketPwd2}) {
    e->setReadOnly(!sasl);
    if (!sasl) e->clear();
  }
  vgNewBucketProxyPort->setReadOnly(sasl);
}

// Runs one command and returns its error text; the callers take an empty text as success. An
// ECouchException does not count as failure at once: the bucket's state decides through
// couchbaseLostAnswerOutcome. Any other exception passes through to the catch block of the calling
// command.
std::string TfrmCouchBaseView::bucketCommandError(TBucketCommand command, const std::string& bucket,
                                                  const std::function<std::string()>& send) {
  try {
    return send();
  } catch (const ECouchException& e) {
    // No whole answer of the cluster (none, one cut short, a gateway's own):
    // the cluster may have done it. A command whose wait the user cancelled
    // is read back on a wait of its own.
    resumeServerWaits(this);
    // An exception thrown by this read-back is not caught by the handler it stands in. It leaves
    // the method and ends in the caller's own catch block.
    return couchbaseLostAnswerOutcome(cli.get(), cliSsl.get(), command, bucket, e.what());
  }
}

void TfrmCouchBaseView::bCFApplyClick() {
  TCouchbaseBucketForm form;
  form.name = vgNewBucketName->text().toStdString();
  form.type = vgNewBucketType->currentText().toStdString();
  form.authType = vgNewBucketAuthType->currentText().toStdString();
  form.password1 = vgNewBucketPwd1->text().toStdString();
  form.password2 = vgNewBucketPwd2->text().toStdString();
  form.flushEnabled = vgNewBucketFlushEnabled->isChecked();
  form.proxyPort = std::to_string(vgNewBucketProxyPort->value());
  form.ramQuota = vgNewBucketRAM->text().toStdString();
  form.replicaIndex = vgNewBucketReplicaInd->isChecked();
  form.replicaNumber = std::to_string(vgNewBucketReplicaNum->value());
  form.threadsNumber = std::to_string(vgNewBucketThreadsNum->value());
  // The check runs before the window is disabled and before any request, so a refused form leaves
  // the page open with its entries for correction.
  if (const std::string check = couchbaseBucketFormCheck(form); !check.empty()) {
    messageError(qs(check), this);
    return;
  }
  // The trimmed name serves the existence test, the bucket list and the messages, so " sales " is
  // looked up and listed as "sales". The form itself keeps the text as typed.
  const std::string name = trim(form.name);
  try {
    {
      // The inner block ends the disabled state before the list is changed and the success is
      // told, so the user can work with the window again when that message appears.
      Busy busy(this, &frmMain());
      // In all four bucket commands this call comes before the first use of cli and cliSsl, and
      // the read-back after a lost answer uses the same two clients. Keep that order in a new
      // command.
      FConnection.useAdminURL();
      // A bucket of the name is never created again: refused before anything is sent.
      if (const std::string there = couchbaseBucketThereError(cli.get(), cliSsl.get(), name);
          !there.empty()) {
        messageError(qs(there), this);
        return;
      }
      const std::string error = bucketCommandError(TBucketCommand::Create, name, [&] {
        return couchbaseCreateError(couchbaseClusterAnswer(
            httpSendOnce(cli.get(), cliSsl.get(), "POST", "/pools/default/buckets",
                         couchbaseBucketFormText(form), "application/x-www-form-urlencoded")));
      });
      // On an error the method returns with the page still open and the list untouched, so only a
      // bucket taken as created gets an entry.
      if (!error.empty()) {
        messageError(qs(error), this);
        return;
      }
    }
    {
      // Adding to an empty combo box selects the new entry by itself, and setCurrentIndex would
      // signal again. With signals blocked, the change handler runs just once, through the
      // explicit call after the message.
      const QSignalBlocker block(cbCouchBaseList);
      cbCouchBaseList->addItem(qs(name));
      cbCouchBaseList->setCurrentIndex(cbCouchBaseList->count() - 1);
    }
    showMessage(TMessageKind::Information, qs("The bucket " + name + " has been created."), this);
    cbCouchBaseListChange(cbCouchBaseList);
  } catch (const std::exception& e) {
    // Also reached when loading the new bucket fails. The user then sees this error after the
    // success message, and the bucket stays in the list.
    messageError(qs(e.what()), this);
  }
}

void TfrmCouchBaseView::bCFCancelClick() {
  // The view page is selected first, since hiding the current tab would make the tab widget choose
  // the next page itself. The entries are left alone, as the next opening resets them.
  pc->setCurrentWidget(tsView);
  pc->setTabVisible(pc->indexOf(tsNewBucket), false);
}

// ---- Drop, flush, compact ------------------------------------------------------------

void TfrmCouchBaseView::bDropBucketClick() {
  if (!targetSelected()) {
    messageError("Bucket is not selected.", this);
    return;
  }
  // Copied now because the entry is removed from the list further down, while the final message
  // still needs the name.
  const std::string name = cbCouchBaseList->currentText().toStdString();
  // Compared in lower case, so "Default" is refused too, before the question is asked.
  if (couch_detail::lower(name) == "default") {
    messageError("Unable to drop default bucket.", this);
    return;
  }
  if (!showMessage(TMessageKind::Question, qs("Are you sure to drop bucket " + name + " ?"), this)) return;
  try {
    {
      Busy busy(this, &frmMain());
      FConnection.useAdminURL();
      const std::string error = bucketCommandError(TBucketCommand::Drop, name, [&] {
        return couchbaseDropError(couchbaseClusterAnswer(
            httpSendOnce(cli.get(), cliSsl.get(), "DELETE", couchbaseBucketPath(name))));
      });
      if (!error.empty()) {
        messageError(qs(error), this);
        return;
      }
    }
    // Has to run while the dropped bucket is still the current entry, because the removal below
    // takes it away from the list.
    forgetDroppedTarget(cbCouchBaseList);
    {
      // Removing the current entry makes Qt select a neighbour: with buckets A, B and C and B
      // dropped, another one would become current and be loaded. The blocked signals prevent that,
      // and the index -1 leaves no bucket selected.
      const QSignalBlocker block(cbCouchBaseList);
      cbCouchBaseList->removeItem(cbCouchBaseList->currentIndex());
      cbCouchBaseList->setCurrentIndex(-1);
    }
    // The blocked signals reported nothing, so the window is brought in line with the empty
    // selection by this direct call.
    cbCouchBaseListChange(nullptr);
    showMessage(TMessageKind::Information, qs("The bucket " + name + " has been dropped."), this);
  } catch (const std::exception& e) {
    messageError(qs(e.what()), this);
  }
}

void TfrmCouchBaseView::bClearBucketClick() {
  if (!targetSelected()) {
    messageError("Bucket is not selected.", this);
    return;
  }
  const std::string name = cbCouchBaseList->currentText().toStdString();
  // Asked before the window is disabled, and a refusal returns before anything is sent.
  if (!showMessage(TMessageKind::Question,
                   qs("Are you sure to flush bucket " + name +
                      " ? Notice that this operation removes the contents of the selected bucket, deleting all "
                      "stored data. The operation will only succeed if flush is enabled on the bucket."),
                   this))
    return;
  try {
    {
      Busy busy(this, &frmMain());
      FConnection.useAdminURL();
      const std::string error = bucketCommandError(TBucketCommand::Flush, name, [&] {
        return couchbaseFlushError(couchbaseClusterAnswer(
            httpSendOnce(cli.get(), cliSsl.get(), "POST", couchbaseBucketPath(name) + "/controller/doFlush",
                         "", "application/json")));
      });
      // An empty error means only that the flush was accepted or found done by the read-back, so
      // the message below speaks of a submitted job and not of an emptied bucket.
      if (!error.empty()) {
        messageError(qs(error), this);
        return;
      }
    }
    // Told before the bucket is read again: that read may fail, and the
    // flush was submitted either way.
    showMessage(TMessageKind::Information,
                qs("Flushing job for the bucket " + name +
                   " has been submitted. Note that the bucket data might be not removed immediately."),
                this);
    // The selection has not changed, so the combo box sends no signal, and the reload has to be
    // called directly.
    cbCouchBaseListChange(nullptr);
  } catch (const std::exception& e) {
    messageError(qs(e.what()), this);
  }
}

void TfrmCouchBaseView::bCompactDBClick() {
  if (!targetSelected()) {
    messageError("Bucket is not selected.", this);
    return;
  }
  const std::string name = cbCouchBaseList->currentText().toStdString();
  if (!showMessage(TMessageKind::Question, qs("Are you sure to compact bucket " + name + " ?"), this)) return;
  try {
    {
      Busy busy(this, &frmMain());
      FConnection.useAdminURL();
      const std::string error = bucketCommandError(TBucketCommand::Compact, name, [&] {
        return couchbaseCompactError(couchbaseClusterAnswer(
            httpSendOnce(cli.get(), cliSsl.get(), "POST",
                         couchbaseBucketPath(name) + "/controller/compactBucket", "", "application/json")));
      });
      if (!error.empty()) {
        messageError(qs(error), this);
        return;
      }
    }
    // Tells that the job was submitted, not that it has finished. Unlike after a flush, nothing is
    // reloaded here, so the selection and the grids stay as they are.
    showMessage(TMessageKind::Information, qs("Compaction job for the bucket " + name + " has been submitted."),
                this);
  } catch (const std::exception& e) {
    messageError(qs(e.what()), this);
  }
}

// ---- New attribute ----------------------------------------------------------------------

void TfrmCouchBaseView::addRowWithoutColumns(GridModel&) {
  // The insertion is not resumed afterwards: this only leads the user to the attribute pop-up, and
  // the new document has to be asked for again once a column exists.
  showMessage(TMessageKind::Information, "Add document attributes before inserting new document.", this);
  bAddNewAttrClick();
}

void TfrmCouchBaseView::bAddNewAttrClick() {
  if (!targetSelected()) {
    messageError("Bucket is not selected.", this);
    return;
  }
  // The same pop-up is used each time, so a name left from an earlier opening is removed first.
  eNewAttrName->clear();
  // The anchor follows the page in front, not the button or menu entry that was used: the query
  // page has its own button, and every other page falls back to the one in the view header.
  QToolButton* anchor = pc->currentWidget() == tsQuery ? bAddNewAttr1 : bAddNewAttr;
  showPopupBelow(popupNewAttr, anchor);
  // Focus is set after the pop-up is shown, so that typing goes straight into the name field.
  eNewAttrName->setFocus();
}

// Any index other than 1 cancels. With 1, the name is checked against the active grid and becomes
// a new column there; no request is sent from here. A refusal returns before the grid is touched.
void TfrmCouchBaseView::popupNewAttrButtonClick(int index) {
  if (index != 1) {
    popupNewAttr->hide();
    return;
  }
  if (!targetSelected()) {
    refuseInPopup(popupNewAttr, "Bucket is not selected.", this);
    return;
  }
  GridModel& grid = *activeGrid();
  const std::string name = eNewAttrName->text().toStdString();
  if (const std::string error = couchbaseNewAttributeError(grid, name); !error.empty()) {
    refuseInPopup(popupNewAttr, qs(error), this);
    return;
  }
  // The check above receives the name as typed, but the column gets the trimmed one: " city "
  // becomes "city". The returned index is needed to set the width of that very column.
  const int column = addMemberColumn(grid, trim(name));
  grid.setColumnWidth(column, 100);
  popupNewAttr->hide();
}

// ---- JSON view, print titles, grid JSON export -------------------------------------------

void TfrmCouchBaseView::viewAsJson(GridModel& grid) { bJSONViewClick(grid, false); }

// Shows a document in the modal viewer and, if it was accepted, puts the edited object back into
// the grid as pending changes. The grid's address decides which loader and which header apply, so
// the argument must be the window's own view or query grid.
void TfrmCouchBaseView::bJSONViewClick(GridModel& grid, bool emptyDocument) {
  // A row's document shows its unchanged members as stored, numbers by
  // their text; the viewer reads the user's numbers the same way.
  const TCouchbaseViewLoader& loader = &grid == queryGrid ? FQueryLoader : FViewLoader;
  // The loader finds the stored document by the row's address, so this must be given the grid's
  // own row and not a copy of it.
  const auto rowDocument = [&loader](const GridModel& g, const GridRow& r) {
    return couchRowJsonDocument(g, r, loader.shownDocumentOf(&r), true);
  };
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  // Only an existing row needs focus and visible columns; without them the method ends silently. A
  // new document skips this test, so one can be added as JSON even to a grid that has no columns
  // yet.
  if (!emptyDocument) {
    GridRow* row = grid.focusedRow();
    if (!row || grid.visibleColumns().empty()) return;
    document = rowDocument(grid, *row);
  }
  // The enabled state of the grid's header stands for the right to edit. It is read once before
  // the dialog opens and used twice: for the viewer's read-only mode and for the decision to apply
  // the result.
  const bool editable = (&grid == queryGrid ? pQueryHeader : pViewHeader)->isEnabled();
  TfrmViewJSON viewer(this);
  viewer.numbersByText = true;
  if (!viewer.setup(&grid, document, !editable)) return;
  viewer.setRowDocument(rowDocument);
  viewer.setWindowTitle("View/Modify JSON Document");
  // Accepting a read-only view changes nothing, and neither does an accepted dialog that holds no
  // object.
  if (viewer.exec() != QDialog::Accepted || !editable || !viewer.jsonObj) return;
  // The focused row is asked for again after the dialog, as the viewer had the grid in the
  // meantime. The row returned here is the one that takes the focus below.
  GridRow* row = applyCouchbaseJsonDocument(grid, grid.focusedRow(), *viewer.jsonObj,
                                             [&](const GridRow& r) { return rowDocument(grid, r); });
  // Post and undo are switched on only when the grid holds pending changes. An accepted document
  // that altered nothing in an unchanged grid leaves the buttons as they were.
  if (!grid.changeList().empty()) setPostUndoEnabled(&grid, true);
  grid.setFocusedRow(row);
}

QString TfrmCouchBaseView::reportTitle(const GridModel& grid) const {
  // Grids are told apart by address: only the view grid shows the selected bucket, so every other
  // grid gets an empty title.
  return &grid == viewGrid ? cbCouchBaseList->currentText() : QString();
}

std::unique_ptr<TGridJsonRules> TfrmCouchBaseView::jsonExportRules(const GridModel&) {
  // The grid argument is ignored, so both grids are exported by the same rules.
  return couchbaseGridJsonRules();
}
