#pragma once

// How child windows of the main frame manage their entries in its menus.
//
// Menu items that belong to a child window carry that window as their tag;
// untagged items belong to the frame. A child window
//   1. adds its own "Window" menu item when it becomes a child
//      (addWindowMenuItem: caption = its caption, tag = the window, click
//      shows it; the item goes with the window),
//   2. rebuilds the "Action" menu whenever it is activated and once when it
//      opens (loadChildMenuItems, run from its loadMenuItems),
//   3. clears its items when it closes (TfrmMain::ClearActionMenu),
//   4. hands the Edit menu to its source editors while they have the focus
//      (watchSourceEditor).

#include <QList>
#include <QString>
#include <functional>

class QAction;
class QMenu;
class QObject;
class QPlainTextEdit;
class QWidget;
class TfrmMain;

// The window a menu item belongs to, or null for an item of the frame.
QObject* menuItemTag(const QAction* item);
void setMenuItemTag(QAction* item, QObject* window);

// The window's item of the "Window" menu, or null.
QAction* windowMenuItem(const TfrmMain& frmMain, const QObject* window);

// Adds the window's "Window" menu item (checkable, tagged with the window,
// its click runs childWindowShow). The item is removed when the window is
// destroyed, also without its close handler.
QAction* addWindowMenuItem(TfrmMain& frmMain, QWidget* window, const QString& caption);

// Removes every tagged item of a menu. The items are the child windows' own
// actions, which stay with their windows.
void removeTaggedItems(QMenu* menu);

// The standard part of a child's loadMenuItems: removes every tagged "Action"
// item, gives the window's "Window" item the check mark (and the caption, when
// one is given) and takes it from the others, then adds the commands to the
// "Action" menu, each tagged with the window.
void loadChildMenuItems(TfrmMain& frmMain, QWidget* window, const QList<QAction*>& commands,
                        const QString& caption = {});

// Runs `activated` each time the child becomes the active child window of the
// frame after another one was (the frame itself losing and regaining the
// focus does not count).
void onChildActivated(TfrmMain& frmMain, QWidget* child, std::function<void()> activated);

// Makes a source editor call ActivateAdvMemoMenus when it gets the focus and
// DeactivateAdvMemoMenus when it loses it.
void watchSourceEditor(TfrmMain& frmMain, QPlainTextEdit* editor);
