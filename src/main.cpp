#include "projects/forms/TProjectOpener.h"
#include "shell/forms/Program.h"

int main(int argc, char** argv) {
  installProjectOpener();
  return runProgram(argc, argv);
}
