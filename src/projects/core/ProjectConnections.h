#pragma once

// The rules of a project's general settings, data sources and data targets
// that need no window: connection choices built from the connection list,
// the resets that keep a side's list and the mapping consistent with its
// connection, display texts, generated names, name validations, the lookups
// by name and the two mapping pickers' effects.

#include <optional>
#include <string>
#include <vector>

#include "projects/core/ProjectModel.h"
#include "shell/core/ConnectionDescription.h"
#include "shell/core/TConnListModel.h"

// The rows of a side in the general grid.
struct TProjectSide {
  const char* db;      // "vgGeneralSourceDB"
  const char* dbType;  // "vgGeneralSourceDBType"
  const char* conn;    // "vgGeneralSourceConn"
  bool source;
};
const TProjectSide& sourceSide();
const TProjectSide& targetSide();

// The kinds the Database Type rows offer: "JSON File", "Oracle", "Couchbase".
const std::vector<std::string>& projectDBTypes();

// The side's Connection Properties text, trimmed; empty when the side has no
// kind, the row no value, or the text is blank or "{}".
std::string sideConnection(const ProjectModel& project, const TProjectSide& side);

// The choice text of a connection-list row: "Oracle <host>", "MongoDB
// <host>:<port>/<user>", else "<type> <host>:<port>"; nothing when the
// row's description is no JSON object.
std::optional<std::string> connectionChoice(const TConnListRow& row);

// The choices of a list in list order, each with the row it stands for and
// that row's description. Two rows may show the same choice text: a pick is
// told by its description, never by its text.
struct TConnectionChoices {
  std::vector<std::string> items;
  std::vector<int> rows;
  std::vector<std::string> descriptions;
  // The row of a choice text (exact), or -1.
  int rowOf(const std::string& choice) const;
};
// Only rows of a kind the project's type list offers (projectDBTypes) are
// choices: a project cannot load from or into any other.
TConnectionChoices connectionChoices(const std::vector<TConnListRow>& rows);

// After a Database row's choices were rebuilt: a value that is no longer one
// of them (letter case ignored) becomes the empty text. True when it did.
bool dropStaleChoice(ProjectModel& project, const TProjectSide& side, const std::vector<std::string>& items);

// Picking a choice: the side takes the row's kind and description; when the
// kind differs from the side's kind before, the side's list (data sources or
// data targets) and the mapping are cleared. Returns true when they were.
// A row whose description is no JSON object, or names a kind the type list
// does not offer, changes nothing.
bool pickConnectionChoice(ProjectModel& project, const TProjectSide& side, const TConnListRow& row);
// The same for a choice known by the description it stood for when the
// choices were built.
bool pickConnectionChoice(ProjectModel& project, const TProjectSide& side, const std::string& description);

// A Database row given a text rather than an item of its list: which saved
// description the text stands for. Texts are compared exactly, descriptions
// trimmed. The side's own description, when it is among those of the text,
// is kept (nothing changes); the single description of a text is taken; a
// text no choice shows takes nothing; a text that several saved connections
// show, none of them the side's, is refused: only the pick of an item tells
// them apart.
struct TTypedChoice {
  enum Outcome { None, Keep, Take, Several } outcome = None;
  std::string description;  // the one taken
};
TTypedChoice typedConnectionChoice(const TConnectionChoices& choices, const std::string& text,
                                   const std::string& current);
// The choice text of a description among the choices (trimmed, exact), or
// empty when none stands for it.
std::string choiceTextOf(const TConnectionChoices& choices, const std::string& description);

// A changed kind: Connection Properties "{}", Database empty, the side's list
// and the mapping cleared; for the target the SASL password column is shown
// exactly for "Couchbase".
void resetSideForKind(ProjectModel& project, const TProjectSide& side);

// The Connection Properties display text: "Not Configured" for no value,
// blank or "{}"; "Configured" for a text holding "{"; else the text.
std::string connectionDisplayText(const Variant& cell);
// The data-source description display text: "Not Configured" for no value,
// blank or "{}"; else the text.
std::string dataSourceDisplayText(const Variant& cell);

// A "JSON File" side's single row (created when the list is empty): "JSON
// File" and the path.
void setJsonFileRow(GridModel& list, const std::string& path);

// The name of the next added row: the prefix ("Data Source " or "Data
// Target ") followed by the row count after appending, or the next higher
// number whose name no row holds yet (letter case and blanks ignored).
std::string nextRowName(const GridModel& list, const std::string& prefix);

// The validations of the name and target-object editors: the message, or
// empty when the text is accepted. `edited` is the row being edited.
std::string validateDataSourceName(const GridModel& ds, const std::optional<std::string>& name);
std::string validateDataTargetName(const GridModel& dt, const std::optional<std::string>& name);
std::string validateTargetObject(const std::optional<std::string>& target);

// The description (target object), trimmed, of the data source (data
// target) named `name`, names compared as the load compares them
// (listNameKey); empty when none. Raises when more than one row has the
// name: the editor never takes another row than the load would.
std::string findDataSource(const ProjectModel& project, const std::string& name);
std::string findDataTarget(const ProjectModel& project, const std::string& name);
// The refusal of a project in which two data sources (or two data targets)
// have one name (listNameKey), or empty.
std::string checkSharedListNames(const ProjectModel& project);

// The data-source tick list changed on a mapping node: the message of a
// refusal, or empty after the node's source took the ticked names.
std::string applyDataSourceTicks(GridModel& map, GridRow* node, const std::vector<std::string>& ticked);

// A field reference chosen for a mapping node: the node's source takes it and,
// unless the target kind keeps names, the attribute is named after the field.
// Returns true when the project counts as changed.
bool applyChosenField(GridModel& map, GridRow* node, const std::string& field, const std::string& targetKind);

// The rows the connection dialog's page of a kind starts with when a side is
// configured: the members of the side's description copied (for MongoDB an
// absent "mechanism" or "authdb" as the empty text), or, for a description
// that is missing, no JSON object or without members, the page's own
// initial values (Cassandra "Default", "ONE", "ANY"; HBase "Default").
// Nothing for a kind (trimmed) without a dialog page.
std::optional<ConnectionSettings> connectionDialogPage(const std::string& kind, const std::string& description);

// The question before a configured connection is saved to the list: whether
// the list has no row of that description (letter case ignored).
bool connectionIsNew(const TConnListModel& list, const std::string& description);
