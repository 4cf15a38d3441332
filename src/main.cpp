#include "projects/forms/TProjectOpener.h"
#include "projects/forms/TfrmOraToJSON.h"
#include "projects/forms/TfrmOracleView.h"
#include "shell/forms/Program.h"
#include "workspaces/mongodb/MongoDBWindowKind.h"
#include "workspaces/widecolumn/TfrmHBaseView.h"

int main(int argc, char** argv) {
  installProjectOpener();
  installOraToJSONWizard();
  registerOracleWindow();
  registerMongoDBWindowKind();
  registerHBaseWindow();
  return runProgram(argc, argv);
}
