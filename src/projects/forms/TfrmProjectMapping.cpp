// The project window's "Data Mapping" page: the mapping tree, its tool bar
// and the source column's two pickers. The rules live in the core's
// TMappingEditor; this file forwards the events, shows what the editor
// offers and the texts it returns.

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QShortcut>
#include <QToolButton>

#include "platform/widgets/GridView.h"
#include "projects/forms/TfrmProject.h"
#include "shell/forms/FormPlacement.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/ServerWait.h"

using forms_detail::WaitCursor;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

void TfrmProject::buildMapPage() {
  // The editor must exist before the connections below, because a change of the current row ends
  // in runMapStep, which uses mapEditor without checking it.
  mapEditor = std::make_unique<TMappingEditor>(project, src, trg);
  auto* bar = new QWidget(tsMap);
  auto* l = new QHBoxLayout(bar);
  l->setContentsMargins(0, 0, 0, 0);
  // Each entry ties a button member to its icon, hint and click handler. The loop stores the new
  // button through the member's address, and the order here is the order on the bar.
  const std::tuple<QToolButton**, QStyle::StandardPixmap, const char*, void (TfrmProject::*)()> buttons[] = {
      {&bAddMapTarget, QStyle::SP_FileDialogNewFolder, "Add target object or new attribute",
       &TfrmProject::bAddMapTargetClick},
      {&bAddAttrMap, QStyle::SP_FileDialogDetailedView, "Add nested document attribute",
       &TfrmProject::bAddAttrMapClick},
      {&bDelMap, QStyle::SP_TrashIcon, "Remove selected map item", &TfrmProject::bDelMapClick},
      {&bClearMap, QStyle::SP_DialogResetButton, "Clear map list", &TfrmProject::bClearMapClick},
      {&bUpMap, QStyle::SP_ArrowUp, "Move selected item up", &TfrmProject::bUpMapClick},
      {&bDownMap, QStyle::SP_ArrowDown, "Move selected item down", &TfrmProject::bDownMapClick},
  };
  for (const auto& [field, icon, hint, run] : buttons) {
    *field = forms_detail::toolButton(bar, icon, "", hint);
    l->addWidget(*field);
    // A structured binding cannot be captured directly by a lambda in C++17, hence the copy "run =
    // run".
    connect(*field, &QToolButton::clicked, this, [this, run = run] { (this->*run)(); });
  }
  l->addStretch();
  if (auto* box = qobject_cast<QBoxLayout*>(tsMap->layout())) box->insertWidget(0, bar);

  // runMapStep expands the whole tree after a step, so a node folded by a double click would not
  // stay folded.
  tlMap->setExpandsOnDoubleClick(false);
  // The pickers drop down from the source cell and close as a drop-down does.
  for (QListWidget* picker : {checkListOraDS, lbOraFields}) {
    picker->setWindowFlags(Qt::Popup);
    forms_detail::closePopupOnEscapeOrClickOutside(picker);
  }
  // Enter (item activation) and Space choose a field.
  auto* space = new QShortcut(QKeySequence(Qt::Key_Space), lbOraFields, nullptr, nullptr, Qt::WidgetShortcut);
  // The shortcut's widget context limits it to the moment the list itself has the focus, so Space
  // keeps its usual meaning elsewhere in the window.
  connect(space, &QShortcut::activated, this, [this] { lbOraFieldsClick(); });
  GridModel& map = project.map();
  connect(map.selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { tlMapFocusedNodeChanged(); });
  // Any change of the tree's data marks the project changed.
  auto touched = [this] { changed = true; };
  // These signals also fire while an editor step is still running. That is why runMapStep
  // remembers the flag beforehand and puts it back when the step fails.
  connect(&map, &QAbstractItemModel::dataChanged, this, touched);
  connect(&map, &QAbstractItemModel::rowsInserted, this, touched);
  connect(&map, &QAbstractItemModel::rowsRemoved, this, touched);
  connect(&map, &QAbstractItemModel::rowsMoved, this, touched);
}

// The item keeps the exact bytes beside the shown text, since turning invalid UTF-8 into a QString
// would alter them. It belongs to no list yet: the caller must add it to one, which then owns it.
QListWidgetItem* TfrmProject::pickerItem(const std::string& value) {
  auto* item = new QListWidgetItem(q(value));
  item->setData(Qt::UserRole, QByteArray::fromStdString(value));
  return item;
}

std::string TfrmProject::pickerItemValue(const QListWidgetItem* item) {
  // An item made elsewhere, keeping nothing, stands for its text.
  const QVariant kept = item->data(Qt::UserRole);
  // Validity, not emptiness, is tested, so a value kept as an empty string comes back as empty
  // instead of falling back to the text.
  return kept.isValid() ? kept.toByteArray().toStdString() : item->text().toStdString();
}

// Rebuilds both lists from the editor's current offer. Items are deleted and made anew, so no
// pointer to a picker item may be held across a map step.
void TfrmProject::showMapPickers() {
  const TMappingEditor& e = *mapEditor;
  {
    // Filling the list is not a choice by the user, so its signals are held back until this scope
    // ends.
    const QSignalBlocker block(checkListOraDS);
    checkListOraDS->clear();
    for (const std::string& name : e.dataSourceItems) {
      auto* item = pickerItem(name);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      const bool ticked = std::find(e.checkedItems.begin(), e.checkedItems.end(), name) != e.checkedItems.end();
      item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
      checkListOraDS->addItem(item);
    }
  }
  const QSignalBlocker block(lbOraFields);
  lbOraFields->clear();
  QListWidgetItem* selected = nullptr;
  for (const std::string& field : e.fieldItems) {
    QListWidgetItem* item = pickerItem(field);
    lbOraFields->addItem(item);
    // With duplicate field names the first one is selected, and an empty selectedField selects
    // nothing.
    if (!selected && !e.selectedField.empty() && field == e.selectedField) selected = item;
  }
  // Null is passed when nothing matched, which leaves the list without a current item.
  lbOraFields->setCurrentItem(selected);
}

// Tries again only the catalogs whose opening was cancelled, the source before the target. If the
// source fails again, the target is not tried.
bool TfrmProject::reopenCancelledCatalogs() {
  if (src.openCancelled && !openCatalog(src, getSourceDBType(), getSourceConnection(), true)) return false;
  if (trg.openCancelled && !openCatalog(trg, getTargetDBType(), getTargetConnection(), true)) return false;
  return true;
}

// The common path of the map edits: run the step, take over the change flag, then refresh pickers
// and tree. Pass reads as true when the step needs the catalogs; a cancelled one is then opened
// first, and the step is skipped if that fails.
void TfrmProject::runMapStep(const std::function<void()>& step, bool reads) {
  WaitCursor hourglass;
  const bool changedBefore = changed;
  if (reads && !reopenCancelledCatalogs()) {
    // The normal cursor must be back before the message box opens, or the user would answer it
    // under an hourglass.
    hourglass.restore();
    messageError(kServerWaitCancelled, this);  // the step did not run
  } else {
    try {
      mapEditor->runWhole(step);
    } catch (const std::exception& e) {
      changed = changedBefore;  // the tree is as it was
      hourglass.restore();
      messageError(q(e.what()), this);
    }
  }
  // The editor's flag is moved into the window's and cleared, so one change is not counted again
  // after a later step that changes nothing.
  if (mapEditor->changed) changed = true;
  mapEditor->changed = false;
  // The refresh also follows a failed or skipped step, so the pickers show what the editor holds
  // now.
  showMapPickers();
  if (tlMap) {
    tlMap->expandAll();
    tlMap->viewport()->update();
  }
}

void TfrmProject::bAddMapTargetClick() {
  std::string refusal;
  // The refusal is shown after runMapStep has returned and the hourglass is gone. If the step was
  // skipped or threw, the text is still empty, so the user sees one message, not two.
  runMapStep([&] { refusal = mapEditor->addTarget(); }, true);
  if (!refusal.empty()) messageError(q(refusal), this);
}

void TfrmProject::bAddAttrMapClick() {
  runMapStep([this] { mapEditor->addAttribute(); }, true);
}

void TfrmProject::bDelMapClick() {
  runMapStep([this] { mapEditor->remove(); });
}

void TfrmProject::bClearMapClick() {
  // canClear is asked first, so the question appears only when the editor would allow clearing.
  if (!mapEditor->canClear() || !showMessage(TMessageKind::Question, "Are you sure to clear data mapping?", this))
    return;
  runMapStep([this] { mapEditor->clear(); });
}

void TfrmProject::bUpMapClick() {
  runMapStep([this] { mapEditor->moveUp(); });
}

void TfrmProject::bDownMapClick() {
  runMapStep([this] { mapEditor->moveDown(); });
}

void TfrmProject::tlMapFocusedNodeChanged() {
  // The step runs without reads, so merely moving through the tree does not reopen a cancelled
  // catalog.
  runMapStep([this] { mapEditor->userFocusChanged(project.map().focusedRow()); });
}

void TfrmProject::tlMapSourcePropertiesInitPopup() {
  runMapStep([this] { mapEditor->initSourcePopup(); }, true);
}

void TfrmProject::tlMapSourceDropDown() {
  // This must come first: it lets the editor choose the picker kind and refills both lists, which
  // the lines below rely on.
  tlMapSourcePropertiesInitPopup();
  GridRow* node = project.map().focusedRow();
  QListWidget* picker = mapEditor->picker == TMapPicker::DataSources ? checkListOraDS
                        : mapEditor->picker == TMapPicker::Fields    ? lbOraFields
                                                                     : nullptr;
  // A picker with nothing to pick stays closed.
  if (!node || !picker || picker->count() == 0 || !tlMap) return;
  // The picker takes the source column's width, right under the cell.
  const QRect cell = tlMap->visualRect(project.map().indexOf(node, tlMapSource));
  picker->resize(cell.width(), 200);
  // visualRect answers in viewport coordinates, so the corner is mapped through the viewport;
  // mapping it through the tree itself would ignore the header's height.
  showPopupAt(picker, tlMap->viewport()->mapToGlobal(cell.bottomLeft()));
}

// Writing the cell and the editor's reaction form one step, so an error in the reaction also
// undoes the write. A post in the source column does not reopen cancelled catalogs; one in the
// target or type column does.
void TfrmProject::tlMapCellPosted(int column, const std::function<void()>& write) {
  runMapStep(
      [&] {
        write();
        if (column == tlMapTarget)
          mapEditor->targetChanged();
        else if (column == tlMapSource)
          mapEditor->sourceChanged();
        else
          mapEditor->typeChanged();
      },
      column != tlMapSource);
}

void TfrmProject::tlMapSourcePropertiesChange() {
  runMapStep([this] { mapEditor->sourceChanged(); });
}

void TfrmProject::tlMapTypePropertiesChange() {
  runMapStep([this] { mapEditor->typeChanged(); }, true);
}

void TfrmProject::tlMapTargetPropertiesChange() {
  runMapStep([this] { mapEditor->targetChanged(); }, true);
}

// Asks the editor directly, outside runMapStep, so validating neither refills the pickers nor
// expands the tree. A column that is neither target nor source is checked as the type.
std::string TfrmProject::tlMapValidate(GridRow* node, int column, const std::optional<std::string>& value) {
  if (column == tlMapTarget) return mapEditor->validateTarget(node, value);
  if (column == tlMapSource) return mapEditor->validateSource(node, value);
  return mapEditor->validateType(node, value);
}
