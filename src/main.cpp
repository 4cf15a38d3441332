#include "projects/forms/TProjectOpener.h"
#include "projects/forms/TfrmOraToJSON.h"
#include "shell/forms/Program.h"
#include "workspaces/mongodb/MongoDBWindowKind.h"

int main(int argc, char** argv) {
  installProjectOpener();
  installOraToJSONWizard();
  registerMongoDBWindowKind();
  return runProgram(argc, argv);
}
