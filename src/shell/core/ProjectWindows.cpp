#include "shell/core/ProjectWindows.h"

std::string loadInProgressMessage(const std::string& caption) {
  return "Load operation is still in progress for the project " + caption +
         ". Wait or cancel load operation before exiting application.";
}

TProjectCloseResult closeProjectWindows(const std::vector<IProjectWindow*>& lastToFirst) {
  TProjectCloseResult result;
  for (IProjectWindow* w : lastToFirst) {
    if (w->loadRunning()) {
      result.closed = false;
      result.refusal = loadInProgressMessage(w->projectCaption());
      return result;
    }
    if (!w->closeProject()) {
      // The window said why (its save question was cancelled); closing the
      // main window now would destroy it with its unsaved changes.
      result.closed = false;
      return result;
    }
  }
  return result;
}
