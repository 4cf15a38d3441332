#pragma once

// The rules of the mapping tree editor, without any widget: where the tool
// bar's commands place nodes and how they name them, what the target list,
// the type list and the source column's two pickers (the data-source tick
// list and the field list) offer for the focused node, the reactions to a
// changed source, type or target (the target generating a mapping entry's
// attributes), and the validations of the three columns.
//
// The editor works on the project's mapping grid and reads its general
// settings, data sources and data targets; the field discovery and the
// attribute generation go through the catalog connections. A window shows
// what the editor holds, forwards its events and shows the texts returned.
// Errors of a database during discovery or generation (a Cancel or a
// time-out of a wait among them) are raised; a command run through runWhole
// leaves nothing of itself behind then.

#include <QPersistentModelIndex>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "projects/core/ProjectCatalogs.h"
#include "projects/core/ProjectModel.h"

// The target types in the order of the type list; "Linked Data" is offered
// only while the target kind is "MongoDB".
const std::vector<std::string>& mappingTargetTypes();

// The picker of the source column.
enum class TMapPicker { None, DataSources, Fields };

class TMappingEditor {
 public:
  TMappingEditor(ProjectModel& project, TCatalogConnections& source, TCatalogConnections& target);

  // ---- What the editors and pickers offer ---------------------------------
  TMapPicker picker = TMapPicker::None;
  std::vector<std::string> dataSourceItems;  // the tick list, sorted
  std::vector<std::string> checkedItems;     // the ticked ones after the popup was filled
  std::vector<std::string> fieldItems;       // the field list, sorted; a cache for one parent
  std::string selectedField;                 // its selection after the popup was filled
  std::vector<std::string> targetItems;      // the target column's drop-down
  std::vector<std::string> typeItems;        // the type column's list
  // Set by every command that changes the mapping; the window takes it.
  bool changed = false;

  // Runs one of the commands or events below as a whole: when it raises
  // (a database's error, or a read of fields or attributes cancelled or
  // timed out, whose outcome is not known), the tree, the focus, the lists
  // above and `changed` are put back as they were before it, and the error
  // is raised again. No entry or attribute is left half made, and no field
  // list half read is kept as the data sources' fields.
  void runWhole(const std::function<void()>& command);

  // ---- Tool bar ------------------------------------------------------------
  // Adds a mapping entry or an attribute; the refusal's text, or empty.
  std::string addTarget();
  // Adds a child to the focused node, turning a plain attribute into a nested
  // data source. Forced: run by a type change; the node keeps its type.
  void addAttribute(bool forced = false);
  void remove();
  // Whether the clear command asks its question: the tree holds an entry.
  bool canClear() const;
  void clear();
  void moveUp();
  void moveDown();

  // ---- Events --------------------------------------------------------------
  // The focused node changed (previous: the node focused before, or null).
  void focusedNodeChanged(GridRow* previous, GridRow* node);
  // The focus moved through a view: the previous node is the one focused
  // last, if it still exists. Ignored while a command moves the focus.
  void userFocusChanged(GridRow* node);
  // Fills the picker of the focused node (the drop-down opens). A field list
  // whose reading failed stays as it was (empty): it is read again next time.
  void initSourcePopup();
  // A node's source changed: its children without children lose theirs.
  void sourceChanged();
  // A node's type changed.
  void typeChanged();
  // A mapping entry's target changed: its attributes are generated again.
  void targetChanged();
  // The pickers' choices on the focused node: the refusal's text or empty.
  std::string ticksChanged(const std::vector<std::string>& ticked);
  void fieldChosen(const std::string& field);

  // ---- Validations (the last refusing check's text, or empty) -------------
  std::string validateTarget(GridRow* node, const std::optional<std::string>& value) const;
  std::string validateSource(GridRow* node, const std::optional<std::string>& value) const;
  // A refused type on a mapping entry sets the cell back.
  std::string validateType(GridRow* node, const std::optional<std::string>& value);

 private:
  GridModel& map() const { return FProject.map(); }
  GridRow* focused() const { return map().focusedRow(); }
  void focus(GridRow* node);
  void fillDataSourceItems();
  void fillTargetItemsWithDataTargets();
  void generateAttributes(GridRow* entry);
  GridRow* appendAttribute(GridRow* parent, const std::string& target, const std::string& source);
  std::string sourceKind() const;
  std::string targetKind() const;

  ProjectModel& FProject;
  TCatalogConnections& FSource;
  TCatalogConnections& FTarget;
  QPersistentModelIndex FLastFocused;
  bool FFocusing = false;
};
