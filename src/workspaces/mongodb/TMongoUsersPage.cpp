/*
 * Lists and edits the user and role accounts of a MongoDB database in two grids, users above
 * roles, with pop-ups for granted roles and for a role's privileges. A listing sends usersInfo or
 * rolesInfo through the host and fills a grid; edits then stay in the cells, beside a changed
 * mark, until Apply sends them. Each grid remembers the database it was listed from: Apply and
 * Drop go there, while Refresh and Find take the database the host names now. The pop-ups work on
 * the focused row: role ticks reach its cell at once, privileges when their pop-up closes.
 */
#include "workspaces/mongodb/TMongoUsersPage.h"

#include <algorithm>

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "access/bson/DocumentConversions.h"
#include "platform/grid/GridModel.h"
#include "platform/widgets/GridView.h"
#include "shell/forms/FormPlacement.h"
#include "shell/core/MongoShellText.h"
#include "shell/forms/FormWidgets.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/PopupKeys.h"
#include "workspaces/mongodb/ClosingPopup.h"
#include "workspaces/mongodb/ComboColumnDelegate.h"

using forms_detail::WaitCursor;

namespace {

// The privileges editor's hidden column (see buildPrivileges).
constexpr int kPrivilegeShown = 4;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Reads a cell as text and gives an empty string for a null row, a null or empty value, or a value
// that fails to convert. Callers can therefore pass a focused row without testing it first, as
// tlRolePrivsDBPropertiesCloseUp does.
std::string textOf(const GridRow* row, int column) {
  if (!row) return {};
  const Variant& v = row->value(column);
  if (v.isNull() || v.isEmpty()) return {};
  try {
    return v.asString();
  } catch (const std::exception&) {
    return {};
  }
}


// The users' and roles' cells: the password masked and typed unseen; a
// name that is blank refused.
class AccountCellDelegate : public ComboColumnDelegate {
 public:
  // A password column of -1, which the roles grid passes, turns the masking off: a real cell never
  // has column -1.
  AccountCellDelegate(GridView* view, int nameColumn, int passwordColumn, const char* nameMessage)
      : ComboColumnDelegate(nullptr, view), name_(nameColumn), password_(passwordColumn), message_(nameMessage) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    // The base class picks the editor widget, so the cast decides whether there is a line edit to
    // mask. Other editors pass through unchanged.
    QWidget* editor = ComboColumnDelegate::createEditor(parent, option, index);
    if (index.column() == password_)
      if (auto* line = qobject_cast<QLineEdit*>(editor)) line->setEchoMode(QLineEdit::Password);
    return editor;
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    // A name of spaces alone counts as blank. The trimming serves this test only: the editor is
    // handed on to the base class with its text as typed.
    if (index.column() == name_)
      if (auto* line = qobject_cast<QLineEdit*>(editor); line && line->text().trimmed().isEmpty()) {
        // Returning before the base call leaves the model untouched, so the cell keeps the name it
        // had.
        messageError(message_, editor);
        return;
      }
    ComboColumnDelegate::setModelData(editor, model, index);
  }

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    ComboColumnDelegate::initStyleOption(option, index);
    // Masks the drawn text only, one asterisk for each character: "abc" is painted as "***". The
    // model still holds the real password, which the save reads from the grid.
    if (index.column() == password_) option->text = QString(option->text.size(), '*');
  }

 private:
  int name_;
  int password_;
  QString message_;
};

QPushButton* barButton(QWidget* parent, QHBoxLayout* bar, const QString& caption, const QString& hint,
                       const char* name) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setToolTip(hint);
  bar->addWidget(b);
  return b;
}

// The view takes its place in the parent's widget tree, but the model stays a child of the page,
// which creates it. Extended selection is what lets the drop handlers work on several rows at
// once.
GridView* flatGrid(QWidget* parent, GridModel* grid, const char* name) {
  auto* view = new GridView(parent);
  view->setObjectName(name);
  view->setGridModel(grid);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // With all triggers on, a cell that is not read-only can go into editing as soon as it becomes
  // current, so the column locks set on focus changes have to be right before the user types.
  view->setEditTriggers(QAbstractItemView::AllEditTriggers);
  // The last column (JSON text) takes the width the others leave.
  view->header()->setStretchLastSection(true);
  return view;
}

// A caption and its search box, the box at least as wide as its caption and
// taking the room its row leaves.
QLineEdit* searchField(QWidget* box, QHBoxLayout* bar, const QString& caption, const char* name) {
  auto* piece = new QHBoxLayout;
  auto* label = new QLabel(caption, box);
  auto* edit = new QLineEdit(box);
  edit->setObjectName(name);
  edit->setMinimumWidth(label->sizeHint().width());
  piece->addWidget(label);
  piece->addWidget(edit, 1);
  bar->addLayout(piece, 1);
  return edit;
}

QListWidget* listIn(QWidget* popup, QHBoxLayout* row, const QString& caption, const char* name) {
  auto* column = new QVBoxLayout;
  column->addWidget(new QLabel(caption, popup));
  auto* list = new QListWidget(popup);
  list->setObjectName(name);
  column->addWidget(list);
  row->addLayout(column);
  return list;
}

// "rolesInfo" of every role, built-in ones too, with or without privileges.
IBSONObject rolesInfoCommand(bool withPrivileges) {
  IBSONObject command = TBSONObject::NewFrom("rolesInfo", Variant(1));
  // Without this flag the server answers rolesInfo: 1 with user-defined roles alone, and the tick
  // lists would miss roles such as "read".
  command->Put("showBuiltinRoles", Variant(true));
  // The tick lists need role names only, so they leave this out and get a smaller answer. The
  // roles grid and the action list need the privileges themselves.
  if (withPrivileges) command->Put("showPrivileges", Variant(true));
  return command;
}

// A tick box of a check list; a locked one cannot be changed.
QListWidgetItem* checkItem(QListWidget* list, const QString& text, bool locked, bool checked) {
  // Constructing the item with its list inserts it at once, so the two setters below already emit
  // itemChanged. Lists with a change handler must be filled while FFilling is true, or each tick
  // set here would count as a user's edit.
  auto* item = new QListWidgetItem(text, list);
  // Taking the flag away stops the user from toggling the box, while the check state set below is
  // still drawn.
  item->setFlags(locked ? (item->flags() & ~Qt::ItemIsUserCheckable) : (item->flags() | Qt::ItemIsUserCheckable));
  item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  return item;
}

// A grid's caption, naming the database it lists (where its changes go).
QString listCaption(const char* what, const std::string& database) {
  // For a database "test" the caption reads "Database Users :: test"; with no database it is the
  // plain title.
  return database.empty() ? QString(what) : QString(what) + " :: " + qs(database);
}

// Finds the whole text. Without a match the current item is cleared, so the click handlers that
// test currentItem() load no roles for a database that is not in the list.
void selectText(QListWidget* list, const QString& text) {
  const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
  list->setCurrentItem(found.isEmpty() ? nullptr : found.front());
}

}  // namespace

TMongoUsersPage::TMongoUsersPage(TMongoUsersHost host, TValuePanel*, QWidget* parent)
    : QWidget(parent), FHost(std::move(host)) {
  setObjectName("usersPage");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  auto* split = new QSplitter(Qt::Vertical, this);
  v->addWidget(split);
  // The splitter stacks its children in the order they are created, which puts users above roles.
  auto* users = new QWidget(split);
  auto* roles = new QWidget(split);
  buildUsers(users);
  buildRoles(roles);
  // The privileges editor sits in pop-ups outside the splitter. Its close handler reads the roles
  // grid, which buildRoles has created by now.
  buildPrivileges();
}

// ---- Building ------------------------------------------------------------------------------

void TMongoUsersPage::buildUsers(QWidget* box) {
  auto* v = new QVBoxLayout(box);
  lUsersDatabase = new QLabel(listCaption("Database Users", {}), box);
  lUsersDatabase->setObjectName("lUsersDatabase");
  v->addWidget(lUsersDatabase);
  auto* bar = new QHBoxLayout;
  bAddUser = barButton(box, bar, "Add", "Add new user", "bAddUser");
  bDelUser = barButton(box, bar, "Drop", "Drop selected user", "bDelUser");
  bDropAllUsers = barButton(box, bar, "Drop All", "Drop all database users", "bDropAllUsers");
  bSaveUser = barButton(box, bar, "Apply", "Apply changes", "bSaveUser");
  bRefreshUsers = barButton(box, bar, "Refresh", "Refresh user list", "bRefreshUsers");
  bar->addStretch(1);
  v->addLayout(bar);
  // The search on a line of its own: a narrow page never squeezes its box.
  auto* search = new QHBoxLayout;
  eUserFilter = searchField(box, search, "Search User By Name", "eUserFilter");
  bFindUser = barButton(box, search, "Find", "Find user", "bFindUser");
  bClearUserFilter = barButton(box, search, "Clear", "Clear filter", "bClearUserFilter");
  v->addLayout(search);
  // The enabled state of Apply doubles as the record of unsaved changes, which hasUnsavedChanges
  // reads. Code that edits a row has to enable the button, and a fresh listing disables it.
  bSaveUser->setEnabled(false);

  usersGrid = new GridModel(this);
  setupMongoUsersGrid(*usersGrid);
  tlUsers = flatGrid(box, usersGrid, "tlUsers");
  tlUsers->setItemDelegate(new AccountCellDelegate(tlUsers, kUserName, kUserPassword, "User name is not specified."));
  v->addWidget(tlUsers, 1);

  // No close handler is needed: lbRolesChange writes each tick into the user's cell as it happens.
  pUserRoles = new TClosingPopup(this, nullptr);
  pUserRoles->setObjectName("pUserRoles");
  pUserRoles->resize(550, 260);
  auto* lists = new QHBoxLayout(pUserRoles);
  lbDBList = listIn(pUserRoles, lists, "Database", "lbDBList");
  lbRoles = listIn(pUserRoles, lists, "Granted Roles", "lbRoles");

  connect(bRefreshUsers, &QPushButton::clicked, this, &TMongoUsersPage::bRefreshUsersClick);
  connect(bAddUser, &QPushButton::clicked, this, &TMongoUsersPage::bAddUserClick);
  connect(bDelUser, &QPushButton::clicked, this, [this] { bDelUserClick(false); });
  connect(bDropAllUsers, &QPushButton::clicked, this, &TMongoUsersPage::bDropAllUsersClick);
  connect(bSaveUser, &QPushButton::clicked, this, &TMongoUsersPage::bSaveUserClick);
  connect(bFindUser, &QPushButton::clicked, this, &TMongoUsersPage::bFindUserClick);
  connect(bClearUserFilter, &QPushButton::clicked, this, &TMongoUsersPage::bClearUserFilterClick);
  connect(eUserFilter, &QLineEdit::returnPressed, bFindUser, &QPushButton::click);
  connect(usersGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TMongoUsersPage::tlUsersFocusedNodeChanged);
  // Marks a row as changed when its name or password is edited. The roles cell is left out because
  // lbRolesChange writes and marks it itself.
  connect(usersGrid, &GridModel::cellEdited, this, [this](GridRow* row, int column) {
    if (column != kUserName && column != kUserPassword) return;
    usersGrid->setValue(row, kUserChanged, Variant(kMarkChanged));
    bSaveUser->setEnabled(true);
  });
  connect(tlUsers, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.column() == kUserRoles) tlUsersRolesPropertiesPopup();
  });
  // itemClicked answers to the mouse and not to a selection made in code, so the pop-up has to
  // call lbDBListClick itself after choosing the first database.
  connect(lbDBList, &QListWidget::itemClicked, this, &TMongoUsersPage::lbDBListClick);
  // itemChanged also fires for ticks set in code, which is why the handler tests FFilling.
  connect(lbRoles, &QListWidget::itemChanged, this, &TMongoUsersPage::lbRolesChange);
}

void TMongoUsersPage::buildRoles(QWidget* box) {
  auto* v = new QVBoxLayout(box);
  lRolesDatabase = new QLabel(listCaption("Database Roles", {}), box);
  lRolesDatabase->setObjectName("lRolesDatabase");
  v->addWidget(lRolesDatabase);
  auto* bar = new QHBoxLayout;
  bAddRole = barButton(box, bar, "Add", "Add new role", "bAddRole");
  bDelRole = barButton(box, bar, "Drop", "Drop selected role", "bDelRole");
  bSaveRole = barButton(box, bar, "Apply", "Apply changes", "bSaveRole");
  bRefreshRoles = barButton(box, bar, "Refresh", "Refresh role list", "bRefreshRoles");
  bar->addStretch(1);
  v->addLayout(bar);
  // The search on a line of its own: a narrow page never squeezes its box.
  auto* search = new QHBoxLayout;
  eRoleFilter = searchField(box, search, "Search Role By Name", "eRoleFilter");
  bFindRole = barButton(box, search, "Find", "Find role", "bFindRole");
  bClearRoleFilter = barButton(box, search, "Clear", "Clear filter", "bClearRoleFilter");
  v->addLayout(search);
  // As with the users, this button's enabled state stands for unsaved role changes.
  bSaveRole->setEnabled(false);

  rolesGrid = new GridModel(this);
  setupMongoRolesGrid(*rolesGrid);
  tlRoles = flatGrid(box, rolesGrid, "tlRoles");
  tlRoles->setItemDelegate(new AccountCellDelegate(tlRoles, kRoleName, -1, "Role name is not specified."));
  v->addWidget(tlRoles, 1);

  pRoleRoles = new TClosingPopup(this, nullptr);
  pRoleRoles->setObjectName("pRoleRoles");
  pRoleRoles->resize(400, 260);
  auto* lists = new QHBoxLayout(pRoleRoles);
  lbDBListRoles = listIn(pRoleRoles, lists, "Database", "lbDBListRoles");
  lbRolesRoles = listIn(pRoleRoles, lists, "Granted Roles", "lbRolesRoles");

  connect(bRefreshRoles, &QPushButton::clicked, this, &TMongoUsersPage::bRefreshRolesClick);
  connect(bAddRole, &QPushButton::clicked, this, &TMongoUsersPage::bAddRoleClick);
  connect(bDelRole, &QPushButton::clicked, this, &TMongoUsersPage::bDelRoleClick);
  connect(bSaveRole, &QPushButton::clicked, this, &TMongoUsersPage::bSaveRoleClick);
  connect(bFindRole, &QPushButton::clicked, this, &TMongoUsersPage::bFindRoleClick);
  connect(bClearRoleFilter, &QPushButton::clicked, this, &TMongoUsersPage::bClearRoleFilterClick);
  connect(rolesGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TMongoUsersPage::tlRolesFocusedNodeChanged);
  connect(eRoleFilter, &QLineEdit::returnPressed, bFindRole, &QPushButton::click);
  // Granted roles and privileges are changed through pop-ups, each opened by a double click on its
  // own column. The name column opens neither.
  connect(tlRoles, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.column() == kRoleGranted) tlRolesGrantedRolesPropertiesPopup();
    if (index.column() == kRolePrivileges) tlRolesPrivsPropertiesPopup();
  });
  connect(lbDBListRoles, &QListWidget::itemClicked, this, &TMongoUsersPage::lbDBListRolesClick);
  connect(lbRolesRoles, &QListWidget::itemChanged, this, &TMongoUsersPage::lbRolesRolesChange);
}

void TMongoUsersPage::buildPrivileges() {
  // Unlike the role ticks, privilege edits stay in rolePrivsGrid while the pop-up is open. The
  // close handler gathers them into the role's cell in one step.
  pRolePrivs = new TClosingPopup(this, [this] { tlRolesPrivsPropertiesCloseUp(); });
  pRolePrivs->setObjectName("pRolePrivs");
  pRolePrivs->resize(450, 280);
  auto* v = new QVBoxLayout(pRolePrivs);
  v->addWidget(new QLabel("Granted Privileges", pRolePrivs));
  rolePrivsGrid = new GridModel(this);
  for (const char* caption : {"Resource Type", "Database", "Collection", "Privileges"}) rolePrivsGrid->addColumn(caption);
  // The actions are chosen in the pRolePrivsLB pop-up, which writes them here as a JSON array;
  // they are not typed into the cell.
  rolePrivsGrid->setColumnReadOnly(3, true);
  // Hidden: the place of a row's privilege among those the editor opened
  // on (none for a row added in it).
  rolePrivsGrid->addColumn("Shown");
  rolePrivsGrid->setColumnVisible(kPrivilegeShown, false);
  tlRolePrivs = flatGrid(pRolePrivs, rolePrivsGrid, "tlRolePrivs");
  auto* cells = new ComboColumnDelegate(nullptr, tlRolePrivs);
  cells->setChoice(0, {[](const QModelIndex&) { return QStringList{kResourceDatabase, kResourceCluster, ""}; }, false});
  // The host is asked each time the delegate wants the choices, so the names are not fixed when
  // the page is built.
  cells->setChoice(1, {[this](const QModelIndex&) {
                         QStringList names;
                         for (const std::string& n : FHost.databases()) names << qs(n);
                         return names;
                       },
                       true});
  // Returns whatever collectionEntries holds when it is called. tlRolePrivsDBPropertiesCloseUp can
  // refill that list for another database without touching the delegate.
  cells->setChoice(2, {[this](const QModelIndex&) { return collectionEntries; }, true});
  tlRolePrivs->setItemDelegate(cells);
  v->addWidget(tlRolePrivs, 1);
  auto* bar = new QHBoxLayout;
  bar->addStretch(1);
  bAddRolePriv = barButton(pRolePrivs, bar, "Add", "Add privilege", "bAddRolePriv");
  bDelRolePriv = barButton(pRolePrivs, bar, "Drop", "Drop selected privileges", "bDelRolePriv");
  v->addLayout(bar);
  // A list of cells: Enter belongs to them (a cell's editor takes it).
  forms_detail::setPopupAction(pRolePrivs, nullptr);

  // Closing this inner pop-up turns its ticks into the actions cell of the focused privilege. That
  // happens before the outer pop-up's close handler reads the cell for the role.
  pRolePrivsLB = new TClosingPopup(this, [this] { tlRolePrivsListPropertiesCloseUp(); });
  pRolePrivsLB->setObjectName("pRolePrivsLB");
  pRolePrivsLB->resize(300, 320);
  auto* a = new QVBoxLayout(pRolePrivsLB);
  a->addWidget(new QLabel("Role Privileges", pRolePrivsLB));
  auto* find = new QHBoxLayout;
  find->addWidget(new QLabel("Find", pRolePrivsLB));
  ePrivFilter = new QLineEdit(pRolePrivsLB);
  ePrivFilter->setToolTip("Privilege filter");
  find->addWidget(ePrivFilter, 1);
  bFindPriv = barButton(pRolePrivsLB, find, "Find", "Find privilege", "bFindPriv");
  a->addLayout(find);
  lbRolePrivs = new QListWidget(pRolePrivsLB);
  lbRolePrivs->setObjectName("lbRolePrivs");
  a->addWidget(lbRolePrivs, 1);
  auto* add = new QHBoxLayout;
  add->addWidget(new QLabel("Privilege", pRolePrivsLB));
  ePrivName = new QLineEdit(pRolePrivsLB);
  add->addWidget(ePrivName, 1);
  bAddPriv = barButton(pRolePrivsLB, add, "Add", "Add privilege", "bAddPriv");
  a->addLayout(add);
  forms_detail::setPopupAction(pRolePrivsLB, bAddPriv);
  // The filter box gets an action of its own, Find, apart from Add, which is set for the pop-up as
  // a whole.
  forms_detail::setFieldAction(ePrivFilter, bFindPriv);

  connect(bAddRolePriv, &QPushButton::clicked, this, &TMongoUsersPage::bAddRolePrivClick);
  connect(bDelRolePriv, &QPushButton::clicked, this, &TMongoUsersPage::bDelRolePrivClick);
  // The collection choices belong to a row's database, so they are reloaded only when the row
  // changes. Moving from column 1 to column 2 of one row asks the host nothing, and neither does
  // losing the focus altogether.
  connect(rolePrivsGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& now, const QModelIndex& before) {
            if (now.row() != before.row() && focusedPrivilege()) tlRolePrivsDBPropertiesCloseUp();
          });
  // Column 1 holds the database: a new name there makes the current collection choices out of
  // date.
  connect(rolePrivsGrid, &GridModel::cellEdited, this, [this](GridRow*, int column) {
    if (column == 1) tlRolePrivsDBPropertiesCloseUp();
  });
  connect(tlRolePrivs, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.column() == 3) tlRolePrivsListPropertiesPopup();
  });
  connect(bAddPriv, &QPushButton::clicked, this, &TMongoUsersPage::bAddPrivClick);
  connect(bFindPriv, &QPushButton::clicked, this, &TMongoUsersPage::bFindPrivClick);
  // textEdited answers to typing and not to text set in code, so the search follows the user's
  // keystrokes.
  connect(ePrivFilter, &QLineEdit::textEdited, this, &TMongoUsersPage::bFindPrivClick);
}

// ---- Helpers --------------------------------------------------------------------------------

bool TMongoUsersPage::databaseChosen(const std::string& database) {
  // Reports the missing database itself, so a caller only has to return on false.
  if (!database.empty()) return true;
  messageError("MongoDB database is not selected.", this);
  return false;
}

void TMongoUsersPage::showBelow(QFrame* popup, const GridView* view, int column) {
  // The cell's rectangle is in viewport coordinates and is mapped to the screen from there. The
  // rectangle is empty without a current index, so callers check for a focused row before they
  // come here.
  const QRect cell = view->visualRect(view->currentIndex().siblingAtColumn(column));
  showPopupAt(popup, view->viewport()->mapToGlobal(cell.bottomLeft()));
}

// These three give null when no row is focused, for instance after a drop has cleared the focus,
// so handlers test the result before using it.
GridRow* TMongoUsersPage::focusedUser() const { return usersGrid->focusedRow(); }
GridRow* TMongoUsersPage::focusedRole() const { return rolesGrid->focusedRow(); }
GridRow* TMongoUsersPage::focusedPrivilege() const { return rolePrivsGrid->focusedRow(); }

IBSONObject TMongoUsersPage::run(const std::string& database, const IBSONObject& command) {
  return FHost.runCommand(database, command);
}

// An empty result means the command succeeded. An error has already been shown to the user when
// this returns, so callers stop without a message of their own.
std::string TMongoUsersPage::commandError(const IBSONObject& answer) {
  std::string error = getCommandErrorText(answer);
  if (!error.empty()) messageError(qs(error), this);
  return error;
}

void TMongoUsersPage::refreshGrid(GridModel* grid, QPushButton* apply, const std::string& database,
                                  const IBSONObject& command, const char* what,
                                  const std::function<void(const IBSONObject&)>& fill) {
  // Emptying the grid and switching Apply off come first. Whatever fails afterwards, no rows of an
  // earlier database remain under the new caption.
  grid->clearRows();
  apply->setEnabled(false);
  if (!databaseChosen(database)) return;
  // The text is carried out of the catch block, so the message box, which runs its own event loop,
  // opens after the handler has ended and the wait cursor has been released.
  std::string failure;
  try {
    IBSONObject answer = run(database, command);
    // The server's refusal has been shown by commandError; the grid stays empty.
    if (!commandError(answer).empty()) return;
    WaitCursor hourglass;
    fill(answer);
    // Focusing a row fires the focus handlers, which set the name column's lock. An empty listing
    // has no row to focus.
    if (grid->topRowCount() > 0) grid->setFocusedRow(grid->topRow(0));
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty())
    messageError(qs("An error occurred during accessing " + std::string(what) + " information: " + failure +
                    " Verify that the current user has necessary privileges."),
                 this);
}

// Runs the common steps of Apply: check the database, ask, save, report. True means that the save
// came back without an error. False covers a missing database, a refused question and a failed
// save, so after false some rows may have been stored already.
bool TMongoUsersPage::saveGrid(
    const std::string& database, const char* question, const char* done,
    const std::function<TMongoSaveOutcome(const std::string&, const TMongoCommandRunner&)>& save) {
  if (!databaseChosen(database)) return false;
  if (!showMessage(TMessageKind::Question, question, this)) return false;
  TMongoSaveOutcome outcome;
  {
    // The inner block ends the wait cursor before either message is shown.
    WaitCursor hourglass;
    // The runner ties each command to the database being saved. It captures that name by
    // reference, so the save function must not keep the runner beyond this call.
    outcome = save(database, [this, &database](const IBSONObject& command) { return run(database, command); });
  }
  if (!outcome.error.empty()) {
    messageError(qs(outcome.error), this);
    return false;
  }
  showMessage(TMessageKind::Information, done, this);
  return true;
}

void TMongoUsersPage::fillDatabaseList(QListWidget* databases, QListWidget* roles,
                                       const std::string& listed) {
  // While this is set, the tick handlers take changes for the page's own work and ignore them.
  FFilling = true;
  databases->clear();
  roles->clear();
  for (const std::string& name : FHost.databases()) databases->addItem(qs(name));
  // Nothing is selected when the host's list lacks this database, and the roles list then stays
  // empty until the user clicks one.
  selectText(databases, qs(listed));
  // The list is at least as wide as its longest name (up to a limit the
  // screen keeps); the pop-up grows with it.
  const int need = databases->sizeHintForColumn(0) + 2 * databases->frameWidth() +
                   databases->verticalScrollBar()->sizeHint().width();
  // Caps the minimum width: a need of 200 pixels gives 200, a need of 420 gives 360.
  databases->setMinimumWidth(std::min(need, 360));
  FFilling = false;
}

void TMongoUsersPage::fillRoleTicks(QListWidget* databases, QListWidget* roles, const std::string& listText,
                                    bool locked) {
  // The caller has to make sure that a database is selected, since the item is used here without a
  // test. The click handlers do so before they call.
  const std::string database = databases->currentItem()->text().toStdString();
  FFilling = true;
  roles->clear();
  IBSONObject answer = run(database, rolesInfoCommand(false));
  if (commandError(answer).empty()) {
    // The ticks come from the cell's text and not from the server, so role changes that are not
    // applied yet show when the pop-up opens again or another database is clicked. Only names
    // listed for this database are ticked.
    const std::vector<std::string> ticked = tickedRoles(listText, database);
    for (const std::string& name : mongoRoleNames(answer, database))
      checkItem(roles, qs(name), locked, std::find(ticked.begin(), ticked.end(), name) != ticked.end());
  }
  FFilling = false;
}

std::optional<std::string> TMongoUsersPage::toggledRoles(QListWidget* databases, QListWidget* roles,
                                                         QListWidgetItem* item, const std::string& listText,
                                                         const std::string& listed) {
  // No value means that there is nothing to write. The caller then leaves the cell and its changed
  // mark alone.
  if (!databases->currentItem() || listed.empty()) return std::nullopt;
  roles->setCurrentItem(item);
  // itemChanged arrives after the box has switched, so the check state is already the wanted one:
  // checked adds the role to the list, unchecked takes it out.
  return toggleRoleInList(listText, item->text().toStdString(), databases->currentItem()->text().toStdString(),
                          item->checkState() == Qt::Checked);
}

// ---- Users ------------------------------------------------------------------------------------

void TMongoUsersPage::bRefreshUsersClick() { listUsers(FHost.database()); }

// Takes the database as an argument because its callers differ: Refresh passes the window's
// present choice, while a finished save passes the database it wrote to, even if the window has
// moved on.
void TMongoUsersPage::listUsers(const std::string& database) {
  // After a save the argument is a reference to this very member. Assigning it to itself does no
  // harm, but clearing the member first would lose the name.
  FUsersDatabase = database;
  lUsersDatabase->setText(listCaption("Database Users", database));
  refreshGrid(usersGrid, bSaveUser, database, TBSONObject::NewFrom("usersInfo", Variant(1)), "user",
              [this, &database](const IBSONObject& answer) {
                // The filter is applied while the answer is turned into rows; the command asks for
                // all users of the database. The text box is read at this moment, so it has to
                // hold its final text before a listing starts.
                fillMongoUsers(*usersGrid, answer, database, eUserFilter->text().toStdString());
              });
  tlUsersFocusedNodeChanged();
}

void TMongoUsersPage::tlUsersFocusedNodeChanged() {
  GridRow* row = focusedUser();
  if (!row) return;
  // The lock belongs to the column and not to the row, so it is set again whenever the focus
  // moves: open for a user not created yet, closed for a stored one.
  usersGrid->setColumnReadOnly(kUserName, !isNewMongoUser(*usersGrid, row));
}

bool TMongoUsersPage::hasUnsavedChanges() const {
  // Whether the buttons are on of themselves (a page hidden or disabled
  // during a load keeps its changes).
  return bSaveUser->isEnabledTo(this) || bSaveRole->isEnabledTo(this);
}

void TMongoUsersPage::bAddUserClick() {
  if (!databaseChosen(FUsersDatabase)) return;
  // The row exists in the grid alone until Apply creates the user.
  GridRow* row = addMongoUserRow(*usersGrid);
  usersGrid->setFocusedRow(row);
  tlUsersFocusedNodeChanged();
  tlUsers->scrollTo(usersGrid->indexOf(row));
  bSaveUser->setEnabled(true);
}

// Drops the selected users one by one and stops at the first error. With A, B and C selected and B
// failing, A is gone from server and grid while B and C keep their rows. The flag skips the
// question when the caller has already asked one.
void TMongoUsersPage::bDelUserClick(bool all) {
  std::vector<GridRow*> selected = usersGrid->selectedRows();
  if (selected.empty()) return;
  if (!databaseChosen(FUsersDatabase)) return;
  if (!all && !showMessage(TMessageKind::Question, "Are you sure to drop selected users?", this)) return;
  // A copy, so that all drops of this run go to one database even if the member changes meanwhile.
  const std::string database = FUsersDatabase;
  const TMongoCommandRunner runner = [this, &database](const IBSONObject& command) {
    return run(database, command);
  };
  // Rows whose create got no answer stay (their users may be stored); the
  // user is told of them before anything else the drop says.
  std::vector<std::string> kept;
  const auto tellKept = [this, &kept] {
    if (!kept.empty()) messageError(qs(mongoCreateSentUnansweredText("user", kept)), this);
  };
  for (size_t i = 0; i < selected.size(); ++i) {
    GridRow* row = selected[i];
    // Taken before the row is freed, because the messages further down still need it.
    const std::string name = textOf(row, kUserName);
    bool cancelled = false;
    // A user added here whose create got no answer may be stored: its row
    // stays. One never saved is only taken off the page: the name typed
    // into it may be a stored user's.
    if (isNewMongoUser(*usersGrid, row) && mongoCreateSentUnanswered(row, kUserCreateSent)) {
      kept.push_back(name);
      continue;
    }
    if (!isNewMongoUser(*usersGrid, row))
      if (const std::string error = dropMongoUser(database, name, runner, FHost.resumeWaits, &cancelled);
          !error.empty()) {
        tellKept();
        messageError(qs(error), this);
        return;
      }
    // The focus is moved off the row before it is freed, so the grid is not left with a focused
    // row that no longer exists.
    if (usersGrid->focusedRow() == row) usersGrid->setFocusedRow(nullptr);
    usersGrid->freeRow(row);
    // Cancelled (and read back as dropped): the users after it stay.
    if (cancelled && i + 1 < selected.size()) {
      tellKept();
      messageError(qs(mongoCancelledDropText("the user " + name, "users")), this);
      return;
    }
  }
  tellKept();
}

void TMongoUsersPage::bDropAllUsersClick() {
  if (usersGrid->topRowCount() == 0) return;
  if (!databaseChosen(FUsersDatabase)) return;
  if (!showMessage(TMessageKind::Question, "Are you sure to remove all database users?", this)) return;
  // The drop works on the selection, so each top row is selected first.
  for (int i = 0; i < usersGrid->topRowCount(); ++i) usersGrid->setRowSelected(usersGrid->topRow(i), true);
  // The argument tells the drop that the question above has been answered.
  bDelUserClick(true);
}

void TMongoUsersPage::bSaveUserClick() {
  if (saveGrid(FUsersDatabase, "Are you sure to save user changes?",
               "User changes have been successfully saved.",
               [this](const std::string& database, const TMongoCommandRunner& runner) {
                 return saveMongoUsers(*usersGrid, database, runner, FHost.resumeWaits);
               })) {
    // Listing again replaces the edited rows, with their marks and typed passwords, by what the
    // server holds now.
    listUsers(FUsersDatabase);
    bSaveUser->setEnabled(false);
  } else {
    // A save stopped part way: the users it created are stored now.
    tlUsersFocusedNodeChanged();
  }
}

void TMongoUsersPage::bFindUserClick() {
  // A blank search means the whole list. Otherwise the database is checked before the refresh,
  // because a refresh empties the grid before it makes that check: without a database the present
  // rows stay.
  if (eUserFilter->text().trimmed().isEmpty())
    bClearUserFilterClick();
  else if (databaseChosen(FHost.database()))
    bRefreshUsersClick();
}

void TMongoUsersPage::bClearUserFilterClick() {
  // Has to come before the refresh, which reads this box for its filter.
  eUserFilter->clear();
  bRefreshUsersClick();
}

void TMongoUsersPage::tlUsersRolesPropertiesPopup() {
  if (FUsersDatabase.empty() || !focusedUser()) return;
  // The order matters: the databases are listed and one is selected, then its roles are loaded,
  // and the pop-up is shown with both lists ready.
  fillDatabaseList(lbDBList, lbRoles, FUsersDatabase);
  lbDBListClick();
  showBelow(pUserRoles, tlUsers, kUserRoles);
}

void TMongoUsersPage::lbDBListClick() {
  GridRow* user = focusedUser();
  if (!lbDBList->currentItem() || FUsersDatabase.empty() || !user) return;
  // A user's ticks are never locked, unlike those of a built-in role.
  fillRoleTicks(lbDBList, lbRoles, textOf(user, kUserRoles), false);
}

void TMongoUsersPage::lbRolesChange(QListWidgetItem* item) {
  GridRow* user = focusedUser();
  // Ticks set while the list is being filled end here; otherwise opening the pop-up would mark the
  // user as changed.
  if (FFilling || !item || !user) return;
  const std::optional<std::string> list =
      toggledRoles(lbDBList, lbRoles, item, textOf(user, kUserRoles), FUsersDatabase);
  if (!list) return;
  // The cell, the changed mark and the Apply button go together: the new text alone would neither
  // mark the row nor let the user apply it.
  usersGrid->setValue(user, kUserRoles, Variant(*list));
  usersGrid->setValue(user, kUserChanged, Variant(kMarkChanged));
  bSaveUser->setEnabled(true);
}

// ---- Roles ------------------------------------------------------------------------------------

void TMongoUsersPage::bRefreshRolesClick() { listRoles(FHost.database()); }

void TMongoUsersPage::listRoles(const std::string& database) {
  FRolesDatabase = database;
  lRolesDatabase->setText(listCaption("Database Roles", database));
  // The roles are asked for with their privileges, since the grid has a privileges column that the
  // editor later opens on. Built-in roles are listed too, and the handlers below treat them as
  // read-only.
  refreshGrid(rolesGrid, bSaveRole, database, rolesInfoCommand(true), "role",
              [this](const IBSONObject& answer) {
                fillMongoRoles(*rolesGrid, answer, eRoleFilter->text().toStdString());
              });
  tlRolesFocusedNodeChanged();
}

// A stored role's name is the role a save or a drop reaches: only a role
// added here and not yet created takes a name typed into it.
void TMongoUsersPage::tlRolesFocusedNodeChanged() {
  GridRow* row = focusedRole();
  if (!row) return;
  rolesGrid->setColumnReadOnly(kRoleName, !isNewMongoRole(*rolesGrid, row));
}

void TMongoUsersPage::bAddRoleClick() {
  if (!databaseChosen(FRolesDatabase)) return;
  GridRow* row = addMongoRoleRow(*rolesGrid);
  rolesGrid->setFocusedRow(row);
  tlRolesFocusedNodeChanged();
  tlRoles->scrollTo(rolesGrid->indexOf(row));
  bSaveRole->setEnabled(true);
}

void TMongoUsersPage::bDelRoleClick() {
  // A list of its own, so freeing rows in the loop does not disturb the walk over the selection.
  std::vector<GridRow*> selected = rolesGrid->selectedRows();
  if (selected.empty()) return;
  if (!databaseChosen(FRolesDatabase)) return;
  if (!showMessage(TMessageKind::Question,
                   "Are you sure to remove selected roles? Note that built in roles cannot be removed.", this))
    return;
  const std::string database = FRolesDatabase;
  const TMongoCommandRunner runner = [this, &database](const IBSONObject& command) {
    return run(database, command);
  };
  // Rows whose create got no answer stay, as for the users.
  std::vector<std::string> kept;
  const auto tellKept = [this, &kept] {
    if (!kept.empty()) messageError(qs(mongoCreateSentUnansweredText("role", kept)), this);
  };
  for (size_t i = 0; i < selected.size(); ++i) {
    GridRow* row = selected[i];
    // Built-in roles are passed over without a message, as the question has announced, and the
    // rest of the selection is still dropped.
    if (isBuiltInRole(*rolesGrid, row)) continue;
    const std::string name = textOf(row, kRoleName);
    bool cancelled = false;
    // A role added here whose create got no answer may be stored: its row
    // stays. One never created is only taken off the page: the name typed
    // into it may be a stored role's.
    if (isNewMongoRole(*rolesGrid, row) && mongoCreateSentUnanswered(row, kRoleCreateSent)) {
      kept.push_back(name);
      continue;
    }
    // Only a role that exists on the server needs the command. An error ends the run with this row
    // and those after it still in the grid.
    if (!isNewMongoRole(*rolesGrid, row))
      if (const std::string error = dropMongoRole(database, name, runner, FHost.resumeWaits, &cancelled);
          !error.empty()) {
        tellKept();
        messageError(qs(error), this);
        return;
      }
    // Same order as for the users: give up the focus, then free the row.
    if (rolesGrid->focusedRow() == row) rolesGrid->setFocusedRow(nullptr);
    rolesGrid->freeRow(row);
    // Cancelled (and read back as dropped): the roles after it stay.
    if (cancelled && i + 1 < selected.size()) {
      tellKept();
      messageError(qs(mongoCancelledDropText("the role " + name, "roles")), this);
      return;
    }
  }
  tellKept();
}

void TMongoUsersPage::bSaveRoleClick() {
  if (saveGrid(FRolesDatabase, "Are you sure to save role changes?",
               "Role changes have been successfully saved.",
               [this](const std::string& database, const TMongoCommandRunner& runner) {
                 return saveMongoRoles(*rolesGrid, database, runner, FHost.resumeWaits);
               })) {
    // Lists the database that was saved, which need not be the one selected in the window now.
    listRoles(FRolesDatabase);
    bSaveRole->setEnabled(false);
  } else {
    // A save stopped part way: the roles it created are stored now.
    tlRolesFocusedNodeChanged();
  }
}

void TMongoUsersPage::bFindRoleClick() {
  // Works as the user search does, with the same check ahead of the refresh.
  if (eRoleFilter->text().trimmed().isEmpty())
    bClearRoleFilterClick();
  else if (databaseChosen(FHost.database()))
    bRefreshRolesClick();
}

void TMongoUsersPage::bClearRoleFilterClick() {
  eRoleFilter->clear();
  bRefreshRolesClick();
}

void TMongoUsersPage::tlRolesGrantedRolesPropertiesPopup() {
  if (FRolesDatabase.empty() || !focusedRole()) return;
  fillDatabaseList(lbDBListRoles, lbRolesRoles, FRolesDatabase);
  // Selecting a database in code emits no click, so the roles are loaded by a direct call.
  lbDBListRolesClick();
  showBelow(pRoleRoles, tlRoles, kRoleGranted);
}

void TMongoUsersPage::lbDBListRolesClick() {
  GridRow* role = focusedRole();
  if (!lbDBListRoles->currentItem() || FRolesDatabase.empty() || !role) return;
  // A built-in role's ticks cannot change.
  fillRoleTicks(lbDBListRoles, lbRolesRoles, textOf(role, kRoleGranted), isBuiltInRole(*rolesGrid, role));
}

void TMongoUsersPage::lbRolesRolesChange(QListWidgetItem* item) {
  GridRow* role = focusedRole();
  // The test for a built-in role repeats the lock on its boxes at the point where the cell would
  // be written.
  if (FFilling || !item || !role || isBuiltInRole(*rolesGrid, role)) return;
  const std::optional<std::string> list =
      toggledRoles(lbDBListRoles, lbRolesRoles, item, textOf(role, kRoleGranted), FRolesDatabase);
  if (!list) return;
  rolesGrid->setValue(role, kRoleGranted, Variant(*list));
  markMongoRoleChanged(*rolesGrid, role);
  bSaveRole->setEnabled(true);
}

// ---- Privileges -------------------------------------------------------------------------------

void TMongoUsersPage::tlRolesPrivsPropertiesPopup() {
  rolePrivsGrid->clearRows();
  // Dropped together with the rows: the hidden column holds places in this snapshot, so the grid
  // and the snapshot have to be replaced as a pair.
  FPrivileges = {};
  GridRow* role = focusedRole();
  if (!role || FRolesDatabase.empty()) return;
  collectionEntries.clear();
  std::optional<TMongoPrivilegeRows> rows = mongoPrivilegeRows(textOf(role, kRolePrivileges));
  if (rows) {
    // Remembers what the editor opened on. The close handler compares against it to tell an edit
    // from a mere look.
    FPrivileges = *rows;
    for (size_t i = 0; i < rows->rows.size(); ++i) {
      const TMongoPrivilegeRow& p = rows->rows[i];
      GridRow* r = rolePrivsGrid->addRow();
      rolePrivsGrid->setValue(r, 0, Variant(p.type));
      rolePrivsGrid->setValue(r, 1, Variant(p.database));
      rolePrivsGrid->setValue(r, 2, Variant(p.collection));
      rolePrivsGrid->setValue(r, 3, Variant(p.actions));
      // A row keeps its original place here however the grid changes around it.
      rolePrivsGrid->setValue(r, kPrivilegeShown, Variant(static_cast<int64_t>(i)));
    }
  }
  const bool locked = isBuiltInRole(*rolesGrid, role);
  bAddRolePriv->setEnabled(!locked);
  bDelRolePriv->setEnabled(!locked);
  // A built-in role locks all four columns; for other roles the actions column alone is locked.
  // The lock on column 0 also serves as the sign of a built-in role for the action list.
  for (int c = 0; c < 4; ++c) rolePrivsGrid->setColumnReadOnly(c, locked || c == 3);
  if (rolePrivsGrid->topRowCount() > 0) {
    rolePrivsGrid->setFocusedRow(rolePrivsGrid->topRow(0));
    tlRolePrivsDBPropertiesCloseUp();
  }
  showBelow(pRolePrivs, tlRoles, kRolePrivileges);
}

void TMongoUsersPage::tlRolesPrivsPropertiesCloseUp() {
  GridRow* role = focusedRole();
  if (!role || isBuiltInRole(*rolesGrid, role)) return;
  TMongoPrivilegeRows rows;
  // The grid has no cells for this part, so it is carried over from the snapshot; otherwise
  // writing the role back would lose it.
  rows.keptAside = FPrivileges.keptAside;
  for (int i = 0; i < rolePrivsGrid->topRowCount(); ++i) {
    const GridRow* r = rolePrivsGrid->topRow(i);
    TMongoPrivilegeRow row{textOf(r, 0), textOf(r, 1), textOf(r, 2), textOf(r, 3), std::nullopt};
    // Ties a row to the privilege it was opened from. If rows 0, 1 and 2 were opened, 1 was
    // dropped and one was added, the grid holds places 0, 2 and none: the first two get their
    // "read" part back and the new row has nothing to restore. The row's position in the grid
    // could not tell this, since a drop shifts it.
    if (const Variant& shown = r->value(kPrivilegeShown); !shown.isNull() && !shown.isEmpty()) {
      const int64_t at = shown.asInt64();
      // The place is checked against the snapshot's size before it is used as an index.
      if (at >= 0 && at < static_cast<int64_t>(FPrivileges.rows.size()))
        row.read = FPrivileges.rows[static_cast<size_t>(at)].read;
    }
    rows.rows.push_back(std::move(row));
  }
  // Opened and left as it was: nothing is written, nothing marked.
  if (mongoPrivilegeRowsAsShown(rows.rows, FPrivileges)) return;
  // The whole cell is rebuilt from the rows, so privileges dropped in the editor disappear from
  // the role's text.
  rolesGrid->setValue(role, kRolePrivileges, Variant(mongoPrivilegesText(rows, FRolesDatabase)));
  markMongoRoleChanged(*rolesGrid, role);
  bSaveRole->setEnabled(true);
}

void TMongoUsersPage::bAddRolePrivClick() {
  // The new row gets no value in the hidden column, which is how the close handler knows it was
  // not there at the start.
  GridRow* r = rolePrivsGrid->addRow();
  rolePrivsGrid->setValue(r, 0, Variant(kResourceDatabase));
  rolePrivsGrid->setValue(r, 1, Variant(""));
  rolePrivsGrid->setValue(r, 2, Variant(""));
  // An empty JSON array, the form the action list parses when it opens.
  rolePrivsGrid->setValue(r, 3, Variant("[]"));
  rolePrivsGrid->setFocusedRow(r);
}

void TMongoUsersPage::bDelRolePrivClick() {
  const std::vector<GridRow*> selected = rolePrivsGrid->selectedRows();
  // The focus goes first so that it does not rest on a freed row. With no focused privilege, the
  // focus handler also skips loading collections.
  rolePrivsGrid->setFocusedRow(nullptr);
  rolePrivsGrid->beginUpdate();
  for (GridRow* r : selected) rolePrivsGrid->freeRow(r);
  rolePrivsGrid->endUpdate();
}

void TMongoUsersPage::tlRolePrivsDBPropertiesCloseUp() {
  // Cleared before anything can return, so a blank database or a failed call does not leave
  // another database's collections on offer.
  collectionEntries.clear();
  const std::string database = detail::trimText(textOf(focusedPrivilege(), 1));
  if (database.empty()) return;
  std::string error;
  // The call hands back names and an error text separately. Names that did arrive are offered even
  // when the error is shown.
  const std::vector<std::string> names = FHost.collections(database, error);
  for (const std::string& n : names) collectionEntries << qs(n);
  if (!error.empty()) messageError(qs(error), this);
}

void TMongoUsersPage::tlRolePrivsListPropertiesPopup() {
  lbRolePrivs->clear();
  GridRow* privilege = focusedPrivilege();
  if (FRolesDatabase.empty() || !privilege) return;
  // The actions on offer are drawn from the privileges of the roles in this answer, which is why
  // it is asked for with privileges.
  IBSONObject answer = run(FRolesDatabase, rolesInfoCommand(true));
  const bool locked = rolePrivsGrid->column(0).readOnly;  // a built-in role's
  if (commandError(answer).empty()) {
    for (const std::string& action : mongoActionNames(answer)) checkItem(lbRolePrivs, qs(action), locked, false);
    // Parsing with exceptions off turns unreadable text into a value that is not an array, so a
    // bad cell simply ticks nothing.
    const nlohmann::ordered_json listed =
        nlohmann::ordered_json::parse(detail::trimText(textOf(privilege, 3)), nullptr, false);
    if (listed.is_array())
      for (const auto& a : listed) {
        if (!a.is_string()) continue;
        const QString name = qs(a.get<std::string>());
        QList<QListWidgetItem*> found = lbRolePrivs->findItems(name, Qt::MatchExactly);
        // An action the answer did not offer is added and ticked, so it is not lost when the list
        // closes. With "find" and "insert" on offer and a cell of ["find","x"], the list shows
        // "find" ticked, "insert" clear and "x" ticked.
        if (found.isEmpty())
          checkItem(lbRolePrivs, name, locked, true);
        else
          found.front()->setCheckState(Qt::Checked);
      }
    // Sorted once at the end, because the added actions were appended after the offered ones.
    lbRolePrivs->sortItems();
  }
  showBelow(pRolePrivsLB, tlRolePrivs, 3);
}

void TMongoUsersPage::tlRolePrivsListPropertiesCloseUp() {
  GridRow* privilege = focusedPrivilege();
  // A built-in role's action list can be viewed, but closing it writes nothing back.
  if (!privilege || rolePrivsGrid->column(0).readOnly) return;
  std::vector<std::string> ticked;
  for (int i = 0; i < lbRolePrivs->count(); ++i)
    if (lbRolePrivs->item(i)->checkState() == Qt::Checked) ticked.push_back(lbRolePrivs->item(i)->text().toStdString());
  // The same actions ticked as the cell lists (in its own order): the cell
  // stays as it is.
  if (mongoActionsListed(textOf(privilege, 3), ticked)) return;
  rolePrivsGrid->setValue(privilege, 3, Variant(mongoActionListText(ticked)));
}

void TMongoUsersPage::bAddPrivClick() {
  const QString name = ePrivName->text().trimmed();
  // The comparison is exact and in the same case: "find " is trimmed and matches a listed "find",
  // so nothing is added, while "Find" would become a new entry.
  if (name.isEmpty() || !lbRolePrivs->findItems(name, Qt::MatchExactly).isEmpty()) return;
  // Added already ticked, so the close handler picks it up with the others, and made current so
  // that the list shows it.
  lbRolePrivs->setCurrentItem(checkItem(lbRolePrivs, name, false, true));
}

void TMongoUsersPage::bFindPrivClick() {
  const QString filter = ePrivFilter->text().trimmed();
  if (filter.isEmpty()) return;
  // Selects the first entry that contains the text, in the same case, and hides nothing: "ins"
  // reaches "insert" and "Ins" does not. Each call starts again from the top, and without a match
  // the current entry stays.
  for (int i = 0; i < lbRolePrivs->count(); ++i)
    if (lbRolePrivs->item(i)->text().contains(filter, Qt::CaseSensitive)) {
      lbRolePrivs->setCurrentRow(i);
      return;
    }
}
