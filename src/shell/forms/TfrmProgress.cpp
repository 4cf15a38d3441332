/*
 * Keeps the interface responsive while a command runs on the user-interface thread. A session
 * locks the other windows for its lifetime and owns the showing and closing of the status dialog;
 * the post wrapper feeds such a session with row counts. Cancel only sets a flag, which the
 * command learns from the result of its next progress call, so it must test that result and stop
 * by itself. Pending events run inside those calls and may destroy windows, which is why the
 * session holds them through QPointer.
 */
#include "shell/forms/FormPlacement.h"
#include "shell/forms/TfrmProgress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A circular busy mark that turns by one step on every tick.
class BusyMark : public QWidget {
 public:
  explicit BusyMark(QWidget* parent) : QWidget(parent) { setFixedSize(32, 32); }
  void advance() {
    step_ = (step_ + 1) % 12;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < 12; ++i) {
      QColor c = palette().color(QPalette::WindowText);
      c.setAlphaF(0.15 + 0.85 * ((i - step_ + 12) % 12) / 11.0);
      p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(0, -8), QPointF(0, -13));
      p.rotate(30);
    }
  }

 private:
  int step_ = 0;
};

int gSessions = 0;

// A window, or the content of a window of the multiple-document area.
bool isForm(const QWidget* w) { return w->isWindow() || qobject_cast<const QMdiSubWindow*>(w->parentWidget()); }

}  // namespace

TfrmProgress::TfrmProgress(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      owner_(owner) {
  setObjectName("frmProgress");
  setWindowTitle("Status...");
  // The window must live on the heap, and a pointer kept to it has to notice its deletion, as the
  // session's QPointer does.
  setAttribute(Qt::WA_DeleteOnClose);
  // A modal dialog that is no window of the owner's (a pop-up of a modal
  // editor that started the command) takes every click but its own, Cancel's
  // included: the progress window is modal itself then, above that dialog.
  if (QWidget* modal = QApplication::activeModalWidget()) {
    bool ownersOwn = false;
    // Qt does not block a window whose parent chain contains the modal one. Without an owner the
    // loop finds nothing, so the window becomes modal.
    for (QWidget* up = owner; up && !ownersOwn; up = up->parentWidget()) ownersOwn = up == modal;
    if (!ownersOwn) setWindowModality(Qt::ApplicationModal);
  }

  auto* picture = new QLabel(this);
  picture->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(32, 32));
  auto* busy = new BusyMark(this);
  lStatus = new QLabel("Load Progress ::", this);
  lStatus->setObjectName("lStatus");
  lStatus->setMinimumWidth(320);
  pgMain = new QProgressBar(this);
  pgMain->setObjectName("pgMain");
  pgMain->setRange(0, 100);
  pgMain->setValue(0);
  bCancel = new QPushButton("Cancel", this);
  bCancel->setObjectName("bCancel");
  bCancel->setDefault(true);
  connect(bCancel, &QPushButton::clicked, this, &TfrmProgress::bCancelClick);

  spin_ = new QTimer(this);
  spin_->setInterval(100);
  connect(spin_, &QTimer::timeout, busy, [busy] { busy->advance(); });

  auto* top = new QHBoxLayout;
  top->addWidget(picture);
  top->addWidget(lStatus, 1);
  top->addWidget(busy);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(bCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(pgMain);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool TfrmProgress::showProgress(int percent, const QString& status) {
  // QProgressBar ignores a value outside its range, so without the clamp 130 would leave the bar
  // where it was instead of filling it.
  pgMain->setValue(std::clamp(percent, 0, 100));
  lStatus->setText(status);
  pgMain->repaint();
  lStatus->repaint();
  QCoreApplication::processEvents();
  return !Cancelled;
}

void TfrmProgress::bCancelClick() { Cancelled = true; }

void TfrmProgress::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  spin_->start();
  // A spontaneous show, such as a restore after minimizing, keeps the position the user gave the
  // window; only the timer, stopped by hideEvent(), has to start again.
  if (event->spontaneous()) return;
  adjustSize();
  if (owner_ && isForm(owner_)) {
    // For the content of a multiple-document window the frame is the QMdiSubWindow around it,
    // which is no top-level window, so its corner has to be mapped to the screen.
    const QWidget* frame = owner_->isWindow() ? owner_ : owner_->parentWidget();
    const QPoint corner = frame->isWindow() ? frame->frameGeometry().topLeft() : frame->mapToGlobal(QPoint(0, 0));
    move(corner + QPoint(50, 50));
  } else {
    QRect frame = frameGeometry();
    if (owner_)
      frame.moveCenter(owner_->mapToGlobal(owner_->rect().center()));
    else if (const QScreen* s = screen())
      frame.moveCenter(s->availableGeometry().center());
    move(frame.topLeft());
  }
  fitWindowOnScreen(*this);
}

void TfrmProgress::hideEvent(QHideEvent* event) {
  spin_->stop();
  QDialog::hideEvent(event);
}

void TfrmProgress::closeEvent(QCloseEvent* event) {
  // The window has no close button; the window manager's close would free
  // the window under the running command.
  if (event->spontaneous()) {
    event->ignore();
    return;
  }
  // Not QDialog's handling, which closes through reject().
  event->accept();
}

// QDialog's closeEvent() calls reject() and ignores the event if the dialog is still visible, so
// with this empty body it could never close the window.
void TfrmProgress::reject() {}

int progressSessionsRunning() { return gSessions; }

ProgressSession::ProgressSession(QWidget* owner, QWidget* mainWindow) : owner_(owner), main_(mainWindow) {
  ++gSessions;
  form_ = new TfrmProgress(owner);
  form_->pgMain->setValue(0);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (owner_) {
    ownerEnabled_ = owner_->isEnabled();
    owner_->setEnabled(false);
  }
  if (main_) {
    mainEnabled_ = main_->isEnabled();
    main_->setEnabled(false);
  }
  // Disabling the owner disables its child windows too; this one must stay
  // usable.
  form_->setEnabled(true);
  form_->show();
}

ProgressSession::~ProgressSession() {
  if (form_) form_->close();
  // Restored in the reverse order of disabling. If both pointers name the same window,
  // mainEnabled_ was read after the first disabling and is false, so the owner's state must be set
  // last.
  if (main_) main_->setEnabled(mainEnabled_);
  if (owner_) owner_->setEnabled(ownerEnabled_);
  QApplication::restoreOverrideCursor();
  --gSessions;
}

bool ProgressSession::recordDone(int64_t n, bool last, int percent, const QString& status) {
  if (!form_) return true;
  // A run of 25 records repaints after records 10, 20 and 25.
  if (n % 10 == 0 || last) return form_->showProgress(percent, status);
  QCoreApplication::processEvents();
  return !cancelled();
}

PostProgress::PostProgress(QWidget* owner, QWidget* mainWindow)
    : session_(std::make_unique<ProgressSession>(owner, mainWindow)) {
  if (TfrmProgress* form = session_->form()) {
    form->setProperty(kProgressShowsWaitStatus, true);
    form->lStatus->setText("Post Progress ::");
  }
}

bool PostProgress::step(size_t posted, size_t changed) {
  // After close(), or once the window is gone, the post goes on; that does not count as a Cancel.
  if (!session_ || !session_->form()) return true;
  // Multiplying first keeps the fraction: 3 of 8 gives 300 / 8 = 37, while 3 / 8 would already be
  // 0.
  const int percent = changed == 0 ? 0 : static_cast<int>(posted * 100 / changed);
  return session_->form()->showProgress(percent,
                                        QString("Post Progress :: %1 of %2").arg(posted).arg(changed));
}
