#pragma once

#include <string>
#include <vector>

// A project window as the main window sees it at shut-down. The project
// windows implement it; the main window finds them among its child windows.
class IProjectWindow {
 public:
  virtual ~IProjectWindow() = default;
  // True while the project's load runs (its load monitor timer is enabled).
  virtual bool loadRunning() const = 0;
  // The window's caption (UTF-8).
  virtual std::string projectCaption() const = 0;
  // Asks the window to close; it may ask whether to save a changed project.
  // False when it stays open.
  virtual bool closeProject() = 0;
};

// The error text shown when a project's load still runs at shut-down.
std::string loadInProgressMessage(const std::string& caption);

struct TProjectCloseResult {
  bool closed = true;   // every project window closed
  std::string refusal;  // not empty: a load runs, show this message
};

// The project windows' part of closing the main window: walks the windows
// (given from the last to the first) and stops at the first whose load runs
// (the refusal message names it; windows passed before stay closed) or that
// refuses to close; every other one is closed.
TProjectCloseResult closeProjectWindows(const std::vector<IProjectWindow*>& lastToFirst);
