/*
 * Applies the user's choices of connections, data sources, targets and fields to the project model
 * and checks the names and texts involved. connectionChoices() filters the stored connections into
 * parallel lists of shown text, row number and description; a typed or picked entry is resolved
 * against them, and pickConnectionChoice() writes its kind and description to one side of the
 * project. A change of kind also clears that side's list and the whole map. Looking up a list
 * name, adding one and searching for duplicates all compare through listNameKey(), so they agree
 * on which names are equal.
 */
#include "projects/core/ProjectConnections.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "access/bson/DocumentConversions.h"
#include "projects/core/LoadLists.h"
#include "shell/core/CellTyping.h"

using json = nlohmann::ordered_json;
using detail::trimText;

namespace {

std::string sharedNameMessage(const char* kind, const std::string& name) {
  return std::string("More than one ") + kind + " is named \"" + name + "\".";
}

std::string lowerText(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool sameText(const std::string& a, const std::string& b) { return lowerText(a) == lowerText(b); }

std::optional<json> parseObject(const std::string& text) {
  // With exceptions switched off, unreadable text gives a discarded value, which is no object.
  // Empty text, arrays and plain numbers therefore all end as nullopt, while "{}" gives an empty
  // object that callers may have to test for.
  json d = json::parse(trimText(text), nullptr, false);
  if (!d.is_object()) return std::nullopt;
  return d;
}

// A member as text: strings as they are, numbers in their JSON form.
std::string member(const json& d, const char* key) {
  // A missing member and a null one both become empty text. The number 1521 gives "1521" and the
  // string "1521" gives the same, so callers need not care how a port was stored.
  if (!d.contains(key) || d[key].is_null()) return {};
  return d[key].is_string() ? d[key].get<std::string>() : d[key].dump();
}

// An empty cell gives no value, which callers can tell apart from a cell that holds blank text.
// The row must not be null.
std::optional<std::string> cellText(const GridRow* row, int column) {
  const Variant& v = row->value(column);
  if (cellEmpty(v)) return std::nullopt;
  return cellTextOf(v);
}

std::string findInList(const GridModel& list, const std::string& name, int column, const char* kind) {
  const std::string wanted = listNameKey(name);
  const GridRow* found = nullptr;
  for (int i = 0; i < list.topRowCount(); ++i) {
    const GridRow* row = list.topRow(i);
    const std::optional<std::string> n = cellText(row, 0);
    if (!n || listNameKey(*n) != wanted) continue;
    // The scan goes on after the first hit for the sake of this test: a name that fits two rows is
    // raised as an error instead of quietly meaning the first. Empty text comes back both for an
    // unknown name and for a found row whose cell is empty.
    if (found) throw std::runtime_error(sharedNameMessage(kind, trimText(name)));
    found = row;
  }
  return found ? trimText(cellText(found, column).value_or("")) : std::string();
}

bool nameTaken(const GridModel& list, const std::string& name) {
  for (int i = 0; i < list.topRowCount(); ++i) {
    const std::optional<std::string> n = cellText(list.topRow(i), 0);
    if (n && listNameKey(*n) == listNameKey(name)) return true;
  }
  return false;
}

// The first name of a list that another row's name equals (listNameKey).
std::string sharedName(const GridModel& list) {
  std::vector<std::string> keys;
  for (int i = 0; i < list.topRowCount(); ++i) {
    const std::optional<std::string> n = cellText(list.topRow(i), 0);
    if (!n || trimText(*n).empty()) continue;
    const std::string key = listNameKey(*n);
    // The spelling returned is that of the later row. Names A, B, B, A give "B", because its
    // repetition is met first. Rows without a name are skipped and do not count as equal to each
    // other.
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) return trimText(*n);
    keys.push_back(key);
  }
  return {};
}

// Empty text means the name is valid. The missing name is tested first, so the list is searched
// only for a real one.
std::string validateName(const GridModel& list, const std::optional<std::string>& name, const char* missing,
                         const char* exists) {
  if (!name || trimText(*name).empty()) return missing;
  if (nameTaken(list, *name)) return exists;
  return {};
}

}  // namespace

// The last value is the `source` flag, by which the functions below choose between ds() and dt().
// As a function-local static the object is built at first use, so it does not depend on the
// initialization order of other files.
const TProjectSide& sourceSide() {
  static const TProjectSide side{"vgGeneralSourceDB", "vgGeneralSourceDBType", "vgGeneralSourceConn", true};
  return side;
}

const TProjectSide& targetSide() {
  static const TProjectSide side{"vgGeneralTargetDB", "vgGeneralTargetDBType", "vgGeneralTargetConn", false};
  return side;
}

// projectKindOf() accepts exactly these spellings. A stored connection of another kind, such as
// MongoDB, gets no entry among the choices, although connectionChoice() can format one.
const std::vector<std::string>& projectDBTypes() {
  static const std::vector<std::string> kinds{"JSON File", "Oracle", "Couchbase"};
  return kinds;
}

std::string sideConnection(const ProjectModel& project, const TProjectSide& side) {
  if (!project.value(side.dbType)) return {};
  const std::optional<std::string> conn = project.value(side.conn);
  if (!connectionConfigured(conn)) return {};
  return trimText(*conn);
}

// Gives for example "Oracle db1", "MongoDB db1:27017/ann" or "Couchbase db1:8091". Two connections
// can share such a text, which is why typedConnectionChoice() has an outcome for several matches.
std::optional<std::string> connectionChoice(const TConnListRow& row) {
  const std::optional<json> d = parseObject(row[colConnectionJSON]);
  if (!d) return std::nullopt;
  const std::string& type = row[colDBType];
  if (type == "Oracle") return type + " " + row[colHost];
  if (type == "MongoDB") return type + " " + row[colHost] + ":" + row[colPort] + "/" + member(*d, "user");
  return type + " " + row[colHost] + ":" + row[colPort];
}

// The first entry with this exact text wins, and -1 means there is none. The number returned is a
// row of the full connection list, not a position among the choices.
int TConnectionChoices::rowOf(const std::string& choice) const {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == choice) return rows[i];
  return -1;
}

namespace {

// The kind a row's description names, when the project's type list offers it.
std::optional<std::string> projectKindOf(const std::string& description) {
  const std::optional<json> d = parseObject(description);
  if (!d) return std::nullopt;
  const std::string kind = trimText(member(*d, "dbtype"));
  const std::vector<std::string>& kinds = projectDBTypes();
  if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) return std::nullopt;
  return kind;
}

}  // namespace

// The three lists grow together, so one index fits all of them. With a MongoDB connection in row
// 0, Oracle in row 1 and Couchbase in row 2, `rows` becomes 1, 2.
TConnectionChoices connectionChoices(const std::vector<TConnListRow>& rows) {
  TConnectionChoices choices;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!projectKindOf(rows[i][colConnectionJSON])) continue;
    if (std::optional<std::string> choice = connectionChoice(rows[i])) {
      choices.items.push_back(*choice);
      choices.rows.push_back(static_cast<int>(i));
      choices.descriptions.push_back(rows[i][colConnectionJSON]);
    }
  }
  return choices;
}

// Returns true only when the stored value was cleared. An empty value is not stale, and letter
// case is ignored, so a value that differs from an item just in case is kept.
bool dropStaleChoice(ProjectModel& project, const TProjectSide& side, const std::vector<std::string>& items) {
  const std::string value = project.trimmed(side.db);
  if (value.empty()) return false;
  for (const std::string& item : items)
    if (sameText(item, value)) return false;
  project.setValue(side.db, "");
  return true;
}

bool pickConnectionChoice(ProjectModel& project, const TProjectSide& side, const TConnListRow& row) {
  return pickConnectionChoice(project, side, row[colConnectionJSON]);
}

bool pickConnectionChoice(ProjectModel& project, const TProjectSide& side, const std::string& description) {
  // Read before the writes below; afterwards the old kind would be gone and no change could be
  // detected.
  const std::string before = side.source ? project.sourceDBType() : project.targetDBType();
  const std::optional<std::string> offered = projectKindOf(description);
  // A description that does not parse or names a kind outside the list leaves the project
  // untouched. The result is the same false as for an unchanged kind; true says that rows were
  // cleared.
  if (!offered) return false;
  const std::string kind = *offered;
  project.setValue(side.dbType, kind);
  project.setValue(side.conn, description);
  // Within the same kind the new description is already stored, but the side's list and the map
  // survive, so switching to another server keeps the mapping.
  if (kind == before) return false;
  (side.source ? project.ds() : project.dt()).clearRows();
  project.map().clearRows();
  return true;
}

TTypedChoice typedConnectionChoice(const TConnectionChoices& choices, const std::string& text,
                                   const std::string& current) {
  TTypedChoice found;
  const std::string own = trimText(current);
  for (size_t i = 0; i < choices.items.size() && i < choices.descriptions.size(); ++i) {
    if (choices.items[i] != text) continue;
    // The connection in use wins over all others with the same text, so the loop must not stop at
    // a second match. If two entries read "Oracle db1" and the current description is the second
    // one, the result is Keep; if it is neither, the result is Several.
    if (trimText(choices.descriptions[i]) == own) return {TTypedChoice::Keep, current};
    if (found.outcome == TTypedChoice::None)
      found = {TTypedChoice::Take, choices.descriptions[i]};
    else
      found.outcome = TTypedChoice::Several;
  }
  // With several candidates the first one's description is still in place; it is removed so that
  // nobody takes it for the answer.
  if (found.outcome == TTypedChoice::Several) found.description.clear();
  return found;
}

// The reverse lookup from description to shown text. Descriptions are compared as trimmed text,
// not as JSON, so the same members in another order do not match.
std::string choiceTextOf(const TConnectionChoices& choices, const std::string& description) {
  const std::string wanted = trimText(description);
  for (size_t i = 0; i < choices.items.size() && i < choices.descriptions.size(); ++i)
    if (trimText(choices.descriptions[i]) == wanted) return choices.items[i];
  return {};
}

// The new kind must already be stored in the project, because the visibility of the target column
// is decided by targetDBType(). "{}" is the value that connectionDisplayText() shows as "Not
// Configured".
void resetSideForKind(ProjectModel& project, const TProjectSide& side) {
  project.setValue(side.conn, "{}");
  project.setValue(side.db, "");
  (side.source ? project.ds() : project.dt()).clearRows();
  project.map().clearRows();
  if (!side.source) project.dt().setColumnVisible(tlDTSaslPWD, project.targetDBType() == "Couchbase");
}

std::string connectionDisplayText(const Variant& cell) {
  if (cellEmpty(cell)) return "Not Configured";
  const std::string text = cellTextOf(cell);
  const std::string t = trimText(text);
  if (t.empty() || t == "{}") return "Not Configured";
  // A brace marks a JSON description, which may contain a password, so just the word is shown.
  // Text without one, such as a file path, is shown as it is.
  if (text.find('{') != std::string::npos) return "Configured";
  return text;
}

std::string dataSourceDisplayText(const Variant& cell) {
  if (cellEmpty(cell)) return "Not Configured";
  const std::string text = cellTextOf(cell);
  const std::string t = trimText(text);
  if (t.empty() || t == "{}") return "Not Configured";
  return text;
}

void setJsonFileRow(GridModel& list, const std::string& path) {
  // Reuses the first row when there is one, so repeated calls replace the path and do not add
  // rows. Further rows stay as they are.
  GridRow* row = list.topRowCount() > 0 ? list.topRow(0) : list.addRow();
  list.setValue(row, 0, Variant(std::string("JSON File")));
  list.setValue(row, 1, Variant(path));
}

// With the prefix "DS" and the rows "DS1" and "DS3" the count suggests 3; "DS3" is taken, so the
// result is "DS4".
std::string nextRowName(const GridModel& list, const std::string& prefix) {
  // The count after appending, as before; a taken name (after a remove) moves
  // on to the next free number, so no two rows share a name.
  int n = list.topRowCount() + 1;
  while (nameTaken(list, prefix + std::to_string(n))) ++n;
  return prefix + std::to_string(n);
}

std::string validateDataSourceName(const GridModel& ds, const std::optional<std::string>& name) {
  // "parent" is refused in any letter case, and ahead of the other checks, so it gets this message
  // even when the list already holds it.
  if (name && !trimText(*name).empty() && sameText(trimText(*name), "parent"))
    return "This data source name cannot be used.";
  return validateName(ds, name, "Data source name is not specified.", "Data source name already exists.");
}

std::string validateDataTargetName(const GridModel& dt, const std::optional<std::string>& name) {
  return validateName(dt, name, "Data target name is not specified.", "Data target name already exists.");
}

std::string validateTargetObject(const std::optional<std::string>& target) {
  if (!target || trimText(*target).empty()) return "Target object is not specified.";
  return {};
}

std::string findDataSource(const ProjectModel& project, const std::string& name) {
  return findInList(project.ds(), name, tlDSJSON, "data source");
}

std::string findDataTarget(const ProjectModel& project, const std::string& name) {
  return findInList(project.dt(), name, tlDTTarget, "data target");
}

// Reports as text what findDataSource() and findDataTarget() would raise as an exception. Sources
// come first, and one shared name is reported per call.
std::string checkSharedListNames(const ProjectModel& project) {
  if (const std::string name = sharedName(project.ds()); !name.empty())
    return sharedNameMessage("data source", name);
  if (const std::string name = sharedName(project.dt()); !name.empty())
    return sharedNameMessage("data target", name);
  return {};
}

std::string applyDataSourceTicks(GridModel& map, GridRow* node, const std::vector<std::string>& ticked) {
  // A missing node also returns empty text, the same as success, and changes nothing.
  if (!node) return {};
  if (ticked.empty()) return "No data sources are selected.";
  if (!node->parent() && ticked.size() > 1) return "Only one root data source is supported.";
  std::string joined;
  for (const std::string& name : ticked) joined += (joined.empty() ? "" : ",") + name;
  map.setValue(node, tlMapSource, Variant(trimText(joined)));
  // With the single source "Orders" the prefix is "orders.": a child reading "Orders.id" keeps its
  // source and one reading "Items.id" is set to null. Children that have children of their own are
  // left alone, and so is every child when several sources are ticked.
  if (ticked.size() == 1) {
    const std::string prefix = lowerText(ticked.front()) + ".";
    for (int i = 0; i < node->childCount(); ++i) {
      GridRow* child = node->child(i);
      if (child->childCount() > 0) continue;
      const std::optional<std::string> source = cellText(child, tlMapSource);
      if (source && lowerText(*source).find(prefix) == std::string::npos)
        map.setValue(child, tlMapSource, Variant::Null());
    }
  }
  return {};
}

bool applyChosenField(GridModel& map, GridRow* node, const std::string& field, const std::string& targetKind) {
  if (!node) return false;
  map.setValue(node, tlMapSource, Variant(field));
  // For these kinds only the source is written; the target name stays what it was.
  if (targetKind == "Cassandra" || targetKind == "Oracle" || targetKind == "HBase") return true;
  // The target "id" of a Couchbase document keeps its name whatever field is chosen, and false
  // tells the caller that the target was not renamed.
  if (targetKind == "Couchbase" && lowerText(cellText(node, tlMapTarget).value_or("")) == "id") return false;
  const std::string source = trimText(field);
  std::string target;
  if (source.empty()) {
    // The count includes the node itself, so with three siblings the name is "Attribute3",
    // whichever of the three is edited.
    const int siblings = node->parent() ? node->parent()->childCount() : map.topRowCount();
    target = "Attribute" + std::to_string(siblings);
  } else {
    const size_t dot = source.find('.');
    // Drops the data source in front of the first dot: "orders.customer.name" gives the target
    // "customer.name", and a field without a dot is used whole.
    target = dot == std::string::npos ? source : trimText(source.substr(dot + 1));
  }
  map.setValue(node, tlMapTarget, Variant(target));
  return true;
}

std::optional<ConnectionSettings> connectionDialogPage(const std::string& kind, const std::string& description) {
  static const std::map<std::string, std::vector<std::string>> copied = {
      {"MongoDB", {"host", "port", "database", "user", "password", "mechanism", "authdb"}},
      {"Cassandra", {"host", "port", "user", "password", "encoding", "readlevel", "writelevel"}},
      {"HBase", {"host", "port", "infoport", "encoding"}},
      {"CouchDB",
       {"host", "port", "protocol", "user", "password", "proxyauthtype", "proxyhost", "proxyport", "proxyuser",
        "proxypwd"}},
      {"Couchbase",
       {"host", "port", "restport", "protocol", "user", "password", "proxyauthtype", "proxyhost", "proxyport",
        "proxyuser", "proxypwd"}},
      {"Oracle", {"user", "password", "database"}},
  };
  const std::string k = trimText(kind);
  const auto keys = copied.find(k);
  // A kind without a key list, "JSON File" among them, has no page.
  if (keys == copied.end()) return std::nullopt;
  ConnectionSettings page;
  page.dbtype = k;
  const std::optional<json> d = parseObject(description);
  if (d && !d->empty()) {
    // Keys missing from the description are left out of the page, except that "mechanism" and
    // "authdb" are entered with empty text. Both occur in the MongoDB list alone, so other kinds
    // do not get them.
    for (const std::string& key : keys->second)
      if (d->contains(key) || key == "mechanism" || key == "authdb") page.values[key] = member(*d, key.c_str());
  } else if (k == "Cassandra") {
    // These defaults apply when the description is unreadable or empty. One that has members but
    // lacks "encoding" gets no default for it.
    page.values = {{"encoding", "Default"}, {"readlevel", "ONE"}, {"writelevel", "ANY"}};
  } else if (k == "HBase") {
    page.values = {{"encoding", "Default"}};
  }
  return page;
}

bool connectionIsNew(const TConnListModel& list, const std::string& description) {
  return connListFind(list, description) < 0;
}
