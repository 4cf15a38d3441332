/*
 * Turns a project into readable lines with passwords masked. The settings, lists and mapping come
 * from the document that buildProjectDocument makes of the grids, while the connection texts of
 * "JSON File" sides come straight from the grid rows. sideOf describes each side first, because
 * its wording is used in the labels of the list sections that follow. Objects pass through
 * maskSecrets on their way into a line, and a last pass over the finished lines removes JSON
 * escapes.
 */
#include "projects/core/ProjectSummary.h"

#include <QRegularExpression>
#include <QString>

#include "access/bson/DocumentConversions.h"
#include "projects/core/ProjectFile.h"
#include "projects/core/ProjectModel.h"
#include "access/bson/ReadableJsonLayout.h"

using json = nlohmann::ordered_json;

namespace {

const std::string kRule(66, '-');

// Compares the whole member name without regard to case, so "SaslPwd" matches too.
bool secretName(const std::string& name) {
  const QString n = QString::fromStdString(name);
  return n.compare("saslpwd", Qt::CaseInsensitive) == 0 || n.compare("password", Qt::CaseInsensitive) == 0;
}

// A member's value as text: a string as it stands, a number in its shortest
// form, a Boolean as "true"/"false", null or absent as "".
std::string textOf(const json& object, const char* name) {
  if (!object.is_object()) return {};
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number()) return shortestNumberText(*it);
  return compactJson(*it);
}

std::string trimmedText(const json& object, const char* name) { return detail::trimText(textOf(object, name)); }

struct Side {
  std::string kind;        // K
  std::string connection;  // C
  std::string word;        // W
};

// Describes one side for the heading line and the list labels. A kind that is absent or null shows
// as "<Not defined>", and so does a connection that is no object, except for "JSON File".
Side sideOf(const json& doc, const char* sideName, const char* kindName, const char* connName,
            const std::string& connRowText, bool source) {
  Side s;
  s.connection = "<Not defined>";
  const json side = doc.value(sideName, json::object());
  const json kind = side.is_object() ? side.value(kindName, json(nullptr)) : json(nullptr);
  s.kind = kind.is_null() ? "<Not defined>" : detail::trimText(kind.is_string() ? kind.get<std::string>()
                                                                                  : compactJson(kind));
  // A file side is described by its path, which the caller passes from the grid row, so the
  // connection object is not looked at.
  if (s.kind == "JSON File") {
    s.connection = connRowText;
    s.word = " File ";
    return s;
  }
  const json conn = side.is_object() ? side.value(connName, json(nullptr)) : json(nullptr);
  // The word stays empty here, which makes the later label plain "Data Source: ".
  if (!conn.is_object()) return s;
  const std::string host = textOf(conn, "host"), port = textOf(conn, "port"), user = textOf(conn, "user"),
                    database = textOf(conn, "database");
  // With user "app" and database "orcl" the connection reads "app@orcl". The words carry a blank
  // on both sides because they are joined between "Data Source" and ": ", giving "Data Source SQL
  // : ".
  if (s.kind == "Oracle") {
    s.connection = user + "@" + database;
    s.word = source ? " SQL " : " Table ";
  } else if (s.kind == "MongoDB") {
    s.connection = host + ":" + port + "@" + database;
    s.word = " Collection ";
  } else if (s.kind == "Cassandra") {
    s.connection = host + ":" + port + "@" + user;
    s.word = source ? " CQL " : " Column Family ";
  } else if (s.kind == "HBase") {
    s.connection = host + ":" + port;
    s.word = " Table ";
  } else if (s.kind == "CouchDB") {
    s.connection = host + ":" + port + "@" + user;
    s.word = " Database ";
  } else if (s.kind == "Couchbase") {
    s.connection = host + ":" + port + "@" + user;
    s.word = " Bucket ";
  }
  return s;
}

// Gives the text of a "datasource" or "datatarget" member, which may be a parsed object or a
// string, with its secrets masked. Null gives an empty text.
std::string objectText(const json& value) {
  if (value.is_object()) return compactJson(maskSecrets(value));
  if (value.is_string()) {
    // A text that is itself a JSON object shows masked too.
    const std::string text = value.get<std::string>();
    // The last argument turns parse exceptions off: text that is no JSON yields a discarded value
    // and is returned as it stands.
    const json parsed = json::parse(text, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_structured()) {
      const json masked = maskSecrets(parsed);
      // Compact JSON replaces the text just when masking changed something; otherwise the user's
      // own spacing is kept.
      if (masked != parsed) return compactJson(masked);
    }
    return text;
  }
  if (value.is_null()) return {};
  return compactJson(maskSecrets(value));
}

std::string mappingLine(const json& entry) {
  return trimmedText(entry, "target") + "(" + trimmedText(entry, "targettype") + ") <- " +
         trimmedText(entry, "source");
}

// The order of the tests matters: the [] lookup on a const object requires the member to exist, so
// contains() must come first.
bool bothSet(const json& entry) {
  return entry.is_object() && entry.contains("target") && !entry["target"].is_null() && entry.contains("source") &&
         !entry["source"].is_null();
}

// Returns a pointer into the entry, valid as long as the entry lives, or nullptr when there is
// nothing to descend into.
const json* childrenOf(const json& entry) {
  if (!entry.is_object()) return nullptr;
  auto it = entry.find("children");
  return it != entry.end() && it->is_array() && !it->empty() ? &*it : nullptr;
}

// Backslash-r and backslash-n (any letter case) become one blank, a
// backslash before a double quote goes.
std::string readable(const std::string& line) {
  QString s = QString::fromStdString(line);
  // The pattern is the two characters backslash and r, not a carriage return. An escaped CR LF
  // pair therefore becomes two blanks.
  s.replace("\\r", " ", Qt::CaseInsensitive);
  s.replace("\\n", " ", Qt::CaseInsensitive);
  s.replace("\\\"", "\"");
  return s.toStdString();
}

// A list section: its heading and rule, then the file path of a "JSON File"
// side, else a name line and an object line per entry.
void addListLines(std::vector<std::string>& lines, const char* heading, bool jsonFile, const std::string& filePath,
                  const json& list, const char* nameLabel, const std::string& objectLabel, const char* objectName) {
  lines.push_back(heading);
  lines.push_back(kRule);
  if (jsonFile) {
    lines.push_back(filePath);
    return;
  }
  for (const json& entry : list) {
    lines.push_back(nameLabel + trimmedText(entry, "name"));
    // An entry without the object member gives the label alone, since null becomes an empty text.
    lines.push_back(objectLabel + objectText(entry.value(objectName, json(nullptr))));
  }
}

}  // namespace

// Rebuilds the value recursively and leaves the argument untouched. A secret that is itself an
// object or array is replaced whole, and a null secret stays null, which shows that none is set.
// Strings are not opened here; objectText parses those that hold JSON.
json maskSecrets(const json& value) {
  if (value.is_object()) {
    json out = json::object();
    for (auto it = value.begin(); it != value.end(); ++it)
      out[it.key()] = secretName(it.key()) && !it->is_null() ? json("*****") : maskSecrets(*it);
    return out;
  }
  if (value.is_array()) {
    json out = json::array();
    for (const json& e : value) out.push_back(maskSecrets(e));
    return out;
  }
  return value;
}

void writeMappingLines(const json& children, std::vector<std::string>& lines, const std::string& indent) {
  for (const json& entry : children) {
    if (bothSet(entry)) lines.push_back(indent + mappingLine(entry));
    // Children are visited even when their parent had no line of its own, so the indent shows the
    // depth in the tree and not the number of lines above.
    if (const json* deeper = childrenOf(entry)) writeMappingLines(*deeper, lines, indent + "  ");
  }
}

std::vector<std::string> writeProjectSummary(const ProjectModel& project) {
  const json doc = buildProjectDocument(project);
  std::vector<std::string> lines = {"Data Load Project Summary", kRule, ""};

  const std::string sourceKind = project.sourceDBType();
  const std::string targetKind = project.targetDBType();
  // An empty connection object "{}" shows as nothing in place of a file path.
  auto connRow = [&](const char* name) {
    const std::string t = project.trimmed(name);
    return t == "{}" ? std::string() : t;
  };
  const std::string sourceConn = connRow("vgGeneralSourceConn");
  const std::string targetConn = connRow("vgGeneralTargetConn");

  // An absent switch counts as FALSE; a member that is present must be a Boolean, as value()
  // throws for another type.
  auto flag = [&](const char* name) { return doc.value(name, false) ? "TRUE " : "FALSE "; };
  lines.push_back("Project name: " + trimmedText(doc, "vgGeneralProjectName"));
  lines.push_back("Fetch limit: " + trimmedText(doc, "vgGeneralSourceFetchLimit"));
  lines.push_back("Parallel degree: " + trimmedText(doc, "vgGeneralTargetDegree"));
  lines.push_back("Documents or rows to load (if zero load all): " + trimmedText(doc, "vgGeneralLoadNum"));
  lines.push_back(std::string("Ignore NULLs: ") + flag("vgGeneralIgnoreNulls"));
  if (sourceKind == "Oracle")
    lines.push_back(std::string("Use Oracle PL/SQL for Nested Documents: ") + flag("vgGeneralNestedPLSQL"));
  lines.push_back("Stop when the number of discarded documents or rows reaches: " +
                  trimmedText(doc, "vgGeneralDiscNum"));
  lines.push_back("Stop when the number of skipped documents or rows reaches: " +
                  trimmedText(doc, "vgGeneralSkipNum"));
  lines.push_back("Log file: " + trimmedText(doc, "vgGeneralLogFile"));
  lines.push_back("Discard file: " + trimmedText(doc, "vgGeneralDiscFile"));
  lines.push_back("Description: " + trimmedText(doc, "vgGeneralProjectComment"));

  const Side s = sideOf(doc, "vgGeneralCategorySourceDB", "vgGeneralSourceDBType", "vgGeneralSourceConn", sourceConn,
                        true);
  const Side t = sideOf(doc, "vgGeneralCategoryTargetDB", "vgGeneralTargetDBType", "vgGeneralTargetConn", targetConn,
                        false);
  lines.push_back("Source (" + s.kind + ") " + s.connection + " -> Target (" + t.kind + ") " + t.connection);
  lines.push_back("");

  // doc is const, so [] cannot add a missing member: buildProjectDocument must supply
  // "datasourcelist", "datatargetlist" and "datamaplist" even when they are empty.
  addListLines(lines, "Data Sources List", sourceKind == "JSON File", sourceConn, doc["datasourcelist"],
               "Data source name: ", "Data Source" + s.word + ": ", "datasource");
  lines.push_back("");
  addListLines(lines, "Data Targets List", targetKind == "JSON File", targetConn, doc["datatargetlist"],
               "Data target name: ", "Data Target" + t.word + ": ", "datatarget");
  lines.push_back("");
  lines.push_back("Data Mapping");
  lines.push_back(kRule);
  // Top-level entries stand without indent, their children start at two blanks.
  for (const json& entry : doc["datamaplist"]) {
    if (bothSet(entry)) lines.push_back(mappingLine(entry));
    if (const json* children = childrenOf(entry)) writeMappingLines(*children, lines, "  ");
  }

  // Must come last: objectText parses JSON texts to mask them, and without their backslashes they
  // would no longer parse.
  for (std::string& line : lines) line = readable(line);
  return lines;
}
