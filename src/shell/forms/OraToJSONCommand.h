#pragma once

#include <functional>

class TfrmMain;

// The main window's "Create Migration Project from Oracle Schema" command
// (actOraToJSON) runs the Oracle-to-JSON wizard that the projects code
// installs here from the program entry; without one the command does
// nothing.
using TOraToJSONWizard = std::function<void(TfrmMain& frmMain)>;
// Returns the wizard it replaces; an empty one removes it.
TOraToJSONWizard setOraToJSONWizard(TOraToJSONWizard wizard);
