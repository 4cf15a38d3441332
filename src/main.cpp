#include <csignal>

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
  // A write past the file-size limit fails with an error the writer reports
  // (a load's log or discard file ends the run short) instead of ending the
  // program without a word.
  std::signal(SIGXFSZ, SIG_IGN);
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
