#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "shell/forms/ChildWindows.h"

class QAction;
class QMdiSubWindow;
class QToolBar;
class QTreeView;
class TConnListModel;
class TfrmMain;

// The connection list window "Configured Database Connections": a child
// window of the frame that shows the connection list (the file
// "templates/connlist.dat" of the data folder), with the commands New, Edit,
// Remove and Open. The list is read when the window is created and written
// when it closes; while it is open the main window's getConnList hands out
// this window's list.
class TfrmConnList : public QWidget, public IConnListWindow {
  Q_OBJECT

 public:
  // FormCreate: the "Window" menu item, the list read from the file (a
  // failure is reported and leaves the list empty, the file untouched).
  explicit TfrmConnList(TfrmMain& frmMain);
  ~TfrmConnList() override;

  // The command "Configure Database Connections": brings the open window to
  // the front, or creates one as a child of the frame with its commands in
  // the "Action" menu and shows it.
  static TfrmConnList* showConnList(TfrmMain& frmMain);
  // The open connection list window of the frame, or null.
  static TfrmConnList* openWindow(const TfrmMain& frmMain);

  void FormActivate();
  void loadMenuItems();
  void bNewConnClick();
  void bEditConnClick();
  void bDelConnClick();
  void bOpenConnClick();
  void tlDBListColConfigPropertiesButtonClick(int row);

  // The focused row, -1 when there is none.
  int focusedRow() const;
  void setFocusedRow(int row);

  // IConnListWindow: closes the window (which saves the list).
  bool closeConnListWindow() override;

  // The connection dialog: given the description to edit (empty for a new
  // connection), the new description on OK, nothing on Cancel. By default
  // TfrmDBConfig::configureConnection; tests answer in its place.
  std::function<std::optional<std::string>(QWidget* parent, const std::string& description)>
      configureConnection;

  TConnListModel* list = nullptr;  // the rows of tlDBList
  QTreeView* tlDBList = nullptr;
  QToolBar* tbConnList = nullptr;
  QAction* bNewConn = nullptr;
  QAction* bEditConn = nullptr;
  QAction* bDelConn = nullptr;
  QAction* bOpenConn = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;  // FormClose

 private:
  QMdiSubWindow* subWindow() const;

  TfrmMain& frmMain_;
};

// Adds "Configure Database Connections" (actConnList) to the main window's
// "Tools" menu and tool bar, before "Program Options".
void installConnListCommand(TfrmMain& frmMain);
