#include "shell/forms/Program.h"
#include "workspaces/mongodb/MongoDBWindowKind.h"

int main(int argc, char** argv) {
  registerMongoDBWindowKind();
  return runProgram(argc, argv);
}
