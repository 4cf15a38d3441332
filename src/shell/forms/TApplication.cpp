#include "shell/forms/TApplication.h"

#include <iostream>

#include "shell/core/TExceptionLog.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

TApplication* TApplication::current() { return dynamic_cast<TApplication*>(QCoreApplication::instance()); }

bool TApplication::notify(QObject* receiver, QEvent* event) {
  std::exception_ptr error;
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    error = std::current_exception();
  }
  if (handler_) {
    handler_(receiver, error);
  } else {
    std::cerr << "Unhandled exception: " << TExceptionLog::message(error) << std::endl;
  }
  return false;
}
