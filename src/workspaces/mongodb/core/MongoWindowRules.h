#pragma once

// Rules of the MongoDB window that need no window: the header text, the
// server version and collection catalog of a database, the namespace rule of
// 2.x servers, the grid filter's query, and the data-source description the
// window edits for a project.

#include <optional>
#include <string>
#include <vector>

#include "access/bson/BSONObject.h"
#include "access/bson/Variant.h"

class GridModel;
class TMongo;

// "MongoDB (Version <version>) :: " followed by the database (and "." and
// the collection when one is given) and the server caption.
std::string mongoHeaderText(const std::string& version, const std::string& database,
                            const std::string& collection, const std::string& serverCaption);

// The server version as the user's shell prints it, from one run of
// "db.version()": the last output line, trimmed ("Unknown" when the run fails
// or prints nothing); compatible30 unless the run failed or the version starts
// with "2.". A run the user cancelled (the client's waiter, see
// runMongoShellScript) tells nothing: `cancelled`, and the rest is not to be
// used.
struct TMongoServerVersion {
  std::string version = "Unknown";
  bool compatible30 = false;
  bool cancelled = false;
};
TMongoServerVersion checkMongoServerVersion(const TMongo& client, const std::string& description,
                                            const std::string& database);
// What the user is told when the check above was cancelled before the
// collections of `database` were listed.
std::string mongoVersionCheckCancelledText(const std::string& database);

// One entry of a 2.x server's "system.namespaces" for the database: skipped
// when it holds "system.indexes" or ".$"; refused when it holds "not
// authorized" (any letter case); else the collection name, the first
// "<database>." (any letter case) removed.
enum class TNamespaceEntry { Skip, Collection, NotAuthorized };
TNamespaceEntry namespaceCollection(const std::string& ns, const std::string& database,
                                    std::string& collection);

inline constexpr const char* kMongoNotAuthorized = "The user is not authorized to query this database.";

// The collections of a database in the order listed: through the shell
// (getMongoShellCollections) on servers of 3.0 and later, from
// "system.namespaces" through the client on 2.x. On failure the error text
// is set; the names read before it stay. A shell run the user cancelled says
// so, and that the collections were not listed.
struct TMongoCollectionList {
  std::vector<std::string> names;
  std::string error;
  bool cancelled = false;  // the user stopped the shell's run (error says so)
};
TMongoCollectionList listMongoCollections(TMongo& client, const std::string& description,
                                          const std::string& database, bool compatible30);

// One row of the grid filter: attribute, operator ("LIKE", "=", ">=",
// "<="), value cell.
struct TMongoFilterRow {
  std::string attribute;
  std::string op;
  Variant value;
};
// The filter rows of a filter grid (its first three columns, visible rows).
std::vector<TMongoFilterRow> mongoFilterRows(const GridModel& filter);
// The query of the filter rows: one row's condition, or {"$and": [...]} of
// every row's in order. The value is typed from its text: blank or "null"
// is Null, "true"/"false" Booleans, a number in the regional format a
// double, a text holding ":", "/", " " or "-" a regional date-time when it
// reads as one; anything else its trimmed text, single quotes removed (and
// then double quotes). "LIKE" gives {"$regex": text}, "=" the value,
// ">=" {"$gte": value}, any other operator {"$lte": value}.
IBSONObject buildFilterQuery(const std::vector<TMongoFilterRow>& rows);

// The data-source description a MongoDB window edits for a project.
struct TMongoDataSource {
  std::optional<std::string> database, collection, query;  // absent or null: nothing
};
// The members of a description text; a text that is no JSON object counts
// as the empty description.
TMongoDataSource parseMongoDataSource(const std::string& text);
// The message that keeps the picker open after "Yes", or the empty text:
// "Database is not specified.", "Collection is not specified.", or the
// invalid-query message when the query (trimmed) is neither empty nor a JSON
// object.
std::string mongoDataSourceError(const std::string& database, const std::string& collection,
                                 const std::string& query);
// {"database", "collection", "query"}, each trimmed, as JSON text.
std::string mongoDataSourceText(const std::string& database, const std::string& collection,
                                const std::string& query);

// The question before a load that would drop unposted changes of a grid
// (another collection or database chosen, a refresh, a new query run), as
// closing asks it.
std::string mongoUnpostedChangesQuestion(const std::string& caption);
