/*
 * Builds the constant tables that set the four workspace windows apart, and holds two text
 * routines that go with them. Each table is made on the first call of its function and handed out
 * by const reference, so callers share one copy. Three of the tables take their query file
 * settings from one helper, while Cassandra's states its own. isProtectedColumn applies a table's
 * column rules to a caption, and dialogFilter turns the '|' filters stored here into the form Qt's
 * dialogs read.
 */
#include "workspaces/frame/core/WorkspaceKind.h"

#include <QString>
#include <QStringList>

#include "access/bson/DocumentConversions.h"

namespace {

const char* const kTextFilter = "Text Files (*.txt)|*.txt|All Files (*.*)|*.*";

// Works on a copy and returns it, so the caller must assign the result back. Fields set before the
// call survive unless they are assigned here; a kind that wants its own value for one of these
// must set it after the call.
TWorkspaceKind textQueryFiles(TWorkspaceKind k) {
  k.saveQueryName = "sdQuery";
  k.saveQueryTitle = "Save Query";
  k.saveQueryFilter = kTextFilter;
  k.openQueryName = "odQuery";
  k.openQueryTitle = "Load Query";
  k.openQueryFilter = kTextFilter;
  k.queryExtension = "txt";
  k.sourceEditorName = "mQuery";
  k.styler = TSourceStyler::JavaScript;
  return k;
}

}  // namespace

const TWorkspaceKind& cassandraWorkspaceKind() {
  // The lambda runs once, at the first call, and C++ makes that initialisation thread-safe; later
  // calls only return the reference.
  static const TWorkspaceKind k = [] {
    TWorkspaceKind k;
    k.className = "TfrmCassView";
    k.headerPrefix = "Cassandra ::";
    k.rowLimitLabel = "Fetch Row Limit";
    k.sourceEditorName = "mCQL";
    k.styler = TSourceStyler::SQL;
    k.sourceText = "select * from ";
    k.runHint = "Execute query (F8)";
    k.saveQueryName = "sdCQL";
    k.saveQueryTitle = "Save CQL To File";
    k.saveQueryFilter = "CQLFiles (*.cql)|*.cql|All Files (*.*)|*.*";
    k.openQueryName = "odCQL";
    k.openQueryTitle = "Load CQL";
    k.openQueryFilter = "CQL Scripts (*.cql)|*.cql|All Files (*.*)|*.*";
    k.queryExtension = "cql";
    k.templateFile = "templates/cassandra.tpl";
    k.placementKey = "cass";
    k.nothingSelected = "Column family is not selected.";
    // Keys are told by the "(*)" in their caption, so this table lists no protected names.
    k.protectKeyColumns = true;
    k.booleanDefaults = true;
    k.dataSourceKeys = {"keyspace", "columnfamily", "query"};
    k.exportHeader = "Export Column Family Data To JSON File";
    k.creationPopups = {{"popupCreateKeyspace", "Create New Keyspace"}};
    k.binaryByCaption = true;
    return k;
  }();
  return k;
}

const TWorkspaceKind& hbaseWorkspaceKind() {
  static const TWorkspaceKind k = [] {
    TWorkspaceKind k;
    k.className = "TfrmHBaseView";
    k.headerPrefix = "HBase ::";
    k.rowLimitLabel = "Fetch Row Limit";
    k = textQueryFiles(k);
    k.runHint = "Execute query F8";
    k.templateFile = "templates/hbase.tpl";
    k.placementKey = "hbase";
    k.nothingSelected = "Table is not selected.";
    k.protectedColumns = {"rowkey"};
    k.targetCheckOnBothPages = true;
    k.booleanDefaults = false;
    k.dataSourceKeys = {"table", "query"};
    k.exportHeader = "Export Table Data To JSON File";
    k.creationPopups = {{"popupNewAttr", "Add New Column Attribute"}};
    return k;
  }();
  return k;
}

const TWorkspaceKind& couchbaseWorkspaceKind() {
  static const TWorkspaceKind k = [] {
    TWorkspaceKind k;
    k.className = "TfrmCouchBaseView";
    k.headerPrefix = "Couchbase ::";
    k.rowLimitLabel = "Fetch Document Limit";
    k = textQueryFiles(k);
    k.sourceText = "function(doc) { emit(doc.id, doc); }";
    k.runHint = "Execute query (F8)";
    k.templateFile = "templates/couchbase.tpl";
    k.placementKey = "couchbase";
    k.nothingSelected = "Bucket is not selected.";
    k.protectedColumns = {"_id", "_rev"};
    // Applies to stored rows only, whereas the two names above are protected whatever the row.
    k.keyColumn = "id";
    k.dataSourceKeys = {"bucket", "parameters", "query", "saslpwd"};
    k.exportHeader = "Export Bucket Data To JSON File";
    k.creationPopups = {{"popupNewAttr", "Add New Attribute"}};
    k.targetCheckOnBothPages = true;
    return k;
  }();
  return k;
}

const TWorkspaceKind& couchdbWorkspaceKind() {
  static const TWorkspaceKind k = [] {
    TWorkspaceKind k;
    k.className = "TfrmCouchDBView";
    k.headerPrefix = "CouchDB ::";
    k.rowLimitLabel = "Fetch Document Limit";
    k = textQueryFiles(k);
    k.sourceText = "function(doc) { emit(doc._id, doc); }";
    k.runHint = "Execute query (F8)";
    k.templateFile = "templates/couchdb.tpl";
    k.placementKey = "couchdb";
    k.nothingSelected = "Database is not selected.";
    k.protectedColumns = {"_id", "_rev"};
    // Also among the protected names, so "_id" is left alone in added rows as well as in stored
    // ones.
    k.keyColumn = "_id";
    k.dataSourceKeys = {"database", "parameters", "query"};
    k.exportHeader = "Export Database Data To JSON File";
    k.creationPopups = {{"popupCreateDB", "Create New Database"}, {"popupNewAttr", "Add New Attribute"}};
    return k;
  }();
  return k;
}

// The "(*)" mark may stand anywhere in the caption, but a protected name must equal the whole
// trimmed caption, letter case aside: for HBase " RowKey " is protected and "rowkey2" is not.
// keyColumn is not consulted, because it depends on whether the row is stored and no row is passed
// in.
bool isProtectedColumn(const TWorkspaceKind& kind, const std::string& caption) {
  if (kind.protectKeyColumns && caption.find("(*)") != std::string::npos) return true;
  const QString c = QString::fromStdString(detail::trimText(caption));
  for (const std::string& p : kind.protectedColumns)
    if (c.compare(QString::fromStdString(p), Qt::CaseInsensitive) == 0) return true;
  return false;
}

std::string dialogFilter(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split('|');
  QStringList out;
  // Parts come in pairs of description and pattern: "CQLFiles (*.cql)|*.cql|All Files (*.*)|*.*"
  // has four parts and gives two filters. A last part without a partner is dropped, and an empty
  // filter gives an empty result.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    // Qt takes the patterns from the parentheses, separated by spaces, so "Logs|*.log;*.txt"
    // becomes "Logs (*.log *.txt)".
    if (!description.contains('(')) description += " (" + parts[i + 1].trimmed().replace(';', ' ') + ")";
    out << description;
  }
  return out.join(";;").toStdString();
}
