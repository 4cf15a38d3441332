#pragma once

#include <QDialog>
#include <QPointer>
#include <cstddef>
#include <cstdint>
#include <memory>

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
// While one lives the program does not quit (progressSessionsRunning): the
// window system can still close the disabled main window, and the program
// would end under the running command.
class ProgressSession {
 public:
  ProgressSession(QWidget* owner, QWidget* mainWindow);
  ~ProgressSession();
  ProgressSession(const ProgressSession&) = delete;
  ProgressSession& operator=(const ProgressSession&) = delete;

  TfrmProgress* form() const { return form_; }
  TfrmProgress* operator->() const { return form_; }
  bool cancelled() const { return form_ && form_->Cancelled; }
  // A run's progress after its record `n`: the bar and the status are shown
  // on every tenth record and on the last, as showProgress does; after the
  // others only the user's pending input is let in (nothing is repainted),
  // so a Cancel pressed during a record is taken before the next one. False
  // once Cancel has been pressed.
  bool recordDone(int64_t n, bool last, int percent, const QString& status);

 private:
  QPointer<TfrmProgress> form_;
  QPointer<QWidget> owner_;
  QPointer<QWidget> main_;
  bool ownerEnabled_ = true;
  bool mainEnabled_ = true;
};

// How many progress sessions run now.
int progressSessionsRunning();

// The progress window over a whole post of a grid's changes, a session as
// above from its creation: "Post Progress :: n of m" as the rows are sent,
// the program repainting meanwhile. Its Cancel stops the post before the
// next row; a row's request that the server is slow to answer shows that
// wait's status here, and Cancel then gives up the wait (the row's outcome
// is unknown). Closed with close() (or on destruction) before the post's
// message.
class PostProgress {
 public:
  PostProgress(QWidget* owner, QWidget* mainWindow);
  // A post's step: shows the count and takes pending input; false once
  // Cancel has been pressed.
  bool step(size_t posted, size_t changed);
  void close() { session_.reset(); }

 private:
  std::unique_ptr<ProgressSession> session_;
};

// Set on a progress window whose status line shows the status of a wait on
// the server while that wait shows (see ServerWait.h), and its own again
// after.
inline constexpr const char* kProgressShowsWaitStatus = "rudoProgressShowsWaitStatus";
