#include "shell/forms/TfrmDBWindow.h"

#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QPointer>

#include "shell/forms/ChildWindowMenus.h"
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

void TfrmDBWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (!event->isAccepted()) return;
  if (modalLoop_) {
    modalLoop_->quit();
    return;
  }
  frmMain_->ClearActionMenu(this);
}
