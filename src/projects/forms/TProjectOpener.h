#pragma once

#include <string>

#include "shell/forms/ProjectOpener.h"

class TfrmProject;

// The main window's new and open commands for migration projects.
class TProjectOpener : public IProjectOpener {
 public:
  // Opens a project file: "Unable to find file " for a missing file; the
  // window of a file already open (letter case ignored) comes to the front
  // and nothing is read; a file the system does not let us read gives
  // "Unable to read project file <name>: <reason>", one that does not read
  // as a project "Invalid project file.", each without a window. In batch mode the new window's
  // load starts at once, and a file that cannot be opened ends the run with
  // exit code 1 (its message on standard error).
  void openProject(TfrmMain& frmMain, const std::string& fileName) override;
  // A new project: "NewProject", both connections "{}", the log and discard
  // files of the data folder, the new-project settings; unsaved.
  void newProject(TfrmMain& frmMain) override;
};

// Installs TProjectOpener as the opener of every main window created from
// now on (the program entry calls it).
void installProjectOpener();
