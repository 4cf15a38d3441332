#include "projects/forms/TProjectOpener.h"
#include "shell/forms/Program.h"
#include "workspaces/mongodb/MongoDBWindowKind.h"

int main(int argc, char** argv) {
  installProjectOpener();
  registerMongoDBWindowKind();
  return runProgram(argc, argv);
}
