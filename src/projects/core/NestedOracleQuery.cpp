/*
 * Turns a tree of mapping entries into Oracle queries in which nested data sources become calls of
 * a server function, and checks or installs that function. The builder first walks down the tree,
 * giving nested entries a query with placeholders for their own nested sources. It then works from
 * the innermost entries outwards, putting a call in place of each placeholder it finds, and
 * finishes by rewriting the root attributes and restoring the bind parameters. The passes
 * communicate through the "sqlQuery" and "targettype" members of the JSON nodes, so their order
 * matters. The set of placed entries holds node addresses and is valid for one build only.
 */
#include "projects/core/NestedOracleQuery.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "access/bson/BSONObject.h"
#include "access/bson/DocumentConversions.h"
#include "access/connect/Connectors.h"
#include "platform/oracle/OraText.h"
#include "platform/oracle/OraTypes.h"
#include "platform/oracle/TOraQuery.h"
#include "platform/oracle/TOraSQL.h"
#include "platform/oracle/TOraSession.h"
#include "projects/core/OracleQuery.h"
#include "projects/core/ProjectConnections.h"
#include "projects/core/ProjectModel.h"

using json = nlohmann::ordered_json;

namespace {

// buildNestedSelect writes this token and putCall searches for it, each followed by the source
// name without blanks; both must form the placeholder alike.
const char* const kNestedToken = "$json_nested_query$_";
// Stands in for the ":" of a bind parameter already handled at an inner level, so that an
// enclosing level does not collect it again. The last step of the build turns it back into ":".
const char* const kParamToken = "$PARAM_FENNADRO$";
const char* const kList = "Data Source (JSON List)";
const char* const kObject = "Data Source (JSON Object)";

using detail::trimText;

// Works byte by byte and keeps the length, so a position found in the lowered copy is also valid
// in the original text. The searches here rely on that.
std::string lowerText(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

size_t findNoCase(const std::string& text, const std::string& what, size_t from = 0) {
  return lowerText(text).find(lowerText(what), from);
}

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#'; }

// A member's text; nothing when absent or no string.
const std::string* textOf(const json& node, const char* name) {
  // The pointer leads into the node, so it must not be used after that member has been assigned or
  // erased.
  auto it = node.find(name);
  return it != node.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

bool isNull(const json& node, const char* name) {
  auto it = node.find(name);
  return it == node.end() || it->is_null();
}

std::string typeOf(const json& node) {
  const std::string* t = textOf(node, "targettype");
  return t ? *t : std::string();
}

bool hasChildren(const json& node) { return node.contains("children"); }
bool hasQuery(const json& node) { return node.contains("sqlQuery"); }

// Removes spaces inside the text too: the source "Order Lines" gives the placeholder
// "$json_nested_query$_OrderLines".
std::string withoutBlanks(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ') out += c;
  return trimText(out);
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // cannot cause an endless loop.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// "Data Source (JSON List)" -> "JSON List", "Data Source (JSON Object)" -> "JSON Object".
void plainJsonType(json& node) {
  const std::string type = typeOf(node);
  if (type == kList) node["targettype"] = "JSON List";
  if (type == kObject) node["targettype"] = "JSON Object";
}

// The getJsonFromSQL call of a nested entry.
std::string nestedCall(const json& node, const std::string& inner, const std::string& delimiter, int depth) {
  // For a list at depth 1 with the query "select n from t where id = :ID and s = 'x'", the
  // delimiter "'" and the inner quote "$quot$1$", the arguments are the query with
  // $PARAM_FENNADRO$ID and $quot$1$x$quot$1$, then 'ID', to_char(ID), 'JSONLIST' and 1.
  const std::string* text = textOf(node, "sqlQuery");
  std::string query = stripSqlComments(trimText(text ? *text : std::string()));
  TJoinParameters join = extractJoinParameters(query);
  // A query without parameters still has to fill the values argument, so the SQL word null takes
  // its place while the names stay an empty literal.
  if (join.values.empty()) join.values = "null";
  query = replaceAll(join.query, "'", inner);
  const std::string type = typeOf(node);
  const std::string kind = type == "JSON List" || type == kList ? "JSONLIST" : "JSONOBJECT";
  return std::string(" ") + kJsonFunctionName + " ( " + delimiter + "\r" + query + "\r" + delimiter + ", " +
         delimiter + join.names + delimiter + ", " + join.values + ", " + delimiter + kind + delimiter + ", " +
         std::to_string(depth) + " ) ";
}

// The call in place of the nested entry's placeholder (its first occurrence,
// letter case ignored) in the enclosing entry's "sqlQuery".
void putCall(json& enclosing, const json& node, const std::string& call) {
  const std::string* target = textOf(enclosing, "sqlQuery");
  const std::string* source = textOf(node, "source");
  if (!target || !source) return;
  const std::string placeholder = kNestedToken + withoutBlanks(*source);
  const size_t at = findNoCase(*target, placeholder);
  if (at == std::string::npos) return;
  // Edits a copy because target points into the member that is assigned at the end.
  std::string text = *target;
  text.replace(at, placeholder.size(), call);
  enclosing["sqlQuery"] = trimText(text);
}

}  // namespace

// ---- data-source queries ------------------------------------------------

std::string getDataSourceQuery(const ProjectModel& project, const std::string& name) {
  const std::optional<TOracleDataSource> ds = parseOracleDataSource(findDataSource(project, name));
  return ds ? ds->query : std::string();
}

// ---- the server function --------------------------------------------------

std::string programFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Outside Linux, or when /proc cannot be read, the link read reports an error through ec instead
  // of throwing, and the current folder is used.
  return ec ? std::filesystem::current_path(ec).string() : exe.parent_path().string();
}

std::string jsonFunctionScriptPath(const std::string& folder) { return folder + "/" + kJsonFunctionScript; }

bool isJsonFunctionValid(TOraSession& session) {
  TOraQuery query(&session);
  // user_objects lists only the connected user's own objects. Lowering both sides is needed
  // because Oracle stores unquoted names in upper case.
  query.setSQL(std::string("select status from user_objects where lower(object_name) = lower( '") +
               kJsonFunctionName + "' )");
  query.Open();
  // Eof is tested first: a function that does not exist gives no row, and no status may be read
  // then.
  const bool valid = !query.Eof() && query.FieldByName("status").AsString() == "VALID";
  query.Close();
  return valid;
}

bool installJsonFunction(TOraSession& session, const std::string& scriptPath) {
  std::ifstream in(scriptPath, std::ios::binary);
  if (!in) throw EOraError("Unable to read " + scriptPath);
  std::ostringstream text;
  text << in.rdbuf();
  TOraSQL statement(&session);
  statement.ParamCheck = false;  // the script's own text, run as it stands
  statement.setSQL(text.str());
  statement.Execute();
  // Asks for the status again because Oracle creates a function even when its body does not
  // compile, leaving it as INVALID without failing the statement.
  return isJsonFunctionValid(session);
}

// Empty text means the function is ready; otherwise the text tells what failed. A valid function
// is never reinstalled, and standard exceptions from the session or the script read become the
// returned text.
std::string ensureJsonFunction(TOraSession& session, const std::string& scriptPath) {
  try {
    if (isJsonFunctionValid(session)) return {};
    std::error_code ec;
    if (!std::filesystem::is_regular_file(scriptPath, ec)) return kJsonFunctionMissing + scriptPath;
    if (!installJsonFunction(session, scriptPath)) return kJsonFunctionInvalid + scriptPath;
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::string checkJsonFunction(const std::string& description, bool showDialogs, IConnectDialogs* dialogs,
                              const std::string& scriptPath) {
  std::string error;
  std::unique_ptr<TOraSession> session = openOracleSession(description, showDialogs, dialogs, &error);
  // The opener may fail without giving a reason, so a general text keeps this result from being
  // empty, which would mean success.
  if (!session) return error.empty() ? "Unable to connect to Oracle database." : error;
  const std::string result = ensureJsonFunction(*session, scriptPath);
  session->DisconnectInBackground();  // the check's answer waits for no log-off
  return result;
}

// ---- the query builder ----------------------------------------------------

std::string quoteForLevel(int level) { return level == 0 ? "'" : "$quot$" + std::to_string(level) + "$"; }

// Example: "select a -- note", a line break and "from t" become "select a from t", while '--'
// inside a literal such as 'a--b' stays. Every round removes one comment and scans again from the
// start, because the quote state has to be worked out on the shortened text.
std::string stripSqlComments(const std::string& query) {
  std::string text = query;
  for (;;) {
    // the first "--" outside quoted strings and names
    size_t at = std::string::npos;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (quote) {
        if (c == quote) quote = 0;  // a doubled quote closes and opens again
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
        at = i;
        break;
      }
    }
    if (at == std::string::npos) return text;
    const size_t end = text.find_first_of("\r\n", at + 2);
    const std::string before = trimText(text.substr(0, at));
    // A comment without a line end runs to the end of the query, so nothing follows it. For "\r\n"
    // the cut is at "\r" and the trim takes the "\n".
    const std::string after = end == std::string::npos ? std::string() : trimText(text.substr(end + 1));
    text = before + " " + after;
  }
}

// For parameters found as A, B the result is the names "B,A" and the values "to_char(B)||','||
// to_char(A)". Both are filled in the same loop, so the name and the value at one position belong
// together.
TJoinParameters extractJoinParameters(const std::string& query) {
  TJoinParameters out;
  out.query = query;
  const std::vector<std::string> params = oraParamNames(query);
  for (auto it = params.rbegin(); it != params.rend(); ++it) {
    const std::string& name = *it;
    out.names += name + ",";
    out.values += " to_char(" + name + ")||','||";
    // every ":name" as a whole name, letter case ignored
    const std::string wanted = ":" + lowerText(name);
    std::string result;
    size_t from = 0;
    // Folded anew for every name, since the replacements of the round before have shifted the
    // positions.
    const std::string folded = lowerText(out.query);
    for (size_t at = folded.find(wanted); at != std::string::npos; at = folded.find(wanted, at + 1)) {
      const size_t end = at + wanted.size();
      // Rejects a match that is only the start of a longer name: the search for ":ID" must leave
      // ":IDX" alone.
      if (end < folded.size() && isNameChar(folded[end])) continue;
      result += out.query.substr(from, at - from) + kParamToken + name;
      from = end;
    }
    out.query = result + out.query.substr(from);
  }
  if (!out.names.empty()) out.names = trimText(out.names.substr(0, out.names.size() - 1));
  // Cuts the trailing separator ||','|| of seven characters; with no parameters the text is empty
  // and stays so.
  if (out.values.size() >= 7) out.values = trimText(out.values.substr(0, out.values.size() - 7));
  return out;
}

// The root's generated select already names its columns by target, so an attribute has to read
// that name: under the root "Orders", the target "town" gets the source "Orders.town". "Linked
// Data" attributes keep their source and children.
void rewriteRootAttributes(json& attributes, const std::string& root) {
  if (!attributes.is_array()) return;
  for (json& a : attributes) {
    if (!a.is_object()) continue;
    a.erase("sqlQuery");
    if (typeOf(a) == "Linked Data") continue;
    a.erase("children");
    const std::string* target = textOf(a, "target");
    a["source"] = root + "." + (target ? *target : std::string());
  }
}

void TNestedOracleBuilder::build(json& list) {
  // Addresses from an earlier build could equal those of new nodes and make their calls be
  // skipped.
  FPlaced.clear();
  prepareNestedQueries(list, 0);
  buildNestedOracleQuery(list, 0, nullptr);
}

void TNestedOracleBuilder::build(std::vector<TLoadMapEntry>& entries) {
  json list = mapEntriesToJson(entries);
  build(list);
  entries = mapEntriesFromJson(list);
}

void TNestedOracleBuilder::prepareNestedQueries(json& list, int level) {
  if (!list.is_array()) return;
  for (json& e : list) {
    if (!e.is_object() || isNull(e, "source")) continue;
    const std::string type = typeOf(e);
    if (type != kList && type != kObject) continue;
    const std::string* source = textOf(e, "source");
    const std::string name = trimText(source ? *source : std::string());
    // Presence of the member decides, even if it is null. Without it there is no column choice to
    // make, and the data source's query is used as it stands.
    if (!hasChildren(e)) {
      e["sqlQuery"] = FQueries(name);
      continue;
    }
    // Must come before the recursion: the select recognises nested sources by their "Data Source
    // (...)" types, which the recursion changes to the plain ones for entries with children.
    e["sqlQuery"] = buildNestedSelect(name, e["children"]);
    prepareNestedQueries(e["children"], level + 1);
    if (level > 0) plainJsonType(e);
  }
}

// The source "Orders.CITY" with the target "town" gives "CITY" as "town"; a nested source "Lines"
// with the target "items" gives $json_nested_query$_Lines as "items". Attributes lacking a source
// or target text, and "Linked Data", give no column.
std::string TNestedOracleBuilder::buildNestedSelect(const std::string& name, const json& attributes) {
  std::string columns;
  if (attributes.is_array())
    for (const json& a : attributes) {
      if (!a.is_object()) continue;
      const std::string* source = textOf(a, "source");
      const std::string* target = textOf(a, "target");
      if (!source || !target) continue;
      const std::string type = typeOf(a);
      if (type == kList || type == kObject) {
        columns += std::string(" ") + kNestedToken + withoutBlanks(*source) + " as \"" + trimText(*target) + "\", ";
      } else if (type != "Linked Data") {
        // Only the part up to the first dot is the data source's name; later dots belong to the
        // column.
        const size_t dot = source->find('.');
        const std::string column = trimText(dot == std::string::npos ? *source : source->substr(dot + 1));
        columns += "\"" + column + "\" as \"" + trimText(*target) + "\", ";
      }
    }
  columns = trimText(columns);
  // After the trim the last character is the comma behind the final column.
  if (!columns.empty()) columns.pop_back();
  return "select \r" + columns + " from ( \r" + FQueries(name) + "\r\r )";
}

void TNestedOracleBuilder::buildNestedOracleQuery(json& list, int level, json* parent) {
  if (!list.is_array()) return;
  for (json& e : list) {
    if (!e.is_object() || isNull(e, "source")) continue;
    const std::string type = typeOf(e);
    // an entry with nested content
    if ((type == "JSON List" || type == "JSON Object" || type == kList) && hasChildren(e) && hasQuery(e)) {
      // Children are completed first, because the call made below copies a child's query as text
      // and later changes to the child would not reach it.
      buildNestedOracleQuery(e["children"], level + 1, &e);
      if (e["children"].is_array())
        for (const json& c : e["children"]) {
          if (!c.is_object() || isNull(c, "source") || isNull(c, "targettype") || !hasQuery(c)) continue;
          const std::string childType = typeOf(c);
          if (childType != "JSON List" && childType != "JSON Object") continue;
          // a child put in as a data source without attributes is in place
          // already; its call must not take another placeholder of its source
          if (FPlaced.count(&c)) continue;
          // The child sits one level deeper, so its call is delimited by this level's quote and
          // its own literals take the next one: at level 0 these are "'" and "$quot$1$".
          putCall(e, c, nestedCall(c, quoteForLevel(level + 1), quoteForLevel(level), level + 1));
        }
    }
    // a nested data source without attributes
    if ((type == "JSON List" || type == "JSON Object" || type == kList || type == kObject) && !hasChildren(e) &&
        hasQuery(e) && parent) {
      // The same quoting as in the call above, seen from the child's side. A parent exists only
      // from level 1 on, so level - 1 never falls below 0.
      const std::string call = nestedCall(e, quoteForLevel(level), quoteForLevel(level - 1), level);
      plainJsonType(e);
      putCall(*parent, e, call);
      // The address stays valid because no array is resized between here and the parent's check,
      // which would otherwise accept the type just made plain.
      FPlaced.insert(&e);
    }
  }
  // Only the outermost call goes on. The parameter tokens must last until every level is wrapped,
  // since a ":" restored earlier would be collected again by an enclosing query.
  if (level != 0) return;
  for (json& e : list) {
    if (!e.is_object()) continue;
    if (hasChildren(e)) {
      const std::string* source = textOf(e, "source");
      rewriteRootAttributes(e["children"], trimText(source ? *source : std::string()));
    }
    if (const std::string* query = textOf(e, "sqlQuery")) {
      std::string text = *query;
      const std::string token = lowerText(kParamToken);
      // "$PARAM_FENNADRO$ID" becomes ":ID". The text is lowered again after each replacement
      // because it has become shorter.
      for (size_t at = lowerText(text).find(token); at != std::string::npos; at = lowerText(text).find(token, at + 1))
        text.replace(at, token.size(), ":");
      e["sqlQuery"] = text;
    }
  }
}

json mapEntriesToJson(const std::vector<TLoadMapEntry>& entries) {
  json list = json::array();
  for (const TLoadMapEntry& e : entries) {
    json node;
    node["target"] = e.target;
    node["source"] = e.source ? json(*e.source) : json(nullptr);
    // The key is left out for null children, since the passes tell entries with attributes from
    // those without by the key's presence.
    if (!e.children.is_null()) node["children"] = e.children;
    node["targettype"] = e.targettype;
    if (e.sqlQuery) node["sqlQuery"] = *e.sqlQuery;
    list.push_back(std::move(node));
  }
  return list;
}

// Items that are no objects are dropped, and members of another type leave the entry's default, so
// a null source comes back as an unset one.
std::vector<TLoadMapEntry> mapEntriesFromJson(const json& list) {
  std::vector<TLoadMapEntry> entries;
  if (!list.is_array()) return entries;
  for (const json& node : list) {
    if (!node.is_object()) continue;
    TLoadMapEntry e;
    if (const std::string* target = textOf(node, "target")) e.target = *target;
    if (const std::string* source = textOf(node, "source")) e.source = *source;
    if (auto it = node.find("children"); it != node.end()) e.children = *it;
    if (const std::string* type = textOf(node, "targettype")) e.targettype = *type;
    if (const std::string* query = textOf(node, "sqlQuery")) e.sqlQuery = *query;
    entries.push_back(std::move(e));
  }
  return entries;
}
