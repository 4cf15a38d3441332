#include "workspaces/mongodb/core/MongoUserAdmin.h"

#include <algorithm>
#include <stdexcept>

#include "access/bson/BSONArray.h"
#include "access/bson/BSONItem.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/MongoException.h"
#include "access/mongo/MongoProvider.h"
#include "shell/core/CellTyping.h"
#include "shell/core/MongoShellText.h"
#include "workspaces/mongodb/core/MongoAdmin.h"

namespace {

using json = nlohmann::ordered_json;

// Stops a save with the text of a failed answer.
struct ECommandStop {
  std::string text;
};

std::string textOf(const GridRow* row, int column) {
  const Variant& v = row->value(column);
  return v.isNull() || v.isEmpty() ? std::string() : cellTextOf(v);
}

bool blank(const std::string& text) { return detail::trimText(text).empty(); }

std::optional<json> jsonList(const std::string& text) {
  if (blank(text)) return std::nullopt;
  json parsed = json::parse(detail::trimText(text), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
  return parsed;
}

IBSONArray arrayItem(const IBSONObject& document, const char* name) {
  if (!document) return nullptr;
  const TBSONItem* item = document->Find(name);
  return item ? item->GetAsBSONArray() : nullptr;
}

std::string stringItem(const IBSONObject& document, const char* name) {
  const TBSONItem* item = document ? document->Find(name) : nullptr;
  if (!item || item->ValueType() != bvtString) return {};
  return item->GetAsString();
}

std::vector<IBSONObject> documentsOf(const IBSONArray& array) {
  std::vector<IBSONObject> out;
  if (!array) return out;
  for (int i = 0; i < array->Count(); ++i)
    if (IBSONObject d = array->GetItem(i)->GetAsBSONObject()) out.push_back(d);
  return out;
}

// A role or privilege list as JSON, texts kept as they are (an empty
// collection name stays "").
json listOf(const IBSONArray& array) {
  if (!array) return json::array();
  json list = json::parse(array->AsJson(), nullptr, false);
  return list.is_array() ? list : json::array();
}

std::string listText(const IBSONArray& array) { return array ? listOf(array).dump() : std::string(); }

IBSONObject run(const TMongoCommandRunner& runner, const IBSONObject& command) {
  IBSONObject answer = runner(command);
  if (std::string error = getCommandErrorText(answer); !error.empty()) throw ECommandStop{error};
  return answer;
}

// The writes of one save. Once the user has cancelled the wait of one of
// them and reading it back found it done, no later write is sent: the save
// stops at the next one (the reads that decide whether a row needs more
// still run, on the waits the read back resumed).
struct TSaveWriter {
  const TMongoCommandRunner& runner;
  const std::function<void()>& beforeReadBack;
  std::string cancelledAfter;  // "<subject> was <verb>" of that write
  std::string doneLast;        // "<subject> was <verb>" of the last write done
  // The last write stopped the save with its outcome unknown: it was sent,
  // its answer did not come and reading it back did not settle it.
  bool lastUnknown = false;
};

// A write of a save: a refusal stops the save with its text; a write whose
// answer did not come (a Cancel, a time-out, the connection lost) is settled
// by `done`, a read of the server, before the save goes on or stops: the
// server may have done it.
void write(TSaveWriter& writer, const IBSONObject& command, const std::function<bool()>& done,
           const std::string& subject, const std::string& verb) {
  writer.lastUnknown = false;
  if (!writer.cancelledAfter.empty()) throw ECommandStop{mongoCancelledSaveText(writer.cancelledAfter)};
  bool cancelled = false, unanswered = false, readBack = false;
  const std::string error = settleMongoAdminCommand(
      [&] {
        try {
          return mongoSettledCommandErrorText(writer.runner(command));
        } catch (const EMongoConnectionFailureException&) {
          throw;  // not sent
        } catch (...) {
          unanswered = true;
          throw;
        }
      },
      done ? std::function<bool()>([&] {
        const bool doneNow = done();
        readBack = true;
        return doneNow;
      })
           : std::function<bool()>(),
      subject, verb, writer.beforeReadBack, &cancelled);
  writer.lastUnknown = !error.empty() && unanswered && !readBack;
  if (!error.empty()) throw ECommandStop{error};
  writer.doneLast = subject + " was " + verb;
  if (cancelled) writer.cancelledAfter = writer.doneLast;
}

// The create of a row added on the page, as write() sends it. A create that
// stops the save with its outcome unknown marks the row in `sentColumn`, so
// that dropping the row does not take it off the page as one never stored.
// The mark stays until the row is created (a later save that stops before
// or at its create knows no more of the first one's outcome).
void writeCreate(TSaveWriter& writer, GridModel& grid, GridRow* row, int sentColumn,
                 const IBSONObject& command, const std::function<bool()>& done, const std::string& subject) {
  try {
    write(writer, command, done, subject, "created");
  } catch (const ECommandStop&) {
    if (writer.lastUnknown) grid.setValue(row, sentColumn, Variant(kMarkSent));
    throw;
  }
  grid.setValue(row, sentColumn, Variant(""));
}

// A read of a save between its writes (what a row still needs): it stops
// the save as a refused command does, also where its answer did not come.
// Where the user cancelled its wait after a write of the save was done, the
// stop says how far the save went.
IBSONObject readBetween(const TSaveWriter& writer, const IBSONObject& command) {
  try {
    return run(writer.runner, command);
  } catch (const ECommandStop&) {
    throw;
  } catch (const std::exception& e) {
    if (e.what() == std::string(TDefaultMongoProvider::kMongoWaitCancelled) && !writer.doneLast.empty())
      throw ECommandStop{mongoCancelledSaveText(writer.doneLast, false)};
    throw ECommandStop{e.what()};
  }
}

// A read that settles a write: a refusal raises, as an answer that did not
// come does (the write's outcome cannot be read).
IBSONObject readBack(const TMongoCommandRunner& runner, const IBSONObject& command) {
  IBSONObject answer = runner(command);
  if (std::string error = getCommandErrorText(answer); !error.empty()) throw std::runtime_error(error);
  return answer;
}

std::string member(const json& object, const char* name) {
  if (!object.is_object()) return {};
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The role objects of a list that a second list does not hold.
json rolesMissingFrom(const json& roles, const json& kept) {
  json missing = json::array();
  for (const json& r : roles)
    if (!roleInList(kept, member(r, "role"), member(r, "db"))) missing.push_back(r);
  return missing;
}

// The role objects of a list that a second list holds too.
json rolesHeldIn(const json& roles, const json& kept) {
  json held = json::array();
  for (const json& r : roles)
    if (roleInList(kept, member(r, "role"), member(r, "db"))) held.push_back(r);
  return held;
}

// Whether a role list holds every role of `roles` (each), or none of them.
bool holdsRoles(const json& list, const json& roles, bool each) {
  for (const json& r : roles)
    if (roleInList(list, member(r, "role"), member(r, "db")) != each) return false;
  return true;
}

// The roles of a user of the database as the server holds them now, or
// nothing when it has no such user.
std::optional<json> storedUserRoles(const TMongoCommandRunner& runner, const std::string& user,
                                    const std::string& database) {
  IBSONObject who = TBSONObject::NewFrom("user", Variant(user));
  who->Put("db", Variant(database));
  const std::vector<IBSONObject> users =
      documentsOf(arrayItem(readBack(runner, TBSONObject::NewFrom("usersInfo", Variant(who))), "users"));
  if (users.empty()) return std::nullopt;
  return listOf(arrayItem(users.front(), "roles"));
}

// A role of the database as the server holds it now (its "roles" and
// "privileges" lists), or nothing when it has no such role.
struct TStoredRole {
  json roles, privileges;
};
std::optional<TStoredRole> storedRole(const TMongoCommandRunner& runner, const std::string& role,
                                      const std::string& database) {
  IBSONObject which = TBSONObject::NewFrom("role", Variant(role));
  which->Put("db", Variant(database));
  IBSONObject command = TBSONObject::NewFrom("rolesInfo", Variant(which));
  command->Put("showPrivileges", Variant(true));
  const std::vector<IBSONObject> roles = documentsOf(arrayItem(readBack(runner, command), "roles"));
  if (roles.empty()) return std::nullopt;
  return TStoredRole{listOf(arrayItem(roles.front(), "roles")),
                     listOf(arrayItem(roles.front(), "privileges"))};
}

IBSONObject roleListCommand(const char* name, const std::string& target, const json& roles) {
  IBSONObject command = TBSONObject::NewFrom(name, Variant(target));
  command->Put("roles", jsonListToBson(roles, true));
  return command;
}

// The columns, the first hidden one (the marker) and those after it hidden.
void setupColumns(GridModel& grid, std::initializer_list<const char*> captions, int firstHidden) {
  grid.clearRows();
  grid.clearColumns();
  for (const char* c : captions) grid.addColumn(c);
  for (int c = firstHidden; c < grid.columnCount(); ++c) grid.setColumnVisible(c, false);
}

bool nameHolds(const std::string& name, const std::string& filter) {
  const std::string f = detail::trimText(filter);
  return f.empty() || name.find(f) != std::string::npos;
}

}  // namespace

// ---- Users ---------------------------------------------------------------------------------

void setupMongoUsersGrid(GridModel& grid) {
  setupColumns(grid, {"_id", "User", "Password", "Roles", "Changed", "Roles As Read", "Create Sent"},
               kUserChanged);
  grid.setColumnReadOnly(kUserId, true);
  grid.setColumnReadOnly(kUserRoles, true);
}

void fillMongoUsers(GridModel& grid, const IBSONObject& answer, const std::string& database,
                    const std::string& filter) {
  grid.beginUpdate();
  grid.clearRows();
  for (const IBSONObject& user : documentsOf(arrayItem(answer, "users"))) {
    const std::string name = stringItem(user, "user");
    if (!nameHolds(name, filter)) continue;
    if (stringItem(user, "db") != database) continue;
    GridRow* row = grid.addRow();
    const TBSONItem* id = user->Find("_id");
    grid.setValue(row, kUserId, Variant(id && id->ValueType() != bvtInterface ? id->GetAsString() : std::string()));
    grid.setValue(row, kUserName, Variant(name));
    grid.setValue(row, kUserPassword, Variant(""));
    grid.setValue(row, kUserRoles, Variant(listText(arrayItem(user, "roles"))));
    grid.setValue(row, kUserChanged, Variant(""));
    grid.setValue(row, kUserRolesRead, row->value(kUserRoles));
  }
  grid.endUpdate();
}

GridRow* addMongoUserRow(GridModel& grid) {
  GridRow* row = grid.addRow();
  grid.setValue(row, kUserId, Variant(""));
  grid.setValue(row, kUserRoles, Variant("[]"));
  grid.setValue(row, kUserChanged, Variant(kMarkChanged));
  return row;
}

bool isNewMongoUser(const GridModel&, const GridRow* row) { return blank(textOf(row, kUserId)); }

bool roleInList(const json& list, const std::string& role, const std::string& database) {
  if (!list.is_array()) return false;
  for (const json& r : list)
    if (member(r, "role") == role && member(r, "db") == database) return true;
  return false;
}

std::vector<std::string> mongoRoleNames(const IBSONObject& answer, const std::string& database) {
  std::vector<std::string> names;
  for (const IBSONObject& role : documentsOf(arrayItem(answer, "roles")))
    if (stringItem(role, "db") == database) names.push_back(stringItem(role, "role"));
  return names;
}

std::vector<std::string> tickedRoles(const std::string& listText, const std::string& database) {
  std::vector<std::string> ticked;
  if (std::optional<json> list = jsonList(listText))
    for (const json& r : *list)
      if (member(r, "db") == database) ticked.push_back(member(r, "role"));
  return ticked;
}

std::optional<std::string> toggleRoleInList(const std::string& listText, const std::string& role,
                                            const std::string& database, bool ticked) {
  std::optional<json> list = jsonList(listText);
  if (!list) return std::nullopt;
  for (size_t i = list->size(); i-- > 0;) {
    const json& r = (*list)[i];
    if (!ticked && member(r, "role") == role && member(r, "db") == database) list->erase(i);
  }
  if (ticked && !roleInList(*list, role, database)) list->push_back(json{{"role", role}, {"db", database}});
  return list->dump();
}

IBSONObject mongoCreateUserCommand(const std::string& user, const std::string& password,
                                   const std::string& rolesText) {
  IBSONObject command = TBSONObject::NewFrom("createUser", Variant(user));
  // A blank password is none; a given one is stored exactly as typed.
  if (!blank(password)) command->Put("pwd", Variant(password));
  if (std::optional<json> roles = jsonList(rolesText)) command->Put("roles", jsonListToBson(*roles, true));
  return command;
}

TMongoSaveOutcome saveMongoUsers(GridModel& grid, const std::string& database,
                                 const TMongoCommandRunner& runner,
                                 const std::function<void()>& beforeReadBack) {
  TMongoSaveOutcome outcome;
  TSaveWriter writer{runner, beforeReadBack, {}, {}};
  try {
    for (int i = 0; i < grid.topRowCount(); ++i) {
      GridRow* row = grid.topRow(i);
      if (textOf(row, kUserChanged) != kMarkChanged) continue;
      const std::string name = textOf(row, kUserName);
      const std::string password = textOf(row, kUserPassword);
      const std::string roles = textOf(row, kUserRoles);
      const std::string subject = "the user " + name;
      if (isNewMongoUser(grid, row)) {
        // Created: the user is there with the roles listed (its password
        // cannot be read).
        writeCreate(
            writer, grid, row, kUserCreateSent, mongoCreateUserCommand(name, password, roles),
            [&] {
              const std::optional<json> stored = storedUserRoles(runner, name, database);
              const std::optional<json> listed = jsonList(roles);
              return stored &&
                     (!listed || (holdsRoles(*stored, *listed, true) && holdsRoles(*listed, *stored, true)));
            },
            subject);
        // Created: the row is the stored user's from here (its "_id" as the
        // server lists it), so that saving or dropping it again reaches it.
        grid.setValue(row, kUserId, Variant(database + "." + name));
        grid.setValue(row, kUserRolesRead, Variant(jsonList(roles) ? roles : std::string("[]")));
      } else {
        if (!blank(password)) {
          IBSONObject command = TBSONObject::NewFrom("updateUser", Variant(name));
          command->Put("pwd", Variant(password));
          write(writer, command, {}, "the password of " + subject, "changed");
        }
        if (std::optional<json> granted = jsonList(roles)) {
          // Only what the row gained and lost since it was read: the other
          // roles are as the server holds them now, whoever set them.
          const json read = jsonList(textOf(row, kUserRolesRead)).value_or(json::array());
          const json added = rolesMissingFrom(*granted, read);
          if (!added.empty())
            write(
                writer, roleListCommand("grantRolesToUser", name, added),
                [&] {
                  const std::optional<json> stored = storedUserRoles(runner, name, database);
                  return stored && holdsRoles(*stored, added, true);
                },
                subject, "granted its roles");
          IBSONObject who = TBSONObject::NewFrom("user", Variant(name));
          who->Put("db", Variant(database));
          std::vector<IBSONObject> users = documentsOf(
              arrayItem(readBetween(writer, TBSONObject::NewFrom("usersInfo", Variant(who))), "users"));
          if (!users.empty()) {
            const json revoked =
                rolesMissingFrom(rolesHeldIn(listOf(arrayItem(users.front(), "roles")), read), *granted);
            if (!revoked.empty())
              write(
                  writer, roleListCommand("revokeRolesFromUser", name, revoked),
                  [&] {
                    const std::optional<json> stored = storedUserRoles(runner, name, database);
                    return stored && holdsRoles(*stored, revoked, false);
                  },
                  subject, "stripped of the roles its row no longer lists");
          }
        }
      }
      // Written: the row is no longer marked and keeps no password; its
      // roles are as the save left them.
      grid.setValue(row, kUserChanged, Variant(""));
      grid.setValue(row, kUserPassword, Variant(""));
      if (jsonList(roles)) grid.setValue(row, kUserRolesRead, Variant(roles));
    }
  } catch (const ECommandStop& stop) {
    outcome.error = stop.text;
  }
  return outcome;
}

std::string dropMongoUser(const std::string& database, const std::string& user,
                          const TMongoCommandRunner& runner, const std::function<void()>& beforeReadBack,
                          bool* cancelled) {
  return settleMongoAdminCommand(
      [&] { return mongoSettledCommandErrorText(runner(TBSONObject::NewFrom("dropUser", Variant(user)))); },
      [&] { return !storedUserRoles(runner, user, database); }, "the user " + user, "dropped", beforeReadBack,
      cancelled);
}

// ---- Roles ---------------------------------------------------------------------------------

void setupMongoRolesGrid(GridModel& grid) {
  setupColumns(grid,
               {"Role", "Built In?", "Granted Roles", "Role Privileges", "Changed", "Granted Roles As Read",
                "Role Privileges As Read", "Create Sent"},
               kRoleChanged);
  grid.setColumnReadOnly(kRoleBuiltIn, true);
  grid.setColumnReadOnly(kRoleGranted, true);
}

void fillMongoRoles(GridModel& grid, const IBSONObject& answer, const std::string& filter) {
  grid.beginUpdate();
  grid.clearRows();
  for (const IBSONObject& role : documentsOf(arrayItem(answer, "roles"))) {
    const std::string name = stringItem(role, "role");
    if (name == "__system" || !nameHolds(name, filter)) continue;
    const TBSONItem* builtIn = role->Find("isBuiltin");
    const bool isBuiltIn = builtIn && builtIn->ValueType() == bvtBoolean && builtIn->GetAsBoolean();
    GridRow* row = grid.addRow();
    grid.setValue(row, kRoleName, Variant(name));
    grid.setValue(row, kRoleBuiltIn, Variant(isBuiltIn ? "Yes" : "No"));
    grid.setValue(row, kRoleGranted, Variant(listText(arrayItem(role, "roles"))));
    grid.setValue(row, kRolePrivileges, Variant(listText(arrayItem(role, "privileges"))));
    grid.setValue(row, kRoleChanged, Variant(""));
    grid.setValue(row, kRoleGrantedRead, row->value(kRoleGranted));
    grid.setValue(row, kRolePrivilegesRead, row->value(kRolePrivileges));
  }
  grid.endUpdate();
}

GridRow* addMongoRoleRow(GridModel& grid) {
  GridRow* row = grid.addRow();
  grid.setValue(row, kRoleName, Variant(""));
  grid.setValue(row, kRoleBuiltIn, Variant("No"));
  grid.setValue(row, kRoleGranted, Variant("[]"));
  grid.setValue(row, kRolePrivileges, Variant("[]"));
  grid.setValue(row, kRoleChanged, Variant(kMarkNew));
  return row;
}

bool isNewMongoRole(const GridModel&, const GridRow* row) { return textOf(row, kRoleChanged) == kMarkNew; }

bool isBuiltInRole(const GridModel&, const GridRow* row) { return textOf(row, kRoleBuiltIn) == "Yes"; }

void markMongoRoleChanged(GridModel& grid, GridRow* row) {
  if (!row || row->value(kRoleChanged).isNull() || textOf(row, kRoleChanged) == kMarkNew) return;
  grid.setValue(row, kRoleChanged, Variant(kMarkChanged));
}

std::string canonicalResource(const json& resource) { return nlohmann::json(resource).dump(); }

namespace {

// Whether the privileges of a role hold every action of each privilege of
// `privileges` on its resource (each), or none of them.
bool holdsActions(const json& stored, const json& privileges, bool each) {
  for (const json& p : privileges) {
    if (!p.is_object() || !p.contains("resource") || !p.contains("actions") || !p["actions"].is_array())
      continue;
    const std::string resource = canonicalResource(p["resource"]);
    const json* held = nullptr;
    for (const json& q : stored)
      if (q.is_object() && q.contains("resource") && canonicalResource(q["resource"]) == resource) held = &q;
    for (const json& a : p["actions"]) {
      const bool there =
          held && held->contains("actions") && (*held)["actions"].is_array() &&
          std::find((*held)["actions"].begin(), (*held)["actions"].end(), a) != (*held)["actions"].end();
      if (there != each) return false;
    }
  }
  return true;
}

// The privilege of a list on a resource (its canonical text), or null.
const json* privilegeOn(const json& list, const std::string& resource) {
  for (const json& p : list)
    if (p.is_object() && p.contains("resource") && canonicalResource(p["resource"]) == resource) return &p;
  return nullptr;
}

bool holdsAction(const json* privilege, const json& action) {
  return privilege && privilege->contains("actions") && (*privilege)["actions"].is_array() &&
         std::find((*privilege)["actions"].begin(), (*privilege)["actions"].end(), action) !=
             (*privilege)["actions"].end();
}

// `read` is the privileges text's list as the row was read: only the actions
// the row gained on a resource since are granted, and only those it lost
// are revoked (where the server still holds them), so that actions another
// client granted or revoked meanwhile stay as that client left them.
void saveRolePrivileges(const std::string& role, const std::string& database, const json& listed,
                        const json& read, TSaveWriter& writer) {
  const TMongoCommandRunner& runner = writer.runner;
  const std::string subject = "the role " + role;
  json granted = json::array();
  for (const json& p : listed)
    if (!(p.is_object() && p.contains("actions") && p["actions"].is_array() && p["actions"].empty()))
      granted.push_back(p);
  json added = json::array();
  for (const json& p : granted) {
    if (!p.is_object() || !p.contains("resource") || !p.contains("actions") || !p["actions"].is_array()) {
      added.push_back(p);  // the server says what is wrong with it
      continue;
    }
    const json* before = privilegeOn(read, canonicalResource(p["resource"]));
    json actions = json::array();
    for (const json& a : p["actions"])
      if (!holdsAction(before, a)) actions.push_back(a);
    if (!actions.empty()) added.push_back(json{{"resource", p["resource"]}, {"actions", actions}});
  }
  if (!added.empty()) {
    IBSONObject command = TBSONObject::NewFrom("grantPrivilegesToRole", Variant(role));
    command->Put("privileges", jsonListToBson(added, true));
    write(
        writer, command,
        [&] {
          const std::optional<TStoredRole> stored = storedRole(runner, role, database);
          return stored && holdsActions(stored->privileges, added, true);
        },
        subject, "granted its privileges");
  }
  IBSONObject own = TBSONObject::NewFrom("rolesInfo", Variant(1));
  own->Put("showBuiltinRoles", Variant(false));
  own->Put("showPrivileges", Variant(true));
  json stored = json::array();
  for (const IBSONObject& r : documentsOf(arrayItem(readBetween(writer, own), "roles")))
    if (stringItem(r, "role") == role) {
      stored = listOf(arrayItem(r, "privileges"));
      break;
    }
  json revoked = json::array();
  for (const json& q : stored) {
    if (!q.is_object() || !q.contains("resource")) continue;
    const std::string resource = canonicalResource(q["resource"]);
    const json* kept = privilegeOn(granted, resource);
    const json* before = privilegeOn(read, resource);
    json actions = json::array();
    if (q.contains("actions") && q["actions"].is_array())
      for (const json& a : q["actions"])
        if (holdsAction(before, a) && !holdsAction(kept, a)) actions.push_back(a);
    if (!actions.empty()) revoked.push_back(json{{"resource", q["resource"]}, {"actions", actions}});
  }
  if (!revoked.empty()) {
    IBSONObject command = TBSONObject::NewFrom("revokePrivilegesFromRole", Variant(role));
    command->Put("privileges", jsonListToBson(revoked, true));
    write(
        writer, command,
        [&] {
          const std::optional<TStoredRole> stored = storedRole(runner, role, database);
          return stored && holdsActions(stored->privileges, revoked, false);
        },
        subject, "stripped of the privileges its row no longer lists");
  }
}

}  // namespace

TMongoSaveOutcome saveMongoRoles(GridModel& grid, const std::string& database,
                                 const TMongoCommandRunner& runner,
                                 const std::function<void()>& beforeReadBack) {
  TMongoSaveOutcome outcome;
  TSaveWriter writer{runner, beforeReadBack, {}, {}};
  try {
    for (int i = 0; i < grid.topRowCount(); ++i) {
      GridRow* row = grid.topRow(i);
      const std::string mark = textOf(row, kRoleChanged);
      if (mark.empty()) continue;
      const std::string role = textOf(row, kRoleName);
      const std::string subject = "the role " + role;
      if (mark == kMarkNew) {
        IBSONObject command = TBSONObject::NewFrom("createRole", Variant(role));
        command->Put("roles", TBSONArray::Create());
        command->Put("privileges", TBSONArray::Create());
        writeCreate(
            writer, grid, row, kRoleCreateSent, command,
            [&] { return storedRole(runner, role, database).has_value(); }, subject);
        // Created: saving again goes on from here instead of creating it
        // twice, from its lists as created.
        grid.setValue(row, kRoleChanged, Variant(kMarkChanged));
        grid.setValue(row, kRoleGrantedRead, Variant("[]"));
        grid.setValue(row, kRolePrivilegesRead, Variant("[]"));
      }
      const std::optional<json> granted = jsonList(textOf(row, kRoleGranted));
      if (granted) {
        // Only what the row gained and lost since it was read.
        const json read = jsonList(textOf(row, kRoleGrantedRead)).value_or(json::array());
        const json added = rolesMissingFrom(*granted, read);
        if (!added.empty())
          write(
              writer, roleListCommand("grantRolesToRole", role, added),
              [&] {
                const std::optional<TStoredRole> stored = storedRole(runner, role, database);
                return stored && holdsRoles(stored->roles, added, true);
              },
              subject, "granted its roles");
        IBSONObject which = TBSONObject::NewFrom("role", Variant(role));
        which->Put("db", Variant(database));
        std::vector<IBSONObject> found = documentsOf(
            arrayItem(readBetween(writer, TBSONObject::NewFrom("rolesInfo", Variant(which))), "roles"));
        // A role no longer stored (another client dropped it) holds no
        // roles to revoke; its privileges still go on, so that a change to
        // them meets the server's refusal instead of being passed over
        // and told saved.
        if (!found.empty()) {
          const json revoked =
              rolesMissingFrom(rolesHeldIn(listOf(arrayItem(found.front(), "roles")), read), *granted);
          if (!revoked.empty())
            write(
                writer, roleListCommand("revokeRolesFromRole", role, revoked),
                [&] {
                  const std::optional<TStoredRole> stored = storedRole(runner, role, database);
                  return stored && holdsRoles(stored->roles, revoked, false);
                },
                subject, "stripped of the roles its row no longer lists");
        }
      }
      const std::optional<json> privileges = jsonList(textOf(row, kRolePrivileges));
      if (privileges)
        saveRolePrivileges(role, database, *privileges,
                           jsonList(textOf(row, kRolePrivilegesRead)).value_or(json::array()), writer);
      // Written: its lists are as the save left them.
      grid.setValue(row, kRoleChanged, Variant(""));
      if (granted) grid.setValue(row, kRoleGrantedRead, row->value(kRoleGranted));
      if (privileges) grid.setValue(row, kRolePrivilegesRead, row->value(kRolePrivileges));
    }
  } catch (const ECommandStop& stop) {
    outcome.error = stop.text;
  }
  return outcome;
}

std::string dropMongoRole(const std::string& database, const std::string& role,
                          const TMongoCommandRunner& runner, const std::function<void()>& beforeReadBack,
                          bool* cancelled) {
  return settleMongoAdminCommand(
      [&] { return mongoSettledCommandErrorText(runner(TBSONObject::NewFrom("dropRole", Variant(role)))); },
      [&] { return !storedRole(runner, role, database); }, "the role " + role, "dropped", beforeReadBack,
      cancelled);
}

std::string mongoCancelledSaveText(const std::string& done, bool readBack) {
  return "The save was cancelled after " + done + (readBack ? ", as reading it back shows" : "") +
         "; the changes after it were not sent and their rows stay marked.";
}

bool mongoCreateSentUnanswered(const GridRow* row, int sentColumn) {
  return textOf(row, sentColumn) == kMarkSent;
}

std::string mongoCreateSentUnansweredText(const std::string& kind, const std::vector<std::string>& names) {
  const bool one = names.size() == 1;
  std::string text = "The " + kind + (one ? " " : "s ");
  for (size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
  text += one ? " was" : " were";
  text += " sent to be created without an answer, and whether ";
  text += one ? "it was created is unknown: its row stays as it is."
              : "they were created is unknown: their rows stay as they are.";
  text += " Refresh the list, which reads what is stored, to settle that; then ";
  return text + (one ? "it" : "they") + " can be dropped.";
}

std::string mongoCancelledDropText(const std::string& subject, const std::string& rows) {
  return "The drop was cancelled after " + subject + " was dropped, as reading it back shows; the " + rows +
         " selected after it were not dropped.";
}

// ---- Privileges editor ----------------------------------------------------------------

namespace {

// The row the editor shows for a privilege, or none where its resource is
// neither the cluster nor a database.
std::optional<TMongoPrivilegeRow> shownPrivilegeRow(const json& p) {
  const json resource = p.is_object() && p.contains("resource") ? p["resource"] : json();
  TMongoPrivilegeRow row;
  if (resource.is_object() && resource.contains("cluster")) {
    row.type = kResourceCluster;
  } else if (resource.is_object() && resource.contains("db")) {
    row.type = kResourceDatabase;
  } else {
    return std::nullopt;
  }
  row.database = member(resource, "db");
  row.collection = member(resource, "collection");
  if (p.contains("actions")) row.actions = p["actions"].dump();
  return row;
}

bool sameCells(const TMongoPrivilegeRow& a, const TMongoPrivilegeRow& b) {
  return a.type == b.type && a.database == b.database && a.collection == b.collection &&
         a.actions == b.actions;
}

// Whether a row's cells are those it was shown with from its privilege.
bool shownAsRead(const TMongoPrivilegeRow& row) {
  if (!row.read) return false;
  const std::optional<TMongoPrivilegeRow> shown = shownPrivilegeRow(*row.read);
  return shown && sameCells(*shown, row);
}

}  // namespace

std::optional<TMongoPrivilegeRows> mongoPrivilegeRows(const std::string& privilegesText) {
  std::optional<json> list = jsonList(privilegesText);
  if (!list) return std::nullopt;
  TMongoPrivilegeRows out;
  for (const json& p : *list) {
    std::optional<TMongoPrivilegeRow> row = shownPrivilegeRow(p);
    if (!row) {
      out.keptAside.push_back(p);  // shown nowhere, written back as it was
      continue;
    }
    row->read = p;
    out.rows.push_back(std::move(*row));
  }
  return out;
}

std::string mongoPrivilegesText(const TMongoPrivilegeRows& rows, const std::string& windowDatabase) {
  json list = json::array();
  for (const TMongoPrivilegeRow& row : rows.rows) {
    // A row left as it was shown keeps its privilege as read (an empty
    // database stays empty: the window's database is only for a database
    // the user leaves out).
    if (shownAsRead(row)) {
      list.push_back(*row.read);
      continue;
    }
    json actions = json::parse(detail::trimText(row.actions), nullptr, false);
    if (actions.is_discarded() || !actions.is_array()) actions = json::array();
    json resource;
    if (row.type == kResourceCluster) {
      resource = json{{"cluster", true}};
    } else {
      const std::string db = detail::trimText(row.database);
      resource = json{{"db", db.empty() ? detail::trimText(windowDatabase) : db},
                      {"collection", detail::trimText(row.collection)}};
    }
    list.push_back(json{{"resource", resource}, {"actions", actions}});
  }
  for (const json& p : rows.keptAside) list.push_back(p);
  return list.dump();
}

bool mongoPrivilegeRowsAsShown(const std::vector<TMongoPrivilegeRow>& rows,
                               const TMongoPrivilegeRows& shown) {
  if (rows.size() != shown.rows.size()) return false;
  for (size_t i = 0; i < rows.size(); ++i)
    if (!shownAsRead(rows[i]) || rows[i].read != shown.rows[i].read) return false;
  return true;
}

std::vector<std::string> mongoActionNames(const IBSONObject& answer) {
  std::vector<std::string> names;
  for (const IBSONObject& role : documentsOf(arrayItem(answer, "roles"))) {
    if (stringItem(role, "role") == "__system") continue;
    for (const IBSONObject& privilege : documentsOf(arrayItem(role, "privileges"))) {
      IBSONArray actions = arrayItem(privilege, "actions");
      if (!actions) continue;
      for (int i = 0; i < actions->Count(); ++i) {
        const TBSONItem* a = actions->GetItem(i);
        if (a->ValueType() != bvtString) continue;
        const std::string name = a->GetAsString();
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      }
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string mongoActionListText(const std::vector<std::string>& ticked) {
  std::string text = "[";
  for (size_t i = 0; i < ticked.size(); ++i) {
    if (i) text += ',';
    text += json(ticked[i]).dump();
  }
  return text + "]";
}

bool mongoActionsListed(const std::string& cellText, const std::vector<std::string>& ticked) {
  const json listed = json::parse(detail::trimText(cellText), nullptr, false);
  return listed.is_array() && listed.size() == ticked.size() &&
         std::all_of(listed.begin(), listed.end(), [&ticked](const json& a) {
           return a.is_string() &&
                  std::find(ticked.begin(), ticked.end(), a.get<std::string>()) != ticked.end();
         });
}
