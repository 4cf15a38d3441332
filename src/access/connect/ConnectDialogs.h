#pragma once

#include <string>

// How a connector shows a failure when its caller set the show-dialogs flag:
// the windows supply a modal error dialog (error icon, OK button). Called on
// the caller's thread.
class IConnectDialogs {
 public:
  virtual ~IConnectDialogs() = default;
  virtual void showError(const std::string& text) = 0;
};
