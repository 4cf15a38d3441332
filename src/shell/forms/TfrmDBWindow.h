#pragma once

#include <QWidget>
#include <string>

class QEventLoop;
class TfrmMain;

// The base of every database window (Oracle, MongoDB, Cassandra, HBase,
// CouchDB, Couchbase): what the window dispatcher and the main window's menus
// need of it. The dispatcher opens a window either as a child of the frame or
// modally as a data-source picker for a project.
//
// As a child the window follows the frame's menu conventions: its "Window"
// item is added by the dispatcher, loadMenuItems runs whenever it is
// activated, and closing it clears its menu items. Its closeEvent must reach
// this class (a derived handler that accepts the close calls the base).
class TfrmDBWindow : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmDBWindow(TfrmMain& frmMain);
  ~TfrmDBWindow() override;

  TfrmMain& frmMain() const { return *frmMain_; }

  // Puts the window's commands into the main "Action" menu (tagged with the
  // window) and checks its "Window" item; loadChildMenuItems does both.
  virtual void loadMenuItems() = 0;
  // Picker mode: shows the data-source description (kind-specific members).
  virtual void populateDataSource(const std::string& jsonDS) = 0;
  // Picker mode: makes the query page (tsQuery of the pager pc) active.
  virtual void activateQueryPage() = 0;
  // Whether a grid of the window holds changes that are neither posted nor
  // undone. Every close of such a window asks first (its close button,
  // Ctrl+F4, the Window menu, a picker's end); the main window asks once for
  // all of them before it quits.
  virtual bool hasUnpostedChanges() const { return false; }

  // The picker's result, read by the caller when ModalResult is Accepted.
  std::string jsonDataSource;
  // QDialog::Accepted when the picker closed with OK, else QDialog::Rejected.
  int ModalResult = 0;

  // True while the window runs as a modal picker.
  bool pickerMode() const { return modalLoop_ != nullptr; }

  // Shows the window modally and returns ModalResult once it has closed.
  int showModal();
  // Sets ModalResult and closes the window (the picker's OK and Cancel).
  void closeModal(int result);

 protected:
  // The question asked before the window's unposted changes are dropped:
  // "Changes in <caption> are not posted and will be lost. Are you sure to
  // <ending>" (the window's title as the caption).
  QString unpostedChangesQuestion(const QString& ending) const;

  // A close that the user does not confirm never reaches closeEvent.
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;  // FormClose

 private:
  TfrmMain* frmMain_;
  QEventLoop* modalLoop_ = nullptr;
};
