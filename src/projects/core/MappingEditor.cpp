/*
 * Carries out the user's edits of the mapping tree and keeps the pick lists that go with the
 * focused row. A focus change, from the user or from a command, goes through focusedNodeChanged,
 * which chooses the picker from the row's type; initSourcePopup then fills the list for it.
 * Commands therefore set a new row's type, focus it, fill the popup and only then take a default
 * source from the lists. The validators answer with a refusal text, empty when the value is
 * accepted, and runWhole puts tree and lists back when a command throws.
 */
#include "projects/core/MappingEditor.h"

#include <algorithm>

#include "access/bson/BSONObject.h"
#include "access/bson/DocumentConversions.h"
#include "projects/core/LoadLists.h"
#include "projects/core/MappingFields.h"
#include "projects/core/ProjectConnections.h"
#include "shell/core/CellTyping.h"

using detail::trimText;

namespace {

// These texts are the cell values themselves. They are compared exactly, and focusedNodeChanged
// also looks for "Data Source" inside them, so a changed wording changes which picker a row gets.
const char* const kObject = "Data Source (JSON Object)";
const char* const kList = "Data Source (JSON List)";
const char* const kLinked = "Linked Data";

// Keeps an unset cell apart from one with an empty text, and does not trim. Callers trim where
// blanks should not count.
std::optional<std::string> cell(const GridRow* node, int column) {
  const Variant& v = node->value(column);
  if (cellEmpty(v)) return std::nullopt;
  return cellTextOf(v);
}
std::string text(const GridRow* node, int column) { return cell(node, column).value_or(""); }

// Linked data is not included, although it too can take child attributes; callers that mean both
// test for it separately.
bool isNested(const std::string& type) { return type == kObject || type == kList; }
// Targets that keep column names refuse to rename or remove a column. Flat targets refuse nested
// documents. HBase is only in the second group, so its attributes can be renamed, and removed
// except for the row key.
bool keepsColumnNames(const std::string& kind) { return kind == "Oracle" || kind == "Cassandra"; }
bool flatTarget(const std::string& kind) { return kind == "Oracle" || kind == "Cassandra" || kind == "HBase"; }

// The text after the first "." trimmed, or the whole trimmed text.
std::string afterFirstDot(const std::string& source) {
  const std::string s = trimText(source);
  // Only the first part is taken off: "orders.address.city" gives "address.city". This turns a
  // source field into a default target name without its data source.
  const size_t dot = s.find('.');
  return dot == std::string::npos ? s : trimText(s.substr(dot + 1));
}

// The result has at least one part, as an empty text gives one empty part. "a, b" gives "a" and
// "b"; "a,,b" has an empty part in the middle.
std::vector<std::string> splitNames(const std::string& source) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t comma = source.find(',', start);
    parts.push_back(trimText(source.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

// A name as its database names it. A column catalog marks a column that
// must receive a value with "(*)" directly after its name; that mark is
// taken off. Names read from documents or from a query's result columns are
// kept whole: "(", blanks and even "(*)" are part of such a name.
std::string withoutKeyMark(bool fromCatalog, const std::string& name) {
  if (!fromCatalog || !name.ends_with("(*)")) return name;
  return name.substr(0, name.size() - 3);
}

// The mapping tree's nodes with their cells, to put the tree back as it was.
struct TMapNode {
  // Values, not pointers to rows, since the rows are gone once the tree is cleared.
  std::vector<Variant> cells;
  std::vector<TMapNode> children;
};

// A null parent means the top level. Each row's children are copied right after its cells, so
// order and depth are both kept.
std::vector<TMapNode> mapNodes(const GridModel& map, const GridRow* parent) {
  std::vector<TMapNode> nodes;
  const int count = parent ? parent->childCount() : map.topRowCount();
  for (int i = 0; i < count; ++i) {
    const GridRow* row = parent ? parent->child(i) : map.topRow(i);
    TMapNode node;
    for (int c = 0; c < map.columnCount(); ++c) node.cells.push_back(row->value(c));
    node.children = mapNodes(map, row);
    nodes.push_back(std::move(node));
  }
  return nodes;
}

// Adds the nodes to what is already there, so the caller clears the tree first. A row is made
// before its children because they need it as their parent.
void putMapNodes(GridModel& map, GridRow* parent, const std::vector<TMapNode>& nodes) {
  for (const TMapNode& node : nodes) {
    GridRow* row = map.addRow(parent);
    for (size_t c = 0; c < node.cells.size(); ++c) map.setValue(row, static_cast<int>(c), node.cells[c]);
    putMapNodes(map, row, node.children);
  }
}

// A row's place in the tree: its index at each level from the top.
std::vector<int> rowPath(const GridRow* row) {
  // The walk goes upward, so each index is put in front: the third child of the second top row
  // gives {1, 2}. A null row gives an empty path. Unlike a row pointer, a path still means
  // something after the tree has been built again.
  std::vector<int> path;
  for (; row; row = row->parent()) path.insert(path.begin(), row->index());
  return path;
}

// An empty path gives null, the counterpart of rowPath for a null row. An index that no longer
// exists also gives null rather than a neighbouring row.
GridRow* rowAtPath(const GridModel& map, const std::vector<int>& path) {
  GridRow* row = nullptr;
  for (int i : path) {
    const int count = row ? row->childCount() : map.topRowCount();
    if (i < 0 || i >= count) return nullptr;
    row = row ? row->child(i) : map.topRow(i);
  }
  return row;
}

// Rows without a name are left out, so a default taken from the front of the list is not blank.
// The names keep the grid's order; only the data sources are sorted afterwards.
std::vector<std::string> listNames(const GridModel& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.topRowCount(); ++i)
    if (std::optional<std::string> name = cell(list.topRow(i), 0); name && !name->empty()) names.push_back(*name);
  return names;
}

}  // namespace

const std::vector<std::string>& mappingTargetTypes() {
  // "Linked Data" has to stay last: focusedNodeChanged takes it off with pop_back for targets
  // other than MongoDB.
  static const std::vector<std::string> types = {
      "String", "Number", "Boolean", "DateTime", "Binary", kObject, kList, "JSON Object", "JSON List",
      "JSON from XML", kLinked};
  return types;
}

TMappingEditor::TMappingEditor(ProjectModel& project, TCatalogConnections& source, TCatalogConnections& target)
    : FProject(project), FSource(source), FTarget(target) {}

std::string TMappingEditor::sourceKind() const { return FProject.sourceDBType(); }
std::string TMappingEditor::targetKind() const { return FProject.targetDBType(); }

void TMappingEditor::fillDataSourceItems() {
  dataSourceItems = listNames(FProject.ds());
  std::sort(dataSourceItems.begin(), dataSourceItems.end());
}

void TMappingEditor::fillTargetItemsWithDataTargets() { targetItems = listNames(FProject.dt()); }

// The flag makes userFocusChanged ignore the notice that setting the focus can cause; otherwise
// the lists would be worked out twice for one change. The previous row is read before the focus
// moves, because focusedNodeChanged compares the parents of the two.
void TMappingEditor::focus(GridRow* node) {
  GridRow* previous = focused();
  FFocusing = true;
  map().setFocusedRow(node);
  FFocusing = false;
  FLastFocused = node ? QPersistentModelIndex(map().indexOf(node)) : QPersistentModelIndex();
  focusedNodeChanged(previous, node);
}

void TMappingEditor::userFocusChanged(GridRow* node) {
  if (FFocusing) return;
  // The persistent index follows its row when others are inserted or moved and turns invalid when
  // the row is removed. Previous is then null, which makes focusedNodeChanged drop the old lists.
  GridRow* previous = FLastFocused.isValid() ? map().rowAt(FLastFocused) : nullptr;
  FLastFocused = node ? QPersistentModelIndex(map().indexOf(node)) : QPersistentModelIndex();
  focusedNodeChanged(previous, node);
}

void TMappingEditor::focusedNodeChanged(GridRow* previous, GridRow* node) {
  picker = TMapPicker::None;
  if (!node) return;
  typeItems = mappingTargetTypes();
  if (targetKind() != "MongoDB") typeItems.pop_back();
  // Siblings share their parent's data sources, so the field list stays good while the focus moves
  // among them. Another parent means other fields. Callers pass a null previous row to force the
  // lists to be cleared although the focus has not moved.
  if (!previous || previous->parent() != node->parent()) {
    targetItems.clear();
    fieldItems.clear();
  }
  if (!node->parent()) {
    picker = TMapPicker::DataSources;
    fillDataSourceItems();
    fillTargetItemsWithDataTargets();
  }
  const std::string type = text(node, tlMapType);
  // A row without a type keeps what was set above: the data source picker at the top level, none
  // below it.
  if (type.empty()) return;
  if (type == kLinked) fillTargetItemsWithDataTargets();
  // Matches both nested types. "JSON Object" and "JSON List" do not contain these words and get
  // the field picker.
  if (type.find("Data Source") != std::string::npos || type == kLinked) {
    picker = TMapPicker::DataSources;
    fillDataSourceItems();
  } else {
    picker = TMapPicker::Fields;
  }
}

// Prepares the list for the current picker: ticks for data sources, or the fields with the current
// one selected. Fields can need a read over the source connection, so this is kept apart from the
// focus change and relies on the picker having been set by it.
void TMappingEditor::initSourcePopup() {
  GridRow* node = focused();
  if (!node) return;
  if (picker == TMapPicker::DataSources) {
    checkedItems.clear();
    const std::string source = text(node, tlMapSource);
    if (source.empty()) return;
    // Ticks carry the list's own spelling, in the order of the cell and once each: "b, a, b" ticks
    // b and a. A name that is not in the list gets no tick.
    for (const std::string& part : splitNames(source))
      for (const std::string& item : dataSourceItems)
        if (listNameKey(item) == listNameKey(part) &&
            std::find(checkedItems.begin(), checkedItems.end(), item) == checkedItems.end())
          checkedItems.push_back(item);
    return;
  }
  if (picker != TMapPicker::Fields || !node->parent()) return;
  selectedField.clear();
  // A filled list is used again, which spares a read for each sibling. It is emptied when the
  // focus goes to a row under another parent.
  if (fieldItems.empty()) {
    const std::string parentSource = text(node->parent(), tlMapSource);
    if (parentSource.empty() || sourceKind() == "JSON File") return;
    const std::string connection = sideConnection(FProject, sourceSide());
    // The list is taken once every data source has given its fields: a
    // read that fails (or is cancelled) leaves it empty, to be read again,
    // rather than offering part of the fields as all of them.
    std::vector<std::string> read;
    for (const std::string& name : splitNames(parentSource)) {
      const std::optional<std::vector<std::string>> fields =
          dataSourceFields(sourceKind(), connection, findDataSource(FProject, name), FSource);
      if (!fields) {  // no usable source connection: the list stays as it is, unselected
        fieldItems = std::move(read);
        std::sort(fieldItems.begin(), fieldItems.end());
        return;
      }
      // Cassandra and HBase sources give their catalog's columns.
      const bool catalog = sourceKind() == "Cassandra" || sourceKind() == "HBase";
      // The data source's name goes in front because the parent may name several: "orders.id" and
      // "customers.id" stay apart.
      for (const std::string& field : *fields) read.push_back(name + "." + withoutKeyMark(catalog, field));
    }
    fieldItems = std::move(read);
    std::sort(fieldItems.begin(), fieldItems.end());
  }
  const std::string source = trimText(text(node, tlMapSource));
  // A source that is not among the fields selects nothing; the cell itself is left as it is.
  if (!source.empty() && std::find(fieldItems.begin(), fieldItems.end(), source) != fieldItems.end())
    selectedField = source;
}

// Runs a command so that it takes effect whole or not at all. Cells and lists are copied
// beforehand and focus is kept as paths, because rebuilding the tree makes new rows. After a
// rethrow, row pointers taken before the call may no longer be used.
void TMappingEditor::runWhole(const std::function<void()>& command) {
  GridModel& tree = map();
  const std::vector<TMapNode> nodes = mapNodes(tree, nullptr);
  const std::vector<int> focusedAt = rowPath(focused());
  const std::vector<int> lastAt = rowPath(FLastFocused.isValid() ? tree.rowAt(FLastFocused) : nullptr);
  const bool hadLast = FLastFocused.isValid();
  const TMapPicker pickerWas = picker;
  const std::vector<std::string> dataSources = dataSourceItems, checked = checkedItems, fields = fieldItems,
                                 targets = targetItems, types = typeItems;
  const std::string selected = selectedField;
  const bool changedWas = changed;
  // Whether the command touched the tree: only then is it built again.
  bool touched = false;
  const auto touch = [&touched] { touched = true; };
  const QMetaObject::Connection watches[] = {
      QObject::connect(&tree, &QAbstractItemModel::dataChanged, touch),
      QObject::connect(&tree, &QAbstractItemModel::rowsInserted, touch),
      QObject::connect(&tree, &QAbstractItemModel::rowsRemoved, touch),
      QObject::connect(&tree, &QAbstractItemModel::rowsMoved, touch),
      QObject::connect(&tree, &QAbstractItemModel::modelReset, touch),
  };
  // Must run on both ways out. The watches write to a local variable of this call, and a
  // connection that outlived it would write to memory that is gone.
  const auto unwatch = [&watches] {
    for (const QMetaObject::Connection& watch : watches) QObject::disconnect(watch);
  };
  try {
    command();
  } catch (...) {
    unwatch();
    // Without a change the existing rows are kept, and with them the pointers and indexes that
    // refer to them.
    if (touched) {
      // Clearing and refocusing the tree must not reach userFocusChanged, which would work out
      // lists for a half-built tree. The lists are put back from their copies below.
      FFocusing = true;
      tree.clearRows();
      putMapNodes(tree, nullptr, nodes);
      tree.setFocusedRow(rowAtPath(tree, focusedAt));
      FFocusing = false;
      GridRow* last = hadLast ? rowAtPath(tree, lastAt) : nullptr;
      FLastFocused = last ? QPersistentModelIndex(tree.indexOf(last)) : QPersistentModelIndex();
    }
    picker = pickerWas;
    dataSourceItems = dataSources;
    checkedItems = checked;
    fieldItems = fields;
    targetItems = targets;
    typeItems = types;
    selectedField = selected;
    changed = changedWas;
    // The caller still gets the error; only its effects are undone here.
    throw;
  }
  unwatch();
}

std::string TMappingEditor::addTarget() {
  const std::string srcKind = sourceKind(), trgKind = targetKind();
  if (srcKind != "JSON File" && FProject.ds().topRowCount() == 0) return "No data sources created.";
  if (trgKind != "JSON File" && FProject.dt().topRowCount() == 0) return "No data targets created.";
  if (trgKind == "JSON File" && map().topRowCount() > 0) return "Only one target JSON file is supported.";
  GridRow* current = focused();
  GridRow* node;
  // With an attribute focused the new row becomes its sibling. With a top row or nothing focused,
  // or for a target whose columns are fixed, it becomes a new top-level entry.
  if (!current || !current->parent() || keepsColumnNames(trgKind))
    node = map().addRow();
  else
    node = map().addRow(current->parent());
  // The type is set before the focus, since focus chooses the picker from it. A nested row without
  // a type would get no picker and so no default source.
  map().setValue(node, tlMapType, Variant(std::string(node->parent() ? "String" : kList)));
  focus(node);
  initSourcePopup();
  if (picker == TMapPicker::DataSources && !dataSourceItems.empty())
    map().setValue(node, tlMapSource, Variant(dataSourceItems.front()));
  else if (picker == TMapPicker::Fields && !fieldItems.empty())
    map().setValue(node, tlMapSource, Variant(fieldItems.front()));
  // For a new top-level entry these are the data targets. Taking the first is treated like a
  // choice by the user: targetChanged then generates the attributes. It does nothing for a nested
  // row.
  if (!targetItems.empty()) {
    map().setValue(node, tlMapTarget, Variant(targetItems.front()));
    targetChanged();
  } else if (!flatTarget(trgKind)) {
    const std::string source = trimText(text(node, tlMapSource));
    // The count includes the new row, so a third sibling without a source is called "Attribute3".
    const int siblings = node->parent() ? node->parent()->childCount() : map().topRowCount();
    map().setValue(node, tlMapTarget,
                   Variant(source.empty() ? "Attribute" + std::to_string(siblings) : afterFirstDot(source)));
  }
  changed = true;
  return {};
}

void TMappingEditor::addAttribute(bool forced) {
  const std::string trgKind = targetKind();
  GridRow* parent = focused();
  if (trgKind.empty() || flatTarget(trgKind) || !parent) return;
  // With a JSON-file source attributes can only be added to a top-level entry, not below another
  // attribute.
  if (sourceKind() == "JSON File" && parent->parent()) return;
  const std::string type = text(parent, tlMapType);
  const bool nested = isNested(type) || type == kLinked;
  // Skipped for a row that is already nested, so that adding one more attribute does not replace
  // its data source. When typeChanged calls with `forced`, the source still belongs to the former
  // type and has to be chosen again.
  if (!type.empty() && (!nested || forced)) {
    // A plain attribute becomes a list of nested documents; a type chosen
    // by the user (forced) stays as chosen.
    if (!nested) map().setValue(parent, tlMapType, Variant(std::string(kList)));
    // The null previous row clears the old lists and makes the picker follow the type just set.
    focusedNodeChanged(nullptr, parent);
    if (picker == TMapPicker::DataSources && !dataSourceItems.empty())
      map().setValue(parent, tlMapSource, Variant(dataSourceItems.front()));
  }
  GridRow* child = map().addRow(parent);
  // A nested parent takes its data source's name as its target name, replacing what was there. A
  // top-level target names a data target and must stay.
  if (parent->parent()) map().setValue(parent, tlMapTarget, Variant(text(parent, tlMapSource)));
  map().setValue(child, tlMapType, Variant(std::string("String")));
  // The child has another parent than the row focused before, so the field list is cleared and the
  // popup reads the fields of the parent's source set above.
  focus(child);
  initSourcePopup();
  if (picker == TMapPicker::Fields && !fieldItems.empty())
    map().setValue(child, tlMapSource, Variant(fieldItems.front()));
  const std::string source = trimText(text(child, tlMapSource));
  map().setValue(child, tlMapTarget,
                 Variant(source.empty() ? "Attribute" + std::to_string(parent->childCount()) : afterFirstDot(source)));
  changed = true;
}

void TMappingEditor::remove() {
  GridRow* node = focused();
  if (!node) return;
  const std::string kind = targetKind();
  const std::string target = ::detail::foldKey(trimText(text(node, tlMapTarget)));
  // Columns of these targets stay, but the top-level entry can be removed with all of them.
  if (keepsColumnNames(kind) && node->parent()) return;
  // The row key and the Couchbase id are needed for a load, so these requests are dropped without
  // a message. The name is folded and trimmed before the comparison.
  if (kind == "HBase" && target == "rowkey") return;
  if (kind == "Couchbase" && target == "id") return;
  map().freeRow(node);
  changed = true;
}

bool TMappingEditor::canClear() const { return map().topRowCount() > 0; }

void TMappingEditor::clear() {
  map().clearRows();
  changed = true;
}

void TMappingEditor::moveUp() {
  GridRow* node = focused();
  // The index counts among siblings, so a row moves only within its parent; the first one stays.
  if (!node || node->index() == 0) return;
  map().moveRow(node, node->index() - 1);
}

void TMappingEditor::moveDown() {
  GridRow* node = focused();
  if (!node) return;
  const int siblings = node->parent() ? node->parent()->childCount() : map().topRowCount();
  // The last sibling stays: of three rows, index 2 fails the test since 2 + 1 is not below 3.
  if (node->index() + 1 < siblings) map().moveRow(node, node->index() + 1);
}

// The children's sources name fields of the old data source, so they are unset. A child with
// children of its own names a data source and keeps it.
void TMappingEditor::sourceChanged() {
  GridRow* node = focused();
  if (!node) return;
  for (int i = 0; i < node->childCount(); ++i)
    if (node->child(i)->childCount() == 0) map().setValue(node->child(i), tlMapSource, Variant::Null());
}

void TMappingEditor::typeChanged() {
  GridRow* node = focused();
  if (!node) return;
  const std::string type = text(node, tlMapType);
  if (type.empty()) return;
  // A nested document without attributes would be empty, so it gets a first one. addAttribute
  // keeps the chosen type, gives the row a data source and moves the focus to the new child.
  if ((isNested(type) || type == kLinked) && node->childCount() == 0) {
    addAttribute(true);
    return;
  }
  if (!isNested(type))
    while (node->childCount() > 0) map().freeRow(node->child(node->childCount() - 1));
  // The focus has not moved, but the type has changed. The null previous row makes lists and
  // picker start afresh.
  focusedNodeChanged(nullptr, node);
  initSourcePopup();
  const std::string source = text(node, tlMapSource);
  // A source left from the former type, such as the data source name "orders", is no field and
  // gives way to the first one. A blank source stays blank.
  if (picker == TMapPicker::Fields && !fieldItems.empty() && !source.empty() &&
      std::find(fieldItems.begin(), fieldItems.end(), source) == fieldItems.end())
    map().setValue(node, tlMapSource, Variant(fieldItems.front()));
}

// An empty source leaves the cell unset. The focus does not move, so a caller that wants a default
// source has to focus the row itself.
GridRow* TMappingEditor::appendAttribute(GridRow* parent, const std::string& target, const std::string& source) {
  GridRow* node = map().addRow(parent);
  map().setValue(node, tlMapTarget, Variant(target));
  if (!source.empty()) map().setValue(node, tlMapSource, Variant(source));
  map().setValue(node, tlMapType, Variant(std::string("String")));
  return node;
}

// Acts only on a top-level entry with a target name. Its attributes are thrown away and made anew,
// including those mapped by hand, because they belong to the former target.
void TMappingEditor::targetChanged() {
  GridRow* entry = focused();
  if (!entry || entry->parent() || trimText(text(entry, tlMapTarget)).empty()) return;
  while (entry->childCount() > 0) map().freeRow(entry->child(entry->childCount() - 1));
  changed = true;
  generateAttributes(entry);
}

// Takes the attributes from the target's own columns or members first. If that yields none, it
// makes one for each field of the root data source. The entry must have no children on entry,
// since their count decides whether the second way is taken.
void TMappingEditor::generateAttributes(GridRow* entry) {
  const std::string target = trimText(text(entry, tlMapTarget));
  const std::string srcKind = sourceKind(), trgKind = targetKind();
  const std::string trgConnection = sideConnection(FProject, targetSide());
  const std::string object = findDataTarget(FProject, target);
  // Without both sides configured and a described target there is nothing to read, and the entry
  // stays without attributes.
  if (!isDataTargetName(FProject, target) || srcKind.empty() || sideConnection(FProject, sourceSide()).empty() ||
      trgKind.empty() || trgConnection.empty() || object.empty() || trgKind == "JSON File")
    return;
  const TTargetAttributes attributes = targetAttributeNames(trgKind, trgConnection, object, FTarget);
  // A stop ends here without the second way; a missing or empty list of names goes on to it.
  if (attributes.stop) return;
  for (const std::string& name : attributes.names.value_or(TCatalogList{})) {
    // Oracle, Cassandra and HBase targets give their catalog's columns;
    // MongoDB members and Couchbase's "id" are taken as named.
    GridRow* node = appendAttribute(entry, withoutKeyMark(flatTarget(trgKind), name), "");
    // Focusing the first attribute clears the lists and has the fields read. The others are its
    // siblings and use the same list again.
    focus(node);
    initSourcePopup();
    if (picker == TMapPicker::Fields && !fieldItems.empty()) {
      // The target name is looked for among the fields. Without a match the first field is taken,
      // so the attribute gets a source that the user can change.
      const int found = findFieldContaining(fieldItems, text(node, tlMapTarget));
      map().setValue(node, tlMapSource, Variant(fieldItems[static_cast<size_t>(found < 0 ? 0 : found)]));
    }
  }
  if (entry->childCount() > 0) return;
  // Without attributes from the target: one per field of the root data source.
  GridRow* scratch = appendAttribute(entry, "", "");
  // The popup reads fields only for an attribute below a parent, so a blank one is added for the
  // read and removed again once the real ones exist.
  focus(scratch);
  initSourcePopup();
  const std::vector<std::string> fields = fieldItems;
  for (const std::string& field : fields) {
    // Field "orders.city" gives target "city" with source "orders.city"; the source keeps the data
    // source's name.
    const size_t dot = field.find('.');
    appendAttribute(entry, dot == std::string::npos ? field : field.substr(dot + 1), field);
  }
  map().freeRow(scratch);
  focus(entry);
}

std::string TMappingEditor::ticksChanged(const std::vector<std::string>& ticked) {
  const std::string refusal = applyDataSourceTicks(map(), focused(), ticked);
  // A refused choice, or one without a focused row, does not mark the mapping as changed.
  if (refusal.empty() && focused()) changed = true;
  return refusal;
}

void TMappingEditor::fieldChosen(const std::string& field) {
  if (applyChosenField(map(), focused(), field, targetKind())) changed = true;
}

// Later tests replace the text of earlier ones, so the most specific reason wins: clearing a
// column name of an Oracle target answers "You cannot change column name." and not that the name
// is missing. Entering the same name again is accepted.
std::string TMappingEditor::validateTarget(GridRow* node, const std::optional<std::string>& value) const {
  std::string refusal;
  if (!node) return refusal;
  const std::string current = text(node, tlMapTarget);
  if (!value || trimText(*value).empty()) refusal = "Target name is not specified.";
  const std::string kind = targetKind();
  if (keepsColumnNames(kind) && node->parent() && value.value_or("") != current)
    refusal = "You cannot change column name.";
  if (kind == "Couchbase" && node->parent() && ::detail::foldKey(trimText(current)) == "id" && value.value_or("") != current)
    refusal = "You cannot change id attribute name.";
  return refusal;
}

std::string TMappingEditor::validateSource(GridRow* node, const std::optional<std::string>& value) const {
  std::string refusal;
  // Only top-level entries are tested. A nested row may name several data sources with commas,
  // which initSourcePopup splits.
  if (!node || node->parent()) return refusal;
  if (!value || trimText(*value).empty()) refusal = "Root data source is not specified.";
  if (value && value->find(',') != std::string::npos) refusal = "Only one root data source is supported.";
  return refusal;
}

std::string TMappingEditor::validateType(GridRow* node, const std::optional<std::string>& value) {
  std::string refusal;
  if (!node) return refusal;
  const std::string type = value.value_or("");
  // A top-level entry has to be a list of documents. Besides refusing, this writes the list type
  // back into the cell, so this validator, unlike the other two, can change the tree.
  if (!node->parent() && type != kList) {
    map().setValue(node, tlMapType, Variant(std::string(kList)));
    refusal = "Unable to change root data target type.";
  }
  const std::string kind = targetKind();
  if (flatTarget(kind) && isNested(type)) refusal = "Nested objects or lists are not supported for this database type: " + kind;
  if (kind == "Couchbase" && ::detail::foldKey(trimText(text(node, tlMapTarget))) == "id" && isNested(type))
    refusal = "Nested objects or lists are not supported for this attribute.";
  if (sourceKind() == "JSON File") {
    std::string upper = type;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Refuses each type with "JSON" in its name in any case, thus the nested data source types and
    // "JSON from XML" too. It comes last and replaces an earlier refusal.
    if (upper.find("JSON") != std::string::npos) refusal = "This data type is not supported for JSON File.";
  }
  return refusal;
}
