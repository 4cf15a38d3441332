#pragma once

// The users and roles of a MongoDB database without the window: the rows of
// the users grid and the roles grid, the role and privilege lists their cells
// hold as JSON text, the privilege rows of a role's editor, and the saves
// (which commands, in which order, from a row and the server's answers).
//
// Every command runs through a runner on the chosen database; an answer for
// which getCommandErrorText gives a text stops a save with that text. A
// write whose answer did not come (a Cancel, a time-out, the connection
// lost) is settled by reading the user or role back (settleMongoAdminCommand):
// seen done, the save goes on; else it stops with "... was not ..." or, where
// it cannot be read back (always after a Cancel, and for a password),
// "Whether ... is unknown (...)", the row still marked.
// Passwords travel only as "pwd" of their command; a row whose save went
// through loses its password.
//
// Main thread (or any one thread that owns the grids).

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "access/bson/BSONObject.h"
#include "platform/grid/GridModel.h"

// Runs a command on the chosen database and gives the answer.
using TMongoCommandRunner = std::function<IBSONObject(const IBSONObject& command)>;

// ---- Users grid ---------------------------------------------------------------------

// The column after the marker, hidden as the marker is, holds the Roles
// text as read (or as a save left it): a save grants and revokes only what
// the row gained or lost since, so that another client's grants and revokes
// stay. The last column, hidden too, marks a row added on the page whose
// create was sent and got no answer that settled it (kMarkSent): the user
// may be stored, so a drop keeps the row (mongoCreateSentUnanswered).
enum TMongoUserColumn {
  kUserId = 0,
  kUserName,
  kUserPassword,
  kUserRoles,
  kUserChanged,
  kUserRolesRead,
  kUserCreateSent
};
inline constexpr const char* kMarkChanged = "changed";
inline constexpr const char* kMarkNew = "new";
inline constexpr const char* kMarkSent = "sent";

// The five columns ("_id", "User", "Password", "Roles", hidden marker) and
// the hidden ones after it.
void setupMongoUsersGrid(GridModel& grid);
// Fills the grid from a "usersInfo" answer: users of the database only, and
// with a filter (trimmed, not empty) only those whose name holds it.
void fillMongoUsers(GridModel& grid, const IBSONObject& answer, const std::string& database,
                    const std::string& filter);
// A row added on the page: empty "_id", Roles "[]", marked "changed".
GridRow* addMongoUserRow(GridModel& grid);
bool isNewMongoUser(const GridModel& grid, const GridRow* row);

// Whether a JSON list holds an object with this "role" and "db".
bool roleInList(const nlohmann::ordered_json& list, const std::string& role, const std::string& database);
// The role names of a "rolesInfo" answer defined in the database, in order.
std::vector<std::string> mongoRoleNames(const IBSONObject& answer, const std::string& database);
// The roles of a role-list text ticked for a database among the names.
std::vector<std::string> tickedRoles(const std::string& listText, const std::string& database);
// A role ticked or unticked in a role-list text: the new compact text, or
// nothing when the text is no JSON list.
std::optional<std::string> toggleRoleInList(const std::string& listText, const std::string& role,
                                            const std::string& database, bool ticked);

// "createUser": name, "pwd" only with a password, "roles" only when the
// roles text is a JSON list.
IBSONObject mongoCreateUserCommand(const std::string& user, const std::string& password,
                                   const std::string& rolesText);

struct TMongoSaveOutcome {
  std::string error;  // empty when every marked row went through
};
// Saves the marked rows in grid order. New rows: "createUser". Existing
// rows: "updateUser" with a password; then with a role list, the grant of
// the roles it lists and was not read with, the user read back and the
// revoke of the roles it was read with, no longer lists and the server
// still gives it (a role another client granted or revoked meanwhile is
// left as that client left it).
// A row that went through loses its marker and its password; the save stops
// at the first failure, the rows after it untouched. A write whose answer
// did not come is settled by reading it back (settleMongoAdminCommand),
// after `beforeReadBack` (the window lets a command whose wait was
// cancelled wait again for that read); so for the drops and roles below.
// After a Cancel read back as done the save sends no further write: it
// stops at the next one with mongoCancelledSaveText (so for the roles).
TMongoSaveOutcome saveMongoUsers(GridModel& grid, const std::string& database, const TMongoCommandRunner& run,
                                 const std::function<void()>& beforeReadBack = {});

// "dropUser" of a user of the database: the refusal's text, empty when
// dropped, or the settled outcome of a lost answer (the user read back).
// `cancelled`, when given, tells whether the user cancelled its wait: a drop
// of several users then drops none after it.
std::string dropMongoUser(const std::string& database, const std::string& user,
                          const TMongoCommandRunner& run, const std::function<void()>& beforeReadBack = {},
                          bool* cancelled = nullptr);

// ---- Roles grid -----------------------------------------------------------------------

// The two columns after the marker, hidden as the marker is, hold the
// Granted Roles and Role Privileges texts as read (or as a save left them),
// for the same reason as the users' roles as read; the last one, hidden too,
// marks a role whose create got no answer, as kUserCreateSent does.
enum TMongoRoleColumn {
  kRoleName = 0,
  kRoleBuiltIn,
  kRoleGranted,
  kRolePrivileges,
  kRoleChanged,
  kRoleGrantedRead,
  kRolePrivilegesRead,
  kRoleCreateSent
};

// The five columns ("Role", "Built In?", "Granted Roles", "Role Privileges",
// hidden marker) and the hidden ones after it.
void setupMongoRolesGrid(GridModel& grid);
// Fills the grid from a "rolesInfo" answer with privileges: "__system"
// never; with a filter only roles whose name holds it.
void fillMongoRoles(GridModel& grid, const IBSONObject& answer, const std::string& filter);
// A row added on the page: Built In? "No", empty lists, marked "new".
GridRow* addMongoRoleRow(GridModel& grid);
// A role row added on the page and not created on the server yet.
bool isNewMongoRole(const GridModel& grid, const GridRow* row);
bool isBuiltInRole(const GridModel& grid, const GridRow* row);
// An edit of a role's lists: a row that is not "new" becomes "changed".
void markMongoRoleChanged(GridModel& grid, GridRow* row);

// A resource document as one canonical text (members sorted), so that a
// resource from the grid and one from the server compare equal.
std::string canonicalResource(const nlohmann::ordered_json& resource);

// Saves the marked rows in grid order (see the class comment): "new" rows
// are created first (and count as "changed" from then on); the granted roles
// the row gained since it was read are granted, the role is read back and
// those it lost are revoked where the server still holds them; privileges
// without actions are dropped, and of the rest the actions the row gained
// on a resource are granted, and those it lost revoked where the server
// still holds them. What another client changed meanwhile stays. A row
// that went through loses its marker; the save stops at the first failure.
TMongoSaveOutcome saveMongoRoles(GridModel& grid, const std::string& database, const TMongoCommandRunner& run,
                                 const std::function<void()>& beforeReadBack = {});

// "dropRole" of a role of the database: the refusal's text, empty when
// dropped, or the settled outcome of a lost answer (the role read back).
// `cancelled` as for dropMongoUser.
std::string dropMongoRole(const std::string& database, const std::string& role,
                          const TMongoCommandRunner& run, const std::function<void()>& beforeReadBack = {},
                          bool* cancelled = nullptr);

// A save or drop whose wait the user cancelled, read back as done, ends
// there: what the program says. `done` is "<subject> was <verb>" of the
// save's write read back (`readBack`), or of its last write done where the
// wait cancelled was that of a read after it; `rows` names the drop's rows
// ("users", "roles").
std::string mongoCancelledSaveText(const std::string& done, bool readBack = true);
// Whether a row added on the page had its create sent without an answer
// that settled it (its `sentColumn`, kUserCreateSent or kRoleCreateSent):
// the user or role may be stored, and a drop of the row sends nothing and
// keeps it, saying so with mongoCreateSentUnansweredText (`kind` "user" or
// "role", the rows' names). A refresh, which lists what is stored, settles
// it.
bool mongoCreateSentUnanswered(const GridRow* row, int sentColumn);
std::string mongoCreateSentUnansweredText(const std::string& kind, const std::vector<std::string>& names);
std::string mongoCancelledDropText(const std::string& subject, const std::string& rows);

// ---- Privileges editor ----------------------------------------------------------------

inline constexpr const char* kResourceDatabase = "Database or/and Collection";
inline constexpr const char* kResourceCluster = "Cluster";

struct TMongoPrivilegeRow {
  std::string type;        // kResourceDatabase, kResourceCluster or empty
  std::string database;
  std::string collection;
  std::string actions;     // JSON text of the action list
  // The privilege as read, for a row shown from the cell (none for a row
  // added in the editor): while the row's four cells are as they were
  // shown, it is written back as it was read.
  std::optional<nlohmann::ordered_json> read;
};
// The rows of a privileges text, and aside the privileges the editor cannot
// show (a resource that is neither the cluster nor a database), which the
// closing writes back unchanged. Nothing when the text is no JSON list.
struct TMongoPrivilegeRows {
  std::vector<TMongoPrivilegeRow> rows;
  nlohmann::ordered_json keptAside = nlohmann::ordered_json::array();
};
std::optional<TMongoPrivilegeRows> mongoPrivilegeRows(const std::string& privilegesText);
// The privileges text of the rows: a row whose cells are as they were shown
// is its privilege as read; any other row (changed or added in the editor)
// a cluster row {"cluster": true}, any other {"db": database or the
// window's database, "collection": collection or ""}, "actions" the row's
// list; then the privileges kept aside.
std::string mongoPrivilegesText(const TMongoPrivilegeRows& rows, const std::string& windowDatabase);
// Whether the editor's rows are those it was opened with, each as it was
// shown: none added, dropped or changed (its closing then writes nothing).
bool mongoPrivilegeRowsAsShown(const std::vector<TMongoPrivilegeRow>& rows, const TMongoPrivilegeRows& shown);

// The action vocabulary of a "rolesInfo" answer with privileges: every
// action of every role but "__system", each once, sorted.
std::vector<std::string> mongoActionNames(const IBSONObject& answer);
// "[" + the ticked names in double quotes, comma-separated + "]".
std::string mongoActionListText(const std::vector<std::string>& ticked);
// Whether a privilege's actions cell lists exactly the ticked names, in any
// order (the actions pop-up then leaves the cell as it is).
bool mongoActionsListed(const std::string& cellText, const std::vector<std::string>& ticked);
