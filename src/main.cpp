#include "projects/forms/TProjectOpener.h"
#include "projects/forms/TfrmOraToJSON.h"
#include "projects/forms/TfrmOracleView.h"
#include "shell/forms/Program.h"
#include "workspaces/couch/TfrmCouchDBView.h"

int main(int argc, char** argv) {
  installProjectOpener();
  installOraToJSONWizard();
  registerOracleWindow();
  registerCouchDBWindow();
  return runProgram(argc, argv);
}
