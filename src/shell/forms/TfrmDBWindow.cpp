/*
 * Carries a database window through its two ways of closing. A close request first passes event(),
 * which may veto it over unposted changes, then closeEvent(), which either ends the nested loop
 * showModal() waits in or clears the child window's menu items. A non-null modalLoop_ tells the
 * two apart.
 */
#include "shell/forms/TfrmDBWindow.h"

#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QPointer>

#include "platform/widgets/OpenCellEditors.h"
#include "shell/core/CommandLine.h"
#include "shell/forms/ChildWindowMenus.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/TfrmMain.h"

TfrmDBWindow::TfrmDBWindow(TfrmMain& frmMain) : QWidget(&frmMain), frmMain_(&frmMain) {
  ModalResult = QDialog::Rejected;
  onChildActivated(frmMain, this, [this] { loadMenuItems(); });
}

TfrmDBWindow::~TfrmDBWindow() {
  if (modalLoop_) modalLoop_->quit();
}

int TfrmDBWindow::showModal() {
  setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  modalLoop_ = &loop;
  // The window may be deleted while the loop runs, so this guard is tested before any member is
  // touched again.
  QPointer<TfrmDBWindow> self(this);
  show();
  loop.exec(QEventLoop::DialogExec);
  if (!self) return QDialog::Rejected;  // destroyed while it ran
  modalLoop_ = nullptr;
  return ModalResult;
}

void TfrmDBWindow::closeModal(int result) {
  ModalResult = result;
  close();
}

QString TfrmDBWindow::unpostedChangesQuestion(const QString& ending) const {
  const QString caption = windowTitle().isEmpty() ? QStringLiteral("the window") : windowTitle();
  return "Changes in " + caption + " are not posted and will be lost. Are you sure to " + ending;
}

bool TfrmDBWindow::event(QEvent* event) {
  // Text typed into a cell whose editor is still open counts as typed.
  if (event->type() == QEvent::Close) commitOpenCellEditors(this);
  if (event->type() == QEvent::Close && !batchMode && !frmMain_->quitConfirmed() && hasUnpostedChanges()) {
    if (!showMessage(TMessageKind::Question, unpostedChangesQuestion("close the window?"), this)) {
      // Returning without QWidget::event() keeps closeEvent() from running, so a refused close
      // leaves a picker's loop waiting and a child's menu items in place.
      event->ignore();
      return true;
    }
  }
  return QWidget::event(event);
}

void TfrmDBWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (!event->isAccepted()) return;
  if (modalLoop_) {
    modalLoop_->quit();
    return;
  }
  frmMain_->ClearActionMenu(this);
}
