#pragma once

// The windows' side of the connectors' show-dialogs flag: a connector's
// failure shown as a modal error dialog (error icon, OK) through the shell's
// message dialogs (which write to standard error in batch mode).

#include "access/connect/ConnectDialogs.h"

class QWidget;

class TConnectDialogs : public IConnectDialogs {
 public:
  explicit TConnectDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  void showError(const std::string& text) override;

 private:
  QWidget* parent_;
};
