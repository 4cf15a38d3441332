/*
 * Ties menu entries to child windows through a dynamic property on each QAction that holds the
 * owning window, and uses that tag to find, check, swap and remove entries. When a child loads its
 * menu items, the tagged commands in the Action menu are taken out and its own are added, while
 * untagged entries stay. A click on a Window entry goes the other way, from the tag to the window
 * to show. Focus events of a watched editor bind the Edit commands to that editor and release them
 * again.
 */
#include "shell/forms/ChildWindowMenus.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>

#include "shell/forms/TfrmMain.h"

namespace {

const char* const kTagProperty = "rudoMenuTag";

// Calls the main window's Edit-menu hand-over on focus changes of one editor.
class SourceEditorFocus : public QObject {
 public:
  // As a child of the editor the filter is deleted with it, so nobody has to keep or free it.
  SourceEditorFocus(TfrmMain& frmMain, QPlainTextEdit* editor)
      : QObject(editor), frmMain_(&frmMain), edit_(frmMain.Edit1) {
    editor->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A frame whose Edit menu is gone is being torn down: leave it alone.
    if (edit_ && event->type() == QEvent::FocusIn) frmMain_->ActivateAdvMemoMenus();
    if (edit_ && event->type() == QEvent::FocusOut) frmMain_->DeactivateAdvMemoMenus();
    return QObject::eventFilter(watched, event);
  }

 private:
  TfrmMain* frmMain_;
  // Turns null by itself when the menu is deleted, which the plain frame pointer could not report.
  QPointer<QMenu> edit_;
};

QMdiSubWindow* subWindowOf(const TfrmMain& frmMain, const QObject* window) {
  for (QMdiSubWindow* sub : frmMain.mdiArea->subWindowList())
    if (sub->widget() == window) return sub;
  return nullptr;
}

}  // namespace

// An action without the property gives an invalid QVariant, which converts to null, so frame items
// need no marking.
QObject* menuItemTag(const QAction* item) { return item->property(kTagProperty).value<QObject*>(); }

void setMenuItemTag(QAction* item, QObject* window) {
  item->setProperty(kTagProperty, QVariant::fromValue(window));
}

QAction* windowMenuItem(const TfrmMain& frmMain, const QObject* window) {
  // Without the test of `window`, a null argument would match the first untagged item.
  for (QAction* a : frmMain.Window1->actions())
    if (window && menuItemTag(a) == window) return a;
  return nullptr;
}

// Either side may go first. ClearActionMenu can delete the item while the window lives; the item
// is the context of the `destroyed` connection, so that connection ends with it and no second
// delete follows.
QAction* addWindowMenuItem(TfrmMain& frmMain, QWidget* window, const QString& caption) {
  auto* item = new QAction(caption, frmMain.Window1);
  item->setCheckable(true);
  setMenuItemTag(item, window);
  QObject::connect(item, &QAction::triggered, &frmMain, [&frmMain, item] { frmMain.childWindowShow(item); });
  // Windows destroyed with the frame never run their close handlers.
  QObject::connect(window, &QObject::destroyed, item, [item] { delete item; });
  frmMain.Window1->addAction(item);
  return item;
}

void removeTaggedItems(QMenu* menu) {
  const QList<QAction*> items = menu->actions();
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (menuItemTag(*it)) menu->removeAction(*it);
}

void loadChildMenuItems(TfrmMain& frmMain, QWidget* window, const QList<QAction*>& commands,
                        const QString& caption) {
  // Runs first, so that the commands appended below follow the frame's items in the order given,
  // also when the same child reloads.
  removeTaggedItems(frmMain.Action1);
  for (QAction* a : frmMain.Window1->actions()) {
    if (!menuItemTag(a)) continue;
    const bool own = menuItemTag(a) == window;
    a->setChecked(own);
    if (own && !caption.isEmpty()) a->setText(caption);
  }
  for (QAction* command : commands) {
    // The next removal finds the command by this tag; without it the command would stay in the
    // menu under another child.
    setMenuItemTag(command, window);
    frmMain.Action1->addAction(command);
  }
}

// Example for child A: the activations A, null, A, B, A run `activated` twice, at the first A and
// at the one after B. The child is the connection's context, so nothing runs after it is
// destroyed.
void onChildActivated(TfrmMain& frmMain, QWidget* child, std::function<void()> activated) {
  // The lambda is not mutable, so the state that changes between calls lives behind a shared
  // pointer.
  auto last = std::make_shared<QPointer<QMdiSubWindow>>();
  QObject::connect(frmMain.mdiArea, &QMdiArea::subWindowActivated, child,
                   [child, last, activated = std::move(activated)](QMdiSubWindow* sub) {
                     // Null means no subwindow is active; returning before `last` is updated keeps
                     // the child remembered over that gap.
                     if (!sub) return;
                     const bool changed = *last != sub;
                     *last = sub;
                     if (changed && sub->widget() == child) activated();
                   });
}

void watchSourceEditor(TfrmMain& frmMain, QPlainTextEdit* editor) { new SourceEditorFocus(frmMain, editor); }

// --- The main window's services to its children ---

void TfrmMain::childWindowShow(QAction* item) {
  auto* window = qobject_cast<QWidget*>(item ? menuItemTag(item) : nullptr);
  if (!window) return;
  if (QMdiSubWindow* sub = subWindowOf(*this, window)) {
    sub->show();
    mdiArea->setActiveSubWindow(sub);
  } else {
    window->show();
    window->activateWindow();
  }
}

// Takes the tagged commands of all children out of the Action menu, not just those of `frm`, but
// deletes only the Window item of `frm`. A null `frm` deletes nothing.
void TfrmMain::ClearActionMenu(QObject* frm) {
  removeTaggedItems(Action1);
  // The list is a copy, so deleting an action, which also takes it out of the menu, does not
  // disturb the loop.
  const QList<QAction*> items = Window1->actions();
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (frm && menuItemTag(*it) == frm) delete *it;
}

void TfrmMain::ActivateAdvMemoMenus() {
  // The commands outlive this call, so they hold a guarded pointer and do nothing once the editor
  // is destroyed.
  QPointer<QPlainTextEdit> editor = qobject_cast<QPlainTextEdit*>(QApplication::focusWidget());
  if (!editor) return;
  struct Command {
    QAction* action;
    void (*run)(QPlainTextEdit*);
  };
  const Command commands[] = {
      {actEditCut, [](QPlainTextEdit* e) { e->cut(); }},
      {actEditCopy, [](QPlainTextEdit* e) { e->copy(); }},
      {actEditPaste, [](QPlainTextEdit* e) { e->paste(); }},
      {actEditDelete, [](QPlainTextEdit* e) { e->textCursor().removeSelectedText(); }},
      {actEditUndo, [](QPlainTextEdit* e) { e->undo(); }},
      {actEditSelectAll, [](QPlainTextEdit* e) { e->selectAll(); }},
  };
  for (const Command& c : commands)
    setEditCommand(c.action, [editor, run = c.run] {
      if (editor) run(editor);
    });
}
