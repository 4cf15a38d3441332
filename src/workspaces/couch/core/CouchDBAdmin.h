#pragma once

// The CouchDB window's database commands without a window: create, drop,
// clear (drop and create again) and compact, and the checks before them.
// Each request routine gives the message of a refused request, or empty
// text on success. A creation or deletion whose answer was lost is read
// back; `beforeReadBack`, when given, is called before (a window lets its
// requests wait again after the user cancelled the write's wait).

#include <functional>
#include <optional>
#include <string>
#include <vector>

class THttpCli;
class TSslHttpCli;

// "Database name is not specified." for an empty name (trimmed),
// "Database already exists." for a listed name in any letter case, else
// empty text.
std::string couchCreateDatabaseCheck(const std::string& name, const std::vector<std::string>& listed);

// PUT of the database: "Database creation failed: " and the server's error.
// The database is read first: one there already is refused with
// "Database already exists." and nothing is sent.
std::string createCouchDatabase(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& name,
                                const std::function<void()>& beforeReadBack = {});
// DELETE of the database: "Database deletion operation failed: " and the
// server's error. `cancelled`, when given, tells whether the user cancelled
// the deletion's wait.
std::string dropCouchDatabase(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& name,
                              const std::function<void()>& beforeReadBack = {}, bool* cancelled = nullptr);
// Drop, then create under the same name; the first refusal's message (the
// database is gone when the second step fails). A drop whose wait the user
// cancelled and that read back as done is not followed by the creation.
std::string clearCouchDatabase(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& name,
                               const std::function<void()>& beforeReadBack = {});
// POST of "/_compact": "Database compact operation failed: " and the
// server's error; "Whether the database <name> was compacted is unknown
// (<why>)." when its answer did not come (a Cancel, a time-out, an answer
// cut short).
std::string compactCouchDatabase(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& name);

// Whether the database's information says "compact_running": true. When
// that information could not be read (an error answer, none within the
// time-out, one cut short, a cancelled wait) nothing is known: no value, and
// why in `why`. Clear and compact then stop, never taking an unread flag
// for "not running".
std::optional<bool> couchCompactRunning(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& name,
                                        std::string* why = nullptr);
