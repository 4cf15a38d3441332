#include "projects/forms/TProjectOpener.h"
#include "projects/forms/TfrmOraToJSON.h"
#include "projects/forms/TfrmOracleView.h"
#include "shell/forms/Program.h"

int main(int argc, char** argv) {
  installProjectOpener();
  installOraToJSONWizard();
  registerOracleWindow();
  return runProgram(argc, argv);
}
