// Users, roles and role privileges without the window: the grids filled from
// the server's answers, the saves against the test server (which answers the
// user and role commands as a 3.2 server), and the privileges editor's rows.

#include <gtest/gtest.h>

#include "access/bson/BSONArray.h"
#include "access/bson/BSONItem.h"
#include "access/bson/DocumentConversions.h"
#include "access/mongo/MongoTestSupport.h"
#include "shell/core/MongoShellText.h"
#include "workspaces/mongodb/core/MongoUserAdmin.h"

namespace {

using json = nlohmann::ordered_json;

// Connects the grids to the test server. Saves and refreshes send their commands through runner,
// which logs them before passing them on, so a test can check both what was sent and, with
// stored() or login(), what the server made of it. Those two go around the runner and leave the
// log alone.
class MongoUserAdmin : public mongotest::MongoPeerTest {
 protected:
  void SetUp() override {
    // The base must come first, since it provides the db used in the next line. Users and roles
    // left by a broken run are then dropped, so that the counts and lists start from nothing.
    MongoPeerTest::SetUp();
    mongotest::dropUsersAndRoles(*db);
    runner = [this](const IBSONObject& command) -> IBSONObject {
      // Logged before it is sent, so a command the server refuses is in the list too. Parsing and
      // dumping again gives compact JSON, which the tests compare as exact text.
      sentCommands.push_back(json::parse(command->AsJson()).dump());
      return db->RunCommand(command);
    };
    setupMongoUsersGrid(users);
    setupMongoRolesGrid(roles);
  }
  // Users and roles outlive the database: none is left for the next run.
  void TearDown() override {
    // An error while dropping is swallowed so that the base's TearDown still runs. The drop stands
    // before it because it needs the connection.
    try {
      mongotest::dropUsersAndRoles(*db);
    } catch (...) {
    }
    MongoPeerTest::TearDown();
  }

  // A null cell reads as an empty string, so a check for "" accepts both a cleared and a never
  // filled cell.
  std::string text(GridModel& g, GridRow* r, int c) {
    const Variant& v = r->value(c);
    return v.isNull() ? std::string() : v.asString();
  }
  // Keeps the order of the items. MongoDB takes the first key of a command as its name, so that
  // key must be given first.
  IBSONObject command(std::initializer_list<std::pair<const char*, Variant>> items) {
    IBSONObject c = TBSONObject::Create();
    for (const auto& [k, v] : items) c->Put(k, v);
    return c;
  }
  // Goes through the runner, so its usersInfo is logged as well. Clear sentCommands after a
  // refresh when a test counts what a save sends. Refilling also means that row pointers have to
  // be fetched again.
  void refreshUsers(const std::string& filter = {}) {
    fillMongoUsers(users, runner(command({{"usersInfo", Variant(1)}})), dbName, filter);
  }
  void refreshRoles(const std::string& filter = {}) {
    fillMongoRoles(roles,
                   runner(command({{"rolesInfo", Variant(1)}, {"showBuiltinRoles", Variant(true)},
                                   {"showPrivileges", Variant(true)}})),
                   filter);
  }
  // Finds a row by name, or gives null. The name stands in column 0 of the roles grid and column 1
  // of the users grid, which is what 1 - (&g == &roles) works out: 1 - 1 = 0 for roles, 1 - 0 = 1
  // for users.
  GridRow* row(GridModel& g, const std::string& name) {
    for (int i = 0; i < g.topRowCount(); ++i)
      if (text(g, g.topRow(i), 1 - (&g == &roles)) == name) return g.topRow(i);
    return nullptr;
  }
  // Asks the server for one user or role of the test database and gives null JSON if there is
  // none.
  json stored(const char* kind, const char* key, const std::string& name) {
    IBSONObject which = TBSONObject::NewFrom(key, Variant(name));
    which->Put("db", Variant(dbName));
    IBSONObject c = TBSONObject::NewFrom(kind, Variant(which));
    // The server lists a role's privileges only on request.
    if (std::string(kind) == "rolesInfo") c->Put("showPrivileges", Variant(true));
    IBSONObject answer = db->RunCommand(c);
    json all = json::parse(answer->AsJson());
    const char* list = std::string(kind) == "rolesInfo" ? "roles" : "users";
    return all[list].empty() ? json() : all[list][0];
  }
  // Counts the logged commands that contain the text; a command counts once, however often the
  // text occurs in it.
  int sent(const std::string& part) {
    int n = 0;
    for (const std::string& c : sentCommands) n += c.find(part) != std::string::npos;
    return n;
  }
  bool login(const std::string& user, const std::string& password) {
    // A connection of its own, so that logging in does not change the rights of the one the
    // fixture works with.
    TMongo other;
    other.Connect("127.0.0.1", rudo::test::peerPort("mongo"));
    try {
      return other.getDB(dbName)->Authenticate(user, password, "SCRAM-SHA-1");
    } catch (const std::exception&) {
      return false;  // refused
    }
  }

  TMongoCommandRunner runner;
  // Compact JSON in the order of sending. It grows over the whole test unless the test clears it.
  std::vector<std::string> sentCommands;
  GridModel users, roles;
};

TEST_F(MongoUserAdmin, UsersAreCreatedUpdatedAndTheirRolesGrantedAndRevoked) {
  // Two new users; the second has no password, which a 3.2 server refuses.
  GridRow* alice = addMongoUserRow(users);
  users.setValue(alice, kUserName, Variant("alice"));
  users.setValue(alice, kUserPassword, Variant("pw-1"));
  users.setValue(alice, kUserRoles, Variant(R"([{"role":"read","db":")" + dbName + R"("}])"));
  GridRow* bob = addMongoUserRow(users);
  users.setValue(bob, kUserName, Variant("bob"));

  // Rows are saved one after the other: alice is finished before bob's refusal ends the save, so
  // the two rows are left in different states.
  TMongoSaveOutcome outcome = saveMongoUsers(users, dbName, runner);
  EXPECT_EQ(outcome.error,
            "Error Code: 2\rError Message: Must provide a 'pwd' field for all user documents, except those with "
            "'$external' as the user's source db");
  // Without a password the command has no "pwd" key at all, and the refusal is left to the server.
  EXPECT_EQ(sentCommands.back(), R"({"createUser":"bob","roles":[]})");
  EXPECT_EQ(text(users, alice, kUserChanged), "") << "the finished row is unmarked";
  EXPECT_EQ(text(users, alice, kUserPassword), "") << "and keeps no password";
  EXPECT_EQ(text(users, bob, kUserChanged), kMarkChanged);

  users.setValue(bob, kUserPassword, Variant("pw-b"));
  // bob's row is still marked and alice's is not, so the second save deals with bob alone. The
  // count of one createUser for alice, over both saves, proves it.
  EXPECT_TRUE(saveMongoUsers(users, dbName, runner).error.empty());
  EXPECT_EQ(sent(R"("createUser":"alice")"), 1);
  EXPECT_TRUE(login("bob", "pw-b"));

  // Listed: only this database's users, by the filter.
  refreshUsers();
  EXPECT_EQ(users.topRowCount(), 2);
  refreshUsers("ali");
  ASSERT_EQ(users.topRowCount(), 1);
  EXPECT_EQ(text(users, users.topRow(0), kUserId), dbName + ".alice");
  // Compared as parsed JSON, so blanks in the cell's text do not matter.
  EXPECT_EQ(json::parse(text(users, users.topRow(0), kUserRoles)),
            json::parse(R"([{"role":"read","db":")" + dbName + R"("}])"));
  // An answer made by hand with a user of another database. Filling from it drops that user and
  // also clears alice's row from the refresh before, which is why the count is 0.
  IBSONObject foreign = TBSONObject::NewFrom("user", Variant("eve"));
  foreign->Put("db", Variant("elsewhere"));
  IBSONObject users2 = TBSONObject::Create();
  users2->Put("users", TBSONArray::NewFromValues({Variant(foreign)}));
  fillMongoUsers(users, users2, dbName, "");
  EXPECT_EQ(users.topRowCount(), 0);

  // Only a new password: updateUser and the user read back; no role the row
  // was read with is granted again, nothing is revoked.
  refreshUsers("alice");
  // The grid has been filled anew, so the earlier pointer no longer stands for a row of it.
  alice = users.topRow(0);
  users.setValue(alice, kUserPassword, Variant("pw-2"));
  // A listed row needs this mark to be saved; the new rows above came without this step.
  users.setValue(alice, kUserChanged, Variant(kMarkChanged));
  // Leaves out the earlier creates and the refresh, so the count below is that of this save alone.
  sentCommands.clear();
  EXPECT_TRUE(saveMongoUsers(users, dbName, runner).error.empty());
  ASSERT_EQ(sentCommands.size(), 2u);
  // No "roles" key is sent: in updateUser it would replace the user's whole list.
  EXPECT_EQ(sentCommands[0], R"({"updateUser":"alice","pwd":"pw-2"})");
  EXPECT_EQ(sent("grantRolesToUser"), 0);
  EXPECT_EQ(sent("revokeRolesFromUser"), 0);
  EXPECT_TRUE(login("alice", "pw-2"));
  // Accepting the new password is not enough; the old one must have stopped working.
  EXPECT_FALSE(login("alice", "pw-1"));

  // A password with blanks at its ends is that password, as a connection
  // carries it.
  users.setValue(alice, kUserPassword, Variant(" pw-3  "));
  users.setValue(alice, kUserChanged, Variant(kMarkChanged));
  EXPECT_TRUE(saveMongoUsers(users, dbName, runner).error.empty());
  EXPECT_TRUE(login("alice", " pw-3  "));
  EXPECT_FALSE(login("alice", "pw-3"));

  // A role of another database ticked, the old one unticked.
  std::string list = *toggleRoleInList(text(users, alice, kUserRoles), "read", dbName, false);
  // Removing the last role leaves an empty list, not an empty text.
  EXPECT_EQ(list, "[]");
  list = *toggleRoleInList(list, "readWrite", "admin", true);
  EXPECT_EQ(*toggleRoleInList(list, "readWrite", "admin", true), list) << "no duplicate";
  users.setValue(alice, kUserRoles, Variant(list));
  users.setValue(alice, kUserChanged, Variant(kMarkChanged));
  EXPECT_TRUE(saveMongoUsers(users, dbName, runner).error.empty());
  // Read from the server, not the grid: "read" must be gone and "readWrite" there, under the
  // database "admin" it was ticked for.
  EXPECT_EQ(stored("usersInfo", "user", "alice")["roles"], json::parse(R"([{"role":"readWrite","db":"admin"}])"));

  // Every role unticked: all revoked.
  users.setValue(alice, kUserRoles, Variant("[]"));
  users.setValue(alice, kUserChanged, Variant(kMarkChanged));
  EXPECT_TRUE(saveMongoUsers(users, dbName, runner).error.empty());
  EXPECT_EQ(stored("usersInfo", "user", "alice")["roles"], json::array());
}

TEST_F(MongoUserAdmin, RoleListsAndTheirTicks) {
  // The two roles belong to different databases, so a match on the name alone would show up in the
  // checks below.
  const json list = json::parse(R"([{"role":"read","db":"a"},{"role":"dbAdmin","db":"b"}])");
  EXPECT_TRUE(roleInList(list, "read", "a"));
  EXPECT_FALSE(roleInList(list, "read", "b"));
  EXPECT_EQ(tickedRoles(list.dump(), "b"), std::vector<std::string>{"dbAdmin"});
  // A cell that holds no list gives an empty optional, so the caller can leave the text as it is.
  EXPECT_FALSE(toggleRoleInList("not a list", "read", "a", true));
  std::vector<std::string> names = mongoRoleNames(
      runner(command({{"rolesInfo", Variant(1)}, {"showBuiltinRoles", Variant(true)}})), dbName);
  EXPECT_EQ(names, (std::vector<std::string>{"read", "readWrite", "dbAdmin", "userAdmin", "dbOwner"}));
  // Neither the blank second argument nor the third, which is no list, adds a key: the command
  // holds the user name alone.
  EXPECT_EQ(json::parse(mongoCreateUserCommand("u", "  ", "x")->AsJson()), (json{{"createUser", "u"}}));
}

TEST_F(MongoUserAdmin, RolesAreCreatedGrantedAndRevoked) {
  // A new role with its granted roles and privileges in one save; a
  // privilege without actions is dropped before the grant.
  GridRow* r1 = addMongoRoleRow(roles);
  roles.setValue(r1, kRoleName, Variant("r1"));
  roles.setValue(r1, kRoleGranted, Variant(R"([{"role":"read","db":")" + dbName + R"("}])"));
  roles.setValue(r1, kRolePrivileges,
                 Variant(R"([{"resource":{"db":")" + dbName + R"(","collection":"c"},"actions":["find","insert"]},)"
                         R"({"resource":{"db":")" + dbName + R"(","collection":"d"},"actions":[]}])"));
  EXPECT_TRUE(saveMongoRoles(roles, dbName, runner).error.empty());
  // The role is created empty and its roles and privileges are granted afterwards, so the create
  // must be the first command.
  EXPECT_EQ(sentCommands.front(), R"({"createRole":"r1","roles":[],"privileges":[]})");
  json r = stored("rolesInfo", "role", "r1");
  EXPECT_EQ(r["roles"], json::parse(R"([{"role":"read","db":")" + dbName + R"("}])"));
  // One of the two privileges is left, the one on "c". The assertion also guards the index in the
  // next line.
  ASSERT_EQ(r["privileges"].size(), 1u);
  EXPECT_EQ(r["privileges"][0]["actions"], json::parse(R"(["find","insert"])"));

  // Listed, "__system" never (on admin, where it is defined).
  refreshRoles();
  ASSERT_TRUE(row(roles, "r1"));
  EXPECT_EQ(text(roles, row(roles, "read"), kRoleBuiltIn), "Yes");
  EXPECT_EQ(text(roles, row(roles, "r1"), kRoleBuiltIn), "No");
  // Filled by hand from the admin database, because refreshRoles() asks the test database, and
  // "root" and "__system" are defined on admin.
  fillMongoRoles(roles,
                 mongo.getDB("admin")->RunCommand(command({{"rolesInfo", Variant(1)},
                                                           {"showBuiltinRoles", Variant(true)},
                                                           {"showPrivileges", Variant(true)}})),
                 "");
  EXPECT_TRUE(row(roles, "root"));
  EXPECT_FALSE(row(roles, "__system"));
  refreshRoles("r");
  // "dbAdmin" contains no "r", so the filter leaves it out.
  EXPECT_TRUE(row(roles, "r1") && row(roles, "read") && !row(roles, "dbAdmin"));

  // One action taken away; "d" now without actions: "insert" revoked, "d" never granted.
  refreshRoles("r1");
  // Two refreshes have refilled the grid since the row was added, so it is fetched again.
  r1 = roles.topRow(0);
  // The resource's keys stand in the other order than at creation. It must still be matched with
  // the stored privilege; otherwise "c" would count as a different one.
  roles.setValue(r1, kRolePrivileges,
                 Variant(R"([{"resource":{"collection":"c","db":")" + dbName + R"("},"actions":["find"]}])"));
  markMongoRoleChanged(roles, r1);
  EXPECT_EQ(text(roles, r1, kRoleChanged), kMarkChanged);
  EXPECT_TRUE(saveMongoRoles(roles, dbName, runner).error.empty());
  // Of "find" and "insert", the server must have kept "find": the save takes away the difference,
  // not the whole privilege.
  EXPECT_EQ(stored("rolesInfo", "role", "r1")["privileges"][0]["actions"], json::parse(R"(["find"])"));

  // A privilege missing from the cell is revoked with all its actions.
  roles.setValue(r1, kRolePrivileges, Variant("[]"));
  roles.setValue(r1, kRoleChanged, Variant(kMarkChanged));
  EXPECT_TRUE(saveMongoRoles(roles, dbName, runner).error.empty());
  EXPECT_EQ(stored("rolesInfo", "role", "r1")["privileges"], json::array());
}

TEST_F(MongoUserAdmin, ASaveFailingOnItsSecondRowCompletesWhenRepeated) {
  GridRow* a = addMongoRoleRow(roles);
  roles.setValue(a, kRoleName, Variant("ra"));
  GridRow* b = addMongoRoleRow(roles);
  roles.setValue(b, kRoleName, Variant("rb"));
  // The role named here does not exist, so "rb" itself can be created but the grant that follows
  // fails.
  roles.setValue(b, kRoleGranted, Variant(R"([{"role":"missing","db":")" + dbName + R"("}])"));
  const TMongoSaveOutcome outcome = saveMongoRoles(roles, dbName, runner);
  EXPECT_EQ(outcome.error, "Error Code: 31\rError Message: Could not find role: missing@" + dbName);
  EXPECT_EQ(text(roles, a, kRoleChanged), "");
  // The row stays marked as changed, not as new, so the next save goes on from the created role.
  EXPECT_EQ(text(roles, b, kRoleChanged), kMarkChanged) << "created: no second createRole";
  roles.setValue(b, kRoleGranted, Variant("[]"));
  // With the bad role removed, the repeated save has nothing left to fail on.
  EXPECT_TRUE(saveMongoRoles(roles, dbName, runner).error.empty());
  EXPECT_EQ(sent(R"("createRole":"ra")"), 1);
  // One create over both saves. A second would have been refused, because the role already exists.
  EXPECT_EQ(sent(R"("createRole":"rb")"), 1);
}

TEST_F(MongoUserAdmin, PrivilegesEditorRowsAndTheirText) {
  const std::string text =
      R"([{"resource":{"cluster":true},"actions":["serverStatus"]},)"
      R"({"resource":{"db":"shop","collection":"orders"},"actions":["find"]},)"
      R"({"resource":{"anyResource":true},"actions":["anyAction"]}])";
  std::optional<TMongoPrivilegeRows> rows = mongoPrivilegeRows(text);
  ASSERT_TRUE(rows);
  // Three privileges give two rows. The one on "anyResource" has no row form and is kept apart in
  // the same result, so that it can be written back.
  ASSERT_EQ(rows->rows.size(), 2u);
  EXPECT_EQ(rows->rows[0].type, kResourceCluster);
  EXPECT_EQ(rows->rows[1].type, kResourceDatabase);
  EXPECT_EQ(rows->rows[1].database, "shop");
  EXPECT_EQ(rows->rows[1].actions, R"(["find"])");
  // An object is no list of privileges, so there is no result at all, which differs from a list
  // with no rows.
  EXPECT_FALSE(mongoPrivilegeRows("{}"));

  // An empty database takes the window's, an empty collection is "", an
  // empty type is written like a database; what the editor cannot show stays.
  rows->rows.push_back({"", "", "", mongoActionListText({}), std::nullopt});
  // Blanks count as empty here: the database becomes "win" and the collection "".
  rows->rows.push_back({kResourceDatabase, " ", " ", mongoActionListText({"find", "insert"}), std::nullopt});
  // The rows are written in their order and the kept "anyResource" privilege comes after them,
  // although it was already last in the text read.
  EXPECT_EQ(json::parse(mongoPrivilegesText(*rows, "win")),
            json::parse(R"([{"resource":{"cluster":true},"actions":["serverStatus"]},)"
                        R"({"resource":{"db":"shop","collection":"orders"},"actions":["find"]},)"
                        R"({"resource":{"db":"win","collection":""},"actions":[]},)"
                        R"({"resource":{"db":"win","collection":""},"actions":["find","insert"]},)"
                        R"({"resource":{"anyResource":true},"actions":["anyAction"]}])"));
  // Both key orders give the same canonical form, so resources can be compared by it.
  EXPECT_EQ(canonicalResource(json::parse(R"({"db":"a","collection":"b"})")),
            canonicalResource(json::parse(R"({"collection":"b","db":"a"})")));

  // The action vocabulary of the server's roles, without "__system"'s.
  const std::vector<std::string> actions = mongoActionNames(
      mongo.getDB("admin")->RunCommand(command({{"rolesInfo", Variant(1)}, {"showBuiltinRoles", Variant(true)},
                                                {"showPrivileges", Variant(true)}})));
  EXPECT_NE(std::find(actions.begin(), actions.end(), "find"), actions.end());
  EXPECT_NE(std::find(actions.begin(), actions.end(), "serverStatus"), actions.end());
  // "anyAction" belongs to "__system", so its absence shows that this role was skipped.
  EXPECT_EQ(std::find(actions.begin(), actions.end(), "anyAction"), actions.end());
  EXPECT_TRUE(std::is_sorted(actions.begin(), actions.end()));
}

TEST_F(MongoUserAdmin, APrivilegeTheEditorCannotShowSurvivesASave) {
  // Created directly on the server, since the editor has no row for an "anyResource" privilege.
  IBSONObject create = TBSONObject::NewFrom("createRole", Variant("wide"));
  create->Put("roles", TBSONArray::Create());
  create->Put("privileges", jsonListToBson(json::parse(
                                R"([{"resource":{"anyResource":true},"actions":["find"]},)"
                                R"({"resource":{"db":")" + dbName + R"(","collection":""},"actions":["insert"]}])"),
                            true));
  // The rest of the test needs this role, so a refused create stops it here.
  ASSERT_EQ(getCommandErrorText(db->RunCommand(create)), "");
  refreshRoles("wide");
  GridRow* wide = roles.topRow(0);
  // The editor opened and closed on the role: written back, marked.
  std::optional<TMongoPrivilegeRows> rows = mongoPrivilegeRows(text(roles, wide, kRolePrivileges));
  ASSERT_TRUE(rows);
  // One privilege went through a row and the other was only carried along; the text written back
  // must hold both.
  roles.setValue(wide, kRolePrivileges, Variant(mongoPrivilegesText(*rows, dbName)));
  markMongoRoleChanged(roles, wide);
  EXPECT_EQ(saveMongoRoles(roles, dbName, runner).error, "");
  // A privilege missing from the cell would be revoked by the save, so two left on the server
  // means that neither was lost on the way.
  EXPECT_EQ(stored("rolesInfo", "role", "wide")["privileges"].size(), 2u);
}

}  // namespace
