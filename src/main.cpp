#include "projects/forms/TProjectOpener.h"
#include "projects/forms/TfrmOraToJSON.h"
#include "shell/forms/Program.h"

int main(int argc, char** argv) {
  installProjectOpener();
  installOraToJSONWizard();
  return runProgram(argc, argv);
}
