#pragma once

// The MongoDB window's page "Manage Users && Roles": the users of the chosen
// database ("Database Users") and its roles ("Database Roles"), with the
// roles popup of a user, the granted-roles popup of a role, and a role's
// privileges editor with its actions popup. What is sent and in which order
// is decided in workspaces/mongodb/core/MongoUserAdmin.h; the page shows the
// grids and the popups.
//
// Each grid keeps the database it was listed from (named in its caption):
// its drops and saves go there, whichever database the window's box shows
// by then. Refresh and the filter list the box's database.
//
// Passwords are shown masked, never logged or copied, and dropped from the
// grid once saved.

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "access/bson/BSONObject.h"
#include "workspaces/mongodb/core/MongoUserAdmin.h"

class GridModel;
class GridView;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class TValuePanel;

// What the page needs of its window.
struct TMongoUsersHost {
  std::function<std::string()> database;                  // the chosen database, or empty
  std::function<std::vector<std::string>()> databases;    // the database box's entries
  // Runs a command on a database and gives the answer.
  std::function<IBSONObject(const std::string& database, const IBSONObject& command)> runCommand;
  // The collection names of a database, or the error text in `error`.
  std::function<std::vector<std::string>(const std::string& database, std::string& error)> collections;
  // Lets the window wait on the server again, before the read back that
  // settles a save or drop whose wait the user cancelled.
  std::function<void()> resumeWaits;
};

class TMongoUsersPage : public QWidget {
  Q_OBJECT

 public:
  TMongoUsersPage(TMongoUsersHost host, TValuePanel* panel, QWidget* parent);

  // Whether users or roles were changed and not yet saved (their save
  // button is on).
  bool hasUnsavedChanges() const;

  // ---- Users ----
  void bRefreshUsersClick();  // the users of the window's chosen database
  void bAddUserClick();
  void bDelUserClick(bool all = false);
  void bDropAllUsersClick();
  void bSaveUserClick();
  void bFindUserClick();
  void bClearUserFilterClick();
  void tlUsersFocusedNodeChanged();
  // The roles popup of the focused user.
  void tlUsersRolesPropertiesPopup();
  void lbDBListClick();
  void lbRolesChange(QListWidgetItem* item);

  // ---- Roles ----
  void bRefreshRolesClick();  // the roles of the window's chosen database
  void bAddRoleClick();
  void bDelRoleClick();
  void bSaveRoleClick();
  void bFindRoleClick();
  void bClearRoleFilterClick();
  void tlRolesFocusedNodeChanged();
  void tlRolesGrantedRolesPropertiesPopup();
  void lbDBListRolesClick();
  void lbRolesRolesChange(QListWidgetItem* item);

  // ---- A role's privileges ----
  void tlRolesPrivsPropertiesPopup();
  void tlRolesPrivsPropertiesCloseUp();
  void bAddRolePrivClick();
  void bDelRolePrivClick();
  void tlRolePrivsDBPropertiesCloseUp();  // the collections of the focused row's database
  void tlRolePrivsListPropertiesPopup();
  void tlRolePrivsListPropertiesCloseUp();
  void bAddPrivClick();
  void bFindPrivClick();

  // Users grid and bar.
  QLabel* lUsersDatabase;  // "Database Users :: <the database listed>"
  GridModel* usersGrid;
  GridView* tlUsers;
  QPushButton *bAddUser, *bDelUser, *bDropAllUsers, *bSaveUser, *bRefreshUsers, *bFindUser, *bClearUserFilter;
  QLineEdit* eUserFilter;
  QFrame* pUserRoles;
  QListWidget* lbDBList;
  QListWidget* lbRoles;

  // Roles grid and bar.
  QLabel* lRolesDatabase;  // "Database Roles :: <the database listed>"
  GridModel* rolesGrid;
  GridView* tlRoles;
  QPushButton *bAddRole, *bDelRole, *bSaveRole, *bRefreshRoles, *bFindRole, *bClearRoleFilter;
  QLineEdit* eRoleFilter;
  QFrame* pRoleRoles;
  QListWidget* lbDBListRoles;
  QListWidget* lbRolesRoles;

  // Privileges editor.
  QFrame* pRolePrivs;
  GridModel* rolePrivsGrid;
  GridView* tlRolePrivs;
  QPushButton *bAddRolePriv, *bDelRolePriv;
  QStringList collectionEntries;  // the Collection drop-down
  QFrame* pRolePrivsLB;
  QLineEdit* ePrivFilter;
  QPushButton* bFindPriv;
  QListWidget* lbRolePrivs;
  QLineEdit* ePrivName;
  QPushButton* bAddPriv;

 private:
  void buildUsers(QWidget* box);
  void buildRoles(QWidget* box);
  void buildPrivileges();
  bool databaseChosen(const std::string& database);
  // Lists the users or roles of a database, named in the grid's caption.
  void listUsers(const std::string& database);
  void listRoles(const std::string& database);
  void showBelow(QFrame* popup, const GridView* view, int column);
  GridRow* focusedUser() const;
  GridRow* focusedRole() const;
  GridRow* focusedPrivilege() const;
  IBSONObject run(const std::string& database, const IBSONObject& command);
  std::string commandError(const IBSONObject& answer);
  // Refills a grid from the answer to a command (Apply disabled); a failure
  // is shown as the failure to access the "user" or "role" information.
  void refreshGrid(GridModel* grid, QPushButton* apply, const std::string& database,
                   const IBSONObject& command, const char* what,
                   const std::function<void(const IBSONObject&)>& fill);
  // The save of a grid into the database it lists, behind its question;
  // true when it went through (after its message).
  bool saveGrid(const std::string& database, const char* question, const char* done,
                const std::function<TMongoSaveOutcome(const std::string&, const TMongoCommandRunner&)>& save);
  // The role popups: the databases (the one the grid lists selected), the
  // roles of the selected one ticked from a role list, and a tick's new list.
  void fillDatabaseList(QListWidget* databases, QListWidget* roles, const std::string& listed);
  void fillRoleTicks(QListWidget* databases, QListWidget* roles, const std::string& listText, bool locked);
  std::optional<std::string> toggledRoles(QListWidget* databases, QListWidget* roles, QListWidgetItem* item,
                                          const std::string& listText, const std::string& listed);

  TMongoUsersHost FHost;
  std::string FUsersDatabase;       // the database the users grid lists
  std::string FRolesDatabase;       // the database the roles grid lists
  TMongoPrivilegeRows FPrivileges;  // what the privileges editor opened on (its kept-aside part)
  bool FFilling = false;
};
