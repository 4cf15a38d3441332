// The Cassandra window's "Manage Column Family" page: create and alter
// designs of a column family. The column list is a TCassandraDesign and the
// statements are CassandraSchema's; the page only shows and edits them.

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "access/thrift/CassandraHelpers.h"
#include "access/thrift/TCassandraConnection.h"
#include "access/thrift/TextUtil.h"
#include "shell/forms/FitWidgets.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/TfrmMain.h"
#include "workspaces/widecolumn/TfrmCassView.h"

using rudo::thrift::detail::trim;

namespace {

// The column list's own editor of a row's type: a fixed list of the plain
// types, for the rows whose type may change there (see typeEditable).
class TypeColumnDelegate : public QStyledItemDelegate {
 public:
  TypeColumnDelegate(QObject* parent, TCassandraDesign& design) : QStyledItemDelegate(parent), design_(design) {}

  // Refuses an editor for the name and key cells and for rows whose type is fixed; the whole item
  // carries ItemIsEditable, so this null is what keeps those cells read-only. The row number is
  // used directly as the column's position in the design, so the list must show design.columns in
  // the same order.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
    if (index.column() != 1 || !design_.typeEditable(index.row())) return nullptr;
    auto* box = new QComboBox(parent);
    box->setObjectName("lvCasDataType");
    for (const std::string& type : TCassandraDesign::inPlaceTypes()) box->addItem(QString::fromStdString(type));
    return box;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    static_cast<QComboBox*>(editor)->setCurrentText(index.data().toString());
  }
  // The design is asked first and the cell follows only if it accepts the type, so a refused
  // change leaves both as they were. Setting the cell raises itemChanged, through which the page
  // reloads the column editors.
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    const QString type = static_cast<QComboBox*>(editor)->currentText();
    if (design_.setType(index.row(), type.toStdString())) model->setData(index, type);
  }

 private:
  // Refers to the window's own design member. Opening another design assigns into that member, so
  // this reference stays valid and sees the new columns.
  TCassandraDesign& design_;
};

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The object name is more than a lookup key: for the option editors it is also the label in the
// form and the name shown in the "is not a number" message.
QLineEdit* edit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  return e;
}

// An option's number: empty for an empty editor; the user's or the C
// decimal separator; false for text that is no number.
bool optionNumber(const QLineEdit* e, std::optional<double>& value) {
  const QString text = e->text().trimmed();
  // Cleared before parsing, so neither an empty editor nor unreadable text leaves an earlier
  // number behind. Empty text returns true with no value, which is a valid answer and differs from
  // a failure.
  value.reset();
  if (text.isEmpty()) return true;
  bool ok = false;
  // The user's locale has the first say, and the C locale is tried only for text it rejects. With
  // a decimal comma, "0,1" gives 0.1 at the first attempt.
  double v = QLocale().toDouble(text, &ok);
  if (!ok) v = QLocale::c().toDouble(text, &ok);
  if (ok) value = v;
  return ok;
}

}  // namespace

// Builds the page's widgets, adds it to the window and connects its signals. The create and alter
// buttons and actions must exist before this runs, because the loop at the end connects them to
// their handlers.
void TfrmCassView::buildDesignPage() {
  tsColFamily = new QWidget;
  tsColFamily->setObjectName("tsColFamily");
  auto* v = new QVBoxLayout(tsColFamily);
  auto* header = new QHBoxLayout;
  header->addWidget(new QLabel("Column Family Name", tsColFamily));
  eColFamilyName = edit(tsColFamily, "eColFamilyName");
  header->addWidget(eColFamilyName, 1);
  bCFApply = forms_detail::namedToolButton(tsColFamily, "bCFApply", "Apply", "Apply column family changes");
  bCFCancel = forms_detail::namedToolButton(tsColFamily, "bCFCancel", "Cancel", "Cancel");
  header->addWidget(bCFApply);
  header->addWidget(bCFCancel);
  v->addLayout(header);
  pcColFamily = new QTabWidget(tsColFamily);
  v->addWidget(pcColFamily, 1);

  tsCFCols = new QWidget;
  auto* cols = new QVBoxLayout(tsCFCols);
  auto* propsGroup = new QGroupBox("Column Properties", tsCFCols);
  propsGroup->setObjectName("gbColumnProperties");
  auto* propsBox = new QVBoxLayout(propsGroup);
  auto* props = new QFormLayout;
  eColName = edit(tsCFCols, "eColName");
  props->addRow("Name", eColName);
  cbColType = new QComboBox(tsCFCols);
  cbColType->setObjectName("cbColType");
  cbColType->addItems({"ascii", "bigint", "blob", "boolean", "decimal", "double", "float", "int", "list",
                       "map", "set", "text", "timestamp", "uuid", "varchar", "varint"});
  // Starts with no type chosen, so currentText is empty and Add passes an empty type until the
  // user picks one.
  cbColType->setCurrentIndex(-1);
  props->addRow("Data Type", cbColType);
  mCollectionType = edit(tsCFCols, "mCollectionType");
  props->addRow("Collection Type Definition", mCollectionType);
  cbPrimaryKey = new QCheckBox("Primary Key", tsCFCols);
  cbPrimaryKey->setObjectName("cbPrimaryKey");
  props->addRow(cbPrimaryKey);
  propsBox->addLayout(props);
  auto* listButtons = new QHBoxLayout;
  bDSAdd = forms_detail::namedToolButton(tsCFCols, "bDSAdd", "Add", "Add column to column family.");
  bDSDel = forms_detail::namedToolButton(tsCFCols, "bDSDel", "Remove", "Remove column from column family.");
  bDSClear = forms_detail::namedToolButton(tsCFCols, "bDSClear", "Clear", "Clear column family columns.");
  bUp = forms_detail::namedToolButton(tsCFCols, "bUp", "Up", "Up");
  bDown = forms_detail::namedToolButton(tsCFCols, "bDown", "Down", "Down");
  for (QToolButton* b : {bDSAdd, bDSDel, bDSClear, bUp, bDown}) listButtons->addWidget(b);
  listButtons->addStretch(1);
  propsBox->addLayout(listButtons);
  cols->addWidget(propsGroup);
  auto* listGroup = new QGroupBox("Column List", tsCFCols);
  listGroup->setObjectName("gbColumnList");
  auto* listBox = new QVBoxLayout(listGroup);
  lvCasData = new QTreeWidget(listGroup);
  lvCasData->setObjectName("lvCasData");
  lvCasData->setRootIsDecorated(false);
  lvCasData->setHeaderLabels({"Name", "Data Type", "Primary Key?"});
  // The list is the delegate's parent and owns it; the design is handed over by reference, not
  // copied, so edits in the list reach the same columns that Apply sends.
  lvCasData->setItemDelegate(new TypeColumnDelegate(lvCasData, design));
  lvCasData->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                             QAbstractItemView::EditKeyPressed);
  listBox->addWidget(lvCasData, 1);
  cols->addWidget(listGroup, 1);
  pcColFamily->addTab(tsCFCols, "Columns");

  tsCFOptions = new QWidget;
  auto* options = new QFormLayout(tsCFOptions);
  optComment = edit(tsCFOptions, "comment");
  optReadRepair = edit(tsCFOptions, "read_repair_chance");
  optDcLocalReadRepair = edit(tsCFOptions, "dclocal_read_repair_chance");
  optGcGrace = edit(tsCFOptions, "gc_grace_seconds");
  optBloomFilter = edit(tsCFOptions, "bloom_filter_fp_chance");
  optCompaction = edit(tsCFOptions, "compaction");
  optCompression = edit(tsCFOptions, "compression");
  optReplicateOnWrite = new QCheckBox(tsCFOptions);
  optReplicateOnWrite->setObjectName("replicate_on_write");
  optCaching = new QComboBox(tsCFOptions);
  optCaching->setObjectName("caching");
  optCaching->addItems({"all", "keys_only", "rows_only", "none"});
  // The list type is spelled out because the editors are of different widget classes and no common
  // element type could be deduced. Each row's label is the widget's object name.
  for (QWidget* w : std::initializer_list<QWidget*>{optComment, optReadRepair, optDcLocalReadRepair,
                                                    optGcGrace, optBloomFilter, optCompaction, optCompression,
                                                    optReplicateOnWrite, optCaching})
    options->addRow(w->objectName(), w);
  pcColFamily->addTab(tsCFOptions, "Options");
  frmMain().styles.styleBackground(*tsCFOptions);  // the option grid
  addDesignPage(tsColFamily, "Manage Column Family");

  // Apply goes through guarded because it talks to the server; the column buttons and Cancel only
  // touch the page and the design in memory.
  connect(bCFApply, &QToolButton::clicked, this, [this] { guarded([this] { bCFApplyClick(); }); });
  connect(bCFCancel, &QToolButton::clicked, this, [this] { bCFCancelClick(); });
  connect(bDSAdd, &QToolButton::clicked, this, [this] { bDSAddClick(); });
  connect(bDSDel, &QToolButton::clicked, this, [this] { bDSDelClick(); });
  connect(bDSClear, &QToolButton::clicked, this, [this] { bDSClearClick(); });
  connect(bUp, &QToolButton::clicked, this, [this] { bUpClick(); });
  connect(bDown, &QToolButton::clicked, this, [this] { bDownClick(); });
  // The activated signal comes only from a pick by the user. Loading a row into the editors sets
  // this box from code, and that must not run cbColTypeChange, which resets the collection
  // definition and the key box.
  connect(cbColType, qOverload<int>(&QComboBox::activated), this, [this](int) { cbColTypeChange(); });
  connect(lvCasData, &QTreeWidget::currentItemChanged, this, [this] { lvCasDataFocusedNodeChanged(); });
  // A type chosen in the list shows in the column editors too.
  connect(lvCasData, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    // Only a new type in the current row matters here, since the editors above the list show that
    // row alone.
    if (column == 1 && item == lvCasData->currentItem()) lvCasDataFocusedNodeChanged();
  });
  // A button and its action share one handler. The lambdas take their own copy as h, because the
  // tuples live only as long as this loop.
  for (const auto& [b, a, handler] : {std::tuple<QToolButton*, QAction*, std::function<void()>>{
                                          bCreateCF, actCreateCF, [this] { bCreateCFClick(); }},
                                      {bAlterCF, actAlterCF, [this] { bAlterCFClick(); }}}) {
    connect(b, &QToolButton::clicked, this, [this, h = handler] { guarded(h); });
    connect(a, &QAction::triggered, this, [this, h = handler] { guarded(h); });
  }
}

// Rebuilds the list from the design, which is the source of truth, and selects the given row; -1
// or a row out of range selects none. The list's signals are blocked meanwhile, so the column
// editors keep their text, and a caller that wants them to follow the selection must call
// lvCasDataFocusedNodeChanged itself.
void TfrmCassView::showDesignList(int focused) {
  const QSignalBlocker block(lvCasData);
  lvCasData->clear();
  for (const auto& c : design.columns) {
    auto* item = new QTreeWidgetItem(lvCasData, {qs(c.name), qs(c.type), c.key ? "Yes" : "No"});
    // Only the type column has an editor, and only where the row allows it.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
  }
  // The names and types (as "map<text, text>") stand whole.
  forms_detail::fitColumnsToContents(lvCasData);
  if (focused >= 0 && focused < lvCasData->topLevelItemCount()) {
    lvCasData->setCurrentItem(lvCasData->topLevelItem(focused));
  }
}

// Arranges the page by design.alter, so the design has to be set before this is called.
void TfrmCassView::openDesignPage() {
  pc->setTabVisible(pc->indexOf(tsColFamily), true);
  pc->setCurrentWidget(tsColFamily);
  pcColFamily->setCurrentWidget(tsCFCols);
  // An alteration offers no table options, and bCFApplyClick reads them only for a create.
  // Reordering, clearing and key changes are likewise withheld for an existing column family.
  pcColFamily->setTabVisible(pcColFamily->indexOf(tsCFOptions), !design.alter);
  for (QToolButton* b : {bUp, bDown, bDSClear}) b->setVisible(!design.alter);
  cbPrimaryKey->setEnabled(!design.alter);
  eColFamilyName->setFocus();
}

void TfrmCassView::bCreateCFClick() {
  const std::string keyspace = selectedKeyspace();
  if (isSystemKeyspace(keyspace)) {
    messageError("Unable to create column family in system keyspace.", this);
    return;
  }
  design = TCassandraDesign{};
  // The keyspace is fixed when the page opens. Picking another one in the window afterwards does
  // not redirect what Apply sends.
  design.keyspace = keyspace;
  eColFamilyName->setReadOnly(false);
  eColFamilyName->clear();
  eColName->clear();
  cbColType->setCurrentIndex(-1);
  mCollectionType->clear();
  mCollectionType->setEnabled(false);
  showDesignList(-1);
  const TCassandraTableOptions defaults;
  optComment->clear();
  // These starting texts use a point as decimal separator, which optionNumber's C locale attempt
  // can read where the user's locale refuses it. The 864000 seconds for gc_grace_seconds are ten
  // days. An editor the user empties leaves its option without a value.
  optReadRepair->setText("0.1");
  optDcLocalReadRepair->setText("0");
  optGcGrace->setText("864000");
  optBloomFilter->setText("0.00075");
  optCompaction->setText(qs(defaults.compaction));
  optCompression->clear();
  optReplicateOnWrite->setChecked(true);
  optCaching->setCurrentText("keys_only");
  openDesignPage();
}

void TfrmCassView::bAlterCFClick() {
  const std::string keyspace = selectedKeyspace(), columnFamily = selectedColumnFamily();
  if (isSystemKeyspace(keyspace)) {
    messageError("Unable to alter column family in system keyspace.", this);
    return;
  }
  if (keyspace.empty() || columnFamily.empty() || !clCasMain) return;
  design = TCassandraDesign{};
  design.alter = true;
  design.keyspace = keyspace;
  design.columnFamily = columnFamily;
  // Keeps the columns as the server has them now. Apply checks the edited columns against this
  // copy and also uses it to notice that the column family has changed since; the user's edits go
  // to design.columns, which starts out equal.
  design.before = readColumnFamilyDesign(*clCasMain, keyspace, columnFamily, consLevelRead);
  design.columns = design.before;
  eColFamilyName->setText(qs(columnFamily));
  eColFamilyName->setReadOnly(true);
  showDesignList(0);
  // Needed because showDesignList blocks the selection signal; without this call the editors would
  // still show whatever they held before.
  lvCasDataFocusedNodeChanged();
  openDesignPage();
}

// Resets the collection definition for the newly picked type. A plain type frees the key box
// again, but only in a create design, as an alteration keeps it disabled.
void TfrmCassView::cbColTypeChange() {
  mCollectionType->clear();
  mCollectionType->setEnabled(false);
  if (!design.alter) cbPrimaryKey->setEnabled(true);
  const QString type = cbColType->currentText();
  if (type == "map" || type == "set" || type == "list") {
    // Offers a complete definition to start from: "map" becomes "map<text,text>" and "list"
    // becomes "list<text>". The key box is cleared and locked, since such a collection cannot be
    // part of a primary key.
    mCollectionType->setText(type == "map" ? "map<text,text>" : type + "<text>");
    mCollectionType->setEnabled(true);
    cbPrimaryKey->setChecked(false);
    cbPrimaryKey->setEnabled(false);
  }
}

// Passes the editors' content to the design, which either adds a column or updates one. On an
// error the list is left alone; otherwise it is rebuilt with the affected row selected, and the
// editors keep what the user typed.
void TfrmCassView::bDSAddClick() {
  int row = -1;
  const std::string error =
      design.addOrUpdate(eColName->text().toStdString(), cbColType->currentText().toStdString(),
                         mCollectionType->text().toStdString(), cbPrimaryKey->isChecked(), row);
  if (!error.empty()) {
    messageError(qs(error), this);
    return;
  }
  showDesignList(row);
}

void TfrmCassView::bDSDelClick() {
  const int row = lvCasData->indexOfTopLevelItem(lvCasData->currentItem());
  // With no current item the index is -1 and there is nothing to remove.
  if (row < 0) return;
  if (const std::string error = design.remove(row); !error.empty()) {
    messageError(qs(error), this);
    return;
  }
  // Selects the first remaining column and then loads it into the editors by hand, as the rebuild
  // raises no signal. When the last column is gone, the handler only clears and disables the
  // collection definition.
  showDesignList(design.columns.empty() ? -1 : 0);
  lvCasDataFocusedNodeChanged();
}

void TfrmCassView::bDSClearClick() {
  if (design.columns.empty()) return;
  // Clearing cannot be undone on the page, hence the question. This is reached only for a create
  // design, because openDesignPage hides the button for an alteration.
  if (!showMessage(TMessageKind::Question, "Are you sure to remove all columns?", this)) return;
  design.columns.clear();
  showDesignList(-1);
}

// The design decides whether the move is possible, and the selection follows the moved column:
// from row 2 it goes to row 1. The resulting order is the one handed to the create statement.
void TfrmCassView::bUpClick() {
  const int row = lvCasData->indexOfTopLevelItem(lvCasData->currentItem());
  if (design.moveUp(row)) showDesignList(row - 1);
}

void TfrmCassView::bDownClick() {
  const int row = lvCasData->indexOfTopLevelItem(lvCasData->currentItem());
  if (design.moveDown(row)) showDesignList(row + 1);
}

// Loads the selected column into the editors above the list. The collection definition is cleared
// first, so a plain type or an empty selection does not show the previous column's.
void TfrmCassView::lvCasDataFocusedNodeChanged() {
  mCollectionType->clear();
  mCollectionType->setEnabled(false);
  const int row = lvCasData->indexOfTopLevelItem(lvCasData->currentItem());
  if (row < 0 || row >= static_cast<int>(design.columns.size())) return;
  const TCassandraDesignColumn& c = design.columns[static_cast<size_t>(row)];
  eColName->setText(qs(c.name));
  const QString type = qs(c.type);
  // Splits a collection type at its bracket: "map<text, text>" selects "map" in the type box,
  // while the whole text goes into the collection definition. A type without a bracket goes to the
  // type box as it is.
  const int bracket = type.indexOf('<');
  if (bracket < 0) {
    cbColType->setCurrentText(type);
  } else {
    cbColType->setCurrentText(type.left(bracket).trimmed().toLower());
    mCollectionType->setText(type);
    mCollectionType->setEnabled(true);
  }
  // Always unchecked in an alteration, where the box is disabled, so a later Add never passes a
  // key flag for an existing column family.
  cbPrimaryKey->setChecked(!design.alter && c.key);
}

// Checks the design, gathers the options, confirms that the server's columns are still the
// expected ones, sends the statements, and only then closes the page and refreshes the view. Each
// early return leaves the page open with the user's input, so it can be corrected and applied
// again.
void TfrmCassView::bCFApplyClick() {
  const std::string name = eColFamilyName->text().toStdString();
  // A create is checked against an empty earlier design, an alteration against the columns read
  // when the page was opened.
  if (const std::string error = columnFamilyDesignCheck(
          name, design.columns, design.alter ? design.before : std::vector<TCassandraDesignColumn>{});
      !error.empty()) {
    messageError(qs(error), this);
    return;
  }
  if (!clCasMain) return;
  TCassandraTableOptions options;
  if (!design.alter) {
    options.comment = optComment->text().toStdString();
    const std::pair<QLineEdit*, std::optional<double>*> numbers[] = {
        {optReadRepair, &options.readRepairChance},
        {optDcLocalReadRepair, &options.dclocalReadRepairChance},
        {optGcGrace, &options.gcGraceSeconds},
        {optBloomFilter, &options.bloomFilterFpChance}};
    // The first unreadable number stops the whole command, before anything has been sent to the
    // server.
    for (const auto& [e, value] : numbers)
      if (!optionNumber(e, *value)) {
        messageError("The option " + e->objectName() + " is not a number.", this);
        return;
      }
    options.compaction = optCompaction->text().toStdString();
    options.compression = optCompression->text().toStdString();
    options.replicateOnWrite = optReplicateOnWrite->isChecked();
    options.caching = optCaching->currentText().toStdString();
  }
  // Another client's change since an alter design was read is not altered
  // over: the user decided on the columns as they were then. What this
  // design's own statements left when it stopped part-way is no such change.
  if (design.alter) {
    std::vector<TCassandraDesignColumn> now;
    try {
      // Read again at the same consistency level as when the design was opened, so that the two
      // readings are comparable.
      now = readColumnFamilyDesign(*clCasMain, design.keyspace, design.columnFamily, consLevelRead);
    } catch (const std::exception& e) {
      // Whatever way the reading fails (refused, no answer, a Cancel),
      // nothing of the alteration was sent.
      messageError(qs("The column family " + design.columnFamily + " was not altered (" + e.what() + ")."),
                   this);
      return;
    }
    if (!design.readsAsBefore(now)) {
      messageError(qs("Column family " + design.columnFamily +
                      " has been changed by another client since its design was opened; nothing was altered. "
                      "Open its design again."),
                   this);
      return;
    }
  }
  {
    // The enclosing block limits this object's life to the server work; it is gone before the page
    // closes and the result message opens.
    forms_detail::WaitCursor hourglass;
    // Nothing is sent when the keyspace cannot be selected.
    const auto selectKeyspace = [&] { clCasMain->RawAPI().set_keyspace(design.keyspace); };
    if (design.alter) {
      // A refusal stops here; the statements before stay applied, and the
      // message names them. A statement whose answer did not come is read
      // back by the column family's columns.
      applyColumnFamilyAlteration(
          design, selectKeyspace, [&](const std::string& statement) { runWriteCql(statement); },
          [&] {
            // Reads the columns anew on each call, so the answer reflects the statements already
            // applied rather than the reading taken above.
            return readColumnFamilyDesign(*clCasMain, design.keyspace, design.columnFamily, consLevelRead);
          },
          resumeWaits());
    } else {
      // Takes separate steps for selecting the keyspace, sending the statement and looking whether
      // the column family is now listed. The lookup uses the trimmed, lower-case name, so a typed
      // " Events " is sought as "events".
      settleCassandraSchemaStatement(
          selectKeyspace,
          [&] {
            runWriteCql(
                createColumnFamilyStatement(name, design.columns, options, clCasMain->serverMajorVersion()));
          },
          [&] { return columnFamilyListed(design.keyspace, rudo::thrift::detail::lower(trim(name))); },
          "the column family " + rudo::thrift::detail::lower(trim(name)), "created", resumeWaits());
    }
  }
  // An exception from the statements above skips this, so the page stays open with its design.
  pc->setTabVisible(pc->indexOf(tsColFamily), false);
  pc->setCurrentWidget(tsView);
  if (design.alter) {
    showMessage(TMessageKind::Information,
                qs("Column family " + design.columnFamily + " has been altered."), this);
    // Loads the view again, as the rows shown were read with the columns from before the
    // alteration.
    cbCasColFamilyChange(cbCasColFamily);
    return;
  }
  const QString created = qs(rudo::thrift::detail::lower(trim(name)));
  showMessage(TMessageKind::Information, "Column family " + created + " has been created.", this);
  // The list shows another keyspace's column families when another one was
  // picked while the page was open: the new one is not among them.
  if (selectedKeyspace() != design.keyspace) return;
  {
    // Blocks the picker's signals because both adding to an empty box and setting the index change
    // the selection. The view is then loaded once, by the explicit call below, with the new column
    // family already selected.
    const QSignalBlocker block(cbCasColFamily);
    cbCasColFamily->addItem(created);
    cbCasColFamily->setCurrentIndex(cbCasColFamily->count() - 1);
  }
  cbCasColFamilyChange(cbCasColFamily);
}

// Only hides the page and returns to the view. The design stays in memory until the next create or
// alter replaces it, and nothing is sent.
void TfrmCassView::bCFCancelClick() {
  pc->setTabVisible(pc->indexOf(tsColFamily), false);
  pc->setCurrentWidget(tsView);
}
