#pragma once

// The connection list window as the main window sees it at shut-down: after
// the project windows have closed, each one is closed (it saves the list).
class IConnListWindow {
 public:
  virtual ~IConnListWindow() = default;
  virtual void closeConnListWindow() = 0;
};
