#pragma once

#include <QApplication>
#include <exception>
#include <functional>

// The program's application object. An exception that leaves an event
// handler (a command, a timer, a slot) ends up in notify(), which hands it to
// the installed exception handler (the main window's appException) and
// abandons that event; the program goes on.
class TApplication : public QApplication {
 public:
  using TExceptionHandler = std::function<void(QObject* sender, const std::exception_ptr& e)>;

  TApplication(int& argc, char** argv);

  void setExceptionHandler(TExceptionHandler handler) { handler_ = std::move(handler); }

  // The running TApplication, or null (tests run a plain QApplication).
  static TApplication* current();

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  TExceptionHandler handler_;
};
