#include "shell/forms/TApplication.h"

#include <clocale>
#include <iostream>

#include "shell/core/TExceptionLog.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // Qt hands the C library the environment's locale. Its number format is
  // not the regional format (that comes from QLocale): it would make the C
  // library read and write the numbers of JSON, CQL and other machine text
  // with a decimal comma on a German machine ("1.5" read as 1).
  std::setlocale(LC_NUMERIC, "C");
}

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
