#pragma once

// Nested Oracle data sources folded into one query. When a load reads an
// Oracle source with "Use PL/SQL for Nested Data Sources" on, the load start
// rewrites every mapping entry of the run into one SQL text ("sqlQuery") in
// which each nested data source becomes a call of the server function
// getJsonFromSQL, giving the nested rows as JSON text in one column; the
// nested attributes then read those columns as "JSON List" or "JSON Object".
// The server function is installed from the script sql/getJsonFromSQL.sql
// beside the program when the server does not hold a valid one.
//
// Everything here runs in the main thread before the workers start and
// holds no window.
//
// The function is called in a select list with five arguments: the nested
// query (single quotes written as quoteForLevel of its depth, delimited by
// the quote of the enclosing level), the names of its bind variables joined
// by ",", an expression giving their values joined by "," (or null),
// "JSONLIST" or "JSONOBJECT", and the depth. It runs the query with the
// depth's quote token turned back into single quotes and the variables
// bound, and returns the rows as JSON text whose member names are the
// query's column aliases.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "projects/core/LoadLists.h"

class IConnectDialogs;
class ProjectModel;
class TOraSession;

// The script's place under the program's folder, and the function's name.
inline constexpr const char* kJsonFunctionScript = "sql/getJsonFromSQL.sql";
inline constexpr const char* kJsonFunctionName = "getJsonFromSQL";

// The messages of the installation check.
inline constexpr const char* kJsonFunctionMissing = "Unable to find ";
inline constexpr const char* kJsonFunctionInvalid =
    "Function getJsonFromSQL is compiled with errors. Fix errors and try again.";

// ---- data-source queries ------------------------------------------------

// The trimmed "query" of the first data-source row whose name holds a value
// and equals `name` ignoring letter case; empty when there is no such row
// or its description is no JSON object with a "query".
std::string getDataSourceQuery(const ProjectModel& project, const std::string& name);

// How the builder finds the query of a data source by name.
using TDataSourceQueryLookup = std::function<std::string(const std::string& name)>;

// ---- the server function --------------------------------------------------

// The folder of the running program's executable file.
std::string programFolder();
// The script beside a program folder: folder + "/sql/getJsonFromSQL.sql".
std::string jsonFunctionScriptPath(const std::string& folder = programFolder());

// True when user_objects shows getJsonFromSQL (name compared ignoring
// letter case) with status "VALID" in its first row. Raises the driver's
// error.
bool isJsonFunctionValid(TOraSession& session);
// Runs the whole script file as one statement, then isJsonFunctionValid.
// Raises EOraError when the file cannot be read or the server refuses the
// statement.
bool installJsonFunction(TOraSession& session, const std::string& scriptPath);
// The installation check on an open session: "" when the function is valid,
// or once the script has made it valid; otherwise the failure message:
// "Unable to find " + path for a missing script, the "compiled with errors"
// message directly followed by the path, or the server's error text.
std::string ensureJsonFunction(TOraSession& session, const std::string& scriptPath);
// The same check on a session of its own, opened from the source connection
// description (connection errors shown through `dialogs` when asked) and
// closed again. A session that does not open gives its error text.
std::string checkJsonFunction(const std::string& description, bool showDialogs, IConnectDialogs* dialogs = nullptr,
                              const std::string& scriptPath = jsonFunctionScriptPath());

// ---- the query builder ----------------------------------------------------

// The quote token of a nesting level: "'" at 0, "$quot$<n>$" below.
std::string quoteForLevel(int level);

// The query without "--" comments: each runs to the end of its line (a CR
// or LF), the text before it and the text after that line end joined by one
// blank. A "--" inside a quoted string or name is no comment.
std::string stripSqlComments(const std::string& query);

// The bind variables of a nested query, as the Oracle layer's parameter
// parse finds them, from the last to the first.
struct TJoinParameters {
  std::string names;   // "P2,P1"
  std::string values;  // "to_char(P2)||','|| to_char(P1)"; empty without variables
  std::string query;   // every ":name" (whole name, letter case ignored) as "$PARAM_FENNADRO$name"
};
TJoinParameters extractJoinParameters(const std::string& query);

// The attributes of a top-level entry after the build: each loses its
// "sqlQuery"; all but "Linked Data" ones lose their "children" and read the
// column root + "." + target.
void rewriteRootAttributes(nlohmann::ordered_json& attributes, const std::string& root);

class TNestedOracleBuilder {
 public:
  explicit TNestedOracleBuilder(TDataSourceQueryLookup queries) : FQueries(std::move(queries)) {}

  // The whole build over a run's mapping list: prepareNestedQueries(list, 0),
  // then buildNestedOracleQuery(list, 0, none).
  void build(nlohmann::ordered_json& list);
  void build(std::vector<TLoadMapEntry>& entries);

  // Gives every data-source entry its "sqlQuery": the data source's query,
  // or for an entry with attributes the select of buildNestedSelect; nested
  // data-source entries with attributes become "JSON List"/"JSON Object".
  void prepareNestedQueries(nlohmann::ordered_json& list, int level);
  // "select " CR, the attributes' columns, " from ( " CR, the data source's
  // query, CR CR, " )". Nested data sources stand as placeholders.
  std::string buildNestedSelect(const std::string& name, const nlohmann::ordered_json& attributes);
  // Puts each nested entry's getJsonFromSQL call in place of its placeholder
  // in the enclosing entry's "sqlQuery", deepest first; at level 0 finally
  // rewrites the top-level attributes and restores the bind variables.
  void buildNestedOracleQuery(nlohmann::ordered_json& list, int level, nlohmann::ordered_json* parent);

 private:
  TDataSourceQueryLookup FQueries;
  // Entries without attributes whose call is in their parent's query.
  std::set<const nlohmann::ordered_json*> FPlaced;
};

// The mapping entries as the "datamaplist" JSON array and back ("sqlQuery"
// included when set).
nlohmann::ordered_json mapEntriesToJson(const std::vector<TLoadMapEntry>& entries);
std::vector<TLoadMapEntry> mapEntriesFromJson(const nlohmann::ordered_json& list);
