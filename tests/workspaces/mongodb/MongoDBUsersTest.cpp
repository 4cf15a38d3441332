// The page "Manage Users && Roles" of the MongoDB window on the offscreen
// platform, against the test server: users with their roles popup, drops
// under a filter, roles with their granted roles, privileges and actions.

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <nlohmann/json.hpp>

#include "MongoWindowEnv.h"
#include "access/bson/BSONArray.h"
#include "access/bson/DocumentConversions.h"
#include "access/mongo/MongoTestSupport.h"
#include "shell/core/MongoShellText.h"
#include "support/WindowFit.h"
#include "workspaces/mongodb/TMongoDatabaseCommands.h"
#include "workspaces/mongodb/TMongoUsersPage.h"

namespace {

using json = nlohmann::ordered_json;

class MongoDBUsers : public MongoWindowEnv {
 protected:
  void SetUp() override {
    MongoWindowEnv::SetUp();
    mongotest::dropUsersAndRoles(*client.getDB(dbName));
    if (!w) return;
    page = w->usersPage;
    answer = true;
  }
  static std::string cell(GridModel* g, GridRow* r, int c) {
    const Variant& v = r->value(c);
    return v.isNull() ? std::string() : v.asString();
  }
  GridRow* rowNamed(GridModel* g, int column, const std::string& name) {
    for (int i = 0; i < g->topRowCount(); ++i)
      if (cell(g, g->topRow(i), column) == name) return g->topRow(i);
    return nullptr;
  }
  void tick(QListWidget* list, const QString& text, bool on) {
    QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty()) << text.toStdString();
    found.front()->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
  void choose(QListWidget* list, const QString& text, void (TMongoUsersPage::*click)()) {
    list->setCurrentItem(list->findItems(text, Qt::MatchExactly).front());
    (page->*click)();
  }
  json storedUser(const std::string& name) { return storedUser(dbName, name); }
  json storedUser(const std::string& database, const std::string& name) {
    IBSONObject who = TBSONObject::NewFrom("user", Variant(name));
    who->Put("db", Variant(database));
    json all = json::parse(
        client.getDB(database)->RunCommand(TBSONObject::NewFrom("usersInfo", Variant(who)))->AsJson());
    return all["users"].empty() ? json() : all["users"][0];
  }
  json storedRole(const std::string& name) { return storedRole(dbName, name); }
  json storedRole(const std::string& database, const std::string& name) {
    IBSONObject which = TBSONObject::NewFrom("role", Variant(name));
    which->Put("db", Variant(database));
    IBSONObject c = TBSONObject::NewFrom("rolesInfo", Variant(which));
    c->Put("showPrivileges", Variant(true));
    json all = json::parse(client.getDB(database)->RunCommand(c)->AsJson());
    return all["roles"].empty() ? json() : all["roles"][0];
  }
  void createUser(const std::string& name, const std::string& database = {}) {
    IBSONObject c = TBSONObject::NewFrom("createUser", Variant(name));
    c->Put("pwd", Variant("pw"));
    c->Put("roles", TBSONArray::Create());
    client.getDB(database.empty() ? dbName : database)->RunCommand(c);
  }
  // Creates the database `other` through the window's Create Database,
  // which chooses it in the database box.
  void createOther() {
    auto* commands = w->findChild<TMongoDatabaseCommands*>();
    ASSERT_NE(commands, nullptr);
    w->bCreateNewDB->click();
    commands->eDBName->setText(QString::fromStdString(other()));
    commands->popupCreateDBButtonClick(1);
    ASSERT_EQ(w->cbMongoDB->currentText().toStdString(), other());
  }
  std::string other() const { return dbName + "_other"; }

  // Users and roles outlive the database: none is left for the next run
  // (of the test's databases, and of a user a test made in another one).
  void TearDown() override {
    for (const std::string& name : {dbName, other()}) {
      try {
        mongotest::dropUsersAndRoles(*client.getDB(name));
        client.dropDatabase(name);
      } catch (...) {
      }
    }
    for (const auto& [database, user] : madeElsewhere) {
      try {
        client.getDB(database)->RunCommand(TBSONObject::NewFrom("dropUser", Variant(user)));
      } catch (...) {
      }
    }
    MongoWindowEnv::TearDown();
  }

  std::vector<std::pair<std::string, std::string>> madeElsewhere;  // (database, user)

  TMongoUsersPage* page = nullptr;
};

TEST_F(MongoDBUsers, AUserWithRolesOfTwoDatabases) {
  w->bManageUsers->click();
  EXPECT_EQ(w->pc->currentWidget(), w->tsUsers);
  EXPECT_EQ(page->usersGrid->topRowCount(), 0);
  EXPECT_FALSE(page->bSaveUser->isEnabled());

  page->bAddUser->click();
  GridRow* row = page->usersGrid->topRow(0);
  EXPECT_EQ(cell(page->usersGrid, row, kUserRoles), "[]");
  EXPECT_TRUE(page->bSaveUser->isEnabled());
  page->usersGrid->setData(page->usersGrid->indexOf(row, kUserName), "carol", Qt::EditRole);
  page->usersGrid->setData(page->usersGrid->indexOf(row, kUserPassword), "pw-c", Qt::EditRole);

  // The roles popup: every database, the window's chosen; its roles ticked.
  page->tlUsersRolesPropertiesPopup();
  EXPECT_EQ(page->lbDBList->currentItem()->text().toStdString(), dbName);
  EXPECT_EQ(page->lbRoles->count(), 5);
  tick(page->lbRoles, "read", true);
  choose(page->lbDBList, "admin", &TMongoUsersPage::lbDBListClick);
  tick(page->lbRoles, "readWrite", true);
  page->pUserRoles->hide();
  EXPECT_EQ(json::parse(cell(page->usersGrid, row, kUserRoles)),
            json::parse(R"([{"role":"read","db":")" + dbName + R"("},{"role":"readWrite","db":"admin"}])"));

  messages.clear();
  page->bSaveUser->click();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].second, "User changes have been successfully saved.");
  EXPECT_EQ(storedUser("carol")["roles"],
            json::parse(R"([{"role":"read","db":")" + dbName + R"("},{"role":"readWrite","db":"admin"}])"));
  TMongo other;
  other.Connect("127.0.0.1", rudo::test::peerPort("mongo"));
  EXPECT_TRUE(other.getDB(dbName)->Authenticate("carol", "pw-c", "SCRAM-SHA-1"));

  // Refreshed: the stored user, its name locked, no password kept.
  ASSERT_EQ(page->usersGrid->topRowCount(), 1);
  row = page->usersGrid->topRow(0);
  EXPECT_EQ(cell(page->usersGrid, row, kUserId), dbName + ".carol");
  EXPECT_EQ(cell(page->usersGrid, row, kUserPassword), "");
  page->usersGrid->setFocusedRow(row);
  page->tlUsersFocusedNodeChanged();
  EXPECT_TRUE(page->usersGrid->column(kUserName).readOnly);
  EXPECT_FALSE(page->bSaveUser->isEnabled());
}

// A user or a role typed and not saved is lost with the window: every way
// the window closes asks first, as for unposted grid rows, and No keeps it.
TEST_F(MongoDBUsers, ClosingTheWindowWithUnsavedUsersOrRolesAsks) {
  w->bManageUsers->click();
  EXPECT_FALSE(w->hasUnpostedChanges());
  for (QPushButton* add : {page->bAddUser, page->bAddRole}) {
    add->click();
    EXPECT_TRUE(w->hasUnpostedChanges());
    // Hidden or disabled during a load, the page keeps its changes.
    w->pc->setEnabled(false);
    EXPECT_TRUE(w->hasUnpostedChanges());
    w->pc->setEnabled(true);
    QMdiSubWindow* sub = frm->mdiArea->subWindowList().front();
    messages.clear();
    answer = false;
    sub->close();
    QApplication::processEvents();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second.toStdString(), "Changes in " + w->windowTitle().toStdString() +
                                                    " are not posted and will be lost. Are you sure to close the window?");
    ASSERT_EQ(frm->mdiArea->subWindowList().size(), 1);
    (add == page->bAddUser ? page->bRefreshUsersClick() : page->bRefreshRolesClick());
    EXPECT_FALSE(w->hasUnpostedChanges());
  }
}

// At the first-run size the users' grid shows its short cells whole, and a
// user's roles in JSON leave room for the other columns.
TEST_F(MongoDBUsers, TheUsersGridShowsItsShortCellsWhole) {
  IBSONArray roles = TBSONArray::Create();
  for (const char* role : {"read", "readWrite", "dbAdmin"}) {
    IBSONObject r = TBSONObject::NewFrom("role", Variant(role));
    r->Put("db", Variant(dbName));
    roles->Put(Variant(IBSONObject(r)));
  }
  IBSONObject c = TBSONObject::NewFrom("createUser", Variant("reader"));
  c->Put("pwd", Variant("pw"));
  c->Put("roles", Variant(IBSONObject(roles)));
  client.getDB(dbName)->RunCommand(c);
  frm->resize(rudo::test::screenFitSize());
  if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) sub->showMaximized();
  w->bManageUsersClick();
  QTest::qWait(20);
  ASSERT_EQ(page->usersGrid->topRowCount(), 1);
  EXPECT_EQ(rudo::test::elidedShortCells(page->tlUsers), QStringList());
  EXPECT_EQ(rudo::test::elidedHeaderCaptions(page->tlUsers->header()), QStringList());
  EXPECT_EQ(rudo::test::fitProblems(frm.get(), w, "mongodb-users").join("\n").toStdString(), "");
  // All columns in sight, the roles taking what the others leave.
  int others = 0;
  for (int c = 0; c < page->usersGrid->columnCount(); ++c)
    if (c != kUserRoles && !page->tlUsers->isColumnHidden(c)) others += page->tlUsers->columnWidth(c);
  EXPECT_EQ(others + page->tlUsers->columnWidth(kUserRoles), page->tlUsers->viewport()->width());
  // The search boxes are never squeezed: each at least as wide as its caption.
  for (QLineEdit* box : {page->eUserFilter, page->eRoleFilter}) {
    const int caption =
        box->fontMetrics().horizontalAdvance(box == page->eUserFilter ? "Search User By Name" : "Search Role By Name");
    EXPECT_GE(box->width(), caption) << box->objectName().toStdString();
  }
}

TEST_F(MongoDBUsers, DropSelectedAndDropAllUnderAFilter) {
  for (const char* name : {"u1", "u2", "x1"}) createUser(name);
  w->bManageUsersClick();
  EXPECT_EQ(page->usersGrid->topRowCount(), 3);
  page->eUserFilter->setText("u");
  page->bFindUser->click();
  EXPECT_EQ(page->usersGrid->topRowCount(), 2);
  page->bDropAllUsers->click();
  EXPECT_EQ(page->usersGrid->topRowCount(), 0);
  EXPECT_TRUE(storedUser("u1").is_null() && storedUser("u2").is_null());
  EXPECT_FALSE(storedUser("x1").is_null());
  page->bDropAllUsers->click();  // an empty grid: nothing

  page->bClearUserFilter->click();
  ASSERT_EQ(page->usersGrid->topRowCount(), 1);
  page->usersGrid->setFocusedRow(page->usersGrid->topRow(0));
  page->bDelUser->click();
  EXPECT_EQ(page->usersGrid->topRowCount(), 0);
  EXPECT_TRUE(storedUser("x1").is_null());
}

// A user or role row added and never saved is only taken off the page by
// Drop: nothing is sent, so a stored user or role of the name typed into it
// stays.
TEST_F(MongoDBUsers, DroppingARowNeverSavedLeavesItsStoredNamesake) {
  createUser("dave");
  IBSONObject role = TBSONObject::NewFrom("createRole", Variant("auditor"));
  role->Put("privileges", TBSONArray::Create());
  role->Put("roles", TBSONArray::Create());
  client.getDB(dbName)->RunCommand(role);
  ASSERT_FALSE(storedRole("auditor").is_null());
  answer = true;
  w->bManageUsersClick();
  const struct {
    const char* what;
    GridModel* grid;
    QPushButton *add, *drop;
    int nameColumn;
    std::string name;
    std::function<bool()> stored;
  } cases[] = {
      {"user", page->usersGrid, page->bAddUser, page->bDelUser, kUserName, "dave",
       [this] { return !storedUser("dave").is_null(); }},
      {"role", page->rolesGrid, page->bAddRole, page->bDelRole, kRoleName, "auditor",
       [this] { return !storedRole("auditor").is_null(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int listed = c.grid->topRowCount();
    c.add->click();
    GridRow* added = c.grid->focusedRow();
    ASSERT_TRUE(added);
    c.grid->setData(c.grid->indexOf(added, c.nameColumn), QString::fromStdString(c.name), Qt::EditRole);
    messages.clear();
    c.drop->click();
    EXPECT_EQ(messages.size(), 1u);  // the question only
    EXPECT_TRUE(c.stored());
    EXPECT_EQ(c.grid->topRowCount(), listed);
    EXPECT_TRUE(rowNamed(c.grid, c.nameColumn, c.name));
  }

  // A user created by a save that a later user's refusal stopped is stored:
  // Drop reaches it.
  GridModel* users = page->usersGrid;
  for (const char* name : {"erin", "dave"}) {
    page->bAddUser->click();
    GridRow* added = users->focusedRow();
    ASSERT_TRUE(added);
    users->setData(users->indexOf(added, kUserName), name, Qt::EditRole);
    users->setData(users->indexOf(added, kUserPassword), "pw", Qt::EditRole);
  }
  messages.clear();
  page->bSaveUser->click();
  ASSERT_EQ(messages.size(), 2u);  // the question, the refusal of the second "dave"
  ASSERT_FALSE(storedUser("erin").is_null());
  GridRow* erin = rowNamed(users, kUserName, "erin");
  ASSERT_TRUE(erin);
  users->setFocusedRow(erin);
  page->bDelUser->click();
  EXPECT_TRUE(storedUser("erin").is_null());
  EXPECT_FALSE(storedUser("dave").is_null());
}

// A stored role's name cannot be typed over: a drop or a save reaches the
// role the row was read as, never another stored role of the typed name.
// A role created by a save that a later role's refusal stopped is stored
// too.
TEST_F(MongoDBUsers, AStoredRolesNameIsTheRoleItsRowWasReadAs) {
  for (const char* name : {"auditor", "keeper"}) {
    IBSONObject role = TBSONObject::NewFrom("createRole", Variant(name));
    role->Put("privileges", TBSONArray::Create());
    role->Put("roles", TBSONArray::Create());
    client.getDB(dbName)->RunCommand(role);
    ASSERT_FALSE(storedRole(name).is_null());
  }
  answer = true;
  w->bManageUsersClick();
  GridModel* roles = page->rolesGrid;
  const auto typeName = [&](GridRow* row, const char* name) {
    return roles->setData(roles->indexOf(row, kRoleName), name, Qt::EditRole);
  };

  // Two new roles, the second named as a stored one: the save creates the
  // first and stops at the second.
  for (const char* name : {"fresh", "keeper"}) {
    page->bAddRole->click();
    ASSERT_TRUE(roles->focusedRow());
    EXPECT_TRUE(typeName(roles->focusedRow(), name));
  }
  messages.clear();
  page->bSaveRole->click();
  ASSERT_EQ(messages.size(), 2u);  // the question, the refusal of the second "keeper"
  ASSERT_FALSE(storedRole("fresh").is_null());

  for (const char* name : {"fresh", "auditor"}) {
    SCOPED_TRACE(name);
    GridRow* row = rowNamed(roles, kRoleName, name);
    ASSERT_TRUE(row);
    roles->setFocusedRow(row);
    EXPECT_FALSE(typeName(row, "keeper"));
    EXPECT_EQ(cell(roles, row, kRoleName), name);
    messages.clear();
    page->bDelRole->click();
    EXPECT_TRUE(storedRole(name).is_null());
    EXPECT_FALSE(storedRole("keeper").is_null());
  }
}

// The database box moved by the window itself (a database created, then
// the one listed dropped) while the page shows another database's users: a
// drop goes to the user listed, never to the namesake in the database the
// box shows; Refresh then lists the box's database.
TEST_F(MongoDBUsers, ADropGoesToTheDatabaseListed) {
  answer = true;
  const struct {
    const char* how;
    std::function<void()> move;
  } cases[] = {
      {"Create Database", [this] { createOther(); }},
      {"Drop Database", [this] { w->bDropMongoDB->click(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    w->cbMongoDB->setCurrentIndex(w->cbMongoDB->findText(QString::fromStdString(dbName)));
    w->cbMongoDBChange();
    createUser("reader");
    w->bManageUsersClick();
    ASSERT_EQ(page->usersGrid->topRowCount(), 1);
    EXPECT_EQ(page->lUsersDatabase->text().toStdString(), "Database Users :: " + dbName);

    c.move();
    const std::string moved = w->cbMongoDB->currentText().toStdString();
    ASSERT_FALSE(moved.empty());
    ASSERT_NE(moved, dbName);
    EXPECT_EQ(w->pc->currentWidget(), w->tsUsers);
    // A namesake where the box now stands.
    if (storedUser(moved, "reader").is_null()) {
      createUser("reader", moved);
      madeElsewhere.emplace_back(moved, "reader");
    }
    EXPECT_EQ(page->lUsersDatabase->text().toStdString(), "Database Users :: " + dbName);
    EXPECT_EQ(page->lRolesDatabase->text().toStdString(), "Database Roles :: " + dbName);

    ASSERT_EQ(page->usersGrid->topRowCount(), 1);
    page->usersGrid->setFocusedRow(page->usersGrid->topRow(0));
    messages.clear();
    page->bDelUser->click();
    EXPECT_EQ(texts(), std::vector<QString>{"Are you sure to drop selected users?"});
    EXPECT_TRUE(storedUser(dbName, "reader").is_null());
    EXPECT_FALSE(storedUser(moved, "reader").is_null());

    page->bRefreshUsers->click();
    EXPECT_EQ(page->lUsersDatabase->text().toStdString(), "Database Users :: " + moved);
    EXPECT_TRUE(rowNamed(page->usersGrid, kUserId, moved + ".reader"));
  }
}

// Users and roles added before another database is created (the box
// moves to it) are saved into the database the page lists, and the page
// lists that database again.
TEST_F(MongoDBUsers, UnsavedChangesAreSavedToTheDatabaseListed) {
  answer = true;
  w->bManageUsersClick();
  page->bAddUser->click();
  GridRow* user = page->usersGrid->focusedRow();
  ASSERT_TRUE(user);
  page->usersGrid->setData(page->usersGrid->indexOf(user, kUserName), "carol", Qt::EditRole);
  page->usersGrid->setData(page->usersGrid->indexOf(user, kUserPassword), "pw-c", Qt::EditRole);
  page->bAddRole->click();
  GridRow* role = page->rolesGrid->focusedRow();
  ASSERT_TRUE(role);
  page->rolesGrid->setValue(role, kRoleName, Variant("r9"));

  createOther();
  EXPECT_EQ(w->pc->currentWidget(), w->tsUsers);
  messages.clear();
  page->bSaveUser->click();
  page->bSaveRole->click();
  EXPECT_EQ(texts(),
            (std::vector<QString>{
                "Are you sure to save user changes?", "User changes have been successfully saved.",
                "Are you sure to save role changes?", "Role changes have been successfully saved."}));
  EXPECT_FALSE(storedUser(dbName, "carol").is_null());
  EXPECT_TRUE(storedUser(other(), "carol").is_null());
  EXPECT_FALSE(storedRole(dbName, "r9").is_null());
  EXPECT_TRUE(storedRole(other(), "r9").is_null());
  EXPECT_EQ(page->lUsersDatabase->text().toStdString(), "Database Users :: " + dbName);
  EXPECT_TRUE(rowNamed(page->usersGrid, kUserName, "carol"));
  EXPECT_TRUE(rowNamed(page->rolesGrid, kRoleName, "r9"));
}

TEST_F(MongoDBUsers, BuiltInRolesAreLocked) {
  w->bManageUsersClick();
  GridModel* roles = page->rolesGrid;
  GridRow* read = rowNamed(roles, kRoleName, "read");
  ASSERT_TRUE(read);
  const std::string privileges = cell(roles, read, kRolePrivileges);
  roles->setFocusedRow(read);

  page->tlRolesGrantedRolesPropertiesPopup();
  ASSERT_GT(page->lbRolesRoles->count(), 0);
  EXPECT_FALSE(page->lbRolesRoles->item(0)->flags() & Qt::ItemIsUserCheckable);
  page->pRoleRoles->hide();

  page->tlRolesPrivsPropertiesPopup();
  EXPECT_FALSE(page->bAddRolePriv->isEnabled());
  EXPECT_TRUE(page->rolePrivsGrid->column(1).readOnly);
  page->pRolePrivs->hide();
  EXPECT_EQ(cell(roles, read, kRolePrivileges), privileges);
  EXPECT_EQ(cell(roles, read, kRoleChanged), "");

  // A drop of built-in roles only sends nothing.
  messages.clear();
  page->bDelRole->click();
  ASSERT_EQ(messages.size(), 1u);  // the question
  EXPECT_TRUE(rowNamed(roles, kRoleName, "read"));
}

TEST_F(MongoDBUsers, ANewRoleWithItsPrivileges) {
  w->bManageUsersClick();
  page->bAddRole->click();
  GridModel* roles = page->rolesGrid;
  GridRow* role = roles->focusedRow();
  ASSERT_TRUE(role);
  EXPECT_EQ(cell(roles, role, kRoleChanged), kMarkNew);
  roles->setValue(role, kRoleName, Variant("r9"));

  page->tlRolesPrivsPropertiesPopup();
  page->bAddRolePriv->click();
  GridRow* privilege = page->rolePrivsGrid->focusedRow();
  ASSERT_TRUE(privilege);
  // A database typed in lists its collections for the Collection drop-down.
  page->rolePrivsGrid->setData(page->rolePrivsGrid->indexOf(privilege, 1), QString::fromStdString(dbName),
                               Qt::EditRole);
  EXPECT_EQ(page->collectionEntries, QStringList{"people"});
  page->rolePrivsGrid->setData(page->rolePrivsGrid->indexOf(privilege, 1), QString(), Qt::EditRole);
  page->tlRolePrivsListPropertiesPopup();
  EXPECT_FALSE(page->lbRolePrivs->findItems("find", Qt::MatchExactly).isEmpty());
  EXPECT_TRUE(page->lbRolePrivs->findItems("anyAction", Qt::MatchExactly).isEmpty()) << "never __system's";
  tick(page->lbRolePrivs, "find", true);
  page->ePrivName->setText("customAction");
  page->bAddPriv->click();
  page->ePrivFilter->setText("ind");
  page->bFindPriv->click();
  EXPECT_EQ(page->lbRolePrivs->currentItem()->text(), "find");
  page->pRolePrivsLB->hide();
  EXPECT_EQ(cell(page->rolePrivsGrid, privilege, 3), R"(["find","customAction"])");
  page->pRolePrivs->hide();
  EXPECT_EQ(json::parse(cell(roles, role, kRolePrivileges)),
            json::parse(R"([{"resource":{"db":")" + dbName +
                        R"(","collection":""},"actions":["find","customAction"]}])"));
  EXPECT_EQ(cell(roles, role, kRoleChanged), kMarkNew);

  // Its granted roles through the popup, then one save.
  page->tlRolesGrantedRolesPropertiesPopup();
  tick(page->lbRolesRoles, "read", true);
  page->pRoleRoles->hide();
  messages.clear();
  page->bSaveRole->click();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].second, "Role changes have been successfully saved.");
  const json stored = storedRole("r9");
  EXPECT_EQ(stored["roles"], json::parse(R"([{"role":"read","db":")" + dbName + R"("}])"));
  EXPECT_EQ(stored["privileges"][0]["actions"], json::parse(R"(["find","customAction"])"));

  // Dropped again.
  roles->setFocusedRow(rowNamed(roles, kRoleName, "r9"));
  page->bDelRole->click();
  EXPECT_TRUE(storedRole("r9").is_null());
}

// Another client changes a user and a role after the page listed them; the
// page's own change is then saved: only what the row gained or lost since it
// was read is granted or revoked, so the other client's grants and revokes
// stay. A password changed alone changes no role.
TEST_F(MongoDBUsers, AnotherClientsChangesSinceTheListingStay) {
  const auto roles = [this](std::initializer_list<const char*> names) {
    json list = json::array();
    for (const char* name : names) list.push_back(json{{"role", name}, {"db", dbName}});
    return list;
  };
  const auto privileges = [this](const std::vector<std::string>& actions) {
    return json::array({json{{"resource", {{"db", dbName}, {"collection", "c"}}}, {"actions", actions}}});
  };
  // A command of the other client: a name, then a list.
  const auto other = [this](const char* command, const char* name, const char* member, const json& list) {
    IBSONObject c = TBSONObject::NewFrom(command, Variant(name));
    c->Put(member, jsonListToBson(list, true));
    EXPECT_EQ(getCommandErrorText(client.getDB(dbName)->RunCommand(c)), "") << command;
  };
  IBSONObject user = TBSONObject::NewFrom("createUser", Variant("reader"));
  user->Put("pwd", Variant("pw"));
  user->Put("roles", jsonListToBson(roles({"read", "dbAdmin"}), true));
  ASSERT_EQ(getCommandErrorText(client.getDB(dbName)->RunCommand(user)), "");
  IBSONObject role = TBSONObject::NewFrom("createRole", Variant("auditor"));
  role->Put("roles", TBSONArray::Create());
  role->Put("privileges", jsonListToBson(privileges({"find"}), true));
  ASSERT_EQ(getCommandErrorText(client.getDB(dbName)->RunCommand(role)), "");
  answer = true;
  w->bManageUsersClick();
  GridModel* users = page->usersGrid;
  GridModel* rolesGrid = page->rolesGrid;
  const auto save = [&](QPushButton* apply, const char* done) {
    messages.clear();
    apply->click();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].second.toStdString(), done);
  };

  // The user's password alone.
  other("grantRolesToUser", "reader", "roles", roles({"readWrite"}));
  other("revokeRolesFromUser", "reader", "roles", roles({"dbAdmin"}));
  GridRow* reader = rowNamed(users, kUserName, "reader");
  ASSERT_TRUE(reader);
  users->setData(users->indexOf(reader, kUserPassword), "pw-new", Qt::EditRole);
  save(page->bSaveUser, "User changes have been successfully saved.");
  EXPECT_EQ(storedUser("reader")["roles"], roles({"read", "readWrite"}));
  TMongo login;
  login.Connect("127.0.0.1", rudo::test::peerPort("mongo"));
  EXPECT_TRUE(login.getDB(dbName)->Authenticate("reader", "pw-new", "SCRAM-SHA-1"));

  // A role ticked in the user's roles popup.
  reader = rowNamed(users, kUserName, "reader");
  ASSERT_TRUE(reader);
  other("revokeRolesFromUser", "reader", "roles", roles({"read"}));
  users->setFocusedRow(reader);
  page->tlUsersRolesPropertiesPopup();
  tick(page->lbRoles, "userAdmin", true);
  page->pUserRoles->hide();
  save(page->bSaveUser, "User changes have been successfully saved.");
  EXPECT_EQ(storedUser("reader")["roles"], roles({"readWrite", "userAdmin"}));

  // A role's granted role ticked.
  other("grantRolesToRole", "auditor", "roles", roles({"read"}));
  other("grantPrivilegesToRole", "auditor", "privileges", privileges({"insert"}));
  GridRow* auditor = rowNamed(rolesGrid, kRoleName, "auditor");
  ASSERT_TRUE(auditor);
  rolesGrid->setFocusedRow(auditor);
  page->tlRolesGrantedRolesPropertiesPopup();
  tick(page->lbRolesRoles, "dbAdmin", true);
  page->pRoleRoles->hide();
  save(page->bSaveRole, "Role changes have been successfully saved.");
  EXPECT_EQ(storedRole("auditor")["roles"], roles({"read", "dbAdmin"}));
  EXPECT_EQ(storedRole("auditor")["privileges"], privileges({"find", "insert"}));

  // A role's privilege taken off in its privileges editor.
  other("grantPrivilegesToRole", "auditor", "privileges", privileges({"update"}));
  auditor = rowNamed(rolesGrid, kRoleName, "auditor");
  ASSERT_TRUE(auditor);
  rolesGrid->setFocusedRow(auditor);
  page->tlRolesPrivsPropertiesPopup();
  ASSERT_EQ(page->rolePrivsGrid->topRowCount(), 1);
  page->rolePrivsGrid->setRowSelected(page->rolePrivsGrid->topRow(0), true);
  page->bDelRolePriv->click();
  page->pRolePrivs->hide();
  save(page->bSaveRole, "Role changes have been successfully saved.");
  EXPECT_EQ(storedRole("auditor")["privileges"], privileges({"update"}));
  EXPECT_EQ(storedRole("auditor")["roles"], roles({"read", "dbAdmin"}));
}

// A role's privileges editor opened and closed without a change (also its
// actions pop-up) writes and marks nothing. With another privilege changed, a privilege left as it was
// shown keeps its resource as read, also one whose database is empty (the
// collection in every database): the window's database stands only for a
// database left out of a row the user adds or changes.
TEST_F(MongoDBUsers, PrivilegesLeftAsShownKeepTheirResources) {
  const auto privileges = [this](const char* collection) {
    return json::parse(R"([{"resource":{"db":"","collection":"c"},"actions":["update","find"]},)"
                       R"({"resource":{"db":")" +
                       dbName + R"(","collection":")" + collection + R"("},"actions":["insert"]}])");
  };
  IBSONObject role = TBSONObject::NewFrom("createRole", Variant("auditor"));
  role->Put("roles", TBSONArray::Create());
  role->Put("privileges", jsonListToBson(privileges("d"), true));
  ASSERT_EQ(getCommandErrorText(client.getDB(dbName)->RunCommand(role)), "");
  answer = true;
  w->bManageUsersClick();
  GridModel* roles = page->rolesGrid;
  GridRow* auditor = rowNamed(roles, kRoleName, "auditor");
  ASSERT_TRUE(auditor);
  roles->setFocusedRow(auditor);
  const std::string listed = cell(roles, auditor, kRolePrivileges);

  // Its actions pop-up too, whose list is sorted.
  page->tlRolesPrivsPropertiesPopup();
  ASSERT_EQ(page->rolePrivsGrid->topRowCount(), 2);
  page->tlRolePrivsListPropertiesPopup();
  ASSERT_TRUE(page->pRolePrivsLB->isVisible());
  page->pRolePrivsLB->hide();
  page->pRolePrivs->hide();
  EXPECT_EQ(cell(roles, auditor, kRolePrivileges), listed);
  EXPECT_EQ(cell(roles, auditor, kRoleChanged), "");
  EXPECT_FALSE(page->bSaveRole->isEnabled());

  page->tlRolesPrivsPropertiesPopup();
  GridModel* rows = page->rolePrivsGrid;
  ASSERT_EQ(rows->topRowCount(), 2);
  rows->setData(rows->indexOf(rows->topRow(1), 2), "e", Qt::EditRole);
  page->pRolePrivs->hide();
  EXPECT_EQ(cell(roles, auditor, kRoleChanged), kMarkChanged);
  messages.clear();
  page->bSaveRole->click();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].second, "Role changes have been successfully saved.");
  EXPECT_EQ(storedRole("auditor")["privileges"], privileges("e"));
}

// Another client drops a role after the page listed it; the row's privileges
// are then changed in the editor and saved. Nothing of that change can be
// stored: the save says so with the server's refusal and keeps the row
// marked, instead of telling the changes saved.
TEST_F(MongoDBUsers, ARoleDroppedSinceTheListingIsNeverToldSaved) {
  IBSONObject role = TBSONObject::NewFrom("createRole", Variant("auditor"));
  role->Put("roles", TBSONArray::Create());
  role->Put("privileges", jsonListToBson(json::parse(R"([{"resource":{"db":")" + dbName +
                                                     R"(","collection":"c"},"actions":["find"]}])"),
                                         true));
  ASSERT_EQ(getCommandErrorText(client.getDB(dbName)->RunCommand(role)), "");
  answer = true;
  w->bManageUsersClick();
  GridModel* roles = page->rolesGrid;
  GridRow* auditor = rowNamed(roles, kRoleName, "auditor");
  ASSERT_TRUE(auditor);
  ASSERT_EQ(getCommandErrorText(
                client.getDB(dbName)->RunCommand(TBSONObject::NewFrom("dropRole", Variant("auditor")))),
            "");

  roles->setFocusedRow(auditor);
  page->tlRolesPrivsPropertiesPopup();
  GridModel* rows = page->rolePrivsGrid;
  ASSERT_EQ(rows->topRowCount(), 1);
  rows->setData(rows->indexOf(rows->topRow(0), 2), "e", Qt::EditRole);
  page->pRolePrivs->hide();
  ASSERT_EQ(cell(roles, auditor, kRoleChanged), kMarkChanged);
  messages.clear();
  page->bSaveRole->click();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[1].second.toStdString(), "Role changes have been successfully saved.");
  EXPECT_NE(messages[1].second.toStdString().find("Error Code: "), std::string::npos)
      << messages[1].second.toStdString();
  auditor = rowNamed(roles, kRoleName, "auditor");
  ASSERT_TRUE(auditor);
  EXPECT_EQ(cell(roles, auditor, kRoleChanged), kMarkChanged);
  EXPECT_TRUE(page->bSaveRole->isEnabled());
  EXPECT_TRUE(storedRole("auditor").is_null());
}

}  // namespace
