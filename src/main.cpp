#include "projects/forms/TProjectOpener.h"
#include "projects/forms/TfrmOraToJSON.h"
#include "projects/forms/TfrmOracleView.h"
#include "shell/forms/Program.h"
#include "workspaces/couch/TfrmCouchBaseView.h"
#include "workspaces/couch/TfrmCouchDBView.h"
#include "workspaces/mongodb/MongoDBWindowKind.h"
#include "workspaces/widecolumn/TfrmHBaseView.h"
#include "workspaces/widecolumn/TfrmCassView.h"

int main(int argc, char** argv) {
  installProjectOpener();
  installOraToJSONWizard();
  registerOracleWindow();
  registerMongoDBWindowKind();
  registerHBaseWindow();
  registerCassandraWindow();
  registerCouchDBWindow();
  registerCouchbaseWindowKind();
  return runProgram(argc, argv);
}
