/*
 * Shows the configured connections in an MDI child window, where they can be added, edited,
 * removed and opened, and gives the main window access to the same list. The constructor fills the
 * model from the connection list file, the commands change the model alone, and closeEvent writes
 * it back and refuses to close when that fails. While the window is open, getConnList hands out
 * its model, so edits not yet in the file are seen; otherwise it reads the file into a model kept
 * by the main window. Opening a connection passes its JSON description to the main window.
 */
#include "shell/forms/TfrmConnList.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "shell/core/TConnListModel.h"
#include "shell/forms/ChildWindowMenus.h"
#include "shell/forms/FormPlacement.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/Pictures.h"
#include "shell/forms/TfrmDBConfig.h"
#include "shell/forms/TfrmMain.h"

namespace {

const char* const kCaption = "Configured Database Connections";
const char* const kPlacementKey = "connlist";

QString qs(const std::string& s) { return QString::fromStdString(s); }

std::string trimmed(const std::string& s) { return qs(s).trimmed().toStdString(); }

// The description of a row as a JSON object, or nothing.
std::optional<nlohmann::ordered_json> connectionObject(const std::string& text) {
  // Exceptions are off, so malformed text gives a discarded value, for which is_object() is false.
  // Bad JSON and valid JSON of another kind, such as [1], both end as nothing.
  auto j = nlohmann::ordered_json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  return j;
}

// The size of a "Configure" button that shows its whole caption, with the
// margin the column draws around it.
QSize configureButtonSize(const QWidget& view) {
  QStyleOptionButton button;
  button.initFrom(&view);
  button.text = "Configure";
  const QSize text = view.fontMetrics().size(Qt::TextShowMnemonic, button.text);
  // Tied to the inset in paint(), which takes 2 pixels left and right and 1 above and below: the 2
  // extra in height are used up, and the 8 in width leave 4 to spare. Enlarge these if the inset
  // grows.
  return view.style()->sizeFromContents(QStyle::CT_PushButton, &button, text, &view) + QSize(8, 2);
}

// The "Configure" column: a button on every row, drawn without the row's
// highlight; a click on it calls `clicked` with the row.
class ConfigureButtonDelegate : public QStyledItemDelegate {
 public:
  ConfigureButtonDelegate(QObject* parent, std::function<void(int)> clicked)
      : QStyledItemDelegate(parent), clicked_(std::move(clicked)) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex&) const override {
    QStyleOptionButton button;
    button.rect = option.rect.adjusted(2, 1, -2, -1);
    button.text = "Configure";
    // The state is fixed rather than taken from the option, which keeps selection and focus out of
    // the drawing.
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
  }

  // The rows are as high as the button, so that its caption is drawn whole.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QSize hint = QStyledItemDelegate::sizeHint(option, index);
    if (!option.widget) return hint;
    return hint.expandedTo(configureButtonSize(*option.widget));
  }

  bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    // Acts on the release of the left button inside the cell. Returning false for other events
    // leaves them to the view's usual handling. The view offers mouse events here even with
    // NoEditTriggers set.
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint())) return false;
    clicked_(index.row());
    return true;
  }

 private:
  std::function<void(int)> clicked_;
};

}  // namespace

// --- The window ---

TfrmConnList::TfrmConnList(TfrmMain& frmMain) : QWidget(&frmMain), frmMain_(frmMain) {
  setObjectName("frmConnList");
  setWindowTitle(kCaption);
  // The add and edit commands call the dialog through this member, so another function can take
  // its place without touching them. A result without a value means the list stays as it is.
  configureConnection = [](QWidget* parent, const std::string& description) {
    return TfrmDBConfig::configureConnection(parent, description);
  };

  tbConnList = new QToolBar(this);
  tbConnList->setObjectName("tbConnList");
  // The name serves twice, as the object name and as the key commandIcon gets, so renaming a
  // command also affects its picture.
  auto command = [this](const char* name, const char* caption, const char* hint,
                        void (TfrmConnList::*run)()) {
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    a->setToolTip(hint);
    a->setStatusTip(hint);
    a->setIcon(commandIcon(name));
    connect(a, &QAction::triggered, this, run);
    return a;
  };
  bNewConn = command("bNewConn", "Add New Connection", "Configure new database connection",
                     &TfrmConnList::bNewConnClick);
  bEditConn = command("bEditConn", "Edit Connection", "Edit selected database connection",
                      &TfrmConnList::bEditConnClick);
  bDelConn = command("bDelConn", "Remove Connection", "Remove selected database connection",
                     &TfrmConnList::bDelConnClick);
  bOpenConn =
      command("bOpenConn", "Open Connection", "Connect to selected database", &TfrmConnList::bOpenConnClick);
  tbConnList->addAction(bNewConn);
  tbConnList->addAction(bEditConn);
  tbConnList->addAction(bDelConn);
  tbConnList->addSeparator();
  tbConnList->addAction(bOpenConn);

  list = new TConnListModel(this);
  tlDBList = new QTreeView(this);
  tlDBList->setObjectName("tlDBList");
  // The model has to be set before the columns are configured below: the header has no sections to
  // hide or size until the view has a model.
  tlDBList->setModel(list);
  tlDBList->setRootIsDecorated(false);
  // The view takes one row's height for all rows, which fits here because the button delegate asks
  // for the same minimum height on each.
  tlDBList->setUniformRowHeights(true);
  tlDBList->setSortingEnabled(false);
  tlDBList->setItemsExpandable(false);
  tlDBList->setSelectionMode(QAbstractItemView::SingleSelection);
  tlDBList->setSelectionBehavior(QAbstractItemView::SelectRows);
  tlDBList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tlDBList->setDragDropMode(QAbstractItemView::NoDragDrop);
  tlDBList->header()->setSectionsMovable(false);
  // The description stays in the model as the data the commands work on; hiding the column just
  // keeps the raw JSON out of sight.
  tlDBList->setColumnHidden(colConnectionJSON, true);
  // The host takes the room the others leave; the button column is as wide
  // as its button.
  QHeaderView* header = tlDBList->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(colHost, QHeaderView::Stretch);
  header->setSectionResizeMode(colPort, QHeaderView::ResizeToContents);
  header->setSectionResizeMode(colDBType, QHeaderView::ResizeToContents);
  header->setSectionResizeMode(colConfigure, QHeaderView::Fixed);
  header->resizeSection(colConfigure, configureButtonSize(*tlDBList).width());
  // The view does not take ownership of a delegate; being a child of tlDBList is what gets it
  // deleted.
  tlDBList->setItemDelegateForColumn(colConfigure, new ConfigureButtonDelegate(tlDBList, [this](int row) {
                                       tlDBListColConfigPropertiesButtonClick(row);
                                     }));
  connect(tlDBList, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
    // The button column is left out because its delegate already opens the editor on a click; a
    // double click there would ask for it again.
    if (index.column() != colConfigure) bEditConnClick();
  });

  tlDBList->setMinimumWidth(460);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tbConnList);
  layout->addWidget(tlDBList);

  addWindowMenuItem(frmMain_, this, kCaption);
  onChildActivated(frmMain_, this, [this] { FormActivate(); });

  // The failure says why, as the main window's reading of the same file does.
  const std::string path = connListPath();
  if (const std::string error = readConnListFile(*list, path, frmMain_.ds); !error.empty())
    messageError("Failed to load database connection list from " + qs(path) + " :" + qs(error), this);
}

TfrmConnList::~TfrmConnList() = default;

// Searches the MDI area by type each time instead of keeping a pointer, so there is none to go
// stale when the window is deleted on closing.
TfrmConnList* TfrmConnList::openWindow(const TfrmMain& frmMain) {
  for (QMdiSubWindow* sub : frmMain.mdiArea->subWindowList())
    if (auto* w = qobject_cast<TfrmConnList*>(sub->widget())) return w;
  return nullptr;
}

// Keeps the window single: an open one is shown and activated, and a new one is made just when the
// search finds none.
TfrmConnList* TfrmConnList::showConnList(TfrmMain& frmMain) {
  if (TfrmConnList* open = openWindow(frmMain)) {
    QMdiSubWindow* sub = open->subWindow();
    sub->show();
    frmMain.mdiArea->setActiveSubWindow(sub);
    return open;
  }
  auto* w = new TfrmConnList(frmMain);
  QMdiSubWindow* sub = frmMain.mdiArea->addSubWindow(w);
  // Closing deletes the window and, with it, the model it owns. References to that model must not
  // outlive the window.
  sub->setAttribute(Qt::WA_DeleteOnClose);
  setTabImage(*sub, 5);
  restoreFormPlacement(*sub, kPlacementKey);
  w->loadMenuItems();
  w->show();
  frmMain.mdiArea->setActiveSubWindow(sub);
  return w;
}

// The parent is the main window until addSubWindow wraps this widget, so the cast gives nullptr
// before then.
QMdiSubWindow* TfrmConnList::subWindow() const { return qobject_cast<QMdiSubWindow*>(parentWidget()); }

void TfrmConnList::FormActivate() {
  loadMenuItems();
  // Passes the activation on to the windows that implement IConnectionChoicesWindow, so their
  // choices are refreshed; other windows fail the cast and are skipped.
  for (QMdiSubWindow* sub : frmMain_.mdiArea->subWindowList(QMdiArea::CreationOrder))
    if (auto* project = dynamic_cast<IConnectionChoicesWindow*>(sub->widget()))
      project->refreshConnectionChoices();
}

void TfrmConnList::loadMenuItems() {
  // This runs at opening and again at each activation, so the tagged items are taken out of File1
  // before this window's commands are loaded.
  removeTaggedItems(frmMain_.File1);
  loadChildMenuItems(frmMain_, this, {bNewConn, bEditConn, bDelConn, bOpenConn}, windowTitle());
}

int TfrmConnList::focusedRow() const {
  const QModelIndex current = tlDBList->currentIndex();
  return current.isValid() ? current.row() : -1;
}

void TfrmConnList::setFocusedRow(int row) {
  const QModelIndex index = list->index(row, 0);
  tlDBList->setCurrentIndex(index);
  tlDBList->scrollTo(index);
}

void TfrmConnList::bNewConnClick() {
  // The empty description stands for a new connection; editing passes the row's present text
  // instead.
  const std::optional<std::string> description = configureConnection(this, {});
  if (!description) return;
  setFocusedRow(list->appendConnection(*description));
}

void TfrmConnList::bEditConnClick() {
  const int row = focusedRow();
  // A row whose text is no JSON object is left alone without a message, so the dialog is not
  // started on it.
  if (row < 0 || !connectionObject(list->connection(row))) return;
  const std::optional<std::string> description = configureConnection(this, list->connection(row));
  if (!description) return;
  list->setConnection(row, *description);
  setFocusedRow(row);
}

// With no row selected the model gets -1, so removeConnection has to accept that. The removal
// reaches the file when the window closes.
void TfrmConnList::bDelConnClick() { list->removeConnection(focusedRow()); }

void TfrmConnList::bOpenConnClick() {
  const int row = focusedRow();
  if (row < 0) return;
  const std::string connection = list->connection(row);
  const auto object = connectionObject(connection);
  if (!object) return;
  std::string dbType;
  // A missing or non-string "dbtype" leaves dbType empty, and the call below still runs with it. A
  // value of " abc " is passed as "abc".
  if (auto it = object->find("dbtype"); it != object->end() && it->is_string())
    dbType = trimmed(it->get<std::string>());
  // Disabled while the database window opens, so no further command can be started from here. Both
  // ways out must enable it again, hence the catch that rethrows.
  setEnabled(false);
  try {
    frmMain_.openDBWindow(dbType, trimmed(connection), "MDIChildType");
  } catch (...) {
    setEnabled(true);
    throw;
  }
  setEnabled(true);
}

void TfrmConnList::tlDBListColConfigPropertiesButtonClick(int row) {
  // The focus moves first because bEditConnClick takes its row from the focus, not from an
  // argument.
  setFocusedRow(row);
  bEditConnClick();
}

bool TfrmConnList::closeConnListWindow() {
  // Closing the sub window also closes the widget inside it, so closeEvent still decides: a failed
  // save makes this return false.
  if (QMdiSubWindow* sub = subWindow()) return sub->close();
  return close();
}

void TfrmConnList::closeEvent(QCloseEvent* event) {
  // A list that could not be written stays in the open window (the error
  // has been shown), so that no new or edited row is lost.
  if (!frmMain_.saveConnList(*list)) {
    event->ignore();
    return;
  }
  // Reached after a successful save, while the sub window still exists to read its placement from.
  if (QMdiSubWindow* sub = subWindow()) saveFormPlacement(*sub, kPlacementKey);
  frmMain_.ClearActionMenu(this);
  event->accept();
}

// --- The main window's connection list services ---

TConnListModel& TfrmMain::getConnList() {
  // The open window's model comes first because it may hold edits the file lacks. The reference is
  // valid only as long as that window, so callers should fetch it anew rather than keep it.
  if (TfrmConnList* open = TfrmConnList::openWindow(*this)) return *open->list;
  // Found by object name among direct children, so one fallback model is created at the first need
  // and reused afterwards.
  auto* tlConnList = findChild<TConnListModel*>("tlConnList", Qt::FindDirectChildrenOnly);
  if (!tlConnList) {
    tlConnList = new TConnListModel(this);
    tlConnList->setObjectName("tlConnList");
  }
  const std::string path = connListPath();
  // Read again on each call that gets here, which brings in what the window wrote when it closed.
  // An error is shown, and the model is returned all the same.
  const std::string error = readConnListFile(*tlConnList, path, ds);
  if (!error.empty())
    messageError("Failed to load database connection list from " + qs(path) + " :" + qs(error), this);
  return *tlConnList;
}

bool TfrmMain::saveConnList(TConnListModel& list) {
  const std::string path = connListPath();
  // An empty string means success. The false returned after the message is what closeEvent relies
  // on to keep the window open.
  const std::string error = writeConnListFile(list, path, ds);
  if (error.empty()) return true;
  messageError("Failed to save database connection list to " + qs(path) + " :" + qs(error), this);
  return false;
}

void installConnListCommand(TfrmMain& frmMain) {
  // A second call does nothing, so the command is not added twice.
  if (frmMain.actConnList) return;
  auto* a = new QAction("Configure Database Connections", &frmMain);
  a->setObjectName("actConnList");
  frmMain.actConnList = a;
  QObject::connect(a, &QAction::triggered, &frmMain, [&frmMain] { TfrmConnList::showConnList(frmMain); });
  frmMain.Tools1->insertAction(frmMain.actOption, a);
  // Inserted before actOption but after the line above, the separator lands between the two: this
  // command, separator, actOption. The toolbar gets no separator.
  frmMain.Tools1->insertSeparator(frmMain.actOption);
  frmMain.tbMain->insertAction(frmMain.actOption, a);
}
