#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// The small "Status..." window a long command of a database window shows
// while it works on the user-interface thread. It does no work itself: the
// command sets the bar and the status line, lets pending events run, and
// stops when Cancelled is set. It frees itself when it is closed.
class TfrmProgress : public QDialog {
  Q_OBJECT

 public:
  // Created with the calling window as its owner (and Qt parent).
  explicit TfrmProgress(QWidget* owner);

  QLabel* lStatus;       // the status line, "Load Progress ::" until set
  QProgressBar* pgMain;  // percent, 0 to 100
  QPushButton* bCancel;  // the only button, also the default one (Enter)
  bool Cancelled = false;

  // Sets the bar and the status line, repaints both and lets pending events
  // run (so a Cancel press arrives); false once Cancel has been pressed.
  bool showProgress(int percent, const QString& status);

 public slots:
  // Sets Cancelled; nothing else.
  void bCancelClick();

 protected:
  void showEvent(QShowEvent* event) override;  // placement beside the owner
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;  // Escape does not close the window under the command

 private:
  QWidget* owner_;
  QTimer* spin_;
};

// A long command's use of the progress window: creates it at 0 percent,
// shows the hourglass, disables the calling window and the main window so
// that only the progress window takes input, and shows it. On destruction,
// also when the command fails part-way, it closes the window, gives both
// windows back the enabled state they had, and restores the cursor.
class ProgressSession {
 public:
  ProgressSession(QWidget* owner, QWidget* mainWindow);
  ~ProgressSession();
  ProgressSession(const ProgressSession&) = delete;
  ProgressSession& operator=(const ProgressSession&) = delete;

  TfrmProgress* form() const { return form_; }
  TfrmProgress* operator->() const { return form_; }
  bool cancelled() const { return form_ && form_->Cancelled; }

 private:
  QPointer<TfrmProgress> form_;
  QPointer<QWidget> owner_;
  QPointer<QWidget> main_;
  bool ownerEnabled_ = true;
  bool mainEnabled_ = true;
};
