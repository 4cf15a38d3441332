/*
 * Turns an Oracle schema into a project document that loads tables as nested JSON. The caller
 * opens a session, reads the table names and adds the chosen ones to a tree, where foreign keys
 * found in the dictionary views bring in child tables. Building the document then walks the
 * visible nodes three times, for data sources, targets and mapping. The tree is the shared state:
 * the data source pass writes each generated name into a hidden column, and the mapping pass reads
 * it back, so that order matters. Database reads raise their errors to the caller after the open
 * queries are closed.
 */
#include "projects/core/OraToJSONWizard.h"

#include <QDateTime>
#include <algorithm>

#include "access/bson/DocumentConversions.h"
#include "access/bson/RegionalFormat.h"
#include "platform/oracle/OraText.h"
#include "platform/oracle/TOraQuery.h"
#include "platform/oracle/TOraSession.h"
#include "shell/core/CellTyping.h"

using json = nlohmann::ordered_json;

namespace {

const char* const kTableListSQL =
    "select tname from ( \r\n"
    "select table_name tname from user_tables\r\n"
    "union\r\n"
    "select view_name tname from user_views ) order by tname";

// Only foreign keys that reference the primary key ('P') of the table are found; one that
// references a unique constraint is not. A table with two such foreign keys comes back in two rows
// and so becomes two child nodes, told apart by the constraint name.
const char* const kChildTablesSQL =
    "select f.TABLE_NAME, f.CONSTRAINT_NAME from user_constraints f where f.CONSTRAINT_TYPE = 'R' and "
    "f.R_CONSTRAINT_NAME in ( \r\n"
    " select c.CONSTRAINT_NAME from user_constraints c where c.TABLE_NAME = :table_name and c.CONSTRAINT_TYPE = "
    "'P' )  order by 1,2 ";

// The order by position matters: buildChildDataSources pairs these rows with those of
// kPrimaryKeyColumnsSQL by their place alone.
const char* const kForeignKeyColumnsSQL =
    "select column_name from user_cons_columns where constraint_name = :con_name \r\n"
    "order by position asc";

const char* const kPrimaryKeyColumnsSQL =
    "select column_name from user_cons_columns where table_name = :parent_tab_name and constraint_name = \r\n"
    "( select con1.CONSTRAINT_NAME from user_constraints con1 \r\n"
    "  where  con1.TABLE_NAME = :parent_tab_name\r\n"
    "    and  con1.CONSTRAINT_TYPE = 'P' ) \r\n"
    "order by position asc";

// The columns are read by name (column_name, data_type), so the order in which "select *" returns
// them does not matter.
const char* const kColumnsSQL = "select * from user_tab_cols where table_name = :tab_name order by column_id asc ";

const char* const kJsonList = "Data Source (JSON List)";

std::string trimmed(const std::string& text) { return detail::trimText(text); }

// A description member as text: a string as it is, a number in its JSON
// form, anything else (absent, null) as the empty text.
std::string member(const json& description, const char* key) {
  const auto it = description.find(key);
  if (it == description.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  // A port stored as the number 27017 gives the text "27017", the same as one stored as a string.
  return it->dump();
}

// Runs a query to its end, calling `row` for each row; the query is closed
// afterwards, also when reading fails.
template <typename Row>
void eachRow(TOraQuery& query, Row&& row) {
  query.Open();
  try {
    // Eof is tested before the first row, so an empty result never calls `row`.
    while (!query.Eof()) {
      row();
      query.Next();
    }
  } catch (...) {
    query.Close();
    throw;
  }
  query.Close();
}

// Lower-case letters are left out on purpose: Oracle folds an unquoted name to upper case, so such
// a name has to be quoted to be found. The stricter rule for the first character is in
// oraIdentifier.
bool isPlainIdentifierChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '#';
}

// The reserved words of Oracle SQL: a table or column of such a name (a
// table ORDER, a column LEVEL) stands quoted in a statement and a bind name.
bool isOraReservedWord(const std::string& name) {
  // The comparison is exact and the list is in upper case. That is enough for oraIdentifier, which
  // asks only after it has checked that the name holds no lower-case letter.
  static const char* const kReserved[] = {
      "ACCESS",    "ADD",       "ALL",       "ALTER",      "AND",       "ANY",        "AS",          "ASC",
      "AUDIT",     "BETWEEN",   "BY",        "CHAR",       "CHECK",     "CLUSTER",    "COLUMN",      "COLUMN_VALUE",
      "COMMENT",   "COMPRESS",  "CONNECT",   "CREATE",     "CURRENT",   "DATE",       "DECIMAL",     "DEFAULT",
      "DELETE",    "DESC",      "DISTINCT",  "DROP",       "ELSE",      "EXCLUSIVE",  "EXISTS",      "FILE",
      "FLOAT",     "FOR",       "FROM",      "GRANT",      "GROUP",     "HAVING",     "IDENTIFIED",  "IMMEDIATE",
      "IN",        "INCREMENT", "INDEX",     "INITIAL",    "INSERT",    "INTEGER",    "INTERSECT",   "INTO",
      "IS",        "LEVEL",     "LIKE",      "LOCK",       "LONG",      "MAXEXTENTS", "MINUS",       "MLSLABEL",
      "MODE",      "MODIFY",    "NESTED_TABLE_ID", "NOAUDIT", "NOCOMPRESS", "NOT",    "NOWAIT",      "NULL",
      "NUMBER",    "OF",        "OFFLINE",   "ON",         "ONLINE",    "OPTION",     "OR",          "ORDER",
      "PCTFREE",   "PRIOR",     "PUBLIC",    "RAW",        "RENAME",    "RESOURCE",   "REVOKE",      "ROW",
      "ROWID",     "ROWNUM",    "ROWS",      "SELECT",     "SESSION",   "SET",        "SHARE",       "SIZE",
      "SMALLINT",  "START",     "SUCCESSFUL", "SYNONYM",   "SYSDATE",   "TABLE",      "THEN",        "TO",
      "TRIGGER",   "UID",       "UNION",     "UNIQUE",     "UPDATE",    "USER",       "VALIDATE",    "VALUES",
      "VARCHAR",   "VARCHAR2",  "VIEW",      "WHENEVER",   "WHERE",     "WITH"};
  return std::any_of(std::begin(kReserved), std::end(kReserved), [&](const char* word) { return name == word; });
}

}  // namespace

TWizardConnections wizardConnections(const std::vector<TConnListRow>& rows) {
  TWizardConnections out;
  for (const TConnListRow& row : rows) {
    const std::string& kind = row[colDBType];
    const bool oracle = kind == "Oracle";
    const bool mongo = kind == "MongoDB";
    const bool couch = kind == "CouchDB" || kind == "Couchbase";
    if (!oracle && !mongo && !couch) continue;
    // With exceptions switched off, malformed text gives a discarded value instead of raising, so
    // one bad row is passed over and the rest of the list is still read.
    json d = json::parse(row[colConnectionJSON], nullptr, false);
    if (d.is_discarded() || !d.is_object()) continue;
    if (oracle) {
      // The members of a braced list are evaluated from left to right, so the text is built from
      // `d` before `d` is moved away. User SCOTT and database ORCL give "SCOTT@ORCL".
      out.sources.push_back({member(d, "user") + "@" + member(d, "database"), std::move(d)});
      continue;
    }
    std::string text = kind + ": " + member(d, "host") + ":" + trimmed(member(d, "port"));
    // A CouchDB row with host "localhost", port 5984 and database "db" ends as "CouchDB:
    // localhost:5984@db"; a MongoDB row stops after the port.
    if (couch) (text += '@') += trimmed(member(d, "database"));
    out.targets.push_back({std::move(text), std::move(d)});
  }
  return out;
}

std::unique_ptr<TOraSession> openWizardSession(const json& description, TOraSession::TWaiter waiter) {
  auto session = std::make_unique<TOraSession>();
  // The waiter has to be set before Connect, or the connect itself would run without it.
  if (waiter) session->setWaiter(std::move(waiter));
  session->ConnectPrompt = false;
  session->Username = member(description, "user");
  session->Password = member(description, "password");
  session->Server = member(description, "database");
  // Derived from the server text, so Server must be assigned first, and both must be set before
  // Connect.
  session->Options.Net = oraIsDirectServer(session->Server);
  session->Connect();
  return session;
}

std::vector<std::string> readWizardTableNames(TOraSession& session) {
  TOraQuery query(&session);
  query.setSQL(kTableListSQL);
  std::vector<std::string> names;
  eachRow(query, [&] { names.push_back(query.Fields(0).AsString()); });
  // The server sorts by the session's language settings; sorting again here gives plain character
  // code order whatever those settings are.
  std::sort(names.begin(), names.end());
  return names;
}

std::string tableNameFromCaption(const std::string& text) { return memberNameOfCaption(text); }

// The match is on the whole text, so a type with a precision in its name, such as "TIMESTAMP(6)",
// falls through to "String", as VARCHAR2 does.
std::string oraTargetType(const std::string& dataType) {
  if (dataType == "FLOAT" || dataType == "NUMBER") return "Number";
  if (dataType == "DATE") return "DateTime";
  for (const char* binary : {"BLOB", "CLOB", "LONG", "LONG RAW", "RAW", "NCLOB", "ANYDATA"})
    if (dataType == binary) return "Binary";
  return "String";
}

std::string oraIdentifier(const std::string& name) {
  // The test for a reserved word comes last because it relies on the upper-case check before it.
  // EMP stays as it is, while emp becomes "emp" and ORDER becomes "ORDER", both with the quotes.
  const bool plain = !name.empty() && name[0] >= 'A' && name[0] <= 'Z' &&
                     std::all_of(name.begin(), name.end(), isPlainIdentifierChar) && !isOraReservedWord(name);
  if (plain) return name;
  std::string quoted = "\"";
  for (char c : name) {
    // An inner quote is written twice, so A"B becomes "A""B"; a single one would end the
    // identifier early.
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string wizardProjectComment() {
  // The clock is read once, so the date and the time belong to the same moment even around
  // midnight.
  const QDateTime now = QDateTime::currentDateTime();
  const QDate d = now.date();
  const QTime t = now.time();
  return "Auto created by wizard on " +
         dateTimeToStr(encodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()));
}

// The columns must be added in the order of tlMapTable, tlMapColumn1 and tlMapColumn2, since those
// constants are used as their indexes. The last two are hidden because they carry working data for
// the builders.
TOraToJSONTables::TOraToJSONTables() : FTree(std::make_unique<GridModel>()) {
  const int band = FTree->addBand("Project Tables List");
  FTree->addColumn("Table", band);
  FTree->addColumn("Data Source", band);
  FTree->addColumn("", band);
  FTree->setColumnVisible(tlMapColumn1, false);
  FTree->setColumnVisible(tlMapColumn2, false);
  for (int c = 0; c < FTree->columnCount(); ++c) FTree->setColumnReadOnly(c, true);
}

std::string TOraToJSONTables::cell(const GridRow* node, int column) const { return cellTextOf(node->value(column)); }

std::string TOraToJSONTables::tableName(const GridRow* node) const {
  const std::string caption = cell(node, tlMapTable);
  if (!node->parent()) return caption;
  // The suffix is rebuilt exactly as appendChildTables wrote it and cut from the end, so a "("
  // inside the table name does no harm: "EMP (OLD) (FK_1)" with constraint FK_1 gives "EMP (OLD)".
  const std::string constraint = " (" + cell(node, tlMapColumn2) + ")";
  if (caption.size() > constraint.size() && caption.ends_with(constraint))
    return caption.substr(0, caption.size() - constraint.size());
  // Reached when the caption does not end with the stored constraint or holds nothing before it;
  // the name is then taken from the caption alone.
  return tableNameFromCaption(caption);
}

bool TOraToJSONTables::isTableListed(const std::string& table) const {
  for (int i = 0; i < FTree->topRowCount(); ++i)
    if (oraSameText(cell(FTree->topRow(i), tlMapTable), table)) return true;
  return false;
}

// Adds one level only and returns the new nodes. The query has been read to its end and closed by
// then, so addChildTables starts the next level with no cursor of this one open.
std::vector<GridRow*> TOraToJSONTables::appendChildTables(TOraSession& session, GridRow* node) {
  TOraQuery query(&session);
  query.setSQL(kChildTablesSQL);
  query.ParamByName("table_name").setAsString(tableName(node));
  std::vector<GridRow*> added;
  eachRow(query, [&] {
    const std::string table = query.Fields(0).AsString();
    const std::string constraint = query.Fields(1).AsString();
    GridRow* child = FTree->addRow(node);
    FTree->setValue(child, tlMapTable, Variant(table + " (" + constraint + ")"));
    // The constraint is kept apart from the caption because tableName needs it to cut the suffix
    // and buildChildDataSources binds it to find the key columns.
    FTree->setValue(child, tlMapColumn2, Variant(constraint));
    added.push_back(child);
  });
  return added;
}

void TOraToJSONTables::addChildTables(TOraSession& session, GridRow* node, int depth) {
  // This limit is also what ends the recursion when tables reference themselves or each other.
  // With nestingLevel 2, a table that references itself appears twice below its top node, at
  // depths 1 and 2. Level 0 stops at the first call, since addTables starts with depth 1.
  if (depth > nestingLevel) return;
  for (GridRow* child : appendChildTables(session, node)) addChildTables(session, child, depth + 1);
}

std::vector<GridRow*> TOraToJSONTables::addTables(TOraSession& session, const std::vector<std::string>& selected) {
  std::vector<GridRow*> added;
  FTree->beginUpdate();
  try {
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
      // Nodes added earlier in this loop count as well, so a name given twice in the selection is
      // added once.
      if (isTableListed(*it)) continue;
      GridRow* node = FTree->addRow();
      FTree->setValue(node, tlMapTable, Variant(*it));
      // Recorded before its child tables are read, so that a failure in addChildTables finds this
      // node in the list and removes it too.
      added.push_back(node);
      addChildTables(session, node, 1);
    }
  } catch (...) {
    // A read that failed or was cancelled leaves no table half added (one
    // without part of its child tables): the tree is as it was.
    for (GridRow* node : added) FTree->freeRow(node);
    // Each beginUpdate needs its endUpdate, so the failing path calls it before it raises the
    // error again.
    FTree->endUpdate();
    throw;
  }
  FTree->endUpdate();
  return added;
}

void TOraToJSONTables::hideNodes(const std::vector<GridRow*>& nodes) {
  FTree->beginUpdate();
  // The row is hidden and not freed, so the positions of its siblings, and the names generated
  // from them, stay as they were.
  for (GridRow* node : nodes) FTree->setRowVisible(node, false);
  FTree->endUpdate();
}

void TOraToJSONTables::clear() { FTree->clearRows(); }

bool TOraToJSONTables::hasVisibleTable() const {
  for (int i = 0; i < FTree->topRowCount(); ++i)
    if (FTree->topRow(i)->isVisible()) return true;
  return false;
}

json TOraToJSONTables::buildWizardDataSources(TOraSession& session) {
  json list = json::array();
  for (int i = 0; i < FTree->topRowCount(); ++i) {
    GridRow* node = FTree->topRow(i);
    if (!node->isVisible()) continue;
    const std::string table = tableName(node);
    const std::string name = table + std::to_string(node->index() + 1);
    // Must happen before the mapping is built: nestedListEntry and buildColumnMap take the name
    // from this cell and do not compute it again.
    FTree->setValue(node, tlMapColumn1, Variant(name));
    // The double braces around "query" make an object with one member; with single braces the JSON
    // library would read the pair as an array of two strings.
    list.push_back({{"name", name}, {"datasource", {{"query", "select * from " + oraIdentifier(table)}}}});
    buildChildDataSources(session, list, node);
  }
  return list;
}

// Writes one data source per visible child, each restricted to the rows that belong to one parent
// row, and descends into a child right after its own entry. A hidden child is skipped with its
// whole subtree.
void TOraToJSONTables::buildChildDataSources(TOraSession& session, json& list, GridRow* parent) {
  TOraQuery foreignKey(&session);
  foreignKey.setSQL(kForeignKeyColumnsSQL);
  TOraQuery primaryKey(&session);
  primaryKey.setSQL(kPrimaryKeyColumnsSQL);
  // Bound once, since all children in the loop share this parent; only the constraint name changes
  // from child to child.
  primaryKey.ParamByName("parent_tab_name").setAsString(tableName(parent));
  for (int i = 0; i < parent->childCount(); ++i) {
    GridRow* child = parent->child(i);
    if (!child->isVisible()) continue;
    const std::string table = tableName(child);
    const std::string constraint = cell(child, tlMapColumn2);
    const std::string name = table + "_" + trimmed(constraint) + "_" + std::to_string(child->index() + 1);
    FTree->setValue(child, tlMapColumn1, Variant(name));
    foreignKey.ParamByName("con_name").setAsString(constraint);
    std::string conditions;
    foreignKey.Open();
    try {
      primaryKey.Open();
      // The i-th column of the foreign key references the i-th column of the
      // parent's primary key; each parent column becomes a bind variable.
      while (!foreignKey.Eof() && !primaryKey.Eof()) {
        // The parent column serves as the bind variable name, quoted by the same rule as a column,
        // so a column named LEVEL gives :"LEVEL".
        const std::string parentColumn = oraIdentifier(primaryKey.Fields(0).AsString());
        conditions += oraIdentifier(foreignKey.Fields(0).AsString()) + " = :" + parentColumn + " and ";
        foreignKey.Next();
        primaryKey.Next();
      }
    } catch (...) {
      foreignKey.Close();
      primaryKey.Close();
      throw;
    }
    // Both queries are closed before the next child, which opens them again with another
    // constraint name.
    foreignKey.Close();
    primaryKey.Close();
    // Cuts the last " and ", which is 5 characters long: "PARENT_ID = :ID and " has 20 characters
    // and becomes "PARENT_ID = :ID" with 15. For a key of two columns the " and " between the
    // conditions stays.
    if (conditions.size() >= 5) conditions.resize(conditions.size() - 5);
    conditions = trimmed(conditions);
    list.push_back(
        {{"name", name}, {"datasource", {{"query", "select * from " + oraIdentifier(table) + " where " + conditions}}}});
    buildChildDataSources(session, list, child);
  }
}

json TOraToJSONTables::buildWizardTargets() const {
  json list = json::array();
  for (int i = 0; i < FTree->topRowCount(); ++i) {
    const GridRow* node = FTree->topRow(i);
    if (!node->isVisible()) continue;
    const std::string table = tableName(node);
    std::string object = table;
    // Only the object name loses its "$". The "name" member keeps it, so a first table LOG$A gives
    // the name "LOG$A1" and the object "LOGA".
    object.erase(std::remove(object.begin(), object.end(), '$'), object.end());
    // The name is built by the same formula as in buildWizardDataSources, which the mapping uses
    // as its "target"; a change to one has to be made in the other.
    list.push_back({{"name", table + std::to_string(node->index() + 1)},
                    {"datatarget", trimmed(object)},
                    {"saslpwd", ""}});
  }
  return list;
}

// Calls buildColumnMap, which calls this again for each visible child, so the two together walk
// the subtree. Source and target are the same stored name.
json TOraToJSONTables::nestedListEntry(TOraSession& session, const GridRow* node) {
  const std::string name = cell(node, tlMapColumn1);
  return {{"target", name}, {"source", name}, {"children", buildColumnMap(session, node)}, {"targettype", kJsonList}};
}

json TOraToJSONTables::buildWizardMap(TOraSession& session) {
  json list = json::array();
  for (int i = 0; i < FTree->topRowCount(); ++i) {
    const GridRow* node = FTree->topRow(i);
    if (node->isVisible()) list.push_back(nestedListEntry(session, node));
  }
  return list;
}

json TOraToJSONTables::buildColumnMap(TOraSession& session, const GridRow* node) {
  json list = json::array();
  const std::string dataSource = cell(node, tlMapColumn1);
  TOraQuery query(&session);
  query.setSQL(kColumnsSQL);
  query.ParamByName("tab_name").setAsString(tableName(node));
  eachRow(query, [&] {
    const std::string column = query.FieldByName("column_name").AsString();
    // The source is the data source name, a dot and the column: ENAME of data source EMP1 reads
    // "EMP1.ENAME".
    list.push_back({{"target", trimmed(column)},
                    {"source", trimmed(dataSource + "." + column)},
                    {"targettype", oraTargetType(query.FieldByName("data_type").AsString())}});
  });
  // Child tables follow after the table's own columns, and only once the column query is closed.
  for (int i = 0; i < node->childCount(); ++i) {
    const GridRow* child = node->child(i);
    if (child->isVisible()) list.push_back(nestedListEntry(session, child));
  }
  return list;
}

json TOraToJSONTables::buildWizardProject(TOraSession& session, const json& source, const json& target,
                                          const std::string& comment) {
  json document = json::object();
  document["vgGeneralProjectName"] = "NewProject";
  document["vgGeneralProjectComment"] = comment;
  document["vgGeneralSourceFetchLimit"] = 100;
  document["vgGeneralTargetDegree"] = 1;
  document["vgGeneralLoadNum"] = 0;
  document["vgGeneralIgnoreNulls"] = true;
  document["vgGeneralDiscNum"] = 0;
  document["vgGeneralLogFile"] = "";
  document["vgGeneralDiscFile"] = "";
  document["vgGeneralCategorySourceDB"] = {{"vgGeneralSourceDBType", "Oracle"}, {"vgGeneralSourceConn", source}};
  document["vgGeneralCategoryTargetDB"] = {{"vgGeneralTargetDBType", trimmed(member(target, "dbtype"))},
                                           {"vgGeneralTargetConn", target}};
  // This call must stay before buildWizardMap, because it fills the names that the mapping reads
  // from the tree. All three lists skip hidden nodes, so the tree must not change between the
  // calls.
  document["datasourcelist"] = buildWizardDataSources(session);
  document["datatargetlist"] = buildWizardTargets();
  document["datamaplist"] = buildWizardMap(session);
  return document;
}
