#pragma once

// The connection list window as the main window sees it at shut-down: after
// the project windows have closed, each one is closed (it saves the list).
class IConnListWindow {
 public:
  virtual ~IConnListWindow() = default;
  // Closes the window; false when it stayed open (its list could not be
  // saved, and the error has been shown).
  virtual bool closeConnListWindow() = 0;
};

// A child window that offers the configured connections as choices (the
// project window). Whenever the connection list window is activated it asks
// every open one to refresh them: the project window focuses its "Source
// Database" row and runs GeneralClick, then the same for "Target Database",
// then focuses its project name row.
class IConnectionChoicesWindow {
 public:
  virtual ~IConnectionChoicesWindow() = default;
  virtual void refreshConnectionChoices() = 0;
};
